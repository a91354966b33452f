// Adjusted EDA target curves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Curves/qvEDACurve.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

// The constructor arguments only set up a placeholder from (0, 0) to 1; SetKnots then puts in the
// knots the test is about, so the curve has no onset (x1 = 0).
qvCurve KnotCurve(const V& x, const V& y) {
    qvCurve c(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1);
    c.SetKnots(x, y);
    return c;
}

// The identity on 21 evenly spaced knots.
qvCurve IdentityTarget() {
    V x;
    for (int i = 0; i <= 20; ++i) x.push_back(i / 20.0);
    return KnotCurve(x, x);
}

// An EDA curve that starts at x1 with value y1 and runs straight to (1, 1).
qvCurve StartingEDACurve(double y0, double x1, double y1) {
    // Below x1 such a curve evaluates to y0, so y0 and y1 together describe a jump at x1. With
    // (0.01, 0.05, 0.02) the value is 0.01 at 0.04 and 0.02 at 0.05.
    return qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, y0, x1, y1, 1.0);
}

// Returns a reference to the knots, not a copy, so the curve has to stay alive while the result is
// in use. The tests hold it in a counted pointer for that reason.
const V& XOf(const qvCurve& c) { return c.interpolator->GetXArray(); }
const V& YOf(const qvCurve& c) { return c.interpolator->GetYArray(); }

TEST(qvCreateAdjustedEDATargetCurve, NoStartGivesCopyOfTarget) {
    const qvCurve target = KnotCurve({0, 0.25, 0.5, 0.75, 1}, {0, 0.35, 0.6, 0.8, 1});
    qvCurve eda(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1);
    qvDictionary options;
    // A contrast of 1 is refused once a blend is needed (see RefusedInputs). Here the EDA curve
    // has x1 = 0, so there is nothing to blend and the value must do no harm.
    options.AddDouble("HighlightContrast", 1.0, false);
    for (const qvDictionary* o : std::vector<const qvDictionary*>{nullptr, &options}) {
        qvCountedPointer<qvCurve> result = qvCreateAdjustedEDATargetCurve(target, eda, o);
        // Equal contents in a separate object: the caller gets a curve of its own even when
        // nothing was adjusted.
        EXPECT_NE(result.Get(), &target);
        EXPECT_EQ(XOf(*result), XOf(target));
        EXPECT_EQ(YOf(*result), YOf(target));
        EXPECT_EQ(result->x1, target.x1);
        EXPECT_EQ(result->y0, target.y0);
    }
}

TEST(qvCreateAdjustedEDATargetCurve, EDACurveBelowTargetKeepsTarget) {
    const qvCurve target = KnotCurve({0, 0.25, 0.5, 0.75, 1}, {0, 0.35, 0.6, 0.8, 1});
    const qvCurve eda = StartingEDACurve(0.01, 0.05, 0.02);
    qvCountedPointer<qvCurve> result = qvCreateAdjustedEDATargetCurve(target, eda, nullptr);
    // The start value 0.02 lies under the target, which climbs from 0 to 0.35 by x = 0.25 (about
    // 0.07 at 0.05 on a straight line). No blend is made: the knot at 0 gives way to one at 0.05
    // and the later knots stay.
    EXPECT_EQ(XOf(*result), (V{0.05, 0.25, 0.5, 0.75, 1}));
    const V& y = YOf(*result);
    ASSERT_EQ(y.size(), 5u);
    EXPECT_DOUBLE_EQ(y[0], target.Evaluate(0.05));
    EXPECT_EQ((V{y[1], y[2], y[3], y[4]}), (V{0.35, 0.6, 0.8, 1}));
    // The onset and the value below it come from the EDA curve, although the knots come from the
    // target.
    EXPECT_EQ(result->y0, 0.01);
    EXPECT_EQ(result->x1, 0.05);
    EXPECT_EQ(result->Evaluate(0.04), 0.01);
}

TEST(qvCreateAdjustedEDATargetCurve, BlendsBackIntoTarget) {
    // Identity target, start 0.05 at 0.1, contrast 0.5: t = 0.2, so the blend
    // runs along the line from (0.05, 0.1) to (0.2, 0.2) into the target.
    const double w1 = ((1 - std::cos(M_PI / 3)) * 0.5 + 1.0 / 3) * 0.5;
    // The weights belong to the target and average a cosine ramp with a linear one. The knot 0.10
    // lies a third of the way from 0.05 to 0.2: w1 = (0.25 + 0.3333) / 2 = 0.2917, giving 0.1236.
    // The knot 0.15 lies two thirds along: w2 = 0.7083, giving 0.1549.
    const double w2 = ((1 - std::cos(2 * M_PI / 3)) * 0.5 + 2.0 / 3) * 0.5;
    const double at010 = w1 * 0.1 + (1 - w1) * (0.1 + 0.1 / 3);
    const double at015 = w2 * 0.15 + (1 - w2) * (0.1 + 0.2 / 3);
    const qvCurve target = IdentityTarget();
    qvDictionary wrongType;
    // Read as a number, this 1 would be refused; the blend must instead equal the one made without
    // options.
    wrongType.AddSInt32("HighlightContrast", 1);  // another type counts as absent
    for (const qvDictionary* o : std::vector<const qvDictionary*>{nullptr, &wrongType}) {
        qvCountedPointer<qvCurve> result =
            qvCreateAdjustedEDATargetCurve(target, StartingEDACurve(0, 0.05, 0.1), o);
        const V& x = XOf(*result);
        const V& y = YOf(*result);
        // Of the 21 target knots the one at 0 lies before the onset and is dropped. Index 3 is x =
        // 0.2, the blend end, from where the target values must return unchanged, hence the exact
        // comparison below.
        ASSERT_EQ(x.size(), 20u);
        EXPECT_EQ(x[0], 0.05);
        EXPECT_NEAR(y[0], 0.1, 1e-12);
        EXPECT_NEAR(y[1], at010, 1e-12);
        EXPECT_NEAR(y[2], at015, 1e-12);
        for (size_t j = 3; j < x.size(); ++j) EXPECT_EQ(y[j], x[j]) << x[j];
    }
}

TEST(qvCreateAdjustedEDATargetCurve, BlendEndLimits) {
    struct Case {
        const char* name;
        double startValue;
        double lastBlended;  // the last knot that lies above the target, 0 when none
        double firstKept;    // the first knot at or after the blend end
    };
    const Case cases[] = {
        {"t below 0.1 ends at 0.1", 0.055, 0.0, 0.1},
        {"t above 0.8 ends at 0.8", 0.5, 0.75, 0.8},
    };
    const qvCurve target = IdentityTarget();
    for (const Case& c : cases) {
        qvCountedPointer<qvCurve> result =
            qvCreateAdjustedEDATargetCurve(target, StartingEDACurve(0, 0.05, c.startValue), nullptr);
        const V& x = XOf(*result);
        const V& y = YOf(*result);
        // Index 0 is skipped because it holds the start value itself, which is neither blended nor
        // a target value.
        for (size_t j = 1; j < x.size(); ++j) {
            // The slack keeps a knot that differs from the blend end by rounding alone on the
            // unblended side.
            if (x[j] >= c.firstKept - 1e-12) {
                EXPECT_EQ(y[j], x[j]) << c.name << " at " << x[j];
            } else {
                EXPECT_GT(y[j], x[j]) << c.name << " at " << x[j];
            }
        }
        if (c.lastBlended > 0) {
            EXPECT_GT(result->Evaluate(c.lastBlended), c.lastBlended) << c.name;
        }
    }
}

TEST(qvCreateAdjustedEDATargetCurve, RefusedInputs) {
    qvDictionary contrastOne;
    contrastOne.AddDouble("HighlightContrast", 1.0, true);
    const qvCurve identity = IdentityTarget();
    // Zero at both 0 and 0.2, so the target has no slope at its start, though it rises later on.
    const qvCurve flatStart = KnotCurve({0, 0.2, 0.6, 1}, {0, 0, 0.5, 1});
    // The start value 0.1 lies under this constant 0.5, yet the call is still refused: a start
    // below the target does not excuse a target that fails to rise.
    const qvCurve flat = KnotCurve({0, 1}, {0.5, 0.5});
    struct Case {
        const char* name;
        const qvCurve* target;
        const qvDictionary* options;
        std::string message;
    };
    const Case cases[] = {
        {"contrast 1", &identity, &contrastOne,
         "HighlightContrast of 1 leaves the adjusted EDA target blend undefined"},
        {"no highlight slope", &flatStart, nullptr,
         "Target EDA curve without highlight slope leaves the blend undefined"},
        {"target does not rise", &flat, nullptr,
         "Negatively sloped curve where slope must be positive"},
    };
    for (const Case& c : cases) {
        auto [code, message] = Failure([&] {
            qvCreateAdjustedEDATargetCurve(*c.target, StartingEDACurve(0, 0.05, 0.1), c.options);
        });
        EXPECT_EQ(code, 27) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

}  // namespace
