// The spectral radial-basis-function model of a CMYK process (the CMYK test
// model's paper and inks): its fit to a chart, with SciPy's RBFInterpolator
// fit of the same linearised spectra timed beside it (counter "scipy_s",
// seconds per fit on one core; absent without Debian's python3-scipy), and its spectrum
// evaluation. The argument is the patch count, the vertex count of the model.
// Beside them, the adjustable models of press B: the spectral Neugebauer
// build on FOGRA39L's training rows (the small chart without that file), and
// one modification of the paper, the solids and the tints.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <string>
#include <vector>

#include "SpectralModels/qvAdjustableModelBuilder.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "SpectralModels/qvSpectralRBFForwardModel.h"
#include "Qorvel/SpectralModels/SpectralPressBChart.h"
#include "Qorvel/SpectralModels/SpectralRBFTestChart.h"
#include "Utilities/qvDictionary.h"

namespace {

const RBFChart& RBFBenchChart(size_t patches) {
    static std::map<size_t, RBFChart> charts;
    auto found = charts.find(patches);
    if (found == charts.end()) found = charts.emplace(patches, RBFTestChart(patches - 81, 17)).first;
    return found->second;
}

// Seconds SciPy takes to fit the chart's linearised spectra (the fastest of
// three), or a negative value when it cannot run.
double RBFBenchSciPySeconds(const RBFChart& chart) {
    if (std::system("/usr/bin/python3 -c 'import scipy.interpolate' >/dev/null 2>&1") != 0) return -1.0;
    char folder[] = "/tmp/qvRBFBenchXXXXXX";
    if (::mkdtemp(folder) == nullptr) return -1.0;
    const std::string dir = folder;
    const std::vector<double> k = {0.0, 0.04, 0.6};
    {
        std::ofstream data(dir + "/data.txt");
        data.imbue(std::locale::classic());
        data << std::setprecision(17);
        for (size_t i = 0; i < chart.coords.size(); ++i) {
            for (uint32_t c = 0; c < 4; ++c) data << chart.coords[i][c] << ' ';
            const qvStdSpectrum internal = qvSpectralRBFForwardModel::RemoveSaunderson(k, chart.spectra[i]);
            for (uint32_t j = 0; j < 36; ++j) data << std::sqrt(internal[j]) << (j == 35 ? '\n' : ' ');
        }
        std::ofstream(dir + "/fit.py") << R"(import sys, time
import numpy as np
from scipy.interpolate import RBFInterpolator
data = np.loadtxt(sys.argv[1] + "/data.txt")
best = 1e30
for _ in range(3):
    t = time.perf_counter()
    RBFInterpolator(data[:, :4], data[:, 4:], kernel="cubic", epsilon=1e6, smoothing=1e-5, degree=-1)
    best = min(best, time.perf_counter() - t)
print(best)
)";
    }
    double seconds = -1.0;
    // One core, as the engine's fit runs.
    const std::string command = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/python3 " + dir +
                                "/fit.py " + dir + " 2>/dev/null > " + dir + "/time.txt";
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(dir + "/time.txt");
        in.imbue(std::locale::classic());
        if (!(in >> seconds)) seconds = -1.0;
    }
    std::filesystem::remove_all(dir);
    return seconds;
}

void BM_SpectralRBFInitialize(benchmark::State& state) {
    const RBFChart& chart = RBFBenchChart(size_t(state.range(0)));
    for (auto _ : state) {
        qvSpectralRBFForwardModel model(qvDeviceSpace::CMYKSpace, 2.0);
        model.Initialize(chart.coords, chart.spectra);
        benchmark::DoNotOptimize(model.GetWhiteDeviceCoord());
    }
    const double scipy = RBFBenchSciPySeconds(chart);
    if (scipy >= 0.0) state.counters["scipy_s"] = scipy;
}
BENCHMARK(BM_SpectralRBFInitialize)->Arg(300)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpectralRBFEvaluateSpectrum(benchmark::State& state) {
    const RBFChart& chart = RBFBenchChart(size_t(state.range(0)));
    qvSpectralRBFForwardModel model(qvDeviceSpace::CMYKSpace, 2.0);
    model.Initialize(chart.coords, chart.spectra);
    const std::vector<qvDeviceCoord> points = RBFRandomPoints(4096, 23);
    qvStdSpectrum spectrum;
    size_t i = 0;
    for (auto _ : state) {
        model.EvaluateSpectrum(points[i], spectrum);
        benchmark::DoNotOptimize(spectrum);
        i = (i + 1) % points.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SpectralRBFEvaluateSpectrum)->Arg(300)->Arg(1500);

qvCountedPointer<qvSpectralChartData> AdjustableBenchChart() {
    if (!std::filesystem::exists(qvSpectralPressBChart::kFogra)) return SpectralPressBChart();
    return qvSpectralPressBChart::Print(qvSpectralPressBChart::FograRows().training, qvSpectralPressBChart::PressB);
}

void BM_NeugebauerBuildPressB(benchmark::State& state) {
    const qvCountedPointer<qvSpectralChartData> chart = AdjustableBenchChart();
    for (auto _ : state) {
        qvAdjustableModelBuilder builder;
        qvProgressFunction progress;
        benchmark::DoNotOptimize(builder.BuildForwardModel(*chart, progress));
    }
    state.counters["patches"] = chart->GetPatchCount();
}
BENCHMARK(BM_NeugebauerBuildPressB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_AdjustableModifyAllGroups(benchmark::State& state) {
    qvAdjustableModelBuilder fit;
    fit.useCellularModel = false;
    qvProgressFunction progress;
    const qvCountedPointer<qvForwardModel> fitted = fit.BuildForwardModel(*SpectralPressBChart(), progress);
    qvCountedPointer<qvSpectralForwardModel> model = qvCountedPointerCast<qvSpectralForwardModel>(fitted);
    int32_t type = 3;
    const qvCountedPointer<qvDictionary> current = fit.GetModelParameters(model, {}, type);
    const std::vector<std::vector<double>>* paper = nullptr;
    const std::vector<std::vector<double>>* solids = nullptr;
    const std::vector<double>* tvi = nullptr;
    current->GetDouble2DList("AdjustPaperLab", paper);
    current->GetDouble2DList("AdjustSolidLab", solids);
    current->GetDoubleList("AdjustTintTVI", tvi);
    qvDictionary adjustments;
    adjustments.AddDouble2DList("AdjustPaperLab", {{(*paper)[0][0] - 1.0, (*paper)[0][1] + 0.5, (*paper)[0][2] - 2.0}});
    std::vector<std::vector<double>> labs = *solids;
    for (std::vector<double>& lab : labs) lab[0] -= 2.0;
    adjustments.AddDouble2DList("AdjustSolidLab", labs);
    std::vector<double> tvis = *tvi;
    for (double& v : tvis) v += 0.02;
    adjustments.AddDoubleList("AdjustTintTVI", tvis, true);
    qvCountedPointer<qvSpectralForwardModel> copy;
    for (auto _ : state) {
        copy = qvCountedPointerCast<qvSpectralForwardModel>(model->Clone());
        qvAdjustableModelBuilder builder;
        builder.ModifyModel(adjustments, copy);
        benchmark::DoNotOptimize(copy.Get());
    }
    // How far the first solid landed from its aim (Delta E*ab).
    const qvCountedPointer<qvDictionary> reached = fit.GetModelParameters(copy, {}, type);
    reached->GetDouble2DList("AdjustSolidLab", solids);
    double squares = 0;
    for (int i = 0; i < 3; ++i) squares += ((*solids)[0][i] - labs[0][i]) * ((*solids)[0][i] - labs[0][i]);
    state.counters["solid_dE"] = std::sqrt(squares);
}
BENCHMARK(BM_AdjustableModifyAllGroups)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
