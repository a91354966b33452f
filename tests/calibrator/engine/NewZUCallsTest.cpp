// The engine client: its handle slots, chart loading and patch queries, and
// the colour-value conversions it wraps.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "NewZUCalls.h"
#include "NewZUCallsTestSupport.h"

namespace {

// Drives a NewZUCalls client through its public calls and checks three things: the values
// returned, the outputs left alone after a refusal, and the engine handles still held. A new
// fixture for each test writes two chart files to a temporary folder and builds the client, so
// nothing loaded in one test reaches the next. Handles are judged through the engine's own count,
// compared with an earlier reading and never with a fixed number. That comparison only holds if
// the fixture's client is destroyed before the first reading.
uint32_t LiveHandles() {
    uint32_t count = 0;
    EXPECT_EQ(zuGetAllocatedCount(&count), ZU_OK);
    return count;
}

class NewZUCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = NewZUCallsTestFolder("qvclient");
        rgbChart = dir + "/rgb.cgt";
        measured = dir + "/measured.cgt";
        NewZUCallsWriteText(rgbChart, NewZUCallsRGBChartText());
        NewZUCallsWriteText(measured, NewZUCallsMeasuredChartText());
        calls = std::make_unique<NewZUCalls>();
    }
    void TearDown() override {
        // With an error_code, a folder that can't be removed does not throw out of the teardown.
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    std::string dir, rgbChart, measured;
    std::unique_ptr<NewZUCalls> calls;
};

}  // namespace

TEST_F(NewZUCallsTest, ChartSlotsAndPatchQueries) {
    std::vector<double> values, xyz, spectrum;
    std::string name = "unchanged";
    // Neither 77 nor "unchanged" is a value the charts give, so a stray write by a failed query
    // would show.
    uint32_t count = 77;

    // A failed load empties both slots: nothing answers afterwards, and the
    // outputs stay as they were.
    ASSERT_TRUE(calls->LoadChart(rgbChart));
    // The load before this one has to succeed; otherwise the queries below would only show a
    // client that never held a chart.
    EXPECT_FALSE(calls->LoadChart(dir + "/missing.cgt"));
    EXPECT_FALSE(calls->GetPatchName(0, name));
    EXPECT_FALSE(calls->GetNumberOfPatches(count));
    EXPECT_FALSE(calls->GetPatchXYZ(0, xyz));
    EXPECT_EQ(name, "unchanged");
    EXPECT_EQ(count, 77u);
    std::string text;
    calls->GetLastErrorText(text);
    EXPECT_EQ(text.substr(0, 1), " ");

    // A colour chart: device values, stored XYZ, no spectra.
    ASSERT_TRUE(calls->LoadChart(rgbChart));
    // After a success the text is a single space, not an empty string, so empty() can't tell
    // whether there was an error.
    calls->GetLastErrorText(text);
    EXPECT_EQ(text, " ");
    ASSERT_TRUE(calls->GetNumberOfPatches(count));
    EXPECT_EQ(count, 4u);
    ASSERT_TRUE(calls->GetNumberOfChannels(count));
    EXPECT_EQ(count, 3u);
    ASSERT_TRUE(calls->GetPatchDeviceValues(1, values));
    EXPECT_EQ(values, (std::vector<double>{1.0, 0.0, 0.0}));
    ASSERT_TRUE(calls->GetPatchXYZ(1, xyz));
    EXPECT_NEAR(xyz[0], 41.24, 1e-9);  // the stored XYZ
    ASSERT_TRUE(calls->GetPatchName(2, name));
    EXPECT_EQ(name, "2");
    // A chart with spectra loaded as a colour chart gives none.
    ASSERT_TRUE(calls->LoadChart(measured));
    // The same file does give spectra below: the call that loads it decides, not its contents.
    EXPECT_FALSE(calls->GetPatchSpectrum(1, spectrum));

    // Measured data: spectra, and XYZ from them as emissive measurements.
    ASSERT_TRUE(calls->LoadMeasuredData(measured));
    ASSERT_TRUE(calls->GetPatchSpectrum(1, spectrum));
    ASSERT_EQ(spectrum.size(), 36u);
    std::vector<double> emissive;
    ASSERT_TRUE(calls->EmissiveSpectrumToXYZ(spectrum, emissive));
    ASSERT_TRUE(calls->GetPatchXYZ(1, xyz));
    // Exact equality, because the measured XYZ has to come from the same emissive conversion. The
    // next check rules out the stored X of 41.24.
    EXPECT_EQ(xyz, emissive);
    EXPECT_GT(std::fabs(xyz[0] - 41.24), 1.0);

    // An index past the chart fails and leaves the vector alone.
    values = {9.0};
    EXPECT_FALSE(calls->GetPatchDeviceValues(4, values));
    EXPECT_EQ(values, std::vector<double>{9.0});
    EXPECT_FALSE(calls->GetPatchSpectrum(4, spectrum));
    EXPECT_EQ(spectrum.size(), 36u);
    calls->GetLastErrorText(text);
    EXPECT_NE(text.find("too large"), std::string::npos) << text;

    calls->GetNumberOfSpectralSamples(count);
    EXPECT_EQ(count, 36u);
}

TEST_F(NewZUCallsTest, HandlesAreReleased) {
    // The fixture's client holds handles of its own and must go before the baseline is read.
    calls.reset();
    const uint32_t before = LiveHandles();
    calls = std::make_unique<NewZUCalls>();
    EXPECT_EQ(LiveHandles(), before + 1);  // the key
    ASSERT_TRUE(calls->LoadChart(rgbChart));
    const uint32_t loaded = LiveHandles();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(calls->LoadChart(rgbChart));
        ASSERT_TRUE(calls->LoadMeasuredData(measured));
        // Each load has to release what the previous one held. Measured data also leaves the count
        // where the chart alone put it.
        EXPECT_EQ(LiveHandles(), loaded);
    }
    std::vector<double> lab;
    ASSERT_TRUE(calls->XYZToLab({50, 50, 50}, lab, {}, true));
    EXPECT_EQ(LiveHandles(), loaded);  // option dictionaries are released
    EXPECT_FALSE(calls->LoadChart(dir + "/missing.cgt"));
    EXPECT_EQ(LiveHandles(), loaded - 1);
    // Data is loaded again so that the destructor has both the key and a loaded handle to release.
    ASSERT_TRUE(calls->LoadMeasuredData(measured));
    calls.reset();
    EXPECT_EQ(LiveHandles(), before);
}

TEST_F(NewZUCallsTest, ColourValues) {
    std::vector<double> d50;
    calls->GetD50WhiteXYZ(d50);
    // The fractions are exact in binary (3443/8192 and 8037/16384), so no tolerance is needed.
    EXPECT_EQ(d50, (std::vector<double>{96.4202880859375, 100.0, 82.49053955078125}));

    double Y = -1, x = -1, y = -1;
    calls->XYZToYxy({1.0, 2.0}, Y, x, y);
    EXPECT_EQ(Y, -1.0);
    calls->XYZToYxy(d50, Y, x, y);
    EXPECT_DOUBLE_EQ(Y, 100.0);
    // x = X / (X + Y + Z) = 96.4203 / 278.9108 = 0.345703, and y = 100 / 278.9108 = 0.358538.
    EXPECT_NEAR(x, 0.345703, 5e-7);
    EXPECT_NEAR(y, 0.358538, 5e-7);
    std::vector<double> back{7.0};
    ASSERT_TRUE(calls->YxyToXYZ(back, Y, x, y));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], d50[c], 1e-9);
    // No chromaticity with y <= 0.
    for (double bad : {0.0, -0.1}) {
        // Y is divided by y to get X and Z, so zero has no answer.
        std::vector<double> keep{1.0, 2.0, 3.0};
        EXPECT_FALSE(calls->YxyToXYZ(keep, 50.0, 0.3, bad));
        EXPECT_EQ(keep, (std::vector<double>{1.0, 2.0, 3.0}));
    }

    // White handling of XYZToLab: absent or malformed whites are D50.
    const std::vector<double> sample{30.0, 40.0, 20.0};
    std::vector<double> labD50, lab;
    ASSERT_TRUE(calls->XYZToLab(sample, labD50, d50, false));
    struct WhiteCase {
        std::vector<double> white;
        bool sameAsD50;
    } whites[] = {{{}, true}, {{96.0, 100.0}, true}, {{96.0, 100.0, 82.0, 5.0}, true}, {{90.0, 95.0, 100.0}, false}};
    for (const WhiteCase& w : whites) {
        ASSERT_TRUE(calls->XYZToLab(sample, lab, w.white, false));
        // Two or four numbers are no white and fall back to D50; only the last case has three, so
        // only its Lab may differ.
        EXPECT_EQ(lab == labD50, w.sameAsD50) << w.white.size();
    }
    const std::vector<double> paper{85.0, 88.0, 70.0};
    ASSERT_TRUE(calls->XYZToLab(paper, lab, paper, true));
    // A colour measured against itself as white has ratios of 1: L* = 116 - 16 = 100, and a* and
    // b* cancel to 0.
    EXPECT_NEAR(lab[0], 100.0, 1e-6);
    EXPECT_NEAR(lab[1], 0.0, 1e-6);
    EXPECT_NEAR(lab[2], 0.0, 1e-6);
    // Not three XYZ values: the engine refuses, the output stays.
    lab = {1.0};
    EXPECT_FALSE(calls->XYZToLab({1.0, 2.0}, lab, {}, false));
    EXPECT_EQ(lab, std::vector<double>{1.0});

    // Spectra: a short spectrum is refused; densities come in fours.
    std::vector<double> out{5.0};
    EXPECT_FALSE(calls->ReflectiveSpectrumToXYZ(std::vector<double>(31, 0.5), out));
    EXPECT_EQ(out, std::vector<double>{5.0});
    ASSERT_TRUE(calls->ReflectiveSpectrumToXYZ(std::vector<double>(36, 1.0), out));
    EXPECT_NEAR(out[1], 100.0, 0.1);
    ASSERT_TRUE(calls->SpectrumToDensity(std::vector<double>(36, 0.1), 1, out));
    ASSERT_EQ(out.size(), 4u);
    // Density is -log10 of the reflectance, so 0.1 gives 1.0.
    EXPECT_NEAR(out[3], 1.0, 0.01);
    EXPECT_FALSE(calls->SpectrumToDensity(std::vector<double>(36, 0.1), 9, out));
}
