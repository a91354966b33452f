// Builds the forward model of a display from a measured RGB chart: the
// matrix/TRC fit of the base builder, followed by a light correction
// connector made from the misfit of the primaries and secondaries, and for
// charts of more than 20 patches three per-channel correction curves of 21
// knots in front, fitted together with the gammas and offsets.
//
// Charts of at most 20 patches give the connected display model (matrix/TRC
// model and connector); larger charts give the SL display model (correction
// curves around the connected model). The builder also reads and changes the
// display models it made.
#pragma once

#include <vector>

#include "Connectors/qvSLLightCorrectionConnector.h"
#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "ModelBuilders/qvMatrixTRCModelBuilder.h"

class qvSLModelBuilder : public qvMatrixTRCModelBuilder {
public:
    qvSLModelBuilder();
    ~qvSLModelBuilder() override;

    // The base's patches and the three secondaries.
    bool IsChartSupported(const qvChartData& chart) override;
    // The connected or SL display model; empty when a secondary is missing
    // or measured as zero, or the base builds nothing.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;

    // Sets up the correction curves (charts of more than 20 patches), then
    // runs the base fit.
    bool OptimizeModel() override;
    // Parts 0 and 1 of the base; part 2 the 63 knot values of the curves
    // (empty without curves).
    void CreateParameterParts(std::vector<qvParameterVector>& parts) override;
    void SetParameters(const qvParameterVector& parameters) override;
    bool EvaluateModel(const qvDeviceCoord& device, qvLabTriple& lab) override;

    // A connected display model whose matrix/TRC part has these gammas.
    qvCountedPointer<qvForwardModel> CreateModelWithGammas(
        const qvCountedPointer<qvForwardModel>& displayModel, const std::vector<double>& gammas);
    // Changes the white of a display model in place; false when its
    // matrix/TRC part cannot be read (the model is then unchanged).
    bool SetModelWhite(const qvCountedPointer<qvForwardModel>& displayModel, const qvXYZ& white);
    // Gammas, offsets, correction curves and their inverse (SL display model
    // only) and the connector. curves and inverse may be the same variable.
    bool GetModelParameters(const qvCountedPointer<qvForwardModel>& displayModel,
                            std::vector<double>& gammaOut, std::vector<double>& offsetOut,
                            qvDeviceCoordTransformationPtr& curves,
                            qvDeviceCoordTransformationPtr& inverse,
                            qvCountedPointer<qvSLLightCorrectionConnector>& connectorOut);

    qvDeviceCoordTransformationPtr CreateCurveTransformation(
        const qvCountedPointer<qvForwardModel>& displayModel) const;
    // The inverse of per-channel rising curves, resampled at 1000 points;
    // false when the resampled inverse cannot be loaded. Curves that do not
    // rise along the grey axis raise qvArgumentInvalidException.
    bool InvertCurveTransformation(const qvDeviceCoordTransformationPtr& transformation,
                                   qvDeviceCoordTransformationPtr& inverse) const;

    std::vector<qv1DHermiteInterpolator> m_CorrectionCurves;
    std::vector<bool> m_FixedKnotFlags;
    qvCountedPointer<qvSLLightCorrectionConnector> m_LightCorrectionConnector;

private:
    bool UsesCorrectionCurves() const;
};
