// One TIFF image held in memory as a single block of interleaved pixels
// (8 or 16 bits per sample, contiguous planes), read and written through
// libtiff, with the names and display colours of its extra (spot) channels
// from the Photoshop image-resource block of tag 34377.
//
// Result codes: 0 read, 1 written, 2 conversion prepared; 3 the file cannot
// be opened or read, or a required field is missing or unusable; 4 no
// memory for a buffer (or more than kMaxBufferBytes), or the built resource
// block is refused; 5 planes not contiguous; 7 the file cannot be written;
// 8 a display colour not in Lab; 9 the resources do not add up to the
// block's length.
//
// Files are untrusted: every size is checked against the data present and
// libtiff's messages go to the engine log. Users read the fields directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct tiff TIFF;

// The display colour of one extra channel, as in the Photoshop
// display-info resource (1007).
struct ImageResourceDisplayInfoStructureObsolete {
    uint16_t colorSpace = 7;  // 7: Lab, the only space accepted
    int16_t color[4] = {0, 0, 0, 0};  // L* x 100, a* x 100, b* x 100, 0
    uint16_t opacity = 0;
    uint8_t kind = 2;  // 2: spot channel
    uint8_t filler = 0;
};

class AdobeImage {
public:
    AdobeImage();
    ~AdobeImage();
    AdobeImage(const AdobeImage&) = delete;
    AdobeImage& operator=(const AdobeImage&) = delete;

    int32_t Read(const char* path);
    int32_t Write(const char* path);
    int32_t WriteSized(const char* path, int height, int width);
    int32_t WriteSizedWithProfile(const char* path, int height, int width, const uint8_t* profile,
                                  uint32_t profileLength);
    int32_t PrepareConversion(uint16_t channels, const std::vector<std::string>& names,
                              const std::vector<ImageResourceDisplayInfoStructureObsolete>& colours);
    // A new pixel buffer of side x side bytes; the size fields stay. False
    // when it cannot be had.
    bool AllocateSquareBuffer(int side);

    // Refills the channel names and display colours from block (the image's
    // samples per pixel tell how many extra channels it has): 0, 8 or 9.
    int32_t ParseResourceBlock(const uint8_t* block, uint32_t length);
    // Assembles the names (1006) and display-colour (1007) resources of the
    // extra channels into the built block. False when a list is short, a
    // name is longer than 255 bytes, or there is no memory.
    bool BuildResourceBlock(const std::vector<std::string>& names,
                            const std::vector<ImageResourceDisplayInfoStructureObsolete>& colours);

    // Bytes per row at the current size and channel count.
    uint64_t RowBytes() const;

    // The largest buffer the image allocates (checked in 64 bits).
    static constexpr uint64_t kMaxBufferBytes = uint64_t(1) << 30;

    TIFF* m_tiff = nullptr;
    uint16_t m_bitsPerSample = 0;
    uint16_t m_samplesPerPixel = 0;
    uint16_t m_planarConfig = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint8_t* m_pixels = nullptr;
    uint64_t m_pixelBytes = 0;
    uint8_t* m_sourcePixels = nullptr;
    uint64_t m_sourceBytes = 0;
    std::vector<uint8_t> m_resourceBlock;
    uint8_t* m_builtBlock = nullptr;
    uint32_t m_resourceBlockLength = 0;
    uint16_t m_compression = 1;
    uint16_t m_photometric = 0;
    uint16_t m_orientation = 1;
    uint32_t m_rowsPerStrip = 0;
    float m_xResolution = 0.0f;
    float m_yResolution = 0.0f;
    uint16_t m_resolutionUnit = 0;
    std::vector<std::string> m_channelNames;
    std::vector<ImageResourceDisplayInfoStructureObsolete> m_channelColours;
    std::vector<uint8_t> m_blockBytes;

private:
    // A file is written whole through a temporary beside it (a failure
    // leaves the old one as it was); a device is written in place.
    int32_t WriteImage(const char* path, const uint8_t* profile, uint32_t profileLength);
    int32_t WriteImageTo(const char* path, const uint8_t* profile, uint32_t profileLength);
    int32_t ReadImage(const char* path);
    static uint8_t* AllocateBuffer(uint64_t bytes);
    void FreeBuffers();
};
