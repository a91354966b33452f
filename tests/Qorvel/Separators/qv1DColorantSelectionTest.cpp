// The one-dimensional colorant selection base with a fixed-value strategy.
#include "Separators/qv1DColorantSelection.h"

#include <gtest/gtest.h>

#include <vector>

#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

// Picks a given black and admits a given range.
class SelectionFixedStrategy : public qv1DColorantSelection {
public:
    double SelectValue(qvSolutionManifold&, const qvDeviceCoord&, qvInterval& range) override {
        // With writeRange off the interval passed in stays untouched, which is how the selection
        // test reaches the case where the strategy reports no admitted range.
        if (writeRange) range = admitted;
        return value;
    }
    bool Refine(qvSolutionManifold&, const qvDeviceCoord&, qvDeviceCoord&) override { return true; }
    double value = 0.5;
    bool writeRange = true;
    qvInterval admitted{0.0, 1.0};
};

// Constant chromatic channels, or channels falling with black (sum 2.55 - 0.35 t).
qv1DSolutionManifold* SelectionManifold(bool falling, const double constant[3]) {
    // The knots lie on straight lines and the black channel repeats its parameter, so the manifold
    // parameter t is also the black value. When falling is set the constants are ignored.
    const std::vector<double> x = {0.0, 0.25, 0.5, 0.75, 1.0};
    std::vector<qv1DHermiteInterpolator> f(4);
    const double start[3] = {0.9, 0.8, 0.85}, slope[3] = {0.5, 0.4, 0.45};
    for (size_t c = 0; c < 4; ++c) {
        std::vector<double> y;
        for (double k : x) y.push_back(c == 3 ? k : falling ? start[c] - slope[c] * k : constant[c]);
        f[c].SetKnots(x, y);
        f[c].SetNoOvershoot(true);
    }
    // The caller receives a bare pointer and must take ownership; the tests wrap it in a counted
    // pointer at once.
    auto* m = new qv1DSolutionManifold();
    m->SetChannelFunctions(f);
    return m;
}

}  // namespace

TEST(qv1DColorantSelection, SettersBoundsAndPartition) {
    SelectionFixedStrategy s;
    EXPECT_TRUE(s.refine);
    EXPECT_EQ(s.selectedChannel, 3u);
    EXPECT_EQ(s.bounds->sumLimit, 4.0);
    EXPECT_EQ(s.tacConstraint.tacLimit, 4.0);
    EXPECT_EQ(s.tacConstraint.parameterChannelMaximum, 1.0);

    // The black maximum of 1.4 lies above full ink, so the constraint is expected to cap it at
    // 1.0, while the ink limit of 3.2 is taken over unchanged.
    qvCountedPointer<qvPolytopeBounds> b(new qvPolytopeBounds({0, 0, 0, 0}, {1, 1, 1, 1.4}, 4, 3.2));
    s.SetBounds(b);
    EXPECT_EQ(s.tacConstraint.tacLimit, 3.2);
    EXPECT_EQ(s.tacConstraint.parameterChannelMaximum, 1.0);
    EXPECT_EQ(Failure([&] { s.SetBounds(qvCountedPointer<qvPolytopeBounds>()); }),
              (std::pair<int32_t, std::string>{27, "Invalid bounds object"}));
    EXPECT_EQ(s.bounds.Get(), b.Get());

    // Channel 7 does not exist in a four-channel space, so the call leaves channel 3 selected. A
    // valid index must also reach the TAC constraint, as the check after channel 0 shows.
    s.SetSelectedChannel(7);
    EXPECT_EQ(s.selectedChannel, 3u);
    s.SetSelectedChannel(0);
    EXPECT_EQ(s.selectedChannel, 0u);
    EXPECT_EQ(s.tacConstraint.GetChannel(), 0u);
    s.SetSelectedChannel(1);
    qvChannelPartition p;
    // Stale entries go in on purpose: the call must empty both lists, not append to them.
    p.channelIndices = {9};
    p.values = {0.5};
    s.GetChannelPartition(qvDeviceSpace::CMYKSpace, p);
    EXPECT_TRUE(p.channelIndices.empty());
    EXPECT_TRUE(p.values.empty());
    EXPECT_EQ(p.otherChannels, (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(p.selectedChannels, (std::vector<uint32_t>{1}));
    EXPECT_FALSE(s.SetRefine(false));

    const struct {
        double x, m, expected;
    } soft[] = {{1.0, 0.5, 0.5}, {0.0, 0.5, 0.0}, {1.3, 1.0, 1.0}, {0.4, 1.0, 0.4}, {0.7, 0.0, 0.0}};
    for (const auto& c : soft) EXPECT_DOUBLE_EQ(qv1DColorantSelection::SoftLimit(c.x, c.m), c.expected);
}

TEST(qv1DColorantSelection, SelectSnapsAndKeepsTheInkLimit) {
    const qvDeviceCoord none;
    // The values sit on both sides of the snapping distance: 0.000005 from an end becomes exactly
    // 0 or 1, while 0.00001 is already far enough away to be kept.
    const double nearEnds[3] = {0.000005, 0.999995, 0.00001};
    qvCountedPointer<qv1DSolutionManifold> flat(SelectionManifold(false, nearEnds));
    SelectionFixedStrategy s;
    qvDeviceCoord d(4);
    s.Select(*flat, none, d);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 1.0);
    EXPECT_EQ(d[2], 0.00001);
    EXPECT_EQ(d[3], 0.5);

    // Over the limit 2.4 at black 0.2: the TAC constraint moves black to 3/7.
    qvCountedPointer<qv1DSolutionManifold> falling(SelectionManifold(true, nearEnds));
    // At black 0.2 the channels are 0.8, 0.72, 0.76 and 0.2, a sum of 2.48. The sum 2.55 - 0.35 t
    // falls to 2.4 at t = 0.15 / 0.35 = 3/7, still below the black maximum of 0.8.
    s.SetBounds(qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds({0, 0, 0, 0}, {1, 1, 1, 0.8}, 4, 2.4)));
    s.value = 0.2;
    s.Select(*falling, none, d);
    EXPECT_NEAR(d[3], 3.0 / 7.0, 1e-6);
    EXPECT_TRUE(s.IsFeasible(qvLabTriple(), none, d));
    // An empty range: the constraints restrict an empty region; black stays
    // where the strategy put it.
    s.writeRange = false;
    s.Select(*falling, none, d);
    EXPECT_EQ(d[3], 0.2);

    // Outside the bounds although the constraints accept.
    qvDeviceCoord dark(4);
    // Black alone sums to 0.9, far under the ink limit of 2.4, so just the black maximum of 0.8
    // can refuse this value; 0.7 then passes.
    dark[3] = 0.9;
    EXPECT_FALSE(s.IsFeasible(qvLabTriple(), none, dark));
    dark[3] = 0.7;
    EXPECT_TRUE(s.IsFeasible(qvLabTriple(), none, dark));
}
