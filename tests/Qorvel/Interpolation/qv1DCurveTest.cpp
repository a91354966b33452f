/*
 * Checks gamma, parametric and TR015 curves at single points and the exceptions raised for
 * parameters they cannot use. Curves are set up through a constructor or SetParameters and then
 * evaluated, with expected values that can be worked out by hand. The parametric tests also cover
 * the state an object is left in after a failed setter, because the same object is used again from
 * one failure to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Interpolation/qv1DTR015Curve.h"
#include "Utilities/qvException.h"

using V = std::vector<double>;

TEST(qv1DGammaCurve, RangeAndValues) {
    EXPECT_DOUBLE_EQ(qv1DGammaCurve(2.0).Evaluate(0.5), 0.25);
    // Both ends of the accepted range, 0.05 and 20, are themselves allowed.
    EXPECT_NO_THROW(qv1DGammaCurve(0.05));
    EXPECT_NO_THROW(qv1DGammaCurve(20.0));
    // NaN compares false with every bound, so it is listed to make sure that the range check
    // catches it as well.
    for (double bad : {0.04, 20.5, std::nan("")}) {
        try {
            qv1DGammaCurve c(bad);
            ADD_FAILURE() << bad;
        } catch (const qvArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.GetMessage(), "Unsupported gamma value");
        }
    }
}

TEST(qv1DParametricCurve, Values) {
    // Parameters stand in the order g, a, b, c, d, e, f, as far as the type uses them.
    struct Case { uint16_t type; V params; double x, y; };
    // In type 3 the linear part gives 0.5 * 0.1 = 0.05. At the threshold 0.25 the power part gives
    // 0.25^2 = 0.0625, where the linear part would give 0.125. Type 4 adds an offset to each part:
    // 2 * 0.1 + 0.01 = 0.21 below the threshold and (0.5 + 0.1) - 0.05 = 0.55 above it. Results
    // stay within 0..1.
    const Case cases[] = {
        {3, {2, 1, 0, 0.5, 0.25}, 0.1, 0.05},
        {3, {2, 1, 0, 0.5, 0.25}, 0.5, 0.25},
        {3, {2, 1, 0, 0.5, 0.25}, 0.25, 0.0625},  // power branch at the threshold
        {1, {1, 2, -1}, 0.4, 0.0},                // below -b/a
        {1, {1, 2, -1}, 0.75, 0.5},
        {2, {1, 1, -0.5, -0.5}, 0.25, 0.0},       // c clamped
        {2, {1, 1, -0.5, 0.25}, 0.75, 0.5},
        {0, {1}, 0.3, 0.3},
        {0, {1}, -0.3, 0.0},
        {0, {1}, 1.3, 1.0},
        {4, {1, 1, 0.1, 2, 0.2, -0.05, 0.01}, 0.1, 0.21},
        {4, {1, 1, 0.1, 2, 0.2, -0.05, 0.01}, 0.5, 0.55},
    };
    for (const Case& c : cases) {
        qv1DParametricCurve curve(c.type, c.params);
        EXPECT_DOUBLE_EQ(curve.Evaluate(c.x), c.y) << c.type << " at " << c.x;
    }
    qv1DParametricCurve curve(2, V{2, 1, 0, 0});
    // For type 2 the threshold is -b/a, here 0 / 1.
    EXPECT_EQ(curve.GetThreshold(), 0.0);
    // NaN must come through as NaN and not be turned into 0 or 1 by the clamping.
    EXPECT_TRUE(std::isnan(qv1DParametricCurve(0, V{1}).Evaluate(std::nan(""))));
}

TEST(qv1DParametricCurve, SetterErrors) {
    qv1DParametricCurve curve(0, V{2});
    try {
        curve.SetParameters(5, V{1});
        ADD_FAILURE();
    } catch (const qvNotSupportedException& e) {
        EXPECT_EQ(e.GetMessage(), "Unsupported parametric curve type");
    }
    // An unknown type leaves this marker behind instead of the earlier type 0, so the object
    // refuses to evaluate until it is given valid parameters.
    EXPECT_EQ(curve.GetCurveID(), 65535);
    EXPECT_THROW(curve.Evaluate(0.5), qvNotSupportedException);

    try {
        curve.SetParameters(3, V{1, 2, 3, 4});
        ADD_FAILURE();
    } catch (const qvArgumentInvalidException& e) {
        EXPECT_EQ(e.GetMessage(), "Incorrect number of parameters specified");
    }
    // The rejected type is kept with the old single parameter: evaluation
    // refuses instead of reading past it.
    EXPECT_EQ(curve.GetCurveID(), 3);
    EXPECT_EQ(curve.GetParameters(), V{2});
    EXPECT_THROW(curve.Evaluate(0.5), qvArgumentInvalidException);

    try {
        // With a = 0 the threshold -b/a of type 1 does not exist.
        curve.SetParameters(1, V{1, 0, 1});
        ADD_FAILURE();
    } catch (const qvDivideByZeroException& e) {
        EXPECT_EQ(e.GetMessage(), "Invalid parameter specified");
    }
}

TEST(qv1DTR015Curve, Values) {
    struct Case { V params; double x, y; };
    // At 0.5 each unit of the first parameter adds 0.01, so 1 gives 0.51 and 10 gives 0.6, while
    // -100 would give -0.5 and is held at 0. The rows with -50, 30, 7 show that the ends 0 and 1
    // stay fixed.
    const Case cases[] = {
        {{1, 0, 0}, 0.5, 0.51},       {{0, 1, 0}, 0.5, 0.5},  {{0, 1, 0}, 0.25, 0.25984375},
        {{0, 0, 1}, 0.25, 0.2575},    {{10, 0, 0}, 0.5, 0.6}, {{-50, 30, 7}, 0.0, 0.0},
        {{-50, 30, 7}, 1.0, 1.0},     {{-100, 0, 0}, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        qv1DTR015Curve curve;
        curve.SetParameters(c.params);
        EXPECT_NEAR(curve.Evaluate(c.x), c.y, 1e-15) << c.x;
    }
    qv1DTR015Curve curve;
    try {
        curve.SetParameters(V{1, 2});
        ADD_FAILURE();
    } catch (const qvArgumentInvalidException& e) {
        EXPECT_EQ(e.GetMessage(), "Incorrect number of parameters");
    }
    // The overload taking three numbers must give the same curve as the vector in the first row,
    // and it works on an object whose previous setter call failed.
    curve.SetParameters(1.0, 0.0, 0.0);
    EXPECT_NEAR(curve.Evaluate(0.5), 0.51, 1e-15);
}
