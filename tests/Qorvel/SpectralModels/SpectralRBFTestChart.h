// A spectral CMYK chart printed by the CMYK test model: the {0, 0.5, 1}
// grid (81 patches) followed by random patches, for fitting radial-basis-
// function models.
#pragma once

#include <random>
#include <vector>

#include "ForwardModels/qvTestModel.h"

struct RBFChart {
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
};

// Random device values of four channels, uniform in [0, 1].
inline std::vector<qvDeviceCoord> RBFRandomPoints(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<qvDeviceCoord> points;
    for (size_t i = 0; i < count; ++i) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) d[c] = unit(random);
        points.push_back(d);
    }
    return points;
}

inline RBFChart RBFTestChart(size_t randomPatches, uint32_t seed) {
    qvTestModel press({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    RBFChart chart;
    for (uint32_t k = 0; k < 81; ++k) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0, r = k; c < 4; ++c, r /= 3) d[c] = (r % 3) * 0.5;
        chart.coords.push_back(d);
    }
    const std::vector<qvDeviceCoord> random = RBFRandomPoints(randomPatches, seed);
    chart.coords.insert(chart.coords.end(), random.begin(), random.end());
    for (const qvDeviceCoord& d : chart.coords) {
        qvStdSpectrum s;
        press.EvaluateSpectrum(d, s);
        chart.spectra.push_back(s);
    }
    return chart;
}
