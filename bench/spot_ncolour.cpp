// Printing processes of one, two and more inks. Run with taskset -c 0 for one
// core.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvMonochromaticPrinterProfileBuilder.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"

// ---- Monochrome: printer profiles of FOGRA39L's black ramp and of the grey
// profile Gray-CIE_L.icc, every table, at Quality 0 and 1 (the default grids).
// After the timed build the profile is read by LittleCMS: AToB1 against the
// media-relative model at 256 tints, BToA1 -> AToB1 of those colours (dE00)
// and 'kTRC' against the relative L* / 100, as counters.
namespace {

const char* const kMonoBenchFogra = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kMonoBenchGrey = "/usr/share/color/icc/Gray-CIE_L.icc";

qvForwardModelPtr MonoBenchModel(int64_t which) {
    if (which == 0) {
        if (!std::filesystem::exists(kMonoBenchFogra)) return qvForwardModelPtr();
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(kMonoBenchFogra));
        qvDictionary options;
        options.AddSInt32("MonochromaticModelChannel", 3);
        qvProgressFunction progress(0.0, 100.0);
        return qvForwardModelFactory::CreateFromChart(*chart, progress, options);
    }
    if (!std::filesystem::exists(kMonoBenchGrey)) return qvForwardModelPtr();
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    const qvICCProfilePtr grey = qvICCProfile::Create(qvFileStream::Open(qvPath(kMonoBenchGrey)), false);
    return qvForwardModelPtr(new qvMonochromaticForwardModel(*grey, 1));
}

void MonoBenchCheck(benchmark::State& state, const qvForwardModelPtr& model, const qvICCProfilePtr& built) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    built->Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (profile == nullptr) {
        state.SkipWithError("LittleCMS cannot open the profile");
        return;
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM forward =
        cmsCreateTransform(profile, TYPE_GRAY_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM backward =
        cmsCreateTransform(lab, TYPE_Lab_DBL, profile, TYPE_GRAY_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    const qvForwardModelPtr relative = qvMonochromaticPrinterProfileBuilder::RelativeModel(model);
    const auto trc = qvCountedPointerCast<const qvICCCurveTag>(built->GetTag(qvICCSignature("kTRC")));
    qvDeltaE2000Distance de;
    double atobMax = 0.0, roundMean = 0.0, roundMax = 0.0, trcMax = 0.0;
    for (int i = 0; forward != nullptr && backward != nullptr && i < 256; ++i) {
        const double tint = i / 255.0;
        qvDeviceCoord d(1);
        d[0] = tint;
        qvLabTriple expected;
        relative->Evaluate(d, expected);
        cmsCIELab got;
        cmsDoTransform(forward, &tint, &got, 1);
        atobMax = std::max(atobMax, de.Distance(expected, {got.L, got.a, got.b}));
        const cmsCIELab on{expected.L, expected.a, expected.b};
        double back = 0.0;
        cmsDoTransform(backward, &on, &back, 1);
        cmsCIELab again;
        cmsDoTransform(forward, &back, &again, 1);
        const double e = de.Distance(expected, {again.L, again.a, again.b});
        roundMean += e / 256.0;
        roundMax = std::max(roundMax, e);
        if (!trc.IsEmpty() && trc->GetPointCount() == 256)
            trcMax = std::max(trcMax, std::fabs(trc->GetPoints()[i] - std::clamp(expected.L / 100.0, 0.0, 1.0)));
    }
    if (forward != nullptr) cmsDeleteTransform(forward);
    if (backward != nullptr) cmsDeleteTransform(backward);
    cmsCloseProfile(lab);
    cmsCloseProfile(profile);
    state.counters["atob1_max_dE00"] = atobMax;
    state.counters["round_mean_dE00"] = roundMean;
    state.counters["round_max_dE00"] = roundMax;
    state.counters["kTRC_max_x65535"] = trcMax * 65535.0;
}

// Arguments: the model (0 FOGRA39L black, 1 Gray-CIE_L) and the quality.
void MonochromeProfile(benchmark::State& state) {
    const qvForwardModelPtr model = MonoBenchModel(state.range(0));
    if (model.IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3 or Gray-CIE_L.icc is not installed");
        return;
    }
    qvDictionary options;
    options.AddSInt32("Quality", static_cast<int32_t>(state.range(1)));
    qvICCProfilePtr profile;
    for (auto _ : state) {
        profile = qvBuildPrinterProfile(model, options, qvProgressFunctionPtr());
        benchmark::DoNotOptimize(profile.Get());
    }
    MonoBenchCheck(state, model, profile);
}
BENCHMARK(MonochromeProfile)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"model", "quality"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
