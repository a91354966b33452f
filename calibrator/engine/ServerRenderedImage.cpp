/*
 * Turns the server's Base64 reply into PNG bytes, and those bytes into one RGB triple per chart
 * patch. The reply is checked first; its image is then decoded, brought to 8-bit RGBA and sampled
 * at the cell centres of a square grid. The grid's column count fixes the one image size accepted,
 * so the decoder's pixel limit, the size checks and the sampling all depend on the same function.
 * Two further functions write PNGs: one puts patch colours into the first pixels of a template,
 * the other encodes an image again with a profile. Failures come back as false with a message, or
 * as a status that has its own message.
 */
#include "ServerRenderedImage.h"

#include <cstring>

#include "ColorConverterController.h"
#include "SLBase64.h"

// Counts up to the integer root, then adds one: 54 patches give root 7 and 8 columns, 49 also give
// 8, and 0 gives 1. The grid therefore always has more cells than patches. The squares are taken
// in 64 bits because 65536 squared would wrap to 0 in 32 and the loop would run on.
uint32_t ServerPatchGridColumns(uint32_t patchCount) {
    uint32_t root = 0;
    while (uint64_t(root + 1) * uint64_t(root + 1) <= patchCount) ++root;
    return root + 1;
}

ServerReplyStatus CheckServerRenderReply(std::string_view reply, std::vector<uint8_t>& png) {
    png.clear();
    if (reply.empty()) return ServerReplyStatus::NoReply;
    // Tested before decoding: the decoder skips characters outside its alphabet, so the letters of
    // a JSON or markup error text could otherwise decode into bytes that look like a result.
    if (reply.front() == '{' || reply.front() == '<') return ServerReplyStatus::ErrorReply;
    if (!SLBase64Decode(reply, png) || png.empty()) {
        // Drops whatever a failed decode may have left, so png holds bytes only with Ok.
        png.clear();
        return ServerReplyStatus::NoImageData;
    }
    return ServerReplyStatus::Ok;
}

const char* ServerReplyMessage(ServerReplyStatus status) {
    switch (status) {
    case ServerReplyStatus::Ok: return "";
    case ServerReplyStatus::NoReply: return "Send http request failed.";
    case ServerReplyStatus::ErrorReply: return "Unknown error returned from webservice API.";
    case ServerReplyStatus::NoImageData: return "Can not get the result data from server.";
    }
    return "";
}

// Both sides must match exactly, as the sample positions are computed from the grid and not from
// the image. For 54 patches that is 8 x 18 = 144 pixels a side, and at least 82944 bytes.
bool getRGBValuesFromBitmap(const uint8_t* bitmap, size_t bytes, uint32_t width, uint32_t height, uint32_t numOfColor,
                            std::vector<std::array<double, 3>>& RGBValues, std::string& error) {
    RGBValues.clear();
    if (numOfColor > kServerMaxPatches) {
        error = "the chart has " + std::to_string(numOfColor) + " patches, more than " +
                std::to_string(kServerMaxPatches);
        return false;
    }
    const uint64_t c = ServerPatchGridColumns(numOfColor);
    const uint64_t side = kServerPatchCellPixels * c;
    if (width != side || height != side) {
        error = "the server's image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, not " +
                std::to_string(side) + " x " + std::to_string(side) + " for " + std::to_string(numOfColor) + " patches";
        return false;
    }
    if (!bitmap || bytes < side * side * 4) {
        error = "the server's bitmap holds " + std::to_string(bytes) + " bytes, fewer than its size needs";
        return false;
    }
    RGBValues.reserve(numOfColor);
    const uint64_t half = kServerPatchCellPixels / 2;
    // Index of the pixel at row 9, column 9, the centre of the first cell: 9 * 144 + 9 = 1305 for
    // a side of 144.
    uint64_t rowStart = half * side + half;
    for (uint32_t e = 0; e < numOfColor; ++e) {
        const uint8_t* p = bitmap + 4 * (rowStart + kServerPatchCellPixels * (e % c));
        RGBValues.push_back({p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
        // After the last column the start moves down one row of cells, 18 * side pixels. With 8
        // columns, patch 8 is read at 1305 + 2592 = 3897 and patch 9 at 3915.
        if (e % c == c - 1) rowStart += kServerPatchCellPixels * side;
    }
    return true;
}

bool ServerImageRGBValues(const std::vector<uint8_t>& png, uint32_t numOfColor,
                          std::vector<std::array<double, 3>>& RGBValues, std::string& error) {
    RGBValues.clear();
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
        error = "the server's reply is not a PNG image";
        return false;
    }
    // Tested before the side is computed, which bounds the decoder's limit: 10000 patches give 101
    // columns and 1818 x 1818 pixels at most.
    if (numOfColor > kServerMaxPatches) {
        error = "the chart has " + std::to_string(numOfColor) + " patches, more than " +
                std::to_string(kServerMaxPatches);
        return false;
    }
    const uint64_t side = uint64_t(kServerPatchCellPixels) * ServerPatchGridColumns(numOfColor);
    // Only an image of the grid's size is decoded: the pixel limit refuses a
    // larger one before its pixels take memory.
    SLRasterImage image;
    std::string why;
    if (!SLDecodeImage(png.data(), png.size(), side * side, image, why)) {
        error = "cannot read the server's image: " + why;
        return false;
    }
    // The limit above bounds only the pixel count. Smaller images pass it, and so does 72 x 288,
    // which has as many pixels as 144 x 144.
    if (image.width != side || image.height != side) {
        error = "the server's image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels, not " + std::to_string(side) + " x " + std::to_string(side) + " for " +
                std::to_string(numOfColor) + " patches";
        return false;
    }
    const size_t channels = size_t(image.Channels());
    const size_t sampleBytes = size_t(image.bitsPerSample / 8);
    const size_t pixels = size_t(image.width) * image.height;
    // The sample reader below indexes without a check of its own and relies on this one.
    if (image.pixels.size() < pixels * channels * sampleBytes) {
        error = "the server's image holds fewer pixels than its size";
        return false;
    }
    // Gives any sample as 8 bits. A 16-bit one is copied out with memcpy, as the byte buffer need
    // not be aligned for it, and is scaled with rounding: 65535 gives 255, 32768 gives 128, 128
    // gives 0 and 129 gives 1.
    auto sample = [&](size_t pixel, size_t channel) -> uint8_t {
        size_t index = pixel * channels + channel;
        if (sampleBytes == 1) return image.pixels[index];
        uint16_t v;
        std::memcpy(&v, image.pixels.data() + 2 * index, 2);
        return uint8_t((uint32_t(v) * 255 + 32767) / 65535);
    };
    std::vector<uint8_t> rgba(pixels * 4);
    const bool gray = image.model == SLColourModel::Gray;
    for (size_t i = 0; i < pixels; ++i) {
        // Grey has a single colour channel, which is repeated for red, green and blue; where there
        // is alpha, it is the last channel.
        for (size_t k = 0; k < 3; ++k) rgba[4 * i + k] = sample(i, gray ? 0 : k);
        rgba[4 * i + 3] = image.alpha ? sample(i, channels - 1) : 255;
    }
    return getRGBValuesFromBitmap(rgba.data(), rgba.size(), image.width, image.height, numOfColor, RGBValues, error);
}

bool SimulatedRenderingPNG(const std::vector<uint8_t>& templatePng, const std::vector<std::vector<double>>& rgb,
                           std::vector<uint8_t>& png, std::string& error) {
    constexpr size_t kPatches = 54, kPixels = 64;
    if (rgb.size() < kPatches) {
        error = "the check chart has " + std::to_string(rgb.size()) + " patches, fewer than 54";
        return false;
    }
    SLRasterImage image;
    std::string why;
    if (!SLDecodeImage(templatePng.data(), templatePng.size(), uint64_t(1) << 24, image, why)) {
        error = "cannot read the template image: " + why;
        return false;
    }
    const size_t pixels = size_t(image.width) * image.height;
    if (pixels < kPixels) {
        error = "the template image has fewer than 64 pixels";
        return false;
    }
    // Made 8-bit RGBA first, whatever the template's layout.
    SLRasterImage out;
    out.width = image.width;
    out.height = image.height;
    out.model = SLColourModel::RGB;
    out.alpha = true;
    out.bitsPerSample = 8;
    // Filled with 255 so that a template without alpha comes out opaque; the loop below writes
    // alpha only where the template has it.
    out.pixels.assign(pixels * 4, 255);
    const size_t channels = size_t(image.Channels()), sampleBytes = size_t(image.bitsPerSample / 8);
    if (image.model == SLColourModel::CMYK || image.pixels.size() < pixels * channels * sampleBytes) {
        error = "the template image is no RGB or grey image";
        return false;
    }
    const bool gray = image.model == SLColourModel::Gray;
    for (size_t i = 0; i < pixels; ++i)
        for (size_t k = 0; k < size_t(gray ? 1 : 3) + (image.alpha ? 1 : 0); ++k) {
            const size_t index = i * channels + k;
            uint8_t v = image.pixels[index * sampleBytes];
            if (sampleBytes == 2) {  // native-endian 16-bit samples: their high byte
                uint16_t wide;
                std::memcpy(&wide, image.pixels.data() + 2 * index, 2);
                v = uint8_t(wide >> 8);
            }
            if (gray && k == 0) {
                for (size_t c = 0; c < 3; ++c) out.pixels[4 * i + c] = v;
            } else {
                out.pixels[4 * i + (gray ? 3 : k)] = v;
            }
        }
    // Truncates, so 0.5 gives 127. The negated test also sends NaN to 0, and the upper test keeps
    // values from 1.0 up at 255, because converting a double outside the target's range is
    // undefined.
    auto byte = [](double v) -> uint8_t {
        const double scaled = v * 255.0;
        if (!(scaled > 0)) return 0;
        if (scaled >= 255.0) return 255;
        return uint8_t(scaled);
    };
    // Pixels are counted along the rows and run on into the next: in a template 10 pixels wide,
    // pixel 53 is column 3 of row 5. A colour with fewer than three values is written black, and
    // the test p < kPatches must come first, since rgb may hold only 54 entries.
    for (size_t p = 0; p < kPixels; ++p) {
        for (size_t c = 0; c < 3; ++c)
            out.pixels[4 * p + c] = p < kPatches && rgb[p].size() >= 3 ? byte(rgb[p][c]) : 0;
        out.pixels[4 * p + 3] = 255;
    }
    if (!SLEncodePNG(out, {}, png, why)) {
        error = "cannot write the rendering: " + why;
        return false;
    }
    return true;
}

bool ServerImageTagged(const std::vector<uint8_t>& png, const std::vector<uint8_t>& profile, std::vector<uint8_t>& out,
                       std::string& error) {
    SLRasterImage image;
    // The limit is 16777216 pixels. The decoder's own message is passed on in error unchanged.
    if (!SLDecodeImage(png.data(), png.size(), uint64_t(1) << 24, image, error)) return false;
    if (image.model == SLColourModel::CMYK) {
        error = "the server's image is a CMYK image";
        return false;
    }
    return SLEncodePNG(image, profile, out, error);
}
