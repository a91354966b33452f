// The exact inverse of a display's matrix/TRC model: Lab to XYZ, the inverse
// matrix to linear channel values, then per channel either the inverse tone
// curve (clamped to 0..1) or, in the gamma/offset form, the closed form
// ((linear - offset) / (1 - offset))^(1/gamma), unclamped above 1 so callers
// can normalise by the largest value. No search; no dictionary form.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "Interpolation/qv1DFunction.h"
#include "Separators/qvSeparator.h"

class qvSLModelSeparator : public qvSeparator {
public:
    static constexpr uint32_t kNoIntent = 0x3F3F3F3Fu;

    // Intent 0 to 3; 3 (absolute colorimetric) keeps the model's media white
    // as the white point, the others its Lab white. Another intent raises
    // qvArgumentInvalidException "Invalid rendering intent specified".
    qvSLModelSeparator(const qvMatrixTRCForwardModel& model, uint32_t intent);
    ~qvSLModelSeparator() override;

    // Always 0. device must hold a channel per tone curve.
    double Separate(const qvLabTriple& target, qvDeviceCoord& device) override;
    // The start point is ignored.
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                    qvDeviceCoord& device) override;

    uint32_t renderingIntent;
    std::vector<qvCountedPointer<qv1DFunction>> inverseCurves;
    std::vector<double> inverseMatrix;
    // Of the type-2 parametric tone curves, in channel order.
    std::vector<double> gammas;
    std::vector<double> offsets;
    bool useGammaOffsetForm = false;
    std::vector<double> workingXYZ;
    qvXYZ cachedXYZ;

private:
    void InvertMatrix(const std::vector<double>& matrix);
    void InvertCurves(const std::vector<qvCountedPointer<qv1DFunction>>& curves);
};
