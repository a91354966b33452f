// Option dictionaries and string lists through the exported functions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ObjectClasses/zuDictionary.h"
#include "zuTestSupport.h"
#include "qvPermissionBits.h"
#include "qvTestSkip.h"
#include "qvTestTempFolder.h"

namespace {

// Drives the exported dictionary and string list functions through handles, with a new key,
// dictionary, list and temporary folder for each test. Most tests run tables of calls against that
// one dictionary, so a row may rely on what earlier rows stored. Calls return a status that is 0
// on success, and TearDown releases the fixture's handles and then compares the live count with
// the one taken at the start, so a handle that a test creates or receives and does not release
// makes that test fail.
class zuDictionaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
        ASSERT_EQ(zuCreateStringList(key, &list), 0);
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string and
        // holds the real folder name afterwards.
        std::string pattern = qvTestTempPattern("zu_dictionary_XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The trailing slash lets tests build paths as folder + "a.dict".
        folder = std::string(pattern) + "/";
    }
    void TearDown() override {
        zuRelease(dict);
        zuRelease(list);
        // rmdir removes only an empty folder, so a test that writes a file under a new name must
        // have that name added here, or the folder stays behind.
        for (const char* name : {"a.dict", "b.dict", "bad.dict"}) std::remove((folder + name).c_str());
        rmdir(folder.c_str());
        EXPECT_EQ(zuLiveHandles(), live + 1);  // the key
    }
    // Reaches the dictionary object behind the handle, for items the tests add directly, such as
    // binary doubles or ragged lists. The reference is into the object held by dict, so it must
    // not be used after dict is released.
    qvDictionary& Items() { return zuHandleObject<zuDictionary>(dict)->Get(); }

    // Must stay declared before key: members are initialised in declaration order, so this count
    // is taken before the key exists. That is why TearDown expects live + 1 and not live.
    int64_t live = zuLiveHandles();
    zuTestKey key;
    zuHandle* dict = nullptr;
    zuHandle* list = nullptr;
    std::string folder;
};

TEST_F(zuDictionaryTest, AddingAndReadingScalars) {
    // The last argument stores the number as binary. The tables below show the effect:
    // zuAddDictionaryDouble refuses to replace such an item with 10003, while
    // zuGetDictionaryDouble reads it like any other double.
    Items().AddDouble("bin", 0.1, true);
    const struct {
        const char* what;
        std::function<int32_t()> call;
        int32_t status;
    } cases[] = {
        {"sint32 added", [&] { return zuAddDictionarySInt32(key, dict, "n", 1); }, 0},
        {"sint32 replaced", [&] { return zuAddDictionarySInt32(key, dict, "n", 2); }, 0},
        {"double over sint32", [&] { return zuAddDictionaryDouble(key, dict, "n", 1.5); }, 10003},
        {"string over sint32", [&] { return zuAddDictionaryString(key, dict, "n", "x"); }, 10003},
        {"double over binary", [&] { return zuAddDictionaryDouble(key, dict, "bin", 1.5); }, 10003},
        {"empty name added", [&] { return zuAddDictionarySInt32(key, dict, "", 9); }, 0},
        {"empty name found", [&] { return zuFindDictionaryItem(key, dict, ""); }, 0},
        {"absent not found", [&] { return zuFindDictionaryItem(key, dict, "none"); }, 10002},
        {"absent not removed", [&] { return zuRemoveDictionaryItem(key, dict, "none"); }, 10002},
    };
    // Row order matters. "n" is created as a sint32 and replaced by 2 before the type clashes are
    // tried, and the empty name must be added before it can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.status) << c.what;
        // The key repeats the status of the latest call. The refusals in this table, 10002 for an
        // absent item and 10003 for one of another type, leave its message empty.
        EXPECT_EQ(key.Code(), c.status) << c.what;
        EXPECT_EQ(key.Message(), "") << c.what;
    }
    int32_t i = 0;
    double d = 0;
    const struct {
        const char* what;
        std::function<int32_t()> call;
        int32_t status;
    } reads[] = {
        {"sint32", [&] { return zuGetDictionarySInt32(key, dict, "n", &i); }, 0},
        {"double of sint32", [&] { return zuGetDictionaryDouble(key, dict, "n", &d); }, 10003},
        {"binary double", [&] { return zuGetDictionaryDouble(key, dict, "bin", &d); }, 0},
        {"absent", [&] { return zuGetDictionarySInt32(key, dict, "none", &i); }, 10002},
        {"empty name", [&] { return zuGetDictionarySInt32(key, dict, "", &i); }, 13},
    };
    for (const auto& c : reads) EXPECT_EQ(c.call(), c.status) << c.what;
    // The two reads after the successful one fail and must leave i alone. Had the empty name been
    // read, i would be 9, the value stored under it.
    EXPECT_EQ(i, 2);
    EXPECT_EQ(d, 0.1);
    // An empty name can be added, found and removed, though reading a value through it is refused
    // with 13.
    EXPECT_EQ(zuRemoveDictionaryItem(key, dict, ""), 0);
    EXPECT_EQ(zuFindDictionaryItem(key, dict, ""), 10002);
    EXPECT_EQ(zuRemoveAllDictionaryItems(key, dict), 0);
    EXPECT_TRUE(Items().GetItems().empty());
}

// The size parameter goes in as the room in the buffer and comes back as the room needed,
// terminator included. "proof" has 5 characters, so each row ends with 6: a null buffer just asks
// for the size, room for 5 gives 10004, and room for 6 gets the text.
TEST_F(zuDictionaryTest, TextsFollowTheBufferSizeProtocol) {
    ASSERT_EQ(zuAddDictionaryString(key, dict, "s", "proof"), 0);
    char buffer[8];
    const struct {
        uint32_t size;
        char* buffer;
        int32_t status;
        const char* copied;
    } cases[] = {{0, nullptr, 0, nullptr}, {5, buffer, 10004, nullptr}, {6, buffer, 0, "proof"}};
    for (const auto& c : cases) {
        // The fill makes a write visible: where no copy is expected, the first byte must still be
        // '#'.
        std::memset(buffer, '#', sizeof buffer);
        uint32_t size = c.size;
        EXPECT_EQ(zuGetDictionaryString(key, dict, "s", &size, c.buffer), c.status);
        EXPECT_EQ(size, 6u);
        if (c.copied != nullptr) EXPECT_STREQ(buffer, c.copied);
        else EXPECT_EQ(buffer[0], '#');
    }
    uint32_t size = 3;
    EXPECT_EQ(zuGetDictionaryString(key, dict, "absent", &size, buffer), 10002);
    // When the item is absent there is no size to report, so the caller's 3 stays as it was.
    EXPECT_EQ(size, 3u);
}

TEST_F(zuDictionaryTest, ListsOfNumbers) {
    const double values[3] = {1.5, 2.5, 3.5};
    const int32_t ints[2] = {-1, 7};
    // A list of zero numbers is refused with 13 even though the data pointer is valid.
    EXPECT_EQ(zuAddDictionaryDoubles(key, dict, "d", 0, values), 13);
    EXPECT_EQ(zuAddDictionarySInt32s(key, dict, "i", 0, ints), 13);
    ASSERT_EQ(zuAddDictionaryDoubles(key, dict, "d", 3, values), 0);
    ASSERT_EQ(zuAddDictionarySInt32s(key, dict, "i", 2, ints), 0);
    double out[5] = {9, 9, 9, 9, 9};
    const struct {
        uint32_t count;
        double* values;
        int32_t status;
        // With three numbers stored, room for 5 copies them, room for 2 gives 10004 and copies
        // nothing, so the first slot keeps its 9, and a null pointer asks for the count. The count
        // comes back as 3 in each row.
        double first;
    } cases[] = {{5, out, 0, 1.5}, {2, out, 10004, 9}, {0, nullptr, 0, 9}};
    for (const auto& c : cases) {
        std::fill(out, out + 5, 9.0);
        uint32_t count = c.count;
        EXPECT_EQ(zuGetDictionaryDoubles(key, dict, "d", &count, c.values), c.status);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(out[0], c.first);
        // Slot 3 lies just past the stored numbers, so it keeps its 9 even when the caller offers
        // room for 5.
        EXPECT_EQ(out[3], 9.0);
    }
    int32_t back[2] = {};
    uint32_t count = 2;
    EXPECT_EQ(zuGetDictionarySInt32s(key, dict, "i", &count, back), 0);
    EXPECT_EQ(back[1], 7);
    // A list stored as binary is read through the same function as one stored as text. The count
    // goes in as 5 and comes back as 2.
    Items().AddDoubleList("binary", {4.0, 5.0}, true);
    count = 5;
    EXPECT_EQ(zuGetDictionaryDoubles(key, dict, "binary", &count, out), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[1], 5.0);
}

TEST_F(zuDictionaryTest, TwoDimensionalLists) {
    double values[12];
    // Twelve different values, 0.25 to 11.25, so a value copied to the wrong place shows up in the
    // comparison.
    for (int i = 0; i < 12; ++i) values[i] = i + 0.25;
    const zuDoubleList in{3, 4, values};
    ASSERT_EQ(zuAddDictionaryDoubleList(key, dict, "rows", &in), 0);

    double out[16];
    const struct {
        uint32_t channels, points;
        int32_t status;
    } shapes[] = {{3, 4, 0}, {4, 3, 0}, {12, 1, 0}, {2, 8, 0}, {11, 1, 10004}, {1, 11, 10004}};
    for (const auto& s : shapes) {
        std::fill(out, out + 16, -1.0);
        zuDoubleList o{s.channels, s.points, out};
        EXPECT_EQ(zuGetDictionaryDoubleList(key, dict, "rows", &o), s.status);
        // The caller's shape is not rewritten to the stored 3 by 4, so a reader cannot learn the
        // stored shape from this call.
        EXPECT_EQ(o.channels, s.channels);
        EXPECT_EQ(o.points, s.points);
        // The values arrive as one flat run in the order they were added, whatever shape the
        // caller gave. A refused read writes nothing, so the first slot stays -1.
        if (s.status == 0) EXPECT_TRUE(std::equal(values, values + 12, out));
        else EXPECT_EQ(out[0], -1.0);
    }

    double none = 0;
    const struct {
        const char* what;
        zuDoubleList list;
        int32_t status;
        const char* message;
    } adds[] = {
        {"no points", {3, 0, values}, 13, "Invalid DoubleList size."},
        {"no channels", {0, 2, values}, 13, "Invalid DoubleList size."},
        {"counts without data", {3, 2, nullptr}, -104, "inDoubleList: invalid data pointer"},
        {"one value", {1, 1, &none}, 0, ""},
    };
    for (const auto& a : adds) {
        // A new capture for each row makes the front line belong to this row's call. For status 13
        // the logged text is the key's message with " (err = 13)" added.
        zuLogCapture log;
        EXPECT_EQ(zuAddDictionaryDoubleList(key, dict, "add", &a.list), a.status) << a.what;
        EXPECT_EQ(key.Message(), a.message) << a.what;
        if (a.status == 13) {
            EXPECT_EQ(log.Lines().front(),
                      (zuLogCapture::Line{1, "Invalid DoubleList size. (err = 13)"}));
        }
    }

    // Room for 16 values, more than any item below needs, so none of these refusals comes from a
    // lack of space.
    zuDoubleList o{4, 4, out};
    Items().AddSInt32("int", 3);
    // The rows have 2 and 1 values. Such a list can be stored directly, but reading it through the
    // exported function gives 13, while the list with no rows at all reads with 0.
    Items().AddDouble2DList("ragged", {{1, 2}, {3}});
    Items().AddDouble2DList("empty", {});
    // An item of another type gives 10002 here, the same as an absent one, whereas the scalar,
    // string list and nested dictionary reads give 10003 for it.
    const struct {
        const char* name;
        zuDoubleList list;
        int32_t status;
    } reads[] = {
        {"int", o, 10002},
        {"absent", o, 10002},
        {"", o, 13},
        {"ragged", o, 13},
        {"empty", o, 0},
        {"rows", {4, 4, nullptr}, -104},
    };
    for (const auto& r : reads) {
        // The function takes a pointer to a list it may change, so it gets a copy of the constant
        // table row.
        zuDoubleList l = r.list;
        EXPECT_EQ(zuGetDictionaryDoubleList(key, dict, r.name, &l), r.status) << r.name;
    }
}

TEST_F(zuDictionaryTest, NestedDictionariesAndStringListsAreCopies) {
    zuHandle* source = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &source), 0);
    ASSERT_EQ(zuAddDictionarySInt32(key, source, "x", 1), 0);
    ASSERT_EQ(zuAddDictionaryZUDictionary(key, dict, "nested", source), 0);
    // Changes the source after it was added. The nested item must keep x = 1, which shows that
    // adding took a copy.
    ASSERT_EQ(zuAddDictionarySInt32(key, source, "x", 2), 0);
    zuHandle* copy = nullptr;
    ASSERT_EQ(zuGetDictionaryZUDictionary(key, dict, "nested", &copy), 0);
    int32_t x = 0;
    EXPECT_EQ(zuGetDictionarySInt32(key, copy, "x", &x), 0);
    EXPECT_EQ(x, 1);
    // Changes the copy that was read out. The second read below still finds x = 1, so reading
    // hands out a separate dictionary each time and a change must be added back to take effect.
    ASSERT_EQ(zuAddDictionarySInt32(key, copy, "x", 3), 0);
    zuHandle* again = nullptr;
    ASSERT_EQ(zuGetDictionaryZUDictionary(key, dict, "nested", &again), 0);
    EXPECT_EQ(zuGetDictionarySInt32(key, again, "x", &x), 0);
    EXPECT_EQ(x, 1);
    // The same dictionary as target and source: a copy as it was before.
    ASSERT_EQ(zuAddDictionaryZUDictionary(key, source, "self", source), 0);
    const qvDictionary* self = nullptr;
    ASSERT_EQ(zuHandleObject<zuDictionary>(source)->Get().GetDictionary("self", self), 0);
    // The one item is x. The copy was taken before "self" went into the target, so it does not
    // contain itself.
    EXPECT_EQ(self->GetItems().size(), 1u);
    // A handle of the wrong kind gives -103, whereas a clash with an existing item of another type
    // gives 10003, as the "int" rows below show.
    EXPECT_EQ(zuAddDictionaryZUDictionary(key, dict, "nested", list), -103);
    Items().AddSInt32("int", 1);
    EXPECT_EQ(zuAddDictionaryZUDictionary(key, dict, "int", source), 10003);
    // The failed read must leave the handle in copy as it is. If it were overwritten, the release
    // below would miss the dictionary read earlier and the live count in TearDown would be off.
    EXPECT_EQ(zuGetDictionaryZUDictionary(key, dict, "int", &copy), 10003);
    for (zuHandle* h : {source, copy, again}) zuRelease(h);

    ASSERT_EQ(zuAddToStringList(key, list, "C"), 0);
    ASSERT_EQ(zuAddToStringList(key, list, "MY"), 0);
    // Three different refusals: a null list gives -102, a null name 13, and a handle that is not a
    // string list -103.
    EXPECT_EQ(zuAddDictionaryStrings(key, dict, "inks", nullptr), -102);
    EXPECT_EQ(zuAddDictionaryStrings(key, dict, nullptr, list), 13);
    EXPECT_EQ(zuAddDictionaryStrings(key, dict, "inks", dict), -103);
    ASSERT_EQ(zuAddDictionaryStrings(key, dict, "inks", list), 0);
    // Added after the list was stored, so the stored copy must still hold just "C" and "MY", which
    // gives the count of 2.
    ASSERT_EQ(zuAddToStringList(key, list, "K"), 0);
    zuHandle* names = nullptr;
    ASSERT_EQ(zuGetDictionaryStrings(key, dict, "inks", &names), 0);
    uint32_t count = 0;
    EXPECT_EQ(zuGetStringListSize(key, names, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(zuGetDictionaryStrings(key, dict, "int", &names), 10003);
    zuRelease(names);
}

TEST_F(zuDictionaryTest, StringLists) {
    // Starts at 9 so that the 0 for an empty list is seen to be written by the call.
    uint32_t count = 9;
    EXPECT_EQ(zuGetStringListSize(key, list, &count), 0);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(zuAddToStringList(key, list, "a"), 0);
    ASSERT_EQ(zuAddToStringList(key, list, "bc"), 0);
    ASSERT_EQ(zuAddToStringList(key, list, ""), 0);
    // An empty string is a valid entry, but a null one is refused and adds nothing, so the size is
    // 3 and not 4.
    EXPECT_EQ(zuAddToStringList(key, list, nullptr), 13);
    EXPECT_EQ(zuGetStringListSize(key, list, &count), 0);
    EXPECT_EQ(count, 3u);
    char buffer[4];
    const struct {
        uint32_t index, size;
        char* buffer;
        int32_t status;
        uint32_t sizeAfter;
        // Sizes include the terminator: "bc" at index 1 needs 3 and the empty string at index 2
        // needs 1. Valid indexes end at 2, so index 3 gives 108 and leaves the size at 7, unlike a
        // short buffer, which reports the size needed.
        const char* copied;
    } cases[] = {
        {1, 0, nullptr, 0, 3, nullptr},  {1, 3, buffer, 0, 3, "bc"},
        {1, 2, buffer, 10004, 3, nullptr}, {2, 1, buffer, 0, 1, ""},
        {3, 7, buffer, 108, 7, nullptr},
    };
    for (const auto& c : cases) {
        std::memset(buffer, '#', sizeof buffer);
        uint32_t size = c.size;
        EXPECT_EQ(zuGetStringListItem(key, list, c.index, &size, c.buffer), c.status) << c.index;
        EXPECT_EQ(size, c.sizeAfter);
        if (c.copied != nullptr) EXPECT_STREQ(buffer, c.copied);
        else EXPECT_EQ(buffer[0], '#');
    }
    EXPECT_EQ(zuRemoveAllStringListItems(key, list), 0);
    EXPECT_EQ(zuGetStringListSize(key, list, &count), 0);
    EXPECT_EQ(count, 0u);
    uint32_t size = 0;
    // Once the list is emptied, index 0 is out of range too, and even a plain size query is
    // refused.
    EXPECT_EQ(zuGetStringListItem(key, list, 0, &size, nullptr), 108);
}

TEST_F(zuDictionaryTest, EveryItemKindSurvivesSaveAndLoad) {
    // The first value has seven decimals on purpose: the saved text keeps six, so it comes back
    // rounded as 1.123457, while -2.5 comes back exactly.
    const double doubles[2] = {1.1234567, -2.5};
    const int32_t ints[3] = {1, -2, 2147483647};
    double rows[4] = {0.5, 1.5, 2.5, 3.5};
    const zuDoubleList in{2, 2, rows};
    zuHandle* nested = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &nested), 0);
    ASSERT_EQ(zuAddDictionaryString(key, nested, "deep", "down"), 0);
    ASSERT_EQ(zuAddToStringList(key, list, "one"), 0);
    ASSERT_EQ(zuAddToStringList(key, list, "two words"), 0);
    // The file is tagged text, so the angle brackets, ampersand and quotes must be escaped on
    // saving and restored on loading for this string to come back unchanged.
    ASSERT_EQ(zuAddDictionaryString(key, dict, "s", "text <&> \"quoted\""), 0);
    ASSERT_EQ(zuAddDictionaryStrings(key, dict, "sl", list), 0);
    ASSERT_EQ(zuAddDictionaryDouble(key, dict, "d", 3.14159265), 0);
    ASSERT_EQ(zuAddDictionaryDoubles(key, dict, "dl", 2, doubles), 0);
    ASSERT_EQ(zuAddDictionarySInt32(key, dict, "i", -42), 0);
    ASSERT_EQ(zuAddDictionarySInt32s(key, dict, "il", 3, ints), 0);
    ASSERT_EQ(zuAddDictionaryDoubleList(key, dict, "2d", &in), 0);
    ASSERT_EQ(zuAddDictionaryZUDictionary(key, dict, "n", nested), 0);
    // The dictionary holds its own copy by now, so the nested handle can go before the save.
    zuRelease(nested);

    const std::string path = folder + "a.dict";
    ASSERT_EQ(zuSaveDictionary(key, dict, path.c_str()), 0);
    zuHandle* loaded = nullptr;
    ASSERT_EQ(zuLoadDictionary(key, path.c_str(), &loaded), 0);
    const qvDictionary& back = zuHandleObject<zuDictionary>(loaded)->Get();
    EXPECT_EQ(back.GetItems().size(), Items().GetItems().size());
    double d = 0;
    EXPECT_EQ(zuGetDictionaryDouble(key, loaded, "d", &d), 0);
    EXPECT_EQ(d, 3.141593);  // six decimals in the text form
    double dl[2];
    uint32_t count = 2;
    EXPECT_EQ(zuGetDictionaryDoubles(key, loaded, "dl", &count, dl), 0);
    EXPECT_EQ(dl[0], 1.123457);
    EXPECT_EQ(dl[1], -2.5);
    int32_t il[3];
    count = 3;
    EXPECT_EQ(zuGetDictionarySInt32s(key, loaded, "il", &count, il), 0);
    EXPECT_TRUE(std::equal(ints, ints + 3, il));
    char text[64];
    uint32_t size = sizeof text;
    EXPECT_EQ(zuGetDictionaryString(key, loaded, "s", &size, text), 0);
    EXPECT_STREQ(text, "text <&> \"quoted\"");
    double out[4];
    zuDoubleList o{2, 2, out};
    EXPECT_EQ(zuGetDictionaryDoubleList(key, loaded, "2d", &o), 0);
    EXPECT_TRUE(std::equal(rows, rows + 4, out));
    zuHandle* names = nullptr;
    ASSERT_EQ(zuGetDictionaryStrings(key, loaded, "sl", &names), 0);
    // Each read overwrites size with the room its text needed, so it is set back to the real
    // buffer size before the next one.
    size = sizeof text;
    EXPECT_EQ(zuGetStringListItem(key, names, 1, &size, text), 0);
    EXPECT_STREQ(text, "two words");
    zuHandle* n = nullptr;
    ASSERT_EQ(zuGetDictionaryZUDictionary(key, loaded, "n", &n), 0);
    size = sizeof text;
    EXPECT_EQ(zuGetDictionaryString(key, n, "deep", &size, text), 0);
    EXPECT_STREQ(text, "down");
    int32_t i = 0;
    EXPECT_EQ(zuGetDictionarySInt32(key, loaded, "i", &i), 0);
    EXPECT_EQ(i, -42);
    for (zuHandle* h : {loaded, names, n}) zuRelease(h);
}

TEST_F(zuDictionaryTest, SavingAndLoadingFailures) {
    const std::string file = folder + "b.dict";
    ASSERT_EQ(zuSaveDictionary(key, dict, file.c_str()), 0);
    const std::string bad = folder + "bad.dict";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the load. The first two lines are well formed and the third is broken, so the error
    // comes after an item has already been read.
    std::ofstream(bad) << "<dictionary key=\"Root\">\n<sint32 key=\"a\">1</sint32>\n<oops\n";
    // A marker value that is never dereferenced. It must still be there after the failed loads,
    // which shows that they do not touch the caller's handle.
    zuHandle* loaded = reinterpret_cast<zuHandle*>(0x1);
    const struct {
        const char* what;
        std::function<int32_t()> call;
        int32_t status;
        std::string message;
    } cases[] = {
        {"save to a folder", [&] { return zuSaveDictionary(key, dict, folder.c_str()); }, 17,
         "invalid file path"},
        {"save into a missing folder",
         [&] { return zuSaveDictionary(key, dict, (folder + "no/x.dict").c_str()); }, 17,
         "invalid file path"},
        {"save a string list", [&] { return zuSaveDictionary(key, list, file.c_str()); }, -103,
         "invalid dictionary object"},
        {"load a missing file",
         [&] { return zuLoadDictionary(key, (folder + "none").c_str(), &loaded); }, 16, ""},
        {"load a folder", [&] { return zuLoadDictionary(key, folder.c_str(), &loaded); }, 16, ""},
        {"load bad text", [&] { return zuLoadDictionary(key, bad.c_str(), &loaded); }, 10001,
         "parse error at line "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.status) << c.what;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the line number and what follows it open.
        if (c.status == 10001) EXPECT_EQ(key.Message().rfind(c.message, 0), 0u) << key.Message();
        else EXPECT_EQ(key.Message(), c.message) << c.what;
    }
    EXPECT_EQ(loaded, reinterpret_cast<zuHandle*>(0x1));

    // A writer failure passes its status on and leaves the old file as it was.
    std::ifstream before(file);
    // Read before "new" is added, so a save that did go through would make the later comparison
    // fail.
    std::stringstream old;
    old << before.rdbuf();
    ASSERT_EQ(zuAddDictionarySInt32(key, dict, "new", 1), 0);
    // The folder takes no new file, for root as well.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    {
        const qvPermissionBitsCount bitsCount;
        if (qvPermissionBitsCount::StillWritable(folder)) {
            qvTestSkipRow("a writer failure: a folder at mode 500 takes new files here");
        } else {
            EXPECT_EQ(zuSaveDictionary(key, dict, file.c_str()), 35);
            EXPECT_NE(key.Message().find("qvIOException"), std::string::npos) << key.Message();
        }
    }
    // Write permission must come back before TearDown, which could not delete the files otherwise.
    chmod(folder.c_str(), 0700);
    std::ifstream after(file);
    std::stringstream now;
    now << after.rdbuf();
    EXPECT_EQ(now.str(), old.str());
    // No file can be made beside this one, whoever runs the test.
    const auto comm = [] {
        std::ifstream in("/proc/self/comm");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string name = comm();
    EXPECT_EQ(zuSaveDictionary(key, dict, "/proc/self/comm"), 35);
    EXPECT_NE(key.Message().find("qvIOException"), std::string::npos);
    EXPECT_EQ(comm(), name);
}

// A dictionary holding a number the loader refuses is never saved: the save
// names the item's key and leaves the old file, and nothing beside it.
TEST_F(zuDictionaryTest, NumbersThatWouldNotLoadAreNotSaved) {
    const std::string file = folder + "a.dict";
    ASSERT_EQ(zuAddDictionaryDouble(key, dict, "kept", 0.5), 0);
    ASSERT_EQ(zuSaveDictionary(key, dict, file.c_str()), 0);
    std::ifstream before(file);
    std::stringstream old;
    old << before.rdbuf();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::function<void(zuHandle*)> fill;
        // The key that the message must name. For an item in a nested dictionary it is the path,
        // with the names joined by a slash.
        const char* key;
    } cases[] = {
        {"NaN", [&](zuHandle* d) { EXPECT_EQ(zuAddDictionaryDouble(key, d, "x", nan), 0); }, "x"},
        {"infinity in a list",
         [&](zuHandle* d) {
             const double values[] = {1.0, -inf};
             EXPECT_EQ(zuAddDictionaryDoubles(key, d, "list", 2, values), 0);
         },
         "list"},
        {"NaN in a nested dictionary",
         [&](zuHandle* d) {
             qvDictionary inner;
             inner.AddDouble("y", nan, false);
             EXPECT_EQ(zuHandleObject<zuDictionary>(d)->Get().AddDictionary("inner", inner), 0);
         },
         "inner/y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zuHandle* d = nullptr;
        ASSERT_EQ(zuCreateDictionary(key, &d), 0);
        c.fill(d);
        // One target already exists and the other does not: the first must keep its contents, the
        // second must not be created.
        for (const std::string& path : {file, folder + "b.dict"}) {
            EXPECT_EQ(zuSaveDictionary(key, d, path.c_str()), 13);
            EXPECT_EQ(key.Message(), std::string("item \"") + c.key + "\" is not a finite number");
        }
        zuRelease(d);
        std::ifstream after(file);
        std::stringstream now;
        now << after.rdbuf();
        EXPECT_EQ(now.str(), old.str());
        struct stat info;
        // stat fails when there is no such file, so a result other than 0 means the refused save
        // left no b.dict.
        EXPECT_NE(stat((folder + "b.dict").c_str(), &info), 0);
    }
}

// Two threads add each of two dictionaries into the other: the locks are
// taken in one order whatever the parameter order.
TEST_F(zuDictionaryTest, SwappedRolesNeverDeadlock) {
    zuHandle* other = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &other), 0);
    Items().AddSInt32("a", 1);
    const auto worker = [](zuHandle* target, zuHandle* source) {
        // Each thread uses its own key, because a key holds the status and message of its latest
        // call and two threads would overwrite each other's.
        zuHandle* k = zuCreateKey();
        int32_t failures = 0;
        // Each add replaces "n" with a copy of all the other dictionary holds at that moment. When
        // the threads take turns, each copy contains the one before it, so the nesting can get up
        // to about 600 levels deep.
        for (int i = 0; i < 300; ++i) failures += zuAddDictionaryZUDictionary(k, target, "n", source) != 0;
        // Target and source are the same dictionary here, so the call must not wait for a lock it
        // already holds.
        failures += zuAddDictionaryZUDictionary(k, target, "self", target) != 0;
        zuRelease(k);
        return failures;
    };
    // The async policy starts a real thread at once. With a deferred task, wait_for would return
    // deferred and never ready.
    auto one = std::async(std::launch::async, worker, dict, other);
    auto two = std::async(std::launch::async, worker, other, dict);
    ASSERT_EQ(one.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(two.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(one.get(), 0);
    EXPECT_EQ(two.get(), 0);
    // Comes after both get calls, so no worker is still using the handle.
    zuRelease(other);
}

}  // namespace
