// An 8-bit image converted between two ICC profiles through
// zuApplyProfilesABxBAxByteBuffer, beside LittleCMS on the same pixels: its
// double path without optimisation and its default 8-bit path. Two pairs: a
// matrix/TRC pair (colord's sRGB.icc to compatibleWithAdobeRGB1998.icc, RGB
// pixels) and a table profile into a matrix/TRC one (default_cmyk.icc to
// icc-profiles-free's sRGB.icc, CMYK pixels). Rates in megapixels per second
// (the "MP/s" counter). Arguments: the pixel count (12 megapixels in full
// runs) and the image: 0 photograph-like (smooth gradients with a little
// noise, where pixel values repeat), 1 uniform noise (no value repeats: the
// engine's worst case).
#include <benchmark/benchmark.h>

#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "API/zuApi.h"

namespace {

constexpr uint32_t kZuBenchFull = 12000000;
constexpr uint32_t kZuBenchSmoke = 65536;
// LittleCMS's double path works through the image in chunks of this many pixels.
constexpr uint32_t kZuBenchChunk = 65536;

struct zuBenchPair {
    const char* source;
    const char* destination;
    uint32_t inChannels, outChannels;
};

const zuBenchPair kZuBenchMatrix = {"/usr/share/color/icc/colord/sRGB.icc",
                                    "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", 3, 3};
const zuBenchPair kZuBenchTable = {"/usr/share/color/icc/ghostscript/default_cmyk.icc",
                                   "/usr/share/color/icc/sRGB.icc", 4, 3};

std::vector<uint8_t> ZuBenchImage(uint32_t pixels, uint32_t channels, int64_t kind) {
    std::vector<uint8_t> image(size_t(pixels) * channels);
    std::mt19937 rng(12);
    if (kind == 1) {
        for (uint8_t& v : image) v = static_cast<uint8_t>(rng() >> 24);
        return image;
    }
    // 4000 pixels a row: each channel a slow diagonal gradient plus noise of
    // up to 7 codes.
    for (uint32_t p = 0; p < pixels; ++p) {
        const uint32_t x = p % 4000, y = p / 4000;
        for (uint32_t c = 0; c < channels; ++c)
            image[size_t(p) * channels + c] =
                static_cast<uint8_t>(((x * (c + 1) + y * (3 - c % 3)) / 40 + (rng() >> 29)) & 0xFF);
    }
    return image;
}

void ZuBenchRate(benchmark::State& state, uint32_t pixels) {
    state.counters["MP/s"] = benchmark::Counter(double(pixels) * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_Engine(benchmark::State& state, const zuBenchPair& pair) {
    const uint32_t pixels = static_cast<uint32_t>(state.range(0));
    zuHandle* key = zuCreateKey();
    zuHandle* src = nullptr;
    zuHandle* dst = nullptr;
    if (zuLoadProfile(key, pair.source, &src) != 0 || zuLoadProfile(key, pair.destination, &dst) != 0) {
        state.SkipWithError("profile not installed");
        zuRelease(key);
        return;
    }
    std::vector<uint8_t> image = ZuBenchImage(pixels, pair.inChannels, state.range(1)), out(size_t(pixels) * pair.outChannels);
    zuByteList in{pair.inChannels, pixels, image.data()}, o{pair.outChannels, pixels, out.data()};
    for (auto _ : state) {
        if (zuApplyProfilesABxBAxByteBuffer(key, src, 1, &in, dst, 1, &o) != 0) state.SkipWithError("call failed");
        benchmark::DoNotOptimize(out.data());
    }
    ZuBenchRate(state, pixels);
    zuRelease(src);
    zuRelease(dst);
    zuRelease(key);
}

void BM_LittleCMS(benchmark::State& state, const zuBenchPair& pair, bool doubles) {
    const uint32_t pixels = static_cast<uint32_t>(state.range(0));
    cmsHPROFILE src = cmsOpenProfileFromFile(pair.source, "r");
    cmsHPROFILE dst = cmsOpenProfileFromFile(pair.destination, "r");
    if (!src || !dst) {
        state.SkipWithError("profile not installed");
        if (src) cmsCloseProfile(src);
        if (dst) cmsCloseProfile(dst);
        return;
    }
    const bool cmykIn = pair.inChannels == 4;
    std::vector<uint8_t> image = ZuBenchImage(pixels, pair.inChannels, state.range(1)), out(size_t(pixels) * pair.outChannels);
    cmsHTRANSFORM t =
        doubles ? cmsCreateTransform(src, cmykIn ? TYPE_CMYK_DBL : TYPE_RGB_DBL, dst, TYPE_RGB_DBL,
                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE)
                : cmsCreateTransform(src, cmykIn ? TYPE_CMYK_8 : TYPE_RGB_8, dst, TYPE_RGB_8,
                                     INTENT_RELATIVE_COLORIMETRIC, 0);
    // The double path's bytes go in and out through chunk buffers.
    std::vector<double> din(size_t(kZuBenchChunk) * pair.inChannels), dout(size_t(kZuBenchChunk) * pair.outChannels);
    const double inScale = cmykIn ? 100.0 / 255.0 : 1.0 / 255.0;
    for (auto _ : state) {
        if (!doubles) {
            cmsDoTransform(t, image.data(), out.data(), pixels);
        } else {
            for (uint32_t start = 0; start < pixels; start += kZuBenchChunk) {
                const uint32_t n = std::min(kZuBenchChunk, pixels - start);
                const uint8_t* s = image.data() + size_t(start) * pair.inChannels;
                for (size_t i = 0; i < size_t(n) * pair.inChannels; ++i) din[i] = s[i] * inScale;
                cmsDoTransform(t, din.data(), dout.data(), n);
                uint8_t* d = out.data() + size_t(start) * pair.outChannels;
                for (size_t i = 0; i < size_t(n) * pair.outChannels; ++i) {
                    const double v = dout[i] * 255.0 + 0.5;
                    d[i] = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v);
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    ZuBenchRate(state, pixels);
    cmsDeleteTransform(t);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
}

void BM_MatrixPair_Engine(benchmark::State& s) { BM_Engine(s, kZuBenchMatrix); }
void BM_MatrixPair_LittleCMSDouble(benchmark::State& s) { BM_LittleCMS(s, kZuBenchMatrix, true); }
void BM_MatrixPair_LittleCMS8Bit(benchmark::State& s) { BM_LittleCMS(s, kZuBenchMatrix, false); }
void BM_TablePair_Engine(benchmark::State& s) { BM_Engine(s, kZuBenchTable); }
void BM_TablePair_LittleCMSDouble(benchmark::State& s) { BM_LittleCMS(s, kZuBenchTable, true); }
void BM_TablePair_LittleCMS8Bit(benchmark::State& s) { BM_LittleCMS(s, kZuBenchTable, false); }

}  // namespace

#define ZU_BENCH_PROFILE_BYTES(f) \
    BENCHMARK(f)                                                                                  \
        ->Args({kZuBenchSmoke, 0})                                                                \
        ->Args({kZuBenchFull, 0})                                                                 \
        ->Args({kZuBenchFull, 1})                                                                 \
        ->Unit(benchmark::kMillisecond)                                                           \
        ->UseRealTime()
ZU_BENCH_PROFILE_BYTES(BM_MatrixPair_Engine);
ZU_BENCH_PROFILE_BYTES(BM_MatrixPair_LittleCMSDouble);
ZU_BENCH_PROFILE_BYTES(BM_MatrixPair_LittleCMS8Bit);
ZU_BENCH_PROFILE_BYTES(BM_TablePair_Engine);
ZU_BENCH_PROFILE_BYTES(BM_TablePair_LittleCMSDouble);
ZU_BENCH_PROFILE_BYTES(BM_TablePair_LittleCMS8Bit);
#undef ZU_BENCH_PROFILE_BYTES
