/*
 * Answers with colorant names and Lab colours, taken from the profile's colorant table where there
 * is one and completed from the device space or a forward model. The output side of a device link
 * is handled first and returns early. The other path renames the channels of the device space from
 * the table, then turns to the model only if a device profile's table did not give exactly one
 * colour per channel. The outputs are filled along the way, so after an exception they may hold
 * part of an answer.
 */
#include "ICCSupport/qvICCProfileQueryInfo.h"

#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ICC/qvICCColorantTags.h"
#include "Separators/qvIdentifyColorantsByHue.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kLabSignature = 0x4C616220u;   // "Lab "
constexpr uint32_t kXYZSignature = 0x58595A20u;   // "XYZ "
constexpr uint32_t kColorantTable = 0x636C7274u;  // "clrt"
constexpr uint32_t kColorantTableOut = 0x636C6F74u;  // "clot"

// Gives an empty pointer when the tag is absent, so callers test IsEmpty before using the table.
qvCountedPointer<const qvICCColorantTableTag> ColorantTable(const qvICCProfile& profile,
                                                             uint32_t signature) {
    if (!profile.HasTag(signature)) return qvCountedPointer<const qvICCColorantTableTag>();
    return qvCountedPointerCast<const qvICCColorantTableTag>(profile.GetTag(signature));
}

std::array<double, 3> LabOf(const qvICCColorantTableEntry& entry) {
    std::array<double, 3> lab{};
    entry.GetPCSCoordinate().GetLab(lab[0], lab[1], lab[2]);
    return lab;
}

}  // namespace

int32_t qvGetColorantNamesList(const qvICCProfilePtr& profilePtr, bool outputSpace,
                               bool& isDeviceLink, std::vector<std::array<double, 3>>& labValues,
                               std::vector<std::string>& colorantNameList,
                               std::string& deviceSpaceID) {
    if (profilePtr.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    labValues.clear();
    colorantNameList.clear();
    const qvICCProfile& profile = *profilePtr;
    const uint32_t pcs = profile.GetHeader().GetPCS();
    // A device profile has Lab or XYZ as its connection space; any other signature there is read
    // as the output colour space of a device link.
    isDeviceLink = pcs != kLabSignature && pcs != kXYZSignature;

    if (outputSpace) {
        if (!isDeviceLink) {
            throw qvArgumentInvalidException(
                "Requested DVL output color space space, but Profile is not DVL", QV_HERE);
        }
        // With this tag present, names and colours come from it alone and deviceSpaceID keeps the
        // caller's value. Without it, the names come from the colour space and labValues stays
        // empty.
        if (profile.HasTag(kColorantTableOut)) {
            auto table = ColorantTable(profile, kColorantTableOut);
            if (!table.IsEmpty()) {
                for (uint32_t i = 0; i < table->GetCount(); ++i) {
                    colorantNameList.push_back(table->GetEntry(i).GetName());
                    labValues.push_back(LabOf(table->GetEntry(i)));
                }
            }
            return 0;
        }
        const qvDeviceSpace space = qvDeviceSpace::FromSignature(pcs);
        deviceSpaceID = space.GetDeviceSpaceID();
        colorantNameList = space.GetColorantNames();
        return 0;
    }

    qvDeviceSpace space = qvDeviceSpace::FromSignature(profile.GetHeader().GetColorSpace());
    auto table = ColorantTable(profile, kColorantTable);
    if (!table.IsEmpty()) {
        for (uint32_t i = 0; i < table->GetCount(); ++i) {
            const qvICCColorantTableEntry& entry = table->GetEntry(i);
            // Surplus entries name no channel, but their colours are still added below. Five
            // entries on a four-channel space therefore make the counts differ, and a device
            // profile then goes to the model.
            if (i < space.GetNumChannels()) {
                space.SetColorant(i, space.GetColorant(i), entry.GetName());
            }
            labValues.push_back(LabOf(entry));
        }
    }
    colorantNameList = space.GetColorantNames();
    deviceSpaceID = space.GetDeviceSpaceID();

    // Three table colours on a four-channel space lead here, and so does a missing table. The
    // model then replaces all the colours, including those the table gave, so the two sources are
    // never mixed.
    if (!isDeviceLink && labValues.size() != space.GetNumChannels()) {
        // The solids as the profile's forward model predicts them; the
        // colorants of a space of generic ones are named by their hue.
        labValues.resize(space.GetNumChannels(), std::array<double, 3>{0.0, 0.0, 0.0});
        qvCountedPointer<qvForwardModel> model = qvForwardModelFactory::CreateFromProfile(profile);
        // An identifier starting with '1' marks a space of generic colorants. The hue naming works
        // on a copy of the model's space, and its names replace any taken from the table.
        if (!deviceSpaceID.empty() && deviceSpaceID[0] == '1') {
            qvDeviceSpace identified = model->m_DeviceSpace;
            qvIdentifyColorantsByHue(*model, identified);
            colorantNameList = identified.GetColorantNames();
            deviceSpaceID = identified.GetDeviceSpaceID();
        }
        const uint32_t channels = model->GetNumChannels();
        // The loop below writes labValues by the model's channel index, so both counts must agree.
        if (channels != labValues.size()) {
            throw qvICCInvalidProfileException(
                "The profile's model has another channel count than its colour space", QV_HERE);
        }
        for (uint32_t i = 0; i < channels; ++i) {
            qvDeviceCoord solid(channels);
            // Sets one channel to full ink in a fresh coordinate, so each pass gives the colour of
            // a single colorant.
            solid[i] = 1.0;
            qvLabTriple lab;
            model->Evaluate(solid, lab);
            labValues[i] = {lab.L, lab.a, lab.b};
        }
    }
    return 0;
}
