// Piecewise linear interpolation through knots.
#pragma once

#include "Interpolation/qv1DInterpolator.h"

// Adds no data members to qv1DInterpolator, just the straight-line EvaluateSegment and a header
// with its own class code and version. Save writes that header and Load checks it first, so
// changing either constant affects dictionaries already stored.
class qv1DLinearInterpolator : public qv1DInterpolator {
public:
    // "1dln"
    static constexpr uint32_t kClassCode = 0x31646C6Eu;
    static constexpr uint32_t kVersion = 1;

    qv1DLinearInterpolator();
    qv1DLinearInterpolator(const qv1DLinearInterpolator& other);
    explicit qv1DLinearInterpolator(const qvDictionary& dictionary);
    qv1DLinearInterpolator& operator=(const qv1DLinearInterpolator& other);
    ~qv1DLinearInterpolator() override;

    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    double EvaluateSegment(const uint32_t& i0, const uint32_t& i1,
                           const double& t) const override;
};
