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

#include "SLXCalibrationStatus.h"
#include "WorkflowViews.h"
#include "qvpDisplay.h"
#include "qvpPlist.h"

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
    // The display this controller works on (or, before it has one, the
    // display asked for, which it then works on) is loaded into the
    // controller and the calibrator; another display's are read from its
    // file alone, so looking at them changes nothing here.
    std::optional<Texts> getCurrentPrefs(qvpDisplayID display);
    // A display's preferences as its file holds them, read without changing
    // anything (0 for a display without a file); none when the display
    // cannot be identified.
    static std::optional<Texts> StoredPrefs(qvpDisplayID display);
    // The target luminance taken when the system settings keep none: 0.9 of
    // the smallest maximum luminance the active displays' files hold; 0
    // when none holds one.
    static double StoredDefaultTarget();
    // The target stored with a luminance mode set to mode, where the system
    // settings hold storedTarget (null: no "TargetY", read as its default):
    // 0 with the maximum luminance (1), which keeps none; with a fixed one
    // (2), StoredDefaultTarget (160 when that is 0) where the target held
    // reads as 0 (none kept), else none: the target held stays as it is.
    static std::optional<double> TargetWithMode(int64_t mode, const qvpPlist* storedTarget);
    // "LuminosityMode", "TargetY", "LifeSpan", "MeasurementDevice".
    Texts getSystemPrefs();

    // A change of the system settings: each key given is to be written, the
    // others stay as the file holds them.
    struct SystemPrefsChange {
        std::optional<int32_t> lifeSpan;
        std::optional<uint32_t> measurementDevice;
        std::optional<int64_t> luminosityMode;
        std::optional<double> targetY;
    };
    // The one writer of the system settings, which all displays share (the
    // settings window's save, a calibration's save and the command line go
    // through it). Only the keys given are written, each re-read and
    // written under the store's lock, so what another run stored meanwhile
    // is kept. A luminance mode or instrument that differs from the stored
    // one starts every monitor over first: its settings file and its record
    // say not calibrated (startedOver, when given, says so). With the maximum
    // luminance (mode 1) the file keeps no target ("TargetY" 0); a mode that
    // needs a target and finds none stored gets the default one. False with
    // what failed in error.
    static bool StoreSystemPrefs(const SystemPrefsChange& change, std::string& error, bool* startedOver = nullptr);
    bool save(bool needsCalibration);
    // A change of a calibrated display that is in force only once the
    // display's state is kept (its white offset): while held, its settings
    // file and its record are written as not calibrated, and the file's mark
    // is not read back; the release writes them as calibrated again, the
    // settings file first and the record last. False, with storeError, when
    // they cannot be: the display then reads as not calibrated.
    void holdCalibratedMarks();
    // The display's settings file holds white offsets that are no offsets,
    // and this run's white offset mends them: they are read as none rather
    // than stopping every read of the file.
    void mendOffsets(bool mending) { _mendingOffsets = mending; }
    bool releaseCalibratedMarks();
    // Whether a display reads as calibrated, by the one rule
    // (SLXReadCalibration): its record and its settings file both say so,
    // and the system settings stored now are those its calibration was
    // made under.
    static bool ReadsCalibrated(const std::string& identifier);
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

    // Monitor-information records of the connected displays: every active
    // display (up to kMonitorInfoDisplays) that has none gets one.
    static constexpr uint32_t kMonitorInfoDisplays = 64;
    bool makeMonitorInfoData();
    // While a task runs, a display that is added gets its record when the
    // task has ended (the monitor controller stays with the task's display).
    void holdMonitorInfoData(bool hold);

    // The path of a monitor's preference file.
    static std::string MonitorPrefsPath(const std::string& identifier);
    // Whether a settings file is there but cannot be read (no permission, a
    // folder in its place): reason then gets the system's reason. A missing
    // file is not unreadable.
    static bool SettingsFileUnreadable(const std::string& path, std::string& reason);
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
    // What the last load of the settings found of a file that is there but
    // cannot be read (the file and the system's reason); empty when the
    // file loaded or is missing.
    const std::string& readError() const { return _readError; }
    // What the last write of the system settings that failed met; empty
    // after one that succeeded (a save with no change of them writes none
    // and leaves it).
    const std::string& systemStoreError() const { return _systemStoreError; }
    // The first write of the settings or of the monitor's record that
    // failed since this controller was made (the file and the system's
    // reason), though a later write may have stored the same value; empty
    // when none failed.
    const std::string& writeFailure() const { return _writeFailure; }

private:
    static void ReconfigurationCallback(qvpDisplayID display, uint32_t flags, void* user);
    std::string MonitorIdentifier() const;

    void NoteWriteFailure(const std::string& what) {
        if (_writeFailure.empty()) _writeFailure = what.empty() ? "a settings file could not be written" : what;
    }

    std::string _storeError, _systemStoreError, _readError, _writeFailure;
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
    bool _marksHeld = false;  // holdCalibratedMarks
    bool _mendingOffsets = false;  // mendOffsets
    // The display's marks say calibrated, under system settings that moved
    // since: it reads as not calibrated (by its note), and its marks stay
    // as they are, for every save but one that starts it over (its history
    // cleared, a new white, a luminance mode or instrument changed) or a
    // calibration.
    bool _marksKept = false;
    bool _whiteChanged = false;    // a new white offset, until a save asks for the calibration it needs
    bool _calibrationSave = false;  // savePrefsFromCalibrator's save
    void KeepMarks();
    // The system settings as the file held them when this controller last
    // loaded or saved them: what a calibration is made under, kept with
    // the display's mark (none before they were read).
    std::optional<SLXCalibrationSettings> _calibratedUnder;
    // The system settings changed here since they were loaded or saved:
    // the only ones saveSystemPrefs writes.
    enum : unsigned { kChangedLifeSpan = 1, kChangedDevice = 2, kChangedMode = 4, kChangedTarget = 8 };
    unsigned _systemChanged = 0;
    qvpDisplayID _displayID = 0;
    bool _holdMonitorInfo = false;
    bool _monitorInfoPending = false;
    std::weak_ptr<qvpDisplayBackend> _callbackBackend;  // where the callback is registered
    SLWorkLogger* _logger;
};
