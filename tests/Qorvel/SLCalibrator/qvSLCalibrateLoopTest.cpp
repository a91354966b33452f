// The whole calibration loop against a display simulated here: the engine
// sees nothing but the charts and readings a calibrator would hand it.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ColorSpaces/qvRGB.h"
#include "ICC/qvICCProfile.h"
#include "System/qvMemoryStream.h"
#include "ForwardModels/qvSLForwardModel.h"
#include "SLCalibrator/qvSLCalibrate.h"
#include "qvTestSupport.h"

namespace {

// An LCD: known primaries, a native white of about 7200 K, tone curves of
// gamma 2.35, 2.25 and 2.15 with a small bump, a bluish black of 0.15 % of
// the white, a backlight brightness control of 250 cd/m2 at its top,
// mixtures 1 % below the sum of their channels (the second-strongest channel
// loads the panel), and a video table of 256 16-bit entries per channel in
// front of the panel. Every reading is counted.
class SLLoopDisplay {
public:
    SLLoopDisplay() {
        space_.SetPrimaries({0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
        space_.SetWhite(qvXYZ(kWhiteX / kWhiteY, 1.0, (1.0 - kWhiteX - kWhiteY) / kWhiteY));
        whiteY_ = space_.RGBtoXYZ(std::vector<double>{1.0, 1.0, 1.0}).y;
        LoadGains({1.0, 1.0, 1.0});
    }

    static constexpr double kWhiteX = 0.3028;
    static constexpr double kWhiteY = 0.3155;

    // A linear table scaled per channel: the white balance in the video table.
    void LoadGains(const std::array<double, 3>& gains) {
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i) table_[c][i] = Quantise(gains[c] * i / 255.0);
        }
    }
    void LoadCurves(const std::vector<double>& r, const std::vector<double>& g,
                    const std::vector<double>& b) {
        const std::vector<double>* curves[3] = {&r, &g, &b};
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i) table_[c][i] = Quantise((*curves[c])[i]);
        }
    }
    void SetBrightness(double setting) { brightness_ = setting; }

    // The reading of an 8-bit patch shown on the display, in cd/m2.
    qvXYZ Measure(const qvDeviceCoord& d) {
        ++readings;
        double drive[3];
        std::vector<double> linear(3);
        for (int c = 0; c < 3; ++c) {
            // Between table entries the panel interpolates (a 10-bit path).
            const double p = std::clamp(d[c], 0.0, 1.0) * 255.0;
            const int i = std::min(254, static_cast<int>(p));
            const double f = p - i;
            drive[c] = std::round(table_[c][i] * (1.0 - f) + table_[c][i + 1] * f) / 65535.0;
            linear[c] = std::pow(drive[c], kGamma[c]) +
                        0.015 * std::sin(3.14159265358979 * drive[c]) * drive[c];
        }
        qvXYZ xyz = space_.RGBtoXYZ(linear);
        double sorted[3] = {drive[0], drive[1], drive[2]};
        std::sort(sorted, sorted + 3);
        const double loading = (1.0 - 0.01 * sorted[1]) / whiteY_;
        // Backlight: 40 cd/m2 at the bottom of the control, 250 at the top.
        const double luminance = 250.0 * (0.16 + 0.84 * std::pow(brightness_, 1.5));
        // The leak of the backlight through black: bluish, 0.15 % of white.
        const double bx = 0.26, by = 0.24, blackY = 0.0015;
        return qvXYZ(luminance * (xyz.x * loading + blackY * bx / by), luminance * (xyz.y * loading + blackY),
                     luminance * (xyz.z * loading + blackY * (1 - bx - by) / by));
    }

    int readings = 0;

private:
    static constexpr double kGamma[3] = {2.35, 2.25, 2.15};
    static uint16_t Quantise(double v) {
        return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
    }

    qvRGB space_;
    double brightness_ = 1.0;
    double whiteY_ = 1.0;
    uint16_t table_[3][256];
};

qvDeviceCoord SLLoopRGB(int r, int g, int b) {
    qvDeviceCoord d(3);
    d[0] = r / 255.0;
    d[1] = g / 255.0;
    d[2] = b / 255.0;
    return d;
}

qvCountedPointer<qvChartData> SLLoopMeasure(SLLoopDisplay& display,
                                            const std::vector<qvDeviceCoord>& patches,
                                            const std::string& name) {
    std::vector<qvXYZ> xyz;
    for (const qvDeviceCoord& d : patches) xyz.push_back(display.Measure(d));
    qvCountedPointer<qvChartData> chart(new qvChartData());
    EXPECT_TRUE(chart->SetXYZData(qvDeviceSpace::RGBSpace, patches, xyz));
    chart->SetChartText(qvChartTextPtr(new std::string(name)));
    return chart;
}

// Black, the primaries, the secondaries, mid grey, white.
std::vector<qvDeviceCoord> SLLoopNinePatches() {
    return {SLLoopRGB(0, 0, 0),     SLLoopRGB(255, 0, 0),   SLLoopRGB(0, 255, 0),
            SLLoopRGB(0, 0, 255),   SLLoopRGB(0, 255, 255), SLLoopRGB(255, 0, 255),
            SLLoopRGB(255, 255, 0), SLLoopRGB(128, 128, 128), SLLoopRGB(255, 255, 255)};
}

// Three segments of eleven patches, each a black, nine colours and a white:
// the primaries and secondaries, greys at every twentieth and two mixtures.
std::vector<qvDeviceCoord> SLLoop33Patches() {
    std::vector<qvDeviceCoord> colours = {SLLoopRGB(255, 0, 0),   SLLoopRGB(0, 255, 0),
                                          SLLoopRGB(0, 0, 255),   SLLoopRGB(0, 255, 255),
                                          SLLoopRGB(255, 0, 255), SLLoopRGB(255, 255, 0),
                                          SLLoopRGB(200, 120, 60), SLLoopRGB(60, 120, 200)};
    for (int k = 1; k < 20; ++k) {
        const int v = static_cast<int>(std::lround(255.0 * k / 20.0));
        colours.push_back(SLLoopRGB(v, v, v));
    }
    std::vector<qvDeviceCoord> patches;
    for (size_t s = 0; s < 3; ++s) {
        patches.push_back(SLLoopRGB(0, 0, 0));
        for (size_t i = 0; i < 9; ++i) patches.push_back(colours[s + 3 * i]);
        patches.push_back(SLLoopRGB(255, 255, 255));
    }
    return patches;
}

// Black, 25 greys, white.
std::vector<qvDeviceCoord> SLLoopGreyPatches() {
    std::vector<qvDeviceCoord> patches;
    for (int i = 0; i <= 26; ++i) {
        const int v = static_cast<int>(std::lround(255.0 * i / 26.0));
        patches.push_back(SLLoopRGB(v, v, v));
    }
    return patches;
}

double SLLoopCCT(double x, double y) {
    const double n = (x - 0.3320) / (0.1858 - y);
    return 449.0 * n * n * n + 3525.0 * n * n + 6823.3 * n + 5520.33;
}

TEST(qvSLCalibrateLoop, CalibratesASimulatedDisplay) {
    SLLoopDisplay display;
    qvSLCalibrate cal;
    const double targetX = 0.3127, targetY = 0.3290;
    const std::vector<double> gamma22(3, 2.2);

    // 1. The native chart at full brightness, and the first model.
    const qvCountedPointer<qvChartData> native = SLLoopMeasure(display, SLLoopNinePatches(), "native 9");
    {
        const qvXYZ w = native->GetXYZValues().back();
        const double s = w.x + w.y + w.z;
        std::printf("[loop] native white x %.4f y %.4f, about %.0f K, %.1f cd/m2\n", w.x / s, w.y / s,
                    SLLoopCCT(w.x / s, w.y / s), w.y);
    }
    ASSERT_TRUE(cal.InitializeCalibration(native, gamma22));
    ASSERT_FALSE(cal.m_ModelSeparator.IsEmpty());

    // 2. White to D65 through RGB gains in the video table.
    double r = 1.0, g = 1.0, b = 1.0, da = 0.0, db = 0.0;
    bool whiteDone = false;
    int whiteSteps = 0;
    for (int step = 1; step <= 10 && !whiteDone; ++step) {
        display.LoadGains({r, g, b});
        const qvXYZ w = display.Measure(SLLoopRGB(255, 255, 255));
        const double s = w.x + w.y + w.z;
        ASSERT_TRUE(cal.SLCalculateWhitePointCorrection(w.x / s, w.y / s, targetX, targetY, da, db,
                                                        whiteDone));
        whiteSteps = step;
        if (!whiteDone) {
            ASSERT_TRUE(cal.SLCalculateWhitePointCorrectionRGBmax(da, db, r, g, b, true));
        }
    }
    EXPECT_TRUE(whiteDone);
    EXPECT_LT(std::hypot(da, db), 0.4);
    std::printf("[loop] white: %d steps, da*b* %.3f, gains %.4f %.4f %.4f\n", whiteSteps,
                std::hypot(da, db), r, g, b);

    // 3. Luminance to 120 cd/m2 with the brightness control.
    display.SetBrightness(1.0);
    const double lmax = display.Measure(SLLoopRGB(255, 255, 255)).y;
    display.SetBrightness(0.5);
    const double lhalf = display.Measure(SLLoopRGB(255, 255, 255)).y;
    display.SetBrightness(0.0);
    const double lmin = display.Measure(SLLoopRGB(255, 255, 255)).y;
    ASSERT_TRUE(cal.SLInitCalculateBrightness(lmax, lhalf, lmin));
    double setting = 1.0, luminance = 0.0;
    bool luminanceDone = false;
    int luminanceSteps = 0;
    for (int step = 1; step <= 10 && !luminanceDone; ++step) {
        display.SetBrightness(setting);
        luminance = display.Measure(SLLoopRGB(255, 255, 255)).y;
        double next = setting;
        ASSERT_TRUE(cal.SLCalculateLuminance(luminance, 120.0, setting, next, luminanceDone));
        luminanceSteps = step;
        if (!luminanceDone) {
            EXPECT_GE(next, 0.0);
            EXPECT_LE(next, 1.0);
            setting = next;
        }
    }
    EXPECT_TRUE(luminanceDone);
    EXPECT_LE(std::fabs(luminance - 120.0) / lmax, 0.007);
    std::printf("[loop] luminance: %d steps, %.2f cd/m2 at setting %.4f (%.3f %% of Lmax %.1f)\n",
                luminanceSteps, luminance, setting, 100.0 * std::fabs(luminance - 120.0) / lmax, lmax);

    // 4. The finer chart, whites interleaved, on the native video table; the
    // gains stay in the curves.
    display.LoadGains({1.0, 1.0, 1.0});
    const qvCountedPointer<qvChartData> fine = SLLoopMeasure(display, SLLoop33Patches(), "fine 33");
    ASSERT_TRUE(cal.InitializeCalibration(fine, gamma22));
    ASSERT_FALSE(qvCountedPointerCast<qvSLForwardModel>(cal.m_DisplayModel).IsEmpty());
    EXPECT_TRUE(cal.m_DriftReferenceSet);
    ASSERT_TRUE(cal.SLSetDisplayWhite(qvSLCalibrate::XYZOfChromaticity(targetX, targetY)));

    // 5. The curves into the video table.
    std::vector<double> red(256), green(256), blue(256);
    ASSERT_TRUE(cal.GetCalibratedVideoCurves(red, green, blue, true));
    for (const std::vector<double>* curve : {&red, &green, &blue}) {
        for (size_t i = 0; i < curve->size(); ++i) {
            const double v = (*curve)[i];
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0 && v <= 1.0) << i;
            if (i > 0) {
                ASSERT_GE(v, (*curve)[i - 1]) << i;
            }
        }
    }
    EXPECT_NEAR(red[255], r, 1e-9);
    EXPECT_NEAR(green[255], g, 1e-9);
    EXPECT_NEAR(blue[255], b, 1e-9);
    display.LoadCurves(red, green, blue);

    // 6. The grey chart through the curves.
    const qvCountedPointer<qvChartData> grey = SLLoopMeasure(display, SLLoopGreyPatches(), "grey 27");
    ASSERT_TRUE(cal.SetMeasuredChart(grey));
    double mean = -1.0, largest = -1.0;
    std::vector<bool> flags;
    ASSERT_TRUE(cal.SLEvaluateGrayScaleStatus(mean, largest, flags));
    ASSERT_EQ(flags.size(), 27u);
    for (size_t i = 0; i < flags.size(); ++i) EXPECT_TRUE(flags[i]) << "grey patch " << i;
    std::printf("[loop] grey status: mean %.3f, largest %.3f (model against reading)\n", mean, largest);

    // The greys against the aim: the white's chromaticity at
    // Y = Yk + (Yw - Yk) t^2.2, in CIEDE2000 relative to the measured white.
    const std::vector<qvXYZ>& measured = grey->GetXYZValues();
    const qvXYZ white = measured.back();
    const double yk = measured.front().y, yw = white.y;
    const double ws = white.x + white.y + white.z, wx = white.x / ws, wy = white.y / ws;
    const cmsCIEXYZ whitePoint = {white.x, white.y, white.z};
    double sum = 0.0, worst = 0.0;
    for (size_t i = 0; i < measured.size(); ++i) {
        const double t = grey->GetDeviceCoords()[i][0];
        const double y = yk + (yw - yk) * std::pow(t, 2.2);
        const cmsCIEXYZ aim = {wx / wy * y, y, (1.0 - wx - wy) / wy * y};
        const cmsCIEXYZ got = {measured[i].x, measured[i].y, measured[i].z};
        cmsCIELab aimLab, gotLab;
        cmsXYZ2Lab(&whitePoint, &aimLab, &aim);
        cmsXYZ2Lab(&whitePoint, &gotLab, &got);
        const double de = cmsCIE2000DeltaE(&aimLab, &gotLab, 1.0, 1.0, 1.0);
        sum += de;
        worst = std::max(worst, de);
    }
    const double meanDE = sum / measured.size();
    EXPECT_LE(worst, 1.0);
    EXPECT_LE(meanDE, 0.5);
    const double wsum = white.x + white.y + white.z;
    double fda = 0.0, fdb = 0.0;
    bool finalDone = false;
    cal.SLCalculateWhitePointCorrection(white.x / wsum, white.y / wsum, targetX, targetY, fda, fdb,
                                        finalDone);
    std::printf("[loop] grey against aim: dE00 mean %.3f, largest %.3f; white through curves "
                "da*b* %.3f, %.2f cd/m2\n",
                meanDE, worst, std::hypot(fda, fdb), white.y);

    // Readings of the calibration itself.
    EXPECT_LE(display.readings, 150);
    std::printf("[loop] readings: %d\n", display.readings);

    // 7. The profile, as LittleCMS reads it.
    const qvCountedPointer<qvICCProfile> profile = cal.CreateCalibrationProfile("display.icc");
    ASSERT_FALSE(profile.IsEmpty());
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    profile->Save(stream);
    std::vector<uint8_t> bytes(stream->GetLength());
    stream->SetPosition(0);
    stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    cmsHPROFILE lcms = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(lcms, nullptr);
    EXPECT_EQ(cmsGetEncodedICCversion(lcms), 0x02100000u);
    EXPECT_EQ(cmsGetDeviceClass(lcms), cmsSigDisplayClass);
    EXPECT_EQ(cmsGetColorSpace(lcms), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(lcms), cmsSigXYZData);
    const cmsInt32Number tagCount = cmsGetTagCount(lcms);
    for (cmsInt32Number t = 0; t < tagCount; ++t) {
        const cmsTagSignature sig = cmsGetTagSignature(lcms, static_cast<cmsUInt32Number>(t));
        EXPECT_NE(cmsReadTag(lcms, sig), nullptr) << std::hex << sig;
    }
    static const char kTags[][5] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC", "A2B0", "A2B1", "A2B2",
                                    "B2A0", "B2A1", "B2A2", "vcgt", "targ", "wtpt", "desc", "cprt"};
    for (const auto& tag : kTags) {
        EXPECT_TRUE(profile->HasTag(qvICCSignature(tag))) << tag;
    }
    // 'wtpt' is D50 in the ICC's numbers; 'targ' the last initialisation chart.
    const auto* wtpt = static_cast<const cmsCIEXYZ*>(cmsReadTag(lcms, cmsSigMediaWhitePointTag));
    ASSERT_NE(wtpt, nullptr);
    EXPECT_EQ(wtpt->X, 0x0000F6D6 / 65536.0);
    EXPECT_EQ(wtpt->Y, 1.0);
    EXPECT_EQ(wtpt->Z, 0x0000D32D / 65536.0);
    char targ[64] = {0};
    cmsReadRawTag(lcms, cmsSigCharTargetTag, targ, sizeof targ - 1);
    EXPECT_EQ(std::string(targ + 8), "fine 33");

    // Device values through LittleCMS's relative transform and through the
    // curves on the display, relative to the white (XYZ times D50 / white).
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(lcms, TYPE_RGB_DBL, labProfile, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM toRGB = cmsCreateTransform(labProfile, TYPE_Lab_DBL, lcms, TYPE_RGB_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(toLab, nullptr);
    ASSERT_NE(toRGB, nullptr);
    std::vector<qvDeviceCoord> values = SLLoop33Patches();
    std::mt19937 seeded(33);
    std::uniform_int_distribution<int> level(0, 255);
    for (int i = 0; i < 64; ++i) {
        const int r8 = level(seeded), g8 = level(seeded), b8 = level(seeded);
        values.push_back(SLLoopRGB(r8, g8, b8));
    }
    auto relativeLab = [&](const qvXYZ& m) {
        const cmsCIEXYZ xyz = {m.x / white.x * 0.9642, m.y / white.y, m.z / white.z * 0.8249};
        cmsCIELab lab;
        cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
        return lab;
    };
    double forwardSum = 0.0, forwardWorst = 0.0, backSum = 0.0, backWorst = 0.0;
    for (const qvDeviceCoord& d : values) {
        const double rgb[3] = {d[0], d[1], d[2]};
        cmsCIELab predicted;
        cmsDoTransform(toLab, rgb, &predicted, 1);
        const cmsCIELab measuredLab = relativeLab(display.Measure(d));
        const double forward = cmsCIE2000DeltaE(&predicted, &measuredLab, 1.0, 1.0, 1.0);
        forwardSum += forward;
        forwardWorst = std::max(forwardWorst, forward);
        // The table's device values for that Lab, shown through the curves.
        double back[3];
        cmsDoTransform(toRGB, &measuredLab, back, 1);
        qvDeviceCoord shown(3);
        for (int c = 0; c < 3; ++c) shown[c] = back[c];
        const cmsCIELab again = relativeLab(display.Measure(shown));
        const double round = cmsCIE2000DeltaE(&again, &measuredLab, 1.0, 1.0, 1.0);
        backSum += round;
        backWorst = std::max(backWorst, round);
    }
    const double n = static_cast<double>(values.size());
    EXPECT_LE(forwardSum / n, 0.5);
    EXPECT_LE(forwardWorst, 1.5);
    EXPECT_LE(backSum / n, 0.5);
    EXPECT_LE(backWorst, 1.5);
    std::printf("[loop] profile %zu bytes: A2B1 against readings dE00 mean %.3f, largest %.3f; B2A1 "
                "values shown dE00 mean %.3f, largest %.3f (%zu colours)\n",
                bytes.size(), forwardSum / n, forwardWorst, backSum / n, backWorst, values.size());
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(toRGB);
    cmsCloseProfile(labProfile);
    cmsCloseProfile(lcms);
}

}  // namespace
