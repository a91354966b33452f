// The one-pass confirmation with a profile of the verification task.
#include <filesystem>

#include "MeasureDataDisplay.h"
#include "MonitorProofPassFail.h"
#include "NewZUCalls.h"
#include "SLXLogs.h"

namespace {
// Runs one verification pass from chart to verdict. The confirming method reads the chart into the
// client, prepares the display, settles the white, then shows and measures the patches one at a
// time. Readings pile up in member vectors, index by index, and determinePassFailUsingProfile
// judges them there. The order matters: the save path, the emptied vectors and the display white
// must be in place before the loop and the verdict use them.
const char* const kConfirmClass = "MonitorProofPassFail";
const char* const kConfirmMethod = "confirmPassFailOfMeasurementsUsingProfile:";
}  // namespace

// Keeps just the last path component as the profile's name. It is stored before the client is
// asked to load, so the name changes even when the load returns false.
bool MonitorProofPassFail::loadImageProfile(const std::string& path) {
    _ICCPressProfileName = std::filesystem::path(path).filename().string();
    NewZUCalls* client = Client();
    return client && client->LoadPrinterProfile(path);
}

bool MonitorProofPassFail::confirmPassFailOfMeasurementsUsingProfile() {
    NewZUCalls* client = Client();
    if (!client) return false;
    // filename() keeps the extension, so a chart read from /charts/proof.cgt gives
    // proof.cgt.meas.cgt in the support folder. The verdict adds its own suffixes to this path, so
    // it has to be set before judging.
    _CGATSFileSavePathName = SupportFolder() + "/" +
                             std::filesystem::path(_CGATSFileReadPathName).filename().string() + ".meas.cgt";
    _logger->logWithType(4, "%s: %s: 1. Read CGATS File and load the Chart Data.", kConfirmClass, kConfirmMethod);
    if (!readCGATS()) {
        _logger->logWithType(1, "Read CGATS file failed.");
        return false;
    }
    _logger->logWithType(4, "%s: %s: 2. Initial the Display Bitmap.", kConfirmClass, kConfirmMethod);
    if (!initDisplayBitmapsForValidation()) return false;
    // The verdict pairs reading i with predicted patch i, so results left from an earlier run
    // would shift the pairs.
    m_vvdDevCoords.clear();
    m_vvdSpectra.clear();
    m_vvdXYZ.clear();
    m_vsSampleIDs.clear();
    m_vvdDisplayDevCoords.clear();
    uint32_t channels = 0;
    if (!client->GetNumberOfChannels(channels)) {
        std::string error;
        client->GetLastErrorText(error);
        _logger->logWithType(1, "%s", error.c_str());
        return false;
    }
    _logger->logWithType(4, "%s: %s: 3. Measure and confirm display White.", kConfirmClass, kConfirmMethod);
    if (!measureAndConfirmDisplayWhiteXYZ()) return false;
    _logger->logWithType(4, "%s: %s: 4. Go through the color in the chart and measure.", kConfirmClass,
                         kConfirmMethod);
    uint32_t patches = 0;
    client->GetNumberOfPatches(patches);
    std::vector<double> d50;
    client->GetD50WhiteXYZ(d50);
    std::vector<std::vector<double>> targets;
    const int32_t type = DeviceType();
    for (uint32_t i = 0; i < patches; ++i) {
        // Polled once per patch: a cancel that arrives during a reading takes effect before the
        // next patch, and no verdict is given.
        if (_cancelRequested) {
            _logger->logWithType(2, "%s: %s: cancelled before patch %u", kConfirmClass, kConfirmMethod, i);
            return false;
        }
        std::vector<double> device;
        std::string name;
        if (!client->GetPatchDeviceValues(i, device) || device.size() < channels) return false;
        client->GetPatchName(i, name);
        m_vsSampleIDs.push_back(name);
        std::vector<double> rgb;
        // A three-channel chart is shown with its own values as RGB. Other charts go through the
        // printer model to Lab and from there to monitor RGB, so the screen shows the simulated
        // print colour.
        if (channels == 3) {
            rgb = device;
        } else {
            std::vector<double> lab;
            if (!client->EvalPrinterModelToLab(device, lab) || !client->LabToMonitorDevice(lab, rgb) || rgb.size() < 3)
                return false;
        }
        rgb.resize(3);
        // The snapped values are both shown and handed to the monitor model below, so the target
        // describes the colour put on screen and not one between two 8-bit steps.
        for (double& v : rgb) v = SnapTo8Bits(v);
        if (!displayPatchColor(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]),
                               true))
            return false;
        std::vector<double> xyz;
        if (type == 0) {
            if (!measureAverageXYZ()) return false;
            m_vvdDevCoords.push_back(device);
            m_vvdXYZ.push_back(_currentAverageXYZ);
            m_vvdDisplayDevCoords.push_back(rgb);
            xyz = _currentAverageXYZ;
        } else if (type == 1) {
            if (!measureAverageSpectrum()) return false;
            m_vvdDevCoords.push_back(device);
            m_vvdSpectra.push_back(_CurrentAverageSpectrum);
            m_vvdDisplayDevCoords.push_back(rgb);
            if (_bUseReflective) client->ReflectiveSpectrumToXYZ(_CurrentAverageSpectrum, xyz);
            else client->EmissiveSpectrumToXYZ(_CurrentAverageSpectrum, xyz);
        }
        std::vector<double> lab;
        // Measured Lab is relative to the display's white, target Lab below to D50. A failed
        // conversion just leaves the view as it was; the reading is already stored.
        if (xyz.size() == 3 && client->XYZToLab(xyz, lab, _DisplayWhiteXYZ, true) && _dataDisplayView) {
            _dataDisplayView->setMeasuredLstar(static_cast<float>(lab[0]));
            _dataDisplayView->setMeasuredAstar(static_cast<float>(lab[1]));
            _dataDisplayView->setMeasuredBstar(static_cast<float>(lab[2]));
        }
        std::vector<std::vector<double>> target;
        if (!client->EvalMonitorModelToXYZ({rgb}, target) || target.empty()) return false;
        targets.push_back(target[0]);
        std::vector<double> targetLab;
        if (client->XYZToLab(target[0], targetLab, d50, true) && _dataDisplayView) {
            _dataDisplayView->setTargetLstar(static_cast<float>(targetLab[0]));
            _dataDisplayView->setTargetAstar(static_cast<float>(targetLab[1]));
            _dataDisplayView->setTargetBstar(static_cast<float>(targetLab[2]));
        }
    }
    if (channels == 3) {
        if (_CGATSFileSavePathName.empty()) return false;
        saveMeasuredDataCGATS(_CGATSFileSavePathName);
        const std::string targetPath = _CGATSFileSavePathName + ".targetLabXYZ.cgt";
        _logger->logWithType(4, "%s: %s: Save Measured Data to: %s", kConfirmClass, kConfirmMethod,
                             targetPath.c_str());
        // A failed write is logged and the verdict still runs, because it works from the vectors
        // and not from this file.
        if (!client->WriteDeviceLabXYZCGATS(targetPath, m_vvdDisplayDevCoords, targets, !_bUseReflective))
            _logger->logWithType(1, "Error saving pass/fail target data to CGATS");
    }
    _logger->logWithType(4, "%s: %s: 5. Compare and determine pass or fail.", kConfirmClass, kConfirmMethod);
    return determinePassFailUsingProfile();
}
