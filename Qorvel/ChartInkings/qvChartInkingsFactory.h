// The one entry to the built-in test charts: the chart names offered for a
// channel count, and the patches of a chart made from its full name.
#pragma once

#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"

class qvDictionary;

class qvChartInkingsFactory {
public:
    // The names for the channel count in the uint32 item "Channels" (4 when
    // it cannot be read); counts outside 1 to 7 raise qvNotSupportedException
    // "Unsupported number of channels".
    static std::vector<std::string> FindAvailableCharts(const qvDictionary& options);
    // The chart's patches; the prefix before the first blank names one
    // colorant per letter ("2CC" two generic colorants), the rest the chart.
    static std::vector<qvDeviceCoord> CreateChartInkings(const std::string& chartName);
};
