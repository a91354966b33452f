// The engine's image conversion against LittleCMS (double precision, relative
// colorimetric, no black-point compensation, no optimisation) on Debian's
// matrix/TRC profiles, 8 and 16 bits, with and without alpha; the reply of
// the whole path (decoded upload, chosen source profile, display profile in
// the PNG); and the engine's refusals taking the failure path.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <utility>

#include "ColorConverterController.h"
#include "SLReviewTestSupport.h"
#include "Utilities/qvException.h"
#include "qvpPlist.h"

namespace fs = std::filesystem;

namespace {

// The outcome of the read is not passed on. Callers that depend on a file being installed test the
// returned vector for emptiness themselves.
std::vector<uint8_t> SLConvRead(const std::string& path) {
    std::vector<uint8_t> b;
    qvpReadWholeFile(path, b);
    return b;
}

// LittleCMS saves in two passes: with a null buffer the first call reports just the size, and the
// second fills a buffer of that size. The profile stays open and remains the caller's to close.
std::vector<uint8_t> SLConvBytesOf(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// A display-like destination: D65 white, wide primaries, tabulated tone
// curves with a raised black, as a display profile builder writes them.
std::vector<uint8_t> SLConvDisplayProfile() {
    // Entry i holds 0.002 + 0.998 (i / 1023)^2.3 of full scale, so entry 1023 is 65535 and the
    // formula would give 131 at entry 0.
    std::vector<cmsUInt16Number> table(1024);
    for (int i = 0; i < 1024; ++i)
        table[i] = static_cast<cmsUInt16Number>(std::lround(65535.0 * (0.002 + 0.998 * std::pow(i / 1023.0, 2.3))));
    // Device 0 is pinned to no light at all, so the curve climbs from 0 to 131 within its first
    // step. Entries 1 to 5 then all round to 131, a flat run that has no unique inverse;
    // SLConvCompare's test in linear light covers it.
    table[0] = 0;
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 1024, table.data());
    // The three channels point at one curve, so it is freed once. That can happen as soon as the
    // profile exists, because the profile keeps its own copies.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsCIExyYTRIPLE primaries = {{0.677, 0.318, 1}, {0.268, 0.685, 1}, {0.151, 0.058, 1}};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    std::vector<uint8_t> bytes = SLConvBytesOf(p);
    cmsCloseProfile(p);
    return bytes;
}

// An image of every colour of a grid (7 steps a channel) and random pixels,
// alpha varying independently.
SLRasterImage SLConvImage(int bits, bool alpha, SLColourModel model = SLColourModel::RGB) {
    // The model, alpha and depth are set first, since ColourChannels, Channels and RowBytes are
    // asked of the image below.
    SLRasterImage image;
    image.model = model;
    image.alpha = alpha;
    image.bitsPerSample = bits;
    const int colours = image.ColourChannels();
    // One channel gets a ramp of 256 steps, more get 7^3 = 343 grid colours. For CMYK the grid
    // therefore leaves the fourth channel at 0, and that channel varies in the random pixels
    // alone.
    const uint32_t grid = colours == 1 ? 256 : 343;
    image.width = 40;
    // The height is rounded up so that at least 160 random pixels follow the grid: (343 + 160 +
    // 39) / 40 gives 13 rows, 520 pixels, 177 of them random. A one-channel image gets 11 rows and
    // 184 random pixels.
    image.height = (grid + 160 + 39) / 40;
    const size_t count = size_t(image.width) * image.height;
    const size_t channels = size_t(image.Channels());
    // The fixed seed makes every run see the same pixels. Alpha draws nothing from the generator,
    // so images with and without alpha have identical colours.
    std::mt19937 rng(1301);
    const uint32_t top = bits == 8 ? 255 : 65535;
    std::vector<uint32_t> values(count * channels);
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < colours; ++c) {
            // In the grid, a channel's step is one base-7 digit of i. Pixel 100 has the digits 2,
            // 0, 2, which at 8 bits gives 2 * 255 / 6 = 85, then 0, then 85. The one-channel ramp
            // at 16 bits is i * 257. Both reach 0 and the top code exactly.
            if (i < grid)
                values[i * channels + c] =
                    colours == 1 ? uint32_t(i) * top / 255 : uint32_t((i / uint32_t(std::pow(7, c))) % 7) * top / 6;
            else
                values[i * channels + c] = rng() % (top + 1);
        }
        // The step 37 shares no factor with 256, so at 8 bits any 256 successive pixels take every
        // alpha value once. At 16 bits nothing wraps: the 520 pixels of an RGB image run from 11
        // to 19214.
        if (alpha) values[i * channels + channels - 1] = uint32_t((i * 37 + 11) % (top + 1));
    }
    // The samples below are laid down back to back, sample k at byte k or 2k, so this relies on
    // rows without padding.
    image.pixels.resize(image.RowBytes() * image.height);
    for (size_t k = 0; k < values.size(); ++k) {
        if (bits == 8) {
            image.pixels[k] = uint8_t(values[k]);
        } else {
            // 16-bit samples are stored in the machine's own byte order, the order SLConvSample
            // reads. The copy through memcpy needs no alignment of the byte buffer.
            const uint16_t w = uint16_t(values[k]);
            std::memcpy(&image.pixels[2 * k], &w, 2);
        }
    }
    return image;
}

// The index counts samples, not pixels or bytes: channel c of pixel i is at i * Channels() + c at
// either depth.
uint32_t SLConvSample(const SLRasterImage& image, size_t index) {
    if (image.bitsPerSample == 8) return image.pixels[index];
    uint16_t w;
    std::memcpy(&w, &image.pixels[2 * index], 2);
    return w;
}

// LittleCMS's device values (0..1) for every pixel's colour channels; a gray
// image under an RGB profile enters as equal R, G and B, under a gray
// profile as its one channel.
std::vector<double> SLConvLittleCMS(const SLRasterImage& image, const std::vector<uint8_t>& source,
                                    const std::vector<uint8_t>& destination) {
    cmsHPROFILE s = cmsOpenProfileFromMem(source.data(), cmsUInt32Number(source.size()));
    cmsHPROFILE d = cmsOpenProfileFromMem(destination.data(), cmsUInt32Number(destination.size()));
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(s && d);
    const bool cmyk = image.model == SLColourModel::CMYK;
    // For a gray image the profile decides how many channels enter the transform, not the image: a
    // gray image may come with an RGB profile, as the untagged gray uploads do.
    const bool grayProfile = s && cmsGetColorSpace(s) == cmsSigGrayData;
    cmsHTRANSFORM t = cmsCreateTransform(s, cmyk ? TYPE_CMYK_DBL : grayProfile ? TYPE_GRAY_DBL : TYPE_RGB_DBL, d,
                                         TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    EXPECT_NE(t, nullptr);
    const size_t count = size_t(image.width) * image.height, channels = size_t(image.Channels());
    const size_t inChannels = cmyk ? 4 : grayProfile ? 1 : 3;
    // LittleCMS takes CMYK doubles as ink per cent but RGB and gray as 0 to 1, hence the scale. An
    // 8-bit CMYK sample of 51 enters as 51 / 255 * 100 = 20.
    const double top = image.bitsPerSample == 8 ? 255.0 : 65535.0, scale = cmyk ? 100.0 : 1.0;
    std::vector<double> in(count * inChannels), out(count * 3);
    // The stride is the image's full channel count while inChannels values are read, so alpha is
    // stepped over. In a gray image with alpha, pixel 5 reads sample 10 for R, G and B alike.
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < inChannels; ++c)
            in[i * inChannels + c] =
                SLConvSample(image, i * channels + (image.ColourChannels() == 1 ? 0 : c)) / top * scale;
    // The last argument counts pixels, not samples.
    cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(count));
    cmsDeleteTransform(t);
    cmsCloseProfile(s);
    cmsCloseProfile(d);
    return out;
}

// Compares the converted image with LittleCMS's values, channel by channel:
// within the tolerance in codes, or, in the toe of the destination's tone
// curves where a code is worth almost no light and both engines' rounding of
// near-zero linear values decides the code, within 1e-4 of the white in
// linear light (the destination's own curves, read by LittleCMS). Alpha is
// copied unchanged. Gives the largest code difference.
int SLConvCompare(const SLRasterImage& source, const SLRasterImage& converted, const std::vector<double>& expected,
                  int tolerance, const std::vector<uint8_t>& destination) {
    EXPECT_EQ(converted.width, source.width);
    EXPECT_EQ(converted.height, source.height);
    EXPECT_EQ(converted.bitsPerSample, source.bitsPerSample);
    EXPECT_EQ(converted.alpha, source.alpha);
    EXPECT_EQ(converted.model, SLColourModel::RGB);
    EXPECT_EQ(converted.pixels.size(), converted.RowBytes() * converted.height);
    // The loop below would read past a buffer of the wrong size, so the comparison stops here. The
    // value returned is larger than any real code difference, which is at most 65535.
    if (converted.pixels.size() != converted.RowBytes() * converted.height) return 1 << 20;
    // The curves read below belong to this profile, so it has to stay open until the last pixel
    // has been compared.
    cmsHPROFILE d = cmsOpenProfileFromMem(destination.data(), cmsUInt32Number(destination.size()));
    const cmsToneCurve* curves[3] = {};
    const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    // A curve that cannot be read stays null. The linear-light allowance then does not apply, and
    // the tolerance in codes alone decides for that channel.
    for (int c = 0; c < 3; ++c) curves[c] = d ? static_cast<const cmsToneCurve*>(cmsReadTag(d, tags[c])) : nullptr;
    const size_t count = size_t(source.width) * source.height;
    const size_t inChannels = size_t(source.Channels()), outChannels = size_t(converted.Channels());
    const double top = source.bitsPerSample == 8 ? 255.0 : 65535.0;
    int largest = 0, alphaChanged = 0, outside = 0;
    std::string first;
    for (size_t i = 0; i < count; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            // LittleCMS's double output is not limited to 0 to 1 for colours outside the
            // destination's gamut, whereas codes are, so the expected value is clipped before it
            // is rounded to the nearest code.
            const double wantValue = std::clamp(expected[3 * i + c], 0.0, 1.0);
            const int want = int(std::floor(wantValue * top + 0.5));
            const uint32_t got = SLConvSample(converted, i * outChannels + c);
            const int difference = std::abs(int(got) - want);
            // This is taken before the linear-light allowance, so the returned figure can exceed
            // the tolerance although the comparison passes.
            largest = std::max(largest, difference);
            if (difference <= tolerance) continue;
            // Both values go through the destination's curve, and the expected one is not rounded
            // first. In the display profile's flat run, 16-bit codes 65 to 320 all give 131 /
            // 65535, so codes 200 apart there differ by no light and pass.
            const double light =
                curves[c] ? std::fabs(cmsEvalToneCurveFloat(curves[c], cmsFloat32Number(got / top)) -
                                      cmsEvalToneCurveFloat(curves[c], cmsFloat32Number(wantValue)))
                          : 1.0;
            if (light <= 1e-4) continue;
            // The first offending sample is described and the rest are counted, so a wrong image
            // gives one message and not one for each sample.
            if (outside++ == 0)
                first = "pixel " + std::to_string(i) + " channel " + std::to_string(c) + ": " + std::to_string(got) +
                        " for " + std::to_string(wantValue * top);
        }
        // Alpha is the last channel on both sides but at different offsets: the converted image is
        // RGB, so it is sample 3, while in a gray source it is sample 1.
        if (source.alpha)
            alphaChanged +=
                SLConvSample(converted, i * outChannels + 3) != SLConvSample(source, i * inChannels + inChannels - 1);
    }
    if (d) cmsCloseProfile(d);
    EXPECT_EQ(outside, 0) << "first: " << first;
    EXPECT_EQ(alphaChanged, 0);
    return largest;
}

// Bytes that LittleCMS cannot open, an empty vector included, give false. The CLUT check is needed
// besides the matrix one, because a profile may carry both matrix and table tags and the tables
// would then take precedence.
bool SLConvIsRGBDisplay(const std::vector<uint8_t>& bytes) {
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (!p) return false;
    const bool ok = cmsGetColorSpace(p) == cmsSigRgbData && cmsGetDeviceClass(p) == cmsSigDisplayClass &&
                    cmsIsMatrixShaper(p) && !cmsIsCLUT(p, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT);
    cmsCloseProfile(p);
    return ok;
}

// Every source is converted to every destination at both depths, with and without alpha, through
// one conversion object, so results must not depend on what that object converted before.
TEST(SLReviewConversion, MatrixProfilesMatchLittleCMS) {
    struct Source {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Source> sources;
    for (const auto& entry : fs::directory_iterator("/usr/share/color/icc/colord")) {
        if (entry.path().extension() != ".icc") continue;
        std::vector<uint8_t> bytes = SLConvRead(entry.path().string());
        if (SLConvIsRGBDisplay(bytes)) sources.push_back({entry.path().filename().string(), bytes});
    }
    // The count is checked before the SMPTE resource joins the list, so it speaks for the
    // installed colord profiles alone.
    ASSERT_GE(sources.size(), 3u) << "colord-data's profiles are missing";
    sources.push_back({"SMPTE resource", SLConvRead(ColorConverterController::SMPTEResourcePath())});
    // colord's profiles carry parametric curves, which the engine does not
    // invert: the destinations are a profile with a plain gamma curve and a
    // display profile with tabulated curves.
    const std::vector<Source> destinations = {
        {"compatibleWithAdobeRGB1998", SLConvRead("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc")},
        {"display", SLConvDisplayProfile()}};
    ASSERT_FALSE(destinations[0].bytes.empty()) << "icc-profiles-free is missing";
    auto conversion = SLMakeEngineConversion();
    int largest8 = 0, largest16 = 0;
    for (const Source& destination : destinations)
        for (const Source& source : sources)
            for (int bits : {8, 16})
                for (bool alpha : {false, true}) {
                    SCOPED_TRACE(source.name + " -> " + destination.name + ", " + std::to_string(bits) + " bits" +
                                 (alpha ? ", alpha" : ""));
                    const SLRasterImage image = SLConvImage(bits, alpha);
                    SLRasterImage converted;
                    try {
                        conversion->Convert(image, source.bytes, destination.bytes, converted);
                    } catch (const qvException& e) {
                        // A refusal fails this combination, and the loop goes on without
                        // comparing, since the output may be incomplete.
                        ADD_FAILURE() << e.GetDescription();
                        continue;
                    }
                    // The tolerance is 1 code at 8 bits, about 0.004 of full scale, and 32 codes
                    // at 16 bits, about 0.0005, so the 16-bit runs are held some eight times
                    // tighter.
                    const int d = SLConvCompare(image, converted, SLConvLittleCMS(image, source.bytes, destination.bytes),
                                                bits == 8 ? 1 : 32, destination.bytes);
                    (bits == 8 ? largest8 : largest16) = std::max(bits == 8 ? largest8 : largest16, d);
                }
    // These go into gtest's report and are not checked. They include differences accepted in the
    // toe of the curves and can exceed the tolerances.
    RecordProperty("largest_difference_8bit", largest8);
    RecordProperty("largest_difference_16bit", largest16);
}

// Gray images under gray profiles (the one-channel model): a gamma curve
// with an XYZ connection, an L* curve with a Lab connection and a gamma 1.8
// profile written by LittleCMS, 8 and 16 bits, with and without alpha.
TEST(SLReviewConversion, GrayProfilesMatchLittleCMS) {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE made = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    // SLConvBytesOf serialises the LittleCMS profile into the list here, which is why it can be
    // closed straight afterwards.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> sources = {
        {"Gray.icc", SLConvRead("/usr/share/color/icc/Gray.icc")},
        {"Gray-CIE_L.icc", SLConvRead("/usr/share/color/icc/Gray-CIE_L.icc")},
        {"gamma 1.8", SLConvBytesOf(made)}};
    cmsCloseProfile(made);
    const std::vector<uint8_t> display = SLConvDisplayProfile();
    auto conversion = SLMakeEngineConversion();
    for (const auto& [name, bytes] : sources)
        for (int bits : {8, 16})
            for (bool alpha : {false, true}) {
                SCOPED_TRACE(name + ", " + std::to_string(bits) + " bits" + (alpha ? ", alpha" : ""));
                ASSERT_FALSE(bytes.empty()) << "icc-profiles-free is missing";
                const SLRasterImage image = SLConvImage(bits, alpha, SLColourModel::Gray);
                SLRasterImage converted;
                try {
                    conversion->Convert(image, bytes, display, converted);
                } catch (const qvException& e) {
                    ADD_FAILURE() << e.GetDescription();
                    continue;
                }
                // The reference transform takes a single channel here, because SLConvLittleCMS
                // finds a gray colour space in the source profile.
                SLConvCompare(image, converted, SLConvLittleCMS(image, bytes, display), bits == 8 ? 1 : 32, display);
            }
}

// The agent's pool shares one conversion object between its threads: the
// conversions running together give what each gives alone.
TEST(SLReviewConversion, ConcurrentConversionsAgree) {
    auto conversion = SLMakeEngineConversion();
    const std::vector<uint8_t> source = SLConvRead("/usr/share/color/icc/colord/ProPhotoRGB.icc");
    const std::vector<uint8_t> display = SLConvDisplayProfile();
    // The two images differ in depth and in alpha, so conversions of unlike layouts overlap in the
    // shared object.
    const SLRasterImage images[2] = {SLConvImage(8, true), SLConvImage(16, false)};
    SLRasterImage alone[2];
    // The reference results come from the same object before any thread starts.
    for (int k = 0; k < 2; ++k) conversion->Convert(images[k], source, display, alone[k]);
    // All results exist before the threads start and thread t writes to element t alone, so the
    // vector never moves and needs no lock.
    std::vector<SLRasterImage> together(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < together.size(); ++t)
        threads.emplace_back([&, t] {
            // An exception leaving a thread's function would end the whole test program, so an
            // engine exception is turned into a test failure inside the thread.
            try {
                // Each round overwrites the same output, so the comparison after the joins sees
                // the last of the three.
                for (int round = 0; round < 3; ++round) conversion->Convert(images[t % 2], source, display, together[t]);
            } catch (const qvException& e) {
                ADD_FAILURE() << e.GetDescription();
            }
        });
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < together.size(); ++t) EXPECT_EQ(together[t].pixels, alone[t % 2].pixels) << t;
}

// The encoder's PNG of an image, carrying profile (none when empty).
std::vector<uint8_t> SLConvPng(const SLRasterImage& image, const std::vector<uint8_t>& profile) {
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_TRUE(SLEncodePNG(image, profile, png, error)) << error;
    return png;
}

// A JPEG written by Python's imaging library from an 8-bit RGB, gray or
// CMYK image.
std::vector<uint8_t> SLConvJpeg(const SLRasterImage& image, const std::string& profilePath, const std::string& name) {
    const std::string folder = SLTestScratchFolder() + "/conversion";
    fs::create_directories(folder);
    // The name forms both file names, so calls that use the same name overwrite each other's
    // files.
    const std::string raw = folder + "/" + name + ".raw", path = folder + "/" + name + ".jpg";
    // The pixels go out as they lie in memory, and the script reads them as 8-bit samples without
    // alpha or row padding. An image with alpha or 16 bits does not fit the mode chosen below.
    FILE* f = std::fopen(raw.c_str(), "wb");
    std::fwrite(image.pixels.data(), 1, image.pixels.size(), f);
    std::fclose(f);
    const char* mode = image.model == SLColourModel::Gray ? "L" : image.model == SLColourModel::CMYK ? "CMYK" : "RGB";
    std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                          "im = Image.frombytes('" + std::string(mode) + "', (" + std::to_string(image.width) + ", " +
                          std::to_string(image.height) + "), open('" + raw + "', 'rb').read()); kw = {}\n"
                          "if '" + profilePath + "': kw['icc_profile'] = open('" + profilePath + "', 'rb').read()\n"
                          "im.save('" + path + "', 'JPEG', quality=92, **kw)\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return SLConvRead(path);
}

TEST(SLReviewConversion, ReplyCarriesTheDisplayProfileAndMatchesLittleCMS) {
    const auto display = ColorConverterController::MainDisplayProfile();
    ASSERT_TRUE(display);
    const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    const std::string proPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";
    const std::vector<uint8_t> smpte = SLConvRead(ColorConverterController::SMPTEResourcePath());
    const std::string gray = "/usr/share/color/icc/Gray.icc", grayL = "/usr/share/color/icc/Gray-CIE_L.icc";
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> sourceProfile;  // the one the conversion must use
    };
    // Each case names the profile that the reference conversion uses. For untagged files that is
    // the SMPTE resource, for gray images too, which then enter as equal R, G and B.
    std::vector<Case> cases = {
        {"PNG 8-bit RGB, Adobe RGB", SLConvPng(SLConvImage(8, false), SLConvRead(adobe)), SLConvRead(adobe)},
        {"PNG 8-bit RGBA, ProPhoto", SLConvPng(SLConvImage(8, true), SLConvRead(proPhoto)), SLConvRead(proPhoto)},
        {"PNG 16-bit RGBA, Adobe RGB", SLConvPng(SLConvImage(16, true), SLConvRead(adobe)), SLConvRead(adobe)},
        {"PNG 16-bit RGB, untagged", SLConvPng(SLConvImage(16, false), {}), smpte},
        {"PNG 8-bit gray with alpha, untagged", SLConvPng(SLConvImage(8, true, SLColourModel::Gray), {}), smpte},
        {"JPEG RGB, Adobe RGB", SLConvJpeg(SLConvImage(8, false), adobe, "adobe"), SLConvRead(adobe)},
        {"JPEG gray, untagged", SLConvJpeg(SLConvImage(8, false, SLColourModel::Gray), "", "gray"), smpte},
        {"PNG 8-bit gray with alpha, Gray.icc", SLConvPng(SLConvImage(8, true, SLColourModel::Gray), SLConvRead(gray)),
         SLConvRead(gray)},
        {"JPEG gray, Gray-CIE_L.icc", SLConvJpeg(SLConvImage(8, false, SLColourModel::Gray), grayL, "grayL"),
         SLConvRead(grayL)},
    };
    const std::string srgb = "/usr/share/color/icc/colord/sRGB.icc";
    std::string srgbName;
    // This file embeds an sRGB profile, yet the expected source is the SMPTE resource. The case
    // depends on that exact description, so it is added only where the installed profile carries
    // it.
    if (SLProfileDescription(SLConvRead(srgb), srgbName) && srgbName == "sRGB IEC61966-2.1")
        cases.push_back({"JPEG RGB, sRGB IEC61966-2.1", SLConvJpeg(SLConvImage(8, false), srgb, "srgb"), smpte});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        ColorConverterController controller(c.file, SLMakeEngineConversion(), 1 << 20);
        auto png = controller.convertColorToTargetProfile("");
        ASSERT_TRUE(png);
        const std::string out = SLTestScratchFolder() + "/conversion-reply.png";
        FILE* f = std::fopen(out.c_str(), "wb");
        std::fwrite(png->data(), 1, png->size(), f);
        std::fclose(f);
        // A missing pngcheck gives a non-zero status as well and fails the case.
        EXPECT_EQ(std::system(("pngcheck -q '" + out + "' > /dev/null").c_str()), 0);
        SLRasterImage source, reply;
        std::string error;
        // The reference starts from the decoded upload, not from the generated image, so the loss
        // of JPEG coding is the same on both sides and does not count as a difference.
        ASSERT_TRUE(SLDecodeImage(c.file.data(), c.file.size(), 1 << 20, source, error)) << error;
        ASSERT_TRUE(SLDecodeImage(png->data(), png->size(), 1 << 20, reply, error)) << error;
        // The embedded profile must equal the display profile byte for byte.
        EXPECT_EQ(reply.iccProfile, *display);
        // The reply does not name the source profile used. A wrong choice shows up here, as
        // colours that differ from the reference made with the case's profile.
        SLConvCompare(source, reply, SLConvLittleCMS(source, c.sourceProfile, *display),
                      source.bitsPerSample == 8 ? 1 : 32, *display);
    }
}

TEST(SLReviewConversion, EngineRefusalsEndTheConversion) {
    auto conversion = SLMakeEngineConversion();
    const std::vector<uint8_t> rgb = SLConvRead("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    const std::vector<uint8_t> display = SLConvDisplayProfile();
    const std::vector<uint8_t> cmyk = SLConvRead("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    std::vector<uint8_t> broken = rgb;
    // What remains is the 128-byte ICC header and the 72 bytes after it.
    broken.resize(200);
    SLRasterImage rgbImage = SLConvImage(8, false), cmykImage = SLConvImage(8, false, SLColourModel::CMYK);
    SLRasterImage badLayout = rgbImage;
    // The image still declares 40 by 13 pixels of 8-bit RGB, 1560 bytes, but now holds 1559.
    badLayout.pixels.pop_back();
    struct Case {
        const char* what;
        const SLRasterImage* image;
        const std::vector<uint8_t>* source;
        const std::vector<uint8_t>* destination;
        // Part of the expected description. It ties each row to the check that should refuse it,
        // so a refusal for another reason fails the test.
        const char* needle;
    };
    const std::vector<uint8_t> empty;
    const Case cases[] = {
        {"truncated source profile", &rgbImage, &broken, &display, "zuLoadProfileFromBuffer"},
        {"no source profile", &rgbImage, &empty, &display, "source profile"},
        {"CMYK destination", &rgbImage, &rgb, &cmyk, "RGB display profile"},
        {"CMYK image under an RGB profile", &cmykImage, &rgb, &display, "colour channels"},
        {"pixels short of the size", &badLayout, &rgb, &display, "layout"},
        // colord's parametric curves are not inverted by the engine.
        {"parametric destination curves", &rgbImage, &display, &rgb, "zuApplyProfilesABxBAxByteBuffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty CMYK destination would be refused with a different message, so that row is
        // skipped. Comparing addresses tells a profile that came out empty from the deliberately
        // empty vector.
        if (c.destination->empty() && c.destination != &empty) continue;
        SLRasterImage out;
        try {
            conversion->Convert(*c.image, *c.source, *c.destination, out);
            // Reached when nothing was thrown. ADD_FAILURE records the failure without throwing,
            // so the handler below does not see it.
            ADD_FAILURE() << "converted";
        } catch (const qvException& e) {
            EXPECT_NE(e.GetDescription().find(c.needle), std::string::npos) << e.GetDescription();
        }
    }
    // A CMYK JPEG with its profile converts (the engine's table profile).
    if (!cmyk.empty()) {
        // This checks the size of the output, not its colours. A refusal here is not caught and
        // fails the test.
        SLRasterImage out;
        conversion->Convert(cmykImage, cmyk, display, out);
        EXPECT_EQ(out.pixels.size(), out.RowBytes() * out.height);
    }
}

}  // namespace
