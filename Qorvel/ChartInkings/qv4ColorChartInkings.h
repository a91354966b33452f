// CMYK inkings: the published targets (IT8.7/4, ECI2002, IT8.7/3), the fixed
// 8-bit charts (P2P25, P2P51, RW620) and the generated charts (Full, Compact,
// RW, RWv2).
#pragma once

#include <string>
#include <vector>

#include "ChartInkings/qvChartInkings.h"

class qv4ColorChartInkings : public qvChartInkings {
public:
    explicit qv4ColorChartInkings(const qvDeviceSpace& space);
    ~qv4ColorChartInkings() override;
    void MakeChart(const std::string& chartName, std::vector<qvDeviceCoord>& patches) const override;
    static std::vector<std::string> GetChartNames();
};
