// The exact inverse of an ICC matrix/TRC RGB profile: Lab to XYZ, the
// inverse matrix to linear values, the inverse tone curves to device values,
// clipped to 0..1. No search; no dictionary form.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvTRCCurveEvaluator.h"
#include "Interpolation/qv1DFunction.h"
#include "Separators/qvSeparator.h"

class qvICCProfile;

class qvMatrixTRCSeparator : public qvSeparator {
public:
    static constexpr uint32_t kNoIntent = 0x3F3F3F3Fu;

    qvMatrixTRCSeparator(const qvICCProfile& profile, uint32_t intent);
    ~qvMatrixTRCSeparator() override;

    // Always 0. device must hold three values.
    double Separate(const qvLabTriple& target, qvDeviceCoord& device) override;
    // The start point is ignored.
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                    qvDeviceCoord& device) override;

    // The inverse of a 3x3 matrix by rows; raises for a size other than nine
    // or a determinant of exactly 0.
    void InvertMatrix(const std::vector<double>& matrix);
    void InvertCurves(const std::vector<qvCountedPointer<qv1DFunction>>& curves);

    // The inverse of a table, gamma or type-2 parametric curve; a type-2
    // curve with g, a or 1 - c equal to 0 raises qvNotSupportedException with
    // the given message.
    static qvCountedPointer<qv1DFunction> InvertCurveFunction(const qv1DFunction& curve,
                                                              const char* degenerateMessage);

    uint32_t renderingIntent;
    std::vector<qvCountedPointer<qv1DFunction>> inverseCurves;
    std::vector<double> inverseMatrix;

private:
    qvTRCCurveEvaluator trcEvaluators[3];
};
