// The spectral printer models: spectral Neugebauer and Kubelka-Munk evaluation
// to Lab beside cellular models filled from the same process, the layered
// reflectance model's spectra, the spectral prediction's fit of a spectrum to
// a Lab aim, and the Kubelka-Munk build of a known press sampled at
// FOGRA39L's CMYK values.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvCellularForwardModel.h"
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "SpectralModels/qvSpectralKubelkaMunkModelBuilder.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "SpectralModels/qvSpectralPrediction.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "ForwardModels/qvTestModel.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvPath.h"
#include "qvSpectralPressB.h"

namespace {


const qvTestModel& SpectralBenchPress() {
    static const qvTestModel model(
        std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    return model;
}


const char* const kSpectralBenchChart = "/usr/share/color/icc/FOGRA39L.ti3";

std::vector<qvDeviceCoord> SpectralBenchPoints() {
    std::vector<qvDeviceCoord> points;
    for (int i = 0; i < 4096; ++i) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) d[c] = (((i + 1) * 2654435761u >> (c * 7)) % 1000) / 999.0;
        points.push_back(d);
    }
    return points;
}

// The press's spectrum at every corner of the CMYK cube, in corner order
// (first channel most significant).
std::vector<qvStdSpectrum> SpectralBenchCorners() {
    qvTestModel press(SpectralBenchPress());
    std::vector<qvStdSpectrum> corners(16);
    for (uint32_t k = 0; k < 16; ++k) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) d[c] = (k & (8u >> c)) ? 1.0 : 0.0;
        press.EvaluateSpectrum(d, corners[k]);
    }
    return corners;
}

// The test model's paper and CMYK solids, compact overprint coefficients.
qvSpectralKubelkaMunkForwardModel SpectralBenchKubelkaMunk() {
    qvSpectralKubelkaMunkForwardModel model(qvDeviceSpace::CMYKSpace);
    std::vector<qvStdSpectrum> solids(4);
    const qvColorant inks[4] = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack};
    for (int c = 0; c < 4; ++c) qvTestModel::SolidSpectrum(inks[c], solids[c]);
    model.SetPrimaries(qvTestModel::PaperSpectrum(), solids);
    model.m_Overprints = {0.1, 0.5, 0.04};
    return model;
}

// Lab evaluations at 4096 spread points, round and round.
void SpectralBenchEvaluate(benchmark::State& state, qvForwardModel& model) {
    const std::vector<qvDeviceCoord> points = SpectralBenchPoints();
    qvLabTriple lab;
    size_t i = 0;
    for (auto _ : state) {
        model.Evaluate(points[i], lab);
        benchmark::DoNotOptimize(lab);
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}

// A CMYK cellular model on the grid's nodes, filled with the source's colours.
void SpectralBenchFillCellular(qvCellularForwardModel& model, qvGridIndices& grid, qvForwardModel& source) {
    std::vector<qvLabTriple> labs;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& p = grid.GetNodeCoordinates(e);
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) d[c] = p[c];
        qvLabTriple lab;
        source.Evaluate(d, lab);
        labs.push_back(lab);
    }
    model.SetGrid(grid, labs);
}

void BM_FmskEvaluateLab(benchmark::State& state) {
    qvSpectralKubelkaMunkForwardModel model = SpectralBenchKubelkaMunk();
    SpectralBenchEvaluate(state, model);
}
BENCHMARK(BM_FmskEvaluateLab);

// The cellular model on the Kubelka-Munk model's correction grid (3 nodes a
// channel), filled with its colours: the same evaluation through Lab nodes.
void BM_FmskBesideCellularEvaluateLab(benchmark::State& state) {
    qvSpectralKubelkaMunkForwardModel source = SpectralBenchKubelkaMunk();
    qvCellularForwardModel model(qvDeviceSpace::CMYKSpace);
    qvGridIndices grid(4);
    grid.SetAllChannelsGridSpec({0.0, 0.4, 1.0});
    SpectralBenchFillCellular(model, grid, source);
    SpectralBenchEvaluate(state, model);
}
BENCHMARK(BM_FmskBesideCellularEvaluateLab);

// One five-stage fit of the model's spectrum to a Lab value a little away.
void BM_KubelkaMunkPredictionFit(benchmark::State& state) {
    qvSpectralKubelkaMunkForwardModel model = SpectralBenchKubelkaMunk();
    const std::vector<qvDeviceCoord> points = SpectralBenchPoints();
    qvSpectralPrediction prediction;
    size_t i = 0;
    for (auto _ : state) {
        qvStdSpectrum start;
        model.EvaluateSpectrum(points[i], start);
        qvLabTriple aim;
        model.Evaluate(points[i], aim);
        aim.L += 1.5;
        aim.b -= 2.0;
        benchmark::DoNotOptimize(prediction.Fit(start, aim));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KubelkaMunkPredictionFit);

// The whole build of press B on FOGRA39L's 1617 CMYK values.
void BM_KubelkaMunkBuildPressB(benchmark::State& state) {
    if (!std::filesystem::exists(kSpectralBenchChart)) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> fogra = reader.ReadChartData(qvPath(kSpectralBenchChart));
    const qvSpectralPressB press;
    std::vector<qvStdSpectrum> spectra;
    for (const qvDeviceCoord& d : fogra->GetDeviceCoords()) spectra.push_back(press.Spectrum(d));
    qvSpectralChartData chart(3);
    chart.SetSpectralData(qvDeviceSpace::CMYKSpace, fogra->GetDeviceCoords(), spectra);
    chart.SetSampleIds(fogra->GetSampleIds());
    for (auto _ : state) {
        qvSpectralKubelkaMunkModelBuilder builder;
        qvProgressFunction progress;
        benchmark::DoNotOptimize(builder.BuildForwardModel(chart, progress));
    }
}
BENCHMARK(BM_KubelkaMunkBuildPressB)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SpectralNeugebauerEvaluateLab(benchmark::State& state) {
    qvSpectralNeugebauerForwardModel model(qvDeviceSpace::CMYKSpace);
    model.SetPrimaries(SpectralBenchCorners());
    model.SetNFactor(1.7);
    SpectralBenchEvaluate(state, model);
}
BENCHMARK(BM_SpectralNeugebauerEvaluateLab);

// The cellular model on the refinement grid's nodes, filled with the press's
// colours: the evaluation cost the spectral models are set beside.
void BM_CellularEvaluateLabBeside(benchmark::State& state) {
    qvTestModel press(SpectralBenchPress());
    qvCellularForwardModel model(qvDeviceSpace::CMYKSpace);
    qvGridIndices grid(4);
    for (uint32_t c = 0; c < 3; ++c) grid.SetChannelGridSpec(c, {0.0, 0.2, 0.5, 0.8, 1.0});
    grid.SetChannelGridSpec(3, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0});
    SpectralBenchFillCellular(model, grid, press);
    SpectralBenchEvaluate(state, model);
}
BENCHMARK(BM_CellularEvaluateLabBeside);

void BM_SpectralReflectanceComputeSpectrum(benchmark::State& state) {
    const std::vector<qvStdSpectrum> corners = SpectralBenchCorners();
    qvSpectralReflectanceModel model(qvDeviceSpace::CMYKSpace);
    model.SetPrimarySpectra(corners[0], {corners[8], corners[4], corners[2], corners[1]});
    const std::vector<qvDeviceCoord> points = SpectralBenchPoints();
    size_t i = 0;
    for (auto _ : state) {
        const qvStdSpectrum s = model.ComputeSpectrum(points[i]);
        benchmark::DoNotOptimize(s);
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpectralReflectanceComputeSpectrum);

}  // namespace
