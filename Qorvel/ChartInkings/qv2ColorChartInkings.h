// Two-colour inkings: square tint grids of 12, 14 or 16 steps per channel in a
// fixed shuffled order. The chart part is what follows the name's first blank,
// so a listed name ("2CC 144 2C chart") and one with the two colorant letters
// ("CM 144 2C chart") make the same chart.
#pragma once

#include <string>
#include <vector>

#include "ChartInkings/qvChartInkings.h"

class qv2ColorChartInkings : public qvChartInkings {
public:
    explicit qv2ColorChartInkings(const qvDeviceSpace& space);
    ~qv2ColorChartInkings() override;
    void MakeChart(const std::string& chartName, std::vector<qvDeviceCoord>& patches) const override;
    // The two-channel chart list.
    static std::vector<std::string> FindAvailableCharts();
};
