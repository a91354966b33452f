#include "Interpolation/qvMDSimplexInterpolator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Values = std::vector<double>;

// A unit cell whose output k is 1 at corner k and 0 elsewhere, so the outputs
// are the corner weights (corner bits: input 0 most significant).
qvMDSimplexInterpolator WeightCell(uint32_t numInputs) {
    const uint32_t corners = 1u << numInputs;
    qvMDSimplexInterpolator interp(numInputs, corners);
    Values knots(corners * corners, 0.0);
    for (uint32_t k = 0; k < corners; ++k) knots[k * corners + k] = 1.0;
    interp.SetKnotValues(knots);
    return interp;
}

TEST(qvMDSimplexInterpolator, CornerWeightsFollowTheSortedFractions) {
    const struct {
        Values point;
        Values weights;
    } cases[] = {
        // Two inputs: corners 00, 01, 10, 11.
        {{0.75, 0.25}, {0.25, 0.0, 0.5, 0.25}},
        {{0.25, 0.75}, {0.25, 0.5, 0.0, 0.25}},
        {{0.0, 0.0}, {1.0, 0.0, 0.0, 0.0}},
        {{1.0, 0.0}, {0.0, 0.0, 1.0, 0.0}},
        {{1.0, 1.0}, {0.0, 0.0, 0.0, 1.0}},
        // Three inputs, fractions 0.2, 0.7, 0.5: walk 000 -> 010 -> 011 -> 111.
        {{0.2, 0.7, 0.5}, {0.3, 0.0, 0.2, 0.3, 0.0, 0.0, 0.0, 0.2}},
        // On the main diagonal only the lowest and the highest corner count.
        {{0.4, 0.4, 0.4}, {0.6, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.4}},
        // A tie: the corner between the tied channels gets weight 0 either way.
        {{0.5, 0.5, 0.2}, {0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.3, 0.2}},
    };
    for (const auto& c : cases) {
        qvMDSimplexInterpolator interp = WeightCell(static_cast<uint32_t>(c.point.size()));
        Values out(c.weights.size());
        interp.Interpolate(c.point, out);
        for (size_t k = 0; k < out.size(); ++k)
            EXPECT_NEAR(out[k], c.weights[k], 1e-15) << "point " << ::testing::PrintToString(c.point)
                                                     << " corner " << k;
    }
}

TEST(qvMDSimplexInterpolator, UsesTheCellThatHoldsThePoint) {
    // Node values 10 x i + j on a 3 x 3 grid with uneven spacing: affine in the
    // node indices, not in the coordinates, so the cell and fractions matter.
    qvMDSimplexInterpolator interp(2, 1);
    interp.SetChannelGridSpec(0, {0.0, 0.5, 2.0});
    interp.SetChannelGridSpec(1, {0.0, 1.0, 1.5});
    interp.SetKnotValues({0, 1, 2, 10, 11, 12, 20, 21, 22});
    Values out(1);
    interp.Interpolate({1.25, 1.25}, out);  // cell (1, 1), fractions 0.5, 0.5
    EXPECT_DOUBLE_EQ(out[0], 16.5);
    interp.Interpolate({0.25, 0.1}, out);  // cell (0, 0), fractions 0.5, 0.1
    EXPECT_DOUBLE_EQ(out[0], 5.1);
}

}  // namespace
