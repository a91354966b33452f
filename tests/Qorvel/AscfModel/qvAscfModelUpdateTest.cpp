#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "ForwardModels/qvTestModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvException.h"
#include "AscfTestPress.h"
#include "qvTestSupport.h"

namespace qvAscfModelUpdateTest {

typedef qvCountedPointer<qvSpectralReflectanceModel> ModelPtrTest;


// A press of n inks: N2 1.8, dot gains 0.12 + 0.02 s, identity curves;
// `adjust` changes it further.
qvCountedPointer<qvAscfModel> UpdModel(uint32_t n, const std::function<void(qvAscfModel&)>& adjust = {}) {
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, qvDeviceSpace(n)));
    model->SetBaseN2Factor(1.8);
    model->SetSpectralReflectanceModel(AscfTestPress(n));
    for (uint32_t s = 1; s <= n; ++s) model->SetDotGain(0.12 + 0.02 * s, s);
    if (adjust) adjust(*model);
    model->SetLinearSpaceInitialized(false);
    return model;
}

// Paper; every channel's ramp; each channel's tints over every other
// channel's tints and solid, and over the solids of every pair of others.
std::vector<qvDeviceCoord> UpdRows(uint32_t n) {
    std::vector<qvDeviceCoord> rows{qvDeviceCoord(n)};
    for (uint32_t c = 0; c < n; ++c) {
        for (double v : {0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}) {
            rows.emplace_back(n);
            rows.back()[c] = v;
        }
        for (uint32_t k = 0; k < n; ++k) {
            if (k == c) continue;
            for (double v : {0.3, 0.5, 0.7}) {
                for (double u : {0.4, 1.0}) {
                    rows.emplace_back(n);
                    rows.back()[c] = v;
                    rows.back()[k] = u;
                }
            }
            for (uint32_t j = k + 1; j < n; ++j) {
                if (j == c) continue;
                for (double v : {0.3, 0.5, 0.7}) {
                    rows.emplace_back(n);
                    rows.back()[c] = v;
                    rows.back()[k] = rows.back()[j] = 1.0;
                }
            }
        }
    }
    return rows;
}

// The builder trains on the rows as `truth` predicts them; its model is
// `start`.
void UpdPrepare(qvAscfModelBuilder& builder, qvAscfModel& truth, const qvCountedPointer<qvAscfModel>& start) {
    builder.m_Model = start;
    AscfTestTrain(builder, truth, UpdRows(truth.GetNumSeps()));
}

// The min-dot wrapping of the model, as a build makes it.
qvCountedPointer<qvDeviceCoordTransformation> UpdWrapping(const qvCountedPointer<qvAscfModel>& model) {
    qvAscfModelBuilder builder;
    builder.m_Model = qvCountedPointer<qvAscfModel>(new qvAscfModel(*model));
    builder.BuildChannelCurveTransformation();
    return builder.m_ChannelCurveTransformation;
}

double UpdMeanError(qvForwardModel& model, qvForwardModel& truth, const std::vector<qvDeviceCoord>& rows) {
    qvDeltaE2000Distance de00;
    double sum = 0.0;
    for (const qvDeviceCoord& d : rows) {
        qvLabTriple a, b;
        model.Evaluate(d, a);
        truth.Evaluate(d, b);
        sum += de00.Distance(a, b);
    }
    return sum / static_cast<double>(rows.size());
}

class UpdProgressLog : public qvProgressFunction {
public:
    UpdProgressLog() : qvProgressFunction(0.0, 100.0) {}
    void Update(const double& percent) override { reports.push_back(percent); }
    std::vector<double> reports;
};

void UpdExpectInvalidModel(qvAscfModelBuilder& builder, const qvCountedPointer<qvForwardModel>& model) {
    try {
        builder.InitializeFromModel(model);
        ADD_FAILURE() << "accepted";
    } catch (const qvArgumentInvalidException& e) {
        EXPECT_EQ(e.GetMessage(), "invalid inForwardModel");
    }
}

// ---------------------------------------------------------------------------
// Taking an existing model in

// The model itself and up to two wrapping levels are taken in as a private
// copy with its linear channel space off; a third level, another kind of
// model and no model are refused and leave the builder as it was.
TEST(qvAscfModelUpdate, InitializeFromModelUnwrapsTwoLevels) {
    const qvCountedPointer<qvAscfModel> ascf = UpdModel(2, [](qvAscfModel& m) {
        m.SetMinDot(0.01, 1);
        m.SetMinDotBump(0.02, 1);
        m.SetMinDot(0.03, 2);
        m.SetMinDotBump(0.03 + 0.5 / 255.0, 2);
    });
    const qvCountedPointer<qvDeviceCoordTransformation> curves = UpdWrapping(ascf);
    ascf->SetUseLinearChannelSpace(true);
    const qvCountedPointer<qvForwardModel> one(new qvTransformedForwardModel(curves, ascf));
    const qvCountedPointer<qvForwardModel> two(new qvTransformedForwardModel(curves, one));
    const qvCountedPointer<qvForwardModel> three(new qvTransformedForwardModel(curves, two));
    qvLabTriple before;
    ascf->Evaluate(qvTestCoord({0.3, 0.6}), before);
    for (const qvCountedPointer<qvForwardModel>& given :
         {qvCountedPointer<qvForwardModel>(ascf), one, two}) {
        qvAscfModelBuilder builder;
        builder.InitializeFromModel(given);
        ASSERT_FALSE(builder.m_Model.IsEmpty());
        EXPECT_NE(builder.m_Model.Get(), ascf.Get());
        EXPECT_FALSE(builder.m_Model->GetUseLinearChannelSpace());
        EXPECT_EQ(builder.m_NumChannels, 2u);
        EXPECT_EQ(builder.m_MaxNonZeroChannels, 2u);
        EXPECT_EQ(builder.m_MaxTotalCoverage, 2.0);
        ASSERT_EQ(builder.m_MinDots.size(), 3u);
        ASSERT_EQ(builder.m_MinDotBumps.size(), 3u);
        EXPECT_EQ(builder.m_MinDots[0], ascf->GetMinDot(0));
        EXPECT_DOUBLE_EQ(builder.m_MinDots[2], 0.03);
        EXPECT_DOUBLE_EQ(builder.m_MinDotBumps[1], 0.02);
        EXPECT_TRUE(builder.m_Discontinuous);
        // Changing the builder's copy leaves the caller's model alone.
        builder.m_Model->SetDotGain(0.35, 1);
        qvLabTriple after;
        ascf->Evaluate(qvTestCoord({0.3, 0.6}), after);
        EXPECT_EQ(after.L, before.L);
        EXPECT_TRUE(ascf->GetUseLinearChannelSpace());

        const qvAscfModel* held = builder.m_Model.Get();
        qvTestModel other({qvColorantCyan, qvColorantMagenta});
        for (const qvCountedPointer<qvForwardModel>& refused :
             {three, other.Clone(), qvCountedPointer<qvForwardModel>()}) {
            UpdExpectInvalidModel(builder, refused);
            EXPECT_EQ(builder.m_Model.Get(), held);
            EXPECT_EQ(builder.m_NumChannels, 2u);
        }
    }
    // Bumps within 1/255 of their min dots are no discontinuity.
    qvAscfModelBuilder builder;
    builder.InitializeFromModel(UpdModel(4, [](qvAscfModel& m) {
        for (uint32_t s = 1; s <= 4; ++s) m.SetMinDotBump(m.GetMinDot(s) + 0.5 / 255.0, s);
    }));
    EXPECT_FALSE(builder.m_Discontinuous);
    EXPECT_EQ(builder.m_MinDots.size(), 5u);
}

// ---------------------------------------------------------------------------
// Shared steps

TEST(qvAscfModelUpdate, PrepareAndFinishShareOneForm) {
    // A model without an original keeps itself as one; one with an original
    // keeps that.
    const qvCountedPointer<qvAscfModel> plain = UpdModel(2);
    const qvCountedPointer<qvAscfModel> updated = UpdModel(2, [](qvAscfModel& m) { m.SetDotGain(0.3, 1); });
    updated->SetOriginalAscf(plain);
    UpdProgressLog progress;
    for (const auto& [given, originalGain] : {std::pair{plain, plain->GetDotGain(1)}, std::pair{updated, 0.14}}) {
        qvAscfModelBuilder builder;
        builder.m_TrainingPatches.push_back(qvDeviceCoord(2));
        builder.m_TrainingLabs.emplace_back();
        builder.PrepareModelUpdate(given, true, &progress);
        ASSERT_FALSE(builder.m_Model->GetOriginalAscf().IsEmpty());
        EXPECT_DOUBLE_EQ(builder.m_Model->GetOriginalAscf()->GetDotGain(1), originalGain);
        EXPECT_TRUE(builder.m_Model->GetOriginalAscf()->GetOriginalAscf().IsEmpty());
        EXPECT_TRUE(builder.m_UpdateModelWithSpotBase);
        EXPECT_TRUE(builder.m_TrainingPatches.empty());
        EXPECT_TRUE(builder.m_TrainingLabs.empty());
        builder.SetProgress(42.0);
        builder.DetachProgress();
        builder.SetProgress(43.0);
        // Without an active min-dot bump the result is the builder's model.
        const qvCountedPointer<qvForwardModel> result = builder.FinishUpdatedModel();
        EXPECT_EQ(result.Get(), static_cast<qvForwardModel*>(builder.m_Model.Get()));
    }
    EXPECT_EQ(progress.reports, (std::vector<double>{42.0, 42.0}));
    EXPECT_TRUE(plain->GetOriginalAscf().IsEmpty());

    // An active bump wraps the model, switched to its linear channel space.
    qvAscfModelBuilder builder;
    builder.PrepareModelUpdate(UpdModel(2, [](qvAscfModel& m) { m.SetMinDotBump(m.GetMinDot(2) + 0.05, 2); }), false,
                               nullptr);
    const qvCountedPointer<qvForwardModel> result = builder.FinishUpdatedModel();
    const auto* wrapped = dynamic_cast<const qvTransformedForwardModel*>(result.Get());
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->GetForwardModel().Get(), static_cast<qvForwardModel*>(builder.m_Model.Get()));
    EXPECT_TRUE(builder.m_Model->GetUseLinearChannelSpace());
    EXPECT_FALSE(builder.m_UpdateModelWithSpotBase);
}

// ---------------------------------------------------------------------------
// Steps of the updates

TEST(qvAscfModelUpdate, ScanSeparationTintsCountsEnabledTints) {
    struct Case {
        const char* name;
        std::vector<double> values;  // of separation 1
        std::vector<bool> enabled;
        bool result, enough;
    };
    const std::vector<Case> cases = {
        {"no tints", {0.0, 1.0}, {true, true, true, true, true}, false, false},
        {"bounds are not tints", {1e-6, 0.999999}, {true, true, true, true, true}, false, false},
        {"just inside", {1.1e-6, 0.9999989}, {true, true, true, true, true}, true, false},
        {"five", {0.1, 0.2, 0.3, 0.4, 0.5}, {true, true, true, true, true}, true, false},
        {"six", {0.1, 0.2, 0.3, 0.4, 0.5, 0.5}, {true, true, true, true, true}, true, true},
        {"disabled", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {true, true, false, true, true}, false, false},
        {"list too short", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {true, true}, false, false},
        {"empty list", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvAscfModelBuilder builder;
        builder.m_EnabledChannels = c.enabled;
        std::vector<qvDeviceCoord> rows;
        for (double v : c.values) rows.push_back(qvTestCoord({0.5, v, 0.0, 0.0}));
        bool enough = true, fourth = true;
        EXPECT_EQ(builder.ScanSeparationTints(rows, enough, fourth, 1), c.result);
        EXPECT_EQ(enough, c.enough);
        EXPECT_FALSE(fourth);
    }
    qvAscfModelBuilder builder;
    builder.m_EnabledChannels.assign(5, true);
    bool enough = false, fourth = false;
    builder.ScanSeparationTints({qvTestCoord({0.0, 0.0, 0.0, 0.9999995})}, enough, fourth, 0);
    EXPECT_TRUE(fourth);
    // Three channels have no fourth value, and a separation beyond the
    // coordinates has no tints.
    EXPECT_FALSE(builder.ScanSeparationTints({qvTestCoord({0.5, 0.5, 1.0})}, enough, fourth, 3));
    EXPECT_FALSE(fourth);
}

// The refit touches the enabled separation only and brings its tone to the
// chart's.
TEST(qvAscfModelUpdate, RefitChannelCurvesFitsEnabledSeparations) {
    const qvCountedPointer<qvAscfModel> truth = UpdModel(2, [](qvAscfModel& m) {
        m.SetDotGain(0.24, 1);
        std::vector<double> in, out;
        m.GetChannelCurveValues(in, out, 1);
        for (size_t k = 1; k + 1 < out.size(); ++k) out[k] = std::min(0.99, in[k] + 0.02);
        m.SetChannelCurves2(in, out, 1);
    });
    qvAscfModelBuilder builder;
    UpdPrepare(builder, *truth, UpdModel(2));
    builder.m_EnabledChannels = {false, true, false};
    std::vector<qvDeviceCoord> ramp;
    for (double v = 0.05; v < 1.0; v += 0.1) ramp.push_back(qvTestCoord({v, 0.0}));
    const double before = UpdMeanError(*builder.m_Model, *truth, ramp);
    const double otherGain = builder.m_Model->GetDotGain(2);
    builder.RefitChannelCurves();
    const double after = UpdMeanError(*builder.m_Model, *truth, ramp);
    EXPECT_TRUE(builder.m_AllChannelsHaveTints);
    EXPECT_TRUE(builder.m_EnoughTints);
    EXPECT_TRUE(builder.m_Model->GetLinearSpaceInitialized());
    EXPECT_LT(after, 0.25 * before) << before << " -> " << after;
    EXPECT_EQ(builder.m_Model->GetDotGain(2), otherGain);
}

// One combination's RGB correction is fitted (the separation's tints over
// the solids of the combination's lower channels); combinations that hold
// the separation, or four or more separations, are left alone.
TEST(qvAscfModelUpdate, FitCombinationRGBCorrectionFitsOneCombination) {
    const std::array<double, 3> corr = {0.08, 0.04, -0.04};
    const qvCountedPointer<qvAscfModel> truth =
        UpdModel(3, [&](qvAscfModel& m) { m.SetDotGainRGBCorr(3, 3, corr, 0.5); });
    qvAscfModelBuilder builder;
    UpdPrepare(builder, *truth, UpdModel(3));
    builder.m_CurrentCombination = 3;
    const std::array<double, 3> start = builder.m_Model->GetDotGainRGBCorr(3, 3);
    builder.FitCombinationRGBCorrection(2);
    EXPECT_EQ(builder.m_ObjectiveMode, 7u);
    EXPECT_EQ(builder.m_SelectChannelLimit, 3u);
    EXPECT_FALSE(builder.m_SelectedPatches.empty());
    const std::array<double, 3> fitted = builder.m_Model->GetDotGainRGBCorr(3, 3);
    double startDistance = 0.0, fittedDistance = 0.0;
    for (int k = 0; k < 3; ++k) {
        startDistance += std::fabs(start[k] - corr[k]);
        fittedDistance += std::fabs(fitted[k] - corr[k]);
    }
    EXPECT_LT(fittedDistance, 0.5 * startDistance) << startDistance << " -> " << fittedDistance;

    struct Case {
        uint32_t channels, combination, separation;
    };
    for (const Case& c : {Case{3, 3, 0}, Case{3, 5, 2}, Case{5, 30, 0}}) {
        SCOPED_TRACE(c.combination);
        const qvCountedPointer<qvAscfModel> t = UpdModel(c.channels, [&](qvAscfModel& m) {
            m.SetDotGainRGBCorr(c.separation + 1, c.combination, corr, 0.5);
        });
        qvAscfModelBuilder b;
        UpdPrepare(b, *t, UpdModel(c.channels));
        b.m_CurrentCombination = c.combination;
        const std::array<double, 3> kept = b.m_Model->GetDotGainRGBCorr(c.separation + 1, c.combination);
        b.FitCombinationRGBCorrection(c.separation);
        EXPECT_EQ(b.m_Model->GetDotGainRGBCorr(c.separation + 1, c.combination), kept);
        EXPECT_EQ(b.m_CurrentInputChannel, c.separation);
    }
}

// ---------------------------------------------------------------------------
// The spectral refit

// A spectral chart of the given rows: the paper, and each row's spectrum
// from the spectra given per row.
qvCountedPointer<qvSpectralChartData> UpdSpectralChart(uint32_t n, const std::vector<qvDeviceCoord>& rows,
                                                      const std::vector<qvStdSpectrum>& spectra) {
    qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(3));
    EXPECT_TRUE(chart->SetSpectralData(qvDeviceSpace(n), rows, spectra));
    return chart;
}

qvCountedPointer<qvChartData> UpdLabChart(uint32_t n, const std::vector<qvDeviceCoord>& rows,
                                          const std::vector<qvLabTriple>& labs) {
    qvCountedPointer<qvChartData> chart(new qvChartData());
    EXPECT_TRUE(chart->SetLabData(qvDeviceSpace(n), rows, labs));
    return chart;
}

// A two-ink spectral model whose ink-film-thickness corrections all differ.
qvCountedPointer<qvSpectralReflectanceModel> UpdCorrected() {
    qvCountedPointer<qvSpectralReflectanceModel> model = AscfTestPress(2);
    for (uint32_t e = 0; e < 4; ++e) {
        for (uint32_t c = 0; c < 2; ++c) {
            qv1DHermiteInterpolator curve = model->GetInkFilmThicknessCorrCurve(c, e);
            std::vector<double> y(curve.GetNumKnots());
            for (size_t k = 0; k < y.size(); ++k) y[k] = 0.01 * (c + 1) + 0.001 * e + 0.0001 * k;
            const std::vector<double> x = curve.GetXArray();
            curve.SetKnots(x, y);
            model->SetInkFilmThicknessCorrCurve(c, e, curve);
        }
    }
    return model;
}

std::vector<double> UpdCurve(const qvSpectralReflectanceModel& model, uint32_t c, uint32_t e) {
    return model.GetInkFilmThicknessCorrCurve(c, e).GetYArray();
}

TEST(qvAscfModelUpdate, RefitForUpdateTakesPaperAndSolid) {
    const qvCountedPointer<qvSpectralReflectanceModel> model = UpdCorrected();
    const qvStdSpectrum paper = model->ComputeSpectrum(qvTestCoord({0, 0}));
    const qvStdSpectrum cyan = model->ComputeSpectrum(qvTestCoord({1, 0}));
    const qvStdSpectrum magenta = model->ComputeSpectrum(qvTestCoord({0, 1}));
    qvStdSpectrum yellow;
    qvTestModel::SolidSpectrum(qvColorantYellow, yellow);
    const std::vector<double> kept = UpdCurve(*model, 1, 3);
    qvSpectralConvert convert;

    // Charts that do not fit the model give no model.
    {
        qvSpectralReflectanceModelBuilder builder;
        const std::vector<qvLabTriple> labs(2, qvLabTriple{50, 0, 0});
        EXPECT_TRUE(builder.RefitForUpdate(model, *UpdLabChart(3, {qvDeviceCoord(3), qvTestCoord({1, 0, 0})}, labs), 0,
                                           false, false, "")
                        .IsEmpty());
        EXPECT_TRUE(builder.RefitForUpdate(model, *UpdLabChart(1, {qvTestCoord({0}), qvTestCoord({1})}, labs), 1, false,
                                           false, "")
                        .IsEmpty());
    }
    // A one-channel chart refits separation 0.
    {
        qvSpectralReflectanceModelBuilder builder;
        const ModelPtrTest refitted = builder.RefitForUpdate(
            model, *UpdSpectralChart(1, {qvTestCoord({0}), qvTestCoord({1})}, {paper, yellow}), 0, true, false, "");
        ASSERT_FALSE(refitted.IsEmpty());
        const qvStdSpectrum solid = refitted->ComputeSpectrum(qvTestCoord({1, 0}));
        for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(solid[j], yellow[j], 1e-9) << j;
    }
    // A chart without the solid is refused; without the paper, the model's
    // paper stands in.
    {
        qvSpectralReflectanceModelBuilder builder;
        try {
            builder.RefitForUpdate(model, *UpdSpectralChart(2, {qvTestCoord({0, 0}), qvTestCoord({0, 1})}, {paper, magenta}),
                                   0, false, false, "");
            ADD_FAILURE() << "accepted";
        } catch (const qvArgumentInvalidException& e) {
            EXPECT_EQ(e.GetMessage(), "Missing ink measurement in data");
        }
        const std::vector<qvLabTriple> labs = {convert.SpectralToLab(cyan)};
        const ModelPtrTest refitted = builder.RefitForUpdate(model, *UpdLabChart(2, {qvTestCoord({1, 0})}, labs), 0, false,
                                                             false, "");
        ASSERT_FALSE(refitted.IsEmpty());
        EXPECT_EQ(refitted->ComputeSpectrum(qvTestCoord({0, 0})), paper);
        qvDeltaE2000Distance de00;
        EXPECT_LT(de00.Distance(convert.SpectralToLab(refitted->ComputeSpectrum(qvTestCoord({1, 0}))), labs[0]), 0.5);
    }
    // The paper alone: the mean of the paper patches; the solids move with
    // the paper (by the ratio of the papers: each layer stays as it was);
    // no correction or name changes.
    {
        qvSpectralReflectanceModelBuilder builder;
        const qvStdSpectrum darker = paper * qvStdSpectrum(0.9);
        const qvStdSpectrum lighter = paper * qvStdSpectrum(0.94);
        const ModelPtrTest refitted = builder.RefitForUpdate(
            model,
            *UpdSpectralChart(2, {qvTestCoord({0, 0}), qvTestCoord({1, 0}), qvTestCoord({0, 0})}, {darker, yellow, lighter}), 0,
            false, true, "Renamed");
        ASSERT_FALSE(refitted.IsEmpty());
        const qvStdSpectrum p = refitted->ComputeSpectrum(qvTestCoord({0, 0}));
        for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(p[j], 0.92 * paper[j], 1e-9) << j;
        for (uint32_t e = 1; e <= 2; ++e) {
            for (uint32_t j = 0; j < 36; ++j) {
                EXPECT_NEAR(refitted->GetPrimarySpectrum(e)[j], 0.92 * model->GetPrimarySpectrum(e)[j], 1e-9) << e << " " << j;
                EXPECT_NEAR(refitted->GetAlphaSpectrum(e)[j], model->GetAlphaSpectrum(e)[j], 1e-3) << e << " " << j;
            }
        }
        EXPECT_EQ(UpdCurve(*refitted, 1, 3), kept);
        EXPECT_NE(refitted->GetDeviceSpace().GetColorantName(0), "Renamed");
    }
    // An unchanged solid keeps every correction; a solid of another colour
    // drops its own corrections over it and gives the other channel its
    // corrections without it. A name renames the separation.
    {
        qvSpectralReflectanceModelBuilder builder;
        const ModelPtrTest same = builder.RefitForUpdate(
            model, *UpdSpectralChart(2, {qvTestCoord({0, 0}), qvTestCoord({1, 0})}, {paper, cyan}), 0, true, false, "");
        for (uint32_t e = 0; e < 4; ++e) {
            for (uint32_t c = 0; c < 2; ++c) EXPECT_EQ(UpdCurve(*same, c, e), UpdCurve(*model, c, e)) << c << " " << e;
        }
        const ModelPtrTest other = builder.RefitForUpdate(
            model, *UpdSpectralChart(2, {qvTestCoord({0, 0}), qvTestCoord({1, 0})}, {paper, yellow}), 0, true, false,
            "Process Yellow");
        EXPECT_EQ(other->GetDeviceSpace().GetColorantName(0), "Process Yellow");
        EXPECT_EQ(other->GetDeviceSpace().GetColorant(0), model->GetDeviceSpace().GetColorant(0));
        qvGridIndices grid(2);
        grid.SetAllChannelsGridSpec({0.0, 1.0});
        for (uint32_t e = 0; e < 4; ++e) {
            std::vector<uint32_t> nodes = grid.GetNodeIndices(e);
            if (nodes[0] != 1) {
                for (uint32_t c = 0; c < 2; ++c) EXPECT_EQ(UpdCurve(*other, c, e), UpdCurve(*model, c, e));
                continue;
            }
            nodes[0] = 0;
            const uint32_t e0 = static_cast<uint32_t>(grid.GetElementIndex(nodes));
            for (double y : UpdCurve(*other, 0, e)) EXPECT_EQ(y, 0.0);
            EXPECT_EQ(UpdCurve(*other, 1, e), UpdCurve(*model, 1, e0)) << e;
        }
    }
    // A model of fifteen channels (flat corrections) takes its new solid
    // without walking its 2^15 overprints.
    {
        const qvCountedPointer<qvSpectralReflectanceModel> wide = AscfTestPress(15);
        std::vector<qvDeviceCoord> rows{qvDeviceCoord(15), qvDeviceCoord(15)};
        rows[1][14] = 1.0;
        qvSpectralReflectanceModelBuilder builder;
        const auto start = std::chrono::steady_clock::now();
        const ModelPtrTest refitted =
            builder.RefitForUpdate(wide, *UpdSpectralChart(15, rows, {paper, yellow}), 14, true, false, "");
        ASSERT_FALSE(refitted.IsEmpty());
        EXPECT_EQ(refitted->GetPrimarySpectrum(15), yellow);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    }
    // The model handed in is not changed.
    EXPECT_EQ(model->ComputeSpectrum(qvTestCoord({1, 0})), cyan);
    EXPECT_EQ(UpdCurve(*model, 1, 3), kept);
    EXPECT_TRUE(model->GetOriginalSpectralReflectanceModel().IsEmpty());
}

// ---------------------------------------------------------------------------
// Updating separations

// A press and the chart that measures it: paper, solids, each separation's
// ramp of `tints` levels and each pair of solids.
qvCountedPointer<qvChartData> UpdPressChart(qvAscfModel& press, uint32_t tints) {
    const uint32_t n = press.GetNumSeps();
    std::vector<qvDeviceCoord> rows{qvDeviceCoord(n)};
    for (uint32_t c = 0; c < n; ++c) {
        for (uint32_t t = 1; t <= tints; ++t) {
            rows.emplace_back(n);
            rows.back()[c] = static_cast<double>(t) / (tints + 1);
        }
        rows.emplace_back(n);
        rows.back()[c] = 1.0;
        for (uint32_t k = c + 1; k < n; ++k) {
            rows.emplace_back(n);
            rows.back()[c] = rows.back()[k] = 1.0;
        }
    }
    std::vector<qvLabTriple> labs(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) press.Evaluate(rows[i], labs[i]);
    return UpdLabChart(n, rows, labs);
}

TEST(qvAscfModelUpdate, UpdateSeparationBlendsByLikeness) {
    // The model's own chart with its cyan printed in its yellow: cyan's
    // likeness is gone, so its combination corrections fall back to its own
    // and the dot-gain grid nodes with cyan take their values without it.
    // With two tints the tone is not refitted.
    const qvCountedPointer<qvAscfModel> model = UpdModel(3, [](qvAscfModel& m) {
        m.SetDotGainRGBCorr(1, 0, {0.01, 0.02, 0.03}, 0.5);
        m.SetDotGainRGBCorr(1, 2, {0.09, -0.05, 0.04}, 0.6);
    });
    ASSERT_TRUE(model->HasMDDotGainGrids());
    const std::vector<double> knots = qvAscfModelBuilder::GetMDDotGainInterpKnots(*model, 0);
    ASSERT_GE(knots.size(), 3u);
    const std::vector<uint32_t> node = {1, 1, 0};
    std::vector<double> value(3);
    model->GetMDDotGainInterpKnotValue(node, value);
    model->SetMDDotGainInterpKnotValue(node, {value[0] + 0.05, value[1] + 0.04, value[2]});
    std::vector<double> without(3);
    model->GetMDDotGainInterpKnotValue({0, 1, 0}, without);

    const qvCountedPointer<qvAscfModel> yellowCyan = UpdModel(3, [](qvAscfModel& m) {
        qvCountedPointer<qvSpectralReflectanceModel> srm = m.GetSpectralReflectanceModel();
        std::vector<qvStdSpectrum> solids = {srm->GetPrimarySpectrum(3), srm->GetPrimarySpectrum(2),
                                             srm->GetPrimarySpectrum(3)};
        srm->SetPrimarySpectra(srm->GetPrimarySpectrum(0), solids);
        m.SetSpectralReflectanceModel(srm);
    });
    const qvCountedPointer<qvChartData> chart = UpdPressChart(*yellowCyan, 2);
    const double gain = model->GetDotGain(1);

    qvAscfModelBuilder builder;
    UpdProgressLog progress;
    builder.PrepareModelUpdate(model, false, &progress);
    builder.m_EnabledChannels.assign(4, true);
    builder.m_ProgressStart = 10.0;
    builder.m_ProgressEnd = 30.0;
    ASSERT_TRUE(builder.UpdateSeparation(*chart, 0, false, false, "", &progress));
    const qvAscfModel& m = *builder.m_Model;
    EXPECT_EQ(m.GetDotGain(1), gain);
    EXPECT_EQ(m.GetDotGainRGBCorr(1, 2), m.GetDotGainRGBCorr(1, 0));
    EXPECT_EQ(m.GetDotGainRGBCorrCenter(1, 2), 0.5);
    std::vector<double> after(3);
    builder.m_Model->GetMDDotGainInterpKnotValue(node, after);
    EXPECT_NEAR(after[0], knots[1], 1e-12);
    EXPECT_NEAR(after[1], without[1], 1e-12);
    EXPECT_EQ(builder.m_EnabledChannels, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(progress.reports.front(), 10.0);
    EXPECT_EQ(progress.reports.back(), 30.0);
    qvLabTriple lab, target, next;
    builder.m_Model->Evaluate(qvTestCoord({1, 0, 0}), lab);
    yellowCyan->Evaluate(qvTestCoord({1, 0, 0}), target);
    qvDeltaE2000Distance de00;
    EXPECT_LT(de00.Distance(lab, target), 1.0);
    // The model keeps its state before the update as its original; the next
    // separation is judged against the solids as they now stand.
    EXPECT_EQ(builder.m_Model->GetOriginalAscf()->GetDotGainRGBCorr(1, 2), model->GetDotGainRGBCorr(1, 2));
    ASSERT_FALSE(builder.m_SeparationReference.IsEmpty());
    ASSERT_TRUE(builder.m_SeparationReference->Evaluate(qvTestCoord({1, 0, 0}), next));
    EXPECT_EQ(next.L, lab.L);
    EXPECT_FALSE(builder.m_SeparationReference->Evaluate(qvTestCoord({0.5, 0, 0}), next));
}

// A paper-only update carries everything the model derives from its paper
// onto the new one: each separation's tint spectra move by the ratio of the
// papers (so they start at the new paper), and the N2 tone curves are those
// of the new paper and solids (building them again changes no colour).
TEST(qvAscfModelUpdate, PaperOnlyUpdateMovesTintsAndToneCurvesToTheNewPaper) {
    const qvCountedPointer<qvAscfModel> model = UpdModel(2);
    // A third tint node on each separation, halfway in reflectance.
    const qvCountedPointer<qvSpectralReflectanceModel> srm = model->GetSpectralReflectanceModel();
    const qvStdSpectrum oldPaper = srm->ComputeSpectrum(qvTestCoord({0, 0}));
    std::vector<std::vector<qvStdSpectrum>> before(2);
    for (uint32_t c = 0; c < 2; ++c) {
        const qvStdSpectrum solid = srm->ComputeSpectrum(c == 0 ? qvTestCoord({1, 0}) : qvTestCoord({0, 1}));
        before[c] = {oldPaper, (oldPaper + solid) * qvStdSpectrum(0.5), solid};
        model->SetSpectralChannelInterpolator({0.0, 0.5, 1.0}, before[c], c);
    }
    // The new stock is darker and yellower than the old.
    qvStdSpectrum newPaper;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) newPaper[j] = oldPaper[j] * (0.8 + 0.1 * j / 35.0);
    const qvStdSpectrum cyan = srm->ComputeSpectrum(qvTestCoord({1, 0}));
    const qvCountedPointer<qvSpectralChartData> chart =
        UpdSpectralChart(2, {qvTestCoord({0, 0}), qvTestCoord({1, 0})}, {newPaper, cyan});

    qvAscfModelBuilder builder;
    ASSERT_FALSE(builder.UpdateSeparation(model, *chart, 0, false, true, "New stock", nullptr).IsEmpty());
    qvAscfModel& updated = *builder.m_Model;
    EXPECT_EQ(updated.GetPaperBaseName(), "New stock");
    const qvStdSpectrum paper = updated.GetSpectralReflectanceModel()->ComputeSpectrum(qvTestCoord({0, 0}));
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) ASSERT_NEAR(paper[j], newPaper[j], 1e-9) << j;

    for (uint32_t c = 0; c < 2; ++c) {
        std::vector<double> nodes;
        std::vector<qvStdSpectrum> spectra;
        updated.GetSpectralChannelInterpolator(nodes, spectra, c);
        ASSERT_EQ(nodes, (std::vector<double>{0.0, 0.5, 1.0}));
        ASSERT_EQ(spectra.size(), 3u);
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j)
                EXPECT_NEAR(spectra[k][j], before[c][k][j] * newPaper[j] / oldPaper[j], 1e-9) << c << " " << k << " " << j;
        // The tints start at the new paper.
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) EXPECT_NEAR(spectra[0][j], newPaper[j], 1e-9) << j;
    }

    // The tone curves: a copy whose curves are built again from its own paper
    // and solids gives the same colours.
    qvAscfModel rebuilt(updated);
    ASSERT_TRUE(rebuilt.InitializeLinearDeviceCoordSpace(false));
    rebuilt.InitializeInverseLuts();
    qvLabTriple old, a, b;
    double moved = 0.0;
    for (const qvDeviceCoord& d : {qvTestCoord({0.1, 0}), qvTestCoord({0.3, 0}), qvTestCoord({0.5, 0.2}),
                                   qvTestCoord({0, 0.5}), qvTestCoord({0.7, 0.6}), qvTestCoord({0.9, 0.95})}) {
        ASSERT_TRUE(updated.Evaluate(d, a));
        ASSERT_TRUE(rebuilt.Evaluate(d, b));
        EXPECT_NEAR(a.L, b.L, 1e-9) << d[0] << " " << d[1];
        EXPECT_NEAR(a.a, b.a, 1e-9) << d[0] << " " << d[1];
        EXPECT_NEAR(a.b, b.b, 1e-9) << d[0] << " " << d[1];
        ASSERT_TRUE(model->Evaluate(d, old));
        moved = std::max(moved, std::fabs(a.L - old.L));
    }
    EXPECT_GT(moved, 1.0);  // the colours did follow the darker paper
}

// A drifted press is brought back by its chart: six tints or more refit the
// tone and the tint spectra, the min-dot wrapping comes back, the caller's
// model stays, and charts that do not fit fail.
TEST(qvAscfModelUpdate, UpdateModelFromChartFollowsTheChart) {
    const auto press = [](double gain, double bump) {
        return UpdModel(2, [=](qvAscfModel& m) {
            for (uint32_t s = 1; s <= 2; ++s) {
                m.SetDotGain(m.GetDotGain(s) + gain, s);
                m.SetMinDot(0.02, s);
                m.SetMinDotBump(0.02 + bump, s);
            }
        });
    };
    const qvCountedPointer<qvAscfModel> truth = press(0.06, 0.03);
    const qvCountedPointer<qvAscfModel> model = press(0.0, 0.03);
    const qvCountedPointer<qvChartData> chart = UpdPressChart(*truth, 7);
    const std::vector<qvDeviceCoord>& rows = chart->GetDeviceCoords();
    const qvCountedPointer<qvAscfModel> inner(new qvAscfModel(*model));
    inner->SetUseLinearChannelSpace(true);
    const qvCountedPointer<qvForwardModel> wrapped(new qvTransformedForwardModel(UpdWrapping(model), inner));
    const double before = UpdMeanError(*wrapped, *truth, rows);

    qvAscfModelBuilder builder;
    UpdProgressLog progress;
    const qvCountedPointer<qvForwardModel> result = builder.UpdateModelFromChart(wrapped, *chart, {}, false, &progress);
    const auto* outer = dynamic_cast<const qvTransformedForwardModel*>(result.Get());
    ASSERT_NE(outer, nullptr);
    EXPECT_TRUE(builder.m_Model->GetUseLinearChannelSpace());
    const double after = UpdMeanError(*result, *truth, rows);
    std::printf("drifted two-ink press: dE00 %.3f -> %.3f\n", before, after);
    EXPECT_LT(after, 0.3 * before);
    EXPECT_NEAR(builder.m_Model->GetDotGain(1), truth->GetDotGain(1), 0.03);
    std::vector<double> nodes;
    std::vector<qvStdSpectrum> spectra;
    builder.m_Model->GetSpectralChannelInterpolator(nodes, spectra, 1);
    EXPECT_EQ(nodes.size(), 9u);
    EXPECT_EQ(progress.reports.front(), 1.0);
    EXPECT_EQ(progress.reports.back(), 100.0);
    EXPECT_NE(std::find(progress.reports.begin(), progress.reports.end(), 50.0), progress.reports.end());
    // The caller's model is as it was, and the result refers back to it.
    EXPECT_EQ(UpdMeanError(*wrapped, *truth, rows), before);
    EXPECT_TRUE(model->GetOriginalAscf().IsEmpty());
    ASSERT_FALSE(builder.m_Model->GetOriginalAscf().IsEmpty());
    EXPECT_EQ(builder.m_Model->GetOriginalAscf()->GetDotGain(1), model->GetDotGain(1));

    // A chart of another channel count fails the separation and the update.
    const qvCountedPointer<qvChartData> three =
        UpdLabChart(3, {qvDeviceCoord(3), qvTestCoord({1, 0, 0})}, std::vector<qvLabTriple>(2, qvLabTriple{50, 0, 0}));
    qvAscfModelBuilder failing;
    EXPECT_THROW(failing.UpdateSeparation(*chart, 0, false, false, "", nullptr), qvNullPointerException);
    EXPECT_THROW(failing.UpdateModelFromChart(model, *three, {}, false, nullptr), qvUnknownException);
    failing.InitializeFromModel(model);
    EXPECT_FALSE(failing.UpdateSeparation(*three, 0, false, false, "", nullptr));
    EXPECT_THROW(failing.UpdateSeparation(model, *three, 0, false, false, "", nullptr), qvUnknownException);
    EXPECT_THROW(failing.UpdateSeparation(model, *chart, 2, false, false, "", nullptr), qvArgumentOutOfRangeException);
    // A cancelling progress function ends the update.
    class Cancel : public qvProgressFunction {
    public:
        void Update(const double& percent) override {
            if (percent > 20.0) throw qvCancelledException("", QV_HERE);
        }
    } cancel;
    EXPECT_THROW(failing.UpdateModelFromChart(model, *chart, {}, false, &cancel), qvCancelledException);

    // One separation of four, from a one-channel chart of its ramp: only its
    // flag is set.
    const qvCountedPointer<qvAscfModel> four = UpdModel(4);
    std::vector<qvDeviceCoord> ramp;
    std::vector<qvLabTriple> labs;
    for (double v : {0.0, 0.2, 0.4, 0.6, 1.0}) {
        ramp.push_back(qvTestCoord({v}));
        labs.emplace_back();
        four->Evaluate(qvTestCoord({0, v, 0, 0}), labs.back());
    }
    qvAscfModelBuilder one;
    const qvCountedPointer<qvForwardModel> updated =
        one.UpdateSeparation(four, *UpdLabChart(1, ramp, labs), 1, false, false, "", nullptr);
    EXPECT_EQ(updated.Get(), static_cast<qvForwardModel*>(one.m_Model.Get()));
    EXPECT_EQ(one.m_EnabledChannels, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_LT(UpdMeanError(*updated, *four, {qvTestCoord({0, 0.4, 0, 0}), qvTestCoord({0, 1, 0, 0})}), 0.5);
}

}  // namespace qvAscfModelUpdateTest
