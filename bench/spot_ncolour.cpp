// Printing processes of one, two and more inks. Run with taskset -c 0 for one
// core.
#include <benchmark/benchmark.h>

#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "Qorvel/ProfileBuilders/MonoProfileOracle.h"

// ---- Monochrome: printer profiles of FOGRA39L's black ramp and of the grey
// profile Gray-CIE_L.icc, every table, at Quality 0 and 1 (the default grids).
// After the timed build the profile is read by LittleCMS: AToB1 against the
// media-relative model at 256 tints, BToA1 -> AToB1 of those colours (dE00)
// and 'kTRC' against the relative L* / 100, as counters.
namespace {

qvForwardModelPtr MonoBenchModel(int64_t which) {
    return which == 0 ? MonoProfileFograBlack() : MonoProfileGreyCIEL();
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
