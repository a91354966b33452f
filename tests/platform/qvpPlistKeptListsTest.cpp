// The lists qvpPlistParse keeps: a refused list read again is refused with
// the same words at once, a desk's records of years are read once while they
// have not changed, threads that read lists at once each get the tree of
// the bytes they gave, and a file read again while it has not changed is
// not read at all.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "qvAllocationCounter.h"
#include "qvpBinaryPlists.h"
#include "qvTestTempFolder.h"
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
// (3.1 MB of XML, a tree of 14.4 MB as the readers count it), are read once
// while they have not changed, as a smaller list is: read again, with other
// lists read between, they are a copy of the tree read before, which shares
// it, and cost no allocation.
TEST(qvpPlist, ADesksRecordsOfYearsAreReadOnceWhileTheyHaveNotChanged) {
    const qvpPlist records = DeskRecords(5000);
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

namespace {

// The bytes the calling thread has read so far (its rchar): none where the
// system does not count them.
std::optional<uint64_t> BytesReadSoFar() {
    std::ifstream io("/proc/thread-self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return std::nullopt;
}

// How long ago the file at path last changed (its times of change), in
// seconds; a time to come is less than none.
double SecondsSinceChange(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto seconds = [](const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) * 1e-9; };
    return seconds(now) - std::max(seconds(status.st_mtim), seconds(status.st_ctim));
}

}  // namespace

// A file read again while it has not changed is not read at all: its list
// is handed on as the list kept of it, a copy of the tree read before with
// the slips its reading read past, or the words of its refusal. A file
// changed in place is read anew, however it was changed: rewritten with its
// size and its time of modification put back (utimensat), its time of change
// tells. One that changed less than a step of its file system's times before
// it is read (2 seconds; 0.1 s where its times are finer than a millisecond)
// has its bytes read each time (a write within that step may leave every
// time as it was), and one that is gone fails as it always did.
// Threads that read files at once each get their file's tree.
TEST(qvpPlist, AFileReadAgainWhileItHasNotChangedIsNotReadAgain) {
    const qvTestTempFolder folder("qvpkept");
    ASSERT_FALSE(folder.path.empty());
    const std::string records = folder.path + "/MonitorInfo.plist", damaged = folder.path + "/Damaged.plist",
                      edited = folder.path + "/SystemSetting.plist", other = folder.path + "/Other.plist";
    // The records after a comment before the declaration, a slip read past.
    const qvpPlist desk = DeskRecords(300);
    const std::string recordsText = "<!-- kept -->\n" + qvpPlistToXML(desk);
    const auto settings = [](const char* target) {
        qvpPlist list = qvpPlist::MakeDictionary();
        list.Set("TargetY", qvpPlist::String(target));
        list.Set("Notes", qvpPlist::String(std::string(20000, 'n')));
        return list;
    };
    const struct {
        const std::string& path;
        std::string bytes;
    } files[] = {
        {records, recordsText},
        {damaged, "<plist><dict><key>a</key></dict></plist>" + std::string(20000, ' ')},
        {edited, qvpPlistToXML(settings("120"))},
        {other, qvpPlistToXML(settings("90"))},
    };
    // Each written, its time of modification an hour back, and let settle.
    const timespec anHourAgo{::time(nullptr) - 3600, 0};
    for (const auto& file : files) {
        std::ofstream(file.path, std::ios::binary) << file.bytes;
        const timespec times[2] = {anHourAgo, anHourAgo};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.path.c_str(), times, 0), 0) << file.path;
    }
    for (int i = 0; i < 300 && SecondsSinceChange(edited) < 2.2; ++i) ::usleep(100000);
    ASSERT_GE(SecondsSinceChange(edited), 2.2);
    if (!BytesReadSoFar()) GTEST_SKIP() << "the system does not count the bytes a thread reads (/proc/thread-self/io)";
    // A file read: whether it read, the bytes it took, and the words.
    struct Reading {
        bool read = false;
        uint64_t bytes = 0;
        std::string error;
        std::vector<qvpPlistSlip> slips;
    };
    const auto readFile = [](const std::string& path, qvpPlist& out) {
        Reading reading;
        const uint64_t before = BytesReadSoFar().value_or(0);
        reading.read = qvpPlistReadFile(path, out, &reading.error, &reading.slips);
        reading.bytes = BytesReadSoFar().value_or(0) - before;
        return reading;
    };
    // What reading the counts themselves takes.
    const uint64_t none = 4096;

    // The records, five times: their bytes read once.
    qvpPlist first;
    const Reading firstReading = readFile(records, first);
    ASSERT_TRUE(firstReading.read) << firstReading.error;
    EXPECT_GE(firstReading.bytes, recordsText.size());
    EXPECT_TRUE(first == desk);
    for (int again = 0; again < 4; ++again) {
        SCOPED_TRACE("read again " + std::to_string(again + 1));
        qvpPlist out;
        const Reading reading = readFile(records, out);
        ASSERT_TRUE(reading.read) << reading.error;
        EXPECT_LT(reading.bytes, none);
        EXPECT_EQ(&std::as_const(out).GetDictionary(), &std::as_const(first).GetDictionary());
        ASSERT_EQ(reading.slips.size(), 1u);
        EXPECT_EQ(reading.slips.front().line, 1u);
        EXPECT_EQ(reading.slips.front().what, "a comment before the XML declaration");
    }
    // A refused list, refused again with the same words, unread.
    {
        qvpPlist out = qvpPlist::String("untouched");
        const Reading refused = readFile(damaged, out), again = readFile(damaged, out);
        EXPECT_FALSE(refused.read);
        EXPECT_EQ(refused.error.rfind("not a property list: line 1", 0), 0u) << refused.error;
        EXPECT_GE(refused.bytes, files[1].bytes.size());
        EXPECT_FALSE(again.read);
        EXPECT_EQ(again.error, refused.error);
        EXPECT_LT(again.bytes, none);
        EXPECT_TRUE(out == qvpPlist::String("untouched"));
    }

    // Threads reading two settled files at once, and a list of their own.
    {
        qvpPlist kept;
        ASSERT_TRUE(readFile(other, kept).read);
        int wrong[2] = {0, 0};
        const auto work = [&](int which) {
            for (int round = 0; round < 200; ++round) {
                qvpPlist out;
                wrong[which] += !qvpPlistReadFile(round % 2 ? records : other, out) ||
                                !(out == (round % 2 ? desk : settings("90")));
                const std::string mine = qvpPlistToXML(settings(std::to_string(which * 1000 + round).c_str()));
                wrong[which] += !qvpPlistParse(reinterpret_cast<const uint8_t*>(mine.data()), mine.size(), out) ||
                                !(out == settings(std::to_string(which * 1000 + round).c_str()));
            }
        };
        std::thread a(work, 0), b(work, 1);
        a.join();
        b.join();
        EXPECT_EQ(wrong[0], 0);
        EXPECT_EQ(wrong[1], 0);
    }

    // The settings, read, then edited in place: 120 made 121, the file's
    // size and its time of modification as they were.
    qvpPlist before;
    ASSERT_TRUE(readFile(edited, before).read);
    ASSERT_TRUE(readFile(edited, before).bytes < none);
    struct stat old {}, now {};
    ASSERT_EQ(::stat(edited.c_str(), &old), 0);
    const size_t at = files[2].bytes.find("<string>120</string>");
    ASSERT_NE(at, std::string::npos);
    const int fd = ::open(edited.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "1", 1, off_t(at + 10)), 1);
    ::close(fd);
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, edited.c_str(), times, 0), 0);
    ASSERT_EQ(::stat(edited.c_str(), &now), 0);
    ASSERT_EQ(now.st_ino, old.st_ino);
    ASSERT_EQ(now.st_size, old.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    qvpPlist after;
    const Reading anew = readFile(edited, after);
    ASSERT_TRUE(anew.read) << anew.error;
    EXPECT_GE(anew.bytes, files[2].bytes.size());
    EXPECT_TRUE(after == settings("121"));
    // Changed a moment ago: read each time while that is under 2 seconds.
    for (int again = 0; again < 2; ++again) {
        qvpPlist out;
        const Reading reading = readFile(edited, out);
        EXPECT_TRUE(out == settings("121"));
        if (SecondsSinceChange(edited) < 1.5) {
            EXPECT_GE(reading.bytes, files[2].bytes.size()) << "read again " << again + 1;
        }
    }

    // Written as a program writes a file, on a file system whose times are
    // finer than a millisecond: settled a tenth of a second on, its bytes
    // read once. A time to come never settles: read each time.
    {
        const std::string fresh = folder.path + "/Fresh.plist";
        std::ofstream(fresh, std::ios::binary) << qvpPlistToXML(settings("122"));
        struct stat status;
        ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
        if (status.st_mtim.tv_nsec % 1000000 != 0 && status.st_ctim.tv_nsec % 1000000 != 0) {
            for (int i = 0; i < 300 && SecondsSinceChange(fresh) < 0.2; ++i) ::usleep(20000);
            qvpPlist first, again;
            EXPECT_GE(readFile(fresh, first).bytes, files[2].bytes.size());
            EXPECT_LT(readFile(fresh, again).bytes, none);
            EXPECT_TRUE(again == settings("122"));
        }
        const timespec later{::time(nullptr) + 3600, 123456789};
        const timespec times[2] = {later, later};
        ASSERT_EQ(::utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
        for (int again = 0; again < 2; ++again) {
            qvpPlist out;
            EXPECT_GE(readFile(fresh, out).bytes, files[2].bytes.size()) << "read again " << again + 1;
        }
    }

    // A file kept and gone: it cannot be read, as ever.
    ASSERT_EQ(::unlink(records.c_str()), 0);
    qvpPlist out;
    std::string error;
    EXPECT_FALSE(qvpPlistReadFile(records, out, &error));
    EXPECT_EQ(error, "cannot read " + records + ": No such file or directory");
}
