/*
 * Converts bytes to Base64 lines and back with one alphabet, from which the decoding table is
 * derived at compile time. Encoding reserves the exact length first, then sends each character
 * through one helper that breaks the lines. Decoding gathers four characters into 24 bits and
 * handles a shorter tail separately.
 */
#include "SLBase64.h"

namespace {
constexpr char kSLBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entries stay -1 for characters outside the alphabet, '=' included, which lets the decoder skip
// line ends by sign alone.
struct SLBase64Table {
    int8_t value[256];
    constexpr SLBase64Table() : value() {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kSLBase64Alphabet[i])] = int8_t(i);
    }
};
constexpr SLBase64Table kSLBase64Values;
}  // namespace

// For 100 bytes and a two-character line end: 136 characters on 3 lines, so 142.
size_t SLBase64Length(size_t size, size_t lineEndLength) {
    size_t chars = (size + 2) / 3 * 4;
    return chars + (chars + 63) / 64 * lineEndLength;
}

void SLBase64Append(const uint8_t* bytes, size_t size, std::string& out, std::string_view lineEnd) {
    out.reserve(out.size() + SLBase64Length(size, lineEnd.size()));
    size_t column = 0;
    auto put = [&](char c) {
        out.push_back(c);
        if (++column == 64) {
            out += lineEnd;
            column = 0;
        }
    };
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        put(kSLBase64Alphabet[v >> 18]);
        put(kSLBase64Alphabet[(v >> 12) & 63]);
        put(kSLBase64Alphabet[(v >> 6) & 63]);
        put(kSLBase64Alphabet[v & 63]);
    }
    // One byte left fills two characters, the low four bits being zero: 0x4D gives 19 and 16,
    // "TQ==".
    if (size - i == 1) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        put(kSLBase64Alphabet[v >> 18]);
        put(kSLBase64Alphabet[(v >> 12) & 63]);
        put('=');
        put('=');
    } else if (size - i == 2) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        put(kSLBase64Alphabet[v >> 18]);
        put(kSLBase64Alphabet[(v >> 12) & 63]);
        put(kSLBase64Alphabet[(v >> 6) & 63]);
        put('=');
    }
    // A full last line already got its end in put, so only a partial one is closed here.
    if (column != 0) out += lineEnd;
}

std::string SLBase64Encode(const uint8_t* bytes, size_t size) {
    std::string out;
    SLBase64Append(bytes, size, out, "\r\n");
    return out;
}

bool SLBase64Decode(std::string_view text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3 + 3);
    uint32_t acc = 0;
    int n = 0;
    for (unsigned char c : text) {
        if (c == '=') break;
        int v = kSLBase64Values.value[c];
        if (v < 0) continue;
        acc = (acc << 6) | uint32_t(v);
        if (++n == 4) {
            bytes.push_back(uint8_t(acc >> 16));
            bytes.push_back(uint8_t(acc >> 8));
            bytes.push_back(uint8_t(acc));
            acc = 0;
            n = 0;
        }
    }
    // A lone character holds 6 bits, too few for a byte, so the bytes decoded before it are
    // dropped as well.
    if (n == 1) {
        bytes.clear();
        return false;
    }
    // Two characters hold 12 bits, of which the low four are filler: "TQ" gives 1232, and 1232 >>
    // 4 is 0x4D.
    if (n == 2) bytes.push_back(uint8_t(acc >> 4));
    if (n == 3) {
        bytes.push_back(uint8_t(acc >> 10));
        bytes.push_back(uint8_t(acc >> 2));
    }
    return !bytes.empty();
}
