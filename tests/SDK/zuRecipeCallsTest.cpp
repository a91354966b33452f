// Recipe generator calls: creation and update statuses, recipe queries with
// and without fixed channels, the sub-gamut preview, and the spot model call.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuCurve.h"
#include "zuTestSupport.h"

namespace {

// Handles passed to Keep are released in TearDown, which also runs when an ASSERT leaves a test
// early. They go in the order they were kept, so a model is released before the generator made
// from it.
class zuRecipeCallsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
    }
    // Null is passed through without being stored, so the result of a failed creation can be
    // handed in directly. Keep a handle once only, since a second entry would release it twice.
    zuHandle* Keep(zuHandle* h) {
        if (h) handles_.push_back(h);
        return h;
    }
    // The analytic test model of the colorant codes.
    zuHandle* Model(std::vector<uint32_t> codes) {
        // The list borrows the storage of the by-value parameter, which lives until this function
        // returns and so outlasts the call.
        zuUInt32List list{static_cast<uint32_t>(codes.size()), 1, codes.data()};
        zuHandle* h = nullptr;
        // ASSERT can't be used in a function that returns a value, so a failed creation is
        // recorded and the test carries on with a null handle.
        EXPECT_EQ(zuCreateTestForwardModel(key, &list, &h), 0) << key.Message();
        return Keep(h);
    }
    std::vector<double> Eval(zuHandle* model, std::vector<double> device, uint32_t channels) {
        // The device values are packed row by row: 12 values for 4 channels are 3 points and give
        // 9 output values. The channel count must be nonzero and divide the size, or the trailing
        // values are left out.
        const uint32_t points = static_cast<uint32_t>(device.size() / channels);
        std::vector<double> out(points * 3, -1);
        zuDoubleList in{channels, points, device.data()}, o{3, points, out.data()};
        EXPECT_EQ(zuEvalForwardModel(key, model, &in, &o), 0) << key.Message();
        return out;
    }
    // Options for a search without gamut mapping, relative to the model's paper.
    zuHandle* Options(zuHandle* model, uint32_t channels, int32_t list) {
        zuHandle* d = nullptr;
        EXPECT_EQ(zuCreateDictionary(key, &d), 0);
        Keep(d);
        // Zero ink on each channel is one point, and its three values are what the white point
        // entry below takes. The channel count therefore has to be that of the model.
        const std::vector<double> paper = Eval(model, std::vector<double>(channels, 0.0), channels);
        EXPECT_EQ(zuAddDictionarySInt32(key, d, "RecipeGamutTechnique", 0), 0);
        EXPECT_EQ(zuAddDictionarySInt32(key, d, "SpecifySubGamutList", list), 0);
        EXPECT_EQ(zuAddDictionaryDoubles(key, d, "SpotValuesMediaWhitePoint", 3, paper.data()), 0);
        return d;
    }
    // x1 and y1 decide whether the generator accepts the curve: Curve(0.0, 0.0) passes, while
    // Curve(0.1, 0.2) is refused as discontinuous with 27.
    zuHandle* Curve(double x1, double y1) {
        return Keep(zuNewHandle(std::make_unique<zuCurve>(new qvCurve(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, x1,
                                                                      y1, 1.0)),
                                "test"));
    }

    // One key serves all calls of a test, so its message has to be read before the next call is
    // made with it.
    zuTestKey key;
    std::vector<zuHandle*> handles_;
};

// Creation and update: every fault of a model, options or generator handle
// reads as 13; the curve list's own messages; a failed preparation hands
// out no handle.
TEST_F(zuRecipeCallsTest, CreationAndUpdateStatuses) {
    zuHandle* cmyk = Model({0, 1, 2, 3});
    zuHandle* options = Options(cmyk, 4, 2);
    zuHandle* straight = Curve(0.0, 0.0);
    zuHandle* stepped = Curve(0.1, 0.2);
    // The marker is a non-null address that is no handle. It only shows whether a call wrote to
    // its output, and must never be kept or released.
    zuHandle* marker = reinterpret_cast<zuHandle*>(&key);
    zuHandle* three[3] = {straight, straight, straight};
    // The bad entry stands second in this list and in the two after it, so a valid curve comes
    // before the one that is refused.
    zuHandle* secondNull[4] = {straight, nullptr, straight, straight};
    zuHandle* discontinuous[4] = {straight, stepped, straight, straight};
    zuHandle* wrongType[4] = {straight, options, straight, straight};
    const zuHandleList threeCurves{3, 0, three}, noValues{4, 0, nullptr}, withNull{4, 0, secondNull},
        withStep{4, 0, discontinuous}, withDictionary{4, 0, wrongType};
    // An empty message means the key must hold no text at all; otherwise the text has to occur
    // somewhere in the key's message.
    struct Row {
        const char* what;
        zuHandle* model;
        zuHandle* options;
        const zuHandleList* curves;
        int32_t status;
        const char* message;
    };
    const Row rows[] = {
        {"null model", nullptr, options, nullptr, 13, ""},
        {"curve as model", straight, options, nullptr, 13, ""},
        {"null options", cmyk, nullptr, nullptr, 13, ""},
        {"model as options", cmyk, cmyk, nullptr, 13, ""},
        {"three curves for four channels", cmyk, options, &threeCurves, 13,
         "mismatch of number of curves to forward model channels"},
        {"curve list without values", cmyk, options, &noValues, 13, "invalid data pointer in curves object"},
        {"second curve null", cmyk, options, &withNull, -102, "invalid curve"},
        {"dictionary as curve", cmyk, options, &withDictionary, -103, "invalid curve"},
        {"discontinuous curve", cmyk, options, &withStep, 27,
         "Use of discontinuous Ink Space Curves is not allowed in a spot recipe generator"},
    };
    // The count is taken once the handles for the table exist, so a refusal that leaves a handle
    // behind shows up as a higher number.
    const int64_t live = zuLiveHandles();
    for (const Row& r : rows) {
        zuHandle* out = marker;
        EXPECT_EQ(zuCreateInkSpaceRecipeGenerator(key, r.model, r.options, r.curves, &out), r.status) << r.what;
        EXPECT_NE(key.Message().find(r.message), std::string::npos) << r.what << ": " << key.Message();
        // Searching for an empty string always succeeds, so the rows without a message need this
        // exact comparison.
        if (r.message[0] == '\0') { EXPECT_EQ(key.Message(), "") << r.what; }
        EXPECT_EQ(out, marker) << r.what;
        EXPECT_EQ(zuLiveHandles(), live) << r.what;
    }

    // The curves locked before a refused one are unlocked again: another
    // thread can take the first curve's lock.
    {
        zuHandle* out = marker;
        EXPECT_EQ(zuCreateInkSpaceRecipeGenerator(key, cmyk, options, &withNull, &out), -102);
        zuObject* first = zuHandleObject<zuCurve>(straight);
        // The promise is shared with the thread because a thread stuck on the lock would outlive
        // this block, and must not be left with a dangling promise.
        auto taken = std::make_shared<std::promise<void>>();
        std::future<void> done = taken->get_future();
        // The lock is tried from another thread because a lock that lets its holder in again would
        // prove nothing here. The thread is detached, since a join would hang for good on a curve
        // left locked; the timed wait below turns that into a failed check.
        std::thread([first, taken] {
            first->Lock();
            first->Unlock();
            taken->set_value();
        }).detach();
        EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }

    // The outer call logs after the inner one, with its status.
    zuLogCapture log;
    zuHandle* out = marker;
    EXPECT_EQ(zuCreateRecipeGenerator(key, cmyk, nullptr, &out), 13);
    std::vector<zuLogCapture::Line> lines;
    // The capture may hold other lines too, so only those that start with "zuCreate" are kept, in
    // their logged order.
    for (const zuLogCapture::Line& l : log.Lines())
        if (l.text.compare(0, 8, "zuCreate") == 0) lines.push_back(l);
    // This has to be an ASSERT, because the next two lines index the vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "zuCreateInkSpaceRecipeGenerator (err = 13)");
    EXPECT_EQ(lines[1].text, "zuCreateRecipeGenerator (err = 13)");
    EXPECT_EQ(zuCreateRecipeGenerator(key, nullptr, options, &out), 13);
    EXPECT_EQ(out, marker);

    // A generator with straight curves; updates.
    zuHandle* four[4] = {straight, straight, straight, straight};
    const zuHandleList curves{4, 0, four};
    zuHandle* generator = nullptr;
    ASSERT_EQ(zuCreateInkSpaceRecipeGenerator(key, cmyk, options, &curves, &generator), 0) << key.Message();
    Keep(generator);
    EXPECT_EQ(zuUpdateRecipeGenerator(key, options, generator), 0) << key.Message();
    EXPECT_EQ(zuUpdateRecipeGenerator(key, options, nullptr), 13);
    EXPECT_EQ(zuUpdateRecipeGenerator(key, nullptr, nullptr), 13);
    EXPECT_EQ(zuUpdateRecipeGenerator(key, nullptr, generator), 13);
    // A handle of the wrong type in the generator's place gives 13 here, whereas the recipe calls
    // answer -103 for the same mistake.
    EXPECT_EQ(zuUpdateRecipeGenerator(key, options, cmyk), 13);
    EXPECT_EQ(key.Message(), "");
}

// Recipes of model colours come back; the predicted Lab is the model's
// colour of the recipe; a fixed channel holds exactly; rows wider than three
// keep their further values.
TEST_F(zuRecipeCallsTest, RecipesOfModelColours) {
    zuHandle* cmyk = Model({0, 1, 2, 3});
    zuHandle* generator = nullptr;
    ASSERT_EQ(zuCreateRecipeGenerator(key, cmyk, Options(cmyk, 4, 2), &generator), 0) << key.Message();
    Keep(generator);
    // These are three rows of four inks. The targets are computed from them and so can be reached
    // by the model. The recipes are judged by colour and not against these amounts, since
    // different ink mixes can give the same colour.
    const std::vector<double> inks = {0.3, 0.5, 0.2, 0.0, 0.6, 0.1, 0.4, 0.0, 0.1, 0.2, 0.7, 0.0};
    std::vector<double> targets = Eval(cmyk, inks, 4);
    zuDoubleList lab{3, 3, targets.data()};

    // The predicted rows are four wide though Lab needs three values. The preset -7 in elements 3,
    // 7 and 11 has to survive the call.
    std::vector<double> recipes(12, 0.0), predicted(12, -7.0);
    zuDoubleList r{4, 3, recipes.data()}, p{4, 3, predicted.data()};
    ASSERT_EQ(zuGetRecipes(key, generator, &lab, &r, &p), 0) << key.Message();
    const std::vector<double> check = Eval(cmyk, recipes, 4);
    for (uint32_t k = 0; k < 3; ++k) {
        // Two tolerances apply. The predicted colour must match the model's colour of the recipe
        // to 1e-9, while the search itself may miss the target by a Lab distance of up to 0.1.
        double de = 0.0;
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(predicted[k * 4 + c], check[k * 3 + c], 1e-9) << k;
            de += std::pow(predicted[k * 4 + c] - targets[k * 3 + c], 2);
        }
        EXPECT_LE(std::sqrt(de), 0.1) << k;
        EXPECT_EQ(predicted[k * 4 + 3], -7.0) << k;
    }

    // Cyan held at 0.25 for the second target only.
    std::vector<double> mask(12, 0.0), values(12, 0.0), fixedRecipes(12, 0.0);
    // Element 4 is row 1, channel 0, as each row has four channels. A mask value of 1 holds the
    // channel at the amount in the same place of the values list, and 0 leaves it free.
    mask[4] = 1.0;
    values[4] = 0.25;
    zuDoubleList m{4, 3, mask.data()}, v{4, 3, values.data()}, fr{4, 3, fixedRecipes.data()};
    ASSERT_EQ(zuGetRecipesWithFixed(key, generator, &lab, &fr, &m, &v, nullptr), 0) << key.Message();
    EXPECT_EQ(fixedRecipes[4], 0.25);
    // The first target has nothing fixed, so its first ink must equal that of the plain search to
    // the last bit. A fixed channel in one row must not affect another row.
    EXPECT_EQ(fixedRecipes[0], recipes[0]);

    // An update that changes the intent leaves the generator usable with the
    // intent it was made with: the same recipes come back.
    zuHandle* update = Options(cmyk, 4, 2);
    ASSERT_EQ(zuAddDictionarySInt32(key, update, "RenderingIntent", 1), 0);
    ASSERT_EQ(zuUpdateRecipeGenerator(key, update, generator), 0) << key.Message();
    std::vector<double> again(12, 0.0);
    zuDoubleList a{4, 3, again.data()};
    ASSERT_EQ(zuGetRecipes(key, generator, &lab, &a, nullptr), 0) << key.Message();
    // The comparison is exact, so the search has to give identical results when it is repeated on
    // the same targets.
    EXPECT_EQ(again, recipes);
}

// The shapes and pointers of the recipe lists, table-driven: nothing is
// written on a refusal.
TEST_F(zuRecipeCallsTest, RecipeListRefusals) {
    zuHandle* cmyk = Model({0, 1, 2, 3});
    zuHandle* generator = nullptr;
    ASSERT_EQ(zuCreateRecipeGenerator(key, cmyk, Options(cmyk, 4, 2), &generator), 0) << key.Message();
    Keep(generator);
    // Eight values let the same buffer stand for two rows of four or two rows of three; the
    // narrower lists simply leave the last two unused.
    std::vector<double> targets = {50, 0, 0, 60, 10, 10, 0, 0};
    std::vector<double> recipes(8, 0.5), predicted(8, -7.0), mask(8, 0.0), values(8, 0.0);
    zuDoubleList lab3{3, 2, targets.data()}, lab4{4, 2, targets.data()}, labNoData{3, 2, nullptr};
    zuDoubleList rec4{4, 2, recipes.data()}, rec4x1{4, 1, recipes.data()}, rec3{3, 2, recipes.data()},
        recNoData{4, 2, nullptr};
    zuDoubleList pred3{3, 2, predicted.data()}, pred2{2, 2, predicted.data()}, predNoData{3, 2, nullptr};
    zuDoubleList mask4{4, 2, mask.data()}, mask3{3, 2, mask.data()}, maskNoData{4, 2, nullptr};
    zuDoubleList val4{4, 2, values.data()};
    // The columns follow the argument order of zuGetRecipesWithFixed, except that status and
    // message hold the expected outcome.
    struct Row {
        const char* what;
        zuHandle* generator;
        const zuDoubleList* lab;
        zuDoubleList* recipes;
        const zuDoubleList* mask;
        const zuDoubleList* values;
        zuDoubleList* predicted;
        int32_t status;
        const char* message;
    };
    // Wrong shapes give 13 without a text, and a list without values gives -104 with the
    // argument's name. A mask's shape counts even when no values come with it. In the last row
    // recipes, mask and values agree on three channels, so the refusal comes from the four-channel
    // generator instead, with 27.
    const Row rows[] = {
        {"null generator", nullptr, &lab3, &rec4, nullptr, nullptr, nullptr, 13, ""},
        {"null targets", generator, nullptr, &rec4, nullptr, nullptr, nullptr, 13, ""},
        {"null recipes", generator, &lab3, nullptr, nullptr, nullptr, nullptr, 13, ""},
        {"model as generator", cmyk, &lab3, &rec4, nullptr, nullptr, nullptr, -103, ""},
        {"targets of 4 channels", generator, &lab4, &rec4, nullptr, nullptr, nullptr, 13, ""},
        {"recipes of another point count", generator, &lab3, &rec4x1, nullptr, nullptr, nullptr, 13, ""},
        {"mask of 3 channels alone", generator, &lab3, &rec4, &mask3, nullptr, nullptr, 13, ""},
        {"predicted Lab of 2 channels", generator, &lab3, &rec4, nullptr, nullptr, &pred2, 13, ""},
        {"targets without values", generator, &labNoData, &rec4, nullptr, nullptr, nullptr, -104, "inLabList"},
        {"recipes without values", generator, &lab3, &recNoData, nullptr, nullptr, nullptr, -104, "ioRecipeList"},
        {"mask without values", generator, &lab3, &rec4, &maskNoData, &val4, nullptr, -104, "inFixedChannelMask"},
        {"predicted Lab without values", generator, &lab3, &rec4, nullptr, nullptr, &predNoData, -104,
         "outPredictedLabList"},
        {"fixed mode on 3 channels", generator, &lab3, &rec3, &mask3, &mask3, nullptr, 27,
         "Channels for the fixed channels handling were not sized correctly"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(zuGetRecipesWithFixed(key, r.generator, r.lab, r.recipes, r.mask, r.values, r.predicted), r.status)
            << r.what;
        EXPECT_NE(key.Message().find(r.message), std::string::npos) << r.what << ": " << key.Message();
        if (r.message[0] == '\0') { EXPECT_EQ(key.Message(), "") << r.what; }
        // The rows share these buffers, so a single stray write would fail its own row and those
        // after it.
        EXPECT_EQ(recipes, std::vector<double>(8, 0.5)) << r.what;
        EXPECT_EQ(predicted, std::vector<double>(8, -7.0)) << r.what;
    }
    // A mask of the right shape without values is ignored; the generator
    // stays usable after the refusals.
    EXPECT_EQ(zuGetRecipesWithFixed(key, generator, &lab3, &rec4, &mask4, nullptr, &pred3), 0) << key.Message();
    // This call does write, so it has to come after the loop, which compares the whole buffers
    // with their presets.
    EXPECT_NE(predicted[0], -7.0);

    zuLogCapture log;
    EXPECT_EQ(zuGetRecipes(key, generator, &lab4, &rec4, nullptr), 13);
    std::vector<std::string> lines;
    for (const zuLogCapture::Line& l : log.Lines())
        if (l.text.compare(0, 5, "zuGet") == 0) lines.push_back(l.text);
    // zuGetRecipes runs through zuGetRecipesWithFixed, so one refusal leaves two lines, the inner
    // call's first.
    EXPECT_EQ(lines, (std::vector<std::string>{"zuGetRecipesWithFixed (err = 13)", "zuGetRecipes (err = 13)"}));
}

// Rows narrower than the generator's model are refused and left alone: a
// recipe cut to the row would drop inks and no longer give the predicted
// colour. Rows as wide as the model or wider receive the whole recipe, and
// that recipe gives the predicted colour.
TEST_F(zuRecipeCallsTest, RecipeRowsOfEveryWidth) {
    struct Row {
        std::vector<uint32_t> codes;
        uint32_t width;
        int32_t status;
    };
    // Each model is tried with rows one narrower than its channel count, equal to it and one
    // wider.
    const Row rows[] = {
        {{0, 1, 2, 3}, 3, 13},          {{0, 1, 2, 3}, 4, 0},          {{0, 1, 2, 3}, 5, 0},
        {{0, 1, 2, 3, 4, 5, 6}, 6, 13}, {{0, 1, 2, 3, 4, 5, 6}, 7, 0}, {{0, 1, 2, 3, 4, 5, 6}, 8, 0},
    };
    for (const Row& r : rows) {
        const uint32_t n = static_cast<uint32_t>(r.codes.size());
        const std::string what = std::to_string(n) + " channels, rows of " + std::to_string(r.width);
        zuHandle* model = Model(r.codes);
        zuHandle* generator = nullptr;
        ASSERT_EQ(zuCreateRecipeGenerator(key, model, Options(model, n, 2), &generator), 0) << key.Message();
        Keep(generator);
        // Targets a light red and a dark green the extra inks help with.
        std::vector<double> inks(2 * n, 0.0);
        // The first target uses channels 1 and 2. The second row starts at element n and uses
        // channels 0, 2 and 3; with seven channels that is elements 7, 9 and 10, and channels 4 to
        // 6 stay at zero.
        inks[1] = 0.5;
        inks[2] = 0.3;
        inks[n] = 0.6;
        inks[n + 2] = 0.5;
        inks[n + 3] = 0.2;
        std::vector<double> targets = Eval(model, inks, n);
        zuDoubleList lab{3, 2, targets.data()};
        std::vector<double> recipes(2 * r.width, 0.0), predicted(6, -7.0);
        // The last column of both rows gets a recognisable value. With rows of 5 for 4 channels
        // these are elements 4 and 9, which lie beyond the recipe and must come back unchanged.
        // With rows as wide as the model they belong to the recipe and may be overwritten.
        recipes[r.width - 1] = 0.125;
        recipes[2 * r.width - 1] = 0.125;
        const std::vector<double> recipesBefore = recipes;
        zuDoubleList out{r.width, 2, recipes.data()}, p{3, 2, predicted.data()};
        EXPECT_EQ(zuGetRecipes(key, generator, &lab, &out, &p), r.status) << what << ": " << key.Message();
        if (r.status != 0) {
            EXPECT_NE(key.Message().find("ioRecipeList"), std::string::npos) << what << ": " << key.Message();
            EXPECT_EQ(recipes, recipesBefore) << what;
            EXPECT_EQ(predicted, std::vector<double>(6, -7.0)) << what;
            // A refused call has produced no recipe, so there is nothing to evaluate for this row.
            continue;
        }
        std::vector<double> used;
        for (uint32_t k = 0; k < 2; ++k) {
            // Eval expects tightly packed rows, so the extra column is cut off. For rows of 5 and
            // 4 channels the second pass copies elements 5 to 8 and leaves out 9.
            used.insert(used.end(), recipes.begin() + k * r.width, recipes.begin() + k * r.width + n);
            if (r.width > n) { EXPECT_EQ(recipes[k * r.width + r.width - 1], 0.125) << what << ", target " << k; }
        }
        const std::vector<double> check = Eval(model, used, n);
        for (uint32_t i = 0; i < 6; ++i) EXPECT_NEAR(check[i], predicted[i], 1e-9) << what << ", value " << i;
    }
}

TEST_F(zuRecipeCallsTest, SubGamutPreview) {
    zuHandle* cmyk = Model({0, 1, 2, 3});
    zuHandle* options = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &options), 0);
    Keep(options);
    ASSERT_EQ(zuAddDictionarySInt32(key, options, "RecipeMaxNumColorants", 3), 0);
    zuHandle* list = nullptr;
    ASSERT_EQ(zuGetSubGamutPreviewList(key, cmyk, options, &list), 0) << key.Message();
    Keep(list);
    uint32_t count = 0;
    ASSERT_EQ(zuGetStringListSize(key, list, &count), 0);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        char text[16] = {};
        // The size goes in by pointer and holds the buffer's capacity, so it is set afresh for
        // each item in case the call changes it.
        uint32_t size = sizeof text;
        ASSERT_EQ(zuGetStringListItem(key, list, i, &size, text), 0);
        names.push_back(text);
    }
    // Choosing three of four colorants gives four names. The comparison covers their order as well
    // as their spelling.
    EXPECT_EQ(names, (std::vector<std::string>{"CMY", "CMK", "CYK", "MYK"}));

    zuHandle* marker = reinterpret_cast<zuHandle*>(&key);
    zuHandle* out = marker;
    // Missing options give 27 with a text, unlike the wrong handle types and the null output
    // pointer below, which give 13.
    EXPECT_EQ(zuGetSubGamutPreviewList(key, cmyk, nullptr, &out), 27);
    EXPECT_NE(key.Message().find("Recipe Forward Model or dictionary was not initialized."), std::string::npos);
    EXPECT_EQ(zuGetSubGamutPreviewList(key, options, options, &out), 13);
    EXPECT_EQ(zuGetSubGamutPreviewList(key, cmyk, cmyk, &out), 13);
    EXPECT_EQ(zuGetSubGamutPreviewList(key, cmyk, options, nullptr), 13);
    EXPECT_EQ(out, marker);
}

// The spot model call: the solid at 1, the paper at 0; the Lab lists'
// shape is refused at once without a log line or a stored error.
TEST_F(zuRecipeCallsTest, SpotForwardModel) {
    // The solid has a fourth element so that s4 can describe a four-wide row without pointing past
    // the array.
    double solid[4] = {50.0, 60.0, 40.0, 0.0}, paper[3] = {95.0, 0.5, -2.0};
    zuDoubleList s{3, 1, solid}, w{3, 1, paper}, s4{4, 1, solid}, noValues{3, 1, nullptr};
    zuHandle* options = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &options), 0);
    Keep(options);
    ASSERT_EQ(zuAddDictionaryString(key, options, "SpotName", "Brand Red"), 0);
    zuHandle* model = nullptr;
    ASSERT_EQ(zuCreateSpotForwardModel(key, &s, &w, options, &model), 0) << key.Message();
    Keep(model);
    uint32_t channels = 0;
    ASSERT_EQ(zuGetForwardModelNumChannels(key, model, &channels), 0);
    EXPECT_EQ(channels, 1u);
    // With one channel the two device values are two points, so elements 0 to 2 are the paper and
    // 3 to 5 the solid.
    const std::vector<double> ends = Eval(model, {0.0, 1.0}, 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ends[c], paper[c], 1e-9);
        EXPECT_NEAR(ends[3 + c], solid[c], 1e-9);
    }
    zuHandle* plain = nullptr;
    // The options are optional for this call: null is accepted, while a handle of another type is
    // refused below.
    ASSERT_EQ(zuCreateSpotForwardModel(key, &s, &w, nullptr, &plain), 0) << key.Message();
    Keep(plain);

    zuHandle* marker = reinterpret_cast<zuHandle*>(&key);
    zuHandle* out = marker;
    EXPECT_EQ(zuCreateSpotForwardModel(key, &s, &w, model, &out), 13);
    EXPECT_EQ(zuCreateSpotForwardModel(key, nullptr, &w, nullptr, &out), 13);
    // This failure is provoked on purpose to leave a known code in the key. No other failing call
    // may come between it and the two refusals, or the check that they stored nothing would lose
    // its meaning.
    ASSERT_EQ(zuFindDictionaryItem(key, options, "absent"), ZU_ERR_KEY_NOT_FOUND);
    zuLogCapture log;
    EXPECT_EQ(zuCreateSpotForwardModel(key, &s4, &w, nullptr, &out), 13);
    // A list without values counts as a shape fault here and gives 13, not the -104 of the recipe
    // calls.
    EXPECT_EQ(zuCreateSpotForwardModel(key, &s, &noValues, nullptr, &out), 13);
    EXPECT_EQ(key.Code(), ZU_ERR_KEY_NOT_FOUND);
    EXPECT_TRUE(log.Starting("zuCreateSpotForwardModel").empty());
    EXPECT_EQ(out, marker);
}

}  // namespace
