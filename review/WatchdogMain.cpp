// SLTaskMonitor: keeps the review agent running.
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "SLWatchdog.h"
#include "qvpAlert.h"
#include "qvpPaths.h"
#include "qvpPlist.h"

int main() {
    qvpPlistShareOneAllocatorArena();  // before any thread: its saves' room is had where it is asked
    if (qvpApplicationResources().empty()) {
        char exe[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            std::string path(exe, size_t(n));
            qvpSetApplicationResources(path.substr(0, path.find_last_of('/')) + "/Resources");
        }
    }
    std::vector<std::string> faults;
    SLReviewSettings settings = SLReadReviewSettings(nullptr, &faults);
    // The agent refuses settings that hold a value that is no setting: it is
    // not launched (nor relaunched without end) on them.
    if (!faults.empty()) {
        for (const std::string& f : faults) std::fprintf(stderr, "SLTaskMonitor: %s\n", f.c_str());
        return 1;
    }
    // Without a window system nobody answers the relaunch alert: the default
    // button does, or the one the settings name.
    qvpSetAlertDefaultAnswer(settings.alertAnswer);
    watchdog::AppDelegate app(settings);
    app.applicationDidFinishLaunching();
    return 0;
}
