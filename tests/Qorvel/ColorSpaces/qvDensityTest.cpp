/*
 * Checks the conversion of reflectance spectra and XYZ values into red, green, blue and visual
 * densities, and the dot areas derived from densities. A converter is built for one density type
 * and then applied to spectra of 36 samples in 10 nm steps from 380 nm, so index i stands for 380
 * + 10i nm. Density channels 0 to 3 are red, green, blue and visual, in that order. Expected
 * values come from density = -log10(reflectance) or from comparing the density types with each
 * other.
 */
#include "ColorSpaces/qvDensity.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Utilities/qvException.h"

namespace {

const qvDensityType kTypes[] = {qvDensityStatusA, qvDensityStatusE, qvDensityStatusT,
                                qvDensityDIN,     qvDensityStatusI, qvDensityNarrowBand};

void ExpectDensity(const qvDensity& d, double r, double g, double b, double v, double tol) {
    EXPECT_NEAR(d[0], r, tol);
    EXPECT_NEAR(d[1], g, tol);
    EXPECT_NEAR(d[2], b, tol);
    EXPECT_NEAR(d[3], v, tol);
}

// A reflectance with a distinct value at every sample.
qvStdSpectrum Ramp() {
    std::vector<double> values(36);
    // The values stay between 0.05 and 0.95, so densities lie below about 1.31, far from the limit
    // of 6 that a zero reflectance gives.
    for (int i = 0; i < 36; ++i) values[i] = 0.05 + 0.9 * std::fabs(std::sin(0.37 * i));
    return qvStdSpectrum(values);
}

TEST(qvDensityConvert, FlatReflectancesForEveryType) {
    for (qvDensityType type : kTypes) {
        SCOPED_TRACE(type);
        const qvDensityConvert convert(type);
        ExpectDensity(convert.SpectralToDensity(qvStdSpectrum(1.0)), 0, 0, 0, 0, 1e-12);
        // Zero has no logarithm, so the result is limited: 6 corresponds to a reflectance of 1e-6.
        ExpectDensity(convert.SpectralToDensity(qvStdSpectrum(0.0)), 6, 6, 6, 6, 1e-12);
        // Weights that sum to 1 leave a flat reflectance unchanged, so 0.1 gives -log10(0.1) = 1
        // for every filter. The filter sums checked below are what this relies on.
        ExpectDensity(convert.SpectralToDensity(qvStdSpectrum(0.1)), 1, 1, 1, 1, 1e-12);
        for (const qvStdSpectrum* f : {&convert.GetRedFilter(), &convert.GetGreenFilter(),
                                       &convert.GetBlueFilter(), &convert.GetVisualFilter()}) {
            EXPECT_NEAR(f->Sum(), 1.0, 1e-12);
        }
    }
}

TEST(qvDensityConvert, StatusResponses) {
    const qvStdSpectrum r = Ramp();
    const qvDensity a = qvDensityConvert(qvDensityStatusA).SpectralToDensity(r);
    const qvDensity e = qvDensityConvert(qvDensityStatusE).SpectralToDensity(r);
    const qvDensity t = qvDensityConvert(qvDensityStatusT).SpectralToDensity(r);
    const qvDensity din = qvDensityConvert(qvDensityDIN).SpectralToDensity(r);
    const qvDensity i = qvDensityConvert(qvDensityStatusI).SpectralToDensity(r);
    const qvDensity narrow = qvDensityConvert(qvDensityNarrowBand).SpectralToDensity(r);
    for (uint32_t k = 0; k < 4; ++k) {
        // DIN must agree with Status E, and narrow band with Status I, exactly and in every
        // channel.
        EXPECT_EQ(e[k], din[k]);
        EXPECT_EQ(i[k], narrow[k]);
    }
    // T and E share the red filter; the green filters differ slightly, the blue ones more.
    EXPECT_EQ(t[0], e[0]);
    EXPECT_NE(t[1], e[1]);
    EXPECT_NEAR(t[1], e[1], 0.005);
    EXPECT_GT(std::fabs(t[2] - e[2]), std::fabs(t[1] - e[1]));
    // A has its own red, green and blue; all share the visual filter.
    EXPECT_NE(a[0], e[0]);
    EXPECT_EQ(a[3], e[3]);
    EXPECT_EQ(i[3], t[3]);
    // Status I reads single samples: 620, 530 and 430 nm.
    EXPECT_NEAR(i[0], -std::log10(r[24]), 1e-12);
    // Index 15 is 380 + 150 = 530 nm. A filter that reads one sample gives the plain logarithm of
    // that sample.
    EXPECT_NEAR(i[1], -std::log10(r[15]), 1e-12);
    EXPECT_NEAR(i[2], -std::log10(r[5]), 1e-12);
    // 7 and 0 lie just outside the accepted type codes, and the constructor refuses them before
    // any conversion can be asked for.
    EXPECT_THROW(qvDensityConvert(7), qvArgumentOutOfRangeException);
    EXPECT_THROW(qvDensityConvert(0), qvArgumentOutOfRangeException);
}

TEST(qvDensityConvert, StatusAWeightsNarrowGreen) {
    // A reflectance that is 0.1 only where the Status A green filter has its
    // main lobe (500 to 560 nm) and 1 elsewhere gives a green density close to 1.
    qvStdSpectrum r(1.0);
    // Indices 12 to 18 are 500 to 560 nm, both ends included.
    for (uint32_t i = 12; i <= 18; ++i) r[i] = 0.1;
    const qvDensity a = qvDensityConvert(qvDensityStatusA).SpectralToDensity(r);
    // With a share w of the green weight outside the lobe the mean is 0.1 + 0.9w. A density above
    // 0.9 needs a mean below about 0.126, so w can be at most about 3 percent.
    EXPECT_GT(a[1], 0.9);
    EXPECT_LT(a[0], 0.05);
    EXPECT_LT(a[2], 0.2);
}

TEST(qvDensityConvert, SingleWavelength) {
    const qvDensityConvert convert(qvDensityStatusT);
    const qvStdSpectrum r = Ramp();
    // The wavelength is cut down to its 10 nm step, not rounded or interpolated: (625 - 380) / 10
    // = 24.5 reads sample 24.
    EXPECT_NEAR(convert.SpectralToDensityAtWavelength(r, 625), -std::log10(r[24]), 1e-12);
    EXPECT_NEAR(convert.SpectralToDensityAtWavelength(r, 700), -std::log10(r[32]), 1e-12);
    EXPECT_NEAR(convert.SpectralToDensityAtWavelength(r, 380), -std::log10(r[0]), 1e-12);
    // 739 still belongs to the last step, which starts at 730 nm.
    EXPECT_NEAR(convert.SpectralToDensityAtWavelength(r, 739), -std::log10(r[35]), 1e-12);
    // 379 and 740 are the first values outside the range. 0 and the largest unsigned values make
    // sure that subtracting 380 cannot wrap into a valid index.
    for (uint32_t bad : {0u, 379u, 740u, 100000u, 0xFFFFFFFFu}) {
        EXPECT_THROW(convert.SpectralToDensityAtWavelength(r, bad), qvArgumentOutOfRangeException)
            << bad;
    }
}

TEST(qvDensityConvert, MaxDensityWavelengthAndXYZ) {
    const qvDensityConvert convert(qvDensityStatusE);
    qvStdSpectrum sample(0.8);
    sample[7] = 0.1;
    sample[8] = 0.1;
    // Samples 7 and 8 are equally dark, and the tie goes to the first: 380 + 70 = 450 nm.
    EXPECT_EQ(convert.FindMaxDensityWavelength(qvStdSpectrum(1.0), sample), 450u);
    // The limit for XYZ input is 4, that is 1e-4 of full scale, not the 6 used for spectra. Full
    // scale is 100, which gives density 0.
    ExpectDensity(convert.XYZToDensity(qvXYZ(0, 0, 0)), 4, 4, 4, 4, 1e-12);
    EXPECT_EQ(convert.XYZToDensity(qvXYZ(100, 100, 100))[0], 0.0);
}

TEST(qvDensity, FilterChoiceAndDotArea) {
    const qvDeviceSpace& cmyk = qvDeviceSpace::CMYKSpace;
    // For a process colorant the channel decides and not the densities: magenta gets the green
    // filter although red reads 2.
    EXPECT_EQ(qvDensity(2, 0.1, 0.1, 0.1).SelectFilterIndex(1, cmyk), 1);
    EXPECT_EQ(qvDensity(0.1, 0.1, 0.1, 0.1).SelectFilterIndex(3, cmyk), 3);
    const qvDeviceSpace orange(std::vector<qvColorant>{qvColorantOrange, qvColorantBlack});
    EXPECT_EQ(qvDensity(0.3, 1.2, 0.5, 0.9).SelectFilterIndex(0, orange), 1);
    // Orange has no fixed filter, so the densities decide. With visual at 0.9, lowering green from
    // 1.2 to 1.0 moves the choice from green to visual.
    EXPECT_EQ(qvDensity(0.3, 1.0, 0.5, 0.9).SelectFilterIndex(0, orange), 3);
    // A space without channels is taken as CMYK; a negative channel as unknown.
    EXPECT_EQ(qvDensity(0.1, 0.1, 1.5, 0.3).SelectFilterIndex(0, qvDeviceSpace::NoneSpace), 0);
    EXPECT_EQ(qvDensity(0.1, 0.1, 1.5, 0.3).SelectFilterIndex(-1, cmyk), 2);
    // Channel 9 does not exist in CMYK, so the highest density is used. Red and blue tie at 1.5,
    // and the lower index wins.
    EXPECT_EQ(qvDensity(1.5, 0.1, 1.5, 0.3).SelectFilterIndex(9, cmyk), 0);

    // The arguments are paper, solid and tint: a tint as light as the paper covers nothing, one as
    // dark as the solid covers everything.
    EXPECT_NEAR(qvDensity::MurrayDavies(0.05, 1.45, 0.05), 0.0, 1e-15);
    EXPECT_NEAR(qvDensity::MurrayDavies(0.05, 1.45, 1.45), 1.0, 1e-15);
    const qvDensity paper(0.05);
    const qvDensity solid(0.1, 1.45, 0.2, 0.5);  // magenta: the green density
    const std::vector<qvDensity> tints = {qvDensity(0.07, 0.05, 0.1, 0.1),
                                          qvDensity(0.07, 1.45, 0.1, 0.1),
                                          qvDensity(0.07, 0.35, 0.1, 0.1)};
    // Channel 1 of CMYK selects the green filter for paper, solid and tints alike, so their other
    // densities have no effect on the areas.
    const std::vector<double> areas = qvDensity::MurrayDaviesDotAreas(paper, solid, tints, 1, cmyk);
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_NEAR(areas[0], 0.0, 1e-15);
    EXPECT_NEAR(areas[1], 1.0, 1e-15);
    // This is (1 - 10^-0.3) / (1 - 10^-1.4), about 0.4988 / 0.9602 = 0.52.
    const double expected = (1 - std::pow(10.0, 0.05 - 0.35)) / (1 - std::pow(10.0, 0.05 - 1.45));
    EXPECT_NEAR(areas[2], expected, 1e-15);
    EXPECT_EQ(qvDensity::MurrayDaviesDotArea(paper, solid, tints[2], 1, cmyk), areas[2]);
}

TEST(qvDensity, Arithmetic) {
    const qvDensity a(1, 2, 3, 4);
    // A single value fills all four channels. It is 0.5 so that the sums and halves are exact in
    // binary and can be compared without a tolerance.
    const qvDensity b(0.5);
    const qvDensity mean = (a + b) / 2.0;
    EXPECT_EQ(mean[3], 2.25);
    EXPECT_EQ((a - b)[0], 0.5);
    EXPECT_EQ((2.0 * a)[2], 6.0);
    // Only the visual channel differs, by 2, so 4 shows that it counts and that no root is taken.
    EXPECT_EQ(a.SquaredDistance(qvDensity(1, 2, 3, 6)), 4.0);
}

}  // namespace
