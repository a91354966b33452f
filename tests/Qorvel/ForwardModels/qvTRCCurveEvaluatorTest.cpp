// The tone-curve evaluator of the TRC models and separators: its results
// equal the curves' own at 8-bit inputs, also after the curve's owner
// changes the curve, and on inverse tables searched by halving.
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
