/*
 * Keeps the sum of inks within a limit in two ways. RestrictSolutionRegion samples the manifold,
 * finds the black ranges whose ink sum fits and moves the candidate to a nearby one, so the colour
 * stays on the manifold. ReduceToTAC may leave it: it raises black, refits the other inks through
 * minimizer, which calls back into Residuals, and then regains unused ink with ApproachLimit. The
 * sampling, bisection and fitting steps share member buffers, so calls on one object must not
 * overlap.
 */
#include "ColorantConstraints/qv1DTACColorantConstraint.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

namespace {

double qvTACSum(const qvDeviceCoord& d) {
    double s = 0.0;
    for (uint32_t i = 0; i < d.GetNumChannels(); ++i) s += d[i];
    return s;
}

double qvTACClamp01(double v) { return v < 0.0 ? 0.0 : std::min(1.0, v); }

}  // namespace

qv1DTACColorantConstraint::qv1DTACColorantConstraint()
    : qv1DColorantConstraint(),
      qvObjectiveFunction(),
      bisectionTolerance(5e-7),
      tacLimit(-1.0),
      parameterChannelMaximum(1.0),
      targetColor(),
      minimizer(this),
      forwardModel(),
      noModel(),
      sampleT(kSamples),
      sampleSum(kSamples) {}

qv1DTACColorantConstraint::~qv1DTACColorantConstraint() {}

bool qv1DTACColorantConstraint::IsSatisfied(const qvLabTriple&, const qvDeviceCoord&,
                                            const qvDeviceCoord& candidate) {
    // A sum exactly at the limit is accepted.
    return EffectiveLimit(candidate.GetNumChannels()) >= qvTACSum(candidate);
}

bool qv1DTACColorantConstraint::SatisfiedAt(const qvSolutionManifold& manifold, double t,
                                            const qvDeviceCoord& source) {
    EvaluateAt(manifold, t, work);
    return IsSatisfied(manifold.targetColor, source, work);
}

double qv1DTACColorantConstraint::BisectBoundary(const qvSolutionManifold& manifold, double u,
                                                 double s, const qvDeviceCoord& source) {
    // The coordinate needs room for the parameter channel if no earlier call has sized it.
    if (work.GetNumChannels() == 0) work = qvDeviceCoord(manifold.GetParameterChannel() + 1);
    // u is the end over the limit and s the end within it, in either order. Returning s gives a
    // point on the permitted side of the boundary; equal ends return at once.
    while (std::fabs(s - u) > bisectionTolerance) {
        const double mid = 0.5 * (s + u);
        (SatisfiedAt(manifold, mid, source) ? s : u) = mid;
    }
    return s;
}

void qv1DTACColorantConstraint::RestrictSolutionRegion(const qvSolutionManifold& manifold,
                                                       const qvDeviceCoord& source,
                                                       qvDeviceCoord& candidate,
                                                       qv1DCompositeSolutionRegion& region) {
    const std::vector<double>& range = manifold.GetParameterRange();
    if (range.size() < 2) return;
    if (channel >= candidate.GetNumChannels())
        throw qvArgumentOutOfRangeException("Constraint channel beyond the candidate's channels",
                                            QV_HERE);
    if (work.GetNumChannels() != candidate.GetNumChannels())
        work = qvDeviceCoord(candidate.GetNumChannels());
    const double k = candidate[channel];
    const double limit = EffectiveLimit(candidate.GetNumChannels());
    const double sum = qvTACSum(candidate);
    const double t0 = range[0], t1 = range[1];
    const double rlo = region.GetMinimum(), rhi = region.GetMaximum();

    // The upper end is settled first because the lower one is then capped by it, so le never
    // exceeds ue.
    double ue = t1 < rlo ? rlo : std::min(rhi, t1);
    ue = ue < 0.0 ? 0.0 : std::min(parameterChannelMaximum, ue);
    double le = t0 < rlo ? rlo : std::min(rhi, t0);
    le = le < 0.0 ? 0.0 : std::min(ue, le);

    const uint32_t last = kSamples - 1;
    // j0 ends as the last sample below the candidate's black, or 0 if there is none. With samples
    // 0.1 apart from 0 and k = 0.33 it is the one at 0.3, so the scans below look from there
    // toward more black.
    uint32_t j0 = 0;
    for (uint32_t i = 0; i < kSamples; ++i) {
        sampleT[i] = le + double(i) * (ue - le) / double(last);
        EvaluateAt(manifold, sampleT[i], work);
        sampleSum[i] = qvTACSum(work);
        if (sampleT[i] < k) j0 = i;
    }

    qv1DCompositeSolutionRegion& r1 = incoming;
    qv1DCompositeSolutionRegion& r2 = allowed;
    // The incoming region is copied before being cleared, since region is also where the result is
    // written.
    r1 = region;
    region.Clear();
    r2.Clear();
    // 999 stands for no choice yet and lies so far from any black that the first boundary found
    // replaces it.
    double best = limit > sum ? k : 999.0;

    uint32_t m = j0;
    for (uint32_t i = j0 + 1; i < kSamples; ++i)
        if (sampleSum[i] < sampleSum[m]) m = i;

    // No sample from j0 on fits the limit. The one with the least ink is taken if it beats the
    // candidate and has more black, and the region shrinks to that single value.
    if (sampleSum[m] > limit) {
        if (sum > sampleSum[m] && sampleT[m] > k) {
            EvaluateAt(manifold, sampleT[m], work);
            candidate = work;
        }
        r2.AddInterval(qvInterval(candidate[channel], candidate[channel]));
    } else {
        uint32_t p = j0;
        for (;;) {
            // Each pass finds the next run of samples within the limit and refines both its ends
            // by bisection. On the first pass p may itself fit, in which case f equals p and the
            // run starts at that sample.
            uint32_t f = p;
            while (f < kSamples && !(sampleSum[f] <= limit)) ++f;
            if (f >= kSamples) break;
            const double lower = BisectBoundary(manifold, sampleT[p], sampleT[f], source);
            uint32_t e = f + 1;
            while (e < kSamples && !(sampleSum[e] > limit)) ++e;
            const bool hasEnd = e < kSamples;
            const double upper =
                hasEnd ? BisectBoundary(manifold, sampleT[e], sampleT[f], source) : sampleT[last];
            r2.AddInterval(qvInterval(lower, upper));
            // The boundary nearest the original black is remembered, so the candidate moves no
            // further than it must.
            if (std::fabs(lower - k) < std::fabs(best - k)) best = lower;
            if (std::fabs(upper - k) < std::fabs(best - k)) best = upper;
            if (!hasEnd) break;
            // This sample is over the limit and serves as the failing end for the next run.
            p = e;
        }
        // A candidate that already fits is left alone, and one over the limit is moved only toward
        // more black.
        if (sum > limit && best > k) {
            EvaluateAt(manifold, best, work);
            candidate = work;
        }
    }

    r1.IntersectRegion(r2, region);
    // The region is never handed back empty; the candidate's own black remains as its one point.
    if (region.IsEmpty()) region.AddInterval(qvInterval(candidate[channel], candidate[channel]));
}

double qv1DTACColorantConstraint::Residuals(const qvParameterVector& parameters,
                                            std::vector<double>& r) {
    const uint32_t n = parameters.GetParameterCount();
    // The first three residuals are the Lab errors and the fourth the ink penalty. The results go
    // out through r, and the return value is a constant 0.
    if (r.size() < 4) r.resize(4, 0.0);
    if (fitPoint.GetNumChannels() != n) fitPoint = qvDeviceCoord(n);
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        fitPoint[i] = parameters.GetValue(i);
        sum += fitPoint[i];
    }
    if (forwardModel.Get() == nullptr)
        throw qvInvalidOperationException("No forward model to reduce the ink with", QV_HERE);
    qvLabTriple lab;
    forwardModel->Evaluate(fitPoint, lab);
    r[0] = lab.L - targetColor.L;
    r[1] = lab.a - targetColor.a;
    r[2] = lab.b - targetColor.b;
    // Excess ink is capped at 999 before squaring, so the penalty cannot grow without bound. An
    // excess of 0.2 contributes 0.04 times the penalty weight.
    double e = sum - (EffectiveLimit(n) - 1e-6);
    if (e < 0.0) e = 0.0;
    if (e > 999.0) e = 999.0;
    r[3] = e * e * parameters.GetPenaltyWeight();
    return 0.0;
}

void qv1DTACColorantConstraint::ReduceToTAC(const qvSolutionManifold& manifold, qvDeviceCoord& d) {
    const uint32_t n = d.GetNumChannels();
    const double limit = EffectiveLimit(n) - 1e-6;
    const double sum = qvTACSum(d);
    if (sum <= limit) return;
    if (n < 4 || channel >= n)
        throw qvArgumentOutOfRangeException("Ink reduction needs cyan, magenta, yellow and black",
                                            QV_HERE);
    // The guard drops the model on leaving the function, even when the minimizer throws, so the
    // object does not hold on to it between calls.
    struct Release {
        qvCountedPointer<qvForwardModel>& model;
        const qvCountedPointer<qvForwardModel>& empty;
        ~Release() { model = empty; }
    } release{forwardModel, noModel};
    reduced = d;
    forwardModel = manifold.GetForwardModel();
    targetColor = manifold.targetColor;
    if (fitParameters.GetParameterCount() != n)
        fitParameters = qvParameterVector(n);
    else
        fitParameters.Resize(n);

    // Half of the excess is taken from each of the first three inks and the same amount is offered
    // to black as a starting point.
    const double h = 0.5 * (sum - limit);
    const double black = d[3];
    const double kmax = parameterChannelMaximum;
    const double m = 0.75 * kmax;
    double x = 0.0;
    if (m >= 1e-8) {
        x = qvTACClamp01(0.75 * (h + black));
        if (m < 0.99999999) {
            // This curve bends black smoothly toward its maximum, since x = 1 maps exactly to m.
            // With kmax = 1, black 0.4 and h = 0.2, x goes from 0.45 to about 0.444 and v is about
            // 0.592.
            const double a = 1.0 / m - 1.0;
            x = x / (a * std::pow(x, 1.0 + 1.0 / a) + 1.0);
        }
    }
    const double v = x / 0.75;
    // Black is never lowered here; if the curve falls short of the original value, that value
    // stays.
    const double k0 = v < black ? black : std::min(kmax, v);
    for (uint32_t i = 0; i < 3; ++i)
        fitParameters.SetParameter(i, qvTACClamp01(d[i] - h), qvParameterBounded, 0.0, 1.0);
    // Equal bounds and the fixed status hold black still, leaving three inks to match the target
    // colour.
    fitParameters.SetParameter(3, k0, qvParameterFixed, k0, k0);
    minimizer.Minimize(fitParameters);
    for (uint32_t i = 0; i < n; ++i) reduced[i] = fitParameters.GetValue(i);

    const double reducedSum = qvTACSum(reduced);
    if (reducedSum > limit) {
        const double kc = reduced[channel];
        // The penalty is soft, so the fit may end over the limit. The inks other than black are
        // then scaled to fit: sum 3.2, limit 3.0 and black 0.6 give 2.4 / 2.6, about 0.923.
        const double scale = (limit - kc) / (reducedSum - kc);
        for (uint32_t i = 0; i < n; ++i) reduced[i] *= scale;
        reduced[channel] = kc;
    }
    ApproachLimit(d, reduced);
    d = reduced;
}

void qv1DTACColorantConstraint::ApproachLimit(const qvDeviceCoord& over, qvDeviceCoord& under) {
    const double limit = EffectiveLimit(under.GetNumChannels());
    const double s1 = qvTACSum(over);
    if (s1 <= limit) return;
    const double s2 = qvTACSum(under);
    // Unused ink of 0.01 or less is not worth recovering.
    if (!(limit - 0.01 > s2)) return;
    if (over.GetNumChannels() != under.GetNumChannels())
        throw qvArgumentInvalidException("Both coordinates need the same channels", QV_HERE);
    high = over;
    double shi = s1, slo = s2;
    const uint32_t n = under.GetNumChannels();
    // Bisects the straight line between the two coordinates, with under staying within the limit
    // and high above it. Ink sums are linear along that line, so the gap halves on each pass: sums
    // of 3.4 and 2.9 need 19 passes.
    while (shi - slo > 1e-6) {
        double smid = 0.0;
        for (uint32_t i = 0; i < n; ++i) smid += 0.5 * (under[i] + high[i]);
        if (smid <= limit) {
            for (uint32_t i = 0; i < n; ++i) under[i] = 0.5 * (under[i] + high[i]);
            slo = smid;
        } else {
            for (uint32_t i = 0; i < n; ++i) high[i] = 0.5 * (under[i] + high[i]);
            shi = smid;
        }
    }
}
