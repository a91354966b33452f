// Check charts and measured data in CGATS of the verification task.
#include <filesystem>

#include "MonitorProofPassFail.h"
#include "NewZUCalls.h"
#include "CocoaDisplayUtilities.h"
#include "SLUtils2.h"
#include "SLXLogs.h"
#include "qvpPaths.h"

namespace {
std::string CGATSLastComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }
// A null client gives an empty string, so callers can log a failure without checking first whether
// the engine was there.
std::string CGATSErrorText(NewZUCalls* client) {
    std::string error;
    if (client) client->GetLastErrorText(error);
    return error;
}
}  // namespace

// The save path is set before the chart is read, so it changes even when the load fails. It keeps
// the chart's file name but moves it to the support folder: "/charts/a.txt" becomes
// SupportFolder() + "/a.txt.meas.cgt".
bool MonitorProofPassFail::loadCGATFile(uint32_t* channels) {
    _CGATSFileSavePathName = SupportFolder() + "/" + CGATSLastComponent(_CGATSFileReadPathName) + ".meas.cgt";
    if (!readCGATS()) return false;
    NewZUCalls* client = Client();
    uint32_t count = 0;
    if (!client || !client->GetNumberOfChannels(count)) {
        _logger->logWithType(1, "%s", CGATSErrorText(client).c_str());
        return false;
    }
    // The caller may pass null when it only wants the chart loaded; the count is written on
    // success alone.
    if (channels) *channels = count;
    return true;
}

// An empty path alerts the user and returns before the engine is asked; a failed load is only
// logged.
bool MonitorProofPassFail::readCGATS() {
    if (_CGATSFileReadPathName.empty()) {
        CocoaCommonUtilities::showAlert(
            "Please select a CGATS File to Define RGB values to measure or CMYK values to simulate and measure");
        return false;
    }
    _logger->logWithType(4, "Read CGAT: %s", _CGATSFileReadPathName.c_str());
    NewZUCalls* client = Client();
    if (client && client->LoadChart(_CGATSFileReadPathName)) return true;
    _logger->logWithType(1, "ReadChart failed: %s", CGATSErrorText(client).c_str());
    return false;
}

// Takes a name relative to the application's resources and leaves _CGATSFileReadPathName alone, so
// methods that work from that path still refer to the earlier chart.
bool MonitorProofPassFail::readDefaultCGATS(const std::string& name) {
    _logger->logWithType(4, "Read CGAT: %s", name.c_str());
    NewZUCalls* client = Client();
    if (client && client->LoadChart(qvpApplicationResources() + "/" + name)) return true;
    _logger->logWithType(1, "ReadChart failed: %s", CGATSErrorText(client).c_str());
    return false;
}

// Mirrors the formats of saveMeasuredDataCGATS: type 0 data is read back as a chart, type 1 as
// spectral data. Other types load nothing and still return true.
bool MonitorProofPassFail::readMeasuredDataCGATS(const std::string& path) {
    _logger->logWithType(4, "Read CGAT: %s", path.c_str());
    NewZUCalls* client = Client();
    const int32_t type = DeviceType();
    if (type == 0) return client && client->LoadChart(path);
    if (type == 1) return client && client->LoadMeasuredData(path);
    return true;
}

// The channel count comes from the chart the client holds, so that chart must still be loaded.
// Three channels give one file at path; other counts give three: path + ".spectral.cgt", path
// itself and path + ".profile.cgt".
bool MonitorProofPassFail::saveMeasuredDataCGATS(const std::string& path) {
    _logger->logWithType(4, "Save CGAT: %s", path.c_str());
    NewZUCalls* client = Client();
    uint32_t channels = 0;
    if (!client || !client->GetNumberOfChannels(channels)) return false;
    const int32_t type = DeviceType();
    // Everything but type 0 falls through to the spectral writer, so the type has to be checked
    // before each call.
    auto writeMeasured = [&](const std::string& to, bool white) {
        if (type == 0) return client->WriteXYZLabCGATS(to, m_vvdDevCoords, m_vvdXYZ, m_vsSampleIDs, white);
        return client->WriteSpectralCGATS(to, m_vvdDevCoords, m_vvdSpectra, m_vsSampleIDs, white);
    };
    if (channels == 3) {
        if (type != 0 && type != 1) return true;
        if (!writeMeasured(path, true)) {
            _logger->logWithType(1, "SaveSpectralChart failed: %s", CGATSErrorText(client).c_str());
            return false;
        }
        return true;
    }
    if (type != 0 && type != 1) return true;
    // Charts of printer channels: the measured data beside the file (the
    // white taken from the patches only for three channels, which the
    // writers require for it), then the measured and the predicted Lab.
    if (!writeMeasured(path + ".spectral.cgt", !_bUseReflective && channels == 3)) return false;
    const size_t count = type == 0 ? m_vvdXYZ.size() : m_vvdSpectra.size();
    std::vector<std::vector<double>> measuredLab;
    for (size_t i = 0; i < count; ++i) {
        std::vector<double> xyz, lab;
        // One patch without a usable value ends the save, with the ".spectral.cgt" file already
        // written. The Lab values are relative to _DisplayWhiteXYZ, which must be set by then.
        if (!MeasuredXYZ(i, type, xyz) || !client->XYZToLab(xyz, lab, _DisplayWhiteXYZ, true)) return false;
        measuredLab.push_back(lab);
    }
    // Cuts the device rows to the measured ones: 10 measurements of a 56-patch chart give 10 rows.
    // The min keeps the end iterator inside a shorter device list.
    std::vector<std::vector<double>> devices(m_vvdDevCoords.begin(),
                                             m_vvdDevCoords.begin() + std::min(count, m_vvdDevCoords.size()));
    bool ok = client->WriteDeviceLabCGATS(path, devices, measuredLab);
    std::vector<std::vector<double>> predicted;
    // The model takes the values sent to the display, not the chart's printer channels, hence the
    // separate list.
    if (!client->EvalMonitorModelToXYZ(m_vvdDisplayDevCoords, predicted)) return false;
    std::vector<double> d50;
    client->GetD50WhiteXYZ(d50);
    std::vector<std::vector<double>> predictedLab;
    for (size_t i = 0; i < count && i < predicted.size(); ++i) {
        std::vector<double> lab;
        if (!client->XYZToLab(predicted[i], lab, d50, true)) return false;
        predictedLab.push_back(lab);
    }
    // The call stands before "&& ok" so that this file is still attempted when the measured Lab
    // file failed.
    ok = client->WriteDeviceLabCGATS(path + ".profile.cgt", devices, predictedLab) && ok;
    if (!ok) {
        _logger->logWithType(1, "SaveSpectralChart failed: %s", CGATSErrorText(client).c_str());
        return false;
    }
    return true;
}

// Predicts each patch's XYZ from the display's current profile and writes it as a target file.
// Chart values enter the monitor model unconverted, and chart and profile must both be loaded
// before the evaluation.
std::string MonitorProofPassFail::makeTargetCGATFileForMonitorCheck() {
    NewZUCalls* client = Client();
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    if (!client || !client->LoadChart(_CGATSFileReadPathName)) {
        _logger->logWithType(1, "Error saving pass/fail profile data to CGATS");
        return {};
    }
    if (!utilities || !client->LoadMonitorProfile(utilities->getCurrentDisplayProfile(_displayID))) {
        _logger->logWithType(1, "ReadDisplayProfile failed");
        return {};
    }
    uint32_t patches = 0;
    if (!client->GetNumberOfPatches(patches)) {
        _logger->logWithType(1, "GetNumberOfPatches failed");
        return {};
    }
    std::vector<std::vector<double>> devices;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < patches; ++i) {
        std::string name;
        client->GetPatchName(i, name);
        std::vector<double> values;
        if (!client->GetPatchDeviceValues(i, values)) {
            _logger->logWithType(1, "get DeviceCoord failed");
            return {};
        }
        // Both lists grow only after the values were read, so a name and its values share an
        // index.
        names.push_back(name);
        devices.push_back(values);
    }
    std::vector<std::vector<double>> xyz;
    if (!client->EvalMonitorModelToXYZ(devices, xyz)) {
        _logger->logWithType(1, "DeviceCoordListToXYZDisplay failed");
        return {};
    }
    // Unlike the measured data, the target lands beside the chart, as in
    // "/charts/a.txt.profileXYZ.cgt", so that folder must be writable.
    const std::string path = _CGATSFileReadPathName + ".profileXYZ.cgt";
    if (!client->WriteXYZLabCGATS(path, devices, xyz, names, false)) {
        _logger->logWithType(1, "Error saving pass/fail profile data to CGATS");
        return {};
    }
    return path;
}
