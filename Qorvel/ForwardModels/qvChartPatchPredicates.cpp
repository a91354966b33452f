/*
 * Decides each test by counting coordinate values that are, or are not, exactly 0.0 or 1.0.
 */
#include "ForwardModels/qvChartPatchPredicates.h"

#include <cstdint>
#include <vector>

namespace {

uint32_t ChartPatchExtraInUse(const qvDeviceCoord& coord) {
    const std::vector<double>& v = coord.GetCoords();
    uint32_t count = 0;
    // Starting at index 4, a coordinate of four or fewer channels counts 0.
    for (size_t i = 4; i < v.size(); ++i)
        if (!(v[i] == 0.0)) ++count;
    return count;
}

}  // namespace

bool qvIsPrimaryOrSingleColorantPatch(const qvDeviceCoord& coord) {
    uint32_t zeros = 0, ones = 0;
    for (double v : coord.GetCoords()) {
        if (v == 0.0) ++zeros;
        else if (v == 1.0) ++ones;
    }
    const uint32_t n = coord.GetNumChannels();
    // (0, 0.3, 0, 0) passes by 3 + 1 == 4 and (1, 1, 0, 0) by 2 + 2 == 4; (1, 0.5, 0, 0) reaches
    // only 3 in both sums and fails.
    return zeros + 1 == n || zeros + ones == n;
}

bool qvIsPaperOrSingleColorantPatch(const qvDeviceCoord& coord) {
    uint32_t inUse = 0;
    for (double v : coord.GetCoords())
        if (!(v == 0.0)) ++inUse;
    return inUse < 2;
}

bool qvHasNoExtraChannel(const qvDeviceCoord& coord) { return ChartPatchExtraInUse(coord) == 0; }

bool qvHasExtraChannel(const qvDeviceCoord& coord) { return ChartPatchExtraInUse(coord) > 0; }
