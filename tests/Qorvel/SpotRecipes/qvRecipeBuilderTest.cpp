// The recipe builder's channel rules: letters, classes and the black marker,
// the CMYK, opposing-colour and screen-angle tests, the sub-gamut pattern
// tables and the exclusion lists they give on CMYK and seven-ink models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ForwardModels/qvTestModel.h"
#include "SpotRecipes/qvRecipeBuilder.h"
#include "qvTestSupport.h"

// Named: the unity build joins this file with the other recipe tests.
namespace qvRecipeBuilderTestInks {

typedef qvCountedPointer<qvForwardModel> ModelPtr;
typedef std::vector<int32_t> List;

constexpr qvColorant C = qvColorantCyan, M = qvColorantMagenta, Y = qvColorantYellow, K = qvColorantBlack,
                     O = qvColorantOrange, G = qvColorantGreen, V = qvColorantViolet, B = qvColorantBlue;

ModelPtr Inks(const std::vector<qvColorant>& inks) { return ModelPtr(new qvTestModel(inks)); }

// The test model of the inks with its channels named generically.
ModelPtr Generic(const std::vector<qvColorant>& inks) {
    ModelPtr model = Inks(inks);
    // Swaps in a device space known only by its channel count. The colours the model computes stay
    // the same, so the builder can tell the inks apart only by what they print.
    model->m_DeviceSpace = qvDeviceSpace(static_cast<uint32_t>(inks.size()));
    return model;
}

TEST(qvRecipeBuilder, LettersBlackAndChannelTests) {
    const uint32_t marker = qvRecipeBuilder::kBlackNotIdentified;
    // The marker is four characters packed with the first in the highest byte. As a number it is
    // far above any channel index, so it cannot be taken for a real channel.
    EXPECT_EQ(std::string({char(marker >> 24), char(marker >> 16), char(marker >> 8), char(marker)}), "?Blk");

    const ModelPtr cmyk = Inks({C, M, Y, K});
    const ModelPtr seven = Inks({C, M, Y, K, O, G, V});
    struct Letters {
        ModelPtr model;
        List excluded;
        // One letter per remaining channel, in the model's own order: {O, G, V} without channel 1
        // gives OV.
        std::string want;
    } letters[] = {
        {cmyk, {}, "CMYK"},
        {cmyk, {2}, "CMK"},
        {seven, {}, "CMYKOGV"},
        {Generic({Y, K, C}), {}, "YKC"},  // identified by hue first
        {Inks({O, G, V}), {1}, "OV"},
    };
    for (const Letters& l : letters) EXPECT_EQ(qvRecipeBuilder::GetColorantString(l.model, l.excluded), l.want) << l.want;

    struct BlackCase {
        ModelPtr model;
        uint32_t want;
    } blacks[] = {{cmyk, 3}, {Generic({K, C, M, Y}), 0}, {Inks({C, M, Y, O}), marker}};
    // Black is found by position in the model, also with generic names, and a model without black
    // gives the marker instead of an error.
    for (const BlackCase& b : blacks) EXPECT_EQ(qvRecipeBuilder::FindBlackChannel(b.model), b.want);

    // Only the letters count: orange first, excluded, still leaves CMYK.
    const ModelPtr ocmyk = Inks({O, C, M, Y, K});
    EXPECT_TRUE(qvRecipeBuilder::IsCMYKAfterExclusion(ocmyk, {0}));
    EXPECT_FALSE(qvRecipeBuilder::IsCMYKAfterExclusion(seven, {3}));
    EXPECT_TRUE(qvRecipeBuilder::IsCMYKAfterExclusion(seven, {4, 5, 6}));

    // Cyan opposes orange, and in M, Y, G, V magenta meets green. K, O, G, V passes because none
    // of cyan, magenta and yellow is left to oppose the other three.
    EXPECT_TRUE(qvRecipeBuilder::HasOpposingColors(Inks({C, O, K}), {}));
    EXPECT_FALSE(qvRecipeBuilder::HasOpposingColors(cmyk, {}));
    EXPECT_FALSE(qvRecipeBuilder::HasOpposingColors(seven, {0, 1, 2}));  // K, O, G, V
    EXPECT_TRUE(qvRecipeBuilder::HasOpposingColors(seven, {0, 3, 4}));   // M, Y, G, V

    List excluded;
    std::vector<double> defaults;
    const ModelPtr cmykb = Inks({C, M, Y, K, B});
    EXPECT_FALSE(qvRecipeBuilder::GetKBSameScreenAngleExclusion(false, cmykb, excluded, defaults));
    // When black and blue are both present, blue is the one that gives way: its channel 4 joins
    // the exclusions, and the defaults get one entry per channel with 1 at blue's place.
    EXPECT_TRUE(qvRecipeBuilder::GetKBSameScreenAngleExclusion(true, cmykb, excluded, defaults));
    EXPECT_EQ(excluded, List{4});
    EXPECT_EQ(defaults, (std::vector<double>{0, 0, 0, 0, 1}));
    excluded = {3};
    defaults.clear();
    // With black already excluded there is no pair to separate, so the answer is false and both
    // lists are left as they came in.
    EXPECT_FALSE(qvRecipeBuilder::GetKBSameScreenAngleExclusion(true, cmykb, excluded, defaults));
    EXPECT_EQ(excluded, List{3});
    EXPECT_TRUE(defaults.empty());

    EXPECT_EQ(Failure([&] { qvRecipeBuilder::CheckExcludedChannels(seven, {7}); }).first, 29);
    EXPECT_EQ(Failure([&] { qvRecipeBuilder::CheckExcludedChannels(seven, {2, -1}); }).first, 29);
    // The order of the list does not matter, only that each index lies in 0 to 6 for seven inks.
    EXPECT_EQ(Failure([&] { qvRecipeBuilder::CheckExcludedChannels(seven, {6, 0}); }).first, 0);
}

TEST(qvRecipeBuilder, PatternTables) {
    struct Case {
        // List 0 leaves the choice to the number of colorants: four give the 38 patterns of list
        // 1, three give the 35 of list 2. A number without a table, such as 8, gives an empty
        // result and no error.
        int32_t list, maxColorants;
        // cmyLast takes CMY0000 from the front, but not to the end of the whole list: in list 2 it
        // lands at 9 of 35. cmykFirst puts four three-ink patterns before CMYK000 in list 1, which
        // grows from 38 to 42, while list 6 stays at 15.
        bool noOpposing, cmyLast, cmykFirst, kbSame;
        // Three of seven classes can be chosen in 35 ways. Five of these join K and B with one
        // other class, so kbSame leaves 30.
        size_t count;
        // A pattern has seven places, one per class, with 0 for a class that is not used: C00K00B
        // is cyan, black and blue. Positions are checked because GetSubGamutList keeps the order
        // of the table.
        std::vector<std::pair<size_t, std::string>> at;  // positions to check
    } cases[] = {
        {1, 4, false, false, false, false, 38, {{0, "CMYK000"}, {37, "000KRGB"}}},
        {1, 4, false, false, true, false, 42, {{0, "CM0K000"}, {3, "CMY0000"}, {4, "CMYK000"}}},
        {0, 4, false, false, false, false, 38, {{0, "CMYK000"}}},
        {0, 3, false, false, false, false, 35, {{0, "CMY0000"}, {34, "0M000GB"}}},
        {2, 3, false, false, false, false, 35, {{0, "CMY0000"}}},
        {2, 3, false, true, false, false, 35, {{0, "CM0K000"}, {9, "CMY0000"}, {10, "CM0000B"}}},
        {3, 3, false, false, false, false, 10, {{9, "C00K00B"}}},
        {3, 3, false, true, false, false, 10, {{0, "CM0K000"}, {9, "CMY0000"}}},
        {4, 4, false, false, false, false, 5, {{4, "CM0K00B"}}},
        {5, 4, false, false, false, false, 10, {{4, "0M00R0B"}}},
        {6, 4, false, false, false, false, 15, {{10, "CM0000B"}, {14, "CM0K00B"}}},
        {6, 4, false, false, true, false, 15, {{4, "CMYK000"}, {5, "C00K0G0"}, {11, "CM0000B"}}},
        {6, 4, false, true, false, false, 15, {{8, "C00K00B"}, {9, "CM0000B"}, {10, "CMY0000"}}},
        {7, 4, false, false, false, false, 38, {{0, "CMYK000"}}},
        {8, 4, false, false, false, false, 0, {}},
        // Three classes among them K and B are dropped; four are kept.
        {2, 3, false, false, false, true, 30, {}},
        // Opposing pairs dropped.
        {1, 4, true, false, false, false, 11, {{0, "CMYK000"}, {10, "000KRGB"}}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> p = qvRecipeBuilder::SetupSubGamutCombinationLists(
            false, c.noOpposing, c.cmyLast, c.cmykFirst, c.kbSame, c.maxColorants, c.list);
        EXPECT_EQ(p.size(), c.count) << "list " << c.list;
        // The bound on the index keeps a list that came out too short from being read past its
        // end; the size check has already reported it.
        for (const auto& [i, want] : c.at)
            if (i < p.size()) { EXPECT_EQ(p[i], want) << "list " << c.list << " at " << i; }
        if (c.kbSame) {
            for (const char* gone : {"000K0GB", "00YK00B"}) EXPECT_EQ(std::count(p.begin(), p.end(), gone), 0);
            EXPECT_EQ(std::count(p.begin(), p.end(), "CM0000B"), 1);
        }
        if (c.noOpposing) { EXPECT_EQ(std::count(p.begin(), p.end(), "CM0K0G0"), 0); }
    }
    const std::vector<std::string> kb =
        qvRecipeBuilder::SetupSubGamutCombinationLists(false, false, false, false, true, 4, 1);
    EXPECT_EQ(std::count(kb.begin(), kb.end(), "CM0K00B"), 1);
}

TEST(qvRecipeBuilder, SubGamutLists) {
    const ModelPtr cmyk = Inks({C, M, Y, K});
    const ModelPtr seven = Inks({C, M, Y, K, O, G, V});
    struct Case {
        const char* what;
        ModelPtr model;
        int32_t list, maxColorants;
        bool noOpposing, cmyLast;
        // Each list holds the channels to leave out, so {3} on CMYK means CMY, and {0, 5, 6} on
        // seven inks means M, Y, K, O. One empty list is a result too: the sub-gamut that uses
        // every ink.
        std::vector<List> want;  // the first lists
        // Patterns that need an ink the model lacks do not count. Of the 38 in list 1 only CMYK000
        // fits a CMYK model, and of the 35 in list 2 four do.
        size_t count;
    } cases[] = {
        {"CMYK, list 1", cmyk, 1, 4, false, false, {{}}, 1},
        {"CMYK, list 2", cmyk, 2, 3, false, false, {{3}, {2}, {1}, {0}}, 4},
        {"CMYK, list 2, CMY last", cmyk, 2, 3, false, true, {{2}, {1}, {0}, {3}}, 4},
        {"seven, list 1", seven, 1, 4, false, false, {{4, 5, 6}, {0, 5, 6}}, 38},
        {"seven, list 1, no opposing colours", seven, 1, 4, true, false, {{4, 5, 6}}, 11},
    };
    for (const Case& c : cases) {
        std::vector<List> lists;
        std::string trace;
        EXPECT_TRUE(qvRecipeBuilder::GetSubGamutList(c.noOpposing, c.cmyLast, false, false, c.maxColorants, c.list,
                                                     c.model, lists, true, trace));
        EXPECT_EQ(lists.size(), c.count) << c.what;
        for (size_t i = 0; i < c.want.size() && i < lists.size(); ++i) EXPECT_EQ(lists[i], c.want[i]) << c.what;
        EXPECT_NE(trace.find("==== GetSubGamutList end"), std::string::npos) << c.what;
    }
    // A pattern the device cannot print is dropped; a letterless channel is always excluded.
    List excluded{9};
    // CMYK has no ink for the R place. The caller's old entry 9 is cleared even though the answer
    // is false.
    EXPECT_FALSE(qvRecipeBuilder::SubGamutPatternToExcludeList("CMYK", "0MYKR00", excluded));
    EXPECT_TRUE(excluded.empty());
    EXPECT_TRUE(qvRecipeBuilder::SubGamutPatternToExcludeList("CM?YK", "CMYK000", excluded));
    EXPECT_EQ(excluded, List{2});

    std::vector<List> lists;
    std::string trace;
    // Three inks cannot fill a sub-gamut of four, so the call fails instead of returning an empty
    // list, and the text names the inks left and their count.
    EXPECT_EQ(Failure([&] {
                  qvRecipeBuilder::GetSubGamutList(false, false, false, false, 4, 7, Inks({C, M, Y}), lists, false,
                                                   trace);
              }),
              std::make_pair(27, std::string("Too few channels after excluded channels CMY(3) or compared to Max "
                                             "Colorant requested (4)")));

    struct Choice {
        bool preferK;
        int32_t list, maxColorants;
        int32_t wantList, wantMax;
        bool wantKB;
    } choices[] = {
        {true, 5, 4, 6, 4, false}, {true, 1, 3, 3, 3, false}, {false, 0, 3, 2, 3, false},
        {false, 0, 4, 1, 4, false}, {false, 2, 4, 2, 3, false}, {false, 5, 3, 5, 4, false},
        {false, 7, 3, 7, 4, true},
    };
    for (const Choice& c : choices) {
        int32_t list = c.list, max = c.maxColorants;
        bool kb = false;
        // The list and the limit are both read and rewritten. The chosen list decides the limit:
        // list 2 asked with 4 comes back with 3, and lists 5 and 7 asked with 3 come back with 4.
        // Preferring black turns list 5 into 6 and list 1 with three colorants into 3, and list 7
        // also switches on the black and blue rule.
        qvRecipeBuilder::DetermineSubgamutListToUse(c.preferK, list, max, kb);
        EXPECT_EQ(list, c.wantList);
        EXPECT_EQ(max, c.wantMax);
        EXPECT_EQ(kb, c.wantKB);
    }
}

}  // namespace qvRecipeBuilderTestInks
