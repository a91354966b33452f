// Profiles applied to lists of doubles and device links applied to lists of
// doubles, bytes and words: LittleCMS as the reference, and the calls'
// statuses and messages.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuProfile.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the exported apply calls on profiles and device links and compares their numbers with
// LittleCMS transforms that have optimisation switched off. The fixture turns a LittleCMS profile
// into a handle by saving it to memory and loading those bytes, and it releases the collected
// handles after the test. Point lists only wrap arrays owned by the test, so a call writes its
// results straight into the vectors that are compared afterwards. The status tests make their
// calls first, storing status and message as rows, and compare the rows at the end. Profiles
// installed on the system are optional: a test skips itself or leaves out the cases that need
// them.
const char* const kZuApplyCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kZuApplyAdobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char* const kZuApplyGray = "/usr/share/color/icc/ghostscript/sgray.icc";

// The first save has no buffer and only reports the size; the second fills a vector of that size.
// The profile stays open, so the caller still has to close it.
std::vector<uint8_t> ZuApplyBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// A display profile of LittleCMS with tabulated tone curves.
cmsHPROFILE ZuApplyTableDisplay() {
    // Sixteen-bit samples of x^2.1 at i/255: entry 0 is 0, entry 255 is 65535, and entry 128 is
    // about 0.235 of full scale. The curve thus reaches the profile as a table rather than as a
    // gamma number.
    std::vector<cmsUInt16Number> table(256);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<cmsUInt16Number>(std::lround(65535.0 * std::pow(i / 255.0, 2.1)));
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 256, table.data());
    // One curve serves the three channels, so it is freed once. That can happen before the profile
    // is returned, because the profile holds its own copy.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsCIExyYTRIPLE primaries = {{0.655, 0.335, 1}, {0.29, 0.62, 1}, {0.15, 0.055, 1}};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6500);
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return p;
}

class zuApplyTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
    }
    // The caller keeps its bytes. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value, so after a failed load the test goes on with whatever h
    // holds.
    zuHandle* FromBytes(const std::vector<uint8_t>& bytes) {
        // Here the first field carries the byte count and the second is 0, where the apply calls
        // below put channels and points. The const_cast is needed because the list's data pointer
        // is not const.
        zuByteList list{static_cast<uint32_t>(bytes.size()), 0, const_cast<uint8_t*>(bytes.data())};
        zuHandle* h = nullptr;
        EXPECT_EQ(zuLoadProfileFromBuffer(key, &list, &h), 0) << key.Message();
        handles_.push_back(h);
        return h;
    }
    // Takes over the profile: it is closed as soon as its bytes are loaded, so callers must not
    // use or close it afterwards. Tests that still need the LittleCMS profile as a reference call
    // FromBytes instead.
    zuHandle* FromLcms(cmsHPROFILE p) {
        zuHandle* h = FromBytes(ZuApplyBytes(p));
        cmsCloseProfile(p);
        return h;
    }
    // Returns null, with nothing added to the list, when the file is not installed. Callers have
    // to test for that before they use the handle.
    zuHandle* FromFile(const char* path) {
        if (!fs::exists(path)) return nullptr;
        zuHandle* h = nullptr;
        EXPECT_EQ(zuLoadProfile(key, path, &h), 0);
        handles_.push_back(h);
        return h;
    }
    zuTestKey key;
    std::vector<zuHandle*> handles_;
};

// The plain Euclidean distance in Lab, not CIEDE2000: 50/10/-10 against 50/13/-6 gives 5.
double ZuApplyDeltaE(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

}  // namespace

TEST_F(zuApplyTest, DoubleListsAgreeWithLittleCMS) {
    // Each profile both ways against LittleCMS in double without optimisation.
    struct Case {
        const char* what;
        // A row sets either make or path and leaves the other null; the loop picks the source of
        // the profile by that.
        cmsHPROFILE (*make)();
        const char* path;
        uint32_t channels;
        cmsUInt32Number format;
        // Upper limits for the worst point. toLab is a distance in Lab units, toDevice a
        // difference on the 0..1 device scale.
        double toLab, toDevice;
    };
    const Case cases[] = {
        {"table display", &ZuApplyTableDisplay, nullptr, 3, TYPE_RGB_DBL, 0.01, 0.005},
        {"Adobe RGB compatible", nullptr, kZuApplyAdobe, 3, TYPE_RGB_DBL, 0.01, 0.002},
        {"printer tables", nullptr, kZuApplyCMYK, 4, TYPE_CMYK_DBL, 0.5, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.path && !fs::exists(c.path)) continue;
        // Both sides read the same profile: LittleCMS keeps this one open for its transforms,
        // while the handle is loaded from its saved bytes. It is closed at the end of the loop
        // body.
        cmsHPROFILE lcms = c.make ? c.make() : cmsOpenProfileFromFile(c.path, "r");
        zuHandle* profile = FromBytes(ZuApplyBytes(lcms));
        uint32_t in = 0, out = 0;
        EXPECT_EQ(zuGetProfileNumChannels(key, profile, &in, &out), 0);
        EXPECT_EQ(in, c.channels);
        EXPECT_EQ(out, 3u);
        std::vector<double> device;
        // A fixed spread of values from 0 up to but not including 1, offset between channels. For
        // i = 6 and k = 1 the sum is 1.348, which wraps to 0.348.
        for (int i = 0; i < 60; ++i)
            for (uint32_t k = 0; k < c.channels; ++k) device.push_back(std::fmod(0.173 * i + 0.31 * k, 1.0));
        const uint32_t points = 60;
        std::vector<double> lab(points * 3), back(device.size());
        // The fields are channels, points and data. The lists hold bare pointers into the vectors,
        // which therefore must not be resized while the lists are in use.
        zuDoubleList d{c.channels, points, device.data()}, l{3, points, lab.data()}, b{c.channels, points, back.data()};
        // Intent 1 is relative colorimetric, the same intent as in the two LittleCMS transforms
        // below. The test stops here on failure because the way back takes this Lab as its input.
        ASSERT_EQ(zuApplyProfileABx(key, &d, profile, 1, &l), 0) << key.Message();
        // LittleCMS's Lab, and its device values for our Lab.
        cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM toLab = cmsCreateTransform(lcms, c.format, labProfile, TYPE_Lab_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        cmsHTRANSFORM toDevice = cmsCreateTransform(labProfile, TYPE_Lab_DBL, lcms, c.format,
                                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        const double scale = c.channels == 4 ? 100.0 : 1.0;  // LittleCMS's CMYK doubles are percentages
        std::vector<double> scaled(device), expectLab(points * 3), expectDevice(device.size());
        // A CMYK value of 0.348 goes to LittleCMS as 34.8; RGB values go in unchanged.
        for (double& v : scaled) v *= scale;
        cmsDoTransform(toLab, scaled.data(), expectLab.data(), points);
        double worst = 0;
        for (uint32_t p = 0; p < points; ++p) worst = std::max(worst, ZuApplyDeltaE(&lab[3 * p], &expectLab[3 * p]));
        EXPECT_LT(worst, c.toLab);
        // Both engines separate the same Lab, so differences in the forward direction do not add
        // to this comparison. The result is held against LittleCMS and not against the starting
        // device values, since with four inks many combinations give the same colour.
        ASSERT_EQ(zuApplyProfileBAx(key, &l, profile, 1, &b), 0) << key.Message();
        cmsDoTransform(toDevice, lab.data(), expectDevice.data(), points);
        worst = 0;
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_GE(back[i], 0.0);
            EXPECT_LE(back[i], 1.0);
            // The reference is brought back from percent and limited to 0..1 before the
            // comparison, because the call's own values are required to stay in that range. A
            // reference of -0.003 counts as 0.
            worst = std::max(worst, std::fabs(back[i] - std::clamp(expectDevice[i] / scale, 0.0, 1.0)));
        }
        EXPECT_LT(worst, c.toDevice);
        // A display profile: intent 3 gives what intent 1 gives.
        if (c.channels == 3) {
            std::vector<double> absolute(lab.size());
            zuDoubleList a{3, points, absolute.data()};
            ASSERT_EQ(zuApplyProfileABx(key, &d, profile, 3, &a), 0);
            // Compared without a tolerance: both intents have to produce identical doubles.
            EXPECT_EQ(absolute, lab);
        }
        cmsDeleteTransform(toLab);
        cmsDeleteTransform(toDevice);
        cmsCloseProfile(labProfile);
        cmsCloseProfile(lcms);
    }
}

TEST_F(zuApplyTest, DoubleListStatuses) {
    zuHandle* display = FromLcms(ZuApplyTableDisplay());
    // LittleCMS gives its Lab profile the abstract class, which the calls are expected to refuse
    // with status 27.
    zuHandle* abstract = FromLcms(cmsCreateLab4Profile(nullptr));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // The link is a new profile made from the transform, so the transform and the sRGB profile can
    // be released right after it.
    zuHandle* link = FromLcms(cmsTransform2DeviceLink(t, 4.3, 0));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    zuHandle* cmyk = FromFile(kZuApplyCMYK);
    zuHandle* gray = FromFile(kZuApplyGray);

    // Elements 0 to 3 serve as device values and elements 4 to 6 are the Lab colour 50/10/-10. The
    // second point of rgb2 runs on into the Lab values, which does not matter because its row
    // expects a refusal.
    double values[16] = {0.2, 0.4, 0.6, 0.8, 50, 10, -10, 60, 0, 0, 0, 0, 0, 0, 0, 0};
    double out[16] = {};
    zuDoubleList rgb1{3, 1, values}, rgb2{3, 2, values}, lab1{3, 1, values + 4}, three1{3, 1, out},
        four1{4, 1, out}, one1{1, 1, out}, gray1{1, 1, values}, none{3, 0, values};
    struct Row {
        const char* what;
        zuStatus status;
        const char* message;  // null: not compared
        zuStatus got;
        std::string text;
    };
    std::vector<Row> rows;
    // The call is an argument of add, so it has finished before the body runs and key.Message()
    // still belongs to it. Reading the messages after the last row would find just the final one.
    auto add = [&](const char* what, zuStatus status, const char* message, zuStatus got) {
        rows.push_back({what, status, message, got, key.Message()});
    };
    // The 9s are values the call cannot leave in place unnoticed: the link must overwrite both
    // with 3. The refused abstract profile must then set the input count back to 0.
    uint32_t in = 9, o = 9;
    add("link channels", 0, "", zuGetProfileNumChannels(key, link, &in, &o));
    EXPECT_EQ(in, 3u);
    EXPECT_EQ(o, 3u);
    add("abstract channels", 27, nullptr, zuGetProfileNumChannels(key, abstract, &in, &o));
    EXPECT_EQ(in, 0u);
    add("abstract ABx", 27, nullptr, zuApplyProfileABx(key, &rgb1, abstract, 1, &three1));
    add("abstract BAx", 27, nullptr, zuApplyProfileBAx(key, &lab1, abstract, 1, &three1));
    add("link ABx", 13, "Unable to initialize profile", zuApplyProfileABx(key, &rgb1, link, 0, &three1));
    add("link BAx", 13, "Unable to initialize profile", zuApplyProfileBAx(key, &lab1, link, 0, &three1));
    // A negative intent is refused in this direction, yet the next row accepts it for device to
    // Lab. The printer profile further down, which works from tables, refuses it in that direction
    // too.
    add("negative intent BAx", 13, "Unable to initialize profile",
        zuApplyProfileBAx(key, &lab1, display, -1, &three1));
    add("negative intent ABx of a matrix profile", 0, "", zuApplyProfileABx(key, &rgb1, display, -1, &three1));
    add("no input points", -104, "inDeviceCoordList: invalid number of points, at least 1 required",
        zuApplyProfileABx(key, &none, display, 1, &three1));
    // The required number of points comes from the input list: two points go in, so an output list
    // with room for one is refused and the message names 2.
    add("output one point short", -104, "outLabList: invalid number of points, 2 required",
        zuApplyProfileABx(key, &rgb2, display, 1, &three1));
    add("output of 4 channels", -104, "outDeviceCoordList: invalid number of channels, 3 required",
        zuApplyProfileBAx(key, &lab1, display, 1, &four1));
    add("null list", 13, "", zuApplyProfileABx(key, nullptr, display, 1, &three1));
    // The key is itself a handle, but not one of a profile, which makes it a handy object of the
    // wrong type.
    add("other handle type", -103, "", zuApplyProfileABx(key, &rgb1, key, 1, &three1));
    if (cmyk) {
        // four1 points at the output array, so the inks are whatever earlier rows left there. The
        // row checks the refusal, not a colour.
        add("negative intent ABx of a table profile", 13, "Unable to initialize profile",
            zuApplyProfileABx(key, &four1, cmyk, -1, &three1));
        add("three channels for CMYK", -104, "inDeviceCoordList: invalid number of channels, 4 required",
            zuApplyProfileABx(key, &rgb1, cmyk, 1, &three1));
    }
    if (gray) {
        add("gray ABx", 0, "", zuApplyProfileABx(key, &gray1, gray, 1, &three1));
        add("gray BAx", 0, "", zuApplyProfileBAx(key, &lab1, gray, 1, &one1));
        add("gray BAx intent 4", 13, "Unable to initialize profile", zuApplyProfileBAx(key, &lab1, gray, 4, &one1));
    }
    for (const Row& r : rows) {
        EXPECT_EQ(r.got, r.status) << r.what << ": " << r.text;
        if (r.message) {
            EXPECT_EQ(r.text, r.message) << r.what;
        }
    }
}

// Grey profiles into Lab through the monochromatic model and back through
// its separator: Gray.icc (XYZ connection) and Gray-CIE_L.icc (Lab
// connection), intents 1 and 3, against LittleCMS's Gray to Lab at every
// tint i/255, black included.
TEST_F(zuApplyTest, GreyProfilesBothWays) {
    for (const char* name : {"Gray.icc", "Gray-CIE_L.icc"}) {
        const std::string path = std::string("/usr/share/color/icc/") + name;
        // Skipping ends the whole test, also when the first profile has already passed. The check
        // comes before the profile is opened by either side.
        if (!fs::exists(path)) GTEST_SKIP() << path << " not installed";
        zuHandle* grey = FromFile(path.c_str());
        cmsHPROFILE lcms = cmsOpenProfileFromFile(path.c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
        // Intent 1 is relative and 3 absolute colorimetric; the same number is handed to LittleCMS
        // below.
        for (int32_t intent : {1, 3}) {
            SCOPED_TRACE(testing::Message() << name << " intent " << intent);
            std::vector<double> tints, labs(256 * 3), expected(256 * 3);
            for (int i = 0; i < 256; ++i) tints.push_back(i / 255.0);
            zuDoubleList in{1, 256, tints.data()}, out{3, 256, labs.data()};
            ASSERT_EQ(zuApplyProfileABx(key, &in, grey, intent, &out), 0) << key.Message();
            cmsHTRANSFORM t = cmsCreateTransform(lcms, TYPE_GRAY_DBL, lab, TYPE_Lab_DBL, static_cast<cmsUInt32Number>(intent),
                                                 cmsFLAGS_NOOPTIMIZE);
            cmsDoTransform(t, tints.data(), expected.data(), 256);
            cmsDeleteTransform(t);
            double worst = 0.0;
            // Index 3 * i is the L* of point i. The a* and b* values are not part of this check.
            for (int i = 0; i < 256; ++i) worst = std::max(worst, std::fabs(labs[3 * i] - expected[3 * i]));
            std::printf("%s intent %d through zuApplyProfileABx: largest |dL*| %.5f\n", name, intent, worst);
            EXPECT_LE(worst, 0.02);
            // And back: LittleCMS's Lab of the greys i/255 (i >= 2, above the
            // flat black end) separate into those greys.
            std::vector<double> back(256);
            // The offset of 6 skips two Lab triples, so 254 points remain and back[0] belongs to
            // tint 2/255. The loop below therefore pairs back[i - 2] with tints[i], and the last
            // two elements of back stay unused.
            zuDoubleList labIn{3, 254, expected.data() + 6}, greyOut{1, 254, back.data()};
            ASSERT_EQ(zuApplyProfileBAx(key, &labIn, grey, intent, &greyOut), 0) << key.Message();
            double farthest = 0.0;
            for (int i = 2; i < 256; ++i) farthest = std::max(farthest, std::fabs(back[i - 2] - tints[i]));
            std::printf("%s intent %d through zuApplyProfileBAx: largest grey difference %.6f\n", name, intent,
                        farthest);
            // About half of one 8-bit step: 0.002 * 255 = 0.51.
            EXPECT_LE(farthest, 0.002);
        }
        cmsCloseProfile(lab);
        cmsCloseProfile(lcms);
    }
}

TEST_F(zuApplyTest, DeviceLinks) {
    if (!fs::exists(kZuApplyCMYK)) GTEST_SKIP() << kZuApplyCMYK << " is not installed";
    // A CMYK to RGB link written by LittleCMS.
    cmsHPROFILE cmykProfile = cmsOpenProfileFromFile(kZuApplyCMYK, "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(cmykProfile, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE linkProfile = cmsTransform2DeviceLink(t, 4.3, 0);
    cmsDeleteTransform(t);
    zuHandle* link = FromBytes(ZuApplyBytes(linkProfile));
    // A device link contains both ends of the conversion, so the output profile is null. The
    // reference applies the link itself, not the transform it was made from; the link's own
    // sampling error thus stays out of the comparison.
    cmsHTRANSFORM viaLinkDbl = cmsCreateTransform(linkProfile, TYPE_CMYK_DBL, nullptr, TYPE_RGB_DBL, 0, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM viaLink8 = cmsCreateTransform(linkProfile, TYPE_CMYK_8, nullptr, TYPE_RGB_8, 0, cmsFLAGS_NOOPTIMIZE);
    const uint32_t points = 500;
    std::vector<uint8_t> bytes(points * 4), outBytes(points * 3), expectBytes(points * 3);
    std::vector<uint16_t> words(points * 4), outWords(points * 3);
    std::vector<double> doubles(points * 4), percent(points * 4), outDoubles(points * 3), expectDoubles(points * 3);
    uint32_t seed = 7;
    for (uint32_t i = 0; i < points * 4; ++i) {
        // A linear congruential generator with a fixed seed, so the points are the same in each
        // run. The product wraps modulo 2^32, and the top byte is taken because the low bits of
        // such a generator repeat quickly. The first byte is 204.
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(seed >> 24);
        // The same value in each encoding, without rounding loss between bytes and words: byte 128
        // becomes word 32896, double 0.50196 and 50.196 percent, and 255 becomes 65535.
        words[i] = static_cast<uint16_t>(bytes[i] * 257);
        doubles[i] = bytes[i] / 255.0;
        percent[i] = doubles[i] * 100.0;
    }
    zuDoubleList din{4, points, doubles.data()}, dout{3, points, outDoubles.data()};
    zuByteList bin{4, points, bytes.data()}, bout{3, points, outBytes.data()};
    zuWordList win{4, points, words.data()}, wout{3, points, outWords.data()};
    ASSERT_EQ(zuApplyDeviceLink(key, &din, link, &dout), 0) << key.Message();
    ASSERT_EQ(zuApplyDeviceLinkByte(key, &bin, link, &bout), 0) << key.Message();
    ASSERT_EQ(zuApplyDeviceLinkWord(key, &win, link, &wout), 0) << key.Message();
    cmsDoTransform(viaLinkDbl, percent.data(), expectDoubles.data(), points);
    cmsDoTransform(viaLink8, bytes.data(), expectBytes.data(), points);
    // Bytes and words are the doubles rounded; the doubles differ from
    // LittleCMS's only by its way of interpolating four inputs (tetrahedra
    // over three, linear in the fourth) against simplices over all four.
    double worst = 0;
    int byteWorst = 0, wordWorst = 0, lcmsWorst = 0;
    for (uint32_t i = 0; i < points * 3; ++i) {
        worst = std::max(worst, std::fabs(outDoubles[i] - expectDoubles[i]));
        byteWorst = std::max(byteWorst, std::abs(int(outBytes[i]) - int(std::lround(outDoubles[i] * 255.0))));
        wordWorst = std::max(wordWorst, std::abs(int(outWords[i]) - int(std::lround(outDoubles[i] * 65535.0))));
        lcmsWorst = std::max(lcmsWorst, std::abs(int(outBytes[i]) - int(expectBytes[i])));
    }
    // The limits fit together: 0.03 of the range is 7.65 byte steps, and the bytes may differ from
    // LittleCMS's by 8. Against the call's own doubles a byte or word may be off by one step,
    // which leaves room for rounding.
    EXPECT_LT(worst, 0.03);
    EXPECT_LE(byteWorst, 1);
    EXPECT_LE(wordWorst, 1);
    EXPECT_LE(lcmsWorst, 8);
    cmsDeleteTransform(viaLinkDbl);
    cmsDeleteTransform(viaLink8);
    cmsCloseProfile(linkProfile);

    // A five-channel link of curves: identity on the first four, a square on
    // the fifth, which bytes and words see complemented on both sides.
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* square = cmsBuildGamma(nullptr, 2.0);
    cmsToneCurve* curves[5] = {identity, identity, identity, identity, square};
    zuHandle* five = FromLcms(cmsCreateLinearizationDeviceLink(cmsSig5colorData, curves));
    cmsFreeToneCurve(identity);
    cmsFreeToneCurve(square);
    // Two points of five channels; elements 4 and 9 are the fifth channel, which the loop below
    // leaves out.
    uint8_t in5[10] = {0, 128, 255, 64, 0, 10, 20, 30, 40, 255}, out5[10] = {};
    zuByteList b5{5, 2, in5}, o5{5, 2, out5};
    ASSERT_EQ(zuApplyDeviceLinkByte(key, &b5, five, &o5), 0) << key.Message();
    const uint8_t expect5[10] = {0, 128, 255, 64, 0, 10, 20, 30, 40, 255};
    for (int i = 0; i < 10; ++i) {
        if (i % 5 == 4) continue;
        EXPECT_EQ(out5[i], expect5[i]) << i;
    }
    // Fifth channel: v = 1 - x/255, table v^2, written 1 - v^2.
    EXPECT_EQ(out5[4], 0);
    EXPECT_EQ(out5[9], 255);
    // The ends 0 and 255 come out the same with or without the complement, so a middle value is
    // needed. For 128, v is 127/255 = 0.498 and 1 - v^2 is 0.752, about 191.75 in bytes; the check
    // accepts 192 or 193. Squaring without the complement would give 64.
    uint8_t mid[5] = {0, 0, 0, 0, 128}, midOut[5] = {};
    zuByteList m5{5, 1, mid}, mo5{5, 1, midOut};
    ASSERT_EQ(zuApplyDeviceLinkByte(key, &m5, five, &mo5), 0);
    const double v = 1.0 - 128.0 / 255.0;
    EXPECT_NEAR(midOut[4], (1.0 - v * v) * 255.0 + 0.5, 1.0);
    double d5[5] = {0, 0.5, 1, 0.25, 0.5}, do5[5] = {};
    zuDoubleList dd5{5, 1, d5}, ddo5{5, 1, do5};
    ASSERT_EQ(zuApplyDeviceLink(key, &dd5, five, &ddo5), 0);
    EXPECT_NEAR(do5[1], 0.5, 1e-4);
    EXPECT_NEAR(do5[4], 0.25, 1e-3);  // doubles pass unchanged: 0.5 squared
    // The call neither scales nor limits doubles; the table's parametric
    // curves keep their own results within 0..1 (here x + 0.2).
    {
        // LittleCMS's type 5 curve takes g, a, b, c, d, e, f: (a*x + b)^g + e from d upwards and
        // c*x + f below it. With these numbers both branches are x + 0.2, so 0.7 gives 0.9, while
        // 0.9 and 0.95 would pass 1 and are held there.
        const cmsFloat64Number lift[7] = {1.0, 1.0, 0.0, 1.0, 0.0, 0.2, 0.2};
        cmsToneCurve* up = cmsBuildParametricToneCurve(nullptr, 5, lift);
        cmsToneCurve* ups[3] = {up, up, up};
        zuHandle* lifted = FromLcms(cmsCreateLinearizationDeviceLink(cmsSigRgbData, ups));
        cmsFreeToneCurve(up);
        double in3[6] = {0.9, 0.5, 0.0, 1.0, 0.95, 0.7}, out3[6] = {};
        zuDoubleList li{3, 2, in3}, lo{3, 2, out3};
        ASSERT_EQ(zuApplyDeviceLink(key, &li, lifted, &lo), 0) << key.Message();
        const double expect3[6] = {1.0, 0.7, 0.2, 1.0, 1.0, 0.9};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(out3[i], expect3[i], 1e-4) << i;
    }
    uint16_t w5[5] = {0, 32768, 65535, 0, 65535}, wo5[5] = {};
    zuWordList ww5{5, 1, w5}, wwo5{5, 1, wo5};
    ASSERT_EQ(zuApplyDeviceLinkWord(key, &ww5, five, &wwo5), 0);
    // Exact equality shows that words keep their full precision: squeezed through 8 bits, 32768
    // would come back as 32639 or 32896.
    EXPECT_EQ(wo5[1], 32768);
    EXPECT_EQ(wo5[2], 65535);
    EXPECT_EQ(wo5[4], 65535);

    zuHandle* display = FromLcms(ZuApplyTableDisplay());
    zuHandle* labLink = nullptr;
    {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHPROFILE s = cmsCreate_sRGBProfile();
        cmsHTRANSFORM lt = cmsCreateTransform(lab, TYPE_Lab_DBL, s, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
        // A link whose input side is Lab instead of a device space; its row expects status 27,
        // unlike the display profile's 13.
        labLink = FromLcms(cmsTransform2DeviceLink(lt, 4.3, 0));
        cmsDeleteTransform(lt);
        cmsCloseProfile(s);
        cmsCloseProfile(lab);
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmykProfile);
    // These lists reuse the buffers above with wrong sizes or for refused profiles. rgbIn takes
    // the first 1500 of the 2000 bytes, and out4 points at the input bytes, so a call that
    // accepted it would overwrite them.
    zuByteList empty{4, 0, bytes.data()}, short3{3, points - 1, outBytes.data()}, out4{4, points, bytes.data()},
        rgbIn{3, points, bytes.data()}, rgbOut{3, points, outBytes.data()};
    struct Row {
        const char* what;
        zuStatus status;
        const char* message;
        zuStatus got;
        std::string text;
    };
    std::vector<Row> rows;
    auto add = [&](const char* what, zuStatus status, const char* message, zuStatus got) {
        rows.push_back({what, status, message, got, key.Message()});
    };
    add("no points", -106, "inDeviceCoordList: invalid number of points, at least 1 required",
        zuApplyDeviceLinkByte(key, &empty, link, &bout));
    add("output one point short", -106, "outDeviceCoordList: invalid number of points, 500 required",
        zuApplyDeviceLinkByte(key, &bin, link, &short3));
    add("four output channels", -106, "outDeviceCoordList: invalid number of channels, 3 required",
        zuApplyDeviceLinkByte(key, &bin, link, &out4));
    add("display profile", 13, "Unable to initialize device link", zuApplyDeviceLinkByte(key, &rgbIn, display, &rgbOut));
    add("Lab input link", 27, nullptr, zuApplyDeviceLinkByte(key, &rgbIn, labLink, &rgbOut));
    add("null output", 13, "", zuApplyDeviceLinkByte(key, &bin, link, nullptr));
    add("other handle type", -103, "", zuApplyDeviceLinkByte(key, &bin, key, &bout));
    // The same fault in a list of doubles has status -104, where the byte calls above give -106;
    // the text is the same.
    zuDoubleList dEmpty{4, 0, doubles.data()};
    add("no points, doubles", -104, "inDeviceCoordList: invalid number of points, at least 1 required",
        zuApplyDeviceLink(key, &dEmpty, link, &dout));
    for (const Row& r : rows) {
        EXPECT_EQ(r.got, r.status) << r.what << ": " << r.text;
        if (r.message) {
            EXPECT_EQ(r.text, r.message) << r.what;
        }
    }
}

// The double call keeps a link's transformation on its handle between
// calls; a change to the profile behind the handle (here its table replaced
// by another link's) is seen by the next call, as are the header's.
TEST_F(zuApplyTest, KeptDeviceLinkFollowsProfileChanges) {
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* square = cmsBuildGamma(nullptr, 2.0);
    // Just the third channel differs between the two links, so an input of 0.5 there tells which
    // table was used: 0.25 from the square, 0.5 from the identity.
    cmsToneCurve* squares[3] = {identity, identity, square};
    cmsToneCurve* identities[3] = {identity, identity, identity};
    zuHandle* link = FromLcms(cmsCreateLinearizationDeviceLink(cmsSigRgbData, squares));
    zuHandle* other = FromLcms(cmsCreateLinearizationDeviceLink(cmsSigRgbData, identities));
    cmsFreeToneCurve(identity);
    cmsFreeToneCurve(square);
    double in[3] = {0.25, 0.5, 0.5}, out[3] = {};
    zuDoubleList din{3, 1, in}, dout{3, 1, out};
    ASSERT_EQ(zuApplyDeviceLink(key, &din, link, &dout), 0) << key.Message();
    EXPECT_NEAR(out[2], 0.25, 1e-3);
    // The repeated call finds the handle already used once and has to give the same result as the
    // first.
    ASSERT_EQ(zuApplyDeviceLink(key, &din, link, &dout), 0) << key.Message();
    EXPECT_NEAR(out[2], 0.25, 1e-3);
    // References to the profiles behind the handles, so the changes below reach the object that
    // the next call works with.
    const qvICCProfilePtr& profile = zuHandleObject<zuProfile>(link)->GetObject();
    const qvICCProfilePtr& replacement = zuHandleObject<zuProfile>(other)->GetObject();
    // A2B0 is the tag in which a device link stores its transformation. If the kept one were still
    // used after this, the next call would return 0.25 instead of 0.5.
    profile->SetTag(qvICCSignature("A2B0"), replacement->GetTag(qvICCSignature("A2B0")));
    ASSERT_EQ(zuApplyDeviceLink(key, &din, link, &dout), 0) << key.Message();
    EXPECT_NEAR(out[2], 0.5, 1e-3);
    // A header that makes the profile no device link fails at once.
    profile->GetHeader().SetDeviceClass(qvICCSignature("mntr"));
    EXPECT_EQ(zuApplyDeviceLink(key, &din, link, &dout), ZU_ERR_ARGUMENT);
    EXPECT_EQ(key.Message(), "Unable to initialize device link");
}
