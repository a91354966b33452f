// The forward model of a grey ICC profile described by its 'kTRC' curve: the
// curve's value at the grey value scales the media white.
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

private:
    qvTRCCurveEvaluator trcEvaluator;
};
