// The display-calibration calls: the calibrator object, its initialisation,
// the evaluations, the conversion, the video curves and the chart merge.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ColorSpaces/qvRGB.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuProfile.h"
#include "ObjectClasses/zuSLCalibrate.h"
#include "zuTestSupport.h"

namespace {

// A display on the scale where its white has Y = 100: gammas 2.35, 2.25,
// 2.15 with a lit black.
qvXYZ ZuSLDisplay(double r, double g, double b) {
    // Each channel has its own exponent, so equal inputs such as (0.5, 0.5, 0.5) are not quite
    // neutral and a model fitted to this display has to find three separate curves.
    static const double gamma[3] = {2.35, 2.25, 2.15};
    qvRGB space;
    space.SetWhite(qvXYZ(96.0, 100.0, 115.0));
    space.SetPrimaries({0.66, 0.33, 0.29, 0.61, 0.15, 0.065});
    const double v[3] = {r, g, b};
    std::vector<double> linear(3);
    // The 0.002 floor is the lit black: an input of 0 gives 0.002 and an input of 1 gives 0.002 +
    // 0.998 = 1, so full drive still lands on the white set above.
    for (int c = 0; c < 3; ++c) linear[c] = 0.002 + 0.998 * std::pow(v[c], gamma[c]);
    return space.RGBtoXYZ(linear);
}

// A chart handle of RGB patches, the display's Lab (D50) as measurements.
zuHandle* ZuSLChart(zuHandle* key, const std::vector<std::array<double, 3>>& patches) {
    // The caller owns the returned chart and must release it; the name list is only needed while
    // the chart is made and is released here. Creation is checked with EXPECT, so a failure is
    // reported but a null handle may still be returned.
    zuHandle* names = nullptr;
    zuCreateStringList(key, &names);
    for (const char* n : {"Red", "Green", "Blue"}) zuAddToStringList(key, names, n);
    std::vector<double> device, lab;
    qvCIELabConvert convert;
    for (const auto& p : patches) {
        // Both arrays grow patch by patch, three numbers each, so row i of the device values and
        // row i of the Lab values describe the same patch.
        device.insert(device.end(), p.begin(), p.end());
        const qvLabTriple l = convert.XYZtoLab(ZuSLDisplay(p[0], p[1], p[2]));
        lab.insert(lab.end(), {l.L, l.a, l.b});
    }
    // A list is the channel count, the point count and a bare pointer into the vector. The
    // pointers are taken after the loop because further growth could move the storage, and the
    // vectors must outlive the create call.
    zuDoubleList dev{3, uint32_t(patches.size()), device.data()};
    zuDoubleList col{3, uint32_t(patches.size()), lab.data()};
    zuHandle* chart = nullptr;
    EXPECT_EQ(zuCreateChartData(key, nullptr, names, &dev, &col, &chart), 0);
    zuRelease(names);
    return chart;
}

// The same patches as 36-sample spectra (380..730 nm): three bands lit by
// the channels' linear values over a little stray light.
zuHandle* ZuSLSpectralChart(zuHandle* key, const std::vector<std::array<double, 3>>& patches) {
    zuHandle* names = nullptr;
    zuCreateStringList(key, &names);
    for (const char* n : {"Red", "Green", "Blue"}) zuAddToStringList(key, names, n);
    std::vector<double> device, spectra;
    for (const auto& p : patches) {
        device.insert(device.end(), p.begin(), p.end());
        for (int k = 0; k < 36; ++k) {
            const int nm = 380 + 10 * k;
            // Samples from 600 nm up follow red, 500 to 590 green and 400 to 490 blue. The two
            // samples at 380 and 390 nm get -1, which has to be tested before it is used as an
            // index into the patch.
            const int band = nm >= 600 ? 0 : nm >= 500 ? 1 : nm >= 400 ? 2 : -1;
            // A channel at 1 gives 0.01 + 0.9 = 0.91 in its band and a channel at 0 leaves 0.01,
            // so no sample is ever zero.
            spectra.push_back(0.01 + (band < 0 ? 0.0 : 0.9 * std::pow(p[band], 2.2)));
        }
    }
    zuDoubleList dev{3, uint32_t(patches.size()), device.data()};
    // The call is the same as for the Lab chart; the 36 columns in place of 3 mark the
    // measurements as spectra.
    zuDoubleList col{36, uint32_t(patches.size()), spectra.data()};
    zuHandle* chart = nullptr;
    EXPECT_EQ(zuCreateChartData(key, nullptr, names, &dev, &col, &chart), 0);
    zuRelease(names);
    return chart;
}

// The order matters, since the tests pick patches by index: 0 is black, 3 blue, 4 cyan and 8
// white. Moving an entry changes what the erase calls remove and which rows the merge test
// compares.
const std::vector<std::array<double, 3>> kZuSLNine = {
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0.5, 0.5, 0.5}, {1, 1, 1}};

qvDeviceCoord ZuSLRGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

// The reference points into the object behind the handle, so it may be used only while the
// calibrator has not been released. Writing through it changes the state that later calls see.
qvSLCalibrate& ZuSLState(zuHandle* calibrator) {
    return *zuHandleObject<zuSLCalibrate>(calibrator)->GetObject();
}

// The target gammas are read back out of the calibrated model rather than from a stored setting,
// so the tests see what the model was really built with. The other outputs are required by the
// builder call and dropped.
std::vector<double> ZuSLTargetGammas(zuHandle* calibrator) {
    qvSLModelBuilder builder;
    std::vector<double> gammas, offsets;
    qvDeviceCoordTransformationPtr curves, inverse;
    qvCountedPointer<qvSLLightCorrectionConnector> connector;
    builder.GetModelParameters(ZuSLState(calibrator).m_CalibratedModel, gammas, offsets, curves, inverse,
                               connector);
    return gammas;
}

class zuSLCalibrateCalls : public ::testing::Test {
protected:
    // The calibrator is created but left uninitialised, because the profile test needs to see it
    // in that state first. Each test calls zuSLCalibrateInitialize itself.
    void SetUp() override {
        ASSERT_EQ(zuCreateSLCalibrate(key, nullptr, &calibrator), 0);
        chart = ZuSLChart(key, kZuSLNine);
        ASSERT_EQ(zuCreateDictionary(key, &options), 0);
    }
    // This also runs when a test stops at a failed ASSERT, so handles are released here and not at
    // the end of each test. A handle may be null by now: the profile test releases the calibrator
    // early and clears the pointer.
    void TearDown() override {
        zuRelease(calibrator);
        zuRelease(chart);
        zuRelease(options);
    }
    // The dictionary is shared by the whole test, so a selection stays in force until the next
    // Select replaces it, as do other entries added along the way.
    void Select(int32_t selection) { zuAddDictionarySInt32(key, options, "FunctionSelection", selection); }

    zuTestKey key;
    zuHandle* calibrator = nullptr;
    zuHandle* chart = nullptr;
    zuHandle* options = nullptr;
};

TEST_F(zuSLCalibrateCalls, CreateAndInitialise) {
    zuHandle* none = nullptr;
    EXPECT_EQ(zuCreateSLCalibrate(key, nullptr, nullptr), 13);
    EXPECT_EQ(zuCreateSLCalibrate(key, chart, &none), 0);  // a wrong dictionary handle is ignored
    zuRelease(none);

    // Gamma lists: only 3 channels with a point count.
    double three[6] = {1.8, 2.0, 2.4, 9, 9, 9};
    // The same numbers are offered in two shapes. One channel by three points is passed over and
    // the gammas stay at 2.2; three channels by two points is taken, and only its first point
    // counts, so the 9s never show up.
    zuDoubleList oneChannel{1, 3, three}, twoPoints{3, 2, three};
    ASSERT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, chart, &oneChannel), 0);
    EXPECT_EQ(ZuSLTargetGammas(calibrator), std::vector<double>(3, 2.2));
    ASSERT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, chart, &twoPoints), 0);
    EXPECT_EQ(ZuSLTargetGammas(calibrator), (std::vector<double>{1.8, 2.0, 2.4}));

    // "GammaValue": 0 and 5 pass, beyond fails with two decimals; other
    // item types are ignored.
    struct Case {
        double value;
        int32_t status;
        const char* message;
    };
    // Both ends of the range 0 to 5 are accepted. 5.001 is refused although the message, rounded
    // to two decimals, shows it as 5.00.
    for (const Case& c : {Case{0, 0, ""}, Case{5, 0, ""}, Case{5.001, 13, "invalid GammaValue setting (5.00)"},
                          Case{-0.5, 13, "invalid GammaValue setting (-0.50)"}}) {
        zuAddDictionaryDouble(key, options, "GammaValue", c.value);
        EXPECT_EQ(zuSLCalibrateInitialize(key, options, calibrator, chart, nullptr), c.status) << c.value;
        EXPECT_EQ(key.Message(), c.message);
    }
    zuHandle* other = nullptr;
    zuCreateDictionary(key, &other);
    // As a number, 9 would be out of range, so a status of 0 shows that the string was not read as
    // a gamma at all.
    zuAddDictionaryString(key, other, "GammaValue", "9");
    EXPECT_EQ(zuSLCalibrateInitialize(key, other, calibrator, chart, nullptr), 0);
    zuRelease(other);

    // Missing and bad objects.
    EXPECT_EQ(zuSLCalibrateInitialize(key, nullptr, nullptr, chart, nullptr), 13);
    EXPECT_EQ(key.Message(), "Missing ZU Objects inSLCalibrate or inChartData in zuSLCalibrateInitialize");
    // A handle of the wrong type is told apart from a null one: null gives the joint message
    // above, while a dictionary or a chart in the wrong place is named by its argument.
    EXPECT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, options, nullptr), 13);
    EXPECT_EQ(key.Message(), "The inChartData was bad.");
    EXPECT_EQ(zuSLCalibrateInitialize(key, nullptr, chart, chart, nullptr), 13);
    EXPECT_EQ(key.Message(), "The inSLCalibrate was bad.");

    // Red, green and blue far from adding up to white; no secondaries.
    std::vector<std::array<double, 3>> noBlue = kZuSLNine;
    // Index 3 is pure blue. Without it the sum of the primaries falls far short of the measured
    // white, which trips the additivity check.
    noBlue.erase(noBlue.begin() + 3);
    zuHandle* bad = ZuSLChart(key, noBlue);
    EXPECT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, bad, nullptr), 13);
    EXPECT_EQ(key.Message(), "The non-additivity of R+G+B vs. White is large - probably means corrupt "
                             "multi-dim RGB table in display");
    zuRelease(bad);
    std::vector<std::array<double, 3>> noCyan = kZuSLNine;
    // Index 4 is cyan. Red, green, blue and white are all still present, so this chart gets past
    // the additivity check and fails with the general message instead.
    noCyan.erase(noCyan.begin() + 4);
    bad = ZuSLChart(key, noCyan);
    EXPECT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, bad, nullptr), 13);
    EXPECT_EQ(key.Message(), "Error in InitializeCalibration");
    zuRelease(bad);
}

TEST_F(zuSLCalibrateCalls, Evaluate) {
    ASSERT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, chart, nullptr), 0);
    // One set of buffers serves nearly all the selections. Nine inputs are more than several of
    // them need, and the surplus is accepted; a list that is too short is refused, as the
    // two-value case below shows.
    double in[9] = {0}, outValues[3] = {-1, -1, -1};
    zuDoubleList inList{1, 9, in}, outList{1, 3, outValues};
    // The call takes the address of a list pointer. Here that pointer leads to a list over local
    // storage, so results can be read straight from outValues and flagByte.
    zuDoubleList* out = &outList;
    uint8_t flagByte = 0;
    zuBoolList flagList{1, &flagByte};
    zuBoolList* flags = &flagList;

    // Selections out of range, and none.
    for (int32_t s : {9, -1}) {
        // 9 lies just past the highest selection used here, 8, and -1 just below the lowest, 0.
        Select(s);
        EXPECT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 13);
        EXPECT_EQ(key.Message(), "Invalid operation request" + std::to_string(s) + ".");
    }
    // Without a dictionary there is no selection to quote, so the message differs from the one for
    // a number out of range.
    EXPECT_EQ(zuSLEvaluate(key, nullptr, calibrator, nullptr, &inList, &out, &flags), 13);
    EXPECT_EQ(key.Message(), "invalid operation requested");
    Select(0);
    EXPECT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, nullptr, &flags), 13);
    EXPECT_EQ(zuSLEvaluate(key, options, chart, nullptr, &inList, &out, &flags), 13);
    EXPECT_EQ(key.Message(), "The inSLCalibrate was bad.");

    // 0: gains whose largest is exactly 1, flag option 0 keeps them out of
    // the curves.
    in[0] = 0.5, in[1] = -2, in[2] = in[3] = in[4] = 1;
    zuAddDictionarySInt32(key, options, "RGBmaxDoneInProfileCalibrationCurves", 0);
    ASSERT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 0);
    // The comparison is exact because the gains are scaled by their own largest value, and a
    // number divided by itself is exactly 1.
    EXPECT_EQ(*std::max_element(outValues, outValues + 3), 1.0);
    EXPECT_FALSE(ZuSLState(calibrator).m_RGBmaxInCurves);
    // The gains are kept in the calibrator as well as returned, so this selection changes state
    // that the later curves can draw on.
    EXPECT_EQ(ZuSLState(calibrator).m_RGBmaxGains[1], outValues[1]);

    // 1 and 2: a brightness step; the flag byte 2 goes in as false.
    Select(1);
    in[0] = 200, in[1] = 100, in[2] = 0;
    ASSERT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 0);
    Select(2);
    in[0] = 100, in[1] = 150, in[2] = 0.5;
    flagByte = 2;
    ASSERT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 0);
    // The third input, 0.5, moves by 0.7 * 0.25 = 0.175 and comes out as 0.675.
    EXPECT_NEAR(outValues[0], 0.5 + 0.7 * 0.25, 1e-12);
    // The flag list is both input and output: the byte went in as 2 and is overwritten with 0.
    EXPECT_EQ(flagByte, 0);
    zuDoubleList two{1, 2, in};
    EXPECT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &two, &out, &flags), 13);
    EXPECT_EQ(key.Message(), "SLCalculateLuminance requires 3 values in inparams, 1 in outparams, and 1 in outBool");

    // 3 and 4: a white correction and its chromaticity move.
    Select(4);
    // Selection 4 runs before 3 because its two outputs become the first two inputs of 3, with the
    // same white point 0.3127, 0.329 in both calls. The round trip returns the starting move with
    // its sign turned: 0.3, 0.2 comes back as -0.3, -0.2.
    in[0] = 0.3, in[1] = 0.2, in[2] = 0.3127, in[3] = 0.329;
    ASSERT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 0);
    Select(3);
    in[0] = outValues[0], in[1] = outValues[1], in[2] = 0.3127, in[3] = 0.329;
    ASSERT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 0);
    EXPECT_NEAR(outValues[0], -0.3, 1e-9);
    EXPECT_NEAR(outValues[1], -0.2, 1e-9);
    EXPECT_EQ(flagByte, 1);
    zuBoolList noFlags{0, nullptr};
    zuBoolList* noFlagsPointer = &noFlags;
    // A flag list with no entries is refused by status alone; the message is empty.
    EXPECT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &noFlagsPointer), 13);
    EXPECT_EQ(key.Message(), "");

    // 5: drift before references leaves the value.
    Select(5);
    // The inputs run from 10 to 18, so each position has its own value and a mix-up of places
    // would show in the outputs.
    for (int i = 0; i < 9; ++i) in[i] = 10 + i;
    ASSERT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 0);
    EXPECT_EQ(outValues[0], 10);
    EXPECT_EQ(outValues[2], 12);

    // 8: the display white from x, y; y of 0 is refused by the engine.
    Select(8);
    in[0] = 0.3127, in[1] = 0.3290;
    ASSERT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 0);
    qvXYZ white;
    ZuSLState(calibrator).m_DisplayModel->EvaluateXYZ(ZuSLRGB(1, 1, 1), white);
    // X / Y equals x / y for any luminance, so the ratio, about 0.950, checks the chromaticity
    // without knowing the white's Y.
    EXPECT_NEAR(white.x / white.y, 0.3127 / 0.3290, 1e-3);
    in[1] = 0;
    // 29 is passed up from the engine, unlike the 13 that the argument checks give.
    EXPECT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 29);

    // 6: nothing without a chart; the flag count must match the chart.
    Select(6);
    EXPECT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &inList, &out, &flags), 0);
    // 7 is neither false nor true, so it marks bytes that were not written. It survives the
    // refused call with eight flags for nine patches, and its absence after the good call proves
    // that every flag was set.
    uint8_t bytes[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    zuBoolList eight{8, bytes}, nine{9, bytes};
    zuBoolList* eightPointer = &eight;
    zuBoolList* ninePointer = &nine;
    EXPECT_EQ(zuSLEvaluate(key, options, calibrator, chart, &inList, &out, &eightPointer), 13);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(zuSLEvaluate(key, options, calibrator, options, &inList, &out, &ninePointer), -103);
    ASSERT_EQ(zuSLEvaluate(key, options, calibrator, chart, &inList, &out, &ninePointer), 0);
    for (uint8_t b : bytes) EXPECT_TRUE(b == 0 || b == 1);
    EXPECT_EQ(bytes[0], 1);

    // 7: a template from the first point's three values.
    Select(7);
    double gammas[3] = {1.9, 2.1, 2.3};
    // Both lists hold the same three numbers, but the shape decides: three channels by one point
    // is accepted, one channel by three points is not.
    zuDoubleList gammaList{3, 1, gammas}, flat{1, 3, gammas};
    EXPECT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &flat, &out, &flags), 13);
    EXPECT_EQ(key.Message(), "SLCreateTemplateProfile requires 3 values in inparams");
    ASSERT_EQ(zuSLEvaluate(key, options, calibrator, nullptr, &gammaList, &out, &flags), 0);
    EXPECT_EQ(ZuSLTargetGammas(calibrator), (std::vector<double>{1.9, 2.1, 2.3}));
}

TEST_F(zuSLCalibrateCalls, ConvertAndVideoCurves) {
    ASSERT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, chart, nullptr), 0);
    // Values are interleaved by point: the first three entries are white and the next three the
    // second colour, so xyz[3] to xyz[5] belong to (0.25, 0.5, 0.75).
    double device[6] = {1, 1, 1, 0.25, 0.5, 0.75}, xyz[6] = {0};
    zuDoubleList in{3, 2, device}, outList{3, 2, xyz}, empty{3, 0, xyz};
    zuDoubleList* out = &outList;
    zuDoubleList* emptyOut = &empty;
    EXPECT_EQ(zuSLConvert(key, nullptr, calibrator, nullptr, &in, &out), 13);
    EXPECT_EQ(key.Message(), "invalid operation requested");
    Select(2);
    EXPECT_EQ(zuSLConvert(key, options, calibrator, nullptr, &in, &out), 13);
    EXPECT_EQ(key.Message(), "Invalid operation request2.");
    Select(0);
    EXPECT_EQ(zuSLConvert(key, options, calibrator, nullptr, nullptr, &out), 13);
    EXPECT_EQ(key.Message(), "inparams, outparams cannot be NULL");
    // Zero points on both sides do match in number, yet the call is still refused, so an empty
    // conversion counts as an error.
    zuDoubleList none{3, 0, device};
    EXPECT_EQ(zuSLConvert(key, options, calibrator, nullptr, &none, &emptyOut), 13);
    EXPECT_EQ(key.Message(), "SLDeviceToXYZTarget requires 3 channels in both inparams and outparams "
                             "and same number of points");
    ASSERT_EQ(zuSLConvert(key, options, calibrator, nullptr, &in, &out), 0);
    qvXYZ expected;
    ZuSLState(calibrator).SLDeviceToXYZTarget(ZuSLRGB(0.25, 0.5, 0.75), expected);
    // Exact equality is right here, as the expected value comes from the same engine method with
    // the same inputs.
    EXPECT_EQ(xyz[3], expected.x);
    EXPECT_EQ(xyz[5], expected.z);
    EXPECT_NEAR(xyz[1], 100.0, 0.5);

    // Curves: 3 by 256, point 0 zero without keepBlack, the engine's values.
    std::vector<double> curves(768, -1.0);
    // The buffer is filled with -1 beforehand, a value no check expects from a curve, so the
    // refused 255-point request can be shown to have written nothing.
    zuDoubleList curveList{3, 256, curves.data()}, shortList{3, 255, curves.data()};
    zuDoubleList* curvePointer = &curveList;
    zuDoubleList* shortPointer = &shortList;
    EXPECT_EQ(zuSLGetCalibratedVideoCurves(key, nullptr, calibrator, 1, &shortPointer), 13);
    EXPECT_EQ(curves[0], -1.0);
    ASSERT_EQ(zuSLGetCalibratedVideoCurves(key, nullptr, calibrator, 0, &curvePointer), 0);
    // The first three entries are point 0 of red, green and blue, not the start of one curve,
    // because the output is interleaved.
    EXPECT_EQ(curves[0], 0.0);
    EXPECT_EQ(curves[1], 0.0);
    EXPECT_EQ(curves[2], 0.0);
    ASSERT_EQ(zuSLGetCalibratedVideoCurves(key, nullptr, calibrator, 1, &curvePointer), 0);
    std::vector<double> r(256), g(256), b(256);
    ZuSLState(calibrator).GetCalibratedVideoCurves(r, g, b, true);
    // Entry 3 * i + c holds channel c at point i, so point 255 of blue sits at 3 * 255 + 2 = 767,
    // the last of the 768 values.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(curves[3 * i], r[i]);
        EXPECT_EQ(curves[3 * i + 2], b[i]);
    }
    // The curves need no selection, as the calls without a dictionary show, but a selection that
    // is given still has to be valid.
    Select(2);
    EXPECT_EQ(zuSLGetCalibratedVideoCurves(key, options, calibrator, 1, &curvePointer), 13);
    EXPECT_EQ(key.Message(), "Invalid operation request2.");
}

TEST_F(zuSLCalibrateCalls, MergeCharts) {
    ASSERT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, chart, nullptr), 0);
    zuHandle* merged = nullptr;
    EXPECT_EQ(zuCreateSLMergeCharts(key, nullptr, calibrator, chart, nullptr, &merged), 13);
    EXPECT_EQ(key.Message(), "zuCreateSLMergeCharts inSLCalibrate, inChartDataToAppend, and "
                             "outMergedChartData cannot be NULL");
    // The two chart arguments report a wrong handle type differently: the fourth gives 13 with a
    // message naming it, the fifth gives -103. The output stays null in both cases, so there is
    // nothing to release.
    EXPECT_EQ(zuCreateSLMergeCharts(key, nullptr, calibrator, options, chart, &merged), 13);
    EXPECT_EQ(key.Message(), "zuCreateSLMergeCharts inChartDataToAppend was a bad parameter");
    EXPECT_EQ(zuCreateSLMergeCharts(key, nullptr, calibrator, chart, options, &merged), -103);
    EXPECT_EQ(merged, nullptr);

    // The same chart twice: the second half carried through the curves.
    ASSERT_EQ(zuCreateSLMergeCharts(key, nullptr, calibrator, chart, chart, &merged), 0);
    const qvChartData& result = *zuHandleObject<zuChartData>(merged)->GetObject();
    const qvChartData& source = *zuHandleObject<zuChartData>(chart)->GetObject();
    ASSERT_EQ(result.GetPatchCount(), 18u);
    // Samples are numbered afresh from 0 to 17 across both halves, which keeps the identifiers
    // unique even though the same chart is used twice.
    EXPECT_EQ(result.GetSampleId(0), "0");
    EXPECT_EQ(result.GetSampleId(17), "17");
    std::vector<double> r(256), g(256), b(256);
    qvSLCalibrate& state = ZuSLState(calibrator);
    // The expected curves are computed with the gains left out, and the flag is set directly on
    // the calibrator's state before asking for them. With the flag on, entry 255 could differ from
    // the appended white.
    state.m_RGBmaxInCurves = false;
    state.GetCalibratedVideoCurves(r, g, b, true);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(result.GetDeviceCoords()[0][c], source.GetDeviceCoords()[0][c]);
        // Row 9 is the first row of the second half, that is, source patch 0.
        EXPECT_EQ(result.GetDeviceCoords()[9][c], 0.0);  // black stays
    }
    // Row 17 is 9 + 8, the appended white. Its device value of 1 falls on the last curve entry,
    // 255, so no interpolation enters the comparison.
    EXPECT_NEAR(result.GetDeviceCoords()[17][0], r[255], 1e-12);
    EXPECT_NEAR(result.GetDeviceCoords()[17][2], b[255], 1e-12);
    // Only the device values go through the curves; the measured colour of the appended white
    // stays that of source row 8.
    EXPECT_NEAR(result.GetXYZValues()[17].y, source.GetXYZValues()[8].y, 1e-9);
    const std::string text = *result.GetChartText();
    const std::string firstLine = source.GetChartText()->substr(0, source.GetChartText()->find('\n'));
    EXPECT_EQ(text.compare(0, firstLine.size(), firstLine), 0);
    EXPECT_NE(text.find("\n#This file is generated by zuCreateSLMergeCharts\n"), std::string::npos);
    EXPECT_NE(text.find("NUMBER_OF_SETS\t18"), std::string::npos);
    zuRelease(merged);

    // Spectral charts merge into a spectral chart; a chart without spectra
    // cannot follow one.
    zuHandle* spectral = ZuSLSpectralChart(key, kZuSLNine);
    // The same calibrator is initialised again, this time from spectra, and needs no new handle
    // for it.
    ASSERT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, spectral, nullptr), 0);
    merged = nullptr;
    ASSERT_EQ(zuCreateSLMergeCharts(key, nullptr, calibrator, spectral, spectral, &merged), 0);
    // The pointer is borrowed from the merged handle, so the size has to be read before that
    // handle is released.
    const auto* spectralResult =
        dynamic_cast<const qvSpectralChartData*>(zuHandleObject<zuChartData>(merged)->GetObject().Get());
    ASSERT_NE(spectralResult, nullptr);
    EXPECT_EQ(spectralResult->GetSpectra().size(), 18u);
    zuRelease(merged);
    // The released handle is cleared first, otherwise the null check after the failing merge would
    // see the old pointer.
    merged = nullptr;
    EXPECT_EQ(zuCreateSLMergeCharts(key, nullptr, calibrator, spectral, chart, &merged), 13);
    EXPECT_EQ(merged, nullptr);
    zuRelease(spectral);
}

TEST_F(zuSLCalibrateCalls, CalibrationProfile) {
    zuHandle* profile = nullptr;
    // This has to come before the initialisation: a calibrator without a model gives 12, whereas a
    // bad argument gives 13.
    EXPECT_EQ(zuCreateSLCalibrationProfile(key, nullptr, calibrator, "display", &profile), 12);
    EXPECT_EQ(key.Message(), "Unable to create profile");
    EXPECT_EQ(profile, nullptr);
    EXPECT_EQ(zuCreateSLCalibrationProfile(key, nullptr, calibrator, nullptr, &profile), 13);
    EXPECT_EQ(zuCreateSLCalibrationProfile(key, nullptr, chart, "display", &profile), 13);
    EXPECT_EQ(key.Message(), "The inSLCalibrate was bad.");
    ASSERT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, chart, nullptr), 0);
    ASSERT_EQ(zuCreateSLCalibrationProfile(key, nullptr, calibrator, "display", &profile), 0);
    const qvICCProfile& p = *zuHandleObject<zuProfile>(profile)->GetObject();
    // In an ICC header the major version is the first byte and the minor the next half byte, so
    // this value reads as version 2.1.
    EXPECT_EQ(p.GetHeader().GetVersion(), 0x02100000u);
    // vcgt carries the video card curves and targ the characterisation data, so the profile holds
    // the calibration along with the colour tables.
    EXPECT_TRUE(p.HasTag(qvICCSignature("vcgt")));
    EXPECT_TRUE(p.HasTag(qvICCSignature("targ")));
    // The profile lives on without the calibrator.
    zuRelease(calibrator);
    // Clearing the pointer keeps TearDown from releasing the same handle a second time.
    calibrator = nullptr;
    EXPECT_TRUE(zuHandleObject<zuProfile>(profile)->GetObject()->HasTag(qvICCSignature("A2B1")));
    zuRelease(profile);
}

// End to end: a display profile made through the calls, read by LittleCMS,
// gives the colours zuSLConvert gives (adapted from the display's white to
// D50, as the profile's relative intent has them) over a 9 x 9 x 9 grid.
TEST_F(zuSLCalibrateCalls, DisplayProfileInLittleCMSAgreesWithTheConversion) {
    ASSERT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, chart, nullptr), 0);
    zuHandle* profile = nullptr;
    ASSERT_EQ(zuCreateSLCalibrationProfile(key, nullptr, calibrator, "display", &profile), 0) << key.Message();
    const std::string path = testing::TempDir() + "/zuSLCalibrateTest-display.icc";
    // A file left by an earlier run is removed so that the profile read below can only be the one
    // saved now.
    std::remove(path.c_str());
    ASSERT_EQ(zuSaveProfile(key, profile, path.c_str()), 0) << key.Message();
    zuRelease(profile);

    std::vector<double> device;
    // Steps of 1/8 give 9 * 9 * 9 = 729 colours, with blue changing fastest.
    for (int r = 0; r < 9; ++r)
        for (int g = 0; g < 9; ++g)
            for (int b = 0; b < 9; ++b) device.insert(device.end(), {r / 8.0, g / 8.0, b / 8.0});
    const uint32_t points = static_cast<uint32_t>(device.size() / 3);
    std::vector<double> xyz(device.size()), white(3);
    double ones[3] = {1, 1, 1};
    zuDoubleList in{3, points, device.data()}, outList{3, points, xyz.data()};
    // White is converted on its own because its XYZ is needed as the scale and the adaptation
    // source for every grid point.
    zuDoubleList whiteIn{3, 1, ones}, whiteList{3, 1, white.data()};
    zuDoubleList* out = &outList;
    zuDoubleList* whiteOut = &whiteList;
    Select(0);
    ASSERT_EQ(zuSLConvert(key, options, calibrator, nullptr, &in, &out), 0) << key.Message();
    ASSERT_EQ(zuSLConvert(key, options, calibrator, nullptr, &whiteIn, &whiteOut), 0);

    cmsHPROFILE display = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(display, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // NOOPTIMIZE keeps LittleCMS from replacing the pipeline with a resampled one, so the
    // difference measured is the profile's and not that of an extra table. The double formats take
    // RGB from 0 to 1 and return plain Lab values.
    cmsHTRANSFORM toLab = cmsCreateTransform(display, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(toLab, nullptr);
    std::vector<double> peer(device.size());
    cmsDoTransform(toLab, device.data(), peer.data(), points);
    // LittleCMS works with white at Y = 1 while the conversion gives Y near 100, so the source
    // white and every colour are divided by the white's Y. The display white then adapts to D50
    // and becomes Lab 100, 0, 0.
    const cmsCIEXYZ source{white[0] / white[1], 1.0, white[2] / white[1]};
    double worst = 0.0, sum = 0.0;
    for (uint32_t i = 0; i < points; ++i) {
        const cmsCIEXYZ value{xyz[3 * i] / white[1], xyz[3 * i + 1] / white[1], xyz[3 * i + 2] / white[1]};
        cmsCIEXYZ adapted;
        ASSERT_TRUE(cmsAdaptToIlluminant(&adapted, &source, cmsD50_XYZ(), &value));
        cmsCIELab ours;
        cmsXYZ2Lab(cmsD50_XYZ(), &ours, &adapted);
        const double e = qvDeltaE2000Distance().Distance(qvLabTriple{ours.L, ours.a, ours.b},
                                                         qvLabTriple{peer[3 * i], peer[3 * i + 1], peer[3 * i + 2]});
        worst = std::max(worst, e);
        sum += e;
    }
    // The mean is printed for information; only the maximum is held to a limit.
    std::printf("display profile in LittleCMS against zuSLConvert, 9^3 grid: dE00 mean %.4f, max %.4f\n",
                sum / points, worst);
    EXPECT_LE(worst, 1.0);
    // The transform goes before the profiles it was built from, and the display profile is closed
    // before its file is removed, since some platforms refuse to delete an open file.
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(display);
    std::remove(path.c_str());
}

}  // namespace
