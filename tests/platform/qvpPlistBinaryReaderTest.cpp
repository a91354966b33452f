// The binary property-list reader: what each object reads as, what a list
// costs to read, and the XML writer, which writes only what its readers
// read back.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <plist/plist.h>
#include <string>
#include <string_view>
#include <utility>
#include <poll.h>
#include <signal.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qvAllocationCounter.h"
#include "qvHeapUse.h"
#include "qvTestSkip.h"
#include "qvTestTempFolder.h"
#include "qvpBinaryPlists.h"
#include "qvpPlist.h"

namespace {

// The binary list Python's plistlib writes of a value written in Python
// (datetime imported); empty where Python fails.
std::string PythonBinaryList(const std::string& value) {
    const qvTestTempFolder folder("qvpbinary");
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

// What a dictionary's entry takes in a tree: the map's node (its links and
// colour, its key and value) as glibc's allocator rounds it.
constexpr uint64_t kEntry = (32 + sizeof(std::string) + sizeof(qvpPlist) + 8 + 15) / 16 * 16;
// What a text value takes on the heap besides its place: the text its
// copies share (its count of holders and the string, as glibc rounds the
// block), and the string's own bytes past the 15 it holds in itself.
uint64_t TextMemory(uint64_t length) {
    constexpr uint64_t holder = (sizeof(size_t) + sizeof(std::string) + 8 + 15) / 16 * 16;
    return length == 0 ? 0 : holder + (length > 15 ? length + 32 : 0);
}

}  // namespace

// The XML text of a list holds a tab for each level of each value: an XML
// list whose values' depths sum beyond 2,000,000 is refused as it is read,
// with its reason.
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
        // The same list in binary, room enough besides for what its save
        // writes (400 KB of data no value refers to): read as its XML is,
        // or refused for the same, since its save would be read back so.
        std::vector<std::string> objects;
        for (int i = 0; i < c.depth - 1; ++i) objects.push_back("\xA1" + BigEndian(i + 1, 2));
        std::string numbers = "\xAF\x11" + BigEndian(c.numbers, 2);
        for (int i = 0; i < c.numbers; ++i) numbers += BigEndian(c.depth + i, 2);
        objects.push_back(numbers);
        for (int i = 0; i < c.numbers; ++i) objects.push_back("\x11" + BigEndian(i, 2));
        objects.push_back("\x4F\x12" + BigEndian(400000, 4) + std::string(400000, '\0'));
        std::string binaryError;
        EXPECT_EQ(Parse(BinaryList(objects, 2), out, &binaryError), c.read) << binaryError;
        if (!c.read) {
            EXPECT_EQ(binaryError, error);
        }
    }

    // A binary list refers to its objects by number, and may refer to one
    // many times, each reference read as a copy: a list whose arrays each
    // refer twice to the array below them doubles with every level, 4 bytes
    // a level (136 bytes for 23 levels around a number, 16,777,215 values).
    // Such a list is costed by its objects for what its copies take to write
    // (a save writes each whole, with a tab for each level of each value),
    // and refused past 16 bytes for each of its own, 64 KiB at the least,
    // before any copy is made: in a few allocations, where reading its copies
    // makes one at least for each value. One whose copies stay within it, or
    // that shares a few small objects, reads as its copies.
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
    // What each would write, and the most a list of its size may.
    const auto tooLarge = [](uint64_t written, size_t size) {
        return "a list that would take " + std::to_string(written) + " bytes to write, more than the " +
               std::to_string(std::max<size_t>(65536, 16 * size)) + " that a list of " + std::to_string(size) +
               " bytes may take (16 for each of its bytes, 65536 at the least)";
    };
    const struct {
        const char* what;
        std::string bytes;
        std::optional<qvpPlist> read;  // none where the list is refused
        uint64_t written;              // what the refused list would write
    } binary[] = {
        {"23 levels, each array twice the one below", doubling(23), std::nullopt, 864026784},
        {"17 levels", doubling(17), std::nullopt, 11141280},
        {"10 levels: 160 bytes past 64 KiB", doubling(10), std::nullopt, 65696},
        {"9 levels", doubling(9), doubled(9), 0},
        {"a 1 KiB text 70,000 times", oftenUsed, std::nullopt, 73010190},
        {"a 1 KiB key 70,000 times", keyOftenUsed, std::nullopt, 75460190},
        {"a UTF-16 text of 512 characters 70,000 times", utf16OftenUsed, std::nullopt, 37170190},
        {"1 KiB of data 70,000 times (its lines counted as eight levels down)", dataOftenUsed, std::nullopt, 168770190},
        {"a text and an array each used more than once", shared, sharedRead, 0},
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
        EXPECT_EQ(error, tooLarge(c.written, c.bytes.size())) << c.what;
        if (qvAllocationCountingAvailable()) {
            EXPECT_LE(allocations, 16) << c.what;
        }
    }
    if (!qvAllocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is not available: what the refused binary lists cost is unchecked";
}

// What a binary list would take to write is counted exactly as the writer
// writes it, for every kind of value: a list of copies of one object and a
// text of its own whose save writes 64 KiB reads as those copies, one that
// writes a byte more is refused, the bytes it would take said. Each row's
// object is repeated (in an array referred to over and over) until its
// copies write nearly 64 KiB, the list itself under 8 KiB, so that 64 KiB is
// its bound; the text makes up the rest. Data is counted as written eight
// levels down and more (each line after eight tabs), and so exactly there;
// nearer the root it is counted at most 1.75 times over.
TEST(qvpPlist, ABinaryListIsCostedAsItsSaveWritesIt) {
    // The root array: copies references to an array of inner references to
    // object 1, the first of the row's objects, then one to a text of
    // letters.
    const auto list = [](const std::vector<std::string>& objects, size_t inner, size_t copies, size_t letters) {
        std::vector<std::string> all = {"\xAF\x11" + BigEndian(copies + 1, 2) +
                                        std::string(copies, char(objects.size() + 1)) + char(objects.size() + 2)};
        all.insert(all.end(), objects.begin(), objects.end());
        all.push_back("\xAF\x11" + BigEndian(inner, 2) + std::string(inner, '\x01'));
        all.push_back("\x5F\x11" + BigEndian(letters, 2) + std::string(letters, 'p'));
        return BinaryList(all);
    };
    // n levels of arrays, each holding the next object, around the objects
    // after them (whose references count from n + 1).
    const auto within = [](int levels, const std::vector<std::string>& objects) {
        std::vector<std::string> all;
        for (int i = 0; i < levels; ++i) all.push_back({'\xA1', char(i + 2)});
        all.insert(all.end(), objects.begin(), objects.end());
        return all;
    };
    const auto real = [](double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return "\x23" + BigEndian(bits, 8);
    };
    std::string utf16 = "\x65";
    for (const uint16_t unit : {0x0041, 0x00E9, 0x20AC, 0xD83D, 0xDE00}) utf16 += BigEndian(unit, 2);
    std::string bytes100;
    for (int i = 0; i < 100; ++i) bytes100 += char(i * 7);
    const struct {
        const char* what;
        std::vector<std::string> objects;
    } rows[] = {
        {"a text", {"\x55hello"}},
        {"an empty text", {"\x50"}},
        {"a text holding &, <, > and a CR", {"\x5A" "a&b<c>\rd&&"}},
        {"a UTF-16 text of a letter, an accent, the euro and a pair", {utf16}},
        {"a dictionary whose key holds &, a CR and <", {"\xD1\x02\x03", "\x53&\r<", "\x09"}},
        {"a dictionary of two keys, one value", {"\xD2\x02\x03\x04\x04", "\x51" "a", "\x54" "long", "\x10\x07"}},
        {"an empty array", {"\xA0"}},
        {"an empty dictionary", {"\xD0"}},
        {"false", {std::string(1, '\x08')}},
        {"true", {"\x09"}},
        {"an integer of one byte", {"\x10\x07"}},
        {"the least integer", {"\x13\x80" + std::string(7, '\0')}},
        {"an integer of 16 bytes past 64 bits", {"\x14" + BigEndian(1, 8) + BigEndian(5, 8)}},
        {"a UID of 2^63", {"\x87\x80" + std::string(7, '\0')}},
        {"a float", {std::string("\x22\x3F\x00\x00\x00", 5)}},
        {"a double of 0.1", {real(0.1)}},
        {"a double of -1/3", {real(-1.0 / 3)}},
        {"a double of zero", {real(0.0)}},
        {"a double of -0", {real(-0.0)}},
        {"a double of 1e300", {real(1e300)}},
        {"a double of 2^63", {real(9223372036854775808.0)}},
        {"a double that is no number", {real(std::nan(""))}},
        {"an infinite double", {real(-INFINITY)}},
        {"a date", {"\x33" + BigEndian(0x41C0000000000000ull, 8)}},
        {"three levels around a number", within(3, {"\x10\x07"})},
        {"100 bytes of data ten levels down", within(8, {"\x4F\x10\x64" + bytes100})},
        {"10 bytes of data ten levels down", within(8, {"\x4A" + bytes100.substr(0, 10)})},
        {"no data ten levels down", within(8, {"\x40"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The object as read, and what copies of it write beside the text.
        qvpPlist one;
        ASSERT_TRUE(Parse(list(row.objects, 1, 1, 0), one));
        const qvpPlist object = one.GetArray().front().GetArray().front();
        const auto tree = [&object](size_t inner, size_t copies, size_t letters) {
            qvpPlist array = qvpPlist::MakeArray(), each = qvpPlist::MakeArray();
            each.GetArray().assign(inner, object);
            array.GetArray().assign(copies, each);
            array.GetArray().push_back(qvpPlist::String(std::string(letters, 'p')));
            return array;
        };
        const size_t single = qvpPlistToXML(tree(2, 1, 0)).size() - qvpPlistToXML(tree(1, 1, 0)).size();
        const size_t inner = std::max<size_t>(1, std::min<size_t>(16, 2000 / single));
        const size_t each = qvpPlistToXML(tree(inner, 2, 0)).size() - qvpPlistToXML(tree(inner, 1, 0)).size();
        const size_t copies = (65536 - 1000 - qvpPlistToXML(tree(inner, 0, 0)).size()) / each;
        const size_t letters = 65536 - qvpPlistToXML(tree(inner, copies, 0)).size();
        ASSERT_LT(list(row.objects, inner, copies, letters + 1).size(), 4096u);
        qvpPlist out;
        std::string error;
        ASSERT_TRUE(Parse(list(row.objects, inner, copies, letters), out, &error)) << error;
        EXPECT_EQ(qvpPlistToXML(out).size(), 65536u);
        EXPECT_EQ(qvpPlistToXML(out), qvpPlistToXML(tree(inner, copies, letters)));
        const std::string over = list(row.objects, inner, copies, letters + 1);
        EXPECT_FALSE(Parse(over, out, &error));
        EXPECT_EQ(error, "a list that would take 65537 bytes to write, more than the 65536 that a list of " +
                             std::to_string(over.size()) + " bytes may take (16 for each of its bytes, 65536 at the least)");
    }
    // Data nearer the root (two levels down): counted as eight levels
    // down, more than is written and at most 1.75 times that.
    for (const size_t size : {1, 9, 51, 57, 1000}) {
        SCOPED_TRACE(std::to_string(size) + " bytes of data");
        const std::vector<std::string> objects = {
            (size < 15 ? std::string(1, char(0x40 | size)) : "\x4F\x11" + BigEndian(size, 2)) + std::string(size, 'd')};
        qvpPlist one;
        ASSERT_TRUE(Parse(list(objects, 1, 1, 0), one));
        qvpPlist each = qvpPlist::MakeArray(), copies = qvpPlist::MakeArray();
        each.GetArray().assign(16, one.GetArray().front().GetArray().front());
        // Copies that write 100 KB and more.
        const size_t count = 100000 / qvpPlistToXML(each).size() + 1;
        copies.GetArray().assign(count, each);
        copies.GetArray().push_back(qvpPlist::String(""));
        const double written = double(qvpPlistToXML(copies).size());
        qvpPlist out;
        std::string error;
        ASSERT_FALSE(Parse(list(objects, 16, count, 0), out, &error));
        ASSERT_EQ(error.rfind("a list that would take ", 0), 0u) << error;
        const double counted = std::stod(error.substr(23, error.find(" bytes to write") - 23));
        EXPECT_GT(counted, written);
        EXPECT_LE(counted, 1.75 * written);
    }
}

// What a binary list's values take in memory, each copy its own, is counted
// as the readers count a tree, each block as glibc's allocator rounds it (a
// value in an array, an entry of a dictionary with its key, an array or
// dictionary itself, a text's heap): a list whose values would take more
// than 8 MiB and 40 bytes for each of its bytes is refused before any is
// made. Each row's object is referred to by a root array as often as its
// values stay within the bound, in a list of 1,500,000 bytes whose
// references take 2 bytes, beside 42,000 integers (so that what a run makes
// of it is within its own bound); a text after them and data that no value
// refers to make up the rest: that list is read, and with one copy more
// (and two bytes of data fewer) refused, the memory it would take said. The
// densest lists under 64 KiB that their save admits, 64,000 references to
// one empty dictionary or array, and 65,000 references to true six levels
// down (which write nearly 1 MB) are within it, and refused for what a run
// would make of them.
TEST(qvpPlist, ABinaryListIsCostedForWhatItsValuesTakeInMemory) {
    const uint64_t item = sizeof(qvpPlist), entry = kEntry,
                   container = sizeof(qvpPlist::Array) + sizeof(qvpPlist::Dictionary) + 32;
    const auto heap = [](uint64_t length) { return length > 15 ? length + 32 : 0; };
    const size_t ints = 42000;
    // The root array: ints integers, copies references to object 1, then
    // one to a text of letters; after the objects, data of unused bytes
    // that nothing refers to.
    const auto list = [&](const std::vector<std::string>& objects, size_t copies, size_t letters, size_t unused) {
        std::string root = "\xAF\x12" + BigEndian(ints + copies + 1, 4);
        for (size_t i = 0; i < ints; ++i) root += BigEndian(objects.size() + 2 + i, 2);
        for (size_t i = 0; i < copies; ++i) root += BigEndian(1, 2);
        root += BigEndian(objects.size() + 1, 2);
        std::vector<std::string> all = {root};
        all.insert(all.end(), objects.begin(), objects.end());
        all.push_back("\x5F\x11" + BigEndian(letters, 2) + std::string(letters, 'p'));
        for (size_t i = 0; i < ints; ++i) all.push_back("\x12" + BigEndian(i, 4));
        all.push_back("\x4F\x12" + BigEndian(unused, 4) + std::string(unused, 'u'));
        return BinaryList(all, 2);
    };
    const auto bound = [](size_t size) { return (uint64_t(8) << 20) + 40 * uint64_t(size); };
    const auto tooLarge = [&](uint64_t memory, size_t size) {
        return "a list whose values would take " + std::to_string(memory) + " bytes of memory, more than the " +
               std::to_string(bound(size)) + " that a list of " + std::to_string(size) +
               " bytes may take (8388608 and 40 for each of its bytes)";
    };
    // A dictionary of 10 keys, each to one array of 20 empty dictionaries:
    // the first key of 17 letters, the others short ("k1" to "k9"). (Where
    // each key is to an empty dictionary, or of many more keys, the copies
    // the bound admits would make more in a save than a list of this size
    // may, or take libplist more steps to set.)
    const int n = 10, inArray = 20;
    std::string keyed = "\xDF\x10" + std::string(1, char(n));
    for (int k = 0; k < n; ++k) keyed += BigEndian(2 + k, 2);
    for (int k = 0; k < n; ++k) keyed += BigEndian(2 + n, 2);
    std::string array = "\xAF\x10" + std::string(1, char(inArray));
    for (int i = 0; i < inArray; ++i) array += BigEndian(3 + n, 2);
    std::vector<std::string> keys = {keyed, "\x5F\x10\x11" "key number 100000"};
    const uint64_t arrayMemory = container + inArray * (item + container);
    uint64_t keysMemory = container + entry + heap(17) + arrayMemory;
    for (int k = 1; k < n; ++k) {
        const std::string key = "k" + std::to_string(k);
        keys.push_back(char(0x50 | key.size()) + key);
        keysMemory += entry + arrayMemory;
    }
    keys.push_back(array);
    keys.push_back("\xD0");
    const struct {
        const char* what;
        std::vector<std::string> objects;
        uint64_t memory;  // what one copy of object 1 takes
    } rows[] = {
        {"copies of an empty dictionary", {"\xD0"}, container},
        {"copies of an empty array", {"\xA0"}, container},
        {"copies of a dictionary of 10 keys, each to an array of 20 empty dictionaries", keys, keysMemory},
    };
    const size_t size = 1500000, letters = 16;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The most copies whose values the bound admits, and one more, in
        // lists of the one size (the unused data fewer by the reference).
        const auto values = [&](size_t copies) {
            return container + (ints + copies + 1) * item + copies * row.memory + TextMemory(letters);
        };
        const auto sized = [&](size_t copies) {
            return list(row.objects, copies, letters, size - list(row.objects, copies, letters, 0).size());
        };
        const size_t copies = size_t((bound(size) - values(0)) / (item + row.memory));
        ASSERT_LE(values(copies), bound(size));
        ASSERT_GT(values(copies + 1), bound(size));
        const std::string at = sized(copies), over = sized(copies + 1);
        ASSERT_EQ(at.size(), size);
        ASSERT_EQ(over.size(), size);
        qvpPlist out;
        std::string error;
        EXPECT_TRUE(Parse(at, out, &error)) << error;
        EXPECT_EQ(out.GetArray().size(), ints + copies + 1);
        EXPECT_FALSE(Parse(over, out, &error));
        EXPECT_EQ(error, tooLarge(values(copies + 1), size));
    }
    // The densest lists under 64 KiB the bound on what they write admits:
    // the root array of 64,000 references of a byte to one empty dictionary
    // or array.
    const auto copiesOf = [](const std::string& object) {
        return BinaryList({"\xAF\x12" + BigEndian(64000, 4) + std::string(64000, '\x01'), object});
    };
    const std::string dictionaries = copiesOf("\xD0"), arrays = copiesOf("\xA0");
    ASSERT_LT(dictionaries.size(), 65536u);
    qvpPlist out;
    std::string error;
    for (const std::string* bytes : {&dictionaries, &arrays}) {
        ASSERT_LE(container + 64000 * (item + container), bound(bytes->size()));
        EXPECT_FALSE(Parse(*bytes, out, &error));
        EXPECT_EQ(error.rfind("a list whose values and their save would take ", 0), 0u) << error;
    }
    // Six levels of arrays of one around 65,000 references to true: a tree
    // within its bound, a run past what 8 objects may make.
    std::vector<std::string> trues;
    for (int i = 0; i < 6; ++i) trues.push_back({'\xA1', char(i + 1)});
    trues.push_back("\xAF\x12" + BigEndian(65000, 4) + std::string(65000, '\x07'));
    trues.push_back("\x09");
    const std::string densest = BinaryList(trues);
    ASSERT_LT(densest.size(), 65536u);
    EXPECT_FALSE(Parse(densest, out, &error));
    EXPECT_EQ(error.rfind("a list whose values and their save would take ", 0), 0u) << error;
}

// What a binary list's tree may take grows with the list, by what each of
// its bytes may make: 40 bytes of tree (and 8 MiB), more than a byte of XML
// text makes at its densest (an empty dictionary after another, 7 bytes
// that make 160) and more than a byte of any records store Python's plistlib
// writes, each copy of a text counted whole (28.5 of records as the stores
// hold them, up to 34 of identities as short as "Q_P_1"); what it may take
// to write grows so too (16 for each byte). No list is refused for its size
// alone: records stores as plistlib writes them are read as their XML is,
// 6,000 of them (528 KB, a tree of 15.1 MB) and 20,000 (1.8 MB, 50.2 MB,
// writing 12.3 MB), past the 8 MiB written that once bounded every list; so
// is a desk's records of years, by plistlib and by libplist. But references
// of a byte to one value make 56 bytes of tree for each byte: a list of
// 1 MiB or 3 MiB that refers to one true over and over (trees of 59 and
// 176 MB) is refused before anything is made of it, the bound said, at a
// heap of about its bytes (which are kept to answer them again). 1 MiB of
// references of 2 bytes and 3 MiB of references of 4 bytes to true (28 and
// 14 for each byte, less than a store's records take) are within it, and
// refused for what a run would make of their two objects; a list whose offset table holds 2,000,000 offsets,
// 50,000 of them referred to, is read, the reader taking 4 bytes of heap for
// each offset.
TEST(qvpPlist, ABinaryListsTreeIsBoundedByWhatEachOfItsBytesMayMake) {
    const uint64_t item = sizeof(qvpPlist), entry = kEntry,
                   container = sizeof(qvpPlist::Array) + sizeof(qvpPlist::Dictionary) + 32;
    const auto heap = [](uint64_t length) { return length > 15 ? length + 32 : 0; };
    // n references of width bytes to true (object 1), and, where letters
    // is not 0, one to a text of letters (object 2), then data of unused
    // bytes that nothing refers to.
    const auto trues = [](size_t n, int width, size_t letters, size_t unused = 0) {
        std::string array = "\xAF\x12" + BigEndian(n + (letters ? 1 : 0), 4);
        const std::string one = BigEndian(1, width);
        array.reserve(array.size() + (n + 1) * one.size());
        for (size_t i = 0; i < n; ++i) array += one;
        if (letters) array += BigEndian(2, width);
        std::vector<std::string> objects = {array, "\x09"};
        if (letters) objects.push_back("\x5F\x12" + BigEndian(letters, 4) + std::string(letters, 'p'));
        if (unused) objects.push_back("\x4F\x12" + BigEndian(unused, 4) + std::string(unused, 'u'));
        return BinaryList(objects, width);
    };
    const auto bound = [](size_t size) { return (uint64_t(8) << 20) + 40 * uint64_t(size); };
    const auto tooLarge = [&](uint64_t memory, size_t size) {
        return "a list whose values would take " + std::to_string(memory) + " bytes of memory, more than the " +
               std::to_string(bound(size)) + " that a list of " + std::to_string(size) +
               " bytes may take (8388608 and 40 for each of its bytes)";
    };
    const size_t mib = 1 << 20;
    const struct {
        const char* what;
        size_t references;
        int width;
    } rows[] = {
        {"1 MiB of references to one true", mib - 60, 1},
        {"3 MiB of references to one true", 3 * mib - 60, 1},
        // Within the bound on a tree, past what a run may make of 2 objects.
        {"1 MiB of references of 2 bytes to one true", mib / 2, 2},
        {"3 MiB of references of 4 bytes to one true", 3 * mib / 4, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string bytes = trues(row.references, row.width, 0);
        ASSERT_GT(bytes.size(), (row.width == 1 ? 1 : row.width - 1) * mib - 100);
        qvpPlist out;
        std::string error;
        bool read = true;
        long allocations = 0;
        const size_t peak =
            qvHeapPeakOf([&] { allocations = qvAllocationsOf([&] { read = Parse(bytes, out, &error); }); });
        const uint64_t tree = container + row.references * item;
        ASSERT_FALSE(read);
        if (tree <= bound(bytes.size()))
            EXPECT_EQ(error.rfind("a list whose values and their save would take ", 0), 0u) << error;
        else
            EXPECT_EQ(error, tooLarge(tree, bytes.size()));
        if (qvAllocationCountingAvailable()) {
            EXPECT_LE(allocations, 16);
            EXPECT_LE(peak, bytes.size() + 65536);
        }
    }

    // An offset table of 2,000,000 offsets of a byte to one true, 50,000 of
    // which the root refers to: the reader takes 4 bytes for each offset
    // and an object's for each met (once 56 bytes for each offset, 112 MB).
    {
        const size_t offsets = 2000000, met = 50000;
        std::string list = "bplist00\x09\xAF\x12" + BigEndian(met, 4);
        for (size_t i = 0; i < met; ++i) list += BigEndian(i + 1, 3);
        const size_t table = list.size();
        list += std::string(1, '\x09') + std::string(offsets, '\x08');
        std::string trailer(32, '\0');
        trailer[6] = 1;
        trailer[7] = 3;
        for (int k = 0; k < 8; ++k) {
            trailer[8 + k] = char(uint64_t(offsets + 1) >> (8 * (7 - k)));
            trailer[24 + k] = char(uint64_t(table) >> (8 * (7 - k)));
        }
        list += trailer;
        qvpPlist out;
        std::string error;
        bool read = false;
        const size_t peak = qvHeapPeakOf([&] { read = Parse(list, out, &error); });
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(out.GetArray().size(), met);
        if (qvAllocationCountingAvailable()) {
            EXPECT_LT(peak, 16 * offsets);
        }
    }

    // Records stores as plistlib writes them, and a desk's records of years
    // as the calibrator writes them, in binary by plistlib and libplist.
    const std::function<uint64_t(const qvpPlist&)> counted = [&](const qvpPlist& value) -> uint64_t {
        if (!value.IsDictionary()) return TextMemory(value.GetString().size());
        uint64_t held = container;
        for (const auto& [key, each] : value.GetDictionary()) held += entry + heap(key.size()) + counted(each);
        return held;
    };
    const qvpPlist records = DeskRecords(5000);
    const std::string xml = qvpPlistToXML(records);
    const qvTestTempFolder folder("qvpbinary");
    ASSERT_FALSE(folder.path.empty());
    std::ofstream(folder.path + "/records.plist", std::ios::binary) << xml;
    std::ofstream(folder.path + "/make.py") << "import plistlib, sys\n"
                                               "d = plistlib.load(open(sys.argv[1] + '/records.plist', 'rb'))\n"
                                               "open(sys.argv[1] + '/records.bplist', 'wb').write(\n"
                                               "    plistlib.dumps(d, fmt=plistlib.FMT_BINARY))\n";
    ASSERT_EQ(std::system(("timeout 120 /usr/bin/python3 '" + folder.path + "/make.py' '" + folder.path + "'").c_str()),
              0);
    std::ifstream made(folder.path + "/records.bplist", std::ios::binary);
    const std::string byPlistlib((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>());
    std::string byLibplist;
    {
        plist_t node = nullptr;
        plist_from_xml(xml.data(), uint32_t(xml.size()), &node);
        ASSERT_NE(node, nullptr);
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(node, &bytes, &length);
        plist_free(node);
        ASSERT_NE(bytes, nullptr);
        byLibplist.assign(bytes, length);
        plist_to_bin_free(bytes);
    }
    const struct {
        const char* what;
        std::string bytes;
        const qvpPlist* records;  // none: a store of count records (StoreRecord), every tenth checked
        size_t count;
        uint64_t tree;  // as counted, at the least
    } lists[] = {
        {"a desk's records of years by plistlib", byPlistlib, &records, 5000, 12500000},
        {"a desk's records of years by libplist", byLibplist, &records, 5000, 12500000},
        {"6,000 records by plistlib", PythonBinaryList(StoreRecordsInPython(6000)), nullptr, 6000, 15000000},
        {"20,000 records by plistlib", PythonBinaryList(StoreRecordsInPython(20000)), nullptr, 20000, 50000000},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.what);
        ASSERT_EQ(list.bytes.rfind("bplist00", 0), 0u);
        qvpPlist out;
        std::string error;
        ASSERT_TRUE(Parse(list.bytes, out, &error)) << error;
        ASSERT_EQ(out.GetDictionary().size(), list.count);
        EXPECT_GT(counted(out), list.tree);
        if (list.records) {
            EXPECT_TRUE(out == *list.records);
            continue;
        }
        for (int i = int(list.count) - 1; i >= 0; i -= 10) {
            const qvpPlist* record = out.Find(StoreIdentity(i));
            ASSERT_TRUE(record) << i;
            EXPECT_TRUE(*record == StoreRecord(i)) << i;
        }
    }
    EXPECT_GT(lists[3].bytes.size(), 1700000u);
}

// The heap weighing (qvHeapPeakOf) counts the blocks taken after its start
// alone: one taken before it, or in an earlier weighing, and freed while it
// weighs takes nothing off what is held. Two blocks of 256 KiB held at once
// weigh 512 KiB, whatever was freed between them, and a page a block more
// at the most (the allocator's rounding: glibc maps a block this large whole
// pages). Each block is taken at every level of optimization: a
// new-expression whose block nothing reads may be left out with its delete,
// so each pointer is handed to an empty asm that the compiler must take to
// read it.
TEST(qvpPlist, TheHeapWeighingCountsOnlyTheBlocksTakenAfterItsStart) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting is not available";
    const auto taken = [](std::vector<char>* taking) {
        asm volatile("" : : "r"(taking) : "memory");
        return taking;
    };
    const size_t block = 256 << 10, rounding = 4096 + 64;  // a page, and the vector itself
    std::vector<char>* before = taken(new std::vector<char>(1 << 20));
    std::vector<char>* earlier = nullptr;
    qvHeapPeakOf([&] { earlier = taken(new std::vector<char>(1 << 20)); });
    const struct {
        const char* what;
        std::vector<char>** freed;  // freed between the two blocks
    } rows[] = {
        {"nothing freed between", nullptr},
        {"a block taken before the start freed between", &before},
        {"a block of an earlier weighing freed between", &earlier},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t peak = qvHeapPeakOf([&] {
            std::vector<char>* first = taken(new std::vector<char>(block));
            if (row.freed) {
                delete *row.freed;
                *row.freed = nullptr;
            }
            std::vector<char>* second = taken(new std::vector<char>(block));
            delete first;
            delete second;
        });
        EXPECT_GE(peak, 2 * block);
        EXPECT_LE(peak, 2 * (block + rounding));
    }
    // Taken and freed in turn, one at a time.
    const size_t peak = qvHeapPeakOf([&] {
        for (int i = 0; i < 4; ++i) delete taken(new std::vector<char>(block));
    });
    EXPECT_GE(peak, block);
    EXPECT_LE(peak, block + rounding);
}

// The same bytes read again give a copy of the tree read before, which
// shares it (the same array), from the last four lists used (read or read
// again), of any size, while they take 64 MiB at most in all (their bytes
// and their trees): the one used longest ago goes first to make room for
// the newest, a list of more alone is read anew each time, and a tree not
// kept goes with its last copy.
TEST(qvpPlist, TheSameBytesReadAgainShareTheTreeReadBefore) {
    // An array of one text: its letters, its tag after them.
    const auto text = [](size_t letters, const std::string& tag) {
        const std::string held = std::string(letters, 'x') + tag;
        return BinaryList({"\xA1\x01", "\x5F\x12" + BigEndian(held.size(), 4) + held});
    };
    // An array of ints integers, each an object of its own (so that what a
    // run makes of the list is within its bound), count references to one
    // true and a text of the tag, each reference 2 bytes.
    const auto trues = [](size_t ints, size_t count, char tag) {
        std::string array = "\xAF\x12" + BigEndian(ints + count + 1, 4);
        for (size_t i = 0; i < ints; ++i) array += BigEndian(3 + i, 2);
        for (size_t i = 0; i < count; ++i) array += BigEndian(2, 2);
        array += BigEndian(1, 2);
        std::vector<std::string> objects = {array, std::string("\x51") + tag, "\x09"};
        for (size_t i = 0; i < ints; ++i) objects.push_back("\x12" + BigEndian(i, 4));
        return BinaryList(objects, 2);
    };
    // A dictionary of count keys of 38 letters (their number, then its
    // tag), each one's value the one text of letters letters.
    const auto keys = [](size_t count, size_t letters, char tag) {
        std::vector<std::string> objects(1);
        std::string dictionary = "\xDF\x12" + BigEndian(count, 4), values;
        for (size_t i = 0; i < count; ++i) {
            dictionary += BigEndian(objects.size(), 2);
            values += BigEndian(count + 1, 2);
            std::string key = std::to_string(i) + tag;
            objects.push_back("\x5F\x10\x26" + key + std::string(38 - key.size(), 'k'));
        }
        objects[0] = dictionary + values;
        objects.push_back("\x5F\x11" + BigEndian(letters, 2) + std::string(letters, 'x'));
        return BinaryList(objects, 2);
    };
    const auto read = [](const std::string& bytes) {
        qvpPlist out;
        std::string error;
        EXPECT_TRUE(Parse(bytes, out, &error)) << error;
        return out;
    };
    const auto same = [](const qvpPlist& a, const qvpPlist& b) {
        return a.IsDictionary() ? &std::as_const(a).GetDictionary() == &std::as_const(b).GetDictionary()
                                : &std::as_const(a).GetArray() == &std::as_const(b).GetArray();
    };
    const std::string mib = text(4194304 - 51, "m");
    ASSERT_EQ(mib.size(), 4194304u);
    const struct {
        const char* what;
        std::vector<std::string> lists;  // read in turn
        bool shared;                     // whether the last read shares the first's tree
    } rows[] = {
        {"the same bytes twice", {text(10, "a"), text(10, "a")}, true},
        {"a list of 4 MiB twice", {mib, mib}, true},
        {"a list of a byte more twice", {text(4194304 - 50, "m"), text(4194304 - 50, "m")}, true},
        {"two lists between", {text(10, "c1"), text(10, "c2"), text(10, "c1")}, true},
        {"three lists between", {text(10, "d1"), text(10, "d2"), text(10, "d3"), text(10, "d4"), text(10, "d1")}, true},
        {"four lists between",
         {text(10, "e1"), text(10, "e2"), text(10, "e3"), text(10, "e4"), text(10, "e5"), text(10, "e1")}, false},
        {"four lists between, the first read again among them",
         {text(10, "j1"), text(10, "j2"), text(10, "j3"), text(10, "j1"), text(10, "j4"), text(10, "j5"), text(10, "j1")},
         true},
        // 70,000 values in 3.9 MB, 160,000 in 9 MB.
        {"a tree of less than 8 MiB twice", {trues(6000, 64000, 'f'), trues(6000, 64000, 'f')}, true},
        {"a tree of more than 8 MiB twice", {trues(10000, 150000, 'g'), trues(10000, 150000, 'g')}, true},
        // 20,000 keys in 980 KB: with a text of 10 letters each a tree of
        // 5 MB, with one of 200 a tree of 10 MB.
        {"a dictionary of less than 8 MiB twice", {keys(20000, 10, 'h'), keys(20000, 10, 'h')}, true},
        {"a dictionary of more than 8 MiB twice", {keys(20000, 200, 'i'), keys(20000, 200, 'i')}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.lists.front() == row.lists.back());
        const qvpPlist first = read(row.lists.front());
        for (size_t i = 1; i + 1 < row.lists.size(); ++i) read(row.lists[i]);
        const qvpPlist last = read(row.lists.back());
        EXPECT_EQ(same(first, last), row.shared);
        EXPECT_TRUE(first == last);
    }
    // Lists of one long text, which takes its bytes once more in the tree:
    // one of 33 MiB, more than the lists kept may take, is kept alone beside
    // the others until another such is read; of two of 17 MiB, the older
    // goes to make room for the newer. Each is made once.
    {
        const auto xmlText = [](size_t letters, const std::string& tag) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>" +
                   std::string(letters, 'x') + tag + "</string></array></plist>\n";
        };
        const std::string mib33 = xmlText(33 << 20, "o"), mib33b = xmlText(33 << 20, "O");
        const std::string mib17a = xmlText(17 << 20, "p"), mib17b = xmlText(17 << 20, "q");
        const std::string small1 = text(10, "r1"), small2 = text(10, "r2");
        const struct {
            const char* what;
            std::vector<const std::string*> lists;
            bool shared;
        } large[] = {
            {"a list of 33 MiB twice", {&mib33, &mib33}, true},
            {"a list of 33 MiB, small ones and one of 17 MiB between", {&mib33, &small1, &mib17a, &small2, &mib33}, true},
            {"a list of 33 MiB after another", {&mib33, &mib33b, &mib33}, false},
            {"a list of 17 MiB after another", {&mib17a, &mib17b, &mib17a}, false},
            {"a list of 17 MiB after small ones", {&mib17b, &small1, &small2, &mib17b}, true},
        };
        for (const auto& row : large) {
            SCOPED_TRACE(row.what);
            const qvpPlist first = read(*row.lists.front());
            for (size_t i = 1; i + 1 < row.lists.size(); ++i) read(*row.lists[i]);
            const qvpPlist last = read(*row.lists.back());
            EXPECT_EQ(same(first, last), row.shared);
            EXPECT_TRUE(first == last);
        }
    }
    // A list of the same size as one kept, its bytes the same but for one in
    // their second half: its own tree.
    const qvpPlist b1 = read(text(200, "b1")), b2 = read(text(200, "b2"));
    ASSERT_EQ(b2.GetArray().size(), 1u);
    EXPECT_EQ(b2.GetArray().front().GetString(), std::string(200, 'x') + "b2");
    EXPECT_FALSE(same(b1, b2));
}

// An XML list is kept as a binary one is: the same bytes read again give a
// copy of the tree read before, which shares it, with the slips its reading
// read past, whether the first reading asked for them or not; the four kept
// are the last lists read of either kind. A list whose tree takes more than
// 64 MiB is read anew.
TEST(qvpPlist, TheSameXMLBytesReadAgainShareTheTreeAndTheSlipsReadBefore) {
    // An array of count <true/> and a text, after a comment before the
    // declaration and with a word after the end of the list.
    const auto xml = [](size_t count, const std::string& text) {
        std::string list = "<!-- kept -->\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
        for (size_t i = 0; i < count; ++i) list += "<true/>";
        return list + "<string>" + text + "</string></array></plist>\nend\n";
    };
    const auto binary = [](const std::string& tag) { return BinaryList({"\xA1\x01", "\x53" + tag}); };
    const auto read = [](const std::string& bytes, std::vector<qvpPlistSlip>* slips) {
        qvpPlist out;
        std::string error;
        EXPECT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, &error, slips))
            << error;
        return out;
    };
    const std::vector<std::pair<size_t, std::string>> said = {
        {1, "a comment before the XML declaration"}, {4, "text after the end of the list"}};
    const struct {
        const char* what;
        std::vector<std::string> lists;  // read in turn, the first and last without and with their slips
        bool shared;                     // whether the last read shares the first's tree
    } rows[] = {
        {"the same bytes twice", {xml(1, "a"), xml(1, "a")}, true},
        {"three lists of both kinds between",
         {xml(1, "b1"), binary("b2a"), xml(1, "b3"), binary("b4a"), xml(1, "b1")},
         true},
        {"four lists of both kinds between",
         {xml(1, "c1"), binary("c2a"), xml(1, "c3"), binary("c4a"), xml(1, "c5"), xml(1, "c1")},
         false},
        // 160,000 values in 1.1 MB, a tree of 9 MB.
        {"a tree of more than 8 MiB twice", {xml(160000, "e"), xml(160000, "e")}, true},

    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const qvpPlist first = read(row.lists.front(), nullptr);
        for (size_t i = 1; i + 1 < row.lists.size(); ++i) read(row.lists[i], nullptr);
        std::vector<qvpPlistSlip> slips;
        const qvpPlist last = read(row.lists.back(), &slips);
        EXPECT_EQ(&std::as_const(first).GetArray() == &std::as_const(last).GetArray(), row.shared);
        EXPECT_TRUE(first == last);
        std::vector<std::pair<size_t, std::string>> lines;
        for (const qvpPlistSlip& slip : slips) lines.push_back({slip.line, slip.what});
        EXPECT_EQ(lines, said);
    }
    // A text of 17 MiB, which takes its bytes once more in the tree: of two
    // such lists, the older goes to make room for the newer.
    const std::string f = xml(0, std::string(17 << 20, 'f')), g = xml(0, std::string(17 << 20, 'g'));
    const qvpPlist first = read(f, nullptr);
    read(g, nullptr);
    const qvpPlist last = read(f, nullptr);
    EXPECT_NE(&std::as_const(first).GetArray(), &std::as_const(last).GetArray());
    EXPECT_TRUE(first == last);
    const qvpPlist again = read(g, nullptr), more = read(g, nullptr);
    EXPECT_EQ(&std::as_const(again).GetArray(), &std::as_const(more).GetArray());
}

// Binary dates are doubles; they read as the same instant, those a saved
// list cannot hold (32-bit seconds from 2001) too; one that is no number
// (a NaN, an infinity) is refused.
TEST(qvpPlist, BinaryDatesReadExactlyOrAreRefused) {
    const struct {
        const char* python;  // the date as Python writes it
        double seconds;      // since 1970
    } cases[] = {
        {"datetime.datetime(2024, 12, 30, 9, 13, 20, 250000)", 1735550000.25},
        {"datetime.datetime(2000, 12, 31, 23, 59, 59, 500000)", 978307199.5},
        {"datetime.datetime(1970, 1, 1, 0, 0, 0, 750000)", 0.75},
        {"datetime.datetime(1932, 12, 13, 20, 45, 52)", 978307200.0 - 2147483648.0},
        {"datetime.datetime(2069, 1, 19, 3, 14, 7)", 978307200.0 + 2147483647.0},
        {"datetime.datetime(1932, 12, 13, 20, 45, 51, 500000)", 978307200.0 - 2147483648.5},
        {"datetime.datetime(2069, 1, 19, 3, 14, 7, 500000)", 978307200.0 + 2147483647.5},
        {"datetime.datetime(1800, 1, 1)", -5364662400.0},
        {"datetime.datetime(2100, 1, 1)", 4102444800.0},
    };
    for (const auto& c : cases) {
        const std::string list = PythonBinaryList("{'d': " + std::string(c.python) + "}");
        ASSERT_FALSE(list.empty()) << c.python;
        qvpPlist out;
        ASSERT_TRUE(Parse(list, out)) << c.python;
        ASSERT_TRUE(out.Find("d") && out.Find("d")->GetType() == qvpPlistType::Date) << c.python;
        EXPECT_NEAR(out.Find("d")->GetDate(), c.seconds, 1e-6) << c.python;
    }
    for (const char* bits : {"\x7F\xF8\x00\x00\x00\x00\x00\x00", "\x7F\xF0\x00\x00\x00\x00\x00\x00"}) {
        qvpPlist out;
        EXPECT_FALSE(Parse(BinaryList({"\xD1\x01\x02", "\x51" "d", "\x33" + std::string(bits, 8)}), out));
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
// copies would take more to write than 16 bytes for each of its own (64 KiB
// at the least) is refused before any is made.
TEST(qvpPlist, ArraysAndDictionariesAreReadInOnePass) {
    const auto refs = [](int n, char to) { return std::string(size_t(n), to); };
    const auto refs2 = [](int n, int to) {
        std::string all;
        for (int i = 0; i < n; ++i) all += BigEndian(uint64_t(to), 2);
        return all;
    };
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
    const size_t item = sizeof(qvpPlist), entry = kEntry;
    const struct {
        const char* what;
        std::string bytes;
        size_t values;     // read: the values of the tree; refused: 0
        long allocations;  // at most
        size_t peak;       // the most bytes held at once, at most
    } rows[] = {
        {"an array of 8,000 references of 2 bytes to true",
         BinaryList({"\xAF\x12" + BigEndian(8000, 4) + refs2(8000, 1), "\x09"}, 2), 8001, 16, 8000 * item + 65536},
        // Each copy of the text shares it: none takes a block of its own.
        {"an array of 1,000 references of 2 bytes to a text of 40 letters",
         BinaryList({"\xAF\x12" + BigEndian(1000, 4) + refs2(1000, 1), "\x5F\x10\x28" + std::string(40, 't')}, 2),
         1001, 16, 1000 * item + 65536},
        {"12 references to one array of 500 references to true",
         BinaryList({"\xAC" + refs(12, '\x01'), "\xAF\x11" + BigEndian(500, 2) + refs(500, '\x02'), "\x09"}),
         1 + 12 * 501, 32, 501 * item + 65536},
        {"a dictionary of 250 keys, 6 times", keyed(6), 1 + 6 * 251, 250 + 600, 250 * entry + 6 * item + 262144},
        // Refused: a number written takes 22 bytes where its reference
        // takes one, a dictionary 10 KB where it takes one.
        {"an array of 60,000 references to one number",
         BinaryList({"\xAF\x12" + BigEndian(60000, 4) + refs(60000, '\x01'), "\x10\x07"}), 0, 16, 65536},
        {"the dictionary 3,300 times: 825,000 entries", keyed(3300), 0, 600, 262144},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_LT(row.bytes.size(), 65536u);
        qvpPlist out;
        std::string error;
        bool read = false;
        qvHeapUse heap;
        const long allocations = qvAllocationsOf([&] { heap = qvHeapUseOf([&] { read = Parse(row.bytes, out, &error); }); });
        EXPECT_EQ(read, row.values != 0) << error;
        if (read != (row.values != 0)) continue;
        if (!read) {
            const std::string bound = " bytes to write, more than the " + std::to_string(std::max<size_t>(65536, 16 * row.bytes.size())) +
                                      " that a list of " + std::to_string(row.bytes.size()) +
                                      " bytes may take (16 for each of its bytes, 65536 at the least)";
            EXPECT_EQ(error.rfind("a list that would take ", 0), 0u) << error;
            EXPECT_NE(error.find(bound), std::string::npos) << error;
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
        if (qvHeapUseSeen()) {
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
    if (!qvHeapUseSeen())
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
    const qvTestTempFolder folder("qvpbinary");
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

namespace {

// Records stores as the calibrator's records (MonitorInfo.plist) hold them,
// written by Python's plistlib in binary and as XML, each made the first
// time a test asks for it, in a scratch folder of its own. Each record is a
// display's: its identity ("QVL_Proof_QP0000_00000" on), whether it is
// calibrated, its last calibration's time, its life, its profile's name, its
// signature, a change's time, its type, its size in millimetres, its
// sharpness and its white's temperature. plistlib shares equal values, so
// that each record adds its identity, its profile's name and its time. A
// dense store's records are calibrated on one of 16 days and name their
// profile as their display: each adds its identity alone, and 32,000 of them
// take the least bytes for what they make of these stores (references of 2
// bytes, as far as 65,536 objects). The densest stores of all hold every
// value as a text, as the calibrator writes it, and identities as short as
// "Q_P_1". A store's name is its kind and its count of records:
// "records20000" and "dense32000" in binary, "xml50000" as XML, "short20000"
// the densest, "shortxml80000" the densest as XML.
// The densest stores' records, calibrated on one of 16 days (references of
// 2 bytes up to 32,767 records, then of 4).
const char* const kTextRecordsInPython = R"(import plistlib, sys
def texts(n):
    d = {}
    for i in range(n):
        name, day = 'Q_P_%d' % i, '202612%02d103000' % (1 + i % 16)
        d[name] = {'MonI': name, 'Cali': str(i % 2), 'LstC': day, 'Life': '86400', 'Prof': name, 'Dsig': '1',
                   'Chng': day, 'Type': 'type', 'X_mm': '100', 'Y_mm': '100', 'Shrp': '100', 'Temp': '0.000000'}
    return d
)";
const char* const kRecordsInPython = R"(
def store(n, dense):
    d = {}
    for i in range(n):
        name = 'QVL_Proof_QP%04d_%05d' % (i % 10000, i)
        d[name] = {'MonI': name, 'Cali': i % 2,
                   'LstC': '202612%02d103000' % (1 + i % 16) if dense else
                           '2026%02d%02d%02d%02d%02d' % (1 + i % 12, 1 + i % 28, i % 24, i % 60, i * 7 % 60),
                   'Life': 86400, 'Prof': name if dense else 'QVL_Proof_%05d.icc' % i,
                   'Dsig': 1 if dense else 'D%03d' % (i % 500), 'Chng': '20241230103000', 'Type': 'Qorvel Proof',
                   'X_mm': 597, 'Y_mm': 336, 'Shrp': 100, 'Temp': 6500.0 + (0 if dense else i % 3 * 0.5)}
    return d
name = sys.argv[2]
kind = name.rstrip('0123456789')
n = int(name[len(kind):])
made = {'short': lambda: texts(n), 'shortxml': lambda: texts(n), 'records': lambda: store(n, False),
        'xml': lambda: store(n, False), 'dense': lambda: store(n, True)}[kind]()
open(sys.argv[1] + '/' + name, 'wb').write(
    plistlib.dumps(made, fmt=plistlib.FMT_XML if kind.endswith('xml') else plistlib.FMT_BINARY))
)";
// The bytes of the file name a script made in folder; none where it made
// none.
std::string StoreMade(const qvTestTempFolder& folder, const char* name) {
    std::vector<uint8_t> read;
    if (!qvpReadWholeFile(folder.path + "/" + name, read)) return std::string();
    return std::string(reinterpret_cast<const char*>(read.data()), read.size());
}

// The records store of that name (none where plistlib made none), made once
// for the test program. The tests ask for stores on their one thread.
const std::string& RecordStore(const std::string& name) {
    static std::map<std::string, std::string>* const made = new std::map<std::string, std::string>;
    if (const auto it = made->find(name); it != made->end()) return it->second;
    std::string& bytes = (*made)[name];
    const qvTestTempFolder folder("qvprecords");
    if (folder.path.empty()) return bytes;
    std::ofstream(folder.path + "/make.py") << kTextRecordsInPython << kRecordsInPython;
    const std::string make =
        "timeout 300 /usr/bin/python3 '" + folder.path + "/make.py' '" + folder.path + "' '" + name + "'";
    if (std::system(make.c_str()) == 0) bytes = StoreMade(folder, name.c_str());
    return bytes;
}

// Whether a store read holds count records as the script makes them, every
// 97th checked.
void ExpectRecords(const qvpPlist& store, int count, bool dense) {
    ASSERT_TRUE(store.IsDictionary());
    ASSERT_EQ(store.GetDictionary().size(), size_t(count));
    for (int i = 0; i < count; i += 97) {
        char name[64], profile[64];
        std::snprintf(name, sizeof name, "QVL_Proof_QP%04d_%05d", i % 10000, i);
        std::snprintf(profile, sizeof profile, "QVL_Proof_%05d.icc", i);
        const qvpPlist* record = store.Find(name);
        ASSERT_TRUE(record && record->IsDictionary()) << name;
        ASSERT_EQ(record->GetDictionary().size(), 12u) << name;
        EXPECT_EQ(record->Find("MonI")->GetString(), name);
        EXPECT_EQ(record->Find("Prof")->GetString(), dense ? std::string(name) : std::string(profile));
        EXPECT_EQ(record->Find("Cali")->Number(), i % 2);
        EXPECT_EQ(record->Find("Life")->Number(), 86400);
        EXPECT_EQ(record->Find("Temp")->Number(), 6500.0 + (dense ? 0 : i % 3 * 0.5));
    }
}

// The references to true that a list of size bytes holds with its tree at
// the bound on a tree (8 MiB and 40 for each byte), its unused bytes making
// up the rest: a list the bound on a tree admits.
size_t TruesAtTheTreeBound(size_t size) {
    return ((uint64_t(8) << 20) + 40 * uint64_t(size) - (sizeof(qvpPlist::Array) + sizeof(qvpPlist::Dictionary) + 32)) /
           sizeof(qvpPlist);
}

// libplist's hash of a key (djb2 over its bytes as signed chars), whose low
// 12 bits choose the list of its dictionary's table the key is set in.
uint32_t LibplistKeyHash(std::string_view key) {
    uint32_t hash = 5381;
    for (const char c : key) hash = hash * 33 + uint32_t(int32_t(static_cast<signed char>(c)));
    return hash;
}

// The same hash carried on over the decimal digits of number.
uint32_t LibplistDigitsHash(uint32_t hash, unsigned number) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0) hash = hash * 33 + uint32_t(digits[--count]);
    return hash;
}

// A dictionary of the keys given, each to true, as the root.
std::string KeysToTrue(const std::vector<std::string>& keys) {
    const int width = 4;
    std::string dictionary = "\xDF\x12" + BigEndian(keys.size(), 4);
    for (size_t i = 0; i < keys.size(); ++i) dictionary += BigEndian(2 + i, width);
    for (size_t i = 0; i < keys.size(); ++i) dictionary += BigEndian(1, width);
    std::vector<std::string> objects = {dictionary, "\x09"};
    for (const std::string& key : keys) objects.push_back("\x5F\x10" + std::string(1, char(key.size())) + key);
    return BinaryList(objects, width);
}

}  // namespace

namespace {

// The root array of ints integers, each an object of its own, then copies
// references to one value (copied, its parts after it, their references
// counted from object 1), each reference width bytes; unused bytes of data
// that nothing refers to after them. The list holds 1 + copied's objects +
// ints objects (the unused data is none of them).
std::string ArrayOfCopies(size_t ints, size_t copies, const std::vector<std::string>& copied, int width,
                          size_t unused) {
    std::string array = "\xAF\x12" + BigEndian(ints + copies, 4);
    array.reserve(array.size() + (ints + copies) * width);
    const size_t firstInt = 1 + copied.size();
    for (size_t i = 0; i < ints; ++i) AppendBigEndian(array, firstInt + i, width);
    // The references to the first copied, one written and then doubled.
    const size_t ones = array.size(), end = ones + copies * width;
    if (copies) AppendBigEndian(array, 1, width);
    while (array.size() < end) array.append(array, ones, std::min(array.size() - ones, end - array.size()));
    std::vector<std::string> objects = {std::move(array)};
    objects.insert(objects.end(), copied.begin(), copied.end());
    for (size_t i = 0; i < ints; ++i) objects.push_back("\x12" + BigEndian(i, 4));
    if (unused) objects.push_back("\x4F\x12" + BigEndian(unused, 4) + std::string(unused, 'u'));
    return BinaryList(objects, width);
}

// A dictionary of count keys ("k000" on, up to 255 of them) to true, as
// ArrayOfCopies takes it: the dictionary, true, the keys.
std::vector<std::string> KeysOfThreeDigitsToTrue(int count, int width) {
    std::string dictionary = "\xDF\x10" + std::string(1, char(count));
    for (int k = 0; k < count; ++k) dictionary += BigEndian(3 + k, width);
    for (int k = 0; k < count; ++k) dictionary += BigEndian(2, width);
    std::vector<std::string> objects = {dictionary, "\x09"};
    for (int k = 0; k < count; ++k) {
        char key[8];
        std::snprintf(key, sizeof key, "k%03d", k);
        objects.push_back("\x54" + std::string(key));
    }
    return objects;
}

// What a run may make of a binary list of size bytes that holds objects
// objects, its references width bytes each: the least of 2 MiB and 102
// bytes for each byte (references of 1 or 2 bytes; 59 for wider ones),
// 2 MiB, 3,200 bytes for each object and 12 for each byte, and 512 MiB
// and 12 for each byte.
uint64_t RunBound(size_t size, uint64_t objects, int width) {
    const uint64_t base = uint64_t(2) << 20;
    return std::min({(uint64_t(512) << 20) + 12 * uint64_t(size), base + (width <= 2 ? 102 : 59) * uint64_t(size),
                     base + 3200 * objects + 12 * uint64_t(size)});
}

}  // namespace

// A reader that takes a dictionary alone (the suite's own files) is handed
// a binary list's root array, or set, as an empty array: the list is read
// and costed whole first, so that it is refused where any reader refuses it,
// with the same words, but no tree is made of the root's references (of
// 10,000 references of a byte to true, the tree takes 560 KB; handed on,
// not a tenth of it is held). Any other root is handed on as it is. A reader
// that takes any root, of the same bytes after it, is handed the whole tree,
// which is kept in its place; XML is read whole either way.
TEST(qvpPlist, AReaderThatTakesADictionaryIsHandedARootArraysKindAlone) {
    std::string text(40000, 'x');
    text = "\x5F\x11" + BigEndian(text.size(), 2) + text;
    qvpPlist trueInAnArray = qvpPlist::MakeArray();
    trueInAnArray.GetArray().push_back(qvpPlist::Boolean(true));
    const struct {
        const char* what;
        std::string bytes;
        bool read;
        size_t items;  // of a root array, read whole
    } rows[] = {
        {"10,000 references of a byte to true", ArrayOfCopies(0, 10000, {"\x09"}, 1, 0), true, 10000},
        {"a set of 3,000 references to true and an integer",
         ArrayOfCopies(1, 3000, {"\x09"}, 2, 0).replace(8, 1, "\xCF"), true, 3001},
        {"a root array that refers past its objects", BinaryList({"\xA2\x01\x05", "\x09"}), false, 0},
        {"1,000 references to one text of 40,000 letters", ArrayOfCopies(0, 1000, {text}, 2, 0), false, 0},
        {"a dictionary", KeysToTrue({"a", "b"}), true, 0},
        {"a text", BinaryList({"\x53" "abc"}), true, 0},
        {"an XML array", qvpPlistToXML(trueInAnArray), true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto* bytes = reinterpret_cast<const uint8_t*>(row.bytes.data());
        const bool binary = row.bytes.rfind("bplist", 0) == 0;
        qvpPlist taken, any, again;
        std::string takenError, anyError;
        bool takenRead = false, anyRead = false;
        const qvHeapUse takenHeap = qvHeapUseOf([&] {
            takenRead = qvpPlistParse(bytes, row.bytes.size(), taken, &takenError, nullptr, qvpPlistRoot::Dictionary);
        });
        const qvHeapUse anyHeap =
            qvHeapUseOf([&] { anyRead = qvpPlistParse(bytes, row.bytes.size(), any, &anyError); });
        ASSERT_EQ(takenRead, row.read) << takenError;
        EXPECT_EQ(anyRead, row.read) << anyError;
        EXPECT_EQ(takenError, anyError);
        if (!row.read) {
            EXPECT_NE(anyError, "");
            continue;
        }
        if (row.items != 0) {
            ASSERT_TRUE(any.IsArray());
            EXPECT_EQ(any.GetArray().size(), row.items);
            ASSERT_TRUE(taken.IsArray());
            EXPECT_EQ(taken.GetArray().size(), binary ? 0u : row.items);
            if (binary && qvHeapUseSeen()) {
                EXPECT_GT(anyHeap.peak, row.items * sizeof(qvpPlist));
                EXPECT_LT(takenHeap.peak * 10, anyHeap.peak);
            }
        } else {
            EXPECT_TRUE(taken == any);
        }
        // Read again, the bytes give the whole tree to either reader.
        ASSERT_TRUE(qvpPlistParse(bytes, row.bytes.size(), again, nullptr, nullptr, qvpPlistRoot::Dictionary));
        EXPECT_TRUE(again == any);
    }
}

// A list is costed too for what a save makes of it: libplist's nodes of
// every value, each copy of a shared one its own (a reference to true takes
// about 110 bytes of them, more than the item of its tree), and its text
// twice. What a list makes, its tree and its save, may take what the
// densest records store of its size makes: the least of 2 MiB and 102
// bytes for each of its bytes where its references take 1 or 2 bytes (59
// where they take more), of 2 MiB, 3,200 for each object it holds and 12
// for each byte, and of 512 MiB and 12 for each byte (more than any
// records store within the levels an XML list may lie in makes). A list
// past it is refused before anything is made of it, the bound said,
// whichever of them it is. So references of a byte to one true among
// unused data are refused past what their two objects allow (17,500 in
// 100,000 bytes are read, 18,500 not; 5 MiB of them, their tree within its
// bound, not), copies of a dictionary where each byte of the list may make
// no more (references of 2 bytes and of 4, beside enough integers), and
// references to one text where no list of their size may make more (20 MB
// of 1,500,000 of them beside 200,000 integers, within the levels: 863 MB
// as counted, past the 777 MB a list of 20 MB may make). 10 MiB of copies
// of a dictionary beside 160,000 integers make no more than a store of
// 80,000 records of its size, and lie deeper than an XML list may: they are
// refused as their XML would be. libplist's comparisons of a
// dictionary's keys are bounded apart: 3,000 keys whose hashes all choose
// one list of its table, in ASCII or in accented letters (whose bytes
// libplist hashes as signed chars), would take it 9 million comparisons of
// 8 steps (and 31,125 of the first 250 keys) to set, past the 1,048,576
// steps and 4 for each byte a list may take; 20,000 keys that its hashes
// spread are read and saved; copies of a dictionary of 100 keys are read to
// that bound and refused past it, far within every bound on memory (a
// calibration saves its records four times: at the bound these steps had
// before, such copies took it more CPU than the densest records store of
// the list's size). What the list counts comes to what its reading
// and its save take: a list of copies of true admitted takes as much heap
// at the most (as the sanitizers' allocator tells it), and more than 3 in 4
// of it.
TEST(qvpPlist, ABinaryListIsCostedForWhatItsSaveMakesOfEachCopy) {
    // The bytes a refused list was counted to take, where its error names
    // the run's bound for its size, objects and references, and it is past
    // it; else 0.
    const auto tooCostly = [](const std::string& error, size_t size, uint64_t objects, int width) {
        const uint64_t bound = RunBound(size, objects, width);
        const std::string start = "a list whose values and their save would take ";
        const std::string end = " bytes of memory, more than the " + std::to_string(bound) + " that a list of " +
                                std::to_string(size) + " bytes, " + std::to_string(objects) +
                                " objects and references of " + std::to_string(width) +
                                (width == 1 ? " byte" : " bytes") + " may take (the least of 2097152 and " +
                                (width <= 2 ? "102" : "59") +
                                " for each of its bytes, 2097152 and 3200 for each object and 12 for each byte, "
                                "and 536870912 and 12 for each byte)";
        if (error.rfind(start, 0) != 0 || error.size() < start.size() + end.size() ||
            error.compare(error.size() - end.size(), end.size(), end) != 0)
            return uint64_t(0);
        const uint64_t counted = std::stoull(error.substr(start.size()));
        return counted > bound ? counted : 0;
    };
    const size_t mib = 1 << 20;
    // Keys whose hashes choose one list, and keys libplist spreads. Some 12
    // million keys are tried for each list, none of them made but those
    // kept: "key0" to "key9", then "key<q>0" to "key<q>9" for each q from 1,
    // whose hash is their first digits' and their last; and the 16 words of
    // four letters, each an e or an é, each before each number n, whose hash
    // is the word's times 33 for each digit and the digits' own.
    std::vector<std::string> oneList, accented, spread;
    const uint32_t key = LibplistKeyHash("key");
    for (unsigned q = 0; oneList.size() < 3000; ++q) {
        const uint32_t first = q == 0 ? key : LibplistDigitsHash(key, q);
        for (unsigned d = 0; d < 10 && oneList.size() < 3000; ++d)
            if (((first * 33 + '0' + d) & 0xFFF) == 7)
                oneList.push_back("key" + std::to_string(q == 0 ? d : 10 * q + d));
    }
    std::string words[16];
    uint32_t wordHashes[16];
    for (int bits = 0; bits < 16; ++bits) {
        for (int bit = 0; bit < 4; ++bit) words[bits] += (bits >> bit & 1) ? "\xC3\xA9" : "ee";
        wordHashes[bits] = LibplistKeyHash(words[bits]);
    }
    for (unsigned n = 0; accented.size() < 3000; ++n) {
        uint32_t scale = 1;
        for (unsigned m = n;; m /= 10) {
            scale *= 33;
            if (m < 10) break;
        }
        const uint32_t own = LibplistDigitsHash(0, n);
        for (int bits = 0; bits < 16 && accented.size() < 3000; ++bits)
            if (((wordHashes[bits] * scale + own) & 0xFFF) == 7) accented.push_back(words[bits] + std::to_string(n));
    }
    for (int i = 0; i < 20000; ++i) spread.push_back("key" + std::to_string(i));
    const size_t atFive = 5 * mib;
    const auto inSize = [](size_t size, size_t ints, size_t copies, const std::vector<std::string>& copied,
                           int width) {
        // The unused data's offset is where it starts, whatever its length.
        const size_t fixed = ArrayOfCopies(ints, copies, copied, width, 1).size() - 1;
        return ArrayOfCopies(ints, copies, copied, width, size - fixed);
    };
    const std::vector<std::string> trueAlone = {"\x09"};
    const struct {
        const char* what;
        std::string bytes;
        uint64_t objects;  // the objects the list holds; 0 where its keys are counted
        int width;
        bool read;
    } rows[] = {
        {"5 MiB of references of a byte to true and unused bytes, the tree at its bound",
         inSize(atFive, 0, TruesAtTheTreeBound(atFive), trueAlone, 1), 2, 1, false},
        {"17,500 references of a byte to true in 100,000 bytes", inSize(100000, 0, 17500, trueAlone, 1), 2, 1, true},
        {"18,500 references of a byte to true in 100,000 bytes", inSize(100000, 0, 18500, trueAlone, 1), 2, 1, false},
        {"references of 2 bytes: 3,300 copies of 20 keys beside 9,000 integers in 300,000 bytes",
         inSize(300000, 9000, 3300, KeysOfThreeDigitsToTrue(20, 2), 2), 9023, 2, true},
        {"references of 2 bytes: 3,700 copies of 20 keys beside 9,000 integers in 300,000 bytes",
         inSize(300000, 9000, 3700, KeysOfThreeDigitsToTrue(20, 2), 2), 9023, 2, false},
        {"references of 4 bytes: 2,300 copies of 20 keys beside 6,000 integers in 300,000 bytes",
         inSize(300000, 6000, 2300, KeysOfThreeDigitsToTrue(20, 4), 4), 6023, 4, false},
        {"20 MB: 1,500,000 references to one text of 60 letters beside 200,000 integers",
         inSize(20000000, 200000, 1500000, {"\x5F\x10\x3C" + std::string(60, 't')}, 4), 200002, 4, false},
        // A tree of 100 MB and a save of 150 MB.
        {"2,000 copies of a dictionary of 250 keys beside 4 MB of unused data",
         inSize(4100000, 0, 2000, KeysOfThreeDigitsToTrue(250, 2), 2), 253, 2, false},
        {"3,000 keys in one list of libplist's table", KeysToTrue(oneList), 0, 4, false},
        {"3,000 keys of accented letters in one list", KeysToTrue(accented), 0, 4, false},
        {"20,000 keys libplist spreads over its table", KeysToTrue(spread), 0, 4, true},
    };
    std::optional<double> countedPerReference;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qvpPlist out;
        std::string error;
        qvHeapUse heap;
        bool read = false;
        std::string xml, why;
        heap = qvHeapUseOf([&] { read = Parse(row.bytes, out, &error) && qvpPlistToXML(out, xml, &why); });
        ASSERT_EQ(read, row.read) << error << why;
        if (!read && row.objects == 0) {
            // libplist's steps: the first 250 keys compared with each
            // other, then each key twice with those its list held before.
            const uint64_t steps = 249 * 250 / 2 + 8 * 2999 * 3000;
            const uint64_t bound =
                std::min<uint64_t>(uint64_t(1) << 27, (uint64_t(1) << 20) + 4 * uint64_t(row.bytes.size()));
            EXPECT_EQ(error, "a list whose save would take " + std::to_string(steps) +
                                 " steps to set its keys, more than the " + std::to_string(bound) +
                                 " that a list of " + std::to_string(row.bytes.size()) +
                                 " bytes may take (1048576 and 4 for each of its bytes, 134217728 at the most)");
            continue;
        }
        if (!read) {
            const uint64_t counted = tooCostly(error, row.bytes.size(), row.objects, row.width);
            EXPECT_NE(counted, 0u) << error;
            // A reference to true: what each is counted to take.
            if (row.bytes.size() == atFive) countedPerReference = double(counted) / TruesAtTheTreeBound(atFive);
            continue;
        }
        qvpPlist back;
        ASSERT_TRUE(Parse(xml, back, &error)) << error;
        EXPECT_TRUE(back == out);
        if (row.width != 1 || !qvHeapUseSeen()) continue;
        ASSERT_TRUE(countedPerReference);
        const double perReference = double(heap.peak) / double(out.GetArray().size());
        EXPECT_LE(perReference, *countedPerReference);
        EXPECT_GT(perReference, 0.75 * *countedPerReference);
    }
    // Each row's list is of the size it is named by.
    EXPECT_EQ(rows[0].bytes.size(), atFive);
    EXPECT_EQ(rows[1].bytes.size(), 100000u);
    EXPECT_EQ(rows[3].bytes.size(), 300000u);
    EXPECT_EQ(rows[6].bytes.size(), 20000000u);
    // Copies of a dictionary of 20 keys that a list of 10 MiB may make,
    // whose values lie 2,620,000 levels deep.
    {
        const std::string bytes = inSize(10 * mib, 160000, 60000, KeysOfThreeDigitsToTrue(20, 4), 4);
        ASSERT_EQ(bytes.size(), 10 * mib);
        qvpPlist out;
        std::string error;
        EXPECT_FALSE(Parse(bytes, out, &error));
        EXPECT_EQ(error, "property list too large: its values lie more than 2000000 levels deep in all");
    }
    // Copies of a dictionary of 100 keys, 4,950 steps each, within every
    // bound on memory: 1,000 in 1,000,000 bytes are read, 1,100 take more
    // steps than a list of that size may.
    for (const size_t copies : {size_t(1000), size_t(1100)}) {
        SCOPED_TRACE(copies);
        const std::string bytes = inSize(1000000, 20000, copies, KeysOfThreeDigitsToTrue(100, 2), 2);
        ASSERT_EQ(bytes.size(), 1000000u);
        qvpPlist out;
        std::string error;
        const bool read = Parse(bytes, out, &error);
        EXPECT_EQ(read, copies == 1000) << error;
        if (!read) {
            EXPECT_EQ(error, "a list whose save would take " + std::to_string(copies * 4950) +
                                 " steps to set its keys, more than the 5048576 that a list of 1000000 bytes may "
                                 "take (1048576 and 4 for each of its bytes, 134217728 at the most)");
        }
    }
    // The tree bound admits the lists the costs of their saves refuse.
    const uint64_t container = sizeof(qvpPlist::Array) + sizeof(qvpPlist::Dictionary) + 32;
    EXPECT_LE(container + TruesAtTheTreeBound(atFive) * sizeof(qvpPlist), (uint64_t(8) << 20) + 40 * uint64_t(atFive));
    if (!qvHeapUseSeen())
        GTEST_SKIP() << "the allocator has no hooks that tell the bytes held (a build without the sanitizers): what a "
                        "save takes is not weighed against what it is counted to take";
}

// Records stores as plistlib writes them, in binary and as XML, are read and
// saved, 20,000 and 50,000 records (8.2 MB in binary, 31 MB of XML), and so
// is the densest store, 32,000 records that share all but their identity
// (2.8 MB, whose tree and save take 216.2 MB as counted, within the 240.0 MB
// a list of its size and 64,038 objects may make): the saved text reads
// back as the store read.
TEST(qvpPlist, RecordsStoresAreReadAndSavedInBinaryAsInXML) {
    ASSERT_FALSE(RecordStore("records50000").empty()) << "plistlib made no stores";
    const struct {
        const char* what;
        const std::string* bytes;
        int count;
        bool dense;
    } rows[] = {
        {"20,000 records in binary", &RecordStore("records20000"), 20000, false},
        {"20,000 records as XML", &RecordStore("xml20000"), 20000, false},
        {"50,000 records in binary", &RecordStore("records50000"), 50000, false},
        {"50,000 records as XML", &RecordStore("xml50000"), 50000, false},
        {"32,000 dense records in binary", &RecordStore("dense32000"), 32000, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qvpPlist out;
        std::string error, xml, why;
        ASSERT_TRUE(Parse(*row.bytes, out, &error)) << error;
        ExpectRecords(out, row.count, row.dense);
        ASSERT_TRUE(qvpPlistToXML(out, xml, &why)) << why;
        qvpPlist back;
        ASSERT_TRUE(Parse(xml, back, &error)) << error;
        ExpectRecords(back, row.count, row.dense);
    }
    // The densest stores of their sizes, whose references take 2 bytes and
    // 4, are read: they make 141.0 and 232.6 MB as counted, where lists of
    // their sizes and objects may make 145.9 and 241.0.
    for (const auto& [store, count] :
         {std::pair{&RecordStore("short20000"), 20000}, std::pair{&RecordStore("short33000"), 33000}}) {
        SCOPED_TRACE(std::to_string(count) + " records of identities as short as \"Q_P_1\"");
        qvpPlist out;
        std::string error;
        ASSERT_TRUE(Parse(*store, out, &error)) << error;
        ASSERT_TRUE(out.IsDictionary());
        EXPECT_EQ(out.GetDictionary().size(), size_t(count));
        const qvpPlist* last = out.Find("Q_P_" + std::to_string(count - 1));
        ASSERT_TRUE(last && last->Find("Prof"));
        EXPECT_EQ(last->Find("Prof")->GetString(), "Q_P_" + std::to_string(count - 1));
    }
    EXPECT_LT(RecordStore("short20000").size(), 1500000u);
    EXPECT_GT(RecordStore("short33000").size(), 4000000u);
    EXPECT_GT(RecordStore("records50000").size(), 8000000u);
    EXPECT_GT(RecordStore("dense32000").size(), 2700000u);
    EXPECT_LT(RecordStore("dense32000").size(), 2800000u);
}

// A records store is refused in binary only where its XML is. A record of
// 12 values lies 25 levels deep in all, so that an XML list holds 80,000
// records at the most: the densest store of them, 9.8 MB in binary (564.0
// MB as counted, more than the 512 MiB that once bounded every list, within
// the 655 MB a list of its size may make) and 45 MB as XML, reads in binary
// as its XML does. 121,600 records lie deeper than an XML list may, and
// are refused in either form. Under the sanitizers their readings take half
// a minute: they run in the optimised build of the test command, beside the
// rows that hold a run to a limit of address space (test_address_space).
TEST(qvpPlist, ARecordsStoreIsRefusedInBinaryOnlyWhereItsXMLIs) {
    if (kQvTestSanitized)
        GTEST_SKIP() << "stores of 80,000 and 121,600 records take half a minute under the sanitizers: read in the "
                        "optimised build of the test command (test_address_space)";
    ASSERT_FALSE(RecordStore("shortxml121600").empty()) << "plistlib made no stores";
    const struct {
        const char* what;
        const std::string* binary;
        const std::string* xml;
        int count;
        bool read;
    } rows[] = {
        {"80,000 records", &RecordStore("short80000"), &RecordStore("shortxml80000"), 80000, true},
        {"121,600 records", &RecordStore("short121600"), &RecordStore("shortxml121600"), 121600, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qvpPlist binary, xml;
        std::string binaryError, xmlError;
        ASSERT_EQ(Parse(*row.xml, xml, &xmlError), row.read) << xmlError;
        ASSERT_EQ(Parse(*row.binary, binary, &binaryError), row.read) << binaryError;
        if (!row.read) {
            EXPECT_EQ(xmlError, "property list too large: its values lie more than 2000000 levels deep in all");
            EXPECT_NE(binaryError, "");
            continue;
        }
        ASSERT_TRUE(binary.IsDictionary());
        EXPECT_EQ(binary.GetDictionary().size(), size_t(row.count));
        const qvpPlist* last = binary.Find("Q_P_" + std::to_string(row.count - 1));
        ASSERT_TRUE(last && last->Find("Prof"));
        EXPECT_EQ(last->Find("Prof")->GetString(), "Q_P_" + std::to_string(row.count - 1));
        EXPECT_TRUE(binary == xml);
    }
    EXPECT_GT(RecordStore("short80000").size(), 9000000u);
    EXPECT_LT(RecordStore("short80000").size(), 10000000u);
}

namespace {

// What body says in a child process (whose heap the parent's does not
// share), or how the child ended otherwise: a signal, or killed past a
// time limit of two minutes.
std::string InAChild(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        ::close(ends[0]);
        // The child ends here, whatever it meets: an exception that left
        // the body would end a program by a signal.
        std::string said;
        try {
            said = body();
        } catch (const std::exception& e) {
            said = std::string("an exception left them: ") + e.what();
        }
        if (::write(ends[1], said.data(), said.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (char buffer[512];;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd end{ends[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&end, 1, int(left.count())) <= 0) {
            ::kill(child, SIGKILL);
            said = "killed past the time limit";
            break;
        }
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0) break;
        said.append(buffer, size_t(got));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status)) + " (" + said + ")";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exited with " + std::to_string(WEXITSTATUS(status));
    return said;
}

// Holds this process's address space to room bytes more than it takes now
// (false where it cannot); before: the limit it had. The heap a parent freed
// is a child's room too, whatever the tests before it left there: it is
// taken first (in blocks the heap serves, never mapped apart, of 32 KiB and
// then of halves of it for what smaller pieces it holds), so that the room
// is room alone.
bool HoldRoom(size_t room, rlimit& before) {
    if (::getrlimit(RLIMIT_AS, &before) != 0) return false;
    for (size_t block = 32 << 10; block >= 64; block /= 2) {
        const size_t free = ::mallinfo2().fordblks;
        if (free < (size_t(1) << 20)) break;
        for (size_t k = free / block; k > 0; --k)
            if (!std::malloc(block)) break;
    }
    // The address space the process takes now: statm's first field.
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t held = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(room);
    const rlimit limit{held, before.rlim_max};
    return pages != 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// What a save of the list comes to as XML: "saved", or "save: " and why.
std::string Saved(const qvpPlist& list) {
    std::string xml, why;
    return qvpPlistToXML(list, xml, &why) ? std::string("saved") : "save: " + why;
}

// What reading bytes and saving the list they hold comes to in a child
// process whose address space is held to room bytes more than it takes, from
// before the reading: "read: " and why it was refused, "save: " and why,
// "saved", or how the child ended otherwise. thenLifted: a reading refused
// is followed by the hold let go and the bytes read and saved again, what
// that comes to after "; then ".
std::string HeldTo(const std::string& bytes, size_t room, bool thenLifted = false) {
    return InAChild([&] {
        rlimit before{};
        if (!HoldRoom(room, before)) return std::string("not held");
        qvpPlist out;
        std::string error;
        if (Parse(bytes, out, &error)) return Saved(out);
        if (!thenLifted) return "read: " + error;
        if (::setrlimit(RLIMIT_AS, &before) != 0) return std::string("not let go");
        qvpPlist again;
        std::string then;
        return "read: " + error + "; then " + (Parse(bytes, again, &then) ? Saved(again) : "read: " + then);
    });
}

// What saving a list read comes to in a child process whose address space
// is held to room bytes more than it takes once the list is read (by the
// parent, which the child shares it with), as HeldTo says it.
std::string SaveHeldTo(const qvpPlist& read, size_t room) {
    return InAChild([&] {
        rlimit before{};
        return HoldRoom(room, before) ? Saved(read) : std::string("not held");
    });
}

}  // namespace

// A reading or a save that finds too little memory left fails as a list
// refused or a save refused, with why: never by a signal. Held to 16 MiB
// more than it takes, a reading of the costliest list of references to
// true of 8 MiB the bound admits (references of 4 bytes beside 123,000
// integers: its array takes 180 MB at once) is refused, "not enough memory
// to read a list of ... bytes", and so is a reading of a records store of
// 50,000 in XML (its reader's refusal no exception); a save of a records
// store of 20,001 once read, "not enough memory to write the list (its save
// takes ... bytes)"; with 1 GiB both are read and saved. A refusal for
// memory is not kept for a later reading of the same bytes: once the hold
// is let go, the XML store is read and saved. Held to any room from 16 MiB
// to 400 MiB, before the reading or once it has read, a records store and
// the costliest list of references to true of its size (references of 2
// bytes beside 63,600 integers) are refused so or saved. The address space
// is held in a child process, which the sanitizers' allocator cannot run in
// (it reserves terabytes of it).
TEST(qvpPlist, AListReadOrSavedWithTooLittleMemoryIsRefusedWithWhy) {
    if (!kQvAddressSpaceCanBeHeld) GTEST_SKIP() << kQvAddressSpaceHeldNot;
    const std::string& store = RecordStore("records20001");
    const std::string& xml50000 = RecordStore("xml50000");
    ASSERT_FALSE(store.empty() || xml50000.empty()) << "plistlib made no stores";
    const size_t mib = 1 << 20;
    const auto refused = [](const std::string& said, const std::string& start) {
        return said.rfind(start, 0) == 0 && said.size() > start.size() + 7 &&
               said.compare(said.size() - 7, 7, " bytes)") == 0;
    };
    // The costliest lists of references to true the bound admits: beside
    // as many integers as let each byte of the list make what it may, the
    // most references a list of its size holds and is read (sought in a
    // child, whose heap the lists it reads churn). The most references that
    // fit in size bytes are found from the list's size (each takes width
    // bytes more of it; sought by halves where that does not hold) and
    // tried first: where that list is read, no list of more fits; else the
    // most read is sought by halves below it.
    const auto costliestOf = [](size_t size, int width) {
        const uint64_t perByte = width <= 2 ? 102 : 59;
        const size_t ints =
            size_t(std::min<uint64_t>(width <= 2 ? 65533 : UINT64_MAX, (perByte - 12) * size / 3200 + 1));
        const auto fixed = [&](size_t trues) { return ArrayOfCopies(ints, trues, {"\x09"}, width, 1).size() - 1; };
        const auto of = [&](size_t trues) {
            const size_t at = fixed(trues);
            return at < size ? ArrayOfCopies(ints, trues, {"\x09"}, width, size - at) : std::string();
        };
        const size_t none = fixed(0);
        size_t fits = none < size ? (size - 1 - none) / width : 0;
        if (none >= size || fixed(fits) >= size || fixed(fits + 1) < size) {
            size_t low = 0, high = size / width;
            while (low < high) {
                const size_t mid = (low + high + 1) / 2;
                if (fixed(mid) < size) low = mid;
                else high = mid - 1;
            }
            fits = low;
        }
        const std::string most = InAChild([&] {
            size_t low = 0, high = fits;
            for (bool first = true; low < high; first = false) {
                const size_t next = first ? high : (low + high + 1) / 2;
                const std::string list = of(next);
                qvpPlist out;
                std::string error;
                if (!list.empty() && Parse(list, out, &error)) low = next;
                else high = next - 1;
            }
            return std::to_string(low);
        });
        return most.empty() || most.find_first_not_of("0123456789") != std::string::npos ? std::string()
                                                                                         : of(std::stoul(most));
    };
    const std::string costliest = costliestOf(8 * mib, 4);
    ASSERT_EQ(costliest.size(), 8 * mib);
    const auto readRefused = [](const std::string& list) {
        return "read: not enough memory to read a list of " + std::to_string(list.size()) + " bytes";
    };
    const struct {
        const char* what;
        const std::string* list;
        size_t room;
        bool thenLifted;
        std::string said;
    } rows[] = {
        {"the costliest list of 8 MiB", &costliest, 16 * mib, false, readRefused(costliest)},
        {"the costliest list of 8 MiB", &costliest, 1024 * mib, false, "saved"},
        {"records in XML, then let go", &xml50000, 16 * mib, true, readRefused(xml50000) + "; then saved"},
        {"records", &store, 1024 * mib, false, "saved"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HeldTo(*row.list, row.room, row.thenLifted), row.said)
            << row.what << ", " << row.room / mib << " MiB";
    const std::string saveRefused = "save: not enough memory to write the list (its save takes ";
    // The costliest list of references to true of the records' size that
    // the bound admits.
    const std::string trues = costliestOf(store.size(), 2);
    ASSERT_EQ(trues.size(), store.size());
    ASSERT_EQ(HeldTo(trues, 1024 * mib), "saved");
    // Held from once it has read, a list is read once, by this process (after
    // every reading held, which would otherwise find its tree read before).
    for (const bool fromTheSave : {false, true})
        for (const std::string* list : {&store, &trues}) {
            qvpPlist read;
            std::string error;
            if (fromTheSave) {
                ASSERT_TRUE(Parse(*list, read, &error)) << error;
            }
            for (size_t room = 16 * mib; room <= 400 * mib; room += 24 * mib) {
                SCOPED_TRACE((list == &store ? "records, " : "references to true, ") + std::to_string(room / mib) +
                             (fromTheSave ? " MiB once read" : " MiB"));
                const std::string said = fromTheSave ? SaveHeldTo(read, room) : HeldTo(*list, room);
                const std::string readRefused =
                    "read: not enough memory to read a list of " + std::to_string(list->size()) + " bytes";
                EXPECT_TRUE(said == "saved" || refused(said, saveRefused) || (!fromTheSave && said == readRefused))
                    << said;
            }
            if (fromTheSave && list == &store) {
                EXPECT_PRED2(refused, SaveHeldTo(read, 16 * mib), saveRefused);
            }
        }
}
