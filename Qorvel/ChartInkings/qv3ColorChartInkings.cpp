/*
 * Makes a cubic RGB grid in a scratch list and appends it to the caller's patches in shuffled
 * order, with the level count looked up from the chart name.
 */
#include "ChartInkings/qv3ColorChartInkings.h"

#include "Interpolation/qvGridIndices.h"
#include "Utilities/qvException.h"

namespace {

const char* const kThreeColorCharts[3] = {"1728 chart", "2744 chart", "4096 chart"};
// Entry i goes with name i above; its cube is the patch count in that name, as 12 * 12 * 12 =
// 1728.
const uint32_t kThreeColorLevels[3] = {12, 14, 16};

}  // namespace

qv3ColorChartInkings::qv3ColorChartInkings(const qvDeviceSpace& space) : qvChartInkings(space) {}

qv3ColorChartInkings::~qv3ColorChartInkings() = default;

std::vector<std::string> qv3ColorChartInkings::GetChartNames() {
    std::vector<std::string> names;
    for (const char* chart : kThreeColorCharts) names.push_back(std::string("RGB ") + chart);
    return names;
}

void qv3ColorChartInkings::MakeChart(const std::string& chartName,
                                     std::vector<qvDeviceCoord>& patches) const {
    const std::string chart = chartName.substr(NumChannels() + 1);
    uint32_t levels = 0;
    for (size_t i = 0; i < 3 && levels == 0; ++i) {
        if (chart == kThreeColorCharts[i]) levels = kThreeColorLevels[i];
    }
    // Zero still means that no name matched. The name is tested before the channel count, so an
    // unknown name throws the unsupported exception whatever the space.
    if (levels == 0) throw qvNotSupportedException("Unsupported chart", QV_HERE);
    if (NumChannels() != 3) {
        throw qvArgumentOutOfRangeException("The RGB charts need three channels", QV_HERE);
    }
    qvGridIndices grid(3);
    grid.SetUniformGrid(levels);
    std::vector<qvDeviceCoord> working;
    AddGridPatches(grid, working);
    std::vector<uint32_t> order;
    const uint32_t count = levels * levels * levels;
    MakeShuffledOrder(count, count, order);
    AddPatchesByIndex(order, working, patches);
}
