// Saving to a path without ever opening an existing file for writing.
#pragma once

#include <cstdint>
#include <functional>

#include "API/Source/zuApiFrame.h"
#include "System/qvStream.h"

// Every exported call that writes a file writes it here. write() puts the
// file's bytes into the stream it is given (in memory; it may close it) and
// returns a status; the bytes then go through the atomic writer
// (qvWriteFileAtomically): to a new file beside the path - when the path
// names an existing file, the first free numbered name beside it
// (name00001.ext, ...) - which replaces the path in one rename once it is
// complete, so the old file stays whole until the new one is, and a failure
// leaves nothing beside it. Path faults set the call's message and return 17:
// a folder, special file or missing folder gives invalidMessage; a failed
// rename "failed to delete and rename temporary to output file path (<path>:
// <reason>)". With every numbered name taken, noNameFault() is called, which
// raises or returns the status. A failure of the system while writing raises
// qvIOException naming the file and the system's reason. Otherwise write's
// status.
int32_t zuSaveBeside(zuCall& call, const char* path, const char* invalidMessage,
                     const std::function<int32_t()>& noNameFault, const std::function<int32_t(const qvStreamPtr&)>& write);
