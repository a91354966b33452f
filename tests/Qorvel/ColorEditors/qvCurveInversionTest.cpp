// Curve inversion, slope constraint and the bell weighting function.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "ColorEditors/qvInvertCurve.h"
#include "ColorEditors/qvMathBellFunction.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "qvTestSupport.h"

namespace {
using V = std::vector<double>;

qv1DLinearInterpolator KnotTable(const V& x, const V& y) {
    qv1DLinearInterpolator t;
    t.SetKnots(x, y);
    return t;
}

// Multiplies the index rather than adding the step again and again, so rounding does not build up
// over 256 knots.
V Steps(size_t n, double step) {
    V v;
    for (size_t i = 0; i < n; ++i) v.push_back(double(i) * step);
    return v;
}
}  // namespace

TEST(InvertCurve, KnotTablesInvertByTheirCase) {
    struct Case {
        const char* name;
        V x, y;
        V inverseX, inverseY;
    };
    const V x256 = Steps(256, 1.0 / 255.0);
    const double third = 1.0 / 3.0;
    // The expected knots are the table with its axes exchanged, listed with rising x. Of the flat
    // runs at 0 and 1 the knot next to the slope stays, so six knots become four. In the flat
    // middle the two equal values 0.5 are spread by 0.002 times the width 1/3, which is 1/1500,
    // half to either side. The constant table gets steps of 0.002 per knot, from 0 to 0.51.
    const Case cases[] = {
        {"identity", {0, 1}, {0, 1}, {0, 1}, {0, 1}},
        {"decreasing", {0, 0.5, 1}, {1, 0.5, 0}, {0, 0.5, 1}, {1, 0.5, 0}},
        {"clipped at both ends", {0, 0.2, 0.4, 0.6, 0.8, 1}, {0, 0, 0.3, 0.7, 1, 1},
         {0, 0.3, 0.7, 1}, {0.2, 0.4, 0.6, 0.8}},
        {"clipped and falling", {0, 0.25, 0.5, 0.75, 1}, {1, 1, 0.5, 0, 0}, {0, 0.5, 1},
         {0.75, 0.5, 0.25}},
        {"constant", x256, V(256, 0.4), Steps(256, 0.002), x256},
        {"flat middle", {0, third, 2 * third, 1}, {0, 0.5, 0.5, 1},
         {0, 0.5 - 1.0 / 3000.0, 0.5 + 1.0 / 3000.0, 1}, {0, third, 2 * third, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inverse = InvertCurve(KnotTable(c.x, c.y));
        const auto* table = dynamic_cast<const qv1DLinearInterpolator*>(inverse.Get());
        // A result of another curve class makes the cast null, and stopping here keeps the lines
        // below from reading through it.
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->GetXArray().size(), c.inverseX.size());
        for (size_t i = 0; i < c.inverseX.size(); ++i) {
            EXPECT_NEAR(table->GetXArray()[i], c.inverseX[i], 1e-12) << i;
            EXPECT_NEAR(table->GetYArray()[i], c.inverseY[i], 1e-12) << i;
        }
    }
    // A table without knots (the 'curv' identity) inverts to one without knots.
    EXPECT_EQ(dynamic_cast<const qv1DLinearInterpolator&>(*InvertCurve(qv1DLinearInterpolator()))
                  .GetNumKnots(),
              0u);
}

TEST(InvertCurve, ClosedFormsAndMessages) {
    const auto gamma = InvertCurve(qv1DGammaCurve(2.2));
    EXPECT_DOUBLE_EQ(dynamic_cast<const qv1DGammaCurve&>(*gamma).GetGamma(), 1.0 / 2.2);

    // Type 3 here is x^2 from x = 0.25 on and 0.25x below. The pieces meet at y = 0.0625, so the
    // inverse is a type 4 with exponent 1/2 from there on and slope 4 below: 0.25 gives 0.5 and
    // 0.05 gives 0.2.
    const auto para = InvertCurve(qv1DParametricCurve(3, {2, 1, 0, 0.25, 0.25}));
    const auto& p = dynamic_cast<const qv1DParametricCurve&>(*para);
    EXPECT_EQ(p.GetCurveID(), 4);
    const V expected = {0.5, 1, 0, 4, 0.0625, 0, 0};
    ASSERT_EQ(p.GetParameters().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(p.GetParameters()[i], expected[i]);
    EXPECT_DOUBLE_EQ(p.Evaluate(0.25), 0.5);
    EXPECT_DOUBLE_EQ(p.Evaluate(0.05), 0.2);

    struct Failing {
        const char* name;
        std::function<void()> run;
        int32_t code;
        std::string message;
    };
    // Type 0 takes one parameter, so a second one is an error of count (27), while a right count
    // with a value that cannot be inverted gives 31. In the first case the largest value sits at
    // the middle knot, so one output would have two inputs.
    const Failing failing[] = {
        {"rise and fall", [] { InvertCurve(KnotTable({0, 0.5, 1}, {0, 1, 0.5})); }, 24,
         "Max/Min not at interval ends"},
        {"one knot too few for the table", [] { InvertCurve(qv1DParametricCurve(0, {2, 1})); }, 27,
         "Incorrect number of parameters specified"},
        {"zero exponent", [] { InvertCurve(qv1DParametricCurve(0, {0})); }, 31,
         "Invalid parameter specified"},
        {"zero slope of type 3", [] { InvertCurve(qv1DParametricCurve(3, {2, 1, 0, 0, 0.1})); },
         31, "Invalid parameter specified"},
        {"falling type 2", [] { InvertCurve(qv1DParametricCurve(2, {2, -1, 1, 0})); }, 31,
         "Invalid parameter specified"},
        {"other curve class", [] {
             // A class derived from the gamma curve is still refused, so the inversion does not
             // treat a subclass as its base.
             struct Other : qv1DGammaCurve {
                 Other() : qv1DGammaCurve(1.0) {}
             };
             InvertCurve(Other());
         },
         11, "Curve type not implemented"},
        {"falling slope constraint", [] {
             V y = {1, 0.5, 0};
             ConstrainSlope(0.002, {0, 0.5, 1}, y);
         },
         27, "ConstrainSlope: Negatively sloped curve where slope must be positive"},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(Failure(f.run), std::make_pair(f.code, f.message));
    }
}

// Each ICC parametric type against LittleCMS's own reversed curve.
TEST(InvertCurve, ParametricInversesMatchLittleCMS) {
    struct Case {
        uint16_t type;
        V params;
    };
    // The last type 4 parameter is worked out so that the pieces meet at d: the upper one gives
    // (0.85 * 0.1 + 0.1)^2.2 + 0.01 there, and the lower one has 0.3 * 0.1 = 0.03 before its
    // offset is added.
    const Case cases[] = {
        {0, {2.2}},
        {1, {2.0, 0.95, 0.05}},
        {2, {1.8, 0.9, 0.05, 0.04}},
        {3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045}},
        // Continuous at d = 0.1.
        {4, {2.2, 0.85, 0.1, 0.3, 0.1, 0.01, std::pow(0.185, 2.2) + 0.01 - 0.03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const qv1DParametricCurve forward(c.type, c.params);
        const auto inverse = InvertCurve(forward);
        // LittleCMS numbers these curve types from 1 and ICC from 0, hence the added one; the
        // parameter order is the same.
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, c.type + 1, c.params.data());
        ASSERT_NE(curve, nullptr);
        cmsToneCurve* reversed = cmsReverseToneCurve(curve);
        ASSERT_NE(reversed, nullptr);
        // The inverse is sampled between the forward curve's end values: type 1, for example,
        // starts at 0.05^2 = 0.0025, and no input in [0, 1] gives less.
        const double lo = forward.Evaluate(0.0), hi = forward.Evaluate(1.0);
        for (int k = 0; k <= 200; ++k) {
            const double y = lo + (hi - lo) * k / 200.0;
            EXPECT_NEAR(inverse->Evaluate(y), cmsEvalToneCurveFloat(reversed, float(y)), 1e-6) << y;
            // And the pair returns its input.
            const double x = k / 200.0;
            // Points where the forward value still equals its start, as at x = 0, are passed over,
            // since a flat start has no single input to return.
            if (forward.Evaluate(x) > lo) { EXPECT_NEAR(inverse->Evaluate(forward.Evaluate(x)), x, 1e-6) << x; }
        }
        cmsFreeToneCurve(reversed);
        cmsFreeToneCurve(curve);
    }
}

TEST(qvMathBellFunction, ValuesAndMessages) {
    const double pi = std::numbers::pi;
    struct Case {
        const char* name;
        double left, right, center;
        bool bell;
        double amplitude;
        bool flat;
        double leftExp, rightExp;
        bool fullBelow, fullAbove;
        int32_t mode;
        V x, weight;
    };
    // With t the distance from the centre over the width of that side, the bell is 1 - 3t^2 +
    // 2t^3. So 0.75 has t = 0.5 and weight 0.5, or 0.25 with exponent 2. A full side gives 1
    // whatever the amplitude, even outside the limits. With the bell switched off, reversed limits
    // and an outside centre are accepted and the weight is 1.
    const Case cases[] = {
        {"bell", 0, 1, 0.5, true, 1, false, 1, 1, false, false, 0,
         {0.5, 0.25, 0.75, 0, 1, -0.1, 1.1}, {1, 0.5, 0.5, 0, 0, 0, 0}},
        {"sharper upper side", 0, 1, 0.5, true, 1, false, 1, 2, false, false, 0, {0.75}, {0.25}},
        {"centre at the lower limit", 0, 1, 0, true, 0.8, false, 1, 1, false, false, 0,
         {0, 0.5}, {0.8, 0.4}},
        {"flat below the centre", 0, 1, 0.5, true, 0.7, true, 1, 1, false, false, 0,
         {0, 0.2, 0.5, 0.75}, {0.7, 0.7, 0.7, 0.35}},
        {"full above the centre", 0, 1, 0.5, true, 0.6, false, 1, 1, false, true, 0,
         {0.5, 0.9, 3, 0.25}, {1, 1, 1, 0.3}},
        {"full below the centre", 0, 1, 0.5, true, 0.6, false, 1, 1, true, false, 0,
         {-4, 0.1, 0.5, 0.75}, {1, 1, 1, 0.3}},
        // 6.0 is taken as 6.0 - 2 pi (about -0.283) inside [-0.5, 0.5].
        {"angle", -0.5, 0.5, 0, true, 1, false, 1, 1, false, false, 2,
         {6.0, 0.25 + 2 * pi}, {1 - 3 * std::pow((2 * pi - 6.0) / 0.5, 2) + 2 * std::pow((2 * pi - 6.0) / 0.5, 3), 0.5}},
        {"not a bell", 1, 0, 5, false, 0.3, false, 1, 1, true, false, 0, {-3, 0.5, 9}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvMathBellFunction bell(c.left, c.right, c.center, c.bell, c.amplitude, c.flat, c.leftExp,
                                c.rightExp);
        // These flags are not constructor arguments, so they are set before Clone for the copy to
        // carry them.
        bell.m_FullBelowCenter = c.fullBelow;
        bell.m_FullAboveCenter = c.fullAbove;
        const auto copy = bell.Clone();
        for (size_t i = 0; i < c.x.size(); ++i) {
            EXPECT_NEAR(bell.Evaluate(c.x[i], c.mode), c.weight[i], 1e-12) << c.x[i];
            EXPECT_EQ(copy->Evaluate(c.x[i], c.mode), bell.Evaluate(c.x[i], c.mode));
        }
    }
    struct Bad {
        double left, right, center;
        std::string message;
    };
    // Equal limits do not count as reversed and have their own message, even though the centre
    // lies on both.
    const Bad bad[] = {{1, 0, 0.5, "Left Limit larger than Right Limit"},
                       {0, 1, 2, "Internal Point outside Interval"},
                       {0.3, 0.3, 0.3, "Empty Interval"}};
    for (const Bad& b : bad)
        EXPECT_EQ(Failure([&] { qvMathBellFunction(b.left, b.right, b.center, true, 1, false, 1, 1); }),
                  std::make_pair(29, b.message));
}
