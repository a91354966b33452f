// The simulated display: its physics against the CIE 1931 data shipped by
// colord and its EDIDs against edid-decode, the display interface around it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "qvpClock.h"
#include "qvpDDCResponder.h"
#include "qvpDisplay.h"
#include "qvpPlatformTestSupport.h"
#include "qvpPlistSlipNotes.h"
#include "qvpSimPanel.h"
#include "qvTestTempFolder.h"

namespace {

std::string SimPanelScratch() {
    // Kept on the heap so that it outlives the removal at the program's end.
    static const std::string* const dir = [] {
        std::string pattern = qvTestTempPattern("qvpsimpanel.XXXXXX");
        const std::string* made = new std::string(::mkdtemp(pattern.data()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(SimPanelScratch(), ignored);
        });
        return made;
    }();
    return *dir;
}

// colord's CIE 1931 table: 95 samples from 360 to 830 nm every 5 nm.
bool SimPanelColordCMF(double cmf[3][36]) {
    std::ifstream in("/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) break;
    if (!in) return false;
    for (int row = 0; row < 3; ++row) {
        if (!std::getline(in, line)) return false;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::vector<double> v;
        double x;
        while (fields >> x) v.push_back(x);
        if (v.size() != 95) return false;
        for (int i = 0; i < 36; ++i) cmf[row][i] = v[4 + 2 * i];  // 380 nm onwards, every 10 nm
    }
    return true;
}

std::string SimPanelRun(const std::string& command, int& status) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = ::pclose(p);
    return out;
}

}  // namespace

TEST(qvpSimPanel, SpectraIntegrateToTheirXYZWithColordsObserver) {
    double cmf[3][36];
    ASSERT_TRUE(SimPanelColordCMF(cmf));
    qvpSimPanelConfig config;
    config.whiteX = 0.3457;
    config.whiteY = 0.3585;
    config.gamma[0] = 2.4;
    config.flare = 0.3;
    qvpSimPanel panel(config, std::make_shared<qvpManualClock>());
    // A bent video table as well, so that the whole chain is in play.
    std::vector<float> r, g, b;
    panel.GetVideoTable(r, g, b);
    for (float& v : g) v = std::pow(v, 0.9f);
    ASSERT_TRUE(panel.SetVideoTable(r, g, b));
    const double cases[][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0.5},
                               {0.2, 0.2, 0.2}, {0.02, 0.02, 0.02}, {0, 0, 0}, {0.3, 0.7, 0.1}};
    for (const auto& rgb : cases) {
        qvpSimSpectrum s = panel.Spectrum(rgb);
        double own[3], oracle[3] = {0, 0, 0};
        panel.XYZ(rgb, own);
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 36; ++i) oracle[k] += s[i] * cmf[k][i];
            oracle[k] *= 683.0 * 10.0;
            EXPECT_NEAR(own[k], oracle[k], 2e-3 * oracle[k] + 1e-6) << rgb[0] << " " << rgb[1] << " " << rgb[2] << " " << k;
        }
    }
    // White: the configured native white at the backlight's luminance (plus flare).
    config.flare = 0;
    qvpSimPanel clean(config, std::make_shared<qvpManualClock>());
    const double white[3] = {1, 1, 1};
    double xyz[3];
    clean.XYZ(white, xyz);
    EXPECT_NEAR(xyz[0] / (xyz[0] + xyz[1] + xyz[2]), 0.3457, 1e-9);
    EXPECT_NEAR(xyz[1] / (xyz[0] + xyz[1] + xyz[2]), 0.3585, 1e-9);
    EXPECT_NEAR(xyz[1], clean.BacklightLuminance(), 1e-9);
}

TEST(qvpSimPanel, EDIDsDecodeCleanlyWithTheirIdentity) {
    // Identities as a setup file gives them: every accepted one decodes back
    // to itself; texts an EDID descriptor cannot hold are refused.
    struct Case {
        const char* maker;
        std::string name, serial;
        uint32_t wide, high;
        int product;
        int64_t number;
        const char* refused;  // the setting named by the refusal, or null
    } cases[] = {{"QVL", "Qorvel Sim", "SIM0001", 2560, 1440, 0x2701, 1, nullptr},
                 {"EIZ", "CG277", "21436587", 2560, 1440, 0, 0, nullptr},
                 {"RIR", "PA272W Proof", "A1B2C3D4E5F6G", 1920, 1200, 0xFFFF, 0xFFFFFFFF, nullptr},
                 {"QVL", " ~Proof {1}", "S 1", 1920, 1080, 4660, 305419896, nullptr},
                 {"QVL", "Qorvel Sim", "", 1920, 1080, 1, 1, "Serial"},
                 {"QVL", "Qorvel Sim ", "SIM0001", 1920, 1080, 1, 1, "Name"},
                 {"QVL", "Qorvel Sim", "SIM0001 ", 1920, 1080, 1, 1, "Serial"},
                 {"QVL", "Caf\xC3\xA9 Proof", "SIM0001", 1920, 1080, 1, 1, "Name"},
                 {"QVL", "Proof\tSim", "SIM0001", 1920, 1080, 1, 1, "Name"},
                 {"QVL", "Proof\nSim", "SIM0001", 1920, 1080, 1, 1, "Name"},
                 {"QVL", "Qorvel Sim", "SIM\x7F", 1920, 1080, 1, 1, "Serial"},
                 {"QVL", "Qorvel Sim", "N\xC2\xBA 5", 1920, 1080, 1, 1, "Serial"},
                 {"QVL", "Qorvel Sim Pro", "SIM0001", 1920, 1080, 1, 1, "Name"},
                 {"QvL", "Qorvel Sim", "SIM0001", 1920, 1080, 1, 1, "Maker"}};
    for (const Case& c : cases) {
        qvpPlist dict = qvpPlist::MakeDictionary();
        dict.Set("Maker", qvpPlist::String(c.maker));
        dict.Set("Name", qvpPlist::String(c.name));
        dict.Set("Serial", qvpPlist::String(c.serial));
        dict.Set("PixelsWide", qvpPlist::Integer(c.wide));
        dict.Set("PixelsHigh", qvpPlist::Integer(c.high));
        dict.Set("ProductCode", qvpPlist::Integer(c.product));
        dict.Set("SerialNumber", qvpPlist::Integer(c.number));
        qvpSimPanelConfig config;
        std::string error;
        const bool accepted = qvpSimPanelConfigFromPlist(dict, config, &error);
        if (c.refused) {
            EXPECT_FALSE(accepted) << c.name << " / " << c.serial;
            EXPECT_EQ(error.rfind(std::string("bad panel setting ") + c.refused, 0), 0u) << error;
            // A text is refused with the rule it breaks.
            if (std::string(c.refused) != "Maker") {
                EXPECT_TRUE(error.ends_with("1 to 13 printable ASCII characters (bytes 0x20 to 0x7E), the last not a space"))
                    << error;
            }
            continue;
        }
        ASSERT_TRUE(accepted) << error;
        std::vector<uint8_t> edid = qvpSimPanelEDID(config);
        ASSERT_EQ(edid.size(), 128u);
        std::string file = SimPanelScratch() + "/" + c.maker + ".bin";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(edid.data()), 128);
        int status = 0;
        std::string out = SimPanelRun("edid-decode --check " + file, status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out.find("Failures:"), std::string::npos) << out;
        EXPECT_EQ(out.find("Warnings:"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("Manufacturer: ") + c.maker + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Model: " + std::to_string(c.product) + "\n"), std::string::npos) << out;
        // A numeric serial of 0 is no serial.
        EXPECT_EQ(out.find("Serial Number: " + std::to_string(c.number) + "\n") != std::string::npos, c.number != 0)
            << out;
        EXPECT_NE(out.find("Display Product Name: '" + c.name + "'"), std::string::npos) << out;
        EXPECT_NE(out.find("Display Product Serial Number: '" + c.serial + "'"), std::string::npos) << out;
    }
}

// A panel setting refused names the value as the file holds it, each
// character no one sees in it as every message names one (<U+00A0>), never
// by its bytes: a web page's copy of a set-up file puts a no-break space
// in a number or in a name (around a number it is a blank, read past).
TEST(qvpSimPanel, ASettingRefusedNamesItsValue) {
    const std::string rule = "; \"Name\" is 1 to 13 printable ASCII characters (bytes 0x20 to 0x7E), the last not a space";
    const struct {
        const char* panel;  // the "Panel" dictionary's keys and values
        std::string refusal;
    } rows[] = {
        {"<key>MaxLuminance</key><real>&#xA0;3&#xA0;20&#xA0;</real>",
         "bad panel setting MaxLuminance: \"<U+00A0>3<U+00A0>20<U+00A0>\" is no number"},
        {"<key>Flare</key><string>0.05 cd</string>", "bad panel setting Flare: \"0.05 cd\" is no number"},
        {"<key>PanelDepth</key><true/>", "bad panel setting PanelDepth: true is no number"},
        {"<key>Gamma</key><array><real>2.2</real><real>2.2&#8203;</real><real>2.2</real></array>",
         "bad panel setting Gamma: entry 2: \"2.2<U+200B>\" is no number"},
        {"<key>Gamma</key><array><real>2.2</real><real>2.2</real></array>",
         "bad panel setting Gamma: an array of 2 entries is no array of 3 numbers"},
        {"<key>Name</key><string>Qorvel&#xA0;Proof</string>",
         "bad panel setting Name: \"Qorvel<U+00A0>Proof\" holds <U+00A0> at 7 (no ASCII)" + rule},
        {"<key>Name</key><string>Caf\xC3\xA9 Proof</string>",
         "bad panel setting Name: \"Caf\xC3\xA9 Proof\" holds \xC3\xA9 at 4 (no ASCII)" + rule},
        {"<key>Name</key><string>Proof&#9;Sim</string>",
         "bad panel setting Name: \"Proof<U+0009>Sim\" holds <U+0009> at 6 (a control character)" + rule},
        {"<key>Name</key><string>Proof&#x85;</string>",
         "bad panel setting Name: \"Proof<U+0085>\" holds <U+0085> at 6 (a control character)" + rule},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.panel);
        const std::string text = std::string("<plist version=\"1.0\"><dict>") + row.panel + "</dict></plist>";
        qvpPlist dict;
        std::string why;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), dict, &why)) << why;
        qvpSimPanelConfig config;
        std::string error;
        EXPECT_FALSE(qvpSimPanelConfigFromPlist(dict, config, &error));
        EXPECT_EQ(error, row.refusal);
    }
    // A real of no element's text (a binary list's) is named as its save
    // writes it.
    for (const double real : {std::nan(""), -HUGE_VAL}) {
        qvpPlist dict = qvpPlist::MakeDictionary();
        dict.Set("MaxLuminance", qvpPlist::Real(real));
        qvpSimPanelConfig config;
        std::string error;
        EXPECT_FALSE(qvpSimPanelConfigFromPlist(dict, config, &error));
        EXPECT_EQ(error, std::string("bad panel setting MaxLuminance: ") + (std::isnan(real) ? "nan" : "-inf") +
                             " is no number");
    }
}

// A set-up file that cannot be read is refused with the fault the reader
// finds and its line, judged in the text as the reader reads it: a UTF-16
// file (with its byte-order mark or without, in either byte order, its
// lines ended by LF or by CR LF as an editor on Windows ends them) by its
// characters and their lines, as a UTF-8 one is, never by its bytes. A typo
// is named alone, its file ending with </plist>; a file cut short says the
// line its text ends at.
TEST(qvpSimPanel, ASetUpFileRefusedIsJudgedInTheTextAsItIsRead) {
    const std::string desk = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>Displays</key>
  <array>
    <dict>
      <key>ID</key><integer>1</integer>
      <key>Main</key><true/>
      <key>Panel</key>
      <dict>
        <key>Maker</key><string>QVL</string>
        <key>Name</key><string>Qorvel Proof</string>
        <key>Serial</key><string>QP0001</string>
        <key>StateFile</key><string>proof.plist</string>
      </dict>
    </dict>
    <dict>
      <key>ID</key><integer>2</integer>
      <key>X</key><real>2560</real>
      <key>Panel</key>
      <dict>
        <key>Maker</key><string>QVL</string>
        <key>Name</key><string>Qorvel Office</string>
        <key>Serial</key><string>QO0001</string>
        <key>StateFile</key><string>office.plist</string>
      </dict>
    </dict>
  </array>
</dict>
</plist>
)";
    const auto lineOf = [](const std::string& text, size_t at) {
        return std::to_string(1 + std::count(text.begin(), text.begin() + long(at), '\n'));
    };
    std::string typo = desk;
    const size_t typoAt = typo.find("</string>", typo.find("Qorvel Office"));
    typo.replace(typoAt, 9, "</strin>");
    const std::string cut = desk.substr(0, desk.find("  </array>"));
    const struct {
        const char* what;
        std::string text;
        std::string refusal;  // after the path; empty: read
    } texts[] = {
        {"whole", desk, ""},
        {"a typo", typo,
         ": not a property list: line " + lineOf(typo, typoAt) +
             ", entry 2 of \"Displays\", \"Panel\", \"Name\": </strin> closes <string>"},
        {"cut short", cut, ": not a property list: the text ends at line " + lineOf(cut, cut.size()) + " without </plist>"},
    };
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> encode;
    } encodings[] = {
        {"UTF-8", [](const std::string& text) { return text; }},
        {"UTF-16LE with its mark", [](const std::string& text) { return Utf16(text, false, true); }},
        {"UTF-16BE with its mark", [](const std::string& text) { return Utf16(text, true, true); }},
        {"UTF-16LE without a mark", [](const std::string& text) { return Utf16(text, false, false); }},
        {"UTF-16BE without a mark", [](const std::string& text) { return Utf16(text, true, false); }},
    };
    size_t n = 0;
    for (const auto& encoding : encodings) {
        for (const bool crlf : {false, true}) {
            for (const auto& row : texts) {
                SCOPED_TRACE(std::string(encoding.what) + (crlf ? ", CR LF" : ", LF") + ": " + row.what);
                std::string text = row.text;
                if (std::string(encoding.what) != "UTF-8") text.replace(text.find("UTF-8"), 5, "UTF-16");
                if (crlf)
                    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
                        text.insert(at, "\r");
                const std::string path = SimPanelScratch() + "/encoded-" + std::to_string(++n) + ".plist";
                std::ofstream(path, std::ios::binary) << encoding.encode(text);
                std::string error;
                const auto backend = qvpLoadSimulatedDisplays(path, &error);
                if (row.refusal.empty()) {
                    ASSERT_TRUE(backend) << error;
                    EXPECT_TRUE(backend->Panel(1) && backend->Panel(2));
                } else {
                    EXPECT_FALSE(backend);
                    EXPECT_EQ(error, path + row.refusal);
                }
            }
        }
    }
}

// A panel's number that blanks no one tells from a space stand around (a
// web page's copy of a set-up file puts a no-break space there) is the
// number Python's plistlib reads, the blanks said once a run on the
// number's line; a blank within the digits, or a character no one sees
// that is no blank, leaves no number, and the setting is refused naming it.
TEST(qvpSimPanel, ANumberBetweenBlanksNoOneSeesIsTheNumberPlistlibReads) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                             "<key>Displays</key>\n<array>\n<dict>\n<key>ID</key><integer>1</integer>\n"
                             "<key>Panel</key>\n<dict>\n<key>MaxLuminance</key>";
    const std::string tail = "\n<key>StateFile</key><string>blanks.plist</string>\n</dict>\n</dict>\n</array>\n"
                             "</dict>\n</plist>\n";
    const std::string said = " of a <real>, the blanks no one sees around it read as blanks";
    const struct {
        const char* what;
        std::string value;  // MaxLuminance's element
        std::string note;   // the slip on line 10; empty: refused
        std::string shown;  // refused: the value as the refusal shows it
    } rows[] = {
        {"no-break spaces by reference", "<real>&#xA0;320&#xA0;</real>",
         "the number \"<U+00A0>320<U+00A0>\"" + said, ""},
        {"no-break spaces as written", "<real>\xC2\xA0" "320\xC2\xA0</real>", "the number \"<U+00A0>320<U+00A0>\"" + said,
         ""},
        {"a no-break space by its decimal reference, before it only", "<real>&#160;320</real>",
         "the number \"<U+00A0>320\"" + said, ""},
        {"an ideographic space and line ends", "<real>\n  320&#x3000;\n</real>", "the number \"320<U+3000>\"" + said, ""},
        {"a thin space around an <integer>", "<integer>&#x2009;320&#x2009;</integer>",
         "the number \"<U+2009>320<U+2009>\" of an <integer>, the blanks no one sees around it read as blanks", ""},
        {"a next-line character", "<real>&#x85;320</real>", "the number \"<U+0085>320\"" + said, ""},
        {"a no-break space within the digits", "<real>&#xA0;3&#xA0;20&#xA0;</real>", "",
         "\"<U+00A0>3<U+00A0>20<U+00A0>\""},
        {"a zero-width space", "<real>&#x200B;320</real>", "", "\"<U+200B>320\""},
        {"byte-order marks", "<real>&#xFEFF;320&#xFEFF;</real>", "", "\"<U+FEFF>320<U+FEFF>\""},
    };
    std::string judge = "import plistlib\nfor name in [";
    std::vector<std::string> paths;
    for (const auto& row : rows) {
        paths.push_back(SimPanelScratch() + "/blank-number-" + std::to_string(paths.size() + 1) + ".plist");
        std::ofstream(paths.back(), std::ios::binary) << head << row.value << tail;
        judge += "'" + paths.back() + "', ";
    }
    judge += "]:\n    try:\n"
             "        print(repr(float(plistlib.loads(open(name, 'rb').read())['Displays'][0]['Panel']['MaxLuminance'])))\n"
             "    except Exception:\n        print('-')\n";
    std::istringstream peers(RunPython(judge));
    for (size_t k = 0; k < std::size(rows); ++k) {
        const auto& row = rows[k];
        SCOPED_TRACE(row.what);
        std::string peer;
        ASSERT_TRUE(std::getline(peers, peer)) << "no verdict of Python's";
        std::string error;
        const auto backend = qvpLoadSimulatedDisplays(paths[k], &error);
        const std::vector<qvpFileSlip> slips = qvpTakeFileSlips(paths[k]);
        if (row.note.empty()) {
            EXPECT_EQ(peer, "-");
            EXPECT_FALSE(backend);
            EXPECT_EQ(error, paths[k] + ": entry 1 of \"Displays\" (display 1), \"Panel\": bad panel setting MaxLuminance: " +
                                 row.shown + " is no number");
            EXPECT_TRUE(slips.empty());
            continue;
        }
        EXPECT_EQ(peer, "320.0");
        ASSERT_TRUE(backend) << error;
        ASSERT_TRUE(backend->Panel(1));
        EXPECT_EQ(backend->Panel(1)->Config().maxLuminance, 320);
        ASSERT_EQ(slips.size(), 1u);
        EXPECT_EQ(slips[0].slip.line, 10u);
        EXPECT_EQ(slips[0].slip.what, row.note);
        // Said once a run, however often the file is read.
        ASSERT_TRUE(qvpLoadSimulatedDisplays(paths[k], &error)) << error;
        EXPECT_TRUE(qvpTakeFileSlips(paths[k]).empty());
    }
}

TEST(qvpSimPanel, PhysicsOfTheChain) {
    auto clock = std::make_shared<qvpManualClock>();
    qvpSimPanelConfig config;
    config.flare = 0.1;
    qvpSimPanel panel(config, clock);
    const double W[3] = {1, 1, 1}, R[3] = {1, 0, 0}, G[3] = {0, 1, 0}, B[3] = {0, 0, 1}, K[3] = {0, 0, 0};
    auto Y = [&](const qvpSimPanel& p, const double* rgb) {
        double xyz[3];
        p.XYZ(rgb, xyz);
        return xyz[1];
    };
    auto additivityError = [&](const qvpSimPanel& p) {
        double w[3], r[3], g[3], b[3], k[3];
        p.XYZ(W, w), p.XYZ(R, r), p.XYZ(G, g), p.XYZ(B, b), p.XYZ(K, k);
        return std::fabs(r[1] + g[1] + b[1] - 2 * k[1] - w[1]) / w[1];
    };
    EXPECT_LT(additivityError(panel), 1e-12);

    // Backlight: not linear in the brightness setting, from the minimum to the maximum.
    panel.SetBrightness(0);
    EXPECT_NEAR(Y(panel, W), config.minLuminance + 0.1, 1e-9);
    panel.SetBrightness(100);
    EXPECT_NEAR(Y(panel, W), config.maxLuminance + 0.1, 1e-9);
    panel.SetBrightness(50);
    double mid = Y(panel, W) - 0.1;
    EXPECT_LT(mid, (config.minLuminance + config.maxLuminance) / 2 - 20);

    // The video table is unclamped as stored, the light is not.
    std::vector<float> r, g, b;
    panel.GetVideoTable(r, g, b);
    EXPECT_FLOAT_EQ(r[128], 128 / 255.0f);
    r[255] = 1.2f;
    g[255] = -0.2f;
    ASSERT_TRUE(panel.SetVideoTable(r, g, b));
    std::vector<float> r2, g2, b2;
    panel.GetVideoTable(r2, g2, b2);
    EXPECT_EQ(r2[255], 1.2f);
    EXPECT_EQ(g2[255], -0.2f);
    double d[3];
    panel.Drives(W, d);
    EXPECT_DOUBLE_EQ(d[0], 1.0);
    EXPECT_NEAR(d[1], config.blackOffset[1], 1e-12);
    EXPECT_FALSE(panel.SetVideoTable(std::vector<float>(255), g, b));
    panel.ResetVideoTable();

    // Gains scale a channel's drive; black levels move its offset.
    panel.SetGain(2, 0.5);
    panel.Drives(B, d);
    EXPECT_DOUBLE_EQ(d[2], 0.5);
    EXPECT_DOUBLE_EQ(d[1], config.blackOffset[1]);
    panel.SetGain(2, 1.0);
    // A signal gain acts before the tone curve, as a video table scaled by
    // the same gain does (that one quantised to the panel's 8 bits).
    panel.SetSignalGain(2, 0.5);
    panel.Drives(B, d);
    double scaled[3];
    panel.SetSignalGain(2, 1.0);
    std::vector<float> half(256);
    for (int i = 0; i < 256; ++i) half[i] = static_cast<float>(0.5 * i / 255.0);
    std::vector<float> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<float>(i / 255.0);
    ASSERT_TRUE(panel.SetVideoTable(ramp, ramp, half));
    panel.Drives(B, scaled);
    EXPECT_NEAR(d[2], scaled[2], 0.01);
    EXPECT_NEAR(d[2], config.blackOffset[2] + (1 - config.blackOffset[2]) * std::pow(0.5, config.gamma[2]), 1e-12);
    panel.ResetVideoTable();
    double k = config.blackOffset[2];
    panel.SetBlackLevel(0, 1.0);
    panel.Drives(K, d);
    EXPECT_NEAR(d[0], 2 * config.blackOffset[0], 1e-12);
    EXPECT_NEAR(d[2], k, 1e-12);
    panel.SetBlackLevel(0, 0.5);

    // Panel depth: 6 bits cannot tell two neighbouring 8-bit levels apart.
    config.panelDepth = 6;
    qvpSimPanel coarse(config, clock);
    const double a[3] = {100 / 255.0, 0, 0}, a1[3] = {101 / 255.0, 0, 0};
    EXPECT_EQ(Y(coarse, a), Y(coarse, a1));
    EXPECT_NE(Y(panel, a), Y(panel, a1));

    // A non-additive panel.
    config.panelDepth = 8;
    config.nonAdditivity = 0.1;
    qvpSimPanel leaky(config, clock);
    EXPECT_GT(additivityError(leaky), 0.02);

    // Drift and ageing follow the one clock.
    config.nonAdditivity = 0;
    config.driftPerHour = -0.01;  // % per hour
    config.ageingPerKiloHour[2] = 0.2;
    config.flare = 0;
    qvpSimPanel ageing(config, clock);
    double r0 = Y(ageing, R) - Y(ageing, K), b0 = Y(ageing, B) - Y(ageing, K);
    clock->Sleep(1000 * 3600.0);
    EXPECT_NEAR((Y(ageing, R) - Y(ageing, K)) / r0, 0.9, 1e-3);
    EXPECT_NEAR((Y(ageing, B) - Y(ageing, K)) / b0, 0.9 * 0.8, 1e-3);
}

namespace {
std::vector<std::pair<qvpDisplayID, uint32_t>> gSimPanelEvents;
void SimPanelReconfigured(qvpDisplayID id, uint32_t flags, void* user) {
    gSimPanelEvents.emplace_back(id, flags);
    ++*static_cast<int*>(user);
}
}  // namespace

TEST(qvpSimPanel, DisplaysFromASetupFileKeepTheirStateBetweenRuns) {
    std::string setup = SimPanelScratch() + "/displays.plist";
    std::ofstream(setup) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Displays</key><array>
<dict><key>ID</key><integer>7</integer><key>Main</key><true/>
  <key>Panel</key><dict><key>Maker</key><string>EIZ</string><key>Name</key><string>CG277</string>
  <key>Serial</key><string>77</string><key>PixelsWide</key><integer>1920</integer>
  <key>PixelsHigh</key><integer>1080</integer><key>StateFile</key><string>state7.plist</string></dict>
  <key>DDC</key><dict><key>Busy</key><integer>2</integer><key>Refused</key><array><integer>18</integer></array></dict></dict>
<dict><key>ID</key><integer>8</integer><key>X</key><real>1920</real><key>Width</key><real>100</real>
  <key>Height</key><real>100</real></dict>
</array></dict></plist>)";
    std::string error;
    auto backend = qvpLoadSimulatedDisplays(setup, &error);
    ASSERT_TRUE(backend) << error;
    qvpDisplayBounds bounds;
    ASSERT_TRUE(backend->Bounds(7, bounds));
    EXPECT_EQ(bounds.width, 1920);
    qvpPlist info;
    ASSERT_TRUE(backend->InfoDictionary(7, info));
    auto panel = backend->Panel(7);
    ASSERT_TRUE(panel);
    EXPECT_EQ(info.Find("IODisplayEDID")->GetData(), qvpSimPanelEDID(panel->Config()));
    EXPECT_FALSE(backend->Panel(8));
    EXPECT_FALSE(backend->DDC(8));
    // The DDC/CI faults of the setup: two busy answers, contrast refused.
    qvpI2CConnection conn;
    conn.display = 7;
    const uint8_t getContrast[5] = {0x51, 0x82, 0x01, 0x12, 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x12};
    EXPECT_EQ(backend->I2CSend(conn, 0x6E, getContrast, 5), qvpI2CBusy);
    EXPECT_EQ(backend->I2CSend(conn, 0x6E, getContrast, 5), qvpI2CBusy);
    EXPECT_EQ(backend->I2CSend(conn, 0x6E, getContrast, 5), 0);
    uint8_t reply[32];
    ASSERT_EQ(backend->I2CReceive(conn, 0x6F, reply, sizeof reply), 0);
    EXPECT_EQ(reply[3], 1);  // unsupported
    // Displays under a rectangle.
    std::vector<qvpDisplayID> under;
    ASSERT_EQ(backend->DisplaysWithRect({1900, 10, 50, 10}, 4, under), 0);
    EXPECT_EQ(under, (std::vector<qvpDisplayID>{7, 8}));
    ASSERT_EQ(backend->DisplaysWithRect({10, 10, 50, 10}, 4, under), 0);
    EXPECT_EQ(under, (std::vector<qvpDisplayID>{7}));
    std::vector<float> r, g, b;
    EXPECT_FALSE(backend->GetVideoTable(8, r, g, b));

    // Patch window and capture across both displays.
    ASSERT_TRUE(backend->ShowPatch(7, 1.0, 0.2, 0.0));
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(backend->Capture({1918, 0, 4, 1}, w, h, px));
    ASSERT_EQ(px.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 3), (std::vector<uint8_t>{255, 51, 0}));
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + 6, px.begin() + 9), (std::vector<uint8_t>{128, 128, 128}));
    ASSERT_TRUE(backend->Capture({1950, 500, 1, 1}, w, h, px));
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 0}));  // below display 8: nothing
    backend->HidePatch(7);
    ASSERT_TRUE(backend->Capture({0, 0, 1, 1}, w, h, px));
    EXPECT_EQ(px[0], 128);

    // State kept in the file, read by the next run.
    ASSERT_TRUE(backend->GetVideoTable(7, r, g, b));
    r[200] = 0.25f;
    ASSERT_TRUE(backend->SetVideoTable(7, r, g, b));
    panel->SetBrightness(33);
    panel->SetGain(1, 0.75);
    ASSERT_TRUE(panel->SaveState());
    auto again = qvpLoadSimulatedDisplays(setup, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->Panel(7)->Brightness(), 33);
    EXPECT_EQ(again->Panel(7)->Gain(1), 0.75);
    std::vector<float> r2, g2, b2;
    ASSERT_TRUE(again->GetVideoTable(7, r2, g2, b2));
    EXPECT_EQ(r2, r);
    // A kept table with an entry no float holds is left out, not read as infinity.
    {
        const std::string state = panel->Config().stateFile;
        std::ifstream in(state);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t red = text.find("<key>Red</key>", text.find("<key>VideoTable</key>"));
        ASSERT_NE(red, std::string::npos);
        const size_t first = text.find("<real>", red);
        const size_t end = text.find("</real>", first);
        ASSERT_NE(end, std::string::npos);
        text.replace(first, end - first, "<real>1e300");
        std::ofstream(state) << text;
        auto third = qvpLoadSimulatedDisplays(setup, &error);
        ASSERT_TRUE(third) << error;
        std::vector<float> r3, g3, b3;
        ASSERT_TRUE(third->GetVideoTable(7, r3, g3, b3));
        EXPECT_TRUE(std::all_of(r3.begin(), r3.end(), [](float v) { return std::isfinite(v); }));
        EXPECT_NE(r3[200], 0.25f);  // the whole kept table was refused
    }

    // Bad panel settings are refused with a message naming them.
    std::ofstream(setup) << R"(<plist version="1.0"><dict><key>Displays</key><array>
<dict><key>ID</key><integer>1</integer><key>Panel</key><dict><key>Gamma</key><array><real>2.2</real></array></dict></dict>
</array></dict></plist>)";
    EXPECT_FALSE(qvpLoadSimulatedDisplays(setup, &error));
    EXPECT_NE(error.find("Gamma"), std::string::npos) << error;
}

TEST(qvpSimPanel, ReconfigurationAndTwoThreads) {
    auto clock = std::make_shared<qvpManualClock>();
    auto panel = std::make_shared<qvpSimPanel>(qvpSimPanelConfig(), clock);
    auto backend = qvpMakeSimulatedDisplays({panel});
    int calls = 0;
    gSimPanelEvents.clear();
    backend->RegisterReconfiguration(SimPanelReconfigured, &calls);
    backend->RegisterReconfiguration(SimPanelReconfigured, &calls);
    ASSERT_TRUE(qvpSimulatedDisplaysAdd(*backend, 2, std::make_shared<qvpSimPanel>(qvpSimPanelConfig(), clock)));
    EXPECT_FALSE(qvpSimulatedDisplaysAdd(*backend, 2, panel));
    ASSERT_TRUE(qvpSimulatedDisplaysRemove(*backend, 2));
    EXPECT_FALSE(qvpSimulatedDisplaysRemove(*backend, 2));
    backend->RemoveReconfiguration(SimPanelReconfigured, &calls);
    ASSERT_TRUE(qvpSimulatedDisplaysAdd(*backend, 3, panel));
    EXPECT_EQ(gSimPanelEvents, (std::vector<std::pair<qvpDisplayID, uint32_t>>{{2, 0x10}, {2, 0x20}}));
    qvpDisplayBounds b3;
    ASSERT_TRUE(backend->Bounds(3, b3));
    EXPECT_EQ(b3.x, 2560);

    // Drawn from one thread while measured from another.
    std::thread draw([&] {
        for (int i = 0; i < 2000; ++i) {
            backend->ShowPatch(1, i % 2, 0.5, 0.25);
            panel->SetBrightness(i % 100);
        }
    });
    double sum = 0;
    for (int i = 0; i < 2000; ++i) {
        uint32_t w, h;
        std::vector<uint8_t> px;
        backend->Capture({10, 10, 1, 1}, w, h, px);
        const double rgb[3] = {px[0] / 255.0, px[1] / 255.0, px[2] / 255.0};
        double xyz[3];
        panel->XYZ(rgb, xyz);
        sum += xyz[1];
    }
    draw.join();
    EXPECT_GT(sum, 0);
}

// The kept state is written when a setting, a table or (for a panel in use)
// the hours changed, never for a panel only looked at; a write that fails
// says why and leaves the state to write.
TEST(qvpSimPanel, TheStateIsWrittenOnlyWhenItChanged) {
    const std::string folder = SimPanelScratch() + "/changed";
    std::filesystem::create_directories(folder);
    auto clock = std::make_shared<qvpManualClock>();
    qvpSimPanelConfig config;
    config.stateFile = folder + "/state.plist";
    {
        qvpSimPanel first(config, clock);
        first.SetBrightness(40);
        ASSERT_TRUE(first.SaveState());
    }
    const std::string state = config.stateFile;
    auto bytes = [&state] {
        std::ifstream in(state, std::ios::binary);
        return in ? std::string((std::istreambuf_iterator<char>(in)), {}) : std::string("(none)");
    };
    const std::string kept = bytes();
    qvpSimPanel panel(config, clock);
    double rgb[3] = {1, 1, 1}, xyz[3];
    panel.XYZ(rgb, xyz);
    clock->Advance(3600);
    std::vector<float> r, g, b;
    panel.GetVideoTable(r, g, b);
    // Looked at, and set to what it holds: no change, nothing written.
    panel.SetBrightness(40);
    ASSERT_TRUE(panel.SetVideoTable(r, g, b));
    EXPECT_FALSE(panel.StateChanged());
    ASSERT_TRUE(panel.SaveState());
    EXPECT_EQ(bytes(), kept);
    // In use, its hours grew: written.
    panel.NoteInUse();
    EXPECT_TRUE(panel.StateChanged());
    ASSERT_TRUE(panel.SaveState());
    EXPECT_NE(bytes(), kept);
    EXPECT_FALSE(panel.StateChanged());
    // A file that cannot be written: false with the reason, still to write.
    panel.SetContrast(70);
    config.stateFile = folder + "/not-a-folder/state.plist";
    std::ofstream(folder + "/not-a-folder") << "a file";
    qvpSimPanel elsewhere(config, clock);
    elsewhere.SetContrast(70);
    std::string why;
    EXPECT_FALSE(elsewhere.SaveState(&why));
    EXPECT_NE(why.find(config.stateFile), std::string::npos) << why;
    EXPECT_NE(why.find("Not a directory"), std::string::npos) << why;
    EXPECT_TRUE(elsewhere.StateChanged());
    ASSERT_TRUE(panel.SaveState());
    EXPECT_EQ(qvpSimPanel(panel.Config(), clock).Contrast(), 70);
    std::filesystem::remove_all(folder);
}
