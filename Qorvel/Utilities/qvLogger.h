// The process-wide logging facility: levels 1 (always) to 4 (most detail),
// registered loggers, stack traces and fatal-signal logging.
#pragma once

#include <cstdint>
#include <string>

class qvLogger {
public:
    virtual ~qvLogger() {}
    virtual void Write(int32_t level, const std::string& line) = 0;

    static void Log(int32_t level, const std::string& text);
    static void SetLevel(int32_t level);
    static int32_t GetLevel();
    static void RegisterLogger(qvLogger* logger);
    static void RemoveAllLoggers();
    static void SetUpFileLogging(const std::string& path, int32_t mode);
};

void printStackTrace();
