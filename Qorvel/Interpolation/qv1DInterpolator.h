// Interpolation through a list of knots, optionally cyclic (for hue-like
// variables). Outside the knots the curve is constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interpolation/qv1DFunction.h"

class qv1DInterpolator : public qv1DFunction {
public:
    // "1din"
    static constexpr uint32_t kClassCode = 0x3164696Eu;
    static constexpr uint32_t kVersion = 1;

    qv1DInterpolator();
    qv1DInterpolator(const qv1DInterpolator& other);
    // Copies the knots, the count and the cyclic mode, then prepares.
    qv1DInterpolator& operator=(const qv1DInterpolator& other);
    ~qv1DInterpolator() override;

    double Evaluate(const double& x) const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    // Recomputes what the interpolator derives from its knots.
    virtual void Prepare();
    // The value on the segment from knot i0 to knot i1 (the wrap segment when
    // i1 < i0) at position t.
    virtual double EvaluateSegment(const uint32_t& i0, const uint32_t& i1,
                                   const double& t) const = 0;

    // Sets the knots (at least two, positions not decreasing) and prepares.
    void SetKnots(const std::vector<double>& positions, const std::vector<double>& values);
    // Sets the knots on evenly spaced positions from xMin to xMax and prepares.
    void SetKnots(const std::vector<double>& values, const double& xMin, const double& xMax);
    // Sets the cyclic mode and prepares.
    void SetCyclic(const bool& cyclic, const double& cycleLength);

    // Evaluate's value, computed in place without a virtual call when the
    // interpolator has laid out its segments (Hermite interpolators do).
    double EvaluateDirect(double x) const {
        return segments.empty() ? Evaluate(x) : EvaluateSegments(x);
    }
    // EvaluateDirect's value at each of n positions, into values: the
    // segments are looked up once for the whole list.
    void EvaluateDirect(const double* positions, double* values, size_t n) const;

    uint32_t GetNumKnots() const { return numKnots; }
    const std::vector<double>& GetXArray() const { return xArray; }
    const std::vector<double>& GetYArray() const { return yArray; }
    bool IsCyclic() const { return isCyclic; }
    double GetCycleLength() const { return cycleLength; }

protected:
    // The restored state of the knot interpolator, checked before it is taken.
    struct Restored {
        uint32_t numKnots = 0;
        std::vector<double> xArray;
        std::vector<double> yArray;
        bool isCyclic = false;
        double cycleLength = 0.0;
    };
    // Reads and checks a dictionary of this class without changing the object.
    Restored Read(const qvDictionary& dictionary);
    void Take(Restored&& restored);
    // Width of the segment from i0 to i1 and the fraction u of t along it;
    // false when the result is the value of knot i1.
    bool SegmentFraction(uint32_t i0, uint32_t i1, double t, double& h, double& u) const;
    // The first knot after t among knots 1 to n - 1 (n - 1 when none is), for
    // t strictly inside the knots; the knot list's upper bound of t. Knots on
    // equal steps are indexed directly, others are searched.
    uint32_t SegmentEnd(double t) const;
    // The same over records of Stride doubles from x, record i holding
    // position i first and position i + 1 at offset Next.
    template <size_t Stride, size_t Next>
    uint32_t SegmentEndIn(const double* x, double t) const;
    // Notes whether the knots lie on equal steps; called whenever they change.
    void IndexKnots();

    // One segment's ends and cubic coefficients in one cache line, so that
    // evaluation finds them together: the value at u in 0 to 1 is
    // ((c3 u + c2) u + a) u + y0 with u = (t - x0) / h.
    struct alignas(64) Segment {
        double x0, x1, h, c3, c2, a, y0, y1;
    };
    // Lays out the Hermite segments of the knots with these slopes (one per
    // knot); none for cyclic knots. Every change of the knots drops them.
    void BuildSegments(const std::vector<double>& slopes);
    // The value from the segments, which must be laid out: the Hermite
    // segment's arithmetic with the terms that do not depend on x computed
    // beforehand by the same operations.
    double EvaluateSegments(double x) const;
    // EvaluateSegments over the given laid-out segments.
    double EvaluateSegmentsIn(const Segment* all, double x) const;

    uint32_t numKnots;
    std::vector<double> xArray;
    std::vector<double> yArray;
    bool isCyclic;
    double cycleLength;
    // The laid-out segments, and the first and last knot (position, value).
    std::vector<Segment> segments;
    double segmentsStart[2] = {0.0, 0.0};
    double segmentsEnd[2] = {0.0, 0.0};

private:
    // Direct indexing of knots on equal steps: the first position and the
    // reciprocal of the step, used when equalSteps is set.
    bool equalSteps = false;
    double stepOrigin = 0.0;
    double inverseStep = 0.0;
};

inline double qv1DInterpolator::EvaluateSegments(double x) const {
    return EvaluateSegmentsIn(segments.data(), x);
}

inline double qv1DInterpolator::EvaluateSegmentsIn(const Segment* all, double x) const {
    const double t = x;
    if (t != t) return t;  // not-a-number
    if (t <= segmentsStart[0]) return segmentsStart[1];
    if (t >= segmentsEnd[0]) return segmentsEnd[1];
    const Segment& s = all[SegmentEndIn<sizeof(Segment) / sizeof(double), 1>(&all[0].x0, t) - 1];
    if (s.h == 0.0) return s.y1;
    const double u = (t - s.x0) / s.h;
    if (!(u < 1.0)) return s.y1;
    return ((s.c3 * u + s.c2) * u + s.a) * u + s.y0;
}

inline void qv1DInterpolator::EvaluateDirect(const double* positions, double* values, size_t n) const {
    if (segments.empty()) {
        for (size_t i = 0; i < n; ++i) values[i] = Evaluate(positions[i]);
        return;
    }
    const Segment* all = segments.data();
    for (size_t i = 0; i < n; ++i) values[i] = EvaluateSegmentsIn(all, positions[i]);
}

inline uint32_t qv1DInterpolator::SegmentEnd(double t) const {
    return SegmentEndIn<1, 1>(xArray.data(), t);
}

template <size_t Stride, size_t Next>
inline uint32_t qv1DInterpolator::SegmentEndIn(const double* x, double t) const {
    const uint32_t n = numKnots;
    if (!equalSteps) {
        // Bisection for the first of x[1] .. x[n-2] above t.
        uint32_t lo = 1, count = n - 2;
        while (count > 0) {
            const uint32_t half = count / 2;
            if (x[Stride * (lo + half)] <= t) {
                lo += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return lo;
    }
    // The step's estimate is off by at most one knot; the two loops settle it
    // on the exact bound whatever the rounding.
    double guess = (t - stepOrigin) * inverseStep + 1.0;
    if (!(guess >= 1.0)) guess = 1.0;
    if (guess > double(n - 1)) guess = double(n - 1);
    uint32_t i = static_cast<uint32_t>(guess);
    while (i > 1 && x[Stride * (i - 1)] > t) --i;
    while (i < n - 1 && x[Stride * (i - 1) + Next] <= t) ++i;
    return i;
}
