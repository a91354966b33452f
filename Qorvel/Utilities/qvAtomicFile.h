// Files written whole or not at all: every file the engine replaces goes
// through here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "System/qvStream.h"

// The system calls the writer makes on the new file and its name. The
// writer takes them from this table so that a test can watch (and refuse)
// what it asks of the system; everything else uses qvAtomicFileSystemCalls().
struct qvAtomicFileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* bytes, size_t size);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
    int (*fchmod)(int fd, mode_t mode);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
};
// The table every save takes by default: the system's own calls, or the one
// a qvAtomicFileCallsScope has put in place.
const qvAtomicFileCalls& qvAtomicFileSystemCalls();

// For tests that watch the saves of callers that take the default table:
// while the scope lives, qvAtomicFileSystemCalls() answers calls (which must
// outlive it). Scopes do not nest across threads; one at a time.
class qvAtomicFileCallsScope {
public:
    explicit qvAtomicFileCallsScope(const qvAtomicFileCalls& calls);
    ~qvAtomicFileCallsScope();
    qvAtomicFileCallsScope(const qvAtomicFileCallsScope&) = delete;
    qvAtomicFileCallsScope& operator=(const qvAtomicFileCallsScope&) = delete;

private:
    const qvAtomicFileCalls* previous_;
};

// The file that path names once every link on the way is followed (path
// itself when it is no link); the file need not exist. A chain of more than
// 40 links or a link that cannot be read raises qvIOException naming path
// and the system's reason.
std::string qvAtomicFileTarget(const std::string& path);

// Writes the file at target: write() fills the (memory) stream it is given
// and returns a status (it may close the stream itself); the bytes then go
// to a new file that the writer creates exclusively in the folder of the
// file being replaced, under a hidden name of its own choosing
// (".qv<8 hex digits>.tmp", another one when that is taken, so any name the
// system accepts can be saved and two saves of one path at once both
// succeed, the last one winning). The new file is created with no access
// for anyone but its owner (0600); before its first byte it gets what it
// keeps of the replaced file: the owner and group where the caller may give
// them (root both, another user the group when a member of it), the access
// list (the "system.posix_acl_access" attribute), and the permission bits
// (set-user-ID, set-group-ID and sticky dropped). A new name gets the bits a
// plain create with createMode would give: the folder's default access list,
// else the umask, each limited to createMode. So at no moment does the new
// file grant more than the old one (or than its own final mode). The bytes
// are written through the descriptor that created it, synced to the disk and
// closed, each step's failure checked, and only then renamed over the
// target, so the target's name holds either the old file or the complete
// new one, never a part of one and at no moment nothing. A process killed
// between the create and the rename leaves its hidden file behind; it is
// private to its owner (or holds no more than the old file granted), and may
// be deleted.
//
// What cannot be kept is given up on the side of less, never more:
// - root's change of the owner refused (a file system that maps root to
//   nobody, a process without the capability): the save fails;
// - another user's file: the new file is the caller's; its old group is kept
//   where the caller is a member of it, otherwise the new group gets no
//   access at all, and the others only what the old file gave both its group
//   and its others;
// - an access list the file system refuses to set on the new file (EPERM,
//   ENOTSUP): the new file has none, and its group bits are what the old
//   list granted the owning group (its group entry under its mask).
//
// A link at target (or a chain of them) is followed: the file it names is
// the one replaced, and the link stays a link. The replacement is a new
// file: another hard link to the old file keeps the old bytes. A read-only
// file in a folder the caller may write is replaced (its mode kept), as for
// any user; a folder the caller cannot write refuses the new file
// ("Permission denied").
//
// An empty target or one ending in "/" names no file and is refused before
// anything is made. On any failure the new file is removed and the target
// stays as it was: a non-zero status of write() is returned; write()'s own
// exceptions pass on; a failure of the system raises qvIOException whose
// message names the file and the system's reason, except a failed rename when
// renameError is given: then *renameError gets "<target>: <reason>" and
// kqvAtomicFileRenameFailed is returned.
inline constexpr int32_t kqvAtomicFileRenameFailed = 17;
int32_t qvWriteFileAtomically(const std::string& target, const std::function<int32_t(const qvStreamPtr&)>& write,
                              std::string* renameError = nullptr,
                              const qvAtomicFileCalls& calls = qvAtomicFileSystemCalls(), mode_t createMode = 0666);

// The same save of bytes for callers that take a failure as a value (the
// programs' settings, records and working files): true when stored; false
// with *reason the system's reason ("No space left on device") and *message
// the full text naming the file, the old file left as it was.
bool qvWriteBytesAtomically(const std::string& target, const std::string& bytes, mode_t createMode = 0666,
                            std::string* reason = nullptr, std::string* message = nullptr);
