// The portal server's rendering of the system check's test page: the reply
// text (a Base64-encoded PNG) and the patch grid read from the image.
//
// The check's images hold the chart's n patches row by row in a square grid
// of c columns and c rows, c = floor(sqrt(n)) + 1, each patch a cell of
// 18 x 18 pixels; each patch is sampled at the centre of its cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t kServerPatchCellPixels = 18;
// The largest patch count a check image is read for.
constexpr uint32_t kServerMaxPatches = 10000;

// c = floor(sqrt(n)) + 1.
uint32_t ServerPatchGridColumns(uint32_t patchCount);

// The checks of a render reply, in the order they are made.
enum class ServerReplyStatus {
    Ok,
    NoReply,       // no reply or the empty text
    ErrorReply,    // the reply begins with "{" or "<"
    NoImageData,   // the Base64 text decodes to nothing
};
// Ok leaves the decoded bytes in png (characters outside the Base64 alphabet
// are ignored).
ServerReplyStatus CheckServerRenderReply(std::string_view reply, std::vector<uint8_t>& png);
// The message shown to the user for a failed check.
const char* ServerReplyMessage(ServerReplyStatus status);

// The red, green and blue (0..1) of patches 0 .. n - 1 from an 8-bit bitmap of
// 4 bytes per pixel (red, green, blue, a fourth byte) whose rows are exactly
// 18 c pixels wide and which holds 18 c rows. False with a message, and
// nothing read, when the size or the patch count does not fit.
bool getRGBValuesFromBitmap(const uint8_t* bitmap, size_t bytes, uint32_t width, uint32_t height, uint32_t numOfColor,
                            std::vector<std::array<double, 3>>& RGBValues, std::string& error);

// The server's PNG decoded (any PNG colour type and depth, made 8-bit RGBA)
// and read as above. False with a message for bytes that are not a PNG, an
// image of another size, or a patch count above the limit; the size is
// checked before any pixel is decoded.
bool ServerImageRGBValues(const std::vector<uint8_t>& png, uint32_t numOfColor,
                          std::vector<std::array<double, 3>>& RGBValues, std::string& error);

// The simulated rendering: the template image (a PNG of at least 64 pixels)
// with pixels 0 to 53 holding the red, green and blue (each x 255, truncated)
// of the first 54 colours and alpha 255, pixels 54 to 63 black and opaque,
// the other pixels unchanged; written as an 8-bit RGBA PNG. False with a
// message for fewer than 54 colours or a template that cannot be read.
bool SimulatedRenderingPNG(const std::vector<uint8_t>& templatePng, const std::vector<std::vector<double>>& rgb,
                           std::vector<uint8_t>& png, std::string& error);

// The server's PNG written again as an 8-bit PNG carrying the given ICC
// profile (none when empty), for inspection. False with a message for bytes
// that are no image of at most 16 M pixels.
bool ServerImageTagged(const std::vector<uint8_t>& png, const std::vector<uint8_t>& profile, std::vector<uint8_t>& out,
                       std::string& error);
