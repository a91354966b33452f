// The lookup-table handlers against LittleCMS's evaluation of the same tags,
// their inverse stages, their messages and their allocation-free evaluation.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "EditorFixtures.h"
#include "ICC/qvICCProfile.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {
using V = std::vector<double>;

std::vector<std::string> lcmsMessages;
void OnLittleCMSError(cmsContext, cmsUInt32Number, const char* text) { lcmsMessages.push_back(text); }

struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Each fixture's tables: the ghostscript profiles (lut16 AToB with input
// tables and lut8 BToA; version 4 XYZ tables with a BToA matrix), LittleCMS
// profiles with every 'mAB '/'mBA ' stage (M curves, matrix with offsets),
// lut16 XYZ tables, and RGB tables sampled from colord's sRGB.
// A version 2 XYZ profile whose lut16 BToA table has a matrix other than the
// identity, applied before its (non-linear) input tables.
std::vector<uint8_t> MatrixBToAProfile() {
    qvICCProfilePtr profile = LutOracleRead(LutOracleDeviceProfile(2.1, 3, false, 17));
    const qvICCLookupTableTagPtr tag =
        qvCountedPointerCast<qvICCLookupTableTag>(profile->GetTag(qvICCSignature("B2A0")));
    tag->SetMatrix(qvICCMatrix(0.9, 0.05, 0.0, 0.02, 0.9, 0.03, 0.0, 0.05, 0.9));
    std::vector<double> curve(256);
    for (size_t k = 0; k < curve.size(); ++k) curve[k] = std::pow(double(k) / 255.0, 0.6);
    for (uint32_t c = 0; c < 3; ++c) tag->SetInputCurve(c, qvICCCurveTag::Create(curve));
    return qvTestProfileBytes(*profile);
}

const std::vector<Fixture>& Fixtures() {
    static const std::vector<Fixture> fixtures = {
        {"default_cmyk", EditorFileBytes(kGhostscriptCMYK)},
        {"ps_cmyk", EditorFileBytes(kGhostscriptPSCMYK)},
        {"v4 CMYK all stages", LutOracleDeviceProfile(4.2, 4, true, 9)},
        {"v2 RGB XYZ", LutOracleDeviceProfile(2.1, 3, false, 17)},
        {"v2 RGB XYZ, BToA matrix", MatrixBToAProfile()},
        {"v4 RGB XYZ all stages", LutOracleDeviceProfile(4.2, 3, false, 9)},
        {"v2 sRGB lut16", EditorRGBProfile("sRGB.icc", 2.1, 33)},
        {"v4 sRGB", EditorRGBProfile("sRGB.icc", 4.2, 17)},
        {"v2 ProPhoto lut16", EditorRGBProfile("ProPhotoRGB.icc", 2.1, 17)},
        {"FOGRA39L colprof", EditorFileBytes(QV_TEST_DATA_DIR "/icc/FOGRA39L_colprof.icc")},
    };
    return fixtures;
}

struct HandledTable {
    qvICCLookupTableTagPtr tag;
    bool bToA;
    bool lab;
    double labFactor;
    cmsHPROFILE reference;
    const cmsPipeline* pipeline;
};

qvICCLookupTableTagPtr TagOf(qvICCProfile& profile, const char* signature) {
    return qvCountedPointerCast<qvICCLookupTableTag>(
        profile.GetTag(qvICCSignature(*reinterpret_cast<const char(*)[5]>(signature))));
}

// The largest difference of two output lists as the table's own bound: 0.01
// in Lab, two steps of the XYZ encoding, 2e-4 in device values.
double Difference(const V& a, const V& b, const HandledTable& t) {
    if (!t.bToA && t.lab) return LutOracleDeltaE(a, b, true, t.labFactor) / 0.01;
    double e = 0.0;
    for (size_t i = 0; i < a.size(); ++i) e = std::max(e, std::fabs(a[i] - b[i]));
    return e / (t.bToA ? 2e-4 : 2.0 / 65535.0);
}

// Random table inputs on 16-bit steps; for tables of four inputs the first
// channel is moved to the input whose curve gives a grid node, where
// LittleCMS interpolates as the simplex grid does.
std::vector<V> Inputs(qvLutHandler& h, uint32_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const size_t n = h.GetInputChannelCount();
    const size_t nodes = h.GetGrid().GetGrid().GetChannelGridSpec(0).size();
    std::vector<V> points;
    V g(n);
    for (uint32_t k = 0; k < count; ++k) {
        V p(n);
        for (double& v : p) v = u(random);
        if (n > 3) {
            h.ApplyInputCurves(p, g);
            g[0] = std::round(g[0] * double(nodes - 1)) / double(nodes - 1);
            V q(n);
            h.InvertInputCurves(q, g);
            p[0] = q[0];
        }
        // On 16-bit steps, where LittleCMS reads its 16-bit tables' inputs.
        for (double& v : p) v = std::round(v * 65535.0) / 65535.0;
        points.push_back(p);
    }
    return points;
}
}  // namespace

// Every AToB and BToA table of the fixtures agrees with cmsPipelineEvalFloat
// over random inputs, and its inverse stages undo the forward ones.
TEST(qvLutHandler, AgreesWithLittleCMSAndInvertsItsStages) {
    lcmsMessages.clear();
    cmsSetLogErrorHandler(OnLittleCMSError);
    const char* const signatures[] = {"A2B0", "B2A0"};
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.bytes.empty());
        qvICCProfilePtr profile = LutOracleRead(f.bytes);
        cmsHPROFILE reference = cmsOpenProfileFromMem(f.bytes.data(), cmsUInt32Number(f.bytes.size()));
        ASSERT_NE(reference, nullptr);
        const bool lab = cmsGetPCS(reference) == cmsSigLabData;
        for (const char* signature : signatures) {
            SCOPED_TRACE(signature);
            const bool bToA = signature[0] == 'B';
            HandledTable t{TagOf(*profile, signature), bToA, lab, 1.0, reference, nullptr};
            ASSERT_FALSE(t.tag.IsEmpty());
            if (t.tag->GetTypeSignature() == qvICCLut16Tag::kTypeSignature) t.labFactor = 1.00390625;
            t.pipeline = static_cast<const cmsPipeline*>(
                cmsReadTag(reference, bToA ? cmsSigBToA0Tag : cmsSigAToB0Tag));
            ASSERT_NE(t.pipeline, nullptr);
            qvLutHandlerPtr h = EditorHandler(t.tag, bToA);
            const size_t n = h->GetInputChannelCount(), m = h->GetOutputChannelCount();
            V ours(m), theirs(m), grid(n), back(n), gridOut(m), tail(m);
            double worst = 0.0, worstPair = 0.0;
            for (const V& p : Inputs(*h, 3000)) {
                if (bToA)
                    h->EvaluateBtoA(p, ours);
                else
                    h->EvaluateAtoB(p, ours);
                LutOracleEvalPipeline(t.pipeline, p, theirs);
                worst = std::max(worst, Difference(ours, theirs, t));
                // Grid input and back.
                if (bToA) {
                    h->ApplyInputStageBtoA(p, grid);
                    h->InvertInputStageBtoA(back, grid);
                    h->ApplyInputStageBtoA(back, back);
                    for (size_t i = 0; i < n; ++i) worstPair = std::max(worstPair, std::fabs(back[i] - grid[i]));
                    h->EvaluateGridBtoA(p, gridOut);
                    V out(m);
                    for (size_t i = 0; i < m; ++i) out[i] = h->GetOutputCurves()[i]->Evaluate(gridOut[i]);
                    EXPECT_EQ(out, ours);
                } else {
                    h->ApplyInputCurves(p, grid);
                    h->InvertInputCurves(back, grid);
                    h->ApplyInputCurves(back, back);
                    for (size_t i = 0; i < n; ++i) worstPair = std::max(worstPair, std::fabs(back[i] - grid[i]));
                    // Up to the grid, then the stages after it: the whole table.
                    h->EvaluateGridAtoB(p, gridOut);
                    const V stageIn(gridOut.begin(), gridOut.begin() + (h->HasMatrix() || h->HasMiddleCurves() ? 3 : m));
                    h->ApplyOutputStageAtoB(stageIn, tail);
                    EXPECT_EQ(tail, ours);
                }
            }
            EXPECT_LE(worst, 1.0) << "in units of the bound";
            // Tables with flat runs take their inverse through the slope
            // constraint, which moves the inverse's knots a little.
            EXPECT_LE(worstPair, 1e-5);
        }
        cmsCloseProfile(reference);
    }
    cmsSetLogErrorHandler(nullptr);
    EXPECT_TRUE(lcmsMessages.empty()) << lcmsMessages.front();
}

// On tables whose every stage is strictly monotonic (the LittleCMS profiles
// with M curves and matrices with offsets) each inverse returns its input.
TEST(qvLutHandler, InversePairsReturnTheirInput) {
    const std::vector<uint8_t> bytes[] = {LutOracleDeviceProfile(4.2, 4, true, 9),
                                          LutOracleDeviceProfile(4.2, 3, false, 9),
                                          LutOracleDeviceProfile(2.1, 3, false, 17)};
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(0.02, 0.98);
    for (const auto& b : bytes) {
        qvICCProfilePtr profile = LutOracleRead(b);
        qvLutHandlerPtr aToB = EditorHandler(TagOf(*profile, "A2B0"), false);
        qvLutHandlerPtr bToA = EditorHandler(TagOf(*profile, "B2A0"), true);
        const size_t n = aToB->GetInputChannelCount();
        double worst[4] = {};
        for (int k = 0; k < 500; ++k) {
            V x(n), y(n), g(3), o(3), back3(3), pcs(3), grid(3), pcsBack(3), dev(bToA->GetOutputChannelCount()), devBack(dev.size());
            // Above 0.1: the fixture's steeper parametric A curves fall a
            // little at their threshold 0.04045 and have no inverse there.
            for (double& v : x) v = 0.1 + 0.88 * u(random);
            for (double& v : g) v = u(random) * 0.5 + 0.2;
            for (double& v : pcs) v = u(random) * 0.8 + 0.1;
            aToB->ApplyInputCurves(x, y);
            aToB->InvertInputCurves(y, y);
            aToB->ApplyOutputStageAtoB(g, o);
            aToB->InvertOutputStageAtoB(o, back3);
            bToA->ApplyInputStageBtoA(pcs, grid);
            bToA->InvertInputStageBtoA(pcsBack, grid);
            for (size_t i = 0; i < dev.size(); ++i) dev[i] = u(random);
            V devOut(dev.size());
            for (size_t i = 0; i < dev.size(); ++i) devOut[i] = bToA->GetOutputCurves()[i]->Evaluate(dev[i]);
            bToA->InvertOutputCurves(devOut, devBack);
            for (size_t i = 0; i < n; ++i) worst[0] = std::max(worst[0], std::fabs(y[i] - x[i]));
            for (size_t i = 0; i < 3; ++i) {
                worst[1] = std::max(worst[1], std::fabs(back3[i] - g[i]));
                worst[2] = std::max(worst[2], std::fabs(pcsBack[i] - pcs[i]));
            }
            for (size_t i = 0; i < dev.size(); ++i) worst[3] = std::max(worst[3], std::fabs(devBack[i] - dev[i]));
        }
        for (int s = 0; s < 4; ++s) EXPECT_LE(worst[s], 1e-6) << s;
    }
}

TEST(qvLutHandler, LayoutsAndMessages) {
    // A lut16 table whose matrix is all zeros: the BToA layout inverts it and
    // fails, the AToB layout never uses it.
    qvICCLut16TagPtr lut = qvICCLut16Tag::Create(3, 3, 2, 2, 2);
    lut->SetMatrix(qvICCMatrix());
    const qvICCLookupTableTagPtr tag = lut;
    EXPECT_EQ(Failure([&] { qvBA_LutHandler h(tag); }), std::make_pair(31, std::string("Singular matrix")));
    qvAB_LutHandler ab(tag);
    EXPECT_FALSE(ab.HasMatrix());

    // A table of two nodes per channel holds its nodes exactly.
    qvICCLookupTablePtr clut = lut->GetCLUT();
    std::vector<double> values(8 * 3);
    for (size_t i = 0; i < values.size(); ++i) values[i] = double(i % 7) / 7.0;
    clut->SetValues(values);
    qvAB_LutHandler nodes(tag);
    clut->GetValues(values);
    V out(3), node = {1, 0, 1};
    nodes.InterpolateGrid(node, out);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(out[i], values[5 * 3 + i], 1e-15);

    // No grid: every layout refuses it.
    const qvICCLookupTableTagPtr gridless = qvICCLutAtoBTag::Create(3, 3);
    const qvICCLookupTableTagPtr gridlessBack = qvICCLutBtoATag::Create(3, 3);
    const std::pair<int32_t, std::string> noGrid = {
        29, "Multidimensional grid is not present in the profile lut tag"};
    EXPECT_EQ(Failure([&] { qvAMB_LutHandler h(gridless); }), noGrid);
    EXPECT_EQ(Failure([&] { qvBMA_LutHandler h(gridlessBack); }), noGrid);

    // Wrong lengths: "Unmatched size" and nothing written.
    V one = {0.5}, keep = {7, 7, 7};
    const std::pair<int32_t, std::string> unmatched = {29, "Unmatched size"};
    EXPECT_EQ(Failure([&] { ab.EvaluateAtoB(one, keep); }), unmatched);
    EXPECT_EQ(Failure([&] { ab.InvertOutputStageAtoB(one, keep); }), unmatched);
    EXPECT_EQ(keep, V(3, 7.0));
    qvICCLut16TagPtr back = qvICCLut16Tag::Create(3, 3, 2, 2, 2);
    const qvICCLookupTableTagPtr backTag = back;
    qvBA_LutHandler ba(backTag);
    V four(4, 0.5);
    EXPECT_EQ(Failure([&] { ba.InvertOutputCurves(keep, four); }), unmatched);
    EXPECT_EQ(four, V(4, 0.5));
    // The AToB layout of an 8/16-bit table writes only its output count.
    V longer = {9, 9, 9, 9};
    ab.InvertOutputStageAtoB(V{0.2, 0.4, 0.6}, longer);
    EXPECT_EQ(longer[3], 9.0);
}

TEST(qvLutHandler, EvaluationAllocatesNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    const std::vector<uint8_t> bytes = LutOracleDeviceProfile(4.2, 4, true, 9);
    qvICCProfilePtr profile = LutOracleRead(bytes);
    qvLutHandlerPtr aToB = EditorHandler(TagOf(*profile, "A2B0"), false);
    qvLutHandlerPtr bToA = EditorHandler(TagOf(*profile, "B2A0"), true);
    V x(4, 0.3), g(4), pcs(3, 0.4), out3(3), dev(4), grid3(3), back(4);
    aToB->EvaluateAtoB(x, out3);
    bToA->EvaluateBtoA(pcs, dev);
    const long count = qvAllocationsOf([&] {
        for (int k = 0; k < 100; ++k) {
            x[k % 4] = 0.01 * k;
            aToB->EvaluateAtoB(x, out3);
            aToB->ApplyInputCurves(x, g);
            aToB->InvertInputCurves(back, g);
            aToB->InterpolateGrid(g, out3);
            aToB->ApplyOutputStageAtoB(out3, out3);
            aToB->InvertOutputStageAtoB(out3, out3);
            bToA->EvaluateBtoA(pcs, dev);
            bToA->ApplyInputStageBtoA(pcs, grid3);
            bToA->InvertInputStageBtoA(pcs, grid3);
            bToA->InvertOutputCurves(dev, dev);
        }
    });
    EXPECT_EQ(count, 0);
}
