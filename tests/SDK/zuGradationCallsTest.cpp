// The exported gradation calls: their statuses and messages, the curve
// handles of the read, the PCS curves as L*, a*, b*, and edits and puts that
// land in the profile or leave it byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "API/Source/zuApiGradation.h"
#include "API/zuApi.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuProfile.h"
#include "qvTestSupport.h"
#include "zuTestSupport.h"

namespace {
const char* const kGradationCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

std::vector<uint8_t> GradationBytes(zuHandle* profile) {
    return qvTestProfileBytes(*zuHandleObject<zuProfile>(profile)->GetObject());
}

qvCurvePtr CurveOf(zuHandle* handle) { return zuHandleObject<zuCurve>(handle)->GetObject(); }

void ReleaseAll(std::vector<zuHandle*>& handles) {
    for (zuHandle*& h : handles)
        if (h != nullptr) zuRelease(h), h = nullptr;
}
}  // namespace

TEST(zuGradationCalls, ReadsEditsAndRefusals) {
    zuTestKey k;
    zuHandle* profile = nullptr;
    ASSERT_EQ(zuLoadProfile(k, kGradationCMYK, &profile), 0);
    zuHandle* dict = nullptr;
    zuCreateDictionary(k, &dict);
    const std::vector<uint8_t> original = GradationBytes(profile);

    // The device output of the BToA table: four curves as the table holds them.
    std::vector<zuHandle*> four(4, nullptr);
    zuHandleList fourList{4, 1, four.data()};
    ASSERT_EQ(zuGetGradationCurves(k, profile, 1, 5, 0, &fourList), 0);
    for (zuHandle* h : four) ASSERT_NE(h, nullptr);
    // The lut8 table of 256 entries loses its flat ends.
    EXPECT_LT(CurveOf(four[0])->interpolator->GetNumKnots(), 256u);

    // The PCS output of the AToB table: L*, a*, b* at k/32 give 100 p, 255 q
    // - 128 and 255 r - 128 of the table's curves p, q, r there. A table of
    // 5 is the AToB table, an intent of 7 is 3.
    std::vector<zuHandle*> lab(3, nullptr), same(3, nullptr);
    zuHandleList labList{3, 1, lab.data()}, sameList{3, 1, same.data()};
    ASSERT_EQ(zuGetGradationCurves(k, profile, 0, 1, 3, &labList), 0);
    ASSERT_EQ(zuGetGradationCurves(k, profile, 5, 1, 7, &sameList), 0);
    {
        std::vector<qvCurvePtr> table;
        qvICCLookupTableTagPtr tag;
        ASSERT_EQ(qvAdjustGradation::GetGradationCurves(OutputSide, 3, DeviceToPCSTable,
                                                        zuHandleObject<zuProfile>(profile)->GetObject(), tag, table,
                                                        true),
                  0);
        for (int c = 0; c < 3; ++c) {
            const qv1DInterpolator& knots = *CurveOf(lab[c])->interpolator;
            ASSERT_EQ(knots.GetNumKnots(), 33u);
            EXPECT_EQ(CurveOf(same[c])->interpolator->GetYArray(), knots.GetYArray());
            for (uint32_t i = 0; i <= 32; ++i) {
                EXPECT_DOUBLE_EQ(knots.GetXArray()[i], i / 32.0);
                const double p = table[c]->Evaluate(i / 32.0);
                EXPECT_NEAR(knots.GetYArray()[i], c == 0 ? 100.0 * p : 255.0 * p - 128.0, 1e-9);
            }
        }
    }
    ReleaseAll(lab);
    ReleaseAll(same);

    // A count of 0 makes nothing; a count above the curves or one without an
    // array is refused before any handle is made.
    std::vector<zuHandle*> five(5, nullptr);
    zuHandleList none{0, 1, nullptr}, tooMany{5, 1, five.data()}, noArray{2, 1, nullptr};
    EXPECT_EQ(zuGetGradationCurves(k, profile, 1, 1, 0, &none), 0);
    EXPECT_EQ(zuGetGradationCurves(k, profile, 1, 1, 0, &tooMany), 13);
    for (zuHandle* h : five) EXPECT_EQ(h, nullptr);
    EXPECT_EQ(zuGetGradationCurves(k, profile, 1, 1, 0, &noArray), 13);
    EXPECT_EQ(zuGetGradationCurves(k, nullptr, 1, 1, 0, &fourList), 13);

    // Refused edits and puts, each leaving the profile byte for byte.
    std::vector<zuHandle*> withDict(four), withNull(four);
    withDict[2] = dict;
    withNull[1] = nullptr;
    zuHandleList three{3, 1, four.data()}, dictList{4, 1, withDict.data()}, nullList{4, 1, withNull.data()},
        countOnly{4, 1, nullptr};
    struct Case {
        const char* name;
        bool put;
        uint32_t intent, table, side;
        const zuHandleList* curves;
        zuHandle* profile;
        int32_t status;
        std::string message;
    };
    const Case cases[] = {
        {"no list", false, 0, 1, 1, nullptr, profile, 13, ""},
        {"AToB output", false, 0, 0, 1, &fourList, profile, 13, "Editing Gradation Curves in PCS is prohibited."},
        {"BToA input", true, 0, 1, 0, &fourList, profile, 13, "Editing Gradation Curves in PCS is prohibited."},
        {"three curves for four channels", false, 0, 1, 1, &three, profile, 13,
         "Mismatched size of change curves and selected table."},
        {"a dictionary among the curves", true, 0, 1, 1, &dictList, profile, 13, "Incorrect size of change curves."},
        {"a null curve", false, 0, 1, 1, &nullList, profile, 13, "Incorrect size of change curves."},
        {"a count without handles", false, 0, 1, 1, &countOnly, profile, 13, "Incorrect size of change curves."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t status = c.put ? zuPutGradationCurves(k, c.intent, c.table, c.side, c.curves, c.profile)
                                     : zuEditProfileGradation(k, c.intent, c.table, c.side, c.curves, c.profile);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(k.Message(), c.message);
        EXPECT_EQ(GradationBytes(profile), original);
    }

    // Putting the curves read back replaces the tag; an edit with them as
    // change curves (two-knot curves would write back, these compose) too.
    ASSERT_EQ(zuPutGradationCurves(k, 0, 1, 1, &fourList, profile), 0) << k.Message();
    EXPECT_NE(GradationBytes(profile), original);
    ASSERT_EQ(zuEditProfileGradation(k, 0, 1, 1, &fourList, profile), 0) << k.Message();
    ReleaseAll(four);
    zuRelease(dict);
    zuRelease(profile);
}

TEST(zuGradationCalls, PCSCurvesToLab) {
    zuTestKey k;
    zuHandle* profile = nullptr;
    ASSERT_EQ(zuLoadProfile(k, kGradationCMYK, &profile), 0);
    const qvICCProfilePtr p = zuHandleObject<zuProfile>(profile)->GetObject();
    std::vector<qvCurvePtr> table, out;
    qvICCLookupTableTagPtr tag;
    ASSERT_EQ(qvAdjustGradation::GetGradationCurves(OutputSide, 0, DeviceToPCSTable, p, tag, table, true), 0);
    ASSERT_EQ(zuConvertPCSCurvesToLab(0, DeviceToPCSTable, {0.0, 0.5, 1.0}, p, table, out), 0);
    EXPECT_EQ(out[0]->interpolator->GetXArray(),
              (std::vector<double>{0, 0.0625, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9375, 1}));
    ASSERT_EQ(zuConvertPCSCurvesToLab(0, DeviceToPCSTable, {0.0, 0.2, 0.7, 1.0}, p, table, out), 0);
    EXPECT_EQ(out[2]->interpolator->GetXArray(), (std::vector<double>{0.0, 0.2, 0.7, 1.0}));
    // A table the profile lacks, or fewer than three curves: 13, out unchanged.
    const std::vector<qvCurvePtr> kept = out;
    EXPECT_EQ(zuConvertPCSCurvesToLab(0, DeviceToPCSTable, {}, p, std::vector<qvCurvePtr>(table.begin(),
                                                                                          table.begin() + 2),
                                      out),
              13);
    EXPECT_EQ(out, kept);
    zuRelease(profile);
}
