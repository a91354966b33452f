/*
 * Sends log lines to a replaceable sink, or to syslog when the sink is empty, and formats text for
 * them. The sink is one static std::function shared by the whole process and guarded by one mutex.
 * It is built on first use, when the environment is read, so a later change of the variable has no
 * effect.
 */
#include "qvpSystemLog.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <vector>

namespace {
std::mutex& qvpSystemLogMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)> qvpSystemLogInitialSink() {
    const char* path = std::getenv("QORVEL_SYSLOG_FILE");
    if (path && *path) return qvpSystemLogFileSink(path);
    return {};
}
// Callers hold qvpSystemLogMutex() while they use the returned reference.
std::function<void(const std::string&)>& qvpSystemLogSinkRef() {
    static std::function<void(const std::string&)> sink = qvpSystemLogInitialSink();
    return sink;
}
}  // namespace

// The sink is copied under the lock and called after it is released, so a sink may itself log or
// replace the sink without deadlock.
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

// vsnprintf uses up its argument list, so the measuring pass and the writing pass each get their
// own copy. The extra byte is for the terminator, which the returned string leaves out.
std::string qvpFormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    va_copy(copy, args);
    std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string qvpNumberText(double number) {
    char text[64];
    // A whole number whole, as a person wrote it (67108864, never
    // 6.71089e+07), up to 2^53, which a double holds exactly.
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) <= 9007199254740992.0)
        std::snprintf(text, sizeof text, "%.0f", number);
    else
        std::snprintf(text, sizeof text, "%g", number);
    return text;
}

void qvpSystemLogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = qvpFormatV(format, args);
    va_end(args);
    qvpSystemLog(text);
}

void qvpSetSystemLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(qvpSystemLogMutex());
    qvpSystemLogSinkRef() = std::move(sink);
}

std::function<void(const std::string&)> qvpSystemLogFileSink(const std::string& path) {
    struct File {
        int fd = -1;
        std::mutex mutex;
        ~File() {
            if (fd >= 0) ::close(fd);
        }
    };
    // Shared because qvpSystemLog copies the sink for each line; the descriptor closes when the
    // last copy is gone.
    auto file = std::make_shared<File>();
    file->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return [file](const std::string& line) {
        // A sink whose file did not open drops its lines.
        if (file->fd < 0) return;
        // Trailing line feeds are cut before one is added: "a\n\n" is written as "a\n".
        std::string text = line;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        text += "\n";
        std::lock_guard<std::mutex> lock(file->mutex);
        // One write per line, so lines of several processes do not mix.
        ssize_t n = ::write(file->fd, text.data(), text.size());
        (void)n;
    };
}
