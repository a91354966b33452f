// The calibrator's image converter: it owns one TIFF image, converts images
// of process and spot colours (8 or 16 bits per sample) through the engine
// client's device links or its printer model and monitor profile, answers
// colour questions about single pixels, and makes CMYK colour-patch images
// from a template TIFF (one colour over the whole image, one pixel per
// colour, or square patches at a scale).
//
// Device values of pixels: value = sample / 255 (or / 65535), extra
// channels (the fifth on) inverted. Written samples: the value limited to
// 0..1 (extra channels inverted), times 255 (or 65535), integer part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AdobeImage.h"

class NewZUCalls;

// A failure of the whole-file conversion handed to a caller that asked for
// it: domain "MyDocumentErrorDomain", code 0 and the failure reason (empty
// when the failure has no text).
struct FileConversionError {
    std::string domain;
    int32_t code = 0;
    std::string failureReason;
};

class FileConversionUtilities {
public:
    // The engine client serves every conversion; without one (the patch
    // images need none) the conversions fail.
    explicit FileConversionUtilities(NewZUCalls* calls = nullptr);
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
    // The channel count of converted images (3 for the links' RGB); a
    // whole-file conversion converts to it.
    void setConvertToSamplesPerPixel(int32_t channels) { _convertToSamplesPerPixel = channels; }
    int32_t convertToSamplesPerPixel() const { return _convertToSamplesPerPixel; }
    AdobeImage& image() { return *_adobeImageFC; }

    // "NoColor" once per channel of the engine client's printer model.
    std::vector<std::string> getSrcColorantNames();

    // Whole-file conversion: asks for the TIFF to convert and the name of
    // the converted file (open and save panels), then converts it; false
    // when a panel is cancelled or the conversion fails (shown as an alert).
    bool convertUsingProfiles();
    bool convertUsingDVLFile();
    // Reads source, converts every pixel through the proof link and then
    // the monitor link into convertToSamplesPerPixel() channels and writes
    // destination. Failures go to error when given, else to an alert.
    bool convertTiffFile(const std::string& source, const std::string& destination, FileConversionError* error);
    // Prepares the converted image of channels channels (once per read) and
    // converts the source pixels into it.
    bool createConvertedTiffBitmap(int32_t channels, FileConversionError* error);
    // Converts the image-sized buffer src (source channels and depth) into
    // dst (convertToSamplesPerPixel() channels) in tiles, two engine calls
    // per tile; false when the engine refuses or the depth is not 8 or 16.
    bool convertToProfile(const uint8_t* src, uint8_t* dst);

    // One pixel of the source channels to the target channels through the
    // conversion link (useDVL) or the printer model and monitor profile;
    // the destination is left as it was when the engine refuses.
    void convertToProfile8bitPixel(const uint8_t* src, uint8_t* dst);
    void convertToProfile16bitPixel(const uint16_t* src, uint16_t* dst);
    // The printer model's Lab of one pixel (plain or light-corrected); lab
    // receives L*, a*, b*, or is left as it was when the engine refuses.
    void convert8bitPixelToLab(const uint8_t* src, std::vector<double>& lab);
    void convert16bitPixelToLab(const uint16_t* src, std::vector<double>& lab);
    void convert8bitPixelToLightCorrectedLab(const uint8_t* src, std::vector<double>& lab);
    void convert16bitPixelToLightCorrectedLab(const uint16_t* src, std::vector<double>& lab);
    // The samples (extra channels as maximum - sample) and Lab of pixel
    // (x, y) of the image last prepared for conversion; deviceCoordVals
    // holds srcSamplesPerPixel() entries. A pixel outside the image leaves
    // the device values and gives Lab 0.
    void getColorInfoForPixel(uint32_t x, uint32_t y, int32_t* deviceCoordVals, float& Lstar, float& astar,
                              float& bstar, int32_t& numSeps);
    void getLightCorrectedColorInfoForPixel(uint32_t x, uint32_t y, int32_t* deviceCoordVals, float& Lstar,
                                            float& astar, float& bstar, int32_t& numSeps);

    // An informational alert with text as its message.
    void showAlert(const std::string& text);

    // Reads path into the image; on success the source properties become
    // the image's.
    bool readTiffFile(const std::string& path);

    // Colour-patch images from a template (8-bit, four channels, contiguous):
    // its fields, with the pixels filled in, written whole through the
    // suite's writer (a private file beside path, keeping an old file's mode
    // and access list, synced and renamed over it). Colours are four values:
    // cyan, magenta, yellow, black. False for an argument fault (no colours,
    // a colour of other than four values, scale 0), an unusable template or
    // profile, or an image that cannot be written; a file at path is then
    // left as it was, and none is made where there was none.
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
    bool ConvertUsingPanels();
    void ReportFailure(FileConversionError* error, bool withText);
    std::vector<double> ReadValues(const uint8_t* src, bool sixteen) const;
    void WriteValues(const std::vector<double>& values, uint8_t* dst, bool sixteen) const;
    void ConvertPixel(const uint8_t* src, uint8_t* dst, bool sixteen);
    void PixelToLab(const uint8_t* src, bool sixteen, bool lightCorrected, std::vector<double>& lab);
    void ColorInfo(uint32_t x, uint32_t y, int32_t* deviceCoordVals, float& L, float& a, float& b, int32_t& numSeps,
                   bool lightCorrected);
    bool ReadTemplate(const std::string& templatePath);
    bool FillPixelsFromList(const std::vector<std::vector<double>>& colours, double scale);
    bool WriteFromTemplate(const std::string& path, int side, const std::vector<uint8_t>* profile);

    std::string _errString;
    int32_t _srcSamplesPerPixel = 0;
    int32_t _convertToSamplesPerPixel = 0;
    std::string _imagePath;
    int32_t _srcBitsPerSample = 0;
    int32_t _width = 0;
    int32_t _height = 0;
    std::optional<std::vector<double>> _nsmaLabs;
    std::vector<std::string> _channelNames;
    NewZUCalls* _calls = nullptr;
    std::unique_ptr<AdobeImage> _adobeImageFC;
    bool m_bUseDVL = false;
};
