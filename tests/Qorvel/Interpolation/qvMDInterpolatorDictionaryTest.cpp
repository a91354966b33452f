/*
 * Saves the linear, Hermite and simplex interpolators to a qvDictionary, loads them back, and
 * checks that damaged dictionaries are refused. The typed tests run one body for the three types
 * and take the id and name that differ from Kind. A saved table is nested: the outer dictionary
 * carries the id of the kind, its "base" holds the output count and the knot values, and "gridDef"
 * inside that holds the positions. Sample supplies a small valid table, which the refusal test
 * saves afresh and then damages for each case. The last test covers two flags of the Hermite kind.
 */
#include "Interpolation/qvMDHermiteInterpolator.h"
#include "Interpolation/qvMDLinearInterpolator.h"
#include "Interpolation/qvMDSimplexInterpolator.h"

#include "Qorvel/Interpolation/qvMDTestSupport.h"
#include "Utilities/qvDictionary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Values = std::vector<double>;

// Declared without a body, so a type added to AllKinds without a specialization here stops the
// typed tests from compiling.
template <class T>
struct Kind;
template <>
struct Kind<qvMDLinearInterpolator> {
    static constexpr uint32_t code = 0x6D646C6E;  // "mdln"
    static constexpr const char* name = "qvMDLinearInterpolator";
};
template <>
struct Kind<qvMDHermiteInterpolator> {
    static constexpr uint32_t code = 0x6D646872;  // "mdhr"
    static constexpr const char* name = "qvMDHermiteInterpolator";
};
template <>
struct Kind<qvMDSimplexInterpolator> {
    static constexpr uint32_t code = 0x6D647378;  // "mdsx"
    static constexpr const char* name = "qvMDSimplexInterpolator";
};

// Two inputs and two outputs. Channel 0 keeps its initial positions {0, 1} and channel 1 gets
// three, which makes 2 x 3 = 6 nodes with two values apiece. The last channel runs fastest, so the
// pair 0.3, 3.0 belongs to node (0, 2) and 0.7, 5.0 to node (1, 0).
template <class T>
T Sample() {
    T interp(2, 2);
    // Positions come before knot values, because setting positions drops the values already held.
    interp.SetChannelGridSpec(1, {0.0, 0.25, 1.0});
    interp.SetKnotValues({0.1, 1.0, 0.2, 2.0, 0.3, 3.0, 0.7, 5.0, 0.5, 4.0, 0.9, -1.0});
    return interp;
}

// The output is sized before the call, since Interpolate refuses an unsized one. The interpolator
// is taken as non-const because evaluation may build its caches.
Values Eval(qvMDInterpolator& interp, const Values& x) {
    Values out(interp.GetNumOutChannels());
    interp.Interpolate(x, out);
    return out;
}

// A failed lookup is recorded but does not end the test, which goes on with whatever value holds,
// 0 at the start.
uint32_t UInt32(const qvDictionary& dict, const char* key) {
    uint32_t value = 0;
    EXPECT_EQ(dict.GetUInt32(key, value), 0) << key;
    return value;
}

// Returns a pointer into dict, so a change made through it alters dict itself; the refusal cases
// depend on that. After a failed lookup the pointer may still be null, which is why the save test
// asserts on it before use.
qvDictionary* Nested(qvDictionary& dict, const char* key) {
    qvDictionary* nested = nullptr;
    EXPECT_EQ(dict.GetDictionary(key, nested), 0) << key;
    return nested;
}

template <class T>
class qvMDInterpolatorDictionary : public ::testing::Test {};
using AllKinds = ::testing::Types<qvMDLinearInterpolator, qvMDHermiteInterpolator, qvMDSimplexInterpolator>;
TYPED_TEST_SUITE(qvMDInterpolatorDictionary, AllKinds);

TYPED_TEST(qvMDInterpolatorDictionary, SavesAndRestoresTheTable) {
    TypeParam source = Sample<TypeParam>();
    qvDictionary dict;
    source.Save(dict);
    EXPECT_EQ(UInt32(dict, "id"), Kind<TypeParam>::code);
    EXPECT_EQ(UInt32(dict, "version"), 1u);
    qvDictionary* base = Nested(dict, "base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(UInt32(*base, "id"), 0x6D642020u);  // "md  "
    EXPECT_EQ(UInt32(*base, "version"), 1u);
    EXPECT_EQ(UInt32(*base, "numOutChannels"), 2u);
    EXPECT_EQ(base->GetItems().at("knotValues")->GetTypeName(), "binaryDoubleList");
    qvDictionary* grid = Nested(*base, "gridDef");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(UInt32(*grid, "id"), 0x67726964u);  // "grid"

    // Built with another shape than the source (three inputs, one output), so the checks below
    // pass only if Load replaces grid, output count and knots together.
    TypeParam restored(3, 1);
    restored.Load(dict);
    EXPECT_EQ(restored.GetNumOutChannels(), 2u);
    EXPECT_EQ(restored.GetKnotValues(), source.GetKnotValues());
    EXPECT_EQ(restored.GetGrid().GetChannelGridSpec(1), source.GetGrid().GetChannelGridSpec(1));
    // Compared exactly: equal knots and positions put through the same arithmetic must give the
    // same bits. The last point is the upper corner of the grid.
    for (const Values& x : {Values{0.3, 0.1}, Values{0.9, 0.6}, Values{1.0, 1.0}})
        EXPECT_EQ(Eval(restored, x), Eval(source, x));

    // An empty table (no knot values yet) restores as empty.
    qvDictionary emptyDict;
    // The target still holds the twelve values of the previous load, so this also checks that
    // loading an empty table clears them and changes the output count to 3.
    TypeParam(2, 3).Save(emptyDict);
    restored.Load(emptyDict);
    EXPECT_TRUE(restored.GetKnotValues().empty());
    EXPECT_EQ(Eval(restored, {0.5, 0.5}), Values(3, 0.0));
}

TYPED_TEST(qvMDInterpolatorDictionary, RefusesMalformedDictionaries) {
    const std::string name = Kind<TypeParam>::name;
    const std::string baseMalformed = "qvMDInterpolator dictionary malformed";
    // These two reach the nested dictionaries in place, so a case can damage one level and leave
    // the others valid.
    auto base = [](qvDictionary& d) { return Nested(d, "base"); };
    auto grid = [&](qvDictionary& d) { return Nested(*base(d), "gridDef"); };
    const struct {
        const char* what;
        std::function<void(qvDictionary&)> change;
        std::string message;
    } cases[] = {
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }, "Invalid " + name + " dictionary version"},
        {"no id", [](qvDictionary& d) { d.RemoveItem("id"); }, "Invalid " + name + " dictionary version"},
        {"another class", [](qvDictionary& d) { d.AddUInt32("id", 0x6D642020); }, "Invalid " + name + " dictionary version"},
        {"no base", [](qvDictionary& d) { d.RemoveItem("base"); }, name + " dictionary malformed"},
        {"base of another kind", [](qvDictionary& d) { d.RemoveItem("base"); d.AddSInt32("base", 1); },
         name + " dictionary malformed"},
        {"base version 2", [&](qvDictionary& d) { base(d)->AddUInt32("version", 2); },
         "Invalid qvMDInterpolator dictionary version"},
        {"no knot values", [&](qvDictionary& d) { base(d)->RemoveItem("knotValues"); }, baseMalformed},
        {"no output count", [&](qvDictionary& d) { base(d)->RemoveItem("numOutChannels"); }, baseMalformed},
        {"no grid", [&](qvDictionary& d) { base(d)->RemoveItem("gridDef"); }, baseMalformed},
        {"grid version 2", [&](qvDictionary& d) { grid(d)->AddUInt32("version", 2); },
         "Invalid qvGridIndices dictionary version"},
        // Invariants that evaluation relies on.
        {"37 outputs", [&](qvDictionary& d) { base(d)->AddUInt32("numOutChannels", 37); }, baseMalformed},
        {"knot values for another output count",
         [&](qvDictionary& d) { base(d)->AddUInt32("numOutChannels", 3); }, baseMalformed},
        {"one knot value short",
         [&](qvDictionary& d) { base(d)->AddDoubleList("knotValues", Values(11, 0.0), true); }, baseMalformed},
        {"a channel of one position",
         [&](qvDictionary& d) {
             // Sizes, element count and knot count are changed together to agree (1 x 3 = 3 nodes,
             // 3 x 2 = 6 values), which leaves the single position of channel 0 as the reason for
             // refusal.
             grid(d)->AddUInt32List("gridSizes", {1, 3});
             grid(d)->AddDoubleList("gridSpec", {0.0, 0.0, 0.25, 1.0}, true);
             Nested(*grid(d), "base")->AddUInt32("numElements", 3);
             base(d)->AddDoubleList("knotValues", Values(6, 0.0), true);
         },
         baseMalformed},
        {"decreasing positions",
         [&](qvDictionary& d) { grid(d)->AddDoubleList("gridSpec", {0.0, 1.0, 0.0, 1.0, 0.25}, true); },
         baseMalformed},
    };
    const TypeParam original = Sample<TypeParam>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dictionary per case keeps the damage of one case out of the next.
        qvDictionary dict;
        original.Save(dict);
        c.change(dict);
        TypeParam target(1, 1);
        // Midway between the knots 1 and 3 the three kinds give 1 + 0.5 * 2 = 2, the value looked
        // for after the refused load.
        target.SetKnotValues({1.0, 3.0});
        ExpectEngineError([&] { target.Load(dict); }, 210000, c.message);
        // A refused dictionary leaves the interpolator as it was.
        EXPECT_EQ(target.GetNumOutChannels(), 1u);
        EXPECT_EQ(Eval(target, {0.5}), Values{2.0});
    }
}

TEST(qvMDHermiteInterpolatorDictionary, FlagsAndTheirDefaults) {
    qvMDHermiteInterpolator source = Sample<qvMDHermiteInterpolator>();
    source.SetNoOvershoot(true);
    qvDictionary dict;
    source.Save(dict);
    // Starts at a value neither flag takes, so a lookup that left it untouched would show.
    int32_t flag = -1;
    EXPECT_EQ(dict.GetSInt32("linSlopes", flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(dict.GetSInt32("isNoOvershoot", flag), 0);
    EXPECT_EQ(flag, 1);

    qvMDHermiteInterpolator restored;
    restored.Load(dict);
    EXPECT_TRUE(restored.IsNoOvershoot());
    EXPECT_FALSE(restored.HasLinearSlopes());
    EXPECT_EQ(Eval(restored, {0.4, 0.7}), Eval(source, {0.4, 0.7}));

    // Without "linSlopes" (or with another kind) the slopes are carried linearly.
    for (bool otherKind : {false, true}) {
        // The second round finds the entry already gone, then adds it as an unsigned 0. Reading
        // that as a number would turn the flag off; since the kind differs from the signed one
        // that Save writes, the default of true applies.
        dict.RemoveItem("linSlopes");
        if (otherKind) dict.AddUInt32("linSlopes", 0);
        qvMDHermiteInterpolator defaulted;
        defaulted.Load(dict);
        EXPECT_TRUE(defaulted.HasLinearSlopes());
    }
    // Unlike "linSlopes", this entry has no default, and a dictionary without it is refused.
    dict.RemoveItem("isNoOvershoot");
    qvMDHermiteInterpolator target;
    ExpectEngineError([&] { target.Load(dict); }, 210000, "qvMDHermiteInterpolator dictionary malformed");
}

}  // namespace
