// Every calibrator test program writes its logs and system files below a
// folder of its own: the simulated system root moves "/Library" there and
// the user's state folder (the work logs) lies in it, unless a test chooses
// another. Programs running side by side never share a log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include "qvTestTempFolder.h"

namespace {

class CalibratorTestRoot : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* set = std::getenv("QORVEL_SYSTEM_ROOT"); set != nullptr && *set != '\0') return;
        std::string pattern = qvTestTempPattern("qvcalroot.XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root = pattern;
        ::setenv("QORVEL_SYSTEM_ROOT", root.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    }
    void TearDown() override {
        if (root.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

private:
    std::string root;
};

const auto* const kCalibratorTestRoot = ::testing::AddGlobalTestEnvironment(new CalibratorTestRoot);

}  // namespace
