// The work log of the calibrator's runs, the daily framework log and the
// small user-interface conveniences shared by the applications.
//
// Lines are appended with O_APPEND under an exclusive flock on the log file,
// so lines from several threads or processes never tear or get lost; a lock
// another process keeps (stopped or hung while it writes) is waited for a
// quarter of a second at most.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "SLXExport.h"
#include "qvpDisplay.h"

// "Library/Logs/Solvane Zuvevur/LogFiles" of the user who runs the process
// (qvpUserPath: "Solvane Zuvevur/LogFiles" in $XDG_STATE_HOME): each user's
// runs are logged where that user can write and find them.
SLX_EXPORT std::string SLXLogFolder();
// Its "FrameworkLogs" folder.
SLX_EXPORT std::string SLXFrameworkLogFolder();

// Whether this copy of the frameworks' code writes framework-log lines (the
// monitor-information framework does; the monitor-utilities one does not).
SLX_EXPORT void SLXSetFrameworkLogging(bool on);
SLX_EXPORT bool SLXFrameworkLoggingEnabled();
// A framework-log line, written only when framework logging is on.
void SLXFrameworkLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

class SLX_EXPORT SLWorkLogger {
public:
    // The process's logger; starts with type 3 (the fixed "SystemLog ").
    static SLWorkLogger* sharedLogger();

    // 0 "SL Calibrate ", 1 "SL Monitor Check ", 2 "SL System Check " followed
    // by the start time ("dd:MM:yy HHmmss"), 3 "SystemLog ". Runs 0 to 2
    // begin with the version line. Another type leaves no file: its lines
    // go to the system log only.
    bool setType(int type);
    // Appends one line: "\n", the tag, " ", "dd.MM.yy HH:mm:ss", " : ", the
    // message with every line feed followed by 26 spaces.
    void logWithType(int type, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The current file's path, empty when there is none.
    std::string currentFilePath();
    // The file of the latest run (types 0 to 2) this process started, kept
    // after the logger went back to the system log at the run's end; empty
    // before any run.
    std::string runFilePath();
    // The first error line (type 1) logged since the last clearFirstError,
    // empty when none: the cause a failed run gives when nothing else says.
    std::string firstError();
    void clearFirstError();

private:
    SLWorkLogger() = default;
    void AppendLine(int type, const std::string& message);

    std::mutex mutex_;
    std::optional<std::string> m_fileName;
    std::string runFileName_;
    std::string firstError_;
};

class SLX_EXPORT CocoaCommonUtilities {
public:
    // Appends one line to the day's "SLFramework Log dd.MM.yy.txt".
    static void frameworkLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Appends "\n", " ", the time, " : " and the message to any file,
    // creating its folder and the file when missing.
    static void writeLogToFile(const std::string& message, const std::string& filePath);
    static std::string getSystemInfo();
    static std::string getScreenInfoWithDisplayId(qvpDisplayID display);
    // Post "showMessage" ("MsgStr"), "showInstruction" ("InstructionStr")
    // and "showAlert" ("AlertStr") to the default notification centre.
    static void showMessage(const std::string& text);
    static void showInstruction(const std::string& text);
    static void showAlert(const std::string& text);
    // The key's value in the application's "ResourceString.plist".
    static std::optional<std::string> getResourceStringForKey(const std::string& key);
};

// Appends bytes to a file with O_APPEND under an exclusive flock, written
// without it when another process keeps the lock past a short wait; creates
// the file (0644) when missing. False on any failure.
bool SLXAppendToFile(const std::string& path, const std::string& bytes);
