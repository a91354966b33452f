// The exact inverse of a grey ICC profile's 'kTRC' curve: only the lightness
// of the target matters (Y / 100, or L* / 100 for a profile connecting
// through Lab, through the inverse curve, clipped to 0..1).
#pragma once

#include <cstdint>

#include "ForwardModels/qvTRCCurveEvaluator.h"
#include "Interpolation/qv1DFunction.h"
#include "Separators/qvSeparator.h"

class qvICCProfile;

class qvGrayTRCSeparator : public qvSeparator {
public:
    static constexpr uint32_t kNoIntent = 0x3F3F3F3Fu;

    qvGrayTRCSeparator(const qvICCProfile& profile, uint32_t intent);
    ~qvGrayTRCSeparator() override;

    // Always 0. device must hold at least one value.
    double Separate(const qvLabTriple& target, qvDeviceCoord& device) override;
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                    qvDeviceCoord& device) override;

    void InvertCurve(const qv1DFunction& curve);

    uint32_t renderingIntent;
    qvCountedPointer<qv1DFunction> inverseCurve;
    // The model's: the curve gives L* / 100 rather than the luminance.
    bool curveGivesLightness = false;

private:
    qvTRCCurveEvaluator trcEvaluator;
};
