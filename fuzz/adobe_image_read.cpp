// Feeds arbitrary bytes as a TIFF file to the calibrator's image reader and
// writes back what it reads. Every failure must be a result code; a written
// image reads back with the same size, samples, channel names and pixels.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "AdobeImage.h"

namespace {
std::string AdobeImageFuzzPath(const char* stem) {
    return std::string("/tmp/") + stem + "." + std::to_string(::getpid()) + ".tif";
}
// The run's two scratch files, removed when the run ends.
struct AdobeImageFuzzFiles {
    std::string input = AdobeImageFuzzPath("qv_fuzz_adobe_in");
    std::string output = AdobeImageFuzzPath("qv_fuzz_adobe_out");
    ~AdobeImageFuzzFiles() {
        ::unlink(input.c_str());
        ::unlink(output.c_str());
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const AdobeImageFuzzFiles files;
    const std::string& input = files.input;
    const std::string& output = files.output;
    std::FILE* file = std::fopen(input.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    // One image for the whole run: each read replaces its state.
    static AdobeImage image;
    // Large images are read, not written back (the run stays quick).
    if (image.Read(input.c_str()) != 0 || image.m_pixelBytes > (16u << 20)) return 0;
    if (image.Write(output.c_str()) != 0) return 0;
    // What was written reads back as the same image.
    const std::vector<uint8_t> pixels(image.m_pixels, image.m_pixels + image.m_pixelBytes);
    const uint32_t width = image.m_width, height = image.m_height;
    const uint16_t bits = image.m_bitsPerSample, samples = image.m_samplesPerPixel;
    const std::vector<std::string> names = image.m_channelNames;
    static AdobeImage back;
    if (back.Read(output.c_str()) != 0 || back.m_width != width || back.m_height != height ||
        back.m_bitsPerSample != bits || back.m_samplesPerPixel != samples || back.m_channelNames != names ||
        back.m_pixelBytes != pixels.size() || !std::equal(pixels.begin(), pixels.end(), back.m_pixels))
        std::abort();
    return 0;
}
