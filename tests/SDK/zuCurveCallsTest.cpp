// Curve calls: curves from knots, options and fits, changes, cascades and
// inverses, evaluation and knot ranges, discontinuities and curve files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "zuCurveTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Fixture of the curve tests. Handles passed through Keep are not released by the tests
// themselves, so a new test should pass each curve it creates through it too.
class zuCurveCallsTest : public zuCurveTestBase {
protected:
    // Returns the handle that Keep hands back, so the call can be nested in other expressions. It
    // checks with EXPECT because ASSERT does not compile in a function that returns a value.
    zuHandle* Identity(zuHandle* options = nullptr) {
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateIdentityCurve(key, options, &out), 0) << key.Message();
        return Keep(out);
    }
};

// The options of the knot curve: refused values with their messages, values
// of another item type ignored, and the list checks before any curve.
TEST_F(zuCurveCallsTest, KnotCurveOptionsAndChecks) {
    // One row of the option table. The function fills a fresh dictionary, and the knots are a flat
    // run of X, Y pairs whose number of points follows from the channel count.
    struct Case {
        const char* what;
        std::function<void(zuHandle*)> fill;
        std::vector<double> knots;
        uint32_t channels;
        int32_t status;
        const char* message;
    };
    const std::vector<double> good{0, 0, 0.5, 0.4, 1, 1};
    // Returns a function that sets one option later, when its row runs. Key name and value are
    // captured by copy, because the parameters are gone by then.
    const auto dbl = [this](const char* k, double v) { return [=, this](zuHandle* d) { zuAddDictionaryDouble(key, d, k, v); }; };
    const auto s32 = [this](const char* k, int32_t v) { return [=, this](zuHandle* d) { zuAddDictionarySInt32(key, d, k, v); }; };
    // Takes the vector by value and captures a copy, so a row can pass a braced list that no
    // longer exists when the row runs.
    const auto list = [this](std::vector<double> v) {
        return [=, this](zuHandle* d) { zuAddDictionaryDoubles(key, d, "Discontinuity", static_cast<uint32_t>(v.size()), v.data()); };
    };
    const std::vector<Case> cases = {
        {"no options", [](zuHandle*) {}, good, 2, 0, ""},
        {"one knot", [](zuHandle*) {}, {0.5, 0.5}, 2, 27, "At least two knot points required"},
        {"equal X", [](zuHandle*) {}, {0, 0, 0.5, 0.4, 0.5, 0.6, 1, 1}, 2, 13, "XKnots must be monotonically increasing"},
        {"falling X", [](zuHandle*) {}, {0, 0, 0.6, 0.4, 0.5, 0.6, 1, 1}, 2, 13, "XKnots must be monotonically increasing"},
        {"three channels", [](zuHandle*) {}, {0, 0, 0, 1, 1, 1}, 3, -104, "inKnotPoints"},
        {"contrast 1", dbl("HighlightContrast", 1.0), good, 2, 0, ""},
        {"contrast 0", dbl("HighlightContrast", 0.0), good, 2, 0, ""},
        {"contrast 1.5", dbl("HighlightContrast", 1.5), good, 2, 27, "ZUKey_HighlightContrast value must be [0.0..1.0]"},
        {"contrast -0.1", dbl("HighlightContrast", -0.1), good, 2, 27, "ZUKey_HighlightContrast value must be [0.0..1.0]"},
        {"contrast as integer", s32("HighlightContrast", 7), good, 2, 0, ""},
        {"mode -1", s32("AllowY1Change", -1), good, 2, 27, "ZUKey_AllowY1Change value must be [0..3]"},
        {"mode 4", s32("AllowY1Change", 4), good, 2, 27, "ZUKey_AllowY1Change value must be [0..3]"},
        {"mode 0", s32("AllowY1Change", 0), good, 2, 0, ""},
        {"mode 3", s32("AllowY1Change", 3), good, 2, 0, ""},
        {"two discontinuity values", list({0, 0.1}), good, 2, 27, "Discontinuity array must have 3 doubles"},
        {"four discontinuity values", list({0, 0.1, 0.2, 0.3}), good, 2, 27, "Discontinuity array must have 3 doubles"},
        {"discontinuity as integer", s32("Discontinuity", 3), good, 2, 0, ""},
        {"contrast before mode",
         [&](zuHandle* d) {
             // Both options are out of range, and the expected message names the contrast, which
             // fixes the order in which the two are checked.
             dbl("HighlightContrast", 2.0)(d);
             s32("AllowY1Change", 9)(d);
         },
         good, 2, 27, "ZUKey_HighlightContrast"},
    };
    for (const Case& c : cases) {
        zuHandle* d = Dict();
        c.fill(d);
        std::vector<double> knots = c.knots;
        // The number of points follows from the channels: the one-knot row has 2 / 2 = 1 point,
        // and the row with three channels has 6 / 3 = 2, so the latter is refused for its
        // channels.
        zuDoubleList l{c.channels, static_cast<uint32_t>(knots.size() / c.channels), knots.data()};
        zuHandle* out = nullptr;
        // Starts at 7, a value the call does not give, so the checks below can tell a flag that
        // was written from one left alone by a refusal.
        uint32_t increasing = 7;
        EXPECT_EQ(zuCreateCurveByKnotPoints(key, &l, d, &out, &increasing), c.status) << c.what;
        EXPECT_NE(key.Message().find(c.message), std::string::npos) << c.what << ": " << key.Message();
        if (c.status == 0) {
            EXPECT_EQ(increasing, 1u) << c.what;
            Keep(out);
        } else {
            EXPECT_EQ(out, nullptr) << c.what;
            EXPECT_EQ(increasing, 7u) << c.what;
        }
    }
    // A dictionary handle that is a curve fails its check and leaves nothing locked.
    zuHandle* curve = Identity();
    std::vector<double> knots = good;
    zuDoubleList l{2, 3, knots.data()};
    zuHandle* out = nullptr;
    uint32_t increasing = 0;
    // The curve takes the place of the options dictionary and is refused as the wrong kind of
    // handle.
    EXPECT_EQ(zuCreateCurveByKnotPoints(key, &l, curve, &out, &increasing), -103);
    EXPECT_EQ(zuCreateCurveByKnotPoints(key, nullptr, nullptr, &out, &increasing), 13);
    // The flag for increasing knots is a required output, so a null pointer for it is refused.
    EXPECT_EQ(zuCreateCurveByKnotPoints(key, &l, nullptr, &out, nullptr), 13);
    // Evaluates on another thread on purpose. A lock still held by this thread would block that
    // one, whereas a recursive lock would let this thread through and hide the fault.
    std::thread([&] { EXPECT_EQ(At(curve, 0.5), 0.5); }).join();
}

// Identity and discontinuous curves: the discontinuity triple in, read back
// and evaluated; the discontinuous copy takes its settings from the options.
TEST_F(zuCurveCallsTest, IdentityAndDiscontinuity) {
    zuHandle* plain = Identity();
    EXPECT_EQ(Eval(plain, {0.0, 1.0}), (std::vector<double>{0.0, 1.0}));
    zuHandle* d = Dict();
    // The triple is the value at 0, the X of the step and the value at that X.
    const double triple[3] = {0.2, 0.1, 0.3};
    ASSERT_EQ(zuAddDictionaryDoubles(key, d, "Discontinuity", 3, triple), 0);
    zuHandle* stepped = Identity(d);
    // Below the step at 0.1 the curve stays at its first value, so 0.05 gives 0.2. At 0.1 itself
    // it is already on the upper side with 0.3, and from there it runs up to 1 at X 1.
    const std::vector<double> y = Eval(stepped, {0.05, 0.1, 1.0});
    EXPECT_DOUBLE_EQ(y[0], 0.2);
    EXPECT_NEAR(y[1], 0.3, 1e-12);
    EXPECT_NEAR(y[2], 1.0, 1e-12);

    struct Case {
        zuHandle* curve;
        double y0, x1, y1;
    };
    zuHandle* knotted = Knots({0, 0, 0.5, 0.4, 1, 1}, d);
    zuHandle* copied = nullptr;
    // The source curve has the step, but the options given are an empty dictionary, so the copy
    // has none.
    ASSERT_EQ(zuCreateDiscontinuousCurve(key, knotted, Dict(), &copied), 0) << key.Message();
    Keep(copied);
    // The discontinuous copy keeps only the knots: its knot function's value at 0.
    for (const Case& c : {Case{plain, 0, 0, 0}, Case{stepped, 0.2, 0.1, 0.3}, Case{copied, 0, 0, At(copied, 0.0)}}) {
        // Set to -1 before each read, so a value that was not written cannot pass for the expected
        // 0.
        double y0 = -1, x1 = -1, y1 = -1;
        ASSERT_EQ(zuReadCurveDiscontinuity(key, c.curve, &y0, &x1, &y1), 0);
        EXPECT_NEAR(y0, c.y0, 1e-12);
        EXPECT_NEAR(x1, c.x1, 1e-12);
        EXPECT_NEAR(y1, c.y1, 1e-12);
    }
    double v = 5;
    // Two of the three outputs are valid. The 5 must survive, so the pointers have to be checked
    // before the first value is written.
    EXPECT_EQ(zuReadCurveDiscontinuity(key, plain, &v, &v, nullptr), 13);
    EXPECT_EQ(v, 5);
    zuHandle* out = nullptr;
    EXPECT_EQ(zuCreateDiscontinuousCurve(key, d, nullptr, &out), -103);
    EXPECT_EQ(out, nullptr);
}

// Fitted curves: the fit chosen by "doPoly"/"doHermite" and the degrees of
// freedom checked after the end-point constraint.
TEST_F(zuCurveCallsTest, FittedCurves) {
    std::vector<double> points;
    // Eleven samples of x to the power 0.8, from (0, 0) to (1, 1). The curve is smooth and rising,
    // so each kind of fit can come near it.
    for (int i = 0; i <= 10; ++i) points.insert(points.end(), {i / 10.0, std::pow(i / 10.0, 0.8)});
    zuDoubleList list{2, 11, points.data()};
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int32_t>> ints;
        int32_t status;
    };
    // The zero-degree row is accepted and the row with 4097 is refused, so the number given is
    // checked at the upper end while 0 still yields a usable curve.
    const std::vector<Case> cases = {
        {"no options", {}, 0},
        {"doPoly 0", {{"doPoly", 0}}, 0},
        {"both", {{"doPoly", 1}, {"doHermite", 1}}, 0},
        {"free ends, 2 degrees", {{"doPoly", 1}, {"YEndPointsConstrained", 0}, {"DegreesOfFreedom", 2}}, 0},
        {"0 degrees", {{"doPoly", 1}, {"DegreesOfFreedom", 0}}, 0},
        {"4097 degrees", {{"doPoly", 1}, {"DegreesOfFreedom", 4097}}, 26},
    };
    for (const Case& c : cases) {
        zuHandle* d = Dict();
        for (const auto& [k, v] : c.ints) zuAddDictionarySInt32(key, d, k, v);
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateFittedCurve(key, &list, d, &out), c.status) << c.what << ": " << key.Message();
        // A refused row has no curve to evaluate. This follows the status check, so a fit that
        // fails unexpectedly has already been reported.
        if (out == nullptr) continue;
        Keep(out);
        // The middle is compared with 0.5 to the power 0.8, about 0.574. The tolerance of 0.02 is
        // wide enough for the different fits to differ from one another.
        EXPECT_NEAR(At(out, 0.5), std::pow(0.5, 0.8), 0.02) << c.what;
    }
    zuHandle* out = nullptr;
    ASSERT_EQ(zuCreateFittedCurve(key, &list, nullptr, &out), 0);
    Keep(out);
    // Without options the ends are pinned to the samples (0, 0) and (1, 1), far more tightly than
    // the middle, which is a fit.
    EXPECT_NEAR(At(out, 0.0), 0.0, 1e-9);
    EXPECT_NEAR(At(out, 1.0), 1.0, 1e-9);
}

// Cascade order, the inverse within the knot tolerance, and the failures of
// curves that do not rise.
TEST_F(zuCurveCallsTest, CascadeAndInverse) {
    // The curves bend in opposite directions: at 0.5 the first gives 0.25 and the second 0.7. A
    // cascade in the wrong order therefore gives clearly different values.
    zuHandle* a = Knots({0, 0, 0.5, 0.25, 1, 1});
    zuHandle* b = Knots({0, 0, 0.5, 0.7, 1, 1});
    zuHandle* ab = nullptr;
    zuHandle* ba = nullptr;
    zuHandle* aa = nullptr;
    zuHandle* inverse = nullptr;
    zuHandle* withInverse = nullptr;
    ASSERT_EQ(zuCreateCascadeCurve(key, a, b, &ab), 0);
    ASSERT_EQ(zuCreateCascadeCurve(key, b, a, &ba), 0);
    // The same handle in both places must work, so the call has to cope with reaching one curve
    // twice.
    ASSERT_EQ(zuCreateCascadeCurve(key, a, a, &aa), 0);
    ASSERT_EQ(zuCreateInverseCurve(key, a, &inverse), 0);
    // The curve to be inverted is the second argument: the result applies b and then the inverse
    // of a.
    ASSERT_EQ(zuCreateCascadeWithInverseCurve(key, b, a, &withInverse), 0);
    for (zuHandle* h : {ab, ba, aa, inverse, withInverse}) Keep(h);
    // The first argument is applied first. The result is a new curve through knots and not an
    // exact composition, so it is compared within a tolerance.
    EXPECT_NEAR(At(ab, 0.3), At(b, At(a, 0.3)), 0.00015);
    EXPECT_NEAR(At(ba, 0.3), At(a, At(b, 0.3)), 0.00015);
    EXPECT_NEAR(At(aa, 0.5), At(a, 0.25), 0.00015);
    EXPECT_NEAR(At(inverse, 0.25), 0.5, 0.00015);
    for (double x = 0.0; x <= 1.0; x += 0.05) {
        EXPECT_NEAR(At(inverse, At(a, x)), x, 0.00015) << x;
        // Applying a to the result must cancel the inverse and leave b, which checks the call
        // without using the inverse curve made above.
        EXPECT_NEAR(At(a, At(withInverse, x)), At(b, x), 0.00015) << x;
    }

    // Level at 0.5 between X 0.4 and 0.6, so the Y value 0.5 belongs to more than one X and has no
    // single inverse.
    zuHandle* flat = Knots({0, 0, 0.4, 0.5, 0.6, 0.5, 1, 1});
    zuHandle* d = Dict();
    const double triple[3] = {0.0, 0.1, 0.3};
    zuAddDictionaryDoubles(key, d, "Discontinuity", 3, triple);
    // The first knot lies at the X and Y of the step, (0.1, 0.3), and the curve then falls to 0.2.
    // The next curve falls in the same way but has no step.
    zuHandle* steppedFalling = Knots({0.1, 0.3, 0.5, 0.2, 1, 1}, d);
    zuHandle* falling = Knots({0, 0.3, 0.5, 0.2, 1, 1});
    struct Case {
        const char* what;
        std::function<int32_t(zuHandle**)> call;
        int32_t status;
    };
    // A falling curve has no inverse here, yet it may come first in a cascade. With a step added
    // the same shape is refused there, and with another status: 23 in place of 24.
    const std::vector<Case> cases = {
        {"inverse of flat", [&](zuHandle** o) { return zuCreateInverseCurve(key, flat, o); }, 24},
        {"inverse of falling", [&](zuHandle** o) { return zuCreateInverseCurve(key, falling, o); }, 24},
        {"with inverse of flat", [&](zuHandle** o) { return zuCreateCascadeWithInverseCurve(key, a, flat, o); }, 24},
        {"stepped falling first", [&](zuHandle** o) { return zuCreateCascadeCurve(key, steppedFalling, a, o); }, 23},
        {"falling first", [&](zuHandle** o) { return zuCreateCascadeCurve(key, falling, a, o); }, 0},
        {"dictionary as curve", [&](zuHandle** o) { return zuCreateCascadeCurve(key, a, d, o); }, -103},
        {"null second", [&](zuHandle** o) { return zuCreateCascadeCurve(key, a, nullptr, o); }, 13},
    };
    for (const Case& c : cases) {
        zuHandle* out = nullptr;
        EXPECT_EQ(c.call(&out), c.status) << c.what << ": " << key.Message();
        Keep(out);
        // Ties the two results together: a handle exists exactly when the status is 0.
        EXPECT_EQ(out == nullptr, c.status != 0) << c.what;
    }
}

// Evaluation: values, tone value increase, the output list's room and the
// null checks; knot-point previews and the knot range.
TEST_F(zuCurveCallsTest, EvaluationAndKnotRange) {
    zuHandle* identity = Identity();
    zuHandle* tvi = Dict();
    zuAddDictionarySInt32(key, tvi, "TVI", 1);
    zuHandle* tvi2 = Dict();
    zuAddDictionarySInt32(key, tvi2, "TVI", 2);
    // Type 1 gives the increase over the input, so an identity curve yields 0 at both ends. Type 2
    // leaves the curve's own values for these inputs.
    EXPECT_EQ(Eval(identity, {0.0, 1.0}, tvi), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(Eval(identity, {0.25, 1.0}, tvi2), (std::vector<double>{0.25, 1.0}));

    std::vector<double> x{0.2, 0.4}, y{-1, -1, -1};
    // Both outputs use the same three doubles but claim different room. The larger one shows that
    // the spare third value is left at -1.
    zuDoubleList in{1, 2, x.data()}, roomy{1, 3, y.data()}, tight{1, 1, y.data()};
    uint32_t flag = 7;
    ASSERT_EQ(zuEvalCurve(key, identity, nullptr, &in, nullptr, &roomy, &flag), 0);
    EXPECT_EQ(y, (std::vector<double>{0.2, 0.4, -1}));
    EXPECT_EQ(zuEvalCurve(key, identity, nullptr, &in, nullptr, &tight, &flag), -104);
    EXPECT_EQ(key.Message(), "outYPoints: too few points");
    EXPECT_EQ(zuEvalCurve(key, identity, nullptr, &in, nullptr, &roomy, nullptr), 13);
    EXPECT_EQ(key.Message(), "Invalid NULL parameter");

    // One knot point leaves the curve as it is; none with a data pointer passes.
    std::vector<double> one{0.5, 0.2};
    // The second list has no points but does have a data pointer, so the two rows cover a single
    // knot and an empty list.
    zuDoubleList oneKnot{2, 1, one.data()}, noKnots{2, 0, one.data()};
    EXPECT_EQ(Eval(identity, {0.5}, nullptr, &oneKnot), (std::vector<double>{0.5}));
    EXPECT_EQ(Eval(identity, {0.5}, nullptr, &noKnots), (std::vector<double>{0.5}));
    // A change preview equals the changed curve.
    std::vector<double> change{0.25, 0, 0.5, 0.1, 0.75, 0};
    zuDoubleList changeKnots{2, 3, change.data()};
    zuHandle* changed = nullptr;
    // The knots' Y values are changes added to the curve, not new values: 0.1 at X 0.5 turns the
    // identity's 0.5 into 0.6. The source curve is left as it was, which the last check of this
    // group confirms.
    ASSERT_EQ(zuCreateChangedCurveByKnotPoints(key, identity, &changeKnots, &changed, &flag), 0);
    Keep(changed);
    EXPECT_EQ(flag, 1u);
    // Passing the change knots to the evaluation gives the same value as first making the changed
    // curve, without creating a handle.
    EXPECT_NEAR(Eval(identity, {0.5}, nullptr, &changeKnots)[0], At(changed, 0.5), 1e-12);
    EXPECT_NEAR(At(changed, 0.5), 0.6, 1e-9);
    EXPECT_EQ(At(identity, 0.5), 0.5);

    // Knot ranges: indices with neighbours only.
    zuHandle* g = Knots({0, 0, 0.3, 0.2, 0.6, 0.55, 1, 1});
    std::vector<double> four{0.2, 0, 0.4, 0, 0.6, 0, 0.8, 0}, two{0.2, 0, 0.4, 0};
    zuDoubleList fourKnots{2, 4, four.data()}, twoKnots{2, 2, two.data()};
    double low = 0, high = 0;
    uint32_t found = 0;
    // Two knots cannot give an inner one with a neighbour on each side, so the list itself is
    // refused, before the index matters.
    EXPECT_EQ(zuEvalKnotPointRange(key, g, &twoKnots, 1, nullptr, &low, &high, &found), -104);
    for (uint32_t index : {0u, 1u, 2u, 3u}) {
        // Of four knots the indices 1 and 2 lie between two others. The first and last lack a
        // neighbour on one side and give 27.
        const int32_t expected = index == 1 || index == 2 ? 0 : 27;
        EXPECT_EQ(zuEvalKnotPointRange(key, g, &fourKnots, index, nullptr, &low, &high, &found), expected) << index;
    }
    std::vector<double> three{0.25, 0, 0.5, 0, 0.75, 0};
    zuDoubleList threeKnots{2, 3, three.data()};
    ASSERT_EQ(zuEvalKnotPointRange(key, g, &threeKnots, 1, nullptr, &low, &high, &found), 0);
    EXPECT_EQ(found, 1u);
    // The limits are offsets from the curve's present value at the knot, not absolute Y values.
    // Moving the knot down may not pass the left neighbour at 0.25, and moving it up may not pass
    // the right one at 0.75. An offset of 0 is always within the range.
    EXPECT_LE(At(g, 0.25) - At(g, 0.5), low + 1e-12);
    EXPECT_LE(low, 0.0);
    EXPECT_GE(high, 0.0);
    EXPECT_LE(high, At(g, 0.75) - At(g, 0.5) + 1e-12);
}

// Curve files: save, load, save gives the same bytes; an existing file is
// replaced, the files beside it left alone; the path faults.
TEST_F(zuCurveCallsTest, CurveFiles) {
    zuHandle* d = Dict();
    const double triple[3] = {0.05, 0.1, 0.2};
    zuAddDictionaryDoubles(key, d, "Discontinuity", 3, triple);
    zuAddDictionaryDouble(key, d, "HighlightContrast", 0.4);
    // The knots begin at the step's own point (0.1, 0.2), and a contrast is set too, so the saved
    // file has to carry more than plain knots.
    zuHandle* curve = Knots({0.1, 0.2, 0.35, 0.5, 0.7, 0.8, 1, 1}, d);
    const std::string first = Path("a.txt").string(), second = Path("b.txt").string();
    ASSERT_EQ(zuSaveCurve(key, curve, first.c_str()), 0) << key.Message();
    zuHandle* loaded = nullptr;
    ASSERT_EQ(zuLoadCurve(key, first.c_str(), &loaded), 0) << key.Message();
    Keep(loaded);
    ASSERT_EQ(zuSaveCurve(key, loaded, second.c_str()), 0);
    EXPECT_EQ(ReadText(first), ReadText(second));
    // Exact equality at each point: the numbers must go through the text file without losing a
    // bit.
    for (double x = 0.0; x <= 1.0; x += 0.01) EXPECT_EQ(At(loaded, x), At(curve, x)) << x;

    // Replacing: a numbered name beside it is left as it was.
    const fs::path bare = Path("curve");
    std::ofstream(bare) << "old";
    // Occupies the first numbered name next to the target, which the save must leave untouched.
    std::ofstream(Path("curve00001")) << "taken";
    ASSERT_EQ(zuSaveCurve(key, Identity(), bare.string().c_str()), 0) << key.Message();
    EXPECT_EQ(ReadText(Path("curve00001")), "taken");
    // No numbered helper file may remain beside the curve once the save has succeeded.
    EXPECT_FALSE(fs::exists(Path("curve00002")));
    zuHandle* identity = nullptr;
    ASSERT_EQ(zuLoadCurve(key, bare.string().c_str(), &identity), 0);
    Keep(identity);
    EXPECT_EQ(At(identity, 0.3), 0.3);
    // Every numbered name taken: replaced all the same, none written over.
    for (int i = 2; i <= 99; ++i) {
        char name[32];
        // Five digits with leading zeros, so the loop fills curve00002 to curve00099 and, with the
        // file made earlier, takes all the names from 1 to 99.
        std::snprintf(name, sizeof name, "curve%05d", i);
        std::ofstream(Path(name)) << "taken";
    }
    EXPECT_EQ(zuSaveCurve(key, curve, bare.string().c_str()), 0) << key.Message();
    // The same curve was saved to the first file, so equal text proves that the old content was
    // replaced completely.
    EXPECT_EQ(ReadText(bare), ReadText(first));
    EXPECT_EQ(ReadText(Path("curve00099")), "taken");

    std::ofstream(Path("junk.txt")) << "not a dictionary";
    zuHandle* dict = Dict();
    ASSERT_EQ(zuSaveDictionary(key, dict, Path("dict.txt").string().c_str()), 0);
    // A status below zero in a row means that the call merely has to fail with some non-zero
    // status; the message then tells the fault apart.
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t status;
        const char* message;
    };
    // Shared by the load rows and not reset between them. It must stay null from start to end, so
    // each row also confirms those before it.
    zuHandle* out = nullptr;
    // Curves the calls make whose knots hold a value that is not finite
    // (the knot curve reaching 0 from values near the largest double, or
    // from knots a denormal apart): no curve file keeps them.
    zuHandle* huge = Knots({0.25, 0.5, 0.5, 1.7e308});
    // The two X values are the smallest positive double and twice that. Dividing a Y difference
    // near 1e308 by so small a step overflows as well.
    zuHandle* denormal = Knots({5e-324, 1e308, 1e-323, 1e-308});
    const std::vector<Case> cases = {
        {"save a curve reaching past the largest double",
         [&] { return zuSaveCurve(key, huge, Path("c.txt").string().c_str()); }, 27,
         "the curve cannot be stored (\"YKnots\" holds a number that is not finite)"},
        {"save a curve of knots a denormal apart",
         [&] { return zuSaveCurve(key, denormal, Path("c.txt").string().c_str()); }, 27,
         "the curve cannot be stored"},
        {"save such a curve over a file", [&] { return zuSaveCurve(key, huge, first.c_str()); }, 27,
         "the curve cannot be stored"},
        {"save to a folder", [&] { return zuSaveCurve(key, curve, Scratch().string().c_str()); }, 17, "invalid output file path"},
        {"save under a missing folder", [&] { return zuSaveCurve(key, curve, Path("no/c.txt").string().c_str()); }, 17,
         "invalid output file path"},
        {"save where no file can be made", [&] { return zuSaveCurve(key, curve, "/proc/self/curve.txt"); }, 17,
         "Unable to save curve data file."},
        {"save a dictionary", [&] { return zuSaveCurve(key, dict, Path("c.txt").string().c_str()); }, -103,
         "invalid curve object"},
        {"load a folder", [&] { return zuLoadCurve(key, Scratch().string().c_str(), &out); }, 16, "invalid input file path"},
        {"load a missing file", [&] { return zuLoadCurve(key, Path("none").string().c_str(), &out); }, 16,
         "invalid input file path"},
        {"load text", [&] { return zuLoadCurve(key, Path("junk.txt").string().c_str(), &out); }, -1,
         "Unable to read curve data file."},
        {"load another dictionary", [&] { return zuLoadCurve(key, Path("dict.txt").string().c_str(), &out); }, 210000,
         ""},
        {"load without out", [&] { return zuLoadCurve(key, first.c_str(), nullptr); }, 13, ""},
    };
    for (const Case& c : cases) {
        const int32_t status = c.call();
        if (c.status >= 0) EXPECT_EQ(status, c.status) << c.what;
        else EXPECT_NE(status, 0) << c.what;
        EXPECT_NE(key.Message().find(c.message), std::string::npos) << c.what << ": " << key.Message();
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // Several rows aim at this name and all are refused, so not even an empty or partial file may
    // be left behind.
    EXPECT_FALSE(fs::exists(Path("c.txt")));
    // One row tried to save over the first file. Its twin, written earlier from the loaded curve,
    // serves as the copy to compare with.
    EXPECT_EQ(ReadText(first), ReadText(second)) << "a refused save changed the file";
}

// Threads: eight threads with their own keys build, chain and evaluate the
// same curves and agree with one thread; crossed cascades complete.
TEST_F(zuCurveCallsTest, Threads) {
    zuHandle* a = Knots({0, 0, 0.5, 0.25, 1, 1});
    zuHandle* b = Knots({0, 0, 0.5, 0.7, 1, 1});
    // Runs in each thread on the two shared curves, with its own key and its own result curves,
    // and returns six values: three of the cascade, then three of the cascade with inverse.
    const auto work = [&](zuHandle* first, zuHandle* second) {
        zuTestKey own;
        std::vector<double> values;
        for (int round = 0; round < 4; ++round) {
            zuHandle* c = nullptr;
            zuHandle* w = nullptr;
            if (zuCreateCascadeCurve(own, first, second, &c) != 0) return values;
            if (zuCreateCascadeWithInverseCurve(own, first, second, &w) != 0) return values;
            std::vector<double> x{0.1, 0.5, 0.9}, y(6);
            // The two outputs are the halves of one vector, so a single comparison covers both
            // curves.
            zuDoubleList in{1, 3, x.data()}, out{1, 3, y.data()}, out2{1, 3, y.data() + 3};
            uint32_t flag = 0;
            zuEvalCurve(own, c, nullptr, &in, nullptr, &out, &flag);
            zuEvalCurve(own, w, nullptr, &in, nullptr, &out2, &flag);
            zuRelease(c);
            zuRelease(w);
            // The first round sets the values that later rounds must repeat exactly. A difference
            // returns an empty vector, which cannot equal the six expected values.
            if (round == 0) values = y;
            else if (values != y) return std::vector<double>();
        }
        return values;
    };
    // Worked out on one thread before the others start, once for each order of the two curves.
    const std::vector<double> alone = work(a, b), crossedAlone = work(b, a);
    // Makes sure the reference run itself worked; otherwise empty results from the threads could
    // match an empty reference.
    ASSERT_EQ(alone.size(), 6u);
    std::vector<std::future<std::vector<double>>> runs;
    // Even threads use the order a, b and odd ones b, a, so the calls reach the shared curves from
    // opposite ends at the same time. The async policy is needed: a deferred task would not run in
    // parallel, and wait_for would not report it as ready.
    for (int t = 0; t < 8; ++t)
        runs.push_back(std::async(std::launch::async, [&, t] { return t % 2 == 0 ? work(a, b) : work(b, a); }));
    for (int t = 0; t < 8; ++t) {
        ASSERT_EQ(runs[t].wait_for(std::chrono::minutes(2)), std::future_status::ready) << "thread " << t;
        // Compared bit for bit, as the same inputs must give the same doubles whatever the other
        // threads do.
        EXPECT_EQ(runs[t].get(), t % 2 == 0 ? alone : crossedAlone) << "thread " << t;
    }
}

}  // namespace
