// The Saunderson correction between measured and internal reflectance, with
// the surface term k0, the external reflection k1 and the internal
// reflection k2 (g = (1 - k1)(1 - k2)). Neither direction clamps.
#pragma once

#include <vector>

#include "ColorSpaces/qvStdSpectrum.h"

inline qvStdSpectrum qvSaundersonToInternal(const std::vector<double>& k, const qvStdSpectrum& measured) {
    const double g = (1.0 - k[1]) * (1.0 - k[2]);
    qvStdSpectrum r;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        const double d = measured[i] - k[0];
        r[i] = d / (g + k[2] * d);
    }
    return r;
}

inline double qvSaundersonToMeasured(const std::vector<double>& k, double internal) {
    return k[0] + (1.0 - k[1]) * (1.0 - k[2]) * internal / (1.0 - k[2] * internal);
}

inline qvStdSpectrum qvSaundersonToMeasured(const std::vector<double>& k, const qvStdSpectrum& internal) {
    qvStdSpectrum r;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) r[i] = qvSaundersonToMeasured(k, internal[i]);
    return r;
}
