// Equally spaced knots and the detection of a jump in a 4081-sample response.
#include "Interpolation/qvDetectDiscontinuity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvTestSupport.h"

namespace {

std::vector<double> Axis() {
    std::vector<double> x;
    qvMakeEquallySpacedKnots(x, 4081, 0.0, 1.0);
    return x;
}

}  // namespace

TEST(qvMakeEquallySpacedKnots, SpacingAndRefusals) {
    std::vector<double> x = Axis();
    ASSERT_EQ(x.size(), 4081u);
    for (size_t i = 0; i < x.size(); i += 97) EXPECT_EQ(x[i], double(i) * (1.0 / 4080.0) + 0.0);
    qvMakeEquallySpacedKnots(x, 2, 0.25, 0.75);
    EXPECT_EQ(x, (std::vector<double>{0.25, 0.25 + 0.5}));

    struct Case { uint32_t count; double lo, hi; const char* message; };
    const Case cases[] = {{0, 0, 1, "At least two knot points required"},
                          {1, 1, 0, "At least two knot points required"},
                          {5, 1, 1, "Invalid X range specified"},
                          {5, 1, 0, "Invalid X range specified"}};
    for (const Case& c : cases) {
        auto failure = Failure([&] { qvMakeEquallySpacedKnots(x, c.count, c.lo, c.hi); });
        EXPECT_EQ(failure.first, 27);
        EXPECT_EQ(failure.second, c.message);
    }
}

TEST(qvDetectDiscontinuity, FindsJumpsAndRefusesUnusableInput) {
    const std::vector<double> x = Axis();
    int32_t index = -1;
    double jx = -1, jy = -1, start = -1;

    // Flat at 0 up to sample 1000, a jump to 0.3, then a smooth rise.
    std::vector<double> y(4081, 0.0);
    for (size_t i = 1000; i < y.size(); ++i) y[i] = 0.3 + 0.5 * (x[i] - x[1000]);
    EXPECT_EQ(qvDetectDiscontinuity(x, y, index, jx, jy, start, 0), 1u);
    EXPECT_EQ(index, 1000);
    EXPECT_EQ(jx, x[1000]);
    EXPECT_EQ(jy, 0.3);
    EXPECT_EQ(start, 0.0);

    // A jump spread over two samples below the grid step is refined.
    std::vector<double> spread(4081, 0.0);
    spread[1000] = 0.03;
    spread[1001] = 0.08;
    for (size_t i = 1002; i < spread.size(); ++i) spread[i] = 0.08 + 0.2 * (x[i] - x[1001]);
    EXPECT_EQ(qvDetectDiscontinuity(x, spread, index, jx, jy, start, 17), 1u);
    EXPECT_EQ(index, 1000);
    const double s = std::floor(0.0625 * 65535.0) / 65535.0;
    EXPECT_EQ(jy, s);
    const double crossing = x[1000] + (x[1001] - x[1000]) * (s - 0.03) / (0.08 - 0.03);
    EXPECT_EQ(jx, std::ceil(std::floor(crossing * 65535.0) / 65535.0 * 4080.0) / 4080.0);

    // A straight ramp has no unique jump and rises too slowly per block.
    std::vector<double> ramp(x);
    EXPECT_EQ(qvDetectDiscontinuity(x, ramp, index, jx, jy, start, 0), 0u);
    // A steep ramp is caught by the block scan, at sample 16, with no values.
    for (double& v : ramp) v *= 4.0;
    EXPECT_EQ(qvDetectDiscontinuity(x, ramp, index, jx, jy, start, 0), 1u);
    EXPECT_EQ(jx, x[16]);
    EXPECT_EQ(jy, 0.0);
    EXPECT_EQ(start, 0.0);

    // A jump at the last samples is reported without reading past the lists.
    std::vector<double> late(4081, 0.0);
    late[4080] = 0.01;
    late[4079] = 0.0;
    EXPECT_NO_THROW(qvDetectDiscontinuity(x, late, index, jx, jy, start, 0));

    // Unusable lists: 4080 or 4082 samples, or lengths that differ.
    const std::vector<double> short4080(4080, 0.0), long4082(4082, 0.0);
    EXPECT_EQ(qvDetectDiscontinuity(short4080, short4080, index, jx, jy, start, 0), 0u);
    EXPECT_EQ(qvDetectDiscontinuity(long4082, long4082, index, jx, jy, start, 0), 0u);
    EXPECT_EQ(qvDetectDiscontinuity(short4080, y, index, jx, jy, start, 0), 0u);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(jx, 0.0);
}
