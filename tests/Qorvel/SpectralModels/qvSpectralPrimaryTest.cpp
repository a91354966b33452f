/*
 * Tests the primary that turns an ink amount into a spectrum, in its two modes. The parametric
 * mode mixes paper and solid by closed formulas, which the tests recompute independently; the
 * interpolated mode reads one curve per band and takes precedence while curves are set. Setting
 * paper or solid resets the fitted correction, so the tests assign corrections after those
 * setters. Saving, loading and refused loads are checked in the later tests, and the last one
 * requires that computing a spectrum allocates no memory.
 */
#include "SpectralModels/qvSpectralPrimary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// 36 curves of the test's own: band i falls from 0.9 to 0.1 + i / 100.
std::vector<qv1DHermiteInterpolator> PrimaryCurves(size_t count) {
    // The count is a parameter so that a test can also pass 35 curves, one short of the accepted
    // number.
    std::vector<qv1DHermiteInterpolator> curves(count);
    for (size_t i = 0; i < count; ++i) {
        curves[i].SetNoOvershoot(true);
        // Band 20 reaches 0.1 + 0.2 = 0.3 at full coverage. From band 31 on, the value at 1.0 lies
        // above the 0.4 at 0.5, so the set holds falling and rising curves.
        curves[i].SetKnots({0.0, 0.5, 1.0, 1.3}, {0.9, 0.4, 0.1 + i / 100.0, 0.08 + i / 100.0});
    }
    return curves;
}

// Every band has the same value, so one number predicts the whole spectrum.
qvSpectralPrimary FlatPrimary(double paper, double solid) {
    qvSpectralPrimary p;
    p.SetPaper(qvStdSpectrum(paper));
    p.SetSolid(qvStdSpectrum(solid));
    return p;
}

// Saunderson with k0, k1, k2 = 0, 0.04, 0.6, from its published form.
double PrimaryMeasured(double r) { return 0.96 * 0.4 * r / (1 - 0.6 * r); }
// Solves the formula above for r: m * (1 - 0.6 r) = 0.384 r gives r = m / (0.384 + 0.6 m). For m =
// 0.5 this is 0.5 / 0.684, about 0.731.
double PrimaryInternal(double m) { return m / (0.96 * 0.4 + 0.6 * m); }

TEST(qvSpectralPrimary, ClosedFormsAndAmountRules) {
    qvSpectralPrimary p = FlatPrimary(0.8, 0.2);
    EXPECT_NEAR(p.ToMeasuredReflectance(qvStdSpectrum(0.5))[3], 0.274285714, 1e-9);
    EXPECT_NEAR(p.ToInternalReflectance(qvStdSpectrum(0.5))[3], 0.730994152, 1e-9);
    // At half coverage the square roots of the internal reflectances are averaged and squared
    // again. Paper 0.8 becomes 0.9259 and solid 0.2 becomes 0.3968; the mean root 0.7961 squares
    // to 0.6338, which converts back to 0.3927.
    const double mid = PrimaryMeasured(std::pow((std::sqrt(PrimaryInternal(0.8)) + std::sqrt(PrimaryInternal(0.2))) / 2, 2));
    EXPECT_NEAR(mid, 0.392692695, 1e-9);
    struct Case {
        double amount;
        double expected;
    };
    // A negative amount acts as 0 and gives the paper.
    const Case cases[] = {{0.0, 0.8}, {1.0, 0.2}, {0.5, 0.392692695}, {-0.2, 0.8}};
    for (const Case& c : cases) {
        const qvStdSpectrum& s = p.ComputeSpectrum(c.amount);
        for (uint32_t i = 0; i < 36; ++i) EXPECT_NEAR(s[i], c.expected, 1e-9) << c.amount;
    }
    // Above 1.3 the amount acts as 1.3; between 1 and 1.3 the solid is
    // exceeded with the slope at 1.
    const qvStdSpectrum at13 = p.ComputeSpectrum(1.3);
    // Both spectra are kept as values, not references, so the second call cannot change the first
    // result.
    const qvStdSpectrum at15 = p.ComputeSpectrum(1.5);
    EXPECT_EQ(at13, at15);
    EXPECT_LT(at13[0], 0.2);

    // The bump lifts the linear tone h by 4 d h (1 - h) before the mixing:
    // with c0 = c1 = 1 the tone is the amount itself.
    p.m_BaseCorr = {1.0, 1.0, 2.0, 0.1, 0.0};
    // With d = 0.1 the amount 0.25 is lifted by 0.4 * 0.25 * 0.75 to 0.325, 0.5 to 0.6 and 0.8 to
    // 0.864. The correction was written straight into the field, so ComputeSpectrum must use its
    // current value.
    for (double amount : {0.25, 0.5, 0.8}) {
        const double t = amount + 4.0 * 0.1 * amount * (1.0 - amount);
        const double bumped = PrimaryMeasured(
            std::pow((1 - t) * std::sqrt(PrimaryInternal(0.8)) + t * std::sqrt(PrimaryInternal(0.2)), 2));
        EXPECT_NEAR(p.ComputeSpectrum(amount)[7], bumped, 1e-12) << amount;
    }

    // Clamped paper and solid; either setter resets a fitted correction.
    p.m_BaseCorr = {1.2, 0.8, 3.0, 0.1, 0.2};
    // One band is set to 3.0, above the limit of 2.0, to show that the clamp works on single
    // bands. The solid of 0.0 further down is raised to 1e-6.
    qvStdSpectrum paper(0.8);
    paper[4] = 3.0;
    p.SetPaper(paper);
    EXPECT_EQ(p.GetPaper()[4], 2.0);
    EXPECT_EQ(p.m_BaseCorr, (std::vector<double>{1, 1, 2, 0, 0}));
    p.SetSolid(qvStdSpectrum(0.0));
    EXPECT_EQ(p.GetSolid()[0], 1e-6);
}

TEST(qvSpectralPrimary, InterpolatedMode) {
    qvSpectralPrimary p = FlatPrimary(0.8, 0.2);
    // The refusal must also leave the primary in its parametric mode.
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { p.SetSpectralInterpolators(PrimaryCurves(35)); }),
              "Incorrect number of spectral bands");
    EXPECT_FALSE(p.IsInterpolated());
    p.SetSpectralInterpolators(PrimaryCurves(36));
    const qvStdSpectrum before = p.ComputeSpectrum(0.7);
    p.SetPaper(qvStdSpectrum(0.5));
    // While curves are set the paper has no influence, so changing it to 0.5 must leave the
    // spectrum exactly as it was.
    EXPECT_EQ(p.ComputeSpectrum(0.7), before);
    EXPECT_NEAR(p.ComputeSpectrum(1.0)[20], 0.3, 1e-12);
    EXPECT_EQ(p.ComputeSpectrum(2.0), p.ComputeSpectrum(1.3));
    p.ClearSpectralInterpolators();
    // Without the curves, the closed formula applies again, now with the new paper.
    EXPECT_NE(p.ComputeSpectrum(0.7), before);
}

TEST(qvSpectralPrimary, SaveLoadBothModesAndRefusals) {
    for (bool interpolated : {false, true}) {
        qvSpectralPrimary p = FlatPrimary(0.85, 0.15);
        p.m_BaseCorr = {1.1, 0.9, 2.5, 0.05, 0.1};
        p.m_SaundCoeff = {0.01, 0.04, 0.55};
        // The coefficients were assigned directly to the field, so the spectra derived from them
        // have to be refreshed before anything is computed or compared.
        p.UpdateInternalSpectra();
        if (interpolated) p.SetSpectralInterpolators(PrimaryCurves(36));
        qvDictionary saved;
        p.Save(saved);
        // GetDictionary returns 0 when the entry is found. The keys run from 380 to 730 in steps
        // of 10, which makes 36 bands; the first and last must be present exactly in the
        // interpolated mode.
        const qvDictionary* curve = nullptr;
        EXPECT_EQ(saved.GetDictionary("spInt380", curve) == 0, interpolated);
        EXPECT_EQ(saved.GetDictionary("spInt730", curve) == 0, interpolated);
        const std::string text = DictionaryText(saved);
        qvSpectralPrimary loaded;
        loaded.Load(DictionaryFromText(text));
        EXPECT_EQ(loaded.IsInterpolated(), interpolated);
        qvDictionary again;
        loaded.Save(again);
        EXPECT_EQ(DictionaryText(again), text);
        // The amounts include values between the knots and one beyond full coverage, and the
        // results must agree to the last bit.
        for (double a : {0.0, 0.33, 0.5, 1.0, 1.2}) EXPECT_EQ(loaded.ComputeSpectrum(a), p.ComputeSpectrum(a)) << a;
    }

    qvSpectralPrimary p = FlatPrimary(0.85, 0.15);
    p.SetSpectralInterpolators(PrimaryCurves(36));
    qvDictionary saved;
    p.Save(saved);
    const std::string text = DictionaryText(saved);
    struct Change {
        const char* what;
        std::function<void(qvDictionary&)> change;
    };
    const Change changes[] = {
        {"other id", [](qvDictionary& d) { d.AddUInt32("id", 0x666D736Eu); }},
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }},
        {"no paper", [](qvDictionary& d) { d.RemoveItem("paper"); }},
        {"two coefficients", [](qvDictionary& d) { d.AddDoubleList("saundCoeff", {0, 0.04}, true); }},
        {"six corrections", [](qvDictionary& d) { d.AddDoubleList("baseCorr", {1, 1, 2, 0, 0, 0}, true); }},
        {"35 curves", [](qvDictionary& d) { d.RemoveItem("spInt550"); }},
    };
    // Every change is applied to a newly parsed dictionary, so each refusal has a single cause.
    for (const Change& c : changes) {
        qvDictionary d = DictionaryFromText(text);
        c.change(d);
        // The target differs from the saved primary in paper, solid and mode, so a load that fails
        // halfway, such as at the missing curve, would show in the checks below. A refused load
        // must leave all of it as it was.
        qvSpectralPrimary target = FlatPrimary(0.7, 0.3);
        const qvStdSpectrum before = target.ComputeSpectrum(0.4);
        EXPECT_EQ(Failure([&] { target.Load(d); }).first, 210000) << c.what;
        EXPECT_EQ(target.ComputeSpectrum(0.4), before) << c.what;
        EXPECT_FALSE(target.IsInterpolated()) << c.what;
        EXPECT_EQ(target.GetPaper()[0], 0.7) << c.what;
    }
}

TEST(qvSpectralPrimary, ComputeSpectrumAllocatesNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP();
    qvSpectralPrimary parametric = FlatPrimary(0.8, 0.2);
    qvSpectralPrimary interpolated = parametric;
    interpolated.SetSpectralInterpolators(PrimaryCurves(36));
    // Collecting the results keeps the calls in use, and the final check confirms that none of
    // them was infinite or not a number.
    double sum = 0;
    EXPECT_EQ(qvAllocationsOf([&] {
                  // Covers 0 to 1.3 in steps of 0.01, the whole range before the amount is held,
                  // in both modes.
                  for (int i = 0; i <= 130; ++i) {
                      sum += parametric.ComputeSpectrum(i / 100.0)[3] + interpolated.ComputeSpectrum(i / 100.0)[7];
                  }
              }),
              0);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
