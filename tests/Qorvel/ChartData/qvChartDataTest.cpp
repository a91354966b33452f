/*
 * Builds small charts in memory and checks what colour, density and spectral chart data derive
 * from the values they are given. Setting data fills the parallel lists of a chart, and for RGB it
 * can also mark the chart as emissive and take the scale from its white patch. From there the
 * tests change the density standard, remove patches, copy charts and extract parts, then compare
 * the lists, the sample names and the chart text. Separate tests cover the conversion of emissive
 * spectra and plain averages. The tests share only constant patches, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ChartData/qvExtractSubChart.h"
#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvEmissiveSpectralConvert.h"
#include "Utilities/qvException.h"
#include "Utilities/qvUtility.h"

namespace {

qvDeviceCoord Coord(std::vector<double> values) {
    qvDeviceCoord c(static_cast<uint32_t>(values.size()));
    for (uint32_t i = 0; i < values.size(); ++i) c[i] = values[i];
    return c;
}

const std::vector<qvDeviceCoord> kRGBPatches = {Coord({0, 0, 0}), Coord({1, 0, 0}), Coord({1, 1, 1})};
const std::vector<qvXYZ> kDisplayXYZ = {qvXYZ(0.4, 0.5, 0.6), qvXYZ(40, 20, 2), qvXYZ(170, 180, 190)};

}  // namespace

TEST(qvChartData, EmissiveDetectionOfXYZCharts) {
    qvChartData display;
    ASSERT_TRUE(display.SetXYZData(qvDeviceSpace::RGBSpace, kRGBPatches, kDisplayXYZ));
    EXPECT_TRUE(display.IsEmissive());
    // The all-ones patch is taken as white, so its Y of 180 becomes the scale and its L* comes out
    // as 100.
    EXPECT_DOUBLE_EQ(display.GetLabConvert().GetYscale(), 180.0);
    EXPECT_NEAR(display.GetLabValues()[2].L, 100.0, 1e-9);

    // Same data under a three-channel space that is not RGB.
    qvChartData other;
    ASSERT_TRUE(other.SetXYZData(qvDeviceSpace::CMYSpace, kRGBPatches, kDisplayXYZ));
    EXPECT_FALSE(other.IsEmissive());
    EXPECT_DOUBLE_EQ(other.GetLabConvert().GetYscale(), 100.0);

    // No all-ones patch: emissive, scale kept.
    qvChartData noWhite;
    noWhite.SetXYZData(qvDeviceSpace::RGBSpace, {kRGBPatches[0], kRGBPatches[1]},
                       {kDisplayXYZ[0], kDisplayXYZ[1]});
    EXPECT_TRUE(noWhite.IsEmissive());
    EXPECT_DOUBLE_EQ(noWhite.GetLabConvert().GetYscale(), 100.0);

    // Bright patches darker than black: reflective; Lab never detects.
    qvChartData dark;
    dark.SetXYZData(qvDeviceSpace::RGBSpace, kRGBPatches,
                    {qvXYZ(90, 90, 90), qvXYZ(5, 5, 5), qvXYZ(1, 1, 1)});
    EXPECT_FALSE(dark.IsEmissive());
    qvChartData lab;
    lab.SetLabData(qvDeviceSpace::RGBSpace, kRGBPatches,
                   {qvLabTriple{0, 0, 0}, qvLabTriple{50, 0, 0}, qvLabTriple{100, 0, 0}});
    EXPECT_FALSE(lab.IsEmissive());
}

TEST(qvChartData, RefusedDataLeavesTheChartAsItWas) {
    qvChartData chart(qvXYZ(0, 100, 82));
    // An X of 0 makes the white unusable and D50 takes its place; a complete white is kept, as the
    // next line shows.
    EXPECT_DOUBLE_EQ(chart.GetReferenceWhite().x, qvD50White.x);
    EXPECT_DOUBLE_EQ(qvChartData(qvXYZ(95, 100, 108)).GetReferenceWhite().z, 108.0);

    ASSERT_TRUE(chart.SetXYZData(qvDeviceSpace::CMYSpace, kRGBPatches, kDisplayXYZ));
    const std::vector<qvDeviceCoord> ten(10, Coord({0, 0, 0}));
    // Refused in turn: no patches, ten coordinates for nine colours, and three-channel coordinates
    // in a four-channel space.
    EXPECT_FALSE(chart.SetXYZData(qvDeviceSpace::CMYSpace, {}, {}));
    EXPECT_FALSE(chart.SetXYZData(qvDeviceSpace::CMYSpace, ten, std::vector<qvXYZ>(9)));
    EXPECT_FALSE(chart.SetXYZData(qvDeviceSpace::CMYKSpace, kRGBPatches, kDisplayXYZ));
    EXPECT_EQ(chart.GetPatchCount(), 3u);
    EXPECT_EQ(chart.GetDeviceSpace(), qvDeviceSpace::CMYSpace);
    EXPECT_DOUBLE_EQ(chart.GetXYZValues()[1].x, 40.0);

    qvSpectralChartData spectral(3);
    EXPECT_FALSE(spectral.SetXYZData(qvDeviceSpace::CMYSpace, kRGBPatches, kDisplayXYZ));
    EXPECT_FALSE(spectral.SetLabData(qvDeviceSpace::CMYSpace, kRGBPatches,
                                     std::vector<qvLabTriple>(3)));
    qvDensityChartData& densityPart = spectral;
    EXPECT_FALSE(densityPart.SetDensityData(qvDeviceSpace::CMYSpace, kRGBPatches,
                                            std::vector<qvDensity>(3)));
    EXPECT_EQ(spectral.GetPatchCount(), 0u);
}

TEST(qvSpectralChartData, DerivesColorimetryAndDensities) {
    const std::vector<qvDeviceCoord> coords = {Coord({0, 0, 0, 0}), Coord({1, 0, 0, 0}),
                                               Coord({0, 1, 0, 0}), Coord({0, 0, 1, 0}),
                                               Coord({0, 0, 0, 1})};
    std::vector<qvStdSpectrum> spectra;
    // A flat spectrum of reflectance r has Y = 100 r and a density of -log10(r) in any filter, so
    // the expected values need no tables: 0.9 gives 90 and 0.05 gives about 1.301.
    for (double r : {0.9, 0.3, 0.4, 0.5, 0.05}) spectra.push_back(qvStdSpectrum(r));
    qvSpectralChartData chart(3);
    ASSERT_TRUE(chart.SetSpectralData(qvDeviceSpace::CMYKSpace, coords, spectra));
    EXPECT_FALSE(chart.IsEmissive());
    EXPECT_NEAR(chart.GetXYZValues()[0].y, 90.0, 1e-9);
    EXPECT_NEAR(chart.GetDensities()[4][3], -std::log10(0.05), 1e-9);
    EXPECT_EQ(chart.GetDensityStandard(), 3u);

    // Solid density of channel 1 is its one solid patch's density.
    EXPECT_NEAR(qvDensity::SolidDensity(chart, 1)[1], -std::log10(0.4), 1e-9);

    // Copied, not referenced, because the old values are needed after the change of standard. The
    // new standard may alter the densities but must leave the colorimetry exactly as it was.
    const std::vector<qvXYZ> xyzBefore = chart.GetXYZValues();
    chart.SetDensityStandard(1);
    EXPECT_EQ(chart.GetDensityStandard(), 1u);
    EXPECT_EQ(chart.GetXYZValues()[2].y, xyzBefore[2].y);

    // Removing a patch takes it from every list once and drops the text.
    chart.SetSampleIds({"a", "b", "c", "d", "e"});
    chart.SetChartText(qvChartTextPtr(new std::string("text")));
    // Taken before the removal: dropping the text of one chart must not empty the text that its
    // copy holds.
    const qvSpectralChartData copy(chart);
    chart.RemovePatch(2);
    EXPECT_EQ(chart.GetPatchCount(), 4u);
    EXPECT_EQ(chart.GetSpectra().size(), 4u);
    EXPECT_EQ(chart.GetXYZValues().size(), 4u);
    EXPECT_EQ(chart.GetLabValues().size(), 4u);
    EXPECT_EQ(chart.GetDensities().size(), 4u);
    EXPECT_EQ(chart.GetDeviceCoords().size(), 4u);
    EXPECT_EQ(chart.GetSampleIds(), (std::vector<std::string>{"a", "b", "d", "e"}));
    EXPECT_EQ(chart.GetDeviceCoords()[2], coords[3]);
    EXPECT_TRUE(chart.GetChartText()->empty());
    EXPECT_EQ(*copy.GetChartText(), "text");
}

TEST(qvSpectralChartData, EmissiveRGBUsesAbsoluteXYZ) {
    qvSpectralChartData chart(3);
    ASSERT_TRUE(chart.SetSpectralData(
        qvDeviceSpace::RGBSpace, kRGBPatches,
        {qvStdSpectrum(0.0001), qvStdSpectrum(0.01), qvStdSpectrum(0.05)}));
    ASSERT_TRUE(chart.IsEmissive());
    qvEmissiveSpectralConvert emissive;
    // A separate converter supplies the expected luminance of white. The chart's XYZ, its Lab
    // conversion and the Lab conversion inside its emissive converter must all agree on it.
    const double whiteY = emissive.SpectralToXYZ(qvStdSpectrum(0.05)).y;
    EXPECT_NEAR(chart.GetXYZValues()[2].y, whiteY, 1e-9);
    EXPECT_NEAR(chart.GetLabConvert().GetYscale(), whiteY, 1e-9);
    EXPECT_NEAR(chart.GetEmissiveConvert().GetLabConvert().GetYscale(), whiteY, 1e-9);
    EXPECT_NEAR(chart.GetLabValues()[2].L, 100.0, 1e-6);
}

TEST(qvEmissiveSpectralConvert, ScalesByLuminousEfficacy) {
    qvEmissiveSpectralConvert convert;
    qvStdSpectrum spike;
    spike[17] = 2.0;  // 550 nm
    const qvXYZ& xyz = convert.SpectralToXYZ(spike);
    // With one sample set, Y is a single product: 683.002 lm/W times the 10 nm step times the
    // observer's value times 2.0, divided by 1000 in the default units.
    const double ybar = qvStdObservers[0].GetY()[17];
    EXPECT_NEAR(xyz.y, 6.83002 * ybar * 2.0, 1e-9);
    // A refused unit must leave the old one in force, so the same spectrum still gives the same Y.
    EXPECT_THROW(convert.SetEmissiveUnits(0.0), qvArgumentInvalidException);
    EXPECT_NEAR(convert.SpectralToXYZ(spike).y, 6.83002 * ybar * 2.0, 1e-9);
    convert.SetEmissiveUnits(1.0);
    EXPECT_NEAR(convert.SpectralToXYZ(spike).y, 6830.02 * ybar * 2.0, 1e-6);
    const qvEmissiveSpectralConvert copy(convert);
    EXPECT_DOUBLE_EQ(copy.GetEmissiveUnits(), 1.0);
}

TEST(qvDensityChartData, SetRemoveAndConvert) {
    qvDensityChartData chart(2);
    EXPECT_FALSE(chart.SetDensityData(qvDeviceSpace::CMYSpace, {}, {}));
    EXPECT_FALSE(chart.SetDensityData(qvDeviceSpace::CMYSpace, kRGBPatches, std::vector<qvDensity>(2)));
    // The second coordinate has four values for a three-ink space and is accepted here; the
    // colorimetric chart above refuses such a mismatch.
    EXPECT_TRUE(chart.SetDensityData(qvDeviceSpace::CMYSpace, {Coord({0, 0, 0}), Coord({1, 0, 0, 0})},
                                     std::vector<qvDensity>(2)));
    ASSERT_TRUE(chart.SetXYZData(qvDeviceSpace::CMYSpace, {Coord({0, 0, 0})}, {qvXYZ(0, 0, 0)}));
    // An XYZ of zero would mean an infinite density; the conversion stops at 4. Switching the
    // standard leaves this value alone.
    EXPECT_DOUBLE_EQ(chart.GetDensities()[0][2], 4.0);
    chart.SetDensityStandard(5);
    EXPECT_EQ(chart.GetDensityStandard(), 5u);
    EXPECT_DOUBLE_EQ(chart.GetDensities()[0][2], 4.0);
    chart.RemovePatch(0);
    EXPECT_EQ(chart.GetPatchCount(), 0u);
    EXPECT_THROW(qvDensity::SolidDensity(chart, 0), qvArgumentInvalidException);
}

TEST(qvExtractSubChart, SelectsByRangeAndEquality) {
    std::vector<qvDeviceCoord> coords;
    std::vector<qvLabTriple> lab;
    // The values sit around the tolerance for equal channels: 0.5 and 0.504 count as equal, 0.2
    // and 0.21 do not.
    const double values[][4] = {{0, 0, 0, 0}, {0.2, 0.2, 0.2, 0}, {0.2, 0.203, 0.2, 0.1},
                                {0.2, 0.21, 0.2, 0},  {1, 0, 0, 0},  {0.5, 0.5, 0.504, 0}};
    for (const auto& v : values) {
        coords.push_back(Coord({v[0], v[1], v[2], v[3]}));
        lab.push_back(qvLabTriple{100 * v[0], 0, 0});
    }
    qvChartData chart;
    ASSERT_TRUE(chart.SetLabData(qvDeviceSpace::CMYKSpace, coords, lab));
    // Three names for six patches, so that the extraction also meets a patch without one; it gets
    // an empty name.
    chart.SetSampleIds({"p0", "p1", "p2"});
    chart.SetChartText(qvChartTextPtr(new std::string("CGATS.5\nORIGINATOR x\nBEGIN_DATA_FORMAT\n")));

    // A range from 0 to 1 leaves a channel free. A lower bound below -0.1 marks the channel as one
    // of a group that must be equal, while -0.1 itself still counts as free. The grey case marks
    // three inks and fixes black at 0: patch 2 fails on its black of 0.1, patch 3 on its magenta,
    // and patch 4 has cyan alone. A single marked channel has nothing to be equal to, so all six
    // patches pass.
    const struct {
        const char* name;
        std::vector<double> lower, upper;
        std::vector<uint32_t> selected;
    } cases[] = {
        {"all free", {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 1, 2, 3, 4, 5}},
        {"-0.1 is free", {-0.1, 0, 0, 0}, {1, 1, 1, 1}, {0, 1, 2, 3, 4, 5}},
        {"cyan exactly 0.2", {0.2, 0, 0, 0}, {0.2, 1, 1, 1}, {1, 2, 3}},
        {"grey without black", {-1, -1, -1, 0}, {1, 1, 1, 0}, {0, 1, 5}},
        {"single equal channel", {-0.11, 0, 0, 0}, {1, 1, 1, 1}, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = qvFindSubChartPatches(chart, Coord(c.lower), Coord(c.upper));
        EXPECT_EQ(*rows, c.selected);
    }
    try {
        qvFindSubChartPatches(chart, Coord({0, 0, 0}), Coord({1, 1, 1, 1}));
        ADD_FAILURE();
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 13);
        EXPECT_EQ(e.GetMessage(), "Invalid lower or upper values");
    }

    // The range picks patches 1, 2 and 3, and the mask drops black, which turns CMYK into CMY.
    const auto sub = qvExtractSubChart(chart, Coord({0.2, 0, 0, 0}), Coord({0.2, 1, 1, 1}),
                                       {true, true, true, false});
    ASSERT_EQ(sub->GetPatchCount(), 3u);
    EXPECT_EQ(sub->GetDeviceSpace(), qvDeviceSpace::CMYSpace);
    EXPECT_EQ(sub->GetSampleIds(), (std::vector<std::string>{"p1", "p2", ""}));
    EXPECT_DOUBLE_EQ(sub->GetDeviceCoords()[1][1], 0.203);
    const std::string& text = *sub->GetChartText();
    const std::string start = "CGATS.5\nORIGINATOR\tx\n#This chart";
    EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
    EXPECT_NE(text.find("that chart\nNUMBER_OF_FIELDS\t10\n"), std::string::npos) << text;
}

TEST(qvExtractSubChart, KeepsTheKindOfChart) {
    std::vector<qvStdSpectrum> spectra = {qvStdSpectrum(0.9), qvStdSpectrum(0.1)};
    qvSpectralChartData spectral(5);
    ASSERT_TRUE(spectral.SetSpectralData(qvDeviceSpace::GenericSpaces[0], {Coord({0}), Coord({1})}, spectra));
    // The static type is the colour chart, yet the result must be spectral: the kind follows the
    // object itself. The range from 0.5 to 1 keeps the solid only, so the first spectrum of the
    // result is the second of the source.
    const qvChartData& asColour = spectral;
    const auto fromColour = qvExtractSubChart(asColour, Coord({0.5}), Coord({1}));
    const auto* sub = dynamic_cast<const qvSpectralChartData*>(fromColour.Get());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetDensityStandard(), 5u);
    EXPECT_EQ(sub->GetSpectra()[0], spectra[1]);
    const qvDensityChartData& asDensity = spectral;
    const auto fromDensity = qvExtractSubChart(asDensity, Coord({0}), Coord({0}));
    EXPECT_NE(dynamic_cast<const qvSpectralChartData*>(fromDensity.Get()), nullptr);
    EXPECT_EQ(fromDensity->GetPatchCount(), 1u);
}

TEST(qvAverage, MeansAndEmptyLists) {
    EXPECT_DOUBLE_EQ(qvAverage(std::vector<qvXYZ>{qvXYZ(1, 2, 3), qvXYZ(3, 4, 5)}).z, 4.0);
    EXPECT_DOUBLE_EQ(qvAverage(std::vector<qvStdSpectrum>{qvStdSpectrum(1), qvStdSpectrum(2)})[35], 1.5);
    EXPECT_DOUBLE_EQ(qvAverage(std::vector<qvDensity>{qvDensity(1), qvDensity(0)})[3], 0.5);
    try {
        qvAverage(std::vector<qvXYZ>{});
        ADD_FAILURE();
    } catch (const qvArgumentInvalidException& e) {
        EXPECT_EQ(e.GetMessage(), "Attempt to Average an empty Vector");
    }
}
