// The RGB colour space and the EDA colorimetric building blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColorSpaces/qvEDAColorimetric.h"
#include "ColorSpaces/qvRGB.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

TEST(qvRGB, DefaultSpaceIsRommWithD50White) {
    qvRGB space;
    // Full red, green and blue add up to the white of the space.
    const qvXYZ white = space.RGBtoXYZ(qvRGB(1.0));
    EXPECT_NEAR(white.x, 96.4202880859375, 1e-9);
    EXPECT_NEAR(white.y, 100.0, 1e-9);
    EXPECT_NEAR(white.z, 82.49053955078125, 1e-9);
    V rgb;
    space.XYZtoRGB(white, rgb);
    for (double v : rgb) EXPECT_NEAR(v, 1.0, 1e-12);

    // The reference has four decimals, so the tolerance is half a unit of the last one.
    const double romm[3][3] = {{0.7977, 0.1352, 0.0313}, {0.2880, 0.7119, 0.0001}, {0, 0, 0.8249}};
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) EXPECT_NEAR(space.GetRGBToXYZ()(i, j), romm[i][j], 5e-5);
}

TEST(qvRGB, ClippingOfNegativeResults) {
    qvRGB space;
    V clipped, unclipped;
    // Y without X and Z is no real colour and drives red below zero, which the default setting
    // clips to 0.
    space.XYZtoRGB(qvXYZ(0, 10, 0), clipped);
    space.SetClipNegative(false);
    space.XYZtoRGB(qvXYZ(0, 10, 0), unclipped);
    EXPECT_EQ(clipped[0], 0.0);
    EXPECT_LT(unclipped[0], 0.0);
    // Clipping works per channel: green is positive and must be the same with and without it.
    EXPECT_EQ(clipped[1], unclipped[1]);
    // Above 1 is never clipped.
    space.XYZtoRGB(qvXYZ(192.84, 200, 164.98), clipped);
    // The input is about twice the D50 white, so green should come out near 2.
    EXPECT_GT(clipped[1], 1.9);
}

TEST(qvRGB, OtherPrimariesAndWhite) {
    qvRGB space;
    // The six numbers are x, y pairs for the red, green and blue primaries, in that order.
    space.SetPrimaries({0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
    EXPECT_EQ(space.GetPrimaries(), (V{0.64, 0.33, 0.30, 0.60, 0.15, 0.06}));
    space.SetWhite(qvXYZ(95.047, 100.0, 108.883));
    const qvXYZ white = space.RGBtoXYZ(V{1, 1, 1});
    EXPECT_NEAR(white.x, 95.047, 1e-9);
    EXPECT_NEAR(white.z, 108.883, 1e-9);

    // Only the white's chromaticity counts.
    const std::vector<double> before = space.GetRGBToXYZ().GetValues();
    // Doubling X, Y and Z leaves x and y unchanged, so the matrix must stay the same apart from
    // rounding.
    space.SetWhite(qvXYZ(2 * 95.047, 200.0, 2 * 108.883));
    const std::vector<double> after = space.GetRGBToXYZ().GetValues();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-15);

    // The value form carries the values in a default-space object.
    const qvRGB value = space.XYZtoRGB(qvXYZ(95.047 / 2, 50.0, 108.883 / 2));
    // The conversion is linear, so half the white gives half of each channel.
    EXPECT_NEAR(value.r, 0.5, 1e-12);
    EXPECT_NEAR(value.g, 0.5, 1e-12);
    EXPECT_NEAR(value.b, 0.5, 1e-12);
    // The returned value does not take over the primaries of the space that computed it;
    // converting it back needs the original space.
    EXPECT_EQ(value.GetPrimaries(), qvRGB().GetPrimaries());

    // A copy converts through its own scratch value.
    qvRGB copy(space);
    const qvRGB fromCopy = copy.XYZtoRGB(qvXYZ(0, 0, 0));
    EXPECT_EQ(fromCopy.r, 0.0);
    EXPECT_NEAR(space.XYZtoRGB(qvXYZ(95.047, 100.0, 108.883)).r, 1.0, 1e-12);
}

TEST(qvRGB, DegenerateSpacesAreRefusedAndChangeNothing) {
    qvRGB space;
    // Kept to show that a refused setter leaves the matrix as it was; it is compared after all the
    // refusals.
    const std::vector<double> before = space.GetXYZToRGB().GetValues();
    // With y = 0 the division by y fails. The points (0.2, 0.2), (0.3, 0.3) and (0.4, 0.4) lie on
    // one line and span no triangle, so their matrix has no inverse.
    const std::vector<V> primaries = {
        {0.64, 0.0, 0.30, 0.60, 0.15, 0.06},  // a primary with y = 0
        {0.2, 0.2, 0.3, 0.3, 0.4, 0.4},       // primaries on one line
        {0.64, 0.33, 0.30},                   // too few values
    };
    for (const V& p : primaries) {
        EXPECT_EQ(Failure([&] { space.SetPrimaries(p); }).first, 27);
    }
    // A zero white has no chromaticity, as its components sum to 0.
    EXPECT_EQ(Failure([&] { space.SetWhite(qvXYZ(0, 0, 0)); }).first, 27);
    EXPECT_EQ(space.GetXYZToRGB().GetValues(), before);
    EXPECT_EQ(space.GetPrimaries(), qvRGB().GetPrimaries());

    EXPECT_EQ(Failure([] { qvRGB(V{1, 2}); }).first, 27);
    EXPECT_EQ(Failure([] { qvRGB().RGBtoXYZ(V{1, 2}); }),
              std::make_pair(27, std::string("Incorrect matrix size, did not match")));
}

TEST(qvRGB, DictionaryForm) {
    // One third has no exact binary form, so the exact comparisons below demand that the stored
    // double is unrounded.
    const qvRGB value(0.1, 0.25, 1.0 / 3.0);
    qvDictionary d;
    value.Save(d);
    qvRGB loaded;
    loaded.Load(d);
    EXPECT_EQ(loaded.r, value.r);
    EXPECT_EQ(loaded.g, value.g);
    EXPECT_EQ(loaded.b, value.b);
    EXPECT_EQ(loaded[1], 0.25);
    // Valid indices are 0 to 2; index 3 is refused with code 29.
    EXPECT_EQ(Failure([&] { return loaded[3]; }).first, 29);

    // Red is valid, green has the wrong type and blue is missing, so Load stops at green.
    qvDictionary partial;
    partial.AddDouble("r", 0.5, false);
    partial.AddString("g", "x");
    qvRGB target;
    EXPECT_EQ(Failure([&] { target.Load(partial); }),
              std::make_pair(210000, std::string("qvRGB dictionary malformed")));
    // Red was already assigned when Load failed. Unlike the refused setters, a failed Load can
    // leave the object partly changed.
    EXPECT_EQ(target.r, 0.5);

    // Save adds its items and does not replace existing ones, so a taken key makes it fail.
    qvDictionary taken;
    taken.AddString("g", "x");
    EXPECT_EQ(Failure([&] { value.Save(taken); }).first, 10003);
}

TEST(qvEDAColorimetric, RommMatrix) {
    // The rounded D50 white on a scale of 0 to 1 should give 1 in each channel; the tolerance
    // allows for its rounding.
    for (double v : qvEDAColorimetric({0.9642, 1.0, 0.8249})) EXPECT_NEAR(v, 1.0, 1e-3);
    for (const V& bad : std::vector<V>{{1, 2}, {}, {1, 2, 3, 4}}) {
        EXPECT_EQ(Failure([&] { qvEDAColorimetric(bad); }), std::make_pair(27, std::string()));
    }
}

TEST(qvEDAColorimetric, ComponentSelection) {
    // Channel numbers in the cases are positions in this list: 0 is cyan, 3 black, 4 orange and 5
    // gray.
    const qvDeviceSpace space({qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                               qvColorantBlack, qvColorantOrange, qvColorantGray});
    struct Case {
        V values;
        uint32_t channel;
        uint32_t expected;
    };
    // Cyan expects component 0 even when it is the smallest, magenta 1, yellow 2, and black 1
    // although 40 is larger. Orange, gray and the channel out of range expect the largest
    // component, and the first one on a tie: {7, 9, 9} gives 1.
    const Case cases[] = {
        {{5, 30, 40}, 0, 0}, {{40, 30, 5}, 1, 1}, {{40, 30, 5}, 2, 2}, {{40, 30, 5}, 3, 1},
        {{40, 30, 5}, 4, 0}, {{5, 30, 40}, 4, 2}, {{7, 9, 9}, 5, 1},   {{7, 7, 7}, 5, 0},
        {{1, 9, 2}, 6, 1},  // out of range: no colorant
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvEDASelectXYZComponent(c.values, c.channel, space), c.expected) << c.channel;
        EXPECT_EQ(qvEDASelectRGBComponent(qvRGB(c.values), c.channel, space), c.expected)
            << c.channel;
    }
}

TEST(qvEDAColorimetric, RatioAndIBNV) {
    EXPECT_EQ(qvEDARatio(80, 20, 80), 0.0);
    EXPECT_EQ(qvEDARatio(80, 20, 20), 1.0);
    // The position between the first two arguments: (80 - 50) / (80 - 20) = 0.5. Equal ends leave
    // nothing to divide by and are refused.
    EXPECT_DOUBLE_EQ(qvEDARatio(80, 20, 50), 0.5);
    EXPECT_EQ(Failure([] { qvEDARatio(50, 50, 20); }).first, 27);

    double p[36], s[36], t[36];
    for (int i = 0; i < 36; ++i) {
        p[i] = 0.8 + 0.002 * i;
        // The solid differs from the paper only in the first 18 samples; in the rest the two are
        // equal and give no contrast.
        s[i] = i < 18 ? 0.1 : p[i];
        // The tint lies halfway between paper and solid in every sample, hence the expected 0.5.
        t[i] = (p[i] + s[i]) / 2;
    }
    const qvStdSpectrum paper(p), solid(s), tint(t);
    const qvIBNVConvert ibnv(paper);
    EXPECT_EQ(ibnv.Convert(paper, solid), 0.0);
    EXPECT_EQ(ibnv.Convert(solid, solid), 1.0);
    EXPECT_NEAR(ibnv.Convert(tint, solid), 0.5, 1e-12);
    // A solid equal to the paper has no contrast in any sample, so no ratio can be formed.
    EXPECT_EQ(Failure([&] { ibnv.Convert(tint, paper); }).first, 27);
    qvStdSpectrum holed = paper;
    // One zero sample in the paper is enough for a refusal. Failure wraps construction and
    // conversion together, so either may raise it.
    holed[3] = 0.0;
    EXPECT_EQ(Failure([&] { qvIBNVConvert(holed).Convert(tint, solid); }).first, 27);
}

}  // namespace
