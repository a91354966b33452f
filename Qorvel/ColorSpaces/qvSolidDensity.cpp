// The solid density of a channel, from the density chart's solid patches.
#include "ChartData/qvExtractSubChart.h"
#include "ColorSpaces/qvDensity.h"
#include "Utilities/qvException.h"
#include "Utilities/qvUtility.h"

// Describes the solid as a coordinate with 1.0 in the requested channel, passes it as both bounds
// of the sub-chart extraction, and averages the densities of what comes back.
qvDensity qvDensity::SolidDensity(const qvDensityChartData& chart, int32_t channel) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    // With four channels, 3 is the last accepted index and 4 throws.
    if (channel < 0 || static_cast<uint32_t>(channel) >= n) {
        throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    }
    qvDeviceCoord solid(n);
    solid[static_cast<uint32_t>(channel)] = 1.0;
    const qvCountedPointer<qvDensityChartData> solids = qvExtractSubChart(chart, solid, solid);
    return qvAverage(solids->GetDensities());
}
