// A fuzz target for the per-input CPU time limit of the fuzz targets
// (fuzz/support/qvFuzzCpuLimit.cpp): the input "compute" keeps a core busy
// for up to 5 seconds of CPU time, the input "wait" sleeps for 2 seconds.
// Under QV_FUZZ_CPU_SECONDS=1 the first must be stopped as a crash and the
// second must end well (fuzz/CMakeLists.txt runs both).
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

double qvProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input == "compute") {
        const double start = qvProcessCpuSeconds();
        volatile double sum = 0;
        while (qvProcessCpuSeconds() - start < 5)
            for (int i = 0; i < 100000; ++i) sum = sum + i * 0.5;
    } else if (input == "wait") {
        timespec two{2, 0};
        while (nanosleep(&two, &two) != 0) {
        }
    }
    return 0;
}
