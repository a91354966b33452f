// A row of a table that cannot run here: the case is reported skipped, with
// the reason (so the test command's list of skips names it), and its other
// rows go on; a failing row fails the case all the same.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline void qvTestSkipRow(const std::string& reason) {
    [&reason] { GTEST_SKIP() << reason; }();
}
