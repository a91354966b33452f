// The 33-patch update of a first calibration: a finer display model once
// the white point and luminance are set.
#include "qvpSystemLog.h"

#include "MeasureDataDisplay.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLLocalizedText.h"
#include "SLXLogs.h"
#include "qvpClock.h"

namespace {
// Measures a larger patch chart and replaces the display model with one built from it.
// CalibrateUpdate first confirms that the white is stable, then shows and measures the patches in
// chart order, saves them, reads them back and creates the model from the file. Measured and
// target Lab values go to the data view along the way, but do not affect the result. The saved
// file is the one RebuildPreviousModel loads later.
const char* const kUpdateClass = "SLCalibrator";
const char* const kUpdateMethod = "CalibrateUpdate:";
}  // namespace

// Success means the new model exists. An unstable white, a cancel or a failed measurement returns
// false without clearing _isCalibrated; a chart or patch that cannot be read clears it.
bool SLCalibrator::CalibrateUpdate() {
    NewZUCalls* client = Client();
    if (!client) return false;
    _logger->logWithType(4, "--------------CalibrateUpdate...-------------");
    _logger->logWithType(4, "%s: %s: 1. Measure white point and confirm whether it is stable enough.", kUpdateClass,
                         kUpdateMethod);
    // Only the chromaticity x, y of D50 is passed on as the display white; the luminance Y from
    // the conversion is not used.
    std::vector<double> d50;
    client->GetD50WhiteXYZ(d50);
    double Y = 0, x = 0, y = 0;
    client->XYZToYxy(d50, Y, x, y);
    if (!client->SetDisplayWhite({x, y})) return false;
    // Checked before the chart is loaded, so a drifting display costs no full series of patches
    // and overwrites no stored data.
    if (!ConfirmWhiteStable()) {
        CocoaCommonUtilities::showAlert("Calibrated white appears to be unstable - try again after longer warm up");
        _logger->logWithType(1, "%s: %s: Calibrated white appears to be unstable", kUpdateClass, kUpdateMethod);
        return false;
    }
    _logger->logWithType(4, "%s: %s: 2. Read the default CGAT file(33 color).", kUpdateClass, kUpdateMethod);
    if (!readDefaultCGATS("RGBCGATS33withCMY.txt")) {
        _isCalibrated = false;
        return false;
    }
    // Saving to this path instead of the native one keeps the measurements of CalibrateInit
    // available for its reload path.
    _CGATSFileSavePathName = WhiteCorrectedDataPath();
    _logger->logWithType(4, "%s: %s: 3. Display the 33 color patches and measure.", kUpdateClass, kUpdateMethod);
    uint32_t patches = 0;
    if (!client->GetNumberOfPatches(patches)) {
        _isCalibrated = false;
        return false;
    }
    m_vvdDevCoords.clear();
    m_vvdSpectra.clear();
    m_vvdXYZ.clear();
    m_vsSampleIDs.clear();
    std::vector<double> targetWhite;
    // Device 1, 1, 1 gives the target's own white. Target values below are converted against it
    // and measured ones against _DisplayWhiteXYZ, so each Lab value is relative to the white of
    // its own side.
    if (!client->ConvertDeviceToXYZTarget({1.0, 1.0, 1.0}, targetWhite)) return false;
    const int32_t type = DeviceType();
    for (uint32_t i = 0; i < patches; ++i) {
        if (_cancelRequested) return false;
        std::vector<double> device;
        std::string name;
        if (!client->GetPatchDeviceValues(i, device) || device.size() < 3 || !client->GetPatchName(i, name)) {
            _isCalibrated = false;
            return false;
        }
        device.resize(3);
        m_vvdDevCoords.push_back(device);
        m_vsSampleIDs.push_back(name);
        if (!displayPatchColor(static_cast<float>(device[0]), static_cast<float>(device[1]),
                               static_cast<float>(device[2]), true))
            return false;
        if (i == 0) qvpGetClock()->Sleep(3.0);
        std::vector<double> xyz;
        if (!MeasurePatchXYZ(xyz)) return false;
        if (type == 1) m_vvdSpectra.push_back(_CurrentAverageSpectrum);
        else m_vvdXYZ.push_back(_currentAverageXYZ);
        // Patch 0 becomes the reference black at once, so it is already current while the
        // remaining patches are measured. The values are set again from the saved file at the end.
        if (i == 0) {
            _referenceBlackXYZ = xyz;
            if (type == 1) _referenceBlackSpectrum = _CurrentAverageSpectrum;
        }
        if (xyz[1] < 0) {
            const std::string text = SLLocalizedString(
                "Measuring negative values for luminosity - please start over to recalibrate black for measurement "
                "device");
            CocoaCommonUtilities::showAlert(text);
            _logger->logWithType(1, "%s", text.c_str());
            return false;
        }
        std::vector<double> lab, target, targetLab;
        // Display only: without a view, or when a conversion fails, the values are not shown and
        // the measuring goes on.
        if (_dataDisplayView && client->XYZToLab(xyz, lab, _DisplayWhiteXYZ, true)) {
            _dataDisplayView->setPatchNumber(i, patches);
            _dataDisplayView->setMeasuredLstar(static_cast<float>(lab[0]));
            _dataDisplayView->setMeasuredAstar(static_cast<float>(lab[1]));
            _dataDisplayView->setMeasuredBstar(static_cast<float>(lab[2]));
        }
        if (_dataDisplayView && client->ConvertDeviceToXYZTarget(device, target) &&
            client->XYZToLab(target, targetLab, targetWhite, true)) {
            _dataDisplayView->setTargetLstar(static_cast<float>(targetLab[0]));
            _dataDisplayView->setTargetAstar(static_cast<float>(targetLab[1]));
            _dataDisplayView->setTargetBstar(static_cast<float>(targetLab[2]));
        }
    }
    qvpSystemLog("Output complete");
    _logger->logWithType(4, "%s: %s: 4. Create a new modal(more accurate one then we made in CalibrateInit:) using "
                            "the measured data.",
                         kUpdateClass, kUpdateMethod);
    saveMeasuredDataCGATS(_CGATSFileSavePathName);
    // The model must come from the new measurements, so a failed read back ends the update here.
    if (!readMeasuredDataCGATS(_CGATSFileSavePathName)) {
        _logger->logWithType(1, "%s: %s: Error reading back saved white corrected data : %s", kUpdateClass,
                             kUpdateMethod, ErrorText().c_str());
        return false;
    }
    std::vector<double> black;
    if (!client->GetPatchXYZ(0, black)) {
        _isCalibrated = false;
        return false;
    }
    // The reference black is taken again from the file, so that it matches what
    // RebuildPreviousModel will find there, including any rounding in the stored numbers.
    if (type == 1) {
        std::vector<double> spectrum;
        if (!client->GetPatchSpectrum(0, spectrum)) {
            _isCalibrated = false;
            return false;
        }
        _referenceBlackSpectrum = spectrum;
    }
    _referenceBlackXYZ = black;
    return createModelFromChart();
}
