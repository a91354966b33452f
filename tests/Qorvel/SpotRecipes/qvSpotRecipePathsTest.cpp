// Recipes for known inks on every path of the generator: targets are the
// colours of random device values of a sub-gamut of the seven-colour set
// (within its ink limit), and the recipes must print them again with fixed
// channels held, bounds and the ink limit kept, in either target order and
// on cloned generators on four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "Qorvel/Separators/SpotRecipeModels.h"
#include "SpotRecipes/qvSpotColorRecipeGenerator.h"

namespace {

typedef qvCountedPointer<qvForwardModel> ModelPtr;
typedef qvCountedPointer<qvSpotColorRecipeGenerator> GeneratorPtr;

constexpr qvColorant C = qvColorantCyan, M = qvColorantMagenta, Y = qvColorantYellow, K = qvColorantBlack,
                     O = qvColorantOrange, G = qvColorantGreen, V = qvColorantViolet;

struct Path {
    const char* name;
    std::vector<qvColorant> inks;
    double minimumDot;
    double tac;
    int32_t colorantMode;
    bool seeds;
    uint32_t count;
};

struct Prepared {
    ModelPtr model;
    qvCountedPointer<qvPolytopeBounds> bounds;
    GeneratorPtr generator;
    std::vector<qvDeviceCoord> inks;
};

Prepared Prepare(const Path& p, uint32_t seed) {
    Prepared r;
    r.model = SpotRecipeRelativeModel(p.inks);
    const uint32_t n = r.model->GetNumChannels();
    const std::vector<double> minimum(n, p.minimumDot), maximum(n, 1.0);
    r.bounds = qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(minimum, maximum, n, p.tac));
    r.generator = GeneratorPtr(new qvSpotColorRecipeGenerator());
    double start = 0.1, strength = 0.8, width = 0.75, max = 1.0;
    r.generator->InitSpotColorRecipeGenerator(r.model, r.model, r.bounds, start, strength, width, max,
                                              p.colorantMode, {}, r.model->m_ConvertXYZLab.GetReferenceWhite(),
                                              p.seeds, false);
    r.inks = SpotRecipeDevices(p.count, n, minimum, maximum, p.tac, p.minimumDot > 0.0 ? 0.3 : 0.1, seed);
    return r;
}

// The recipe list of the inks' colours, in order or reversed; every fourth
// recipe holds one channel at its ink value; seeds are the inks.
qvSpotColorRecipeList Requests(const Prepared& r, bool seeds, bool reversed) {
    const uint32_t n = r.model->GetNumChannels();
    qvSpotColorRecipeList list(n, 0);
    for (size_t k = 0; k < r.inks.size(); ++k) {
        const qvDeviceCoord& ink = r.inks[reversed ? r.inks.size() - 1 - k : k];
        qvSpotColorRecipe recipe;
        r.model->Evaluate(ink, recipe.m_TargetLab);
        if (seeds) recipe.m_dcDeviceValues = ink;
        const size_t index = reversed ? r.inks.size() - 1 - k : k;
        if (index % 4 == 3) {
            const uint32_t j = static_cast<uint32_t>(index / 4) % n;
            recipe.m_dcFixedFlags = qvDeviceCoord(n);
            recipe.m_dcFixedValues = qvDeviceCoord(n);
            recipe.m_dcFixedFlags[j] = 1.0;
            recipe.m_dcFixedValues[j] = ink[j];
        }
        list.m_vRecipes.push_back(recipe);
    }
    return list;
}

// Checks one computed list: at least 99 % within 0.05 ΔE00, none beyond 0.5.
void CheckRecipes(const Path& p, const Prepared& r, const qvSpotColorRecipeList& list) {
    uint32_t close = 0;
    double worst = 0.0;
    for (const qvSpotColorRecipe& recipe : list.m_vRecipes) {
        const qvDeviceCoord& d = recipe.m_dcDeviceValues;
        ASSERT_EQ(d.GetNumChannels(), r.model->GetNumChannels());
        const double de = SpotRecipeDE00(recipe.m_AchievedLab, recipe.m_TargetLab);
        close += de <= 0.05;
        worst = std::max(worst, de);
        double sum = 0.0;
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
            sum += d[c];
            if (recipe.m_dcFixedFlags.GetNumChannels() != 0 && recipe.m_dcFixedFlags[c] > 0.5) {
                EXPECT_EQ(d[c], recipe.m_dcFixedValues[c]) << p.name;
            } else {
                EXPECT_TRUE(d[c] == 0.0 || (d[c] >= r.bounds->minimum[c] - 1e-9 && d[c] <= r.bounds->maximum[c]))
                    << p.name << " channel " << c << " " << d[c];
            }
        }
        EXPECT_LE(sum, p.tac + 1e-6) << p.name;
    }
    const size_t n = list.m_vRecipes.size();
    EXPECT_GE(close, (99 * n + 99) / 100) << p.name;
    EXPECT_LE(worst, 0.5) << p.name;
    std::printf("[ path     ] %-34s %3u of %3zu within 0.05 dE00, worst %.4f\n", p.name, close, n, worst);
}

// The recipes; the reversed order's recipes; four clones on threads, which
// must give what the generator gave alone. Every clone is made before the
// generator computes, so that all start from the same state.
void RunPath(const Path& p, const Prepared& r) {
    const GeneratorPtr backwards = r.generator->Clone();
    std::vector<GeneratorPtr> clones;
    for (int t = 0; t < 4; ++t) clones.push_back(r.generator->Clone());

    qvSpotColorRecipeList forward = Requests(r, p.seeds, false);
    const auto begin = std::chrono::steady_clock::now();
    r.generator->ComputeRecipes(forward, true);
    std::printf("[ path     ] %-34s %.2f s\n", p.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    CheckRecipes(p, r, forward);

    qvSpotColorRecipeList reversed = Requests(r, p.seeds, true);
    backwards->ComputeRecipes(reversed, true);
    const size_t n = forward.m_vRecipes.size();
    for (size_t k = 0; k < n; ++k)
        EXPECT_LE(SpotRecipeDE00(forward.m_vRecipes[k].m_AchievedLab, reversed.m_vRecipes[n - 1 - k].m_AchievedLab),
                  0.05)
            << p.name << " target " << k;

    // The threads compute the first recipes only (the clones' start is the
    // generator's, so they must give what it gave).
    qvSpotColorRecipeList head = Requests(r, p.seeds, false);
    head.m_vRecipes.resize(std::min<size_t>(n, 12));
    std::vector<qvSpotColorRecipeList> threaded(clones.size(), head);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < clones.size(); ++t)
        workers.emplace_back([&, t] { clones[t]->ComputeRecipes(threaded[t], true); });
    for (std::thread& w : workers) w.join();
    for (const qvSpotColorRecipeList& list : threaded)
        for (size_t k = 0; k < list.m_vRecipes.size(); ++k)
            EXPECT_EQ(list.m_vRecipes[k].m_dcDeviceValues, forward.m_vRecipes[k].m_dcDeviceValues)
                << p.name << " target " << k;
}

TEST(qvSpotRecipePaths, Search) {
    const Path paths[] = {
        {"search, CMY", {C, M, Y}, 0.0, 3.0, 1, false, 100},
        {"search, OGV", {O, G, V}, 0.0, 3.0, 1, false, 100},
    };
    uint32_t seed = 1;
    for (const Path& p : paths) RunPath(p, Prepare(p, seed++));
}

TEST(qvSpotRecipePaths, UberWithMinimumDots) {
    const Path p{"uber with minimum dots, KOGV", {K, O, G, V}, 0.05, 3.0, 1, false, 100};
    RunPath(p, Prepare(p, 3));
}

TEST(qvSpotRecipePaths, ClosestCMYKWithSeeds) {
    const Path p{"closest-CMYK with seeds", {C, M, Y, K}, 0.0, 3.0, 2, true, 100};
    RunPath(p, Prepare(p, 4));
}

TEST(qvSpotRecipePaths, UberClosestCMYKWithSeedsAndMinimumDots) {
    const Path p{"uber, closest-CMYK, minimum dots", {C, M, Y, K}, 0.05, 3.0, 2, true, 100};
    RunPath(p, Prepare(p, 5));
}

TEST(qvSpotRecipePaths, CMYKWithGCR) {
    const Path p{"CMYK with GCR", {C, M, Y, K}, 0.0, 3.0, 2, false, 100};
    RunPath(p, Prepare(p, 11));
}

TEST(qvSpotRecipePaths, UberWithGCRAndMinimumDots) {
    const Path p{"uber, GCR, minimum dots", {C, M, Y, K}, 0.05, 3.0, 2, false, 100};
    RunPath(p, Prepare(p, 12));
}

}  // namespace
