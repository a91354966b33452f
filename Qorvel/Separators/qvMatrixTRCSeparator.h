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
    // The device bytes of the values Separate gives (the integer part of
    // v x 255 + 0.5, 0 for not-a-number), three of them. The first call for
    // an inverse curve that rises finds the linear values at which its byte
    // steps up (a few thousand curve evaluations); later calls look bytes up
    // among them.
    void SeparateBytes(const qvLabTriple& target, uint8_t* bytes);

    // Prepares the byte steps of the three channels; false when a channel
    // has none (its inverse curve does not rise).
    bool PrepareBytes();
    // The byte steps of channel j (after a successful PrepareBytes): the
    // byte SeparateBytes gives at a finite linear value.
    const qvTRCByteSteps& ByteSteps(uint32_t j) const { return byteSteps[j]; }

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
    // The linear values of the target through the inverse matrix; raises
    // while the separator is not initialised.
    void Linear(const qvLabTriple& target, double linear[3]);
    // Channel j's inverse curve at a linear value, not yet clipped.
    double InverseValue(uint32_t j, double linear);
    void PrepareByteSteps(uint32_t j);

    qvTRCCurveEvaluator trcEvaluators[3];
    // The profile's own tone curves (from the constructor): where the
    // inverse curves' bytes step up, roughly.
    std::vector<qvCountedPointer<qv1DFunction>> forwardCurves;
    qvTRCByteSteps byteSteps[3];
    const qv1DFunction* byteStepsCurve[3] = {nullptr, nullptr, nullptr};
    bool byteStepsUsable[3] = {false, false, false};
};
