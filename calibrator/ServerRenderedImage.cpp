/*
 * Turns the server's text reply into one RGB triple per chart patch. CheckServerRenderReply
 * decodes the text to PNG bytes, ServerImageRGBValues expands those to 8-bit RGBA, and
 * getRGBValuesFromBitmap reads the pixel at the middle of each patch's cell. Both later steps take
 * the expected image size from ServerPatchGridColumns, so a change to that rule must match the
 * grid the server draws.
 */
#include "ServerRenderedImage.h"

#include <cstring>

#include "ColorConverterController.h"
#include "SLBase64.h"

// One more than the whole square root, so the square grid has more cells than patches: 24 gives 5,
// 25 gives 6 and 0 gives 1. The 64-bit products keep the comparison from wrapping.
uint32_t ServerPatchGridColumns(uint32_t patchCount) {
    uint32_t root = 0;
    while (uint64_t(root + 1) * uint64_t(root + 1) <= patchCount) ++root;
    return root + 1;
}

// png holds data only when the status is Ok; every other result leaves it empty.
ServerReplyStatus CheckServerRenderReply(std::string_view reply, std::vector<uint8_t>& png) {
    png.clear();
    if (reply.empty()) return ServerReplyStatus::NoReply;
    // Neither character belongs to the Base64 alphabet, so a reply that starts with one cannot be
    // image data.
    if (reply.front() == '{' || reply.front() == '<') return ServerReplyStatus::ErrorReply;
    if (!SLBase64Decode(reply, png) || png.empty()) {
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

// Expects tightly packed rows of four bytes per pixel, red first. On failure RGBValues is empty
// and error gives the reason; zero patches succeed with an empty list, provided the image is one
// cell in size.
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
    // Pixel index of the first cell's middle. If cells were 10 pixels wide, 24 patches would make
    // side 50 and this 255; patch 7, in column 2 of the second row, would be read at 755 + 20 =
    // 775.
    uint64_t rowStart = half * side + half;
    for (uint32_t e = 0; e < numOfColor; ++e) {
        const uint8_t* p = bitmap + 4 * (rowStart + kServerPatchCellPixels * (e % c));
        RGBValues.push_back({p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
        // After a row's last column, moves down by one cell's height of whole pixel rows.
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
    // Tested here as well because the count sets the decoder's pixel limit below.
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
    // The limit bounds only the total number of pixels, so an image of another shape or a smaller
    // one can still get this far.
    if (image.width != side || image.height != side) {
        error = "the server's image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels, not " + std::to_string(side) + " x " + std::to_string(side) + " for " +
                std::to_string(numOfColor) + " patches";
        return false;
    }
    const size_t channels = size_t(image.Channels());
    const size_t sampleBytes = size_t(image.bitsPerSample / 8);
    const size_t pixels = size_t(image.width) * image.height;
    // Makes every index that sample computes below fall inside the buffer.
    if (image.pixels.size() < pixels * channels * sampleBytes) {
        error = "the server's image holds fewer pixels than its size";
        return false;
    }
    // Gives any sample as 8 bits. 16-bit values are scaled with rounding, so 65535 becomes 255 and
    // 32768 becomes 128; memcpy reads them without needing alignment.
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
        // A grey image has a single colour channel, which is repeated for red, green and blue.
        for (size_t k = 0; k < 3; ++k) rgba[4 * i + k] = sample(i, gray ? 0 : k);
        // Alpha is taken from the last channel. The patch reader skips this byte, so transparency
        // does not change the values.
        rgba[4 * i + 3] = image.alpha ? sample(i, channels - 1) : 255;
    }
    return getRGBValuesFromBitmap(rgba.data(), rgba.size(), image.width, image.height, numOfColor, RGBValues, error);
}
