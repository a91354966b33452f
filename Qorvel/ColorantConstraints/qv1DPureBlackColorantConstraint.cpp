/*
 * Derives ink bounds for a CMYK destination from how chromatic and how black the source is, then
 * pulls a candidate into them. ComputeBounds has FillSourceCMYK convert the source into the shared
 * sourceCMYK, and IsSatisfied keeps the resulting bounds in lowerBounds and upperBounds.
 * RestrictSolutionRegion stays on the solution manifold and varies its black parameter, while
 * SeparateBySearch hands the bounds to a numeric search over the channels. These methods overwrite
 * the same member buffers, so one object cannot serve two threads at once.
 */
#include "ColorantConstraints/qv1DPureBlackColorantConstraint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

const uint32_t kPureBlackCMYK = 0x434D594Bu;  // 'CMYK'
const uint32_t kPureBlackRGB = 0x52474220u;   // 'RGB '

// The format must take as many doubles as are passed: four when count is 4, otherwise two. Text
// too long for the buffer is cut off by snprintf.
void qvPureBlackAppend(std::string& line, const char* format, const double* v, int count) {
    char buffer[160];
    if (count == 4)
        std::snprintf(buffer, sizeof buffer, format, v[0], v[1], v[2], v[3]);
    else
        std::snprintf(buffer, sizeof buffer, format, v[0], v[1]);
    line += buffer;
}

void qvPureBlackAppendCoord(std::string& line, const qvDeviceCoord& d) {
    double v[4] = {0, 0, 0, 0};
    // Channels the coordinate lacks print as 0 and those past the fourth are left out, which keeps
    // the log columns aligned.
    for (uint32_t i = 0; i < 4 && i < d.GetNumChannels(); ++i) v[i] = d[i];
    qvPureBlackAppend(line, "\t%f %f %f %f ", v, 4);
}

}  // namespace

qv1DPureBlackColorantConstraint::qv1DPureBlackColorantConstraint()
    : blackFloor(false),
      sourceBlackChannel(3),
      baseCoordinate(4),
      maximumBlack(1.0),
      chromaRamp(0.2),
      solidBlackThreshold(0.9),
      trace(false),
      sourceSpace(qvDeviceSpace::CMYKSpace),
      destinationSpace(qvDeviceSpace::CMYKSpace),
      lowerBounds(4),
      upperBounds(4),
      sourceCMYK(4),
      work() {}

qv1DPureBlackColorantConstraint::qv1DPureBlackColorantConstraint(const qvDeviceSpace& source,
                                                                 const qvDeviceSpace& destination)
    : qv1DPureBlackColorantConstraint() {
    // The delegated constructor has already set the defaults; the spaces replace them once both
    // checks have passed.
    const uint32_t s = source.GetICCDeviceSpace();
    if (s != kPureBlackCMYK && s != kPureBlackRGB)
        throw qvNotSupportedException("Unsupported source space", QV_HERE);
    if (destination.GetICCDeviceSpace() != kPureBlackCMYK)
        throw qvNotSupportedException("Unsupported destination space", QV_HERE);
    sourceSpace = source;
    destinationSpace = destination;
}

qv1DPureBlackColorantConstraint::~qv1DPureBlackColorantConstraint() {}

void qv1DPureBlackColorantConstraint::FillSourceCMYK(const qvDeviceCoord& x) {
    if (x.GetNumChannels() != sourceSpace.GetNumChannels())
        throw qvArgumentInvalidException("Incorrect number of channels", QV_HERE);
    const uint32_t s = sourceSpace.GetICCDeviceSpace();
    if (s == kPureBlackCMYK) {
        sourceCMYK = x;
    } else if (s == kPureBlackRGB) {
        const double k = 1.0 - std::max(x[0], std::max(x[1], x[2]));
        // For device values in 0..1 the divisor stays between 0.2 and 1, so it cannot reach zero
        // even for black. RGB (0.5, 0.4, 0.3) gives k = 0.5 and d = 0.6, hence CMYK of about (0,
        // 0.167, 0.333, 0.5).
        const double d = 1.0 - 0.8 * k;
        if (sourceCMYK.GetNumChannels() != 4) sourceCMYK = qvDeviceCoord(4);
        sourceCMYK[0] = (1.0 - x[0] - k) / d;
        sourceCMYK[1] = (1.0 - x[1] - k) / d;
        sourceCMYK[2] = (1.0 - x[2] - k) / d;
        sourceCMYK[3] = k;
    } else {
        throw qvArgumentInvalidException("Invalid color space", QV_HERE);
    }
}

qvDeviceCoord qv1DPureBlackColorantConstraint::ToSourceCMYK(const qvDeviceCoord& source) {
    FillSourceCMYK(source);
    return sourceCMYK;
}

void qv1DPureBlackColorantConstraint::ComputeBounds(const qvDeviceCoord& source, qvDeviceCoord& lower,
                                                    qvDeviceCoord& upper) {
    FillSourceCMYK(source);
    const uint32_t n = destinationSpace.GetNumChannels();
    if (channel >= n || sourceBlackChannel >= sourceCMYK.GetNumChannels())
        throw qvArgumentOutOfRangeException("Black channel beyond the device channels", QV_HERE);
    double chroma = 0.0;
    for (uint32_t i = 0; i < n && i < sourceCMYK.GetNumChannels(); ++i)
        if (i != sourceBlackChannel) chroma = std::max(chroma, sourceCMYK[i]);
    // The strongest chromatic source channel sets how much chromatic ink is allowed. With
    // chromaRamp 0.2, a chroma of 0.1 gives r = 0.5, and from 0.2 upward r is 1 and the limit
    // disappears.
    double r = chroma / chromaRamp;
    r = r < 0.0 ? 0.0 : std::min(1.0, r);
    // An RGB source gets the smooth curve 3r^2 - 2r^3 in place of the straight ramp. It keeps 0,
    // 0.5 and 1 where they are but flattens both ends, so 0.1 drops to 0.028.
    if (sourceSpace.GetICCDeviceSpace() == kPureBlackRGB) r = (1.5 - r) * (2.0 * r * r);
    if (lower.GetNumChannels() != n) lower = qvDeviceCoord(n);
    if (upper.GetNumChannels() != n) upper = qvDeviceCoord(n);
    for (uint32_t i = 0; i < n; ++i) {
        lower[i] = 0.0;
        upper[i] = 1.0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (i == channel) {
            upper[i] = maximumBlack;
            lower[i] = 0.0;
            if (blackFloor) {
                // The floor rises from 0 at the threshold to 1 at solid source black: with
                // threshold 0.9, a black of 0.95 gives q = 0.5 and f = 0.5. Taking the minimum
                // with 1 - r withdraws the floor as the source becomes chromatic, and maximumBlack
                // caps it so the bounds cannot cross.
                const double q = (1.0 - sourceCMYK[sourceBlackChannel]) / (1.0 - solidBlackThreshold);
                const double f = q < 0.0 ? 1.0 : 1.0 - std::min(1.0, q);
                const double lo = std::min(maximumBlack, std::min(1.0 - r, f));
                lower[i] = lo < 0.0 ? 0.0 : lo;
            }
        } else {
            // At r = 0 the channel may carry no more than its base value, and at r = 1 it may
            // reach full ink. A base of 0.2 with r = 0.5 gives 1 - 0.8 * 0.5 = 0.6.
            const double base = i < baseCoordinate.GetNumChannels() ? baseCoordinate[i] : 0.0;
            upper[i] = 1.0 - (1.0 - base) * (1.0 - r);
        }
    }
}

bool qv1DPureBlackColorantConstraint::IsSatisfied(const qvLabTriple&, const qvDeviceCoord& source,
                                                  const qvDeviceCoord& candidate) {
    ComputeBounds(source, lowerBounds, upperBounds);
    for (uint32_t i = 0; i < candidate.GetNumChannels(); ++i) {
        if (i >= lowerBounds.GetNumChannels()) return false;
        // The negated test makes a NaN channel fail. A candidate with more channels than the
        // bounds also fails, while a shorter one is judged on the channels it has.
        if (!(lowerBounds[i] <= candidate[i] && candidate[i] <= upperBounds[i])) return false;
    }
    return true;
}

void qv1DPureBlackColorantConstraint::RestrictSolutionRegion(const qvSolutionManifold& manifold,
                                                             const qvDeviceCoord& source,
                                                             qvDeviceCoord& d,
                                                             qv1DCompositeSolutionRegion& region) {
    if (work.GetNumChannels() != d.GetNumChannels()) work = qvDeviceCoord(d.GetNumChannels());
    std::string line;
    if (trace) {
        line = "\n";
        FillSourceCMYK(source);
        qvPureBlackAppendCoord(line, sourceCMYK);
        qvPureBlackAppendCoord(line, d);
    }
    ComputeBounds(source, lowerBounds, upperBounds);
    if (channel >= d.GetNumChannels())
        throw qvArgumentOutOfRangeException("Constraint channel beyond the candidate's channels",
                                            QV_HERE);
    const double lb = lowerBounds[channel], ub = upperBounds[channel];
    const double rlo = region.GetMinimum(), rhi = region.GetMaximum();
    // The black bounds are clamped into the region, so black values tried later stay inside it.
    // Bounds 0..1 with a region of 0.2..0.7 give lo = 0.2 and hi = 0.7.
    const double lo = lb < rlo ? rlo : std::min(rhi, lb);
    const double hi = ub < rlo ? rlo : std::min(rhi, ub);
    if (trace) {
        const double pairs[3][2] = {{lb, ub}, {rlo, rhi}, {lo, hi}};
        for (const auto& p : pairs) qvPureBlackAppend(line, "\t%f %f ", p, 2);
    }

    // First the smallest possible change: black moves just to the nearest end of lo..hi, or stays
    // where it is if already inside.
    const double t = d[channel] < lo ? lo : std::min(hi, d[channel]);
    EvaluateAt(manifold, t, d);
    for (uint32_t i = 0; i < d.GetNumChannels(); ++i) d[i] = std::min(1.0, std::max(0.0, d[i]));
    if (!IsSatisfied(manifold.targetColor, source, d)) {
        // If chromatic ink still exceeds its bounds, the highest permitted black is tried, since
        // it decides whether bisecting has a satisfying end to work from.
        EvaluateAt(manifold, hi, work);
        if (IsSatisfied(manifold.targetColor, source, work)) {
            // good satisfies the constraint throughout and bad does not, so the loop closes in on
            // a boundary between them, keeping black close to the candidate's own. A gap of 0.4
            // takes 16 halvings to fall below 1e-5.
            double good = hi, bad = d[channel];
            while (good - bad > 1e-5) {
                const double mid = 0.5 * (good + bad);
                EvaluateAt(manifold, mid, work);
                (IsSatisfied(manifold.targetColor, source, work) ? good : bad) = mid;
            }
            // The last midpoint left in work may have been a failing one, so the colour is
            // evaluated again at good.
            EvaluateAt(manifold, good, d);
        } else {
            d = work;
        }
        qvSnapDeviceValues(d);
    }
    if (trace) {
        qvPureBlackAppendCoord(line, d);
        line += "\t";
        if (IsSatisfied(manifold.targetColor, source, d)) line += "*";
        qvLogger::Log(2, line);
    }
    // The chosen black becomes the lower end of what remains, so a later step can raise black but
    // not go back below it. It is clamped again because d has been rewritten since lo and hi were
    // applied. The copy keeps the input region apart from the output argument.
    const double from = d[channel] < lo ? lo : std::min(hi, d[channel]);
    regionCopy = region;
    regionCopy.IntersectInterval(qvInterval(from, hi), region);
}

void qv1DPureBlackColorantConstraint::SeparateBySearch(const qvSolutionManifold& manifold,
                                                       const qvDeviceCoord& source, qvDeviceCoord& d) {
    if (IsSatisfied(manifold.targetColor, source, d)) return;
    FillSourceCMYK(source);
    ComputeBounds(source, lowerBounds, upperBounds);
    const uint32_t n = destinationSpace.GetNumChannels();
    // The candidate's black must be saved here, as d is about to be replaced by the base
    // coordinate.
    const double k = channel < d.GetNumChannels() ? d[channel] : 0.0;
    d = baseCoordinate;
    if (d.GetNumChannels() != n) d = qvDeviceCoord(n);
    // The starting point is the base coordinate faded out as source black grows: at a source black
    // of 0.75 a quarter of it remains.
    const double keep = 1.0 - sourceCMYK[sourceBlackChannel];
    for (uint32_t i = 0; i < n; ++i) d[i] *= keep;

    qvParameterVector parameters(n);
    std::vector<qvParameterStatus> status(n, qvParameterBounded);
    std::vector<double> lower(n), upper(n), values(n);
    for (uint32_t i = 0; i < n; ++i) {
        lower[i] = lowerBounds[i];
        upper[i] = upperBounds[i];
        // A start value outside its bounds is pinned to the nearer bound and taken out of the
        // search; the others stay free between their bounds.
        if (d[i] < lower[i] || d[i] > upper[i]) {
            status[i] = qvParameterFixed;
            d[i] = d[i] < lower[i] ? lower[i] : upper[i];
        }
    }
    // Black normally starts from the candidate's value and is free to move, even if the loop above
    // had fixed it. With blackFloor on and this source channel practically 1, it starts at its
    // upper bound instead and keeps the status chosen above.
    if (!blackFloor || sourceCMYK[channel] <= 0.999999) {
        d[channel] = k < 0.0 ? 0.0 : std::min(upper[channel], k);
        status[channel] = qvParameterBounded;
    } else {
        d[channel] = upper[channel];
    }
    for (uint32_t i = 0; i < n; ++i) values[i] = d[i];
    parameters.SetStatus(status);
    qvSearchBasedSeparator separator(manifold.GetForwardModel(), false);
    parameters.SetValues(values);
    parameters.SetBounds(lower, upper);
    separator.SetParameterVector(parameters);
    separator.Separate(manifold.targetColor, d);
}
