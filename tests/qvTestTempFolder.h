// Where the test programs make their scratch folders: the temporary folder
// the environment names (TMPDIR; CTest gives every unit test one, which it
// empties before the tests and removes after them, however a test ended),
// else /tmp.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

// The path of a new folder's mkdtemp pattern ("name.XXXXXX") in that folder.
inline std::string qvTestTempPattern(const std::string& pattern) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && folder[0] == '/' ? folder : "/tmp") + "/" + pattern;
}

// A folder of a test's own there (name.XXXXXX), removed with what it holds
// when the test ends; path is empty where it could not be made.
struct qvTestTempFolder {
    std::string path;
    explicit qvTestTempFolder(const std::string& name) {
        std::string pattern = qvTestTempPattern(name + ".XXXXXX");
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~qvTestTempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    qvTestTempFolder(const qvTestTempFolder&) = delete;
    qvTestTempFolder& operator=(const qvTestTempFolder&) = delete;
};
