// Cascades of curves, changes through knot points and the knot-point range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Curves/qvCurve.h"
#include "Curves/qvCurveCascade.h"
#include "Curves/qvCurveKnotPoints.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

// Builds a curve with the given start, then replaces its knots. With the defaults the start is at
// 0, so the knots alone shape the curve.
qvCurve KnotCurve(const V& x, const V& y, double y0 = 0.0, double x1 = 0.0) {
    qvCurve c(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, y0, x1, 0, 1);
    c.SetKnots(x, y);
    return c;
}

qvCurve Identity() { return qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1); }

// Strict: equal neighbours count as not rising. The negated comparison also rejects NaN, and a
// list of fewer than two values passes.
bool Rises(const V& y) {
    for (size_t i = 1; i < y.size(); ++i)
        if (!(y[i] > y[i - 1])) return false;
    return true;
}

TEST(qvCurveCascade, WithoutThresholds) {
    const qvCurve a = KnotCurve(V{0, 1}, V{0.2, 1});
    const qvCurve b = KnotCurve(V{0, 0.5, 1}, V{0, 0.3, 1});
    const qvCountedPointer<qvCurve> r = qvCreateCascadeCurve(a, b, 0);
    EXPECT_EQ(r->x1, 0.0);
    // y0 comes from the plain evaluation of both curves, while the knot values below come from the
    // evaluation with the flag set in both, so the two are checked separately.
    EXPECT_EQ(r->y0, b.Evaluate(a.Evaluate(0.0)));
    const V& x = r->interpolator->GetXArray();
    const V& y = r->interpolator->GetYArray();
    ASSERT_GE(x.size(), 30u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(y[0], b.Evaluate(a.Evaluate(0.0, true), true));
    // Evenly spaced knots from 0 to 1 would put x[1] at 1 / (size - 1). Asking for just over half
    // of that, about 0.017 with 31 knots, catches a first knot crowded against 0.
    EXPECT_GT(x[1], 0.51 / (x.size() - 1));
    for (size_t i = 1; i < x.size(); ++i)
        EXPECT_EQ(y[i], b.Evaluate(a.Evaluate(x[i], true), true)) << i;
    // The caller holds the only reference, so the curve is freed when r goes out of scope.
    EXPECT_EQ(r.GetCount(), 1);
}

TEST(qvCurveCascade, StartsWhereTheFirstCurveReachesTheSecondThreshold) {
    // a reaches 0.4, the x1 of b, somewhere between its knots at 0 and 0.5, because it is already
    // at 0.7 there. The cascade is 0 before that point, so its own x1 has to be found by solving
    // a(x) = 0.4.
    const qvCurve a = KnotCurve(V{0, 0.5, 1}, V{0, 0.7, 1});
    const qvCurve b(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.4, 0.0, 1.0);
    const qvCountedPointer<qvCurve> r = qvCreateCascadeCurve(a, b, 0);
    // The sign matters: x1 must lie on the side where a has already reached 0.4. A solution a hair
    // too low would put the first knot before the step of b.
    const double residual = a.Evaluate(r->x1) - 0.4;
    EXPECT_GE(residual, 0.0);
    EXPECT_LE(residual, 1e-12);
    EXPECT_EQ(r->Evaluate(r->x1 * 0.99), 0.0);
    EXPECT_NEAR(r->Evaluate(0.75), b.Evaluate(a.Evaluate(0.75)), 1e-4);

    // The last argument selects a rounding onto multiples of 1/65535. With 1, x1 is rounded down,
    // so it lands less than one step below the unrounded x1. With 2, x1 stays as it was and the
    // first knot value is rounded down instead.
    const double grid = 65535.0;
    const qvCountedPointer<qvCurve> r1 = qvCreateCascadeCurve(a, b, 1);
    EXPECT_EQ(r1->x1, std::floor(r1->x1 * grid) / grid);
    EXPECT_LE(r1->x1, r->x1);
    EXPECT_GT(r1->x1, r->x1 - 1.0 / grid);
    const qvCountedPointer<qvCurve> r2 = qvCreateCascadeCurve(a, b, 2);
    const double v = r2->interpolator->GetYArray()[0];
    EXPECT_EQ(v, std::floor(v * grid) / grid);
    EXPECT_EQ(r2->x1, r->x1);
}

TEST(qvCurveCascade, Failures) {
    const qvCurve b = Identity();
    // The knots fall from 0.3 to 0.2 between 0.1 and 0.5, and the curve also starts at 0.1 rather
    // than 0. A cascade that begins with this combination is refused with code 23.
    const qvCurve falling = KnotCurve(V{0.1, 0.5, 1}, V{0.3, 0.2, 1}, 0.0, 0.1);
    const auto notSupported = Failure([&] { qvCreateCascadeCurve(falling, b, 0); });
    EXPECT_EQ(notSupported.first, 23);
    EXPECT_EQ(notSupported.second,
              "Cascade of non-monotonic curve with a discontinuous curve not supported");

    // low ends at 0.3 and never reaches the 0.4 where threshold begins, so the cascade has no
    // range to put knots in. The failure appears as the complaint about the number of knot points.
    const qvCurve low = KnotCurve(V{0, 1}, V{0, 0.3});
    const qvCurve threshold(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.4, 0.0, 1.0);
    EXPECT_EQ(Failure([&] { qvCreateCascadeCurve(low, threshold, 0); }).second,
              "At least two knot points required");

    // A curve that is 0.5 everywhere has no inverse, and this is reported with code 24, distinct
    // from the 23 above.
    const qvCurve flat = KnotCurve(V{0, 1}, V{0.5, 0.5});
    EXPECT_EQ(Failure([&] { qvCreateCascadeWithInverseCurve(b, flat); }).first, 24);
}

TEST(qvCurveCascade, WithItsOwnInverseIsTheIdentity) {
    const qvCurve a = KnotCurve(V{0, 0.3, 1}, V{0, 0.6, 1});
    const qvCountedPointer<qvCurve> r = qvCreateCascadeWithInverseCurve(a, a);
    // The cascade is a knot curve sampled from both inputs, so it meets the identity within a
    // tolerance and not exactly.
    for (double x = 0.0; x <= 1.0; x += 0.02) EXPECT_NEAR(r->Evaluate(x), x, 5e-4) << x;
}

TEST(qvCurveKnotPoints, FewerThanTwoKnotPointsCopyTheCurve) {
    const qvCurve a = KnotCurve(V{0.2, 0.6, 1}, V{0.1, 0.5, 0.9}, 0.05, 0.2);
    for (const V& x : {V{}, V{0.5}}) {
        bool monotonic = false;
        // The parentheses matter: V(n, 0.3) is n copies of 0.3, where braces would make a list of
        // two numbers. The single change of 0.3 at 0.5 must have no effect, since one knot point
        // is too few to define a change.
        const qvCountedPointer<qvCurve> r = qvCreateChangedCurveByKnotPoints(a, x, V(x.size(), 0.3), monotonic);
        EXPECT_TRUE(monotonic);
        EXPECT_EQ(r->interpolator->GetXArray(), a.interpolator->GetXArray());
        EXPECT_EQ(r->interpolator->GetYArray(), a.interpolator->GetYArray());
        EXPECT_EQ(r->y0, a.y0);
        EXPECT_EQ(r->x1, a.x1);
    }
}

TEST(qvCurveKnotPoints, Changes) {
    struct Case {
        const char* name;
        V x, changes;
        // expected is the identity at the sampled position plus the change there: 0.5 + 0.1 = 0.6
        // for the lifted middle. In the falling case the curve is 0.4 + 0.4 = 0.8 at 0.4 and 0.6 -
        // 0.4 = 0.2 at 0.6, hence not monotonic.
        double at, expected, tolerance;
        bool monotonic;
    };
    const Case cases[] = {
        {"no change", {0, 1}, {0, 0}, 0.3, 0.3, 1e-4, true},
        {"lifted middle", {0, 0.5, 1}, {0, 0.1, 0}, 0.5, 0.6, 1e-4, true},
        {"falls", {0, 0.4, 0.6, 1}, {0, 0.4, -0.4, 0}, 0.4, 0.8, 1e-4, false},
    };
    for (const Case& k : cases) {
        // Starts as the opposite of the expected answer, so a call that never sets the flag fails
        // the check.
        bool monotonic = !k.monotonic;
        const qvCountedPointer<qvCurve> r =
            qvCreateChangedCurveByKnotPoints(Identity(), k.x, k.changes, monotonic);
        EXPECT_EQ(monotonic, k.monotonic) << k.name;
        EXPECT_EQ(Rises(r->interpolator->GetYArray()), k.monotonic) << k.name;
        EXPECT_NEAR(r->Evaluate(k.at), k.expected, k.tolerance) << k.name;
    }
}

TEST(qvCurveKnotPoints, KeepsTheThreshold) {
    const qvCurve a(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.15, 0.2, 0.3, 1.0);
    V y;
    bool monotonic = false;
    // The three positions lie below x1, exactly on it and above it. Below 0.2 the result stays at
    // y0, 0.15; at 0.2 it is the step value 0.3, where the change is 0; at 0.6 the full change of
    // 0.05 is added.
    qvEvalChangedCurve(a, V{0.2, 0.6, 1}, V{0, 0.05, 0}, V{0.1, 0.2, 0.6}, y, monotonic);
    EXPECT_TRUE(monotonic);
    ASSERT_EQ(y.size(), 3u);
    EXPECT_EQ(y[0], 0.15);
    EXPECT_NEAR(y[1], 0.3, 1e-6);
    EXPECT_NEAR(y[2], a.Evaluate(0.6) + 0.05, 1e-4);
    // y still holds the three results from the call above, so this shows that an empty list of
    // positions clears the output.
    qvEvalChangedCurve(a, V{0.2, 0.6, 1}, V{0, 0.05, 0}, V{}, y, monotonic);
    EXPECT_TRUE(y.empty());
}

TEST(qvCurveKnotPoints, Failures) {
    bool monotonic = true;
    struct Case { V x, y; const char* message; };
    for (const Case& k : {Case{{0, 0.5, 1}, {0, 0}, "X and Y knot arrays must be same length"},
                          Case{{0, 0.6, 0.5}, {0, 0, 0}, "X knot values are not monotonically increasing"}}) {
        EXPECT_EQ(Failure([&] { qvCreateChangedCurveByKnotPoints(Identity(), k.x, k.y, monotonic); })
                      .second,
                  k.message);
        // The flag was true before the calls, and a call that throws leaves it so.
        EXPECT_TRUE(monotonic);
    }
}

TEST(qvCurveKnotPointRange, IndexAndSizeChecks) {
    const qvCurve a = Identity();
    double low = 7, high = 7;
    bool found = true;
    const std::string index = "qvCurveKNotPointRange must have index between one and size-1";
    struct Case { V x, y; uint32_t k; std::string message; };
    // For three knots both 0 and 2 are refused here, which leaves only the inner knot. The index
    // is checked before the sizes: the case with index 5 and lists of different lengths gets the
    // index message, and only a usable index gets as far as the size message.
    for (const Case& c : {Case{{0, 0.5, 1}, {0, 0, 0}, 0, index}, Case{{0, 0.5, 1}, {0, 0, 0}, 2, index},
                          Case{{}, {}, 0, index}, Case{{0, 0.5, 1}, {0, 0}, 5, index},
                          Case{{0, 0.5, 1}, {0, 0}, 1,
                               "qvCurveKNotPointRange inXKnots and inYKnots must be the same size"}})
        EXPECT_EQ(Failure([&] { qvCurveKNotPointRange(a, c.x, c.y, c.k, nullptr, low, high, found); })
                      .second,
                  c.message);
    // The same last index that makes the range function throw simply gives false here.
    EXPECT_FALSE(qvIsKnotPointChangeValid(a, V{0, 0.5, 1}, V{0, 0, 0}, 2, 0.0002));
}

TEST(qvCurveKnotPointRange, EndsAreValidAndCloseToInvalidOnes) {
    const qvCurve a = Identity();
    const V x{0, 0.5, 1}, y{0, 0, 0};
    double low = 0, high = 0;
    bool found = false;
    qvCurveKNotPointRange(a, x, y, 1, nullptr, low, high, found);
    ASSERT_TRUE(found);
    // The middle knot sits at 0.5 on the identity, between neighbours at 0 and 1. A change of -0.5
    // or 0.5 would level it with one of them, so both ends must stay strictly inside. The symmetry
    // of the identity makes the two ends mirror each other.
    EXPECT_GT(low, -0.5);
    EXPECT_LT(high, 0.5);
    EXPECT_NEAR(low, -high, 1e-3);
    auto valid = [&](double change) {
        return qvIsKnotPointChangeValid(a, x, V{0, change, 0}, 1, 0.0002);
    };
    EXPECT_TRUE(valid(low));
    EXPECT_TRUE(valid(high));
    // The range must be tight as well as valid: a further 0.001 beyond either end is already
    // refused.
    EXPECT_FALSE(valid(low - 0.001));
    EXPECT_FALSE(valid(high + 0.001));
}

TEST(qvCurveKnotPointRange, FirstKnotPointAtTheThreshold) {
    const qvCurve a(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.2, 0.3, 1.0);
    double low = 0, high = 0;
    bool found = false;
    // Index 0 is accepted for this curve, whose x1 of 0.2 is the first knot position, while
    // IndexAndSizeChecks has it refused for a curve starting at 0.
    qvCurveKNotPointRange(a, V{0.2, 1}, V{0, 0}, 0, nullptr, low, high, found);
    EXPECT_TRUE(found);
    EXPECT_LE(low, 0.0);
    EXPECT_GE(high, 0.0);
    // The curve is 0.3 at 0.2, so a lower change than -0.3 would take the first knot below 0.
    EXPECT_GE(low, -a.Evaluate(0.2));
}

}  // namespace
