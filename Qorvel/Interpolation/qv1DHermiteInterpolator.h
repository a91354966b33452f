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
    double Evaluate(const double& x) const override;
    double EvaluateSegment(const uint32_t& i0, const uint32_t& i1,
                           const double& t) const final;

    // Limits the slopes so that the curve stays within its knot values; prepares.
    void SetNoOvershoot(const bool& flag);
    bool GetNoOvershoot() const { return noOvershoot; }
    // The slope at each knot (per unit of x).
    const std::vector<double>& GetSlopes() const { return slopes; }

private:
    // One segment's ends and cubic coefficients in one cache line, so that
    // evaluation finds them together: the value at u in 0 to 1 is
    // ((c3 u + c2) u + a) u + y0 with u = (t - x0) / h.
    struct alignas(64) Segment {
        double x0, x1, h, c3, c2, a, y0, y1;
    };
    // Builds the segments from the knots and slopes; none for cyclic curves.
    void PackKnots();
    void ComputeSlopes();

    std::vector<double> slopes;
    bool noOvershoot;
    std::vector<Segment> segments;
};
