// Linked into every fuzz target (with -Wl,--wrap=LLVMFuzzerTestOneInput):
// where QV_FUZZ_CPU_SECONDS is set, an input that takes more than that many
// seconds of the process's CPU time stops the run as a crash, so libFuzzer
// keeps it and prints its stack. The smoke runs set it in place of libFuzzer's
// -timeout, which counts wall-clock seconds: there, an input that takes half a
// second of CPU can wait many seconds for a core on a slow or busy machine
// (the smoke runs share theirs, at the lowest priority, with the N-colour
// figures). An input that blocks takes no CPU time: where QV_FUZZ_WALL_SECONDS
// is set too (a generous limit, far past any wait for a core), an input that
// runs longer than that many seconds of the wall clock is stopped as a hang,
// kept as a crash is. Without the variables the input runs as libFuzzer's
// options say.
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
const char kQvFuzzWallMessage[] =
    "\n==qv fuzz== hang: the input ran longer than QV_FUZZ_WALL_SECONDS of the wall clock\n";

// Only async-signal-safe calls: the message, then libFuzzer's crash handler
// (which keeps the input) through SIGABRT.
void qvFuzzLimitReached(const char* message, size_t size) {
    ssize_t written = write(STDERR_FILENO, message, size);
    (void)written;
    abort();
}
void qvFuzzCpuLimitReached(int) { qvFuzzLimitReached(kQvFuzzCpuMessage, sizeof kQvFuzzCpuMessage - 1); }
void qvFuzzWallLimitReached(int) { qvFuzzLimitReached(kQvFuzzWallMessage, sizeof kQvFuzzWallMessage - 1); }

[[noreturn]] void qvFuzzLimitRefused(const char* message, size_t size) {
    ssize_t written = write(STDERR_FILENO, message, size);
    (void)written;
    _exit(2);
}

// One limit per input: the variable's seconds on a clock, its signal caught
// by reached. Unset, no limit; any value but a whole number of seconds from 1
// to 86400 stops the run before its first input (0 would turn the limit off).
struct qvFuzzLimit {
    timer_t timer{};
    long seconds = 0;
    qvFuzzLimit(const char* variable, clockid_t clock, int signal, void (*reached)(int)) {
        const char* text = getenv(variable);
        if (!text || !*text) return;
        char* end = nullptr;
        const long value = strtol(text, &end, 10);
        if (*end || value <= 0 || value > 86400) {
            static const char prefix[] = "==qv fuzz== ";
            static const char bad[] = " holds no whole number of seconds from 1 to 86400\n";
            ssize_t written = write(STDERR_FILENO, prefix, sizeof prefix - 1);
            written = write(STDERR_FILENO, variable, strlen(variable));
            (void)written;
            qvFuzzLimitRefused(bad, sizeof bad - 1);
        }
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = reached;
        sigemptyset(&action.sa_mask);
        struct sigevent event;
        memset(&event, 0, sizeof event);
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = signal;
        if (sigaction(signal, &action, nullptr) != 0 || timer_create(clock, &event, &timer) != 0) {
            static const char failed[] = "==qv fuzz== the time limit of an input could not be set\n";
            qvFuzzLimitRefused(failed, sizeof failed - 1);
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
    static const qvFuzzLimit cpu("QV_FUZZ_CPU_SECONDS", CLOCK_PROCESS_CPUTIME_ID, SIGXCPU, qvFuzzCpuLimitReached);
    // Not SIGALRM: libFuzzer's own -timeout takes that.
    static const qvFuzzLimit wall("QV_FUZZ_WALL_SECONDS", CLOCK_MONOTONIC, SIGVTALRM, qvFuzzWallLimitReached);
    cpu.Arm(true);
    wall.Arm(true);
    const int result = __real_LLVMFuzzerTestOneInput(data, size);
    wall.Arm(false);
    cpu.Arm(false);
    return result;
}
