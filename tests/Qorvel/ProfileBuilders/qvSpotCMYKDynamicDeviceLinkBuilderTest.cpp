// The spot device-link builder: its options, the checks of its set-up and
// build, the tags and spaces of its links, and the black of a pure-black
// solid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ForwardModels/qvSpotForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"
#include "ProfileBuilders/qvSpotCMYKDynamicDeviceLinkBuilder.h"
#include "qvTestSupport.h"

namespace {

// The ink order fixes the channel indices used throughout: cyan 0, magenta 1, yellow 2 and black
// 3, so recipes read {C, M, Y, K} and black is found at offset 3 of each table node.
qvForwardModelPtr SpotLinkTestCMYK() {
    return qvForwardModelPtr(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
}

// The spot of the CMYK test model's colour of the inks, on its paper.
qvForwardModelPtr SpotLinkTestSpot(const qvForwardModelPtr& cmyk, std::vector<double> inks) {
    // The first Evaluate must come before the loop that sets the inks: the coordinate is still as
    // constructed there, so it yields the bare paper, and the second yields the solid on that same
    // paper.
    qvDeviceCoord device(4);
    qvLabTriple solid{0, 0, 0}, paper{0, 0, 0};
    cmyk->Evaluate(device, paper);
    for (uint32_t c = 0; c < 4; ++c) device[c] = inks[c];
    cmyk->Evaluate(device, solid);
    return qvForwardModelPtr(new qvSpotForwardModel(solid, paper, qvCountedPointer<qvDictionary>()));
}

// A builder with its members set as the exported call sets them.
struct SpotLinkBuilder {
    // An empty source means that the spot is derived from the recipe. A given source replaces that
    // model only; the solid still fills the recipe, which lets a test pair a valid recipe with an
    // unsuitable source.
    explicit SpotLinkBuilder(std::vector<double> solid, qvForwardModelPtr source = qvForwardModelPtr()) {
        // One model serves both to compute the spot colour and as the destination, so the recipe
        // reproduces the spot exactly on the destination.
        const qvForwardModelPtr cmyk = SpotLinkTestCMYK();
        builder.sourceModel = source.IsEmpty() ? SpotLinkTestSpot(cmyk, solid) : source;
        // This grid stays in force unless the options carry "Quality"; the progress test never
        // calls SetParameters and counts on these 129 nodes.
        builder.gridPoints = 129;
        builder.destinationModel = cmyk;
        builder.solidRecipe = qvCountedPointer<qvDeviceCoord>(new qvDeviceCoord(4));
        for (uint32_t c = 0; c < 4; ++c) (*builder.solidRecipe)[c] = solid[c];
    }
    // Options go in before the builder runs. Tests that look at prepared members or call a later
    // stage alone skip this and call Initialize on the builder themselves.
    qvICCProfilePtr Run(const qvDictionary& options) {
        builder.SetParameters(options);
        return qvRunProfileBuilder(&builder, qvProgressFunctionPtr());
    }
    qvSpotCMYKDynamicDeviceLinkBuilder builder;
};

// The list lengths are deliberately not compared here, so mismatched and empty lists reach the
// builder's own checks.
qvDictionary SpotLinkWhite(std::vector<double> tints, std::vector<double> opacities) {
    qvDictionary d;
    d.AddDoubleList("WhiteOpacityTints", tints, false);
    d.AddDoubleList("WhiteOpacities", opacities, true);
    return d;
}

// "Quality" by source channels, table-driven; values of another type are
// ignored, others refused.
TEST(qvSpotCMYKDynamicDeviceLinkBuilder, QualitySetsTheGrid) {
    const qvForwardModelPtr cmyk = SpotLinkTestCMYK();
    struct Case {
        const char* what;
        qvForwardModelPtr source;
        bool give;
        int32_t quality;
        // The expected grid depends on the source as well as the quality: a one-channel spot gets
        // 99 or 129 nodes, while a missing source is treated like four channels and gets 10 or 17.
        uint32_t grid;
    } cases[] = {
        {"absent", SpotLinkTestSpot(cmyk, {0, 1, 1, 0}), false, 0, 7},
        {"spot, 0", SpotLinkTestSpot(cmyk, {0, 1, 1, 0}), true, 0, 99},
        {"spot, 1", SpotLinkTestSpot(cmyk, {0, 1, 1, 0}), true, 1, 129},
        {"no source, 0", qvForwardModelPtr(), true, 0, 10},
        {"no source, 1", qvForwardModelPtr(), true, 1, 17},
        {"CMYK source, 0", cmyk, true, 0, 10},
    };
    for (const Case& c : cases) {
        qvSpotCMYKDynamicDeviceLinkBuilder b;
        // The source has to be in place before SetParameters, which chooses the grid from it. The
        // starting 7 is a value no quality setting gives, so an untouched grid is recognisable.
        b.sourceModel = c.source;
        b.gridPoints = 7;
        qvDictionary d;
        if (c.give) d.AddSInt32("Quality", c.quality);
        b.SetParameters(d);
        EXPECT_EQ(b.gridPoints, c.grid) << c.what;
    }
    qvSpotCMYKDynamicDeviceLinkBuilder b;
    b.gridPoints = 7;
    qvDictionary asDouble;
    // The number 0 would be a valid quality as an integer, so a grid still at 7 shows that the
    // type of the value decided, not its size.
    asDouble.AddDouble("Quality", 0.0, false);
    b.SetParameters(asDouble);
    EXPECT_EQ(b.gridPoints, 7u);
    // These lie just outside the accepted 0 and 1, one on each side.
    for (int32_t q : {2, -1}) {
        qvDictionary d;
        d.AddSInt32("Quality", q);
        EXPECT_EQ(Failure([&] { b.SetParameters(d); }), std::make_pair(29, std::string("Unknown quality setting")));
    }
}

// The white keys: both give the white channel; one alone nothing; lists of
// different lengths, too few knots and falling opacities are refused.
TEST(qvSpotCMYKDynamicDeviceLinkBuilder, WhiteOptions) {
    qvSpotCMYKDynamicDeviceLinkBuilder b;
    qvDictionary one;
    one.AddDoubleList("WhiteOpacities", {0.0, 1.0}, false);
    b.SetParameters(one);
    EXPECT_FALSE(b.useWhite);
    EXPECT_TRUE(b.whiteOpacityToTint.IsEmpty());
    struct Case {
        const char* what;
        qvDictionary options;
        // The opacities are the X knots of the curve and the tints its Y values, which is why 0,
        // 0.6, 0.5 is refused although its tints rise.
        std::pair<int32_t, std::string> failure;
    } cases[] = {
        {"different lengths", SpotLinkWhite({0, 1}, {0, 0.5, 1}), {27, "Opacity vectors are different lengths"}},
        {"empty lists", SpotLinkWhite({}, {}), {27, "At least two knot points required"}},
        {"falling opacities", SpotLinkWhite({0, 0.5, 1}, {0, 0.6, 0.5}),
         {27, "X knot values are not monotonically increasing"}},
    };
    // All cases share one builder that has not yet accepted a white curve, so the flag shows that
    // refused options leave white off. The valid lists must therefore come after this loop.
    for (const Case& c : cases) {
        EXPECT_EQ(Failure([&] { b.SetParameters(c.options); }), c.failure) << c.what;
        EXPECT_FALSE(b.useWhite) << c.what;
    }
    b.SetParameters(SpotLinkWhite({0.2, 0.4, 0.8}, {0.0, 0.5, 1.0}));
    ASSERT_TRUE(b.useWhite);
    // Opacity 0.25 lies halfway between the knots 0.0 and 0.5, so the tint is halfway between 0.2
    // and 0.4, which is 0.3.
    EXPECT_DOUBLE_EQ(b.whiteOpacityToTint->Evaluate(0.25), 0.3);
}

// Missing members, table-driven, and the order of the checks: set-up
// refuses what it needs, the build what set-up did not prepare and a source
// of more than one channel.
TEST(qvSpotCMYKDynamicDeviceLinkBuilder, SetUpAndBuildRefusals) {
    const qvICCProfilePtr profile = qvICCProfile::Create();
    struct Case {
        const char* what;
        bool source, destination, solid;
        std::pair<int32_t, std::string> failure;
    } cases[] = {
        {"no source", false, true, true, {27, "Invalid source model specified"}},
        {"no destination", true, false, true, {27, "Invalid destination model specified"}},
        {"no solid", true, true, false, {27, "Solid recipe unspecified"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a complete builder and clears one member, so the failure can only
        // come from that member.
        SpotLinkBuilder s({0.1, 0.8, 0.6, 0.2});
        if (!c.source) s.builder.sourceModel = qvForwardModelPtr();
        if (!c.destination) s.builder.destinationModel = qvForwardModelPtr();
        if (!c.solid) s.builder.solidRecipe = qvCountedPointer<qvDeviceCoord>();
        EXPECT_EQ(Failure([&] { s.builder.Initialize(qvProgressFunctionPtr()); }), c.failure) << c.what;
    }
    // Every member is present here; only the Initialize call is left out, which gives code 28
    // instead of the 27 for missing members.
    SpotLinkBuilder early({0.1, 0.8, 0.6, 0.2});
    EXPECT_EQ(Failure([&] { early.builder.Build(profile, qvProgressFunctionPtr()); }),
              std::make_pair(28, std::string("Unable to build device link")));

    // Four source channels pass Initialize and are refused only by Build, so the set-up call must
    // succeed before the failure is checked.
    SpotLinkBuilder four({0.1, 0.8, 0.6, 0.2}, SpotLinkTestCMYK());
    four.builder.Initialize(qvProgressFunctionPtr());
    EXPECT_EQ(Failure([&] { four.builder.Build(profile, qvProgressFunctionPtr()); }),
              std::make_pair(29, std::string("Unsupported number of source channels")));

    // Set-up fills a missing substrate with zeros and makes the source
    // relative under any intent but absolute colorimetric.
    SpotLinkBuilder relative({0.1, 0.8, 0.6, 0.2});
    relative.builder.SetRenderingIntent(1);
    relative.builder.Initialize(qvProgressFunctionPtr());
    ASSERT_FALSE(relative.builder.substrateRecipe.IsEmpty());
    EXPECT_EQ(relative.builder.substrateRecipe->GetNumChannels(), 4u);
    EXPECT_NE(relative.builder.relativeSourceModel.Get(), relative.builder.sourceModel.Get());
    // No intent is set on this builder, so it keeps the default, absolute colorimetric, and the
    // source model is used as it is: both pointers name the same object.
    SpotLinkBuilder absolute({0.1, 0.8, 0.6, 0.2});
    absolute.builder.Initialize(qvProgressFunctionPtr());
    EXPECT_EQ(absolute.builder.relativeSourceModel.Get(), absolute.builder.sourceModel.Get());
    // The fraction is black's share of the total ink: 0.2 / (0.1 + 0.8 + 0.6 + 0.2) = 0.2 / 1.7,
    // about 0.118.
    EXPECT_DOUBLE_EQ(absolute.builder.kFractionTransform->GetKFraction(), 0.2 / 1.7);
}

// The links' spaces and tags by version and white channel.
TEST(qvSpotCMYKDynamicDeviceLinkBuilder, LinkSpacesAndTags) {
    struct Case {
        const char* what;
        int32_t version;
        bool white;
        // White adds a fifth output after the four inks, so the output space changes from CMYK to
        // the generic five-colour signature.
        uint32_t tableType, pcs, outputs;
    } cases[] = {
        {"version 2", 2, false, qvICCSignature("mft2"), qvICCSignature("CMYK"), 4},
        {"version 4, white", 4, true, qvICCSignature("mAB "), qvICCSignature("5CLR"), 5},
    };
    for (const Case& c : cases) {
        SpotLinkBuilder s({0.1, 0.8, 0.6, 0.2});
        qvDictionary options = c.white ? SpotLinkWhite({0, 1}, {0, 1}) : qvDictionary();
        options.AddSInt32("ICCversion", c.version);
        options.AddSInt32("Quality", 0);
        const qvICCProfilePtr link = s.Run(options);
        const qvICCProfile& p = *link;
        EXPECT_EQ(p.GetHeader().GetDeviceClass(), qvICCSignature("link")) << c.what;
        EXPECT_EQ(p.GetHeader().GetColorSpace(), qvICCSignature("GRAY")) << c.what;
        EXPECT_EQ(p.GetHeader().GetPCS(), c.pcs) << c.what;
        EXPECT_EQ(p.GetHeader().GetRenderingIntent(), 3u) << c.what;
        const auto table = qvCountedPointerCast<const qvICCLookupTableTag>(p.GetTag(qvICCSignature("A2B0")));
        // This must be an ASSERT, since the lines below dereference the table.
        ASSERT_FALSE(table.IsEmpty()) << c.what;
        EXPECT_EQ(table->GetTypeSignature(), c.tableType) << c.what;
        EXPECT_EQ(table->GetCLUT()->GetNumOutputs(), c.outputs) << c.what;
        // A generic five-colour space does not say which colorants it holds, so the output
        // colorant table goes with the white channel; CMYK needs none. The input side is GRAY in
        // both cases and gets no colorant table.
        EXPECT_EQ(p.HasTag(qvICCSignature("clot")), c.white) << c.what;
        EXPECT_FALSE(p.HasTag(qvICCSignature("clrt"))) << c.what;
        EXPECT_TRUE(p.HasTag(qvICCSignature("pseq"))) << c.what;
    }
}

// A pure-black solid keeps black at 1 where its fraction holds: at the
// solid; a solid of no ink gives a fraction of 0. Progress ends at 100.
TEST(qvSpotCMYKDynamicDeviceLinkBuilder, PureBlackSolid) {
    SpotLinkBuilder s({0, 0, 0, 1});
    s.builder.Initialize(qvProgressFunctionPtr());
    EXPECT_EQ(s.builder.kFractionTransform->GetKFraction(), 1.0);
    qvDictionary options;
    options.AddSInt32("Quality", 0);
    SpotLinkBuilder run({0, 0, 0, 1});
    const qvICCProfilePtr link = run.Run(options);
    const auto table = qvCountedPointerCast<const qvICCLookupTableTag>(
        static_cast<const qvICCProfile&>(*link).GetTag(qvICCSignature("A2B0")));
    std::vector<double> values;
    table->GetCLUT()->GetValues(values);
    // The 99 nodes of quality 0 are stored one after another with four outputs each, so node n has
    // its black at n * 4 + 3. The last node is the full solid, at 98 * 4 + 3 = 395, and the first
    // is bare paper, at 3.
    ASSERT_EQ(values.size(), 99u * 4u);
    EXPECT_EQ(values[98 * 4 + 3], 1.0);
    EXPECT_EQ(values[3], 0.0);

    // With no ink the share would be 0 / 0; the expected result is a plain 0 rather than a NaN.
    SpotLinkBuilder none({0, 0, 0, 0});
    none.builder.Initialize(qvProgressFunctionPtr());
    EXPECT_EQ(none.builder.kFractionTransform->GetKFraction(), 0.0);
}

// 129 nodes report once each (the step is 1), the count capped at 100 per
// cent, between the table's 0 and 100.
TEST(qvSpotCMYKDynamicDeviceLinkBuilder, TableProgressPerNode) {
    // Keeps every reported percentage in order, so that the number of calls can be checked as well
    // as their values.
    struct Recording : qvProgressFunction {
        void Update(const double& percent) override { seen.push_back(percent); }
        std::vector<double> seen;
    };
    SpotLinkBuilder s({0.1, 0.8, 0.6, 0.2});
    // Set-up gets an empty progress pointer, so the recording holds only what BuildLinkTable
    // reports.
    s.builder.Initialize(qvProgressFunctionPtr());
    // This pointer keeps a share in the recorder, so its list can still be read after the build
    // has finished.
    const qvCountedPointer<Recording> recording(new Recording());
    s.builder.BuildLinkTable(0x04200000u, qvProgressFunctionPtr(recording));
    const std::vector<double>& seen = recording->seen;
    // One report per node, plus the opening 0 and the closing 100. The size is asserted first
    // because the checks below index into the list.
    ASSERT_EQ(seen.size(), 129u + 2u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen[1], 0.0);
    // Entry 0 is the opening report, so node n stands at entry n + 1: node 99 gives 99 at entry
    // 100. Nodes 100 to 128 are capped, which with the closing report makes entries 101 to 130 all
    // 100.
    EXPECT_EQ(seen[100], 99.0);
    for (size_t i = 101; i < seen.size(); ++i) EXPECT_EQ(seen[i], 100.0) << i;
}

}  // namespace
