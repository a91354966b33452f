/*
 * Turns a PNG or JPEG held in memory into a PNG matched to the main display's ICC profile. The
 * reader recognises the format, checks declared lengths, opens the codec and hands out rows;
 * SLConvertImageToPNG takes them band by band through a SLColorConversion into a writer that fills
 * the output vector. The controller opens the image and picks its source profile on construction,
 * and fetches the display profile when a conversion is asked for. Reader and writer each keep
 * their codec in a State, where a failure lasts until Open or Start builds a new one. Rows only
 * move forward, from first to last.
 */
#include "ColorConverterController.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>

#include "API/zuApi.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include <mutex>
#include "SLReviewLog.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"
#include "qvpDisplay.h"
#include "qvpPaths.h"
#include "qvpPlist.h"
#include "qvpSystemLog.h"

// The codecs' states, which the reader's and the writer's State (declared in
// the header) hold. They stay outside the anonymous namespace: compiled within
// a unity batch, a State holding a member of an anonymous type draws gcc's
// -Wsubobject-linkage.
struct SLPngReadState {
    // Borrowed, not copied: the caller's buffer must stay in place until the last row has been
    // read.
    const uint8_t* data;
    size_t size;
    size_t position;
    // Filled by SLPngError just before it jumps. It lives in the State and not in a jumping frame,
    // so the setjmp branch can still read it.
    std::string error;
};

struct SLPngWriteState {
    // Borrowed from Start's caller, who must keep the vector alive and untouched until the last
    // row is written.
    std::vector<uint8_t>* out;
    std::string error;
};

struct SLJpegError {
    // Must stay the first member: libjpeg hands back a pointer to the manager, and SLJpegErrorExit
    // casts that pointer to the whole struct.
    jpeg_error_mgr manager;
    // Valid only while the member that called setjmp is still running, which is why OpenJpeg and
    // ReadJpegRows each set it again.
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// ---- PNG ----

namespace {

// Feeds libpng from memory. The position starts at 0 and grows only by counts checked here, so it
// never passes the size and the subtraction cannot wrap. With 10 bytes in all and 8 consumed, a
// request for 3 ends in an error and copies nothing.
void SLPngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* s = static_cast<SLPngReadState*>(png_get_io_ptr(png));
    if (count > s->size - s->position) png_error(png, "truncated PNG data");
    std::memcpy(out, s->data + s->position, count);
    s->position += count;
}

// libpng requires that its error handler does not return, so this always leaves by the jump to the
// setjmp of the member at work. The text is stored first because that branch builds its message
// from it.
void SLPngError(png_structp png, png_const_charp message) {
    auto* s = static_cast<SLPngReadState*>(png_get_error_ptr(png));
    if (s) s->error = message ? message : "PNG error";
    png_longjmp(png, 1);
}

// Used for reading and writing alike; without a handler of its own libpng prints its warnings to
// stderr.
void SLPngWarning(png_structp, png_const_charp) {}

// The largest chunk the reader takes, pixel data aside.
const uint32_t kSLPngChunkLimit = 16u << 20;

// PNG stores lengths with the high byte first: 00 00 01 02 gives 258. The casts come before the
// shifts because a byte promoted to int could overflow when shifted by 24.
uint32_t SLBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Walks the chunks' declared lengths before the reader sees them. The reader
// allocates a text, palette, calibration or metadata chunk at its declared
// length before reading it, and takes a length above its limit for a warning
// only; so every chunk but the pixel data must lie whole within the file and
// the limit. Pixel data cut short is left to the rows, which then fail.
bool SLPngChunksFit(const uint8_t* bytes, size_t size, std::string& error) {
    // Passes over the signature. At least eight bytes must have been given, as Open's signature
    // test ensures, or the subtraction below would wrap.
    size_t at = 8;
    while (size - at >= 8) {
        const uint32_t length = SLBigEndian32(bytes + at);
        const uint8_t* type = bytes + at + 4;
        // What follows the length and type fields. Data and its four CRC bytes must fit in it:
        // with 20 bytes from the chunk's start, 12 are left, so a declared length of 8 passes and
        // 9 does not.
        const size_t left = size - at - 8;
        const bool pixels = std::memcmp(type, "IDAT", 4) == 0;
        if (pixels && size_t(length) + 4 > left) return true;
        if (!pixels && (length > kSLPngChunkLimit || size_t(length) + 4 > left)) {
            std::string name;
            for (int i = 0; i < 4; ++i) {
                const char c = char(type[i]);
                // Anything but a letter becomes a question mark, so a damaged type field cannot
                // put control characters into the message.
                name += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
            }
            char text[160];
            std::snprintf(text, sizeof text, "chunk \"%s\" declares %u bytes, above %s", name.c_str(), unsigned(length),
                          length > kSLPngChunkLimit ? "the chunk limit" : "what the file holds");
            error = text;
            return false;
        }
        if (std::memcmp(type, "IEND", 4) == 0) return true;
        // Twelve bytes are the length, type and CRC fields. The check above has shown that they
        // and the data fit, so the position cannot pass the size.
        at += size_t(length) + 12;
    }
    return true;
}

void SLPngWrite(png_structp png, png_bytep data, png_size_t count) {
    auto* s = static_cast<SLPngWriteState*>(png_get_io_ptr(png));
    s->out->insert(s->out->end(), data, data + count);
}
void SLPngFlush(png_structp) {}
// Separate from SLPngError because the error pointer of a write struct is a SLPngWriteState;
// registering the other handler would cast it to the wrong type.
void SLPngWriteError(png_structp png, png_const_charp message) {
    auto* s = static_cast<SLPngWriteState*>(png_get_error_ptr(png));
    if (s) s->error = message ? message : "PNG error";
    png_longjmp(png, 1);
}

// ---- JPEG ----

void SLJpegErrorExit(j_common_ptr cinfo) {
    // The message field has the JMSG_LENGTH_MAX bytes that format_message may fill. As with
    // libpng, the library does not expect this handler to return, so it must end in a jump.
    auto* e = reinterpret_cast<SLJpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}
// Replaces libjpeg's default output, which prints to stderr; fatal errors still arrive through
// SLJpegErrorExit.
void SLJpegOutput(j_common_ptr) {}

// Walks the markers before the decoder sees them: every segment must lie
// within the file (the decoder allocates a saved marker at its declared
// length). Entropy-coded data is passed over to its next marker; the walk
// ends at the end of the image or of the file.
bool SLJpegMarkersFit(const uint8_t* bytes, size_t size, std::string& error) {
    // Starts after the two bytes of the start-of-image marker, which Open has already matched.
    size_t at = 2;
    for (;;) {
        const void* next = at < size ? std::memchr(bytes + at, 0xFF, size - at) : nullptr;
        if (!next) return true;
        at = size_t(static_cast<const uint8_t*>(next) - bytes);
        while (at < size && bytes[at] == 0xFF) ++at;
        if (at >= size) return true;
        // A marker may be preceded by any number of 0xFF fill bytes; the loop above has skipped
        // them, so this is the first byte that names the marker.
        const uint8_t marker = bytes[at++];
        if (marker == 0xD9) return true;
        // Stuffed bytes, restart markers and the other markers without a segment.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (size - at < 2) return true;
        // The length counts its own two bytes but not the marker, so it is compared with what is
        // left from the length field on. FF E2 00 10 declares 16 bytes: two of length and 14 of
        // data.
        const size_t length = size_t(bytes[at]) << 8 | bytes[at + 1];
        if (length > size - at) {
            char text[160];
            std::snprintf(text, sizeof text, "marker 0x%02X declares %zu bytes, above what the file holds", marker,
                          length);
            error = text;
            return false;
        }
        // Even a declared length of 0 cannot stall the walk, since the marker itself has been
        // consumed and the next search starts behind it.
        at += length;
    }
}

}  // namespace

// The reader's decoder state. The libraries report errors by long jumps:
// every member that calls into them sets its own jump target and keeps no
// object with a destructor alive across the calls.
struct SLImageReader::State {
    enum class Kind { None, Png, Jpeg };
    // Stays None until an open has succeeded in full; RowsLeft and ReadRows treat None as having
    // no image.
    Kind kind = Kind::None;
    bool failed = false;
    // Raised by ReadRows after a successful read, so ReadPngRows and ReadJpegRows still see the
    // number of the first row they have to deliver.
    uint32_t rowsRead = 0;
    SLRasterImage layout;
    // PNG
    SLPngReadState pngSource{nullptr, 0, 0, {}};
    png_structp png = nullptr;
    png_infop info = nullptr;
    // An interlaced PNG is decoded whole at its first rows (every pass
    // touches every row); its rows come from here. Until then the size it
    // will take is known, so the image budget can count it first.
    bool isInterlaced = false;
    std::vector<uint8_t> interlaced;
    // JPEG
    jpeg_decompress_struct cinfo;
    SLJpegError jerr;
    bool jpegCreated = false;
    bool invertCMYK = false;

    // Releases whatever was set up, also after an open that failed half way; the png pointer and
    // jpegCreated tell which library has something to free.
    ~State() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (jpegCreated) jpeg_destroy_decompress(&cinfo);
    }

    // Marks the State as failed for good and returns false, so that callers can return its result
    // directly.
    bool Fail(std::string& error, const std::string& message) {
        failed = true;
        error = message;
        return false;
    }

    bool OpenPng(const uint8_t* bytes, size_t size, uint64_t maxPixels, std::string& error) {
        std::string walk;
        if (!SLPngChunksFit(bytes, size, walk)) return Fail(error, "PNG: " + walk);
        // Must be filled before the read struct is created, because its address becomes the error
        // pointer there and the input pointer later. The State sits on the heap behind a
        // unique_ptr, so that address does not change.
        pngSource = SLPngReadState{bytes, size, 0, {}};
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngSource, SLPngError, SLPngWarning);
        if (!png) return Fail(error, "cannot start the PNG reader");
        info = png_create_info_struct(png);
        // The first pass through setjmp gives 0 and goes on; a libpng error further down in this
        // member returns here a second time with another value and takes the failure branch.
        if (!info || setjmp(png_jmpbuf(png)))
            return Fail(error, "PNG: " + (pngSource.error.empty() ? std::string("cannot be read") : pngSource.error));
        png_set_read_fn(png, &pngSource, SLPngRead);
        // Caps each side at 1,048,576 pixels on its own, so a very long thin image is refused even
        // when its pixel count is below maxPixels.
        png_set_user_limits(png, 1u << 20, 1u << 20);
        png_set_chunk_malloc_max(png, kSLPngChunkLimit);
        png_read_info(png, info);
        png_uint_32 width = png_get_image_width(png, info);
        png_uint_32 height = png_get_image_height(png, info);
        // Widened before multiplying: 70,000 x 70,000 is 4,900,000,000, which would wrap in 32
        // bits. The jump leads to the failure branch above, which reports the stored text.
        if (uint64_t(width) * uint64_t(height) > maxPixels) {
            pngSource.error =
                "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is above the limit";
            png_longjmp(png, 1);
        }
        int colourType = png_get_color_type(png, info);
        int depth = png_get_bit_depth(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 profileSize = 0;
        // The pointers lead into memory owned by the info struct, so the profile is copied into
        // the layout here.
        if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) && profile && profileSize)
            layout.iccProfile.assign(profile, profile + profileSize);
        // These requests must come before png_read_update_info, which applies them to the info
        // queried afterwards. They leave gray or RGB, with or without alpha, at 8 or 16 bits a
        // sample. A 2-bit gray level of 1, for example, becomes 85, and palette indices become
        // RGB.
        if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (depth == 16) png_set_swap(png);  // native order on little-endian hosts
        isInterlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
        if (isInterlaced) png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // Asked for again because the transformations change the answer: a palette image with
        // transparency now reports RGB with alpha.
        int outType = png_get_color_type(png, info);
        layout.width = width;
        layout.height = height;
        layout.bitsPerSample = png_get_bit_depth(png, info) == 16 ? 16 : 8;
        layout.alpha = (outType & PNG_COLOR_MASK_ALPHA) != 0;
        layout.model = (outType & PNG_COLOR_MASK_COLOR) ? SLColourModel::RGB : SLColourModel::Gray;
        // Callers size their buffers by the layout while libpng writes rows of its own length, so
        // the two must agree before a row is read.
        if (png_get_rowbytes(png, info) != layout.RowBytes()) {
            pngSource.error = "unexpected PNG row layout";
            png_longjmp(png, 1);
        }
        kind = Kind::Png;
        return true;
    }

    // The buffer must hold count rows of RowBytes each; ReadRows has already checked the count
    // against the rows left.
    bool ReadPngRows(uint8_t* rows, uint32_t count, std::string& error) {
        const size_t rowBytes = layout.RowBytes();
        // A new jump target is needed on every call, since the frame that set the one in OpenPng
        // has returned.
        if (setjmp(png_jmpbuf(png)))
            return Fail(error, "PNG: " + (pngSource.error.empty() ? std::string("cannot be read") : pngSource.error));
        if (isInterlaced) {
            if (interlaced.empty()) {
                interlaced.assign(rowBytes * layout.height, 0);
                // Each pass fills in only some pixels and leaves the others as they are, so every
                // pass must be given the same row addresses again.
                for (int pass = png_set_interlace_handling(png); pass > 0; --pass)
                    for (png_uint_32 y = 0; y < layout.height; ++y)
                        png_read_row(png, interlaced.data() + size_t(y) * rowBytes, nullptr);
                png_read_end(png, nullptr);
            }
            std::memcpy(rows, interlaced.data() + size_t(rowsRead) * rowBytes, size_t(count) * rowBytes);
            return true;
        }
        for (uint32_t y = 0; y < count; ++y) png_read_row(png, rows + size_t(y) * rowBytes, nullptr);
        // Reads the chunks behind the pixel data once the last row is out; an error among them
        // makes this last read fail.
        if (rowsRead + count == layout.height) png_read_end(png, nullptr);
        return true;
    }

    bool OpenJpeg(const uint8_t* bytes, size_t size, uint64_t maxPixels, std::string& error) {
        std::string walk;
        if (!SLJpegMarkersFit(bytes, size, walk)) return Fail(error, "JPEG: " + walk);
        std::memset(&cinfo, 0, sizeof cinfo);
        // The error manager and the jump target must be in place before jpeg_create_decompress,
        // which can itself report an error.
        cinfo.err = jpeg_std_error(&jerr.manager);
        jerr.manager.error_exit = SLJpegErrorExit;
        jerr.manager.output_message = SLJpegOutput;
        jerr.message[0] = 0;
        if (setjmp(jerr.jump))
            return Fail(error, std::string("JPEG: ") + (jerr.message[0] ? jerr.message : "cannot be read"));
        jpegCreated = true;  // destroying a zeroed decompressor is safe
        jpeg_create_decompress(&cinfo);
        // jpeg_mem_src takes its size as unsigned long, which has 32 bits on some platforms; a
        // larger size would be cut off silently by the cast.
        if (size > 0xFFFFFFFFu) {
            std::strcpy(jerr.message, "file too large");
            std::longjmp(jerr.jump, 1);
        }
        jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
        // Keeps the APP2 segments, which carry ICC profiles. It has to be asked for before the
        // header is read, or jpeg_read_icc_profile would find nothing.
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        if (uint64_t(cinfo.image_width) * cinfo.image_height > maxPixels) {
            std::snprintf(jerr.message, sizeof jerr.message, "image of %u x %u pixels is above the limit",
                          cinfo.image_width, cinfo.image_height);
            std::longjmp(jerr.jump, 1);
        }
        JOCTET* icc = nullptr;
        unsigned int iccSize = 0;
        // The library joins a profile split over several segments into one malloc'ed block, which
        // belongs to the caller and is freed after the copy.
        if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize) && icc) {
            layout.iccProfile.assign(icc, icc + iccSize);
            std::free(icc);
        }
        // The output space must be chosen between reading the header and starting the
        // decompressor. YCCK is only brought to CMYK, as libjpeg has no conversion from there to
        // RGB; the ICC conversion does the rest.
        switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; layout.model = SLColourModel::Gray; break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo.out_color_space = JCS_CMYK;
            layout.model = SLColourModel::CMYK;
            // Files with an Adobe marker store CMYK inverted by convention; ReadJpegRows turns the
            // samples round.
            invertCMYK = cinfo.saw_Adobe_marker;
            break;
        default: cinfo.out_color_space = JCS_RGB; layout.model = SLColourModel::RGB; break;
        }
        // The output size and component count read below are settled by this call.
        jpeg_start_decompress(&cinfo);
        layout.width = cinfo.output_width;
        layout.height = cinfo.output_height;
        layout.bitsPerSample = 8;
        layout.alpha = false;
        // ReadJpegRows lays out its rows by the layout's RowBytes, so a different component count
        // would make the decoder write past them.
        if (cinfo.output_components != layout.Channels()) {
            std::strcpy(jerr.message, "unexpected JPEG component count");
            std::longjmp(jerr.jump, 1);
        }
        kind = Kind::Jpeg;
        return true;
    }

    bool ReadJpegRows(uint8_t* rows, uint32_t count, std::string& error) {
        if (setjmp(jerr.jump))
            return Fail(error, std::string("JPEG: ") + (jerr.message[0] ? jerr.message : "cannot be read"));
        const size_t rowBytes = layout.RowBytes();
        for (uint32_t y = 0; y < count; ++y) {
            JSAMPROW row = rows + size_t(y) * rowBytes;
            // Rows are fetched singly, so any result but 1 means that no row came; the jump reuses
            // the failure branch above.
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
                std::strcpy(jerr.message, "no more rows");
                std::longjmp(jerr.jump, 1);
            }
        }
        // Runs over the rows just read and no others, so no row is inverted twice. A stored 255
        // becomes 0 and a stored 55 becomes 200.
        if (invertCMYK)
            for (size_t i = 0; i < size_t(count) * rowBytes; ++i) rows[i] = uint8_t(255 - rows[i]);
        if (rowsRead + count == layout.height) jpeg_finish_decompress(&cinfo);
        return true;
    }
};

SLImageReader::SLImageReader() : state_(std::make_unique<State>()) {}
SLImageReader::~SLImageReader() = default;

// Starts over with a new State, so one reader can be opened again and again. References obtained
// earlier from Layout() end with the old State. The bytes are not copied and must outlive the
// reading. After a failure the layout is reset to its default, whichever step failed.
bool SLImageReader::Open(const uint8_t* bytes, size_t size, uint64_t maxPixels, std::string& error) {
    state_ = std::make_unique<State>();
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bool ok = false;
    if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0)
        ok = state_->OpenPng(bytes, size, maxPixels, error);
    else if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        ok = state_->OpenJpeg(bytes, size, maxPixels, error);
    else
        state_->Fail(error, "not a PNG or JPEG image");
    if (!ok) state_->layout = SLRasterImage();
    return ok;
}

const SLRasterImage& SLImageReader::Layout() const { return state_->layout; }

// Gives 0 after the last row and also after a failure, so a loop on it ends in both cases;
// ReadRows' result tells them apart.
uint32_t SLImageReader::RowsLeft() const {
    return state_->kind == State::Kind::None || state_->failed ? 0 : state_->layout.height - state_->rowsRead;
}

size_t SLImageReader::HeldBytes() const {
    const State& s = *state_;
    // Counts memory not yet taken: an interlaced 8-bit RGBA image of 1000 x 1000 reports 4,000,000
    // bytes before its first rows are read.
    if (s.isInterlaced && !s.failed && s.interlaced.empty()) return s.layout.RowBytes() * s.layout.height;
    return s.interlaced.capacity();
}

bool SLImageReader::ReadRows(uint8_t* rows, uint32_t count, std::string& error) {
    State& s = *state_;
    if (s.kind == State::Kind::None || s.failed) {
        error = "no image to read";
        return false;
    }
    // The rows read never exceed the height, so the subtraction cannot wrap. Asking for too many
    // is a lasting failure, not a short read.
    if (count > s.layout.height - s.rowsRead) return s.Fail(error, "more rows asked than the image has left");
    const bool ok = s.kind == State::Kind::Png ? s.ReadPngRows(rows, count, error) : s.ReadJpegRows(rows, count, error);
    if (ok) s.rowsRead += count;
    return ok;
}

// Decodes the whole image in one go. The result is reset first and filled only when every row has
// been read, so a failure never leaves a partial picture.
bool SLDecodeImage(const uint8_t* bytes, size_t size, uint64_t maxPixels, SLRasterImage& image, std::string& error) {
    image = SLRasterImage();
    SLImageReader reader;
    if (!reader.Open(bytes, size, maxPixels, error)) return false;
    SLRasterImage decoded = reader.Layout();
    decoded.pixels.resize(decoded.RowBytes() * decoded.height);
    if (!reader.ReadRows(decoded.pixels.data(), decoded.height, error)) return false;
    image = std::move(decoded);
    return true;
}

struct SLPngWriter::State {
    SLPngWriteState sink{nullptr, {}};
    png_structp png = nullptr;
    png_infop info = nullptr;
    SLRasterImage layout;
    uint32_t rowsWritten = 0;
    bool failed = false;

    ~State() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    // Also empties the caller's vector, so a broken PNG is never left behind. The pointer is null
    // until Start has set it.
    bool Fail(std::string& error, const std::string& message) {
        failed = true;
        error = message;
        if (sink.out) sink.out->clear();
        return false;
    }
};

SLPngWriter::SLPngWriter() : state_(std::make_unique<State>()) {}
SLPngWriter::~SLPngWriter() = default;

bool SLPngWriter::Start(const SLRasterImage& layout, const std::vector<uint8_t>& iccProfile, std::vector<uint8_t>& out,
                        std::string& error) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    out.clear();
    s.sink.out = &out;
    // PNG has no CMYK type, and its sides are 31-bit numbers of at least 1.
    if (layout.model == SLColourModel::CMYK || layout.width == 0 || layout.height == 0 || layout.width > 0x7FFFFFFFu ||
        layout.height > 0x7FFFFFFFu || (layout.bitsPerSample != 8 && layout.bitsPerSample != 16))
        return s.Fail(error, "image cannot be written as PNG");
    // The size and format are kept for WriteRows; the pixels arrive there and are not needed here.
    s.layout = layout;
    s.layout.pixels.clear();
    // Room for a reply that does not compress at all (its filter bytes, the
    // deflate blocks' and chunks' overhead included), so that the output is
    // never moved while it grows: pages that are only reserved cost nothing.
    const size_t raw = (layout.RowBytes() + 1) * layout.height;
    // For 1000 x 1000 pixels of 8-bit RGB, raw is 3,001 x 1,000 = 3,001,000 bytes, and the
    // reservation is 3,001,000 + 11,722 + 65,536 = 3,078,258 bytes plus the profile.
    out.reserve(raw + raw / 256 + iccProfile.size() + 65536);
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.sink, SLPngWriteError, SLPngWarning);
    if (!s.png) return s.Fail(error, "cannot start the PNG writer");
    s.info = png_create_info_struct(s.png);
    // Serves the libpng calls up to the end of Start; WriteRows sets its own target.
    if (!s.info || setjmp(png_jmpbuf(s.png))) return s.Fail(error, "PNG: " + s.sink.error);
    png_set_write_fn(s.png, &s.sink, SLPngWrite, SLPngFlush);
    int type = layout.model == SLColourModel::Gray ? (layout.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                                   : (layout.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(s.png, s.info, layout.width, layout.height, layout.bitsPerSample, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast settings: the reply is shown at once and thrown away, so speed
    // matters more than its size. (Run lengths alone write a third faster
    // but make noisy replies larger than the outgoing queue allows.)
    png_set_compression_level(s.png, 1);
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    // Has to be set before png_write_info, which writes the header chunks, the profile among them,
    // ahead of the pixels.
    if (!iccProfile.empty())
        png_set_iCCP(s.png, s.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, iccProfile.data(),
                     static_cast<png_uint_32>(iccProfile.size()));
    png_write_info(s.png, s.info);
    // Must follow png_write_info: libpng accepts the byte swap only once the write struct knows
    // its bit depth, and ignores it before that. The samples arrive in little-endian order, while
    // PNG stores the high byte first.
    if (layout.bitsPerSample == 16) png_set_swap(s.png);
    return true;
}

// The rows must have the layout given to Start, packed without gaps; their length is not passed
// and so cannot be checked here.
bool SLPngWriter::WriteRows(const uint8_t* rows, uint32_t count, std::string& error) {
    State& s = *state_;
    if (!s.png || s.failed) {
        error = "no PNG to write";
        return false;
    }
    if (count > s.layout.height - s.rowsWritten) return s.Fail(error, "more rows than the PNG has left");
    if (setjmp(png_jmpbuf(s.png))) return s.Fail(error, "PNG: " + s.sink.error);
    const size_t rowBytes = s.layout.RowBytes();
    for (uint32_t y = 0; y < count; ++y) png_write_row(s.png, const_cast<png_bytep>(rows + size_t(y) * rowBytes));
    s.rowsWritten += count;
    // Writes the closing chunk. Until the last row has come, the output vector holds an unfinished
    // PNG.
    if (s.rowsWritten == s.layout.height) png_write_end(s.png, nullptr);
    return true;
}

// The row count is raised before png_write_end runs, so the count alone does not prove a complete
// file; an error in that call sets the failed flag, which is tested as well.
bool SLPngWriter::Finished() const { return state_->png && !state_->failed && state_->rowsWritten == state_->layout.height; }

bool SLEncodePNG(const SLRasterImage& image, const std::vector<uint8_t>& iccProfile, std::vector<uint8_t>& out,
                 std::string& error) {
    // WriteRows reads RowBytes times height bytes without knowing the vector's length, so the size
    // is settled here.
    if (image.pixels.size() != image.RowBytes() * image.height || image.model == SLColourModel::CMYK) {
        out.clear();
        error = "image cannot be written as PNG";
        return false;
    }
    SLPngWriter writer;
    return writer.Start(image, iccProfile, out, error) && writer.WriteRows(image.pixels.data(), image.height, error);
}

bool SLProfileDescription(const std::vector<uint8_t>& profile, std::string& description) {
    // An ICC header has 128 bytes and the tag count four more, so nothing shorter can hold a tag
    // table. The upper limit keeps the size within the 32-bit length given to the stream.
    if (profile.size() < 132 || profile.size() > 0x7FFFFFFF) return false;
    static std::once_flag registered;
    // Registers the tag factory once for the process, even when several threads ask for
    // descriptions at the same time.
    std::call_once(registered,
                   [] { qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance()); });
    try {
        std::vector<uint8_t> copy = profile;
        qvMemoryStreamPtr stream =
            qvMemoryStream::Create(copy.data(), static_cast<uint32_t>(copy.size()), true, false);
        qvICCProfilePtr p = qvICCProfile::Create(stream, false);
        qvICCTagPtr tag = p->GetTag(qvICCSignature("desc"));
        description.clear();
        // A tag that is not a string tag leaves the description empty, yet the result is true: the
        // profile counts as readable but unnamed. Trailing zero bytes are dropped below because
        // the constructor compares the name exactly.
        if (auto* text = dynamic_cast<qvICCStringTag*>(tag.Get())) description = text->GetString();
        while (!description.empty() && description.back() == '\0') description.pop_back();
        return true;
    } catch (const qvException&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Pixels go through the engine a tile at a time, so the scratch lists (the
// double lists of 16-bit images above all) stay small whatever the image.
// 8-bit tiles are larger: their scratch is three bytes a pixel, and each call
// sets up its model, separator and byte steps anew.
constexpr size_t kSLConversionTilePixels = size_t(1) << 15;
constexpr size_t kSLConversionByteTilePixels = size_t(1) << 20;
// Passed for both the source and the destination side in every engine call here, so that the 8-bit
// and 16-bit paths agree.
constexpr int32_t kSLConversionRelative = 1;

// A key or profile handle of the engine, released on leaving.
struct SLZuRelease {
    void operator()(zuHandle* h) const {
        if (h) zuRelease(h);
    }
};
using SLZuHandlePtr = std::unique_ptr<zuHandle, SLZuRelease>;

// An engine status other than 0 ends the conversion with the call's name and
// the engine's message.
void SLZuCheck(zuHandle* key, zuStatus status, const char* call) {
    // The message is optional: when the engine offers none, the exception carries just the call's
    // name and the status, as in "zuApplyProfileABx failed with status 5".
    if (status == 0) return;
    const char* message = nullptr;
    int32_t code = 0;
    std::string text = std::string(call) + " failed with status " + std::to_string(status);
    if (zuGetLastError(key, &code, &message) == 0 && message && *message) text += ": " + std::string(message);
    throw qvException(status, text, QV_HERE);
}

SLZuHandlePtr SLZuLoadProfile(zuHandle* key, const std::vector<uint8_t>& bytes, const char* which) {
    // The lower bound is the length of an ICC header; the upper one keeps the size within the
    // list's 32-bit field.
    if (bytes.size() < 128 || bytes.size() > 0xFFFFFFFFu)
        throw qvException(28, std::string("the ") + which + " profile has an impossible size of " +
                                  std::to_string(bytes.size()) + " bytes",
                          QV_HERE);
    zuByteList list{static_cast<uint32_t>(bytes.size()), 0, const_cast<uint8_t*>(bytes.data())};
    zuHandle* h = nullptr;
    SLZuCheck(key, zuLoadProfileFromBuffer(key, &list, &h), "zuLoadProfileFromBuffer");
    return SLZuHandlePtr(h);
}

// The conversion through the engine's exported profile calls: 8-bit pixels
// through the byte-list call (Lab in double precision between the two
// profiles), 16-bit pixels through the double-list calls, device values to
// Lab and Lab to device values. Each call takes its own key and its own
// profile handles, so conversions on several threads never wait for each
// other on a shared handle.
class SLEngineConversion : public SLColorConversion {
public:
    // Expects packed rows without padding, which the size check enforces. Source and destination
    // must be different objects, because the destination's format is overwritten before the
    // source's pixels are read. An exception can leave the destination partly filled.
    void Convert(const SLRasterImage& source, const std::vector<uint8_t>& sourceProfile,
                 const std::vector<uint8_t>& destinationProfile, SLRasterImage& destination) override {
        if (source.width == 0 || source.height == 0 || (source.bitsPerSample != 8 && source.bitsPerSample != 16) ||
            source.pixels.size() != source.RowBytes() * source.height)
            throw qvException(13, "the image to convert has an impossible layout", QV_HERE);
        // Declared ahead of the two profiles on purpose: locals are destroyed in reverse order, so
        // the profile handles are released before the key they were loaded with.
        SLZuHandlePtr key(zuCreateKey());
        if (!key) throw qvException(13, "zuCreateKey gave no key", QV_HERE);
        SLZuHandlePtr from = SLZuLoadProfile(key.get(), sourceProfile, "source");
        SLZuHandlePtr to = SLZuLoadProfile(key.get(), destinationProfile, "destination");
        uint32_t fromChannels = 0, pcsChannels = 0, toChannels = 0;
        SLZuCheck(key.get(), zuGetProfileNumChannels(key.get(), from.get(), &fromChannels, &pcsChannels),
                  "zuGetProfileNumChannels");
        SLZuCheck(key.get(), zuGetProfileNumChannels(key.get(), to.get(), &toChannels, &pcsChannels),
                  "zuGetProfileNumChannels");
        if (toChannels != 3)
            throw qvException(27, "the destination profile has " + std::to_string(toChannels) +
                                      " device channels; an RGB display profile is needed",
                              QV_HERE);
        const uint32_t imageChannels = uint32_t(source.ColourChannels());
        // A gray image under an RGB profile (an untagged gray image takes the
        // RGB resource) enters as equal R, G and B.
        const bool grayAsRGB = imageChannels == 1 && fromChannels == 3;
        if (imageChannels != fromChannels && !grayAsRGB)
            throw qvException(27, "the image has " + std::to_string(imageChannels) +
                                      " colour channels, its profile " + std::to_string(fromChannels),
                              QV_HERE);

        // The destination's pixel memory is reused: a caller converting
        // band after band keeps one buffer.
        SLRasterImage& out = destination;
        out.width = source.width;
        out.height = source.height;
        out.model = SLColourModel::RGB;
        out.alpha = source.alpha;
        out.bitsPerSample = source.bitsPerSample;
        out.iccProfile.clear();
        out.pixels.resize(out.RowBytes() * out.height);
        // By now the image has either as many colour channels as its profile or is gray under an
        // RGB profile. Gray under a gray profile goes through a table; 16-bit images of every kind
        // take the double lists, where ConvertWords repeats a gray sample itself.
        if (source.bitsPerSample == 8 && fromChannels == 1)
            ConvertGrayBytes(key.get(), from.get(), to.get(), source, out);
        else if (source.bitsPerSample == 8)
            ConvertBytes(key.get(), from.get(), to.get(), source, grayAsRGB, out);
        else
            ConvertWords(key.get(), from.get(), to.get(), source, fromChannels, out);
    }

private:
    static void ConvertBytes(zuHandle* key, zuHandle* from, zuHandle* to, const SLRasterImage& source, bool grayAsRGB,
                             SLRasterImage& out) {
        const size_t pixels = size_t(source.width) * source.height;
        const size_t inStride = size_t(source.Channels()), outStride = size_t(out.Channels());
        // At least 1, since Convert refuses an empty image, so the loop advances. With 2,500,000
        // pixels the tiles hold 1,048,576, 1,048,576 and 402,848.
        const size_t tile = std::min(pixels, kSLConversionByteTilePixels);
        // Alpha, a surplus channel of each point, takes no part in the
        // engine's call; gray needs its three channels spelled out.
        std::vector<uint8_t> expanded(grayAsRGB ? tile * 3 : 0);
        // Without alpha the engine writes straight into the output. With alpha its three-channel
        // result goes here first and is interleaved afterwards, as the output then has four bytes
        // a pixel.
        std::vector<uint8_t> colour(out.alpha ? tile * 3 : 0);
        for (size_t first = 0; first < pixels; first += tile) {
            const size_t n = std::min(tile, pixels - first);
            const uint8_t* in = source.pixels.data() + first * inStride;
            // The first field is the number of channels in a point, alpha included, and the second
            // the number of points.
            zuByteList inList{uint32_t(inStride), uint32_t(n), const_cast<uint8_t*>(in)};
            if (grayAsRGB) {
                for (size_t i = 0; i < n; ++i)
                    expanded[3 * i] = expanded[3 * i + 1] = expanded[3 * i + 2] = in[i * inStride];
                inList = zuByteList{3, uint32_t(n), expanded.data()};
            }
            uint8_t* target = out.alpha ? colour.data() : out.pixels.data() + first * outStride;
            zuByteList outList{3, uint32_t(n), target};
            SLZuCheck(key,
                      zuApplyProfilesABxBAxByteBuffer(key, from, kSLConversionRelative, &inList, to,
                                                      kSLConversionRelative, &outList),
                      "zuApplyProfilesABxBAxByteBuffer");
            if (out.alpha) {
                uint8_t* o = out.pixels.data() + first * outStride;
                for (size_t i = 0; i < n; ++i) {
                    o[4 * i] = colour[3 * i];
                    o[4 * i + 1] = colour[3 * i + 1];
                    o[4 * i + 2] = colour[3 * i + 2];
                    // Alpha is the source's last channel and is copied unconverted: for gray with
                    // alpha the stride is 2, so pixel i has it at 2i + 1.
                    o[4 * i + 3] = in[i * inStride + inStride - 1];
                }
            }
        }
    }

    // A gray image under a gray profile. The byte-list call takes no
    // one-channel profile without tables, so the 256 gray levels go through
    // the double-list calls (the one-channel model) once, and the pixels
    // through that table; bytes as the byte-list call rounds them.
    static void ConvertGrayBytes(zuHandle* key, zuHandle* from, zuHandle* to, const SLRasterImage& source,
                                 SLRasterImage& out) {
        std::vector<double> levels(256), lab(256 * 3), result(256 * 3);
        for (int v = 0; v < 256; ++v) levels[size_t(v)] = double(v) / 255.0;
        zuDoubleList levelList{1, 256, levels.data()};
        zuDoubleList labList{3, 256, lab.data()};
        zuDoubleList resultList{3, 256, result.data()};
        SLZuCheck(key, zuApplyProfileABx(key, &levelList, from, kSLConversionRelative, &labList), "zuApplyProfileABx");
        SLZuCheck(key, zuApplyProfileBAx(key, &labList, to, kSLConversionRelative, &resultList), "zuApplyProfileBAx");
        uint8_t table[256][3];
        for (size_t v = 0; v < 256; ++v)
            for (size_t c = 0; c < 3; ++c) {
                // Adding a half rounds to the nearest byte: 0.5 gives 128.0 and so 128, while 1.2
                // gives 306.5 and is held at 255. The range test comes before the cast because
                // converting an out-of-range double to a byte is undefined.
                const double x = result[3 * v + c] * 255.0 + 0.5;  // NaN to 0
                table[v][c] = x >= 0.0 ? uint8_t(x < 255.0 ? x : 255.0) : 0;
            }
        const size_t pixels = size_t(source.width) * source.height;
        const size_t inStride = size_t(source.Channels()), outStride = size_t(out.Channels());
        const uint8_t* in = source.pixels.data();
        uint8_t* o = out.pixels.data();
        for (size_t i = 0; i < pixels; ++i, in += inStride, o += outStride) {
            const uint8_t* rgb = table[in[0]];
            o[0] = rgb[0];
            o[1] = rgb[1];
            o[2] = rgb[2];
            // A gray pixel has one colour byte, so alpha is the second.
            if (out.alpha) o[3] = in[1];
        }
    }

    static void ConvertWords(zuHandle* key, zuHandle* from, zuHandle* to, const SLRasterImage& source,
                             uint32_t fromChannels, SLRasterImage& out) {
        const size_t pixels = size_t(source.width) * source.height;
        const size_t inStride = size_t(source.Channels()), outStride = size_t(out.Channels());
        const size_t imageChannels = size_t(source.ColourChannels());
        const size_t tile = std::min(pixels, kSLConversionTilePixels);
        // Allocated once and reused for every tile. A full tile of three channels takes 32,768 x 3
        // x 8 = 786,432 bytes in each list.
        std::vector<double> device(tile * fromChannels), lab(tile * 3), result(tile * 3);
        for (size_t first = 0; first < pixels; first += tile) {
            const size_t n = std::min(tile, pixels - first);
            // Native-endian samples; memcpy keeps the byte vector's alignment
            // out of the question.
            const uint8_t* inBytes = source.pixels.data() + first * inStride * 2;
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < fromChannels; ++c) {
                    uint16_t v;
                    // A gray image has one sample a pixel, so an RGB profile gets that same sample
                    // for all three channels. The factor 2 turns sample positions into byte
                    // positions.
                    std::memcpy(&v, inBytes + 2 * (i * inStride + (imageChannels == 1 ? 0 : c)), 2);
                    device[i * fromChannels + c] = v / 65535.0;
                }
            zuDoubleList deviceList{fromChannels, uint32_t(n), device.data()};
            zuDoubleList labList{3, uint32_t(n), lab.data()};
            zuDoubleList resultList{3, uint32_t(n), result.data()};
            SLZuCheck(key, zuApplyProfileABx(key, &deviceList, from, kSLConversionRelative, &labList),
                      "zuApplyProfileABx");
            SLZuCheck(key, zuApplyProfileBAx(key, &labList, to, kSLConversionRelative, &resultList),
                      "zuApplyProfileBAx");
            uint8_t* outBytes = out.pixels.data() + first * outStride * 2;
            for (size_t i = 0; i < n; ++i) {
                for (size_t c = 0; c < 3; ++c) {
                    double v = result[3 * i + c];
                    v = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;  // NaN to 0 as well
                    // The value is already held between 0 and 1, so the largest sum is 65535.5,
                    // which still truncates to 65535; 0.5 gives 32768.
                    const uint16_t w = uint16_t(v * 65535.0 + 0.5);
                    std::memcpy(outBytes + 2 * (i * outStride + c), &w, 2);
                }
                if (out.alpha) std::memcpy(outBytes + 2 * (i * outStride + 3), inBytes + 2 * (i * inStride + inStride - 1), 2);
            }
        }
    }
};

}  // namespace

// The object holds no data of its own; what a conversion needs is created within Convert.
std::shared_ptr<SLColorConversion> SLMakeEngineConversion() { return std::make_shared<SLEngineConversion>(); }

bool SLConvertImageToPNG(SLImageReader& reader, SLColorConversion& conversion,
                         const std::vector<uint8_t>& sourceProfile, const std::vector<uint8_t>& destinationProfile,
                         std::vector<uint8_t>& png, std::string& error, size_t bandPixels) {
    png.clear();
    const SLRasterImage& layout = reader.Layout();
    // The PNG covers the whole image, so the reader must stand at its first row. The width test
    // also protects the division below.
    if (layout.width == 0 || reader.RowsLeft() != layout.height) {
        error = "Image cannot be decoded: " + (layout.width == 0 ? std::string("not opened") : "rows already read");
        return false;
    }
    // At least one row and at most the whole image: 1,000,000 band pixels at a width of 4,000 give
    // 250 rows, while 1,000 band pixels would give 0 and are raised to 1.
    const uint32_t bandRows = uint32_t(std::clamp<size_t>(bandPixels / layout.width, 1, layout.height));
    png.reserve(SLConvertedPngBound(layout, destinationProfile.size()));
    SLRasterImage band = layout, converted, whole;
    band.iccProfile.clear();
    band.pixels.resize(layout.RowBytes() * bandRows);
    SLPngWriter writer;
    bool started = false;
    while (reader.RowsLeft() > 0) {
        const uint32_t rows = std::min(bandRows, reader.RowsLeft());
        // The last band may be shorter: 1,000 rows in bands of 300 are read as 300, 300, 300 and
        // 100. The pixel vector must shrink with it, since Convert checks its exact size.
        band.height = rows;
        band.pixels.resize(layout.RowBytes() * rows);
        std::string why;
        if (!reader.ReadRows(band.pixels.data(), rows, why)) {
            error = "Image cannot be decoded: " + why;
            png.clear();
            return false;
        }
        try {
            // Exceptions end here and become an error text with an empty output. The converted
            // image is kept across the loop so that its memory is used again.
            conversion.Convert(band, sourceProfile, destinationProfile, converted);
        } catch (const qvException& e) {
            error = "Conversion failed: " + e.GetDescription();
            png.clear();
            return false;
        } catch (const std::exception& e) {
            error = std::string("Conversion failed: ") + e.what();
            png.clear();
            return false;
        }
        // The conversion is an interface, so its result is checked before the writer reads from it
        // by row length.
        if (converted.width != band.width || converted.height != rows || converted.model == SLColourModel::CMYK ||
            converted.pixels.size() != converted.RowBytes() * rows) {
            error = "Conversion failed: the converted rows have another layout";
            png.clear();
            return false;
        }
        if (!started) {
            // The PNG's format is taken from the first converted band, since the conversion
            // decides on model, alpha and depth; only the height comes from the source image.
            whole.width = converted.width;
            whole.height = layout.height;
            whole.model = converted.model;
            whole.alpha = converted.alpha;
            whole.bitsPerSample = converted.bitsPerSample;
            // Embeds the destination profile, as the pixels are now in the display's space. When
            // Start or WriteRows fails, the writer has already emptied the output.
            if (!writer.Start(whole, destinationProfile, png, error)) return false;
            started = true;
        } else if (converted.RowBytes() != whole.RowBytes() || converted.model != whole.model) {
            error = "Conversion failed: the bands have different layouts";
            png.clear();
            return false;
        }
        if (!writer.WriteRows(converted.pixels.data(), rows, error)) return false;
    }
    if (!writer.Finished()) {
        error = "the PNG is incomplete";
        png.clear();
        return false;
    }
    return true;
}

std::vector<uint8_t> SLMakeSMPTEProfile() {
    // RP 145 primaries and D65 white, adapted to the D50 connection space
    // with the Bradford transform.
    const double xy[3][2] = {{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}};
    // CIE xy of the white point. With Y set to 1 this gives X = 0.3127 / 0.3290 = 0.9505 and Z =
    // 0.3583 / 0.3290 = 1.0891.
    const double wx = 0.3127, wy = 0.3290;
    double P[3][3];
    for (int i = 0; i < 3; ++i) {
        // Each column is a primary's XYZ scaled to Y = 1, from X = x / y and Z = (1 - x - y) / y.
        // Red gives 0.630 / 0.340 = 1.853 and 0.030 / 0.340 = 0.088.
        P[0][i] = xy[i][0] / xy[i][1];
        P[1][i] = 1.0;
        P[2][i] = (1 - xy[i][0] - xy[i][1]) / xy[i][1];
    }
    double W[3] = {wx / wy, 1.0, (1 - wx - wy) / wy};
    auto det3 = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    // The adjugate divided by the determinant, without a test for zero; it is used only for the
    // two constant matrices here, both of which can be inverted.
    auto inverse3 = [&](const double m[3][3], double r[3][3]) {
        double d = det3(m);
        r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / d;
        r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / d;
        r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / d;
        r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / d;
        r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / d;
        r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / d;
        r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / d;
        r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / d;
        r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / d;
    };
    double Pi[3][3];
    inverse3(P, Pi);
    double S[3];
    // Solves P * S = W: the strengths at which the three primaries add up to the white point.
    // Without this scaling, equal R, G and B would not give white.
    for (int i = 0; i < 3; ++i) S[i] = Pi[i][0] * W[0] + Pi[i][1] * W[1] + Pi[i][2] * W[2];
    double M[3][3];  // RGB -> XYZ (D65)
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) M[r][c] = P[r][c] * S[c];
    const double B[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    double Bi[3][3];
    inverse3(B, Bi);
    const double D50[3] = {0.9642, 1.0, 0.8249};
    double src[3], dst[3];
    for (int i = 0; i < 3; ++i) {
        // White points in Bradford's cone-like space, where adaptation is a plain scaling of each
        // of the three responses.
        src[i] = B[i][0] * W[0] + B[i][1] * W[1] + B[i][2] * W[2];
        dst[i] = B[i][0] * D50[0] + B[i][1] * D50[1] + B[i][2] * D50[2];
    }
    double A[3][3];  // Bi * diag(dst/src) * B
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += Bi[r][k] * (dst[k] / src[k]) * B[k][c];
            A[r][c] = s;
        }
    double M50[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += A[r][k] * M[k][c];
            // Adaptation is applied after the RGB to XYZ matrix, so RGB (1, 1, 1) now lands on the
            // D50 white and the rows add up to about 0.9642, 1.0 and 0.8249.
            M50[r][c] = s;
        }

    qvICCProfilePtr profile = qvICCProfile::Create();
    qvICCProfileHeader& header = profile->GetHeader();
    header.SetMagicNumber(qvICCSignature("acsp"));
    header.SetVersion(0x02100000);
    header.SetDeviceClass(qvICCSignature("mntr"));
    header.SetColorSpace(qvICCSignature("RGB "));
    header.SetPCS(qvICCSignature("XYZ "));
    header.SetIlluminant(qvICCFixedXYZNumber(0.9642, 1.0, 0.8249));
    header.SetRenderingIntent(0);
    qvICCTextDescriptionTagPtr desc = qvICCTextDescriptionTag::Create();
    desc->SetString("SMPTE RP 145");
    profile->SetTag(qvICCSignature("desc"), desc);
    profile->SetTag(qvICCSignature("cprt"), qvICCTextTag::Create("No copyright, use freely"));
    qvICCXYZArrayTagPtr white = qvICCXYZArrayTag::Create();
    // The same D50 values as the header's illuminant, matching the colorants below, which are
    // already adapted to it.
    white->AddXYZ(qvICCFixedXYZNumber(0.9642, 1.0, 0.8249));
    profile->SetTag(qvICCSignature("wtpt"), white);
    const char* names[3] = {"rXYZ", "gXYZ", "bXYZ"};
    const char* curves[3] = {"rTRC", "gTRC", "bTRC"};
    for (int i = 0; i < 3; ++i) {
        qvICCXYZArrayTagPtr col = qvICCXYZArrayTag::Create();
        // Column i of the matrix is the XYZ of primary i; taking a row instead would mix up the
        // three primaries.
        col->AddXYZ(qvICCFixedXYZNumber(M50[0][i], M50[1][i], M50[2][i]));
        const char* n = names[i];
        profile->SetTag(qvICCSignature({n[0], n[1], n[2], n[3], 0}), col);
        const char* t = curves[i];
        // All three channels share one pure gamma of 2.2, so equal R, G and B stay neutral.
        profile->SetTag(qvICCSignature({t[0], t[1], t[2], t[3], 0}), qvICCCurveTag::Create(2.2));
    }
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    profile->Save(stream);
    qvMemoryHandlePtr handle = stream->GetHandle();
    // Copies the bytes out, so the result does not depend on the stream or its handle. The length
    // is asked of the stream after saving.
    return std::vector<uint8_t>(handle->GetData(), handle->GetData() + stream->GetLength());
}

size_t SLConvertedPngBound(const SLRasterImage& layout, size_t profileBytes) {
    // RGB rows (the destination is an RGB display) with a filter byte each,
    // through deflate at its worst, in IDAT chunks; header, profile, end.
    SLRasterImage out = layout;
    out.model = SLColourModel::RGB;
    const size_t n = (out.RowBytes() + 1) * size_t(layout.height);
    // Twelve bytes of length, type and CRC are added for each started 8,192 bytes. For 1000 x 1000
    // pixels of 8-bit RGB, n is 3,001,000 and the sum 3,001,000 + 375,125 + 46,890 + 4,404 + 4,096
    // = 3,431,515 bytes plus the profile.
    return n + n / 8 + n / 64 + (n / 8192 + 1) * 12 + profileBytes + 4096;
}

// ---- controller ----

std::string ColorConverterController::SMPTEResourcePath() { return qvpApplicationResources() + "/SMPTE.icm"; }

// Every failure gives an empty optional: no display service, no list, no main display, or a
// profile that is missing or too short. Once the main display is found, no other display is tried
// in its place.
std::optional<std::vector<uint8_t>> ColorConverterController::MainDisplayProfile() {
    auto displays = qvpDisplays();
    if (!displays) return std::nullopt;
    std::vector<qvpDisplayID> ids;
    if (displays->ActiveDisplays(32, ids) != qvpDisplayOK) return std::nullopt;
    for (qvpDisplayID id : ids) {
        if (!displays->IsMain(id)) continue;
        std::string path;
        if (!displays->ProfilePath(id, path)) return std::nullopt;
        if (path.rfind("file://", 0) == 0) path = path.substr(7);
        std::vector<uint8_t> bytes;
        if (!qvpReadWholeFile(path, bytes) || bytes.size() < 132) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

ColorConverterController::ColorConverterController(const std::vector<uint8_t>& imageData,
                                                   std::shared_ptr<SLColorConversion> conversion, uint64_t maxPixels)
    : srcData(imageData), conversion_(std::move(conversion)), maxPixels_(maxPixels) {
    // Only the header and the profile are read here; the pixels are decoded
    // band by band while they are converted.
    openedOk_ = reader_.Open(srcData.data(), srcData.size(), maxPixels_, decodeError_);
    const SLRasterImage& layout = reader_.Layout();
    std::string name;
    bool readable = true;
    // An embedded profile that cannot be parsed leaves srcProfile unset, and conversion is then
    // refused; the SMPTE resource does not stand in for it.
    if (openedOk_ && !layout.iccProfile.empty()) readable = SLProfileDescription(layout.iccProfile, name);
    qvpSystemLog("Embedded ICC profile: \"" + name + "\"\n");
    if (openedOk_ && readable) {
        // The SMPTE resource serves images with no profile, with an unnamed one, or with one of
        // exactly this name. Any other image keeps its embedded profile.
        if (layout.iccProfile.empty() || name.empty() || name == "sRGB IEC61966-2.1") {
            std::vector<uint8_t> bytes;
            // If the resource cannot be read or is too short, srcProfile stays unset and
            // convertColorToTargetProfile later returns nothing.
            if (qvpReadWholeFile(SMPTEResourcePath(), bytes) && bytes.size() >= 132) srcProfile = std::move(bytes);
        } else {
            srcProfile = layout.iccProfile;
        }
    }
    qvpSystemLog(srcProfile ? "Read source \"ColorSyncProfile\" data successfully."
                            : "Failed to read source \"ColorSyncProfile\" data.");
}

bool ColorConverterController::performColorConversion(std::vector<uint8_t>& png) {
    // A second conversion reads the file again.
    if (reader_.RowsLeft() != reader_.Layout().height &&
        !reader_.Open(srcData.data(), srcData.size(), maxPixels_, decodeError_)) {
        qvpSystemLog("Image cannot be decoded: " + decodeError_);
        return false;
    }
    std::string error;
    // Both profiles must be set by now: convertColorToTargetProfile stores the target and calls
    // this only when srcProfile holds a value.
    if (SLConvertImageToPNG(reader_, *conversion_, *srcProfile, targetProfile, png, error)) return true;
    qvpSystemLog(error);
    return false;
}

size_t ColorConverterController::WorkingBytes() const {
    const SLRasterImage& layout = reader_.Layout();
    if (!openedOk_ || layout.width == 0) return reader_.HeldBytes();
    SLRasterImage out = layout;
    out.model = SLColourModel::RGB;
    // The same clamp as in SLConvertImageToPNG; if the band size is worked out differently there,
    // this estimate has to follow.
    const size_t rows = std::clamp<size_t>(kSLConversionBandPixels / layout.width, 1, layout.height);
    // The band read, the band converted, and the engine's scratch of about
    // as much again.
    return reader_.HeldBytes() + rows * (layout.RowBytes() + 2 * out.RowBytes());
}

size_t ColorConverterController::PngBound() const {
    const SLRasterImage& layout = reader_.Layout();
    if (!openedOk_ || layout.width == 0) return 0;
    // Before a conversion has stored the display's profile, 4,096 bytes are assumed for it, so the
    // figure can change once the real profile is known.
    return SLConvertedPngBound(layout, targetProfile.empty() ? 4096 : targetProfile.size());
}

// The argument is ignored: the target is the main display's profile, read anew on each call, so a
// changed display setting takes effect at the next one.
std::optional<std::vector<uint8_t>> ColorConverterController::convertColorToTargetProfile(const std::string&) {
    auto target = MainDisplayProfile();
    if (!target) {
        SLLogf(2, "Failed to read target \"ColorSyncProfile\" data.");
        return std::nullopt;
    }
    SLLogf(0, "Read target \"ColorSyncProfile\" data successfully.");
    targetProfile = std::move(*target);
    std::vector<uint8_t> png;
    // Stays false when the image did not open or has no source profile; both end in the same empty
    // result as a failed conversion.
    bool ok = false;
    if (!openedOk_)
        qvpSystemLog("Image cannot be decoded: " + decodeError_);
    else if (srcProfile)
        ok = performColorConversion(png);
    if (!ok) {
        SLLogf(2, "Failed to Convert Image for Main Monitor");
        return std::nullopt;
    }
    SLLogf(0, "Success to Convert Image for Main Monitor");
    return png;
}
