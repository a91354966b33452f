// The engine client's profiles, forward models, light correction and device
// links: the chain through which a print is shown on the display.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "NewZUCalls.h"
#include "NewZUCallsLists.h"

namespace {

// LabToMonitorDevice passes this constant to the engine, while CreateProofLink writes the same 3
// as a literal, so a change to one does not reach the other.
constexpr int32_t kNewZUCallsProfilesAbsoluteIntent = 3;
// The engine's lists count in uint32_t. Vector sizes are compared with this limit before they are
// narrowed, since a size of 4294967296 would otherwise turn into 0.
constexpr uint32_t kNewZUCallsProfilesMaxCount = std::numeric_limits<uint32_t>::max();

}  // namespace

// ------------------------------------------------------ profiles and models

bool NewZUCalls::LoadProfileAndModel(const std::string& path, zuHandle*& profile, zuHandle*& model,
                                     bool keepModel) {
    // Made before either slot is touched, so a missing dictionary leaves the earlier profile and
    // model as they were.
    NewZUCallsOptions options(m_key);
    if (!options.Valid()) return false;
    // The earlier profile is given up before the new one is read, so a failed load does not bring
    // it back.
    ReleaseSlot(profile);
    zuHandle* loaded = nullptr;
    if (zuLoadProfile(m_key, path.c_str(), &loaded) != ZU_OK) {
        // A handle the engine set despite its error is owned by nobody else and would leak if not
        // released here.
        if (loaded) zuRelease(loaded);
        // keepModel matters only on this path; once a profile has loaded, the old model goes in
        // either case.
        if (!keepModel) ReleaseSlot(model);
        return false;
    }
    // The profile is stored before its model is made. If the model then fails, the result is
    // false, yet the new profile stays in its slot and the old model is already released.
    profile = loaded;
    ReleaseSlot(model);
    zuHandle* made = nullptr;
    if (zuCreateForwardModelFromProfile(m_key, profile, options.get(), &made) != ZU_OK) {
        if (made) zuRelease(made);
        return false;
    }
    model = made;
    return true;
}

// With keepModel true, a path that cannot be loaded leaves the earlier m_printerModel in place, so
// evaluations and CreateLightCorrectedModel go on using it.
bool NewZUCalls::LoadPrinterProfile(const std::string& path) {
    return LoadProfileAndModel(path, m_printerProfile, m_printerModel, true);
}

bool NewZUCalls::LoadIntermediateProfile(const std::string& path) {
    return LoadProfileAndModel(path, m_intermediateProfile, m_intermediateModel, true);
}

// The monitor's model never outlives a failed load of its profile: the
// display would otherwise be checked against a profile no longer loaded.
bool NewZUCalls::LoadMonitorProfile(const std::string& path) {
    return LoadProfileAndModel(path, m_monitorProfile, m_monitorModel, false);
}

bool NewZUCalls::SaveMonitorProfile(const std::string& path) {
    return zuSaveProfile(m_key, m_monitorProfile, path.c_str()) == ZU_OK;
}

// Writes count only on success; a model reporting zero channels counts as a failure, so a caller
// may size its colours by the result.
bool NewZUCalls::GetPrinterModelNumChannels(uint32_t& count) {
    if (!m_printerModel) return false;
    uint32_t channels = 0;
    if (zuGetForwardModelNumChannels(m_key, m_printerModel, &channels) != ZU_OK || channels == 0) return false;
    count = channels;
    return true;
}

// ---------------------------------------------------------- evaluations

bool NewZUCalls::EvalToLab(zuHandle* model, const std::vector<double>& device, std::vector<double>& lab) {
    // The whole vector is one colour and its length becomes the channel count, so it must hold one
    // value per channel of the model. lab is written only after the engine succeeds.
    if (!model || device.empty() || device.size() > kNewZUCallsProfilesMaxCount) return false;
    NewZUCallsList in(static_cast<uint32_t>(device.size()), 1);
    std::copy(device.begin(), device.end(), in.values.begin());
    NewZUCallsList out(3, 1);
    if (zuEvalForwardModel(m_key, model, &in.list, &out.list) != ZU_OK) return false;
    lab = out.values;
    return true;
}

bool NewZUCalls::EvalPrinterModelToLab(const std::vector<double>& device, std::vector<double>& lab) {
    return EvalToLab(m_printerModel, device, lab);
}

bool NewZUCalls::EvalLightCorrectedModelToLab(const std::vector<double>& device, std::vector<double>& lab) {
    return EvalToLab(m_lightCorrectedModel, device, lab);
}

// Evaluates one colour per engine call and appends the results in input order. On a failure
// partway, xyz keeps the results of the colours before it, so it is complete only when true is
// returned. As xyz is cleared first, it must not be the same object as device.
bool NewZUCalls::EvalToXYZ(zuHandle* model, const std::vector<std::vector<double>>& device,
                           std::vector<std::vector<double>>& xyz) {
    if (!model) return false;
    xyz.clear();
    for (const std::vector<double>& values : device) {
        // An empty vector stands for black; a short one is no colour.
        if (!values.empty() && values.size() < 3) return false;
        NewZUCallsList in(3, 1);
        // The list starts as zeros, so an empty vector copies nothing and is evaluated as 0, 0, 0;
        // of a vector with five values the first three are used.
        std::copy_n(values.begin(), std::min<size_t>(values.size(), 3), in.values.begin());
        NewZUCallsList out(3, 1);
        if (zuEvalForwardModelToXYZ(m_key, model, &in.list, &out.list) != ZU_OK) return false;
        xyz.push_back(out.values);
    }
    return true;
}

bool NewZUCalls::EvalMonitorModelToXYZ(const std::vector<std::vector<double>>& device,
                                       std::vector<std::vector<double>>& xyz) {
    return EvalToXYZ(m_monitorModel, device, xyz);
}

bool NewZUCalls::EvalIntermediateModelToXYZ(const std::vector<std::vector<double>>& device,
                                            std::vector<std::vector<double>>& xyz) {
    return EvalToXYZ(m_intermediateModel, device, xyz);
}

// Goes backwards through the monitor's profile itself, not its forward model: one Lab colour in,
// one device colour out. Values of lab after the third are ignored, and device changes only on
// success.
bool NewZUCalls::LabToMonitorDevice(const std::vector<double>& lab, std::vector<double>& device) {
    if (lab.size() < 3) return false;
    NewZUCallsList in(3, 1);
    std::copy_n(lab.begin(), 3, in.values.begin());
    uint32_t deviceChannels = 0, connectionChannels = 0;
    // The output list must be sized before the call, so the profile is asked for its device
    // channel count first. The connection count is fetched but not used.
    if (zuGetProfileNumChannels(m_key, m_monitorProfile, &deviceChannels, &connectionChannels) != ZU_OK ||
        deviceChannels == 0) {
        return false;
    }
    NewZUCallsList out(deviceChannels, 1);
    if (zuApplyProfileBAx(m_key, &in.list, m_monitorProfile, kNewZUCallsProfilesAbsoluteIntent, &out.list) !=
        ZU_OK) {
        return false;
    }
    device = out.values;
    return true;
}

// ------------------------------------------------- light correction, links

bool NewZUCalls::CreateLightCorrectedModel(uint32_t lightSourceIndex) {
    NewZUCallsOptions options(m_key);
    // The engine reads the index as signed: one beyond its range is refused
    // here rather than handed over as a negative number.
    if (lightSourceIndex > uint32_t(std::numeric_limits<int32_t>::max())) return false;
    // Add also returns false when the dictionary could not be made, so no separate Valid() test is
    // needed.
    if (!options.Add("SLLightCorrectionIndex", static_cast<int32_t>(lightSourceIndex))) return false;
    if (!m_printerModel) return false;
    // The old model is released only after the index, option and printer model have passed; a
    // refusal up to here keeps it, a failure of the engine call below does not.
    ReleaseSlot(m_lightCorrectedModel);
    zuHandle* made = nullptr;
    if (zuCreateForwardModelFromSLLightCorrection(m_key, m_printerModel, options.get(), &made) != ZU_OK) {
        if (made) zuRelease(made);
        return false;
    }
    m_lightCorrectedModel = made;
    return true;
}

// Joins two forward models, so CreateLightCorrectedModel and LoadIntermediateProfile have to come
// first. Neither of them touches m_proofLink: after either runs again, this must be called again
// for the link to follow.
bool NewZUCalls::CreateProofLink() {
    NewZUCallsOptions options(m_key);
    if (!options.Add("RenderingIntent", 3) || !options.Add("LinkType", 1)) return false;
    ReleaseSlot(m_proofLink);
    zuHandle* made = nullptr;
    if (zuCreateDeviceLinkProfile(m_key, m_lightCorrectedModel, m_intermediateModel, options.get(), nullptr,
                                  nullptr, &made) != ZU_OK) {
        if (made) zuRelease(made);
        return false;
    }
    m_proofLink = made;
    return true;
}

// Unlike the proof link, this one is made from the two loaded profiles, not their models. It has
// to be made again after LoadIntermediateProfile or LoadMonitorProfile replaces one of them.
bool NewZUCalls::CreateMonitorLink() {
    NewZUCallsOptions options(m_key);
    if (!options.Add("RenderingIntent", 1) || !options.Add("LinkType", 1)) return false;
    ReleaseSlot(m_monitorLink);
    zuHandle* made = nullptr;
    if (zuCreateDeviceLinkProfileFromProfiles(m_key, m_intermediateProfile, m_monitorProfile, options.get(),
                                              nullptr, nullptr, &made) != ZU_OK) {
        if (made) zuRelease(made);
        return false;
    }
    m_monitorLink = made;
    return true;
}

// This link is read ready-made from a file, not built from the loaded profiles. The old link is
// released first, so a failed load does not keep it.
bool NewZUCalls::LoadConversionLink(const std::string& path) {
    ReleaseSlot(m_conversionLink);
    zuHandle* loaded = nullptr;
    if (zuLoadProfile(m_key, path.c_str(), &loaded) != ZU_OK) {
        if (loaded) zuRelease(loaded);
        return false;
    }
    m_conversionLink = loaded;
    return true;
}

bool NewZUCalls::ApplyLink(zuHandle* link, const std::vector<std::vector<double>>& in,
                           std::vector<std::vector<double>>& out) {
    // The caller sizes out beforehand. Only its first entry is tested for three values; the others
    // are resized by assign below.
    if (out.empty() || out.front().size() != 3) return false;
    // One output per input, every input of the first one's size.
    if (in.empty() || out.size() != in.size() || in.size() > kNewZUCallsProfilesMaxCount) return false;
    const size_t channels = in.front().size();
    if (channels == 0 || channels > kNewZUCallsProfilesMaxCount) return false;
    // The values are packed into one flat list with a fixed stride, so an input of another length
    // would shift all the colours after it or run past the end.
    for (const std::vector<double>& values : in) {
        if (values.size() != channels) return false;
    }
    const uint32_t points = static_cast<uint32_t>(in.size());
    NewZUCallsList input(static_cast<uint32_t>(channels), points);
    // Colour p starts at p * channels: with four channels, colour 2 fills values 8 to 11. Its
    // result is read back below from output values 6 to 8.
    for (size_t p = 0; p < in.size(); ++p) std::copy(in[p].begin(), in[p].end(), input.values.begin() + p * channels);
    NewZUCallsList output(3, points);
    if (zuApplyDeviceLink(m_key, &input.list, link, &output.list) != ZU_OK) return false;
    // Copied back only after the engine succeeds, so a failed call leaves the caller's out
    // unchanged.
    for (size_t p = 0; p < out.size(); ++p) {
        out[p].assign(output.values.begin() + p * 3, output.values.begin() + p * 3 + 3);
    }
    return true;
}

bool NewZUCalls::ApplyConversionLink(const std::vector<std::vector<double>>& in,
                                     std::vector<std::vector<double>>& out) {
    return ApplyLink(m_conversionLink, in, out);
}

bool NewZUCalls::ApplyProofLink(const std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out) {
    return ApplyLink(m_proofLink, in, out);
}

bool NewZUCalls::ApplyMonitorLink(const std::vector<std::vector<double>>& in,
                                  std::vector<std::vector<double>>& out) {
    return ApplyLink(m_monitorLink, in, out);
}
