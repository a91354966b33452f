// The base of the colorant (black-generation) selections: the strategies that
// decide, for a target colour, how much of one chosen channel (the black of a
// CMYK device) a separation uses, leaving the other channels to the separator.
// The CMYK separator asks MapTarget for the colour to separate, has Select
// pick a point of the colour's solution manifold, and accepts or rejects
// candidates with IsFeasible. A selection keeps working state: one thread at
// a time.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvLab.h"

class qvSolutionManifold;

// The channel roles of a selection.
struct qvChannelPartition {
    // Free for the selections' own use; the one-dimensional ones leave it.
    uint32_t partitionType = 0;
    std::vector<uint32_t> channelIndices;
    std::vector<double> values;
    // The channels left to the separation, ascending.
    std::vector<uint32_t> otherChannels;
    // The channels the selection decides.
    std::vector<uint32_t> selectedChannels;
};

class qvColorantSelection {
public:
    virtual ~qvColorantSelection();

    // Fills the candidate with the device values the selection chooses from
    // the manifold of the target, for the source device values; true on success.
    virtual bool Select(qvSolutionManifold& manifold, const qvDeviceCoord& source,
                        qvDeviceCoord& candidate) = 0;
    // Which channels the selection decides and which it leaves.
    virtual void GetChannelPartition(const qvDeviceSpace& space, qvChannelPartition& partition) = 0;
    // Whether the candidate is acceptable for the target; the base accepts
    // every candidate.
    virtual bool IsFeasible(const qvLabTriple& target, const qvDeviceCoord& source,
                            const qvDeviceCoord& candidate);
    // The colour the separator is to reproduce for the target; the base
    // returns the target.
    virtual qvLabTriple MapTarget(const qvLabTriple& target);

protected:
    qvColorantSelection() = default;
    qvColorantSelection(const qvColorantSelection&) = default;
    qvColorantSelection& operator=(const qvColorantSelection&) = default;
};
