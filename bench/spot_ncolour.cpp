// Spot-colour and N-colour printing.
//
// Spot model: evaluation of a spot forward model with gains, tint colours
// and the low-tint remap.
//
// N-colour profiles: zuCreateProfile ("TAC" 3.2) on the six-ink test model
// (CMYKOG), at Quality 1 and 0, with the AToB tables dealt to one worker and
// to four. The BToA tables are separated on the calling thread; run with
// taskset -c 0 for one core. Each built profile is then read back by
// LittleCMS and reported as counters: BToA1 -> AToB1 of printable colours
// (mean and 95th percentile dE00), the largest BToA node sum, the colorant
// table's entries; and whether one and four AToB workers give one profile.
#include <benchmark/benchmark.h>

#include <vector>

#include "ForwardModels/qvSpotForwardModel.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "SDK/zuNColorProfileChecks.h"
#include "Utilities/qvDictionary.h"

namespace {

// ---- Spot model ----

void SpotEvaluate(benchmark::State& state) {
    qvCountedPointer<qvDictionary> options(new qvDictionary);
    options->AddDoubleList("SpotGainTints", {0.1, 0.5}, true);
    options->AddDoubleList("SpotGains", {0.04, 0.15}, true);
    options->AddDoubleList("SpotLabTints", {0.25, 0.5, 0.75}, true);
    options->AddDoubleList("SpotLabs", {80, 30, -8, 66, 50, -11, 55, 62, -12}, true);
    qvSpotForwardModel model(qvLabTriple{48, 68, -12}, qvLabTriple{95, 0.5, -3}, options);
    qvDeviceCoord tint(1);
    qvLabTriple lab;
    int i = 0;
    for (auto _ : state) {
        tint[0] = (i++ % 1001) / 1000.0;
        model.Evaluate(tint, lab);
        benchmark::DoNotOptimize(lab);
    }
}
BENCHMARK(SpotEvaluate);

// ---- N-colour profiles ----

void NColorProfile(benchmark::State& state) {
    const int32_t quality = static_cast<int32_t>(state.range(0));
    const int32_t workers = static_cast<int32_t>(state.range(1));
    zuHandle* key = zuCreateKey();
    zuHandle* model = zuNColorTestModel(key, {0, 1, 2, 3, 7, 5});
    zuHandle* options = nullptr;
    zuCreateDictionary(key, &options);
    zuAddDictionaryDouble(key, options, "TAC", 3.2);
    zuAddDictionarySInt32(key, options, "Quality", quality);
    qvSetDeviceProfileProcessorCount(workers);
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        zuHandle* profile = nullptr;
        if (model == nullptr || zuCreateProfile(key, model, options, nullptr, nullptr, &profile) != 0) {
            state.SkipWithError("zuCreateProfile failed");
            break;
        }
        bytes = zuNColorProfileBytes(profile);
        zuRelease(profile);
    }
    qvSetDeviceProfileProcessorCount(-1);
    if (!bytes.empty()) {
        const zuNColorProfileFigures f = zuCheckNColorProfile(bytes, 6, 3.2, 10000);
        state.counters["meanDE00"] = f.meanDE00;
        state.counters["p95DE00"] = f.p95DE00;
        state.counters["worstNodeSum"] = f.worstNodeSum;
        state.counters["colorants"] = f.colorants;
        state.counters["saturationTables"] = f.saturationTables ? 1 : 0;
    }
    zuRelease(options);
    if (model != nullptr) zuRelease(model);
    zuRelease(key);
}
BENCHMARK(NColorProfile)
    ->ArgNames({"quality", "workers"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 4})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The same Quality 0 profile built on one AToB worker and on four: counter
// "identical" is 1 when the bytes agree (one creation date for both).
void NColorProfileWorkersAgree(benchmark::State& state) {
    zuHandle* key = zuCreateKey();
    zuHandle* model = zuNColorTestModel(key, {0, 1, 2, 3, 7, 5});
    zuHandle* options = nullptr;
    zuCreateDictionary(key, &options);
    zuAddDictionaryDouble(key, options, "TAC", 3.2);
    zuAddDictionarySInt32(key, options, "Quality", 0);
    std::vector<uint8_t> bytes[2];
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            qvSetDeviceProfileProcessorCount(i == 0 ? 1 : 4);
            zuHandle* profile = nullptr;
            if (model != nullptr && zuCreateProfile(key, model, options, nullptr, nullptr, &profile) == 0) {
                zuHandleObject<zuProfile>(profile)->GetObject()->GetHeader().SetDateTime(qvICCDateTime());
                bytes[i] = zuNColorProfileBytes(profile);
                zuRelease(profile);
            }
        }
    }
    qvSetDeviceProfileProcessorCount(-1);
    state.counters["identical"] = !bytes[0].empty() && bytes[0] == bytes[1] ? 1 : 0;
    zuRelease(options);
    if (model != nullptr) zuRelease(model);
    zuRelease(key);
}
BENCHMARK(NColorProfileWorkersAgree)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
