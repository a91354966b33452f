// The builder of a cellular model of a printer of 4 to 7 channels from a
// spectral chart too sparse for the cellular builder: a spectral radial-basis-
// function model of the chart is sampled in Lab on a fixed grid (0, 0.3, 0.5,
// 0.75, 1 per channel; six nodes on the fourth channel, four on the sixth and
// seventh) and the cellular model is set on that grid.
#pragma once

#include <cstdint>

#include "ModelBuilders/qvChartBasedModelBuilder.h"

class qvGridIndices;

class qvECGChartModelBuilder : public qvChartBasedModelBuilder {
public:
    qvECGChartModelBuilder();
    ~qvECGChartModelBuilder() override;

    // The spectral radial-basis-function builder's answer.
    bool IsChartSupported(const qvChartData& chart) override;
    // A chart that is not supported or has at most 3 channels raises
    // qvArgumentInvalidException "Invalid chart"; failures of the spectral
    // build pass through.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;

    // The sampling grid of a model of this many channels.
    static qvGridIndices SamplingGrid(uint32_t channels);
    static qvChartBasedModelBuilder* CreateForChart(uint32_t channels);
};
