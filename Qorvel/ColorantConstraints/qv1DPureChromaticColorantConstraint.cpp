/*
 * Computes per-channel ink limits from the source inks and a set of switches, then brings a
 * candidate within them. IsSatisfied must run before lowerBounds and upperBounds are read, and
 * both correcting methods start with it for that reason. RestrictSolutionRegion makes a single
 * move of black along the manifold and narrows the region; SeparateBySearch instead gives the
 * stored bounds to a numeric search that can change several inks. The bounds come from two ramps,
 * Ramp for how present an ink is and Solid for how close it is to full.
 */
#include "ColorantConstraints/qv1DPureChromaticColorantConstraint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

double qvPureChromaticClamp01(double v) { return v < 0.0 ? 0.0 : std::min(1.0, v); }

void qvPureChromaticAppend(std::string& line, const qvDeviceCoord& d) {
    double v[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 4 && i < d.GetNumChannels(); ++i) v[i] = d[i];
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "\t%f %f %f %f ", v[0], v[1], v[2], v[3]);
    line += buffer;
}

}  // namespace

qv1DPureChromaticColorantConstraint::qv1DPureChromaticColorantConstraint()
    : pureChromatic(false),
      pureChromaticStrict(false),
      pureRichChromatic(false),
      pureRichChromaticStrict(false),
      noAddBlack(false),
      noAddBlackStrict(false),
      maintainBlack100(false),
      pureYellow(false),
      pureYellowStrict(false),
      sourceBlackChannel(3),
      baseCoordinate(4),
      maximumBlack(1.0),
      rampWidth(0.2),
      rampStart(0.0),
      solidThreshold(0.9),
      upperBoundFloor(0.0),
      trace(false),
      lowerBounds(4),
      upperBounds(4) {}

qv1DPureChromaticColorantConstraint::~qv1DPureChromaticColorantConstraint() {}

double qv1DPureChromaticColorantConstraint::Solid(double v) const {
    // Zero up to solidThreshold, then a straight rise to 1 at full ink: with 0.9, an ink of 0.95
    // gives 0.5. Values above 1 count as full.
    const double q = (1.0 - v) / (1.0 - solidThreshold);
    return q < 0.0 ? 1.0 : 1.0 - std::min(1.0, q);
}

void qv1DPureChromaticColorantConstraint::ComputeBounds(const qvDeviceCoord& x, qvDeviceCoord& lower,
                                                        qvDeviceCoord& upper) {
    const uint32_t n = x.GetNumChannels();
    if (n > 4)
        throw qvArgumentInvalidException("A pure-chromatic source has at most four channels",
                                         QV_HERE);
    if (channel >= 4)
        throw qvArgumentOutOfRangeException("Black channel beyond the device channels", QV_HERE);
    const uint32_t k = sourceBlackChannel;
    double mn = 1.0, mx = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        // mn is the ink shared by the channels other than black, so it is above 0 only if none of
        // them is empty. mx skips index 2 but does include black, which means a source with more
        // black than yellow is not treated as yellow.
        if (i != k) {
            mn = std::min(mn, x[i]);
            if (mn < 0.0) mn = 0.0;
        }
        if (i != 2) mx = std::max(mx, x[i]);
    }
    const double xk = k < n ? x[k] : 0.0;
    const double x2 = n > 2 ? x[2] : 0.0;
    // These are presence values from 0 to 1: a for the shared chromatic ink, b for source black,
    // dd for the strongest ink other than yellow. With the default ramp, 0.1 already counts as 0.5
    // and 0.2 as fully present.
    const double a = qvPureChromaticClamp01(Ramp(mn));
    const double b = qvPureChromaticClamp01(Ramp(xk));
    const double dd = qvPureChromaticClamp01(Ramp(mx));
    const double ab = std::max(a, b);
    const bool yellowOnly = pureYellow && x2 > mx;

    if (lower.GetNumChannels() != 4) lower = qvDeviceCoord(4);
    if (upper.GetNumChannels() != 4) upper = qvDeviceCoord(4);
    // Channels the source lacks keep the open range 0..1, because the loop below runs over source
    // channels alone.
    for (uint32_t i = 0; i < 4; ++i) {
        lower[i] = 0.0;
        upper[i] = 1.0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        double lo, up;
        if (i == channel) {
            lo = maintainBlack100 ? Solid(xk) : 0.0;
            // Pure chromatic admits black only as far as the source has black or ink in every
            // other channel. Source (0.6, 0.4, 0.1, 0) gives a = 0.5 and b = 0, so black may reach
            // 0.5; noAddBlack lowers that to 0.
            up = pureChromatic ? ab : 1.0;
            if (noAddBlack || yellowOnly) {
                up = std::min(up, b);
                if (up < 0.0) up = 0.0;
            }
        } else {
            if (!(pureChromatic || pureRichChromatic || noAddBlack)) {
                lo = 0.0;
                up = 1.0;
            } else {
                // A nearly solid source ink must stay strong, unless shared ink makes the colour
                // greyish. Without pureChromaticStrict or noAddBlackStrict the floor fades when
                // the source has no black, and without pureRichChromaticStrict it fades when it
                // has much black.
                lo = std::min(1.0 - a, Solid(x[i]));
                if (lo < 0.0) lo = 0.0;
                if (!(pureChromaticStrict || noAddBlackStrict)) lo = std::min(lo, b);
                if (!pureRichChromaticStrict) lo = std::min(lo, 1.0 - b);
                // An empty source channel starts at a limit of 0. The next two steps relax it:
                // without pureRichChromatic as source black grows, and without pureChromatic as it
                // shrinks. With pureChromatic alone, an empty channel beside a black of 0.1 may
                // therefore reach 0.5.
                up = qvPureChromaticClamp01(Ramp(x[i]));
                if (!pureRichChromatic) up = std::max(up, b);
                if (!pureChromatic) up = std::max(up, 1.0 - b);
            }
            if (yellowOnly) {
                if (i != 2) {
                    // In a mainly yellow source the other inks are limited by the strongest of
                    // them: at 0.02 with the default ramp, dd is 0.1 and none may exceed 0.1
                    // before the base allowance.
                    up = std::min(up, dd);
                    if (up < 0.0) up = 0.0;
                } else if (pureYellowStrict) {
                    lo = std::min(Solid(x2), 1.0 - dd);
                    if (lo < 0.0) lo = 0.0;
                }
            }
        }
        // An ink the source does use is given at least upperBoundFloor, while an absent one keeps
        // its tight limit.
        if (x[i] > 0.0) up = up < upperBoundFloor ? upperBoundFloor : std::min(1.0, up);
        const double base = i < baseCoordinate.GetNumChannels() ? baseCoordinate[i] : 0.0;
        lower[i] = lo;
        // The base coordinate loosens the limit, less so as shared ink grows. With up = 0.5, base
        // 0.2 and mn = 0 the result is 1 - 0.5 * 0.8 = 0.6.
        upper[i] = 1.0 - (1.0 - up) * (1.0 - base * (1.0 - mn));
    }
    const uint32_t c = channel;
    // The order matters: the upper bound is capped first and the lower bound is then held below
    // it, so maximumBlack wins over the floor from maintainBlack100.
    upper[c] = upper[c] < 0.0 ? 0.0 : std::min(maximumBlack, upper[c]);
    lower[c] = lower[c] < 0.0 ? 0.0 : std::min(upper[c], lower[c]);
    upper[c] = upper[c] < lower[c] ? lower[c] : std::min(1.0, upper[c]);
}

bool qv1DPureChromaticColorantConstraint::IsSatisfied(const qvLabTriple&, const qvDeviceCoord& source,
                                                      const qvDeviceCoord& candidate) {
    ComputeBounds(source, lowerBounds, upperBounds);
    for (uint32_t i = 0; i < source.GetNumChannels(); ++i) {
        if (i >= candidate.GetNumChannels()) return false;
        // The slack of 1e-6 absorbs rounding from the manifold and the search. Source channels set
        // the loop length, so a shorter candidate fails and its extra channels are ignored.
        if (!(lowerBounds[i] - 1e-6 <= candidate[i] && candidate[i] <= upperBounds[i] + 1e-6))
            return false;
    }
    return true;
}

void qv1DPureChromaticColorantConstraint::RestrictSolutionRegion(const qvSolutionManifold& manifold,
                                                                 const qvDeviceCoord& source,
                                                                 qvDeviceCoord& d,
                                                                 qv1DCompositeSolutionRegion& region) {
    if (IsSatisfied(manifold.targetColor, source, d)) return;
    if (channel >= d.GetNumChannels())
        throw qvArgumentOutOfRangeException("Constraint channel beyond the candidate's channels",
                                            QV_HERE);
    const double lb = lowerBounds[channel], ub = upperBounds[channel];
    const double rlo = region.GetMinimum(), rhi = region.GetMaximum();
    // The bounds used here were stored by the failed test above. They are clamped into the region
    // so that the new black stays available on the manifold.
    const double lo = lb < rlo ? rlo : std::min(rhi, lb);
    const double hi = ub < rlo ? rlo : std::min(rhi, ub);
    const double t = d[channel] < lo ? lo : std::min(hi, d[channel]);
    EvaluateAt(manifold, t, d);
    qvSnapDeviceValues(d);
    // The full lo..hi range is kept, not just the part above the chosen black. The chromatic
    // channels are not tested again after the move.
    regionCopy = region;
    regionCopy.IntersectInterval(qvInterval(lo, hi), region);
}

void qv1DPureChromaticColorantConstraint::SeparateBySearch(const qvSolutionManifold& manifold,
                                                           const qvDeviceCoord& source, qvDeviceCoord& d) {
    if (IsSatisfied(manifold.targetColor, source, d)) return;
    std::string line;
    if (trace) {
        line = "\n";
        qvPureChromaticAppend(line, source);
        qvPureChromaticAppend(line, d);
        qvPureChromaticAppend(line, lowerBounds);
        qvPureChromaticAppend(line, upperBounds);
    }
    const uint32_t n = d.GetNumChannels();
    // The stored bounds have four entries, so a longer candidate would read past them.
    if (n > 4)
        throw qvArgumentInvalidException("A pure-chromatic candidate has at most four channels",
                                         QV_HERE);
    qvParameterVector parameters(n);
    std::vector<qvParameterStatus> status(n, qvParameterBounded);
    std::vector<double> lower(n), upper(n), values(n);
    for (uint32_t i = 0; i < n; ++i) {
        lower[i] = lowerBounds[i];
        upper[i] = upperBounds[i];
        // A channel whose bounds practically coincide leaves nothing to search, so it is fixed at
        // the lower one and the search has fewer unknowns.
        if (upper[i] - lower[i] < 2e-6) {
            d[i] = lower[i];
            status[i] = qvParameterFixed;
        }
        // The search starts from the candidate clamped into its bounds, which keeps it near the
        // incoming colour.
        d[i] = d[i] < lower[i] ? lower[i] : std::min(upper[i], d[i]);
        values[i] = d[i];
    }
    parameters.SetStatus(status);
    qvSearchBasedSeparator separator(manifold.GetForwardModel(), false);
    parameters.SetValues(values);
    parameters.SetBounds(lower, upper);
    separator.SetParameterVector(parameters);
    separator.Separate(manifold.targetColor, d);
    if (trace) {
        qvPureChromaticAppend(line, d);
        // The final log column is the Euclidean Lab distance between the colour found and the
        // target, showing what the ink limits cost in accuracy.
        qvLabTriple lab;
        manifold.GetForwardModel()->Evaluate(d, lab);
        const qvLabTriple& t = manifold.targetColor;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "\t%f ",
                      std::sqrt((lab.L - t.L) * (lab.L - t.L) + (lab.a - t.a) * (lab.a - t.a) +
                                (lab.b - t.b) * (lab.b - t.b)));
        line += buffer;
        line += "\t";
        qvLogger::Log(2, line);
    }
}
