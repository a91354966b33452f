#include "SpectralModels/qvSpectralKubelkaMunkModelBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvCellularForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvSpectralPressBChart.h"
#include "qvTestSupport.h"

namespace qvKubelkaMunkBuilderTest {

using namespace qvSpectralPressBChart;

qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

size_t FindIndex(const std::vector<qvDeviceCoord>& rows, const qvDeviceCoord& d) {
    return static_cast<size_t>(std::find(rows.begin(), rows.end(), d) - rows.begin());
}

qvStdSpectrum PressA(const qvDeviceCoord& d) {
    static qvTestModel model({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    qvStdSpectrum s;
    model.EvaluateSpectrum(d, s);
    return s;
}


qvDeviceCoord Node(uint64_t k, uint32_t n, const std::vector<double>& levels) {
    qvDeviceCoord d(n);
    for (uint32_t c = n; c-- > 0;) {
        d[c] = levels[k % levels.size()];
        k /= levels.size();
    }
    return d;
}

// The {0, 0.4, 1} nodes and single-channel ramps: 105 rows.
std::vector<qvDeviceCoord> NodeRows() {
    std::vector<qvDeviceCoord> r;
    for (uint64_t k = 0; k < 81; ++k) r.push_back(Node(k, 4, {0.0, 0.4, 1.0}));
    for (uint32_t c = 0; c < 4; ++c) {
        for (double v : {0.1, 0.2, 0.3, 0.55, 0.7, 0.85}) {
            qvDeviceCoord d(4);
            d[c] = v;
            r.push_back(d);
        }
    }
    return r;
}

// A small CMYK chart: the node rows and every 24th FOGRA39L training row.
const std::vector<qvDeviceCoord>& SmallRows() {
    static const std::vector<qvDeviceCoord> rows = [] {
        std::vector<qvDeviceCoord> r = NodeRows();
        if (std::filesystem::exists(kFogra)) {
            const std::vector<qvDeviceCoord>& training = FograRows().training;
            for (size_t k = 5; k < training.size(); k += 24) r.push_back(training[k]);
        }
        return r;
    }();
    return rows;
}

// A builder that records its stages (the freed parts and the chart's patch
// count) instead of running them, and can cancel through its progress.
class RecordingBuilder : public qvSpectralKubelkaMunkModelBuilder {
public:
    void RunOptimizationStage(const std::vector<bool>& mask, const ChartPtr& c, const ModelPtr& m,
                              qvCompositeParameterVector& p) override {
        std::string stage = std::to_string(c->GetPatchCount()) + ":";
        for (uint32_t k = 0; k < mask.size(); ++k) {
            if (mask[k]) stage += " " + std::to_string(k);
        }
        stages.push_back(stage);
        if (onStage) onStage();
        if (run) qvSpectralKubelkaMunkModelBuilder::RunOptimizationStage(mask, c, m, p);
    }
    void ComputeSpectralCorrectionGrid(const ModelPtr& m, const ChartPtr& c,
                                       const qvCountedPointer<qvCellularForwardModel>& r) override {
        stages.push_back("grid");
        if (onStage) onStage();
        if (run) qvSpectralKubelkaMunkModelBuilder::ComputeSpectralCorrectionGrid(m, c, r);
    }
    void Install(qvProgressFunction* progress) { m_ProgressFunction = progress; }
    std::vector<std::string> stages;
    std::function<void()> onStage;
    bool run = false;
};

// Raises qvCancelledException at the first report once armed.
class Canceller : public qvProgressFunction {
public:
    void Update(const double& percent) override {
        if (armed) throw qvCancelledException("Cancelled", QV_HERE);
        if (armAt > 0 && percent >= armAt) Arm();
    }
    void Arm() {
        if (armed) return;
        armed = true;
        armedAt = CpuSeconds();
    }
    bool armed = false;
    double armAt = 0;
    double armedAt = 0;
};

qvCountedPointer<qvSpectralKubelkaMunkForwardModel> InitialModel(qvSpectralKubelkaMunkModelBuilder& builder,
                                                                 const qvCountedPointer<qvSpectralChartData>& chart) {
    return qvCountedPointerCast<qvSpectralKubelkaMunkForwardModel>(builder.CreateInitialModel(chart));
}

TEST(qvSpectralKubelkaMunkModelBuilder, LayoutParametersAndMessages) {
    qvSpectralKubelkaMunkModelBuilder builder;
    EXPECT_TRUE(builder.useCellularModel && builder.optimizeTR015 && builder.optimizeCurves);
    EXPECT_EQ(builder.firstModelPart + builder.saundersonPart + builder.firstCurvePart, 0u);
    builder.SetPartLayout(4);
    EXPECT_EQ((std::vector<uint32_t>{builder.firstCurvePart, builder.firstTR015Part, builder.globalTR015Part,
                                     builder.saundersonPart, builder.firstModelPart}),
              (std::vector<uint32_t>{0, 4, 8, 9, 10}));

    const auto chart = Print(SmallRows(), PressA);
    const auto model = InitialModel(builder, chart);
    // Black reduces the other inks by 0.5, they reduce Black by 0.04.
    std::vector<double> initial;
    qvSpectralKubelkaMunkForwardModel::ExpandOverprints({0.1, 0.5, 0.04}, 4, initial);
    EXPECT_EQ(model->m_Overprints, initial);
    builder.InitChannelCurves(model, {0.0, 0.03, 0.1, 0.2, 0.4, 0.6, 0.85, 1.0});
    model->ResetChannelCurve(3, {0.0, 1.0});

    // All fixed on an empty vector; then part by part as the mask frees it.
    qvCompositeParameterVector p;
    builder.SetupParameterVector(std::vector<bool>(11, false), model, p);
    ASSERT_EQ(p.GetPartCount(), 11u);
    EXPECT_EQ(p.GetFreeCount(), 0u);
    struct Case {
        uint32_t part;
        std::vector<qvParameterStatus> statuses;
    };
    const uint32_t B = qvParameterBounded, F = qvParameterFixed;
    const Case cases[] = {
        {0, {F, B, B, B, B, B, B, F}},  // inner knots only
        {3, {F, F}},                    // a two-knot curve has nothing to free
        {5, {B, B, B}},                 // a channel's TR 015 curve
        {8, {B, F, F}},                 // the shared TR 015 curve: its first parameter
        {9, {F, F, B}},                 // Saunderson: Ri only
        {10, {F, B, B, B, B, F, B, B, B, B, F, B, B, B, B, F}},  // off the diagonal
    };
    for (const Case& c : cases) {
        std::vector<bool> mask(11, false);
        mask[c.part] = true;
        builder.SetupParameterVector(mask, model, p);
        ASSERT_EQ(p.GetPartCount(), 11u);
        std::vector<qvParameterStatus> statuses;
        for (uint32_t k = 0; k < p.GetPart(c.part).GetParameterCount(); ++k) {
            statuses.push_back(p.GetPart(c.part).GetStatus(k));
        }
        EXPECT_EQ(statuses, c.statuses) << c.part;
        EXPECT_EQ(p.GetFreeCount(), std::count(statuses.begin(), statuses.end(), B)) << c.part;
    }
    model->SetSaundersonCoefficients({0.3, -0.1, 1.2});
    EXPECT_EQ(model->m_SaundCoeff, (std::vector<double>{0.2, 0.0, 0.99}));
    model->SetCurveEffectiveValues(1, {0, 0.05, 0.12, 0.25, 0.42, 0.66, 0.9, 1});
    EXPECT_NEAR(model->GetCurveEffectiveValues(1)[5], 0.66, 1e-15);

    // Residuals: three per patch.
    const qvCountedPointer<qvChartData> cyan = qvSpectralChartBasedModelBuilder::SelectPatches(
        qvCountedPointer<qvChartData>(Print(NodeRows(), PressA)), [](const qvDeviceCoord& d) { return d[1] == 0 && d[2] == 0 && d[3] == 0 && d[0] < 0.9; });
    ASSERT_EQ(cyan->GetPatchCount(), 8u);
    builder.SetModel(model);
    builder.SetChart(cyan);
    std::vector<double> r;
    builder.Residuals(p, r);
    EXPECT_EQ(r.size(), 24u);
    EXPECT_EQ(builder.evaluationCount, 1u);
    if (qvAllocationCountingAvailable()) {
        std::vector<bool> curve(11, false);
        curve[0] = curve[8] = curve[9] = curve[10] = true;
        builder.SetupParameterVector(curve, model, p);
        builder.Residuals(p, r);
        EXPECT_EQ(qvAllocationsOf([&] { builder.Residuals(p, r); }), 0);
    }

    // The patch tests.
    using B2 = qvSpectralChartBasedModelBuilder;
    EXPECT_TRUE(B2::IsPrimaryOrSingleColorant(Coord({0.5, 0, 0, 0})));
    EXPECT_TRUE(B2::IsPrimaryOrSingleColorant(Coord({1, 1, 0, 0})));
    EXPECT_FALSE(B2::IsPrimaryOrSingleColorant(Coord({0.5, 0.5, 0, 0})));
    EXPECT_TRUE(B2::IsAtMostOneColorant(Coord({0, 0, 0, 0})));
    EXPECT_TRUE(B2::HasExtraColorant(Coord({0, 0, 0, 0, 0.1})));
    EXPECT_FALSE(B2::HasExtraColorant(Coord({1, 1, 1, 1})));

    // Lookups, messages, and a free mask too short for the Saunderson part.
    const qvCountedPointer<qvChartData> twice = Print({Coord({0, 0, 0, 0}), Coord({1, 0, 0, 0}), Coord({1, 0, 0, 0})}, PressA);
    EXPECT_EQ(B2::FindPatchIndex(Coord({1, 0, 0, 0}), twice), 1u);
    const auto noSolid = Print({Coord({0, 0, 0, 0}), Coord({1, 0, 0, 0}), Coord({0, 1, 0, 0}), Coord({0, 0, 1, 0})}, PressA);
    const auto noPaper = Print({Coord({0, 0, 0, 1}), Coord({1, 0, 0, 0}), Coord({0, 1, 0, 0}), Coord({0, 0, 1, 0})}, PressA);
    struct Message {
        std::function<void()> call;
        int32_t code;
        const char* text;
    };
    qvCompositeParameterVector q;
    const Message messages[] = {
        {[&] { B2::FindPatchIndex(Coord({1, 0, 0}), twice); }, 28, "Can't find input patch"},
        {[&] { builder.CreateInitialModel(noSolid); }, 27, "Chart missing required patches"},
        {[&] { builder.CreateInitialModel(noPaper); }, 28, "Can't find input patch"},
        {[&] { builder.SetupParameterVector(std::vector<bool>(11, false), B2::ModelPtr(), q); }, 27, "Invalid model type"},
        {[&] { builder.SetupParameterVector(std::vector<bool>(8, false), model, q); }, 27, "Invalid free mask"},
        {[&] { builder.ComputeSpectralCorrectionGrid(B2::ModelPtr(), cyan, {}); }, 28, "Null parameter specified"},
        {[&] { builder.ComputeSpectralCorrectionGrid(model, B2::ChartPtr(), {}); }, 28, "Null parameter specified"},
    };
    for (const Message& m : messages) {
        EXPECT_EQ(Failure(m.call), std::make_pair(m.code, std::string(m.text))) << m.text;
    }
    // A colorimetric chart is no chart for a spectral build.
    qvChartData colorimetric;
    colorimetric.SetLabData(qvDeviceSpace::CMYKSpace, cyan->GetDeviceCoords(), cyan->GetLabValues());
    qvProgressFunction progress;
    EXPECT_EQ(Failure([&] { builder.BuildForwardModel(colorimetric, progress); }).first, 20);

    // Under a discontinuity at 0.1 in channel 0 that channel's curve gets a
    // first knot at 0 and the transformed 0.1 + 0.9 k for the eight knots k.
    RecordingBuilder straightened;
    straightened.SetDiscontinuities(qvDeviceSpace::CMYKSpace, true, {0.1, 0.0, 0.0, 0.0}, {0.03, 0.0, 0.0, 0.0});
    const std::vector<double> knots = {0.0, 0.03, 0.1, 0.2, 0.4, 0.6, 0.85, 1.0};
    straightened.InitChannelCurves(model, knots);
    const std::vector<double>& x = model->m_Curves[0].GetXArray();
    ASSERT_EQ(x.size(), 9u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_NEAR(x[1], 0.03, 1e-12);
    EXPECT_NEAR(x[8], 1.0, 1e-12);
    for (size_t k = 2; k < 9; ++k) EXPECT_GT(x[k], x[k - 1]);
    EXPECT_EQ(model->m_Curves[1].GetXArray().size(), 9u);
    EXPECT_NEAR(model->m_Curves[1].GetXArray()[1], 1e-6, 1e-12) << "raised to 1e-6";

    // A mask of exactly saundersonPart entries counts the Saunderson part as not freed.
    builder.SetupParameterVector(std::vector<bool>(9, true), model, q);
    EXPECT_EQ(q.GetPart(9).GetFreeCount(), 0u);
}

TEST(qvSpectralKubelkaMunkModelBuilder, OverprintStageFreesThePrintedPairs) {
    // C+M and M+Y at 100 % but no C+Y; 1/1/0.5/0 and a duplicate paper.
    std::vector<qvDeviceCoord> rows = {Coord({0, 0, 0, 0}), Coord({1, 0, 0, 0}), Coord({0, 1, 0, 0}),
                                       Coord({0, 0, 1, 0}), Coord({0, 0, 0, 1}), Coord({1, 1, 0, 0}),
                                       Coord({0, 1, 1, 0}), Coord({1, 1, 0.5, 0}), Coord({0, 0, 0, 0}),
                                       Coord({0.5, 0.5, 0.5, 0.5})};
    RecordingBuilder builder;
    const auto chart = Print(rows, PressA);
    const auto model = InitialModel(builder, chart);
    model->m_Overprints = {0.1, 0.5, 0.04};  // the compact form is expanded for the fit
    qvCompositeParameterVector p;
    builder.OptimizeModel(model, chart, p);
    std::vector<bool> expected(16, false);
    expected[1] = expected[4] = expected[6] = expected[9] = true;
    EXPECT_EQ(builder.freeOverprints, expected);
    // Paper, four solids and two overprints, once each; then the whole chart.
    EXPECT_EQ(builder.stages, (std::vector<std::string>{"7: 10", "10: 9"}));
    EXPECT_EQ(p.GetPart(10).GetParameterCount(), 16u);
}

TEST(qvSpectralKubelkaMunkModelBuilder, StagesAndMasksPerSetting) {
    struct Setting {
        const char* name;
        std::function<void(RecordingBuilder&)> set;
        uint32_t channels;
        std::vector<std::string> stages;
    };
    // Patch counts: 33 one-colorant patches (paper included), 105 in all,
    // chart; a pre-model this chart does not support is left out.
    const Setting settings[] = {
        {"defaults", [](RecordingBuilder&) {}, 4,
         {"16: 10", "33: 8 9", "105: 4 5 6 7", "105: 9", "105: 4 5 6 7 9", "16: 10", "105: 9", "105: 0 1 2 3"}},
        {"no TR 015", [](RecordingBuilder& b) { b.optimizeTR015 = false; }, 4,
         {"16: 10", "105: 9", "16: 10", "105: 9", "105: 0 1 2 3"}},
        {"no curves", [](RecordingBuilder& b) { b.optimizeCurves = false; }, 4,
         {"16: 10", "33: 8 9", "105: 4 5 6 7", "105: 9", "105: 4 5 6 7 9", "16: 10", "105: 9"}},
    };
    for (const Setting& s : settings) {
        RecordingBuilder builder;
        s.set(builder);
        qvProgressFunction progress;
        builder.BuildForwardModel(*Print(NodeRows(), PressA), progress);
        EXPECT_EQ(builder.stages, s.stages) << s.name;
        // The failed pre-model is left out of this build only.
        EXPECT_TRUE(builder.useCellularModel);
    }

    // A chart the cellular builder supports (its pre-model takes seconds: at
    // full size only): the curves of the process channels before the
    // correction grid, and the grid itself.
    const auto compact = Print(qvEngineStandardCharts().CreateChartInkings("CMYK Compact chart"), PressA);
    if (Full()) {
        RecordingBuilder builder;
        qvProgressFunction progress;
        builder.BuildForwardModel(*compact, progress);
        EXPECT_EQ(builder.stages, (std::vector<std::string>{"16: 10", "219: 8 9", "630: 4 5 6 7", "630: 9", "630: 4 5 6 7 9",
                                                            "16: 10", "630: 9", "630: 0 1 2 3", "grid",
                                                            "630: 0 1 2 3"}));
    }
    // A cancellation inside the pre-model ends the build.
    RecordingBuilder cancelled;
    Canceller cancel;
    cancel.armAt = 3.0;
    EXPECT_EQ(Failure([&] { cancelled.BuildForwardModel(*compact, cancel); }).first, 14);
    EXPECT_TRUE(cancelled.stages.empty());
    EXPECT_LT(CpuSeconds() - cancel.armedAt, 0.1);
}

// The Kubelka-Munk model of press A's paper and solids (no fit), its chart
// on a node grid, and a cellular reference with its Lab values at its nodes.
struct GridCase {
    RecordingBuilder builder;
    qvCountedPointer<qvSpectralKubelkaMunkForwardModel> model;
    qvCountedPointer<qvCellularForwardModel> reference;
    qvGridIndices grid{4};

    explicit GridCase(double lightnessShift) {
        builder.run = true;
        std::vector<qvDeviceCoord> rows;
        for (uint64_t k = 0; k < 81; ++k) rows.push_back(Node(k, 4, {0.0, 0.4, 1.0}));
        model = InitialModel(builder, Print(rows, PressA));
        model->m_Overprints = {0.1, 0.3, 0.04};
        model->Update();
        grid.SetAllChannelsGridSpec({0.0, 0.5, 1.0});
        std::vector<qvLabTriple> labs;
        for (uint64_t k = 0; k < grid.GetNumElements(); ++k) {
            qvLabTriple lab;
            model->Evaluate(Node(k, 4, {0.0, 0.5, 1.0}), lab);
            lab.L += lightnessShift;
            labs.push_back(lab);
        }
        reference = qvCountedPointer<qvCellularForwardModel>(new qvCellularForwardModel(qvDeviceSpace::CMYKSpace));
        reference->SetGrid(grid, labs);
    }
    // The chart of the model's own spectra at the coarse nodes.
    qvCountedPointer<qvChartData> OwnChart() {
        std::vector<qvDeviceCoord> rows;
        for (uint64_t k = 0; k < 81; ++k) rows.push_back(Node(k, 4, {0.0, 0.4, 1.0}));
        return Print(rows, [&](const qvDeviceCoord& d) {
            qvStdSpectrum s;
            model->EvaluateSpectrum(d, s);
            return s;
        });
    }
};

TEST(qvSpectralKubelkaMunkModelBuilder, CorrectionGrid) {
    // A chart and a reference made from the model itself change nothing.
    GridCase same(0.0);
    const auto own = same.OwnChart();
    same.builder.ComputeSpectralCorrectionGrid(same.model, own, same.reference);
    EXPECT_EQ(same.model->m_SpecCorr.GetGrid().GetNumElements(), 81u);
    EXPECT_EQ(same.model->m_SpecCorr.GetGrid().GetChannelGridSpec(2), (std::vector<double>{0.0, 0.5, 1.0}));
    for (double v : same.model->m_SpecCorr.GetKnotValues()) EXPECT_NEAR(v, 1.0, 1e-9);

    // The reference 2 L* lighter: the visited nodes follow by f = 1 at K = 0,
    // 0.775 at K = 0.5 and 0.4 at K = 1; the paper and single solids stay.
    GridCase lighter(2.0);
    std::vector<qvLabTriple> before;
    for (uint64_t k = 0; k < 81; ++k) {
        qvLabTriple lab;
        lighter.model->Evaluate(Node(k, 4, {0.0, 0.5, 1.0}), lab);
        before.push_back(lab);
    }
    lighter.builder.ComputeSpectralCorrectionGrid(lighter.model, lighter.OwnChart(), lighter.reference);
    for (uint64_t k = 0; k < 81; ++k) {
        const qvDeviceCoord d = Node(k, 4, {0.0, 0.5, 1.0});
        uint32_t printed = 0, solid = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            printed += d[c] != 0.0;
            solid += d[c] == 1.0;
        }
        qvLabTriple lab;
        lighter.model->Evaluate(d, lab);
        const double f = 1.0 - 0.6 * d[3] * d[3] * (2.0 - d[3]);
        const double expected = printed == 0 || (printed == 1 && solid == 1) ? 0.0 : 2.0 * f;
        EXPECT_NEAR(lab.L - before[k].L, expected, 0.2) << k;
    }

    // The coarse pass: a chart without a node fails; a Lab chart is fitted.
    struct Case {
        std::function<bool(const qvDeviceCoord&)> keep;
        bool spectral;
        const char* failure;
    };
    const Case cases[] = {
        {[](const qvDeviceCoord& d) { return !(d[0] == 0.4 && d[1] == 0.0 && d[2] == 0.0 && d[3] == 0.0); }, true,
         "Can't find input patch"},
        {[](const qvDeviceCoord&) { return true; }, false, ""},
    };
    for (const Case& c : cases) {
        GridCase g(0.0);
        std::vector<qvDeviceCoord> rows;
        for (uint64_t k = 0; k < 81; ++k) {
            if (c.keep(Node(k, 4, {0.0, 0.4, 1.0}))) rows.push_back(Node(k, 4, {0.0, 0.4, 1.0}));
        }
        const auto spectral = Print(rows, PressA);
        qvCountedPointer<qvChartData> chart = spectral;
        if (!c.spectral) {
            chart = qvCountedPointer<qvChartData>(new qvChartData());
            chart->SetLabData(qvDeviceSpace::CMYKSpace, rows, spectral->GetLabValues());
        }
        const std::vector<double> old = g.model->m_SpecCorr.GetKnotValues();
        EXPECT_EQ(Failure([&] { g.builder.ComputeSpectralCorrectionGrid(g.model, chart, {}); }).second,
                  c.failure);
        if (*c.failure != 0) {
            EXPECT_EQ(g.model->m_SpecCorr.GetKnotValues(), old);
            continue;
        }
        // The correction pulls the model towards press A's Lab at the 0.4 nodes.
        const qvLabTriple& aim = spectral->GetLabValues()[FindIndex(rows, Coord({0.4, 0.4, 0, 0}))];
        qvLabTriple lab;
        GridCase plain(0.0);
        plain.model->Evaluate(Coord({0.4, 0.4, 0, 0}), lab);
        const double before = qvDistanceMeasure().Distance(lab, aim);
        g.model->Evaluate(Coord({0.4, 0.4, 0, 0}), lab);
        EXPECT_LT(qvDistanceMeasure().Distance(lab, aim), 0.5 * before);
        // A second pass keeps the coarse correction: nothing changes.
        const std::vector<double> coarse = g.model->m_SpecCorr.GetKnotValues();
        g.builder.ComputeCoarseSpectralCorrection(g.model, chart);
        EXPECT_EQ(g.model->m_SpecCorr.GetKnotValues(), coarse);
    }
}

// The CPU time from the request to the cancellation, for a request at the
// start of every stage of a build (and the correction grid on its own).
TEST(qvSpectralKubelkaMunkModelBuilder, CancelsPromptlyInEveryStage) {
    const auto chart = Print(NodeRows(), PressA);
    // Eight stages without the pre-model (the chart does not support it).
    for (size_t stage = 0; stage < 8; ++stage) {
        RecordingBuilder builder;
        builder.run = true;
        Canceller cancel;
        builder.onStage = [&] {
            if (builder.stages.size() == stage + 1) cancel.Arm();
        };
        EXPECT_EQ(Failure([&] { builder.BuildForwardModel(*chart, cancel); }).first, 14) << stage;
        EXPECT_LT(CpuSeconds() - cancel.armedAt, 0.1) << builder.stages.back();
    }
    GridCase g(2.0);
    Canceller cancel;
    g.builder.Install(&cancel);
    g.builder.SetProgressStepSize(1.0, 0.1);
    cancel.Arm();
    EXPECT_EQ(Failure([&] { g.builder.ComputeSpectralCorrectionGrid(g.model, g.OwnChart(), g.reference); }).first, 14);
    EXPECT_LT(CpuSeconds() - cancel.armedAt, 0.1);
}

std::string Saved(const qvForwardModel& model) {
    qvDictionary d;
    model.Save(d);
    return DictionaryText(d);
}

TEST(qvSpectralKubelkaMunkModelBuilder, ThreadsGiveTheSameModel) {
    const auto chart = Print(NodeRows(), PressB);
    qvCountedPointer<qvForwardModel> models[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            qvSpectralKubelkaMunkModelBuilder builder;
            qvProgressFunction progress;
            models[t] = builder.BuildForwardModel(*chart, progress);
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_FALSE(models[0].IsEmpty() || models[1].IsEmpty());
    EXPECT_EQ(Saved(*models[0]), Saved(*models[1]));

    // Four workers on clones match one thread bit for bit.
    const std::vector<qvDeviceCoord>& rows = SmallRows();
    std::vector<qvLabTriple> one(rows.size()), four(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) models[0]->Evaluate(rows[k], one[k]);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            const qvCountedPointer<qvForwardModel> clone = models[0]->Clone();
            for (size_t k = w; k < rows.size(); k += 4) clone->Evaluate(rows[k], four[k]);
        });
    }
    for (std::thread& t : workers) t.join();
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(std::memcmp(&one[k], &four[k], sizeof(qvLabTriple)), 0) << k;
    }
}

// The known presses on FOGRA39L's rows (the full chart with
// QV_SPECTRAL_FULL=1, a small chart otherwise), beside the cellular model.
TEST(qvSpectralKubelkaMunkModelBuilder, KnownPresses) {
    if (!std::filesystem::exists(kFogra) || !std::filesystem::exists(kIT873)) GTEST_SKIP() << "no FOGRA39L";
    struct Press {
        const char* name;
        qvStdSpectrum (*press)(const qvDeviceCoord&);
        bool cellular;
        double mean, max, rms;  // bounds at full size
    };
    const Press presses[] = {
        {"A", PressA, true, 0.3, 1.5, 0.003},
        {"A without the pre-model", PressA, false, 0.15, 0.8, 1.0},
        {"B", PressB, true, 1.0, 4.0, 1.0},
    };
    const Rows& rows = FograRows();
    for (const Press& p : presses) {
        if (!Full() && p.cellular) continue;
        const auto chart = Print(Full() ? rows.training : SmallRows(), p.press);
        qvSpectralKubelkaMunkModelBuilder builder;
        builder.useCellularModel = p.cellular;
        qvProgressFunction progress;
        const double start = CpuSeconds();
        const qvCountedPointer<qvForwardModel> model = builder.BuildForwardModel(*chart, progress);
        const double seconds = CpuSeconds() - start;
        const Figures f = Score(*model, rows.holdOut, p.press);
        std::printf("press %s: %.1f s CPU, hold-out dE00 mean %.3f max %.3f, reflectance RMS %.5f\n", p.name,
                    seconds, f.mean, f.max, f.rms);
        if (Full()) {
            // The cellular model of the same chart, once per press.
            static std::map<qvStdSpectrum (*)(const qvDeviceCoord&), Figures> cellular;
            if (cellular.count(p.press) == 0) {
                const qvCountedPointer<qvForwardModel> cell = qvForwardModelFactory::CreateFromChart(*chart, progress);
                cellular[p.press] = Score(*cell, rows.holdOut, p.press);
            }
            const Figures& c = cellular[p.press];
            std::printf("  cellular model: mean %.3f max %.3f\n", c.mean, c.max);
            EXPECT_LE(f.mean, p.mean) << p.name;
            EXPECT_LE(f.max, p.max) << p.name;
            EXPECT_LE(f.rms, p.rms) << p.name;
        } else {
            // The small chart: a fit, if a coarser one.
            EXPECT_LE(f.mean, 1.0) << p.name;
            EXPECT_LE(f.max, 3.0) << p.name;
        }
    }
}

}  // namespace qvKubelkaMunkBuilderTest
