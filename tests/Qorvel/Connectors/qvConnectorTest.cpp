/*
 * Runs the white point connectors, the composite that chains them, and the gamut mapping base
 * class through known Lab and XYZ values. The white point pair is checked directly, then after a
 * save to qvDictionary and a rebuild by qvConnectorFactory, and then with edited dictionaries that
 * must be refused. Failure() gives a pair of code and message, and code 0 means that nothing was
 * refused. HalfChroma acts as a child whose effect on a and b shows how many children ran.
 */
#include "Connectors/qvConnector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Connectors/qvCompositeConnector.h"
#include "Connectors/qvConnectorFactory.h"
#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "GamutMapping/qvGamutMapping.h"
#include "Utilities/qvDictionary.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

const qvXYZ kMedia(80, 85, 70);

// A tolerance of 0 asks for equal values, which suits results that are copied or merely halved.
void ExpectLab(const qvLabTriple& a, const qvLabTriple& b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.L, b.L, tolerance);
    EXPECT_NEAR(a.a, b.a, tolerance);
    EXPECT_NEAR(a.b, b.b, tolerance);
}

// A gamut mapping that only implements Convert: it halves the chroma.
class HalfChroma : public qvGamutMapping {
public:
    bool Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) override {
        // The output is written even when ok is false, so a chain that carries on after a failure
        // still has a value to pass along.
        out = {in.L, in.a / 2, in.b / 2};
        return ok;
    }
    bool ok = true;
};

TEST(qvConnector, WhitePointConnectorsMoveBetweenMediaAndReferenceWhite) {
    qvRelativeToAbsoluteConnector toAbsolute(qvD50White, kMedia);
    qvAbsoluteToRelativeConnector toRelative(qvD50White, kMedia);
    qvCIELabConvert d50(qvD50White);
    const qvLabTriple mediaLab = d50.XYZtoLab(kMedia);
    const qvDeviceCoord none(0);

    qvLabTriple out;
    // Relative white is D50 in XYZ, and scaling by media over reference turns it into the media
    // white itself, hence mediaLab. The opposite connector must bring it back to 100, 0, 0, and
    // black stays put because scaling zero gives zero.
    EXPECT_TRUE(toAbsolute.Convert(none, {100, 0, 0}, out));
    ExpectLab(out, mediaLab);
    EXPECT_TRUE(toRelative.Convert(none, mediaLab, out));
    ExpectLab(out, {100, 0, 0});
    toAbsolute.Convert(none, {0, 0, 0}, out);
    ExpectLab(out, {0, 0, 0});

    qvXYZ xyz;
    // The XYZ entry point must agree with the Lab one: D50 white in gives the media white 80, 85,
    // 70 out.
    toAbsolute.ConvertXYZ(none, qvD50White, xyz);
    EXPECT_NEAR(xyz.x, 80, 1e-9);
    EXPECT_NEAR(xyz.y, 85, 1e-9);
    EXPECT_NEAR(xyz.z, 70, 1e-9);

    // Unusable whites are ignored.
    for (const qvXYZ& bad : {qvXYZ(90, 0, 80), qvXYZ(90, -1, 80), qvXYZ(NAN, 100, 80)}) {
        // The three values cover a zero Y, a negative Y and a NaN X. Had one been stored, the
        // media Y would no longer be 85 or the reference X would differ from D50.
        toAbsolute.SetMediaWhite(bad);
        toAbsolute.SetReferenceWhite(bad);
        EXPECT_EQ(toAbsolute.GetMediaWhite().y, 85);
        EXPECT_EQ(toAbsolute.GetReferenceWhite().x, qvD50White.x);
    }

    // Defaults return their input; a clone is independent.
    qvRelativeToAbsoluteConnector plain;
    plain.Convert(none, {55, 20, -30}, out);
    ExpectLab(out, {55, 20, -30}, 1e-12);
    qvCountedPointer<qvConnector> clone = toAbsolute.CloneReference();
    static_cast<qvRelativeToAbsoluteConnector&>(*clone).SetMediaWhite(qvXYZ(50, 50, 50));
    EXPECT_EQ(toAbsolute.GetMediaWhite().x, 80);
}

TEST(qvConnector, DictionaryFormsRoundTripAndFailWithTheirMessages) {
    for (int kind = 0; kind < 2; ++kind) {
        // The two arms of the conditional have different pointer types, so one is cast to the base
        // to give them a common type.
        qvCountedPointer<qvConnector> original(
            kind == 0 ? static_cast<qvConnector*>(new qvRelativeToAbsoluteConnector(qvD50White, kMedia))
                      : new qvAbsoluteToRelativeConnector(qvD50White, kMedia));
        qvDictionary saved;
        original->Save(saved);
        qvCountedPointer<qvConnector> restored = qvConnectorFactory::CreateFromDictionary(saved);
        EXPECT_EQ(restored.GetCount(), 1);
        // typeid on a reference to a polymorphic object gives its dynamic type, so this proves
        // that the factory rebuilt the same derived class.
        const qvConnector& restoredRef = *restored;
        const qvConnector& originalRef = *original;
        EXPECT_EQ(typeid(restoredRef), typeid(originalRef));
        qvDictionary again;
        restored->Save(again);
        EXPECT_EQ(DictionaryText(again), DictionaryText(saved));
    }
    struct Case {
        uint32_t id;
        uint32_t version;
        bool withRelative;
        int32_t code;
        const char* message;
    };
    // The id selects the class before that class checks its version and entries. A refused version
    // or missing data gives 210000, an id that names no loadable connector gives 27, and the
    // composite answers 11. The last two ids belong to classes that do not find their own entries
    // in this dictionary.
    const Case cases[] = {
        {0x636E7261u, 2, true, 210000, "Invalid qvRelativeToAbsoluteConnector dictionary version"},
        {0x636E7261u, 1, false, 210000, "qvRelativeToAbsoluteConnector dictionary malformed"},
        {0x636E6172u, 1, false, 210000, "qvAbsoluteToRelativeConnector dictionary malformed"},
        {0, 1, true, 27, "Dictionary does not contain a qvConnector derived object"},
        {0x636E2020u, 1, true, 27, "Dictionary does not contain a qvConnector derived object"},
        {0x63636E72u, 1, true, 11, "qvCompositeConnector::Load not implemented"},
        {0x636E7663u, 1, true, 210000, "qvVisualCorrectionConnector dictionary malformed"},
        {0x636E6270u, 1, true, 210000, "qvBPCConnector dictionary malformed"},
    };
    for (const Case& c : cases) {
        qvRelativeToAbsoluteConnector source;
        qvDictionary d;
        source.Save(d);
        // Save has already written an id and a version, so the rows count on these adds replacing
        // the old values.
        d.AddUInt32("id", c.id);
        d.AddUInt32("version", c.version);
        if (!c.withRelative) d.RemoveItem("relativeXYZLab");
        EXPECT_EQ(Failure([&] { qvConnectorFactory::CreateFromDictionary(d); }),
                  std::make_pair(c.code, std::string(c.message)));
    }
    qvDictionary empty;
    EXPECT_EQ(Failure([&] { qvConnectorFactory::CreateFromDictionary(empty); }).first, 27);
}

TEST(qvCompositeConnector, ChainsChildrenAndTestsWhites) {
    qvCompositeConnector chain;
    // The starting value shows that an empty chain reports success yet leaves the output untouched
    // instead of copying the input.
    qvLabTriple out = {1, 2, 3};
    EXPECT_TRUE(chain.Convert(qvDeviceCoord(0), {50, 0, 0}, out));
    ExpectLab(out, {1, 2, 3}, 0);

    // Both children use the same whites, so the second undoes the first and the input must come
    // back.
    chain.AppendChild(qvCountedPointer<qvConnector>(new qvAbsoluteToRelativeConnector(qvD50White, kMedia)));
    chain.AppendChild(qvCountedPointer<qvConnector>(new qvRelativeToAbsoluteConnector(qvD50White, kMedia)));
    EXPECT_TRUE(chain.Convert(qvDeviceCoord(0), {40, 10, -20}, out));
    ExpectLab(out, {40, 10, -20}, 1e-9);

    // The white test against the first child.
    struct WhiteCase {
        qvXYZ white;
        bool accepted;
    };
    // An X of 96.425 passes and 96.44 is refused, so the tolerance lies between them. The last row
    // is D65, far from the first child's white.
    const WhiteCase whites[] = {{qvXYZ(96.425, 100, 82.49), true},
                                {qvXYZ(96.44, 100, 82.49), false},
                                {qvXYZ(95.047, 100, 108.883), false}};
    for (const WhiteCase& w : whites) {
        qvCompositeConnector c;
        c.AppendChild(qvCountedPointer<qvConnector>(new qvRelativeToAbsoluteConnector()));
        const auto failure = Failure([&] {
            c.AppendChild(qvCountedPointer<qvConnector>(new qvRelativeToAbsoluteConnector(w.white, w.white)));
        });
        EXPECT_EQ(failure.first == 0, w.accepted) << w.white.x;
        // A refused child must not stay in the list, so the size remains 1.
        EXPECT_EQ(c.GetChildren().size(), w.accepted ? 2u : 1u);
        if (!w.accepted) {
            EXPECT_EQ(failure, std::make_pair(27, std::string("qvCompositeConnector::AppendChild ref white did not match")));
        }
    }

    // Every child runs even after one fails; the result is false.
    qvCompositeConnector mixed;
    // The raw pointer is kept to set ok; the counted pointer made below takes ownership.
    auto* failing = new HalfChroma;
    failing->ok = false;
    mixed.AppendChild(qvCountedPointer<qvConnector>(new HalfChroma));
    mixed.AppendChild(qvCountedPointer<qvConnector>(failing));
    mixed.AppendChild(qvCountedPointer<qvConnector>(new HalfChroma));
    EXPECT_FALSE(mixed.Convert(qvDeviceCoord(0), {50, 40, -80}, out));
    // Three halvings give 40, 20, 10, 5 and -80, -40, -20, -10, so the failing child's output was
    // passed on as well.
    ExpectLab(out, {50, 5, -10}, 1e-12);

    // Deep copies; gamut mappings cannot be copied; no dictionary form.
    qvCountedPointer<qvConnector> copy = chain.CloneReference();
    // Different child addresses show that the clone does not share its children with the source.
    EXPECT_NE(static_cast<qvCompositeConnector&>(*copy).GetChildren()[0].Get(), chain.GetChildren()[0].Get());
    EXPECT_EQ(Failure([&] { mixed.CloneReference(); }), std::make_pair(11, std::string("Deep copy not implemented yet")));
    qvDictionary d;
    EXPECT_EQ(Failure([&] { chain.Save(d); }), std::make_pair(11, std::string("qvCompositeConnector::Save not implemented")));
    EXPECT_EQ(Failure([&] { chain.RemoveChild(copy); }).second, "qvCompositeConnector::RemoveChild not implemented");
}

TEST(qvGamutMapping, BaseOperations) {
    HalfChroma mapping;
    // Starts with size 4 so that the check for 0 channels shows that the base method resets the
    // device coordinate.
    qvDeviceCoord device(4);
    qvLabTriple out;
    EXPECT_TRUE(mapping.ConvertWithDeviceCoord({50, 10, 10}, out, device));
    EXPECT_EQ(device.GetNumChannels(), 0u);
    ExpectLab(out, {50, 5, 5}, 0);
    ExpectLab(mapping.IdentityLab({1, 2, 3}), {1, 2, 3}, 0);
    qvDictionary d;
    mapping.Save(d);
    uint32_t id = 0;
    d.GetUInt32("id", id);
    // This is the id that the factory refuses with code 27 in the table of dictionary cases, so a
    // saved mapping cannot be rebuilt through it.
    EXPECT_EQ(id, 0x636E2020u);
}

}  // namespace
