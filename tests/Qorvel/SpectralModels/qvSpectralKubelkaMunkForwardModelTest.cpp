/*
 * Checks a Kubelka-Munk print model against formulas restated independently here, then checks its
 * overprint forms, refreshed state, error codes, saving and allocations. Flat builds models whose
 * spectra are constant over wavelength, so a single number describes a whole prediction; Cmyk
 * builds a four-ink model with distinct spectra, where a mixed-up channel would show. The
 * overprint coefficients come in two forms, a full row-by-row matrix or three compact values, and
 * several tests run both. Tests write public members directly as well as calling setters, so the
 * order of setup and evaluation matters.
 */
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace qvKubelkaMunkModelTest {

qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Flat paper 0.8 and flat solids, Saunderson (0, 0.04, 0.6).
qvSpectralKubelkaMunkForwardModel Flat(const std::vector<double>& solids,
                                       const std::vector<double>& overprints) {
    // The channel count comes from the number of solids, so overprints must hold either that count
    // squared or the three compact values.
    qvSpectralKubelkaMunkForwardModel model(qvDeviceSpace(static_cast<uint32_t>(solids.size())));
    model.m_SaundCoeff = {0.0, 0.04, 0.6};
    std::vector<qvStdSpectrum> s;
    for (double v : solids) s.emplace_back(v);
    model.SetPrimaries(qvStdSpectrum(0.8), s);
    model.m_Overprints = overprints;
    return model;
}

// The published formulas, written out on their own.
double Internal(double r) { return r / ((1 - 0.04) * (1 - 0.6) + 0.6 * r); }
// Exact inverse of Internal while the first Saunderson coefficient is 0: solving i = r / (0.384 +
// 0.6 r) for r gives this expression.
double Measured(double i) { return (1 - 0.04) * (1 - 0.6) * i / (1 - 0.6 * i); }
// Each ink adds its amount times an absorption derived from its solid, so the result is the paper
// scaled by (solid / paper) to the power of the amount, in internal reflectance. For solid 0.2 at
// amount 0.5, the internal values 0.3968 and 0.9259 give 0.6062, which is 0.3658 measured. The
// amounts must already include the overprint reduction.
double KubelkaMunk(const std::vector<double>& solids, const std::vector<double>& amounts) {
    double absorption = 0;
    for (size_t c = 0; c < solids.size(); ++c) {
        absorption += amounts[c] * -0.5 * std::log(Internal(solids[c]) / Internal(0.8));
    }
    return Measured(Internal(0.8) * std::exp(-2 * absorption));
}

// A CMYK-like model with distinct spectra, for the round trips.
qvSpectralKubelkaMunkForwardModel Cmyk(const std::vector<double>& overprints) {
    qvSpectralKubelkaMunkForwardModel model(qvDeviceSpace::CMYKSpace);
    qvStdSpectrum paper;
    std::vector<qvStdSpectrum> solids(4);
    // The 36 samples map to t from 0 to 1. The reflectances stay above zero, which the logarithm
    // needs; channel 1 dips to about 0.1, and channel 2 jumps after sample 10, since 0.3 * 35 is
    // 10.5.
    for (uint32_t i = 0; i < 36; ++i) {
        const double t = i / 35.0;
        paper[i] = 0.85 + 0.05 * t;
        solids[0][i] = 0.05 + 0.6 * t * t;
        solids[1][i] = 0.6 - 0.5 * std::sin(3.0 * t);
        solids[2][i] = t < 0.3 ? 0.08 : 0.85;
        solids[3][i] = 0.02 + 0.003 * t;
    }
    model.SetPrimaries(paper, solids);
    model.m_Overprints = overprints;
    model.SetSaundersonCoefficients({0.01, 0.04, 0.55});
    // The knots come first so that the three effective values have matching positions. Mapping 0.4
    // to 0.45 makes this curve differ from a straight line, so losing it in a save or copy changes
    // the results.
    model.ResetChannelCurve(1, {0.0, 0.4, 1.0});
    model.SetCurveEffectiveValues(1, {0.0, 0.45, 1.0});
    return model;
}

// Multiples of 5 are the diagonal of a 4 by 4 matrix. The other entries are all different, such as
// 0.02 at (0,1) and 0.08 at (1,0), so a swapped row and column is noticed.
std::vector<double> Full4() {
    std::vector<double> m(16);
    for (size_t i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 0.0 : 0.02 * static_cast<double>(i);
    return m;
}

TEST(qvSpectralKubelkaMunkForwardModel, ClosedForms) {
    const qvStdSpectrum half(0.5);
    qvSpectralKubelkaMunkForwardModel one = Flat({0.2}, {0.0});
    EXPECT_NEAR(qvApplySaundersonCorrection(one, half)[7], 0.274285714, 1e-9);
    EXPECT_NEAR(qvRemoveSaundersonCorrection(one, half)[7], 0.730994152, 1e-9);

    struct Case {
        std::vector<double> solids;
        std::vector<double> overprints;
        qvDeviceCoord device;
        std::vector<double> effective;  // amounts after the overprint reduction
        // A negative value means no fixed number is given: only the physical spectrum is then
        // compared with the formula, and the full evaluation is skipped.
        double expected;
    };
    const Case cases[] = {
        {{0.2}, {0.0}, Coord({0.5}), {0.5}, 0.365809309},
        // Both at 1: channel 0 becomes 0.9, channel 1 then 1 - 0.1 * 0.9.
        {{0.2, 0.5}, {0.0, 0.1, 0.1, 0.0}, Coord({1, 1}), {0.9, 0.91}, 0.169092248},
        // The compact form with two channels uses only the common value.
        {{0.2, 0.5}, {0.1, 0.7, 0.9}, Coord({1, 1}), {0.9, 0.91}, 0.169092248},
        // Amounts are not limited to [0, 1].
        {{0.2, 0.5}, {0.0, 0.0, 0.0, 0.0}, Coord({1.2, -0.1}), {1.2, -0.1}, -1},
    };
    for (const Case& c : cases) {
        qvSpectralKubelkaMunkForwardModel model = Flat(c.solids, c.overprints);
        const qvStdSpectrum s = model.EvaluatePhysicalSpectrum(c.device);
        const double formula = KubelkaMunk(c.solids, c.effective);
        // Ties the formula in this file to a fixed number, so the model is not judged by an
        // unchecked helper.
        if (c.expected > 0) { EXPECT_NEAR(formula, c.expected, 1e-9); }
        for (uint32_t i = 0; i < 36; ++i) EXPECT_NEAR(s[i], formula, 1e-12) << i;
        if (c.expected < 0) continue;
        qvStdSpectrum full;
        model.EvaluateSpectrum(c.device, full);
        EXPECT_NEAR(full[20], formula, 1e-12);
    }

    // One channel alone ignores every coefficient, even the diagonal.
    qvSpectralKubelkaMunkForwardModel diagonal = Flat({0.2, 0.5}, {0.3, 0.3, 0.3, 0.3});
    EXPECT_NEAR(diagonal.EvaluateChannelSpectrum(0, 0.5)[3], 0.365809309, 1e-9);
    EXPECT_NEAR(diagonal.EvaluateChannelSpectrum(1, 0.0)[3], 0.8, 1e-12);
}

TEST(qvSpectralKubelkaMunkForwardModel, ExamplesAndMessages) {
    // Compact coefficients (0.1, 0.5, 0.04) over four channels.
    std::vector<double> m;
    qvSpectralKubelkaMunkForwardModel::ExpandOverprints({0.1, 0.5, 0.04}, 4, m);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            // Row r is the ink being reduced and column c the ink reducing it: the last channel
            // takes 0.5 from the others and loses 0.04 to them. The diagonal is tested first, so
            // (3,3) stays 0.
            const double expected = r == c ? 0.0 : c == 3 ? 0.5 : r == 3 ? 0.04 : 0.1;
            EXPECT_EQ(m[r * 4 + c], expected) << r << c;
        }
    }
    // With three channels only the first value is used, and the vector left from the previous call
    // must shrink from 16 entries to 9.
    qvSpectralKubelkaMunkForwardModel::ExpandOverprints({0.1, 0.5, 0.04}, 3, m);
    EXPECT_EQ(m, (std::vector<double>{0, 0.1, 0.1, 0.1, 0, 0.1, 0.1, 0.1, 0}));

    // Fresh model: zeros from both predictions.
    qvSpectralKubelkaMunkForwardModel fresh(qvDeviceSpace::CMYKSpace);
    EXPECT_EQ(fresh.m_Overprints, std::vector<double>(16, 0.0));
    EXPECT_EQ(fresh.EvaluatePhysicalSpectrum(Coord({0.1, 0.2, 0.3, 0.4})), qvStdSpectrum());
    EXPECT_EQ(fresh.EvaluateChannelSpectrum(2, 0.5), qvStdSpectrum());

    // Paper and a solid come back; measured 0 and 3 are stored clamped.
    qvSpectralKubelkaMunkForwardModel model = Cmyk(Full4());
    const qvStdSpectrum paper = model.EvaluatePhysicalSpectrum(Coord({0, 0, 0, 0}));
    const qvStdSpectrum solid = model.EvaluatePhysicalSpectrum(Coord({0, 0, 1, 0}));
    for (uint32_t i = 0; i < 36; ++i) {
        EXPECT_NEAR(paper[i], model.m_Paper[i], 1e-12);
        EXPECT_NEAR(solid[i], model.m_Solids[2][i], 1e-12);
    }
    // The kept paper prediction follows the Saunderson coefficients and the
    // primaries: a model changed after an evaluation matches a fresh copy.
    const qvDeviceCoord probe = Coord({0.3, 0.5, 0.2, 0.1});
    // Three levels on four channels make 81 nodes, with seven values each. Using 0.9 instead of
    // the neutral 1 makes the correction take part in the spectra compared below.
    model.SetCorrectionParameters(std::vector<double>(81 * 7, 0.9));
    qvStdSpectrum first, changed, copied;
    // This evaluation must precede the changes, otherwise there would be no earlier paper
    // prediction that could go stale.
    model.EvaluateSpectrum(probe, first);
    for (int step = 0; step < 2; ++step) {
        if (step == 0) model.SetSaundersonCoefficients({0.02, 0.05, 0.5});
        if (step == 1) model.SetPrimaries(qvStdSpectrum(0.7), model.m_Solids);
        model.EvaluateSpectrum(probe, changed);
        qvSpectralKubelkaMunkForwardModel copy(model);
        copy.EvaluateSpectrum(probe, copied);
        EXPECT_EQ(changed, copied) << step;
        // Guards the comparison above: if the change had no effect, a stale result would match the
        // copy too.
        EXPECT_NE(changed, first) << step;
        first = changed;
    }

    qvSpectralKubelkaMunkForwardModel clamped(qvDeviceSpace(1));
    clamped.SetPrimaries(qvStdSpectrum(3.0), {qvStdSpectrum(0.0)});
    EXPECT_EQ(clamped.m_Paper[0], 2.0);
    // The lower limit keeps the logarithm of the solid finite, which a reflectance of 0 would not.
    EXPECT_EQ(clamped.m_Solids[0][35], 1e-6);

    struct Case {
        std::function<void()> call;
        int32_t code;
        const char* message;
    };
    // The model has four channels, so one solid is too few and channel 4 is just past the end. The
    // last case relies on fresh still having no primaries.
    const Case cases[] = {
        {[&] { model.SetPrimaries(qvStdSpectrum(0.8), {qvStdSpectrum(0.2)}); }, 27,
         "Incorrect specification of primaries"},
        {[&] { model.EvaluateChannelSpectrum(4, 0.5); }, 29, "Incorrect channel number"},
        {[&] { fresh.Update(); }, 29, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure(c.call), std::make_pair(c.code, std::string(c.message))) << c.message;
    }
}

TEST(qvSpectralKubelkaMunkForwardModel, RoundTripsBothOverprintFormsAndSubChannels) {
    for (const std::vector<double>& overprints : {Full4(), std::vector<double>{0.1, 0.5, 0.04}}) {
        qvSpectralKubelkaMunkForwardModel model = Cmyk(overprints);
        qvDictionary saved;
        model.Save(saved);
        const std::string text = DictionaryText(saved);
        const qvCountedPointer<qvForwardModel> restored =
            qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
        auto* km = dynamic_cast<qvSpectralKubelkaMunkForwardModel*>(restored.Get());
        ASSERT_NE(km, nullptr);
        // The compact form must come back as three values, not expanded to 16.
        EXPECT_EQ(km->m_Overprints, overprints);
        qvDictionary again;
        km->Save(again);
        EXPECT_EQ(DictionaryText(again), text);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int k = 0; k < 50; ++k) {
            // Braces evaluate the draws from left to right, so with the fixed seed the same points
            // are tested on each run.
            const qvDeviceCoord d = Coord({unit(random), unit(random), unit(random), unit(random)});
            qvLabTriple a, b;
            model.Evaluate(d, a);
            km->Evaluate(d, b);
            // Exact equality is intended: the text form must carry the numbers without rounding.
            EXPECT_EQ(a.L, b.L);
            EXPECT_EQ(a.a, b.a);
            EXPECT_EQ(a.b, b.b);
        }

        // Channels 0 and 2 of four keep the entries (0,0), (0,2), (2,0), (2,2)
        // of the full matrix, whichever form the source holds.
        std::vector<double> full;
        qvSpectralKubelkaMunkForwardModel::ExpandOverprints(overprints, 4, full);
        const qvCountedPointer<qvForwardModel> sub =
            qvForwardModelFactory::CreateSubChannelModel(model, {true, false, true, false});
        auto* two = dynamic_cast<qvSpectralKubelkaMunkForwardModel*>(sub.Get());
        ASSERT_NE(two, nullptr);
        // Entry (r, c) sits at r * 4 + c, so (2,0) is 8 and (2,2) is 10. Full4 gives 0, 0.04,
        // 0.16, 0.
        EXPECT_EQ(two->m_Overprints, (std::vector<double>{full[0], full[2], full[8], full[10]}));
        qvStdSpectrum s2, s4;
        two->EvaluateSpectrum(Coord({0.3, 0.6}), s2);
        // Inks at 0 neither absorb nor reduce others, so the two-channel model must agree with
        // this four-channel colour.
        model.EvaluateSpectrum(Coord({0.3, 0, 0.6, 0}), s4);
        for (uint32_t i = 0; i < 36; ++i) EXPECT_NEAR(s2[i], s4[i], 1e-12);
    }
}

TEST(qvSpectralKubelkaMunkForwardModel, LoadRefusesDamagedDictionaries) {
    qvSpectralKubelkaMunkForwardModel model = Cmyk(Full4());
    qvDictionary saved;
    model.Save(saved);
    // The coefficient lists fail for different reasons: five values fit neither form, nine would
    // suit three channels but not four, and the last has a valid length but holds a NaN.
    const std::vector<std::function<void(qvDictionary&)>> edits = {
        [](qvDictionary& d) { d.AddUInt32("id", 0x666D7362u); },
        [](qvDictionary& d) { d.AddUInt32("version", 2); },
        [](qvDictionary& d) { d.RemoveItem("paper"); },
        [](qvDictionary& d) { d.RemoveItem("solid3"); },
        [](qvDictionary& d) { d.AddDoubleList("overprints", {0.1, 0.2, 0.3, 0.4, 0.5}, true); },
        [](qvDictionary& d) { d.AddDoubleList("overprints", std::vector<double>(9, 0.1), true); },
        [](qvDictionary& d) { d.AddDoubleList("overprints", {0.1, NAN, 0.3}, true); },
    };
    for (size_t k = 0; k < edits.size(); ++k) {
        // A new copy for each edit keeps the damage to one item at a time.
        qvDictionary d = saved;
        edits[k](d);
        EXPECT_EQ(Failure([&] { qvSpectralKubelkaMunkForwardModel restored(d); }),
                  std::make_pair(210000, std::string()))
            << k;
    }
}

TEST(qvSpectralKubelkaMunkForwardModel, EvaluationAllocatesNothingAfterTheFirstCall) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation operators are not ours";
    for (const std::vector<double>& overprints : {Full4(), std::vector<double>{0.1, 0.5, 0.04}}) {
        qvSpectralKubelkaMunkForwardModel model = Cmyk(overprints);
        const qvDeviceCoord d = Coord({0.2, 0.4, 0.6, 0.8});
        qvLabTriple lab;
        qvStdSpectrum s;
        // Both entry points run once before counting, so that working buffers may be allocated
        // here.
        model.Evaluate(d, lab);
        model.EvaluateSpectrum(d, s);
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (int k = 0; k < 10; ++k) {
                          model.Evaluate(d, lab);
                          model.EvaluateSpectrum(d, s);
                      }
                  }),
                  0);
    }
}

}  // namespace qvKubelkaMunkModelTest
