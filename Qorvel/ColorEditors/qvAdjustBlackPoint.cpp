/*
 * Finds the black of the edited table both as device values and as Lab-encoded PCS values.
 * FindBlackPoint picks the way by table direction and rendering intent: a PCSToDevice table is
 * entered from the PCS side, a DeviceToPCS table from the device side. Where a device black has to
 * be computed, ComputeDeviceBlack takes it from the profile's B2A0 tag, and ToPCSBlack brings
 * table output into the Lab encoding. The handler, tag and channel counts are inherited and belong
 * to the table chosen at construction.
 */
#include "ColorEditors/qvAdjustBlackPoint.h"

namespace {
constexpr uint32_t kBlackLab = qvICCSignature("Lab ");
constexpr uint32_t kBlackXYZ = qvICCSignature("XYZ ");
}  // namespace

qvAdjustBlackPoint::qvAdjustBlackPoint(const qvICCProfilePtr& profile, const ProfileTable& table,
                                       const uint32_t& intent, const ProfileTableSide& side)
    : qvColorCorrection(profile, table, intent, side) {
    const qvICCProfile& constProfile = *profile;
    m_DeviceClass = constProfile.GetHeader().GetDeviceClass();
    m_ColorSpace = constProfile.GetHeader().GetColorSpace();
}

qvAdjustBlackPoint::~qvAdjustBlackPoint() {}

void qvAdjustBlackPoint::ComputeDeviceBlack(const qvICCProfilePtr& profile, std::vector<double>& deviceBlack) {
    qvICCTagPtr tag;
    qvICCLookupTableTagPtr lutTag;
    CloneLutTag(profile, qvICCSignature("B2A0"), tag, lutTag);
    const qvLutHandlerPtr handler = CreateLutHandler(lutTag, PCSToDeviceTable);
    if (handler.IsEmpty()) throw qvNotSupportedException("Unsupported Matrix Profile", QV_HERE);
    std::vector<double> black(handler->GetInputChannelCount(), 0.0), encoded(black.size());
    if (m_PCS == kBlackXYZ) LabToXYZ(black, black);
    EncodePCS(black, lutTag, m_PCS, encoded);
    std::vector<double> device(handler->GetOutputChannelCount());
    handler->EvaluateBtoA(encoded, device);
    deviceBlack = device;
}

void qvAdjustBlackPoint::ToPCSBlack(const std::vector<double>& pcs, std::vector<double>& pcsBlack) const {
    std::vector<double> values(3), lab(3);
    if (m_PCS == kBlackXYZ) {
        DecodePCS(pcs, m_LutTag, m_PCS, values);
        // The absolute step works on XYZ values here, so it must come before the conversion to
        // Lab.
        if (m_RenderingIntent == 3) ToAbsoluteXYZValue(values, values);
        XYZToLab(values, lab);
        EncodePCS(lab, m_LutTag, kBlackLab, pcsBlack);
    } else if (m_RenderingIntent == 3) {
        DecodePCS(pcs, m_LutTag, m_PCS, values);
        ToAbsoluteLabValue(values, lab);
        EncodePCS(lab, m_LutTag, kBlackLab, pcsBlack);
    } else {
        // With a Lab PCS and a relative intent the values already have the wanted encoding.
        std::copy(pcs.begin(), pcs.begin() + 3, pcsBlack.begin());
    }
}

void qvAdjustBlackPoint::FindBlackPoint(const qvICCProfilePtr& profile, std::vector<double>& pcsBlack,
                                        std::vector<double>& deviceBlack) {
    if (pcsBlack.size() < 3) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    if (m_ProfileTable == PCSToDeviceTable) {
        if (deviceBlack.size() != m_OutputChannels) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
        if (m_RenderingIntent == 0 || m_RenderingIntent == 2) {
            std::vector<double> black(3, 0.0), encoded(3);
            // pcsBlack is encoded from the Lab values before black is overwritten with its XYZ
            // form.
            EncodePCS(black, m_LutTag, kBlackLab, pcsBlack);
            if (m_PCS == kBlackXYZ) LabToXYZ(black, black);
            EncodePCS(black, m_LutTag, m_PCS, encoded);
            m_LutHandler->EvaluateBtoA(encoded, deviceBlack);
        } else {
            // The other intents make a round trip: the device black goes through the profile's
            // AToB table for the same intent, and the colour found there goes through the edited
            // table. The black is then a colour the device values lead to, not simply Lab zero.
            std::vector<double> device;
            ComputeDeviceBlack(profile, device);
            qvICCTagPtr tag;
            qvICCLookupTableTagPtr aToB;
            CloneLutTag(profile, SelectLutTagSignature(m_RenderingIntent, DeviceToPCSTable), tag, aToB);
            const qvLutHandlerPtr forward = CreateLutHandler(aToB, DeviceToPCSTable);
            if (forward.IsEmpty()) throw qvNotSupportedException("Unsupported Matrix Profile", QV_HERE);
            std::vector<double> pcs(forward->GetOutputChannelCount());
            forward->EvaluateAtoB(device, pcs);
            pcs.resize(3);
            m_LutHandler->EvaluateBtoA(pcs, deviceBlack);
            ToPCSBlack(pcs, pcsBlack);
        }
    } else if (m_ProfileTable == DeviceToPCSTable) {
        if (deviceBlack.size() != m_InputChannels) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
        // Other devices, RGB printers among them, keep the values the caller put in deviceBlack,
        // which is then input as well as output.
        if (m_DeviceClass == qvICCSignature("prtr") && m_ColorSpace != qvICCSignature("RGB ")) {
            std::vector<double> device;
            ComputeDeviceBlack(profile, device);
            if (device.size() != deviceBlack.size()) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
            deviceBlack = device;
        }
        std::vector<double> pcs(m_OutputChannels);
        m_LutHandler->EvaluateAtoB(deviceBlack, pcs);
        if (pcs.size() < 3) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
        ToPCSBlack(pcs, pcsBlack);
    } else {
        throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    }
}
