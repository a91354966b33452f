/*
 * Builds a one-channel tint ramp and appends it to the caller's list in a shuffled but repeatable
 * order. MakeChart strips the colorant prefix from the name, chooses a step count and passes it to
 * qvAppendShuffledTintGrid. That free function takes its channel count from the inkings it is
 * given, so the two-colour charts build their grids through it as well.
 */
#include "ChartInkings/qv1ColorChartInkings.h"

#include "ChartInkings/qv4ColorChartInkings.h"
#include "Interpolation/qvGridIndices.h"
#include "Utilities/qvException.h"

namespace {

const char* const kOneColorSharedCharts[4] = {"IT8.7/4 chart", "ECI2002 chart", "[IT8.7/3 chart]", "RW chart"};
const char* const kOneColorPrefix = "A";
const char* const kOneColorCMYKPrefix = "CMYK";

}  // namespace

void qvAppendShuffledTintGrid(const qvChartInkings& inkings, uint32_t steps,
                              std::vector<qvDeviceCoord>& patches) {
    qvGridIndices grid(inkings.GetDeviceSpace().GetNumChannels());
    grid.SetUniformGrid(steps);
    // A list of its own lets the order count from 0 even when patches already holds entries.
    std::vector<qvDeviceCoord> working;
    inkings.AddGridPatches(grid, working);
    std::vector<uint32_t> order;
    // The patch count is both length and seed, so charts of equal size share one order; 12 steps
    // on two channels give 144 patches and seed 144.
    qvChartInkings::MakeShuffledOrder(static_cast<uint32_t>(working.size()),
                                      static_cast<uint32_t>(working.size()), order);
    inkings.AddPatchesByIndex(order, working, patches);
}

qv1ColorChartInkings::qv1ColorChartInkings(const qvDeviceSpace& space) : qvChartInkings(space) {}

qv1ColorChartInkings::~qv1ColorChartInkings() = default;

std::vector<std::string> qv1ColorChartInkings::FindAvailableCharts() {
    const std::string a = std::string(kOneColorPrefix) + " ";
    const std::string cmyk = std::string(kOneColorCMYKPrefix) + " ";
    return {a + "21 chart",
            a + "33 chart",
            cmyk + kOneColorSharedCharts[2],
            cmyk + kOneColorSharedCharts[0],
            cmyk + kOneColorSharedCharts[1],
            cmyk + kOneColorSharedCharts[3]};
}

void qv1ColorChartInkings::MakeChart(const std::string& chartName,
                                     std::vector<qvDeviceCoord>& patches) const {
    const std::string chart = chartName.substr(NumChannels() + 1);
    for (const char* shared : kOneColorSharedCharts) {
        if (chart == shared) {
            qv4ColorChartInkings(qvDeviceSpace::CMYKSpace).MakeChart(chartName, patches);
            return;
        }
    }
    uint32_t steps = 0;
    if (chart == "21 chart") {
        steps = 21;
    } else if (chart == "33 chart") {
        steps = 33;
    } else {
        throw qvNotSupportedException("Unsupported chart", QV_HERE);
    }
    qvAppendShuffledTintGrid(*this, steps, patches);
}
