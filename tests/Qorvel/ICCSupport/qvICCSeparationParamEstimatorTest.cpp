// The separation parameters of profiles and device links: from the build
// information, from a grid walk over a link, and from the BToA table of the
// packaged default CMYK profile beside the same scan through LittleCMS.
#include "ICCSupport/qvICCSeparationParamEstimator.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "Qorvel/Separators/SeparationOracle.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

const uint32_t kEstimatorTbld = qvICCSignature("Tbld");

// Build information holding the given keys (negative values are left out).
void EstimatorSetBuildInfo(qvICCProfile& profile, double tac, double blackMax, double blackStart) {
    // Leaving out a negative value lets a test write incomplete build information, which the
    // estimator has to tell apart from a complete set.
    qvDictionary info;
    if (tac >= 0.0) info.AddDouble("TAC", tac, false);
    if (blackMax >= 0.0) info.AddDouble("BlackMax", blackMax, false);
    if (blackStart >= 0.0) info.AddDouble("BlackStart", blackStart, false);
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    info.Save(stream);
    // Sized to the saved dictionary first, because the read below writes straight into the
    // string's storage.
    std::string text(stream->GetLength(), '\0');
    // Saving leaves the position behind the written text, so the stream has to be rewound before
    // it is read.
    stream->SetPosition(0);
    stream->Read(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    profile.SetTag(kEstimatorTbld, qvICCTagPtr(qvICCTextTag::Create(text.c_str())));
}

// Makes a device link whose expected result is known beforehand: each output simply repeats the
// input of the same number.
qvICCProfilePtr EstimatorLink(uint32_t inputSpace, uint8_t inputs, uint32_t outputSpace, uint8_t outputs,
                              uint8_t grid) {
    qvICCProfilePtr p = LutTestProfile("link", inputSpace, "CMYK");
    // In a device link the PCS field of the header holds the output device space, from which the
    // estimator can tell whether there is a black channel.
    p->GetHeader().SetPCS(outputSpace);
    // Output channel o is input o (0 where the input has none).
    p->SetTag(qvICCSignature("A2B0"), LutTest16(inputs, outputs, grid, [outputs](const std::vector<double>& x) {
                  std::vector<double> v(outputs, 0.0);
                  // Both bounds are needed because the numbers of inputs and outputs may differ;
                  // outputs beyond the last input keep the zero they were filled with.
                  for (size_t o = 0; o < outputs && o < x.size(); ++o) v[o] = x[o];
                  return v;
              }));
    return p;
}

}  // namespace

TEST(qvICCSeparationParamEstimator, BuildInformationIsTakenWhenComplete) {
    // Any class: the values come from the tag, nothing is estimated.
    qvICCProfilePtr display = LutTestProfile("mntr", qvICCSignature("RGB "), "XYZ ");
    EstimatorSetBuildInfo(*display, 3.2, 0.95, 0.2);
    qvICCSeparationParamEstimator est(*display, false);
    EXPECT_EQ(est.TAC, 3.2);
    EXPECT_EQ(est.BlackMax, 0.95);
    EXPECT_EQ(est.BlackStart, 0.2);

    // Used below as a signal: this error appears only once the estimator has turned away from the
    // tag and begun to estimate.
    const std::string neither =
        "Attempt to find separation parameters on a profile which is neither a device link nor an output profile";
    // Forced, missing, incomplete or unsound build information is estimated,
    // which a display profile refuses.
    const struct {
        // The first row has sound values but forces the estimate, and the second has no tag. Each
        // later row spoils one value of the sound set 3.2, 0.95, 0.2: a TAC that is left out, too
        // high or too low, then a black maximum and a black start above 1.
        bool tag;
        double tac, blackMax, blackStart;
        bool force;
    } estimated[] = {{true, 3.2, 0.95, 0.2, true},  {false, 3.2, 0.95, 0.2, false}, {true, -1.0, 0.95, 0.2, false},
                     {true, 9.0, 0.95, 0.2, false}, {true, 0.3, 0.95, 0.2, false},  {true, 3.2, 1.5, 0.2, false},
                     {true, 3.2, 0.95, 1.2, false}};
    for (const auto& e : estimated) {
        qvICCProfilePtr p = LutTestProfile("mntr", qvICCSignature("RGB "), "XYZ ");
        if (e.tag) EstimatorSetBuildInfo(*p, e.tac, e.blackMax, e.blackStart);
        EXPECT_EQ(Failure([&] { qvICCSeparationParamEstimator(*p, e.force); }), std::make_pair(24, neither))
            << e.tac << " " << e.blackMax << " " << e.blackStart;
    }
    // Text that is no dictionary is no error either.
    qvICCProfilePtr junk = LutTestProfile("mntr", qvICCSignature("RGB "), "XYZ ");
    // Text that cannot be parsed must count as missing build information. The expected message is
    // that of the refused estimate and not one from the dictionary parser.
    junk->SetTag(kEstimatorTbld, qvICCTagPtr(qvICCTextTag::Create("not a dictionary <<<")));
    EXPECT_EQ(Failure([&] { qvICCSeparationParamEstimator(*junk, false); }).second, neither);
}

TEST(qvICCSeparationParamEstimator, DeviceLinkGridWalk) {
    // Identity CMYK link: largest black 1, largest sum 4, 17 points a channel.
    qvICCProfilePtr link = EstimatorLink(qvICCSignature("CMYK"), 4, qvICCSignature("CMYK"), 4, 3);
    qvICCSeparationParamEstimator est(*link, false);
    // The walk has its own grid, independent of the 3 points a channel in the link's table. Four
    // inputs make 17^4 = 83,521 combinations.
    EXPECT_EQ(est.gridPoints, 17u);
    // Seventeen points span 0..1 in sixteen steps, and 1/16 = 0.0625.
    EXPECT_EQ(est.gridStep, 0.0625);
    EXPECT_NEAR(est.BlackMax, 1.0, 1e-4);
    // With the identity table the largest sum is reached with all four inks full, which is 4.0 or
    // 400 percent.
    EXPECT_NEAR(est.TAC, 4.0, 1e-3);
    // The walk over a link finds no black start, so -1 remains to mark it as unknown.
    EXPECT_EQ(est.BlackStart, -1.0);

    // Without TAC the tag's black start stays and its black maximum is raised.
    EstimatorSetBuildInfo(*link, -1.0, 0.3, 0.25);
    qvICCSeparationParamEstimator partial(*link, false);
    EXPECT_EQ(partial.BlackStart, 0.25);
    EXPECT_NEAR(partial.BlackMax, 1.0, 1e-4);
    EXPECT_NEAR(partial.TAC, 4.0, 1e-3);

    // Two points a channel keep this table small, 2^8 = 256 nodes, although eight inputs are one
    // more than the estimator accepts.
    const qvICCProfilePtr eight = EstimatorLink(qvICCSignature("8CLR"), 8, qvICCSignature("CMYK"), 4, 2);
    EXPECT_EQ(Failure([&] { qvICCSeparationParamEstimator(*eight, false); }),
              std::make_pair(23, std::string("Attempt to find separation parameters on a device linke with more "
                                             "than 7 input channels")));
    // Three generic output colorants include no black, so neither a black maximum nor a black
    // start could be found.
    const qvICCProfilePtr noBlack = EstimatorLink(qvICCSignature("CMYK"), 4, qvICCSignature("3CLR"), 3, 2);
    EXPECT_EQ(Failure([&] { qvICCSeparationParamEstimator(*noBlack, false); }).second,
              "Attempt to find separation parameters on a device link without a black output channel");
}

TEST(qvICCSeparationParamEstimator, BlackStartFromTheGreyWalk) {
    // The result is the second argument over the first, less 0.025. Two zeros count as a ratio of
    // 1 instead of dividing by zero, giving 1 - 0.025 = 0.975.
    EXPECT_NEAR(qvICCSeparationParamEstimator::BlackStartFrom(0.0, 0.0), 0.975, 1e-15);
    EXPECT_NEAR(qvICCSeparationParamEstimator::BlackStartFrom(40.0, 40.0), 0.975, 1e-15);
    EXPECT_NEAR(qvICCSeparationParamEstimator::BlackStartFrom(80.0, 20.0), 20.0 / 80.0 - 0.025, 1e-15);
    // Here 0 / 99.5 - 0.025 would be negative, so the result is held at 0.
    EXPECT_EQ(qvICCSeparationParamEstimator::BlackStartFrom(99.5, 0.0), 0.0);
}

TEST(qvICCSeparationParamEstimator, DefaultCMYKProfileMatchesTheScanThroughLittleCMS) {
    const std::vector<uint8_t> bytes = SeparationOracleFile(SeparationOracleDefaultCMYK());
    ASSERT_FALSE(bytes.empty()) << SeparationOracleDefaultCMYK();
    qvICCProfilePtr profile = LutOracleRead(bytes);
    // The estimate is forced so that build information inside the profile cannot stand in for the
    // scan that is to be compared.
    qvICCSeparationParamEstimator est(*profile, true);

    // The same 9,261 Lab colours through the peer's BToA1.
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The relative colorimetric intent makes LittleCMS use the BToA1 table, and the flag keeps it
    // from resampling that table.
    cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, cmyk, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    std::vector<double> in, out;
    // Twenty-one steps on each axis give 21^3 = 9,261 colours: L* from 0 to 50 in steps of 2.5, a*
    // and b* from -20 to 20 in steps of 2. These are the dark, nearly neutral colours.
    for (int li = 0; li <= 20; ++li)
        for (int ai = 0; ai <= 20; ++ai)
            for (int bi = 0; bi <= 20; ++bi) {
                in.push_back(li * 2.5);
                in.push_back(-20.0 + ai * 2.0);
                in.push_back(-20.0 + bi * 2.0);
            }
    // Each colour takes three numbers in and four out, so the output must be sized before the
    // transform writes to it.
    out.resize(in.size() / 3 * 4);
    cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(in.size() / 3));
    double tac = 0.0, blackMax = 0.0;
    for (size_t i = 0; i < out.size(); i += 4) {
        // LittleCMS gives CMYK doubles in percent, while the estimator counts full ink as 1. Inks
        // of 60, 50, 50 and 100 percent make a sum of 2.6.
        tac = std::max(tac, (out[i] + out[i + 1] + out[i + 2] + out[i + 3]) / 100.0);
        blackMax = std::max(blackMax, out[i + 3] / 100.0);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
    std::printf("default_cmyk.icc: TAC %.4f (LittleCMS scan %.4f), BlackMax %.4f (%.4f), BlackStart %.4f\n", est.TAC,
                tac, est.BlackMax, blackMax, est.BlackStart);
    EXPECT_NEAR(est.TAC, tac, 0.2);
    EXPECT_NEAR(est.BlackMax, blackMax, 0.05);
    // LittleCMS offers no value to compare with, so only the range is checked: 0 is the lower
    // clamp of BlackStartFrom and 0.975 its result for a ratio of 1.
    EXPECT_GE(est.BlackStart, 0.0);
    EXPECT_LE(est.BlackStart, 0.975);

    // Build information that is out of its range is estimated instead.
    EstimatorSetBuildInfo(*profile, 9.0, 0.95, 0.2);
    qvICCSeparationParamEstimator unsound(*profile, false);
    // Falling back from unsound values must run the same scan as forcing it, so the results are
    // equal to the last bit and not merely close.
    EXPECT_EQ(unsound.TAC, est.TAC);
    EXPECT_EQ(unsound.BlackMax, est.BlackMax);
}
