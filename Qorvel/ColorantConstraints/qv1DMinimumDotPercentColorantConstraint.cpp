/*
 * Restricts a one-parameter solution manifold to the stretches where each inked channel reaches
 * its minimum dot. RestrictSolutionRegion walks the parameter range by margin, refines the ends of
 * each satisfying run with BisectBoundary, and then intersects the runs with the caller's region.
 * Evaluations and intermediate regions live in members that are reused between calls, so one
 * object cannot serve two calls at once.
 */
#include "ColorantConstraints/qv1DMinimumDotPercentColorantConstraint.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

qv1DMinimumDotPercentColorantConstraint::qv1DMinimumDotPercentColorantConstraint() {}

qv1DMinimumDotPercentColorantConstraint::~qv1DMinimumDotPercentColorantConstraint() {}

bool qv1DMinimumDotPercentColorantConstraint::IsSatisfied(const qvLabTriple&, const qvDeviceCoord&,
                                                          const qvDeviceCoord& candidate) {
    if (minimumDot.empty()) return true;
    if (minimumDot.size() != candidate.GetNumChannels())
        throw qvArgumentInvalidException("The minimum dots need one entry per device channel",
                                         QV_HERE);
    for (uint32_t i = 0; i < candidate.GetNumChannels(); ++i) {
        const double v = candidate[i];
        // With a minimum of 0.03, 0 and 0.03 pass and 0.02 fails. The negated form also rejects
        // NaN.
        if (v != 0.0 && !(v >= minimumDot[i])) return false;
    }
    return true;
}

double qv1DMinimumDotPercentColorantConstraint::MinimumDotMargin(const qvDeviceCoord& d) const {
    double margin = 1000.0;
    const size_t n = std::min(minimumDot.size(), size_t(d.GetNumChannels()));
    // With all minimums at 0.03, the values 0.05, 0 and 0.02 give 0.02, nothing and -0.01, so the
    // margin is -0.01.
    for (size_t i = 0; i < n; ++i)
        if (d[uint32_t(i)] > 0.0) margin = std::min(margin, d[uint32_t(i)] - minimumDot[i]);
    return margin;
}

double qv1DMinimumDotPercentColorantConstraint::MarginAt(const qvSolutionManifold& manifold, double t) {
    EvaluateAt(manifold, t, work);
    return MinimumDotMargin(work);
}

// One of u and s must satisfy the constraint and the other fail it; only s is tested, to learn
// which is which. IsSatisfied throws unless the minimum-dot list has as many entries as work has
// channels.
double qv1DMinimumDotPercentColorantConstraint::BisectBoundary(const qvSolutionManifold& manifold,
                                                               double u, double s,
                                                               const qvDeviceCoord& source) {
    const uint32_t channels = manifold.GetParameterChannel() + 1;
    if (work.GetNumChannels() != channels) work = qvDeviceCoord(channels);
    EvaluateAt(manifold, s, work);
    double good = s, bad = u;
    if (!IsSatisfied(manifold.targetColor, source, work)) std::swap(good, bad);
    // Each pass halves the bracket: a width of 0.005 takes 14 passes to fall below the tolerance.
    while (std::fabs(bad - good) > kBisectionTolerance) {
        const double mid = 0.5 * (good + bad);
        EvaluateAt(manifold, mid, work);
        (IsSatisfied(manifold.targetColor, source, work) ? good : bad) = mid;
    }
    // Returning the good end rather than the midpoint keeps the result on the satisfying side.
    return good;
}

void qv1DMinimumDotPercentColorantConstraint::RestrictSolutionRegion(
    const qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate,
    qv1DCompositeSolutionRegion& region) {
    if (minimumDot.empty()) return;
    const std::vector<double>& range = manifold.GetParameterRange();
    if (range.size() < 2) return;
    if (channel >= candidate.GetNumChannels())
        throw qvArgumentOutOfRangeException("Constraint channel beyond the candidate's channels",
                                            QV_HERE);
    const uint32_t channels = manifold.GetParameterChannel() + 1;
    if (work.GetNumChannels() != channels) work = qvDeviceCoord(channels);

    const double t0 = range[0], t1 = range[1];
    const double m0 = MarginAt(manifold, t0);
    // a is the smallest absolute margin so far and tbest its parameter, the fallback when no run
    // satisfies.
    double a = std::fabs(m0), tbest = t0;
    qv1DCompositeSolutionRegion& q = allowed;
    q.Clear();
    qvInterval open;
    bool inside = false;
    if (m0 >= 0.0) {
        open = qvInterval(t0, t0);
        inside = true;
    }
    double s = t0, u = t0;
    if (t1 >= t0) {
        // A range of 0 to 1 is sampled every 0.005. The floor keeps the step above zero when t0
        // equals t1.
        const double h = std::max(1e-8, 0.005 * (t1 - t0));
        double t = t0;
        for (;;) {
            const double m = MarginAt(manifold, t);
            if (std::fabs(m) < a) tbest = t;
            a = std::min(std::fabs(m), a);
            if (m >= 0.0) {
                s = t;
                if (!inside) {
                    // The run began between the last failing sample u and this passing one, so its
                    // start is refined there.
                    const double b = BisectBoundary(manifold, u, s, source);
                    open = qvInterval(b, b);
                    inside = true;
                    tbest = t;
                    a = std::fabs(m);
                }
            } else {
                u = t;
            }
            // A dip no deeper than 0.001 does not end the run, so a margin of -0.0005 leaves it
            // open.
            if (m < -0.001 && inside) {
                open.upper = BisectBoundary(manifold, u, s, source);
                q.AddInterval(open);
                s = open.upper;
                tbest = open.upper < open.lower ? 0.0 : 0.5 * (open.lower + open.upper);
                open = qvInterval();
                inside = false;
            }
            // Clamping makes the last sample land on t1 itself; from there the unclamped step goes
            // past t1 and ends the loop.
            const double next = t < t1 ? std::min(t + h, t1) : t + h;
            if (!(next <= t1)) break;
            t = next;
        }
    }
    // A run still open at the end of the range extends to t1. With none open, the default [1, 0]
    // fails this test.
    if (open.lower <= open.upper) {
        open.upper = t1;
        q.AddInterval(open);
        tbest = t1 < open.lower ? 0.0 : 0.5 * (open.lower + open.upper);
    }

    qv1DCompositeSolutionRegion& p = overlap;
    region.IntersectRegion(q, p);
    const bool pEmpty = p.IsEmpty();
    if (!pEmpty) region = p;

    double k = candidate[channel];
    // Brings the candidate's value into the parameter range before it serves as the target for the
    // nearest choice.
    k = k < t0 ? t0 : std::min(k, t1);
    double v = tbest;
    if (pEmpty) {
        // Without an overlap, the target becomes the allowed value nearest to k, and the untouched
        // region then picks its own point nearest to that. With region [0, 0.1], allowed [0.3,
        // 0.5] and k = 0.05, k becomes 0.3 and v becomes 0.1.
        if (!q.IsEmpty()) {
            q.SelectValue(qv1DCompositeSolutionRegion::kNearest, k, v);
            k = v;
        } else {
            k = tbest;
        }
    }
    region.SelectValue(qv1DCompositeSolutionRegion::kNearest, k, v);
    EvaluateAt(manifold, v, work);
    // The whole evaluated coordinate replaces the candidate, not just the constraint channel.
    candidate = work;
    if (pEmpty) {
        // The region shrinks to the chosen point, so the caller gets back a region that agrees
        // with the candidate.
        region.Clear();
        region.AddInterval(qvInterval(v, v));
    }
}
