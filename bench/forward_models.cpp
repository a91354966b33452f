// Matrix/TRC models and separators against LittleCMS on the same profiles,
// and the CMYK test model.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCProfile.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "System/qvFileStream.h"
#include "Utilities/qvPath.h"

namespace {

// A gamma-curve profile and a table-curve profile.
const char* const kProfiles[] = {"/usr/share/color/argyll/ref/ClayRGB1998.icm",
                                 "/usr/share/color/argyll/ref/sRGB.icm"};

// Equal to 16 * 16 * 16, which DevicePoints relies on: a larger count would push its third channel
// above 1.
constexpr int kPoints = 4096;

// Splits each index into three base-16 digits, so the points form the full grid of 16 levels per
// channel. For i = 291 the digits are 3, 2 and 1, giving 3/15, 2/15 and 1/15; the last index,
// 4095, gives 1 in all three.
std::vector<double> DevicePoints() {
    std::vector<double> rgb(3 * kPoints);
    for (int i = 0; i < kPoints; ++i) {
        rgb[3 * i] = (i % 16) / 15.0;
        rgb[3 * i + 1] = ((i / 16) % 16) / 15.0;
        rgb[3 * i + 2] = (i / 256) / 15.0;
    }
    return rgb;
}

// Runs the device grid through the forward model and packs the results as L, a, b in sequence, the
// layout TYPE_Lab_DBL reads. Both inverse benchmarks take their input from here, so they convert
// the same colours, and those colours come from real device values of the profile.
std::vector<double> LabPoints(const char* path) {
    // Done before the profile is created, here and in the timed functions that use the engine's
    // own profile class; keep that order.
    qvMatrixTRCForwardModel::RegisterTagFactories(true);
    qvICCProfilePtr profile = qvICCProfile::Create(qvFileStream::Open(qvPath(path)), true);
    qvMatrixTRCForwardModel model(*profile, 1);
    const std::vector<double> rgb = DevicePoints();
    std::vector<double> lab(3 * kPoints);
    qvDeviceCoord d(3);
    qvLabTriple l;
    for (int i = 0; i < kPoints; ++i) {
        for (int c = 0; c < 3; ++c) d[c] = rgb[3 * i + c];
        model.Evaluate(d, l);
        lab[3 * i] = l.L;
        lab[3 * i + 1] = l.a;
        lab[3 * i + 2] = l.b;
    }
    return lab;
}

void BM_ModelEvaluate(benchmark::State& state) {
    const char* path = kProfiles[state.range(0)];
    qvMatrixTRCForwardModel::RegisterTagFactories(true);
    qvICCProfilePtr profile = qvICCProfile::Create(qvFileStream::Open(qvPath(path)), true);
    qvMatrixTRCForwardModel model(*profile, 1);
    const std::vector<double> rgb = DevicePoints();
    qvDeviceCoord d(3);
    qvLabTriple lab;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            d[0] = rgb[3 * i];
            d[1] = rgb[3 * i + 1];
            d[2] = rgb[3 * i + 2];
            // One colour per call, into an output that is reused, so no allocation in this loop is
            // added to the evaluation.
            model.Evaluate(d, lab);
            benchmark::DoNotOptimize(lab);
        }
    }
    // An iteration covers the whole grid, so the reported rate is colours per second, comparable
    // between the engine and LittleCMS.
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(path);
}

void BM_LittleCMSForward(benchmark::State& state) {
    const char* path = kProfiles[state.range(0)];
    cmsHPROFILE rgb = cmsOpenProfileFromFile(path, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Without optimisation the pipeline is evaluated as the profiles describe it, and without the
    // cache no pixel is answered from the previous one.
    cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    const std::vector<double> in = DevicePoints();
    std::vector<double> out(3 * kPoints);
    for (auto _ : state) {
        // Pixels go in one at a time, so the cost of a call is counted for each colour, just as it
        // is in the model's loop.
        for (int i = 0; i < kPoints; ++i) cmsDoTransform(t, &in[3 * i], &out[3 * i], 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
}

void BM_SeparatorSeparate(benchmark::State& state) {
    const char* path = kProfiles[state.range(0)];
    qvMatrixTRCForwardModel::RegisterTagFactories(true);
    qvICCProfilePtr profile = qvICCProfile::Create(qvFileStream::Open(qvPath(path)), true);
    qvMatrixTRCSeparator separator(*profile, 1);
    // Computed before the loop, so the forward evaluations are not timed with the separation.
    const std::vector<double> lab = LabPoints(path);
    qvDeviceCoord d(3);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            separator.Separate({lab[3 * i], lab[3 * i + 1], lab[3 * i + 2]}, d);
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_LittleCMSInverse(benchmark::State& state) {
    const char* path = kProfiles[state.range(0)];
    cmsHPROFILE rgb = cmsOpenProfileFromFile(path, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The forward transform with its two ends swapped and the same intent and flags.
    cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    const std::vector<double> in = LabPoints(path);
    std::vector<double> out(3 * kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) cmsDoTransform(t, &in[3 * i], &out[3 * i], 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
}

void BM_TestModelCMYK(benchmark::State& state) {
    qvTestModel model({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    qvDeviceCoord d(4);
    qvLabTriple lab;
    int i = 0;
    for (auto _ : state) {
        // The periods 11, 7, 5 and 3 share no factor, so the combinations repeat only after 1155
        // iterations. At i = 12 the inks are 0.1, 5/6, 0.5 and 0.
        d[0] = (i % 11) / 10.0;
        d[1] = (i % 7) / 6.0;
        d[2] = (i % 5) / 4.0;
        d[3] = (i % 3) / 2.0;
        ++i;
        model.Evaluate(d, lab);
        benchmark::DoNotOptimize(lab);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The arguments index kProfiles, so a profile added there needs another Arg on each of these four
// lines.
BENCHMARK(BM_ModelEvaluate)->Arg(0)->Arg(1);
BENCHMARK(BM_LittleCMSForward)->Arg(0)->Arg(1);
BENCHMARK(BM_SeparatorSeparate)->Arg(0)->Arg(1);
BENCHMARK(BM_LittleCMSInverse)->Arg(0)->Arg(1);
BENCHMARK(BM_TestModelCMYK);
