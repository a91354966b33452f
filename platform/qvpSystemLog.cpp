#include "qvpSystemLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <vector>

namespace {
std::mutex& qvpSystemLogMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& qvpSystemLogSinkRef() {
    static std::function<void(const std::string&)> sink;
    return sink;
}
}  // namespace

void qvpSystemLog(const std::string& line) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(qvpSystemLogMutex());
        sink = qvpSystemLogSinkRef();
    }
    if (sink)
        sink(line);
    else
        ::syslog(LOG_NOTICE, "%s", line.c_str());
}

void qvpSystemLogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    qvpSystemLog(text);
}

void qvpSetSystemLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(qvpSystemLogMutex());
    qvpSystemLogSinkRef() = std::move(sink);
}
