// The calibrator's settings: the system settings shared by all monitors
// (life span, instrument, luminance mode, target luminance; in
// "SystemSetting.plist" through PreferenceControl) and the per-monitor
// preferences (calibration state and what a calibration found), kept in the
// monitor's own property list "<identifier>.plist", which this controller
// writes itself, whole and atomically. It also makes the monitor-
// information record of every connected display that has none, applies the
// settings view's changes to the calibrator, stores the light source and
// clears a monitor's calibration history.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <string>

#include "WorkflowViews.h"
#include "qvpDisplay.h"

class MonitorController;
class SLCalibrator;
class SLUtils2;
class SLWorkLogger;

class SettingController : public CalibrationSettings {
public:
    typedef std::map<std::string, std::string> Texts;

    // The fourteen keys of a monitor's preference file, in the file's order.
    static const char* const kMonitorPrefsKeys[14];
    // The working files of a monitor that clearing its history deletes.
    static const char* const kWorkingFileSuffixes[6];

    SettingController();
    ~SettingController() override;

    // Outlets (not owned).
    void setCalibrator(SLCalibrator* calibrator) { _slCalibrator = calibrator; }
    void setMonitorController(MonitorController* controller) { _monitorController = controller; }
    void setSLUtils(SLUtils2* utils) { _slUtils = utils; }

    void awakeFromNib();

    // Used by the settings view.
    bool doSetting(qvpDisplayID display);
    void changeTargetY(double targetY);
    void changeLumMode(int mode);
    void changeMeaDevive(int index);
    void changeLifeSpan(int days);
    bool changeDeltaTargetAstarBstar(double aStar, double bStar);
    bool setDeltaTargetFastAdjustMode(bool enabled) override;
    bool initMonitorForSetting(qvpDisplayID display, bool fastAdjustModeEnabled);
    // "DeltaTargetAStar", "DeltaTargetBStar", "MaxLum"; none on failure.
    std::optional<Texts> getCurrentPrefs(qvpDisplayID display);
    // "LuminosityMode", "TargetY", "LifeSpan", "MeasurementDevice".
    Texts getSystemPrefs();
    bool save(bool needsCalibration);
    bool prefsSaved() const { return _prefsSaved; }
    bool isCalibrated() const;
    bool clearHistory() override;

    // Used by the calibrator.
    void setCurrentDisplayID(qvpDisplayID display) override { _displayID = display; }
    bool loadPrefsToCalibrator() override;
    bool savePrefsFromCalibrator() override;
    bool setPrefs() override;
    bool savePrefs();

    // The instrument attached for this run only (an index; below 0, none):
    // the calibrator measures with it while the stored instrument setting,
    // and with it every monitor's calibration, stays as it is.
    void setRunInstrument(int index);

    // Used by the menu.
    void changeLightSource(int code);

    // Monitor-information records of the connected displays.
    bool makeMonitorInfoData();
    // While a task runs, a display that is added gets its record when the
    // task has ended (the monitor controller stays with the task's display).
    void holdMonitorInfoData(bool hold);

    // The path of a monitor's preference file.
    static std::string MonitorPrefsPath(const std::string& identifier);
    // The light source's name in the log ("" for an unknown code).
    static std::string LightSourceName(int code);

    // Internal steps, open for the calibrator and the tests.
    bool loadPrefs();
    bool loadSystemPrefs();
    bool saveSystemPrefs();
    bool getPrefs();
    bool setDisplayID(qvpDisplayID display);
    std::optional<std::string> defaultTargetY();
    void initMonPrefs();
    void initSysPrefs();

    // The values now held.
    double targetY() const { return _targetY; }
    int64_t luminosityMode() const { return _luminosityMode; }
    int32_t lifeSpan() const { return _lifeSpan; }
    uint32_t measurementDeviceIndex() const { return _measurementDeviceIndex; }
    qvpDisplayID displayID() const { return _displayID; }
    bool monitorCalibrated() const { return _isCalibrated; }
    // What the last failed write of the settings met (the file and the
    // system's reason); empty after a successful one.
    const std::string& storeError() const { return _storeError; }

private:
    static void ReconfigurationCallback(qvpDisplayID display, uint32_t flags, void* user);
    std::string MonitorIdentifier() const;

    std::string _storeError;
    SLCalibrator* _slCalibrator = nullptr;
    MonitorController* _monitorController = nullptr;
    SLUtils2* _slUtils = nullptr;
    std::optional<std::string> _originalProfilePathAndName;
    std::optional<std::string> _currentAStarWhiteCorrection, _currentBStarWhiteCorrection;
    double _deltaTargetAStar = 0, _deltaTargetBStar = 0;
    bool _isCalibrated = false;
    float _measuredY100 = 0, _measuredY50 = 0, _measuredY0 = 0;
    float _luminance = 1.0f;
    float _scaleDeltaA = 1, _scaleDeltaB = 1, _scaleDeltaAcontamination = 0, _scaleDeltaBcontamination = 0;
    uint32_t _measurementDeviceIndex = 0;
    int _runInstrument = -1;
    // The instrument the calibrator measures with: the run's, else the stored one.
    int32_t CalibratorInstrument() const {
        return _runInstrument >= 0 ? _runInstrument : static_cast<int32_t>(_measurementDeviceIndex);
    }
    double _targetY = 160.0;
    int64_t _luminosityMode = 1;
    int32_t _lifeSpan = 1;
    bool _prefsSaved = false;
    qvpDisplayID _displayID = 0;
    bool _holdMonitorInfo = false;
    bool _monitorInfoPending = false;
    std::weak_ptr<qvpDisplayBackend> _callbackBackend;  // where the callback is registered
    SLWorkLogger* _logger;
};
