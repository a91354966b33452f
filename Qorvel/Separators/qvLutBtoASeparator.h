// The separator of an ICC device profile's BToA lookup table ('B2A0', 'B2A1'
// or 'B2A2': lut8, lut16, lutAtoB or lutBtoA) for one rendering intent: a Lab
// colour relative to the PCS illuminant, made relative to the separator's
// white for the ICC-absolute intent, encoded for the table and evaluated
// into device values clamped to 0..1. Beside the table it keeps the
// profile's own AToB model of the same intent as its forward model.
//
// Separating writes scratch values into the object: one separator serves one
// thread at a time; each worker takes its own copy.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvConnectSpace.h"
#include "Interpolation/qvLutBtoAInterpolator.h"
#include "ColorantConstraints/qvColorantConstraint.h"
#include "Separators/qvSeparator.h"

class qvICCProfile;

class qvLutBtoASeparator : public qvSeparator {
public:
    static constexpr uint32_t kNoIntent = 0x3F3F3F3Fu;

    // The profile's table for the rendering intent (0 to 3). Display,
    // output and colour-space profiles of grey, RGB, CMY, CMYK and 1 to 7
    // colours with a Lab or XYZ connection space; the profile must also
    // carry the AToB table of the forward model.
    qvLutBtoASeparator(const qvICCProfile& profile, uint32_t renderingIntent);
    // For derived classes: no table until Initialize.
    explicit qvLutBtoASeparator(const qvDeviceSpace& space);
    // Copies the table, whites and scaling; the forward model is cloned, so
    // that the copy shares nothing it writes into. The gamut object is shared.
    qvLutBtoASeparator(const qvLutBtoASeparator& other);
    ~qvLutBtoASeparator() override;

    // Always 0; device values clamped to 0..1 (NaN stays NaN). Allocates
    // nothing.
    double Separate(const qvLabTriple& target, qvDeviceCoord& device) override;
    // The table separation; with a colorant constraint that rejects it for
    // the source (start), the result moves along the set of device values
    // that print the table result's colour until the constraint holds, or is
    // searched for under it. A refinement that fails restores the table
    // result and is logged (level 2).
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                    qvDeviceCoord& device) override;
    // True without a constraint, else the constraint's verdict.
    bool CheckSeparation(const qvLabTriple& target, const qvDeviceCoord& start,
                         qvDeviceCoord& device) override;
    // CMYK devices only (qvArgumentInvalidException "Only valid for CMYK
    // devices"); an empty pointer clears the constraint.
    void SetColorantConstraint(const qvCountedPointer<qv1DColorantConstraint>& constraint);
    const qvCountedPointer<qv1DColorantConstraint>& GetColorantConstraint() const { return colorantConstraint; }

    // Raises for a colour space the separator does not handle.
    static void CheckDeviceSpace(uint32_t colorSpaceSignature);

    const qvLutBtoAInterpolator& GetInterpolator() const { return interpolator; }
    // For switching the output curves off (doACurveEval): the user then applies them.
    qvLutBtoAInterpolator& GetInterpolator() { return interpolator; }
    const std::vector<double>& GetScaling() const { return scaling; }
    // The table input of the last Separate.
    const std::vector<double>& GetPCSValues() const { return pcsValues; }

    uint32_t renderingIntent;
    qvConnectSpace connectSpace;

protected:
    // Sets the separator up from the profile and the intent.
    void Initialize(const qvICCProfile& profile, uint32_t renderingIntent);

    qvLutBtoAInterpolator interpolator;
    std::vector<double> scaling;
    qvCIELabConvert relLabConvert;
    // Whether relLabConvert's white is labConvert's: the target then goes to
    // the table without the round trip through XYZ.
    bool sameWhites;
    std::vector<double> pcsValues;
    std::vector<double> deviceValues;
    qvCountedPointer<qv1DColorantConstraint> colorantConstraint;

private:
    void Refine(const qvDeviceCoord& source, const qvLabTriple& target, qvDeviceCoord& device);
};
