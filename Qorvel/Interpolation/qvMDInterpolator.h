// Interpolation of up to 36 output values over a rectilinear grid of up to 16
// inputs. The base owns the knot grid and values, clamps the input into the
// grid, finds the cell that holds it and persists the table; each subclass
// interpolates inside the cell.
//
// Evaluation writes work fields and caches inside the object, so one
// interpolator must not be evaluated from two threads at once: give every
// worker its own copy (copying is cheap next to building the table).
#pragma once

#include "Interpolation/qvGridIndices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class qvDictionary;

class qvMDInterpolator {
public:
    static constexpr uint32_t kMaxInputs = 16;
    static constexpr uint32_t kMaxOutputs = 36;

    qvMDInterpolator();
    qvMDInterpolator(uint32_t numInputs, uint32_t numOutputs);
    qvMDInterpolator(const qvMDInterpolator& other);
    qvMDInterpolator& operator=(const qvMDInterpolator& other);
    virtual ~qvMDInterpolator();

    virtual void Load(const qvDictionary& dict);
    virtual void Save(qvDictionary& dict) const;
    // Drops what a subclass derives from the knot values and the grid.
    virtual void Prepare();

    // A grid of `numInputs` channels with the nodes 0 and 1 each, no knot values.
    void Initialize(uint32_t numInputs, uint32_t numOutputs);
    // Replaces the positions of one input channel; every knot value is lost.
    void SetChannelGridSpec(uint32_t channel, const std::vector<double>& positions);

    void GetKnotValue(const std::vector<uint32_t>& nodeIndices, std::vector<double>& values);
    void SetKnotValue(const std::vector<uint32_t>& nodeIndices, const std::vector<double>& values);
    // All knot values in element order, `numOutChannels` per node.
    void SetKnotValues(const std::vector<double>& values);
    void SetKnotValueAt(uint64_t index, double value);

    // `output` must already hold `numOutChannels` entries.
    void Interpolate(const std::vector<double>& input, std::vector<double>& output);
    // The same without the size checks: `input` holds one value per input
    // channel, `output` room for `numOutChannels` values.
    void Interpolate(const double* input, double* output);

    uint32_t GetNumOutChannels() const { return numOutChannels; }
    const qvGridIndices& GetGrid() const { return grid; }
    const std::vector<double>& GetKnotValues() const { return knotValues; }

protected:
    virtual void InterpolateCell(const std::vector<uint32_t>& cellIndices,
                                 const std::vector<double>& fractions,
                                 std::vector<double>& output) = 0;
    // Interpolation in the cell whose lowest corner's values start at
    // knotValues[knotIndex]; `cells` and `fractions` hold one entry per input.
    // By default passes them on to InterpolateCell.
    virtual void InterpolateAt(uint64_t knotIndex, const uint32_t* cells, const double* fractions,
                               double* output);
    // A value of the node with this element index has changed (through
    // SetKnotValueAt); by default everything is prepared again.
    virtual void KnotValueChanged(uint64_t element);
    // Distance in the knot values between neighbouring nodes along a channel.
    uint64_t KnotStride(uint32_t channel) const { return channelIndex[channel].knotStride; }

    // Fills the knot values with zeros when none are stored.
    void CreateKnotValues();
    // The base part of Load, with allocation failures left to Load.
    void LoadTable(const qvDictionary& dict);

    // Builds what the cell search derives from the grid, once per grid.
    void PrepareCellSearch();
    void EnsureCellSearch() {
        if (!cellSearchReady) PrepareCellSearch();
    }
    // Forgets it when the grid changes.
    void ForgetCellSearch();

    uint32_t numOutChannels = 0;
    qvGridIndices grid;
    std::vector<double> knotValues;
    // Element offsets of the corners of a cell from its lowest corner.
    std::vector<uint64_t> cornerOffsets;
    std::vector<uint32_t> cellIndices;
    std::vector<double> fractions;

private:
    // The cell search of one input channel: its positions and the reciprocals
    // of its cell widths (in searchPositions and searchInverseWidths), and
    // the direct index of positions on equal steps.
    struct ChannelIndex {
        const double* positions = nullptr;
        const double* inverseWidths = nullptr;
        size_t lastCell = 0;  // count less 2
        bool equalSteps = false;
        double origin = 0.0;
        double inverseStep = 0.0;
        uint64_t knotStride = 0;
    };
    bool cellSearchReady = false;
    std::vector<ChannelIndex> channelIndex;
    std::vector<double> searchPositions;
    std::vector<double> searchInverseWidths;
    std::vector<double> cellOutput;
};
