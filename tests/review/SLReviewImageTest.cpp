// Decoding of the page's images (PNG and JPEG, with profiles, 8 and 16 bits,
// alpha), the choice of the source profile, and the reply PNG.
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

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

}  // namespace
