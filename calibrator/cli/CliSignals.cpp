// The signals that cancel a run.
#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "CliCommon.h"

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
