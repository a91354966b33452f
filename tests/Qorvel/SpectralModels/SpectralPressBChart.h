// A small chart of press B that the spectral Neugebauer builder takes (the
// {0, 0.4, 1} nodes, every channel alone in steps of 0.1 and 40 seeded random
// rows), and seeded random rows for hold-outs.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "qvSpectralPressBChart.h"

// Seeded device values in [0, 1] (a 64-bit linear congruential generator).
inline std::vector<qvDeviceCoord> SpectralPressBRandomRows(size_t count, uint64_t seed) {
    std::vector<qvDeviceCoord> rows;
    uint64_t state = seed;
    for (size_t k = 0; k < count; ++k) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            d[c] = static_cast<double>(state >> 11) / 9007199254740992.0;
        }
        rows.push_back(d);
    }
    return rows;
}

inline std::vector<qvDeviceCoord> SpectralPressBChartRows() {
    std::vector<qvDeviceCoord> rows;
    const double levels[3] = {0.0, 0.4, 1.0};
    for (uint32_t k = 0; k < 81; ++k) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0, rest = k; c < 4; ++c, rest /= 3) d[3 - c] = levels[rest % 3];
        rows.push_back(d);
    }
    for (uint32_t c = 0; c < 4; ++c) {
        for (int step : {1, 2, 3, 5, 6, 7, 8, 9}) {
            qvDeviceCoord d(4);
            d[c] = step / 10.0;
            rows.push_back(d);
        }
    }
    for (const qvDeviceCoord& d : SpectralPressBRandomRows(40, 7)) rows.push_back(d);
    return rows;
}

// The small chart, printed by press B.
inline qvCountedPointer<qvSpectralChartData> SpectralPressBChart() {
    return qvSpectralPressBChart::Print(SpectralPressBChartRows(), qvSpectralPressBChart::PressB);
}
