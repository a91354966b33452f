// Builder of duotone forward models from measured two-colour charts: the
// chart's patches (through the discontinuity curves, when there are any) are
// averaged and their complete grid of device pairs interpolated.
#pragma once

#include "ModelBuilders/qvChartBasedModelBuilder.h"

class qvDuotoneModelBuilder : public qvChartBasedModelBuilder {
public:
    qvDuotoneModelBuilder();
    ~qvDuotoneModelBuilder() override;

    // Two channels, one Lab value per patch, a complete grid of at least 4 by
    // 4 device pairs that reaches within 0.005 of every edge of the square.
    bool IsChartSupported(const qvChartData& chart) override;
    // The duotone model, behind the discontinuity curves when there are any.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;

    static qvChartBasedModelBuilder* CreateForChart(uint32_t channels);
};
