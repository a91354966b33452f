// The compact, full and RWv2 chart makers of the chart-inkings base.
#include <exception>

#include "ChartInkings/qvChartInkings.h"
#include "ChartInkings/qvChartInkingsFactory.h"
#include "Interpolation/qvGridIndices.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// The 27 wedge levels of the wedge set, in 8-bit steps.
const int kChartMakersWedgeLevels[27] = {255, 250, 242, 230, 217, 204, 191, 179, 153,
                                         128, 102, 77,  64,  51,  38,  26,  18,  13,
                                         1,   2,   3,   4,   5,   6,   7,   8,   9};
const double kChartMakersLightWedge[7] = {0.039, 0.043, 0.059, 0.08, 0.35, 0.45, 0.65};

typedef std::vector<qvDeviceCoord> ChartMakersList;

qvDeviceCoord ChartMakersSolid(uint32_t n, uint32_t channel) {
    qvDeviceCoord p(n);
    p[channel] = 1.0;
    return p;
}

// For each channel, then for cyan, magenta and yellow together, the 27 wedge levels.
ChartMakersList ChartMakersWedgeSet(uint32_t n) {
    ChartMakersList w;
    w.reserve(27 * (n + 1));
    // The extra round at c == n makes the combined wedge of channels 0 to 2, so the set holds 27 *
    // (n + 1) patches, 135 for four channels.
    for (uint32_t c = 0; c <= n; ++c) {
        for (int level : kChartMakersWedgeLevels) {
            qvDeviceCoord p(n);
            if (c < n) {
                p[c] = level / 255.0;
            } else {
                for (uint32_t g = 0; g < 3 && g < n; ++g) p[g] = level / 255.0;
            }
            w.push_back(p);
        }
    }
    return w;
}

// The 2^n patches of channels at 0 or 1, channel 0 slowest.
ChartMakersList ChartMakersCorners(uint32_t n) {
    ChartMakersList corners;
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
        qvDeviceCoord p(n);
        // Bit n - 1 - c of the mask belongs to channel c. With four channels, mask 1 sets channel
        // 3 alone and mask 8 sets channel 0 alone.
        for (uint32_t c = 0; c < n; ++c) p[c] = (mask >> (n - 1 - c) & 1u) ? 1.0 : 0.0;
        corners.push_back(p);
    }
    return corners;
}

// Changes the patches in place, behind the back of any index over the list, so it may run only
// after the last lookup or append through that index.
void ChartMakersQuantize(ChartMakersList& list) {
    for (qvDeviceCoord& p : list) {
        for (uint32_t c = 0; c < p.GetNumChannels(); ++c) p[c] = qvQuantizeChartValue(p[c]);
    }
}

// Pads with blank patches up to the target. A list that is already as long or longer is left alone
// and never cut.
void ChartMakersFill(ChartMakersList& list, uint32_t n, uint32_t targetCount) {
    while (list.size() < targetCount) list.push_back(qvDeviceCoord(n));
}

// The lookup gets its own variable, so whatever it writes there on a miss cannot replace the
// fallback.
uint32_t ChartMakersFind(const qvDeviceSpace& space, qvColorant colorant, uint32_t fallback) {
    uint32_t index = fallback;
    return space.FindColorant(colorant, index) ? index : fallback;
}

// Looks the three colorants up in the space, so they may sit at other positions than 0, 1 and 2;
// those numbers serve only where a colorant is not found.
std::vector<uint32_t> ChartMakersProcessChannels(const qvDeviceSpace& space) {
    return {ChartMakersFind(space, qvColorantCyan, 0), ChartMakersFind(space, qvColorantMagenta, 1),
            ChartMakersFind(space, qvColorantYellow, 2)};
}

void ChartMakersLogFailure(const char* maker, const std::string& what) {
    qvLogger::Log(1, std::string("In qvChartInkings::") + maker + " catch: " + what);
}

}  // namespace

// No exception leaves this method. A failure before the builder clears the list, such as a channel
// out of range, leaves the caller's old content in place, so the content alone does not tell
// whether the chart was made.
void qvChartInkings::MakeCompactChart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                                      int32_t redChannel, int32_t greenChannel,
                                      int32_t blueChannel) const {
    try {
        BuildCompactChart(patches, targetCount, redChannel, greenChannel, blueChannel);
    } catch (const qvException& e) {
        ChartMakersLogFailure("MakeCompactChart", e.GetMessage());
    } catch (const std::exception& e) {
        ChartMakersLogFailure("MakeCompactChart", e.what());
    } catch (...) {
        ChartMakersLogFailure("MakeCompactChart", "unknown failure");
    }
}

// Handles failures like the compact maker, but its builder clears the list before it asks the
// factory for the compact chart, so a failure there leaves the list empty.
void qvChartInkings::MakeFullChart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                                   int32_t redChannel, int32_t greenChannel,
                                   int32_t blueChannel) const {
    try {
        BuildFullChart(patches, targetCount, redChannel, greenChannel, blueChannel);
    } catch (const qvException& e) {
        ChartMakersLogFailure("MakeFullChart", e.GetMessage());
    } catch (const std::exception& e) {
        ChartMakersLogFailure("MakeFullChart", e.what());
    } catch (...) {
        ChartMakersLogFailure("MakeFullChart", "unknown failure");
    }
}

void qvChartInkings::BuildCompactChart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                                       int32_t redChannel, int32_t greenChannel,
                                       int32_t blueChannel) const {
    const uint32_t n = NumChannels();
    // With fewer than four channels the list stays untouched and nothing is logged; the thinning
    // below reads channel 3 and relies on this.
    if (n < 4) return;
    for (int32_t role : {redChannel, greenChannel, blueChannel}) {
        // Zero counts as no colorant, so channel 0 can never be named as an extra one.
        if (role > 0) CheckChannel(static_cast<uint32_t>(role));
    }
    // A role of 0 or less still gets converted, and -1 wraps to a huge number. These values may be
    // used only where the matching role is known to be above 0.
    const auto red = static_cast<uint32_t>(redChannel);
    const auto green = static_cast<uint32_t>(greenChannel);
    const auto blue = static_cast<uint32_t>(blueChannel);

    ChartMakersList solids;
    for (uint32_t c = 0; c < n; ++c) solids.push_back(ChartMakersSolid(n, c));
    const ChartMakersList wedges = ChartMakersWedgeSet(n);

    // The 3^N grid, thinned out.
    ChartMakersList grid;
    AddThreeLevelGrid(grid);
    ChartMakersList g;
    g.reserve(grid.size());
    for (const qvDeviceCoord& p : grid) {
        uint32_t zeros = 0, ones = 0, inked = 0, extras = 0, extraZeros = 0;
        double sum = 0.0, extraSum = 0.0;
        for (uint32_t c = 0; c < n; ++c) {
            const double v = p[c];
            zeros += v == 0.0;
            ones += v == 1.0;
            inked += v > 0.0;
            sum += v;
            if (c >= 4) {
                extras += v > 0.0;
                extraZeros += v == 0.0;
                extraSum += v;
            }
        }
        // True for a corner of the grid, where each channel is exactly 0 or 1. Corners are exempt
        // from the next three tests.
        const bool pure = zeros + ones == n;
        // Seven inked channels need a seven-channel space, so this drops nothing for four to six
        // channels.
        if (inked >= 7 && !pure) continue;
        // Drops tints under full black. The exemption needs three empty channels beyond the first
        // four, which only a seven-channel space can have; there, patches using just channels 0 to
        // 3 stay.
        if (!(p[3] < 1.0) && !pure && extraZeros != 3) continue;
        if (extras >= 3 && !((sum < 3.5 && extraSum < 2.5) || pure)) continue;
        // Keeps three windows of total ink: 4.0 and 5.0 pass, 4.5 and 5.4 do not. Corners have
        // whole sums and so pass, and with four channels the sum never exceeds 4, so nothing is
        // dropped.
        if (!(sum < 4.3 || (sum > 4.9 && sum < 5.3) || sum > 5.5)) continue;
        g.push_back(p);
    }
    // From here on g may grow only through this index, or the merges below would miss patches
    // already listed.
    qvPatchListIndex gIndex(g);

    qvGridIndices grid3(3);
    ChartMakersList x;
    // The grid gets coarser as black rises: 5 * 5 * 5 = 125 nodes at black 0.0 and at 0.2, 64 at
    // 0.4, and 27 at 0.7 and at 1.0, or 368 at most.
    const struct { double black; const std::vector<double>* levels; } cmyLayers[5] = {
        {0.0, &levels5}, {0.2, &levels5}, {0.4, &levels4}, {0.7, &levels3}, {1.0, &levels3}};
    for (const auto& layer : cmyLayers) {
        grid3.SetAllChannelsGridSpec(*layer.levels);
        AddBlackLayer(grid3, {0, 1, 2}, layer.black, true, x);
    }
    // The generator skipped repeats only within x; this merge also drops what the thinned grid
    // already holds.
    gIndex.Merge(x);
    x.clear();

    if (n >= 5) {
        const std::vector<uint32_t> process = ChartMakersProcessChannels(deviceSpace);
        qvGridIndices grid4(4);
        for (uint32_t e = 4; e < n; ++e) {
            std::vector<uint32_t> list = process;
            list.push_back(e);
            // The levels must be set again for each extra channel, because the previous round left
            // the grid at two levels. This first layer has 5 * 5 * 5 * 4 = 500 nodes; the later
            // ones have 81, 81, 16 and 16.
            for (uint32_t c = 0; c < 3; ++c) grid4.SetChannelGridSpec(c, levels5);
            grid4.SetChannelGridSpec(3, levels4);
            AddBlackLayer(grid4, list, 0.0, true, x);
            grid4.SetAllChannelsGridSpec(levels3);
            AddBlackLayer(grid4, list, 0.2, true, x);
            AddBlackLayer(grid4, list, 0.4, true, x);
            grid4.SetAllChannelsGridSpec(levels2);
            AddBlackLayer(grid4, list, 0.7, true, x);
            AddBlackLayer(grid4, list, 1.0, true, x);
        }
        gIndex.Merge(x);
        x.clear();
    }

    const bool hasRed = redChannel > 0, hasGreen = greenChannel > 0, hasBlue = blueChannel > 0;
    // Each row joins one extra colorant with two of channels 0 to 2, or two extras with the
    // remaining one. Rows of absent colorants hold meaningless channel numbers, so the present
    // flag must be tested before a row is used.
    const struct { bool present; std::vector<uint32_t> channels; const std::vector<double>* second; } rgb[6] = {
        {hasRed, {1, 2, red}, &levels4},
        {hasGreen, {0, 2, green}, &levels4},
        {hasBlue, {0, 1, blue}, &levels4},
        {hasRed && hasGreen, {2, red, green}, &levels3},
        {hasRed && hasBlue, {1, red, blue}, &levels3},
        {hasGreen && hasBlue, {0, green, blue}, &levels3}};
    for (const auto& row : rgb) {
        if (!row.present) continue;
        grid3.SetAllChannelsGridSpec(levels5);
        AddBlackLayer(grid3, row.channels, 0.0, true, x);
        // The second layer, at black 0.2, is coarser: 64 nodes for one extra colorant, 27 for a
        // pair.
        grid3.SetAllChannelsGridSpec(*row.second);
        AddBlackLayer(grid3, row.channels, 0.2, true, x);
        gIndex.Merge(x);
        x.clear();
    }

    // The chart itself.
    patches.clear();
    patches.reserve(std::max<size_t>(targetCount, solids.size() + 2 + 2 * wedges.size() + g.size() + 64));
    qvPatchListIndex chart(patches);
    // The solids lead the list, so the merge of the wedges skips each channel's 255 step. The
    // blank patch added next likewise keeps a white in g from being added again.
    chart.Merge(solids);
    chart.Append(qvDeviceCoord(n), false);
    chart.Merge(wedges);
    chart.Merge(g);
    // From here the repeats are intended: a second white and the whole wedge set again, appended
    // without the duplicate rule.
    chart.Append(qvDeviceCoord(n), false);
    for (const qvDeviceCoord& p : wedges) chart.Append(p, false);
    if (n <= 6) {
        // The index takes a list it could change, and wedges is const, so a copy is indexed. It
        // must stay alive as long as the index.
        ChartMakersList wedgeCopy = wedges;
        const qvPatchListIndex inWedges(wedgeCopy);
        for (const qvDeviceCoord& p : ChartMakersCorners(n)) {
            // The wedges already hold each single solid and the solid of channels 0 to 2 together.
            // With four channels 16 - 5 = 11 corners are added, white among them.
            if (!inWedges.Contains(p)) chart.Append(p, false);
        }
        if (n == 5) {
            for (qvDeviceCoord p : ChartMakersCorners(n)) {
                // 0.4 * 255 = 102 is a wedge level, so the single tints and the joint tint of
                // channels 0 to 2 are skipped, and 32 - 6 = 26 patches are added.
                for (uint32_t c = 0; c < n; ++c) p[c] *= 0.4;
                if (!inWedges.Contains(p)) chart.Append(p, false);
            }
        }
    }
    // Rounding and padding both bypass the chart's index, so they come after its last use.
    ChartMakersQuantize(patches);
    ChartMakersFill(patches, n, targetCount);
}

void qvChartInkings::BuildFullChart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                                    int32_t redChannel, int32_t greenChannel,
                                    int32_t blueChannel) const {
    const uint32_t n = NumChannels();
    if (n < 4 || n > 7) return;
    for (int32_t role : {redChannel, greenChannel, blueChannel}) {
        if (role > 0) CheckChannel(static_cast<uint32_t>(role));
    }
    const auto red = static_cast<uint32_t>(redChannel);
    const auto green = static_cast<uint32_t>(greenChannel);
    const auto blue = static_cast<uint32_t>(blueChannel);
    const bool hasRed = redChannel > 0, hasGreen = greenChannel > 0, hasBlue = blueChannel > 0;

    patches.clear();
    // The compact chart is made by a new object through the factory. The space's ID serves as the
    // name's prefix, so it must consist of letters the factory knows; otherwise the call throws.
    patches = qvChartInkingsFactory::CreateChartInkings(deviceSpace.GetDeviceSpaceID() + " Compact chart");
    patches.reserve(std::max<size_t>(targetCount, patches.size()));
    // Must follow the assignment above, because the index registers the patches present when it is
    // made.
    qvPatchListIndex chart(patches);

    if (n >= 5) {
        ChartMakersList a;
        for (uint32_t e = 4; e < n; ++e) {
            std::vector<uint32_t> list = ChartMakersProcessChannels(deviceSpace);
            list.push_back(e);
            AddBlackLayeredGrid4(list, a, 3);
        }
        chart.Merge(a);
    }
    ChartMakersList b;
    if (hasRed) AddBlackLayeredGrid3({1, 2, red}, b, 3);
    if (hasGreen) AddBlackLayeredGrid3({0, 2, green}, b, 3);
    if (hasBlue) AddBlackLayeredGrid3({0, 1, blue}, b, 3);
    chart.Merge(b);
    ChartMakersList q;
    if (hasRed && hasGreen) AddBlackLayeredGrid3Sparse({2, red, green}, q, 3);
    if (hasRed && hasBlue) AddBlackLayeredGrid3Sparse({1, red, blue}, q, 3);
    if (hasGreen && hasBlue) AddBlackLayeredGrid3Sparse({0, green, blue}, q, 3);
    chart.Merge(q);
    ChartMakersList d;
    // Asks for the 1617-patch layout; the merge then adds only the patches the chart does not hold
    // yet.
    AddCMYKPatches(qvIT874Layout, d);
    chart.Merge(d);

    ChartMakersList e;
    const qvDeviceCoord white(n);
    const struct { bool present; uint32_t extra; uint32_t first; uint32_t second; } grids[3] = {
        {hasRed, red, 1, 2}, {hasGreen, green, 0, 2}, {hasBlue, blue, 0, 1}};
    for (const auto& gr : grids) {
        if (!gr.present) continue;
        // Each extra colorant gets two 9 * 9 grids on white and a 6 * 6 grid on its own solid, 198
        // patches in all. Repeats among them are left in here, since the merge after the loop
        // drops them.
        AddTwoChannelGrid(white, gr.first, gr.extra, levels9, false, e);
        AddTwoChannelGrid(white, gr.second, gr.extra, levels9, false, e);
        AddTwoChannelGrid(ChartMakersSolid(n, gr.extra), gr.first, gr.second, levels6, false, e);
    }
    chart.Merge(e);

    for (uint32_t c = 0; c < n; ++c) {
        for (double v : kChartMakersLightWedge) {
            qvDeviceCoord p(n);
            p[c] = qvQuantizeChartValue(v);
            // Appended twice on purpose, past the duplicate rule: 14 patches for each channel.
            chart.Append(p, false);
            chart.Append(p, false);
        }
    }
    for (double v : kChartMakersLightWedge) {
        qvDeviceCoord p(n);
        for (uint32_t c = 0; c < 3; ++c) p[c] = qvQuantizeChartValue(v);
        chart.Append(p, false);
        chart.Append(p, false);
    }
    for (uint32_t c = 0; c < n; ++c) {
        qvDeviceCoord p(n);
        p[c] = 140.0 / 255.0;
        chart.Append(p, false);
        // Channel 3 gets its 140/255 tint twice, the other channels once.
        if (c == 3) chart.Append(p, false);
    }
    const int neutrals[3][3] = {{64, 48, 48}, {127, 102, 102}, {191, 163, 163}};
    for (const auto& grey : neutrals) {
        qvDeviceCoord p(n);
        for (uint32_t c = 0; c < 3; ++c) p[c] = grey[c] / 255.0;
        chart.Append(p, false);
    }

    const ChartMakersList corners = ChartMakersCorners(n);
    if (n == 4) {
        for (const qvDeviceCoord& p : corners) {
            const bool white4 = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
            const bool cmy = p[0] == 1 && p[1] == 1 && p[2] == 1 && p[3] == 0;
            // Leaves out white and the solid of channels 0 to 2, so 14 of the 16 corners are
            // added.
            if (!white4 && !cmy) chart.Append(p, false);
        }
    } else if (n == 5) {
        uint32_t total = 1;
        for (uint32_t c = 0; c < n; ++c) total *= 3;
        for (uint32_t k = 0; k < total; ++k) {
            qvDeviceCoord p(n);
            bool hasTint = false;
            // Reads k in base 3 with the last channel fastest: k = 5 is 12 in base 3, which gives
            // channel 4 the value 1.0, channel 3 the value 0.4 and the others 0.
            for (uint32_t c = n, rest = k; c-- > 0; rest /= 3) {
                p[c] = rest % 3 == 0 ? 0.0 : (rest % 3 == 1 ? 0.4 : 1.0);
                hasTint = hasTint || rest % 3 == 1;
            }
            // Of the 81 patches with full black only the 16 without a tint stay, so 243 - 65 = 178
            // are added. The corners are among them and follow once more after the loop.
            if (p[3] == 1.0 && hasTint) continue;
            chart.Append(p, false);
        }
        for (const qvDeviceCoord& p : corners) chart.Append(p, false);
        chart.Append(white, false);
        chart.Append(white, false);
    } else if (n == 6) {
        for (const qvDeviceCoord& p : corners) chart.Append(p, false);
        for (const qvDeviceCoord& p : corners) {
            uint32_t ones = 0;
            for (uint32_t c = 0; c < n; ++c) ones += p[c] == 1.0;
            // Repeats the corners without full black that have two or more solids: 32 - 1 - 5 = 26
            // on top of the 64.
            if (p[3] != 1.0 && ones >= 2) chart.Append(p, false);
        }
    } else {
        // Only seven channels reach this branch, given the range check at the top; it repeats just
        // the solids of channels 0 to 3.
        for (uint32_t c = 0; c < 4; ++c) chart.Append(ChartMakersSolid(n, c), false);
    }
    ChartMakersQuantize(patches);
    ChartMakersFill(patches, n, targetCount);
}

// Replaces the list's content rather than appending. The list is cleared only after the ramps are
// built, so a failure up to that point leaves it unchanged.
void qvChartInkings::MakeRWv2Chart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                                   int32_t redChannel, int32_t greenChannel,
                                   int32_t blueChannel) const {
    const uint32_t n = NumChannels();
    if (n < 3 || n > 7) {
        throw qvArgumentOutOfRangeException("The RWv2 chart needs 3 to 7 channels", QV_HERE);
    }
    for (int32_t role : {redChannel, greenChannel, blueChannel}) {
        if (role > 0) CheckChannel(static_cast<uint32_t>(role));
    }
    ChartMakersList solids;
    for (uint32_t c = 0; c < n; ++c) solids.push_back(ChartMakersSolid(n, c));

    ChartMakersList working;
    const uint32_t masks = 1u << n;
    for (uint32_t s = 0; s < masks; ++s) {
        for (uint32_t r = 1; r < masks; ++r) {
            // A channel cannot be ramp and solid at once, so the two masks must not overlap. That
            // gives 3^n - 2^n ramps, 65 for four channels; r starts at 1 because mask 0 would ramp
            // nothing.
            if ((r & s) == 0) AddNeugebauerRamp(r, s, working, true);
        }
    }
    ChartMakersList ramps;
    OverlapCommonNeugebauerSolids(working, ramps);
    // Runs after the chaining, which works on whole ramps, and before the grids are added, so grid
    // patches do not pass through this filter.
    RemoveDuplicateAndHeavyPatches(ramps);
    patches.clear();

    {
        const qvDeviceCoord white(n);
        auto twoGrid = [&](const qvDeviceCoord& base, uint32_t a, uint32_t b) {
            // The grids join the ramps in the same list with duplicates skipped, so each adds at
            // most 25 patches.
            AddTwoChannelGrid(base, a, b, levels5, true, ramps);
        };
        twoGrid(white, 1, 2);
        twoGrid(white, 0, 2);
        twoGrid(white, 0, 1);
        const struct { int32_t role; uint32_t first; uint32_t second; } rgb[3] = {
            {redChannel, 1, 2}, {greenChannel, 0, 2}, {blueChannel, 0, 1}};
        for (const auto& row : rgb) {
            if (row.role <= 0) continue;
            const auto extra = static_cast<uint32_t>(row.role);
            twoGrid(white, row.first, extra);
            twoGrid(white, row.second, extra);
            twoGrid(ChartMakersSolid(n, extra), row.first, row.second);
        }
    }

    // These patches are taken out of the ramps because they return below: the solids at the head
    // of the list, and the 51 and 179 steps with the wedges. With seven channels the two tints are
    // not taken out.
    ChartMakersList removed = solids;
    if (n <= 6) {
        for (uint32_t c = 0; c < n; ++c) {
            qvDeviceCoord p(n);
            p[c] = 51.0 / 255.0;
            removed.push_back(p);
            p[c] = 179.0 / 255.0;
            removed.push_back(p);
        }
    }
    {
        const qvPatchListIndex removeIndex(removed);
        ChartMakersList kept;
        kept.reserve(ramps.size());
        for (const qvDeviceCoord& p : ramps) {
            if (!removeIndex.Contains(p)) kept.push_back(p);
        }
        ramps.swap(kept);
    }

    const ChartMakersList wedges = ChartMakersWedgeSet(n);
    patches.reserve(std::max<size_t>(targetCount, solids.size() + ramps.size() + masks + 2 * wedges.size()));
    patches.insert(patches.end(), solids.begin(), solids.end());
    patches.insert(patches.end(), ramps.begin(), ramps.end());
    for (const qvDeviceCoord& p : ChartMakersCorners(n)) {
        uint32_t ones = 0;
        for (uint32_t c = 0; c < n; ++c) ones += p[c] == 1.0;
        // The single solids already head the list, so four channels add 16 - 4 = 12 corners, white
        // included. From here patches go in without a duplicate check.
        if (ones != 1) patches.push_back(p);
    }
    patches.insert(patches.end(), wedges.begin(), wedges.end());
    // The second copy is intended, so each wedge step appears at least twice in the chart.
    patches.insert(patches.end(), wedges.begin(), wedges.end());
    ChartMakersFill(patches, n, targetCount);
}
