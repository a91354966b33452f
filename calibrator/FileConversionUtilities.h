// The calibrator's image converter: it owns one TIFF image and makes CMYK
// colour-patch images from a template TIFF (one colour over the whole
// image, one pixel per colour, or square patches at a scale).
//
// Device values of pixels: value = sample / 255 (or / 65535), extra
// channels (the fifth on) inverted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AdobeImage.h"

class FileConversionUtilities {
public:
    FileConversionUtilities();
    ~FileConversionUtilities();
    FileConversionUtilities(const FileConversionUtilities&) = delete;
    FileConversionUtilities& operator=(const FileConversionUtilities&) = delete;

    void setUseDVL(bool use) { m_bUseDVL = use; }
    bool useDVL() const { return m_bUseDVL; }
    int32_t width() const { return _width; }
    int32_t height() const { return _height; }
    int32_t srcSamplesPerPixel() const { return _srcSamplesPerPixel; }
    int32_t srcBitsPerSample() const { return _srcBitsPerSample; }
    const std::string& errString() const { return _errString; }
    uint8_t* tiffBitMap() const { return _adobeImageFC->m_pixels; }
    void setImagePath(const std::string& path) { _imagePath = path; }
    // Display colours (L*, a*, b* per channel) of converted images.
    void setNsmaLabs(const std::vector<double>& labs) { _nsmaLabs = labs; }
    AdobeImage& image() { return *_adobeImageFC; }

    // An informational alert with text as its message.
    void showAlert(const std::string& text);

    // Reads path into the image; on success the source properties become
    // the image's.
    bool readTiffFile(const std::string& path);

    // Colour-patch images, written over a copy of a template (8-bit, four
    // channels, contiguous). Colours are four values: cyan, magenta, yellow,
    // black. False for an argument fault (no colours, a colour of other
    // than four values, scale 0), an unusable template or profile, or an
    // image that cannot be written; no file is left then.
    //
    // One colour (bytes 0 to 255) over the whole of the user's template
    // "~/Desktop/TiffTest/TemplateCMYKTiff.tif".
    bool createSingleColorTiffImageWithColor(const std::vector<double>& colour, const std::string& path);
    // One pixel per colour (per cent 0 to 100), side x side pixels, side =
    // integer part of the square root of the count, plus one.
    bool createAllColorTiffImageWithColor(const std::vector<std::vector<double>>& colours, const std::string& path);
    // As above with bytes 0 to 255, embedding the profile file's bytes.
    bool createAllColorTiffImageWithColor(const std::vector<std::vector<double>>& colours, const std::string& path,
                                          const std::string& profilePath);
    // Square patches of scale x scale pixels (fractions 0 to 1); the list
    // is padded with zero colours to side x side.
    bool createAllColorTiffImageWithColor(std::vector<std::vector<double>>& colours, const std::string& path,
                                          uint32_t scale);

    // The template of the all-colour images: "TemplateTiff.tif" in the
    // application's resources.
    static std::string TemplatePath();
    static std::string SingleColorTemplatePath();

private:
    bool ReadTemplate(const std::string& templatePath);
    bool FillPixelsFromList(const std::vector<std::vector<double>>& colours, double scale);
    bool WriteFromTemplate(const std::string& templatePath, const std::string& path, int side,
                           const std::vector<uint8_t>* profile);

    std::string _errString;
    int32_t _srcSamplesPerPixel = 0;
    std::string _imagePath;
    int32_t _srcBitsPerSample = 0;
    int32_t _width = 0;
    int32_t _height = 0;
    std::optional<std::vector<double>> _nsmaLabs;
    std::unique_ptr<AdobeImage> _adobeImageFC;
    bool m_bUseDVL = false;
};
