// Knot curves in dictionaries and curve data files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Curves/qvCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

qvCurve DefaultCurve() { return qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1); }

// Compares with exact equality, so a round trip that loses the last bit of a double fails. The
// interpolators are compared by kind as well as by knots: each cast gives null unless the
// interpolator is linear, and both must agree.
void ExpectSame(const qvCurve& a, const qvCurve& b) {
    EXPECT_EQ(a.y0, b.y0);
    EXPECT_EQ(a.x1, b.x1);
    EXPECT_EQ(a.linearInterpolateMode, b.linearInterpolateMode);
    EXPECT_EQ(a.invertedCurve, b.invertedCurve);
    EXPECT_EQ(a.highlightContrast, b.highlightContrast);
    EXPECT_EQ(a.allowY1ChangeMode, b.allowY1ChangeMode);
    EXPECT_EQ(a.interpolator->GetXArray(), b.interpolator->GetXArray());
    EXPECT_EQ(a.interpolator->GetYArray(), b.interpolator->GetYArray());
    EXPECT_EQ(dynamic_cast<const qv1DLinearInterpolator*>(a.interpolator.Get()) != nullptr,
              dynamic_cast<const qv1DLinearInterpolator*>(b.interpolator.Get()) != nullptr);
}

// Curves whose knots start at x1 or whose x1 is 0: they come back exactly.
std::vector<qvCurve> SampleCurves() {
    std::vector<qvCurve> curves;
    curves.push_back(DefaultCurve());
    // Values such as 0.1 / 3 and 1.0 / 7 have no short decimal form, so a writer that rounds its
    // numbers would be caught by the exact comparison.
    curves.emplace_back(true, qvCurve::ALLOW_INCREASE_ONLY, 0.1 / 3, 0.1, 0.2, 0.7);
    curves.emplace_back(false, qvCurve::ALLOW_BOTH, 0.0, 1.0 / 7, 0.3, 0.5);
    // The temporary pointer keeps the inverse alive until the end of the statement, by which time
    // push_back has copied the curve.
    curves.push_back(*curves[2].CreateInverseCurve(false, 0));
    return curves;
}

TEST(qvCurvePersistence, DictionaryRoundTripIsExact) {
    for (const qvCurve& c : SampleCurves()) {
        qvDictionary d;
        c.Save(d);
        qvCurve loaded(d);
        ExpectSame(loaded, c);
        // Loading into an existing curve is a separate path from constructing one, so both are
        // checked against the same dictionary.
        qvCurve reloaded = DefaultCurve();
        reloaded.Load(d);
        ExpectSame(reloaded, c);
    }
}

TEST(qvCurvePersistence, CurveDataFileRoundTripIsExact) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    const std::string path = ::testing::TempDir() + "qvCurvePersistence_" +
                             std::to_string(::getpid()) + ".txt";
    for (const qvCurve& c : SampleCurves()) {
        c.SaveCurveDataFile(qvPath(path));
        qvCurve loaded = DefaultCurve();
        loaded.LoadCurveDataFile(qvPath(path));
        ExpectSame(loaded, c);
    }
    std::remove(path.c_str());
}

TEST(qvCurvePersistence, FileFailures) {
    qvCurve c = DefaultCurve();
    const auto missing =
        Failure([&] { c.LoadCurveDataFile(qvPath("/nonexistent-folder/curve.txt")); });
    EXPECT_EQ(missing.first, 16);
    EXPECT_EQ(missing.second, "Unable to read curve data file.");
    const auto unwritable =
        Failure([&] { c.SaveCurveDataFile(qvPath("/nonexistent-folder/curve.txt")); });
    EXPECT_EQ(unwritable.first, 17);
    EXPECT_EQ(unwritable.second, "Unable to save curve data file.");
}

TEST(qvCurvePersistence, SaveReportsAConflictingItem) {
    qvDictionary d;
    // The key x1 is already taken by a string, so saving the curve's double under it fails, and
    // Save must pass that error on.
    d.AddString("x1", "not a double");
    EXPECT_EQ(Failure([&] { DefaultCurve().Save(d); }).first, 10003);
}

// A saved curve with x1 0.3 whose knots run from 0 to 1.
qvDictionary Saved() {
    // The curve is saved with an x1 of 0 so that the knots at and above 0 all reach the
    // dictionary. Only the stored x1 is then changed to 0.3, which leaves the trimming to whoever
    // loads it.
    qvCurve c(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.25, 0.0, 0.0, 1.0);
    c.SetKnots(V{0, 0.5, 1}, V{0, 0.6, 1});
    qvDictionary d;
    c.Save(d);
    d.AddDouble("x1", 0.3, true);
    return d;
}

TEST(qvCurvePersistence, LoadingTrimsKnotsBelowX1) {
    const qvCurve c(Saved());
    EXPECT_EQ(c.x1, 0.3);
    // The knot at 0 is dropped and a new one takes its place at x1, so the knots begin exactly
    // where the curve does. Below x1 the curve gives y0, here 0.25.
    EXPECT_EQ(c.interpolator->GetXArray(), (V{0.3, 0.5, 1}));
    EXPECT_EQ(c.Evaluate(0.2), 0.25);
}

// Curves with a step to 0 keep their knots below x1 (or end before it): the
// dictionary says so, and the curve loads back as saved, from the
// dictionary and from a curve data file. A curve whose knots start at x1
// needs no such item.
TEST(qvCurvePersistence, KnotsBelowX1LoadBackAsSaved) {
    const V x{0, 0.2, 0.5, 0.8, 1}, y{0, 0.1, 0.45, 0.7, 1};
    struct Case {
        const char* what;
        qvCurve curve;
        bool untrimmed;
    };
    // The seventh argument, the value stepped to at x1, decides the outcome. With 0 the knots are
    // kept as given, even when all of them end before x1, as with 0.4 against 0.5. With 0.35 the
    // item is absent and the knots start at x1.
    const Case cases[] = {
        {"step to 0 at 0.3", qvCurve(false, x, y, qvCurve::ALLOW_BOTH, 0, 0.3, 0, 1), true},
        {"step to 0 at 0.3 from 0.2", qvCurve(false, x, y, qvCurve::ALLOW_BOTH, 0.2, 0.3, 0, 1), true},
        {"step to 0 at a knot", qvCurve(false, x, y, qvCurve::ALLOW_BOTH, 0, 0.2, 0, 1), true},
        {"step to 0 past the last knot", qvCurve(false, V{0, 0.2, 0.4}, V{0, 0.1, 0.3}, qvCurve::ALLOW_BOTH, 0, 0.5, 0, 1),
         true},
        {"linear step to 0", qvCurve(true, x, y, qvCurve::ALLOW_BOTH, 0, 0.3, 0, 1), true},
        {"step to 0.35", qvCurve(false, x, y, qvCurve::ALLOW_BOTH, 0.2, 0.3, 0.35, 1), false},
    };
    const std::string path = ::testing::TempDir() + "qvCurvePersistence_below_" + std::to_string(::getpid()) + ".txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvDictionary d;
        c.curve.Save(d);
        EXPECT_EQ(d.FindItem("untrimmedKnots"), c.untrimmed);
        const qvCurve loaded(d);
        ExpectSame(loaded, c.curve);
        V x;
        // Runs from -0.1 to 1.1 in steps of 0.001, so the comparison also covers positions outside
        // the knots and both sides of each step. This x hides the knot list of the same name.
        for (int k = -100; k <= 1100; ++k) x.push_back(k / 1000.0);
        EXPECT_EQ(loaded.Evaluate(x), c.curve.Evaluate(x));
        c.curve.SaveCurveDataFile(qvPath(path));
        qvCurve read = DefaultCurve();
        read.LoadCurveDataFile(qvPath(path));
        ExpectSame(read, c.curve);
        // A dictionary saved over keeps no stale item.
        DefaultCurve().Save(d);
        // The default curve is written into the dictionary that held the previous one. A leftover
        // item would make the next load keep knots it should trim.
        EXPECT_FALSE(d.FindItem("untrimmedKnots"));
    }
    std::remove(path.c_str());
}

// A curve data file of a step to 0 as written before curves said their
// knots are held: its knots are trimmed at x1 as they always were.
TEST(qvCurvePersistence, OlderCurveFileWithKnotsBelowX1LoadsTrimmed) {
    const std::string path = ::testing::TempDir() + "qvCurvePersistence_old_" + std::to_string(::getpid()) + ".txt";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before it is loaded below.
    std::ofstream(path, std::ios::binary)
        << "<dictionary key=\"Root\">\n\t<uint32 key=\"id\">1668641398</uint32>\n"
           "\t<uint32 key=\"version\">1</uint32>\n\t<double key=\"y0\">0</double>\n"
           "\t<double key=\"x1\">0.3</double>\n\t<uint8 key=\"linearInterpolateMode\">1</uint8>\n"
           "\t<doubleList key=\"XKnots\" count=\"5\">\n\t\t<value index=\"0\">0</value>\n"
           "\t\t<value index=\"1\">0.2</value>\n\t\t<value index=\"2\">0.5</value>\n"
           "\t\t<value index=\"3\">0.8</value>\n\t\t<value index=\"4\">1</value>\n\t</doubleList>\n"
           "\t<doubleList key=\"YKnots\" count=\"5\">\n\t\t<value index=\"0\">0</value>\n"
           "\t\t<value index=\"1\">0.1</value>\n\t\t<value index=\"2\">0.45</value>\n"
           "\t\t<value index=\"3\">0.7</value>\n\t\t<value index=\"4\">1</value>\n\t</doubleList>\n"
           "</dictionary>\n";
    qvCurve c = DefaultCurve();
    c.LoadCurveDataFile(qvPath(path));
    std::remove(path.c_str());
    EXPECT_EQ(c.interpolator->GetXArray(), (V{0.3, 0.5, 0.8, 1}));
    // The new knot at 0.3 lies a third of the way from 0.2 to 0.5, so its value is 0.1 + 0.35 / 3,
    // about 0.2167.
    EXPECT_DOUBLE_EQ(c.interpolator->GetYArray()[0], 0.1 + (0.45 - 0.1) / 3);
    // 0.65 is midway between the knots at 0.5 and 0.8, and linear mode gives the midpoint of their
    // values, 0.575.
    EXPECT_DOUBLE_EQ(c.Evaluate(0.65), 0.45 + (0.7 - 0.45) / 2);
}

TEST(qvCurvePersistence, OptionalItems) {
    qvDictionary d = Saved();
    d.RemoveItem("invertedCurve");
    d.RemoveItem("highlightContrast");
    d.RemoveItem("allowY1ChangeMode");
    // Any nonzero number turns linear mode on, so 5 must read as true and also select the linear
    // interpolator.
    d.AddUInt8("linearInterpolateMode", 5);
    qvCurve c = DefaultCurve();
    // These values differ from the defaults so that the checks can tell a reset from a member left
    // alone. A missing invertedCurve resets to false, while a missing highlightContrast or
    // allowY1ChangeMode keeps what the curve had.
    c.invertedCurve = true;
    c.highlightContrast = 0.4;
    c.allowY1ChangeMode = qvCurve::ALLOW_DECREASE_ONLY;
    c.Load(d);
    EXPECT_FALSE(c.invertedCurve);
    EXPECT_EQ(c.highlightContrast, 0.4);
    EXPECT_EQ(c.allowY1ChangeMode, qvCurve::ALLOW_DECREASE_ONLY);
    EXPECT_TRUE(c.linearInterpolateMode);
    EXPECT_NE(dynamic_cast<const qv1DLinearInterpolator*>(c.interpolator.Get()), nullptr);

    // Plain decimal items are read where the writer uses exact ones; a mode
    // that is no unsigned integer behaves as the default one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A negative number, NaN and a number far too large all exist as doubles but have no unsigned
    // integer value, so converting them directly would be undefined.
    for (double mode : {-3.0, nan, 1e300}) {
        qvDictionary e = Saved();
        e.RemoveItem("allowY1ChangeMode");
        ASSERT_EQ(e.AddDouble("allowY1ChangeMode", mode, false), 0);
        // Set to another mode before each load, because an item that is present but unusable must
        // give the default mode, unlike a missing item, which leaves the member as it was.
        c.allowY1ChangeMode = qvCurve::ALLOW_BOTH;
        c.Load(e);
        EXPECT_EQ(c.allowY1ChangeMode, qvCurve::ALLOW_NO_CHANGE_FROM_Y1);
    }
    qvDictionary e = Saved();
    e.RemoveItem("allowY1ChangeMode");
    // A whole number stored as a double is still accepted: 2.0 selects the mode numbered 2.
    ASSERT_EQ(e.AddDouble("allowY1ChangeMode", 2.0, false), 0);
    c.Load(e);
    EXPECT_EQ(c.allowY1ChangeMode, qvCurve::ALLOW_DECREASE_ONLY);
}

TEST(qvCurvePersistence, MalformedDictionaries) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(qvDictionary&);
        int32_t code;
    };
    // The codes separate two kinds of fault. 210000 means the dictionary is not a readable curve:
    // a wrong or missing id, another version, or a required item that is absent. 27 means the
    // items are there but make no curve: too few knots, lists of unequal length, X knots that
    // fall, or an x1 of 2.0 past the last knot at 1.
    const Case cases[] = {
        {"other id", [](qvDictionary& d) { d.AddUInt32("id", 0x70617261u); }, 210000},
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }, 210000},
        {"no id", [](qvDictionary& d) { d.RemoveItem("id"); }, 210000},
        {"id of another type", [](qvDictionary& d) { d.RemoveItem("id"); d.AddString("id", "curv"); },
         210000},
        {"no y0", [](qvDictionary& d) { d.RemoveItem("y0"); }, 210000},
        {"no linear mode", [](qvDictionary& d) { d.RemoveItem("linearInterpolateMode"); }, 210000},
        {"no XKnots", [](qvDictionary& d) { d.RemoveItem("XKnots"); }, 210000},
        {"no YKnots", [](qvDictionary& d) { d.RemoveItem("YKnots"); }, 210000},
        {"one knot",
         [](qvDictionary& d) {
             d.AddDoubleList("XKnots", V{0.5}, true);
             d.AddDoubleList("YKnots", V{0.5}, true);
         },
         27},
        {"knot lists of different lengths",
         [](qvDictionary& d) { d.AddDoubleList("YKnots", V{0, 1}, true); }, 27},
        {"x1 beyond the last knot", [](qvDictionary& d) { d.AddDouble("x1", 2.0, true); }, 27},
        {"falling X knots",
         [](qvDictionary& d) { d.AddDoubleList("XKnots", V{0.4, 1, 0.9}, true); }, 27},
    };
    for (const Case& k : cases) {
        // Each case edits a fresh dictionary, so one fault cannot hide another.
        qvDictionary d = Saved();
        k.edit(d);
        // Differs from the saved curve in linear mode, y0 and x1, so a load that fails after
        // setting some of the members shows up in the comparison with before.
        qvCurve c(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.5, 0.1, 0.0, 1.0);
        const qvCurve before(c);
        EXPECT_EQ(Failure([&] { c.Load(d); }).first, k.code) << k.name;
        // The constructor must report the same code as Load for the same dictionary.
        EXPECT_EQ(Failure([&] { qvCurve{d}; }).first, k.code) << k.name;
        // A restore is all or nothing: a failed one leaves every member as it was.
        ExpectSame(c, before);
    }
}

}  // namespace
