// The cellular model of FOGRA39L: evaluation beside LittleCMS's CMYK to Lab
// (double, no optimisation) and the whole build with the model's own fit;
// the ASCF model's fit to FOGRA39L beside it.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "ModelBuilders/qvCellularModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvPath.h"

namespace {

const char* const kCellBenchChart = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kCellBenchProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

qvCountedPointer<qvChartData> CellBenchChart() {
    static const qvCountedPointer<qvChartData> chart = [] {
        if (!std::filesystem::exists(kCellBenchChart)) return qvCountedPointer<qvChartData>();
        qvCGATSReader reader;
        return reader.ReadChartData(qvPath(kCellBenchChart));
    }();
    return chart;
}

qvCountedPointer<qvForwardModel> CellBenchModel() {
    static const qvCountedPointer<qvForwardModel> model = [] {
        const qvCountedPointer<qvChartData> chart = CellBenchChart();
        if (chart.IsEmpty()) return qvCountedPointer<qvForwardModel>();
        qvCellularModelBuilder builder;
        qvProgressFunction progress(0.0, 100.0);
        return builder.BuildForwardModel(*chart, progress);
    }();
    return model;
}

std::vector<qvDeviceCoord> CellBenchPoints() {
    std::vector<qvDeviceCoord> points;
    for (int i = 0; i < 4096; ++i) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) d[c] = (((i + 1) * 2654435761u >> (c * 7)) % 1000) / 999.0;
        points.push_back(d);
    }
    return points;
}

// Evaluates the model at the 4096 points in turn.
void CellBenchEvaluate(benchmark::State& state, qvForwardModel& model, const std::vector<qvDeviceCoord>& points) {
    qvLabTriple lab;
    size_t i = 0;
    for (auto _ : state) {
        model.Evaluate(points[i], lab);
        benchmark::DoNotOptimize(lab);
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CellularEvaluate(benchmark::State& state) {
    const qvCountedPointer<qvForwardModel> shared = CellBenchModel();
    if (shared.IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    const qvCountedPointer<qvForwardModel> model = shared->Clone();
    const std::vector<qvDeviceCoord> points = CellBenchPoints();
    CellBenchEvaluate(state, *model, points);
}
BENCHMARK(BM_CellularEvaluate);

// A model of the refinement grid's size filled without a build (node colours
// of a simple subtractive process): the evaluation cost alone, quick enough
// for smoke runs.
void BM_CellularEvaluateGrid(benchmark::State& state) {
    qvCellularForwardModel model(qvDeviceSpace::CMYKSpace);
    qvGridIndices grid(4);
    for (uint32_t c = 0; c < 3; ++c) grid.SetChannelGridSpec(c, {0.0, 0.2, 0.5, 0.8, 1.0});
    grid.SetChannelGridSpec(3, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0});
    std::vector<qvLabTriple> labs;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& p = grid.GetNodeCoordinates(e);
        const double light = (1.0 - 0.3 * p[0]) * (1.0 - 0.35 * p[1]) * (1.0 - 0.1 * p[2]) * (1.0 - 0.9 * p[3]);
        labs.push_back({100.0 * light, 60.0 * p[1] - 40.0 * p[0], 80.0 * p[2] - 50.0 * p[0]});
    }
    model.SetGrid(grid, labs);
    const std::vector<qvDeviceCoord> points = CellBenchPoints();
    CellBenchEvaluate(state, model, points);
}
BENCHMARK(BM_CellularEvaluateGrid);

void BM_LittleCMSCMYKToLab(benchmark::State& state) {
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCellBenchProfile, "r");
    if (cmyk == nullptr) {
        state.SkipWithError("default_cmyk.icc not installed");
        return;
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    const std::vector<qvDeviceCoord> points = CellBenchPoints();
    std::vector<double> in(4 * points.size());
    for (size_t i = 0; i < points.size(); ++i)
        for (uint32_t c = 0; c < 4; ++c) in[4 * i + c] = 100.0 * points[i][c];
    double out[3];
    size_t i = 0;
    for (auto _ : state) {
        cmsDoTransform(t, &in[4 * i], out, 1);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
}
BENCHMARK(BM_LittleCMSCMYKToLab);

// CIEDE2000 of the model against every measured patch of its chart.
void CellBenchSelfFit(benchmark::State& state, const qvChartData& chart, qvForwardModel& model) {
    qvDeltaE2000Distance de;
    double sum = 0.0;
    double worst = 0.0;
    qvLabTriple lab;
    for (uint32_t i = 0; i < chart.GetPatchCount(); ++i) {
        model.Evaluate(chart.GetDeviceCoords()[i], lab);
        const double e = de.Distance(chart.GetLabValues()[i], lab);
        sum += e;
        worst = std::max(worst, e);
    }
    state.counters["self_fit_mean"] = sum / chart.GetPatchCount();
    state.counters["self_fit_max"] = worst;
}

void BM_CellularBuildFogra39(benchmark::State& state) {
    const qvCountedPointer<qvChartData> chart = CellBenchChart();
    if (chart.IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    qvCountedPointer<qvForwardModel> model;
    for (auto _ : state) {
        qvCellularModelBuilder builder;
        builder.m_JacobianWorkers = static_cast<uint32_t>(state.range(0));
        qvProgressFunction progress(0.0, 100.0);
        model = builder.BuildForwardModel(*chart, progress);
        benchmark::DoNotOptimize(model);
    }
    // The model's own fit: CIEDE2000 against every measured patch, the figure
    // a printer profile's AToB1 table made from this model cannot beat.
    CellBenchSelfFit(state, *chart, *model);
}
// Argument: Jacobian workers. Wall time is what four workers save.
BENCHMARK(BM_CellularBuildFogra39)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The ASCF model's fit to FOGRA39L, with the CPU time at which the build
// first reports each mark: the spectral fit ends at 20 %, the lightness
// dot-gain and N2 fits at 25, the dot-gain and RGB fits at 35, the curves at
// 40, the overprint corrections at 50, the curves again at 55, the joint
// curves at 60, the grid fits and the finish at 100.
class AscfStageClock : public qvProgressFunction {
public:
    AscfStageClock() : qvProgressFunction(0.0, 100.0), start_(std::clock()) {}
    void Update(const double& percent) override {
        for (size_t i = 0; i < kMarks.size(); ++i) {
            if (percent >= kMarks[i] && seconds_[i] < 0.0) {
                seconds_[i] = static_cast<double>(std::clock() - start_) / CLOCKS_PER_SEC;
            }
        }
    }
    static constexpr std::array<double, 8> kMarks = {20, 25, 35, 40, 50, 55, 60, 100};
    std::array<double, 8> seconds_{-1, -1, -1, -1, -1, -1, -1, -1};

private:
    std::clock_t start_;
};

void BM_AscfBuildFogra39(benchmark::State& state) {
    const qvCountedPointer<qvChartData> chart = CellBenchChart();
    if (chart.IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    qvCountedPointer<qvForwardModel> model;
    AscfStageClock clock;
    for (auto _ : state) {
        clock = AscfStageClock();
        qvAscfModelBuilder builder;
        model = builder.BuildForwardModel(*chart, clock);
        benchmark::DoNotOptimize(model);
    }
    const char* const names[] = {"s_spectral", "s_dotgain_n2", "s_rgb",   "s_curves",
                                 "s_overprint", "s_curves2",   "s_joint", "s_total"};
    for (size_t i = 0; i < AscfStageClock::kMarks.size(); ++i) state.counters[names[i]] = clock.seconds_[i];
    CellBenchSelfFit(state, *chart, *model);
}
// One core: the fit runs on the caller's thread.
BENCHMARK(BM_AscfBuildFogra39)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
