// Saving to a path without ever opening an existing file for writing.
#pragma once

#include <cstdint>
#include <functional>

#include "API/Source/zuApiFrame.h"

class qvPath;

// Writes through write() to the path; when the path names an existing file,
// to the first free numbered name beside it (name00001.ext, ...), which then
// replaces the old file in one rename, so the old file stays whole until the
// new one is complete. Path faults set the call's message and return 17:
// a folder, special file or missing folder gives invalidMessage; a failed
// rename "failed to delete and rename temporary to output file path" (the
// new file is removed). With every numbered name taken, noNameFault() is
// called, which raises or returns the status. Otherwise write's status.
int32_t zuSaveBeside(zuCall& call, const char* path, const char* invalidMessage,
                     const std::function<int32_t()>& noNameFault, const std::function<int32_t(const qvPath&)>& write);
