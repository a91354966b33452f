// The colour lookup table (CLUT) of the lookup-table tags: a grid over 1 to 16
// input channels holding 1 to 16 output values per node, at 8 or 16 bits.
//
// The values of one node are contiguous, output channel 0 first; nodes follow
// in the grid's element order (first input channel most significant). 16-bit
// values are held natively; only the file form is big-endian. A stored value
// s stands for s/255 (8-bit) or s/65535 (16-bit).
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvBinaryReader.h"
#include "ICC/qvBinaryWriter.h"
#include "Interpolation/qvGridIndices.h"
#include "System/qvCountedPointer.h"
#include "System/qvMemoryHandle.h"

class qvICCLookupTable;
typedef qvCountedPointer<qvICCLookupTable> qvICCLookupTablePtr;

class qvICCLookupTable {
public:
    static constexpr uint8_t kMaxChannels = 16;

    // An empty table, to be given its channel counts by Initialize and its
    // grid and values by Read with the grid header.
    static qvICCLookupTablePtr Create();
    // A complete table with gridPoints nodes per input channel; its values
    // are all 0 until set. Raises qvArgumentOutOfRangeException for inputs or
    // outputs outside 1..16, a precision other than 1 or 2, no grid points, or
    // a value block that would not fit in 32 bits.
    static qvICCLookupTablePtr Create(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                                      uint8_t precision);
    // A deep copy; an empty pointer raises qvNullPointerException.
    static qvICCLookupTablePtr Clone(const qvICCLookupTablePtr& table);

    virtual ~qvICCLookupTable() {}

    // Sets the channel counts (each 1..16, else qvArgumentOutOfRangeException),
    // precision 0, a grid without nodes and no values.
    void Initialize(uint8_t inputs, uint8_t outputs);

    // With the grid header: the CLUT element of 'mAB '/'mBA ' (grid bytes,
    // precision, reserved, values). Without: the bare value block at the
    // table's own grid and precision ('mft1'/'mft2').
    void Read(const qvICCReaderPtr& reader, bool withGridHeader);
    void Write(const qvICCWriterPtr& writer, bool withGridHeader) const;

    uint8_t GetNumInputs() const { return inputs_; }
    uint8_t GetNumOutputs() const { return outputs_; }
    uint8_t GetPrecision() const { return precision_; }
    const qvGridIndices& GetGridIndices() const { return grid_; }
    // outputs x nodes.
    uint32_t GetValueCount() const;
    // precision x outputs x nodes: the bytes of the value block.
    uint32_t GetDataSize() const;

    // All values as doubles in table order.
    void GetValues(std::vector<double>& values) const;
    void SetValues(const std::vector<double>& values);
    // With extendedRange set on a 16-bit table, each v is stored as
    // (205 v + 25) / 255 clamped to [0, 1]; otherwise as SetValues.
    void SetValues(bool extendedRange, const std::vector<double>& values);

    // The output values of one node, given one node index per input channel.
    void GetGridPointValues(const std::vector<uint32_t>& nodeIndices,
                            std::vector<double>& values) const;
    void SetGridPointValues(const std::vector<uint32_t>& nodeIndices,
                            const std::vector<double>& values);
    // The first 16-bit value of a node in the value block; 16-bit tables only.
    const uint16_t* GetGridPointData16(const std::vector<uint32_t>& nodeIndices) const;
    uint16_t* GetGridPointData16(const std::vector<uint32_t>& nodeIndices);

    qvICCLookupTable(const qvICCLookupTable&) = delete;
    qvICCLookupTable& operator=(const qvICCLookupTable&) = delete;

private:
    qvICCLookupTable() = default;

    void CheckPrecision() const;
    uint64_t NodeOffset(const std::vector<uint32_t>& nodeIndices) const;
    const uint8_t* Data() const;
    uint8_t* Data();
    // Sizes the value block to byteCount zero bytes.
    void AllocateValues(uint32_t byteCount);

    uint8_t inputs_ = 0;
    uint8_t outputs_ = 0;
    uint8_t precision_ = 0;
    // Node lookups keep their result in the grid.
    mutable qvGridIndices grid_;
    qvMemoryHandlePtr values_;
};
