// The chart-inkings base: level sets, patch generators, the compact, full
// and RWv2 makers and the RW chart with its ramp chaining.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "ChartInkings/qvChartInkingsFactory.h"
#include "Interpolation/qvGridIndices.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "qvChartInkingsTestSupport.h"
#include "qvTestSupport.h"

namespace {

TEST(qvChartInkingsBase, LevelSets) {
    const TestInkings inkings(SpaceOf("CMYK"));
    // Only these six counts have a level set, and each runs from 0 to full ink in rising order.
    // For the others, such as 7 and 8, the result is empty.
    const std::map<uint32_t, std::vector<int>> expected = {
        {2, {0, 255}},
        {3, {0, 102, 255}},
        {4, {0, 102, 179, 255}},
        {5, {0, 51, 102, 179, 255}},
        {6, {0, 26, 51, 102, 179, 255}},
        {9, {0, 26, 51, 77, 102, 140, 179, 217, 255}}};
    for (uint32_t count : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 100u}) {
        SCOPED_TRACE(count);
        // Starts with a stale value to show that the output is replaced, and also cleared when the
        // count has no set.
        std::vector<double> levels = {42.0};
        inkings.GetLevelSet(count, levels);
        const auto found = expected.find(count);
        if (found == expected.end()) {
            EXPECT_TRUE(levels.empty());
            continue;
        }
        ASSERT_EQ(levels.size(), found->second.size());
        for (size_t i = 0; i < levels.size(); ++i) {
            // Exact equality holds because the expected byte passes through the same quantizer as
            // the levels, for example 102 / 255 = 0.4.
            EXPECT_EQ(levels[i], qvQuantizeChartValue(found->second[i] / 255.0));
        }
    }
}

TEST(qvChartInkingsBase, CMYKPatches) {
    const TestInkings cmyk(SpaceOf("CMYK"));
    const TestInkings five(SpaceOf("CMYKR"));
    struct Case {
        uint32_t count;
        std::map<size_t, std::vector<int>> patches;
    };
    // In the smaller layout index 729 = 9 * 9 * 9 holds black alone at 51. The larger layout has
    // 1617 - 1485 = 132 patches more, and its index 1485 is black alone at 26.
    const Case cases[] = {
        {1485, {{0, {0, 0, 0, 0}}, {9, {26, 0, 0, 0}}, {729, {0, 0, 0, 51}}, {1484, {8, 102, 102, 102}}}},
        {1617, {{1485, {0, 0, 0, 26}}, {1616, {255, 255, 0, 26}}, {1610, {128, 102, 102, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Patches four, wide;
        cmyk.AddCMYKPatches(qvCMYKChartLayout{c.count}, four);
        five.AddCMYKPatches(qvCMYKChartLayout{c.count}, wide);
        ASSERT_EQ(four.size(), c.count);
        ASSERT_EQ(wide.size(), c.count);
        for (const auto& [index, bytes] : c.patches) EXPECT_EQ(ToBytes(four[index]), bytes) << index;
        // With a fifth channel the generator must give the same CMYK values and leave the extra
        // channel at zero, so dropping the last byte has to reproduce the four-channel patch.
        for (size_t i = 0; i < four.size(); ++i) {
            std::vector<int> w = ToBytes(wide[i]);
            ASSERT_EQ(w.back(), 0);
            w.pop_back();
            ASSERT_EQ(w, ToBytes(four[i]));
        }
    }
    // Zero and the direct neighbours of both known sizes are refused. The two patches already in
    // the list must survive, so the size is checked before anything is appended.
    for (uint32_t count : {0u, 1484u, 1486u, 1616u, 1618u}) {
        Patches list(2, qvDeviceCoord(4));
        EXPECT_EQ(Failure([&] { cmyk.AddCMYKPatches(qvCMYKChartLayout{count}, list); }),
                  std::make_pair(23, std::string("Unsupported chart")));
        EXPECT_EQ(list.size(), 2u);
    }
}

TEST(qvChartInkingsBase, WedgesRampsAndFineSteps) {
    const TestInkings inkings(SpaceOf("CMYK"));
    // A wedge: 20 steps; again with the duplicate test nothing, without it 20 more.
    Patches wedge;
    // The flag turns on the duplicate test. The wedge falls from 255 to 5 and leaves out paper, so
    // the first call on an empty list adds exactly 20.
    inkings.AddChannelWedge(2, true, wedge);
    EXPECT_EQ(wedge.size(), 20u);
    EXPECT_EQ(ToBytes(wedge.front()), (std::vector<int>{0, 0, 255, 0}));
    EXPECT_EQ(ToBytes(wedge.back()), (std::vector<int>{0, 0, 5, 0}));
    inkings.AddChannelWedge(2, true, wedge);
    EXPECT_EQ(wedge.size(), 20u);
    inkings.AddChannelWedge(2, false, wedge);
    EXPECT_EQ(wedge.size(), 40u);

    // The highlight ramp ends at 25/255; paper already present is skipped.
    Patches ramp(1, qvDeviceCoord(4));
    // One flag per channel: cyan and yellow rise together here while magenta and black stay at
    // zero. The paper patch in the list plus ten new steps make 11.
    inkings.AddHighlightRamp({true, false, true, false}, true, ramp);
    ASSERT_EQ(ramp.size(), 11u);
    EXPECT_EQ(ToBytes(ramp[1]), (std::vector<int>{3, 0, 3, 0}));
    EXPECT_EQ(ToBytes(ramp.back()), (std::vector<int>{25, 0, 25, 0}));

    // Ten fine steps even when they repeat what the list holds.
    Patches fine(1, qvDeviceCoord(4));
    inkings.AddFineHighlightSteps(1, fine);
    inkings.AddFineHighlightSteps(1, fine);
    // 1 + 10 + 10 = 21, with no duplicate test between the two runs. Index 10 is the last step of
    // the first run, at 9 / 255.
    ASSERT_EQ(fine.size(), 21u);
    EXPECT_EQ(ToBytes(fine[10]), (std::vector<int>{0, 9, 0, 0}));
}

TEST(qvChartInkingsBase, Grids) {
    const TestInkings cmyk(SpaceOf("CMYK"));
    const TestInkings five(SpaceOf("CMYKR"));
    Patches grid4, grid5;
    cmyk.AddThreeLevelGrid(grid4);
    five.AddThreeLevelGrid(grid5);
    // Three levels on each channel give 3^4 = 81 patches, and 3^5 = 243 with a fifth channel.
    ASSERT_EQ(grid4.size(), 81u);
    EXPECT_EQ(ToBytes(Patches(grid4.begin(), grid4.begin() + 4)),
              (std::vector<std::vector<int>>{{0, 0, 0, 0}, {0, 0, 102, 0}, {0, 0, 255, 0}, {0, 102, 0, 0}}));
    // Black varies slowest, in blocks of 27: indices 0 to 26 have none, 27 to 53 have 102 and 54
    // to 80 have 255.
    for (size_t i = 0; i < 81; ++i) EXPECT_EQ(ToBytes(grid4[i])[3], (i / 27) == 0 ? 0 : (i / 27 == 1 ? 102 : 255));
    ASSERT_EQ(grid5.size(), 243u);
    // A fifth channel varies fastest, ahead of yellow, so the order of a CMYK grid is not simply
    // repeated.
    EXPECT_EQ(ToBytes(grid5[1]), (std::vector<int>{0, 0, 0, 0, 102}));

    // Black-layered grids on distinct channels of an empty list.
    const TestInkings seven(SpaceOf("CMYKRGB"));
    struct Case {
        const char* name;
        int kind;
        uint32_t chartSize;
        size_t count;
    };
    // The kind picks the generator: 4 for four channels plus black, 3 for three plus black, 0 for
    // the sparse form. Size 7 gives the same count as size 2, so for the four-channel grid an
    // unlisted size falls back to medium.
    const Case cases[] = {
        {"grid4 large", 4, 1, 3139}, {"grid4 medium", 4, 2, 1924}, {"grid4 size 3", 4, 3, 1843},
        {"grid4 other size", 4, 7, 1924}, {"grid3 large", 3, 1, 1286}, {"grid3 medium", 3, 2, 523},
        {"grid3 size 3", 3, 3, 496},  {"sparse large", 0, 1, 621},   {"sparse medium", 0, 2, 523},
        {"sparse size 3", 0, 3, 405}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patches out;
        // Black, channel 3, is not among the listed channels because the generator layers it
        // itself.
        if (c.kind == 4) seven.AddBlackLayeredGrid4({0, 1, 2, 4}, out, c.chartSize);
        if (c.kind == 3) seven.AddBlackLayeredGrid3({1, 2, 4}, out, c.chartSize);
        if (c.kind == 0) seven.AddBlackLayeredGrid3Sparse({2, 4, 5}, out, c.chartSize);
        EXPECT_EQ(out.size(), c.count);
    }

    // A two-channel grid over a base already in the list skips that element.
    Patches two(1, Bytes({0, 0, 0, 255}));
    // Three levels on two channels give nine patches. The one with both at zero equals the base
    // already in the list, so eight are added to one. The second channel varies faster: yellow
    // steps at index 1, cyan only at index 3.
    cmyk.AddTwoChannelGrid(Bytes({0, 0, 0, 255}), 0, 2, {0.0, 0.2, 0.7}, true, two);
    ASSERT_EQ(two.size(), 9u);
    EXPECT_EQ(ToBytes(two[1]), (std::vector<int>{0, 0, 51, 255}));
    EXPECT_EQ(ToBytes(two[3]), (std::vector<int>{51, 0, 0, 255}));
}

TEST(qvChartInkingsBase, ShuffledOrder) {
    struct Case {
        uint32_t seed, count;
        std::vector<uint32_t> order;
    };
    // The order for a seed is pinned value by value, since a different shuffle would reorder the
    // charts. Zero elements give an empty order.
    const Case cases[] = {{1, 10, {0, 8, 2, 6, 4, 9, 1, 3, 5, 7}}, {1, 1, {0}}, {77, 0, {}}};
    for (const Case& c : cases) {
        // Stale content shows that the output is replaced, not extended.
        std::vector<uint32_t> order = {5, 5};
        qvChartInkings::MakeShuffledOrder(c.seed, c.count, order);
        EXPECT_EQ(order, c.order);
    }
}

// Channel indices are checked against the channel count before anything is written.
TEST(qvChartInkingsBase, ChannelIndicesAreChecked) {
    const TestInkings cmyk(SpaceOf("CMYK"));
    const TestInkings rgb(SpaceOf("RGB"));
    qvGridIndices grid3(3);
    grid3.SetUniformGrid(2);
    qvGridIndices grid2(2);
    grid2.SetUniformGrid(2);
    // Each call is wrong in one way: a channel equal to or above the count, too many ramp flags, a
    // grid of the wrong dimension, or a space with too few channels. The index list {0, 3} over
    // three patches begins with a usable entry, so an unchanged list proves that all indices are
    // checked before the first append.
    const std::vector<std::function<void(Patches&)>> calls = {
        [&](Patches& p) { cmyk.AddChannelWedge(4, true, p); },
        [&](Patches& p) { cmyk.AddFineHighlightSteps(9, p); },
        [&](Patches& p) { cmyk.AddHighlightRamp({false, false, false, false, true}, true, p); },
        [&](Patches& p) { cmyk.AddTwoChannelGrid(qvDeviceCoord(4), 0, 4, {0.0, 1.0}, true, p); },
        [&](Patches& p) { cmyk.AddBlackLayer(grid3, {0, 1, 7}, 0.0, true, p); },
        [&](Patches& p) { cmyk.AddBlackLayeredGrid3({0, 1, 4}, p, 1); },
        [&](Patches& p) { cmyk.AddPatchesByIndex({0, 3}, Patches(3, qvDeviceCoord(4)), p); },
        [&](Patches& p) { cmyk.AddGridPatches(grid2, p); },
        [&](Patches& p) { rgb.AddThreeLevelGrid(p); },
        [&](Patches& p) { rgb.AddCMYKPatches(qvECI2002Layout, p); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // The list starts with one patch, so both an append and a clear would change its size.
        Patches list(1, qvDeviceCoord(4));
        EXPECT_EQ(Failure([&] { calls[i](list); }).first, 29);
        EXPECT_EQ(list.size(), 1u);
    }
}

// A logger that keeps what it is given.
class KeepLines : public qvLogger {
public:
    // Keeps a bare pointer to the caller's vector, which must therefore outlive the registration
    // of this logger.
    explicit KeepLines(std::vector<std::string>* lines) : lines_(lines) {}
    void Write(int32_t, const std::string& line) override { lines_->push_back(line); }

private:
    std::vector<std::string>* lines_;
};

// White means that all channels are zero, which is how a fresh device coordinate starts. Each
// match adds one as a converted bool.
size_t CountWhites(const Patches& patches, size_t from) {
    size_t whites = 0;
    for (size_t i = from; i < patches.size(); ++i) whites += patches[i] == qvDeviceCoord(patches[i].GetNumChannels());
    return whites;
}

TEST(qvChartInkingsMakers, CompactChartOfCMYK) {
    const TestInkings cmyk(SpaceOf("CMYK"));
    Patches chart(3, Bytes({1, 2, 3, 4}));  // replaced
    // The three last arguments are the channel indices of red, green and blue; -1 marks a colorant
    // that the space lacks.
    cmyk.MakeCompactChart(chart, 630, -1, -1, -1);
    ASSERT_EQ(chart.size(), 630u);
    // 4 solids, white, 131 further wedge patches, 347 grid patches, white,
    // the 135 wedge patches again and 11 corner patches.
    for (uint32_t c = 0; c < 4; ++c) {
        qvDeviceCoord solid(4);
        solid[c] = 1.0;
        EXPECT_EQ(chart[c], solid);
    }
    EXPECT_EQ(chart[4], qvDeviceCoord(4));
    EXPECT_EQ(ToBytes(chart[5]), (std::vector<int>{250, 0, 0, 0}));
    // Index 483 follows 4 + 1 + 131 wedge patches and 347 grid patches. The repeated wedge then
    // fills 484 to 618 and the corners 619 to 629, which makes 630.
    EXPECT_EQ(chart[136 + 347], qvDeviceCoord(4));
    EXPECT_EQ(ToBytes(chart[484]), (std::vector<int>{255, 0, 0, 0}));
    EXPECT_EQ(ToBytes(chart[618]), (std::vector<int>{9, 9, 9, 0}));
    EXPECT_EQ(ToBytes(chart[619]), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(ToBytes(chart[629]), (std::vector<int>{255, 255, 255, 255}));
    // The count is met without white fill; a smaller count removes nothing.
    Patches small;
    // The requested count can only lengthen the chart: asking for 10 still gives all 630 patches.
    cmyk.MakeCompactChart(small, 10, -1, -1, -1);
    EXPECT_EQ(ToBytes(small), ToBytes(chart));
}

TEST(qvChartInkingsMakers, GeneratedSizes) {
    struct Case {
        const char* letters;
        int32_t red, green, blue;
        size_t compact, full;
    };
    // Extra colorants take the channels from 4 upward in the order of the letters, so green is 4
    // in CMYKG but 5 in CMYKRG. The sizes depend on how many extras there are and not on which
    // ones.
    const Case cases[] = {
        {"CMYK", -1, -1, -1, 630, 1890},   {"CMYKR", 4, -1, -1, 1275, 3828},
        {"CMYKG", -1, 4, -1, 1275, 3828},  {"CMYKB", -1, -1, 4, 1275, 3828},
        {"CMYKRG", 4, 5, -1, 2174, 5800},  {"CMYKGB", -1, 4, 5, 2174, 5800},
        {"CMYKRB", 4, -1, 5, 2174, 5800},  {"CMYKRGB", 4, 5, 6, 3479, 8352}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        const TestInkings inkings(SpaceOf(c.letters));
        Patches compact, full;
        // A target of 0 asks for no white fill, so the sizes below are those of the generated
        // patches alone.
        inkings.MakeCompactChart(compact, 0, c.red, c.green, c.blue);
        EXPECT_EQ(compact.size(), c.compact);
        inkings.MakeFullChart(full, 0, c.red, c.green, c.blue);
        EXPECT_EQ(full.size(), c.full);
        // The full chart begins with the compact chart the factory makes.
        const Patches made = qvChartInkingsFactory::CreateChartInkings(std::string(c.letters) + " Compact chart");
        // Must stop the test when it fails, because the slice below would otherwise run past the
        // end of the full chart.
        ASSERT_GE(full.size(), made.size());
        EXPECT_EQ(ToBytes(Patches(full.begin(), full.begin() + static_cast<long>(made.size()))), ToBytes(made));
        const uint32_t n = inkings.GetDeviceSpace().GetNumChannels();
        // The loop runs one past the last channel: each solid comes first, in channel order, and
        // the patch at index n is white.
        for (uint32_t k = 0; k <= n; ++k) {
            qvDeviceCoord p(n);
            if (k < n) p[k] = 1.0;
            EXPECT_EQ(compact[k], p);
        }
    }
}

TEST(qvChartInkingsMakers, RWv2Chart) {
    struct Case {
        const char* letters;
        int32_t red, green, blue;
        uint32_t target;
        size_t generated;
    };
    const Case cases[] = {{"CMYK", -1, -1, -1, 480, 477}, {"CMYKRGB", 4, 5, 6, 3480, 3477}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        const TestInkings inkings(SpaceOf(c.letters));
        Patches chart;
        inkings.MakeRWv2Chart(chart, c.target, c.red, c.green, c.blue);
        ASSERT_EQ(chart.size(), c.target);
        // The fill is white and stands at the end. For CMYK, 477 generated patches are followed by
        // 480 - 477 = 3 whites.
        EXPECT_EQ(CountWhites(chart, c.generated), c.target - c.generated);
        const uint32_t n = inkings.GetDeviceSpace().GetNumChannels();
        for (uint32_t k = 0; k <= n; ++k) {
            qvDeviceCoord p(n);
            if (k < n) p[k] = 1.0;
            EXPECT_EQ(chart[k], p);
        }
        Patches bare;
        inkings.MakeRWv2Chart(bare, 0, c.red, c.green, c.blue);
        EXPECT_EQ(bare.size(), c.generated);
    }
    Patches none;
    // Two channels are too few: this maker throws code 29, unlike the compact and full makers,
    // which leave the list as it was.
    EXPECT_EQ(Failure([&] { TestInkings(SpaceOf("CM")).MakeRWv2Chart(none, 0, -1, -1, -1); }).first, 29);
}

TEST(qvChartInkingsMakers, OutsideTheirChannelCountsTheMakersLeaveTheList) {
    // The makers clear the list only once the channel count is accepted, so three or eight
    // channels leave earlier content in place and raise nothing.
    const Patches before(2, Bytes({1, 2, 3}));
    Patches list = before;
    TestInkings(SpaceOf("RGB")).MakeCompactChart(list, 630, -1, -1, -1);
    EXPECT_EQ(ToBytes(list), ToBytes(before));
    TestInkings(SpaceOf("RGB")).MakeFullChart(list, 630, -1, -1, -1);
    EXPECT_EQ(ToBytes(list), ToBytes(before));
    Patches eight = {Bytes({1, 2, 3, 4, 5, 6, 7, 8})};
    TestInkings(SpaceOf("CMYKRGBO")).MakeFullChart(eight, 630, -1, -1, -1);
    EXPECT_EQ(eight.size(), 1u);
}

// A failure inside the compact or full maker goes to the engine log, not to
// standard output, and the inkings refuse the short result.
TEST(qvChartInkingsMakers, FailuresAreLoggedAndShortChartsRefused) {
    // Declared before the logger is registered, because KeepLines writes through a pointer to it.
    std::vector<std::string> lines;
    qvLogger::RegisterLogger(new KeepLines(&lines));
    testing::internal::CaptureStdout();
    Patches compact;
    // Channel 9 does not exist in a four-channel space, so the maker fails inside; the exception
    // is caught there and logged, not passed on.
    TestInkings(SpaceOf("CMYK")).MakeCompactChart(compact, 630, 9, -1, -1);
    Patches full;
    // Gray is "g" in the device space's letters, which the factory does not know.
    TestInkings(SpaceOf("CMYA")).MakeFullChart(full, 1890, -1, -1, -1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Removed before any check and before the vector goes out of scope, so no logger is left
    // holding a pointer to it.
    qvLogger::RemoveAllLoggers();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(compact.empty());
    EXPECT_TRUE(full.empty());
    // One line per failed maker, in the order of the calls. The lists come back empty, not half
    // filled.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("In qvChartInkings::MakeCompactChart catch"), std::string::npos);
    EXPECT_NE(lines[1].find("In qvChartInkings::MakeFullChart catch"), std::string::npos);
}

TEST(qvChartInkingsRW, NeugebauerRamps) {
    const TestInkings cmyk(SpaceOf("CMYK"));
    struct Case {
        uint32_t ramp, solid;
        bool ascending;
        std::vector<std::vector<int>> patches;
    };
    // Both numbers are bit masks with channel i at bit i. Ramp 3 over solid 4 raises cyan and
    // magenta together on full yellow. Light combinations get five levels; three ramped channels,
    // or one channel over three solids, get only three.
    const Case cases[] = {
        {3, 4, true, {{0, 0, 255, 0}, {51, 51, 255, 0}, {102, 102, 255, 0}, {179, 179, 255, 0}, {255, 255, 255, 0}}},
        {7, 0, true, {{0, 0, 0, 0}, {102, 102, 102, 0}, {255, 255, 255, 0}}},
        {1, 14, true, {{0, 255, 255, 255}, {102, 255, 255, 255}, {255, 255, 255, 255}}},
        {1, 0, false, {{255, 0, 0, 0}, {179, 0, 0, 0}, {102, 0, 0, 0}, {51, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        Patches ramp;
        cmyk.AddNeugebauerRamp(c.ramp, c.solid, ramp, c.ascending);
        EXPECT_EQ(ToBytes(ramp), c.patches);
        std::vector<qvChartInkings::RampGroup> groups;
        qvChartInkings::FindRampGroups(ramp, groups);
        // A rising ramp is one group running from the solid mask to solid | ramp, for example from
        // 4 to 4 | 3 = 7. A single group has nothing to join, so chaining returns it unchanged.
        if (c.ascending) {
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(groups[0].start, 0);
            EXPECT_EQ(groups[0].count, static_cast<int32_t>(ramp.size()));
            EXPECT_EQ(groups[0].startPrimary, static_cast<int32_t>(c.solid));
            EXPECT_EQ(groups[0].endPrimary, static_cast<int32_t>(c.solid | c.ramp));
            Patches chained;
            qvChartInkings::OverlapCommonNeugebauerSolids(ramp, chained);
            EXPECT_EQ(ToBytes(chained), ToBytes(ramp));
        } else {
            // Only ramps that rise from start to end are recognised, so a falling one forms no
            // group.
            EXPECT_TRUE(groups.empty());
        }
    }
    std::vector<qvChartInkings::RampGroup> groups;
    // A lone white patch is not a ramp either.
    qvChartInkings::FindRampGroups({qvDeviceCoord(4)}, groups);
    EXPECT_TRUE(groups.empty());
}

TEST(qvChartInkingsRW, ChainingEndsOnAnyInput) {
    const TestInkings cmyk(SpaceOf("CMYK"));
    // Two ramps that share no primary: the second starts a chain of its own.
    Patches ramps;
    // The first ramp joins primaries 0 and 1, the second 4 and 6. With no common end the chain
    // cannot continue, so both are kept whole, one after the other.
    cmyk.AddNeugebauerRamp(1, 0, ramps, true);
    cmyk.AddNeugebauerRamp(2, 4, ramps, true);
    Patches chained;
    qvChartInkings::OverlapCommonNeugebauerSolids(ramps, chained);
    EXPECT_EQ(ToBytes(chained), ToBytes(ramps));
    // No complete ramp at all: nothing.
    Patches down;
    cmyk.AddNeugebauerRamp(1, 0, down, false);
    Patches none;
    qvChartInkings::OverlapCommonNeugebauerSolids(down, none);
    // An empty input must end as well, and the output stays empty after both calls.
    qvChartInkings::OverlapCommonNeugebauerSolids(Patches(), none);
    EXPECT_TRUE(none.empty());
}

TEST(qvChartInkingsRW, DuplicatesAndHeavyPatches) {
    // Four full channels, 4 * 255 = 1020, are still kept, while the same patch with 102 more on
    // the fifth channel is dropped in both places. Of the two equal patches the first stays, and
    // the order is kept.
    Patches list = {Bytes({255, 255, 255, 255, 0}), Bytes({255, 255, 255, 102, 0}),
                    Bytes({255, 255, 255, 255, 102}), Bytes({255, 255, 255, 102, 0}),
                    Bytes({255, 255, 255, 255, 102})};
    qvChartInkings::RemoveDuplicateAndHeavyPatches(list);
    EXPECT_EQ(ToBytes(list), (std::vector<std::vector<int>>{{255, 255, 255, 255, 0}, {255, 255, 255, 102, 0}}));
}

TEST(qvChartInkingsRW, ChartOfFourChannels) {
    const TestInkings cmyk(SpaceOf("CMYK"));
    Patches ramps;
    for (uint32_t s = 0; s < 16; ++s) {
        for (uint32_t r = 1; r < 16; ++r) {
            // A channel cannot be ramped and solid at once. Each of four channels is off, solid or
            // ramped, which gives 3^4 = 81 pairs; the 2^4 = 16 without a ramped channel are
            // excluded by starting at 1, leaving 65 groups.
            if ((r & s) == 0) cmyk.AddNeugebauerRamp(r, s, ramps, true);
        }
    }
    EXPECT_EQ(ramps.size(), 299u);
    std::vector<qvChartInkings::RampGroup> groups;
    qvChartInkings::FindRampGroups(ramps, groups);
    EXPECT_EQ(groups.size(), 65u);
    Patches chain;
    qvChartInkings::OverlapCommonNeugebauerSolids(ramps, chain);
    // 299 - 235 = 64, one patch for each join between the 65 groups, since a shared end is written
    // once.
    EXPECT_EQ(chain.size(), 235u);
    // After cyan and then magenta over cyan the chain stands at {255, 255, 0, 0}. It goes on with
    // the cyan-magenta ramp run backwards, which is why the values fall from 179 to 51.
    EXPECT_EQ(ToBytes(Patches(chain.begin(), chain.begin() + 12)),
              (std::vector<std::vector<int>>{{0, 0, 0, 0}, {51, 0, 0, 0}, {102, 0, 0, 0}, {179, 0, 0, 0},
                                             {255, 0, 0, 0}, {255, 51, 0, 0}, {255, 102, 0, 0},
                                             {255, 179, 0, 0}, {255, 255, 0, 0}, {179, 179, 0, 0},
                                             {102, 102, 0, 0}, {51, 51, 0, 0}}));
    qvChartInkings::RemoveDuplicateAndHeavyPatches(chain);
    EXPECT_EQ(chain.size(), 185u);

    Patches chart(7, Bytes({1, 1, 1, 1}));  // replaced
    cmyk.MakeRWChart(chart);
    ASSERT_EQ(chart.size(), 360u);
    EXPECT_EQ(ToBytes(Patches(chart.begin(), chart.begin() + 5)),
              (std::vector<std::vector<int>>{{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}, {0, 0, 0, 0}}));
    // Whites fill the places up to index 210 = 7 * 30, so the wedges start on a multiple of 30.
    EXPECT_EQ(CountWhites(Patches(chart.begin() + 189, chart.begin() + 210), 0), 21u);
    // The first 20 values are the falling wedge from 255 to 5, the last ten the fine highlight
    // steps from 0 to 9.
    const int wedge[30] = {255, 250, 242, 230, 217, 204, 191, 179, 153, 128, 102, 77, 64, 51, 38,
                           26,  18,  13,  8,   5,   0,   1,   2,   3,   4,   5,   6,  7,  8,  9};
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(ToBytes(chart[210 + k]), (std::vector<int>{wedge[k], 0, 0, 0}));
        // Four wedges of 30, one per channel, take 210 to 329. The one with cyan, magenta and
        // yellow together follows at 330 and ends the chart at 360.
        EXPECT_EQ(ToBytes(chart[330 + k]), (std::vector<int>{wedge[k], wedge[k], wedge[k], 0}));
    }
}

TEST(qvChartInkingsRW, ChartSizesByChannelCount) {
    // Each size is a multiple of 30, in line with the fill and the wedge length checked above.
    const size_t sizes[7] = {90, 120, 210, 360, 690, 1440, 3120};
    for (uint32_t n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        Patches chart;
        // The space is built from a bare channel count, so the maker must work without knowing
        // colorant letters.
        TestInkings(qvDeviceSpace(n)).MakeRWChart(chart);
        EXPECT_EQ(chart.size(), sizes[n - 1]);
    }
}

}  // namespace
