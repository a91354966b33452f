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

    uint32_t GetNumOutChannels() const { return numOutChannels; }
    const qvGridIndices& GetGrid() const { return grid; }
    const std::vector<double>& GetKnotValues() const { return knotValues; }

protected:
    virtual void InterpolateCell(const std::vector<uint32_t>& cellIndices,
                                 const std::vector<double>& fractions,
                                 std::vector<double>& output) = 0;

    // Fills the knot values with zeros when none are stored.
    void CreateKnotValues();
    // The base part of Load, with allocation failures left to Load.
    void LoadTable(const qvDictionary& dict);

    uint32_t numOutChannels = 0;
    qvGridIndices grid;
    std::vector<double> knotValues;
    std::vector<std::vector<double>> inverseWidths;
    std::vector<uint64_t> cornerOffsets;
    std::vector<uint32_t> cellIndices;
    std::vector<double> fractions;
};
