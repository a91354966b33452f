// The exported grey-balance calls: a* moved by 2 on the grey axis of an RGB
// printer-style profile and read back by the read call and by LittleCMS,
// the curve conversions, and refusals that leave the profile byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiGradation.h"
#include "API/zuApi.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuProfile.h"
#include "Qorvel/ColorEditors/EditorFixtures.h"
#include "Qorvel/ColorEditors/EditorPeer.h"
#include "Qorvel/ColorEditors/GreyBalanceLimits.h"
#include "qvTestSupport.h"
#include "zuTestSupport.h"

namespace {
using V = std::vector<double>;

qvCurvePtr GreyCurveOf(zuHandle* handle) { return zuHandleObject<zuCurve>(handle)->GetObject(); }

zuHandle* GreyCurveHandle(const V& x, const V& y) {
    qvCurvePtr c(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    c->SetKnots(x, y);
    return zuNewHandle(std::make_unique<zuCurve>(c), "test");
}

std::vector<uint8_t> GreyProfileBytes(zuHandle* profile) {
    return qvTestProfileBytes(*zuHandleObject<zuProfile>(profile)->GetObject());
}

// The read of the AToB table's grey axis (L*, a*, b* over the grey level at
// 33 knots, intent 1) into lab, and the targets a* + 2 along it.
void GreyAxisAndTargets(zuTestKey& k, zuHandle* profile, const zuDoubleList& greyTable, std::vector<zuHandle*>& lab,
                        std::vector<zuHandle*>& targets) {
    lab.assign(3, nullptr);
    zuHandleList labList{3, 1, lab.data()};
    ASSERT_EQ(zuGetProfileGrayBalanceCurves(k, profile, 0, ZUGBM_RGB, &greyTable, 1, &labList), 0) << k.Message();
    const V knots = GreyCurveOf(lab[0])->interpolator->GetXArray();
    ASSERT_EQ(knots.size(), 33u);
    V a = GreyCurveOf(lab[1])->interpolator->GetYArray();
    for (double& v : a) v += 2.0;
    targets = {GreyCurveHandle(knots, GreyCurveOf(lab[0])->interpolator->GetYArray()), GreyCurveHandle(knots, a),
               GreyCurveHandle(knots, GreyCurveOf(lab[2])->interpolator->GetYArray())};
}
}  // namespace

TEST(zuGrayBalanceCalls, EditReadAndRefusals) {
    zuTestKey k;
    const std::vector<uint8_t> bytes = EditorRGBProfile("sRGB.icc", 2.1, 17);
    zuHandle* profile = zuNewHandle(std::make_unique<zuProfile>(LutOracleRead(bytes)), "test");
    // In ZUGBM_RGB the table's values are not read, only its counts.
    V defaults(28, 0.0);
    zuDoubleList greyTable{4, 7, defaults.data()};

    // The read: L*, a*, b* over the grey level for the AToB table; the
    // targets: a* + 2 along the axis.
    std::vector<zuHandle*> lab, targets;
    GreyAxisAndTargets(k, profile, greyTable, lab, targets);
    ASSERT_EQ(targets.size(), 3u);
    zuHandleList targetList{3, 1, targets.data()};
    zuColorCorrectionRanges ranges{nullptr, {{1, 20.0, 90.0}, {1, 0.0, 10.0}, {0, 0.0, 6.28}}};
    const std::vector<uint8_t> original = GreyProfileBytes(profile);

    // Refusals, each leaving the profile as it was.
    zuHandle* dict = nullptr;
    zuCreateDictionary(k, &dict);
    V wide(4 * 8, 0.0);
    zuDoubleList eightPoints{4, 8, wide.data()}, countOnly{4, 7, nullptr}, noChannels{0, 7, defaults.data()};
    std::vector<zuHandle*> withDict = {targets[0], dict, targets[2]}, withNull = {targets[0], nullptr, targets[2]};
    zuHandleList dictList{3, 1, withDict.data()}, nullList{3, 1, withNull.data()}, two{2, 1, targets.data()},
        noHandles{3, 1, nullptr};
    struct Case {
        const char* name;
        uint32_t intent, table;
        const zuDoubleList* grey;
        const zuHandleList* curves;
        int32_t status;
        std::string message;
    };
    const Case cases[] = {
        {"no grey table", 1, 0, nullptr, &targetList, 13, ""},
        {"a dictionary among the curves", 1, 0, &greyTable, &dictList, -103, "invalid gray balance curves"},
        {"a null curve", 1, 0, &greyTable, &nullList, -102, "invalid gray balance curves"},
        {"a count without handles", 1, 0, &greyTable, &noHandles, 13, "invalid gray balance curves"},
        {"eight points in ZUGBM_RGB", 1, 0, &eightPoints, &targetList, 13, ""},
        {"a grey table without data", 1, 0, &countOnly, &targetList, 13, ""},
        {"a grey table without channels", 1, 0, &noChannels, &targetList, 13, ""},
        {"two curves for the AToB table", 1, 0, &greyTable, &two, 13, ""},
        {"three curves for the BToA table's missing intent 2", 2, 1, &greyTable, &targetList, 13, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zuEditProfileGrayBalance(k, c.intent, c.table, ZUGBM_RGB, c.grey, c.curves, &ranges, profile),
                  c.status);
        EXPECT_EQ(k.Message(), c.message);
        EXPECT_EQ(GreyProfileBytes(profile), original);
    }
    std::vector<zuHandle*> four(4, nullptr);
    zuHandleList fourOut{4, 1, four.data()}, noArray{2, 1, nullptr};
    EXPECT_EQ(zuGetProfileGrayBalanceCurves(k, profile, 0, ZUGBM_RGB, &greyTable, 1, &fourOut), 13);
    for (zuHandle* h : four) EXPECT_EQ(h, nullptr);
    EXPECT_EQ(zuGetProfileGrayBalanceCurves(k, profile, 1, ZUGBM_RGB, &greyTable, 1, &noArray), 13);

    // The edit (a dictionary as reference handle is passed over), read back
    // by the call and by LittleCMS at the knot greys in range.
    ranges.referenceProfile = dict;
    ASSERT_EQ(zuEditProfileGrayBalance(k, 7, 0, ZUGBM_RGB, &greyTable, &targetList, &ranges, profile), 0)
        << k.Message();
    std::vector<zuHandle*> after(3, nullptr);
    zuHandleList afterList{3, 1, after.data()};
    ASSERT_EQ(zuGetProfileGrayBalanceCurves(k, profile, 0, ZUGBM_RGB, &greyTable, 1, &afterList), 0);
    const std::vector<uint8_t> saved = GreyProfileBytes(profile);
    cmsHPROFILE peer = cmsOpenProfileFromMem(saved.data(), cmsUInt32Number(saved.size()));
    ASSERT_NE(peer, nullptr);
    const auto* pipeline = static_cast<const cmsPipeline*>(cmsReadTag(peer, cmsSigAToB1Tag));
    const V editKnots = {0, 0.0625, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9375, 1};
    int checked = 0;
    for (double g : editKnots) {
        const V wanted = {GreyCurveOf(targets[0])->Evaluate(g), GreyCurveOf(targets[1])->Evaluate(g),
                          GreyCurveOf(targets[2])->Evaluate(g)};
        if (wanted[0] < 20.0 || wanted[0] > 90.0) continue;
        ++checked;
        const V read = {GreyCurveOf(after[0])->Evaluate(g), GreyCurveOf(after[1])->Evaluate(g),
                        GreyCurveOf(after[2])->Evaluate(g)};
        EXPECT_LT(std::hypot(read[0] - wanted[0], read[1] - wanted[1], read[2] - wanted[2]), 0.1) << g;
        // The calls give a 16-bit table's Lab as 100 v, 255 v - 128 of its
        // codes v; LittleCMS decodes the legacy encoding.
        const V legacy = {wanted[0] * 1.00390625, (wanted[1] + 128.0) / 255.0 * 255.99609375 - 128.0,
                          (wanted[2] + 128.0) / 255.0 * 255.99609375 - 128.0};
        V out(3);
        LutOracleEvalPipeline(pipeline, {g, g, g}, out);
        const V peerLab = {out[0] * 100.0 * 1.00390625, out[1] * 255.0 * 1.00390625 - 128.0,
                           out[2] * 255.0 * 1.00390625 - 128.0};
        EXPECT_LT(std::hypot(peerLab[0] - legacy[0], peerLab[1] - legacy[1], peerLab[2] - legacy[2]), 0.1) << g;
    }
    cmsCloseProfile(peer);
    EXPECT_GE(checked, 5);
    for (auto* list : {&lab, &after, &targets})
        for (zuHandle* h : *list) zuRelease(h);
    zuRelease(dict);
    zuRelease(profile);
}

TEST(zuGrayBalanceCalls, EditStaysWithinTheCallersLimits) {
    // a* + 2 along the grey axis of a wide-gamut table, limited to L* 20-90
    // and C* 0-10: a colour whose cell nodes all lie outside those limits
    // keeps its value bit for bit (LittleCMS reads the tables), and no colour
    // moves by more than the 2 asked.
    for (const GreyLimitsCase& c : kGreyLimitsCases) {
        SCOPED_TRACE(c.name);
        zuTestKey k;
        const std::vector<uint8_t> bytes = EditorRGBProfile("WideGamutRGB.icc", c.version, 17);
        ASSERT_FALSE(bytes.empty());
        zuHandle* profile = zuNewHandle(std::make_unique<zuProfile>(LutOracleRead(bytes)), "test");
        V defaults(28, 0.0);
        zuDoubleList greyTable{4, 7, defaults.data()};
        std::vector<zuHandle*> lab, targets;
        GreyAxisAndTargets(k, profile, greyTable, lab, targets);
        ASSERT_EQ(targets.size(), 3u);
        zuHandleList targetList{3, 1, targets.data()};
        zuColorCorrectionRanges ranges{nullptr, {{1, 20.0, 90.0}, {1, 0.0, 10.0}, {0, 0.0, 6.28}}};
        ASSERT_EQ(zuEditProfileGrayBalance(k, 1, 0, ZUGBM_RGB, &greyTable, &targetList, &ranges, profile), 0)
            << k.Message();
        const EditorPeer before(bytes, cmsSigAToB1Tag), after(GreyProfileBytes(profile), cmsSigAToB1Tag);
        ASSERT_NE(after.pipeline, nullptr);
        const GreyLimitsOutcome judged = GreyLimitsJudge(before, after, c.factor, 17, 20.0, 90.0, 10.0, 11, 20000);
        EXPECT_GT(judged.away, 2000);
        EXPECT_EQ(judged.awayChanged, 0) << "largest change " << judged.awayMove;
        EXPECT_LE(judged.largest, 2.02);
        RecordProperty(std::string(c.name) + " outside", std::to_string(judged.away) + " colours, " +
                                                              std::to_string(judged.awayChanged) + " changed, up to " +
                                                              std::to_string(judged.awayMove));
        RecordProperty(std::string(c.name) + " largest change", std::to_string(judged.largest));
        // The edit's own grey levels inside the limits still reach a* + 2.
        std::vector<zuHandle*> back(3, nullptr);
        zuHandleList backList{3, 1, back.data()};
        ASSERT_EQ(zuGetProfileGrayBalanceCurves(k, profile, 0, ZUGBM_RGB, &greyTable, 1, &backList), 0);
        int reached = 0;
        for (double g : {0.0, 0.0625, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9375, 1.0}) {
            const double L = GreyCurveOf(targets[0])->Evaluate(g);
            if (L <= 20.0 || L >= 90.0) continue;
            ++reached;
            EXPECT_NEAR(GreyCurveOf(back[1])->Evaluate(g), GreyCurveOf(targets[1])->Evaluate(g), 0.1) << L;
        }
        EXPECT_GE(reached, 5);
        for (auto* list : {&lab, &back, &targets})
            for (zuHandle* h : *list) zuRelease(h);
        zuRelease(profile);
    }
}

TEST(zuGrayBalanceCalls, CurveConversions) {
    const qvICCProfilePtr profile = LutOracleRead(EditorRGBProfile("sRGB.icc", 2.1, 9));
    // Mode 1 reads the table; ZUGBM_RGB only its counts.
    double values[6] = {0, 0, 0, 1, 0.9, 0.8};
    const zuDoubleList table{3, 2, values};
    std::vector<qvCurvePtr> grey;
    ASSERT_EQ(zuConvertGrayTableToCurves(1, &table, grey), 0);
    ASSERT_EQ(grey.size(), 2u);
    EXPECT_EQ(grey[1]->interpolator->GetYArray(), (V{0.0, 0.8}));
    ASSERT_EQ(zuConvertGrayTableToCurves(ZUGBM_RGB, &table, grey), 0);
    EXPECT_EQ(grey[1]->interpolator->GetYArray(), (V{0.0, 0.05}));
    // L* = 100 x, a* = b* = 0 become x, 128/255, 128/255 on a 16-bit table too.
    const qvCurvePtr L(new qvCurve(false, V{0.0, 1.0}, V{0.0, 100.0}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    const qvCurvePtr zero(new qvCurve(false, V{0.0, 1.0}, V{0.0, 0.0}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    std::vector<qvCurvePtr> out;
    ASSERT_EQ(zuConvertLabCurvesToPCS(1, 0, profile, {L, zero, zero}, out), 0);
    for (size_t k = 0; k < 11; ++k) {
        const double x = out[0]->interpolator->GetXArray()[k];
        EXPECT_NEAR(out[0]->interpolator->GetYArray()[k], x, 1e-12);
        EXPECT_NEAR(out[1]->interpolator->GetYArray()[k], 128.0 / 255.0, 1e-12);
    }
    // Lightness curves: k/32 -> f(3.125 k), and back.
    const qvCurvePtr f(new qvCurve(false, V{0.0, 100.0}, V{0.2, 0.9}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    ASSERT_EQ(zuConvertLightnessCurvesToPCS(1, 1, profile, {f}, out), 0);
    ASSERT_EQ(out.size(), 1u);
    for (uint32_t k = 0; k <= 32; ++k) {
        EXPECT_NEAR(out[0]->interpolator->GetXArray()[k], k / 32.0, 1e-12);
        EXPECT_NEAR(out[0]->interpolator->GetYArray()[k], f->Evaluate(3.125 * k), 1e-12);
    }
    std::vector<qvCurvePtr> back;
    ASSERT_EQ(zuConvertPCSCurvesToLightness(1, 1, profile, out, back), 0);
    for (uint32_t k = 0; k <= 32; ++k) EXPECT_NEAR(back[0]->interpolator->GetXArray()[k], 3.125 * k, 1e-9);
    // A table the profile lacks: 13, the list as it was.
    EXPECT_EQ(zuConvertLightnessCurvesToPCS(2, 1, profile, {f}, out), 13);
    EXPECT_EQ(out.size(), 1u);
}

TEST(zuGrayBalanceCalls, CrossedReferenceProfilesOnTwoThreads) {
    // Each thread edits one profile with the other as reference; the frame
    // takes both locks in its order, so the two calls never wait on each other.
    zuTestKey k1, k2;
    zuHandle* a = zuNewHandle(std::make_unique<zuProfile>(LutOracleRead(EditorRGBProfile("sRGB.icc", 2.1, 9))), "test");
    zuHandle* b =
        zuNewHandle(std::make_unique<zuProfile>(LutOracleRead(EditorRGBProfile("AdobeRGB1998.icc", 2.1, 9))), "test");
    V defaults(28, 0.0);
    const zuDoubleList greyTable{4, 7, defaults.data()};
    auto run = [&](zuHandle* key, zuHandle* edited, zuHandle* reference, int32_t* status) {
        std::vector<zuHandle*> lab(3, nullptr);
        zuHandleList labList{3, 1, lab.data()};
        *status = zuGetProfileGrayBalanceCurves(key, edited, 0, ZUGBM_RGB, &greyTable, 1, &labList);
        if (*status != 0) return;
        zuColorCorrectionRanges ranges{reference, {{1, 20.0, 90.0}, {1, 0.0, 10.0}, {0, 0.0, 6.28}}};
        for (int i = 0; i < 3 && *status == 0; ++i)
            *status = zuEditProfileGrayBalance(key, 1, 0, ZUGBM_RGB, &greyTable, &labList, &ranges, edited);
        for (zuHandle* h : lab) zuRelease(h);
    };
    int32_t first = -1, second = -1;
    std::thread one([&] { run(k1, a, b, &first); }), two([&] { run(k2, b, a, &second); });
    one.join();
    two.join();
    EXPECT_EQ(first, 0) << k1.Message();
    EXPECT_EQ(second, 0) << k2.Message();
    zuRelease(a);
    zuRelease(b);
}
