/*
 * Checks a spectral ink model against its built-in spectra, its saved form, its clones and its
 * reduced-channel versions. The tests mainly compare two routes to one number: evaluation against
 * a stored spectrum or the closed formula, a restored model against the text it came from, a
 * sub-channel model against the full one with the dropped inks at 0. Failure runs a callable and
 * hands back an error code and message for the refusal checks. A small derived class exercises
 * construction through the virtual base, and the last test runs clones in parallel.
 */
#include "ForwardModels/qvTestModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// The position in this list is the channel index used below: m_Ks[2] belongs to yellow, and {1, 1,
// 0, 0} means cyan with magenta.
const std::vector<qvColorant> kCMYK = {qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                       qvColorantBlack};

qvDeviceCoord TestModelCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

TEST(qvTestModel, CornersGiveBackTheBuiltInSpectra) {
    qvTestModel model(kCMYK);
    EXPECT_EQ(model.GetNumChannels(), 4u);
    EXPECT_EQ(model.m_Ks.size(), 4u);
    EXPECT_EQ(model.m_Gamma, 1.75);
    qvSpectralConvert standard;
    const qvXYZ paper = standard.SpectralToXYZ(qvTestModel::PaperSpectrum());
    EXPECT_EQ(model.m_MediaWhite.y, paper.y);

    qvStdSpectrum s;
    model.EvaluateSpectrum(TestModelCoord({0, 0, 0, 0}), s);
    for (uint32_t i = 0; i < 36; ++i) EXPECT_NEAR(s[i], qvTestModel::PaperSpectrum()[i], 1e-12);
    for (uint32_t c = 0; c < 4; ++c) {
        qvDeviceCoord d(4);
        // The other three channels rely on a new qvDeviceCoord starting at 0, so each pass
        // evaluates one solid alone.
        d[c] = 1.0;
        model.EvaluateSpectrum(d, s);
        qvStdSpectrum solid;
        ASSERT_TRUE(qvTestModel::SolidSpectrum(kCMYK[c], solid));
        for (uint32_t i = 0; i < 36; ++i) EXPECT_NEAR(s[i], solid[i], 1e-12) << c << " " << i;
    }
    // Two solids: the Saunderson form of rp exp(-2 (k1 + k2)).
    model.EvaluateSpectrum(TestModelCoord({1, 1, 0, 0}), s);
    for (uint32_t i = 0; i < 36; ++i) {
        // Both inks are at full, so their m_Ks values add before the exponential. For m_Rp = 0.9
        // and e = 0.5 the product is 0.45, and the expected value is 0.384 * 0.45 / (1 - 0.27),
        // about 0.237.
        const double e = std::exp(-2 * (model.m_Ks[0][i] + model.m_Ks[1][i]));
        EXPECT_NEAR(s[i], 0.4 * 0.96 * e * model.m_Rp[i] / (1 - e * model.m_Rp[i] * 0.6), 1e-12);
    }
    // XYZ comes straight from the spectrum.
    qvXYZ xyz;
    model.EvaluateXYZ(TestModelCoord({0, 0, 0, 0}), xyz);
    EXPECT_NEAR(xyz.y, paper.y, 1e-9);

    qvTestModel violet({qvColorantViolet});
    qvTestModel purple({qvColorantPurple});
    qvLabTriple a, b;
    violet.Evaluate(TestModelCoord({0.6}), a);
    purple.Evaluate(TestModelCoord({0.6}), b);
    // Violet and purple must be interchangeable at the same coverage, hence equality without a
    // tolerance.
    EXPECT_EQ(a.L, b.L);
    // A repeated colorant and a colorant without a built-in solid are both refused in the
    // constructor, with code 27.
    for (const auto& bad : {std::vector<qvColorant>{qvColorantCyan, qvColorantCyan},
                            std::vector<qvColorant>{qvColorantGray}}) {
        EXPECT_EQ(Failure([&] { qvTestModel m(bad); }).first, 27);
    }
}

// A spectral model of its own: the virtual base is built once, by the
// most-derived class, before the spectral part adjusts its converter.
class FlatSpectral : public qvSpectralForwardModel {
public:
    FlatSpectral() : qvForwardModel(qvDeviceSpace::RGBSpace, qvConnectSpace::XYZSpace) {}
    bool EvaluateSpectrum(const qvDeviceCoord& d, qvStdSpectrum& s) override {
        s = qvStdSpectrum(d.GetNumChannels() > 0 ? d[0] : 0.0);
        // Evaluate hands this false on to its caller, although the spectrum has been filled in and
        // still gets converted.
        return false;
    }
};

TEST(qvSpectralForwardModel, VirtualBaseIsBuiltByTheMostDerivedClass) {
    FlatSpectral model;
    // The most-derived class's spaces, not the spectral part's placeholders.
    EXPECT_TRUE(model.m_DeviceSpace == qvDeviceSpace::RGBSpace);
    EXPECT_EQ(model.m_ConnectSpace.GetNumChannels(), 3u);
    // The spectral part ran after it and set the converter's white.
    const qvXYZ& white = model.m_SpectralConvert.GetLabConvert().GetReferenceWhite();
    EXPECT_EQ(model.m_ConvertXYZLab.GetReferenceWhite().x, white.x);
    EXPECT_EQ(model.m_MediaWhite.x, qvD50White.x);
    qvLabTriple lab = {1, 2, 3};
    EXPECT_FALSE(model.Evaluate(qvDeviceCoord(3), lab));
    // The starting value 1 is gone: the zero coordinate gives a zero spectrum, whose L is 0. A
    // false result therefore does not mean that the output was left untouched.
    EXPECT_EQ(lab.L, 0.0);
    qvDictionary d;
    // The qualified call bypasses virtual dispatch, so the spectral class's own Save and Load are
    // what is tested.
    model.qvSpectralForwardModel::Save(d);
    qvDictionary wrongId = d;
    wrongId.AddUInt32("id", 0x666D2020u);
    EXPECT_EQ(Failure([&] { model.qvSpectralForwardModel::Load(wrongId); }).first, 210000);
}

TEST(qvTestModel, DictionaryCloneAndSubChannels) {
    qvTestModel model(kCMYK);
    qvDictionary saved;
    model.Save(saved);
    const std::string text = DictionaryText(saved);
    qvCountedPointer<qvForwardModel> restored =
        qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
    qvDictionary again;
    restored->Save(again);
    // Comparing the text of a second save covers the stored values as well as the structure, since
    // a number changed on the way through text would show up here.
    EXPECT_EQ(DictionaryText(again), text);

    qvDictionary missing = saved;
    missing.RemoveItem("ks2");
    EXPECT_EQ(Failure([&] { qvTestModel m(missing); }), std::make_pair(210000, std::string()));
    qvDictionary miscounted = saved;
    // The dictionary still holds the sets of four inks, so a count of 3 contradicts it and must be
    // refused, not read as a three-ink model.
    miscounted.AddUInt32("ksCount", 3);
    EXPECT_EQ(Failure([&] { qvTestModel m(miscounted); }).first, 210000);

    qvCountedPointer<qvForwardModel> clone = model.Clone();
    qvLabTriple a, b;
    model.Evaluate(TestModelCoord({0.2, 0.4, 0.6, 0.1}), a);
    clone->Evaluate(TestModelCoord({0.2, 0.4, 0.6, 0.1}), b);
    EXPECT_EQ(a.L, b.L);
    EXPECT_EQ(a.b, b.b);

    // Its own sub-channel constructor, through the factory.
    qvCountedPointer<qvForwardModel> cy =
        qvForwardModelFactory::CreateSubChannelModel(model, {true, false, true, false});
    const qvForwardModel& cyRef = *cy;
    ASSERT_EQ(typeid(cyRef), typeid(qvTestModel));
    auto& sub = dynamic_cast<qvTestModel&>(*cy);
    ASSERT_EQ(sub.m_Ks.size(), 2u);
    // Kept channels close up: the mask keeps 0 and 2, so yellow moves from index 2 to index 1.
    EXPECT_EQ(sub.m_Ks[1][10], model.m_Ks[2][10]);
    cy->Evaluate(TestModelCoord({0.3, 0.7}), a);
    model.Evaluate(TestModelCoord({0.3, 0, 0.7, 0}), b);
    EXPECT_NEAR(a.L, b.L, 1e-12);
    struct Mask {
        std::vector<bool> keep;
        const char* message;
    };
    // The first mask keeps a single channel, and the second has five entries for a four-channel
    // model. The factory refuses both with the same text.
    const Mask masks[] = {{{true, false, false, false}, "Invalid subchannel specification"},
                          {{true, true, true, true, true}, "Invalid subchannel specification"}};
    for (const Mask& m : masks) {
        EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateSubChannelModel(model, m.keep); }),
                  std::make_pair(27, std::string(m.message)));
    }
    // Called directly, the constructor makes its own check and reports it in other words than the
    // factory.
    EXPECT_EQ(Failure([&] { qvTestModel t(model, {true, false, false, false}); }).second,
              "Incorrect specification of channels to keep");
    // A class without a sub-channel constructor takes the wrapper road: the
    // copy behind an embedding that holds the dropped channels at 0.
    qvMatrixTRCForwardModel rgb;
    const qvCountedPointer<qvForwardModel> wrapped =
        qvForwardModelFactory::CreateSubChannelModel(rgb, {true, true, false});
    const qvForwardModel& wrappedRef = *wrapped;
    EXPECT_EQ(typeid(wrappedRef), typeid(qvTransformedForwardModel));
    EXPECT_EQ(wrapped->GetNumChannels(), 2u);
}

TEST(qvTestModel, ClonesOnFourThreadsMatchOneThread) {
    qvTestModel model(kCMYK);
    auto run = [](qvForwardModel& m, std::vector<double>& out) {
        qvDeviceCoord d(4);
        qvLabTriple lab;
        // The periods 11, 7, 5 and 3 share no factor, so the first 1155 steps visit each
        // combination of levels once and the remaining 845 repeat some of them.
        for (int i = 0; i < 2000; ++i) {
            d[0] = (i % 11) / 10.0;
            d[1] = (i % 7) / 6.0;
            d[2] = (i % 5) / 4.0;
            d[3] = (i % 3) / 2.0;
            m.Evaluate(d, lab);
            out.push_back(lab.L);
            out.push_back(lab.a);
            out.push_back(lab.b);
        }
    };
    std::vector<double> reference;
    run(model, reference);
    std::vector<qvCountedPointer<qvForwardModel>> clones;
    for (int t = 0; t < 4; ++t) clones.push_back(model.Clone());
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> workers;
    // Each worker has its own clone and its own result vector, and results was sized beforehand,
    // so no element moves while threads write. The index t is captured by value because the loop
    // changes it while workers start.
    for (int t = 0; t < 4; ++t) workers.emplace_back([&, t] { run(*clones[t], results[t]); });
    for (auto& w : workers) w.join();
    // Exact equality is intended: a clone has to repeat the same arithmetic, whichever thread runs
    // it.
    for (const auto& r : results) EXPECT_EQ(r, reference);
}

}  // namespace
