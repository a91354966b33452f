// Shared pieces of the fuzz targets of the exported calls: one engine key for
// the process, and length-prefixed ICC byte strings taken from the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "API/zuApi.h"

struct zuFuzzKey {
    zuHandle* key = zuCreateKey();
    ~zuFuzzKey() { zuRelease(key); }
};

// Takes a little-endian 32-bit length and that many bytes; false when the
// input is shorter.
inline bool zuFuzzTake(const uint8_t*& data, size_t& size, std::vector<uint8_t>& out) {
    if (size < 4) return false;
    const uint32_t length = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    data += 4;
    size -= 4;
    if (length > size) return false;
    out.assign(data, data + length);
    data += length;
    size -= length;
    return true;
}

// The profile of the bytes, or null when the engine refuses them.
inline zuHandle* zuFuzzLoadProfile(zuHandle* key, std::vector<uint8_t>& bytes) {
    zuHandle* h = nullptr;
    zuByteList list{static_cast<uint32_t>(bytes.size()), 0, bytes.empty() ? nullptr : bytes.data()};
    if (zuLoadProfileFromBuffer(key, &list, &h) != 0) return nullptr;
    return h;
}
