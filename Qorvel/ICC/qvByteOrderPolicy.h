// Byte-order policies of the binary reader and writer.
#pragma once

#include <cstdint>

// Most significant byte first, as ICC profiles store every number.
struct qvBEByteOrderPolicy {
    static uint16_t ToUInt16(const uint8_t* b) {
        return static_cast<uint16_t>((static_cast<uint16_t>(b[0]) << 8) | b[1]);
    }
    static uint32_t ToUInt32(const uint8_t* b) {
        return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
               (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
    }
    static void FromUInt16(uint16_t v, uint8_t* b) {
        b[0] = static_cast<uint8_t>(v >> 8);
        b[1] = static_cast<uint8_t>(v & 0xFF);
    }
    static void FromUInt32(uint32_t v, uint8_t* b) {
        b[0] = static_cast<uint8_t>(v >> 24);
        b[1] = static_cast<uint8_t>((v >> 16) & 0xFF);
        b[2] = static_cast<uint8_t>((v >> 8) & 0xFF);
        b[3] = static_cast<uint8_t>(v & 0xFF);
    }
};
