#include "SLCalibrator/qvSLCalibrate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ColorSpaces/qvRGB.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvSLForwardModel.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTextTags.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

qvDeviceCoord SLCalRGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

// A display with a bump in its tone curves, mixtures 1 % short of the sum of
// their channels and a lit black, on the scale where its white has Y = 100.
qvXYZ SLCalDisplay(const qvDeviceCoord& d) {
    static const double gamma[3] = {2.35, 2.25, 2.15};
    qvRGB space;
    space.SetWhite(qvXYZ(96.0, 100.0, 115.0));
    space.SetPrimaries({0.66, 0.33, 0.29, 0.61, 0.15, 0.065});
    std::vector<double> linear(3);
    for (int c = 0; c < 3; ++c) {
        const double v = d[c];
        linear[c] = 0.0015 + 0.9985 * (std::pow(v, gamma[c]) +
                                       0.015 * std::sin(3.14159265358979 * v) * v);
    }
    const qvXYZ xyz = space.RGBtoXYZ(linear);
    double sorted[3] = {d[0], d[1], d[2]};
    std::sort(sorted, sorted + 3);
    const double k = 1.0 - 0.01 * sorted[1];
    return qvXYZ(xyz.x * k, xyz.y * k, xyz.z * k);
}

qvCountedPointer<qvChartData> SLCalChart(const std::vector<qvDeviceCoord>& coords,
                                         const std::string& text, double scale = 1.0) {
    std::vector<qvXYZ> xyz;
    for (const qvDeviceCoord& d : coords) {
        const qvXYZ v = SLCalDisplay(d);
        xyz.emplace_back(v.x * scale, v.y * scale, v.z * scale);
    }
    qvCountedPointer<qvChartData> chart(new qvChartData());
    EXPECT_TRUE(chart->SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    chart->SetChartText(qvChartTextPtr(new std::string(text)));
    return chart;
}

// Black, the primaries and secondaries, greys at eighths, single channels at
// odd sixteenths, up to count patches with the white last.
std::vector<qvDeviceCoord> SLCalPatches(size_t count) {
    std::vector<qvDeviceCoord> coords{SLCalRGB(0, 0, 0), SLCalRGB(1, 0, 0), SLCalRGB(0, 1, 0),
                                      SLCalRGB(0, 0, 1), SLCalRGB(1, 1, 0), SLCalRGB(0, 1, 1),
                                      SLCalRGB(1, 0, 1)};
    for (int i = 1; i < 8; ++i) coords.push_back(SLCalRGB(i / 8.0, i / 8.0, i / 8.0));
    for (int i = 1; i < 16; i += 2) {
        const double v = i / 16.0;
        coords.push_back(SLCalRGB(v, 0, 0));
        coords.push_back(SLCalRGB(0, v, 0));
        coords.push_back(SLCalRGB(0, 0, v));
    }
    coords.resize(count - 1);
    coords.push_back(SLCalRGB(1, 1, 1));
    return coords;
}

const std::vector<double> kSLCalGamma22(3, 2.2);

bool SLCalSame(const qvXYZ& a, const qvXYZ& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SLCalSame(const std::vector<qvXYZ>& a, const std::vector<qvXYZ>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!SLCalSame(a[i], b[i])) return false;
    }
    return true;
}

void SLCalParameters(const qvCountedPointer<qvForwardModel>& model, std::vector<double>& gammas,
                     std::vector<double>& offsets) {
    qvSLModelBuilder builder;
    qvDeviceCoordTransformationPtr curves, inverse;
    qvCountedPointer<qvSLLightCorrectionConnector> connector;
    ASSERT_TRUE(builder.GetModelParameters(model, gammas, offsets, curves, inverse, connector));
}

// --- Initialisation ------------------------------------------------------------

TEST(qvSLCalibrate, ChartSizeChoosesTheModelAndTheGainSeparator) {
    struct Case {
        size_t patches;
        bool sl;
    };
    for (const Case& c : {Case{9, false}, Case{20, false}, Case{21, true}}) {
        qvSLCalibrate cal;
        ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(c.patches), "chart"),
                                              kSLCalGamma22));
        EXPECT_EQ(qvCountedPointerCast<qvSLForwardModel>(cal.m_DisplayModel).IsEmpty(), !c.sl)
            << c.patches;
        EXPECT_EQ(cal.m_ModelSeparator.IsEmpty(), c.sl) << c.patches;
        EXPECT_EQ(cal.m_RGBmaxModel.IsEmpty(), c.sl) << c.patches;
        if (c.sl) {
            // The correction curves keep their fixed knots at 0, 0.5 and 1.
            const auto sl = qvCountedPointerCast<qvSLForwardModel>(cal.m_DisplayModel);
            qvDeviceCoord out(3);
            for (double v : {0.0, 0.5, 1.0}) {
                ASSERT_TRUE(sl->GetTransform()->DeviceToDevice(SLCalRGB(v, v, v), out));
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], v, 1e-12) << v;
            }
        }
        // The calibrated model is always connected, with the target gammas
        // and the display's largest offset on every channel.
        ASSERT_FALSE(qvCountedPointerCast<qvConnectedForwardModel>(cal.m_CalibratedModel).IsEmpty());
        std::vector<double> gammas, offsets, targetGammas, targetOffsets;
        SLCalParameters(cal.m_DisplayModel, gammas, offsets);
        SLCalParameters(cal.m_CalibratedModel, targetGammas, targetOffsets);
        EXPECT_EQ(targetGammas, kSLCalGamma22);
        for (double o : targetOffsets) {
            EXPECT_DOUBLE_EQ(o, *std::max_element(offsets.begin(), offsets.end()));
        }
        EXPECT_EQ(*cal.m_CalibratedModel->GetChartData(), "chart");
    }
    // The gain correction needs a connected model seen before.
    const std::string refused =
        "Use of a large file SL forward model (from the earlier SetModel call) is not allowed. "
        "Only the small file models are allowed for RGBmax calibration.";
    qvSLCalibrate large;
    ASSERT_TRUE(large.InitializeCalibration(SLCalChart(SLCalPatches(21), "large"), kSLCalGamma22));
    double r = 1, g = 1, b = 1;
    EXPECT_EQ(Failure([&] { large.SLCalculateWhitePointCorrectionRGBmax(0.5, 0.5, r, g, b, false); }),
              std::make_pair(27, refused));
    EXPECT_FALSE(large.m_RGBmaxInCurves);  // the flag is taken first
    qvSLCalibrate fresh;
    EXPECT_EQ(Failure([&] { fresh.SLCalculateWhitePointCorrectionRGBmax(0, 0, r, g, b, true); }).first, 27);

    // Small then large: the gain model of the first chart stays.
    qvSLCalibrate both;
    ASSERT_TRUE(both.InitializeCalibration(SLCalChart(SLCalPatches(9), "small"), kSLCalGamma22));
    const qvMatrixTRCForwardModel* kept = both.m_RGBmaxModel.Get();
    ASSERT_TRUE(both.InitializeCalibration(SLCalChart(SLCalPatches(21), "large"), kSLCalGamma22));
    EXPECT_EQ(both.m_RGBmaxModel.Get(), kept);
    EXPECT_NO_THROW(both.SLCalculateWhitePointCorrectionRGBmax(0.5, -0.5, r, g, b, true));
    EXPECT_EQ(*both.m_CalibratedModel->GetChartData(), "large");
}

TEST(qvSLCalibrate, RefusedChartsAndArguments) {
    qvSLCalibrate cal;
    ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(9), "first"), kSLCalGamma22));
    const qvForwardModel* display = cal.m_DisplayModel.Get();
    const qvForwardModel* calibrated = cal.m_CalibratedModel.Get();
    // No secondaries: the builder refuses the chart.
    std::vector<qvDeviceCoord> noSecondaries = SLCalPatches(9);
    noSecondaries.erase(noSecondaries.begin() + 4, noSecondaries.begin() + 7);
    const qvCountedPointer<qvChartData> refused = SLCalChart(noSecondaries, "refused");
    cal.m_DriftReferenceSet = true;
    EXPECT_FALSE(cal.InitializeCalibration(refused, kSLCalGamma22));
    EXPECT_EQ(cal.m_DisplayModel.Get(), display);
    EXPECT_EQ(cal.m_CalibratedModel.Get(), calibrated);
    EXPECT_EQ(cal.m_MeasuredChart->GetPatchCount(), 6u);
    EXPECT_FALSE(cal.m_DriftReferenceSet);

    EXPECT_EQ(Failure([&] { cal.InitializeCalibration(refused, {2.2, 2.2}); }).first, 27);
    EXPECT_EQ(Failure([&] { cal.InitializeCalibration(qvCountedPointer<qvChartData>(), kSLCalGamma22); })
                  .first,
              19);
    // Operations that need a model meet the empty pointer.
    qvSLCalibrate fresh;
    std::vector<double> red(4), green(4), blue(4);
    qvXYZ xyz;
    EXPECT_EQ(Failure([&] { fresh.GetCalibratedVideoCurves(red, green, blue, true); }).first, 19);
    EXPECT_EQ(Failure([&] { fresh.SLDeviceToXYZTarget(SLCalRGB(1, 1, 1), xyz); }).first, 19);
    EXPECT_FALSE(fresh.SLSetDisplayWhite(qvXYZ(95, 100, 108)));
}

TEST(qvSLCalibrate, SecondInitialisationTakesTheDriftReferencesOfItsChart) {
    qvSLCalibrate cal;
    ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(9), "first"), kSLCalGamma22));
    EXPECT_FALSE(cal.m_DriftReferenceSet);  // the first chart is used as it is
    // The second chart reads 3 % brighter throughout: a chart of one
    // segment maps onto its own references and the model is as before.
    const qvCountedPointer<qvChartData> second = SLCalChart(SLCalPatches(12), "second", 1.03);
    ASSERT_TRUE(cal.InitializeCalibration(second, kSLCalGamma22));
    EXPECT_TRUE(cal.m_DriftReferenceSet);
    const qvXYZ& black = second->GetXYZValues().front();
    const qvXYZ& white = second->GetXYZValues().back();
    EXPECT_EQ(cal.m_DriftBlack.y, black.y);
    EXPECT_EQ(cal.m_DriftWhite.x, white.x);
    EXPECT_EQ(cal.m_DriftWhite.z, white.z);
    EXPECT_EQ(*cal.m_CalibratedModel->GetChartData(), "second");

    // Two segments, the second read through a drift of its own: the model
    // is the one of the chart without drift.
    std::vector<qvDeviceCoord> coords = SLCalPatches(9);
    const std::vector<qvDeviceCoord> again = SLCalPatches(9);
    coords.insert(coords.end(), again.begin(), again.end());
    std::vector<qvXYZ> clean, drifted;
    for (size_t i = 0; i < coords.size(); ++i) {
        const qvXYZ v = SLCalDisplay(coords[i]);
        clean.push_back(v);
        drifted.push_back(i < 9 ? v : qvXYZ(1.05 * v.x + 0.02, 1.04 * v.y + 0.02, 0.97 * v.z + 0.03));
    }
    qvCountedPointer<qvForwardModel> models[2];
    for (int k = 0; k < 2; ++k) {
        qvSLCalibrate state;
        ASSERT_TRUE(state.InitializeCalibration(SLCalChart(SLCalPatches(9), "first"), kSLCalGamma22));
        qvCountedPointer<qvChartData> chart(new qvChartData());
        ASSERT_TRUE(chart->SetXYZData(qvDeviceSpace::RGBSpace, coords, k == 0 ? clean : drifted));
        ASSERT_TRUE(state.InitializeCalibration(chart, kSLCalGamma22));
        models[k] = state.m_DisplayModel;
    }
    for (const qvDeviceCoord& d : {SLCalRGB(0.2, 0.7, 0.4), SLCalRGB(1, 1, 1), SLCalRGB(0.05, 0.05, 0.05)}) {
        qvLabTriple a, b;
        models[0]->Evaluate(d, a);
        models[1]->Evaluate(d, b);
        EXPECT_NEAR(a.L, b.L, 1e-6);
        EXPECT_NEAR(a.a, b.a, 1e-6);
        EXPECT_NEAR(a.b, b.b, 1e-6);
    }
}

// --- Evaluations ---------------------------------------------------------------

TEST(qvSLCalibrate, LuminanceSearchSteps) {
    const double untouched = -7.0;
    struct Case {
        const char* name;
        double lmax, lhalf, lmin, measured, target, current;
        bool result, done;
        double newSetting;  // untouched: not written
    };
    const Case cases[] = {
        {"measured = target", 200, 100, 0, 120, 120, 0.4, true, true, untouched},
        {"0.7 % of Lmax exactly", 1000, 500, 0, 507, 500, 0.4, true, true, untouched},
        {"just above 0.7 %", 1000, 500, 0, 507.01, 500, 0.5, true, false, 0.5 + 0.7 * (0.49299 - 0.5)},
        {"measured above Lmax counts as Lmax", 200, 100, 0, 1000, 199, 1.0, true, true, untouched},
        {"target below Lmin", 200, 100, 20, 150, 10, 0.5, false, false, untouched},
        {"target above Lmax", 200, 100, 0, 150, 201, 0.5, false, false, untouched},
        {"Lmax zero", 0, 0, 0, 0, 0, 0.5, false, false, untouched},
        {"flat model", 50, 50, 50, 40, 50, 0.5, false, false, untouched},
        // Linear model: (T - Lmin) / r, moved 70 % of the way.
        {"linear step", 200, 100, 0, 100, 150, 0.5, true, false, 0.5 + 0.7 * 0.25},
        // The linear root below 0 is held at 0 and then misses its target.
        {"linear root limited", 210, 110, 10, 60, 20, 0.1, false, false, 0.0},
    };
    for (const Case& c : cases) {
        qvSLCalibrate cal;
        ASSERT_TRUE(cal.SLInitCalculateBrightness(c.lmax, c.lhalf, c.lmin)) << c.name;
        double next = untouched;
        bool done = !c.done;
        EXPECT_EQ(cal.SLCalculateLuminance(c.measured, c.target, c.current, next, done), c.result)
            << c.name;
        if (c.result) {
            EXPECT_EQ(done, c.done) << c.name;
        }
        EXPECT_NEAR(next, c.newSetting, 1e-4) << c.name;
    }
    // A curved model: the step goes 70 % of the way to the setting where the
    // parabola meets the corrected target.
    qvSLCalibrate cal;
    ASSERT_TRUE(cal.SLInitCalculateBrightness(250, 114, 40));
    double next = 0;
    bool done = false;
    ASSERT_TRUE(cal.SLCalculateLuminance(230, 120, 1.0, next, done));
    const double s = 1.0 + (next - 1.0) / 0.7;
    const double k = ((114.0 - 40.0) / 210.0 - 0.5) * 4.0;
    const double model = 40 + (k + 1) * 210 * s - k * 210 * s * s;
    const double corrected = 120 - (230 - 250);
    EXPECT_NEAR(model, corrected, 1e-9);
    EXPECT_FALSE(done);
    // The initial model and a refused one.
    qvSLCalibrate initial;
    EXPECT_EQ(initial.m_MaxLuminance, 500.0);
    EXPECT_FALSE(initial.SLInitCalculateBrightness(100, 101, 0));
    EXPECT_EQ(initial.m_HalfLuminance, 50.0);
}

TEST(qvSLCalibrate, WhitePointCorrections) {
    qvSLCalibrate cal;
    const double x = 0.3127, y = 0.3290;
    struct Case {
        double da, db;
        bool done;
    };
    for (const Case& c : {Case{0.39, 0, true}, Case{0.41, 0, false}, Case{0, -0.399, true},
                          Case{0.3, 0.3, false}, Case{-2, 5, false}}) {
        double mx = x, my = y;
        ASSERT_TRUE(cal.SLCalculateWhitePointCorrectionCIExy(c.da, c.db, mx, my));
        double da = 0, db = 0;
        bool done = !c.done;
        ASSERT_TRUE(cal.SLCalculateWhitePointCorrection(mx, my, x, y, da, db, done));
        // The correction undoes the shift.
        EXPECT_NEAR(da, -c.da, 1e-9);
        EXPECT_NEAR(db, -c.db, 1e-9);
        EXPECT_EQ(done, c.done) << c.da << " " << c.db;
    }
    // A chromaticity without y cannot be converted.
    for (const auto& bad : std::vector<std::pair<double, double>>{
             {0.3, 0.0}, {0.3, -0.1}, {std::nan(""), 0.3}, {0.3, std::nan("")}}) {
        double da, db, bx = bad.first, by = bad.second;
        bool done;
        EXPECT_EQ(Failure([&] { cal.SLCalculateWhitePointCorrection(bx, by, x, y, da, db, done); }).first, 29);
        EXPECT_EQ(Failure([&] { cal.SLCalculateWhitePointCorrection(x, y, bx, by, da, db, done); }).first, 29);
        EXPECT_EQ(Failure([&] { cal.SLCalculateWhitePointCorrectionCIExy(1, 1, bx, by); }).first, 29);
    }
    EXPECT_EQ(Failure([&] { cal.SLSetDisplayWhite(qvXYZ(95, 0, 108)); }).first, 29);
}

TEST(qvSLCalibrate, RGBGains) {
    qvSLCalibrate cal;
    ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(9), "chart"), kSLCalGamma22));
    // No move: the current gains, rescaled so that the largest is exactly 1.
    double r = 0.5, g = 0.4, b = 0.45;
    ASSERT_TRUE(cal.SLCalculateWhitePointCorrectionRGBmax(0, 0, r, g, b, false));
    EXPECT_EQ(r, 1.0);
    EXPECT_NEAR(g, 0.8, 1e-9);
    EXPECT_NEAR(b, 0.9, 1e-9);
    EXPECT_EQ(cal.m_RGBmaxGains[1], g);
    EXPECT_FALSE(cal.m_RGBmaxInCurves);
    // A move towards blue lowers red and green against blue.
    r = g = b = 1.0;
    ASSERT_TRUE(cal.SLCalculateWhitePointCorrectionRGBmax(0, -3, r, g, b, true));
    EXPECT_EQ(b, 1.0);
    EXPECT_LT(r, 1.0);
    EXPECT_LT(g, 1.0);
    // Black gains leave nothing to scale by.
    r = g = b = 0.0;
    EXPECT_EQ(Failure([&] { cal.SLCalculateWhitePointCorrectionRGBmax(0, 0, r, g, b, true); }).first, 31);
}

TEST(qvSLCalibrate, GreyScaleStatus) {
    qvSLCalibrate cal;
    ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(9), "chart"), kSLCalGamma22));
    // A grey chart read exactly as the calibrated model predicts it.
    std::vector<qvDeviceCoord> coords;
    std::vector<qvXYZ> xyz;
    for (int i = 0; i <= 10; ++i) {
        coords.push_back(SLCalRGB(i / 10.0, i / 10.0, i / 10.0));
        qvXYZ v;
        cal.SLDeviceToXYZTarget(coords.back(), v);
        xyz.push_back(v);
    }
    qvCountedPointer<qvChartData> grey(new qvChartData());
    ASSERT_TRUE(grey->SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    ASSERT_TRUE(cal.SetMeasuredChart(grey));
    double mean = -1, largest = -1;
    std::vector<bool> flags;
    ASSERT_TRUE(cal.SLEvaluateGrayScaleStatus(mean, largest, flags));
    EXPECT_EQ(flags, std::vector<bool>(11, true));
    EXPECT_NEAR(mean, 0.0, 1e-9);
    EXPECT_NEAR(largest, 0.0, 1e-9);
    EXPECT_EQ(cal.m_GrayDeviceValues.size(), 11u);
    EXPECT_EQ(cal.m_GrayLabValues.size(), 11u);

    // Patches 3 and 6 read lighter by 0.85 and 0.95 in L*: one passes, one
    // fails; the mean counts patch 0 as 0 and divides by the patch count.
    qvCIELabConvert convert;
    const double scale = 100.0 / xyz.back().y;
    std::vector<qvXYZ> shifted = xyz;
    for (const auto& [index, dL] : std::vector<std::pair<int, double>>{{3, 0.85}, {6, 0.95}}) {
        qvLabTriple lab = convert.XYZtoLab(qvXYZ(xyz[index].x * scale, xyz[index].y * scale,
                                                 xyz[index].z * scale));
        lab.L += dL;
        const qvXYZ back = convert.LabtoXYZ(lab);
        shifted[index] = qvXYZ(back.x / scale, back.y / scale, back.z / scale);
    }
    ASSERT_TRUE(grey->SetXYZData(qvDeviceSpace::RGBSpace, coords, shifted));
    ASSERT_TRUE(cal.SetMeasuredChart(grey));
    ASSERT_TRUE(cal.SLEvaluateGrayScaleStatus(mean, largest, flags));
    EXPECT_TRUE(flags[3]);
    EXPECT_FALSE(flags[6]);
    EXPECT_NEAR(largest, 0.95, 0.02);
    EXPECT_NEAR(mean, (0.85 + 0.95) / 11.0, 0.01);

    // Without a calibrated model: false, every flag false.
    cal.m_CalibratedModel.Reset();
    EXPECT_FALSE(cal.SLEvaluateGrayScaleStatus(mean, largest, flags));
    EXPECT_EQ(flags, std::vector<bool>(11, false));
    EXPECT_EQ(mean, 0.0);
    // A grey chart that does not end with its white cannot be corrected.
    coords.push_back(SLCalRGB(0.5, 0.5, 0.5));
    xyz.push_back(xyz[5]);
    ASSERT_TRUE(grey->SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    ASSERT_TRUE(cal.SetMeasuredChart(grey));
    EXPECT_EQ(Failure([&] { cal.SLEvaluateGrayScaleStatus(mean, largest, flags); }).first, 27);
}

TEST(qvSLCalibrate, DisplayWhite) {
    qvSLCalibrate cal;
    ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(9), "chart"), kSLCalGamma22));
    const qvXYZ d65 = qvSLCalibrate::XYZOfChromaticity(0.3127, 0.3290);
    EXPECT_NEAR(d65.x, 95.0456, 5e-5);
    EXPECT_EQ(d65.y, 100.0);
    EXPECT_NEAR(d65.z, 108.9058, 5e-5);
    ASSERT_TRUE(cal.SLSetDisplayWhite(d65));
    qvXYZ white;
    cal.SLDeviceToXYZTarget(SLCalRGB(1, 1, 1), white);
    // Within what the light correction moves the white.
    EXPECT_NEAR(white.x / white.y, d65.x / d65.y, 1e-3);
    EXPECT_NEAR(white.z / white.y, d65.z / d65.y, 1e-3);
    // Without a calibrated model the display model still changes.
    cal.m_CalibratedModel.Reset();
    const qvXYZ d50 = qvSLCalibrate::XYZOfChromaticity(0.3457, 0.3585);
    EXPECT_FALSE(cal.SLSetDisplayWhite(d50));
    cal.m_DisplayModel->EvaluateXYZ(SLCalRGB(1, 1, 1), white);
    EXPECT_NEAR(white.x / white.y, d50.x / d50.y, 1e-3);
}

// --- Video curves and device values ---------------------------------------------

TEST(qvSLCalibrate, VideoCurvesOfAConnectedModel) {
    qvSLCalibrate cal;
    ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(9), "chart"), kSLCalGamma22));
    std::vector<double> gammas, offsets;
    SLCalParameters(cal.m_DisplayModel, gammas, offsets);
    const int top = static_cast<int>(std::max_element(offsets.begin(), offsets.end()) - offsets.begin());
    // With the display's own gammas the channel of the largest offset keeps
    // its values; the others are lifted to the common black.
    qvSLModelBuilder builder;
    cal.m_CalibratedModel = builder.CreateModelWithGammas(cal.m_DisplayModel, gammas);
    std::vector<double> curves[3] = {std::vector<double>(256), std::vector<double>(256),
                                     std::vector<double>(256)};
    ASSERT_TRUE(cal.GetCalibratedVideoCurves(curves[0], curves[1], curves[2], true));
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(curves[top][i], i / 255.0, 1e-12) << i;
    for (int c = 0; c < 3; ++c) {
        if (offsets[c] < offsets[top] - 1e-9) {
            EXPECT_GT(curves[c][0], 0.0) << c;
        }
    }
    ASSERT_TRUE(cal.GetCalibratedVideoCurves(curves[0], curves[1], curves[2], false));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(curves[c][0], 0.0);

    // Gains in the curves end each curve at its gain; curves of other
    // lengths run over their own length.
    cal.m_CalibratedModel = builder.CreateModelWithGammas(cal.m_DisplayModel, kSLCalGamma22);
    cal.m_RGBmaxGains = {1.0, 0.9, 0.8};
    std::vector<double> two(2), eighteen(18), full(256);
    ASSERT_TRUE(cal.GetCalibratedVideoCurves(two, eighteen, full, true));
    EXPECT_NEAR(two[1], 1.0, 1e-12);
    EXPECT_NEAR(eighteen[17], 0.9, 1e-12);
    EXPECT_NEAR(full[255], 0.8, 1e-12);
    std::vector<double> greenFull(256), unused(2);
    ASSERT_TRUE(cal.GetCalibratedVideoCurves(unused, greenFull, unused, true));
    for (int i = 0; i < 18; ++i) EXPECT_NEAR(eighteen[i], greenFull[15 * i], 1e-12) << i;
    cal.m_RGBmaxInCurves = false;
    ASSERT_TRUE(cal.GetCalibratedVideoCurves(unused, greenFull, unused, true));
    EXPECT_NEAR(greenFull[255], 1.0, 1e-12);

    // Device values: 0 and below stay, 1 stays, further channels stay, and
    // the rest take the curve values (no gains).
    std::vector<qvDeviceCoord> devices;
    for (int i = 0; i < 256; i += 15) {
        qvDeviceCoord d(4);
        d[0] = i / 255.0;
        d[1] = 1.0 - i / 255.0;
        d[2] = -0.25;
        d[3] = 0.5;
        devices.push_back(d);
    }
    std::vector<double> r(256), g(256), b(256);
    cal.m_RGBmaxInCurves = true;  // not applied to device values
    cal.m_RGBmaxGains = {1.0, 1.0, 1.0};
    ASSERT_TRUE(cal.GetCalibratedVideoCurves(r, g, b, true));
    cal.m_RGBmaxGains = {0.5, 0.5, 0.5};
    std::vector<qvDeviceCoord> converted = devices;
    cal.CalibratedToDisplayDeviceValues(converted);
    for (size_t p = 0; p < devices.size(); ++p) {
        const int i = static_cast<int>(p) * 15;
        EXPECT_NEAR(converted[p][0], i == 0 ? 0.0 : r[i], 1e-12);
        EXPECT_NEAR(converted[p][1], i == 255 ? 0.0 : g[255 - i], 1e-12);
        EXPECT_EQ(converted[p][2], -0.25);
        EXPECT_EQ(converted[p][3], 0.5);
    }
    EXPECT_NEAR(converted[0][1], 1.0, 1e-12);

    // Curves under two entries and patches under three channels raise, the
    // latter before anything changes.
    std::vector<double> one(1), none;
    EXPECT_EQ(Failure([&] { cal.GetCalibratedVideoCurves(one, r, g, true); }).first, 27);
    EXPECT_EQ(Failure([&] { cal.GetCalibratedVideoCurves(r, g, none, true); }).first, 27);
    std::vector<qvDeviceCoord> mixed = {SLCalRGB(0.5, 0.5, 0.5), qvDeviceCoord(2)};
    EXPECT_EQ(Failure([&] { cal.CalibratedToDisplayDeviceValues(mixed); }).first, 27);
    EXPECT_EQ(mixed[0][0], 0.5);
}

TEST(qvSLCalibrate, VideoCurvesStayInRangeAndRise) {
    // The SL model of a large chart, its template, and inputs beyond 0..1.
    qvSLCalibrate cal;
    ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(33), "large"), kSLCalGamma22));
    ASSERT_FALSE(qvCountedPointerCast<qvSLForwardModel>(cal.m_DisplayModel).IsEmpty());
    auto check = [](const std::vector<double>& curve) {
        for (size_t i = 0; i < curve.size(); ++i) {
            ASSERT_TRUE(std::isfinite(curve[i]) && curve[i] >= 0.0 && curve[i] <= 1.0) << i;
            if (i > 0) {
                ASSERT_GE(curve[i], curve[i - 1]) << i;
            }
        }
    };
    std::vector<double> r(256), g(256), b(256);
    cal.m_RGBmaxGains = {1.0, 0.93, 0.87};
    ASSERT_TRUE(cal.GetCalibratedVideoCurves(r, g, b, true));
    check(r);
    check(g);
    check(b);
    // Beyond the end of the curves the values are held at 1.
    std::vector<qvDeviceCoord> devices = {SLCalRGB(1.5, 1e300, std::numeric_limits<double>::infinity())};
    cal.CalibratedToDisplayDeviceValues(devices);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(devices[0][c], 1.0);

    // The template has no black offset: below the display's black the base
    // is negative and the drive is 0, never NaN.
    cal.SLCreateTemplateProfile({1.8, 2.2, 2.6});
    std::vector<double> gammas, offsets;
    SLCalParameters(cal.m_CalibratedModel, gammas, offsets);
    EXPECT_EQ(gammas, (std::vector<double>{1.8, 2.2, 2.6}));
    EXPECT_EQ(offsets, std::vector<double>(3, 0.0));
    ASSERT_TRUE(cal.GetCalibratedVideoCurves(r, g, b, true));
    check(r);
    check(g);
    check(b);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], 0.0);
    std::vector<qvDeviceCoord> small = {SLCalRGB(1e-3, 1e-3, 1e-3)};
    cal.CalibratedToDisplayDeviceValues(small);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(small[0][c], 0.0);
    EXPECT_EQ(Failure([&] { cal.SLCreateTemplateProfile({2.2}); }).first, 27);
}

TEST(qvSLCalibrate, PerValueWorkAllocatesNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP();
    for (size_t patches : {9u, 33u}) {
        qvSLCalibrate cal;
        ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(patches), "chart"), kSLCalGamma22));
        // The set-up is the same for any length: more values, no more
        // allocations.
        std::vector<qvDeviceCoord> few(16, SLCalRGB(0.3, 0.6, 0.9)), many(1600, SLCalRGB(0.3, 0.6, 0.9));
        const long forFew = qvAllocationsOf([&] { cal.CalibratedToDisplayDeviceValues(few); });
        const long forMany = qvAllocationsOf([&] { cal.CalibratedToDisplayDeviceValues(many); });
        EXPECT_EQ(forFew, forMany) << patches;
        std::vector<double> r(16), g(16), b(16), R(4096), G(4096), B(4096);
        const long shortCurves = qvAllocationsOf([&] { cal.GetCalibratedVideoCurves(r, g, b, true); });
        const long longCurves = qvAllocationsOf([&] { cal.GetCalibratedVideoCurves(R, G, B, true); });
        EXPECT_EQ(shortCurves, longCurves) << patches;
    }
}

// --- Drift ------------------------------------------------------------------------

TEST(qvSLCalibrate, DriftConstantWithinSegmentsIsRemoved) {
    // Four segments (black, colours, white); each later segment reads through
    // its own gain and offset per component.
    std::vector<qvDeviceCoord> coords;
    const double drift[4][6] = {{1, 1, 1, 0, 0, 0},
                                {1.03, 1.02, 0.99, 0.02, 0.01, 0.03},
                                {0.97, 0.96, 1.05, -0.01, 0.02, 0.0},
                                {1.1, 1.08, 1.12, 0.05, 0.04, 0.06}};
    std::vector<qvXYZ> clean, drifted;
    for (int s = 0; s < 4; ++s) {
        std::vector<qvDeviceCoord> segment = {SLCalRGB(0, 0, 0), SLCalRGB(0.2 * s, 0.5, 0.1),
                                              SLCalRGB(0.9, 0.1 * s, 0.4), SLCalRGB(0.3, 0.3, 0.3 + 0.1 * s),
                                              SLCalRGB(1, 1, 1)};
        for (const qvDeviceCoord& d : segment) {
            const qvXYZ v = SLCalDisplay(d);
            coords.push_back(d);
            clean.push_back(v);
            drifted.emplace_back(v.x * drift[s][0] + drift[s][3], v.y * drift[s][1] + drift[s][4],
                                 v.z * drift[s][2] + drift[s][5]);
        }
    }
    qvCountedPointer<qvChartData> chart(new qvChartData());
    ASSERT_TRUE(chart->SetXYZData(qvDeviceSpace::RGBSpace, coords, drifted));
    std::vector<uint32_t> whites;
    qvSLCalibrate::FindWhitePatches(*chart, whites);
    EXPECT_EQ(whites, (std::vector<uint32_t>{4, 9, 14, 19}));
    qvSLCalibrate cal;
    const qvCountedPointer<qvChartData> corrected = cal.CreateDriftCorrectedChart(chart);
    ASSERT_EQ(corrected->GetXYZValues().size(), clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        const qvXYZ& v = corrected->GetXYZValues()[i];
        EXPECT_NEAR(v.x, clean[i].x, 1e-9 * std::max(1.0, clean[i].x)) << i;
        EXPECT_NEAR(v.y, clean[i].y, 1e-9 * std::max(1.0, clean[i].y)) << i;
        EXPECT_NEAR(v.z, clean[i].z, 1e-9 * std::max(1.0, clean[i].z)) << i;
    }
    EXPECT_TRUE(SLCalSame(drifted, chart->GetXYZValues()));  // the source is not changed
    EXPECT_TRUE(cal.m_DriftReferenceSet);
    // A single reading through the third segment's drift.
    qvXYZ m(drifted[12]);
    cal.SLAdjustXYZForDrift(m, drifted[14], drifted[10]);
    EXPECT_NEAR(m.y, clean[12].y, 1e-9 * clean[12].y);
}

TEST(qvSLCalibrate, DriftReferencesAndRefusedCharts) {
    qvSLCalibrate cal;
    // Before any reference a reading stays as it is.
    qvXYZ m(10, 20, 30);
    cal.SLAdjustXYZForDrift(m, qvXYZ(90, 100, 110), qvXYZ(1, 1, 1));
    EXPECT_TRUE(SLCalSame(m, qvXYZ(10, 20, 30)));
    // One segment: unchanged, and its black and white become the references.
    const qvCountedPointer<qvChartData> one = SLCalChart(SLCalPatches(12), "one");
    const qvCountedPointer<qvChartData> same = cal.CreateDriftCorrectedChart(one);
    EXPECT_TRUE(SLCalSame(same->GetXYZValues(), one->GetXYZValues()));
    EXPECT_TRUE(SLCalSame(cal.m_DriftBlack, one->GetXYZValues().front()));
    EXPECT_TRUE(SLCalSame(cal.m_DriftWhite, one->GetXYZValues().back()));
    // Black and white at the references: unchanged. A component whose white
    // equals its black carries no scale and stays.
    m = qvXYZ(10, 20, 30);
    cal.SLAdjustXYZForDrift(m, cal.m_DriftWhite, cal.m_DriftBlack);
    EXPECT_NEAR(m.x, 10, 1e-12);
    EXPECT_NEAR(m.z, 30, 1e-12);
    qvXYZ flat(10, 20, 30);
    cal.SLAdjustXYZForDrift(flat, qvXYZ(50, 7, 60), qvXYZ(1, 7, 1));
    EXPECT_EQ(flat.y, 20.0);
    EXPECT_TRUE(std::isfinite(flat.x) && std::isfinite(flat.z));

    // Charts that break the segment layout.
    std::vector<qvDeviceCoord> noWhite = SLCalPatches(9);
    noWhite.pop_back();
    std::vector<qvDeviceCoord> tail = SLCalPatches(9);
    tail.push_back(SLCalRGB(0.5, 0.5, 0.5));
    for (const auto& coords : {noWhite, tail}) {
        const qvCountedPointer<qvChartData> chart = SLCalChart(coords, "bad");
        EXPECT_EQ(Failure([&] { cal.CreateDriftCorrectedChart(chart); }).first, 27);
    }
    EXPECT_EQ(Failure([&] { cal.CreateDriftCorrectedChart(qvCountedPointer<qvChartData>(new qvChartData())); })
                  .first,
              27);
    // Two whites in a row: the empty segment's white equals its black and
    // leaves the readings as they are.
    std::vector<qvDeviceCoord> twice = SLCalPatches(9);
    twice.push_back(SLCalRGB(1, 1, 1));
    const qvCountedPointer<qvChartData> doubled = SLCalChart(twice, "twice");
    EXPECT_TRUE(SLCalSame(cal.CreateDriftCorrectedChart(doubled)->GetXYZValues().back(),
                          doubled->GetXYZValues().back()));
}

// --- Profiles ---------------------------------------------------------------------

TEST(qvSLCalibrate, CalibrationAndTemplateProfiles) {
    qvSLCalibrate fresh;
    EXPECT_TRUE(fresh.CreateCalibrationProfile("display").IsEmpty());

    qvSLCalibrate cal;
    ASSERT_TRUE(cal.InitializeCalibration(SLCalChart(SLCalPatches(9), "chart"), kSLCalGamma22));
    // A grey chart evaluated later leaves the initialisation chart in 'targ';
    // the white of the calibrated model is not D50.
    ASSERT_TRUE(cal.SetMeasuredChart(SLCalChart(SLCalPatches(12), "grey")));
    double mean, largest;
    std::vector<bool> flags;
    ASSERT_TRUE(cal.SLEvaluateGrayScaleStatus(mean, largest, flags));
    const qvCountedPointer<qvICCProfile> profile = cal.CreateCalibrationProfile("calibrated");
    ASSERT_FALSE(profile.IsEmpty());
    EXPECT_EQ(profile->GetHeader().GetVersion(), 0x02100000u);
    const auto wtpt = qvCountedPointerCast<qvICCXYZArrayTag>(profile->GetTag(qvICCSignature("wtpt")));
    ASSERT_FALSE(wtpt.IsEmpty());
    ASSERT_EQ(wtpt->GetCount(), 1u);
    double x, y, z;
    wtpt->GetXYZ(0).GetXYZ(x, y, z);
    EXPECT_EQ(x, 0x0000F6D6 / 65536.0);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(z, 0x0000D32D / 65536.0);
    const auto targ = qvCountedPointerCast<qvICCTextTag>(profile->GetTag(qvICCSignature("targ")));
    ASSERT_FALSE(targ.IsEmpty());
    EXPECT_EQ(targ->GetString().substr(0, 5), "chart");
    // The profile leaves the calibrated model's connector unscaled; a new
    // display white scales it again.
    auto connector = [&] {
        return qvCountedPointerCast<qvSLLightCorrectionConnector>(
            qvCountedPointerCast<qvConnectedForwardModel>(cal.m_CalibratedModel)->connector);
    };
    EXPECT_FALSE(connector()->IsScaledToMediaWhite());
    ASSERT_TRUE(cal.SLSetDisplayWhite(qvSLCalibrate::XYZOfChromaticity(0.3127, 0.329)));
    EXPECT_TRUE(connector()->IsScaledToMediaWhite());

    // A template has no chart: no 'targ'.
    cal.SLCreateTemplateProfile({2.2, 2.2, 2.2});
    const qvCountedPointer<qvICCProfile> templateProfile = cal.CreateCalibrationProfile("template");
    ASSERT_FALSE(templateProfile.IsEmpty());
    EXPECT_FALSE(templateProfile->HasTag(qvICCSignature("targ")));
    EXPECT_TRUE(templateProfile->HasTag(qvICCSignature("A2B1")));
}

}  // namespace
