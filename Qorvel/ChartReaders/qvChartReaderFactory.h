// Loading any chart file by path: a file whose first line contains "<?xml"
// is read as CxF, any other file as CGATS.
#pragma once

#include <cstdint>

#include "ChartData/qvChartData.h"
#include "ChartData/qvDensityChartData.h"
#include "System/qvCountedPointer.h"
#include "Utilities/qvPath.h"

namespace qvChartReaderFactory {

// Raise qvFileNotFoundException (16) "File not found<path>" when the file
// cannot be opened; the chosen reader's exceptions pass unchanged.
qvCountedPointer<qvChartData> ReadChartData(const qvPath& path);
qvCountedPointer<qvDensityChartData> ReadDensityChartData(const qvPath& path,
                                                          uint32_t densityStandard);

}  // namespace qvChartReaderFactory
