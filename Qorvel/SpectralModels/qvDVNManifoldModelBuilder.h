// The builder of a tabulated model of a four-channel printer: the spectral
// radial-basis-function model of the chart is turned into an AToB-only
// printer profile, whose absolute-colorimetric table becomes a lookup-table
// model.
#pragma once

#include <cstdint>

#include "ModelBuilders/qvChartBasedModelBuilder.h"

class qvDVNManifoldModelBuilder : public qvChartBasedModelBuilder {
public:
    qvDVNManifoldModelBuilder();
    ~qvDVNManifoldModelBuilder() override;

    // Four channels, and the spectral radial-basis-function builder accepts
    // the chart.
    bool IsChartSupported(const qvChartData& chart) override;
    // An unsupported chart raises qvArgumentInvalidException "Invalid chart";
    // failures of the spectral build, the profile build and the table model
    // pass through.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;

    static qvChartBasedModelBuilder* CreateForChart(uint32_t channels);
};
