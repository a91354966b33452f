// What the tests of a save need to make it fail and to judge what it kept:
// the system's calls with the new file's sync refused (as a failing disk
// refuses it), a file's mode and access list, and the mode a new file gets
// under a umask.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/qvAtomicFile.h"
#include "qvFileSizeLimit.h"

inline const qvAtomicFileCalls kQvRefusedSyncCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::write,
    ::fchown,
    ::fsetxattr,
    ::fchmod,
    [](int) {
        errno = EIO;
        return -1;
    },
    ::close,
    ::rename,
    ::unlink,
};

// The file's access list as stored (empty without one).
inline std::string qvTestAccessList(const std::string& path) {
    std::vector<char> list(256);
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size());
    return size > 0 ? std::string(list.data(), static_cast<size_t>(size)) : std::string();
}

// The file's mode bits (0 when it cannot be read).
inline mode_t qvTestMode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

// The two ways the tests fail a save, each running the save it is given: the
// process held to 16 bytes of file (a full quota), and the new file's sync
// refused.
inline std::vector<std::pair<const char*, std::function<bool(const std::function<bool()>&)>>> qvSaveFaultKinds() {
    return {{"the process held to 16 bytes of file",
             [](const std::function<bool()>& save) {
                 const qvFileSizeLimit limit(16);
                 EXPECT_TRUE(limit.Held());
                 return save();
             }},
            {"the new file's sync refused", [](const std::function<bool()>& save) {
                 const qvAtomicFileCallsScope refused(kQvRefusedSyncCalls);
                 return save();
             }}};
}

// What a save makes at a path where no file is, in a folder with no default
// access list: what a plain create gives under the umask, never more.
struct qvNewFileUmask {
    const char* name;
    mode_t umask;
    mode_t mode;
};
inline const qvNewFileUmask kQvNewFileUmasks[] = {{"umask 022", 022, 0644}, {"umask 077", 077, 0600}};

// The process's umask for the life of the scope.
class qvUmaskScope {
public:
    explicit qvUmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~qvUmaskScope() { ::umask(previous_); }
    qvUmaskScope(const qvUmaskScope&) = delete;
    qvUmaskScope& operator=(const qvUmaskScope&) = delete;

private:
    mode_t previous_;
};

// An access list for an old file a save must keep: owner rw, user 1 r,
// group r, mask r, others none.
inline const unsigned char kQvTestAccessList[] = {
    2,    0, 0,    0,    0x01, 0,    6,    0, 0xff, 0xff, 0xff, 0xff, 0x02, 0, 4,    0,    1,    0,    0,    0,    0x04, 0,
    4,    0, 0xff, 0xff, 0xff, 0xff, 0x10, 0, 4,    0,    0xff, 0xff, 0xff, 0xff, 0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
