// The grey-balance edit on RGB printer-style tables: a* moved on the grey
// axis within a lightness and chroma range, read back by LittleCMS after a
// save and reload and by the edit's own read; colours away from the axis
// keep their values; refused edits leave the profile as it was.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ColorEditors/qvAdjustGrayBalance.h"
#include "EditorFixtures.h"
#include "EditorPeer.h"
#include "GreyBalanceLimits.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {
using V = std::vector<double>;
using Curves = std::vector<qvAdjustGrayBalance::CurvePtr>;
constexpr uint32_t kGreyLab = qvICCSignature("Lab ");
const V kGreyKnots = {0, 0.0625, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9375, 1.0};


// The identity grey table: R = G = B = grey level.
Curves IdentityGrey() {
    const V x = {0.0, 0.05, 0.25, 0.5, 0.75, 0.97, 1.0};
    Curves c;
    for (int i = 0; i < 3; ++i)
        c.push_back(qvAdjustGrayBalance::CurvePtr(
            new qvCurve(true, x, x, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
    return c;
}

qvEditRangeRecord GreyRange(const qvICCProfilePtr& profile) {
    qvEditRangeRecord r;
    r.rowCount = 3;
    r.rows = {{true, 20.0, 90.0}, {true, 0.0, 10.0}, {false, 0.0, 6.28}};
    r.referenceProfile = profile;
    return r;
}

// Lab of the AToB1 grey axis at the knots, and the targets a* + 2 there, in
// the table's encoding.
void GreyTargets(const qvICCProfilePtr& profile, std::vector<V>& labs, Curves& targets) {
    qvAdjustGrayBalance read(profile, DeviceToPCSTable, 1, 0, IdentityGrey());
    qvICCLookupTableTagPtr tag;
    ASSERT_EQ(qvEditFunctions::GetLutTag(1, DeviceToPCSTable, profile, tag), 0);
    std::vector<V> encoded(3);
    for (uint32_t c = 0; c < 3; ++c) {
        qvAdjustGrayBalance::CurvePtr curve;
        read.GetGrayBalanceCurve(curve, kGreyKnots, DeviceToPCSTable, c);
        encoded[c] = curve->interpolator->GetYArray();
    }
    std::vector<V> wanted(3, V(kGreyKnots.size()));
    labs.clear();
    for (size_t k = 0; k < kGreyKnots.size(); ++k) {
        V e = {encoded[0][k], encoded[1][k], encoded[2][k]}, lab(3), t(3);
        qvEditFunctions::DecodePCS(e, tag, kGreyLab, lab);
        labs.push_back(lab);
        lab[1] += 2.0;
        qvEditFunctions::EncodePCS(lab, tag, kGreyLab, t);
        for (int c = 0; c < 3; ++c) wanted[c][k] = t[c];
    }
    targets.clear();
    for (int c = 0; c < 3; ++c)
        targets.push_back(qvAdjustGrayBalance::CurvePtr(
            new qvCurve(true, kGreyKnots, wanted[c], qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
}

// The edit's own read of the grey-balance curves at the knots (the table
// inputs, one array per channel) and the table they decode through.
void ReadGreyCurves(const qvICCProfilePtr& profile, std::vector<V>& back, qvICCLookupTableTagPtr& tag) {
    qvAdjustGrayBalance read(profile, DeviceToPCSTable, 1, 0, IdentityGrey());
    back.assign(3, V());
    for (uint32_t ch = 0; ch < 3; ++ch) {
        qvAdjustGrayBalance::CurvePtr curve;
        read.GetGrayBalanceCurve(curve, kGreyKnots, DeviceToPCSTable, ch);
        back[ch] = curve->interpolator->GetYArray();
    }
    ASSERT_EQ(qvEditFunctions::GetLutTag(1, DeviceToPCSTable, profile, tag), 0);
}

double GreyDeltaE(const V& a, const V& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

}  // namespace

TEST(qvAdjustGrayBalance, MovesTheGreyAxisWithinItsRange) {
    // The peer's float Lab of a version 2 table is the legacy encoding.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int grid;
        double factor;
    };
    const std::vector<Case> cases = {
        {"sRGB lut16", EditorRGBProfile("sRGB.icc", 2.1, 17), 17, 1.00390625},
        {"AdobeRGB lut16", EditorRGBProfile("AdobeRGB1998.icc", 2.1, 17), 17, 1.00390625},
        {"ProPhoto v4 33", EditorRGBProfile("ProPhotoRGB.icc", 4.3, 33), 33, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvICCProfilePtr profile = LutOracleRead(c.bytes);
        std::vector<V> labs;
        Curves targets;
        GreyTargets(profile, labs, targets);
        qvAdjustGrayBalance edit(profile, DeviceToPCSTable, 1, 0, IdentityGrey());
        edit.Edit(profile, targets, GreyRange(profile));
        const std::vector<uint8_t> saved = qvTestProfileBytes(*profile);
        EXPECT_EQ(qvTestProfileBytes(*LutOracleRead(saved)), saved);
        if (saved[8] >= 4) {
            EXPECT_EQ(qvTestProfileID(saved), std::vector<uint8_t>(saved.begin() + 84, saved.begin() + 100));
        }
        const EditorPeer before(c.bytes, cmsSigAToB1Tag), after(saved, cmsSigAToB1Tag);
        ASSERT_NE(after.pipeline, nullptr);
        // The knot greys in range reach a* + 2, as LittleCMS and the edit's read see them.
        std::vector<V> back;
        qvICCLookupTableTagPtr tag;
        ASSERT_NO_FATAL_FAILURE(ReadGreyCurves(profile, back, tag));
        int inRange = 0;
        for (size_t k = 0; k < kGreyKnots.size(); ++k) {
            if (labs[k][0] < 20.0 || labs[k][0] > 90.0) continue;
            ++inRange;
            const V wanted = {labs[k][0], labs[k][1] + 2.0, labs[k][2]};
            const double g = kGreyKnots[k];
            const V peer = after.Eval({g, g, g});
            const V peerLab = GreyPeerLab(peer, c.factor);
            EXPECT_LT(GreyDeltaE(peerLab, wanted), 0.1) << g;
            V lab(3);
            qvEditFunctions::DecodePCS({back[0][k], back[1][k], back[2][k]}, tag, kGreyLab, lab);
            EXPECT_LT(GreyDeltaE(lab, wanted), 0.1) << g;
        }
        EXPECT_GE(inRange, 5);
        // The edit reaches out from the axis only so far: no node of chroma
        // 50 or more changes, and a colour whose cell nodes all kept their
        // values comes back bit for bit (the tables' curves are identities,
        // so the peer at a node gives the node's value).
        const int G = c.grid, cells = G - 1;
        std::vector<char> moved(size_t(G * G * G), 0);
        double movedChroma = 0.0;
        for (int n = 0; n < G * G * G; ++n) {
            const V x = {double(n / (G * G)) / cells, double(n / G % G) / cells, double(n % G) / cells};
            const V o = before.Eval(x);
            if (after.Eval(x) == o) continue;
            moved[n] = 1;
            movedChroma = std::max(movedChroma, std::hypot(o[1] * 255.0 * c.factor - 128.0,
                                                           o[2] * 255.0 * c.factor - 128.0));
        }
        EXPECT_LT(movedChroma, 50.0);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        int outside = 0;
        for (int i = 0; i < 3000; ++i) {
            const V rgb = {u(random), u(random), u(random)};
            int cell[3];
            for (int ch = 0; ch < 3; ++ch) cell[ch] = std::min(cells - 1, int(rgb[ch] * cells));
            bool reached = false;
            for (int corner = 0; corner < 8; ++corner)
                reached = reached || moved[(cell[0] + (corner & 1)) * G * G + (cell[1] + (corner >> 1 & 1)) * G +
                                           cell[2] + (corner >> 2 & 1)];
            if (reached) continue;
            ++outside;
            EXPECT_EQ(after.Eval(rgb), before.Eval(rgb));
        }
        EXPECT_GT(outside, 1000);
    }
}

// a* + 2 along the grey axis of a wide-gamut table, limited to L* 20-90 and
// C* 0-10: a colour whose cell nodes all lie outside those limits keeps its
// value bit for bit (LittleCMS reads the tables), and no colour moves by
// more than the 2 asked.
TEST(qvAdjustGrayBalance, StaysWithinTheLimitsAndMovesNoColourFurtherThanAsked) {
    for (const GreyLimitsCase& c : kGreyLimitsCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = EditorRGBProfile("WideGamutRGB.icc", c.version, 17);
        ASSERT_FALSE(bytes.empty());
        qvICCProfilePtr profile = LutOracleRead(bytes);
        std::vector<V> labs;
        Curves targets;
        GreyTargets(profile, labs, targets);
        qvAdjustGrayBalance edit(profile, DeviceToPCSTable, 1, 0, IdentityGrey());
        edit.Edit(profile, targets, GreyRange(profile));
        const EditorPeer before(bytes, cmsSigAToB1Tag), after(qvTestProfileBytes(*profile), cmsSigAToB1Tag);
        ASSERT_NE(after.pipeline, nullptr);
        const GreyLimitsOutcome judged = GreyLimitsJudge(before, after, c.factor, 17, 20.0, 90.0, 10.0, 11, 20000);
        EXPECT_GT(judged.away, 2000);
        EXPECT_EQ(judged.awayChanged, 0);
        EXPECT_LE(judged.largest, 2.02);
        // The grey levels inside the limits still reach a* + 2.
        std::vector<V> back;
        qvICCLookupTableTagPtr tag;
        ASSERT_NO_FATAL_FAILURE(ReadGreyCurves(profile, back, tag));
        int reached = 0;
        for (size_t k = 0; k < kGreyKnots.size(); ++k) {
            if (labs[k][0] <= 20.0 || labs[k][0] >= 90.0) continue;
            ++reached;
            V lab(3);
            qvEditFunctions::DecodePCS({back[0][k], back[1][k], back[2][k]}, tag, kGreyLab, lab);
            EXPECT_NEAR(lab[1], labs[k][1] + 2.0, 0.1) << kGreyKnots[k];
        }
        EXPECT_GE(reached, 5);
    }
}

TEST(qvAdjustGrayBalance, UnchangedTargetsRefusalsThreadsAndAllocations) {
    const std::vector<uint8_t> bytes = EditorRGBProfile("sRGB.icc", 2.1, 17);
    // Targets equal to what the table gives now move no node by more than a
    // code, on the AToB and on the BToA table, Lab and XYZ (with a matrix).
    struct Unchanged {
        std::vector<uint8_t> bytes;
        ProfileTable table;
        uint32_t intent;
    };
    const std::vector<Unchanged> unchanged = {{bytes, DeviceToPCSTable, 1},
                                              {bytes, PCSToDeviceTable, 1},
                                              {EditorFileBytes(kGhostscriptPSCMYK), PCSToDeviceTable, 0}};
    for (const Unchanged& u : unchanged) {
        const ProfileTable table = u.table;
        SCOPED_TRACE(table);
        qvICCProfilePtr profile = LutOracleRead(u.bytes);
        V samples;
        for (int k = 0; k <= 32; ++k) samples.push_back(k / 32.0);
        const V& knots = table == DeviceToPCSTable ? kGreyKnots : samples;
        qvAdjustGrayBalance read(profile, table, u.intent, 0, IdentityGrey());
        Curves targets;
        const uint32_t outputs = table == DeviceToPCSTable ? 3u : read.GetLutHandler()->GetOutputChannelCount();
        for (uint32_t c = 0; c < outputs; ++c) {
            qvAdjustGrayBalance::CurvePtr curve;
            read.GetGrayBalanceCurve(curve, knots, table, c);
            targets.push_back(curve);
        }
        qvICCLookupTableTagPtr tag;
        ASSERT_EQ(qvEditFunctions::GetLutTag(u.intent, table, profile, tag), 0);
        V old;
        tag->GetCLUT()->GetValues(old);
        qvAdjustGrayBalance edit(profile, table, u.intent, 0, IdentityGrey());
        qvEditRangeRecord range = GreyRange(profile);
        edit.Edit(profile, targets, range);
        ASSERT_EQ(qvEditFunctions::GetLutTag(u.intent, table, profile, tag), 0);
        V now;
        tag->GetCLUT()->GetValues(now);
        double worst = 0.0;
        for (size_t i = 0; i < now.size(); ++i) worst = std::max(worst, std::fabs(now[i] - old[i]) * 65535.0);
        EXPECT_LE(worst, 1.0);
        // The walk over the XYZ table goes from XYZ to Lab at every node and
        // allocates nothing there either.
        if (edit.GetPCS() == qvICCSignature("XYZ ") && qvAllocationCountingAvailable()) {
            edit.AdjustGrid(now);
            EXPECT_LT(qvAllocationsOf([&] { edit.AdjustGrid(now); }), 20);
        }
    }

    // Refused set-ups and edits; every refused edit leaves the profile as it was.
    qvICCProfilePtr profile = LutOracleRead(bytes);
    const std::vector<uint8_t> original = qvTestProfileBytes(*profile);
    std::vector<V> labs;
    Curves targets;
    GreyTargets(profile, labs, targets);
    Curves four = IdentityGrey();
    four.push_back(four[0]);
    qvEditRangeRecord twoRows = GreyRange(profile);
    twoRows.rowCount = 2;
    const Curves twoTargets(targets.begin(), targets.begin() + 2);
    struct Refusal {
        const char* name;
        std::function<void()> run;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {"mode 3", [&] { qvAdjustGrayBalance(profile, DeviceToPCSTable, 1, 3, IdentityGrey()); },
         "Unsupported Gray Balance Mode"},
        {"no grey curves", [&] { qvAdjustGrayBalance(profile, DeviceToPCSTable, 1, 0, Curves()); },
         "Gray balance curve count outside 1 to the input channels"},
        {"four grey curves for RGB", [&] { qvAdjustGrayBalance(profile, DeviceToPCSTable, 1, 0, four); },
         "Gray balance curve count outside 1 to the input channels"},
        {"mode 2 on three inputs", [&] { qvAdjustGrayBalance(profile, DeviceToPCSTable, 1, 2, IdentityGrey()); },
         "Gray axis channel outside the table's inputs"},
        {"a read of channel 3",
         [&] {
             qvAdjustGrayBalance read(profile, DeviceToPCSTable, 1, 0, IdentityGrey());
             qvAdjustGrayBalance::CurvePtr curve;
             read.GetGrayBalanceCurve(curve, kGreyKnots, DeviceToPCSTable, 3);
         },
         "Channel outside the table's outputs"},
        {"two targets",
         [&] { qvAdjustGrayBalance(profile, DeviceToPCSTable, 1, 0, IdentityGrey()).Edit(profile, twoTargets,
                                                                                       GreyRange(profile)); },
         "Fewer target curves than output channels"},
        {"a range of two rows",
         [&] { qvAdjustGrayBalance(profile, DeviceToPCSTable, 1, 0, IdentityGrey()).Edit(profile, targets, twoRows); },
         "Range Data size does not match Number of channels in PCS Space"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Failure(r.run).second, r.message);
        EXPECT_EQ(qvTestProfileBytes(*profile), original);
    }

    // Two profiles edited on two threads match one thread.
    const std::vector<uint8_t> adobe = EditorRGBProfile("AdobeRGB1998.icc", 2.1, 17);
    auto editOnce = [](const std::vector<uint8_t>& source) {
        qvICCProfilePtr p = LutOracleRead(source);
        std::vector<V> l;
        Curves t;
        GreyTargets(p, l, t);
        qvAdjustGrayBalance(p, DeviceToPCSTable, 1, 0, IdentityGrey()).Edit(p, t, GreyRange(p));
        return qvTestProfileBytes(*p);
    };
    const std::vector<uint8_t> oneA = editOnce(bytes), oneB = editOnce(adobe);
    std::vector<uint8_t> twoA, twoB;
    std::thread first([&] { twoA = editOnce(bytes); }), second([&] { twoB = editOnce(adobe); });
    first.join();
    second.join();
    EXPECT_EQ(twoA, oneA);
    EXPECT_EQ(twoB, oneB);

    // The grid walk allocates a fixed handful for its set-up, none per node.
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    qvAdjustGrayBalance edit(profile, DeviceToPCSTable, 1, 0, IdentityGrey());
    edit.Edit(profile, targets, GreyRange(profile));
    qvICCLookupTableTagPtr tag;
    ASSERT_EQ(qvEditFunctions::GetLutTag(1, DeviceToPCSTable, profile, tag), 0);
    V values;
    tag->GetCLUT()->GetValues(values);
    edit.AdjustGrid(values);
    EXPECT_LT(qvAllocationsOf([&] { edit.AdjustGrid(values); }), 20);
}
