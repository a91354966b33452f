// The gradation curves of a table side read and written back, change curves
// applied after the table's curves, read back by LittleCMS after a save and
// reload, and the edits that are refused.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ColorEditors/qvAdjustGradation.h"
#include "EditorFixtures.h"
#include "EditorPeer.h"
#include "ICC/qvICCCurveTags.h"
#include "qvTestSupport.h"

namespace {
using V = std::vector<double>;
using Curves = std::vector<qvCurvePtr>;


// Every node of an n-dimensional grid of g points per axis.
void ForEachNode(uint32_t n, uint32_t g, const std::function<void(const V&)>& visit) {
    // The node count is g to the power n in 32 bits, which the grids used here fit: 17 points on
    // four axes make 83521 nodes. Since g - 1 is a divisor further down, g must be at least 2.
    uint32_t total = 1;
    for (uint32_t i = 0; i < n; ++i) total *= g;
    // One buffer serves the whole walk and is overwritten for the next node, so a visitor that
    // wants to keep a node has to copy it.
    V x(n);
    for (uint32_t k = 0; k < total; ++k) {
        uint32_t r = k;
        // The digits of k in base g are the node's coordinates, first axis fastest. With n = 3 and
        // g = 17, k = 18 gives the digits 1, 1, 0 and so the node (1/16, 1/16, 0).
        for (uint32_t i = 0; i < n; ++i, r /= g) x[i] = double(r % g) / double(g - 1);
        visit(x);
    }
}

Curves IdentityChanges(size_t n) {
    Curves c;
    // Creates n separate curve objects, unlike Curves(3, f) in the tests below, where three
    // entries point at one curve.
    for (size_t i = 0; i < n; ++i)
        c.push_back(qvCurvePtr(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
    return c;
}

// A change curve of nine knots, Hermite without overshoot: a gamma, or with
// gamma 0 the gentle lift x + 0.05 sin(pi x).
qvCurvePtr ChangeCurve(double gamma) {
    V x, y;
    for (int k = 0; k <= 8; ++k) {
        // Eighths are exact in binary, so the knots run from exactly 0 to exactly 1.
        const double t = k / 8.0;
        x.push_back(t);
        // Both shapes keep the ends at 0 and 1 and lift the middle: at t = 0.5 a gamma of 0.7
        // gives about 0.616, and the sine form gives 0.55. The arc cosine of -1 is pi.
        y.push_back(gamma > 0.0 ? std::pow(t, gamma) : t + 0.05 * std::sin(std::acos(-1.0) * t));
    }
    qvCurvePtr c(new qvCurve(false, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    c->ApplyNoOvershoot();
    return c;
}

const std::vector<uint8_t>& RGBv2() {
    // Built on the first call and kept for the whole run. C++ makes this initialisation
    // thread-safe, so the thread test may call it from a worker, and callers may hold the returned
    // reference.
    static const std::vector<uint8_t> bytes = EditorRGBProfile("sRGB.icc", 2.1, 17);
    return bytes;
}

cmsTagSignature PeerSignature(uint32_t table, uint32_t intent) {
    // Intent 3, absolute colorimetric, has no table of its own in an ICC profile and shares the
    // tag of intent 1, hence the repeated entry. The intent indexes the array directly, so it must
    // be 0 to 3.
    static const cmsTagSignature aToB[] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigAToB1Tag};
    static const cmsTagSignature bToA[] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag, cmsSigBToA1Tag};
    return table == PCSToDeviceTable ? bToA[intent] : aToB[intent];
}

// A v2 RGB profile whose AToB1 input curves and BToA1 output curves are the
// 4096-entry curve that holds 0 up to index 99, rises to index 3895 and holds
// its maximum from index 3896 on.
std::vector<uint8_t> FlatEndProfile() {
    std::vector<cmsUInt16Number> t(4096);
    for (uint32_t k = 0; k < 4096; ++k)
        t[k] = k < 100 ? 0 : k >= 3896 ? 65535 : cmsUInt16Number(std::lround(65535.0 * (k - 99) / 3797.0));
    cmsToneCurve* c = cmsBuildTabulatedToneCurve16(nullptr, 4096, t.data());
    // One curve stands in for three channels. The stage allocator duplicates the curves it is
    // given, so the single c is freed once, after the loop.
    cmsToneCurve* curves[3] = {c, c, c};
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    // The version has to be set before the tags are written, because LittleCMS picks the table
    // type from it at write time; below version 4 a pipeline like this becomes a lut16 or lut8
    // table.
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    for (int side = 0; side < 2; ++side) {
        cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 3);
        // A null curve list makes identity curves, so the flat-ended curves sit in front of the
        // grid for AToB1 and behind it for BToA1, with identities on the opposite side.
        cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, side == 0 ? curves : nullptr));
        // Without a table the grid is filled with zeros. That is enough here, as the test reads
        // back curves and not colours.
        cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 5, 3, 3, nullptr));
        cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, side == 1 ? curves : nullptr));
        cmsWriteTag(h, side == 0 ? cmsSigAToB1Tag : cmsSigBToA1Tag, p);
        // cmsWriteTag keeps its own copy, so the pipeline and its stages can be released before
        // the profile is saved.
        cmsPipelineFree(p);
    }
    const std::vector<uint8_t> bytes = LutOracleSave(h);
    cmsCloseProfile(h);
    cmsFreeToneCurve(c);
    return bytes;
}

}  // namespace

TEST(qvAdjustGradation, ReadsTrimsAndBuilds) {
    // Flat ends are trimmed on the output side of a BToA table only: the
    // knots 99..3896 remain, spread over 0..1; the input side of an AToB
    // table keeps all 4096 knots at their positions.
    const qvICCProfilePtr flat = LutOracleRead(FlatEndProfile());
    qvICCLookupTableTagPtr tag;
    Curves out, in;
    ASSERT_EQ(qvAdjustGradation::GetGradationCurves(OutputSide, 1, PCSToDeviceTable, flat, tag, out, true), 0);
    ASSERT_EQ(out.size(), 3u);
    // Knots 99 to 3896 inclusive are 3896 - 99 + 1 = 3798, so one knot of each flat run survives
    // as an end point, and the 3797 steps between them give the spacing checked next.
    EXPECT_EQ(out[0]->interpolator->GetNumKnots(), 3798u);
    EXPECT_DOUBLE_EQ(out[0]->interpolator->GetXArray()[1], 1.0 / 3797.0);
    EXPECT_DOUBLE_EQ(out[0]->interpolator->GetXArray().back(), 1.0);
    ASSERT_EQ(qvAdjustGradation::GetGradationCurves(InputSide, 1, DeviceToPCSTable, flat, tag, in, true), 0);
    EXPECT_EQ(in[0]->interpolator->GetNumKnots(), 4096u);
    EXPECT_DOUBLE_EQ(in[0]->interpolator->GetXArray()[100], 100.0 / 4095.0);
    // The minimum slope lifts the flat start.
    EXPECT_GT(in[0]->interpolator->GetYArray()[50], 0.0);

    // Fewer than 100 knots are never trimmed, whatever their flat ends.
    {
        V x, y;
        for (int k = 0; k < 60; ++k) {
            x.push_back(k / 59.0);
            // Knots 0 to 20 come out as 0 and knots 41 to 59 as 1, so 40 of the 60 are flat. Only
            // the low knot count can keep this curve from being trimmed.
            y.push_back(k < 20 ? 0.0 : k > 40 ? 1.0 : (k - 20) / 21.0);
        }
        qvCurve c(true, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0);
        double xs = 0, xe = 0;
        uint32_t is = 0, ie = 0;
        EXPECT_FALSE(qvAdjustGradation::FindFlatEnds(c, xs, xe, is, ie));
        qvAdjustGradation::TrimFlatEnds(c);
        EXPECT_EQ(c.interpolator->GetNumKnots(), 60u);
    }

    // A missing table is the lookup's 13, the list left alone.
    Curves kept = IdentityChanges(2);
    // FlatEndProfile writes tables for intent 1 alone, so the lookup for intent 0 finds nothing.
    // The two curves put in beforehand show that the failed call did not clear the list.
    EXPECT_EQ(qvAdjustGradation::GetGradationCurves(InputSide, 0, DeviceToPCSTable, flat, tag, kept, true), 13);
    EXPECT_EQ(kept.size(), 2u);

    // Construction: the PCS side's resample count, refused flows.
    const qvICCProfilePtr rgb = LutOracleRead(RGBv2());
    // The output of an AToB table is its PCS side. It gives 258 for this profile but 256 for the
    // xyz profile below, and the device side of the same table gives 256, so the count depends on
    // both the side and the profile.
    EXPECT_EQ(qvAdjustGradation(rgb, DeviceToPCSTable, 1, OutputSide).GetResampleCount(), 258u);
    EXPECT_EQ(qvAdjustGradation(rgb, DeviceToPCSTable, 1, InputSide).GetResampleCount(), 256u);
    const qvICCProfilePtr xyz = LutOracleRead(EditorFileBytes(kGhostscriptPSCMYK));
    EXPECT_EQ(qvAdjustGradation(xyz, DeviceToPCSTable, 0, OutputSide).GetResampleCount(), 256u);
    const qvICCProfilePtr cmyk = LutOracleRead(EditorFileBytes(kGhostscriptCMYK));
    const qvAdjustGradation lut8(cmyk, PCSToDeviceTable, 0, InputSide);
    EXPECT_TRUE(lut8.IsLut8());
    EXPECT_EQ(qvTestMessage<qvNotSupportedException>([&] { qvAdjustGradation(rgb, PCSToDeviceTable, 1, 2); }),
              "Unsupported Flow");

    // A parametric curve on the read side is refused.
    const qvICCProfilePtr v4 = LutOracleRead(EditorRGBProfile("sRGB.icc", 4.3, 9));
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] {
                  qvAdjustGradation::GetGradationCurves(InputSide, 1, DeviceToPCSTable, v4, tag, in, true);
              }),
              "Invalid curve type, probably a parameterized curve");

    // A lut16 rebuild keeps the old matrix and the other side's tables.
    {
        qvICCProfilePtr p = LutOracleRead(RGBv2());
        qvICCLookupTableTagPtr a2b1;
        ASSERT_EQ(qvEditFunctions::GetLutTag(1, DeviceToPCSTable, p, a2b1), 0);
        qvICCMatrix m;
        // The second of the nine values is row 0, column 1. An off-diagonal 0.25 tells the kept
        // matrix from a fresh identity, and as a binary fraction it can be compared exactly after
        // the rebuild.
        m.SetValues({1.0, 0.25, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0});
        a2b1->SetMatrix(m);
        // The changed table goes into the profile before the curves are read and the edit is
        // built, so this matrix is the old one that the rebuild has to carry over.
        p->SetTag(qvICCSignature("A2B1"), qvICCTagPtr(a2b1));
        Curves current;
        ASSERT_EQ(qvAdjustGradation::GetGradationCurves(InputSide, 1, DeviceToPCSTable, p, tag, current, true), 0);
        qvAdjustGradation edit(p, DeviceToPCSTable, 1, InputSide);
        edit.Edit(p, current, Curves(3, ChangeCurve(0.8)));
        qvICCLookupTableTagPtr rebuilt;
        ASSERT_EQ(qvEditFunctions::GetLutTag(1, DeviceToPCSTable, p, rebuilt), 0);
        EXPECT_EQ(rebuilt->GetMatrix().GetElement(0, 1), 0.25);
        EXPECT_EQ(qvCountedPointerCast<qvICCCurveTag>(rebuilt->GetInputCurve(0))->GetPointCount(), 256u);
    }
}

TEST(qvAdjustGradation, WriteBackKeepsEveryTable) {
    // Read then put unchanged: every table within one code on a 17^n grid.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t table, intent, side;
        // Turns a difference on the 0 to 1 scale into table steps. An error of 1/255 is one code
        // with 255 but 257 codes with 65535, so the 8-bit output table needs the coarser unit.
        double code;
    };
    const std::vector<Case> cases = {
        {"ghostscript AToB0 input", EditorFileBytes(kGhostscriptCMYK), DeviceToPCSTable, 0, InputSide, 65535.0},
        {"ghostscript BToA0 output", EditorFileBytes(kGhostscriptCMYK), PCSToDeviceTable, 0, OutputSide, 255.0},
        {"sRGB AToB1 input", RGBv2(), DeviceToPCSTable, 1, InputSide, 65535.0},
        {"sRGB BToA1 output", RGBv2(), PCSToDeviceTable, 1, OutputSide, 65535.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvICCProfilePtr profile = LutOracleRead(c.bytes);
        qvICCLookupTableTagPtr tag;
        Curves current;
        ASSERT_EQ(qvAdjustGradation::GetGradationCurves(c.side, c.intent, c.table, profile, tag, current, true), 0);
        qvAdjustGradation edit(profile, c.table, c.intent, c.side);
        // The change list takes its length from the curves just read, since Edit refuses lists of
        // unequal length and the count differs between the RGB and CMYK profiles.
        edit.Edit(profile, current, IdentityChanges(current.size()));
        const std::vector<uint8_t> saved = qvTestProfileBytes(*profile);
        // Reading the saved bytes and saving them again must reproduce them, so the comparison
        // below judges a stable file.
        EXPECT_EQ(qvTestProfileBytes(*LutOracleRead(saved)), saved);
        const EditorPeer before(c.bytes, PeerSignature(c.table, c.intent));
        const EditorPeer after(saved, PeerSignature(c.table, c.intent));
        ASSERT_NE(after.pipeline, nullptr);
        double worst = 0.0;
        // The channel count comes from the pipeline, so the same loop visits 17^4 = 83521 nodes
        // for a CMYK input and 17^3 = 4913 for a three-channel one.
        ForEachNode(cmsPipelineInputChannels(before.pipeline), 17, [&](const V& x) {
            const V a = before.Eval(x), b = after.Eval(x);
            for (size_t o = 0; o < a.size(); ++o) worst = std::max(worst, std::fabs(a[o] - b[o]) * c.code);
        });
        EXPECT_LE(worst, 1.0);
    }
}

TEST(qvAdjustGradation, ChangeCurvesComposeWithTheTable) {
    const std::vector<uint8_t>& bytes = RGBv2();
    const qvCurvePtr f = ChangeCurve(0.7);
    // Device input of AToB1: new A2B1(x) = old A2B1(f(x)).
    {
        qvICCProfilePtr profile = LutOracleRead(bytes);
        qvICCLookupTableTagPtr tag;
        Curves current;
        ASSERT_EQ(qvAdjustGradation::GetGradationCurves(InputSide, 1, DeviceToPCSTable, profile, tag, current, true),
                  0);
        qvAdjustGradation edit(profile, DeviceToPCSTable, 1, InputSide);
        edit.Edit(profile, current, Curves(3, f));
        const std::vector<uint8_t> saved = qvTestProfileBytes(*profile);
        const EditorPeer before(bytes, cmsSigAToB1Tag), after(saved, cmsSigAToB1Tag);
        double worst = 0.0;
        ForEachNode(3, 13, [&](const V& x) {
            // A change on the input side acts before the grid, so the old table is sampled at f(x)
            // and the new one at x. Swapping the two would test the inverse of the change.
            const V fx = {f->Evaluate(x[0]), f->Evaluate(x[1]), f->Evaluate(x[2])};
            // The factor 1.00390625 is 65535 / 65280: version 2 Lab encoding puts L* 100 at 0xFF00
            // and not at full 16-bit scale.
            worst = std::max(worst, LutOracleDeltaE(after.Eval(x), before.Eval(fx), true, 1.00390625));
        });
        EXPECT_LT(worst, 0.05);
    }
    // Device output of BToA1: new B2A1(Lab) = f(old B2A1(Lab)). The table
    // holds f at 256 points of 16 bits, so f must bend gently.
    {
        // Hides the gamma 0.7 curve of the enclosing scope. The slope of the lift stays between
        // about 0.84 and 1.16, whereas the gamma curve already climbs to about 0.233 over its
        // first eighth.
        const qvCurvePtr f = ChangeCurve(0.0);
        qvICCProfilePtr profile = LutOracleRead(bytes);
        qvICCLookupTableTagPtr tag;
        Curves current;
        ASSERT_EQ(qvAdjustGradation::GetGradationCurves(OutputSide, 1, PCSToDeviceTable, profile, tag, current, true),
                  0);
        qvAdjustGradation edit(profile, PCSToDeviceTable, 1, OutputSide);
        edit.Edit(profile, current, Curves(3, f));
        const std::vector<uint8_t> saved = qvTestProfileBytes(*profile);
        const EditorPeer before(bytes, cmsSigBToA1Tag), after(saved, cmsSigBToA1Tag);
        double worst = 0.0;
        ForEachNode(3, 17, [&](const V& lab) {
            const V old = before.Eval(lab), now = after.Eval(lab);
            // The peer reads table curves in 16-bit codes, in and out.
            for (size_t o = 0; o < 3; ++o) {
                // The old output is first rounded to the code at which the peer would enter the
                // curve. Both results are then rounded too, so worst is a whole number of codes
                // and the limit of 1.0 allows a difference of exactly one.
                const double input = std::round(old[o] * 65535.0) / 65535.0;
                worst = std::max(worst, std::fabs(std::round(now[o] * 65535.0) -
                                                  std::round(f->Evaluate(input) * 65535.0)));
            }
        });
        EXPECT_LE(worst, 1.0);
    }
}

TEST(qvAdjustGradation, FirstKnotRebuildAndRefusedEdits) {
    // A start step at x1 = 0.05 is laid onto 4081 knots with X1 at 204/4080.
    {
        qvICCProfilePtr profile = LutOracleRead(RGBv2());
        Curves current;
        for (int i = 0; i < 3; ++i) {
            V x, y;
            for (int k = 0; k <= 40; ++k) x.push_back(k / 40.0), y.push_back(k / 40.0);
            qvCurvePtr c(new qvCurve(true, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
            // The step is set on the finished curve, and SetKnots follows with the same knots. The
            // other stepped curves in this test keep this order as well.
            c->x1 = 0.05;
            c->y0 = 0.02;
            c->SetKnots(x, y);
            current.push_back(c);
        }
        qvAdjustGradation edit(profile, DeviceToPCSTable, 1, InputSide);
        edit.Edit(profile, current, IdentityChanges(3));
        // 4081 knots have a spacing of 1/4080, and 0.05 * 4080 = 204, so the step falls exactly on
        // a knot.
        EXPECT_EQ(edit.GetKnotCounts(), std::vector<uint32_t>(3, 4081u));
        qvICCLookupTableTagPtr tag;
        ASSERT_EQ(qvEditFunctions::GetLutTag(1, DeviceToPCSTable, profile, tag), 0);
        const auto curve = qvCountedPointerCast<qvICCCurveTag>(tag->GetInputCurve(0));
        ASSERT_EQ(curve->GetPointCount(), 4081u);
        // Knot 203 is the last before the step and must still hold y0, to within one 16-bit code.
        // Knot 205, at about 0.0502, must already follow the straight line, well above y0.
        EXPECT_NEAR(curve->GetPoint(203), 0.02, 1.0 / 65535.0);
        EXPECT_GT(curve->GetPoint(205), 0.04);
    }

    // Every refused edit leaves the profile byte for byte as it was.
    auto withX1 = [](double x1) {
        Curves list;
        for (int i = 0; i < 3; ++i) {
            qvCurvePtr c(new qvCurve(true, V{0.0, 1.0}, V{0.0, 1.0}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0,
                                     0.0, 1.0));
            c->x1 = x1;
            c->y0 = 0.01;
            c->SetKnots(V{0.0, 0.5, 1.0}, V{0.0, 0.5, 1.0});
            list.push_back(c);
        }
        return list;
    };
    struct Refusal {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t table, intent, side;
        std::function<void(qvAdjustGradation&, const qvICCProfilePtr&)> edit;
        const char* message;
    };
    const std::vector<uint8_t> cmyk = EditorFileBytes(kGhostscriptCMYK);
    // The cases are arranged so that the intended check is the one that answers. Two lists of two
    // curves agree in length, for example, so that edit gets as far as the channel count.
    const std::vector<Refusal> refusals = {
        {"lists of unequal length", RGBv2(), DeviceToPCSTable, 1, InputSide,
         [](qvAdjustGradation& e, const qvICCProfilePtr& p) { e.Edit(p, IdentityChanges(3), IdentityChanges(2)); },
         "Unmatched size"},
        {"fewer curves than channels", RGBv2(), DeviceToPCSTable, 1, InputSide,
         [](qvAdjustGradation& e, const qvICCProfilePtr& p) { e.Edit(p, IdentityChanges(2), IdentityChanges(2)); },
         "Fewer curves than channels of the table side"},
        {"start beyond 0.1", RGBv2(), DeviceToPCSTable, 1, InputSide,
         [&](qvAdjustGradation& e, const qvICCProfilePtr& p) { e.Edit(p, withX1(0.15), IdentityChanges(3)); },
         "Trying to change X1 0.150000 out of range, [max 0.1]"},
        {"a start step on the last knot", RGBv2(), DeviceToPCSTable, 1, InputSide,
         [](qvAdjustGradation& e, const qvICCProfilePtr& p) {
             // Knots ending at 0.0501: the step at 0.05005 snaps within half
             // a 1/4080 step of the last knot, which has no knot after it.
             Curves short3;
             for (int i = 0; i < 3; ++i) {
                 qvCurvePtr c(new qvCurve(true, V{0.0, 1.0}, V{0.0, 1.0}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0,
                                          0.0, 1.0));
                 // 0.05005 is below the 0.1 limit, so the range check does not answer first. On
                 // the 1/4080 grid it lies at 204.2 and the last knot at 204.4, and both round to
                 // 204.
                 c->x1 = 0.05005;
                 c->y0 = 0.01;
                 c->SetKnots(V{0.0, 0.03, 0.0501}, V{0.0, 0.5, 1.0});
                 short3.push_back(c);
             }
             e.Edit(p, short3, IdentityChanges(3));
         },
         "The first knot lies on the curve's last knot"},
        {"a missing change curve", cmyk, PCSToDeviceTable, 0, OutputSide,
         [](qvAdjustGradation& e, const qvICCProfilePtr& p) {
             Curves changes = IdentityChanges(4);
             // The list still has four entries, so the length and channel checks pass and the
             // empty pointer itself must be refused. The valid curves ahead of it must not have
             // been written by then.
             changes[2] = qvCurvePtr();
             e.Edit(p, IdentityChanges(4), changes);
         },
         "Invalid Curve"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        qvICCProfilePtr profile = LutOracleRead(r.bytes);
        // The reference is the profile as saved after reading, not the source bytes, so a
        // difference made by loading and saving alone cannot count as a change by the edit.
        const std::vector<uint8_t> before = qvTestProfileBytes(*profile);
        // Built outside the try block, so an exception from the set-up is not mistaken for the
        // expected refusal.
        qvAdjustGradation edit(profile, r.table, r.intent, r.side);
        bool thrown = false;
        try {
            r.edit(edit, profile);
        } catch (const qvException& e) {
            thrown = true;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test and text after the listed message is accepted.
            EXPECT_EQ(e.GetMessage().rfind(r.message, 0), 0u) << e.GetMessage();
        }
        // Without the flag, an edit that is wrongly accepted would skip the message check
        // unnoticed.
        EXPECT_TRUE(thrown);
        EXPECT_EQ(qvTestProfileBytes(*profile), before);
    }
}

TEST(qvAdjustGradation, TwoThreadsMatchOne) {
    // Two profiles edited on two threads give the bytes one thread gives.
    const std::vector<uint8_t> cmyk = EditorFileBytes(kGhostscriptCMYK);
    // Captures nothing and reads its own profile on each call, so two threads running it share no
    // object of this test beyond the constant source bytes.
    auto editOnce = [](const std::vector<uint8_t>& source, uint32_t table, uint32_t side) {
        qvICCProfilePtr p = LutOracleRead(source);
        qvICCLookupTableTagPtr tag;
        Curves current;
        qvAdjustGradation::GetGradationCurves(side, 0, table, p, tag, current, true);
        qvAdjustGradation edit(p, table, 0, side);
        edit.Edit(p, current, Curves(current.size(), ChangeCurve(0.0)));
        return qvTestProfileBytes(*p);
    };
    const std::vector<uint8_t> oneA = editOnce(RGBv2(), DeviceToPCSTable, InputSide),
                               oneB = editOnce(cmyk, PCSToDeviceTable, OutputSide);
    std::vector<uint8_t> twoA, twoB;
    std::thread first([&] { twoA = editOnce(RGBv2(), DeviceToPCSTable, InputSide); });
    std::thread second([&] { twoB = editOnce(cmyk, PCSToDeviceTable, OutputSide); });
    // Each thread fills its own vector through a reference, so both must be joined before the
    // results are read and before the vectors go out of scope.
    first.join();
    second.join();
    EXPECT_EQ(twoA, oneA);
    EXPECT_EQ(twoB, oneB);
    // Equal results would prove little if the edit had left the source bytes as they were, so a
    // difference from them is required too.
    EXPECT_NE(oneA, RGBv2());
}
