// Where the test programs make their scratch folders: the temporary folder
// the environment names (TMPDIR; CTest gives every unit test one, which it
// empties before the tests and removes after them, however a test ended),
// else /tmp.
#pragma once

#include <cstdlib>
#include <string>

// The path of a new folder's mkdtemp pattern ("name.XXXXXX") in that folder.
inline std::string qvTestTempPattern(const std::string& pattern) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && folder[0] == '/' ? folder : "/tmp") + "/" + pattern;
}
