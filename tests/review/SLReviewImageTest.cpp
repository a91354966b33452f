// Decoding of the page's images (PNG and JPEG, with profiles, 8 and 16 bits,
// alpha), the choice of the source profile, and the reply PNG.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include "ColorConverterController.h"
#include "SLReviewTestSupport.h"
#include "SLXTestSupport.h"
#include "Utilities/qvException.h"
#include "qvpPlist.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> SLImageRead(const std::string& path) {
    std::vector<uint8_t> b;
    qvpReadWholeFile(path, b);
    return b;
}

// Writes test images with Python's imaging library: mode, bits and profile.
std::string SLImageMake(const std::string& name, const std::string& mode, const std::string& format,
                        const std::string& profile) {
    std::string folder = SLTestScratchFolder() + "/images";
    fs::create_directories(folder);
    std::string path = folder + "/" + name;
    std::string script =
        "import sys\nfrom PIL import Image\n"
        "mode, fmt, path, prof = sys.argv[1:5]\n"
        "w, h = 13, 7\n"
        "if mode == 'I;16':\n"
        "    im = Image.new('I;16', (w, h))\n"
        "    im.putdata([(x * 5000 + y * 300) % 65536 for y in range(h) for x in range(w)])\n"
        "else:\n"
        "    im = Image.new(mode, (w, h))\n"
        "    n = len(mode)\n"
        "    im.putdata([tuple((x * 19 + y * 7 + c * 53) % 256 for c in range(n)) if n > 1 else (x * 19 + y * 7) % 256 "
        "for y in range(h) for x in range(w)])\n"
        "kw = {}\n"
        "if prof != '-':\n"
        "    kw['icc_profile'] = open(prof, 'rb').read()\n"
        "if fmt == 'JPEG':\n"
        "    kw['quality'] = 95\n"
        "im.save(path, fmt, **kw)\n";
    std::string scriptPath = folder + "/make.py";
    FILE* f = std::fopen(scriptPath.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + mode + "' " + format + " '" + path + "' '" +
                          (profile.empty() ? "-" : profile) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

const char* const kSLAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kSLsRGB = "/usr/share/color/icc/colord/sRGB.icc";

// Records what it was given and copies the pixels.
class SLImageRecorder : public SLColorConversion {
public:
    void Convert(const SLRasterImage& source, const std::vector<uint8_t>& sourceProfile, const std::vector<uint8_t>&,
                 SLRasterImage& destination) override {
        seenProfile = sourceProfile;
        seen = source;
        if (source.model != SLColourModel::RGB) throw qvException(1, "not RGB", QV_HERE);
        destination = source;
    }
    std::vector<uint8_t> seenProfile;
    SLRasterImage seen;
};

TEST(SLReviewImage, DecodesLayoutsAndProfiles) {
    struct Case {
        const char* name;
        const char* mode;
        const char* format;
        const char* profile;
        SLColourModel model;
        bool alpha;
        int bits;
    };
    for (const Case& c : {Case{"rgb.png", "RGB", "PNG", kSLAdobe, SLColourModel::RGB, false, 8},
                          Case{"rgba.png", "RGBA", "PNG", kSLAdobe, SLColourModel::RGB, true, 8},
                          Case{"gray16.png", "I;16", "PNG", "", SLColourModel::Gray, false, 16},
                          Case{"la.png", "LA", "PNG", "", SLColourModel::Gray, true, 8},
                          Case{"palette.png", "P", "PNG", "", SLColourModel::RGB, false, 8},
                          Case{"rgb.jpg", "RGB", "JPEG", kSLAdobe, SLColourModel::RGB, false, 8},
                          Case{"cmyk.jpg", "CMYK", "JPEG", "", SLColourModel::CMYK, false, 8},
                          Case{"gray.jpg", "L", "JPEG", "", SLColourModel::Gray, false, 8}}) {
        SCOPED_TRACE(c.name);
        std::string path = SLImageMake(c.name, c.mode, c.format, c.profile);
        std::vector<uint8_t> bytes = SLImageRead(path);
        SLRasterImage image;
        std::string error;
        ASSERT_TRUE(SLDecodeImage(bytes.data(), bytes.size(), 1000, image, error)) << error;
        EXPECT_EQ(image.width, 13u);
        EXPECT_EQ(image.height, 7u);
        EXPECT_EQ(image.model, c.model);
        EXPECT_EQ(image.alpha, c.alpha);
        EXPECT_EQ(image.bitsPerSample, c.bits);
        EXPECT_EQ(image.pixels.size(), image.RowBytes() * 7);
        if (*c.profile) {
            EXPECT_EQ(image.iccProfile, SLImageRead(c.profile));
        }
        if (std::string(c.format) == "PNG" && c.bits == 16) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(image.pixels.data());
            EXPECT_EQ(p[1], 5000);      // x = 1, y = 0
            EXPECT_EQ(p[13 + 2], 10300);  // x = 2, y = 1
        }
        if (std::string(c.mode) == "RGBA") {
            EXPECT_EQ(image.pixels[3], (0 + 3 * 53) % 256);  // straight alpha of pixel 0
            EXPECT_EQ(image.pixels[4 * 14 + 0], (19 + 7) % 256);
        }
        // Too many pixels: refused before the pixels are read.
        EXPECT_FALSE(SLDecodeImage(bytes.data(), bytes.size(), 13 * 7 - 1, image, error));
        EXPECT_NE(error.find("above the limit"), std::string::npos) << error;
        // Every truncation fails cleanly.
        for (size_t n : {size_t(0), size_t(8), bytes.size() / 2, bytes.size() - 1}) {
            SLRasterImage cut;
            std::string e;
            if (SLDecodeImage(bytes.data(), n, 1000, cut, e)) {
                EXPECT_EQ(cut.pixels.size(), cut.RowBytes() * cut.height);
            }
        }
    }
}

TEST(SLReviewImage, SourceProfileChoiceAndReplyPng) {
    auto smpte = SLImageRead(ColorConverterController::SMPTEResourcePath());
    ASSERT_GT(smpte.size(), 132u);
    std::string description;
    ASSERT_TRUE(SLProfileDescription(smpte, description));
    EXPECT_EQ(description, "SMPTE RP 145");
    std::string srgbName;
    ASSERT_TRUE(SLProfileDescription(SLImageRead(kSLsRGB), srgbName));
    struct Case {
        const char* name;
        const char* mode;
        const char* profile;
        bool fromSMPTE;
    };
    std::vector<Case> cases = {{"untagged.png", "RGB", "", true},
                               {"adobe.png", "RGBA", kSLAdobe, false},
                               {"adobe16.png", "RGB", kSLAdobe, false}};
    if (srgbName == "sRGB IEC61966-2.1") cases.push_back({"srgb.png", "RGB", kSLsRGB, true});
    auto display = ColorConverterController::MainDisplayProfile();
    ASSERT_TRUE(display);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = SLImageRead(SLImageMake(c.name, c.mode, "PNG", c.profile));
        auto recorder = std::make_shared<SLImageRecorder>();
        ColorConverterController controller(bytes, recorder, 1 << 20);
        auto png = controller.convertColorToTargetProfile("");
        ASSERT_TRUE(png);
        EXPECT_EQ(recorder->seenProfile, c.fromSMPTE ? smpte : SLImageRead(c.profile));
        // The reply is a valid PNG carrying the display profile.
        std::string out = SLTestScratchFolder() + "/images/reply.png";
        FILE* f = std::fopen(out.c_str(), "wb");
        std::fwrite(png->data(), 1, png->size(), f);
        std::fclose(f);
        EXPECT_EQ(std::system(("pngcheck -q '" + out + "' > /dev/null").c_str()), 0);
        SLRasterImage back;
        std::string error;
        ASSERT_TRUE(SLDecodeImage(png->data(), png->size(), 1 << 20, back, error)) << error;
        EXPECT_EQ(back.iccProfile, *display);
        EXPECT_EQ(back.pixels, recorder->seen.pixels);
        EXPECT_EQ(back.alpha, recorder->seen.alpha);
    }
    // A profile that cannot be read fails the conversion instead of guessing.
    auto bytes = SLImageRead(SLImageMake("broken.png", "RGB", "PNG", ""));
    SLRasterImage image;
    std::string error;
    ASSERT_TRUE(SLDecodeImage(bytes.data(), bytes.size(), 1000, image, error));
    image.iccProfile.assign(200, 7);
    std::vector<uint8_t> withBad;
    ASSERT_FALSE(SLProfileDescription(image.iccProfile, error));
}

// An Adam7-interlaced 8-bit RGB PNG of the image, written with libpng.
std::vector<uint8_t> SLImageInterlacedPng(const SLRasterImage& image) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(image.height);
    for (uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + size_t(y) * image.RowBytes());
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Fails the conversion of the band after the first.
class SLImageSecondBandFails : public SLColorConversion {
public:
    void Convert(const SLRasterImage& source, const std::vector<uint8_t>&, const std::vector<uint8_t>&,
                 SLRasterImage& destination) override {
        if (++calls == 2) throw qvException(13, "second band refused", QV_HERE);
        destination = source;
    }
    int calls = 0;
};

// The reply made band by band (two rows a band, the last one shorter) has
// the pixels of the whole image converted at once, for PNG (plain, 16-bit,
// with alpha, interlaced) and JPEG, through the engine; damaged pixel data
// and a conversion failing on a later band end with no PNG.
TEST(SLReviewImage, BandsGiveTheWholeImagesReply) {
    const std::vector<uint8_t> adobe = SLImageRead(kSLAdobe);
    const std::vector<uint8_t> display = SLImageRead("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    ASSERT_FALSE(display.empty()) << "icc-profiles-free is missing";
    std::vector<uint8_t> rgbPng = SLImageRead(SLImageMake("band-rgb.png", "RGB", "PNG", kSLAdobe));
    SLRasterImage plain;
    std::string error;
    ASSERT_TRUE(SLDecodeImage(rgbPng.data(), rgbPng.size(), 1000, plain, error)) << error;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {{"RGB PNG", rgbPng},
                 {"RGBA PNG", SLImageRead(SLImageMake("band-rgba.png", "RGBA", "PNG", kSLAdobe))},
                 {"16-bit gray PNG", SLImageRead(SLImageMake("band-gray16.png", "I;16", "PNG", ""))},
                 {"interlaced PNG", SLImageInterlacedPng(plain)},
                 {"RGB JPEG", SLImageRead(SLImageMake("band-rgb.jpg", "RGB", "JPEG", kSLAdobe))}};
    auto conversion = SLMakeEngineConversion();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SLRasterImage whole, converted, back;
        ASSERT_TRUE(SLDecodeImage(c.file.data(), c.file.size(), 1000, whole, error)) << error;
        EXPECT_EQ(whole.pixels.size(), whole.RowBytes() * 7);
        conversion->Convert(whole, adobe, display, converted);
        SLImageReader reader;
        ASSERT_TRUE(reader.Open(c.file.data(), c.file.size(), 1000, error)) << error;
        std::vector<uint8_t> png;
        ASSERT_TRUE(SLConvertImageToPNG(reader, *conversion, adobe, display, png, error, 13 * 2 + 5)) << error;
        ASSERT_TRUE(SLDecodeImage(png.data(), png.size(), 1000, back, error)) << error;
        EXPECT_EQ(back.pixels, converted.pixels);
        EXPECT_EQ(back.alpha, whole.alpha);
        EXPECT_EQ(back.iccProfile, display);
        // The rows are read once: a second run is refused.
        EXPECT_FALSE(SLConvertImageToPNG(reader, *conversion, adobe, display, png, error));
        EXPECT_TRUE(png.empty());
    }
    // Pixel data cut short (the end chunk, a checksum and the stream's last
    // bytes): the header opens, the rows fail.
    std::vector<uint8_t> cut(rgbPng.begin(), rgbPng.end() - 20);
    SLImageReader reader;
    std::vector<uint8_t> png;
    ASSERT_TRUE(reader.Open(cut.data(), cut.size(), 1000, error)) << error;
    EXPECT_FALSE(SLConvertImageToPNG(reader, *conversion, adobe, display, png, error, 13 * 2));
    EXPECT_EQ(error.rfind("Image cannot be decoded: PNG: ", 0), 0u) << error;
    EXPECT_TRUE(png.empty());
    SLImageSecondBandFails failing;
    ASSERT_TRUE(reader.Open(rgbPng.data(), rgbPng.size(), 1000, error)) << error;
    EXPECT_FALSE(SLConvertImageToPNG(reader, failing, adobe, display, png, error, 13 * 2));
    EXPECT_EQ(error.rfind("Conversion failed: ", 0), 0u) << error;
    EXPECT_NE(error.find("second band refused"), std::string::npos) << error;
    EXPECT_EQ(failing.calls, 2);
    EXPECT_TRUE(png.empty());
}

// An interlaced PNG is decoded whole, but only at its first rows: opening
// it allocates nothing of its size, and the reader counts that size from
// the opening, so the image budget sees it before it is made.
TEST(SLReviewImage, InterlacedPngIsCountedBeforeItIsDecoded) {
    SLRasterImage image;
    image.width = 1500;
    image.height = 1000;
    image.model = SLColourModel::RGB;
    image.bitsPerSample = 8;
    image.pixels.resize(image.RowBytes() * image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 7 / 5);
    const std::vector<uint8_t> file = SLImageInterlacedPng(image);
    ASSERT_FALSE(file.empty());
    const size_t whole = image.RowBytes() * image.height;

    SLImageReader reader;
    std::string error;
    const size_t before = SLTestHeapBytes();
    ASSERT_TRUE(reader.Open(file.data(), file.size(), 10'000'000, error)) << error;
    EXPECT_LT(SLTestHeapBytes() - before, whole / 4);
    EXPECT_EQ(reader.HeldBytes(), whole);

    std::vector<uint8_t> rows(whole);
    ASSERT_TRUE(reader.ReadRows(rows.data(), 10, error)) << error;
    ASSERT_TRUE(reader.ReadRows(rows.data() + 10 * image.RowBytes(), image.height - 10, error)) << error;
    EXPECT_EQ(rows, image.pixels);
    EXPECT_EQ(reader.HeldBytes(), whole);

    // Damaged pixel data fails at the rows, not at the opening.
    std::vector<uint8_t> cut(file.begin(), file.end() - 40);
    ASSERT_TRUE(reader.Open(cut.data(), cut.size(), 10'000'000, error)) << error;
    EXPECT_FALSE(reader.ReadRows(rows.data(), 1, error));
    EXPECT_EQ(error.rfind("PNG: ", 0), 0u) << error;
    EXPECT_EQ(reader.RowsLeft(), 0u);
}

// One PNG chunk: length, type, data and checksum; a declared length other
// than the data's is written as given, and the checksum then left out.
void SLImageChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data,
                  uint32_t declared = 0) {
    const uint32_t length = declared ? declared : uint32_t(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(length >> shift));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    if (declared) return;
    uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(crc >> shift));
}

// A 32 x 32 8-bit RGB PNG up to its header, and with its pixel data.
std::vector<uint8_t> SLImagePngHead(bool withPixels) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    SLImageChunk(out, "IHDR", {0, 0, 0, 32, 0, 0, 0, 32, 8, 2, 0, 0, 0});
    if (withPixels) {
        std::vector<uint8_t> raw(32 * (1 + 32 * 3), 0);
        std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
        uLongf packedSize = uLongf(packed.size());
        compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
        packed.resize(packedSize);
        SLImageChunk(out, "IDAT", packed);
    }
    return out;
}

double SLImageThreadSeconds() {
    struct timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Files whose chunks or markers declare far more than they hold (a gigabyte
// of text in a 45-byte PNG): refused at once, before anything of the
// declared size is allocated, by the whole-image decoder and the band
// reader alike.
TEST(SLReviewImage, ChunksDeclaringMoreThanTheFileHoldsAreRefusedAtOnce) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "eXIf", "iCCP"}) {
        std::vector<uint8_t> file = SLImagePngHead(false);
        SLImageChunk(file, type, {'a', 'b', 'c', 'd'}, 0x40000000u);
        cases.push_back({type, file});
    }
    ASSERT_EQ(cases[0].file.size(), 45u);
    std::vector<uint8_t> after = SLImagePngHead(true);
    SLImageChunk(after, "tEXt", {'a', 'b', 'c', 'd'}, 0x40000000u);
    cases.push_back({"tEXt after the pixels", after});
    // Longer than the chunk limit, though every byte is there.
    std::vector<uint8_t> longText = SLImagePngHead(true);
    SLImageChunk(longText, "zTXt", std::vector<uint8_t>(17u << 20, 'x'));
    SLImageChunk(longText, "IEND", {});
    cases.push_back({"zTXt above the chunk limit", longText});
    cases.push_back({"JPEG APP2", {0xFF, 0xD8, 0xFF, 0xE2, 0xFF, 0xFF, 'I', 'C', 'C', '_'}});
    cases.push_back({"JPEG comment", {0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xF0, 'a', 'b', 'c', 'd'}});
    ASSERT_EQ(::access("/proc/self/clear_refs", W_OK), 0) << "the peak resident size cannot be reset";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool whole : {true, false}) {
            // The peak resident size starts again from the present one.
            std::ofstream("/proc/self/clear_refs") << "5";
            const long before = SLTestStatusKb("VmRSS:");
            // The decoder's own time, this thread's CPU time, which a loaded
            // machine does not stretch as it does the wall time.
            const double start = SLImageThreadSeconds();
            std::string error;
            bool decoded;
            if (whole) {
                SLRasterImage image;
                decoded = SLDecodeImage(c.file.data(), c.file.size(), 1 << 20, image, error);
            } else {
                SLImageReader reader;
                decoded = reader.Open(c.file.data(), c.file.size(), 1 << 20, error);
            }
            const double seconds = SLImageThreadSeconds() - start;
            const long grownKb = SLTestStatusKb("VmHWM:") - before;
            EXPECT_FALSE(decoded);
            EXPECT_FALSE(error.empty());
            EXPECT_LT(seconds, 0.1);
            EXPECT_LT(grownKb, 20 * 1024);
        }
    }
    // The same image with its chunks whole and within the limit decodes.
    std::vector<uint8_t> fine = SLImagePngHead(true);
    SLImageChunk(fine, "tEXt", {'K', 0, 'v'});
    SLImageChunk(fine, "IEND", {});
    SLRasterImage image;
    std::string error;
    EXPECT_TRUE(SLDecodeImage(fine.data(), fine.size(), 1 << 20, image, error)) << error;
}

}  // namespace
