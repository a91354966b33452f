/*
 * Limits chromatic ink by the chroma of the Lab target, so that near-neutral colours come out in
 * black alone. ComputeBounds turns the target into per-channel limits, IsSatisfied stores them in
 * the members and tests a candidate, and RestrictSolutionRegion moves black along the manifold
 * until that test passes or the highest permitted black is reached. CompressNeutralChroma is
 * independent of those steps and works on a Lab value alone.
 */
#include "ColorantConstraints/qv1DPureBlackLabConstraint.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kPureBlackLabCMYK = 0x434D594Bu;  // 'CMYK'

bool PureBlackLabWithin(const qvDeviceCoord& d, const qvDeviceCoord& lower, const qvDeviceCoord& upper) {
    // Just the channels present in all three coordinates are compared, so surplus channels of a
    // candidate go unchecked.
    const uint32_t n = std::min({d.GetNumChannels(), lower.GetNumChannels(), upper.GetNumChannels()});
    for (uint32_t i = 0; i < n; ++i)
        if (!(lower[i] <= d[i] && d[i] <= upper[i])) return false;
    return true;
}

}  // namespace

qv1DPureBlackLabConstraint::qv1DPureBlackLabConstraint(const qvDeviceSpace& destination)
    : destinationSpace(destination) {
    if (destination.GetICCDeviceSpace() != kPureBlackLabCMYK)
        throw qvNotSupportedException("Unsupported destination space", QV_HERE);
}

qv1DPureBlackLabConstraint::~qv1DPureBlackLabConstraint() = default;

void qv1DPureBlackLabConstraint::ComputeBounds(const qvLabTriple& lab, qvDeviceCoord& lower,
                                               qvDeviceCoord& upper) const {
    const double chroma = std::sqrt(lab.a * lab.a + lab.b * lab.b);
    const double t = neutralThreshold;
    // With the default threshold of 1 the ramp is 9 wide and starts at chroma 0.2: chroma 4.7
    // gives u = 0.5, and from 9.2 on chromatic ink is unrestricted. At or below 0.2 the limit is
    // 0.
    const double d = std::clamp(3.0 * (2.0 + t), 7.0, 15.0);
    const double u = std::clamp((chroma - 0.15 - 0.05 * t) / d, 0.0, 1.0);
    // The coordinates are filled at the size the caller gave them and are not resized. With lower
    // bounds of 0, a nonnegative candidate can fail only through too much ink.
    for (uint32_t i = 0; i < lower.GetNumChannels(); ++i) lower[i] = 0.0;
    for (uint32_t i = 0; i < upper.GetNumChannels(); ++i) upper[i] = u;
    if (channel < upper.GetNumChannels()) upper[channel] = maximumBlack;
}

bool qv1DPureBlackLabConstraint::IsSatisfied(const qvLabTriple& target, const qvDeviceCoord&,
                                             const qvDeviceCoord& candidate) {
    ComputeBounds(target, lowerBounds, upperBounds);
    return PureBlackLabWithin(candidate, lowerBounds, upperBounds);
}

void qv1DPureBlackLabConstraint::RestrictSolutionRegion(const qvSolutionManifold& manifold,
                                                        const qvDeviceCoord& source,
                                                        qvDeviceCoord& candidate,
                                                        qv1DCompositeSolutionRegion& region) {
    const qvLabTriple& target = manifold.targetColor;
    if (candidate.GetNumChannels() <= channel)
        throw qvArgumentInvalidException("The candidate has no constrained channel", QV_HERE);
    ComputeBounds(target, lowerBounds, upperBounds);
    const double rmin = region.GetMinimum(), rmax = region.GetMaximum();
    // Clamping both ends to an ordered region keeps lo <= hi as long as maximumBlack is not
    // negative, which std::clamp requires below.
    const auto limit = [&](double v) { return v < rmin ? rmin : std::min(v, rmax); };
    const double lo = limit(lowerBounds[channel]);
    const double hi = limit(upperBounds[channel]);
    EvaluateAt(manifold, std::clamp(candidate[channel], lo, hi), candidate);
    for (uint32_t i = 0; i < candidate.GetNumChannels(); ++i) candidate[i] = std::clamp(candidate[i], 0.0, 1.0);
    if (!IsSatisfied(target, source, candidate)) {
        EvaluateAt(manifold, hi, second);
        if (!IsSatisfied(target, source, second)) {
            // Even the highest permitted black leaves too much chromatic ink, so that colour is
            // accepted as the closest attainable.
            candidate = second;
        } else {
            // The absolute difference lets the search run in either direction, and satisfying
            // always holds a black that passed the test.
            double failing = candidate[channel], satisfying = second[channel];
            while (std::fabs(satisfying - failing) > 1e-5) {
                const double mid = 0.5 * (failing + satisfying);
                EvaluateAt(manifold, mid, probe);
                if (IsSatisfied(target, source, probe))
                    satisfying = mid;
                else
                    failing = mid;
            }
            EvaluateAt(manifold, satisfying, candidate);
            for (uint32_t i = 0; i < candidate.GetNumChannels(); ++i) {
                // Bisection leaves tiny residues, so values within 7.5e-6 of either end are made
                // exactly 0 or 1; 0.000004 becomes 0.
                if (candidate[i] < 7.5e-6) candidate[i] = 0.0;
                if (candidate[i] > 0.9999925) candidate[i] = 1.0;
            }
        }
    }
    // Black below the chosen value is dropped from the region, while the range up to hi stays
    // open.
    const double from = candidate[channel] < lo ? lo : std::min(candidate[channel], hi);
    regionCopy = region;
    regionCopy.IntersectInterval(qvInterval(from, hi), region);
}

qvLabTriple qv1DPureBlackLabConstraint::CompressNeutralChroma(const qvLabTriple& lab) const {
    const double t = neutralThreshold;
    const double chroma = std::sqrt(lab.a * lab.a + lab.b * lab.b);
    // Written as a negation so that NaN chroma returns unchanged, as does a threshold of 0 or
    // less, which would otherwise lead to a division by zero.
    if (!(chroma < 3.0 * t)) return lab;
    const double u = std::clamp((chroma - 1.1 * t) / (3.0 * t - 1.1 * t), 0.0, 1.0);
    // The cubic is 0 up to chroma 1.1t and joins the unchanged colours at 3t with the same value
    // and a slope of 1, so no step shows there. For t = 1 and chroma 2.05, u is 0.5 and the result
    // is 5.05 * 0.25 = 1.2625.
    const double compressed = (2.0 * 3.0 * t + 1.1 * t - (1.1 * t + 3.0 * t) * u) * u * u;
    const double s = chroma > 0.0 ? compressed / chroma : 0.0;
    return qvLabTriple{lab.L, lab.a * s, lab.b * s};
}
