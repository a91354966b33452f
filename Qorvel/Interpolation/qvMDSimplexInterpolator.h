// Linear interpolation on the simplex of the grid cell that holds the point:
// the cell is split into N! simplices, one per order of the coordinates, so a
// point depends on N + 1 of the cell's corners.
#pragma once

#include "Interpolation/qvMDInterpolator.h"

class qvMDSimplexInterpolator : public qvMDInterpolator {
public:
    qvMDSimplexInterpolator();
    qvMDSimplexInterpolator(uint32_t numInputs, uint32_t numOutputs);
    qvMDSimplexInterpolator(const qvMDSimplexInterpolator& other);
    qvMDSimplexInterpolator& operator=(const qvMDSimplexInterpolator& other);
    ~qvMDSimplexInterpolator() override;

    void Load(const qvDictionary& dict) override;
    void Save(qvDictionary& dict) const override;
    void Prepare() override;

protected:
    void InterpolateCell(const std::vector<uint32_t>& cellIndices, const std::vector<double>& fractions,
                         std::vector<double>& output) override;
    void InterpolateAt(uint64_t knotIndex, const uint32_t* cells, const double* fractions,
                       double* output) override;
};
