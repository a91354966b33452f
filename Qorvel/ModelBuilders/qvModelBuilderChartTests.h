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
