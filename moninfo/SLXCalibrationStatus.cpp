#include "SLXCalibrationStatus.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>

#include "SLXDate.h"
#include "SLXLogs.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "SLXValues.h"
#include "qvpSystemLog.h"

namespace {

// A target as a reason says it: as the files keep it (six decimals), less
// the zeros that tell nothing ("120.0", "120.04").
std::string SLXCalibrationTargetText(double value) {
    std::string text = SLXSixDecimals(value);
    if (text.empty()) return "no number";
    while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    return text;
}

// What a calibration was made under, as a reason says it: the luminance
// and, where the instruments differ, the instrument.
std::string SLXCalibrationSettingsText(const SLXCalibrationSettings& s, bool instrument,
                                       const char* (*instrumentName)(int)) {
    std::string text = s.luminosityMode == 1   ? std::string("max")
                       : s.luminosityMode == 2 ? "fixed " + SLXCalibrationTargetText(s.targetY) + " cd/m2"
                                               : "luminance mode " + std::to_string(s.luminosityMode) + " at " +
                                                     SLXCalibrationTargetText(s.targetY) + " cd/m2";
    if (!instrument) return text;
    const int device = static_cast<int>(s.measurementDevice);
    const char* name = instrumentName ? instrumentName(device) : nullptr;
    return text + (name ? std::string(" with the ") + name : " with instrument " + std::to_string(device));
}

}  // namespace

// The note's keys, each a system setting's: the settings file keeps them
// beside its own.
const char* const kSLXNoteMode = "CalibratedLuminosityMode";
const char* const kSLXNoteTarget = "CalibratedTargetY";
const char* const kSLXNoteDevice = "CalibratedMeasurementDevice";

std::optional<SLXCalibrationSettings> SLXCalibrationSettingsOf(const qvpPlist* systemSettings, std::string* why) {
    const auto value = [systemSettings, why](const char* key) {
        const qvpPlist* v = systemSettings && systemSettings->IsDictionary() ? systemSettings->Find(key) : nullptr;
        return SLXSystemSettingNumber(key, v, why);
    };
    const std::optional<double> mode = value("LuminosityMode");
    const std::optional<double> target = mode ? value("TargetY") : std::nullopt;
    const std::optional<double> device = target ? value("measurementDevice") : std::nullopt;
    if (!device) return std::nullopt;
    SLXCalibrationSettings s;
    s.luminosityMode = static_cast<int64_t>(*mode);
    s.targetY = *target;
    s.measurementDevice = static_cast<int64_t>(*device);
    return s;
}

bool SLXStoredCalibrationSettings(SLXCalibrationSettings& settings, std::string* why) {
    // The reader's path: a missing settings folder is not made.
    const std::string folder = SLXSettingsFolderPath();
    if (folder.empty()) {
        if (why) *why = "the settings folder cannot be found";
        return false;
    }
    const std::string path = folder + "/SystemSetting.plist";
    qvpPlist stored;
    std::string reason;
    std::optional<SLXCalibrationSettings> read;
    switch (SLXStoreRead(path, stored, &reason)) {
    case SLXStoreReadResult::Loaded: read = SLXCalibrationSettingsOf(&stored, &reason); break;
    case SLXStoreReadResult::Missing: read = SLXCalibrationSettingsOf(nullptr, &reason); break;
    case SLXStoreReadResult::Unparsable:
    case SLXStoreReadResult::NoSetting:
    case SLXStoreReadResult::Unreadable: break;
    }
    if (read) {
        settings = *read;
        return true;
    }
    if (why) *why = "cannot read " + path + " (" + reason + ")";
    return false;
}

void SLXSetCalibrationNote(qvpPlist& displaySettings, const SLXCalibrationSettings& settings) {
    displaySettings.Set(kSLXNoteMode, qvpPlist::String(std::to_string(settings.luminosityMode)));
    displaySettings.Set(kSLXNoteDevice, qvpPlist::String(std::to_string(settings.measurementDevice)));
    // The maximum luminance keeps no target.
    if (settings.luminosityMode != 1)
        displaySettings.Set(kSLXNoteTarget, qvpPlist::String(SLXSixDecimals(settings.targetY)));
    else
        displaySettings.GetDictionary().erase(kSLXNoteTarget);
}

bool SLXCopyCalibrationNote(qvpPlist& displaySettings, const qvpPlist& from) {
    if (!from.IsDictionary() || !from.Find(kSLXNoteMode)) return false;
    for (const char* key : {kSLXNoteMode, kSLXNoteTarget, kSLXNoteDevice}) {
        if (const qvpPlist* value = from.Find(key)) displaySettings.Set(key, *value);
        else displaySettings.GetDictionary().erase(key);
    }
    return true;
}

namespace {

// A display marked calibrated (its record and its settings file both say
// so) whose settings file keeps no note of the settings its calibration was
// made under. A file that cannot be read or is damaged says nothing of a
// calibration (its display reads as not calibrated), and is left for its
// display's run to meet.
bool SLXCalibratedWithoutNote(const std::string& path, const qvpPlist& record, qvpPlist& settings) {
    if (SLXStoreRead(path, settings) != SLXStoreReadResult::Loaded) return false;
    const SLXCalibrationSettings any;
    return SLXReadCalibration(&record, &settings, &any).marked && !settings.Find(kSLXNoteMode) &&
           !settings.Find(kSLXNoteDevice) && !settings.Find(kSLXNoteTarget);
}

}  // namespace

bool SLXNoteCalibrationsUnderStoredSettings(std::vector<std::string>& noted, std::string& why) {
    const std::string folder = SLXSettingsFolderPath();
    if (folder.empty()) return true;
    const std::string system = folder + "/SystemSetting.plist";
    // Looked at first without a lock: a folder with nothing to note gets
    // no lock file. A display is marked only with its record.
    qvpPlist records;
    if (SLXStoreRead(folder + "/MonitorInfo.plist", records) != SLXStoreReadResult::Loaded) return true;
    std::vector<std::pair<std::string, const qvpPlist*>> unnoted;
    for (const auto& [identifier, record] : records.GetDictionary()) {
        const std::string path = folder + "/" + SLXMonitorFileName(identifier) + ".plist";
        qvpPlist settings;
        if (record.IsDictionary() && SLXCalibratedWithoutNote(path, record, settings))
            unnoted.emplace_back(path, &record);
    }
    qvpPlist stored;
    if (unnoted.empty() || SLXStoreRead(system, stored) != SLXStoreReadResult::Loaded) return true;
    SLXStoreLock systemLock(system);
    if (!systemLock.IsLocked()) {
        why = systemLock.Error();
        return false;
    }
    // Again under the lock: another process may have written meanwhile.
    if (SLXStoreRead(system, stored) != SLXStoreReadResult::Loaded) return true;
    // A store that loads holds a number of its kind in every setting.
    const std::optional<SLXCalibrationSettings> now = SLXCalibrationSettingsOf(&stored);
    if (!now) return true;
    for (const auto& [path, record] : unnoted) {
        SLXStoreLock lock(path);
        if (!lock.IsLocked()) {
            why = lock.Error();
            return false;
        }
        qvpPlist settings;
        if (!SLXCalibratedWithoutNote(path, *record, settings)) continue;
        SLXSetCalibrationNote(settings, *now);
        if (!SLXStoreWrite(path, settings, &why)) return false;
        noted.push_back(path);
    }
    return true;
}

SLXCalibrationReading SLXReadCalibration(const qvpPlist* record, const qvpPlist* displaySettings,
                                         const SLXCalibrationSettings* settingsNow,
                                         const char* (*instrumentName)(int)) {
    SLXCalibrationReading reading;
    const qvpPlist* cali = record && record->IsDictionary() ? record->Find("Cali") : nullptr;
    const qvpPlist* mark =
        displaySettings && displaySettings->IsDictionary() ? displaySettings->Find("IsCalibrated") : nullptr;
    // A run cut between the writes of the two leaves them disagreeing, and
    // a settings file that is missing, damaged or without the mark says
    // nothing of a calibration: the display is then not calibrated.
    reading.marked = cali && mark && SLXBoolValue(*cali) && SLXBoolValue(*mark);
    if (!reading.marked) return reading;
    if (!settingsNow) {
        reading.moved = "the system settings it was calibrated under cannot be read";
        return reading;
    }
    const qvpPlist* mode = displaySettings->Find(kSLXNoteMode);
    const qvpPlist* target = displaySettings->Find(kSLXNoteTarget);
    const qvpPlist* device = displaySettings->Find(kSLXNoteDevice);
    // A file written before the note was kept: calibrated under the
    // settings stored now. A setting the note does not name is taken as it
    // is now.
    SLXCalibrationSettings noted = *settingsNow;
    // A note read as the system settings are: a value that holds no number
    // of its kind says nothing of the settings the calibration was made
    // under, and then the display is not calibrated.
    for (const auto& [key, value, integral] : {std::tuple{kSLXNoteMode, mode, true},
                                              std::tuple{kSLXNoteTarget, target, false},
                                              std::tuple{kSLXNoteDevice, device, true}}) {
        if (value && !SLXNumberValue(*value, integral)) {
            reading.moved = std::string("its note of the settings it was calibrated under is damaged (\"") + key +
                            "\" holds no " + (integral ? "whole number" : "number") + ")";
            return reading;
        }
    }
    if (mode) noted.luminosityMode = static_cast<int64_t>(*SLXNumberValue(*mode, true));
    if (target) noted.targetY = *SLXNumberValue(*target, false);
    if (device) noted.measurementDevice = static_cast<int64_t>(*SLXNumberValue(*device, true));
    // The file keeps a target with six decimals: two targets are the same
    // where the file keeps them alike. With the maximum luminance the
    // target is not used.
    const bool sameMode = noted.luminosityMode == settingsNow->luminosityMode;
    const bool sameTarget =
        settingsNow->luminosityMode == 1 || SLXSixDecimals(noted.targetY) == SLXSixDecimals(settingsNow->targetY);
    const bool sameInstrument = noted.measurementDevice == settingsNow->measurementDevice;
    reading.calibrated = sameMode && sameTarget && sameInstrument;
    if (!reading.calibrated)
        reading.moved = "calibrated under " + SLXCalibrationSettingsText(noted, !sameInstrument, instrumentName) +
                        "; the settings now say " +
                        SLXCalibrationSettingsText(*settingsNow, !sameInstrument, instrumentName);
    return reading;
}

SLXCalibrationReading SLXDisplayCalibration(const std::string& identifier, qvpPlist* record,
                                            const char* (*instrumentName)(int)) {
    const std::string folder = SLXSettingsFolderPath();
    qvpPlist records, prefs;
    const qvpPlist* found = nullptr;
    if (!folder.empty() && !identifier.empty() &&
        SLXStoreRead(folder + "/MonitorInfo.plist", records) == SLXStoreReadResult::Loaded) {
        found = records.Find(identifier);
        if (found && !found->IsDictionary()) found = nullptr;
    }
    if (record) *record = found ? *found : qvpPlist();
    const bool loaded = found && SLXStoreRead(folder + "/" + SLXMonitorFileName(identifier) + ".plist", prefs) ==
                                     SLXStoreReadResult::Loaded;
    SLXCalibrationSettings now;
    const bool known = SLXStoredCalibrationSettings(now);
    return SLXReadCalibration(found, loaded ? &prefs : nullptr, known ? &now : nullptr, instrumentName);
}

bool CalibrationStatusUtil::monitorCalibrated(const std::string& identifier, const std::string& profileName,
                                              bool& calibrated, int64_t& calibratedWhen, uint64_t& secondsLeft) {
    SLXFrameworkLogLine("monitorCalibrated:");
    SLXFrameworkLogLine("monitor_identifier: %s, profile_name: %s", identifier.c_str(), profileName.c_str());
    secondsLeft = 0;
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    qvpPlist record;
    if (!store || !store->loadMonitorData(identifier, record)) return false;
    const qvpPlist* cali = record.Find("Cali");
    if (!cali) return false;
    bool isCalibrated = SLXBoolValue(*cali);
    // The system settings, read only: a missing file reads as its defaults
    // and stays missing (the calibrator's next run meets the loss), and a
    // damaged one is left for the calibrator to set aside.
    std::optional<qvpPlist> system;
    if (isCalibrated) {
        // The monitor's settings file, as the calibrator reads it: one that
        // cannot be read leaves the status unknown, as a record that cannot
        // be read does.
        const std::string folder = SLXSettingsFolderPath();
        if (folder.empty()) return false;
        qvpPlist settings;
        bool loaded = false;
        switch (SLXStoreRead(folder + "/" + SLXMonitorFileName(identifier) + ".plist", settings)) {
        case SLXStoreReadResult::Loaded: loaded = true; break;
        case SLXStoreReadResult::Missing:
        case SLXStoreReadResult::Unparsable: break;
        case SLXStoreReadResult::NoSetting:
        case SLXStoreReadResult::Unreadable: return false;
        }
        std::unique_ptr<PreferenceControl> prefs = PreferenceControl::initWithPreferenceType(1, false);
        if (prefs) system = prefs->loadPreferenceFromDisk();
        if (!system) return false;
        const std::optional<SLXCalibrationSettings> now = SLXCalibrationSettingsOf(&*system);
        if (!now) return false;
        isCalibrated = SLXReadCalibration(&record, loaded ? &settings : nullptr, &*now).calibrated;
    }
    if (!isCalibrated) {
        calibrated = false;
        return true;
    }
    int64_t now = SLXDateValueNow();
    const qvpPlist* lstc = record.Find("LstC");
    if (!lstc) return false;
    // A "LstC" that is no whole number is no date: the status cannot be
    // evaluated (calibrationLife says the same).
    const std::optional<int64_t> lastNoted = SLXLongLongValue(*lstc);
    if (!lastNoted) return false;
    int64_t last = *lastNoted;
    if (!record.Find("Life")) return false;
    // A file without the key holds its default, as every reader takes it.
    const std::optional<double> days = SLXSystemSettingNumber("lifeSpan", system->Find("lifeSpan"));
    if (!days) return false;
    const qvpPlist span = qvpPlist::Integer(static_cast<int64_t>(*days));
    SLXCalibrationLife life;
    if (!calibrationLife(record, span, now, life)) return false;
    const int64_t limit = life.limit, elapsed = life.elapsed;
    if (life.expired) {
        isCalibrated = false;
        last = now;
    }
    const qvpPlist* prof = record.Find("Prof");
    if (!prof) return false;
    if (!prof->IsString() || prof->GetString() != profileName) {
        isCalibrated = false;
        last = now;
    }
    if (isCalibrated) secondsLeft = static_cast<uint64_t>(limit - elapsed);
    calibrated = isCalibrated;
    calibratedWhen = last;
    return true;
}

bool CalibrationStatusUtil::getDesignatedMonitors(std::vector<std::string>& identifiers) {
    SLXFrameworkLogLine("getDesignatedMonitors:");
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    if (!store) return false;
    std::optional<qvpPlist> all = store->allMonData();
    if (!all) return false;
    std::vector<std::string> list;
    for (const auto& [key, record] : all->GetDictionary()) {
        const qvpPlist* dsig = record.Find("Dsig");
        if (!dsig) return false;
        if (SLXBoolValue(*dsig)) {
            const qvpPlist* moni = record.Find("MonI");
            list.push_back(moni ? SLXStringValue(*moni) : std::string());
        }
    }
    identifiers = std::move(list);
    return true;
}

bool CalibrationStatusUtil::setDesignatedMonitors(const std::vector<std::string>&) { return true; }

bool CalibrationStatusUtil::getMonitorType(const std::string& identifier, std::string& type) {
    SLXFrameworkLogLine("getMonitorType:");
    SLXFrameworkLogLine("monitor_identifier: %s", identifier.c_str());
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    qvpPlist record;
    if (!store || !store->loadMonitorData(identifier, record)) return false;
    const qvpPlist* t = record.Find("Type");
    if (!t) return false;
    type = SLXStringValue(*t);
    return true;
}

bool CalibrationStatusUtil::monitorExtraInfo(const std::string& identifier, int& x, int& y, int& sharp) {
    SLXFrameworkLogLine("monitorExtraInfo:");
    SLXFrameworkLogLine("monitor_identifier: %s", identifier.c_str());
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    qvpPlist record;
    if (!store || !store->loadMonitorData(identifier, record)) return false;
    const qvpPlist* xv = record.Find("X_mm");
    const qvpPlist* yv = record.Find("Y_mm");
    const qvpPlist* sv = record.Find("Shrp");
    if (!xv || !yv || !sv) return false;
    const std::optional<int32_t> xn = SLXIntValue(*xv), yn = SLXIntValue(*yv), sn = SLXIntValue(*sv);
    if (!xn || !yn || !sn) return false;
    x = *xn;
    y = *yn;
    sharp = *sn;
    return true;
}

bool CalibrationStatusUtil::dateCompare(int64_t a, int64_t b, int64_t& seconds) {
    return SLXDateDifference(a, b, seconds);
}

bool CalibrationStatusUtil::calibrationLife(const qvpPlist& record, const qvpPlist& lifeSpan, int64_t now,
                                            SLXCalibrationLife& life) {
    const qvpPlist* lstc = record.Find("LstC");
    const qvpPlist* lifeUnit = record.Find("Life");
    if (!lstc || !lifeUnit) return false;
    // Each read by the one number reader: a "LstC" that is no date, a
    // "Life" or a span that is no whole number ("86400 s", "") cannot be
    // evaluated.
    const std::optional<int64_t> last = SLXLongLongValue(*lstc);
    const std::optional<int64_t> unit = SLXLongLongValue(*lifeUnit);
    const std::optional<int32_t> span = SLXIntValue(lifeSpan);
    if (!last || !unit || !span || __builtin_mul_overflow(*unit, static_cast<int64_t>(*span), &life.limit))
        return false;
    if (!dateCompare(now, *last, life.elapsed) || !SLXParseDateValue(*last, life.last)) return false;
    // A last calibration later than now, or a life of no length, has expired.
    life.expired = life.elapsed < 0 || life.limit <= 0 || life.elapsed >= life.limit;
    if (__builtin_add_overflow(static_cast<int64_t>(life.last), life.limit, &life.due)) life.due = life.last;
    return true;
}

int CalibrationStatus(const std::string& identifier, const std::string& profileName, unsigned long long& secondsLeft) {
    SLXFrameworkLogLine("CalibrationStatus()");
    SLXFrameworkLogLine("monitor_identifier: %s  , profile_name: %s, cal_secs_left: %lld", identifier.c_str(),
                        profileName.c_str(), static_cast<long long>(secondsLeft));
    bool calibrated = false;
    int64_t when = 0;
    uint64_t left = 0;
    bool ok = CalibrationStatusUtil::monitorCalibrated(identifier, profileName, calibrated, when, left);
    secondsLeft = ok && calibrated ? left : 0;
    return ok ? 1 : 0;
}

int DesignatedMonitors(std::vector<std::string>& identifiers) {
    SLXFrameworkLogLine("DesignatedMonitors()");
    identifiers.clear();
    return CalibrationStatusUtil::getDesignatedMonitors(identifiers) ? 1 : 0;
}

int MonitorExtraInfo(const std::string& identifier, const std::string&, int& x, int& y, int& sharp) {
    SLXFrameworkLogLine("MonitorExtraInfo()");
    SLXFrameworkLogLine("monitor_identifier: %s", identifier.c_str());
    return CalibrationStatusUtil::monitorExtraInfo(identifier, x, y, sharp) ? 1 : 0;
}

int GetMonitorType(const std::string& identifier, std::string& type) {
    SLXFrameworkLogLine("GetMonitorType()");
    SLXFrameworkLogLine("monitor_identifier: %s", identifier.c_str());
    return CalibrationStatusUtil::getMonitorType(identifier, type) ? 1 : 0;
}

void testCalibrationStatus() {
    unsigned long long left = 0;
    int r = CalibrationStatus("TempMon1", "TempProf1", left);
    qvpSystemLogFormat("seconds left is %lld", static_cast<long long>(left));
    qvpSystemLogFormat("result is %d", r);
    int x = 0, y = 0, sharp = 0;
    r = MonitorExtraInfo("TempMon1", "TempType1", x, y, sharp);
    qvpSystemLogFormat("x_mm is %d, y_mm is %d, sharp is %d", x, y, sharp);
    qvpSystemLogFormat("result is %d", r);
    std::string type;
    r = GetMonitorType("TempMon1", type);
    qvpSystemLog(type);
    qvpSystemLogFormat("result is %d", r);
    std::vector<std::string> ids;
    r = DesignatedMonitors(ids);
    for (const std::string& id : ids) qvpSystemLog(id);
    qvpSystemLogFormat("result is %d", r);
}
