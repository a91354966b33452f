// SolvaneVarivod-Orvista: the review agent.
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "AgentShell.h"
#include "qvpPaths.h"
#include "qvpPlist.h"

namespace {
volatile std::sig_atomic_t g_AgentStop = 0;
void AgentMainSignal(int) { g_AgentStop = 1; }
}  // namespace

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
    struct sigaction sa = {};
    sa.sa_handler = AgentMainSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> problems, faults;
    SLReviewSettings settings = SLReadReviewSettings(&problems, &faults);
    // Settings that are not its owner's are not served under.
    if (!faults.empty()) {
        for (const std::string& f : faults) std::fprintf(stderr, "SolvaneVarivod-Orvista: %s\n", f.c_str());
        return 1;
    }
    agent::AppDelegate app(settings);
    for (const std::string& p : problems) app.logViewController().printLog(p, 1);
    app.applicationDidFinishLaunching();
    while (!g_AgentStop) ::usleep(50000);
    app.applicationWillTerminate();
    return 0;
}
