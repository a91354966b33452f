#include "FileConversionUtilities.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>

#include "qvpAlert.h"
#include "qvpPaths.h"

namespace {

// Patches per row and column for n colours: one more than the integer
// square root, so a perfect square still gets a spare row and column.
uint64_t FileConversionSide(size_t n) {
    uint64_t root = static_cast<uint64_t>(std::sqrt(double(n)));
    while (root * root > n) --root;
    while ((root + 1) * (root + 1) <= n) ++root;
    return root + 1;
}

// The integer part of v, kept within a byte.
uint8_t FileConversionByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v);
}

bool FileConversionFourValues(const std::vector<std::vector<double>>& colours) {
    if (colours.empty()) return false;
    return std::all_of(colours.begin(), colours.end(), [](const std::vector<double>& c) { return c.size() == 4; });
}

bool FileConversionReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

}  // namespace

FileConversionUtilities::FileConversionUtilities(NewZUCalls* calls)
    : _calls(calls), _adobeImageFC(std::make_unique<AdobeImage>()) {}

FileConversionUtilities::~FileConversionUtilities() = default;

void FileConversionUtilities::showAlert(const std::string& text) {
    qvpAlert alert;
    alert.messageText = text;
    alert.buttons = {"OK"};
    qvpRunAlertModal(alert);
}

bool FileConversionUtilities::readTiffFile(const std::string& path) {
    AdobeImage& image = *_adobeImageFC;
    if (image.Read(path.c_str()) != 0) return false;
    _srcSamplesPerPixel = image.m_samplesPerPixel;
    _srcBitsPerSample = image.m_bitsPerSample;
    _width = static_cast<int32_t>(image.m_width);
    _height = static_cast<int32_t>(image.m_height);
    return true;
}

std::string FileConversionUtilities::TemplatePath() { return qvpApplicationResources() + "/TemplateTiff.tif"; }

std::string FileConversionUtilities::SingleColorTemplatePath() {
    return qvpHomePath("Desktop/TiffTest/TemplateCMYKTiff.tif");
}

// The template must be a readable 8-bit image of four interleaved channels:
// the pixels are written as four bytes each.
bool FileConversionUtilities::ReadTemplate(const std::string& templatePath) {
    AdobeImage& image = *_adobeImageFC;
    return image.Read(templatePath.c_str()) == 0 && image.m_bitsPerSample == 8 && image.m_samplesPerPixel == 4;
}

// The template's fields and pixels are in the image already (ReadTemplate):
// the image writes the file whole through the suite's writer, so a failed
// save leaves the file at path as it was, or no file where there was none.
bool FileConversionUtilities::WriteFromTemplate(const std::string& path, int side,
                                                const std::vector<uint8_t>* profile) {
    AdobeImage& image = *_adobeImageFC;
    int32_t result;
    if (profile) {
        result = image.WriteSizedWithProfile(path.c_str(), side, side, profile->data(),
                                             static_cast<uint32_t>(profile->size()));
    } else if (side > 0) {
        result = image.WriteSized(path.c_str(), side, side);
    } else {
        result = image.Write(path.c_str());
    }
    return result == 1;
}

// Colour u fills pixel u (four bytes, value x scale / 100); the buffer holds
// side x side pixels, the template's pixels where it had them, zeros past
// them.
bool FileConversionUtilities::FillPixelsFromList(const std::vector<std::vector<double>>& colours, double scale) {
    AdobeImage& image = *_adobeImageFC;
    const uint64_t side = FileConversionSide(colours.size());
    const uint64_t bytes = side * side * 4;
    if (bytes > AdobeImage::kMaxBufferBytes) return false;
    std::vector<uint8_t> pixels(bytes, 0);
    std::copy_n(image.m_pixels, std::min<uint64_t>(bytes, image.m_pixelBytes), pixels.begin());
    for (size_t u = 0; u < colours.size(); ++u) {
        for (size_t k = 0; k < 4; ++k) pixels[4 * u + k] = FileConversionByte(colours[u][k] * scale / 100.0);
    }
    if (!image.AllocateSquareBuffer(static_cast<int>(side * 2))) return false;  // 4 x side x side bytes
    std::copy(pixels.begin(), pixels.end(), image.m_pixels);
    return true;
}

bool FileConversionUtilities::createSingleColorTiffImageWithColor(const std::vector<double>& colour,
                                                                  const std::string& path) {
    if (colour.size() != 4) return false;
    const std::string templatePath = SingleColorTemplatePath();
    if (!ReadTemplate(templatePath)) return false;
    AdobeImage& image = *_adobeImageFC;
    const uint64_t pixels = uint64_t(image.m_width) * image.m_height;
    for (uint64_t p = 0; p < pixels; ++p) {
        for (size_t k = 0; k < 4; ++k) image.m_pixels[p * 4 + k] = FileConversionByte(colour[k]);
    }
    return WriteFromTemplate(path, 0, nullptr);
}

bool FileConversionUtilities::createAllColorTiffImageWithColor(const std::vector<std::vector<double>>& colours,
                                                               const std::string& path) {
    if (!FileConversionFourValues(colours)) return false;
    const std::string templatePath = TemplatePath();
    if (!ReadTemplate(templatePath) || !FillPixelsFromList(colours, 255.0)) return false;
    return WriteFromTemplate(path, static_cast<int>(FileConversionSide(colours.size())), nullptr);
}

bool FileConversionUtilities::createAllColorTiffImageWithColor(const std::vector<std::vector<double>>& colours,
                                                               const std::string& path,
                                                               const std::string& profilePath) {
    if (!FileConversionFourValues(colours)) return false;
    std::vector<uint8_t> profile;
    if (!FileConversionReadFile(profilePath, profile) || profile.empty()) return false;
    const std::string templatePath = TemplatePath();
    if (!ReadTemplate(templatePath) || !FillPixelsFromList(colours, 100.0)) return false;
    return WriteFromTemplate(path, static_cast<int>(FileConversionSide(colours.size())), &profile);
}

bool FileConversionUtilities::createAllColorTiffImageWithColor(std::vector<std::vector<double>>& colours,
                                                               const std::string& path, uint32_t scale) {
    if (scale == 0 || !FileConversionFourValues(colours)) return false;
    const std::string templatePath = TemplatePath();
    if (!ReadTemplate(templatePath)) return false;
    const uint64_t f = FileConversionSide(colours.size());
    const uint64_t pixelsSide = uint64_t(scale) * f;
    // The buffer is (4 x scale x f) squared bytes; its first 4 x (scale x f)
    // squared hold the image.
    if (4 * pixelsSide > uint64_t(INT32_MAX)) return false;
    AdobeImage& image = *_adobeImageFC;
    if (!image.AllocateSquareBuffer(static_cast<int>(4 * pixelsSide))) return false;
    colours.resize(f * f, std::vector<double>(4, 0.0));
    uint8_t* out = image.m_pixels;
    for (uint64_t r = 0; r < pixelsSide; ++r) {
        for (uint64_t c = 0; c < pixelsSide; ++c) {
            const std::vector<double>& colour = colours[(r / scale) * f + c / scale];
            for (size_t k = 0; k < 4; ++k) *out++ = FileConversionByte(colour[k] * 255.0 + 0.5);
        }
    }
    return WriteFromTemplate(path, static_cast<int>(pixelsSide), nullptr);
}
