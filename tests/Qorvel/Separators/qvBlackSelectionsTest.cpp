// Maintain-K and ink saver, closest-CMYK and iteration selections on small
// manifolds and on the spectral test model.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ForwardModels/qvTestModel.h"
#include "Separators/qvClosestCMYKSelection.h"
#include "Separators/qvIterationSelection.h"
#include "Separators/qvMaintainKSelection.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

// Chromatic channels falling linearly with black: c, m, y = start - slope * k
// over k in [k0, k1] (the black channel's function runs from k0 to k1).
qvCountedPointer<qv1DSolutionManifold> BlackSelManifold(double k0, double k1, const qvLabTriple& target,
                                                        const qvCountedPointer<qvForwardModel>& model) {
    const double start[3] = {0.8, 0.7, 0.75}, slope[3] = {0.6, 0.5, 0.55};
    std::vector<double> x, y[4];
    for (int i = 0; i <= 8; ++i) {
        const double k = k0 + (k1 - k0) * i / 8.0;
        x.push_back(i / 8.0);
        for (int c = 0; c < 3; ++c) y[c].push_back(start[c] - slope[c] * k);
        y[3].push_back(k);
    }
    std::vector<qv1DHermiteInterpolator> f(4);
    for (int c = 0; c < 4; ++c) f[c].SetKnots(x, y[c]);
    qvCountedPointer<qv1DSolutionManifold> m(new qv1DSolutionManifold());
    m->SetChannelFunctions(f);
    m->SetForwardModel(model);
    m->targetColor = target;
    return m;
}

// The manifold's point at parameter s, and the black there.
qvDeviceCoord BlackSelAt(const qvSolutionManifold& m, double s) {
    qvDeviceCoord d(4);
    m.EvaluateDeviceCoord({s}, d);
    return d;
}

qvCountedPointer<qvForwardModel> BlackSelModel() {
    return qvCountedPointer<qvForwardModel>(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
}

// Allows black only in [0, 0.3] and [0.6, 1].
class BlackSelGapConstraint : public qv1DColorantConstraint {
public:
    bool IsSatisfied(const qvLabTriple&, const qvDeviceCoord&, const qvDeviceCoord& d) override {
        return d[3] <= 0.3 || d[3] >= 0.6;
    }
    void RestrictSolutionRegion(const qvSolutionManifold&, const qvDeviceCoord&, qvDeviceCoord&,
                                qv1DCompositeSolutionRegion& region) override {
        qv1DCompositeSolutionRegion gaps;
        gaps.AddInterval(qvInterval(0.0, 0.3));
        gaps.AddInterval(qvInterval(0.6, 1.0));
        qv1DCompositeSolutionRegion both;
        region.IntersectRegion(gaps, both);
        region = both;
    }
};

}  // namespace

TEST(qvMaintainKSelection, ModelsAndInitialisationFailures) {
    qvInkSaverSelection sel;
    EXPECT_EQ(Failure([&] { sel.SetSourceModel(qvCountedPointer<qvForwardModel>()); }),
              std::make_pair(27, std::string("Source model not specified")));
    const qvCountedPointer<qvForwardModel> rgb(new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    EXPECT_EQ(Failure([&] { sel.SetSourceModel(rgb); }).second, "Must be a 4-channel source model");
    EXPECT_EQ(Failure([&] { sel.SetDestinationModel(qvCountedPointer<qvForwardModel>()); }).second,
              "Destination model not specified");
    EXPECT_EQ(Failure([&] { sel.SetDestinationModel(rgb); }).second, "Must be a 4-channel destination model");
    try {
        sel.Initialize();
        FAIL() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetMessage(), "Unable to initialize black selection function");
        ASSERT_NE(e.GetInnerException(), nullptr);
        EXPECT_EQ(e.GetInnerException()->GetMessage(), "Cannot initialize selection function");
    }
    EXPECT_FALSE(sel.IsInitialized());

    // The pure-chromatic tolerance: clamped to 0.1, ramp start at least 0.01.
    sel.SetPureChromaticWithTolerance(true, 0.3);
    EXPECT_EQ(sel.GetChromaticTolerance(), 0.1);
    EXPECT_EQ(sel.GetPureChromaticConstraint()->rampStart, 0.1);
    EXPECT_TRUE(sel.GetPureChromaticConstraint()->pureChromaticStrict);
    sel.SetPureChromaticWithTolerance(false, 0.0);
    EXPECT_EQ(sel.GetPureChromaticConstraint()->rampStart, 0.01);
    sel.SetPureYellow(true);
    sel.SetNoAddBlack(false);
    sel.SetPureBlack(true);
    // One pure-chromatic constraint shared by its setters, one pure-black.
    EXPECT_EQ(sel.constraints.GetConstraints().size(), 2u);
    EXPECT_TRUE(sel.GetPureChromaticConstraint()->pureYellow && sel.GetPureChromaticConstraint()->noAddBlack);
    EXPECT_TRUE(sel.GetPureBlackConstraint()->blackFloor);
}

TEST(qvMaintainKSelection, EqualModelsKeepBlackAndBlackOnlySourcesTakeTheMost) {
    const qvCountedPointer<qvForwardModel> model = BlackSelModel();
    qvMaintainKSelection sel;
    sel.SetSourceModel(model);
    sel.SetDestinationModel(model, qvCountedPointer<qvPolytopeBounds>(
                                       new qvPolytopeBounds({0, 0, 0, 0}, {1, 1, 1, 0.9}, 4, 3.0)));
    sel.Initialize();
    ASSERT_TRUE(sel.IsInitialized());
    for (double k = 0.0; k <= 0.9; k += 0.05) EXPECT_NEAR(sel.GetBlackCurve().Evaluate(k), k, 0.003) << k;
    EXPECT_NEAR(sel.GetBlackCurve().Evaluate(1.0), 0.9, 1e-12);  // limited to the bounds

    const qvCountedPointer<qv1DSolutionManifold> m = BlackSelManifold(0.1, 0.95, qvLabTriple{40, 0, 0}, model);
    qvInterval range(1.0, 0.0);
    // Black only: the manifold's largest black within the bounds.
    EXPECT_EQ(sel.SelectValue(*m, qvTestCmyk(0, 0, 0, 0.4), range), 0.9);
    EXPECT_EQ(range.lower, 0.1);
    // With cyan: the curve's black, clamped into the manifold's range.
    EXPECT_NEAR(sel.SelectValue(*m, qvTestCmyk(0.3, 0, 0, 0.4), range), sel.GetBlackCurve().Evaluate(0.4), 1e-12);
    EXPECT_EQ(sel.SelectValue(*m, qvTestCmyk(0.3, 0, 0, 0.02), range), 0.1);
    double k = 0.0;
    bool keep = false;
    sel.SuggestValue(qvTestCmyk(0.3, 0, 0, 0.4), qvLabTriple{}, k, keep);
    EXPECT_TRUE(keep);

    // A new model clears the initialisation; the next selection redoes it.
    sel.SetSourceModel(model);
    EXPECT_FALSE(sel.IsInitialized());
    sel.SelectValue(*m, qvTestCmyk(0.3, 0, 0, 0.4), range);
    EXPECT_TRUE(sel.IsInitialized());
}

TEST(qvInkSaverSelection, SavingShareAndSelection) {
    // F at darkness t for strength S and start B, times sqrt(S).
    const struct {
        double t, S, B, share;
    } shares[] = {{0.5, 0.0, 0.0, 0.0},        {0.0, 1.0, 0.0, 1.0}, {0.7, 1.0, 0.0, 1.0}, {0.0, 1.0, 0.2, 0.0},
                  {1.0, 1.0, 0.2, 1.0},        {0.95, 1.0, 0.2, 1.0}, {0.0, 0.5, 0.0, std::sqrt(0.5) * 0.5}};
    for (const auto& s : shares)
        EXPECT_NEAR(qvInkSaverSelection::SavingShare(s.t, s.S, s.B), s.share, 1e-12) << s.t << " " << s.S << " " << s.B;
    // The share grows with darkness.
    double last = -1.0;
    for (double t = 0.0; t <= 1.0; t += 0.05) {
        const double v = qvInkSaverSelection::SavingShare(t, 0.7, 0.3);
        EXPECT_GE(v, last - 1e-12);
        last = v;
    }

    const qvCountedPointer<qvForwardModel> model = BlackSelModel();
    qvInkSaverSelection saver;
    saver.SetSourceModel(model);
    saver.SetDestinationModel(model);
    saver.blackStrength = 0.0;
    saver.blackStart = 0.0;
    saver.Initialize();
    qvMaintainKSelection maintain;
    maintain.SetSourceModel(model);
    maintain.SetDestinationModel(model);
    maintain.Initialize();
    const qvCountedPointer<qv1DSolutionManifold> m = BlackSelManifold(0.05, 0.85, qvLabTriple{30, 0, 0}, model);
    const qvDeviceCoord source = qvTestCmyk(0.2, 0.3, 0.1, 0.3);
    qvInterval r1(1.0, 0.0), r2(1.0, 0.0);
    // Strength 0: exactly the maintained black; the keep flag only then.
    EXPECT_EQ(saver.SelectValue(*m, source, r1), maintain.SelectValue(*m, source, r2));
    double k = 0.0;
    bool keep = false;
    saver.SuggestValue(source, qvLabTriple{}, k, keep);
    EXPECT_TRUE(keep);
    saver.blackStrength = 1.0;
    saver.SuggestValue(source, qvLabTriple{}, k, keep);
    EXPECT_FALSE(keep);
    // Strength 1, start 0: the manifold's largest black.
    EXPECT_NEAR(saver.SelectValue(*m, source, r1), 0.85, 1e-12);
    EXPECT_GT(saver.GetRichBlackDarkness(), 0.5);
    EXPECT_LT(saver.GetRichBlackDarkness(), 1.0);
}

TEST(qvClosestCMYKSelection, NearestManifoldPointToTheReference) {
    const qvCountedPointer<qvForwardModel> model = BlackSelModel();
    qvClosestCMYKSelection sel;
    EXPECT_EQ(Failure([&] { sel.SetForwardModel(qvCountedPointer<qvForwardModel>()); }).second,
              "Forward model not specified");
    sel.SetForwardModel(model);

    // The weight of black: hardly any for a black-only reference, very much
    // for a strong chromatic one without black.
    sel.referenceCMYK = qvTestCmyk(0, 0, 0, 1);
    const double f1 = std::pow(0.0001 / 1.00001, 2);
    EXPECT_NEAR(sel.Distance(qvTestCmyk(0, 0, 0, 0)), f1, 1e-20);
    sel.referenceCMYK = qvTestCmyk(0.8, 0.8, 0.8, 0);
    EXPECT_NEAR(sel.Distance(qvTestCmyk(0.8, 0.8, 0.8, 0.1)), std::pow(0.8001 / 0.00001, 2) * 0.01, 1e-3);

    const qvCountedPointer<qv1DSolutionManifold> m = BlackSelManifold(0.0, 1.0, qvLabTriple{40, 0, 0}, model);
    qvDeviceCoord d(4);
    // A reference on the manifold is found.
    sel.referenceCMYK = BlackSelAt(*m, 0.37);
    sel.Select(*m, qvDeviceCoord(4), d);
    EXPECT_NEAR(d[3], 0.37, 1e-6);
    // Samples in the gap between two allowed intervals are skipped.
    sel.AddConstraint(qvCountedPointer<qv1DColorantConstraint>(new BlackSelGapConstraint()));
    sel.referenceCMYK = BlackSelAt(*m, 0.42);
    sel.Select(*m, qvDeviceCoord(4), d);
    EXPECT_TRUE(d[3] <= 0.3 + 1e-9 || d[3] >= 0.6 - 1e-9) << d[3];
    EXPECT_NEAR(d[3], 0.3, 0.12);
    // A black range narrower than 0.0001 decides alone.
    const qvCountedPointer<qv1DSolutionManifold> narrow = BlackSelManifold(0.7, 0.70005, qvLabTriple{40, 0, 0}, model);
    qvInterval range(1.0, 0.0);
    EXPECT_EQ(sel.SelectValue(*narrow, qvDeviceCoord(4), range), 0.70005);
}

TEST(qvIterationSelection, DescentToTheNearestManifoldPoint) {
    const qvCountedPointer<qvForwardModel> model = BlackSelModel();
    const qvCountedPointer<qv1DSolutionManifold> m = BlackSelManifold(0.1, 0.9, qvLabTriple{40, 0, 0}, model);
    qvIterationSelection sel;
    // A start on the manifold: its own black back, within the step.
    qvDeviceCoord d = BlackSelAt(*m, 0.55);
    const double k = d[3];
    sel.Select(*m, qvDeviceCoord(4), d);
    EXPECT_NEAR(d[3], k, 2e-5);
    EXPECT_TRUE(sel.IsInitialized());
    // A start off the manifold: the nearest manifold point along the descent.
    qvDeviceCoord off = BlackSelAt(*m, 0.3);
    off[0] += 0.05;
    off[3] += 0.02;
    qvDeviceCoord picked(off);
    sel.Select(*m, qvDeviceCoord(4), picked);
    double best = 1e9, bestK = 0.0;
    for (int i = 0; i <= 8000; ++i) {
        const qvDeviceCoord p = BlackSelAt(*m, i / 8000.0);
        const double dist = qvDeviceCoord::SquaredDistance(p, off);
        if (dist < best) {
            best = dist;
            bestK = p[3];
        }
    }
    EXPECT_NEAR(picked[3], bestK, 2e-4);
    // A start without black takes the manifold's smallest black.
    qvDeviceCoord none = qvTestCmyk(0.5, 0.5, 0.5, 0.0);
    sel.Select(*m, qvDeviceCoord(4), none);
    EXPECT_NEAR(none[3], 0.1, 1e-12);
    // A start beyond the manifold's blacks is clamped to them.
    qvDeviceCoord high = qvTestCmyk(0.0, 0.0, 0.0, 1.0);
    sel.Select(*m, qvDeviceCoord(4), high);
    EXPECT_NEAR(high[3], 0.9, 1e-9);
}
