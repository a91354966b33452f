#include "SLXCalibrationStatus.h"

#include "SLXDate.h"
#include "SLXLogs.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "SLXValues.h"
#include "qvpSystemLog.h"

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
    // The monitor's settings file must say so too ("IsCalibrated"), as the
    // calibrator takes it: a run cut between the writes of the two leaves
    // them disagreeing, and a settings file that is missing, damaged or
    // without the mark says nothing of a calibration. The monitor then counts
    // as not calibrated. A file that cannot be read leaves the status
    // unknown, as a record that cannot be read does.
    if (isCalibrated) {
        const std::string folder = SLXSettingsFolder();
        if (folder.empty()) return false;
        qvpPlist settings;
        switch (SLXStoreRead(folder + "/" + SLXMonitorFileName(identifier) + ".plist", settings)) {
        case SLXStoreReadResult::Loaded: {
            const qvpPlist* mark = settings.Find("IsCalibrated");
            isCalibrated = mark && SLXBoolValue(*mark);
            break;
        }
        case SLXStoreReadResult::Missing:
        case SLXStoreReadResult::Unparsable: isCalibrated = false; break;
        case SLXStoreReadResult::Unreadable: return false;
        }
    }
    if (!isCalibrated) {
        calibrated = false;
        return true;
    }
    int64_t now = SLXDateValueNow();
    const qvpPlist* lstc = record.Find("LstC");
    if (!lstc) return false;
    int64_t last = SLXLongLongValue(*lstc);
    if (!record.Find("Life")) return false;
    // Only read: a damaged file is left for the calibrator to set aside.
    std::unique_ptr<PreferenceControl> settings = PreferenceControl::initWithPreferenceType(1, false);
    std::optional<qvpPlist> span;
    if (!settings || !settings->getPref(span, "lifeSpan")) return false;
    // A file without the key holds its default, as every reader takes it.
    if (!span) span = qvpPlist::String(*SLXSystemSettingDefault("lifeSpan"));
    SLXCalibrationLife life;
    if (!calibrationLife(record, *span, now, life)) return false;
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
    x = SLXIntValue(*xv);
    y = SLXIntValue(*yv);
    sharp = SLXIntValue(*sv);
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
    if (lifeSpan.IsString() && lifeSpan.GetString().empty()) return false;
    const int64_t last = SLXLongLongValue(*lstc);
    if (__builtin_mul_overflow(SLXLongLongValue(*lifeUnit), static_cast<int64_t>(SLXIntValue(lifeSpan)), &life.limit))
        return false;
    // A "LstC" that is no date cannot be evaluated.
    if (!dateCompare(now, last, life.elapsed) || !SLXParseDateValue(last, life.last)) return false;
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
