// The review agent's reply path for one uploaded image, by stage: base64
// decoding of the upload, PNG decoding, the colour conversion (the engine's,
// and LittleCMS's on the same pixels), PNG encoding with the display profile
// and base64 encoding of the reply.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <map>

#include "ColorConverterController.h"
#include "SLBase64.h"
#include "Utilities/qvException.h"
#include "qvpPlist.h"

namespace {

const char* const kReviewBenchSource = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// A display profile as the calibrator writes them: D65 white, wide
// primaries, tabulated tone curves.
std::vector<uint8_t> ReviewBenchDisplayProfile() {
    std::vector<cmsUInt16Number> table(1024);
    for (int i = 0; i < 1024; ++i)
        table[i] = cmsUInt16Number(std::lround(65535.0 * std::pow(i / 1023.0, 2.2)));
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 1024, table.data());
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

struct ReviewBenchData {
    SLRasterImage image;
    std::vector<uint8_t> png;
    std::string base64;
    std::vector<uint8_t> source, display;
};

const ReviewBenchData& ReviewBenchImage(uint32_t width, uint32_t height) {
    static std::map<uint64_t, ReviewBenchData> cache;
    ReviewBenchData& d = cache[(uint64_t(width) << 32) | height];
    if (!d.png.empty()) return d;
    qvpReadWholeFile(kReviewBenchSource, d.source);
    d.display = ReviewBenchDisplayProfile();
    d.image.width = width;
    d.image.height = height;
    d.image.pixels.resize(size_t(width) * height * 3);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &d.image.pixels[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(x * 255 / width + (seed >> 29));
            p[1] = uint8_t(y * 255 / height + (seed >> 27 & 3));
            p[2] = uint8_t((x + y) & 255);
        }
    std::string error;
    SLEncodePNG(d.image, d.source, d.png, error);
    d.base64 = SLBase64Encode(d.png.data(), d.png.size());
    return d;
}

void ReviewBenchArgs(benchmark::internal::Benchmark* b) {
    // The smallest size is the smoke run's.
    b->Args({250, 200})->Args({1000, 1000})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_ReviewBase64Decode(benchmark::State& state) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    std::vector<uint8_t> out;
    for (auto _ : state) benchmark::DoNotOptimize(SLBase64Decode(d.base64, out));
}
BENCHMARK(BM_ReviewBase64Decode)->Apply(ReviewBenchArgs);

void BM_ReviewPngDecode(benchmark::State& state) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    SLRasterImage image;
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(SLDecodeImage(d.png.data(), d.png.size(), 1u << 26, image, error));
}
BENCHMARK(BM_ReviewPngDecode)->Apply(ReviewBenchArgs);

void BM_ReviewEngineConversion(benchmark::State& state) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    auto conversion = SLMakeEngineConversion();
    SLRasterImage out;
    for (auto _ : state) {
        try {
            conversion->Convert(d.image, d.source, d.display, out);
        } catch (const qvException& e) {
            state.SkipWithError(e.GetMessage().c_str());
            break;
        }
    }
}
BENCHMARK(BM_ReviewEngineConversion)->Apply(ReviewBenchArgs);

// The same pixels as a 16-bit image, through the double-list calls.
void BM_ReviewEngineConversion16(benchmark::State& state) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    SLRasterImage wide = d.image;
    wide.bitsPerSample = 16;
    wide.pixels.resize(d.image.pixels.size() * 2);
    for (size_t i = 0; i < d.image.pixels.size(); ++i) {
        const uint16_t w = uint16_t(d.image.pixels[i] * 257);
        std::memcpy(&wide.pixels[2 * i], &w, 2);
    }
    auto conversion = SLMakeEngineConversion();
    SLRasterImage out;
    for (auto _ : state) {
        try {
            conversion->Convert(wide, d.source, d.display, out);
        } catch (const qvException& e) {
            state.SkipWithError(e.GetMessage().c_str());
            break;
        }
    }
}
BENCHMARK(BM_ReviewEngineConversion16)->Apply(ReviewBenchArgs);

// The image through LittleCMS from its profile to the display's, with the
// given transform flags.
void ReviewLittleCMSRun(benchmark::State& state, cmsUInt32Number flags) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    cmsHPROFILE src = cmsOpenProfileFromMem(d.source.data(), cmsUInt32Number(d.source.size()));
    cmsHPROFILE dst = cmsOpenProfileFromMem(d.display.data(), cmsUInt32Number(d.display.size()));
    cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_8, dst, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, flags);
    std::vector<uint8_t> out(d.image.pixels.size());
    for (auto _ : state)
        cmsDoTransform(t, d.image.pixels.data(), out.data(), cmsUInt32Number(d.image.width * d.image.height));
    cmsDeleteTransform(t);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
}

void BM_ReviewLittleCMSConversion(benchmark::State& state) { ReviewLittleCMSRun(state, 0); }
BENCHMARK(BM_ReviewLittleCMSConversion)->Apply(ReviewBenchArgs);

void BM_ReviewPngEncode(benchmark::State& state) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    std::vector<uint8_t> png;
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(SLEncodePNG(d.image, d.display, png, error));
}
BENCHMARK(BM_ReviewPngEncode)->Apply(ReviewBenchArgs);

// LittleCMS without its optimisation (each pixel through the profiles'
// own stages), the form closest to the engine's exact evaluation.
void BM_ReviewLittleCMSConversionUnoptimised(benchmark::State& state) {
    ReviewLittleCMSRun(state, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
}
BENCHMARK(BM_ReviewLittleCMSConversionUnoptimised)->Apply(ReviewBenchArgs);

// The whole reply as the agent makes it: the assembled base64 upload decoded,
// the PNG read a band of rows at a time, each band converted by the engine
// and written to the reply PNG, and the reply encoded in base64.
void BM_ReviewReplyPath(benchmark::State& state) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    auto conversion = SLMakeEngineConversion();
    for (auto _ : state) {
        std::vector<uint8_t> file, png;
        std::string error;
        SLImageReader reader;
        if (!SLBase64Decode(d.base64, file) || !reader.Open(file.data(), file.size(), 1u << 26, error) ||
            !SLConvertImageToPNG(reader, *conversion, d.source, d.display, png, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(SLBase64Encode(png.data(), png.size()));
        state.counters["upload_bytes"] = double(file.size());
        state.counters["reply_bytes"] = double(png.size());
    }
}
BENCHMARK(BM_ReviewReplyPath)->Apply(ReviewBenchArgs);

// The same reply with the image held whole between the stages (decoded,
// converted, then encoded), for comparison: each stage takes fresh memory
// for the whole image.
void BM_ReviewReplyPathWholeImage(benchmark::State& state) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    auto conversion = SLMakeEngineConversion();
    for (auto _ : state) {
        std::vector<uint8_t> file, png;
        std::string error;
        SLRasterImage image, converted;
        if (!SLBase64Decode(d.base64, file) || !SLDecodeImage(file.data(), file.size(), 1u << 26, image, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        conversion->Convert(image, d.source, d.display, converted);
        if (!SLEncodePNG(converted, d.display, png, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(SLBase64Encode(png.data(), png.size()));
    }
}
BENCHMARK(BM_ReviewReplyPathWholeImage)->Apply(ReviewBenchArgs);

// The reply's decode, conversion and encode stages streamed band by band.
void BM_ReviewStreamedStages(benchmark::State& state) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    auto conversion = SLMakeEngineConversion();
    for (auto _ : state) {
        std::vector<uint8_t> png;
        std::string error;
        SLImageReader reader;
        if (!reader.Open(d.png.data(), d.png.size(), 1u << 26, error) ||
            !SLConvertImageToPNG(reader, *conversion, d.source, d.display, png, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_ReviewStreamedStages)->Apply(ReviewBenchArgs);

void BM_ReviewBase64Encode(benchmark::State& state) {
    const auto& d = ReviewBenchImage(uint32_t(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(SLBase64Encode(d.png.data(), d.png.size()));
}
BENCHMARK(BM_ReviewBase64Encode)->Apply(ReviewBenchArgs);

}  // namespace
