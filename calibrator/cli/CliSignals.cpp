// The signals that cancel a run, and the waits they end.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "CliCommon.h"
#include "SLXSettingsStores.h"

std::atomic<bool> gCliInterrupted{false};
std::atomic<SLCalibrator*> gCliCalibrator{nullptr};

namespace {

// SIGINT, SIGTERM and SIGHUP: a cancel; SIGPIPE too (the reader of the
// output has gone, as `| head` does), which would otherwise end the run
// where it stands.
const int kCliCancelSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Written once a signal cancels the run: a terminal read on any thread sees
// it, whichever thread the signal was delivered to.
int gCliSignalPipe[2] = {-1, -1};

void CliOnInterrupt(int) {
    gCliInterrupted = true;
    if (gCliSignalPipe[1] >= 0) {
        const int saved = errno;
        const char byte = 1;
        (void)!::write(gCliSignalPipe[1], &byte, 1);
        errno = saved;
    }
    // The task looks at the request between patches and passes.
    if (SLCalibrator* calibrator = gCliCalibrator.load()) calibrator->requestCancel();
}

std::mutex gCliWaitMutex;
std::string gCliWaitedFor;
bool gCliWaitCancelled = false;

// The wait of a put-back: not cancelled by the signal that began it, but
// bounded.
SLXStoreLockWait CliPutBackWait() {
    SLXStoreLockWait wait;
    wait.waiting = [](const std::string& storePath) {
        std::fprintf(stderr,
                     "qorvel-calibrate: putting the files back as they were: waiting for the settings file %s, which "
                     "another process holds (its lock %s); the put-back finishes first (it gives up after %lld s)\n",
                     CliPath(storePath).c_str(), CliPath(storePath + ".lock").c_str(),
                     static_cast<long long>(kCliPutBackWaitLimit.count()));
    };
    wait.limit = kCliPutBackWaitLimit;
    return wait;
}

// The wait of the run, ended by the signals that cancel it.
SLXStoreLockWait CliCancellableWait() {
    SLXStoreLockWait wait;
    wait.waiting = [](const std::string& storePath) {
        {
            std::lock_guard<std::mutex> guard(gCliWaitMutex);
            gCliWaitedFor = storePath;
        }
        std::fprintf(stderr,
                     "qorvel-calibrate: waiting for the settings file %s, which another process holds (its lock %s); "
                     "Ctrl-C cancels\n",
                     CliPath(storePath).c_str(), CliPath(storePath + ".lock").c_str());
    };
    wait.cancelled = [] {
        if (!gCliInterrupted) return false;
        std::lock_guard<std::mutex> guard(gCliWaitMutex);
        gCliWaitCancelled = true;
        return true;
    };
    return wait;
}

}  // namespace

CliPutBackScope::CliPutBackScope() { SLXSetStoreLockWait(CliPutBackWait()); }

CliPutBackScope::~CliPutBackScope() { SLXSetStoreLockWait(CliCancellableWait()); }

bool CliStoreWaitCancelled(std::string* path) {
    std::lock_guard<std::mutex> guard(gCliWaitMutex);
    if (path) *path = gCliWaitCancelled ? gCliWaitedFor : std::string();
    return gCliWaitCancelled;
}

int CliSignalFd() { return gCliSignalPipe[0]; }

void CliInstallSignalHandlers() {
    if (gCliSignalPipe[0] < 0 && ::pipe2(gCliSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        gCliSignalPipe[0] = gCliSignalPipe[1] = -1;
    // A settings file that another process holds (a run stopped with Ctrl-Z
    // while it writes does) is waited for: said once, ended by the signals
    // that cancel a run.
    SLXSetStoreLockWait(CliCancellableWait());

    struct sigaction action {};
    action.sa_handler = CliOnInterrupt;
    sigemptyset(&action.sa_mask);
    // No restart: a call that waits ends on the cancel rather than waits
    // on. The output's writes go on past the interrupt themselves
    // (CliWriteWhole), so a report held up by a paused terminal or a slow
    // pipe is written whole.
    action.sa_flags = 0;
    sigset_t interrupt;
    sigemptyset(&interrupt);
    for (int signal : kCliCancelSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&interrupt, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}
