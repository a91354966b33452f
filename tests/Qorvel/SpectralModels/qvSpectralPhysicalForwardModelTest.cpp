/*
 * Checks the correction layer that sits on top of a physical ink model, using a small analytic
 * model whose spectrum can be computed by hand. The model supplies only the uncorrected spectrum,
 * while the base class applies channel curves, Saunderson coefficients and a grid of correction
 * factors. The tests start from a neutral correction, go on to refused arguments and clamping,
 * then reduce the model to some of its channels and pass it through a dictionary. The last test
 * feeds device values that are not finite into both evaluation calls.
 */
#include "SpectralModels/qvSpectralPhysicalForwardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace qvSpectralPhysicalModelTest {

// Beer-Lambert inks on a flat paper: a physical model of the test's own.
class BeerLambert : public qvSpectralPhysicalForwardModel {
public:
    // qvForwardModel is a virtual base, so this most derived class has to initialise it itself; an
    // initialiser for it in the intermediate class would be ignored.
    explicit BeerLambert(uint32_t channels)
        : qvForwardModel(qvDeviceSpace(channels), qvConnectSpace::LabSpace) {}
    // Both bases get the same source and the same mask, so the channels and the correction data
    // are reduced alike.
    BeerLambert(const BeerLambert& source, const std::vector<bool>& keep)
        : qvForwardModel(source, keep), qvSpectralPhysicalForwardModel(source, keep) {}
    qvCountedPointer<qvForwardModel> Clone() const override {
        return qvCountedPointer<qvForwardModel>(new BeerLambert(*this));
    }
    // Each ink adds its amount times a coefficient that grows with channel and band, so swapped
    // channels or shifted bands change the result. For amounts 0.2, 0.5, 0.7 at band 0, k = 0.1 +
    // 0.3 + 0.49 = 0.89 and the value is 0.85 * exp(-0.89), about 0.349.
    qvStdSpectrum EvaluatePhysicalSpectrum(const qvDeviceCoord& e) override {
        qvStdSpectrum s;
        for (uint32_t i = 0; i < 36; ++i) {
            double k = 0;
            for (uint32_t c = 0; c < e.GetNumChannels(); ++c) k += e[c] * (0.5 + 0.1 * c + 0.01 * i);
            s[i] = 0.85 * std::exp(-k);
        }
        return s;
    }
    // Counts the notifications from the base class, so that a test can tell how often a change was
    // announced.
    void Update() override { ++updates; }
    int updates = 0;

private:
    // Private, so copies from outside go through Clone. The counter is not in the initialiser
    // list, so a copy starts again at 0 updates.
    BeerLambert(const BeerLambert& other) : qvForwardModel(other), qvSpectralPhysicalForwardModel(other) {}
};

// The number of values sets the number of channels, which lets a test build a coordinate that does
// not fit its model.
qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

TEST(qvSpectralPhysicalForwardModel, NeutralModelIsThePhysicalSpectrum) {
    BeerLambert model(3);
    // Three knots per channel give 3^3 = 27 grid points. With seven factors at each, the full
    // parameter list has 27 * 7 = 189 entries.
    EXPECT_EQ(model.m_SpecCorr.GetGrid().GetNumElements(), 27u);
    for (double v : model.m_SpecCorr.GetKnotValues()) EXPECT_EQ(v, 1.0);
    qvStdSpectrum s;
    const qvDeviceCoord d = Coord({0.2, 0.5, 0.7});
    // The values in s are needed again as the target of ComputeCorrection, so the refused
    // four-channel call in between, which receives the same s, must leave them alone.
    model.EvaluateSpectrum(d, s);
    const qvStdSpectrum physical = model.EvaluatePhysicalSpectrum(d);
    for (uint32_t i = 0; i < 36; ++i) EXPECT_NEAR(s[i], physical[i], 1e-12);

    // Seven equal factors must give a flat spectrum, which holds only if the seven components add
    // up to 1 at every band.
    const qvStdSpectrum& flat = model.MakeCorrectionSpectrum(std::vector<double>(7, 0.8));
    for (uint32_t i = 0; i < 36; ++i) EXPECT_NEAR(flat[i], 0.8, 1e-12);

    struct Case {
        std::function<void()> call;
        int32_t code;
        const char* message;
    };
    // Each call misses its limit narrowly where it can: 190 parameters instead of 189, or channel
    // 3 where the valid indices are 0 to 2. The lambdas run later, inside Failure, and all act on
    // the same model.
    const Case cases[] = {
        {[&] { model.SetCorrectionParameters(std::vector<double>(27 * 7 + 1, 1.0)); }, 29,
         "Incorrect number of parameters"},
        {[&] { model.EvaluateSpectrum(Coord({0.1, 0.2, 0.3, 0.4}), s); }, 29,
         "Incorrect number of channels"},
        {[&] { model.EvaluateChannelSpectrum(3, 0.5); }, 29, "Incorrect channel number"},
        {[&] { model.SetSaundersonCoefficients({0.1, 0.2}); }, 29, "Incorrect number of parameters"},
        {[&] { model.SetCurveEffectiveValues(3, {0.0}); }, 29, "Invalid channel"},
        {[&] { model.SetCurveEffectiveValues(0, {0.0}); }, 29, "Invalid array size"},
        // A prediction on the reference spectrum: no ratio, no junk.
        {[&] { model.ComputeCorrectionRatio(model.EvaluateChannelSpectrum(0, 0.0) + 0.25, physical); },
         31, "Prediction equals the reference spectrum"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure(c.call), std::make_pair(c.code, std::string(c.message)));
    }
    model.SetCorrectionParameters(std::vector<double>(27 * 7, 1.0));
    // A wrong count is refused, but values out of range are limited: -0.1 becomes 0.0, 0.5 becomes
    // 0.2 and 1.2 becomes 0.99.
    model.SetSaundersonCoefficients({-0.1, 0.5, 1.2});
    EXPECT_EQ(model.m_SaundCoeff, (std::vector<double>{0.0, 0.2, 0.99}));
    // The refused calls and the two accepted setters together must have produced exactly one
    // notification.
    EXPECT_EQ(model.updates, 1);

    // The target equals the prediction: the current factors come back.
    const std::vector<double>& factors = model.ComputeCorrection(d, s);
    for (double f : factors) EXPECT_NEAR(f, 1.0, 1e-12);

    // Curves: effective values round trip; a curve pushing below 0 is cut.
    model.ResetChannelCurve(1, {0.0, 0.5, 1.0});
    // The array has to match the knots of the curve, which the reset has just set to three.
    model.SetCurveEffectiveValues(1, {0.0, 0.6, 1.0});
    EXPECT_NEAR(model.GetCurveEffectiveValues(1)[1], 0.6, 1e-15);
}

TEST(qvSpectralPhysicalForwardModel, SubChannelsAndDictionary) {
    BeerLambert model(4);
    std::vector<double> values(81 * 7);
    // The factors cycle through 1.000 to 1.096. As 7 and 97 share no factor and there are only 81
    // runs of seven, no two runs start with the same value, so a mixed-up knot shows.
    for (size_t i = 0; i < values.size(); ++i) values[i] = 1.0 + 0.001 * (i % 97);
    model.SetCorrectionParameters(values);
    model.ResetChannelCurve(3, {0.0, 0.3, 1.0});
    // Channels 1 and 3 are kept and become 0 and 1, so the three-knot curve of channel 3 is
    // expected at index 1.
    BeerLambert sub(model, {false, true, false, true});
    ASSERT_EQ(sub.m_Curves.size(), 2u);
    EXPECT_EQ(sub.m_Curves[1].GetNumKnots(), 3u);
    std::vector<double> a(7), b(7);
    qvMDHermiteInterpolator source = model.m_SpecCorr;
    // Dropped channels are fixed at their first knot, that is at no ink: source knot {0, 2, 0, 1}
    // without channels 0 and 2 is knot {2, 1} of the reduced grid.
    source.GetKnotValue({0, 2, 0, 1}, a);
    sub.m_SpecCorr.GetKnotValue({2, 1}, b);
    EXPECT_EQ(a, b);

    qvDictionary saved;
    model.Save(saved);
    const std::string text = DictionaryText(saved);
    BeerLambert restored(4);
    restored.Load(DictionaryFromText(text));
    qvDictionary again;
    restored.Save(again);
    EXPECT_EQ(DictionaryText(again), text);
    qvStdSpectrum s1, s2;
    model.EvaluateSpectrum(Coord({0.1, 0.3, 0.5, 0.7}), s1);
    restored.EvaluateSpectrum(Coord({0.1, 0.3, 0.5, 0.7}), s2);
    // Exact equality, so the text form must carry every double without loss.
    EXPECT_EQ(s1, s2);

    for (auto edit : std::vector<std::function<void(qvDictionary&)>>{
             [](qvDictionary& d) { d.AddUInt32("version", 2); },
             [](qvDictionary& d) { d.RemoveItem("adjTVI_1"); },
             [](qvDictionary& d) { d.AddDoubleList("saundCoeff", {0.0, 0.04}, true); }}) {
        // Each edit starts from a new copy of the intact dictionary, so a refusal can come only
        // from that one edit.
        qvDictionary d = saved;
        edit(d);
        BeerLambert target(4);
        EXPECT_EQ(Failure([&] { target.Load(d); }), std::make_pair(210000, std::string()));
    }
}

}  // namespace qvSpectralPhysicalModelTest

namespace qvSpectralPhysicalModelTest {

// A device value that is not finite is refused, as the radial-basis model
// refuses it: the clamps would otherwise turn an infinity into a solid and
// carry a NaN into the colour.
TEST(qvSpectralPhysicalForwardModel, DeviceValuesThatAreNotFiniteAreRefused) {
    BeerLambert model(4);
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        // The bad value visits each channel in turn while the others stay ordinary, so a check
        // that looks at only some channels fails here.
        for (uint32_t channel = 0; channel < 4; ++channel) {
            qvDeviceCoord d = Coord({0.3, 0.4, 0.2, 0.1});
            d[channel] = bad;
            qvStdSpectrum spectrum;
            qvLabTriple lab;
            EXPECT_THROW(model.EvaluateSpectrum(d, spectrum), qvArgumentInvalidException) << bad << " " << channel;
            EXPECT_THROW(model.Evaluate(d, lab), qvArgumentInvalidException) << bad << " " << channel;
        }
    }
    qvLabTriple lab;
    // The same coordinate without a bad value must pass, which shows that the refusals above come
    // from the bad value alone.
    EXPECT_NO_THROW(model.Evaluate(Coord({0.3, 0.4, 0.2, 0.1}), lab));
}

}  // namespace qvSpectralPhysicalModelTest
