// Image conversion through profiles and device links, against LittleCMS on
// a real LUT printer profile (Ghostscript's default CMYK) and two RGB
// destinations: a matrix profile of the installed set and a display
// profile made by the display-calibration engine.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <memory>
#include <random>
#include <tiffio.h>

#include "FileConversionUtilities.h"
#include "NewZUCalls.h"
#include "NewZUCallsCalibrationSupport.h"
#include "NewZUCallsTestSupport.h"
#include "qvpAlert.h"
#include "qvpFilePanel.h"
#include "../qvTestRecording.h"

namespace {

const char* const kImageConversionCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kImageConversionRGB = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

// An interleaved image held as 16-bit words whatever its depth.
struct ImageConversionImage {
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, channels = 4;
    std::vector<uint16_t> samples;
    double Maximum() const { return bits == 16 ? 65535.0 : 255.0; }
};

// A CMYK ramp grid (0, 1/4 .. 1 in each channel) and random pixels.
ImageConversionImage ImageConversionTestImage(uint16_t bits, uint16_t channels = 4) {
    ImageConversionImage image;
    image.width = 32;
    image.height = 32;
    image.bits = bits;
    image.channels = channels;
    const double maximum = image.Maximum();
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> any(0, static_cast<uint32_t>(maximum));
    for (uint32_t p = 0; p < image.width * image.height; ++p) {
        for (uint16_t c = 0; c < channels; ++c) {
            uint32_t grid = p;
            for (uint16_t k = 0; k < c && k < 4; ++k) grid /= 5;
            image.samples.push_back(p < 625 && c < 4 ? static_cast<uint16_t>(std::lround((grid % 5) * maximum / 4))
                                                     : static_cast<uint16_t>(any(random)));
        }
    }
    return image;
}

bool ImageConversionWriteTiff(const std::string& path, const ImageConversionImage& image) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, image.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, image.channels);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, image.height);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (image.channels > 4) {
        std::vector<uint16_t> extra(image.channels - 4, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
    }
    bool ok = true;
    const uint32_t rowSamples = image.width * image.channels;
    std::vector<uint8_t> row(rowSamples * image.bits / 8);
    for (uint32_t y = 0; y < image.height && ok; ++y) {
        for (uint32_t i = 0; i < rowSamples; ++i) {
            const uint16_t s = image.samples[y * rowSamples + i];
            if (image.bits == 16) {
                std::memcpy(&row[2 * i], &s, 2);
            } else {
                row[i] = static_cast<uint8_t>(s);
            }
        }
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

bool ImageConversionReadTiff(const std::string& path, ImageConversionImage& image) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return false;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &image.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &image.channels);
    std::vector<uint8_t> row(TIFFScanlineSize(tiff));
    image.samples.clear();
    bool ok = true;
    for (uint32_t y = 0; y < image.height && ok; ++y) {
        ok = TIFFReadScanline(tiff, row.data(), y, 0) == 1;
        for (uint32_t i = 0; ok && i < image.width * image.channels; ++i) {
            uint16_t s = row[i];
            if (image.bits == 16) std::memcpy(&s, &row[2 * i], 2);
            image.samples.push_back(s);
        }
    }
    TIFFClose(tiff);
    return ok;
}

// LittleCMS transforms in double, absolute colorimetric, not optimised.
class ImageConversionLcms {
public:
    ImageConversionLcms(const char* from, cmsUInt32Number fromFormat, const char* to, cmsUInt32Number toFormat) {
        cmsHPROFILE source = cmsOpenProfileFromFile(from, "r");
        cmsHPROFILE destination = to ? cmsOpenProfileFromFile(to, "r") : cmsCreateLab4Profile(nullptr);
        if (source && destination) {
            transform_ = cmsCreateTransform(source, fromFormat, destination, toFormat, INTENT_ABSOLUTE_COLORIMETRIC,
                                            cmsFLAGS_NOOPTIMIZE);
        }
        if (source) cmsCloseProfile(source);
        if (destination) cmsCloseProfile(destination);
    }
    // The transform's device link written to path, then read back as the
    // reference itself.
    bool WriteLink(const std::string& path, cmsUInt32Number fromFormat) {
        cmsHPROFILE link = transform_ ? cmsTransform2DeviceLink(transform_, 4.3, cmsFLAGS_NOOPTIMIZE) : nullptr;
        const bool written = link && cmsSaveProfileToFile(link, path.c_str());
        if (link) cmsCloseProfile(link);
        if (transform_) cmsDeleteTransform(transform_);
        transform_ = nullptr;
        cmsHPROFILE read = written ? cmsOpenProfileFromFile(path.c_str(), "r") : nullptr;
        if (read) {
            transform_ = cmsCreateTransform(read, fromFormat, nullptr, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                            cmsFLAGS_NOOPTIMIZE);
            cmsCloseProfile(read);
        }
        return transform_ != nullptr;
    }
    ~ImageConversionLcms() {
        if (transform_) cmsDeleteTransform(transform_);
    }
    bool ok() const { return transform_ != nullptr; }
    // Values 0..1 in (LittleCMS takes CMYK in percent); three values out.
    std::vector<double> Apply(std::vector<double> in) const {
        if (in.size() == 4)
            for (double& v : in) v *= 100.0;
        double out[3] = {0, 0, 0};
        cmsDoTransform(transform_, in.data(), out, 1);
        return {out[0], out[1], out[2]};
    }

private:
    cmsHTRANSFORM transform_ = nullptr;
};

// The sample rule of the comparisons: at 8 bits at least 99 % of samples
// within 1 code and none beyond 3; at 16 bits the same times 257.
class ImageConversionStats {
public:
    explicit ImageConversionStats(double maximum) : code_(maximum > 255.0 ? 257.0 : 1.0), maximum_(maximum) {}
    // A LittleCMS value written by the converter's rule beside the sample.
    void Add(uint32_t sample, double reference) {
        double v = reference;
        if (!(v > 0.0)) v = 0.0;
        if (v > 1.0) v = 1.0;
        const double difference = std::fabs(double(sample) - std::floor(v * maximum_));
        ++count_;
        if (difference <= code_) ++within_;
        if (difference > 3 * code_) ++beyond_;
        largest_ = std::max(largest_, difference);
        sum_ += difference;
    }
    void Check(const std::string& name) const {
        ASSERT_GT(count_, 0u) << name;
        std::printf("%-48s samples %llu  largest %.0f  mean %.4f  within 1 code %.3f %%\n", name.c_str(),
                    static_cast<unsigned long long>(count_), largest_, sum_ / count_, 100.0 * within_ / count_);
        EXPECT_GE(double(within_), 0.99 * count_) << name;
        EXPECT_EQ(beyond_, 0u) << name << " largest " << largest_;
    }

private:
    double code_, maximum_;
    uint64_t count_ = 0, within_ = 0, beyond_ = 0;
    double largest_ = 0.0, sum_ = 0.0;
};

std::vector<double> ImageConversionValues(const ImageConversionImage& image, uint32_t pixel) {
    std::vector<double> v;
    for (uint16_t c = 0; c < image.channels; ++c) {
        const double value = image.samples[pixel * image.channels + c] / image.Maximum();
        v.push_back(c < 4 ? value : 1.0 - value);
    }
    return v;
}

class ImageConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {kImageConversionCMYK, kImageConversionRGB}) {
            if (!NewZUCallsFileExists(p)) GTEST_SKIP() << p << " is not installed";
        }
        dir = NewZUCallsTestFolder("qvimageconv");
        display = dir + "/display.icc";
        ASSERT_TRUE(NewZUCallsMakeDisplayProfile(dir, display));
        calls = std::make_unique<NewZUCalls>();
        converter = std::make_unique<FileConversionUtilities>(calls.get());
        alerts.Install();
    }
    void TearDown() override {
        qvpSetAlertResponder(nullptr);
        qvpSetFilePanelResponder(nullptr);
        converter.reset();
        calls.reset();
        std::error_code error;
        if (!dir.empty()) std::filesystem::remove_all(dir, error);
    }
    // The test image written as a TIFF and read by the converter.
    std::string Source(const ImageConversionImage& image, const char* name) {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(ImageConversionWriteTiff(path, image));
        EXPECT_TRUE(converter->readTiffFile(path));
        return path;
    }

    std::string dir, display;
    std::unique_ptr<NewZUCalls> calls;
    std::unique_ptr<FileConversionUtilities> converter;
    qvpScriptedResponder alerts;
};

}  // namespace

// Per pixel through the printer model and the monitor profile, against
// LittleCMS's CMYK-to-RGB transform; the printer model's Lab against
// LittleCMS's Lab.
TEST_F(ImageConversionTest, PixelsThroughProfilesAgreeWithLittleCMS) {
    ASSERT_TRUE(calls->LoadPrinterProfile(kImageConversionCMYK));
    ImageConversionLcms lab(kImageConversionCMYK, TYPE_CMYK_DBL, nullptr, TYPE_Lab_DBL);
    ASSERT_TRUE(lab.ok());
    for (const std::string& destination : {std::string(kImageConversionRGB), display}) {
        ASSERT_TRUE(calls->LoadMonitorProfile(destination));
        ImageConversionLcms reference(kImageConversionCMYK, TYPE_CMYK_DBL, destination.c_str(), TYPE_RGB_DBL);
        ASSERT_TRUE(reference.ok());
        for (uint16_t bits : {8, 16}) {
            const ImageConversionImage image = ImageConversionTestImage(bits);
            Source(image, "profiles.tif");
            converter->setConvertToSamplesPerPixel(3);
            converter->setUseDVL(false);
            ImageConversionStats stats(image.Maximum());
            double worstLab = 0.0;
            // The engine inverts the display profile anew for every pixel:
            // a sample of the grid and the random pixels keeps this short.
            const uint32_t step = destination == display ? 97 : 3;
            for (uint32_t p = 0; p < image.width * image.height; p += step) {
                const std::vector<double> expected = reference.Apply(ImageConversionValues(image, p));
                const std::vector<double> expectedLab = lab.Apply(ImageConversionValues(image, p));
                std::vector<double> got(3, -1.0);
                uint32_t out[3];
                if (bits == 8) {
                    uint8_t in[4], result[3] = {0, 0, 0};
                    for (int c = 0; c < 4; ++c) in[c] = static_cast<uint8_t>(image.samples[4 * p + c]);
                    converter->convertToProfile8bitPixel(in, result);
                    converter->convert8bitPixelToLab(in, got);
                    for (int c = 0; c < 3; ++c) out[c] = result[c];
                } else {
                    uint16_t in[4], result[3] = {0, 0, 0};
                    for (int c = 0; c < 4; ++c) in[c] = image.samples[4 * p + c];
                    converter->convertToProfile16bitPixel(in, result);
                    converter->convert16bitPixelToLab(in, got);
                    for (int c = 0; c < 3; ++c) out[c] = result[c];
                }
                for (int c = 0; c < 3; ++c) stats.Add(out[c], expected[c]);
                double d = 0.0;
                for (int c = 0; c < 3; ++c) d += (got[c] - expectedLab[c]) * (got[c] - expectedLab[c]);
                worstLab = std::max(worstLab, std::sqrt(d));
            }
            const std::string name = "profiles to " + std::filesystem::path(destination).filename().string() + ", " +
                                     std::to_string(bits) + " bits";
            stats.Check(name);
            std::printf("%-48s printer-model Lab largest dE76 %.4f\n", name.c_str(), worstLab);
            EXPECT_LE(worstLab, 0.5) << name;
        }
    }
}

// The whole file through the proof and monitor links (written by LittleCMS
// from the printer profile to the RGB profile and on to the display
// profile), against LittleCMS running the same two links; and per pixel
// through one link as the conversion link.
TEST_F(ImageConversionTest, ImagesThroughDeviceLinksAgreeWithLittleCMS) {
    const std::string proofPath = dir + "/proof.icc", monitorPath = dir + "/monitor.icc";
    ImageConversionLcms proof(kImageConversionCMYK, TYPE_CMYK_DBL, kImageConversionRGB, TYPE_RGB_DBL);
    ImageConversionLcms monitor(kImageConversionRGB, TYPE_RGB_DBL, display.c_str(), TYPE_RGB_DBL);
    ASSERT_TRUE(proof.WriteLink(proofPath, TYPE_CMYK_DBL));
    ASSERT_TRUE(monitor.WriteLink(monitorPath, TYPE_RGB_DBL));
    ASSERT_TRUE(NewZUCallsCalibrationTestAccess::LoadLinks(*calls, proofPath, monitorPath));
    ASSERT_TRUE(calls->LoadConversionLink(proofPath));
    for (uint16_t bits : {8, 16}) {
        const ImageConversionImage image = ImageConversionTestImage(bits);
        const std::string source = Source(image, "links.tif");
        const std::string destination = dir + "/links.converted.tif";
        converter->setConvertToSamplesPerPixel(3);
        FileConversionError error;
        ASSERT_TRUE(converter->convertTiffFile(source, destination, &error)) << error.failureReason;
        ImageConversionImage converted;
        ASSERT_TRUE(ImageConversionReadTiff(destination, converted));
        ASSERT_EQ(converted.channels, 3);
        ASSERT_EQ(converted.bits, bits);
        ASSERT_EQ(converted.samples.size(), size_t(image.width) * image.height * 3);
        ImageConversionStats whole(image.Maximum()), single(image.Maximum());
        converter->setUseDVL(true);
        for (uint32_t p = 0; p < image.width * image.height; ++p) {
            const std::vector<double> middle = proof.Apply(ImageConversionValues(image, p));
            const std::vector<double> expected = monitor.Apply(middle);
            for (int c = 0; c < 3; ++c) whole.Add(converted.samples[3 * p + c], expected[c]);
            // Each single-pixel call sets the link up anew: a sample of the
            // grid and the random pixels keeps this short.
            if (p % 31 != 0) continue;
            uint32_t out[3];
            if (bits == 8) {
                uint8_t in[4], result[3] = {0, 0, 0};
                for (int c = 0; c < 4; ++c) in[c] = static_cast<uint8_t>(image.samples[4 * p + c]);
                converter->convertToProfile8bitPixel(in, result);
                for (int c = 0; c < 3; ++c) out[c] = result[c];
            } else {
                uint16_t in[4], result[3] = {0, 0, 0};
                for (int c = 0; c < 4; ++c) in[c] = image.samples[4 * p + c];
                converter->convertToProfile16bitPixel(in, result);
                for (int c = 0; c < 3; ++c) out[c] = result[c];
            }
            for (int c = 0; c < 3; ++c) single.Add(out[c], middle[c]);
        }
        whole.Check("two links, file to file, " + std::to_string(bits) + " bits");
        single.Check("conversion link per pixel, " + std::to_string(bits) + " bits");
    }
    EXPECT_TRUE(alerts.Shown().empty());
}

TEST_F(ImageConversionTest, WholeFileFailuresAndPanels) {
    const ImageConversionImage image = ImageConversionTestImage(8);
    const std::string source = Source(image, "w.tif");
    std::vector<qvpFilePanel> panels;
    std::vector<std::optional<std::string>> answers;
    qvpSetFilePanelResponder([&](const qvpFilePanel& panel) {
        panels.push_back(panel);
        std::optional<std::string> answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
    });
    // Cancelling either panel converts nothing; the save panel proposes the
    // chosen name with ".Converted".
    answers = {std::nullopt};
    EXPECT_FALSE(converter->convertUsingProfiles());
    answers = {source, std::nullopt};
    EXPECT_FALSE(converter->convertUsingDVLFile());
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0].title, "Tiff Image Selection Window");
    EXPECT_EQ(panels[0].allowedFileTypes, std::vector<std::string>{"tif"});
    EXPECT_TRUE(panels[2].save);
    EXPECT_EQ(panels[2].proposedName, "w.Converted");
    EXPECT_EQ(panels[2].message, "Enter Name of Converted File");
    EXPECT_TRUE(alerts.Shown().empty());

    // Four or more channels without display colours: false, nothing shown.
    EXPECT_FALSE(converter->createConvertedTiffBitmap(4, nullptr));
    EXPECT_TRUE(alerts.Shown().empty());

    // A destination that cannot be written, with an error asked for: the
    // reason is in the error and nothing is shown; without one, an alert.
    const std::string proofPath = dir + "/proof.icc", monitorPath = dir + "/monitor.icc";
    ImageConversionLcms proof(kImageConversionCMYK, TYPE_CMYK_DBL, kImageConversionRGB, TYPE_RGB_DBL);
    ImageConversionLcms monitor(kImageConversionRGB, TYPE_RGB_DBL, display.c_str(), TYPE_RGB_DBL);
    ASSERT_TRUE(proof.WriteLink(proofPath, TYPE_CMYK_DBL) && monitor.WriteLink(monitorPath, TYPE_RGB_DBL));
    ASSERT_TRUE(NewZUCallsCalibrationTestAccess::LoadLinks(*calls, proofPath, monitorPath));
    converter->setConvertToSamplesPerPixel(3);
    FileConversionError error;
    EXPECT_FALSE(converter->convertTiffFile(source, dir + "/no/such/folder/out.tif", &error));
    EXPECT_EQ(error.domain, "MyDocumentErrorDomain");
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.failureReason, "Cannot write image file.");
    EXPECT_TRUE(alerts.Shown().empty());
    EXPECT_FALSE(converter->convertTiffFile(source, dir + "/no/such/folder/out.tif", nullptr));
    ASSERT_EQ(alerts.Shown().size(), 1u);
    EXPECT_EQ(alerts.Shown()[0].messageText, "Cannot write image file.");
    // The panels, answered, convert.
    answers = {source, dir + "/w.Converted.tif"};
    EXPECT_TRUE(converter->convertUsingProfiles());
    EXPECT_TRUE(NewZUCallsFileExists(dir + "/w.Converted.tif"));

    // An image whose channels do not fit the printer model: refused with its
    // message, the source properties of the last image kept.
    ASSERT_TRUE(calls->LoadPrinterProfile(kImageConversionCMYK));
    const std::string spot = dir + "/spot.tif";
    ASSERT_TRUE(ImageConversionWriteTiff(spot, ImageConversionTestImage(8, 5)));
    EXPECT_FALSE(converter->convertTiffFile(spot, dir + "/spot.out.tif", &error));
    EXPECT_EQ(error.failureReason,
              "The number of channels in the image is different from the number for the input of the DVL.");
    EXPECT_EQ(converter->srcSamplesPerPixel(), 4);
    const std::vector<std::string> names = converter->getSrcColorantNames();
    EXPECT_EQ(names, std::vector<std::string>(4, "NoColor"));
    // A file that cannot be read: false, nothing reported.
    error = FileConversionError();
    EXPECT_FALSE(converter->convertTiffFile(dir + "/missing.tif", dir + "/x.tif", &error));
    EXPECT_TRUE(error.domain.empty());
}

// A target of five channels: the extra channel gets its display colour
// from the Lab list and an empty name, so the converted image is prepared;
// the links give three values, so the conversion itself is refused. The
// pixel queries read the prepared source: an extra-channel sample 255 is
// device value 0.
TEST_F(ImageConversionTest, ExtraChannelsAndPixelQueries) {
    ImageConversionImage image = ImageConversionTestImage(8, 5);
    image.samples[4] = 255;
    image.samples[5 * 33 + 4] = 0;
    Source(image, "spot.tif");
    converter->setNsmaLabs({50, 0, 0, 60, 0, 0, 70, 0, 0, 80, 0, 0, 55.5, -10.25, 20});
    EXPECT_FALSE(converter->createConvertedTiffBitmap(5, nullptr));
    const AdobeImage& prepared = converter->image();
    EXPECT_EQ(prepared.m_samplesPerPixel, 5);
    ASSERT_EQ(prepared.m_channelColours.size(), 1u);
    EXPECT_EQ(prepared.m_channelColours[0].color[0], 5550);
    EXPECT_EQ(prepared.m_channelColours[0].color[1], -1025);
    EXPECT_EQ(prepared.m_channelColours[0].color[2], 2000);
    EXPECT_EQ(alerts.Shown().size(), 1u);

    int32_t device[5] = {-1, -1, -1, -1, -1};
    float L = -1, a = -1, b = -1;
    int32_t seps = 0;
    converter->getColorInfoForPixel(0, 0, device, L, a, b, seps);
    EXPECT_EQ(seps, 5);
    EXPECT_EQ(device[4], 0);
    EXPECT_EQ(device[0], image.samples[0]);
    converter->getColorInfoForPixel(1, 1, device, L, a, b, seps);
    EXPECT_EQ(device[4], 255);
    // Outside the image: device values left, Lab 0.
    device[0] = -7;
    converter->getColorInfoForPixel(32, 0, device, L, a, b, seps);
    EXPECT_EQ(device[0], -7);
    EXPECT_EQ(L, 0.0f);

    // With the printer model the Lab of a four-channel pixel comes through.
    ASSERT_TRUE(calls->LoadPrinterProfile(kImageConversionCMYK));
    ImageConversionImage cmyk = ImageConversionTestImage(16);
    Source(cmyk, "cmyk16.tif");
    converter->setConvertToSamplesPerPixel(3);
    EXPECT_FALSE(converter->createConvertedTiffBitmap(3, nullptr));  // no links
    converter->getColorInfoForPixel(0, 0, device, L, a, b, seps);
    EXPECT_EQ(seps, 4);
    std::vector<double> lab;
    const uint16_t white[4] = {0, 0, 0, 0};
    converter->convert16bitPixelToLab(white, lab);
    ASSERT_EQ(lab.size(), 3u);
    EXPECT_NEAR(L, lab[0], 1e-3);  // pixel 0 of the grid is paper white
    EXPECT_GT(L, 80.0f);
}

namespace {

// FNV-1a over the converted samples.
uint64_t ImageConversionHash(const std::vector<uint16_t>& samples) {
    uint64_t h = 1469598103934665603ull;
    for (uint16_t s : samples) {
        h = (h ^ (s & 0xFFu)) * 1099511628211ull;
        h = (h ^ (s >> 8)) * 1099511628211ull;
    }
    return h;
}

// A CMYK image of the image-conversion benchmark's kind: ramps in C and M,
// a fast cycle in Y, a hashed K; the rows from half the height on are
// random, the first pixels the corners of the CMYK cube.
ImageConversionImage ImageConversionPatternImage(uint32_t width, uint32_t height, uint16_t bits) {
    ImageConversionImage image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.channels = 4;
    image.samples.resize(size_t(width) * height * 4);
    const uint32_t maximum = bits == 16 ? 65535u : 255u;
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> any(0, maximum);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t* p = &image.samples[(size_t(y) * width + x) * 4];
            const uint32_t index = y * width + x;
            for (uint32_t c = 0; c < 4; ++c) {
                if (index < 16) {
                    p[c] = uint16_t((index >> c) & 1u ? maximum : 0u);
                } else if (2 * y >= height) {
                    p[c] = uint16_t(any(random));
                } else {
                    const uint32_t v = c == 0   ? 255u * x / width
                                       : c == 1 ? 255u * y / height
                                       : c == 2 ? ((x + y) * 7u) & 0xFFu
                                                : ((x * 2654435761u) ^ y) >> 24;
                    p[c] = uint16_t(bits == 16 ? v * 257u : v);
                }
            }
        }
    return image;
}

}  // namespace

// The whole-file conversion through two links keeps every output sample: a
// hash of the converted samples recorded from the plain conversion (bytes
// read as doubles, both links in doubles, the samples truncated), on an
// image that spans several of the converter's tiles, at 8 and 16 bits. The
// links lead from the printer profile to the Adobe RGB compatible profile and
// on to sRGB, both written by LittleCMS. With QV_APPLY_EXACT_DIR set, a
// 24-megapixel 8-bit image of the benchmark's kind is converted as well and
// compared with <folder>/tiff_links_24mp.bin, which is written where missing.
TEST_F(ImageConversionTest, DeviceLinkFilesKeepEverySample) {
    const char* const srgb = "/usr/share/color/icc/sRGB.icc";
    if (!NewZUCallsFileExists(srgb)) GTEST_SKIP() << srgb << " is not installed";
    const std::string proofPath = dir + "/proof.icc", monitorPath = dir + "/monitor.icc";
    ImageConversionLcms proof(kImageConversionCMYK, TYPE_CMYK_DBL, kImageConversionRGB, TYPE_RGB_DBL);
    ImageConversionLcms monitor(kImageConversionRGB, TYPE_RGB_DBL, srgb, TYPE_RGB_DBL);
    ASSERT_TRUE(proof.WriteLink(proofPath, TYPE_CMYK_DBL));
    ASSERT_TRUE(monitor.WriteLink(monitorPath, TYPE_RGB_DBL));
    ASSERT_TRUE(NewZUCallsCalibrationTestAccess::LoadLinks(*calls, proofPath, monitorPath));
    const std::string destination = dir + "/exact.converted.tif";
    const auto convert = [&](const ImageConversionImage& image, ImageConversionImage& converted) {
        converter = std::make_unique<FileConversionUtilities>(calls.get());
        Source(image, "exact.tif");
        converter->setConvertToSamplesPerPixel(3);
        FileConversionError error;
        ASSERT_TRUE(converter->convertTiffFile(dir + "/exact.tif", destination, &error)) << error.failureReason;
        ASSERT_TRUE(ImageConversionReadTiff(destination, converted));
        ASSERT_EQ(converted.samples.size(), size_t(image.width) * image.height * 3);
    };
    const struct {
        uint16_t bits;
        uint64_t hash;
    } cases[] = {{8, 4295253603779451351ull}, {16, 16538641977402508826ull}};
    for (const auto& c : cases) {
        ImageConversionImage converted;
        convert(ImageConversionPatternImage(613, 433, c.bits), converted);
        EXPECT_EQ(ImageConversionHash(converted.samples), c.hash) << c.bits << " bits";
    }
    const char* folder = std::getenv("QV_APPLY_EXACT_DIR");
    if (folder == nullptr) return;
    ImageConversionImage converted;
    convert(ImageConversionPatternImage(6000, 4000, 8), converted);
    std::vector<uint8_t> bytes(converted.samples.begin(), converted.samples.end());
    const std::string path = std::string(folder) + "/tiff_links_24mp.bin";
    std::vector<uint8_t> recorded;
    if (!qvTestRecording(path, bytes, recorded)) GTEST_SKIP() << "recorded " << path;
    ASSERT_EQ(recorded.size(), bytes.size()) << path;
    size_t differing = 0;
    for (size_t p = 0; p < bytes.size() / 3; ++p) {
        if (std::memcmp(&bytes[3 * p], &recorded[3 * p], 3) == 0) continue;
        if (++differing <= 5) ADD_FAILURE() << "pixel " << p << " differs";
    }
    EXPECT_EQ(differing, 0u);
}
