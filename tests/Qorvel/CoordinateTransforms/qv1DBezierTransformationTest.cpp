#include "CoordinateTransforms/qv1DBezierTransformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Minimization/qvParameterVector.h"
#include "qvTestSupport.h"

namespace {

double BezierChannel(const qvDeviceCoordTransformation& t, uint32_t channel, double v) {
    qvDeviceCoord in(2);
    in[channel] = v;
    qvDeviceCoord out(2);
    EXPECT_TRUE(t.DeviceToDevice(in, out));
    return out[channel];
}

TEST(qv1DBezierTransformation, CurvesFromTwoNumbersPerChannel) {
    qv1DBezierTransformation bezier(qvDeviceSpace(2), qvDeviceSpace(2));
    struct Case {
        const char* name;
        double a, b;
        double t;         // curve parameter of the probe
    };
    const Case cases[] = {{"a = b is the identity", 0.4, 0.4, 0.3},
                          {"a = 0, b = 1 raises the mid-tones", 0.0, 1.0, 0.5},
                          {"a = 1, b = 0 lowers them", 1.0, 0.0, 0.5},
                          {"b = 2 is clamped to 1", 0.5, 2.0, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bezier.SetParameters(qvParameterVector(std::vector<double>{c.a, c.b, 0.2, 0.2})));
        const double t = c.t;
        const double x = t * t * t + 3 * c.a * t * (1 - t);
        const double y = std::min(1.0, t * t * t + 3 * c.b * t * (1 - t));
        // t is a knot (k/50), so the curve passes through (x, y) exactly.
        EXPECT_NEAR(BezierChannel(bezier, 0, x), y, 1e-12);
        EXPECT_NEAR(BezierChannel(bezier, 1, 0.37), 0.37, 1e-12);
    }
    // A copy transforms alike; a vector of the wrong length changes nothing.
    ASSERT_TRUE(bezier.SetParameters(qvParameterVector(std::vector<double>{0.0, 1.0, 1.0, 0.0})));
    const qvCountedPointer<qvDeviceCoordTransformation> copy = bezier.CloneReference();
    const double before = BezierChannel(bezier, 0, 0.3);
    EXPECT_GT(before, 0.3);
    EXPECT_LT(BezierChannel(bezier, 1, 0.3), 0.3);
    EXPECT_EQ(BezierChannel(*copy, 0, 0.3), before);
    EXPECT_FALSE(bezier.SetParameters(qvParameterVector(std::vector<double>{0.5, 0.5, 0.5, 0.5, 0.5})));
    EXPECT_EQ(BezierChannel(bezier, 0, 0.3), before);

    EXPECT_EQ(Failure([] { qv1DBezierTransformation(qvDeviceSpace(2), qvDeviceSpace(3)); }),
              std::make_pair(27, std::string("Must have same number of input and output channels")));
}

}  // namespace
