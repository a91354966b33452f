// The settings and records the calibrator and the monitor frameworks share,
// in a scratch home. The first byte picks the input, the rest is it:
//   0 a number text (SLNumberText): numbers written and read back agree;
//   1 a property-list value read as a setting (SLXValues): the 32-bit and
//     64-bit readings agree, and a number's text reads as the number;
//   2 a record date (eight bytes, little-endian): a date that parses formats
//     back to itself;
//   3 a profile location (SLXDecodeProfileLocation): a plain path stays as it
//     is, and no path holds a NUL;
//   4 "MonitorInfo.plist": the records load, and eight of them at most
//     (spread over the store: the first, the last and between) save and load
//     to themselves, their calibration status, designation, type and extra
//     values read. Each of these reads the whole file anew and a save writes
//     it whole, so a store of 630 records (53 KB in binary, 380 KB of XML)
//     would take minutes under the sanitizers were each record visited (a
//     second, visiting eight): eight bound an input's work by what its file
//     writes, which the reader bounds by the file's size;
//   5 "SystemSetting.plist" through the settings stores, beside the copies
//     of a damaged store the first byte picks (divided by 7: kCopies): the
//     store opens, a damaged file set aside holds the input under a name no
//     copy had, and every copy there before still holds what it held;
//   6 a monitor's preference file (SettingController::loadPrefs): what it
//     loads saves to a file that loads and saves to the same file.
// The process keeps the record of its writes (qvpKeepWriteNotes): each
// names a file of the settings folder, and one that failed says why.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MonitorController.h"
#include "SLNumberText.h"
#include "SLXCalibrationStatus.h"
#include "SLXDate.h"
#include "SLXMonitorIdentity.h"
#include "SLXProfiles.h"
#include "SLXSettingsStores.h"
#include "SLXValues.h"
#include "SettingController.h"
#include "qvFuzzPlistSupport.h"
#include "qvFuzzScratch.h"
#include "qvpDisplay.h"
#include "qvpPlist.h"
#include "qvpPlistSlipNotes.h"
#include "qvpSimPanel.h"

namespace {

// A scratch home with one simulated display, set up once for the run; a
// zone with summer time, so that local dates have gaps and repeats. Each
// input on the files starts from an empty home (Fresh), holding only the
// copies it picks: what it does depends on it alone, and the copies of
// damaged stores kept aside do not pile up. The home's path stays, as the
// process's records store keeps it. Its record of writes is let go after
// each input.
struct MonitorSettingsFuzzHome {
    qvFuzzScratch home{"qv_monitor_settings_fuzz"};
    std::string folder, identifier;
    MonitorController monitors;
    MonitorSettingsFuzzHome() {
        ::setenv("HOME", home.path.c_str(), 1);
        // The user's folders (XDG) follow the scratch home.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) ::unsetenv(v);
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        folder = SLXSettingsFolder();
        if (folder.empty()) std::abort();
        qvpSetDisplayBackend(qvpMakeSimulatedDisplays({std::make_shared<qvpSimPanel>(qvpSimPanelConfig())}));
        monitors.setDisplayIDWithoutInit(1);
        identifier = monitors.monitorIDString();
        if (identifier.empty()) std::abort();
        qvpKeepWriteNotes();
    }
    void Fresh() {
        home.Empty();
        if (SLXSettingsFolder() != folder) std::abort();
    }
    void Write(const std::string& name, const uint8_t* data, size_t size) const {
        home.Write(folder + "/" + name, data, size);
    }
};

MonitorSettingsFuzzHome& Home() {
    static MonitorSettingsFuzzHome home;
    return home;
}

// The copies of a damaged store beside "SystemSetting.plist" an input can
// start from, by what follows ".damaged": none; ".damaged" alone (a store
// damaged a second time); the first three; a gap below the highest; a
// numbered copy only; names unlike a copy's (a leading zero, a letter, no
// digits, 19 digits); the last number, after which the next copy takes the
// lowest number free; the number below the last.
const std::vector<std::string> kCopies[] = {
    {},
    {""},
    {"", ".1", ".2"},
    {"", ".7"},
    {".3"},
    {"", ".01", ".1x", ".", ".1000000000000000000", ".3"},
    {"", ".999999999999999999", ".1", ".2"},
    {"", ".999999999999999998"},
};

std::string ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!qvpReadWholeFile(path, bytes)) std::abort();
    return std::string(bytes.begin(), bytes.end());
}

void NumberText(const std::string& text) {
    const double d = SLDoubleValue(text);
    const int i = SLIntValue(text);
    (void)SLFloatValue(text);
    // "%f" keeps six decimals: the value read back is within half of the last.
    if (std::isfinite(d) && std::fabs(d) < 1e12) {
        const double back = SLDoubleValue(SLFormatFixed(d));
        if (!(std::fabs(back - d) <= 5e-7 * (1 + std::fabs(d) * 1e-9))) std::abort();
    }
    if (SLIntValue(SLFormatInt(i)) != i) std::abort();
}

void Values(const uint8_t* data, size_t size) {
    qvpPlist value;
    if (!qvpPlistParse(data, size, value)) value = qvpPlist::String(std::string(reinterpret_cast<const char*>(data), size));
    (void)SLXBoolValue(value);
    // The 32-bit and the 64-bit readings agree where both hold a number,
    // and a binary list's integer, whatever its size, reads exactly as
    // itself and as its decimal text.
    const std::optional<int64_t> wide = SLXLongLongValue(value);
    const std::optional<int32_t> narrow = SLXIntValue(value);
    if (narrow && (!wide || *wide != *narrow)) std::abort();
    if (wide && *wide >= INT32_MIN && *wide <= INT32_MAX && !narrow) std::abort();
    const std::string text = SLXStringValue(value);
    const std::optional<double> number = value.Number();
    if (value.GetType() == qvpPlistType::Integer && !value.HasNumberText() &&
        (!number || *number != static_cast<double>(value.GetInteger()) || text != std::to_string(value.GetInteger()) ||
         wide != value.GetInteger() || SLXLongLongValue(qvpPlist::String(text)) != wide))
        std::abort();
}

void RecordDate(const uint8_t* data, size_t size) {
    if (size < 8) return;
    int64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | data[i];
    // Mostly dates of the record form.
    if (data[7] & 0x80) value = 10000101000000LL + (value & 0x7FFFFFFFFFFFFFFFLL) % 89991131235959LL;
    time_t time = 0;
    if (!SLXParseDateValue(value, time)) return;
    const std::string text = SLXFormatDate(time, kSLXRecordDatePattern);
    if (text != std::to_string(value)) std::abort();
    int64_t seconds = 1;
    if (!SLXDateDifference(value, value, seconds) || seconds != 0) std::abort();
}

void ProfileLocation(const std::string& location) {
    const std::string path = SLXDecodeProfileLocation(location);
    if (path.find('\0') != std::string::npos) std::abort();
    if (location.rfind("file://", 0) != 0 && location.find('\0') == std::string::npos && path != location)
        std::abort();
}

// The records of a store an input visits, at most.
constexpr size_t kRecordsVisited = 8;

void MonitorRecords(const uint8_t* data, size_t size) {
    MonitorSettingsFuzzHome& home = Home();
    home.Write("MonitorInfo.plist", data, size);
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    if (!store) std::abort();
    std::optional<qvpPlist> all = store->allMonData();
    std::vector<std::string> designated;
    DesignatedMonitors(designated);
    if (!all || !all->IsDictionary()) return;
    // The records at 0, (n - 1) / 7, 2 (n - 1) / 7, ..., n - 1.
    const size_t records = all->GetDictionary().size();
    std::set<size_t> visited;
    for (size_t j = 0; j < kRecordsVisited && records > 0; ++j)
        visited.insert(j * (records - 1) / (kRecordsVisited - 1));
    size_t index = 0;
    for (const auto& [identifier, ignored] : all->GetDictionary()) {
        (void)ignored;
        if (!visited.count(index++)) continue;
        unsigned long long secondsLeft = 0;
        std::string type;
        int x = 0, y = 0, sharp = 0;
        CalibrationStatus(identifier, "profile", secondsLeft);
        GetMonitorType(identifier, type);
        MonitorExtraInfo(identifier, type, x, y, sharp);
        qvpPlist record, again;
        if (!store->loadMonitorData(identifier, record)) continue;
        if (const qvpPlist* profile = record.Find("Prof"); profile && profile->IsString()) {
            const std::string file = SLXMonitorFileName(profile->GetString());
            if (file.find('/') != std::string::npos || (!file.empty() && file[0] == '.')) std::abort();
        }
        // A record is filed under its "MonI" (never empty): only such a
        // record saves as it is.
        const qvpPlist* name = record.Find("MonI");
        if (!name || !name->IsString() || name->GetString() != identifier || identifier.empty()) continue;
        if (!store->saveMonitorData(record) || !store->loadMonitorData(identifier, again) ||
            !qvFuzzPlistSame(record, again))
            std::abort();
    }
}

void SystemSettings(const std::vector<std::string>& copies, const uint8_t* data, size_t size) {
    MonitorSettingsFuzzHome& home = Home();
    const std::string store = home.folder + "/SystemSetting.plist";
    // Each copy holds its own name.
    for (const std::string& n : copies)
        home.Write("SystemSetting.plist.damaged" + n, reinterpret_cast<const uint8_t*>(n.data()), n.size());
    home.Write("SystemSetting.plist", data, size);
    // In this home the store opens unless it parses with a value that is no
    // setting of its key: a damaged one is set aside and starts afresh; one
    // that is its owner's to mend gives no store and stays as it is.
    qvpPlist held;
    const bool noSetting = SLXStoreRead(store, held) == SLXStoreReadResult::NoSetting;
    std::unique_ptr<PreferenceControl> control = PreferenceControl::initWithPreferenceType(1);
    if (noSetting) {
        if (control || !SLXStoresSetAside().empty() ||
            ReadFile(store) != std::string(reinterpret_cast<const char*>(data), size))
            std::abort();
        return;
    }
    if (!control) std::abort();
    for (const auto& [path, aside] : SLXStoresSetAside()) {
        if (path != store || ReadFile(aside) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
        for (const std::string& n : copies)
            if (aside == store + ".damaged" + n) std::abort();
    }
    for (const std::string& n : copies)
        if (ReadFile(store + ".damaged" + n) != n) std::abort();
    // One key through getPref, the others from one more load: each getPref
    // loads the whole file again, the most of what such an input costs.
    std::optional<qvpPlist> value;
    if (control->getPref(value, "TargetY") && value) (void)SLXIntValue(*value);
    const std::optional<qvpPlist> settings = control->loadPreferenceFromDisk();
    if (!settings) return;
    for (const char* key : {"lifeSpan", "lightSource", "measurementDevice", "LuminosityMode"})
        if (const qvpPlist* v = settings->Find(key)) (void)SLXIntValue(*v);
}

void MonitorPrefs(const uint8_t* data, size_t size) {
    MonitorSettingsFuzzHome& home = Home();
    const std::string path = SettingController::MonitorPrefsPath(home.identifier);
    home.Write(path.substr(home.folder.size() + 1), data, size);
    SettingController settings;
    settings.setMonitorController(&home.monitors);
    if (!settings.loadPrefs()) return;
    if (!settings.savePrefs()) std::abort();
    const std::string saved = ReadFile(path);
    SettingController again;
    again.setMonitorController(&home.monitors);
    if (!again.loadPrefs() || !again.savePrefs() || ReadFile(path) != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MonitorSettingsFuzzHome& home = Home();
    unsigned which = 0;
    const size_t copies = size > 0 ? data[0] / 7u % std::size(kCopies) : 0;
    if (!qvFuzzSelect(data, size, 7, which)) return 0;
    // The stores save what they read: a list too large to save in the
    // fuzzing's time is not handed on.
    if (which >= 4 && qvFuzzPlistTooHeavy(data, size)) return 0;
    if (which >= 4) home.Fresh();
    const std::string text(reinterpret_cast<const char*>(data), size);
    switch (which) {
    case 0: NumberText(text); break;
    case 1: Values(data, size); break;
    case 2: RecordDate(data, size); break;
    case 3: ProfileLocation(text); break;
    case 4: MonitorRecords(data, size); break;
    case 5: SystemSettings(kCopies[copies], data, size); break;
    default: MonitorPrefs(data, size); break;
    }
    for (const qvpWriteNote& note : qvpWriteNotesSince(0))
        if (note.path.rfind(home.folder + "/", 0) != 0 || (!note.written && note.why.empty())) std::abort();
    // The stores an input set aside are not put back, and its writes and
    // the slips of form its files held have been read: the process's lists
    // of them are let go, so that they do not grow from input to input.
    SLXForgetStoresSetAside();
    qvpForgetWriteNotes();
    qvpForgetFileSlips();
    return 0;
}
