// zuXYZtoLab and zuCalculateColorDifference (CIEDE2000) on 10,000 points
// beside the engine's own loop over the same values: the call's frame and
// list handling must keep at least 80 % of the direct rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "API/zuApi.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDistanceMeasure.h"

namespace {

constexpr uint32_t kZuColourPoints = 10000;

struct ZuColourData {
    // The order matters: members are initialised as declared, so xyz must come first for the
    // others to take its size, 30000 values.
    std::vector<double> xyz, lab1, lab2, out;
    ZuColourData() : xyz(kZuColourPoints * 3), lab1(xyz.size()), lab2(xyz.size()), out(xyz.size()) {
        // The fixed seed gives the same points in every run, so rates can be compared between
        // runs.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0, 100), ab(-80, 80);
        for (uint32_t i = 0; i < kZuColourPoints * 3; i += 3) {
            // X and Z are scaled by 0.96 and 0.82 to stay near the proportions of the white used
            // below. The comma operator fixes the order of the draws.
            xyz[i] = u(rng) * 0.96, xyz[i + 1] = u(rng), xyz[i + 2] = u(rng) * 0.82;
            lab1[i] = u(rng), lab1[i + 1] = ab(rng), lab1[i + 2] = ab(rng);
            lab2[i] = u(rng), lab2[i + 1] = ab(rng), lab2[i + 2] = ab(rng);
        }
    }
};

// Built at the first call and then shared. The benchmarks call it before their timed loops, so
// filling the data is not measured; each of them overwrites out.
ZuColourData& ZuColourShared() {
    static ZuColourData data;
    return data;
}

void BM_zuXYZtoLab(benchmark::State& state) {
    ZuColourData& d = ZuColourShared();
    zuHandle* key = zuCreateKey();
    double white[3] = {96.42, 100, 82.49};
    // The lists hold pointers into the shared vectors, which are not resized while the benchmark
    // runs.
    zuDoubleList w{3, 1, white}, in{3, kZuColourPoints, d.xyz.data()}, out{3, kZuColourPoints, d.out.data()};
    for (auto _ : state) {
        if (zuXYZtoLab(key, nullptr, &w, &in, &out) != 0) state.SkipWithError("call failed");
        benchmark::DoNotOptimize(d.out.data());
    }
    // Both sides of a pair report points per second, so the 80 % rule can be read off directly: 4
    // M/s beside 5 M/s just meets it.
    state.SetItemsProcessed(int64_t(state.iterations()) * kZuColourPoints);
    zuRelease(key);
}

void BM_EngineXYZtoLab(benchmark::State& state) {
    ZuColourData& d = ZuColourShared();
    for (auto _ : state) {
        // Construction is inside the timed loop, but is spread over 10000 points.
        qvCIELabConvert convert;
        for (uint32_t i = 0; i < kZuColourPoints; ++i) {
            const double* v = &d.xyz[size_t(i) * 3];
            const qvLabTriple& lab = convert.XYZtoLab(qvXYZ(v[0], v[1], v[2]));
            double* r = &d.out[size_t(i) * 3];
            r[0] = lab.L, r[1] = lab.a, r[2] = lab.b;
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kZuColourPoints);
}

void BM_zuCalculateColorDifference2000(benchmark::State& state) {
    ZuColourData& d = ZuColourShared();
    zuHandle* key = zuCreateKey();
    zuHandle* dict = nullptr;
    zuCreateDictionary(key, &dict);
    // The dictionary is filled once before the loop, so building it is not part of the measured
    // call.
    zuAddDictionarySInt32(key, dict, "DistanceMeasureType", 2);
    // The result has one value per point, so only the first 10000 of the 30000 values in out are
    // used.
    zuDoubleList a{3, kZuColourPoints, d.lab1.data()}, b{3, kZuColourPoints, d.lab2.data()},
        out{1, kZuColourPoints, d.out.data()};
    for (auto _ : state) {
        if (zuCalculateColorDifference(key, &a, &b, dict, &out) != 0) state.SkipWithError("call failed");
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kZuColourPoints);
    zuRelease(dict);
    zuRelease(key);
}

void BM_EngineDeltaE2000(benchmark::State& state) {
    ZuColourData& d = ZuColourShared();
    for (auto _ : state) {
        qvDeltaE2000Distance measure;
        for (uint32_t i = 0; i < kZuColourPoints; ++i) {
            const double* p = &d.lab1[size_t(i) * 3];
            const double* q = &d.lab2[size_t(i) * 3];
            // The engine returns the square, so the root is taken here to get the difference
            // itself.
            d.out[i] = std::sqrt(measure.SquaredDistance(qvLabTriple{p[0], p[1], p[2]},
                                                         qvLabTriple{q[0], q[1], q[2]}));
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kZuColourPoints);
}

BENCHMARK(BM_zuXYZtoLab);
BENCHMARK(BM_EngineXYZtoLab);
BENCHMARK(BM_zuCalculateColorDifference2000);
BENCHMARK(BM_EngineDeltaE2000);

}  // namespace
