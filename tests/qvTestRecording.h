// Results kept in a file for the long comparisons run by hand: the first run
// writes the file, later runs read it back and compare.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Where the file at path is missing, writes bytes into it and gives false
// (the caller skips: there is nothing to compare yet). Otherwise reads the
// file into recorded (as many bytes as bytes holds) and gives true; recorded
// is left short when the file is shorter or cannot be written.
inline bool qvTestRecording(const std::string& path, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& recorded) {
    recorded.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return true;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        std::fclose(f);
        return !written;
    }
    recorded.resize(bytes.size());
    recorded.resize(std::fread(recorded.data(), 1, recorded.size(), f));
    std::fclose(f);
    return true;
}
