// CMYK separation with colorimetric GCR on the packaged default CMYK profile
// (its relative colorimetric AToB table as the model): the selection's
// initialisation (neutral-axis curve, black curve, potential gamut) and the
// separation of in-gamut colours (the colours of random inks under the ink
// limit) and of a 17^3 Lab grid as a BToA table build meets it.
#include <benchmark/benchmark.h>

#include <vector>

#include "PointInversion/qv1DContinuation.h"
#include "Qorvel/Separators/SeparationOracle.h"
#include "Separators/qvCMYKSeparator.h"
#include "Separators/qvColorimetricGCRSelection.h"

namespace {

struct CMYKSeparationBenchSetup {
    CMYKSeparationBenchSetup() {
        const std::vector<uint8_t> bytes = SeparationOracleFile(SeparationOracleDefaultCMYK());
        qvICCProfilePtr profile = LutOracleRead(bytes);
        model = qvCountedPointer<qvForwardModel>(new qvLutAtoBForwardModel(*profile, 1));
        for (const auto& ink : SeparationOracleInks(512, 5)) {
            qvDeviceCoord d(4);
            for (uint32_t c = 0; c < 4; ++c) d[c] = ink[c];
            qvLabTriple lab;
            model->Evaluate(d, lab);
            inGamut.push_back(lab);
        }
        for (int l = 0; l < 17; ++l)
            for (int a = 0; a < 17; ++a)
                for (int b = 0; b < 17; ++b)
                    grid.push_back(qvLabTriple{l * 100.0 / 16.0, -128.0 + a * 16.0, -128.0 + b * 16.0});
    }
    qvCountedPointer<qvForwardModel> model;
    std::vector<qvLabTriple> inGamut;
    std::vector<qvLabTriple> grid;
};

CMYKSeparationBenchSetup& CMYKSeparationBench() {
    static CMYKSeparationBenchSetup setup;
    return setup;
}

qvCountedPointer<qvColorimetricGCRSelection> CMYKSeparationBenchSelection(const qvCountedPointer<qvForwardModel>& m) {
    qvCountedPointer<qvColorimetricGCRSelection> gcr(new qvColorimetricGCRSelection());
    gcr->SetForwardModel(m, qvCountedPointer<qvPolytopeBounds>(
                                new qvPolytopeBounds({0, 0, 0, 0}, {1, 1, 1, 1}, 4, 3.0)));
    gcr->Initialize();
    return gcr;
}

void BM_GCRInitialize(benchmark::State& state) {
    CMYKSeparationBenchSetup& s = CMYKSeparationBench();
    for (auto _ : state) benchmark::DoNotOptimize(CMYKSeparationBenchSelection(s.model).Get());
}
BENCHMARK(BM_GCRInitialize)->Unit(benchmark::kMillisecond);

void CMYKSeparationBenchRun(benchmark::State& state, const std::vector<qvLabTriple>& targets) {
    CMYKSeparationBenchSetup& s = CMYKSeparationBench();
    qvCMYKSeparator sep;
    sep.markBlackAdjustment = true;
    qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
    continuation->SetForwardModel(s.model);
    sep.SetContinuationMethod(continuation);
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(CMYKSeparationBenchSelection(s.model)));
    qvDeviceCoord d(4);
    size_t i = 0;
    for (auto _ : state) {
        for (uint32_t c = 0; c < 4; ++c) d[c] = 0.0;
        benchmark::DoNotOptimize(sep.Separate(targets[i++ % targets.size()], d));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_CMYKSeparateInGamut(benchmark::State& state) { CMYKSeparationBenchRun(state, CMYKSeparationBench().inGamut); }
BENCHMARK(BM_CMYKSeparateInGamut);

void BM_CMYKSeparateLabGrid(benchmark::State& state) { CMYKSeparationBenchRun(state, CMYKSeparationBench().grid); }
BENCHMARK(BM_CMYKSeparateLabGrid);

}  // namespace
