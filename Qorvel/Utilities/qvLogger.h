// The process-wide logging facility: levels 1 (errors, always written) to 4
// (debugging detail), registered loggers, the named file log with rotation,
// stack traces and fatal-signal logging.
#pragma once

#include <cstdint>
#include <string>

#include "Utilities/qvPath.h"

class qvLogger {
public:
    virtual ~qvLogger();
    // Records one line.
    virtual void Write(int32_t level, const std::string& line) = 0;

    // Passes "[<thread id>] " + text to every registered logger, the last
    // registered first, unless level is above the global level.
    static void Log(int32_t level, const std::string& text);
    // Sets the global level, clamped to 1..4.
    static void SetLevel(int32_t level);
    static int32_t GetLevel();
    // Whether a line of this level would reach a logger now, read without the
    // lock: callers skip composing lines that nobody takes.
    static bool IsLogged(int32_t level);
    // Appends a logger, which the facility then owns; null is ignored.
    static void RegisterLogger(qvLogger* logger);
    // Deletes every registered logger, the last registered first.
    static void RemoveAllLoggers();
    // Mode 0: a named file log at path; 1: also stack traces when exceptions are
    // constructed; 2 to 4: also the fatal-signal handlers.
    static void SetUpFileLogging(const std::string& path, int32_t mode);
    // The folder of the first named file log that opened; empty without one.
    static std::string GetLogFolder();
};

// Appends lines to a named file, which it rotates once it exceeds 50 MiB,
// keeping at most four earlier generations "<name>.1" (newest) to "<name>.4".
class qvNamedFileLog : public qvLogger {
public:
    explicit qvNamedFileLog(const std::string& path);
    ~qvNamedFileLog() override;
    void Write(int32_t level, const std::string& line) override;
    // Empty when the file could not be opened.
    const qvPath& GetPath() const { return path_; }

    static constexpr long long kRotationSize = 52428800;

private:
    void Rotate();

    qvPath path_;
    int signalSlot_ = -1;
};

// Logs the current call stack at level 1 when stack traces are switched on.
void printStackTrace();

namespace qvLoggerDetail {
// The line that describes one frame's symbol text in a stack trace.
std::string DescribeFrame(const std::string& symbolText);
// The level's name in named-file-log lines.
const char* LevelName(int32_t level);
}  // namespace qvLoggerDetail
