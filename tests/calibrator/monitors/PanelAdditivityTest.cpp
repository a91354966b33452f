// The simulated panels against the engine's additivity test of display
// charts (limit 0.18, as display calibration starts): red, green and blue
// measured apart add up to white on a normal panel, and fall short on a panel
// that loses light where channels overlap.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ModelBuilders/qvMatrixTRCModelBuilder.h"
#include "qvpClock.h"
#include "qvpSimPanel.h"

namespace {

qvChartData PanelAdditivityChart(const qvpSimPanel& panel) {
    const double patches[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.5, 0.5, 0.5}};
    std::vector<qvDeviceCoord> coords;
    std::vector<qvXYZ> xyz;
    for (const auto& rgb : patches) {
        qvDeviceCoord d(3);
        for (uint32_t c = 0; c < 3; ++c) d[c] = rgb[c];
        double v[3];
        panel.XYZ(rgb, v);
        coords.push_back(d);
        xyz.emplace_back(v[0], v[1], v[2]);
    }
    qvChartData chart;
    EXPECT_TRUE(chart.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    return chart;
}

}  // namespace

TEST(SimulatedPanel, AdditivityAsTheEngineJudgesIt) {
    auto clock = std::make_shared<qvpManualClock>();
    struct Case {
        double nonAdditivity;
        bool additive;
    };
    for (const Case c : {Case{0.0, true}, Case{0.05, true}, Case{0.3, false}}) {
        qvpSimPanelConfig config;
        config.nonAdditivity = c.nonAdditivity;
        const qvpSimPanel panel(config, clock);
        EXPECT_EQ(qvMatrixTRCModelBuilder::IsAdditive(PanelAdditivityChart(panel), 0.18), c.additive)
            << "non-additivity " << c.nonAdditivity;
    }
}
