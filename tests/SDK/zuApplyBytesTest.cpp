// Profiles applied to byte lists: the byte rules, the list checks and their
// order, LittleCMS as the reference on installed matrix/TRC and table
// profiles, eight threads on shared handles, and a call's memory.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "API/Source/zuApiApply.h"
#include "ChartData/qvChartData.h"
#include "ColorSpaces/qvRGB.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "ProfileBuilders/qvSLDisplayProfileBuilder.h"
#include "System/qvMemoryStream.h"
#include "ObjectClasses/zuProfile.h"
#include "qvAllocationCounter.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Profiles installed on the system. For a missing one File returns an empty list, and the tests
// then skip or leave out the cases that need it.
const char* const kZuBytesSRGB = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kZuBytesAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kZuBytesProPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";
const char* const kZuBytesRec709 = "/usr/share/color/argyll/ref/Rec709.icm";
const char* const kZuBytesCompatible = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char* const kZuBytesCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kZuBytesGray = "/usr/share/color/icc/ghostscript/sgray.icc";

// With a null buffer the first call reports the size needed; the second fills a buffer of that
// size. The profile stays open and belongs to the caller.
std::vector<uint8_t> ZuBytesOf(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// A display-like profile: D65 white, wide primaries, tabulated tone curves
// (the display profile builder's curve form).
std::vector<uint8_t> ZuBytesDisplay() {
    std::vector<cmsUInt16Number> table(1024);
    for (int i = 0; i < 1024; ++i)
        table[i] = static_cast<cmsUInt16Number>(std::lround(65535.0 * (0.002 + 0.998 * std::pow(i / 1023.0, 2.25))));
    // The formula gives 0.002 x 65535, or 131, at the first entry; setting it to 0 makes black
    // exact while the next entries keep the raised floor.
    table[0] = 0;
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 1024, table.data());
    // One curve serves the three channels, so it is freed once; the profile has its own copy by
    // then.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    std::vector<uint8_t> bytes = ZuBytesOf(p);
    cmsCloseProfile(p);
    return bytes;
}

// A display profile made by the engine's display calibration: the display
// model fitted to a 33-patch chart of a display with bumped tone curves,
// calibrated to gamma 2.2, written by the display profile builder (colorants,
// 4096-entry tone curves and 'A2B1'/'B2A1' tables, which the byte-list call
// takes before the matrix and curves).
std::vector<uint8_t> ZuBytesEngineDisplay() {
    // Built once per process, since the fit and the tables would otherwise be made again at each
    // call; callers get a copy they can change.
    static const std::vector<uint8_t> full = [] {
        const double gamma[3] = {2.35, 2.25, 2.15};
        qvRGB space;
        space.SetWhite(qvXYZ(96.0, 100.0, 115.0));
        space.SetPrimaries({0.66, 0.33, 0.29, 0.61, 0.15, 0.065});
        std::vector<qvDeviceCoord> coords;
        const auto rgb = [](double r, double g, double b) {
            qvDeviceCoord d(3);
            d[0] = r;
            d[1] = g;
            d[2] = b;
            return d;
        };
        // The three bits of c run through the corners of the RGB cube: c = 5 gives red and blue
        // on, green off.
        for (int c = 0; c < 8; ++c) coords.push_back(rgb(c & 1, (c >> 1) & 1, (c >> 2) & 1));
        for (int i = 1; i < 8; ++i) coords.push_back(rgb(i / 8.0, i / 8.0, i / 8.0));
        for (int i = 1; i < 16; i += 2) {
            coords.push_back(rgb(i / 16.0, 0, 0));
            coords.push_back(rgb(0, i / 16.0, 0));
            coords.push_back(rgb(0, 0, i / 16.0));
        }
        // 8 corners, 7 greys and 24 single-channel steps make 39 colours; keeping 33 drops the
        // last six, the steps at 13/16 and 15/16.
        coords.resize(33);
        std::vector<qvXYZ> xyz;
        for (const qvDeviceCoord& d : coords) {
            // Linear light rises from 0.0015 at device 0 to 1 at device 1; in between, a sine term
            // adds a bump that a pure power curve cannot follow.
            std::vector<double> linear(3);
            for (int c = 0; c < 3; ++c)
                linear[c] = 0.0015 + 0.9985 * (std::pow(d[c], gamma[c]) + 0.015 * std::sin(3.14159265358979 * d[c]) * d[c]);
            xyz.push_back(space.RGBtoXYZ(linear));
        }
        qvChartData chart;
        chart.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz);
        qvSLModelBuilder modelBuilder;
        const qvCountedPointer<qvForwardModel> display = modelBuilder.Build(chart);
        qvSLDisplayProfileBuilder builder;
        builder.SetForwardModel(modelBuilder.CreateModelWithGammas(display, {2.2, 2.2, 2.2}));
        builder.SetVersion(0x02100000u);
        const qvICCProfilePtr profile = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        profile->Save(stream);
        std::vector<uint8_t> bytes(stream->GetLength());
        // Save has written to the same stream, so reading has to start again from its beginning.
        stream->SetPosition(0);
        stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }();
    return full;
}

// Every pixel of a 33-step grid, then random pixels, of the given channels.
std::vector<uint8_t> ZuBytesPixels(uint32_t channels, uint32_t steps, uint32_t random) {
    std::vector<uint8_t> px;
    // 33 steps of three channels make 35,937 pixels, 13 steps of four make 28,561.
    const uint32_t grid = static_cast<uint32_t>(std::pow(steps, channels));
    for (uint32_t i = 0; i < grid; ++i) {
        // k is i written in base steps, with the first channel as the lowest digit. With 33 steps,
        // i = 34 has the digits 1, 1, 0; 1 x 255 / 32 rounds to 8, so the pixel is 8, 8, 0.
        uint32_t k = i;
        for (uint32_t c = 0; c < channels; ++c, k /= steps)
            px.push_back(static_cast<uint8_t>(std::lround((k % steps) * 255.0 / (steps - 1))));
    }
    // A fixed seed gives the same pixels in each run, so the measured shares can be repeated.
    std::mt19937 rng(2024);
    for (uint32_t i = 0; i < random * channels; ++i) px.push_back(static_cast<uint8_t>(rng() & 0xFF));
    return px;
}

// LittleCMS in double without optimisation, relative colorimetric, no
// black-point compensation; device doubles out rounded the engine's way.
std::vector<uint8_t> ZuBytesLcms(const std::vector<uint8_t>& src, const std::vector<uint8_t>& dst,
                                 uint32_t inChannels, uint32_t outChannels, const std::vector<uint8_t>& pixels) {
    cmsHPROFILE s = cmsOpenProfileFromMem(src.data(), static_cast<cmsUInt32Number>(src.size()));
    cmsHPROFILE d = cmsOpenProfileFromMem(dst.data(), static_cast<cmsUInt32Number>(dst.size()));
    // The double formats of LittleCMS run from 0 to 1 for RGB and from 0 to 100 for CMYK; inScale
    // and outScale bridge the difference. Byte 51 is 0.2, passed as 0.2 for RGB and as 20 for
    // CMYK.
    const cmsUInt32Number inFormat = inChannels == 4 ? TYPE_CMYK_DBL : TYPE_RGB_DBL;
    const cmsUInt32Number outFormat = outChannels == 4 ? TYPE_CMYK_DBL : TYPE_RGB_DBL;
    cmsHTRANSFORM t = cmsCreateTransform(s, inFormat, d, outFormat, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    const double inScale = inChannels == 4 ? 100.0 : 1.0, outScale = outChannels == 4 ? 100.0 : 1.0;
    std::vector<double> in(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) in[i] = pixels[i] / 255.0 * inScale;
    const uint32_t points = static_cast<uint32_t>(pixels.size() / inChannels);
    std::vector<double> out(size_t(points) * outChannels);
    cmsDoTransform(t, in.data(), out.data(), points);
    std::vector<uint8_t> bytes(out.size());
    // The doubles can leave the device range, so they are clamped first. Rounding with
    // zuDeviceByte keeps a second rounding rule out of the comparison, so that differing bytes
    // point to the colour computation.
    for (size_t i = 0; i < out.size(); ++i) bytes[i] = zuDeviceByte(std::clamp(out[i] / outScale, 0.0, 1.0));
    cmsDeleteTransform(t);
    cmsCloseProfile(s);
    cmsCloseProfile(d);
    return bytes;
}

// Handles made by Handle live until TearDown, so a test can use them across many calls and leave
// early. key is a member, destroyed after TearDown has run.
class zuApplyBytesTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
    }
    zuHandle* Handle(const std::vector<uint8_t>& bytes) {
        // For a profile in memory the first field carries the byte count and the second is 0. The
        // cast is needed because the list's data pointer is not const.
        zuByteList list{static_cast<uint32_t>(bytes.size()), 0, const_cast<uint8_t*>(bytes.data())};
        zuHandle* h = nullptr;
        EXPECT_EQ(zuLoadProfileFromBuffer(key, &list, &h), 0) << key.Message();
        handles_.push_back(h);
        return h;
    }
    // A file that cannot be opened gives an empty list, not a failure.
    static std::vector<uint8_t> File(const char* path) {
        std::vector<uint8_t> bytes;
        if (FILE* f = std::fopen(path, "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
            std::fclose(f);
        }
        return bytes;
    }
    // pixels is taken by value because the list wants writable data. Its size should be a multiple
    // of inChannels, as the division drops a remainder. Intent 1 on both sides is the relative
    // colorimetric intent that ZuBytesLcms asks for.
    std::vector<uint8_t> Convert(zuHandle* src, zuHandle* dst, uint32_t inChannels, uint32_t outChannels,
                                 std::vector<uint8_t> pixels) {
        const uint32_t points = static_cast<uint32_t>(pixels.size() / inChannels);
        std::vector<uint8_t> out(size_t(points) * outChannels);
        zuByteList in{inChannels, points, pixels.data()}, o{outChannels, points, out.data()};
        EXPECT_EQ(zuApplyProfilesABxBAxByteBuffer(key, src, 1, &in, dst, 1, &o), 0) << key.Message();
        return out;
    }
    zuTestKey key;
    std::vector<zuHandle*> handles_;
};

// How often and how far two byte lists differ.
struct zuBytesDifference {
    // Compares over the length of a, so b must be at least as long, and a must not be empty, as
    // the shares divide by its size. {10, 20} against {10, 21} gives largest 1, equalShare 0.5 and
    // withinOneShare 1.
    zuBytesDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        for (size_t i = 0; i < a.size(); ++i) {
            const int d = std::abs(int(a[i]) - int(b[i]));
            largest = std::max(largest, d);
            equal += d == 0;
            withinOne += d <= 1;
        }
        equalShare = double(equal) / a.size();
        withinOneShare = double(withinOne) / a.size();
    }
    int largest = 0;
    size_t equal = 0, withinOne = 0;
    double equalShare = 0, withinOneShare = 0;
};

}  // namespace

TEST(zuApplyBytesRules, ByteTables) {
    const zuByteQuotients q;
    EXPECT_EQ(q.value[0], 0.0);
    EXPECT_EQ(q.value[128], 128.0 / 255.0);
    EXPECT_EQ(q.value[255], 1.0);
    struct Row {
        const char* what;
        uint8_t (*rule)(double);
        double value;
        int byte;
    };
    // The rows sit at the ends and halves. Device 0.5 is 127.5 and goes up to 128; a* is offset by
    // 128, so -0.5 is 127.5 and goes up too; L* 50 falls just under the half and gives 127. Values
    // out of range stop at 0 or 255.
    const Row rows[] = {
        {"L* 100", &zuLabLightnessByte, 100.0, 255},
        {"L* 50 (50 x 2.55 lies just below 127.5)", &zuLabLightnessByte, 50.0, 127},
        {"L* 0", &zuLabLightnessByte, 0.0, 0},
        {"L* above 100", &zuLabLightnessByte, 104.0, 255},
        {"L* below 0", &zuLabLightnessByte, -3.0, 0},
        {"a* 0", &zuLabOpponentByte, 0.0, 128},
        {"a* -128", &zuLabOpponentByte, -128.0, 0},
        {"a* 127", &zuLabOpponentByte, 127.0, 255},
        {"a* half rounds up", &zuLabOpponentByte, -0.5, 128},
        {"a* just below the half", &zuLabOpponentByte, -0.5000001, 127},
        {"a* below -128.5", &zuLabOpponentByte, -130.0, 0},
        {"a* above 127", &zuLabOpponentByte, 140.0, 255},
        {"a* NaN", &zuLabOpponentByte, std::nan(""), 0},
        {"device 0", &zuDeviceByte, 0.0, 0},
        {"device 0.5", &zuDeviceByte, 0.5, 128},
        {"device 1", &zuDeviceByte, 1.0, 255},
        {"device 127.5/255", &zuDeviceByte, 127.4999 / 255.0, 127},
    };
    for (const Row& r : rows) EXPECT_EQ(r.rule(r.value), r.byte) << r.what;
}

TEST_F(zuApplyBytesTest, ListChecksAndStatuses) {
    zuHandle* rgb = Handle(ZuBytesDisplay());
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    zuHandle* labSpace = Handle(ZuBytesOf(lab));
    cmsCloseProfile(lab);
    const std::vector<uint8_t> cmykBytes = File(kZuBytesCMYK), grayBytes = File(kZuBytesGray);
    // Null stands for a profile that is not installed; the rows that need it are left out further
    // down.
    zuHandle* cmyk = cmykBytes.empty() ? nullptr : Handle(cmykBytes);
    zuHandle* gray = grayBytes.empty() ? nullptr : Handle(grayBytes);
    zuHandle* released = Handle(ZuBytesDisplay());
    zuRelease(released);
    // Handle put this one last in the list; taking it out at once stops TearDown from releasing it
    // again.
    handles_.pop_back();

    // Surplus channels take no part, through a matrix or a table source:
    // each point takes the profile's channels from its start.
    struct Surplus {
        zuHandle* profile;
        uint32_t channels;
    };
    std::vector<Surplus> sources{{rgb, 3}};
    if (cmyk) sources.push_back({cmyk, 4});
    for (const Surplus& src : sources) {
        SCOPED_TRACE(src.channels);
        const uint32_t n = src.channels;
        const std::vector<uint8_t> base = {10, 200, 30, 60, 90, 90, 90, 0, 255, 0, 255, 128};
        std::vector<uint8_t> exact, wide;
        // exact holds n values per point, wide one more. The extra value is 7, 127 or 247 by
        // point, so a conversion that read it, or stepped by the wrong channel count, would give
        // other bytes.
        for (uint32_t pt = 0; pt < 3; ++pt)
            for (uint32_t c = 0; c <= n; ++c) {
                if (c < n) exact.push_back(base[pt * 4 + c]);
                wide.push_back(c < n ? base[pt * 4 + c] : static_cast<uint8_t>(7 + 120 * pt));
            }
        std::vector<uint8_t> outWide(9), outExact(9);
        zuByteList inWide{n + 1, 3, wide.data()}, inExact{n, 3, exact.data()};
        zuByteList oWide{3, 3, outWide.data()}, oExact{3, 3, outExact.data()};
        ASSERT_EQ(zuApplyProfilesABxByteBuffer(key, &inWide, src.profile, 1, &oWide), 0) << key.Message();
        ASSERT_EQ(zuApplyProfilesABxByteBuffer(key, &inExact, src.profile, 1, &oExact), 0);
        EXPECT_EQ(outWide, outExact);
        // The destination is the RGB profile for both sources, hence three output channels for the
        // CMYK source as well.
        ASSERT_EQ(zuApplyProfilesABxBAxByteBuffer(key, src.profile, 1, &inWide, rgb, 1, &oWide), 0) << key.Message();
        ASSERT_EQ(zuApplyProfilesABxBAxByteBuffer(key, src.profile, 1, &inExact, rgb, 1, &oExact), 0);
        EXPECT_EQ(outWide, outExact);
        // The same handle both ways gives the pixels back.
        if (src.profile == rgb) {
            for (size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(outExact[i], exact[i], 1) << i;
        }
    }

    std::vector<uint8_t> three = {10, 200, 30, 10, 200, 30, 90, 90, 90};
    zuByteList in3{3, 3, three.data()};
    // One buffer backs most of the lists, input and output, as these rows test statuses and not
    // colours; the largest list needs 12 x 3 = 36 of the 64 bytes.
    uint8_t buffer[64] = {};
    zuByteList two{2, 3, buffer}, empty{3, 0, buffer}, noData{3, 3, nullptr}, lab4{4, 3, buffer},
        lab10{3, 10, buffer}, in12{3, 12, buffer}, out3{3, 3, buffer}, outCmyk4{4, 3, buffer}, out1{1, 3, buffer};
    struct Row {
        const char* what;
        zuStatus status;
        // Null means the text is not compared.
        const char* message;
        zuStatus got;
        std::string text;
    };
    std::vector<Row> rows;
    // The call is an argument of add, so it has run before key.Message() is read; the text is
    // stored at once because a later call can replace it.
    auto add = [&](const char* what, zuStatus status, const char* message, zuStatus got) {
        rows.push_back({what, status, message, got, key.Message()});
    };
    add("two channels", -106, "inDeviceCoordList: invalid number of channels, at least 3 required",
        zuApplyProfilesABxByteBuffer(key, &two, rgb, 1, &out3));
    add("no points", -106, "inDeviceCoordList: invalid number of points, at least 1 required",
        zuApplyProfilesABxByteBuffer(key, &empty, rgb, 1, &out3));
    add("no input values", -106, "inDeviceCoordList: invalid data pointer",
        zuApplyProfilesABxByteBuffer(key, &noData, rgb, 1, &out3));
    add("four Lab channels", -106, "outLabByteList: invalid number of channels, 3 required",
        zuApplyProfilesABxByteBuffer(key, &in3, rgb, 1, &lab4));
    add("10 Lab points for 12", -106, "outLabByteList: invalid number of points, 12 required",
        zuApplyProfilesABxByteBuffer(key, &in12, rgb, 1, &lab10));
    add("no output values", -106, "outLabByteList: invalid data pointer",
        zuApplyProfilesABxByteBuffer(key, &in3, rgb, 1, &noData));
    add("Lab data colour space", 27, nullptr, zuApplyProfilesABxByteBuffer(key, &in3, labSpace, 1, &out3));
    // The same profile with the same intent is accepted as the source of a Lab conversion and
    // refused as the destination in the next row.
    add("intent 4 through a matrix model", 0, "", zuApplyProfilesABxByteBuffer(key, &in3, rgb, 4, &out3));
    add("intent 4 on the separator side", 13, "Unable to initialize profile",
        zuApplyProfilesABxBAxByteBuffer(key, rgb, 1, &in3, rgb, 4, &out3));
    // Null and handle faults leave the message empty; the list faults name the list and what it
    // must hold.
    add("null list", 13, "", zuApplyProfilesABxByteBuffer(key, nullptr, rgb, 1, &out3));
    add("null before a bad list", 13, "", zuApplyProfilesABxBAxByteBuffer(key, rgb, 1, &two, nullptr, 1, &out3));
    add("handle of another type", -103, "", zuApplyProfilesABxByteBuffer(key, &in3, key, 1, &out3));
    add("released handle", -101, "", zuApplyProfilesABxByteBuffer(key, &in3, released, 1, &out3));
    add("pointer that is no handle", -102, "",
        zuApplyProfilesABxByteBuffer(key, &in3, reinterpret_cast<zuHandle*>(buffer), 1, &out3));
    // This row and the two after it carry two faults each, and the answer tells which check comes
    // first: the source handle before the destination, the input list before the output list, and
    // the output list before the separator's set-up.
    add("source handle before destination", -101, "",
        zuApplyProfilesABxBAxByteBuffer(key, released, 1, &in3, key, 1, &out3));
    add("input list before output list", -106, "inDeviceCoordList: invalid number of channels, at least 3 required",
        zuApplyProfilesABxBAxByteBuffer(key, rgb, 1, &two, rgb, 1, &lab4));
    add("list before the separator", -106, "outDeviceCoordList: invalid number of channels, 3 required",
        zuApplyProfilesABxBAxByteBuffer(key, rgb, 1, &in3, rgb, 4, &lab4));
    add("Lab destination", 27, nullptr, zuApplyProfilesABxBAxByteBuffer(key, rgb, 1, &in3, labSpace, 1, &out3));
    if (cmyk) {
        add("RGB into CMYK with three channels", -106, "outDeviceCoordList: invalid number of channels, 4 required",
            zuApplyProfilesABxBAxByteBuffer(key, rgb, 1, &in3, cmyk, 1, &out3));
        add("RGB into CMYK", 0, "", zuApplyProfilesABxBAxByteBuffer(key, rgb, 1, &in3, cmyk, 1, &outCmyk4));
    }
    // out1 has the single channel that a grey profile takes, so the answer comes from setting up
    // the profile and not from a list check.
    if (gray) {
        // No AToB table and no matrix: the grey tone curve is not tried here.
        add("gray without tables", 13, "Unable to initialize profile",
            zuApplyProfilesABxByteBuffer(key, &out1, gray, 1, &out3));
        add("gray destination", 13, "Unable to initialize profile",
            zuApplyProfilesABxBAxByteBuffer(key, rgb, 1, &in3, gray, 1, &out1));
    }
    for (const Row& r : rows) {
        EXPECT_EQ(r.got, r.status) << r.what << ": " << r.text;
        if (r.message) {
            EXPECT_EQ(r.text, r.message) << r.what;
        }
    }
}

TEST_F(zuApplyBytesTest, MatrixProfilesAgreeWithLittleCMS) {
    const char* sources[] = {kZuBytesSRGB, kZuBytesAdobe, kZuBytesProPhoto, kZuBytesRec709};
    const std::vector<uint8_t> display = ZuBytesDisplay(), compatible = File(kZuBytesCompatible);
    struct Destination {
        const char* what;
        const std::vector<uint8_t>* bytes;
    };
    const Destination destinations[] = {{"compatibleWithAdobeRGB1998.icc", &compatible},
                                        {"display-like (LittleCMS, table curves)", &display}};
    const std::vector<uint8_t> pixels = ZuBytesPixels(3, 33, 100000);
    int tested = 0;
    for (const char* source : sources) {
        const std::vector<uint8_t> srcBytes = File(source);
        // A missing source is passed over; tested counts the pairs that ran, so with none the test
        // is reported as skipped and not as passed.
        if (srcBytes.empty()) continue;
        zuHandle* src = Handle(srcBytes);
        for (const Destination& d : destinations) {
            if (d.bytes->empty()) continue;
            SCOPED_TRACE(std::string(source) + " -> " + d.what);
            const std::vector<uint8_t> ours = Convert(src, Handle(*d.bytes), 3, 3, pixels);
            const zuBytesDifference diff(ours, ZuBytesLcms(srcBytes, *d.bytes, 3, 3, pixels));
            std::printf("%s -> %s: %.4f%% equal, largest %d\n", fs::path(source).filename().c_str(), d.what,
                        100.0 * diff.equalShare, diff.largest);
            // 135,937 pixels give 407,811 bytes, so at most 4,078 may differ, and none by more
            // than one code, as a value near a half can tip either way.
            EXPECT_GE(diff.equalShare, 0.99);
            EXPECT_LE(diff.largest, 1);
            ++tested;
        }
    }
    if (tested == 0) GTEST_SKIP() << "no installed source profiles";
}

// A long list into a matrix/TRC destination converts a group of colours at a
// time and takes its bytes from the separator's byte steps; lists shorter
// than 4096 points convert each point the plain way. Both give the same
// bytes, for gamma, parametric and table curves.
TEST_F(zuApplyBytesTest, LongListsGiveTheBytesOfShortOnes) {
    const std::vector<uint8_t> display = ZuBytesDisplay(), srgb = File(kZuBytesSRGB),
                               compatible = File(kZuBytesCompatible);
    const std::vector<uint8_t> pixels = ZuBytesPixels(3, 33, 60000);
    const uint32_t points = static_cast<uint32_t>(pixels.size() / 3);
    const std::vector<uint8_t>* pairs[][2] = {{&display, &display}, {&srgb, &compatible}, {&srgb, &display}};
    for (const auto& pair : pairs) {
        if (pair[0]->empty() || pair[1]->empty()) continue;
        zuHandle* src = Handle(*pair[0]);
        zuHandle* dst = Handle(*pair[1]);
        const std::vector<uint8_t> whole = Convert(src, dst, 3, 3, pixels);
        std::vector<uint8_t> pieces;
        // The 95,937 points are cut into 96 lists, 95 of 1000 and one of 937; each stays below
        // 4096 and so takes the plain way.
        for (uint32_t first = 0; first < points; first += 1000) {
            const uint32_t n = std::min(1000u, points - first);
            const std::vector<uint8_t> part(pixels.begin() + 3 * first, pixels.begin() + 3 * (first + n));
            const std::vector<uint8_t> out = Convert(src, dst, 3, 3, part);
            pieces.insert(pieces.end(), out.begin(), out.end());
        }
        // equal counts the matching bytes, so it reaches whole.size() when not one byte differs.
        EXPECT_EQ(zuBytesDifference(whole, pieces).equal, whole.size());
    }
}

TEST_F(zuApplyBytesTest, TableProfilesAgreeWithLittleCMS) {
    const std::vector<uint8_t> cmykBytes = File(kZuBytesCMYK), srgbBytes = File(kZuBytesSRGB);
    if (cmykBytes.empty()) GTEST_SKIP() << kZuBytesCMYK << " is not installed";
    const std::vector<uint8_t> display = ZuBytesDisplay();
    zuHandle* cmyk = Handle(cmykBytes);
    // CMYK into RGB: a 13-step grid and random pixels.
    const std::vector<uint8_t> cmykPixels = ZuBytesPixels(4, 13, 100000);
    const zuBytesDifference toRGB(Convert(cmyk, Handle(display), 4, 3, cmykPixels),
                                  ZuBytesLcms(cmykBytes, display, 4, 3, cmykPixels));
    std::printf("default_cmyk.icc -> display-like: %.4f%% within 1 code, %.4f%% equal, largest %d\n",
                100.0 * toRGB.withinOneShare, 100.0 * toRGB.equalShare, toRGB.largest);
    // Through tables the test asks for values within one code, not for equal bytes, as results
    // between grid points depend on how each side interpolates.
    EXPECT_GE(toRGB.withinOneShare, 0.98);
    // RGB into CMYK: the 33-step grid and random pixels.
    const std::vector<uint8_t>& rgbBytes = srgbBytes.empty() ? display : srgbBytes;
    const std::vector<uint8_t> rgbPixels = ZuBytesPixels(3, 33, 100000);
    const zuBytesDifference toCMYK(Convert(Handle(rgbBytes), cmyk, 3, 4, rgbPixels),
                                   ZuBytesLcms(rgbBytes, cmykBytes, 3, 4, rgbPixels));
    std::printf("RGB -> default_cmyk.icc: %.4f%% within 1 code, %.4f%% equal, largest %d\n",
                100.0 * toCMYK.withinOneShare, 100.0 * toCMYK.equalShare, toCMYK.largest);
    EXPECT_GE(toCMYK.withinOneShare, 0.98);
    // RGB into the engine's display profile, through its 'B2A1' table.
    const std::vector<uint8_t> engineDisplay = ZuBytesEngineDisplay();
    const zuBytesDifference toDisplay(Convert(Handle(rgbBytes), Handle(engineDisplay), 3, 3, rgbPixels),
                                      ZuBytesLcms(rgbBytes, engineDisplay, 3, 3, rgbPixels));
    std::printf("RGB -> engine display profile (tables): %.4f%% within 1 code, %.4f%% equal, largest %d\n",
                100.0 * toDisplay.withinOneShare, 100.0 * toDisplay.equalShare, toDisplay.largest);
    EXPECT_GE(toDisplay.withinOneShare, 0.98);
}

TEST_F(zuApplyBytesTest, LabBytesAgreeWithLittleCMS) {
    struct Case {
        const char* path;
        uint32_t channels;
    };
    // "display-like" is no path: it picks the profile made in memory, so this case runs on a
    // machine without installed profiles too.
    const Case cases[] = {{kZuBytesSRGB, 3}, {kZuBytesCMYK, 4}, {"display-like", 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = std::string(c.path) == "display-like" ? ZuBytesDisplay() : File(c.path);
        if (bytes.empty()) continue;
        SCOPED_TRACE(c.path);
        const std::vector<uint8_t> pixels = ZuBytesPixels(c.channels, c.channels == 3 ? 33 : 13, 20000);
        const uint32_t points = static_cast<uint32_t>(pixels.size() / c.channels);
        std::vector<uint8_t> in(pixels), ours(size_t(points) * 3);
        zuByteList i{c.channels, points, in.data()}, o{3, points, ours.data()};
        ASSERT_EQ(zuApplyProfilesABxByteBuffer(key, &i, Handle(bytes), 1, &o), 0) << key.Message();
        cmsHPROFILE s = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        // TYPE_Lab_DBL gives L*, a* and b* in their own units, so the results go to the byte rules
        // without scaling or clamping; the rules hold them to 0 to 255 themselves.
        cmsHTRANSFORM t = cmsCreateTransform(s, c.channels == 4 ? TYPE_CMYK_DBL : TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        std::vector<double> din(pixels.size()), dout(size_t(points) * 3);
        for (size_t k = 0; k < pixels.size(); ++k) din[k] = pixels[k] / 255.0 * (c.channels == 4 ? 100.0 : 1.0);
        cmsDoTransform(t, din.data(), dout.data(), points);
        std::vector<uint8_t> expected(ours.size());
        // L* is stretched and a* and b* are shifted: Lab 100, 0, 0 becomes the bytes 255, 128,
        // 128.
        for (uint32_t p = 0; p < points; ++p) {
            expected[3 * p] = zuLabLightnessByte(dout[3 * p]);
            expected[3 * p + 1] = zuLabOpponentByte(dout[3 * p + 1]);
            expected[3 * p + 2] = zuLabOpponentByte(dout[3 * p + 2]);
        }
        const zuBytesDifference diff(ours, expected);
        std::printf("%s Lab bytes: %.4f%% equal (%zu of %zu), largest %d\n", c.path, 100.0 * diff.equalShare, diff.equal, ours.size(), diff.largest);
        // Matrix models differ from LittleCMS's by at most about 0.002 in
        // L*, a*, b*, as the matrix/TRC model is defined: it scales each row
        // of the colorant matrix so that white maps onto the reference white
        // exactly, where LittleCMS keeps the rounding of the stored colorants
        // (most of the differing bytes: without the scaling sRGB.icc gives
        // 99.98 % equal bytes, largest difference 0.0005), and its reference
        // white is the header's illuminant as stored (0.9642029, 1,
        // 0.8249054), where LittleCMS takes D50 as 0.9642, 1, 0.8249 (the
        // rest, up to 0.0005 in a* and b*). Four-input tables differ by the
        // way of interpolating.
        EXPECT_LE(diff.largest, 1);
        EXPECT_GE(diff.equalShare, c.channels == 3 ? 0.995 : 0.9);
        cmsDeleteTransform(t);
        cmsCloseProfile(lab);
        cmsCloseProfile(s);
    }
}

TEST_F(zuApplyBytesTest, EightThreadsShareTheHandles) {
    const std::vector<uint8_t> cmykBytes = File(kZuBytesCMYK);
    zuHandle* src = Handle(ZuBytesDisplay());
    // Without the CMYK profile the display-like one takes its place as the destination, and
    // outChannels follows.
    zuHandle* dst = cmykBytes.empty() ? Handle(ZuBytesDisplay()) : Handle(cmykBytes);
    const uint32_t outChannels = cmykBytes.empty() ? 3 : 4;
    const std::vector<uint8_t> pixels = ZuBytesPixels(3, 9, 3000);
    // Worked out on one thread before the others start, as the reference for all sixteen results.
    const std::vector<uint8_t> expected = Convert(src, dst, 3, outChannels, pixels);
    // Eight threads on the shared handles, and eight more on handles of
    // their own, which convert at the same time.
    const std::vector<uint8_t> srcBytes = ZuBytesDisplay(), dstBytes = cmykBytes.empty() ? srcBytes : cmykBytes;
    // Sized before the threads start, because each keeps a pointer to its element and the vector
    // must not move them.
    std::vector<std::vector<uint8_t>> results(16);
    std::vector<std::thread> threads;
    // t and out are captured by value, since the loop goes on while the threads run; the rest is
    // shared by reference and must outlive the joins.
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t, out = &results[t]] {
            zuTestKey own;
            zuHandle* s = src;
            zuHandle* d = dst;
            if (t >= 8) {
                zuByteList sl{static_cast<uint32_t>(srcBytes.size()), 0, const_cast<uint8_t*>(srcBytes.data())};
                zuByteList dl{static_cast<uint32_t>(dstBytes.size()), 0, const_cast<uint8_t*>(dstBytes.data())};
                EXPECT_EQ(zuLoadProfileFromBuffer(own, &sl, &s), 0);
                EXPECT_EQ(zuLoadProfileFromBuffer(own, &dl, &d), 0);
            }
            // A copy for each thread, since the list's data pointer is writable.
            std::vector<uint8_t> in(pixels);
            const uint32_t points = static_cast<uint32_t>(in.size() / 3);
            out->assign(size_t(points) * outChannels, 0);
            zuByteList i{3, points, in.data()}, o{outChannels, points, out->data()};
            // The second round writes over the bytes of the first, so the second is what gets
            // compared.
            for (int round = 0; round < 2; ++round)
                EXPECT_EQ(zuApplyProfilesABxBAxByteBuffer(own, s, 1, &i, d, 1, &o), 0);
            // Threads 0 to 7 use the fixture's handles, which TearDown releases; releasing them
            // here would take them away from the other threads.
            if (t >= 8) {
                zuRelease(s);
                zuRelease(d);
            }
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST_F(zuApplyBytesTest, NothingOutlivesACall) {
    const std::vector<uint8_t> display = ZuBytesDisplay();
    zuHandle* src = Handle(display);
    zuHandle* dst = Handle(display);
    // Memory does not grow with the point count.
    auto allocations = [&](uint32_t points) {
        std::vector<uint8_t> in(size_t(points) * 3, 77), out(in.size()), lab(in.size());
        zuByteList i{3, points, in.data()}, o{3, points, out.data()}, l{3, points, lab.data()};
        return qvAllocationsOf([&] {
            EXPECT_EQ(zuApplyProfilesABxBAxByteBuffer(key, src, 1, &i, dst, 1, &o), 0);
            EXPECT_EQ(zuApplyProfilesABxByteBuffer(key, &i, src, 1, &l), 0);
        });
    };
    if (qvAllocationCountingAvailable()) {
        allocations(8);  // first-use set-up of the engine
        // 8 and 200 points both take the plain way, 4096 and 40,000 both the grouped one. The two
        // ways are not compared with each other, as they may need different working memory.
        EXPECT_EQ(allocations(8), allocations(200));
        EXPECT_EQ(allocations(4096), allocations(40000));
    }
    // Repeated pixels in one long call give the bytes short calls give.
    const std::vector<uint8_t> pixels = ZuBytesPixels(3, 5, 3000);
    std::vector<uint8_t> repeated;
    // 125 grid pixels and 3000 random ones, three times over, make 9375 points: long enough for
    // the grouped way, while lists of 100 points are not.
    for (int r = 0; r < 3; ++r) repeated.insert(repeated.end(), pixels.begin(), pixels.end());
    const std::vector<uint8_t> whole = Convert(src, dst, 3, 3, repeated);
    std::vector<uint8_t> chunks;
    for (size_t start = 0; start < repeated.size(); start += 3 * 100) {
        // std::min keeps the last piece, of 75 points, inside the list.
        const std::vector<uint8_t> chunk(repeated.begin() + start,
                                         repeated.begin() + std::min(repeated.size(), start + 3 * 100));
        const std::vector<uint8_t> converted = Convert(src, dst, 3, 3, chunk);
        chunks.insert(chunks.end(), converted.begin(), converted.end());
    }
    EXPECT_EQ(whole, chunks);
    // Each call reads the profile anew: a changed profile changes the next call.
    std::vector<uint8_t> in = {200, 40, 40}, before(3), after(3);
    zuByteList i{3, 1, in.data()}, b{3, 1, before.data()}, a{3, 1, after.data()};
    ASSERT_EQ(zuApplyProfilesABxByteBuffer(key, &i, src, 1, &b), 0);
    // The reference reaches the profile behind src, so the change is made in place and the same
    // handle is used for the second call.
    qvICCProfile& profile = *zuHandleObject<zuProfile>(src)->GetObject();
    profile.SetTag(0x7258595Au, profile.GetTag(0x6258595Au));  // rXYZ takes bXYZ's colorant
    ASSERT_EQ(zuApplyProfilesABxByteBuffer(key, &i, src, 1, &a), 0);
    // The pixel is mostly red, so its Lab bytes depend on the red colorant; equal bytes would mean
    // that something was kept from the first call.
    EXPECT_NE(before, after);
}
