/*
 * Turns a two-colour chart name into a tint grid by matching the part after the first blank
 * against a table and handing the step count found there to qvAppendShuffledTintGrid, which
 * appends the shuffled patches.
 */
#include "ChartInkings/qv2ColorChartInkings.h"

#include <stdexcept>

#include "Utilities/qvException.h"

namespace {

const char* const kTwoColorPrefix = "2CC";
const char* const kTwoColorGrids[3] = {"144 2C chart", "196 2C chart", "256 2C chart"};
// Entry i belongs to name i of kTwoColorGrids, and its square is the count in that name: 14 * 14 =
// 196.
const uint32_t kTwoColorSteps[3] = {12, 14, 16};

}  // namespace

qv2ColorChartInkings::qv2ColorChartInkings(const qvDeviceSpace& space) : qvChartInkings(space) {}

qv2ColorChartInkings::~qv2ColorChartInkings() = default;

std::vector<std::string> qv2ColorChartInkings::FindAvailableCharts() {
    std::vector<std::string> names;
    for (const char* grid : kTwoColorGrids) names.push_back(std::string(kTwoColorPrefix) + " " + grid);
    return names;
}

void qv2ColorChartInkings::MakeChart(const std::string& chartName,
                                     std::vector<qvDeviceCoord>& patches) const {
    const size_t blank = chartName.find(' ');
    if (blank == std::string::npos) throw std::out_of_range("The chart name has no chart part");
    const std::string chart = chartName.substr(blank + 1);
    for (size_t i = 0; i < 3; ++i) {
        if (chart == kTwoColorGrids[i]) {
            qvAppendShuffledTintGrid(*this, kTwoColorSteps[i], patches);
            return;
        }
    }
    throw qvNotSupportedException("Unsupported chart", QV_HERE);
}
