/*
 * Measures how far a patch of one colorant lies from paper in colour, relative to its solid, and
 * fits a curve to the result. qvCreateSCTVCurve has qvComputeSCTVSamples run the forward model
 * over the tints, then passes the samples to a Hermite fit. Paper and solid are measured before
 * the tints, because each sample is divided by the distance between them.
 */
#include "Curves/qvSCTVCurve.h"

#include <cmath>
#include <vector>

#include "Curves/qvFit1DHermiteCurve.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kSampleCount = 92;
constexpr uint32_t kFirstSpotChannel = 4;

// Euclidean distance of the V values (L + 116 a / 500, L, L - 116 b / 200).
double VDistance(const qvLabTriple& p, const qvLabTriple& q) {
    const double dL = p.L - q.L;
    const double d1 = dL + 116.0 * (p.a - q.a) / 500.0;
    const double d3 = dL - 116.0 * (p.b - q.b) / 200.0;
    return std::sqrt(d1 * d1 + dL * dL + d3 * d3);
}

qvLabTriple EvaluateLab(qvForwardModel& model, const qvDeviceCoord& device) {
    qvLabTriple lab;
    model.Evaluate(device, lab);
    return lab;
}

}  // namespace

void qvComputeSCTVSamples(const qvCountedPointer<qvForwardModel>& model, uint32_t channel,
                          std::vector<double>& x, std::vector<double>& y, double& base) {
    if (channel < kFirstSpotChannel) {
        throw qvArgumentException("Invalid channel number for the SCTV curve", QV_HERE);
    }
    qvForwardModel& fm = *model;
    const uint32_t n = fm.GetNumChannels();
    if (channel >= n) throw qvArgumentException("Invalid channel number for the SCTV curve", QV_HERE);

    base = 0.0;
    if (fm.m_DiscontinuityType == 1 && fm.m_XDiscontinuities.GetNumChannels() > channel) {
        base = fm.m_XDiscontinuities[channel];
    }
    // An onset of 1 would leave no range to sample; the negated form also refuses a value that is
    // not a number.
    if (!(base >= 0.0 && base < 1.0)) {
        throw qvArgumentException("Invalid discontinuity for the SCTV curve", QV_HERE);
    }

    qvDeviceCoord device(n);
    const qvLabTriple paper = EvaluateLab(fm, device);
    device[channel] = 1.0;
    const double ds = VDistance(EvaluateLab(fm, device), paper);
    if (!(ds > 0.0) || !std::isfinite(ds)) {
        throw qvArgumentException("Solid and paper have the same colour: no SCTV curve", QV_HERE);
    }

    x.assign(kSampleCount, 0.0);
    y.assign(kSampleCount, 0.0);
    for (uint32_t i = 0; i < kSampleCount; ++i) {
        // An onset of 0.09 gives steps of 0.91 / 91 = 0.01, so the tints run 0.09, 0.10 and on to
        // 1.
        const double t = i * (1.0 - base) / (kSampleCount - 1) + base;
        device[channel] = t;
        x[i] = t;
        y[i] = VDistance(EvaluateLab(fm, device), paper) / ds;
    }
    // Removes rounding, so that the last sample meets the end value of the fit exactly.
    x.back() = 1.0;
    y.back() = 1.0;
}

qvCountedPointer<qvCurve> qvCreateSCTVCurve(const qvCountedPointer<qvForwardModel>& model,
                                            uint32_t channel) {
    std::vector<double> x;
    std::vector<double> y;
    double base = 0.0;
    qvComputeSCTVSamples(model, channel, x, y, base);
    qvFit1DHermiteCurve fitter;
    fitter.yStart = 0.0;
    fitter.yEnd = 1.0;
    fitter.yEndPointsConstrained = true;
    fitter.monotonic = true;
    // The first sample supplies the height at the onset, which may lie above 0. Like the settings
    // above, this has to be in place before Fit runs.
    fitter.SetDiscontinuity(true, base, y[0]);
    return fitter.Fit(x, y);
}
