/*
 * Checks a print colour model with GoogleTest: its tables and tone curves, how ink areas combine,
 * the Lab colours it predicts, and how it saves, loads and clones. Helpers build a repeatable
 * synthetic press, attach it to a model and compare saved states as text. Device values pass
 * through the channel curves and dot gain to coverages, which weight the overprint colours.
 * Settings and table flags persist in a model, so tests set parameters first and rebuild tables
 * before comparing. The worked CMYK model is shared by several tests, and its settings must stay
 * as they were built.
 */
#include "AscfModel/qvAscfModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

#include "CoordinateTransforms/qv1DTransformation.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// Solids get a first spectrum argument that cycles through 0.15, 0.35, 0.55, 0.25 and 0.45, since
// (k * 7) % 5 runs 0, 2, 4, 1, 3. It repeats from the sixth ink on, where 1.3 * k still tells the
// spectra apart. Nothing is random, so two calls with the same n describe the same press.
qvCountedPointer<qvSpectralReflectanceModel> AscfPress(uint32_t n) {
    qvCountedPointer<qvSpectralReflectanceModel> m(new qvSpectralReflectanceModel(qvDeviceSpace(n)));
    std::vector<qvStdSpectrum> solids;
    for (uint32_t k = 0; k < n; ++k) solids.push_back(qvTestSpectrum(0.15 + 0.5 * ((k * 7) % 5) / 5.0, 0.12, 1.3 * k));
    m->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0), solids);
    return m;
}

// A model of n separations over the test press, with the given N2 factor.
qvAscfModel AscfModel(uint32_t n, double n2 = 1.8) {
    // The N2 factor is set before the press because attaching the press derives the N2 curves,
    // which should use this factor. Setters count separations from 1, with 0 for the paper, while
    // channels of a device coordinate count from 0.
    qvAscfModel model(n, qvDeviceSpace(n));
    model.SetBaseN2Factor(n2);
    model.SetSpectralReflectanceModel(AscfPress(n));
    return model;
}

// A shared CMYK model with dot gains, bumps and per-combination corrections.
qvAscfModel& AscfWorked() {
    // Built once, on first use, and then handed out by reference. A test that changed a setting
    // here would change the results of every later user, so a test that needs other settings
    // should work on a copy.
    static qvAscfModel model = [] {
        qvAscfModel m = AscfModel(4);
        // The gains become 0.13, 0.16, 0.19 and 0.22, so the last ink reaches the point where the
        // dot gain formula changes branch.
        for (uint32_t s = 1; s <= 4; ++s) m.SetDotGain(0.1 + 0.03 * s, s);
        m.SetMinDot(0.02, 2);
        // The bump lies 0.01 above the min dot of 0.02, more than the 1/255 that switches the
        // discontinuity handling on.
        m.SetMinDotBump(0.03, 2);
        m.SetDotGainRGBCorr(1, 3, {0.1, 0.05, -0.02}, 0.45);
        // The peak 0.6 lies inside the accepted range, but the gain 0.3 is above the limit of
        // 0.24, so evaluating this model also uses the clamp.
        m.SetDotGainRGBCorr(3, 0, {0.2, 0.3, 0.0}, 0.6);
        // Comes last so that the tables are built from the gains, min dots and bumps set above.
        m.InitializeLinearDeviceCoordSpace(true);
        return m;
    }();
    return model;
}

// The number of values fixes the number of channels, so a list that is too short yields a
// coordinate that the model refuses. The first value belongs to separation 1.
qvDeviceCoord AscfCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Turns everything a model saves into one string, so comparing two strings compares the whole
// saved state. It takes the base class, which lets it serve wrapped models too.
std::string AscfText(const qvForwardModel& model) {
    qvDictionary d;
    model.Save(d);
    return DictionaryText(d);
}

TEST(qvAscfModel, ConstructionDefaultsBySeparationCount) {
    struct Case {
        uint32_t n;
        uint32_t permutations;
        uint16_t maxCode;
    };
    // There are 2^n ink combinations. A code has one bit for the paper and one for each ink, so
    // the largest is 2^(n+1) - 1: 31 for four inks and 65535 for fifteen, which just fills 16
    // bits.
    for (const Case& c : {Case{0, 1, 1}, Case{4, 16, 31}, Case{15, 32768, 65535}}) {
        SCOPED_TRACE(c.n);
        // The device space gets at least one channel, even when the model itself has no
        // separations.
        qvAscfModel m(c.n, qvDeviceSpace(std::max(c.n, 1u)));
        EXPECT_EQ(m.GetNumPermutations(), c.permutations);
        EXPECT_EQ(m.GetMaxPermutationCode(), c.maxCode);
        EXPECT_EQ(m.GetKeepDim().size(), c.n);
        EXPECT_DOUBLE_EQ(m.GetBaseN2Factor(), 1.5);
        EXPECT_DOUBLE_EQ(m.GetMisregistration(), 0.45);
        EXPECT_EQ(m.GetPaperBaseName(), "Measured");
        EXPECT_FALSE(m.HasLinearDeviceCoordSpace());
        EXPECT_TRUE(m.GetLinearSpaceInitialized());
        // The loop includes index 0, the paper, so the per-separation lists hold n + 1 entries and
        // n + 1 is the first index refused.
        for (uint32_t s = 0; s <= c.n; ++s) {
            EXPECT_DOUBLE_EQ(m.GetDotGain(s), 0.2);
            EXPECT_DOUBLE_EQ(m.GetMinDot(s), 1e-7);
        }
        EXPECT_THROW(m.GetDotGain(c.n + 1), qvArgumentOutOfRangeException);
    }
    // Sixteen inks would need codes up to 131071, which no longer fit in 16 bits.
    EXPECT_THROW(qvAscfModel(16, qvDeviceSpace(15)), qvArgumentOutOfRangeException);
    // Default screen angles 0, 15, 75, 0, 45 give separations 1 and 5 one
    // angle: their weights pair.
    qvAscfModel six(6, qvDeviceSpace(6));
    six.SetDotGain(0.3, 6);
    // Going from six separations to three must shrink the lists as well as reset them: index 4 is
    // then out of range and separation 3 is back at the default gain.
    six.SetDefaults(3, qvDeviceSpace(3));
    EXPECT_EQ(six.GetKeepDim().size(), 3u);
    EXPECT_THROW(six.GetDotGain(4), qvArgumentOutOfRangeException);
    EXPECT_DOUBLE_EQ(six.GetDotGain(3), 0.2);
}

TEST(qvAscfModel, PowerTableAndBumpThreshold) {
    EXPECT_EQ(qvAscfModel::POW(0.0, 2.0), 0.0);
    EXPECT_EQ(qvAscfModel::POW(-1.0, 2.0), 0.0);
    EXPECT_EQ(qvAscfModel::POW(2.0, 1.0), 2.0);
    // Exact equality holds for a base above 1 or an exponent above 5: those arguments go to the
    // real power function instead of the table.
    EXPECT_EQ(qvAscfModel::POW(0.5, 6.0), std::pow(0.5, 6.0));
    EXPECT_NEAR(qvAscfModel::POW(500.0 / 999.0, 5.0), 0.0314067, 1e-7);
    EXPECT_DOUBLE_EQ(qvAscfModel::POW(1.0, 2.5), 1.0);
    // These points are table nodes, with steps of 1/999 in the base and 1/199.8 in the exponent,
    // so the result has to match to rounding.
    for (uint32_t i : {1u, 17u, 500u, 998u}) {
        for (uint32_t j : {0u, 3u, 199u, 998u}) {
            const double x = i / 999.0, e = j / 199.8;
            EXPECT_NEAR(qvAscfModel::POW(x, e), std::pow(x, e), 1e-12) << i << " " << j;
        }
    }
    // The exponent 1/1.8 falls on node 111, but the base 0.3 falls at 299.7, between two nodes.
    // The wider tolerance allows for the table's error there.
    EXPECT_NEAR(qvAscfModel::POW(0.3, 1.0 / 1.8), std::pow(0.3, 1.0 / 1.8), 1e-5);

    qvAscfModel m(4, qvDeviceSpace::CMYKSpace);
    struct Bump {
        double above;
        uint32_t type;
    };
    // The three gaps bracket the threshold: 0.0039 is too small to count as a step, while 1/255,
    // about 0.00392, is enough.
    for (const Bump& b : {Bump{0.004, 1}, Bump{0.0039, 0}, Bump{1.0 / 255.0, 1}}) {
        m.SetMinDot(0.01, 2);
        m.SetMinDotBump(0.01 + b.above, 2);
        EXPECT_EQ(m.m_DiscontinuityType, b.type) << b.above;
        EXPECT_EQ(m.m_XDiscontinuities.GetNumChannels(), b.type == 1 ? 4u : 0u);
    }
    // Linear channel space suspends the discontinuity without forgetting the min dot and bump, so
    // switching back brings type 1 up again from the last case of the loop.
    m.SetUseLinearChannelSpace(true);
    EXPECT_EQ(m.m_DiscontinuityType, 0u);
    m.SetUseLinearChannelSpace(false);
    EXPECT_EQ(m.m_DiscontinuityType, 1u);
    EXPECT_THROW(m.SetMinDot(1.0, 1), qvArgumentInvalidException);
}

TEST(qvAscfModel, ChannelCurvesRampAndMessages) {
    // N2 factor 1 makes the N2 tone curve the identity, so the linear
    // coordinates show the chain, the rescaling and the ramp alone.
    qvAscfModel m = AscfModel(2, 1.0);
    m.SetDotGain(0.0, 1);
    m.SetMinDot(0.05, 1);
    m.SetMinDotBump(0.02, 1);
    ASSERT_TRUE(m.InitializeLinearDeviceCoordSpace(false));
    struct Ramp {
        double in, out, tolerance;
    };
    // Below the min dot the response is a straight ramp reaching 0.001 at 0.049. Halfway, 0.0245 *
    // 0.001 / 0.049 gives 0.0005. The end points 0 and 1 must be hit exactly.
    for (const Ramp& r : {Ramp{0.0245, 0.0005, 1e-12}, Ramp{0.049, 0.001, 1e-12}, Ramp{0.0, 0.0, 0.0},
                          Ramp{1.0, 1.0, 0.0}}) {
        EXPECT_NEAR(m.ToLinearDeviceCoord(AscfCoord({r.in, 0.0}))[0], r.out, r.tolerance) << r.in;
    }
    // At the min dot the chain value 0.05 is rescaled onto 0.02: what the
    // separation without a bump gives at 0.02 (read from the curves, since
    // the tables smooth the step).
    m.SetLinearSpaceInitialized(false);
    const double atMinDot = m.ToLinearDeviceCoord(AscfCoord({0.05, 0.0}))[0];
    m.SetMinDot(1e-7, 1);
    m.SetMinDotBump(1e-7, 1);
    EXPECT_NEAR(atMinDot, m.ToLinearDeviceCoord(AscfCoord({0.02, 0.0}))[0], 1e-9);
    // Rebuilds the tables for the new min dot and bump and turns their use on again, after the
    // comparison above had switched it off.
    ASSERT_TRUE(m.InitializeLinearDeviceCoordSpace(false));
    // Table mode passes values outside (0, 1) through.
    qvAscfModel::CurveFamily family;
    family.curves.resize(1);
    family.luts.assign(1, std::vector<double>(999, 0.0));
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { m.setKnots(family, {0.0, 1.0}, {0.0, 1.0}, 0); }),
              "Lut wrong size in qvAscfModel::setKnots()");
    family.luts.assign(1, std::vector<double>(2000, 0.5));
    EXPECT_EQ(m.evaluateSplines(family, 0, -0.5), -0.5);
    EXPECT_EQ(m.evaluateSplines(family, 0, 1.5), 1.5);
    // Unlike the two values before it, 0.9 needs a lookup, and a table of 2000 entries is too
    // short for it. The result is an exception instead of a read past the end.
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { m.evaluateSplines(family, 0, 0.9); }),
              "Exceeded array in evaluateSplines - Please Report Design Bug to Tarvo");
    // With gain -1 the bend u + 4 g u (1 - u) starts with slope 1 - 4 = -3, so the curve falls
    // before it rises and cannot be inverted. The error names the first knot after 0, at 1/24.
    m.SetDotGain(-1.0, 2);
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { m.InitializeLinearDeviceCoordSpace(true); }),
              "Error in qvAscfModel::InitializeLinearDeviceCoordSpace(): AdjustAndTruncateDeviceVals inflection "
              "error for sep=2,curveValsIn=0.041667\n");
    // A failed build leaves the flag off, so later evaluations do not rely on half-built tables.
    EXPECT_FALSE(m.GetLinearSpaceInitialized());
    // A response flat from 0 to the min dot has no inverse.
    qvAscfModel flatStart = AscfModel(2);
    flatStart.SetMinDot(0.5, 2);
    flatStart.SetMinDotBump(0.0, 2);
    // The sample at 1/255 repeats the value at 0, so the very first step of the inverse table is
    // refused.
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { flatStart.InitializeInverseLuts(); }),
              "Error in qvAscfModel::InitializeInverseLuts(): m_ChannelCurves inflection error for "
              "sep=2,curveValsIn=0.003922\n");
    EXPECT_FALSE(flatStart.GetLinearSpaceInitialized());
    // A solid as light as the paper has no tone scale.
    qvCountedPointer<qvSpectralReflectanceModel> flat = AscfPress(2);
    flat->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0), {qvTestSpectrum(0.3, 0.1, 0.0), qvTestSpectrum(0.86, 0.02, 0.0)});
    // Built without the usual helper, because that would attach a valid press first. Here the
    // attaching itself has to fail.
    qvAscfModel f(2, qvDeviceSpace(2));
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { f.SetSpectralReflectanceModel(flat); }),
              "Error in qvAscfModel::createInverseN2FactorCurves():  inflection error for sep=2,curveValsIndex=1\n");
}

TEST(qvAscfModel, DotGainCubicAndCoverages) {
    std::mt19937 rng(7);
    // The peaks are drawn from the range that evaluation accepts. For each, the curve must vanish
    // at both ends and be 1 at the peak; with the peak at 0.5 it becomes the parabola 4 x (1 - x).
    std::uniform_real_distribution<double> u(0.37, 0.63);
    for (int i = 0; i < 50; ++i) {
        const double p = u(rng);
        EXPECT_NEAR(qvAscfModel::DotGainCubic(p, 0.0), 0.0, 1e-12);
        EXPECT_NEAR(qvAscfModel::DotGainCubic(p, 1.0), 0.0, 1e-12);
        EXPECT_NEAR(qvAscfModel::DotGainCubic(p, p), 1.0, 1e-12);
    }
    for (double x : {0.1, 0.3, 0.5, 0.8}) EXPECT_NEAR(qvAscfModel::DotGainCubic(0.5, x), 4 * x * (1 - x), 1e-12);

    qvAscfModel m = AscfModel(2);
    m.SetUseLinearChannelSpace(true);
    std::vector<double> c;
    struct Gain {
        double g, out;
    };
    // At 0.5 a gain of 0.1 adds 4 * 0.1 * 0.25, giving 0.6. A gain of 0.3 is applied in two parts:
    // 0.22 first gives 0.72, then the remaining 0.08 adds 0.32 * 0.72 * 0.28 = 0.064512, giving
    // 0.784512.
    for (const Gain& g : {Gain{0.1, 0.6}, Gain{0.3, 0.784512}}) {
        m.SetDotGain(g.g, 1);
        m.ComputeEffectiveCoverages(AscfCoord({0.5, 0.0}), true, 2, c);
        EXPECT_NEAR(c[0], g.out, 1e-12);
    }
    m.SetUseLinearChannelSpace(false);
    // Values at or very close to 0 and 1 come back bit for bit although a gain of 0.3 is still
    // set. Paper and solids therefore stay exact.
    for (double v : {0.0, 1.0, 1e-7, 0.99999}) {
        m.ComputeEffectiveCoverages(AscfCoord({v, 0.5}), true, 2, c);
        EXPECT_EQ(c[0], v);
    }
}

TEST(qvAscfModel, ChannelCurveChainAppliesBothDotGainBranches) {
    // Through the curve chain, a gain below 0.22 bends the tone u by
    // 4 g u (1 - u); from 0.22 on, the 0.22 bend comes first and the rest of
    // the gain bends its result. u is the chain's value at gain 0.
    qvAscfModel m = AscfModel(2, 1.0);
    // With the tables off, the chain is computed from the curves directly, which makes a tolerance
    // of 1e-12 possible.
    m.SetLinearSpaceInitialized(false);
    for (double x : {0.3, 0.6}) {
        qvDeviceCoord d = AscfCoord({x, 0.0});
        const double u = m.ApplyChannelCurves(d, 1, 0.0, 0.0);
        // Near 0 and 1 the gain is skipped, so the expected formulas only apply when u lies well
        // inside the range.
        ASSERT_GT(u, 0.01);
        ASSERT_LT(u, 0.99);
        const double w = u + 0.88 * u * (1.0 - u);
        // At 0.22 the second bend has strength 0, so both formulas give w there and the tone does
        // not jump between branches.
        for (double g : {0.1, 0.22, 0.3, 0.45}) {
            // The call writes its result back into the coordinate, as the last check confirms, so
            // the input has to be rebuilt for each gain.
            d = AscfCoord({x, 0.0});
            const double expected = g < 0.22 ? u + 4.0 * g * u * (1.0 - u) : w + 4.0 * (g - 0.22) * w * (1.0 - w);
            const double v = m.ApplyChannelCurves(d, 1, g, 0.0);
            EXPECT_NEAR(v, expected, 1e-12) << x << " " << g;
            EXPECT_EQ(d[0], v);
        }
    }
}

TEST(qvAscfModel, EvaluationSolidsTintsAndClamps) {
    qvAscfModel& m = AscfWorked();
    qvLabTriple solid, near, tint, paper;
    ASSERT_TRUE(m.Evaluate(AscfCoord({1, 0, 0, 0}), solid));
    // With no other ink present, 0.9995 counts as a solid and gives exactly the same colour as 1.
    ASSERT_TRUE(m.Evaluate(AscfCoord({0.9995, 0, 0, 0}), near));
    EXPECT_EQ(solid.L, near.L);
    EXPECT_EQ(solid.a, near.a);
    // In a tint, 0.9995 still passes the coverage step.
    ASSERT_TRUE(m.Evaluate(AscfCoord({0.9995, 0.5, 0, 0}), tint));
    EXPECT_NE(m.GetLastCoverages()[0], 0.9995);
    ASSERT_TRUE(m.Evaluate(AscfCoord({0, 0, 0, 0}), paper));
    const qvXYZ white = m.m_MediaWhite;
    qvCIELabConvert convert;
    const qvLabTriple expected = convert.XYZtoLab(white);
    EXPECT_NEAR(paper.L, expected.L, 1e-6);
    EXPECT_THROW(m.Evaluate(AscfCoord({0.5, 0.5, 0.5}), tint), qvArgumentInvalidException);

    // Peaks outside [0.37, 0.63] and gains above 0.24 act as the limits.
    qvAscfModel a = AscfModel(2), b = AscfModel(2);
    a.SetDotGainRGBCorr(1, 1, {0.5, 0.3, 0.24}, 0.2);
    b.SetDotGainRGBCorr(1, 1, {0.24, 0.24, 0.24}, 0.37);
    qvLabTriple la, lb;
    ASSERT_TRUE(a.Evaluate(AscfCoord({0.4, 0.6}), la));
    ASSERT_TRUE(b.Evaluate(AscfCoord({0.4, 0.6}), lb));
    EXPECT_EQ(la.L, lb.L);
    EXPECT_EQ(la.b, lb.b);

    // No paper colour: a tint fails, EvaluateLinear gives 0 and keeps the flag.
    qvAscfModel bare(2, qvDeviceSpace(2));
    EXPECT_FALSE(bare.Evaluate(AscfCoord({0.5, 0.0}), la));
    const qvLabTriple zero = bare.EvaluateLinear(AscfCoord({0.5, 0.0}));
    EXPECT_EQ(zero.L, 0.0);
    EXPECT_FALSE(bare.GetUseLinearChannelSpace());
    // A model without a press reports the two cases differently: a tint returns false, while a
    // full solid throws because it asks for the overprint colour itself. Callers have to handle
    // both.
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { bare.Evaluate(AscfCoord({1.0, 0.0}), la); }),
              "CalculateMultiLayerR not initialized");
}

TEST(qvAscfModel, ToneValueOfOneInkFollowsItsDeviceValue) {
    // Dot gain 0 and identity curves: the luminance tone value of a one-ink
    // tint is its device value (the N2 tone curve undoes the mixing).
    qvAscfModel m = AscfModel(3);
    for (uint32_t s = 1; s <= 3; ++s) m.SetDotGain(0.0, s);
    m.InitializeLinearDeviceCoordSpace(true);
    qvXYZ paper, solid, tint;
    for (uint32_t s = 0; s < 3; ++s) {
        qvDeviceCoord d(3);
        // One coordinate serves three steps: first blank paper, then ink s alone at full strength,
        // then the same ink as a tint. The other channels stay at 0 throughout.
        ASSERT_TRUE(m.ComputeXYZ(d, paper));
        d[s] = 1.0;
        ASSERT_TRUE(m.ComputeXYZ(d, solid));
        for (double v : {0.05, 0.2, 0.5, 0.77, 0.95}) {
            d[s] = v;
            ASSERT_TRUE(m.ComputeXYZ(d, tint));
            // Dividing by the step from paper to solid gives 0 for paper and 1 for the solid, so
            // inks of different darkness can be compared with the same device value.
            EXPECT_NEAR((tint.y - paper.y) / (solid.y - paper.y), v, 1e-3) << s << " " << v;
        }
    }
}

TEST(qvAscfModel, CombinationWeightsPairSameAngleInks) {
    qvAscfModel m(5, qvDeviceSpace(5));
    // Separations 1 and 5 share an angle.
    for (uint32_t s = 2; s <= 4; ++s) m.SetScreenAngle(10.0 * s, s);
    m.SetScreenAngle(15.0, 1);
    m.SetScreenAngle(15.0, 5);
    const std::vector<double> c = {0.3, 0, 0, 0, 0.5};
    struct Weight {
        uint16_t code;
        bool skip;
        double w;
    };
    // Bit 0 of a code is the paper and bit s is ink s. Skipping the pairing multiplies the
    // coverages as if independent: 0.3 * 0.5 = 0.15. With pairing the smaller dot lies on the
    // larger: 0.3 overlap, 0.5 - 0.3 = 0.2 of ink 5 alone and 1 - 0.5 = 0.5 bare paper.
    for (const Weight& w : {Weight{1 | 2 | 32, true, 0.15}, Weight{1 | 2 | 32, false, 0.3}, Weight{1 | 32, false, 0.2},
                            Weight{1, false, 0.5}}) {
        EXPECT_NEAR(m.ComputeCombinationWeight(c, w.code, 5, w.skip, 0.0), w.w, 1e-12) << w.code;
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 200; ++i) {
        const double a = u(rng), b = u(rng);
        const std::vector<double> cov = {a, 0, 0, 0, b};
        const uint16_t both = 1 | 2 | 32, onlyA = 1 | 2, onlyB = 1 | 32, none = 1;
        // Dot on dot.
        EXPECT_NEAR(m.ComputeCombinationWeight(cov, both, 5, false, 0.0), std::min(a, b), 1e-12);
        EXPECT_NEAR(m.ComputeCombinationWeight(cov, onlyA, 5, false, 0.0), std::max(a - b, 0.0), 1e-12);
        EXPECT_NEAR(m.ComputeCombinationWeight(cov, onlyB, 5, false, 0.0), std::max(b - a, 0.0), 1e-12);
        EXPECT_NEAR(m.ComputeCombinationWeight(cov, none, 5, false, 0.0), 1 - std::max(a, b), 1e-12);
        // Side by side.
        EXPECT_NEAR(m.ComputeCombinationWeight(cov, both, 5, false, 1.0), std::max(a + b - 1, 0.0), 1e-12);
        EXPECT_NEAR(m.ComputeCombinationWeight(cov, onlyA, 5, false, 1.0), a + b >= 1 ? 1 - b : a, 1e-12);
        EXPECT_NEAR(m.ComputeCombinationWeight(cov, onlyB, 5, false, 1.0), a + b >= 1 ? 1 - a : b, 1e-12);
        EXPECT_NEAR(m.ComputeCombinationWeight(cov, none, 5, false, 1.0), std::max(1 - a - b, 0.0), 1e-12);
    }
}

TEST(qvAscfModel, OverprintColoursAndKVP) {
    qvAscfModel two = AscfModel(2);
    // These are all the codes for two inks that include the paper bit. Code 2 is an ink without
    // paper under it, for which no colour exists, so it throws.
    for (uint16_t code : {1, 3, 5, 7}) EXPECT_NO_THROW(two.CalculateMultiLayerR(code)) << code;
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { two.CalculateMultiLayerR(2); }),
              "CalculateMultiLayerR not initialized");
    EXPECT_TRUE(two.HasLinearDeviceCoordSpace());
    EXPECT_TRUE(two.HasMDDotGainGrids());
    EXPECT_EQ(two.GetNumSpectralChannelInterpolators(), 2u);
    // Attaching the press sets the paper's gain to 0, while the gains of the inks keep their
    // default.
    EXPECT_EQ(two.GetDotGain(0), 0.0);
    EXPECT_EQ(two.GetDotGain(1), 0.2);
    // Twelve separations: curves and linear space, tint interpolators, no grids.
    for (uint32_t n : {8u, 12u}) {
        qvAscfModel big = AscfModel(n);
        EXPECT_TRUE(big.HasLinearDeviceCoordSpace());
        EXPECT_FALSE(big.HasMDDotGainGrids());
        EXPECT_FALSE(big.GetEnableMDHermiteInterpolator());
        EXPECT_EQ(big.GetNumSpectralChannelInterpolators(), n);
        EXPECT_THROW(big.SetEnableMDHermiteInterpolator(true), qvNotSupportedException);
        qvDeviceCoord d(n);
        for (uint32_t s = 0; s < n; ++s) d[s] = 0.3;
        qvLabTriple lab;
        EXPECT_TRUE(big.Evaluate(d, lab));
    }
}

TEST(qvAscfModel, ParametersAndInterpolatorSwitching) {
    qvAscfModel m = AscfModel(3);
    qvDictionary d;
    ASSERT_EQ(d.AddSInt32("ParameterCode", 0x1000), 0);
    ASSERT_TRUE(m.GetParams(d));
    const std::vector<double>* values = nullptr;
    ASSERT_EQ(d.GetDoubleList("Parameters", values), 0);
    // The list read back has one value more than the separations kept: 4 for three inks, and 3
    // once the second is dropped.
    EXPECT_EQ(values->size(), 4u);
    m.SetKeepDim({true, false, true});
    ASSERT_TRUE(m.GetParams(d));
    ASSERT_EQ(d.GetDoubleList("Parameters", values), 0);
    EXPECT_EQ(values->size(), 3u);
    // Setting min dots re-derives the bump state.
    EXPECT_EQ(m.m_DiscontinuityType, 0u);
    qvDictionary set;
    ASSERT_EQ(set.AddSInt32("ParameterCode", 0x1000), 0);
    // Only the kept separations are given, in order, so 0.05 goes to separation 1 and 0.06 to
    // separation 3, while separation 2 is passed over.
    ASSERT_EQ(set.AddDoubleList("Parameters", {0.05, 0.06}, false), 0);
    ASSERT_TRUE(m.SetParams(set));
    EXPECT_EQ(m.GetMinDot(1), 0.05);
    EXPECT_EQ(m.GetMinDot(3), 0.06);
    // The min dots moved by about 0.05 and the bumps did not, so the gap now exceeds the
    // threshold. The size of the gap counts, not whether the bump lies above or below the min dot.
    EXPECT_EQ(m.m_DiscontinuityType, 1u);
    qvDictionary other;
    // A parameter code the model does not know makes both calls return false; neither throws.
    ASSERT_EQ(other.AddSInt32("ParameterCode", 0x1001), 0);
    EXPECT_FALSE(m.SetParams(other));
    EXPECT_FALSE(m.GetParams(other));

    // Hermite to linear carries every node; a second switch changes nothing.
    m.SetMDDotGainInterpKnotValue({1, 2, 3}, {0.25, 0.45, 0.66});
    m.SetMDDotGainInterp(1, 0);
    std::vector<double> v(3);
    m.GetMDDotGainInterpKnotValue({1, 2, 3}, v);
    EXPECT_EQ(v, (std::vector<double>{0.25, 0.45, 0.66}));
    m.SetMDDotGainInterp(1, 0);
    EXPECT_EQ(m.GetMDDotGainInterp(), 1u);
    // This input lies exactly on node {1, 2, 3}, so the stored 0.25 must come out with no blending
    // from neighbouring nodes.
    std::vector<double> in = {0.2, 0.4, 0.7}, out(3);
    m.InterpolateMDDotGain(in, out);
    EXPECT_NEAR(out[0], 0.25, 1e-12);
}

TEST(qvAscfModel, TintSpectraRestoreTheTableFlag) {
    qvAscfModel m = AscfModel(2);
    std::vector<qvStdSpectrum> spectra = {qvTestSpectrum(0.86, 0.02, 0.0), qvTestSpectrum(0.5, 0.1, 0.0),
                                          qvTestSpectrum(0.2, 0.1, 0.0)};
    m.SetSpectralChannelInterpolator({0.0, 0.5, 1.0}, spectra, 0);
    std::vector<double> nodes;
    std::vector<qvStdSpectrum> back;
    m.GetSpectralChannelInterpolator(nodes, back, 0);
    EXPECT_EQ(nodes, (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(back[1][5], spectra[1][5]);
    ASSERT_TRUE(m.GetLinearSpaceInitialized());
    m.InitializeInverseLuts();
    const qvStdSpectrum solid = m.GetSeparationTintSpectrum(1.0, 0);
    EXPECT_NEAR(solid[3], spectra[2][3], 1e-9);
    // The flag was on before the tint spectrum was read and has to be on afterwards, or later
    // evaluations would use the curves in place of the tables.
    EXPECT_TRUE(m.GetLinearSpaceInitialized());
}

// Seven separations (the largest dot-gain grids) with QV_ASCF_FULL=1: about
// 50 s under the sanitizers, most of it the text of the grids.
TEST(qvAscfModel, DictionaryRoundTripsAndClones) {
    std::vector<uint32_t> counts = {1u, 4u};
    if (std::getenv("QV_ASCF_FULL") != nullptr) counts.push_back(7u);
    for (uint32_t n : counts) {
        SCOPED_TRACE(n);
        // Four separations use a copy of the worked model, so its gains, bumps and corrections
        // also pass through the file. The copy keeps the shared model untouched.
        qvAscfModel m = n == 4 ? qvAscfModel(AscfWorked()) : AscfModel(n);
        if (n != 4) m.SetOriginalAscf(qvCountedPointer<qvForwardModel>());
        const std::string text = AscfText(m);
        qvAscfModel loaded(DictionaryFromText(text));
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing both texts, which are
        // very long once they contain grids.
        EXPECT_TRUE(AscfText(loaded) == text);
        qvCountedPointer<qvForwardModel> clone = m.Clone();
        qvCountedPointer<qvForwardModel> viaFactory = qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
        std::mt19937 rng(n);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < 40; ++i) {
            qvDeviceCoord d(n);
            // About one channel in five is exactly 0, so combinations with unprinted inks occur as
            // well. The seed is n, which makes a failure repeatable.
            for (uint32_t s = 0; s < n; ++s) d[s] = u(rng) < 0.2 ? 0.0 : u(rng);
            qvLabTriple a, b, c;
            ASSERT_TRUE(m.Evaluate(d, a));
            ASSERT_TRUE(clone->Evaluate(d, b));
            ASSERT_TRUE(viaFactory->Evaluate(d, c));
            // A clone must match bit for bit. The model rebuilt from text is allowed a difference
            // of 1e-3.
            EXPECT_EQ(a.L, b.L);
            EXPECT_EQ(a.a, b.a);
            EXPECT_EQ(a.b, b.b);
            EXPECT_NEAR(a.L, c.L, 1e-3);
            EXPECT_NEAR(a.b, c.b, 1e-3);
        }
    }
}

TEST(qvAscfModel, DictionaryKeysDefaultsAndRefusals) {
    qvAscfModel one = AscfModel(1);
    qvDictionary d;
    one.Save(d);
    struct Count {
        const char* key;
        size_t size;
    };
    // With one ink, lists per separation hold two entries, paper and ink. The curve list has 8
    // knots for each of them, 16 in all, and the corrections hold three values for each centre, 12
    // for 4.
    for (const Count& c : {Count{"DotGain", 2}, Count{"CurveValsIn", 16}, Count{"DotGainRGBCorrCenter", 4},
                           Count{"DotGainRGBCorr", 12}}) {
        const std::vector<double>* list = nullptr;
        ASSERT_EQ(d.GetDoubleList(c.key, list), 0) << c.key;
        EXPECT_EQ(list->size(), c.size) << c.key;
    }
    const std::vector<uint32_t>* keep = nullptr;
    ASSERT_EQ(d.GetUInt32List("KeepDim", keep), 0);
    EXPECT_EQ(keep->size(), 1u);
    uint32_t value = 0;
    EXPECT_EQ(d.GetUInt32("DisableEmpiricalCorrections", value), 0);
    EXPECT_EQ(value, 1000u);
    const qvDictionary* nested = nullptr;
    // Tint interpolators are numbered by channel from 0, while the inverse and coarse curve tables
    // are numbered by separation from 1. The two checks after the loop confirm where each
    // numbering ends.
    for (const char* key : {"MDHermiteInterpolatorSpectralChannel0", "InverseLut1", "CoarseChannelCurves1",
                            "CoarseChannelCurvesInverse1"}) {
        EXPECT_EQ(d.GetDictionary(key, nested), 0) << key;
    }
    EXPECT_NE(d.GetDictionary("MDHermiteInterpolatorSpectralChannel1", nested), 0);
    EXPECT_NE(d.GetDictionary("InverseLut2", nested), 0);

    const std::string text = DictionaryText(d);
    // Optional keys: missing lists load as identities and no angles.
    {
        qvDictionary e = DictionaryFromText(text);
        for (const char* key : {"CurveValsIn2", "AdjustCurveValsOut", "ScreenAngles", "NumAdjustKnots"}) {
            e.RemoveItem(key);
        }
        qvAscfModel loaded(e);
        std::vector<double> in, out;
        loaded.GetChannelCurveValues(in, out, 1);
        EXPECT_EQ(in, (std::vector<double>{0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 1.0}));
        qvDictionary again;
        loaded.Save(again);
        const std::vector<double>* angles = nullptr;
        ASSERT_EQ(again.GetDoubleList("ScreenAngles", angles), 0);
        // An angle of -1 stands for no angle, here for the paper and the single ink.
        EXPECT_EQ(*angles, (std::vector<double>{-1.0, -1.0}));
    }
    struct Refusal {
        const char* key;
        uint32_t value;
        const char* message;
    };
    // These switches accept 0 or 1 only. A bad switch is reported as an invalid argument, unlike
    // the damaged structures below, which raise a file format error.
    for (const Refusal& r : {Refusal{"EnableMDHermiteInterpolator", 2, "Error reading _Dict_EnableMDHermiteInterpolator_"},
                             Refusal{"UseLinearChannelSpace", 2, "Error reading _Dict_UseLinearChannelSpace_"}}) {
        qvDictionary e = DictionaryFromText(text);
        ASSERT_EQ(e.AddUInt32(r.key, r.value), 0);
        EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { qvAscfModel bad(e); }), r.message);
    }
    // Malformed files: counts, list lengths, min dots, another id.
    const auto malformed = [&](auto&& change) {
        qvDictionary e = DictionaryFromText(text);
        change(e);
        EXPECT_THROW(qvAscfModel bad(e), qvFileFormatException);
    };
    malformed([](qvDictionary& e) { e.AddUInt32("NumSeps", 16); });
    // A file may not have zero separations, although the constructor accepts that count.
    malformed([](qvDictionary& e) { e.AddUInt32("NumSeps", 0); });
    // One ink has 2 combinations, not 4. The list checks that follow work the same way: DotGain
    // needs 2 values, DotGainRGBCorr 12 and KeepDim 1, while MinDot has the right length but holds
    // a 1.0, which is out of range.
    malformed([](qvDictionary& e) { e.AddUInt32("NumPermutations", 4); });
    malformed([](qvDictionary& e) { e.AddDoubleList("DotGain", {0.1}, false); });
    malformed([](qvDictionary& e) { e.AddDoubleList("MinDot", {0.0, 1.0}, false); });
    malformed([](qvDictionary& e) { e.AddDoubleList("DotGainRGBCorr", std::vector<double>(11, 0.0), false); });
    malformed([](qvDictionary& e) { e.AddUInt32List("KeepDim", {1, 1}); });
    malformed([](qvDictionary& e) { e.AddUInt32("id", 0x666D706Cu); });
    malformed([](qvDictionary& e) { e.RemoveItem("SpectralReflectanceModel"); });
    malformed([](qvDictionary& e) { e.RemoveItem("InverseLut1"); });
    // A model without spectral model is refused before the target is emptied.
    qvAscfModel bare(2, qvDeviceSpace(2));
    qvDictionary target;
    ASSERT_EQ(target.AddUInt32("kept", 1), 0);
    EXPECT_THROW(bare.Save(target), qvArgumentInvalidException);
    EXPECT_EQ(target.GetUInt32("kept", value), 0);
}

TEST(qvAscfModel, OriginalIsStrippedInACopy) {
    qvAscfModel m = AscfModel(2);
    // An empty pointer does not clear the original. The model has one after this call, which is
    // what gives the nested model below its second level.
    m.SetOriginalAscf(qvCountedPointer<qvForwardModel>());
    qvAscfModel outer = AscfModel(2);
    outer.SetOriginalAscf(qvCountedPointer<qvForwardModel>(new qvAscfModel(m)));
    ASSERT_FALSE(outer.GetOriginalAscf()->GetOriginalAscf().IsEmpty());
    qvDictionary d;
    outer.Save(d);
    // The original keeps its own original; the file holds one level.
    EXPECT_FALSE(outer.GetOriginalAscf()->GetOriginalAscf().IsEmpty());
    const qvDictionary* original = nullptr;
    ASSERT_EQ(d.GetDictionary("OriginalAscf", original), 0);
    const qvDictionary* deeper = nullptr;
    EXPECT_NE(original->GetDictionary("OriginalAscf", deeper), 0);
    qvAscfModel loaded(d);
    EXPECT_FALSE(loaded.GetOriginalAscf().IsEmpty());
}

TEST(qvAscfModel, ClonesOnFourThreadsAndNoAllocation) {
    qvAscfModel& source = AscfWorked();
    std::vector<qvDeviceCoord> inputs;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Values in a braced list are evaluated from left to right, so the seed always produces the
    // same inputs. The third channel is 0 in about 30 percent of them.
    for (int i = 0; i < 200; ++i) inputs.push_back(AscfCoord({u(rng), u(rng), u(rng) < 0.3 ? 0.0 : u(rng), u(rng)}));
    std::vector<qvLabTriple> expected(inputs.size());
    qvCountedPointer<qvForwardModel> single = source.Clone();
    for (size_t i = 0; i < inputs.size(); ++i) single->Evaluate(inputs[i], expected[i]);
    std::vector<std::vector<qvLabTriple>> results(4, std::vector<qvLabTriple>(inputs.size()));
    std::vector<qvCountedPointer<qvForwardModel>> clones;
    // Evaluating stores results in the model, such as the last coverages, so each thread gets its
    // own clone. All clones are made before the first thread starts.
    for (int t = 0; t < 4; ++t) clones.push_back(source.Clone());
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // The index t is captured by value because the loop changes it while the threads run. Each
        // thread writes to its own result list, so no lock is needed.
        workers.emplace_back([&, t] {
            for (size_t i = 0; i < inputs.size(); ++i) clones[t]->Evaluate(inputs[i], results[t][i]);
        });
    }
    for (std::thread& w : workers) w.join();
    for (int t = 0; t < 4; ++t) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            ASSERT_EQ(results[t][i].L, expected[i].L);
            ASSERT_EQ(results[t][i].b, expected[i].b);
        }
    }
    // Skipping ends the test here, so the thread comparison above has already run and still
    // counts.
    if (!qvAllocationCountingAvailable()) GTEST_SKIP();
    qvAscfModel& m = dynamic_cast<qvAscfModel&>(*single);
    m.SetEnableMDHermiteInterpolator(true);
    qvLabTriple lab;
    // These two calls come before the counting so that buffers filled on first use do not appear
    // in it. After them, evaluation must not touch the heap, even with the dot gain grids on.
    m.Evaluate(inputs[0], lab);
    m.EvaluateLinear(inputs[0]);
    EXPECT_EQ(qvAllocationsOf([&] {
                  for (const qvDeviceCoord& d : inputs) m.Evaluate(d, lab);
              }),
              0);
    // Converted outside the counted part, so that only EvaluateLinear itself is measured.
    const qvDeviceCoord linear = m.ToLinearDeviceCoord(inputs[1]);
    EXPECT_EQ(qvAllocationsOf([&] { lab = m.EvaluateLinear(linear); }), 0);
}

}  // namespace

namespace {

TEST(qvAscfModel, CloneAfterPaperChangeEvaluatesLikeItsSource) {
    qvCountedPointer<qvSpectralReflectanceModel> press = AscfPress(3);
    press->SetOpacityAdjust({0.0, 0.2, -0.1, 0.3});
    // The press is altered before the model receives it. Exact equality below then requires the
    // clone to carry over the opacity adjustment and the new paper, not just the original solids.
    press->ChangePaperSpectrum(qvTestSpectrum(0.8, 0.05, 0.7));
    qvAscfModel m(3, qvDeviceSpace(3));
    m.SetSpectralReflectanceModel(press);

    qvCountedPointer<qvForwardModel> clone = m.Clone();
    for (const qvDeviceCoord& d : {AscfCoord({1, 1, 0}), AscfCoord({0.5, 0.3, 0.9}), AscfCoord({0, 0, 1})}) {
        qvLabTriple a, b;
        ASSERT_TRUE(m.Evaluate(d, a));
        ASSERT_TRUE(clone->Evaluate(d, b));
        EXPECT_EQ(a.L, b.L);
        EXPECT_EQ(a.a, b.a);
        EXPECT_EQ(a.b, b.b);
    }
}

}  // namespace

namespace {

TEST(qvAscfModel, RoundTripInsideATransformedModel) {
    const qvDeviceSpace space(4);
    qvCountedPointer<qvForwardModel> ascf = AscfWorked().Clone();
    // Input and output space are the same and no curve is set, so the wrapper adds a layer to the
    // file and to the evaluation while the coordinates stay as they are.
    const qvDeviceCoordTransformationPtr identity(new qv1DTransformation(space, space));
    qvTransformedForwardModel wrapped(identity, ascf);
    const std::string text = AscfText(wrapped);
    qvCountedPointer<qvForwardModel> loaded = qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
    EXPECT_TRUE(AscfText(*loaded) == text);
    qvLabTriple a, b;
    const qvDeviceCoord d = AscfCoord({0.2, 0.7, 0.4, 0.1});
    ASSERT_TRUE(wrapped.Evaluate(d, a));
    ASSERT_TRUE(loaded->Evaluate(d, b));
    EXPECT_NEAR(a.L, b.L, 1e-3);
    EXPECT_NEAR(a.a, b.a, 1e-3);
}

}  // namespace

namespace {

TEST(qvAscfModel, WeightsThatDoNotSumToOneAreRefused) {
    // A negative device value is not printed, yet its factor 1 - c enters
    // every area: the areas add up to 1.05.
    qvAscfModel m = AscfModel(2);
    qvLabTriple lab;
    // Ink 1 is left out of the combinations, but its factor 1 + 0.05 remains. With coverage c for
    // ink 2, the areas are 1.05 (1 - c) and 1.05 c, which add up to 1.05 for any c. At -0.005 the
    // sum of 1.005 is still within the tolerance.
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { m.Evaluate(AscfCoord({-0.05, 0.5}), lab); }),
              "dTestSum != 1.0");
    EXPECT_TRUE(m.Evaluate(AscfCoord({-0.005, 0.5}), lab));
}

}  // namespace

namespace {

TEST(qvAscfModel, FilesOfMoreThanSevenSeparationsHoldNoGrids) {
    qvAscfModel eight = AscfModel(8);
    qvDictionary d;
    eight.Save(d);
    const qvDictionary* nested = nullptr;
    EXPECT_NE(d.GetDictionary("MDHermiteInterpolator", nested), 0);
    EXPECT_NO_THROW(qvAscfModel restored(d));
    qvDictionary grid;
    qvMDHermiteInterpolator(2, 2).Save(grid);
    // Each bad file starts from its own copy of the valid dictionary, so the grid added here is
    // not in the second case.
    qvDictionary withGrid(d);
    ASSERT_EQ(withGrid.AddDictionary("MDHermiteInterpolator", grid), 0);
    EXPECT_THROW(qvAscfModel bad(withGrid), qvFileFormatException);
    qvDictionary enabled(d);
    // The file only asks for the grids without containing one, and that alone is refused. Loading
    // raises a file format error where the setter reports an unsupported operation.
    ASSERT_EQ(enabled.AddUInt32("EnableMDHermiteInterpolator", 1), 0);
    EXPECT_THROW(qvAscfModel bad(enabled), qvFileFormatException);
}

}  // namespace

namespace {

TEST(qvAscfModel, IdentityDotGainGridsKeepThePrediction) {
    // The grids start as the identity: with the correction on, the coverage
    // goes back to a device value and forward again.
    qvAscfModel m = AscfModel(3);
    const qvDeviceCoord d = AscfCoord({0.3, 0.55, 0.8});
    qvLabTriple plain, corrected;
    ASSERT_TRUE(m.Evaluate(d, plain));
    m.SetEnableMDHermiteInterpolator(true);
    struct Setting {
        uint32_t kind, mode;
    };
    for (const Setting& s : {Setting{0, 0}, Setting{1, 0}, Setting{2, 0}, Setting{3, 0}, Setting{0, 1}, Setting{3, 2}}) {
        m.SetMDDotGainInterp(s.kind, s.mode);
        ASSERT_TRUE(m.Evaluate(d, corrected));
        // The detour through the inverse and back is not exact, so the match is within 0.05 for
        // each kind of interpolation tried.
        EXPECT_NEAR(corrected.L, plain.L, 0.05) << s.kind << " " << s.mode;
        EXPECT_NEAR(corrected.b, plain.b, 0.05) << s.kind << " " << s.mode;
    }
    // A changed node moves the prediction.
    m.SetMDDotGainInterp(3, 0);
    m.SetMDDotGainInterpKnotValue({1, 1, 1}, {0.6, 0.6, 0.6});
    ASSERT_TRUE(m.Evaluate(d, corrected));
    EXPECT_GT(std::fabs(corrected.L - plain.L), 0.5);
}

}  // namespace
