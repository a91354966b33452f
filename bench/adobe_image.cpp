// The calibrator's TIFF image class: writing and reading an uncompressed
// 2048 x 2048 CMYK image of 8 and 16 bits per sample through libtiff's
// scanline interface, reported in bytes (MB/s) of pixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "AdobeImage.h"

namespace {

constexpr uint32_t kAdobeImageBenchSide = 2048;

// Process id and depth in the name keep parallel runs and the two depths apart.
std::string AdobeImageBenchPath(int bits) {
    return "/tmp/qv_bench_adobe_" + std::to_string(::getpid()) + "_" + std::to_string(bits) + ".tif";
}

// A CMYK image of the given depth with a pattern in every sample.
void AdobeImageBenchFill(AdobeImage& image, int bits) {
    image.m_bitsPerSample = static_cast<uint16_t>(bits);
    image.m_samplesPerPixel = 4;
    image.m_planarConfig = 1;
    image.m_width = image.m_height = kAdobeImageBenchSide;
    image.m_compression = 1;
    image.m_photometric = 5;
    image.m_orientation = 1;
    image.m_rowsPerStrip = 16;
    image.m_xResolution = image.m_yResolution = 300.0f;
    image.m_resolutionUnit = 2;
    const uint64_t bytes = image.RowBytes() * image.m_height;
    // The side is rounded up so that its square covers the byte count: 33,554,432 bytes at 16 bits
    // give 5792.6, hence 5793, whose square is 33,558,849.
    image.AllocateSquareBuffer(static_cast<int>(std::ceil(std::sqrt(double(bytes)))));
    // The product is 64 bits wide and the cast keeps its bits 24 to 31: i = 1 gives 158, i = 2
    // gives 60.
    for (uint64_t i = 0; i < bytes; ++i) image.m_pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
}

void BM_AdobeImageWrite(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    AdobeImage image;
    AdobeImageBenchFill(image, bits);
    const std::string path = AdobeImageBenchPath(bits);
    for (auto _ : state) {
        // Write reports success as 1, while Read below reports it as 0. Each pass writes to the
        // same path again.
        if (image.Write(path.c_str()) != 1) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.RowBytes() * image.m_height));
    ::unlink(path.c_str());
}

void BM_AdobeImageRead(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const std::string path = AdobeImageBenchPath(bits);
    uint64_t bytes = 0;
    {
        // The inner scope ends the source image before timing starts, so the loop reads into a
        // separate one, reused by every pass.
        AdobeImage image;
        AdobeImageBenchFill(image, bits);
        bytes = image.RowBytes() * image.m_height;
        if (image.Write(path.c_str()) != 1) state.SkipWithError("write failed");
    }
    AdobeImage image;
    for (auto _ : state) {
        if (image.Read(path.c_str()) != 0) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    ::unlink(path.c_str());
}

}  // namespace

// The argument is the number of bits per sample.
BENCHMARK(BM_AdobeImageWrite)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdobeImageRead)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
