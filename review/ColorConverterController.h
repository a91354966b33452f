// Decoding of the review page's images, their conversion to the main
// display's profile and the PNG that goes back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Decoded pixels, interleaved, straight (not premultiplied) alpha last.
// 16-bit samples are stored as native-endian uint16.
enum class SLColourModel { Gray, RGB, CMYK };

struct SLRasterImage {
    uint32_t width = 0;
    uint32_t height = 0;
    SLColourModel model = SLColourModel::RGB;
    bool alpha = false;
    int bitsPerSample = 8;          // 8 or 16
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> iccProfile;  // embedded profile, empty when none

    int ColourChannels() const { return model == SLColourModel::Gray ? 1 : model == SLColourModel::RGB ? 3 : 4; }
    int Channels() const { return ColourChannels() + (alpha ? 1 : 0); }
    size_t RowBytes() const { return size_t(width) * size_t(Channels()) * size_t(bitsPerSample / 8); }
};

// PNG (any bit depth, palette, transparency, interlace) or baseline or
// progressive JPEG (gray, RGB, CMYK) with their ICC profiles. Images of more
// than maxPixels pixels are refused before any pixel memory is taken. False
// with a message on anything else.
bool SLDecodeImage(const uint8_t* bytes, size_t size, uint64_t maxPixels, SLRasterImage& image, std::string& error);
// A PNG of an RGB or gray image (8 or 16 bits, with or without alpha),
// carrying the profile in an iCCP chunk when one is given.
bool SLEncodePNG(const SLRasterImage& image, const std::vector<uint8_t>& iccProfile, std::vector<uint8_t>& png,
                 std::string& error);

// A PNG or JPEG (as SLDecodeImage takes them) read a band of rows at a time.
// Open reads the header and the embedded profile; Layout describes the rows
// (pixels empty); ReadRows gives the next rows in order. An interlaced PNG is
// decoded whole by Open. False with a message on damaged data, after which
// nothing more is read.
class SLImageReader {
public:
    SLImageReader();
    ~SLImageReader();
    SLImageReader(const SLImageReader&) = delete;
    SLImageReader& operator=(const SLImageReader&) = delete;

    bool Open(const uint8_t* bytes, size_t size, uint64_t maxPixels, std::string& error);
    const SLRasterImage& Layout() const;
    uint32_t RowsLeft() const;
    // Pixel memory the reader holds or will hold (an interlaced PNG's whole
    // image, counted from the opening though decoded at the first rows).
    size_t HeldBytes() const;
    // count rows (at most RowsLeft) into rows, Layout().RowBytes() apart.
    bool ReadRows(uint8_t* rows, uint32_t count, std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A PNG written a band of rows at a time, as SLEncodePNG writes it. After a
// failure the output is empty.
class SLPngWriter {
public:
    SLPngWriter();
    ~SLPngWriter();
    SLPngWriter(const SLPngWriter&) = delete;
    SLPngWriter& operator=(const SLPngWriter&) = delete;

    // The image's layout (pixels not used); the PNG grows in png.
    bool Start(const SLRasterImage& layout, const std::vector<uint8_t>& iccProfile, std::vector<uint8_t>& png,
               std::string& error);
    bool WriteRows(const uint8_t* rows, uint32_t count, std::string& error);
    // Whether every row is written and the PNG complete.
    bool Finished() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The description of an ICC profile; false when the profile cannot be read.
bool SLProfileDescription(const std::vector<uint8_t>& profile, std::string& description);

// Profile-to-profile conversion of pixels: relative colorimetric, from the
// source profile to the destination (an RGB display profile). The result
// keeps the source's size, bits and alpha (alpha copied unchanged) and has the
// destination's colour channels. The destination (never the source) keeps
// its pixel memory when it is large enough. Throws qvException on failure.
class SLColorConversion {
public:
    virtual ~SLColorConversion() = default;
    virtual void Convert(const SLRasterImage& source, const std::vector<uint8_t>& sourceProfile,
                         const std::vector<uint8_t>& destinationProfile, SLRasterImage& destination) = 0;
};
// The engine's conversion through its exported profile calls: 8-bit images
// through the byte-list call, 16-bit images through the double-list calls,
// a bounded tile at a time, each conversion on its own key and handles.
std::shared_ptr<SLColorConversion> SLMakeEngineConversion();

// The reply's pixels: the opened image's rows, a band of about bandPixels
// pixels (at least one row) at a time, through the conversion into a PNG
// carrying the destination profile, so that neither the decoded nor the
// converted image is held whole. False with a message and no PNG.
constexpr size_t kSLConversionBandPixels = size_t(1) << 20;
bool SLConvertImageToPNG(SLImageReader& reader, SLColorConversion& conversion,
                         const std::vector<uint8_t>& sourceProfile, const std::vector<uint8_t>& destinationProfile,
                         std::vector<uint8_t>& png, std::string& error, size_t bandPixels = kSLConversionBandPixels);
// The most bytes SLConvertImageToPNG's PNG takes for an opened image's
// layout, which it reserves at once (so the PNG is never copied to grow).
size_t SLConvertedPngBound(const SLRasterImage& layout, size_t profileBytes);

// The RGB profile with SMPTE RP 145 primaries, D65 white and gamma 2.2,
// made by the engine (the agent's "SMPTE" resource).
std::vector<uint8_t> SLMakeSMPTEProfile();

class ColorConverterController {
public:
    // Keeps the decoded file and chooses the source profile: the embedded
    // one, or the "SMPTE" resource for an untagged image or one tagged
    // "sRGB IEC61966-2.1".
    ColorConverterController(const std::vector<uint8_t>& imageData, std::shared_ptr<SLColorConversion> conversion,
                             uint64_t maxPixels);
    // Converts to the main display's profile; the PNG, or none after a
    // logged failure.
    std::optional<std::vector<uint8_t>> convertColorToTargetProfile(const std::string& unusedProfileName);
    // What the conversion will hold beside the decoded file: the reader's
    // pixels, the bands of rows and their conversion, and the PNG's bound.
    size_t WorkingBytes() const;
    size_t PngBound() const;

    // The main display's profile bytes (none when it has none).
    static std::optional<std::vector<uint8_t>> MainDisplayProfile();
    static std::string SMPTEResourcePath();

private:
    // The conversion of the whole image into the PNG.
    bool performColorConversion(std::vector<uint8_t>& png);

    const std::vector<uint8_t>& srcData;
    std::shared_ptr<SLColorConversion> conversion_;
    uint64_t maxPixels_;
    SLImageReader reader_;
    bool openedOk_ = false;
    std::string decodeError_;
    std::optional<std::vector<uint8_t>> srcProfile;
    std::vector<uint8_t> targetProfile;
};
