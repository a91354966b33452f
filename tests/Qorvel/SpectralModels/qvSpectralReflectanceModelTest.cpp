/*
 * Checks a spectral reflectance model that predicts the 36-sample spectrum of overprinted inks by
 * stacking Kubelka-Munk layers on paper. Small helpers build device coordinates, curves and smooth
 * spectra, and one lazily built CMYK model, shared by several tests, supplies settings that differ
 * from the defaults. The tests go from default tables and refusals, through hand-worked numbers
 * and a comparison with the closed-form layer solution, to saving, loading, copying, changing
 * paper and running clones on threads. Tests that alter the shared model's settings do so on a
 * copy, because a change to it would carry over into later tests. Where two paths should do the
 * same arithmetic, results are compared exactly; tolerances appear only against independently
 * derived values.
 */
#include "SpectralModels/qvSpectralReflectanceModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <thread>

#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// The list length fixes the number of channels, which is how a refusal test below can hand three
// values to a four-channel model.
qvDeviceCoord ReflectanceCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Spreads the values evenly over 0 to 1, so five values land on knots 0, 0.25, 0.5, 0.75 and 1. At
// least two values are needed: a single one would give 0/0 for its knot position.
qv1DHermiteInterpolator ReflectanceCurve(std::vector<double> y) {
    std::vector<double> x(y.size());
    for (size_t i = 0; i < y.size(); ++i) x[i] = static_cast<double>(i) / static_cast<double>(y.size() - 1);
    qv1DHermiteInterpolator curve;
    curve.SetNoOvershoot(true);
    curve.SetKnots(x, y);
    return curve;
}

// A smooth spectrum of the test's own, of mean m and slope s.
qvStdSpectrum ReflectanceShape(double m, double s) {
    qvStdSpectrum r;
    for (uint32_t j = 0; j < 36; ++j) r[j] = m + s * std::sin(0.17 * j + m);
    return r;
}

// A CMYK model with paper, solids and every kind of setting away from its
// default, so that a copy or a restored model shows each of them.
qvSpectralReflectanceModel& ReflectanceWorked() {
    // Built on first use and then kept for the whole run. The reference is not const, so callers
    // copy, clone or save the model and leave its settings alone.
    static qvSpectralReflectanceModel model = [] {
        qvSpectralReflectanceModel m(qvDeviceSpace::CMYKSpace);
        m.SetPrimarySpectra(ReflectanceShape(0.85, 0.03),
                            {ReflectanceShape(0.3, 0.2), ReflectanceShape(0.35, 0.25),
                             ReflectanceShape(0.6, 0.2), ReflectanceShape(0.05, 0.01)});
        m.SetSpectralOpacityCurve(2, ReflectanceCurve({0.01, 0.2, 0.05, 0.1, 0.02}));
        m.SetTrapCurve(1, ReflectanceCurve({0.9, 0.7, 0.85}));
        m.SetInkFilmThicknessCorrCurve(0, 15, ReflectanceCurve({0.1, -0.05, 0.02}));
        m.SetInkFilmThicknessCorrCurve(2, 6, ReflectanceCurve({-0.1, 0.05, 0.2}));
        m.SetDensityAdjust(3, 0.15);
        // Adjustment lists hold five entries for four channels: entry 0 comes ahead of channels 1
        // to 4.
        m.SetTrapAdjust({0.0, 0.1, -0.2, 0.05, 0.0});
        m.SetOpacityAdjust({0.0, 0.0, 0.1, -0.1, 0.3});
        return m;
    }();
    return model;
}

// For CMYK this walks masks 0 to 31. The bound comes from the first model, so both need the same
// channel count. Equality is exact, since a copied or restored model must repeat the same
// arithmetic. A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectSameSpectra(qvSpectralReflectanceModel& a, qvSpectralReflectanceModel& b) {
    for (uint16_t mask = 0; mask < (2u << a.GetNumChannels()); ++mask) {
        const qvStdSpectrum sa = a.ComputeLaydownSpectrum(mask);
        const qvStdSpectrum sb = b.ComputeLaydownSpectrum(mask);
        for (uint32_t j = 0; j < 36; ++j) ASSERT_EQ(sa[j], sb[j]) << "mask " << mask << " sample " << j;
    }
}

TEST(qvSpectralReflectanceModel, DefaultModelTablesAndCurves) {
    // Laydown order by channel count: black first for 4 to 9 channels, the
    // identity order otherwise.
    struct Layout {
        uint32_t n;
        std::vector<uint32_t> order;
    };
    const Layout layouts[] = {
        {1, {0, 1}},
        {3, {0, 1, 2, 3}},
        {4, {0, 4, 1, 2, 3}},
        {8, {0, 4, 1, 2, 3, 5, 6, 7, 8}},
        {9, {0, 4, 1, 2, 3, 5, 6, 7, 8, 9}},
        {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    // Entry 0 stays 0 in each order and channels count from 1, so a list has n + 1 entries.
    for (const Layout& l : layouts) {
        qvSpectralReflectanceModel m{qvDeviceSpace(l.n)};
        EXPECT_EQ(m.GetLaydownIndexToDevCoordIndex(), l.order) << l.n;
    }

    qvSpectralReflectanceModel m(qvDeviceSpace::CMYKSpace);
    // Masks number channels from bit 0, while the order list counts from 1. With order 0, 4, 1, 2,
    // 3, device channel 1 (bit 0) prints second and becomes laydown bit 1, value 2; channel 4
    // (value 8) prints first and becomes 1. The device mask is the inverse mapping, so laydown 1
    // gives back 8. The full mask 15 survives any reordering.
    EXPECT_EQ(m.GetLaydownMask(1), 2u);
    EXPECT_EQ(m.GetLaydownMask(8), 1u);
    EXPECT_EQ(m.GetDeviceMask(1), 8u);
    EXPECT_EQ(m.GetLaydownMask(15), 15u);
    EXPECT_EQ(m.GetDeviceMask(15), 15u);
    // The overprint index is a numbering of its own: 1 and 8 swap here, whereas the laydown mask
    // of 1 is 2.
    EXPECT_EQ(m.GetOverprintIndex(1), 8u);
    EXPECT_EQ(m.GetOverprintIndex(8), 1u);

    const qv1DHermiteInterpolator opacity = m.GetSpectralOpacityCurve(0);
    EXPECT_EQ(opacity.GetNumKnots(), 9u);
    EXPECT_EQ(opacity.GetXArray()[1], 0.125);
    EXPECT_EQ(opacity.GetYArray()[4], 0.001);
    EXPECT_EQ(m.GetTrapCurve(4).GetNumKnots(), 3u);
    EXPECT_EQ(m.GetTrapCurve(4).GetYArray()[2], 0.8);
    EXPECT_EQ(m.GetInkFilmThicknessCorrCurve(3, 15).GetNumKnots(), 3u);
    EXPECT_EQ(m.GetInkFilmThicknessCorrCurve(3, 15).GetYArray()[1], 0.0);

    std::vector<double> adjust;
    // Out-of-range trap adjustments are clamped to plus or minus 0.9999 instead of being refused.
    m.SetTrapAdjust({1.5, -2, 0, 0, 0});
    m.GetTrapAdjust(adjust);
    EXPECT_EQ(adjust[0], 0.9999);
    EXPECT_EQ(adjust[1], -0.9999);
}

// Code 29 covers device spaces and indices out of range, code 27 lists or coordinates of the wrong
// size or content. Most per-channel settings take index 0 to 4, but the film thickness correction
// counts its channels from 0 to 3 and its overprints from 0 to 15, so channel 4 is refused there.
TEST(qvSpectralReflectanceModel, RefusalsAndIndexChecks) {
    qvSpectralReflectanceModel m(qvDeviceSpace::CMYKSpace);
    qvStdSpectrum s;
    const qv1DHermiteInterpolator curve = ReflectanceCurve({0.1, 0.2});
    struct Case {
        std::function<void()> call;
        int32_t code;
    };
    // The three bad orders fail for different reasons: channel 2 repeated with 3 left out, one
    // entry short, and entry 0 not in first place. The lambdas share one model, so the check after
    // the loop also shows that the refused orders left it intact.
    const Case cases[] = {
        {[&] { qvSpectralReflectanceModel bad{qvDeviceSpace::NoneSpace}; }, 29},
        {[&] { qvSpectralReflectanceModel bad{qvDeviceSpace(16)}; }, 29},
        {[&] { m.GetSpectralOpacityCurve(5); }, 29},
        {[&] { m.SetTrapCurve(5, curve); }, 29},
        {[&] { m.SetDensityAdjust(5, 0.1); }, 29},
        {[&] { m.GetAlphaSpectrum(7); }, 29},
        {[&] { m.SetInkFilmThicknessCorrCurve(4, 0, curve); }, 29},
        {[&] { m.GetInkFilmThicknessCorrCurve(0, 16); }, 29},
        {[&] { m.SetLaydownIndexToDevCoordIndex({0, 4, 1, 2, 2}); }, 27},
        {[&] { m.SetLaydownIndexToDevCoordIndex({0, 4, 1, 2}); }, 27},
        {[&] { m.SetLaydownIndexToDevCoordIndex({1, 4, 0, 2, 3}); }, 27},
        {[&] { m.SetTrapAdjust({0, 0, 0, 0}); }, 27},
        {[&] { m.SetPrimarySpectra(s, {s, s, s}); }, 27},
        {[&] { m.ComputeSpectrum(ReflectanceCoord({1, 1, 1})); }, 27},
    };
    for (const Case& c : cases) EXPECT_EQ(Failure(c.call).first, c.code);
    // A refused order changes nothing.
    EXPECT_EQ(m.GetLaydownIndexToDevCoordIndex(), (std::vector<uint32_t>{0, 4, 1, 2, 3}));
}

TEST(qvSpectralReflectanceModel, WorkedExampleAndLayerRules) {
    qvSpectralReflectanceModel m(qvDeviceSpace::CMYKSpace);
    // Flat spectra make each of the 36 samples the same hand calculation.
    m.SetPrimarySpectra(qvStdSpectrum(0.8), {qvStdSpectrum(0.3), qvStdSpectrum(0.5), qvStdSpectrum(0.4),
                                             qvStdSpectrum(0.1)});
    for (uint32_t j = 0; j < 36; ++j) {
        // With paper g = 0.8, solid R = 0.3 and opacity a = 0.3 * 0.001 = 0.0003, alpha is ln((g -
        // a)(1 - aR) / ((R - a)(1 - ga))) = ln(2.6687) = 0.98160. Magenta, with R = 0.5 and a =
        // 0.0005, gives ln(1.6008) = 0.47053.
        EXPECT_NEAR(m.GetAlphaSpectrum(1)[j], 0.98160, 5e-6);
        EXPECT_NEAR(m.GetAlphaSpectrum(2)[j], 0.47053, 5e-6);
        EXPECT_EQ(m.GetAlphaSpectrum(0)[j], 0.0);
    }
    const qvStdSpectrum one = m.ComputeSpectrum(ReflectanceCoord({1, 0, 0, 0}));
    // Cyan goes down first and keeps its full alpha, so alone it returns its own solid, 0.3.
    // Magenta on top is scaled by both default trap values, 0.8 * 0.8 = 0.64, so its thickness is
    // 0.64 * 0.47053 = 0.30114; over a background of 0.3 that gives 0.22213.
    const qvStdSpectrum two = m.ComputeSpectrum(ReflectanceCoord({1, 1, 0, 0}));
    // Coverage is only tested for presence. 1e-7 counts as no ink, so bare paper comes back
    // exactly, while 2e-7 already counts as a full layer; hence 0.3 with 2e-7 must equal the solid
    // overprint of both inks.
    const qvStdSpectrum none = m.ComputeSpectrum(ReflectanceCoord({1e-7, 1e-7, 0, 0}));
    const qvStdSpectrum tint = m.ComputeSpectrum(ReflectanceCoord({0.3, 2e-7, 0, 0}));
    for (uint32_t j = 0; j < 36; ++j) {
        EXPECT_NEAR(one[j], 0.3, 1e-12);
        EXPECT_NEAR(two[j], 0.22213, 5e-6);
        EXPECT_EQ(none[j], 0.8);
        EXPECT_EQ(tint[j], two[j]);
    }
    // Cyan over black in the default order: cyan takes T4 T1 (0.64) and its
    // density adjustment; the correction of overprint 9 (channels 1 and 4).
    m.SetDensityAdjust(1, 0.25);
    // The correction curve is flat at 0.1, so the expected sum does not depend on where the curve
    // is read. The total factor on cyan's alpha is 0.64 + 0.25 + 0.1 = 0.99.
    m.SetInkFilmThicknessCorrCurve(0, 9, ReflectanceCurve({0.1, 0.1, 0.1}));
    const qvStdSpectrum ck = m.ComputeSpectrum(ReflectanceCoord({1, 0, 0, 1}));
    const qvStdSpectrum k = m.ComputeSpectrum(ReflectanceCoord({0, 0, 0, 1}));
    const qvStdSpectrum alpha1 = m.GetAlphaSpectrum(1);
    const qvStdSpectrum expect = qvSpectralReflectanceModel::ComputeLayerReflectance(
        qvStdSpectrum(0.3 * 0.001), k, (0.64 + 0.25 + 0.1) * alpha1);
    for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(ck[j], expect[j], 1e-15);
    for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(k[j], 0.1, 1e-12);

    // Undefined quotients never give NaN: alpha 0 where the opacity equals
    // the paper, the background where the layer's denominator vanishes.
    qvSpectralReflectanceModel flat(qvDeviceSpace(1));
    flat.SetOpacityAdjust({0.0, 0.9999});
    // Solid and paper are equal, so the ink adds nothing and its alpha must be 0, even where the
    // quotient inside the logarithm degenerates to 0/0.
    flat.SetPrimarySpectra(qvStdSpectrum(0.5), {qvStdSpectrum(0.5)});
    for (uint32_t j = 0; j < 36; ++j) EXPECT_EQ(flat.GetAlphaSpectrum(1)[j], 0.0);
    // 0.5 * 2.0 is exactly 1 in binary, so 1 - g a is a true zero and not a rounding residue. The
    // infinite thickness removes the remaining term.
    const qvStdSpectrum a(0.5);
    const qvStdSpectrum g(2.0);
    // a (a - g) E = 1 - g a at E = 0 ... the denominator is -(1 - g a) = 0.
    const qvStdSpectrum r = qvSpectralReflectanceModel::ComputeLayerReflectance(a, g, qvStdSpectrum(INFINITY));
    for (uint32_t j = 0; j < 36; ++j) EXPECT_EQ(r[j], 2.0);
}

// The layer is the Kubelka-Munk hyperbolic solution: with K/S from R-inf and
// tau = SX (1/R-inf - R-inf), a layer over Rg reflects the coth form, and the
// alpha of that reflection gives tau back.
TEST(qvSpectralReflectanceModel, LayerIsTheKubelkaMunkSolution) {
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> rinf(0.02, 0.95), rg(0.0, 1.0), sx(0.01, 4.0);
    double worst = 0.0;
    double worstTau = 0.0;
    // 278 trials of 36 samples give 10008 random layers; the fixed seed keeps the generator's
    // sequence the same from run to run.
    for (int trial = 0; trial < 10000 / 36 + 1; ++trial) {
        qvStdSpectrum a, g, tau, expected;
        for (uint32_t j = 0; j < 36; ++j) {
            const double r = rinf(random);
            const double background = rg(random);
            const double x = sx(random);
            // For r = 0.5 this gives K/S = 0.25, aa = 1.25 and b = 0.75. In general b = (1/r - r)
            // / 2, so b * x is tau / 2, which ties the coth form to the single thickness the model
            // takes.
            const double ks = (1 - r) * (1 - r) / (2 * r);
            const double aa = 1 + ks;
            const double b = std::sqrt(aa * aa - 1);
            const double coth = 1 / std::tanh(b * x);
            expected[j] = (1 - background * (aa - b * coth)) / (aa - background + b * coth);
            a[j] = r;
            g[j] = background;
            tau[j] = x * (1 / r - r);
        }
        const qvStdSpectrum got = qvSpectralReflectanceModel::ComputeLayerReflectance(a, g, tau);
        for (uint32_t j = 0; j < 36; ++j) worst = std::max(worst, std::fabs(got[j] - expected[j]));
        // The alpha of that reflection over the same paper.
        qvSpectralReflectanceModel layer(qvDeviceSpace(1));
        layer.SetPrimarySpectra(g, {got});
        const qvStdSpectrum back = layer.ComputeAlphaSpectrum(1, a);
        const qvStdSpectrum again = qvSpectralReflectanceModel::ComputeLayerReflectance(a, g, back);
        for (uint32_t j = 0; j < 36; ++j) {
            // (A layer thick enough to reflect its R-inf to rounding has no
            // finite tau.)
            if (std::fabs(got[j] - a[j]) > 1e-12) worst = std::max(worst, std::fabs(again[j] - got[j]));
            // Where the layer is neither all background nor all ink, tau
            // itself comes back.
            if (std::fabs(got[j] - g[j]) > 1e-3 && std::fabs(got[j] - a[j]) > 1e-3) {
                worstTau = std::max(worstTau, std::fabs(back[j] - tau[j]) / tau[j]);
            }
        }
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_LT(worstTau, 1e-8);
}

TEST(qvSpectralReflectanceModel, SaveLoadCopyAndOriginal) {
    qvSpectralReflectanceModel& source = ReflectanceWorked();
    qvSpectralReflectanceModel model(source);
    ExpectSameSpectra(source, model);
    // An empty pointer makes the model keep a copy of its present state as its original. The first
    // copy is taken while density adjustment 2 is still 0, the second after it becomes 0.3, which
    // gives the two nested values checked below.
    model.SetOriginalSpectralReflectanceModel(qvCountedPointer<qvSpectralReflectanceModel>());
    model.SetDensityAdjust(2, 0.3);
    model.SetOriginalSpectralReflectanceModel(qvCountedPointer<qvSpectralReflectanceModel>());
    // The second original holds a further copy of the first.
    qvCountedPointer<qvSpectralReflectanceModel> first = model.GetOriginalSpectralReflectanceModel();
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_FALSE(first->GetOriginalSpectralReflectanceModel().IsEmpty());
    EXPECT_EQ(first->GetDensityAdjust(2), 0.3);
    EXPECT_EQ(first->GetOriginalSpectralReflectanceModel()->GetDensityAdjust(2), 0.0);

    qvDictionary saved;
    model.Save(saved);
    int opacityKeys = 0, corrections = 0;
    const qvDictionary* nested = nullptr;
    // GetDictionary returns 0 when the key is found. The loops probe one index past each range, so
    // the counts also show that nothing extra is written: 5 opacity curves, and 16 overprints
    // times 4 channels = 64 corrections. These keys name the overprint first, while the accessors
    // take the channel first.
    for (int e = 0; e < 6; ++e) opacityKeys += saved.GetDictionary("SpectralOpacityCurve" + std::to_string(e), nested) == 0;
    for (int o = 0; o < 17; ++o) {
        for (int c = 0; c < 5; ++c) {
            corrections += saved.GetDictionary("InkFilmThicknessCorrCurve_" + std::to_string(o) + "_" +
                                                   std::to_string(c), nested) == 0;
        }
    }
    EXPECT_EQ(opacityKeys, 5);
    EXPECT_EQ(corrections, 64);
    const std::vector<double>* primaries = nullptr;
    ASSERT_EQ(saved.GetDoubleList("PrimSpect", primaries), 0);
    // Five spectra, the paper and four solids, of 36 samples each.
    EXPECT_EQ(primaries->size(), 180u);

    const std::string text = DictionaryText(saved);
    qvSpectralReflectanceModel loaded(DictionaryFromText(text));
    qvDictionary again;
    loaded.Save(again);
    // Comparing the text of a second save catches settings that were lost in loading but do not
    // show in the spectra.
    EXPECT_EQ(DictionaryText(again), text);
    ExpectSameSpectra(model, loaded);
    ExpectSameSpectra(*model.GetOriginalSpectralReflectanceModel(), *loaded.GetOriginalSpectralReflectanceModel());

    // A copy's original is its own.
    qvCountedPointer<qvSpectralReflectanceModel> clone = model.Clone();
    // Entry 1 is 0 in the worked model, so it would read 0.7 in the source's original if the clone
    // shared it.
    clone->GetOriginalSpectralReflectanceModel()->SetDensityAdjust(1, 0.7);
    EXPECT_EQ(model.GetOriginalSpectralReflectanceModel()->GetDensityAdjust(1), 0.0);
    ExpectSameSpectra(model, *clone);
}

TEST(qvSpectralReflectanceModel, DictionaryRefusals) {
    qvDictionary saved;
    ReflectanceWorked().Save(saved);
    const std::string text = DictionaryText(saved);
    struct Change {
        const char* what;
        std::function<void(qvDictionary&)> change;
    };
    // Each change breaks one rule of an otherwise valid dictionary. For four channels the
    // adjustments and the order need exactly 5 entries and the spectra 180 values, so lists of 4,
    // 6 and 179 are refused.
    const Change changes[] = {
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }},
        {"other id", [](qvDictionary& d) { d.AddUInt32("id", 0x666D736Eu); }},
        {"no device space", [](qvDictionary& d) { d.RemoveItem("DeviceSpace"); }},
        {"short adjustments", [](qvDictionary& d) { d.AddDoubleList("TrapAdjust", {0, 0, 0, 0}, true); }},
        {"long adjustments", [](qvDictionary& d) { d.AddDoubleList("DensityAdjust", {0, 0, 0, 0, 0, 0}, true); }},
        {"short spectra", [](qvDictionary& d) { d.AddDoubleList("PrimSpect", std::vector<double>(179, 0.5), true); }},
        {"repeated channel", [](qvDictionary& d) { d.AddUInt32List("LaydownIndexToDevCoordIndex", {0, 4, 4, 2, 3}); }},
        {"channel 0 printed", [](qvDictionary& d) { d.AddUInt32List("LaydownIndexToDevCoordIndex", {0, 0, 1, 2, 3}); }},
        {"short order", [](qvDictionary& d) { d.AddUInt32List("LaydownIndexToDevCoordIndex", {0, 4, 1, 2}); }},
        {"no trap curve", [](qvDictionary& d) { d.RemoveItem("TrapCurve4"); }},
    };
    for (const Change& c : changes) {
        // Parsed afresh for each case, so that one change cannot hide the effect of the next.
        qvDictionary d = DictionaryFromText(text);
        c.change(d);
        // A bad dictionary is reported under one load code, even for an order that the setter
        // itself would refuse with 27.
        EXPECT_EQ(Failure([&] { qvSpectralReflectanceModel m(d); }).first, 210000) << c.what;
    }
    // Without correction keys the corrections are flat; after a load with
    // five-knot opacity curves a reset builds five-knot curves.
    qvDictionary d = DictionaryFromText(text);
    // Unlike a missing trap curve, a missing correction is no error. Only overprint 15 of channel
    // 0 falls back to zeros; the curve for channel 2 and overprint 6 keeps its saved values.
    d.RemoveItem("InkFilmThicknessCorrCurve_15_0");
    d.AddDictionary("SpectralOpacityCurve0", [] {
        qvDictionary c;
        ReflectanceCurve({0.1, 0.1, 0.1, 0.1, 0.1}).Save(c);
        return c;
    }());
    qvSpectralReflectanceModel m(d);
    EXPECT_EQ(m.GetInkFilmThicknessCorrCurve(0, 15).GetYArray(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(m.GetInkFilmThicknessCorrCurve(2, 6).GetYArray(), (std::vector<double>{-0.1, 0.05, 0.2}));
    m.ResetAdjustments();
    // The worked model never sets opacity curve 3, so its five knots after the reset come from the
    // loaded curves and not from the default of nine.
    EXPECT_EQ(m.GetSpectralOpacityCurve(3).GetNumKnots(), 5u);
}

TEST(qvSpectralReflectanceModel, ChangePaperKeepsTheLayers) {
    qvSpectralReflectanceModel m(ReflectanceWorked());
    // Alpha and opacity are read before the paper changes, because the change clears the
    // adjustments. The worked model has an opacity adjustment of 0.1 on magenta, and the new solid
    // must still be built with the opacity that included it.
    const qvStdSpectrum alphaBefore = m.GetAlphaSpectrum(2);
    const qvStdSpectrum opacityBefore = m.ComputeOpacitySpectrum(2);
    const qvStdSpectrum paper = ReflectanceShape(0.9, 0.02);
    m.ChangePaperSpectrum(paper);
    std::vector<double> adjust;
    m.GetTrapAdjust(adjust);
    EXPECT_EQ(adjust, std::vector<double>(5, 0.0));
    EXPECT_EQ(m.GetDensityAdjust(3), 0.0);
    EXPECT_EQ(m.GetAlphaSpectrum(2), alphaBefore);
    // The new solid is the magenta layer over the new paper.
    const qvStdSpectrum solid = m.GetPrimarySpectrum(2);
    const qvStdSpectrum layer =
        qvSpectralReflectanceModel::ComputeLayerReflectance(opacityBefore, paper, alphaBefore);
    for (uint32_t j = 0; j < 36; ++j) EXPECT_EQ(solid[j], layer[j]);
    for (uint32_t j = 0; j < 36; ++j) EXPECT_EQ(m.ComputeSpectrum(ReflectanceCoord({0, 0, 0, 0}))[j], paper[j]);
}

TEST(qvSpectralReflectanceModel, ClonesOnFourWorkersAndNoAllocation) {
    qvSpectralReflectanceModel& model = ReflectanceWorked();
    std::vector<qvDeviceCoord> coords;
    std::mt19937 random(5);
    // About one value in six falls below zero, so the coordinates mix many ink combinations with
    // blank channels.
    std::uniform_real_distribution<double> u(-0.2, 1.0);
    for (int i = 0; i < 400; ++i) coords.push_back(ReflectanceCoord({u(random), u(random), u(random), u(random)}));
    auto run = [&](qvSpectralReflectanceModel& m, std::vector<double>& out) {
        out.clear();
        out.reserve(coords.size() * 36);
        for (const qvDeviceCoord& d : coords) {
            const qvStdSpectrum s = m.ComputeSpectrum(d);
            out.insert(out.end(), s.Data(), s.Data() + 36);
        }
    };
    std::vector<double> single;
    qvCountedPointer<qvSpectralReflectanceModel> mine = model.Clone();
    run(*mine, single);
    std::vector<std::vector<double>> results(4);
    std::vector<qvCountedPointer<qvSpectralReflectanceModel>> clones;
    // Each worker gets its own model, cloned here before any thread starts. Neither vector is
    // resized while the threads run, so each worker touches only its own clone and result slot.
    for (int w = 0; w < 4; ++w) clones.push_back(model.Clone());
    std::vector<std::thread> workers;
    // The index is captured by value, since the loop variable moves on while the thread is still
    // running.
    for (int w = 0; w < 4; ++w) workers.emplace_back([&, w] { run(*clones[w], results[w]); });
    for (std::thread& t : workers) t.join();
    // Read only after the joins. Equality is exact because each clone does the same arithmetic in
    // the same order.
    for (const std::vector<double>& r : results) EXPECT_EQ(r, single);

    if (qvAllocationCountingAvailable()) {
        double sum = 0;
        const long count = qvAllocationsOf([&] {
            // This clone has already computed these coordinates once, so storage set up on first
            // use is not counted. Summing a sample gives the calls a result that is used
            // afterwards.
            for (const qvDeviceCoord& d : coords) sum += mine->ComputeSpectrum(d)[5];
        });
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(std::isfinite(sum));
    }
}

}  // namespace
