/*
 * Checks a one-channel forward model, made from the Lab colours of solid ink and paper, against
 * formulas worked out here on their own. An expected colour comes from an effective tint put into
 * Mix, which blends paper and solid in XYZ; the model's colour comes through XYZOf. Gains alter
 * the effective tint, and measured tint colours add a deviation from the blend. Further tests
 * cover refused tints, the saved form, clones, evaluation from several threads, and allocation.
 */
#include "ForwardModels/qvSpotForwardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Connectors/qvLocalLabConvert.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

const qvLabTriple kSolid{48.0, 68.0, -12.0};
const qvLabTriple kPaper{95.0, 0.5, -3.0};

// The value is not clamped, as some tests ask for tints below 0 or above 1.
qvDeviceCoord Tint(double t) {
    qvDeviceCoord d(1);
    d[0] = t;
    return d;
}

qvXYZ XYZOf(qvSpotForwardModel& m, double t) {
    qvXYZ xyz;
    // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_TRUE(m.EvaluateXYZ(Tint(t), xyz));
    return xyz;
}

// The tests compare to 1e-12, so this must use the same white, D50, as the model does for its Lab
// inputs.
qvXYZ ToXYZ(const qvLabTriple& lab) { return qvLocalLabtoXYZ(qvCIELabConvert(qvD50White), lab); }

// s is the share of solid: s = 0.25 gives a quarter of solid and three quarters of paper. Callers
// pass the effective tint, after gain and clamping, not the tint asked for.
qvXYZ Mix(double s) {
    const qvXYZ P = ToXYZ(kPaper), S = ToXYZ(kSolid);
    return qvXYZ(S.x * s + P.x * (1 - s), S.y * s + P.y * (1 - s), S.z * s + P.z * (1 - s));
}

void ExpectNear(const qvXYZ& a, const qvXYZ& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The dictionary is filled before a model sees it, so a constructor reads the complete set of
// options.
qvCountedPointer<qvDictionary> Options(std::function<void(qvDictionary&)> fill) {
    qvCountedPointer<qvDictionary> d(new qvDictionary);
    fill(*d);
    return d;
}

// The gain shape written out from its definition.
double Shape(double m, double t) {
    if (m == 0) return 0;
    const double a = 5.338 * m * m - 10.691 * m + 3.0485;
    // u bends 0..1 onto itself, with 0 and 1 fixed. At a = 0 the quotient would be 0 / 0, and its
    // limit is x. For m = 0.2, a is about 1.124 and u(0.5) about 0.363.
    auto u = [a](double x) { return a == 0 ? x : std::expm1(a * x) / std::expm1(a); };
    // At v = 0 the logarithm is infinite and the product would be not-a-number; the limit, 0, is
    // returned instead. F is 0 at v = 1 too, which makes the gain vanish at both ends.
    auto F = [](double v) { return v <= 0 ? 0.0 : -v * std::log(v); };
    // Dividing by the value at 0.5 makes the gain there exactly the size of m.
    return m * F(u(t)) / F(u(0.5));
}

// Gains, tint colours, opacity and a name: every part of the model.
qvSpotForwardModel FullModel() {
    // The gain at tint 0.5 makes 0.15 the mid gain. SpotLabs holds three numbers for each colour
    // tint, nine in all. The first printed tint, 0.1 + 0.04 = 0.14, lies below the first colour
    // tint, 0.25, so this model also has a low-tint remap.
    return qvSpotForwardModel(kSolid, kPaper, Options([](qvDictionary& d) {
                                  d.AddDoubleList("SpotGainTints", {0.1, 0.5}, true);
                                  d.AddDoubleList("SpotGains", {0.04, 0.15}, true);
                                  d.AddDoubleList("SpotLabTints", {0.25, 0.5, 0.75}, false);
                                  d.AddDoubleList("SpotLabs", {80, 30, -8, 66, 50, -11, 55, 62, -12}, true);
                                  d.AddDouble("SpotSolidOpacity", 0.8, true);
                                  d.AddString("SpotName", "Rhodamine");
                              }));
}

TEST(qvSpotForwardModel, ClosedFormsOfMixGainsAndTintColours) {
    // Without options: P at 0, S at 1, the linear mix between; no opacity.
    qvSpotForwardModel plain(kSolid, kPaper, qvCountedPointer<qvDictionary>());
    // A null options pointer is accepted and leaves the model with its two colours alone.
    EXPECT_EQ(plain.GetNumChannels(), 1u);
    ExpectNear(XYZOf(plain, 0.0), ToXYZ(kPaper), 1e-12);
    ExpectNear(XYZOf(plain, 1.0), ToXYZ(kSolid), 1e-12);
    for (double t : {0.1, 0.37, 0.5, 0.93}) {
        ExpectNear(XYZOf(plain, t), Mix(t), 1e-12);
        EXPECT_EQ(plain.GetOpacity(Tint(t)), 0.0);
    }
    qvLabTriple lab;
    ASSERT_TRUE(plain.Evaluate(Tint(1.0), lab));
    EXPECT_NEAR(lab.L, kSolid.L, 1e-12);
    EXPECT_NEAR(lab.a, kSolid.a, 1e-12);
    EXPECT_NEAR(lab.b, kSolid.b, 1e-12);

    // Gains without a mid tint: the effective tint is the no-overshoot curve
    // through (0, 0), (tint, tint + gain), (1, 1).
    qvSpotForwardModel gained(kSolid, kPaper, Options([](qvDictionary& d) {
                                  d.AddDoubleList("SpotGainTints", {0.2, 0.7}, true);
                                  // There is one gain more than there are tints; the count of 2
                                  // below shows that the surplus 0.5 is dropped.
                                  d.AddDoubleList("SpotGains", {0.08, 0.1, 0.5}, true);
                                  d.AddDouble("SpotSolidOpacity", 0.6, true);
                              }));
    EXPECT_EQ(gained.gainCount, 2u);
    EXPECT_FALSE(gained.hasMidGain);
    qv1DHermiteInterpolator curve;
    // The inner knots are the printed tints: 0.2 + 0.08 = 0.28 and 0.7 + 0.1 = 0.8.
    curve.SetKnots({0, 0.2, 0.7, 1}, {0, 0.28, 0.8, 1});
    curve.SetNoOvershoot(true);
    for (double t : {0.05, 0.2, 0.45, 0.7, 0.99}) {
        ExpectNear(XYZOf(gained, t), Mix(curve.Evaluate(t)), 1e-12);
        // Opacity is the solid's opacity times the effective tint, so the gain raises it as it
        // does the colour.
        EXPECT_NEAR(gained.GetOpacity(Tint(t)), 0.6 * curve.Evaluate(t), 1e-12);
    }
    EXPECT_DOUBLE_EQ(gained.GetOpacity(Tint(1.0)), 0.6);
    // The expected value is 0.6 * -0.5: below 0 the tint is neither clamped nor given a gain here.
    EXPECT_DOUBLE_EQ(gained.GetOpacity(Tint(-0.5)), -0.3);

    // A mid gain m: G(0.5) = m, G(0) = G(1) = 0, the closed form elsewhere,
    // and the effective tint t + G(t) + residual, clamped.
    for (double m : {0.05, 0.12, 0.2, -0.07}) {
        SCOPED_TRACE(m);
        EXPECT_NEAR(qvSpotForwardModel::GainShape(m, 0.5), m, 1e-12);
        EXPECT_NEAR(qvSpotForwardModel::GainShape(m, 0.0), 0.0, 1e-12);
        EXPECT_NEAR(qvSpotForwardModel::GainShape(m, 1.0), 0.0, 1e-12);
        for (double t : {0.1, 0.3, 0.8}) EXPECT_NEAR(qvSpotForwardModel::GainShape(m, t), Shape(m, t), 1e-12);
        // The gains at 0.25 and 0.75 stay the same while m varies, so the residual has to make up
        // whatever the shape for m leaves over at those two tints.
        qvSpotForwardModel mid(kSolid, kPaper, Options([m](qvDictionary& d) {
                                   d.AddDoubleList("SpotGainTints", {0.25, 0.5, 0.75}, true);
                                   d.AddDoubleList("SpotGains", {0.1, m, 0.06}, true);
                               }));
        EXPECT_TRUE(mid.hasMidGain);
        EXPECT_EQ(mid.midGain, m);
        // The shape alone gives the gain at 0.5, and the residual is 0 there. With m = -0.07 the
        // printed tint is 0.43.
        ExpectNear(XYZOf(mid, 0.5), Mix(0.5 + m), 1e-12);
        // The gain at each measured tint is the printed tint.
        ExpectNear(XYZOf(mid, 0.25), Mix(0.35), 1e-12);
        // 0.75 + 0.06 = 0.81, whatever m is.
        ExpectNear(XYZOf(mid, 0.75), Mix(0.81), 1e-12);
    }
    EXPECT_EQ(qvSpotForwardModel::GainShape(0.0, 0.3), 0.0);
    // Clamped into 0..1 at a large mid gain.
    qvSpotForwardModel huge(kSolid, kPaper, Options([](qvDictionary& d) {
                                d.AddDoubleList("SpotGainTints", {0.5}, true);
                                d.AddDoubleList("SpotGains", {0.7}, true);
                            }));
    // 0.5 + 0.7 would be 1.2; the clamp leaves the plain solid.
    ExpectNear(XYZOf(huge, 0.5), Mix(1.0), 1e-12);
    // A tint that differs from 0.5 in the last digit is no mid tint.
    qvSpotForwardModel near(kSolid, kPaper, Options([](qvDictionary& d) {
                                // The mid tint is found by exact comparison, so the next double
                                // above 0.5 is an ordinary gain tint.
                                d.AddDoubleList("SpotGainTints", {std::nextafter(0.5, 1.0)}, true);
                                d.AddDoubleList("SpotGains", {0.1}, true);
                            }));
    EXPECT_FALSE(near.hasMidGain);

    // Tint colours: measured colours are met, the deviation vanishes at 0 and 1,
    // and below the first colour tint the low-tint remap r applies.
    qvSpotForwardModel full = FullModel();
    EXPECT_EQ(full.tintCount, 3u);
    EXPECT_EQ(full.name, "Rhodamine");
    const std::vector<qvLabTriple> labs{{80, 30, -8}, {66, 50, -11}, {55, 62, -12}};
    const double tints[] = {0.25, 0.5, 0.75};
    // The measured colours are met although the model has gains as well, one of them at 0.5: a
    // gain does not move a tint whose colour was measured.
    for (int i = 0; i < 3; ++i) ExpectNear(XYZOf(full, tints[i]), ToXYZ(labs[i]), 1e-12);
    const double k = full.lowTintRate, A = full.lowTintScale, B = full.lowTintOffset;
    // The remap has three unknowns, fixed by the three checks that follow. It meets t itself at
    // 0.25 with slope 1, so the two stretches join without a kink, and it takes 0.1 to the first
    // printed tint, 0.14.
    auto r = [&](double t) { return A * std::exp(k * t) + B; };
    EXPECT_NEAR(r(0.25), 0.25, 1e-12);
    EXPECT_NEAR(A * k * std::exp(k * 0.25), 1.0, 1e-12);
    EXPECT_NEAR(r(0.1), 0.14, 1e-9);
    for (double t : {0.05, 0.1, 0.2}) {
        const double s = r(t);
        const qvXYZ got = XYZOf(full, t);
        const qvXYZ mix = Mix(s);
        // This weight is 0 at s = 0 and s = 1, so paper and solid stay as given whatever the
        // deviation curves hold there.
        const double w = s * (1 - s);
        EXPECT_NEAR(got.x, full.tintDeviationX.Evaluate(s) * w + mix.x, 1e-12);
        EXPECT_NEAR(got.y, full.tintDeviationY.Evaluate(s) * w + mix.y, 1e-12);
        EXPECT_NEAR(got.z, full.tintDeviationZ.Evaluate(s) * w + mix.z, 1e-12);
        EXPECT_NEAR(full.GetOpacity(Tint(t)), 0.8 * s, 1e-12);
    }
    // Deviation curves through their knots, flat ends.
    const qvXYZ P = ToXYZ(kPaper), S = ToXYZ(kSolid), c0 = ToXYZ(labs[0]);
    // The knot at 0.25 holds the measured Y less the blend's Y, divided by the weight 0.1875. The
    // same value is expected at 0, which is what the flat end means.
    EXPECT_NEAR(full.tintDeviationY.Evaluate(0.0), (c0.y - (S.y * 0.25 + P.y * 0.75)) / (0.25 * 0.75), 1e-12);
}

TEST(qvSpotForwardModel, OptionsEdgesAndRefusedTints) {
    // No remap without gains or with a first printed tint at the first colour tint.
    for (double gain : {0.15, 0.2}) {
        // Gain 0.15 prints tint 0.1 at 0.25, just at the colour tint, and gain 0.2 prints it at
        // 0.3, beyond it. A rate of 0 marks a model without remap.
        qvSpotForwardModel m(kSolid, kPaper, Options([gain](qvDictionary& d) {
                                 d.AddDoubleList("SpotGainTints", {0.1}, true);
                                 d.AddDoubleList("SpotGains", {gain}, true);
                                 d.AddDoubleList("SpotLabTints", {0.25}, true);
                                 // Four numbers make one whole Lab colour; the fourth starts no
                                 // second one.
                                 d.AddDoubleList("SpotLabs", {80, 30, -8, 70}, true);
                             }));
        EXPECT_EQ(m.tintCount, 1u);
        EXPECT_EQ(m.lowTintRate, 0.0);
    }
    // An empty list leaves that option out. The message is the expected beginning of the error
    // text, not the whole of it.
    struct Case {
        const char* name;
        std::vector<double> gainTints, labTints;
        const char* message;
    };
    // The order of the checks shows in the messages: a tint outside the open range or a repeat has
    // its own text, while descending tints are refused in the words of the interpolator. 0.5001
    // counts as a repeat next to the mid tint. Not-a-number must be refused too, though comparing
    // it with 0 or 1 by < or > is false.
    const Case cases[] = {
        {"gain tint 0", {0.0, 0.5}, {}, "Spot tints must lie strictly between 0 and 1"},
        {"gain tint 1", {0.3, 1.0}, {}, "Spot tints must lie strictly between 0 and 1"},
        {"gain tint repeated", {0.3, 0.3}, {}, "Spot tints must not repeat"},
        {"gain tint on the mid stretch", {0.5, 0.5001}, {}, "Spot tints must not repeat"},
        {"gain tints descending", {0.6, 0.3}, {}, "X knot values are not monotonically increasing"},
        {"colour tint 0", {}, {0.0, 0.5}, "Spot tints must lie strictly between 0 and 1"},
        {"colour tint 1", {}, {0.5, 1.0}, "Spot tints must lie strictly between 0 and 1"},
        {"colour tint NaN", {}, {NAN, 0.5}, "Spot tints must lie strictly between 0 and 1"},
        {"colour tint repeated", {}, {0.4, 0.4}, "Spot tints must not repeat"},
        {"colour tints descending", {}, {0.6, 0.4}, "X knot values are not monotonically increasing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = Options([&c](qvDictionary& d) {
            if (!c.gainTints.empty()) {
                d.AddDoubleList("SpotGainTints", c.gainTints, true);
                // One gain per tint, so the lists match in length and the tints alone cause the
                // refusal.
                d.AddDoubleList("SpotGains", std::vector<double>(c.gainTints.size(), 0.05), true);
            }
            if (!c.labTints.empty()) {
                d.AddDoubleList("SpotLabTints", c.labTints, true);
                d.AddDoubleList("SpotLabs", std::vector<double>(3 * c.labTints.size(), 60.0), true);
            }
        });
        // The options are made outside the callable, so a failure recorded here comes from the
        // constructor.
        const auto failure = Failure([&] { qvSpotForwardModel m(kSolid, kPaper, options); });
        EXPECT_EQ(failure.first, 27);
        // rfind from position 0 finds the text only at the very start, which makes this a test for
        // a prefix.
        EXPECT_EQ(failure.second.rfind(c.message, 0), 0u) << failure.second;
        // A saved dictionary with such tints is refused on loading too.
        qvSpotForwardModel fine(kSolid, kPaper, qvCountedPointer<qvDictionary>());
        qvDictionary saved;
        fine.Save(saved);
        // The saved form has its own keys and holds XYZ where the options hold Lab. Empty lists
        // are written here as well, so the tints of the other kind are absent, not left over.
        saved.AddDoubleList("gainTints", c.gainTints, true);
        saved.AddDoubleList("gains", std::vector<double>(c.gainTints.size(), 0.05), true);
        saved.AddDoubleList("XYZTints", c.labTints, true);
        saved.AddDoubleList("XYZs", std::vector<double>(3 * c.labTints.size(), 60.0), true);
        EXPECT_EQ(Failure([&] { qvSpotForwardModel m(saved); }).first, 27);
    }
}

TEST(qvSpotForwardModel, SaveLoadCloneThreadsAndAllocation) {
    qvSpotForwardModel full = FullModel();
    // Gains given with tint colours that yield none: the gains still apply,
    // as they do after a save and load.
    qvSpotForwardModel noColours(kSolid, kPaper, Options([](qvDictionary& d) {
                                     d.AddDoubleList("SpotGainTints", {0.3}, true);
                                     d.AddDoubleList("SpotGains", {0.1}, true);
                                     d.AddDoubleList("SpotLabTints", {0.4}, true);
                                     // Two numbers do not make a Lab colour, so the model ends up
                                     // with no tint colours; the gain then prints 0.3 at 0.4.
                                     d.AddDoubleList("SpotLabs", {70, 1}, true);
                                 }));
    EXPECT_EQ(noColours.tintCount, 0u);
    ExpectNear(XYZOf(noColours, 0.3), Mix(0.4), 1e-12);
    for (qvSpotForwardModel* m : {&full, &noColours}) {
        qvDictionary saved;
        m->Save(saved);
        const std::string text = DictionaryText(saved);
        qvForwardModelPtr loaded = qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
        // The factory picks the class from the dictionary; this makes sure it picked the spot
        // model before results are compared.
        ASSERT_NE(dynamic_cast<qvSpotForwardModel*>(loaded.Get()), nullptr);
        qvDictionary again;
        loaded->Save(again);
        EXPECT_EQ(DictionaryText(again), text);
        qvForwardModelPtr clone = m->Clone();
        // Runs a little past both ends, from -2/256 to 258/256, and hits 0, 0.5 and 1 exactly,
        // where the model changes from one rule to another.
        for (int i = -2; i <= 258; ++i) {
            const qvDeviceCoord d = Tint(i / 256.0);
            qvLabTriple a, b, c;
            qvXYZ x, y;
            m->Evaluate(d, a);
            loaded->Evaluate(d, b);
            clone->Evaluate(d, c);
            m->EvaluateXYZ(d, x);
            loaded->EvaluateXYZ(d, y);
            // Comparing bytes is stricter than ==, since it also tells 0.0 from -0.0.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
            EXPECT_EQ(std::memcmp(&a, &c, sizeof a), 0) << i;
            EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << i;
            EXPECT_EQ(m->GetOpacity(d), loaded->GetOpacity(d)) << i;
        }
    }

    struct Case {
        const char* name;
        std::function<void(qvDictionary&)> change;
        // Code 0 means that the dictionary still loads after the change.
        int32_t code;
    };
    qvDictionary cmyk;
    {
        qvSpotForwardModel other(kSolid, kPaper, qvCountedPointer<qvDictionary>());
        other.m_DeviceSpace = qvDeviceSpace::CMYKSpace;
        // The qualified call runs the base class's Save alone, which gives a base entry for a
        // four-channel device to put into a spot model's dictionary.
        other.qvForwardModel::Save(cmyk);
    }
    // A missing version, missing gains or missing tint colours are accepted, while version 2 is
    // refused. The id, the base, the solid's colour and opacity and the name have to be there.
    const Case cases[] = {
        {"no version", [](qvDictionary& d) { d.RemoveItem("version"); }, 0},
        {"no id", [](qvDictionary& d) { d.RemoveItem("id"); }, 210000},
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }, 210000},
        {"no base", [](qvDictionary& d) { d.RemoveItem("base"); }, 210000},
        {"no solid", [](qvDictionary& d) { d.RemoveItem("solidXYZ"); }, 210000},
        {"no opacity", [](qvDictionary& d) { d.RemoveItem("solidOpacity"); }, 210000},
        {"no name", [](qvDictionary& d) { d.RemoveItem("name"); }, 210000},
        {"four-channel base", [&](qvDictionary& d) { d.AddDictionary("base", cmyk); }, 210000},
        {"no gains", [](qvDictionary& d) { d.RemoveItem("gains"); }, 0},
        {"no tint colours", [](qvDictionary& d) { d.RemoveItem("XYZs"); }, 0},
    };
    qvDictionary saved;
    full.Save(saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the full dictionary. The last two expect success and would fail if
        // earlier removals were still in effect.
        qvDictionary changed = saved;
        c.change(changed);
        EXPECT_EQ(Failure([&] { qvSpotForwardModel m(changed); }).first, c.code);
    }

    // One model shared by four threads gives the results of one.
    std::vector<qvLabTriple> want(512);
    for (int i = 0; i < 512; ++i) full.Evaluate(Tint(i / 511.0), want[i]);
    // The results are sized before the threads start, and each thread writes to its own vector, so
    // the model is the one thing they share.
    std::vector<std::vector<qvLabTriple>> got(4, std::vector<qvLabTriple>(512));
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        // w is captured by value because the loop changes it while the threads run.
        workers.emplace_back([&, w] {
            for (int pass = 0; pass < 4; ++pass)
                for (int i = 0; i < 512; ++i) full.Evaluate(Tint(i / 511.0), got[w][i]);
        });
    }
    // All threads must be done before their results are read.
    for (std::thread& t : workers) t.join();
    for (int w = 0; w < 4; ++w) EXPECT_EQ(std::memcmp(got[w].data(), want.data(), sizeof(qvLabTriple) * 512), 0);

    if (qvAllocationCountingAvailable()) {
        qvSpotForwardModel gained(kSolid, kPaper, Options([](qvDictionary& d) {
                                      d.AddDoubleList("SpotGainTints", {0.5}, true);
                                      d.AddDoubleList("SpotGains", {0.1}, true);
                                  }));
        // 0.15 lies below the first colour tint of the full model, so the low-tint remap runs, and
        // in the other model the mid gain shape runs.
        const qvDeviceCoord d = Tint(0.15);
        qvLabTriple lab;
        qvXYZ xyz;
        double opacity = 0;
        // The models, the coordinate and the outputs exist before counting starts, so evaluation
        // alone is counted.
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (qvSpotForwardModel* m : {&full, &gained}) {
                          m->Evaluate(d, lab);
                          m->EvaluateXYZ(d, xyz);
                          opacity += m->GetOpacity(d);
                      }
                  }),
                  0);
    }
}

}  // namespace
