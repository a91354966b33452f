// The portal server's render reply: reply checks, Base64, the PNG and the
// patch grid read from it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "ColorConverterController.h"
#include "SLBase64.h"
#include "ServerRenderedImage.h"

namespace {

// An image of the grid for n patches: every cell filled with one colour and
// its centre pixel with another, so only the centre's colour can come back.
SLRasterImage ServerImageTestGrid(uint32_t n, uint32_t width, uint32_t height, int bits = 8) {
    SLRasterImage image;
    image.width = width;
    image.height = height;
    image.model = SLColourModel::RGB;
    image.alpha = true;
    image.bitsPerSample = bits;
    // The buffer is sized only after the dimensions, model, alpha and depth are set, since the
    // length of a row depends on them.
    image.pixels.assign(image.RowBytes() * height, 0);
    const uint32_t c = ServerPatchGridColumns(n);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Cells are 18 pixels a side and numbered along the rows. With 8 columns, the pixel at
            // x 9, y 27 is in row 1, column 0, which is cell 8.
            uint32_t e = (y / 18) * c + x / 18;
            bool centre = x % 18 == 9 && y % 18 == 9;
            // Red stays distinct up to cell 63 and wraps to 0 at cell 64 (256 in a byte); 54
            // patches end at 53 * 4 = 212. The centre's alpha of 7 would darken the readings if
            // alpha were ever applied to the colours.
            uint8_t rgba[4] = {uint8_t(centre ? e * 4 : 1), uint8_t(centre ? 255 - e : 2), uint8_t(centre ? 128 : 3),
                               uint8_t(centre ? 7 : 255)};
            for (int k = 0; k < 4; ++k) {
                size_t index = (size_t(y) * width + x) * 4 + k;
                if (bits == 8) {
                    image.pixels[index] = rgba[k];
                } else {
                    // Multiplying by 257 repeats the byte in both halves, 0x20 becoming 0x2020, so
                    // 255 maps to 65535 and the order of the two bytes makes no difference. The
                    // index counts samples, hence the doubled byte offset.
                    uint16_t v = uint16_t(rgba[k] * 257);
                    std::memcpy(image.pixels.data() + 2 * index, &v, 2);
                }
            }
        }
    return image;
}

std::vector<uint8_t> ServerImageTestPNG(const SLRasterImage& image) {
    std::vector<uint8_t> png;
    std::string error;
    // The ASSERT macros need a function returning void, so a failed encode is only recorded here
    // and the caller still gets the vector.
    EXPECT_TRUE(SLEncodePNG(image, {}, png, error)) << error;
    return png;
}

TEST(ServerRenderedImage, GridColumns) {
    // The pairs fit floor(sqrt(n)) + 1, so the width steps up at each perfect square: 63 patches
    // give 8 columns, 64 give 9.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 2}, {3, 2}, {4, 3}, {8, 3}, {9, 4},
                                                   {54, 8}, {56, 8}, {63, 8}, {64, 9}, {10000, 101}};
    for (auto [n, c] : cases) EXPECT_EQ(ServerPatchGridColumns(n), c) << n;
}

TEST(ServerRenderedImage, ReplyChecksInOrder) {
    // These bytes are not a complete PNG: an Ok reply says only that Base64 data was decoded, not
    // that it is an image. The 0 and 0xFF check that decoding is binary-clean.
    const std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0, 1, 2, 0xFF};
    std::string encoded = SLBase64Encode(bytes.data(), bytes.size());
    struct Case {
        std::string reply;
        ServerReplyStatus status;
        const char* message;
    };
    // Markup and JSON count as error replies, not as bad Base64. A lone "A" carries 6 bits, too
    // few for one byte. In the last case white space and percent signs are skipped, also in the
    // middle of the data, and the same bytes come back.
    const std::vector<Case> cases = {
        {"", ServerReplyStatus::NoReply, "Send http request failed."},
        {"<html>502</html>", ServerReplyStatus::ErrorReply, "Unknown error returned from webservice API."},
        {"{\"error\": 1}", ServerReplyStatus::ErrorReply, "Unknown error returned from webservice API."},
        {"!!!! ****", ServerReplyStatus::NoImageData, "Can not get the result data from server."},
        {"A", ServerReplyStatus::NoImageData, "Can not get the result data from server."},
        {encoded, ServerReplyStatus::Ok, ""},
        {" \t" + encoded.substr(0, 4) + "\r\n%%" + encoded.substr(4), ServerReplyStatus::Ok, ""},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so a refused reply can't pass or fail on bytes left from the
        // case before.
        std::vector<uint8_t> png;
        EXPECT_EQ(CheckServerRenderReply(c.reply, png), c.status) << c.reply;
        EXPECT_STREQ(ServerReplyMessage(c.status), c.message);
        if (c.status == ServerReplyStatus::Ok) EXPECT_EQ(png, bytes);
        else EXPECT_TRUE(png.empty());
    }
}

// 54 patches: 8 columns, 144 pixels a side, patch 0 at row 9 column 9 and
// patch 8 at row 27 column 9; 8 and 16 bits read alike.
TEST(ServerRenderedImage, PatchesSampledAtCellCentres) {
    for (int bits : {8, 16}) {
        std::vector<uint8_t> png = ServerImageTestPNG(ServerImageTestGrid(54, 144, 144, bits));
        std::string reply = SLBase64Encode(png.data(), png.size());
        std::vector<uint8_t> decoded;
        ASSERT_EQ(CheckServerRenderReply(reply, decoded), ServerReplyStatus::Ok);
        std::vector<std::array<double, 3>> rgb;
        std::string error;
        ASSERT_TRUE(ServerImageRGBValues(decoded, 54, rgb, error)) << error;
        ASSERT_EQ(rgb.size(), 54u);
        for (uint32_t e = 0; e < 54; ++e) {
            // Both depths must give the same fraction: for patch 8, 32 / 255 equals 8224 / 65535.
            // A sample taken off the centre would read the filler's red of 1 instead.
            EXPECT_DOUBLE_EQ(rgb[e][0], (e * 4) / 255.0) << e;
            EXPECT_DOUBLE_EQ(rgb[e][1], (255 - e) / 255.0) << e;
            EXPECT_DOUBLE_EQ(rgb[e][2], 128 / 255.0) << e;
        }
    }
    // The raw bitmap: patch 8's pixel is 27 * 144 + 9.
    SLRasterImage grid = ServerImageTestGrid(54, 144, 144);
    std::vector<std::array<double, 3>> rgb;
    std::string error;
    ASSERT_TRUE(getRGBValuesFromBitmap(grid.pixels.data(), grid.pixels.size(), 144, 144, 54, rgb, error));
    EXPECT_EQ(rgb[8][0], grid.pixels[4 * (27 * 144 + 9)] / 255.0);
    // Red is four times the cell number, so patch 8 has to read 32. This checks the position
    // without relying on the index used in the line above.
    EXPECT_EQ(rgb[8][0], 32 / 255.0);
    // No patches: nothing read.
    ASSERT_TRUE(getRGBValuesFromBitmap(grid.pixels.data(), grid.pixels.size(), 18, 18, 0, rgb, error));
    // The vector still held 54 colours from the call before, so the reader has to clear it even
    // when there is nothing to read.
    EXPECT_TRUE(rgb.empty());
}

// Images and bitmaps of another size, short bitmaps, patch counts over the
// limit and bytes that are no PNG are refused, never read past their end.
TEST(ServerRenderedImage, WrongSizesAreRefused) {
    struct Case {
        uint32_t width, height, patches;
    };
    // 54 patches need 8 columns, so both sides must be exactly 8 * 18 = 144; larger images are
    // refused as well as smaller ones. 64 patches need 9 columns and 162 pixels, while 126 pixels
    // hold only 7 * 7 = 49 cells.
    const Case cases[] = {{143, 144, 54}, {144, 162, 54}, {162, 162, 54}, {144, 144, 64}, {126, 126, 54},
                          {144, 144, kServerMaxPatches + 1}};
    for (const Case& c : cases) {
        // The colours play no part in these cases, so a count above 1000 is drawn as a grid for
        // one patch; the reader still gets the real count.
        std::vector<uint8_t> png = ServerImageTestPNG(ServerImageTestGrid(c.patches > 1000 ? 1 : c.patches, c.width, c.height));
        std::vector<std::array<double, 3>> rgb;
        std::string error;
        EXPECT_FALSE(ServerImageRGBValues(png, c.patches, rgb, error)) << c.width << "x" << c.height;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(rgb.empty());
        // The bitmap reader is called directly too, as it has to refuse these sizes by itself,
        // without the PNG step before it.
        SLRasterImage grid = ServerImageTestGrid(1, c.width, c.height);
        EXPECT_FALSE(getRGBValuesFromBitmap(grid.pixels.data(), grid.pixels.size(), c.width, c.height, c.patches, rgb,
                                            error));
    }
    SLRasterImage grid = ServerImageTestGrid(54, 144, 144);
    std::vector<std::array<double, 3>> rgb;
    std::string error;
    // A full bitmap is 144 * 144 * 4 = 82944 bytes. The missing byte belongs to the last pixel,
    // which is no cell centre, so the length itself must be checked.
    EXPECT_FALSE(getRGBValuesFromBitmap(grid.pixels.data(), grid.pixels.size() - 1, 144, 144, 54, rgb, error));
    EXPECT_FALSE(getRGBValuesFromBitmap(nullptr, 0, 144, 144, 54, rgb, error));

    std::vector<uint8_t> png = ServerImageTestPNG(grid);
    std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
    for (const std::vector<uint8_t>& bytes : {truncated, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'},
                                              std::vector<uint8_t>{}}) {
        EXPECT_FALSE(ServerImageRGBValues(bytes, 54, rgb, error));
        EXPECT_FALSE(error.empty());
    }
    // A 45-byte reply whose text chunk declares a gigabyte: refused at once.
    const std::vector<uint8_t> declaring = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFC,
        0x18, 0xED, 0xA3, 0x40, 0x00, 0x00, 0x00, 0x74, 0x45, 0x58, 0x74, 0x61, 0x62, 0x63, 0x64};
    // The decoder's own time (this thread's CPU time, which a loaded machine
    // does not stretch as it does the wall time).
    const auto cpuSeconds = [] {
        struct timespec t;
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    };
    const double start = cpuSeconds();
    EXPECT_FALSE(ServerImageRGBValues(declaring, 54, rgb, error));
    // Only the difference of two clock readings counts. Work on another thread would not appear in
    // it.
    EXPECT_LT(cpuSeconds() - start, 0.1);
    // The word ties the refusal to the declared length, not merely to the data ending early.
    EXPECT_NE(error.find("declares"), std::string::npos) << error;
}

// The simulated rendering: 54 colours truncated into the first pixels of
// the template, 54..63 black, the rest of the template kept; too few
// colours, a small template or bytes that are no image are refused.
TEST(ServerRenderedImage, SimulatedRenderingDrawsIntoTheTemplate) {
    SLRasterImage grey;
    grey.width = 10;
    grey.height = 8;
    grey.model = SLColourModel::Gray;
    grey.pixels.assign(80, 200);
    const std::vector<uint8_t> templatePng = ServerImageTestPNG(grey);
    // Two colours more than the 54 that are drawn: pixels 54 and 55 must still come out black.
    std::vector<std::vector<double>> rgb(56, std::vector<double>{0.5, 1.0, 0.0});
    rgb[1] = {0.999, -0.2, 1.7};
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(SimulatedRenderingPNG(templatePng, rgb, png, error)) << error;
    SLRasterImage out;
    ASSERT_TRUE(SLDecodeImage(png.data(), png.size(), 1000, out, error)) << error;
    ASSERT_EQ(out.Channels(), 4);
    ASSERT_EQ(out.width * out.height, 80u);
    // Values are clamped to 0..1 and cut, not rounded: 0.5 * 255 = 127.5 gives 127, 0.999 * 255 =
    // 254.7 gives 254, -0.2 gives 0 and 1.7 gives 255.
    const uint8_t expected[][4] = {{127, 255, 0, 255}, {254, 0, 255, 255}};
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out.pixels[4 * p + k], expected[p][k]) << p << " " << k;
    // The three channels are joined with OR, so the result is 0 only if each of them is 0.
    for (size_t p = 54; p < 64; ++p) EXPECT_EQ(out.pixels[4 * p] | out.pixels[4 * p + 1] | out.pixels[4 * p + 2], 0);
    for (size_t p = 64; p < 80; ++p) EXPECT_EQ(out.pixels[4 * p], 200) << p;

    rgb.resize(53);
    EXPECT_FALSE(SimulatedRenderingPNG(templatePng, rgb, png, error));
    EXPECT_NE(error.find("fewer than 54"), std::string::npos) << error;
    // Back to 54 entries, so the colour count passes and the template is what gets refused: 7 * 8
    // = 56 pixels, under the 64 needed.
    rgb.resize(54);
    grey.width = 7;
    grey.pixels.resize(56);
    EXPECT_FALSE(SimulatedRenderingPNG(ServerImageTestPNG(grey), rgb, png, error));
    EXPECT_NE(error.find("fewer than 64 pixels"), std::string::npos) << error;
    EXPECT_FALSE(SimulatedRenderingPNG(std::vector<uint8_t>{'n', 'o'}, rgb, png, error));
}

}  // namespace
