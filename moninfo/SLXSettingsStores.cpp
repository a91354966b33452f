#include "SLXSettingsStores.h"

#include <cctype>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>

#include "SLXCalibrationStatus.h"
#include "SLXMonitorIdentity.h"
#include "SLXValues.h"
#include "qvpDisplay.h"
#include "qvpPaths.h"
#include "qvpPlistSlipNotes.h"
#include "qvpSystemLog.h"

namespace {

const char* const kSLXStoresFolder = "Library/Application Support/Solvane Zuvevur";
const char* const kSLXStoresMonitorInfo = "MonitorInfo.plist";
const char* const kSLXStoresSystemSetting = "SystemSetting.plist";
const char* const kSLXStoresLightboxSetting = "LightboxSetting.plist";
// The keys of a monitor's record in "MonitorInfo.plist": those the
// calibrator writes when it makes the record and when a calibration ends,
// each with its value in a new record (none: the monitor's identifier for
// "MonI", the date the record is made for the others).
struct SLXRecordKey {
    const char* key;
    const char* fresh;
};
const SLXRecordKey kSLXRecordKeys[] = {
    {"MonI", nullptr},  {"Dsig", "1"},          {"Cali", "0"},     {"Chng", nullptr},
    {"LstC", nullptr},  {"Life", "86400"},      {"Type", "type"},  {"Prof", "profile"},
    {"X_mm", "100"},    {"Y_mm", "100"},        {"Shrp", "100"},   {"Temp", "0.000000"}};

qvpPlist SLXStoresSystemDefaults() {
    qvpPlist d = qvpPlist::MakeDictionary();
    d.Set("lifeSpan", qvpPlist::String("1"));
    d.Set("lightSource", qvpPlist::String("0"));
    d.Set("measurementDevice", qvpPlist::String("0"));
    d.Set("systemCheckSource", qvpPlist::String("0"));
    d.Set("colorTarget", qvpPlist::String("0"));
    d.Set("TargetY", qvpPlist::String("160"));
    d.Set("LuminosityMode", qvpPlist::String("1"));
    return d;
}

// The reasons kept per thread: a store is used by the thread that asks, and
// the shared records store serves several threads at once.
thread_local std::string tPreferenceInitError;
thread_local std::string tMonInfoError;
thread_local std::string tMonInfoInitError;

// The damaged stores this process set aside.
std::mutex gSetAsideMutex;
std::vector<std::pair<std::string, std::string>> gSetAside;

// The process's way of waiting for a store's lock.
std::mutex gStoreLockWaitMutex;
SLXStoreLockWait gStoreLockWait;
std::chrono::milliseconds gStoreLockWaitBound = kSLXStoreLockWaitBound;

SLXStoreLockWait SLXStoresLockWait() {
    std::lock_guard<std::mutex> guard(gStoreLockWaitMutex);
    SLXStoreLockWait wait = gStoreLockWait;
    if (!wait.waiting)
        wait.waiting = [](const std::string& storePath) {
            qvpSystemLog("Waiting for the settings file " + storePath + ": its lock " + storePath +
                         ".lock is held by another process");
        };
    // A wait nothing can cancel still ends.
    if (!wait.cancelled && wait.limit.count() <= 0) wait.limit = gStoreLockWaitBound;
    return wait;
}

// Takes the lock on fd (LOCK_EX or LOCK_SH), waiting as the process's way
// says while another process holds it; false with why naming the lock file,
// and gaveUp when the wait was cancelled or ran out.
bool SLXStoresTakeLock(int fd, int operation, const std::string& storePath, std::string& why, bool& gaveUp) {
    const std::string lockPath = storePath + ".lock";
    std::optional<SLXStoreLockWait> wait;
    std::chrono::steady_clock::time_point start;
    long pauseMs = 1;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            why = "cannot lock " + lockPath + " (" + std::strerror(errno) + ")";
            return false;
        }
        if (!wait) {
            wait = SLXStoresLockWait();
            start = std::chrono::steady_clock::now();
            // A wait cancelled before it starts is not said.
            if (!wait->cancelled || !wait->cancelled()) wait->waiting(storePath);
        }
        if (wait->cancelled && wait->cancelled()) {
            why = "cannot lock " + lockPath + " (another process holds it; the wait was cancelled)";
            gaveUp = true;
            return false;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (wait->limit.count() > 0 && waited >= wait->limit) {
            why = "cannot lock " + lockPath + " (another process has held it for " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) + " s)";
            gaveUp = true;
            return false;
        }
        // A signal ends the pause at once, so a cancel is seen without delay.
        struct timespec pause {0, pauseMs * 1000000L};
        ::nanosleep(&pause, nullptr);
        pauseMs = std::min(pauseMs * 2, 10L);
    }
}

}  // namespace

std::string SLXStoresDamaged(const std::string& what) { return "damaged: " + what; }

namespace {

std::string SLXStoresNoSettingDiffers(const std::string& path, const std::vector<uint8_t>& bytes);

// What is wrong with a settings file's bytes that hold no dictionary of
// settings, and where: the reader's fault with its line ("line 4: \"--\"
// within a comment"), or, for a text cut short, the line it ends at; value
// is what they parse as, where they parse.
std::string SLXStoresFault(const std::vector<uint8_t>& bytes, const std::string& error, const qvpPlist* value,
                           const std::string& path = {}) {
    if (value) return "it holds " + SLXStoresValueText(*value) + " where a dictionary of settings belongs";
    if (bytes.empty()) return "it is empty";
    const std::string reader = "not a property list";
    if (error.rfind(reader + ": ", 0) == 0) return error.substr(reader.size() + 2) + SLXStoresNoSettingDiffers(path, bytes);
    if (error != reader) return error;
    const std::string text(bytes.begin(), bytes.end());
    if (text.rfind("bplist", 0) == 0) return "a binary property list that does not read whole";
    // A UTF-16 text's lines are not counted by its bytes.
    const bool utf16 =
        bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE));
    if (utf16) return "the text ends before its list is closed";
    return "the text ends at line " + std::to_string(qvpPlistLineAt(text.data(), text.size(), text.size())) +
           " before its list is closed";
}

}  // namespace

namespace {

// The store a copy kept aside was ("<store>.damaged", "<store>.damaged.<n>");
// any other path is its own.
std::string SLXStoresOfCopy(const std::string& path) {
    const size_t at = path.rfind(".damaged");
    if (at == std::string::npos) return path;
    const std::string number = path.substr(at + 8);
    if (number.empty() || (number.size() > 1 && number[0] == '.' &&
                           number.find_first_not_of("0123456789", 1) == std::string::npos))
        return path.substr(0, at);
    return path;
}

}  // namespace

std::string SLXStoreDamage(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!qvpReadWholeFile(path, bytes)) return {};
    qvpPlist value;
    std::string error;
    // A copy kept aside tells what was wrong with it as its store did.
    if (!qvpPlistParse(bytes.data(), bytes.size(), value, &error, nullptr, qvpPlistRoot::Dictionary))
        return SLXStoresFault(bytes, error, nullptr, SLXStoresOfCopy(path));
    return value.IsDictionary() ? std::string() : SLXStoresFault(bytes, error, &value);
}

namespace {

// The length of the UTF-8 character that starts text at i, 0 when the bytes
// there are no whole character (a stray byte, a cut or overlong sequence, a
// surrogate, a code point past U+10FFFF) or a control character (C0, DEL, C1).
size_t SLXStoresPrintableCharacter(const std::string& text, size_t i) {
    uint32_t code = 0;
    const size_t length =
        qvpUTF8Character(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i, code);
    return length && code >= 0x20 && (code < 0x7f || code > 0x9f) ? length : 0;
}

}  // namespace

// A value as a reason shows it: a text quoted as written (its first 40
// characters, when long), a byte that is no UTF-8 as \xNN and a backslash
// or quote after a backslash, so the text shown tells every value apart,
// and a character no one sees (a control character, a tab and a line end
// too, and a blank no one tells from a space) named as every message of
// the suite names it (<U+000A>, <U+00A0>; a "<U+" of the text's own after a
// backslash); any other value by its kind.
std::string SLXStoresValueText(const qvpPlist& value) {
    switch (value.GetType()) {
    case qvpPlistType::String: {
        const std::string& held = value.GetString();
        std::string text;
        size_t i = 0;
        for (int shown = 0; i < held.size() && shown < 40; ++shown) {
            uint32_t code = 0;
            const size_t length =
                qvpUTF8Character(reinterpret_cast<const unsigned char*>(held.data()) + i, held.size() - i, code);
            if (length == 0) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(held[i]));
                text += escaped;
                ++i;
                continue;
            }
            if (SLXStoresPrintableCharacter(held, i) == 0 || (length > 1 && qvpPlistUnseenBlank(code))) {
                char named[16];
                std::snprintf(named, sizeof named, "<U+%04X>", unsigned(code));
                text += named;
                i += length;
                continue;
            }
            if (held[i] == '\\' || held[i] == '"' || held.compare(i, 3, "<U+") == 0) text += '\\';
            text.append(held, i, length);
            i += length;
        }
        return "\"" + text + (i < held.size() ? "...\"" : "\"");
    }
    case qvpPlistType::Integer:
    case qvpPlistType::Real:
        // A number element as its owner wrote it: quoted where it is no number.
        if (value.HasNumberText()) {
            const std::string& t = value.NumberText();
            if (!value.Number()) return SLXStoresValueText(qvpPlist::String(t));
            // A number, as written without the blanks around it.
            const size_t b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
            const std::string quoted = SLXStoresValueText(qvpPlist::String(t.substr(b, e - b + 1)));
            return quoted.substr(1, quoted.size() - 2);
        }
        if (value.GetType() == qvpPlistType::Integer) return std::to_string(value.GetInteger());
        return qvpPlistRealText(value.GetReal());  // every digit it has
    case qvpPlistType::Boolean: return value.GetBoolean() ? "true" : "false";
    case qvpPlistType::Data: return "data";
    case qvpPlistType::Date: return "a date";
    case qvpPlistType::Array: return "a list";
    case qvpPlistType::Dictionary: return "a dictionary";
    case qvpPlistType::None: break;
    }
    return "nothing";
}

namespace {

std::string SLXStoresReadFailure(const std::string& path, const std::string& why) {
    return "cannot read " + path + " (" + why + ")";
}

// The settings folder, missing or not (a writer's lock makes it), or why
// there is none.
std::string SLXStoresFolder(std::string& why) {
    const std::string folder = qvpUserPath(kSLXStoresFolder);
    if (folder.empty()) why = "the settings folder cannot be found (no home folder)";
    return folder;
}

// Whether the store at path is missing (a link to nothing counts as
// missing). A missing store is read as its defaults (the records: none)
// without taking its lock, so that a reader leaves the folder as it is: no
// store and no lock file made beside it.
bool SLXStoresMissing(const std::string& path) { return ::access(path.c_str(), F_OK) != 0 && errno == ENOENT; }

// Marks every record of the records file at path not calibrated ("Cali"
// "0"), re-reading it under its lock; a missing file holds none. Damaged
// records are kept aside (every monitor's settings file started over
// first) and start afresh: with none, every monitor starts over. records
// gets the records as they now stand.
bool SLXStoresStartOverRecords(const std::string& path, std::string& why, std::optional<qvpPlist>& records) {
    // A missing file has nothing to start over, and gets no lock file.
    if (SLXStoresMissing(path)) {
        records = qvpPlist::MakeDictionary();
        return true;
    }
    SLXStoreLock lock(path);
    if (!lock.IsLocked()) {
        why = lock.Error();
        return false;
    }
    qvpPlist d;
    std::string readWhy;
    const SLXStoreReadResult r = SLXStoreRead(path, d, &readWhy);
    if (r == SLXStoreReadResult::Unreadable) {
        why = SLXStoresReadFailure(path, readWhy);
        return false;
    }
    if (r == SLXStoreReadResult::Unparsable) {
        if (!SLXStartOverMonitorFiles(why) || !SLXStoreSetAside(path, &why) ||
            !SLXStoreWrite(path, qvpPlist::MakeDictionary(), &why))
            return false;
        records = qvpPlist::MakeDictionary();
        return true;
    }
    if (r != SLXStoreReadResult::Loaded) return true;
    bool changed = false;
    for (auto& [identifier, record] : d.GetDictionary()) {
        const qvpPlist* cali = record.IsDictionary() ? record.Find("Cali") : nullptr;
        if (!cali || (cali->IsString() && cali->GetString() == "0")) continue;
        record.Set("Cali", qvpPlist::String("0"));
        changed = true;
    }
    if (changed && !SLXStoreWrite(path, d, &why)) return false;
    records = std::move(d);
    return true;
}

}  // namespace

std::string SLXSettingsFolder() {
    const std::string folder = qvpUserPath(kSLXStoresFolder);
    return !folder.empty() && qvpMakeFolders(folder, 0755) ? folder : std::string();
}

std::string SLXSettingsFolderPath() { return qvpUserPath(kSLXStoresFolder); }

void SLXSetStoreLockWait(SLXStoreLockWait wait) {
    std::lock_guard<std::mutex> guard(gStoreLockWaitMutex);
    gStoreLockWait = std::move(wait);
}

void SLXSetStoreLockWaitBoundForTesting(std::chrono::milliseconds bound) {
    std::lock_guard<std::mutex> guard(gStoreLockWaitMutex);
    gStoreLockWaitBound = bound.count() > 0 ? bound : kSLXStoreLockWaitBound;
}

SLXStoreLock::SLXStoreLock(const std::string& storePath, Use use) {
    if (use == kWriting) {
        const size_t slash = storePath.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : storePath.substr(0, slash);
        if (!folder.empty() && !qvpMakeFolders(folder, 0755)) {
            why_ = "cannot make the settings folder " + folder + " (" + std::strerror(errno) + ")";
            return;
        }
    }
    const std::string lockPath = storePath + ".lock";
    // A reader's descriptor is open for reading only (a lock file it cannot
    // write still serves), and takes the lock shared: readers keep writers
    // out and one another not. Where flock is a byte-range lock (a home
    // over NFS), an exclusive lock needs a descriptor open for writing, a
    // shared one only for reading.
    int fd = use == kWriting ? ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)
                             : ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && use == kReading && errno == ENOENT) {
        noLockFile_ = true;
        return;
    }
    if (fd < 0) {
        why_ = "cannot lock " + storePath + ".lock (" + std::strerror(errno) + ")";
        return;
    }
    if (!SLXStoresTakeLock(fd, use == kWriting ? LOCK_EX : LOCK_SH, storePath, why_, gaveUp_)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SLXStoreLock::~SLXStoreLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

SLXStoreReadResult SLXStoreRead(const std::string& path, qvpPlist& dictionary, std::string* why) {
    const auto unreadable = [why](const std::string& reason) {
        if (why) *why = reason;
        return SLXStoreReadResult::Unreadable;
    };
    // A slip of form its owner made is read past, and said once a run. A
    // file that has not changed since it was read is not read again.
    qvpPlist value;
    std::string error;
    bool parsed = qvpPlistReadNotedFile(path, value, &error, qvpPlistRoot::Dictionary);
    std::vector<uint8_t> bytes;
    if (!parsed || !value.IsDictionary()) {
        // Why it cannot be read, or its bytes for what its fault shows.
        if (!qvpReadWholeFile(path, bytes)) {
            const int error = errno;
            if (error != ENOENT) return unreadable(qvpReadFailure(error));
            if (why) *why = std::strerror(error);
            return SLXStoreReadResult::Missing;
        }
        parsed = qvpPlistParseFile(path, bytes.data(), bytes.size(), value, &error, qvpPlistRoot::Dictionary);
    }
    // A store the memory left cannot hold is not damaged: it cannot be read
    // now, and the run stops before it changes anything.
    if (!parsed && qvpPlistNoMemory(error)) return unreadable(error);
    if (!parsed || !value.IsDictionary()) {
        if (why) *why = SLXStoresDamaged(SLXStoresFault(bytes, error, parsed ? &value : nullptr, path));
        return SLXStoreReadResult::Unparsable;
    }
    std::string fault;
    const bool settings = SLXStoreHoldsSettings(path, value, &fault);
    dictionary = std::move(value);
    if (settings) return SLXStoreReadResult::Loaded;
    if (why) *why = fault;
    return SLXStoreReadResult::NoSetting;
}

bool SLXStoreHoldsSettings(const std::string& path, const qvpPlist& value, std::string* why) {
    if (!value.IsDictionary()) {
        if (why) *why = SLXStoresDamaged(SLXStoresFault({}, {}, &value));
        return false;
    }
    const size_t slash = path.find_last_of('/');
    if (path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, kSLXStoresSystemSetting) != 0)
        return true;
    // Every value of the system settings, read as each of its readers
    // reads it: one that is no setting is never read as 0 or a default.
    const std::vector<SLXSettingFault> faults = SLXSystemSettingFaults(value);
    if (faults.empty()) return true;
    if (why) *why = faults.front().why;
    return false;
}

std::vector<std::pair<std::string, std::string>> SLXStoresSetAside() {
    std::lock_guard<std::mutex> guard(gSetAsideMutex);
    return gSetAside;
}

void SLXForgetStoresSetAside() {
    std::vector<std::pair<std::string, std::string>> forgotten;
    std::lock_guard<std::mutex> guard(gSetAsideMutex);
    gSetAside.swap(forgotten);  // its memory goes too
}

namespace {

// The copies' numbers run up to 18 digits: more than any folder holds.
constexpr unsigned long long kSLXStoresAsideLast = 999999999999999999ULL;

std::string SLXStoresAsideName(const std::string& path, unsigned long long n) {
    std::string name = path + ".damaged";
    if (n != 0) name.append(".").append(std::to_string(n));
    return name;
}

// The number the next copy of path takes once ".damaged" is taken: one past
// the highest of the copies in its folder (".damaged.<n>", n as the copies
// are named: decimal, no leading zero, at most 18 digits), or, after a copy
// with the last number, the lowest number no copy has. So copies never run
// out, and the newest has the highest number.
unsigned long long SLXStoresNextAside(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string stem = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".damaged.";
    std::vector<unsigned long long> taken;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const struct dirent* e = ::readdir(dir)) {
            const char* name = e->d_name;
            if (std::strncmp(name, stem.c_str(), stem.size()) != 0) continue;
            const char* digits = name + stem.size();
            const size_t count = std::strlen(digits);
            if (count == 0 || count > 18 || digits[0] == '0' || std::strspn(digits, "0123456789") != count) continue;
            taken.push_back(std::strtoull(digits, nullptr, 10));
        }
        ::closedir(dir);
    }
    const unsigned long long highest = taken.empty() ? 0 : *std::max_element(taken.begin(), taken.end());
    if (highest < kSLXStoresAsideLast) return highest + 1;
    std::sort(taken.begin(), taken.end());
    unsigned long long n = 1;
    for (unsigned long long t : taken) {
        if (t > n) break;
        if (t == n) ++n;
    }
    return n;
}

}  // namespace

bool SLXStoreSetAside(const std::string& path, std::string* why) {
    // The copy takes ".damaged" when free, else the number after the
    // highest copy's: a link fails where the name is taken, so an earlier
    // copy (perhaps the only one that still reads) is never replaced; the
    // store's own name is then let go. A name taken meanwhile (by a program
    // that does not take the store's lock) moves on to the next number.
    const std::string damage = SLXStoreDamage(path);
    std::string aside;
    bool moved = false;
    int error = 0;
    unsigned long long n = 0;
    for (int attempt = 0; attempt < 1000 && !moved; ++attempt) {
        aside = SLXStoresAsideName(path, n);
        if (::link(path.c_str(), aside.c_str()) == 0) {
            moved = ::unlink(path.c_str()) == 0 || errno == ENOENT;
            if (!moved) {
                error = errno;
                ::unlink(aside.c_str());
            }
            break;
        }
        const int linkError = errno;
        // A file system without hard links: the name is taken only when
        // free.
        const bool noLinks = linkError == EPERM || linkError == EOPNOTSUPP || linkError == EMLINK;
        if (noLinks && ::access(aside.c_str(), F_OK) != 0) {
            moved = ::rename(path.c_str(), aside.c_str()) == 0;
            if (!moved) error = errno;
            break;
        }
        if (linkError != EEXIST && !noLinks) {
            error = linkError;
            break;
        }
        n = n == 0 || n >= kSLXStoresAsideLast ? SLXStoresNextAside(path) : n + 1;
    }
    if (!moved && error == 0) error = EEXIST;
    const std::string reason = moved ? std::string() : std::strerror(error);
    if (moved) {
        std::lock_guard<std::mutex> guard(gSetAsideMutex);
        gSetAside.emplace_back(path, aside);
    }
    const std::string what = damage.empty() ? std::string() : " (" + damage + ")";
    const std::string line =
        moved ? "The settings file " + path + " was damaged" + what +
                    " and starts afresh; the damaged file is kept as " + aside
              : "The settings file " + path + " is damaged" + what + " and could not be moved aside: " + reason;
    // The system log keeps it; each program says it in its own words (the
    // calibrator's "Kept aside"), once.
    qvpSystemLog(line);
    if (!moved && why) *why = "cannot move the damaged " + path + " aside (" + reason + ")";
    return moved;
}

namespace {

// SLXStoreWrite of a dictionary whose text is xml (qvpPlistToXML), or that
// cannot be written, as unwritable says.
bool SLXStoresWriteText(const std::string& path, bool writable, const std::string& xml, const std::string& unwritable,
                        std::string* why) {
    // A save refused before the writer is a write not made all the same:
    // noted, so the run's status and words know of it.
    if (!writable) {
        if (why) *why = "cannot write " + path + " (" + unwritable + ")";
        return qvpNoteWriteRefused(path, unwritable);
    }
    if (xml.empty()) {
        if (why) *why = "cannot write " + path + " (its values cannot be put into a property list)";
        return qvpNoteWriteRefused(path, "its values cannot be put into a property list");
    }
    std::string reason;
    if (qvpWriteFileAtomic(path, xml, 0644, &reason)) return true;
    if (why) *why = "cannot write " + path + " (" + reason + ")";
    return false;
}

}  // namespace

bool SLXStoreWrite(const std::string& path, const qvpPlist& dictionary, std::string* why) {
    std::string xml, unwritable;
    const bool writable = qvpPlistToXML(dictionary, xml, &unwritable);
    return SLXStoresWriteText(path, writable, xml, unwritable, why);
}

std::optional<std::string> SLXSystemSettingDefault(const std::string& key) {
    static const qvpPlist defaults = SLXStoresSystemDefaults();
    const qvpPlist* value = defaults.Find(key);
    if (!value || !value->IsString()) return std::nullopt;
    return value->GetString();
}

namespace {

// What the calibrator writes for each key of the system settings.
constexpr SLXNumberRule kSLXSettingRules[] = {
    {"LuminosityMode", SLXNumberKind::Int32, 1, 2, "luminance mode (1, the maximum luminance, or 2, a fixed target)"},
    {"TargetY", SLXNumberKind::Any, 0, 10000, "target luminance from 0 to 10000 cd/m2"},
    {"measurementDevice", SLXNumberKind::Int32, 0, 2, "instrument (0, 1 or 2)"},
    {"lifeSpan", SLXNumberKind::Int32, 1, 14, "life span of 1 to 14 days"},
    {"lightSource", SLXNumberKind::Int32, 0, 2, "light source (0, 1 or 2)"},
    {"systemCheckSource", SLXNumberKind::Int32, 0, 1, "system check source (0 or 1)"},
    {"colorTarget", SLXNumberKind::Int32, 0, 2, "colour target (0, 1 or 2)"},
};

// Where the system settings' text is refused because its readings differ
// and none of its settings differs between them (they part only in keys no
// setting has, or in ones that read as their defaults), the words that say
// so; none otherwise. The verdict stands: which text was meant is its
// owner's to say.
std::string SLXStoresNoSettingDiffers(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.find_last_of('/');
    if (path.empty() ||
        path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, kSLXStoresSystemSetting) != 0)
        return {};
    const std::vector<qvpPlist> readings = qvpPlistDifferingReadings(bytes.data(), bytes.size());
    if (readings.size() < 2) return {};
    for (const qvpPlist& reading : readings)
        if (!reading.IsDictionary()) return {};
    for (const SLXNumberRule& rule : kSLXSettingRules) {
        const std::optional<double> first = SLXSystemSettingNumber(rule.key, readings.front().Find(rule.key));
        for (const qvpPlist& reading : readings)
            if (SLXSystemSettingNumber(rule.key, reading.Find(rule.key)) != first || !first) return {};
    }
    return "; no setting differs between those readings (they part only in keys no setting has, or in ones that "
           "read as their defaults)";
}

}  // namespace

std::optional<double> SLXRuleNumber(const SLXNumberRule& rule, const qvpPlist& value, std::string* why) {
    const bool int32 = rule.kind == SLXNumberKind::Int32;
    const std::optional<double> number = SLXNumberValue(value, int32);
    if (!number) {
        if (why)
            *why = std::string("its \"") + rule.key + "\" holds no " + (int32 ? "whole number" : "number") + ": " +
                   SLXStoresValueText(value);
        return std::nullopt;
    }
    if (*number < rule.least || *number > rule.most || (rule.kind == SLXNumberKind::Whole && !SLXLongLongValue(value))) {
        if (why) *why = std::string("its \"") + rule.key + "\" holds no " + rule.what + ": " + SLXStoresValueText(value);
        return std::nullopt;
    }
    return number;
}

std::optional<double> SLXSystemSettingNumber(const std::string& key, const qvpPlist* value, std::string* why) {
    const std::optional<std::string> missing = SLXSystemSettingDefault(key);
    const SLXNumberRule* rule = SLXFindRule(kSLXSettingRules, key);
    if (!missing || !rule) {
        if (why) *why = "\"" + key + "\" is no system setting";
        return std::nullopt;
    }
    return SLXRuleNumber(*rule, value ? *value : qvpPlist::String(*missing), why);
}

namespace {

// What each number of a display's own settings file is. The white offsets
// are a person's (what `settings white-offset` takes); the rest the
// calibrator keeps for itself, each as a float, and takes as any number a
// float holds.
constexpr double kSLXAnyNumber = std::numeric_limits<float>::max();
constexpr SLXNumberRule kSLXDisplaySettingRules[] = {
    {"DeltaTargetAstar", SLXNumberKind::Any, -30, 30, "white offset from -30 to 30"},
    {"DeltaTargetBstar", SLXNumberKind::Any, -30, 30, "white offset from -30 to 30"},
    {"CurrentAStarWhiteCorrection", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
    {"CurrentBStarWhiteCorrection", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
    {"MeasuredY100", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
    {"MeasuredY50", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
    {"MeasuredY0", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
    {"Luminance", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
    {"ScaleDeltaA", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
    {"ScaleDeltaB", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
    {"ScaleDeltaAcontamination", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
    {"ScaleDeltaBcontamination", SLXNumberKind::Any, -kSLXAnyNumber, kSLXAnyNumber, "number"},
};
// The keys of the display's file whose values a person sets.
constexpr const char* kSLXDisplayPersonsKeys[] = {"DeltaTargetAstar", "DeltaTargetBstar"};

}  // namespace

std::optional<double> SLXDisplaySettingNumber(const std::string& key, const qvpPlist& value, std::string* why) {
    const SLXNumberRule* rule = SLXFindRule(kSLXDisplaySettingRules, key);
    if (!rule) {
        if (why) *why = "\"" + key + "\" holds no number";
        return std::nullopt;
    }
    return SLXRuleNumber(*rule, value, why);
}

std::vector<SLXSettingFault> SLXDisplaySettingFaults(const qvpPlist& settings) {
    std::vector<SLXSettingFault> faults;
    if (!settings.IsDictionary()) return faults;
    for (const char* key : kSLXDisplayPersonsKeys) {
        std::string why;
        const qvpPlist* value = settings.Find(key);
        if (value && !SLXDisplaySettingNumber(key, *value, &why)) faults.push_back({key, why});
    }
    return faults;
}

std::vector<SLXSettingFault> SLXSystemSettingFaults(const qvpPlist& settings) {
    std::vector<SLXSettingFault> faults;
    if (!settings.IsDictionary()) return faults;
    std::optional<double> mode, target;
    for (const SLXNumberRule& rule : kSLXSettingRules) {
        std::string why;
        const std::optional<double> number = SLXSystemSettingNumber(rule.key, settings.Find(rule.key), &why);
        if (!number) faults.push_back({rule.key, why});
        if (std::string(rule.key) == "LuminosityMode") mode = number;
        if (std::string(rule.key) == "TargetY") target = number;
    }
    // A fixed luminance aims at its target: 0 is none (the maximum
    // luminance keeps 0).
    if (mode && *mode == 2 && target && *target == 0) {
        const qvpPlist* value = settings.Find("TargetY");
        faults.push_back({"TargetY", "its \"TargetY\" holds no target luminance for the fixed luminance mode "
                                     "(more than 0, at most 10000 cd/m2): " +
                                         SLXStoresValueText(value ? *value : qvpPlist::String("0"))});
    }
    return faults;
}

namespace {

// A name with its blanks left out: XML's, and those no one tells from a
// space ("TargetY&#160;", a no-break space); unseen, whether it held one of
// the latter.
std::string SLXStoresWithoutBlanks(const std::string& name, bool* unseen = nullptr) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const char c = name[i];
        uint32_t code = 0;
        const size_t length = static_cast<unsigned char>(c) < 0x80
                                  ? 1
                                  : qvpUTF8Character(reinterpret_cast<const unsigned char*>(name.data()) + i,
                                                     name.size() - i, code);
        if (length > 1 && qvpPlistUnseenBlank(code)) {
            if (unseen) *unseen = true;
            i += length;
            continue;
        }
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace

std::vector<std::string> SLXUnknownKeys(const qvpPlist& settings, const std::vector<std::string>& keys,
                                        const SLXKeyReading& reads) {
    std::vector<std::string> notes;
    if (!settings.IsDictionary()) return notes;
    // A name as a person may mistype it: case and blanks aside, blanks no
    // one tells from a space too ("TargetY&#160;", a no-break space).
    const auto folded = [](const std::string& name) {
        std::string out = SLXStoresWithoutBlanks(name);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    for (const auto& [key, value] : settings.GetDictionary()) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        std::string note = SLXStoresValueText(qvpPlist::String(key)) + " is no setting and is not read";
        for (const std::string& own : keys) {
            if (folded(key) != folded(own)) continue;
            const qvpPlist* held = settings.Find(own);
            const std::optional<std::string> read = reads(own, held);
            note += ": " + SLXStoresValueText(qvpPlist::String(own));
            if (!read) note += held ? " reads as a value that is no setting" : " is not held";
            else note += " reads as " + *read + (held ? " as the file holds it" : ", its default");
            break;
        }
        notes.push_back(note);
    }
    return notes;
}

namespace {

// The keys of a table of rules, followed by others.
template <size_t N>
std::vector<std::string> SLXRuleKeys(const SLXNumberRule (&rules)[N], std::initializer_list<const char*> others = {}) {
    std::vector<std::string> keys;
    for (const SLXNumberRule& rule : rules) keys.emplace_back(rule.key);
    keys.insert(keys.end(), others.begin(), others.end());
    return keys;
}

}  // namespace

std::vector<std::string> SLXSystemSettingUnknownKeys(const qvpPlist& settings) {
    static const std::vector<std::string> keys = SLXRuleKeys(kSLXSettingRules);
    return SLXUnknownKeys(settings, keys, [](const std::string& key, const qvpPlist* held) {
        const std::optional<double> number = SLXSystemSettingNumber(key, held);
        return number ? std::optional<std::string>(qvpNumberText(*number)) : std::nullopt;
    });
}

const std::vector<std::string>& SLXDisplaySettingKeys() {
    static const std::vector<std::string> keys =
        SLXRuleKeys(kSLXDisplaySettingRules,
                    {"OriginalProfilePathAndName", "IsCalibrated", kSLXNoteMode, kSLXNoteTarget, kSLXNoteDevice});
    return keys;
}

std::vector<std::string> SLXDisplaySettingUnknownKeys(const qvpPlist& settings) {
    const std::vector<std::string>& keys = SLXDisplaySettingKeys();
    const auto reads = [](const std::string& key, const qvpPlist* held) -> std::optional<std::string> {
        if (!held) return std::nullopt;
        if (!SLXFindRule(kSLXDisplaySettingRules, key)) return SLXStoresValueText(*held);
        const std::optional<double> number = SLXDisplaySettingNumber(key, *held);
        return number ? std::optional<std::string>(qvpNumberText(*number)) : std::nullopt;
    };
    return SLXUnknownKeys(settings, keys, reads);
}

qvpPlist SLXNewRecord(const std::string& identifier, const std::string& now) {
    qvpPlist record = qvpPlist::MakeDictionary();
    for (const SLXRecordKey& key : kSLXRecordKeys)
        record.Set(key.key, qvpPlist::String(key.fresh                        ? std::string(key.fresh)
                                              : std::string(key.key) == "MonI" ? identifier
                                                                               : now));
    return record;
}

std::vector<std::string> SLXRecordUnknownKeys(const qvpPlist& record) {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (const SLXRecordKey& key : kSLXRecordKeys) all.emplace_back(key.key);
        return all;
    }();
    return SLXUnknownKeys(record, keys, [](const std::string&, const qvpPlist* held) -> std::optional<std::string> {
        if (!held) return std::nullopt;
        return SLXStoresValueText(*held);
    });
}

namespace {

// A name with its spaces, tabs and line ends set as one space between its
// words and none before or after them, whatever a reformat of its file or a
// slip of the keys made of them ("\n\t\tQVL_Qorvel  Proof_QP0001 \n\t" reads
// as "QVL_Qorvel Proof_QP0001").
std::string SLXStoresSpacedOnce(const std::string& name) {
    std::string out;
    bool blank = false;
    for (const char c : name) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::vector<std::string> SLXRecordKeysLike(const qvpPlist& records, const std::string& identifier) {
    std::vector<std::string> notes;
    if (!records.IsDictionary() || identifier.empty()) return notes;
    const std::string bare = SLXStoresWithoutBlanks(identifier);
    const std::string spaced = SLXStoresSpacedOnce(identifier);
    const std::string named = SLXStoresValueText(qvpPlist::String(identifier));
    const bool own = records.Find(identifier) != nullptr;
    for (const auto& [key, record] : records.GetDictionary()) {
        if (key == identifier) continue;
        // A monitor's identifier is printable ASCII (its EDID's texts): a
        // key that holds a blank no one sees is no monitor's, nor one that
        // holds the identifier's words with blanks before or after them, a
        // tab or a line end between them, or a run of spaces where it has
        // one (the file reformatted, each key on a line of its own).
        bool unseen = false;
        const bool unseenBlanks = SLXStoresWithoutBlanks(key, &unseen) == bare && unseen;
        if (!unseenBlanks && SLXStoresSpacedOnce(key) != spaced) continue;
        const qvpPlist* moni = record.IsDictionary() ? record.Find("MonI") : nullptr;
        const bool moniToo = moni && moni->IsString() && moni->GetString() != identifier &&
                             SLXStoresWithoutBlanks(moni->GetString()) == bare;
        std::string note = SLXStoresValueText(qvpPlist::String(key)) +
                           " is no monitor's identifier and its record is not read: it differs from " + named +
                           (unseenBlanks ? " only in blanks no one tells from a space; "
                                         : " only in spaces, tabs or line ends; ") +
                           named;
        if (own)
            note += " has a record of its own too: keep the record meant under " + named + " and remove the other";
        else
            note += " has no record of its own (it reads as not calibrated): write the key" +
                    std::string(moniToo ? " and its \"MonI\"" : "") + " as " + named + " to have the record read";
        notes.push_back(note);
    }
    return notes;
}

bool SLXMendSystemSetting(const std::string& key, const qvpPlist& value, std::string& why,
                          const std::vector<std::pair<std::string, qvpPlist>>& with) {
    std::string folderWhy;
    const std::string folder = SLXStoresFolder(folderWhy);
    if (folder.empty()) {
        why = folderWhy;
        return false;
    }
    const std::string path = folder + "/" + kSLXStoresSystemSetting;
    SLXStoreLock lock(path);
    if (!lock.IsLocked()) {
        why = lock.Error();
        return false;
    }
    qvpPlist settings;
    std::string readWhy;
    const SLXStoreReadResult read = SLXStoreRead(path, settings, &readWhy);
    if (read != SLXStoreReadResult::NoSetting && read != SLXStoreReadResult::Loaded) {
        why = read == SLXStoreReadResult::Missing ? "no file " + path : SLXStoresReadFailure(path, readWhy);
        return false;
    }
    // A write of a key whose value is a setting mends nothing: the file
    // stays as its owner left it until each key at fault is written.
    const auto faultOf = [&key](const std::vector<SLXSettingFault>& faults) {
        for (const SLXSettingFault& fault : faults)
            if (fault.key == key) return fault.why;
        return std::string();
    };
    const std::vector<SLXSettingFault> before = SLXSystemSettingFaults(settings);
    if (!before.empty() && faultOf(before).empty()) {
        why = "the settings file " + path + " holds a value that is no setting (" + before.front().why +
              "), which a write of \"" + key + "\" does not mend";
        return false;
    }
    settings.Set(key, value);
    for (const auto& [withKey, withValue] : with) settings.Set(withKey, withValue);
    const std::vector<SLXSettingFault> after = SLXSystemSettingFaults(settings);
    std::string still = faultOf(after);
    for (const SLXSettingFault& fault : after)
        for (const auto& written : with)
            if (still.empty() && fault.key == written.first) still = fault.why;
    if (!still.empty()) {
        why = "the settings file " + path + " would still hold a value that is no setting (" + still + ")";
        return false;
    }
    return SLXStoreWrite(path, settings, &why);
}

std::string SLXSettingsStorePath(int type) {
    const char* name = type == 0 ? kSLXStoresMonitorInfo
                       : type == 1 ? kSLXStoresSystemSetting
                       : type == 2 ? kSLXStoresLightboxSetting
                                   : nullptr;
    const std::string folder = SLXSettingsFolder();
    return name && !folder.empty() ? folder + "/" + name : std::string();
}

// ---- PreferenceControl ----

std::string PreferenceControl::lastInitError() { return tPreferenceInitError; }

std::unique_ptr<PreferenceControl> PreferenceControl::initWithPreferenceType(int type, bool setAsideDamaged) {
    std::string& why = tPreferenceInitError;
    why.clear();
    std::string folder = SLXStoresFolder(why);
    if (folder.empty()) return nullptr;
    const char* name = nullptr;
    switch (type) {
    case 0: name = kSLXStoresMonitorInfo; break;
    case 1: name = kSLXStoresSystemSetting; break;
    case 2: name = kSLXStoresLightboxSetting; break;
    default: why = "no settings file of type " + std::to_string(type); return nullptr;
    }
    std::unique_ptr<PreferenceControl> control(new PreferenceControl(folder + "/" + name));
    // The records are made by their first save: a missing file gives no
    // store here, and no lock file is made beside it.
    if (type == 0 && SLXStoresMissing(control->_plistPath)) {
        why = SLXStoresReadFailure(control->_plistPath, std::strerror(ENOENT));
        return nullptr;
    }
    // A caller that only reads writes nothing: a missing file of settings
    // that have defaults is not made (nor its lock file), and reads as its
    // defaults while it is missing, so the calibrator's next run still
    // meets the loss.
    if (!setAsideDamaged && type != 0) {
        control->_missingReadsAs = type == 1 ? SLXStoresSystemDefaults() : qvpPlist::MakeDictionary();
        if (::access(control->_plistPath.c_str(), F_OK) != 0 && errno == ENOENT) return control;
    }
    // The system settings every monitor was calibrated under are lost with
    // a damaged file: every monitor starts over (its marks first, with no
    // store's lock held) before the file starts afresh, so a cut leaves no
    // monitor calibrated under settings that are not stored.
    qvpPlist existing;
    std::string readWhy;
    if (type == 1 && setAsideDamaged &&
        SLXStoreRead(control->_plistPath, existing, &readWhy) == SLXStoreReadResult::Unparsable) {
        std::optional<qvpPlist> records;
        if (!SLXStartOverMonitorFiles(why) ||
            !SLXStoresStartOverRecords(folder + "/" + kSLXStoresMonitorInfo, why, records))
            return nullptr;
    }
    // Only a caller that may set a damaged file aside writes here.
    SLXStoreLock lock(control->_plistPath,
                      setAsideDamaged && type != 0 ? SLXStoreLock::kWriting : SLXStoreLock::kReading);
    if (!lock.IsLocked()) {
        why = lock.Error();
        return nullptr;
    }
    SLXStoreReadResult r = SLXStoreRead(control->_plistPath, existing, &readWhy);
    if (r == SLXStoreReadResult::Loaded || (r == SLXStoreReadResult::Missing && control->_missingReadsAs))
        return control;
    // A value that is no setting stops readers and writers alike: the file
    // is its owner's, to be mended, never set aside or written over.
    if (type == 0 || r == SLXStoreReadResult::Unreadable || r == SLXStoreReadResult::NoSetting ||
        (r == SLXStoreReadResult::Unparsable && !setAsideDamaged)) {
        why = SLXStoresReadFailure(control->_plistPath, readWhy);
        return nullptr;
    }
    // A damaged file of settings that have defaults is kept aside and
    // started afresh, under the lock.
    if (r == SLXStoreReadResult::Unparsable && !SLXStoreSetAside(control->_plistPath, &why)) return nullptr;
    qvpPlist initial = type == 1 ? SLXStoresSystemDefaults() : qvpPlist::MakeDictionary();
    if (!SLXStoreWrite(control->_plistPath, initial, &why)) return nullptr;
    return control;
}

std::unique_ptr<PreferenceControl> PreferenceControl::initWithMonitor(const std::string& identifier) {
    std::string& why = tPreferenceInitError;
    why.clear();
    std::string folder = SLXStoresFolder(why);
    if (folder.empty()) return nullptr;
    std::unique_ptr<PreferenceControl> control(
        new PreferenceControl(folder + "/" + SLXMonitorFileName(identifier) + ".plist"));
    if (!control->loadPreferenceFromDisk()) {
        why = control->_lastError;
        return nullptr;
    }
    return control;
}

std::optional<qvpPlist> PreferenceControl::loadPreferenceFromDisk() {
    // A store opened only to read, while it is missing: its defaults, and
    // no lock file made beside it.
    if (_missingReadsAs && ::access(_plistPath.c_str(), F_OK) != 0 && errno == ENOENT) {
        _lastError.clear();
        return _missingReadsAs;
    }
    SLXStoreLock lock(_plistPath, SLXStoreLock::kReading);
    if (!lock.IsLocked()) {
        _lastError = lock.Error();
        return std::nullopt;
    }
    m_fd = lock.GetDescriptor();
    qvpPlist d;
    std::string why;
    SLXStoreReadResult r = SLXStoreRead(_plistPath, d, &why);
    m_fd = -1;
    if (r == SLXStoreReadResult::Missing && _missingReadsAs) {
        _lastError.clear();
        return _missingReadsAs;
    }
    if (r != SLXStoreReadResult::Loaded) {
        _lastError = r == SLXStoreReadResult::Missing ? "no file " + _plistPath : SLXStoresReadFailure(_plistPath, why);
        return std::nullopt;
    }
    _lastError.clear();
    return d;
}

bool PreferenceControl::getPref(std::optional<qvpPlist>& value, const std::string& key) {
    std::optional<qvpPlist> d = loadPreferenceFromDisk();
    if (!d) return false;
    const qvpPlist* v = d->Find(key);
    value = v ? std::optional<qvpPlist>(*v) : std::nullopt;
    return true;
}

bool PreferenceControl::setPref(const qvpPlist& value, const std::string& key) {
    SLXStoreLock lock(_plistPath);
    if (!lock.IsLocked()) {
        _lastError = lock.Error();
        return false;
    }
    m_fd = lock.GetDescriptor();
    qvpPlist d;
    std::string why;
    const SLXStoreReadResult r = SLXStoreRead(_plistPath, d, &why);
    bool ok = r == SLXStoreReadResult::Loaded;
    if (ok) {
        d.Set(key, value);
        // A writer stores only what its readers take for a setting.
        std::string fault;
        ok = SLXStoreHoldsSettings(_plistPath, d, &fault);
        if (!ok) why = "cannot write " + _plistPath + " (" + fault + ")";
        else ok = SLXStoreWrite(_plistPath, d, &why);
    } else {
        why = r == SLXStoreReadResult::Missing ? "no file " + _plistPath : SLXStoresReadFailure(_plistPath, why);
    }
    m_fd = -1;
    if (ok) _lastError.clear();
    else _lastError = why;
    return ok;
}

bool PreferenceControl::startOverAllExistedMonitor() {
    _lastError.clear();
    return SLXStartOverMonitorFiles(_lastError);
}

std::set<std::string> SLXDisplaySettingsFileNames() {
    std::set<std::string> names;
    const auto add = [&names](const std::string& identifier) {
        if (identifier.empty()) return;
        const std::string name = SLXMonitorFileName(identifier) + ".plist";
        if (name != kSLXStoresMonitorInfo && name != kSLXStoresSystemSetting && name != kSLXStoresLightboxSetting)
            names.insert(name);
    };
    // The displays on the desk, as the calibrator identifies them.
    if (auto backend = qvpDisplays()) {
        std::vector<qvpDisplayID> displays;
        if (backend->ActiveDisplays(64, displays) == qvpDisplayOK)
            for (qvpDisplayID display : displays) {
                uint32_t bus = 0;
                char vendor[4], model[14], serial[14];
                uint16_t productCode = 0;
                uint64_t serialNumber = 0;
                std::string identifier;
                if (get_monitor_info(display, bus, vendor, model, serial, productCode, serialNumber, nullptr,
                                     &identifier) == 0)
                    add(identifier);
            }
    }
    // The monitors the records know, on the desk or not.
    const std::string folder = qvpUserPath(kSLXStoresFolder);
    qvpPlist records;
    if (!folder.empty() &&
        SLXStoreRead(folder + "/" + kSLXStoresMonitorInfo, records) == SLXStoreReadResult::Loaded)
        for (const auto& [identifier, record] : records.GetDictionary()) {
            add(identifier);
            const qvpPlist* moni = record.IsDictionary() ? record.Find("MonI") : nullptr;
            if (moni && moni->IsString()) add(moni->GetString());
        }
    return names;
}

bool SLXStartOverMonitorFiles(std::string& why) {
    std::string folder = SLXStoresFolder(why);
    if (folder.empty()) return false;
    // Only the displays' own files: other property lists kept in the folder
    // (a user's copy of a display's file, a backup, another program's
    // settings) are no display's, whatever they hold.
    for (const std::string& name : SLXDisplaySettingsFileNames()) {
        std::string path = folder + "/" + name;
        // A display without a settings file has nothing to start over (and
        // gets no lock file).
        if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) continue;
        SLXStoreLock lock(path);
        if (!lock.IsLocked()) {
            why = lock.Error();
            return false;
        }
        qvpPlist d;
        std::string readWhy;
        SLXStoreReadResult r = SLXStoreRead(path, d, &readWhy);
        if (r == SLXStoreReadResult::Unreadable) {
            why = SLXStoresReadFailure(path, readWhy);
            return false;
        }
        // A file without the mark says nothing of a calibration, and one
        // that does not parse reads as not calibrated: its display's next
        // run sets it aside.
        if (r != SLXStoreReadResult::Loaded || !d.Find("IsCalibrated")) continue;
        const qvpPlist* calibrated = d.Find("IsCalibrated");
        if (calibrated->IsString() && calibrated->GetString() == "0") continue;
        d.Set("IsCalibrated", qvpPlist::String("0"));
        if (!SLXStoreWrite(path, d, &why)) return false;
    }
    return true;
}

// ---- SLXMonInfoControl ----

std::string SLXMonInfoControl::lastError() { return tMonInfoError; }

std::string SLXMonInfoControl::lastInitError() { return tMonInfoInitError; }

SLXMonInfoControl* SLXMonInfoControl::sharedMonInfoControl() {
    // Owned here, so a framework that is unloaded leaves nothing behind.
    static std::mutex creation;
    static std::unique_ptr<SLXMonInfoControl> instance;
    std::lock_guard<std::mutex> guard(creation);
    if (instance) return instance.get();
    std::string& why = tMonInfoInitError;
    why.clear();
    std::string folder = SLXStoresFolder(why);
    if (folder.empty()) return nullptr;
    // Nothing is read or written here: every read loads the file afresh,
    // and a missing file is made only by the first save, so a process that
    // only reads (a framework's status) leaves a deleted file missing for
    // the calibrator's next run to meet.
    instance.reset(new SLXMonInfoControl(folder + "/" + kSLXStoresMonitorInfo));
    return instance.get();
}

// Reads only: a file that cannot be read or is damaged leaves no records
// (and the reason in lastError) and stays as it is. A missing file holds
// none, and is read so without its lock (no lock file made beside it).
void SLXMonInfoControl::loadMonDataFromDisk() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string& why = tMonInfoError;
    why.clear();
    if (SLXStoresMissing(_plistPath)) {
        _prefs = qvpPlist::MakeDictionary();
        return;
    }
    SLXStoreLock lock(_plistPath, SLXStoreLock::kReading);
    if (lock.GaveUp()) {
        why = lock.Error();
        _prefs.reset();
        return;
    }
    m_fd = lock.GetDescriptor();
    qvpPlist d;
    std::string readWhy;
    const SLXStoreReadResult r = SLXStoreRead(_plistPath, d, &readWhy);
    if (r == SLXStoreReadResult::Loaded) {
        _prefs = std::move(d);
    } else if (r == SLXStoreReadResult::Missing) {
        _prefs = qvpPlist::MakeDictionary();
    } else {
        _prefs.reset();
        why = SLXStoresReadFailure(_plistPath, readWhy);
    }
    m_fd = -1;
}

bool SLXMonInfoControl::loadMonitorData(const std::string& identifier, qvpPlist& record) {
    loadMonDataFromDisk();
    std::lock_guard<std::mutex> guard(mutex_);
    record = qvpPlist();
    if (!_prefs) return false;
    const qvpPlist* r = _prefs->Find(identifier);
    if (!r) return false;
    record = *r;
    return true;
}

namespace {

// Whether a record the file holds is the record to be saved by its values:
// a number the file holds as a plist number (<integer>, <real>, as a plist
// editor or a script writes it) is the same value as the text the calibrator
// keeps for it, read by the one rule every reader reads it by
// (SLXNumberValue); every other value is the same as itself only.
bool SLXSameRecordValues(const qvpPlist& held, const qvpPlist& saved) {
    const auto number = [](const qvpPlist& value) {
        return value.GetType() == qvpPlistType::Integer || value.GetType() == qvpPlistType::Real;
    };
    if (held.GetType() != saved.GetType()) {
        // A number and a text, either way round, may be the same value; any
        // other two kinds are not (of two kinds that differ, one at least is
        // neither a text nor a number where neither is a number).
        if (!(number(held) || held.IsString()) || !(number(saved) || saved.IsString())) return false;
        const std::optional<double> a = SLXNumberValue(held, false), b = SLXNumberValue(saved, false);
        return a && b && *a == *b;
    }
    if (held.IsDictionary()) {
        const qvpPlist::Dictionary &a = held.GetDictionary(), &b = saved.GetDictionary();
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            const qvpPlist* other = saved.Find(key);
            if (!other || !SLXSameRecordValues(value, *other)) return false;
        }
        return true;
    }
    if (held.IsArray()) {
        const qvpPlist::Array &a = held.GetArray(), &b = saved.GetArray();
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!SLXSameRecordValues(a[i], b[i])) return false;
        return true;
    }
    return held == saved;
}

}  // namespace

bool SLXMonInfoControl::saveMonitorData(const qvpPlist& record) {
    std::string& why = tMonInfoError;
    why.clear();
    const qvpPlist* id = record.Find("MonI");
    if (!id || !id->IsString() || id->GetString().empty()) {
        why = "the record names no monitor (\"MonI\")";
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    SLXStoreLock lock(_plistPath);
    if (!lock.IsLocked()) {
        why = lock.Error();
        return false;
    }
    m_fd = lock.GetDescriptor();
    qvpPlist d;
    std::string readWhy;
    SLXStoreReadResult r = SLXStoreRead(_plistPath, d, &readWhy);
    bool ok = false;
    if (r == SLXStoreReadResult::Unreadable) {
        why = SLXStoresReadFailure(_plistPath, readWhy);
    } else if (r != SLXStoreReadResult::Unparsable ||
               (SLXStartOverMonitorFiles(why) && SLXStoreSetAside(_plistPath, &why))) {
        // A damaged file was kept aside, every monitor's settings file
        // started over first: the records start afresh.
        if (r != SLXStoreReadResult::Loaded) d = qvpPlist::MakeDictionary();
        // A record the file holds as it is saved (its values, however the
        // file writes its numbers) is not written again into a file its
        // owner edited (a comment, its encoding, numbers as plist numbers),
        // which the write would undo; a file that the write would leave byte
        // for byte the same (as the writer writes it) is written as before.
        const qvpPlist* held = r == SLXStoreReadResult::Loaded ? d.Find(id->GetString()) : nullptr;
        const bool same = held && SLXSameRecordValues(*held, record);
        qvpPlist written = d;
        written.Set(id->GetString(), record);
        // The text is made once, for the comparison and the write: a desk's
        // records of years take a while to write out.
        // Records that cannot be written (a date a list cannot hold, or not
        // memory enough for the text) are left as the file holds them where
        // they are the same, and the write says why where they are not.
        std::string xml, unwritable;
        const bool writable = qvpPlistToXML(written, xml, &unwritable);
        std::vector<uint8_t> bytes;
        ok = same && (!writable || (qvpReadWholeFile(_plistPath, bytes) &&
                                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != xml));
        if (!ok) {
            d = std::move(written);
            ok = SLXStoresWriteText(_plistPath, writable, xml, unwritable, &why);
        }
        if (ok) _prefs = std::move(d);
    }
    m_fd = -1;
    return ok;
}

bool SLXMonInfoControl::startOverAllMonitors() {
    std::string& why = tMonInfoError;
    why.clear();
    std::lock_guard<std::mutex> guard(mutex_);
    std::optional<qvpPlist> records;
    const bool ok = SLXStoresStartOverRecords(_plistPath, why, records);
    if (records) _prefs = std::move(records);
    return ok;
}

std::optional<qvpPlist> SLXMonInfoControl::allMonData() {
    loadMonDataFromDisk();
    std::lock_guard<std::mutex> guard(mutex_);
    return _prefs;
}
