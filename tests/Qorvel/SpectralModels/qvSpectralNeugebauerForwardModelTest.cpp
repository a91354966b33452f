/*
 * Checks a spectral Neugebauer model, and the transformed model that wraps a spectral model,
 * against closed-form values, restored copies, sub-channel models and clones run in parallel. A
 * shared CMYK model is built once and stays const, so tests evaluate copies or clones of it. Saved
 * state travels as dictionary text, which the tests restore through the factory or edit to provoke
 * refusals. Many comparisons are exact, because copies and restored models must follow the same
 * arithmetic to the last bit.
 */
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <thread>

#include "CoordinateTransforms/qv1DTransformation.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "SpectralModels/qvTransformedSpectralForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// The list's length sets the channel count, so a list that is too short makes the wrong-sized
// coordinate the refusal checks need.
qvDeviceCoord NeugebauerCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Saunderson with k0, k1, k2 = 0, 0.04, 0.6, from its published form.
double NeugebauerMeasured(double r) { return 0.96 * 0.4 * r / (1 - 0.6 * r); }
// The inverse of the function above: solving m = 0.384 r / (1 - 0.6 r) for r gives m / (0.384 +
// 0.6 m). A measured 0.8 becomes 0.8 / 0.864, about 0.926.
double NeugebauerInternal(double m) { return m / (0.96 * 0.4 + 0.6 * m); }

// A CMYK model whose primaries are Beer-Lambert overprints of the test's
// own inks, with deltas away from one and n = 1.7.
const qvSpectralNeugebauerForwardModel& NeugebauerCMYK() {
    // Built on the first call and shared by the tests afterwards. Evaluating is not a const
    // operation, so a caller needs its own copy for that.
    static const qvSpectralNeugebauerForwardModel model = [] {
        qvSpectralNeugebauerForwardModel m(qvDeviceSpace::CMYKSpace);
        std::vector<qvStdSpectrum> primaries(16), deltas(16);
        for (uint32_t k = 0; k < 16; ++k) {
            for (uint32_t j = 0; j < 36; ++j) {
                double density = 0;
                for (uint32_t c = 0; c < 4; ++c) {
                    // Channel 0 is the highest of the four bits: k = 5, binary 0101, overprints
                    // channels 1 and 3. Each ink adds a density between 0.4 and 1.2.
                    if (k & (8u >> c)) density += 0.4 + 0.8 * std::fabs(std::sin(0.1 * j + 1.3 * c));
                }
                // Without ink the density is 0 and the paper reflects 0.85. Four inks reach at
                // most 4.8, which still leaves about 0.007, well inside the range to which the
                // setters clamp primaries.
                primaries[k][j] = 0.85 * std::exp(-density);
                deltas[k][j] = 1.0 + 0.01 * std::sin(0.2 * j + k);
            }
        }
        m.SetPrimariesAndDeltas(primaries, deltas);
        m.SetNFactor(1.7);
        return m;
    }();
    return model;
}

// A spectral model of the test's own without a sub-channel constructor of its
// own: each channel darkens the flat paper.
class NeugebauerPlainSpectral : public qvSpectralForwardModel {
public:
    // qvForwardModel is a virtual base, so the most derived class has to construct it itself.
    explicit NeugebauerPlainSpectral(const qvDeviceSpace& space) : qvForwardModel(space, qvConnectSpace::LabSpace) {}
    // Both bases are named because a hand-written copy constructor would otherwise
    // default-construct them and lose the copied state.
    NeugebauerPlainSpectral(const NeugebauerPlainSpectral& other)
        : qvForwardModel(other), qvSpectralForwardModel(other) {}
    qvCountedPointer<qvForwardModel> Clone() const override {
        return qvCountedPointer<qvForwardModel>(new NeugebauerPlainSpectral(*this));
    }
    bool EvaluateSpectrum(const qvDeviceCoord& d, qvStdSpectrum& s) override {
        for (uint32_t j = 0; j < 36; ++j) {
            s[j] = 0.9;
            // The largest factor for three channels is 0.3 + 0.2 + 0.35 = 0.85, so the spectrum
            // stays positive for amounts up to 1. At zero amounts it is exactly 0.9.
            for (uint32_t c = 0; c < d.GetNumChannels(); ++c) s[j] *= 1 - d[c] * (0.3 + 0.1 * c + 0.01 * j);
        }
        return true;
    }
};

// The model restored by the factory from its saved text, which it saves
// again to the same text.
qvCountedPointer<qvForwardModel> NeugebauerRoundTrip(const qvForwardModel& model, std::string& text) {
    // The text is handed back so that callers can make altered dictionaries from it. Comparing the
    // second save with the first shows anything that loading dropped or rounded.
    qvDictionary saved;
    model.Save(saved);
    text = DictionaryText(saved);
    const qvCountedPointer<qvForwardModel> loaded =
        qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
    qvDictionary again;
    loaded->Save(again);
    EXPECT_EQ(DictionaryText(again), text);
    return loaded;
}

TEST(qvSpectralNeugebauerForwardModel, ClosedFormsAndSetters) {
    // Three channels need 2 to the power of 3, or 8, primaries. Until they are set they are all
    // one, and since the mixing weights add up to one, any mixture of them is one too.
    qvSpectralNeugebauerForwardModel ones(qvDeviceSpace(3));
    EXPECT_EQ(ones.GetPrimaries().size(), 8u);
    qvStdSpectrum s;
    ones.EvaluateSpectrum(NeugebauerCoord({0.3, 0.6, 0.1}), s);
    for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(s[j], 1.0, 1e-12);

    // Two channels: the mean of the internal primaries at (0.5, 0.5) for
    // n = 1, of their square roots squared for n = 2.
    const double p[4] = {0.8, 0.4, 0.3, 0.1};
    double mean1 = 0, mean2 = 0;
    for (double v : p) {
        mean1 += NeugebauerInternal(v) / 4;
        mean2 += std::sqrt(NeugebauerInternal(v)) / 4;
    }
    // The helpers are checked against literals first, so the table below can hold plain numbers.
    // For n = 1 the internal values 0.9259, 0.6410, 0.5319 and 0.2252 average 0.5810, which
    // converts back to 0.3425.
    EXPECT_NEAR(NeugebauerMeasured(mean1), 0.342519976, 1e-9);
    EXPECT_NEAR(NeugebauerMeasured(mean2 * mean2), 0.315324061, 1e-9);
    qvSpectralNeugebauerForwardModel m(qvDeviceSpace(2));
    // The index is read as bits with the first channel highest: 0 is paper, 1 the second channel
    // alone, 2 the first alone, 3 both. Hence (0, 1) must give 0.4 and (1, 0) must give 0.3.
    m.SetPrimaries({qvStdSpectrum(0.8), qvStdSpectrum(0.4), qvStdSpectrum(0.3), qvStdSpectrum(0.1)});
    struct Case {
        double n;
        qvDeviceCoord d;
        double expected;
    };
    const Case cases[] = {
        {1.0, NeugebauerCoord({0.5, 0.5}), 0.342519976}, {2.0, NeugebauerCoord({0.5, 0.5}), 0.315324061},
        {2.0, NeugebauerCoord({0, 0}), 0.8},            {2.0, NeugebauerCoord({0, 1}), 0.4},
        {2.0, NeugebauerCoord({1, 0}), 0.3},            {2.0, NeugebauerCoord({1.2, 1}), 0.1},
    };
    // One model serves all cases, so a new n must take effect at the next evaluation. At a corner
    // one primary has the whole weight, and n and the surface correction cancel out. The amount
    // 1.2 is treated as 1.
    for (const Case& c : cases) {
        m.SetNFactor(c.n);
        m.EvaluateSpectrum(c.d, s);
        for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(s[j], c.expected, 1e-9) << c.n << " " << c.d[0];
    }
    // The setter moves n to the nearest end of 0.5 to 50 without raising; a saved n outside that
    // range is refused instead, as the next test shows.
    m.SetNFactor(0.2);
    EXPECT_EQ(m.GetNFactor(), 0.5);
    m.SetNFactor(80);
    EXPECT_EQ(m.GetNFactor(), 50.0);

    // Clamped primaries, deltas as given; a wrong count changes nothing.
    qvStdSpectrum high(0.5), delta(1.0);
    // One value lies above the upper limit of 2 and one below the lower limit of 1e-6, so both
    // ends of the clamp are seen.
    high[3] = 2.5;
    high[4] = -0.1;
    delta[5] = 3.0;
    m.SetPrimariesAndDeltas({high, high, high, high}, {delta, delta, delta, delta});
    EXPECT_EQ(m.GetPrimaries()[2][3], 2.0);
    EXPECT_EQ(m.GetPrimaries()[2][4], 1e-6);
    EXPECT_EQ(m.GetPrimaryDeltas()[1][5], 3.0);
    EXPECT_EQ(Failure([&] { m.SetPrimaries({high, high, high}); }),
              std::make_pair(27, std::string("Incorrect number of Neugebauer primaries")));
    // The refused call had three spectra for four primaries, and the earlier four must still be
    // there.
    EXPECT_EQ(m.GetPrimaries().size(), 4u);
    m.ResetPrimaryDeltas();
    EXPECT_EQ(m.GetPrimaryDeltas()[1][5], 1.0);
    // Saunderson coefficients are held to their ranges.
    m.SetSaundersonCoefficients({0.3, -0.1, 1.2});
    // Each value hits a limit: 0.3 comes down to 0.2, -0.1 up to 0 and 1.2 down to 0.99. With the
    // last one below 1, the denominator 1 - k2 r cannot reach zero for r up to 1.
    EXPECT_EQ(m.m_SaundCoeff, (std::vector<double>{0.2, 0.0, 0.99}));
    EXPECT_EQ(Failure([] { qvSpectralNeugebauerForwardModel none(qvDeviceSpace::NoneSpace); }),
              std::make_pair(29, std::string("Incorrect number of channels")));
    EXPECT_EQ(Failure([&] { m.EvaluatePhysicalSpectrum(NeugebauerCoord({0.5})); }),
              std::make_pair(29, std::string("Incorrect number of channels")));
}

TEST(qvSpectralNeugebauerForwardModel, SubChannelsRoundTripsAndRefusals) {
    qvSpectralNeugebauerForwardModel three(qvDeviceSpace(3));
    std::vector<qvStdSpectrum> primaries;
    // Values fall from 0.9 to 0.2 in steps of 0.1, so each primary can be told from the others
    // after the selection.
    for (uint32_t k = 0; k < 8; ++k) primaries.push_back(qvStdSpectrum(0.9 - 0.1 * k));
    three.SetPrimaries(primaries);
    const qvCountedPointer<qvForwardModel> sub =
        qvForwardModelFactory::CreateSubChannelModel(three, {true, false, true});
    const auto* subModel = dynamic_cast<const qvSpectralNeugebauerForwardModel*>(sub.Get());
    ASSERT_NE(subModel, nullptr);
    // The dropped middle channel has bit 2. The indices without that bit are 0, 1, 4 and 5, and
    // their order is kept.
    const uint32_t kept[4] = {0, 1, 4, 5};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(subModel->GetPrimaries()[k], primaries[kept[k]]) << k;

    const qvSpectralNeugebauerForwardModel& model = NeugebauerCMYK();
    std::string text;
    const qvCountedPointer<qvForwardModel> loaded = NeugebauerRoundTrip(model, text);
    qvCountedPointer<qvForwardModel> copy = model.Clone();
    // The fixed seed gives the same coordinates on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 50; ++i) {
        const qvDeviceCoord d = NeugebauerCoord({u(random), u(random), u(random), u(random)});
        qvLabTriple a, b;
        copy->Evaluate(d, a);
        loaded->Evaluate(d, b);
        // Exact equality needs the text to carry the doubles without loss, and the clone to hold
        // the same state as the restored model.
        ASSERT_EQ(a.L, b.L);
        ASSERT_EQ(a.a, b.a);
        ASSERT_EQ(a.b, b.b);
    }

    // A model changed after evaluating predicts what a model restored from
    // its saved state (which evaluates afresh) predicts.
    qvSpectralNeugebauerForwardModel changed(model);
    qvStdSpectrum before, after, fresh;
    const qvDeviceCoord probe = NeugebauerCoord({0.3, 0.1, 0.6, 0.2});
    // Evaluating before the first change matters: whatever the model derived from its old settings
    // is then in place, and a setter that failed to renew it would differ from the restored model.
    changed.EvaluateSpectrum(probe, before);
    const std::function<void()> changes1[] = {
        [&] { changed.SetSaundersonCoefficients({0.01, 0.05, 0.5}); },
        [&] { changed.SetNFactor(2.4); },
        [&] { changed.SetPrimaryDeltas(std::vector<qvStdSpectrum>(16, qvStdSpectrum(0.98))); },
    };
    // The changes build on each other, so the second and third are tested on a model that was
    // already altered.
    for (const std::function<void()>& change : changes1) {
        change();
        changed.EvaluateSpectrum(probe, after);
        qvDictionary state;
        changed.Save(state);
        qvSpectralNeugebauerForwardModel restored(state);
        restored.EvaluateSpectrum(probe, fresh);
        EXPECT_EQ(after, fresh);
        // Without this a setter that did nothing would pass, because the saved state would be just
        // as unchanged.
        EXPECT_NE(after, before);
        before = after;
    }

    struct Change {
        const char* what;
        std::function<void(qvDictionary&)> change;
    };
    // Each entry spoils one item of a good dictionary. The numbers 0.4 and 51 lie just outside the
    // limits of n. NaN has its own case because it compares false with both limits, so a test for
    // too small or too large lets it through.
    const Change changes[] = {
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }},
        {"short primaries", [](qvDictionary& d) {
             // Sixteen primaries of 36 values make 576 numbers; this list has 575.
             d.AddDoubleList("neugPri", std::vector<double>(16 * 36 - 1, 0.5), true);
         }},
        {"short deltas", [](qvDictionary& d) {
             // Fifteen whole spectra, 540 numbers: a length divisible by 36 is not enough, the
             // count must match too.
             d.AddDoubleList("neugPriDeltas", std::vector<double>(15 * 36, 1.0), true);
         }},
        {"n of 0.4", [](qvDictionary& d) { d.AddDouble("nfactor", 0.4, true); }},
        {"n of 51", [](qvDictionary& d) { d.AddDouble("nfactor", 51, true); }},
        {"n not finite", [](qvDictionary& d) { d.AddDouble("nfactor", NAN, true); }},
        {"grid of three", [](qvDictionary& d) {
             // The grid takes three inputs while the saved model has four channels.
             qvDictionary grid;
             qvMDLinearInterpolator(3, 36).Save(grid);
             d.AddDictionary("invN", grid);
         }},
        {"no nfactor", [](qvDictionary& d) { d.RemoveItem("nfactor"); }},
    };
    for (const Change& c : changes) {
        // A fresh dictionary for each case keeps one edit from hiding the next.
        qvDictionary d = DictionaryFromText(text);
        c.change(d);
        EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromDictionary(d); }).first, 210000) << c.what;
    }
}

TEST(qvSpectralNeugebauerForwardModel, TransformedSpectralModel) {
    // The wrapper shares this inner model, so evaluating it directly gives the value the wrapper
    // should return behind an identity transformation.
    const qvCountedPointer<qvSpectralForwardModel> inner(new qvSpectralNeugebauerForwardModel(NeugebauerCMYK()));
    const qvDeviceCoordTransformationPtr identity(
        new qv1DTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace));
    qvTransformedSpectralForwardModel wrapped(identity, inner);
    const qvDeviceCoord d = NeugebauerCoord({0.2, 0.7, 0.4, 0.1});
    qvStdSpectrum a, b;
    EXPECT_TRUE(wrapped.EvaluateSpectrum(d, a));
    inner->EvaluateSpectrum(d, b);
    EXPECT_EQ(a, b);
    qvLabTriple la, lb;
    wrapped.Evaluate(d, la);
    inner->Evaluate(d, lb);
    EXPECT_EQ(la.L, lb.L);
    EXPECT_EQ(la.b, lb.b);
    // A wrong channel count fails in the transformation; the spectrum is
    // still the inner model's at the values it holds.
    EXPECT_FALSE(wrapped.EvaluateSpectrum(NeugebauerCoord({0.1, 0.2}), a));

    std::string text;
    const qvCountedPointer<qvForwardModel> loaded = NeugebauerRoundTrip(wrapped, text);
    // The factory returns the general type; the cast shows that the wrapper itself came back and
    // not just its inner model.
    auto* loadedSpectral = dynamic_cast<qvTransformedSpectralForwardModel*>(loaded.Get());
    ASSERT_NE(loadedSpectral, nullptr);
    loadedSpectral->EvaluateSpectrum(d, a);
    wrapped.EvaluateSpectrum(d, b);
    EXPECT_EQ(a, b);
    // Versions on both sides are refused, so the check is more than an upper limit.
    for (uint32_t version : {0u, 2u}) {
        qvDictionary bad = DictionaryFromText(text);
        bad.AddUInt32("version", version);
        EXPECT_EQ(Failure([&] { qvTransformedSpectralForwardModel m(bad); }).first, 210000) << version;
    }

    // A model that is not spectral is refused; without a spectral model the
    // spectrum is not evaluated.
    const qvForwardModelPtr rgb(new qvMatrixTRCForwardModel());
    const qvDeviceCoordTransformationPtr rgbIdentity(
        new qv1DTransformation(rgb->m_DeviceSpace, rgb->m_DeviceSpace));
    qvTransformedSpectralForwardModel other(
        rgbIdentity, qvCountedPointer<qvSpectralForwardModel>(new NeugebauerPlainSpectral(rgb->m_DeviceSpace)));
    // The refusal is not without effect: the wrapper has lost its former spectral model
    // afterwards, and evaluating a spectrum returns false until a spectral one is set.
    EXPECT_EQ(Failure([&] { other.SetForwardModel(rgb); }),
              std::make_pair(26, std::string("Invalid Spectral Forward Model specified")));
    EXPECT_TRUE(other.GetSpectralModel().IsEmpty());
    EXPECT_FALSE(other.EvaluateSpectrum(d, a));
    // The pointer has the general type, and it is accepted because the object behind it is
    // spectral.
    const qvForwardModelPtr replacement(new NeugebauerPlainSpectral(rgb->m_DeviceSpace));
    other.SetForwardModel(replacement);
    EXPECT_TRUE(other.EvaluateSpectrum(NeugebauerCoord({0, 0, 0}), a));
    EXPECT_EQ(a[7], 0.9);

    // The spectral wrapper road: a spectral model without a sub-channel
    // constructor of its own is wrapped, its dropped channels held at 0.
    NeugebauerPlainSpectral plain{qvDeviceSpace(3)};
    // The mask keeps channels 0 and 2, so the two-value coordinate (0.4, 0.6) reaches the plain
    // model as (0.4, 0, 0.6).
    const qvCountedPointer<qvForwardModel> sub = qvForwardModelFactory::CreateSubChannelModel(plain, {true, false, true});
    auto* subSpectral = dynamic_cast<qvTransformedSpectralForwardModel*>(sub.Get());
    ASSERT_NE(subSpectral, nullptr);
    EXPECT_EQ(sub->GetNumChannels(), 2u);
    subSpectral->EvaluateSpectrum(NeugebauerCoord({0.4, 0.6}), a);
    plain.EvaluateSpectrum(NeugebauerCoord({0.4, 0, 0.6}), b);
    EXPECT_EQ(a, b);
    // A copy keeps the wrapper, and so does a wrapped model's own sub-channel
    // model: cyan, yellow and black of the CMYK model behind the identity.
    const qvCountedPointer<qvForwardModel> copy = sub->Clone();
    ASSERT_NE(dynamic_cast<qvTransformedSpectralForwardModel*>(copy.Get()), nullptr);
    // The second channel is dropped, so (0.2, 0.4, 0.1) must match the inner model at (0.2, 0,
    // 0.4, 0.1).
    const qvCountedPointer<qvForwardModel> cyk =
        qvForwardModelFactory::CreateSubChannelModel(wrapped, {true, false, true, true});
    auto* cykSpectral = dynamic_cast<qvTransformedSpectralForwardModel*>(cyk.Get());
    ASSERT_NE(cykSpectral, nullptr);
    EXPECT_EQ(cyk->GetNumChannels(), 3u);
    EXPECT_TRUE(cykSpectral->EvaluateSpectrum(NeugebauerCoord({0.2, 0.4, 0.1}), a));
    inner->EvaluateSpectrum(NeugebauerCoord({0.2, 0, 0.4, 0.1}), b);
    for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(a[j], b[j], 1e-12);
}

TEST(qvSpectralNeugebauerForwardModel, ClonesOnFourWorkersAndNoAllocation) {
    const qvSpectralNeugebauerForwardModel& model = NeugebauerCMYK();
    const qvDeviceCoordTransformationPtr identity(
        new qv1DTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace));
    const qvTransformedSpectralForwardModel wrapped(identity, qvCountedPointerCast<qvSpectralForwardModel>(model.Clone()));
    std::vector<qvDeviceCoord> coords;
    std::mt19937 random(9);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 300; ++i) coords.push_back(NeugebauerCoord({u(random), u(random), u(random), u(random)}));
    // Spectrum and Lab calls alternate on the same model, so one disturbing the state of the other
    // would show. A coordinate adds 36 + 2 numbers, which makes 11400 for the 300 coordinates.
    auto run = [&](qvForwardModel& m, std::vector<double>& out) {
        auto& spectral = dynamic_cast<qvSpectralForwardModel&>(m);
        qvStdSpectrum s;
        qvLabTriple lab;
        for (const qvDeviceCoord& d : coords) {
            spectral.EvaluateSpectrum(d, s);
            m.Evaluate(d, lab);
            out.insert(out.end(), s.Data(), s.Data() + 36);
            out.push_back(lab.L);
            out.push_back(lab.b);
        }
    };
    // The casts give both pointers one type, without which the braced list could not be deduced.
    for (const qvForwardModel* source : {static_cast<const qvForwardModel*>(&model),
                                         static_cast<const qvForwardModel*>(&wrapped)}) {
        std::vector<double> single;
        const qvCountedPointer<qvForwardModel> one = source->Clone();
        // This single-threaded run is the reference for the workers. It also evaluates the clone
        // once before allocations are counted on it, so buffers made at first use do not count.
        run(*one, single);
        std::vector<std::vector<double>> results(4);
        std::vector<qvCountedPointer<qvForwardModel>> clones;
        // Clones are made here, before any thread starts, so the workers never touch the source
        // model.
        for (int w = 0; w < 4; ++w) clones.push_back(source->Clone());
        std::vector<std::thread> workers;
        // A worker has its own clone and its own result vector, so no lock is needed. The index is
        // captured by value because the loop changes it while threads are starting.
        for (int w = 0; w < 4; ++w) workers.emplace_back([&, w] { run(*clones[w], results[w]); });
        for (std::thread& t : workers) t.join();
        for (const std::vector<double>& r : results) EXPECT_EQ(r, single);

        if (qvAllocationCountingAvailable()) {
            auto& spectral = dynamic_cast<qvSpectralForwardModel&>(*one);
            qvStdSpectrum s;
            qvLabTriple lab;
            double sum = 0;
            // The loop is written out again instead of calling run, whose growing result vector
            // would allocate. The output objects are declared outside the counted part.
            const long count = qvAllocationsOf([&] {
                for (const qvDeviceCoord& d : coords) {
                    spectral.EvaluateSpectrum(d, s);
                    one->Evaluate(d, lab);
                    // Using the results in a sum that is checked afterwards keeps the calls from
                    // being optimised away.
                    sum += s[3] + lab.L;
                }
            });
            EXPECT_EQ(count, 0);
            EXPECT_TRUE(std::isfinite(sum));
        }
    }
}

}  // namespace
