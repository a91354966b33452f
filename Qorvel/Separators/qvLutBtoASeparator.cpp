/*
 * Separates Lab colours through the B2A table of an ICC profile. Initialize settles the whites,
 * picks the table for the intent and derives the divisors that bring connection space values to
 * the table's input scale; Separate converts, divides, interpolates and clips. The overload with a
 * start value also tests an optional colorant constraint and, if it is broken, searches the
 * forward model's solutions for a better device value, going back to the table result when that
 * throws. Separate writes to member buffers, so an object serves one thread at a time.
 */
#include "Separators/qvLutBtoASeparator.h"

#include <exception>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCXYZConverter.h"
#include "ColorantConstraints/qv1DPureBlackColorantConstraint.h"
#include "ColorantConstraints/qv1DPureChromaticColorantConstraint.h"
#include "PointInversion/qv1DContinuation.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

void LutBtoASeparatorRefinementFailed(const std::string& why = std::string()) {
    if (qvLogger::IsLogged(2))
        qvLogger::Log(2, "qvLutBtoASeparator: the colorant-constraint refinement failed" +
                             (why.empty() ? std::string() : ": " + why) + "; the table result stands");
}

// The version 2 16-bit Lab encoding puts L* 100 at 0xFF00.
constexpr double kLutBtoASeparatorLegacyLabFactor = 65535.0 / 65280.0;  // 1.00390625
// The top of the 16-bit XYZ encoding, on the 0..100 scale.
constexpr double kLutBtoASeparatorXYZFactor = 65535.0 / 32768.0 * 100.0;  // 199.9969482421875

// Used before a triple becomes a reference white, since Lab conversion divides by each component.
// A NaN component fails the test too.
bool qvLutBtoASeparatorPositive(const qvXYZ& xyz) {
    return xyz.x > 0.0 && xyz.y > 0.0 && xyz.z > 0.0;
}

}  // namespace

// The device spaces a lookup-table profile may have are those of its forward model.
void qvLutBtoASeparator::CheckDeviceSpace(uint32_t s) { qvLutAtoBForwardModel::CheckDeviceSpace(s); }

// Leaves the buffers and the scaling empty, which Separate takes as not set up: it then returns
// zeros for the device values.
qvLutBtoASeparator::qvLutBtoASeparator(const qvDeviceSpace& space)
    : qvSeparator(space),
      renderingIntent(kNoIntent),
      connectSpace(qvConnectSpace::UnknownSpace),
      relLabConvert(qvD50White),
      sameWhites(true) {}

qvLutBtoASeparator::qvLutBtoASeparator(const qvICCProfile& profile, uint32_t intent)
    : qvLutBtoASeparator(qvDeviceSpace::NoneSpace) {
    const qvICCProfileHeader& header = profile.GetHeader();
    CheckDeviceSpace(header.GetColorSpace());
    const uint32_t pcs = header.GetPCS();
    if (pcs != qvConnectSpace::kLabSignature && pcs != qvConnectSpace::kXYZSignature)
        throw qvArgumentInvalidException("ICC profile PCS not recognized", QV_HERE);
    Initialize(profile, intent);
}

// The work buffers take only their sizes from the other object, since their contents last for one
// call. The colorant constraint is shared through its counted pointer, unlike the model.
qvLutBtoASeparator::qvLutBtoASeparator(const qvLutBtoASeparator& other)
    : qvSeparator(other),
      renderingIntent(other.renderingIntent),
      connectSpace(other.connectSpace),
      interpolator(other.interpolator),
      scaling(other.scaling),
      relLabConvert(other.relLabConvert),
      sameWhites(other.sameWhites),
      pcsValues(other.pcsValues.size(), 0.0),
      deviceValues(other.deviceValues.size(), 0.0),
      colorantConstraint(other.colorantConstraint) {
    // The model evaluates into itself: the copy takes its own.
    if (!other.forwardModel.IsEmpty()) forwardModel = other.forwardModel->Clone();
}

qvLutBtoASeparator::~qvLutBtoASeparator() = default;

void qvLutBtoASeparator::Initialize(const qvICCProfile& profile, uint32_t intent) {
    try {
        const qvICCProfileHeader& header = profile.GetHeader();
        const uint32_t deviceClass = header.GetDeviceClass();
        if (deviceClass != qvICCSignature("mntr") && deviceClass != qvICCSignature("prtr") &&
            deviceClass != qvICCSignature("spac"))
            throw qvArgumentInvalidException("Not an ICC device profile", QV_HERE);

        // The factories are registered before any tag is fetched, because the dynamic casts below
        // rely on the tags arriving as these types.
        const qvICCTagRegistryPtr& registry = qvICCTagRegistry::GetInstance();
        registry->Register(qvICCTagFactoryClass<qvICCLutBtoATag>::GetInstance());
        registry->Register(qvICCTagFactoryClass<qvICCLut16Tag>::GetInstance());
        registry->Register(qvICCTagFactoryClass<qvICCLut8Tag>::GetInstance());
        registry->Register(qvICCTagFactoryClass<qvICCXYZArrayTag>::GetInstance());
        registry->Register(qvICCTagFactoryClass<qvICCCurveTag>::GetInstance());
        registry->Register(qvICCTagFactoryClass<qvICCParametricCurveTag>::GetInstance());

        connectSpace = qvConnectSpace(header.GetPCS());
        deviceSpace = qvDeviceSpace::FromSignature(header.GetColorSpace());

        qvICCXYZConverter converter;
        const qvXYZ illuminant = converter.FromFixedXYZ(header.GetIlluminant());
        // If the illuminant is not usable, labConvert keeps the white it already has, and
        // whitePoint follows whichever applies.
        if (qvLutBtoASeparatorPositive(illuminant)) labConvert.SetReferenceWhite(illuminant);
        whitePoint = labConvert.GetReferenceWhite();

        renderingIntent = intent;
        if (intent > 3)
            throw qvArgumentInvalidException("Invalid rendering intent specified", QV_HERE);
        // B2A0 is the fallback for every intent: intent 2 without a B2A2 tag, for example, reads
        // B2A0.
        uint32_t signature = qvICCSignature("B2A0");
        // Absolute colorimetric, intent 3, measures against the medium, so the media white
        // replaces the illuminant. Display profiles are excluded and keep the illuminant's white.
        if (intent == 3 && deviceClass != qvICCSignature("mntr")) {
            if (!profile.HasTag(qvICCSignature("wtpt")))
                throw qvFormatException("Required white point tag not found in ICC profile",
                                        QV_HERE);
            const qvICCConstTagPtr white = profile.GetTag(qvICCSignature("wtpt"));
            const auto* xyz = dynamic_cast<const qvICCXYZArrayTag*>(white.Get());
            if (xyz == nullptr || xyz->GetCount() != 1)
                throw qvFormatException("Invalid white point tag in ICC profile", QV_HERE);
            whitePoint = converter.FromFixedXYZ(xyz->GetXYZ(0));
        }
        // Intent 3 shares the table of intent 1, since ICC profiles carry no separate absolute
        // table; the difference lies in whitePoint alone.
        if ((intent == 1 || intent == 3) && profile.HasTag(qvICCSignature("B2A1")))
            signature = qvICCSignature("B2A1");
        if (intent == 2 && profile.HasTag(qvICCSignature("B2A2"))) signature = qvICCSignature("B2A2");
        if (qvLutBtoASeparatorPositive(whitePoint)) relLabConvert.SetReferenceWhite(whitePoint);
        const qvXYZ& a = relLabConvert.GetReferenceWhite();
        const qvXYZ& b = labConvert.GetReferenceWhite();
        // Exact comparison is enough: except in the absolute case, whitePoint was copied from
        // labConvert's own white. The result lets Separate skip the trip through XYZ.
        sameWhites = a.x == b.x && a.y == b.y && a.z == b.z;

        if (!profile.HasTag(signature))
            throw qvFormatException("Requested B2A tag not found in ICC profile", QV_HERE);
        const qvICCConstTagPtr tag = profile.GetTag(signature);
        const auto* table = dynamic_cast<const qvICCLookupTableTag*>(tag.Get());
        if (table == nullptr) throw qvFormatException("Invalid B2A tag in ICC profile", QV_HERE);

        // Built for the same intent as the table, so that Refine works with colours on the same
        // footing as the separation.
        SetForwardModel(qvCountedPointer<qvForwardModel>(new qvLutAtoBForwardModel(profile, intent)));
        interpolator.SetLutTag(*table);
        // The table must take the connection space and give the device values.
        if (interpolator.GetNumInputChannels() != connectSpace.GetNumChannels() ||
            interpolator.GetNumOutputChannels() != deviceSpace.GetNumChannels())
            throw qvFormatException("Invalid B2A tag in ICC profile", QV_HERE);

        if (connectSpace.GetICCConnectSpace() == qvConnectSpace::kLabSignature) {
            // Divisors for L*, a* + 128 and b* + 128: L* = 100 becomes 1, and a* = -28 becomes 100
            // / 255, about 0.392.
            scaling = {100.0, 255.0, 255.0};
            // typeid matches this exact tag type only; the other table types keep the plain
            // divisors. With the factor, L* = 100 becomes about 0.9961, which is 0xFF00 of 0xFFFF,
            // and a* = 0 becomes 0x8000 of 0xFFFF.
            if (typeid(*table) == typeid(qvICCLut16Tag))
                for (double& s : scaling) s *= kLutBtoASeparatorLegacyLabFactor;
        } else {
            // The ratio of the whites makes the input relative to the medium. With a media white
            // of Y = 80 under an illuminant of Y = 100 the divisor is about 160, so a target of Y
            // = 80 enters at about 0.5, just as Y = 100 does when the whites agree.
            const qvXYZ& illuminantWhite = labConvert.GetReferenceWhite();
            scaling = {kLutBtoASeparatorXYZFactor * whitePoint.x / illuminantWhite.x,
                       kLutBtoASeparatorXYZFactor * whitePoint.y / illuminantWhite.y,
                       kLutBtoASeparatorXYZFactor * whitePoint.z / illuminantWhite.z};
        }
        pcsValues.assign(connectSpace.GetNumChannels(), 0.0);
        deviceValues.assign(deviceSpace.GetNumChannels(), 0.0);
    } catch (const qvException&) {
        throw;
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}

// Returns 0 whatever the outcome, so the value tells the caller nothing about how close the match
// is.
double qvLutBtoASeparator::Separate(const qvLabTriple& target, qvDeviceCoord& device) {
    const uint32_t n = device.GetNumChannels();
    // Cleared first, so channels beyond the table's outputs, or all of them when the object is not
    // set up, end as 0.
    for (uint32_t i = 0; i < n; ++i) device[i] = 0.0;
    if (pcsValues.size() != 3 || scaling.size() != 3) return 0.0;  // not set up
    const bool labSpace = connectSpace.GetICCConnectSpace() == qvConnectSpace::kLabSignature;
    if (labSpace && sameWhites) {
        // Relative to the same white the round trip through XYZ gives the
        // target back: the table takes it as it is.
        pcsValues[0] = target.L;
        pcsValues[1] = target.a + 128.0;
        pcsValues[2] = target.b + 128.0;
    } else if (labSpace) {
        // Moves the target from the illuminant's white to the media white: a target equal to the
        // media white arrives as L* = 100, a* = b* = 0.
        const qvLabTriple& lab = relLabConvert.XYZtoLab(labConvert.LabtoXYZ(target));
        pcsValues[0] = lab.L;
        pcsValues[1] = lab.a + 128.0;
        pcsValues[2] = lab.b + 128.0;
    } else {
        // No change of white is needed here, because the scaling already contains the ratio of the
        // whites.
        const qvXYZ& xyz = labConvert.LabtoXYZ(target);
        pcsValues[0] = xyz.x;
        pcsValues[1] = xyz.y;
        pcsValues[2] = xyz.z;
    }
    for (size_t i = 0; i < 3; ++i) pcsValues[i] /= scaling[i];
    interpolator.Interpolate(pcsValues, deviceValues);
    // The caller's coordinate may have fewer or more channels than the table; only those both have
    // are copied.
    const uint32_t count = n < deviceValues.size() ? n : static_cast<uint32_t>(deviceValues.size());
    for (uint32_t i = 0; i < count; ++i) {
        const double v = deviceValues[i];
        device[i] = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);  // NaN stays NaN
    }
    return 0.0;
}

// The start value has no influence on the table lookup; it matters only to the constraint test and
// the refinement. Without a constraint the result equals that of the plain overload.
double qvLutBtoASeparator::Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                                    qvDeviceCoord& device) {
    const double value = Separate(target, device);
    if (!CheckSeparation(target, start, device)) Refine(start, target, device);
    return value;
}

bool qvLutBtoASeparator::CheckSeparation(const qvLabTriple& target, const qvDeviceCoord& start,
                                         qvDeviceCoord& device) {
    if (colorantConstraint.IsEmpty()) return true;
    return colorantConstraint->IsSatisfied(target, start, device);
}

void qvLutBtoASeparator::SetColorantConstraint(const qvCountedPointer<qv1DColorantConstraint>& constraint) {
    // Refine reads channel 3 as black, which holds only for CMYK.
    if (deviceSpace.GetICCDeviceSpace() != 0x434D594Bu)  // 'CMYK'
        throw qvArgumentInvalidException("Only valid for CMYK devices", QV_HERE);
    colorantConstraint = constraint;
    // An empty pointer removes the constraint but leaves this flag as it stands.
    if (!constraint.IsEmpty()) interpolator.doACurveEval = true;
}

// Called only after CheckSeparation has failed, so a constraint is present. Failures are logged,
// not passed on, and the caller then gets the table's device value.
void qvLutBtoASeparator::Refine(const qvDeviceCoord& source, const qvLabTriple& target, qvDeviceCoord& device) {
    const qvDeviceCoord tableResult = device;
    try {
        if (forwardModel.IsEmpty()) throw qvInvalidOperationException("No forward model to refine with", QV_HERE);
        qvLabTriple modelled{0.0, 0.0, 0.0};
        // The solve aims at the colour the model predicts for the table's result, not at the
        // target. The search therefore trades black against the other inks around the colour the
        // table already chose.
        forwardModel->Evaluate(device, modelled);
        qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
        continuation->SetForwardModel(forwardModel);
        const qvDeviceCoord lower = continuation->GetLowerLimits(), upper = continuation->GetUpperLimits();
        // Without a solution the function returns before device has been changed, so the table
        // result stands here too.
        if (!continuation->SolveWithin(modelled, lower, upper)) return;
        const qvSolutionManifold& manifold = *continuation->GetSolutionManifold();
        double kMin = 0.0, kMax = 0.0;
        // The range of black along the manifold, which forms the region handed to the constraint.
        manifold.colorantRanges.GetRange(3, kMin, kMax);
        qv1DCompositeSolutionRegion region{qvInterval(kMin, kMax)};
        colorantConstraint->RestrictSolutionRegion(manifold, source, device, region);
        // Tested again because device was passed to the constraint in between; the search runs
        // only if the constraint is still broken.
        if (!CheckSeparation(target, source, device)) {
            // Only the purity constraints can search.
            if (auto* black = dynamic_cast<qv1DPureBlackColorantConstraint*>(colorantConstraint.Get()))
                black->SeparateBySearch(manifold, source, device);
            else if (auto* chromatic = dynamic_cast<qv1DPureChromaticColorantConstraint*>(colorantConstraint.Get()))
                chromatic->SeparateBySearch(manifold, source, device);
        }
    } catch (const std::exception&) {
        // A step that threw may have left device partly changed, so the saved copy is put back
        // before logging.
        device = tableResult;
        LutBtoASeparatorRefinementFailed();
    } catch (const qvException& e) {
        device = tableResult;
        LutBtoASeparatorRefinementFailed(e.GetMessage());
    }
}
