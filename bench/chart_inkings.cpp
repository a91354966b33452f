// Making the built-in test charts through the chart-inkings factory, and the
// standard-chart test of a measured chart.
//
// Bounds (one core, release build): every listed chart of every channel count
// plus the CMYKRGB large and medium charts in 150 ms in all, none over 30 ms;
// qvIsStandardChart of FOGRA39L.ti3 within 10 ms, of a seven-channel chart
// that matches nothing within 100 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartInkings/qvChartInkingsFactory.h"
#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"

namespace {

std::vector<std::string> ChartInkingsBenchNames() {
    std::vector<std::string> names;
    for (uint32_t n = 1; n <= 7; ++n) {
        qvDictionary options;
        options.AddUInt32("Channels", n);
        for (const std::string& name : qvChartInkingsFactory::FindAvailableCharts(options)) names.push_back(name);
    }
    names.push_back("CMYKRGB large chart");
    names.push_back("CMYKRGB medium chart");
    return names;
}

void BM_AllCharts(benchmark::State& state) {
    const std::vector<std::string> names = ChartInkingsBenchNames();
    size_t patches = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            const std::vector<qvDeviceCoord> chart = qvChartInkingsFactory::CreateChartInkings(name);
            patches += chart.size();
            benchmark::DoNotOptimize(chart.data());
        }
    }
    state.counters["charts"] = static_cast<double>(names.size());
    state.counters["patches"] = benchmark::Counter(static_cast<double>(patches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AllCharts)->Unit(benchmark::kMillisecond);

void BM_OneChart(benchmark::State& state) {
    const std::string name = ChartInkingsBenchNames()[static_cast<size_t>(state.range(0))];
    state.SetLabel(name);
    for (auto _ : state) {
        const std::vector<qvDeviceCoord> chart = qvChartInkingsFactory::CreateChartInkings(name);
        benchmark::DoNotOptimize(chart.data());
    }
}
BENCHMARK(BM_OneChart)->DenseRange(0, static_cast<int64_t>(ChartInkingsBenchNames().size()) - 1)->Unit(benchmark::kMillisecond);

void BM_IsStandardFogra39(benchmark::State& state) {
    const std::string path = "/usr/share/color/icc/FOGRA39L.ti3";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("FOGRA39L.ti3 is not installed");
        return;
    }
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(path));
    bool standard = false;
    for (auto _ : state) standard = qvIsStandardChart(*chart);
    state.counters["standard"] = standard ? 1 : 0;
}
BENCHMARK(BM_IsStandardFogra39)->Unit(benchmark::kMillisecond);

void BM_IsStandardSevenChannelNoMatch(benchmark::State& state) {
    // The CMYKRGB compact chart without one of its patches matches no standard chart.
    std::vector<qvDeviceCoord> patches = qvChartInkingsFactory::CreateChartInkings("CMYKRGB Compact chart");
    const qvDeviceCoord dropped = patches[10];
    std::erase(patches, dropped);
    const qvDeviceSpace space(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                                      qvColorantBlack, qvColorantRed, qvColorantGreen,
                                                      qvColorantBlue});
    qvChartData chart;
    chart.SetLabData(space, patches, std::vector<qvLabTriple>(patches.size(), qvLabTriple{50, 0, 0}));
    bool standard = true;
    for (auto _ : state) standard = qvIsStandardChart(chart);
    state.counters["standard"] = standard ? 1 : 0;
}
BENCHMARK(BM_IsStandardSevenChannelNoMatch)->Unit(benchmark::kMillisecond);

}  // namespace
