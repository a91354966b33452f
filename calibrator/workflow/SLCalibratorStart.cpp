// The start of a calibration: the display model from the native chart,
// measured or reloaded, and the short preparation of the settings.
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLLocalizedText.h"
#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpPaths.h"

namespace {
// Builds the display model a calibration works from, either out of stored patch measurements or by
// showing and measuring the patches of a default chart. initDisplayForSetting runs the steps in
// order: parameters, display set-up, then CalibrateInit, which picks its path by _isCalibrated.
// Both paths load the measured data file into the client before createModelFromChart, so a fresh
// run and a reload take their model from the same kind of file. RebuildPreviousModel does the same
// with the white corrected data and measures nothing. The methods share _isCalibrated, the
// reference black values and the client's current chart.
const char* const kStartClass = "SLCalibrator";
const char* const kStartMethod = "CalibrateInit:";
}  // namespace

// Returns true only after a model has been created. Several failures also clear _isCalibrated, the
// flag that selects the reload path, while a cancel or a failed measurement leaves it as it was.
bool SLCalibrator::CalibrateInit() {
    NewZUCalls* client = Client();
    if (!client || !_monitorController) return false;
    _logger->logWithType(4, "--------------CalibrateInit...-------------");
    _CGATSFileReadPathName = qvpApplicationResources() + "/RGBCGATS9withCMY.txt";
    _logger->logWithType(4, "%s: %s: 1. If is calibrated, read the CGAT file created during last calibration and load "
                            "the chart.",
                         kStartClass, kStartMethod);
    _monitorController->SetWhitePoint(_targetx, _targety);
    const int32_t type = DeviceType();
    // The reload path shows no patch and does not touch the brightness. If the stored file cannot
    // be read, the method ends with _isCalibrated still set; failures after that point clear it.
    if (_isCalibrated) {
        _CGATSFileSavePathName = NativeDataPath();
        if (!readMeasuredDataCGATS(_CGATSFileSavePathName)) {
            _logger->logWithType(1, "%s: %s: Error reading CGATS file NativeData.cgt for displaying patches : %s",
                                 kStartClass, kStartMethod, ErrorText().c_str());
            return false;
        }
        if (!createModelFromChart()) {
            _isCalibrated = false;
            return false;
        }
        _initializedWithNativeMeasurementData = true;
        std::vector<double> xyz, spectrum;
        // Patch 0 supplies the reference black, so the stored chart has to keep its black patch
        // first.
        if (!client->GetPatchXYZ(0, xyz)) {
            _isCalibrated = false;
            return false;
        }
        // Device type 1 is the case that works with spectra. Stored data that holds only XYZ
        // values cannot serve it, so the reload fails here instead of going on with an old black
        // spectrum.
        if (type == 1) {
            if (!client->GetPatchSpectrum(0, spectrum)) {
                _logger->logWithType(1, "%s: %s: The stored measurements %s hold no spectra (they were taken with "
                                        "an instrument that gives none)",
                                     kStartClass, kStartMethod, _CGATSFileSavePathName.c_str());
                _isCalibrated = false;
                return false;
            }
            _referenceBlackSpectrum = spectrum;
        }
        // Assigned only after the reads above have succeeded, so a failed reload leaves the
        // earlier reference black in place.
        _referenceBlackXYZ = xyz;
        _monitorController->setScaleDeltaAB(_scaleDeltaA, _scaleDeltaB, _scaleDeltaAcontamination,
                                            _scaleDeltaBcontamination);
        return true;
    }
    _logger->logWithType(4, "%s: %s: 2. Set the monitor to max brightness.", kStartClass, kStartMethod);
    // The measuring path starts without any white correction, so a correction from an earlier run
    // does not carry over into this one.
    _currentAStarWhiteCorrection = _currentBStarWhiteCorrection = 0;
    float brightness = 0;
    if (_monitorController->getLuminance(&brightness)) {
        // A monitor already at full brightness is first moved to 0.9, so that the call below is a
        // real change of value. A reading of 1.0 goes 1.0, 0.9, 1.0, while a reading of 0.6 goes
        // straight to 1.0. If either call fails, the run ends.
        if (brightness == 1.0f && !_monitorController->setLuminance(0.9f)) {
            _isCalibrated = false;
            return false;
        }
        if (!_monitorController->setLuminance(1.0f)) {
            _isCalibrated = false;
            return false;
        }
    } else {
        // When the luminance cannot be read, it is not set either; the user is asked to do it by
        // hand, and the run goes on without checking the result.
        CocoaCommonUtilities::showAlert(
            "Please set brightness to maximum value using controls on the monitor itself, then proceed by hitting OK");
    }
    _logger->logWithType(4, "%s: %s: 3. Read the default CGAT file(9 color).", kStartClass, kStartMethod);
    // Makes the default chart the client's current one; the patch count, device values and names
    // below are all taken from it.
    if (!readDefaultCGATS("RGBCGATS9withCMY.txt")) {
        _isCalibrated = false;
        return false;
    }
    _CGATSFileSavePathName = NativeDataPath();
    uint32_t patches = 0;
    if (!client->GetNumberOfPatches(patches)) {
        _isCalibrated = false;
        return false;
    }
    _logger->logWithType(4, "%s: %s: 4. Display the color read from the CGAT file and Measure.", kStartClass,
                         kStartMethod);
    // These lists are filled side by side, with entry i belonging to patch i. They have to be
    // emptied together, or patches of an earlier run would stay in front and shift the pairing.
    m_vvdDevCoords.clear();
    m_vvdSpectra.clear();
    m_vvdXYZ.clear();
    m_vsSampleIDs.clear();
    for (uint32_t i = 0; i < patches; ++i) {
        // Cancelling takes effect between patches. The patches measured so far are not saved,
        // because the save comes after the loop.
        if (_cancelRequested) return false;
        std::vector<double> device{1.0, 1.0, 1.0};
        std::string name;
        if (!client->GetPatchDeviceValues(i, device) || device.size() < 3) {
            _isCalibrated = false;
            return false;
        }
        device.resize(3);
        m_vvdDevCoords.push_back(device);
        if (!client->GetPatchName(i, name)) {
            _isCalibrated = false;
            return false;
        }
        m_vsSampleIDs.push_back(name);
        if (!displayPatchColor(static_cast<float>(device[0]), static_cast<float>(device[1]),
                               static_cast<float>(device[2]), true))
            return false;
        // Only the first patch gets this extra three second wait, between being shown and being
        // measured.
        if (i == 0) qvpGetClock()->Sleep(3.0);
        std::vector<double> xyz;
        if (!MeasurePatchXYZ(xyz)) {
            _logger->logWithType(1, "%s", SLLocalizedString("Error in measurement").c_str());
            return false;
        }
        // One list is filled per run: spectra for device type 1, XYZ averages for other types. The
        // averages are members, so they must be copied before the next patch is measured.
        if (type == 1) m_vvdSpectra.push_back(_CurrentAverageSpectrum);
        else m_vvdXYZ.push_back(_currentAverageXYZ);
        // Index 1 is Y, the luminance. A reading of -0.02 stops the run before anything is saved,
        // while exactly 0 is accepted.
        if (xyz[1] < 0) {
            CocoaCommonUtilities::showAlert(SLLocalizedString(
                "Measuring negative values for luminosity - please start over to recalibrate black for measurement "
                "device"));
            _logger->logWithType(1, "%s", SLLocalizedString("Error in measurement").c_str());
            return false;
        }
    }
    _logger->logWithType(4, "%s: %s: 5. Use the measured data to create a chart data ,then create a modal.",
                         kStartClass, kStartMethod);
    // The measurements go to the native data path, which is the file the reload path above reads
    // when _isCalibrated is set.
    saveMeasuredDataCGATS(_CGATSFileSavePathName);
    if (!readMeasuredDataCGATS(_CGATSFileSavePathName))
        _logger->logWithType(1, "%s: %s: Reading back saved data failed : %s", kStartClass, kStartMethod,
                             ErrorText().c_str());
    if (!createModelFromChart()) return false;
    _initializedWithNativeMeasurementData = true;
    return true;
}

// Restores the model from the white corrected file that CalibrateUpdate writes. It replaces the
// reference black from patch 0 as well, since model and black have to come from the same
// measurements. A file that cannot be read leaves _isCalibrated alone; missing patch values clear
// it.
bool SLCalibrator::RebuildPreviousModel() {
    NewZUCalls* client = Client();
    if (!client) return false;
    if (!readMeasuredDataCGATS(WhiteCorrectedDataPath())) {
        _logger->logWithType(1, "Error reading back most recent data%s", ErrorText().c_str());
        return false;
    }
    std::vector<double> xyz, spectrum;
    if (!client->GetPatchXYZ(0, xyz)) {
        _isCalibrated = false;
        return false;
    }
    _referenceBlackXYZ = xyz;
    if (DeviceType() == 1) {
        if (!client->GetPatchSpectrum(0, spectrum)) {
            _logger->logWithType(1, "%s: %s: The stored measurements %s hold no spectra (they were taken with an "
                                    "instrument that gives none)",
                                 kStartClass, "RebuildPreviousModel:", WhiteCorrectedDataPath().c_str());
            _isCalibrated = false;
            return false;
        }
        _referenceBlackSpectrum = spectrum;
    }
    return createModelFromChart();
}

// The display has to be set up before CalibrateInit, which needs the monitor controller and shows
// patches. Passing 0 as the display lets the set-up ask the view controller for one.
bool SLCalibrator::initDisplayForSetting(qvpDisplayID display, bool fastAdjustModeEnabled) {
    initParams();
    if (!initDisplayBitmapsForCalibration(display)) return false;
    if (!CalibrateInit()) return false;
    // The fast adjust mode is optional: without a setting controller it is skipped, and a refusal
    // is logged but does not fail the start.
    if (_settingController && !_settingController->setDeltaTargetFastAdjustMode(fastAdjustModeEnabled))
        _logger->logWithType(1, "setDeltaTargetFastAdjustMode failed");
    return true;
}
