// Sub-charts: the patches whose device values lie inside per-channel bounds,
// optionally reduced to some channels, as a new chart of the source's kind.
#pragma once

#include <cstdint>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ChartData/qvDensityChartData.h"
#include "ChartData/qvSpectralChartData.h"
#include "System/qvCountedPointer.h"

// Per channel: lower below -0.1 makes an equal channel (its value must match
// the first equal channel's within 0.005); lower above 0 or upper below 1 a
// range channel (lower <= v <= upper); anything else a free channel. Bounds
// of another channel count throw qvException 13.
qvCountedPointer<std::vector<uint32_t>> qvFindSubChartPatches(const qvChartBase& chart,
                                                              const qvDeviceCoord& lower,
                                                              const qvDeviceCoord& upper);
qvCountedPointer<qvDeviceSpace> qvSubDeviceSpace(const qvDeviceSpace& space,
                                                 const std::vector<bool>& mask);
qvCountedPointer<std::vector<qvDeviceCoord>> qvReduceDeviceCoords(
    const std::vector<qvDeviceCoord>& coords, const std::vector<bool>& mask);

qvCountedPointer<qvDensityChartData> qvExtractSubChart(const qvDensityChartData& chart,
                                                       const qvDeviceCoord& lower,
                                                       const qvDeviceCoord& upper);
qvCountedPointer<qvDensityChartData> qvExtractSubChart(const qvDensityChartData& chart,
                                                       const qvDeviceCoord& lower,
                                                       const qvDeviceCoord& upper,
                                                       const std::vector<bool>& mask);
// A spectral source gives a spectral chart.
qvCountedPointer<qvChartData> qvExtractSubChart(const qvChartData& chart,
                                                const qvDeviceCoord& lower,
                                                const qvDeviceCoord& upper);
qvCountedPointer<qvChartData> qvExtractSubChart(const qvChartData& chart,
                                                const qvDeviceCoord& lower,
                                                const qvDeviceCoord& upper,
                                                const std::vector<bool>& mask);
qvCountedPointer<qvSpectralChartData> qvExtractSubChart(const qvSpectralChartData& chart,
                                                        const qvDeviceCoord& lower,
                                                        const qvDeviceCoord& upper);
qvCountedPointer<qvSpectralChartData> qvExtractSubChart(const qvSpectralChartData& chart,
                                                        const qvDeviceCoord& lower,
                                                        const qvDeviceCoord& upper,
                                                        const std::vector<bool>& mask);
