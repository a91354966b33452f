// The lists qvpPlistParse keeps, by their bytes, and the files
// qvpPlistReadFile reads (whole, as qvpReadWholeFile reads any file), by
// their state: the same bytes read again are the list read before, and a
// file read again while it has not changed is not read at all where its
// file system's times tell each change. The tests stand in for the file
// system through qvpPlistSeeFilesForTesting (qvpPlistFileCache.h).
#include "qvpPlistFileCache.h"

#include "qvpPlist.h"
#include "qvpPlistReaders.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <plist/plist.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The lists read last, by their bytes. A program reads a settings file
// many times over (each reader of a setting reads it anew): the same bytes
// read again are a copy of the tree read before, which shares it, with the
// slips of form its reading read past; the same bytes refused before are
// refused again with the same words, not read again (the readings of a
// damaged text take up to 0.06 s of CPU, and a run reads a file eight or
// nine times). A list is kept whatever its size, so that a run reads a file
// once while it has not changed (a desk's records of years, 5,000 of them in
// 3.1 MB of XML, a tree of 12.6 MB).
// What is kept is bounded by what it holds, the bytes of each list and its
// tree as it lies in memory (as the readers count it): within
// kQvpPlistKeptMemory in all, the list used longest ago let go first to make
// room for the newest; of the lists no file holds (below), the last four
// used. The newest is kept however much it takes, alone where it takes more
// than that (a desk's records of 20,000 displays, 13 MB of XML, a tree of
// some 70 MB, which a run reads a dozen times and more: each read would parse
// it again); a text of more than kQvpPlistKeptMemory is never kept.
//
// Beside a list read from a file (qvpPlistReadFile), the state of each file
// that held its bytes when they were read (qvpPlistFileState), by its path, so
// that a file of a disk of this machine's read again while it has not changed
// is not read at all, its list handed on as the one kept: a run reads a
// settings file tens of times, a desk's records of years 3 MB each time, and a
// run's files take their room of the lists kept however many they are (a path
// holds one list, the one last read from it). A state names the file (its
// device and inode) and what every change of its bytes changes: its size, its
// time of modification and its time of change, to the nanosecond. No writer
// chooses a file's time of change: its file system sets it to its clock's time
// at each write, and at a change of the other times (utimensat) or of the
// file's name (a rename), so a file rewritten in place with its size and its
// time of modification put back still differs by it; one replaced whole (as
// the suite's writer replaces a file, renaming a new one over it) is another
// inode, or, where the file system gives its inode again (a server's), a time
// of change of the rename. But a file system's times are only as fine as its
// clock's step, or its kind's (whole seconds on an ext3 and on many an NFS
// server, two seconds on FAT): a second write within that step of the first
// may leave every time as it was. So a state is kept only where the file
// system's clock had passed a step of its times beyond the file's last change
// before its bytes were read: kQvpPlistSettledNanoseconds, or
// kQvpPlistSettledFineNanoseconds where both its times are finer than a
// millisecond (the kernel's clock for file times steps by a tick of at most
// 10 ms; a file system whose times are coarser writes whole milliseconds or
// seconds, and so does a file whose time of modification was set by hand, as
// tar and touch -d set it). Whose clock that is, and so how it is read,
// depends on the file system (qvpPlistFileSystemClock):
// - a disk of this machine's (ext4, XFS, Btrfs, tmpfs, FAT and their kind)
//   has its times stamped by the kernel, from the run's own clock: the file
//   has settled where its last change lies a step or more before the run's
//   time (a time to come never does), and a run that has just written a file
//   reads it again unread 0.1 s on;
// - any other (a network home: NFS, SMB, a FUSE file system, a kind this list
//   does not name) has its times stamped by a clock of its own, a server's,
//   ahead of or behind the run's by any amount, and no reader can read that
//   clock without writing. What a reader can tell is how long that clock has
//   run: the file, seen in a state, had changed for the last time by the file
//   system's clock at that moment, and the file system's clock runs as the
//   run's does. So a state settles once it has been seen unchanged for a step
//   of the run's monotonic clock (a write may have come within the step). But
//   no reader can tell that such a file system keeps times at all (a FUSE file
//   system may give every file the time it was mounted, a server none of its
//   own), and a change of the same size then leaves every part of the state as
//   it was. So a file there has its bytes read at every read, and a list kept
//   is handed on only for the bytes it was read from (qvpPlistKeptBytes),
//   unparsed; its state, once settled, holds that list among those kept as a
//   disk's file does.
// The state must be the same after the bytes were read (the file stood still
// while they were read) and they must come to its size (a file of /proc does
// not); any other file has its bytes read each time (and its list handed on
// unparsed while they are the same), as a file that cannot be stat'ed fails
// to read as it always did.
struct qvpPlistFileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const qvpPlistFileState& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
    bool SameFile(const qvpPlistFileState& o) const { return device == o.device && inode == o.inode; }
};
constexpr int64_t kQvpPlistSettledNanoseconds = 2000000000;
constexpr int64_t kQvpPlistSettledFineNanoseconds = 100000000;

// The file system as qvpPlistReadFile sees it: as it is, or as a test
// stands in for it (qvpPlistSeeFilesForTesting): each file's status, the
// run's clocks, and the file system's kind (its magic number).
struct qvpPlistFileSight {
    std::function<void(struct stat&)> status;
    std::function<timespec(clockid_t)> clock;
    std::optional<uint32_t> kind;
};
qvpPlistFileSight& qvpPlistFilesSeen() {
    static qvpPlistFileSight sight;
    return sight;
}

// The run's time by clock (CLOCK_REALTIME, CLOCK_MONOTONIC); none (zero)
// where it cannot be read.
timespec qvpPlistNow(clockid_t clock) {
    if (qvpPlistFilesSeen().clock) return qvpPlistFilesSeen().clock(clock);
    timespec now{};
    if (::clock_gettime(clock, &now) != 0) return timespec{};
    return now;
}

qvpPlistFileState qvpPlistFileStateOf(struct stat status) {
    if (qvpPlistFilesSeen().status) qvpPlistFilesSeen().status(status);
    qvpPlistFileState state;
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.size = status.st_size;
    state.modified = status.st_mtim;
    state.changed = status.st_ctim;
    return state;
}

// Whether the file system of the file open as fd stamps its files' times by
// the run's own clock: a disk of this machine's, whose kind the kernel
// keeps the times of (its magic number, statfs(2)). Any other kind, or one
// that cannot be told, has a clock of its own, or keeps no times at all.
bool qvpPlistFileSystemClock(int fd) {
    uint32_t magic = 0;
    if (qvpPlistFilesSeen().kind) {
        magic = *qvpPlistFilesSeen().kind;
    } else {
        struct statfs kind {};
        if (::fstatfs(fd, &kind) != 0) return false;
        magic = uint32_t(kind.f_type);
    }
    switch (magic) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // JFS
    case 0x52654973:  // ReiserFS
    case 0x00003434:  // NILFS
    case 0x794C7630:  // overlayfs (its changes go to a disk of its own)
    case 0x00004D44:  // FAT
    case 0x2011BAB0:  // exFAT
        return true;
    default:
        return false;
    }
}

// A step of the file's times: where both are finer than a millisecond, the
// kernel's tick; else whole milliseconds or seconds, two seconds on FAT.
int64_t qvpPlistFileTimesStep(const qvpPlistFileState& state) {
    const bool fine = state.modified.tv_nsec % 1000000 != 0 && state.changed.tv_nsec % 1000000 != 0;
    return fine ? kQvpPlistSettledFineNanoseconds : kQvpPlistSettledNanoseconds;
}

// Whether the file's last change lies a step of its times or more before the
// run's time: a time to come (a clock set back) is not.
bool qvpPlistSettledByTheRunsClock(const qvpPlistFileState& state) {
    const timespec now = qvpPlistNow(CLOCK_REALTIME);
    const auto before = [](const timespec& a, const timespec& b) {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    };
    const timespec last = before(state.modified, state.changed) ? state.changed : state.modified;
    const int64_t step = qvpPlistFileTimesStep(state);
    timespec settled{now.tv_sec - time_t(step / 1000000000), now.tv_nsec - long(step % 1000000000)};
    if (settled.tv_nsec < 0) {
        settled.tv_nsec += 1000000000;
        --settled.tv_sec;
    }
    return !before(settled, last);
}

int64_t qvpPlistNanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The files whose file systems keep a clock of their own, each by its path
// with the state it was last seen in and when it was first seen so (the
// run's monotonic clock, in nanoseconds): the newest last, the last
// kQvpPlistSeenFiles of them.
struct qvpPlistSeenFile {
    std::string path;
    qvpPlistFileState state;
    int64_t since = 0;
};
constexpr size_t kQvpPlistSeenFiles = 64;
std::mutex gQvpPlistSeenMutex;
std::vector<qvpPlistSeenFile> gQvpPlistSeen;

// How long the file at path has been seen in state, now: none where it was
// seen otherwise before, or not at all (it is seen so from now on).
int64_t qvpPlistSeenFor(const std::string& path, const qvpPlistFileState& state, int64_t now) {
    std::lock_guard<std::mutex> guard(gQvpPlistSeenMutex);
    const auto at = std::find_if(gQvpPlistSeen.begin(), gQvpPlistSeen.end(),
                                 [&](const qvpPlistSeenFile& seen) { return seen.path == path; });
    qvpPlistSeenFile seen{path, state, now};
    if (at != gQvpPlistSeen.end()) {
        if (at->state == state) seen.since = at->since;
        gQvpPlistSeen.erase(at);
    }
    if (gQvpPlistSeen.size() >= kQvpPlistSeenFiles) gQvpPlistSeen.erase(gQvpPlistSeen.begin());
    gQvpPlistSeen.push_back(std::move(seen));
    return now - gQvpPlistSeen.back().since;
}

// A file whose bytes a list kept was read from: its path and its state then.
struct qvpPlistFileRead {
    std::string path;
    qvpPlistFileState state;
};

struct qvpPlistRead {
    std::vector<uint8_t> bytes;
    bool read = false;
    qvpPlist tree;
    std::vector<qvpPlistSlip> slips;
    std::string error;  // a refused list's
    // False where the tree is a root array's kind alone (qvpPlistRoot): it
    // is handed to a reader that takes a dictionary alone, and any other
    // reads the bytes again.
    bool whole = true;
    uint64_t memory = 0;  // its bytes, its tree, its slips and its words
    std::vector<qvpPlistFileRead> files;  // the files read that held these bytes, as they were
};
constexpr size_t kQvpPlistKept = 4;
constexpr uint64_t kQvpPlistKeptMemory = uint64_t(64) << 20;
std::mutex gQvpPlistKeptMutex;
// The one used last, last.
std::vector<qvpPlistRead> gQvpPlistKept;

// What an XML list's tree takes in memory, as the binary reader counts its
// own (each of its arrays and dictionaries is its own).
uint64_t qvpPlistTreeMemory(const qvpPlist& value) {
    if (!value.IsArray() && !value.IsDictionary()) return qvpPlistHeapMemory(value);
    uint64_t held = kQvpPlistContainerMemory;
    for (const qvpPlist& item : value.GetArray()) held += kQvpPlistItemMemory + qvpPlistTreeMemory(item);
    for (const auto& [key, each] : value.GetDictionary())
        held += kQvpPlistEntryMemory + qvpPlistHeapMemory(key.size()) + qvpPlistTreeMemory(each);
    return held;
}

// Bytes no reader reads: none, or more than a list may hold.
bool qvpPlistBytesFit(const uint8_t* bytes, size_t size, std::string* error) {
    if (!bytes || size == 0) {
        if (error) *error = "empty property list";
        return false;
    }
    if (size > 0x7FFFFFFFu) {
        if (error) *error = "property list too large";
        return false;
    }
    return true;
}

// Whether a list kept may be handed to a reader that takes root.
bool qvpPlistServes(const qvpPlistRead& read, qvpPlistRoot root) {
    return read.whole || root == qvpPlistRoot::Dictionary;
}

// A list kept, handed to the caller: a copy of its tree and its slips, or
// the words of its refusal (out left as it was).
bool qvpPlistHandOver(const qvpPlistRead& read, qvpPlist& out, std::string* error, std::vector<qvpPlistSlip>* slips) {
    if (!read.read) {
        if (error) *error = read.error;
        return false;
    }
    out = read.tree;
    if (slips) *slips = read.slips;
    return true;
}

// The list kept at at made the one used last; where it now is. The lock is
// held.
qvpPlistRead& qvpPlistUsed(std::vector<qvpPlistRead>::iterator at) {
    std::rotate(at, at + 1, gQvpPlistKept.end());
    return gQvpPlistKept.back();
}

// The file now at file's path kept as one that holds read's bytes, in place
// of what was kept of that path, or of that file under another name,
// before. The lock is held.
void qvpPlistNoteFile(qvpPlistRead& read, const qvpPlistFileRead& file) {
    for (qvpPlistRead& each : gQvpPlistKept)
        each.files.erase(std::remove_if(each.files.begin(), each.files.end(),
                                        [&](const qvpPlistFileRead& kept) {
                                            return kept.path == file.path || kept.state.SameFile(file.state);
                                        }),
                         each.files.end());
    read.files.push_back(file);
}

// The list kept of the same bytes, handed over; none where no list kept
// holds them. file: the file they were read from, noted with them.
std::optional<bool> qvpPlistKeptBytes(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                                      std::vector<qvpPlistSlip>* slips, const qvpPlistFileRead* file,
                                      qvpPlistRoot root) {
    std::lock_guard<std::mutex> guard(gQvpPlistKeptMutex);
    for (auto at = gQvpPlistKept.begin(); at != gQvpPlistKept.end(); ++at)
        if (qvpPlistServes(*at, root) && at->bytes.size() == size && std::memcmp(at->bytes.data(), bytes, size) == 0) {
            qvpPlistRead& read = qvpPlistUsed(at);
            if (file) qvpPlistNoteFile(read, *file);
            return qvpPlistHandOver(read, out, error, slips);
        }
    return std::nullopt;
}

// The list kept of a file in the state file is in, handed over; none where
// no list kept was read from it so.
std::optional<bool> qvpPlistKeptFile(const qvpPlistFileState& file, qvpPlist& out, std::string* error,
                                     std::vector<qvpPlistSlip>* slips, qvpPlistRoot root) {
    std::lock_guard<std::mutex> guard(gQvpPlistKeptMutex);
    for (auto at = gQvpPlistKept.begin(); at != gQvpPlistKept.end(); ++at)
        for (const qvpPlistFileRead& each : at->files)
            if (each.state == file) {
                if (!qvpPlistServes(*at, root)) return std::nullopt;
                return qvpPlistHandOver(qvpPlistUsed(at), out, error, slips);
            }
    return std::nullopt;
}

// The bytes read by the reader of their kind, binary or XML; a refusal's
// words in error, the slips of form read past in slips. held: what the
// binary reader counts its tree to take; whole: whether the tree is the
// list's (qvpPlistRoot).
bool qvpPlistReadList(const uint8_t* bytes, size_t size, bool binary, qvpPlist& tree, std::string* error,
                      std::vector<qvpPlistSlip>* slips, uint64_t& held, qvpPlistRoot root, bool& whole) {
    whole = true;
    if (binary) return qvpPlistReadBinary(bytes, size, tree, error, held, root, whole);
    // A text whose readings the memory left cannot hold is refused as such,
    // never as a text of no list.
    try {
        return qvpPlistReadXML(bytes, size, tree, error, slips);
    } catch (const std::bad_alloc&) {
        tree = qvpPlist();
        if (slips) slips->clear();
        if (error) *error = qvpPlistNoMemoryToRead(size);
        return false;
    }
}

// What a list read takes kept: its bytes, its tree, its words and its slips.
uint64_t qvpPlistKeptCost(const qvpPlistRead& read, size_t size, bool binary, uint64_t held) {
    if (read.read && !binary) held = qvpPlistTreeMemory(read.tree);
    uint64_t memory = size + held + read.error.size();
    for (const qvpPlistSlip& slip : read.slips) memory += sizeof slip + slip.what.size();
    return memory;
}

// A list read kept with its bytes (and the file they were read from),
// within kQvpPlistKeptMemory in all and kQvpPlistKept lists that no file
// holds, the one used longest ago let go first; the newest, alone where it
// takes more than that.
void qvpPlistKeep(qvpPlistRead&& read, const uint8_t* bytes, size_t size, const qvpPlistFileRead* file) {
    // A list refused for the memory it lacked may read once there is more.
    if (!read.read && qvpPlistNoMemory(read.error)) return;
    read.bytes.assign(bytes, bytes + size);
    // The lists let go are freed after the lock, as this call returns.
    std::vector<qvpPlistRead> gone;
    std::lock_guard<std::mutex> guard(gQvpPlistKeptMutex);
    // Another thread may have read the same bytes meanwhile. A root
    // array's kind kept alone gives way to its whole tree.
    for (auto at = gQvpPlistKept.begin(); at != gQvpPlistKept.end(); ++at)
        if (at->bytes == read.bytes) {
            if (read.whole && !at->whole) {
                read.files = std::move(at->files);
                gone.push_back(std::move(*at));
                gQvpPlistKept.erase(at);
                break;
            }
            qvpPlistRead& each = qvpPlistUsed(at);
            if (file) qvpPlistNoteFile(each, *file);
            return;
        }
    gQvpPlistKept.push_back(std::move(read));
    if (file) qvpPlistNoteFile(gQvpPlistKept.back(), *file);
    // The newest of the lists that alone take more than kQvpPlistKeptMemory
    // stays beside the others, which keep within it: a run that reads its
    // records between its other files parses them once.
    // (Known by its bytes, which stay where they are as the lists move.)
    const uint8_t* large = nullptr;
    for (auto at = gQvpPlistKept.rbegin(); at != gQvpPlistKept.rend() && !large; ++at)
        if (at->memory > kQvpPlistKeptMemory) large = at->bytes.data();
    uint64_t memory = 0;
    size_t unheld = 0;
    for (const qvpPlistRead& each : gQvpPlistKept) {
        if (each.bytes.data() == large) continue;
        memory += each.memory;
        unheld += each.files.empty();
    }
    // The newest stays, whatever it takes.
    for (auto at = gQvpPlistKept.begin(); at + 1 != gQvpPlistKept.end();) {
        const bool unheldOne = at->files.empty();
        if (at->bytes.data() == large || (memory <= kQvpPlistKeptMemory && (!unheldOne || unheld <= kQvpPlistKept) &&
                                          at->memory <= kQvpPlistKeptMemory)) {
            ++at;
            continue;
        }
        memory -= at->memory;
        unheld -= unheldOne;
        gone.push_back(std::move(*at));
        at = gQvpPlistKept.erase(at);
    }
}

// qvpPlistParse, the bytes read from file where they were (in a state that
// may be kept with them).
bool qvpPlistParseBytes(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                        std::vector<qvpPlistSlip>* slips, const qvpPlistFileRead* file, qvpPlistRoot root) {
    if (slips) slips->clear();
    if (!qvpPlistBytesFit(bytes, size, error)) return false;
    const bool kept = size <= kQvpPlistKeptMemory;
    if (kept)
        if (const std::optional<bool> read = qvpPlistKeptBytes(bytes, size, out, error, slips, file, root))
            return *read;
    const bool binary = plist_is_binary(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size));
    if (!kept) {
        qvpPlist tree;
        uint64_t held = 0;
        bool whole = true;
        const bool read = qvpPlistReadList(bytes, size, binary, tree, error, slips, held, root, whole);
        if (read) out = std::move(tree);
        return read;
    }
    // The words of a refusal and the slips of a reading are had whether the
    // caller asks for them or not: a later reading of the same bytes may.
    qvpPlistRead read;
    uint64_t held = 0;
    read.read = qvpPlistReadList(bytes, size, binary, read.tree, &read.error, &read.slips, held, root, read.whole);
    read.memory = qvpPlistKeptCost(read, size, binary, held);
    const bool ok = qvpPlistHandOver(read, out, error, slips);
    qvpPlistKeep(std::move(read), bytes, size, file);
    return ok;
}

}  // namespace

bool qvpPlistParse(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                   std::vector<qvpPlistSlip>* slips, qvpPlistRoot root) {
    return qvpPlistParseBytes(bytes, size, out, error, slips, nullptr, root);
}

namespace {

// A file opened to be read whole, its status with it: false, errno set and
// nothing left open, where it cannot be opened or is no regular file.
bool qvpOpenWholeFile(const std::string& path, int& fd, struct stat& status) {
    // Opened without waiting (a pipe's open waits for a writer), and read
    // only once it is known to be a regular file.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // The flag was for the open alone: a regular file is read as any read
    // reads (a file system of its own may heed the flag and end a read with
    // EAGAIN).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    return true;
}

// The bytes of a file qvpOpenWholeFile opened, to its end; the file is
// left open. False, errno set, where a read fails.
bool qvpReadOpenedFile(int fd, const struct stat& status, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // Room for the whole file at once: a file read in pieces would grow the
    // vector, and move what it holds, piece after piece.
    constexpr off_t kReserveAtMost = off_t(1) << 30;
    if (status.st_size > 0 && status.st_size <= kReserveAtMost) bytes.reserve(size_t(status.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return true;
}

}  // namespace

bool qvpReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    int fd = -1;
    struct stat status;
    if (!qvpOpenWholeFile(path, fd, status)) return false;
    if (!qvpReadOpenedFile(fd, status, bytes)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    ::close(fd);
    return true;
}

std::string qvpReadFailure(int error) {
    return error == EINVAL || error == ENXIO ? "it is no regular file" : std::strerror(error);
}

bool qvpPlistReadFile(const std::string& path, qvpPlist& out, std::string* error,
                      std::vector<qvpPlistSlip>* slips, qvpPlistRoot root) {
    const auto failed = [&] {
        if (error) *error = "cannot read " + path + ": " + qvpReadFailure(errno);
        return false;
    };
    int fd = -1;
    struct stat status;
    if (!qvpOpenWholeFile(path, fd, status)) return failed();
    // When the file was seen so, by the run's monotonic clock: before its
    // bytes are read.
    const int64_t seen = qvpPlistNanoseconds(qvpPlistNow(CLOCK_MONOTONIC));
    // A file of a disk of this machine's as it was when a list kept was read
    // from it: that list, its bytes unread. Any other's bytes are read, and
    // a list kept handed on for the same bytes alone.
    const qvpPlistFileState before = qvpPlistFileStateOf(status);
    const bool runsClock = qvpPlistFileSystemClock(fd);
    std::vector<qvpPlistSlip> kept;
    if (runsClock)
        if (const std::optional<bool> read = qvpPlistKeptFile(before, out, error, slips ? &kept : nullptr, root)) {
            ::close(fd);
            if (slips) slips->swap(kept);
            return *read;
        }
    std::vector<uint8_t> bytes;
    const bool read = qvpReadOpenedFile(fd, status, bytes);
    const int readError = errno;
    // The state is kept with the bytes only where the file stood still
    // while they were read, all of them, and had settled before.
    struct stat after;
    const bool still = read && ::fstat(fd, &after) == 0 && qvpPlistFileStateOf(after) == before &&
                       before.size >= 0 && uint64_t(before.size) == bytes.size();
    const bool settled = still && (runsClock ? qvpPlistSettledByTheRunsClock(before)
                                             : qvpPlistSeenFor(path, before, seen) >= qvpPlistFileTimesStep(before));
    ::close(fd);
    errno = readError;
    if (!read) return failed();
    const qvpPlistFileRead file{path, before};
    return qvpPlistParseBytes(bytes.data(), bytes.size(), out, error, slips, settled ? &file : nullptr, root);
}

void qvpPlistSeeFilesForTesting(std::function<void(struct stat&)> status, std::function<timespec(clockid_t)> clock,
                                std::optional<uint32_t> kind) {
    {
        std::lock_guard<std::mutex> guard(gQvpPlistKeptMutex);
        for (qvpPlistRead& each : gQvpPlistKept) each.files.clear();
    }
    {
        std::lock_guard<std::mutex> guard(gQvpPlistSeenMutex);
        gQvpPlistSeen.clear();
    }
    qvpPlistFilesSeen() = qvpPlistFileSight{std::move(status), std::move(clock), kind};
}
