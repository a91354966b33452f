/*
 * Maintains a list of intervals ordered by lower bound and answers questions about their union.
 * AddInterval does the sorting and merging, and both intersections build their results through it.
 * The other methods lean on that order: the first and last intervals give the extremes, and the
 * gap search can stop at the first lower bound above t. SelectValue rules out an empty region
 * before it calls Neighbours, which reads the ends of the list.
 */
#include "ColorantConstraints/qv1DCompositeSolutionRegion.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

void qvInterval::Intersect(const qvInterval& other) {
    if (lower > upper) return;
    if (!(other.lower > other.upper)) {
        const bool overlaps = other.upper >= lower && upper >= other.lower;
        if (upper - lower != 0.0) {
            if (other.upper - other.lower != 0.0) {
                // [0, 0.5] with [0.3, 0.8] gives [0.3, 0.5]. Disjoint [0, 0.2] and [0.5, 0.8] give
                // [0.5, 0.2], which is inverted and so counts as empty.
                lower = std::max(lower, other.lower);
                upper = std::min(upper, other.upper);
                return;
            }
            // The other interval is a point here, so if it lies inside, it is itself the overlap.
            if (overlaps) {
                lower = other.lower;
                upper = other.upper;
                return;
            }
        } else if (overlaps) {
            // This interval is a point inside the other, so it already equals the overlap.
            return;
        }
    }
    // Reached when the other interval is empty, or when a point misses its partner.
    lower = 1.0;
    upper = 0.0;
}

double qvInterval::SignedDistance(double v) const {
    if (v < lower) return lower - v;
    if (v > upper) return upper - v;
    return 0.0;
}

qv1DCompositeSolutionRegion::qv1DCompositeSolutionRegion(const qvInterval& interval) {
    AddInterval(interval);
}

// Adding [0.1, 0.5] to [0, 0.2] and [0.5, 0.7] first grows the first interval to [0, 0.5]; that
// touches the last one, and [0, 0.7] remains.
void qv1DCompositeSolutionRegion::AddInterval(const qvInterval& n) {
    size_t at = 0;
    while (at < intervals.size() && intervals[at].lower < n.lower) ++at;
    intervals.insert(intervals.begin() + std::ptrdiff_t(at), n);
    size_t p = 0;
    while (p + 1 < intervals.size()) {
        qvInterval& a = intervals[p];
        const qvInterval& b = intervals[p + 1];
        if (a.upper >= b.upper) {
            intervals.erase(intervals.begin() + std::ptrdiff_t(p + 1));
        } else if (b.upper > a.upper && a.upper >= b.lower) {
            // The bound must be copied before the erase, after which b refers to a different
            // element or to none. p stays put because the grown interval may now reach the next
            // one.
            a.upper = b.upper;
            intervals.erase(intervals.begin() + std::ptrdiff_t(p + 1));
        } else {
            ++p;
        }
    }
}

bool qv1DCompositeSolutionRegion::Contains(const double& t) const {
    for (const qvInterval& i : intervals)
        if (i.lower <= t && t <= i.upper) return true;
    return false;
}

void qv1DCompositeSolutionRegion::IntersectRegion(const qv1DCompositeSolutionRegion& other,
                                                  qv1DCompositeSolutionRegion& result) const {
    result.Clear();
    for (const qvInterval& a : intervals)
        for (const qvInterval& b : other.intervals) {
            // An inverted interval can pass the overlap test below: [0.6, 0.4] does so against [0,
            // 1].
            if (b.upper < b.lower) continue;
            // A pair that does not overlap would leave an inverted interval,
            // which makes the whole result count as empty.
            if (!(b.upper >= a.lower && a.upper >= b.lower)) continue;
            qvInterval c = a;
            c.Intersect(b);
            result.AddInterval(c);
        }
}

void qv1DCompositeSolutionRegion::IntersectInterval(const qvInterval& b,
                                                    qv1DCompositeSolutionRegion& result) const {
    result.Clear();
    for (const qvInterval& a : intervals) {
        if (!(b.upper >= a.lower && a.upper >= b.lower)) continue;
        qvInterval c = a;
        c.Intersect(b);
        result.AddInterval(c);
    }
}

bool qv1DCompositeSolutionRegion::IsEmpty() const {
    if (intervals.empty()) return true;
    for (const qvInterval& i : intervals)
        if (i.lower > i.upper) return true;
    return false;
}

double qv1DCompositeSolutionRegion::GetMinimum() const {
    return intervals.empty() ? 1.0 : intervals.front().lower;
}

double qv1DCompositeSolutionRegion::GetMaximum() const {
    return intervals.empty() ? 0.0 : intervals.back().upper;
}

// Inside the region all three outputs equal t, and beyond either end they equal that end. In a gap
// they are its edges: for [0, 0.2] and [0.6, 1], t = 0.3 gives 0.2, 0.6 and nearest 0.2.
void qv1DCompositeSolutionRegion::Neighbours(double t, double& lowerN, double& upperN,
                                             double& nearest) const {
    if (Contains(t)) {
        lowerN = upperN = nearest = t;
        return;
    }
    if (t < intervals.front().lower) {
        lowerN = upperN = nearest = intervals.front().lower;
        return;
    }
    if (t > intervals.back().upper) {
        lowerN = upperN = nearest = intervals.back().upper;
        return;
    }
    size_t k = 1;
    while (k < intervals.size() && !(intervals[k].lower > t)) ++k;
    if (k >= intervals.size()) k = intervals.size() - 1;
    upperN = intervals[k].lower;
    lowerN = intervals[k - 1].upper;
    // The strict comparison sends a tie to the lower edge: t = 0.5 between 0.25 and 0.75 gives
    // 0.25.
    nearest = std::fabs(upperN - t) < std::fabs(t - lowerN) ? upperN : lowerN;
}

void qv1DCompositeSolutionRegion::SelectValue(uint32_t rule, const double& t, double& value) const {
    // Checked before the empty test, so a bad rule throws even on an empty region.
    if (rule > kMaximum)
        throw qvArgumentOutOfRangeException("Unknown value-selection rule", QV_HERE);
    if (IsEmpty()) {
        value = t;
        return;
    }
    double lowerN, upperN, nearest;
    Neighbours(t, lowerN, upperN, nearest);
    switch (rule) {
        case kMinimum: value = GetMinimum(); break;
        case kLowerNeighbour: value = lowerN; break;
        case kCentre: {
            double sum = 0.0;
            // The centre is the mean of all bounds, not weighted by length, and is moved into the
            // region if it falls in a gap: [0, 0.2] and [0.6, 1] give 1.8 / 4 = 0.45, then 0.6.
            for (const qvInterval& i : intervals) sum += i.lower + i.upper;
            const double c = sum / (2.0 * double(intervals.size()));
            double lc, uc, nc;
            Neighbours(c, lc, uc, nc);
            value = nc;
            break;
        }
        case kNearest: value = nearest; break;
        case kUpperNeighbour: value = upperN; break;
        // Only kMaximum gets here, since larger rules have already thrown.
        default: value = GetMaximum(); break;
    }
}

void qv1DCompositeSolutionRegion::Dump() const {
    std::string text = "<<< Solution Region start dump\n";
    char line[128];
    for (size_t i = 0; i < intervals.size(); ++i) {
        std::snprintf(line, sizeof line, "   Interval [%d] =  [ %f, %f ]\n", int(i),
                      intervals[i].lower, intervals[i].upper);
        text += line;
    }
    text += ">>> Solution Region finished dump\n";
    qvLogger::Log(2, text);
}
