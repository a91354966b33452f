// The Gauss-Newton minimiser: convergence, step rules, the minimum-norm step,
// early ends and the allocation-free iteration.
#include "Minimization/qvNewton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Qorvel/Minimization/qvMinimizationTestSupport.h"
#include "qvAllocationCounter.h"

namespace {

// Residuals A x - b of a fixed matrix.
LambdaObjective::Fn NewtonLinear(std::vector<std::vector<double>> a, std::vector<double> b) {
    return [a, b](const std::vector<double>& v, std::vector<double>& r) {
        for (size_t i = 0; i < a.size(); ++i) {
            double s = -b[i];
            for (size_t j = 0; j < v.size(); ++j) s += a[i][j] * v[j];
            r.push_back(s);
        }
    };
}

qvParameterVector NewtonVector(std::vector<double> values, double lower, double upper) {
    qvParameterVector p(values);
    std::vector<qvParameterStatus> st(values.size(), qvParameterBounded);
    p.SetStatus(st);
    p.SetBounds(std::vector<double>(values.size(), lower), std::vector<double>(values.size(), upper));
    return p;
}

}  // namespace

TEST(qvNewton, ConvergesAndEndsByTheRules) {
    // Linear least squares in three values converges in one step; a start
    // within the tolerance returns at once with the status untouched.
    const auto lin = NewtonLinear({{1, 0.2, 0}, {0.1, 1, 0.3}, {0, 0.4, 1}}, {0.5, 0.4, 0.3});
    {
        LambdaObjective obj(lin);
        qvNewton newton(&obj);
        EXPECT_EQ(newton.maxIterations, 50u);
        EXPECT_DOUBLE_EQ(newton.tolerance, 1e-6);
        qvParameterVector p = NewtonVector({0.2, 0.2, 0.2}, 0, 1);
        uint32_t status = 99;
        const double f = newton.Minimize(p, status);
        EXPECT_LT(f, 1e-12);
        EXPECT_LE(status, 2u);
        std::vector<double> r;
        obj.Residuals(p, r);
        for (double v : r) EXPECT_NEAR(v, 0.0, 1e-7);
        // Started at the solution: no iteration (the last count stays).
        const uint32_t before = newton.iterations;
        uint32_t none = 77;
        newton.Minimize(p, none);
        EXPECT_EQ(none, 0u);
        EXPECT_EQ(newton.iterations, before);
    }

    struct Case {
        const char* what;
        LambdaObjective::Fn fn;
        std::vector<double> start;
        double lower, upper;
        uint32_t maxIterations;
        std::vector<double> expected;  // values after the minimisation
        uint32_t status;
    };
    const Case cases[] = {
        // r = x - 0.8 inside [0, 0.5]: the full step to 0.8 is cut to 0.9 of
        // the way to the upper bound, 0.1 + 0.9 * 0.4.
        {"step cut at the upper bound", Offset(0.8), {0.1}, 0, 0.5, 1, {0.46}, 1},
        {"step cut at the lower bound", Offset(-0.8), {0.3}, -0.2, 0.5, 1, {0.3 - 0.9 * 0.5}, 1},
        // Every step overshoots: three non-improving iterations end it after
        // two counted ones, with the start kept as the best.
        {"three failures end it",
         [](const std::vector<double>& v, std::vector<double>& r) {
             r.push_back(10.0 * std::fabs(v[0] - 0.5) + 1.0);
         },
         {0.55}, 0, 1, 50, {0.55}, 2},
        // A value without effect: zero pivot, nothing moves.
        {"zero Jacobian column",
         [](const std::vector<double>& v, std::vector<double>& r) {
             r.push_back(v[0] - 0.3);
             r.push_back(v[0] + 0.1);
             r.push_back(0.2);
         },
         {0.6, 0.4}, 0, 1, 50, {0.6, 0.4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LambdaObjective obj(c.fn);
        qvNewton newton(&obj);
        newton.maxIterations = c.maxIterations;
        qvParameterVector p = NewtonVector(c.start, c.lower, c.upper);
        uint32_t status = 99;
        newton.Minimize(p, status);
        EXPECT_EQ(status, c.status);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(p.GetValue(uint32_t(i)), c.expected[i], 1e-9);
    }
}

TEST(qvNewton, MinimumNormStepAndFactorisation) {
    // Three residuals, four values: the step solves J d = -r with d in the
    // row space of J (no component along J's null space).
    const std::vector<std::vector<double>> a = {{1, 0.2, 0, 0.5}, {0.1, 1, 0.3, 0.5}, {0, 0.4, 1, 0.5}};
    qvMatrix jt(4, 3, 0.0);
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 4; ++j) jt(j, i) = a[i][j];
    const qvMatrix original = jt;
    qvMatrix g;
    ASSERT_TRUE(qvNewton::Factorize(jt, g));
    // G * A0 = R, R upper triangular with a non-negative diagonal.
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            double s = 0.0;
            for (uint32_t j = 0; j < 4; ++j) s += g(i, j) * original(j, k);
            EXPECT_NEAR(s, i > k ? 0.0 : jt(i, k), 1e-12);
        }
    for (uint32_t i = 0; i < 3; ++i) EXPECT_GE(jt(i, i), 0.0);

    const std::vector<double> r = {0.3, -0.2, 0.1};
    std::vector<double> work, d;
    ASSERT_TRUE(qvNewton::SolveStep(jt, g, r, 4, work, d));
    for (uint32_t i = 0; i < 3; ++i) {
        double s = 0.0;
        for (uint32_t j = 0; j < 4; ++j) s += a[i][j] * d[j];
        EXPECT_NEAR(s, -r[i], 1e-12);
    }
    // The last row of G spans the null space of J.
    double along = 0.0;
    for (uint32_t j = 0; j < 4; ++j) along += g(3, j) * d[j];
    EXPECT_NEAR(along, 0.0, 1e-12);

    // A growth above 10000 ends the factorisation as a failure.
    qvMatrix steep(3, 2, 0.0);
    steep(0, 0) = 1.0;
    steep(0, 1) = 1.0;
    steep(1, 1) = 1e-5;
    EXPECT_FALSE(qvNewton::Factorize(steep, g));
}

TEST(qvNewton, IterationsAllocateNothingAfterTheFirstRun) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP();
    struct Fixed : qvObjectiveFunction {
        double Residuals(const qvParameterVector& p, std::vector<double>& r) override {
            r.resize(3);
            r[0] = p.GetValue(0) * p.GetValue(0) - 0.2;
            r[1] = p.GetValue(1) + 0.3 * p.GetValue(2) - 0.4;
            r[2] = p.GetValue(2) * p.GetValue(1) - 0.1;
            return 0.0;
        }
    } obj;
    qvNewton newton(&obj);
    qvParameterVector p = NewtonVector({0.9, 0.9, 0.9}, 0, 1);
    newton.Minimize(p);
    p = NewtonVector({0.9, 0.9, 0.9}, 0, 1);
    // The base's free-value list is the one allocation of a minimisation.
    const long count = qvAllocationsOf([&] { newton.Minimize(p); });
    EXPECT_LE(count, 1);
    EXPECT_GT(newton.iterations, 1u);
}
