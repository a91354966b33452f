/*
 * Fits a reflectance spectrum to a CIELab aim by building up one composite parameter vector, part
 * by part. Fit appends a part, lets the minimiser vary it through Residuals, and fixes it before
 * the next part comes. Residuals calls PredictSpectrum, which applies however many parts the
 * vector holds so far, so the append order must follow the part indices in the class. Predictions
 * and components live in member buffers that are handed out by reference: copy or use a result
 * before the next prediction, and do not run two fits on one object at once.
 */
#include "SpectralModels/qvSpectralPrediction.h"

#include <algorithm>

#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kSamples = qvStdSpectrum::kNumSamples;

double qvPredictionClamp(double v) { return v < 1e-6 ? 1e-6 : (v > 2.0 ? 2.0 : v); }

// Knot i of an n-knot component or shift on the normalised wavelength axis.
double qvPredictionKnot(uint32_t i, uint32_t n) { return 0.2 + 0.6 * i / (n - 1); }

// A part of n values, each starting at 0 and free within [lower, upper(i)];
// an upper bound below its lower bound fixes the value at the upper bound.
template <class Upper>
qvParameterVector qvPredictionPart(uint32_t n, double lower, Upper upper) {
    qvParameterVector part(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double u = upper(i);
        if (u < lower) {
            part.SetParameter(i, u, qvParameterFixed, u, u);
        } else {
            part.SetParameter(i, 0.0, qvParameterBounded, lower, u);
        }
    }
    return part;
}

// Freezes the values but keeps them in the vector, so PredictSpectrum still applies them. The
// part's free count drops to zero, which also makes Residuals leave out its penalty terms.
void qvPredictionFixPart(qvCompositeParameterVector& p, uint32_t part) {
    const uint32_t n = p.GetPart(part).GetParameterCount();
    for (uint32_t i = 0; i < n; ++i) p.SetPartStatus(part, i, qvParameterFixed);
}

}  // namespace

qvSpectralPrediction::qvSpectralPrediction()
    : targetSpectrum(1.25), scaleSpectrum(1.0), predictedLab{0.0, 0.0, 0.0} {
    componentInterpolator.SetNoOvershoot(true);
    shiftInterpolator.SetNoOvershoot(true);
    resampleInterpolator.SetNoOvershoot(true);
}

qvSpectralPrediction::qvSpectralPrediction(const qvStdSpectrum& illuminant,
                                           const qvObserverFunction& observer)
    : spectralConvert(illuminant, observer),
      targetSpectrum(1.25),
      scaleSpectrum(1.0),
      predictedLab{0.0, 0.0, 0.0} {}

qvSpectralPrediction::~qvSpectralPrediction() = default;

// The ratio is applied to the base part in PredictSpectrum: with reference 0.8 and target 0.6 a
// start sample of 0.4 becomes 0.3. A start equal to the reference therefore begins the fit on the
// envelope itself.
void qvSpectralPrediction::SetTargetSpectrum(const qvStdSpectrum& reference,
                                             const qvStdSpectrum& target) {
    targetSpectrum = target;
    for (uint32_t j = 0; j < kSamples; ++j) scaleSpectrum[j] = target[j] / reference[j];
}

const qvStdSpectrum& qvSpectralPrediction::ComponentSpectrum(const qvParameterVector& knots) {
    const uint32_t n = knots.GetParameterCount();
    if (n < 2) throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    knotX.resize(n + 2);
    knotY.resize(n + 2);
    // The first and last knot values are repeated at 0 and 1, so the component covers the whole
    // axis instead of ending at 0.2 and 0.8.
    knotX[0] = 0.0;
    knotY[0] = knots.GetValue(0);
    for (uint32_t i = 0; i < n; ++i) {
        knotX[i + 1] = qvPredictionKnot(i, n);
        knotY[i + 1] = knots.GetValue(i);
    }
    knotX[n + 1] = 1.0;
    knotY[n + 1] = knots.GetValue(n - 1);
    componentInterpolator.SetKnots(knotX, knotY);
    for (uint32_t j = 0; j < kSamples; ++j) componentSpectrum[j] = componentInterpolator.Evaluate(j / 35.0);
    return componentSpectrum;
}

// The order matters: base, scale, additive components, shift, clamp. The shift resamples the
// finished sum, and the clamp comes last because a negative component can push samples below zero.
const qvStdSpectrum& qvSpectralPrediction::PredictSpectrum(const qvCompositeParameterVector& p) {
    const uint32_t parts = p.GetPartCount();
    const qvParameterVector& base = p.GetPart(kBasePart);
    qvStdSpectrum s;
    for (uint32_t j = 0; j < kSamples; ++j) s[j] = base.GetValue(j) * scaleSpectrum[j];
    if (parts > kScalePart) {
        const double scale = p.GetPart(kScalePart).GetValue(0);
        for (uint32_t j = 0; j < kSamples; ++j) s[j] *= scale;
    }
    // Parts not appended yet are skipped. Each component is added before the next call overwrites
    // the shared component buffer.
    for (uint32_t part = kBroadPart; part <= kFinePart && part < parts; ++part) {
        const qvStdSpectrum& c = ComponentSpectrum(p.GetPart(part));
        for (uint32_t j = 0; j < kSamples; ++j) s[j] += c[j];
    }
    if (parts > kShiftPart) {
        const qvParameterVector& shift = p.GetPart(kShiftPart);
        const uint32_t n = shift.GetParameterCount();
        knotX.resize(n + 2);
        knotY.resize(n + 2);
        // Unlike a component, the shift is zero at both ends, so the first and last samples stay
        // in place.
        knotX[0] = 0.0;
        knotY[0] = 0.0;
        for (uint32_t i = 0; i < n; ++i) {
            knotX[i + 1] = qvPredictionKnot(i, n);
            knotY[i + 1] = shift.GetValue(i);
        }
        knotX[n + 1] = 1.0;
        knotY[n + 1] = 0.0;
        shiftInterpolator.SetKnots(knotX, knotY);
        samplePositions.resize(kSamples);
        sampleValues.resize(kSamples);
        // The samples are copied out first because the loop below overwrites s while it still
        // reads the unshifted curve.
        for (uint32_t j = 0; j < kSamples; ++j) {
            samplePositions[j] = j / 35.0;
            sampleValues[j] = s[j];
        }
        resampleInterpolator.SetKnots(samplePositions, sampleValues);
        for (uint32_t j = 0; j < kSamples; ++j) {
            const double t = j / 35.0;
            // A positive shift reads further along the axis, so features move towards lower
            // indices. The limit of 0.07 used in Fit amounts to 0.07 * 35 = 2.45 samples.
            s[j] = resampleInterpolator.Evaluate(t + shiftInterpolator.Evaluate(t));
        }
    }
    for (uint32_t j = 0; j < kSamples; ++j) s[j] = qvPredictionClamp(s[j]);
    predictedSpectrum = s;
    return predictedSpectrum;
}

double qvSpectralPrediction::Residuals(const qvParameterVector& parameters,
                                       std::vector<double>& r) {
    const auto* p = dynamic_cast<const qvCompositeParameterVector*>(&parameters);
    if (p == nullptr || p->GetPartCount() <= kBasePart) {
        throw qvArgumentInvalidException("Invalid parameter vector", QV_HERE);
    }
    const uint32_t parts = p->GetPartCount();
    // The penalty depends on free knots, not on the part being present, so the residual count
    // changes between stages: 3 for the scale and the 2 and 3 knot components, 3 + 5 = 8 for the
    // fine component, and 8 again for the shift, when the fine part is already fixed.
    const bool fine = parts > kFinePart && p->GetPart(kFinePart).GetFreeCount() > 0;
    const bool shift = parts > kShiftPart && p->GetPart(kShiftPart).GetFreeCount() > 0;
    size_t m = 3;
    if (fine) m += p->GetPart(kFinePart).GetParameterCount();
    if (shift) m += p->GetPart(kShiftPart).GetParameterCount();
    if (r.size() != m) r.resize(m, 0.0);
    const qvLabTriple& lab = spectralConvert.SpectralToLab(PredictSpectrum(*p));
    predictedLab[0] = lab.L;
    predictedLab[1] = lab.a;
    predictedLab[2] = lab.b;
    const qvParameterVector& target = p->GetPart(kTargetPart);
    for (uint32_t k = 0; k < 3; ++k) r[k] = target.GetValue(k) - predictedLab[k];
    size_t next = 3;
    for (uint32_t part : {static_cast<uint32_t>(kFinePart), static_cast<uint32_t>(kShiftPart)}) {
        if (part == kFinePart ? !fine : !shift) continue;
        const qvParameterVector& values = p->GetPart(part);
        // Five knots against three Lab differences would leave the fit underdetermined. These
        // terms add one equation per knot and favour small values: a knot at 0.05 contributes
        // 0.005.
        for (uint32_t i = 0; i < values.GetParameterCount(); ++i) r[next++] = 0.1 * values.GetValue(i);
    }
    return 0.0;
}

qvStdSpectrum qvSpectralPrediction::Fit(const qvStdSpectrum& start, const qvLabTriple& lab) {
    qvLevenbergMarquardt minimizer(this);
    minimizer.maxIterations = 30;
    minimizer.relativeTolerance = 5e-6;
    minimizer.tolerance = 1e-9;
    minimizer.restart = false;
    qv1DHermiteInterpolator gapInterpolator;
    gapInterpolator.SetNoOvershoot(true);

    qvCompositeParameterVector p;
    qvParameterVector target(3);
    const double aim[3] = {lab.L, lab.a, lab.b};
    // The aim travels as a fixed part because Residuals reads it from the vector; the minimiser
    // never varies it.
    for (uint32_t k = 0; k < 3; ++k) target.SetParameter(k, aim[k], qvParameterFixed, aim[k], aim[k]);
    p.AppendChild(target);
    qvParameterVector base(kSamples);
    for (uint32_t j = 0; j < kSamples; ++j) {
        base.SetParameter(j, start[j], qvParameterFixed, start[j], start[j]);
    }
    p.AppendChild(base);

    // Stage 1: the scale, at most up to the envelope.
    const qvStdSpectrum initial = PredictSpectrum(p);
    // The sample nearest the envelope limits the scale for all of them: an envelope of 1.25 over a
    // highest sample of 0.8 gives u = 1.5625. Clamping the divisor keeps it above zero.
    double u = targetSpectrum[0] / qvPredictionClamp(initial[0]);
    for (uint32_t j = 1; j < kSamples; ++j) u = std::min(u, targetSpectrum[j] / qvPredictionClamp(initial[j]));
    qvParameterVector scale(1);
    // With a limit below 0.5 no range is left, so the scale is pinned to the limit and the
    // minimiser is skipped for want of free parameters.
    if (u < 0.5) {
        scale.SetParameter(0, u, qvParameterFixed, u, u);
    } else {
        scale.SetParameter(0, 1.0, qvParameterBounded, 0.5, u);
    }
    p.AppendChild(scale);
    if (p.GetFreeCount() > 0) minimizer.Minimize(p);
    qvPredictionFixPart(p, kScalePart);

    // Stages 2 to 4: components, each at most up to the remaining gap.
    std::vector<double> gap(kSamples);
    // Appended in this order, the parts land on indices 3, 4 and 5, which PredictSpectrum adds and
    // Residuals tests by number.
    for (uint32_t n : {2u, 3u, 5u}) {
        const qvStdSpectrum& predicted = PredictSpectrum(p);
        // Take the gap before minimising: predicted refers to the member buffer that each
        // evaluation rewrites.
        for (uint32_t j = 0; j < kSamples; ++j) gap[j] = targetSpectrum[j] - predicted[j];
        gapInterpolator.SetKnots(gap, 0.0, 1.0);
        // The bound is the gap read at the knot's position: envelope 0.9 over prediction 0.7 lets
        // that knot range over [-0.5, 0.2], while a gap of -0.6 fixes it at -0.6.
        p.AppendChild(qvPredictionPart(n, -0.5, [&](uint32_t i) {
            return gapInterpolator.Evaluate(qvPredictionKnot(i, n));
        }));
        if (p.GetFreeCount() > 0) minimizer.Minimize(p);
        qvPredictionFixPart(p, p.GetPartCount() - 1);
    }

    // Stage 5: the wavelength shift.
    p.AppendChild(qvPredictionPart(5, -0.07, [](uint32_t) { return 0.07; }));
    // Needs no check for free parameters, since the constant bounds of -0.07 and 0.07 leave all
    // five knots free.
    minimizer.Minimize(p);
    qvPredictionFixPart(p, kShiftPart);
    return PredictSpectrum(p);
}
