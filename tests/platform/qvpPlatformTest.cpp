// The platform stand-ins: property lists, displays, folders, notifications,
// questions and processes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <limits>
#include <thread>
#include <optional>
#include <iterator>
#include <vector>

#include "qvAllocationCounter.h"
#include "qvHeapUse.h"
#include "qvpAlert.h"
#include "qvpDisplay.h"
#include "qvpNotificationCenter.h"
#include "qvpPaths.h"
#include "qvpPlist.h"
#include "qvpPlatformTestSupport.h"
#include "qvpProcesses.h"
#include "qvpSimPanel.h"
#include "qvpSystemLog.h"
#include "qvpBinaryPlists.h"
#include "qvTestTempFolder.h"

namespace {

// Formats the same arguments twice: the second text shows whether the
// helper consumed the caller's list.
std::string qvpPlatformTestFormatTwice(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string qvpPlatformTestFormatTwice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string first = qvpFormatV(format, args);
    std::string second = qvpFormatV(format, args);
    va_end(args);
    return first + "|" + second;
}

qvpPlist Sample() {
    qvpPlist d = qvpPlist::MakeDictionary();
    d.Set("text", qvpPlist::String("Grüße <&> \"x\""));
    d.Set("int", qvpPlist::Integer(-42));
    d.Set("big", qvpPlist::Integer(86400LL * 365 * 100));
    d.Set("real", qvpPlist::Real(0.5));
    d.Set("yes", qvpPlist::Boolean(true));
    d.Set("data", qvpPlist::Data({0, 1, 2, 255}));
    d.Set("date", qvpPlist::Date(1735550000.0));
    qvpPlist a = qvpPlist::MakeArray();
    a.GetArray().push_back(qvpPlist::String("a"));
    a.GetArray().push_back(qvpPlist::MakeDictionary());
    d.Set("array", a);
    return d;
}

TEST(qvpPlist, XMLRoundTripAndPythonAgrees) {
    qvpPlist d = Sample();
    std::string xml = qvpPlistToXML(d);
    qvpPlist back;
    ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), back));
    EXPECT_EQ(back, d);

    // Python reads what we write, and writes a binary list we read.
    std::string xmlPath = Scratch() + "/ours.plist";
    ASSERT_TRUE(qvpWriteFileAtomic(xmlPath, xml));
    std::string binPath = Scratch() + "/theirs.plist";
    std::string out = RunPython(
        "import plistlib, datetime\n"
        "d = plistlib.load(open('" + xmlPath + "', 'rb'))\n"
        "assert d['text'] == 'Grüße <&> \"x\"', d['text']\n"
        "assert d['int'] == -42 and d['big'] == 3153600000 and d['real'] == 0.5 and d['yes'] is True\n"
        "assert d['data'] == bytes([0, 1, 2, 255]) and d['array'] == ['a', {}]\n"
        "assert d['date'] == datetime.datetime(2024, 12, 30, 9, 13, 20), d['date']\n"
        "plistlib.dump(d, open('" + binPath + "', 'wb'), fmt=plistlib.FMT_BINARY)\n"
        "print('ok')\n");
    EXPECT_EQ(out, "ok\n");
    qvpPlist fromBinary;
    std::string error;
    ASSERT_TRUE(qvpPlistReadFile(binPath, fromBinary, &error)) << error;
    EXPECT_EQ(fromBinary, d);

    // Python's XML lists read as the same values: as it writes them, and the
    // same text saved as UTF-16 with its byte-order mark, in either byte
    // order (Python's own reader takes them too).
    const std::string theirs = Scratch() + "/theirs";
    EXPECT_EQ(RunPython("import plistlib\n"
                        "d = plistlib.load(open('" + binPath + "', 'rb'))\n"
                        "plistlib.dump(d, open('" + theirs + ".xml', 'wb'))\n"
                        "t = plistlib.dumps(d).decode().replace('encoding=\"UTF-8\"', 'encoding=\"UTF-16\"')\n"
                        "open('" + theirs + "-le.xml', 'wb').write(b'\\xff\\xfe' + t.encode('utf-16-le'))\n"
                        "open('" + theirs + "-be.xml', 'wb').write(b'\\xfe\\xff' + t.encode('utf-16-be'))\n"
                        "for e in ('le', 'be'):\n"
                        "    assert plistlib.load(open('" + theirs + "-' + e + '.xml', 'rb')) == d\n"
                        "print('ok')\n"),
              "ok\n");
    for (const char* file : {".xml", "-le.xml", "-be.xml"}) {
        qvpPlist fromXML;
        ASSERT_TRUE(qvpPlistReadFile(theirs + file, fromXML, &error)) << file << ": " << error;
        EXPECT_EQ(fromXML, d) << file;
    }
}

TEST(qvpPlist, RefusesDamagedInput) {
    std::string xml = qvpPlistToXML(Sample());
    const std::string cases[] = {"", "not a plist", xml.substr(0, xml.size() / 2), "bplist00\x01\x02"};
    for (const std::string& c : cases) {
        qvpPlist out = qvpPlist::String("unchanged");
        EXPECT_FALSE(qvpPlistParse(reinterpret_cast<const uint8_t*>(c.data()), c.size(), out)) << c;
        EXPECT_EQ(out, qvpPlist::String("unchanged"));
    }
    qvpPlist out;
    EXPECT_FALSE(qvpPlistReadFile(Scratch() + "/missing.plist", out));

    // Binary lists with a text holding a NUL are refused (libplist would
    // stop the process on such a key).
    std::string nulKey = Scratch() + "/nul-key.plist", nulValue = Scratch() + "/nul-value.plist";
    EXPECT_EQ(RunPython("import plistlib\n"
                        "plistlib.dump({'a\\x00b': 'x'}, open('" + nulKey + "', 'wb'), fmt=plistlib.FMT_BINARY)\n"
                        "plistlib.dump({'k': 'x\\x00y'}, open('" + nulValue + "', 'wb'), fmt=plistlib.FMT_BINARY)\n"
                        "print('ok')\n"),
              "ok\n");
    EXPECT_FALSE(qvpPlistReadFile(nulKey, out));
    EXPECT_FALSE(qvpPlistReadFile(nulValue, out));

    // So are binary lists whose key or string (one-byte text) is not UTF-8:
    // libplist keeps the bytes, and the XML written of them is no XML.
    // A dictionary of one entry, objects: the dictionary, its key, its value.
    const auto binaryEntry = [](const std::string& key, const std::string& value) {
        std::string b = "bplist00";
        const size_t dict = b.size();
        b += "\xD1\x01\x02";
        const size_t keyAt = b.size();
        b += char(0x50 | key.size()) + key;
        const size_t valueAt = b.size();
        b += char(0x50 | value.size()) + value;
        const size_t table = b.size();
        b += {char(dict), char(keyAt), char(valueAt)};
        std::string trailer(32, '\0');
        trailer[6] = trailer[7] = 1;  // one-byte offsets and references
        trailer[15] = 3;              // objects
        trailer[31] = char(table);
        return b + trailer;
    };
    const struct {
        std::string key, value;
        bool read;
    } texts[] = {{"k", "Grüße", true}, {"\xFF\xFE", "x", false}, {"k", "\xFF\xFE", false},
                 {"k", "a\xC3", false}, {"\xC0\xAF", "x", false}, {"k", "\xED\xA0\x80", false}};
    for (const auto& t : texts) {
        const std::string b = binaryEntry(t.key, t.value);
        std::string error;
        qvpPlist read;
        ASSERT_EQ(qvpPlistParse(reinterpret_cast<const uint8_t*>(b.data()), b.size(), read, &error), t.read)
            << t.key << " " << t.value;
        if (t.read) {
            ASSERT_TRUE(read.Find(t.key)) << t.key;
            EXPECT_EQ(read.Find(t.key)->GetString(), t.value);
        } else {
            EXPECT_EQ(error, "a text that is not UTF-8 in a binary property list") << t.key << " " << t.value;
        }
    }

    // A binary list's structure is checked before libplist reads it: an
    // array that holds itself, a reference, an offset, a count or a length
    // beyond the list, or a key that is no text is no property list.
    const auto trailerByte = [](int at, char value) {
        std::string b = BinaryList({"\xA0"});
        b[b.size() - 32 + size_t(at)] = value;
        return b;
    };
    const struct {
        const char* what;
        std::string bytes;
    } binaryDamage[] = {
        {"an array that holds itself", BinaryList({{'\xA1', '\x00'}})},
        {"the same, as its second entry", BinaryList({{'\xA2', '\x01', '\x00'}, "\x10\x07"})},
        {"object 2 of 2", BinaryList({"\xA1\x02", "\x10\x07"})},
        {"9 entries in 3 bytes", BinaryList({"\xAF\x10\x09\x01", "\x10\x07"})},
        {"a text of 64 bytes in 3", BinaryList({"\x5F\x10\x40" "abc"})},
        {"a length 16 bytes wide", BinaryList({"\x5F\x14"})},
        {"a number as a key", BinaryList({"\xD1\x01\x02", "\x10\x07", "\x10\x08"})},
        {"an array as a key", BinaryList({"\xD1\x01\x01", "\xA0"})},
        {"2 objects, 1 offset", trailerByte(15, 2)},
        {"the offset table past the end", trailerByte(31, 0x7F)},
        {"offsets 0 bytes wide", trailerByte(6, 0)},
        {"references 9 bytes wide", trailerByte(7, 9)},
    };
    for (const auto& c : binaryDamage) {
        std::string error;
        EXPECT_FALSE(qvpPlistParse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out, &error))
            << c.what;
        EXPECT_EQ(error, "not a property list") << c.what;
    }

    // So are XML lists with a raw NUL in a string or a key, which libplist
    // would read whole (or cut) and the writer cut: 9 bytes in, 5 back.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>";
    const std::string nul(1, '\0');
    const std::string xmlCases[] = {head + "k</key><string>Proof" + nul + "Sim</string></dict></plist>\n",
                                    head + "a" + nul + "b</key><string>x</string></dict></plist>\n"};
    for (const std::string& c : xmlCases) {
        std::string error;
        EXPECT_FALSE(qvpPlistParse(reinterpret_cast<const uint8_t*>(c.data()), c.size(), out, &error));
        EXPECT_EQ(error, "a text with a NUL in an XML property list");
    }
    // A NUL that only ends the text is no part of it.
    const std::string ended = head + "k</key><string>Proof</string></dict></plist>\n" + nul;
    ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(ended.data()), ended.size(), out));
    EXPECT_EQ(out.Find("k")->GetString(), "Proof");
}

// The programs' saves make a new file with the mode they ask (0644 unless
// told), limited further by the umask, never widened: under a umask that
// lets the group write (002) a 0644 file comes out 0644.
TEST(qvpPlist, ANewFileGetsNoMoreThanTheModeAsked) {
    struct Umask {
        const mode_t previous = ::umask(002);
        ~Umask() { ::umask(previous); }
    } const umask;
    const std::string folder = Scratch() + "/modes";
    std::filesystem::create_directories(folder);
    // The other writer of qvpWriteFileAtomicWith makes its file with 0666.
    const auto made = [](const std::string& temporary, std::string&) {
        std::ofstream(temporary, std::ios::binary) << "new";
        return true;
    };
    const struct {
        const char* name;
        std::function<bool(const std::string&, std::string*)> save;
        unsigned expected;
    } rows[] = {
        {"qvpWriteFileAtomic, its default", [](const std::string& p, std::string* why) {
             return qvpWriteFileAtomic(p, "new", 0644, why) && qvpWriteFileAtomic(p + "d", "new");
         }, 0644},
        {"qvpWriteFileAtomic asking 0600",
         [](const std::string& p, std::string* why) { return qvpWriteFileAtomic(p, "new", 0600, why); }, 0600},
        {"qvpWriteFileAtomicWith, its default", [&](const std::string& p, std::string* why) {
             return qvpWriteFileAtomicWith(p, made, 0644, why) && qvpWriteFileAtomicWith(p + "d", made);
         }, 0644},
        {"qvpWriteFileAtomicWith asking 0640",
         [&](const std::string& p, std::string* why) { return qvpWriteFileAtomicWith(p, made, 0640, why); }, 0640},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder + "/new" + std::to_string(n++);
        std::string why;
        ASSERT_TRUE(row.save(path, &why)) << why;
        for (const std::string& file : {path, path + "d"}) {
            struct stat info {};
            if (::stat(file.c_str(), &info) != 0) continue;  // the row asked a mode only
            std::ifstream in(file, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new") << file;
            char got[16], want[16];
            std::snprintf(got, sizeof got, "%04o", info.st_mode & 07777);
            std::snprintf(want, sizeof want, "%04o", row.expected);
            EXPECT_STREQ(got, want) << file;
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 6)
        << "something was left beside the new files";
}

// Each replacement of a file through either of the two writers, made or
// failed wherever it fails (the other writer, its private folder, the
// rename), adds one note of its path as given, its outcome and the system's
// reason: a program reads its run's writes from them.
TEST(qvpPlist, EachWriteIsNotedOnceWithItsOutcome) {
    qvpKeepWriteNotes();
    const std::string folder = Scratch() + "/notes", missing = Scratch() + "/notes-none";
    std::filesystem::create_directories(folder);
    const auto made = [](const std::string& temporary, std::string&) {
        std::ofstream(temporary, std::ios::binary) << "new";
        return true;
    };
    const auto refused = [](const std::string&, std::string& why) {
        why = "the engine refused";
        return false;
    };
    const struct {
        const char* name;
        std::function<bool(const std::string&)> save;
        std::string path;
        bool written;
        const char* why;  // the reason's words (none for a write made)
    } rows[] = {
        {"qvpWriteFileAtomic, made", [](const std::string& p) { return qvpWriteFileAtomic(p, "new"); },
         folder + "/a.plist", true, ""},
        {"qvpWriteFileAtomic, its folder missing", [](const std::string& p) { return qvpWriteFileAtomic(p, "new"); },
         missing + "/a.plist", false, "No such file or directory"},
        {"qvpWriteFileAtomicWith, made", [&](const std::string& p) { return qvpWriteFileAtomicWith(p, made); },
         folder + "/b.icc", true, ""},
        {"qvpWriteFileAtomicWith, its writer failing",
         [&](const std::string& p) { return qvpWriteFileAtomicWith(p, refused); }, folder + "/c.icc", false,
         "the engine refused"},
        {"qvpWriteFileAtomicWith, its folder missing",
         [&](const std::string& p) { return qvpWriteFileAtomicWith(p, made); }, missing + "/b.icc", false,
         "No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t from = qvpWriteNoteCount();
        EXPECT_EQ(row.save(row.path), row.written);
        const std::vector<qvpWriteNote> notes = qvpWriteNotesSince(from);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].path, row.path);
        EXPECT_EQ(notes[0].written, row.written);
        EXPECT_EQ(notes[0].why.empty(), row.written) << notes[0].why;
        EXPECT_NE(notes[0].why.find(row.why), std::string::npos) << notes[0].why;
    }
}

// A whole number is read exactly from its digits, never through a double
// (which holds whole numbers only up to 2^53), or refused as out of range:
// as a text, as an <integer> or <real> element's text, and as a binary
// list's integer alike.
TEST(qvpPlist, WholeNumbersAreReadExactly) {
    const int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    const struct {
        const char* text;
        std::optional<int64_t> whole;  // none: no whole number of 64 bits
    } cases[] = {
        {"9007199254740993", 9007199254740993},
        {"-9007199254740993", -9007199254740993},
        {" +9007199254740993\n", 9007199254740993},
        {"9007199254740993.000", 9007199254740993},
        {"9.007199254740993e15", 9007199254740993},
        {"90071992547409930E-1", 9007199254740993},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551611", std::nullopt},
        {"18446744073709551621", std::nullopt},  // 2^64 + 5: 20 digits, never wrapped to 5
        {"1e19", std::nullopt},
        {"1e18", 1000000000000000000},
        {"86400.0", 86400},
        {"1e3", 1000},
        {"010", 10},
        {"-0", 0},
        {"0.000e7", 0},
        {"1.5", std::nullopt},
        {"1.0000000000000001", std::nullopt},
        {"9007199254740993.5", std::nullopt},
        {"1e-5", std::nullopt},
        {"7 days", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>n</key>";
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + std::string(c.text) + '"');
        EXPECT_EQ(qvpWholeNumberFromText(c.text), c.whole);
        for (const char* element : {"integer", "real"}) {
            const std::string xml = head + "<" + element + ">" + c.text + "</" + element + "></dict></plist>\n";
            qvpPlist out;
            ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), out)) << xml;
            ASSERT_TRUE(out.Find("n"));
            EXPECT_EQ(out.Find("n")->WholeNumber(), c.whole) << element;
        }
        EXPECT_EQ(qvpPlist::NumberElement(c.text, false).GetInteger(), c.whole.value_or(0));
    }
    // Two whole numbers one apart that a double holds as one are two numbers.
    EXPECT_FALSE(qvpPlist::NumberElement("9007199254740993", false) == qvpPlist::NumberElement("9007199254740992", false));
    EXPECT_FALSE(qvpPlist::Integer(9007199254740993) == qvpPlist::Integer(9007199254740992));
    EXPECT_TRUE(qvpPlist::NumberElement("9007199254740993.0", false) == qvpPlist::NumberElement("9007199254740993", false));

    // A binary list holds a negative integer in 8 bytes and an unsigned one
    // at or above 2^63 in 16: that one is no integer of 64 bits, kept as its
    // text, never wrapped to a negative number.
    const std::string path = Scratch() + "/whole.plist";
    ASSERT_EQ(RunPython("import plistlib\n"
                        "plistlib.dump({'odd': 9007199254740993, 'neg': -5, 'max': 2**63 - 1, 'min': -2**63, "
                        "'big': 18446744073709551611, 'top': 2**63}, open('" + path + "', 'wb'), "
                        "fmt=plistlib.FMT_BINARY)\nprint('ok')\n"),
              "ok\n");
    qvpPlist out;
    std::string error;
    ASSERT_TRUE(qvpPlistReadFile(path, out, &error)) << error;
    const std::pair<const char*, int64_t> held[] = {{"odd", 9007199254740993}, {"neg", -5}, {"max", kMax}, {"min", kMin}};
    for (const auto& [key, value] : held) {
        const qvpPlist* n = out.Find(key);
        ASSERT_TRUE(n) << key;
        EXPECT_FALSE(n->HasNumberText()) << key;
        EXPECT_EQ(n->GetInteger(), value) << key;
        EXPECT_EQ(n->WholeNumber(), value) << key;
    }
    for (const char* key : {"big", "top"}) {
        const qvpPlist* n = out.Find(key);
        ASSERT_TRUE(n) << key;
        EXPECT_EQ(n->GetType(), qvpPlistType::Integer) << key;
        EXPECT_EQ(n->NumberText(), std::string(key) == "big" ? "18446744073709551611" : "9223372036854775808");
        ASSERT_TRUE(n->Number()) << key;
        EXPECT_GT(*n->Number(), 9.2e18) << key;
        EXPECT_FALSE(n->WholeNumber()) << key;
    }
    // Written as XML, the number is the text it was read as.
    EXPECT_NE(qvpPlistToXML(out).find("<integer>18446744073709551611</integer>"), std::string::npos)
        << qvpPlistToXML(out);
}

// Equal texts of an XML list share one copy, as a binary list's references
// to one text do: 5,000 items of one text of 200 letters hold less than
// 5,000 items of as many texts of that length by more than the texts' bytes,
// and each item reads as its text, a change of one leaving the others. A
// save holds its text twice at the most, libplist's let go once copied: a
// save of a text of 8 MB beside a number (whose element libplist's text
// holds as a mark, put in its place after) takes 3 times the text at its
// peak (libplist's node of it, and two texts), not 4.
TEST(qvpPlist, EqualTextsShareOneCopyAndASaveHoldsItsTextTwice) {
    if (!qvHeapUseSeen())
        GTEST_SKIP() << "the allocator has no hooks that tell the bytes held (a build without the sanitizers)";
    const size_t items = 5000, letters = 200;
    const auto list = [&](bool equal) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
        for (size_t i = 0; i < items; ++i) {
            std::string text(letters, 't');
            if (!equal) text.replace(0, std::to_string(i).size(), std::to_string(i));
            xml += "\t<string>" + text + "</string>\n";
        }
        return xml + "</array>\n</plist>\n";
    };
    const std::string equalTexts = list(true), distinctTexts = list(false);
    ASSERT_EQ(equalTexts.size(), distinctTexts.size());
    qvpPlist equal, distinct;
    const qvHeapUse equalHeld = qvHeapUseOf([&] {
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(equalTexts.data()), equalTexts.size(), equal));
    });
    const qvHeapUse distinctHeld = qvHeapUseOf([&] {
        ASSERT_TRUE(
            qvpPlistParse(reinterpret_cast<const uint8_t*>(distinctTexts.data()), distinctTexts.size(), distinct));
    });
    EXPECT_LT(equalHeld.live + (items - 1) * letters, distinctHeld.live);
    ASSERT_EQ(equal.GetArray().size(), items);
    for (const qvpPlist& item : equal.GetArray()) EXPECT_EQ(item.GetString(), std::string(letters, 't'));
    equal.GetArray()[0] = qvpPlist::String("changed");
    EXPECT_EQ(equal.GetArray()[0].GetString(), "changed");
    EXPECT_EQ(equal.GetArray()[1].GetString(), std::string(letters, 't'));

    const size_t size = 8 << 20;
    qvpPlist saved = qvpPlist::MakeArray();
    saved.GetArray() = {qvpPlist::NumberElement("7", false), qvpPlist::String(std::string(size, 's'))};
    std::string xml;
    const qvHeapUse save = qvHeapUseOf([&] { xml = qvpPlistToXML(saved); });
    ASSERT_NE(xml.find("<integer>7</integer>"), std::string::npos);
    EXPECT_LT(save.peak, 3 * size + (size >> 3)) << save.peak;
}

// Set takes a value that lies in the value it changes (an item of its
// array, a value of its dictionary or of one the dictionary holds) as it
// was, though the change lets go of where it lay. The values hold texts and
// arrays of their own on the heap, so that a read of one let go is seen.
TEST(qvpPlist, SetTakesAValueThatLiesInTheValueItChanges) {
    const std::string text(40, 't');
    const auto items = [&text] {
        qvpPlist array = qvpPlist::MakeArray();
        qvpPlist inner = qvpPlist::MakeArray();
        inner.GetArray() = {qvpPlist::String(text), qvpPlist::Integer(7)};
        array.GetArray() = {qvpPlist::String(text + "0"), inner};
        return array;
    };
    const auto dictionary = [&] {
        qvpPlist d = qvpPlist::MakeDictionary();
        d.Set("x", items());
        qvpPlist nested = qvpPlist::MakeDictionary();
        nested.Set("inner", items());
        d.Set("n", nested);
        return d;
    };
    const struct {
        const char* what;
        std::function<void(qvpPlist&)> change;
        std::function<const qvpPlist&(const qvpPlist&)> taken;  // where the value set was, in the value before
        const char* key;
    } rows[] = {
        {"an item of the array the value was",
         [](qvpPlist& a) { a.Set("k", a.GetArray()[1]); }, [](const qvpPlist& a) -> const qvpPlist& { return a.GetArray()[1]; },
         "k"},
        {"an item of the array under the key set",
         [](qvpPlist& a) { a.Set("x", a.Find("x")->GetArray()[1]); },
         [](const qvpPlist& a) -> const qvpPlist& { return a.Find("x")->GetArray()[1]; }, "x"},
        {"the value under another key", [](qvpPlist& a) { a.Set("y", *a.Find("x")); },
         [](const qvpPlist& a) -> const qvpPlist& { return *a.Find("x"); }, "y"},
        {"a value of a dictionary under the key set",
         [](qvpPlist& a) { a.Set("n", *a.Find("n")->Find("inner")); },
         [](const qvpPlist& a) -> const qvpPlist& { return *a.Find("n")->Find("inner"); }, "n"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.what);
        // The first row changes an array; the others a dictionary. The value
        // changed is the one holder of what it holds.
        qvpPlist value = i == 0 ? items() : dictionary();
        const qvpPlist before = i == 0 ? items() : dictionary();
        row.change(value);
        ASSERT_TRUE(value.IsDictionary());
        ASSERT_NE(value.Find(row.key), nullptr);
        EXPECT_TRUE(*value.Find(row.key) == row.taken(before)) << qvpPlistToXML(value);
    }
}

// Copies of one tree change in threads of their own, each thread's copy
// its own: two threads each change a copy of one tree (the tree let go
// first), and two threads change the copies that reading the same binary
// list gave them (the kept tree let go by four other lists read between).
// Each thread's change is in its copy alone. Whether a copy may change what
// it shares in place is decided race-free: a build with ThreadSanitizer
// (QV_SANITIZE_THREAD) stops on the first race.
TEST(qvpPlist, CopiesOfOneTreeChangeInThreadsOfTheirOwn) {
    const auto tree = [](const std::string& tag) {
        qvpPlist inner = qvpPlist::MakeArray();
        inner.GetArray() = {qvpPlist::String(std::string(32, 'i') + tag), qvpPlist::Integer(1)};
        qvpPlist top = qvpPlist::MakeArray();
        top.GetArray() = {inner, qvpPlist::String(std::string(32, 't'))};
        return top;
    };
    // A binary list of that tree.
    const auto list = [](const std::string& tag) {
        const std::string text = std::string(32, 'i') + tag;
        return BinaryList({"\xA2\x01\x02", "\xA2\x03\x04", "\x5F\x10\x20" + std::string(32, 't'),
                           "\x5F\x10" + std::string(1, char(text.size())) + text, "\x10\x01"});
    };
    const auto change = [](qvpPlist& copy, const std::string& mine) {
        copy.GetArray().front().GetArray().push_back(qvpPlist::String(mine));
        copy.GetArray().push_back(qvpPlist::String(mine));
    };
    const auto holds = [](const qvpPlist& copy, const std::string& mine) {
        const qvpPlist::Array& top = copy.GetArray();
        return top.size() == 3 && top[2].GetString() == mine && top[0].GetArray().size() == 3 &&
               top[0].GetArray()[2].GetString() == mine;
    };
    const auto parse = [](const std::string& bytes) {
        qvpPlist out;
        qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
        return out;
    };
    // Two threads for the run, in step with this one at each stage of a
    // round (a barrier of three).
    const int rounds = 1000;
    std::barrier<> step(3);
    std::vector<qvpPlist> copies(4);
    std::string bytes;
    const auto work = [&](int which) {
        const std::string mine[] = {"one", "two", "three", "four"};
        for (int round = 0; round < rounds; ++round) {
            step.arrive_and_wait();  // the copies of one tree are made
            change(copies[which], mine[which]);
            step.arrive_and_wait();
            copies[2 + which] = parse(bytes);
            step.arrive_and_wait();  // the tree kept let go
            change(copies[2 + which], mine[2 + which]);
            step.arrive_and_wait();
        }
    };
    std::thread a(work, 0), b(work, 1);
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string tag = std::to_string(round);
        // Copies of one tree, the tree let go.
        qvpPlist first = tree(tag);
        copies[0] = first;
        copies[1] = first;
        first = qvpPlist();
        bytes = list(tag);
        parse(bytes);  // kept, for the threads to read again
        step.arrive_and_wait();
        step.arrive_and_wait();
        wrong += !holds(copies[0], "one") || !holds(copies[1], "two");
        step.arrive_and_wait();
        for (int other = 0; other < 4; ++other) parse(list(tag + "-" + std::to_string(other)));
        step.arrive_and_wait();
        wrong += !holds(copies[2], "three") || !holds(copies[3], "four") || !(parse(bytes) == tree(tag));
    }
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
}

TEST(qvpDisplay, LinuxConnectorsFromSysfs) {
    std::string sys = Scratch() + "/drm";
    auto connector = [&](const std::string& name, const char* status, size_t edidSize) {
        std::filesystem::create_directories(sys + "/" + name);
        std::ofstream(sys + "/" + name + "/status") << status;
        std::vector<char> edid(edidSize, 0);
        if (edidSize >= 128) {
            edid[54] = 1;                                  // a pixel clock: a detailed timing
            edid[56] = char(0x80), edid[58] = char(0x70);  // 1920 across
            edid[59] = char(0x38), edid[61] = char(0x40);  // 1080 down
            edid[66] = char(0x58), edid[67] = char(0x54), edid[68] = char(0x21);  // 600 x 340 mm
        }
        std::ofstream(sys + "/" + name + "/edid", std::ios::binary).write(edid.data(), edid.size());
    };
    connector("card0-DP-1", "connected\n", 128);
    connector("card0-DP-2", "disconnected\n", 128);
    connector("card0-HDMI-A-1", "connected\n", 0);
    connector("card1-HDMI-A-2", "connected\n", 256);
    std::filesystem::create_directories(sys + "/card0");
    auto displays = qvpMakeLinuxDisplays(sys);
    std::vector<qvpDisplayID> ids;
    ASSERT_EQ(displays->ActiveDisplays(10, ids), 0);
    ASSERT_EQ(ids, (std::vector<qvpDisplayID>{1, 2}));
    qvpDisplayBounds b;
    ASSERT_TRUE(displays->Bounds(2, b));
    EXPECT_EQ(b.x, 1920);
    EXPECT_EQ(b.width, 1920);
    EXPECT_EQ(b.height, 1080);
    EXPECT_TRUE(displays->IsMain(1));
    qvpPlist info;
    ASSERT_TRUE(displays->InfoDictionary(2, info));
    EXPECT_EQ(info.Find("IODisplayEDID")->GetData().size(), 256u);
    EXPECT_EQ(info.Find("DisplayHorizontalImageSize")->GetInteger(), 600);
    EXPECT_EQ(info.Find("DisplayVerticalImageSize")->GetInteger(), 340);
    uint32_t count = 9;
    EXPECT_EQ(displays->I2CInterfaceCount(1, count), 0);
    EXPECT_EQ(count, 0u);  // no "ddc" link
    ASSERT_EQ(displays->DisplaysWithPoint(1920, 5, 2, ids), 0);
    EXPECT_EQ(ids, std::vector<qvpDisplayID>{2});
    // A connector's backlight device gives its display a brightness parameter.
    float level = -1;
    EXPECT_FALSE(displays->GetBrightnessParameter(2, level));
    std::filesystem::create_directories(sys + "/card0-DP-1/intel_backlight");
    std::ofstream(sys + "/card0-DP-1/intel_backlight/max_brightness") << "1200\n";
    std::ofstream(sys + "/card0-DP-1/intel_backlight/brightness") << "300\n";
    displays = qvpMakeLinuxDisplays(sys);
    ASSERT_TRUE(displays->GetBrightnessParameter(1, level));
    EXPECT_FLOAT_EQ(level, 0.25f);
    ASSERT_TRUE(displays->SetBrightnessParameter(1, 0.5f));
    ASSERT_TRUE(displays->GetBrightnessParameter(1, level));
    EXPECT_FLOAT_EQ(level, 0.5f);
    EXPECT_FALSE(displays->SetBrightnessParameter(1, std::nanf("")));
}

// Only a display whose patches an instrument can read and whose video table
// can be set is offered for checks and calibrations: the Linux backend's
// displays are refused with the reason, and so is a simulated display
// without a panel; what is offered shows patches and takes a video table.
TEST(qvpDisplay, OnlyDisplaysThatShowPatchesAndTakeVideoTablesAreDrivable) {
    const std::string sys = Scratch() + "/drm-drivable";
    std::filesystem::create_directories(sys + "/card0-DP-1");
    std::ofstream(sys + "/card0-DP-1/status") << "connected\n";
    const std::vector<uint8_t> edid = qvpSimPanelEDID(qvpSimPanelConfig());
    std::ofstream(sys + "/card0-DP-1/edid", std::ios::binary)
        .write(reinterpret_cast<const char*>(edid.data()), std::streamsize(edid.size()));
    const std::string setup = Scratch() + "/no-panel.plist";
    std::ofstream(setup) << "<plist><dict><key>Displays</key><array><dict><key>ID</key><integer>3</integer>"
                            "</dict></array></dict></plist>";
    const struct {
        const char* what;
        std::shared_ptr<qvpDisplayBackend> backend;
        qvpDisplayID display;
        bool drivable;
        const char* reason;
    } cases[] = {
        {"a connector of /sys/class/drm", qvpMakeLinuxDisplays(sys), 1, false,
         "the Linux display backend shows no patches and sets no video tables"},
        {"a simulated display with a panel",
         qvpMakeSimulatedDisplays({std::make_shared<qvpSimPanel>(qvpSimPanelConfig())}), 1, true, ""},
        {"a simulated display without a panel", qvpLoadSimulatedDisplays(setup), 3, false,
         "the simulated display has no \"Panel\" to measure"},
        {"an unknown simulated display", qvpLoadSimulatedDisplays(setup), 4, false, "no such display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.backend);
        std::string why;
        EXPECT_EQ(c.backend->Drivable(c.display, &why), c.drivable);
        EXPECT_EQ(c.backend->Drivable(c.display), c.drivable);
        if (!c.drivable) { EXPECT_NE(why.find(c.reason), std::string::npos) << why; }
        std::vector<float> r, g, b;
        const bool table = c.backend->GetVideoTable(c.display, r, g, b) &&
                           c.backend->SetVideoTable(c.display, r, g, b);
        EXPECT_EQ(c.backend->ShowPatch(c.display, 0.5, 0.5, 0.5) && table, c.drivable);
    }
}

// A refused set-up file is named with the place at fault and what is wrong
// there: a panel's serial states its rule, a text the reader refuses names
// its line and key.
TEST(qvpDisplay, SimulatedSetupErrors) {
    // A display 2 whose panel's serial is the given XML text, on line 3.
    auto withSerial = [](const std::string& serial) {
        return "<plist><dict><key>Displays</key><array><dict><key>ID</key><integer>2</integer>\n"
               "<key>Panel</key><dict><key>Name</key><string>Bench</string>\n"
               "<key>Serial</key><string>" + serial + "</string></dict></dict></array></dict></plist>";
    };
    const std::string panel = "entry 1 of \"Displays\" (display 2), \"Panel\": bad panel setting Serial: ";
    const std::string rule =
        "; \"Serial\" is 1 to 13 printable ASCII characters (bytes 0x20 to 0x7E), the last not a space";
    const std::string serialLine = "not a property list: line 3, entry 1 of \"Displays\", \"Panel\", \"Serial\": ";
    const struct {
        const char* what;
        std::string text;
        std::string says;  // the message after the file's path; empty: any
    } cases[] = {
        {"no displays array", "<plist><dict/></plist>", ""},
        {"display without ID", "<plist><dict><key>Displays</key><array><dict/></array></dict></plist>", ""},
        {"missing EDID file",
         "<plist><dict><key>Displays</key><array><dict><key>ID</key><integer>1</integer>"
         "<key>EDIDFile</key><string>nope.bin</string></dict></array></dict></plist>",
         ""},
        {"a serial of 14 characters", withSerial("QP000123456789"),
         panel + "\"QP000123456789\" has 14 characters" + rule},
        // A character no one sees is named as every message names one.
        {"a serial with a tab", withSerial("QP\t1"), panel + "\"QP<U+0009>1\" holds <U+0009> at 3 (a control character)" + rule},
        {"a serial with DEL", withSerial("QP\x7F" "1"), panel + "\"QP<U+007F>1\" holds <U+007F> at 3 (a control character)" + rule},
        {"a serial with a non-ASCII letter", withSerial("QP\xC3\xA9" "1"),
         panel + "\"QP\xC3\xA9" "1\" holds \xC3\xA9 at 3 (no ASCII)" + rule},
        {"a serial ending with a space", withSerial("QP1 "), panel + "\"QP1 \" ends with a space" + rule},
        {"a serial holding a line break", withSerial("QP&#10;1"),
         panel + "\"QP<U+000A>1\" holds <U+000A> at 3 (a control character)" + rule},
        {"a serial holding a reference to no character", withSerial("QP&#0;1"),
         serialLine + "\"&#0;\" names no character"},
        {"a serial holding an unknown entity", withSerial("QP&nbsp;1"), serialLine + "\"&nbsp;\" names no character"},
        {"a serial holding a bare ampersand", withSerial("QP&1"),
         serialLine + "an \"&\" that begins no reference (the character is written \"&amp;\")"},
        {"a serial closed by another tag", withSerial("QP1</key><string>"), serialLine + "</key> closes <string>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Scratch() + "/setup.plist";
        std::ofstream(path) << c.text;
        std::string error;
        EXPECT_FALSE(qvpLoadSimulatedDisplays(path, &error));
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        if (!c.says.empty()) { EXPECT_EQ(error, path + ": " + c.says); }
    }
}

// A set-up file names its files relative to its own folder, so a shipped
// file works where it lies; a profile it names must be there at the start,
// and a panel whose state the file does not place keeps it in the user's
// state folder, not beside the file.
TEST(qvpDisplay, SetupPathsAreRelativeToTheFileAndAProfileMustExist) {
    const std::string folder = Scratch() + "/setup-folder";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/factory.icc") << "profile";
    auto setup = [&](const std::string& profileKey, const std::string& panelKeys) {
        const std::string path = folder + "/Bench.plist";
        std::ofstream(path) << "<plist><dict><key>Displays</key><array><dict><key>ID</key><integer>2</integer>"
                            << profileKey << "<key>Panel</key><dict>" << panelKeys << "</dict></dict></array></dict></plist>";
        return path;
    };
    std::string error;
    std::string path;
    const char* const oldState = std::getenv("XDG_STATE_HOME");
    const std::string savedState = oldState ? oldState : "";
    ::setenv("XDG_STATE_HOME", (Scratch() + "/state").c_str(), 1);

    auto backend = qvpLoadSimulatedDisplays(setup("<key>Profile</key><string>factory.icc</string>", ""), &error);
    ASSERT_TRUE(backend) << error;
    ASSERT_TRUE(backend->ProfilePath(2, path));
    EXPECT_EQ(path, folder + "/factory.icc");
    // Kept by the panel's identity (the default "QVL", "Qorvel Sim", "SIM0001").
    const std::string state = Scratch() + "/state/Qorvel/Displays/QVL_Qorvel Sim_SIM0001.plist";
    EXPECT_EQ(backend->Panel(2)->Config().stateFile, state);
    // Identities that differ only where a file's name cannot keep their
    // states apart.
    std::vector<std::string> stateFiles;
    for (const char* serial : {"QP/1", "QP_1", "QP%2F1"}) {
        backend = qvpLoadSimulatedDisplays(setup("", std::string("<key>Serial</key><string>") + serial + "</string>"), &error);
        ASSERT_TRUE(backend) << error;
        stateFiles.push_back(backend->Panel(2)->Config().stateFile);
    }
    EXPECT_EQ(stateFiles[0], Scratch() + "/state/Qorvel/Displays/QVL_Qorvel Sim_QP%2F1.plist");
    EXPECT_EQ(stateFiles[1], Scratch() + "/state/Qorvel/Displays/QVL_Qorvel Sim_QP%5F1.plist");
    EXPECT_EQ(stateFiles[2], Scratch() + "/state/Qorvel/Displays/QVL_Qorvel Sim_QP%252F1.plist");
    backend = qvpLoadSimulatedDisplays(setup("<key>Profile</key><string>factory.icc</string>", ""), &error);
    ASSERT_TRUE(backend) << error;
    // A panel's state is written once it changed.
    backend->Panel(2)->SetBrightness(37.0);
    EXPECT_TRUE(backend->Panel(2)->SaveState());
    EXPECT_TRUE(std::filesystem::exists(state));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);  // the set-up file and its profile
    // A state file the set-up names is relative to it.
    backend = qvpLoadSimulatedDisplays(setup("", "<key>StateFile</key><string>kept.plist</string>"), &error);
    ASSERT_TRUE(backend) << error;
    EXPECT_EQ(backend->Panel(2)->Config().stateFile, folder + "/kept.plist");

    // A profile that names no file is refused at once, its path named.
    const struct {
        const char* profile;
        const char* named;
    } refused[] = {
        {"missing.icc", "/setup-folder/missing.icc names no file (No such file or directory)"},
        {"@FOLDER@/factory.icc", "/setup-folder/@FOLDER@/factory.icc names no file"},
        {"", "\"Profile\" is empty: it names no file"},
        {".", "/setup-folder/. is no file"},
    };
    for (const auto& c : refused) {
        error.clear();
        path = setup(std::string("<key>Profile</key><string>") + c.profile + "</string>", "");
        EXPECT_FALSE(qvpLoadSimulatedDisplays(path, &error)) << c.profile;
        EXPECT_NE(error.find(path + ": entry 1 of \"Displays\" (display 2): "), std::string::npos) << error;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
    if (oldState) ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    else ::unsetenv("XDG_STATE_HOME");
}

// Displays that cannot stand together are refused when the file is read,
// naming both entries: one number twice, and two displays on one place of
// the desktop (a patch would lie on both) unless one mirrors the other.
TEST(qvpDisplay, SetupRefusesDisplaysThatClash) {
    auto display = [](int id, const std::string& rest) {
        return "<dict><key>ID</key><integer>" + std::to_string(id) + "</integer>" + rest +
               "<key>Width</key><real>640</real><key>Height</key><real>360</real></dict>";
    };
    const std::string x640 = "<key>X</key><real>640</real>";
    const std::string mirror = "<key>MirrorOf</key><integer>1</integer>";
    const struct {
        const char* what;
        std::string displays;
        std::string error;  // empty: the file loads
    } cases[] = {
        {"side by side", display(1, "") + display(2, x640), ""},
        {"one ID twice", display(1, "") + display(1, x640),
         "entries 1 and 2 of \"Displays\" both have \"ID\" 1: each display needs a number of its own"},
        {"the second at x = 0", display(1, "") + display(2, ""),
         "entries 1 and 2 of \"Displays\" (displays 1 and 2) overlap on the desktop (display 1 covers x 0 to 640, "
         "y 0 to 360, display 2 covers x 0 to 640, y 0 to 360): a patch shown there would lie on both; give each "
         "its own place (\"X\", \"Y\"), or, for a mirror, the same place and \"MirrorOf\" the other's \"ID\""},
        {"a corner over another, the third entry",
         display(1, "") + display(2, x640) + display(3, "<key>X</key><real>639</real><key>Y</key><real>359</real>"),
         "entries 1 and 3 of \"Displays\" (displays 1 and 3) overlap on the desktop"},
        {"a mirror at the other's place", display(1, "") + display(2, mirror), ""},
        {"a mirror elsewhere", display(1, "") + display(2, mirror + "<key>Y</key><real>10</real>"),
         "entries 1 and 2 of \"Displays\" (displays 1 and 2) overlap on the desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Scratch() + "/clash.plist";
        std::ofstream(path) << "<plist><dict><key>Displays</key><array>" + c.displays + "</array></dict></plist>";
        std::string error;
        const bool loaded = qvpLoadSimulatedDisplays(path, &error) != nullptr;
        EXPECT_EQ(loaded, c.error.empty()) << error;
        if (!c.error.empty()) { EXPECT_EQ(error.rfind(path + ": " + c.error, 0), 0u) << error; }
    }
}

// Each pair of a set-up's displays is compared, and words are made only for
// a pair that clashes: twice the displays take twice the allocations to
// read, not four times (words made for every pair took a set-up of 20,000
// displays 50 s to read).
TEST(qvpDisplay, SetupsOfManyDisplaysAreComparedWithoutWordsForEachPair) {
    const auto allocations = [](int count) {
        std::string displays;
        for (int id = 1; id <= count; ++id)
            displays += "<dict><key>ID</key><integer>" + std::to_string(id) + "</integer><key>X</key><real>" +
                        std::to_string(640 * (id - 1)) +
                        "</real><key>Width</key><real>640</real><key>Height</key><real>360</real></dict>";
        const std::string path = Scratch() + "/many.plist";
        std::ofstream(path) << "<plist><dict><key>Displays</key><array>" + displays + "</array></dict></plist>";
        std::string error;
        bool loaded = false;
        const long made = qvAllocationsOf([&] { loaded = qvpLoadSimulatedDisplays(path, &error) != nullptr; });
        EXPECT_TRUE(loaded) << error;
        return made;
    };
    const long some = allocations(200), twice = allocations(400);
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting is not available";
    EXPECT_LT(twice, 5 * some / 2) << some << " for 200 displays";
}

TEST(qvpPaths, HomeAndMovableSystemRoot) {
    ::setenv("HOME", "/home/someone/", 1);
    EXPECT_EQ(qvpHomePath("Library/Application Support"), "/home/someone/Library/Application Support");
    ::setenv("QORVEL_SYSTEM_ROOT", "/tmp/sysroot", 1);
    EXPECT_EQ(qvpSystemPath("/Library/Logs"), "/tmp/sysroot/Library/Logs");
    qvpSetSystemRoot("/elsewhere/");
    EXPECT_EQ(qvpSystemPath("Applications"), "/elsewhere/Applications");
    qvpSetSystemRoot("");
    ::unsetenv("QORVEL_SYSTEM_ROOT");
    EXPECT_EQ(qvpSystemPath("Applications"), "/Applications");

    std::string deep = Scratch() + "/a/b/c";
    EXPECT_TRUE(qvpMakeFolders(deep, 0755));
    std::ofstream(Scratch() + "/file") << "x";
    EXPECT_FALSE(qvpMakeFolders(Scratch() + "/file/sub", 0755));
}

// The user's folders on Linux: each folder of the original layout lands in
// its XDG base directory (the variables' defaults under the home folder, a
// relative variable ignored), pictures where the user-dirs file says, and
// nothing else moves. xdg-user-dir, where installed, agrees on the pictures.
TEST(qvpPaths, UserFoldersFollowTheXDGBaseDirectories) {
    const std::string home = Scratch() + "/xdg-home", elsewhere = Scratch() + "/xdg-config";
    std::filesystem::create_directories(home + "/.config");
    std::filesystem::create_directories(elsewhere);
    const char* const variables[] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"};
    const struct {
        const char* what;
        const char* config;    // XDG_CONFIG_HOME; null: unset
        const char* state;     // XDG_STATE_HOME
        const char* data;      // XDG_DATA_HOME
        const char* userDirs;  // the user-dirs file in the settings folder; null: none
        const char* relative;
        std::string expected;
    } cases[] = {
        {"settings", nullptr, nullptr, nullptr, nullptr, "Library/Application Support/Solvane Zuvevur",
         home + "/.config/Solvane Zuvevur"},
        {"a record", nullptr, nullptr, nullptr, nullptr,
         "Library/Application Support/Solvane Zuvevur/DisplayProfiles.plist",
         home + "/.config/Solvane Zuvevur/DisplayProfiles.plist"},
        {"logs", nullptr, nullptr, nullptr, nullptr, "Library/Logs/Tarvo", home + "/.local/state/Tarvo"},
        {"a log file", nullptr, nullptr, nullptr, nullptr, "/Library/Logs/MeasuredRGBGrayScaleData.cgt",
         home + "/.local/state/MeasuredRGBGrayScaleData.cgt"},
        {"profiles", nullptr, nullptr, nullptr, nullptr, "Library/ColorSync/Profiles", home + "/.local/share/icc"},
        {"pictures, no user-dirs file", nullptr, nullptr, nullptr, nullptr, "/Pictures/Qorvel System Check",
         home + "/Pictures/Qorvel System Check"},
        {"settings moved", "/srv/conf/", nullptr, nullptr, nullptr, "Library/Application Support/X",
         "/srv/conf/X"},
        {"logs moved", nullptr, "/srv/state", nullptr, nullptr, "Library/Logs/Tarvo/Console.log",
         "/srv/state/Tarvo/Console.log"},
        {"profiles moved", nullptr, nullptr, "/srv/data", nullptr, "Library/ColorSync/Profiles/a.icc",
         "/srv/data/icc/a.icc"},
        {"relative variables ignored", "conf", "state", "data", nullptr, "Library/Logs", home + "/.local/state"},
        {"empty variables ignored", "", "", "", nullptr, "Library/ColorSync/Profiles", home + "/.local/share/icc"},
        {"pictures under $HOME", nullptr, nullptr, nullptr,
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "Pictures/Qorvel System Check", home + "/Bilder/Qorvel System Check"},
        {"pictures absolute, escapes undone", nullptr, nullptr, nullptr,
         "XDG_PICTURES_DIR=\"/srv/My \\\"Pics\\\"/\"\n", "Pictures", "/srv/My \"Pics\""},
        {"the last assignment holds", nullptr, nullptr, nullptr,
         "XDG_PICTURES_DIR=\"$HOME/One\"\n  XDG_PICTURES_DIR=\"$HOME/Two\"\n", "Pictures/x", home + "/Two/x"},
        {"pictures of another form", nullptr, nullptr, nullptr, "XDG_PICTURES_DIR=\"Pics\"\n", "Pictures",
         home + "/Pictures"},
        {"an unended value", nullptr, nullptr, nullptr, "XDG_PICTURES_DIR=\"$HOME/Pics\n", "Pictures",
         home + "/Pictures"},
        {"user-dirs in the moved settings folder", elsewhere.c_str(), nullptr, nullptr,
         "XDG_PICTURES_DIR=\"$HOME/Shots\"\n", "Pictures", home + "/Shots"},
        {"no partial folder names", nullptr, nullptr, nullptr, nullptr, "Library/LogsOld/x", home + "/Library/LogsOld/x"},
        {"other home paths", nullptr, nullptr, nullptr, nullptr, "Desktop/TiffTest", home + "/Desktop/TiffTest"},
    };
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* values[] = {c.config, c.state, c.data};
        for (int v = 0; v < 3; ++v) {
            if (values[v]) ::setenv(variables[v], values[v], 1);
            else ::unsetenv(variables[v]);
        }
        const std::string settings = (c.config && *c.config == '/') ? c.config : home + "/.config";
        const std::string userDirs = settings + "/user-dirs.dirs";
        std::filesystem::remove(home + "/.config/user-dirs.dirs");
        std::filesystem::remove(elsewhere + "/user-dirs.dirs");
        if (c.userDirs) std::ofstream(userDirs) << c.userDirs;
        EXPECT_EQ(qvpUserPath(c.relative), c.expected);
        // The peer: xdg-user-dir reads the same file (it answers the home
        // folder where the file names no pictures folder).
        // It also evaluates the value once more, which loses quotes inside
        // it: that case is checked here alone.
        if (c.userDirs && c.expected.rfind(home + "/Pictures", 0) != 0 && c.expected.find('"') == std::string::npos &&
            ::access("/usr/bin/xdg-user-dir", X_OK) == 0) {
            FILE* pipe = ::popen("/usr/bin/xdg-user-dir PICTURES", "r");
            ASSERT_NE(pipe, nullptr);
            std::string answer;
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) answer += buffer;
            ::pclose(pipe);
            while (!answer.empty() && (answer.back() == '\n' || answer.back() == '/')) answer.pop_back();
            EXPECT_EQ(answer, qvpUserFolderPath(qvpUserFolder::Pictures));
        }
    }
    for (const char* v : variables) ::unsetenv(v);
    // No home folder at all: nothing to map to, unless the variable says.
    ::setenv("HOME", "", 1);
    ::setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(qvpUserPath("Library/Logs/Tarvo"), "/srv/state/Tarvo");
    ::unsetenv("XDG_STATE_HOME");
    if (qvpHomeFolder().empty()) { EXPECT_EQ(qvpUserPath("Library/Logs/Tarvo"), ""); }
    // Asking for a folder makes none.
    EXPECT_FALSE(std::filesystem::exists(home + "/Pictures"));
    EXPECT_FALSE(std::filesystem::exists(home + "/.local"));
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}

TEST(qvpServices, NotificationsQuestionsProcesses) {
    qvpNotificationCenter& center = qvpNotificationCenter::DefaultCenter();
    std::vector<std::string> seen;
    int token = center.AddObserver("showMessage", [&](const std::string& n, const qvpUserInfo& info) {
        seen.push_back(n + "=" + info.at("MsgStr"));
    });
    center.Post("showMessage", {{"MsgStr", "hello"}});
    center.Post("other", {{"MsgStr", "no"}});
    center.RemoveObserver(token);
    center.Post("showMessage", {{"MsgStr", "gone"}});
    EXPECT_EQ(seen, std::vector<std::string>{"showMessage=hello"});

    qvpScriptedResponder responder;
    responder.Install();
    responder.PushAnswer(0);
    qvpAlert alert{"title", "text", {"Yes", "No"}, ""};
    EXPECT_EQ(qvpRunAlertModal(alert), 0);
    EXPECT_EQ(qvpRunAlertModal(alert), 1);  // the script ran out: the last button
    EXPECT_EQ(responder.Shown().size(), 2u);
    qvpSetAlertResponder(nullptr);
    // Nobody to ask: the default button, or the one the process names.
    for (auto [named, answer] : {std::pair<const char*, int>{"", 0}, {"No", 1}, {"Maybe", 0}}) {
        qvpSetAlertDefaultAnswer(named);
        EXPECT_EQ(qvpRunAlertModal(alert), answer) << named;
    }
    qvpSetAlertDefaultAnswer("");

    bool self = false;
    for (const qvpProcessInfo& p : qvpRunningProcesses())
        if (p.pid == ::getpid()) self = p.name == "test_platform";
    EXPECT_TRUE(self);

    std::string marker = Scratch() + "/launched";
    std::string app = Scratch() + "/Tool.app";
    std::filesystem::create_directories(app);
    std::ofstream(app + "/Tool") << "#!/bin/sh\ntouch '" << marker << "'\n";
    std::filesystem::permissions(app + "/Tool", std::filesystem::perms::owner_all);
    ASSERT_TRUE(qvpLaunchApplication(app));
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) ::usleep(10000);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(qvpLaunchApplication(Scratch() + "/none.app"));
}

}  // namespace

// A process's name: the last part of its first argument without an ".app"
// ending, else the kernel's command name without its line feed.
TEST(qvpProcesses, NameFromTheArgumentsElseTheCommand) {
    using Bytes = std::vector<uint8_t>;
    auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    struct {
        std::string cmdline, comm, name;
    } table[] = {{std::string("/usr/bin/tool\0--serve\0", 22), "ignored\n", "tool"},
                 {std::string("/Apps/Solvane.app\0", 18), "", "Solvane"},
                 {std::string("Tool.app.app\0", 13), "", "Tool.app"},
                 {std::string(".app\0", 5), "", ".app"},
                 {"no-terminator", "", "no-terminator"},
                 {"", "kworker/0:1\n", "kworker/0:1"},
                 {std::string("\0", 1), "bash\n\n", "bash"},
                 {std::string("/usr/bin/\0", 10), "sh\n", "sh"},
                 {"", "", ""}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qvpProcessName(bytes(row.cmdline), bytes(row.comm)), row.name);
    }
}

TEST(qvpSystemLog, FormatsOnceForEveryCaller) {
    const std::string longText(10000, 'x');
    EXPECT_EQ(qvpPlatformTestFormatTwice("%d %s %.2f", 7, "seven", 7.0), "7 seven 7.00|7 seven 7.00");
    EXPECT_EQ(qvpPlatformTestFormatTwice("%s", longText.c_str()), longText + "|" + longText);
    EXPECT_EQ(qvpPlatformTestFormatTwice("%s", ""), "|");

    std::vector<std::string> lines;
    qvpSetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
    qvpSystemLogFormat("%s at %u", longText.c_str(), 5u);
    qvpSetSystemLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], longText + " at 5");
}
