// The spectral chart-based builder of the spectral Neugebauer model: the
// 2^n primaries straight from the chart's (averaged) corner patches, then the
// n-factor fitted on the full chart (with the TR 015 curves) as the model's
// own stage. The adjustable
// model builder derives from it, so adjustable models are built here.
#pragma once

#include <cstdint>
#include <vector>

#include "SpectralModels/qvSpectralChartBasedModelBuilder.h"

class qvSpectralNeugebauerModelBuilder : public qvSpectralChartBasedModelBuilder {
public:
    // The n-factor's bounds while it is fitted; the model itself takes
    // [0.5, 50].
    static constexpr double kMinFittedNFactor = 1.25;
    static constexpr double kMaxFittedNFactor = 5.0;

    qvSpectralNeugebauerModelBuilder();
    ~qvSpectralNeugebauerModelBuilder() override;

    // A spectral chart with every corner of the device cube and the steps 0,
    // 0.2 ... 1 of every channel alone; with the cellular pre-model on, the
    // cellular builder must take the chart too. Never throws.
    bool IsChartSupported(const qvChartData& chart) override;
    // The primaries from the averaged chart, in corner order (the last
    // channel varying fastest), n-factor 2. A corner missing raises
    // qvArgumentInvalidException "Chart missing required patches".
    ModelPtr CreateInitialModel(const qvCountedPointer<qvSpectralChartData>& chart) override;
    // The n-factor on the full chart, with each channel's TR 015 curve
    // when those are fitted.
    void OptimizeModel(const ModelPtr& model, const ChartPtr& chart,
                       qvCompositeParameterVector& parameters) override;
    // The shared parts, then the n-factor part in [1.25, 5], freed by the
    // mask's flag at the first model part. Another model class raises
    // qvArgumentInvalidException "Invalid model type".
    void SetupParameterVector(const std::vector<bool>& mask, const ModelPtr& model,
                              qvCompositeParameterVector& parameters) override;
    // A freed n-factor part goes to the model (which clamps it to [0.5, 50]).
    void ApplyModelParameters(const qvCompositeParameterVector& parameters, const ModelPtr& model) override;
    uint32_t& GetModelPartCount() override { return modelPartCount; }

    // The corners of the device cube in primary order: element e has channel
    // c at 1 when bit n - 1 - c of e is set (0 is the paper).
    static std::vector<qvDeviceCoord> CornerCoordinates(uint32_t channels);

    uint32_t modelPartCount;
};
