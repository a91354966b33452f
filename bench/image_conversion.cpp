// Image conversion, file to file: an 8-bit CMYK TIFF to RGB through two
// device links (Ghostscript's default CMYK to an Adobe RGB compatible
// profile, then on to a display profile made by the display-calibration
// engine), both written by LittleCMS. The engine client's converter
// (tiles, two engine calls per tile) beside LittleCMS on the same links in
// the same binary: 8-bit formats with its default optimisation, and
// doubles without optimisation. Reported in megapixels per second; the
// 24-megapixel size is the one to read, the small one is the smoke run.
#include <benchmark/benchmark.h>

#include <lcms2.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FileConversionUtilities.h"
#include "NewZUCalls.h"
#include "calibrator/NewZUCallsCalibrationSupport.h"

namespace {

const char* const kImageConversionBenchCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
// The middle space of the chain: the destination of the first link and the source of the second.
const char* const kImageConversionBenchRGB = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

// The links and the source images, made once per process.
struct ImageConversionBenchFiles {
    // The proof link goes from CMYK to RGB and the monitor link from that RGB to the display; both
    // benchmarks apply them in this order.
    std::string folder, proof, monitor;
    bool ok = false;
    ImageConversionBenchFiles() {
        // The process id in the name keeps two runs at the same time from writing into each
        // other's files.
        folder = "/tmp/qv_bench_imageconv_" + std::to_string(::getpid());
        std::filesystem::create_directories(folder);
        const std::string display = folder + "/display.icc";
        proof = folder + "/proof.icc";
        monitor = folder + "/monitor.icc";
        // The order counts: the display profile has to be on disk before the second link opens it.
        // The first failure stops the rest and leaves ok false.
        ok = NewZUCallsMakeDisplayProfile(folder, display) &&
             WriteLink(kImageConversionBenchCMYK, TYPE_CMYK_DBL, kImageConversionBenchRGB, proof) &&
             WriteLink(kImageConversionBenchRGB, TYPE_RGB_DBL, display.c_str(), monitor);
    }
    ~ImageConversionBenchFiles() {
        // The overload with an error code does not throw on a file system error, so a failed
        // removal is ignored in this destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Joins two profiles into one device link and saves it. Each step runs only if the one before
    // it gave a handle, so any failure carries through as null, the function returns false, and
    // the handles that were opened are still closed.
    static bool WriteLink(const char* from, cmsUInt32Number format, const char* to, const std::string& path) {
        cmsHPROFILE s = cmsOpenProfileFromFile(from, "r"), d = cmsOpenProfileFromFile(to, "r");
        // Absolute colorimetric keeps the source's white as it is instead of mapping it to the
        // destination's white.
        cmsHTRANSFORM t = s && d ? cmsCreateTransform(s, format, d, TYPE_RGB_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                                      cmsFLAGS_NOOPTIMIZE)
                                 : nullptr;
        // 4.3 is the ICC profile version to write the link in.
        cmsHPROFILE link = t ? cmsTransform2DeviceLink(t, 4.3, cmsFLAGS_NOOPTIMIZE) : nullptr;
        const bool written = link && cmsSaveProfileToFile(link, path.c_str());
        if (link) cmsCloseProfile(link);
        if (t) cmsDeleteTransform(t);
        if (s) cmsCloseProfile(s);
        if (d) cmsCloseProfile(d);
        return written;
    }
    // An 8-bit CMYK image of side x (side x 2 / 3) pixels: smooth ramps
    // with a little pattern, as a photograph's separations are.
    std::string Source(uint32_t width, uint32_t height) {
        // Only the width is in the name, which suffices as long as callers derive the height from
        // it as width * 2 / 3.
        const std::string path = folder + "/source" + std::to_string(width) + ".tif";
        // An image made earlier in the run is used again, so all the benchmarks of one size read
        // the same file.
        if (std::filesystem::exists(path)) return path;
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        if (!tiff) return std::string();
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<uint8_t> row(size_t(width) * 4);
        bool ok = true;
        for (uint32_t y = 0; y < height && ok; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // A ramp from left to right that stays below 255: at width 300 the last pixel
                // gives 255 * 299 / 300 = 254. The second channel does the same from top to
                // bottom.
                row[4 * x] = uint8_t(255u * x / width);
                row[4 * x + 1] = uint8_t(255u * y / height);
                // The cast wraps the value, which makes a diagonal sawtooth: x + y = 37 gives 259,
                // stored as 3.
                row[4 * x + 2] = uint8_t((x + y) * 7u);
                // The shift keeps the top five of 32 bits, so black is scattered between 0 and 31,
                // at most about 12 % ink.
                row[4 * x + 3] = uint8_t(((x * 2654435761u) ^ y) >> 27);
            }
            ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
        }
        TIFFClose(tiff);
        // An empty string reports failure; both callers test for it before converting.
        return ok ? path : std::string();
    }
};

ImageConversionBenchFiles& ImageConversionBenchShared() {
    // Created by the first benchmark that asks and destroyed at program exit, when the folder goes
    // with all the images written into it.
    static ImageConversionBenchFiles files;
    return files;
}

void ImageConversionBenchCounters(benchmark::State& state, uint64_t pixels) {
    // At 6000 x 4000 each iteration adds 24 megapixels, and the library divides the total by the
    // elapsed time.
    state.counters["MP/s"] =
        benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives this in kilobytes, hence the division. It is the peak of the whole process since
    // its start, so a benchmark cannot show less than those run before it; to compare memory, run
    // each one in its own process.
    state.counters["peak_RSS_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_ImageConversionEngine(benchmark::State& state) {
    ImageConversionBenchFiles& files = ImageConversionBenchShared();
    const uint32_t width = uint32_t(state.range(0)), height = width * 2 / 3;
    // If the links could not be made, no image is written either, and the one test for an empty
    // name covers both cases.
    const std::string source = files.ok ? files.Source(width, height) : std::string();
    if (source.empty()) {
        state.SkipWithError("the profiles or the source image could not be made");
        return;
    }
    NewZUCalls calls;
    // Loading the links is setup and stays outside the timed loop.
    if (!NewZUCallsCalibrationTestAccess::LoadLinks(calls, files.proof, files.monitor)) {
        state.SkipWithError("the links could not be loaded");
        return;
    }
    const std::string destination = files.folder + "/engine.tif";
    for (auto _ : state) {
        // A new converter for each file, so its setup is part of the time, while the loaded links
        // in calls are shared by all iterations.
        FileConversionUtilities converter(&calls);
        // The source has four samples per pixel; the links end in RGB, so the output has three.
        converter.setConvertToSamplesPerPixel(3);
        FileConversionError error;
        if (!converter.convertTiffFile(source, destination, &error)) {
            state.SkipWithError(("conversion failed: " + error.failureReason).c_str());
            return;
        }
    }
    ImageConversionBenchCounters(state, uint64_t(width) * height);
}

// LittleCMS, file to file through the same two links, a strip of rows at a
// time; double: two transforms in double without optimisation, bytes: one
// transform of both links in 8-bit formats with the default flags.
void ImageConversionBenchLcms(benchmark::State& state, bool doubles) {
    ImageConversionBenchFiles& files = ImageConversionBenchShared();
    const uint32_t width = uint32_t(state.range(0)), height = width * 2 / 3;
    const std::string source = files.ok ? files.Source(width, height) : std::string();
    cmsHPROFILE proof = cmsOpenProfileFromFile(files.proof.c_str(), "r");
    cmsHPROFILE monitor = cmsOpenProfileFromFile(files.monitor.c_str(), "r");
    cmsHTRANSFORM first = nullptr, second = nullptr;
    if (doubles) {
        // A device link already contains its destination, so there is no output profile to pass.
        first = cmsCreateTransform(proof, TYPE_CMYK_DBL, nullptr, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
        second = cmsCreateTransform(monitor, TYPE_RGB_DBL, nullptr, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                    cmsFLAGS_NOOPTIMIZE);
    } else {
        cmsHPROFILE both[2] = {proof, monitor};
        // Chaining both links in one transform lets LittleCMS optimise them together and avoids
        // rounding to 8 bits between them.
        first = cmsCreateMultiprofileTransform(both, 2, TYPE_CMYK_8, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    }
    if (source.empty() || !first || (doubles && !second)) {
        state.SkipWithError("the LittleCMS transforms could not be made");
    } else {
        const std::string destination = files.folder + "/lcms.tif";
        constexpr uint32_t kRows = 16;
        // The buffers hold one full strip and are allocated once, before timing.
        std::vector<uint8_t> in(size_t(width) * 4 * kRows), out(size_t(width) * 3 * kRows);
        std::vector<double> cmyk, middle, rgb;
        if (doubles) {
            cmyk.resize(size_t(width) * 4 * kRows);
            middle.resize(size_t(width) * 3 * kRows);
            rgb.resize(size_t(width) * 3 * kRows);
        }
        for (auto _ : state) {
            // Opening, reading, writing and closing are all inside the loop, because the engine's
            // converter is also timed from file to file.
            TIFF* reader = TIFFOpen(source.c_str(), "r");
            TIFF* writer = TIFFOpen(destination.c_str(), "w");
            if (!reader || !writer) {
                state.SkipWithError("the files could not be opened");
                if (reader) TIFFClose(reader);
                if (writer) TIFFClose(writer);
                break;
            }
            TIFFSetField(writer, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(writer, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(writer, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(writer, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(writer, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(writer, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(writer, TIFFTAG_ROWSPERSTRIP, kRows);
            for (uint32_t y = 0; y < height; y += kRows) {
                // The last strip may be shorter: 200 rows make twelve strips of 16 and one of 8,
                // while 4000 rows divide evenly into 250.
                const uint32_t rows = std::min(kRows, height - y);
                for (uint32_t r = 0; r < rows; ++r) TIFFReadScanline(reader, &in[size_t(r) * width * 4], y + r, 0);
                const size_t pixels = size_t(rows) * width;
                if (doubles) {
                    // LittleCMS takes CMYK doubles as ink percentages from 0 to 100, so byte 255
                    // becomes 100. RGB doubles run from 0 to 1.
                    for (size_t i = 0; i < pixels * 4; ++i) cmyk[i] = in[i] * (100.0 / 255.0);
                    // The intermediate RGB stays in double and goes to the second link without
                    // rounding.
                    cmsDoTransform(first, cmyk.data(), middle.data(), cmsUInt32Number(pixels));
                    cmsDoTransform(second, middle.data(), rgb.data(), cmsUInt32Number(pixels));
                    for (size_t i = 0; i < pixels * 3; ++i) {
                        // Doubles can come out slightly beyond the range, and converting a value
                        // that does not fit to uint8_t is undefined, so the clamp has to come
                        // before the cast.
                        double v = rgb[i] < 0.0 ? 0.0 : rgb[i] > 1.0 ? 1.0 : rgb[i];
                        // The cast drops the fraction: 0.5 becomes 127.5 and is stored as 127.
                        out[i] = uint8_t(v * 255.0);
                    }
                } else {
                    // Rows lie in the buffers without padding, so a strip converts in a single
                    // call as one run of pixels.
                    cmsDoTransform(first, in.data(), out.data(), cmsUInt32Number(pixels));
                }
                for (uint32_t r = 0; r < rows; ++r) TIFFWriteScanline(writer, &out[size_t(r) * width * 3], y + r, 0);
            }
            TIFFClose(reader);
            TIFFClose(writer);
        }
        ImageConversionBenchCounters(state, uint64_t(width) * height);
    }
    // Reached on the skipped path as well as after the loop, so each handle is tested; second is
    // set only in the double case.
    if (first) cmsDeleteTransform(first);
    if (second) cmsDeleteTransform(second);
    if (proof) cmsCloseProfile(proof);
    if (monitor) cmsCloseProfile(monitor);
}

// Both variants share one body, so their file handling is the same and the difference lies in the
// number formats and transforms.
void BM_ImageConversionLcmsDouble(benchmark::State& state) { ImageConversionBenchLcms(state, true); }
void BM_ImageConversionLcms8bit(benchmark::State& state) { ImageConversionBenchLcms(state, false); }

}  // namespace

// 6000 x 4000 is the 24-megapixel image; 300 x 200 the smoke size.
BENCHMARK(BM_ImageConversionEngine)->Arg(300)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Rates use elapsed time instead of the CPU time of the calling thread, so waiting for files and
// any work on other threads counts.
BENCHMARK(BM_ImageConversionLcmsDouble)->Arg(300)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageConversionLcms8bit)->Arg(300)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();
