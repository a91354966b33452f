// TR 015 aims and the G7-calibrated model of CMYK printers: the packaged
// CMYK profiles and a written 17^4 one, checked against the aims and, once
// written to a profile, against LittleCMS.
#include "ForwardModels/qvCreateG7ForwardModel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "Qorvel/Separators/SeparationOracle.h"
#include "System/qvMemoryStream.h"
#include "qvTestSkip.h"
#include "qvTestSupport.h"

namespace {

double G7TestDE00(const qvLabTriple& a, const qvLabTriple& b) {
    const cmsCIELab x{a.L, a.a, a.b}, y{b.L, b.a, b.b};
    return cmsCIE2000DeltaE(&x, &y, 1.0, 1.0, 1.0);
}

}  // namespace

// Both scales are checked twice over: which inks a tone value stands for, and which colour it
// should reach between paper and solid.
TEST(qvTR015ToneScaleAims, DeviceValuesAndAims) {
    const qvTR015ToneScaleAims aims;
    const auto coord = [](const qvDeviceCoord& d) { return std::vector<double>(d.GetCoords()); };
    // The composite grey pairs cyan t with less magenta and yellow, equal to each other: 0.5 gives
    // 0.5, 0.4, 0.4 and no black. Tone values outside 0 to 1 are clamped first, so 1.3 gives full
    // ink in all three and -0.2 gives bare paper.
    EXPECT_EQ(coord(aims.GetCompositeGrayCoord(0.5)), (std::vector<double>{0.5, 0.4, 0.4, 0.0}));
    EXPECT_EQ(coord(aims.GetCompositeGrayCoord(1.3)), (std::vector<double>{1, 1, 1, 0}));
    EXPECT_EQ(coord(aims.GetCompositeGrayCoord(-0.2)), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(coord(aims.GetBlackCoord(2.0)), (std::vector<double>{0, 0, 0, 1}));
    // Paper and solid are both tinted on purpose. The aim starts at the paper's own colour but
    // ends at a = b = 0, so of the solid only its L (20) shows in the aim at 1.0, not its a and b
    // of 1 and 2.
    const qvLabTriple paper{95, 0.5, -3}, solid{20, 1, 2};
    for (int which = 0; which < 2; ++which) {
        const auto aim = [&](double t) {
            return which == 0 ? aims.GetCompositeAimLab(t, paper, solid) : aims.GetBlackAimLab(t, paper, solid);
        };
        const qvLabTriple start = aim(0.0), end = aim(1.0);
        EXPECT_NEAR(start.L, paper.L, 1e-9);
        EXPECT_NEAR(start.b, paper.b, 1e-9);
        EXPECT_NEAR(end.L, solid.L, 1e-9);
        EXPECT_NEAR(end.a, 0.0, 1e-9);
        EXPECT_NEAR(end.b, 0.0, 1e-9);
        // Above any possible L, so the first step passes whatever the paper is.
        double last = 101.0;
        // The bound of 0.95 keeps the rounding that builds up in t from adding a step at 1.0: the
        // loop ends with 0.9.
        for (double t = 0.1; t < 0.95; t += 0.1) {
            EXPECT_LT(aim(t).L, last);  // darker along the scale
            last = aim(t).L;
        }
    }
    // With the same paper and solid the two scales still differ in the middle, so one cannot stand
    // in for the other.
    EXPECT_NE(aims.GetCompositeAimLab(0.5, paper, solid).L, aims.GetBlackAimLab(0.5, paper, solid).L);
}

TEST(qvCreateG7ForwardModel, GreysAndBlackReachTheirAimsAndThePeerAgrees) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {{"default_cmyk.icc", SeparationOracleFile(SeparationOracleDefaultCMYK())},
                               {"ps_cmyk.icc", SeparationOracleFile("/usr/share/color/icc/ghostscript/ps_cmyk.icc")},
                               {"written 17^4", SeparationOracleProfile(4.3)}};
    for (const Case& c : cases) {
        // An empty byte vector means the profile could not be had on this machine. The row is
        // reported as skipped and the others still run.
        if (c.bytes.empty()) {
            qvTestSkipRow(std::string(c.name) + " is missing: its row is not run");
            continue;
        }
        SCOPED_TRACE(c.name);
        const qvICCProfilePtr profile = LutOracleRead(c.bytes);
        const qvCountedPointer<qvForwardModel> model(new qvLutAtoBForwardModel(*profile, 1));
        qvCreateG7ForwardModel builder;
        // Create also leaves the paper, the CMY solid and the black solid in the builder. The aims
        // below are computed from them, so they must come from the same builder that made this
        // model.
        const qvCountedPointer<qvForwardModel> g7 = builder.Create(model);
        // How far our model of the source already is from the peer's (ps_cmyk's
        // 5-point grid is interpolated differently by the two).
        double sourceGap = 0.0;
        {
            SeparationOraclePeer source(c.bytes);
            // The gap is the largest Euclidean distance in Lab over the sampled inks, and it sets
            // the limit for the written table at the end of the row.
            double& worst = sourceGap;
            for (const auto& ink : SeparationOracleInks(200, 9)) {
                qvDeviceCoord d(4);
                for (uint32_t k = 0; k < 4; ++k) d[k] = ink[k];
                qvLabTriple ours;
                model->Evaluate(d, ours);
                const cmsCIELab theirs = source.Lab(ink.data());
                worst = std::max(worst, std::hypot(ours.L - theirs.L, std::hypot(ours.a - theirs.a, ours.b - theirs.b)));
            }
            std::printf("%s: the source model against the peer: %.4f\n", c.name, worst);
        }
        double worstGrey = 0.0, worstBlack = 0.0;
        // Tones 0.1 to 0.9 are tested, the ends left out. Dividing an integer by ten keeps
        // rounding from building up along the scale.
        for (int i = 1; i <= 9; ++i) {
            const double t = i / 10.0;
            qvLabTriple grey, black;
            g7->Evaluate(builder.aims.GetCompositeGrayCoord(t), grey);
            g7->Evaluate(builder.aims.GetBlackCoord(t), black);
            worstGrey = std::max(worstGrey, G7TestDE00(grey, builder.aims.GetCompositeAimLab(t, builder.paperLab, builder.cmySolidLab)));
            worstBlack = std::max(worstBlack, G7TestDE00(black, builder.aims.GetBlackAimLab(t, builder.paperLab, builder.blackSolidLab)));
        }
        std::printf("%s: G7 greys within %.3f dE00 of their aims, black within %.3f\n", c.name, worstGrey, worstBlack);
        EXPECT_LT(worstGrey, 1.0);
        EXPECT_LT(worstBlack, 1.0);

        // The table in a version 4 profile, with the paper as media white:
        // the peer's relative colorimetric transform against our model's
        // colour relative to the paper.
        const auto& table = dynamic_cast<const qvLutAtoBForwardModel&>(*g7);
        qvICCProfilePtr written = LutTestProfile("prtr", qvICCSignature("CMYK"), "Lab ");
        written->GetHeader().SetMagicNumber(qvICCSignature("acsp"));
        // The media white comes from the same converter that EncodeLab uses below. With any other
        // white in the profile, the relative colours of the two sides would differ by the white
        // and not by the table.
        const qvXYZ paper = builder.paperLabConvert.GetReferenceWhite();
        written->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(paper.x, paper.y, paper.z));
        // The same table goes under both tags, so the colorimetric intent asked for below and the
        // perceptual one read the same colours.
        written->SetTag(qvICCSignature("A2B0"), table.GetInterpolator().CreateLutTag(0x04200000));
        written->SetTag(qvICCSignature("A2B1"), table.GetInterpolator().CreateLutTag(0x04200000));
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        written->Write(stream, false);
        qvMemoryHandlePtr handle = stream->GetHandle();
        const std::vector<uint8_t> bytes(handle->GetData(), handle->GetData() + handle->GetSize());
        cmsHPROFILE peerProfile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
        ASSERT_NE(peerProfile, nullptr);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        // Without optimisation LittleCMS runs the stages of the profile as written. Otherwise it
        // could resample them into a table of its own, and the comparison would include that
        // error.
        cmsHTRANSFORM peer = cmsCreateTransform(peerProfile, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(peer, nullptr);
        double worstPeer = 0.0;
        for (const auto& ink : SeparationOracleInks(200, 9)) {
            qvDeviceCoord d(4);
            for (uint32_t k = 0; k < 4; ++k) d[k] = ink[k];
            qvLabTriple absolute;
            g7->Evaluate(d, absolute);
            // Called for its side effect: the encoded values it returns are dropped, and the
            // colour relative to the paper is read from relativeLab just after. The next call
            // overwrites it, hence the copy.
            builder.EncodeLab(absolute);
            const qvLabTriple ours = builder.relativeLab;
            // LittleCMS takes floating-point CMYK in percent, so an ink of 0.25 is passed as 25.
            const double pct[4] = {ink[0] * 100, ink[1] * 100, ink[2] * 100, ink[3] * 100};
            cmsCIELab theirs;
            cmsDoTransform(peer, pct, &theirs, 1);
            worstPeer = std::max(worstPeer, std::sqrt((ours.L - theirs.L) * (ours.L - theirs.L) +
                                                      (ours.a - theirs.a) * (ours.a - theirs.a) +
                                                      (ours.b - theirs.b) * (ours.b - theirs.b)));
        }
        cmsDeleteTransform(peer);
        cmsCloseProfile(lab);
        cmsCloseProfile(peerProfile);
        std::printf("%s: the written G7 table in the peer within %.4f dE76 of our model\n", c.name, worstPeer);
        // A source that the two already interpolate differently gets a wider limit. A source gap
        // of 1.2 allows 0.3, while a gap of 0.6 or less leaves the floor of 0.15.
        EXPECT_LT(worstPeer, std::max(0.15, sourceGap / 4.0));
    }
}

TEST(qvCreateG7ForwardModel, RefusedModelsAndEncoding) {
    qvCreateG7ForwardModel builder;
    EXPECT_EQ(Failure([&] { builder.Create(qvCountedPointer<qvForwardModel>()); }).first, 28);
    const qvICCProfilePtr profile = LutOracleRead(SeparationOracleProfile(4.3));
    qvCountedPointer<qvForwardModel> model(new qvLutAtoBForwardModel(*profile, 1));
    // Four channels, but not the CMYK space: the refusal has to rest on the space itself, not on
    // the number of channels.
    model->m_DeviceSpace = qvDeviceSpace(4u);
    EXPECT_EQ(Failure([&] { builder.Create(model); }),
              std::make_pair(23, std::string("Input forward model must be CMYK")));
    EXPECT_EQ(Failure([&] { builder.ApplyGrayBalanceCurves(qvICCLookupTableTagPtr()); }).first, 28);
    // Beyond the encodable range: clamped, not wrapped.
    const std::vector<double> over = builder.EncodeLab({120, 200, -300});
    EXPECT_EQ(over, (std::vector<double>{1.0, 1.0, 0.0}));
    const std::vector<double> grey = builder.EncodeLab({50, 0, 0});
    EXPECT_NEAR(grey[0], 0.5, 1e-4);
    // Zero a is encoded as 128 * 257 = 32896 of 65535, about 0.50196. Plain 0.5 would miss it by
    // some 0.002, far more than the tolerance of 0.0001.
    EXPECT_NEAR(grey[1], 128.0 * 257.0 / 65535.0, 1e-4);
}
