// The base of the builders that fit a spectral physical model (Kubelka-Munk,
// spectral Neugebauer) to a measured spectral chart: the objective (Lab
// differences of every patch), the layout of the composite parameter vector
// (channel curves, TR 015 curves, a shared TR 015 curve, the Saunderson
// coefficients, then the derived builder's parts), one Levenberg-Marquardt
// stage over the parts a free mask selects, the staged fit that Build runs
// and the grid of spectral corrections that refines its model.
#pragma once

#include <cstdint>
#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "SpectralModels/qvSpectralPhysicalForwardModel.h"
#include "Minimization/qvObjectiveFunction.h"
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"

class qvCellularForwardModel;

class qvSpectralChartBasedModelBuilder : public qvChartBasedModelBuilder, public qvObjectiveFunction {
public:
    typedef qvCountedPointer<qvSpectralPhysicalForwardModel> ModelPtr;
    typedef qvCountedPointer<qvChartData> ChartPtr;
    // A test on the device values of a patch.
    typedef bool (*PatchTest)(const qvDeviceCoord& device);

    qvSpectralChartBasedModelBuilder();
    ~qvSpectralChartBasedModelBuilder() override;

    // The chart must be spectral (qvDynamicCastException otherwise); runs
    // FitPhysicalModel.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;

    // Writes the freed parts into the held model, then the predicted minus
    // the measured L*, a*, b* of every patch of the held chart; every fifth
    // call steps the progress. The parameters must be a composite vector.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    // The model made from the chart's paper, solids and primaries.
    virtual ModelPtr CreateInitialModel(const qvCountedPointer<qvSpectralChartData>& chart) = 0;
    // The derived builder's own stages before any on the full chart; none
    // by default.
    virtual void OptimizeInitialModel(const ModelPtr&, const ChartPtr&, qvCompositeParameterVector&) {}
    // The derived builder's own stages on the full chart.
    virtual void OptimizeModel(const ModelPtr& model, const ChartPtr& chart,
                               qvCompositeParameterVector& parameters) = 0;
    // Creates or refreshes the shared parts for the model's current values;
    // a part whose mask entry is set is freed. An empty model raises
    // qvArgumentInvalidException "Invalid model type", a mask shorter than
    // the Saunderson part's index qvArgumentInvalidException "Invalid free
    // mask".
    virtual void SetupParameterVector(const std::vector<bool>& mask, const ModelPtr& model,
                                      qvCompositeParameterVector& parameters);
    // Writes the derived builder's freed parts into the model.
    virtual void ApplyModelParameters(const qvCompositeParameterVector& parameters, const ModelPtr& model) = 0;
    virtual void SetModel(const ModelPtr& model);
    virtual void SetChart(const ChartPtr& chart);
    // One Levenberg-Marquardt minimisation (30 iterations, relative
    // tolerance 5e-5, no restart) over the masked parts on the chart; the
    // result is written into the model.
    virtual void RunOptimizationStage(const std::vector<bool>& mask, const ChartPtr& chart,
                                      const ModelPtr& model, qvCompositeParameterVector& parameters);
    virtual uint32_t& GetModelPartCount() = 0;

    // The first patch whose device values equal the coordinate; none raises
    // qvArgumentNullException "Can't find input patch".
    static uint32_t FindPatchIndex(const qvDeviceCoord& device, const ChartPtr& chart);
    void SetPartLayout(uint32_t channels);

    // The staged fit of Build.
    qvCountedPointer<qvForwardModel> FitPhysicalModel(const qvSpectralChartData& chart);
    // A new chart of the patches that pass the test, in order: spectral (its
    // colorimetry from the spectra) for a spectral source.
    static ChartPtr SelectPatches(const ChartPtr& chart, PatchTest test);
    void InitChannelCurves(const ModelPtr& model, const std::vector<double>& knots);
    // The coarse correction from the chart on a {0, 0.4, 1} grid, then the
    // final one on the reference model's node grid (when there is one).
    virtual void ComputeSpectralCorrectionGrid(const ModelPtr& model, const ChartPtr& chart,
                                               const qvCountedPointer<qvCellularForwardModel>& reference);
    void ComputeCoarseSpectralCorrection(const ModelPtr& model, const ChartPtr& chart);

    static bool IsPrimaryOrSingleColorant(const qvDeviceCoord& device);
    static bool IsAtMostOneColorant(const qvDeviceCoord& device);
    static bool HasNoExtraColorant(const qvDeviceCoord& device);
    static bool HasExtraColorant(const qvDeviceCoord& device);

    bool useCellularModel;
    bool optimizeTR015;
    bool optimizeCurves;
    uint32_t firstCurvePart;
    uint32_t firstTR015Part;
    uint32_t saundersonPart;
    uint32_t globalTR015Part;
    uint32_t firstModelPart;
    qvSpectralConvert spectralConvert;
    uint32_t evaluationCount;

protected:
    // Whether a part has a parameter that is not fixed.
    static bool IsFreed(const qvCompositeParameterVector& parameters, uint32_t part);
    // Writes the freed shared parts into the model.
    void ApplySharedParameters(const qvCompositeParameterVector& parameters, qvSpectralPhysicalForwardModel& model);
    // Replaces the part at its index, or appends it.
    static void PlacePart(qvCompositeParameterVector& parameters, uint32_t index, const qvParameterVector& part);
    std::vector<bool> Mask(std::initializer_list<uint32_t> parts);

    ChartPtr chart;
    ModelPtr model;
    std::vector<double> partValues;

private:
    // A mask of the parts first ... last.
    std::vector<bool> RangeMask(uint32_t first, uint32_t last);
};
