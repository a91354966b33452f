// The chart tests by which the forward-model factory chooses among the
// chart-based builders, usable before (and by) the builders themselves.
#pragma once

#include "ChartData/qvChartData.h"

// A chart the cell model is built from: a CMYK chart covering the IT8.7/3
// chart, or any chart covering its process's compact chart.
bool qvIsCellularChart(const qvChartData& chart);
// A CMYK chart covering the P2P25 or the P2P51 chart.
bool qvIsP2PChart(const qvChartData& chart);
// A spectral chart holding a patch at every Neugebauer primary with at most
// two solid channels (the spectral radial-basis-function builder's test).
bool qvIsSpectralRBFChart(const qvChartData& chart);
// Refuses a chart that no builder can model faithfully, before any builder
// runs: a measured Lab value that is no number or lies beyond 1000 in any
// component (qvArgumentInvalidException naming the patch), or a channel that
// no patch prints at more than half its range, so that its solid would be
// extrapolated (qvNotSupportedException naming the channel).
void qvCheckChartForModel(const qvChartData& chart);
