#include "ProfileBuilders/qvSLDisplayProfileBuilder.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ColorSpaces/qvRGB.h"
#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "ICC/qvVideoCardGammaTag.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "System/qvMemoryStream.h"
#include "qvTestSupport.h"

namespace {

qvDeviceCoord DPRGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

// A display in the test: known primaries, a native white near 7200 K, gammas
// 2.35, 2.25 and 2.15 with a small bump, a bluish black of 0.15 %,
// secondaries 1 % short of their primaries' sum, and a 16-bit video table of
// 256 entries per channel, interpolated between entries.
class DPSimulatedDisplay {
public:
    DPSimulatedDisplay() {
        space_.SetWhite(qvXYZ(100.0 * 0.3065 / 0.3190, 100.0, 100.0 * (1 - 0.3065 - 0.3190) / 0.3190));
        space_.SetPrimaries({0.655, 0.335, 0.295, 0.615, 0.150, 0.065});
        for (auto& t : table_) {
            t.resize(256);
            for (int i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>(std::lround(i * 65535.0 / 255.0));
        }
    }

    qvXYZ Measure(const qvDeviceCoord& rgb) const {
        static const double gamma[3] = {2.35, 2.25, 2.15};
        std::vector<double> linear(3);
        double loaded[3];
        for (int c = 0; c < 3; ++c) {
            const double p = std::clamp(rgb[c], 0.0, 1.0) * 255.0;
            const int i = std::min(254, static_cast<int>(p));
            const double f = p - i;
            const double v = (table_[c][i] * (1 - f) + table_[c][i + 1] * f) / 65535.0;
            loaded[c] = std::round(v * 65535.0) / 65535.0;
            linear[c] = std::pow(loaded[c], gamma[c]) + 0.015 * std::sin(3.14159265358979 * loaded[c]) * loaded[c] * loaded[c];
        }
        const qvXYZ xyz = space_.RGBtoXYZ(linear);
        double sorted[3] = {loaded[0], loaded[1], loaded[2]};
        std::sort(sorted, sorted + 3);
        const double k = 1.0 - 0.01 * sorted[1];
        return qvXYZ(xyz.x * k + 0.14, xyz.y * k + 0.15, xyz.z * k + 0.19);
    }

    std::vector<uint16_t> table_[3];

private:
    qvRGB space_;
};

std::vector<qvDeviceCoord> DPChartCoords() {
    std::vector<qvDeviceCoord> coords{DPRGB(0, 0, 0), DPRGB(1, 1, 1), DPRGB(1, 0, 0), DPRGB(0, 1, 0),
                                      DPRGB(0, 0, 1), DPRGB(1, 1, 0), DPRGB(0, 1, 1), DPRGB(1, 0, 1)};
    for (int i = 1; i < 8; ++i) coords.push_back(DPRGB(i / 8.0, i / 8.0, i / 8.0));
    for (int i = 1; i < 16; i += 2) {
        const double v = i / 16.0;
        coords.push_back(DPRGB(v, 0, 0));
        coords.push_back(DPRGB(0, v, 0));
        coords.push_back(DPRGB(0, 0, v));
    }
    coords.resize(33);
    return coords;
}

std::vector<uint8_t> DPBytes(const qvICCProfilePtr& profile) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    profile->Save(stream);
    std::vector<uint8_t> bytes(stream->GetLength());
    stream->SetPosition(0);
    stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

std::vector<std::string> dpLittleCMSMessages;
void DPLittleCMSError(cmsContext, cmsUInt32Number, const char* text) { dpLittleCMSMessages.push_back(text); }

cmsCIELab DPLab(const qvXYZ& relative) {
    const cmsCIEXYZ xyz{relative.x / 100.0, relative.y / 100.0, relative.z / 100.0};
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    return lab;
}

// The calibration of the simulated display, done in the test: the 33-patch
// display model, the calibrated model of gamma 2.2 with its chart text, and
// the video curves that make the display answer like the calibrated model.
struct DPCalibration {
    DPSimulatedDisplay display;
    qvForwardModelPtr displayModel;
    qvForwardModelPtr calibrated;
    std::string chartText;
};

DPCalibration DPCalibrate() {
    DPCalibration cal;
    const std::vector<qvDeviceCoord> coords = DPChartCoords();
    std::vector<qvXYZ> xyz;
    for (const qvDeviceCoord& d : coords) xyz.push_back(cal.display.Measure(d));
    qvChartData chart;
    EXPECT_TRUE(chart.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    qvSLModelBuilder builder;
    cal.displayModel = builder.Build(chart);
    EXPECT_FALSE(cal.displayModel.IsEmpty());
    cal.calibrated = builder.CreateModelWithGammas(cal.displayModel, {2.2, 2.2, 2.2});
    cal.chartText = "CGATS.17\nORIGINATOR\t\"display test\"\nNUMBER_OF_SETS\t33\n";
    cal.calibrated->SetChartData(qvCountedPointer<std::string>(new std::string(cal.chartText)));

    // Video curves: the calibrated tone oB + (1 - oB) t^gB reached through
    // the display model's tone o + (1 - o) d^g and its correction curves.
    std::vector<double> gA, oA, gB, oB;
    qvDeviceCoordTransformationPtr curves, inverse, none, noneInverse;
    qvCountedPointer<qvSLLightCorrectionConnector> connector;
    EXPECT_TRUE(builder.GetModelParameters(cal.displayModel, gA, oA, curves, inverse, connector));
    EXPECT_TRUE(builder.GetModelParameters(cal.calibrated, gB, oB, none, noneInverse, connector));
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        qvDeviceCoord linear(3), device(3);
        for (int c = 0; c < 3; ++c) {
            const double target = oB[c] + (1 - oB[c]) * std::pow(t, gB[c]);
            linear[c] = std::pow(std::max(0.0, (target - oA[c]) / (1 - oA[c])), 1.0 / gA[c]);
        }
        EXPECT_TRUE(inverse->DeviceToDevice(linear, device));
        for (int c = 0; c < 3; ++c)
            cal.display.table_[c][i] = static_cast<uint16_t>(std::lround(std::clamp(device[c], 0.0, 1.0) * 65535.0));
    }
    // As the calibration's profile step does: the connector unscaled, the white kept.
    qvSLModelBuilder white;
    white.SetScaleToMediaWhite(false);
    EXPECT_TRUE(white.SetModelWhite(cal.calibrated, cal.calibrated->m_MediaWhite));
    return cal;
}

TEST(qvSLDisplayProfileBuilder, CalibratedDisplayProfileAgreesWithLittleCMSAndTheDisplay) {
    DPCalibration cal = DPCalibrate();
    qvSLDisplayProfileBuilder builder;
    builder.SetForwardModel(cal.calibrated);
    builder.SetVersion(0x02100000u);
    builder.m_Description = "Simulated display";
    const qvICCProfilePtr profile = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));

    const qvICCProfile& p = *profile;
    EXPECT_EQ(p.GetHeader().GetVersion(), 0x02100000u);
    EXPECT_EQ(p.GetHeader().GetDeviceClass(), qvICCSignature("mntr"));
    EXPECT_EQ(p.GetHeader().GetColorSpace(), qvICCSignature("RGB "));
    EXPECT_EQ(p.GetHeader().GetPCS(), qvICCSignature("XYZ "));
    EXPECT_EQ(p.GetHeader().GetRenderingIntent(), 0u);
    std::vector<uint32_t> signatures;
    p.GetTagSignatures(signatures);
    std::vector<uint32_t> expected;
    for (const char* s : {"cprt", "desc", "wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC",
                          "A2B1", "B2A1", "A2B0", "B2A0", "A2B2", "B2A2", "vcgt", "targ"})
        expected.push_back((uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
                           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3])));
    std::sort(signatures.begin(), signatures.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(signatures, expected);
    // The builder writes the model's media white; the calibration then sets D50.
    auto wtpt = qvCountedPointerCast<const qvICCXYZArrayTag>(p.GetTag(qvICCSignature("wtpt")));
    qvICCXYZConverter converter;
    EXPECT_EQ(wtpt->GetXYZ(0), converter.ToFixedXYZ(cal.calibrated->m_MediaWhite));
    profile->RemoveTag(qvICCSignature("wtpt"));
    profile->SetTag(qvICCSignature("wtpt"), qvDeviceProfileBuilder::CreateXYZTag(
                                                qvD50White.x, qvD50White.y, qvD50White.z));
    wtpt = qvCountedPointerCast<const qvICCXYZArrayTag>(p.GetTag(qvICCSignature("wtpt")));
    EXPECT_EQ(qvICCToS15Fixed16(wtpt->GetXYZ(0).GetX()), 0x0000F6D6);
    EXPECT_EQ(qvICCToS15Fixed16(wtpt->GetXYZ(0).GetY()), 0x00010000);
    EXPECT_EQ(qvICCToS15Fixed16(wtpt->GetXYZ(0).GetZ()), 0x0000D32D);
    const auto targ = qvCountedPointerCast<const qvICCTextTag>(p.GetTag(qvICCSignature("targ")));
    ASSERT_FALSE(targ.IsEmpty());
    EXPECT_EQ(targ->GetString(), cal.chartText);

    // The video curves as the calibration writes them.
    profile->SetTag(qvICCSignature("vcgt"),
                    qvVideoCardGammaTag::Create(cal.display.table_[0], cal.display.table_[1],
                                                cal.display.table_[2]));
    const std::vector<uint8_t> bytes = DPBytes(profile);

    dpLittleCMSMessages.clear();
    cmsSetLogErrorHandler(DPLittleCMSError);
    cmsHPROFILE lcms = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(lcms, nullptr);
    const cmsInt32Number count = cmsGetTagCount(lcms);
    EXPECT_EQ(count, 17);
    for (cmsInt32Number i = 0; i < count; ++i) {
        const cmsTagSignature sig = cmsGetTagSignature(lcms, static_cast<cmsUInt32Number>(i));
        EXPECT_NE(cmsReadTag(lcms, sig), nullptr) << std::hex << sig;
    }
    const auto* vcgt = static_cast<const cmsToneCurve* const*>(cmsReadTag(lcms, cmsSigVcgtTag));
    ASSERT_NE(vcgt, nullptr);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(cmsEvalToneCurve16(vcgt[c], static_cast<cmsUInt16Number>(i * 257)), cal.display.table_[c][i]);

    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM forward = cmsCreateTransform(lcms, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM backward = cmsCreateTransform(lab, TYPE_Lab_DBL, lcms, TYPE_RGB_DBL,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(backward, nullptr);

    std::vector<qvDeviceCoord> values = DPChartCoords();
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 64; ++i) values.push_back(DPRGB(unit(random), unit(random), unit(random)));
    const qvXYZ white = cal.display.Measure(DPRGB(1, 1, 1));
    auto relative = [&](const qvXYZ& xyz) {
        return qvXYZ(xyz.x * qvD50White.x / white.x, xyz.y * qvD50White.y / white.y,
                     xyz.z * qvD50White.z / white.z);
    };
    double sumF = 0, maxF = 0, sumB = 0, maxB = 0;
    for (const qvDeviceCoord& d : values) {
        const cmsCIELab measured = DPLab(relative(cal.display.Measure(d)));
        const double rgb[3] = {d[0], d[1], d[2]};
        cmsCIELab fromProfile;
        cmsDoTransform(forward, rgb, &fromProfile, 1);
        const double e = cmsCIE2000DeltaE(&measured, &fromProfile, 1, 1, 1);
        sumF += e;
        maxF = std::max(maxF, e);
        double back[3];
        cmsDoTransform(backward, &measured, back, 1);
        const cmsCIELab again = DPLab(relative(cal.display.Measure(DPRGB(back[0], back[1], back[2]))));
        const double f = cmsCIE2000DeltaE(&measured, &again, 1, 1, 1);
        sumB += f;
        maxB = std::max(maxB, f);
    }
    const double n = static_cast<double>(values.size());
    RecordProperty("ForwardMeanDE00", std::to_string(sumF / n));
    RecordProperty("ForwardMaxDE00", std::to_string(maxF));
    RecordProperty("BackwardMeanDE00", std::to_string(sumB / n));
    RecordProperty("BackwardMaxDE00", std::to_string(maxB));
    std::printf("A2B1 dE00 mean %.3f max %.3f; B2A1 dE00 mean %.3f max %.3f\n", sumF / n, maxF, sumB / n, maxB);
    EXPECT_LE(sumF / n, 0.5);
    EXPECT_LE(maxF, 1.5);
    EXPECT_LE(sumB / n, 0.5);
    EXPECT_LE(maxB, 1.5);
    cmsDeleteTransform(forward);
    cmsDeleteTransform(backward);
    cmsCloseProfile(lab);
    cmsCloseProfile(lcms);
    cmsSetLogErrorHandler(nullptr);
    EXPECT_TRUE(dpLittleCMSMessages.empty()) << dpLittleCMSMessages.front();
}

}  // namespace
