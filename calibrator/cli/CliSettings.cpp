// The settings commands: show, set, clear-history and white-offset, judged
// on the settings files as read back.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CliCommon.h"
#include "CocoaDisplayUtilities.h"
#include "SLNumberText.h"
#include "SLXDate.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "SLXValues.h"
#include "Utilities/qvAtomicFile.h"
#include "qvpPaths.h"

int CliApplication::Settings() {
    const std::vector<std::string>& a = options_.arguments;
    const std::string what = a[0] == "set"             ? a[1] + " change"
                             : a[0] == "white-offset"  ? "white offset change"
                             : a[0] == "clear-history" ? "clearing of the calibration history"
                                                       : "settings " + a[0];
    const int status = Conclude(SettingsTask(), nullptr, what);
    // A cancel that reached a settings set, white-offset or clear-history
    // once its outcome was decided (past its alert, the change stored and
    // kept, or while the closing words waited for a reader that lags)
    // changes nothing of it: said after the closing words.
    if (a[0] == "set" || a[0] == "white-offset" || a[0] == "clear-history")
        SayCancelTooLate(status, what, settingStored_);
    return status;
}

// The arguments were checked with the options, before the set-up.
int CliApplication::SettingsTask() {
    const std::vector<std::string>& a = options_.arguments;
    if (a[0] == "show") return ShowSettings();
    if (a[0] == "clear-history") {
        // The record is marked with the settings file: a records' lock that
        // cannot be taken (a lock file this user cannot open) stops the
        // clearing before anything is changed.
        {
            SLXStoreLock records(SLXSettingsStorePath(0));
            // A signal that came before the wait, or during it, cancels.
            if (!records.IsLocked() && CancelAsked()) {
                out_.Error("qorvel-calibrate: cancelled while waiting for the settings file " +
                           CliPath(SLXSettingsStorePath(0)) + ": nothing was changed");
                return kCliCancelled;
            }
            if (!records.IsLocked()) {
                out_.Error("Error: the calibration history could not be cleared: " + records.Error() +
                           "; nothing was changed");
                return kCliFailed;
            }
        }
        // A record that names no monitor cannot be marked cleared, and the
        // clearing would stop after the display's settings file: it is
        // found before anything is written.
        const std::string identifier = MonitorIdentifier(display_);
        qvpPlist all;
        std::string unread;
        const qvpPlist* record = ReadStore(StorePath(0), all, unread) ? all.Find(identifier) : nullptr;
        const qvpPlist* named = record && record->IsDictionary() ? record->Find("MonI") : nullptr;
        if (record && (!named || !named->IsString() || named->GetString().empty())) {
            out_.Error("Error: the calibration history could not be cleared: the record of " + CliPrintable(identifier) +
                       " in the monitor information file " + CliPath(StorePath(0)) +
                       " names no monitor (its \"MonI\" holds no identifier): put \"MonI\" back with " +
                       CliPrintable(identifier) + " in it, or remove the record, which the next run writes afresh "
                       "(not calibrated); nothing was changed");
            return kCliFailed;
        }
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
            std::string error;
            bool restored = false;
            if (!PutBackRun(nullptr, error, restored)) {
                out_.Error("Error: the calibration history was kept, but the damaged settings could not be put back "
                           "as they were: " + error);
                return kCliFailed;
            }
            out_.Report("Calibration history of " + monitors_.monitorIDString() + " kept: nothing was changed");
            return kCliCancelled;
        }
        // A history that could not be marked cleared is kept whole, its
        // measurements included.
        if (!settings_.clearHistory()) {
            out_.Error("Error: the calibration history could not be cleared: " +
                       StoreFailure(settings_.storeError().empty() ? "the display's settings could not be written"
                                                                   : settings_.storeError()) +
                       "; nothing was deleted");
            return kCliFailed;
        }
        // Stored: the clearing stands.
        settingStored_ = true;
        // Each write of the clearing that failed failed it above; one that
        // a later write made good is noted as every command notes it
        // (Conclude).
        std::string text = "Calibration history of " + monitors_.monitorIDString() + " cleared";
        for (const std::string& line : StartOverLines()) text += "\n" + line;
        out_.Report(text);
        return kCliSucceeded;
    }
    if (a[0] == "set") return SetSetting(a[1], a[2]);
    return WhiteOffset(a[1], a[2]);
}

namespace {

const char* const kCliRecordsName = "MonitorInfo.plist";
const char* const kCliSystemName = "SystemSetting.plist";

// Reads a store as it is, under its lock; a missing one is none. A file
// that does not parse is kept by its bytes with no dictionary; one that
// holds a value that is no setting (its owner's typo) by its bytes and
// what it holds, to go back as it was.
bool CliTakeStore(const std::string& path, CliSettingsFiles::Store& store, std::string& error) {
    SLXStoreLock lock(path);
    if (!lock.IsLocked()) {
        error = lock.Error();
        return false;
    }
    std::vector<uint8_t> bytes;
    store = CliSettingsFiles::Store();
    if (!qvpReadWholeFile(path, bytes)) {
        if (errno == ENOENT) return true;
        error = "cannot read " + CliPath(path) + " (" + qvpReadFailure(errno) + ")";
        return false;
    }
    store.existed = true;
    store.bytes.assign(bytes.begin(), bytes.end());
    if (!qvpPlistParse(bytes.data(), bytes.size(), store.dictionary, nullptr, nullptr, qvpPlistRoot::Dictionary) ||
        !store.dictionary.IsDictionary()) {
        // Damaged: no keys of it to put back (the stores move it aside).
        store.dictionary = qvpPlist::MakeDictionary();
        store.damaged = true;
    }
    return true;
}

// Puts back what restore changes in a store as it is now, under its lock:
// nothing is written when nothing differs (and then no lock is waited for:
// a store another process holds needs no wait when nothing is to be put
// back in it); the store as it was is written back by its own bytes when it
// comes back whole, and one that was not there is removed when nothing is
// left in it (through a link, the file it names). restored is set when
// something was put back.
bool CliPutBackStore(const std::string& path, const CliSettingsFiles::Store& before,
                     const std::function<void(qvpPlist&)>& restore, std::string& error, bool& restored) {
    // A store that was damaged goes back by its copy (PutBackStartOver).
    if (before.damaged) return true;
    qvpPlist now, merged;
    SLXStoreReadResult read = SLXStoreReadResult::Missing;
    // Whether the store as it is now needs nothing put back; false with
    // error when it cannot be read.
    const auto nothingToDo = [&](bool& unreadable) {
        std::string why;
        unreadable = false;
        read = SLXStoreRead(path, now, &why);
        if (read == SLXStoreReadResult::Unreadable) {
            error = "cannot read " + CliPath(path) + " (" + why + ")";
            unreadable = true;
            return false;
        }
        // A value that is no setting is what the file holds all the same.
        const bool holds = read == SLXStoreReadResult::Loaded || read == SLXStoreReadResult::NoSetting;
        if (!holds) now = qvpPlist::MakeDictionary();
        merged = now;
        restore(merged);
        return (holds && merged == now) || (merged.GetDictionary().empty() && !holds);
    };
    bool unreadable = false;
    if (nothingToDo(unreadable)) return true;
    if (unreadable) return false;
    SLXStoreLock lock(path);
    if (!lock.IsLocked()) {
        error = lock.Error();
        return false;
    }
    // Again under the lock: another process may have written meanwhile.
    if (nothingToDo(unreadable)) return true;
    if (unreadable) return false;
    restored = true;
    std::string why;
    if (!before.existed && merged.GetDictionary().empty()) {
        std::string target = path;
        try {
            target = qvAtomicFileTarget(path);
        } catch (const std::exception& e) {
            error = "cannot remove " + CliPath(path) + " (" + e.what() + ")";
            return false;
        }
        std::error_code fault;
        if (!std::filesystem::remove(target, fault) && fault) {
            error = "cannot remove " + CliPath(target) + " (" + fault.message() + ")";
            return false;
        }
        return true;
    }
    // A damaged store is kept aside before anything is written in its place.
    if (read == SLXStoreReadResult::Unparsable && !SLXStoreSetAside(path, &error)) return false;
    const bool whole = before.existed && !before.bytes.empty() && merged == before.dictionary;
    if (whole ? qvpWriteFileAtomic(path, before.bytes, 0644, &why) : SLXStoreWrite(path, merged, &why)) return true;
    error = whole ? "cannot put back " + CliPath(path) + " (" + why + ")" : why;
    return false;
}

// A file put back by its bytes, or removed where it was not there (through
// a link, the file it names); restored is set when it had to be.
bool CliPutBackFile(const std::string& path, const std::optional<std::string>& bytes, std::string& error,
                    bool& restored) {
    std::vector<uint8_t> now;
    const bool present = qvpReadWholeFile(path, now);
    if (!present && errno != ENOENT && errno != ENOTDIR) {
        error = "cannot read " + CliPath(path) + " (" + qvpReadFailure(errno) + ")";
        return false;
    }
    if (!bytes) {
        if (!present) return true;
        restored = true;
        std::error_code fault;
        if (!std::filesystem::remove(path, fault) && fault) {
            error = "cannot remove " + CliPath(path) + " (" + fault.message() + ")";
            return false;
        }
        return true;
    }
    if (present && std::string_view(reinterpret_cast<const char*>(now.data()), now.size()) == *bytes) return true;
    restored = true;
    std::string why;
    if (!qvpWriteFileAtomic(path, *bytes, 0644, &why)) {
        error = "cannot put back " + CliPath(path) + " (" + why + ")";
        return false;
    }
    return true;
}

// A key of a dictionary set back to its value in another, or removed
// where that has none.
void CliRestoreKey(qvpPlist& dictionary, const qvpPlist& before, const std::string& key) {
    // A dictionary that a copy shares is made its own only to change it.
    if (const qvpPlist* value = before.Find(key)) dictionary.Set(key, *value);
    else if (dictionary.Find(key)) dictionary.GetDictionary().erase(key);
}

bool CliEndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool CliSettingsFiles::Take(const std::string& identifier, bool systemSettings, std::string& error, bool task) {
    folder_ = SLXSettingsFolder();
    identifier_ = identifier;
    systemSettings_ = systemSettings;
    task_ = task;
    own_.clear();
    files_.clear();
    folders_.clear();
    named_.clear();
    othersCalibrated_.clear();
    if (folder_.empty()) {
        error = CliNoSettingsFolder();
        return false;
    }
    // The display's own files: its settings and its working files.
    if (!identifier_.empty()) {
        const std::string stem = SLXMonitorFileName(identifier_);
        std::vector<std::string> names = {stem + ".plist"};
        for (const char* suffix : SettingController::kWorkingFileSuffixes) names.push_back(stem + suffix);
        for (const std::string& name : names) {
            std::vector<uint8_t> bytes;
            if (qvpReadWholeFile(folder_ + "/" + name, bytes)) {
                own_[name] = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            } else if (errno == ENOENT) {
                own_[name] = std::nullopt;
            } else {
                error = "cannot read " + CliPath(folder_ + "/" + name) + " (" + std::strerror(errno) + ")";
                return false;
            }
        }
        // The profile a calibration installs for the display (renewed on
        // its quick path, made on a full one), and the temporary one it
        // installs on the way.
        const std::string profiles = CocoaDisplayUtilities::ProfileFolder();
        if (task && !profiles.empty() &&
            (!TakeFile(profiles + "/" + stem + ".icc", error) ||
             !TakeFile(SLCalibrator::TemporaryProfilePathIn(profiles), error)))
            return false;
    }
    // The measurement files a task writes in the settings folder (a chart's
    // measurements are kept there by the chart's name).
    if (task) {
        std::error_code fault;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, fault)) {
            const std::string name = entry.path().filename().string();
            // An entry that cannot be looked at (a link in a loop) is no file.
            std::error_code unreachable;
            if (!entry.is_regular_file(unreachable) || own_.count(name) || CliEndsWith(name, ".plist") || CliEndsWith(name, ".lock") ||
                name.find(".damaged") != std::string::npos)
                continue;
            if (!TakeFile(entry.path().string(), error)) return false;
        }
        if (fault) {
            error = "cannot read the settings folder " + CliPath(folder_) + " (" + fault.message() + ")";
            return false;
        }
        // The working files every calibration writes in the logs folder
        // (the latest grey pass, the quick path's model check), with their
        // companions.
        for (const std::string& path : {SLCalibrator::GrayPassDataPath(), SLCalibrator::ColorCheckDataPath()})
            if (!path.empty() && !TakeNamed(path, error)) return false;
    }
    if (!CliTakeStore(folder_ + "/" + kCliRecordsName, records_, error)) return false;
    if (!systemSettings_) return true;
    if (!CliTakeStore(folder_ + "/" + kCliSystemName, system_, error)) return false;
    // The other displays' settings files, as the start-over finds them (the
    // displays' own files only).
    for (const std::string& name : SLXDisplaySettingsFileNames()) {
        const std::string path = folder_ + "/" + name;
        std::error_code fault;
        if (own_.count(name) || !std::filesystem::is_regular_file(path, fault)) continue;
        Store store;
        if (!CliTakeStore(path, store, error)) return false;
        if (store.dictionary.Find("IsCalibrated")) othersCalibrated_[name] = std::move(store);
    }
    return true;
}

bool CliSettingsFiles::TakeFile(const std::string& path, std::string& error) {
    // Kept by the path as the write record spells it, so that the two
    // compare however the folder was named.
    const std::string file = std::filesystem::path(path).lexically_normal().string();
    std::vector<uint8_t> bytes;
    if (qvpReadWholeFile(path, bytes)) {
        files_[file] = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else if (errno == ENOENT || errno == ENOTDIR) {  // none there (a file may stand where its folder would)
        files_[file] = std::nullopt;
    } else {
        error = "cannot read " + CliPath(path) + " (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool CliSettingsFiles::TakeFolder(const std::string& folder, std::string& error) {
    folders_.insert(std::filesystem::path(folder).lexically_normal().string());
    return TakeFiles(folder, [](const std::string&) { return true; }, error);
}

bool CliSettingsFiles::TakeNamed(const std::string& path, std::string& error) {
    const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
    const std::string folder = file.parent_path().string(), name = file.filename().string();
    named_[folder].insert(name);
    return TakeFiles(folder, [&name](const std::string& found) { return found.rfind(name, 0) == 0; }, error);
}

bool CliSettingsFiles::TakeFiles(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
                                 std::string& error) {
    std::error_code fault;
    for (const auto& entry : std::filesystem::directory_iterator(folder, fault))
        if (std::error_code unreachable; wanted(entry.path().filename().string()) &&
                                         entry.is_regular_file(unreachable) && !TakeFile(entry.path().string(), error))
            return false;
    // A folder not made yet holds nothing to take.
    if (fault && fault != std::errc::no_such_file_or_directory) {
        error = "cannot read the folder " + CliPath(folder) + " (" + fault.message() + ")";
        return false;
    }
    return true;
}

// The order keeps every cut on the safe side: the system settings first, so
// no display is marked calibrated again under settings it was not
// calibrated for; then the display's own files and records, which may say
// calibrated again.
bool CliSettingsFiles::PutBack(std::string& error, bool* restored, const std::set<std::string>* written,
                               std::set<std::string>* covered) const {
    bool any = false;
    std::set<std::string> answered;
    const bool ok = PutBackAll(error, any, written, answered);
    if (restored && any) *restored = true;
    if (covered) covered->insert(answered.begin(), answered.end());
    return ok;
}

bool CliSettingsFiles::PutBackAll(std::string& error, bool& restored, const std::set<std::string>* written,
                                  std::set<std::string>& covered) const {
    const auto answer = [&covered](const std::string& path) {
        covered.insert(std::filesystem::path(path).lexically_normal().string());
    };
    if (systemSettings_) {
        answer(folder_ + "/" + kCliSystemName);
        const auto system = [this](qvpPlist& settings) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : settings.GetDictionary()) keys.push_back(key);
            for (const auto& [key, value] : system_.dictionary.GetDictionary()) keys.push_back(key);
            for (const std::string& key : keys) {
                const qvpPlist* now = settings.Find(key);
                const qvpPlist* was = system_.dictionary.Find(key);
                if (!now || !was || !(*now == *was)) CliRestoreKey(settings, system_.dictionary, key);
            }
        };
        if (!CliPutBackStore(folder_ + "/" + kCliSystemName, system_, system, error, restored)) return false;
    }
    for (const auto& [name, bytes] : own_) {
        answer(folder_ + "/" + name);
        if (!CliPutBackFile(folder_ + "/" + name, bytes, error, restored)) return false;
    }
    // The profile before the record that names it.
    for (const auto& [path, bytes] : files_) {
        if (written && !written->count(path)) continue;
        answer(path);
        if (!CliPutBackFile(path, bytes, error, restored)) return false;
    }
    // The measurement files a task made where there were none go, and so
    // do the files the run made in the other folders taken and the
    // companions it made of the files taken by their names.
    if (written) {
        const std::string folder = std::filesystem::path(folder_).lexically_normal().string();
        for (const std::string& path : *written) {
            const std::filesystem::path file(path);
            const std::string name = file.filename().string();
            const std::string parent = file.parent_path().string();
            const auto names = named_.find(parent);
            const bool companion =
                names != named_.end() && std::any_of(names->second.begin(), names->second.end(),
                                                     [&name](const std::string& n) { return name.rfind(n, 0) == 0; });
            if (files_.count(path) || !((task_ && parent == folder) || folders_.count(parent) || companion)) continue;
            if (parent == folder && (own_.count(name) || CliEndsWith(name, ".plist") || CliEndsWith(name, ".lock")))
                continue;
            answer(path);
            if (!CliPutBackFile(path, std::nullopt, error, restored)) return false;
        }
    }
    // The display's own record; with the system settings, the other records'
    // marks and the records made since.
    const auto records = [this](qvpPlist& all) {
        if (!identifier_.empty()) CliRestoreKey(all, records_.dictionary, identifier_);
        if (!systemSettings_) return;
        std::vector<std::string> made;
        for (auto& [name, record] : all.GetDictionary()) {
            const qvpPlist* was = records_.dictionary.Find(name);
            if (!was) made.push_back(name);
            else if (name != identifier_ && record.IsDictionary() && was->IsDictionary())
                CliRestoreKey(record, *was, "Cali");
        }
        for (const std::string& name : made) all.GetDictionary().erase(name);
    };
    answer(folder_ + "/" + kCliRecordsName);
    if (!CliPutBackStore(folder_ + "/" + kCliRecordsName, records_, records, error, restored)) return false;
    if (!systemSettings_) return true;
    // Each goes back by the bytes it was taken with where its mark was all
    // that moved: that takes no save, so no memory for one either.
    for (const auto& [name, was] : othersCalibrated_) {
        answer(folder_ + "/" + name);
        const qvpPlist& calibrated = *was.dictionary.Find("IsCalibrated");
        if (!CliPutBackStore(folder_ + "/" + name, was,
                             [&calibrated](qvpPlist& prefs) {
                                 if (prefs.Find("IsCalibrated")) prefs.Set("IsCalibrated", calibrated);
                             },
                             error, restored))
            return false;
    }
    return true;
}

bool CliApplication::MarkSet(const qvpPlist& dictionary, const char* key) {
    const qvpPlist* v = dictionary.IsDictionary() ? dictionary.Find(key) : nullptr;
    return v && SLXBoolValue(*v);
}

bool CliApplication::HeldOffsets(const std::string& path, const qvpPlist& prefs, double& a, double& b,
                                 std::string& error) const {
    a = b = 0;
    const std::vector<SLXSettingFault> faults = SLXDisplaySettingFaults(prefs);
    if (!faults.empty()) {
        std::string text;
        for (const SLXSettingFault& fault : faults) text += (text.empty() ? "" : "; ") + fault.why;
        error = "the display's settings file " + CliPath(path) + " holds a value that is no setting (" + text +
                CliFormat("; \"qorvel-calibrate --display %u settings white-offset <a*> <b*>\" mends it, keeping "
                          "the other settings as the file holds them)",
                          display_);
        return false;
    }
    for (const auto& [key, field] : {std::pair<const char*, double*>{"DeltaTargetAstar", &a}, {"DeltaTargetBstar", &b}})
        if (const qvpPlist* value = prefs.Find(key)) *field = SLXDisplaySettingNumber(key, *value).value_or(0.0);
    return true;
}

SLXStoreReadResult CliApplication::ReadSettingsFile(const std::string& path, qvpPlist& dictionary,
                                                    std::string* why) const {
    if (!showReads_) return SLXStoreRead(path, dictionary, why);
    auto held = showReads_->find(path);
    if (held == showReads_->end()) {
        FileRead read;
        read.read = SLXStoreRead(path, read.dictionary, &read.why);
        held = showReads_->emplace(path, std::move(read)).first;
    }
    // As SLXStoreRead: the dictionary only where the file holds one, the
    // reason only where it holds no settings.
    const FileRead& read = held->second;
    if (read.read == SLXStoreReadResult::Loaded || read.read == SLXStoreReadResult::NoSetting)
        dictionary = read.dictionary;
    if (why && read.read != SLXStoreReadResult::Loaded) *why = read.why;
    return read.read;
}

// Reads a settings file as the stores do, changing nothing; a missing file
// is an empty one, a file that cannot be read fails with its path and the
// reason. A damaged file fails a command that only reads; for the others
// it is an empty one, which their stores set aside when they write.
bool CliApplication::ReadStore(const std::string& path, qvpPlist& dictionary, std::string& error) const {
    std::string why;
    dictionary = qvpPlist::MakeDictionary();
    if (path.empty()) {
        error = CliNoSettingsFolder();
        return false;
    }
    const SLXStoreReadResult read = ReadSettingsFile(path, dictionary, &why);
    if (read == SLXStoreReadResult::NoSetting) {
        // Its owner's to mend, by every command alike: no reader takes it
        // for settings, and no writer sets it aside.
        const std::vector<SLXSettingFault> faults = SLXSystemSettingFaults(dictionary);
        dictionary = qvpPlist::MakeDictionary();
        error = "the settings file " + CliPath(path) + " holds a value that is no setting (" + CliNoSettingText(faults) +
                ")" + (options_.readOnly ? "; it is left as it is" : "");
        return false;
    }
    if (read == SLXStoreReadResult::Unparsable && options_.readOnly) {
        // What is wrong and where, as the reader says it; every command but
        // a show keeps the file aside (StartOverDamaged).
        const std::string damaged = "damaged: ";
        const std::string what = why.rfind(damaged, 0) == 0 ? why.substr(damaged.size()) : why;
        error = "the settings file " + CliPath(path) + " is damaged (" + CliPrintable(what) +
                "); it is left as it is: every other command (calibrate, check, lightbox, settings set, "
                "white-offset or clear-history) keeps it as " +
                CliPath(path + ".damaged") + " (or .damaged.1, ... when that is taken) and starts over what it held";
        return false;
    }
    if (read != SLXStoreReadResult::Unreadable) return true;
    error = "cannot read " + CliPath(path) + " (" + why + ")";
    return false;
}

// The display's record ("MonitorInfo.plist"); none when it has none.
bool CliApplication::ReadRecord(qvpPlist& record, std::string& error) const {
    qvpPlist all;
    if (!ReadStore(StorePath(0), all, error)) return false;
    const qvpPlist* found = all.Find(MonitorIdentifier(display_));
    record = found && found->IsDictionary() ? *found : qvpPlist();
    return true;
}

SLXCalibrationReading CliApplication::ReadsCalibrated(const qvpPlist& record) const {
    // A file that cannot be read says not calibrated; a missing one reads
    // empty (the system settings: their defaults).
    qvpPlist prefs, system;
    std::string unread;
    const bool prefsRead =
        ReadStore(PrefsPath(MonitorIdentifier(display_)), prefs, unread);
    const bool systemRead = ReadStore(StorePath(1), system, unread);
    const std::optional<SLXCalibrationSettings> now = SLXCalibrationSettingsOf(&system);
    return SLXReadCalibration(&record, prefsRead ? &prefs : nullptr, systemRead && now ? &*now : nullptr,
                              CliInstrumentName);
}

namespace {

// The system settings as `settings set` names them, from what the file
// holds: each value as every reader reads it (a key the file does not hold
// reads as its default); target-luminance as the calibrator takes it when
// the file holds none. A key that holds no setting is left out, its reason
// in faults.
void CliSystemSettingValues(const qvpPlist& system, std::map<std::string, std::string>& values,
                            std::vector<std::string>& faults) {
    std::map<std::string, std::optional<double>> number;
    for (const char* key : {"LuminosityMode", "TargetY", "measurementDevice", "lifeSpan"}) {
        std::string why;
        number[key] = SLXSystemSettingNumber(key, system.Find(key), &why);
        if (!number[key]) faults.push_back(why);
    }
    if (const auto& mode = number["LuminosityMode"]) {
        const long long m = static_cast<long long>(*mode);
        values["luminance-mode"] = m == 1 ? "max" : m == 2 ? "fixed" : "unknown (" + std::to_string(m) + ")";
    }
    if (number["TargetY"]) {
        double target = *number["TargetY"];
        if (target == 0.0) {
            // The calibrator's default, else 160.
            target = SettingController::StoredDefaultTarget();
            if (target == 0.0) target = 160.0;
        }
        values["target-luminance"] = CliFormat("%.1f", target);
    }
    if (const auto& device = number["measurementDevice"]) {
        const char* instrument = CliInstrumentName(static_cast<int>(*device));
        values["instrument"] = instrument ? instrument : "unknown (" + std::to_string(static_cast<int>(*device)) + ")";
    }
    if (number["lifeSpan"]) values["lifespan"] = std::to_string(static_cast<int>(*number["lifeSpan"]));
}

}  // namespace

// The system settings as `settings set` names them, read from the file
// (its defaults when it is missing).
bool CliApplication::ReadSystemSettings(std::map<std::string, std::string>& values, std::string& error) const {
    qvpPlist system;
    if (!ReadStore(StorePath(1), system, error)) return false;
    std::vector<std::string> faults;
    CliSystemSettingValues(system, values, faults);
    if (faults.empty()) return true;
    error = "the settings file " + CliPath(StorePath(1)) + " is damaged (" + faults.front() + ")";
    return false;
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
bool CliApplication::ReadDisplaySettings(std::vector<std::pair<std::string, std::string>>& values, std::string& error,
                                         std::string& noSetting) const {
    qvpPlist prefs, record;
    const std::string identifier = MonitorIdentifier(display_);
    if (!ReadStore(PrefsPath(identifier), prefs, error) || !ReadRecord(record, error))
        return false;
    // An offset that is no offset is its owner's: named in its place, the
    // rest shown all the same.
    double offsetA = 0, offsetB = 0;
    if (HeldOffsets(PrefsPath(identifier), prefs, offsetA, offsetB, noSetting)) {
        values.emplace_back("white-offset", CliFormat("%.2f %.2f", offsetA, offsetB));
    } else {
        std::string faults;
        for (const SLXSettingFault& fault : SLXDisplaySettingFaults(prefs))
            faults += (faults.empty() ? "" : "; ") + fault.why;
        values.emplace_back("white-offset", "no setting (" + faults + ")");
    }
    // The files keep 0 for a luminance never measured.
    const qvpPlist* measured = prefs.Find("MeasuredY100");
    const double maxLuminance = measured ? SLXDisplaySettingNumber("MeasuredY100", *measured).value_or(0.0) : 0.0;
    values.emplace_back("measured maximum luminance",
                        maxLuminance > 0 ? CliFormat("%.1f cd/m2", maxLuminance) : std::string("not measured"));
    // Calibrated only where the settings file and the record agree on it,
    // under the system settings it was made under; where those moved, the
    // reason.
    const SLXCalibrationReading reading = ReadsCalibrated(record);
    const bool calibrated = reading.calibrated;
    values.emplace_back("calibrated", calibrated              ? std::string("yes")
                                      : reading.moved.empty() ? std::string("no")
                                                              : "no (" + reading.moved + ")");
    // The date as the records' readers take it (a whole number by the one
    // number reader, whatever element holds it); one that is none is named
    // as written.
    const qvpPlist* lastValue = record.IsDictionary() ? record.Find("LstC") : nullptr;
    const std::optional<int64_t> lastNumber = lastValue ? SLXLongLongValue(*lastValue) : std::nullopt;
    std::string last = !lastValue ? std::string()
                       : lastNumber ? std::to_string(*lastNumber)
                                    : SLXStringValue(*lastValue);
    if (lastValue && last.empty()) last = "?";
    if (calibrated && !last.empty()) values.emplace_back("last calibration", ReadableDate(last));
    // When the records count the calibration expired (the life span after
    // the last calibration), and whether that is past: none for a display
    // that reads as not calibrated (CalibrationLife reads the same rule).
    std::string due, lifeError;
    bool expired = false;
    int64_t left = 0;
    if (CalibrationLife(due, expired, left, lifeError)) {
        // Whole hours, a part counted as one (a life of any length: no sum
        // past the largest number).
        const long long hours = static_cast<long long>(left / 3600 + (left % 3600 > 0 ? 1 : 0));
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
        values.emplace_back("profile", lostProfile_ + " (calibrated; it cannot be read: " + lostProfileWhy_ +
                                           "; \"calibrate\" makes a new one), in use meanwhile " +
                                           (profile.empty() ? std::string("none") : CliPath(profile)));
    else
        values.emplace_back("profile", profile.empty() ? std::string("none") : CliPath(profile));
    return true;
}

// Reads only: a show writes nothing, and two shows in a row agree.
int CliApplication::ShowSettings() {
    showReads_.emplace();
    struct ShowEnds {
        std::optional<std::map<std::string, FileRead>>& reads;
        ~ShowEnds() { reads.reset(); }
    } ends{showReads_};
    std::map<std::string, std::string> system;
    std::vector<std::pair<std::string, std::string>> display;
    std::string error, noSetting;
    if (!ReadSystemSettings(system, error)) {
        // A value that is no setting is its owner's: the other settings and
        // the display are shown all the same, each value at fault named in
        // its place, and the show fails naming the file and the mend.
        qvpPlist held;
        const std::string path = StorePath(1);
        if (path.empty() || ReadSettingsFile(path, held) != SLXStoreReadResult::NoSetting) {
            out_.Error("Error: " + error);
            return kCliFailed;
        }
        noSetting = error;
        std::vector<std::string> unused;
        CliSystemSettingValues(held, system, unused);
        for (const SLXSettingFault& fault : SLXSystemSettingFaults(held))
            for (const char* key : {"luminance-mode", "target-luminance", "instrument", "lifespan"})
                if (fault.key == CliSystemSettingKey(key)) system[key] = "no setting (" + fault.why + ")";
    }
    std::string displayNoSetting;
    if (anonymousWhy_.empty() && !ReadDisplaySettings(display, error, displayNoSetting)) {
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
    for (const std::string& line : StartOverLines()) r.push_back(line);
    // A key that no setting has is named once a run: a command that changed
    // the settings named it as it began, before this listing.
    for (const std::string& line : UnknownKeyLinesOnce(UnknownKeysOf::System, [&] {
             qvpPlist stored;
             std::string unread;
             return ReadStore(StorePath(1), stored, unread) ? UnknownSystemKeyLines(StorePath(1), stored)
                                                            : std::vector<std::string>();
         }))
        r.push_back(line);
    if (anonymousWhy_.empty())
        for (const std::string& line : UnknownKeyLinesOnce(UnknownKeysOf::Display, [&] { return UnknownDisplayKeyLines(); }))
            r.push_back(line);
    std::string text;
    for (const auto& line : r) text += line + "\n";
    text.pop_back();
    out_.Report(text);
    if (noSetting.empty() && displayNoSetting.empty()) return kCliSucceeded;
    for (const std::string& fault : {noSetting, displayNoSetting})
        if (!fault.empty()) out_.Error("Error: " + fault);
    return kCliFailed;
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
    std::string error;
    bool restored = false;
    if (!PutBackRun(nullptr, error, restored)) {
        out_.Error("Error: " + what + " was not changed, but the damaged settings could not be put back as they "
                   "were: " + error);
        return kCliFailed;
    }
    // The notes of calibrations found stay: they say what was so before.
    std::string text = "Cancelled: " + what + " was not changed; nothing was stored";
    if (!noted_.empty()) text += " but the notes of the calibrations it found, which stay:";
    for (const std::string& line : noted_) text += "\n" + line;
    for (const std::string& line : LocksMadeLines()) text += "\n" + line;
    out_.Report(text);
    return kCliCancelled;
}

int CliApplication::SettingRefused(const std::string& what, const std::string& reason) {
    const std::vector<std::string> alerts = operator_.Collected();
    std::string why = !reason.empty() ? reason : !alerts.empty() ? alerts.front() : "";
    // A write that failed is named with the system's reason, where the
    // reason does not name its file already.
    for (const qvpWriteNote& note : qvpWriteNotesSince(writesFrom_)) {
        if (note.written) continue;
        if (why.find(note.path) == std::string::npos && why.find(CliPath(note.path)) == std::string::npos)
            why += (why.empty() ? "" : ": ") + FirstFailedWrite();
        break;
    }
    // A refused change leaves every file as it found it: a damaged store
    // this run started over goes back as it was, said line by line.
    std::string error;
    bool restored = false;
    if (beforeStartOver_ && !PutBackRun(nullptr, error, restored)) {
        out_.Error("Error: " + what + " was not changed" + (why.empty() ? "" : ": " + why) +
                   "; the damaged settings could not be put back as they were: " + error);
        return kCliFailed;
    }
    out_.Error("Error: " + what + " was not changed" + (why.empty() ? "" : ": " + why));
    // What the run wrote and put back is named, file by file, as the one
    // put-back says it; "nothing" only where it wrote nothing.
    std::string text;
    if (putBackDone_)
        for (const std::string& line : PutBackLines("change", !putBackFiles_.empty(), true))
            text += (text.empty() ? "" : "\n") + line;
    // The notes of calibrations found stay: they say what was so before.
    for (const std::string& line : StartOverLines()) text += (text.empty() ? "" : "\n") + line;
    if (!text.empty()) out_.Report(text);
    return kCliFailed;
}

// The target luminance as the system settings file holds it (the calibrator's
// default when it holds none); false with the reason when it cannot be read.
bool CliApplication::StoredTarget(double& target, std::string& error) const {
    qvpPlist system;
    if (!ReadStore(SLXSettingsStorePath(1), system, error)) return false;
    std::string why;
    const std::optional<double> stored = SLXSystemSettingNumber("TargetY", system.Find("TargetY"), &why);
    if (!stored) {
        error = "the settings file " + CliPath(SLXSettingsStorePath(1)) + " is damaged (" + why + ")";
        return false;
    }
    target = *stored;
    return true;
}

// The value the key takes was checked with the options, before the set-up.
int CliApplication::SetSetting(const std::string& key, const std::string& value) {
    if (mending_) return MendSetting(key, value);
    std::string expected = value;
    std::function<void()> change;
    std::string error;
    // The file keeps the target with six decimals: a target differs from
    // the one stored when it differs there, however it is shown.
    const double target = key == "target-luminance" ? CliSettingNumber(key, value).value_or(0.0) : 0.0;
    auto sameTarget = [target](double stored) { return SLXSixDecimals(stored) == SLXSixDecimals(target); };
    // Whether this run started the system settings over (a damaged file kept
    // aside, or a missing one): they hold the defaults until a refusal puts
    // them back. A display's own file started over leaves them as they were.
    bool systemStartedOver = false;
    for (const auto& [store, aside] : SLXStoresSetAside())
        systemStartedOver = systemStartedOver || store == SLXSettingsStorePath(1);
    for (const std::string& store : lostStores_)
        systemStartedOver = systemStartedOver || store == SLXSettingsStorePath(1);
    if (key == "luminance-mode") {
        change = [&] { settingView_.changeLumMode(value == "max" ? 1 : 2); };
    } else if (key == "target-luminance") {
        // With the maximum luminance the file keeps no target: one set
        // now would not be stored.
        std::map<std::string, std::string> before;
        if (!ReadSystemSettings(before, error)) return SettingRefused(key, error);
        // A damaged file this run started over holds the defaults (max) until
        // the refusal puts it back.
        if (before["luminance-mode"] != "fixed")
            return SettingRefused("target-luminance",
                                  systemStartedOver
                                      ? "it is used only with luminance-mode fixed, and the system settings, damaged "
                                        "or missing, start over with max; set luminance-mode fixed first"
                                      : "it is used only with luminance-mode fixed (now " + before["luminance-mode"] +
                                            "); set that first");
        change = [&] { settingView_.changeTargetYText(value); };
    } else if (key == "instrument") {
        change = [this, index = CliInstrumentNumber(value)] { settingView_.changeMeaDevive(index); };
    } else {
        expected = std::to_string(static_cast<int>(CliSettingNumber(key, value).value_or(0.0)));
        change = [this, text = expected] { settingView_.changeLifespanDays(text); };
    }
    // A window's control acts only on a change: a value already set
    // changes nothing, the display's calibration included, and writes
    // nothing.
    std::map<std::string, std::string> before;
    if (!ReadSystemSettings(before, error)) return SettingRefused(key, error);
    double storedTarget = 0;
    if (key == "target-luminance" && !StoredTarget(storedTarget, error)) return SettingRefused(key, error);
    if (key == "target-luminance" ? sameTarget(storedTarget) : before[key] == expected) {
        // System settings started over by this run hold the value now, as
        // their defaults do: that was a change, said with the start-over.
        // Another file started over (a display's own) was the run's only
        // change, said with it.
        out_.Report(key + (systemStartedOver ? " is " + expected + ", as the settings started over with their defaults hold it"
                           : beforeStartOver_ ? " is already " + expected + ": the system settings were not changed"
                                              : " is already " + expected + ": nothing was changed"));
        return ShowSettings();
    }
    // The system settings are shared by all displays: they are not changed
    // under another display's run.
    if (!HoldSystemSettings(true, error)) return SettingRefused(key, error);
    // The files as they were, put back when the change does not stand.
    CliSettingsFiles stored;
    if (!stored.Take(anonymousWhy_.empty() ? MonitorIdentifier(display_) : std::string(), true, error))
        return CancelAsked() ? SettingCancelled(key) : SettingRefused(key, error);
    if (!anonymousWhy_.empty()) {
        // No settings window without an identified display: the setting is
        // stored as the window's save stores it.
        if (!StoreSystemSetting(key, expected, error)) return PutBack(stored, key, false, error);
    } else {
        WithSettingView([&] {
            change();
            return true;
        });
        // A cancel while the display was set up for its settings: what the
        // set-up wrote (its marks) goes back too.
        if (settingCancelled_) return PutBack(stored, key, true, "");
        // The window stores the change before its alert that the display is
        // to be calibrated again: an answer that refuses the alert, or a
        // cancel, puts the change back.
        if (CancelAsked() || !operator_.ScriptRefusal().empty()) return PutBack(stored, key, true, "");
    }
    // What counts is the file, read again.
    std::map<std::string, std::string> after;
    if (!ReadSystemSettings(after, error)) return PutBack(stored, key, false, error);
    if (key == "target-luminance" ? !StoredTarget(storedTarget, error) || !sameTarget(storedTarget)
                                  : after[key] != expected)
        return PutBack(stored, key, false,
                       !error.empty()                             ? error
                       : !settings_.systemStoreError().empty() ? settings_.systemStoreError()
                       : !settings_.storeError().empty()       ? settings_.storeError()
                                                                : StoreFailure("the settings file still holds " + after[key]));
    // A write that failed and that no later write made good fails the
    // change: it is put back, naming the file. One made good stands, noted
    // as every command notes it (Conclude). What the settings met that was
    // no write of a file (a store's lock or read, its marks then not
    // written) fails the change too.
    if (const auto notMade = WritesNotMade(); !notMade.empty())
        return PutBack(stored, key, false,
                       "cannot write " + notMade.front().first + " (" + notMade.front().second + ")");
    if (std::string other = settings_.writeFailure(); !other.empty()) {
        for (const qvpWriteNote& note : qvpWriteNotesSince(writesFrom_))
            if (!note.written && other.find(note.path) != std::string::npos) other.clear();
        if (!other.empty()) return PutBack(stored, key, false, other);
    }
    if (anonymousWhy_.empty() && !KeepDisplay(error)) return PutBack(stored, key, false, error);
    // Stored and kept: the change stands.
    settingStored_ = true;
    ProfileAsTheDisplayReads();
    if (key == "instrument")
        out_.Report("The stored instrument is now " + expected +
                    ": every display starts over and is to be calibrated again (--sim-instrument attaches an "
                    "instrument for one run without this)");
    if (key == "luminance-mode")
        out_.Report("The luminance mode is now " + expected + ": every display starts over and is to be calibrated again");
    // The target is shared as the mode is: a calibration made at another
    // target no longer holds, on any display, and one made at this target
    // holds again. What is so is said of each display.
    if (key == "target-luminance") out_.Report(TargetChanged(target));
    return ShowSettings();
}

// A change that does not stand: the settings files are put back as they
// were and the display's state is not kept, so the panel stays as its file
// has it. cancelled: the change was refused or cancelled at an alert;
// otherwise it failed for the reason given.
int CliApplication::PutBack(const CliSettingsFiles& stored, const std::string& what, bool cancelled,
                            const std::string& reason) {
    std::string error;
    bool restored = false;
    // A change that failed leaves the damaged stores it met kept aside and
    // started over; a refusal or cancel puts them back too.
    if (!PutBackRun(&stored, error, restored, cancelled)) {
        out_.Error("Error: " + what + " could not be put back as it was: " + error +
                   (reason.empty() ? std::string() : "; the change failed first: " + reason));
        return kCliFailed;
    }
    return cancelled ? SettingCancelled(what) : SettingRefused(what, reason);
}

bool CliApplication::StoreSystemSetting(const std::string& key, const std::string& value, std::string& error) {
    std::map<std::string, std::string> now;
    if (!ReadSystemSettings(now, error)) return false;
    // A value already set changes nothing, and nothing is written.
    if (now[key] == value) return true;
    SettingController::SystemPrefsChange change;
    if (key == "luminance-mode") change.luminosityMode = value == "max" ? 1 : 2;
    else if (key == "target-luminance") change.targetY = CliSettingNumber(key, value).value_or(0.0);
    else if (key == "instrument") change.measurementDevice = static_cast<uint32_t>(CliInstrumentNumber(value));
    else change.lifeSpan = static_cast<int>(CliSettingNumber(key, value).value_or(0.0));
    std::string why;
    if (SettingController::StoreSystemPrefs(change, why)) return true;
    error = StoreFailure(why.empty() ? "the system settings file could not be written" : why);
    return false;
}

std::string CliNoSettingText(const std::vector<SLXSettingFault>& faults) {
    std::string text;
    for (const SLXSettingFault& fault : faults) {
        const std::string& key = fault.key;
        const std::string mend = key == "LuminosityMode"      ? "settings set luminance-mode max|fixed"
                                 : key == "TargetY"           ? "settings set target-luminance <cd/m2>"
                                 : key == "measurementDevice" ? "settings set instrument i1pro|i1pro3|i1display3"
                                 : key == "lifeSpan"          ? "settings set lifespan <days, 1 to 14>"
                                                              : "";
        text += (text.empty() ? "" : "; ") + fault.why +
                (mend.empty() ? "; no command sets \"" + key + "\": remove it from the file, and it reads as " +
                                    SLXSystemSettingDefault(key).value_or("its default")
                              : "; \"qorvel-calibrate " + mend +
                                    "\" mends it, keeping the other settings as the file holds them");
    }
    return text;
}

void CliApplication::EachDisplayReading(
    const std::function<void(qvpDisplayID, const SLXCalibrationReading&)>& each) const {
    auto backend = qvpDisplays();
    std::vector<qvpDisplayID> displays;
    if (backend) backend->ActiveDisplays(16, displays);
    for (qvpDisplayID d : displays) {
        const std::string identity = MonitorIdentifier(d);
        if (!identity.empty()) each(d, SLXDisplayCalibration(identity, nullptr, CliInstrumentName));
    }
}

std::string CliApplication::DisplaysAsTheyRead() const {
    std::string text;
    EachDisplayReading([&text](qvpDisplayID d, const SLXCalibrationReading& reading) {
        text += (text.empty() ? "" : "; ") + CliFormat("display %u reads as ", d) +
                (reading.calibrated ? std::string("calibrated")
                                    : "not calibrated" + (reading.moved.empty() ? "" : " (" + reading.moved + ")"));
    });
    return text.empty() ? "no display is calibrated" : text;
}

int CliApplication::MendSetting(const std::string& key, const std::string& value) {
    const std::string path = SLXSettingsStorePath(1);
    const char* systemKey = CliSystemSettingKey(key);
    std::string error;
    // The system settings are shared by all displays: they are not changed
    // under another display's run.
    if (!HoldSystemSettings(true, error)) return SettingRefused(key, error);
    // The files as they were, put back when the mend does not stand.
    CliSettingsFiles stored;
    if (!stored.Take(anonymousWhy_.empty() ? MonitorIdentifier(display_) : std::string(), true, error))
        return CancelAsked() ? SettingCancelled(key) : SettingRefused(key, error);
    // Written as the calibrator writes the key.
    const double number = key == "luminance-mode" ? (value == "max" ? 1 : 2)
                          : key == "instrument"   ? CliInstrumentNumber(value)
                                                  : CliSettingNumber(key, value).value_or(0.0);
    const std::string text = key == "target-luminance" ? SLFormatFixed(number) : SLFormatInt(static_cast<long long>(number));
    // What the file held, as the readers name it.
    qvpPlist held;
    std::string was;
    if (SLXStoreRead(path, held) == SLXStoreReadResult::NoSetting)
        for (const SLXSettingFault& fault : SLXSystemSettingFaults(held)) was += (was.empty() ? "" : "; ") + fault.why;
    // A luminance mode is written with its target, as settings set writes
    // it over settings that read: none kept (0) with max, and with fixed the
    // default target where none is kept. So a mend leaves the file as that
    // command would, and a later change of the mode aims where it would.
    std::vector<std::pair<std::string, qvpPlist>> with;
    if (key == "luminance-mode")
        if (const std::optional<double> target =
                SettingController::TargetWithMode(static_cast<int64_t>(number), held.Find("TargetY")))
            with.emplace_back("TargetY", qvpPlist::String(SLFormatFixed(*target)));
    if (!SLXMendSystemSetting(systemKey, qvpPlist::String(text), error, with))
        return PutBack(stored, key, false, error);
    // A write that failed and that no later write made good fails the
    // mend: it is put back, naming the file.
    if (const auto notMade = WritesNotMade(); !notMade.empty())
        return PutBack(stored, key, false,
                       "cannot write " + notMade.front().first + " (" + notMade.front().second + ")");
    // What counts is the file, read again: another key at fault is its own
    // write's to mend.
    qvpPlist now;
    const SLXStoreReadResult read = SLXStoreRead(path, now);
    const qvpPlist* written = read == SLXStoreReadResult::Loaded || read == SLXStoreReadResult::NoSetting
                                  ? now.Find(systemKey) : nullptr;
    bool holds = written && *written == qvpPlist::String(text);
    std::string also;
    for (const auto& [withKey, withValue] : with) {
        const qvpPlist* writtenWith = written ? now.Find(withKey) : nullptr;
        holds = holds && writtenWith && *writtenWith == withValue;
        also += " and its \"" + withKey + "\" " + withValue.GetString() + " with it";
    }
    if (!holds)
        return PutBack(stored, key, false, StoreFailure("the settings file " + CliPath(path) + " does not hold it"));
    std::string mended = "Mended: the system settings file " + CliPath(path) + " held a value that is no setting (" +
                         was + "); its \"" + systemKey + "\" now holds " + text + also +
                         ", its other settings as they were";
    if (read == SLXStoreReadResult::NoSetting) {
        out_.Report(mended + ". It still holds a value that is no setting (" +
                    CliNoSettingText(SLXSystemSettingFaults(now)) + ")");
        return kCliSucceeded;
    }
    ProfileAsTheDisplayReads();
    out_.Report(mended + ". Each display reads by the settings its calibration was made under: " + DisplaysAsTheyRead());
    return ShowSettings();
}

// The offsets were checked with the options, before the set-up.
int CliApplication::WhiteOffset(const std::string& aText, const std::string& bText) {
    // Read as the file's readers read them, and handed to the settings view
    // as the six decimals the file keeps (the options took only offsets
    // that read back so).
    const double a = SLXDisplaySettingNumber("DeltaTargetAstar", qvpPlist::String(aText)).value_or(0.0);
    const double b = SLXDisplaySettingNumber("DeltaTargetBstar", qvpPlist::String(bText)).value_or(0.0);
    const std::string path = SettingController::MonitorPrefsPath(MonitorIdentifier(display_));
    qvpPlist prefs;
    std::string error;
    if (!ReadStore(path, prefs, error)) return SettingRefused("the white offset", error);
    // Offsets that are no offsets are this command's to mend: none is held.
    auto held = [this, &path, &prefs](const char* key) {
        double heldA = 0, heldB = 0;
        std::string ignored;
        HeldOffsets(path, prefs, heldA, heldB, ignored);
        return std::string(key) == "DeltaTargetAstar" ? heldA : heldB;
    };
    if (!mendingOffsets_ && std::fabs(held("DeltaTargetAstar") - a) <= 1e-4 &&
        std::fabs(held("DeltaTargetBstar") - b) <= 1e-4) {
        out_.Report(beforeStartOver_ ? CliFormat("The white offset is %.2f %.2f, as the settings started over hold it", a, b)
                                     : CliFormat("The white offset is already %.2f %.2f: nothing was changed", a, b));
        return ShowSettings();
    }
    // An offset needs a calibrated display. One calibrated until this run
    // started it over, because a settings file was damaged or missing, is
    // refused for that file, which the refusal puts back: the display's
    // calibration is not at fault.
    if ((a != 0 || b != 0) && beforeStartOver_ && markedBeforeStartOver_) {
        std::string files;
        for (const auto& [store, aside] : SLXStoresSetAside()) {
            const std::string damage = SLXStoreDamage(aside);
            files += (files.empty() ? "" : ", and ") +
                     ("the settings file " + CliPath(store) + " is damaged" +
                      (damage.empty() ? std::string() : " (" + CliPrintable(damage) + ")"));
        }
        for (const std::string& store : lostStores_)
            files += (files.empty() ? "" : ", and ") + ("the settings file " + CliPath(store) + " is missing");
        return SettingRefused("the white offset",
                              files + CliFormat(": display %u, calibrated, would start over with it (not "
                                                "calibrated), and a white offset needs a calibrated display",
                                                display_));
    }
    // The files as they were, put back when the change does not stand.
    CliSettingsFiles stored;
    if (!stored.Take(MonitorIdentifier(display_), false, error))
        return CancelAsked() ? SettingCancelled("the white offset") : SettingRefused("the white offset", error);
    bool changed = false, marksHeld = false;
    if (a == 0 && b == 0 && settings_.getCurrentPrefs(display_) && !settings_.isCalibrated()) {
        // Back to no offset needs no calibrated monitor: nothing is applied
        // to the display, and the next calibration aims at the plain target.
        calibrator_.setDeltaTargetWhite(0, 0);
        changed = settings_.savePrefs();
    } else {
        changed = WithSettingView([&] {
            // The display is marked not calibrated from the first write of
            // the offset until its state with the offset is kept: a run cut
            // meanwhile leaves it not calibrated, not calibrated for a white
            // the panel does not show.
            settings_.holdCalibratedMarks();
            marksHeld = true;
            settingView_.changeDeltaTargetAstarText(SLXSixDecimals(a));
            settingView_.changeDeltaTargetBstarText(SLXSixDecimals(b));
            return true;
        });
        if (settingCancelled_) return PutBack(stored, "the white offset", true, "");
        // Refused or cancelled at the alert that follows the store.
        if (CancelAsked() || !operator_.ScriptRefusal().empty()) return PutBack(stored, "the white offset", true, "");
    }
    if (!changed || !ReadStore(path, prefs, error)) {
        // Nothing the settings view refused is stored; a file that cannot be
        // read back, or a save that failed half-way, may hold part of the
        // change (the held marks among it).
        if (!error.empty()) return PutBack(stored, "the white offset", false, error);
        if (marksHeld) return PutBack(stored, "the white offset", false, settings_.storeError());
        return SettingRefused("the white offset", error);
    }
    if (std::fabs(held("DeltaTargetAstar") - a) > 1e-4 || std::fabs(held("DeltaTargetBstar") - b) > 1e-4)
        return PutBack(stored, "the white offset", false,
                       !settings_.storeError().empty() ? settings_.storeError() : StoreFailure(""));
    // A write that failed and that no later write made good fails the
    // change: it is put back, naming the file.
    if (const auto notMade = WritesNotMade(); !notMade.empty())
        return PutBack(stored, "the white offset", false,
                       CliPath(notMade.front().first) + " could not be written (" + notMade.front().second + ")");
    if (!KeepDisplay(error)) return PutBack(stored, "the white offset", false, error);
    // Stored and in force: the offset stands.
    settingStored_ = true;
    // Marked calibrated again last, once the display keeps the offset. The
    // window's save of an offset asks for a new calibration, so today the
    // release finds the display not calibrated and writes nothing; it stays
    // for a save that keeps the calibration, which the marks must not leave
    // marked not calibrated (the settings' own tests reach it).
    if (marksHeld && !settings_.releaseCalibratedMarks()) {
        out_.Error("Error: the white offset is stored and in force, but the display could not be marked calibrated "
                   "again: " + StoreFailure(settings_.storeError()) + "; it reads as not calibrated until it is "
                   "calibrated again");
        return kCliFailed;
    }
    return ShowSettings();
}

bool CliApplication::StoreLost(const std::string& path, bool recordsToo) const {
    struct stat info;
    // Missing, or a link to nothing.
    if (path.empty() || ::stat(path.c_str(), &info) == 0 || errno != ENOENT) return false;
    const std::string folder = SLXSettingsFolder();
    // The displays' own settings files only: a user's copy of one, or a
    // backup, kept in the folder says nothing of a display.
    for (const std::string& name : SLXDisplaySettingsFileNames()) {
        qvpPlist prefs;
        if (SLXStoreRead(folder + "/" + name, prefs) == SLXStoreReadResult::Loaded &&
            MarkSet(prefs, "IsCalibrated"))
            return true;
    }
    qvpPlist records;
    if (!recordsToo || SLXStoreRead(folder + "/" + kCliRecordsName, records) != SLXStoreReadResult::Loaded ||
        !records.IsDictionary())
        return false;
    for (const auto& [name, record] : records.GetDictionary())
        if (MarkSet(record, "Cali")) return true;
    return false;
}

bool CliApplication::StartOverDamaged(std::string& error) {
    // A display without an identity has no settings file of its own: only
    // the shared stores are met.
    const std::string identifier = anonymousWhy_.empty() ? MonitorIdentifier(display_) : std::string();
    const std::string recordsPath = SLXSettingsStorePath(0), systemPath = SLXSettingsStorePath(1);
    const std::string ownPath = identifier.empty() ? std::string() : SettingController::MonitorPrefsPath(identifier);
    const auto damaged = [](const std::string& path) {
        qvpPlist ignored;
        return !path.empty() && SLXStoreRead(path, ignored) == SLXStoreReadResult::Unparsable;
    };
    // A shared store the user removed (or a link to nothing) while a
    // display's files say calibrated is met as a damaged one: what it held
    // is lost, and every display starts over. A first run on a fresh home
    // has nothing calibrated, and nothing to start over.
    const bool systemLost = StoreLost(systemPath, true), recordsLost = !systemLost && StoreLost(recordsPath, false);
    const bool records = damaged(recordsPath), system = damaged(systemPath), own = damaged(ownPath);
    if (!records && !system && !own && !systemLost && !recordsLost) return true;
    // Starting every display over changes what all displays share: it is
    // not done under another display's run, and no run starts meanwhile.
    const bool shared = records || system || systemLost || recordsLost;
    if (shared && !HoldSystemSettings(true, error)) return false;
    // The files as they are, for a refusal to put back: every display's
    // marks where a shared store is damaged or lost.
    auto before = std::make_unique<CliSettingsFiles>();
    if (!before->Take(identifier, shared, error)) return false;
    beforeStartOver_ = std::move(before);
    if (!identifier.empty()) {
        qvpPlist prefs, all;
        const bool prefsSay =
            own || (SLXStoreRead(ownPath, prefs) == SLXStoreReadResult::Loaded && MarkSet(prefs, "IsCalibrated"));
        const qvpPlist* record =
            SLXStoreRead(recordsPath, all) == SLXStoreReadResult::Loaded ? all.Find(identifier) : nullptr;
        const bool recordSays = records || recordsLost || (record && record->IsDictionary() && MarkSet(*record, "Cali"));
        markedBeforeStartOver_ = prefsSay && recordSays;
    }
    if (systemLost) lostStores_.push_back(systemPath);
    if (recordsLost) lostStores_.push_back(recordsPath);
    const size_t known = SLXStoresSetAside().size();
    // The records held every display's calibration: each display's settings
    // file says not calibrated before the records start afresh.
    if (records) {
        SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
        if (!store || !store->startOverAllMonitors()) {
            error = store ? SLXMonInfoControl::lastError() : SLXMonInfoControl::lastInitError();
            return false;
        }
        startedOver_.push_back("every display starts over (its calibration was on record there)");
    }
    // The system settings every display was calibrated under: every display
    // starts over, as a change of the luminance mode does, before the file
    // starts afresh with the defaults.
    if (system) {
        if (!PreferenceControl::initWithPreferenceType(1)) {
            error = PreferenceControl::lastInitError();
            return false;
        }
        startedOver_.push_back("every display starts over under the default system settings");
    }
    // Lost: every display's settings file says not calibrated first, then
    // every record; the system settings start afresh with the defaults.
    if (systemLost || recordsLost) {
        // A display's settings file copied to a desk whose records hold no
        // calibration was calibrated under no settings of this desk: the
        // records as they were, before they start over.
        qvpPlist all;
        bool recorded = false;
        if (SLXStoreRead(recordsPath, all) == SLXStoreReadResult::Loaded && all.IsDictionary())
            for (const auto& [name, record] : all.GetDictionary())
                recorded = recorded || MarkSet(record, "Cali");
        SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
        if (!SLXStartOverMonitorFiles(error)) return false;
        if (systemLost && (!store || !store->startOverAllMonitors())) {
            error = store ? SLXMonInfoControl::lastError() : SLXMonInfoControl::lastInitError();
            return false;
        }
        if (systemLost && !PreferenceControl::initWithPreferenceType(1)) {
            error = PreferenceControl::lastInitError();
            // A link is named with what it names (a folder not there).
            std::error_code fault;
            const std::filesystem::path target = std::filesystem::read_symlink(systemPath, fault);
            if (!fault) error += " (it is a link to " + CliPath(target.string()) + ")";
            return false;
        }
        startedOver_.push_back(systemLost ? "every display starts over under the default system settings (the system "
                                            "settings file " + CliPath(systemPath) + " was missing" +
                                                (recorded ? "; the displays were calibrated under the settings it held)"
                                                          : ", and a display's settings file says calibrated, though "
                                                            "no record of this desk does)")
                                          : "every display starts over (the records of its calibration, " +
                                                CliPath(recordsPath) + ", were missing)");
    }
    // The display's own settings: its record says not calibrated before its
    // file is set aside.
    if (own) {
        SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
        qvpPlist record;
        if (store && store->loadMonitorData(identifier, record) && MarkSet(record, "Cali")) {
            record.Set("Cali", qvpPlist::String("0"));
            if (!store->saveMonitorData(record)) {
                error = SLXMonInfoControl::lastError();
                return false;
            }
        }
        SLXStoreLock lock(ownPath);
        if (!lock.IsLocked()) {
            error = lock.Error();
            return false;
        }
        if (damaged(ownPath) && !SLXStoreSetAside(ownPath, &error)) return false;
        startedOver_.push_back(CliFormat("display %u starts over (not calibrated, no white offset)", display_));
    }
    // What was kept aside, said at once and in the report.
    std::vector<std::string> lines = KeptAsideLines(known);
    for (const std::string& what : startedOver_) lines.push_back("Started over: " + what);
    startedOver_ = lines;
    for (const std::string& line : startedOver_) out_.Line(line);
    return true;
}

// Called by the one put-back (PutBackRun), whose lock waits the signal that
// began it does not cancel.
bool CliApplication::PutBackStartOver(std::string& error, bool* restored, std::set<std::string>* covered) {
    if (!beforeStartOver_) return true;
    const auto answer = [covered](const std::string& path) {
        if (covered) covered->insert(std::filesystem::path(path).lexically_normal().string());
    };
    // The damaged files go back in place of the fresh ones, their copies
    // with them, before the marks that say calibrated.
    const auto asides = SLXStoresSetAside();
    for (auto it = asides.rbegin(); it != asides.rend(); ++it) {
        answer(it->first);
        SLXStoreLock lock(it->first);
        if (!lock.IsLocked()) {
            error = lock.Error();
            return false;
        }
        if (::rename(it->second.c_str(), it->first.c_str()) != 0) {
            error = "cannot put the damaged " + CliPath(it->first) + " back from " + CliPath(it->second) + " (" +
                    std::strerror(errno) + ")";
            return false;
        }
        if (restored) *restored = true;
        out_.Line("Put back: the damaged settings file " + CliPath(it->first) + " as it was (nothing kept aside)");
    }
    if (!beforeStartOver_->PutBack(error, restored, nullptr, covered)) return false;
    // A lost store is put back as the damaged ones are, and said alike.
    for (const std::string& path : lostStores_) {
        answer(path);
        if (restored) *restored = true;
        out_.Line("Put back: the missing settings file " + CliPath(path) +
                  " as it was (missing again; every display's calibration marks as they were)");
    }
    beforeStartOver_.reset();
    startedOver_.clear();
    lostStores_.clear();
    return true;
}

std::string CliApplication::TargetChanged(double target) const {
    std::string text = "The target luminance is now " + CliFormat("%.1f", target) + " cd/m2";
    std::vector<std::string> calibrated, moved;
    EachDisplayReading([&](qvpDisplayID d, const SLXCalibrationReading& reading) {
        if (reading.calibrated) calibrated.push_back(CliFormat("display %u", d));
        else if (!reading.moved.empty()) moved.push_back(CliFormat("display %u (", d) + reading.moved + ")");
    });
    const auto list = [](const std::vector<std::string>& items) {
        std::string joined;
        for (size_t i = 0; i < items.size(); ++i)
            joined += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
        return joined;
    };
    if (!moved.empty())
        text += ": every display calibrated at another target reads as not calibrated and is to be calibrated again: " +
                list(moved);
    if (!calibrated.empty())
        text += (moved.empty() ? ": " : "; ") + list(calibrated) + (calibrated.size() == 1 ? " was" : " were") +
                " calibrated at this target and " + (calibrated.size() == 1 ? "reads" : "read") + " as calibrated";
    if (moved.empty() && calibrated.empty()) text += ": no display is calibrated";
    return text;
}

bool CliApplication::NoteCalibrations(std::string& error) {
    std::vector<std::string> noted;
    const bool ok = SLXNoteCalibrationsUnderStoredSettings(noted, error);
    for (const std::string& path : noted) {
        noted_.push_back("Noted: " + CliPath(path) + " (calibrated, written before a calibration kept the settings "
                         "it was made under) keeps the system settings stored now as those of its calibration");
        out_.Line(noted_.back());
    }
    return ok;
}

std::vector<std::string> CliApplication::KeptAsideLines(size_t first) const {
    const auto asides = SLXStoresSetAside();
    std::vector<std::string> lines;
    for (size_t i = first; i < asides.size(); ++i) {
        // What was wrong and where, as its copy holds it.
        const std::string damage = SLXStoreDamage(asides[i].second);
        lines.push_back("Kept aside: the damaged settings file " + CliPath(asides[i].first) +
                        (damage.empty() ? std::string() : " (" + CliPrintable(damage) + ")") + " as " +
                        CliPath(asides[i].second) + "; it starts afresh");
    }
    return lines;
}

std::vector<std::string> CliApplication::StartOverLines() const {
    std::vector<std::string> lines = noted_;
    lines.insert(lines.end(), startedOver_.begin(), startedOver_.end());
    return lines;
}
