/*
 * Holds the state that derived separators share: the device space, the whites, and counted
 * pointers to a forward model and a gamut object; the colour search itself is left to the derived
 * classes. Attaching a model also switches the device space, so that the two agree.
 * SetProfileWhites takes the whites from an ICC profile's header and, for the absolute intent,
 * from its white point tag.
 */
#include "Separators/qvSeparator.h"

#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "Utilities/qvException.h"

qvSeparator::qvSeparator(const qvDeviceSpace& space)
    : sourceDeviceSpace(qvDeviceSpace::NoneSpace),
      deviceSpace(space),
      whitePoint(qvD50White),
      labConvert(qvD50White) {}

qvSeparator::qvSeparator(const qvSeparator& other)
    : sourceDeviceSpace(other.sourceDeviceSpace),
      deviceSpace(other.deviceSpace),
      whitePoint(other.whitePoint),
      labConvert(other.labConvert),
      gamutObject(other.gamutObject) {}

qvSeparator::~qvSeparator() {
    gamutObject = qvCountedPointer<qvGamutObject>();
    forwardModel = qvCountedPointer<qvForwardModel>();
}

qvCountedPointer<qvGamutObject>& qvSeparator::GetGamutObject() { return gamutObject; }

bool qvSeparator::CheckSeparation(const qvLabTriple&, const qvDeviceCoord&, qvDeviceCoord&) {
    return true;
}

void qvSeparator::SetForwardModel(const qvCountedPointer<qvForwardModel>& model) {
    forwardModel = model;
    if (!model.IsEmpty()) deviceSpace = model->m_DeviceSpace;
}

void qvSeparator::SetGamutObject(const qvCountedPointer<qvGamutObject>& gamut) {
    gamutObject = gamut;
}

void qvSeparator::SetProfileWhites(const qvICCProfile& profile, uint32_t intent) {
    const qvICCProfileHeader& header = profile.GetHeader();
    qvICCXYZConverter converter;
    // Both whites become the illuminant before the intent is checked, so a call that throws below
    // has already changed them.
    labConvert.SetReferenceWhite(converter.FromFixedXYZ(header.GetIlluminant()));
    whitePoint = labConvert.GetReferenceWhite();
    if (intent > 3) throw qvArgumentInvalidException("Invalid rendering intent specified", QV_HERE);
    const uint32_t deviceClass = header.GetDeviceClass();
    if (intent == 3 && deviceClass != qvICCSignature("mntr") && deviceClass != qvICCSignature("spac")) {
        if (!profile.HasTag(qvICCSignature("wtpt"))) {
            throw qvFormatException("Required white point tag not found in ICC profile", QV_HERE);
        }
        qvICCConstTagPtr tag = profile.GetTag(qvICCSignature("wtpt"));
        // The cast gives null for a tag of another type, so the test below refuses a wrong type as
        // well as a count other than one, and index 0 exists after it.
        const auto* xyz = dynamic_cast<const qvICCXYZArrayTag*>(tag.Get());
        if (xyz == nullptr || xyz->GetCount() != 1) {
            throw qvFormatException("Invalid white point tag in ICC profile", QV_HERE);
        }
        // Only whitePoint moves to the media white; labConvert keeps the illuminant as its Lab
        // reference.
        whitePoint = converter.FromFixedXYZ(xyz->GetXYZ(0));
    }
}
