// Printing processes of one, two and more inks. Run with taskset -c 0 for one
// core.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"

// ---- Monochrome: the printer profile of FOGRA39L's black ramp, every table.
namespace {

const char* const kMonoBenchFogra = "/usr/share/color/icc/FOGRA39L.ti3";

void MonochromeProfile(benchmark::State& state) {
    if (!std::filesystem::exists(kMonoBenchFogra)) {
        state.SkipWithError("FOGRA39L.ti3 is not installed");
        return;
    }
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(kMonoBenchFogra));
    qvDictionary modelOptions;
    modelOptions.AddSInt32("MonochromaticModelChannel", 3);
    qvProgressFunction progress(0.0, 100.0);
    const qvForwardModelPtr model = qvForwardModelFactory::CreateFromChart(*chart, progress, modelOptions);
    qvDictionary options;
    options.AddSInt32("Quality", static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        const qvICCProfilePtr profile = qvBuildPrinterProfile(model, options, qvProgressFunctionPtr());
        benchmark::DoNotOptimize(profile.Get());
    }
}
BENCHMARK(MonochromeProfile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
