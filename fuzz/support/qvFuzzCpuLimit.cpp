// Linked into every fuzz target (with -Wl,--wrap=LLVMFuzzerTestOneInput):
// where QV_FUZZ_CPU_SECONDS is set, an input that takes more than that many
// seconds of the process's CPU time stops the run as a crash, so libFuzzer
// keeps it and prints its stack. The smoke runs set it in place of libFuzzer's
// -timeout, which counts wall-clock seconds: there, an input that takes half a
// second of CPU can wait many seconds for a core on a slow or busy machine
// (the smoke runs share theirs, at the lowest priority, with the N-colour
// figures). Without the variable the input runs as libFuzzer's options say.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const char kQvFuzzCpuMessage[] = "\n==qv fuzz== the input took more than QV_FUZZ_CPU_SECONDS of CPU time\n";

void qvFuzzCpuLimitReached(int) {
    // Only async-signal-safe calls: the message, then libFuzzer's crash
    // handler through SIGABRT.
    ssize_t written = write(STDERR_FILENO, kQvFuzzCpuMessage, sizeof kQvFuzzCpuMessage - 1);
    (void)written;
    abort();
}

struct qvFuzzCpuLimit {
    timer_t timer{};
    long seconds = 0;
    qvFuzzCpuLimit() {
        const char* text = getenv("QV_FUZZ_CPU_SECONDS");
        if (!text || !*text) return;
        char* end = nullptr;
        const long value = strtol(text, &end, 10);
        if (*end || value <= 0 || value > 86400) {
            static const char bad[] = "==qv fuzz== QV_FUZZ_CPU_SECONDS holds no whole number of seconds from 1 to 86400\n";
            ssize_t written = write(STDERR_FILENO, bad, sizeof bad - 1);
            (void)written;
            _exit(2);
        }
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = qvFuzzCpuLimitReached;
        sigemptyset(&action.sa_mask);
        struct sigevent event;
        memset(&event, 0, sizeof event);
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGXCPU;
        if (sigaction(SIGXCPU, &action, nullptr) != 0 ||
            timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0) {
            static const char failed[] = "==qv fuzz== the CPU time limit of an input could not be set\n";
            ssize_t written = write(STDERR_FILENO, failed, sizeof failed - 1);
            (void)written;
            _exit(2);
        }
        seconds = value;
    }
    void Arm(bool on) const {
        if (seconds == 0) return;
        struct itimerspec when;
        memset(&when, 0, sizeof when);
        if (on) when.it_value.tv_sec = seconds;
        timer_settime(timer, 0, &when, nullptr);
    }
};

}  // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qvFuzzCpuLimit limit;
    limit.Arm(true);
    const int result = __real_LLVMFuzzerTestOneInput(data, size);
    limit.Arm(false);
    return result;
}
