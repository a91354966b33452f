// Throughput of the colour hot paths: XYZ to CIELab and the CIEDE2000
// difference, reported as evaluations per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ColorSpaces/qvSpectralConvert.h"

namespace {

// Three of the benches take both their input size and their rate from this count, so the loop
// bounds and the counters change together. The spectral bench has its own set of 256.
constexpr size_t kCount = 4096;

std::vector<qvXYZ> MakeXYZ() {
    std::vector<qvXYZ> values;
    values.reserve(kCount);
    uint32_t state = 12345;
    // The state wraps modulo 2^32 and its upper 24 bits are scaled to a number from 0 up to, but
    // not including, 1. From the seed 12345 the first state is 87628868, which gives 342300 /
    // 2^24, about 0.0204. The seed is fixed, so each call of MakeXYZ starts the same sequence.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1u << 24);
    };
    for (size_t i = 0; i < kCount; ++i) values.emplace_back(96.0 * next(), 100.0 * next(), 82.0 * next());
    return values;
}

void BM_XYZtoLab(benchmark::State& state) {
    const std::vector<qvXYZ> input = MakeXYZ();
    qvCIELabConvert convert;
    for (auto _ : state) {
        double sum = 0.0;
        for (const qvXYZ& xyz : input) sum += convert.XYZtoLab(xyz).L;
        benchmark::DoNotOptimize(sum);
    }
    // One iteration converts the whole set, so the iteration count is multiplied by its size;
    // kIsRate then divides by the elapsed time.
    state.counters["evaluations/s"] =
        benchmark::Counter(double(state.iterations()) * kCount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XYZtoLab);

void BM_LabtoXYZ(benchmark::State& state) {
    const std::vector<qvXYZ> xyz = MakeXYZ();
    qvCIELabConvert convert;
    std::vector<qvLabTriple> input;
    // The Lab inputs come from the forward conversion and are made before the timed loop, which
    // leaves only the inverse to be measured.
    for (const qvXYZ& v : xyz) input.push_back(convert.XYZtoLab(v));
    for (auto _ : state) {
        double sum = 0.0;
        for (const qvLabTriple& lab : input) sum += convert.LabtoXYZ(lab).y;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["evaluations/s"] =
        benchmark::Counter(double(state.iterations()) * kCount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LabtoXYZ);

void BM_CIEDE2000(benchmark::State& state) {
    const std::vector<qvXYZ> xyz = MakeXYZ();
    qvCIELabConvert convert;
    std::vector<qvLabTriple> labs;
    for (const qvXYZ& v : xyz) labs.push_back(convert.XYZtoLab(v));
    const qvDeltaE2000Distance metric;
    const qvDistanceMeasure& measure = metric;
    for (auto _ : state) {
        double sum = 0.0;
        // Neighbours are compared, so 4096 colours make 4095 pairs. The bound i + 1 < kCount keeps
        // the second index in range, and the rate below uses the same kCount - 1.
        for (size_t i = 0; i + 1 < kCount; ++i) sum += measure.SquaredDistance(labs[i], labs[i + 1]);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["evaluations/s"] =
        benchmark::Counter(double(state.iterations()) * (kCount - 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CIEDE2000);

void BM_SpectralToLab(benchmark::State& state) {
    qvSpectralConvert convert;
    std::vector<qvStdSpectrum> spectra;
    // The constructor argument rises in steps of 0.002 from 0.1 to 0.61.
    for (size_t i = 0; i < 256; ++i) spectra.emplace_back(0.002 * double(i) + 0.1);
    for (auto _ : state) {
        double sum = 0.0;
        for (const qvStdSpectrum& s : spectra) sum += convert.SpectralToLab(s).L;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["evaluations/s"] =
        benchmark::Counter(double(state.iterations()) * spectra.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpectralToLab);

}  // namespace
