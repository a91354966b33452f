// A CMYK printer profile from a measured chart through the exported calls:
// FOGRA39L.ti3 -> zuLoadChartData -> zuCreateForwardModelFromChart ->
// zuCreateProfile ("TAC" 3.3, "Quality" 1, every table) -> zuSaveProfile,
// read back by LittleCMS. After the timed builds the profile is checked once
// and the figures are reported as counters: AToB1 (absolute) against the
// measurements, BToA1 -> AToB1 of 10,000 in-gamut colours, the neutral axis,
// the ink limit at every BToA node, the bytes after a reload and against
// the same build on another worker count, and black-only neutrals by
// zuModifyProfileTags (after a build without them, the ink limit of the
// modified tables). Run with taskset -c 0 for one core.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvPath.h"
#include "Cryptography/qvMD5.h"

namespace {

const char* const kPPBenchFogra = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kPPBenchDefaultCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

struct PPBenchSession {
    zuHandle* key = zuCreateKey();
    zuHandle* model = nullptr;
    ~PPBenchSession() {
        if (model != nullptr) zuRelease(model);
        zuRelease(key);
    }
    bool Model() {
        zuHandle* chart = nullptr;
        if (zuLoadChartData(key, kPPBenchFogra, &chart) != 0) return false;
        const bool ok = zuCreateForwardModelFromChart(key, chart, nullptr, nullptr, nullptr, &model) == 0;
        zuRelease(chart);
        return ok;
    }
    zuHandle* Options(double tac, int32_t quality, int32_t version, int32_t pureBlackNeutral, bool quick) {
        zuHandle* d = nullptr;
        zuCreateDictionary(key, &d);
        if (quick) {
            // The smoothed minimum-distance mapping and no gamut tag.
            zuAddDictionarySInt32(key, d, "GamutMapping", 1);
            zuAddDictionarySInt32(key, d, "BuildGamutTag", 0);
        }
        zuAddDictionaryDouble(key, d, "TAC", tac);
        zuAddDictionarySInt32(key, d, "Quality", quality);
        zuAddDictionarySInt32(key, d, "ICCversion", version);
        if (pureBlackNeutral >= 0) zuAddDictionarySInt32(key, d, "PureBlackNeutral", pureBlackNeutral);
        return d;
    }
    std::string Error() {
        int32_t code = 0;
        const char* message = nullptr;
        zuGetLastError(key, &code, &message);
        return std::to_string(code) + " " + (message != nullptr ? message : "");
    }
};

double PPBenchDE00(const cmsCIELab& a, const cmsCIELab& b) {
    return qvDeltaE2000Distance().Distance(qvLabTriple{a.L, a.a, a.b}, qvLabTriple{b.L, b.a, b.b});
}

// The largest ink sum less the limit over every node of the three BToA
// tables, through their output curves.
double PPBenchInkOverTac(const qvICCProfile& profile, double tac) {
    double inkWorst = -tac;
    for (const char* sig : {"B2A0", "B2A1", "B2A2"}) {
        const uint32_t s = (uint32_t(uint8_t(sig[0])) << 24) | (uint32_t(uint8_t(sig[1])) << 16) |
                           (uint32_t(uint8_t(sig[2])) << 8) | uint32_t(uint8_t(sig[3]));
        const auto tag = qvCountedPointerCast<const qvICCLookupTableTag>(profile.GetTag(s));
        std::vector<double> v;
        tag->GetCLUT()->GetValues(v);
        for (size_t o = 0; o < v.size(); o += 4) {
            double total = 0.0;
            for (uint8_t c = 0; c < 4; ++c) total += tag->GetOutputCurve(c)->Evaluate(v[o + c]);
            inkWorst = std::max(inkWorst, total - tac);
        }
    }
    return inkWorst;
}

qvICCProfilePtr PPBenchRead(const std::string& path) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    return qvICCProfile::Create(qvFileStream::Open(qvPath(path)), false);
}

// The figures of one saved profile, read by LittleCMS.
void PPBenchCheck(benchmark::State& state, const std::string& path, double tac) {
    cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
    if (profile == nullptr) {
        state.SkipWithError("LittleCMS cannot open the profile");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The profile ID: the MD5 of the file with the flags, the intent and the
    // ID field zeroed must equal the ID in the header.
    {
        bool verifies = bytes.size() >= 128;
        if (verifies) {
            std::vector<uint8_t> zeroed = bytes;
            std::fill(zeroed.begin() + 44, zeroed.begin() + 48, 0);
            std::fill(zeroed.begin() + 64, zeroed.begin() + 68, 0);
            std::fill(zeroed.begin() + 84, zeroed.begin() + 100, 0);
            qvMD5Context context;
            qvMD5Init(&context);
            qvMD5Update(&context, zeroed.data(), static_cast<uint32_t>(zeroed.size()));
            uint8_t digest[16];
            qvMD5Final(digest, &context);
            verifies = std::equal(digest, digest + 16, bytes.begin() + 84);
        }
        state.counters["id_verifies"] = verifies ? 1 : 0;
    }

    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM absolute = cmsCreateTransform(profile, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    cmsHTRANSFORM forward = cmsCreateTransform(profile, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM inverse = cmsCreateTransform(lab, TYPE_Lab_DBL, profile, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);

    // AToB1 absolute against the measurements.
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(kPPBenchFogra));
    const std::vector<qvDeviceCoord>& devices = chart->GetDeviceCoords();
    const std::vector<qvLabTriple>& measured = chart->GetLabValues();
    double sum = 0.0, worst = 0.0;
    for (size_t i = 0; i < devices.size(); ++i) {
        double in[4];
        for (int c = 0; c < 4; ++c) in[c] = devices[i][c] * 100.0;
        cmsCIELab out;
        cmsDoTransform(absolute, in, &out, 1);
        const double e = PPBenchDE00(out, cmsCIELab{measured[i].L, measured[i].a, measured[i].b});
        sum += e;
        worst = std::max(worst, e);
    }
    state.counters["a2b1_abs_mean"] = sum / devices.size();
    state.counters["a2b1_abs_max"] = worst;

    // BToA1 -> AToB1 of in-gamut colours (AToB1 of CMYK with sum <= TAC - 0.1).
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> errors;
    while (errors.size() < 10000) {
        double cmyk[4], s = 0.0;
        for (double& v : cmyk) s += v = unit(random);
        if (s > tac - 0.1) continue;
        for (double& v : cmyk) v *= 100.0;
        cmsCIELab target, back;
        cmsDoTransform(forward, cmyk, &target, 1);
        double separated[4];
        cmsDoTransform(inverse, &target, separated, 1);
        cmsDoTransform(forward, separated, &back, 1);
        errors.push_back(PPBenchDE00(target, back));
    }
    std::sort(errors.begin(), errors.end());
    double mean = 0.0;
    for (double e : errors) mean += e;
    state.counters["roundtrip_mean"] = mean / errors.size();
    state.counters["roundtrip_p99"] = errors[errors.size() * 99 / 100];
    state.counters["roundtrip_max"] = errors.back();

    // The neutral axis from the black point + 2 to 98.
    double black[4] = {100, 100, 100, 100};
    cmsCIELab blackLab;
    cmsDoTransform(forward, black, &blackLab, 1);
    double chroma = 0.0, drop = 0.0, previous = -1.0, cmyMax = 0.0;
    for (double L = 98.0; L >= blackLab.L + 2.0; L -= 0.5) {
        cmsCIELab grey{L, 0.0, 0.0}, back;
        double separated[4];
        cmsDoTransform(inverse, &grey, separated, 1);
        cmsDoTransform(forward, separated, &back, 1);
        chroma = std::max({chroma, std::fabs(back.a), std::fabs(back.b)});
        if (previous >= 0.0) drop = std::max(drop, (previous - separated[3]) / 100.0);
        previous = separated[3];
        if (L >= 5.0 && L <= 95.0) cmyMax = std::max({cmyMax, separated[0], separated[1], separated[2]});
    }
    state.counters["neutral_ab_max"] = chroma;
    state.counters["neutral_black_drop"] = drop;
    state.counters["neutral_cmy_max"] = cmyMax / 100.0;

    cmsDeleteTransform(absolute);
    cmsDeleteTransform(forward);
    cmsDeleteTransform(inverse);
    cmsCloseProfile(lab);
    cmsCloseProfile(profile);

    // The ink limit at every node of the three BToA tables, through their
    // output curves.
    const qvICCProfilePtr mine = PPBenchRead(path);
    state.counters["ink_over_tac_max"] = PPBenchInkOverTac(*mine, tac);

    // Loaded and saved again: the same bytes.
    const qvMemoryStreamPtr again = qvMemoryStream::Create();
    mine->Save(again);
    std::vector<uint8_t> saved(again->GetLength());
    again->SetPosition(0);
    again->Read(saved.data(), static_cast<uint32_t>(saved.size()));
    state.counters["reload_identical"] = saved == bytes ? 1 : 0;

    // The same build on another worker count: the same bytes but for the
    // creation date and the profile ID.
    std::vector<uint8_t> undated = bytes;
    if (undated.size() >= 128) {
        std::fill(undated.begin() + 24, undated.begin() + 36, 0);
        std::fill(undated.begin() + 84, undated.begin() + 100, 0);
    }
    static std::map<std::vector<int64_t>, std::pair<int64_t, std::vector<uint8_t>>> ppBenchBuilt;
    std::vector<int64_t> key;
    for (int i = 0; i < 5; ++i)
        if (i != 3) key.push_back(state.range(i));
    const auto earlier = ppBenchBuilt.find(key);
    if (earlier == ppBenchBuilt.end()) {
        ppBenchBuilt[key] = {state.range(3), undated};
    } else if (earlier->second.first != state.range(3)) {
        state.counters["same_bytes_as_other_workers"] = earlier->second.second == undated ? 1 : 0;
    }
}

void BM_PrinterProfileFromChart(benchmark::State& state) {
    if (!std::filesystem::exists(kPPBenchFogra)) {
        state.SkipWithError("FOGRA39L.ti3 missing");
        return;
    }
    PPBenchSession s;
    if (!s.Model()) {
        state.SkipWithError(("forward model: " + s.Error()).c_str());
        return;
    }
    const double tac = state.range(0) / 10.0;
    const int32_t version = static_cast<int32_t>(state.range(1));
    const int32_t pureBlackNeutral = static_cast<int32_t>(state.range(2));
    qvSetDeviceProfileProcessorCount(static_cast<int32_t>(state.range(3)));
    const bool quick = state.range(4) != 0;
    zuHandle* options = s.Options(tac, quick ? 0 : 1, version, pureBlackNeutral, quick);
    zuHandle* profile = nullptr;
    for (auto _ : state) {
        if (profile != nullptr) zuRelease(profile);
        profile = nullptr;
        if (zuCreateProfile(s.key, s.model, options, nullptr, nullptr, &profile) != 0) {
            state.SkipWithError(("zuCreateProfile: " + s.Error()).c_str());
            break;
        }
    }
    qvSetDeviceProfileProcessorCount(-1);
    if (profile != nullptr) {
        const std::string path = (std::filesystem::temp_directory_path() / "qv_bench_printer_profile.icc").string();
        std::filesystem::remove(path);
        if (zuSaveProfile(s.key, profile, path.c_str()) == 0) PPBenchCheck(state, path, tac);
        // The same profile made black-only on the neutrals afterwards.
        if (pureBlackNeutral < 0) {
            zuHandle* neutral = nullptr;
            zuCreateDictionary(s.key, &neutral);
            zuAddDictionarySInt32(s.key, neutral, "PureBlackNeutral", 1);
            if (zuModifyProfileTags(s.key, neutral, profile) == 0 && zuSaveProfile(s.key, profile, path.c_str()) == 0)
                state.counters["modified_ink_over_tac_max"] = PPBenchInkOverTac(*PPBenchRead(path), tac);
            zuRelease(neutral);
        }
        std::filesystem::remove(path);
        zuRelease(profile);
    }
    zuRelease(options);
}
// TAC x 10, ICC version, PureBlackNeutral (-1 absent), workers, quick (1:
// "Quality" 0, the smoothed minimum-distance mapping, no gamut tag).
BENCHMARK(BM_PrinterProfileFromChart)
    ->Args({33, 4, -1, 1, 0})
    ->Args({33, 4, -1, 4, 0})
    ->Args({33, 2, -1, 1, 0})
    ->Args({30, 4, -1, 1, 0})
    ->Args({33, 4, 1, 1, 0})
    ->Args({33, 4, -1, 4, 1})
    ->Args({33, 4, 1, 4, 1})
    ->Args({30, 4, -1, 4, 1})
    ->Args({26, 4, -1, 4, 1})
    ->Args({26, 4, 1, 4, 1})
    ->Args({30, 4, 1, 4, 1})
    ->Args({40, 4, -1, 4, 1})
    ->Args({40, 4, 1, 4, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Black-only neutrals on the ghostscript default CMYK profile.
void BM_PrinterProfileNeutralToK(benchmark::State& state) {
    PPBenchSession s;
    zuHandle* options = nullptr;
    zuCreateDictionary(s.key, &options);
    zuAddDictionarySInt32(s.key, options, "PureBlackNeutral", 1);
    for (auto _ : state) {
        state.PauseTiming();
        zuHandle* profile = nullptr;
        if (zuLoadProfile(s.key, kPPBenchDefaultCMYK, &profile) != 0) {
            state.SkipWithError("default_cmyk.icc missing");
            break;
        }
        const double inkBefore = PPBenchInkOverTac(*PPBenchRead(kPPBenchDefaultCMYK), 0.0);
        state.ResumeTiming();
        if (zuModifyProfileTags(s.key, options, profile) != 0) state.SkipWithError(s.Error().c_str());
        state.PauseTiming();
        const std::string path = (std::filesystem::temp_directory_path() / "qv_bench_neutral_k.icc").string();
        std::filesystem::remove(path);
        zuSaveProfile(s.key, profile, path.c_str());
        // No node over the largest ink sum of the tables before.
        state.counters["ink_over_source_max"] = PPBenchInkOverTac(*PPBenchRead(path), inkBefore);
        cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM inverse = cmsCreateTransform(lab, TYPE_Lab_DBL, p, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        double worst = 0.0;
        for (double L = 5.0; L <= 95.0; L += 0.5) {
            cmsCIELab grey{L, 0.0, 0.0};
            double cmyk[4];
            cmsDoTransform(inverse, &grey, cmyk, 1);
            worst = std::max({worst, cmyk[0], cmyk[1], cmyk[2]});
        }
        state.counters["neutral_cmy_max"] = worst / 100.0;
        cmsDeleteTransform(inverse);
        cmsCloseProfile(lab);
        cmsCloseProfile(p);
        std::filesystem::remove(path);
        zuRelease(profile);
        state.ResumeTiming();
    }
    zuRelease(options);
}
BENCHMARK(BM_PrinterProfileNeutralToK)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The option checks of zuCreateProfile, which refuse before anything is
// built: the smoke run's benchmark.
void BM_PrinterProfileOptionRefusal(benchmark::State& state) {
    PPBenchSession s;
    zuHandle* model = nullptr;
    uint32_t colorants[4] = {0, 1, 2, 3};
    const zuUInt32List codes{4, 1, colorants};
    if (zuCreateTestForwardModel(s.key, &codes, &model) != 0) {
        state.SkipWithError(s.Error().c_str());
        return;
    }
    zuHandle* options = nullptr;
    zuCreateDictionary(s.key, &options);
    zuAddDictionaryDouble(s.key, options, "TAC", 4.5);
    for (auto _ : state) {
        zuHandle* profile = nullptr;
        benchmark::DoNotOptimize(zuCreateProfile(s.key, model, options, nullptr, nullptr, &profile));
    }
    zuRelease(options);
    zuRelease(model);
}
BENCHMARK(BM_PrinterProfileOptionRefusal);

}  // namespace
