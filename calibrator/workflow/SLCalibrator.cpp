/*
 * Sets up and closes the calibrator's tasks and holds the values that a calibration finds for a
 * monitor. The calibration, monitor check and confirmation entries choose the modes, then hand
 * over to device or pass/fail initialisation, whose result they return. workEnd closes a task by
 * keeping the display state and switching the log. The setters and getters work on members that
 * initParams and initPrefs reset, and the settings controller fills them from the preferences. The
 * calibrated flag lives both in memory and in the stored monitor record, and the two can differ.
 */
#include "SLCalibrator.h"

#include "MonitorController.h"
#include "SLXDate.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "qvpDisplay.h"
#include "qvpPaths.h"

SLCalibrator::SLCalibrator() = default;

bool SLCalibrator::init() {
    if (!MonitorProofPassFail::init()) return false;
    _originalProfileNameAndPath.clear();
    _isCalibrated = false;
    initParams();
    return true;
}

// Returns the run values to neutral: scales of 1 with contaminations of 0 leave a white correction
// unchanged. The calibrated flag is not touched here; init clears it separately.
void SLCalibrator::initParams() {
    _logger->logWithType(4, "--------------initParams...-------------");
    _originalProfileNameAndPath.clear();
    _originalProfileSaved = false;
    _originalLuminanceSaved = false;
    _deltaTarget_aStar = _deltaTarget_bStar = 0;
    _currentAStarWhiteCorrection = _currentBStarWhiteCorrection = 0;
    _measuredY100 = _measuredY50 = _measuredY0 = 0;
    _scaleDeltaA = _scaleDeltaB = 1.0f;
    _scaleDeltaAcontamination = _scaleDeltaBcontamination = 0;
    _luminance = 1.0f;
    _initializedWithNativeMeasurementData = false;
    _displayIsInitialized = false;
    if (_monitorController) _monitorController->InitParams();
}

// The defaults are set before the settings controller is asked, so without a controller they stand
// and the call still succeeds. The display ID must be set before the load, which is made for the
// controller's current display.
bool SLCalibrator::initPrefs() {
    if (!SLProfileTool::initPrefs()) return false;
    _luminosityMode = 1;
    _deltaTarget_aStar = _deltaTarget_bStar = 0;
    _scaleDeltaA = _scaleDeltaB = 1.0f;
    _scaleDeltaAcontamination = _scaleDeltaBcontamination = 0;
    if (!_settingController) return true;
    _settingController->setCurrentDisplayID(_displayID);
    return _settingController->loadPrefsToCalibrator();
}

bool SLCalibrator::savePrefs() { return _settingController && _settingController->savePrefsFromCalibrator(); }

// With no display backend or a display ID of 0 there is nothing to keep: the result is true and
// why is left untouched.
bool SLCalibrator::KeepDisplayState(qvpDisplayID display, std::string* why) {
    auto backend = qvpDisplays();
    return !backend || display == 0 || backend->SaveState(display, why);
}

void SLCalibrator::workEnd() {
    std::string why;
    // A failure here is only logged, so the rest of the closing steps still run.
    if (!KeepDisplayState(_displayID, &why)) _logger->logWithType(1, "The display's state could not be kept: %s", why.c_str());
    // A task that ends puts its display back, or leaves it as calibrated:
    // with the offset of its settings either way.
    _whiteOffsetWithheld = false;
    _logger->setType(3);
    _logger->logWithType(-1, "\n\n");
}

bool SLCalibrator::slCalibrate() {
    _logger->setType(0);
    _measureOperation = 1;
    workInit();
    _logger->logWithType(4, "Calibrate : Start");
    return initMeasurementDevice();
}

bool SLCalibrator::monSelfCheck() {
    _logger->setType(1);
    workInit();
    _logger->logWithType(4, "Monitor Check : Start");
    _CGATSFileReadPathName = qvpApplicationResources() + "/RGBCGATS11withCMY.txt";
    // Starting from 0 makes a load that never sets the count fail the three-channel test below.
    uint32_t channels = 0;
    if (!loadCGATFile(&channels)) {
        _logger->logWithType(1, "loadCGATFiles failed.");
        return false;
    }
    if (channels != 3) {
        _logger->logWithType(1, "Unexcepted CGATFile, the Channel should be 3.");
        return false;
    }
    // Reached only with a usable chart; an early return above leaves the previous modes and
    // _measureOperation in place.
    setModes(false, false, false, false, true);
    _measureOperation = 0;
    return confirmPassFailInit();
}

// Unlike monSelfCheck, this and the three entries below load no chart and leave _measureOperation
// as it was. They differ from each other only in the first three mode flags.
bool SLCalibrator::confirmPassFailUsingProfile() {
    setModes(false, false, false, false, true);
    return confirmPassFailInit();
}

bool SLCalibrator::confirmExternalPassFailUsingProfile() {
    setModes(false, false, true, false, true);
    return confirmPassFailInit();
}

bool SLCalibrator::confirmPassFailHardCopyUsingProfileEmissive() {
    setModes(false, true, false, false, true);
    return confirmPassFailInit();
}

bool SLCalibrator::confirmPassFailHardCopyUsingProfileReflective() {
    setModes(true, true, false, false, true);
    return confirmPassFailInit();
}


std::string SLCalibrator::getMonitorIDStringWithDisplayID(qvpDisplayID display) {
    if (!_monitorController) return {};
    // The controller stays on this display after the call; the previous one is not put back.
    _monitorController->setDisplayIDWithoutInit(display);
    return _monitorController->monitorIDString();
}


bool SLCalibrator::updateCalStatus(bool calibrated, const std::string& profileName) {
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    qvpPlist record;
    const std::string identifier = monitorIDString();
    // The whole record is read first, so the entries not changed below are written back with it.
    if (!store || identifier.empty() || !store->loadMonitorData(identifier, record)) {
        _logger->logWithType(1, "Tarvo Monitor info lost");
        // What the read met (a wait for the file ended, a damaged file)
        // where it met something; else the record is not there.
        const std::string met = store ? SLXMonInfoControl::lastError() : std::string();
        _recordError = !store          ? SLXMonInfoControl::lastInitError()
                       : !met.empty() ? met
                                      : "the monitor information file " + store->plistPath() + " holds no record of " +
                                            (identifier.empty() ? std::string("this monitor") : identifier);
        return false;
    }
    // Must come before the flag is written: a held call with calibrated true and a profile name
    // stores "0" and leaves the earlier date and profile name alone.
    if (_recordHeld) calibrated = false;
    record.Set("Cali", qvpPlist::String(calibrated ? "1" : "0"));
    // setIsCalibrated passes an empty name, so marking a monitor calibrated that way changes
    // "Cali" but neither "LstC" nor "Prof".
    if (calibrated && !profileName.empty()) {
        record.Set("LstC", qvpPlist::String(SLXFormatDate(SLXNow(), kSLXRecordDatePattern)));
        record.Set("Prof", qvpPlist::String(profileName));
    }
    const bool saved = store->saveMonitorData(record);
    _recordError = saved ? std::string() : SLXMonInfoControl::lastError();
    if (!saved) _logger->logWithType(1, "The monitor record of %s could not be saved: %s", identifier.c_str(),
                                     _recordError.c_str());
    return saved;
}

bool SLCalibrator::setIsCalibrated(bool calibrated) {
    // A monitor marked not calibrated during a run (its history cleared)
    // stays so when the run puts the display back.
    if (!calibrated) _originalRecordCalibrated = false;
    const bool recorded = updateCalStatus(calibrated, "");
    // Set even when the record could not be written; the return value speaks for the record alone.
    // With the record held, true here goes with a stored "0".
    _isCalibrated = calibrated;
    return recorded;
}

void SLCalibrator::setLuminosityCalcValues(float y100, float y50, float y0) {
    _measuredY100 = y100;
    _measuredY50 = y50;
    _measuredY0 = y0;
}

// Each output is optional: a null pointer skips that value, as in the other getters below.
void SLCalibrator::getLuminosityCalcValues(float* y100, float* y50, float* y0) const {
    if (y100) *y100 = _measuredY100;
    if (y50) *y50 = _measuredY50;
    if (y0) *y0 = _measuredY0;
}

void SLCalibrator::setScaleDeltaABValues(float a, float b, float aContamination, float bContamination) {
    _scaleDeltaA = a;
    _scaleDeltaB = b;
    _scaleDeltaAcontamination = aContamination;
    _scaleDeltaBcontamination = bContamination;
}

void SLCalibrator::getScaleDeltaABValues(float* a, float* b, float* aContamination, float* bContamination) const {
    if (a) *a = _scaleDeltaA;
    if (b) *b = _scaleDeltaB;
    if (aContamination) *aContamination = _scaleDeltaAcontamination;
    if (bContamination) *bContamination = _scaleDeltaBcontamination;
}

// Only stores the offset. While it is withheld, TargetWhiteOffset reports 0, but
// getDeltaTargetWhite still returns the stored pair.
void SLCalibrator::setDeltaTargetWhite(double aStar, double bStar) {
    _deltaTarget_aStar = aStar;
    _deltaTarget_bStar = bStar;
}

void SLCalibrator::getDeltaTargetWhite(double* aStar, double* bStar) const {
    if (aStar) *aStar = _deltaTarget_aStar;
    if (bStar) *bStar = _deltaTarget_bStar;
}

void SLCalibrator::setCurrentAStarBStarWhiteCorrection(double aStar, double bStar) {
    // Kept as float, so a value such as 0.1 comes back from the getter as about 0.100000001; don't
    // compare it for equality with the double passed in.
    _currentAStarWhiteCorrection = static_cast<float>(aStar);
    _currentBStarWhiteCorrection = static_cast<float>(bStar);
}

void SLCalibrator::getCurrentAStarBStarWhiteCorrection(double* aStar, double* bStar) const {
    if (aStar) *aStar = _currentAStarWhiteCorrection;
    if (bStar) *bStar = _currentBStarWhiteCorrection;
}


