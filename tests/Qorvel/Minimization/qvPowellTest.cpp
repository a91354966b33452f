/*
 * Runs the Powell minimiser on small least-squares problems whose minima are known, then at its
 * limits. Each problem is given as residuals, and the value minimised is the sum of their squares.
 * Minimize changes the vector in place, returns the value reached and reports the passes made
 * through its status argument; comparing those with maxIterations tells an end by tolerance from
 * an end by the limit.
 */
#include "Minimization/qvPowell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "qvMinimizationTestSupport.h"

namespace {

struct PowellCase {
    const char* name;
    LambdaObjective::Fn residuals;
    std::vector<double> start;
    std::vector<double> minimum;
    uint32_t maxIterations;
    double tolerance;
};

TEST(qvPowell, ReachesKnownMinima) {
    const PowellCase cases[] = {
        {"quadratic bowl", [](const std::vector<double>& v, std::vector<double>& r) {
             r.push_back(v[0] - 3.0);
             // The factor sqrt(10) is squared along with the residual, so this term contributes 10
             // * (y + 1)^2 to the value.
             r.push_back(std::sqrt(10.0) * (v[1] + 1.0));
         }, {0, 0}, {3, -1}, 100, 1e-6},
        {"Rosenbrock", [](const std::vector<double>& v, std::vector<double>& r) {
             r.push_back(10.0 * (v[1] - v[0] * v[0]));
             r.push_back(1.0 - v[0]);
         }, {-1.2, 1}, {1, 1}, 1000, 1e-14},
        {"Powell's singular function", [](const std::vector<double>& v, std::vector<double>& r) {
             r.push_back(v[0] + 10.0 * v[1]);
             r.push_back(std::sqrt(5.0) * (v[2] - v[3]));
             r.push_back((v[1] - 2.0 * v[2]) * (v[1] - 2.0 * v[2]));
             r.push_back(std::sqrt(10.0) * (v[0] - v[3]) * (v[0] - v[3]));
         }, {3, -1, 0, 1}, {0, 0, 0, 0}, 1000, 1e-12},
        {"search towards negative steps", [](const std::vector<double>& v, std::vector<double>& r) {
             r.push_back(v[0] + 2.0);
         }, {0}, {-2}, 100, 1e-6},
    };
    for (const PowellCase& c : cases) {
        SCOPED_TRACE(c.name);
        LambdaObjective objective(c.residuals);
        qvPowell powell(&objective);
        EXPECT_EQ(powell.maxIterations, 100u);
        EXPECT_EQ(powell.tolerance, 1e-6);
        powell.maxIterations = c.maxIterations;
        powell.tolerance = c.tolerance;
        qvParameterVector p(c.start);
        uint32_t status = 0;
        const double value = powell.Minimize(p, status);
        std::vector<double> x;
        p.GetValues(x);
        double off = 0.0;
        for (size_t i = 0; i < x.size(); ++i) off = std::max(off, std::fabs(x[i] - c.minimum[i]));
        std::printf("Powell, %s: %u iterations, largest distance from the minimum %.3g, value %.3g\n", c.name, status,
                    off, value);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.minimum[i], 1e-4) << i;
        EXPECT_LT(value, 1e-8);
        // The relative test has no additive term: a minimum of value 0 that
        // is only approached (the singular function) runs to the limit.
        if (c.tolerance > 1e-12) {
            // Only the cases with tolerance 1e-6 get here, since 1e-12 is not greater than itself;
            // they have to end by the tolerance.
            EXPECT_LT(status, c.maxIterations) << value;
        }
    }
}

TEST(qvPowell, LimitsAndEmptyVectors) {
    // The constant residual 1 keeps the value above zero: an empty vector still gives 1.0, and the
    // start 5 gives 1 + (5 - 1)^2 = 17.
    LambdaObjective objective([](const std::vector<double>& v, std::vector<double>& r) {
        r.push_back(1.0);
        for (double x : v) r.push_back(x - 1.0);
    });
    qvPowell powell(&objective);
    qvParameterVector none;
    uint32_t status = 7;
    EXPECT_EQ(powell.Minimize(none, status), 1.0);
    EXPECT_EQ(status, 0u);

    // With no pass allowed, the value at the start is returned and the vector stays as it was.
    powell.maxIterations = 0;
    qvParameterVector p(std::vector<double>{5.0});
    EXPECT_EQ(powell.Minimize(p, status), 17.0);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(p.GetValue(0), 5.0);

    // One pass only: the limit ends the minimisation without an error.
    powell.maxIterations = 1;
    LambdaObjective slow([](const std::vector<double>& v, std::vector<double>& r) {
        r.push_back(v[0] - 3.0);
        r.push_back(std::sqrt(10.0) * (v[1] + 1.0));
    });
    qvPowell limited(&slow);
    limited.maxIterations = 1;
    qvParameterVector q(std::vector<double>{0.0, 0.0});
    // The start is worth 9 + 10 = 19, so one pass has to lower that without having to reach the
    // minimum.
    EXPECT_LT(limited.Minimize(q, status), 19.0);
    EXPECT_EQ(status, 1u);
}

}  // namespace
