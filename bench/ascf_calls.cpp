// The exported ASCF calls on the model fitted to FOGRA39L, one call per
// iteration.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "API/Source/zuApiFrame.h"
#include "API/zuApi.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvAscfModelBuilder.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"

namespace {

// ---------------------------------------------------------------------------
// Parameters by code: reading a group, and a new model with the paper base
// name changed.

// The model fitted to the whole of FOGRA39L behind a handle; null when the
// chart is not installed.
zuHandle* AscfCallsFograHandle() {
    static zuHandle* const handle = []() -> zuHandle* {
        const char* const path = "/usr/share/color/icc/FOGRA39L.ti3";
        if (!std::filesystem::exists(path)) return nullptr;
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(path));
        qvAscfModelBuilder builder;
        qvProgressFunction progress;
        const qvCountedPointer<qvForwardModel> model = builder.BuildForwardModel(*chart, progress);
        if (model.IsEmpty()) return nullptr;
        return zuNewHandle(std::make_unique<zuAscf>(model), "bench");
    }();
    return handle;
}

zuHandle* AscfCallsDictionary(const qvDictionary& values) {
    return zuNewHandle(std::make_unique<zuDictionary>(new qvDictionary(values)), "bench");
}

// Codes 0 (laydown), 4 (paper and solid Lab), 7 (dot gain) and 12 (densities).
void BM_AscfGetParams(benchmark::State& state) {
    zuHandle* model = AscfCallsFograHandle();
    if (model == nullptr) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    zuHandle* key = zuCreateKey();
    qvDictionary values;
    values.AddSInt32("ParameterCode", static_cast<int32_t>(state.range(0)));
    values.AddSInt32("SepNum", 1);
    values.AddSInt32("DensityFilterType", 3);
    values.AddDouble("Parameters", 0.4, false);
    zuHandle* options = AscfCallsDictionary(values);
    zuHandle* result = AscfCallsDictionary(qvDictionary());
    for (auto _ : state) {
        if (zuAscfGetParams(key, model, options, result) != 0) state.SkipWithError("zuAscfGetParams failed");
    }
    zuRelease(result);
    zuRelease(options);
    zuRelease(key);
}
BENCHMARK(BM_AscfGetParams)->Arg(0)->Arg(4)->Arg(7)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_AscfModifyPaperName(benchmark::State& state) {
    zuHandle* model = AscfCallsFograHandle();
    if (model == nullptr) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    zuHandle* key = zuCreateKey();
    qvDictionary values;
    values.AddSInt32("ParameterCode", 15);
    values.AddString("Parameters", "Gloss 115");
    zuHandle* options = AscfCallsDictionary(values);
    for (auto _ : state) {
        zuHandle* modified = nullptr;
        if (zuCreatModifiedAscf(key, model, options, nullptr, nullptr, &modified) != 0) {
            state.SkipWithError("zuCreatModifiedAscf failed");
        }
        zuRelease(modified);
    }
    zuRelease(options);
    zuRelease(key);
}
BENCHMARK(BM_AscfModifyPaperName)->Unit(benchmark::kMillisecond);

// --- end of parameters by code ---

}  // namespace
