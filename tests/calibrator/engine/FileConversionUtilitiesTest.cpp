// Colour-patch images written from the template TIFF, and what a failed
// save of one leaves.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <tiffio.h>

#include "FileConversionUtilities.h"
#include "NewZUCallsTestSupport.h"
#include "Utilities/qvAtomicFile.h"
#include "qvpAlert.h"
#include "qvpPaths.h"
#include "../qvSaveFaults.h"

namespace {

// Checks the colour-patch images that FileConversionUtilities writes from a template TIFF, by
// saving them to a scratch folder and comparing the bytes read back. The fixture points the
// application resources at the template before a test body runs, and clears that setting and the
// folder afterwards. ReadBack turns a written file into a plain Image whose pixels the tests
// address by column and row. Refused arguments, missing templates and forced save failures are
// checked by the call's false result and by what is left on disk. The last test covers reading a
// TIFF and raising an alert.
typedef std::vector<std::vector<double>> Colours;

class FileConversionUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = NewZUCallsTestFolder("qvpatch");
        qvpSetApplicationResources(QV_CALIBRATOR_RESOURCES);
    }
    void TearDown() override {
        qvpSetApplicationResources("");
        std::error_code error;
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the test.
        std::filesystem::remove_all(dir, error);
    }

    // The written image, read back: its size and one pixel's four bytes.
    struct Image {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> Pixel(uint32_t x, uint32_t y) const {
            // Rows are packed without padding, four bytes a pixel: (12, 16) in an 18-wide image
            // starts at (16 * 18 + 12) * 4 = 1200. Nothing checks the range, so callers compare
            // the size first.
            const size_t at = (size_t(y) * width + x) * 4;
            return {pixels.begin() + long(at), pixels.begin() + long(at) + 4};
        }
    };
    Image ReadBack(const std::string& path) {
        Image out;
        AdobeImage image;
        // EXPECT is used because the ASSERT macros need a function returning void. After a failed
        // read the width stays 0, which stops a caller that asserts it.
        EXPECT_EQ(image.Read(path.c_str()), 0) << path;
        if (!image.m_pixels) return out;
        EXPECT_EQ(image.m_samplesPerPixel, 4);
        EXPECT_EQ(image.m_photometric, PHOTOMETRIC_SEPARATED);
        out.width = image.m_width;
        out.height = image.m_height;
        // The bytes are copied because the AdobeImage is destroyed on return.
        out.pixels.assign(image.m_pixels, image.m_pixels + image.m_pixelBytes);
        return out;
    }

    std::string dir;
    FileConversionUtilities converter;
};

}  // namespace

TEST_F(FileConversionUtilitiesTest, PatchesAtAScale) {
    // 56 colours at scale 18: 8 x 8 patches of 18 x 18 pixels.
    Colours colours;
    // Only the first channel varies, from 0 to 1 in 56 steps, so a misplaced patch shows up as a
    // wrong first byte.
    for (int u = 0; u < 56; ++u) colours.push_back({u / 55.0, 0.5, 1.0, 0.0});
    const std::string path = dir + "/patches.tif";
    ASSERT_TRUE(converter.createAllColorTiffImageWithColor(colours, path, 18));
    // The call pads the caller's own list to the full grid: the root of 56 is 7.48, so the side is
    // 8 and eight all-zero colours are appended.
    EXPECT_EQ(colours.size(), 64u);
    EXPECT_EQ(colours[63], (std::vector<double>{0, 0, 0, 0}));
    const Image image = ReadBack(path);
    ASSERT_EQ(image.width, 144u);
    ASSERT_EQ(image.height, 144u);
    for (uint32_t y = 0; y < 144; ++y) {
        for (uint32_t x = 0; x < 144; ++x) {
            // Patches run left to right, then down: pixel (20, 40) lies in column 1 of row 2,
            // which is patch 17.
            const uint32_t patch = (y / 18) * 8 + x / 18;
            // This overload takes fractions and rounds them: 0.5 * 255 + 0.5 gives 128, and patch
            // 1 gives 5.136, stored as 5.
            const std::vector<uint8_t> want =
                patch < 56 ? std::vector<uint8_t>{uint8_t(patch / 55.0 * 255 + 0.5), 128, 255, 0}
                           : std::vector<uint8_t>{0, 0, 0, 0};
            ASSERT_EQ(image.Pixel(x, y), want) << x << ", " << y;
        }
    }

    // A perfect square still gets a spare row and column: 64 at scale 1.
    Colours square(64, {1.0, 1.0, 1.0, 1.0});
    ASSERT_TRUE(converter.createAllColorTiffImageWithColor(square, path, 1));
    EXPECT_EQ(square.size(), 81u);
    const Image small = ReadBack(path);
    ASSERT_EQ(small.width, 9u);
    ASSERT_EQ(small.height, 9u);
    for (uint32_t p = 0; p < 81; ++p) {
        EXPECT_EQ(small.Pixel(p % 9, p / 9)[2], p < 64 ? 255 : 0) << p;
    }

    // Argument faults write nothing.
    Colours three{{0.5, 0.5, 0.5}};
    EXPECT_FALSE(converter.createAllColorTiffImageWithColor(three, dir + "/three.tif", 4));
    // The list is valid here, already padded to 64 colours, so only the zero scale can cause the
    // refusal.
    EXPECT_FALSE(converter.createAllColorTiffImageWithColor(colours, dir + "/zero.tif", 0));
    Colours none;
    EXPECT_FALSE(converter.createAllColorTiffImageWithColor(none, dir + "/none.tif", 4));
    // The first colour is well formed, so the refusal shows that later colours are checked too,
    // and before a file is made.
    Colours mixed{{0, 0, 0, 0}, {1, 1, 1}};
    EXPECT_FALSE(converter.createAllColorTiffImageWithColor(mixed, dir + "/mixed.tif", 4));
    for (const char* name : {"three", "zero", "none", "mixed"}) {
        EXPECT_FALSE(NewZUCallsFileExists(dir + "/" + name + ".tif")) << name;
    }
}

TEST_F(FileConversionUtilitiesTest, OnePixelPerColour) {
    // Per cent: 50 gives 127, 100 gives 255; out-of-range values are held
    // within a byte.
    const Colours percent{{50, 100, 0, 25}, {120, -5, 1, 99.9}};
    const std::string path = dir + "/percent.tif";
    ASSERT_TRUE(converter.createAllColorTiffImageWithColor(percent, path));
    Image image = ReadBack(path);
    ASSERT_EQ(image.width, 2u);
    // Percentages are truncated, not rounded as in the scaled overload: 50 gives 127.5, stored as
    // 127, and 25 gives 63.75, stored as 63.
    EXPECT_EQ(image.Pixel(0, 0), (std::vector<uint8_t>{127, 255, 0, 63}));
    EXPECT_EQ(image.Pixel(1, 0), (std::vector<uint8_t>{255, 0, 2, 254}));
    EXPECT_EQ(image.Pixel(0, 1), (std::vector<uint8_t>{0, 0, 0, 0}));  // the template's white

    // More colours than the template's 16 x 16 pixels: 300 colours, 18 x 18.
    Colours many(300, {100, 0, 0, 0});
    // The root of 300 is 17.3, so the side is 18 and 24 of the 324 pixels stay without a colour.
    ASSERT_TRUE(converter.createAllColorTiffImageWithColor(many, path));
    image = ReadBack(path);
    ASSERT_EQ(image.width, 18u);
    EXPECT_EQ(image.Pixel(11, 16)[0], 255);  // colour 299
    EXPECT_EQ(image.Pixel(12, 16)[0], 0);

    // Bytes with a profile: the file carries the profile's bytes.
    const std::string profilePath = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    const std::string withProfile = dir + "/profile.tif";
    // With a profile path the values are bytes, not percentages: 12.9 is cut to 12, and 200 stays
    // 200 where a percentage would be held at 255.
    ASSERT_TRUE(converter.createAllColorTiffImageWithColor(Colours{{12.9, 200, 255, 0}}, withProfile, profilePath));
    image = ReadBack(withProfile);
    ASSERT_EQ(image.width, 2u);
    EXPECT_EQ(image.Pixel(0, 0), (std::vector<uint8_t>{12, 200, 255, 0}));
    TIFF* tiff = TIFFOpen(withProfile.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t length = 0;
    void* data = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data));
    const std::string profile = NewZUCallsReadText(profilePath);
    // The data belongs to the TIFF handle, so it is compared before TIFFClose. The explicit length
    // matters because a profile can contain zero bytes.
    EXPECT_EQ(std::string(static_cast<const char*>(data), length), profile);
    TIFFClose(tiff);
    EXPECT_FALSE(converter.createAllColorTiffImageWithColor(Colours{{1, 2, 3, 4}}, dir + "/noprofile.tif",
                                                            dir + "/missing.icc"));
    EXPECT_FALSE(NewZUCallsFileExists(dir + "/noprofile.tif"));
}

TEST_F(FileConversionUtilitiesTest, SingleColourAndTemplates) {
    const std::string home = dir + "/home";
    const char* oldHome = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    // copy_file does not create folders, so the template's folder has to exist first.
    std::filesystem::create_directories(home + "/Desktop/TiffTest");
    std::filesystem::copy_file(std::string(QV_CALIBRATOR_RESOURCES) + "/TemplateTiff.tif",
                               FileConversionUtilities::SingleColorTemplatePath());
    const std::string path = dir + "/single.tif";
    ASSERT_TRUE(converter.createSingleColorTiffImageWithColor({10.7, 20, 30, 255}, path));
    const Image image = ReadBack(path);
    ASSERT_EQ(image.width, 16u);
    for (uint32_t p = 0; p < 256; ++p) EXPECT_EQ(image.Pixel(p % 16, p / 16), (std::vector<uint8_t>{10, 20, 30, 255}));
    EXPECT_FALSE(converter.createSingleColorTiffImageWithColor({1, 2, 3}, dir + "/single3.tif"));
    EXPECT_FALSE(NewZUCallsFileExists(dir + "/single3.tif"));

    // Templates that cannot be read or are not 8-bit CMYK: false, no file.
    std::filesystem::remove(FileConversionUtilities::SingleColorTemplatePath());
    // This runs while HOME still points into the test folder, so the template looked for is the
    // copy just removed.
    EXPECT_FALSE(converter.createSingleColorTiffImageWithColor({1, 2, 3, 4}, dir + "/nosingle.tif"));
    ::setenv("HOME", savedHome.c_str(), 1);
    Colours colours{{1, 2, 3, 4}};
    // This folder is never created, so both overloads meet a missing template with an otherwise
    // valid colour.
    qvpSetApplicationResources(dir + "/empty");
    EXPECT_FALSE(converter.createAllColorTiffImageWithColor(colours, dir + "/nores.tif"));
    EXPECT_FALSE(converter.createAllColorTiffImageWithColor(colours, dir + "/nores.tif", 2));
    for (const char* name : {"nosingle", "nores"}) EXPECT_FALSE(NewZUCallsFileExists(dir + "/" + name + ".tif"));
}

// Returns the names directly inside the folder, as a set because directory order is unspecified. A
// leftover temporary file would appear here as an extra name.
std::set<std::string> FileConversionNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// The system check's image saved over an old one (mode 0640 and an access
// list naming uid 1): a save that fails, in the image library's own write
// or in the writer's sync, leaves the old file's bytes, mode and list and
// nothing beside it, and makes no file at a new name; a save that succeeds
// replaces the file whole and keeps its mode and list.
TEST_F(FileConversionUtilitiesTest, AFailedSaveLeavesTheOldImageAsItWas) {
    const std::string folder = dir + "/check", path = folder + "/CMYK_Image.tif", fresh = folder + "/fresh.tif";
    std::filesystem::create_directories(folder);
    const std::string old = "the old image, not a TIFF";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the mode is set and the saves begin.
    std::ofstream(path, std::ios::binary) << old;
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Set after chmod, which would otherwise rewrite the list's mask entry. A file system without
    // access lists makes this fail, and the result decides the skip at the end.
    const bool listed = ::setxattr(path.c_str(), "system.posix_acl_access", kQvTestAccessList, sizeof kQvTestAccessList, 0) == 0;
    const std::string oldList = qvTestAccessList(path);
    // As the system check makes it: 56 colours in patches of 4 x 4 pixels.
    const auto save = [&](const std::string& target) {
        // The list is built anew for each save because the call pads it: reusing it would pass 64
        // colours and give a 9 x 9 grid, 36 pixels wide instead of 32.
        Colours colours(56, {0.5, 0.25, 1.0, 0.0});
        return converter.createAllColorTiffImageWithColor(colours, target, 4);
    };
    const auto faults = qvSaveFaultKinds();
    for (const auto& [name, failing] : faults) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(failing([&] { return save(path); }));
        EXPECT_EQ(NewZUCallsReadText(path), old);
        EXPECT_EQ(qvTestMode(path), 0640u) << std::oct << qvTestMode(path);
        EXPECT_EQ(qvTestAccessList(path), oldList);
        EXPECT_FALSE(failing([&] { return save(fresh); }));
        // One listing covers both failed saves: neither the new name nor a temporary file may
        // remain.
        EXPECT_EQ(FileConversionNames(folder), std::set<std::string>{"CMYK_Image.tif"});
    }

    // The same save without a fault succeeds, so the failures above came from the faults and not
    // from the arguments.
    ASSERT_TRUE(save(path));
    const Image image = ReadBack(path);
    EXPECT_EQ(image.width, 32u);
    // Column 31 / 4 = 7 and row 27 / 4 = 6 give patch 55, the last real colour; 0.25 becomes 63.75
    // + 0.5, stored as 64.
    EXPECT_EQ(image.Pixel(31, 27), (std::vector<uint8_t>{128, 64, 255, 0}));
    EXPECT_EQ(qvTestMode(path), 0640u) << std::oct << qvTestMode(path);
    EXPECT_EQ(FileConversionNames(folder), std::set<std::string>{"CMYK_Image.tif"});
    // The skip comes last so that the content, mode and folder checks have run by then.
    if (!listed) GTEST_SKIP() << folder << " takes no access list: only the mode was checked";
    EXPECT_EQ(qvTestAccessList(path), oldList);
}

TEST_F(FileConversionUtilitiesTest, ReadTiffFileAndAlert) {
    EXPECT_FALSE(converter.readTiffFile(dir + "/missing.tif"));
    // A failed read on a converter that has held no image leaves the width at 0.
    EXPECT_EQ(converter.width(), 0);
    ASSERT_TRUE(converter.readTiffFile(FileConversionUtilities::TemplatePath()));
    EXPECT_EQ(converter.width(), 16);
    EXPECT_EQ(converter.height(), 16);
    EXPECT_EQ(converter.srcSamplesPerPixel(), 4);
    EXPECT_EQ(converter.srcBitsPerSample(), 8);
    EXPECT_NE(converter.tiffBitMap(), nullptr);

    qvpScriptedResponder responder;
    responder.Install();
    converter.showAlert("Cannot write image file.");
    const std::vector<qvpAlert> shown = responder.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, "Cannot write image file.");
    // The responder is a local object, so it is uninstalled before it goes out of scope.
    qvpSetAlertResponder(nullptr);
}
