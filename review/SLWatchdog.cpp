#include "SLWatchdog.h"

#include <fstream>
#include <sys/wait.h>
#include <thread>

#include "qvpAlert.h"
#include "qvpNotificationCenter.h"
#include "qvpPaths.h"
#include "qvpProcesses.h"
#include "qvpSystemLog.h"

namespace watchdog {

const char* const kAlertTitle = "Solvane Alert";
const char* const kAlertText =
    "Solvane-Orvista.app has been closed or quit unexpectedly.\nClick \"Relaunch\" to resume the service or click "
    "\"Cancel\".";

bool SLWatchdogStatIsZombie(const std::string& stat) {
    const std::string line = stat.substr(0, stat.find('\n'));
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

namespace {
// A zombie is not running.
bool SLWatchdogIsZombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    return SLWatchdogStatIsZombie(line);
}
}  // namespace

AppDelegate::AppDelegate(const SLReviewSettings& settings) : settings_(settings) {}

AppDelegate::~AppDelegate() {
    if (token_) qvpNotificationCenter::DefaultCenter().RemoveObserver(token_);
}

std::string AppDelegate::AgentPath() {
    return qvpSystemPath("Applications/Solvane Zuvevur/SLX Shell App/Tools/SolvaneVarivod-Orvista.app");
}

bool AppDelegate::AgentRunning() {
    for (const qvpProcessInfo& p : qvpRunningProcesses())
        if (p.name == "SolvaneVarivod-Orvista" && !SLWatchdogIsZombie(p.pid)) return true;
    return false;
}

bool AppDelegate::launchOrvista() {
    // Children of our own that ended are reaped (the launcher detaches the
    // agent, but nothing of ours stays a zombie).
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    bool ok = qvpLaunchApplication(AgentPath());
    if (!ok) {
        qvpSystemLog("Cannot launch " + AgentPath());
        _needAlert = true;  // reported at once by the next watch
        launchedAt_ = {};
        return false;
    }
    launchedAt_ = std::chrono::steady_clock::now();
    return true;
}

void AppDelegate::applicationDidFinishLaunching() {
    token_ = qvpNotificationCenter::DefaultCenter().AddObserver(
        "showAlert", [](const std::string&, const qvpUserInfo& info) {
            qvpAlert alert;
            auto it = info.find("AlertStr");
            alert.messageText = it == info.end() ? std::string() : it->second;
            alert.buttons = {"OK"};
            qvpRunAlertModal(alert);
        });
    _needAlert = true;
    bool launched = launchOrvista();
    if (!launched) runAlertModal(kAlertText);
    while (!stop_) waitTillAppExit();
}

void AppDelegate::waitTillAppExit() {
    for (;;) {
        if (stop_) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(settings_.pollInterval));
        // The process count of every look, only when asked for.
        if (settings_.debugLog)
            qvpSystemLogFormat("%lu", static_cast<unsigned long>(qvpRunningProcesses().size()));
        if (AgentRunning()) {
            _needAlert = true;
            launchedAt_ = {};
            continue;
        }
        // A just-started agent has a grace period before it counts as gone.
        if (launchedAt_ != std::chrono::steady_clock::time_point{} &&
            std::chrono::steady_clock::now() - launchedAt_ < std::chrono::duration<double>(settings_.launchGrace))
            continue;
        launchedAt_ = {};
        if (_needAlert) {
            runAlertModal(kAlertText);
            _needAlert = false;
        }
        return;
    }
}

void AppDelegate::runAlertModal(const std::string& text) {
    qvpAlert alert;
    alert.messageText = kAlertTitle;
    alert.informativeText = text;
    alert.buttons = {"Relaunch", "Cancel"};
    alert.iconPath = qvpApplicationResources() + "/AppICONSPNG.png";
    // A failed relaunch is reported at once: the same question again.
    while (!stop_ && qvpRunAlertModal(alert) == 0 && !launchOrvista()) {
    }
}

}  // namespace watchdog
