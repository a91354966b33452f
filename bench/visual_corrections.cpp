// The Hung-Berns visual correction on one core: InverseCorrect as
// evaluations per second (target 5 M/s or more) and the time of one Correct,
// the minimiser's inversion (target 20 us or less); and the black-point
// compensation connector's Convert.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Connectors/qvBPCConnector.h"
#include "GamutMapping/qvHungBernsVisualCorrection.h"

namespace {

// The InverseCorrect and Convert benchmarks walk the whole set in each iteration, so their rates
// multiply the iterations by this count.
constexpr size_t kVisualCount = 4096;

// The seed is fixed, so each call returns the same 4096 colours and the benchmarks work on equal
// input. Lightness runs from 0 to 100, chroma from 0 to 120, over the full hue circle.
std::vector<qvLabTriple> VisualSamples() {
    std::vector<qvLabTriple> values;
    values.reserve(kVisualCount);
    uint32_t state = 271828;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Shifting out the low 8 bits, the least random ones of such a generator, leaves 24 bits;
        // divided by 2^24 they give a value from 0 up to but never reaching 1.
        return (state >> 8) / double(1u << 24);
    };
    for (size_t i = 0; i < kVisualCount; ++i) {
        const double chroma = 120.0 * next();
        const double hue = 6.283185307179586 * next();
        values.push_back({100.0 * next(), chroma * std::cos(hue), chroma * std::sin(hue)});
    }
    return values;
}

void BM_HungBernsInverseCorrect(benchmark::State& state) {
    const std::vector<qvLabTriple> input = VisualSamples();
    qvHungBernsVisualCorrection correction;
    for (auto _ : state) {
        double sum = 0.0;
        for (const qvLabTriple& lab : input) sum += correction.InverseCorrect(lab).a;
        // The sum makes each result count, so the compiler cannot drop the calls.
        benchmark::DoNotOptimize(sum);
    }
    state.counters["evaluations/s"] =
        benchmark::Counter(double(state.iterations()) * kVisualCount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HungBernsInverseCorrect);

void BM_HungBernsCorrect(benchmark::State& state) {
    const std::vector<qvLabTriple> input = VisualSamples();
    qvHungBernsVisualCorrection correction;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(correction.Correct(input[i]).a);
        // Steps through the samples one per iteration and wraps from 4095 to 0, so the time
        // averages over many colours.
        i = (i + 1) % input.size();
    }
    // Time per iteration is the time of one Correct.
    state.counters["corrections/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HungBernsCorrect);

void BM_BPCConvert(benchmark::State& state) {
    const std::vector<qvLabTriple> input = VisualSamples();
    qvBPCConnector bpc(qvD50White, 12.0, 3.0, true);
    const qvDeviceCoord none(0);
    qvLabTriple out;
    for (auto _ : state) {
        double sum = 0.0;
        for (const qvLabTriple& lab : input) {
            bpc.Convert(none, lab, out);
            sum += out.L;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["evaluations/s"] =
        benchmark::Counter(double(state.iterations()) * kVisualCount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BPCConvert);

}  // namespace
