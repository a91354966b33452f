// The calibrator's two device links, one core: the monitor link (two display
// profiles through the static link, relative colorimetric) and the proof link
// (the light-corrected printer model to the intermediate model, absolute
// colorimetric), with LittleCMS's own device link of the same profiles
// timed beside in the same program; and the dynamic CMYK link of two press
// profiles (FOGRA28L to FOGRA39L, 17 points per channel) on 1 and 3
// separation workers. Run the one-core rows pinned to one core, for instance
//   taskset -c 5 bench_device_links --benchmark_filter=/1$
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <fstream>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "ProfileBuilders/qvCMYKDynamicDeviceLinkBuilder.h"

namespace {

const char* const kDeviceLinksBenchIntermediate = "/usr/share/color/icc/sRGB.icc";
const char* const kDeviceLinksBenchMonitor = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char* const kDeviceLinksBenchPrinter = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

struct DeviceLinksBenchKey {
    zuHandle* key = zuCreateKey();
    ~DeviceLinksBenchKey() { zuRelease(key); }
};

zuHandle* DeviceLinksBenchDictionary(zuHandle* key, int32_t intent) {
    zuHandle* options = nullptr;
    zuCreateDictionary(key, &options);
    zuAddDictionarySInt32(key, options, "RenderingIntent", intent);
    zuAddDictionarySInt32(key, options, "LinkType", 1);
    return options;
}

void BM_MonitorLink(benchmark::State& state) {
    DeviceLinksBenchKey k;
    zuHandle *source = nullptr, *destination = nullptr;
    if (zuLoadProfile(k.key, kDeviceLinksBenchIntermediate, &source) != 0 ||
        zuLoadProfile(k.key, kDeviceLinksBenchMonitor, &destination) != 0) {
        state.SkipWithError("profiles not installed");
        return;
    }
    zuHandle* options = DeviceLinksBenchDictionary(k.key, 1);
    for (auto _ : state) {
        zuHandle* link = nullptr;
        if (zuCreateDeviceLinkProfileFromProfiles(k.key, source, destination, options, nullptr, nullptr, &link) != 0) {
            state.SkipWithError("the monitor link failed");
            break;
        }
        zuRelease(link);
    }
    zuRelease(options);
    zuRelease(source);
    zuRelease(destination);
}
BENCHMARK(BM_MonitorLink)->Unit(benchmark::kMillisecond);

void BM_ProofLink(benchmark::State& state) {
    DeviceLinksBenchKey k;
    zuHandle *printer = nullptr, *intermediate = nullptr;
    if (zuLoadProfile(k.key, kDeviceLinksBenchPrinter, &printer) != 0 ||
        zuLoadProfile(k.key, kDeviceLinksBenchIntermediate, &intermediate) != 0) {
        state.SkipWithError("profiles not installed");
        return;
    }
    zuHandle *printerModel = nullptr, *corrected = nullptr, *intermediateModel = nullptr, *light = nullptr;
    zuCreateForwardModelFromProfile(k.key, printer, nullptr, &printerModel);
    zuCreateForwardModelFromProfile(k.key, intermediate, nullptr, &intermediateModel);
    zuCreateDictionary(k.key, &light);
    zuAddDictionarySInt32(k.key, light, "SLLightCorrectionIndex", 0);
    zuCreateForwardModelFromSLLightCorrection(k.key, printerModel, light, &corrected);
    zuHandle* options = DeviceLinksBenchDictionary(k.key, 3);
    for (auto _ : state) {
        zuHandle* link = nullptr;
        if (zuCreateDeviceLinkProfile(k.key, corrected, intermediateModel, options, nullptr, nullptr, &link) != 0) {
            state.SkipWithError("the proof link needs printer profiles from forward models");
            break;
        }
        zuRelease(link);
    }
    for (zuHandle* h : {options, light, corrected, printerModel, intermediateModel, printer, intermediate}) zuRelease(h);
}
BENCHMARK(BM_ProofLink)->Unit(benchmark::kMillisecond);

// The dynamic link of two press profiles, relative colorimetric, quality 1
// (17 points per channel), on the given number of separation workers.
void BM_DynamicCMYKLink(benchmark::State& state) {
    DeviceLinksBenchKey k;
    zuHandle *source = nullptr, *destination = nullptr;
    if (zuLoadProfile(k.key, QV_TEST_DATA_DIR "/icc/FOGRA28L_colprof.icc", &source) != 0 ||
        zuLoadProfile(k.key, QV_TEST_DATA_DIR "/icc/FOGRA39L_colprof.icc", &destination) != 0) {
        state.SkipWithError("fixtures not found");
        return;
    }
    zuHandle* options = nullptr;
    zuCreateDictionary(k.key, &options);
    zuAddDictionarySInt32(k.key, options, "RenderingIntent", 1);
    zuAddDictionarySInt32(k.key, options, "LinkType", 0);
    zuAddDictionarySInt32(k.key, options, "Quality", 1);
    qvSetDeviceLinkProcessorCount(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        zuHandle* link = nullptr;
        if (zuCreateDeviceLinkProfileFromProfiles(k.key, source, destination, options, nullptr, nullptr, &link) != 0) {
            state.SkipWithError("the dynamic link failed");
            break;
        }
        zuRelease(link);
    }
    qvSetDeviceLinkProcessorCount(-1);
    for (zuHandle* h : {options, source, destination}) zuRelease(h);
}
BENCHMARK(BM_DynamicCMYKLink)->Arg(1)->Arg(3)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// LittleCMS's device link of the same two profiles (its own resampling),
// made and written to memory as the engine's is.
void BM_MonitorLinkLittleCMS(benchmark::State& state) {
    cmsHPROFILE s = cmsOpenProfileFromFile(kDeviceLinksBenchIntermediate, "r");
    cmsHPROFILE d = cmsOpenProfileFromFile(kDeviceLinksBenchMonitor, "r");
    if (!s || !d) {
        state.SkipWithError("profiles not installed");
        return;
    }
    for (auto _ : state) {
        cmsHTRANSFORM t = cmsCreateTransform(s, TYPE_RGB_16, d, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
        cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, 0);
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(link, nullptr, &size);
        std::vector<uint8_t> bytes(size);
        cmsSaveProfileToMem(link, bytes.data(), &size);
        benchmark::DoNotOptimize(bytes.data());
        cmsCloseProfile(link);
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(s);
    cmsCloseProfile(d);
}
BENCHMARK(BM_MonitorLinkLittleCMS)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// One link made of two: the ArgyllCMS CMYK-to-CMYK link of the tests joined
// to the LittleCMS CMYK-to-RGB link (17 points per input, version 4), and
// LittleCMS's own join of the same two links into a 17-point table.

const std::string kTwoLinksBenchFirst = std::string(QV_TEST_DATA_DIR) + "/icc/collink_cmyk_to_cmyk_v2.icc";
const std::string kTwoLinksBenchSecond = std::string(QV_TEST_DATA_DIR) + "/icc/linkicc_cmyk_to_rgb_v4.icc";

void BM_TwoLinkJoin(benchmark::State& state) {
    DeviceLinksBenchKey k;
    zuHandle *first = nullptr, *second = nullptr;
    if (zuLoadProfile(k.key, kTwoLinksBenchFirst.c_str(), &first) != 0 ||
        zuLoadProfile(k.key, kTwoLinksBenchSecond.c_str(), &second) != 0) {
        state.SkipWithError("link fixtures not found");
        return;
    }
    for (auto _ : state) {
        zuHandle* link = nullptr;
        if (zuCreateDeviceLinkProfileFrom2DVLs(k.key, first, second, nullptr, nullptr, nullptr, &link) != 0) {
            state.SkipWithError("the join failed");
            break;
        }
        zuRelease(link);
    }
    zuRelease(first);
    zuRelease(second);
}
BENCHMARK(BM_TwoLinkJoin)->Unit(benchmark::kMillisecond);

void BM_TwoLinkJoinLittleCMS(benchmark::State& state) {
    cmsHPROFILE chain[2] = {cmsOpenProfileFromFile(kTwoLinksBenchFirst.c_str(), "r"),
                            cmsOpenProfileFromFile(kTwoLinksBenchSecond.c_str(), "r")};
    if (!chain[0] || !chain[1]) {
        state.SkipWithError("link fixtures not found");
        return;
    }
    for (auto _ : state) {
        cmsHTRANSFORM t = cmsCreateMultiprofileTransform(chain, 2, TYPE_CMYK_16, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                                         cmsFLAGS_FORCE_CLUT | cmsFLAGS_GRIDPOINTS(17));
        cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, 0);
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(link, nullptr, &size);
        std::vector<uint8_t> bytes(size);
        cmsSaveProfileToMem(link, bytes.data(), &size);
        benchmark::DoNotOptimize(bytes.data());
        cmsCloseProfile(link);
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(chain[0]);
    cmsCloseProfile(chain[1]);
}
BENCHMARK(BM_TwoLinkJoinLittleCMS)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Device-link iteration: one pass on the IT8.7/4 chart (1617 patches)
// measured on a simulated press (the test model with gamma 2.0) through a
// 17-point link made for the test model, the test model as proofer model.
// The smoke run takes the small chart (the 3^4 grid).

#include "Iteration/qvIterateCMYKDeviceLink.h"
#include "Qorvel/Iteration/qvIterationTestSupport.h"

namespace {

void BM_IterationPass(benchmark::State& state) {
    const qvCountedPointer<qvForwardModel> source = IterationTestModel();
    const qvCountedPointer<qvForwardModel> press = IterationTestModel(2.0);
    const std::vector<qvDeviceCoord> patches =
        state.range(0) == 0 ? IterationTestGridPatches(3) : IterationTestChart("CMYK IT8.7/4 chart");
    const qvICCProfilePtr link = IterationTestIdentityLink(17);
    const qvCountedPointer<qvChartData> target = IterationTestMeasure(patches, source);
    const qvCountedPointer<qvChartData> proof = IterationTestMeasure(patches, press, link);
    for (auto _ : state) {
        qvIterateCMYKDeviceLink iteration;
        iteration.SetProoferModel(source);
        iteration.SetTargetChart(target);
        iteration.SetProofChart(proof);
        iteration.SetDeviceLink(link);
        benchmark::DoNotOptimize(iteration.Iterate().Get());
    }
    state.counters["patches"] = static_cast<double>(patches.size());
}
BENCHMARK(BM_IterationPass)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
