// The AToB table building of the device profile builder: a CMYK printer
// model (the table of Ghostscript's default CMYK profile) sampled at 17^4
// nodes with 1 and 4 workers, beside LittleCMS sampling the same profile over
// the same grid.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "System/qvMemoryStream.h"

namespace {

const char* const kProfileBuildersSource = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

long ProfileBuildersMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::vector<uint8_t> ProfileBuildersBytes() {
    std::ifstream in(kProfileBuildersSource, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_BuildA2BTagCMYK17(benchmark::State& state) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    std::vector<uint8_t> bytes = ProfileBuildersBytes();
    if (bytes.empty()) {
        state.SkipWithError("source profile missing");
        return;
    }
    qvMemoryStreamPtr stream = qvMemoryStream::Create(bytes.data(), static_cast<uint32_t>(bytes.size()), true, false);
    const qvICCProfilePtr profile = qvICCProfile::Create(stream, false);
    const qvForwardModelPtr model = qvForwardModelFactory::CreateFromProfile(*profile);
    const qvCountedPointer<qvConnectedForwardModel> connected(new qvConnectedForwardModel(
        model, qvCountedPointer<qvConnector>(
                   new qvAbsoluteToRelativeConnector(model->m_ConvertXYZLab.GetReferenceWhite(), model->m_MediaWhite))));
    qvDeviceProfileBuilder builder;
    builder.SetForwardModel(model);
    builder.m_A2BGridPoints = 17;
    builder.m_Header.SetPCS(qvICCSignature("Lab "));
    std::vector<std::vector<double>> curves(4);
    for (uint32_t c = 0; c < 4; ++c) qvProfileBuilder::CreateDDECurve(*connected, true, c, 256, curves[c]);
    qvSetDeviceProfileProcessorCount(static_cast<int32_t>(state.range(0)));
    const qvProgressFunctionPtr silent(new qvProgressFunction());
    const long faults = ProfileBuildersMinorFaults();
    for (auto _ : state) {
        benchmark::DoNotOptimize(builder.BuildA2BTag(connected, qvCountedPointer<qvConnector>(), 0x04200000u, 1.0,
                                                     curves, silent));
    }
    // Page faults cost about 10 us each on a virtual machine: a build that
    // keeps returning its memory to the system and touching it again shows here.
    state.counters["faults"] = benchmark::Counter(static_cast<double>(ProfileBuildersMinorFaults() - faults),
                                                  benchmark::Counter::kAvgIterations);
    qvSetDeviceProfileProcessorCount(-1);
}
BENCHMARK(BM_BuildA2BTagCMYK17)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// LittleCMS evaluating the same profile at the 83521 nodes of a 17^4 grid
// into a 16-bit table.
void BM_LittleCMSSampleCMYK17(benchmark::State& state) {
    std::vector<uint8_t> bytes = ProfileBuildersBytes();
    cmsHPROFILE source = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_CMYK_16, lab, TYPE_Lab_16,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    for (auto _ : state) {
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
        cmsStageSampleCLut16bit(
            clut,
            [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
                cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
                return 1;
            },
            transform, 0);
        cmsStageFree(clut);
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(lab);
    cmsCloseProfile(source);
}
BENCHMARK(BM_LittleCMSSampleCMYK17)->Unit(benchmark::kMillisecond);

}  // namespace
