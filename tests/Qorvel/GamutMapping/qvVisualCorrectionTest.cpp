/*
 * Pins down the base correction, which returns Lab colours unchanged, and the factory that
 * rebuilds corrections from dictionaries. A correction writes an id and a version; the factory
 * looks up a creator by the id, and the class's constructor checks what it is given. The creator
 * table is shared by the whole process, so the test that adds an entry removes it again before it
 * ends.
 */
#include "GamutMapping/qvVisualCorrection.h"
#include "GamutMapping/qvVisualCorrectionFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "Utilities/qvDictionary.h"

namespace {

// Passes only if the constructor throws the format exception with exactly this message. An
// exception of another type is not caught here and goes on to the test framework.
void ExpectFormatError(const qvDictionary& d, const char* message) {
    try {
        qvVisualCorrection correction(d);
        ADD_FAILURE() << "no exception";
    } catch (const qvFileFormatException& e) {
        EXPECT_EQ(e.GetMessage(), message);
    }
}

TEST(qvVisualCorrection, IdentityIsBitExact) {
    qvVisualCorrection identity;
    // Negative zero and NaN are the values that == cannot judge: -0.0 equals 0.0, and NaN differs
    // from itself. That is why the bytes are compared below.
    const qvLabTriple values[] = {{50, -0.0, 3}, {std::numeric_limits<double>::quiet_NaN(), 1e-300, -7}};
    for (const qvLabTriple& v : values) {
        for (const qvLabTriple& r : {identity.Correct(v), identity.InverseCorrect(v)}) {
            EXPECT_EQ(std::memcmp(&r, &v, sizeof v), 0);
        }
    }
    EXPECT_TRUE(identity.Initialize());
    EXPECT_NE(identity.Clone().Get(), nullptr);
}

TEST(qvVisualCorrection, WriteAndRestore) {
    qvDictionary saved;
    qvVisualCorrection().Write(saved);
    EXPECT_EQ(saved.GetItems().size(), 2u);
    uint32_t id = 0, version = 0;
    EXPECT_EQ(saved.GetUInt32("id", id), 0);
    EXPECT_EQ(saved.GetUInt32("version", version), 0);
    EXPECT_EQ(id, 0x76632020u);
    EXPECT_EQ(version, 1u);
    const qvVisualCorrectionPtr restored = qvVisualCorrectionFactory::CreateVisualCorrection(saved);
    ASSERT_FALSE(restored.IsEmpty());
    const qvVisualCorrection& object = *restored.Get();
    EXPECT_EQ(typeid(object), typeid(qvVisualCorrection));
    // The factory must keep no reference of its own, so the caller is the sole owner.
    EXPECT_EQ(restored.GetCount(), 1);
}

TEST(qvVisualCorrection, RefusesOtherVersions) {
    qvDictionary d;
    d.AddUInt32("id", 0x76632020);
    // The version is still absent here, and that is refused with the same message as a wrong
    // version.
    ExpectFormatError(d, "Invalid qvVisualCorrection dictionary version");
    d.AddUInt32("version", 2);
    ExpectFormatError(d, "Invalid qvVisualCorrection dictionary version");
    qvDictionary mistyped;
    // An entry with the right name but of string type must not count as an id.
    mistyped.AddString("id", "vc  ");
    mistyped.AddUInt32("version", 1);
    ExpectFormatError(mistyped, "Invalid qvVisualCorrection dictionary version");
}

TEST(qvVisualCorrectionFactory, UnknownIdentifiers) {
    qvDictionary d;
    d.AddUInt32("version", 1);
    // Missing id, an unknown id and corrections that are not registered.
    for (uint32_t id : {0u, 0x12345678u, 0x76636862u}) {
        // Id 0 is used for the round in which the dictionary has no id at all.
        if (id != 0) d.AddUInt32("id", id);
        // An id that already has a creator would not raise this error, so it is passed over.
        if (qvVisualCorrectionFactory::IsRegistered(id)) continue;
        try {
            qvVisualCorrectionFactory::CreateVisualCorrection(d);
            ADD_FAILURE() << id;
        } catch (const qvArgumentInvalidException& e) {
            EXPECT_EQ(e.GetMessage(), "Dictionary does not contain a qvVisualCorrection derived object");
        }
    }
}

// A registered class is built through its creator.
class Swap : public qvVisualCorrection {
public:
    // Exchanges a and b, so {1, 2, 3} becomes {1, 3, 2}. The identity would leave a at 2, which
    // tells the two classes apart.
    qvLabTriple Correct(const qvLabTriple& lab) override { return {lab.L, lab.b, lab.a}; }
};

TEST(qvVisualCorrectionFactory, Registration) {
    const uint32_t code = 0x74657374;  // "test"
    qvVisualCorrectionFactory::RegisterCreator(
        code, [](const qvDictionary&) { return qvVisualCorrectionPtr(new Swap); });
    qvDictionary d;
    d.AddUInt32("id", code);
    const qvVisualCorrectionPtr made = qvVisualCorrectionFactory::CreateVisualCorrection(d);
    EXPECT_EQ(made->Correct({1, 2, 3}).a, 3.0);
    // Registering a null creator withdraws the id, so later tests do not find it.
    qvVisualCorrectionFactory::RegisterCreator(code, nullptr);
    EXPECT_THROW(qvVisualCorrectionFactory::CreateVisualCorrection(d), qvArgumentInvalidException);
}

}  // namespace
