// RGB inkings: cubic grids of 12, 14 or 16 levels per channel, shuffled whole.
#pragma once

#include <string>
#include <vector>

#include "ChartInkings/qvChartInkings.h"

class qv3ColorChartInkings : public qvChartInkings {
public:
    explicit qv3ColorChartInkings(const qvDeviceSpace& space);
    ~qv3ColorChartInkings() override;
    void MakeChart(const std::string& chartName, std::vector<qvDeviceCoord>& patches) const override;
    static std::vector<std::string> GetChartNames();
};
