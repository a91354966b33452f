// The CMYK separator: its configuration, the steps of one separation that a
// small model shows directly, and separations with colorimetric GCR and
// maintain-K on the spectral test model and the packaged default CMYK profile.
#include "Separators/qvCMYKSeparator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <thread>
#include <vector>

#include "ForwardModels/qvTestModel.h"
#include "Qorvel/Separators/CMYKSeparationFixture.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "Separators/qvMaintainKSelection.h"
#include "Utilities/qvException.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// Lightness from black alone: every cyan, magenta and yellow prints the same.
class CMYKSepBlackOnlyModel : public qvForwardModel {
public:
    CMYKSepBlackOnlyModel() : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace(qvConnectSpace::kLabSignature)) {}
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        // Black 0 gives L 100 and black 1 gives L 40, so a target's black can be computed directly
        // as (100 - L) / 60. Changing cyan, magenta or yellow never alters the error.
        lab = qvLabTriple{100.0 - 60.0 * d[3], 0.0, 0.0};
        return true;
    }
};

// A strategy with a chosen suggestion, feasibility and manifold point.
class CMYKSepScriptedSelection : public qv1DColorantSelection {
public:
    // The separator gets a suggestion for every colour; keepFlag tells it whether that black may
    // be kept as it is.
    bool SuggestValue(const qvDeviceCoord&, const qvLabTriple&, double& value, bool& keep) override {
        value = suggestion;
        keep = keepFlag;
        return true;
    }
    double SelectValue(qvSolutionManifold&, const qvDeviceCoord&, qvInterval&) override { return 0.0; }
    // This replaces the base class's selection as a whole, so neither the manifold nor the
    // constraints and snapping of the base touch the scripted point. SelectValue is therefore not
    // needed for the choice.
    bool Select(qvSolutionManifold&, const qvDeviceCoord&, qvDeviceCoord& d) override {
        for (uint32_t c = 0; c < 4; ++c) d[c] = choice[c];
        return true;
    }
    bool Refine(qvSolutionManifold&, const qvDeviceCoord&, qvDeviceCoord&) override { return true; }
    // Feasibility depends on black alone. A threshold of 0 admits every black from 0 to 1, and a
    // threshold of 2 refuses them all, which the tests use to force the later steps of a
    // separation.
    bool IsFeasible(const qvLabTriple&, const qvDeviceCoord&, const qvDeviceCoord& d) override {
        return d[3] >= feasibleBlack;
    }
    double suggestion = 0.0;
    bool keepFlag = true;
    double feasibleBlack = 0.0;
    double choice[4] = {0.0, 0.0, 0.0, 0.0};
};

qvCountedPointer<qvPolytopeBounds> CMYKSepBounds(double minK, double maxK, double tac) {
    return qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds({0, 0, 0, minK}, {1, 1, 1, maxK}, 4, tac));
}

qvCountedPointer<qvForwardModel> CMYKSepTestModel() {
    return qvCountedPointer<qvForwardModel>(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
}

// A separator with its own continuation on the model.
void CMYKSepAttach(qvCMYKSeparator& sep, const qvCountedPointer<qvForwardModel>& model) {
    // Handing over the continuation also gives the separator its forward model and creates its
    // search separator, so a test needs no separate SetForwardModel call. Each separator gets a
    // continuation of its own.
    qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
    continuation->SetForwardModel(model);
    sep.SetContinuationMethod(continuation);
}

}  // namespace

// The steps build on one another: the same separator goes from empty, to a continuation, to a
// valid selection, to a refused one, so their order matters.
TEST(qvCMYKSeparator, ConfigurationOfLimitsSearchAndSelection) {
    qvCMYKSeparator sep;
    EXPECT_EQ(sep.GetBlackChannel(), 3u);
    EXPECT_EQ(sep.GetSourceBlackChannel(), 0u);
    EXPECT_EQ(sep.GetTolerance(), 0.05);
    EXPECT_FALSE(sep.markBlackAdjustment);
    EXPECT_FALSE(sep.IsBendActive());
    EXPECT_EQ(sep.GetLowerLimits().GetNumChannels(), 0u);
    EXPECT_TRUE(sep.GetContinuationMethod().IsEmpty() && sep.GetColorantSelection().IsEmpty() &&
                sep.GetSearchSeparator().IsEmpty());

    // Without a selection every value passes and a separation is refused.
    qvDeviceCoord v = qvTestCmyk(0.2, 0.3, 0.4, 0.1);
    EXPECT_TRUE(sep.CheckSeparation(qvLabTriple{50, 0, 0}, v, v));
    // The missing selection is an error only when a separation is asked for; CheckSeparation just
    // above accepts the value without one.
    EXPECT_EQ(Failure([&] { sep.Separate(qvLabTriple{50, 0, 0}, v); }),
              std::make_pair(28, std::string("Cannot perform separation using null colorant selection.")));

    // Continuation first: limits 0 and 1, black held by the search.
    const qvCountedPointer<qvForwardModel> model(new CMYKSepBlackOnlyModel());
    CMYKSepAttach(sep, model);
    ASSERT_FALSE(sep.GetSearchSeparator().IsEmpty());
    EXPECT_EQ(sep.GetLowerLimits().GetCoords(), std::vector<double>(4, 0.0));
    EXPECT_EQ(sep.GetUpperLimits().GetCoords(), std::vector<double>(4, 1.0));
    EXPECT_EQ(sep.forwardModel.Get(), model.Get());

    // A selection bounding black to [0, 0.9] rewrites both limits and the
    // search's bounds; black stays fixed.
    qvCountedPointer<CMYKSepScriptedSelection> scripted(new CMYKSepScriptedSelection());
    scripted->SetBounds(CMYKSepBounds(0.0, 0.9, 4.0));
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(scripted));
    EXPECT_EQ(sep.GetUpperLimits()[3], 0.9);
    const qvParameterVector& pv = sep.GetSearchSeparator()->GetParameterVector();
    double lo = 0.0, hi = 0.0;
    pv.GetBounds(3, lo, hi);
    EXPECT_EQ(hi, 0.9);
    // Black is fixed because the colorant selection decides it; the search may move only cyan,
    // magenta and yellow, within their bounds. New limits must not release black.
    EXPECT_EQ(pv.GetStatus(3), qvParameterFixed);
    EXPECT_EQ(pv.GetStatus(0), qvParameterBounded);

    // A selection deciding another channel is refused but stays stored.
    qvCountedPointer<CMYKSepScriptedSelection> wrong(new CMYKSepScriptedSelection());
    wrong->SetSelectedChannel(2);
    // No black reaches 2.0, so this selection refuses every value. That makes it visible after the
    // exception: CheckSeparation now fails, where the earlier selection with threshold 0 would
    // have passed the same value.
    wrong->feasibleBlack = 2.0;
    EXPECT_EQ(Failure([&] { sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(wrong)); }),
              std::make_pair(27, std::string("Inconsistent specification of black index")));
    EXPECT_FALSE(sep.CheckSeparation(qvLabTriple{50, 0, 0}, v, v));

    // A source space without black keeps the source black channel.
    sep.SetSourceDeviceSpace(qvDeviceSpace::RGBSpace);
    EXPECT_EQ(sep.GetSourceBlackChannel(), 0u);
    sep.SetSourceDeviceSpace(qvDeviceSpace::CMYKSpace);
    EXPECT_EQ(sep.GetSourceBlackChannel(), 3u);
}

TEST(qvCMYKSeparator, MissingModelOrContinuationIsReported) {
    qvCountedPointer<CMYKSepScriptedSelection> selection(new CMYKSepScriptedSelection());
    // With the flag off the suggestion is not simply kept, so the separation cannot finish before
    // it needs the missing parts.
    selection->keepFlag = false;
    qvDeviceCoord v = qvTestCmyk(0.2, 0.3, 0.4, 0.1);
    // No model at all.
    qvCMYKSeparator bare;
    bare.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(selection));
    EXPECT_EQ(Failure([&] { bare.Separate(qvLabTriple{50, 0, 0}, v); }).first, 24);
    // A model but no continuation: the polished value stays in the result.
    qvCMYKSeparator noTrace;
    noTrace.SetForwardModel(qvCountedPointer<qvForwardModel>(new CMYKSepBlackOnlyModel()));
    noTrace.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(selection));
    // Lightness 70 needs black 0.5, but the suggested black 0 prints 100. The first guess misses
    // the target, and the separator has to turn to the continuation it does not have.
    EXPECT_EQ(Failure([&] { noTrace.Separate(qvLabTriple{70, 0, 0}, v); }),
              std::make_pair(28, std::string("Cannot perform separation using null continuation method.")));
    // The caller's value is changed even though the call throws: black went from 0.1 to 0. Code
    // that catches the exception cannot count on its input being preserved.
    EXPECT_EQ(v[3], 0.0);  // the suggested black was substituted
}

TEST(qvCMYKSeparator, BendFollowsTheGCRSelectionOnly) {
    const qvCountedPointer<qvForwardModel> model(new CMYKSepBlackOnlyModel());
    qvCMYKSeparator sep;
    qvCountedPointer<qvColorimetricGCRSelection> gcr(new qvColorimetricGCRSelection());
    gcr->SetForwardModel(model);
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(gcr));
    EXPECT_FALSE(sep.IsBendActive());
    // The bend position is changed on the selection itself and the selection is then set again,
    // after which the separator must report the bend as active.
    gcr->settings.BendPosition = 0.6;
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(gcr));
    EXPECT_TRUE(sep.IsBendActive());
    qvCountedPointer<qvMaintainKSelection> maintain(new qvMaintainKSelection());
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(maintain));
    // A selection of another type does not reset the flag: it keeps the state left by the last GCR
    // selection.
    EXPECT_TRUE(sep.IsBendActive());
}

TEST(qvCMYKSeparator, SuggestedBlackIsClampedAndSubstituted) {
    // On a model where black alone decides the colour, the substituted first
    // guess prints the target: the separation returns it unpolished.
    const qvCountedPointer<qvForwardModel> model(new CMYKSepBlackOnlyModel());
    // The bounds on black are 0.1 to 0.8: 0.3 lies inside and is kept, 0.05 is raised to 0.1 and
    // 0.95 is lowered to 0.8.
    const struct {
        double suggestion, expectedBlack;
    } cases[] = {{0.3, 0.3}, {0.05, 0.1}, {0.95, 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggestion);
        qvCMYKSeparator sep;
        CMYKSepAttach(sep, model);
        qvCountedPointer<CMYKSepScriptedSelection> selection(new CMYKSepScriptedSelection());
        selection->SetBounds(CMYKSepBounds(0.1, 0.8, 4.0));
        selection->suggestion = c.suggestion;
        sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(selection));
        const double k = c.expectedBlack;
        qvDeviceCoord result = qvTestCmyk(0.5, 0.5, 0.5, 0.1);
        // The target is computed from the clamped black, not from the raw suggestion. For 0.95 it
        // is L = 100 - 60 * 0.8 = 52, so a missing clamp would show as a difference.
        const double e = sep.Separate(qvLabTriple{100.0 - 60.0 * k, 0.0, 0.0}, result);
        EXPECT_NEAR(e, 0.0, 1e-12);
        EXPECT_EQ(result[3], k);
        const double d = k - 0.1;
        // Here d is the black added to the starting 0.1, and the chromatic inks shrink to make
        // room for it. Black 0.1 gives d = 0 and leaves 0.5; black 0.3 gives 0.3 / 0.81, about
        // 0.370; black 0.8 gives -0.2 / 0.335, which is clamped to 0.
        const double expected = std::min(1.0, std::max(0.0, (0.5 - d) / (1.0 - 0.95 * d)));
        for (uint32_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(result[ch], expected, 1e-12);
        if (c.suggestion == 0.3) {
            EXPECT_NEAR(result[0], 0.3 / 0.81, 1e-12);  // (x - 0.2) / 0.81
        }
    }
}

TEST(qvCMYKSeparator, UnreachableTargetTakesTheFeasibleManifoldChoice) {
    // A target outside the gamut goes to the manifold path; the selection's
    // feasible point is taken and its black, within 0.001 of the maximum,
    // becomes the maximum.
    const qvCountedPointer<qvForwardModel> model = CMYKSepTestModel();
    qvCMYKSeparator sep;
    CMYKSepAttach(sep, model);
    qvCountedPointer<CMYKSepScriptedSelection> selection(new CMYKSepScriptedSelection());
    selection->SetBounds(CMYKSepBounds(0.0, 0.8, 4.0));
    selection->suggestion = 0.3;
    selection->keepFlag = false;
    // The threshold lies between the suggested black 0.3, which is refused, and the manifold
    // choice 0.7995, which is accepted. The choice is 0.0005 short of the maximum 0.8 and so is
    // snapped to it.
    selection->feasibleBlack = 0.79;
    const double choice[4] = {0.2, 0.1, 0.3, 0.7995};
    std::copy(choice, choice + 4, selection->choice);
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(selection));
    qvDeviceCoord result = qvTestCmyk(0.2, 0.2, 0.2, 0.2);
    const double e = sep.Separate(qvLabTriple{50.0, 110.0, 0.0}, result);
    EXPECT_EQ(result[3], 0.8);
    EXPECT_EQ(result[0], 0.2);
    // The difference must exceed the separator's default tolerance of 0.05, which confirms that
    // the target really was out of reach.
    EXPECT_GT(e, 0.05);
}

TEST(qvCMYKSeparator, ReturnedDifferenceIsCappedAndSigned) {
    // The cap applies to the size, so 2500 becomes 1000 or -1000. A negative mark on a difference
    // of 0 would be lost, so it comes back as -0.000001; other values only change sign.
    const struct {
        double e;
        bool negative;
        double expected;
    } cases[] = {{2500.0, false, 1000.0}, {2500.0, true, -1000.0}, {0.0, true, -0.000001},
                 {0.0, false, 0.0},       {0.3, true, -0.3},       {0.02, false, 0.02}};
    for (const auto& c : cases) EXPECT_EQ(qvCMYKSeparator::SignedDifference(c.e, c.negative), c.expected) << c.e;
}

TEST(qvCMYKSeparator, GCRSeparationsReproduceInGamutColoursUnderTheInkLimit) {
    const std::vector<CMYKSeparationFixtureModel>& models = CMYKSeparationFixtureModels();
    // The fixture falls back to the spectral test model when the profile is missing. Stopping here
    // keeps that substitution from passing as a test of the profile.
    ASSERT_EQ(models.front().name, "default_cmyk.icc") << SeparationOracleDefaultCMYK() << " is missing";
    for (const CMYKSeparationFixtureModel& m : models) {
        SCOPED_TRACE(m.name);
        // This is the fixture's shared selection, not a copy, so whatever the loop changes on it
        // remains for later tests unless it is put back.
        qvColorimetricGCRSelection& gcr = *m.gcr;
        qvCMYKSeparator sep;
        sep.markBlackAdjustment = true;
        CMYKSepAttach(sep, m.model);
        sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(m.gcr));

        // In-gamut targets: the colours of random inks under the ink limit,
        // and a few dark and saturated ones near it.
        std::vector<qvDeviceCoord> sources;
        // The random inks may sum to 3.2, above the TAC of 3.0. Scaling brings such a source to
        // 2.9, for example by 2.9 / 3.2 = 0.906, so that its colour can be printed within the
        // limit.
        for (const auto& ink : SeparationOracleInks(20, 17)) {
            qvDeviceCoord source = qvTestCmyk(ink[0], ink[1], ink[2], ink[3]);
            const double sum = ink[0] + ink[1] + ink[2] + ink[3];
            if (sum > m.tac - 0.1)
                for (uint32_t c = 0; c < 4; ++c) source[c] *= (m.tac - 0.1) / sum;
            sources.push_back(source);
        }
        sources.push_back(qvTestCmyk(0.9, 0.8, 0.8, 0.35));
        sources.push_back(qvTestCmyk(0.0, 1.0, 1.0, 0.0));
        sources.push_back(qvTestCmyk(1.0, 0.0, 0.0, 0.6));
        double worst = 0.0, worstSum = 0.0;
        long allocations = 0, early = 0, earlyAllocations = 0;
        // A first pass sizes the working values of the separator and its
        // collaborators; the second is counted.
        for (const qvDeviceCoord& source : sources) {
            qvDeviceCoord warm(4);
            qvLabTriple target;
            m.model->Evaluate(source, target);
            sep.Separate(target, warm);
        }
        for (const qvDeviceCoord& source : sources) {
            qvLabTriple target;
            m.model->Evaluate(source, target);
            qvDeviceCoord result(4);
            // The flag is raised before every separation and read afterwards: still raised means
            // that the colour was finished without a trace. Without the reset, one traced colour
            // would hide the early ones after it.
            gcr.SetRefine(true);
            double e = 0.0;
            // Only the separation is counted; evaluating the target and making the result vector
            // stay outside the lambda.
            const long n = qvAllocationsOf([&] { e = sep.Separate(target, result); });
            allocations += n;
            if (gcr.refine) {  // kept the suggested black without a trace
                ++early;
                earlyAllocations += n;
            }
            qvLabTriple back;
            m.model->Evaluate(result, back);
            const double de = std::sqrt(std::pow(back.L - target.L, 2) + std::pow(back.a - target.a, 2) +
                                        std::pow(back.b - target.b, 2));
            // The sign carries only the mark for adjusted black, so the size is compared. It must
            // equal the plain Euclidean Lab distance between the target and the colour that the
            // result prints.
            EXPECT_NEAR(std::fabs(e), de, 1e-9);
            worst = std::max(worst, de);
            worstSum = std::max(worstSum, result[0] + result[1] + result[2] + result[3]);
        }
        std::printf("%s: %zu in-gamut colours within %.4f dE76, largest ink sum %.4f (TAC %.1f); %ld kept the "
                    "suggested black with %ld allocations; %.2f allocations per colour in all\n",
                    m.name.c_str(), sources.size(), worst, worstSum, m.tac, early, earlyAllocations,
                    double(allocations) / double(sources.size()));
        EXPECT_LE(worst, 0.05);
        EXPECT_LE(worstSum, m.tac + 1e-6);
        // At least one colour must take the early path, otherwise the check for zero allocations
        // below would pass with nothing measured.
        EXPECT_GT(early, 0);
        if (qvAllocationCountingAvailable()) {
            EXPECT_EQ(earlyAllocations, 0);
        }
        // Leaves the shared selection as the next model or test expects it.
        gcr.SetRefine(true);
    }
}

TEST(qvCMYKSeparator, ResultsOutsideTheGamutStayUnderTheInkLimit) {
    for (const CMYKSeparationFixtureModel& m : CMYKSeparationFixtureModels()) {
        SCOPED_TRACE(m.name);
        qvCMYKSeparator sep;
        sep.markBlackAdjustment = true;
        CMYKSepAttach(sep, m.model);
        sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(m.gcr));
        double worstSum = 0.0;
        const qvLabTriple labs[] = {{5, 0, 0}, {20, 60, 60}, {35, -70, -40}, {90, -60, 100}, {50, 0, 0}};
        std::vector<qvDeviceCoord> first;
        for (const qvLabTriple& lab : labs) {
            qvDeviceCoord result(4);
            const double e = sep.Separate(lab, result);
            // 1000 is the cap of SignedDifference, so even targets far outside the gamut must stay
            // within it in size.
            EXPECT_LE(std::fabs(e), 1000.0);
            worstSum = std::max(worstSum, result[0] + result[1] + result[2] + result[3]);
            for (uint32_t c = 0; c < 4; ++c) EXPECT_TRUE(result[c] >= 0.0 && result[c] <= 1.0);
            first.push_back(result);
        }
        EXPECT_LE(worstSum, m.tac + 1e-6);
        // Once its working storage has grown, the separator traces these
        // colours again without allocating, to the same values.
        long allocations = 0;
        for (size_t i = 0; i < std::size(labs); ++i) {
            // The incoming value takes part in the first guess, so each repeat starts from a new
            // vector as the first pass did. Reusing the earlier result could change the path and
            // break the exact comparison.
            qvDeviceCoord result(4);
            allocations += qvAllocationsOf([&] { sep.Separate(labs[i], result); });
            EXPECT_EQ(result.GetCoords(), first[i].GetCoords()) << i;
        }
        if (qvAllocationCountingAvailable()) {
            EXPECT_EQ(allocations, 0);
        }
        // A target that is no number is refused, not separated.
        qvDeviceCoord result(4);
        // Every comparison with NaN is false, so such a target could slip through tolerance and
        // limit checks; it has to be refused with code 27 up front.
        EXPECT_EQ(Failure([&] { sep.Separate(qvLabTriple{std::nan(""), 0.0, 0.0}, result); }).first, 27);
        m.gcr->SetRefine(true);
    }
}

TEST(qvCMYKSeparator, AdjustedBlackReturnsANegativeDifference) {
    // A selection that never accepts the manifold's point sends the
    // separation through the black increase: the colour still prints, and
    // the difference comes back negative when the creator asked for the mark.
    const qvCountedPointer<qvForwardModel> model = CMYKSepTestModel();
    const qvDeviceCoord source = qvTestCmyk(0.4, 0.4, 0.4, 0.2);
    qvLabTriple target;
    model->Evaluate(source, target);
    for (const bool mark : {true, false}) {
        qvCMYKSeparator sep;
        sep.markBlackAdjustment = mark;
        CMYKSepAttach(sep, model);
        qvCountedPointer<CMYKSepScriptedSelection> selection(new CMYKSepScriptedSelection());
        selection->SetBounds(CMYKSepBounds(0.0, 1.0, 4.0));
        // The suggestion equals the source's own black and the scripted choice is the source
        // itself, so both print the target. Only the feasibility threshold of 2.0 stands in the
        // way and drives the separation into the black increase.
        selection->suggestion = 0.2;
        selection->keepFlag = false;
        selection->feasibleBlack = 2.0;
        std::copy(source.GetCoords().begin(), source.GetCoords().end(), selection->choice);
        sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(selection));
        qvDeviceCoord result(source);
        const double e = sep.Separate(target, result);
        EXPECT_EQ(e < 0.0, mark);
        EXPECT_LT(std::fabs(e), 0.05);
        // With the mark on, even a perfect match has a size of at least 0.000001, so that its sign
        // can be seen; with it off the difference may be exactly 0.
        EXPECT_GE(std::fabs(e), mark ? 0.000001 : 0.0);
    }
}

TEST(qvCMYKSeparator, MaintainKBetweenEqualModelsKeepsBlackOnlyBlackOnly) {
    const qvCountedPointer<qvForwardModel> model = CMYKSepTestModel();
    qvCountedPointer<qvInkSaverSelection> maintain(new qvInkSaverSelection());
    // With strength 0 the ink saver saves nothing and behaves like maintain-K, so equal source and
    // destination models should give back the source's black.
    maintain->blackStrength = 0.0;
    maintain->blackStart = 0.0;
    maintain->SetSourceModel(model);
    maintain->SetDestinationModel(model, CMYKSepBounds(0.0, 1.0, 3.0));
    maintain->Initialize();
    qvCMYKSeparator sep;
    sep.markBlackAdjustment = true;
    // The source space tells the separator which source channel holds black, here 3. The
    // separation below passes the source inks along with the target, so this is set first.
    sep.SetSourceDeviceSpace(qvDeviceSpace::CMYKSpace);
    CMYKSepAttach(sep, model);
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(maintain));
    for (const double k : {0.1, 0.35, 0.6, 0.9}) {
        SCOPED_TRACE(k);
        const qvDeviceCoord source = qvTestCmyk(0.0, 0.0, 0.0, k);
        qvLabTriple target;
        model->Evaluate(source, target);
        qvDeviceCoord result(source);
        const double e = sep.Separate(source, target, result);
        EXPECT_LT(std::fabs(e), 0.05);
        // A source of black alone must not come back as a four-colour mix: each chromatic ink may
        // reach 0.002 at most, and black may move by 0.01.
        EXPECT_LE(std::max(result[0], std::max(result[1], result[2])), 0.002);
        EXPECT_NEAR(result[3], k, 0.01);
    }
}

TEST(qvCMYKSeparator, ClonesOnWorkersSeparateExactlyAsTheOriginal) {
    CMYKSeparationFixtureModel& m = CMYKSeparationFixtureModels().front();
    qvCMYKSeparator sep;
    sep.markBlackAdjustment = true;
    CMYKSepAttach(sep, m.model);
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(m.gcr));
    std::vector<qvLabTriple> targets;
    // Lightness climbs in steps of 5.5 from 12 to 94.5, while a and b swing at different rates, so
    // the sixteen targets cover many hues from dark to light.
    for (int i = 0; i < 16; ++i)
        targets.push_back(qvLabTriple{12.0 + 5.5 * i, 60.0 * std::sin(1.3 * i), 70.0 * std::cos(0.7 * i)});
    std::vector<qvDeviceCoord> expected;
    std::vector<double> expectedE;
    for (const qvLabTriple& t : targets) {
        qvDeviceCoord d(4);
        expectedE.push_back(sep.Separate(t, d));
        expected.push_back(d);
    }
    // The reference separations may have cleared the flag. It is raised again before cloning, so
    // that the clones are made from the selection in its starting state.
    m.gcr->SetRefine(true);
    // Two workers, each with a clone on its own copy of the model.
    std::vector<std::vector<qvDeviceCoord>> got(2, std::vector<qvDeviceCoord>(targets.size()));
    // The result storage is sized before the threads start and each worker writes only to its own
    // row, so no lock is needed.
    std::vector<std::vector<double>> gotE(2, std::vector<double>(targets.size()));
    std::vector<qvCountedPointer<qvCMYKSeparator>> clones;
    // The clones are made here on the calling thread, before any worker runs. Each receives its
    // own clone of the model, so the workers do not evaluate through one common model object.
    for (int w = 0; w < 2; ++w) clones.push_back(sep.Clone(m.model->Clone()));
    std::vector<std::thread> workers;
    // The worker index is captured by value because the loop variable moves on while the threads
    // run; everything else is captured by reference and outlives them through the join.
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&, w] {
            for (size_t i = 0; i < targets.size(); ++i) {
                qvDeviceCoord d(4);
                gotE[w][i] = clones[w]->Separate(targets[i], d);
                got[w][i] = d;
            }
        });
    // All workers must have finished before their results are read below; destroying a thread that
    // was not joined would also end the program.
    for (std::thread& t : workers) t.join();
    for (int w = 0; w < 2; ++w)
        for (size_t i = 0; i < targets.size(); ++i) {
            // Equality is exact, without a tolerance: a clone has to follow the same numerical
            // path as the original, whatever the other worker does.
            EXPECT_EQ(got[w][i].GetCoords(), expected[i].GetCoords()) << w << " " << i;
            EXPECT_EQ(gotE[w][i], expectedE[i]);
        }
    // A selection the clone cannot copy is refused.
    qvCMYKSeparator other;
    CMYKSepAttach(other, m.model);
    // A maintain-K selection can be set and used, but a separator holding one cannot be cloned;
    // the failure carries code 23.
    other.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(new qvMaintainKSelection()));
    EXPECT_EQ(Failure([&] { other.Clone(); }).first, 23);
}
