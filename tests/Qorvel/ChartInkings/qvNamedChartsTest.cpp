// The named charts of the one- to seven-colour inkings and their fixed data.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "ChartInkings/qv1ColorChartInkings.h"
#include "ChartInkings/qv2ColorChartInkings.h"
#include "ChartInkings/qv3ColorChartInkings.h"
#include "ChartInkings/qv4ColorChartInkings.h"
#include "ChartInkings/qvChartInkingsFactory.h"
#include "ChartInkings/qvChartInkingsTables.h"
#include "ChartInkings/qvNColorChartInkings.h"
#include "Utilities/qvException.h"
#include "qvChartInkingsTestSupport.h"
#include "qvTestSupport.h"

namespace {

typedef std::vector<std::vector<int>> Rows;

// The list is taken by value, so the caller's patches stay as they were. Passing a few patches in
// shows whether a chart is appended to the list or replaces it.
Patches Make(const qvChartInkings& inkings, const std::string& name, Patches list = Patches()) {
    inkings.MakeChart(name, list);
    return list;
}

// Both helpers need n to be no larger than the list, since the iterator arithmetic is not checked.
Rows Head(const Patches& p, size_t n) { return ToBytes(Patches(p.begin(), p.begin() + static_cast<long>(n))); }
Rows Tail(const Patches& p, size_t n) { return ToBytes(Patches(p.end() - static_cast<long>(n), p.end())); }

// 8-bit values of percentages.
std::vector<int> Pct(std::vector<int> percent) {
    // Adding 0.5 before the cast rounds to the nearest value: 85 percent is 216.75 and becomes
    // 217, 55 percent is 140.25 and becomes 140.
    for (int& v : percent) v = static_cast<int>(v / 100.0 * 255.0 + 0.5);
    return percent;
}

TEST(qvNamedCharts, RGB) {
    const qv3ColorChartInkings rgb(qvDeviceSpace::RGBSpace);
    struct Case {
        const char* name;
        int levels;
        std::vector<std::vector<int>> head;  // in steps of 1/(levels - 1)
    };
    const Case cases[] = {{"RGB 1728 chart", 12, {{3, 7, 3}, {5, 3, 1}, {7, 1, 0}, {1, 6, 4}}},
                          {"RGB 2744 chart", 14, {{5, 5, 5}, {1, 3, 9}}},
                          {"RGB 4096 chart", 16, {{5, 6, 3}, {0, 6, 8}}}};
    std::set<Rows> orders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with one foreign patch, which must stay at index 0 with the chart behind
        // it. This is why the sizes below are one higher and the loop starts at 1.
        const Patches chart = Make(rgb, c.name, {Bytes({1, 2, 3})});
        const size_t count = static_cast<size_t>(c.levels * c.levels * c.levels);
        ASSERT_EQ(chart.size(), count + 1);
        EXPECT_EQ(ToBytes(chart[0]), (std::vector<int>{1, 2, 3}));
        std::set<std::vector<int>> steps;
        for (size_t i = 1; i < chart.size(); ++i) {
            std::vector<int> s;
            for (uint32_t ch = 0; ch < 3; ++ch) {
                // Recovers the grid step from the channel value: with 12 levels, 3/11 times 11
                // gives step 3. The assertion below then asks for the exact double of step / 11,
                // not merely a near value.
                const double k = chart[i][ch] * (c.levels - 1);
                s.push_back(static_cast<int>(k + 0.5));
                ASSERT_EQ(chart[i][ch], s.back() / static_cast<double>(c.levels - 1));
            }
            steps.insert(s);
            if (i <= c.head.size()) {
                EXPECT_EQ(s, c.head[i - 1]) << i;
            }
        }
        // The chart has exactly as many patches as there are combinations of steps, so as many
        // distinct ones mean that each combination occurs once.
        EXPECT_EQ(steps.size(), count);
        // The 20 rows include the foreign patch in front, so 19 of them belong to the chart.
        orders.insert(Head(chart, 20));
        // The prefix is only counted.
        EXPECT_EQ(ToBytes(Make(rgb, std::string("xyz ") + (c.name + 4))), ToBytes(Patches(chart.begin() + 1, chart.end())));
    }
    EXPECT_EQ(orders.size(), 3u);
    // An unknown size, a capital letter and a trailing space: the text behind the prefix must
    // match exactly.
    for (const char* bad : {"RGB 1000 chart", "RGB 1728 Chart", "RGB 1728 chart "}) {
        Patches list(1, qvDeviceCoord(3));
        EXPECT_EQ(Failure([&] { rgb.MakeChart(bad, list); }), std::make_pair(23, std::string("Unsupported chart")));
        // A refused name must leave the caller's list as it was.
        EXPECT_EQ(list.size(), 1u);
    }
    Patches list;
    // The name has three characters, one fewer than the prefix that is skipped, so it fails with
    // std::out_of_range instead of the unsupported chart error.
    EXPECT_THROW(rgb.MakeChart("RGB", list), std::out_of_range);
}

TEST(qvNamedCharts, CMYKTargetsAndTables) {
    const qv4ColorChartInkings cmyk(qvDeviceSpace::CMYKSpace);
    struct Case {
        const char* name;
        size_t count;
        Rows head;
        Rows tail;
    };
    // Each case pins the patch count and the first and last rows, so a table that is cut short,
    // shifted or reordered at either end shows up. Rows are 8-bit values, written directly or
    // through Pct.
    const Case cases[] = {
        {"CMYK IT8.7/4 chart", 1617,
         {Pct({85, 55, 85, 0}), Pct({20, 20, 70, 60}), Pct({30, 55, 10, 0}), Pct({0, 20, 70, 40}), Pct({0, 25, 0, 0}),
          Pct({20, 85, 20, 0})},
         {Pct({40, 100, 70, 40}), Pct({20, 20, 70, 0}), Pct({85, 70, 70, 0})}},
        {"CMYK ECI2002 chart", 1485,
         {{26, 51, 51, 51}, {255, 255, 0, 102}, Pct({70, 0, 100, 40}), Pct({40, 100, 0, 40}), Pct({20, 0, 100, 40}),
          Pct({0, 100, 0, 40})},
         {Pct({85, 20, 30, 0}), Pct({0, 70, 70, 80}), Pct({85, 70, 30, 0})}},
        {"CMYK [IT8.7/3 chart]", 928,
         {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 0, 0}, {255, 0, 255, 0}, {0, 255, 255, 0},
          {255, 255, 255, 0}, {179, 179, 0, 0}},
         {Pct({100, 40, 100, 80}), Pct({100, 70, 100, 80}), Pct({100, 100, 100, 80})}},
        {"CMYK P2P25 chart", 300,
         {{255, 255, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {127, 78, 78, 0}},
         {{223, 255, 255, 0}}},
        {"CMYK P2P51 chart", 300, {{255, 255, 255, 0}, {13, 0, 0, 0}, {26, 0, 0, 0}}, {{223, 255, 255, 0}}},
        {"CMYK [RW620 chart]", 620,
         {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}, {0, 0, 0, 0}, {102, 102, 102, 0},
          {0, 249, 0, 0}, {255, 102, 255, 255}, {102, 102, 179, 0}, {0, 18, 0, 0}},
         {{179, 255, 179, 102}, {255, 179, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Patches chart = Make(cmyk, c.name, {Bytes({9, 9, 9, 9})});
        ASSERT_EQ(chart.size(), c.count + 1);
        EXPECT_EQ(ToBytes(chart[0]), (std::vector<int>{9, 9, 9, 9}));
        // The foreign patch has to be cut off before the head is compared. The tail counts from
        // the end and is not affected by it.
        EXPECT_EQ(Head(Patches(chart.begin() + 1, chart.end()), c.head.size()), c.head);
        EXPECT_EQ(Tail(chart, c.tail.size()), c.tail);
        // The prefix is only counted.
        EXPECT_EQ(ToBytes(Make(cmyk, std::string("RGBK") + (c.name + 4))), ToBytes(Patches(chart.begin() + 1, chart.end())));
    }
    // The order lists: every row once, and 856 rows of which 72 twice.
    for (const auto* list : {&qvIT874OrderList(), &qvECI2002OrderList()}) {
        // Once sorted, a list that names each row once reads 0, 1, 2 and so on. A repeated or
        // missing row breaks the match at its place.
        std::vector<uint32_t> sorted = *list;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
    }
    // 856 distinct rows with 72 of them named twice make the 928 patches expected of the IT8.7/3
    // chart above.
    std::map<uint32_t, int> named;
    for (uint32_t row : qvIT873OrderList()) ++named[row];
    EXPECT_EQ(named.size(), 856u);
    EXPECT_EQ(std::count_if(named.begin(), named.end(), [](const auto& e) { return e.second == 2; }), 72);
    // The map is ordered by key, so its last entry is the highest row index in use.
    EXPECT_LE(named.rbegin()->first, 1412u);

    // RW620 as a set: three papers, 54 of each wedge with 6 four times, the layers.
    std::map<std::vector<int>, int> rw;
    for (const qvByteRow4& row : qvRW620Table()) ++rw[{row[0], row[1], row[2], row[3]}];
    // Looking up a row that is not in the table inserts a count of 0, which fails the comparison
    // instead of reading something undefined.
    EXPECT_EQ(rw[std::vector<int>({0, 0, 0, 0})], 3);
    EXPECT_EQ(rw[std::vector<int>({6, 6, 6, 0})], 4);
    EXPECT_EQ(rw[std::vector<int>({0, 0, 0, 241})], 2);
    size_t black51 = 0;
    // The whole && expression is the condition of the ?:, so n is added when the fourth value is
    // 51 and at least one of the others is not zero. Rows with the fourth colorant alone are left
    // out, and repeated rows count as often as they occur.
    for (const auto& [row, n] : rw) black51 += row[3] == 51 && row[0] + row[1] + row[2] > 0 ? n : 0;
    EXPECT_EQ(black51, 124u);
}

TEST(qvNamedCharts, CMYKGeneratedCharts) {
    const qv4ColorChartInkings cmyk(qvDeviceSpace::CMYKSpace);
    const Patches compact = Make(cmyk, "CMYK Compact chart");
    ASSERT_EQ(compact.size(), 630u);
    // Making the chart twice must give the same order, so the shuffle has to be repeatable.
    EXPECT_EQ(ToBytes(Make(cmyk, "CMYK Compact chart")), ToBytes(compact));
    Patches plain;
    // The base maker gives the same patches before shuffling. The comparisons below belong
    // together: the first five stay in place, the order as a whole differs, and the multisets
    // agree, so no patch is lost, added or changed.
    TestInkings(qvDeviceSpace::CMYKSpace).MakeCompactChart(plain, 630, -1, -1, -1);
    EXPECT_EQ(Head(compact, 5), Head(plain, 5));
    EXPECT_NE(ToBytes(compact), ToBytes(plain));
    const Rows shuffled = ToBytes(compact), generated = ToBytes(plain);
    EXPECT_EQ(std::multiset<std::vector<int>>(shuffled.begin(), shuffled.end()),
              std::multiset<std::vector<int>>(generated.begin(), generated.end()));

    const Patches full = Make(cmyk, "CMYK Full chart");
    ASSERT_EQ(full.size(), 1890u);
    // The full chart begins with the compact chart in its shuffled order; 630 of its 1890 patches
    // are therefore already known.
    EXPECT_EQ(Head(full, 630), ToBytes(compact));

    const Patches rwv2 = Make(cmyk, "CMYK RWv2 chart");
    ASSERT_EQ(rwv2.size(), 480u);
    // Five patches go in and 360 come out, with the first one solid in the first channel: this
    // chart replaces the list where the others append to it.
    const Patches rw = Make(cmyk, "CMYK RW chart", Patches(5, Bytes({1, 2, 3, 4})));
    ASSERT_EQ(rw.size(), 360u);
    EXPECT_EQ(ToBytes(rw[0]), (std::vector<int>{255, 0, 0, 0}));

    // The bracketed names are refused without their brackets, and case and trailing spaces count.
    // "CMYK " holds a complete prefix with no text behind it, so it is an unsupported chart, while
    // the shorter "CMYK" below throws std::out_of_range.
    for (const char* bad : {"CMYK IT8.7/3 chart", "CMYK RW620 chart", "CMYK full chart", "CMYK P2P25 chart ", "CMYK "}) {
        Patches list(1, qvDeviceCoord(4));
        EXPECT_EQ(Failure([&] { cmyk.MakeChart(bad, list); }), std::make_pair(23, std::string("Unsupported chart")));
        EXPECT_EQ(list.size(), 1u);
    }
    Patches list;
    EXPECT_THROW(cmyk.MakeChart("CMYK", list), std::out_of_range);
}

// A generated chart whose maker failed is refused, naming the chart.
TEST(qvNamedCharts, ShortMakerResultsAreRefused) {
    // Gray stands in the fourth channel here instead of black. The name itself is a known one, so
    // the failure has code 24 and not the 23 of an unsupported chart.
    const qv4ColorChartInkings grayFourth(SpaceOf("CMYA"));
    Patches list(1, qvDeviceCoord(4));
    const auto failure = Failure([&] { grayFourth.MakeChart("CMYA Full chart", list); });
    EXPECT_EQ(failure.first, 24);
    EXPECT_NE(failure.second.find("CMYA Full chart"), std::string::npos);
    // The list keeps its one patch, so nothing of the failed chart may reach it.
    EXPECT_EQ(list.size(), 1u);
}

TEST(qvNamedCharts, PlenarTable) {
    const std::vector<qvPercentRow7>& table = qvPlenarPatchTable();
    ASSERT_EQ(table.size(), 3780u);
    const std::set<int> percents = {0,  2,  3,  5,  6,  7,  10, 12, 15, 20, 25, 27, 30, 35,
                                    40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 98, 100};
    std::map<int, std::multiset<std::vector<int>>> blocks;  // by the mask of the extra columns
    std::set<qvPercentRow7> seen;
    size_t repeats = 0, papers = 0, redZeroCyan = 0;
    for (const qvPercentRow7& row : table) {
        for (uint8_t v : row) ASSERT_EQ(percents.count(v), 1u);
        // Each extra column in use sets one bit: the row {0, 0, 100, 60, 70, 70, 0} uses the fifth
        // and sixth columns and gives 1 + 2 = 3. The shifts bind tighter than the |, so no further
        // brackets are needed.
        const int mask = (row[4] != 0) | (row[5] != 0) << 1 | (row[6] != 0) << 2;
        blocks[mask].insert(std::vector<int>(row.begin(), row.end()));
        // insert reports false for a row already seen, so this counts each further occurrence, not
        // the number of different rows that repeat.
        repeats += !seen.insert(row).second;
        // A value-initialised row is zero in all seven columns, which is bare paper.
        papers += row == qvPercentRow7{};
        redZeroCyan += mask == 1 && row[0] == 0;
    }
    // The eight sizes add up to 3780, the whole table, so no row is left outside these blocks.
    const std::map<int, size_t> sizes = {{0, 1498}, {1, 540}, {2, 540}, {4, 540}, {3, 207}, {5, 207}, {6, 207}, {7, 41}};
    for (const auto& [mask, size] : sizes) EXPECT_EQ(blocks[mask].size(), size) << mask;
    // The 10 paper rows account for 9 of these repeats, as the first one is not a repeat.
    EXPECT_EQ(repeats, 46u);
    EXPECT_EQ(papers, 10u);
    EXPECT_EQ(redZeroCyan, 486u);
    // The green and blue designs are the red design seen from those colorants.
    std::multiset<std::vector<int>> green, blue;
    // A row {10, 20, 30, 40, 50, 0, 0} becomes {20, 10, 30, 40, 0, 50, 0} for green and {30, 20,
    // 10, 40, 0, 0, 50} for blue: the first column trades places with the second or third, and the
    // extra value moves to its own column. Multisets are compared because the blocks need not
    // share an order.
    for (const std::vector<int>& r : blocks[1]) {
        green.insert({r[1], r[0], r[2], r[3], 0, r[4], 0});
        blue.insert({r[2], r[1], r[0], r[3], 0, 0, r[4]});
    }
    EXPECT_EQ(green, blocks[2]);
    EXPECT_EQ(blue, blocks[4]);
    const std::vector<qvPercentRow7> head = {{100, 0, 70, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 40, 10}, {55, 55, 20, 0, 0, 0, 0},
                                             {20, 40, 40, 20, 0, 0, 0}, {30, 40, 100, 0, 0, 0, 0}, {0, 70, 70, 60, 0, 0, 0},
                                             {70, 0, 0, 0, 0, 70, 0},   {0, 0, 10, 0, 55, 0, 0}};
    // The blocks above ignore order, so the first eight rows are compared in place as well.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), table.begin()));
    EXPECT_EQ(seen.count({0, 0, 100, 60, 70, 70, 0}), 1u);
    EXPECT_EQ(seen.count({100, 100, 100, 100, 100, 100, 100}), 1u);
}

// S of the large and medium charts, grown step by step as the chart does.
size_t SAfterHighlights(const qvNColorChartInkings& inkings, bool large, int32_t red, int32_t green, int32_t blue,
                        Patches& s, std::vector<size_t>* steps = nullptr) {
    // A role of -1 means that the space has no such colorant, and its steps are left out. The
    // order of the calls matters beyond the count, because the chart tests look patches up in this
    // list by index.
    const uint32_t n = inkings.GetDeviceSpace().GetNumChannels();
    const uint32_t size = large ? 1 : 2;
    auto mark = [&] {
        // Records the running total after each step, not the size of the step.
        if (steps) steps->push_back(s.size());
    };
    inkings.AddCMYKPatches(large ? qvIT874Layout : qvECI2002Layout, s);
    mark();
    for (uint32_t c = 4; c < n; ++c) inkings.AddChannelWedge(c, true, s);
    mark();
    inkings.AddThreeLevelGrid(s);
    mark();
    // Runs for each channel from the fifth on, whether or not it has a role, while the
    // three-channel grids below depend on the roles.
    for (uint32_t x = 4; x < n; ++x) inkings.AddBlackLayeredGrid4({0, 1, 2, x}, s, size);
    mark();
    if (red >= 0) inkings.AddBlackLayeredGrid3({1, 2, static_cast<uint32_t>(red)}, s, size);
    if (green >= 0) inkings.AddBlackLayeredGrid3({0, 2, static_cast<uint32_t>(green)}, s, size);
    if (blue >= 0) inkings.AddBlackLayeredGrid3({0, 1, static_cast<uint32_t>(blue)}, s, size);
    mark();
    // A role of -1 wraps to a huge channel number here, so these values may only be used behind
    // the checks for both roles.
    const auto r = static_cast<uint32_t>(red), g = static_cast<uint32_t>(green), b = static_cast<uint32_t>(blue);
    // Each pair of extra colorants is combined with one of the first three channels. A space with
    // a single role adds nothing in this step.
    if (red >= 0 && green >= 0) inkings.AddBlackLayeredGrid3Sparse({2, r, g}, s, size);
    if (red >= 0 && blue >= 0) inkings.AddBlackLayeredGrid3Sparse({1, r, b}, s, size);
    if (green >= 0 && blue >= 0) inkings.AddBlackLayeredGrid3Sparse({0, g, b}, s, size);
    mark();
    // The signed roles are passed on as they are, including -1 for an absent one.
    inkings.AddHighlights(s, red, green, blue, true);
    mark();
    return s.size();
}

TEST(qvNamedCharts, NColorLargeAndMediumCharts) {
    struct Case {
        const char* letters;
        // Channel indices of the roles, with -1 for none. In CMYKRO the red role falls to channel
        // 5, the orange, and not to channel 4, the red; its ID patches skip channel 4 accordingly.
        int32_t red, green, blue;
        size_t large, medium, primaries;
        std::vector<int> ids;  // the channel solid in each ID patch, -1 for none
    };
    const Case cases[] = {
        {"CMYKR", 4, -1, -1, 4848, 3172, 27, {0, 1, 2, 3, 4, -1, -1, -1}},
        {"CMYKG", -1, 4, -1, 4848, 3172, 27, {0, 1, 2, 3, 4, -1, -1, -1}},
        {"CMYKGB", -1, 4, 5, 8681, 5393, 59, {0, 1, 2, 3, 4, 5, -1, -1}},
        {"CMYKRGB", 4, 5, 6, 13844, 8876, 123, {0, 1, 2, 3, 4, 5, 6, -1}},
        {"CMYKOV", 4, -1, 5, 8681, 5393, 59, {0, 1, 2, 3, 4, 5, -1, -1}},
        {"CMYKRO", 5, -1, -1, 0, 0, 59, {0, 1, 2, 3, 5, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        const qvNColorChartInkings inkings(SpaceOf(c.letters));
        const uint32_t n = inkings.GetDeviceSpace().GetNumChannels();
        for (bool large : {true, false}) {
            Patches s;
            const size_t afterHighlights = SAfterHighlights(inkings, large, c.red, c.green, c.blue, s);
            // A size of 0 marks a case without a fixed number. Its chart is still compared with
            // the list built here.
            if (c.large != 0) {
                EXPECT_EQ(afterHighlights, large ? c.large : c.medium);
            }
            inkings.AddPlenarPatches(s, c.red, c.green, c.blue, true);
            if (large) {
                // Only the large chart repeats the primaries. The expected numbers follow 2^n - 5:
                // 27 for five channels, 59 for six and 123 for seven.
                const size_t before = s.size();
                inkings.AddDuplicateNeugebauerPrimaries(s);
                EXPECT_EQ(s.size() - before, c.primaries);
            }
            // Three patches are passed in, yet the size below has no room for them: these charts
            // replace the list.
            const Patches chart = Make(inkings, std::string(c.letters) + (large ? " large chart" : " medium chart"),
                                       Patches(3, qvDeviceCoord(n)));
            // Eight ID patches in fixed order come before the shuffled part. The size is asserted
            // because the loops below index the chart directly.
            ASSERT_EQ(chart.size(), 8 + s.size());
            for (size_t i = 0; i < 8; ++i) {
                qvDeviceCoord id(n);
                if (c.ids[i] >= 0) id[static_cast<uint32_t>(c.ids[i])] = 1.0;
                EXPECT_EQ(chart[i], id) << i;
            }
            std::vector<uint32_t> order;
            qvChartInkings::MakeShuffledOrder(static_cast<uint32_t>(s.size()), static_cast<uint32_t>(s.size()), order);
            // Position 8 + i of the chart holds patch order[i] of the unshuffled list. Every 97th
            // position is compared, which spreads the samples over the whole chart.
            for (size_t i = 0; i < order.size(); i += 97) ASSERT_EQ(chart[8 + i], s[order[i]]) << i;
        }
    }
}

TEST(qvNamedCharts, NColorGrowthOfTheLargeAndMediumCharts) {
    const qvNColorChartInkings inkings(SpaceOf("CMYKRGB"));
    std::vector<size_t> large, medium;
    Patches s1, s2;
    SAfterHighlights(inkings, true, 4, 5, 6, s1, &large);
    SAfterHighlights(inkings, false, 4, 5, 6, s2, &medium);
    // Seven running totals, one for each mark. The differences are the steps: 1617 from the table,
    // 60 from the wedges, 2100 from the three-level grid, and at the end 140 highlights.
    EXPECT_EQ(large, (std::vector<size_t>{1617, 1677, 3777, 10836, 12630, 13704, 13844}));
    // The wedges, the three-level grid and the highlights add 60, 2100 and 140 here too; the table
    // and the black-layered grids make the medium chart smaller.
    EXPECT_EQ(medium, (std::vector<size_t>{1485, 1545, 3645, 7629, 7866, 8736, 8876}));
}

TEST(qvNamedCharts, NColorOtherCharts) {
    struct Case {
        const char* name;
        size_t count;
    };
    const Case cases[] = {{"CMYKR [Plenar chart]", 2038}, {"CMYKRG [Plenar chart]", 2785},
                          {"CMYKRGB [Plenar chart]", 3780}, {"CMYKRGB RWv2 chart", 3480},
                          {"CMYKR RW chart", 690},          {"CMYKRGB Compact chart", 3480},
                          {"CMYKRG Full chart", 5800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const qvNColorChartInkings inkings(SpaceOf(name.substr(0, name.find(' '))));
        const uint32_t n = inkings.GetDeviceSpace().GetNumChannels();
        const Patches chart = Make(inkings, name, {qvDeviceCoord(n)});
        // "RWv2 chart" does not contain "RW chart", so only the RW chart counts as replacing the
        // list. The others keep the one patch passed in and are one larger.
        const bool replaces = name.find("RW chart") != std::string::npos;
        EXPECT_EQ(chart.size(), c.count + (replaces ? 0 : 1));
    }
    const qvNColorChartInkings five(SpaceOf("CMYKR"));
    struct Bad {
        const char* letters;
        const char* name;
        const char* message;
    };
    // The first three fail on the name: RWv2 is made for the seven colours above but refused for
    // these five and six. The last four fail on the space: a second black, a gray, the colorant of
    // the letter 1, and the first four colorants in another order.
    const Bad bad[] = {{"CMYKR", "CMYKR RWv2 chart", "Unsupported chart"},
                       {"CMYKRG", "CMYKRG RWv2 chart", "Unsupported chart"},
                       {"CMYKR", "CMYKR Medium chart", "Unsupported chart"},
                       {"CMYKK", "CMYKK medium chart", "Unsupported color space"},
                       {"CMYKA", "CMYKA medium chart", "Unsupported color space"},
                       {"CMYK1", "CMYK1 medium chart", "Unsupported color space"},
                       {"KCMYR", "KCMYR medium chart", "Unsupported color space"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Patches list(1, qvDeviceCoord(5));
        EXPECT_EQ(Failure([&] { qvNColorChartInkings(SpaceOf(b.letters)).MakeChart(b.name, list); }),
                  std::make_pair(23, std::string(b.message)));
        EXPECT_EQ(list.size(), 1u);
    }
    for (uint32_t channels : {4u, 8u}) {
        EXPECT_EQ(Failure([&] { qvNColorChartInkings::GetChartNames(channels); }),
                  std::make_pair(23, std::string("Unsupported color space")));
    }
    // The list is not the limit of what MakeChart accepts: a large chart of CMYKGB is made above
    // but has no entry here. The order of the entries is part of the expectation.
    EXPECT_EQ(qvNColorChartInkings::GetChartNames(6),
              (std::vector<std::string>{"CMYKRG Full chart", "CMYKGB Full chart", "CMYKRB Full chart",
                                        "CMYKRG Compact chart", "CMYKGB Compact chart", "CMYKRB Compact chart"}));
    Patches none;
    // The prefix takes six characters for five channels and this name has five, so it fails before
    // the chart text is looked at.
    EXPECT_THROW(five.MakeChart("CMYKR", none), std::out_of_range);
    // Only the chart text behind the first N + 1 characters is read.
    EXPECT_EQ(ToBytes(Make(five, "abcde_medium chart")), ToBytes(Make(five, "CMYKR medium chart")));
}

TEST(qvNamedCharts, OneAndTwoColour) {
    struct Case {
        const char* letters;
        const char* name;
        int steps;
    };
    const Case cases[] = {{"A", "A 21 chart", 21}, {"K", "K 21 chart", 21}, {"A", "A 33 chart", 33},
                          {"CM", "CM 144 2C chart", 12}, {"CM", "CM 196 2C chart", 14},
                          {"CM", "2CC 256 2C chart", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvDeviceSpace space = SpaceOf(c.letters);
        const uint32_t n = space.GetNumChannels();
        std::unique_ptr<qvChartInkings> inkings;
        // One of the two lines must apply. A case with any other number of letters would leave the
        // pointer null for the call below.
        if (n == 1) inkings = std::make_unique<qv1ColorChartInkings>(space);
        if (n == 2) inkings = std::make_unique<qv2ColorChartInkings>(space);
        Patches twice = Make(*inkings, c.name);
        // One colour gives a patch per step, two colours a patch per pair of steps: 12 steps make
        // the 144 patches of the name.
        const size_t count = n == 1 ? c.steps : c.steps * c.steps;
        ASSERT_EQ(twice.size(), count);
        std::set<std::vector<int>> tints;
        for (const qvDeviceCoord& p : twice) {
            std::vector<int> t;
            for (uint32_t ch = 0; ch < n; ++ch) {
                t.push_back(static_cast<int>(p[ch] * (c.steps - 1) + 0.5));
                // The value must be the exact quotient, so the rounding above serves only to find
                // the step.
                EXPECT_EQ(p[ch], t.back() / static_cast<double>(c.steps - 1));
            }
            tints.insert(t);
        }
        EXPECT_EQ(tints.size(), count);
        // The order of the shuffle seeded with the patch count.
        std::vector<uint32_t> order;
        qvChartInkings::MakeShuffledOrder(static_cast<uint32_t>(count), static_cast<uint32_t>(count), order);
        // The last channel runs fastest in the unshuffled list: with 12 steps, index 25 has the
        // last channel at step 25 % 12 = 1, or 1/11. With one colour the index is below the step
        // count and the remainder changes nothing.
        EXPECT_EQ(twice[0][n - 1], (order[0] % c.steps) / static_cast<double>(c.steps - 1));
        // Until this call the list holds the chart once. The second run must append to it, which
        // doubles the size.
        inkings->MakeChart(c.name, twice);
        EXPECT_EQ(twice.size(), 2 * count);
    }
    const qv1ColorChartInkings one(SpaceOf("A"));
    const qv2ColorChartInkings two(SpaceOf("CM"));
    // A chart name of another inking is refused like an unknown size or a trailing space.
    const std::vector<std::pair<const qvChartInkings*, const char*>> refused = {
        {&one, "A 22 chart"}, {&one, "A IT8.7/4 chart"}, {&two, "CM 100 2C chart"}, {&two, "CM 144 2C chart "}};
    for (const auto& entry : refused) {
        Patches list(1, qvDeviceCoord(1));
        EXPECT_EQ(Failure([&] { entry.first->MakeChart(entry.second, list); }),
                  std::make_pair(23, std::string("Unsupported chart")));
        EXPECT_EQ(list.size(), 1u);
    }
}

}  // namespace
