// Solution manifolds and colorant ranges.
#include "PointInversion/qvSolutionManifold.h"

#include <gtest/gtest.h>

#include "PointInversion/qvContinuationMethod.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

TEST(qvSolutionManifold, EvaluatesChannelsAndRanges) {
    qv1DSolutionManifold m;
    EXPECT_EQ(m.GetDimension(), 1u);
    EXPECT_EQ(m.GetParameterChannel(), 0u);
    m.UpdateRanges();  // no functions: nothing happens
    EXPECT_TRUE(m.GetParameterRange().empty());

    const std::vector<double> x = {0.0, 0.5, 1.0};
    // Channels 0 to 2 have an extreme inside, a flat line and a dip to 0.2 at the middle knot, so
    // end values alone would give a wrong range for channel 2. Channel 3 repeats x and becomes the
    // parameter.
    const std::vector<std::vector<double>> y = {{0.6, 0.3, 0.1}, {0.3, 0.3, 0.3}, {0.5, 0.2, 1.2}, {0.0, 0.5, 1.0}};
    std::vector<qv1DHermiteInterpolator> f(4);
    for (size_t i = 0; i < 4; ++i) {
        f[i].SetKnots(x, y[i]);
        // Without overshoot a curve stays within its knot values, so the ranges are their minimum
        // and maximum; 1.2 is not cut to 1.
        f[i].SetNoOvershoot(true);
    }
    m.SetChannelFunctions(f);
    EXPECT_EQ(m.GetParameterChannel(), 3u);
    const struct {
        uint32_t channel;
        double lo, hi;
    } ranges[] = {{0, 0.1, 0.6}, {1, 0.3, 0.3}, {2, 0.2, 1.2}, {3, 0.0, 1.0}};
    for (const auto& r : ranges) {
        double lo = -1, hi = -1;
        m.colorantRanges.GetRange(r.channel, lo, hi);
        EXPECT_DOUBLE_EQ(lo, r.lo);
        EXPECT_DOUBLE_EQ(hi, r.hi);
    }
    EXPECT_EQ(m.GetParameterRange(), (std::vector<double>{0.0, 1.0}));
    double lo = -7, hi = -7;
    EXPECT_EQ(Failure([&] { m.colorantRanges.GetRange(4, lo, hi); }),
              (std::pair<int32_t, std::string>{29, "Requested channel not in valid range"}));
    // A refused channel leaves the outputs as they were.
    EXPECT_EQ(lo, -7);

    // The parameter channel holds exactly the parameter.
    qvDeviceCoord d(4);
    m.EvaluateDeviceCoord({0.4}, d);
    EXPECT_EQ(d[3], 0.4);
    EXPECT_DOUBLE_EQ(d[1], 0.3);
    // A tolerance of 0 asks for the very value the interpolator gives.
    EXPECT_NEAR(d[0], f[0].Evaluate(0.4), 0.0);
    std::vector<double> values(4, -1.0);
    // At a knot the curves return the knot values, 0.3 and 0.2.
    m.Evaluate({0.5}, values);
    EXPECT_DOUBLE_EQ(values[0], 0.3);
    EXPECT_DOUBLE_EQ(values[2], 0.2);
}
