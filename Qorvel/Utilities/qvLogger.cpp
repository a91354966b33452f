// Interim logging core: levels and registered loggers. Named file logs,
// rotation, stack traces and signal handling are added in this unit.
#include "Utilities/qvLogger.h"

#include <mutex>
#include <vector>

#include "System/qvMutex.h"

namespace {
struct Facility {
    qvMutex mutex;
    std::vector<qvLogger*> loggers;
    int32_t level = 1;
    ~Facility() {
        for (auto it = loggers.rbegin(); it != loggers.rend(); ++it) delete *it;
    }
};
Facility& facility() {
    static Facility f;
    return f;
}
}  // namespace

void qvLogger::Log(int32_t level, const std::string& text) {
    Facility& f = facility();
    std::lock_guard<qvMutex> lock(f.mutex);
    if (level > f.level) return;
    for (auto it = f.loggers.rbegin(); it != f.loggers.rend(); ++it) (*it)->Write(level, text);
}

void qvLogger::SetLevel(int32_t level) {
    Facility& f = facility();
    std::lock_guard<qvMutex> lock(f.mutex);
    f.level = level < 2 ? 1 : (level > 4 ? 4 : level);
}

int32_t qvLogger::GetLevel() {
    Facility& f = facility();
    std::lock_guard<qvMutex> lock(f.mutex);
    return f.level;
}

void qvLogger::RegisterLogger(qvLogger* logger) {
    if (logger == nullptr) return;
    Facility& f = facility();
    std::lock_guard<qvMutex> lock(f.mutex);
    f.loggers.push_back(logger);
}

void qvLogger::RemoveAllLoggers() {
    Facility& f = facility();
    std::lock_guard<qvMutex> lock(f.mutex);
    while (!f.loggers.empty()) {
        delete f.loggers.back();
        f.loggers.pop_back();
    }
}

void qvLogger::SetUpFileLogging(const std::string&, int32_t) {}

void printStackTrace() {}
