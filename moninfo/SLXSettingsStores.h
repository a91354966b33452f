// The settings stores shared by the calibrator and the monitor frameworks:
// property-list files in "Solvane Zuvevur" of the user's settings folder
// ($XDG_CONFIG_HOME, else ~/.config; see qvpUserPath).
//
// Every read-change-write and every creation holds an exclusive flock on a
// lock file beside the store ("<store>.lock"; the store itself is replaced
// by rename on each write, so its own inode cannot carry the lock), and a
// locked read a shared one. Writes go to a temporary file that is flushed
// and renamed over the store. A lock that another process holds is waited
// for as the process's wait says (SLXSetStoreLockWait): never without an
// end.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SLXExport.h"
#include "qvpPlist.h"

// The folder of the stores, created (0755) when missing; empty on failure.
// For a program that writes them.
SLX_EXPORT std::string SLXSettingsFolder();
// The folder of the stores, missing or not; empty without a home folder.
// For a reader, which makes nothing.
SLX_EXPORT std::string SLXSettingsFolderPath();

// How a store's lock is waited for while another process holds it: said
// once (waiting, given the store's path), given up when cancelled answers
// true (asked every few milliseconds, and at once after a signal) or after
// limit (none when zero). A wait with neither is bounded all the same.
struct SLXStoreLockWait {
    std::function<void(const std::string& storePath)> waiting;
    std::function<bool()> cancelled;
    std::chrono::milliseconds limit{0};
};
// The process's way of waiting, for every store lock taken after it. By
// default a wait is logged and given up after kSLXStoreLockWaitBound.
SLX_EXPORT void SLXSetStoreLockWait(SLXStoreLockWait wait);
// How long a wait that nothing can cancel and nothing limits goes on before
// it is given up, as another process's lock that is never released would
// otherwise hold the run for ever.
inline constexpr std::chrono::milliseconds kSLXStoreLockWaitBound{30000};
// A test hook: that bound made shorter for this process (zero or less puts
// kSLXStoreLockWaitBound back).
SLX_EXPORT void SLXSetStoreLockWaitBoundForTesting(std::chrono::milliseconds bound);

// Holds the lock of one store for its lifetime: a writer's exclusive, a
// reader's shared (readers keep writers out, not one another). A writer's
// lock makes the store's folder (0755) and the lock file when missing. A
// reader's makes nothing: it opens an existing lock file for reading only,
// and where no lock file is, no writer holds the lock (and a store is
// replaced whole, by rename), so it reads without one.
class SLXStoreLock {
public:
    enum Use { kWriting, kReading };
    explicit SLXStoreLock(const std::string& storePath, Use use = kWriting);
    ~SLXStoreLock();
    SLXStoreLock(const SLXStoreLock&) = delete;
    SLXStoreLock& operator=(const SLXStoreLock&) = delete;
    // Whether the store may be used now: the lock is held, or a reader
    // found no lock file.
    bool IsLocked() const { return fd_ >= 0 || noLockFile_; }
    // The lock file's descriptor; -1 when none is held.
    int GetDescriptor() const { return fd_; }
    // Why the lock was not taken, naming the lock file; empty when held.
    const std::string& Error() const { return why_; }
    // Whether another process held it until the wait was cancelled or ran
    // out (not a lock file that cannot be made).
    bool GaveUp() const { return gaveUp_; }

private:
    int fd_ = -1;
    bool noLockFile_ = false;
    bool gaveUp_ = false;
    std::string why_;
};

// Why a settings file that does not parse as a dictionary is not read, as
// every reader of a settings file says it: "damaged: " and what is wrong
// and where ("damaged: line 4: \"--\" within a comment").
SLX_EXPORT std::string SLXStoresDamaged(const std::string& what);
// What is wrong with the settings file at path, and where, as SLXStoreRead
// says it after "damaged: " ("line 4: ...", "the text ends at line 12
// before its list is closed", "it is empty"); empty for a file that holds a
// dictionary, or that cannot be read. A copy of a damaged file kept aside
// ("<store>.damaged", "<store>.damaged.<n>") tells what was wrong with it
// so, in the words its store's read said.
SLX_EXPORT std::string SLXStoreDamage(const std::string& path);
// A value as a reason or a note shows it: a text quoted as written (its
// first 40 characters, when long), a character no one sees (a control
// character, a blank no one tells from a space) as <U+000A>, a byte that is
// no UTF-8 as \xNN, and a backslash, a quote or a "<U+" after a backslash;
// any other value by its kind.
SLX_EXPORT std::string SLXStoresValueText(const qvpPlist& value);

enum class SLXStoreReadResult { Loaded, Missing, Unparsable, NoSetting, Unreadable };
// Reads a store; Loaded only for settings of the store (SLXStoreHoldsSettings).
// Missing only where no file is there (nor its folder); one that is there
// but cannot be read is Unreadable: a folder, or anything else that is no
// regular file (a pipe would hold the reader until someone writes), with
// why "it is no regular file".
// A slip of form the property-list reader reads past (a blank line before
// the declaration, text after the list) is kept to be said once a run
// (qvpTakeFileSlips), the file read as the list it holds.
// A read never changes the file: one that does not parse as a dictionary is
// Unparsable (damaged, as a crash or a full disk leaves a file) and stays
// where it is (a writer sets it aside with SLXStoreSetAside under the
// lock). A "SystemSetting.plist" that parses but holds a value that is no
// setting of its key (SLXSystemSettingFaults: a typo of a hand edit) is
// NoSetting: its owner wrote it and every other value in it is meant, so
// no reader takes it for settings and no writer sets it aside or writes
// over it; only a write of that key mends it (SLXMendSystemSetting).
// dictionary then gets what the file holds. why (when given) gets the
// reason of a failed read ("damaged: " and what is wrong and where; for
// NoSetting the key and the value, "its \"TargetY\" holds ...").
SLXStoreReadResult SLXStoreRead(const std::string& path, qvpPlist& dictionary, std::string* why = nullptr);
// Whether a store's parsed contents are settings its readers can take: a
// dictionary and, where path names "SystemSetting.plist", each of its
// values a setting of its key (SLXSystemSettingFaults). false with why
// ("damaged: ..." for no dictionary, else the first fault) otherwise.
bool SLXStoreHoldsSettings(const std::string& path, const qvpPlist& value, std::string* why = nullptr);
// Moves a damaged store aside to the same path with ".damaged" added, or,
// when that is taken, ".damaged.<n>" with n one past the highest copy's
// (".damaged.1", ".damaged.2", ...; the copies never run out): an earlier
// copy is never replaced. Logged and said on standard error, with what is
// wrong with it and where (SLXStoreDamage); the writer
// (which holds the store's lock) then starts the store afresh. False, with
// why, when it cannot be moved.
bool SLXStoreSetAside(const std::string& path, std::string* why = nullptr);
// The damaged stores this process has set aside, in turn: the store's path
// and the copy's.
SLX_EXPORT std::vector<std::pair<std::string, std::string>> SLXStoresSetAside();
// Empties that list (the copies stay where they are), for a process that
// sets stores aside without end and never puts them back, such as a fuzz
// target, whose list would otherwise only grow.
SLX_EXPORT void SLXForgetStoresSetAside();
// The names of the displays' own settings files ("<identifier>.plist" as
// SLXMonitorFileName names it): of the displays on the desk and of the
// monitors the records of "MonitorInfo.plist" hold. Other files of the
// folder are no display's. Reads only.
SLX_EXPORT std::set<std::string> SLXDisplaySettingsFileNames();
// Sets "IsCalibrated" to "0" in every display's own settings file
// (SLXDisplaySettingsFileNames) that holds it; a file that does not parse
// is left as it is. False with why.
SLX_EXPORT bool SLXStartOverMonitorFiles(std::string& why);
// Writes a store as XML through a flushed temporary file and a rename. why
// (when given) gets what failed, naming the file, with the system's reason
// ("cannot write <path> (No space left on device)").
bool SLXStoreWrite(const std::string& path, const qvpPlist& dictionary, std::string* why = nullptr);
// What kind of number a rule takes.
enum class SLXNumberKind {
    Any,    // any number
    Int32,  // a whole number of 32 bits (SLXNumberValue's integral): a fraction is "no whole number"
    Whole,  // a whole number by its digits ("2048.0" is one, "2048.5" and "1.0000000000000001" are not):
            // a fraction is named as a number outside the range is, by what ("whole number from 1 to 64")
};
// What the values of one key of a settings file are: a number of its kind
// from least to most, named by what ("white offset from -30 to 30"). Each
// settings file has a table of them; a key of none of its rows is not read
// as a number.
struct SLXNumberRule {
    const char* key;
    SLXNumberKind kind;
    double least, most;
    const char* what;
};
// The number a value of rule's key holds, whatever element holds it: the
// one number reader (SLXNumberValue), within the rule's range. None for any
// other value, with why naming the key and the value ("its "TimeOut" holds
// no number: "30 s"").
SLX_EXPORT std::optional<double> SLXRuleNumber(const SLXNumberRule& rule, const qvpPlist& value,
                                               std::string* why = nullptr);
// The rule of key in a table of rules; null for a key no row names.
template <size_t N>
const SLXNumberRule* SLXFindRule(const SLXNumberRule (&rules)[N], const std::string& key) {
    for (const SLXNumberRule& rule : rules)
        if (key == rule.key) return &rule;
    return nullptr;
}
// What a key of "SystemSetting.plist" that the file does not hold reads as:
// the value the file is made with ("lifeSpan" "1", "lightSource" "0",
// "measurementDevice" "0", "systemCheckSource" "0", "colorTarget" "0",
// "TargetY" "160", "LuminosityMode" "1"); none for another key. Every reader
// of the system settings takes a missing key so. (A "TargetY" of 0, kept
// with the maximum luminance, is the calibrator's to fill in.)
SLX_EXPORT std::optional<std::string> SLXSystemSettingDefault(const std::string& key);
// The one reading of a system setting's value, and the one rule of what a
// setting is, for every reader and for every writer (the calibrator's
// `settings set` takes a value only where this does): the number it
// holds, as text or as a property-list number (SLXNumberValue), "TargetY"
// a real and the six others whole numbers, each within what the
// calibrator writes for its key: "LuminosityMode" 1 (the maximum
// luminance) or 2 (a fixed target); "TargetY" 0 to 10000 cd/m2 (0: none
// kept, with the maximum luminance only: SLXSystemSettingFaults);
// "measurementDevice" 0 to 2 (the instruments); "lifeSpan" 1 to 14 days;
// "lightSource" 0 to 2 and "colorTarget" 0 to 2 (the menus' items);
// "systemCheckSource" 0 or 1. value null (the file does not hold the key)
// reads as its default. None, with why naming the key and the value, for a
// value that is no setting of its key, and for a key that is no setting.
SLX_EXPORT std::optional<double> SLXSystemSettingNumber(const std::string& key, const qvpPlist* value,
                                                        std::string* why = nullptr);
// A value of "SystemSetting.plist" that is no setting of its key: the key,
// and why, naming the key and the value.
struct SLXSettingFault {
    std::string key;
    std::string why;
};
// The values of a dictionary of system settings that are no setting of
// their key, in the order of the keys (none: every value is a setting):
// each key as SLXSystemSettingNumber reads it, and a "TargetY" of 0 (no
// target kept) where "LuminosityMode" is 2, whose target it is.
SLX_EXPORT std::vector<SLXSettingFault> SLXSystemSettingFaults(const qvpPlist& settings);
// What a key of a settings file reads as, for the note on a key that
// differs from it only in case or blanks: held is the value the file holds
// under key (null: none). The text of the value read (a number as "%g", a
// text quoted as SLXStoresValueText quotes it); none where held is no value of
// key, or where the file holds none and nothing stands in for it.
using SLXKeyReading = std::function<std::optional<std::string>(const std::string& key, const qvpPlist* held)>;
// The keys of a settings dictionary that no setting of its file has (a later
// release's, or a misspelling: "targetY", "TargetY "), in the order of the
// keys; keys are the file's own (its rule table and its text keys). Each is
// said with what is read in its place: a key that differs from one of keys
// only in case or blanks names it and what it reads as, by reads
// ("\"targetY\" is no setting and is not read: \"TargetY\" reads as 160, its
// default"; "... reads as 120 as the file holds it"; "... reads as a value
// that is no setting"; "... \"TargetY\" is not held"). A note for the runs
// that read the file, never a stop; none for a value that is no dictionary.
SLX_EXPORT std::vector<std::string> SLXUnknownKeys(const qvpPlist& settings, const std::vector<std::string>& keys,
                                                   const SLXKeyReading& reads);
// The keys of a dictionary of system settings that no setting has
// (SLXUnknownKeys over the settings' rules, each read as
// SLXSystemSettingNumber reads it: "\"targetY\" is no setting and is not read:
// \"TargetY\" reads as 160, its default").
SLX_EXPORT std::vector<std::string> SLXSystemSettingUnknownKeys(const qvpPlist& settings);
// Mends a "SystemSetting.plist" that holds values that are no setting
// (NoSetting): under the writer's lock, sets key, one of the keys at fault,
// to value and keeps every other key as the file holds it (another key at
// fault is mended by its own write). Refused, the file as it was (false,
// with why naming the file), where the file is missing, cannot be read or
// does not parse, where key is not at fault, or where value is no setting
// of key either. with: the keys the calibrator writes together with key
// (the target that goes with a luminance mode), set in the same write, each
// to a setting of its key.
SLX_EXPORT bool SLXMendSystemSetting(const std::string& key, const qvpPlist& value, std::string& why,
                                     const std::vector<std::pair<std::string, qvpPlist>>& with = {});
// The one reading of a value of a display's own settings file
// ("<identifier>.plist"), by its key's rule, whatever element holds it: the
// white offsets a person sets ("DeltaTargetAstar", "DeltaTargetBstar": a
// number from -30 to 30, as `settings white-offset` takes them) and the
// numbers the calibrator keeps for itself (the white corrections, the
// measured luminances "MeasuredY100", "MeasuredY50", "MeasuredY0",
// "Luminance", the scales "ScaleDelta..."): any number. None, with why
// naming the key and the value, for a value that is no number of its key
// and for a key that holds no number.
SLX_EXPORT std::optional<double> SLXDisplaySettingNumber(const std::string& key, const qvpPlist& value,
                                                         std::string* why = nullptr);
// The values a person sets in a display's own settings file (the white
// offsets) that are no value of their key, in the order of the keys (none:
// each is a value of its key, or the file does not hold it).
SLX_EXPORT std::vector<SLXSettingFault> SLXDisplaySettingFaults(const qvpPlist& settings);
// The keys of a display's own settings file that the calibrator neither
// reads nor writes (SLXUnknownKeys over its numbers' rules, its text keys
// "OriginalProfilePathAndName" and "IsCalibrated", and its calibration's
// note): a number read as SLXDisplaySettingNumber reads it, a text as held.
SLX_EXPORT std::vector<std::string> SLXDisplaySettingUnknownKeys(const qvpPlist& settings);
// The keys the calibrator reads and writes in a display's own settings file
// (those SLXDisplaySettingUnknownKeys does not name): a save of the file
// writes these and keeps every other key as the file holds it.
SLX_EXPORT const std::vector<std::string>& SLXDisplaySettingKeys();
// A monitor's new record as the calibrator makes it: its identifier, not
// calibrated, changed and last calibrated now (a date as the records write
// it, kSLXRecordDatePattern), the rest their first values.
SLX_EXPORT qvpPlist SLXNewRecord(const std::string& identifier, const std::string& now);
// The keys of a monitor's record (a dictionary of "MonitorInfo.plist" under
// its identifier) that no record has (SLXUnknownKeys over the record's keys,
// "MonI", "Dsig", "Cali", "Chng", "LstC", "Life", "Type", "Prof", "X_mm",
// "Y_mm", "Shrp", "Temp"), each value as held.
SLX_EXPORT std::vector<std::string> SLXRecordUnknownKeys(const qvpPlist& record);
// The keys of "MonitorInfo.plist"'s records that differ from a monitor's
// identifier only in blanks, one at least a blank no one tells from a space
// (a web page's copy: "QVL_Qorvel&#160;Proof_QP0001"), which no monitor's
// identifier holds, or only in spaces, tabs and line ends as a reformat of
// the file or a slip of the keys leaves them: blanks before or after it, a
// tab or a line end in place of a space, a run of them where it has one
// space ("QVL_Qorvel Proof_QP0001 ", the key on a line of its own). Such a
// key is read by no one, as a key of a settings file that no setting has,
// and kept as the file holds it by a save. Each is said naming the
// identifier, the blanks it differs in and what to change: where the
// identifier has no record of its own, the key (and its "MonI", where it
// differs so too) to be written as the identifier; where it has, the record
// meant to be kept under it and the other removed. None for a value that is
// no dictionary.
SLX_EXPORT std::vector<std::string> SLXRecordKeysLike(const qvpPlist& records, const std::string& identifier);
// The path of PreferenceControl's file of a type (0..2), the folder made
// when missing but no file written (for a program that writes the stores);
// empty without a folder.
SLX_EXPORT std::string SLXSettingsStorePath(int type);

// One settings file: reloaded on every read, written through on every change.
class SLX_EXPORT PreferenceControl {
public:
    // 0 "MonitorInfo.plist", 1 "SystemSetting.plist" (created with its seven
    // defaults), 2 "LightboxSetting.plist" (created empty); null otherwise.
    // A damaged file of type 1 or 2 is kept aside and made afresh, unless
    // setAsideDamaged is false (a caller that only reads): then null. A
    // fresh "SystemSetting.plist" starts every monitor over first (its
    // settings file and its record say not calibrated). A caller that only
    // reads makes no file: a missing file of type 1 or 2 reads as its
    // defaults (type 1) or empty (type 2) while it is missing.
    static std::unique_ptr<PreferenceControl> initWithPreferenceType(int type, bool setAsideDamaged = true);
    // The per-monitor file "<identifier>.plist"; null unless it loads.
    static std::unique_ptr<PreferenceControl> initWithMonitor(const std::string& identifier);

    // True when the file loads; value is the key's value, or empty when absent.
    bool getPref(std::optional<qvpPlist>& value, const std::string& key);
    // Re-reads the file under the lock, sets the key and writes it back.
    bool setPref(const qvpPlist& value, const std::string& key);
    // Sets "IsCalibrated" to "0" in every display's own settings file
    // (SLXStartOverMonitorFiles).
    bool startOverAllExistedMonitor();
    // The file's dictionary, or empty when it is missing or no dictionary.
    std::optional<qvpPlist> loadPreferenceFromDisk();

    const std::string& plistPath() const { return _plistPath; }
    // What the last failed read or write of this store met, naming the file
    // and the system's reason; empty after a success.
    const std::string& lastError() const { return _lastError; }
    // Why initWithPreferenceType or initWithMonitor of this thread last gave
    // null; empty when it gave a store.
    static std::string lastInitError();

private:
    explicit PreferenceControl(const std::string& path) : _plistPath(path) {}

    std::string _plistPath;
    std::string _lastError;
    int m_fd = -1;
    // Opened only to read: what the file reads as while it is missing.
    std::optional<qvpPlist> _missingReadsAs;
};

// The per-monitor records of "MonitorInfo.plist", one store per process.
class SLX_EXPORT SLXMonInfoControl {
public:
    // The process's store; null while the folder cannot be made. It makes
    // no file: a missing file holds no records, and is made by the first
    // save, so a process that only reads leaves the folder as it is (no
    // file, no lock file).
    static SLXMonInfoControl* sharedMonInfoControl();

    // The record of the identifier; false (and record none) when absent,
    // the file missing, or when the file cannot be read.
    bool loadMonitorData(const std::string& identifier, qvpPlist& record);
    // Files the record under its "MonI", re-reading the file under the lock
    // so records saved by other processes are kept; a missing file is made
    // with the record. A file its owner edited by hand (a comment, its
    // encoding, numbers as plist numbers) that holds the record's values
    // as they are is not written. Damaged records are kept aside and start afresh,
    // every monitor's settings file first started over: with its record
    // lost, no monitor reads as calibrated.
    bool saveMonitorData(const qvpPlist& record);
    // Marks every record not calibrated ("Cali" "0"), re-reading the file
    // under the lock; a missing file holds none and stays missing.
    // lastError says why it failed.
    bool startOverAllMonitors();
    // Every record (an empty dictionary while the file is missing), or none
    // when the file cannot be read.
    std::optional<qvpPlist> allMonData();
    void loadMonDataFromDisk();

    const std::string& plistPath() const { return _plistPath; }
    // What the last failed load or save of this thread met, naming the file
    // and the reason; empty after a success.
    static std::string lastError();
    // Why sharedMonInfoControl last gave null in this thread.
    static std::string lastInitError();

private:
    explicit SLXMonInfoControl(const std::string& path) : _plistPath(path) {}

    std::string _plistPath;
    std::optional<qvpPlist> _prefs;
    int m_fd = -1;
    std::mutex mutex_;
};
