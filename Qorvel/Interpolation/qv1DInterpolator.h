// Interpolation through a list of knots, optionally cyclic (for hue-like
// variables). Outside the knots the curve is constant.
#pragma once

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

    uint32_t numKnots;
    std::vector<double> xArray;
    std::vector<double> yArray;
    bool isCyclic;
    double cycleLength;
};
