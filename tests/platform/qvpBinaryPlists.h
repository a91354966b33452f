// Binary property lists made byte by byte, for the tests of the binary
// reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A binary property list of the objects given, the first its root, each
// written as its bytes with references refWidth bytes wide (one unless
// told); the offset table's entries are as wide as the last offset needs.
inline std::string BinaryList(const std::vector<std::string>& objects, int refWidth = 1) {
    std::string b = "bplist00";
    std::vector<size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(b.size());
        b += object;
    }
    const size_t table = b.size();
    const int width = offsets.back() < 0x100 ? 1 : offsets.back() < 0x10000 ? 2 : 4;
    for (const size_t at : offsets)
        for (int k = width - 1; k >= 0; --k) b += char(at >> (8 * k));
    std::string trailer(32, '\0');
    trailer[6] = char(width);
    trailer[7] = char(refWidth);
    for (int k = 0; k < 8; ++k) {
        trailer[8 + k] = char(uint64_t(objects.size()) >> (8 * (7 - k)));
        trailer[24 + k] = char(uint64_t(table) >> (8 * (7 - k)));
    }
    return b + trailer;
}
