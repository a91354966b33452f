// Uniformly distributed integers from a 32-bit Mersenne Twister (MT19937).
#pragma once

#include <cstdint>
#include <vector>

class qvUniformRandomGenerator {
public:
    explicit qvUniformRandomGenerator(const uint32_t& seed);
    qvUniformRandomGenerator(const qvUniformRandomGenerator& other) = default;
    qvUniformRandomGenerator& operator=(const qvUniformRandomGenerator& other) = default;
    virtual ~qvUniformRandomGenerator();

    // The next 32-bit draw.
    uint32_t NextUInt32();
    // A draw from lo to hi inclusive; INT32_MIN without a draw when hi < lo.
    int32_t RandomInt(const int32_t& lo, const int32_t& hi);

private:
    void Generate();

    std::vector<uint32_t> state;
    uint32_t index;
    uint32_t mode;
};
