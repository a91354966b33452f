// The device-link builder's refinement ("RefineDVL"): which links it refines,
// that it does not make the link worse on its patches, and that a failure
// leaves the link as built and is logged.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ChartInkings/qvNColorChartInkings.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCTextTags.h"
#include "Separators/qvSeparator.h"
#include "ProfileBuilders/qvDeviceLinkBuilder.h"
#include "Utilities/qvLogger.h"
#include "qvIterationTestSupport.h"

namespace {

// Keeps the lines logged at level 2, the level the test also sets on qvLogger, so that a dropped
// refinement can be found by its text.
class RefineTestLogger : public qvLogger {
public:
    void Write(int32_t level, const std::string& line) override {
        if (level == 2) lines.push_back(line);
    }
    std::vector<std::string> lines;
};

// The wanted colours are the patches printed directly on the source. The reached colours are the
// same patches sent through the link and printed on the destination. Zero would mean that the link
// reproduces the source exactly.
double MeanDeltaE00(const std::vector<qvDeviceCoord>& patches, const qvCountedPointer<qvForwardModel>& source,
                    const qvCountedPointer<qvForwardModel>& destination, const qvICCProfilePtr& link) {
    return IterationTestDeltaE00(IterationTestMeasure(patches, source)->GetLabValues(),
                                 IterationTestMeasure(patches, destination, link)->GetLabValues())
        .mean;
}

// The test model with the small chart as its chart data (written to 'SC05').
class RefineTestChartModel : public qvForwardModel {
public:
    RefineTestChartModel()
        : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace(qvConnectSpace::kLabSignature)),
          inner_(IterationTestModel()) {}
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override { return inner_->Evaluate(d, lab); }
    // Builds the text afresh on each call, from the 89 small patches and the inner model's
    // colours, so the chart agrees with what Evaluate returns.
    qvCountedPointer<std::string> GetChartData() const override {
        return qvCountedPointer<std::string>(new std::string(IterationTestCGATS(IterationTestSmallPatches(), inner_)));
    }

private:
    qvCountedPointer<qvForwardModel> inner_;
};

// A separator that keeps the source values: the link of a model to itself.
class RefineTestSeparator : public qvSeparator {
public:
    RefineTestSeparator() : qvSeparator(qvDeviceSpace::CMYKSpace) {}
    // Leaves the device value untouched. Only the overload with a start value does the copying.
    double Separate(const qvLabTriple&, qvDeviceCoord&) override { return 0.0; }
    // Ignores the Lab target and returns the start inks, with 0.0 as the error. The table built
    // from it is therefore an identity that knows nothing of the press, which leaves the whole
    // gamma difference to the refinement.
    double Separate(const qvDeviceCoord& start, const qvLabTriple&, qvDeviceCoord& device) override {
        for (uint32_t c = 0; c < 4; ++c) device[c] = start[c];
        return 0.0;
    }
};

// Fills in the grid model and the separator, which this test supplies itself. They are set after
// the base Initialize, so they are the last values written before Build runs.
class RefineTestBuilder : public qvDeviceLinkBuilder {
public:
    void Initialize(const qvProgressFunctionPtr& progress) override {
        qvDeviceLinkBuilder::Initialize(progress);
        m_GridModel = m_SourceModel;
        m_Separators.push_back(qvSeparatorPtr(new RefineTestSeparator()));
    }
};

}  // namespace

// Build with "RefineDVL" 1 leaves the refined table in the caller's profile.
TEST(qvDeviceLinkBuilderRefine, BuildRefinesTheCallersProfile) {
    const qvCountedPointer<qvForwardModel> press = IterationTestModel(2.0);
    // Makes two builds that differ in "RefineDVL" alone. Models and parameters are set before
    // Initialize, and Build comes last.
    auto build = [&](int32_t refine) {
        RefineTestBuilder builder;
        builder.SetSourceModel(qvCountedPointer<qvForwardModel>(new RefineTestChartModel()));
        builder.SetDestinationModel(press);
        qvDictionary options;
        options.AddSInt32("Quality", 0);
        options.AddSInt32("RefineDVL", refine);
        builder.SetParameters(options);
        builder.Initialize(qvProgressFunctionPtr());
        // The pointer is const and the same one is returned, so the refined table is seen only if
        // Build writes it into this very profile. RefineDeviceLink, tested below, instead changes
        // the pointer it is given.
        const qvICCProfilePtr profile = IterationTestIdentityLink(2);
        builder.Build(profile, qvProgressFunctionPtr());
        return profile;
    };
    // The unrefined build is the baseline, so the comparison does not depend on how good the
    // starting table is.
    const qvICCProfilePtr plain = build(0), refined = build(1);
    const std::vector<qvDeviceCoord> patches = IterationTestSmallPatches();
    const qvCountedPointer<qvForwardModel> source = IterationTestModel();
    const double before = MeanDeltaE00(patches, source, press, plain);
    const double after = MeanDeltaE00(patches, source, press, refined);
    std::printf("Build with RefineDVL: mean dE00 %.3f -> %.3f\n", before, after);
    EXPECT_LT(after, 0.5 * before);
}

// Calls RefineDeviceLink directly and tells three outcomes apart: refined, skipped without a
// message, and tried but failed with a message.
TEST(qvDeviceLinkBuilderRefine, WhichLinksAreRefined) {
    const std::vector<qvDeviceCoord> patches = IterationTestSmallPatches();
    const qvCountedPointer<qvForwardModel> cmyk = IterationTestModel();
    const qvCountedPointer<qvForwardModel> press = IterationTestModel(2.0);
    const qvCountedPointer<qvForwardModel> cmy(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    // `refined` means that the link pointer is replaced, `logged` that a "not refined" line
    // appears. A skipped link has both false.
    struct Case {
        const char* name;
        qvCountedPointer<qvForwardModel> source, destination;
        uint32_t intent;
        bool refined;
        bool logged;
    };
    // The perceptual row has the same models as the first two and differs only in intent. It is
    // not skipped: the pass starts, fails, and must leave the link as it was.
    const std::vector<Case> cases = {
        {"CMYK to CMYK", cmyk, press, 3, true, false},
        {"relative colorimetric", cmyk, press, 1, true, false},
        {"destination not CMYK", cmyk, cmy, 3, false, false},
        {"three-channel source", cmy, press, 3, false, false},
        {"perceptual link: the pass fails", cmyk, press, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDeviceLinkBuilder builder;
        builder.SetSourceModel(c.source);
        builder.SetDestinationModel(c.destination);
        qvICCProfilePtr link = IterationTestIdentityLink(9, c.intent);
        // The chart always comes from the CMYK model, also in the three-channel row, so a readable
        // chart is present in every case.
        link->SetTag(qvDeviceLinkBuilder::kSourceChartTag, qvICCTextTag::Create(IterationTestCGATS(patches, cmyk).c_str()));
        // Kept only to compare addresses afterwards; it is not dereferenced.
        const qvICCProfile* built = link.Get();

        auto* logger = new RefineTestLogger;
        qvLogger::RegisterLogger(logger);
        // The log level is global, so it is saved here and put back right after the call, leaving
        // other tests unaffected.
        const int32_t level = qvLogger::GetLevel();
        qvLogger::SetLevel(2);
        builder.RefineDeviceLink(link);
        qvLogger::SetLevel(level);
        // Copied out first, so that nothing reads the logger once the loggers have been removed.
        const std::vector<std::string> lines = logger->lines;
        qvLogger::RemoveAllLoggers();

        // A replaced pointer is the sign of a refinement; a link left alone keeps its address.
        EXPECT_EQ(link.Get() != built, c.refined);
        std::string dropped;
        for (const std::string& line : lines)
            if (line.find("not refined") != std::string::npos) dropped = line;
        EXPECT_EQ(!dropped.empty(), c.logged);
        if (c.logged) {
            EXPECT_NE(dropped.find("Cannot extract common chart subset to use"), std::string::npos) << dropped;
        }
        if (c.refined) {
            // `link` now points to the refined profile, so a fresh identity link with the same
            // table stands for the link as built.
            const double before = MeanDeltaE00(patches, c.source, c.destination, IterationTestIdentityLink(9));
            const double after = MeanDeltaE00(patches, c.source, c.destination, link);
            std::printf("%s: mean dE00 on the refinement patches %.3f -> %.3f\n", c.name, before, after);
            // The first bound is the promise not to make the link worse. The second is stricter
            // and checks that the gamma difference is at least halved.
            EXPECT_LE(after, before);
            EXPECT_LT(after, 0.5 * before);
        }
    }
}

// A link whose 'SC05' is no chart is not refined, and no test chart is
// tried instead.
TEST(qvDeviceLinkBuilderRefine, UnreadableSourceChart) {
    qvDeviceLinkBuilder builder;
    // These models and the default intent 3 are those of the first refined case above, so they
    // give no reason to skip the link.
    builder.SetSourceModel(IterationTestModel());
    builder.SetDestinationModel(IterationTestModel(2.0));
    qvICCProfilePtr link = IterationTestIdentityLink(5);
    // The text has data but no format section and no end marker, so the tag is present yet holds
    // no chart.
    link->SetTag(qvDeviceLinkBuilder::kSourceChartTag, qvICCTextTag::Create("BEGIN_DATA\n1 2\n"));
    const qvICCProfile* built = link.Get();
    builder.RefineDeviceLink(link);
    EXPECT_EQ(link.Get(), built);
}

// A five-channel source is refined on its compact chart (1276 patches,
// through the radial-basis-function correction): with QV_ITERATION_FULL=1.
TEST(qvDeviceLinkBuilderRefine, FiveChannelSourceFullSize) {
    if (std::getenv("QV_ITERATION_FULL") == nullptr) GTEST_SKIP() << "set QV_ITERATION_FULL=1 to run";
    const qvCountedPointer<qvForwardModel> source(new qvTestModel(
        {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack, qvColorantOrange}));
    const qvCountedPointer<qvForwardModel> press = IterationTestModel(2.0);
    qvDeviceLinkBuilder builder;
    builder.SetSourceModel(source);
    builder.SetDestinationModel(press);
    // The identity passes on CMYK and drops orange, so patches with orange start with an extra
    // error. No source chart tag is set here, unlike in the tests above.
    qvICCProfilePtr link = IterationTestIdentityLink(5, 3, 5);
    // A counted pointer rather than a bare address, because the original link is still measured
    // after `link` has been replaced.
    const qvICCProfilePtr built = link;
    builder.RefineDeviceLink(link);
    // Must stop the test: if the link were unchanged, the comparison below would measure it
    // against itself and pass.
    ASSERT_NE(link.Get(), built.Get());
    std::vector<qvDeviceCoord> patches;
    qvNColorChartInkings(source->m_DeviceSpace).MakeChart("CMYKO Compact chart", patches);
    const double before = MeanDeltaE00(patches, source, press, built);
    const double after = MeanDeltaE00(patches, source, press, link);
    std::printf("five channels: mean dE00 on the compact chart %.3f -> %.3f\n", before, after);
    EXPECT_LE(after, before);
}
