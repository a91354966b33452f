// Feeds arbitrary bytes as a TIFF file to the calibrator's image reader and
// writes back what it reads. Every failure must be a result code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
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
    if (image.Read(input.c_str()) == 0 && image.m_pixelBytes <= (16u << 20)) {
        image.Write(output.c_str());
        image.Read(output.c_str());
    }
    return 0;
}
