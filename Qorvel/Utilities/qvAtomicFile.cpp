#include "Utilities/qvAtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "System/qvMemoryHandle.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

namespace {

// A failure of the system inside the writer: the message names the file,
// error is the system's number. The exported forms turn it into a
// qvIOException or a returned reason.
struct qvAtomicFileFailure {
    std::string message;
    int error;
};

[[noreturn]] void qvAtomicFileFail(const std::string& file, const std::string& what, int error) {
    throw qvAtomicFileFailure{file + ": " + what + std::strerror(error), error};
}

std::string qvAtomicFileFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

namespace {

std::string qvAtomicFileFollow(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        std::vector<char> named(PATH_MAX);
        const ssize_t length = ::readlink(at.c_str(), named.data(), named.size());
        if (length < 0) qvAtomicFileFail(path, "cannot read the link " + at + ": ", errno);
        if (static_cast<size_t>(length) >= named.size() || length == 0)
            qvAtomicFileFail(path, "cannot read the link " + at + ": ", ENAMETOOLONG);
        const std::string next(named.data(), static_cast<size_t>(length));
        at = next[0] == '/' ? next : qvAtomicFileFolder(at) + next;
    }
    qvAtomicFileFail(path, "", ELOOP);
}

}  // namespace

std::string qvAtomicFileTarget(const std::string& path) {
    try {
        return qvAtomicFileFollow(path);
    } catch (const qvAtomicFileFailure& failure) {
        throw qvIOException(failure.message, QV_HERE);
    }
}

namespace {

const char kAccessList[] = "system.posix_acl_access";
const char kDefaultAccessList[] = "system.posix_acl_default";

// An extended attribute of the file at path: 0 with its bytes in value,
// ENODATA when the file has none or its file system keeps none, else the
// system's reason.
int qvAtomicFileAttribute(const std::string& path, const char* name, std::vector<char>& value) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) break;
        value.resize(static_cast<size_t>(size));
        const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return 0;
        }
        if (errno != ERANGE) break;  // grown in between: asked again
    }
    return errno == ENODATA || errno == ENOTSUP || errno == ERANGE ? ENODATA : errno;
}

// The permission bits that creating a file with 0666 in folder gives: with a
// default access list, its owner, mask (or group) and others entries;
// without one, the umask's. 0 with them in mode, else the system's reason.
int qvAtomicFileNewMode(const std::string& folder, mode_t& mode) {
    std::vector<char> list;
    const int listed = qvAtomicFileAttribute(folder.empty() ? "." : folder, kDefaultAccessList, list);
    if (listed != 0 && listed != ENODATA) return listed;
    if (listed == 0 && list.size() >= 4 && (list.size() - 4) % 8 == 0) {
        // A 4-byte version, then entries of a 16-bit tag, 16-bit permissions
        // and a 32-bit id, little-endian.
        mode_t owner = 0, group = 0, mask = 0, others = 0;
        bool masked = false;
        for (size_t at = 4; at < list.size(); at += 8) {
            const auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(list[at + i])); };
            const unsigned tag = byte(0) | (byte(1) << 8);
            const mode_t permissions = static_cast<mode_t>((byte(2) | (byte(3) << 8)) & 07);
            if (tag == 0x01) owner = permissions;
            if (tag == 0x04) group = permissions;
            if (tag == 0x10) mask = permissions, masked = true;
            if (tag == 0x20) others = permissions;
        }
        mode = ((owner << 6) | ((masked ? mask : group) << 3) | others) & 0666;
        return 0;
    }
    // The umask as the system reports it; reading it by setting it would
    // race with other threads creating files, so that is the last resort.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) != 0) continue;
        mode = 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        return 0;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    mode = 0666 & ~mask;
    return 0;
}

// A name for the new file that no other save in this or another process is
// likely to pick at the same moment; a taken one is tried again.
std::string qvAtomicFileTemporaryName() {
    static std::atomic<uint64_t> counter{0};
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull);
    // splitmix64's finish spreads every bit of the seed over the name.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    char name[32];
    std::snprintf(name, sizeof name, ".qv%08x.tmp", static_cast<unsigned>(x));
    return name;
}

}  // namespace

namespace {

const qvAtomicFileCalls& qvAtomicFileOwnCalls() {
    static const qvAtomicFileCalls calls = {
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        ::write,
        ::fchown,
        ::fsetxattr,
        ::fchmod,
        ::fsync,
        ::close,
        ::rename,
        ::unlink,
    };
    return calls;
}

std::atomic<const qvAtomicFileCalls*> gQvAtomicFileCalls{nullptr};

}  // namespace

const qvAtomicFileCalls& qvAtomicFileSystemCalls() {
    const qvAtomicFileCalls* installed = gQvAtomicFileCalls.load();
    return installed != nullptr ? *installed : qvAtomicFileOwnCalls();
}

qvAtomicFileCallsScope::qvAtomicFileCallsScope(const qvAtomicFileCalls& calls)
    : previous_(gQvAtomicFileCalls.exchange(&calls)) {}

qvAtomicFileCallsScope::~qvAtomicFileCallsScope() { gQvAtomicFileCalls.store(previous_); }

namespace {

// The access list's entries as the attribute holds them: a 4-byte version,
// then 8 bytes an entry (16-bit tag, 16-bit permissions, 32-bit id),
// little-endian.
constexpr unsigned kListGroupObject = 0x04, kListMask = 0x10;

bool qvAtomicFileListWellFormed(const std::vector<char>& list) {
    return list.size() >= 4 && (list.size() - 4) % 8 == 0;
}

unsigned qvAtomicFileListHalf(const std::vector<char>& list, size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(list[at])) |
           (static_cast<unsigned>(static_cast<unsigned char>(list[at + 1])) << 8);
}

// The permissions of the list's first entry of tag; fallback where it has none.
mode_t qvAtomicFileListPermissions(const std::vector<char>& list, unsigned tag, mode_t fallback) {
    if (!qvAtomicFileListWellFormed(list)) return fallback;
    for (size_t at = 4; at < list.size(); at += 8)
        if (qvAtomicFileListHalf(list, at) == tag) return static_cast<mode_t>(qvAtomicFileListHalf(list, at + 2) & 07);
    return fallback;
}

// Takes every permission from the list's entries of tag.
void qvAtomicFileListRevoke(std::vector<char>& list, unsigned tag) {
    if (!qvAtomicFileListWellFormed(list)) return;
    for (size_t at = 4; at < list.size(); at += 8)
        if (qvAtomicFileListHalf(list, at) == tag) list[at + 2] = list[at + 3] = 0;
}

int32_t qvAtomicFileSave(const std::string& path, const std::function<int32_t(const qvStreamPtr&)>& write,
                         std::string* renameError, const qvAtomicFileCalls& calls, mode_t createMode) {
    if (path.empty()) qvAtomicFileFail("(no file name)", "", ENOENT);
    if (path.back() == '/') qvAtomicFileFail(path, "", EISDIR);

    // The whole file is made first: a failure of the system while it is
    // written then comes from the file alone.
    const qvMemoryHandlePtr bytes = qvMemoryHandle::Create();
    const int32_t status = write(qvStreamPtr(qvMemoryStream::Create(bytes)));
    if (status != 0) return status;

    const std::string target = qvAtomicFileFollow(path);
    if (target.back() == '/') qvAtomicFileFail(path, "the link names a folder: ", EISDIR);
    const std::string folder = qvAtomicFileFolder(target);
    struct stat existing;
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    std::string created;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        created = folder + qvAtomicFileTemporaryName();
        // Nobody but the owner may open it while it is made.
        fd = calls.open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt == 99))
            qvAtomicFileFail(target, "cannot create " + created + ": ", errno);
    }

    // Every failure from here on removes the new file.
    auto fail = [&](const std::string& what, int error) {
        if (fd >= 0) calls.close(fd);
        calls.unlink(created.c_str());
        qvAtomicFileFail(target, what + created + ": ", error);
    };
    // What the new file keeps of the old one, before its first byte: the
    // owner and group, the access list, then the permission bits, which also
    // set the list's mask. What cannot be kept is given up on the side of
    // less: nobody the old file kept out is let in.
    mode_t mode = 0;
    if (replacing) {
        struct stat made;
        if (::fstat(fd, &made) != 0) fail("cannot read the owner of ", errno);
        const auto refused = [](int error) { return error == EPERM || error == EINVAL; };
        gid_t group = made.st_gid;
        if (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) {
            if (calls.fchown(fd, existing.st_uid, existing.st_gid) == 0) {
                group = existing.st_gid;
            } else {
                // Root may give any owner: a refusal here (a file system that
                // maps root to nobody, a process without the capability) would
                // take the file from its owner.
                if (!refused(errno) || ::geteuid() == 0) fail("cannot keep the owner of " + target + " for ", errno);
                // Another user keeps the group where it is a member of it.
                if (made.st_gid != existing.st_gid) {
                    if (calls.fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0)
                        group = existing.st_gid;
                    else if (!refused(errno))
                        fail("cannot set the group of ", errno);
                }
            }
        }
        std::vector<char> list;
        const int listed = qvAtomicFileAttribute(target, kAccessList, list);
        if (listed != 0 && listed != ENODATA) fail("cannot read the access list of " + target + " for ", listed);
        const mode_t owner = (existing.st_mode >> 6) & 07, others = existing.st_mode & 07;
        // The group bits of a file with a list are its mask; what the owning
        // group itself is granted is the list's group entry under that mask.
        mode_t groupBits = (existing.st_mode >> 3) & 07;
        const mode_t groupGranted =
            listed == 0 ? qvAtomicFileListPermissions(list, kListGroupObject, groupBits) &
                              qvAtomicFileListPermissions(list, kListMask, 07)
                        : groupBits;
        const bool groupKept = group == existing.st_gid;
        // A group that could not be kept gets nothing of the old group's
        // access, and its members, now among the others, nothing the old
        // group bits did not give them.
        if (!groupKept) qvAtomicFileListRevoke(list, kListGroupObject);
        bool listKept = false;
        if (listed == 0) {
            if (calls.fsetxattr(fd, kAccessList, list.data(), list.size(), 0) == 0) listKept = true;
            else if (errno != ENOTSUP && errno != EPERM) fail("cannot set the access list of ", errno);
        }
        // Without a list of its own the old file granted only its bits: one the
        // new file took from the folder's default list goes. The same where
        // the old list could not be kept: its named entries are given up.
        if (!listKept && ::fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP)
            fail("cannot remove the inherited access list of ", errno);
        if (!listKept) groupBits = groupKept ? groupGranted : 0;
        mode = (owner << 6) | (groupBits << 3) | (groupKept ? others : others & groupGranted);
    } else {
        const int found = qvAtomicFileNewMode(folder, mode);
        if (found != 0) fail("cannot read the default access list of " + (folder.empty() ? "." : folder) + " for ", found);
        mode &= createMode;
    }
    if (calls.fchmod(fd, mode) != 0) fail("cannot set the mode of ", errno);

    const uint8_t* data = bytes->GetSize() != 0 ? bytes->GetData() : nullptr;
    for (size_t done = 0, size = bytes->GetSize(); done < size;) {
        const ssize_t n = calls.write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write ", n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (calls.fsync(fd) != 0) fail("cannot sync ", errno);
    const int closed = calls.close(fd);
    fd = -1;
    if (closed != 0) fail("cannot close ", errno);

    if (calls.rename(created.c_str(), target.c_str()) != 0) {
        const int error = errno;
        calls.unlink(created.c_str());
        if (renameError == nullptr) qvAtomicFileFail(target, "cannot rename " + created + " over it: ", error);
        *renameError = target + ": " + std::strerror(error);
        return kqvAtomicFileRenameFailed;
    }
    // The rename itself reaches the disk with the folder; a folder that
    // cannot be synced leaves the file stored all the same.
    const int folderFd = calls.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folderFd >= 0) {
        (void)calls.fsync(folderFd);
        calls.close(folderFd);
    }
    return 0;
}

}  // namespace

int32_t qvWriteFileAtomically(const std::string& path, const std::function<int32_t(const qvStreamPtr&)>& write,
                              std::string* renameError, const qvAtomicFileCalls& calls, mode_t createMode) {
    try {
        return qvAtomicFileSave(path, write, renameError, calls, createMode);
    } catch (const qvAtomicFileFailure& failure) {
        throw qvIOException(failure.message, QV_HERE);
    }
}

bool qvWriteBytesAtomically(const std::string& path, const std::string& bytes, mode_t createMode,
                            std::string* reason, std::string* message) {
    try {
        qvAtomicFileSave(
            path,
            [&](const qvStreamPtr& stream) {
                stream->Write(bytes);
                return 0;
            },
            nullptr, qvAtomicFileSystemCalls(), createMode);
        return true;
    } catch (const qvAtomicFileFailure& failure) {
        if (reason != nullptr) *reason = std::strerror(failure.error);
        if (message != nullptr) *message = failure.message;
        return false;
    }
}
