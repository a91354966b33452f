// The verification task's part of the system check: the proof chain from
// the CMYK check chart (light-corrected printer model, proof link to the
// intermediate RGB space, monitor link to the display), the server-check and
// system-check target files, and the verdict's prediction through that chain.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "CocoaDisplayUtilities.h"
#include "MonitorProofPassFail.h"
#include "NewZUCalls.h"
#include "SLUtils2.h"
#include "SLXLogs.h"
#include "ServerRenderedImage.h"
#include "qvpPaths.h"
#include "qvpPlist.h"

namespace {

// Predicts what the proof chain makes of the CMYK check chart. CMYK values become intermediate RGB
// through a light-corrected printer model and a proof link; a monitor link takes them on to
// display RGB, which the monitor model turns into XYZ. The two makeTarget methods write such
// predictions to files, one stopping at the intermediate space and one going on to the display,
// while SystemCheckPrediction hands XYZ and Lab to the verdict. The chain works on the chart and
// profiles held by the client, so loading comes before building links, and building before
// applying.
std::string SysCheckError(NewZUCalls* client) {
    std::string error;
    if (client) client->GetLastErrorText(error);
    return error;
}

void SysCheckQuantise(std::vector<std::vector<double>>& values) {
    for (auto& v : values)
        for (double& x : v) x = MonitorProofPassFail::SnapTo8Bits(x);
}

}  // namespace

std::string MonitorProofPassFail::ImageFolder() {
    return qvpUserPath(CocoaCommonUtilities::getResourceStringForKey("Tiff Template Path").value_or(""));
}

// Refuses text without a leading number, negative numbers and values above the int32_t maximum,
// and leaves index untouched then. Text after the number is ignored, so "3 lamps" gives 3.
bool MonitorProofPassFail::LightSourceIndex(uint32_t& index) const {
    // The text's integer value, as the settings store it; a value that is no
    // index is refused rather than taken as another light source.
    const char* text = _lightSourceIndex.c_str();
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it, so an older error would be
    // taken for an overflow.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || value < 0 || value > std::numeric_limits<int32_t>::max()) return false;
    index = static_cast<uint32_t>(value);
    return true;
}

// Reads the chart the client holds, so the caller must load one first. cmyk and names stay
// parallel, one entry per patch. A patch without exactly four values ends the reading, and the
// lists then hold just the patches before it.
bool MonitorProofPassFail::SystemCheckChartCMYK(std::vector<std::vector<double>>& cmyk,
                                                std::vector<std::string>& names) {
    NewZUCalls* client = Client();
    uint32_t patches = 0;
    if (!client || !client->GetNumberOfPatches(patches)) {
        _logger->logWithType(1, "GetNumberOfPatches failed");
        return false;
    }
    cmyk.clear();
    names.clear();
    for (uint32_t i = 0; i < patches; ++i) {
        std::string name;
        client->GetPatchName(i, name);
        std::vector<double> values;
        if (!client->GetPatchDeviceValues(i, values) || values.size() != 4) {
            _logger->logWithType(1, "get DeviceCoord failed");
            return false;
        }
        names.push_back(name);
        cmyk.push_back(values);
    }
    return true;
}

// Takes CMYK to intermediate RGB in a fixed order: the corrected model is made for the chosen
// light source, then the proof link is created, then it is applied. The printer and intermediate
// profiles are loaded by LoadSystemCheckProfiles beforehand.
bool MonitorProofPassFail::ProofChainIntermediate(const std::vector<std::vector<double>>& cmyk,
                                                  std::vector<std::vector<double>>& intermediate) {
    NewZUCalls* client = Client();
    uint32_t index = 0;
    if (!client || !LightSourceIndex(index) || !client->CreateLightCorrectedModel(index)) {
        _logger->logWithType(1, "Could CreateSLLightCorrectedForwardModelFromPrinterProfileUsingIndex");
        return false;
    }
    if (!client->CreateProofLink()) {
        _logger->logWithType(1, "Could Create PrinterLightCorrToIntermediateRGBStatic DVL");
        return false;
    }
    // One zero triple per patch gives the link a sized output. The count is checked again
    // afterwards because entry i must belong to patch i.
    intermediate.assign(cmyk.size(), std::vector<double>(3, 0.0));
    if (!client->ApplyProofLink(cmyk, intermediate) || intermediate.size() != cmyk.size()) {
        _logger->logWithType(1, "Could not get RGBIntermediate from PrinterDeviceCoords Using DVL");
        return false;
    }
    return true;
}

// Loads the profiles the chain needs. The display's current profile is wanted only when the chain
// goes on to the monitor, so the server check passes false. The other two are looked up in the
// application resources, and the printer profile is tried only after the intermediate one has
// loaded.
bool MonitorProofPassFail::LoadSystemCheckProfiles(bool monitor) {
    NewZUCalls* client = Client();
    if (!client) return false;
    if (monitor) {
        CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
        if (!utilities || !client->LoadMonitorProfile(utilities->getCurrentDisplayProfile(_displayID))) {
            _logger->logWithType(1, "ReadDisplayProfile failed");
            return false;
        }
    }
    if (_CMYKReadProfileName.empty()) {
        _logger->logWithType(1, "ColorTarget Profile Lost");
        return false;
    }
    if (!client->LoadIntermediateProfile(qvpApplicationResources() + "/" + kSystemCheckIntermediateProfile) ||
        !client->LoadPrinterProfile(qvpApplicationResources() + "/" + _CMYKReadProfileName)) {
        _logger->logWithType(1, "ReadPrinterProfile failed : %s", SysCheckError(client).c_str());
        return false;
    }
    return true;
}

// Writes the XYZ expected for each patch at the intermediate RGB stage, so the display plays no
// part. Returns the file's path, or an empty string when a step before the write fails.
std::string MonitorProofPassFail::makeTargetCGATFileForServerCheck() {
    NewZUCalls* client = Client();
    if (!client || !client->LoadChart(qvpApplicationResources() + "/" + kSystemCheckChart)) {
        _logger->logWithType(1, "Error saving pass/fail profile data to CGATS");
        return {};
    }
    std::vector<std::vector<double>> cmyk, intermediate, xyz;
    std::vector<std::string> names;
    if (!SystemCheckChartCMYK(cmyk, names) || !LoadSystemCheckProfiles(false) ||
        !ProofChainIntermediate(cmyk, intermediate))
        return {};
    // Done before the model is evaluated, so the written RGB and XYZ describe the same 8-bit
    // colour.
    SysCheckQuantise(intermediate);
    if (!client->EvalIntermediateModelToXYZ(intermediate, xyz)) {
        _logger->logWithType(1, "LabToDisplayDeviceCoords failed.");
        return {};
    }
    const std::string path = _CGATSFileReadPathName + ".ServerCheckTarget.cgt";
    client->WriteXYZLabCGATS(path, intermediate, xyz, names, true);
    return path;
}

// Starts like the server-check target and goes on through the monitor link, so the file holds
// display RGB with the XYZ that the monitor model gives for it. Here the display's own profile has
// to be loaded too.
std::string MonitorProofPassFail::makeTargetCGATFileForSystemCheck() {
    NewZUCalls* client = Client();
    if (!client || !client->LoadChart(qvpApplicationResources() + "/" + kSystemCheckChart)) {
        _logger->logWithType(1, "Error saving pass/fail profile data to CGATS");
        return {};
    }
    std::vector<std::vector<double>> cmyk, intermediate, display, xyz;
    std::vector<std::string> names;
    if (!SystemCheckChartCMYK(cmyk, names) || !LoadSystemCheckProfiles(true) ||
        !ProofChainIntermediate(cmyk, intermediate))
        return {};
    // RGB is snapped at both stages: first what goes into the monitor link, then what comes out of
    // it.
    SysCheckQuantise(intermediate);
    if (!client->CreateMonitorLink()) {
        _logger->logWithType(1, "Could not Create RGBIntermediatetoRGBDisplay DVL");
        return {};
    }
    display.assign(intermediate.size(), std::vector<double>(3, 0.0));
    if (!client->ApplyMonitorLink(intermediate, display) || display.size() != intermediate.size()) {
        _logger->logWithType(1, "Could not get RGBDisplay from RGBIntermediate Using DVL");
        return {};
    }
    SysCheckQuantise(display);
    if (!client->EvalMonitorModelToXYZ(display, xyz)) {
        _logger->logWithType(1, "LabToDisplayDeviceCoords failed.");
        return {};
    }
    const std::string path = _CGATSFileReadPathName + ".profileXYZSystem.cgt";
    client->WriteXYZLabCGATS(path, display, xyz, names, true);
    return path;
}

// Renders the intermediate colours with the template image and stores the PNG in the image folder.
// False means that the template, the rendering, the folder or the file failed, with a log line in
// each case.
bool MonitorProofPassFail::WriteSimulatedRendering(const std::vector<std::vector<double>>& intermediate,
                                                   const std::string& fileName) {
    std::vector<uint8_t> templateBytes, png;
    std::string error;
    if (!qvpReadWholeFile(qvpApplicationResources() + "/" + kSystemCheckTemplateImage, templateBytes) ||
        !SimulatedRenderingPNG(templateBytes, intermediate, png, error)) {
        _logger->logWithType(1, "The simulated rendering cannot be made: %s",
                             error.empty() ? "no template image" : error.c_str());
        return false;
    }
    const std::string folder = ImageFolder();
    // The folder is made first, since the write needs it. Building the string from two iterators
    // keeps the zero bytes that PNG data contains.
    if (!qvpMakeFolders(folder) || !qvpWriteFileAtomic(folder + "/" + fileName, std::string(png.begin(), png.end()))) {
        _logger->logWithType(1, "The simulated rendering cannot be written into %s", folder.c_str());
        return false;
    }
    return true;
}

// Returns 1 with both lists filled, 0 without a client or after a failed step, and -1 when the
// simulated rendering cannot be stored; the caller treats 0 and -1 alike. The chart and the
// printer profile are those that determinePassFailUsingProfile loads just before. Unlike in the
// target files, the values pass through the chain without being snapped to 8 bits.
int MonitorProofPassFail::SystemCheckPrediction(std::vector<std::vector<double>>& predictedXYZ,
                                                std::vector<std::vector<double>>& predictedLab) {
    NewZUCalls* client = Client();
    if (!client) return 0;
    // Besides logging, this calls processEndWithResult(false). The -1 return below does not go
    // through here.
    auto fail = [this](const char* text) {
        _logger->logWithType(1, "%s", text);
        processEndWithResult(false);
        return 0;
    };
    uint32_t index = 0;
    if (!LightSourceIndex(index) || !client->CreateLightCorrectedModel(index))
        return fail("Could CreateSLLightCorrectedForwardModelFromPrinterProfileUsingIndex");
    if (!client->CreateProofLink()) return fail("Could Create PrinterLightCorrToIntermediateRGBStatic DVL");
    uint32_t patches = 0;
    if (!client->GetNumberOfPatches(patches)) return fail("GetNumberOfPatches failed");
    std::vector<std::vector<double>> cmyk, intermediate, display;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < patches; ++i) {
        std::string name;
        client->GetPatchName(i, name);
        std::vector<double> values;
        if (!client->GetPatchDeviceValues(i, values) || values.size() != 4) return fail("get DeviceCoord failed");
        names.push_back(name);
        cmyk.push_back(values);
    }
    intermediate.assign(cmyk.size(), std::vector<double>(3, 0.0));
    if (!client->ApplyProofLink(cmyk, intermediate) || intermediate.size() != cmyk.size())
        return fail("Could not get RGBIntermediate from PrinterDeviceCoords Using DVL");
    // No XYZ has been worked out at this stage; the zeros fill its place, one triple per patch.
    const std::vector<std::vector<double>> zeros(intermediate.size(), std::vector<double>(3, 0.0));
    client->WriteXYZLabCGATS(_CGATSFileSavePathName + ".targetIntermediaWithDVL.cgt", intermediate, zeros, names,
                             true);
    // Without the template image the verdict ends here, as the window's
    // rendering would.
    if (!WriteSimulatedRendering(intermediate, "RGB_SimulatedServerRendered_Image2.PNG")) return -1;
    if (!client->CreateMonitorLink()) return fail("Could not Create RGBIntermediatetoRGBDisplay DVL");
    display.assign(intermediate.size(), std::vector<double>(3, 0.0));
    if (!client->ApplyMonitorLink(intermediate, display) || display.size() != intermediate.size())
        return fail("Could not get RGBDisplay from RGBIntermediate Using DVL");
    if (!client->EvalMonitorModelToXYZ(display, predictedXYZ) || predictedXYZ.size() != display.size())
        return fail("LabToDisplayDeviceCoords failed.");
    std::vector<double> d50;
    client->GetD50WhiteXYZ(d50);
    predictedLab.clear();
    for (const auto& xyz : predictedXYZ) {
        std::vector<double> lab;
        // A failed conversion becomes NaN and not a gap, which keeps later patches at their index.
        // Its DeltaE is NaN as well, and Judge then refuses to pass.
        if (!client->XYZToLab(xyz, lab, d50, false)) lab.assign(3, std::nan(""));
        predictedLab.push_back(lab);
    }
    client->WriteDeviceLabXYZCGATS(_CGATSFileSavePathName + ".targetWithDVL.cgt", display, predictedXYZ, true);
    return 1;
}
