/*
 * Checks two things the profile builders write: the table of colorant names with their Lab values,
 * and the ink-space curves with the Tcrv tag made from them. The first test hands test models to a
 * static method and recomputes the stored values from the model, so it needs no builder object.
 * The second takes one builder through SetCurves, PrepareInkSpaceCurves and AddInkSpaceCurvesTag
 * in that order, several times on the same profile, so later rounds also show that earlier curves
 * and tags are replaced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLutTags.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "qvTestSupport.h"

namespace {

class InkBuilder : public qvDeviceProfileBuilder {};

// The knots in x pair one to one with the values in y. A non-zero x1 makes a curve with a start
// offset, which the builder handles differently from a continuous one.
qvCountedPointer<qvCurve> InkCurve(std::vector<double> x, std::vector<double> y, double x1 = 0.0) {
    return qvCountedPointer<qvCurve>(new qvCurve(false, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, x1, 0.0, 1.0));
}

// The values run from 0.02 to 0.97, so a prepared curve that ends at exactly 0 and 1 shows that
// the builder has stretched it to the full range.
qvCountedPointer<qvCurve> InkRising() { return InkCurve({0.0, 0.5, 1.0}, {0.02, 0.6, 0.97}); }

TEST(qvProfileBuilder, ColorantTableTags) {
    qvTestModel six({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack, qvColorantOrange,
                     qvColorantGreen});
    ASSERT_EQ(six.m_DeviceSpace.GetICCDeviceSpace(), qvICCSignature("6CLR"));
    qvICCProfilePtr v2 = qvICCProfile::Create(), v4 = qvICCProfile::Create();
    qvProfileBuilder::qvAddColorantTableTag(qvICCSignature("clrt"), 0x02100000u, six, v2);
    qvProfileBuilder::qvAddColorantTableTag(qvICCSignature("clot"), 0x04200000u, six, v4);
    const auto t2 = qvCountedPointerCast<const qvICCColorantTableTag>(
        static_cast<const qvICCProfile&>(*v2).GetTag(qvICCSignature("clrt")));
    const auto t4 = qvCountedPointerCast<const qvICCColorantTableTag>(
        static_cast<const qvICCProfile&>(*v4).GetTag(qvICCSignature("clot")));
    ASSERT_EQ(t2->GetCount(), 6u);
    ASSERT_EQ(t4->GetCount(), 6u);
    // Table entries are relative to the media white, so the model's Lab must go through this
    // conversion before it can be compared with them.
    qvAbsoluteToRelativeConnector relative(six.m_ConvertXYZLab.GetReferenceWhite(), six.m_MediaWhite);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(t4->GetEntry(i).GetName(), six.m_DeviceSpace.GetColorantName(i));
        qvDeviceCoord d(6);
        d[i] = 1.0;
        qvLabTriple lab, rel;
        six.Evaluate(d, lab);
        relative.Convert(d, lab, rel);
        uint16_t L2, a2, b2, L4, a4, b4;
        t2->GetEntry(i).GetPCSCoordinate().GetValues(L2, a2, b2);
        t4->GetEntry(i).GetPCSCoordinate().GetValues(L4, a4, b4);
        // The profile version picks the 16-bit Lab encoding. For version 2, L 100 is 65280 and a
        // neutral a is 128 * 256 = 32768; for version 4 they are 65535 and 128 * 257 = 32896.
        // Adding 0.5 before the cast rounds to the nearest step.
        EXPECT_EQ(L2, static_cast<uint16_t>(rel.L * 65280 / 100 + 0.5));
        EXPECT_EQ(a2, static_cast<uint16_t>((rel.a + 128) * 256 + 0.5));
        EXPECT_EQ(L4, static_cast<uint16_t>(rel.L * 65535 / 100 + 0.5));
        EXPECT_EQ(b4, static_cast<uint16_t>((rel.b + 128) * 257 + 0.5));
    }
    // CMYK: no table, whatever the signature.
    qvTestModel cmyk({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    qvICCProfilePtr none = qvICCProfile::Create();
    qvProfileBuilder::qvAddColorantTableTag(qvICCSignature("clot"), 0x04200000u, cmyk, none);
    EXPECT_EQ(none->GetTagCount(), 0u);
    // Names of 31 characters pass, of 32 are refused and no tag is set.
    qvTestModel two({qvColorantCyan, qvColorantMagenta});
    // An ICC colorant name field has 32 bytes including its terminating zero, which leaves 31 for
    // the characters.
    ASSERT_TRUE(two.m_DeviceSpace.SetColorant(1, qvColorantMagenta, std::string(31, 'm')));
    qvICCProfilePtr named = qvICCProfile::Create();
    qvProfileBuilder::qvAddColorantTableTag(qvICCSignature("clrt"), 0x04200000u, two, named);
    EXPECT_EQ(named->GetTagCount(), 1u);
    ASSERT_TRUE(two.m_DeviceSpace.SetColorant(1, qvColorantMagenta, std::string(32, 'm')));
    qvICCProfilePtr refused = qvICCProfile::Create();
    EXPECT_EQ(Failure([&] { qvProfileBuilder::qvAddColorantTableTag(qvICCSignature("clrt"), 0x04200000u, two, refused); }).first,
              27);
    EXPECT_EQ(refused->GetTagCount(), 0u);
}

TEST(qvProfileBuilder, InkSpaceCurvesAndTheirTag) {
    InkBuilder builder;
    qvICCProfilePtr profile = qvICCProfile::Create();
    builder.SetCurves({});
    // An empty curve list is valid input: preparing it does nothing harmful and the tag step then
    // leaves the profile without a tag.
    builder.PrepareInkSpaceCurves(false);
    builder.AddInkSpaceCurvesTag(profile);
    EXPECT_EQ(profile->GetTagCount(), 0u);

    // Continuous curves: 33 knots from exactly 0 to exactly 1.
    builder.SetCurves({InkRising(), InkRising(), InkRising(), InkRising()});
    builder.PrepareInkSpaceCurves(false);
    ASSERT_EQ(builder.m_ForwardCurves.size(), 4u);
    ASSERT_EQ(builder.m_InverseCurves.size(), 4u);
    const std::vector<double>& y = builder.m_ForwardCurves[0]->interpolator->GetYArray();
    ASSERT_EQ(y.size(), 33u);
    EXPECT_EQ(y.front(), 0.0);
    EXPECT_EQ(y.back(), 1.0);
    builder.AddInkSpaceCurvesTag(profile);
    auto tag = qvCountedPointerCast<const qvICCLut16Tag>(
        static_cast<const qvICCProfile&>(*profile).GetTag(qvICCSignature("Tcrv")));
    ASSERT_FALSE(tag.IsEmpty());
    EXPECT_EQ(tag->GetOutputEntries(), 256u);
    EXPECT_EQ(tag->GetGridPoints(), 2u);
    std::vector<double> grid;
    // Two grid points in four channels give 16 nodes of 4 values. The first channel varies
    // slowest, so node (1, 0, 1, 1) is number 8 + 0 + 2 + 1 = 11.
    tag->GetCLUT()->GetValues(grid);
    // Node (1, 0, 1, 1) holds its own coordinates.
    EXPECT_EQ(std::vector<double>(grid.begin() + 4 * 11, grid.begin() + 4 * 12),
              (std::vector<double>{1, 0, 1, 1}));

    // A curve with a start offset: itself without smoothing, a smooth run with it.
    const qvCountedPointer<qvCurve> jump = InkCurve({0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}, 0.1);
    builder.SetCurves({InkRising(), jump, InkRising(), InkRising()});
    builder.PrepareInkSpaceCurves(false);
    // The comparison is by address: without smoothing the builder keeps the caller's curve object
    // instead of resampling it.
    EXPECT_EQ(builder.m_ForwardCurves[1].Get(), jump.Get());
    builder.AddInkSpaceCurvesTag(profile);
    tag = qvCountedPointerCast<const qvICCLut16Tag>(static_cast<const qvICCProfile&>(*profile).GetTag(qvICCSignature("Tcrv")));
    // One curve with a jump is enough to refine the output tables from 255 intervals to 4080,
    // sixteen times as many.
    EXPECT_EQ(tag->GetOutputEntries(), 4081u);
    EXPECT_EQ(profile->GetTagCount(), 1u);
    builder.PrepareInkSpaceCurves(true);
    const qvCurve& smooth = *builder.m_ForwardCurves[1];
    // Smoothing keeps the dead zone: 0.05 lies below the offset of 0.1 and still gives exactly 0.
    EXPECT_EQ(smooth.Evaluate(0.05), 0.0);
    EXPECT_NEAR(smooth.Evaluate(0.1), jump->interpolator->Evaluate(0.1), 1e-9);
    EXPECT_NEAR(smooth.Evaluate(1.0), 1.0, 1e-12);
    for (double x = 0.12; x < 1.0; x += 0.05) EXPECT_GT(smooth.Evaluate(x + 0.01), smooth.Evaluate(x));

    // Curves that cannot be inverted.
    for (const qvCountedPointer<qvCurve>& bad :
         {InkCurve({0.0, 0.9, 1.0}, {0.0, 1.0, 1.0}), InkCurve({0.0, 0.5, 0.6, 1.0}, {0.0, 0.6, 0.4, 1.0})}) {
        // The first curve is flat from 0.9 to 1.0 and the second falls from 0.6 to 0.4. A level
        // stretch is refused like a fall, since one output would then belong to several inputs.
        builder.SetCurves({bad});
        EXPECT_EQ(Failure([&] { builder.PrepareInkSpaceCurves(false); }),
                  std::make_pair(24, std::string("Attempt to invert a non-monotonic curve")));
    }
}

}  // namespace
