// Piecewise cubic Hermite interpolation through knots, with slopes computed
// from the neighbouring secants and an optional limiter against overshoot.
#pragma once

#include <vector>

#include "Interpolation/qv1DInterpolator.h"

class qv1DHermiteInterpolator : public qv1DInterpolator {
public:
    // "1dhr"
    static constexpr uint32_t kClassCode = 0x31646872u;
    static constexpr uint32_t kVersion = 1;

    qv1DHermiteInterpolator();
    qv1DHermiteInterpolator(const qv1DHermiteInterpolator& other);
    explicit qv1DHermiteInterpolator(const qvDictionary& dictionary);
    qv1DHermiteInterpolator& operator=(const qv1DHermiteInterpolator& other);
    ~qv1DHermiteInterpolator() override;

    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    void Prepare() override;
    // The same value as the knot interpolator's Evaluate, with the segment
    // found and evaluated in place.
    double Evaluate(const double& x) const final;
    double EvaluateSegment(const uint32_t& i0, const uint32_t& i1,
                           const double& t) const final;

    // Limits the slopes so that the curve stays within its knot values; prepares.
    void SetNoOvershoot(const bool& flag);
    bool GetNoOvershoot() const { return noOvershoot; }
    // The slope at each knot (per unit of x).
    const std::vector<double>& GetSlopes() const { return slopes; }
    // Storage for up to `knots` knots, so that setting or copying in knots
    // up to that count allocates nothing.
    void Reserve(uint32_t knots);

private:
    void ComputeSlopes();

    std::vector<double> slopes;
    bool noOvershoot;
    std::vector<double> slopeDifferences;
    std::vector<double> slopeLimits;
};
