// The CMYK device-link iteration: patch pairing and ramp targets, the
// correction interpolators and the table rewrite, the chart layouts, the
// pass's inputs and messages, the pass count, the proofer-model build and
// the single-point step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ICC/qvICCTextTags.h"
#include "Interpolation/qvMDHermiteInterpolator.h"
#include "Iteration/qvIterateCMYKDeviceLink.h"
#include "ProfileBuilders/qvProfileBuilder.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvIterationTestSupport.h"
#include "qvTestSupport.h"

namespace {

qvCountedPointer<qvChartData> Chart(const std::vector<qvDeviceCoord>& patches, const std::vector<qvLabTriple>& lab) {
    qvCountedPointer<qvChartData> chart(new qvChartData());
    chart->SetLabData(qvDeviceSpace::CMYKSpace, patches, lab);
    return chart;
}

qvCountedPointer<qvChartData> Chart(const std::vector<qvDeviceCoord>& patches, double L = 50.0) {
    return Chart(patches, std::vector<qvLabTriple>(patches.size(), qvLabTriple{L, 0.0, 0.0}));
}

qvIterationPatch Record(const qvDeviceCoord& device, double dc = 0.0) {
    qvIterationPatch p;
    p.m_TargetCount = p.m_ProofCount = 1;
    p.m_TargetDevice = device;
    p.m_LinkDevice = device;
    p.m_DeviceDelta = qvTestCmyk(dc, 0.0, 0.0, 0.0);
    return p;
}

// A 4-input, 4-output correction that adds `cyan` to cyan everywhere.
qvCountedPointer<qvMDInterpolator> ConstantCorrection(double cyan) {
    auto* h = new qvMDHermiteInterpolator(4, 4);
    h->SetNoOvershoot(true);
    qvCountedPointer<qvMDInterpolator> c(h);
    std::vector<double> knots(16 * 4, 0.0);
    for (size_t i = 0; i < 16; ++i) knots[i * 4] = cyan;
    c->SetKnotValues(knots);
    return c;
}

std::vector<double> NodeValues(const qvICCLookupTableTagPtr& tag, std::vector<uint32_t> nodes) {
    std::vector<double> v;
    tag->GetCLUT()->GetGridPointValues(nodes, v);
    return v;
}

// A press of four neutral inks: the darkness is c + m + y + 2k², printed as
// L* = 100 - 15 x darkness with a* = b* = 0. With one colour dimension there
// is no one-dimensional solution curve to move along, so the single-point
// step keeps the values its black bisection gives.
class IterateNeutralPressModel : public qvForwardModel {
public:
    IterateNeutralPressModel()
        : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace(qvConnectSpace::kLabSignature)) {}
    qvCountedPointer<qvForwardModel> Clone() const override {
        return qvCountedPointer<qvForwardModel>(new IterateNeutralPressModel(*this));
    }
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        lab = qvLabTriple{100.0 - 15.0 * (d[0] + d[1] + d[2] + 2.0 * d[3] * d[3]), 0.0, 0.0};
        return true;
    }
};

}  // namespace

// Pairing by device values within 0.0025 per channel; the first target record
// that matches wins; patches only one chart has are dropped; repeats average.
TEST(qvIterateCMYKDeviceLink, PatchPairing) {
    struct Case {
        const char* name;
        std::vector<double> target;  // cyan values, other channels 0.3
        std::vector<double> proof;
        std::vector<double> expected;  // cyan of the records
        std::vector<double> linked;    // the link's cyan for them
    };
    const std::vector<Case> cases = {
        {"0.5020 pairs", {0.5}, {0.502}, {0.5}, {0.502}},
        {"0.5030 does not", {0.5}, {0.503}, {}, {}},
        {"two targets, first wins", {0.5, 0.503}, {0.501}, {0.5}, {0.501}},
        {"target only", {0.5, 0.7}, {0.7}, {0.7}, {0.7}},
        {"proof only", {0.5}, {0.5, 0.9}, {0.5}, {0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qvDeviceCoord> t, p;
        for (double v : c.target) t.push_back(qvTestCmyk(v, 0.3, 0.3, 0.3));
        for (double v : c.proof) p.push_back(qvTestCmyk(v, 0.3, 0.3, 0.3));
        qvIterateCMYKDeviceLink it;
        it.SetTargetChart(Chart(t, 40.0));
        it.SetProofChart(Chart(p, 60.0));
        ASSERT_TRUE(it.SetDeviceLink(IterationTestIdentityLink(5)));
        std::vector<qvIterationPatch> records;
        EXPECT_EQ(it.ExtractCommonPatches(records), !c.expected.empty());
        ASSERT_EQ(records.size(), c.expected.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].m_TargetDevice[0], c.expected[i]);
            EXPECT_EQ(records[i].m_TargetCount, 1u);
            EXPECT_EQ(records[i].m_ProofCount, 1u);
            EXPECT_EQ(records[i].m_DeviceDelta.GetNumChannels(), 4u);
            EXPECT_NEAR(records[i].m_LinkDevice[0], c.linked[i], 1e-4);
            EXPECT_EQ(records[i].m_ProofLab.L, 60.0);
        }
    }
    // Five-channel patches the four-channel link cannot take: left out.
    {
        qvDeviceCoord five(5);
        five[4] = 0.5;
        qvCountedPointer<qvChartData> chart(new qvChartData());
        chart->SetLabData(qvDeviceSpace(5), {five}, {qvLabTriple{50, 0, 0}});
        qvIterateCMYKDeviceLink it;
        it.SetTargetChart(chart);
        it.SetProofChart(chart);
        it.SetDeviceLink(IterationTestIdentityLink(2));
        std::vector<qvIterationPatch> records;
        EXPECT_FALSE(it.ExtractCommonPatches(records));
        EXPECT_TRUE(records.empty());
    }
    // Paper three times: one record with the mean target colour.
    qvIterateCMYKDeviceLink it;
    it.SetTargetChart(Chart({qvTestCmyk(0, 0, 0, 0), qvTestCmyk(0, 0, 0, 0), qvTestCmyk(0, 0, 0, 0)},
                            {{90, 0, 0}, {93, 0, 0}, {96, 3, -3}}));
    it.SetProofChart(Chart({qvTestCmyk(0, 0, 0, 0)}));
    it.SetDeviceLink(IterationTestIdentityLink(2));
    std::vector<qvIterationPatch> records;
    ASSERT_TRUE(it.ExtractCommonPatches(records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_DOUBLE_EQ(records[0].m_TargetLab.L, 93.0);
    EXPECT_DOUBLE_EQ(records[0].m_TargetLab.a, 1.0);
}

// Ramp targets: only the cyan ramp moves by default; a channel without a solid,
// or whose solid equals paper on its reference component, keeps its targets.
TEST(qvIterateCMYKDeviceLink, RampTargets) {
    const qvCountedPointer<qvForwardModel> model = IterationTestModel();
    std::vector<qvDeviceCoord> patches{qvTestCmyk(0, 0, 0, 0)};
    for (int k = 10; k <= 100; k += 10) {
        patches.push_back(qvTestCmyk(k / 100.0, 0, 0, 0));
        patches.push_back(qvTestCmyk(0, k / 100.0, 0, 0));
        if (k < 100) patches.push_back(qvTestCmyk(0, 0, 0, k / 100.0));  // black: no solid
    }
    patches.push_back(qvTestCmyk(0.333, 0, 0, 0));
    const qvCountedPointer<qvChartData> target = IterationTestMeasure(patches, model);
    qvIterateCMYKDeviceLink it;
    it.SetTargetChart(target);
    it.SetProofChart(target);
    it.SetDeviceLink(IterationTestIdentityLink(2));
    std::vector<qvIterationPatch> records;
    ASSERT_TRUE(it.ExtractCommonPatches(records));
    ASSERT_EQ(records.size(), patches.size());
    const std::vector<qvLabTriple>& lab = target->GetLabValues();
    for (size_t i = 0; i < records.size(); ++i) {
        const qvDeviceCoord& d = records[i].m_TargetDevice;
        const double moved = std::fabs(records[i].m_TargetLab.L - lab[i].L) + std::fabs(records[i].m_TargetLab.a - lab[i].a) +
                             std::fabs(records[i].m_TargetLab.b - lab[i].b);
        const bool cyanMid = d[0] > 0.05 && d[0] < 0.95 && d[0] != 0.333;
        if (cyanMid)
            EXPECT_GT(moved, 0.05) << d[0];
        else
            EXPECT_LT(moved, 1e-6) << d[0] << " " << d[1] << " " << d[3];
    }
    // Yellow whose solid has paper's Z: no normalisation, targets stay.
    std::vector<qvDeviceCoord> flat{qvTestCmyk(0, 0, 0, 0), qvTestCmyk(0, 0, 0.5, 0), qvTestCmyk(0, 0, 1, 0), qvTestCmyk(0.5, 0, 0, 0)};
    std::vector<qvLabTriple> flatLab{{95, 0, 0}, {90, 0, 20}, {95, 0, 0}, {70, -20, -20}};
    qvIterateCMYKDeviceLink flatIt;
    flatIt.SetTargetChart(Chart(flat, flatLab));
    flatIt.SetProofChart(Chart(flat, flatLab));
    flatIt.SetDeviceLink(IterationTestIdentityLink(2));
    records.clear();
    ASSERT_TRUE(flatIt.ExtractCommonPatches(records));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].m_TargetLab.L, flatLab[i].L) << i;
        EXPECT_EQ(records[i].m_TargetLab.b, flatLab[i].b) << i;
    }
}

// A level correction's knot is the first record within 0.0025 of the node.
TEST(qvIterateCMYKDeviceLink, LevelCorrectionMatching) {
    struct Case {
        double offset;
        std::vector<double> deltas;
        double expected;
    };
    const std::vector<Case> cases = {
        {0.0, {0.01}, 0.01},
        {0.0025, {0.02}, 0.02},
        {0.0026, {0.03}, 0.0},
        {0.001, {0.04, 0.05}, 0.04},
    };
    for (const Case& c : cases) {
        std::vector<qvIterationPatch> records;
        for (double d : c.deltas) records.push_back(Record(qvTestCmyk(0.4 + c.offset, 0.0, 1.0, 0.2), d));
        qvCountedPointer<qvMDInterpolator> level = qvIterateCMYKDeviceLink::BuildLevelCorrection(0.2, {0.0, 0.4, 1.0}, records);
        std::vector<double> out(4);
        level->Interpolate(std::vector<double>{0.4, 0.0, 1.0}, out);
        EXPECT_NEAR(out[0], c.expected, 1e-12) << c.offset;
        level->Interpolate(std::vector<double>{0.0, 0.0, 0.0}, out);
        EXPECT_EQ(out[0], 0.0);
    }
}

TEST(qvIterateCMYKDeviceLink, SmoothingAndRampEnd) {
    // A 3-node line 0, 1, 0 becomes 0, 0.5, 0; a 2-node grid stays.
    auto* line = new qvMDHermiteInterpolator(1, 1);
    qvCountedPointer<qvMDInterpolator> l(line);
    l->SetChannelGridSpec(0, {0.0, 0.5, 1.0});
    l->SetKnotValues({0.0, 1.0, 0.0});
    qvIterateCMYKDeviceLink::SmoothCorrection(l);
    EXPECT_EQ(l->GetKnotValues(), (std::vector<double>{0.0, 0.5, 0.0}));
    qvCountedPointer<qvMDInterpolator> two = ConstantCorrection(0.3);
    const std::vector<double> before = two->GetKnotValues();
    qvIterateCMYKDeviceLink::SmoothCorrection(two);
    EXPECT_EQ(two->GetKnotValues(), before);
    qvCountedPointer<qvMDInterpolator> none;
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { qvIterateCMYKDeviceLink::SmoothCorrection(none); }),
              "Invalid LUT");

    // Ramp end: a record at C 0.95 with 0.04 where the correction gives 0.03.
    qvCountedPointer<qvMDInterpolator> main = ConstantCorrection(0.03);
    std::vector<qvIterationPatch> records{Record(qvTestCmyk(0.95, 0, 0, 0), 0.04), Record(qvTestCmyk(1, 0, 0, 0), 0.2)};
    qvCountedPointer<qvMDInterpolator> rampEnd = qvIterateCMYKDeviceLink::BuildRampEndCorrection(records, main);
    std::vector<double> knot(4);
    rampEnd->GetKnotValue({4, 0, 0, 0}, knot);
    EXPECT_NEAR(knot[0], 0.005, 1e-12);
    rampEnd->GetKnotValue({5, 0, 0, 0}, knot);
    EXPECT_EQ(knot[0], 0.0);
    rampEnd->GetKnotValue({3, 0, 0, 0}, knot);
    EXPECT_EQ(knot[0], 0.0);
}

// The rewrite adds the correction to every node, limits the sum to 0..1,
// keeps paper white, and under absolute colorimetry takes the ink a
// correction put on paper off the ramps with weight (1 - i/(N-1))^2.
TEST(qvIterateCMYKDeviceLink, TableRewrite) {
    struct Case {
        uint32_t intent;
        double cyan;
        std::vector<std::pair<uint32_t, double>> nodes;  // index on the cyan axis (others 0), cyan value
    };
    const double step = 1.0 / 16.0;
    const std::vector<Case> cases = {
        {3, 0.0, {{0, 0.0}, {5, 5 * step}, {16, 1.0}}},
        {3, 0.1, {{0, 0.0}, {1, step + 0.1 - 0.87890625 * 0.1}, {8, 0.5 + 0.1 - 0.25 * 0.1}, {16, 1.0}}},
        {1, 0.1, {{0, 0.0}, {1, step + 0.1}, {8, 0.6}}},
        {1, -0.2, {{0, 0.0}, {2, 0.0}, {16, 0.8}}},
    };
    for (const Case& c : cases) {
        qvIterateCMYKDeviceLink it;
        it.m_RenderingIntent = c.intent;
        const qvICCProfilePtr link = IterationTestIdentityLink(17);
        const qvICCLookupTableTagPtr table = qvCountedPointerCast<qvICCLookupTableTag>(link->GetTag(0x41324230u));
        const qvICCLookupTableTagPtr result = it.ApplyCorrectionsToLut(table, ConstantCorrection(c.cyan), {});
        for (const auto& [node, expected] : c.nodes) {
            SCOPED_TRACE(::testing::Message() << c.intent << " " << c.cyan << " " << node);
            // Codes round on every write: the given table, the corrected node, the ramp.
            EXPECT_NEAR(NodeValues(result, {node, 0, 0, 0})[0], expected, 2.01 / 65535);
            EXPECT_NEAR(NodeValues(table, {node, 0, 0, 0})[0], node * step, 0.51 / 65535);  // the given table stays
            EXPECT_NEAR(NodeValues(result, {node, 0, 0, 0})[1], 0.0, 0.51 / 65535);
        }
    }
}

// The rewrite loop allocates the same for a 9-point and a 17-point table:
// nothing per node.
TEST(qvIterateCMYKDeviceLink, TableRewriteAllocatesNothingPerNode) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    qvIterateCMYKDeviceLink it;
    const qvCountedPointer<qvMDInterpolator> correction = ConstantCorrection(0.05);
    const qvCountedPointer<qvMDInterpolator> rampEnd = ConstantCorrection(0.01);
    auto count = [&](uint32_t points) {
        const qvICCProfilePtr link = IterationTestIdentityLink(points);
        const qvICCLookupTableTagPtr table = qvCountedPointerCast<qvICCLookupTableTag>(link->GetTag(0x41324230u));
        return qvAllocationsOf([&] { it.ApplyCorrectionsToLut(table, correction, rampEnd); });
    };
    count(5);  // the corrections prepare their slopes on first use
    const long small = count(9);
    EXPECT_EQ(count(17), small);
}

// Layouts of the common chart subset, and the subset of two chart types.
TEST(qvIterateCMYKDeviceLink, ChartLayouts) {
    struct Layout {
        const char* subset;
        size_t blackLevels;
        uint64_t gridNodes;
    };
    for (const Layout& l : std::vector<Layout>{{"IT8.7/4 chart", 7, 5103}, {"ECI2002 chart", 6, 4374},
                                               {"[IT8.7/3 chart]", 6, 4374}}) {
        std::vector<double> black;
        std::vector<uint32_t> counts;
        ASSERT_TRUE(qvIterateCMYKDeviceLink::GetChartLayout(l.subset, black, counts));
        EXPECT_EQ(black.size(), l.blackLevels);
        EXPECT_EQ(9u * 9u * 9u * black.size(), l.gridNodes);
    }
    std::vector<double> black;
    std::vector<uint32_t> counts;
    EXPECT_FALSE(qvIterateCMYKDeviceLink::GetChartLayout("", black, counts));
    EXPECT_EQ(qvIterateCMYKDeviceLink::GetCMYLevels(9), (std::vector<double>{0, 0.1, 0.2, 0.3, 0.4, 0.55, 0.7, 0.85, 1}));
    EXPECT_EQ(qvIterateCMYKDeviceLink::GetCMYLevels(6), (std::vector<double>{0, 0.1, 0.2, 0.4, 0.7, 1}));
    EXPECT_EQ(qvIterateCMYKDeviceLink::GetCMYLevels(3), (std::vector<double>{0, 0.4, 1}));
    EXPECT_EQ(qvIterateCMYKDeviceLink::GetCMYLevels(2), (std::vector<double>{0, 1}));

    struct Pair {
        const char* target;
        const char* proof;
        bool found;
    };
    const std::vector<Pair> pairs = {
        {"IT8.7/4 chart", "IT8.7/4 chart", true},   {"IT8.7/4 chart", "ECI2002 chart", true},
        {"ECI2002 chart", "[IT8.7/3 chart]", true}, {"", "ECI2002 chart", true},
        {"", "[IT8.7/3 chart]", true},              {"", "IT8.7/4 chart", false},
        {"", "", false},
    };
    for (const Pair& p : pairs) {
        qvIterateCMYKDeviceLink it;
        it.SetTargetChart(Chart({qvTestCmyk(0, 0, 0, 0)}));
        it.SetProofChart(Chart({qvTestCmyk(0, 0, 0, 0)}));
        it.SetDeviceLink(IterationTestIdentityLink(3));
        it.m_TargetChartType = p.target;
        it.m_ProofChartType = p.proof;
        // The link the correction gives, then the one it keeps.
        const std::string message = qvTestMessage<qvInvalidOperationException>([&] {
            const auto corrected = it.ApplyGridCorrection({});
            EXPECT_EQ(corrected.Get(), it.m_DeviceLink.Get());
        });
        EXPECT_EQ(message, p.found ? "no exception" : "Cannot determine common chart subset to use")
            << p.target << " / " << p.proof;
    }
    qvIterateCMYKDeviceLink empty;
    EXPECT_EQ(qvTestMessage<qvInvalidOperationException>([&] { empty.ApplyGridCorrection({}); }),
              "No color managed proof chart data specified");
    // Chart types by patch set.
    EXPECT_EQ(qvIterateCMYKDeviceLink::GetChartType(Chart(IterationTestChart("CMYK IT8.7/4 chart"))), "IT8.7/4 chart");
    EXPECT_EQ(qvIterateCMYKDeviceLink::GetChartType(Chart(IterationTestChart("CMYK [IT8.7/3 chart]"))), "[IT8.7/3 chart]");
    EXPECT_EQ(qvIterateCMYKDeviceLink::GetChartType(Chart({qvTestCmyk(0, 0, 0, 0)})), "");
}

// The pass's inputs, in the order they are checked.
TEST(qvIterateCMYKDeviceLink, PassMessages) {
    const qvCountedPointer<qvForwardModel> model = IterationTestModel();
    const std::vector<qvDeviceCoord> patches{qvTestCmyk(0, 0, 0, 0), qvTestCmyk(0.5, 0.2, 0.1, 0.1)};
    const std::vector<qvDeviceCoord> noWhite{qvTestCmyk(0.5, 0.2, 0.1, 0.1)};
    struct Case {
        const char* name;
        bool target, proof, model;
        int linkIntent;  // -1 no link
        bool white;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"nothing", false, false, false, -1, true, "No target chart data specified"},
        {"no proof, no model", true, false, false, 3, true, "No color managed proof chart data specified"},
        {"model, no proof chart", true, false, true, 3, true, "Cannot extract common chart subset to use"},
        {"no model, no SC06", true, true, false, 3, true, "No proofer model specified"},
        {"perceptual link", true, true, true, 0, true, "Cannot extract common chart subset to use"},
        {"saturation link", true, true, true, 2, true, "Cannot extract common chart subset to use"},
        {"relative without white", true, true, true, 1, false, "No paper white patch for media relative colorimetry"},
    };
    for (const Case& c : cases) {
        qvIterateCMYKDeviceLink it;
        const std::vector<qvDeviceCoord>& p = c.white ? patches : noWhite;
        if (c.target) it.SetTargetChart(IterationTestMeasure(p, model));
        if (c.proof) it.SetProofChart(IterationTestMeasure(p, model));
        if (c.model) { EXPECT_TRUE(it.SetProoferModel(model)); }
        if (c.linkIntent >= 0) {
            EXPECT_EQ(it.SetDeviceLink(IterationTestIdentityLink(2, static_cast<uint32_t>(c.linkIntent))),
                      c.linkIntent == 1 || c.linkIntent == 3);
        }
        EXPECT_EQ(qvTestMessage<qvInvalidOperationException>([&] { it.Iterate(); }), c.message) << c.name;
    }
}

// "IterationCount" counts the passes in 'Tbld'; an item of another type is
// replaced; build information that does not read whole is ignored.
TEST(qvIterateCMYKDeviceLink, PassCount) {
    const qvCountedPointer<qvForwardModel> model = IterationTestModel();
    const std::vector<qvDeviceCoord> patches{qvTestCmyk(0, 0, 0, 0), qvTestCmyk(1, 1, 1, 1), qvTestCmyk(0.5, 0.2, 0.1, 0.1)};
    struct Case {
        const char* name;
        std::function<void(const qvICCProfilePtr&)> tag;
        int32_t expected;
        bool keepsOther;
    };
    auto dictionary = [](std::function<void(qvDictionary&)> fill) {
        return [fill](const qvICCProfilePtr& link) {
            qvDictionary d;
            fill(d);
            d.AddSInt32("Other", 5);
            qvProfileBuilder::SetDictionaryTag(link, qvProfileBuilder::kBuildInfoTag, d);
        };
    };
    const std::vector<Case> cases = {
        {"no tag", [](const qvICCProfilePtr&) {}, 1, false},
        {"no count", dictionary([](qvDictionary&) {}), 1, true},
        {"count 1", dictionary([](qvDictionary& d) { d.AddSInt32("IterationCount", 1); }), 2, true},
        {"count of another type", dictionary([](qvDictionary& d) { d.AddString("IterationCount", "many"); }), 1, true},
        {"text that does not read whole",
         [](const qvICCProfilePtr& link) {
             // A whole dictionary cut before its end.
             qvDictionary d;
             d.AddSInt32("IterationCount", 3);
             d.AddSInt32("Other", 5);
             std::string text = DictionaryText(d);
             text.resize(text.rfind('<'));
             qvICCTextTagPtr t = qvICCTextTag::Create();
             t->SetString(text);
             link->SetTag(qvProfileBuilder::kBuildInfoTag, t);
         },
         1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvICCProfilePtr link = IterationTestIdentityLink(3);
        c.tag(link);
        qvIterateCMYKDeviceLink it;
        it.SetProoferModel(model);
        it.SetTargetChart(IterationTestMeasure(patches, model));
        it.SetProofChart(IterationTestMeasure(patches, model));
        it.SetDeviceLink(link);
        const qvICCProfilePtr result = it.Iterate();
        EXPECT_EQ(result.Get(), it.m_DeviceLink.Get());
        qvDictionary info;
        ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*result, qvProfileBuilder::kBuildInfoTag, info));
        int32_t count = 0, other = 0;
        EXPECT_EQ(info.GetSInt32OrDefault("IterationCount", count, -1), 0);
        EXPECT_EQ(count, c.expected);
        EXPECT_EQ(info.GetSInt32OrDefault("Other", other, 0) == 0 && other == 5, c.keepsOther);
    }
}

// A link carrying its destination chart: the proofer model is built on a
// worker; destroying the object waits for it; a chart text the reader cannot
// use leaves no model.
TEST(qvIterateCMYKDeviceLink, ProoferModelFromLink) {
    const qvCountedPointer<qvForwardModel> model = IterationTestModel();
    const std::vector<qvDeviceCoord> patches = IterationTestGridPatches(3);
    {
        const qvICCProfilePtr link = IterationTestIdentityLink(3);
        link->SetTag(qvIterateCMYKDeviceLink::kDestinationChartTag,
                     qvICCTextTag::Create(IterationTestCGATS(patches, model).c_str()));
        qvIterateCMYKDeviceLink it;
        ASSERT_TRUE(it.SetDeviceLink(link));
        EXPECT_FALSE(it.m_ProoferModelJob.m_Thread.IsEmpty());
        // Destroyed while the build runs.
    }
    for (const char* text : {"not a chart at all", ""}) {
        const qvICCProfilePtr link = IterationTestIdentityLink(3);
        link->SetTag(qvIterateCMYKDeviceLink::kDestinationChartTag, qvICCTextTag::Create(text));
        qvIterateCMYKDeviceLink it;
        it.SetTargetChart(IterationTestMeasure(patches, model));
        it.SetProofChart(IterationTestMeasure(patches, model));
        EXPECT_TRUE(it.SetDeviceLink(link));
        EXPECT_EQ(qvTestMessage<qvInvalidOperationException>([&] { it.Iterate(); }), "No proofer model specified") << text;
    }
}

// The target chart from 'SC05' is dropped by the next link; a caller's chart
// stays.
TEST(qvIterateCMYKDeviceLink, TargetChartFromLink) {
    const qvCountedPointer<qvForwardModel> model = IterationTestModel();
    const qvICCProfilePtr withChart = IterationTestIdentityLink(2);
    withChart->SetTag(qvIterateCMYKDeviceLink::kSourceChartTag,
                      qvICCTextTag::Create(IterationTestCGATS(IterationTestGridPatches(2), model).c_str()));
    qvIterateCMYKDeviceLink it;
    ASSERT_TRUE(it.SetDeviceLink(withChart));
    ASSERT_FALSE(it.m_TargetChart.IsEmpty());
    EXPECT_EQ(it.m_TargetChart->GetPatchCount(), 16u);
    EXPECT_TRUE(it.m_TargetChartFromLink);
    it.SetDeviceLink(IterationTestIdentityLink(2));
    EXPECT_TRUE(it.m_TargetChart.IsEmpty());
    const qvCountedPointer<qvChartData> own = Chart({qvTestCmyk(0, 0, 0, 0)});
    it.SetTargetChart(own);
    it.SetDeviceLink(withChart);
    EXPECT_EQ(it.m_TargetChart.Get(), own.Get());
}

// The single-point step: no model, the gain, and the pure-black rule that
// keeps cyan, magenta and yellow of a pure-black source.
TEST(qvIterateCMYKPoint, Step) {
    const qvCountedPointer<qvForwardModel> model = IterationTestModel();
    qvIterateCMYKPoint point;
    qvDeviceCoord values = qvTestCmyk(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>(
                  [&] { point.Iterate({50, 0, 0}, values, {50, 0, 0}, values); }),
              "Destination model not specified");
    EXPECT_EQ(values[0], 0.1);
    EXPECT_TRUE(point.SetDestinationModel(model));
    EXPECT_EQ(point.m_CorrectionGain, 0.85);

    // A patch printed 2 L* too light: the new values print 0.85 x 2 darker.
    const qvDeviceCoord start = qvTestCmyk(0.4, 0.3, 0.3, 0.2);
    qvLabTriple lab;
    model->Evaluate(start, lab);
    values = start;
    point.Iterate({lab.L - 2.0, lab.a, lab.b}, start, lab, values);
    qvLabTriple after;
    model->Evaluate(values, after);
    EXPECT_NEAR(after.L, lab.L - 1.7, 0.02);
    EXPECT_NEAR(after.a, lab.a, 0.02);

    // Pure black with the rule: only black moves.
    qvDictionary options;
    options.AddSInt32("PureBlack", 1);
    point.ReadSettings(options);
    const qvDeviceCoord richBlack = qvTestCmyk(0.2, 0.15, 0.15, 0.6);
    model->Evaluate(richBlack, lab);
    values = richBlack;
    point.Iterate({lab.L - 1.5, lab.a, lab.b}, qvTestCmyk(0, 0, 0, 0.6), lab, values);
    EXPECT_EQ(values[0], 0.2);
    EXPECT_EQ(values[1], 0.15);
    EXPECT_EQ(values[2], 0.15);
    EXPECT_GT(values[3], 0.6);
}

// The ink limit inside the black bisection. On the neutral press a target of
// darkness 3.6 needs black when the old values have none. The free-black
// search overshoots to more black and less coloured ink than needed, and the
// bisection walks black back toward the old value as long as the target is
// still reached: without a limit down to where the coloured inks reach 1
// (3 + 2k² = 3.6); with a limit of 3.45 only down to where the ink sum
// c + m + y + k = 3.6 - 2k² + k meets it (2k² - k - 0.15 = 0).
TEST(qvIterateCMYKPoint, InkLimitInBlackBisection) {
    const qvCountedPointer<qvForwardModel> model(new IterateNeutralPressModel());
    const qvDeviceCoord old = qvTestCmyk(0.3, 0.3, 0.3, 0.0);
    qvLabTriple measured;
    model->Evaluate(old, measured);
    const double corrected = 100.0 - 15.0 * 3.6;
    // The step moves 0.85 of the way from the old colour to the target.
    const qvLabTriple target{measured.L + (corrected - measured.L) / 0.85, 0.0, 0.0};
    struct Case {
        double tac, black;
    };
    for (const Case& c : {Case{7.0, std::sqrt(0.3)}, Case{3.45, (1.0 + std::sqrt(2.2)) / 4.0}}) {
        SCOPED_TRACE(c.tac);
        qvIterateCMYKPoint point;
        ASSERT_TRUE(point.SetDestinationModel(model));
        qvDictionary options;
        options.AddDouble("TAC", c.tac, false);
        point.ReadSettings(options);
        qvDeviceCoord values = old;
        point.Iterate(target, old, measured, values);
        qvLabTriple lab;
        model->Evaluate(values, lab);
        EXPECT_NEAR(lab.L, corrected, qvIterateCMYKPoint::kReached);
        EXPECT_NEAR(values[3], c.black, 0.002);
        EXPECT_LE(values[0] + values[1] + values[2] + values[3], c.tac);
    }
}

// The radial-basis-function path: the corners no record holds are appended
// with no correction; a 0.999 value is no corner.
TEST(qvIterateCMYKDeviceLink, RBFCorners) {
    const qvCountedPointer<qvForwardModel> model = IterationTestModel();
    struct Case {
        const char* name;
        std::vector<qvDeviceCoord> extra;
        bool allCorners;
        size_t appended;
    };
    const std::vector<Case> cases = {
        {"all corners", {}, true, 0},
        {"no four-colour solid", {}, false, 1},
        {"0.999 is no corner", {qvTestCmyk(0.999, 1, 1, 1)}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qvDeviceCoord> patches = IterationTestGridPatches(2);
        if (!c.allCorners) patches.pop_back();
        patches.insert(patches.end(), c.extra.begin(), c.extra.end());
        patches.push_back(qvTestCmyk(0.5, 0.5, 0.5, 0.5));
        qvIterateCMYKDeviceLink it;
        it.SetProoferModel(model);
        it.SetTargetChart(IterationTestMeasure(patches, model));
        it.SetProofChart(IterationTestMeasure(patches, model));
        const qvICCProfilePtr link = IterationTestIdentityLink(5);
        it.SetDeviceLink(link);
        std::vector<qvIterationPatch> records;
        ASSERT_TRUE(it.ExtractCommonPatches(records));
        const size_t found = records.size();
        for (qvIterationPatch& r : records) r.m_DeviceDelta = qvTestCmyk(0, 0, 0, 0);
        const qvICCProfilePtr result = it.ApplyRBFCorrection(records);
        EXPECT_EQ(result.Get(), it.m_DeviceLink.Get());
        ASSERT_EQ(records.size() - found, c.appended);
        if (c.appended == 1) {
            EXPECT_EQ(records.back().m_TargetDevice.GetCoords(), qvTestCmyk(1, 1, 1, 1).GetCoords());
            EXPECT_EQ(records.back().m_TargetLab.L, records.back().m_ProofLab.L);
        }
        // No correction anywhere: the table is written back with its codes.
        const auto before = qvCountedPointerCast<qvICCLookupTableTag>(link->GetTag(0x41324230u));
        const auto after = qvCountedPointerCast<qvICCLookupTableTag>(result->GetTag(0x41324230u));
        std::vector<double> a, b;
        before->GetCLUT()->GetValues(a);
        after->GetCLUT()->GetValues(b);
        EXPECT_EQ(a, b);
    }
}

// A grid correction that fails (no standard layout) hands the pass to the
// radial-basis-function correction and is logged.
TEST(qvIterateCMYKDeviceLink, GridFailureIsLogged) {
    class Lines : public qvLogger {
    public:
        void Write(int32_t level, const std::string& line) override {
            if (level == 2) lines.push_back(line);
        }
        std::vector<std::string> lines;
    };
    const qvCountedPointer<qvForwardModel> model = IterationTestModel();
    const std::vector<qvDeviceCoord> patches = IterationTestGridPatches(2);
    qvIterateCMYKDeviceLink it;
    it.SetProoferModel(model);
    it.SetTargetChart(IterationTestMeasure(patches, model));
    it.SetProofChart(IterationTestMeasure(patches, IterationTestModel(2.0)));
    it.SetDeviceLink(IterationTestIdentityLink(3));
    auto* logger = new Lines;
    qvLogger::RegisterLogger(logger);
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(2);
    EXPECT_NO_THROW(it.Iterate());
    qvLogger::SetLevel(level);
    const std::vector<std::string> lines = logger->lines;
    qvLogger::RemoveAllLoggers();
    bool logged = false;
    for (const std::string& line : lines)
        logged = logged || line.find("Cannot determine common chart subset to use") != std::string::npos;
    EXPECT_TRUE(logged);
}

// The proofer model built on the worker from the link's 'SC06' corrects the
// link exactly as the same model built on the calling thread.
TEST(qvIterateCMYKDeviceLink, WorkerBuiltProoferModel) {
    const qvCountedPointer<qvForwardModel> model = IterationTestModel();
    const std::vector<qvDeviceCoord> patches = IterationTestGridPatches(3);
    const std::string text = IterationTestCGATS(patches, model);
    const qvCountedPointer<qvChartData> target = IterationTestMeasure(patches, model);
    const qvCountedPointer<qvChartData> proof = IterationTestMeasure(patches, IterationTestModel(2.0));
    auto table = [&](bool onWorker) {
        const qvICCProfilePtr link = IterationTestIdentityLink(5);
        link->SetTag(qvIterateCMYKDeviceLink::kDestinationChartTag, qvICCTextTag::Create(text.c_str()));
        qvIterateCMYKDeviceLink it;
        if (!onWorker) {
            qvCGATSReader reader;
            qvProgressFunction progress(0.0, 100.0);
            EXPECT_TRUE(it.SetProoferModel(
                qvForwardModelFactory::CreateFromChart(*reader.ReadChartDataFromString(text), progress, qvDictionary())));
        }
        it.SetTargetChart(target);
        it.SetProofChart(proof);
        it.SetDeviceLink(link);
        EXPECT_EQ(it.m_ProoferModelJob.m_Thread.IsEmpty(), !onWorker);
        std::vector<double> values;
        qvCountedPointerCast<qvICCLookupTableTag>(it.Iterate()->GetTag(0x41324230u))->GetCLUT()->GetValues(values);
        return values;
    };
    EXPECT_EQ(table(true), table(false));
}
