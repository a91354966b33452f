// XYZ to CIELab (its own cube root) and CIEDE2000 (its hue weighting from
// one sine and cosine) against the textbook formulas on 100,000 inputs each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDistanceMeasure.h"

namespace {

// Serves as an absolute limit for references up to 1 in size and as a relative one above that.
constexpr double kTolerance = 1e-12;

// For a reference of 200 the allowed gap is 2e-10, for 0.001 it stays 1e-12. A NaN on either side
// makes the comparison false and so counts as a mismatch.
bool FastColourClose(double value, double reference) {
    return std::fabs(value - reference) <= kTolerance * std::max(1.0, std::fabs(reference));
}

// The two branches meet at t = 216/24389, where both give 6/29: the cube root directly, the line
// as 2/29 + 4/29. The boundary value itself takes the line.
double ReferenceLabF(double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : 841.0 / 108.0 * t + 4.0 / 29.0;
}

// A relative value t = XYZ / white of a random kind: around the linear
// segment's end, 0, 1, tiny, huge, or anywhere from 0 to 1.2.
double FastColourRatio(std::mt19937_64& random) {
    const double epsilon = 216.0 / 24389.0;
    // Eight equally likely draws: 0 to 4 pick the special kinds, and 5 to 7 fall to the plain
    // range, which gets three inputs in eight.
    switch (std::uniform_int_distribution<int>(0, 7)(random)) {
        // The neighbouring double just below or just above the boundary, so a branch taken on the
        // wrong side is exercised.
        case 0: return std::nextafter(epsilon, random() % 2 ? 0.0 : 1.0);
        case 1: return epsilon;
        case 2: return random() % 2 ? 0.0 : 1.0;
        // Powers of two from 1 down to 2^-999, still within the normal range of a double.
        case 3: return std::ldexp(1.0, -int(random() % 1000));
        case 4: {
            // The two draws in turn: as arguments of one call their order
            // would be the compiler's.
            const double mantissa = 1.0 + std::uniform_real_distribution<double>()(random);
            // The mantissa lies in [1, 2) and the exponent in 0 to 599, so values stay below 2^600
            // and far from overflow.
            return std::ldexp(mantissa, int(random() % 600));
        }
        default: return std::uniform_real_distribution<double>(0.0, 1.2)(random);
    }
}

TEST(qvFastColourPath, XYZtoLabMatchesTheTextbookFormula) {
    // A fixed seed gives the same inputs on each run with the same standard library, so a reported
    // failure can be repeated.
    std::mt19937_64 random(2026);
    const qvXYZ whites[] = {qvXYZ(96.42, 100.0, 82.49), qvXYZ(95.047, 100.0, 108.883)};
    int failures = 0;
    for (const qvXYZ& white : whites) {
        qvCIELabConvert convert(white);
        for (int i = 0; i < 50000; ++i) {
            // Separate declarators are evaluated left to right, which fixes the order of the
            // draws, unlike arguments of one call.
            const double tx = FastColourRatio(random), ty = FastColourRatio(random), tz = FastColourRatio(random);
            const qvXYZ xyz(tx * white.x, ty * white.y, tz * white.z);
            const qvLabTriple lab = convert.XYZtoLab(xyz);
            // Full black has to be exactly zero, not just close, so it skips the tolerance check.
            // It needs three zero draws of 1 in 16 each, about one input in 4096.
            if (xyz.x == 0.0 && xyz.y == 0.0 && xyz.z == 0.0) {
                EXPECT_TRUE(lab.L == 0.0 && lab.a == 0.0 && lab.b == 0.0);
                continue;
            }
            // The converter's own ratios, so that only the conversion is compared.
            const double fx = ReferenceLabF(xyz.x * 1.0 * (1.0 / white.x));
            const double fy = ReferenceLabF(xyz.y * 1.0 * (1.0 / white.y));
            const double fz = ReferenceLabF(xyz.z * 1.0 * (1.0 / white.z));
            const double expected[3] = {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
            const double got[3] = {lab.L, lab.a, lab.b};
            // Each mismatch is counted, but only the first five are printed, because the increment
            // sits behind the failed comparison. The count is checked once after both whites.
            for (int k = 0; k < 3; ++k)
                if (!FastColourClose(got[k], expected[k]) && ++failures <= 5)
                    ADD_FAILURE() << "component " << k << " of (" << xyz.x << ", " << xyz.y << ", " << xyz.z
                                  << "): " << got[k] << " against " << expected[k];
        }
    }
    EXPECT_EQ(failures, 0);
}

// CIEDE2000 as published, with the engine's degree conversions.
double ReferenceDE2000(const qvLabTriple& s1, const qvLabTriple& s2, double components[4]) {
    // These differ from the exact 180/pi and pi/180 by about 3e-11 relative, more than the
    // tolerance of 1e-12, so exact constants here could report false mismatches.
    const double toDeg = 57.29577951471995, toRad = 0.017453292519444445;
    const double c1 = std::hypot(s1.a, s1.b), c2 = std::hypot(s2.a, s2.b);
    const double cab7 = std::pow((c1 + c2) / 2.0, 7.0);
    // The a axis is stretched by 1 + g: g is 0.5 at zero mean chroma, about 0.146 at 25, and goes
    // to 0 for strong colours.
    const double g = 0.5 * (1.0 - std::sqrt(cab7 / (cab7 + std::pow(25.0, 7.0))));
    const double a1 = s1.a * (1.0 + g), a2 = s2.a * (1.0 + g);
    const double cp1 = std::hypot(a1, s1.b), cp2 = std::hypot(a2, s2.b);
    // Moves the negative half of atan2's range up by a full turn, so -90 becomes 270. A neutral
    // colour gets hue 0.
    auto hue = [&](double b, double a) {
        if (b == 0.0 && a == 0.0) return 0.0;
        const double h = std::atan2(b, a) * toDeg;
        return h < 0.0 ? h + 360.0 : h;
    };
    const double h1 = hue(s1.b, a1), h2 = hue(s2.b, a2);
    // If either colour is neutral, its hue is 0, so the plain sum is the other colour's hue, and
    // the hue difference stays 0.
    double meanHue = h1 + h2, dh = 0.0;
    if (cp1 * cp2 != 0.0) {
        // The mean has to lie on the shorter arc. Hues 350 and 20 are 330 apart and sum to 370, so
        // the mean is 185 - 180 = 5. Hues 10 and 300 sum to 310, giving 155 + 180 = 335.
        meanHue = std::fabs(h2 - h1) <= 180.0 ? (h1 + h2) / 2.0
                  : h1 + h2 < 360.0         ? (h1 + h2) / 2.0 + 180.0
                                            : (h1 + h2) / 2.0 - 180.0;
        // Wrapped to the shorter way round: from 350 to 20 the raw difference is -330, which
        // becomes 30.
        dh = h2 - h1;
        if (dh > 180.0) dh -= 360.0;
        else if (dh < -180.0) dh += 360.0;
    }
    const double dHp = 2.0 * std::sqrt(cp1 * cp2) * std::sin(dh / 2.0 * toRad);
    const double cmp = (cp1 + cp2) / 2.0, lm = (s1.L + s2.L) / 2.0;
    const double t = 1.0 - 0.17 * std::cos((meanHue - 30.0) * toRad) + 0.24 * std::cos(2.0 * meanHue * toRad) +
                     0.32 * std::cos((3.0 * meanHue + 6.0) * toRad) - 0.2 * std::cos((4.0 * meanHue - 63.0) * toRad);
    const double lm50 = (lm - 50.0) * (lm - 50.0);
    const double sl = 1.0 + 0.015 * lm50 / std::sqrt(20.0 + lm50);
    const double sc = 1.0 + 0.045 * cmp, sh = 1.0 + 0.015 * cmp * t;
    // A bell curve around hue 275, where it reaches 30 degrees. It fades quickly on both sides, so
    // the rotation term rt matters only near that hue.
    const double dTheta = 30.0 * std::exp(-std::pow((meanHue - 275.0) / 25.0, 2.0));
    const double cmp7 = std::pow(cmp, 7.0);
    const double rt = -std::sin(2.0 * dTheta * toRad) * 2.0 * std::sqrt(cmp7 / (cmp7 + std::pow(25.0, 7.0)));
    // Lightness runs from the second colour to the first, chroma and hue from the first to the
    // second. The last two must share a direction because their product enters the sum with its
    // sign.
    components[0] = (s1.L - s2.L) / sl;
    components[1] = (cp2 - cp1) / sc;
    components[2] = dHp / sh;
    components[3] = rt * components[1] * components[2];
    return components[0] * components[0] + components[1] * components[1] + components[2] * components[2] +
           components[3];
}

// A Lab colour of a random kind: anywhere, neutral, on the a axis (hue
// differences of 180 degrees), or a hair from another colour.
qvLabTriple FastColourLab(std::mt19937_64& random, const qvLabTriple& other) {
    std::uniform_real_distribution<double> L(0.0, 100.0), ab(-128.0, 128.0);
    // Draws 4 and 5 both reach the default, so a third of the colours are unrestricted.
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        // Zero chroma leads to the neutral branch of the hue mean and difference.
        case 0: return {L(random), 0.0, 0.0};
        // Two of these with opposite signs of a have hues 0 and 180, exactly on the limit between
        // the two arcs. Braces evaluate their elements left to right, so the draws keep their
        // order.
        case 1: return {L(random), ab(random), 0.0};
        // Nearly equal colours show rounding that a large difference would hide.
        case 2: return {other.L + 1e-9, other.a - 1e-9, other.b};
        case 3: return other;
        default: return {L(random), ab(random), ab(random)};
    }
}

TEST(qvFastColourPath, CIEDE2000MatchesThePublishedFormula) {
    std::mt19937_64 random(2000);
    const qvDeltaE2000Distance metric;
    std::vector<double> components(4);
    int failures = 0;
    // Only the starting point of a chain: each first colour may derive from the previous second
    // one, and each second from its first.
    qvLabTriple previous{50.0, 10.0, -10.0};
    for (int i = 0; i < 100000; ++i) {
        const qvLabTriple s1 = FastColourLab(random, previous);
        const qvLabTriple s2 = FastColourLab(random, s1);
        previous = s2;
        double expected[4];
        const double reference = ReferenceDE2000(s1, s2, expected);
        const double squared = metric.SquaredDistance(s1, s2);
        const double withComponents = metric.SquaredDistance(s1, s2, components);
        // The two overloads must agree to the last bit, while the textbook value only has to be
        // within the tolerance.
        bool ok = FastColourClose(squared, reference) && withComponents == squared;
        // Only the lightness, chroma and hue terms are compared one by one; the rotation term is
        // checked through the total.
        for (int k = 0; k < 3; ++k) ok = ok && FastColourClose(components[k], expected[k]);
        if (!ok && ++failures <= 5)
            ADD_FAILURE() << "(" << s1.L << ", " << s1.a << ", " << s1.b << ") to (" << s2.L << ", " << s2.a
                          << ", " << s2.b << "): " << squared << " against " << reference;
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
