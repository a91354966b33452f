/*
 * Exercises the linear and Hermite interpolators through the knot handling they share: setting and
 * validating knots, cyclic wrapping, evaluation inside and outside the range, and slope
 * calculation. Knots, cycle and limiter may be set in different orders, and the tests pin down
 * what each setter leaves behind when it throws. The last test covers copying, assignment through
 * the base class and concurrent reading of one object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvException.h"

using V = std::vector<double>;

namespace {
// E is named by the caller and F is deduced. An exception of a type not derived from E passes
// through and fails the test as uncaught.
template <class E, class F>
void ExpectThrowMessage(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "nothing thrown, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.GetMessage(), message);
    }
}
}  // namespace

TEST(qv1DLinearInterpolator, ValuesInsideAndOutside) {
    qv1DLinearInterpolator lin;
    lin.SetKnots(V{0, 1}, V{0, 10});
    // Outside the knots the nearest end value holds: -3 gives 0 and 7 gives 10, with no
    // extrapolation.
    const std::pair<double, double> cases[] = {{0.5, 5}, {-3, 0}, {7, 10}, {0, 0}, {1, 10}};
    for (auto [x, y] : cases) EXPECT_DOUBLE_EQ(lin.Evaluate(x), y) << x;

    qv1DLinearInterpolator step;  // equal neighbouring positions
    // Two knots at 1 form a jump. Exactly at the jump the later knot wins, giving 5, while 0.999
    // still lies on the first segment and gives 0.999.
    step.SetKnots(V{0, 1, 1, 2}, V{0, 1, 5, 5});
    EXPECT_EQ(step.Evaluate(1.0), 5.0);
    EXPECT_DOUBLE_EQ(step.Evaluate(0.999), 0.999);
    EXPECT_EQ(step.Evaluate(1.5), 5.0);
}

TEST(qv1DLinearInterpolator, WithoutKnotsReturnsItsArgument) {
    qv1DLinearInterpolator empty;
    EXPECT_EQ(empty.Evaluate(3.25), 3.25);
    qv1DHermiteInterpolator hermite;
    EXPECT_EQ(hermite.Evaluate(-1.5), -1.5);
}

TEST(qv1DLinearInterpolator, CyclicWrap) {
    qv1DLinearInterpolator hue;
    hue.SetCyclic(true, 360.0);
    hue.SetKnots(V{10, 100, 200}, V{0, 9, 19});
    // The closing segment runs from 200 to 10 + 360 = 370, a width of 170. At 300 it is 100/170 of
    // the way from 19 down to 0, about 7.82; -60 and 300 plus a thousand cycles reduce to the same
    // place.
    const double wrap = 19.0 * (1.0 - 100.0 / 170.0);
    const std::pair<double, double> cases[] = {
        {370, 0}, {10, 0}, {300, wrap}, {-60, wrap}, {55, 4.5}, {300 + 360 * 1000.0, wrap}};
    for (auto [x, y] : cases) EXPECT_NEAR(hue.Evaluate(x), y, 1e-9) << x;
    // Infinity and NaN have no position within a cycle, so the result is NaN and not an end value.
    EXPECT_TRUE(std::isnan(hue.Evaluate(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(hue.Evaluate(std::nan(""))));
}

TEST(qv1DInterpolator, SetterErrors) {
    qv1DLinearInterpolator lin;
    lin.SetKnots(V{0, 1}, V{5, 6});
    ExpectThrowMessage<qvArgumentInvalidException>([&] { lin.SetKnots(V{0}, V{0}); },
                                                   "At least two knot points required");
    ExpectThrowMessage<qvArgumentInvalidException>([&] { lin.SetKnots(V{0, 1}, V{0}); },
                                                   "X and Y knot arrays must be same length");
    ExpectThrowMessage<qvArgumentInvalidException>(
        [&] { lin.SetKnots(V{0, 2, 1}, V{0, 0, 0}); },
        "X knot values are not monotonically increasing");
    ExpectThrowMessage<qvArgumentInvalidException>([&] { lin.SetKnots(V{1, 2}, 3.0, 3.0); },
                                                   "Invalid X range specified");
    ExpectThrowMessage<qvArgumentInvalidException>([&] { lin.SetKnots(V{1}, 0.0, 3.0); },
                                                   "At least two knot points required");
    // Nothing changed by the failures.
    EXPECT_EQ(lin.GetNumKnots(), 2u);
    EXPECT_EQ(lin.Evaluate(0.5), 5.5);

    qv1DLinearInterpolator cyclic;
    // The range must be strictly shorter than the cycle: knots from 0 to 360 are refused with a
    // length of 360, because no room is left for the closing segment.
    cyclic.SetCyclic(true, 360.0);
    ExpectThrowMessage<qvArgumentOutOfRangeException>(
        [&] { cyclic.SetKnots(V{0, 360}, V{0, 1}); },
        "Specified cycle length is shorter than specified X range");
    // In contrast to SetKnots, a refused SetCyclic keeps the new flag and length, so a caller that
    // catches the exception is left with a cyclic object of length 200 and knots spanning 300.
    lin.SetKnots(V{0, 300}, V{0, 1});
    ExpectThrowMessage<qvArgumentOutOfRangeException>(
        [&] { lin.SetCyclic(true, 200.0); },
        "Specified cycle length is shorter than specified X range");
    EXPECT_TRUE(lin.IsCyclic());  // the flag stays
    EXPECT_EQ(lin.GetCycleLength(), 200.0);
}

TEST(qv1DInterpolator, EvenlySpacedKnots) {
    qv1DLinearInterpolator lin;
    // Three steps share the range of 1.5, so knots lie 0.5 apart, and 1.75 is halfway between the
    // values 1 and 4.
    lin.SetKnots(V{0, 1, 4, 9}, 1.0, 2.5);
    EXPECT_EQ(lin.GetXArray(), (V{1.0, 1.5, 2.0, 2.5}));
    EXPECT_DOUBLE_EQ(lin.Evaluate(1.75), 2.5);
}

TEST(qv1DHermiteInterpolator, SlopesWithAndWithoutLimiter) {
    struct Case { V x, y; bool noOvershoot; V slopes; };
    // Inner slopes are the difference of the neighbours: (10 - 0) / 2 = 5. An end slope is half of
    // three times its segment's slope minus the inner slope: (3 * 10 - 5) / 2 = 12.5. With the
    // limiter the flat first segment makes the inner slope 0, and the end becomes 30 / 2 = 15.
    const Case cases[] = {
        {{0, 1, 2}, {0, 1, 0}, false, {1.5, 0, -1.5}},
        {{0, 1, 2}, {0, 0, 10}, false, {-2.5, 5, 12.5}},
        {{0, 1, 2}, {0, 0, 10}, true, {0, 0, 15}},
        {{0, 2}, {1, 5}, true, {2, 2}},
    };
    for (const Case& c : cases) {
        qv1DHermiteInterpolator h;
        h.SetNoOvershoot(c.noOvershoot);
        h.SetKnots(c.x, c.y);
        EXPECT_EQ(h.GetSlopes(), c.slopes);
    }
}

TEST(qv1DHermiteInterpolator, OvershootAndItsLimit) {
    qv1DHermiteInterpolator h;
    h.SetKnots(V{0, 1, 2}, V{0, 0, 10});
    // Both ends of this segment are 0, but the slopes -2.5 and 5 pull the cubic down to -0.9375 at
    // its middle.
    EXPECT_LT(h.Evaluate(0.5), 0.0);
    EXPECT_EQ(h.Evaluate(1.0), 0.0);
    // Switching the limiter on after the knots are set must recompute the slopes, or the dip would
    // remain.
    h.SetNoOvershoot(true);
    for (double x = 0.0; x <= 1.0; x += 0.125) EXPECT_EQ(h.Evaluate(x), 0.0) << x;
    EXPECT_GT(h.Evaluate(1.5), 0.0);
    EXPECT_EQ(h.Evaluate(2.0), 10.0);

    qv1DHermiteInterpolator line;  // two knots: the straight line
    line.SetKnots(V{1, 3}, V{2, 6});
    EXPECT_DOUBLE_EQ(line.Evaluate(1.5), 3.0);
    EXPECT_DOUBLE_EQ(line.Evaluate(2.5), 5.0);
}

TEST(qv1DHermiteInterpolator, CyclicEndSlopes) {
    qv1DHermiteInterpolator h;
    h.SetCyclic(true, 360.0);
    h.SetKnots(V{0, 90, 180, 270}, V{0, 1, 0.5, -1});
    const V& s = h.GetSlopes();
    EXPECT_DOUBLE_EQ(s[0], 2.0 / 180.0);   // (y1 - y3) / (x1 + L - x3)
    EXPECT_DOUBLE_EQ(s[3], -0.5 / 180.0);  // (y0 - y2) / (x0 + L - x2)
    // Values repeat with the cycle.
    EXPECT_DOUBLE_EQ(h.Evaluate(45.0), h.Evaluate(405.0));
    // Both arguments fall in the closing segment between 270 and 360.
    EXPECT_DOUBLE_EQ(h.Evaluate(315.0), h.Evaluate(-45.0));
}

TEST(qv1DHermiteInterpolator, CopiesAreIndependentAndReadersShareOne) {
    qv1DHermiteInterpolator h;
    h.SetKnots(V{0, 1, 2, 3}, V{0, 2, 1, 4});
    qv1DHermiteInterpolator copy(h);
    h.SetKnots(V{0, 1}, V{0, 0});
    EXPECT_EQ(copy.GetNumKnots(), 4u);
    EXPECT_EQ(copy.Evaluate(1.0), 2.0);

    // Assignment through the base keeps the slopes in step with the knots.
    qv1DHermiteInterpolator target;
    // The static type selects the base assignment. If it took over just the knots, the target
    // would have four knots without matching slopes.
    static_cast<qv1DInterpolator&>(target) = copy;
    EXPECT_EQ(target.GetSlopes(), copy.GetSlopes());

    double expected[64];
    for (int i = 0; i < 64; ++i) expected[i] = copy.Evaluate(i * 0.05);
    // Two threads evaluate the same object without a lock, so Evaluate must not keep changing
    // state such as a remembered segment.
    auto reader = [&] {
        for (int r = 0; r < 2000; ++r)
            for (int i = 0; i < 64; ++i) ASSERT_EQ(copy.Evaluate(i * 0.05), expected[i]);
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
}
