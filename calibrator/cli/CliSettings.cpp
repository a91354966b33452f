// The settings commands: show, set, clear-history and white-offset, judged
// on the settings files as read back.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "CliCommon.h"
#include "CocoaDisplayUtilities.h"
#include "SLNumberText.h"
#include "SLXDate.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "qvpPaths.h"

int CliApplication::Settings() {
    const std::vector<std::string>& a = options_.arguments;
    if (a.empty()) return Usage("settings needs show, set, clear-history or white-offset");
    if (a[0] == "show") return ShowSettings();
    if (a[0] == "clear-history") {
        if (a.size() != 1) return Usage("clear-history takes no arguments");
        // Asked as every alert is: at a terminal the user answers, a script
        // answers, and --yes or input that is no terminal takes the default
        // button (clear), as the usage text says.
        qvpAlert question;
        question.messageText = "Clear the calibration history of " + monitors_.monitorIDString() + "?";
        question.informativeText =
            "The display is marked not calibrated and its measured values, white offset and working files are "
            "deleted; the next calibration starts afresh.";
        question.buttons = {"Clear History", "Keep"};
        const int answer = operator_.Answer(question);
        if (answer != 0 || cancelAsked_ || gCliInterrupted) {
            out_.Report("Calibration history of " + monitors_.monitorIDString() + " kept: nothing was changed");
            return kCliCancelled;
        }
        if (!settings_.clearHistory()) {
            out_.Error("Error: the calibration history could not be cleared");
            return kCliFailed;
        }
        out_.Report("Calibration history of " + monitors_.monitorIDString() + " cleared");
        return kCliSucceeded;
    }
    if (a[0] == "set") {
        if (a.size() != 3) return Usage("settings set takes a key and a value");
        return SetSetting(a[1], a[2]);
    }
    if (a[0] == "white-offset") {
        if (a.size() != 3) return Usage("white-offset takes a* and b*");
        return WhiteOffset(a[1], a[2]);
    }
    return Usage("unknown settings command \"" + a[0] + "\"");
}

// The names and values `settings set` takes, for the codes of the files.
const char* CliApplication::InstrumentName(int index) {
    return index == 0 ? "i1pro" : index == 1 ? "i1pro3" : index == 2 ? "i1display3" : nullptr;
}

std::string CliApplication::StoreText(const qvpPlist& dictionary, const char* key, const std::string& missing) {
    const qvpPlist* v = dictionary.Find(key);
    return v && v->IsString() ? v->GetString() : missing;
}

// Reads a settings file as the stores do; a missing file is an empty
// one, a file that cannot be read fails with its path and the reason.
bool CliApplication::ReadStore(const std::string& path, qvpPlist& dictionary, std::string& error) {
    std::string why;
    dictionary = qvpPlist::MakeDictionary();
    if (path.empty()) {
        error = "the settings folder cannot be found (no home folder)";
        return false;
    }
    if (SLXStoreRead(path, dictionary, &why) != SLXStoreReadResult::Unreadable) return true;
    error = "cannot read " + CliPath(path) + " (" + why + ")";
    return false;
}

// The display's record ("MonitorInfo.plist"); none when it has none.
bool CliApplication::ReadRecord(qvpPlist& record, std::string& error) const {
    qvpPlist all;
    if (!ReadStore(SLXSettingsStorePath(0), all, error)) return false;
    const qvpPlist* found = all.Find(MonitorIdentifier(display_));
    record = found && found->IsDictionary() ? *found : qvpPlist();
    return true;
}

// The system settings as `settings set` names them, read from the file
// (its defaults when it is missing); target-luminance as the calibrator
// takes it when the file holds none.
bool CliApplication::ReadSystemSettings(std::map<std::string, std::string>& values, std::string& error) const {
    qvpPlist system;
    if (!ReadStore(SLXSettingsStorePath(1), system, error)) return false;
    const std::string mode = StoreText(system, "LuminosityMode", "1");
    values["luminance-mode"] = mode == "1" ? "max" : mode == "2" ? "fixed" : "unknown (" + mode + ")";
    double target = SLDoubleValue(StoreText(system, "TargetY", "160"));
    if (target == 0.0) {
        // The calibrator's default, else 160.
        target = SettingController::StoredDefaultTarget();
        if (target == 0.0) target = 160.0;
    }
    values["target-luminance"] = CliFormat("%.1f", target);
    const int device = SLIntValue(StoreText(system, "measurementDevice", "0"));
    const char* instrument = InstrumentName(device);
    values["instrument"] = instrument ? instrument : "unknown (" + std::to_string(device) + ")";
    values["lifespan"] = std::to_string(SLIntValue(StoreText(system, "lifeSpan", "1")));
    return true;
}

// A record's date ("yyyyMMddHHmmss", local time) as a reader writes it.
std::string CliApplication::ReadableDate(const std::string& value) {
    time_t time = 0;
    const bool digits = value.size() == 14 && value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || !SLXParseDateValue(std::strtoll(value.c_str(), nullptr, 10), time))
        return "not a date (" + CliPrintable(value) + ")";
    return SLXFormatDate(time, "yyyy-MM-dd HH:mm:ss");
}

// The display's own settings and record, read from the files.
bool CliApplication::ReadDisplaySettings(std::vector<std::pair<std::string, std::string>>& values, std::string& error) const {
    qvpPlist prefs, record;
    const std::string identifier = MonitorIdentifier(display_);
    if (!ReadStore(SettingController::MonitorPrefsPath(identifier), prefs, error) || !ReadRecord(record, error))
        return false;
    values.emplace_back("white-offset", CliFormat("%.2f %.2f", SLDoubleValue(StoreText(prefs, "DeltaTargetAstar", "0")),
                                                  SLDoubleValue(StoreText(prefs, "DeltaTargetBstar", "0"))));
    // The files keep 0 for a luminance never measured.
    const double maxLuminance = SLDoubleValue(StoreText(prefs, "MeasuredY100", "0"));
    values.emplace_back("measured maximum luminance",
                        maxLuminance > 0 ? CliFormat("%.1f cd/m2", maxLuminance) : std::string("not measured"));
    values.emplace_back("calibrated", StoreText(record, "Cali", "0") == "1" ? "yes" : "no");
    const std::string last = StoreText(record, "LstC", "");
    if (StoreText(record, "Cali", "0") == "1" && !last.empty()) values.emplace_back("last calibration", ReadableDate(last));
    // When the records count the calibration expired (the life span after
    // the last calibration), and whether that is past.
    std::string due, lifeError;
    bool expired = false;
    int64_t left = 0;
    if (CalibrationLife(due, expired, left, lifeError)) {
        const long long hours = static_cast<long long>((left + 3599) / 3600);
        values.emplace_back("next calibration due", due + (expired      ? std::string(" (past)")
                                                           : hours > 48 ? CliFormat(" (in %lld days)", (hours + 23) / 24)
                                                                        : CliFormat(" (in %lld h)", hours)));
    } else if (!lifeError.empty()) {
        values.emplace_back("next calibration due", "unknown: " + lifeError);
    }
    // A calibrated profile that cannot be read is named with its fault; the
    // display meanwhile shows by the profile assigned to it.
    const std::string profile = CocoaDisplayUtilities::DisplayProfilePath(display_);
    if (!lostProfile_.empty())
        values.emplace_back("profile", CliPath(lostProfile_) + " (calibrated; it cannot be read: " + lostProfileWhy_ +
                                           "; \"calibrate\" makes a new one), in use meanwhile " +
                                           (profile.empty() ? std::string("none") : CliPath(profile)));
    else
        values.emplace_back("profile", profile.empty() ? std::string("none") : CliPath(profile));
    return true;
}

// Reads only: a show writes nothing, and two shows in a row agree.
int CliApplication::ShowSettings() {
    std::map<std::string, std::string> system;
    std::vector<std::pair<std::string, std::string>> display;
    std::string error;
    if (!ReadSystemSettings(system, error) || (anonymousWhy_.empty() && !ReadDisplaySettings(display, error))) {
        out_.Error("Error: " + error);
        return kCliFailed;
    }
    std::vector<std::string> r;
    r.push_back("System settings:");
    for (const char* key : {"luminance-mode", "target-luminance", "instrument", "lifespan"})
        r.push_back(std::string("  ") + key + " = " + system[key]);
    if (!anonymousWhy_.empty()) {
        r.push_back("Display " + std::to_string(display_) + ": no settings or record of its own (" + anonymousWhy_ + ")");
    } else {
        r.push_back("Display " + std::to_string(display_) + " (" + MonitorIdentifier(display_) + "):");
        for (const auto& [key, value] : display) r.push_back("  " + key + " = " + value);
    }
    std::string text;
    for (const auto& line : r) text += line + "\n";
    text.pop_back();
    out_.Report(text);
    return kCliSucceeded;
}

// The settings view's way: open it, change the field, preview, save,
// close. The alerts it raises meanwhile are kept: the first is the
// reason of a refusal.
bool CliApplication::WithSettingView(const std::function<bool()>& change) {
    operator_.StartCollecting();
    settingCancelled_ = false;
    // Opening the settings of a calibrated display puts its calibration in
    // force and reads the monitor back, and closing them does so again: the
    // waits are the monitor's and the system's, seconds long.
    if (settings_.monitorCalibrated())
        out_.Line("Waiting for the display to be set up for its settings (its calibrated video tables, white and "
                  "brightness are put in force and read back over DDC; a few seconds). Ctrl-C cancels, storing "
                  "nothing.");
    window_.doSetting();
    if (!settingView_.isSetting()) return false;
    // A cancel while the display was set up: the settings close unsaved.
    if (CancelAsked()) {
        settingCancelled_ = true;
        window_.endSetting();
        return false;
    }
    const bool ok = change();
    if (ok) {
        settingView_.preview(true);
        window_.save();
    }
    window_.endSetting();
    return ok;
}

// Why a change did not reach its file: the settings folder's reason when
// it takes no file, else the text given.
std::string CliApplication::StoreFailure(const std::string& otherwise) {
    const std::string folder = SLXSettingsFolder();
    std::string why;
    if (!folder.empty() && !qvpMakeWritableFolder(folder, why))
        return "cannot write to the settings folder " + CliPath(folder) + " (" + why + ")";
    return otherwise;
}

int CliApplication::SettingCancelled(const std::string& what) {
    out_.Report("Cancelled: " + what + " was not changed; nothing was stored");
    return kCliCancelled;
}

int CliApplication::SettingRefused(const std::string& what, const std::string& reason) {
    const std::vector<std::string> alerts = operator_.Collected();
    const std::string why = !reason.empty() ? reason : !alerts.empty() ? alerts.front() : "";
    out_.Error("Error: " + what + " was not changed" + (why.empty() ? "" : ": " + why));
    return kCliFailed;
}

int CliApplication::SetSetting(const std::string& key, const std::string& value) {
    std::string expected;
    std::function<void()> change;
    std::string error;
    if (key == "luminance-mode") {
        if (value != "max" && value != "fixed") return Usage("luminance-mode is max or fixed");
        expected = value;
        change = [&] { settingView_.changeLumMode(value == "max" ? 1 : 2); };
    } else if (key == "target-luminance") {
        double target = 0;
        if (!CliParseNumber(value, target) || target <= 0 || target > 10000)
            return Usage("target-luminance takes cd/m2, more than 0 and at most 10000");
        // With the maximum luminance the file keeps no target: one set
        // now would not be stored.
        std::map<std::string, std::string> before;
        if (!ReadSystemSettings(before, error)) return SettingRefused(key, error);
        if (before["luminance-mode"] != "fixed")
            return SettingRefused("target-luminance", "it is used only with luminance-mode fixed (now " +
                                                          before["luminance-mode"] + "); set that first");
        expected = CliFormat("%.1f", target);
        change = [&] { settingView_.changeTargetYText(value); };
    } else if (key == "instrument") {
        const int index = value == "i1pro" ? 0 : value == "i1pro3" ? 1 : value == "i1display3" ? 2 : -1;
        if (index < 0) return Usage("instrument is i1pro, i1pro3 or i1display3");
        expected = value;
        change = [this, index] { settingView_.changeMeaDevive(index); };
    } else if (key == "lifespan") {
        double days = 0;
        if (!CliParseNumber(value, days) || days != std::floor(days) || days < 1 || days > 14)
            return Usage("lifespan takes whole days from 1 to 14");
        expected = std::to_string(static_cast<int>(days));
        change = [this, text = expected] { settingView_.changeLifespanDays(text); };
    } else {
        return Usage("unknown setting \"" + key + "\"");
    }
    // A window's control acts only on a change: a value already set
    // changes nothing, the display's calibration included, and writes
    // nothing.
    std::map<std::string, std::string> before;
    if (!ReadSystemSettings(before, error)) return SettingRefused(key, error);
    if (before[key] == expected) {
        out_.Report(key + " is already " + expected + ": nothing was changed");
        return ShowSettings();
    }
    // The system settings are shared by all displays: they are not changed
    // under another display's run.
    if (!HoldSystemSettings(true, error)) return SettingRefused(key, error);
    if (!anonymousWhy_.empty()) {
        // No settings window without an identified display: the setting is
        // stored as the window's save stores it.
        if (!StoreSystemSetting(key, expected, error)) return SettingRefused(key, error);
    } else {
        WithSettingView([&] {
            change();
            return true;
        });
        if (settingCancelled_) return SettingCancelled(key);
    }
    // What counts is the file, read again.
    std::map<std::string, std::string> after;
    if (!ReadSystemSettings(after, error)) return SettingRefused(key, error);
    if (after[key] != expected)
        return SettingRefused(key, !settings_.systemStoreError().empty() ? settings_.systemStoreError()
                                   : !settings_.storeError().empty()     ? settings_.storeError()
                                       : StoreFailure("the settings file still holds " + after[key]));
    if (anonymousWhy_.empty() && !KeepDisplay(error)) return SettingRefused(key, error);
    if (key == "instrument")
        out_.Report("The stored instrument is now " + expected +
                    ": every display starts over and is to be calibrated again (--sim-instrument attaches an "
                    "instrument for one run without this)");
    return ShowSettings();
}

bool CliApplication::StoreSystemSetting(const std::string& key, const std::string& value, std::string& error) {
    std::map<std::string, std::string> now;
    if (!ReadSystemSettings(now, error)) return false;
    // A value already set changes nothing, and nothing is written.
    if (now[key] == value) return true;
    SettingController::SystemPrefsChange change;
    if (key == "luminance-mode") change.luminosityMode = value == "max" ? 1 : 2;
    else if (key == "target-luminance") change.targetY = SLDoubleValue(value);
    else if (key == "instrument") change.measurementDevice = value == "i1pro" ? 0 : value == "i1pro3" ? 1 : 2;
    else change.lifeSpan = SLIntValue(value);
    std::string why;
    if (SettingController::StoreSystemPrefs(change, why)) return true;
    error = StoreFailure(why.empty() ? "the system settings file could not be written" : why);
    return false;
}

int CliApplication::WhiteOffset(const std::string& aText, const std::string& bText) {
    double a = 0, b = 0;
    if (!CliParseNumber(aText, a) || !CliParseNumber(bText, b) || std::fabs(a) > 30 || std::fabs(b) > 30)
        return Usage("white-offset takes two numbers from -30 to 30");
    const std::string path = SettingController::MonitorPrefsPath(MonitorIdentifier(display_));
    qvpPlist prefs;
    std::string error;
    if (!ReadStore(path, prefs, error)) return SettingRefused("the white offset", error);
    auto held = [&prefs](const char* key) { return SLDoubleValue(StoreText(prefs, key, "0")); };
    if (std::fabs(held("DeltaTargetAstar") - a) <= 1e-4 && std::fabs(held("DeltaTargetBstar") - b) <= 1e-4) {
        out_.Report(CliFormat("The white offset is already %.2f %.2f: nothing was changed", a, b));
        return ShowSettings();
    }
    bool changed = false;
    if (a == 0 && b == 0 && settings_.getCurrentPrefs(display_) && !settings_.isCalibrated()) {
        // Back to no offset needs no calibrated monitor: nothing is applied
        // to the display, and the next calibration aims at the plain target.
        calibrator_.setDeltaTargetWhite(0, 0);
        changed = settings_.savePrefs();
    } else {
        changed = WithSettingView([&] {
            settingView_.changeDeltaTargetAstarText(aText);
            settingView_.changeDeltaTargetBstarText(bText);
            return true;
        });
        if (settingCancelled_) return SettingCancelled("the white offset");
    }
    if (!changed || !ReadStore(path, prefs, error)) return SettingRefused("the white offset", error);
    if (std::fabs(held("DeltaTargetAstar") - a) > 1e-4 || std::fabs(held("DeltaTargetBstar") - b) > 1e-4)
        return SettingRefused("the white offset",
                              !settings_.storeError().empty() ? settings_.storeError() : StoreFailure(""));
    if (!KeepDisplay(error)) return SettingRefused("the white offset", error);
    return ShowSettings();
}
