// The spectral chart-based builder of the Kubelka-Munk model: the model from
// the chart's paper and solids, with overprint coefficients that start at
// 0.1 (0.5 for Black over the other inks, 0.04 for the other inks over
// Black) and move only between the pairs the chart prints as two-ink solid
// overprints.
#pragma once

#include <vector>

#include "SpectralModels/qvSpectralChartBasedModelBuilder.h"

class qvSpectralKubelkaMunkModelBuilder : public qvSpectralChartBasedModelBuilder {
public:
    qvSpectralKubelkaMunkModelBuilder();
    ~qvSpectralKubelkaMunkModelBuilder() override;

    // Every chart.
    bool IsChartSupported(const qvChartData& chart) override;
    // A solid missing raises qvArgumentInvalidException "Chart missing
    // required patches", the paper missing qvArgumentNullException "Can't
    // find input patch".
    ModelPtr CreateInitialModel(const qvCountedPointer<qvSpectralChartData>& chart) override;
    // The overprint coefficients on the chart's paper, solids and solid
    // overprints, so that the stages on the whole chart start from fitted
    // coefficients rather than the guessed ones.
    void OptimizeInitialModel(const ModelPtr& model, const ChartPtr& chart,
                              qvCompositeParameterVector& parameters) override;
    // The overprint coefficients once more, then the Saunderson coefficient
    // on the whole chart.
    void OptimizeModel(const ModelPtr& model, const ChartPtr& chart,
                       qvCompositeParameterVector& parameters) override;
    void SetupParameterVector(const std::vector<bool>& mask, const ModelPtr& model,
                              qvCompositeParameterVector& parameters) override;
    void ApplyModelParameters(const qvCompositeParameterVector& parameters, const ModelPtr& model) override;
    uint32_t& GetModelPartCount() override { return modelPartCount; }

    // The overprint stage on the paper, solids and solid overprints, each once.
    void OptimizeOverprints(const ModelPtr& model, const ChartPtr& chart, qvCompositeParameterVector& parameters);

    uint32_t modelPartCount;
    // One flag per coefficient of the n x n matrix: true when it may move.
    std::vector<bool> freeOverprints;
};
