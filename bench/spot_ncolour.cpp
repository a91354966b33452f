// Spot-colour and N-colour processes on the spectral test model of seven inks
// (cyan, magenta, yellow, black, orange, green, violet).
//
// Spot-colour recipes: 100 targets, each the colour of random inks of one of
// the 38 four-ink sub-gamuts of the seven (recipe sub-gamut list 1), within
// an ink limit of 3.0, are searched sub-gamut after sub-gamut in that list
// order, a target passing on while its best recipe is further than 0.02; one
// recipe generator per sub-gamut, as the recipe builder makes them. Rows:
// with minimum dots of 5 % (uber separator; CMYK sub-gamut with colorimetric
// GCR), without (bounded search; CMYK sub-gamut with the CMYK separator and
// GCR), and the CMYK sub-gamut alone with closest-CMYK seeds. Counters: the
// targets within 0.05 ΔE00 and the worst, per path the set-up and recipe
// seconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Qorvel/Separators/SpotRecipeModels.h"
#include "SpotRecipes/qvSpotColorRecipeGenerator.h"

namespace {

// Classes C, M, Y, K, R, G, B; orange prints as red and violet as blue.
const qvColorant kSpotBenchInks[7] = {qvColorantCyan,   qvColorantMagenta, qvColorantYellow, qvColorantBlack,
                                      qvColorantOrange, qvColorantGreen,   qvColorantViolet};

// Sub-gamut list 1 (no flags), in its order.
const char* const kSpotBenchList1[] = {
    "CMYK000", "0MYKR00", "C0YK0G0", "00YKRG0", "CM0000B", "C0000GB", "0M00R0B", "CM0K00B", "0M0KR0B", "C00K0GB",
    "CM00R0B", "CM000GB", "C0Y0RG0", "C0Y00GB", "0MY0RG0", "0MY0R0B", "C00KRG0", "0M0KRG0", "CM0KR00", "CM0K0G0",
    "C0YKR00", "0MYK0G0", "CMY0R00", "CMY00G0", "CMY000B", "0MY00GB", "C0Y0R0B", "CM00RG0", "C000RGB", "0M00RGB",
    "00Y0RGB", "C0YK00B", "0MYK00B", "C00KR0B", "0M0K0GB", "00YK0GB", "00YKR0B", "000KRGB"};

constexpr double kSpotBenchTAC = 3.0;
constexpr double kSpotBenchPassOn = 0.02;

std::vector<uint32_t> SpotBenchChannels(const char* pattern) {
    std::vector<uint32_t> channels;
    for (uint32_t i = 0; i < 7; ++i)
        if (pattern[i] != '0') channels.push_back(i);
    return channels;
}

struct SpotBenchTargets {
    qvCountedPointer<qvForwardModel> seven;
    std::vector<qvLabTriple> targets;
    std::vector<qvDeviceCoord> inks;  // of all seven channels
};

// 100 targets: the sub-gamut of each drawn at random from the list.
const SpotBenchTargets& SpotBenchMakeTargets(double minimumDot) {
    static std::map<double, SpotBenchTargets> made;
    auto found = made.find(minimumDot);
    if (found != made.end()) return found->second;
    SpotBenchTargets& t = made[minimumDot];
    t.seven = SpotRecipeRelativeModel(std::vector<qvColorant>(kSpotBenchInks, kSpotBenchInks + 7));
    std::mt19937 random(2026);
    for (uint32_t k = 0; k < 100; ++k) {
        const std::vector<uint32_t> channels = SpotBenchChannels(kSpotBenchList1[random() % 38]);
        const qvDeviceCoord four =
            SpotRecipeDevices(1, 4, std::vector<double>(4, minimumDot), {}, kSpotBenchTAC, 0.2, random())[0];
        qvDeviceCoord ink(7);
        for (uint32_t c = 0; c < 4; ++c) ink[channels[c]] = four[c];
        qvLabTriple lab;
        t.seven->Evaluate(ink, lab);
        t.targets.push_back(lab);
        t.inks.push_back(ink);
    }
    return t;
}

struct SpotBenchPath {
    double setUp = 0.0;
    double recipes = 0.0;
    uint32_t subGamuts = 0;
};

double SpotBenchSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One generator per sub-gamut of the list, as the recipe builder sets them
// up: black generation where the sub-gamut holds C, M, Y and K.
void SpotBenchList1(benchmark::State& state, double minimumDot) {
    const SpotBenchTargets& t = SpotBenchMakeTargets(minimumDot);
    std::map<std::string, SpotBenchPath> paths;
    uint32_t close = 0;
    double worst = 0.0;
    for (auto _ : state) {
        std::vector<double> best(t.targets.size(), -1.0);
        std::vector<qvLabTriple> achieved(t.targets.size());
        for (const char* pattern : kSpotBenchList1) {
            std::vector<size_t> open;
            for (size_t k = 0; k < best.size(); ++k)
                if (best[k] < 0.0 || best[k] > kSpotBenchPassOn) open.push_back(k);
            if (open.empty()) break;
            const std::vector<uint32_t> channels = SpotBenchChannels(pattern);
            std::vector<qvColorant> inks;
            for (uint32_t c : channels) inks.push_back(kSpotBenchInks[c]);
            const bool cmyk = std::string(pattern) == "CMYK000";
            const auto setUpStart = std::chrono::steady_clock::now();
            const qvCountedPointer<qvForwardModel> model = SpotRecipeRelativeModel(inks);
            const qvCountedPointer<qvPolytopeBounds> bounds(new qvPolytopeBounds(
                std::vector<double>(4, minimumDot), std::vector<double>(4, 1.0), 4, kSpotBenchTAC));
            qvSpotColorRecipeGenerator generator;
            double start = 0.1, strength = 0.8, width = 0.75, max = 1.0;
            generator.InitSpotColorRecipeGenerator(model, model, bounds, start, strength, width, max, cmyk ? 2 : 1,
                                                   {}, model->m_ConvertXYZLab.GetReferenceWhite(), false, false);
            const std::string name = minimumDot > 0.0 ? (cmyk ? "uber_gcr" : "uber") : (cmyk ? "cmyk_gcr" : "search");
            SpotBenchPath& path = paths[name];
            path.setUp += SpotBenchSeconds(setUpStart);
            qvSpotColorRecipeList list(4, 0);
            for (size_t k : open) {
                qvSpotColorRecipe recipe;
                recipe.m_TargetLab = t.targets[k];
                list.m_vRecipes.push_back(recipe);
            }
            const auto recipeStart = std::chrono::steady_clock::now();
            generator.ComputeRecipes(list, true);
            path.recipes += SpotBenchSeconds(recipeStart);
            ++path.subGamuts;
            for (size_t i = 0; i < open.size(); ++i) {
                const size_t k = open[i];
                const qvSpotColorRecipe& r = list.m_vRecipes[i];
                if (best[k] < 0.0 || r.m_dDeltaE < best[k]) {
                    best[k] = r.m_dDeltaE;
                    achieved[k] = r.m_AchievedLab;
                }
            }
        }
        close = 0;
        worst = 0.0;
        for (size_t k = 0; k < best.size(); ++k) {
            const double de = SpotRecipeDE00(achieved[k], t.targets[k]);
            close += de <= 0.05;
            worst = std::max(worst, de);
        }
    }
    state.counters["targets"] = double(t.targets.size());
    state.counters["within_0.05"] = close;
    state.counters["worst_dE00"] = worst;
    for (const auto& [name, path] : paths) {
        state.counters[name + "_setup_s"] = path.setUp;
        state.counters[name + "_recipes_s"] = path.recipes;
        state.counters[name + "_subgamuts"] = path.subGamuts;
    }
}

void BM_SpotRecipesList1MinimumDots(benchmark::State& state) { SpotBenchList1(state, 0.05); }
BENCHMARK(BM_SpotRecipesList1MinimumDots)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SpotRecipesList1(benchmark::State& state) { SpotBenchList1(state, 0.0); }
BENCHMARK(BM_SpotRecipesList1)->Iterations(1)->Unit(benchmark::kSecond);

// The CMYK sub-gamut alone, each target seeded with its own inks.
void BM_SpotRecipesClosestCMYKSeeds(benchmark::State& state) {
    const qvCountedPointer<qvForwardModel> model = SpotRecipeRelativeModel(
        std::vector<qvColorant>(kSpotBenchInks, kSpotBenchInks + 4));
    const std::vector<qvDeviceCoord> inks = SpotRecipeDevices(100, 4, {}, {}, kSpotBenchTAC, 0.1, 17);
    const qvCountedPointer<qvPolytopeBounds> bounds(
        new qvPolytopeBounds(std::vector<double>(4, 0.0), std::vector<double>(4, 1.0), 4, kSpotBenchTAC));
    qvSpotColorRecipeList list(4, 0);
    for (const qvDeviceCoord& ink : inks) {
        qvSpotColorRecipe r;
        model->Evaluate(ink, r.m_TargetLab);
        r.m_dcDeviceValues = ink;
        list.m_vRecipes.push_back(r);
    }
    uint32_t close = 0;
    for (auto _ : state) {
        qvSpotColorRecipeGenerator generator;
        double start = 0.1, strength = 0.8, width = 0.75, max = 1.0;
        generator.InitSpotColorRecipeGenerator(model, model, bounds, start, strength, width, max, 2, {},
                                               model->m_ConvertXYZLab.GetReferenceWhite(), true, false);
        qvSpotColorRecipeList work = list;
        generator.ComputeRecipes(work, true);
        close = 0;
        for (const qvSpotColorRecipe& r : work.m_vRecipes) close += SpotRecipeDE00(r.m_AchievedLab, r.m_TargetLab) <= 0.05;
    }
    state.counters["targets"] = double(list.m_vRecipes.size());
    state.counters["within_0.05"] = close;
}
BENCHMARK(BM_SpotRecipesClosestCMYKSeeds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
