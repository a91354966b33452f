// Solution regions: sorted unions of closed intervals of the parameter of a
// one-dimensional solution manifold (black in CMYK), with insertion that
// merges overlapping or touching neighbours, intersection, membership and
// value selection by rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A closed interval; empty when lower > upper, [1, 0] being the canonical
// empty interval. A point has lower == upper.
class qvInterval {
public:
    qvInterval() = default;
    qvInterval(double lower_, double upper_) : lower(lower_), upper(upper_) {}
    virtual ~qvInterval() {}

    bool IsEmpty() const { return lower > upper; }
    // Narrows this interval to its overlap with the other; a non-overlapping
    // pair of intervals leaves an inverted one, a missed point the canonical
    // empty interval.
    void Intersect(const qvInterval& other);
    // Positive (lower - v) below, negative (upper - v) above, 0 inside.
    double SignedDistance(double v) const;

    double lower = 1.0;
    double upper = 0.0;
};

class qv1DCompositeSolutionRegion {
public:
    // Value-selection rules.
    enum : uint32_t {
        kMinimum = 0,
        kLowerNeighbour = 1,
        kCentre = 2,
        kNearest = 3,
        kUpperNeighbour = 4,
        kMaximum = 5
    };

    qv1DCompositeSolutionRegion() = default;
    explicit qv1DCompositeSolutionRegion(const qvInterval& interval);
    qv1DCompositeSolutionRegion(const qv1DCompositeSolutionRegion&) = default;
    qv1DCompositeSolutionRegion& operator=(const qv1DCompositeSolutionRegion&) = default;
    virtual ~qv1DCompositeSolutionRegion() {}

    // Inserts before the first interval with an equal or larger lower bound,
    // then merges overlapping and touching neighbours.
    void AddInterval(const qvInterval& interval);
    virtual bool Contains(const double& t) const;
    // result := the pairwise overlaps of this region and the other; pairs
    // that do not overlap add nothing. The result must be another object.
    virtual void IntersectRegion(const qv1DCompositeSolutionRegion& other,
                                 qv1DCompositeSolutionRegion& result) const;
    // result := this region's overlaps with the interval.
    virtual void IntersectInterval(const qvInterval& interval, qv1DCompositeSolutionRegion& result) const;
    // Picks a value by rule 0 to 5; an empty region gives t. A rule above 5
    // raises qvArgumentOutOfRangeException.
    virtual void SelectValue(uint32_t rule, const double& t, double& value) const;
    // True without intervals or with an inverted one.
    virtual bool IsEmpty() const;
    virtual void Clear() { intervals.clear(); }
    // Room for `count` intervals, so that adding up to that many allocates nothing.
    void Reserve(std::size_t count) { intervals.reserve(count); }
    // First lower bound (1.0 without intervals), last upper bound (0.0).
    virtual double GetMinimum() const;
    virtual double GetMaximum() const;
    // Writes the intervals to the engine log.
    virtual void Dump() const;

    const std::vector<qvInterval>& GetIntervals() const { return intervals; }

private:
    // The lower, upper and nearest neighbours of t in a non-empty region.
    void Neighbours(double t, double& lowerN, double& upperN, double& nearest) const;

    std::vector<qvInterval> intervals;
};
