// The review agent's image decoder (PNG and JPEG with profiles), read whole
// and band by band, and the reply writer on whatever decodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ColorConverterController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SLRasterImage image;
    std::string error;
    const bool decoded = SLDecodeImage(data, size, 1u << 22, image, error);
    // Band by band (three rows a band): the same rows, or the same refusal.
    SLImageReader reader;
    if (reader.Open(data, size, 1u << 22, error)) {
        const SLRasterImage& layout = reader.Layout();
        std::vector<uint8_t> rows(layout.RowBytes() * 3);
        std::vector<uint8_t> all;
        bool ok = true;
        while (ok && reader.RowsLeft() > 0) {
            const uint32_t n = reader.RowsLeft() < 3 ? reader.RowsLeft() : 3;
            ok = reader.ReadRows(rows.data(), n, error);
            if (ok) all.insert(all.end(), rows.begin(), rows.begin() + std::ptrdiff_t(layout.RowBytes() * n));
        }
        if (ok != decoded || (ok && all != image.pixels)) __builtin_trap();
    } else if (decoded) {
        __builtin_trap();
    }
    if (!decoded) return 0;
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
