/*
 * Formats printf-style messages and passes each to one process-wide log object, which appends it
 * to the agent's window and repeats it in the system log. SLLogf and SLLogDebugf both end in
 * printLog; the debug form first consults an atomic switch that starts off.
 */
#include "SLReviewLog.h"

#include <atomic>
#include <cstdarg>

#include "qvpSystemLog.h"

namespace agent {

qvpTextColour LogViewController::ColourOfLevel(int level) {
    if (level == 1) return qvpTextColour::Yellow;
    if (level == 2) return qvpTextColour::Red;
    return qvpTextColour::Black;
}

void LogViewController::printLog(const std::string& text, int level) {
    qvpLogLine line;
    line.text = text + " \n";
    line.level = level;
    line.colour = ColourOfLevel(level);
    ui_.AppendLog(line);
    qvpSystemLog(line.text);
}

void LogViewController::clearLog() { ui_.ClearLog(); }

LogViewController& SharedLog() {
    // Built on the first call; C++ guarantees a single construction even when several threads race
    // here.
    static LogViewController log(qvpAgentUi::Shared());
    return log;
}

}  // namespace agent

void SLLogf(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = qvpFormatV(format, args);
    va_end(args);
    agent::SharedLog().printLog(text, level);
}

namespace {
std::atomic<bool> gSLDebugLog{false};
}

void SLSetDebugLog(bool on) { gSLDebugLog = on; }

bool SLDebugLog() { return gSLDebugLog; }

void SLLogDebugf(const char* format, ...) {
    // Tested before formatting, so a suppressed line costs little more than an atomic read.
    if (!gSLDebugLog) return;
    va_list args;
    va_start(args, format);
    std::string text = qvpFormatV(format, args);
    va_end(args);
    agent::SharedLog().printLog(text, 0);
}
