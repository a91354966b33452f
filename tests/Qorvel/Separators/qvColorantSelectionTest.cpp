// The colorant selection base: what a selection inherits.
#include "Separators/qvColorantSelection.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A selection that overrides only what it must; it counts its destruction.
class PlainColorantSelection : public qvColorantSelection {
public:
    // The counter is held by pointer and written in the destructor, so it must outlive the
    // selection; the test declares it first for that reason.
    explicit PlainColorantSelection(int* destroyed) : destroyed(destroyed) {}
    ~PlainColorantSelection() override { ++*destroyed; }
    bool Select(qvSolutionManifold&, const qvDeviceCoord&, qvDeviceCoord&) override { return false; }
    void GetChannelPartition(const qvDeviceSpace&, qvChannelPartition& partition) override {
        // Only the channel list is written, so the partition type the test reads later is the one
        // a fresh partition starts with.
        partition.selectedChannels = {3};
    }
    int* destroyed;
};

TEST(qvColorantSelection, BaseAcceptsEveryCandidateAndKeepsTheTarget) {
    int destroyed = 0;
    std::unique_ptr<qvColorantSelection> selection(new PlainColorantSelection(&destroyed));
    // The second target has a negative lightness and a huge b, so limiting to a Lab range would
    // show up as a changed value.
    for (const qvLabTriple& target : {qvLabTriple{50, 20, -30}, qvLabTriple{-5, 300, 1e9}}) {
        const qvLabTriple mapped = selection->MapTarget(target);
        EXPECT_EQ(mapped.L, target.L);
        EXPECT_EQ(mapped.a, target.a);
        EXPECT_EQ(mapped.b, target.b);
    }
    // Channel 0 lies below 0 and channel 3 above 1, yet the base accepts the candidate; it also
    // accepts coordinates with no channels.
    qvDeviceCoord outside(4);
    outside[0] = -0.5;
    outside[3] = 7.0;
    EXPECT_TRUE(selection->IsFeasible({50, 0, 0}, qvDeviceCoord(4), outside));
    EXPECT_TRUE(selection->IsFeasible({50, 0, 0}, qvDeviceCoord(0), qvDeviceCoord(0)));
    qvChannelPartition partition;
    selection->GetChannelPartition(qvDeviceSpace::CMYKSpace, partition);
    EXPECT_EQ(partition.partitionType, 0u);
    EXPECT_EQ(partition.selectedChannels, std::vector<uint32_t>{3});
    // Destroyed through the base: the derived destructor runs.
    selection.reset();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
