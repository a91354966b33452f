// Tone-value curve calls: EDA curves from densities and models, the adjusted
// EDA target, the unimplemented EDA transfer curve, and the spot-colour tone
// value curves of a model's extra channels.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "zuCurveTestSupport.h"

namespace {

class zuToneCurveCallsTest : public zuCurveTestBase {};

// The spatial EDA values by Murray-Davies, the list checks, and results that
// are handed out only when the whole call succeeded.
TEST_F(zuToneCurveCallsTest, SpatialEDA) {
    // A row with badOptions passes a curve handle where the options dictionary belongs;
    // shortDiscontinuity passes a dictionary whose "Discontinuity" array has two numbers.
    struct Case {
        const char* what;
        std::vector<double> tints, tintDensities, solidDensities;
        uint32_t solidChannels;
        bool badOptions, shortDiscontinuity;
        int32_t status;
        const char* message;
    };
    // Tint 0 is the paper patch and gives the paper density 0.1. Each tint has its own solid
    // density, and the middle tint and the last one are measured against different solids (1.5 and
    // 1.3).
    const std::vector<double> t{0, 0.5, 1}, td{0.1, 0.5, 1.3}, sd{1.5, 1.5, 1.3};
    const std::vector<Case> cases = {
        {"good", t, td, sd, 1, false, false, 0, ""},
        {"no paper patch", {0.2, 0.5, 1}, td, sd, 1, false, false, 27, "Attempt to Average an empty Vector"},
        {"one tint", {0}, {0.1}, {1.5}, 1, false, false, -104, "inTintValues: invalid number of points, at least 2 required"},
        {"two-channel solids", t, td, {1.5, 1.5, 1.5, 1.5, 1.3, 1.3}, 2, false, false, -104,
         "inSolidDensity: invalid number of channels, 1 required"},
        {"curve as options", t, td, sd, 1, true, false, -103, ""},
        {"fit refused after the densities", t, td, sd, 1, false, true, 27, "Discontinuity array must have 3 doubles"},
    };
    for (const Case& c : cases) {
        // The rows are const while the lists hold pointers to writable doubles, so each call works
        // on copies. The results start at -1 to show whether they were written.
        std::vector<double> tints = c.tints, tintD = c.tintDensities, solidD = c.solidDensities, eda(3, -1.0);
        const uint32_t n = static_cast<uint32_t>(tints.size());
        // A list is {channels, count, data}. The count of solids follows from the channels: six
        // numbers in two channels are three patches, so that row differs from the tints in its
        // channels and not in its count.
        zuDoubleList tl{1, n, tints.data()}, tdl{1, n, tintD.data()},
            sdl{c.solidChannels, static_cast<uint32_t>(solidD.size() / c.solidChannels), solidD.data()}, el{1, n, eda.data()};
        zuDoubleList* out = &el;
        zuHandle* options = nullptr;
        if (c.badOptions) options = Knots({0, 0, 1, 1});
        if (c.shortDiscontinuity) {
            options = Dict();
            const double two[2] = {0, 0.1};
            zuAddDictionaryDoubles(key, options, "Discontinuity", 2, two);
        }
        double paper = -1, solid = -1;
        zuHandle* curve = nullptr;
        // The output list is passed as the address of a pointer, so the call can be given a place
        // that exists but holds null, as the last check of this test does.
        EXPECT_EQ(zuCreateEDACurveSpatial(key, &tl, &tdl, &sdl, nullptr, options, &paper, &solid, &out, &curve), c.status)
            << c.what;
        EXPECT_NE(key.Message().find(c.message), std::string::npos) << c.what << ": " << key.Message();
        if (c.status != 0) {
            // The fit fails after the densities have been computed, so this is where a result
            // written too early would show.
            EXPECT_EQ(paper, -1) << c.what;
            EXPECT_EQ(solid, -1) << c.what;
            EXPECT_EQ(eda, std::vector<double>(3, -1.0)) << c.what;
            EXPECT_EQ(curve, nullptr) << c.what;
            continue;
        }
        Keep(curve);
        EXPECT_DOUBLE_EQ(paper, 0.1);
        // The solid density handed out is the mean of the three solids, (1.5 + 1.5 + 1.3) / 3 =
        // 1.4333, although each tint is computed with its own.
        EXPECT_NEAR(solid, 4.3 / 3.0, 1e-12);
        EXPECT_EQ(eda[0], 0.0);
        EXPECT_NEAR(eda[1], 0.6268, 0.00005);
        // With paper 0.1, tint 0.5 and solid 1.5 this is (1 - 10^-0.4) / (1 - 10^-1.4) = 0.6019 /
        // 0.9602 = 0.6268. The mean solid would give a slightly different value, which the tight
        // tolerance catches.
        EXPECT_NEAR(eda[1], (1 - std::pow(10, 0.1 - 0.5)) / (1 - std::pow(10, 0.1 - 1.5)), 1e-12);
        // The last tint has the density of its own solid, 1.3, so the quotient is 1.
        EXPECT_NEAR(eda[2], 1.0, 1e-12);
        const std::vector<double> y = Eval(curve, {0.0, 1.0});
        EXPECT_NEAR(y[0], 0.0, 1e-9);
        EXPECT_NEAR(y[1], 1.0, 1e-9);
    }
    // The place for the output list is valid but the list in it is null, which is refused with 13
    // like a missing argument.
    zuDoubleList* nullList = nullptr;
    double paper = 0, solid = 0;
    zuHandle* curve = nullptr;
    std::vector<double> t3 = t;
    zuDoubleList tl{1, 3, t3.data()};
    EXPECT_EQ(zuCreateEDACurveSpatial(key, &tl, &tl, &tl, nullptr, nullptr, &paper, &solid, &nullList, &curve), 13);
}

// EDA curves of a measured chart: the channel index checked against the
// chart, the discontinuity applied, the fit options of the caller not passed
// on.
TEST_F(zuToneCurveCallsTest, ChartEDA) {
    std::ostringstream t;
    t << "CGATS.17\nNUMBER_OF_FIELDS 41\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    for (int w = 380; w <= 730; w += 10) t << " SPECTRAL_NM" << w;
    t << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 10\nBEGIN_DATA\n";
    // Cyan has a full ramp with the paper at 0, magenta and yellow have just a solid, and black
    // has 50, 100 and 25 in that order, so the call on channel 3 must not depend on patches being
    // sorted. The ten rows have to match NUMBER_OF_SETS above.
    const struct {
        const char* device;
        double r;
    } patches[] = {{"0 0 0 0", 0.8},   {"25 0 0 0", 0.5},  {"50 0 0 0", 0.3},  {"75 0 0 0", 0.18},
                   {"100 0 0 0", 0.1}, {"0 100 0 0", 0.2}, {"0 0 100 0", 0.7}, {"0 0 0 50", 0.2},
                   {"0 0 0 100", 0.05}, {"0 0 0 25", 0.4}};
    int id = 0;
    for (const auto& p : patches) {
        t << "P" << ++id << ' ' << p.device;
        for (int i = 0; i < 36; ++i) t << ' ' << p.r;
        t << '\n';
    }
    t << "END_DATA\n";
    // The stream closes at the end of the statement, so the chart is complete on disk before it is
    // loaded.
    std::ofstream(Path("strip.txt")) << t.str();
    zuHandle* chart = nullptr;
    ASSERT_EQ(zuLoadDensityChartData(key, Path("strip.txt").string().c_str(), 0, &chart), 0) << key.Message();
    Keep(chart);
    zuHandle* plain = nullptr;
    ASSERT_EQ(zuCreateEDACurve(key, chart, 0, nullptr, &plain), 0) << key.Message();
    Keep(plain);
    // These entries would steer the fit if they reached it. The comparison below is exact, so even
    // a small effect of one of them on the curve fails the test.
    zuHandle* fitOptions = Dict();
    zuAddDictionarySInt32(key, fitOptions, "doHermite", 1);
    zuAddDictionarySInt32(key, fitOptions, "EDASmoothing", 3);
    zuAddDictionarySInt32(key, fitOptions, "EDACurveUseMaxWLDensity", 2);
    zuHandle* same = nullptr;
    ASSERT_EQ(zuCreateEDACurve(key, chart, 0, fitOptions, &same), 0) << key.Message();
    Keep(same);
    const std::vector<double> x{0.0, 0.1, 0.25, 0.5, 0.8, 1.0};
    EXPECT_EQ(Eval(plain, x), Eval(same, x));
    zuHandle* stepped = Dict();
    const double triple[3] = {0.0, 0.05, 0.04};
    zuAddDictionaryDoubles(key, stepped, "Discontinuity", 3, triple);
    zuHandle* late = nullptr;
    ASSERT_EQ(zuCreateEDACurve(key, chart, 0, stepped, &late), 0) << key.Message();
    Keep(late);
    // The second number of the triple is 0.05, and the curve has to be exactly 0 just below it, at
    // 0.049.
    EXPECT_EQ(Eval(late, {0.0, 0.049}), (std::vector<double>{0.0, 0.0}));
    zuHandle* last = nullptr;
    // The four device channels are numbered 0 to 3, so 3 is the last one accepted and 4 is the
    // first one refused.
    EXPECT_EQ(zuCreateEDACurve(key, chart, 3, nullptr, &last), 0) << key.Message();
    Keep(last);
    zuHandle* out = nullptr;
    EXPECT_EQ(zuCreateEDACurve(key, chart, 4, nullptr, &out), 27);
    EXPECT_NE(key.Message().find("qvCreateEDACurve with uChannel greater than number channels in the densityChart"),
              std::string::npos);
    zuHandle* shortStep = Dict();
    // The first two numbers of the same triple are passed, so the array differs from the accepted
    // one in its length alone.
    zuAddDictionaryDoubles(key, shortStep, "Discontinuity", 2, triple);
    EXPECT_EQ(zuCreateEDACurve(key, chart, 0, shortStep, &out), 27);
    EXPECT_NE(key.Message().find("Discontinuity array must have 3 doubles"), std::string::npos);
    // Neither of the two refused calls may have written a handle.
    EXPECT_EQ(out, nullptr);
}

// Model EDA curves ignore the caller's options; the adjusted target; the EDA
// transfer curve is not implemented; crossed adjusted targets on two
// threads complete.
TEST_F(zuToneCurveCallsTest, ModelEDAAndAdjustedTarget) {
    zuHandle* cmyk = Model({0, 1, 2, 3});
    zuHandle* plain = nullptr;
    zuHandle* withOptions = nullptr;
    zuHandle* d = Dict();
    zuAddDictionarySInt32(key, d, "EDAColorimetricCurveUseMethod", 1);
    ASSERT_EQ(zuCreateEDAColorimetricCurve(key, cmyk, 1, nullptr, &plain), 0) << key.Message();
    ASSERT_EQ(zuCreateEDAColorimetricCurve(key, cmyk, 1, d, &withOptions), 0) << key.Message();
    Keep(plain);
    Keep(withOptions);
    const std::vector<double> x{0.0, 0.1, 0.3, 0.5, 0.8, 1.0};
    // The curves are compared exactly, so the option must have had no influence at all.
    EXPECT_EQ(Eval(plain, x), Eval(withOptions, x));

    zuHandle* target = Knots({0, 0, 0.2, 0.3, 0.5, 0.6, 1, 1});
    zuHandle* measured = Knots({0, 0, 0.5, 0.55, 1, 1});
    zuHandle* adjusted = nullptr;
    ASSERT_EQ(zuCreateAdjustedEDATargetCurve(key, target, measured, nullptr, &adjusted), 0) << key.Message();
    Keep(adjusted);
    // The adjusted curve has to give the target's values exactly, even though the measured curve
    // has other knots.
    EXPECT_EQ(Eval(adjusted, x), Eval(target, x));

    // The address of the key is merely a recognisable value that is not null. It shows that the
    // call leaves the output as it was and does not even clear it.
    zuHandle* out = reinterpret_cast<zuHandle*>(&key);
    EXPECT_EQ(zuCreateTransferCurveByEDA(key, target, measured, plain, &out), 11);
    EXPECT_EQ(out, reinterpret_cast<zuHandle*>(&key));
    EXPECT_EQ(key.Message(), "");
    // A dictionary in place of the second curve gives -103 and not 11, so the handle types are
    // checked before the call reports that it is not implemented.
    EXPECT_EQ(zuCreateTransferCurveByEDA(key, target, d, plain, &out), -103);

    // Each thread uses its own key but shares both curves. One passes (target, measured) and the
    // other (measured, target); a call that locked its curves in argument order could leave each
    // thread waiting for the curve the other holds.
    const auto run = [&](zuHandle* a, zuHandle* b) {
        zuTestKey own;
        for (int i = 0; i < 30; ++i) {
            zuHandle* o = nullptr;
            if (zuCreateAdjustedEDATargetCurve(own, a, b, nullptr, &o) != 0) return false;
            zuRelease(o);
        }
        return true;
    };
    auto one = std::async(std::launch::async, run, target, measured);
    auto two = std::async(std::launch::async, run, measured, target);
    ASSERT_EQ(one.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    ASSERT_EQ(two.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_TRUE(one.get());
    EXPECT_TRUE(two.get());
}

// Spot-colour tone value curves: one per channel from the fifth, through
// (0, 0) and (1, 1); the counted checks leave the caller's list untouched.
TEST_F(zuToneCurveCallsTest, SCTVCurves) {
    // Seven channels leave 7 - 4 = 3 curves to make, while four channels leave none and are
    // refused.
    zuHandle* seven = Model({0, 1, 2, 3, 4, 5, 6});
    zuHandle* four = Model({0, 1, 2, 3});
    zuHandle* marker = reinterpret_cast<zuHandle*>(&key);
    // Here count is what the list claims to hold; the array behind it has five places in each row,
    // and array = false passes null instead.
    struct Case {
        const char* what;
        zuHandle* model;
        uint32_t count;
        bool array;
        int32_t status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"four channels", four, 5, true, 13, "Number of Channels should be greater than 4"},
        {"two for three", seven, 2, true, 13,
         "Number of output curves should be greateer than the number of channels minus 4"},
        {"no array", seven, 3, false, 13, ""},
        {"five for three", seven, 5, true, 0, ""},
    };
    zuLogCapture log;
    for (const Case& c : cases) {
        std::vector<zuHandle*> slots(5, marker);
        zuHandleList list{c.count, 0, c.array ? slots.data() : nullptr};
        // Emptied for each row, so the line counts below belong to this call alone.
        log.Clear();
        EXPECT_EQ(zuCreateSCTVCurves(key, c.model, nullptr, &list), c.status) << c.what;
        EXPECT_NE(key.Message().find(c.message), std::string::npos) << c.what << ": " << key.Message();
        if (c.status != 0) {
            EXPECT_EQ(slots, std::vector<zuHandle*>(5, marker)) << c.what;
            // A refusal is logged in exactly one line, under a name without the final s; the
            // search text has to keep that spelling.
            EXPECT_EQ(log.Starting("zuCreateSCTVCurve (err = 13)").size(), 1u) << c.what;
            continue;
        }
        // The call fills the first three places of a list that is longer than needed and leaves
        // the surplus ones as they were.
        EXPECT_EQ(slots[3], marker);
        EXPECT_EQ(slots[4], marker);
        for (int i = 0; i < 3; ++i) {
            Keep(slots[i]);
            const std::vector<double> y = Eval(slots[i], {0.0, 0.5, 1.0});
            // The ends are fixed, but the middle value depends on the model, so it is just
            // required to lie strictly between 0 and 1.
            EXPECT_NEAR(y[0], 0.0, 1e-9) << i;
            EXPECT_GT(y[1], 0.0) << i;
            EXPECT_LT(y[1], 1.0) << i;
            EXPECT_NEAR(y[2], 1.0, 1e-9) << i;
        }
        int named = 0;
        for (const zuLogCapture::Line& l : log.Lines()) named += l.text.find("zuCreateSCTVCurves") != std::string::npos;
        // At least one line naming the call is expected for each of the three curves; further
        // lines are allowed.
        EXPECT_GE(named, 3);
    }
    // Five channels are the smallest model accepted, with 5 - 4 = 1 curve. An empty dictionary is
    // accepted as options, while a model in that place gives -103.
    zuHandle* five = Model({0, 1, 2, 3, 4});
    zuHandle* only = nullptr;
    zuHandleList one{1, 0, &only};
    ASSERT_EQ(zuCreateSCTVCurves(key, five, Dict(), &one), 0);
    Keep(only);
    zuHandleList none{1, 0, &only};
    EXPECT_EQ(zuCreateSCTVCurves(key, five, five, &none), -103);
}

}  // namespace
