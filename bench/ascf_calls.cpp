// The ASCF calls: the model's evaluation and Clone, zuSaveAscf and zuLoadAscf
// of synthetic presses and of the model fitted to FOGRA39L, the smart chart
// filter, which fits an ASCF model, over three sheets of FOGRA39L, the
// evaluation of FOGRA39L's model through zuEvalAscf beside the factory's chart
// model, and the updates of FOGRA39L's model and its parameters by code.
// Every row runs on the caller's thread (one core); each call family has a
// block of its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/zuApi.h"
#include "ChartConditioning/qvSmartChartFilter.h"
#include "ChartReaders/qvCGATSReader.h"
#include "AscfModel/qvAscfModel.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "qvFograWedge.h"

namespace {

const char* const kAscfBenchChart = "/usr/share/color/icc/FOGRA39L.ti3";

qvCountedPointer<qvChartData> AscfBenchChart() {
    static const qvCountedPointer<qvChartData> chart = [] {
        if (!std::filesystem::exists(kAscfBenchChart)) return qvCountedPointer<qvChartData>();
        qvCGATSReader reader;
        return reader.ReadChartData(qvPath(kAscfBenchChart));
    }();
    return chart;
}

// The ASCF model fitted to FOGRA39L, built once for every row that needs it
// (empty when the chart is not installed).
qvCountedPointer<qvForwardModel> AscfFogra39Model() {
    static const qvCountedPointer<qvForwardModel> model = [] {
        const qvCountedPointer<qvChartData> chart = AscfBenchChart();
        if (chart.IsEmpty()) return qvCountedPointer<qvForwardModel>();
        qvAscfModelBuilder builder;
        qvProgressFunction progress(0.0, 100.0);
        return builder.BuildForwardModel(*chart, progress);
    }();
    return model;
}

// ASCF models over a synthetic press (paper and process-like solids, N2 1.8,
// dot gains and per-combination corrections), of four and seven
// separations: evaluation and Clone.
qvAscfModel& AscfBenchModel(uint32_t n) {
    static std::vector<std::unique_ptr<qvAscfModel>> models(8);
    if (!models[n]) {
        qvCountedPointer<qvSpectralReflectanceModel> press(new qvSpectralReflectanceModel(qvDeviceSpace(n)));
        qvStdSpectrum paper;
        std::vector<qvStdSpectrum> solids(n);
        for (uint32_t j = 0; j < 36; ++j) {
            const double w = j / 35.0;  // 380 to 730 nm
            paper[j] = 0.88 - 0.05 * (1.0 - w);
            for (uint32_t k = 0; k < n; ++k) {
                const double centre = k == 3 ? 0.5 : (k % 3 == 0 ? 0.85 : (k % 3 == 1 ? 0.5 : 0.1)) + 0.03 * (k / 4);
                const double absorb = k == 3 ? 0.95 : 0.85 * std::exp(-std::pow((w - centre) / 0.2, 2.0));
                solids[k][j] = paper[j] * (1.0 - absorb) + 0.01;
            }
        }
        press->SetPrimarySpectra(paper, solids);
        auto m = std::make_unique<qvAscfModel>(n, qvDeviceSpace(n));
        m->SetBaseN2Factor(1.8);
        m->SetSpectralReflectanceModel(press);
        for (uint32_t s = 1; s <= n; ++s) m->SetDotGain(0.12 + 0.01 * s, s);
        for (uint32_t p = 0; p < m->GetNumPermutations(); ++p) m->SetDotGainRGBCorr(1, p, {0.05, 0.03, 0.02}, 0.45);
        m->InitializeLinearDeviceCoordSpace(true);
        models[n] = std::move(m);
    }
    return *models[n];
}

void BM_AscfEvaluate(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const qvCountedPointer<qvForwardModel> model = AscfBenchModel(n).Clone();
    std::vector<qvDeviceCoord> points;
    for (int i = 0; i < 4096; ++i) {
        qvDeviceCoord d(n);
        for (uint32_t c = 0; c < n; ++c) d[c] = (((i + 1) * 2654435761u >> (c % 4 * 7)) % 1000) / 999.0 * (c < 4 ? 1.0 : 0.5);
        points.push_back(d);
    }
    qvLabTriple lab;
    size_t i = 0;
    for (auto _ : state) {
        model->Evaluate(points[i], lab);
        benchmark::DoNotOptimize(lab);
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AscfEvaluate)->Arg(4)->Arg(7);

void BM_AscfClone(benchmark::State& state) {
    const qvAscfModel& model = AscfBenchModel(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(model.Clone());
}
BENCHMARK(BM_AscfClone)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond);

// zuSaveAscf over the last saved file (numbered temporary, then rename) and
// zuLoadAscf of it, apart; synthetic models of four and seven separations,
// and (argument 0) the model fitted to FOGRA39L.
qvCountedPointer<qvForwardModel> AscfBenchFileModel(uint32_t n) {
    if (n != 0) return AscfBenchModel(n).Clone();
    const qvCountedPointer<qvForwardModel> fitted = AscfFogra39Model();
    return fitted.IsEmpty() ? fitted : fitted->Clone();
}

class AscfBenchFile {
public:
    explicit AscfBenchFile(uint32_t n) : key(zuCreateKey()) {
        const qvCountedPointer<qvForwardModel> m = AscfBenchFileModel(n);
        if (!m.IsEmpty()) model = zuNewHandle(std::make_unique<zuAscf>(m), "bench");
        char pattern[] = "/tmp/ascf_bench_XXXXXX";
        if (mkdtemp(pattern) != nullptr) folder = pattern;
        path = folder + "/press.ascf";
    }
    ~AscfBenchFile() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
        zuRelease(model);
        zuRelease(key);
    }
    bool Save() const { return model != nullptr && !folder.empty() && zuSaveAscf(key, model, path.c_str()) == 0; }
    zuHandle* key;
    zuHandle* model = nullptr;
    std::string folder;
    std::string path;
};

void BM_AscfSave(benchmark::State& state) {
    const AscfBenchFile file(static_cast<uint32_t>(state.range(0)));
    if (!file.Save()) {
        state.SkipWithError("save failed (or FOGRA39L.ti3 not installed)");
        return;
    }
    for (auto _ : state) {
        if (!file.Save()) state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file.path));
}
BENCHMARK(BM_AscfSave)->Arg(4)->Arg(7)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AscfLoad(benchmark::State& state) {
    const AscfBenchFile file(static_cast<uint32_t>(state.range(0)));
    if (!file.Save()) {
        state.SkipWithError("save failed (or FOGRA39L.ti3 not installed)");
        return;
    }
    for (auto _ : state) {
        zuHandle* loaded = nullptr;
        if (zuLoadAscf(file.key, file.path.c_str(), &loaded) != 0) state.SkipWithError("load failed");
        zuRelease(loaded);
    }
}
BENCHMARK(BM_AscfLoad)->Arg(4)->Arg(7)->Arg(0)->Unit(benchmark::kMillisecond);

// zuEvalAscf on the model fitted to FOGRA39L (chartModel:0) beside
// zuEvalForwardModel on the model the forward-model factory builds from the
// same chart (chartModel:1): 100,000 seeded random CMYK values a call, on the
// caller's thread. The label holds an FNV-1a hash of the bits of every Lab
// value, so that two builds of an evaluation can be compared bit for bit.
const std::vector<double>& AscfEvalBenchInks() {
    static const std::vector<double> inks = [] {
        std::mt19937_64 random(70);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> v(size_t{4} * 100000);
        for (double& x : v) x = unit(random);
        return v;
    }();
    return inks;
}

std::string AscfEvalBenchHash(const std::vector<double>& labs) {
    uint64_t hash = 14695981039346656037ull;
    for (const double v : labs) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int byte = 0; byte < 8; ++byte) {
            hash ^= (bits >> (8 * byte)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "lab_fnv1a=%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void BM_zuEvalAscfFogra39(benchmark::State& state) {
    const bool chartModel = state.range(0) != 0;
    zuHandle* key = zuCreateKey();
    zuHandle* model = nullptr;
    if (chartModel) {
        zuHandle* chart = nullptr;
        if (zuLoadChartData(key, kAscfBenchChart, &chart) == 0) {
            zuCreateForwardModelFromChart(key, chart, nullptr, nullptr, nullptr, &model);
        }
        zuRelease(chart);
    } else {
        const qvCountedPointer<qvForwardModel> fitted = AscfFogra39Model();
        if (!fitted.IsEmpty()) model = zuNewHandle(std::make_unique<zuAscf>(fitted->Clone()), "bench");
    }
    if (model == nullptr) {
        state.SkipWithError("FOGRA39L.ti3 not installed, or no model built of it");
        zuRelease(key);
        return;
    }
    std::vector<double> inks = AscfEvalBenchInks();
    std::vector<double> labs(inks.size() / 4 * 3);
    const zuDoubleList in{4, static_cast<uint32_t>(inks.size() / 4), inks.data()};
    zuDoubleList out{3, static_cast<uint32_t>(labs.size() / 3), labs.data()};
    for (auto _ : state) {
        const zuStatus status =
            chartModel ? zuEvalForwardModel(key, model, &in, &out) : zuEvalAscf(key, model, &in, &out);
        if (status != 0) {
            state.SkipWithError("evaluation failed");
            break;
        }
        benchmark::DoNotOptimize(labs.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * out.points);
    state.SetLabel(AscfEvalBenchHash(labs));
    zuRelease(model);
    zuRelease(key);
}
BENCHMARK(BM_zuEvalAscfFogra39)->ArgName("chartModel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The smart filter over three seeded noisy sheets of FOGRA39L: replicate
// cleaning, the ASCF fit of the average and the model comparison, with the
// CPU seconds of the whole call.
void BM_SmartFilterFogra39(benchmark::State& state) {
    const qvCountedPointer<qvChartData> chart = AscfBenchChart();
    if (chart.IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    std::mt19937 random(48);
    std::normal_distribution<double> noise(0.0, 0.15);
    std::vector<qvCountedPointer<qvChartData>> sheets;
    for (int s = 0; s < 3; ++s) {
        std::vector<qvLabTriple> labs = chart->GetLabValues();
        for (qvLabTriple& lab : labs) lab = {lab.L + noise(random), lab.a + noise(random), lab.b + noise(random)};
        qvCountedPointer<qvChartData> sheet(new qvChartData(*chart));
        sheet->SetLabData(chart->GetDeviceSpace(), chart->GetDeviceCoords(), labs);
        sheets.push_back(sheet);
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        qvSmartChartFilter filter;
        qvCountedPointer<qvChartData> filtered = filter.Filter(sheets);
        seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        benchmark::DoNotOptimize(filtered);
    }
    state.counters["s_cpu"] = seconds;
}
BENCHMARK(BM_SmartFilterFogra39)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// ---------------------------------------------------------------------------
// zuCreateUpdatedAscf: FOGRA39L's model brought to TR003 through the rows of
// the media wedge, the paper base first and then every separation (the model
// is fitted to FOGRA39L once; under the sanitizers to its paper, solids,
// ramps and every eighth other row).
namespace {

const char* const kAscfUpdateBenchTR003 = "/usr/share/color/icc/TR003.ti3";
const char* const kAscfUpdateBenchWedge = "/usr/share/color/argyll/ref/FograStrip3_3.ti2";

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAscfUpdateBenchReduced = true;
#else
constexpr bool kAscfUpdateBenchReduced = false;
#endif
#else
constexpr bool kAscfUpdateBenchReduced = false;
#endif

struct AscfUpdateBenchData {
    qvCountedPointer<qvForwardModel> model;
    qvCountedPointer<qvChartData> wedge;
};

const AscfUpdateBenchData& AscfUpdateBenchSetUp() {
    static const AscfUpdateBenchData data = [] {
        AscfUpdateBenchData d;
        for (const char* path : {kAscfBenchChart, kAscfUpdateBenchTR003, kAscfUpdateBenchWedge}) {
            if (!std::filesystem::exists(path)) return d;
        }
        const std::set<std::string> patches = qvTestWedgeKeys(kAscfUpdateBenchWedge);
        const qvCountedPointer<qvChartData> fogra = AscfBenchChart();
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> tr003 = reader.ReadChartData(qvPath(kAscfUpdateBenchTR003));
        std::vector<qvDeviceCoord> wedgeRows, trainingRows;
        std::vector<qvLabTriple> wedgeLabs, trainingLabs;
        for (size_t i = 0; i < tr003->GetDeviceCoords().size(); ++i) {
            const qvDeviceCoord& p = tr003->GetDeviceCoords()[i];
            if (patches.count(qvTestWedgeKey(p)) == 0) continue;
            wedgeRows.push_back(p);
            wedgeLabs.push_back(tr003->GetLabValues()[i]);
        }
        for (size_t i = 0; i < fogra->GetDeviceCoords().size(); ++i) {
            const qvDeviceCoord& p = fogra->GetDeviceCoords()[i];
            if (!kAscfUpdateBenchReduced || qvTestFograKeyRow(p) || i % 8 == 0) {
                trainingRows.push_back(p);
                trainingLabs.push_back(fogra->GetLabValues()[i]);
            }
        }
        qvCountedPointer<qvChartData> training(new qvChartData());
        d.wedge = qvCountedPointer<qvChartData>(new qvChartData());
        if (!training->SetLabData(qvDeviceSpace::CMYKSpace, trainingRows, trainingLabs) ||
            !d.wedge->SetLabData(qvDeviceSpace::CMYKSpace, wedgeRows, wedgeLabs)) {
            return AscfUpdateBenchData();
        }
        qvAscfModelBuilder builder;
        qvProgressFunction progress;
        d.model = builder.BuildForwardModel(*training, progress);
        return d;
    }();
    return data;
}

void BM_zuCreateUpdatedAscf_Wedge(benchmark::State& state) {
    const AscfUpdateBenchData& data = AscfUpdateBenchSetUp();
    if (data.model.IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3, TR003.ti3 or FograStrip3_3.ti2 is not installed");
        return;
    }
    zuHandle* key = zuCreateKey();
    zuHandle* model = zuNewHandle(std::make_unique<zuAscf>(data.model), "bench");
    zuHandle* chart = zuNewHandle(std::make_unique<zuChartData>(data.wedge), "bench");
    zuHandle* paperOptions = nullptr;
    zuHandle* allOptions = nullptr;
    zuCreateDictionary(key, &paperOptions);
    zuCreateDictionary(key, &allOptions);
    zuHandleObject<zuDictionary>(paperOptions)->Get().AddSInt32("UpdatePaperBaseOnly", 1);
    zuHandleObject<zuDictionary>(paperOptions)->Get().AddString("PaperBaseName", "TR003");
    for (auto _ : state) {
        zuHandle* paper = nullptr;
        zuHandle* updated = nullptr;
        if (zuCreateUpdatedAscf(key, model, chart, paperOptions, nullptr, nullptr, &paper) != 0 ||
            zuCreateUpdatedAscf(key, paper, chart, allOptions, nullptr, nullptr, &updated) != 0) {
            state.SkipWithError("update failed");
            zuRelease(paper);
            break;
        }
        zuRelease(updated);
        zuRelease(paper);
    }
    zuRelease(allOptions);
    zuRelease(paperOptions);
    zuRelease(chart);
    zuRelease(model);
    zuRelease(key);
}

BENCHMARK(BM_zuCreateUpdatedAscf_Wedge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
// --- end of zuCreateUpdatedAscf ---

namespace {

// ---------------------------------------------------------------------------
// Parameters by code: reading a group, and a new model with the paper base
// name changed.

// The model fitted to the whole of FOGRA39L behind a handle; null, with the
// row skipped, when the chart is not installed.
zuHandle* AscfCallsFograHandle(benchmark::State& state) {
    static zuHandle* const handle = []() -> zuHandle* {
        const qvCountedPointer<qvForwardModel> model = AscfFogra39Model();
        return model.IsEmpty() ? nullptr : zuNewHandle(std::make_unique<zuAscf>(model->Clone()), "bench");
    }();
    if (handle == nullptr) state.SkipWithError("FOGRA39L.ti3 not installed");
    return handle;
}

zuHandle* AscfCallsDictionary(const qvDictionary& values) {
    return zuNewHandle(std::make_unique<zuDictionary>(new qvDictionary(values)), "bench");
}

// Codes 0 (laydown), 4 (paper and solid Lab), 7 (dot gain) and 12 (densities).
void BM_AscfGetParams(benchmark::State& state) {
    zuHandle* model = AscfCallsFograHandle(state);
    if (model == nullptr) return;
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
    zuHandle* model = AscfCallsFograHandle(state);
    if (model == nullptr) return;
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
