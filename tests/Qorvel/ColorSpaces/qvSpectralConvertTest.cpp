/*
 * Checks the path from a 36-sample spectrum to XYZ and on to Lab, in which illuminant and observer
 * weight the samples and the resulting white becomes the Lab reference. Known whites, black, half
 * grey and a zero illuminant pin down the scaling, and copied converters must give identical
 * results. The remaining tests cover the spectrum type itself: how sample lists of different
 * lengths are taken, its arithmetic, and equality with NaN.
 */
#include "ColorSpaces/qvSpectralConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A tolerance of 0 turns this into an exact comparison, which the black, copy and zero illuminant
// checks rely on.
void ExpectXYZ(const qvXYZ& xyz, double x, double y, double z, double tolerance) {
    EXPECT_NEAR(xyz.x, x, tolerance);
    EXPECT_NEAR(xyz.y, y, tolerance);
    EXPECT_NEAR(xyz.z, z, tolerance);
}

TEST(qvSpectralConvert, WhitesOfTheStandardIlluminants) {
    struct Case {
        const char* name;
        int illuminant;
        double x, z;
    };
    // The expected values have four decimals, and the tolerance of 0.00005 is half a unit of the
    // last one. Y is 100 for each illuminant because of the scaling.
    const Case cases[] = {
        {"D50", 0, 96.4203, 82.4905}, {"D65", 1, 95.0496, 108.8775}, {"A", 2, 109.8560, 35.5650}};
    const qvStdSpectrum ones(1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvSpectralConvert convert(qvStdIlluminants[c.illuminant], qvStdObservers[0]);
        ExpectXYZ(convert.SpectralToXYZ(ones), c.x, 100.0, c.z, 0.00005);
        // The computed white is the Lab reference: the perfect reflector is L = 100.
        const qvLabTriple& lab = convert.SpectralToLab(ones);
        EXPECT_NEAR(lab.L, 100.0, 1e-9);
        EXPECT_NEAR(lab.a, 0.0, 1e-9);
        EXPECT_NEAR(lab.b, 0.0, 1e-9);
    }
}

TEST(qvSpectralConvert, DefaultIsD50TwoDegree) {
    qvSpectralConvert convert;
    ExpectXYZ(convert.SpectralToXYZ(qvStdSpectrum(1.0)), 96.4203, 100.0, 82.4905, 0.00005);
    ExpectXYZ(convert.GetLabConvert().GetReferenceWhite(), 96.4203, 100.0, 82.4905, 0.00005);
    // A default spectrum is all zeros, so the result must be exactly 0.
    ExpectXYZ(convert.SpectralToXYZ(qvStdSpectrum()), 0, 0, 0, 0);
    const qvLabTriple& black = convert.SpectralToLab(qvStdSpectrum());
    EXPECT_EQ(black.L, 0.0);
    EXPECT_EQ(black.a, 0.0);
    // A half-grey reflector: Y = 50 exactly, L* from the formula.
    EXPECT_NEAR(convert.SpectralToXYZ(qvStdSpectrum(0.5)).y, 50.0, 1e-12);
    // The ratio to the white is 0.5, well above the linear segment, so the cube root applies and L
    // is about 76.07.
    EXPECT_NEAR(convert.SpectralToLab(qvStdSpectrum(0.5)).L, 116.0 * std::cbrt(0.5) - 16.0, 1e-9);
}

TEST(qvSpectralConvert, CopiesConvertAlike) {
    // Neither the illuminant nor the observer is the default one, so an assignment that missed
    // either would show.
    qvSpectralConvert d65(qvStdIlluminants[1], qvStdObservers[1]);
    qvSpectralConvert copy(d65);
    qvSpectralConvert assigned;
    assigned = d65;
    // Comes out flat at about 0.21: 0.2 plus 0.01 times 1 in each of the 36 samples.
    const qvStdSpectrum ramp = qvStdSpectrum(0.2) + 0.01 * qvStdSpectrum(std::vector<double>(36, 1.0));
    const qvXYZ expected = d65.SpectralToXYZ(ramp);
    ExpectXYZ(copy.SpectralToXYZ(ramp), expected.x, expected.y, expected.z, 0);
    ExpectXYZ(assigned.SpectralToXYZ(ramp), expected.x, expected.y, expected.z, 0);
}

TEST(qvSpectralConvert, ZeroIlluminantKeepsThePreviousWhite) {
    // With a zero illuminant the white sums to zero and cannot scale anything, so the Lab
    // converter keeps its initial D50 white.
    qvSpectralConvert convert(qvStdSpectrum(0.0), qvStdObservers[0]);
    ExpectXYZ(convert.GetLabConvert().GetReferenceWhite(), qvD50White.x, qvD50White.y, qvD50White.z, 0);
}

TEST(qvStdSpectrum, SampleCountRule) {
    std::vector<double> values31;
    // The values 1 to 31 tell where each sample ends up: two copies of the first go in front and
    // three of the last behind, 2 + 31 + 3 = 36.
    for (int k = 0; k < 31; ++k) values31.push_back(k + 1.0);
    const qvStdSpectrum s(values31);
    ASSERT_EQ(s.GetNumSamples(), 36u);
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], 1.0);
    for (uint32_t k = 0; k < 31; ++k) EXPECT_EQ(s[k + 2], k + 1.0);
    EXPECT_EQ(s[33], 31.0);
    EXPECT_EQ(s[35], 31.0);

    // Other lengths are not an error but give an all-zero spectrum. SetSamples likewise drops the
    // earlier 2.0 instead of keeping it.
    for (size_t n : {0u, 35u, 37u}) {
        qvStdSpectrum other(std::vector<double>(n, 3.0));
        EXPECT_EQ(other, qvStdSpectrum()) << n;
        qvStdSpectrum set(2.0);
        set.SetSamples(std::vector<double>(n, 3.0));
        EXPECT_EQ(set, qvStdSpectrum()) << n;
    }
}

TEST(qvStdSpectrum, Arithmetic) {
    std::vector<double> values(36);
    for (int i = 0; i < 36; ++i) values[i] = 0.01 * i;
    const qvStdSpectrum s(values);
    const qvStdSpectrum complement = 1.0 - s;
    for (uint32_t i = 0; i < 36; ++i) EXPECT_EQ(complement[i], 1.0 - s[i]);
    // Sample 10 is 0.01 * 10, which rounds to the same double as 0.1, so these results can be
    // compared exactly.
    EXPECT_EQ((s + s)[10], 0.2);
    EXPECT_EQ((s * s)[10], s[10] * s[10]);
    EXPECT_EQ((s / 2.0)[10], 0.05);
    EXPECT_EQ((s - 0.1)[10], 0.0);
    // The indices 0 to 35 add up to 630, so the sum is 6.3.
    EXPECT_NEAR(s.Sum(), 0.01 * 35 * 36 / 2, 1e-12);
    EXPECT_NEAR(s.Dot(qvStdSpectrum(2.0)), 2 * s.Sum(), 1e-12);
    // Each of the 36 samples differs by 0.5, giving 36 * 0.25 = 9 with no square root taken.
    EXPECT_NEAR(s.SquaredDistance(s + 0.5), 36 * 0.25, 1e-12);
}

TEST(qvStdSpectrum, EqualityWithNaN) {
    qvStdSpectrum s(0.5);
    // One NaN sample makes the spectrum unequal even to itself, so equality must compare values
    // and cannot take a shortcut for the same object.
    s[7] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(s == s);
    EXPECT_TRUE(s != s);
    EXPECT_TRUE(qvStdSpectrum(0.5) == qvStdSpectrum(0.5));
}

}  // namespace
