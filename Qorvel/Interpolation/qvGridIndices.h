// A rectilinear grid with its own list of node positions per channel. Element
// numbering: channel 0 is the most significant, the last channel varies fastest.
//
// The lookups return references to result holders inside the object, which the
// next lookup of the same kind overwrites; one grid object must not be used from
// two threads at once (copy it instead).
#pragma once

#include "Interpolation/qvGridIndicesBase.h"

#include <cstdint>
#include <vector>

class qvGridIndices : public qvGridIndicesBase {
public:
    qvGridIndices();
    explicit qvGridIndices(uint32_t numChannels);
    qvGridIndices(const qvGridIndices& other) = default;
    qvGridIndices& operator=(const qvGridIndices& other) = default;
    ~qvGridIndices() override;

    const uint64_t& GetElementIndex(const std::vector<uint32_t>& nodeIndices) override;
    const std::vector<uint32_t>& GetNodeIndices(uint64_t elementIndex) override;
    const std::vector<double>& GetNodeCoordinates(const std::vector<uint32_t>& nodeIndices) override;
    const std::vector<double>& GetNodeCoordinates(uint64_t elementIndex) override;
    void Load(const qvDictionary& dict) override;
    void Save(qvDictionary& dict) const override;
    void Resize() override;

    // Every channel gets `count` evenly spaced positions from 0 to 1.
    void SetUniformGrid(uint32_t count);
    // Every channel gets a copy of the positions.
    void SetAllChannelsGridSpec(const std::vector<double>& positions);
    void SetChannelUniformGrid(uint32_t channel, uint32_t count);
    void SetChannelGridSpec(uint32_t channel, const std::vector<double>& positions);

    // True when all channels have the same node count (also with no channels).
    bool HasEqualNodeCounts() const;

    const std::vector<uint32_t>& GetGridSizes() const { return gridSizes; }
    // Positions of one channel; raises qvArgumentOutOfRangeException "Invalid channel"
    // for a channel at or above the channel count.
    const std::vector<double>& GetChannelGridSpec(uint32_t channel) const;

private:
    void Recount();
    void LoadLayout(const qvDictionary& dict);
    static std::vector<double> UniformPositions(uint32_t count);

    std::vector<uint32_t> gridSizes;
    std::vector<std::vector<double>> gridSpec;
    std::vector<uint32_t> nodeIndices;
    std::vector<double> nodeCoordinates;
    uint64_t elementIndex = 0;
};
