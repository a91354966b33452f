// The spot device link against known inks, shared by the SDK's spot-link
// test and the spot and N-colour benchmark: the analytic CMYK test model, a
// spot model whose solid is the test model's colour of a CMYK value and whose
// paper is the test model's paper, and the solid recipe the recipe generator
// finds for that solid. A built link is applied by LittleCMS (unoptimised) and
// its CMYK output evaluated by the test model, at the grid nodes (found
// through the inverse of the link's own input curve) and half-way between.
#pragma once

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SDK/zuNColorProfileChecks.h"

// Five ink channels in doubles (0 to 100), as the white link writes them.
constexpr cmsUInt32Number kSpotLinkFiveInksDouble =
    FLOAT_SH(1) | COLORSPACE_SH(PT_MCH5) | CHANNELS_SH(5) | BYTES_SH(0);

struct zuSpotLinkSetUp {
    zuHandle* cmyk = nullptr;
    zuHandle* spot = nullptr;
    std::vector<double> solidRecipe;  // C, M, Y, K
    double solidFraction = 0.0;       // K / (C + M + Y + K) of the recipe
};

// Lab of points device values of a model (3 per point); empty on failure.
inline std::vector<double> zuSpotLinkEval(zuHandle* key, zuHandle* model, std::vector<double> device,
                                          uint32_t channels) {
    const uint32_t points = static_cast<uint32_t>(device.size() / channels);
    std::vector<double> lab(points * 3, 0.0);
    zuDoubleList in{channels, points, device.data()}, out{3, points, lab.data()};
    if (zuEvalForwardModel(key, model, &in, &out) != 0) lab.clear();
    return lab;
}

// The models and the solid recipe; the caller releases the two handles. An
// empty recipe when a step fails.
inline zuSpotLinkSetUp zuMakeSpotLinkSetUp(zuHandle* key, const std::vector<double>& solidInks) {
    zuSpotLinkSetUp s;
    s.cmyk = zuNColorTestModel(key, {0, 1, 2, 3});
    if (s.cmyk == nullptr) return s;
    std::vector<double> solid = zuSpotLinkEval(key, s.cmyk, solidInks, 4);
    std::vector<double> paper = zuSpotLinkEval(key, s.cmyk, {0, 0, 0, 0}, 4);
    if (solid.size() != 3 || paper.size() != 3) return s;
    zuDoubleList solidLab{3, 1, solid.data()}, paperLab{3, 1, paper.data()};
    if (zuCreateSpotForwardModel(key, &solidLab, &paperLab, nullptr, &s.spot) != 0) return s;

    zuHandle* options = nullptr;
    zuHandle* generator = nullptr;
    zuCreateDictionary(key, &options);
    zuAddDictionarySInt32(key, options, "RecipeGamutTechnique", 0);
    zuAddDictionarySInt32(key, options, "SpecifySubGamutList", 2);
    zuAddDictionaryDoubles(key, options, "SpotValuesMediaWhitePoint", 3, paper.data());
    std::vector<double> recipe(4, 0.0);
    zuDoubleList r{4, 1, recipe.data()};
    if (zuCreateRecipeGenerator(key, s.cmyk, options, &generator) == 0 &&
        zuGetRecipes(key, generator, &solidLab, &r, nullptr) == 0) {
        s.solidRecipe = recipe;
        const double sum = recipe[0] + recipe[1] + recipe[2] + recipe[3];
        s.solidFraction = sum > 0.0 ? recipe[3] / sum : 0.0;
    }
    if (generator != nullptr) zuRelease(generator);
    zuRelease(options);
    return s;
}

struct zuSpotLinkFigures {
    bool opened = false;
    uint32_t outputs = 0;
    uint32_t colorants = 0;             // 'clot' entries as LittleCMS reads them
    double worstNodeDE00 = 1e9;         // link -> test model against the spot model, at the nodes
    double worstBetweenDE00 = 1e9;      // the same half-way between nodes
    double worstFractionError = 1e9;    // K / (C + M + Y + K) against its drift, where C + M + Y + K >= 0.1
    double fractionAtSolid = -1.0;
    std::vector<double> nodeK;          // black at each node, 0 to 1
};

// The link's figures for a grid of gridPoints nodes. The black fraction of
// node i is expected at kSub + (kSolid - kSub) H(i) / H(N - 1), H the
// harmonic sums: the drift of well-matched nodes.
inline zuSpotLinkFigures zuCheckSpotLink(zuHandle* key, const zuSpotLinkSetUp& s, const std::vector<uint8_t>& bytes,
                                         uint32_t gridPoints, double kSolid, double kSub) {
    zuSpotLinkFigures f;
    cmsHPROFILE link = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (link == nullptr) return f;
    f.opened = true;
    const cmsNAMEDCOLORLIST* clot = static_cast<cmsNAMEDCOLORLIST*>(cmsReadTag(link, cmsSigColorantTableOutTag));
    if (clot != nullptr) f.colorants = cmsNamedColorCount(clot);
    f.outputs = cmsChannelsOf(cmsGetPCS(link));
    const cmsUInt32Number outFormat = f.outputs == 5 ? kSpotLinkFiveInksDouble : TYPE_CMYK_DBL;
    cmsHTRANSFORM t =
        cmsCreateTransform(link, TYPE_GRAY_DBL, nullptr, outFormat, INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    const cmsPipeline* lut = static_cast<const cmsPipeline*>(cmsReadTag(link, cmsSigAToB0Tag));
    const cmsStage* first = lut != nullptr ? cmsPipelineGetPtrToFirstStage(lut) : nullptr;
    cmsToneCurve* inverse = nullptr;
    if (first != nullptr && cmsStageType(first) == cmsSigCurveSetElemType) {
        const auto* curves = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(first));
        inverse = cmsReverseToneCurve(curves->TheCurves[0]);
    }
    if (t == nullptr || inverse == nullptr || gridPoints < 2) {
        if (inverse) cmsFreeToneCurve(inverse);
        if (t) cmsDeleteTransform(t);
        cmsCloseProfile(link);
        return f;
    }

    // Tints: the nodes, then the midpoints between them.
    const uint32_t N = gridPoints;
    std::vector<double> tints;
    for (uint32_t i = 0; i < N; ++i)
        tints.push_back(std::clamp(static_cast<double>(cmsEvalToneCurveFloat(inverse, i / (N - 1.0f))), 0.0, 1.0));
    for (uint32_t i = 0; i + 1 < N; ++i) tints.push_back((tints[i] + tints[i + 1]) / 2.0);
    std::vector<double> out(tints.size() * f.outputs);
    cmsDoTransform(t, tints.data(), out.data(), static_cast<cmsUInt32Number>(tints.size()));
    std::vector<double> inks(tints.size() * 4);
    for (size_t p = 0; p < tints.size(); ++p)
        for (uint32_t c = 0; c < 4; ++c) inks[p * 4 + c] = out[p * f.outputs + c] / 100.0;
    const std::vector<double> printed = zuSpotLinkEval(key, s.cmyk, inks, 4);
    const std::vector<double> wanted = zuSpotLinkEval(key, s.spot, tints, 1);

    std::vector<double> H(N, 0.0);
    for (uint32_t i = 1; i < N; ++i) H[i] = H[i - 1] + 1.0 / i;
    if (printed.size() == tints.size() * 3 && wanted.size() == tints.size() * 3) {
        f.worstNodeDE00 = f.worstBetweenDE00 = f.worstFractionError = 0.0;
        for (size_t p = 0; p < tints.size(); ++p) {
            const cmsCIELab a{printed[p * 3], printed[p * 3 + 1], printed[p * 3 + 2]};
            const cmsCIELab b{wanted[p * 3], wanted[p * 3 + 1], wanted[p * 3 + 2]};
            const double d = cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0);
            double& worst = p < N ? f.worstNodeDE00 : f.worstBetweenDE00;
            worst = std::max(worst, d);
            if (p >= N) continue;
            const double* v = &inks[p * 4];
            f.nodeK.push_back(v[3]);
            const double sum = v[0] + v[1] + v[2] + v[3];
            if (p == N - 1 && sum > 0.0) f.fractionAtSolid = v[3] / sum;
            if (sum >= 0.1 && v[3] < 0.999) {
                const double expected = kSub + (kSolid - kSub) * H[p] / H[N - 1];
                f.worstFractionError = std::max(f.worstFractionError, std::fabs(v[3] / sum - expected));
            }
        }
    }
    cmsFreeToneCurve(inverse);
    cmsDeleteTransform(t);
    cmsCloseProfile(link);
    return f;
}
