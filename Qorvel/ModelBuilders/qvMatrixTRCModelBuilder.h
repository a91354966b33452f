// Builds the matrix/TRC forward model of an RGB display from a measured
// chart: primaries from the red, green and blue patches with the other
// channels' black level removed, tone curves k + (1 - k) x^gamma, and, when
// the black patch is lit, a least-squares fit of the three gammas and black
// levels on the Lab differences of all patches. The builder is its own
// objective function.
#pragma once

#include <vector>

#include "ChartData/qvChartData.h"
#include "ColorSpaces/qvRGB.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "Minimization/qvObjectiveFunction.h"
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"

class qvMatrixTRCModelBuilder : public qvChartBasedModelBuilder, public qvObjectiveFunction {
public:
    qvMatrixTRCModelBuilder();
    ~qvMatrixTRCModelBuilder() override;

    // Red, green, blue and white patches present.
    bool IsChartSupported(const qvChartData& chart) override;
    // A new model (a copy of the builder's), or an empty pointer for a chart
    // that is not RGB or lacks red, green, blue or a white with Y above 0.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;
    virtual double ComputeFitError(const qvParameterVector& parameters);
    // Residuals: dL of every patch, then da, then db; returns the sum of squares.
    virtual double ComputeResiduals(const qvParameterVector& parameters,
                                    std::vector<double>& residuals);
    // Part 0: gammas (1 to 3), part 1: black levels (0.000001 to 0.05).
    virtual void CreateParameterParts(std::vector<qvParameterVector>& parts);
    // Fits and applies the best parameters; false for a failed run or a
    // non-finite objective. The iteration limit is no failure.
    virtual bool OptimizeModel();
    // The vector must be a qvCompositeParameterVector laid out as above.
    virtual void SetParameters(const qvParameterVector& parameters);
    virtual bool EvaluateModel(const qvDeviceCoord& device, qvLabTriple& lab);

    double SumOfSquares(const qvParameterVector& parameters) override;
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    static bool IsAdditive(const qvChartData& chart, double tolerance);
    static qvXYZ GetAverageXYZ(const qvDeviceCoord& device, const qvChartData& chart);
    static qvXYZ GetFirstPatchXYZ(const qvDeviceCoord& device, const qvChartData& chart);
    bool InitializePrimaries(const std::vector<qvXYZ>& measured, const qvXYZ& black);
    bool SetPrimaryChromaticities(double xr, double yr, double xg, double yg, double xb, double yb);
    void SetToneCurves(const std::vector<double>& gammas, const std::vector<double>& blacks);
    bool InitializeFromModel(const qvCountedPointer<qvMatrixTRCForwardModel>& model);
    qvCountedPointer<qvMatrixTRCForwardModel> CreateModelWithGammas(
        const qvCountedPointer<qvMatrixTRCForwardModel>& model, const std::vector<double>& gammas);
    bool ChangeModelWhite(const qvCountedPointer<qvMatrixTRCForwardModel>& model,
                          const qvXYZ& white);
    bool GetToneParameters(const qvCountedPointer<qvMatrixTRCForwardModel>& model,
                           std::vector<double>& gammas, std::vector<double>& blacks);
    void SetScaleToMediaWhite(bool scale) { scaleToMediaWhite = scale; }
    int32_t GetPatchCount() const { return static_cast<int32_t>(chart.GetPatchCount()); }
    // The inverse by the adjugate; a zero determinant raises
    // qvDivideByZeroException.
    static void InvertMatrix3x3(const std::vector<double>& a, std::vector<double>& inverse);

    qvCountedPointer<qvMatrixTRCForwardModel> model;
    qvRGB rgbSpace;
    qvChartData chart;
    std::vector<double> redChromaticity;
    std::vector<double> greenChromaticity;
    std::vector<double> blueChromaticity;
    std::vector<double> gammas;
    std::vector<double> blackOffsets;
    qvXYZ whiteXYZ;
    std::vector<qvXYZ> primaries;
    qvCountedPointer<qv1DFunction> redCurve;
    qvCountedPointer<qv1DFunction> greenCurve;
    qvCountedPointer<qv1DFunction> blueCurve;
    std::vector<bool> fixedGammas;
    std::vector<bool> fixedBlackOffsets;
    bool scaleToMediaWhite;

protected:
    void RunMinimization();
    double ComputeLabResiduals(std::vector<double>& residuals);
    // The parameters of the last run, for OptimizeModel.
    qvCompositeParameterVector lastParameters;
    double lastObjective;
    bool lastRunFailed;

private:
    std::vector<double> scratchResiduals;
};
