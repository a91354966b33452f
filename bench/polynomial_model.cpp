// The polynomial forward model and its builder: evaluation beside LittleCMS's
// CMYK to Lab transform of a profile, the FOGRA39L build beside Eigen's
// normal-equation solve of the same final system, and a six-channel build on
// the compact chart of the test model with its hold-out figures.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ChartInkings/qvChartInkingsFactory.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvTestModel.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "Utilities/qvPath.h"

namespace {

// Both inputs come from the system's installed colour data, so each benchmark that needs one
// checks for it first and reports a skip when it is absent.
const char* const kBenchFogra = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kBenchCMYKProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The chart is parsed on the first call only and the same pointer is returned afterwards. A
// missing file leaves an empty pointer, which is kept as well, so callers test IsEmpty() before
// dereferencing.
qvCountedPointer<qvChartData> BenchFogra() {
    static qvCountedPointer<qvChartData> chart = [] {
        if (!std::filesystem::exists(kBenchFogra)) return qvCountedPointer<qvChartData>();
        qvCGATSReader reader;
        return reader.ReadChartData(qvPath(kBenchFogra));
    }();
    return chart;
}

qvCountedPointer<qvForwardModel> BenchBuild(const qvChartData& chart, uint32_t channels) {
    // The builder lives only for this call; the model outlives it through the counted pointer.
    std::unique_ptr<qvChartBasedModelBuilder> builder(qvPolynomialModelBuilder::CreateForChart(channels));
    qvProgressFunction progress(0.0, 100.0);
    return builder->BuildForwardModel(chart, progress);
}

// Both evaluation benchmarks draw on this list, so they run on identical inks. Its length must
// stay 1024, because they wrap their index with & 1023.
std::vector<qvDeviceCoord> BenchPoints() {
    std::vector<qvDeviceCoord> points;
    for (int i = 0; i < 1024; ++i) {
        qvDeviceCoord d(4);
        // The c * c term shifts the channels against each other so they do not move in step, and
        // fmod keeps each value in [0, 1). For i = 10 and c = 2, 1.37 + 1.24 = 2.61 gives 0.61.
        for (uint32_t c = 0; c < 4; ++c) d[c] = std::fmod(0.137 * i + 0.31 * c * c, 1.0);
        points.push_back(d);
    }
    return points;
}

void BM_PolynomialEvaluate(benchmark::State& state) {
    if (BenchFogra().IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    // The library may call this function several times while it settles the iteration count; the
    // static keeps the build to one, outside the timed loop.
    static qvCountedPointer<qvForwardModel> model = BenchBuild(*BenchFogra(), 4);
    qvCountedPointer<qvForwardModel> clone = model->Clone();
    const std::vector<qvDeviceCoord> points = BenchPoints();
    qvLabTriple lab;
    size_t i = 0;
    for (auto _ : state) {
        clone->Evaluate(points[i++ & 1023], lab);
        benchmark::DoNotOptimize(lab);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LittleCMSCMYKToLab(benchmark::State& state) {
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kBenchCMYKProfile, "r");
    if (cmyk == nullptr) {
        state.SkipWithError("default_cmyk.icc not installed");
        return;
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
    // Without NOOPTIMIZE, LittleCMS may replace the profile's own pipeline with a precomputed
    // table, and the loop would time that instead.
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    const std::vector<qvDeviceCoord> points = BenchPoints();
    std::vector<std::vector<double>> inks;
    // LittleCMS takes floating-point CMYK as percentages, so 0.61 becomes 61. Converting here
    // keeps the scaling out of the timing.
    for (const qvDeviceCoord& d : points) inks.push_back({100 * d[0], 100 * d[1], 100 * d[2], 100 * d[3]});
    cmsCIELab out;
    size_t i = 0;
    for (auto _ : state) {
        cmsDoTransform(t, inks[i++ & 1023].data(), &out, 1);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
}

void BM_PolynomialBuildFogra39(benchmark::State& state) {
    if (BenchFogra().IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    // The check above has already loaded the chart, so parsing is not timed. Each model is a
    // temporary, so its release is.
    for (auto _ : state) benchmark::DoNotOptimize(BenchBuild(*BenchFogra(), 4));
}

// Eigen's solve of the normal equations of the final FOGRA39L fit: the
// system the builder's ridge solve works on (65 columns, paper known).
void BM_EigenNormalEquationsFogra39(benchmark::State& state) {
    if (BenchFogra().IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 not installed");
        return;
    }
    const qvChartData& chart = *BenchFogra();
    qvPolynomialModelBuilder b;
    b.m_NumChannels = 4;
    std::vector<qvPolynomial::Tuple> tuples;
    b.GenerateExponentTuples(4, 4, tuples);
    std::vector<qvDeviceCoord> d;
    std::vector<qvLabTriple> y;
    for (uint32_t p = 0; p < chart.GetPatchCount(); ++p) {
        const qvDeviceCoord& x = chart.GetDeviceCoords()[p];
        // Skipped patches make d and y shorter than the chart, but the two grow together, so index
        // i names the same patch in both.
        if (x == qvDeviceCoord(4)) continue;
        d.push_back(x);
        y.push_back(chart.GetLabValues()[p]);
    }
    const std::vector<double> w = ComputePatchWeights(d);
    Eigen::MatrixXd x(d.size(), tuples.size() - 1);
    Eigen::MatrixXd rhs(d.size(), 3);
    std::vector<double> row;
    for (size_t i = 0; i < d.size(); ++i) {
        b.EvaluateBasis(d[i], tuples, 4, row);
        // Tuple 0 is left out, so tuple j lands in column j - 1. Scaling both sides by w[i] makes
        // a patch count by the square of its weight: w = 2 adds four times the share to the normal
        // matrix.
        for (size_t j = 1; j < tuples.size(); ++j) x(i, j - 1) = w[i] * row[j];
        rhs(i, 0) = w[i] * y[i].L;
        rhs(i, 1) = w[i] * y[i].a;
        rhs(i, 2) = w[i] * y[i].b;
    }
    for (auto _ : state) {
        // Forming the normal matrix is timed along with the solve; the basis rows and weights are
        // prepared beforehand.
        Eigen::MatrixXd a = x.transpose() * x;
        for (Eigen::Index i = 1; i < a.rows(); ++i) a(i, i) += 0.005;
        // One factorisation serves all three right-hand sides, L, a and b.
        Eigen::MatrixXd c = a.ldlt().solve(x.transpose() * rhs);
        benchmark::DoNotOptimize(c.data());
    }
}

// Six channels: the CMYKRG compact chart measured through the test model,
// every tenth patch held out.
void BM_PolynomialBuildSixChannels(benchmark::State& state) {
    static const std::vector<qvDeviceCoord> inkings =
        qvChartInkingsFactory::CreateChartInkings("CMYKRG Compact chart");
    qvTestModel press({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack,
                       qvColorantRed, qvColorantGreen});
    std::vector<qvDeviceCoord> fitCoords, heldCoords;
    std::vector<qvLabTriple> fitLabs, heldLabs;
    for (size_t i = 0; i < inkings.size(); ++i) {
        qvLabTriple lab;
        press.Evaluate(inkings[i], lab);
        // Indices 9, 19, 29 and so on are held out, so 25 patches would leave 23 for the fit.
        if ((i + 1) % 10 == 0) {
            heldCoords.push_back(inkings[i]);
            heldLabs.push_back(lab);
        } else {
            fitCoords.push_back(inkings[i]);
            fitLabs.push_back(lab);
        }
    }
    qvChartData chart;
    chart.SetLabData(press.m_DeviceSpace, fitCoords, fitLabs);
    qvCountedPointer<qvForwardModel> model;
    // The model of the last iteration survives the loop and supplies the hold-out figures.
    for (auto _ : state) model = BenchBuild(chart, 6);
    double mean = 0.0, maximum = 0.0;
    for (size_t i = 0; i < heldCoords.size(); ++i) {
        qvLabTriple lab;
        model->Evaluate(heldCoords[i], lab);
        // Plain Euclidean distance in Lab: differences of 2, 3 and 6 give 7.
        const double d = std::sqrt((lab.L - heldLabs[i].L) * (lab.L - heldLabs[i].L) +
                                   (lab.a - heldLabs[i].a) * (lab.a - heldLabs[i].a) +
                                   (lab.b - heldLabs[i].b) * (lab.b - heldLabs[i].b));
        mean += d;
        maximum = std::max(maximum, d);
    }
    // This counts the whole chart, held-out patches included.
    state.counters["patches"] = static_cast<double>(inkings.size());
    state.counters["holdout_dEab_mean"] = mean / heldCoords.size();
    state.counters["holdout_dEab_max"] = maximum;
}

}  // namespace

BENCHMARK(BM_PolynomialEvaluate);
BENCHMARK(BM_LittleCMSCMYKToLab);
BENCHMARK(BM_PolynomialBuildFogra39)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenNormalEquationsFogra39)->Unit(benchmark::kMillisecond);
// The iteration count is fixed at one, so the library does not repeat the build to settle its
// timing.
BENCHMARK(BM_PolynomialBuildSixChannels)->Unit(benchmark::kMillisecond)->Iterations(1);
