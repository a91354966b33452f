// Abstract description of a rectilinear grid of up to 16 channels: the channel
// count and the number of grid nodes (elements), with the lookups between an
// element's linear index, its per-channel node indices and its coordinates.
#pragma once

#include <cstdint>
#include <vector>

class qvDictionary;

class qvGridIndicesBase {
public:
    // Largest number of channels a grid may have.
    static constexpr uint32_t kMaxChannels = 16;

    qvGridIndicesBase();
    explicit qvGridIndicesBase(uint32_t numChannels);
    qvGridIndicesBase(const qvGridIndicesBase& other) = default;
    qvGridIndicesBase& operator=(const qvGridIndicesBase& other) = default;
    virtual ~qvGridIndicesBase();

    virtual const uint64_t& GetElementIndex(const std::vector<uint32_t>& nodeIndices) = 0;
    virtual const std::vector<uint32_t>& GetNodeIndices(uint64_t elementIndex) = 0;
    virtual const std::vector<double>& GetNodeCoordinates(const std::vector<uint32_t>& nodeIndices) = 0;
    virtual const std::vector<double>& GetNodeCoordinates(uint64_t elementIndex) = 0;
    virtual void Load(const qvDictionary& dict);
    virtual void Save(qvDictionary& dict) const;
    // Adapts the derived layout to a new channel count; nothing here.
    virtual void Resize();

    // Raises qvArgumentOutOfRangeException for more than 16 channels; otherwise
    // stores the count, sets the element count to 0 and calls Resize.
    void SetNumChannels(const uint32_t& numChannels);

    uint32_t GetNumChannels() const { return numChannels; }
    uint64_t GetNumElements() const { return numElements; }

protected:
    uint32_t numChannels = 0;
    uint64_t numElements = 0;
};
