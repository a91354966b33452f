// Image conversion through the engine client: whole TIFF files through the
// proof and monitor links, single pixels through the conversion link or
// the printer model and the monitor profile, and the Lab of pixels.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "FileConversionUtilities.h"
#include "NewZUCalls.h"
#include "qvpFilePanel.h"

namespace {

// Pixels converted per tile: two engine calls each (the engine keeps each
// link's table between calls), and three buffers of doubles of this many
// pixels, which stay in the processor's cache from one pass to the next.
constexpr uint64_t kFileConversionTilePixels = uint64_t(1) << 12;
// Channels 0 to 3 are process colours and are read as they stand. A channel index of 4 or more
// marks an extra channel, whose samples are inverted on reading and on writing.
constexpr uint16_t kFileConversionProcessChannels = 4;

// Gives the device value of one sample. With a maximum of 255, sample 51 reads as 0.2 in a process
// channel and as 0.8 in an extra one.
inline double FileConversionReadSample(uint32_t sample, double maximum, bool extra) {
    const double v = sample / maximum;
    return extra ? 1.0 - v : v;
}

// The value limited to 0..1, inverted for extra channels, scaled and
// truncated.
inline uint32_t FileConversionWriteSample(double v, double maximum, bool extra) {
    // The negated test also catches NaN, which fails every comparison; it becomes 0 here and so
    // never reaches the integer cast, where it would be undefined.
    if (!(v > 0.0)) v = 0.0;
    if (v > 1.0) v = 1.0;
    // Inverting after the limits keeps the result within 0..1 as well, so the product below cannot
    // exceed maximum.
    if (extra) v = 1.0 - v;
    // The cast drops the fraction: 0.5 at 255 gives 127.5 and is written as 127, while 0.25 in an
    // extra channel becomes 0.75, then 191.25, and is written as 191.
    return static_cast<uint32_t>(v * maximum);
}

const char* const kFileConversionCreateFailed = "Cannot create image file.";
const char* const kFileConversionWriteFailed = "Cannot write image file.";
const char* const kFileConversionChannelsDiffer =
    "The number of channels in the image is different from the number for the input of the DVL.";

}  // namespace

// Rebuilds _channelNames on each call, so the list follows the printer model in use. Without an
// engine client, or when it refuses the count, the list comes back empty.
std::vector<std::string> FileConversionUtilities::getSrcColorantNames() {
    uint32_t channels = 0;
    if (!_calls || !_calls->GetPrinterModelNumChannels(channels)) channels = 0;
    _channelNames.assign(channels, "NoColor");
    return _channelNames;
}

// ------------------------------------------------------------ whole files

bool FileConversionUtilities::convertUsingProfiles() { return ConvertUsingPanels(); }

bool FileConversionUtilities::convertUsingDVLFile() { return ConvertUsingPanels(); }

// Runs the two panels in turn and hands the chosen paths to convertTiffFile. Cancelling either one
// returns before the source has been read.
bool FileConversionUtilities::ConvertUsingPanels() {
    qvpFilePanel open;
    open.title = "Tiff Image Selection Window";
    open.prompt = open.message = "Select Tiff Image To Convert";
    open.allowedFileTypes = {"tif"};
    const std::optional<std::string> source = qvpRunFilePanel(open);
    if (!source) return false;
    qvpFilePanel save;
    save.save = true;
    save.title = "Save Converted File Window";
    save.prompt = save.message = "Enter Name of Converted File";
    save.allowedFileTypes = {"tif"};
    save.canSelectHiddenExtension = true;
    // The stem drops the extension, so "scan.tif" is proposed as "scan.Converted".
    save.proposedName = std::filesystem::path(*source).stem().string() + ".Converted";
    const std::optional<std::string> destination = qvpRunFilePanel(save);
    if (!destination) return false;
    // The null error makes ReportFailure show its failures as alerts.
    return convertTiffFile(*source, *destination, nullptr);
}

// Sends a failure either to the caller's error object or to an alert. withText matters only for
// the object, since the alert shows _errString in both cases.
void FileConversionUtilities::ReportFailure(FileConversionError* error, bool withText) {
    if (error) {
        error->domain = "MyDocumentErrorDomain";
        error->code = 0;
        error->failureReason = withText ? _errString : std::string();
        return;
    }
    showAlert(_errString);
}

bool FileConversionUtilities::convertTiffFile(const std::string& source, const std::string& destination,
                                              FileConversionError* error) {
    // A successful read overwrites these four properties, so they are saved first and can be put
    // back when the channel check below refuses the image.
    const int32_t samples = _srcSamplesPerPixel, bits = _srcBitsPerSample, width = _width, height = _height;
    if (!readTiffFile(source)) return false;
    // The proof link starts from the printer model: an image of another
    // channel count cannot go through it.
    uint32_t printerChannels = 0;
    // The check applies only when the client can tell its channel count. Without a client the code
    // carries on, and convertToProfile then returns false.
    if (_calls && _calls->GetPrinterModelNumChannels(printerChannels) &&
        printerChannels != static_cast<uint32_t>(_srcSamplesPerPixel)) {
        _errString = kFileConversionChannelsDiffer;
        ReportFailure(error, true);
        _srcSamplesPerPixel = samples;
        _srcBitsPerSample = bits;
        _width = width;
        _height = height;
        return false;
    }
    if (!createConvertedTiffBitmap(_convertToSamplesPerPixel, error)) return false;
    // Write answers with a code: 1 is success and 7 is reported with the write message. Other
    // codes reach the error object with an empty reason.
    const int32_t result = _adobeImageFC->Write(destination.c_str());
    if (result == 1) return true;
    if (result == 7) {
        _errString = kFileConversionWriteFailed;
        ReportFailure(error, true);
    } else {
        ReportFailure(error, false);
    }
    return false;
}

// Checks the channel count, gathers display colours for extra channels, has the image set up its
// source and converted buffers, and fills the latter through convertToProfile. The image must have
// been read before, because m_pixels is tested first.
bool FileConversionUtilities::createConvertedTiffBitmap(int32_t channels, FileConversionError* error) {
    AdobeImage& image = *_adobeImageFC;
    if (!image.m_pixels) return false;
    _convertToSamplesPerPixel = channels;
    // The upper limit keeps the cast to 16 bits below from losing part of the count.
    if (channels <= 0 || channels > 0xFFFF) return false;
    const uint16_t n = static_cast<uint16_t>(channels);
    // From four channels on, display colours must have been set, even though only the fifth and
    // later channels get a record.
    if (n >= kFileConversionProcessChannels && !_nsmaLabs) return false;
    std::vector<ImageResourceDisplayInfoStructureObsolete> records;
    std::vector<std::string> names;
    if (n > kFileConversionProcessChannels) {
        const std::vector<double>& labs = *_nsmaLabs;
        // The list is used only if it holds exactly three values for each channel, process
        // channels included. For six channels that is 18 entries, and the fifth channel (c = 4)
        // takes entries 12 to 14.
        const bool fromList = labs.size() == 3u * n;
        for (uint16_t c = kFileConversionProcessChannels; c < n; ++c) {
            ImageResourceDisplayInfoStructureObsolete record;
            record.colorSpace = 7;
            record.kind = 2;
            record.opacity = 0;
            for (int k = 0; k < 3; ++k) {
                // Colours are stored in hundredths, so an L* of 62.5 becomes 6250. Without a
                // fitting list each extra channel gets a neutral L* of 50 with a* and b* at 0.
                const double v = fromList ? labs[3u * c + k] * 100.0 : (k == 0 ? 5000.0 : 0.0);
                // Limiting to the 16-bit range comes before the cast, because converting a double
                // outside that range to int16_t is undefined.
                record.color[k] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
            }
            records.push_back(record);
            // The converted channels have no names of their own; the block
            // still needs one (empty) per extra channel.
            names.emplace_back();
        }
    }
    // A null m_sourcePixels means this image has not been prepared yet. A repeated call with the
    // same channel count skips the preparation and converts into the existing buffer again.
    if (!image.m_sourcePixels) {
        // PrepareConversion signals success with 2, unlike Write, which uses 1.
        if (image.PrepareConversion(n, names, records) != 2) {
            _errString = kFileConversionCreateFailed;
            ReportFailure(error, true);
            return false;
        }
    } else if (image.m_samplesPerPixel != n) {
        // Prepared before for another channel count: its buffer does not fit.
        _errString = kFileConversionCreateFailed;
        ReportFailure(error, true);
        return false;
    }
    // Both buffers must hold the whole image as the conversion reads and
    // writes it.
    const uint64_t pixels = uint64_t(std::max(_width, 0)) * uint64_t(std::max(_height, 0));
    // Any depth other than 16 counts as one byte here; convertToProfile then refuses those that
    // are not 8.
    const uint64_t sampleBytes = _srcBitsPerSample == 16 ? 2 : 1;
    // For 100 x 50 pixels at 16 bits, four source channels need 40000 bytes and three converted
    // ones 30000. The conversion stands last in the chain, so it runs only after both sizes have
    // been found sufficient.
    if (image.m_sourceBytes < pixels * sampleBytes * uint64_t(std::max(_srcSamplesPerPixel, 0)) ||
        image.m_pixelBytes < pixels * sampleBytes * n || !convertToProfile(image.m_sourcePixels, image.m_pixels)) {
        showAlert(_errString);
        return false;
    }
    return true;
}

// Each tile is read into doubles, sent through the proof link and then the monitor link, and
// written out. A refusal partway returns false with the earlier tiles already written to dst. The
// caller must make sure that both buffers cover the whole image, as no sizes are checked here.
bool FileConversionUtilities::convertToProfile(const uint8_t* src, uint8_t* dst) {
    if (!_calls || !src || !dst || (_srcBitsPerSample != 8 && _srcBitsPerSample != 16)) return false;
    if (_srcSamplesPerPixel <= 0 || _width < 0 || _height < 0) return false;
    // The links give three values per pixel.
    if (_convertToSamplesPerPixel != 3) return false;
    const bool sixteen = _srcBitsPerSample == 16;
    const double maximum = sixteen ? 65535.0 : 255.0;
    const uint32_t inChannels = static_cast<uint32_t>(_srcSamplesPerPixel);
    const uint32_t outChannels = static_cast<uint32_t>(_convertToSamplesPerPixel);
    const uint64_t pixels = uint64_t(_width) * uint64_t(_height);
    // An image of 10000 pixels runs as tiles of 4096, 4096 and 1808. An image without pixels gives
    // a tile of 0, but the loop is then never entered and the result is true.
    const uint64_t tile = std::min(pixels, kFileConversionTilePixels);
    // The buffers are allocated once and reused for each tile. middle holds the three values per
    // pixel that the proof link gives and the monitor link takes.
    std::vector<double> in(tile * inChannels), middle(tile * 3), out(tile * 3);
    // The reading rule of 8-bit samples, per channel kind.
    double process8[256], extra8[256];
    // An 8-bit sample has only 256 possible values, so two tables replace a division per sample in
    // the loop below.
    for (uint32_t s = 0; s < 256; ++s) {
        process8[s] = FileConversionReadSample(s, 255.0, false);
        extra8[s] = FileConversionReadSample(s, 255.0, true);
    }
    for (uint64_t first = 0; first < pixels; first += tile) {
        const uint64_t count = std::min(tile, pixels - first);
        // This offset counts samples, not bytes; the 16-bit branch doubles it.
        const uint64_t base = first * inChannels;
        double* values = in.data();
        if (sixteen) {
            for (uint64_t p = 0; p < count; ++p)
                for (uint32_t c = 0; c < inChannels; ++c, ++values) {
                    uint16_t sample;
                    // Copying the two bytes avoids reading a uint16_t through a byte pointer that
                    // may not be aligned for it. The sample is taken in the machine's byte order.
                    std::memcpy(&sample, src + 2 * (base + p * inChannels + c), 2);
                    *values = FileConversionReadSample(sample, maximum, c >= kFileConversionProcessChannels);
                }
        } else {
            const uint8_t* samples = src + base;
            // A source of three channels has process = 3, so the loop over extra channels does not
            // run for it.
            const uint32_t process = std::min<uint32_t>(inChannels, kFileConversionProcessChannels);
            for (uint64_t p = 0; p < count; ++p) {
                for (uint32_t c = 0; c < process; ++c) *values++ = process8[*samples++];
                for (uint32_t c = process; c < inChannels; ++c) *values++ = extra8[*samples++];
            }
        }
        // The narrowing loses nothing, as count is at most 4096.
        const uint32_t points = static_cast<uint32_t>(count);
        // The monitor link reads what the proof link has just written, so this order matters; the
        // || skips the second call when the first one fails.
        if (!_calls->ApplyProofLinkToBuffer(in.data(), inChannels, points, middle.data()) ||
            !_calls->ApplyMonitorLinkToBuffer(middle.data(), 3, points, out.data())) {
            return false;
        }
        // Three output channels: none of them is an extra channel.
        const uint64_t outBase = first * outChannels;
        if (sixteen) {
            // The bound uses count rather than tile, because in a shorter last tile the rest of
            // out still holds values from the tile before.
            for (uint64_t i = 0; i < count * outChannels; ++i) {
                const uint16_t word = static_cast<uint16_t>(FileConversionWriteSample(out[i], maximum, false));
                std::memcpy(dst + 2 * (outBase + i), &word, 2);
            }
        } else {
            uint8_t* samples = dst + outBase;
            for (uint64_t i = 0; i < count * outChannels; ++i)
                samples[i] = static_cast<uint8_t>(FileConversionWriteSample(out[i], 255.0, false));
        }
    }
    return true;
}

// ------------------------------------------------------------ single pixels

std::vector<double> FileConversionUtilities::ReadValues(const uint8_t* src, bool sixteen) const {
    // src must hold this many samples; a negative count is treated as none and gives an empty
    // list.
    const uint32_t channels = static_cast<uint32_t>(std::max(_srcSamplesPerPixel, 0));
    std::vector<double> values(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        const bool extra = c >= kFileConversionProcessChannels;
        if (sixteen) {
            uint16_t sample;
            std::memcpy(&sample, src + 2 * c, 2);
            values[c] = FileConversionReadSample(sample, 65535.0, extra);
        } else {
            values[c] = FileConversionReadSample(src[c], 255.0, extra);
        }
    }
    return values;
}

// Writes one pixel of _convertToSamplesPerPixel channels, for which dst must have room. An extra
// channel the engine gave no value for takes 0, which the inversion turns into the maximum sample,
// 255 at 8 bits.
void FileConversionUtilities::WriteValues(const std::vector<double>& values, uint8_t* dst, bool sixteen) const {
    const uint32_t channels = static_cast<uint32_t>(std::max(_convertToSamplesPerPixel, 0));
    for (uint32_t c = 0; c < channels; ++c) {
        const bool extra = c >= kFileConversionProcessChannels;
        // Channels past what the engine gave keep the zero they start with.
        const double v = c < values.size() ? values[c] : 0.0;
        if (sixteen) {
            const uint16_t sample = static_cast<uint16_t>(FileConversionWriteSample(v, 65535.0, extra));
            std::memcpy(dst + 2 * c, &sample, 2);
        } else {
            dst[c] = static_cast<uint8_t>(FileConversionWriteSample(v, 255.0, extra));
        }
    }
}

// Converts one pixel in memory. Both engine paths return before WriteValues when a call fails,
// which is what keeps dst unchanged.
void FileConversionUtilities::ConvertPixel(const uint8_t* src, uint8_t* dst, bool sixteen) {
    if (!_calls || !src || !dst) return;
    const std::vector<double> values = ReadValues(src, sixteen);
    std::vector<double> result;
    if (m_bUseDVL) {
        // The link works on lists of points, so the pixel goes in as a list of one, and the result
        // row is sized beforehand to the target channel count.
        std::vector<std::vector<double>> out(1, std::vector<double>(std::max(_convertToSamplesPerPixel, 0), 0.0));
        if (!_calls->ApplyConversionLink({values}, out)) return;
        result = out.front();
    } else {
        std::vector<double> lab;
        // This path goes through Lab: the printer model gives the colour and the monitor profile
        // turns it into device values.
        if (!_calls->EvalPrinterModelToLab(values, lab) || !_calls->LabToMonitorDevice(lab, result)) return;
    }
    WriteValues(result, dst, sixteen);
}

void FileConversionUtilities::convertToProfile8bitPixel(const uint8_t* src, uint8_t* dst) {
    ConvertPixel(src, dst, false);
}

void FileConversionUtilities::convertToProfile16bitPixel(const uint16_t* src, uint16_t* dst) {
    // Viewing the samples as bytes lets both depths share ConvertPixel, which copies them two
    // bytes at a time.
    ConvertPixel(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), true);
}

// Works on a local result and assigns lab only on success, so a refusal leaves the caller's values
// alone. lightCorrected selects which of the two models is asked.
void FileConversionUtilities::PixelToLab(const uint8_t* src, bool sixteen, bool lightCorrected,
                                         std::vector<double>& lab) {
    if (!_calls || !src) return;
    const std::vector<double> values = ReadValues(src, sixteen);
    std::vector<double> result;
    const bool ok = lightCorrected ? _calls->EvalLightCorrectedModelToLab(values, result)
                                   : _calls->EvalPrinterModelToLab(values, result);
    if (ok) lab = result;
}

void FileConversionUtilities::convert8bitPixelToLab(const uint8_t* src, std::vector<double>& lab) {
    PixelToLab(src, false, false, lab);
}

void FileConversionUtilities::convert16bitPixelToLab(const uint16_t* src, std::vector<double>& lab) {
    PixelToLab(reinterpret_cast<const uint8_t*>(src), true, false, lab);
}

void FileConversionUtilities::convert8bitPixelToLightCorrectedLab(const uint8_t* src, std::vector<double>& lab) {
    PixelToLab(src, false, true, lab);
}

void FileConversionUtilities::convert16bitPixelToLightCorrectedLab(const uint16_t* src, std::vector<double>& lab) {
    PixelToLab(reinterpret_cast<const uint8_t*>(src), true, true, lab);
}

void FileConversionUtilities::ColorInfo(uint32_t x, uint32_t y, int32_t* deviceCoordVals, float& L, float& a,
                                        float& b, int32_t& numSeps, bool lightCorrected) {
    numSeps = _srcSamplesPerPixel;
    // Set before any check, so that each early return below leaves a Lab of 0.
    L = a = b = 0.0f;
    const AdobeImage& image = *_adobeImageFC;
    const uint64_t channels = uint64_t(std::max(_srcSamplesPerPixel, 0));
    const uint64_t sampleBytes = _srcBitsPerSample == 16 ? 2 : _srcBitsPerSample == 8 ? 1 : 0;
    // Negative dimensions count as 0 here, so no coordinate passes and the cast of _width below is
    // never made from a negative number.
    if (sampleBytes == 0 || x >= uint64_t(std::max(_width, 0)) || y >= uint64_t(std::max(_height, 0))) return;
    // With a width of 100 and four 16-bit channels, pixel (5, 2) is number 205 and starts at byte
    // 1640.
    const uint64_t offset = (uint64_t(x) + uint64_t(y) * uint64_t(_width)) * channels * sampleBytes;
    // The source buffer must exist and hold the pixel up to its last byte.
    if (!image.m_sourcePixels || offset + channels * sampleBytes > image.m_sourceBytes) return;
    const uint8_t* pixel = image.m_sourcePixels + offset;
    const bool sixteen = sampleBytes == 2;
    std::vector<double> lab;
    // If the model refuses, lab stays empty: the device values are still filled in and the Lab
    // remains 0.
    PixelToLab(pixel, sixteen, lightCorrected, lab);
    const int32_t maximum = sixteen ? 65535 : 255;
    if (deviceCoordVals) {
        for (uint64_t c = 0; c < channels; ++c) {
            int32_t sample;
            if (sixteen) {
                uint16_t s;
                std::memcpy(&s, pixel + 2 * c, 2);
                sample = s;
            } else {
                sample = pixel[c];
            }
            // Extra channels are inverted as integers, so an 8-bit sample of 200 is reported as
            // 55.
            deviceCoordVals[c] = c >= kFileConversionProcessChannels ? maximum - sample : sample;
        }
    }
    if (lab.size() == 3) {
        L = static_cast<float>(lab[0]);
        a = static_cast<float>(lab[1]);
        b = static_cast<float>(lab[2]);
    }
}

void FileConversionUtilities::getColorInfoForPixel(uint32_t x, uint32_t y, int32_t* deviceCoordVals, float& Lstar,
                                                   float& astar, float& bstar, int32_t& numSeps) {
    ColorInfo(x, y, deviceCoordVals, Lstar, astar, bstar, numSeps, false);
}

void FileConversionUtilities::getLightCorrectedColorInfoForPixel(uint32_t x, uint32_t y, int32_t* deviceCoordVals,
                                                                 float& Lstar, float& astar, float& bstar,
                                                                 int32_t& numSeps) {
    // Differs from getColorInfoForPixel only in the model asked for Lab; the device values are the
    // same.
    ColorInfo(x, y, deviceCoordVals, Lstar, astar, bstar, numSeps, true);
}
