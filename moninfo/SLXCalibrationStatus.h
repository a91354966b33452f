// Calibration status of a monitor from its record in "MonitorInfo.plist",
// its settings file ("<identifier>.plist") and the system settings
// ("SystemSetting.plist": the settings its calibration was made under, and
// "lifeSpan").
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "SLXExport.h"
#include "qvpPlist.h"

// A calibration's life by the records' rule: it falls due "Life" times
// "lifeSpan" seconds after "LstC" and has expired once that time has come,
// when "LstC" lies ahead of now, or when the life has no length.
struct SLXCalibrationLife {
    time_t last = 0;       // the last calibration
    time_t due = 0;        // when it falls due
    int64_t limit = 0;     // its life in seconds
    int64_t elapsed = 0;   // seconds since the last calibration
    bool expired = false;
};

// The system settings a calibration holds under: those whose change needs a
// new calibration of every display, as "SystemSetting.plist" keeps them.
struct SLXCalibrationSettings {
    int64_t luminosityMode = 1;     // "LuminosityMode": 1 the maximum luminance, another value a fixed target
    double targetY = 160.0;         // "TargetY" in cd/m2: counted only with a fixed target
    int64_t measurementDevice = 0;  // "measurementDevice": the instrument
};
// The keys of a calibration's note in a display's settings file: the system
// settings it was made under ("LuminosityMode", "TargetY",
// "measurementDevice"), kept beside the display's own.
SLX_EXPORT extern const char* const kSLXNoteMode;    // "CalibratedLuminosityMode"
SLX_EXPORT extern const char* const kSLXNoteTarget;  // "CalibratedTargetY"
SLX_EXPORT extern const char* const kSLXNoteDevice;  // "CalibratedMeasurementDevice"
// The settings a system settings dictionary holds, each value read as
// every reader reads it (SLXSystemSettingNumber): a key it lacks, and every
// key of a store that is missing (none), reads as its default
// (SLXSystemSettingDefault). None, with why naming the key, where a value
// is no number of its kind (a file read by SLXStoreRead is then damaged).
SLX_EXPORT std::optional<SLXCalibrationSettings> SLXCalibrationSettingsOf(const qvpPlist* systemSettings,
                                                                          std::string* why = nullptr);
// The system settings as "SystemSetting.plist" holds them now, read without
// a lock and without writing (a missing file: its defaults); false, with
// why, when the file cannot be read or is damaged.
SLX_EXPORT bool SLXStoredCalibrationSettings(SLXCalibrationSettings& settings, std::string* why = nullptr);

// The keys of a display's settings file that keep the system settings its
// calibration was made under, written with "IsCalibrated" "1" in one write
// of the file, as texts like the system settings' own:
// "CalibratedLuminosityMode", "CalibratedMeasurementDevice" and, with a
// fixed target, "CalibratedTargetY" (six decimals, as the system settings
// keep it). A file without them (written before they were kept) holds a
// calibration made under the settings stored now; one whose note holds no
// number of its kind (as the system settings' values are read) holds none.
// Sets them in a display's settings, in place of any there.
SLX_EXPORT void SLXSetCalibrationNote(qvpPlist& displaySettings, const SLXCalibrationSettings& settings);
// Sets the note another copy of a display's settings keeps (from) in
// displaySettings, in place of any there; false, changing nothing, where
// from keeps none.
SLX_EXPORT bool SLXCopyCalibrationNote(qvpPlist& displaySettings, const qvpPlist& from);
// For the calibrator, whose first run that writes notes them before
// anything can move the settings (the frameworks, which never write, do
// not call it): every display marked calibrated (its record in
// "MonitorInfo.plist" and its settings file) whose file keeps no note gets
// the note of the system settings stored now, which it holds its
// calibration under, so that a later change of them leaves it calibrated
// under those it was. Done under the system settings' lock (no writer
// moves them meanwhile) and each file's own, one write of each file. A
// "SystemSetting.plist" that is missing, damaged or cannot be read notes
// nothing: what the displays were calibrated under is not there (the
// calibrator meets its loss). noted gets the paths of the files written;
// false, with why naming the file, when one cannot be locked, read or
// written.
SLX_EXPORT bool SLXNoteCalibrationsUnderStoredSettings(std::vector<std::string>& noted, std::string& why);

// Whether a display reads as calibrated: the one rule every reader of the
// calibration (the calibrator, its command line, the frameworks' status and
// through it the review agent) decides by.
struct SLXCalibrationReading {
    bool marked = false;      // its record ("Cali") and its settings file ("IsCalibrated") both say calibrated
    bool calibrated = false;  // marked, and the system settings now are those its calibration was made under
    // Why a marked display does not read as calibrated: what was noted and
    // what the settings say now ("calibrated under fixed 120.0 cd/m2; the
    // settings now say max"), each target with the decimals that tell them
    // apart (120.04); empty otherwise.
    std::string moved;
};
// record: the display's record (none when it has none); displaySettings:
// its settings file (none when missing or damaged); settingsNow: the
// system settings stored now (SLXCalibrationSettingsOf; none when they
// cannot be read, and then no display reads as calibrated). instrumentName
// names an instrument number in the reason (null: "instrument <n>").
SLX_EXPORT SLXCalibrationReading SLXReadCalibration(const qvpPlist* record, const qvpPlist* displaySettings,
                                                    const SLXCalibrationSettings* settingsNow,
                                                    const char* (*instrumentName)(int) = nullptr);

// The same rule read from the files of a display as they are now, read only
// and without the stores' locks (each store is replaced whole by a rename):
// its record in "MonitorInfo.plist" (given in record when there is one),
// its settings file and the system settings (SLXStoredCalibrationSettings).
// A record or settings file that is missing, damaged or cannot be read
// says not calibrated.
SLX_EXPORT SLXCalibrationReading SLXDisplayCalibration(const std::string& identifier, qvpPlist* record = nullptr,
                                                       const char* (*instrumentName)(int) = nullptr);

class SLX_EXPORT CalibrationStatusUtil {
public:
    // True when the record could be evaluated (false too when the record,
    // the monitor's settings file or the system settings cannot be read).
    // calibrated: the display reads as calibrated (SLXReadCalibration: a
    // settings file that is missing or damaged says not; the system
    // settings read only, a missing file as its defaults), still within its
    // life and made with this profile;
    // calibratedWhen: the last calibration (now when it no longer counts);
    // secondsLeft: 0 unless calibrated.
    static bool monitorCalibrated(const std::string& identifier, const std::string& profileName, bool& calibrated,
                                  int64_t& calibratedWhen, uint64_t& secondsLeft);
    // The identifiers of the designated records; false when the store
    // cannot be read or a record lacks "Dsig".
    static bool getDesignatedMonitors(std::vector<std::string>& identifiers);
    // Designation is the calibrator's: this changes nothing.
    static bool setDesignatedMonitors(const std::vector<std::string>& identifiers);
    static bool getMonitorType(const std::string& identifier, std::string& type);
    // Outputs unchanged unless "X_mm", "Y_mm" and "Shrp" are all present
    // and each holds a whole number of 32 bits (SLXIntValue).
    static bool monitorExtraInfo(const std::string& identifier, int& x, int& y, int& sharp);
    // Seconds from b to a; false when either is no date.
    static bool dateCompare(int64_t a, int64_t b, int64_t& seconds);
    // The life of a record's calibration at now (a record date value), with
    // the "lifeSpan" setting's value; false when a piece is missing or no
    // date ("Cali" and "Prof" are not looked at). Reads no file.
    static bool calibrationLife(const qvpPlist& record, const qvpPlist& lifeSpan, int64_t now,
                                SLXCalibrationLife& life);
};

// 1 when the record could be evaluated (not whether it is calibrated);
// callers take "calibrated" as 1 with secondsLeft above 0.
SLX_EXPORT int CalibrationStatus(const std::string& identifier, const std::string& profileName,
                                 unsigned long long& secondsLeft);
SLX_EXPORT int DesignatedMonitors(std::vector<std::string>& identifiers);
SLX_EXPORT int MonitorExtraInfo(const std::string& identifier, const std::string& type, int& x, int& y, int& sharp);
SLX_EXPORT int GetMonitorType(const std::string& identifier, std::string& type);
extern "C" SLX_EXPORT void testCalibrationStatus();
