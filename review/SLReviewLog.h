// The agent's log window and its one logging entry.
#pragma once

#include <string>

#include "qvpAgentUi.h"

namespace agent {

class LogViewController {
public:
    explicit LogViewController(qvpAgentUi& ui) : ui_(ui) {}
    // Read-only text view: nothing to set up headless.
    void awakeFromNib() {}
    // One line "text \n" in the level's colour (1 yellow, 2 red, any other
    // black), also written to the system log. Callable from any thread.
    void printLog(const std::string& text, int level);
    void clearLog();
    static qvpTextColour ColourOfLevel(int level);

private:
    qvpAgentUi& ui_;
};

// The log window of the running agent (the shared headless UI's).
LogViewController& SharedLog();

}  // namespace agent

// printf-style shorthand for the shared log window.
void SLLogf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Lines about single frames and status passes, which a busy agent makes by
// the thousand: written (to the log window, at level 0) only while debug
// logging is on. Connections and images are logged at the default level.
void SLSetDebugLog(bool on);
bool SLDebugLog();
void SLLogDebugf(const char* format, ...) __attribute__((format(printf, 1, 2)));
