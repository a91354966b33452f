// The curve-fit base: settings, data preparation, highlight outlier
// rejection and start-value estimation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Curves/qvFit1DCurve.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;
using Trial = qvFit1DCurve::StartTrial;

// The base is abstract; this fit only exposes what the base does.
class BareFit : public qvFit1DCurve {
public:
    // The three overrides are stubs that satisfy the abstract interface. The tests here call the
    // preparation and estimation methods directly and do not run Fit, which would return an empty
    // pointer.
    double SumOfSquares(const qvParameterVector&) override { return 0.0; }
    double Residuals(const qvParameterVector&, std::vector<double>& r) override {
        r.clear();
        return 0.0;
    }
    qvCountedPointer<qvCurve> Fit(const V&, const V&) override { return {}; }
};

TEST(qvFit1DCurve, Defaults) {
    BareFit fit;
    EXPECT_TRUE(fit.yEndPointsConstrained);
    EXPECT_FALSE(fit.yStartKeptAtDiscontinuity);
    EXPECT_EQ(fit.yStart, 0.0);
    EXPECT_EQ(fit.yEnd, 1.0);
    EXPECT_TRUE(fit.monotonic);
    EXPECT_EQ(fit.degreesOfFreedom, 5);
    EXPECT_EQ(fit.smoothing, 4.0);
    EXPECT_EQ(fit.xMin, 0.0);
    EXPECT_EQ(fit.xMax, 1.0);
    // lowest() is the most negative double, whereas min() would be the smallest positive one.
    // Together with max() it leaves y unbounded by default.
    EXPECT_EQ(fit.yMin, std::numeric_limits<double>::lowest());
    EXPECT_EQ(fit.yMax, std::numeric_limits<double>::max());
    EXPECT_FALSE(fit.discontinuityOn);
    EXPECT_TRUE(fit.discontinuityCurve.IsEmpty());
    EXPECT_FALSE(fit.constrainStart);
}

// One degree of freedom is accepted only if an end is pinned, by yEndPointsConstrained or
// yStartKeptAtDiscontinuity; with neither flag the smallest nonzero count is 2. Zero passes in
// either case tried by the table's rule for free ends, 4096 is the upper limit, and negative
// counts are refused whatever the flags.
TEST(qvFit1DCurve, DegreesOfFreedomLimits) {
    struct Case {
        bool endPoints;
        bool startKept;
        int32_t n;
        bool accepted;
    };
    const Case cases[] = {
        {true, false, 1, true},      {false, true, 1, true},     {false, false, 1, false},
        {false, false, 2, true},     {true, false, 4096, true},  {true, false, 4097, false},
        {false, false, 0, true},     {true, false, -1, false},   {true, true, -4096, false},
    };
    for (const Case& c : cases) {
        BareFit fit;
        fit.yEndPointsConstrained = c.endPoints;
        fit.yStartKeptAtDiscontinuity = c.startKept;
        auto [code, message] = Failure([&] { fit.SetDegreesOfFreedom(c.n); });
        if (c.accepted) {
            // Code 0 is what Failure reports when the call did not throw.
            EXPECT_EQ(code, 0) << c.n;
            EXPECT_EQ(fit.degreesOfFreedom, c.n);
        } else {
            EXPECT_EQ(code, 26) << c.n;
            EXPECT_EQ(message, "DegreesOfFreedom out of acceptable range");
            // The count is checked before it is stored, so the default of 5 survives a refused
            // call.
            EXPECT_EQ(fit.degreesOfFreedom, 5) << "unchanged after a refusal";
        }
    }
}

TEST(qvFit1DCurve, DiscontinuityCurveAndCopies) {
    BareFit fit;
    fit.SetDiscontinuity(true, 0.2, 0.1);
    ASSERT_FALSE(fit.discontinuityCurve.IsEmpty());
    const qvCurve& curve = *fit.discontinuityCurve;
    EXPECT_TRUE(curve.linearInterpolateMode);
    EXPECT_EQ(curve.y0, 0.0);
    EXPECT_EQ(curve.x1, 0.2);
    EXPECT_NEAR(curve.Evaluate(0.2), 0.1, 1e-12);
    // Above the onset the curve is the straight line from (0.2, 0.1) to (1, 1). At 0.6, halfway
    // along, that is 0.1 + 0.9 * 0.5 = 0.55. Below the onset it gives y0 = 0.
    EXPECT_NEAR(curve.Evaluate(0.6), 0.55, 1e-12);
    EXPECT_EQ(curve.Evaluate(0.1), 0.0);

    BareFit copy(fit);
    EXPECT_TRUE(copy.discontinuityOn);
    ASSERT_FALSE(copy.discontinuityCurve.IsEmpty());
    // A copied fit owns a discontinuity curve of its own. Sharing it would tie the two fits
    // together, which matters when copies are used on separate threads.
    EXPECT_NE(copy.discontinuityCurve.Get(), fit.discontinuityCurve.Get());
    EXPECT_EQ(copy.discontinuityCurve->x1, 0.2);

    fit.SetDiscontinuity(false, 0.2, 0.1);
    EXPECT_FALSE(fit.discontinuityOn);
    // Switching off removes the curve as well as the flag, even though valid onset numbers are
    // passed.
    EXPECT_TRUE(fit.discontinuityCurve.IsEmpty());
}

TEST(qvFit1DCurve, AverageAndBoundPenalty) {
    const V xs = {0.1, 0.1000001, 0.2, 0.10002};
    const V ys = {1.0, 3.0, 7.0, 9.0};
    // Values of x count as equal within a small tolerance: 0.1000001 joins 0.1 and 0.10002 does
    // not, so the mean is (1 + 3) / 2 = 2. The list need not be sorted.
    EXPECT_DOUBLE_EQ(qvFit1DCurve::AverageYAt(0.1, xs, ys), 2.0);
    // No match gives 0 rather than an error, so a caller cannot tell it from a true mean of 0.
    EXPECT_EQ(qvFit1DCurve::AverageYAt(0.5, xs, ys), 0.0);

    struct Case {
        double value, lower, upper, weight, expected;
    };
    const Case cases[] = {
        {0.5, 0.0, 1.0, 10.0, 0.0},  {1.0, 0.0, 1.0, 10.0, 0.0}, {1.5, 0.0, 1.0, 10.0, 2.5},
        {-0.5, 0.0, 1.0, 4.0, 1.0},  {0.0, 0.0, 0.0, 4.0, 0.0},
    };
    // The penalty is the weight times the squared distance outside the bounds, and nothing on or
    // between them. For 1.5 against an upper bound of 1 it is 10 * 0.5 * 0.5 = 2.5; for -0.5
    // against 0 it is 4 * 0.25 = 1.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(qvFit1DCurve::BoundPenalty(c.value, c.lower, c.upper, c.weight),
                         c.expected)
            << c.value;
    }
}

TEST(qvFit1DCurve, PrepareMergesEqualXWithoutStartPoint) {
    BareFit fit;
    V knots = {0.0, 0.5, 1.0};
    fit.PrepareFitData({0.0, 0.0, 0.5, 0.500001, 1.0}, {0.0, 0.2, 0.4, 0.6, 1.0}, knots);
    // Only exactly equal x values collapse into one entry. 0.5 and 0.500001 both stay, but they
    // lie within the averaging tolerance, so each receives the mean (0.4 + 0.6) / 2 = 0.5. The two
    // points at 0 become one with (0 + 0.2) / 2 = 0.1.
    EXPECT_EQ(fit.fitX, (V{0.0, 0.5, 0.500001, 1.0}));
    ASSERT_EQ(fit.fitY.size(), 4u);
    EXPECT_DOUBLE_EQ(fit.fitY[0], 0.1);
    EXPECT_DOUBLE_EQ(fit.fitY[1], 0.5);
    EXPECT_DOUBLE_EQ(fit.fitY[2], 0.5);
    EXPECT_DOUBLE_EQ(fit.fitY[3], 1.0);
    EXPECT_EQ(fit.xData, fit.fitX);
    EXPECT_EQ(fit.yData, fit.fitY);
    // The data already begins at 0, so no start point is inserted and the list has one entry fewer
    // than the input.
    EXPECT_EQ(fit.onsetX, 0.0);
    EXPECT_EQ(fit.xMin, 0.0);
    EXPECT_EQ(fit.xMax, 1.0);
    EXPECT_FALSE(fit.constrainStart);
    // Without a discontinuity the caller's knots, passed by reference, are left as they were.
    EXPECT_EQ(knots, (V{0.0, 0.5, 1.0}));
}

TEST(qvFit1DCurve, PrepareInsertsStartPointForLateData) {
    BareFit fit;
    V knots;
    fit.PrepareFitData({0.05, 0.3, 0.6, 0.9}, {0.05, 0.3, 0.6, 0.9}, knots);
    // Four points went in and one was put in front, at x = 0, because the data does not reach down
    // to 0.
    ASSERT_EQ(fit.fitX.size(), 5u);
    EXPECT_EQ(fit.fitX[0], 0.0);
    EXPECT_EQ(fit.fitY[0], fit.startValue);
    // Few highlight points: bounds from the extrapolation of a straight line.
    EXPECT_EQ(fit.startLower, 0.0);
    // The data lies on y = x, which extrapolates to 0 at x = 0. The next check demands that
    // rounding does not push the estimate below the lower bound.
    EXPECT_NEAR(fit.startValue, 0.0, 1e-6);
    EXPECT_GE(fit.startValue, 0.0);
    EXPECT_GE(fit.startUpper, 0.049 + 0.015 - 1e-12);
    EXPECT_FALSE(fit.constrainStart);
    EXPECT_EQ(fit.xMin, 0.0);
    EXPECT_EQ(fit.onsetX, 0.0);
    // The range starts at the inserted point but ends at the last measured one; it is not
    // stretched to 1.
    EXPECT_EQ(fit.xMax, 0.9);
}

TEST(qvFit1DCurve, PrepareEstimatesStartFromManyHighlightPoints) {
    // A line 0.1 + 0.9 x sampled from 0.02 with a small alternating wobble.
    V x, y;
    // Twelve points from 0.03 to 0.14. The wobble alternates in sign and takes the sizes 0.0004,
    // 0.0008 and 0.0012, so the trial fits have a nonzero spread to compare while the line still
    // meets x = 0 near 0.1.
    for (int i = 1; i <= 12; ++i) {
        const double xi = 0.02 + 0.01 * i;
        x.push_back(xi);
        y.push_back(0.1 + 0.9 * xi + ((i % 2) ? 0.0004 : -0.0004) * (1 + i % 3));
    }
    for (double xi : {0.3, 0.5, 0.7, 1.0}) {
        x.push_back(xi);
        y.push_back(0.1 + 0.9 * xi);
    }
    BareFit fit;
    V knots;
    fit.PrepareFitData(x, y, knots);
    // With enough highlight points the start value is estimated from them and held within its
    // bounds during the fit; the four-point data above leaves this flag off.
    EXPECT_TRUE(fit.constrainStart);
    EXPECT_EQ(fit.fitX.front(), 0.0);
    EXPECT_EQ(fit.startLower, 0.0);
    EXPECT_NEAR(fit.startValue, 0.1, 0.01);
    EXPECT_GE(fit.startValue, fit.startLower);
    EXPECT_LE(fit.startValue, fit.startUpper);
    // One more entry than the input: the start point was added and no measured point was merged or
    // dropped.
    EXPECT_EQ(fit.fitX.size(), x.size() + 1);
}

TEST(qvFit1DCurve, PrepareWithDiscontinuity) {
    BareFit fit;
    fit.SetDiscontinuity(true, 0.2, 0.1);
    V knots = {0.0, 0.5, 1.0};
    fit.PrepareFitData({0.1, 0.25, 0.5, 0.75, 1.0}, {0.05, 0.2, 0.45, 0.72, 1.0}, knots);
    // Knot positions mapped onto 0.1 .. 1; none falls into the gap.
    ASSERT_EQ(knots.size(), 3u);
    // A knot k becomes 0.1 + 0.9 k, which turns 0.5 into 0.55. The caller's list is changed in
    // place.
    EXPECT_DOUBLE_EQ(knots[0], 0.1);
    EXPECT_DOUBLE_EQ(knots[1], 0.55);
    EXPECT_DOUBLE_EQ(knots[2], 1.0);
    // The point below 0.2 is dropped, a start point is put in front and every
    // x is mapped through the discontinuity curve.
    ASSERT_EQ(fit.fitX.size(), 5u);
    EXPECT_NEAR(fit.fitX[0], 0.1, 1e-12);
    // The discontinuity curve takes 0.25 to 0.1 + 0.9 * (0.05 / 0.8) = 0.15625. The start point
    // sits at the onset itself, 0.2, which maps to 0.1.
    EXPECT_NEAR(fit.fitX[1], 0.15625, 1e-12);
    EXPECT_NEAR(fit.fitX[4], 1.0, 1e-12);
    EXPECT_EQ(fit.fitY[0], fit.startValue);
    EXPECT_EQ(fit.fitY[1], 0.2);
    EXPECT_EQ(fit.startLower, 0.2);
    EXPECT_LE(fit.startValue, fit.startUpper);
    // With a discontinuity, xMin and the onset are those of the first measured point, not of the
    // start point in front of it. Without one, both were 0 for late data.
    EXPECT_NEAR(fit.xMin, 0.15625, 1e-12);
    EXPECT_NEAR(fit.onsetX, 0.15625, 1e-12);
    EXPECT_EQ(fit.xData, fit.fitX);
}

TEST(qvFit1DCurve, PrepareRefusesMalformedData) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        V x, y;
    };
    // Lists of unequal length, a NaN in x and a NaN in y are each refused with the same code.
    const Case cases[] = {{{0.0, 1.0}, {0.0}}, {{0.0, nan}, {0.0, 1.0}}, {{0.0, 1.0}, {0.0, nan}}};
    for (const Case& c : cases) {
        BareFit fit;
        V knots;
        EXPECT_EQ(Failure([&] { fit.PrepareFitData(c.x, c.y, knots); }).first, 27);
    }
    BareFit fit;
    V knots;
    // Empty lists of equal length are accepted and leave the fit data empty, so a fit has to check
    // the number of points itself.
    fit.PrepareFitData({}, {}, knots);
    EXPECT_TRUE(fit.fitX.empty());
}

TEST(qvFit1DCurve, FitLineAndQuadratic) {
    const V x = {0.0, 0.1, 0.2, 0.3, 0.4};
    V line, parabola;
    for (double v : x) {
        line.push_back(0.2 + 0.5 * v);
        parabola.push_back(2.0 * v * v - 0.3 * v + 0.05);
    }
    double slope = 0, intercept = 0, spread = 1;
    // The return value does not report success: this exact fit returns false, and so do the
    // refused calls below.
    EXPECT_FALSE(qvFit1DCurve::FitLine(3, x, line, slope, intercept, spread));
    EXPECT_NEAR(slope, 0.5, 1e-12);
    EXPECT_NEAR(intercept, 0.2, 1e-12);
    EXPECT_NEAR(spread, 0.0, 1e-12);
    EXPECT_TRUE(qvFit1DCurve::FitLine(2, {0.0, 0.02, 0.04, 0.5}, line, slope, intercept, spread));

    // Too few points, or n + 1 not below the list length: outputs untouched.
    for (int32_t n : {1, 4, 9, -3}) {
        // The odd starting values show whether a refused call wrote anything. With five points n =
        // 4 is already too large, since 4 + 1 is not below 5.
        double s = 7, i = 8, d = 9;
        EXPECT_FALSE(qvFit1DCurve::FitLine(n, x, line, s, i, d)) << n;
        EXPECT_EQ(s, 7);
        EXPECT_EQ(i, 8);
        EXPECT_EQ(d, 9);
    }

    double a, b, c;
    qvFit1DCurve::FitQuadratic(3, x, parabola, a, b, c, spread);
    EXPECT_NEAR(a, 2.0, 1e-9);
    EXPECT_NEAR(b, -0.3, 1e-9);
    EXPECT_NEAR(c, 0.05, 1e-9);
    // FitQuadratic treats an n that is too large differently from FitLine: it overwrites the
    // coefficients with 0 instead of leaving them alone.
    qvFit1DCurve::FitQuadratic(4, x, parabola, a, b, c, spread);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(c, 0.0);

    // The spread is that of the line's values at the first n positions, with n - 1 as divisor.
    // Here they are 1, 2 and 3, so the result is sqrt(2 / 2) = 1, and the 10 is not read.
    EXPECT_NEAR(qvFit1DCurve::FittedValueSpread(1.0, 0.0, 3, {1.0, 2.0, 3.0, 10.0}), 1.0, 1e-12);
    EXPECT_EQ(Failure([&] { qvFit1DCurve::FittedValueSpread(1.0, 0.0, 6, x); }).first, 29);
}

TEST(qvFit1DCurve, FitQuality) {
    const V x = {0.0, 0.1, 0.2, 0.3};
    const V y = {0.0, 0.1, 0.2, 0.3};
    double deviation = -1, ratio = -1;
    // The line y = 0.1 lies off the data by -0.1, 0, 0.1, 0.2.
    qvFit1DCurve::EvaluateFitQuality(4, x, y, 0.0, 0.0, 0.1, deviation, ratio);
    // The deviation is taken about the mean of the residuals, not about zero. The squares add up
    // to 0.06 and the mean is 0.05, which leaves 0.06 - 4 * 0.0025 = 0.05, divided by n - 1 = 3.
    EXPECT_NEAR(deviation, std::sqrt(0.05 / 3.0), 1e-12);
    // The ratio sets the spread of the absolute residuals against that of the signed ones. The
    // absolute values add up to 0.4, so the numerator holds 0.06 - 0.16 / 4 = 0.02 and the ratio
    // is sqrt(0.02 / 0.05), about 0.632.
    const double absSpread = std::sqrt((0.06 - 0.16 / 4.0) / 3.0);
    EXPECT_NEAR(ratio, absSpread / std::sqrt(0.05 / 3.0), 1e-12);
    EXPECT_EQ(Failure([&] {
                  qvFit1DCurve::EvaluateFitQuality(5, x, y, 0, 0, 0, deviation, ratio);
              }).first,
              29);
}

TEST(qvFit1DCurve, SlopeBreak) {
    const V x = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    // A steep step into the first segment, then a slowly wobbling rise.
    EXPECT_EQ(qvFit1DCurve::FindSlopeBreak(x, {0.0, 0.5, 0.55, 0.59, 0.64, 0.68, 0.73}), 1);
    // Fewer than six points, unequal lists, or no threshold.
    EXPECT_EQ(qvFit1DCurve::FindSlopeBreak({0, 0.1, 0.2, 0.3, 0.4}, {0, 0.5, 0.55, 0.6, 0.65}),
              0);
    // A result of 0 means that no break was found. The last list rises by the same slope
    // everywhere, so no segment stands out, however steep the line is.
    EXPECT_EQ(qvFit1DCurve::FindSlopeBreak(x, {0.0, 0.5, 0.55}), 0);
    EXPECT_EQ(qvFit1DCurve::FindSlopeBreak(x, {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0}), 0);
}

TEST(qvFit1DCurve, StartValueSelection) {
    // The trials share the same starts and deviations, 0.3 and 0.01 for the line and 0.5 and 0.03
    // for the parabola. The resulting mean thus shows which models were used: 0.3 the line, 0.5
    // the parabola, 0.4 both.
    auto trial = [](double lineRatio, double quadRatio, double quadA, double quadB) {
        Trial t;
        t.lineSpreadRatio = lineRatio;
        t.quadSpreadRatio = quadRatio;
        t.lineStart = 0.3;
        t.lineDeviation = 0.01;
        t.quadStart = 0.5;
        t.quadDeviation = 0.03;
        t.quadA = quadA;
        t.quadB = quadB;
        return t;
    };
    // Comparisons with NaN are false, so a trial whose ratio is undefined cannot count as better
    // than another.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double x1;
        std::vector<Trial> trials;
        bool ok;
        double mean, deviation;
    };
    const Case cases[] = {
        {"better line and parabola", 0.0, {trial(0.1, 0.1, 0, 1), trial(0.2, 0.2, 0, 1)}, true,
         0.4, 0.02},
        {"vertex inside the highlights", 0.0,
         {trial(0.1, 0.1, -1.0, 0.1), trial(0.2, 0.2, 0, 1)}, true, 0.3, 0.01},
        {"vertex beyond the highlights", 0.0,
         {trial(0.1, 0.1, -1.0, 0.2), trial(0.2, 0.2, 0, 1)}, true, 0.4, 0.02},
        {"only the parabola", 0.0, {trial(0.2, 0.1, 0, 1), trial(0.2, 0.2, 0, 1)}, true, 0.5,
         0.03},
        {"equal ratios", 0.0, {trial(0.2, 0.2, 0, 1), trial(0.2, 0.2, 0, 1)}, false, 0, 0},
        {"undefined ratios", 0.0, {trial(nan, nan, 0, 1), trial(nan, nan, 0, 1)}, false, 0, 0},
        {"no trials", 0.0, {}, false, 0, 0},
        {"floor on the start", 20.0, {trial(0.1, 0.3, 0, 1), trial(0.2, 0.3, 0, 1)}, true, 0.4,
         0.01},
    };
    // The vertex lies at -b / (2a). For a = -1, b = 0.1 that is 0.05, where the parabola would
    // turn downwards inside the highlights, so it is left out; b = 0.2 puts it at 0.1 and it
    // stays. In the floor case x1 = 20 lifts the line's start from 0.3 to 0.4 and leaves its
    // deviation at 0.01.
    for (const Case& c : cases) {
        double mean = -1, deviation = -1;
        EXPECT_EQ(qvFit1DCurve::SelectStartValue(c.x1, c.trials, mean, deviation), c.ok)
            << c.name;
        // When nothing can be selected both outputs are set to 0, not left at the -1 given here.
        EXPECT_NEAR(mean, c.mean, 1e-12) << c.name;
        EXPECT_NEAR(deviation, c.deviation, 1e-12) << c.name;
    }
}

TEST(qvFit1DCurve, OutlierRejectionWithoutLine) {
    // Six points within 0.085: m = 6 leaves no point for a line, so the line is
    // y = 0 with threshold 0 and every point is pulled by 0.65^(100 x).
    const V x = {0.0, 0.01, 0.02, 0.03, 0.04, 0.05};
    const V y = {0.1, 0.12, 0.14, 0.16, 0.18, 0.2};
    V outX, outY;
    qvFit1DCurve::OutlierRejection(x, y, outX, outY);
    EXPECT_EQ(outX, x);
    ASSERT_EQ(outY.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // The pull fades quickly with x. At 0.01 a share of 0.65 is removed, turning 0.12 into
        // 0.042; at 0.05 only 0.65^5, about 0.116, so 0.2 becomes about 0.177.
        EXPECT_NEAR(outY[i], y[i] * (1.0 - std::pow(0.65, 100.0 * x[i])), 1e-12) << i;
    }
    EXPECT_EQ(outY[0], 0.0);
}

TEST(qvFit1DCurve, OutlierRejectionCases) {
    struct Case {
        const char* name;
        V x, y;
        V changed;  // indices expected to move
    };
    V lineX = {0.0, 0.01, 0.02, 0.03, 0.04, 0.05, 0.3, 0.6, 1.0};
    V lineY;
    for (double v : lineX) lineY.push_back(0.2 + 0.5 * v);
    V farAbove = lineY;
    farAbove[7] = 0.0;  // beyond the window: never touched
    V drop = lineY;
    drop[0] = 0.5;  // x = 0 far off, and followed by a steep fall
    // Steps of 1/128 and a fall of 1/64 after point 2 give it a forward slope
    // of exactly -2 while it lies well within the threshold: pulled all the same.
    V stepX = {0.0, 1.0 / 128, 2.0 / 128, 3.0 / 128, 4.0 / 128, 5.0 / 128, 0.3, 0.6, 1.0};
    V stepY;
    for (double v : stepX) stepY.push_back(0.25 + 4.0 * v);
    // Point 2 has the value 0.3125 and point 3 becomes 0.296875. These are binary fractions held
    // without rounding, so the slope is exactly -2; decimal steps could land on either side of the
    // limit.
    stepY[3] = stepY[2] - 1.0 / 64;
    const Case cases[] = {
        {"few highlight points", {0.0, 0.3, 0.6, 0.9}, {0.5, 0.1, 0.2, 0.3}, {}},
        {"on the line", lineX, lineY, {}},
        {"outlier beyond the window", lineX, farAbove, {}},
        {"forward slope of exactly -2", stepX, stepY, {2}},
    };
    for (const Case& c : cases) {
        V outX, outY;
        qvFit1DCurve::OutlierRejection(c.x, c.y, outX, outY);
        EXPECT_EQ(outX, c.x) << c.name;
        ASSERT_EQ(outY.size(), c.y.size()) << c.name;
        for (size_t i = 0; i < c.y.size(); ++i) {
            // The indices are kept in a list of doubles, which represents such small whole numbers
            // exactly, so searching by equality works.
            const bool expectChange =
                std::find(c.changed.begin(), c.changed.end(), double(i)) != c.changed.end();
            // Points that are not pulled have to come back bit for bit, so the comparison has no
            // tolerance.
            EXPECT_EQ(outY[i] != c.y[i], expectChange) << c.name << " index " << i;
        }
    }
    // The point at x = 0 is pulled all the way onto the highlight line.
    V outX, outY;
    qvFit1DCurve::OutlierRejection(lineX, drop, outX, outY);
    double slope = 0, intercept = 0, spread = 0;
    // The last argument index is included: points 0 to 6 enter the line, among them the one at x =
    // 0.3. It meets x = 0 at about 0.2615, and as 0.65^0 = 1 the first point moves there from 0.5
    // completely.
    qvFit1DCurve::FitLine(6, lineX, drop, slope, intercept, spread);
    EXPECT_NEAR(outY[0], intercept, 1e-12);
    // Other window points move by their residuals against that line (cross-checked
    // values); points beyond the window keep theirs.
    EXPECT_NEAR(outY[1], 0.24307939914163096, 1e-12);
    // At x = 0.05 the line is at about 0.2720 and the share is 0.65^5 = 0.116, so 0.225 rises by
    // 0.116 * 0.047 to 0.2305. Points move towards the line from either side.
    EXPECT_NEAR(outY[5], 0.230452867958691, 1e-12);
    EXPECT_EQ(outY[7], drop[7]);
    EXPECT_EQ(outY[8], drop[8]);
    // Unequal lengths are refused before any point is handled.
    EXPECT_EQ(Failure([&] { qvFit1DCurve::OutlierRejection({0.0}, {}, outX, outY); }).first, 27);
}

}  // namespace
