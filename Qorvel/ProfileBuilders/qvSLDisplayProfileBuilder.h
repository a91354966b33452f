// The ICC profile of a calibrated display, from the display calibration's
// model: a matrix/TRC model alone or followed by its light correction
// connector. The profile carries the matrix/TRC tags (colorants and
// 4096-entry tone curves) and 16-bit tables 'A2B1' (device to XYZ) and 'B2A1'
// (XYZ to device) that include the light correction, linked to the other
// intents, a default 'vcgt' and the model's chart text as 'targ'. Version 2
// profiles with the XYZ PCS only.
#pragma once

#include <array>
#include <vector>

#include "Connectors/qvSLLightCorrectionConnector.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLutTags.h"
#include "ProfileBuilders/qvRGBDisplayProfileBuilder.h"

class qvSLDisplayProfileBuilder : public qvRGBDisplayProfileBuilder {
public:
    static constexpr uint32_t kCurveEntries = 4096;
    static constexpr uint32_t kBToAGridPoints = 65;
    // The 'B2A1' grid holds linear values v as (v + h) / (1 + 2 h), so that
    // nodes just outside the device range keep their sign and the table
    // interpolates correctly up to the gamut boundary; the inverse tone
    // curves decode it, limit it to 0..1 and invert the tone curve.
    static constexpr double kBToAHeadroom = 0.25;

    qvSLDisplayProfileBuilder();
    ~qvSLDisplayProfileBuilder() override;

    void SetParameters(const qvDictionary& options) override;
    void Initialize(const qvProgressFunctionPtr& progress) override;
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    void Finish(const qvProgressFunctionPtr& progress) override;
    // A matrix/TRC model, or a connected model of a matrix/TRC model and a
    // light correction connector: the builder keeps copies of both parts and
    // the model itself as its forward model. A connected model without
    // either part raises qvArgumentInvalidException and changes nothing;
    // any other model empties both copies.
    void SetForwardModel(const qvForwardModelPtr& model) override;

    // The 'A2B1' and 'B2A1' tables; an empty progress function reports nowhere.
    static qvICCLut16TagPtr BuildAToBTable(qvSLDisplayProfileBuilder& builder,
                                           const qvProgressFunctionPtr& progress);
    static qvICCLut16TagPtr BuildBToATable(qvSLDisplayProfileBuilder& builder,
                                           const qvProgressFunctionPtr& progress);
    // Per PCS channel (X, Y, Z): the ramp k/4095 and the white-relative curve
    // min(1, 2 k/4095 / w) with w the D50 white over 100; 4096 entries each.
    static void CreatePCSEncodingCurves(std::array<std::vector<double>, 3>& ramp,
                                        std::array<std::vector<double>, 3>& whiteRelative);
    // The inverse of a row-major 3x3 matrix; raises qvArgumentInvalidException
    // "Incorrect matrix size" for other than nine values and
    // qvDivideByZeroException "Singular matrix" for a zero determinant.
    static std::vector<double> InvertMatrix(const std::vector<double>& matrix);

    std::vector<qvICCCurveTagPtr> m_TRCCurves;
    std::vector<qvICCCurveTagPtr> m_InverseTRCCurves;
    qvCountedPointer<qvMatrixTRCForwardModel> m_DisplayMatrixTRCModel;
    qvCountedPointer<qvSLLightCorrectionConnector> m_DisplayLightCorrection;
};
