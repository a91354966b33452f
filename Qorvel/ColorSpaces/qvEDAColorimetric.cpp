/*
 * Measures how far a tint has moved from paper towards solid, as a ratio of differences. In the
 * colorimetric route a component index is chosen for the channel, the model supplies paper and
 * solid XYZ, and the chosen component of each goes into the ratio; the caller joins these steps.
 * The spectral route does it in one call against a stored paper spectrum. Both refuse a solid that
 * equals the paper.
 */
#include "ColorSpaces/qvEDAColorimetric.h"

#include "ColorSpaces/qvDeviceCoord.h"
#include "ForwardModels/qvForwardModel.h"

#include <cmath>

#include "Utilities/qvException.h"

namespace {
// Component of a process colorant, or -1 for the largest-value rule.
int32_t ProcessComponent(qvColorant colorant) {
    switch (colorant) {
        case qvColorantCyan:
            return 0;
        case qvColorantMagenta:
            return 1;
        case qvColorantYellow:
            return 2;
        case qvColorantBlack:
            return 1;
        default:
            return -1;
    }
}

// A fixed index wins over the values. Otherwise the strict comparison keeps the earliest of equal
// maxima: {20, 45, 45} selects 1.
uint32_t SelectComponent(const double (&values)[3], uint32_t channel, const qvDeviceSpace& space) {
    const int32_t fixed = ProcessComponent(space.GetColorant(channel));
    if (fixed >= 0) return static_cast<uint32_t>(fixed);
    uint32_t best = 0;
    for (uint32_t i = 1; i < 3; ++i)
        if (values[i] > values[best]) best = i;
    return best;
}
}  // namespace

// Linear and unclipped, so the input scale carries over and results may be negative: (0, 0, 100)
// gives about (-5.11, 2.05, 121.18).
std::vector<double> qvEDAColorimetric(const std::vector<double>& xyz) {
    if (xyz.size() != 3) throw qvArgumentInvalidException(QV_HERE);
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    return {1.3459433 * x - 0.2556075 * y - 0.0511118 * z,
            -0.5445989 * x + 1.5081673 * y + 0.0205351 * z, 0.0 * x + 0.0 * y + 1.2118128 * z};
}

uint32_t qvEDASelectXYZComponent(const std::vector<double>& xyz, uint32_t channel,
                                 const qvDeviceSpace& space) {
    if (xyz.size() != 3) {
        throw qvArgumentInvalidException("XYZ value must have 3 components", QV_HERE);
    }
    const double values[3] = {xyz[0], xyz[1], xyz[2]};
    return SelectComponent(values, channel, space);
}

uint32_t qvEDASelectRGBComponent(const qvRGB& rgb, uint32_t channel, const qvDeviceSpace& space) {
    const double values[3] = {rgb.r, rgb.g, rgb.b};
    return SelectComponent(values, channel, space);
}

qvXYZ qvEDASolidXYZ(qvForwardModel& model, uint32_t channel) {
    // Must come before the write to device[channel]; with four channels, 0 to 3 pass.
    if (channel >= model.GetNumChannels())
        throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    qvDeviceCoord device(model.GetNumChannels());
    device[channel] = 1.0;
    qvXYZ xyz(0.0, 0.0, 0.0);
    model.EvaluateXYZ(device, xyz);
    return xyz;
}

qvXYZ qvEDAPaperXYZ(qvForwardModel& model) {
    const qvDeviceCoord device(model.GetNumChannels());
    qvXYZ xyz(0.0, 0.0, 0.0);
    model.EvaluateXYZ(device, xyz);
    return xyz;
}

// The result is not clamped: paper 80, solid 20 and tint 50 give 30 / 60 = 0.5, while a tint of 10
// gives about 1.17.
double qvEDARatio(double paper, double solid, double tint) {
    const double denominator = paper - solid;
    // The finite test also catches a NaN or infinite paper or solid; the tint is not checked.
    if (denominator == 0.0 || !std::isfinite(denominator)) {
        throw qvArgumentInvalidException("EDA ratio needs a solid that differs from the paper",
                                         QV_HERE);
    }
    return (paper - tint) / denominator;
}

qvIBNVConvert::qvIBNVConvert(const qvStdSpectrum& paperSpectrum) : paper(paperSpectrum) {}

qvIBNVConvert::~qvIBNVConvert() = default;

// Dividing by the paper gives each sample the same weight, whatever the paper's level there. With
// flat spectra of paper 0.8, tint 0.5 and solid 0.2 the sums are 36, 22.5 and 9, so the result is
// 13.5 / 27 = 0.5.
double qvIBNVConvert::Convert(const qvStdSpectrum& tint, const qvStdSpectrum& solid) const {
    double paperSum = 0.0, tintSum = 0.0, solidSum = 0.0;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        if (paper[i] == 0.0) {
            throw qvArgumentInvalidException("IBNV conversion needs a paper spectrum without zeros",
                                             QV_HERE);
        }
        paperSum += paper[i] / paper[i];
        tintSum += tint[i] / paper[i];
        solidSum += solid[i] / paper[i];
    }
    const double denominator = paperSum - solidSum;
    if (denominator == 0.0 || !std::isfinite(denominator)) {
        throw qvArgumentInvalidException(
            "IBNV conversion needs a solid that differs from the paper", QV_HERE);
    }
    return (paperSum - tintSum) / denominator;
}
