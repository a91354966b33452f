// The binary property-list reader: what each object reads as, what a list
// costs to read, and the XML writer, which writes only what its readers
// read back.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "qvAllocationCounter.h"
#include "qvTestTempFolder.h"
#include "qvpBinaryPlists.h"
#include "qvpPlist.h"

// The sanitizers' allocator's hooks, where it is linked in.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                              void (*)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
}

namespace {

// A folder of a test's own, gone with it.
struct BinaryReaderFolder {
    std::string path;
    BinaryReaderFolder() {
        std::string pattern = qvTestTempPattern("qvpbinary.XXXXXX");
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~BinaryReaderFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// The binary list Python's plistlib writes of a value written in Python
// (datetime imported); empty where Python fails.
std::string PythonBinaryList(const std::string& value) {
    BinaryReaderFolder folder;
    if (folder.path.empty()) return {};
    const std::string script = folder.path + "/make.py", list = folder.path + "/list.plist";
    std::ofstream(script) << "import plistlib, datetime\n"
                          << "open('" << list << "', 'wb').write(plistlib.dumps(" << value
                          << ", fmt=plistlib.FMT_BINARY))\n";
    if (std::system(("timeout 120 /usr/bin/python3 " + script).c_str()) != 0) return {};
    std::ifstream in(list, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Parse(const std::string& bytes, qvpPlist& out, std::string* error = nullptr) {
    return qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, error);
}

// n bytes of a big-endian number.
std::string BigEndian(uint64_t value, int n) {
    std::string bytes;
    for (int k = n - 1; k >= 0; --k) bytes += char(k >= 8 ? 0 : value >> (8 * k));
    return bytes;
}

// Every heap allocation the calling thread makes while f runs, where the
// sanitizers' allocator can tell (its malloc and free hooks): how many, and
// the most bytes held at once. Elsewhere none is seen.
struct HeapUse {
    long allocations = 0;
    size_t live = 0, peak = 0;
};
thread_local HeapUse* tHeapUse = nullptr;
void HeapUseMalloc(const volatile void*, size_t size) {
    if (!tHeapUse) return;
    ++tHeapUse->allocations;
    tHeapUse->live += size;
    tHeapUse->peak = std::max(tHeapUse->peak, tHeapUse->live);
}
void HeapUseFree(const volatile void* p) {
    if (!tHeapUse || !p) return;
    tHeapUse->live -= std::min(tHeapUse->live, __sanitizer_get_allocated_size(p));
}
bool HeapUseSeen() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                                  __sanitizer_install_malloc_and_free_hooks(HeapUseMalloc, HeapUseFree) != 0;
    return installed;
}
template <class F>
HeapUse HeapUseOf(F&& f) {
    HeapUse use;
    if (HeapUseSeen()) tHeapUse = &use;
    f();
    tHeapUse = nullptr;
    return use;
}

}  // namespace

// The XML text of a list holds a tab for each level of each value, and
// libplist grows the text it writes by copying it: a list whose values'
// depths sum beyond 2,000,000 is refused as it is read, with its reason.
TEST(qvpPlist, AListTooDeepForItsSizeIsRefused) {
    const struct {
        int depth, numbers;
        bool read;
    } cases[] = {{250, 7000, true}, {250, 9000, false}, {2, 20000, true}};
    for (const auto& c : cases) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
        for (int i = 0; i < c.depth; ++i) xml += "<array>";
        for (int i = 0; i < c.numbers; ++i) xml += "<integer>7</integer>";
        for (int i = 0; i < c.depth; ++i) xml += "</array>";
        xml += "</plist>\n";
        qvpPlist out;
        std::string error;
        EXPECT_EQ(qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), out, &error), c.read)
            << c.depth << " levels, " << c.numbers << " numbers";
        if (!c.read) {
            EXPECT_EQ(error, "property list too large: its values lie more than 2000000 levels deep in all");
        }
    }

    // A binary list refers to its objects by number, and may refer to one
    // many times, each reference read as a copy: a list whose arrays each
    // refer twice to the array below them doubles with every level, 4 bytes
    // a level (136 bytes for 23 levels around a number, 16,777,215 values).
    // Such a list is costed by its objects and refused before any copy is
    // made, in a few allocations where reading its copies makes one at least
    // for each value; one whose copies stay within the limits, or that
    // shares a few small objects, reads as its copies.
    const auto doubling = [](int levels) {
        std::vector<std::string> objects;
        for (int i = 0; i < levels; ++i) objects.push_back({'\xA2', char(i + 1), char(i + 1)});
        objects.push_back(std::string("\x11\x00\x07", 3));
        return BinaryList(objects);
    };
    const auto doubled = [](int levels) {
        qvpPlist value = qvpPlist::Integer(7);
        for (int i = 0; i < levels; ++i) {
            qvpPlist array = qvpPlist::MakeArray();
            array.GetArray() = {value, value};
            value = std::move(array);
        }
        return value;
    };
    ASSERT_EQ(doubling(23).size(), 136u);
    // A 1 KiB text, 70,000 times in an array: 70 KiB that read as 70 MB.
    const std::string oftenUsed = BinaryList({std::string("\xAF\x12\x00\x01\x11\x70", 6) + std::string(70000, '\x01'),
                                              std::string("\x5F\x11\x04\x00", 4) + std::string(1024, 'x')});
    // The same for a 1 KiB key of a dictionary, a UTF-16 text of 512
    // characters (2 bytes each) and 1 KiB of data.
    const auto usedOften = [](const std::vector<std::string>& objects) {
        std::vector<std::string> list = {std::string("\xAF\x12\x00\x01\x11\x70", 6) + std::string(70000, '\x01')};
        list.insert(list.end(), objects.begin(), objects.end());
        return BinaryList(list);
    };
    std::string utf16Text = std::string("\x6F\x11\x02\x00", 4);
    for (int i = 0; i < 512; ++i) utf16Text += std::string("\x00\x41", 2);
    const std::string keyOftenUsed = usedOften(
        {"\xD1\x02\x03", std::string("\x5F\x11\x04\x00", 4) + std::string(1024, 'x'), "\x10\x07"});
    const std::string utf16OftenUsed = usedOften({utf16Text});
    const std::string dataOftenUsed = usedOften({std::string("\x4F\x11\x04\x00", 4) + std::string(1024, '\xFF')});
    // A dictionary whose "a" and "b" are one array, and whose key "x" is
    // also its value and the array's two texts.
    const std::string shared = BinaryList({"\xD3\x01\x02\x03\x04\x04\x03", "\x51" "a", "\x51" "b", "\x51" "x",
                                           "\xA2\x03\x03"});
    qvpPlist texts = qvpPlist::MakeArray();
    texts.GetArray() = {qvpPlist::String("x"), qvpPlist::String("x")};
    qvpPlist sharedRead = qvpPlist::MakeDictionary();
    sharedRead.Set("a", texts);
    sharedRead.Set("b", texts);
    sharedRead.Set("x", qvpPlist::String("x"));
    const std::string textsTooLarge = "property list too large: its texts and data, counted where each is used, "
                                      "come to more than 67108864 bytes";
    const std::string tooDeepInAll = "property list too large: its values lie more than 2000000 levels deep in all";
    const struct {
        const char* what;
        std::string bytes;
        std::optional<qvpPlist> read;  // none where the list is refused
        std::string error;
    } binary[] = {
        {"23 levels, each array twice the one below", doubling(23), std::nullopt, tooDeepInAll},
        {"17 levels: depths summed 4,194,306", doubling(17), std::nullopt, tooDeepInAll},
        {"16 levels: depths summed 1,966,082", doubling(16), doubled(16), ""},
        {"a 1 KiB text 70,000 times", oftenUsed, std::nullopt, textsTooLarge},
        {"a 1 KiB key 70,000 times", keyOftenUsed, std::nullopt, textsTooLarge},
        {"a UTF-16 text of 1 KiB 70,000 times", utf16OftenUsed, std::nullopt, textsTooLarge},
        {"1 KiB of data 70,000 times", dataOftenUsed, std::nullopt, textsTooLarge},
        {"a text and an array each used more than once", shared, sharedRead, ""},
    };
    for (const auto& c : binary) {
        qvpPlist out;
        std::string error;
        bool read = false;
        const long allocations = qvAllocationsOf([&] {
            read = qvpPlistParse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out, &error);
        });
        EXPECT_EQ(read, c.read.has_value()) << c.what << ": " << error;
        if (read != c.read.has_value()) continue;
        if (c.read) {
            EXPECT_TRUE(out == *c.read) << c.what;
            continue;
        }
        EXPECT_EQ(error, c.error) << c.what;
        if (qvAllocationCountingAvailable()) {
            EXPECT_LE(allocations, 16) << c.what;
        }
    }
    if (!qvAllocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is not available: what the refused binary lists cost is unchecked";
}

// Binary dates are doubles; they read as the same instant, or are refused
// when they lie outside what a saved list can hold (32-bit seconds from 2001).
TEST(qvpPlist, BinaryDatesReadExactlyOrAreRefused) {
    const struct {
        const char* python;  // the date as Python writes it
        double seconds;      // since 1970; NaN: refused
    } cases[] = {
        {"datetime.datetime(2024, 12, 30, 9, 13, 20, 250000)", 1735550000.25},
        {"datetime.datetime(2000, 12, 31, 23, 59, 59, 500000)", 978307199.5},
        {"datetime.datetime(1970, 1, 1, 0, 0, 0, 750000)", 0.75},
        {"datetime.datetime(1932, 12, 13, 20, 45, 52)", 978307200.0 - 2147483648.0},
        {"datetime.datetime(2069, 1, 19, 3, 14, 7)", 978307200.0 + 2147483647.0},
        {"datetime.datetime(1932, 12, 13, 20, 45, 51, 500000)", NAN},
        {"datetime.datetime(2069, 1, 19, 3, 14, 7, 500000)", NAN},
        {"datetime.datetime(1800, 1, 1)", NAN},
        {"datetime.datetime(2100, 1, 1)", NAN},
    };
    for (const auto& c : cases) {
        const std::string list = PythonBinaryList("{'d': " + std::string(c.python) + "}");
        ASSERT_FALSE(list.empty()) << c.python;
        qvpPlist out;
        const bool read = Parse(list, out);
        ASSERT_EQ(read, !std::isnan(c.seconds)) << c.python;
        if (!read) continue;
        ASSERT_TRUE(out.Find("d") && out.Find("d")->GetType() == qvpPlistType::Date) << c.python;
        EXPECT_NEAR(out.Find("d")->GetDate(), c.seconds, 1e-6) << c.python;
    }
}

// Each kind of object reads as the value it holds, or the list is refused
// with its reason: integers of 1 to 16 bytes (past 64 bits kept as their
// decimal text, a whole number out of range, never cut to their low bits),
// reals of 4 and 8 bytes (2^63 a real, no whole number of 64 bits), UTF-16
// texts (a surrogate only with its pair), texts XML allows, and a trailer
// whose counts the bytes cannot hold.
TEST(qvpPlist, EachObjectReadsAsItsValueOrIsRefused) {
    const auto integer16 = [](uint64_t high, uint64_t low) {
        return BinaryList({"\x14" + BigEndian(high, 8) + BigEndian(low, 8)});
    };
    const auto utf16 = [](std::vector<uint16_t> units) {
        std::string text(1, char(0x60 | units.size()));
        for (const uint16_t u : units) text += BigEndian(u, 2);
        return BinaryList({text});
    };
    const auto trailer = [](uint64_t objects, uint64_t root, uint64_t table) {
        std::string list = std::string("bplist00") + "\x08";
        std::string end(32, '\0');
        end[6] = end[7] = 1;
        return list + end.substr(0, 8) + BigEndian(objects, 8) + BigEndian(root, 8) + BigEndian(table, 8);
    };
    // A trailer of its own: offsets and references of their widths.
    const auto end = [](int offsetWidth, int refWidth, uint64_t objects, uint64_t root, uint64_t table) {
        std::string bytes(6, '\0');
        bytes += char(offsetWidth);
        bytes += char(refWidth);
        return bytes + BigEndian(objects, 8) + BigEndian(root, 8) + BigEndian(table, 8);
    };
    qvpPlist twice = qvpPlist::MakeDictionary();
    twice.Set("k", qvpPlist::Integer(2));
    const double twoTo63 = 9223372036854775808.0;
    const std::string noSurrogatePair = "a UTF-16 text that is no text (a surrogate without its pair) in a binary "
                                        "property list";
    const struct {
        const char* what;
        std::string bytes;
        std::optional<qvpPlist> read;  // none: refused with error
        std::string error;
    } rows[] = {
        {"1 byte", BinaryList({"\x10\xFF"}), qvpPlist::Integer(255), ""},
        {"4 bytes", BinaryList({"\x12" + BigEndian(0xFFFFFFFF, 4)}), qvpPlist::Integer(4294967295), ""},
        {"8 bytes, negative", BinaryList({"\x13" + BigEndian(uint64_t(-5), 8)}), qvpPlist::Integer(-5), ""},
        {"16 bytes, 5", integer16(0, 5), qvpPlist::Integer(5), ""},
        {"16 bytes, -5", integer16(UINT64_MAX, uint64_t(-5)), qvpPlist::Integer(-5), ""},
        {"16 bytes, 2^63", integer16(0, uint64_t(1) << 63),
         qvpPlist::NumberElement("9223372036854775808", false), ""},
        {"16 bytes, 2^64 + 5", integer16(1, 5), qvpPlist::NumberElement("18446744073709551621", false), ""},
        {"16 bytes, -2^64", integer16(UINT64_MAX, 0), qvpPlist::NumberElement("-18446744073709551616", false), ""},
        {"16 bytes, 2^127 - 1", integer16(INT64_MAX, UINT64_MAX),
         qvpPlist::NumberElement("170141183460469231731687303715884105727", false), ""},
        {"32 bytes", BinaryList({"\x15" + std::string(32, '\0')}), std::nullopt, "not a property list"},
        {"a float", BinaryList({std::string("\x22\x3F\x00\x00\x00", 5)}), qvpPlist::Real(0.5), ""},
        {"a double of 2^63", BinaryList({"\x23\x43\xE0" + std::string(6, '\0')}), qvpPlist::Real(twoTo63), ""},
        {"a real of 2 bytes", BinaryList({std::string("\x21\x3F\x00", 3)}), std::nullopt, "not a property list"},
        {"true", BinaryList({"\x09"}), qvpPlist::Boolean(true), ""},
        {"a null", BinaryList({std::string(1, '\0')}), std::nullopt, "not a property list"},
        {"a UID", BinaryList({std::string("\x81\x01\x00", 3)}), qvpPlist::Integer(256), ""},
        {"data", BinaryList({std::string("\x43\x00\x01\xFF", 4)}), qvpPlist::Data({0, 1, 255}), ""},
        {"UTF-16 with a pair", utf16({0x0041, 0xD83D, 0xDE00}), qvpPlist::String("A\xF0\x9F\x98\x80"), ""},
        {"UTF-16, a high surrogate then A", utf16({0xD800, 0x0041}), std::nullopt, noSurrogatePair},
        {"UTF-16, a high surrogate last", utf16({0x0041, 0xD800}), std::nullopt, noSurrogatePair},
        {"UTF-16, a low surrogate alone", utf16({0xDC00, 0x0041}), std::nullopt, noSurrogatePair},
        {"UTF-16 holding a NUL", utf16({0x0041, 0x0000}), std::nullopt,
         "a text with a NUL in a binary property list"},
        {"UTF-16 holding U+FFFE", utf16({0xFFFE}), std::nullopt,
         "a text holding U+FFFE, which XML does not allow, in a binary property list"},
        {"a text holding U+001B", BinaryList({"\x52\x1B" "a"}), std::nullopt,
         "a text holding U+001B, which XML does not allow, in a binary property list"},
        {"2^40 objects in 41 bytes", trailer(uint64_t(1) << 40, 0, 8), std::nullopt, "not a property list"},
        {"2^64 - 1 objects in 41 bytes", trailer(UINT64_MAX, 0, 8), std::nullopt, "not a property list"},
        {"the root past the objects", trailer(1, 1, 8), std::nullopt, "not a property list"},
        {"the offset table in the header", trailer(1, 0, 7), std::nullopt, "not a property list"},
        // Each count and length is checked against the bytes before the
        // offset table: none is read past them, into the table.
        {"references of 0 bytes", BinaryList({"\xA1\x01", "\x10\x07"}, 0), std::nullopt, "not a property list"},
        {"an offset into the header", std::string("bplist00\x10\x07", 10) + '\0' + end(1, 1, 1, 0, 10), std::nullopt,
         "not a property list"},
        {"data of 4 bytes, 3 before the table", BinaryList({std::string("\x44\x00\x01\xFF", 4)}), std::nullopt,
         "not a property list"},
        {"UTF-16 of 2 units, 3 bytes before the table", BinaryList({std::string("\x62\x00\x41\x00", 4)}),
         std::nullopt, "not a property list"},
        {"a length of 2 bytes, 1 before the table", BinaryList({std::string("\x5F\x11\x00", 3)}), std::nullopt,
         "not a property list"},
        // A text's marker last before the table, whose first byte reads as
        // a length's marker.
        {"a length's marker last before the table",
         std::string("bplist00") + std::string(8, '\x01') + "\x5F" + "\x10" + end(1, 1, 1, 0, 17), std::nullopt,
         "not a property list"},
        {"UTF-16, a high surrogate last, the bytes after it a low one",
         BinaryList({std::string("\x62\x00\x41\xD8\x3D", 5), std::string("\xDE\x00", 2)}), std::nullopt, noSurrogatePair},
        {"a key given twice: its later value", BinaryList({"\xD2\x01\x01\x02\x03", "\x51k", "\x10\x01", "\x10\x02"}),
         twice, ""},
        {"a UID of 2^62", BinaryList({"\x87\x40" + std::string(7, '\0')}), qvpPlist::Integer(int64_t(1) << 62), ""},
        {"a UID of 2^63", BinaryList({"\x87\x80" + std::string(7, '\0')}),
         qvpPlist::NumberElement("9223372036854775808", false), ""},
        {"a UID of 9 bytes", BinaryList({"\x88" + std::string(9, '\x01')}), std::nullopt, "not a property list"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qvpPlist out;
        std::string error;
        bool read = false;
        EXPECT_NO_THROW(read = Parse(row.bytes, out, &error));
        EXPECT_EQ(read, row.read.has_value()) << error;
        if (read != row.read.has_value()) continue;
        if (!read) {
            EXPECT_EQ(error, row.error);
            continue;
        }
        EXPECT_TRUE(out == *row.read) << qvpPlistToXML(out);
        EXPECT_EQ(out.HasNumberText(), row.read->HasNumberText());
        if (row.read->HasNumberText()) {
            EXPECT_EQ(out.NumberText(), row.read->NumberText());
            EXPECT_FALSE(out.WholeNumber());  // out of range
        }
        // Written as XML and read back, it is the same.
        qvpPlist back;
        const std::string xml = qvpPlistToXML(out);
        EXPECT_TRUE(Parse(xml, back, &error)) << error << "\n" << xml;
        EXPECT_TRUE(back == out) << xml;
    }
    // A real of 2^63 is no whole number of 64 bits.
    EXPECT_FALSE(qvpPlist::Real(twoTo63).WholeNumber());
    EXPECT_EQ(qvpPlist::Real(-twoTo63).WholeNumber(), std::numeric_limits<int64_t>::min());
}

// A list is read in one pass over each array and dictionary, into the tree
// alone: the tree's own values are all it allocates (a number nothing, an
// array its items at once, a dictionary an entry each), however long an
// array, and an array or dictionary referred to many times is read once, its
// copies sharing it, so it holds little more than its objects take. A copy
// of the tree shares it too, until one of them is changed. A list whose
// copies would take more memory than 200 MiB is refused before any is made.
TEST(qvpPlist, ArraysAndDictionariesAreReadInOnePass) {
    const auto refs = [](int n, char to) { return std::string(size_t(n), to); };
    // 250 keys "k0" to "k249" (objects 2 to 251), each to the number (252).
    const auto keyed = [](int copies) {
        std::vector<std::string> objects;
        std::string root = "\xAF\x11" + BigEndian(uint64_t(copies), 2) + std::string(size_t(copies), '\x01');
        objects.push_back(root);
        std::string dictionary = "\xDF\x10\xFA";
        for (int k = 0; k < 250; ++k) dictionary += char(2 + k);
        dictionary += std::string(250, char(252));
        objects.push_back(dictionary);
        for (int k = 0; k < 250; ++k) {
            const std::string key = "k" + std::to_string(k);
            objects.push_back(char(0x50 | key.size()) + key);
        }
        objects.push_back("\x10\x07");
        return BinaryList(objects);
    };
    // An array's item, a dictionary's entry: what each value's place takes.
    const size_t item = sizeof(qvpPlist), entry = sizeof(qvpPlist) + sizeof(std::string) + 64;
    const struct {
        const char* what;
        std::string bytes;
        size_t values;     // read: the values of the tree; refused: 0
        long allocations;  // at most
        size_t peak;       // the most bytes held at once, at most
    } rows[] = {
        {"an array of 60,000 references to one number",
         BinaryList({"\xAF\x12" + BigEndian(60000, 4) + refs(60000, '\x01'), "\x10\x07"}), 60001, 16,
         60000 * item + 65536},
        {"12 references to one array of 50,000 references to one number",
         BinaryList({"\xAC" + refs(12, '\x01'), "\xAF\x12" + BigEndian(50000, 4) + refs(50000, '\x02'), "\x10\x07"}),
         1 + 12 * 50001, 32, 50001 * item + 65536},
        {"a dictionary of 250 keys, 100 times", keyed(100), 1 + 100 * 251, 250 + 600, 250 * entry + 100 * item + 262144},
        {"the same, 3,300 times: 825,000 entries", keyed(3300), 0, 600, 262144},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_LT(row.bytes.size(), 65536u);
        qvpPlist out;
        std::string error;
        bool read = false;
        HeapUse heap;
        const long allocations = qvAllocationsOf([&] { heap = HeapUseOf([&] { read = Parse(row.bytes, out, &error); }); });
        EXPECT_EQ(read, row.values != 0) << error;
        if (read != (row.values != 0)) continue;
        if (!read) {
            EXPECT_EQ(error, "property list too large: its values, counted where each is used, would take more than "
                             "209715200 bytes to hold");
        } else {
            size_t values = 0;
            const std::function<void(const qvpPlist&)> count = [&](const qvpPlist& value) {
                ++values;
                for (const qvpPlist& each : value.GetArray()) count(each);
                for (const auto& [key, each] : value.GetDictionary()) count(each);
            };
            count(out);
            EXPECT_EQ(values, row.values);
            // A copy takes no more than its top; a change of it leaves
            // the tree read as it was.
            qvpPlist copy;
            EXPECT_EQ(qvAllocationsOf([&] { copy = out; }), 0);
            EXPECT_TRUE(copy == out);
            copy.GetArray().push_back(qvpPlist::Integer(8));
            size_t added = 1;
            qvpPlist& first = copy.GetArray().front();
            if (first.IsArray()) {
                first.GetArray().push_back(qvpPlist::Integer(8));
                ++added;
            } else if (first.IsDictionary()) {
                first.Set("added", qvpPlist::Integer(8));
                ++added;
            }
            values = 0;
            count(out);
            EXPECT_EQ(values, row.values);
            values = 0;
            count(copy);
            EXPECT_EQ(values, row.values + added);
            EXPECT_TRUE(copy.GetArray()[1] == out.GetArray()[1]);
        }
        if (qvAllocationCountingAvailable()) {
            EXPECT_LE(allocations, row.allocations);
        }
        if (HeapUseSeen()) {
            EXPECT_LE(heap.allocations, row.allocations);
            EXPECT_LE(heap.peak, row.peak);
        }
    }
    // A value and its copy: a change of either, at any depth, leaves the
    // other as it was.
    qvpPlist original = qvpPlist::MakeArray();
    original.GetArray().push_back(qvpPlist::MakeDictionary());
    qvpPlist copy = original;
    copy.GetArray().front().Set("k", qvpPlist::Integer(1));
    copy.GetArray().push_back(qvpPlist::Integer(2));
    EXPECT_EQ(original.GetArray().size(), 1u);
    EXPECT_TRUE(original.GetArray().front().GetDictionary().empty());
    const qvpPlist before = original;
    original.GetArray().front().GetDictionary().clear();
    original.GetArray().clear();
    EXPECT_EQ(before.GetArray().size(), 1u);
    EXPECT_EQ(copy.GetArray().size(), 2u);
    if (!HeapUseSeen())
        GTEST_SKIP() << "the allocator has no hooks that tell the bytes held (a build without the sanitizers): the most "
                        "held at once is unchecked, the allocations only counted";
}

// A save never writes a list that its readers refuse: a text, a key or a
// number's text that is no UTF-8 or holds a character XML does not allow
// is refused, named with where it stands and the character, before anything
// is written; everything else written reads back as the same value, a real
// that is no number as none, one beyond 64-bit integers as itself.
TEST(qvpPlist, TheWriterWritesOnlyWhatItsReadersRead) {
    const auto inDictionary = [](const std::string& key, const qvpPlist& value) {
        qvpPlist list = qvpPlist::MakeDictionary();
        qvpPlist entries = qvpPlist::MakeArray();
        entries.GetArray() = {qvpPlist::String("fine"), value};
        qvpPlist inner = qvpPlist::MakeDictionary();
        inner.Set(key, entries);
        list.Set("Displays", inner);
        return list;
    };
    const struct {
        const char* what;
        qvpPlist value;
        std::string why;  // empty: written
    } rows[] = {
        {"U+0001 in a text", inDictionary("Name", qvpPlist::String("a\x01z")),
         "the text \"a<U+0001>z\" at \"Displays\", \"Name\", entry 2 holds U+0001, which a property list cannot hold"},
        {"U+001B in a key", inDictionary("Na\x1Bme", qvpPlist::String("x")),
         "the key \"Na<U+001B>me\" at \"Displays\" holds U+001B, which a property list cannot hold"},
        {"U+FFFE in a text", qvpPlist::String("\xEF\xBF\xBE"),
         "the text \"<U+FFFE>\" holds U+FFFE, which a property list cannot hold"},
        {"a NUL in a text", inDictionary("Name", qvpPlist::String(std::string("a\0z", 3))),
         "the text \"a<U+0000>z\" at \"Displays\", \"Name\", entry 2 holds U+0000, which a property list cannot "
         "hold"},
        {"a byte that is no UTF-8", inDictionary("Name", qvpPlist::String("a\xFFz")),
         "the text \"a<byte FF>z\" at \"Displays\", \"Name\", entry 2 holds bytes that are no UTF-8"},
        {"U+0001 after 100 letters", qvpPlist::String(std::string(100, 'a') + "\x01"),
         "the text \"" + std::string(60, 'a') + "...\" holds U+0001, which a property list cannot hold"},
        {"a number's text holding U+0001", qvpPlist::NumberElement("7\x01", false),
         "the number \"7<U+0001>\" holds U+0001, which a property list cannot hold"},
        {"a tab, line ends and U+FFFD", inDictionary("Name", qvpPlist::String("a\tb\nc\rd\xEF\xBF\xBD")), ""},
        {"a real of 2^63", inDictionary("n", qvpPlist::Real(9223372036854775808.0)), ""},
        {"a real of -1e300", inDictionary("n", qvpPlist::Real(-1e300)), ""},
        {"a real that is NaN", inDictionary("n", qvpPlist::Real(std::nan(""))), ""},
        {"a real that is infinite", inDictionary("n", qvpPlist::Real(-INFINITY)), ""},
        {"the least integer", inDictionary("n", qvpPlist::Integer(std::numeric_limits<int64_t>::min())), ""},
        // Dates: whole seconds of 32 bits from 2001, as every reader reads.
        {"the first date a list holds", inDictionary("d", qvpPlist::Date(978307200.0 - 2147483648.0)), ""},
        {"the last date a list holds", inDictionary("d", qvpPlist::Date(978307200.0 + 2147483647.0)), ""},
        {"a date after the last", inDictionary("d", qvpPlist::Date(978307200.0 + 2147483648.0)),
         "the date 2069-01-19 03:14:08 UTC at \"Displays\", \"d\", entry 2 lies outside 1932-12-13 to 2069-01-19, "
         "which a property list cannot hold"},
        {"2100-01-01", qvpPlist::Date(4102444800.0),
         "the date 2100-01-01 00:00:00 UTC lies outside 1932-12-13 to 2069-01-19, which a property list cannot hold"},
        {"a date before the first", qvpPlist::Date(978307200.0 - 2147483649.0),
         "the date 1932-12-13 20:45:51 UTC lies outside 1932-12-13 to 2069-01-19, which a property list cannot hold"},
        {"a date that is NaN", qvpPlist::Date(std::nan("")),
         "the date nan seconds from 1970 lies outside 1932-12-13 to 2069-01-19, which a property list cannot hold"},
        {"a date with a fraction of a second", inDictionary("d", qvpPlist::Date(1735550000.25)),
         "the date 2024-12-30 09:13:20.25 UTC at \"Displays\", \"d\", entry 2 holds a fraction of a second, which a "
         "property list cannot hold"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string xml = "untouched", why;
        const bool written = qvpPlistToXML(row.value, xml, &why);
        EXPECT_EQ(written, row.why.empty()) << why;
        if (written != row.why.empty()) {
            // What was written is refused by the reader.
            qvpPlist back;
            std::string error;
            EXPECT_FALSE(Parse(xml, back, &error)) << xml;
            continue;
        }
        if (!row.why.empty()) {
            EXPECT_EQ(why, row.why);
            EXPECT_EQ(xml, "untouched");
            continue;
        }
        EXPECT_EQ(xml, qvpPlistToXML(row.value));
        qvpPlist back;
        std::string error;
        EXPECT_TRUE(Parse(xml, back, &error)) << error << "\n" << xml;
        // Numbers compare by what they hold: a real that is no number with
        // another that is none.
        const std::function<void(const qvpPlist&, const qvpPlist&)> same = [&](const qvpPlist& a, const qvpPlist& b) {
            ASSERT_EQ(a.GetType(), b.GetType()) << xml;
            if (a.GetType() == qvpPlistType::Real) {
                EXPECT_EQ(a.Number(), b.Number()) << xml;
                EXPECT_EQ(a.WholeNumber(), b.WholeNumber()) << xml;
                return;
            }
            if (a.IsArray()) {
                ASSERT_EQ(a.GetArray().size(), b.GetArray().size());
                for (size_t i = 0; i < a.GetArray().size(); ++i) same(a.GetArray()[i], b.GetArray()[i]);
                return;
            }
            if (a.IsDictionary()) {
                ASSERT_EQ(a.GetDictionary().size(), b.GetDictionary().size());
                for (const auto& [key, item] : a.GetDictionary()) {
                    ASSERT_TRUE(b.Find(key)) << key;
                    same(item, *b.Find(key));
                }
                return;
            }
            EXPECT_TRUE(a == b) << xml;
        };
        same(row.value, back);
    }
}

// A socket cannot be opened to be read: the one whole-file read fails at the
// open with ENXIO, which reads as a file of another kind.
TEST(qvpPlist, ASocketIsNoRegularFile) {
    BinaryReaderFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/settings.plist";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        ::close(listening);
        GTEST_SKIP() << "the scratch folder's path is too long for a socket: " << path;
    }
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<uint8_t> bytes;
    errno = 0;
    EXPECT_FALSE(qvpReadWholeFile(path, bytes));
    const int error = errno;
    EXPECT_EQ(error, ENXIO);
    EXPECT_EQ(qvpReadFailure(error), "it is no regular file");
    qvpPlist out;
    std::string why;
    EXPECT_FALSE(qvpPlistReadFile(path, out, &why));
    EXPECT_EQ(why, "cannot read " + path + ": it is no regular file");
    ::close(listening);
}
