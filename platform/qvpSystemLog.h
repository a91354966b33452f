// The system log: lines go to syslog(3); a process may route them elsewhere
// (tests capture them).
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

// The text of a printf-style format and argument list (args is left
// untouched for the caller to end); empty when formatting fails.
std::string qvpFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// A number as the notes and messages write it: a whole number whole (up to
// 2^53), any other by "%g" (6 significant digits, no trailing zeros).
std::string qvpNumberText(double number);

void qvpSystemLog(const std::string& line);
// printf-style form.
void qvpSystemLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Replaces the sink; an empty function returns to syslog.
void qvpSetSystemLogSink(std::function<void(const std::string&)> sink);
// A sink that appends each line (and a line feed) to a file, so that another
// process can read them. A process whose environment names a file in
// QORVEL_SYSLOG_FILE starts with this sink on that file.
std::function<void(const std::string&)> qvpSystemLogFileSink(const std::string& path);
