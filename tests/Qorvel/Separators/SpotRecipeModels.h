// Known inks for the uber-separator and spot-recipe tests: the spectral test
// model of a colorant list seen media-relative (so that relative targets,
// the model and its white agree), targets that are its colours at random
// device values within a total ink limit, and CIEDE2000.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvTestModel.h"

inline qvCountedPointer<qvForwardModel> SpotRecipeRelativeModel(const std::vector<qvColorant>& colorants) {
    const qvCountedPointer<qvForwardModel> model(new qvTestModel(colorants));
    return qvCountedPointer<qvForwardModel>(new qvConnectedForwardModel(
        model, qvCountedPointer<qvConnector>(new qvAbsoluteToRelativeConnector(
                   model->m_ConvertXYZLab.GetReferenceWhite(), model->m_MediaWhite))));
}

inline const std::vector<qvColorant>& SpotRecipeCMYK() {
    static const std::vector<qvColorant> c{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack};
    return c;
}

inline const std::vector<qvColorant>& SpotRecipeCMYKOGV() {
    static const std::vector<qvColorant> c{qvColorantCyan,  qvColorantMagenta, qvColorantYellow, qvColorantBlack,
                                           qvColorantOrange, qvColorantGreen,  qvColorantViolet};
    return c;
}

// Random device values of n channels: each channel 0 or in [minimum, maximum]
// (a channel is off with probability offChance), scaled down to the sum limit.
inline std::vector<qvDeviceCoord> SpotRecipeDevices(uint32_t count, uint32_t n, const std::vector<double>& minimum,
                                                    const std::vector<double>& maximum, double sumLimit,
                                                    double offChance, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<qvDeviceCoord> devices;
    while (devices.size() < count) {
        qvDeviceCoord d(n);
        double sum = 0.0;
        for (uint32_t c = 0; c < n; ++c) {
            const double lo = minimum.empty() ? 0.0 : minimum[c], hi = maximum.empty() ? 1.0 : maximum[c];
            d[c] = unit(random) < offChance ? 0.0 : lo + (hi - lo) * unit(random);
            sum += d[c];
        }
        if (sum > sumLimit) continue;  // drawn again: scaling would break the minimums
        devices.push_back(d);
    }
    return devices;
}

inline double SpotRecipeDE00(const qvLabTriple& a, const qvLabTriple& b) {
    static const qvDeltaE2000Distance metric;
    return metric.Distance(a, b);
}
