// The engine client's own device links: the monitor link from the
// intermediate profile to the monitor profile, against LittleCMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "NewZUCalls.h"
#include "NewZUCallsTestSupport.h"
#include "qvTestTempFolder.h"

namespace {

const char* const kLinksTestMonitor = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char* const kLinksTestIntermediate = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kLinksTestPrinter = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

}  // namespace

TEST(NewZUCallsLinks, MonitorLinkAgreesWithLittleCMS) {
    for (const char* p : {kLinksTestMonitor, kLinksTestIntermediate})
        if (!NewZUCallsFileExists(p)) GTEST_SKIP() << p << " is not installed";
    auto calls = std::make_unique<NewZUCalls>();
    // Without profiles there is no link, and the slot stays empty.
    EXPECT_FALSE(calls->CreateMonitorLink());
    EXPECT_FALSE(calls->CreateProofLink());
    std::vector<std::vector<double>> out(1, std::vector<double>(3, 0.0));
    EXPECT_FALSE(calls->ApplyMonitorLink({{0.5, 0.5, 0.5}}, out));

    ASSERT_TRUE(calls->LoadIntermediateProfile(kLinksTestIntermediate));
    ASSERT_TRUE(calls->LoadMonitorProfile(kLinksTestMonitor));
    ASSERT_TRUE(calls->CreateMonitorLink());
    std::vector<std::vector<double>> in;
    for (int r = 0; r <= 4; ++r)
        for (int g = 0; g <= 4; ++g)
            for (int b = 0; b <= 4; ++b) in.push_back({r / 4.0, g / 4.0, b / 4.0});
    out.assign(in.size(), std::vector<double>(3, 0.0));
    ASSERT_TRUE(calls->ApplyMonitorLink(in, out));

    cmsHPROFILE s = cmsOpenProfileFromFile(kLinksTestIntermediate, "r");
    cmsHPROFILE d = cmsOpenProfileFromFile(kLinksTestMonitor, "r");
    cmsHTRANSFORM t = cmsCreateTransform(s, TYPE_RGB_DBL, d, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        double peer[3];
        cmsDoTransform(t, in[i].data(), peer, 1);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(out[i][c] - std::min(std::max(peer[c], 0.0), 1.0)));
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(s);
    cmsCloseProfile(d);
    EXPECT_LT(worst, 1.5 / 255.0);
    // A second link replaces the first.
    ASSERT_TRUE(calls->CreateMonitorLink());
    // The proof link needs the light-corrected printer model.
    if (NewZUCallsFileExists(kLinksTestPrinter)) {
        ASSERT_TRUE(calls->LoadPrinterProfile(kLinksTestPrinter));
        EXPECT_FALSE(calls->CreateProofLink());
    }
}

// The proof link, made the calibrator's way (printer model under light
// correction 0, then the link to a matrix/TRC intermediate at the absolute
// intent), against LittleCMS's absolute transform of the same two profiles,
// for colours inside the intermediate's gamut.
namespace {
void ProofLinkAgainstLittleCMS(const char* intermediate);
}  // namespace

// The intermediate is a version 4 matrix/TRC profile with tabulated curves,
// written by the peer (its media white is D50). For a version 2 display
// profile such as kLinksTestMonitor the peer takes D50 as the media white
// whatever its 'wtpt' says, while the engine takes the tag, so the two
// absolute intents differ by design; the matrix/TRC separator inverts only
// tabulated and type-2 parametric curves, so colord's profiles cannot serve.
TEST(NewZUCallsLinks, ProofLinkAgreesWithLittleCMSInsideTheGamut) {
    std::string folder = qvTestTempPattern("qv-prooflink-XXXXXX");
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string intermediate = std::string(folder) + "/intermediate.icc";
    {
        const cmsCIExyY white = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        std::vector<cmsFloat32Number> values(4096);
        for (size_t i = 0; i < values.size(); ++i) values[i] = cmsFloat32Number(std::pow(i / 4095.0, 2.2));
        cmsToneCurve* curve = cmsBuildTabulatedToneCurveFloat(nullptr, cmsUInt32Number(values.size()), values.data());
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE written = cmsCreateRGBProfile(&white, &primaries, curves);
        ASSERT_TRUE(cmsSaveProfileToFile(written, intermediate.c_str()));
        cmsCloseProfile(written);
        cmsFreeToneCurve(curve);
    }
    ProofLinkAgainstLittleCMS(intermediate.c_str());
    std::remove(intermediate.c_str());
    rmdir(folder.c_str());
}

namespace {

void ProofLinkAgainstLittleCMS(const char* intermediate) {
    for (const char* p : {intermediate, kLinksTestPrinter})
        if (!NewZUCallsFileExists(p)) GTEST_SKIP() << p << " is not installed";
    auto calls = std::make_unique<NewZUCalls>();
    ASSERT_TRUE(calls->LoadPrinterProfile(kLinksTestPrinter));
    ASSERT_TRUE(calls->CreateLightCorrectedModel(0));
    ASSERT_TRUE(calls->LoadIntermediateProfile(intermediate));
    if (!calls->CreateProofLink()) {
        std::string text;
        calls->GetLastErrorText(text);
        FAIL() << "no proof link: " << text;
    }

    std::vector<std::vector<double>> in;
    for (int c = 0; c <= 4; ++c)
        for (int m = 0; m <= 4; ++m)
            for (int y = 0; y <= 4; ++y)
                for (int k = 0; k <= 4; ++k) in.push_back({c / 4.0, m / 4.0, y / 4.0, k / 4.0});
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        std::vector<double> v(4);
        for (double& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = (seed >> 8) / double(1u << 24);
        }
        in.push_back(v);
    }
    std::vector<std::vector<double>> out(in.size(), std::vector<double>(3, 0.0));
    ASSERT_TRUE(calls->ApplyProofLink(in, out));

    cmsHPROFILE s = cmsOpenProfileFromFile(kLinksTestPrinter, "r");
    cmsHPROFILE d = cmsOpenProfileFromFile(intermediate, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(s, TYPE_CMYK_DBL, d, TYPE_RGB_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM toLab = cmsCreateTransform(d, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                             cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(toLab, nullptr);
    double sum = 0.0, worst = 0.0;
    size_t inside = 0, withinOneCode = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const double pct[4] = {in[i][0] * 100, in[i][1] * 100, in[i][2] * 100, in[i][3] * 100};
        double peer[3];
        cmsDoTransform(t, pct, peer, 1);
        bool gamut = true;
        for (double v : peer) gamut = gamut && v > 0.002 && v < 0.998;
        if (!gamut) continue;
        ++inside;
        cmsCIELab a, b;
        cmsDoTransform(toLab, out[i].data(), &a, 1);
        cmsDoTransform(toLab, peer, &b, 1);
        const double de = cmsDeltaE(&a, &b);
        sum += de;
        worst = std::max(worst, de);
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::fabs(std::round(out[i][c] * 255) - std::round(peer[c] * 255)) <= 1;
        withinOneCode += near;
    }
    cmsDeleteTransform(t);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(s);
    cmsCloseProfile(d);
    cmsCloseProfile(lab);
    ASSERT_GT(inside, 500u);
    const double mean = sum / double(inside);
    std::printf("proof link to %s: %zu colours inside, dE76 mean %.3f max %.3f, %.2f %% within 1 code\n", intermediate, inside, mean,
                worst, 100.0 * double(withinOneCode) / double(inside));
    EXPECT_LE(mean, 0.25);
    EXPECT_LE(worst, 2.0);
    EXPECT_GE(double(withinOneCode), 0.99 * double(inside));
}

}  // namespace
