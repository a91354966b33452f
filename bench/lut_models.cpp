// Lookup-table models and device links against LittleCMS in the same binary:
// model Evaluate (lut16 at 9^4, 'mAB ' with every stage at 17^4) and the
// separator's Separate (the same profiles' BToA tables) against
// cmsDoTransform with double formats, and the pixel paths of RGB and CMYK
// links against the peer's unoptimised and default 8-bit and 16-bit
// transforms. Each iteration converts 1024 colours.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "Qorvel/ForwardModels/LutOracle.h"
#include "Separators/qvLutBtoASeparator.h"

namespace {

// Every benchmark here sizes its buffers from this and multiplies its iterations by it for the
// item count, so the reported rates are per colour and stay comparable if the batch size changes.
constexpr uint32_t kBatch = 1024;

// The first call builds both profiles, whichever one is asked for, and later calls return the same
// vectors. Callers fetch the bytes before their timed loop, so the build is not measured. The
// references stay valid for the rest of the run.
const std::vector<uint8_t>& ProfileBytes(bool mAB) {
    static const std::vector<uint8_t> lut16 = LutOracleDeviceProfile(2.1, 4, true, 9);
    static const std::vector<uint8_t> ab = LutOracleDeviceProfile(4.3, 4, true, 17);
    return mAB ? ab : lut16;
}

// The generator restarts from the same seed on each call, so equal counts give the same sequence
// and only the scale differs. The engine's and the peer's benchmarks rely on this to convert the
// same colours.
std::vector<double> RandomValues(uint32_t count, double scale) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v(count);
    for (double& x : v) x = u(random) * scale;
    return v;
}

// Range(0) picks the profile: 0 for lut16, 1 for 'mAB '. The model and the coordinates are built
// before the loop, so only Evaluate and the summing are timed.
void BM_ModelEvaluate(benchmark::State& state) {
    const bool mAB = state.range(0) != 0;
    qvLutAtoBForwardModel model(*LutOracleRead(ProfileBytes(mAB)), 1);
    const std::vector<double> values = RandomValues(4 * kBatch, 1.0);
    std::vector<qvDeviceCoord> coords(kBatch, qvDeviceCoord(4));
    // The flat list holds four channels per colour: colour 2, channel 1 comes from values[9].
    for (uint32_t k = 0; k < kBatch; ++k)
        for (uint32_t i = 0; i < 4; ++i) coords[k][i] = values[4 * k + i];
    qvLabTriple lab;
    double sum = 0.0;
    for (auto _ : state) {
        for (const qvDeviceCoord& c : coords) {
            model.Evaluate(c, lab);
            sum += lab.L;
        }
    }
    // Handing the sum over as a used value keeps the compiler from dropping the evaluations that
    // feed it.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetLabel(mAB ? "mAB 17^4" : "lut16 9^4");
}
BENCHMARK(BM_ModelEvaluate)->Arg(0)->Arg(1);

// The Lab profile follows the device profile's version, Lab2 for the 2.1 profile and Lab4 for the
// 4.3 one. Range(1) of 1 turns the peer's optimisation off, and 0 leaves it at the default.
void BM_PeerDoTransformDouble(benchmark::State& state) {
    const bool mAB = state.range(0) != 0;
    const std::vector<uint8_t>& bytes = ProfileBytes(mAB);
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE lab = mAB ? cmsCreateLab4Profile(nullptr) : cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(p, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, 1,
                                         state.range(1) != 0 ? cmsFLAGS_NOOPTIMIZE : 0);
    // LittleCMS takes CMYK doubles as ink percentages, so the scale is 100 where the engine's
    // model gets 0 to 1. A value of 0.25 there is 25.0 here, the same colour.
    const std::vector<double> in = RandomValues(4 * kBatch, 100.0);
    std::vector<double> out(3 * kBatch);
    for (auto _ : state) {
        cmsDoTransform(x, in.data(), out.data(), kBatch);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetLabel(std::string(mAB ? "mAB 17^4" : "lut16 9^4") + (state.range(1) ? " noopt" : " default"));
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(p);
}
BENCHMARK(BM_PeerDoTransformDouble)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// Lab targets: L 0..100, a and b -64..64.
std::vector<qvLabTriple> LutBenchTargets() {
    // Three values make one target: 0.25, 0.25, 0.75 become L 25, a -32, b 32. The fixed seed
    // gives both separation benchmarks the same targets.
    const std::vector<double> v = RandomValues(3 * kBatch, 1.0);
    std::vector<qvLabTriple> targets(kBatch);
    for (uint32_t k = 0; k < kBatch; ++k)
        targets[k] = qvLabTriple{100.0 * v[3 * k], 128.0 * v[3 * k + 1] - 64.0, 128.0 * v[3 * k + 2] - 64.0};
    return targets;
}

void BM_Separate(benchmark::State& state) {
    const bool mAB = state.range(0) != 0;
    qvLutBtoASeparator separator(*LutOracleRead(ProfileBytes(mAB)), 1);
    const std::vector<qvLabTriple> targets = LutBenchTargets();
    // One device coordinate is reused for all targets, which keeps its construction out of the
    // timed loop. It needs four channels, because the sum reads device[3].
    qvDeviceCoord device(4);
    double sum = 0.0;
    for (auto _ : state) {
        for (const qvLabTriple& t : targets) {
            separator.Separate(t, device);
            sum += device[3];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetLabel(mAB ? "mBA 17^3" : "lut16 17^3");
}
BENCHMARK(BM_Separate)->Arg(0)->Arg(1);

// range(1): 1 unoptimised, 0 the peer's default.
void BM_PeerSeparateDouble(benchmark::State& state) {
    const bool mAB = state.range(0) != 0;
    const std::vector<uint8_t>& bytes = ProfileBytes(mAB);
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE lab = mAB ? cmsCreateLab4Profile(nullptr) : cmsCreateLab2Profile(nullptr);
    // Lab is the input and the device profile the output, the reverse of BM_PeerDoTransformDouble,
    // so the transform runs through the profile's BToA side.
    cmsHTRANSFORM x = cmsCreateTransform(lab, TYPE_Lab_DBL, p, TYPE_CMYK_DBL, 1,
                                         state.range(1) != 0 ? cmsFLAGS_NOOPTIMIZE : 0);
    const std::vector<qvLabTriple> targets = LutBenchTargets();
    std::vector<cmsCIELab> in(kBatch);
    // cmsCIELab is three doubles in the order L, a, b, which is the packed layout TYPE_Lab_DBL
    // reads.
    for (uint32_t k = 0; k < kBatch; ++k) in[k] = {targets[k].L, targets[k].a, targets[k].b};
    std::vector<double> out(4 * kBatch);
    for (auto _ : state) {
        cmsDoTransform(x, in.data(), out.data(), kBatch);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(p);
}
BENCHMARK(BM_PeerSeparateDouble)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// The order of these statics matters: the printer profile is opened from printerBytes, and both
// links are made from the open handles. The RGB link goes from sRGB to the printer, the CMYK link
// from the printer to itself. Both are built on the first call.
const std::vector<uint8_t>& LinkBytes(bool rgb) {
    static const std::vector<uint8_t> printerBytes = LutOracleDeviceProfile(2.1, 4, true, 9);
    static cmsHPROFILE printer =
        cmsOpenProfileFromMem(printerBytes.data(), static_cast<cmsUInt32Number>(printerBytes.size()));
    static cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    static const std::vector<uint8_t> rgbLink = LutOracleLink(srgb, printer, TYPE_RGB_16, TYPE_CMYK_16, 4.3);
    static const std::vector<uint8_t> cmykLink = LutOracleLink(printer, printer, TYPE_CMYK_16, TYPE_CMYK_16, 4.3);
    return rgb ? rgbLink : cmykLink;
}

template <class T>
std::vector<T> RandomPixels(uint32_t count) {
    std::mt19937 random(11);
    std::vector<T> v(count);
    // The cast keeps the low bits of each 32-bit number: 0x12345678 gives 0x78 as a byte and
    // 0x5678 as a 16-bit value. Pixels thus cover the full range of either type.
    for (T& x : v) x = static_cast<T>(random());
    return v;
}

void BM_TransformPixels(benchmark::State& state) {
    const bool rgb = state.range(0) != 0;
    const bool sixteen = state.range(1) != 0;
    qvDeviceLinkTransformation link(*LutOracleRead(LinkBytes(rgb)));
    // Only the input channel count varies. Both links end in CMYK, so the output buffers and the
    // calls use four channels in either case.
    const uint32_t n = rgb ? 3 : 4;
    const std::vector<uint8_t> in8 = RandomPixels<uint8_t>(n * kBatch);
    const std::vector<uint16_t> in16 = RandomPixels<uint16_t>(n * kBatch);
    std::vector<uint8_t> out8(4 * kBatch);
    std::vector<uint16_t> out16(4 * kBatch);
    for (auto _ : state) {
        if (sixteen)
            link.TransformPixels16(in16.data(), out16.data(), n, 4, kBatch);
        else
            link.TransformPixels8(in8.data(), out8.data(), n, 4, kBatch);
        // Both buffers are marked as used, though an iteration writes just the one for its bit
        // depth.
        benchmark::DoNotOptimize(out8.data());
        benchmark::DoNotOptimize(out16.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetLabel(std::string(rgb ? "RGB" : "CMYK") + (sixteen ? " 16-bit" : " 8-bit"));
}
BENCHMARK(BM_TransformPixels)->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1});

void BM_PeerLinkTransform(benchmark::State& state) {
    const bool rgb = state.range(0) != 0;
    const bool sixteen = state.range(1) != 0;
    const bool optimised = state.range(2) != 0;
    const std::vector<uint8_t>& bytes = LinkBytes(rgb);
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    const cmsUInt32Number inFormat =
        sixteen ? (rgb ? TYPE_RGB_16 : TYPE_CMYK_16) : (rgb ? TYPE_RGB_8 : TYPE_CMYK_8);
    // A device link holds both ends of the conversion, so there is no output profile to pass. The
    // formats must still match the link's channels: RGB or CMYK in, CMYK out.
    cmsHTRANSFORM x = cmsCreateTransform(p, inFormat, nullptr, sixteen ? TYPE_CMYK_16 : TYPE_CMYK_8, 0,
                                         optimised ? 0 : cmsFLAGS_NOOPTIMIZE);
    const uint32_t n = rgb ? 3 : 4;
    const std::vector<uint8_t> in8 = RandomPixels<uint8_t>(n * kBatch);
    const std::vector<uint16_t> in16 = RandomPixels<uint16_t>(n * kBatch);
    std::vector<uint8_t> out8(4 * kBatch);
    std::vector<uint16_t> out16(4 * kBatch);
    for (auto _ : state) {
        if (sixteen)
            cmsDoTransform(x, in16.data(), out16.data(), kBatch);
        else
            cmsDoTransform(x, in8.data(), out8.data(), kBatch);
        benchmark::DoNotOptimize(out8.data());
        benchmark::DoNotOptimize(out16.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetLabel(std::string(rgb ? "RGB" : "CMYK") + (sixteen ? " 16-bit" : " 8-bit") +
                   (optimised ? " default" : " noopt"));
    cmsDeleteTransform(x);
    cmsCloseProfile(p);
}
// The arguments are RGB, 16-bit, default optimisation. All four unoptimised combinations run,
// while the default setting is registered for the 8-bit ones alone.
BENCHMARK(BM_PeerLinkTransform)
    ->Args({1, 0, 0})->Args({1, 1, 0})->Args({0, 0, 0})->Args({0, 1, 0})
    ->Args({1, 0, 1})->Args({0, 0, 1});

}  // namespace
