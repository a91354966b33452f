// Printing processes of one, two and more inks. Run with taskset -c 0 for one
// core.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvMonochromaticPrinterProfileBuilder.h"
#include "Qorvel/ProfileBuilders/MonoProfileOracle.h"
#include "System/qvFileStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"

// ---- Monochrome: printer profiles of FOGRA39L's black ramp and of the grey
// profile Gray-CIE_L.icc, every table, at Quality 0 and 1 (the default grids).
// After the timed build the profile is read by LittleCMS: AToB1 against the
// media-relative model at 256 tints, BToA1 -> AToB1 of those colours (dE00)
// and 'kTRC' against the relative L* / 100, as counters.
namespace {

const char* const kMonoBenchFogra = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kMonoBenchGrey = "/usr/share/color/icc/Gray-CIE_L.icc";

qvForwardModelPtr MonoBenchModel(int64_t which) {
    if (which == 0) {
        if (!std::filesystem::exists(kMonoBenchFogra)) return qvForwardModelPtr();
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(kMonoBenchFogra));
        qvDictionary options;
        options.AddSInt32("MonochromaticModelChannel", 3);
        qvProgressFunction progress(0.0, 100.0);
        return qvForwardModelFactory::CreateFromChart(*chart, progress, options);
    }
    if (!std::filesystem::exists(kMonoBenchGrey)) return qvForwardModelPtr();
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    const qvICCProfilePtr grey = qvICCProfile::Create(qvFileStream::Open(qvPath(kMonoBenchGrey)), false);
    return qvForwardModelPtr(new qvMonochromaticForwardModel(*grey, 1));
}

void MonoBenchCheck(benchmark::State& state, const qvForwardModelPtr& model, const qvICCProfilePtr& built) {
    const MonoProfileFigures f = MonoProfileMeasure(model, built);
    if (!f.read) {
        state.SkipWithError("LittleCMS cannot read the profile");
        return;
    }
    state.counters["atob1_max_dE00"] = f.atobMax;
    state.counters["round_mean_dE00"] = f.roundMean;
    state.counters["round_max_dE00"] = f.roundMax;
    state.counters["kTRC_max_x65535"] = f.trcMax * 65535.0;
}

// Arguments: the model (0 FOGRA39L black, 1 Gray-CIE_L) and the quality.
void MonochromeProfile(benchmark::State& state) {
    const qvForwardModelPtr model = MonoBenchModel(state.range(0));
    if (model.IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 or Gray-CIE_L.icc is not installed");
        return;
    }
    qvDictionary options;
    options.AddSInt32("Quality", static_cast<int32_t>(state.range(1)));
    qvICCProfilePtr profile;
    for (auto _ : state) {
        profile = qvBuildPrinterProfile(model, options, qvProgressFunctionPtr());
        benchmark::DoNotOptimize(profile.Get());
    }
    MonoBenchCheck(state, model, profile);
}
BENCHMARK(MonochromeProfile)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"model", "quality"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
