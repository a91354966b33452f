// The RW chart: Neugebauer ramps chained end to end, then wedges and a grey.
#include <set>

#include "ChartInkings/qvChartInkings.h"
#include "Utilities/qvException.h"

namespace {

// Levels are quantized doubles, so solid and inked are tested with a small tolerance instead of
// against exactly 1 and 0.
constexpr double kRWChartSolid = 0.999999;
constexpr double kRWChartInked = 1e-6;

// Sets bit c for each channel c that carries ink, so channels 0 and 2 give 5. It stops at channel
// 30 because bit 31 would not fit the signed result.
int32_t RWChartInkedMask(const qvDeviceCoord& p) {
    int32_t mask = 0;
    for (uint32_t c = 0; c < p.GetNumChannels() && c < 31; ++c) {
        if (p[c] > kRWChartInked) mask |= 1 << c;
    }
    return mask;
}

}  // namespace

// All channels in rampMask move together through one set of levels while those in solidMask stay
// at 1. If a channel is in both masks, the ramp wins.
void qvChartInkings::AddNeugebauerRamp(uint32_t rampMask, uint32_t solidMask,
                                       std::vector<qvDeviceCoord>& patches, bool ascending) const {
    const uint32_t n = NumChannels();
    uint32_t r = 0, s = 0;
    for (uint32_t c = 0; c < n && c < 32; ++c) {
        r += rampMask >> c & 1u;
        s += solidMask >> c & 1u;
    }
    // One or two ramp channels get the 5-step level set, unless three or more channels are solid.
    // Two ramp channels over two solids ask for 5, and the same two over three solids ask for 3.
    const uint32_t steps = s >= 3 ? 3 : ((r == 1 || r == 2) ? 5 : 3);
    std::vector<double> levels;
    GetLevelSet(steps, levels);
    for (double& v : levels) v = qvQuantizeChartValue(v);
    qvReservePatches(patches, levels.size());
    for (size_t k = 0; k < levels.size(); ++k) {
        const double level = ascending ? levels[k] : levels[levels.size() - 1 - k];
        qvDeviceCoord p(n);
        for (uint32_t c = 0; c < n && c < 32; ++c) {
            if (rampMask >> c & 1u) {
                p[c] = level;
            } else if (solidMask >> c & 1u) {
                p[c] = 1.0;
            }
        }
        patches.push_back(p);
    }
}

// Cuts the list back into ramps by watching which channels rise from one patch to the next. A
// channel's first rise since the last group marks a start, and a later rise that reaches solid
// closes the group. For levels 0, 0.5, 1 the first step sets start to the patch with 0 and the
// second closes a group of 3. A ramp needs at least three patches, since a jump from 0 to 1 is
// only a first rise.
void qvChartInkings::FindRampGroups(const std::vector<qvDeviceCoord>& ramps,
                                    std::vector<RampGroup>& groups) {
    std::set<uint32_t> rising;
    bool newRise = false, reachedSolid = false;
    int32_t start = 0, startPrimary = 0;
    for (size_t i = 1; i < ramps.size(); ++i) {
        const qvDeviceCoord& prev = ramps[i - 1];
        const qvDeviceCoord& cur = ramps[i];
        const uint32_t n = std::min(prev.GetNumChannels(), cur.GetNumChannels());
        for (uint32_t c = 0; c < n; ++c) {
            if (!(cur[c] - prev[c] > kRWChartInked)) continue;
            if (rising.insert(c).second) {
                newRise = true;
            } else {
                newRise = false;
                if (cur[c] > kRWChartSolid) reachedSolid = true;
            }
        }
        if (newRise) {
            // The ramp begins at the patch before the rise, where the rising channels are still
            // empty; its mask is what the chaining compares.
            start = static_cast<int32_t>(i - 1);
            startPrimary = RWChartInkedMask(prev);
        } else if (reachedSolid) {
            RampGroup g;
            g.start = start;
            g.count = static_cast<int32_t>(i) + 1 - start;
            g.startPrimary = startPrimary;
            g.endPrimary = RWChartInkedMask(cur);
            groups.push_back(g);
            // Cleared so that the same channel can open the next ramp.
            rising.clear();
            newRise = false;
            reachedSolid = false;
        }
    }
}

// Joins ramps greedily so that the solid where one ends is also where the next begins, and prints
// that shared patch once. With two channels the masks run 0 to 1, 1 to 3, 3 back to 0, 0 to 2, 2
// to 3, without a dead end. When there are no groups, chained is left untouched.
void qvChartInkings::OverlapCommonNeugebauerSolids(const std::vector<qvDeviceCoord>& ramps,
                                                   std::vector<qvDeviceCoord>& chained) {
    std::vector<RampGroup> groups;
    FindRampGroups(ramps, groups);
    if (groups.empty()) return;
    auto appendForward = [&](const RampGroup& g, int32_t from) {
        for (int32_t k = from; k < g.count; ++k) chained.push_back(ramps[static_cast<size_t>(g.start + k)]);
    };
    appendForward(groups[0], 0);
    groups[0].used = true;
    size_t current = 0;
    size_t placed = 1;
    while (placed < groups.size()) {
        const RampGroup& cur = groups[current];
        // A ramp laid down backwards ends at the mask where it originally started.
        const int32_t end = cur.reversed ? cur.startPrimary : cur.endPrimary;
        size_t next = groups.size();
        bool byStart = false;
        for (size_t k = 1; k < groups.size(); ++k) {
            if (groups[k].used) continue;
            if (groups[k].startPrimary == end) {
                next = k;
                byStart = true;
                break;
            }
            if (groups[k].endPrimary == end) {
                next = k;
                break;
            }
        }
        if (next == groups.size()) {
            // A dead end: a new chain starts from the first unplaced ramp.
            for (size_t k = 0; k < groups.size(); ++k) {
                if (!groups[k].used) {
                    next = k;
                    break;
                }
            }
            appendForward(groups[next], 0);
        } else if (byStart) {
            // Begins at the second patch because the first repeats the end of the chain.
            appendForward(groups[next], 1);
        } else {
            const RampGroup& g = groups[next];
            // The ramp is walked backwards from its last patch but one, as the last is the solid
            // the chain already ends on.
            for (int32_t k = g.count - 2; k >= 0; --k) chained.push_back(ramps[static_cast<size_t>(g.start + k)]);
            groups[next].reversed = true;
        }
        groups[next].used = true;
        current = next;
        ++placed;
    }
}

// Keeps the first copy of each patch, then drops patches with four or more solids and some partial
// ink. Four solids with a fifth channel at 0.5 go, while five full solids stay. The order of the
// rest is unchanged.
void qvChartInkings::RemoveDuplicateAndHeavyPatches(std::vector<qvDeviceCoord>& patches) {
    std::vector<qvDeviceCoord> seen;
    seen.reserve(patches.size());
    qvPatchListIndex seenIndex(seen);
    std::vector<qvDeviceCoord> result;
    result.reserve(patches.size());
    for (const qvDeviceCoord& p : patches) {
        if (!seenIndex.Append(p, true)) continue;
        uint32_t solids = 0, partial = 0;
        for (uint32_t c = 0; c < p.GetNumChannels(); ++c) {
            if (p[c] > kRWChartSolid) {
                ++solids;
            } else if (p[c] > kRWChartInked) {
                ++partial;
            }
        }
        if (solids < 4 || partial == 0) result.push_back(p);
    }
    patches.swap(result);
}

void qvChartInkings::MakeRWChart(std::vector<qvDeviceCoord>& patches) const {
    const uint32_t n = NumChannels();
    if (n < 1 || n > 7) {
        throw qvArgumentOutOfRangeException("The RW chart needs 1 to 7 channels", QV_HERE);
    }
    // The ramps go to a list of their own, so that what the caller's list
    // held cannot join the chain.
    std::vector<qvDeviceCoord> ramps;
    const uint32_t masks = 1u << n;
    for (uint32_t s = 0; s < masks; ++s) {
        for (uint32_t r = 1; r < masks; ++r) {
            // Skips masks that overlap, which leaves 3^n - 2^n ramps: 5 for two channels and 2059
            // for seven.
            if ((r & s) == 0) AddNeugebauerRamp(r, s, ramps, true);
        }
    }
    std::vector<qvDeviceCoord> chain;
    OverlapCommonNeugebauerSolids(ramps, chain);
    RemoveDuplicateAndHeavyPatches(chain);
    // Pads so that the n leading solids, the chain and the whites fill a multiple of 30. With n =
    // 4, a chain of 50 gets 6 whites; a chain of 56 already fits and gets 30, so at least one
    // white is added.
    const size_t whites = 30 - (chain.size() + n) % 30;
    chain.resize(chain.size() + whites, qvDeviceCoord(n));

    std::vector<qvDeviceCoord> w;
    AddChannelWedge(0, false, w);
    AddFineHighlightSteps(0, w);
    std::vector<double> levels;
    // The levels are read off channel 0 once and reused for every wedge, so all wedges have the
    // same steps.
    for (const qvDeviceCoord& p : w) levels.push_back(qvQuantizeChartValue(p[0]));
    qvReservePatches(chain, (n + 1) * levels.size());
    for (uint32_t c = 0; c <= n; ++c) {
        for (double v : levels) {
            qvDeviceCoord p(n);
            if (c < n) {
                p[c] = v;
            } else {
                // The extra round after the last channel drives up to three leading channels
                // together; with fewer than three channels it uses those there are.
                for (uint32_t g = 0; g < 3 && g < n; ++g) p[g] = v;
            }
            chain.push_back(p);
        }
    }
    // The caller's list is replaced, starting with one solid per channel in channel order.
    patches.clear();
    patches.reserve(n + chain.size());
    for (uint32_t c = 0; c < n; ++c) {
        qvDeviceCoord p(n);
        p[c] = 1.0;
        patches.push_back(p);
    }
    patches.insert(patches.end(), chain.begin(), chain.end());
}
