/*
 * Checks how one-dimensional functions are written to dictionaries and read back. A table of
 * factories supplies, per class, a configured sample and a differently set fresh object; tests
 * save the sample, sometimes damage the dictionary, and load it into the fresh object.
 * Dictionaries are nested: a class stores its own keys and keeps its base class under "base", and
 * each level checks its own id, version and contents. Loading either restores the exact values or
 * throws a file format exception whose message names the level that refused.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>

#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Interpolation/qv1DTR015Curve.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

using V = std::vector<double>;

namespace {

// Packs four characters into one number, first character in the top byte, so "1dln" becomes
// 0x31646C6E. The casts through uint8_t stop a signed char above 127 from spreading its sign into
// the higher bytes.
uint32_t Code(const char* text) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

qvDictionary Saved(const qv1DFunction& f) {
    qvDictionary d;
    f.Save(d);
    return d;
}

// The returned pointer refers to the dictionary held inside d, so edits through it change what a
// later Load of d sees. It stays null when the key can't be read, and the pointer must not outlive
// d.
qvDictionary* Nested(qvDictionary& d, const char* key) {
    qvDictionary* nested = nullptr;
    EXPECT_EQ(d.GetDictionary(key, nested), 0);
    return nested;
}

// Gives the message of a refused load, or "no exception" when the load succeeds, so callers
// compare plain strings. Other exception types are not caught here and fail the running test.
std::string LoadError(qv1DFunction& f, const qvDictionary& d) {
    try {
        f.Load(d);
    } catch (const qvFileFormatException& e) {
        EXPECT_EQ(e.GetCode(), 210000);
        return e.GetMessage();
    }
    return "no exception";
}

qv1DHermiteInterpolator SampleHermite() {
    qv1DHermiteInterpolator h;
    h.SetNoOvershoot(true);
    // The cycle has to be longer than the knot range; here 360 against 300 leaves a closing
    // segment of 60 from the last knot to the first.
    h.SetCyclic(true, 360.0);
    h.SetKnots(V{0, 50, 120, 300}, V{0.1, 0.7, 0.3, 0.9});
    return h;
}

qv1DLinearInterpolator SampleLinear() {
    qv1DLinearInterpolator l;
    // One third has no finite binary or decimal form, so a store that rounds would show up in the
    // bitwise comparison.
    l.SetKnots(V{0, 0.25, 1}, V{1.0 / 3.0, 0.5, 0.75});
    return l;
}

// One restorable class: a saved sample, a fresh object to restore into, and its name.
struct Kind {
    const char* name;
    // Four-character class code, compared with the stored id after packing by Code.
    const char* code;
    std::function<std::unique_ptr<qv1DFunction>()> sample;
    // Must start out different from the sample; otherwise a Load that did nothing would still pass
    // the round trip.
    std::function<std::unique_ptr<qv1DFunction>()> fresh;
};

// The order matters: MissingOrMistypedKeys walks this table and its own key table by the same
// index.
const Kind kKinds[] = {
    {"qv1DLinearInterpolator", "1dln",
     [] { return std::make_unique<qv1DLinearInterpolator>(SampleLinear()); },
     [] { return std::make_unique<qv1DLinearInterpolator>(); }},
    {"qv1DHermiteInterpolator", "1dhr",
     [] { return std::make_unique<qv1DHermiteInterpolator>(SampleHermite()); },
     [] { return std::make_unique<qv1DHermiteInterpolator>(); }},
    {"qv1DGammaCurve", "1dgc", [] { return std::make_unique<qv1DGammaCurve>(2.2); },
     [] { return std::make_unique<qv1DGammaCurve>(1.0); }},
    {"qv1DParametricCurve", "1dpc",
     [] { return std::make_unique<qv1DParametricCurve>(3, V{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}); },
     [] { return std::make_unique<qv1DParametricCurve>(0, V{1}); }},
    {"qv1DTR015Curve", "1d15",
     [] {
         auto c = std::make_unique<qv1DTR015Curve>();
         c->SetParameters(0.3, -1.0 / 7.0, 2.5);
         return c;
     },
     [] { return std::make_unique<qv1DTR015Curve>(); }},
};

}  // namespace

TEST(qv1DFunctionPersistence, RoundTripsBitForBit) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto original = k.sample();
        qvDictionary d = Saved(*original);
        uint32_t id = 0, version = 0;
        EXPECT_EQ(d.GetUInt32("id", id), 0);
        EXPECT_EQ(d.GetUInt32("version", version), 0);
        EXPECT_EQ(id, Code(k.code));
        EXPECT_EQ(version, 1u);

        auto restored = k.fresh();
        restored->Load(d);
        // Compares bit patterns instead of values: 0.0 and -0.0 count as different, while two NaNs
        // with the same bits count as equal, which EXPECT_EQ on doubles would reject. The range
        // runs from below the first knots to past 360, so the Hermite sample is also evaluated
        // beyond one full cycle.
        for (double x = -0.5; x <= 400.0; x += 0.37)
            EXPECT_EQ(std::bit_cast<uint64_t>(restored->Evaluate(x)),
                      std::bit_cast<uint64_t>(original->Evaluate(x)))
                << x;
        // Saving the restored object gives the same dictionary content.
        qvDictionary again = Saved(*restored);
        for (const auto& [key, item] : d.GetItems()) EXPECT_TRUE(again.FindItem(key)) << key;
    }
}

TEST(qv1DFunctionPersistence, HermiteLayoutAndStoredSlopes) {
    qv1DHermiteInterpolator h = SampleHermite();
    qvDictionary d = Saved(h);
    const V* slopes = nullptr;
    ASSERT_EQ(d.GetDoubleList("slopes", slopes), 0);
    EXPECT_EQ(*slopes, h.GetSlopes());
    qvDictionary* base = Nested(d, "base");
    ASSERT_NE(base, nullptr);
    uint32_t id = 0, knots = 0;
    base->GetUInt32("id", id);
    base->GetUInt32("numKnots", knots);
    // 828664174 is 0x3164696E, the characters '1din'; the innermost id below, 828645408, is
    // 0x31642020, '1d' followed by two spaces.
    EXPECT_EQ(id, 828664174u);
    EXPECT_EQ(knots, 4u);
    qvDictionary* root = Nested(*base, "base");
    ASSERT_NE(root, nullptr);
    root->GetUInt32("id", id);
    EXPECT_EQ(id, 828645408u);
    EXPECT_EQ(root->GetItems().size(), 2u);

    // Restoring never prepares: edited slopes are used as stored.
    V edited(4, 0.0);
    ASSERT_EQ(d.AddDoubleList("slopes", edited, true), 0);
    qv1DHermiteInterpolator restored(d);
    EXPECT_EQ(restored.GetSlopes(), edited);
    EXPECT_TRUE(restored.IsCyclic());
    EXPECT_TRUE(restored.GetNoOvershoot());
}

// A missing id and a version of 2 give the same message, and that message names the class being
// loaded, not the class that wrote the dictionary.
TEST(qv1DFunctionPersistence, WrongClassOrVersion) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::string message = std::string("Invalid ") + k.name + " dictionary version";
        qvDictionary d = Saved(*k.sample());
        auto target = k.fresh();
        qvDictionary other = d;
        other.RemoveItem("id");
        EXPECT_EQ(LoadError(*target, other), message);
        other = d;
        other.RemoveItem("version");
        other.AddUInt32("version", 2);
        EXPECT_EQ(LoadError(*target, other), message);
    }
    // Here the id is present but belongs to the linear class, so '1dln' meets a loader that
    // expects '1dhr'.
    qv1DHermiteInterpolator h;
    EXPECT_EQ(LoadError(h, Saved(SampleLinear())),
              "Invalid qv1DHermiteInterpolator dictionary version");
}

TEST(qv1DFunctionPersistence, MissingOrMistypedKeys) {
    // Keys each class needs at its own level, in the order of kKinds; the ASSERT_STREQ in the loop
    // stops the test if the two tables drift apart.
    const std::pair<const char*, std::vector<std::string>> keys[] = {
        {"qv1DLinearInterpolator", {"base"}},
        {"qv1DHermiteInterpolator", {"base", "slopes", "noOvershoot"}},
        {"qv1DGammaCurve", {"base", "gamma"}},
        {"qv1DParametricCurve", {"base", "vdParameters", "curveID", "threshold"}},
        {"qv1DTR015Curve", {"base", "params"}},
    };
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        const Kind& k = kKinds[i];
        ASSERT_STREQ(keys[i].first, k.name);
        const qvDictionary d = Saved(*k.sample());
        for (const std::string& key : keys[i].second) {
            SCOPED_TRACE(std::string(k.name) + " " + key);
            auto target = k.fresh();
            qvDictionary missing = d;
            missing.RemoveItem(key);
            EXPECT_EQ(LoadError(*target, missing), std::string(k.name) + " dictionary malformed");
            qvDictionary mistyped = d;
            // The old item goes first, so that the key exists once and holds a string where
            // another type is expected.
            mistyped.RemoveItem(key);
            mistyped.AddString(key, "x");
            EXPECT_EQ(LoadError(*target, mistyped),
                      std::string(k.name) + " dictionary malformed");
        }
    }
}

TEST(qv1DFunctionPersistence, BrokenInvariantsAreRefusedAndLeaveTheObjectAlone) {
    using Edit = std::function<void(qvDictionary&)>;
    struct Case { const char* what; Edit edit; const char* message; };
    // Each edit damages one level of an otherwise valid Hermite dictionary. The sample has four
    // knots, so a count of 9, a list of two y values or three slopes contradict it. The innermost
    // level reports a wrong version as "malformed", unlike the interpolator level, which answers a
    // wrong id with "Invalid ... version".
    const Case cases[] = {
        {"knot count above lists",
         [](qvDictionary& d) { Nested(d, "base")->AddUInt32("numKnots", 9); },
         "qv1DInterpolator dictionary malformed"},
        {"lists of different lengths",
         [](qvDictionary& d) { Nested(d, "base")->AddDoubleList("yArray", V{1, 2}, true); },
         "qv1DInterpolator dictionary malformed"},
        {"slopes short",
         [](qvDictionary& d) { d.AddDoubleList("slopes", V{1, 2, 3}, true); },
         "qv1DHermiteInterpolator dictionary malformed"},
        {"interpolator base missing a key",
         [](qvDictionary& d) { Nested(d, "base")->RemoveItem("cycleLength"); },
         "qv1DInterpolator dictionary malformed"},
        {"interpolator base of another class",
         [](qvDictionary& d) { Nested(d, "base")->AddUInt32("id", 1); },
         "Invalid qv1DInterpolator dictionary version"},
        {"innermost base broken",
         [](qvDictionary& d) { Nested(*Nested(d, "base"), "base")->AddUInt32("version", 3); },
         "qv1DFunction dictionary malformed"},
    };
    const qv1DHermiteInterpolator reference = SampleHermite();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvDictionary d = Saved(SampleHermite());
        c.edit(d);
        // A new copy per case keeps one case from influencing the next.
        qv1DHermiteInterpolator target = reference;
        EXPECT_EQ(LoadError(target, d), c.message);
        EXPECT_EQ(target.GetNumKnots(), 4u);
        EXPECT_EQ(target.GetSlopes(), reference.GetSlopes());
        EXPECT_EQ(target.Evaluate(77.0), reference.Evaluate(77.0));
    }
}

TEST(qv1DFunctionPersistence, CurveParameterCountsAreChecked) {
    // Type 3 is saved with five parameters; cutting the list to two must be refused, and the
    // target keeps its curve ID 0.
    qvDictionary p = Saved(qv1DParametricCurve(3, V{2, 1, 0, 0.5, 0.25}));
    p.AddDoubleList("vdParameters", V{2, 1}, true);
    qv1DParametricCurve parametric(0, V{1});
    EXPECT_EQ(LoadError(parametric, p), "qv1DParametricCurve dictionary malformed");
    EXPECT_EQ(parametric.GetCurveID(), 0);

    // An unknown type restores and is refused when evaluated.
    p.AddUInt16("curveID", 9);
    // The list still has just two entries here, so the load succeeds only because the count is not
    // held against an unknown type.
    parametric.Load(p);
    EXPECT_THROW(parametric.Evaluate(0.5), qvNotSupportedException);

    // This class is set with three parameters, so a stored list of two is refused.
    qvDictionary t = Saved(qv1DTR015Curve());
    t.AddDoubleList("params", V{1, 2}, true);
    qv1DTR015Curve tr;
    EXPECT_EQ(LoadError(tr, t), "qv1DTR015Curve dictionary malformed");

    // Gamma is taken as stored, outside the setter's range too.
    qvDictionary g = Saved(qv1DGammaCurve(2.0));
    g.AddDouble("gamma", 40.0, true);
    qv1DGammaCurve gamma(g);
    EXPECT_EQ(gamma.GetGamma(), 40.0);
}
