// The spectral printer models of a CMYK process (the CMYK test model's paper
// and inks): spectral Neugebauer evaluation to Lab beside the cellular model
// filled from the same process, and the layered reflectance model's spectra.
#include <benchmark/benchmark.h>

#include <vector>

#include "ForwardModels/qvCellularForwardModel.h"
#include "ForwardModels/qvSpectralNeugebauerForwardModel.h"
#include "ForwardModels/qvSpectralReflectanceModel.h"
#include "ForwardModels/qvTestModel.h"

namespace {

const qvTestModel& SpectralBenchPress() {
    static const qvTestModel model(
        std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    return model;
}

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

template <class Model>
void SpectralBenchEvaluateLab(benchmark::State& state, Model& model) {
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

void BM_SpectralNeugebauerEvaluateLab(benchmark::State& state) {
    qvSpectralNeugebauerForwardModel model(qvDeviceSpace::CMYKSpace);
    model.SetPrimaries(SpectralBenchCorners());
    model.SetNFactor(1.7);
    SpectralBenchEvaluateLab(state, model);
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
    std::vector<qvLabTriple> labs;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& p = grid.GetNodeCoordinates(e);
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) d[c] = p[c];
        qvLabTriple lab;
        press.Evaluate(d, lab);
        labs.push_back(lab);
    }
    model.SetGrid(grid, labs);
    SpectralBenchEvaluateLab(state, model);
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
