// How qvpPlistReadFile (qvpPlistFileCache.cpp) sees the file system, for the
// tests alone: inside the platform layer, no part of qvpPlist.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <sys/stat.h>

// qvpPlistReadFile's file system as a test sees it: status changes each
// file's status as fstat gave it, clock gives the run's time
// (CLOCK_REALTIME, CLOCK_MONOTONIC), kind stands for the file system's kind,
// its magic number as statfs(2) gives it (f_type); none of them, the file
// system as it is. What was kept of files is forgotten.
void qvpPlistSeeFilesForTesting(std::function<void(struct stat&)> status, std::function<timespec(clockid_t)> clock,
                                std::optional<uint32_t> kind);
