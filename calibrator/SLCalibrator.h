// The calibrator object: the one task object of the main window. It runs
// the monitor check through its verification base and keeps the settings
// that a calibration finds for the current monitor (white-point offsets and
// corrections, measured luminances, scales), which the settings controller
// moves between the preference files and this object.
//
// The calibration run itself, the test-bitmap display, the system check and
// the display set-up for the settings are not part of this build: their
// entries log that they are not available yet and answer NO.
#pragma once

#include <string>

#include "MonitorProofPassFail.h"

class MonitorController;

class SLCalibrator : public MonitorProofPassFail {
public:
    SLCalibrator();

    void setMonitorController(MonitorController* controller) { _monitorController = controller; }
    MonitorController* monitorController() const { return _monitorController; }

    bool init();
    // Work-mode entries.
    bool slCalibrate();
    bool monSelfCheck();
    bool systemCheck();
    bool confirmPassFailUsingProfile();
    bool confirmExternalPassFailUsingProfile();
    bool confirmPassFailHardCopyUsingProfileEmissive();
    bool confirmPassFailHardCopyUsingProfileReflective();
    bool displayAndMeasurePatches() override;
    bool workInit() { return true; }
    void workEnd();
    void initParams();
    bool initPrefs() override;
    bool savePrefs();

    std::string getMonitorIDStringWithDisplayID(qvpDisplayID display);
    std::string monitorIDString() const;

    // The calibration record of the monitor (calibrated flag; date and
    // profile name with a calibrated flag and a name).
    bool updateCalStatus(bool calibrated, const std::string& profileName);
    bool setIsCalibrated(bool calibrated);
    bool isCalibrated() const { return _isCalibrated; }
    bool displayIsInitialized() const { return _displayIsInitialized; }

    // Settings of the current monitor.
    void setLuminosityCalcValues(float y100, float y50, float y0);
    void getLuminosityCalcValues(float* y100, float* y50, float* y0) const;
    void setScaleDeltaABValues(float a, float b, float aContamination, float bContamination);
    void getScaleDeltaABValues(float* a, float* b, float* aContamination, float* bContamination) const;
    float luminance() const { return _luminance; }
    void setLuminance(float value) { _luminance = value; }
    int32_t getMeasurementDeviceIndex() const { return _measurementDevice; }
    void setMeasurementDeviceIndex(int32_t index) { _measurementDevice = index; }
    int64_t luminosityMode() const { return _luminosityMode; }
    bool setLuminosityMode(int64_t mode) {
        _luminosityMode = mode;
        return true;
    }
    void setDeltaTargetWhite(double aStar, double bStar);
    void getDeltaTargetWhite(double* aStar, double* bStar) const;
    void setCurrentAStarBStarWhiteCorrection(double aStar, double bStar);
    void getCurrentAStarBStarWhiteCorrection(double* aStar, double* bStar) const;

    // Steps of the calibration run and the settings' display set-up; not
    // available in this build (NO with a line).
    bool initDisplayForSetting(qvpDisplayID display, bool fastAdjustModeEnabled);
    bool applyDeltaTargetWhite(qvpDisplayID display);
    bool initSystemCheckPrefs();

private:
    bool NotAvailable(const char* method, const char* what);

    MonitorController* _monitorController = nullptr;
    int64_t _luminosityMode = 1;
    float _deltaTarget_aStar = 0, _deltaTarget_bStar = 0;
    float _currentAStarWhiteCorrection = 0, _currentBStarWhiteCorrection = 0;
    bool _isCalibrated = false;
    bool _displayIsInitialized = false;
    float _measuredY100 = 0, _measuredY50 = 0, _measuredY0 = 0;
    float _luminance = 1.0f;
    float _scaleDeltaA = 1, _scaleDeltaB = 1, _scaleDeltaAcontamination = 0, _scaleDeltaBcontamination = 0;
    bool _initializedWithNativeMeasurementData = false;
    std::string _originalProfileNameAndPath;
};
