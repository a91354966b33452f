/*
 * Checks the numeric gradient, three minimisers, the linear solver and the random generator on
 * small problems with known answers. The objectives are lambdas that write residuals, and the
 * value minimised is the sum of their squares: Offset(3.0) started at 0 has the value 9. A
 * minimiser takes the objective by pointer, starts from the values in a qvParameterVector, leaves
 * its end point there and returns an objective value. Many iteration and evaluation counts are
 * checked exactly, so a change to a step size or stopping rule shows up here even when the minimum
 * is still found.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Minimization/qvBFGS.h"
#include "Minimization/qvBrent1DMinimization.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvSolveLinearSystem.h"
#include "Minimization/qvUniformRandomGenerator.h"
#include "qvMinimizationTestSupport.h"

using V = std::vector<double>;

// ------------------------------------------------------------------ gradient

TEST(qvObjectiveFunction, NumericGradient) {
    LambdaObjective f(Offset(3.0));
    qvParameterVector p(1);
    V g;
    // The flag `true` asks for a compact gradient without fixed parameters, as a later test shows.
    // The parameter starts at 0, where (p - 3)^2 has the slope 2 * (0 - 3) = -6.
    EXPECT_FALSE(f.Gradient(p, g, true));
    ASSERT_EQ(g.size(), 1u);
    EXPECT_NEAR(g[0], -6.0, 1e-5);
}

TEST(qvObjectiveFunction, FlatParameterRestartsEveryTryAndZeroesTheRest) {
    // Residuals ignore parameter 1; parameter 2 matters but comes after it.
    LambdaObjective f([](const V& v, V& r) { r = {v[0] - 1.0, v[2] - 2.0}; });
    qvParameterVector p(3);
    V g;
    f.Gradient(p, g, false);
    ASSERT_EQ(g.size(), 3u);
    // The value at the start is 1 + 4 = 5. With v[0] at 0.1 it is 0.81 + 4 = 4.81, so the
    // difference quotient is -1.9 instead of -2, hence the wide tolerance.
    EXPECT_NEAR(g[0], -2.0, 0.2);  // last try used steps of 0.1
    EXPECT_EQ(g[1], 0.0);
    // The true slope here is -4. Zero is reported because each try ends at the flat parameter 1
    // and never gets to parameter 2.
    EXPECT_EQ(g[2], 0.0);
    // One SumOfSquares for f0, then two per try.
    EXPECT_EQ(f.calls, 1 + 6 * 2);
}

TEST(qvObjectiveFunction, BackwardStepAtUpperBoundAndFixedEntries) {
    LambdaObjective f([](const V& v, V& r) { r = {v[0] - 3.0, v[1], v[2]}; });
    qvParameterVector p(V{5.0, 1.0, 2.0});
    // The value sits on its upper bound, so a forward step would leave the allowed range and the
    // difference has to be taken backwards.
    p.SetParameter(1, 1.0, qvParameterBounded, 0.0, 1.0);
    p.SetStatus(0, qvParameterFixed);
    V g;
    EXPECT_TRUE(f.Gradient(p, g, false));
    ASSERT_EQ(g.size(), 3u);
    // The slope at 5 would be 4, but a fixed parameter keeps its place in the full gradient with a
    // zero.
    EXPECT_EQ(g[0], 0.0);
    EXPECT_NEAR(g[1], 2.0, 1e-5);
    EXPECT_NEAR(g[2], 4.0, 1e-5);
    // The difference steps are made in p itself, so each value has to be put back exactly.
    EXPECT_EQ(p.GetValue(1), 1.0);  // restored
    EXPECT_TRUE(f.Gradient(p, g, true));
    // In the compact form the fixed entry is left out, so the index in g is no longer the
    // parameter index.
    EXPECT_EQ(g.size(), 2u);
}

// --------------------------------------------------------------------- BFGS

TEST(qvBFGS, ResidualOffsetWorkedExample) {
    LambdaObjective f(Offset(3.0));
    qvBFGS bfgs(&f);
    qvParameterVector p(1);
    // Starts at a value that cannot be the answer, to show that Minimize overwrites it.
    uint32_t iterations = 99;
    const double result = bfgs.Minimize(p, iterations);
    EXPECT_EQ(iterations, 8u);
    EXPECT_LT(result, 1e-6);
    // Consistent with the end point: 3.0008 is about 0.00084 from the target, and its square is
    // about 7e-7.
    EXPECT_NEAR(result, 7.0e-7, 0.5e-7);
    EXPECT_NEAR(p.GetValue(0), 3.0008, 1e-4);
}

TEST(qvBFGS, FirstStepIsLimitedToGoldenFraction) {
    V points;
    LambdaObjective f([&points](const V& v, V& r) {
        points.push_back(v[0]);
        r = {v[0] - 3.0};
    });
    qvBFGS bfgs(&f);
    qvParameterVector p(1);
    bfgs.Minimize(p);
    // Start, gradient (f0 and the forward step), then the line search at
    // 0.618 of the full step 6.
    ASSERT_GT(points.size(), 3u);
    // The slope at 0 is -6, so the full step is +6 and the first trial lies near 3.708. The
    // tolerance allows for the error of the numeric slope.
    EXPECT_NEAR(points[3], 6.0 * 0.6180339887498948, 1e-5);

    V lo{-10.0}, hi{2.0}, xi{6.0}, x{0.0};
    double step = 1.0;
    bfgs.LimitStepToBounds(step, xi, x, lo, hi);
    // Moving from 0 along 6 meets the bound 2 after 2/6 of the step. The golden fraction of that
    // ends at about 1.236, short of the bound.
    EXPECT_DOUBLE_EQ(step, 2.0 / 6.0 * 0.6180339887498948);
    // No room left: the coordinate is frozen and the step stays whole.
    x = {2.0};
    step = 1.0;
    bfgs.LimitStepToBounds(step, xi, x, lo, hi);
    EXPECT_EQ(xi[0], 0.0);
    // With its only direction entry set to 0, no bound limits the step any more, so only the
    // golden fraction is applied.
    EXPECT_DOUBLE_EQ(step, 0.6180339887498948);
}

TEST(qvBFGS, NoIterationsOrNoPass) {
    // Both rows must return the untouched start, one because no iteration is allowed, the other
    // because the value is too large for a pass to begin.
    struct Case { uint32_t maxIterations; double start, target; };
    // The second starts at a value of about 1e39, above the pass threshold.
    const Case cases[] = {{0, 0.0, 3.0}, {200, 0.0, 3.1622776601683795e19}};
    for (const Case& c : cases) {
        LambdaObjective f(Offset(c.target));
        qvBFGS bfgs(&f);
        bfgs.maxIterations = c.maxIterations;
        qvParameterVector p(V{c.start});
        uint32_t iterations = 7;
        // Both cases start at 0, so the value there is simply the target squared.
        const double start = c.target * c.target;
        EXPECT_EQ(bfgs.Minimize(p, iterations), start);
        EXPECT_EQ(iterations, 0u);
        EXPECT_EQ(p.GetValue(0), c.start);
    }
}

TEST(qvBFGS, FreeParameterMayOvershootItsUpperBound) {
    LambdaObjective f(Offset(3.0));
    qvBFGS bfgs(&f);
    qvParameterVector p(1);
    // SetBounds gives a range but does not make the parameter qvParameterBounded, so the end point
    // may pass 2 slightly on its way to 3. The next test sets the status and gets a hard limit.
    p.SetBounds(0, -10.0, 2.0);
    bfgs.Minimize(p);
    EXPECT_GT(p.GetValue(0), 2.0);
    EXPECT_LT(p.GetValue(0), 2.1);
}

TEST(qvBFGS, BoundedParameterIsClamped) {
    LambdaObjective f(Offset(3.0));
    qvBFGS bfgs(&f);
    qvParameterVector p(1);
    p.SetParameter(0, 0.0, qvParameterBounded, -10.0, 2.0);
    const double result = bfgs.Minimize(p);
    EXPECT_LE(p.GetValue(0), 2.0);
    EXPECT_NEAR(p.GetValue(0), 2.0, 1e-3);
    // The best value within the bounds is (2 - 3)^2 = 1, so a clearly smaller result would belong
    // to a point outside them.
    EXPECT_GE(result, 1.0 - 1e-3);
}

TEST(qvBFGS, TwoDimensionalQuadraticAndFixedParameter) {
    // This is the Rosenbrock function, with its curved valley along v[1] = v[0]^2 and its minimum
    // at (1, 1). The fixed third parameter adds a constant 16 to the value.
    LambdaObjective f([](const V& v, V& r) {
        r = {v[0] - 1.0, 10.0 * (v[1] - v[0] * v[0]), v[2]};
    });
    qvBFGS bfgs(&f);
    // Along the valley floor the value changes little while the parameters still move far, so the
    // stopping test is tightened.
    bfgs.tolerance = 1e-12;
    qvParameterVector p(V{-1.2, 1.0, 4.0});
    p.SetStatus(2, qvParameterFixed);
    bfgs.Minimize(p);
    EXPECT_NEAR(p.GetValue(0), 1.0, 1e-3);
    EXPECT_NEAR(p.GetValue(1), 1.0, 2e-3);
    EXPECT_EQ(p.GetValue(2), 4.0);
}

// ------------------------------------------------------- Levenberg-Marquardt

TEST(qvLevenbergMarquardt, ResidualOffsetWorkedExample) {
    LambdaObjective f(Offset(3.0));
    qvLevenbergMarquardt lm(&f);
    EXPECT_EQ(lm.maxIterations, 100u);
    qvParameterVector p(1);
    uint32_t iterations = 0;
    const double result = lm.Minimize(p, iterations);
    // The residual is linear in the parameter, which suits this method: two iterations, against
    // eight for BFGS on the same problem.
    EXPECT_EQ(iterations, 2u);
    EXPECT_LT(result, 1e-6);
    EXPECT_NEAR(p.GetValue(0), 2.9999998, 1e-7);
    EXPECT_FALSE(lm.LinearSolveFailed());
}

TEST(qvLevenbergMarquardt, StartBeyondBoundIsPulledBack) {
    LambdaObjective f(Offset(3.0));
    qvLevenbergMarquardt lm(&f);
    // A single iteration leaves the effect of the first evaluation visible.
    lm.maxIterations = 1;
    qvParameterVector p(V{5.0});
    p.SetBounds(0, 0.0, 4.0);
    uint32_t iterations = 0;
    // The first evaluation is at 5 + 0.9 * (4 - 5) = 4.1, while the point stays at 5.
    EXPECT_DOUBLE_EQ(lm.Minimize(p, iterations), 1.1 * 1.1);
    EXPECT_EQ(iterations, 1u);
    // The returned 1.21 belongs to the pulled-back point 4.1; at 5 the value would be 4.
    EXPECT_EQ(p.GetValue(0), 5.0);
}

TEST(qvLevenbergMarquardt, StepsStopShortOfBounds) {
    LambdaObjective f(Offset(3.0));
    qvLevenbergMarquardt lm(&f);
    qvParameterVector p(V{0.0});
    // The minimum at 3 lies outside, so the run closes in on 2 without touching it. Here SetBounds
    // alone is enough to hold the parameter, unlike in BFGS.
    p.SetBounds(0, -1.0, 2.0);
    lm.Minimize(p);
    EXPECT_LT(p.GetValue(0), 2.0);
    EXPECT_GT(p.GetValue(0), 1.99);
}

TEST(qvLevenbergMarquardt, ParameterWithoutInfluenceEndsAfterTwoPasses) {
    LambdaObjective f([](const V&, V& r) { r = {1.0, 2.0}; });
    qvLevenbergMarquardt lm(&f);
    qvParameterVector p(V{0.25, 0.5});
    uint32_t iterations = 0;
    // The residuals are constant, so the value is 1 + 4 = 5 wherever the parameters are, and no
    // step can lower it.
    EXPECT_EQ(lm.Minimize(p, iterations), 5.0);
    EXPECT_EQ(iterations, 2u);
    EXPECT_EQ(p.GetValue(0), 0.25);
    EXPECT_EQ(p.GetValue(1), 0.5);

    // The second pass above comes from the restart; without it the run ends after the first.
    lm.restart = false;
    lm.Minimize(p, iterations);
    EXPECT_EQ(iterations, 1u);
}

TEST(qvLevenbergMarquardt, FixedParametersStayAndFitConverges) {
    // y = c0 * exp(c1 * t) sampled without noise, with a fixed offset parameter.
    const V t{0, 0.5, 1, 1.5, 2, 2.5};
    // Six residuals for two free parameters. The offset is fixed at its true 0.25, so the exact
    // minimum is 0 at (2, -0.7).
    LambdaObjective f([&t](const V& v, V& r) {
        for (double ti : t) r.push_back(v[0] * std::exp(v[1] * ti) + v[2] - (2.0 * std::exp(-0.7 * ti) + 0.25));
    });
    qvLevenbergMarquardt lm(&f);
    lm.tolerance = 1e-14;
    lm.relativeTolerance = 1e-10;
    qvParameterVector p(V{1.0, 0.0, 0.25});
    p.SetStatus(2, qvParameterFixed);
    lm.Minimize(p);
    EXPECT_NEAR(p.GetValue(0), 2.0, 1e-4);
    EXPECT_NEAR(p.GetValue(1), -0.7, 1e-4);
    EXPECT_EQ(p.GetValue(2), 0.25);
}

TEST(qvLevenbergMarquardt, HugeGradientScalesThePoint) {
    // A residual whose slope overflows the guard: the trial goes to 10 * xc.
    LambdaObjective f([](const V& v, V& r) { r = {v[0] < 2.0 ? -1e300 * (2.0 - v[0]) : 0.0}; });
    qvLevenbergMarquardt lm(&f);
    lm.maxIterations = 2;
    qvParameterVector p(V{1.5});
    lm.Minimize(p);
    EXPECT_DOUBLE_EQ(p.GetValue(0), 15.0);
}

TEST(qvLevenbergMarquardt, FailedSolveIsReportedNotConverged) {
    // Residuals become NaN at the Jacobian's backward step, so the damped
    // matrix has no usable row.
    LambdaObjective f([](const V& v, V& r) { r = {std::sqrt(v[0]) - 3.0}; });
    qvLevenbergMarquardt lm(&f);
    qvParameterVector p(V{0.0});
    uint32_t iterations = 0;
    const double result = lm.Minimize(p, iterations);
    EXPECT_TRUE(lm.LinearSolveFailed());
    // Still the value at the start, (0 - 3)^2 = 9, so a caller has to ask LinearSolveFailed to
    // tell this from a finished run.
    EXPECT_EQ(result, 9.0);
    EXPECT_EQ(iterations, 1u);
    EXPECT_EQ(p.GetValue(0), 0.0);
}

TEST(qvLevenbergMarquardt, CopiesRunIndependently) {
    LambdaObjective f1(Offset(3.0)), f2(Offset(-2.0));
    qvLevenbergMarquardt lm(&f1);
    lm.relativeTolerance = 1e-6;
    qvLevenbergMarquardt copy(lm);
    // Changes the copy only; `lm` must go on using f1, which the different end points 3 and -2
    // confirm.
    copy.SetObjective(&f2);
    qvParameterVector p1(1), p2(1);
    lm.Minimize(p1);
    copy.Minimize(p2);
    EXPECT_NEAR(p1.GetValue(0), 3.0, 1e-3);
    EXPECT_NEAR(p2.GetValue(0), -2.0, 1e-3);
    EXPECT_EQ(copy.relativeTolerance, 1e-6);
}

TEST(qvMinimization, WithoutObjective) {
    qvLevenbergMarquardt lm(nullptr);
    qvParameterVector p(V{1.0});
    uint32_t iterations = 5;
    // A null objective gives -1, which no sum of squares can be. The count is reset to 0 and the
    // parameters stay as they were.
    EXPECT_EQ(lm.Minimize(p, iterations), -1.0);
    EXPECT_EQ(iterations, 0u);
    EXPECT_EQ(p.GetValue(0), 1.0);
}

// --------------------------------------------------------------------- Brent

TEST(qvBrent1DMinimization, ParabolaWorkedExample) {
    // One start lies inside the interval and one on its lower bound; both must take the same six
    // iterations.
    for (double start : {0.5, 0.0}) {
        LambdaObjective f(Offset(0.3));
        qvBrent1DMinimization brent(&f);
        qvParameterVector p(V{start});
        p.SetBounds(0, 0.0, 1.0);
        uint32_t iterations = 0;
        // Exact equality is meant: the objective is itself a parabola, so a fitted parabola has
        // its minimum at 0.3.
        EXPECT_EQ(brent.Minimize(p, iterations), 0.0) << start;
        EXPECT_EQ(p.GetValue(0), 0.3) << start;
        EXPECT_EQ(iterations, 6u) << start;
    }
}

TEST(qvBrent1DMinimization, DegenerateIntervalAndNoIterations) {
    struct Case { double lo, hi, start; uint32_t maxIterations; double expected; };
    const Case cases[] = {
        {0.7, 0.7, 0.2, 200, 0.7},  // start on the bound: the first test converges
        {0.0, 1.0, 0.9, 0, 0.9},    // no step at all
        {0.0, 1.0, 1.5, 0, 0.5},    // outside: the midpoint
    };
    for (const Case& c : cases) {
        LambdaObjective f(Offset(0.3));
        qvBrent1DMinimization brent(&f);
        brent.maxIterations = c.maxIterations;
        qvParameterVector p(V{c.start});
        p.SetBounds(0, c.lo, c.hi);
        uint32_t iterations = 0;
        brent.Minimize(p, iterations);
        // The count is 1 in all three rows, even with a limit of 0, where BFGS reports 0.
        EXPECT_EQ(iterations, 1u);
        EXPECT_EQ(p.GetValue(0), c.expected);
    }
}

TEST(qvBrent1DMinimization, MinimisesAlongFirstFreeParameterOnly) {
    LambdaObjective f([](const V& v, V& r) { r = {std::cos(v[1]) + 1.0, v[2] - 1.0}; });
    qvBrent1DMinimization brent(&f);
    qvParameterVector p(V{7.0, 2.0, 5.0});
    // With parameter 0 fixed, the search runs along parameter 1. Parameter 2 is free as well but
    // comes later, so it stays at 5.
    p.SetStatus(0, qvParameterFixed);
    p.SetBounds(1, 0.0, 6.0);
    const double result = brent.Minimize(p);
    EXPECT_NEAR(p.GetValue(1), M_PI, 1e-3);
    // At pi the first residual is 0 and the second is 5 - 1 = 4, which leaves 16.
    EXPECT_NEAR(result, 16.0, 1e-9);
    EXPECT_EQ(p.GetValue(0), 7.0);
    EXPECT_EQ(p.GetValue(2), 5.0);
}

// ------------------------------------------------------------ linear systems

TEST(qvSolveLinearSystem, SolvesWithPivoting) {
    // The top left entry is 0, so elimination cannot begin without exchanging rows. The solution
    // is returned in b.
    std::vector<V> a{{0, 2, 1}, {1, 1, 1}, {2, 1, 0}};
    V b{5, 4, 4};  // x = (1, 2, 1)
    ASSERT_TRUE(qvSolveLinearSystem(a, b));
    EXPECT_NEAR(b[0], 1.0, 1e-12);
    EXPECT_NEAR(b[1], 2.0, 1e-12);
    EXPECT_NEAR(b[2], 1.0, 1e-12);

    std::vector<V> singular{{1, 2}, {2, 4}};  // zero pivot replaced, no failure
    V rhs{1, 2};
    EXPECT_TRUE(qvSolveLinearSystem(singular, rhs));

    // A system without equations counts as solved.
    std::vector<V> empty;
    V none;
    EXPECT_TRUE(qvSolveLinearSystem(empty, none));
}

TEST(qvSolveLinearSystem, ZeroRowOrWrongShapeLeavesInputsUnchanged) {
    // A row of zeros, a second row that is too short, and one row for two right-hand values.
    const std::vector<std::vector<V>> matrices{{{1, 2}, {0, 0}}, {{1, 2}, {3}}, {{1, 2}}};
    for (const auto& m : matrices) {
        std::vector<V> a = m;
        V b{1, 2};
        EXPECT_FALSE(qvSolveLinearSystem(a, b));
        // A refused system must come back exactly as given, so the caller still has its data.
        EXPECT_EQ(a, m);
        EXPECT_EQ(b, (V{1, 2}));
    }
}

// ------------------------------------------------------------------ random

TEST(qvUniformRandomGenerator, ReferenceSequence) {
    // 5489 is the usual default seed of the 32-bit Mersenne Twister, and 4123659995 is the value
    // the C++ standard gives for its 10000th draw.
    qvUniformRandomGenerator g(5489u);
    EXPECT_EQ(g.NextUInt32(), 3499211612u);
    EXPECT_EQ(g.NextUInt32(), 581869302u);
    // Two draws are already made and this loop makes 9997 more, so the next one is number 10000.
    for (int i = 2; i < 9999; ++i) g.NextUInt32();
    EXPECT_EQ(g.NextUInt32(), 4123659995u);  // the 10000th draw

    qvUniformRandomGenerator h(5489u);
    // The first draw is about 0.8147 of 2^32, and ten times that gives 8. The draw is scaled to
    // the range; a remainder by 10 would give 2.
    EXPECT_EQ(h.RandomInt(0, 9), 8);
    qvUniformRandomGenerator copy(h);
    // The copy takes over the state after one draw, so both continue with the same number.
    EXPECT_EQ(copy.NextUInt32(), h.NextUInt32());
}

TEST(qvUniformRandomGenerator, RandomIntRanges) {
    qvUniformRandomGenerator g(42u), reference(42u);
    // A reversed range returns the marker INT32_MIN.
    EXPECT_EQ(g.RandomInt(5, 4), INT32_MIN);  // consumes nothing
    EXPECT_EQ(g.RandomInt(7, 7), 7);
    // One draw on the reference matches both calls above, so a range of a single value still uses
    // up a draw.
    reference.NextUInt32();
    EXPECT_EQ(g.NextUInt32(), reference.NextUInt32());
    for (int i = 0; i < 1000; ++i) {
        const int32_t v = g.RandomInt(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
        // This range has 4294967295 values, more than an int32_t can count, so its width needs
        // wider or unsigned arithmetic. No upper check is needed, as the type cannot exceed
        // INT32_MAX.
        const int32_t w = g.RandomInt(INT32_MIN + 1, INT32_MAX);
        EXPECT_GE(w, INT32_MIN + 1);
    }
}
