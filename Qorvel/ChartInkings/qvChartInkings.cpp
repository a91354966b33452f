/*
 * Builds the patch lists that the chart classes share: wedges, ramps, grids, black layers and
 * shuffled orders. Grid elements become node coordinates, several builders round these to 8-bit
 * steps, and qvPatchListIndex, a hash table over the list being filled, can drop patches already
 * there. The layered builders go through AddLayeredGrid and AddBlackLayer down to Append.
 * Overloads that take a plain list build a temporary index and forward to those that take an
 * index, so several steps can share one. While an index is in use, patches must enter its list
 * through it, or it will not find them.
 */
#include "ChartInkings/qvChartInkings.h"

#include <algorithm>
#include <cmath>

#include "ChartInkings/qvChartInkingsTables.h"
#include "Interpolation/qvGridIndices.h"
#include "Minimization/qvUniformRandomGenerator.h"
#include "Utilities/qvException.h"

// Both layouts read the same percent table from row 0, so the 1485 rows of the second are the
// first 1485 rows of the first.
const qvCMYKChartLayout qvIT874Layout{1617};
const qvCMYKChartLayout qvECI2002Layout{1485};

namespace {

// The 20 steps of a channel wedge, from the solid down.
const double kChartInkingsWedgePercent[20] = {1,    0.98, 0.95, 0.9,  0.85, 0.8,  0.75,
                                              0.7,  0.6,  0.5,  0.4,  0.3,  0.25, 0.2,
                                              0.15, 0.1,  0.07, 0.05, 0.03, 0.02};

// The node coordinates of grid element `element`, last channel fastest,
// without touching the grid's own result holders.
void ChartInkingsNodeCoordinates(const qvGridIndices& grid, uint64_t element,
                                 std::vector<double>& coords) {
    const std::vector<uint32_t>& sizes = grid.GetGridSizes();
    coords.resize(sizes.size());
    // Peels off one mixed-radix digit per channel, starting with the last. With sizes {3, 3},
    // element 5 gives 5 % 3 = 2 for channel 1, then 5 / 3 = 1 for channel 0.
    for (size_t c = sizes.size(); c-- > 0;) {
        const uint32_t n = sizes[c];
        coords[c] = grid.GetChannelGridSpec(static_cast<uint32_t>(c))[element % n];
        element /= n;
    }
}

uint64_t ChartInkingsElementCount(const qvGridIndices& grid) {
    // A grid without channels has no elements; starting from 1 would give it one.
    uint64_t count = grid.GetGridSizes().empty() ? 0 : 1;
    for (uint32_t n : grid.GetGridSizes()) count *= n;
    return count;
}

}  // namespace

// Makes room for extra patches in one step. Growing to at least twice the capacity keeps many
// small calls from reallocating each time: with capacity 100, size 90 and extra 20, 110 are needed
// and 200 are reserved.
void qvReservePatches(std::vector<qvDeviceCoord>& patches, size_t extra) {
    const size_t needed = patches.size() + extra;
    if (needed > patches.capacity()) patches.reserve(std::max(needed, 2 * patches.capacity()));
}

// Rounds to the nearest 8-bit step, halves upward: 0.55 * 255 = 140.25 gives 140 / 255. Levels
// that fall on one step become the same double, which lets duplicates be recognised. Nothing is
// clamped to 0..1.
double qvQuantizeChartValue(double value) { return std::floor(value * 255.0 + 0.5) / 255.0; }

// ---------------------------------------------------------------------------
// qvPatchListIndex

qvPatchListIndex::qvPatchListIndex(std::vector<qvDeviceCoord>& list) : list_(list) {
    // The capacity stays a power of two, because slots are picked with a mask. It starts at no
    // less than twice the list plus 16, so the inserts below never have to grow the table: 24
    // patches fit in 64 slots, 25 need 128.
    size_t capacity = 64;
    while (capacity < list.size() * 2 + 16) capacity *= 2;
    keys_.assign(capacity, 0);
    slots_.assign(capacity, 0);
    // Repeats already in the list each get an entry, so Count sees them all.
    for (size_t i = 0; i < list.size(); ++i) Insert(Key(list[i]), static_cast<uint32_t>(i));
}

// Hashes the channel count and each channel's 8-bit step. Patches that differ by less than a step
// can share a key, as 0.5 and 0.501 both give 128, so a key match alone does not prove equality
// and Find compares the patches too.
uint64_t qvPatchListIndex::Key(const qvDeviceCoord& patch) {
    uint64_t h = 1469598103934665603ull ^ patch.GetNumChannels();
    for (uint32_t c = 0; c < patch.GetNumChannels(); ++c) {
        const double scaled = std::floor(patch[c] * 255.0 + 0.5);
        const int64_t v = std::isfinite(scaled) && std::fabs(scaled) < 1e15
                              ? static_cast<int64_t>(scaled)
                              : INT64_MIN;
        h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
    }
    // Finish with the splitmix64 mixer, so the low bits that pick the slot
    // depend on every channel.
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h | 1;  // never 0, the free mark
}

// Puts the entry in the first free slot at or after the key's home slot. Equal keys are not
// merged; they follow each other along the probe run. The key must not be 0, which marks a free
// slot.
void qvPatchListIndex::Insert(uint64_t key, uint32_t index) {
    // Growing comes first because it changes the mask. Keeping at least half the slots free also
    // guarantees that the probe loops here and in Find reach a free slot and stop.
    if ((used_ + 1) * 2 > keys_.size()) Grow();
    const size_t mask = keys_.size() - 1;
    size_t slot = static_cast<size_t>(key) & mask;
    while (keys_[slot] != 0) slot = (slot + 1) & mask;
    keys_[slot] = key;
    slots_[slot] = index;
    ++used_;
}

// Doubles the table and places each entry anew under the wider mask. The stored keys suffice, so
// no patch is hashed again, and the list positions carry over unchanged.
void qvPatchListIndex::Grow() {
    std::vector<uint64_t> keys(keys_.size() * 2, 0);
    std::vector<uint32_t> slots(slots_.size() * 2, 0);
    const size_t mask = keys.size() - 1;
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == 0) continue;
        size_t slot = static_cast<size_t>(keys_[i]) & mask;
        while (keys[slot] != 0) slot = (slot + 1) & mask;
        keys[slot] = keys_[i];
        slots[slot] = slots_[i];
    }
    keys_.swap(keys);
    slots_.swap(slots);
}

size_t qvPatchListIndex::Find(const qvDeviceCoord& patch, bool countAll) const {
    return Find(patch, Key(patch), countAll);
}

// Walks the probe run from the key's home slot to the first free slot, beyond which Insert cannot
// have put this key. Without countAll the result is 0 or 1. The key must come from Key for this
// same patch.
size_t qvPatchListIndex::Find(const qvDeviceCoord& patch, uint64_t key, bool countAll) const {
    const size_t mask = keys_.size() - 1;
    size_t found = 0;
    for (size_t slot = static_cast<size_t>(key) & mask; keys_[slot] != 0; slot = (slot + 1) & mask) {
        // The cheap key test runs first, so the patches themselves are compared only when the keys
        // agree.
        if (keys_[slot] == key && list_[slots_[slot]] == patch) {
            ++found;
            if (!countAll) break;
        }
    }
    return found;
}

bool qvPatchListIndex::Contains(const qvDeviceCoord& patch) const { return Find(patch, false) != 0; }

size_t qvPatchListIndex::Count(const qvDeviceCoord& patch) const { return Find(patch, true); }

// Returns false and leaves the list alone when a duplicate is skipped. With skipDuplicates off the
// patch is still indexed, so later calls can find it. One key serves both the search and the
// insert.
bool qvPatchListIndex::Append(const qvDeviceCoord& patch, bool skipDuplicates) {
    const uint64_t key = Key(patch);
    if (skipDuplicates && Find(patch, key, false) != 0) return false;
    list_.push_back(patch);
    Insert(key, static_cast<uint32_t>(list_.size() - 1));
    return true;
}

// Each patch is indexed before the next is tested, so repeats within source are dropped as well as
// those already in the list.
void qvPatchListIndex::Merge(const std::vector<qvDeviceCoord>& source) {
    qvReservePatches(list_, source.size());
    for (const qvDeviceCoord& p : source) Append(p, true);
}

// ---------------------------------------------------------------------------
// qvChartInkings

qvChartInkings::qvChartInkings(const qvDeviceSpace& space)
    : deviceSpace(space),
      levels2{0.0, 1.0},
      levels3{0.0, 0.4, 1.0},
      levels4{0.0, 0.4, 179.0 / 255.0, 1.0},
      levels5{0.0, 0.2, 0.4, 179.0 / 255.0, 1.0},
      levels6{0.0, 26.0 / 255.0, 0.2, 0.4, 179.0 / 255.0, 1.0} {
    // Quantized here so that this set shares its steps with the lists above: 0.1 becomes 26 / 255
    // and 0.7 becomes 179 / 255.
    for (double v : {0.0, 0.1, 0.2, 0.3, 0.4, 0.55, 0.7, 0.85, 1.0}) {
        levels9.push_back(qvQuantizeChartValue(v));
    }
}

qvChartInkings::~qvChartInkings() = default;

void qvChartInkings::CheckChannel(uint32_t channel) const {
    if (channel >= NumChannels()) {
        throw qvArgumentOutOfRangeException("Channel index beyond the device space", QV_HERE);
    }
}

void qvChartInkings::CheckBlackChannel() const {
    if (NumChannels() < 4) {
        throw qvArgumentOutOfRangeException("The chart needs a black channel (channel 3)", QV_HERE);
    }
}

// An unknown count clears levels instead of throwing, so the caller has to test for an empty
// result.
void qvChartInkings::GetLevelSet(uint32_t count, std::vector<double>& levels) const {
    switch (count) {
        case 2: levels = levels2; break;
        case 3: levels = levels3; break;
        case 4: levels = levels4; break;
        case 5: levels = levels5; break;
        case 6: levels = levels6; break;
        case 9: levels = levels9; break;
        default: levels.clear(); break;
    }
}

void qvChartInkings::AddCMYKPatches(const qvCMYKChartLayout& layout,
                                    std::vector<qvDeviceCoord>& patches) const {
    // The count bounds the table reads below, so only the two known sizes pass.
    if (layout.patchCount != 1485 && layout.patchCount != 1617) {
        throw qvNotSupportedException("Unsupported chart", QV_HERE);
    }
    CheckBlackChannel();
    const std::vector<qvPercentRow4>& table = qvCMYKPercentTable();
    qvReservePatches(patches, layout.patchCount);
    qvDeviceCoord patch(NumChannels());
    // Rows are appended without a duplicate test: the order lists address patches by row number,
    // and dropping one would shift all that follow.
    for (uint32_t r = 0; r < layout.patchCount; ++r) {
        for (uint32_t c = 0; c < 4; ++c) patch[c] = qvQuantizeChartValue(table[r][c] / 100.0);
        patches.push_back(patch);
    }
}

// Building the index visits the whole list, so a caller that adds several pieces does better to
// keep one index and use the other overload. The channel is checked first to fail before that
// work.
void qvChartInkings::AddChannelWedge(uint32_t channel, bool skipDuplicates,
                                     std::vector<qvDeviceCoord>& patches) const {
    CheckChannel(channel);
    qvPatchListIndex index(patches);
    AddChannelWedge(channel, skipDuplicates, index);
}

void qvChartInkings::AddChannelWedge(uint32_t channel, bool skipDuplicates,
                                     qvPatchListIndex& index) const {
    CheckChannel(channel);
    qvDeviceCoord patch(NumChannels());
    for (double step : kChartInkingsWedgePercent) {
        // The patch is reused and only this channel changes, from 255 / 255 down to 5 / 255 for
        // the 0.02 step; the wedge has no zero patch.
        patch[channel] = qvQuantizeChartValue(step);
        index.Append(patch, skipDuplicates);
    }
}

void qvChartInkings::AddHighlightRamp(const std::vector<bool>& channels, bool skipDuplicates,
                                      std::vector<qvDeviceCoord>& patches) const {
    // Entries beyond the device space are accepted as long as they are false; a true one throws
    // before anything is appended.
    for (size_t c = NumChannels(); c < channels.size(); ++c) {
        if (channels[c]) CheckChannel(static_cast<uint32_t>(c));
    }
    qvPatchListIndex index(patches);
    AddHighlightRamp(channels, skipDuplicates, index);
}

void qvChartInkings::AddHighlightRamp(const std::vector<bool>& channels, bool skipDuplicates,
                                      qvPatchListIndex& index) const {
    for (size_t c = NumChannels(); c < channels.size(); ++c) {
        if (channels[c]) CheckChannel(static_cast<uint32_t>(c));
    }
    double level = 0.0;
    for (int step = 0; step < 11; ++step) {
        // Keep the running sum: ten additions of 0.01 end just below 0.1, so the last level rounds
        // to 25 / 255, while step * 0.01 would give 26 / 255 and another patch.
        if (step > 0) level += 0.01;
        qvDeviceCoord patch(NumChannels());
        const double q = qvQuantizeChartValue(level);
        for (uint32_t c = 0; c < NumChannels() && c < channels.size(); ++c) {
            if (channels[c]) patch[c] = q;
        }
        index.Append(patch, skipDuplicates);
    }
}

void qvChartInkings::AddTwoChannelGrid(const qvDeviceCoord& base, uint32_t channelA,
                                       uint32_t channelB, const std::vector<double>& levels,
                                       bool skipDuplicates,
                                       std::vector<qvDeviceCoord>& patches) const {
    CheckChannel(channelA);
    CheckChannel(channelB);
    if (base.GetNumChannels() != NumChannels()) {
        throw qvArgumentInvalidException("The base patch has another channel count", QV_HERE);
    }
    std::vector<double> q;
    for (double v : levels) q.push_back(qvQuantizeChartValue(v));
    qvPatchListIndex index(patches);
    // Reallocation here does not upset the index, which refers to the vector itself and to
    // positions in it, not to elements.
    qvReservePatches(patches, q.size() * q.size());
    for (double a : q) {
        for (double b : q) {
            // Channels other than the two keep the base's values, unrounded. channelB varies
            // fastest, and if both channels are the same, its value wins.
            qvDeviceCoord patch(base);
            patch[channelA] = a;
            patch[channelB] = b;
            index.Append(patch, skipDuplicates);
        }
    }
}

void qvChartInkings::AddThreeLevelGrid(std::vector<qvDeviceCoord>& patches) const {
    CheckBlackChannel();
    qvPatchListIndex index(patches);
    AddThreeLevelGrid(index);
}

// Crosses three levels of every channel except 3 with three black levels. Four channels give 27 *
// 3 = 81 patches and five give 81 * 3 = 243, less those already in the list.
void qvChartInkings::AddThreeLevelGrid(qvPatchListIndex& patches) const {
    CheckBlackChannel();
    std::vector<uint32_t> channels;
    for (uint32_t c = 0; c < NumChannels(); ++c) {
        if (c != 3) channels.push_back(c);
    }
    qvGridIndices grid(NumChannels() - 1);
    grid.SetAllChannelsGridSpec(levels3);
    for (double black : {0.0, 0.4, 1.0}) AddBlackLayer(grid, channels, black, true, patches);
}

void qvChartInkings::AddBlackLayer(const qvGridIndices& grid, const std::vector<uint32_t>& channels,
                                   double blackLevel, bool skipDuplicates,
                                   std::vector<qvDeviceCoord>& patches) const {
    qvPatchListIndex index(patches);
    AddBlackLayer(grid, channels, blackLevel, skipDuplicates, index);
}

// Grid channel i drives device channel channels[i]; whatever is left over on either side is
// ignored. All paired channels are checked before the first append, so a bad index leaves the list
// as it was.
void qvChartInkings::AddBlackLayer(const qvGridIndices& grid, const std::vector<uint32_t>& channels,
                                   double blackLevel, bool skipDuplicates,
                                   qvPatchListIndex& index) const {
    CheckBlackChannel();
    const size_t paired = std::min(channels.size(), grid.GetGridSizes().size());
    for (size_t i = 0; i < paired; ++i) CheckChannel(channels[i]);
    const uint64_t elements = ChartInkingsElementCount(grid);
    qvReservePatches(index.List(), elements);
    std::vector<double> coords;
    const double black = qvQuantizeChartValue(blackLevel);
    for (uint64_t e = 0; e < elements; ++e) {
        ChartInkingsNodeCoordinates(grid, e, coords);
        qvDeviceCoord patch(NumChannels());
        for (size_t i = 0; i < paired; ++i) patch[channels[i]] = qvQuantizeChartValue(coords[i]);
        // Written after the paired channels, so blackLevel wins even if channels names channel 3.
        patch[3] = black;
        index.Append(patch, skipDuplicates);
    }
}

// Appends one grid per black level, with levelSets[i] giving the levels for blackLevels[i].
// levelSets therefore needs at least as many entries as blackLevels, and a null entry skips that
// layer.
void qvChartInkings::AddLayeredGrid(const std::vector<uint32_t>& channels,
                                    qvPatchListIndex& patches,
                                    const std::vector<double>& blackLevels,
                                    const std::vector<const std::vector<double>*>& levelSets,
                                    uint32_t gridChannels) const {
    CheckBlackChannel();
    for (size_t i = 0; i < channels.size() && i < gridChannels; ++i) CheckChannel(channels[i]);
    qvGridIndices grid(gridChannels);
    for (size_t i = 0; i < blackLevels.size(); ++i) {
        if (levelSets[i] == nullptr) continue;
        grid.SetAllChannelsGridSpec(*levelSets[i]);
        AddBlackLayer(grid, channels, blackLevels[i], true, patches);
    }
}

namespace {
// The sets in the three functions below match these seven levels by position, so adding or moving
// a level means changing every set.
const std::vector<double> kChartInkingsBlackLevels = {0.0, 0.2, 0.4, 0.6, 0.7, 0.8, 1.0};
}  // namespace

void qvChartInkings::AddBlackLayeredGrid4(const std::vector<uint32_t>& channels,
                                          std::vector<qvDeviceCoord>& patches,
                                          uint32_t chartSize) const {
    qvPatchListIndex index(patches);
    AddBlackLayeredGrid4(channels, index, chartSize);
}

// Darker layers get coarser grids. On four distinct channels other than 3 and an empty list,
// chartSize 1 gives 1296 + 625 + 625 + 256 + 256 + 81 = 3139 patches, 3 gives 1843 and any other
// value 1924.
void qvChartInkings::AddBlackLayeredGrid4(const std::vector<uint32_t>& channels,
                                          qvPatchListIndex& patches,
                                          uint32_t chartSize) const {
    const std::vector<double>* l3 = &levels3;
    const std::vector<double>* l4 = &levels4;
    const std::vector<double>* l5 = &levels5;
    const std::vector<double>* l6 = &levels6;
    std::vector<const std::vector<double>*> sets;
    if (chartSize == 1) {
        sets = {l6, l5, l5, l4, nullptr, l4, l3};
    } else if (chartSize == 3) {
        sets = {l5, l5, l4, nullptr, l4, nullptr, l3};
    } else {
        sets = {l5, l5, l4, l4, nullptr, l3, l3};
    }
    AddLayeredGrid(channels, patches, kChartInkingsBlackLevels, sets, 4);
}

void qvChartInkings::AddBlackLayeredGrid3(const std::vector<uint32_t>& channels,
                                          std::vector<qvDeviceCoord>& patches,
                                          uint32_t chartSize) const {
    qvPatchListIndex index(patches);
    AddBlackLayeredGrid3(channels, index, chartSize);
}

// The three-channel form: under the same conditions chartSize 1 gives 729 + 216 + 125 + 125 + 64 +
// 27 = 1286 patches, 3 gives 496 and any other value 523.
void qvChartInkings::AddBlackLayeredGrid3(const std::vector<uint32_t>& channels,
                                          qvPatchListIndex& patches,
                                          uint32_t chartSize) const {
    const std::vector<double>* l3 = &levels3;
    const std::vector<double>* l4 = &levels4;
    const std::vector<double>* l5 = &levels5;
    const std::vector<double>* l6 = &levels6;
    const std::vector<double>* l9 = &levels9;
    std::vector<const std::vector<double>*> sets;
    if (chartSize == 1) {
        sets = {l9, l6, l5, l5, nullptr, l4, l3};
    } else if (chartSize == 3) {
        sets = {l6, l5, l4, nullptr, l4, nullptr, l3};
    } else {
        sets = {l6, l5, l4, l4, nullptr, l3, l3};
    }
    AddLayeredGrid(channels, patches, kChartInkingsBlackLevels, sets, 3);
}

void qvChartInkings::AddBlackLayeredGrid3Sparse(const std::vector<uint32_t>& channels,
                                                std::vector<qvDeviceCoord>& patches,
                                                uint32_t chartSize) const {
    qvPatchListIndex index(patches);
    AddBlackLayeredGrid3Sparse(channels, index, chartSize);
}

// Thinner than AddBlackLayeredGrid3 for chartSize 1, with 621 patches, and 3, with 405; any other
// value uses the same sets and gives 523.
void qvChartInkings::AddBlackLayeredGrid3Sparse(const std::vector<uint32_t>& channels,
                                                qvPatchListIndex& patches,
                                                uint32_t chartSize) const {
    const std::vector<double>* l3 = &levels3;
    const std::vector<double>* l4 = &levels4;
    const std::vector<double>* l5 = &levels5;
    const std::vector<double>* l6 = &levels6;
    std::vector<const std::vector<double>*> sets;
    if (chartSize == 1) {
        sets = {l6, l5, l5, l4, nullptr, l4, l3};
    } else if (chartSize == 3) {
        sets = {l5, l5, l4, nullptr, l4, nullptr, l3};
    } else {
        sets = {l6, l5, l4, l4, nullptr, l3, l3};
    }
    AddLayeredGrid(channels, patches, kChartInkingsBlackLevels, sets, 3);
}

// Keeps the grid's coordinates unrounded and drops no duplicates, so a patch's position in the
// added block equals its element number, which the shuffled orders rely on.
void qvChartInkings::AddGridPatches(const qvGridIndices& grid,
                                    std::vector<qvDeviceCoord>& patches) const {
    if (grid.GetGridSizes().size() != NumChannels()) {
        throw qvArgumentOutOfRangeException("The grid needs one channel per device channel", QV_HERE);
    }
    const uint64_t elements = ChartInkingsElementCount(grid);
    qvReservePatches(patches, elements);
    std::vector<double> coords;
    qvDeviceCoord patch(NumChannels());
    for (uint64_t e = 0; e < elements; ++e) {
        ChartInkingsNodeCoordinates(grid, e, coords);
        for (uint32_t c = 0; c < NumChannels(); ++c) patch[c] = coords[c];
        patches.push_back(patch);
    }
}

void qvChartInkings::AddPatchesByIndex(const std::vector<uint32_t>& order,
                                       const std::vector<qvDeviceCoord>& source,
                                       std::vector<qvDeviceCoord>& patches) const {
    // The whole order is checked before the first append, so a bad index throws with patches
    // unchanged. Repeated indices are allowed and repeat the patch.
    for (uint32_t i : order) {
        if (i >= source.size()) {
            throw qvArgumentOutOfRangeException("Patch index beyond the source list", QV_HERE);
        }
    }
    qvReservePatches(patches, order.size());
    for (uint32_t i : order) patches.push_back(source[i]);
}

// Starts from 0..count-1 and only swaps, so each index stays in the list exactly once. The seed
// restarts the generator on every call; changing the number or range of the draws would change the
// order of existing charts.
void qvChartInkings::MakeShuffledOrder(uint32_t seed, uint32_t count, std::vector<uint32_t>& order) {
    order.resize(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    // Must precede count - 1, which would wrap around for 0.
    if (count == 0) return;
    qvUniformRandomGenerator random(seed);
    const int32_t hi = static_cast<int32_t>(count - 1);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t j = random.RandomInt(0, hi);
        std::swap(order[i], order[static_cast<uint32_t>(j)]);
    }
}

void qvChartInkings::AddFineHighlightSteps(uint32_t channel,
                                           std::vector<qvDeviceCoord>& patches) const {
    CheckChannel(channel);
    qvDeviceCoord patch(NumChannels());
    // Adds the lowest ten 8-bit steps, 0 to 9 / 255, without looking for duplicates.
    for (int k = 0; k < 10; ++k) {
        patch[channel] = k / 255.0;
        patches.push_back(patch);
    }
}

void qvChartInkings::AppendKeptAndShuffled(const std::vector<qvDeviceCoord>& made, size_t keep,
                                           uint32_t seed, const std::string& chartName,
                                           std::vector<qvDeviceCoord>& patches) const {
    // Tested before patches is touched; it also keeps the iterator arithmetic below inside made.
    if (made.size() < keep) {
        throw qvInvalidOperationException("The chart \"" + chartName + "\" could not be made",
                                          QV_HERE);
    }
    // The order counts from 0 within this copy, so with keep = 630 index 0 means made[630]. If
    // keep equals the size, the copy is empty and nothing is shuffled.
    const std::vector<qvDeviceCoord> rest(made.begin() + static_cast<std::ptrdiff_t>(keep), made.end());
    std::vector<uint32_t> order;
    MakeShuffledOrder(seed, static_cast<uint32_t>(rest.size()), order);
    qvReservePatches(patches, made.size());
    patches.insert(patches.end(), made.begin(), made.begin() + static_cast<std::ptrdiff_t>(keep));
    AddPatchesByIndex(order, rest, patches);
}
