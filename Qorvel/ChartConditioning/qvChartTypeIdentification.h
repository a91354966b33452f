// Whether a measured chart is one of the engine's standard test charts: the
// comparison of a chart's patches with a standard chart's patch set, the
// standard-chart test and the chart-type code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChartData/qvChartBase.h"
#include "ChartData/qvChartData.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "System/qvCountedPointer.h"
#include "Utilities/qvDictionary.h"

// floor(v * 255 + 0.5) as a signed 32-bit integer (saturated).
int32_t qvDeviceValue8Bit(double value);

// Orders device coordinates by their 8-bit values, channel by channel. A
// coordinate that agrees with a longer one on all its channels is less.
struct qvDeviceCoordLess8Bit {
    bool operator()(const qvDeviceCoord& a, const qvDeviceCoord& b) const;
};

// Chart names shared with the chart inkings.
extern const char* const qvCompactChart;       // "Compact chart"
extern const char* const qvFullChart;          // "Full chart"
extern const char* const qvRWChart;            // "RW chart"
extern const char* const qvRWv2Chart;          // "RWv2 chart"
extern const char* const qvIT874Chart;         // "IT8.7/4 chart"
extern const char* const qvECI2002Chart;       // "ECI2002 chart"
extern const char* const qvP2P25Chart;         // "P2P25 chart"
extern const char* const qvP2P51Chart;         // "P2P51 chart"
extern const char* const qvIT873Chart;         // "[IT8.7/3 chart]"
extern const char* const qvRW620Chart;         // "[RW620 chart]"
extern const char* const qvCMYKColorants;      // "CMYK"
extern const char* const qvPlenarChart;        // "[Plenar chart]"
extern const char* const qvCMYKRColorants;     // "CMYKR"
extern const char* const qvCMYKGColorants;     // "CMYKG"
extern const char* const qvCMYKBColorants;     // "CMYKB"
extern const char* const qvCMYKRGColorants;    // "CMYKRG"
extern const char* const qvCMYKGBColorants;    // "CMYKGB"
extern const char* const qvCMYKRBColorants;    // "CMYKRB"
extern const char* const qvCMYKRGBColorants;   // "CMYKRGB"

// Chart-type codes of qvIdentifyChartType.
enum : uint32_t {
    qvChartTypeNone = 0,
    qvChartTypeP2P25 = 1,
    qvChartTypeOther = 2,
    qvChartTypeP2P51 = 3,
};

// The patch sets of the standard charts, as the chart inkings produce them.
// A chart-type name is the colorant letters, a space and a chart name.
class qvStandardChartSource {
public:
    virtual ~qvStandardChartSource();
    // The named chart's patches; qvNotSupportedException "Unsupported
    // chart" for a chart name the inkings of that channel count do not know.
    virtual std::vector<qvDeviceCoord> CreateChartInkings(const std::string& chartTypeName) const = 0;
    // The chart-type names available for a channel count.
    virtual std::vector<std::string> FindAvailableCharts(uint32_t channels) const = 0;
};

// The engine's chart inkings, through the chart-inkings factory.
const qvStandardChartSource& qvEngineStandardCharts();

// Whether the chart's patches cover the patch set of the named chart.
bool qvChartMatchesChartType(const qvChartBase& chart, const std::string& chartTypeName,
                             const qvStandardChartSource& source);
bool qvChartMatchesChartType(const qvChartBase& chart, const std::string& chartTypeName);

// Whether the chart is one of the standard charts for its device space.
// Chart names the inkings do not know count as not matching.
bool qvIsStandardChart(const qvChartBase& chart, const qvStandardChartSource& source);
bool qvIsStandardChart(const qvChartBase& chart);

// The chart-type code; options are not read.
uint32_t qvIdentifyChartType(const qvCountedPointer<qvChartData>& chart,
                             const qvCountedPointer<qvDictionary>& options,
                             const qvStandardChartSource& source);
uint32_t qvIdentifyChartType(const qvCountedPointer<qvChartData>& chart,
                             const qvCountedPointer<qvDictionary>& options);
