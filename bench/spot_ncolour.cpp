// Printing processes of one, two and more inks: monochrome profiles,
// spot colours and N-colour printing. Run with taskset -c 0 for one core.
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
//
// Spot link: zuCreateSpotDeviceLinkProfile (Quality 1, 129 nodes) from a
// spot whose solid is a dark red of the CMYK test model, with the recipe
// generator's solid recipe; counters: the link applied by LittleCMS and
// evaluated by the test model against the spot model, at the nodes and
// between them (dE00), and the largest departure of K / (C + M + Y + K) from
// its drift.
//
// Spot-colour recipes through the recipe builder, on the spectral test model
// of seven inks (cyan, magenta, yellow, black, orange, green, violet): 100 targets, each the
// colour of random inks of one of the 38 four-ink sub-gamuts of recipe
// sub-gamut list 1 within the ink limit, searched over that list. Rows by
// path: minimum dots of 5 % (uber separator, the CMYK sub-gamut with
// colorimetric GCR), with and without the gamut mapper; no minimum dots
// (bounded search, the CMYK sub-gamut with the CMYK separator and GCR); and
// the CMYK model alone with closest-CMYK seeds. Counters: set-up and recipe
// seconds, the targets within 0.05 ΔE00 and the worst; with the gamut
// mapper, 20 further targets out of gamut and the largest ΔE00 between a
// recipe's colour and the mapper's clip of its target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "ForwardModels/qvSpotForwardModel.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "Qorvel/ProfileBuilders/MonoProfileOracle.h"
#include "Qorvel/Separators/SpotRecipeModels.h"
#include "SDK/zuNColorProfileChecks.h"
#include "SDK/zuSpotLinkChecks.h"
#include "SpotRecipes/qvRecipeBuilder.h"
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

// ---- Spot link ----

void SpotLink(benchmark::State& state) {
    zuHandle* key = zuCreateKey();
    const zuSpotLinkSetUp s = zuMakeSpotLinkSetUp(key, {0.2, 0.9, 0.8, 0.55});
    std::vector<double> recipe = s.solidRecipe;
    const zuDoubleList solid{4, 1, recipe.data()};
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        zuHandle* link = nullptr;
        if (s.spot == nullptr || recipe.size() != 4 ||
            zuCreateSpotDeviceLinkProfile(key, s.spot, s.cmyk, &solid, nullptr, nullptr, nullptr, nullptr, &link) != 0) {
            state.SkipWithError("zuCreateSpotDeviceLinkProfile failed");
            break;
        }
        state.PauseTiming();
        bytes = zuNColorProfileBytes(link);
        zuRelease(link);
        state.ResumeTiming();
    }
    if (!bytes.empty()) {
        const zuSpotLinkFigures f = zuCheckSpotLink(key, s, bytes, 129, s.solidFraction, 0.0);
        state.counters["nodeMaxDE00"] = f.worstNodeDE00;
        state.counters["betweenMaxDE00"] = f.worstBetweenDE00;
        state.counters["kFractionMaxError"] = f.worstFractionError;
    }
    if (s.cmyk) zuRelease(s.cmyk);
    if (s.spot) zuRelease(s.spot);
    zuRelease(key);
}
BENCHMARK(SpotLink)->Unit(benchmark::kMillisecond);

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

const std::vector<qvColorant> kSpotBenchSeven = {qvColorantCyan,   qvColorantMagenta, qvColorantYellow,
                                                 qvColorantBlack,  qvColorantOrange,  qvColorantGreen,
                                                 qvColorantViolet};
constexpr double kSpotBenchTAC = 3.0;

double SpotBenchSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Inks of one sub-gamut of list 1 per target, within the ink limit.
std::vector<qvDeviceCoord> SpotBenchInks(const qvCountedPointer<qvForwardModel>& model, double minimumDot,
                                         uint32_t count) {
    std::vector<std::vector<int32_t>> lists;
    std::string trace;
    qvRecipeBuilder::GetSubGamutList(false, false, false, false, 4, 1, model, lists, false, trace);
    std::mt19937 random(2026);
    std::vector<qvDeviceCoord> inks;
    for (uint32_t k = 0; k < count; ++k) {
        const std::vector<int32_t>& excluded = lists[random() % lists.size()];
        qvDeviceCoord ink =
            SpotRecipeDevices(1, 7, std::vector<double>(7, minimumDot), {}, kSpotBenchTAC, 0.2, random())[0];
        for (int32_t e : excluded) ink[static_cast<uint32_t>(e)] = 0.0;
        inks.push_back(ink);
    }
    return inks;
}

void SpotBenchBuilder(benchmark::State& state, const std::vector<qvColorant>& colorants, double minimumDot,
                      int32_t gamutTechnique, bool seeds) {
    const qvCountedPointer<qvForwardModel> model(new qvTestModel(colorants));
    const uint32_t n = model->GetNumChannels();
    qvLabTriple paper;
    model->Evaluate(qvDeviceCoord(n), paper);
    const std::vector<qvDeviceCoord> inks = seeds ? SpotRecipeDevices(100, n, {}, {}, kSpotBenchTAC, 0.1, 17)
                                                  : SpotBenchInks(model, minimumDot, 100);
    std::vector<qvLabTriple> targets;
    for (const qvDeviceCoord& ink : inks) {
        qvLabTriple lab;
        model->Evaluate(ink, lab);
        targets.push_back(lab);
    }
    // Out of gamut: saturated colours no ink set reaches.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> hue(0.0, 6.283185307179586);
    const size_t inGamut = targets.size();
    if (gamutTechnique != 0)
        for (int k = 0; k < 20; ++k) {
            const double h = hue(random);
            targets.push_back({55.0, 120.0 * std::cos(h), 120.0 * std::sin(h)});
        }
    double setUp = 0.0, search = 0.0, worst = 0.0, clipWorst = 0.0;
    uint32_t close = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        qvRecipeBuilder builder;
        builder.m_cpRecipeFwdModel = model;
        builder.m_cpDictionary = qvCountedPointer<qvDictionary>(new qvDictionary());
        qvDictionary& d = *builder.m_cpDictionary;
        d.AddSInt32("RecipeGamutTechnique", gamutTechnique);
        d.AddSInt32("SpecifySubGamutList", 1);
        d.AddDouble("TAC", kSpotBenchTAC, false);
        d.AddDoubleList("SpotValuesMediaWhitePoint", {paper.L, paper.a, paper.b}, false);
        if (minimumDot > 0.0) d.AddDoubleList("RecipeMinimumDotPercentage", std::vector<double>(n, minimumDot), false);
        if (seeds) d.AddSInt32("RecipeMatchClosestSeedCMYK", 1);
        builder.SetInkSpaceCurves({});
        builder.Initialize();
        setUp = SpotBenchSeconds(start);
        const auto recipesStart = std::chrono::steady_clock::now();
        std::vector<qvDeviceCoord> recipes = seeds ? inks : std::vector<qvDeviceCoord>();
        std::vector<qvLabTriple> labs;
        builder.GetRecipes(targets, recipes, labs, {}, {});
        search = SpotBenchSeconds(recipesStart);
        close = 0;
        worst = 0.0;
        for (size_t k = 0; k < inGamut; ++k) {
            const double de = SpotRecipeDE00(labs[k], targets[k]);
            close += de <= 0.05;
            worst = std::max(worst, de);
        }
        // The mapper's clip of each out-of-gamut target, in absolute Lab.
        clipWorst = 0.0;
        const qvXYZ& reference = model->m_ConvertXYZLab.GetReferenceWhite();
        qvAbsoluteToRelativeConnector toRelative(reference, builder.m_dSpotMediaWhiteXYZ);
        qvRelativeToAbsoluteConnector toAbsolute(reference, builder.m_dSpotMediaWhiteXYZ);
        for (size_t k = inGamut; k < targets.size(); ++k) {
            qvLabTriple rel, clipped, back;
            toRelative.Convert({}, targets[k], rel);
            builder.m_cpGamutMapper->Convert({}, rel, clipped);
            toAbsolute.Convert({}, clipped, back);
            clipWorst = std::max(clipWorst, SpotRecipeDE00(labs[k], back));
        }
    }
    state.counters["setup_s"] = setUp;
    state.counters["recipes_s"] = search;
    state.counters["targets"] = double(inGamut);
    state.counters["within_0.05"] = close;
    state.counters["worst_dE00"] = worst;
    if (gamutTechnique != 0) state.counters["out_of_gamut_worst_to_clip_dE00"] = clipWorst;
}

void BM_SpotRecipesList1MinimumDots(benchmark::State& state) {
    SpotBenchBuilder(state, kSpotBenchSeven, 0.05, 0, false);
}
BENCHMARK(BM_SpotRecipesList1MinimumDots)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SpotRecipesList1MinimumDotsMapped(benchmark::State& state) {
    SpotBenchBuilder(state, kSpotBenchSeven, 0.05, 1, false);
}
BENCHMARK(BM_SpotRecipesList1MinimumDotsMapped)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SpotRecipesList1Search(benchmark::State& state) { SpotBenchBuilder(state, kSpotBenchSeven, 0.0, 0, false); }
BENCHMARK(BM_SpotRecipesList1Search)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SpotRecipesClosestCMYKSeeds(benchmark::State& state) {
    SpotBenchBuilder(state, std::vector<qvColorant>(kSpotBenchSeven.begin(), kSpotBenchSeven.begin() + 4), 0.0, 0,
                     true);
}
BENCHMARK(BM_SpotRecipesClosestCMYKSeeds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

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
