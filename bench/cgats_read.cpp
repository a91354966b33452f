// Reading a large spectral chart: 10,000 patches of CMYK values and 36
// spectral bands, reported in rows per second.
#include <benchmark/benchmark.h>

#include <string>

#include "ChartReaders/qvCGATSReader.h"

namespace {

// Builds a CGATS text in memory and times parsing it, so no file access is measured. Values come
// from the row and column indices alone, which makes every run read identical text.
std::string LargeChart(int patches) {
    std::string text = "CGATS.5\nORIGINATOR \"bench\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    for (int w = 380; w <= 730; w += 10) text += " SPECTRAL_NM_" + std::to_string(w);
    text += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(patches) + "\nBEGIN_DATA\n";
    for (int i = 0; i < patches; ++i) {
        text += std::to_string(i + 1);
        for (int c = 0; c < 4; ++c) text += " " + std::to_string((i * (c + 3)) % 101);
        // Adding 100 gives three digits and substr(1) drops the first, so the fraction always has
        // two: row 0, band 1 gives 107 and is written 0.07.
        for (int b = 0; b < 36; ++b) text += " 0." + std::to_string(100 + (i + b * 7) % 800).substr(1);
        text += "\n";
    }
    text += "END_DATA\n";
    return text;
}

void BM_ReadSpectralChart(benchmark::State& state) {
    const int patches = static_cast<int>(state.range(0));
    const std::string text = LargeChart(patches);
    for (auto _ : state) {
        qvCGATSReader reader;
        auto chart = reader.ReadChartDataFromString(text);
        benchmark::DoNotOptimize(chart.Get());
    }
    state.SetItemsProcessed(state.iterations() * patches);
    // The counter holds one iteration's rows; the flag multiplies it by the iterations and divides
    // by time.
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(patches), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_ReadSpectralChart)->Arg(10000)->Unit(benchmark::kMillisecond);
