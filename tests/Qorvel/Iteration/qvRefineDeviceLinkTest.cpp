// The device-link builder's refinement ("RefineDVL"): which links it refines,
// that it does not make the link worse on its patches, and that a failure
// leaves the link as built and is logged.
#include <gtest/gtest.h>

#include "ICC/qvICCTextTags.h"
#include "ProfileBuilders/qvDeviceLinkBuilder.h"
#include "Utilities/qvLogger.h"
#include "qvIterationTestSupport.h"

namespace {

class RefineTestLogger : public qvLogger {
public:
    void Write(int32_t level, const std::string& line) override {
        if (level == 2) lines.push_back(line);
    }
    std::vector<std::string> lines;
};

std::vector<qvDeviceCoord> RefineTestPatches() {
    std::vector<qvDeviceCoord> patches = IterationTestGridPatches(3);
    for (uint32_t c = 0; c < 4; ++c)
        for (double v : {0.25, 0.75}) {
            qvDeviceCoord d(4);
            d[c] = v;
            patches.push_back(d);
        }
    return patches;
}

double MeanDeltaE00(const std::vector<qvDeviceCoord>& patches, const qvCountedPointer<qvForwardModel>& source,
                    const qvCountedPointer<qvForwardModel>& destination, const qvICCProfilePtr& link) {
    return IterationTestDeltaE00(IterationTestMeasure(patches, source)->GetLabValues(),
                                 IterationTestMeasure(patches, destination, link)->GetLabValues())
        .mean;
}

}  // namespace

TEST(qvDeviceLinkBuilderRefine, WhichLinksAreRefined) {
    const std::vector<qvDeviceCoord> patches = RefineTestPatches();
    const qvCountedPointer<qvForwardModel> cmyk = IterationTestModel();
    const qvCountedPointer<qvForwardModel> press = IterationTestModel(2.0);
    const qvCountedPointer<qvForwardModel> cmy(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    struct Case {
        const char* name;
        qvCountedPointer<qvForwardModel> source, destination;
        uint32_t intent;
        bool refined;
        bool logged;
    };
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
        link->SetTag(qvDeviceLinkBuilder::kSourceChartTag, qvICCTextTag::Create(IterationTestCGATS(patches, cmyk).c_str()));
        const qvICCProfile* built = link.Get();

        auto* logger = new RefineTestLogger;
        qvLogger::RegisterLogger(logger);
        const int32_t level = qvLogger::GetLevel();
        qvLogger::SetLevel(2);
        builder.RefineDeviceLink(link);
        qvLogger::SetLevel(level);
        const std::vector<std::string> lines = logger->lines;
        qvLogger::RemoveAllLoggers();

        EXPECT_EQ(link.Get() != built, c.refined);
        std::string dropped;
        for (const std::string& line : lines)
            if (line.find("not refined") != std::string::npos) dropped = line;
        EXPECT_EQ(!dropped.empty(), c.logged);
        if (c.logged) EXPECT_NE(dropped.find("Cannot extract common chart subset to use"), std::string::npos) << dropped;
        if (c.refined) {
            const double before = MeanDeltaE00(patches, c.source, c.destination, IterationTestIdentityLink(9));
            const double after = MeanDeltaE00(patches, c.source, c.destination, link);
            std::printf("%s: mean dE00 on the refinement patches %.3f -> %.3f\n", c.name, before, after);
            EXPECT_LE(after, before);
            EXPECT_LT(after, 0.5 * before);
        }
    }
}

// A link whose 'SC05' is no chart is not refined, and no test chart is
// tried instead.
TEST(qvDeviceLinkBuilderRefine, UnreadableSourceChart) {
    qvDeviceLinkBuilder builder;
    builder.SetSourceModel(IterationTestModel());
    builder.SetDestinationModel(IterationTestModel(2.0));
    qvICCProfilePtr link = IterationTestIdentityLink(5);
    link->SetTag(qvDeviceLinkBuilder::kSourceChartTag, qvICCTextTag::Create("BEGIN_DATA\n1 2\n"));
    const qvICCProfile* built = link.Get();
    builder.RefineDeviceLink(link);
    EXPECT_EQ(link.Get(), built);
}
