// Calibration status of a monitor from its record in "MonitorInfo.plist",
// its settings file ("<identifier>.plist") and the "lifeSpan" system
// setting.
#pragma once

#include <cstdint>
#include <ctime>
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

class SLX_EXPORT CalibrationStatusUtil {
public:
    // True when the record could be evaluated (false too when the record or
    // the monitor's settings file cannot be read). calibrated: the record
    // ("Cali") and the settings file ("IsCalibrated") both say so, as the
    // calibrator takes it (a settings file that is missing or damaged says
    // not), still within its life and made with this profile;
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
    // Outputs unchanged unless "X_mm", "Y_mm" and "Shrp" are all present.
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
