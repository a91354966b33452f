// The Varn-RGB ("vcer") and IPT ("vcip") visual corrections.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "GamutMapping/qvIPTVisualCorrection.h"
#include "GamutMapping/qvVarnRGBVisualCorrection.h"
#include "GamutMapping/qvVisualCorrectionFactory.h"
#include "GamutMapping/qvVisualCorrectionLab.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "qvTestSupport.h"

namespace {

// The dictionary written as text and read back.
qvDictionary OpponentCorrectionThroughText(const qvDictionary& d) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    EXPECT_EQ(d.Save(stream), 0);
    // Writing leaves the position at the end of the text, so loading has to start from a rewound
    // stream.
    stream->SetPosition(0);
    qvDictionary loaded;
    EXPECT_EQ(loaded.Load(stream), 0);
    return loaded;
}

// Lets one test body run over both classes. The make function uses the default constructor, and
// restore calls the class's own dictionary constructor without going through the factory.
struct OpponentCorrectionKind {
    const char* name;
    uint32_t id;
    std::function<qvVisualCorrectionPtr()> make;
    std::function<qvVisualCorrectionPtr(const qvDictionary&)> restore;
};

// The order matters: RefusedDictionaries picks entries by index, 0 for the first and 1 for the
// second. The list is a function static, so references to its entries stay valid after the call.
const std::vector<OpponentCorrectionKind>& OpponentCorrectionKinds() {
    static const std::vector<OpponentCorrectionKind> kinds = {
        {"qvVarnRGBVisualCorrection", 0x76636572,
         [] { return qvVisualCorrectionPtr(new qvVarnRGBVisualCorrection); },
         [](const qvDictionary& d) { return qvVisualCorrectionPtr(new qvVarnRGBVisualCorrection(d)); }},
        {"qvIPTVisualCorrection", 0x76636970,
         [] { return qvVisualCorrectionPtr(new qvIPTVisualCorrection); },
         [](const qvDictionary& d) { return qvVisualCorrectionPtr(new qvIPTVisualCorrection(d)); }},
    };
    return kinds;
}

// Lab values over and beyond the gamut of real colours.
std::vector<qvLabTriple> OpponentCorrectionSamples() {
    std::vector<qvLabTriple> samples;
    for (double L : {0.5, 3.0, 20.0, 50.0, 85.0, 100.0})
        for (double a : {-80.0, -10.0, 0.0, 15.0, 90.0})
            for (double b : {-100.0, -5.0, 0.0, 40.0, 110.0}) samples.push_back({L, a, b});
    return samples;
}

void ExpectLabNear(const qvLabTriple& got, const qvLabTriple& want, double tolerance) {
    EXPECT_NEAR(got.L, want.L, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}

TEST(OpponentVisualCorrections, PlainLabMatchesTheConverter) {
    qvCIELabConvert converter;
    for (const qvLabTriple& lab : OpponentCorrectionSamples()) {
        const qvXYZ xyz = qvVisualCorrectionLab::LabtoXYZ(lab);
        const qvXYZ& expected = converter.LabtoXYZ(lab);
        // Compared without a tolerance: the static functions must give the same bits as a
        // converter that holds no correction.
        EXPECT_EQ(xyz.x, expected.x);
        EXPECT_EQ(xyz.y, expected.y);
        EXPECT_EQ(xyz.z, expected.z);
        // Both return paths start from the same xyz, so a difference can only arise in the step
        // back to Lab.
        const qvLabTriple back = qvVisualCorrectionLab::XYZtoLab(xyz);
        const qvLabTriple& expectedBack = converter.XYZtoLab(xyz);
        EXPECT_EQ(back.L, expectedBack.L);
        EXPECT_EQ(back.a, expectedBack.a);
        EXPECT_EQ(back.b, expectedBack.b);
    }
}

TEST(OpponentVisualCorrections, WhiteBlackAndNeutrals) {
    qvVarnRGBVisualCorrection varn;
    qvIPTVisualCorrection ipt;
    // Lab in, expected Varn-RGB out (neutrals keep L*).
    const std::pair<qvLabTriple, qvLabTriple> varnCases[] = {
        {{100, 0, 0}, {100, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}, {{50, 0, 0}, {50, 0, 0}},
        {{5, 0, 0}, {5, 0, 0}},  // the linear part of the lightness function
    };
    // A neutral must keep its lightness and gain no colour, in the cube-root part as well as in
    // the linear part.
    for (const auto& [lab, expected] : varnCases) ExpectLabNear(varn.Correct(lab), expected, 1e-9);
    ExpectLabNear(ipt.Correct({100, 0, 0}), {100, 0, 0}, 1e-9);
    ExpectLabNear(ipt.Correct({0, 0, 0}), {0, 0, 0}, 1e-12);
    // Grey does not keep its L* here, so only a range is checked. L* 50 is a luminance of about
    // 0.184, for which the BT.709 curve gives about 0.414, inside the window from 40 to 50 on a
    // scale of 100.
    const qvLabTriple grey = ipt.Correct({50, 0, 0});
    EXPECT_LT(grey.L, 50.0);
    EXPECT_GT(grey.L, 40.0);
    EXPECT_NEAR(grey.a, 0.0, 1e-9);
    EXPECT_NEAR(grey.b, 0.0, 1e-9);

    // The reference white must come out as 1 in each channel, since CompressChannel maps 1 to 1.
    const qvRGB& white = varn.GetWhiteRGB();
    EXPECT_NEAR(white.r, 1.0, 1e-12);
    EXPECT_NEAR(white.g, 1.0, 1e-12);
    EXPECT_NEAR(white.b, 1.0, 1e-12);
}

TEST(OpponentVisualCorrections, HueDirections) {
    qvVarnRGBVisualCorrection varn;
    qvIPTVisualCorrection ipt;
    // The element type is spelled out because the two addresses have different pointer types, from
    // which a bare braced list could not deduce one.
    for (qvVisualCorrection* c : std::initializer_list<qvVisualCorrection*>{&varn, &ipt}) {
        // The corrected axes must keep the signs of Lab: positive a stays positive, negative b
        // stays negative, and so on. How far the values move is left open.
        EXPECT_GT(c->Correct({60, 30, 0}).a, 0.0);
        EXPECT_LT(c->Correct({60, -30, 0}).a, 0.0);
        EXPECT_GT(c->Correct({60, 0, 30}).b, 0.0);
        EXPECT_LT(c->Correct({60, 0, -30}).b, 0.0);
    }
}

TEST(OpponentVisualCorrections, ChannelFunctions) {
    // Both branches meet at the thresholds, and each inverse undoes its function.
    EXPECT_NEAR(qvVarnRGBVisualCorrection::CompressChannel(0.008856451679035631), 0.08, 1e-15);
    // This input is a few units in the last place below the one above, so it comes at the
    // threshold from the linear side. There 0.0088564517 x 9.03296 = 0.08, and the cube-root form
    // gives 1.16 x 6/29 - 0.16 = 0.08 as well.
    EXPECT_NEAR(qvVarnRGBVisualCorrection::CompressChannel(0.0088564516790356), 0.08, 1e-14);
    // The linear part has slope 4.5, and 4.5 x 0.018 = 0.081.
    EXPECT_NEAR(qvIPTVisualCorrection::Transfer(0.018), 0.081, 1e-15);
    // The BT.709 curve steps up by about 2.5e-4 at its breakpoint.
    EXPECT_NEAR(qvIPTVisualCorrection::Transfer(0.0180001), 0.081, 3e-4);
    // Transfer is odd: a negative input is mirrored through zero.
    EXPECT_EQ(qvIPTVisualCorrection::Transfer(-0.5), -qvIPTVisualCorrection::Transfer(0.5));
    // CompressChannel is not mirrored. Negative inputs continue along the straight line, so -0.5
    // gives about -4.516.
    EXPECT_EQ(qvVarnRGBVisualCorrection::CompressChannel(-0.5), -0.5 * 9.032962962962962);
    // The values lie on both sides of each threshold (0.0088 and 0.009 around 0.008856, 0.018 and
    // 0.02 at and above 0.018), and also below 0 and above 1, where the inverses must still work.
    for (double t : {-2.0, -0.3, -0.01, 0.0, 0.005, 0.0088, 0.009, 0.018, 0.02, 0.5, 1.0, 3.0}) {
        EXPECT_NEAR(qvVarnRGBVisualCorrection::ExpandChannel(qvVarnRGBVisualCorrection::CompressChannel(t)), t, 1e-14);
        EXPECT_NEAR(qvIPTVisualCorrection::InverseTransfer(qvIPTVisualCorrection::Transfer(t)), t, 1e-14);
    }
    EXPECT_NEAR(qvVarnRGBVisualCorrection::CompressChannel(1.0), 1.0, 1e-15);
    EXPECT_NEAR(qvIPTVisualCorrection::Transfer(1.0), 1.0, 1e-15);
}

TEST(OpponentVisualCorrections, InverseUndoesTheCorrection) {
    for (const OpponentCorrectionKind& kind : OpponentCorrectionKinds()) {
        SCOPED_TRACE(kind.name);
        const qvVisualCorrectionPtr c = kind.make();
        for (const qvLabTriple& lab : OpponentCorrectionSamples()) {
            // The samples go beyond real colours, so the inverse has to hold for channel values
            // outside 0 to 1 as well.
            ExpectLabNear(c->InverseCorrect(c->Correct(lab)), lab, 1e-9);
        }
    }
}

TEST(OpponentVisualCorrections, SavedAndRestored) {
    for (const OpponentCorrectionKind& kind : OpponentCorrectionKinds()) {
        SCOPED_TRACE(kind.name);
        const qvVisualCorrectionPtr original = kind.make();
        qvDictionary saved;
        original->Write(saved);
        // Only the id and the version are stored, so a restored object has no other settings to
        // recover.
        EXPECT_EQ(saved.GetItems().size(), 2u);
        uint32_t id = 0, version = 0;
        EXPECT_EQ(saved.GetUInt32("id", id), 0);
        EXPECT_EQ(saved.GetUInt32("version", version), 0);
        EXPECT_EQ(id, kind.id);
        EXPECT_EQ(version, 1u);
        // Nothing in this test registers a creator, so the class must already be known to the
        // factory.
        EXPECT_TRUE(qvVisualCorrectionFactory::IsRegistered(kind.id));

        // Four routes to an equal object: the class's constructor, the factory, the factory after
        // a trip through text, and a clone.
        const qvVisualCorrectionPtr restored[] = {
            kind.restore(saved), qvVisualCorrectionFactory::CreateVisualCorrection(saved),
            qvVisualCorrectionFactory::CreateVisualCorrection(OpponentCorrectionThroughText(saved)),
            original->Clone()};
        // A Lab converter holding the correction, saved and loaded.
        qvCIELabConvert converter;
        converter.SetVisualCorrection(original);
        qvDictionary converterSaved;
        converter.Save(converterSaved);
        qvCIELabConvert loaded;
        // The converter is given no correction directly, so it has to rebuild one from the
        // dictionary it saved.
        loaded.Load(OpponentCorrectionThroughText(converterSaved));
        const qvVisualCorrection& originalObject = *original.Get();
        for (const qvVisualCorrectionPtr& r : restored) {
            const qvVisualCorrection& object = *r.Get();
            // Applied to a reference to a polymorphic object, typeid gives the dynamic type, so a
            // plain base object returned by the factory or by Clone would be noticed.
            EXPECT_EQ(typeid(object), typeid(originalObject));
        }
        for (const qvLabTriple& lab : OpponentCorrectionSamples()) {
            const qvLabTriple expected = original->Correct(lab);
            for (const qvVisualCorrectionPtr& r : restored) {
                const qvLabTriple got = r->Correct(lab);
                // Exact equality, since a restored object must do the same arithmetic as the
                // original.
                EXPECT_EQ(got.L, expected.L);
                EXPECT_EQ(got.a, expected.a);
                EXPECT_EQ(got.b, expected.b);
            }
            const qvXYZ xyz = qvVisualCorrectionLab::LabtoXYZ(lab);
            const qvLabTriple viaConverter = loaded.XYZtoLab(xyz);
            // Starts from xyz and not from lab, because the trip through XYZ may change the last
            // bits and the comparison below is exact.
            const qvLabTriple direct = original->Correct(qvVisualCorrectionLab::XYZtoLab(xyz));
            EXPECT_EQ(viaConverter.L, direct.L);
            EXPECT_EQ(viaConverter.a, direct.a);
            EXPECT_EQ(viaConverter.b, direct.b);
        }
    }
}

TEST(OpponentVisualCorrections, RefusedDictionaries) {
    const struct {
        const char* what;
        // Zero leaves the entry out of the dictionary altogether, which is a different case from a
        // wrong id.
        uint32_t id;  // 0: none
        uint32_t version;
        // An index into OpponentCorrectionKinds.
        size_t kind;  // the class built
    } cases[] = {
        {"vcer version 2", 0x76636572, 2, 0},
        {"vcer version 0", 0x76636572, 0, 0},
        {"the base's id", 0x76632020, 1, 0},
        {"the IPT id", 0x76636970, 1, 0},
        {"no id", 0, 1, 0},
        {"vcip version 0", 0x76636970, 0, 1},
        {"vcip version 2", 0x76636970, 2, 1},
        {"the base's id", 0x76632020, 1, 1},
        {"the Varn-RGB id", 0x76636572, 1, 1},
        {"no id", 0, 1, 1},
    };
    for (const auto& c : cases) {
        const OpponentCorrectionKind& kind = OpponentCorrectionKinds()[c.kind];
        SCOPED_TRACE(std::string(kind.name) + ": " + c.what);
        qvDictionary d;
        if (c.id != 0) d.AddUInt32("id", c.id);
        d.AddUInt32("version", c.version);
        // A wrong id and a wrong version must give the same code and the same message, which names
        // the class being built.
        const std::pair<int32_t, std::string> expected{
            210000, std::string("Invalid ") + kind.name + " dictionary version"};
        EXPECT_EQ(Failure([&] { kind.restore(d); }), expected);
        // The factory chooses the class by id, so only a matching id leads it to this constructor.
        // With the IPT id and version 1, for example, it would build a valid IPT correction and
        // raise nothing.
        if (c.id == kind.id) {
            EXPECT_EQ(Failure([&] { qvVisualCorrectionFactory::CreateVisualCorrection(d); }), expected);
        }
    }
}

TEST(OpponentVisualCorrections, OneObjectOnSeveralThreads) {
    for (const OpponentCorrectionKind& kind : OpponentCorrectionKinds()) {
        SCOPED_TRACE(kind.name);
        const qvVisualCorrectionPtr shared = kind.make();
        const std::vector<qvLabTriple> samples = OpponentCorrectionSamples();
        std::vector<qvLabTriple> expected;
        // The reference results are computed on one thread before any other starts.
        for (const qvLabTriple& lab : samples) expected.push_back(shared->Correct(lab));
        // One counter per thread, so no two threads write to the same element and no lock is
        // needed.
        std::vector<int> mismatches(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop variable changes while the
            // threads run. The rest is captured by reference and outlives them, as they are joined
            // below.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 50; ++round) {
                    for (size_t i = 0; i < samples.size(); ++i) {
                        const qvLabTriple got = shared->Correct(samples[i]);
                        const qvLabTriple back = shared->InverseCorrect(got);
                        // The forward result must be identical to the single-threaded one. The way
                        // back is only held to 1e-9, because the inverse is not exact.
                        if (got.L != expected[i].L || got.a != expected[i].a || got.b != expected[i].b ||
                            std::fabs(back.L - samples[i].L) > 1e-9)
                            ++mismatches[t];
                    }
                }
            });
        }
        // The counters may be read only after each thread has finished.
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    }
}

}  // namespace
