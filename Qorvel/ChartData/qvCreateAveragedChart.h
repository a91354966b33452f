// One chart from several measurements of a chart: plain averaging matches
// patches by sample identifier, spatial averaging by device values to the
// thousandth. Each patch carries the robust mean of its group.
#pragma once

#include <vector>

#include "ChartData/qvChartData.h"
#include "ChartData/qvDensityChartData.h"
#include "ChartData/qvSpectralChartData.h"
#include "System/qvCountedPointer.h"

// The lists hold at least one chart. A list whose charts are all spectral
// gives a spectral chart (seen as the list's class).
qvChartData* qvCreateAveragedChart(const std::vector<qvCountedPointer<qvChartData>>& charts, bool spatial);
qvSpectralChartData* qvCreateAveragedChart(const std::vector<qvCountedPointer<qvSpectralChartData>>& charts,
                                           bool spatial);
qvDensityChartData* qvCreateAveragedChart(const std::vector<qvCountedPointer<qvDensityChartData>>& charts,
                                          bool spatial);
