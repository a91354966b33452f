// Chart inkings: the device values of every patch of the engine's built-in
// test charts. The base keeps the device space and the fixed level sets and
// supplies the patch generators the subclasses assemble their charts from;
// every generator appends to a list the caller owns and leaves the object
// unchanged, so one object may serve several threads with different lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"

class qvGridIndices;

// The layout record of a CMYK target: only the patch count is read.
struct qvCMYKChartLayout {
    uint32_t patchCount;
};
extern const qvCMYKChartLayout qvIT874Layout;    // 1617 patches
extern const qvCMYKChartLayout qvECI2002Layout;  // 1485 patches

// Room for `extra` more patches, growing the list's capacity at least
// twofold, so that appending call after call does not copy the list each time.
void qvReservePatches(std::vector<qvDeviceCoord>& patches, size_t extra);

// floor(v * 255 + 0.5) / 255: every value a generator sets lies on an 8-bit step.
double qvQuantizeChartValue(double value);

// An index of a patch list by the 8-bit values of its patches, for the
// duplicate rule: a candidate is compared (qvDeviceCoord equality) only with
// the listed patches of the same 8-bit values, so the first occurrence of a
// patch survives and the order of the list is kept.
class qvPatchListIndex {
public:
    // Indexes the list's present patches; the list must outlive the index
    // and grow only through it.
    explicit qvPatchListIndex(std::vector<qvDeviceCoord>& list);
    bool Contains(const qvDeviceCoord& patch) const;
    size_t Count(const qvDeviceCoord& patch) const;
    // Appends under the duplicate rule when skipDuplicates is true; returns
    // whether the patch was appended.
    bool Append(const qvDeviceCoord& patch, bool skipDuplicates);
    std::vector<qvDeviceCoord>& List() { return list_; }
    // Appends every patch of the source under the duplicate rule.
    void Merge(const std::vector<qvDeviceCoord>& source);

private:
    static uint64_t Key(const qvDeviceCoord& patch);
    size_t Find(const qvDeviceCoord& patch, bool countAll) const;
    size_t Find(const qvDeviceCoord& patch, uint64_t key, bool countAll) const;

    std::vector<qvDeviceCoord>& list_;
    // Open addressing over (key, index + 1); 0 marks a free slot.
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> slots_;
    size_t used_ = 0;
    void Insert(uint64_t key, uint32_t index);
    void Grow();
};

class qvChartInkings {
public:
    // One ramp found in a list of patches.
    struct RampGroup {
        int32_t start = 0;
        int32_t count = 0;
        int32_t startPrimary = 0;
        int32_t endPrimary = 0;
        bool used = false;
        bool reversed = false;
    };

    explicit qvChartInkings(const qvDeviceSpace& space);
    qvChartInkings(const qvChartInkings&) = delete;
    qvChartInkings& operator=(const qvChartInkings&) = delete;
    virtual ~qvChartInkings();

    // Appends the named chart's patches in chart order (the RW chart replaces
    // the list's content).
    virtual void MakeChart(const std::string& chartName, std::vector<qvDeviceCoord>& patches) const = 0;

    const qvDeviceSpace& GetDeviceSpace() const { return deviceSpace; }

    // The level set of 2, 3, 4, 5, 6 or 9 values; any other count gives an
    // empty list.
    void GetLevelSet(uint32_t count, std::vector<double>& levels) const;

    // The generators. Channel indices at or beyond the channel count, and the
    // black-channel generators on fewer than four channels, raise
    // qvArgumentOutOfRangeException before anything is appended.
    void AddCMYKPatches(const qvCMYKChartLayout& layout, std::vector<qvDeviceCoord>& patches) const;
    void AddChannelWedge(uint32_t channel, bool skipDuplicates, std::vector<qvDeviceCoord>& patches) const;
    void AddHighlightRamp(const std::vector<bool>& channels, bool skipDuplicates,
                          std::vector<qvDeviceCoord>& patches) const;
    void AddTwoChannelGrid(const qvDeviceCoord& base, uint32_t channelA, uint32_t channelB,
                           const std::vector<double>& levels, bool skipDuplicates,
                           std::vector<qvDeviceCoord>& patches) const;
    void AddThreeLevelGrid(std::vector<qvDeviceCoord>& patches) const;
    void AddBlackLayer(const qvGridIndices& grid, const std::vector<uint32_t>& channels,
                       double blackLevel, bool skipDuplicates,
                       std::vector<qvDeviceCoord>& patches) const;
    void AddBlackLayeredGrid4(const std::vector<uint32_t>& channels,
                              std::vector<qvDeviceCoord>& patches, uint32_t chartSize) const;
    void AddBlackLayeredGrid3(const std::vector<uint32_t>& channels,
                              std::vector<qvDeviceCoord>& patches, uint32_t chartSize) const;
    void AddBlackLayeredGrid3Sparse(const std::vector<uint32_t>& channels,
                                    std::vector<qvDeviceCoord>& patches, uint32_t chartSize) const;
    void AddGridPatches(const qvGridIndices& grid, std::vector<qvDeviceCoord>& patches) const;
    void AddPatchesByIndex(const std::vector<uint32_t>& order,
                           const std::vector<qvDeviceCoord>& source,
                           std::vector<qvDeviceCoord>& patches) const;
    static void MakeShuffledOrder(uint32_t seed, uint32_t count, std::vector<uint32_t>& order);
    void AddFineHighlightSteps(uint32_t channel, std::vector<qvDeviceCoord>& patches) const;

    // The generated charts of four to seven colorants. redChannel,
    // greenChannel and blueChannel name the channel of the extra colorant in
    // that role, or are 0 or less without one. The compact and full makers
    // log a failure and return what they built; the RWv2 maker lets it pass.
    void MakeCompactChart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                          int32_t redChannel, int32_t greenChannel, int32_t blueChannel) const;
    void MakeFullChart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                       int32_t redChannel, int32_t greenChannel, int32_t blueChannel) const;
    void MakeRWv2Chart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                       int32_t redChannel, int32_t greenChannel, int32_t blueChannel) const;

    // The RW chart and the Neugebauer-ramp chaining.
    void MakeRWChart(std::vector<qvDeviceCoord>& patches) const;
    void AddNeugebauerRamp(uint32_t rampMask, uint32_t solidMask,
                           std::vector<qvDeviceCoord>& patches, bool ascending) const;
    static void FindRampGroups(const std::vector<qvDeviceCoord>& ramps, std::vector<RampGroup>& groups);
    // Ends on any input: where no unplaced ramp meets the chain's end, a new
    // chain starts from the first unplaced ramp.
    static void OverlapCommonNeugebauerSolids(const std::vector<qvDeviceCoord>& ramps,
                                              std::vector<qvDeviceCoord>& chained);
    static void RemoveDuplicateAndHeavyPatches(std::vector<qvDeviceCoord>& patches);

protected:
    // The generators on a list kept indexed across calls: every patch added
    // to the list must then go through the index.
    void AddChannelWedge(uint32_t channel, bool skipDuplicates, qvPatchListIndex& patches) const;
    void AddHighlightRamp(const std::vector<bool>& channels, bool skipDuplicates,
                          qvPatchListIndex& patches) const;
    void AddThreeLevelGrid(qvPatchListIndex& patches) const;
    void AddBlackLayer(const qvGridIndices& grid, const std::vector<uint32_t>& channels,
                       double blackLevel, bool skipDuplicates, qvPatchListIndex& patches) const;
    void AddBlackLayeredGrid4(const std::vector<uint32_t>& channels, qvPatchListIndex& patches,
                              uint32_t chartSize) const;
    void AddBlackLayeredGrid3(const std::vector<uint32_t>& channels, qvPatchListIndex& patches,
                              uint32_t chartSize) const;
    void AddBlackLayeredGrid3Sparse(const std::vector<uint32_t>& channels, qvPatchListIndex& patches,
                                    uint32_t chartSize) const;

    uint32_t NumChannels() const { return deviceSpace.GetNumChannels(); }
    void CheckChannel(uint32_t channel) const;
    void CheckBlackChannel() const;
    // Appends the part of a maker's result behind its first keep patches in
    // the order of the seed; a result shorter than keep raises
    // qvInvalidOperationException naming the chart.
    void AppendKeptAndShuffled(const std::vector<qvDeviceCoord>& made, size_t keep, uint32_t seed,
                               const std::string& chartName,
                               std::vector<qvDeviceCoord>& patches) const;

    qvDeviceSpace deviceSpace;
    std::vector<double> levels2;
    std::vector<double> levels3;
    std::vector<double> levels4;
    std::vector<double> levels5;
    std::vector<double> levels6;
    std::vector<double> levels9;

private:
    void BuildCompactChart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                           int32_t redChannel, int32_t greenChannel, int32_t blueChannel) const;
    void BuildFullChart(std::vector<qvDeviceCoord>& patches, uint32_t targetCount,
                        int32_t redChannel, int32_t greenChannel, int32_t blueChannel) const;
    void AddLayeredGrid(const std::vector<uint32_t>& channels, qvPatchListIndex& patches,
                        const std::vector<double>& blackLevels,
                        const std::vector<const std::vector<double>*>& levelSets,
                        uint32_t gridChannels) const;
};

// The tint grid of `steps` evenly spaced nodes on every channel of the
// inkings' space, appended in the order of the shuffle seeded with its patch
// count (the one- and two-colour charts).
void qvAppendShuffledTintGrid(const qvChartInkings& inkings, uint32_t steps,
                              std::vector<qvDeviceCoord>& patches);

