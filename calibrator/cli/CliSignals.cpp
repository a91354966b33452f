// The signals that cancel a run, and the display's lock that keeps a second
// run of the same display away.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CliCommon.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "qvpPaths.h"

std::atomic<bool> gCliInterrupted{false};
std::atomic<SLCalibrator*> gCliCalibrator{nullptr};

namespace {

// SIGINT, SIGTERM and SIGHUP: a cancel; SIGPIPE too (the reader of the
// output has gone, as `| head` does), which would otherwise end the run
// where it stands.
const int kCliCancelSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void CliOnInterrupt(int) {
    gCliInterrupted = true;
    // The task looks at the request between patches and passes.
    if (SLCalibrator* calibrator = gCliCalibrator.load()) calibrator->requestCancel();
}

}  // namespace

void CliInstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = CliOnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a terminal read ends on an interrupt
    sigset_t interrupt;
    sigemptyset(&interrupt);
    for (int signal : kCliCancelSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&interrupt, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}

// The lock of the display for this run: an advisory lock on a file in
// the settings folder, held until the process ends. A second run of the
// same display is refused rather than left to change it at once.
bool CliApplication::LockDisplay(std::string& error) {
    const std::string identifier = MonitorIdentifier(display_);
    const std::string folder = SLXSettingsFolder();
    if (folder.empty()) {
        error = "the settings folder cannot be made under the home folder " + CliPath(qvpHomeFolder());
        return false;
    }
    const std::string path = folder + "/" + SLXMonitorFileName(identifier) + ".lock";
    lockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) {
        error = "cannot write to the settings folder " + CliPath(folder) + " (" + std::strerror(errno) +
                "): nothing was changed";
        return false;
    }
    while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error = "cannot lock " + CliPath(path) + " (" + std::strerror(errno) + ")";
            return false;
        }
        char text[32] = {0};
        const ssize_t n = ::pread(lockFd_, text, sizeof(text) - 1, 0);
        const long holder = n > 0 ? std::strtol(text, nullptr, 10) : 0;
        error = CliFormat("display %u is in use by another run", display_) +
                (holder > 0 ? CliFormat(" (process %ld)", holder) : std::string()) +
                ": nothing was changed; run again when it has ended";
        return false;
    }
    // The holder's number serves only the message of a refused run, so
    // a failure to write it is no failure of the lock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lockFd_, 0) == 0) (void)::pwrite(lockFd_, pid.data(), pid.size(), 0);
    return true;
}
