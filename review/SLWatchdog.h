// The watchdog: starts the review agent and asks whether to relaunch it when
// it has gone.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "SLReviewSettings.h"

namespace watchdog {

extern const char* const kAlertTitle;
extern const char* const kAlertText;

// Whether the text of a /proc/<pid>/stat file tells of a process that has
// ended (a zombie, or one being taken down): the state letter after the
// command name's closing parenthesis is 'Z' or 'X'.
bool SLWatchdogStatIsZombie(const std::string& stat);

class AppDelegate {
public:
    explicit AppDelegate(const SLReviewSettings& settings);
    ~AppDelegate();

    // Registers for "showAlert", launches the agent and watches until
    // RequestStop (the real program never stops).
    void applicationDidFinishLaunching();
    void applicationWillTerminate() {}
    bool launchOrvista();
    // One watch: returns when the agent is not running.
    void waitTillAppExit();
    void runAlertModal(const std::string& text);
    void RequestStop() { stop_ = true; }

    static std::string AgentPath();
    static bool AgentRunning();

private:
    SLReviewSettings settings_;
    bool _needAlert = false;
    std::chrono::steady_clock::time_point launchedAt_{};
    std::atomic<bool> stop_{false};
    int token_ = 0;
};

}  // namespace watchdog
