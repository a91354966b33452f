/*
 * Exercises a rectangular grid whose channels each hold a list of node positions: numbering of its
 * elements, errors on bad arguments, uniform spacing, and storage in a dictionary. Most cases
 * start from one small grid with 3 and 2 nodes, or build a grid channel by channel, then compare
 * exact values. The storage tests share a helper that saves a grid into a fresh dictionary, which
 * is then loaded back intact or damaged first. Failure cases are table driven, and a grid that
 * refused a change is checked to be as it was.
 */
#include "Interpolation/qvGridIndices.h"

#include "Qorvel/Interpolation/qvMDTestSupport.h"
#include "Utilities/qvDictionary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Nodes = std::vector<uint32_t>;
using Positions = std::vector<double>;

// Node counts (3, 2) with distinct positions per channel.
qvGridIndices Grid32() {
    // The channel count comes first, because the setters refuse a channel index at or beyond it.
    qvGridIndices grid(2);
    grid.SetChannelGridSpec(0, {0.0, 0.4, 1.0});
    grid.SetChannelGridSpec(1, {-1.0, 2.0});
    return grid;
}

// Checks both directions of the mapping between element numbers and node indices. With sizes (3,
// 2) the element is n0 * 2 + n1, so nodes (2, 1) give 2 * 2 + 1 = 5.
TEST(qvGridIndices, ElementOrderHasLastChannelFastest) {
    qvGridIndices grid = Grid32();
    EXPECT_EQ(grid.GetNumElements(), 6u);
    const struct {
        uint64_t element;
        Nodes nodes;
        Positions coordinates;
    } cases[] = {
        {0, {0, 0}, {0.0, -1.0}}, {1, {0, 1}, {0.0, 2.0}}, {2, {1, 0}, {0.4, -1.0}},
        {3, {1, 1}, {0.4, 2.0}},  {4, {2, 0}, {1.0, -1.0}}, {5, {2, 1}, {1.0, 2.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(grid.GetNodeIndices(c.element), c.nodes);
        EXPECT_EQ(grid.GetElementIndex(c.nodes), c.element);
        // Coordinates can be asked for by element number or by node indices, and both overloads
        // must agree.
        EXPECT_EQ(grid.GetNodeCoordinates(c.element), c.coordinates);
        EXPECT_EQ(grid.GetNodeCoordinates(c.nodes), c.coordinates);
    }
}

// Out-of-range indices give code 29, while a node list of the wrong length gives 27. The 64-bit
// case is the smallest overflow for 16 channels: 16 nodes each make 16^16 = 2^64 elements, one
// more than the largest uint64_t.
TEST(qvGridIndices, LookupAndSetterErrors) {
    qvGridIndices grid = Grid32();
    const struct {
        const char* what;
        // Held as a callable so that the throwing call runs inside ExpectEngineError and not while
        // the table is built.
        std::function<void()> action;
        int32_t code;
        const char* message;
    } cases[] = {
        {"element past the end", [&] { grid.GetNodeIndices(6); }, 29, "Invalid channel index"},
        {"coordinates past the end", [&] { grid.GetNodeCoordinates(uint64_t(6)); }, 29,
         "Invalid channel index"},
        {"node index too large", [&] { grid.GetElementIndex({3, 0}); }, 29, "Invalid channel index"},
        {"last node index too large", [&] { grid.GetElementIndex({0, 2}); }, 29,
         "Invalid channel index"},
        {"coordinates of a node index too large", [&] { grid.GetNodeCoordinates(Nodes{0, 2}); },
         29, "Invalid channel index"},
        {"too few node indices", [&] { grid.GetElementIndex({1}); }, 27,
         "Incorrect number of channels specified"},
        {"too few node indices for coordinates", [&] { grid.GetNodeCoordinates(Nodes{1}); }, 27,
         "Incorrect number of channels specified"},
        {"channel out of range", [&] { qvGridIndices(3).SetChannelGridSpec(3, {0.0}); }, 29,
         "Invalid channel"},
        {"17 channels constructed", [] { qvGridIndices g(17); }, 29,
         "Too many channels specified for grid"},
        {"17 channels set", [&] { grid.SetNumChannels(17); }, 29,
         "Too many channels specified for grid"},
        {"element count beyond 64 bits", [] { qvGridIndices(16).SetUniformGrid(16); }, 29,
         "Too many grid nodes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectEngineError(c.action, c.code, c.message);
    }
    // The failed SetNumChannels changed nothing.
    EXPECT_EQ(grid.GetNumElements(), 6u);
    // Sixteen channels is the largest count accepted, the other side of the 17-channel cases.
    EXPECT_NO_THROW(qvGridIndices(16));
}

// Uniform positions run from 0 to 1 in steps of 1 / (n - 1), so 5 nodes are 0.25 apart and three
// such channels hold 5 * 5 * 5 = 125 elements.
TEST(qvGridIndices, UniformGridsAndNodeCounts) {
    qvGridIndices grid(3);
    grid.SetUniformGrid(5);
    EXPECT_EQ(grid.GetNumElements(), 125u);
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(grid.GetChannelGridSpec(c), (Positions{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_TRUE(grid.HasEqualNodeCounts());

    // Only channel 2 changes, so the product becomes 5 * 5 * 4 = 100 and the node counts are no
    // longer equal.
    grid.SetChannelUniformGrid(2, 4);
    EXPECT_EQ(grid.GetChannelGridSpec(2), (Positions{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
    EXPECT_EQ(grid.GetGridSizes(), (Nodes{5, 5, 4}));
    EXPECT_EQ(grid.GetNumElements(), 100u);
    EXPECT_FALSE(grid.HasEqualNodeCounts());

    // With a single node the step 1 / (n - 1) has no value; the node sits at 0.0.
    grid.SetUniformGrid(1);
    EXPECT_EQ(grid.GetNumElements(), 1u);
    EXPECT_EQ(grid.GetNodeCoordinates(uint64_t(0)), (Positions{0.0, 0.0, 0.0}));
    // Zero nodes per channel is accepted and makes the element count zero.
    grid.SetUniformGrid(0);
    EXPECT_EQ(grid.GetNumElements(), 0u);

    // A new channel count drops every position.
    grid.SetUniformGrid(3);
    // Even the two channels that remain lose their three nodes.
    grid.SetNumChannels(2);
    EXPECT_EQ(grid.GetGridSizes(), (Nodes{0, 0}));
    EXPECT_EQ(grid.GetNumElements(), 0u);
    // With no channels there is nothing to differ, so the counts pass as equal.
    EXPECT_TRUE(qvGridIndices().HasEqualNodeCounts());
}

qvDictionary Saved(const qvGridIndices& grid) {
    qvDictionary dict;
    grid.Save(dict);
    return dict;
}

TEST(qvGridIndices, SaveWritesTheLayoutAndLoadRestoresIt) {
    qvGridIndices grid(2);
    grid.SetChannelGridSpec(0, {0.0, 0.1});
    grid.SetChannelGridSpec(1, {0.5, 0.6, 0.7});
    qvDictionary dict = Saved(grid);

    uint32_t value = 0;
    EXPECT_EQ(dict.GetUInt32("id", value), 0);
    EXPECT_EQ(value, 0x67726964u);  // "grid"
    EXPECT_EQ(dict.GetUInt32("version", value), 0);
    EXPECT_EQ(value, 1u);
    const std::vector<uint32_t>* sizes = nullptr;
    // ASSERT stops the test here, since the pointer is dereferenced next and would still be null.
    ASSERT_EQ(dict.GetUInt32List("gridSizes", sizes), 0);
    EXPECT_EQ(*sizes, (Nodes{2, 3}));
    const std::vector<double>* spec = nullptr;
    ASSERT_EQ(dict.GetDoubleList("gridSpec", spec), 0);
    // Positions of all channels lie end to end, channel 0 first; gridSizes tells where to cut: the
    // first 2 belong to channel 0, the next 3 to channel 1.
    EXPECT_EQ(*spec, (Positions{0.0, 0.1, 0.5, 0.6, 0.7}));
    EXPECT_EQ(dict.GetItems().at("gridSpec")->GetTypeName(), "binaryDoubleList");
    const qvDictionary* base = nullptr;
    ASSERT_EQ(dict.GetDictionary("base", base), 0);
    // The nested dictionary carries its own id and version, apart from the outer ones, and the
    // element count 2 * 3 = 6.
    const struct {
        const char* key;
        uint32_t value;
    } baseKeys[] = {{"id", 0x67722020u}, {"version", 1}, {"numChannels", 2}, {"numElements", 6}};
    for (const auto& k : baseKeys) {
        EXPECT_EQ(base->GetUInt32(k.key, value), 0) << k.key;
        EXPECT_EQ(value, k.value) << k.key;
    }

    qvGridIndices restored;
    restored.Load(dict);
    EXPECT_EQ(restored.GetNumChannels(), 2u);
    EXPECT_EQ(restored.GetNumElements(), 6u);
    EXPECT_EQ(restored.GetGridSizes(), (Nodes{2, 3}));
    // Compared exactly, so values such as 0.1 must come back without rounding.
    EXPECT_EQ(restored.GetChannelGridSpec(0), grid.GetChannelGridSpec(0));
    EXPECT_EQ(restored.GetChannelGridSpec(1), grid.GetChannelGridSpec(1));
    // With sizes (2, 3) element 4 is 1 * 3 + 1, which shows that the restored grid also numbers
    // its elements correctly.
    EXPECT_EQ(restored.GetNodeIndices(4), (Nodes{1, 1}));

    // A grid of no channels (as constructed) survives too.
    qvGridIndices none;
    none.Load(Saved(qvGridIndices()));
    EXPECT_EQ(none.GetNumChannels(), 0u);
}

// Each case damages one aspect of a good dictionary and expects the message of the check that
// catches it. The good one has sizes (2, 3), hence 5 positions and 6 elements; the cases offer 3
// or 6 positions, or claim 7 elements.
TEST(qvGridIndices, LoadRefusesMalformedDictionaries) {
    qvGridIndices source(2);
    source.SetChannelGridSpec(0, {0.0, 0.1});
    source.SetChannelGridSpec(1, {0.5, 0.6, 0.7});
    // Gives a pointer to the nested dictionary itself, so that a case's edits reach the dictionary
    // being loaded.
    auto base = [](qvDictionary& d) {
        qvDictionary* nested = nullptr;
        d.GetDictionary("base", nested);
        return nested;
    };
    const struct {
        const char* what;
        std::function<void(qvDictionary&)> change;
        const char* message;
    } cases[] = {
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); },
         "Invalid qvGridIndices dictionary version"},
        {"no id", [](qvDictionary& d) { d.RemoveItem("id"); },
         "Invalid qvGridIndices dictionary version"},
        {"no base", [](qvDictionary& d) { d.RemoveItem("base"); }, "qvGridIndices dictionary malformed"},
        {"sizes of another kind", [](qvDictionary& d) { d.RemoveItem("gridSizes"); d.AddSInt32List("gridSizes", {2, 3}); },
         "qvGridIndices dictionary malformed"},
        {"no positions", [](qvDictionary& d) { d.RemoveItem("gridSpec"); },
         "qvGridIndices dictionary malformed"},
        {"base of another class", [&](qvDictionary& d) { base(d)->AddUInt32("id", 0x67726964); },
         "Invalid qvGridIndicesBase dictionary version"},
        {"base without element count", [&](qvDictionary& d) { base(d)->RemoveItem("numElements"); },
         "qvGridIndicesBase dictionary malformed"},
        {"channel count against sizes", [&](qvDictionary& d) { base(d)->AddUInt32("numChannels", 3); },
         "qvGridIndices dictionary malformed (grid dimensions invalid)"},
        {"more than 16 channels",
         [&](qvDictionary& d) {
             // The sizes list grows to 17 along with the count, so the two agree and only the
             // channel limit is broken.
             base(d)->AddUInt32("numChannels", 17);
             d.AddUInt32List("gridSizes", std::vector<uint32_t>(17, 1));
         },
         "qvGridIndices dictionary malformed (grid dimensions invalid)"},
        {"fewer positions than nodes", [](qvDictionary& d) { d.AddDoubleList("gridSpec", {0.0, 0.1, 0.5}, true); },
         "qvGridIndices dictionary malformed"},
        {"more positions than nodes",
         [](qvDictionary& d) { d.AddDoubleList("gridSpec", {0, 1, 2, 3, 4, 5}, true); },
         "qvGridIndices dictionary malformed"},
        {"element count against sizes", [&](qvDictionary& d) { base(d)->AddUInt32("numElements", 7); },
         "qvGridIndices dictionary malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Saved anew for each case, as the change alters the dictionary.
        qvDictionary dict = Saved(source);
        c.change(dict);
        // Sizes (3, 2) differ from the source's (2, 3), so a partly applied load would show.
        qvGridIndices target = Grid32();
        ExpectEngineError([&] { target.Load(dict); }, 210000, c.message);
        // A refused dictionary leaves the grid as it was.
        EXPECT_EQ(target.GetGridSizes(), (Nodes{3, 2}));
        // Element 5 is (2, 1) here but would be (1, 2) with the source's sizes.
        EXPECT_EQ(target.GetNodeIndices(5), (Nodes{2, 1}));
    }
}

}  // namespace
