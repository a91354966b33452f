// Files written whole or not at all: every file the engine replaces goes
// through here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "System/qvStream.h"

// Writes the file at target through write(), which fills the stream it is
// given and returns a status (it may close the stream itself). The bytes go
// to a new file in the target's folder: temporary when given (a path in that
// folder that must not exist yet), else a hidden ".<name>.<8 hex digits>.tmp".
// The new file takes the target's permissions when the target exists; it is
// closed (what the stream still holds written out), synced to the disk, each
// step's failure checked, and only then renamed over the target, so the
// target's name holds either the old file or the complete new one, never a
// part of one and at no moment nothing. Without a temporary given, a link at
// target is followed to the file it names.
//
// On any failure the new file is removed and the target stays as it was:
// a non-zero status of write() is returned; write()'s own exceptions pass on;
// a failure of the system raises qvIOException whose message names the file
// and the system's reason, except a failed rename when renameError is given:
// then *renameError gets "<target>: <reason>" and kqvAtomicFileRenameFailed
// is returned.
inline constexpr int32_t kqvAtomicFileRenameFailed = 17;
int32_t qvWriteFileAtomically(const std::string& target, const std::function<int32_t(const qvStreamPtr&)>& write,
                              const std::string& temporary = std::string(), std::string* renameError = nullptr);
