// A row of a table that cannot run here: the case is reported skipped, with
// the reason (so the test command's list of skips names it), and its other
// rows go on; a failing row fails the case all the same.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline void qvTestSkipRow(const std::string& reason) {
    [&reason] { GTEST_SKIP() << reason; }();
}

// Whether a test may hold a process to a limit of address space: not under
// a sanitizer, whose allocator reserves terabytes of it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QV_TEST_SANITIZED 1
#endif
#endif
#ifdef QV_TEST_SANITIZED
inline constexpr bool kQvTestSanitized = true;
#else
inline constexpr bool kQvTestSanitized = false;
#endif
inline constexpr bool kQvAddressSpaceCanBeHeld = !kQvTestSanitized;
inline constexpr const char kQvAddressSpaceHeldNot[] =
    "under a sanitizer the address space cannot be held (its allocator reserves terabytes of it)";
