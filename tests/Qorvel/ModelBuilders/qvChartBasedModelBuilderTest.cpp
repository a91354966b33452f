/*
 * Exercises the base class of the chart-based builders through a small subclass whose Build runs a
 * test-supplied hook, so that progress reports, exceptions and empty results can be provoked at
 * will. A recording progress object collects what the build driver reports while that hook runs.
 * The chart helpers are called on hand-made charts of a few patches, where the expected averages
 * and patch counts can be worked out by hand. Jump detection runs on synthetic ramps with a tone
 * jump at a known step, and its positions are compared as exact 16-bit numbers.
 */
#include "ModelBuilders/qvChartBasedModelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvTestModel.h"
#include "qvTestSupport.h"

namespace {

class CBMBProgress : public qvProgressFunction {
public:
    // The range 10 to 20 makes scaling visible: a builder progress of 50 has to arrive here as 15,
    // not as 50.
    CBMBProgress() : qvProgressFunction(10.0, 20.0) {}
    void Update(const double& percent) override { reports.push_back(percent); }
    std::vector<double> reports;
};

// A builder whose Build runs a hook and returns a test model or nothing.
class CBMBBuilder : public qvChartBasedModelBuilder {
public:
    qvCountedPointer<qvForwardModel> Build(const qvChartData&) override {
        // The hook gets the builder itself, so a test can call SetProgress or StepProgress in the
        // middle of a build, or throw from inside it.
        if (hook) hook(*this);
        if (!makeModel) return qvCountedPointer<qvForwardModel>();
        return qvCountedPointer<qvForwardModel>(new qvTestModel({qvColorantCyan, qvColorantMagenta}));
    }
    qvCountedPointer<qvDeviceCoordTransformation> Transformation() const {
        return m_DiscontinuityTransformation;
    }
    const std::vector<double>& Positions() const { return m_XDiscontinuities; }
    double Progress() const { return m_Progress; }
    // Puts the progress state at a chosen point directly, so a test of StepProgress need not first
    // step its way there.
    void Set(double progress, double target, double rate, double minimum) {
        m_Progress = progress;
        m_ProgressTarget = target;
        SetProgressStepSize(rate, minimum);
    }
    std::function<void(CBMBBuilder&)> hook;
    bool makeModel = true;
};

qvChartData CBMBChart(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                      const std::vector<qvLabTriple>& labs) {
    qvChartData chart;
    chart.SetLabData(space, coords, labs);
    return chart;
}

qvDeviceCoord CBMBCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Two channels, every step k/255 of each ramp; channel c's normalised
// difference to paper is tone[c](v), drawn as L* = 95 - 50 tone.
qvChartData CBMBRamps(const std::function<double(double)>& tone0,
                      const std::function<double(double)>& tone1,
                      const std::vector<int>& missing = {}) {
    // With nothing missing this gives 511 patches: the paper once, then 255 steps for each of the
    // two channels. The loop starts at 1 because the paper patch already serves as step 0 of both
    // ramps.
    std::vector<qvDeviceCoord> coords;
    std::vector<qvLabTriple> labs;
    coords.push_back(CBMBCoord({0, 0}));
    labs.push_back({95, 0, 0});
    for (int k = 1; k <= 255; ++k) {
        // A missing step is left out of both ramps, not just of channel 0.
        if (std::find(missing.begin(), missing.end(), k) != missing.end()) continue;
        const double v = k / 255.0;
        coords.push_back(CBMBCoord({v, 0}));
        labs.push_back({95 - 50 * tone0(v), 0, 0});
        coords.push_back(CBMBCoord({0, v}));
        labs.push_back({95 - 50 * tone1(v), 0, 0});
    }
    return CBMBChart(qvDeviceSpace(2), coords, labs);
}

// A straight line of slope 0.9 that gains 0.1 from the given step on, so it still runs from 0 to
// 1. With step 13, v = 12/255 gives 0.042 and v = 13/255 gives 0.146. The 1e-12 keeps rounding in
// the division from moving the jump to the next step.
double CBMBJumpAt(double v, int step) { return 0.9 * v + (v >= step / 255.0 - 1e-12 ? 0.1 : 0.0); }

TEST(qvChartBasedModelBuilder, BuildDriverReportsAndRecordsTheChart) {
    CBMBBuilder builder;
    EXPECT_FALSE(builder.IsChartSupported(qvChartData()));
    const qvChartData one = CBMBChart(qvDeviceSpace(2), {CBMBCoord({0, 0})}, {{95, 0, 0}});
    EXPECT_TRUE(builder.IsChartSupported(one));

    CBMBProgress progress;
    builder.hook = [](CBMBBuilder& b) { b.SetProgress(50); };
    qvCountedPointer<qvForwardModel> model = builder.BuildForwardModel(one, progress);
    // The driver opens with 1 % of the range (10 + 0.01 * 10 = 10.1), the hook's 50 becomes 15,
    // and the end of the build reports 20.
    EXPECT_EQ(progress.reports, (std::vector<double>{10.1, 15, 20}));
    // Compares pointers, so the model has to share the chart's text object; an equal copy would
    // fail.
    EXPECT_EQ(model->GetChartData().Get(), one.GetChartText().Get());

    // An empty model still reports the end; no chart text is recorded.
    progress.reports.clear();
    builder.makeModel = false;
    builder.hook = nullptr;
    EXPECT_TRUE(builder.BuildForwardModel(one, progress).IsEmpty());
    EXPECT_EQ(progress.reports, (std::vector<double>{10.1, 20}));

    // A failure resets the progress and passes on.
    builder.hook = [](CBMBBuilder&) { throw qvCancelledException("stop", QV_HERE); };
    EXPECT_THROW(builder.BuildForwardModel(one, progress), qvCancelledException);
    EXPECT_EQ(builder.Progress(), 0.0);
}

TEST(qvChartBasedModelBuilder, ProgressSteps) {
    CBMBBuilder builder;
    CBMBProgress progress;
    progress.m_RangeStart = 0;
    progress.m_RangeEnd = 100;
    // The hook makes five progress calls and the driver adds its opening and closing reports, yet
    // only five of these seven arrive. Values above 100 are reported as 100.
    builder.hook = [](CBMBBuilder& b) {
        b.SetProgress(150);
        b.SetProgress(150);
        b.SetProgress(100);
        // Let the processor clock pass the reporting interval.
        const std::clock_t start = std::clock();
        // Burns processor time instead of sleeping, because std::clock does not count time spent
        // asleep. The second condition also makes the program's total processor time reach 40000
        // ticks.
        while (std::clock() - start < 40000 || std::clock() < 40000) {
        }
        // The progress stands 0.1 short of its target of 15 while the minimum step is 0.4. The
        // report expected below is 15.301, so the target does not cap the progress.
        b.Set(14.9, 15, 1, 0.4);
        b.StepProgress();
        b.StepProgress();
    };
    // The hook runs although the chart is empty: the driver does not itself apply
    // IsChartSupported.
    builder.BuildForwardModel(qvChartData(), progress);
    ASSERT_EQ(progress.reports.size(), 5u);
    EXPECT_EQ(progress.reports[1], 100);
    EXPECT_EQ(progress.reports[2], 100);
    EXPECT_NEAR(progress.reports[3], 15.301, 1e-12);
    EXPECT_EQ(progress.reports[4], 100);
}

TEST(qvChartBasedModelBuilder, SetDiscontinuities) {
    CBMBBuilder builder;
    const qvDeviceSpace three(3);
    // Input positions without output positions are only stored; a transformation is made once both
    // are given, and the stored positions are then cleared.
    builder.SetDiscontinuities(three, true, {0.1, 0.2, 0.3}, {});
    EXPECT_EQ(builder.Positions().size(), 3u);
    EXPECT_TRUE(builder.Transformation().IsEmpty());
    builder.SetDiscontinuities(three, true, {0.1, 0.2, 1.2}, {0.3, 0.3, 0.3});
    EXPECT_TRUE(builder.Positions().empty());
    auto* curves = dynamic_cast<qvCurveDeviceCoordTransformation*>(builder.Transformation().Get());
    ASSERT_NE(curves, nullptr);
    ASSERT_EQ(curves->m_vcpCurve.size(), 3u);
    qvDeviceCoord out(3);
    curves->DeviceToDevice(CBMBCoord({0.05, 0.25, 0.99}), out);
    // Inputs below the jump position map to 0: 0.05 lies under 0.1. On the second channel 0.25
    // lies just above the jump at 0.2, so its output is close to the jump's output position 0.3.
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], 0.3, 0.05);
    EXPECT_EQ(out[2], 0.0);  // the position 1.2 lies at 1
    // Passing false drops the transformation set by the call before, even though valid positions
    // come with it.
    builder.SetDiscontinuities(three, false, {0.1, 0.2, 0.3}, {0.3, 0.3, 0.3});
    EXPECT_TRUE(builder.Positions().empty());
    EXPECT_TRUE(builder.Transformation().IsEmpty());
    // One position for three channels fails with code 27 and leaves no transformation behind.
    EXPECT_EQ(Failure([&] { builder.SetDiscontinuities(three, true, {0.1}, {0.1}); }).first, 27);
    EXPECT_TRUE(builder.Transformation().IsEmpty());
}

TEST(qvChartBasedModelBuilder, ChartPreparation) {
    CBMBBuilder builder;
    // Channel 0 jumps at 0.05 and channel 1 has no jump, so only the patches at 0.02 fall into the
    // range that the curves flatten to 0.
    builder.SetDiscontinuities(qvDeviceSpace(2), true, {0.05, 0.0}, {0.2, 0.0});
    const qvCountedPointer<qvDeviceCoordTransformation> curves = builder.Transformation();
    qvCountedPointer<qvChartData> chart(new qvChartData(CBMBChart(
        qvDeviceSpace(2), {CBMBCoord({0.02, 0}), CBMBCoord({0, 0.5}), CBMBCoord({0.5, 0.5})},
        {{90, 0, 0}, {60, 0, 0}, {40, 0, 0}})));
    chart->SetSampleIds({"a", "b", "c"});
    const auto moved = qvChartBasedModelBuilder::TransformChartDeviceCoords(chart, curves);
    // Patch "a" at 0.02 is removed, not moved onto paper, and the sample ids stay aligned with the
    // patches that remain. The source chart keeps all three.
    ASSERT_EQ(moved->GetPatchCount(), 2u);
    EXPECT_EQ(moved->GetSampleIds(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(moved->GetDeviceCoords()[0][0], 0.0);
    EXPECT_EQ(chart->GetPatchCount(), 3u);
    // Without a transformation the same chart object comes back, not a copy.
    EXPECT_EQ(qvChartBasedModelBuilder::TransformChartDeviceCoords(chart, {}).Get(), chart.Get());

    // A spectral chart gives a spectral copy; the caller's chart stays.
    auto* spectral = new qvSpectralChartData(1);
    qvCountedPointer<qvChartData> spectralChart(spectral);
    spectral->SetSpectralData(qvDeviceSpace(2), {CBMBCoord({0.02, 0}), CBMBCoord({0.6, 0})},
                              {qvStdSpectrum(0.8), qvStdSpectrum(0.3)});
    const auto spectralMoved = qvChartBasedModelBuilder::TransformChartDeviceCoords(spectralChart, curves);
    EXPECT_NE(spectralMoved.Get(), spectralChart.Get());
    EXPECT_NE(dynamic_cast<qvSpectralChartData*>(spectralMoved.Get()), nullptr);
    EXPECT_EQ(spectralMoved->GetPatchCount(), 1u);
    EXPECT_EQ(spectralChart->GetPatchCount(), 2u);
    EXPECT_EQ(spectralChart->GetDeviceCoords()[0][0], 0.02);

    // 0.5 and 0.5004 share the key 0500; the result is ordered by device values.
    qvCountedPointer<qvChartData> twins(new qvChartData(CBMBChart(
        qvDeviceSpace(2), {CBMBCoord({0.7, 0}), CBMBCoord({0.5, 0}), CBMBCoord({0.5004, 0})},
        {{50, 0, 0}, {60, 0, 0}, {62, 0, 0}})));
    const auto single = qvChartBasedModelBuilder::AverageDuplicatePatches(twins);
    ASSERT_EQ(single->GetPatchCount(), 2u);
    EXPECT_LT(single->GetDeviceCoords()[0][0], single->GetDeviceCoords()[1][0]);

    // Starts at non-zero values so that the reset to 0 on a failed lookup can be seen.
    qvLabTriple lab{1, 1, 1};
    EXPECT_FALSE(qvChartBasedModelBuilder::GetAverageLabAt(*twins, CBMBCoord({0.2, 0}), lab, 0.01));
    EXPECT_EQ(lab.L, 0.0);
    EXPECT_TRUE(qvChartBasedModelBuilder::GetAverageLabAt(*twins, CBMBCoord({0.5, 0}), lab, 0.001));
    // Both 0.5 and 0.5004 lie within 0.001 of the request, so the result is (60 + 62) / 2 = 61.
    EXPECT_DOUBLE_EQ(lab.L, 61.0);

    // The channel marked true is kept with all its values; the one marked false has to match the
    // given position and is then dropped. No patch has 0.3 on channel 1, so the second call
    // returns an empty pointer.
    const auto sub = qvChartBasedModelBuilder::ExtractSubChartAt(twins, {0.0, 0.0}, {true, false});
    ASSERT_FALSE(sub.IsEmpty());
    EXPECT_EQ(sub->GetDeviceSpace().GetNumChannels(), 1u);
    EXPECT_EQ(sub->GetPatchCount(), 3u);
    EXPECT_TRUE(qvChartBasedModelBuilder::ExtractSubChartAt(twins, {0.0, 0.3}, {true, false}).IsEmpty());
    EXPECT_EQ(Failure([&] { qvChartBasedModelBuilder::ExtractSubChartAt(twins, {0.0}, {true, false}); }).first, 29);

    qvTestModel model({qvColorantCyan, qvColorantMagenta});
    double average = 0, maximum = 0;
    qvChartBasedModelBuilder::ComputeAverageAndMaxDeltaE(*twins, model, average, maximum);
    EXPECT_GT(maximum, 0.0);
    // Limits equal to the measured figures are refused, so the comparison is strict; 1e-9 more is
    // enough to pass.
    EXPECT_FALSE(qvChartBasedModelBuilder::IsModelWithinLimits(*twins, model, average, maximum));
    EXPECT_TRUE(qvChartBasedModelBuilder::IsModelWithinLimits(*twins, model, average + 1e-9, maximum + 1e-9));
}

TEST(qvChartBasedModelBuilder, DiscontinuityDetection) {
    const auto linear = [](double v) { return v; };
    struct Case {
        const char* name;
        int jumpStep;          // 0: no jump on channel 0
        std::vector<double> x; // given input positions
        std::vector<int> missing;
        bool result;
        std::vector<uint32_t> quantised;  // x * 65535 after the call
    };
    // One step of 1/255 is 257 units of 1/65535, and the detected positions lie 2 units below a
    // step: 13 * 257 - 2 = 3339 and 26 * 257 - 2 = 6680. The linear channel ends at the first
    // step, 257 - 2 = 255. A failed detection leaves zeros for both channels.
    const Case cases[] = {
        {"jump at 13/255", 13, {}, {}, true, {3339, 255}},
        {"jump at 26/255 is the last accepted", 26, {}, {}, true, {6680, 255}},
        {"jump at 27/255 is too late", 27, {}, {}, false, {0, 0}},
        {"no step 3/255: no detection", 13, {}, {3}, false, {0, 0}},
        {"given 0.008 snaps to 2/255", 13, {0.008, 0.008}, {}, true, {512, 512}},
        {"given 0.002 rises to 0.0039", 13, {0.002, 0.002}, {}, true, {255, 255}},
        {"given positions skip the presence check", 13, {0.008, 0.008}, {3}, true, {512, 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvChartData chart = CBMBRamps(
            [&](double v) { return c.jumpStep == 0 ? v : CBMBJumpAt(v, c.jumpStep); }, linear, c.missing);
        CBMBBuilder builder;
        std::vector<double> x = c.x;
        std::vector<double> y;
        EXPECT_EQ(builder.DetectDiscontinuities(chart, x, y), c.result);
        ASSERT_EQ(x.size(), 2u);
        ASSERT_EQ(y.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            // The comparison is exact, so a position has to be a whole number of 1/65535 units.
            EXPECT_EQ(x[i] * 65535.0, static_cast<double>(c.quantised[i]));
            EXPECT_TRUE(y[i] >= 0.0 && y[i] <= 1.0) << y[i];
        }
        if (c.result && c.x.empty()) {
            // The jump's output position: the tone just after the jump,
            // extended back to the input position.
            EXPECT_NEAR(y[0], 0.1 + 0.9 * c.jumpStep / 255.0, 0.02);
            EXPECT_NEAR(y[1], 0.0, 0.02);
        }
    }
    // A channel whose full tone has the paper's colour has no jump and no NaN.
    const qvChartData flat = CBMBRamps([](double v) { return CBMBJumpAt(v, 13); }, [](double) { return 0.0; });
    CBMBBuilder builder;
    std::vector<double> x{0.05, 0.05};
    std::vector<double> y;
    EXPECT_TRUE(builder.DetectDiscontinuities(flat, x, y));
    // The flat channel keeps its given 0.05 unsnapped. Its paper and full tone are equal, so
    // normalising by their difference would divide 0 by 0; hence the NaN check.
    EXPECT_EQ(x[1], 0.05);
    EXPECT_EQ(y[1], 0.0);
    EXPECT_FALSE(std::isnan(y[0]));
    // A channel with fewer than two steps fails in the knot check.
    const qvChartData bare = CBMBChart(qvDeviceSpace(2), {CBMBCoord({0, 0}), CBMBCoord({1, 0})},
                                       {{95, 0, 0}, {30, 0, 0}});
    // Given positions skip the presence check, which lets this sparse chart get as far as the knot
    // check.
    std::vector<double> given{0.1, 0.1};
    EXPECT_EQ(Failure([&] { builder.DetectDiscontinuities(bare, given, y); }),
              std::make_pair(27, std::string("At least two knot points required")));

    // Detection inside the build, once per builder.
    CBMBBuilder detecting;
    // Build itself ignores the chart here, so the transformation found afterwards can only come
    // from the driver's own detection.
    detecting.m_DiscontinuityAutoDetect = true;
    CBMBProgress progress;
    const qvChartData jumping = CBMBRamps([](double v) { return CBMBJumpAt(v, 13); }, linear);
    detecting.BuildForwardModel(jumping, progress);
    ASSERT_FALSE(detecting.Transformation().IsEmpty());
    EXPECT_EQ(detecting.Transformation()->XDiscontinuities[0] * 65535.0, 3339.0);
}

}  // namespace
