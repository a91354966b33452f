// The recipe builder's options, trace file, ink-space curves, sub-gamut
// transformations, preview, and whole recipe searches on known inks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Qorvel/Separators/SpotRecipeModels.h"
#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "SpotRecipes/qvRecipeBuilder.h"
#include "Utilities/qvLogger.h"
#include "qvTestSupport.h"
#include "qvTestTempFolder.h"

// Named: the unity build joins this file with the other recipe tests.
namespace qvRecipeBuilderSetUpTestInks {

typedef qvCountedPointer<qvForwardModel> ModelPtr;
typedef std::vector<int32_t> List;

constexpr qvColorant C = qvColorantCyan, M = qvColorantMagenta, Y = qvColorantYellow, K = qvColorantBlack,
                     O = qvColorantOrange, G = qvColorantGreen, V = qvColorantViolet;

// Channel order follows the list, so the numbers in an exclusion list or a device coordinate are
// positions in it: in {C, M, Y, K, O}, channel 4 is orange.
ModelPtr Inks(const std::vector<qvColorant>& inks) { return ModelPtr(new qvTestModel(inks)); }

// Lets a test case carry its settings as a lambda. An option that the callback does not add is
// absent from the dictionary, and the builder then uses its default.
qvCountedPointer<qvDictionary> Options(const std::function<void(qvDictionary&)>& fill) {
    qvCountedPointer<qvDictionary> d(new qvDictionary());
    fill(*d);
    return d;
}

// A builder bound to the model whose working model is set, as Initialize sets it.
struct Bound {
    explicit Bound(const ModelPtr& model) {
        // With the same model in both places, exclusions and ink limits are judged on the channels
        // the test passed in, and HandleDictionary can be called without a full Initialize.
        builder.m_cpRecipeFwdModel = model;
        builder.m_cpFwdModel = model;
    }
    qvRecipeBuilder builder;
};

// Each row reads its options into a new builder. The first member of Failure's pair is the error
// code, 0 when the call went through, and the ink limit is compared only in that case.
TEST(qvRecipeBuilderSetUp, HandleDictionary) {
    const ModelPtr five = Inks({C, M, Y, K, O});
    struct Case {
        const char* what;
        std::function<void(qvDictionary&)> fill;
        int32_t failure;
        // The limit ends up no higher than the row's channels allow: six colorants asked of five
        // inks gives 4, and excluding channels 4 and 3 leaves three inks, so 3. A third exclusion
        // leaves two inks and is refused with 27.
        int32_t wantMax;
    } cases[] = {
        {"six colorants", [](qvDictionary& d) { d.AddSInt32("RecipeMaxNumColorants", 6); }, 0, 4},
        {"two excluded", [](qvDictionary& d) { d.AddSInt32List("ExcludedChannelList", {4, 3}); }, 0, 3},
        {"three excluded", [](qvDictionary& d) { d.AddSInt32List("ExcludedChannelList", {4, 3, 2}); }, 27, 0},
        {"an index past the model", [](qvDictionary& d) { d.AddSInt32List("ExcludedChannelList", {5}); }, 29, 0},
        {"a negative index", [](qvDictionary& d) { d.AddSInt32List("ExcludedChannelList", {-1}); }, 29, 0},
        {"seeds without CMYK",
         [](qvDictionary& d) {
             // Excluding channel 1 takes magenta away. Four inks remain, enough for a recipe, but
             // they are no longer CMYK, so the CMYK seed option is refused.
             d.AddSInt32("RecipeMatchClosestSeedCMYK", 1);
             d.AddSInt32List("ExcludedChannelList", {1});
         },
         27, 0},
    };
    for (const Case& c : cases) {
        Bound b(five);
        const auto failure = Failure([&] { b.builder.HandleDictionary(false, Options(c.fill)); });
        EXPECT_EQ(failure.first, c.failure) << c.what << " " << failure.second;
        if (c.failure == 0) { EXPECT_EQ(b.builder.m_nMaxNumColorants, c.wantMax) << c.what; }
    }

    // This builder lives through the calls below, because a repeated read, with true as first
    // argument, depends on the exclusions the first read stored.
    Bound b(Inks({C, M, Y, K, O, G, V}));
    b.builder.HandleDictionary(false, Options([](qvDictionary& d) {
        d.AddSInt32List("ExcludedChannelList", {5});
        d.AddDouble("TAC", 9.0, false);
    }));
    // Seven inks at full coverage add up to 7, so a TAC of 9 is cut to that. The excluded channel
    // still counts, otherwise the result would be 6.
    EXPECT_EQ(b.builder.m_dTAC, 7.0);
    struct Again {
        List given, want;
        bool result;
    } agains[] = {{{5, 6}, {5, 6}, true}, {{6}, {5}, false}, {{}, {5}, false}};
    // {5, 6} keeps channel 5 from the first read and adds 6, so it is taken and the answer is
    // true. {6} lacks 5, and the list goes back to {5}. The answer does not tell whether the
    // stored list changed: it goes from {5, 6} to {5} in the second row, and the result is false.
    for (const Again& a : agains) {
        const bool result = b.builder.HandleDictionary(true, Options([&](qvDictionary& d) {
            // An empty list leaves the key out instead of storing an empty value, so the third row
            // covers a repeated read that does not mention exclusions.
            if (!a.given.empty()) d.AddSInt32List("ExcludedChannelList", a.given);
            d.AddDouble("TAC", 0.2, false);
        }));
        EXPECT_EQ(result, a.result);
        EXPECT_EQ(b.builder.m_vExcludedChannelList, a.want);
        EXPECT_EQ(b.builder.m_dTAC, 7.0);  // taken at the first read only
    }
}

// Gives the test a folder of its own with two folders inside: logs, where the engine log is
// written, and elsewhere, which stands for a place outside it. The logger is global, so its level
// is saved before it is changed and put back at the end.
class RecipeTraceFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("qvRecipeTraceTest.XXXXXX");
        // mkdtemp writes the chosen name over the X characters of the buffer, so the string must
        // be writable and dir_ may be set only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_directory(dir_ + "/logs");
        std::filesystem::create_directory(dir_ + "/elsewhere");
        level_ = qvLogger::GetLevel();
        qvLogger::RemoveAllLoggers();
        qvLogger::SetLevel(3);
        // The folder of this log file is the one trace paths are measured against, so file logging
        // has to be running before a test hands filedumppath to the builder.
        qvLogger::SetUpFileLogging(dir_ + "/logs/engine.log", 0);
    }
    void TearDown() override {
        // The loggers go first, so that the file logger is gone before the folder with its file is
        // deleted.
        qvLogger::RemoveAllLoggers();
        qvLogger::SetLevel(level_);
        std::filesystem::remove_all(dir_);
    }
    // A file that cannot be opened reads as an empty string. The test relies on this when it takes
    // the size of a trace file that does not exist yet.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
    // gtest runs TearDown even when an assertion stops SetUp, so the member needs a usable level
    // in case SetUp ends before the current one is read.
    int32_t level_ = 1;
};

TEST_F(RecipeTraceFile, OnlyAFileInTheLogFolderTakesTheTrace) {
    // The link's target does not exist. Writing through the link would create it, which makes the
    // existence check at the end of the test a proof that the link was not followed.
    std::filesystem::create_symlink(dir_ + "/elsewhere/target.txt", dir_ + "/logs/link.txt");
    struct Case {
        std::string path;
        bool fileDump;
        // The path that goes through .. is judged by where it ends, so it counts as a file in
        // logs. The folder logs itself is no file in it and is turned down like a path outside.
        std::string receives;  // the file that gets the verbose line
    } cases[] = {
        {dir_ + "/logs/trace.txt", true, dir_ + "/logs/trace.txt"},
        {dir_ + "/logs/../logs/again.txt", true, dir_ + "/logs/again.txt"},
        {dir_ + "/elsewhere/trace.txt", false, dir_ + "/logs/engine.log"},
        {dir_ + "/logs", false, dir_ + "/logs/engine.log"},
        // Named in the folder, but a link: not followed, the line goes to the log.
        {dir_ + "/logs/link.txt", true, dir_ + "/logs/engine.log"},
    };
    for (const Case& c : cases) {
        Bound b(Inks({C, M, Y, K}));
        // Several cases write to the same engine.log. Searching only from the size it had before
        // the call keeps a line left by an earlier case from satisfying this one.
        const size_t before = Read(c.receives).size();
        b.builder.HandleDictionary(false, Options([&](qvDictionary& d) {
            d.AddString("filedumppath", c.path);
            d.AddSInt32("verbose", 1);
        }));
        // The flag alone does not tell where the line went: for link.txt it is true, while the
        // text is found in engine.log.
        EXPECT_EQ(b.builder.m_bFileDump, c.fileDump) << c.path;
        const std::string text = Read(c.receives);
        EXPECT_NE(text.find("Verbose mode turned on, Level = 1", before), std::string::npos) << c.path;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere/trace.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere/target.txt"));
}

TEST(qvRecipeBuilderSetUp, InkSpaceCurves) {
    qvRecipeBuilder builder;
    // A curve that starts above 0 is refused, and no curve is kept.
    qvCountedPointer<qvCurve> stepped(new qvCurve(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.1, 0.2, 1.0));
    // Stands before the stepped curve in the list, so the checks after the refusal also show that
    // a curve ahead of the refused one is not kept.
    qvCountedPointer<qvCurve> straight(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    EXPECT_EQ(Failure([&] { builder.SetInkSpaceCurves({straight, stepped}); }),
              std::make_pair(27, std::string("Use of discontinuous Ink Space Curves is not allowed in a spot recipe "
                                             "generator")));
    EXPECT_FALSE(builder.m_bUseInkSpaceCurves);
    EXPECT_TRUE(builder.m_vcpInkSpaceCurves.empty());

    // Resampled at 33 knots with the last at 1, and inverted.
    qvCountedPointer<qvCurve> short90(new qvCurve(true, {0.0, 1.0}, {0.0, 0.9}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0,
                                                  0.0, 0.0, 1.0));
    builder.SetInkSpaceCurves({short90});
    ASSERT_TRUE(builder.m_bUseInkSpaceCurves);
    // With 33 knots, 0.5 lies on knot 16 of 0 to 32 and keeps the curve's own value, 0.5 * 0.9 =
    // 0.45. Only the end is lifted, from 0.9 to 1, so full ink stays full ink.
    EXPECT_NEAR(builder.m_vcpInkSpaceCurves[0]->Evaluate(0.5), 0.45, 1e-9);
    EXPECT_NEAR(builder.m_vcpInkSpaceCurves[0]->Evaluate(1.0), 1.0, 1e-9);
    ASSERT_EQ(builder.m_vcpInverseInkSpaceCurves.size(), 1u);
    EXPECT_NEAR(builder.m_vcpInverseInkSpaceCurves[0]->Evaluate(0.45), 0.5, 1e-6);
    // A curve that falls is held flat, and a flat curve has no inverse: the
    // curves are dropped without an error.
    qvCountedPointer<qvCurve> wavy(new qvCurve(true, {0.0, 0.25, 0.5, 0.75, 1.0}, {0.0, 0.8, 0.6, 1.2, 0.9},
                                               qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    // The curve drops from 0.8 at 0.25 to 0.6 at 0.5. Held at 0.8 there, it gives one output for a
    // range of inputs, which cannot be inverted. The builder still has the curves of the call
    // before, so this also shows that old curves are cleared.
    builder.SetInkSpaceCurves({wavy});
    EXPECT_FALSE(builder.m_bUseInkSpaceCurves);
    EXPECT_TRUE(builder.m_vcpInkSpaceCurves.empty());
    // An empty list is a valid way to say that no curves are used, and raises no error.
    builder.SetInkSpaceCurves({});
    EXPECT_FALSE(builder.m_bUseInkSpaceCurves);
}

TEST(qvRecipeBuilderSetUp, SubGamutTransformations) {
    struct Order {
        std::vector<qvColorant> inks;
        List excluded;
        // The inks keep their order except black, which goes to the fourth place, or to the end
        // when fewer than four are left: {O, K, G} becomes {O, G, K}, and {K, C, M, Y, O} becomes
        // {C, M, Y, K, O}.
        std::vector<qvColorant> want;
    } orders[] = {
        {{K, C, M, Y, O}, {}, {C, M, Y, K, O}},
        {{C, M, Y, K, O}, {2}, {C, M, O, K}},
        {{O, K, G}, {}, {O, G, K}},
    };
    for (const Order& o : orders) {
        const ModelPtr model = Inks(o.inks);
        EXPECT_EQ(qvRecipeBuilder::CreateToSubSpaceTransformation(model, o.excluded)->outputDeviceSpace.GetColorants(),
                  o.want);
        // The index counts the channels of the whole model, before any exclusion. Both directions
        // must put black in the same place, or a recipe found in the sub-space would come back
        // with its inks swapped.
        const uint32_t black = qvRecipeBuilder::FindBlackChannel(model);
        EXPECT_EQ(qvRecipeBuilder::CreateFromSubSpaceTransformation(model, black, o.excluded, {})
                      ->inputDeviceSpace.GetColorants(),
                  o.want);
    }
    // Five channels without black, 1 and 3 excluded, channel 1 held at 0.3.
    const ModelPtr five = Inks({C, M, Y, O, G});
    // The list of held values is indexed by the channels of the whole model, not by position among
    // the excluded ones, so 0.3 stands at index 1 and channel 3 gets 0.
    const auto back = qvRecipeBuilder::CreateFromSubSpaceTransformation(five, qvRecipeBuilder::kBlackNotIdentified,
                                                                        {1, 3}, {0, 0.3, 0, 0, 0});
    qvSpotColorRecipeList list(3, 2);
    for (qvSpotColorRecipe& r : list.m_vRecipes) {
        r.m_TargetLab = {40, 1, 2};
        r.m_dcDeviceValues = qvDeviceCoord(3);
        r.m_dcDeviceValues[0] = 0.1;
        r.m_dcDeviceValues[1] = 0.2;
        r.m_dcDeviceValues[2] = 0.4;
        r.m_dDeltaE = 0.5;
    }
    // Works in place and widens each coordinate from three channels to five. The kept channels 0,
    // 2 and 4 take 0.1, 0.2 and 0.4 in turn, 1 and 3 take their held values, and the target colour
    // and colour difference stay as they were.
    qvRecipeBuilder::TransformRecipeCoords(list, *back);
    for (const qvSpotColorRecipe& r : list.m_vRecipes) {
        // Has to stop the test on failure, since the lines below read channels 3 and 4.
        ASSERT_EQ(r.m_dcDeviceValues.GetNumChannels(), 5u);
        EXPECT_EQ(r.m_dcDeviceValues[0], 0.1);
        EXPECT_EQ(r.m_dcDeviceValues[1], 0.3);
        EXPECT_EQ(r.m_dcDeviceValues[2], 0.2);
        EXPECT_EQ(r.m_dcDeviceValues[3], 0.0);
        EXPECT_EQ(r.m_dcDeviceValues[4], 0.4);
        EXPECT_EQ(r.m_dDeltaE, 0.5);
        EXPECT_EQ(r.m_TargetLab.L, 40.0);
    }
}

TEST(qvRecipeBuilderSetUp, PreviewAndRefusals) {
    qvRecipeBuilder preview;
    preview.m_cpRecipeFwdModel = Inks({C, M, Y, K});
    std::vector<std::string> descriptions;
    preview.GetSubGamutPreviewList(Options([](qvDictionary& d) { d.AddSInt32("RecipeMaxNumColorants", 3); }),
                                   descriptions);
    // Each name leaves out one of the four inks, in the order K, Y, M, C.
    EXPECT_EQ(descriptions, (std::vector<std::string>{"CMY", "CMK", "CYK", "MYK"}));
    // A preview works from the recipe model alone and does not set the working model, so it does
    // not replace Initialize.
    EXPECT_TRUE(preview.m_cpFwdModel.IsEmpty());

    qvRecipeBuilder three;
    three.m_cpRecipeFwdModel = Inks({C, M, Y});
    EXPECT_EQ(Failure([&] {
                  three.GetSubGamutPreviewList(Options([](qvDictionary& d) { d.AddSInt32("RecipeMaxNumColorants", 4); }),
                                               descriptions);
              }).first,
              27);
    qvRecipeBuilder unbound;
    // Both ways of preparing a builder need the recipe model first and refuse with the same code
    // and text.
    EXPECT_EQ(Failure([&] { unbound.Initialize(); }),
              std::make_pair(27, std::string("Recipe Forward Model was not initialized.")));
    EXPECT_EQ(Failure([&] { unbound.ReInitialize(Options([](qvDictionary&) {})); }),
              std::make_pair(27, std::string("Recipe Forward Model was not initialized.")));
}

// The builder on the spectral test model, no gamut mapping, the spot values'
// white the model's paper: the colours of random inks come back.
struct SearchCase {
    const char* what;
    std::vector<qvColorant> inks;
    std::function<void(qvDictionary&)> options;
    // Empty when the case sets no minimum dots. Otherwise it repeats the values given to the
    // builder, so that the targets come from inks the search is allowed to return.
    std::vector<double> minimum;  // per channel, for the targets' inks
    List off;                     // channels the targets leave at 0
    uint32_t count;
    int32_t fixChannel = -1;  // held at the ink's value for every fourth target
};

// Makes a round trip: inks go through the model to give target colours, and the builder must find
// recipes for them. Success is judged by colour and not by comparing inks, because different
// mixtures can print the same colour.
void SearchKnownInks(const SearchCase& c) {
    const ModelPtr model = Inks(c.inks);
    const uint32_t n = model->GetNumChannels();
    qvLabTriple paper;
    model->Evaluate(qvDeviceCoord(n), paper);
    qvRecipeBuilder builder;
    builder.m_cpRecipeFwdModel = model;
    builder.m_cpDictionary = Options([&](qvDictionary& d) {
        // Without gamut mapping a target reaches the search unchanged, so the recipe's colour can
        // be compared with the target directly.
        d.AddSInt32("RecipeGamutTechnique", 0);
        d.AddDouble("TAC", 3.0, false);
        d.AddDoubleList("SpotValuesMediaWhitePoint", {paper.L, paper.a, paper.b}, false);
        c.options(d);
    });
    builder.SetInkSpaceCurves({});
    builder.Initialize();
    std::vector<qvDeviceCoord> inks = SpotRecipeDevices(c.count, n, c.minimum, {}, 2.8, 0.2, 21);
    std::vector<qvLabTriple> targets;
    for (qvDeviceCoord& ink : inks) {
        // Must come before the model is evaluated. A target made with an ink that the case keeps
        // out of the search might not be reachable by the others.
        for (int32_t o : c.off) ink[static_cast<uint32_t>(o)] = 0.0;
        qvLabTriple lab;
        model->Evaluate(ink, lab);
        targets.push_back(lab);
    }
    std::vector<qvDeviceCoord> recipes, flags, values;
    std::vector<qvLabTriple> labs;
    // When no channel is fixed, both lists stay empty, which GetRecipes accepts. Otherwise they
    // need one entry per target with the model's channel count, including entries for targets
    // where nothing is held.
    if (c.fixChannel >= 0) {
        const uint32_t j = static_cast<uint32_t>(c.fixChannel);
        for (size_t k = 0; k < inks.size(); ++k) {
            flags.emplace_back(n);
            values.emplace_back(n);
            recipes.emplace_back(n);
            // Targets 3, 7, 11 and so on are held while their neighbours are free, so one call has
            // to treat each target by its own flags. The held value comes from the ink that made
            // the target, so an exact match still exists.
            if (k % 4 == 3) {
                flags.back()[j] = 1.0;
                values.back()[j] = inks[k][j];
            }
        }
    }
    builder.GetRecipes(targets, recipes, labs, flags, values);
    for (size_t k = 0; k < flags.size(); ++k)
        if (k % 4 == 3) {
            // Compared exactly, since a held channel must be handed through and not merely
            // approached by the search.
            EXPECT_EQ(recipes[k][static_cast<uint32_t>(c.fixChannel)], values[k][static_cast<uint32_t>(c.fixChannel)]);
        }
    ASSERT_EQ(recipes.size(), targets.size());
    uint32_t close = 0;
    double worst = 0.0;
    for (size_t k = 0; k < targets.size(); ++k) {
        const double de = SpotRecipeDE00(labs[k], targets[k]);
        close += de <= 0.05;
        worst = std::max(worst, de);
        double sum = 0.0;
        for (uint32_t i = 0; i < n; ++i) sum += recipes[k][i];
        EXPECT_LE(sum, 3.0 + 1e-6) << c.what;
    }
    // The integer division rounds the 99 % up: 30 targets need (2970 + 99) / 100 = 30 and 40 need
    // 40, so with these counts no miss is allowed. The first miss is forgiven at 100 targets, and
    // from there the limit on the worst one matters.
    EXPECT_GE(close, (99 * targets.size() + 99) / 100) << c.what;
    EXPECT_LE(worst, 0.5) << c.what;
    std::printf("[ builder  ] %-34s %3u of %3zu within 0.05 dE00, worst %.4f\n", c.what, close, targets.size(), worst);
}

TEST(qvRecipeBuilderSetUp, RecipesOfKnownInksOnThreeColorantSubGamuts) {
    // Black is off in the targets, so they lie in the CMY sub-gamut. Targets of four inks might be
    // out of reach, as list 2 searches three inks at a time.
    SearchKnownInks({"CMYK, list 2", {C, M, Y, K}, [](qvDictionary& d) { d.AddSInt32("SpecifySubGamutList", 2); },
                     {}, {3}, 30});
    SearchKnownInks({"OGV with K excluded at 0",
                     {C, M, Y, K, O, G, V},
                     [](qvDictionary& d) {
                         d.AddSInt32List("ExcludedChannelList", {0, 1, 2, 3});
                         d.AddSInt32("RecipeMaxNumColorants", 3);
                     },
                     {},
                     {0, 1, 2, 3},
                     30});
}

TEST(qvRecipeBuilderSetUp, RecipesOfKnownInksWithMinimumDotsAndFixedChannels) {
    // CMY excluded: the one sub-gamut K, O, G, V of list 1 is searched by the
    // uber separator with minimum dots of 5 %; orange is held for every fourth target.
    SearchKnownInks({"KOGV, minimum dots, orange fixed",
                     {C, M, Y, K, O, G, V},
                     [](qvDictionary& d) {
                         d.AddSInt32List("ExcludedChannelList", {0, 1, 2});
                         // One entry per channel of the whole model, including the excluded C, M
                         // and Y. The targets' inks get these minimums first and have the three
                         // channels set to 0 afterwards.
                         d.AddDoubleList("RecipeMinimumDotPercentage", std::vector<double>(7, 0.05), false);
                     },
                     std::vector<double>(7, 0.05),
                     {0, 1, 2},
                     40,
                     4});
}

}  // namespace qvRecipeBuilderSetUpTestInks

namespace qvRecipeBuilderSetUpTestInks {

// Technique 1 on three inks: an in-gamut target stays (its clip moves it by
// less than 0.0063) and comes back; one far out lands on the mapper's clip.
TEST(qvRecipeBuilderSetUp, GamutMappedTargets) {
    const ModelPtr model = Inks({C, M, Y});
    qvLabTriple paper, inside;
    model->Evaluate(qvDeviceCoord(3), paper);
    qvDeviceCoord ink(3);
    ink[0] = 0.3;
    ink[1] = 0.5;
    ink[2] = 0.2;
    model->Evaluate(ink, inside);
    qvRecipeBuilder builder;
    builder.m_cpRecipeFwdModel = model;
    builder.m_cpDictionary = Options([&](qvDictionary& d) {
        d.AddDoubleList("SpotValuesMediaWhitePoint", {paper.L, paper.a, paper.b}, false);
    });
    builder.Initialize();
    // Initialize has made a mapper although no technique was given. The test must stop here
    // without one, as the mapper is called directly below.
    ASSERT_FALSE(builder.m_cpGamutMapper.IsEmpty());
    const qvLabTriple outside{50.0, 0.0, -110.0};
    std::vector<qvDeviceCoord> recipes;
    std::vector<qvLabTriple> labs;
    builder.GetRecipes({inside, outside}, recipes, labs, {}, {});
    ASSERT_EQ(labs.size(), 2u);
    EXPECT_LE(SpotRecipeDE00(labs[0], inside), 0.05);
    const qvXYZ& reference = model->m_ConvertXYZLab.GetReferenceWhite();
    qvLabTriple rel, clipped, back;
    // Repeats the builder's mapping by hand. The mapper works on colours relative to the media
    // white, so the target is converted, clipped and converted back. Both connectors take the same
    // two whites, which leaves the clip as the only real change.
    qvAbsoluteToRelativeConnector(reference, builder.m_dSpotMediaWhiteXYZ).Convert({}, outside, rel);
    builder.m_cpGamutMapper->Convert({}, rel, clipped);
    qvRelativeToAbsoluteConnector(reference, builder.m_dSpotMediaWhiteXYZ).Convert({}, clipped, back);
    EXPECT_LE(SpotRecipeDE00(labs[1], back), 0.05);
    // Makes sure that the clip really moved the target, otherwise the check before it would say
    // nothing about mapping.
    EXPECT_GT(SpotRecipeDE00(back, outside), 10.0);
}

}  // namespace qvRecipeBuilderSetUpTestInks

namespace qvRecipeBuilderSetUpTestInks {

// The checks of a recipe search run before anything is built, so a refused
// call leaves the caller's lists alone; an empty target list computes nothing.
TEST(qvRecipeBuilderSetUp, RecipeSearchRefusals) {
    const ModelPtr model = Inks({C, M, Y, K});
    qvLabTriple paper;
    model->Evaluate(qvDeviceCoord(4), paper);
    qvRecipeBuilder builder;
    builder.m_cpRecipeFwdModel = model;
    builder.m_cpDictionary = Options([&](qvDictionary& d) {
        d.AddSInt32("RecipeGamutTechnique", 0);
        d.AddSInt32("SpecifySubGamutList", 2);
        d.AddDoubleList("SpotValuesMediaWhitePoint", {paper.L, paper.a, paper.b}, false);
    });
    qvRecipeBuilder unready;
    // The lists start with recognisable content, one recipe and a Lab of {1, 2, 3}, so a refused
    // call that cleared or rewrote the colours would show.
    std::vector<qvDeviceCoord> recipes{qvDeviceCoord(4)};
    std::vector<qvLabTriple> labs{{1, 2, 3}};
    EXPECT_EQ(Failure([&] { unready.GetRecipes({{50, 0, 0}}, recipes, labs, {}, {}); }),
              std::make_pair(27, std::string("Recipe Forward Model was not initialized.")));
    builder.Initialize();
    const std::vector<qvDeviceCoord> four(1, qvDeviceCoord(4)), three(1, qvDeviceCoord(3));
    struct Case {
        const char* what;
        std::vector<qvDeviceCoord> flags, values;
    } cases[] = {
        {"flags of three channels", three, four},
        {"two entries for one target", {qvDeviceCoord(4), qvDeviceCoord(4)}, {qvDeviceCoord(4), qvDeviceCoord(4)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure([&] { builder.GetRecipes({{50, 0, 0}}, recipes, labs, c.flags, c.values); }),
                  std::make_pair(27, std::string("Channels for the fixed channels handling were not sized correctly")))
            << c.what;
        EXPECT_EQ(labs.size(), 1u) << c.what;
        EXPECT_EQ(labs[0].L, 1.0) << c.what;
    }
    // One fixed list empty: nothing is fixed. An empty target list: empty answers.
    builder.GetRecipes({{50, 0, 0}}, recipes, labs, four, {});
    EXPECT_EQ(labs.size(), 1u);
    EXPECT_EQ(recipes[0].GetNumChannels(), 4u);
    builder.GetRecipes({}, recipes, labs, {}, {});
    EXPECT_TRUE(recipes.empty());
    EXPECT_TRUE(labs.empty());

    // Black held at 0.3: the sub-gamut without black (CMY, the first of list 2)
    // skips the target; black held at 0 is no reason to skip.
    qvDeviceCoord ink(4), flags(4), values(4);
    // Cyan, magenta and black without yellow: list 2 has the CMK sub-gamut, so a three-ink recipe
    // can reach the colour while black is held at 0.3.
    ink[0] = 0.2;
    ink[1] = 0.3;
    ink[3] = 0.3;
    flags[3] = 1.0;
    values[3] = 0.3;
    qvLabTriple target;
    model->Evaluate(ink, target);
    recipes = {qvDeviceCoord(4)};
    builder.GetRecipes({target}, recipes, labs, {flags}, {values});
    EXPECT_EQ(recipes[0][3], 0.3);
    EXPECT_LE(SpotRecipeDE00(labs[0], target), 0.05);
    // The flag for black stays at 1, so 0 is a held value here and does not mean that the channel
    // is free. The colour now needs only cyan and magenta, which the CMY sub-gamut can give.
    ink[3] = 0.0;
    values[3] = 0.0;
    model->Evaluate(ink, target);
    recipes = {qvDeviceCoord(4)};
    builder.GetRecipes({target}, recipes, labs, {flags}, {values});
    EXPECT_EQ(recipes[0][3], 0.0);
    EXPECT_LE(SpotRecipeDE00(labs[0], target), 0.05);
}

}  // namespace qvRecipeBuilderSetUpTestInks
