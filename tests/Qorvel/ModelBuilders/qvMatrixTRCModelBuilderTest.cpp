/*
 * Computes charts from displays with known primaries, gammas and black levels, and checks that the
 * builder's fit finds those numbers again. With Eigen available, the remaining error on slightly
 * noisy charts is also compared with that of Eigen's Levenberg-Marquardt solver, which minimises
 * the builder's own residuals. Further tests cover refused input, the layout and bounds of the
 * parameters, and models derived from a fitted one by new gammas or a new white.
 */
#include "ModelBuilders/qvMatrixTRCModelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Interpolation/qv1DParametricCurve.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "qvTestSupport.h"

#ifdef QV_HAVE_EIGEN
#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>
#endif

namespace {

// A display: primaries, white, gammas and black levels.
struct Display {
    // The x, y pairs of red, green and blue in that order, so primary j sits at 2 * j and 2 * j +
    // 1.
    double xy[6];
    qvXYZ white;
    double gamma[3];
    // The share of a channel's full light that remains at device value 0.
    double black[3];
};

qvDeviceCoord RGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

// Patches: black, white, the primaries, ramps of each channel and of grey,
// and a few mixtures; XYZ with the white at Y = 100.
// noise: a relative measurement error of that size, varying from patch to patch.
qvChartData MakeChart(const Display& display, bool withBlack = true, double noise = 0.0) {
    qvRGB space;
    space.SetWhite(display.white);
    space.SetPrimaries(std::vector<double>(display.xy, display.xy + 6));
    std::vector<qvDeviceCoord> coords;
    // Leaving this patch out gives a chart from which Build takes the primaries but runs no fit.
    if (withBlack) coords.push_back(RGB(0, 0, 0));
    coords.push_back(RGB(1, 1, 1));
    // The last step is exactly 1, so the ramps also supply the full primaries and a second white
    // patch. With black the chart has 1 + 1 + 32 + 2 = 36 patches.
    for (int s = 1; s <= 8; ++s) {
        const double v = s / 8.0;
        coords.push_back(RGB(v, 0, 0));
        coords.push_back(RGB(0, v, 0));
        coords.push_back(RGB(0, 0, v));
        coords.push_back(RGB(v, v, v));
    }
    coords.push_back(RGB(0.5, 0.25, 0.75));
    coords.push_back(RGB(0.9, 0.6, 0.1));
    std::vector<qvXYZ> xyz;
    for (const qvDeviceCoord& d : coords) {
        std::vector<double> linear(3);
        for (int c = 0; c < 3; ++c) {
            // Runs from the black level at 0 to exactly 1 at full drive. For gamma 2.4 and black
            // 0.002, a device value of 0.5 gives 0.002 + 0.998 * 0.189 = 0.191.
            linear[c] = display.black[c] + (1 - display.black[c]) * std::pow(d[c], display.gamma[c]);
        }
        qvXYZ v = space.RGBtoXYZ(linear);
        // A sine of the patch index stands in for random noise, so each run sees the same errors.
        const double e = noise * std::sin(17.0 * xyz.size() + 1.0);
        // Both white patches stay exact, since everything is scaled to the white. X, Y and Z get
        // different shares of the error, so the noise shifts colour as well as brightness.
        if (d[0] + d[1] + d[2] < 3.0) v = qvXYZ(v.x * (1 + e), v.y * (1 - e / 2), v.z * (1 + e / 3));
        xyz.push_back(v);
    }
    qvChartData chart;
    // ASSERT_TRUE could not be used here, as it needs a function that returns void.
    EXPECT_TRUE(chart.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    return chart;
}

const Display kDisplays[] = {
    {{0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, qvXYZ(95.047, 100, 108.883), {2.4, 2.2, 2.0},
     {0.002, 0.01, 0.02}},
    {{0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, qvXYZ(95.047, 100, 108.883), {2.2, 2.2, 2.2},
     {0.005, 0.005, 0.005}},
    {{0.7347, 0.2653, 0.1152, 0.8264, 0.1566, 0.0177}, qvXYZ(96.42, 100, 82.49), {2.0, 2.4, 2.2},
     {0.02, 0.002, 0.01}},
};

TEST(qvMatrixTRCModelBuilder, RecoversKnownDisplays) {
    for (const Display& display : kDisplays) {
        qvMatrixTRCModelBuilder builder;
        const qvChartData chart = MakeChart(display);
        ASSERT_TRUE(builder.IsChartSupported(chart));
        // The black levels sum to 0.032, 0.015 and 0.032, so each of the three displays has to
        // count as additive.
        EXPECT_TRUE(qvMatrixTRCModelBuilder::IsAdditive(chart, 0.18) ==
                    (display.black[0] + display.black[1] + display.black[2] < 0.18));
        qvCountedPointer<qvForwardModel> model = builder.Build(chart);
        ASSERT_FALSE(model.IsEmpty());
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(builder.gammas[c], display.gamma[c], 1e-3);
            EXPECT_NEAR(builder.blackOffsets[c], display.black[c], 1e-5);
        }
        const std::vector<double>* found[3] = {&builder.redChromaticity, &builder.greenChromaticity,
                                               &builder.blueChromaticity};
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR((*found[j])[0], display.xy[2 * j], 1e-4);
            EXPECT_NEAR((*found[j])[1], display.xy[2 * j + 1], 1e-4);
        }
        // The handed-out model is the fitted one and independent of the builder.
        auto& handed = static_cast<qvMatrixTRCForwardModel&>(*model);
        const auto& red = static_cast<const qv1DParametricCurve&>(*handed.curves[0]);
        // Exact equality is right because the gamma is carried over, not fitted again. The
        // pointers below have to differ, so that later changes to the builder's curve do not reach
        // a model already handed out.
        EXPECT_EQ(red.GetParameters()[0], builder.gammas[0]);
        EXPECT_NE(handed.curves[0].Get(), builder.redCurve.Get());
        qvXYZ white;
        handed.EvaluateXYZ(RGB(1, 1, 1), white);
        // The white has to match far more closely than the fitted gammas do (1e-9 against 1e-3).
        EXPECT_NEAR(white.y, 100, 1e-9);
        EXPECT_NEAR(white.x, display.white.x, 1e-9);
    }
}

#ifdef QV_HAVE_EIGEN
// Supplies the types, sizes and call operator that Eigen's NumericalDiff and LevenbergMarquardt
// expect. It holds the builder by reference, so the builder has to outlive it.
struct EigenResiduals {
    typedef double Scalar;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    typedef Eigen::VectorXd InputType;
    typedef Eigen::VectorXd ValueType;
    typedef Eigen::MatrixXd JacobianType;
    EigenResiduals(qvMatrixTRCModelBuilder& b, int residuals) : builder(b), m(residuals) {}
    int inputs() const { return 6; }
    int values() const { return m; }
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
        // Splits Eigen's flat vector into the two parts the builder works with: gammas first, then
        // black offsets.
        std::vector<qvParameterVector> parts = {qvParameterVector(std::vector<double>{x[0], x[1], x[2]}),
                                                qvParameterVector(std::vector<double>{x[3], x[4], x[5]})};
        // Gives all six parameters status 0, unlike the status 2 that a fixed parameter carries.
        for (auto& p : parts) p.SetStatus(std::vector<qvParameterStatus>(3, 0u));
        std::vector<double> r;
        builder.ComputeResiduals(qvCompositeParameterVector(parts), r);
        for (size_t i = 0; i < r.size(); ++i) f[static_cast<Eigen::Index>(i)] = r[i];
        // Eigen stops the minimisation on a negative return value; 0 lets it go on.
        return 0;
    }
    qvMatrixTRCModelBuilder& builder;
    int m;
};

// On charts with measurement noise (so that the best fit leaves residuals).
TEST(qvMatrixTRCModelBuilder, FitIsNoWorseThanEigen) {
    for (const Display& display : kDisplays) {
        qvMatrixTRCModelBuilder builder;
        const qvChartData chart = MakeChart(display, true, 0.003);
        builder.Build(chart);
        std::vector<double> r;
        std::vector<qvParameterVector> best;
        builder.CreateParameterParts(best);
        // ComputeResiduals returns the sum of squares, the same quantity as squaredNorm for
        // Eigen's result below, so the two can be compared directly.
        const double ours = builder.ComputeResiduals(qvCompositeParameterVector(best), r);

        // Eigen from the builder's starting point.
        qvMatrixTRCModelBuilder start;
        start.Build(MakeChart(display, false));  // primaries only, no fit
        // Swaps in the noisy chart after the build without a fit, so that the residuals handed to
        // Eigen are those of the chart the other builder fitted. The primaries and black offsets
        // are then set again from this chart's averages.
        start.chart = chart;
        start.InitializePrimaries(
            {qvMatrixTRCModelBuilder::GetAverageXYZ(RGB(1, 0, 0), chart),
             qvMatrixTRCModelBuilder::GetAverageXYZ(RGB(0, 1, 0), chart),
             qvMatrixTRCModelBuilder::GetAverageXYZ(RGB(0, 0, 1), chart)},
            qvMatrixTRCModelBuilder::GetAverageXYZ(RGB(0, 0, 0), chart));
        Eigen::VectorXd x(6);
        x << 2.2, 2.2, 2.2, start.blackOffsets[0], start.blackOffsets[1], start.blackOffsets[2];
        // Three residuals per patch, 108 for the 36 patches.
        EigenResiduals functor(start, static_cast<int>(3 * chart.GetPatchCount()));
        Eigen::NumericalDiff<EigenResiduals> numeric(functor);
        Eigen::LevenbergMarquardt<Eigen::NumericalDiff<EigenResiduals>, double> lm(numeric);
        lm.minimize(x);
        Eigen::VectorXd f(3 * chart.GetPatchCount());
        // Evaluates once more at the final x, so that f belongs to the solution and not to a trial
        // step.
        functor(x, f);
        const double theirs = f.squaredNorm();
        // The fit stops at a relative change of 0.5 %; it lands within 1e-4
        // of Eigen's minimum (measured: within 8e-6).
        EXPECT_LE(ours, theirs * (1 + 1e-4)) << ours << " vs " << theirs;
        RecordProperty("objective_ours", std::to_string(ours));
        RecordProperty("objective_eigen", std::to_string(theirs));
    }
}
#endif

TEST(qvMatrixTRCModelBuilder, RefusesBadChartsAndVectors) {
    qvMatrixTRCModelBuilder builder;
    // No white patch: no model of NaN.
    const qvChartData full = MakeChart(kDisplays[0]);
    std::vector<qvDeviceCoord> coords;
    std::vector<qvXYZ> xyz;
    for (uint32_t p = 0; p < full.GetPatchCount(); ++p) {
        // Removes both white patches, the separate one and the end of the grey ramp; one left over
        // would make the chart supported again. Exact comparison works because 8 / 8.0 is exactly
        // 1.
        if (full.GetDeviceCoords()[p] == RGB(1, 1, 1)) continue;
        coords.push_back(full.GetDeviceCoords()[p]);
        xyz.push_back(full.GetXYZValues()[p]);
    }
    qvChartData noWhite;
    noWhite.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz);
    EXPECT_FALSE(builder.IsChartSupported(noWhite));
    EXPECT_TRUE(builder.Build(noWhite).IsEmpty());
    EXPECT_FALSE(qvMatrixTRCModelBuilder::IsAdditive(noWhite, 0.18));

    std::vector<double> inverse(9);
    // All rows are equal, so the determinant is 0 and no inverse exists; this fails with code 31.
    EXPECT_EQ(Failure([&] { qvMatrixTRCModelBuilder::InvertMatrix3x3({1, 1, 1, 1, 1, 1, 1, 1, 1}, inverse); })
                  .first,
              31);
    builder.Build(full);
    // Six values in one plain vector are refused; elsewhere the parameters travel as a composite
    // of two parts of three.
    EXPECT_EQ(Failure([&] { builder.SetParameters(qvParameterVector(6u)); }).first, 20);

    // Empty flag vectors give empty parts, which leave the parameters alone.
    qvMatrixTRCModelBuilder fresh;
    std::vector<qvParameterVector> parts;
    fresh.CreateParameterParts(parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].GetParameterCount(), 0u);
    EXPECT_EQ(parts[1].GetParameterCount(), 0u);
    // Bounds and the residual layout.
    builder.fixedGammas = {false, true, false};
    builder.fixedBlackOffsets = {false, false, false};
    parts.clear();
    builder.CreateParameterParts(parts);
    double lo = 0, hi = 0;
    parts[0].GetBounds(1, lo, hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 3.0);
    EXPECT_EQ(parts[0].GetStatus(1), 2u);
    parts[1].GetBounds(0, lo, hi);
    EXPECT_EQ(lo, 0.000001);
    EXPECT_EQ(hi, 0.05);
    std::vector<double> residuals;
    const double sum = builder.ComputeResiduals(qvCompositeParameterVector(parts), residuals);
    const uint32_t n = full.GetPatchCount();
    ASSERT_EQ(residuals.size(), 3u * n);
    double check = 0;
    for (double r : residuals) check += r * r;
    EXPECT_NEAR(check, sum, 1e-12 * (1 + sum));
    qvLabTriple lab;
    builder.EvaluateModel(full.GetDeviceCoords()[5], lab);
    // Residuals are grouped by component, not by patch: the second block of n holds a*, as model
    // minus measurement. Index 36 + 5 = 41 is therefore a* of patch 5, the grey at 1/8.
    EXPECT_EQ(residuals[n + 5], lab.a - full.GetLabValues()[5].a);
}

TEST(qvMatrixTRCModelBuilder, ModelDerivations) {
    qvMatrixTRCModelBuilder builder;
    // An empty source pointer is allowed and gives a model without any chart or build; its white
    // has to be neutral at L* = 100.
    qvCountedPointer<qvMatrixTRCForwardModel> standard =
        builder.CreateModelWithGammas(qvCountedPointer<qvMatrixTRCForwardModel>(), {2.2, 2.2, 2.2});
    qvLabTriple lab;
    standard->Evaluate(RGB(1, 1, 1), lab);
    EXPECT_NEAR(lab.L, 100, 1e-9);
    EXPECT_NEAR(lab.a, 0, 1e-9);

    builder.Build(MakeChart(kDisplays[2]));
    qvCountedPointer<qvMatrixTRCForwardModel> fitted = builder.model;
    qvCountedPointer<qvMatrixTRCForwardModel> other = builder.CreateModelWithGammas(fitted, {1.8, 1.8, 1.8});
    std::vector<double> g, k;
    ASSERT_TRUE(builder.GetToneParameters(other, g, k));
    EXPECT_NEAR(g[1], 1.8, 1e-12);
    EXPECT_NEAR(k[0], 0.02, 1e-5);
    // The chart's green black level is 0.002, yet 0.02 is expected: the derived model takes red's
    // offset for green as well.
    EXPECT_NEAR(k[1], 0.02, 1e-5);

    // Changes the model in place, so the same pointer is evaluated afterwards.
    ASSERT_TRUE(builder.ChangeModelWhite(other, qvXYZ(90, 100, 100)));
    qvXYZ white;
    other->EvaluateXYZ(RGB(1, 1, 1), white);
    EXPECT_NEAR(white.x, 90, 1e-9);
    EXPECT_NEAR(white.z, 100, 1e-9);

    // The fitted model's type-2 curves invert exactly in a separator's hands.
    for (double v : {0.1, 0.5, 0.9}) {
        // A round trip: the curve turns v into y, and the inverse has to bring y back to v, with
        // red's black offset of about 0.02 included.
        const double y = builder.redCurve->Evaluate(v);
        EXPECT_NEAR(qvMatrixTRCSeparator::InvertCurveFunction(*builder.redCurve, "x")->Evaluate(y), v,
                    1e-12);
    }
}

}  // namespace
