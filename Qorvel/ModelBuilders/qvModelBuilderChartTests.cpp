#include "ModelBuilders/qvModelBuilderChartTests.h"

#include <string>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartData/qvSpectralChartData.h"
#include "Utilities/qvException.h"

namespace {

// A chart name the inkings do not know, or a process of colorants they have
// no charts for, is no match.
bool qvModelBuilderChartMatches(const qvChartData& chart, const char* process, const char* name) {
    try {
        return qvChartMatchesChartType(chart, std::string(process) + " " + name);
    } catch (const qvNotSupportedException& e) {
        if (e.GetMessage() == "Unsupported chart" || e.GetMessage() == "Unsupported colorant specified") {
            return false;
        }
        throw;
    }
}

}  // namespace

bool qvIsCellularChart(const qvChartData& chart) {
    const std::string& process = chart.GetDeviceSpace().GetDeviceSpaceID();
    bool result = false;
    if (process == qvCMYKColorants) {
        result = qvModelBuilderChartMatches(chart, qvCMYKColorants, qvIT873Chart);
    }
    return qvModelBuilderChartMatches(chart, process.c_str(), qvCompactChart) || result;
}

bool qvIsP2PChart(const qvChartData& chart) {
    if (chart.GetDeviceSpace().GetDeviceSpaceID() != qvCMYKColorants) return false;
    const bool p25 = qvModelBuilderChartMatches(chart, qvCMYKColorants, qvP2P25Chart);
    const bool p51 = qvModelBuilderChartMatches(chart, qvCMYKColorants, qvP2P51Chart);
    return p25 || p51;
}

bool qvIsSpectralRBFChart(const qvChartData& chart) {
    if (dynamic_cast<const qvSpectralChartData*>(&chart) == nullptr) return false;
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    if (n >= 32) return false;
    const auto& coords = chart.GetDeviceCoords();
    const size_t patches = std::min<size_t>(chart.GetPatchCount(), coords.size());
    qvDeviceCoord node(n);
    for (uint64_t index = 0; index < (uint64_t(1) << n); ++index) {
        double sum = 0.0;
        for (uint32_t c = 0; c < n; ++c) {
            node[c] = static_cast<double>((index >> c) & 1u);
            sum += node[c];
        }
        if (sum >= 2.5) continue;
        bool found = false;
        for (size_t p = 0; p < patches && !found; ++p) found = coords[p] == node;
        if (!found) return false;
    }
    return true;
}
