/*
 * Checks the fitting stages of the ASCF model builder by building a known model, evaluating it
 * over a synthetic chart and letting a builder fit that chart from a disturbed start model.
 * FitPrepare joins the pieces: the known model supplies the training colours, the start model
 * becomes the builder's m_Model, and the stage under test changes that model in place. Later tests
 * drive the inner parts directly by setting the builder's public state (objective mode, current
 * channel, combination or grid point, selected patches) and then calling the objective or a
 * selection. That state outlives a call, so the order of statements within a test matters. Channel
 * ranges given to the stages are zero-based and exclude their end, while the model's setters and
 * getters number separations from 1.
 */
#include "AscfModel/qvAscfModelBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvTestModel.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "AscfTestPress.h"
#include "qvTestSupport.h"

namespace {

// Indexed by (separation - 1) % 4, so a fifth separation gets 0.12 again. The tests also use these
// values as the expected results of the dot-gain fits.
const double kFitGains[4] = {0.12, 0.16, 0.10, 0.18};

// A known model: N2 1.8, stated dot gains, identity curves, neutral
// corrections, its curves evaluated directly as during a build; `adjust`
// changes it further.
qvCountedPointer<qvAscfModel> FitModel(uint32_t n, const std::function<void(qvAscfModel&)>& adjust = {}) {
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, qvDeviceSpace(n)));
    model->SetBaseN2Factor(1.8);
    model->SetSpectralReflectanceModel(AscfTestPress(n));
    for (uint32_t s = 1; s <= n; ++s) model->SetDotGain(kFitGains[(s - 1) % 4], s);
    // Set before `adjust` runs, so that a test can still turn the linear space on, as the density
    // test does.
    model->SetLinearSpaceInitialized(false);
    if (adjust) adjust(*model);
    return model;
}

// Paper; every channel's ramp; tints of each pair over each other and
// together; near-neutral greys; the grid 0, 0.5, 1.
std::vector<qvDeviceCoord> FitChart(uint32_t n) {
    // The braces make a list of one coordinate, the paper. Later entries are likewise made blank
    // and then get only their inked channels, so a channel not named stays at 0.
    std::vector<qvDeviceCoord> chart{qvDeviceCoord(n)};
    const double ramp[] = {0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 1.0};
    for (uint32_t c = 0; c < n; ++c) {
        for (double v : ramp) {
            chart.emplace_back(n);
            chart.back()[c] = v;
        }
    }
    for (uint32_t c = 0; c < n; ++c) {
        for (uint32_t k = 0; k < n; ++k) {
            if (k == c) continue;
            for (double v : {0.3, 0.5, 0.7}) {
                for (double u : {0.3, 0.5, 0.7, 1.0}) {
                    // Keeps partial tints of a pair from appearing twice. For channels 0 and 1, c
                    // = 0 gives 3 x 4 = 12 patches, solids of channel 1 included; c = 1 adds only
                    // its three tints over the solid of channel 0, which makes 15 for the pair.
                    if (k < c && u < 1.0) continue;
                    chart.emplace_back(n);
                    chart.back()[c] = v;
                    chart.back()[k] = u;
                }
            }
        }
    }
    if (n >= 3) {
        for (double v : {0.2, 0.4, 0.6, 0.8}) {
            chart.emplace_back(n);
            // Spreads the three channels around v so that the patch is close to neutral but not
            // equal in all three: v = 0.4 gives 0.37, 0.40 and 0.43. A fourth or fifth channel
            // stays at 0.
            for (uint32_t c = 0; c < 3; ++c) chart.back()[c] = v + 0.03 * (static_cast<double>(c) - 1.0);
        }
    }
    uint32_t total = 1;
    for (uint32_t c = 0; c < n; ++c) total *= 3;
    // The digits of e in base 3 are the levels, lowest digit first. With n = 3, e = 5 has the
    // digits 2, 1, 0 and gives (1.0, 0.5, 0). e = 0 is the paper once more, so the chart holds
    // duplicates. Four channels give 1 + 52 + 90 + 4 + 81 = 228 patches.
    for (uint32_t e = 0; e < total; ++e) {
        chart.emplace_back(n);
        for (uint32_t c = 0, r = e; c < n; ++c, r /= 3) chart.back()[c] = 0.5 * (r % 3);
    }
    return chart;
}

// A builder on the chart of `truth` whose model is `start`.
void FitPrepare(qvAscfModelBuilder& builder, qvAscfModel& truth, const qvCountedPointer<qvAscfModel>& start) {
    // The training colours come from `truth` and the fit begins at `start`, so whatever differs
    // between the two models is what a stage has to find. The chart takes its channel count from
    // `truth`; `start` must have the same.
    AscfTestTrain(builder, truth, FitChart(truth.GetNumSeps()));
    // The builder shares this model with the caller, so a stage changes the object behind `start`
    // itself.
    builder.m_Model = start;
}

// A three-channel builder whose model uses its five-node Hermite grid, with
// the node grid of the interpolator stage.
void FitPrepareGrid(qvAscfModelBuilder& builder) {
    // The temporary known model lives until the end of this statement, which covers the whole
    // call.
    FitPrepare(builder, *FitModel(3), FitModel(3, [](qvAscfModel& m) {
                   m.SetEnableMDHermiteInterpolator(true);
                   m.SetMDDotGainInterp(0, 0);
               }));
    builder.m_GridIndices = qvCountedPointer<qvGridIndices>(new qvGridIndices(3));
    // Five levels per channel, so index 0 or 4 is an end of the axis and 1 to 3 are interior. The
    // tests of group 10 rely on this when they name nodes.
    builder.m_GridIndices->SetAllChannelsGridSpec({0.0, 0.2, 0.4, 0.7, 1.0});
}

// Curve outputs of a separation with its knot 6 as the channel-curve fit
// keeps it.
std::vector<double> FitCurve(const qvAscfModel& model, uint32_t sep, const std::vector<double>& lift) {
    std::vector<double> in, out;
    model.GetChannelCurveValues(in, out, sep);
    // The lift is added to the knot's input, not to its present output. The result therefore
    // doesn't depend on how the curve is already shaped, and the curve test can call this on the
    // known model to get its expected values. `lift` must hold five entries.
    for (size_t k = 1; k <= 5; ++k) out[k] = in[k] + lift[k - 1];
    // Knot 6 isn't free: it lies halfway between knot 5 and 1. With knot 5 at 0.9 and a lift of
    // 0.01 the outputs are 0.91 and 0.955. Knots 0 and 7 are left as read.
    out[6] = (out[5] + 1.0) / 2.0;
    return out;
}

void FitSetCurve(qvAscfModel& model, uint32_t sep, const std::vector<double>& lift) {
    std::vector<double> in, out;
    model.GetChannelCurveValues(in, out, sep);
    model.SetChannelCurves2(in, FitCurve(model, sep, lift), sep);
}

// The model's RGB corrections and centres, read from its dictionary.
class FitCorrections {
public:
    explicit FitCorrections(const qvAscfModel& model) : m_Permutations(model.GetNumPermutations()) {
        qvDictionary d;
        model.Save(d);
        // The lists are copied because the dictionary goes away with the constructor. A missing
        // list fails the expectation without stopping the test; the copy then stays empty and the
        // accessors throw through at().
        const std::vector<double>* list = nullptr;
        EXPECT_EQ(d.GetDoubleList("DotGainRGBCorr", list), 0);
        if (list != nullptr) m_Corr = *list;
        EXPECT_EQ(d.GetDoubleList("DotGainRGBCorrCenter", list), 0);
        if (list != nullptr) m_Centre = *list;
    }
    double Corr(uint32_t sep, uint32_t combination, int band) const {
        // Rows run by separation, then combination, then the three bands. With 16 combinations,
        // Corr(2, 5, 1) reads entry (2 * 16 + 5) * 3 + 1 = 112. Separation 0 has a row too, so
        // channel c is found at c + 1.
        return m_Corr.at((size_t{sep} * m_Permutations + combination) * 3 + static_cast<size_t>(band));
    }
    double Centre(uint32_t sep, uint32_t combination) const {
        // Same order as the corrections but with one value per combination: Centre(2, 5) of 16
        // combinations is entry 37.
        return m_Centre.at(size_t{sep} * m_Permutations + combination);
    }

private:
    uint32_t m_Permutations;
    std::vector<double> m_Corr, m_Centre;
};

}  // namespace

// ---------------------------------------------------------------------------
// Known models recovered: each stage, on the chart of a known model whose
// group it fits was perturbed, gives that group back.

TEST(qvAscfModelBuilderFit, DotGainStagesRecoverTheDotGains) {
    qvCountedPointer<qvAscfModel> truth = FitModel(4);
    for (uint32_t group : {6u, 0u}) {
        SCOPED_TRACE(group);
        qvAscfModelBuilder builder;
        // The start gain of 0.25 lies above each known gain, so all four channels have to move;
        // everything else already matches the known model.
        FitPrepare(builder, *truth, FitModel(4, [](qvAscfModel& m) {
                       for (uint32_t s = 1; s <= 4; ++s) m.SetDotGain(0.25, s);
                   }));
        if (group == 6) {
            builder.FitDotGain(0, 4);
            // The two stages leave the channel state differently: FitDotGain ends with channel 0,
            // FitDotGainAndBump with the end of its range.
            EXPECT_EQ(builder.m_CurrentChannel, 0u);
        } else {
            builder.FitDotGainAndBump(0, 4);
            EXPECT_EQ(builder.m_CurrentChannel, 4u);
        }
        EXPECT_EQ(builder.m_ObjectiveMode, group);
        for (uint32_t s = 1; s <= 4; ++s) {
            EXPECT_NEAR(builder.m_Model->GetDotGain(s), kFitGains[s - 1], 2e-3) << s;
            // The process isn't marked discontinuous here, so the bump may lie at most 1e-8 above
            // the minimum dot. The extra 1e-15 allows for rounding.
            EXPECT_NEAR(builder.m_Model->GetMinDotBump(s), builder.m_Model->GetMinDot(s), 1e-8 + 1e-15);
        }
    }
    // Without patches the objective is 0 and the fit changes nothing.
    qvAscfModelBuilder empty;
    // The start equals the known model, so exact equality below shows that a fit with nothing to
    // measure writes back what it found.
    FitPrepare(empty, *truth, FitModel(4));
    empty.m_TrainingPatches.clear();
    empty.m_TrainingLabs.clear();
    empty.FitDotGain(0, 4);
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(empty.m_Model->GetDotGain(s), kFitGains[s - 1]);
}

// The known bump of 0.07 lies well above the minimum dot of 0.03. A fit that may move the bump
// finds it; one that may not is held at the minimum dot. The start model shares the minimum dot,
// since this stage is only asked for gain and bump.
TEST(qvAscfModelBuilderFit, BumpIsFreeOnlyForADiscontinuousProcess) {
    auto withBump = [](qvAscfModel& m) {
        m.SetMinDot(0.03, 2);
        m.SetMinDotBump(0.07, 2);
    };
    qvCountedPointer<qvAscfModel> truth = FitModel(2, withBump);
    for (bool discontinuous : {true, false}) {
        SCOPED_TRACE(discontinuous);
        qvAscfModelBuilder builder;
        FitPrepare(builder, *truth, FitModel(2, [](qvAscfModel& m) { m.SetMinDot(0.03, 2); }));
        builder.m_Discontinuous = discontinuous;
        // The range 1 to 2 holds channel 1 alone, which the model knows as separation 2.
        builder.FitDotGain(1, 2);
        const double bump = builder.m_Model->GetMinDotBump(2);
        // The gain is compared only where the bump is free. With the bump held at 0.03 the model
        // can't match a chart made with 0.07, so the best gain need not be the known one.
        if (discontinuous) {
            EXPECT_NEAR(bump, 0.07, 3e-3);
            EXPECT_NEAR(builder.m_Model->GetDotGain(2), kFitGains[1], 3e-3);
        } else {
            EXPECT_GE(bump, 0.03);
            EXPECT_LE(bump, 0.03 + 1e-8 + 1e-15);
        }
    }
}

// Only the N2 factor differs between the models, 1.4 against 1.8, so the fit has no other
// parameter to make up for. The return value tells whether the stage could run at all.
TEST(qvAscfModelBuilderFit, BaseN2FactorIsRecovered) {
    qvCountedPointer<qvAscfModel> truth = FitModel(4);
    qvAscfModelBuilder builder;
    FitPrepare(builder, *truth, FitModel(4, [](qvAscfModel& m) { m.SetBaseN2Factor(1.4); }));
    ASSERT_TRUE(builder.FitBaseN2Factor());
    EXPECT_EQ(builder.m_ObjectiveMode, 8u);
    EXPECT_NEAR(builder.m_Model->GetBaseN2Factor(), 1.8, 0.02);

    // A model without its paper colour refuses its N2 factor.
    qvAscfModelBuilder bare;
    FitPrepare(bare, *truth, qvCountedPointer<qvAscfModel>(new qvAscfModel(4, qvDeviceSpace(4))));
    EXPECT_FALSE(bare.FitBaseN2Factor());
}

// The stage fits combination 0 of a channel and adds the change it finds to the channel's other
// combinations. The start gives combination 3 a red value of 0.1 of its own to tell adding from
// overwriting: it should end near 0.1 + 0.08 = 0.18, not at 0.08.
TEST(qvAscfModelBuilderFit, ChannelRGBCorrectionIsRecoveredAndShiftsEveryCombination) {
    auto corrected = [](qvAscfModel& m) { m.SetDotGainRGBCorr(2, 0, {0.08, 0.02, -0.05}, 0.45); };
    qvCountedPointer<qvAscfModel> truth = FitModel(3, corrected);
    qvAscfModelBuilder builder;
    FitPrepare(builder, *truth, FitModel(3, [](qvAscfModel& m) { m.SetDotGainRGBCorr(2, 3, {0.1, 0.0, 0.0}, 0.5); }));
    builder.FitDotGainRGBCorrection(1, 2, false);
    EXPECT_EQ(builder.m_ObjectiveMode, 9u);
    // The objective uses this member as its loop counter over the combinations, so it ends one
    // past the last.
    EXPECT_EQ(builder.m_CurrentCombination, builder.m_NumCombinations);
    const FitCorrections m(*builder.m_Model);
    const std::array<double, 3> expected = {0.08, 0.02, -0.05};
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(m.Corr(2, 0, b), expected[b], 5e-3) << b;
    EXPECT_NEAR(m.Centre(2, 0), 0.45, 0.03);
    // Every other combination moved by the same amounts.
    for (uint32_t k = 1; k < builder.m_NumCombinations; ++k) {
        const double base = k == 3 ? 0.1 : 0.0;
        // The tolerance is far tighter than the one for the recovered values: however good the fit
        // was, all combinations must have received the same change.
        EXPECT_NEAR(m.Corr(2, k, 0) - base, m.Corr(2, 0, 0), 1e-12) << k;
        // The centres all started at 0.5, so equal changes make them equal to each other.
        EXPECT_NEAR(m.Centre(2, k), m.Centre(2, 0), 1e-12) << k;
    }
    // Channels outside the range keep their corrections.
    EXPECT_EQ(m.Corr(1, 0, 0), 0.0);
}

// Runs the same recovery through the stage that fits one channel at a time (group 1) and the one
// that fits three channels together (group 2). Both start from identity curves and must reach the
// lifted ones.
TEST(qvAscfModelBuilderFit, ChannelCurveStagesRecoverTheCurves) {
    const std::vector<std::vector<double>> lifts = {
        {0.02, 0.05, 0.04, 0.02, 0.01}, {0.03, 0.04, 0.05, 0.03, 0.01}, {0.01, 0.03, 0.03, 0.02, 0.02}};
    auto curved = [&](qvAscfModel& m) {
        for (uint32_t s = 1; s <= 3; ++s) FitSetCurve(m, s, lifts[s - 1]);
    };
    qvCountedPointer<qvAscfModel> truth = FitModel(4, curved);
    struct Case {
        bool joint;
        uint32_t group;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 2}}) {
        SCOPED_TRACE(c.group);
        qvAscfModelBuilder builder;
        FitPrepare(builder, *truth, FitModel(4));
        if (c.joint) {
            builder.FitAllChannelCurves();
        } else {
            builder.FitChannelCurve(0, 3);
        }
        EXPECT_EQ(builder.m_ObjectiveMode, c.group);
        EXPECT_EQ(builder.m_CurrentChannel, 0u);
        for (uint32_t s = 1; s <= 3; ++s) {
            std::vector<double> in, out;
            builder.m_Model->GetChannelCurveValues(in, out, s);
            const std::vector<double> expected = FitCurve(*truth, s, lifts[s - 1]);
            // Knot 6 is compared as well, although it is derived from knot 5, because the fitted
            // model must keep the same halfway rule.
            for (size_t k = 1; k <= 6; ++k) EXPECT_NEAR(out[k], expected[k], 0.01) << s << " " << k;
            // The ends of the curve are fixed, hence the exact comparison.
            EXPECT_EQ(out[0], 0.0);
            EXPECT_EQ(out[7], 1.0);
        }
        // The fourth channel is not fitted.
        std::vector<double> in, out;
        // Neither stage reaches separation 4: the single-channel call stops at channel 3, and the
        // joint stage covers separations 1 to 3. Its curve must still be the exact identity.
        builder.m_Model->GetChannelCurveValues(in, out, 4);
        EXPECT_EQ(out, in);
    }
}

// A process of fewer than four channels has no black to test; in one whose
// fourth solid is a black, combinations with it are never fitted, and
// combinations of four channels never are.
TEST(qvAscfModelBuilderFit, OverprintCorrectionsAreRecoveredWithTheBlackRule) {
    for (uint32_t n : {3u, 4u, 5u}) {
        SCOPED_TRACE(n);
        // Cyan over the black, and the black over the four others.
        auto corrected = [n](qvAscfModel& m) {
            // The combination index is a bit mask of the other inks present. 2 is the second
            // channel, 8 the fourth, and 23 = 1 + 2 + 4 + 16 the first, second, third and fifth.
            m.SetDotGainRGBCorr(1, 2, {0.1, 0.05, -0.05}, 0.5);
            if (n >= 4) m.SetDotGainRGBCorr(1, 8, {0.05, 0.05, 0.05}, 0.5);
            if (n == 5) m.SetDotGainRGBCorr(4, 23, {0.05, 0.05, 0.05}, 0.5);
        };
        qvCountedPointer<qvAscfModel> truth = FitModel(n, corrected);
        qvAscfModelBuilder builder;
        // The combinations that must not be fitted start at values unlike the known ones, -0.1
        // against 0.05 and centre 0.4 against 0.5. A fit that touched them would move them, so
        // finding the start values exactly shows they were skipped.
        FitPrepare(builder, *truth, FitModel(n, [n](qvAscfModel& m) {
                       if (n >= 4) m.SetDotGainRGBCorr(1, 8, {-0.1, 0.0, 0.0}, 0.4);
                       if (n == 5) m.SetDotGainRGBCorr(4, 23, {-0.1, 0.0, 0.0}, 0.4);
                   }));
        builder.FitOverprintCorrections(14);
        EXPECT_EQ(builder.m_ObjectiveMode, 7u);
        const FitCorrections m(*builder.m_Model);
        const std::array<double, 3> expected = {0.1, 0.05, -0.05};
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(m.Corr(1, 2, b), expected[b], 0.01) << b;
        // Combinations already right stay so.
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(m.Corr(2, 1, b), 0.0, 0.01) << b;
        if (n >= 4) {
            EXPECT_EQ(m.Corr(1, 8, 0), -0.1);
            EXPECT_EQ(m.Centre(1, 8), 0.4);
        }
        if (n == 5) {
            EXPECT_EQ(m.Corr(4, 23, 0), -0.1);
            EXPECT_EQ(m.Centre(4, 23), 0.4);
        }
    }
}

// One node of the known grid is moved from its neutral 0.5 to 0.56. The start model has no
// interpolator set up, so the stage must build the grid itself, find the moved node and leave its
// neighbours about where they were.
TEST(qvAscfModelBuilderFit, InterpolatorNodeIsRecoveredAndCornersSkipped) {
    auto grid = [](qvAscfModel& m, double value) {
        m.SetEnableMDHermiteInterpolator(true);
        m.SetMDDotGainInterp(3, 0);
        // The node index refers to the grid chosen on the line before, here three levels per
        // channel, so index 1 is the middle one. Only the value of the channel that is interior at
        // this node differs from its end value.
        m.SetMDDotGainInterpKnotValue({1, 0, 0}, {value, 0.0, 0.0});
    };
    qvCountedPointer<qvAscfModel> truth = FitModel(3, [&](qvAscfModel& m) { grid(m, 0.56); });
    qvAscfModelBuilder builder;
    FitPrepare(builder, *truth, FitModel(3));
    builder.FitDotGainInterpolator(3, 0);
    EXPECT_EQ(builder.m_ObjectiveMode, 10u);
    // Three levels on each of three channels: 3 * 3 * 3 = 27.
    EXPECT_EQ(builder.m_NumGridPoints, 27u);
    std::vector<double> values(3);
    builder.m_Model->GetMDDotGainInterpKnotValue({1, 0, 0}, values);
    EXPECT_NEAR(values[0], 0.56, 0.01);
    builder.m_Model->GetMDDotGainInterpKnotValue({0, 1, 0}, values);
    EXPECT_NEAR(values[1], 0.5, 0.01);
    // Nineteen nodes advance the progress; the eight corners do not.
    EXPECT_NEAR(builder.m_StageProgress, 1.0 + 19.0 * 99.0 / 27.0, 1e-9);
}

// Interpolator grids of 27 nodes report after every fitted node, of 125
// nodes after every sixth; corners are not fitted and do not report.
TEST(qvAscfModelBuilderFit, InterpolatorProgressByGridSize) {
    struct Counter : qvProgressFunction {
        void Update(const double&) override { ++count; }
        int count = 0;
    };
    struct Builder : qvAscfModelBuilder {
        // Hands the progress function to the base class's member. The builder keeps only the
        // pointer, so the counter is declared before the builder below and outlives it.
        explicit Builder(qvProgressFunction* f) { m_ProgressFunction = f; }
    };
    struct Case {
        uint32_t kind;
        uint32_t knots;
        uint64_t every;
    };
    // Kind 3 has three levels per channel and kind 1 has five.
    for (const Case& c : {Case{3, 3, 1}, Case{1, 5, 6}}) {
        SCOPED_TRACE(c.kind);
        Counter counter;
        Builder builder(&counter);
        qvCountedPointer<qvAscfModel> truth = FitModel(3);
        FitPrepare(builder, *truth, FitModel(3));
        builder.FitDotGainInterpolator(c.kind, 0);
        ASSERT_EQ(builder.m_NumGridPoints, uint64_t{c.knots} * c.knots * c.knots);
        // Starts at 1 for the one report that belongs to no node. The 27-node grid then expects 1
        // + 19 = 20.
        int expected = 1;
        for (uint64_t g = 0; g < builder.m_NumGridPoints; ++g) {
            const std::vector<uint32_t>& node = builder.m_GridIndices->GetNodeIndices(g);
            bool corner = true;
            // A corner has each of its indices at one end of the axis; a single interior index is
            // enough to make the node fitted.
            for (uint32_t i : node) corner = corner && (i == 0 || i == c.knots - 1);
            // The step applies to the node number, not to a count of fitted nodes, so a corner
            // whose number is a multiple of six loses that report. If nodes are numbered in base
            // 5, 21 of the 125 numbers are multiples of six and three of those, 0, 24 and 120, are
            // corners, which leaves 18 reports.
            if (!corner && g % c.every == 0) ++expected;
        }
        EXPECT_EQ(counter.count, expected);
    }
}

// An RGB correction fit that would raise the objective leaves the
// corrections as they were: here the true red correction lies beyond the
// fit's bound of 0.19.
TEST(qvAscfModelBuilderFit, CorrectionFitKeepsStartValuesWhenNoBetter) {
    auto corrected = [](qvAscfModel& m) {
        m.SetDotGainRGBCorr(2, 0, {0.23, 0.0, 0.0}, 0.5);
        m.SetDotGainRGBCorr(2, 1, {0.05, 0.0, 0.0}, 0.5);
    };
    qvCountedPointer<qvAscfModel> truth = FitModel(2, corrected);
    qvAscfModelBuilder builder;
    // Start and known model are the same, so the objective begins at its minimum. With red limited
    // to 0.19 the fit can't return to 0.23, and any result it reaches is worse.
    FitPrepare(builder, *truth, FitModel(2, corrected));
    builder.FitDotGainRGBCorrection(1, 2, false);
    const FitCorrections m(*builder.m_Model);
    // Exact equality, because the old values must be put back, not fitted again. Combination 1 is
    // checked too, since this stage would shift it along with combination 0.
    EXPECT_EQ(m.Corr(2, 0, 0), 0.23);
    EXPECT_EQ(m.Corr(2, 1, 0), 0.05);
    EXPECT_EQ(m.Centre(2, 0), 0.5);
}

// Knot outputs move at most 0.0615 from their inputs and stay within 0 and
// 0.99: knots at 0.05 and 0.95 are held to [0, 0.1115] and [0.8885, 0.99].
TEST(qvAscfModelBuilderFit, CurveKnotBoundsAreCut) {
    const std::vector<double> in = {0.0, 0.05, 0.25, 0.5, 0.75, 0.95, 0.975, 1.0};
    struct Case {
        double first, fifth;
        double firstLow, firstHigh, fifthLow, fifthHigh;
    };
    // Each case puts the known knots beyond the limits so that the fit runs into them. In the
    // first, 0.05 + 0.0615 = 0.1115 stops the first knot, and 0.95 + 0.0615 = 1.0115 is cut to
    // 0.99. In the second, 0.05 - 0.0615 is cut to 0, and 0.95 - 0.0615 = 0.8885 stops the fifth.
    for (const Case& c : {Case{0.2, 1.0, 0.1, 0.1115, 0.98, 0.99}, Case{0.0, 0.8, 0.0, 0.01, 0.8885, 0.9}}) {
        SCOPED_TRACE(c.first);
        auto shaped = [&](qvAscfModel& m, double first, double fifth) {
            // Knot 6 follows the halfway rule here too. For the start values 0.05 and 0.95 it
            // becomes 0.975, so the start curve is the identity.
            m.SetChannelCurves2(in, {0.0, first, 0.25, 0.5, 0.75, fifth, (fifth + 1.0) / 2.0, 1.0}, 1);
        };
        qvCountedPointer<qvAscfModel> truth = FitModel(2, [&](qvAscfModel& m) { shaped(m, c.first, c.fifth); });
        qvAscfModelBuilder builder;
        FitPrepare(builder, *truth, FitModel(2, [&](qvAscfModel& m) { shaped(m, 0.05, 0.95); }));
        builder.FitChannelCurve(0, 1);
        std::vector<double> x, y;
        builder.m_Model->GetChannelCurveValues(x, y, 1);
        // The 1e-12 is given only on the limits that are computed from a knot's input. The fixed
        // limits 0 and 0.99 must hold exactly.
        EXPECT_GE(y[1], c.firstLow);
        EXPECT_LE(y[1], c.firstHigh + 1e-12);
        EXPECT_GE(y[5], c.fifthLow - 1e-12);
        EXPECT_LE(y[5], c.fifthHigh);
    }
}

// At full size (QV_ASCF_FIT_FULL=1): the stages, in the order of a build,
// on the chart of a known model at FOGRA39L's 1617 CMYK values, from a start
// whose dot gains, N2 factor, curves and corrections are all off; the fitted
// model is compared with the known one at 2000 seeded random device values.
TEST(qvAscfModelBuilderFit, FograChartStagesAtFullSize) {
    const char* const fogra = "/usr/share/color/icc/FOGRA39L.ti3";
    // Only the presence of the variable counts, so any value turns the test on.
    if (std::getenv("QV_ASCF_FIT_FULL") == nullptr) GTEST_SKIP() << "QV_ASCF_FIT_FULL=1 runs the stages at full size";
    if (!std::filesystem::exists(fogra)) GTEST_SKIP() << fogra << " is not installed";
    const std::vector<std::vector<double>> lifts = {
        {0.02, 0.05, 0.04, 0.02, 0.01}, {0.03, 0.04, 0.05, 0.03, 0.01}, {0.01, 0.03, 0.03, 0.02, 0.02}};
    qvCountedPointer<qvAscfModel> truth = FitModel(4, [&](qvAscfModel& m) {
        for (uint32_t s = 1; s <= 3; ++s) FitSetCurve(m, s, lifts[s - 1]);
        m.SetDotGainRGBCorr(2, 0, {0.06, 0.02, -0.03}, 0.45);
        m.SetDotGainRGBCorr(1, 2, {0.08, 0.04, -0.04}, 0.5);
    });
    qvAscfModelBuilder builder;
    FitPrepare(builder, *truth, FitModel(4, [](qvAscfModel& m) {
                   m.SetBaseN2Factor(1.5);
                   for (uint32_t s = 1; s <= 4; ++s) m.SetDotGain(0.2, s);
               }));
    qvCGATSReader reader;
    // Replaces the synthetic patches from FitPrepare. Only the device values of the chart are
    // used: the colours come from the known model, so a perfect fit is possible and the error at
    // the end is that of the stages alone.
    builder.m_TrainingPatches.clear();
    builder.m_TrainingLabs.clear();
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(fogra));
    for (const qvDeviceCoord& d : chart->GetDeviceCoords()) {
        qvDeviceCoord rounded(4);
        // Rounds to the nearest of 256 levels: 0.5 becomes 128 / 255, about 0.50196. The colour is
        // then evaluated at the rounded value, so patch and colour agree.
        for (uint32_t c = 0; c < 4; ++c) rounded[c] = std::floor(d[c] * 255.0 + 0.5) / 255.0;
        qvLabTriple lab;
        ASSERT_TRUE(truth->Evaluate(rounded, lab));
        builder.m_TrainingPatches.push_back(rounded);
        builder.m_TrainingLabs.push_back(lab);
    }
    // The builder keeps its patch count apart from the list, so it must be brought up to date when
    // the list is replaced by hand.
    builder.m_NumTrainingPatches = static_cast<uint32_t>(builder.m_TrainingPatches.size());
    auto timed = [](const char* name, const std::function<void()>& stage) {
        const auto start = std::chrono::steady_clock::now();
        stage();
        std::printf("%-28s %8.3f s\n", name,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    timed("dot gain (L* only)", [&] {
        // Set for this one stage and cleared again, because the flag stays in the builder and
        // would reduce every later stage to lightness as well.
        builder.m_FitLightnessOnly = true;
        builder.FitDotGain(0, 4);
        builder.m_FitLightnessOnly = false;
    });
    // ASSERT_TRUE leaves only the function it stands in, here the lambda. A failure marks the test
    // as failed, but the later stages still run.
    timed("base N2 factor", [&] { ASSERT_TRUE(builder.FitBaseN2Factor()); });
    timed("dot gain", [&] { builder.FitDotGain(0, 4); });
    timed("RGB correction", [&] { builder.FitDotGainRGBCorrection(0, 4, false); });
    timed("channel curves", [&] { builder.FitChannelCurve(0, 4); });
    timed("overprint corrections", [&] { builder.FitOverprintCorrections(14); });
    timed("channel curves again", [&] { builder.FitChannelCurve(0, 4); });
    timed("joint curves", [&] { builder.FitAllChannelCurves(); });
    // As a build does: the linear space from the fitted curves, then twice the
    // interpolators and the joint curves.
    qvAscfModel& model = *builder.m_Model;
    model.InitializeOverprintRGB();
    // Up to here the curves were evaluated directly. The interpolator stages work on the linear
    // space, so it has to be computed from the fitted curves before it is switched on.
    ASSERT_TRUE(model.InitializeLinearDeviceCoordSpace(true));
    model.SetLinearSpaceInitialized(true);
    for (int pass = 0; pass < 2; ++pass) {
        timed("interpolator kind 3", [&] { builder.FitDotGainInterpolator(3, 0); });
        timed("interpolator kind 1", [&] { builder.FitDotGainInterpolator(1, 0); });
        // Sets the model up for the joint curves: the Hermite grid is used, and the linear space
        // is off because the curves it was computed from are about to change. It is switched on
        // again for the next pass.
        model.SetEnableMDHermiteInterpolator(true);
        model.SetMDDotGainInterp(0, 0);
        model.SetLinearSpaceInitialized(false);
        timed("joint curves", [&] { builder.FitAllChannelCurves(); });
        model.SetLinearSpaceInitialized(true);
    }
    // The last joint fit changed the curves, so the linear space is computed once more before the
    // model is compared.
    ASSERT_TRUE(model.InitializeLinearDeviceCoordSpace(true));
    model.SetLinearSpaceInitialized(true);
    // The fixed seed makes the device values the same on each run with the same standard library.
    // They fall between the chart's patches, so this measures how the model predicts rather than
    // how it fits.
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    qvDeltaE2000Distance de00;
    double sum = 0.0, largest = 0.0;
    for (int i = 0; i < 2000; ++i) {
        qvDeviceCoord d(4);
        for (uint32_t c = 0; c < 4; ++c) d[c] = unit(random);
        qvLabTriple expected, fitted;
        ASSERT_TRUE(truth->Evaluate(d, expected));
        ASSERT_TRUE(builder.m_Model->Evaluate(d, fitted));
        const double e = de00.Distance(expected, fitted);
        sum += e;
        largest = std::max(largest, e);
    }
    std::printf("dE00 at 2000 random values: mean %.3f max %.3f; N2 %.4f\n", sum / 2000.0, largest,
                builder.m_Model->GetBaseN2Factor());
    // The mean bounds the general error, and the largest keeps a single badly predicted region
    // from hiding behind a good mean.
    EXPECT_LE(sum / 2000.0, 0.3);
    EXPECT_LE(largest, 1.5);
    EXPECT_NEAR(builder.m_Model->GetBaseN2Factor(), 1.8, 0.1);
}

// Compares doubles with exact equality, so a result that depended on timing, on uninitialised
// memory or on state shared between builders would show.
TEST(qvAscfModelBuilderFit, StagesAreBitIdenticalOnEveryRunAndThread) {
    auto run = [&](double& gain, double& n2) {
        // Each run makes its own builder and models, so the three runs share nothing created here.
        qvAscfModelBuilder builder;
        qvCountedPointer<qvAscfModel> start = FitModel(4, [](qvAscfModel& m) { m.SetDotGain(0.3, 2); });
        FitPrepare(builder, *FitModel(4), start);
        builder.FitDotGain(1, 2);
        builder.FitBaseN2Factor();
        gain = builder.m_Model->GetDotGain(2);
        n2 = builder.m_Model->GetBaseN2Factor();
    };
    double gains[3], n2s[3];
    std::thread a([&] { run(gains[1], n2s[1]); });
    std::thread b([&] { run(gains[2], n2s[2]); });
    // Runs on the main thread while the other two are working. Each run writes to its own array
    // elements, and these are read only after both joins.
    run(gains[0], n2s[0]);
    a.join();
    b.join();
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(gains[i], gains[0]);
        EXPECT_EQ(n2s[i], n2s[0]);
    }
}

// ---------------------------------------------------------------------------
// Objective

TEST(qvAscfModelBuilderFit, GroupsWriteTheirParameters) {
    qvCountedPointer<qvAscfModel> truth = FitModel(4);
    qvAscfModelBuilder builder;
    FitPrepare(builder, *truth, FitModel(4));
    // A single patch keeps the residuals to three values, L, a and b, so that the returned sum can
    // be checked by hand.
    builder.m_SelectedPatches = {qvTestCoord({0.5, 0, 0, 0})};
    builder.m_SelectedLabs = {qvLabTriple{50.0, 0.0, 0.0}};
    // Refers to the builder's own model, so it shows what the objective wrote without being read
    // again.
    const qvAscfModel& m = *builder.m_Model;
    std::vector<double> residuals;
    struct Case {
        uint32_t code;
        uint32_t channel;
        std::vector<double> p;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {0, 1, {0.07, 0.02}, [&] {
             // The channel state is zero-based: channel 1 is separation 2. Groups 0 and 6 both
             // take the gain first and then the bump.
             EXPECT_EQ(m.GetDotGain(2), 0.07);
             EXPECT_EQ(m.GetMinDotBump(2), 0.02);
         }},
        {6, 2, {0.05, 0.01}, [&] {
             EXPECT_EQ(m.GetDotGain(3), 0.05);
             EXPECT_EQ(m.GetMinDotBump(3), 0.01);
         }},
        {1, 0, {0.1, 0.2, 0.35, 0.5, 0.6, 1e-7}, [&] {
             std::vector<double> in, out;
             m.GetChannelCurveValues(in, out, 1);
             // The first five parameters become knots 1 to 5 and knot 6 is derived from the last
             // of them: (0.6 + 1) / 2 = 0.8.
             const std::vector<double> expected = {0.0, 0.1, 0.2, 0.35, 0.5, 0.6, 0.8, 1.0};
             ASSERT_EQ(out.size(), expected.size());
             for (size_t k = 0; k < out.size(); ++k) EXPECT_DOUBLE_EQ(out[k], expected[k]) << k;
         }},
        // Code 2 changes separations 1 to 3 whatever the selected one.
        {2, 3, {0.11, 0.26, 0.51, 0.76, 0.91, 1e-7, 0.1, 0.25, 0.5, 0.75, 0.9, 1e-7, 0.1, 0.25, 0.5, 0.75, 0.92, 1e-7},
         [&] {
             // Eighteen parameters are three runs of six, one for each separation. Separation 3
             // starts at index 12, so its fifth knot is entry 16, the 0.92 checked below.
             std::vector<double> in, out;
             m.GetChannelCurveValues(in, out, 1);
             EXPECT_EQ(out[1], 0.11);
             m.GetChannelCurveValues(in, out, 3);
             EXPECT_EQ(out[5], 0.92);
             EXPECT_DOUBLE_EQ(out[6], 0.96);
             m.GetChannelCurveValues(in, out, 4);
             EXPECT_EQ(out[5], 0.9);
         }},
        {8, 0, {1.6}, [&] { EXPECT_EQ(m.GetBaseN2Factor(), 1.6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        builder.m_CurrentChannel = c.channel;
        builder.m_ObjectiveMode = c.code;
        // The cases share one builder, so the changes of earlier cases stay in the model; each
        // check looks only at what its own group should have written.
        const double sum = builder.Residuals(qvParameterVector(c.p), residuals);
        c.check();
        ASSERT_EQ(residuals.size(), 3u);
        EXPECT_DOUBLE_EQ(sum, residuals[0] * residuals[0] + residuals[1] * residuals[1] + residuals[2] * residuals[2]);
    }

    // Code 7 writes entry (channel index + 1, combination index) alone.
    builder.m_CurrentInputChannel = 2;
    builder.m_CurrentCombination = 5;
    builder.m_ObjectiveMode = 7;
    builder.Residuals(qvParameterVector(std::vector<double>{0.1, 0.2, 0.3, 0.4}), residuals);
    const FitCorrections written(m);
    // Goes through the whole table, row 0 included, so that a write to a wrong row or combination
    // would show as well.
    for (uint32_t s = 0; s <= 4; ++s) {
        for (uint32_t k = 0; k < 16; ++k) {
            EXPECT_EQ(written.Corr(s, k, 1), s == 3 && k == 5 ? 0.2 : 0.0) << s << " " << k;
            EXPECT_EQ(written.Centre(s, k), s == 3 && k == 5 ? 0.4 : 0.5) << s << " " << k;
        }
    }

    // Code 9 with no combinations changes nothing.
    builder.m_NumCombinations = 0;
    builder.m_CurrentChannel = 0;
    builder.m_ObjectiveMode = 9;
    builder.Residuals(qvParameterVector(std::vector<double>{0.1, 0.1, 0.1, 0.6}), residuals);
    EXPECT_EQ(builder.m_CurrentCombination, 0u);
    EXPECT_EQ(FitCorrections(m).Corr(1, 0, 0), 0.0);

    // Group 11 gives 1e100 and leaves the residuals as they were.
    builder.m_ObjectiveMode = 11;
    // A marker value, to show that an unknown group doesn't clear or resize the caller's vector.
    residuals = {7.0};
    EXPECT_EQ(builder.Residuals(qvParameterVector(std::vector<double>{0.1}), residuals), 1e100);
    EXPECT_EQ(builder.SumOfSquares(qvParameterVector(std::vector<double>{0.1})), 1e100);
    EXPECT_EQ(residuals, std::vector<double>{7.0});
}

// Group 10 writes the interior channels of the current node only when the
// node has as many as the interior check asks for.
TEST(qvAscfModelBuilderFit, GridNodeNeedsItsInteriorChannels) {
    qvAscfModelBuilder builder;
    FitPrepareGrid(builder);
    struct Case {
        std::vector<uint32_t> node;
        bool check;
        uint8_t minimum;
        bool written;
    };
    const std::vector<Case> cases = {
        {{0, 4, 0}, true, 1, false}, {{2, 4, 0}, true, 1, true}, {{2, 4, 0}, true, 2, false},
        {{2, 4, 3}, true, 2, true},  {{2, 4, 0}, false, 2, true},
    };
    std::vector<double> residuals, before(3), after(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.node[0] << c.node[1] << c.node[2] << c.check << int{c.minimum});
        // The builder holds the current node as one flat number, so the index triple is converted
        // first.
        builder.m_CurrentGridPoint = static_cast<uint32_t>(builder.m_GridIndices->GetElementIndex(c.node));
        builder.m_CheckInteriorNodes = c.check;
        builder.m_MinInteriorChannels = c.minimum;
        builder.m_ObjectiveMode = 10;
        builder.m_Model->GetMDDotGainInterpKnotValue(c.node, before);
        builder.Residuals(qvParameterVector(std::vector<double>{0.33, 0.66}), residuals);
        // The objective counts through the channels with this member. It ends at 3 in each case,
        // even where the node is refused.
        EXPECT_EQ(builder.m_CurrentInputChannel, 3u);
        builder.m_Model->GetMDDotGainInterpKnotValue(c.node, after);
        // Channel 1 is at index 4, an end of its axis, in each of these nodes and so is never a
        // free parameter.
        EXPECT_EQ(after[1], before[1]);
        if (!c.written) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(after[0], 0.33);
        // Parameters are handed out to interior channels in turn, not by channel number. In node
        // (2, 4, 3) channel 0 takes 0.33 and channel 2 takes 0.66; in (2, 4, 0) only channel 0 is
        // interior and the second parameter goes unused.
        EXPECT_EQ(after[2], c.node[2] == 3 ? 0.66 : before[2]);
    }
}

// Ten equal patches differ from the prediction by 1, 2 and -3. Each adds 1 + 4 + 9 = 14 to the sum
// of squares, which makes 140; with lightness alone each adds 1.
TEST(qvAscfModelBuilderFit, ResidualsAreTargetMinusPredictionInLab) {
    qvCountedPointer<qvAscfModel> truth = FitModel(2);
    qvAscfModelBuilder builder;
    FitPrepare(builder, *truth, FitModel(2));
    builder.m_SelectedPatches.assign(10, qvTestCoord({0.4, 0.2}));
    qvLabTriple predicted;
    ASSERT_TRUE(truth->Evaluate(qvTestCoord({0.4, 0.2}), predicted));
    builder.m_SelectedLabs.assign(10, qvLabTriple{predicted.L + 1.0, predicted.a + 2.0, predicted.b - 3.0});
    std::vector<double> residuals;
    EXPECT_NEAR(builder.ComputeResiduals(residuals), 10 * 14.0, 1e-9);
    ASSERT_EQ(residuals.size(), 30u);
    // Entries 27 to 29 are the L, a and b of the tenth patch. Their signs show that the prediction
    // is subtracted from the target.
    EXPECT_NEAR(residuals[27], 1.0, 1e-12);
    EXPECT_NEAR(residuals[28], 2.0, 1e-12);
    EXPECT_NEAR(residuals[29], -3.0, 1e-12);
    builder.m_FitLightnessOnly = true;
    EXPECT_NEAR(builder.ComputeResiduals(residuals), 10.0, 1e-9);
    EXPECT_EQ(residuals.size(), 10u);

    // Patch counts are not bounded by 16 bits.
    builder.m_FitLightnessOnly = false;
    // 65537 is one more than 16 bits can count. A counter of that size would wrap to 1 and give 3
    // residuals instead of 196611.
    builder.m_SelectedPatches.assign(65537, qvDeviceCoord(2));
    builder.m_SelectedLabs.assign(65537, qvLabTriple{});
    builder.ComputeResiduals(residuals);
    EXPECT_EQ(residuals.size(), 3u * 65537u);
}

// A failed evaluation must stop the fit with an exception; without one, the objective would go on
// with a colour that was never computed.
TEST(qvAscfModelBuilderFit, FailedPredictionRaises) {
    qvCountedPointer<qvAscfModel> truth = FitModel(2);
    qvAscfModelBuilder builder;
    // Without its paper colour the model predicts solids but no tint.
    FitPrepare(builder, *truth, qvCountedPointer<qvAscfModel>(new qvAscfModel(2, qvDeviceSpace(2))));
    builder.m_SelectedPatches = {qvTestCoord({0.5, 0.0})};
    builder.m_SelectedLabs = {qvLabTriple{}};
    std::vector<double> residuals;
    EXPECT_THROW(builder.ComputeResiduals(residuals), qvInvalidOperationException);
}

// A fit calls the objective many times, so its buffers must be kept between calls.
TEST(qvAscfModelBuilderFit, ObjectiveAllocatesNothingPerCall) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP();
    qvAscfModelBuilder builder;
    FitPrepareGrid(builder);
    // Node (2, 0, 4) has one interior channel, which is why the node parameter vector below holds
    // a single value.
    builder.m_CurrentGridPoint = static_cast<uint32_t>(builder.m_GridIndices->GetElementIndex({2, 0, 4}));
    builder.m_CurrentChannel = 1;
    builder.SelectPatchesForMode(6);
    // Without patches the objective would evaluate nothing, and finding no allocations would mean
    // little.
    ASSERT_FALSE(builder.m_SelectedPatches.empty());
    const qvParameterVector dotGain(std::vector<double>{0.1, 1e-7});
    const qvParameterVector curve(std::vector<double>{0.1, 0.25, 0.5, 0.75, 0.9, 1e-7});
    const qvParameterVector correction(std::vector<double>{0.01, 0.02, 0.03, 0.5});
    const qvParameterVector node(std::vector<double>{0.41});
    for (uint32_t code : {6u, 0u, 1u, 7u, 9u, 10u}) {
        SCOPED_TRACE(code);
        builder.m_ObjectiveMode = code;
        // Code 10 has to be tested before the range from 7 upwards, or it would be given the four
        // correction values.
        const qvParameterVector& p = code == 1 ? curve : code == 10 ? node : code >= 7 ? correction : dotGain;
        // A first call in each group lets the buffers grow to their size; only the second call is
        // counted.
        builder.SumOfSquares(p);
        EXPECT_EQ(qvAllocationsOf([&] { builder.SumOfSquares(p); }), 0);
    }
}

// ---------------------------------------------------------------------------
// Selection by mode and tint ramps

TEST(qvAscfModelBuilderFit, SelectionModesSetTheirLimits) {
    qvCountedPointer<qvAscfModel> truth = FitModel(3);
    qvAscfModelBuilder builder;
    FitPrepare(builder, *truth, FitModel(3));
    builder.m_TrainingPatches = {qvTestCoord({0, 0, 0}),      qvTestCoord({0.001, 0, 0}), qvTestCoord({0.9995, 0, 0}),
                                 qvTestCoord({0.5, 0.5, 0}),  qvTestCoord({0, 0.4, 0}),   qvTestCoord({1, 1, 1}),
                                 qvTestCoord({0.5, 0.55, 0.45})};
    builder.m_TrainingLabs.assign(builder.m_TrainingPatches.size(), qvLabTriple{});
    builder.m_CurrentChannel = 0;
    struct Case {
        uint32_t mode;
        size_t selected;
    };
    // Mode 7 takes 0.001 and drops 0.9995; mode 6 the ramp of channel 0 with
    // the paper; mode 1 every single-channel patch, the paper once per
    // channel; mode 0 everything; mode 4 the greys (paper, the near-neutral
    // and the three solids), then the ramps.
    for (const Case& c : {Case{7, 3}, Case{6, 3}, Case{1, 6}, Case{0, 7}, Case{4, 9}}) {
        SCOPED_TRACE(c.mode);
        builder.SelectPatchesForMode(c.mode);
        EXPECT_EQ(builder.m_SelectedPatches.size(), c.selected);
        EXPECT_EQ(builder.m_SelectedLabs.size(), c.selected);
    }
    // Mode 5 changes nothing, not even the limits.
    const qvDeviceCoord max = builder.m_SelectMax;
    const size_t before = builder.m_SelectedPatches.size();
    builder.SelectPatchesForMode(5);
    EXPECT_EQ(builder.m_SelectedPatches.size(), before);
    EXPECT_TRUE(builder.m_SelectMax == max);

    // Without channels the per-channel modes select nothing and keep the lists.
    builder.m_NumChannels = 0;
    for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 7u, 11u}) {
        builder.SelectPatchesForMode(mode);
        EXPECT_EQ(builder.m_SelectedPatches.size(), before) << mode;
    }

    // A dot-gain stage over an empty range leaves everything as it was.
    builder.m_NumChannels = 3;
    builder.m_CurrentChannel = 1;
    // The range is empty, so no patches are selected and no fit runs, yet the channel state moves
    // from 1 to 2: the stage uses that member as its loop variable.
    builder.FitDotGainAndBump(2, 2);
    EXPECT_EQ(builder.m_CurrentChannel, 2u);
    EXPECT_EQ(builder.m_SelectedPatches.size(), before);
    EXPECT_TRUE(builder.m_SelectMax == max);
}

// A ramp is the set of levels of one channel over bare paper. It starts at 0 even if the chart has
// no paper patch, holds a repeated level once and leaves out overprints. The return value says
// whether enough levels were found: seven are, four are not.
TEST(qvAscfModelBuilderFit, TintRampCollection) {
    qvAscfModelBuilder builder;
    builder.m_NumChannels = 2;
    struct Case {
        std::vector<qvDeviceCoord> patches;
        bool enough;
        std::vector<double> levels;
    };
    const std::vector<Case> cases = {
        {{qvTestCoord({0.25, 0}), qvTestCoord({0.5, 0}), qvTestCoord({0.5, 0}), qvTestCoord({1.0, 0}), qvTestCoord({0.5, 0.5})},
         false,
         {0.0, 0.25, 0.5, 1.0}},
        {{qvTestCoord({0.1, 0}), qvTestCoord({0.2, 0}), qvTestCoord({0.3, 0}), qvTestCoord({0.4, 0}), qvTestCoord({0.5, 0}),
          qvTestCoord({0.6, 0})},
         true,
         {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}},
        // 1e-6 counts as not inked, 1.1e-6 as inked.
        {{qvTestCoord({0.3, 1e-6}), qvTestCoord({0.4, 1.1e-6}), qvTestCoord({0, 0})}, false, {0.0, 0.3}},
    };
    for (const Case& c : cases) {
        // Starts with a leftover entry of another size, to show that the list is replaced and not
        // added to.
        std::vector<qvDeviceCoord> ramp = {qvTestCoord({9.0})};
        EXPECT_EQ(builder.CollectTintRamp(c.patches, ramp, 0), c.enough);
        ASSERT_EQ(ramp.size(), c.levels.size());
        for (size_t i = 0; i < ramp.size(); ++i) {
            EXPECT_EQ(ramp[i].GetNumChannels(), 2u);
            EXPECT_EQ(ramp[i][0], c.levels[i]);
            // Exactly 0 even for the patch with 1e-6 in the other channel: the ramp holds rebuilt
            // coordinates, not copies of the chart's.
            EXPECT_EQ(ramp[i][1], 0.0);
        }
    }
}

// ---------------------------------------------------------------------------
// Solid similarity and density dot area

TEST(qvAscfModelBuilderFit, SolidSimilarityWeights) {
    qvCountedPointer<qvAscfModel> model = FitModel(3);
    qvLabTriple solids[3];
    for (uint32_t c = 0; c < 3; ++c) {
        qvDeviceCoord d(3);
        d[c] = 1.0;
        ASSERT_TRUE(model->Evaluate(d, solids[c]));
    }
    // The point halfway between two solids is equally far from both, so they share the weight; the
    // third solid, the farthest, gets none.
    const qvLabTriple between{(solids[0].L + solids[1].L) / 2, (solids[0].a + solids[1].a) / 2,
                              (solids[0].b + solids[1].b) / 2};
    struct Case {
        qvLabTriple target;
        std::vector<double> weights;
    };
    for (const Case& c : {Case{solids[1], {0.0, 1.0, 0.0}}, Case{between, {0.5, 0.5, 0.0}}}) {
        const std::vector<double> w =
            qvAscfModelBuilder::ComputeSolidSimilarityWeights(c.target, qvCountedPointer<qvForwardModel>(model));
        ASSERT_EQ(w.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(w[i], c.weights[i], 1e-12) << i;
    }

    // Solids 1, 2 and 4 from the target: (1 - d_i / 4) times the others'
    // d_j / 4, normalised, gives 0.75, 0.25 and 0.
    struct Distances : qvForwardModel {
        Distances() : qvForwardModel(qvDeviceSpace(3), qvConnectSpace::LabSpace) {}
        qvCountedPointer<qvForwardModel> Clone() const override {
            return qvCountedPointer<qvForwardModel>(new Distances(*this));
        }
        bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
            lab.L = 50.0 + 1.0 * d[0] + 2.0 * d[1] + 4.0 * d[2];
            lab.a = lab.b = 0.0;
            return true;
        }
    };
    // By hand: 0.75 * 0.5 * 1 = 0.375, 0.5 * 0.25 * 1 = 0.125 and 0 for the farthest. Divided by
    // their sum of 0.5 this gives 0.75, 0.25 and 0. The steps are exact in binary, so exact
    // equality holds.
    EXPECT_EQ(qvAscfModelBuilder::ComputeSolidSimilarityWeights(qvLabTriple{50, 0, 0},
                                                                qvCountedPointer<qvForwardModel>(new Distances)),
              (std::vector<double>{0.75, 0.25, 0.0}));

    // Undefined weights are shared by the nearest solids: one channel, and
    // two solids equal to the target.
    qvCountedPointer<qvAscfModel> one = FitModel(1);
    // With one solid the largest distance is its own, so its weight is 1 - 1 = 0 and the sum to
    // divide by is 0. The nearest solid then takes everything.
    EXPECT_EQ(qvAscfModelBuilder::ComputeSolidSimilarityWeights(qvLabTriple{50, 0, 0},
                                                                qvCountedPointer<qvForwardModel>(one)),
              std::vector<double>{1.0});
    qvCountedPointer<qvAscfModel> twins(new qvAscfModel(3, qvDeviceSpace(3)));
    qvCountedPointer<qvSpectralReflectanceModel> press = AscfTestPress(3);
    std::vector<qvStdSpectrum> inks(3);
    qvTestModel::SolidSpectrum(qvColorantCyan, inks[0]);
    // Two equal inks make two distances of 0. Each is a factor in the other's weight and in the
    // third's, so all weights are 0 and the two nearest solids share equally.
    inks[1] = inks[0];
    qvTestModel::SolidSpectrum(qvColorantYellow, inks[2]);
    press->SetPrimarySpectra(qvTestModel::PaperSpectrum(), inks);
    twins->SetSpectralReflectanceModel(press);
    qvLabTriple cyan;
    ASSERT_TRUE(twins->Evaluate(qvTestCoord({1, 0, 0}), cyan));
    EXPECT_EQ(qvAscfModelBuilder::ComputeSolidSimilarityWeights(cyan, qvCountedPointer<qvForwardModel>(twins)),
              (std::vector<double>{0.5, 0.5, 0.0}));
}

// A target equal to one solid puts the whole weight on that separation, so the blend must return
// its parameters exactly. Separation 2 is given values unlike the others in gain, minimum dot,
// bump, curve and one correction, so that a value taken from a neighbour would show.
TEST(qvAscfModelBuilderFit, BlendGivesTheParametersOfTheMatchingSolid) {
    qvCountedPointer<qvAscfModel> model = FitModel(3, [](qvAscfModel& m) {
        FitSetCurve(m, 2, {0.02, 0.04, 0.03, 0.02, 0.01});
        m.SetMinDot(0.02, 2);
        m.SetMinDotBump(0.03, 2);
        m.SetDotGainRGBCorr(2, 5, {0.1, 0.2, 0.3}, 0.6);
    });
    qvLabTriple magenta;
    ASSERT_TRUE(model->Evaluate(qvTestCoord({0, 1, 0}), magenta));
    double gain = 0, minDot = 0, bump = 0;
    std::vector<double> centres, in, out;
    std::vector<std::array<double, 3>> corrections;
    ASSERT_TRUE(qvAscfModelBuilder::BlendChannelParameters(magenta, model, gain, minDot, bump, centres, corrections,
                                                           in, out));
    EXPECT_EQ(gain, kFitGains[1]);
    EXPECT_EQ(minDot, 0.02);
    EXPECT_EQ(bump, 0.03);
    // One entry for each combination of three channels: 2 * 2 * 2 = 8.
    ASSERT_EQ(centres.size(), 8u);
    ASSERT_EQ(corrections.size(), 8u);
    EXPECT_EQ(centres[5], 0.6);
    EXPECT_EQ(corrections[5][2], 0.3);
    // The combination next to the changed one still has the default centre, so the lists are in
    // combination order and not shifted.
    EXPECT_EQ(centres[4], 0.5);
    std::vector<double> expectIn, expectOut;
    model->GetChannelCurveValues(expectIn, expectOut, 2);
    EXPECT_EQ(in, expectIn);
    EXPECT_EQ(out, expectOut);

    // One channel: the combination lists have the model's two entries.
    ASSERT_TRUE(qvAscfModelBuilder::BlendChannelParameters(magenta, FitModel(1), gain, minDot, bump, centres,
                                                           corrections, in, out));
    // The output vectors still held eight entries from the call before, so this also shows that
    // they are brought to the new model's size.
    EXPECT_EQ(centres.size(), 2u);
    EXPECT_EQ(gain, kFitGains[0]);
}

TEST(qvAscfModelBuilderFit, DensityDotAreaIsMurrayDavies) {
    // Dot gain 0, identity curves and N2 1: a tint's spectrum mixes paper and
    // solid in proportion to the device value, so its luminance tone value
    // and its Murray-Davies density dot area are the device value itself.
    qvCountedPointer<qvAscfModel> model = FitModel(4, [](qvAscfModel& m) {
        m.SetBaseN2Factor(1.0);
        for (uint32_t s = 1; s <= 4; ++s) m.SetDotGain(0.0, s);
        // Works because `adjust` runs after FitModel has switched the linear space off. The
        // inverse tables come last, once the gains they depend on are set.
        m.SetLinearSpaceInitialized(true);
        m.InitializeInverseLuts();
    });
    qvLabTriple paperLab, solidLab;
    ASSERT_TRUE(model->Evaluate(qvTestCoord({0, 0, 0, 0}), paperLab));
    ASSERT_TRUE(model->Evaluate(qvTestCoord({0, 1, 0, 0}), solidLab));
    auto luminance = [](const qvLabTriple& lab) {
        // Inverts CIE lightness to relative luminance. L = 50 gives f = 66 / 116, about 0.569, and
        // a luminance of about 0.184. At or below L = 8 the linear part of the curve applies.
        const double f = (lab.L + 16.0) / 116.0;
        return lab.L > 8.0 ? f * f * f : lab.L / 903.3;
    };
    for (double v : {0.1, 0.25, 0.5, 0.8}) {
        SCOPED_TRACE(v);
        qvLabTriple tint;
        ASSERT_TRUE(model->Evaluate(qvTestCoord({0, v, 0, 0}), tint));
        // Subtracting from the paper's luminance makes the tone value 0 on paper and 1 on the
        // solid, although the paper itself reflects less than a perfect white.
        EXPECT_NEAR((luminance(paperLab) - luminance(tint)) / (luminance(paperLab) - luminance(solidLab)), v, 1e-3);
        for (uint32_t sep = 0; sep < 4; ++sep) {
            // The result is in percent, so the tolerance of 0.1 is a thousandth of the full range.
            // Separations are counted from 0 here, unlike in the model's setters.
            EXPECT_NEAR(qvAscfModelBuilder::ComputeDensityDotArea(model, v, qvDensityStatusT, sep), 100.0 * v, 0.1)
                << sep;
        }
    }
    struct Case {
        double tint;
        double area;
    };
    for (const Case& c : {Case{0.0, 0.0}, Case{1.0, 100.0}}) {
        EXPECT_NEAR(qvAscfModelBuilder::ComputeDensityDotArea(model, c.tint, qvDensityStatusE, 2), c.area, 1e-9);
    }
    // A solid too dark for every filter reads alike through all four: the
    // lowest filter (red) measures the tint.
    {
        qvCountedPointer<qvAscfModel> dark(new qvAscfModel(2, qvDeviceSpace(2)));
        qvCountedPointer<qvSpectralReflectanceModel> press = AscfTestPress(2);
        std::vector<qvStdSpectrum> inks(2);
        qvTestModel::SolidSpectrum(qvColorantCyan, inks[0]);
        inks[1] = qvStdSpectrum(1e-8);
        press->SetPrimarySpectra(qvTestModel::PaperSpectrum(), inks);
        dark->SetSpectralReflectanceModel(press);
        const qvStdSpectrum solid = dark->GetSeparationTintSpectrum(1.0, 1);
        // Makes sure that the case is what it claims to be: if one filter read the solid as
        // denser, the choice would not be a tie.
        for (uint32_t f = 1; f < 4; ++f)
            ASSERT_EQ(qvAscfModelBuilder::GetFilterDensity(solid, qvDensityStatusT, f),
                      qvAscfModelBuilder::GetFilterDensity(solid, qvDensityStatusT, 0));
        const auto area = [&](uint32_t f) {
            const auto density = [&](double v) {
                return qvAscfModelBuilder::GetFilterDensity(dark->GetSeparationTintSpectrum(v, 1), qvDensityStatusT, f);
            };
            // Density of the paper, of the solid and of the tint, in that order, turned into
            // percent.
            return 100.0 * qvDensity::MurrayDavies(density(0.0), density(1.0), density(0.5));
        };
        // The filters must disagree about the tint, or the comparison below could not tell which
        // of them was used.
        ASSERT_NE(area(0), area(3));
        EXPECT_EQ(qvAscfModelBuilder::ComputeDensityDotArea(dark, 0.5, qvDensityStatusT, 1), area(0));
    }
    // The yellow reads through the blue filter.
    const qvStdSpectrum yellow = model->GetSeparationTintSpectrum(1.0, 2);
    const double blue = qvAscfModelBuilder::GetFilterDensity(yellow, qvDensityStatusT, 2);
    // The filter with the highest density on the solid is the one that measures a separation; for
    // the yellow that is index 2.
    for (uint32_t f : {0u, 1u, 3u}) EXPECT_LT(qvAscfModelBuilder::GetFilterDensity(yellow, qvDensityStatusT, f), blue);
    // Index 4 is past the last of the four filters and gives a density of 0.
    EXPECT_EQ(qvAscfModelBuilder::GetFilterDensity(yellow, qvDensityStatusT, 4), 0.0);

    // A separation whose solid is no denser than the paper gives 0, not a
    // division by zero.
    model->SetSpectralChannelInterpolator({0.0, 1.0}, {qvTestModel::PaperSpectrum(), qvTestModel::PaperSpectrum()}, 1);
    for (double v : {0.0, 0.5, 1.0}) EXPECT_EQ(qvAscfModelBuilder::ComputeDensityDotArea(model, v, qvDensityStatusT, 1), 0.0);
}
