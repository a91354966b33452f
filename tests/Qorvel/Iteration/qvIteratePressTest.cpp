// The device-link iteration against a simulated press: the link is made for
// the test model, the press prints like the test model with gamma 2.0, and
// every pass measures the proof chart on the press and corrects the link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "Iteration/qvIterateCMYKDeviceLink.h"
#include "ProfileBuilders/qvCMYKDynamicDeviceLinkBuilder.h"
#include "qvIterationTestSupport.h"

namespace {

// The link of the source model to the proofer model, both the test model:
// the dynamic CMYK link with "BlackGenType" 1, relative colorimetric.
qvICCProfilePtr PressTestLink() {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    qvDictionary linkOptions;
    linkOptions.AddSInt32("BlackGenType", 1);
    linkOptions.AddSInt32("RenderingIntent", 1);
    const qvCMYKDynamicDeviceLinkBuilderPtr link(new qvCMYKDynamicDeviceLinkBuilder());
    link->SetSourceModel(IterationTestModel());
    link->SetDestinationModel(IterationTestModel());
    link->SetParameters(linkOptions);
    return qvRunProfileBuilder(link.Get(), qvProgressFunctionPtr(new qvProgressFunction()));
}

struct PressRun {
    std::vector<IterationTestStats> chart;  // before pass 1, after each pass
    IterationTestStats heldOutBefore, heldOutAfter;
};

PressRun RunPress(const std::vector<qvDeviceCoord>& patches, const qvICCProfilePtr& startLink, int passes) {
    const qvCountedPointer<qvForwardModel> source = IterationTestModel();
    const qvCountedPointer<qvForwardModel> press = IterationTestModel(2.0);
    const qvCountedPointer<qvChartData> target = IterationTestMeasure(patches, source);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<qvDeviceCoord> heldOut(2000, qvDeviceCoord(4));
    for (qvDeviceCoord& d : heldOut)
        for (uint32_t c = 0; c < 4; ++c) d[c] = unit(random);
    const std::vector<qvLabTriple> heldOutTarget = IterationTestMeasure(heldOut, source)->GetLabValues();

    PressRun run;
    qvICCProfilePtr link = startLink;
    run.heldOutBefore = IterationTestDeltaE00(heldOutTarget, IterationTestMeasure(heldOut, press, link)->GetLabValues());
    for (int pass = 0; pass <= passes; ++pass) {
        const qvCountedPointer<qvChartData> proof = IterationTestMeasure(patches, press, link);
        run.chart.push_back(IterationTestDeltaE00(target->GetLabValues(), proof->GetLabValues()));
        if (pass == passes) break;
        qvIterateCMYKDeviceLink iteration;
        iteration.SetProoferModel(source);
        iteration.SetTargetChart(target);
        iteration.SetProofChart(proof);
        iteration.SetDeviceLink(link);
        link = iteration.Iterate();
    }
    run.heldOutAfter = IterationTestDeltaE00(heldOutTarget, IterationTestMeasure(heldOut, press, link)->GetLabValues());
    return run;
}

void PrintRun(const char* what, const PressRun& run) {
    for (size_t i = 0; i < run.chart.size(); ++i)
        std::printf("%s pass %zu: mean %.3f p95 %.3f max %.3f\n", what, i, run.chart[i].mean, run.chart[i].p95,
                    run.chart[i].max);
    std::printf("%s held-out: mean %.3f -> %.3f, p95 %.3f -> %.3f\n", what, run.heldOutBefore.mean,
                run.heldOutAfter.mean, run.heldOutBefore.p95, run.heldOutAfter.p95);
}

}  // namespace

// Full size (the IT8.7/4 chart, three passes, and the compact chart through
// the radial-basis-function path, from the dynamic link) with
// QV_ITERATION_FULL=1: about two and a half minutes under the sanitizers.
TEST(qvIterateCMYKDeviceLink, SimulatedPressFullSize) {
    if (std::getenv("QV_ITERATION_FULL") == nullptr) GTEST_SKIP() << "set QV_ITERATION_FULL=1 to run";
    const qvICCProfilePtr link = PressTestLink();
    EXPECT_EQ(link->GetHeader().GetRenderingIntent(), 1u);
    const PressRun run = RunPress(IterationTestChart("CMYK IT8.7/4 chart"), link, 3);
    PrintRun("IT8.7/4", run);
    EXPECT_LE(run.chart[1].mean, 0.5 * run.chart[0].mean);
    EXPECT_LE(run.chart[3].mean, 0.5);
    EXPECT_LE(run.chart[3].p95, 1.0);
    EXPECT_LT(run.heldOutAfter.mean, run.heldOutBefore.mean);
    EXPECT_LT(run.heldOutAfter.p95, run.heldOutBefore.p95);

    const PressRun compact = RunPress(IterationTestChart("CMYK Compact chart"), link, 3);
    PrintRun("Compact (radial basis functions)", compact);
    EXPECT_LE(compact.chart[1].mean, 0.5 * compact.chart[0].mean);
    EXPECT_LT(compact.heldOutAfter.mean, compact.heldOutBefore.mean);
}

// The same on a small chart (the 3^4 grid and the single-colorant ramps,
// no standard layout: the radial-basis-function path) from a 9-point
// identity link, which is what a link of the test model to itself does.
TEST(qvIterateCMYKDeviceLink, SimulatedPressSmallChart) {
    const PressRun run = RunPress(IterationTestSmallPatches(), IterationTestIdentityLink(9), 2);
    PrintRun("small chart", run);
    EXPECT_LE(run.chart[1].mean, 0.5 * run.chart[0].mean);
    EXPECT_LT(run.chart[2].mean, run.chart[1].mean);
    EXPECT_LT(run.heldOutAfter.mean, run.heldOutBefore.mean);
}
