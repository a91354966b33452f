// The lists qvpPlistParse keeps: a refused list read again is refused with
// the same words at once, a desk's records of years are read once while they
// have not changed, and threads that read lists at once each get the tree of
// the bytes they gave.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qvAllocationCounter.h"
#include "qvpBinaryPlists.h"
#include "qvpPlist.h"

namespace {

bool Parse(const std::string& bytes, qvpPlist& out, std::string* error = nullptr,
           std::vector<qvpPlistSlip>* slips = nullptr) {
    return qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, error, slips);
}

// A settings file as the suite writes it, with the comment on a line of its
// own after each of its first pairs, as many as comments.
std::string SettingsWith(const std::string& comment, int comments) {
    qvpPlist settings = qvpPlist::MakeDictionary();
    const char* const keys[] = {"AutoCheck", "Desk", "Gamma", "Lifespan", "LuminanceMode", "TargetY", "Zone", "Zoom"};
    for (const char* key : keys) settings.Set(key, qvpPlist::String(std::string(key) + " value"));
    std::string text = qvpPlistToXML(settings);
    size_t at = 0;
    for (int k = 0; k < comments && (at = text.find("</string>\n", at)) != std::string::npos; ++k) {
        at += 10;
        text.insert(at, "\t" + comment + "\n");
        at += comment.size() + 2;
    }
    return text;
}

std::string BigEndian(uint64_t value, int n) {
    std::string bytes;
    for (int k = n - 1; k >= 0; --k) bytes += char(value >> (8 * k));
    return bytes;
}

}  // namespace

// A list refused is kept with the lists read, its words with it: the same
// bytes read again are refused with the same words at once, the work of its
// reading not done again (a damaged text of 64 readings took 0.06 s of CPU
// each time, and a run reads a settings file eight or nine times); they give
// no values and no slips. A refused list goes as a list
// read does, once four others are read after it.
TEST(qvpPlist, ARefusedListReadAgainIsRefusedWithTheSameWordsAtOnce) {
    // Six comments of two ends each, "-- >" and "-->" (64 readings), and a
    // mistyped end tag that every reading meets.
    std::string typo = SettingsWith("<!-- a -- > b -->", 6);
    typo.replace(typo.rfind("</string>"), 9, "</strin>");
    const struct {
        const char* what;
        std::string bytes;
        std::string error;  // how it starts
        long allocations;   // the least its reading makes
    } rows[] = {
        {"a settings file of 64 readings, none of which reads", typo, "not a property list: line ", 1000},
        {"an XML list of a key without its value", "<plist><dict><key>a</key></dict></plist>",
         "not a property list: line 1", 2},
        {"a binary list that would take more than it may to write",
         BinaryList({"\xAF\x12" + BigEndian(60000, 4) + std::string(60000, '\x01'), "\x10\x07"}),
         "a list that would take ", 2},
        {"a binary list whose values would take more memory than they may",
         BinaryList({"\xAF\x12" + BigEndian(60000, 4) + std::string(60000, '\x01'), "\xD0"}),
         "a list whose values would take ", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto parse = [&](std::string& error, long& allocations) {
            qvpPlist out = qvpPlist::String("untouched");
            std::vector<qvpPlistSlip> slips = {{1, "a slip from before"}};
            bool read = true;
            allocations = qvAllocationsOf([&] { read = Parse(row.bytes, out, &error, &slips); });
            EXPECT_FALSE(read);
            EXPECT_TRUE(out == qvpPlist::String("untouched"));
            EXPECT_TRUE(slips.empty());
        };
        std::string first, again, later;
        long firstAllocations = 0, againAllocations = 0, laterAllocations = 0;
        parse(first, firstAllocations);
        EXPECT_EQ(first.rfind(row.error, 0), 0u) << first;
        parse(again, againAllocations);
        EXPECT_EQ(again, first);
        // Read anew once four other lists are read after it.
        for (int other = 0; other < 4; ++other) {
            qvpPlist out;
            ASSERT_TRUE(Parse(BinaryList({"\xA1\x01", "\x51" + std::to_string(other)}), out));
        }
        parse(later, laterAllocations);
        EXPECT_EQ(later, first);
        if (qvAllocationCountingAvailable()) {
            // The words handed over, no more.
            EXPECT_LE(againAllocations, 1);
            EXPECT_GE(laterAllocations, row.allocations);
            EXPECT_GE(firstAllocations, row.allocations);
        }
    }
    if (!qvAllocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is not available: what reading again costs is unchecked";
}

// A desk's records of years, 5,000 of them as the calibrator writes them
// (3.4 MB of XML, a tree of 15 MB as the readers count it), are read once
// while they have not changed, as a smaller list is: read again, with other
// lists read between, they are a copy of the tree read before, which shares
// it, and cost no allocation.
TEST(qvpPlist, ADesksRecordsOfYearsAreReadOnceWhileTheyHaveNotChanged) {
    qvpPlist records = qvpPlist::MakeDictionary();
    for (int i = 0; i < 5000; ++i) {
        char identity[64], day[32];
        std::snprintf(identity, sizeof identity, "QVL_Qorvel Proof_QP%05d", i);
        std::snprintf(day, sizeof day, "202612%02d103000", 1 + i % 16);
        qvpPlist record = qvpPlist::MakeDictionary();
        const std::pair<const char*, std::string> fields[] = {
            {"MonI", identity}, {"Dsig", "1"}, {"Cali", "1"}, {"Chng", day}, {"LstC", day}, {"Life", "86400"},
            {"Type", "Qorvel Proof"}, {"Prof", std::string(identity) + ".icc"}, {"X_mm", "597"}, {"Y_mm", "336"},
            {"Shrp", "100"}, {"Temp", "6500.000000"}};
        for (const auto& [key, value] : fields) record.Set(key, qvpPlist::String(value));
        records.Set(identity, record);
    }
    const std::string text = qvpPlistToXML(records);
    ASSERT_GT(text.size(), 3000000u);
    qvpPlist first;
    std::string error;
    ASSERT_TRUE(Parse(text, first, &error)) << error;
    EXPECT_TRUE(first == records);
    for (int other = 0; other < 3; ++other) {
        qvpPlist out;
        ASSERT_TRUE(Parse(BinaryList({"\xA1\x01", "\x51" + std::to_string(other)}), out));
    }
    qvpPlist again;
    bool read = false;
    const long allocations = qvAllocationsOf([&] { read = Parse(text, again, &error); });
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(&std::as_const(again).GetDictionary(), &std::as_const(first).GetDictionary());
    EXPECT_TRUE(again == records);
    if (!qvAllocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is not available: what reading again costs is unchecked";
    EXPECT_EQ(allocations, 0);
}

// Two threads read lists at once, over and over: the same list, one of their
// own (new each round, so that each thread's lists push the other's out of
// the lists kept), and a refused one. Each gets the tree or the words of the
// bytes it gave. The lists kept are shared by every thread, under a lock: a
// build with ThreadSanitizer (QV_SANITIZE_THREAD) stops on the first race.
TEST(qvpPlist, ThreadsReadingListsAtOnceEachGetTheTreeOfTheirBytes) {
    const auto tree = [](const std::string& tag) {
        qvpPlist top = qvpPlist::MakeArray();
        top.GetArray() = {qvpPlist::String(std::string(32, 't') + tag), qvpPlist::Integer(7)};
        return top;
    };
    const auto xml = [&](const std::string& tag) { return qvpPlistToXML(tree(tag)); };
    const auto binary = [](const std::string& tag) {
        const std::string text = std::string(32, 't') + tag;
        return BinaryList({"\xA2\x01\x02", "\x5F\x10" + std::string(1, char(text.size())) + text, "\x10\x07"});
    };
    const std::string same = xml("shared"), sameBinary = binary("shared binary");
    const std::string refused = "<plist><dict><key>a</key></dict></plist>";
    std::string refusal;
    {
        qvpPlist out;
        ASSERT_FALSE(Parse(refused, out, &refusal));
    }
    const qvpPlist sameTree = tree("shared"), sameBinaryTree = tree("shared binary");
    const int rounds = 300;
    int wrong[2] = {0, 0};
    const auto work = [&](int which) {
        for (int round = 0; round < rounds; ++round) {
            const std::string mine = "thread " + std::to_string(which) + " round " + std::to_string(round);
            qvpPlist out;
            std::string error;
            wrong[which] += !Parse(same, out) || !(out == sameTree);
            wrong[which] += !Parse(round % 2 ? xml(mine) : binary(mine), out) || !(out == tree(mine));
            wrong[which] += !Parse(sameBinary, out) || !(out == sameBinaryTree);
            wrong[which] += Parse(refused, out, &error) || error != refusal;
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}
