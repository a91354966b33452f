// The simulated display: the true spectrum and XYZ of one framebuffer value
// (what every simulated reading starts from), and a patch shown and
// captured through the display interface.
#include <benchmark/benchmark.h>

#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpSimPanel.h"

static void BM_SimPanelXYZ(benchmark::State& state) {
    qvpSimPanel panel(qvpSimPanelConfig(), std::make_shared<qvpManualClock>());
    double rgb[3] = {0.5, 0.25, 0.75}, xyz[3];
    for (auto _ : state) {
        panel.XYZ(rgb, xyz);
        benchmark::DoNotOptimize(xyz);
        rgb[0] = rgb[0] < 0.99 ? rgb[0] + 0.001 : 0.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimPanelXYZ);

static void BM_SimDisplayPatch(benchmark::State& state) {
    auto clock = std::make_shared<qvpManualClock>();
    auto panel = std::make_shared<qvpSimPanel>(qvpSimPanelConfig(), clock);
    auto backend = qvpMakeSimulatedDisplays({panel});
    uint32_t w, h;
    std::vector<uint8_t> px;
    double xyz[3];
    for (auto _ : state) {
        backend->ShowPatch(1, 0.5, 0.5, 0.5);
        backend->Capture({1280, 720, 1, 1}, w, h, px);
        const double rgb[3] = {px[0] / 255.0, px[1] / 255.0, px[2] / 255.0};
        panel->XYZ(rgb, xyz);
        benchmark::DoNotOptimize(xyz);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimDisplayPatch);
