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
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "qvAllocationCounter.h"
#include "qvpBinaryPlists.h"
#include "qvTestTempFolder.h"
#include "qvpPlist.h"
#include "qvpPlistFileCache.h"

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
         BinaryList({"\xAF\x12" + BigEndian(80000, 4) + std::string(80000, '\x01'), "\xD0"}),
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
// (3.1 MB of XML, a tree of 12.6 MB as the readers count it), are read once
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

double MonotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A file read: whether it read, the bytes it took, and the words.
struct Reading {
    bool read = false;
    uint64_t bytes = 0;
    std::string error;
    std::vector<qvpPlistSlip> slips;
};
Reading ReadFile(const std::string& path, qvpPlist& out) {
    Reading reading;
    const uint64_t before = BytesReadSoFar().value_or(0);
    reading.read = qvpPlistReadFile(path, out, &reading.error, &reading.slips);
    reading.bytes = BytesReadSoFar().value_or(0) - before;
    return reading;
}
// What reading the counts themselves takes, at the most: a file read
// unread takes less, one read takes its bytes.
const uint64_t kNone = 4096;

// A settings file of one setting and a note of 20,000 letters.
qvpPlist Settings(const std::string& target) {
    qvpPlist list = qvpPlist::MakeDictionary();
    list.Set("TargetY", qvpPlist::String(target));
    list.Set("Notes", qvpPlist::String(std::string(20000, 'n')));
    return list;
}

// File systems by their kinds, the magic numbers statfs(2) names them by
// (f_type): each disk of this machine's, whose times the kernel stamps by
// the run's own clock, and some of the others, whose times are a server's,
// their own, or none at all.
struct FileSystemKind {
    uint32_t magic;
    const char* name;
    bool disk;
};
constexpr uint32_t kExt4 = 0xEF53, kNFS = 0x6969, kSMB2 = 0xFE534D42, kFUSE = 0x65735546;
const FileSystemKind kFileSystemKinds[] = {
    {kExt4, "ext4", true},
    {0x58465342, "XFS", true},
    {0x9123683E, "Btrfs", true},
    {0x01021994, "tmpfs", true},
    {0x858458F6, "ramfs", true},
    {0xF2F52010, "F2FS", true},
    {0x2FC12FC1, "ZFS", true},
    {0xCA451A4E, "bcachefs", true},
    {0x3153464A, "JFS", true},
    {0x52654973, "ReiserFS", true},
    {0x00003434, "NILFS", true},
    {0x794C7630, "overlayfs", true},
    {0x00004D44, "FAT", true},
    {0x2011BAB0, "exFAT", true},
    {kNFS, "NFS", false},
    {kSMB2, "SMB2", false},
    {0xFF534D42, "CIFS", false},
    {kFUSE, "FUSE", false},
    {0x01021997, "9p", false},
    {0x12345678, "a kind no list names", false},
};
// Whether the file system of the kind magic is a disk of this machine's: no
// kind but those named so is.
bool DiskKind(uint32_t magic) {
    for (const FileSystemKind& kind : kFileSystemKinds)
        if (kind.magic == magic) return kind.disk;
    return false;
}
// A kind as a message names it: "ext4", or its magic number.
std::string KindName(uint32_t magic) {
    for (const FileSystemKind& kind : kFileSystemKinds)
        if (kind.magic == magic) return kind.name;
    char name[16];
    std::snprintf(name, sizeof name, "0x%X", unsigned(magic));
    return name;
}
// The kind of the file system that holds path, as statfs gives it.
uint32_t KindOf(const std::string& path) {
    struct statfs kind {};
    EXPECT_EQ(::statfs(path.c_str(), &kind), 0) << path;
    return uint32_t(kind.f_type);
}

}  // namespace

// A file read again while it has not changed is not read at all, on a disk
// of this machine's (elsewhere its bytes are read, and found the same): its
// list is handed on as the list kept of it, a copy of the tree read before
// with the slips its reading read past, or the words of its refusal, for
// every file a run reads, however many (eight here, each read in turn). A
// file changed in place is read anew, however it was changed: rewritten
// with its size and its time of modification put back (utimensat), its time
// of change tells. A file once seen settles a step of its times after its
// last change (2 seconds at the most) on any file system, whatever its
// clock; one that is gone fails as it always did. Threads that read files at
// once each get their file's tree. The file system is the test's folder's
// own, of the kind statfs says it is.
TEST(qvpPlist, AFileReadAgainWhileItHasNotChangedIsNotReadAgain) {
    const qvTestTempFolder folder("qvpkept");
    ASSERT_FALSE(folder.path.empty());
    const uint32_t kind = KindOf(folder.path);
    const bool disk = DiskKind(kind);
    SCOPED_TRACE("the folder's file system: " + KindName(kind) + (disk ? ", a disk" : ", no disk"));
    // A read of a file that handed its list on as the one kept of it: on a
    // disk, its bytes unread; elsewhere read whole.
    const auto handedOn = [&](const Reading& reading, size_t size) {
        return disk ? reading.bytes < kNone : reading.bytes >= size;
    };
    const std::string records = folder.path + "/MonitorInfo.plist", damaged = folder.path + "/Damaged.plist",
                      edited = folder.path + "/SystemSetting.plist", other = folder.path + "/Other.plist";
    // The records after a comment before the declaration, a slip read past.
    const qvpPlist desk = DeskRecords(300);
    const std::string recordsText = "<!-- kept -->\n" + qvpPlistToXML(desk);
    struct File {
        std::string path;
        std::string bytes;
    };
    std::vector<File> files = {
        {records, recordsText},
        {damaged, "<plist><dict><key>a</key></dict></plist>" + std::string(20000, ' ')},
        {edited, qvpPlistToXML(Settings("120"))},
        {other, qvpPlistToXML(Settings("90"))},
    };
    for (int display = 1; display <= 4; ++display)
        files.push_back({folder.path + "/Display" + std::to_string(display) + ".plist",
                         qvpPlistToXML(Settings(std::to_string(100 + display)))});
    // Each written, its time of modification an hour back, seen once, and
    // let settle: 2.2 seconds past its change and past the sight of it (a
    // server's clock far ahead of the run's never shows the first; its
    // file system needs only the second).
    const timespec anHourAgo{::time(nullptr) - 3600, 0};
    for (const File& file : files) {
        std::ofstream(file.path, std::ios::binary) << file.bytes;
        const timespec times[2] = {anHourAgo, anHourAgo};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.path.c_str(), times, 0), 0) << file.path;
    }
    const double seen = MonotonicSeconds();
    for (const File& file : files) {
        qvpPlist out;
        qvpPlistReadFile(file.path, out);
    }
    for (int i = 0; i < 300 && (SecondsSinceChange(files.back().path) < 2.2 || MonotonicSeconds() - seen < 2.2); ++i)
        ::usleep(100000);
    if (!BytesReadSoFar()) GTEST_SKIP() << "the system does not count the bytes a thread reads (/proc/thread-self/io)";

    // The records, five times: their bytes read once.
    qvpPlist first;
    const Reading firstReading = ReadFile(records, first);
    ASSERT_TRUE(firstReading.read) << firstReading.error;
    EXPECT_GE(firstReading.bytes, recordsText.size());
    EXPECT_TRUE(first == desk);
    for (int again = 0; again < 4; ++again) {
        SCOPED_TRACE("read again " + std::to_string(again + 1));
        qvpPlist out;
        const Reading reading = ReadFile(records, out);
        ASSERT_TRUE(reading.read) << reading.error;
        EXPECT_TRUE(handedOn(reading, recordsText.size())) << reading.bytes;
        EXPECT_EQ(&std::as_const(out).GetDictionary(), &std::as_const(first).GetDictionary());
        ASSERT_EQ(reading.slips.size(), 1u);
        EXPECT_EQ(reading.slips.front().line, 1u);
        EXPECT_EQ(reading.slips.front().what, "a comment before the XML declaration");
    }
    // A refused list, refused again with the same words, unread.
    {
        qvpPlist out = qvpPlist::String("untouched");
        const Reading refused = ReadFile(damaged, out), again = ReadFile(damaged, out);
        EXPECT_FALSE(refused.read);
        EXPECT_EQ(refused.error.rfind("not a property list: line 1", 0), 0u) << refused.error;
        EXPECT_GE(refused.bytes, files[1].bytes.size());
        EXPECT_FALSE(again.read);
        EXPECT_EQ(again.error, refused.error);
        EXPECT_TRUE(handedOn(again, files[1].bytes.size())) << again.bytes;
        EXPECT_TRUE(out == qvpPlist::String("untouched"));
    }
    // Every file in turn, three times over: the first time each is read
    // (the records and the refused one unread, as read above), then none.
    for (int round = 0; round < 3; ++round)
        for (const File& file : files) {
            SCOPED_TRACE(file.path + ", round " + std::to_string(round + 1));
            qvpPlist out;
            const Reading reading = ReadFile(file.path, out);
            const bool readBefore = round > 0 || file.path == records || file.path == damaged;
            if (readBefore) {
                EXPECT_TRUE(handedOn(reading, file.bytes.size())) << reading.bytes;
            } else {
                EXPECT_GE(reading.bytes, file.bytes.size());
            }
        }

    // Threads reading two settled files at once, and a list of their own.
    {
        int wrong[2] = {0, 0};
        const auto work = [&](int which) {
            for (int round = 0; round < 200; ++round) {
                qvpPlist out;
                wrong[which] += !qvpPlistReadFile(round % 2 ? records : other, out) ||
                                !(out == (round % 2 ? desk : Settings("90")));
                const std::string mine = qvpPlistToXML(Settings(std::to_string(which * 1000 + round)));
                wrong[which] += !qvpPlistParse(reinterpret_cast<const uint8_t*>(mine.data()), mine.size(), out) ||
                                !(out == Settings(std::to_string(which * 1000 + round)));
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
    ASSERT_TRUE(ReadFile(edited, before).read);
    ASSERT_TRUE(handedOn(ReadFile(edited, before), files[2].bytes.size()));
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
    const Reading anew = ReadFile(edited, after);
    ASSERT_TRUE(anew.read) << anew.error;
    EXPECT_GE(anew.bytes, files[2].bytes.size());
    EXPECT_TRUE(after == Settings("121"));

    // A file kept and gone: it cannot be read, as ever.
    ASSERT_EQ(::unlink(records.c_str()), 0);
    qvpPlist out;
    std::string error;
    EXPECT_FALSE(qvpPlistReadFile(records, out, &error));
    EXPECT_EQ(error, "cannot read " + records + ": No such file or directory");
}

namespace {

timespec Timespec(int64_t nanoseconds) {
    return timespec{time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000)};
}
int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A file system of its own kind over the test's folder: its clock, the
// step its times are cut to, its kind (a disk of the run's machine, its
// clock the run's, or a server's, its clock ahead of or behind the run's),
// and what it says of each file, which only its own calls change:
// each write stamps the file's times of modification and change by its
// clock, cut to its step.
struct SimulatedFiles {
    int64_t clock = 0;      // the file system's, in nanoseconds since 1970
    int64_t offset = 0;     // the run's clock less the file system's
    int64_t monotonic = 0;  // the run's monotonic clock
    int64_t step = 1;       // of its times
    uint32_t kind = kExt4;  // its magic number, as statfs gives it
    struct Said {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{}, changed{};
        off_t more = 0;  // bytes its size says beyond its bytes
    };
    std::map<std::pair<dev_t, ino_t>, Said> files;  // by the file's own device and inode

    int64_t Stamp() const { return clock - clock % step; }
    void Wait(int64_t nanoseconds) {
        clock += nanoseconds;
        monotonic += nanoseconds;
    }
    std::pair<dev_t, ino_t> Key(const std::string& path) const {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return {status.st_dev, status.st_ino};
    }
    Said& Of(const std::string& path) {
        const auto key = Key(path);
        Said& said = files[key];
        if (said.inode == 0) {
            said.device = key.first;
            said.inode = key.second;
        }
        return said;
    }
    // The file at path written whole, or changed in place from at (its size
    // as it was).
    void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        Of(path).modified = Of(path).changed = Timespec(Stamp());
    }
    // Its time of modification put back (as utimensat puts it): its time of
    // change is the clock's.
    void PutBack(const std::string& path, timespec modified) {
        Said& said = Of(path);
        said.modified = Timespec(Nanoseconds(modified) - Nanoseconds(modified) % step);
        said.changed = Timespec(Stamp());
    }
    // The file at path replaced by a new one renamed over it: another inode,
    // or the old one's given again where inodeAgain.
    void Replace(const std::string& path, const std::string& bytes, bool inodeAgain) {
        const Said old = Of(path);
        const std::string made = path + ".new";
        std::ofstream(made, std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_EQ(::rename(made.c_str(), path.c_str()), 0);
        Said& said = Of(path);
        if (inodeAgain) said.inode = old.inode;
        said.modified = said.changed = Timespec(Stamp());
    }
    void Status(struct stat& status) const {
        const auto at = files.find({status.st_dev, status.st_ino});
        if (at == files.end()) return;
        const Said& said = at->second;
        status.st_dev = said.device;
        status.st_ino = said.inode;
        status.st_mtim = said.modified;
        status.st_ctim = said.changed;
        status.st_size += said.more;
    }
    timespec Now(clockid_t clockId) const {
        return Timespec(clockId == CLOCK_MONOTONIC ? monotonic : clock + offset);
    }
};

// The simulated file system in place while it lives.
struct SeenThrough {
    explicit SeenThrough(SimulatedFiles& files) {
        qvpPlistSeeFilesForTesting([&files](struct stat& status) { files.Status(status); },
                                   [&files](clockid_t clock) { return files.Now(clock); }, files.kind);
    }
    ~SeenThrough() { qvpPlistSeeFilesForTesting({}, {}, std::nullopt); }
    SeenThrough(const SeenThrough&) = delete;
    SeenThrough& operator=(const SeenThrough&) = delete;
};

// Reads that tell whether a file's list was handed on as the one the file
// holds among the lists kept: before each, the lists no file holds are
// pushed out (four others read after them), so that a list not held is
// read anew, a tree of its own; one handed on shares the tree read last of
// that file.
struct HeldReads {
    std::map<std::string, qvpPlist> last;  // by path, held so that no new tree takes its place in memory
    int others = 0;
    struct Read {
        Reading reading;
        bool anew = false;  // not the list read last of the file
    };
    Read Of(const std::string& path, qvpPlist& out) {
        for (int k = 0; k < 4; ++k) {
            const std::string other = qvpPlistToXML(qvpPlist::String("pushed out " + std::to_string(others++)));
            qvpPlist ignored;
            EXPECT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(other.data()), other.size(), ignored));
        }
        Read read;
        read.reading = ReadFile(path, out);
        const auto at = last.find(path);
        read.anew = at == last.end() || !out.IsDictionary() || !at->second.IsDictionary() ||
                    &std::as_const(out).GetDictionary() != &std::as_const(at->second).GetDictionary();
        last[path] = out;
        return read;
    }
};

}  // namespace

// A file is handed on as the list kept of it (on a disk, unread; on a server,
// its bytes read and found the same) only once its file system's clock has
// passed a step of its times beyond its last change, read by the clock that
// stamped it: on a disk of this machine's, the run's own (its last change a
// step before the run's time); on a server's, whose clock is ahead of the
// run's or behind it, the time that passed since the file was seen so, as
// every clock counts it. A step is 2 seconds, a tenth of one where both its
// times are finer than a millisecond (a time of modification set to whole
// seconds, as tar sets it, is not). So on a network home of whole seconds
// whose clock is 10 s behind the run's, no read of 200 hands on a file as it
// was before a change (149 of them did, the step read off the run's clock): a
// file changed in place with its time of modification put back, one replaced
// by rename with its inode given again, with time passing by less than a step
// between. Just short of a step after the file was seen (after its change, on
// a disk) it is read each time, at a step on it is read once; changed after
// that it is read anew. On a disk, a time to come never settles; a server's
// clock may be ahead, and its file settles. A file whose bytes do not come to
// its size (as /proc's) is read each time. A server's file has its bytes read
// at every read.
TEST(qvpPlist, AFileIsReadOnceOnlyOnceItsFileSystemsClockHasPassedAStepOfItsTimes) {
    if (!BytesReadSoFar()) GTEST_SKIP() << "the system does not count the bytes a thread reads (/proc/thread-self/io)";
    const int64_t second = 1000000000, start = int64_t(1800000000) * second + 123456000;
    const struct {
        const char* what;
        uint32_t kind;
        int64_t step;    // of its times
        int64_t offset;  // of the run's clock from its
        int64_t settles; // the step of its settling
    } kinds[] = {
        {"a network home (NFS) of whole seconds, its clock 10 s behind the run's", kNFS, second, 10 * second,
         2 * second},
        {"a server's file system (SMB) of two-second times, its clock 10 s ahead", kSMB2, 2 * second, -10 * second,
         2 * second},
        {"a server's file system (FUSE) of microseconds, its clock 10 s behind", kFUSE, 1000, 10 * second,
         second / 10},
        {"a disk (ext4) of whole seconds", kExt4, second, 0, 2 * second},
        {"a disk (XFS) of whole milliseconds", 0x58465342, 1000000, 0, 2 * second},
        {"a disk (tmpfs) of microseconds", 0x01021994, 1000, 0, second / 10},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const qvTestTempFolder folder("qvpsettle");
        ASSERT_FALSE(folder.path.empty());
        SimulatedFiles files;
        files.clock = start;
        files.monotonic = 5000 * second;
        files.step = kind.step;
        files.offset = kind.offset;
        files.kind = kind.kind;
        const bool disk = DiskKind(kind.kind);
        const SeenThrough seen(files);
        const std::string path = folder.path + "/SystemSetting.plist", beside = folder.path + "/Other.plist";
        const auto text = [](int target) { return qvpPlistToXML(Settings(std::to_string(100 + target % 900))); };
        // What a read of the file gives, and whether its list was read anew
        // (not the one the file holds): on a disk, as its bytes were read;
        // elsewhere they are read each time.
        HeldReads held;
        const auto read = [&](const std::string& file, int target) {
            qvpPlist out;
            const HeldReads::Read reading = held.Of(file, out);
            EXPECT_TRUE(reading.reading.read) << reading.reading.error;
            EXPECT_TRUE(out == Settings(std::to_string(100 + target % 900))) << "stale: " << target;
            const bool bytesRead = reading.reading.bytes >= text(target).size();
            EXPECT_EQ(bytesRead, disk ? reading.anew : true) << target;
            return reading.anew;
        };
        // The target in the file made another, in place (its size as it was).
        int target = 0;
        const auto change = [&](int to) {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(std::streamoff(text(target).find("<string>" + std::to_string(100 + target % 900)) + 8));
            file << std::to_string(100 + to % 900);
            file.close();
            files.Of(path).modified = files.Of(path).changed = Timespec(files.Stamp());
            target = to;
        };
        files.Write(path, text(0));
        files.Write(beside, text(1));
        read(path, 0);
        // 200 reads, each after a change, time passing by less than a step
        // between; the file beside, unchanged, read with each.
        const timespec modified = Timespec(start - 3600 * second);
        int stale = 0;
        for (int round = 1; round <= 200; ++round) {
            if (round % 2) {
                change(round);
            } else {
                files.Replace(path, text(round), true);
                target = round;
            }
            files.PutBack(path, modified);
            if (round % 3 == 0) files.Wait(kind.settles / 3);
            qvpPlist out;
            qvpPlistReadFile(path, out);
            stale += !(out == Settings(std::to_string(100 + round % 900)));
            read(beside, 1);
        }
        EXPECT_EQ(stale, 0);
        EXPECT_FALSE(read(beside, 1));

        // Just short of a step after the file was seen so (changed so, on a
        // disk): read each time; at a step, read once.
        do files.Wait(kind.step);
        while (kind.settles < second && files.Stamp() % 1000000 == 0);
        change(201);
        EXPECT_TRUE(read(path, target));
        const int64_t since = disk ? files.clock - Nanoseconds(files.Of(path).changed) : 0;
        files.Wait(kind.settles - 1 - since);
        EXPECT_TRUE(read(path, target));
        EXPECT_TRUE(read(path, target));
        files.Wait(1);
        read(path, target);
        EXPECT_FALSE(read(path, target));
        EXPECT_FALSE(read(path, target));
        // Changed in place after that, its time of modification put back.
        const timespec before = files.Of(path).modified;
        change(202);
        files.PutBack(path, before);
        EXPECT_TRUE(read(path, target));

        // Each change below is of its bytes too, so that the list of the
        // state seen is another than the one the file held before.
        if (kind.settles < second) {
            // A time of modification of whole seconds: a step of 2 seconds.
            change(203);
            files.PutBack(path, Timespec(start - start % second));
            EXPECT_TRUE(read(path, target));
            files.Wait(second);
            EXPECT_TRUE(read(path, target));
            EXPECT_TRUE(read(path, target));
            files.Wait(second + kind.step);
            read(path, target);
            EXPECT_FALSE(read(path, target));
        }
        // A time of modification an hour to come.
        change(204);
        files.PutBack(path, Timespec(files.clock + 3600 * second));
        EXPECT_TRUE(read(path, target));
        files.Wait(3 * second);
        EXPECT_TRUE(read(path, target));
        EXPECT_EQ(read(path, target), disk);
        // A file whose bytes do not come to its size: read each time.
        change(205);
        files.Wait(3 * second);
        files.Of(path).more = 1;
        read(path, target);
        EXPECT_TRUE(read(path, target));
        EXPECT_TRUE(read(path, target));
    }
}

// A file's list is handed on for a file in the state it was read in alone:
// a file of another device, inode or size, or of another time of
// modification or of change, to the second or to the nanosecond, is read,
// whatever else it shares. A file noted in place of another of its name or
// of its device and inode takes that one's place; one of another device or
// inode leaves it as it was.
TEST(qvpPlist, AFileIsTheOneReadBeforeOnlyWhileEachPartOfItsStateIsAsItWas) {
    if (!BytesReadSoFar()) GTEST_SKIP() << "the system does not count the bytes a thread reads (/proc/thread-self/io)";
    const int64_t second = 1000000000, changed = int64_t(1800000000) * second + 123456789;
    const struct {
        const char* what;
        std::function<void(SimulatedFiles::Said&)> differ;
        bool sameFile;  // the other file is the first under another name
    } rows[] = {
        {"another device", [](SimulatedFiles::Said& s) { ++s.device; }, false},
        {"another inode", [](SimulatedFiles::Said& s) { ++s.inode; }, false},
        {"a size a byte more", [](SimulatedFiles::Said&) {}, true},
        {"a time of modification a second on", [](SimulatedFiles::Said& s) { ++s.modified.tv_sec; }, true},
        {"a time of modification a nanosecond on", [](SimulatedFiles::Said& s) { ++s.modified.tv_nsec; }, true},
        {"a time of change a second on", [](SimulatedFiles::Said& s) { ++s.changed.tv_sec; }, true},
        {"a time of change a nanosecond on", [](SimulatedFiles::Said& s) { ++s.changed.tv_nsec; }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const qvTestTempFolder folder("qvpstate");
        ASSERT_FALSE(folder.path.empty());
        SimulatedFiles files;
        files.clock = changed + 3600 * second;
        const SeenThrough seen(files);
        const std::string first = folder.path + "/First.plist", second_ = folder.path + "/Second.plist";
        const std::string one = qvpPlistToXML(Settings("120")),
                          other = qvpPlistToXML(Settings(std::string(row.what) == "a size a byte more" ? "1200" : "121"));
        files.Write(first, one);
        files.Write(second_, other);
        SimulatedFiles::Said& a = files.Of(first);
        SimulatedFiles::Said& b = files.Of(second_);
        a.device = 7;
        a.inode = 1000;
        a.modified = a.changed = Timespec(changed);
        b = a;
        row.differ(b);
        qvpPlist out;
        ReadFile(first, out);
        ASSERT_LT(ReadFile(first, out).bytes, kNone);
        const Reading reading = ReadFile(second_, out);
        EXPECT_GE(reading.bytes, other.size());
        EXPECT_TRUE(out == Settings(std::string(row.what) == "a size a byte more" ? "1200" : "121"));
        EXPECT_LT(ReadFile(second_, out).bytes, kNone);
        const Reading again = ReadFile(first, out);
        EXPECT_TRUE(out == Settings("120"));
        if (row.sameFile) {
            EXPECT_GE(again.bytes, one.size());
        } else {
            EXPECT_LT(again.bytes, kNone);
        }
    }
}

// A file whose root array a reader that takes a dictionary alone was handed
// as its kind (qvpPlistRoot) is read anew, unchanged, by a reader that takes
// any root, and handed on whole from then on, to either reader, unread.
TEST(qvpPlist, AFileReadForItsRootsKindIsReadWholeForAReaderThatTakesAnyRoot) {
    if (!BytesReadSoFar()) GTEST_SKIP() << "the system does not count the bytes a thread reads (/proc/thread-self/io)";
    const int64_t second = 1000000000, changed = int64_t(1800000000) * second;
    const qvTestTempFolder folder("qvproot");
    ASSERT_FALSE(folder.path.empty());
    SimulatedFiles files;
    files.clock = changed + 3600 * second;
    const SeenThrough seen(files);
    const std::string path = folder.path + "/MonitorInfo.plist";
    const std::string bytes = BinaryList({"\xAF\x11" + BigEndian(5000, 2) + std::string(5000, '\x01'), "\x09"});
    files.Write(path, bytes);
    files.Of(path).modified = files.Of(path).changed = Timespec(changed);
    const auto read = [&](qvpPlistRoot root, size_t items) {
        qvpPlist out;
        const uint64_t before = BytesReadSoFar().value_or(0);
        EXPECT_TRUE(qvpPlistReadFile(path, out, nullptr, nullptr, root));
        EXPECT_TRUE(out.IsArray());
        EXPECT_EQ(out.GetArray().size(), items);
        return BytesReadSoFar().value_or(0) - before;
    };
    EXPECT_GE(read(qvpPlistRoot::Dictionary, 0), bytes.size());
    EXPECT_LT(read(qvpPlistRoot::Dictionary, 0), kNone);
    EXPECT_GE(read(qvpPlistRoot::Any, 5000), bytes.size());
    EXPECT_LT(read(qvpPlistRoot::Any, 5000), kNone);
    EXPECT_LT(read(qvpPlistRoot::Dictionary, 5000), kNone);
}

// A path holds one list, the one last read from it: a file replaced again
// and again (each time renamed over, and read once settled) lets its
// earlier lists go as lists no file holds go, the four used last kept.
TEST(qvpPlist, AFileReplacedAgainAndAgainKeepsOnlyItsLastListsHeld) {
    const int64_t second = 1000000000;
    const qvTestTempFolder folder("qvpreplaced");
    ASSERT_FALSE(folder.path.empty());
    SimulatedFiles files;
    files.clock = int64_t(1800000000) * second + 123456789;
    files.step = 1000;
    const SeenThrough seen(files);
    const std::string path = folder.path + "/SystemSetting.plist";
    std::vector<qvpPlist> read;
    for (int version = 0; version < 8; ++version) {
        if (version == 0)
            files.Write(path, qvpPlistToXML(Settings(std::to_string(100 + version))));
        else
            files.Replace(path, qvpPlistToXML(Settings(std::to_string(100 + version))), false);
        files.Wait(second);
        qvpPlist out;
        ASSERT_TRUE(qvpPlistReadFile(path, out));
        ASSERT_TRUE(out == Settings(std::to_string(100 + version)));
        read.push_back(out);
    }
    // Each version's bytes parsed, the newest first: the list kept of it, or
    // one read anew.
    for (int version = 7; version >= 0; --version) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::string bytes = qvpPlistToXML(Settings(std::to_string(100 + version)));
        qvpPlist out;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out));
        EXPECT_EQ(&std::as_const(out).GetDictionary() == &std::as_const(read[size_t(version)]).GetDictionary(),
                  version >= 3);
    }
}

// A file system not known to stamp its files' times by the run's clock may
// keep no times of its own: a FUSE file system that gives every file the
// time it was mounted, a server that keeps none. So on every kind but a
// disk of this machine's (each kind by its magic number, as statfs gives
// it, one no list names among them) a file has its bytes read at each
// read, and its list kept is handed on only while they are the bytes it was
// read from: a file changed six times at the same size, its times standing
// still, reads as each change made it (the list read first was handed on
// for every read after). On a disk of this machine's, whose times change at
// each write, a file seen again in the state it was read in is not read.
// Either way an unchanged file's list is the one read before.
TEST(qvpPlist, AFileWhoseTimesStandStillReadsAsEachChangeOfItsBytesMadeItOffADisk) {
    if (!BytesReadSoFar()) GTEST_SKIP() << "the system does not count the bytes a thread reads (/proc/thread-self/io)";
    const int64_t second = 1000000000, mounted = int64_t(1800000000) * second;
    // Of the same size for each target.
    const auto text = [](int target) { return qvpPlistToXML(Settings(std::to_string(100 + target))); };
    for (const FileSystemKind& kind : kFileSystemKinds) {
        SCOPED_TRACE(kind.name);
        const qvTestTempFolder folder("qvpstill");
        ASSERT_FALSE(folder.path.empty());
        SimulatedFiles files;
        files.clock = mounted + 3600 * second;
        files.monotonic = 5000 * second;
        files.kind = kind.magic;
        const SeenThrough seen(files);
        const std::string path = folder.path + "/SystemSetting.plist";
        // Written, its times the mount's, and so they stay.
        files.Write(path, text(0));
        files.Of(path).modified = files.Of(path).changed = Timespec(mounted);
        qvpPlist first;
        ASSERT_TRUE(ReadFile(path, first).read);
        // Seen as it was a step on, and again.
        files.Wait(3 * second);
        qvpPlist out;
        ASSERT_TRUE(ReadFile(path, out).read);
        const Reading again = ReadFile(path, out);
        ASSERT_TRUE(again.read) << again.error;
        EXPECT_EQ(&std::as_const(out).GetDictionary(), &std::as_const(first).GetDictionary());
        if (kind.disk) {
            EXPECT_LT(again.bytes, kNone);
            continue;
        }
        EXPECT_GE(again.bytes, text(0).size());
        // Six changes at the same size, a step apart, each read twice.
        int stale = 0;
        for (int change = 1; change <= 6; ++change) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text(change);
            files.Wait(3 * second);
            for (int read = 0; read < 2; ++read) {
                qvpPlist now;
                EXPECT_TRUE(qvpPlistReadFile(path, now));
                stale += !(now == Settings(std::to_string(100 + change)));
            }
        }
        EXPECT_EQ(stale, 0);
    }
}

// A server's file settles once it has been seen as it is for a step of the
// run's monotonic clock, whatever the run's wall clock does meanwhile: the
// wall clock set on by hours while no time passes, the file has not
// settled; set back by hours while a step passes, it has. A file settled
// holds its list among the lists kept (it outlasts the lists no file holds,
// four others read after them); one not settled does not.
TEST(qvpPlist, AServersFileSettlesByTheRunsMonotonicClockWhateverItsWallClockDoes) {
    const int64_t second = 1000000000, hour = 3600 * second;
    const struct {
        const char* what;
        int64_t jump;     // of the run's wall clock
        int64_t passing;  // of the monotonic clock
        bool settled;
    } rows[] = {
        {"the wall clock set on by five hours, no time passing", 5 * hour, 0, false},
        {"the wall clock set back by five hours, a step passing", -5 * hour, 2 * second, true},
        {"the wall clock set on by five hours, a step passing", 5 * hour, 2 * second, true},
        {"the wall clock set back by five hours, less than a step passing", -5 * hour, 2 * second - 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const qvTestTempFolder folder("qvpwall");
        ASSERT_FALSE(folder.path.empty());
        SimulatedFiles files;
        files.clock = int64_t(1800000000) * second;
        files.monotonic = 5000 * second;
        files.step = second;
        files.kind = kNFS;
        const SeenThrough seen(files);
        const std::string path = folder.path + "/SystemSetting.plist";
        files.Write(path, qvpPlistToXML(Settings("120")));
        files.PutBack(path, Timespec(files.clock - hour));
        HeldReads held;
        qvpPlist out;
        held.Of(path, out);
        files.offset += row.jump;
        files.monotonic += row.passing;
        // Seen again (and settled there, or not); then read with no time
        // passing: its list the one held, or read anew.
        held.Of(path, out);
        const HeldReads::Read after = held.Of(path, out);
        EXPECT_TRUE(out == Settings("120"));
        EXPECT_EQ(after.anew, !row.settled);
    }
}
