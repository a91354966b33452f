// Colorimetric GCR: the blend and bend arithmetic, the model and bounds it
// takes, its initialisation with a bend and pure-black neutrals, and the
// neutral-axis black curve under its settings.
#include "Separators/qvColorimetricGCRSelection.h"

#include <gtest/gtest.h>

#include "Separators/qvCMYKSeparator.h"

#include <cmath>
#include <vector>

#include "Qorvel/Separators/CMYKSeparationFixture.h"
#include "Separators/qvGCRNeutralAxisCurve.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

// A manifold whose black runs over [k0, k1] with constant chromatic values.
qvCountedPointer<qv1DSolutionManifold> GCRTestManifold(double k0, double k1) {
    // Black sits in channel 3 and goes from k0 at parameter 0 to k1 at parameter 1; the other
    // three channels stay at 0.3. Callers must therefore select channel 3 before they pass this
    // manifold to a selection.
    std::vector<qv1DHermiteInterpolator> f(4);
    for (uint32_t c = 0; c < 4; ++c) f[c].SetKnots({0.0, 1.0}, c == 3 ? std::vector<double>{k0, k1}
                                                                       : std::vector<double>{0.3, 0.3});
    qvCountedPointer<qv1DSolutionManifold> m(new qv1DSolutionManifold());
    m->SetChannelFunctions(f);
    m->targetColor = qvLabTriple{50.0, 0.0, 0.0};
    return m;
}

}  // namespace

TEST(qvColorimetricGCRSelection, BlendRayOriginAndBendArithmetic) {
    // With s = 0 the result is k0 and with s = 1 it is kP, whatever q is. In between, the
    // direction matters: for q = 0.3 and s = 0.5 the blend goes 0.35 of the way up from 0.2 to
    // 0.5, but 0.65 of the way down from 0.5 to 0.2, so both rows end at 0.305.
    const struct {
        double k0, kP, q, s, black;
    } blends[] = {{0.2, 0.5, 0.3, 0.5, 0.305}, {0.5, 0.2, 0.3, 0.5, 0.305}, {0.2, 0.5, 0.3, 1.0, 0.5},
                  {0.5, 0.2, 0.8, 1.0, 0.2},   {0.4, 0.9, 0.6, 0.0, 0.4}};
    for (const auto& b : blends)
        EXPECT_NEAR(qvColorimetricGCRSelection::BlendBlack(b.k0, b.kP, b.q, b.s), b.black, 1e-12)
            << b.k0 << " " << b.kP << " " << b.s;

    // f = 0.8 at darkness 0.9 with q = 0.2; f = 0.5 whenever t and q stay below 0.75.
    EXPECT_NEAR(qvColorimetricGCRSelection::RayOriginLightness(30.0, 0.9, 0.2, 0.9), 0.8 * 30.0 + 0.2 * 10.0, 1e-12);
    // The 10.0 is the lightness of the darkest neutral, 100 * (1 - 0.9), so the origin is 0.5 * 60
    // + 0.5 * 10 = 35.
    EXPECT_NEAR(qvColorimetricGCRSelection::RayOriginLightness(60.0, 0.4, 0.7, 0.9), 0.5 * 60.0 + 0.5 * 10.0, 1e-12);
    // At full darkness with q = 0 the origin is the colour's own lightness.
    EXPECT_NEAR(qvColorimetricGCRSelection::RayOriginLightness(20.0, 1.0, 0.0, 0.9), 20.0, 1e-12);

    // BendPosition 0.8 with extent 0.9: the bend lies at L 32.5.
    EXPECT_NEAR(qvColorimetricGCRSelection::BendLightness(0.8, 0.9), 32.5, 1e-12);
    // The weight is a smooth cubic ramp, 3x² - 2x³, from 0 at L 17.5 to 1 at the bend, L 32.5. L
    // 20 gives x = 2.5 / 15 = 1/6, hence 1/12 - 1/108 = 2/27.
    EXPECT_NEAR(qvColorimetricGCRSelection::BendWeight(20.0, 0.8, 0.9), 2.0 / 27.0, 1e-12);
    EXPECT_EQ(qvColorimetricGCRSelection::BendWeight(40.0, 0.8, 0.9), 1.0);
    EXPECT_EQ(qvColorimetricGCRSelection::BendWeight(32.5, 0.8, 0.9), 1.0);
    // The ramp starts a third of the way from the darkest neutral, L 10, to the bend: 10 + 7.5 =
    // 17.5. Anything darker has weight 0.
    EXPECT_NEAR(qvColorimetricGCRSelection::BendWeight(10.0 + 22.5 / 3.0, 0.8, 0.9), 0.0, 1e-12);
    EXPECT_EQ(qvColorimetricGCRSelection::BendWeight(5.0, 0.8, 0.9), 0.0);
}

// The steps share one selection and depend on their order: the refused models come first, then the
// bounds, and the last bounds leave BlackMax at 1.0 for the checks that follow.
TEST(qvColorimetricGCRSelection, ModelBoundsAndInitialisationOrder) {
    qvColorimetricGCRSelection gcr;
    EXPECT_EQ(gcr.settings.BlackWidth, 0.5);
    EXPECT_EQ(Failure([&] { gcr.SetForwardModel(qvCountedPointer<qvForwardModel>()); }),
              std::make_pair(27, std::string("Forward model not specified")));
    const qvCountedPointer<qvForwardModel> rgb(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    EXPECT_EQ(Failure([&] { gcr.SetForwardModel(rgb); }),
              std::make_pair(27, std::string("Must be a 4-channel forward model")));

    // Black comes first here, so the test can tell a channel found by its colorant from a fixed
    // index of 3.
    const qvCountedPointer<qvForwardModel> cmyk(
        new qvTestModel({qvColorantBlack, qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    // The ink sum becomes TAC within 0.5 to 7.0, and the upper bound of black becomes BlackMax
    // within 0.3 to 1.0. A sum of 0.2 is raised to 0.5 and 9.0 is cut to 7.0, while 3.1 passes
    // unchanged.
    const struct {
        double sum, maxK, tac, blackMax;
    } limits[] = {{0.2, 0.1, 0.5, 0.3}, {9.0, 0.8, 7.0, 0.8}, {3.1, 1.5, 3.1, 1.0}};
    for (const auto& l : limits) {
        gcr.SetForwardModel(cmyk, qvCountedPointer<qvPolytopeBounds>(
                                      new qvPolytopeBounds({0, 0, 0, 0}, {l.maxK, 1, 1, 1}, 4, l.sum)));
        EXPECT_EQ(gcr.selectedChannel, 0u);  // black follows the model
        EXPECT_EQ(gcr.settings.TAC, l.tac);
        EXPECT_EQ(gcr.settings.BlackMax, l.blackMax);
    }
    // The model has just set the black channel to 0, but the test manifolds carry their varying
    // black in channel 3.
    gcr.SetSelectedChannel(3);
    double k = 0.0;
    bool keep = false;
    EXPECT_EQ(Failure([&] { gcr.SuggestValue(qvDeviceCoord(4), qvLabTriple{50, 0, 0}, k, keep); }),
              std::make_pair(24, std::string("Must be initialized first")));
    // The wide black range matters: a nearly empty one is decided without initialisation, as the
    // table below shows, and would not raise the error.
    qvCountedPointer<qv1DSolutionManifold> m = GCRTestManifold(0.1, 0.8);
    qvInterval range(1.0, 0.0);
    EXPECT_EQ(Failure([&] { gcr.SelectValue(*m, qvDeviceCoord(4), range); }).second, "Must be initialized first");

    // A black range narrower than 0.0001 (after limiting to BlackMax) decides
    // alone: its lower end below 0.5, its upper end otherwise.
    gcr.settings.BlackMax = 0.5;
    // The second row is wide as given, but 0.6 to 0.95 lies wholly above BlackMax, so limiting
    // leaves only 0.5. The first row spans 0.00005 and returns its lower end, 0.3.
    const struct {
        double k0, k1, expected;
    } narrow[] = {{0.3, 0.30005, 0.3}, {0.6, 0.95, 0.5}, {0.7, 0.70005, 0.5}};
    for (const auto& n : narrow) {
        qvCountedPointer<qv1DSolutionManifold> nm = GCRTestManifold(n.k0, n.k1);
        EXPECT_EQ(gcr.SelectValue(*nm, qvDeviceCoord(4), range), n.expected) << n.k0;
    }
}

TEST(qvColorimetricGCRSelection, SuggestionsFollowTheBlackCurveAndStayUnderBlackMax) {
    for (CMYKSeparationFixtureModel& m : CMYKSeparationFixtureModels()) {
        SCOPED_TRACE(m.name);
        qvColorimetricGCRSelection& gcr = *m.gcr;
        ASSERT_TRUE(gcr.IsInitialized());
        const double extent = gcr.GetExtent();
        EXPECT_GT(extent, 0.5);
        EXPECT_LE(extent, 1.0);
        const qvDeviceCoord source(4);
        double k = -1.0;
        bool keep = false;
        // Neutrals: the black curve at their darkness.
        for (const double L : {100.0, 80.0, 50.0, 20.0, 100.0 * (1.0 - extent), 0.0}) {
            EXPECT_TRUE(gcr.SuggestValue(source, qvLabTriple{L, 0.0, 0.0}, k, keep));
            // Darkness is measured relative to the extent. With an extent of 0.8, L 80 gives 20 /
            // 80 = 0.25, and L 0 gives 1.25, which is limited to 1.
            const double t = std::min(1.0, std::max(0.0, (100.0 - L) / (100.0 * extent)));
            EXPECT_NEAR(k, std::min(gcr.GetBlackCurve().Evaluate(t), gcr.settings.BlackMax), 1e-12) << L;
            EXPECT_TRUE(keep);
        }
        gcr.SuggestValue(source, qvLabTriple{100.0, 0.0, 0.0}, k, keep);
        EXPECT_EQ(k, 0.0);
        // Chromatic colours: a black between 0 and BlackMax, which moves
        // away from the neutral's black as the colour leaves the axis.
        double neutral = 0.0, slight = 0.0;
        // The second colour is less than one chroma unit off the axis, so a jump between the
        // neutral and the chromatic calculation would exceed the 0.02 allowed.
        gcr.SuggestValue(source, qvLabTriple{45.0, 0.0, 0.0}, neutral, keep);
        gcr.SuggestValue(source, qvLabTriple{45.0, 0.5, 0.3}, slight, keep);
        EXPECT_NEAR(slight, neutral, 0.02);
        for (const qvLabTriple lab : {qvLabTriple{45, 40, 30}, qvLabTriple{45, -30, -30}, qvLabTriple{30, 10, -40},
                                      qvLabTriple{85, -5, 80}}) {
            gcr.SuggestValue(source, lab, k, keep);
            EXPECT_GE(k, 0.0);
            EXPECT_LE(k, gcr.settings.BlackMax);
        }
    }
}

TEST(qvColorimetricGCRSelection, BendAndPureBlackNeutralInitialisation) {
    // On a clone of the shared selection: it shares the potential gamut, so
    // initialising it again redoes only the curves.
    CMYKSeparationFixtureModel& m = CMYKSeparationFixtureModels().front();
    const qvCountedPointer<qvColorimetricGCRSelection> clone = m.gcr->Clone();
    qvColorimetricGCRSelection& gcr = *clone;
    // The address is kept only to tell whether the gamut was rebuilt; equal content in a new
    // object would not pass.
    const qvPotentialGamut* gamut = gcr.GetPotentialGamut().Get();
    ASSERT_NE(gamut, nullptr);
    // Counted before the pure-black setting takes effect, since initialisation then adds one
    // constraint to the set.
    const size_t constraintsBefore = gcr.constraints.GetConstraints().size();

    // These settings take effect in Initialize, so they must be written before it. The bend lies
    // 0.05 before the set position: 0.55 gives 0.50 here, just as 0.8 gives a darkness of 0.75 in
    // the arithmetic test.
    gcr.settings.BendPosition = 0.55;
    gcr.settings.PureBlackNeutral = 2;
    gcr.settings.NeutralThreshold = 0.2;
    gcr.Initialize();
    EXPECT_EQ(gcr.GetPotentialGamut().Get(), gamut);  // kept, not rebuilt
    ASSERT_FALSE(gcr.GetPureBlackLabConstraint().IsEmpty());
    // The threshold of 0.2 is raised to the lower limit of 0.3; the end of this test checks the
    // upper limit of 10.
    EXPECT_EQ(gcr.GetPureBlackLabConstraint()->neutralThreshold, 0.3);
    EXPECT_EQ(gcr.constraints.GetConstraints().size(), constraintsBefore + 1);

    // The dark-end curves: one per channel, yellow drawn down to 0 past the
    // bend (position 0.50), the black curve the searched black.
    const auto& curves = gcr.GetNeutralChannelCurves();
    ASSERT_EQ(curves.size(), 4u);
    EXPECT_EQ(curves[2]->Evaluate(1.0), 0.0);
    EXPECT_LT(curves[2]->Evaluate(0.9), curves[2]->Evaluate(0.5));
    // The comparison is exact because both curves must describe the same black; a tolerance would
    // hide two separately computed curves.
    for (double t = 0.0; t <= 1.0; t += 0.05)
        EXPECT_EQ(gcr.GetBlackCurve().Evaluate(t), curves[3]->Evaluate(t)) << t;
    // The neutrals past the bend print their lightness.
    qvLabTriple lab;
    qvDeviceCoord d(4);
    // Both positions lie past the bend. The four curve values form one ink combination, and the
    // model must return the lightness for that position: with an extent of 0.9, t = 0.6 stands for
    // L 46.
    for (const double t : {0.6, 0.8}) {
        for (uint32_t c = 0; c < 4; ++c) d[c] = curves[c]->Evaluate(t);
        m.model->Evaluate(d, lab);
        EXPECT_NEAR(lab.L, 100.0 * (1.0 - t * gcr.GetExtent()), 0.5) << t;
        EXPECT_LT(std::hypot(lab.a, lab.b), 1.5) << t;
    }
    // Light colours keep their black, dark ones are searched.
    double k = 0.0;
    bool keep = false;
    // With an extent between 0.5 and 1, a bend at position 0.50 lies between L 50 and L 75, so L
    // 80 is on the light side and L 15 on the dark side.
    gcr.SuggestValue(qvDeviceCoord(4), qvLabTriple{80.0, 0.0, 0.0}, k, keep);
    EXPECT_TRUE(keep);
    gcr.SuggestValue(qvDeviceCoord(4), qvLabTriple{15.0, 0.0, 0.0}, k, keep);
    EXPECT_FALSE(keep);
    // A separator on the bent selection still prints dark colours.
    qvCMYKSeparator sep;
    qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
    continuation->SetForwardModel(m.model);
    sep.SetContinuationMethod(continuation);
    // The separator gets the same selection object that gcr refers to, not another clone, so it
    // works with the bent settings and curves made above.
    sep.SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(clone));
    EXPECT_TRUE(sep.IsBendActive());
    for (const qvLabTriple target : {qvLabTriple{25.0, 0.0, 0.0}, qvLabTriple{30.0, 15.0, 10.0}}) {
        qvDeviceCoord result(4);
        // The return value can have either sign, so its size is tested. The ink sum gets a slack
        // of 1e-6 for rounding in the search.
        EXPECT_LT(std::fabs(sep.Separate(target, result)), 0.05) << target.L;
        EXPECT_LE(result[0] + result[1] + result[2] + result[3], m.tac + 1e-6);
    }

    // Initialising again replaces the pure-black Lab constraint.
    gcr.settings.NeutralThreshold = 12.0;
    gcr.Initialize();
    EXPECT_EQ(gcr.GetPureBlackLabConstraint()->neutralThreshold, 10.0);
    // Still one more than at the start: a second initialisation that added its constraint without
    // removing the earlier one would give two.
    EXPECT_EQ(gcr.constraints.GetConstraints().size(), constraintsBefore + 1);
}

// Whether the gamut survives depends on the identity of the model object, and the clone may drop
// its gamut without touching the selection it came from.
TEST(qvColorimetricGCRSelection, AnotherModelDropsThePotentialGamut) {
    CMYKSeparationFixtureModel& m = CMYKSeparationFixtureModels().front();
    const qvCountedPointer<qvColorimetricGCRSelection> clone = m.gcr->Clone();
    const qvPotentialGamut* gamut = clone->GetPotentialGamut().Get();
    EXPECT_EQ(gamut, m.gcr->GetPotentialGamut().Get());
    EXPECT_TRUE(clone->IsInitialized());
    // The same model keeps the gamut but asks for a new initialisation.
    clone->SetForwardModel(m.model, CMYKSeparationFixtureBounds(1.0, m.tac));
    EXPECT_EQ(clone->GetPotentialGamut().Get(), gamut);
    // The gamut depends on the model and can stay, but the new bounds call for new curves, so
    // suggestions are refused until Initialize runs again.
    EXPECT_FALSE(clone->IsInitialized());
    double k = 0.0;
    bool keep = false;
    EXPECT_EQ(Failure([&] { clone->SuggestValue(qvDeviceCoord(4), qvLabTriple{50, 0, 0}, k, keep); }).second,
              "Must be initialized first");
    // Another model drops it, so that the next initialisation builds its own.
    clone->SetForwardModel(m.model->Clone(), CMYKSeparationFixtureBounds(1.0, m.tac));
    // A clone of the model counts as another model, even though it was made from the one in use.
    EXPECT_TRUE(clone->GetPotentialGamut().IsEmpty());
    EXPECT_FALSE(m.gcr->GetPotentialGamut().IsEmpty());
}

TEST(qvGCRNeutralAxisCurve, StartRampAndSmoothing) {
    // The ramp is 0 up to the start s and reaches 1 at x = 1; with s = 0 it is x itself. The row
    // with x = 0.1 lies before its start and must give 0, not a negative value.
    const struct {
        double x, s, r;
    } ramps[] = {{0.3, 0.3, 0.0}, {1.0, 0.3, 1.0}, {0.1, 0.3, 0.0}, {0.42, 0.0, 0.42}, {0.0, 0.0, 0.0}};
    for (const auto& r : ramps) EXPECT_NEAR(qvGCRNeutralAxisCurve::EvaluateStartRamp(r.x, r.s), r.r, 1e-15);
    // Between start and end the ramp is (x - s)(1 - xs) / (1 - s)². For x = 0.65 and s = 0.3 that
    // is 0.35 * 0.805 / 0.49 = 0.575.
    EXPECT_NEAR(qvGCRNeutralAxisCurve::EvaluateStartRamp(0.65, 0.3), (0.35 * (1 - 0.195)) / 0.49, 1e-12);

    std::vector<double> three{0.0, 5.0, 1.0};
    // Three samples come back untouched even at width 7, so a spike in such a short list stays.
    qvGCRNeutralAxisCurve::SmoothSamples(three, 7);
    EXPECT_EQ(three, (std::vector<double>{0.0, 5.0, 1.0}));
    // One pass for widths up to 3: a spike spreads to its neighbours.
    for (const uint32_t w : {0u, 1u, 2u, 3u}) {
        // Each inner value becomes the mean of itself and its two neighbours, so the spike of 3
        // turns into three ones. Width 0 still makes this pass and does not switch smoothing off.
        std::vector<double> spike{0, 0, 0, 3, 0, 0, 0};
        qvGCRNeutralAxisCurve::SmoothSamples(spike, w);
        EXPECT_EQ(spike, (std::vector<double>{0, 0, 1, 1, 1, 0, 0})) << w;
    }
    // Width 7 on ten values: five passes, a straight line stays, the ends stay.
    std::vector<double> line, bump(10, 0.0);
    for (int i = 0; i < 10; ++i) line.push_back(0.1 * i);
    bump[5] = 1.0;
    qvGCRNeutralAxisCurve::SmoothSamples(line, 7);
    qvGCRNeutralAxisCurve::SmoothSamples(bump, 7);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(line[i], 0.1 * i, 1e-12);
    EXPECT_EQ(bump.front(), 0.0);
    EXPECT_EQ(bump.back(), 0.0);
    double total = 0.0;
    for (double v : bump) total += v;
    EXPECT_GT(bump[1], 0.0);  // five passes reach four places away
    EXPECT_LT(bump[5], 0.3);
    // The sum is only roughly kept, because the fixed ends do not take up the share that smoothing
    // would pass on to them.
    EXPECT_NEAR(total, 1.0, 0.2);
}

TEST(qvGCRNeutralAxisCurve, ModelErrorsAreWrapped) {
    qvGCRNeutralAxisCurve curve;
    EXPECT_EQ(Failure([&] { curve.SetForwardModel(qvCountedPointer<qvForwardModel>()); }),
              std::make_pair(27, std::string("Forward model not specified")));
    const qvCountedPointer<qvForwardModel> rgb(new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    EXPECT_EQ(Failure([&] { curve.SetForwardModel(rgb); }).second, "Must be a 4-channel forward model");
    try {
        // Neither refused model was kept, so initialisation fails for want of a model.
        curve.InitializeNeutralAxis();
        FAIL() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetMessage(), "Unable to initialize black selection function");
        // A fatal check, because the next lines dereference the inner exception. The outer one
        // carries the general message but the code of its cause, so callers can act on the code
        // without unwrapping it.
        ASSERT_NE(e.GetInnerException(), nullptr);
        EXPECT_EQ(e.GetInnerException()->GetMessage(), "A forward model is required to initialize the neutral axis");
        EXPECT_EQ(e.GetCode(), e.GetInnerException()->GetCode());
    }
    // The flag stays false after a failure, so a later call tries again instead of returning at
    // once.
    EXPECT_FALSE(curve.initialized);
    // Without a Black colorant channel 3 is black.
    curve.SetForwardModel(qvCountedPointer<qvForwardModel>(new qvTestModel(
        {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantOrange})));
    EXPECT_EQ(curve.GetBlackChannel(), 3u);
}

TEST(qvGCRNeutralAxisCurve, SamplesAndBlackCurveUnderTheSettings) {
    CMYKSeparationFixtureModel& m = CMYKSeparationFixtureModels().front();
    // This is the curve of the shared fixture, not a copy. The test changes its settings, so the
    // last lines must put them back and rebuild it for other users of the fixture.
    qvGCRNeutralAxisCurve& curve = *m.gcr->GetNeutralAxisCurve();
    ASSERT_TRUE(curve.initialized);
    const std::vector<double>& maxK = curve.GetMaximumBlack();
    const std::vector<double>& minK = curve.GetMinimumBlack();
    ASSERT_EQ(maxK.size(), 501u);
    // The 501 samples run from white to black in steps of 1/500. The maximum black must never fall
    // with darkness, and the minimum may exceed it only by the search tolerance.
    for (size_t i = 1; i < maxK.size(); ++i) {
        EXPECT_GE(maxK[i], maxK[i - 1]);
        EXPECT_LE(maxK[i], 1.0);
        EXPECT_LE(minK[i], maxK[i] + 1e-6);
    }
    EXPECT_LE(curve.uIndx0, curve.uIndx2);
    EXPECT_LE(curve.uIndx1, curve.uIndx2);
    // From uIndx1 on, full black is possible; before uIndx0, no black is needed.
    for (size_t i = curve.uIndx1; i < maxK.size(); ++i) EXPECT_EQ(maxK[i], 1.0);
    for (size_t i = 0; i < curve.uIndx0; ++i) EXPECT_EQ(minK[i], 0.0);
    // uIndx2 marks the darkest neutral reached, so an index of 450 would mean an extent of 0.9.
    EXPECT_EQ(curve.extent, curve.uIndx2 / 500.0);
    EXPECT_EQ(curve.GetSeparationGrid().size(), 33u);
    EXPECT_EQ(curve.blackCurve.GetNumKnots(), 101u);

    // Rebuilding with other settings reuses the samples.
    const qvColorantSelectionSettings saved(curve.settings);
    // Taken before the rebuilds, so that the comparison still means something if maxK refers to
    // the curve's own vector.
    const std::vector<double> samples(maxK);
    const auto blackAt = [&](double start, double strength, double blackMax, double t) {
        curve.settings.BlackStart = start;
        curve.settings.BlackStrength = strength;
        curve.settings.BlackMax = blackMax;
        // Without clearing the flag, InitializeNeutralAxis would return with the old curve and the
        // new settings would have no effect.
        curve.initialized = false;
        curve.InitializeNeutralAxis();
        EXPECT_EQ(curve.GetMaximumBlack(), samples);
        double top = 0.0;
        // The knots themselves are searched for the highest black, since a few evaluated positions
        // could miss a peak.
        for (double y : curve.blackCurve.GetYArray()) top = std::max(top, y);
        EXPECT_LE(top, blackMax + 1e-9);
        EXPECT_NEAR(curve.blackCurve.Evaluate(0.0), 0.0, 1e-9);
        return curve.blackCurve.Evaluate(t);
    };
    const double standard = blackAt(0.0, 0.8, 1.0, 0.5);
    EXPECT_GT(standard, 0.05);
    EXPECT_LT(blackAt(0.6, 0.8, 1.0, 0.4), 0.01);   // black starts late
    // The two calls may run in either order; each sets all three settings and rebuilds, so neither
    // result depends on the other.
    EXPECT_GT(blackAt(0.0, 1.0, 1.0, 0.5), blackAt(0.0, 0.3, 1.0, 0.5));
    EXPECT_LE(blackAt(0.0, 0.8, 0.5, 1.0), 0.5);
    // The -1 stands in for a curve that is not initialised and cannot equal a black value, so the
    // check below would then fail.
    const double again = curve.initialized ? curve.blackCurve.Evaluate(0.5) : -1.0;
    curve.InitializeNeutralAxis();  // still initialised: nothing changes
    EXPECT_EQ(curve.blackCurve.Evaluate(0.5), again);

    // A failing construction restores the search's Powell retry.
    const uint32_t uIndx1 = curve.uIndx1;
    // Setting the index to 0 leaves too few knots, which makes the construction fail partway.
    curve.uIndx1 = 0;
    const bool retry = curve.GetSeparator()->retryWithPowell;
    // BuildBlackCurve is called directly, so its own message arrives without the wrapper that
    // InitializeNeutralAxis puts around it.
    EXPECT_EQ(Failure([&] { curve.BuildBlackCurve(); }).second, "At least two knot points required");
    EXPECT_EQ(curve.GetSeparator()->retryWithPowell, retry);
    // The index goes back first, then the settings; clearing the flag makes the last call rebuild
    // the shared curve with them.
    curve.uIndx1 = uIndx1;
    curve.settings = saved;
    curve.initialized = false;
    curve.InitializeNeutralAxis();
}

TEST(qvGCRNeutralAxisCurve, NoBlackBelowTheSmallestBlackMax) {
    CMYKSeparationFixtureModel& m = CMYKSeparationFixtureModels().front();
    // A separate curve on the shared model, so the extreme setting never reaches the fixture's own
    // curve.
    qvGCRNeutralAxisCurve curve;
    curve.SetForwardModel(m.model);
    curve.settings.BlackMax = 0.000001;
    curve.InitializeNeutralAxis();
    // With practically no black allowed, the usable range shrinks to the first sample, and the
    // curve must still evaluate to exactly 0 everywhere.
    EXPECT_EQ(curve.uIndx2, 0u);
    EXPECT_EQ(curve.extent, 0.0);
    // Steps of 0.125 are exact in binary, so the loop does reach t = 1.
    for (double t = 0.0; t <= 1.0; t += 0.125) EXPECT_EQ(curve.blackCurve.Evaluate(t), 0.0);
}
