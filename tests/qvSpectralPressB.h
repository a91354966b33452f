// Known press B for the spectral model tests: the CMYK test model's paper and
// solid inks as Beer-Lambert layers (Saunderson 0, 0.04, 0.6) giving the 16
// overprints, mixed by Demichel weights under Yule-Nielsen n = 1.7, with a
// dot gain of d + 4 g d (1 - d), g = 0.03, 0.04, 0.03, 0.05 for C, M, Y, K.
#pragma once

#include <cmath>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ForwardModels/qvTestModel.h"

class qvSpectralPressB {
public:
    static constexpr double kN = 1.7;
    static constexpr double kGain[4] = {0.03, 0.04, 0.03, 0.05};

    qvSpectralPressB() {
        const qvColorant inks[4] = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack};
        const qvStdSpectrum& paper = qvTestModel::PaperSpectrum();
        qvStdSpectrum solids[4];
        for (int c = 0; c < 4; ++c) qvTestModel::SolidSpectrum(inks[c], solids[c]);
        for (int k = 0; k < 16; ++k) {
            for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
                const double p = Internal(paper[j]);
                double internal = p;
                for (int c = 0; c < 4; ++c) {
                    if (k & (8 >> c)) internal *= Internal(solids[c][j]) / p;
                }
                primaries[k][j] = std::pow(Measured(internal), 1.0 / kN);
            }
        }
    }

    // The reflectance at C, M, Y, K in [0, 1].
    qvStdSpectrum Spectrum(const qvDeviceCoord& d) const {
        double a[4];
        for (int c = 0; c < 4; ++c) a[c] = d[c] + 4.0 * kGain[c] * d[c] * (1.0 - d[c]);
        qvStdSpectrum s;
        for (int k = 0; k < 16; ++k) {
            double w = 1.0;
            for (int c = 0; c < 4; ++c) w *= (k & (8 >> c)) ? a[c] : 1.0 - a[c];
            if (w == 0.0) continue;
            for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) s[j] += w * primaries[k][j];
        }
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) s[j] = std::pow(s[j], kN);
        return s;
    }

    static double Internal(double r) { return r / ((1 - 0.04) * (1 - 0.6) + 0.6 * r); }
    static double Measured(double i) { return (1 - 0.04) * (1 - 0.6) * i / (1 - 0.6 * i); }

private:
    // Overprint k: bit 8 cyan, 4 magenta, 2 yellow, 1 black; as R^(1/n).
    qvStdSpectrum primaries[16];
};
