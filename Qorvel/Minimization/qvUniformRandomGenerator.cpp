/*
 * Produces a repeatable stream of 32-bit values from a seed and maps draws onto integer ranges.
 * Generate renews the whole state block at once, NextUInt32 hands out its words one by one, and
 * RandomInt scales one such draw.
 */
#include "Minimization/qvUniformRandomGenerator.h"

#include <cstring>

namespace {
constexpr uint32_t kStateSize = 624;
constexpr uint32_t kShift = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
}  // namespace

// Starting index at the end of the block makes the first draw call Generate, so the raw seeded
// words are not handed out.
qvUniformRandomGenerator::qvUniformRandomGenerator(const uint32_t& seed)
    : state(kStateSize), index(kStateSize), mode(0) {
    state[0] = seed;
    for (uint32_t i = 1; i < kStateSize; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
}

qvUniformRandomGenerator::~qvUniformRandomGenerator() {}

void qvUniformRandomGenerator::Generate() {
    for (uint32_t i = 0; i < kStateSize; ++i) {
        const uint32_t y = (state[i] & kUpperMask) | (state[(i + 1) % kStateSize] & kLowerMask);
        // The update runs in place: from i = 227 on, this reads words already renewed in the same
        // pass, so the order of the loop matters.
        uint32_t next = state[(i + kShift) % kStateSize] ^ (y >> 1);
        if (y & 1u) next ^= kMatrixA;
        state[i] = next;
    }
    index = 0;
}

uint32_t qvUniformRandomGenerator::NextUInt32() {
    if (index >= kStateSize) Generate();
    uint32_t y = state[index++];
    // Tempering changes just the returned copy; the state keeps the raw word.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

int32_t qvUniformRandomGenerator::RandomInt(const int32_t& lo, const int32_t& hi) {
    if (hi < lo) return INT32_MIN;
    // hi + 1 - lo in 32-bit two's-complement arithmetic.
    const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(hi) + 1u -
                                              static_cast<uint32_t>(lo));
    const uint32_t u = NextUInt32();
    // The fraction u * 2^-32, built as 1.u (the 32 bits leading the mantissa) minus 1.
    const uint64_t bits = (uint64_t{0x3FF} << 52) | (static_cast<uint64_t>(u) << 20);
    double one_u;
    std::memcpy(&one_u, &bits, sizeof one_u);
    const double f = one_u - 1.0;
    // For lo = 1 and hi = 6 the span is 6; a draw of 0x80000000 gives f = 0.5, scaled = 3 and the
    // result 4.
    const double scaled = f * static_cast<double>(span);
    // Truncation toward zero into 32 bits; the product lies strictly inside
    // the 32-bit range because |f| < 1.
    const int64_t result = static_cast<int64_t>(lo) + static_cast<int32_t>(scaled);
    return static_cast<int32_t>(result < hi ? result : hi);
}
