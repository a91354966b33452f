// The CIELab companding curve and its inverse, shared by every Lab conversion
// of the engine so that all of them give the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qvLabCurve {

constexpr double kEpsilon = 216.0 / 24389.0;       // (6/29)^3
constexpr double kSlope = 841.0 / 108.0;           // 1 / (3 (6/29)^2)
constexpr double kOffset = 4.0 / 29.0;
constexpr double kDelta = 6.0 / 29.0;
constexpr double kInverseSlope = 108.0 / 841.0;    // 3 (6/29)^2

// The cube root of t for t above kEpsilon, within an ulp: an estimate from
// the bits of t (within 3.3 %), two Halley steps (about 1e-14) and a Newton
// correction. Not-a-number, infinity and huge values go to the library.
inline double CubeRoot(double t) {
    if (!(t < 1e200)) return std::cbrt(t);
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    bits = bits / 3 + 0x2A9F7893782DA1CEull;
    double y;
    std::memcpy(&y, &bits, sizeof y);
    double y3 = y * y * y;
    y = y * (y3 + 2.0 * t) / (2.0 * y3 + t);
    y3 = y * y * y;
    y = y * (y3 + 2.0 * t) / (2.0 * y3 + t);
    return y - (y * y * y - t) / (3.0 * y * y);
}

// f(t) of a relative tristimulus value t.
inline double Forward(double t) {
    return t > kEpsilon ? CubeRoot(t) : kSlope * t + kOffset;
}

// The relative tristimulus value of f.
inline double Inverse(double f) {
    return f > kDelta ? f * f * f : (f - kOffset) * kInverseSlope;
}

}  // namespace qvLabCurve
