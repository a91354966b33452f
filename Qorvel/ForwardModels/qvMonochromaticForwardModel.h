// Forward model of a printing process of one colorant: three curves over the
// tint give L*, a* and b*, and two more parametrise the colour path by its
// length in Lab (the length reached at each tint, and the tint reached at a
// fraction of the whole length). Evaluation only reads the curves.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"

class qvDictionary;
class qvICCProfile;
class qv1DFunction;

class qvMonochromaticForwardModel : public qvForwardModel {
public:
    // "fmmo"
    static constexpr uint32_t kClassCode = 0x666D6D6Fu;
    static constexpr uint32_t kVersion = 1;
    // The curves, in their fixed order.
    enum : uint32_t { kLCurve, kACurve, kBCurve, kArcLengthCurve, kDCForNormArcLenCurve, kCurveCount };

    // A model on a one-channel space with curves without knots (each gives
    // back its argument until SetFromData).
    explicit qvMonochromaticForwardModel(const qvDeviceSpace& space);
    // The model of a grey profile's GrayTRC for an ICC rendering intent.
    qvMonochromaticForwardModel(const qvICCProfile& profile, uint32_t intent);
    // Restores a saved model; a malformed dictionary raises qvFileFormatException.
    explicit qvMonochromaticForwardModel(const qvDictionary& dictionary);
    qvMonochromaticForwardModel(const qvMonochromaticForwardModel& other);
    ~qvMonochromaticForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    // False, colour untouched, unless the coordinate has one channel.
    // Allocates nothing.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // Replaces every curve and the media white from tints (first channels)
    // and their colours; where the white differs from the first listed colour
    // the colour curves start at the white.
    void SetFromData(const qvLabTriple& white, const std::vector<qvDeviceCoord>& tints,
                     const std::vector<qvLabTriple>& colours);
    // Sets the coordinate's first channel to the tint at the fraction (clamped
    // to 0..1) of the colour path's length; false without channels.
    bool DeviceCoordForNormArcLength(qvDeviceCoord& device, double fraction) const;

    const qv1DHermiteInterpolator& GetCurve(uint32_t index) const { return curves[index]; }

private:
    static void InsertCubicSection(std::vector<double>& x, std::vector<double>& y, double target);
    static qvCountedPointer<qv1DFunction> CurveFunctionFromTag(const qvICCProfile& profile,
                                                               uint32_t signature);
    void UpdateMediaWhite();
    void BuildFromProfile(const qvICCProfile& profile, uint32_t intent);

    std::vector<qv1DHermiteInterpolator> curves;
};
