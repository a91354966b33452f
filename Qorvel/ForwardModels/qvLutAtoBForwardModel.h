// The forward model of an ICC device profile's AToB lookup table ('A2B0',
// 'A2B1' or 'A2B2': lut8, lut16 or lutAtoB) for one rendering intent: the
// table's normalised PCS output decoded into Lab relative to the profile's
// illuminant, the ICC-absolute intent folded in through the media white, the
// chart text the profile carries and the discontinuities its input curves
// encode.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "ICC/qvICCLookupTableTag.h"
#include "Interpolation/qvLutAtoBInterpolator.h"

class qvICCProfile;

class qvLutAtoBForwardModel : public qvForwardModel {
public:
    // "fmab"
    static constexpr uint32_t kClassCode = 0x666D6162u;
    static constexpr uint32_t kVersion = 1;

    // A model without a table; Evaluate fails until SetLutTag. The connection
    // space must be Lab or XYZ.
    qvLutAtoBForwardModel(const qvDeviceSpace& device, const qvConnectSpace& connect);
    // The profile's table for the rendering intent (0 to 3).
    qvLutAtoBForwardModel(const qvICCProfile& profile, uint32_t renderingIntent);
    qvLutAtoBForwardModel(const qvLutAtoBForwardModel& other);
    // The source restricted to the device channels whose flag is set.
    qvLutAtoBForwardModel(const qvLutAtoBForwardModel& source, const std::vector<bool>& mask);
    // A copy whose Lab encoding suits a profile of the given version.
    qvLutAtoBForwardModel(const qvForwardModel& source, uint32_t profileVersion);
    explicit qvLutAtoBForwardModel(const qvDictionary& dictionary);
    ~qvLutAtoBForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    // Allocates nothing.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // Sets the whites and the table. A table whose channel counts differ from
    // the model's spaces raises qvFormatException "Invalid A2B tag in ICC profile".
    void SetLutTag(const qvXYZ& illuminant, const qvXYZ& mediaWhite,
                   const qvICCLookupTableTagPtr& tag);
    // Switches the table's input curves, and with them the discontinuities.
    void SetUseDiscontinuities(bool use);
    // Raises for a colour space the model does not handle.
    static void CheckDeviceSpace(uint32_t colorSpaceSignature);

    const qvLutAtoBInterpolator& GetInterpolator() const { return interpolator; }
    const std::vector<double>& GetScaling() const { return scaling; }
    bool GetLegacyLabEncoding() const { return legacyLabEncoding; }
    const qvCIELabConvert& GetRelLabConvert() const { return relLabConvert; }
    uint32_t GetSavedDiscontinuityType() const { return SavedDiscontinuityType; }
    const qvDeviceCoord& GetSavedXDiscontinuities() const { return SavedXDiscontinuities; }

private:
    void InitializeFromProfile(const qvICCProfile& profile, uint32_t renderingIntent);
    void ReadChartData(const qvICCProfile& profile);

    qvLutAtoBInterpolator interpolator;
    std::vector<double> scaling;
    qvCIELabConvert relLabConvert;
    bool legacyLabEncoding;
    std::vector<double> pcsValues;
    qvXYZ xyzValue;
    uint32_t SavedDiscontinuityType;
    qvDeviceCoord SavedXDiscontinuities;
};
