// Multilinear interpolation inside the grid cell that holds the point.
#pragma once

#include "Interpolation/qvMDInterpolator.h"

// InterpolateCell and InterpolateAt lead to the same reduction; the cell indices are needed by the
// first alone, to find the lowest corner.
class qvMDLinearInterpolator : public qvMDInterpolator {
public:
    qvMDLinearInterpolator();
    qvMDLinearInterpolator(uint32_t numInputs, uint32_t numOutputs);
    qvMDLinearInterpolator(const qvMDLinearInterpolator& other);
    qvMDLinearInterpolator& operator=(const qvMDLinearInterpolator& other) = default;
    ~qvMDLinearInterpolator() override;

    void Load(const qvDictionary& dict) override;
    void Save(qvDictionary& dict) const override;
    void Prepare() override;

protected:
    void InterpolateCell(const std::vector<uint32_t>& cellIndices, const std::vector<double>& fractions,
                         std::vector<double>& output) override;
    void InterpolateAt(uint64_t knotIndex, const uint32_t* cells, const double* fractions,
                       double* output) override;

private:
    // Scratch for the reduction, 2^(n-1) values per output. Evaluation with three or four inputs
    // does not touch it.
    std::vector<double> cellValues;
};
