// The tone-curve evaluator of the TRC models and separators: its results
// equal the curves' own at 8-bit inputs, also after the curve's owner
// changes the curve, and on inverse tables searched by halving; bytes looked
// up among byte steps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ForwardModels/qvTRCCurveEvaluator.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"

TEST(qvTRCCurveEvaluator, RememberedValuesFollowTheCurve) {
    qv1DGammaCurve gamma(2.2);
    qv1DParametricCurve srgb(3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045});
    qv1DParametricCurve simple(2, {1.8, 1.0, 0.0, 0.0});
    for (qv1DFunction* curve : std::vector<qv1DFunction*>{&gamma, &srgb, &simple}) {
        qvTRCCurveEvaluator evaluator(curve);
        // Twice over every 8-bit input, and inputs between them.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i <= 255; ++i) {
                const double x = i / 255.0;
                EXPECT_EQ(evaluator.Evaluate(x), curve->Evaluate(x)) << i;
                EXPECT_EQ(evaluator.Evaluate(x + 1e-9), curve->Evaluate(x + 1e-9)) << i;
            }
    }
    // The owner changes the curve between evaluations.
    qvTRCCurveEvaluator g(&gamma);
    const double x = 128.0 / 255.0;
    const double before = g.Evaluate(x);
    gamma.SetGamma(1.0);
    EXPECT_EQ(g.Evaluate(x), x);
    EXPECT_NE(g.Evaluate(x), before);
    qvTRCCurveEvaluator p(&srgb);
    const double first = p.Evaluate(x);
    srgb.SetParameters(3, {2.2, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045});
    EXPECT_EQ(p.Evaluate(x), srgb.Evaluate(x));
    EXPECT_NE(p.Evaluate(x), first);
    srgb.SetParameters(2, {2.2, 1.0 / 1.055, 0.055 / 1.055, 0.0});
    EXPECT_EQ(p.Evaluate(x), srgb.Evaluate(x));
}

TEST(qvTRCCurveEvaluator, OrderedInverseTables) {
    // A steep curve's inverse: knots crowded at one end, some repeated.
    std::vector<double> xs, ys;
    for (int i = 0; i < 1024; ++i) {
        ys.push_back(i / 1023.0);
        xs.push_back(std::floor(std::pow(i / 1023.0, 2.4) * 60000.0) / 60000.0);
    }
    qv1DLinearInterpolator table;
    table.SetKnots(xs, ys);
    qvTRCCurveEvaluator indexed;
    indexed.Attach(&table, true);
    qvTRCCurveEvaluator plain(&table);
    for (int i = -10; i <= 20010; ++i) {
        const double x = i / 20000.0;
        EXPECT_EQ(indexed.Evaluate(x), plain.Evaluate(x)) << x;
    }
    for (double x : xs) EXPECT_EQ(indexed.Evaluate(x), plain.Evaluate(x)) << x;
}

// Bytes looked up among the steps equal the bytes of the function itself:
// across the whole range, at each step and its neighbouring doubles, and
// outside 0..1; rising functions with flat parts, jumps of several bytes, a
// value already above 0 everywhere and one never reaching 1.
TEST(qvTRCByteSteps, BytesEqualTheFunctionsOwn) {
    const auto byteOf = [](double v) -> uint32_t {
        v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
        return static_cast<uint32_t>(v * 255.0 + 0.5);
    };
    struct Case {
        const char* what;
        double (*f)(double);
        bool guess;
    };
    const Case cases[] = {
        {"inverse gamma 2.2", [](double x) { return x < 0.0 ? 0.0 : std::pow(x, 1 / 2.2); }, true},
        {"steep and flat", [](double x) { return x < 0.3 ? 0.0 : (x < 0.31 ? (x - 0.3) * 100.0 : 1.0); }, false},
        {"in steps of 0.1", [](double x) { return std::floor(x * 10.0) / 10.0; }, true},
        {"0.2 to 0.6", [](double x) { return 0.2 + 0.4 * std::atan(x) / 1.6; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvTRCByteSteps steps;
        steps.Build([&](double x) { return byteOf(c.f(x)); },
                    [&](uint32_t k) { return c.guess ? std::pow((k - 0.5) / 255.0, 2.2) : std::nan(""); });
        std::vector<double> xs{-1e300, -2.0, -1e-300, 0.0, 1e-300, 1.0, 1.5, 1e300};
        for (int i = 0; i <= 200000; ++i) xs.push_back(-0.1 + 1.3 * i / 200000.0);
        // Inputs right at the steps: the least double whose byte is k, and
        // the one below it.
        for (uint32_t k = 1; k < 256; ++k) {
            double lo = -1e300, hi = 1e300;
            if (byteOf(c.f(lo)) >= k || byteOf(c.f(hi)) < k) continue;
            for (int n = 0; n < 2200 && std::nextafter(lo, hi) != hi; ++n) {
                const double mid = lo / 2 + hi / 2;
                (byteOf(c.f(mid)) >= k ? hi : lo) = mid;
            }
            xs.insert(xs.end(), {hi, std::nextafter(hi, -1e300), lo});
        }
        size_t wrong = 0;
        for (double x : xs) wrong += steps.Byte(x) != byteOf(c.f(x));
        EXPECT_EQ(wrong, 0u);
    }
}
