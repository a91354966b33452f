// One exported call through the whole frame: zuGetDictionarySInt32 with no
// logger (nothing is composed) and with a level-3 logging callback (every
// call's closing line is formatted and delivered), on 1 and 8 threads, each
// thread with its own key and dictionary.
#include <benchmark/benchmark.h>

#include <atomic>

#include "API/zuApi.h"

namespace {

std::atomic<long> gZuBenchLines{0};

void ZuBenchCount(uint32_t, const char*, void*) { gZuBenchLines.fetch_add(1, std::memory_order_relaxed); }

void ZuBenchGetSInt32(benchmark::State& state, bool logging) {
    if (state.thread_index() == 0) {
        zuAddLoggingCallback(3, logging ? &ZuBenchCount : nullptr, nullptr);
        zuSetLoggingLevel(logging ? 3 : 1);
    }
    zuHandle* key = zuCreateKey();
    zuHandle* dict = nullptr;
    zuCreateDictionary(key, &dict);
    zuAddDictionarySInt32(key, dict, "FunctionSelection", 3);
    int32_t value = 0;
    for (auto _ : state) {
        if (zuGetDictionarySInt32(key, dict, "FunctionSelection", &value) != 0) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    zuRelease(dict);
    zuRelease(key);
    if (state.thread_index() == 0) {
        zuAddLoggingCallback(0, nullptr, nullptr);
        zuSetLoggingLevel(1);
    }
}

void BM_zuGetDictionarySInt32_NoLogger(benchmark::State& state) { ZuBenchGetSInt32(state, false); }
void BM_zuGetDictionarySInt32_Level3Callback(benchmark::State& state) { ZuBenchGetSInt32(state, true); }

BENCHMARK(BM_zuGetDictionarySInt32_NoLogger)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_zuGetDictionarySInt32_Level3Callback)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
