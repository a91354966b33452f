// Builder of the cellular Yule-Nielsen Neugebauer model from one measured
// colorimetric chart: chart tests and outlier smoothing, a staged creation on
// growing grids for the cell charts (a process's compact chart, the CMYK
// IT8.7/3 chart), a fit of its own for the CMYK P2P charts, and a refinement
// pass of slice fits and node corrections. The builder is the objective of
// its own Levenberg-Marquardt fits, so one builder runs one build at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ForwardModels/qvCellularForwardModel.h"
#include "Minimization/qvObjectiveFunction.h"
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"

// What one evaluator of the fit objective (the fit's thread or a Jacobian
// worker) keeps of its model's residuals between two evaluations of a fit.
struct qvCellularResidualCache {
    bool valid = false;
    std::vector<double> residuals;
    // Per patch, the grid cell of each channel at the last evaluation.
    std::vector<uint32_t> cells;
    // Per channel, the curve knot values last set.
    std::vector<std::vector<double>> curveValues;
    // Per channel, the device values whose curve output may have changed.
    std::vector<double> curveLow;
    std::vector<double> curveHigh;
    // The nodes whose values changed, and their element coordinates.
    std::vector<uint64_t> changedNodes;
    std::vector<uint32_t> nodeCoords;
};

class qvCellularModelBuilder : public qvChartBasedModelBuilder, public qvObjectiveFunction {
public:
    // The chart tests use `charts`, or the engine's standard charts when null
    // (the source must outlive the builder).
    explicit qvCellularModelBuilder(const qvStandardChartSource* charts = nullptr);
    ~qvCellularModelBuilder() override;

    // The forward-model factory's set-up (default construction).
    static qvChartBasedModelBuilder* CreateForChart(uint32_t channels);

    bool IsChartSupported(const qvChartData& chart) override;
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;

    // Objective of the fits: the Lab differences of m_FitModel from every
    // patch of m_FitChart, three per patch. The parameters must be a
    // qvCompositeParameterVector (qvDynamicCastException otherwise).
    double SumOfSquares(const qvParameterVector& parameters) override;
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;
    // During a fit, 1 + the workers of m_JacobianWorkers; each worker has its
    // own copy of the model and its own scratch lists.
    uint32_t ResidualWorkers() const override;
    double WorkerResiduals(uint32_t worker, const std::vector<double>& freeValues,
                           std::vector<double>& residuals) override;

    // Chart tests.
    bool IsCellularChart(const qvChartData& chart) const;
    bool IsP2PChart(const qvChartData& chart) const;
    // Pulls measurements far from a polynomial model of the chart towards it;
    // true when any Lab value changed.
    bool SmoothChartOutliers(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                             std::vector<qvLabTriple>& labs, double t1, double t2, double t3,
                             double t4);
    // One smoothing pass: differences up to lo stay, from 2 hi - lo on they
    // become hi, and a cubic joins the two.
    static bool SoftClipMeasurements(qvForwardModel& model, const std::vector<qvDeviceCoord>& coords,
                                     std::vector<qvLabTriple>& labs, double lo, double hi);

    // Fitting machinery. A set bit of a mask fixes its node or knot.
    void FitModel(const qvChartData& chart, qvCellularForwardModel& model,
                  const std::vector<bool>& nodeMask, const std::vector<bool>& knotMask);
    void FitCurves(const qvChartData& chart, qvCellularForwardModel& model);
    void InitCurves(qvCellularForwardModel& model, const std::vector<double>& knots);
    // A Lab value per grid node: the chart's patches at the node (blended with
    // the model when there is one), else the model's value. A null chart has
    // no patches; a null model with a node without patches raises
    // qvArgumentInvalidException "Required patches missing from chart".
    void GetNodeMeasurements(const qvChartData* chart, qvForwardModel* model, const qvGridIndices& grid,
                             std::vector<qvLabTriple>& out);

    // Staged creation.
    void GetGridLevels(const qvChartData& chart, bool compactChart,
                       std::vector<std::vector<double>>& levels);
    qvCountedPointer<qvForwardModel> CreateCellularModel(const qvChartData& chart, bool& highError,
                                                         bool compactChart);

    // The P2P fit; empty for a chart whose process is not "CMYK".
    qvCountedPointer<qvForwardModel> BuildFromP2PChart(const qvChartData& chart);

    // Slice fits.
    void FitSlice(const qvChartData& chart, const qvGridIndices& fullGrid, const qvGridIndices& sliceGrid,
                  const std::vector<bool>& channelMask, const std::vector<double>& background,
                  const std::vector<bool>& fixedNodes, bool fitCurves, qvCellularForwardModel& model,
                  double weight);
    void MergeSliceModel(qvCellularForwardModel& sliceModel, const qvGridIndices& fullGrid,
                         const std::vector<bool>& channelMask, const std::vector<double>& background,
                         qvCellularForwardModel& model, double weight);
    void InitSliceCurves(qvCellularForwardModel& sliceModel, const std::vector<double>& knotLevels,
                         const std::vector<bool>& channelMask);

    // Node corrections. Corner codes: 4 is channel 0, 2 channel 1, 1 channel 2.
    bool IsOverprintIrregular(uint32_t code, const qvChartData& chart);
    void BlendWithPolynomialModel(const qvChartData& chart, qvCellularForwardModel& model);
    void BlendOverprintPlane(uint32_t a, uint32_t b, const std::vector<double>& background,
                             const qvChartData& chart, qvCellularForwardModel& model);
    void RefitCornerNodes(const qvChartData& chart, uint32_t code, qvCellularForwardModel& model,
                          double weight);
    void RefitRampNodes(const qvChartData& chart, qvCellularForwardModel& model);

    // Refinement pass.
    std::vector<double> GetRefinementGrid(const qvChartData& chart, bool compactChart,
                                          qvGridIndices& grid);
    qvCountedPointer<qvCellularForwardModel> RefineCellularModel(
        const qvChartData& chart, const qvCountedPointer<qvForwardModel>& startModel,
        bool notEci2002Chart, bool compactChart);

    double m_NFactor;
    int32_t m_BlackChannel;
    const qvChartData* m_FitChart;
    qvCellularForwardModel* m_FitModel;
    std::vector<double> m_Residuals;
    uint32_t m_EvaluationCount;
    // Threads (1 to 4) on which the fits difference their Jacobian columns;
    // the model is the same for every count.
    uint32_t m_JacobianWorkers;

private:
    bool Matches(const qvChartData& chart, const std::string& process, const char* name) const;
    // The value of channel c of the discontinuity transformation applied to a
    // coordinate holding v in channel c (v itself without a transformation).
    double MapLevel(uint32_t channel, double v) const;
    // Knot positions carried across the discontinuity of one channel.
    std::vector<double> DiscontinuityKnots(uint32_t channel, const std::vector<double>& knots) const;

    const qvStandardChartSource* m_Charts;
    std::vector<double> m_PartValues;
    std::vector<std::unique_ptr<qvCellularForwardModel>> m_WorkerModels;
    std::vector<std::vector<double>> m_WorkerScratch;
    std::vector<qvCompositeParameterVector> m_WorkerParameters;
    qvCellularResidualCache m_ResidualCache;
    std::vector<qvCellularResidualCache> m_WorkerCaches;
};
