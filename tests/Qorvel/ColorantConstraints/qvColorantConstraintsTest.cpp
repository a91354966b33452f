// Solution regions and the colorant constraints on small manifolds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ColorantConstraints/qv1DCompositeSolutionRegion.h"
#include "ColorantConstraints/qv1DMinimumDotPercentColorantConstraint.h"
#include "ColorantConstraints/qv1DPureBlackColorantConstraint.h"
#include "ColorantConstraints/qv1DPureBlackLabConstraint.h"
#include "ColorantConstraints/qv1DPureChromaticColorantConstraint.h"
#include "ColorantConstraints/qv1DTACColorantConstraint.h"
#include "ColorantConstraints/qvColorantConstraint.h"
#include "ForwardModels/qvTestModel.h"
#include "Utilities/qvLogger.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

typedef std::vector<std::pair<double, double>> ConstraintIntervals;

qv1DCompositeSolutionRegion ConstraintRegion(const ConstraintIntervals& list) {
    qv1DCompositeSolutionRegion r;
    for (const auto& i : list) r.AddInterval(qvInterval(i.first, i.second));
    return r;
}

ConstraintIntervals ConstraintList(const qv1DCompositeSolutionRegion& r) {
    ConstraintIntervals out;
    for (const qvInterval& i : r.GetIntervals()) out.emplace_back(i.lower, i.upper);
    return out;
}

// A CMYK manifold over black with knots at 0, 0.2, ..., 1: the chromatic
// channels' knot values are given, black is the parameter.
qv1DSolutionManifold* ConstraintManifold(const std::vector<std::vector<double>>& cmy) {
    const std::vector<double> x = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    std::vector<qv1DHermiteInterpolator> f(4);
    for (size_t i = 0; i < 4; ++i) {
        f[i].SetKnots(x, i < 3 ? cmy[i] : x);
        f[i].SetNoOvershoot(true);
    }
    auto* m = new qv1DSolutionManifold();
    m->SetChannelFunctions(f);
    return m;
}

// Channels falling linearly with black: sum 2.55 - 0.35 t.
std::vector<std::vector<double>> ConstraintFalling() {
    std::vector<std::vector<double>> cmy(3);
    const double start[3] = {0.9, 0.8, 0.85}, slope[3] = {0.5, 0.4, 0.45};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k <= 5; ++k) cmy[c].push_back(start[c] - slope[c] * 0.2 * k);
    return cmy;
}

qvDeviceCoord ConstraintCoord(std::vector<double> v) {
    qvDeviceCoord d(uint32_t(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) d[i] = v[i];
    return d;
}

double ConstraintSum(const qvDeviceCoord& d) {
    double s = 0.0;
    for (uint32_t i = 0; i < d.GetNumChannels(); ++i) s += d[i];
    return s;
}

class ConstraintLogCapture : public qvLogger {
public:
    void Write(int32_t, const std::string& line) override { text += line; }
    static std::string text;
};
std::string ConstraintLogCapture::text;

}  // namespace

TEST(qvSolutionRegion, MergesIntersectionsAndIntervals) {
    const struct {
        const char* what;
        ConstraintIntervals added, expected;
    } merges[] = {
        {"bridged", {{0.5, 0.7}, {0.1, 0.2}, {0.15, 0.6}}, {{0.1, 0.7}}},
        {"equal lower bound absorbs", {{0.2, 0.3}, {0.2, 0.4}}, {{0.2, 0.4}}},
        {"touching", {{0.0, 0.3}, {0.3, 0.5}}, {{0.0, 0.5}}},
        {"apart", {{0.0, 0.3}, {0.31, 0.5}}, {{0.0, 0.3}, {0.31, 0.5}}},
        {"inside", {{0.1, 0.9}, {0.3, 0.4}}, {{0.1, 0.9}}},
    };
    for (const auto& c : merges) EXPECT_EQ(ConstraintList(ConstraintRegion(c.added)), c.expected) << c.what;

    // Pairs that do not overlap add nothing, so the overlap stays usable.
    const qv1DCompositeSolutionRegion two = ConstraintRegion({{0.1, 0.2}, {0.6, 0.8}});
    qv1DCompositeSolutionRegion out;
    two.IntersectRegion(ConstraintRegion({{0.15, 0.3}}), out);
    EXPECT_EQ(ConstraintList(out), (ConstraintIntervals{{0.15, 0.2}}));
    EXPECT_FALSE(out.IsEmpty());
    two.IntersectInterval(qvInterval(0.15, 0.3), out);
    EXPECT_EQ(ConstraintList(out), (ConstraintIntervals{{0.15, 0.2}}));
    two.IntersectRegion(ConstraintRegion({{0.3, 0.5}}), out);
    EXPECT_TRUE(out.IsEmpty());

    const struct {
        double a0, a1, b0, b1, r0, r1;
    } meets[] = {
        {0.3, 0.6, 0.4, 0.4, 0.4, 0.4},  // a point inside
        {0.3, 0.6, 0.7, 0.7, 1.0, 0.0},  // a point outside: canonical empty
        {0.3, 0.6, 0.7, 0.9, 0.7, 0.6},  // apart: inverted
        {0.4, 0.4, 0.3, 0.6, 0.4, 0.4},  // point in an interval
        {1.0, 0.0, 0.3, 0.6, 1.0, 0.0},  // empty stays
    };
    for (const auto& m : meets) {
        qvInterval a(m.a0, m.a1);
        a.Intersect(qvInterval(m.b0, m.b1));
        EXPECT_EQ(a.lower, m.r0);
        EXPECT_EQ(a.upper, m.r1);
    }
    const qvInterval i(0.2, 0.5);
    EXPECT_DOUBLE_EQ(i.SignedDistance(0.1), 0.1);
    EXPECT_DOUBLE_EQ(i.SignedDistance(0.7), -0.2);
    EXPECT_EQ(i.SignedDistance(0.3), 0.0);
}

TEST(qvSolutionRegion, SelectsValuesByRule) {
    const qv1DCompositeSolutionRegion r = ConstraintRegion({{0.125, 0.25}, {0.5, 0.875}});
    const struct {
        double t;
        uint32_t rule;
        double expected;
    } cases[] = {
        {0.3125, 0, 0.125}, {0.3125, 1, 0.25}, {0.3125, 2, 0.5}, {0.3125, 3, 0.25},
        {0.3125, 4, 0.5},   {0.3125, 5, 0.875}, {0.375, 3, 0.25}, {0.2, 1, 0.2},
        {0.2, 3, 0.2},      {0.2, 4, 0.2},      {0.2, 2, 0.5},    {0.05, 3, 0.125},
        {0.95, 1, 0.875},
    };
    for (const auto& c : cases) {
        double v = -1.0;
        r.SelectValue(c.rule, c.t, v);
        EXPECT_EQ(v, c.expected) << "t " << c.t << " rule " << c.rule;
    }
    double v = -1.0;
    EXPECT_EQ(Failure([&] { r.SelectValue(6, 0.3, v); }).first, 29);
    EXPECT_EQ(v, -1.0);

    const qv1DCompositeSolutionRegion empty;
    EXPECT_EQ(empty.GetMinimum(), 1.0);
    EXPECT_EQ(empty.GetMaximum(), 0.0);
    EXPECT_FALSE(empty.Contains(0.5));
    for (uint32_t rule = 0; rule <= 5; ++rule) {
        empty.SelectValue(rule, 0.3, v);
        EXPECT_EQ(v, 0.3);
    }

    // The dump goes to the engine log.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(2);
    qvLogger::RegisterLogger(new ConstraintLogCapture());
    ConstraintLogCapture::text.clear();
    r.Dump();
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    EXPECT_NE(ConstraintLogCapture::text.find("<<< Solution Region start dump\n"
                                              "   Interval [0] =  [ 0.125000, 0.250000 ]\n"
                                              "   Interval [1] =  [ 0.500000, 0.875000 ]\n"
                                              ">>> Solution Region finished dump\n"),
              std::string::npos);
}

TEST(qvColorantConstraint, CompositeAsksMembersInOrder) {
    struct Counting : qv1DColorantConstraint {
        explicit Counting(bool ok_) : ok(ok_) {}
        bool IsSatisfied(const qvLabTriple&, const qvDeviceCoord&, const qvDeviceCoord&) override {
            ++asked;
            return ok;
        }
        void RestrictSolutionRegion(const qvSolutionManifold&, const qvDeviceCoord&, qvDeviceCoord& d,
                                    qv1DCompositeSolutionRegion& r) override {
            d[0] += 1.0;
            r.AddInterval(qvInterval(d[0], d[0]));
        }
        bool ok;
        int asked = 0;
    };
    qv1DCompositeColorantConstraint composite;
    qv1DSolutionManifold manifold;
    qvDeviceCoord d = ConstraintCoord({0.0, 0, 0, 0});
    qv1DCompositeSolutionRegion r = ConstraintRegion({{0.2, 0.3}});
    EXPECT_TRUE(composite.IsSatisfied(qvLabTriple(), d, d));
    composite.RestrictSolutionRegion(manifold, d, d, r);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(ConstraintList(r), (ConstraintIntervals{{0.2, 0.3}}));

    auto* first = new Counting(false);
    auto* second = new Counting(true);
    composite.AddConstraint(qv1DColorantConstraintPtr(first));
    composite.AddConstraint(qv1DColorantConstraintPtr(second));
    EXPECT_FALSE(composite.IsSatisfied(qvLabTriple(), d, d));
    EXPECT_EQ(first->asked, 1);
    EXPECT_EQ(second->asked, 0);
    composite.RestrictSolutionRegion(manifold, d, d, r);
    EXPECT_EQ(ConstraintList(r), (ConstraintIntervals{{0.2, 0.3}, {1.0, 1.0}, {2.0, 2.0}}));
    composite.SetChannel(1);
    EXPECT_EQ(first->GetChannel(), 3u);
    EXPECT_EQ(Failure([&] { composite.AddConstraint(qv1DColorantConstraintPtr()); }).first, 28);
}

TEST(qvColorantConstraint, MinimumDot) {
    qv1DMinimumDotPercentColorantConstraint dot;
    const qvDeviceCoord none;
    EXPECT_TRUE(dot.IsSatisfied(qvLabTriple(), none, ConstraintCoord({0, 0.03, 0.4, 0.2})));
    dot.minimumDot = {0.05, 0.05, 0.05, 0.05};
    const struct {
        std::vector<double> candidate;
        bool ok;
        double margin;
    } cases[] = {
        {{0, 0.03, 0.4, 0.2}, false, -0.02},
        {{0, 0.05, 0.4, 0.2}, true, 0.0},
        {{0, 0, 0, 0}, true, 1000.0},
        {{0, NAN, 0.4, 0.2}, false, 0.15},
    };
    for (const auto& c : cases) {
        const qvDeviceCoord d = ConstraintCoord(c.candidate);
        EXPECT_EQ(dot.IsSatisfied(qvLabTriple(), none, d), c.ok);
        EXPECT_NEAR(dot.MinimumDotMargin(d), c.margin, 1e-12);
    }
    EXPECT_EQ(Failure([&] { dot.IsSatisfied(qvLabTriple(), none, ConstraintCoord({0.1, 0.1})); }).first, 27);

    // Cyan falls through its minimum dot at black 5/6; black below 0.05 is
    // too small a dot except at 0 itself.
    std::vector<std::vector<double>> cmy(3);
    for (int k = 0; k <= 5; ++k) {
        cmy[0].push_back(0.3 - 0.3 * 0.2 * k);
        cmy[1].push_back(0.5 - 0.2 * 0.2 * k);
        cmy[2].push_back(0.4);
    }
    qvCountedPointer<qv1DSolutionManifold> m(ConstraintManifold(cmy));
    qvDeviceCoord d = ConstraintCoord({0, 0, 0, 0.9});
    qv1DCompositeSolutionRegion r = ConstraintRegion({{0.0, 1.0}});
    dot.RestrictSolutionRegion(*m, none, d, r);
    EXPECT_NEAR(d[3], 5.0 / 6.0, 1e-6);
    EXPECT_GE(d[0], 0.05 - 1e-9);
    EXPECT_TRUE(r.Contains(0.5));
    EXPECT_FALSE(r.Contains(0.9));
    EXPECT_FALSE(r.Contains(0.02));
    EXPECT_TRUE(r.Contains(0.06));

    // An empty list leaves everything as it was.
    qv1DMinimumDotPercentColorantConstraint open;
    qvDeviceCoord e = ConstraintCoord({0.01, 0, 0, 0.9});
    qv1DCompositeSolutionRegion same = ConstraintRegion({{0.3, 0.7}});
    open.RestrictSolutionRegion(*m, none, e, same);
    EXPECT_EQ(e, ConstraintCoord({0.01, 0, 0, 0.9}));
    EXPECT_EQ(ConstraintList(same), (ConstraintIntervals{{0.3, 0.7}}));
}

TEST(qvColorantConstraint, TotalAreaCoverage) {
    qv1DTACColorantConstraint tac;
    const qvDeviceCoord none;
    const struct {
        double limit;
        std::vector<double> candidate;
        bool ok;
    } tests[] = {
        {-1.0, {1, 1, 1, 1}, true}, {3.0, {1, 1, 0.6, 0.5}, false}, {3.0, {1, 1, 0.5, 0.5}, true}};
    for (const auto& c : tests) {
        tac.tacLimit = c.limit;
        EXPECT_EQ(tac.IsSatisfied(qvLabTriple(), none, ConstraintCoord(c.candidate)), c.ok);
    }

    // Sum 2.55 - 0.35 t: the limit 2.4 holds from t = 3/7 on.
    qvCountedPointer<qv1DSolutionManifold> m(ConstraintManifold(ConstraintFalling()));
    const struct {
        const char* what;
        double limit, blackMax, candidateBlack;
        double lower, upper, movedTo;
    } cases[] = {
        {"moved up to the limit", 2.4, 1.0, 0.2, 3.0 / 7.0, 1.0, 3.0 / 7.0},
        {"black maximum ends the sampling", 2.4, 0.8, 0.2, 3.0 / 7.0, 0.8, 3.0 / 7.0},
        {"no sample keeps the limit", 1.5, 1.0, 0.2, 1.0, 1.0, 1.0},
        // Only samples from the last one below the candidate's black count.
        {"already under", 2.4, 1.0, 0.6, 0.595, 1.0, 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tac.tacLimit = c.limit;
        tac.parameterChannelMaximum = c.blackMax;
        qvDeviceCoord d(4);
        m->EvaluateDeviceCoord({c.candidateBlack}, d);
        qv1DCompositeSolutionRegion r = ConstraintRegion({{0.0, 1.0}});
        tac.RestrictSolutionRegion(*m, none, d, r);
        EXPECT_NEAR(r.GetMinimum(), c.lower, 1e-6);
        EXPECT_NEAR(r.GetMaximum(), c.upper, 1e-6);
        EXPECT_NEAR(d[3], c.movedTo, 1e-6);
        EXPECT_EQ(r.GetIntervals().size(), 1u);
    }

    // The sampling allocates nothing after its first run.
    if (qvAllocationCountingAvailable()) {
        tac.tacLimit = 2.4;
        qvDeviceCoord d(4);
        m->EvaluateDeviceCoord({0.2}, d);
        qv1DCompositeSolutionRegion r = ConstraintRegion({{0.0, 1.0}});
        tac.RestrictSolutionRegion(*m, none, d, r);
        m->EvaluateDeviceCoord({0.2}, d);
        r = ConstraintRegion({{0.0, 1.0}});
        EXPECT_EQ(qvAllocationsOf([&] { tac.RestrictSolutionRegion(*m, none, d, r); }), 0);
    }

    // Approaching the limit along a segment.
    tac.tacLimit = 2.0;
    const qvDeviceCoord over = ConstraintCoord({0.8, 0.7, 0.6, 0.5});
    qvDeviceCoord near = ConstraintCoord({0.5, 0.5, 0.5, 0.495});
    tac.ApproachLimit(over, near);
    EXPECT_EQ(near, ConstraintCoord({0.5, 0.5, 0.5, 0.495}));
    qvDeviceCoord far = ConstraintCoord({0.4, 0.4, 0.3, 0.4});
    tac.ApproachLimit(over, far);
    EXPECT_NEAR(ConstraintSum(far), 2.0, 1e-6);
    EXPECT_LE(ConstraintSum(far), 2.0);
    // On the segment: equal steps from the start in every channel's share.
    const double f = (far[0] - 0.4) / 0.4;
    EXPECT_NEAR(far[2], 0.3 + f * 0.3, 1e-9);
}

TEST(qvColorantConstraint, ReduceToTACRefitsUnderTheLimit) {
    qvCountedPointer<qvForwardModel> model(new qvTestModel(
        {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    qvCountedPointer<qv1DSolutionManifold> m(ConstraintManifold(ConstraintFalling()));
    m->SetForwardModel(model);
    const qvDeviceCoord source = ConstraintCoord({0.7, 0.6, 0.65, 0.3});
    model->Evaluate(source, m->targetColor);

    qv1DTACColorantConstraint tac;
    tac.tacLimit = 2.15;
    tac.parameterChannelMaximum = 0.8;
    qvDeviceCoord d = source;
    tac.ReduceToTAC(*m, d);
    EXPECT_LE(ConstraintSum(d), 2.15 - 1e-6 + 1e-12);
    EXPECT_GE(d[3], 0.3);
    EXPECT_LE(d[3], 0.8);
    qvLabTriple lab;
    model->Evaluate(d, lab);
    const auto miss = [&](const qvDeviceCoord& c) {
        qvLabTriple l;
        model->Evaluate(c, l);
        return std::hypot(l.L - m->targetColor.L, std::hypot(l.a - m->targetColor.a, l.b - m->targetColor.b));
    };
    // The fit, brought back up to the limit toward the candidate, stays
    // near the target (1.24 with this model).
    EXPECT_NEAR(ConstraintSum(d), 2.15, 2e-6);
    EXPECT_LT(miss(d), 2.0);

    qvDeviceCoord under = ConstraintCoord({0.5, 0.5, 0.5, 0.4});
    tac.ReduceToTAC(*m, under);
    EXPECT_EQ(under, ConstraintCoord({0.5, 0.5, 0.5, 0.4}));
}

TEST(qvColorantConstraint, PureBlackBounds) {
    qv1DPureBlackColorantConstraint cmyk;
    qv1DPureBlackColorantConstraint rgb(qvDeviceSpace::RGBSpace, qvDeviceSpace::CMYKSpace);
    const struct {
        const char* what;
        bool fromRGB, floor;
        std::vector<double> source;
        std::vector<double> lower, upper;
    } cases[] = {
        {"black only", false, false, {0, 0, 0, 0.7}, {0, 0, 0, 0}, {0, 0, 0, 1}},
        {"a little cyan", false, false, {0.1, 0, 0, 0.7}, {0, 0, 0, 0}, {0.5, 0.5, 0.5, 1}},
        {"grey RGB", true, false, {0.5, 0.5, 0.5}, {0, 0, 0, 0}, {0, 0, 0, 1}},
        {"pinkish RGB", true, false, {1, 0.9, 0.9}, {0, 0, 0, 0}, {0.5, 0.5, 0.5, 1}},
        {"floor at 0.95", false, true, {0, 0, 0, 0.95}, {0, 0, 0, 0.5}, {0, 0, 0, 1}},
        {"floor with chroma", false, true, {0.05, 0, 0, 0.95}, {0, 0, 0, 0.5}, {0.25, 0.25, 0.25, 1}},
        {"floor, full chroma", false, true, {0.2, 0, 0, 1.0}, {0, 0, 0, 0}, {1, 1, 1, 1}},
        {"floor below the solid", false, true, {0, 0, 0, 0.8}, {0, 0, 0, 0}, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qv1DPureBlackColorantConstraint& p = c.fromRGB ? rgb : cmyk;
        p.blackFloor = c.floor;
        qvDeviceCoord lo, hi;
        p.ComputeBounds(ConstraintCoord(c.source), lo, hi);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(lo[i], c.lower[i], 1e-12) << i;
            EXPECT_NEAR(hi[i], c.upper[i], 1e-12) << i;
        }
    }
    EXPECT_EQ(rgb.ToSourceCMYK(ConstraintCoord({1, 0.9, 0.9})), ConstraintCoord({0, 0.1, 0.1, 0}));
    cmyk.blackFloor = false;
    const qvDeviceCoord black = ConstraintCoord({0, 0, 0, 0.7});
    EXPECT_FALSE(cmyk.IsSatisfied(qvLabTriple(), black, ConstraintCoord({0.02, 0, 0, 0.7})));
    EXPECT_TRUE(cmyk.IsSatisfied(qvLabTriple(), black, ConstraintCoord({0, 0, 0, 0.65})));

    EXPECT_EQ(Failure([&] { cmyk.ToSourceCMYK(ConstraintCoord({0, 0, 0})); }),
              (std::pair<int32_t, std::string>{27, "Incorrect number of channels"}));
    EXPECT_EQ(Failure([] { qv1DPureBlackColorantConstraint(qvDeviceSpace::GraySpace, qvDeviceSpace::CMYKSpace); }),
              (std::pair<int32_t, std::string>{23, "Unsupported source space"}));
    EXPECT_EQ(Failure([] { qv1DPureBlackColorantConstraint(qvDeviceSpace::CMYKSpace, qvDeviceSpace::RGBSpace); }),
              (std::pair<int32_t, std::string>{23, "Unsupported destination space"}));
}

TEST(qvColorantConstraint, PureBlackMovesAlongTheManifoldAndSearches) {
    // Chromatic inks fade out at black 0.8 and stay at 0 beyond.
    const std::vector<double> fade = {0.4, 0.3, 0.2, 0.1, 0.0, 0.0};
    qvCountedPointer<qv1DSolutionManifold> m(ConstraintManifold({fade, fade, fade}));
    qv1DPureBlackColorantConstraint pure;
    const qvDeviceCoord source = ConstraintCoord({0, 0, 0, 0.7});
    qvDeviceCoord d(4);
    m->EvaluateDeviceCoord({0.3}, d);
    qv1DCompositeSolutionRegion r = ConstraintRegion({{0.0, 1.0}});
    pure.RestrictSolutionRegion(*m, source, d, r);
    EXPECT_NEAR(d[3], 0.8, 1e-5);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_NEAR(r.GetMinimum(), 0.8, 1e-5);
    EXPECT_EQ(r.GetMaximum(), 1.0);

    // Re-separation with black only: a black-only colour comes back black only.
    qvCountedPointer<qvForwardModel> model(new qvTestModel(
        {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    m->SetForwardModel(model);
    model->Evaluate(ConstraintCoord({0, 0, 0, 0.6}), m->targetColor);
    qvDeviceCoord c = ConstraintCoord({0.2, 0.2, 0.2, 0.3});
    pure.SeparateBySearch(*m, source, c);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_EQ(c[2], 0.0);
    EXPECT_NEAR(c[3], 0.6, 1e-3);
}

TEST(qvColorantConstraint, PureChromatic) {
    qv1DPureChromaticColorantConstraint pure;
    pure.noAddBlack = true;
    const qvDeviceCoord source = ConstraintCoord({0.3, 0, 0, 0});
    const struct {
        std::vector<double> candidate;
        bool ok;
    } cases[] = {
        {{0.31, 0.02, 0, 0}, true},
        {{0.3, 0, 0, 0.01}, false},
        {{0.3, 0, 0, 5e-7}, true},
        {{0.3, 0, 0, 2e-6}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pure.IsSatisfied(qvLabTriple(), source, ConstraintCoord(c.candidate)), c.ok);
    EXPECT_EQ(pure.GetUpperBounds()[3], 0.0);
    qvDeviceCoord lo, hi;
    EXPECT_EQ(Failure([&] { pure.ComputeBounds(ConstraintCoord({0, 0, 0, 0, 0}), lo, hi); }).first, 27);

    // The search keeps black at its closed bound.
    qvCountedPointer<qvForwardModel> model(new qvTestModel(
        {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    qvCountedPointer<qv1DSolutionManifold> m(ConstraintManifold(ConstraintFalling()));
    m->SetForwardModel(model);
    model->Evaluate(ConstraintCoord({0.5, 0.2, 0.1, 0}), m->targetColor);
    qvDeviceCoord c = ConstraintCoord({0.4, 0.2, 0.1, 0.3});
    pure.SeparateBySearch(*m, source, c);
    EXPECT_EQ(c[3], 0.0);
    qvLabTriple lab;
    model->Evaluate(c, lab);
    EXPECT_LT(std::fabs(lab.L - m->targetColor.L) + std::fabs(lab.a - m->targetColor.a) +
                  std::fabs(lab.b - m->targetColor.b),
              0.05);

    // Restricting narrows the region to the black bounds.
    qvDeviceCoord d(4);
    m->EvaluateDeviceCoord({0.5}, d);
    qv1DCompositeSolutionRegion r = ConstraintRegion({{0.0, 1.0}});
    pure.RestrictSolutionRegion(*m, source, d, r);
    EXPECT_EQ(ConstraintList(r), (ConstraintIntervals{{0.0, 0.0}}));
    EXPECT_EQ(d[3], 0.0);
}

TEST(qvColorantConstraint, PureBlackLabBoundsCompressionAndSearch) {
    for (const qvDeviceSpace& space : {qvDeviceSpace::FromSignature(0x52474220u), qvDeviceSpace(5u)})
        EXPECT_EQ(Failure([&] { qv1DPureBlackLabConstraint c(space); }),
                  std::make_pair(23, std::string("Unsupported destination space")));
    qv1DPureBlackLabConstraint c(qvDeviceSpace::CMYKSpace);
    qvDeviceCoord lower(4), upper(4);
    struct Bound {
        double threshold, chroma, upper;
    };
    // d = 3 (2 + t) within [7, 15]: t = 1 holds the inks at 0 up to chroma 0.2
    // and reaches 1 at chroma 9.2.
    const Bound bounds[] = {{1.0, 0.2, 0.0}, {1.0, 9.2, 1.0}, {1.0, 4.7, 0.5},
                            {0.3, 3.665, 0.5}, {10.0, 8.15, 0.5}};
    for (const Bound& b : bounds) {
        c.neutralThreshold = b.threshold;
        c.ComputeBounds({50, b.chroma, 0}, lower, upper);
        EXPECT_NEAR(upper[0], b.upper, 1e-12) << b.threshold << " " << b.chroma;
        EXPECT_EQ(upper[3], 1.0);
        EXPECT_EQ(lower[1], 0.0);
    }
    c.neutralThreshold = 1.0;
    c.maximumBlack = 0.8;
    c.SetChannel(1);
    c.ComputeBounds({50, 0, 0}, lower, upper);
    EXPECT_EQ(upper[1], 0.8);
    c.SetChannel(3);
    c.maximumBlack = 1.0;
    const double chromas[][2] = {{1.0, 0.0}, {2.05, 1.2625}, {3.0, 3.0}, {5.0, 5.0}};
    for (const auto& ch : chromas) {
        const qvLabTriple out = c.CompressNeutralChroma({40, 0.6 * ch[0], 0.8 * ch[0]});
        EXPECT_NEAR(std::hypot(out.a, out.b), ch[1], 1e-12);
        EXPECT_EQ(out.L, 40.0);
    }
    // Along a manifold whose chromatic inks fade out at black 0.8: a neutral
    // target needs black 0.8 or more.
    const std::vector<double> fade = {0.4, 0.3, 0.2, 0.1, 0.0, 0.0};
    qvCountedPointer<qv1DSolutionManifold> m(ConstraintManifold({fade, fade, fade}));
    m->targetColor = {40, 0, 0};
    qvDeviceCoord d(4);
    m->EvaluateDeviceCoord({0.3}, d);
    qv1DCompositeSolutionRegion r = ConstraintRegion({{0.0, 1.0}});
    EXPECT_FALSE(c.IsSatisfied(m->targetColor, qvDeviceCoord(), d));
    c.RestrictSolutionRegion(*m, qvDeviceCoord(), d, r);
    EXPECT_NEAR(d[3], 0.8, 1e-5);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_NEAR(r.GetMinimum(), 0.8, 1e-5);
    EXPECT_TRUE(c.IsSatisfied(m->targetColor, qvDeviceCoord(), d));
    // Already satisfied: only the region narrows.
    qvDeviceCoord e(4);
    m->EvaluateDeviceCoord({0.9}, e);
    r = ConstraintRegion({{0.0, 1.0}});
    c.RestrictSolutionRegion(*m, qvDeviceCoord(), e, r);
    EXPECT_NEAR(e[3], 0.9, 1e-12);
    EXPECT_NEAR(r.GetMinimum(), 0.9, 1e-12);
}
