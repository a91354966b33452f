// The review agent's image decoder (PNG and JPEG with profiles), and the
// reply writer on whatever decodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ColorConverterController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SLRasterImage image;
    std::string error;
    if (!SLDecodeImage(data, size, 1u << 22, image, error)) return 0;
    if (image.pixels.size() != image.RowBytes() * image.height) __builtin_trap();
    if (image.model == SLColourModel::CMYK) return 0;
    std::vector<uint8_t> png;
    if (!SLEncodePNG(image, image.iccProfile, png, error)) return 0;
    SLRasterImage back;
    if (!SLDecodeImage(png.data(), png.size(), 1u << 22, back, error) || back.pixels != image.pixels) __builtin_trap();
    std::string description;
    SLProfileDescription(image.iccProfile, description);
    return 0;
}
