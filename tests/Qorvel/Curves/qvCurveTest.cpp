// Knot curves: construction, shaping, knots, inversion, resampling and the
// minimum-slope rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Curves/qvCurve.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using Enum = qvCurve::AllowY1ChangeEnum;
using Doubles = std::vector<double>;

// After the mode come the value returned below x1, then x1, y1 and the highlight contrast. With x1
// at 0 and contrast 1 no shaping takes place, so the result is the straight line from 0 to 1.
qvCurve StartCurve() { return qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1); }

// A curve through the given knots, without threshold.
qvCurve KnottedCurve(const Doubles& x, const Doubles& y, bool linear = false) {
    // SetKnots trims at x1, so x1 is 0 here to keep every knot from 0 upwards as given.
    qvCurve c(linear, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1);
    c.SetKnots(x, y);
    return c;
}

TEST(qvCurve, DefaultCurveIsTheIdentityAndItsOwnInverse) {
    const qvCurve c = StartCurve();
    struct Case { double x, y; };
    // Inputs outside 0 to 1 hold the end values: -0.5 gives 0 and 1.5 gives 1.
    for (const Case& k : {Case{-0.5, 0.0}, Case{0.0, 0.0}, Case{0.25, 0.25}, Case{0.5, 0.5},
                          Case{0.9, 0.9}, Case{1.0, 1.0}, Case{1.5, 1.0}})
        EXPECT_DOUBLE_EQ(c.Evaluate(k.x), k.y) << k.x;
    EXPECT_FALSE(c.invertedCurve);

    qvCountedPointer<qvCurve> inverse = c.CreateInverseCurve(true, 0);
    EXPECT_TRUE(inverse->invertedCurve);
    for (double x = 0.0; x <= 1.0; x += 0.05) EXPECT_NEAR(inverse->Evaluate(x), x, 1e-12);
}

TEST(qvCurve, StepBelowX1) {
    const qvCurve c(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.2, 0.1, 0.0, 1.0);
    struct Case { double x; bool ignore; double y; };
    // The step value 0.2 applies strictly below x1 = 0.1. At 0.1 itself the curve proper begins
    // with 0, and ignoring the threshold at 0.05 also gives that first knot's value. Above x1 the
    // line runs to (1, 1), so 0.55 gives 0.45 / 0.9 = 0.5.
    for (const Case& k : {Case{0.05, false, 0.2}, Case{0.05, true, 0.0}, Case{0.1, false, 0.0},
                          Case{0.55, false, 0.5}, Case{1.0, false, 1.0}})
        EXPECT_NEAR(c.Evaluate(k.x, k.ignore), k.y, 1e-15) << k.x << " " << k.ignore;
}

TEST(qvCurve, ShapingFromTheIdentity) {
    // Highlight contrast 1: only the proportional correction acts; a straight
    // line from (0.1, 0.2) to (1, 1).
    const qvCurve straight(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0.1, 0.2, 1.0);
    // Shaping replaces the base's knots with 256 evenly spaced samples from x1 to 1, both ends
    // included.
    ASSERT_EQ(straight.interpolator->GetNumKnots(), 256u);
    for (uint32_t i = 0; i < 256; ++i) {
        const double x = straight.interpolator->GetXArray()[i];
        EXPECT_DOUBLE_EQ(x, i * 0.9 / 255.0 + 0.1);
        // The lift of 0.1 at x1 shrinks in proportion to the distance left to 1. At x = 0.55 half
        // of it remains: 0.55 + 0.05 = 0.6, which equals 0.2 + 0.45 * 0.8 / 0.9.
        EXPECT_NEAR(straight.interpolator->GetYArray()[i], 0.2 + (x - 0.1) * 0.8 / 0.9, 1e-15);
    }
    // Below x1 the threshold value 0 is returned, not the shaped start of 0.2.
    EXPECT_EQ(straight.Evaluate(0.05), 0.0);

    // Highlight contrast 0.5: a local quadratic correction ending at 0.5.
    const qvCurve bent(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0.1, 0.2, 0.5);
    ASSERT_EQ(bent.interpolator->GetNumKnots(), 256u);
    EXPECT_EQ(bent.x1, 0.1);
    EXPECT_EQ(bent.highlightContrast, 0.5);
    for (uint32_t i = 0; i < 256; ++i) {
        const double x = bent.interpolator->GetXArray()[i];
        // u runs from -1 at x1 to 0 at the highlight contrast, so the lift fades as its square and
        // meets the base without a kink. At x = 0.3, u is -0.5 and the lift is 0.025, giving
        // 0.325. From 0.5 on the base is untouched.
        const double u = (x - 0.5) / 0.4;
        const double expected = x < 0.5 ? x + 0.1 * u * u : x;
        EXPECT_NEAR(bent.interpolator->GetYArray()[i], expected, 1e-13) << x;
    }
    EXPECT_NEAR(bent.Evaluate(0.1), 0.2, 1e-15);
}

TEST(qvCurve, ShapingModesThatLeaveTheBase) {
    // Each case leaves the change at x1 at 0: the result is the base sampled
    // from x1 to 1.
    struct Case { Enum mode; double y1; };
    // The base value at 0.3 is 0.3. ALLOW_BOTH takes that value and disregards y1 = 0.7. The
    // one-sided modes drop a change in the wrong direction: 0.1 would be a decrease and 0.5 an
    // increase.
    for (const Case& k : {Case{qvCurve::ALLOW_BOTH, 0.7}, Case{qvCurve::ALLOW_INCREASE_ONLY, 0.1},
                          Case{qvCurve::ALLOW_DECREASE_ONLY, 0.5}}) {
        const qvCurve c(false, k.mode, 0, 0.3, k.y1, 0.5);
        ASSERT_EQ(c.interpolator->GetNumKnots(), 256u);
        for (uint32_t i = 0; i < 256; ++i)
            EXPECT_NEAR(c.interpolator->GetYArray()[i], c.interpolator->GetXArray()[i], 1e-15);
    }
}

TEST(qvCurve, ShapingFromItsOwnKnots) {
    qvCurve c = KnottedCurve(Doubles{0, 0.5, 1}, Doubles{0, 0.7, 1}, true);
    // The expected values must come from a separate copy, because the next call overwrites the
    // knots it is also reading as its base. The base has to be sampled in full before it is
    // replaced; the first sample, at 0.2, is then 0.28.
    const qvCurve before(c);
    c.ShapeFromBase(c.interpolator, qvCurve::ALLOW_BOTH, 0.2, 0.5, 1.0);
    ASSERT_EQ(c.interpolator->GetNumKnots(), 256u);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(c.interpolator->GetYArray()[i], before.Evaluate(c.interpolator->GetXArray()[i]));
}

TEST(qvCurve, ShapedStartBelowZeroMovesX1) {
    // A falling correction that takes the start below zero.
    const qvCurve c(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0.1, -0.05, 0.5);
    // The part below zero is cut off by moving x1 right to where the curve crosses zero. If the
    // correction has the same quadratic form as in ShapingFromTheIdentity, x - 0.15 * u * u
    // reaches 0 near x = 0.129.
    EXPECT_GT(c.x1, 0.1);
    ASSERT_EQ(c.interpolator->GetNumKnots(), 256u);
    EXPECT_EQ(c.interpolator->GetXArray()[0], c.x1);
    // The tolerance equals the target, so only values from 0 to 2e-9 pass: the new start may sit a
    // hair above zero but not below it.
    EXPECT_NEAR(c.Evaluate(c.x1), 1e-9, 1e-9);
    EXPECT_EQ(c.Evaluate(c.x1 - 1e-6), 0.0);
    EXPECT_EQ(c.interpolator->GetXArray().back(), 1.0);
}

TEST(qvCurve, StartBarelyBelowZeroKeepsAFiniteX1) {
    // Knots that reach past 1 with a start a hair below 0: the inverse the
    // threshold is read from has no finite value there.
    const qvCurve c(false, {0, 0.113341, 0.6, 13}, {0, -6.75841e-09, 0.5, 1}, qvCurve::ALLOW_BOTH, 0,
                    0.113341, -6.75841e-09, 1.0);
    // The curve climbs from just under 0 towards 0.5 right after x1, so the crossing lies only
    // slightly to the right of 0.113341.
    EXPECT_TRUE(std::isfinite(c.x1));
    EXPECT_GE(c.x1, 0.113341);
    EXPECT_LT(c.x1, 0.12);
}

TEST(qvCurve, ShapingFromABaseAtOneIsRefused) {
    // Knots that reach 1 before x1: the proportional correction has no value.
    EXPECT_EQ(Failure([] {
                  // The correction is scaled by one minus the base value at x1. The base is
                  // already 1 at 0.8, so that divisor would be 0.
                  qvCurve(false, Doubles{0, 0.5, 1}, Doubles{0, 1, 1}, qvCurve::ALLOW_BOTH, 0, 0.8, 0.9, 1.0);
              }).first,
              27);
}

TEST(qvCurve, SetKnotsTrimsAtX1) {
    qvCurve c(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0.2, 0, 1);
    c.SetKnots(Doubles{0, 0.1, 0.2, 0.5, 1}, Doubles{0, 0.1, 0.3, 0.6, 1});
    // Knots at 0 and 0.1 fall below x1 and are dropped; a knot exactly at x1 stays as the new
    // first one.
    EXPECT_EQ(c.interpolator->GetXArray(), (Doubles{0.2, 0.5, 1}));
    EXPECT_DOUBLE_EQ(c.interpolator->GetYArray()[0], 0.3);

    qvCurve d(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0.5, 0, 1);
    // Trimming at 0.5 would leave a single knot, too few for a curve. The call fails, yet the
    // interpolator then holds the new lists untrimmed, so callers can't count on the old knots
    // surviving a failure.
    EXPECT_EQ(Failure([&] { d.SetKnots(Doubles{0, 0.2, 0.5}, Doubles{0, 0.2, 0.5}); }).first, 27);
    EXPECT_EQ(d.interpolator->GetXArray(), (Doubles{0, 0.2, 0.5}));
}

TEST(qvCurve, ConstructionFailures) {
    // In turn: x1 beyond the end of the curve at 1, a single knot, and knot lists of different
    // lengths.
    EXPECT_EQ(Failure([] { qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 1.5, 0, 1); }).first, 27);
    EXPECT_EQ(Failure([] { qvCurve(true, Doubles{0}, Doubles{0}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1); }).first,
              27);
    EXPECT_EQ(Failure([] { qvCurve(true, Doubles{0, 1}, Doubles{0}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0.5, 1); }).first,
              27);
    // A gamma curve is a valid qv1DFunction but has no knots to take over. A null pointer is
    // refused with the same code.
    const qvCountedPointer<qv1DFunction> gamma(new qv1DGammaCurve(2.2));
    EXPECT_EQ(Failure([&] { qvCurve(gamma, false, 0, 0); }).second,
              "Invalid qv1DFunction specified in qvCurve init");
    EXPECT_EQ(Failure([&] { qvCurve(gamma, false, 0, 0); }).first, 26);
    EXPECT_EQ(Failure([] { qvCurve(qvCountedPointer<qv1DFunction>(), false, 0, 0); }).first, 26);
}

TEST(qvCurve, FromAnInterpolator) {
    // The counted pointer on the next line owns this object; the raw pointer is kept only to
    // change its knots later, so it must not be deleted here.
    qv1DLinearInterpolator* linear = new qv1DLinearInterpolator();
    const qvCountedPointer<qv1DFunction> function(linear);
    linear->SetKnots(Doubles{0.4, 0.7, 1.0}, Doubles{0.0, 0.5, 1.0});
    const qvCurve c(function, false, 0.0, 0.0);
    // Its value at x1 is 0: the knots are kept, extended down to 0.
    const Doubles& x = c.interpolator->GetXArray();
    // Eight inserted knots plus the three given ones.
    ASSERT_EQ(x.size(), 11u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(Doubles(x.end() - 3, x.end()), (Doubles{0.4, 0.7, 1.0}));
    // The linear flag passed in decides the interpolator type, not the type of the source
    // function.
    EXPECT_NE(dynamic_cast<qv1DHermiteInterpolator*>(c.interpolator.Get()), nullptr);
    // Changing the source afterwards must not affect the curve, which shows that the knots were
    // copied and not shared.
    linear->SetKnots(Doubles{0, 1}, Doubles{1, 1});
    EXPECT_DOUBLE_EQ(c.Evaluate(0.7), 0.5);
}

TEST(qvCurve, ExtendKnotsToStartInsertsEightKnots) {
    qvCurve c = KnottedCurve(Doubles{0.4, 0.7, 1.0}, Doubles{0.3, 0.6, 1.0});
    EXPECT_TRUE(c.ExtendKnotsToStart(0.0));
    // The gap from 0 to the first knot at 0.4 is split into eight steps of 0.05, and the original
    // knots follow unchanged.
    const Doubles expected{0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.7, 1.0};
    ASSERT_EQ(c.interpolator->GetNumKnots(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(c.interpolator->GetXArray()[i], expected[i], 1e-15);
    // Start above the first knot: the inserted knot would lie after it.
    qvCurve d = KnottedCurve(Doubles{0.0, 1.0}, Doubles{0.0, 1.0});
    EXPECT_EQ(Failure([&] { d.ExtendKnotsToStart(0.5); }).first, 27);
}

TEST(qvCurve, InversionRefusesCurvesThatDoNotRise) {
    // A flat stretch is refused just like a falling curve, since one y would then belong to many x
    // values.
    for (const Doubles& y : {Doubles{0, 0.5, 0.5, 1}, Doubles{1, 0.6, 0.3, 0}}) {
        const qvCurve c = KnottedCurve(Doubles{0, 0.3, 0.6, 1}, y);
        EXPECT_EQ(Failure([&] { c.CreateInverseCurve(false, 0); }).first, 24);
        EXPECT_EQ(Failure([&] { c.CreateInverseCurve(false, 0); }).second,
                  "Attempt to invert a non-monotonic curve");
    }
}

TEST(qvCurve, InverseOfAShapedCurve) {
    const qvCurve c(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.1, 0.2, 0.5);
    const qvCountedPointer<qvCurve> inverse = c.CreateInverseCurve(false, 4096);
    EXPECT_TRUE(inverse->invertedCurve);
    // The inverse swaps the axes, so its threshold is the forward value at x1, here 0.2.
    EXPECT_DOUBLE_EQ(inverse->x1, c.Evaluate(0.1));
    // The round trip starts at x1, because everything below it maps to 0 and can't be recovered.
    // The tolerance allows for an inverse built from sampled points.
    for (double x = 0.1; x <= 1.0; x += 0.01) EXPECT_NEAR(inverse->Evaluate(c.Evaluate(x)), x, 2e-4);
}

TEST(qvCurve, CopiesOwnTheirInterpolator) {
    qvCurve source = KnottedCurve(Doubles{0, 0.5, 1}, Doubles{0, 0.7, 1});
    // These values differ from the constructor's, so a copy that failed to carry them over would
    // show.
    source.highlightContrast = 0.5;
    source.allowY1ChangeMode = qvCurve::ALLOW_BOTH;
    qvCurve copy(source);
    // The target starts out linear, so assignment has to replace the interpolator's type as well
    // as its knots.
    qvCurve assigned = KnottedCurve(Doubles{0, 1}, Doubles{0, 1}, true);
    assigned = source;
    const qvCurve& self = assigned;
    // Self-assignment must leave the interpolator intact, and the loop below checks this object
    // afterwards.
    assigned = self;
    const qvCountedPointer<qvCurve> clone = source.Clone();
    for (const qvCurve* c : {&copy, &assigned, clone.Get()}) {
        EXPECT_NE(c->interpolator.Get(), source.interpolator.Get());
        EXPECT_FALSE(c->linearInterpolateMode);
        const auto* h = dynamic_cast<const qv1DHermiteInterpolator*>(c->interpolator.Get());
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(h->GetNoOvershoot());
        EXPECT_EQ(c->highlightContrast, 0.5);
        EXPECT_EQ(c->allowY1ChangeMode, qvCurve::ALLOW_BOTH);
        EXPECT_EQ(c->interpolator->GetYArray(), source.interpolator->GetYArray());
    }
    // The caller's pointer is the clone's sole owner.
    EXPECT_EQ(clone.GetCount(), 1);
    copy.SetKnots(Doubles{0, 1}, Doubles{0, 0.5});
    EXPECT_EQ(source.interpolator->GetYArray(), (Doubles{0, 0.7, 1}));
}

TEST(qvCurve, ResampleEndsOnTheLastKnot) {
    const qvCurve c = KnottedCurve(Doubles{0, 0.7}, Doubles{0, 0.7}, true);
    Doubles x, y;
    c.ResampleKnots(x, y, 7);
    ASSERT_EQ(x.size(), 7u);
    // The comparison is exact: the last sample must be the last knot itself, as adding up steps of
    // 0.7 / 6 could miss it by rounding.
    EXPECT_EQ(x.back(), 0.7);
    EXPECT_EQ(y, c.Evaluate(x, true));
    // A single sample lands on the last knot, not the first. With one sample there is no interval
    // to divide by, so it is a case of its own.
    c.ResampleKnots(x, y, 1);
    EXPECT_EQ(x, Doubles{0.7});
    EXPECT_EQ(Failure([&] { c.ResampleKnots(x, y, 0); }).first, 29);
}

TEST(qvCurve, AdaptKnotCount) {
    struct Case {
        const char* name;
        Doubles x, y;
        bool linear;
        size_t entries;
        uint32_t count;
    };
    // The steeper line needs 100 samples and the half slope 30. A longer incoming list keeps its
    // own length, as 50 does against 30, but 4096 caps the result for both the kink and the 5000
    // entries.
    const Case cases[] = {
        {"slope 1, 3 entries", {0, 1}, {0, 1}, false, 3, 100},
        {"slope 1, 150 entries", {0, 1}, {0, 1}, false, 150, 150},
        {"slope 0.5, 3 entries", {0, 1}, {0, 0.5}, false, 3, 30},
        {"slope 0.5, 50 entries", {0, 1}, {0, 0.5}, false, 50, 50},
        {"sharp kink", {0, 0.5, 1}, {0, 0, 1}, true, 3, 4096},
        {"more entries than the cap", {0, 1}, {0, 1}, false, 5000, 4096},
    };
    for (const Case& k : cases) {
        const qvCurve c = KnottedCurve(k.x, k.y, k.linear);
        // The lists hold only zeros, since their length is what matters here; resampling replaces
        // the contents.
        Doubles x(k.entries, 0.0), y(k.entries, 0.0);
        uint32_t count = 0;
        Doubles& result = qvCurve::AdaptKnotCount(c, x, y, count, 0.00015);
        EXPECT_EQ(&result, &x);
        EXPECT_EQ(count, k.count) << k.name;
        ASSERT_EQ(x.size(), count) << k.name;
        EXPECT_EQ(x.back(), k.x.back()) << k.name;
    }

    // Two entries come back unchanged, whatever the curve.
    const qvCurve kink = KnottedCurve(Doubles{0, 0.5, 1}, Doubles{0, 0, 1}, true);
    // These points lie nowhere on the curve, so finding them again proves that nothing was
    // resampled, although the same kink with three entries goes to 4096.
    Doubles x{3, 4}, y{5, 6};
    uint32_t count = 0;
    qvCurve::AdaptKnotCount(kink, x, y, count, 0.00015);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(x, (Doubles{3, 4}));
    EXPECT_EQ(y, (Doubles{5, 6}));
}

TEST(qvCurve, AdaptKnotCountOfBareLists) {
    Doubles x{0, 0.5, 1}, y{0, 0.5, 1};
    uint32_t count = 0;
    // This form builds the curve from the lists themselves and gives the same 100 samples for
    // slope 1 as above.
    qvAdaptKnotCount(x, y, count, 0.00015);
    EXPECT_EQ(count, 100u);
    ASSERT_EQ(y.size(), 100u);
    EXPECT_NEAR(y[50], x[50], 1e-12);

    struct Case { Doubles x, y; const char* message; };
    // Empty and one-entry lists share a message. The ordering message covers a list that drops
    // from 0.6 to 0.5 and also one that rises but starts at 1.5.
    for (const Case& k : {Case{{0}, {0}, "At least two knot points required"},
                          Case{{}, {}, "At least two knot points required"},
                          Case{{0, 1}, {0, 1, 2}, "X and Y knot arrays must be same length"},
                          Case{{0, 0.6, 0.5}, {0, 1, 2}, "X knot values are not monotonically increasing"},
                          Case{{1.5, 2}, {0, 1}, "X knot values are not monotonically increasing"}}) {
        Doubles kx = k.x, ky = k.y;
        // The 7 is a marker: a refused call must leave both the x list and the count as they were.
        uint32_t n = 7;
        EXPECT_EQ(Failure([&] { qvAdaptKnotCount(kx, ky, n, 0.00015); }).second, k.message);
        EXPECT_EQ(kx, k.x);
        EXPECT_EQ(n, 7u);
    }
}

TEST(qvCurve, EnforceMinimumSlope) {
    qvCurve c = KnottedCurve(Doubles{0, 0.5, 0.6, 1}, Doubles{0, 0.5, 0.5, 1}, true);
    c.EnforceMinimumSlope(0.01);
    const Doubles& y = c.interpolator->GetYArray();
    EXPECT_EQ(y[0], 0.0);
    // The flat piece is 0.1 wide, so slope 0.01 needs a rise of 0.001. It is shared evenly around
    // 0.5, and the end knots stay fixed.
    EXPECT_NEAR(y[1], 0.4995, 1e-15);
    EXPECT_NEAR(y[2], 0.5005, 1e-15);
    EXPECT_EQ(y[3], 1.0);

    qvCurve two = KnottedCurve(Doubles{0, 1}, Doubles{0.2, 0.9});
    two.EnforceMinimumSlope(0.5);
    // With no inner knot there is nothing to move, and the slope of 0.7 already exceeds 0.5.
    EXPECT_EQ(two.interpolator->GetYArray(), (Doubles{0.2, 0.9}));

    // One curve ends where it starts and the other falls from 1 to 0, so with fixed ends neither
    // has a net rise to share out. The call fails before the knots are changed.
    for (const Doubles& flat : {Doubles{0.5, 0.2, 0.5}, Doubles{1.0, 0.5, 0.0}}) {
        qvCurve f = KnottedCurve(Doubles{0, 0.5, 1}, flat, true);
        EXPECT_EQ(Failure([&] { f.EnforceMinimumSlope(0.01); }).second,
                  "Negatively sloped curve where slope must be positive");
        EXPECT_EQ(f.interpolator->GetYArray(), flat);
    }
}

}  // namespace
