// Separation search on a 17^4 CMYK table model: the search-based separator
// (Newton, as the continuation uses it) and the continuation's solve, with
// the peer's model evaluation rate beside; out-of-gamut mapping onto the
// model's gamut (types 2 and 0) and the perceptual set-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <vector>

#include "GamutMapping/qvGamutMappingBuilder.h"
#include "PointInversion/qv1DContinuation.h"
#include "Qorvel/Separators/SeparationOracle.h"
#include "Separators/qvSearchBasedSeparator.h"

namespace {

// Times colour separation, model evaluation and gamut mapping on one shared CMYK fixture. The
// constructor builds the forward model and the peer from the same profile bytes, then takes the
// peer's Lab of each ink as a target, so targets[i] belongs to inks[i] and is a colour the table
// can print. The separation and evaluation rows walk these lists round and round; the mapping rows
// make their own targets outside the gamut and keep one mapping per type. Set-up runs before each
// timing loop, except in the perceptual row, where the set-up itself is measured.
struct SeparationBenchSetup {
    SeparationBenchSetup() : bytes(SeparationOracleProfile(4.3)), peer(bytes) {
        qvICCProfilePtr profile = LutOracleRead(bytes);
        model = qvCountedPointer<qvForwardModel>(new qvLutAtoBForwardModel(*profile, 1));
        inks = SeparationOracleInks(256, 3);
        for (const auto& ink : inks) {
            const cmsCIELab t = peer.Lab(ink.data());
            targets.push_back(qvLabTriple{t.L, t.a, t.b});
        }
    }
    // Must stay declared before peer: members are initialised in declaration order, and peer is
    // constructed from bytes.
    std::vector<uint8_t> bytes;
    SeparationOraclePeer peer;
    qvCountedPointer<qvForwardModel> model;
    std::vector<std::vector<double>> inks;
    std::vector<qvLabTriple> targets;
};

SeparationBenchSetup& SeparationBench() {
    // Built on the first call and then kept. The library may call a benchmark function several
    // times while it settles the iteration count, and those calls reuse this object.
    static SeparationBenchSetup setup;
    return setup;
}

void BM_SearchSeparate(benchmark::State& state) {
    SeparationBenchSetup& s = SeparationBench();
    qvSearchBasedSeparator sep(s.model, true);
    sep.SetMinimizer(0);
    qvParameterVector p(4);
    // Bounds each of the four inks to 0..1.
    for (uint32_t i = 0; i < 4; ++i) p.SetParameter(i, 0.0, qvParameterBounded, 0.0, 1.0);
    sep.SetParameterVector(p);
    qvDeviceCoord d(4);
    size_t i = 0;
    for (auto _ : state) {
        // Reset on every pass, so that each search is handed the same mid-tone inks whatever the
        // previous call left in d.
        for (uint32_t c = 0; c < 4; ++c) d[c] = 0.5;
        benchmark::DoNotOptimize(sep.Separate(s.targets[i++ % s.targets.size()], d));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SearchSeparate);

void BM_ContinuationSolve(benchmark::State& state) {
    SeparationBenchSetup& s = SeparationBench();
    qv1DContinuation c;
    c.SetForwardModel(s.model);
    size_t i = 0;
    for (auto _ : state) c.Solve(s.targets[i++ % s.targets.size()]);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ContinuationSolve);

void BM_ModelEvaluate(benchmark::State& state) {
    SeparationBenchSetup& s = SeparationBench();
    qvDeviceCoord d(4);
    qvLabTriple lab;
    size_t i = 0;
    for (auto _ : state) {
        const auto& ink = s.inks[i++ % s.inks.size()];
        // This copy into the model's coordinate type is inside the timed loop; the peer's row
        // reads the doubles in place.
        for (uint32_t c = 0; c < 4; ++c) d[c] = ink[c];
        s.model->Evaluate(d, lab);
        benchmark::DoNotOptimize(lab);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ModelEvaluate);

void BM_PeerEvaluate(benchmark::State& state) {
    SeparationBenchSetup& s = SeparationBench();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.peer.Lab(s.inks[i++ % s.inks.size()].data()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PeerEvaluate);

// Colours beyond the printer's gamut: chroma 150 around the hue circle.
std::vector<qvLabTriple> SeparationBenchOutside() {
    std::vector<qvLabTriple> out;
    // 36 hues in steps of 10 degrees by 7 lightnesses from 20 to 80 give 252 targets; h = 9, l = 5
    // is L 50, a about 0, b 150.
    for (int h = 0; h < 36; ++h)
        for (int l = 2; l <= 8; ++l)
            out.push_back({l * 10.0, 150.0 * std::cos(h * M_PI / 18), 150.0 * std::sin(h * M_PI / 18)});
    return out;
}

// One builder per mapping type, made once: only the conversions are timed.
struct SeparationBenchMappings {
    qvGamutMappingBuilder builder;
    qvCountedPointer<qvGamutMapping> mapping;
};

SeparationBenchMappings& SeparationBenchMappingOf(uint32_t type) {
    static std::map<uint32_t, SeparationBenchMappings> made;
    // operator[] inserts an entry with an empty mapping for a new type, which the test below takes
    // as the sign to build it. References into a std::map stay valid when other types are added
    // later.
    SeparationBenchMappings& m = made[type];
    if (m.mapping.IsEmpty()) {
        m.builder.visualCorrection = qvVisualCorrectionPtr(new qvVisualCorrection());
        m.builder.settings.mappingMethod = type;
        m.builder.SetGamutDefinition(SeparationBench().model);
        m.mapping = m.builder.GetColorimetricMapping({});
    }
    return m;
}

// Colours 5 to 20 beyond the cusp ring (one ink solid, one varying).
std::vector<qvLabTriple> SeparationBenchNear() {
    SeparationBenchSetup& s = SeparationBench();
    std::vector<qvLabTriple> out;
    for (int k = 0; k < 120; ++k) {
        double ink[4] = {0, 0, 0, 0};
        // The solid cycles through the first three channels and the next one takes the tint, with
        // the fourth left at 0. As 3 and 40 share no factor, the 120 steps give each pair of solid
        // and tint once.
        ink[k % 3] = 1.0;
        ink[(k + 1) % 3] = (k % 40) / 40.0;
        const cmsCIELab lab = s.peer.Lab(ink);
        // Scaling a and b by f keeps lightness and hue and adds 5 + k % 16 to the chroma. For k =
        // 41 that is 14, so a chroma of 50 becomes 64 with f = 1.28. The chroma must be above 0
        // for the division.
        const double c = std::hypot(lab.a, lab.b), f = (c + 5.0 + (k % 16)) / c;
        out.push_back({lab.L, lab.a * f, lab.b * f});
    }
    return out;
}

void SeparationBenchMapping(benchmark::State& state, uint32_t type, bool near = false) {
    // Mapping and targets are both made ahead of the loop, so a first-use build does not count
    // towards the conversion time.
    const qvCountedPointer<qvGamutMapping> mapping = SeparationBenchMappingOf(type).mapping;
    const std::vector<qvLabTriple> targets = near ? SeparationBenchNear() : SeparationBenchOutside();
    qvLabTriple out;
    size_t i = 0;
    for (auto _ : state) {
        mapping->Convert(qvDeviceCoord(), targets[i++ % targets.size()], out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_MapOutOfGamutType2(benchmark::State& state) { SeparationBenchMapping(state, 2); }
BENCHMARK(BM_MapOutOfGamutType2);

void BM_MapOutOfGamutType0(benchmark::State& state) { SeparationBenchMapping(state, 0); }
BENCHMARK(BM_MapOutOfGamutType0);

void BM_MapNearGamutType2(benchmark::State& state) { SeparationBenchMapping(state, 2, true); }
BENCHMARK(BM_MapNearGamutType2);

void BM_MapNearGamutType0(benchmark::State& state) { SeparationBenchMapping(state, 0, true); }
BENCHMARK(BM_MapNearGamutType0);

// The whole perceptual set-up of a CMYK printer: relative model, surface,
// corner and edge points, potential gamut, black point, chain.
void BM_PerceptualSetUp(benchmark::State& state) {
    SeparationBenchSetup& s = SeparationBench();
    for (auto _ : state) {
        // A new builder on each pass keeps results of an earlier pass from being reused; its
        // destruction is timed too. Only the forward model is shared.
        qvGamutMappingBuilder builder;
        builder.SetGamutDefinition(s.model);
        benchmark::DoNotOptimize(builder.GetPerceptualMapping({}).Get());
    }
}
// The fixed count replaces the library's own choice, so the reported time is the mean of two
// set-ups.
BENCHMARK(BM_PerceptualSetUp)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
