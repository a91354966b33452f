/*
 * Tests the display model builder on charts computed from a synthetic RGB display, so the true
 * colour of every patch is known. A patch count becomes a list of device colours, the display
 * function turns these into XYZ, and Build makes from the chart either a connected model or, for
 * larger charts, one with correction curves on top. The tests then look inside the result, change
 * its parameters, save and restore it, and compare it with the display. Several of them rely on
 * the fixed patch order of the chart helper: black first, white second and the secondaries at 5 to
 * 7.
 */
#include "ModelBuilders/qvSLModelBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvSLForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvLogger.h"
#include "qvTestSupport.h"

namespace {

qvDeviceCoord SLBuilderRGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

// A display whose tone curves carry a small bump and whose mixtures fall 1 %
// short of the sum of their channels, so that neither a matrix/TRC model nor
// a light correction alone describes it.
qvXYZ SLBuilderDisplay(const qvDeviceCoord& d, double blackLevel = 0.0015) {
    // The exponents differ per channel, so one gamma shared by all three cannot fit the display.
    static const double gamma[3] = {2.35, 2.25, 2.15};
    qvRGB space;
    space.SetWhite(qvXYZ(96.0, 100.0, 115.0));
    space.SetPrimaries({0.66, 0.33, 0.29, 0.61, 0.15, 0.065});
    std::vector<double> linear(3);
    for (int c = 0; c < 3; ++c) {
        const double v = d[c];
        // At v = 0 this gives the black level and at v = 1 it gives 1, as the sine vanishes at
        // both ends. Between them the bump is small: at v = 0.5 it adds 0.015 * 1 * 0.5 = 0.0075
        // to a red value of about 0.196.
        linear[c] = blackLevel + (1 - blackLevel) * (std::pow(v, gamma[c]) +
                                                     0.015 * std::sin(3.14159265358979 * v) * v);
    }
    qvXYZ xyz = space.RGBtoXYZ(linear);
    double sorted[3] = {d[0], d[1], d[2]};
    std::sort(sorted, sorted + 3);
    // sorted[1] is the middle channel, so the loss needs at least two channels lit. A single
    // primary keeps k = 1, yellow and white get 0.99, and a grey of 0.5 gets 0.995.
    const double k = 1.0 - 0.01 * sorted[1];
    return qvXYZ(xyz.x * k, xyz.y * k, xyz.z * k);
}

// The eight cube corners, then further patches up to count.
qvChartData SLBuilderChart(size_t count, double blackLevel = 0.0015) {
    // Tests address these patches by position, so the order must stay: 0 is black, 1 is white, and
    // 5, 6 and 7 are yellow, cyan and magenta.
    std::vector<qvDeviceCoord> coords{SLBuilderRGB(0, 0, 0), SLBuilderRGB(1, 1, 1),
                                      SLBuilderRGB(1, 0, 0), SLBuilderRGB(0, 1, 0),
                                      SLBuilderRGB(0, 0, 1), SLBuilderRGB(1, 1, 0),
                                      SLBuilderRGB(0, 1, 1), SLBuilderRGB(1, 0, 1)};
    // Grey at eighths, then single channels at odd sixteenths.
    for (int i = 1; i < 8 && coords.size() < count; ++i) coords.push_back(SLBuilderRGB(i / 8.0, i / 8.0, i / 8.0));
    // Three patches are added per round, which can overshoot the count. For 20 patches, 8 corners
    // and 7 greys make 15, two rounds make 21, and the last one is cut below. For 33, six rounds
    // fit exactly.
    for (int i = 1; i < 16 && coords.size() < count; i += 2) {
        const double v = i / 16.0;
        coords.push_back(SLBuilderRGB(v, 0, 0));
        coords.push_back(SLBuilderRGB(0, v, 0));
        coords.push_back(SLBuilderRGB(0, 0, v));
    }
    // The minimum keeps resize from padding the list with default coordinates. The helper has 39
    // patches at most, so a larger count returns 39.
    coords.resize(std::min(coords.size(), count));
    std::vector<qvXYZ> xyz;
    for (const qvDeviceCoord& d : coords) xyz.push_back(SLBuilderDisplay(d, blackLevel));
    qvChartData chart;
    // A function that returns a value cannot use ASSERT_TRUE, so a refused chart is recorded here
    // and the test goes on.
    EXPECT_TRUE(chart.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    return chart;
}

// Collects log lines in a vector owned by the test. That vector must outlive the logger's
// registration, because only a pointer to it is kept.
class SLBuilderLines : public qvLogger {
public:
    explicit SLBuilderLines(std::vector<std::string>* lines) : lines_(lines) {}
    void Write(int32_t, const std::string& line) override { lines_->push_back(line); }

private:
    std::vector<std::string>* lines_;
};

// The cases 20 and 21 sit on either side of the point where the builder changes to the model with
// correction curves; 8 and 33 lie well away from it.
TEST(qvSLModelBuilder, ChartSizeChoosesTheModel) {
    struct Case {
        size_t patches;
        bool sl;
    };
    for (const Case& c : {Case{8, false}, Case{20, false}, Case{21, true}, Case{33, true}}) {
        qvSLModelBuilder builder;
        const qvChartData chart = SLBuilderChart(c.patches);
        ASSERT_TRUE(builder.IsChartSupported(chart));
        qvCountedPointer<qvForwardModel> model = builder.Build(chart);
        ASSERT_FALSE(model.IsEmpty());
        // The cast comes back empty when the model has another type, so it must be empty exactly
        // when no curve model is expected. The builder's own curve list has to agree.
        EXPECT_EQ(qvCountedPointerCast<qvSLForwardModel>(model).IsEmpty(), !c.sl) << c.patches;
        EXPECT_EQ(builder.m_CorrectionCurves.empty(), !c.sl) << c.patches;
        if (c.sl) {
            // Knots at 0, 0.5 and 1 stay in place.
            for (const qv1DHermiteInterpolator& curve : builder.m_CorrectionCurves) {
                EXPECT_EQ(curve.GetYArray()[0], 0.0);
                EXPECT_EQ(curve.GetYArray()[10], 0.5);
                EXPECT_EQ(curve.GetYArray()[20], 1.0);
            }
        }
    }
}

// Both charts have 12 patches and differ from an accepted one only in the secondaries, one in a
// device coordinate and the other in the measurements.
TEST(qvSLModelBuilder, RefusedCharts) {
    // A yellow just off the corner, and secondaries measured as zero.
    qvChartData offYellow = SLBuilderChart(12);
    {
        std::vector<qvDeviceCoord> coords = offYellow.GetDeviceCoords();
        // The coordinate is off by only 1e-7, so this demands that the corner be matched more
        // tightly than that.
        coords[5] = SLBuilderRGB(1, 1, 0.9999999);
        ASSERT_TRUE(offYellow.SetXYZData(qvDeviceSpace::RGBSpace, coords, offYellow.GetXYZValues()));
    }
    qvChartData zeroSecondaries = SLBuilderChart(12);
    {
        std::vector<qvXYZ> xyz = zeroSecondaries.GetXYZValues();
        // Positions 5 to 7 are yellow, cyan and magenta. Their coordinates stay correct, so only
        // the readings can cause the refusal.
        xyz[5] = xyz[6] = xyz[7] = qvXYZ(0, 0, 0);
        ASSERT_TRUE(zeroSecondaries.SetXYZData(qvDeviceSpace::RGBSpace,
                                               zeroSecondaries.GetDeviceCoords(), xyz));
    }
    qvSLModelBuilder builder;
    EXPECT_FALSE(builder.IsChartSupported(offYellow));
    EXPECT_TRUE(builder.Build(offYellow).IsEmpty());
    EXPECT_TRUE(builder.Build(zeroSecondaries).IsEmpty());
    EXPECT_TRUE(builder.model.IsEmpty());  // the base build did not run
}

TEST(qvSLModelBuilder, ConnectedModelMeetsThePrimariesAndSecondaries) {
    qvSLModelBuilder builder;
    // Nine patches, the corners and one grey, are too few for correction curves, so Build has to
    // return the connected model.
    const qvChartData chart = SLBuilderChart(9);
    qvCountedPointer<qvForwardModel> model = builder.Build(chart);
    ASSERT_FALSE(qvCountedPointerCast<qvConnectedForwardModel>(model).IsEmpty());
    // The display's white has a Y of about 99 because of the 1 % mixture loss. The factor of about
    // 1.0101 brings the measured values to the scale where white is 100, the one the model is
    // compared on.
    const double s = 100.0 / SLBuilderDisplay(SLBuilderRGB(1, 1, 1)).y;
    for (const qvDeviceCoord& d : {SLBuilderRGB(1, 0, 0), SLBuilderRGB(1, 1, 0), SLBuilderRGB(0, 1, 0),
                                   SLBuilderRGB(0, 1, 1), SLBuilderRGB(0, 0, 1), SLBuilderRGB(1, 0, 1),
                                   SLBuilderRGB(1, 1, 1)}) {
        qvXYZ xyz;
        model->EvaluateXYZ(d, xyz);
        const qvXYZ measured = SLBuilderDisplay(d);
        // Close, not exact: the corners of the reference space leave out the
        // black level of the other channels.
        EXPECT_NEAR(xyz.x, measured.x * s, 0.01);
        EXPECT_NEAR(xyz.y, measured.y * s, 0.01);
        EXPECT_NEAR(xyz.z, measured.z * s, 0.01);
    }
    // The model of a chart without a black patch keeps the starting tone curves.
    qvChartData noBlack = SLBuilderChart(9);
    {
        std::vector<qvDeviceCoord> coords = noBlack.GetDeviceCoords();
        std::vector<qvXYZ> xyz = noBlack.GetXYZValues();
        // Black is the first patch. It is removed from both lists so that coordinates and readings
        // still pair up.
        coords.erase(coords.begin());
        xyz.erase(xyz.begin());
        ASSERT_TRUE(noBlack.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    }
    qvSLModelBuilder fresh;
    qvCountedPointer<qvForwardModel> plain = fresh.Build(noBlack);
    std::vector<double> gammas, offsets;
    qvDeviceCoordTransformationPtr curves, inverse;
    qvCountedPointer<qvSLLightCorrectionConnector> connector;
    ASSERT_TRUE(fresh.GetModelParameters(plain, gammas, offsets, curves, inverse, connector));
    // Exact equality is right here, since these are starting values that no fit has touched.
    EXPECT_EQ(gammas, std::vector<double>(3, 2.2));
    EXPECT_EQ(offsets, std::vector<double>(3, 0.0));
    // A connected model has no correction curves to hand out, but it does have its light
    // correction.
    EXPECT_TRUE(curves.IsEmpty());
    EXPECT_FALSE(connector.IsEmpty());
}

TEST(qvSLModelBuilder, LargeChartFitsCurvesAndTheModelOperationsWork) {
    qvSLModelBuilder builder;
    const qvChartData chart = SLBuilderChart(33);
    // The build time is only written to the test report; no limit is set on it, so a slow machine
    // cannot fail the test.
    const auto start = std::chrono::steady_clock::now();
    qvCountedPointer<qvForwardModel> model = builder.Build(chart);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(qvCountedPointerCast<qvSLForwardModel>(model).IsEmpty());
    RecordProperty("BuildSeconds", std::to_string(seconds));

    // The model holds the fit's final state: its curves and matrix/TRC part
    // evaluate as the builder does, and it fits the chart.
    auto sl = qvCountedPointerCast<qvSLForwardModel>(model);
    // The model is layered: the curves come first, then a connected model that itself holds the
    // matrix/TRC part.
    auto inner = qvCountedPointerCast<qvConnectedForwardModel>(sl->GetForwardModel());
    ASSERT_FALSE(inner.IsEmpty());
    double worst = 0.0;
    for (size_t i = 0; i < chart.GetDeviceCoords().size(); ++i) {
        const qvDeviceCoord& d = chart.GetDeviceCoords()[i];
        qvDeviceCoord corrected(3);
        // Applies the curves by hand and then evaluates the innermost model directly, which leaves
        // out the light correction. That is the state EvaluateModel has to reproduce, while the
        // full model is checked against the measurements further down.
        ASSERT_TRUE(sl->GetTransform()->DeviceToDevice(d, corrected));
        qvLabTriple fromModel, fromBuilder, full;
        inner->forwardModel->Evaluate(corrected, fromModel);
        builder.EvaluateModel(d, fromBuilder);
        EXPECT_NEAR(fromModel.L, fromBuilder.L, 1e-6);
        EXPECT_NEAR(fromModel.a, fromBuilder.a, 1e-6);
        EXPECT_NEAR(fromModel.b, fromBuilder.b, 1e-6);
        model->Evaluate(d, full);
        const qvLabTriple& measured = chart.GetLabValues()[i];
        // The three-argument hypot gives the plain Euclidean distance in Lab, and the limit
        // applies to the worst patch, not to the mean.
        worst = std::max(worst, std::hypot(full.L - measured.L, full.a - measured.a,
                                           full.b - measured.b));
    }
    EXPECT_LT(worst, 1.0);

    // Parameters: the curves and their inverse through one variable.
    std::vector<double> gammas, offsets;
    qvDeviceCoordTransformationPtr curves, same;
    qvCountedPointer<qvSLLightCorrectionConnector> connector;
    // One variable receives both the curves and their inverse. The round trip below uses it as the
    // inverse, so the inverse must be the value that remains after the call.
    ASSERT_TRUE(builder.GetModelParameters(model, gammas, offsets, curves, curves, connector));
    ASSERT_TRUE(builder.GetModelParameters(model, gammas, offsets, same, same, connector));
    qvDeviceCoordTransformationPtr forward = builder.CreateCurveTransformation(model);
    for (double v : {0.03, 0.2, 0.5, 0.77, 0.98}) {
        qvDeviceCoord there(3), back(3);
        // The forward curves come from a separate call, so the round trip also checks that the two
        // calls describe the same curves. The test values avoid 0, where an error could hide
        // behind a fixed end.
        forward->DeviceToDevice(SLBuilderRGB(v, v, v), there);
        curves->DeviceToDevice(there, back);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], v, 1e-4);
    }
    for (double g : gammas) EXPECT_TRUE(g >= 1.0 && g <= 3.0);

    // New gammas give a connected model whose offsets are the largest one.
    qvCountedPointer<qvForwardModel> target = builder.CreateModelWithGammas(model, {2.2, 2.2, 2.2});
    ASSERT_FALSE(qvCountedPointerCast<qvConnectedForwardModel>(target).IsEmpty());
    std::vector<double> targetGammas, targetOffsets;
    qvDeviceCoordTransformationPtr none, noneInverse;
    ASSERT_TRUE(builder.GetModelParameters(target, targetGammas, targetOffsets, none, noneInverse,
                                           connector));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(targetGammas, std::vector<double>(3, 2.2));
    // The expected offset is taken from the source model's three offsets, read out earlier, and
    // each channel of the new model must have it.
    const double largest = *std::max_element(offsets.begin(), offsets.end());
    for (double o : targetOffsets) EXPECT_NEAR(o, largest, 1e-12);

    // A new white reaches every holder; the curves stay.
    qvCountedPointer<qvForwardModel> holder = model;
    const qvXYZ d65(95.047, 100.0, 108.883);
    ASSERT_TRUE(builder.SetModelWhite(model, d65));
    qvXYZ white;
    auto connected = qvCountedPointerCast<qvConnectedForwardModel>(
        qvCountedPointerCast<qvSLForwardModel>(holder)->GetForwardModel());
    ASSERT_FALSE(connected.IsEmpty());
    connected->forwardModel->EvaluateXYZ(SLBuilderRGB(1, 1, 1), white);
    // Only the ratios to Y are compared, so the test fixes the colour of the white and not its
    // luminance scale.
    EXPECT_NEAR(white.x / white.y, d65.x / d65.y, 1e-6);
    EXPECT_NEAR(white.z / white.y, d65.z / d65.y, 1e-6);
    EXPECT_FALSE(qvCountedPointerCast<qvSLForwardModel>(holder)->GetTransform().IsEmpty());
}

TEST(qvSLModelBuilder, DisplayModelsRestoreThroughTheFactory) {
    // The two sizes give the two model types, connected for 9 patches and with curves for 33, so
    // both go through the dictionary.
    for (size_t patches : {9u, 33u}) {
        qvSLModelBuilder builder;
        qvCountedPointer<qvForwardModel> model = builder.Build(SLBuilderChart(patches));
        ASSERT_FALSE(model.IsEmpty());
        qvDictionary saved;
        model->Save(saved);
        qvCountedPointer<qvForwardModel> restored = qvForwardModelFactory::CreateFromDictionary(saved);
        // Mixes a cube corner and a grey with colours that are on neither chart, so the comparison
        // also covers values between the patches.
        for (const qvDeviceCoord& d : {SLBuilderRGB(0.1, 0.7, 0.3), SLBuilderRGB(1, 1, 0),
                                       SLBuilderRGB(0.5, 0.5, 0.5), SLBuilderRGB(0.9, 0.2, 0.95)}) {
            qvLabTriple a, b;
            model->Evaluate(d, a);
            restored->Evaluate(d, b);
            EXPECT_NEAR(a.L, b.L, 1e-6) << patches;
            EXPECT_NEAR(a.a, b.a, 1e-6) << patches;
            EXPECT_NEAR(a.b, b.b, 1e-6) << patches;
        }
    }
}

TEST(qvSLModelBuilder, CornerMisfitIsLoggedAsModelError) {
    std::vector<std::string> lines;
    qvLogger::RegisterLogger(new SLBuilderLines(&lines));
    // The level is global to the logger, so the old value is kept here and put back after the
    // second build.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(2);
    qvSLModelBuilder clean;
    clean.Build(SLBuilderChart(33));
    // The control case: an undisturbed chart of the same size must log nothing, so whatever
    // appears later comes from the altered yellow.
    EXPECT_TRUE(lines.empty());
    qvSLModelBuilder builder;
    // Two yellow readings 8 % above and below the display: the model takes
    // their mean and misses each.
    qvChartData chart = SLBuilderChart(33);
    std::vector<qvDeviceCoord> coords = chart.GetDeviceCoords();
    std::vector<qvXYZ> xyz = chart.GetXYZValues();
    const qvXYZ yellow = xyz[5];
    // The copy of yellow goes to the end of both lists, which keeps them parallel. The two
    // readings are 1.08 and 0.92 times the true one, so their mean is the true one and each is
    // missed by 8 %.
    coords.push_back(coords[5]);
    xyz[5] = qvXYZ(yellow.x * 1.08, yellow.y * 1.08, yellow.z * 1.08);
    xyz.push_back(qvXYZ(yellow.x * 0.92, yellow.y * 0.92, yellow.z * 0.92));
    ASSERT_TRUE(chart.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    // The misfit is to show up in the log alone; the build itself has to finish with code 0.
    const auto failure = Failure([&] { builder.Build(chart); });
    // The loggers go before lines leaves scope, since the registered one writes through a pointer
    // to it.
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    EXPECT_EQ(failure.first, 0) << failure.second;
    bool found = false;
    // One matching line is enough, and the search is for a part of the text, so other messages and
    // prefixes do not matter.
    for (const std::string& line : lines) found = found || line.find("Model Error") != std::string::npos;
    EXPECT_TRUE(found);
}

}  // namespace
