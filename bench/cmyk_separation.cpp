// CMYK separation with colorimetric GCR on the packaged default CMYK profile
// (its relative colorimetric AToB table as the model): the selection's
// initialisation (neutral-axis curve, black curve, potential gamut) and the
// separation of in-gamut colours (the colours of random inks under the ink
// limit) and of a 17^3 Lab grid as a BToA table build meets it; the
// allocations per colour over the nodes of a 33^3 Lab table, on that model
// and on the separator the printer-profile build makes from FOGRA39L.
#include <benchmark/benchmark.h>

#include <vector>

#include <cmath>

#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTestModel.h"
#include "ProfileBuilders/qvCMYKPrinterProfileBuilder.h"
#include "Utilities/qvPath.h"
#include "PointInversion/qv1DContinuation.h"
#include "Qorvel/Separators/SeparationOracle.h"
#include "Separators/qvCMYKSeparator.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "qvAllocationCounter.h"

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

// One initialised selection for the separation runs; each run separates on
// a clone of it (a benchmark function runs several times).
const qvCountedPointer<qvColorimetricGCRSelection>& CMYKSeparationBenchShared() {
    static const qvCountedPointer<qvColorimetricGCRSelection> gcr =
        CMYKSeparationBenchSelection(CMYKSeparationBench().model);
    return gcr;
}

void CMYKSeparationBenchRun(benchmark::State& state, const std::vector<qvLabTriple>& targets) {
    CMYKSeparationBenchSetup& s = CMYKSeparationBench();
    qvCMYKSeparator sep;
    sep.markBlackAdjustment = true;
    qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
    continuation->SetForwardModel(s.model);
    sep.SetContinuationMethod(continuation);
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(CMYKSeparationBenchShared()->Clone()));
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

// The 17^3 grid as a table build meets it after gamut mapping: nodes outside
// the selection's potential gamut moved onto its surface along the line from
// a grey of their lightness (kept within 20..90).
void BM_CMYKSeparateMappedGrid(benchmark::State& state) {
    static const std::vector<qvLabTriple> mapped = [] {
        const qvPotentialGamut& gamut = *CMYKSeparationBenchShared()->GetPotentialGamut();
        std::vector<qvLabTriple> nodes;
        qvDeviceCoord device;
        for (const qvLabTriple& lab : CMYKSeparationBench().grid) {
            if (gamut.IsInside(lab)) {
                nodes.push_back(lab);
                continue;
            }
            const qvLabTriple grey{std::min(90.0, std::max(20.0, lab.L)), 0.0, 0.0};
            qvLabTriple y;
            if (gamut.FindOuterBoundaryPoint(grey, lab, y, device)) nodes.push_back(y);
        }
        return nodes;
    }();
    CMYKSeparationBenchRun(state, mapped);
}
BENCHMARK(BM_CMYKSeparateMappedGrid);

// operator new calls per separated colour over the nodes, in all and on the
// colours that kept the suggested black without a trace (the selection's
// refine flag still set after the separation), as counters. prepare sets up
// each colour's start, uncounted.
template <class Prepare, class Separate>
void CMYKCountAllocations(benchmark::State& state, const std::vector<qvLabTriple>& nodes,
                          qv1DColorantSelection& selection, Prepare&& prepare, Separate&& separate) {
    long all = 0, kept = 0, keptAllocations = 0;
    for (auto _ : state) {
        all = kept = keptAllocations = 0;
        for (const qvLabTriple& lab : nodes) {
            prepare(lab);
            selection.SetRefine(true);
            const long n = qvAllocationsOf([&] { separate(lab); });
            all += n;
            if (selection.refine) {
                ++kept;
                keptAllocations += n;
            }
        }
    }
    state.counters["colours"] = double(nodes.size());
    state.counters["allocs_per_colour"] = double(all) / double(nodes.size());
    state.counters["kept_black"] = double(kept);
    state.counters["allocs_kept_black"] = double(keptAllocations);
}

// One pass over the 33^3 nodes of a Lab table (L 0..100, a and b -128..128)
// after a first pass that sizes the working values: allocations per colour,
// in all and on the colours that kept the suggested black without a trace.
void BM_CMYKSeparateTable33Allocations(benchmark::State& state) {
    CMYKSeparationBenchSetup& s = CMYKSeparationBench();
    qvCountedPointer<qvColorimetricGCRSelection> gcr = CMYKSeparationBenchShared()->Clone();
    qvCMYKSeparator sep;
    sep.markBlackAdjustment = true;
    qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
    continuation->SetForwardModel(s.model);
    sep.SetContinuationMethod(continuation);
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(gcr));
    std::vector<qvLabTriple> nodes;
    for (int l = 0; l < 33; ++l)
        for (int a = 0; a < 33; ++a)
            for (int b = 0; b < 33; ++b) nodes.push_back(qvLabTriple{l * 100.0 / 32.0, -128.0 + a * 8.0, -128.0 + b * 8.0});
    qvDeviceCoord d(4);
    for (const qvLabTriple& lab : nodes) {
        for (uint32_t c = 0; c < 4; ++c) d[c] = 0.0;
        sep.Separate(lab, d);
    }
    CMYKCountAllocations(
        state, nodes, *gcr,
        [&](const qvLabTriple&) {
            for (uint32_t c = 0; c < 4; ++c) d[c] = 0.0;
        },
        [&](const qvLabTriple& lab) { sep.Separate(lab, d); });
}
BENCHMARK(BM_CMYKSeparateTable33Allocations)->Iterations(1)->Unit(benchmark::kSecond);

// The separator of the printer-profile build ("TAC" 3.3, "Quality" 1, v4)
// on the model zuCreateForwardModelFromChart makes of FOGRA39L, over the
// 33^3 nodes its BToA tables separate (the v4 Lab shaper's node values, the
// BToA loop's start inks, no mapping): operator new calls per colour, in all
// and on the colours that kept the suggested black without a trace.
void BM_PrinterSeparatorTable33Allocations(benchmark::State& state) {
    const char* const fogra = "/usr/share/color/icc/FOGRA39L.ti3";
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(fogra));
    if (chart.IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 missing");
        return;
    }
    qvProgressFunction fit(0.0, 100.0);
    const qvForwardModelPtr model = qvForwardModelFactory::CreateFromChart(*chart, fit, qvDictionary());
    qvCMYKPrinterProfileBuilder builder;
    builder.SetForwardModel(model);
    qvDictionary options;
    options.AddDouble("TAC", 3.3, false);
    options.AddSInt32("Quality", 1);
    options.AddSInt32("ICCversion", 4);
    builder.SetParameters(options);
    builder.Initialize(qvProgressFunctionPtr(new qvProgressFunction()));
    auto* sep = dynamic_cast<qvCMYKSeparator*>(builder.m_Separator.Get());
    if (sep == nullptr) {
        state.SkipWithError("the build made no CMYK separator");
        return;
    }
    qv1DColorantSelection& selection = *sep->GetColorantSelection();
    std::vector<qv1DLinearInterpolator> shapers, inverses;
    qvDeviceProfileBuilder::CreateLabShaperCurves(0x04200000u, shapers, inverses);
    const uint32_t G = 33;
    std::vector<qvLabTriple> nodes;
    for (uint32_t l = 0; l < G; ++l)
        for (uint32_t a = 0; a < G; ++a)
            for (uint32_t b = 0; b < G; ++b)
                nodes.push_back(qvLabTriple{100.0 * inverses[0].Evaluate(l / (G - 1.0)),
                                            255.0 * inverses[1].Evaluate(a / (G - 1.0)) - 128.0,
                                            255.0 * inverses[2].Evaluate(b / (G - 1.0)) - 128.0});
    qvDeviceCoord start(4), d(4);
    const auto startFor = [&](const qvLabTriple& lab) {
        for (uint32_t c = 0; c < 3; ++c) start[c] = 0.4;
        start[3] = 1.0 - lab.L / 100.0;
        d = start;
    };
    // A first pass sizes the working values.
    for (const qvLabTriple& lab : nodes) {
        startFor(lab);
        sep->Separate(start, lab, d);
    }
    CMYKCountAllocations(state, nodes, selection, startFor,
                         [&](const qvLabTriple& lab) { sep->Separate(start, lab, d); });
}
BENCHMARK(BM_PrinterSeparatorTable33Allocations)->Iterations(1)->Unit(benchmark::kSecond);

// The spectral test model (its potential gamut takes several seconds to
// build, too long for the unit tests): in-gamut colours with GCR under TAC
// 3.0, their worst colour difference and largest ink sum as counters.
void BM_TestModelGCRSeparation(benchmark::State& state) {
    qvCountedPointer<qvForwardModel> model(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    qvCountedPointer<qvColorimetricGCRSelection> gcr = CMYKSeparationBenchSelection(model);
    qvCMYKSeparator sep;
    sep.markBlackAdjustment = true;
    qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
    continuation->SetForwardModel(model);
    sep.SetContinuationMethod(continuation);
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(gcr));
    std::vector<qvLabTriple> targets;
    for (const auto& ink : SeparationOracleInks(400, 23)) {
        qvDeviceCoord d(4);
        const double sum = ink[0] + ink[1] + ink[2] + ink[3];
        for (uint32_t c = 0; c < 4; ++c) d[c] = sum > 2.9 ? ink[c] * 2.9 / sum : ink[c];
        qvLabTriple lab;
        model->Evaluate(d, lab);
        targets.push_back(lab);
    }
    double worst = 0.0, worstSum = 0.0;
    for (auto _ : state) {
        for (const qvLabTriple& t : targets) {
            qvDeviceCoord d(4);
            sep.Separate(t, d);
            qvLabTriple back;
            model->Evaluate(d, back);
            worst = std::max(worst, std::sqrt(std::pow(back.L - t.L, 2) + std::pow(back.a - t.a, 2) +
                                              std::pow(back.b - t.b, 2)));
            worstSum = std::max(worstSum, d[0] + d[1] + d[2] + d[3]);
        }
    }
    state.counters["colours"] = double(targets.size());
    state.counters["worst_dE76"] = worst;
    state.counters["largest_ink_sum"] = worstSum;
}
BENCHMARK(BM_TestModelGCRSeparation)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
