// Device links through the exported calls: the static link of two display
// profiles against LittleCMS's own transform of the same two profiles, the
// files the calls write, and their refusals.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvRGB.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCProfileSequenceDescriptionTag.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuProfile.h"
#include "System/qvMemoryStream.h"
#include "zuPeerLink.h"
#include "zuTestSupport.h"

namespace {

const char* const kDeviceLinkSRGB = "/usr/share/color/icc/sRGB.icc";
const char* const kDeviceLinkRec709 = "/usr/share/color/argyll/ref/Rec709.icm";
const char* const kDeviceLinkAdobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

std::vector<uint8_t> DeviceLinkFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> DeviceLinkBytes(zuHandle* profile) { return zuPeerProfileBytes(profile); }

// A dictionary handle with integer options.
struct DeviceLinkOptions {
    explicit DeviceLinkOptions(std::initializer_list<std::pair<const char*, int32_t>> items) {
        zuTestKey key;
        EXPECT_EQ(zuCreateDictionary(key, &handle), 0);
        for (const auto& [name, value] : items) dictionary().AddSInt32(name, value);
    }
    ~DeviceLinkOptions() { zuRelease(handle); }
    qvDictionary& dictionary() { return zuHandleObject<zuDictionary>(handle)->Get(); }
    zuHandle* handle = nullptr;
};

// A display unlike any standard space: its own primaries, white and a gamma
// per channel over a little flare.
qvXYZ DeviceLinkDisplay(double r, double g, double b) {
    static const double gamma[3] = {2.35, 2.25, 2.15};
    qvRGB space;
    space.SetWhite(qvXYZ(96.0, 100.0, 115.0));
    space.SetPrimaries({0.66, 0.33, 0.29, 0.61, 0.15, 0.065});
    const double v[3] = {r, g, b};
    std::vector<double> linear(3);
    for (int c = 0; c < 3; ++c) linear[c] = 0.002 + 0.998 * std::pow(v[c], gamma[c]);
    return space.RGBtoXYZ(linear);
}

// The calibration profile the display-calibration engine makes of that
// display from a measured 27-patch chart.
std::vector<uint8_t> DeviceLinkCalibrationProfile(zuHandle* key) {
    zuHandle* names = nullptr;
    zuCreateStringList(key, &names);
    for (const char* n : {"Red", "Green", "Blue"}) zuAddToStringList(key, names, n);
    std::vector<double> device, lab;
    qvCIELabConvert convert;
    for (int r = 0; r < 3; ++r)
        for (int g = 0; g < 3; ++g)
            for (int b = 0; b < 3; ++b) {
                device.insert(device.end(), {r / 2.0, g / 2.0, b / 2.0});
                const qvLabTriple l = convert.XYZtoLab(DeviceLinkDisplay(r / 2.0, g / 2.0, b / 2.0));
                lab.insert(lab.end(), {l.L, l.a, l.b});
            }
    zuDoubleList dev{3, 27, device.data()}, col{3, 27, lab.data()};
    zuHandle* chart = nullptr;
    zuHandle* calibrator = nullptr;
    zuHandle* profile = nullptr;
    EXPECT_EQ(zuCreateChartData(key, nullptr, names, &dev, &col, &chart), 0);
    EXPECT_EQ(zuCreateSLCalibrate(key, nullptr, &calibrator), 0);
    EXPECT_EQ(zuSLCalibrateInitialize(key, nullptr, calibrator, chart, nullptr), 0);
    EXPECT_EQ(zuCreateSLCalibrationProfile(key, nullptr, calibrator, "display", &profile), 0);
    std::vector<uint8_t> bytes = profile == nullptr ? std::vector<uint8_t>() : DeviceLinkBytes(profile);
    zuRelease(profile);
    zuRelease(calibrator);
    zuRelease(chart);
    zuRelease(names);
    return bytes;
}

zuHandle* DeviceLinkFromBytes(zuHandle* key, std::vector<uint8_t>& bytes) {
    zuByteList list{static_cast<uint32_t>(bytes.size()), 1, bytes.data()};
    zuHandle* h = nullptr;
    EXPECT_EQ(zuLoadProfileFromBuffer(key, &list, &h), 0);
    return h;
}

}  // namespace

// The calibrator's monitor link ("RenderingIntent" 1, "LinkType" 1) of
// display profiles, narrow to wide, to the calibration profile of a display,
// and wide to narrow (compared where the peer does not clip).
TEST(zuDeviceLinkTest, MonitorLinkAgreesWithLittleCMS) {
    zuTestKey key;
    std::vector<uint8_t> calibration = DeviceLinkCalibrationProfile(key);
    ASSERT_FALSE(calibration.empty());
    struct Case {
        std::string name;
        std::vector<uint8_t> source, destination;
        bool insideOnly;
        // A table destination: the link keeps the destination's own output
        // curves and interpolates the values before them, nearly linear in
        // light, on the source's perceptual grid, which costs some 0.04 of
        // mean difference (the peer's own resampling: 0.02 mean, 0.94 max).
        double meanLimit;
        int codeLimit;
        bool checked;
    };
    const std::vector<Case> cases = {
        {"sRGB -> AdobeRGB", DeviceLinkFile(kDeviceLinkSRGB), DeviceLinkFile(kDeviceLinkAdobe), false, 0.03, 2, true},
        {"Rec709 -> AdobeRGB", DeviceLinkFile(kDeviceLinkRec709), DeviceLinkFile(kDeviceLinkAdobe), false, 0.03, 2, true},
        {"sRGB -> display", DeviceLinkFile(kDeviceLinkSRGB), calibration, true, 0.05, 3, true},
        {"Rec709 -> display", DeviceLinkFile(kDeviceLinkRec709), calibration, true, 0.05, 3, true},
        // Wide to narrow: reported; cells across the gamut boundary mix
        // clipped and unclipped nodes, for the peer's resampling as well.
        {"AdobeRGB -> sRGB", DeviceLinkFile(kDeviceLinkAdobe), DeviceLinkFile(kDeviceLinkSRGB), true, 0, 0, false},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        zuHandle* s = DeviceLinkFromBytes(key, c.source);
        zuHandle* d = DeviceLinkFromBytes(key, c.destination);
        DeviceLinkOptions options{{"RenderingIntent", 1}, {"LinkType", 1}};
        zuHandle* link = nullptr;
        ASSERT_EQ(zuCreateDeviceLinkProfileFromProfiles(key, s, d, options.handle, nullptr, nullptr, &link), 0)
            << key.Message();
        deviceLinkPeerMessages.clear();
        const DeviceLinkFigures f = DeviceLinkCompare(DeviceLinkBytes(link), c.source, c.destination, 1, c.insideOnly);
        EXPECT_TRUE(deviceLinkPeerMessages.empty()) << deviceLinkPeerMessages.front();
        std::printf("  %s (%zu values%s): %.3f%% within 1 code, worst %d; dE76 mean %.4f max %.4f\n", c.name.c_str(),
                    f.points, c.insideOnly ? " inside" : "", 100.0 * f.within1, f.worstCode, f.meanDE, f.maxDE);
        const DeviceLinkFigures r = DeviceLinkCompare({}, c.source, c.destination, 1, c.insideOnly);
        std::printf("    (the peer's own resampling: %.3f%%, worst %d; %.4f / %.4f)\n", 100.0 * r.within1, r.worstCode,
                    r.meanDE, r.maxDE);
        if (c.checked) {
            EXPECT_GE(f.within1, 0.99);
            EXPECT_LE(f.worstCode, c.codeLimit);
            EXPECT_LE(f.meanDE, c.meanLimit);
            EXPECT_LE(f.maxDE, 0.3);
        }
        zuRelease(link);
        zuRelease(s);
        zuRelease(d);
    }
}

namespace {

struct DeviceLinkRefusal {
    std::vector<std::pair<const char*, int32_t>> integers;
    std::vector<std::pair<const char*, double>> reals;
    int32_t status;
    std::string message;
};

zuHandle* DeviceLinkOptionHandle(const DeviceLinkRefusal& r) {
    zuTestKey key;
    zuHandle* h = nullptr;
    EXPECT_EQ(zuCreateDictionary(key, &h), 0);
    qvDictionary& d = zuHandleObject<zuDictionary>(h)->Get();
    for (const auto& [name, value] : r.integers) d.AddSInt32(name, value);
    for (const auto& [name, value] : r.reals) d.AddDouble(name, value, false);
    return h;
}

zuHandle* DeviceLinkModel(zuHandle* key, zuHandle* profile) {
    zuHandle* model = nullptr;
    EXPECT_EQ(zuCreateForwardModelFromProfile(key, profile, nullptr, &model), 0) << key;
    return model;
}

}  // namespace

// A link from a lookup-table CMYK source (256-entry input curves before a
// 9-point grid) to matrix/TRC destinations, one with tabulated curves written
// by the peer as version 4, through both calls, at relative and absolute
// intent: its mid-tones must agree as well as its paper white and solids.
TEST(zuDeviceLinkTest, TableSourceLinkAgreesWithLittleCMS) {
    const char* const cmykPath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    std::vector<uint8_t> cmyk = DeviceLinkFile(cmykPath), adobe = DeviceLinkFile(kDeviceLinkAdobe);
    if (cmyk.empty() || adobe.empty()) GTEST_SKIP() << "the CMYK or the RGB profile is not installed";
    std::vector<uint8_t> tabulated;
    {
        const cmsCIExyY white = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        std::vector<cmsFloat32Number> values(4096);
        for (size_t i = 0; i < values.size(); ++i) values[i] = cmsFloat32Number(std::pow(i / 4095.0, 2.2));
        cmsToneCurve* curve = cmsBuildTabulatedToneCurveFloat(nullptr, cmsUInt32Number(values.size()), values.data());
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE written = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsUInt32Number size = 0;
        ASSERT_TRUE(cmsSaveProfileToMem(written, nullptr, &size));
        tabulated.resize(size);
        ASSERT_TRUE(cmsSaveProfileToMem(written, tabulated.data(), &size));
        cmsCloseProfile(written);
        cmsFreeToneCurve(curve);
    }
    zuTestKey key;
    for (auto& [name, destination] :
         {std::pair<const char*, std::vector<uint8_t>&>{"default_cmyk -> AdobeRGB", adobe},
          std::pair<const char*, std::vector<uint8_t>&>{"default_cmyk -> tabulated v4", tabulated}}) {
        zuHandle* s = DeviceLinkFromBytes(key, cmyk);
        zuHandle* d = DeviceLinkFromBytes(key, destination);
        zuHandle* sourceModel = DeviceLinkModel(key, s);
        zuHandle* destinationModel = DeviceLinkModel(key, d);
        for (int intent : {1, 3}) {
            DeviceLinkOptions options{{"RenderingIntent", intent}, {"LinkType", 1}};
            zuHandle* fromProfiles = nullptr;
            zuHandle* fromModels = nullptr;
            ASSERT_EQ(zuCreateDeviceLinkProfileFromProfiles(key, s, d, options.handle, nullptr, nullptr, &fromProfiles),
                      0)
                << key.Message();
            ASSERT_EQ(zuCreateDeviceLinkProfile(key, sourceModel, destinationModel, options.handle, nullptr, nullptr,
                                                &fromModels),
                      0)
                << key.Message();
            for (zuHandle* link : {fromProfiles, fromModels}) {
                SCOPED_TRACE(std::string(name) + (link == fromProfiles ? ", from profiles" : ", from models") +
                             ", intent " + std::to_string(intent));
                const DeviceLinkFigures f = DeviceLinkCompare(DeviceLinkBytes(link), cmyk, destination, intent, true);
                std::printf("  %s, %s, intent %d (%zu values inside): %.3f%% within 1 code, worst %d; dE76 mean %.4f "
                            "max %.4f\n",
                            name, link == fromProfiles ? "profiles" : "models", intent, f.points, 100.0 * f.within1,
                            f.worstCode, f.meanDE, f.maxDE);
                EXPECT_GT(f.points, 10000u);
                EXPECT_GE(f.within1, 0.99);
                EXPECT_LE(f.meanDE, 0.25);
                EXPECT_LE(f.maxDE, 2.0);
            }
            zuRelease(fromProfiles);
            zuRelease(fromModels);
        }
        zuRelease(sourceModel);
        zuRelease(destinationModel);
        zuRelease(s);
        zuRelease(d);
    }
}

// The option checks of the call from profiles, in its reading order.
TEST(zuDeviceLinkTest, OptionsOfTheCallFromProfiles) {
    zuTestKey key;
    std::vector<uint8_t> srgb = DeviceLinkFile(kDeviceLinkSRGB), adobe = DeviceLinkFile(kDeviceLinkAdobe);
    zuHandle* s = DeviceLinkFromBytes(key, srgb);
    zuHandle* d = DeviceLinkFromBytes(key, adobe);
    const DeviceLinkRefusal cases[] = {
        {{{"RenderingIntent", -1}}, {}, 13, "invalid rendering intent (-1)"},
        {{{"ICCversion", 3}}, {}, 13, "invalid icc version (3)"},
        {{{"Quality", -1}}, {}, 13, "invalid quality setting (-1)"},
        {{{"Quality", 3}, {"RenderingIntent", 7}}, {}, 13, "invalid rendering intent (7)"},
        {{{"LinkType", 2}}, {}, 13, "invalid link type (2)"},
        {{{"LinkType", 1}, {"PureBlackNeutral", 1}}, {}, 13,
         "invalid pure black neutral flag (1) and link type (1) combination"},
        {{{"LinkType", 1}, {"PureBlack", 0}}, {}, 13, "pure black not supported for this transform"},
        {{{"LinkType", 1}, {"ForceWhitePoint", 3}}, {}, 13, "invalid force white point setting (3)"},
        {{{"LinkType", 1}, {"CMYKOnly", 1}}, {}, 13, "CMYKOnly flag cannot be equa to 1 for ZUKey_LinkType= 1"},
        {{{"LinkType", 1}, {"CMYKOnly", 2}}, {}, 13, "invalid CMYKOnly flag (2)"},
        {{{"LinkType", 1}, {"BlackPointCompensation", 7}}, {}, 13, "invalid black point compensation flag (7)"},
        {{{"LinkType", 1}, {"RenderingIntent", 0}, {"BlackPointCompensation", 7}}, {}, 0, ""},
        {{{"LinkType", 1}, {"PureBlackNeutral", 5}, {"Quality", 0}}, {{"ICCversion", 2.0}}, 0, ""},
        // The dynamic link wants a CMYK destination.
        {{}, {}, 13, "Dynamic linking currently does not support  non icSigCmykData destination"},
    };
    for (const DeviceLinkRefusal& r : cases) {
        SCOPED_TRACE(r.message);
        zuHandle* options = DeviceLinkOptionHandle(r);
        zuHandle* link = nullptr;
        EXPECT_EQ(zuCreateDeviceLinkProfileFromProfiles(key, s, d, r.integers.empty() ? nullptr : options, nullptr,
                                                        nullptr, &link),
                  r.status);
        EXPECT_EQ(key.Message(), r.message);
        if (r.status == 0) {
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(zuHandleObject<zuProfile>(link)->GetObject()->GetHeader().GetVersion() >> 24, 4u);
        }
        zuRelease(link);
        zuRelease(options);
    }
    zuHandle* link = nullptr;
    EXPECT_EQ(zuCreateDeviceLinkProfileFromProfiles(key, s, nullptr, nullptr, nullptr, nullptr, &link), 13);
    EXPECT_EQ(zuCreateDeviceLinkProfileFromProfiles(key, s, key, nullptr, nullptr, nullptr, &link), -103);
    zuRelease(s);
    zuRelease(d);
}

// The option checks of the call from forward models, and the refusals of
// its static route.
TEST(zuDeviceLinkTest, OptionsOfTheCallFromModels) {
    zuTestKey key;
    std::vector<uint8_t> srgb = DeviceLinkFile(kDeviceLinkSRGB), adobe = DeviceLinkFile(kDeviceLinkAdobe),
                         cmyk = DeviceLinkFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    std::vector<uint8_t> calibration = DeviceLinkCalibrationProfile(key);
    zuHandle* sp = DeviceLinkFromBytes(key, srgb);
    zuHandle* dp = DeviceLinkFromBytes(key, adobe);
    zuHandle* tp = DeviceLinkFromBytes(key, calibration);
    zuHandle* cp = DeviceLinkFromBytes(key, cmyk);
    zuHandle* s = DeviceLinkModel(key, sp);
    zuHandle* d = DeviceLinkModel(key, dp);
    zuHandle* table = DeviceLinkModel(key, tp);
    zuHandle* printer = DeviceLinkModel(key, cp);
    const double nan = std::nan("");
    const DeviceLinkRefusal cases[] = {
        {{{"Quality", 2}, {"CMYKOnly", 2}}, {}, 13, "invalid Setting for CMYKOnly parameter (2)"},
        {{{"RefineDVL", 2}}, {}, 13, "invalid refine setting (2)"},
        {{}, {{"BlackMax", 1.2}}, 13, "invalid black max (1.200000)"},
        {{}, {{"BlackMax", 0.599}}, 13, "invalid black max (0.599000)"},
        {{}, {{"BendPosition", 0.0}}, 13, "invalid bend position (0.000000)"},
        {{}, {{"TAC", 3.000001}}, 13, "invalid TAC (3.000001)"},
        {{}, {{"Brightness", nan}}, 13, "invalid brightness level (nan)"},
        {{{"PureBlack", 0}}, {}, 13, "pure black not supported for this transform"},
        {{{"MaintainBlack100", 1}, {"PureBlackNeutral", 1}}, {}, 13,
         "cannot combine pure black neutral flag with other constraints (1)"},
        {{{"Quality", 0}, {"RenderingIntent", 1}}, {{"TAC", 3.0}, {"BendPosition", -0.3}}, 0, ""},
    };
    for (const DeviceLinkRefusal& r : cases) {
        SCOPED_TRACE(r.message);
        zuHandle* options = DeviceLinkOptionHandle(r);
        zuHandle* link = nullptr;
        EXPECT_EQ(zuCreateDeviceLinkProfile(key, s, d, options, nullptr, nullptr, &link), r.status);
        EXPECT_EQ(key.Message(), r.message);
        if (r.status == 0) {
            EXPECT_NE(link, nullptr);
        }
        zuRelease(link);
        zuRelease(options);
    }
    DeviceLinkOptions options{{"Quality", 0}};
    zuHandle* link = nullptr;
    // A destination model with tables of its own only would be inverted
    // through placeholders; a CMYK one needs the CMYK separator of its
    // printer profile.
    EXPECT_EQ(zuCreateDeviceLinkProfile(key, s, table, options.handle, nullptr, nullptr, &link), 13);
    EXPECT_EQ(key.Message(), "static link cannot invert a destination model without tables of its own");
    // A CMYK destination now gets a printer profile with separated BToA
    // tables on the static route; that whole build is measured in the
    // printer-profile benchmark rather than here.
    // Without options the dynamic route runs unchecked: its builder refuses
    // an RGB source and a non-CMYK destination.
    EXPECT_EQ(zuCreateDeviceLinkProfile(key, s, printer, nullptr, nullptr, nullptr, &link), 27);
    EXPECT_NE(key.Message().find("\nUnsupported source color space\n"), std::string::npos) << key.Message();
    EXPECT_EQ(zuCreateDeviceLinkProfile(key, printer, s, nullptr, nullptr, nullptr, &link), 27);
    EXPECT_NE(key.Message().find("\nDestination color space must be CMYK\n"), std::string::npos) << key.Message();
    EXPECT_EQ(zuCreateDeviceLinkProfile(key, s, nullptr, nullptr, nullptr, nullptr, &link), 13);
    EXPECT_EQ(key.Message(), "");
    // Curves on the static route cannot be applied.
    zuHandle* curveHandles[3] = {nullptr, nullptr, nullptr};
    zuHandleList two{2, 1, curveHandles}, three{3, 1, curveHandles};
    EXPECT_EQ(zuCreateInkSpaceDeviceLinkProfile(key, s, d, &two, options.handle, nullptr, nullptr, &link), 13);
    EXPECT_EQ(key.Message(), "mismatch of number of curves to forward model channels");
    EXPECT_EQ(zuCreateInkSpaceDeviceLinkProfile(key, s, d, &three, options.handle, nullptr, nullptr, &link), -102);
    EXPECT_EQ(key.Message(), "invalid curve");
    curveHandles[0] = curveHandles[1] = curveHandles[2] = s;  // handles of another type
    EXPECT_EQ(zuCreateInkSpaceDeviceLinkProfile(key, s, d, &three, options.handle, nullptr, nullptr, &link), -103);
    EXPECT_EQ(link, nullptr);
    for (zuHandle* h : {s, d, table, printer, sp, dp, tp, cp}) zuRelease(h);
}

// Links open in LittleCMS without a message (checked with the monitor
// link), name both profiles in 'pseq', and save, load and save again to the
// same bytes.
TEST(zuDeviceLinkTest, FilesOfALink) {
    zuTestKey key;
    std::vector<uint8_t> srgb = DeviceLinkFile(kDeviceLinkSRGB), rec709 = DeviceLinkFile(kDeviceLinkRec709);
    zuHandle* s = DeviceLinkFromBytes(key, srgb);
    zuHandle* d = DeviceLinkFromBytes(key, rec709);
    DeviceLinkOptions options{{"LinkType", 1}, {"Quality", 0}};
    zuHandle* link = nullptr;
    ASSERT_EQ(zuCreateDeviceLinkProfileFromProfiles(key, s, d, options.handle, nullptr, nullptr, &link), 0);
    const qvICCProfilePtr profile = zuHandleObject<zuProfile>(link)->GetObject();
    const auto* sequence =
        dynamic_cast<const qvICCProfileSequenceDescriptionTag*>(profile->GetTag(qvICCSignature("pseq")).Get());
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->GetCount(), 2u);
    const qvICCProfilePtr source = zuHandleObject<zuProfile>(s)->GetObject();
    const qvICCProfilePtr destination = zuHandleObject<zuProfile>(d)->GetObject();
    for (int i = 0; i < 2; ++i) {
        const qvICCProfile& p = i == 0 ? *source : *destination;
        const auto* model = dynamic_cast<const qvICCStringTag*>(p.GetTag(qvICCSignature("dmdd")).Get());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(sequence->GetDescriptions()[i].GetModelDescription()->GetString(), model->GetString());
        EXPECT_FALSE(model->GetString().empty());
    }
    EXPECT_NE(sequence->GetDescriptions()[0].GetModelDescription()->GetString(),
              sequence->GetDescriptions()[1].GetModelDescription()->GetString());

    const std::string dir = testing::TempDir();
    const std::string first = dir + "/zuDeviceLinkTest-1.icc", second = dir + "/zuDeviceLinkTest-2.icc";
    std::remove(first.c_str());
    std::remove(second.c_str());
    ASSERT_EQ(zuSaveProfile(key, link, first.c_str()), 0);
    zuHandle* again = nullptr;
    ASSERT_EQ(zuLoadProfile(key, first.c_str(), &again), 0);
    ASSERT_EQ(zuSaveProfile(key, again, second.c_str()), 0);
    EXPECT_EQ(DeviceLinkFile(first), DeviceLinkFile(second));
    deviceLinkPeerMessages.clear();
    cmsSetLogErrorHandler(DeviceLinkPeerError);
    cmsHPROFILE opened = cmsOpenProfileFromFile(first.c_str(), "r");
    EXPECT_NE(opened, nullptr);
    if (opened) {
        cmsHTRANSFORM t = cmsCreateTransform(opened, TYPE_RGB_16, nullptr, TYPE_RGB_16, 1, 0);
        EXPECT_NE(t, nullptr);
        if (t) cmsDeleteTransform(t);
        cmsCloseProfile(opened);
    }
    EXPECT_TRUE(deviceLinkPeerMessages.empty());
    std::remove(first.c_str());
    std::remove(second.c_str());
    for (zuHandle* h : {link, again, s, d}) zuRelease(h);
}

// Four threads with keys of their own build equal links from the same
// handles; two threads with source and destination crossed both finish.
TEST(zuDeviceLinkTest, Threads) {
    zuTestKey key;
    std::vector<uint8_t> srgb = DeviceLinkFile(kDeviceLinkSRGB), adobe = DeviceLinkFile(kDeviceLinkAdobe);
    zuHandle* s = DeviceLinkFromBytes(key, srgb);
    zuHandle* d = DeviceLinkFromBytes(key, adobe);
    DeviceLinkOptions options{{"LinkType", 1}, {"Quality", 0}};
    auto table = [](zuHandle* link) {
        std::vector<double> values;
        const qvICCConstTagPtr tag = zuHandleObject<zuProfile>(link)->GetObject()->GetTag(qvICCSignature("A2B0"));
        dynamic_cast<const qvICCLookupTableTag&>(*tag).GetCLUT()->GetValues(values);
        return values;
    };
    std::vector<std::vector<double>> tables(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            zuTestKey own;
            zuHandle* link = nullptr;
            if (zuCreateDeviceLinkProfileFromProfiles(own, s, d, options.handle, nullptr, nullptr, &link) == 0)
                tables[i] = table(link);
            zuRelease(link);
        });
    for (std::thread& t : threads) t.join();
    threads.clear();
    ASSERT_FALSE(tables[0].empty());
    for (int i = 1; i < 4; ++i) EXPECT_EQ(tables[i], tables[0]);

    int done = 0;
    std::mutex mutex;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            zuTestKey own;
            for (int round = 0; round < 3; ++round) {
                zuHandle* link = nullptr;
                const int32_t status = zuCreateDeviceLinkProfileFromProfiles(own, i == 0 ? s : d, i == 0 ? d : s,
                                                                             options.handle, nullptr, nullptr, &link);
                zuRelease(link);
                std::lock_guard<std::mutex> lock(mutex);
                done += status == 0;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(done, 6);
    zuRelease(s);
    zuRelease(d);
}

namespace {

// A matrix/TRC display profile written by the peer with wide primaries, so
// that every sRGB colour lies inside it, and one tone curve for all three
// channels; the peer writes parametric curves of a version-2 profile as
// 'curv' tables (a gamma of type 0 as a one-entry 'curv'). A null curve
// stands for a 'curv' without entries (the identity) and a negative gamma
// for a one-entry 'curv' of that gamma, both put in by our own profile code.
std::vector<uint8_t> DeviceLinkCurveProfile(int type, std::vector<double> p, double version) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.31, 1.0}, {0.20, 0.73, 1.0}, {0.145, 0.05, 1.0}};
    cmsToneCurve* curve = type < 0 ? cmsBuildGamma(nullptr, 1.0) : cmsBuildParametricToneCurve(nullptr, type + 1, p.data());
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE written = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsSetProfileVersion(written, version);
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(written, nullptr, &size));
    std::vector<uint8_t> bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(written, bytes.data(), &size));
    cmsCloseProfile(written);
    cmsFreeToneCurve(curve);
    if (type < 0) {
        zuTestKey key;
        zuHandle* h = DeviceLinkFromBytes(key, bytes);
        const qvICCProfilePtr profile = zuHandleObject<zuProfile>(h)->GetObject();
        for (uint32_t trc : {qvICCSignature("rTRC"), qvICCSignature("gTRC"), qvICCSignature("bTRC")})
            profile->SetTag(trc, qvICCTagPtr(p.empty() ? qvICCCurveTag::Create()
                                                                       : qvICCCurveTag::Create(p[0])));
        bytes = DeviceLinkBytes(h);
        zuRelease(h);
    }
    return bytes;
}

// Parametric curves of the destinations, all through black: sRGB's type 3;
// type 4 as sRGB's curve with an offset, its linear toe continuous at d;
// type 2 as (a x + b)^g + c with c = -b^g.
std::vector<double> DeviceLinkSRGBCurve() { return {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}; }

std::vector<double> DeviceLinkTypeFourCurve() {
    const double s = std::pow(1.002, 1 / 2.4), e = -0.002, a = s / 1.055, b = 0.055 * s / 1.055, d = 0.04045;
    return {2.4, a, b, (std::pow(a * d + b, 2.4) + e) / d, d, e, 0.0};
}

std::vector<double> DeviceLinkTypeTwoCurve() {
    const double b = 0.05, c = -std::pow(b, 2.2);
    return {2.2, std::pow(1.0 - c, 1 / 2.2) - b, b, c};
}

// A static link ("LinkType" 1) from sRGB through the call from forward
// models, which writes the destination model back into a display profile.
int32_t DeviceLinkFromSRGBModel(zuHandle* key, zuHandle* sourceModel, std::vector<uint8_t>& destination, int intent,
                                zuHandle** link) {
    zuHandle* dp = DeviceLinkFromBytes(key, destination);
    zuHandle* dm = DeviceLinkModel(key, dp);
    DeviceLinkOptions options{{"RenderingIntent", intent}, {"LinkType", 1}};
    const int32_t status = zuCreateDeviceLinkProfile(key, sourceModel, dm, options.handle, nullptr, nullptr, link);
    zuRelease(dm);
    zuRelease(dp);
    return status;
}

}  // namespace

namespace {

struct DeviceLinkCurveCase {
    const char* name;
    int type;  // -1: 'curv' put in by our profile code
    std::vector<double> parameters;
    double version;
    int intent;
};

// Static links from sRGB to the destinations of the cases agree with the
// peer within 1 code for 99 % of the values, in ΔE76 within 0.03 on average
// and 0.3 at most.
void DeviceLinkCurveCasesAgree(const std::vector<DeviceLinkCurveCase>& cases) {
    zuTestKey key;
    std::vector<uint8_t> srgb = DeviceLinkFile(kDeviceLinkSRGB);
    zuHandle* sp = DeviceLinkFromBytes(key, srgb);
    zuHandle* sm = DeviceLinkModel(key, sp);
    for (const DeviceLinkCurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> destination = DeviceLinkCurveProfile(c.type, c.parameters, c.version);
        zuHandle* link = nullptr;
        ASSERT_EQ(DeviceLinkFromSRGBModel(key, sm, destination, c.intent, &link), 0) << key.Message();
        const DeviceLinkFigures f = DeviceLinkCompare(DeviceLinkBytes(link), srgb, destination, c.intent, false);
        std::printf("  %s, intent %d (%zu values): %.3f%% within 1 code, worst %d; dE76 mean %.4f max %.4f\n", c.name,
                    c.intent, f.points, 100.0 * f.within1, f.worstCode, f.meanDE, f.maxDE);
        EXPECT_GE(f.within1, 0.99);
        EXPECT_LE(f.meanDE, 0.03);
        EXPECT_LE(f.maxDE, 0.3);
        zuRelease(link);
    }
    zuRelease(sm);
    zuRelease(sp);
}

}  // namespace

// Static links from sRGB to matrix/TRC destinations of every curve kind the
// matrix/TRC separator inverts agree with the peer, at each intent. Curves
// of a version-4 profile: a gamma 'curv', an empty 'curv' and a type-2
// 'para' with b other than 0, whose exact inverse the link needs.
TEST(zuDeviceLinkTest, MatrixTRCDestinationsWithCurvesOfVersion4) {
    DeviceLinkCurveCasesAgree({
        {"v4 gamma 'curv'", -1, {2.2}, 4.3, 1},
        {"v4 empty 'curv'", -1, {}, 4.3, 3},
        {"v4 type-2 'para'", 2, DeviceLinkTypeTwoCurve(), 4.3, 1},
    });
}

// The tables a version-2 profile holds for parametric curves. The peer gives
// a version-4 profile its own black-point compensation under the perceptual
// and saturation intents, so those two are compared here.
TEST(zuDeviceLinkTest, MatrixTRCDestinationsWithTablesOfVersion2) {
    DeviceLinkCurveCasesAgree({
        {"v2 sRGB table", 3, DeviceLinkSRGBCurve(), 2.1, 0},
        {"v2 type-2 table", 2, DeviceLinkTypeTwoCurve(), 2.1, 2},
        {"v2 type-4 table", 4, DeviceLinkTypeFourCurve(), 2.1, 3},
    });
}

// A version-4 'para' curve of type 0, 1, 3 or 4 has no inverse in the
// matrix/TRC separator: the link is refused and the dropped candidate's
// reason logged.
TEST(zuDeviceLinkTest, ParametricCurvesWithoutInverseAreRefused) {
    zuTestKey key;
    std::vector<uint8_t> srgb = DeviceLinkFile(kDeviceLinkSRGB);
    zuHandle* sp = DeviceLinkFromBytes(key, srgb);
    zuHandle* sm = DeviceLinkModel(key, sp);
    const std::pair<int, std::vector<double>> curves[] = {
        {0, {2.2}}, {1, {2.2, 1.05, -0.05}}, {3, DeviceLinkSRGBCurve()}, {4, DeviceLinkTypeFourCurve()}};
    for (const auto& [type, parameters] : curves) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> destination = DeviceLinkCurveProfile(type, parameters, 4.3);
        zuHandle* link = nullptr;
        zuLogCapture log(2);
        EXPECT_EQ(DeviceLinkFromSRGBModel(key, sm, destination, 1, &link), 24);
        EXPECT_EQ(link, nullptr);
        EXPECT_NE(key.Message().find("Unable to initialize destination profile"), std::string::npos);
        const auto dropped = log.Starting("Destination matrix/TRC separator dropped");
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_NE(dropped[0].text.find("Curve type not supported"), std::string::npos);
    }
    zuRelease(sm);
    zuRelease(sp);
}
