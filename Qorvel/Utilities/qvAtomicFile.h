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
    int (*fchmod)(int fd, mode_t mode);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
};
const qvAtomicFileCalls& qvAtomicFileSystemCalls();

// Writes the file at target: write() fills the (memory) stream it is given
// and returns a status (it may close the stream itself); the bytes then go
// to a new file that the writer creates exclusively in the folder of the
// file being replaced, under a hidden name of its own choosing
// (".qv<8 hex digits>.tmp", another one when that is taken, so any name the
// system accepts can be saved and two saves of one path at once both
// succeed, the last one winning). The bytes are written through the
// descriptor that created it; the new file then gets the replaced file's
// permission bits (a new file keeps the default the umask gives), is synced
// to the disk and closed, each step's failure checked, and only then renamed
// over the target, so the target's name holds either the old file or the
// complete new one, never a part of one and at no moment nothing.
//
// A link at target (or a chain of them) is followed: the file it names is
// the one replaced, and the link stays a link. The replacement is a new
// file: it belongs to whoever saved it, and another hard link to the old
// file keeps the old bytes. A read-only file in a folder the caller may
// write is replaced (its mode kept), as for any user; a folder the caller
// cannot write refuses the new file ("Permission denied").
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
                              const qvAtomicFileCalls& calls = qvAtomicFileSystemCalls());
