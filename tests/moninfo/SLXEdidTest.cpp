// Monitor identity from EDIDs: built cases, short inputs and real monitors.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

#include "SLXMonitorIdentity.h"
#include "SLXTestSupport.h"

namespace {

// Checks the EDID decoder and the monitor identity, record and resolution calls built on it.
// Decode runs the decoder on raw bytes, while IdentityOf asks for a display by number, so
// SLXTestInstallDisplays must have run first with the displays the test needs. The built cases
// take their bytes from SLXTestEDID; the real ones are fixture files compared with fields recorded
// in expected.tsv and, where the edid-decode tool is installed, with its current output through
// ParseEdidDecode. ExpectMatches holds the rules on which the decoder and the tool differ.
struct Decoded {
    int status = 0;
    std::string vendor, model, serial;
    uint16_t productCode = 0;
    uint64_t serialNumber = 0;
};

// Decodes from a heap block of exactly the input's size, so a read past the
// end shows under the address sanitizer.
Decoded Decode(const std::vector<uint8_t>& bytes) {
    // At least one byte is allocated, but empty input is still passed as a null pointer with size
    // 0, so that case tests the decoder's null handling too.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    // Left uninitialised: the conversions to std::string below need the decoder to terminate all
    // three buffers, even when it fails. Sizes are 3 letters and 13 characters, each plus the
    // terminator.
    char vendor[4], model[14], serial[14];
    Decoded d;
    d.status = decypher_EDID_info(bytes.empty() ? nullptr : exact.get(), bytes.size(), vendor, model, serial,
                                  d.productCode, d.serialNumber);
    d.vendor = vendor;
    d.model = model;
    d.serial = serial;
    return d;
}

struct Identity {
    int status = -1;
    std::string type, identifier;
};

Identity IdentityOf(uint32_t display) {
    // The bus, the texts and both numbers are needed only to make the call; the tests look at the
    // status and the two composed strings.
    uint32_t bus = 99;
    char vendor[4] = "", model[14] = "", serial[14] = "";
    uint16_t product = 0;
    uint64_t number = 0;
    Identity id;
    id.status = get_monitor_info(display, bus, vendor, model, serial, product, number, &id.type, &id.identifier);
    return id;
}

TEST(SLXEdid, DecodesBuiltCases) {
    struct Case {
        const char* what;
        SLXTestEDIDSpec spec;
        const char* vendor;
        const char* model;
        const char* serial;
        uint64_t serialNumber;
    };
    SLXTestEDIDSpec base;
    // Each case changes its own copy of the base spec, so no case sees another's changes.
    auto with = [&](auto change) {
        SLXTestEDIDSpec s = base;
        change(s);
        return s;
    };
    // The manufacturer bytes hold three 5-bit letters, high byte first, with A as 1: 38 A3 is 0
    // 01110 00101 00011, so 14, 5, 3, which reads NEC. In the last case the literal is split after
    // \x01 because the B would otherwise be taken as another hex digit; the bytes 01 and C3 each
    // come out as an underscore.
    const Case cases[] = {
        {"name ended by a line feed", with([](auto& s) { s.name = "PA272W"; s.serialText = "A1B2C3"; }), "RIR",
         "PA272W", "A1B2C3", 0},
        {"13-character name", with([](auto& s) { s.name = "ABCDEFGHIJKLM"; }), "RIR", "ABCDEFGHIJKLM", "", 0},
        {"revision 1 reads no descriptors", with([](auto& s) { s.revision = 1; s.name = "PA272W"; }), "RIR", "", "",
         0},
        {"serial number little-endian", with([](auto& s) { s.serialNumber = 0x01020304; }), "RIR", "", "",
         0x01020304},
        {"bytes 38 A3 follow the letter rule", with([](auto& s) { s.manufacturer[0] = 0x38; s.manufacturer[1] = 0xA3; }),
         "NEC", "", "", 0},
        {"text outside printable ASCII", with([](auto& s) { s.name = std::string("A\x01" "B\xC3", 4); }), "RIR",
         "A_B_", "", 0},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(SLXTestEDID(c.spec));
        EXPECT_EQ(d.status, 0) << c.what;
        EXPECT_EQ(d.vendor, c.vendor) << c.what;
        EXPECT_EQ(d.model, c.model) << c.what;
        EXPECT_EQ(d.serial, c.serial) << c.what;
        EXPECT_EQ(d.serialNumber, c.serialNumber) << c.what;
    }
    // Two name descriptors: the later one wins.
    std::vector<uint8_t> e = SLXTestEDID(with([](auto& s) { s.name = "FIRST"; s.serialText = "X"; }));
    std::vector<uint8_t> second = SLXTestEDID(with([](auto& s) { s.name = "SECOND"; }));
    // Descriptors are 18 bytes long and the first starts at byte 54. Copying it over bytes 72 to
    // 89 replaces the serial text "X" with a second name, which is why the serial is expected to
    // be empty below.
    std::copy(second.begin() + 54, second.begin() + 72, e.begin() + 72);
    EXPECT_EQ(Decode(e).model, "SECOND");
    EXPECT_EQ(Decode(e).serial, "");
}

TEST(SLXEdid, ShortOrWrongVersionFails) {
    std::vector<uint8_t> full = SLXTestEDID({});
    // 127 is one byte short of the 128-byte base block, and 0 takes the null pointer path in
    // Decode. The vendor must be an empty string after each failure.
    for (size_t size : {0u, 8u, 127u}) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + size);
        Decoded d = Decode(cut);
        EXPECT_EQ(d.status, kSLXEDIDTooShort) << size;
        EXPECT_EQ(d.vendor, "") << size;
    }
    SLXTestEDIDSpec rev0;
    rev0.revision = 0;
    EXPECT_EQ(Decode(SLXTestEDID(rev0)).status, kSLXEDIDBadVersion);
    SLXTestEDIDSpec v2;
    v2.version = 2;
    EXPECT_EQ(Decode(SLXTestEDID(v2)).status, kSLXEDIDBadVersion);
}

TEST(SLXEdid, IdentityOnDisplays) {
    SLXTestEDIDSpec named;
    named.name = "PA272W";
    named.serialText = "A1B2C3";
    SLXTestEDIDSpec rev1;
    rev1.revision = 1;
    rev1.name = "ignored";
    SLXTestEDIDSpec rev0;
    rev0.revision = 0;
    std::vector<qvpPlist> displays = {
        SLXTestDisplay(1, 0, 0, 1920, 1080, SLXTestEDID(named), ""),
        SLXTestDisplay(2, 1920, 0, 1920, 1080, SLXTestEDID(rev1), ""),
        SLXTestDisplay(5, 3840, 0, 1920, 1080, SLXTestEDID(rev0), ""),
        SLXTestDisplay(6, 0, 1080, 1920, 1080, SLXTestEDID(named), ""),
        SLXTestDisplay(7, 0, 2160, 1920, 1080, {}, ""),
        SLXTestDisplay(8, 0, 3240, 1920, 1080, SLXTestEDID(named), ""),
        SLXTestDisplay(9, 0, 4320, 1920, 1080, SLXTestEDID(named), ""),
    };
    // These are positions in the vector, not display numbers: 3 is display 6, 5 is display 8 and 6
    // is display 9. The changes must come before the install call.
    displays[3].Set("I2CInterfaces", qvpPlist::Integer(0));
    displays[5].Set("NoService", qvpPlist::Boolean(true));
    displays[6].Set("I2CStatus", qvpPlist::Integer(0x12345));
    SLXTestInstallDisplays(displays);

    // Display 2 shows the fallbacks: without a name the type ends in a number, and without serial
    // text the identifier ends in 0. Display 5 has an EDID the decoder refuses, yet the call
    // succeeds, with "---" as vendor and the display number in the type. For display 9, 0x12345
    // keeps its low 16 bits, 0x2345.
    struct Case {
        uint32_t display;
        int status;
        const char* type;
        const char* identifier;
    } cases[] = {
        {1, 0, "RIR_PA272W", "RIR_PA272W_A1B2C3"},
        {2, 0, "RIR_102", "RIR_102_0"},
        {5, 0, "---_5 0", "---_5 0_0"},
        {6, kSLXNoEDID, "", ""},  // no I2C interface: no identity
        {7, kSLXNoEDID, "", ""},  // no EDID in the dictionary
        {8, kSLXNoDisplayService, "", ""},
        {9, 0x2345, "", ""},  // a failing interface count, cut to 16 bits
    };
    for (const Case& c : cases) {
        Identity id = IdentityOf(c.display);
        EXPECT_EQ(id.status, c.status) << c.display;
        EXPECT_EQ(id.type, c.type) << c.display;
        EXPECT_EQ(id.identifier, c.identifier) << c.display;
    }
    // With no identity the call returns false even when neither a record nor a list is passed.
    EXPECT_TRUE(get_the_monitor_info(6, nullptr, nullptr) == false);
}

TEST(SLXEdid, RecordAndResolution) {
    SLXTestEDIDSpec named;
    named.name = "PA272W";
    named.serialText = "A1B2C3";
    qvpPlist landscape = SLXTestDisplay(1, -1920, -100, 1920, 1080, SLXTestEDID(named), "");
    // This is a copy, so the edits reach the display only through the Set call below. It is kept
    // to compare with the dictionary read back from XML, and the date entry takes one more value
    // type through that round trip.
    qvpPlist info = *landscape.Find("Info");
    info.Set("DisplayHorizontalImageSize", qvpPlist::Integer(300));
    info.Set("DisplayVerticalImageSize", qvpPlist::Integer(500));
    info.Set("Odd", qvpPlist::Date(0));
    landscape.Set("Info", info);
    qvpPlist portrait = SLXTestDisplay(2, 0, 0, 1080, 1920, SLXTestEDID(named), "");
    // Without a mode get_resolution must return false, yet still fill its outputs.
    portrait.GetDictionary().erase("Mode");
    SLXTestInstallDisplays({landscape, portrait});

    MonitorSysInfo_t r;
    // The fill pattern makes untouched fields visible: a byte still at 0x5A was not written by the
    // call.
    std::memset(&r, 0x5A, sizeof r);
    // The list works as a filter on the full identifier: a match gives true, and a list holding
    // only another identifier gives false further down.
    std::vector<std::string> designated = {"RIR_PA272W_A1B2C3"};
    ASSERT_TRUE(get_the_monitor_info(1, &r, &designated));
    EXPECT_STREQ(r.identifier, "RIR_PA272W_A1B2C3");
    EXPECT_STREQ(r.type, "RIR_PA272W");
    EXPECT_EQ(r.profileName[0], 0x5A);  // profile fields are not this call's
    EXPECT_EQ(r.top, -100);
    EXPECT_EQ(r.left, -1920);
    // Bottom and right are origin plus size: -100 + 1080 = 980 and -1920 + 1920 = 0.
    EXPECT_EQ(r.bottom, 980);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(r.height, 1080);
    EXPECT_EQ(r.imageWidth, 500);  // swapped: the display is landscape
    EXPECT_EQ(r.imageHeight, 300);
    EXPECT_EQ(r.bitsPerPixel, 32);
    EXPECT_EQ(r.mainDisplay, 0);
    std::vector<std::string> other = {"RIR_PA272W_OTHER"};
    EXPECT_FALSE(get_the_monitor_info(1, &r, &other));

    // Starting at -1 tells a zero written by the call from an output it left alone.
    int w = -1, h = -1, iw = -1, ih = -1, bpp = -1;
    EXPECT_FALSE(get_resolution(2, &w, &h, &iw, &ih, &bpp));  // no mode
    EXPECT_EQ(w, 0);
    EXPECT_EQ(iw, 340);  // portrait (0 by 0 counts as portrait): the shorter side across
    EXPECT_EQ(ih, 600);

    std::string xml;
    ASSERT_EQ(get_monitor_info_dict(1, xml), 0);
    qvpPlist back;
    ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), back));
    EXPECT_EQ(back, info);
    // Display 77 was never installed, and the error is the same as for a display without an EDID.
    EXPECT_EQ(get_monitor_info_dict(77, xml), kSLXNoEDID);

    // The constructor does the opening and leaves its result in status; bus 0 opens on this
    // display and bus 3 does not.
    myIOI2CConnect open(1, 0);
    EXPECT_EQ(open.status, 0);
    myIOI2CConnect missing(1, 3);
    EXPECT_NE(missing.status, 0);
}

TEST(SLXEdid, FileNameOfIdentifier) {
    // A slash becomes an underscore, but only the leading dot is replaced, so ".._x" keeps its
    // second dot. An empty identifier still gives a usable name.
    const std::pair<const char*, const char*> cases[] = {
        {"RIR_PA272W_A1B2C3", "RIR_PA272W_A1B2C3"}, {"RIR_A/B_1", "RIR_A_B_1"}, {".._x", "_._x"}, {"", "_"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(SLXMonitorFileName(in), out) << in;
}

// ---- real monitors ----

struct EdidDecodeFields {
    // The order matters: the fixture test fills this struct by position from the columns of
    // expected.tsv.
    std::string manufacturer, model, serialNumber, name, serialText, checksum;
};

// The base-block fields of edid-decode's text: everything up to the first
// "Checksum:" line.
EdidDecodeFields ParseEdidDecode(const std::string& text) {
    EdidDecodeFields f;
    std::istringstream in(text);
    std::string line;
    // The offset is the label's length with its colon, such as 6 for "Model:". Leading spaces go
    // first, then one pair of single quotes; the size test keeps a lone quote from counting as a
    // pair.
    auto value = [](const std::string& s, size_t from) {
        std::string v = s.substr(from);
        while (!v.empty() && v.front() == ' ') v.erase(v.begin());
        if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
        return v;
    };
    while (std::getline(in, line)) {
        size_t p = line.find_first_not_of(' ');
        if (p == std::string::npos) continue;
        std::string s = line.substr(p);
        // Stopping here keeps fields of later blocks from overwriting those of the base block. If
        // no such line appears, checksum stays empty and equals neither "ok" nor "bad".
        if (s.rfind("Checksum:", 0) == 0) {
            f.checksum = s.find("should be") != std::string::npos ? "bad" : "ok";
            break;
        }
        if (s.rfind("Manufacturer:", 0) == 0) f.manufacturer = value(s, 13);
        if (s.rfind("Model:", 0) == 0) f.model = value(s, 6);
        // The match is anchored at the start of the trimmed line, so "Display Product Serial
        // Number:" is not taken for this label.
        if (s.rfind("Serial Number:", 0) == 0) f.serialNumber = value(s, 14);
        if (s.rfind("Display Product Name:", 0) == 0) f.name = value(s, 21);
        if (s.rfind("Display Product Serial Number:", 0) == 0) f.serialText = value(s, 30);
    }
    return f;
}

std::vector<uint8_t> ReadFixture(const std::string& path) {
    // A file that cannot be opened gives an empty vector; the fixture loop catches that with its
    // size check.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The 128 bytes of the base block, checksum byte included, must add up to a multiple of 256.
// Shorter input is never OK, and later blocks are not counted.
bool ChecksumOK(const std::vector<uint8_t>& e) {
    unsigned sum = 0;
    for (size_t i = 0; i < 128 && i < e.size(); ++i) sum += e[i];
    return e.size() >= 128 && sum % 256 == 0;
}

// Compares the decoder with edid-decode's view of one EDID.
void ExpectMatches(const std::string& what, const std::vector<uint8_t>& e, const EdidDecodeFields& f) {
    Decoded d = Decode(e);
    EXPECT_EQ(ChecksumOK(e) ? "ok" : "bad", f.checksum) << what;
    if (e[19] == 0) {
        // Revision 0 is refused by this decoder, which then names the monitor
        // "---" (edid-decode still reads it).
        EXPECT_EQ(d.status, kSLXEDIDBadVersion) << what;
        EXPECT_EQ(d.vendor, "") << what;
        return;
    }
    ASSERT_EQ(d.status, 0) << what;
    EXPECT_EQ(d.vendor, f.manufacturer) << what;
    EXPECT_EQ(std::to_string(d.productCode), f.model) << what;
    // A serial number of 0 stands for none, and the expected field is then empty.
    EXPECT_EQ(d.serialNumber == 0 ? std::string() : std::to_string(d.serialNumber), f.serialNumber) << what;
    if (e[19] < 2) {
        // Descriptors are read from revision 2 on only.
        EXPECT_EQ(d.model, "") << what;
        EXPECT_EQ(d.serial, "") << what;
        return;
    }
    EXPECT_EQ(d.model, f.name) << what;
    EXPECT_EQ(d.serial, f.serialText) << what;
}

// The exit status is ignored and error output dropped, so callers judge by the text alone. If the
// pipe cannot be opened the result is empty, and so are all parsed fields.
std::string RunEdidDecode(const std::string& path) {
    std::string command = "edid-decode '" + path + "' 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::string();
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

bool HaveEdidDecode() { return std::system("command -v edid-decode >/dev/null 2>&1") == 0; }

TEST(SLXEdid, RealMonitorsMatchEdidDecode) {
    const std::string folder = std::string(QV_TEST_DATA_DIR) + "/edid/";
    std::ifstream list(folder + "expected.tsv");
    ASSERT_TRUE(list.good());
    std::string line;
    int compared = 0;
    // Without the tool only the recorded fields are compared, so the test still runs.
    const bool live = HaveEdidDecode();
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        // getline yields no column after a trailing tab, and a row may be short; padding to 7
        // makes the indexing below valid and turns absent columns into empty strings.
        cols.resize(7);
        EdidDecodeFields f{cols[1], cols[2], cols[3], cols[4], cols[5], cols[6]};
        std::vector<uint8_t> e = ReadFixture(folder + cols[0]);
        ASSERT_GE(e.size(), 128u) << cols[0];
        ExpectMatches(cols[0], e, f);
        if (live) {
            EdidDecodeFields now = ParseEdidDecode(RunEdidDecode(folder + cols[0]));
            // Compares the tool's current output with the recorded row first, so a change in the
            // tool can be told from a change in the decoder.
            EXPECT_EQ(now.manufacturer, f.manufacturer) << cols[0];
            EXPECT_EQ(now.name, f.name) << cols[0];
            ExpectMatches(cols[0] + " (edid-decode now)", e, now);
        }
        ++compared;
    }
    // Guards against a list that lost rows, which would otherwise pass with fewer comparisons.
    EXPECT_EQ(compared, 12);

    // A damaged copy: one byte changed, so the checksum no longer holds; the
    // identity is read all the same (the decoder does not test checksums).
    std::vector<uint8_t> damaged = ReadFixture(folder + "dell-3007wfp-dvi.bin");
    // Flipping the lowest bit moves the sum by one, so it can no longer be a multiple of 256. Byte
    // 17 lies outside the vendor bytes and the descriptors, so vendor and serial text stay as they
    // were.
    damaged[17] ^= 0x01;
    EXPECT_FALSE(ChecksumOK(damaged));
    Decoded d = Decode(damaged);
    EXPECT_EQ(d.vendor, "DEL");
    EXPECT_EQ(d.serial, "FK28568OG1J9");
    if (live) {
        std::string path = SLXTestScratch() + "/damaged.bin";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before edid-decode opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), damaged.size());
        EXPECT_EQ(ParseEdidDecode(RunEdidDecode(path)).checksum, "bad");
    }
}

}  // namespace
