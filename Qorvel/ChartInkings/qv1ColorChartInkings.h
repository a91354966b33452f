// One-colour inkings: tint ramps of 21 or 33 steps in a fixed shuffled order.
// The CMYK target names of the one-channel list are passed to the CMYK inkings.
#pragma once

#include <string>
#include <vector>

#include "ChartInkings/qvChartInkings.h"

class qv1ColorChartInkings : public qvChartInkings {
public:
    explicit qv1ColorChartInkings(const qvDeviceSpace& space);
    ~qv1ColorChartInkings() override;
    void MakeChart(const std::string& chartName, std::vector<qvDeviceCoord>& patches) const override;
    // The one-channel chart list.
    static std::vector<std::string> FindAvailableCharts();
};
