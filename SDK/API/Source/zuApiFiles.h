// Saving to a path without ever opening an existing file for writing.
#pragma once

#include <cstdint>
#include <functional>

#include "API/Source/zuApiFrame.h"
#include "System/qvStream.h"

// Whether path can name the file a save writes: not empty, not ending in
// "/", and, once its links are followed, either an existing regular file or
// a free name in a folder that exists (a pipe, a device or a folder is
// refused, as is a link into a missing folder). A path the system will not
// let the caller look at (a folder on the way it cannot enter) passes, so
// the writer's refusal names the system's reason. A loop of links raises
// qvIOException naming it.
bool zuSavePathUsable(const char* path);

// Every exported call that writes a file in the engine's own formats writes
// it here. write() puts the file's bytes into the stream it is given (in
// memory; it may close it) and returns a status; the bytes then go through
// the atomic writer (qvWriteFileAtomically), which replaces the file (the
// file a link names) in one rename once the new one is complete, so the old
// file stays whole until the new one is, and a failure leaves nothing beside
// it. A path zuSavePathUsable refuses sets invalidMessage and returns 17
// before anything is written; a failed rename gives 17 with "failed to
// delete and rename temporary to output file path (<path>: <reason>)". A
// failure of the system while writing raises qvIOException naming the file
// and the system's reason. Otherwise write's status.
int32_t zuSaveBeside(zuCall& call, const char* path, const char* invalidMessage,
                     const std::function<int32_t(const qvStreamPtr&)>& write);
