/*
 * Decodes a caller's white to Lab, converts it to XYZ and stores it as fixed-point numbers in a
 * fresh tag. The tag is set last, after the checks and the conversions.
 */
#include "ColorEditors/qvAdjustWhitePoint.h"

#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCXYZConverter.h"

qvAdjustWhitePoint::qvAdjustWhitePoint(const qvICCProfilePtr& profile, const ProfileTable& table,
                                       const uint32_t& intent)
    : qvEditFunctions(profile, table, intent, InputSide) {
    m_PCS = GetProfilePCS(profile);
}

qvAdjustWhitePoint::~qvAdjustWhitePoint() {}

void qvAdjustWhitePoint::Edit(const qvICCProfilePtr& profile, const std::vector<double>& whitePoint) {
    // Table types are compared by their enum order, so a type listed after PCSToDeviceTable is
    // refused.
    if (m_ProfileTable > PCSToDeviceTable || m_RenderingIntent != 3)
        throw qvNotSupportedException("Unsupported Profile Table Type ", QV_HERE);
    if (whitePoint.size() != 3) throw qvArgumentInvalidException("Invalid Input Size", QV_HERE);
    // The white arrives as Lab in the table's encoding, whatever the PCS.
    std::vector<double> lab(3), xyz(3);
    DecodePCS(whitePoint, m_LutTag, qvICCSignature("Lab "), lab);
    LabToXYZ(lab, xyz);
    qvICCXYZConverter converter;
    const qvICCXYZArrayTagPtr tag = qvICCXYZArrayTag::Create();
    tag->AddXYZ(converter.ToFixedXYZ(xyz[0], xyz[1], xyz[2]));
    profile->SetTag(qvICCSignature("wtpt"), tag);
}
