/*
 * Predicts a paper reflectance spectrum that matches a target Lab. A built-in paper curve is
 * scaled and tilted, a brightener band is added, and a Levenberg-Marquardt fit calls back into
 * Residuals to find the amounts; a second fit then refines the resulting spectrum.
 * PredictPaperSpectrum blends that result with the current paper when the two are close.
 * Evaluations overwrite the members predictedSpectrum and predictedLab, so one object cannot serve
 * two fits at once.
 */
#include "SpectralModels/qvPaperSpectralPrediction.h"

#include <cmath>

#include "SpectralModels/qvSpectralPrediction.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvParameterVector.h"

namespace {

constexpr uint32_t kSamples = qvStdSpectrum::kNumSamples;

// 380 to 730 nm in 10 nm steps: a paper with a short-wave fall-off, and a
// brightener emission band normalised to 1 at 430 nm.
constexpr double kReferencePaper[kSamples] = {
    0.440331, 0.461921, 0.523591, 0.63661,  0.75225,  0.82633,  0.86004,  0.86949,  0.86919,
    0.86783,  0.86702,  0.86595,  0.86409,  0.86114,  0.85721,  0.85329,  0.850279, 0.847949,
    0.846119, 0.845649, 0.846949, 0.849269, 0.85181,  0.85436,  0.85699,  0.86015,  0.86421,
    0.86848,  0.87159,  0.87333,  0.87477,  0.87671,  0.87884,  0.88064,  0.88219,  0.88383};
constexpr double kBrightener[kSamples] = {
    0.090916, 0.259625, 0.499047, 0.746362, 0.928849, 1.0,      0.955197, 0.824015, 0.650521,
    0.474754, 0.322903, 0.206026, 0.123995, 0.070704, 0.03836,  0.019865, 0.009848, 0.004686,
    0.002144, 0.000943, 0.000407, 0.000169, 0.000069, 0.00003,  0.00001,  0.0,      0.0,
    0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0};

double qvPaperClamp(double v) { return v < 1e-6 ? 1e-6 : (v > 2.0 ? 2.0 : v); }

// Plain Euclidean distance in Lab, the CIE 1976 colour difference.
double qvPaperDistance(const qvLabTriple& a, const qvLabTriple& b) {
    const double dl = a.L - b.L;
    const double da = a.a - b.a;
    const double db = a.b - b.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

}  // namespace

qvPaperSpectralPrediction::qvPaperSpectralPrediction(const qvStdSpectrum& illuminant,
                                                     const qvObserverFunction& observer)
    : spectralConvert(illuminant, observer), predictedLab{0.0, 0.0, 0.0} {
    InitBuiltInSpectra();
}

qvPaperSpectralPrediction::~qvPaperSpectralPrediction() = default;

void qvPaperSpectralPrediction::InitBuiltInSpectra() {
    for (uint32_t i = 0; i < kSamples; ++i) {
        referencePaper[i] = kReferencePaper[i];
        brightenerProfile[i] = kBrightener[i];
    }
}

// Returns a reference to a member that the next call overwrites, so a caller that keeps the result
// must copy it.
const qvStdSpectrum& qvPaperSpectralPrediction::ComputeSpectrum(const qvCompositeParameterVector& p) {
    const double gain = p.GetPart(kPaperPart).GetValue(0);
    const double tilt = p.GetPart(kPaperPart).GetValue(1);
    const double amount = p.GetPart(kBrightenerPart).GetValue(0);
    for (uint32_t i = 0; i < kSamples; ++i) {
        // The tilt grows linearly from 0 at 380 nm to its full value at 730 nm: gain 1.0 and tilt
        // 0.1 scale the paper by 1.0 at the first sample and 1.1 at the last.
        const double scale = gain + tilt * i / static_cast<double>(kSamples - 1);
        predictedSpectrum[i] = qvPaperClamp(referencePaper[i] * scale + amount * brightenerProfile[i]);
    }
    return predictedSpectrum;
}

// The target Lab travels inside the parameter vector as a fixed part, so no separate state is
// needed for it. Any other vector type makes the reference cast throw std::bad_cast.
double qvPaperSpectralPrediction::Residuals(const qvParameterVector& parameters, std::vector<double>& r) {
    const auto& p = dynamic_cast<const qvCompositeParameterVector&>(parameters);
    const qvParameterVector& target = p.GetPart(kTargetPart);
    if (r.size() != target.GetParameterCount()) r.resize(target.GetParameterCount(), 0.0);
    const qvLabTriple& lab = spectralConvert.SpectralToLab(ComputeSpectrum(p));
    predictedLab[0] = lab.L;
    predictedLab[1] = lab.a;
    predictedLab[2] = lab.b;
    for (uint32_t k = 0; k < 3 && k < r.size(); ++k) r[k] = target.GetValue(k) - predictedLab[k];
    return 0.0;
}

qvStdSpectrum qvPaperSpectralPrediction::FitToLab(const qvLabTriple& target) {
    qvCompositeParameterVector p;
    qvParameterVector aim(3);
    const double values[3] = {target.L, target.a, target.b};
    // Fixed, with both bounds equal to the value, so the minimizer cannot move the target towards
    // the prediction.
    for (uint32_t k = 0; k < 3; ++k) aim.SetParameter(k, values[k], qvParameterFixed, values[k], values[k]);
    // Parts are read back by index, so the order of the three AppendChild calls must agree with
    // kTargetPart, kPaperPart and kBrightenerPart.
    p.AppendChild(aim);
    qvParameterVector paper(2);
    paper.SetParameter(0, 1.0, qvParameterBounded, 0.5, 1.2);
    paper.SetParameter(1, 0.0, qvParameterFixed, -0.1, 0.1);
    p.AppendChild(paper);
    qvParameterVector brightener(1);
    brightener.SetParameter(0, 0.1, qvParameterBounded, 0.0, 0.3);
    p.AppendChild(brightener);

    qvLevenbergMarquardt minimizer(this);
    minimizer.maxIterations = 30;
    minimizer.relativeTolerance = 5e-6;
    minimizer.tolerance = 1e-9;
    minimizer.restart = false;

    // Gain and brightener with no tilt; then the tilt with the brightener
    // held; then the brightener again with the tilt held.
    minimizer.Minimize(p);
    p.SetPartStatus(kBrightenerPart, 0, qvParameterFixed);
    p.SetPartStatus(kPaperPart, 1, qvParameterBounded);
    minimizer.Minimize(p);
    p.SetPartStatus(kBrightenerPart, 0, qvParameterBounded);
    p.SetPartStatus(kPaperPart, 1, qvParameterFixed);
    minimizer.Minimize(p);

    // Evaluated again from the final parameters, because the member spectrum may still hold a
    // trial step of the minimizer.
    const qvStdSpectrum start = ComputeSpectrum(p);
    qvSpectralPrediction refine;
    return refine.Fit(start, target);
}

qvStdSpectrum qvPaperSpectralPrediction::PredictPaperSpectrum(const qvStdSpectrum& currentPaper,
                                                              const qvLabTriple& target) {
    qvStdSpectrum fitted = FitToLab(target);
    const qvLabTriple fittedLab = spectralConvert.SpectralToLab(fitted);
    const double dE = qvPaperDistance(fittedLab, spectralConvert.SpectralToLab(currentPaper));
    if (dE >= 2.0) return fitted;
    // The weight rises smoothly from 0 at dE = 0 to 1 at dE = 2, where it meets the early return
    // without a jump; dE = 1 gives 0.25 * 1 * 2 = 0.5. Small moves thus keep the shape of the
    // current paper's spectrum.
    const double w = 0.25 * dE * dE * (3.0 - dE);
    for (uint32_t i = 0; i < kSamples; ++i) fitted[i] = w * fitted[i] + (1.0 - w) * currentPaper[i];
    qvSpectralPrediction refine;
    // Blending shifts the colour away from the fitted one, so the mixture is fitted to the target
    // again.
    return refine.Fit(fitted, target);
}
