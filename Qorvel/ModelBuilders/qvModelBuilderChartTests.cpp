/*
 * Decides which kinds of model a chart can serve, and refuses charts whose measurements or
 * colorant coverage cannot carry one. The tests by chart name go through one helper that turns two
 * known errors into a plain no, while the spectral test searches the patches itself. The functions
 * keep no state and leave the chart unchanged, so their order does not matter;
 * qvCheckChartForModel gives its verdict by throwing.
 */
#include "ModelBuilders/qvModelBuilderChartTests.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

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
        // The two cases are told apart from other errors by their message text alone, so rewording
        // it where it is thrown would turn a plain no into an exception here.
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
    // Each bit of index is one channel: with four channels, index 5 (binary 0101) sets channels 0
    // and 2 solid. The coordinates are 0 or 1, so a sum limit of 2.5 keeps up to two solids, which
    // leaves 1 + 4 + 6 = 11 of the 16 combinations to be found.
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

void qvCheckChartForModel(const qvChartData& chart) {
    const std::vector<qvLabTriple>& lab = chart.GetLabValues();
    for (size_t i = 0; i < lab.size(); ++i) {
        const double values[3] = {lab[i].L, lab[i].a, lab[i].b};
        const char* const names[3] = {"L*", "a*", "b*"};
        for (int k = 0; k < 3; ++k) {
            // Exactly 1000 is still accepted; the finiteness test is what catches NaN.
            if (std::isfinite(values[k]) && std::fabs(values[k]) <= 1000.0) continue;
            char value[32];
            // to_chars writes no terminating zero, so the string is cut at end.ptr.
            const auto end = std::to_chars(value, value + sizeof value, values[k], std::chars_format::general, 6);
            std::string message = "Chart measurement out of range: " + std::string(names[k]) + " of " +
                                  std::string(value, end.ptr) + " in row " + std::to_string(i + 1);
            const std::string& id = chart.GetSampleId(static_cast<uint32_t>(i));
            if (!id.empty()) message += " (sample " + id + ")";
            throw qvArgumentInvalidException(message, QV_HERE);
        }
    }
    const qvDeviceSpace& space = chart.GetDeviceSpace();
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    for (uint32_t c = 0; c < space.GetNumChannels(); ++c) {
        // Coordinates too short for this channel are passed over, and a chart without patches
        // leaves largest at 0 and is refused. A largest value of exactly 0.5 is refused too.
        double largest = 0.0;
        for (const qvDeviceCoord& coord : coords) {
            if (c < coord.GetNumChannels()) largest = std::max(largest, coord[c]);
        }
        if (largest > 0.5) continue;
        throw qvNotSupportedException("Chart contents insufficient for building model: no patch prints more "
                                      "than half of channel " + std::to_string(c + 1) + " (" +
                                          space.GetColorantName(c) + ")",
                                      QV_HERE);
    }
}
