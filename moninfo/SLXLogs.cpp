/*
 * Writes the program's log files and posts texts for the user interface as notifications.
 * SLWorkLogger keeps one current file name, chosen by setType, and stamps each line before
 * appending it; framework lines go to a file per day instead. Both paths end in SLXAppendToFile,
 * which opens, locks, writes and closes the file for each line, so no descriptor stays open
 * between lines. Failures to write are reported to the system log and not to the caller.
 */
#include "SLXLogs.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "SLXDate.h"
#include "qvpNotificationCenter.h"
#include "qvpPaths.h"
#include "qvpPlist.h"
#include "qvpSystemLog.h"

namespace {

// Off until SLXSetFrameworkLogging turns it on; atomic because lines may be logged from several
// threads.
std::atomic<bool> gSLXLogsFrameworkLogging{false};

// A path without a slash lies in the current folder, hence ".".
std::string SLXLogsFolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The tags are equally wide, so the dates after them line up.
const char* SLXLogsTag(int type) {
    switch (type) {
    case 0: return "[INF] ";
    case 1: return "[ERR] ";
    case 2: return "[RST] ";
    case 3: return "[DAT] ";
    case 4: return "[PRC] ";
    default: return "[   ] ";
    }
}

void SLXLogsPostText(const char* name, const char* key, const std::string& text) {
    qvpNotificationCenter::DefaultCenter().Post(name, {{key, text}});
}

}  // namespace

std::string SLXLogFolder() { return qvpUserPath("Library/Logs/Solvane Zuvevur/LogFiles"); }

std::string SLXFrameworkLogFolder() {
    // Without a home folder there is no log folder, and no file is named
    // at the file system's root instead.
    const std::string folder = SLXLogFolder();
    return folder.empty() ? folder : folder + "/FrameworkLogs";
}

void SLXSetFrameworkLogging(bool on) { gSLXLogsFrameworkLogging = on; }

bool SLXFrameworkLoggingEnabled() { return gSLXLogsFrameworkLogging; }

// The switch is tested before formatting, so a disabled log costs almost nothing.
void SLXFrameworkLogLine(const char* format, ...) {
    if (!gSLXLogsFrameworkLogging) return;
    va_list args;
    va_start(args, format);
    std::string message = qvpFormatV(format, args);
    va_end(args);
    // The finished message goes through "%s", so a percent sign in it is not taken as a format
    // again.
    CocoaCommonUtilities::frameworkLog("%s", message.c_str());
}

// The lock of a log file is held by another process only while it writes a
// line. A process stopped (Ctrl-Z) or hung while holding it must not hold up
// every other run: past a short wait the line is written without the lock,
// O_APPEND still putting it whole at the end, and once a wait has run out the
// next lines take the lock only when it is free at once.
namespace {
constexpr int kSLXLogLockWaitMs = 250;
// Shared by all files this process appends to: a wait that ran out on one shortens the next wait
// on another.
std::atomic<bool> gSLXLogLockStuck{false};
}  // namespace

bool SLXAppendToFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool locked = false;
    // Up to 250 tries about a millisecond apart, roughly a quarter of a second; a single try once
    // a wait has run out.
    const int tries = gSLXLogLockStuck.load() ? 1 : kSLXLogLockWaitMs;
    for (int i = 0; i < tries; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        if (errno == EINTR) continue;
        // EWOULDBLOCK means another holder and is worth retrying; any other error ends the call
        // with nothing written.
        if (errno != EWOULDBLOCK) {
            ::close(fd);
            return false;
        }
        if (i + 1 < tries) ::usleep(1000);
    }
    // Getting the lock clears the flag again, so later lines go back to the full wait.
    gSLXLogLockStuck.store(!locked);
    bool ok = true;
    size_t done = 0;
    // write may take only part of the bytes, so the loop continues from what is done; an
    // interrupted call is repeated.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (locked) ::flock(fd, LOCK_UN);
    // close can report a delayed write error, which counts as a failed append.
    if (::close(fd) != 0) ok = false;
    return ok;
}

// ---- SLWorkLogger ----

SLWorkLogger* SLWorkLogger::sharedLogger() {
    // Built once, on first use, and starting on type 3, which logs no version line, so creating
    // the logger writes no file.
    static std::unique_ptr<SLWorkLogger> logger = [] {
        std::unique_ptr<SLWorkLogger> l(new SLWorkLogger());
        l->setType(3);
        return l;
    }();
    return logger.get();
}

// Types 0 to 2 start a new run file named with the time, such as "SL Calibrate 30:12:24 103000";
// type 3 uses one fixed name. Any other type leaves no current file, and lines are then dropped
// with a note in the system log.
bool SLWorkLogger::setType(int type) {
    static const char* const names[] = {"SL Calibrate ", "SL Monitor Check ", "SL System Check ", "SystemLog "};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_fileName.reset();
        if (type < 0 || type > 3) return true;
        std::string name = names[type];
        if (type != 3) name += SLXFormatDate(SLXNow(), "dd:MM:yy HHmmss");
        m_fileName = name;
        // Kept when the type later changes to 3 or to none, so runFilePath still finds the last
        // run's file.
        if (type != 3) runFileName_ = name;
    }
    // Logged after the lock is released: logWithType reaches currentFilePath, which takes mutex_
    // again, and a std::mutex must not be locked twice by one thread.
    if (type != 3)
        logWithType(0, "SL Version %s %s", qvpApplicationShortVersion().c_str(), qvpApplicationBuildVersion().c_str());
    return true;
}

// Empty when no file is chosen or there is no log folder; AppendLine relies on this to tell that
// it cannot write.
std::string SLWorkLogger::currentFilePath() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string folder = m_fileName ? SLXLogFolder() : std::string();
    return folder.empty() ? folder : folder + "/" + *m_fileName;
}

std::string SLWorkLogger::runFilePath() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string folder = runFileName_.empty() ? std::string() : SLXLogFolder();
    return folder.empty() ? folder : folder + "/" + runFileName_;
}

void SLWorkLogger::logWithType(int type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = qvpFormatV(format, args);
    va_end(args);
    // Only the first error since clearFirstError is kept, and it is kept even if its line cannot
    // be written. The lock ends with this block because AppendLine needs it.
    if (type == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (firstError_.empty()) firstError_ = message;
    }
    AppendLine(type, message);
}

std::string SLWorkLogger::firstError() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstError_;
}

void SLWorkLogger::clearFirstError() {
    std::lock_guard<std::mutex> lock(mutex_);
    firstError_.clear();
}

void SLWorkLogger::AppendLine(int type, const std::string& message) {
    std::string text;
    for (char c : message) {
        text += c;
        // Indents continuation lines, so that only a new entry starts with a tag at the margin.
        if (c == '\n') text.append(26, ' ');
    }
    std::string path = currentFilePath();
    if (path.empty()) {
        qvpSystemLog("Failed to create log file.");
        return;
    }
    std::string folder = SLXLogFolder();
    // A failure here is only noted; the append is still tried and reports its own error.
    if (!qvpMakeFolders(folder, 0755)) qvpSystemLog("Failed to create log file directory.");
    // The line break comes first, so the file ends without one and each entry begins on a fresh
    // line.
    std::string line = std::string("\n") + SLXLogsTag(type) + " " + SLXFormatDate(SLXNow(), "dd.MM.yy HH:mm:ss") +
                       " : " + text;
    if (!SLXAppendToFile(path, line))
        qvpSystemLogFormat("Error writing file at %s\n%s", path.c_str(), std::strerror(errno));
}

// ---- CocoaCommonUtilities ----

void CocoaCommonUtilities::frameworkLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = qvpFormatV(format, args);
    va_end(args);
    const std::string folder = SLXFrameworkLogFolder();
    if (folder.empty()) {
        qvpSystemLog("Failed to create log file directory.");
        return;
    }
    writeLogToFile(message, folder + "/SLFramework Log " + SLXFormatDate(SLXNow(), "dd.MM.yy") + ".txt");
}

void CocoaCommonUtilities::writeLogToFile(const std::string& message, const std::string& filePath) {
    if (!qvpMakeFolders(SLXLogsFolderOf(filePath), 0755)) qvpSystemLog("Failed to create log file directory.");
    std::string line = "\n " + SLXFormatDate(SLXNow(), "dd.MM.yy HH:mm:ss") + " : " + message;
    if (!SLXAppendToFile(filePath, line))
        qvpSystemLogFormat("Error writing file at %s\n%s", filePath.c_str(), std::strerror(errno));
}

std::string CocoaCommonUtilities::getSystemInfo() {
    std::string version;
    std::vector<uint8_t> bytes;
    if (qvpReadWholeFile("/etc/os-release", bytes)) {
        std::string text(bytes.begin(), bytes.end());
        size_t p = text.find("PRETTY_NAME=");
        if (p != std::string::npos) {
            size_t e = text.find('\n', p);
            // 12 is the length of "PRETTY_NAME="; the value runs to the end of the line, or of the
            // file, and loses its surrounding quotes.
            version = text.substr(p + 12, e == std::string::npos ? std::string::npos : e - p - 12);
            if (version.size() >= 2 && version.front() == '"' && version.back() == '"')
                version = version.substr(1, version.size() - 2);
        }
    }
    // Without a usable name in the file, the kernel's name and release stand in.
    if (version.empty()) {
        struct utsname u;
        if (::uname(&u) == 0) version = std::string(u.sysname) + " " + u.release;
    }
    // Zeroed and filled to one byte less than its size, so a cut-off host name still ends in a
    // null.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    long long pages = ::sysconf(_SC_PHYS_PAGES);
    long long pageSize = ::sysconf(_SC_PAGESIZE);
    // Shifting by 20 turns bytes into MB: 4194304 pages of 4096 bytes give 16384. sysconf returns
    // -1 for an unknown value, shown as 0.
    long long memory = pages > 0 && pageSize > 0 ? (pages * pageSize) >> 20 : 0;
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "System Info:\n            OS X Version: %s\n            Machine Name: %s\n            Memory: %lld MB",
                  version.c_str(), host, memory);
    return buf;
}

// Gives the heading alone when the display is not among the active ones or its bounds cannot be
// had.
std::string CocoaCommonUtilities::getScreenInfoWithDisplayId(qvpDisplayID display) {
    std::string text = "Monitor Info:";
    std::shared_ptr<qvpDisplayBackend> displays = qvpDisplays();
    std::vector<qvpDisplayID> active;
    qvpDisplayBounds b;
    if (displays->ActiveDisplays(64, active) == 0) {
        for (qvpDisplayID id : active) {
            if (id == display && displays->Bounds(id, b)) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "\n            Bounds: (h=%f, w=%f)", b.height, b.width);
                text += buf;
                break;
            }
        }
    }
    return text;
}

void CocoaCommonUtilities::showMessage(const std::string& text) { SLXLogsPostText("showMessage", "MsgStr", text); }

void CocoaCommonUtilities::showInstruction(const std::string& text) {
    SLXLogsPostText("showInstruction", "InstructionStr", text);
}

void CocoaCommonUtilities::showAlert(const std::string& text) { SLXLogsPostText("showAlert", "AlertStr", text); }

// Reads the file anew on each call. An unreadable file is logged as an error, and so can become
// the logger's firstError; a missing key or a value that is no string returns nothing without a
// log line.
std::optional<std::string> CocoaCommonUtilities::getResourceStringForKey(const std::string& key) {
    std::string resources = qvpApplicationResources();
    qvpPlist strings;
    if (resources.empty() ||
        !qvpPlistReadFile(resources + "/ResourceString.plist", strings, nullptr, nullptr, qvpPlistRoot::Dictionary) ||
        !strings.IsDictionary()) {
        SLWorkLogger::sharedLogger()->logWithType(1, "Can not find the ResourceString.plist.");
        return std::nullopt;
    }
    const qvpPlist* v = strings.Find(key);
    if (!v || !v->IsString()) return std::nullopt;
    return v->GetString();
}
