/*
 * Drives the steps by which qvAscfModelBuilder updates an existing model: taking it in, preparing
 * and finishing it, scanning a chart for tints, and refitting channel curves or one combination's
 * RGB correction. The fitting tests use no measurements. A truth model with known parameters
 * predicts the Lab values of a synthetic chart, the builder starts from a plain model, and the fit
 * has to move toward the truth. The helpers fill the builder's members directly, so a single step
 * can run without a whole build before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvAscfModelBuilder.h"
#include "ForwardModels/qvSpectralReflectanceModelBuilder.h"
#include "ForwardModels/qvTestModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvException.h"

namespace qvAscfModelUpdateTest {

const qvColorant kUpdInks[4] = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack};

// Builds a new reflectance model on every call, so no two test models share one through the
// counted pointer.
qvCountedPointer<qvSpectralReflectanceModel> UpdPress(uint32_t n) {
    qvCountedPointer<qvSpectralReflectanceModel> press(new qvSpectralReflectanceModel(qvDeviceSpace(n)));
    std::vector<qvStdSpectrum> solids(n);
    // Inks repeat after four: with n = 5, channel 4 takes index 4 % 4 = 0 and becomes a second
    // cyan.
    for (uint32_t c = 0; c < n; ++c) qvTestModel::SolidSpectrum(kUpdInks[c % 4], solids[c]);
    press->SetPrimarySpectra(qvTestModel::PaperSpectrum(), solids);
    return press;
}

// A press of n inks: N2 1.8, dot gains 0.12 + 0.02 s, identity curves;
// `adjust` changes it further.
qvCountedPointer<qvAscfModel> UpdModel(uint32_t n, const std::function<void(qvAscfModel&)>& adjust = {}) {
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, qvDeviceSpace(n)));
    model->SetBaseN2Factor(1.8);
    model->SetSpectralReflectanceModel(UpdPress(n));
    // Separations count from 1 here, while coordinates count channels from 0. Separation 1 gets
    // 0.14 and separation 2 gets 0.16; a later test expects that 0.14 by value.
    for (uint32_t s = 1; s <= n; ++s) model->SetDotGain(0.12 + 0.02 * s, s);
    // Runs after the defaults so that it can override them. The flag is cleared after it, so the
    // model is handed out with its linear space marked as not initialized, whatever `adjust` did.
    if (adjust) adjust(*model);
    model->SetLinearSpaceInitialized(false);
    return model;
}

// The length of the list sets the channel count, so {0.3, 0.6} is a two-channel coordinate with
// channel 0 at 0.3.
qvDeviceCoord UpdCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Paper; every channel's ramp; each channel's tints over every other
// channel's tints and solid, and over the solids of every pair of others.
std::vector<qvDeviceCoord> UpdRows(uint32_t n) {
    // A new coordinate stands for paper, so each row below sets just the channels that carry ink.
    // The chart has 35 rows for n = 2, that is 1 + 2 * (11 + 6), and 79 for n = 3, that is 1 + 3 *
    // (11 + 12 + 3).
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
            // Starting at k + 1 takes each pair once. For n = 3 and c = 0 the only pair is (1, 2),
            // which adds three rows.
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
    const uint32_t n = truth.GetNumSeps();
    // The pointer is shared, not the model copied: a fit changes `start` itself, so callers pass a
    // model made for this purpose.
    builder.m_Model = start;
    builder.m_NumChannels = n;
    builder.m_MaxNonZeroChannels = n;
    builder.m_NumCombinations = truth.GetNumPermutations();
    builder.m_TrainingPatches = UpdRows(n);
    // Labs are refilled in row order, so entry i of m_TrainingLabs belongs to entry i of
    // m_TrainingPatches.
    builder.m_TrainingLabs.clear();
    for (const qvDeviceCoord& d : builder.m_TrainingPatches) {
        qvLabTriple lab;
        EXPECT_TRUE(truth.Evaluate(d, lab));
        builder.m_TrainingLabs.push_back(lab);
    }
    builder.m_NumTrainingPatches = static_cast<uint32_t>(builder.m_TrainingPatches.size());
    // The loop goes over addresses because a braced list of the coordinates themselves would hold
    // copies, and the builder's members would stay as they were.
    for (qvDeviceCoord* limits : {&builder.m_SelectExcludeLow, &builder.m_SelectExcludeHigh, &builder.m_SelectMin,
                                  &builder.m_SelectMax}) {
        *limits = qvDeviceCoord(n);
    }
}

// The min-dot wrapping of the model, as a build makes it.
qvCountedPointer<qvDeviceCoordTransformation> UpdWrapping(const qvCountedPointer<qvAscfModel>& model) {
    qvAscfModelBuilder builder;
    // The builder works on a copy-constructed model, not on the caller's object. Only the
    // transformation leaves this function, kept alive by its counted pointer.
    builder.m_Model = qvCountedPointer<qvAscfModel>(new qvAscfModel(*model));
    builder.BuildChannelCurveTransformation();
    return builder.m_ChannelCurveTransformation;
}

// Averages the CIEDE2000 difference between the two models over the rows. `rows` must not be
// empty, since 0.0 / 0.0 gives NaN.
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

// Keeps every reported value in order, so a test can compare the whole sequence and notice a
// report that should not have come.
class UpdProgressLog : public qvProgressFunction {
public:
    UpdProgressLog() : qvProgressFunction(0.0, 100.0) {}
    void Update(const double& percent) override { reports.push_back(percent); }
    std::vector<double> reports;
};

// Passes only if the call throws this exception type with exactly this message. ADD_FAILURE does
// not end the test, so the caller can still check the builder's state afterwards.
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
    // Separation 1 has its bump 0.01 above its min dot, more than 1/255 (about 0.0039); separation
    // 2 has a gap of only 0.5/255. The first alone must make the model discontinuous.
    const qvCountedPointer<qvAscfModel> ascf = UpdModel(2, [](qvAscfModel& m) {
        m.SetMinDot(0.01, 1);
        m.SetMinDotBump(0.02, 1);
        m.SetMinDot(0.03, 2);
        m.SetMinDotBump(0.03 + 0.5 / 255.0, 2);
    });
    const qvCountedPointer<qvDeviceCoordTransformation> curves = UpdWrapping(ascf);
    // Switched on so that finding it off in the builder's copy, and still on here afterwards,
    // proves something.
    ascf->SetUseLinearChannelSpace(true);
    // The same curves serve at each level, because only the depth of nesting matters to the
    // checks.
    const qvCountedPointer<qvForwardModel> one(new qvTransformedForwardModel(curves, ascf));
    const qvCountedPointer<qvForwardModel> two(new qvTransformedForwardModel(curves, one));
    const qvCountedPointer<qvForwardModel> three(new qvTransformedForwardModel(curves, two));
    qvLabTriple before;
    ascf->Evaluate(UpdCoord({0.3, 0.6}), before);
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
        // Two separations need three entries, because separations count from 1 and entry 0 holds
        // what GetMinDot(0) returns.
        ASSERT_EQ(builder.m_MinDots.size(), 3u);
        ASSERT_EQ(builder.m_MinDotBumps.size(), 3u);
        EXPECT_EQ(builder.m_MinDots[0], ascf->GetMinDot(0));
        EXPECT_DOUBLE_EQ(builder.m_MinDots[2], 0.03);
        EXPECT_DOUBLE_EQ(builder.m_MinDotBumps[1], 0.02);
        EXPECT_TRUE(builder.m_Discontinuous);
        // Changing the builder's copy leaves the caller's model alone.
        builder.m_Model->SetDotGain(0.35, 1);
        qvLabTriple after;
        ascf->Evaluate(UpdCoord({0.3, 0.6}), after);
        EXPECT_EQ(after.L, before.L);
        EXPECT_TRUE(ascf->GetUseLinearChannelSpace());

        // Kept for identity only: after a refusal the builder must still hold this very object,
        // not an equal copy.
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
    // Each bump lies 0.5/255 above its own min dot, half of the 1/255 that is tolerated.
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
    // Its own gain is 0.3 but its original's is 0.14. Finding 0.14 below shows that the existing
    // original was kept and not replaced by the updated model.
    const qvCountedPointer<qvAscfModel> updated = UpdModel(2, [](qvAscfModel& m) { m.SetDotGain(0.3, 1); });
    updated->SetOriginalAscf(plain);
    UpdProgressLog progress;
    for (const auto& [given, originalGain] : {std::pair{plain, plain->GetDotGain(1)}, std::pair{updated, 0.14}}) {
        qvAscfModelBuilder builder;
        // One patch and one Lab are put in first, so that the empty lists checked below show that
        // preparing drops earlier training data.
        builder.m_TrainingPatches.push_back(qvDeviceCoord(2));
        builder.m_TrainingLabs.emplace_back();
        builder.PrepareModelUpdate(given, true, &progress);
        ASSERT_FALSE(builder.m_Model->GetOriginalAscf().IsEmpty());
        EXPECT_DOUBLE_EQ(builder.m_Model->GetOriginalAscf()->GetDotGain(1), originalGain);
        // The chain stays one level deep: an original carries no original of its own.
        EXPECT_TRUE(builder.m_Model->GetOriginalAscf()->GetOriginalAscf().IsEmpty());
        EXPECT_TRUE(builder.m_UpdateModelWithSpotBase);
        EXPECT_TRUE(builder.m_TrainingPatches.empty());
        EXPECT_TRUE(builder.m_TrainingLabs.empty());
        // 42 reaches the log, while 43 comes after the detach and must not. Two passes of the loop
        // therefore leave exactly {42, 42}.
        builder.SetProgress(42.0);
        builder.DetachProgress();
        builder.SetProgress(43.0);
        // Without an active min-dot bump the result is the builder's model.
        const qvCountedPointer<qvForwardModel> result = builder.FinishUpdatedModel();
        EXPECT_EQ(result.Get(), static_cast<qvForwardModel*>(builder.m_Model.Get()));
    }
    EXPECT_EQ(progress.reports, (std::vector<double>{42.0, 42.0}));
    // The original was attached to the builder's copy, so the model passed in still has none.
    EXPECT_TRUE(plain->GetOriginalAscf().IsEmpty());

    // An active bump wraps the model, switched to its linear channel space.
    qvAscfModelBuilder builder;
    // A bump 0.05 above the min dot is well past 1/255, which is what makes the finished model
    // come back wrapped.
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
    // One run of the scan on separation 1. The enabled list is indexed by separation + 1, so entry
    // 2 decides here: "disabled" has false there, and a list too short to reach it counts as
    // disabled.
    struct Case {
        const char* name;
        std::vector<double> values;  // of separation 1
        std::vector<bool> enabled;
        bool result, enough;
    };
    // A tint lies strictly between 1e-6 and 0.999999, so both bounds themselves fail. Enough means
    // at least six tinted rows, not six different values: the "six" case holds 0.5 twice.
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
        // The 0.5 in channel 0 must not be counted for separation 1, and the 0.0 in the last
        // channel must leave the fourth-channel flag false.
        for (double v : c.values) rows.push_back(UpdCoord({0.5, v, 0.0, 0.0}));
        // Both start as true, so the scan has to write false itself for the checks to pass.
        bool enough = true, fourth = true;
        EXPECT_EQ(builder.ScanSeparationTints(rows, enough, fourth, 1), c.result);
        EXPECT_EQ(enough, c.enough);
        EXPECT_FALSE(fourth);
    }
    qvAscfModelBuilder builder;
    builder.m_EnabledChannels.assign(5, true);
    bool enough = false, fourth = false;
    // 0.9999995 is above the upper tint bound, yet it must still set the fourth-channel flag.
    builder.ScanSeparationTints({UpdCoord({0.0, 0.0, 0.0, 0.9999995})}, enough, fourth, 0);
    EXPECT_TRUE(fourth);
    // Three channels have no fourth value, and a separation beyond the
    // coordinates has no tints.
    EXPECT_FALSE(builder.ScanSeparationTints({UpdCoord({0.5, 0.5, 1.0})}, enough, fourth, 3));
    EXPECT_FALSE(fourth);
}

// The refit touches the enabled separation only and brings its tone to the
// chart's.
TEST(qvAscfModelUpdate, RefitChannelCurvesFitsEnabledSeparations) {
    // Separation 1 differs from the start model in both gain (0.24 against 0.14) and curve. Inner
    // curve points rise by 0.02 with a cap of 0.99, so 0.98 becomes 0.99; the end points stay.
    const qvCountedPointer<qvAscfModel> truth = UpdModel(2, [](qvAscfModel& m) {
        m.SetDotGain(0.24, 1);
        std::vector<double> in, out;
        m.GetChannelCurveValues(in, out, 1);
        for (size_t k = 1; k + 1 < out.size(); ++k) out[k] = std::min(0.99, in[k] + 0.02);
        m.SetChannelCurves2(in, out, 1);
    });
    qvAscfModelBuilder builder;
    UpdPrepare(builder, *truth, UpdModel(2));
    // Entry 1 enables the first separation and entry 2 leaves the second one off.
    builder.m_EnabledChannels = {false, true, false};
    std::vector<qvDeviceCoord> ramp;
    // Gives ten tints, 0.05, 0.15 and so on up to 0.95. Apart from 0.05 they fall between the
    // tints of the training ramp, so the error is not measured just where the fit was made.
    for (double v = 0.05; v < 1.0; v += 0.1) ramp.push_back(UpdCoord({v, 0.0}));
    const double before = UpdMeanError(*builder.m_Model, *truth, ramp);
    const double otherGain = builder.m_Model->GetDotGain(2);
    builder.RefitChannelCurves();
    const double after = UpdMeanError(*builder.m_Model, *truth, ramp);
    EXPECT_TRUE(builder.m_AllChannelsHaveTints);
    EXPECT_TRUE(builder.m_EnoughTints);
    EXPECT_TRUE(builder.m_Model->GetLinearSpaceInitialized());
    EXPECT_LT(after, 0.25 * before) << before << " -> " << after;
    // Compared exactly: a disabled separation must not be rewritten, not even with a nearly equal
    // value.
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
    // The argument counts from 0, so 2 is the separation that the model calls 3.
    builder.FitCombinationRGBCorrection(2);
    EXPECT_EQ(builder.m_ObjectiveMode, 7u);
    EXPECT_EQ(builder.m_SelectChannelLimit, 3u);
    EXPECT_FALSE(builder.m_SelectedPatches.empty());
    const std::array<double, 3> fitted = builder.m_Model->GetDotGainRGBCorr(3, 3);
    // Sums the absolute errors of the three components. The fit has to at least halve the distance
    // to the true correction, not reach it.
    double startDistance = 0.0, fittedDistance = 0.0;
    for (int k = 0; k < 3; ++k) {
        startDistance += std::fabs(start[k] - corr[k]);
        fittedDistance += std::fabs(fitted[k] - corr[k]);
    }
    EXPECT_LT(fittedDistance, 0.5 * startDistance) << startDistance << " -> " << fittedDistance;

    struct Case {
        uint32_t channels, combination, separation;
    };
    // 3 is binary 011 and holds channel 0; 5 is binary 101 and holds channel 2; 30 is binary
    // 11110, which leaves out channel 0 but has four separations.
    for (const Case& c : {Case{3, 3, 0}, Case{3, 5, 2}, Case{5, 30, 0}}) {
        SCOPED_TRACE(c.combination);
        // The truth does carry a correction for the case, so a fit that ran by mistake would have
        // something to move toward.
        const qvCountedPointer<qvAscfModel> t = UpdModel(c.channels, [&](qvAscfModel& m) {
            m.SetDotGainRGBCorr(c.separation + 1, c.combination, corr, 0.5);
        });
        qvAscfModelBuilder b;
        UpdPrepare(b, *t, UpdModel(c.channels));
        b.m_CurrentCombination = c.combination;
        const std::array<double, 3> kept = b.m_Model->GetDotGainRGBCorr(c.separation + 1, c.combination);
        b.FitCombinationRGBCorrection(c.separation);
        EXPECT_EQ(b.m_Model->GetDotGainRGBCorr(c.separation + 1, c.combination), kept);
        // The input channel is recorded even when the fit itself is skipped.
        EXPECT_EQ(b.m_CurrentInputChannel, c.separation);
    }
}

}  // namespace qvAscfModelUpdateTest
