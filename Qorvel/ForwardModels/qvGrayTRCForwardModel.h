// The forward model of a grey ICC profile described by its 'kTRC' curve. With
// an XYZ connection the curve's value at the grey value scales the media
// white; with a Lab connection the curve gives L* / 100 of a neutral grey,
// whose luminance factor then scales the media white.
#pragma once

#include <cstdint>

#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvTRCCurveEvaluator.h"
#include "Interpolation/qv1DFunction.h"

class qvICCProfile;

class qvGrayTRCForwardModel : public qvForwardModel {
public:
    // "fmgt"
    static constexpr uint32_t kClassCode = 0x666D6774u;
    static constexpr uint32_t kVersion = 1;
    // The dictionary form of a model whose curve gives L* / 100: version 1's
    // items and "pcs" ('Lab '), so that no reader of version 1 takes the
    // curve for a luminance.
    static constexpr uint32_t kLightnessVersion = 2;
    static constexpr uint32_t kNoIntent = 0x3F3F3F3Fu;

    qvGrayTRCForwardModel(const qvICCProfile& profile, uint32_t intent);
    // The copy gets a curve object of its own.
    qvGrayTRCForwardModel(const qvGrayTRCForwardModel& other);
    explicit qvGrayTRCForwardModel(const qvDictionary& dictionary);
    ~qvGrayTRCForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    // From the first device value; false with (0, 0, 0) for an empty
    // coordinate or a model without curve.
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    static qvXYZ ReadXYZTag(const qvICCProfile& profile, uint32_t signature);
    static qvCountedPointer<qv1DFunction> ReadCurveTag(const qvICCProfile& profile,
                                                       uint32_t signature);

    uint32_t renderingIntent;
    qvCountedPointer<qv1DFunction> curve;
    // True for a profile connecting through Lab: the curve gives L* / 100.
    bool curveGivesLightness = false;

private:
    qvTRCCurveEvaluator trcEvaluator;
};
