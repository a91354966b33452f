/*
 * Builds single-ink colour models from synthetic, measured and profile-derived charts and compares
 * their predictions with the known Lab values. MonoChart turns parallel lists of tints and Lab
 * values into a grey-space chart, and MonoInk supplies an ink whose true colour is known at every
 * tint. The chart goes through BuildForwardModel, and the returned model is evaluated at chart
 * tints or between them, with the error taken as a CIEDE2000 distance. Two tests also read results
 * left in the builder, such as paperLab and knotCoords, so those reads must follow the build.
 */
#include "ModelBuilders/qvMonochromaticModelBuilder.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ChartInkings/qvChartInkingsFactory.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// The lists are parallel: labs[i] is the colour of tints[i]. Repeated or unsorted tints pass
// through as given, which lets a test hand the builder duplicates.
qvChartData MonoChart(const std::vector<double>& tints, const std::vector<qvLabTriple>& labs) {
    std::vector<qvDeviceCoord> coords;
    for (double t : tints) {
        qvDeviceCoord d(1);
        d[0] = t;
        coords.push_back(d);
    }
    qvChartData chart;
    chart.SetLabData(qvDeviceSpace::GraySpace, coords, labs);
    return chart;
}

qvLabTriple MonoInk(double t) {
    const double dot = 1.0 - std::pow(1.0 - t, 1.6);
    return {95.0 - 40.0 * dot, -2.0 - 30.0 * dot, 3.0 - 45.0 * dot};
}

TEST(qvMonochromaticModelBuilder, ChartTestsAndFailures) {
    qvMonochromaticModelBuilder b;
    struct Case {
        std::vector<double> tints;
        bool supported;
    };
    // Together the cases fix three conditions: five distinct tints are enough and four are not,
    // the lightest must lie near 0, and the darkest near 1. A distance of 0.005 from an end passes
    // and 0.01 does not.
    const Case cases[] = {
        {{0, 0.25, 0.5, 1}, false},
        {{0.01, 0.2, 0.4, 0.6, 1}, false},
        {{0, 0.2, 0.4, 0.6, 0.99}, false},
        {{0.005, 0.2, 0.4, 0.6, 0.995}, true},
        {{0, 0.2, 0.2, 0.6, 1}, false},  // repeated tints count once
    };
    for (const Case& c : cases) {
        std::vector<qvLabTriple> labs;
        for (double t : c.tints) labs.push_back(MonoInk(t));
        EXPECT_EQ(b.IsChartSupported(MonoChart(c.tints, labs)), c.supported) << c.tints.size();
    }
    qvProgressFunction progress(0.0, 100.0);
    qvChartData two;
    qvDeviceCoord d(2);
    two.SetLabData(qvDeviceSpace(2), {d}, {{50, 0, 0}});
    EXPECT_EQ(Failure([&] { b.BuildForwardModel(two, progress); }),
              std::make_pair(29, std::string("More than one channel in chart")));
    qvChartData empty;
    empty.SetDeviceData(qvDeviceSpace::GraySpace, {});
    EXPECT_EQ(Failure([&] { b.BuildForwardModel(empty, progress); }),
              std::make_pair(27, std::string("Invalid chart: contains no patches")));
    // One distinct tint: the model's own check of the data refuses a colour
    // path of no length before the fit's interpolators see it.
    EXPECT_EQ(Failure([&] { b.BuildForwardModel(MonoChart({0.5, 0.5}, {MonoInk(0.5), MonoInk(0.5)}), progress); }),
              std::make_pair(31, std::string("Zero arc length encountered for monochromatic model space curve.")));
}

TEST(qvMonochromaticModelBuilder, ResamplingAndBounds) {
    qvMonochromaticModelBuilder b;
    qvParameterVector part;
    std::vector<double> x, y;
    // The first two lists are measured tints and values, the third holds the knot tints. The last
    // two arguments limit the parameter bounds.
    b.InitChannelParameters({0, 0.25, 1}, {98, 60, 20}, {0, 0.025, 0.1, 0.25, 0.45, 0.6, 0.75, 0.9, 1}, part, x, y,
                            0, 100);
    // The range 0 to 1 is resampled in steps of 0.01 with both ends included, so index 25 falls on
    // tint 0.25.
    EXPECT_EQ(x.size(), 101u);
    EXPECT_EQ(x[25], 0.25);
    EXPECT_EQ(part.GetValue(0), 98.0);
    std::vector<double> lower, upper;
    part.GetBounds(lower, upper);
    // The margin around the starting value is 5 here: 98 gives 93 and 103, and the upper bound is
    // clipped to the limit of 100.
    EXPECT_EQ(lower[0], 93.0);
    EXPECT_EQ(upper[0], 100.0);
    b.InitChannelParameters({0, 0.25, 1}, {-148, 0, 0}, {0, 1}, part, x, y, -150, 150);
    part.GetBounds(lower, upper);
    // With limits of -150 and 150 the margin is 7: -148 gives -155, clipped to -150, and -141. The
    // second knot starts at 0 and keeps the full margin on both sides.
    EXPECT_EQ(lower[0], -150.0);
    EXPECT_EQ(upper[0], -141.0);
    EXPECT_EQ(lower[1], -7.0);
    EXPECT_EQ(upper[1], 7.0);
    // An interval of 0.005 yields three samples.
    b.InitChannelParameters({0, 0.005}, {90, 89}, {0, 1}, part, x, y, 0, 100);
    // x held 101 samples after the first call, so a size of 3 also shows that its contents are
    // replaced, not appended to.
    EXPECT_EQ(x.size(), 3u);
}

TEST(qvMonochromaticModelBuilder, FitsASmoothInkAndItsDiscontinuity) {
    std::vector<double> tints{0, 0.02, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 0.5};
    std::vector<qvLabTriple> labs;
    for (double t : tints) labs.push_back(MonoInk(t));
    // 0.5 is measured twice; the two become one patch.
    const qvChartData chart = MonoChart(tints, labs);
    qvMonochromaticModelBuilder b;
    qvProgressFunction progress(0.0, 100.0);
    qvCountedPointer<qvForwardModel> model = b.BuildForwardModel(chart, progress);
    ASSERT_FALSE(model.IsEmpty());
    // An exact comparison is possible because MonoInk(0) has a dot of exactly 0; the paper is
    // taken from the patch, not from the fit.
    EXPECT_EQ(b.paperLab.L, MonoInk(0).L);
    qvDeltaE2000Distance de;
    double worst = 0.0;
    // Steps of 0.01 reach tints between the patches, so a curve that swings between its samples
    // would show here.
    for (int i = 0; i <= 100; ++i) {
        qvDeviceCoord d(1);
        d[0] = i / 100.0;
        qvLabTriple lab;
        model->Evaluate(d, lab);
        const qvLabTriple want = MonoInk(d[0]);
        worst = std::max(worst, de.Distance(lab, want));
    }
    EXPECT_LT(worst, 0.5);

    // A discontinuity at 0.05: the patch at 0.02 leaves the fit, and the
    // model is the fitted model behind the curves.
    qvMonochromaticModelBuilder jumping;
    // The curves must be set before the build. Tint 0.05 is where the curve starts and maps to
    // 0.1, so the first knot and the first fitted sample both land on 0.1.
    jumping.SetDiscontinuities(qvDeviceSpace::GraySpace, true, {0.05}, {0.1});
    model = jumping.BuildForwardModel(chart, progress);
    EXPECT_NE(dynamic_cast<qvTransformedForwardModel*>(model.Get()), nullptr);
    EXPECT_NEAR(jumping.knotCoords.front()[0], 0.1, 1e-12);
    EXPECT_NEAR(jumping.sampleTints.front(), 0.1, 1e-9);
}

TEST(qvMonochromaticModelBuilder, BuildsOnTwoThreadsAlike) {
    std::vector<double> tints{0, 0.05, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0};
    std::vector<qvLabTriple> labs;
    for (double t : tints) labs.push_back(MonoInk(t));
    const qvChartData chart = MonoChart(tints, labs);
    std::vector<std::string> saved(3);
    // Each call owns its builder, progress and dictionary and writes one element of saved, which
    // already has its final size. The threads share only the constant chart.
    auto build = [&](size_t i) {
        qvMonochromaticModelBuilder b;
        qvProgressFunction progress(0.0, 100.0);
        qvDictionary d;
        b.BuildForwardModel(chart, progress)->Save(d);
        saved[i] = DictionaryText(d);
    };
    // This build runs alone and serves as the reference. The check that its text is not empty
    // keeps three empty results from counting as agreement.
    build(0);
    std::thread one(build, 1), two(build, 2);
    one.join();
    two.join();
    EXPECT_FALSE(saved[0].empty());
    EXPECT_EQ(saved[1], saved[0]);
    EXPECT_EQ(saved[2], saved[0]);
}

// FOGRA39L's one-ink ramps through the factory's single-channel road.
TEST(qvMonochromaticModelBuilder, Fogra39Ramps) {
    const char* path = "/usr/share/color/icc/FOGRA39L.ti3";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(path));
    qvDeltaE2000Distance de;
    for (int32_t channel = 0; channel < 4; ++channel) {
        qvDictionary options;
        options.AddSInt32("MonochromaticModelChannel", channel);
        qvProgressFunction progress(0.0, 100.0);
        qvCountedPointer<qvForwardModel> model = qvForwardModelFactory::CreateFromChart(*chart, progress, options);
        // The ramp: patches with every other channel at 0, one per tint.
        std::vector<double> tints;
        std::vector<qvLabTriple> labs;
        for (uint32_t p = 0; p < chart->GetPatchCount(); ++p) {
            const qvDeviceCoord& d = chart->GetDeviceCoords()[p];
            bool ramp = true;
            // Device values are compared exactly with 0. The unprinted patch passes for every
            // channel, so it can serve as tint 0 of each ramp.
            for (uint32_t c = 0; c < 4; ++c) ramp = ramp && (c == static_cast<uint32_t>(channel) || d[c] == 0.0);
            // The first patch of a tint is kept and later repeats are dropped, so the errors below
            // are measured against that first reading.
            if (!ramp || std::find(tints.begin(), tints.end(), d[channel]) != tints.end()) continue;
            tints.push_back(d[channel]);
            labs.push_back(chart->GetLabValues()[p]);
        }
        double mean = 0.0, maximum = 0.0;
        for (size_t i = 0; i < tints.size(); ++i) {
            qvDeviceCoord d(1);
            d[0] = tints[i];
            qvLabTriple lab;
            model->Evaluate(d, lab);
            const double e = de.Distance(lab, labs[i]);
            mean += e;
            maximum = std::max(maximum, e);
        }
        mean /= tints.size();
        // Every third inner tint held out.
        std::vector<size_t> order(tints.size());
        // Sorting indices instead of the tints keeps tints and labs parallel.
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return tints[x] < tints[y]; });
        std::vector<double> fitTints;
        std::vector<qvLabTriple> fitLabs;
        std::vector<size_t> held;
        for (size_t r = 0; r < order.size(); ++r) {
            // The lightest and darkest tints stay in the fit, so the held ones are always
            // predicted between fitted neighbours. With ten tints, ranks 3 and 6 are held and rank
            // 9, the last, is not.
            const bool inner = r > 0 && r + 1 < order.size();
            if (inner && r % 3 == 0) {
                held.push_back(order[r]);
            } else {
                fitTints.push_back(tints[order[r]]);
                fitLabs.push_back(labs[order[r]]);
            }
        }
        qvMonochromaticModelBuilder b;
        qvCountedPointer<qvForwardModel> partial = b.BuildForwardModel(MonoChart(fitTints, fitLabs), progress);
        double heldMax = 0.0;
        for (size_t i : held) {
            qvDeviceCoord d(1);
            d[0] = tints[i];
            qvLabTriple lab;
            partial->Evaluate(d, lab);
            heldMax = std::max(heldMax, de.Distance(lab, labs[i]));
        }
        std::printf("FOGRA39L ramp %d: %zu tints, dE00 mean %.4f max %.4f; %zu held out, max %.4f\n", channel,
                    tints.size(), mean, maximum, held.size(), heldMax);
        // The first two limits apply to tints the model was fitted to; the third is looser because
        // the partial model never saw those tints.
        EXPECT_LE(mean, 0.1);
        EXPECT_LE(maximum, 0.3);
        EXPECT_LE(heldMax, 0.4);
    }
}

// A gamma 2.2 grey profile from LittleCMS measured at the tints of the one
// colour chart: ink t prints grey 1 - t.
TEST(qvMonochromaticModelBuilder, GammaGreyAgainstLittleCMS) {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
    // Double formats on both sides and no optimization keep the transform from being replaced by a
    // coarser precalculated one, so its rounding does not enter the error.
    cmsHTRANSFORM t = cmsCreateTransform(grey, TYPE_GRAY_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    // The same function makes the chart and the reference values. Ink 0.25 is grey 0.75, a
    // luminance of 0.75^2.2 or about 0.531, and so L* of about 77.9.
    auto measure = [&](double ink) {
        const double value = 1.0 - ink;
        cmsCIELab out;
        cmsDoTransform(t, &value, &out, 1);
        return qvLabTriple{out.L, out.a, out.b};
    };
    const std::vector<qvDeviceCoord> inkings = qvChartInkingsFactory::CreateChartInkings("A 21 chart");
    ASSERT_FALSE(inkings.empty());
    std::vector<double> tints;
    std::vector<qvLabTriple> labs;
    for (const qvDeviceCoord& d : inkings) {
        tints.push_back(d[0]);
        labs.push_back(measure(d[0]));
    }
    qvMonochromaticModelBuilder b;
    qvProgressFunction progress(0.0, 100.0);
    qvCountedPointer<qvForwardModel> model = b.BuildForwardModel(MonoChart(tints, labs), progress);
    qvDeltaE2000Distance de;
    double mean = 0.0, maximum = 0.0;
    // Dividing by 255 includes both ends, 0 and 1, in the 256 tints.
    for (int i = 0; i < 256; ++i) {
        qvDeviceCoord d(1);
        d[0] = i / 255.0;
        qvLabTriple got;
        model->Evaluate(d, got);
        const double e = de.Distance(got, measure(d[0]));
        mean += e / 256;
        maximum = std::max(maximum, e);
    }
    std::printf("Gamma 2.2 grey at %zu chart tints: dE00 against LittleCMS at 256 tints mean %.4f max %.4f\n",
                tints.size(), mean, maximum);
    EXPECT_LE(mean, 0.3);
    EXPECT_LE(maximum, 1.2);
    // The transform, both profiles and the tone curve are separate LittleCMS objects, and each
    // needs its own release call.
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(grey);
    cmsFreeToneCurve(gamma);
}

}  // namespace
