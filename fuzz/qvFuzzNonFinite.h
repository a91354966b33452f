// Including this header gives a fuzz target over dictionary text a mutator
// that, one time in four, puts a number that is not finite where the input
// holds one: a decimal number becomes "1e999", "-1e999", "nan", "inf" or
// "-inf" (or one of the extremes beside them, "1e308", the largest order
// that is finite, and "-1e-999", which reads as -0), or the eight bytes of a <binaryDouble> become a NaN or an
// infinity. Otherwise libFuzzer mutates as usual. A target whose text sits
// inside a binary file (a profile's tag) defines QV_FUZZ_NON_FINITE_KEEP_LENGTH
// first: the input keeps its length, so decimals become only the overflowing
// "1e999" and "-1e999" (padded with zeros).
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace qvFuzzNonFinite {

inline bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool Hex(uint8_t c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool NumberChar(uint8_t c) { return Digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// The decimal numbers of the text (start, length): runs of number characters
// holding a digit, not inside a word or a hexadecimal byte.
inline std::vector<std::pair<size_t, size_t>> Decimals(const uint8_t* data, size_t size) {
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t i = 0; i < size;) {
        const bool starts = NumberChar(data[i]) && (i == 0 || !(std::isalnum(data[i - 1]) || data[i - 1] == '_'));
        if (!starts) {
            ++i;
            continue;
        }
        size_t end = i;
        bool digit = false;
        while (end < size && NumberChar(data[end])) digit |= Digit(data[end++]);
        if (digit && !(end < size && (data[end] == 'x' || data[end] == 'X'))) found.emplace_back(i, end - i);
        i = end;
    }
    return found;
}

// The starts of eight "0xHH" bytes in a row, one space apart.
inline std::vector<size_t> BinaryDoubles(const uint8_t* data, size_t size) {
    std::vector<size_t> found;
    constexpr size_t kLength = 8 * 5 - 1;
    for (size_t i = 0; i + kLength <= size; ++i) {
        bool all = true;
        for (size_t b = 0; b < 8 && all; ++b) {
            const size_t at = i + 5 * b;
            all = data[at] == '0' && data[at + 1] == 'x' && Hex(data[at + 2]) && Hex(data[at + 3]) &&
                  (b == 7 || data[at + 4] == ' ');
        }
        if (all) {
            found.push_back(i);
            i += kLength - 1;
        }
    }
    return found;
}

inline size_t Mutate(uint8_t* data, size_t size, size_t maxSize, unsigned seed, bool keepLength) {
    std::minstd_rand random(seed);
    if (random() % 4 != 0) return LLVMFuzzerMutate(data, size, maxSize);
    const auto decimals = Decimals(data, size);
    const auto binaries = BinaryDoubles(data, size);
    const size_t choices = decimals.size() + binaries.size();
    if (choices == 0) return LLVMFuzzerMutate(data, size, maxSize);
    const size_t pick = random() % choices;
    if (pick >= decimals.size()) {
        // NaN, +inf, -inf, little-endian as the dictionary writes them.
        static const char* const kBits[] = {"0x00 0x00 0x00 0x00 0x00 0x00 0xf8 0x7f",
                                            "0x00 0x00 0x00 0x00 0x00 0x00 0xf0 0x7f",
                                            "0x00 0x00 0x00 0x00 0x00 0x00 0xf0 0xff"};
        std::memcpy(data + binaries[pick - decimals.size()], kBits[random() % 3], 8 * 5 - 1);
        return size;
    }
    const auto [at, length] = decimals[pick];
    std::string text;
    if (keepLength) {
        text = random() % 2 ? "1e999" : "-1e999";
        if (text.size() > length) return LLVMFuzzerMutate(data, size, maxSize);
        text.resize(length, '0');
    } else {
        static const char* const kTexts[] = {"1e999", "-1e999", "nan", "inf", "-inf", "NaN", "1e308", "-1e-999"};
        text = kTexts[random() % (sizeof kTexts / sizeof kTexts[0])];
    }
    if (size - length + text.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memmove(data + at + text.size(), data + at + length, size - at - length);
    std::memcpy(data + at, text.data(), text.size());
    return size - length + text.size();
}

}  // namespace qvFuzzNonFinite

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
#ifdef QV_FUZZ_NON_FINITE_KEEP_LENGTH
    return qvFuzzNonFinite::Mutate(data, size, maxSize, seed, true);
#else
    return qvFuzzNonFinite::Mutate(data, size, maxSize, seed, false);
#endif
}
