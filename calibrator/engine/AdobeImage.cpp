/*
 * Moves a TIFF between disk and one interleaved pixel buffer through libtiff, and converts the
 * image's channel layout in between. Reading fills the size and format fields first, because the
 * row size, the buffer size and the count of extra channels all derive from them. It then parses
 * the resource block and decodes the rows. A conversion turns the current pixels into the source
 * buffer, allocates a new target and builds a matching resource block. Writing takes whatever the
 * fields and buffers hold at that moment, so callers must keep them in step.
 */
#include "AdobeImage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "Utilities/qvLogger.h"
#include "qvpPlist.h"

namespace {

constexpr uint32_t kAdobeImageTagPhotoshop = 34377;
// 0x03EE is 1006 and 0x03EF below is 1007, the two resources that are parsed and built here.
constexpr uint16_t kAdobeImageChannelNames = 0x03EE;
constexpr uint16_t kAdobeImageDisplayInfo = 0x03EF;
// 2 bytes of colour space, 4 x 2 of colour, 2 of opacity, 1 of kind and 1 of filler make 14.
constexpr uint32_t kAdobeImageDisplayRecordBytes = 14;

// libtiff's errors and warnings go to the engine log, never to stderr.
int AdobeImageTiffMessage(TIFF*, void* level, const char* module, const char* fmt, va_list ap) {
    // Longer messages are cut to 511 characters; vsnprintf still ends them with a null.
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    // The user-data pointer is not an address: it carries the log level as an integer, 2 for
    // errors and 3 for warnings.
    qvLogger::Log(static_cast<int32_t>(reinterpret_cast<intptr_t>(level)),
                  std::string("AdobeImage: libtiff: ") + (module ? module : "") + ": " + text);
    // A non-zero return tells libtiff that the message is dealt with, so its global handler is not
    // called as well.
    return 1;
}

// Handlers and the allocation limit are attached to this one handle, not to libtiff's global
// state. The options can be freed straight after opening, since libtiff copies what it needs from
// them. Returns null on failure; otherwise the caller must close the handle.
TIFF* AdobeImageOpen(const char* path, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(AdobeImage::kMaxBufferBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options, AdobeImageTiffMessage, reinterpret_cast<void*>(intptr_t(2)));
    TIFFOpenOptionsSetWarningHandlerExtR(options, AdobeImageTiffMessage, reinterpret_cast<void*>(intptr_t(3)));
    TIFF* tiff = TIFFOpenExt(path, mode, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

void AdobeImageLog(const std::string& text) { qvLogger::Log(2, "AdobeImage: " + text); }

uint16_t AdobeImageBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t AdobeImageBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// High byte first, the order the parser's readers expect: 0x03EE goes out as 03, EE.
void AdobeImagePut16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void AdobeImagePut32(std::vector<uint8_t>& out, uint32_t v) {
    AdobeImagePut16(out, uint16_t(v >> 16));
    AdobeImagePut16(out, uint16_t(v));
}

// The channels a photometric interpretation describes itself; the rest of
// a pixel's samples are extra samples.
uint16_t AdobeImagePhotometricChannels(uint16_t photometric, uint16_t samples) {
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_PALETTE:
            return 1;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB:
            return 3;
        case PHOTOMETRIC_SEPARATED:
            return 4;
        default:
            // With an unlisted interpretation all the samples count as its own, so the writer
            // declares no extra samples.
            return samples;
    }
}

}  // namespace

AdobeImage::AdobeImage() {
    m_channelNames.reserve(100);
    m_channelColours.reserve(100);
    m_blockBytes.reserve(0x100000);
}

AdobeImage::~AdobeImage() { FreeBuffers(); }

// Pointers and byte counts are reset together, so a second call does nothing. The resource block
// length is left alone; Read resets it itself.
void AdobeImage::FreeBuffers() {
    if (m_pixels) _TIFFfree(m_pixels);
    if (m_sourcePixels) _TIFFfree(m_sourcePixels);
    if (m_builtBlock) _TIFFfree(m_builtBlock);
    m_pixels = m_sourcePixels = m_builtBlock = nullptr;
    m_pixelBytes = m_sourceBytes = 0;
}

uint8_t* AdobeImage::AllocateBuffer(uint64_t bytes) {
    // Zero is refused too, so an empty image ends up as an allocation failure. The test comes
    // before the cast to libtiff's signed size, which could not hold every 64-bit value.
    if (bytes == 0 || bytes > kMaxBufferBytes) {
        AdobeImageLog("a buffer of " + std::to_string(bytes) + " bytes is refused");
        return nullptr;
    }
    auto* buffer = static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(bytes)));
#ifdef MADV_HUGEPAGE
    // A whole image is written once from start to end: its pages are asked
    // for in huge pages, so that the kernel fills it in a few hundred steps
    // rather than one per 4 KB (a hint; the buffer works either way).
    const long page = ::sysconf(_SC_PAGESIZE);
    if (buffer && page > 0 && bytes >= (uint64_t(8) << 20)) {
        // madvise needs a page-aligned start, so the start is rounded up and the end down, which
        // keeps the hint inside the buffer. With 4096-byte pages, a buffer at 0x1010 gets its hint
        // from 0x2000 on.
        const uintptr_t mask = static_cast<uintptr_t>(page) - 1;
        const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + mask) & ~mask;
        const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~mask;
        if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#endif
    return buffer;
}

// The first factor is widened, so the product is formed in 64 bits: 100 pixels of 5 samples at 16
// bits give 100 x 2 x 5 = 1000. Depths below 8 bits give 0, which callers must test before
// dividing by it.
uint64_t AdobeImage::RowBytes() const { return uint64_t(m_width) * (m_bitsPerSample / 8) * m_samplesPerPixel; }

// ------------------------------------------------------------------ reading

int32_t AdobeImage::Read(const char* path) {
    // This also drops a block built by an earlier conversion; otherwise WriteImageTo would prefer
    // it to the block read from the new file.
    FreeBuffers();
    m_resourceBlock.clear();
    m_resourceBlockLength = 0;
    m_channelNames.clear();
    m_channelColours.clear();
    const int32_t result = ReadImage(path);
    // ReadImage returns early from many places and leaves the handle open; it is closed here for
    // all of them.
    if (m_tiff) TIFFClose(m_tiff);
    m_tiff = nullptr;
    // Any non-zero code drops the pixels, including 8 and 9 from the resource block. The size and
    // format fields keep whatever was read before the failure.
    if (result != 0 && m_pixels) {
        _TIFFfree(m_pixels);
        m_pixels = nullptr;
        m_pixelBytes = 0;
    }
    return result;
}

int32_t AdobeImage::ReadImage(const char* path) {
    // "c": the strips as the file has them (RowsPerStrip is carried over).
    m_tiff = path ? AdobeImageOpen(path, "rc") : nullptr;
    if (!m_tiff) return 3;
    TIFF* t = m_tiff;
    if (!TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &m_samplesPerPixel)) return 3;
    if (!TIFFGetField(t, TIFFTAG_PLANARCONFIG, &m_planarConfig)) return 3;
    // Tested before the remaining fields are fetched, so separate planes give 5 even if one of
    // those is missing.
    if (m_planarConfig != PLANARCONFIG_CONTIG) return 5;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &m_width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &m_height) ||
        !TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &m_bitsPerSample) ||
        !TIFFGetField(t, TIFFTAG_COMPRESSION, &m_compression) ||
        !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &m_photometric) ||
        !TIFFGetField(t, TIFFTAG_ORIENTATION, &m_orientation) ||
        !TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &m_rowsPerStrip) ||
        !TIFFGetField(t, TIFFTAG_XRESOLUTION, &m_xResolution) ||
        !TIFFGetField(t, TIFFTAG_YRESOLUTION, &m_yResolution) ||
        !TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &m_resolutionUnit)) {
        return 3;
    }
    // Pixels are held decoded; every file written is uncompressed.
    m_compression = COMPRESSION_NONE;
    if (m_bitsPerSample != 8 && m_bitsPerSample != 16) {
        AdobeImageLog(std::string(path) + ": " + std::to_string(m_bitsPerSample) + " bits per sample not handled");
        return 3;
    }
    // TIFFReadScanline stores a full libtiff scanline at each row's offset, so its size must equal
    // the stride or rows would overlap and the last could run past the buffer. Subsampled YCbCr,
    // for example, has a different scanline size and is turned away here.
    if (TIFFIsTiled(t) || m_samplesPerPixel == 0 || uint64_t(TIFFScanlineSize64(t)) != RowBytes()) {
        AdobeImageLog(std::string(path) + ": not a strip image of interleaved whole-byte samples");
        return 3;
    }
    const uint64_t bytes = RowBytes() * m_height;
    // Dividing back detects a product that wrapped in 64 bits: the quotient then no longer equals
    // the height. The zero test comes first to guard the division.
    m_pixels = RowBytes() != 0 && bytes / RowBytes() == m_height ? AllocateBuffer(bytes) : nullptr;
    if (!m_pixels) return 4;
    m_pixelBytes = bytes;

    uint32_t blockLength = 0;
    void* block = nullptr;
    if (TIFFGetField(t, kAdobeImageTagPhotoshop, &blockLength, &block) && block) {
        // The pointer belongs to libtiff and dies with the handle, so the bytes are copied before
        // Read closes the file.
        m_resourceBlock.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + blockLength);
        m_resourceBlockLength = blockLength;
        // Parsing needs the samples per pixel set above, and comes before decoding so that a bad
        // block fails without reading any rows.
        const int32_t parsed = ParseResourceBlock(m_resourceBlock.data(), blockLength);
        if (parsed != 0) return parsed;
    }

    const uint64_t stride = RowBytes();
    // Rows are read in ascending order, as compressed strips decode forwards.
    for (uint32_t row = 0; row < m_height; ++row) {
        if (TIFFReadScanline(t, m_pixels + row * stride, row, 0) < 0) {
            AdobeImageLog(std::string(path) + ": row " + std::to_string(row) + " cannot be read");
            return 3;
        }
    }
    return 0;
}

// Every advance of pos follows a check against length - pos, so pos never passes length and the
// unsigned subtraction cannot wrap. Keep that order when adding a resource type. The lists are
// cleared first and may be partly filled when 9 is returned.
int32_t AdobeImage::ParseResourceBlock(const uint8_t* block, uint32_t length) {
    m_channelNames.clear();
    m_channelColours.clear();
    int32_t result = 0;
    if (!block) return length == 0 ? 0 : 9;
    // Extra channels are those past the fourth, whatever the photometric interpretation; the
    // writer's extra-sample count is derived differently.
    const uint32_t extra = m_samplesPerPixel > 4 ? m_samplesPerPixel - 4u : 0u;
    uint32_t pos = 0;
    while (length - pos >= 4 && std::memcmp(block + pos, "8BIM", 4) == 0) {
        pos += 4;
        // Three bytes: the two of the id and the length byte of the resource's name.
        if (length - pos < 3) return 9;
        const uint16_t id = AdobeImageBE16(block + pos);
        pos += 2;
        // The name is a length byte plus text, padded to an even total: an empty name takes 2
        // bytes, a three-letter name 4, a four-letter one 6.
        uint32_t nameField = 1u + block[pos];
        nameField += nameField & 1u;
        if (length - pos < nameField) return 9;
        pos += nameField;
        if (length - pos < 4) return 9;
        const uint32_t size = AdobeImageBE32(block + pos);
        pos += 4;
        // Entries are walked by channel count; the declared size then decides only whether a pad
        // byte follows. If the two disagree, the next signature or the final length test normally
        // fails.
        if (id == kAdobeImageChannelNames && extra > 0) {
            for (uint32_t e = 0; e < extra; ++e) {
                if (length - pos < 1 || length - pos - 1 < block[pos]) return 9;
                const uint32_t len = block[pos];
                // An empty name adds no entry, so the list can be shorter than the number of extra
                // channels.
                if (len > 0) m_channelNames.emplace_back(reinterpret_cast<const char*>(block + pos + 1), len);
                pos += 1 + len;
            }
        } else if (id == kAdobeImageDisplayInfo && extra > 0) {
            for (uint32_t e = 0; e < extra; ++e) {
                if (length - pos < kAdobeImageDisplayRecordBytes) return 9;
                const uint8_t* p = block + pos;
                ImageResourceDisplayInfoStructureObsolete record;
                record.colorSpace = AdobeImageBE16(p);
                for (int k = 0; k < 4; ++k) record.color[k] = static_cast<int16_t>(AdobeImageBE16(p + 2 + 2 * k));
                record.opacity = AdobeImageBE16(p + 10);
                record.kind = p[12];
                record.filler = p[13];
                // Parsing goes on after a colour that is not Lab, so the lists are still filled
                // and a later structural error returns 9 instead of 8.
                if (record.colorSpace != 7) result = 8;
                m_channelColours.push_back(record);
                pos += kAdobeImageDisplayRecordBytes;
            }
        } else {
            if (length - pos < size) return 9;
            pos += size;
        }
        // Resource data is padded to an even length, and the pad byte is not part of size.
        if (size & 1u) {
            if (length - pos < 1) return 9;
            pos += 1;
        }
    }
    // The loop also stops at bytes that do not begin with the signature; anything left over there
    // makes the block invalid.
    return pos != length ? 9 : result;
}

// ------------------------------------------------------------------ writing

int32_t AdobeImage::Write(const char* path) { return WriteImage(path, nullptr, 0); }

// The new size stays in the image after the call, even when the write fails. The pixels are
// neither scaled nor moved: rows are taken at the stride of the new width.
int32_t AdobeImage::WriteSized(const char* path, int height, int width) {
    if (height < 0 || width < 0) return 7;
    m_height = static_cast<uint32_t>(height);
    m_width = static_cast<uint32_t>(width);
    return WriteImage(path, nullptr, 0);
}

int32_t AdobeImage::WriteSizedWithProfile(const char* path, int height, int width, const uint8_t* profile,
                                          uint32_t profileLength) {
    if (height < 0 || width < 0) return 7;
    m_height = static_cast<uint32_t>(height);
    m_width = static_cast<uint32_t>(width);
    if (!profile && profileLength > 0) return 7;
    // WriteImageTo sets the profile field for any non-null pointer, so a null profile of length
    // zero is replaced by a non-null one to keep that branch.
    return WriteImage(path, profile ? profile : reinterpret_cast<const uint8_t*>(""), profileLength);
}

int32_t AdobeImage::WriteImage(const char* path, const uint8_t* profile, uint32_t profileLength) {
    if (!path) return 7;
    struct stat info;
    // Only an existing path that is not a regular file is written directly; a path that does not
    // exist yet fails stat and goes through the temporary.
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return WriteImageTo(path, profile, profileLength);
    // Stays 7 if the helper fails before it ever calls the lambda.
    int32_t result = 7;
    const bool written = qvpWriteFileAtomicWith(path, [&](const std::string& temporary, std::string& why) {
        result = WriteImageTo(temporary.c_str(), profile, profileLength);
        if (result != 1) why = "the image could not be written";
        return result == 1;
    });
    // The image itself was written, but the helper failed afterwards, so the success code must not
    // reach the caller.
    if (!written && result == 1) {
        AdobeImageLog(std::string(path) + ": the image could not be put in place");
        result = 7;
    }
    return result;
}

int32_t AdobeImage::WriteImageTo(const char* path, const uint8_t* profile, uint32_t profileLength) {
    const uint64_t stride = RowBytes();
    // The stride is tested before it divides. Comparing whole rows avoids an overflowing product:
    // 400 bytes at a stride of 40 hold 10 rows, so a height of 11 is refused. A larger buffer is
    // accepted, and just its leading rows are written.
    if ((m_bitsPerSample != 8 && m_bitsPerSample != 16) || stride == 0 || m_height == 0 || !m_pixels ||
        m_pixelBytes / stride < m_height) {
        AdobeImageLog(std::string(path) + ": the pixel buffer does not hold " + std::to_string(m_width) + " x " +
                      std::to_string(m_height) + " pixels of " + std::to_string(m_samplesPerPixel) + " samples");
        return 7;
    }
    m_tiff = AdobeImageOpen(path, "w");
    if (!m_tiff) return 7;
    TIFF* t = m_tiff;
    int32_t result = 1;
    const uint16_t own = AdobeImagePhotometricChannels(m_photometric, m_samplesPerPixel);
    if (!TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, m_samplesPerPixel) ||
        !TIFFSetField(t, TIFFTAG_PLANARCONFIG, m_planarConfig)) {
        result = 7;
    } else if (m_planarConfig != PLANARCONFIG_CONTIG) {
        result = 5;
    } else if (!TIFFSetField(t, TIFFTAG_IMAGEWIDTH, m_width) || !TIFFSetField(t, TIFFTAG_IMAGELENGTH, m_height) ||
               !TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, m_bitsPerSample) ||
               !TIFFSetField(t, TIFFTAG_COMPRESSION, m_compression) ||
               !TIFFSetField(t, TIFFTAG_PHOTOMETRIC, m_photometric) ||
               !TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, m_rowsPerStrip) ||
               !TIFFSetField(t, TIFFTAG_ORIENTATION, m_orientation) ||
               !TIFFSetField(t, TIFFTAG_XRESOLUTION, double(m_xResolution)) ||
               !TIFFSetField(t, TIFFTAG_YRESOLUTION, double(m_yResolution)) ||
               !TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, m_resolutionUnit)) {
        result = 7;
    } else if (profile && !TIFFSetField(t, TIFFTAG_ICCPROFILE, profileLength, profile)) {
        result = 7;
    } else if (m_samplesPerPixel > own) {
        // TIFF 6.0: samples past the photometric interpretation's own are
        // declared as extra samples.
        std::vector<uint16_t> kinds(m_samplesPerPixel - own, EXTRASAMPLE_UNSPECIFIED);
        // Six samples as separations have 4 of their own, leaving 2 entries; five samples as RGB
        // also leave 2.
        if (!TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(kinds.size()), kinds.data())) result = 7;
    }
    if (result == 1 && m_samplesPerPixel > 4) {
        // A built block takes precedence over the one read. The shared length matches it because
        // BuildResourceBlock sets both together and Read frees the built block before storing its
        // own length.
        if (m_builtBlock && m_resourceBlockLength > 0) {
            TIFFSetField(t, kAdobeImageTagPhotoshop, m_resourceBlockLength, m_builtBlock);
        } else if (!m_resourceBlock.empty()) {
            TIFFSetField(t, kAdobeImageTagPhotoshop, uint32_t(m_resourceBlock.size()), m_resourceBlock.data());
        }
    }
    for (uint32_t row = 0; result == 1 && row < m_height; ++row) {
        if (TIFFWriteScanline(t, m_pixels + row * stride, row, 0) < 0) {
            AdobeImageLog(std::string(path) + ": row " + std::to_string(row) + " cannot be written");
            result = 7;
        }
    }
    // TIFFClose returns nothing, so pending data is flushed first, while a failed write can still
    // change the result.
    if (result == 1 && !TIFFFlush(t)) result = 7;
    TIFFClose(t);
    m_tiff = nullptr;
    return result;
}

// ---------------------------------------------------------------- conversion

int32_t AdobeImage::PrepareConversion(uint16_t channels, const std::vector<std::string>& names,
                                      const std::vector<ImageResourceDisplayInfoStructureObsolete>& colours) {
    // Set first, because RowBytes and the resource block functions below work from the new channel
    // count.
    m_samplesPerPixel = channels;
    // One channel is a grey image (MinIsBlack), three RGB, any other count
    // separations.
    m_photometric = channels == 3 ? PHOTOMETRIC_RGB : channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_SEPARATED;
    if (m_sourcePixels) _TIFFfree(m_sourcePixels);
    // Ownership moves without a copy: the old pixels become the source and any earlier source is
    // gone. If a later step fails, the source stays available. The new buffer's contents are
    // undefined until the caller fills it.
    m_sourcePixels = m_pixels;
    m_sourceBytes = m_pixelBytes;
    m_pixels = nullptr;
    m_pixelBytes = 0;
    const uint64_t bytes = RowBytes() * m_height;
    if (RowBytes() != 0 && bytes / RowBytes() == m_height) m_pixels = AllocateBuffer(bytes);
    if (!m_pixels) return 4;
    m_pixelBytes = bytes;
    if (channels <= 4) return 2;
    if (!BuildResourceBlock(names, colours)) return 4;
    // The built block is read back through the parser as a check, which also refills the name and
    // colour lists from its bytes.
    return ParseResourceBlock(m_builtBlock, m_resourceBlockLength) == 0 ? 2 : 4;
}

bool AdobeImage::BuildResourceBlock(const std::vector<std::string>& names,
                                    const std::vector<ImageResourceDisplayInfoStructureObsolete>& colours) {
    // The lists are stored before any check, so they are replaced even when the build is refused.
    m_channelNames = names;
    m_channelColours = colours;
    if (m_samplesPerPixel <= 4) {
        if (m_builtBlock) _TIFFfree(m_builtBlock);
        m_builtBlock = nullptr;
        m_resourceBlockLength = 0;
        return true;
    }
    const size_t extra = m_samplesPerPixel - 4u;
    // Longer lists are accepted; entries past the extra channels do not go into the block.
    if (names.size() < extra || colours.size() < extra) return false;
    uint32_t namesSize = 0;
    for (size_t e = 0; e < extra; ++e) {
        // The length is stored in one byte.
        if (names[e].size() > 255) return false;
        // Names of 6 and 5 letters give 7 + 6 = 13, an odd size that gets a pad byte below without
        // being counted in it.
        namesSize += 1 + uint32_t(names[e].size());
    }
    std::vector<uint8_t>& out = m_blockBytes;
    out.clear();
    const uint8_t signature[] = {'8', 'B', 'I', 'M'};
    out.insert(out.end(), signature, signature + 4);
    AdobeImagePut16(out, kAdobeImageChannelNames);
    // An empty resource name: a zero length byte and its pad.
    AdobeImagePut16(out, 0);
    AdobeImagePut32(out, namesSize);
    for (size_t e = 0; e < extra; ++e) {
        out.push_back(uint8_t(names[e].size()));
        out.insert(out.end(), names[e].begin(), names[e].end());
    }
    if (namesSize & 1u) out.push_back(0);
    out.insert(out.end(), signature, signature + 4);
    AdobeImagePut16(out, kAdobeImageDisplayInfo);
    AdobeImagePut16(out, 0);
    // A multiple of 14 is even, so this resource needs no pad byte.
    AdobeImagePut32(out, uint32_t(extra * kAdobeImageDisplayRecordBytes));
    for (size_t e = 0; e < extra; ++e) {
        const ImageResourceDisplayInfoStructureObsolete& r = colours[e];
        // Lab is written whatever the record's own colour space says, and the fourth component and
        // the filler are written as zero.
        AdobeImagePut16(out, 7);
        for (int k = 0; k < 3; ++k) AdobeImagePut16(out, static_cast<uint16_t>(r.color[k]));
        AdobeImagePut16(out, 0);
        AdobeImagePut16(out, r.opacity);
        out.push_back(r.kind);
        out.push_back(0);
    }
    // The new block is complete before the old one is freed, so a failed allocation keeps the
    // previous block and its length.
    uint8_t* block = AllocateBuffer(out.size());
    if (!block) return false;
    std::memcpy(block, out.data(), out.size());
    if (m_builtBlock) _TIFFfree(m_builtBlock);
    m_builtBlock = block;
    // With the 6- and 5-letter names: two 12-byte headers, 13 + 1 bytes of names and 28 of colours
    // make 66.
    m_resourceBlockLength = uint32_t(out.size());
    return true;
}

// The side counts bytes, not pixels. For 3 x 3 pixels of four bytes a caller passes 6, since 6 x 6
// = 36 = 9 x 4. The old pixels are freed first, so after a failure the image has none, and the new
// bytes are not initialised.
bool AdobeImage::AllocateSquareBuffer(int side) {
    if (m_pixels) _TIFFfree(m_pixels);
    m_pixels = nullptr;
    m_pixelBytes = 0;
    if (side <= 0) return false;
    const uint64_t bytes = uint64_t(side) * uint64_t(side);
    m_pixels = AllocateBuffer(bytes);
    if (!m_pixels) return false;
    m_pixelBytes = bytes;
    return true;
}
