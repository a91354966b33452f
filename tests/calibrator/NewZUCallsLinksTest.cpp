// The engine client's own device links: the monitor link from the
// intermediate profile to the monitor profile, against LittleCMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <memory>
#include <vector>

#include "NewZUCalls.h"
#include "NewZUCallsTestSupport.h"

namespace {

// All three come from system packages and may be absent, so each use checks for the file first.
const char* const kLinksTestMonitor = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char* const kLinksTestIntermediate = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kLinksTestPrinter = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

}  // namespace

TEST(NewZUCallsLinks, MonitorLinkAgreesWithLittleCMS) {
    // Just the two RGB profiles are needed here. The printer profile is looked for at the end, so
    // a system without it loses the proof-link check alone.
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
    // Five levels per channel (0, 0.25, 0.5, 0.75, 1) give 5 x 5 x 5 = 125 colours, corners and
    // greys included.
    for (int r = 0; r <= 4; ++r)
        for (int g = 0; g <= 4; ++g)
            for (int b = 0; b <= 4; ++b) in.push_back({r / 4.0, g / 4.0, b / 4.0});
    out.assign(in.size(), std::vector<double>(3, 0.0));
    ASSERT_TRUE(calls->ApplyMonitorLink(in, out));

    cmsHPROFILE s = cmsOpenProfileFromFile(kLinksTestIntermediate, "r");
    cmsHPROFILE d = cmsOpenProfileFromFile(kLinksTestMonitor, "r");
    // Without the flag LittleCMS may replace the profiles' own curves and matrices by a
    // precomputed approximation, and its error would count against the engine.
    cmsHTRANSFORM t = cmsCreateTransform(s, TYPE_RGB_DBL, d, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        double peer[3];
        cmsDoTransform(t, in[i].data(), peer, 1);
        // A transform in doubles can leave 0 to 1, so the peer is clipped first: a peer of 1.02
        // counts as 1.0, and an output of 0.998 is then 0.002 off.
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(out[i][c] - std::min(std::max(peer[c], 0.0), 1.0)));
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(s);
    cmsCloseProfile(d);
    // One and a half 8-bit steps, about 0.0059, for the worst channel of the whole grid.
    EXPECT_LT(worst, 1.5 / 255.0);
    // A second link replaces the first.
    ASSERT_TRUE(calls->CreateMonitorLink());
    // The proof link needs the light-corrected printer model.
    if (NewZUCallsFileExists(kLinksTestPrinter)) {
        ASSERT_TRUE(calls->LoadPrinterProfile(kLinksTestPrinter));
        EXPECT_FALSE(calls->CreateProofLink());
    }
}
