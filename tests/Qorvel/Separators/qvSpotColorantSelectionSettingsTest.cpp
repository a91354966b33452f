// The recipe options read from the option dictionary: defaults, clamps and
// the log lines that report each bad value or, with "verbose", each option.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Separators/qvSpotColorantSelectionSettings.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvLogger.h"

namespace {

// Collects log lines for comparison. The list is static, so it can still be read after the logger
// object has been removed from qvLogger.
class SpotSettingsLog : public qvLogger {
public:
    void Write(int32_t level, const std::string& line) override {
        // Lines start with "[<thread id>] ".
        const size_t start = line.find("] ");
        // The search stops at the first "] ", the one that ends the thread id, although the
        // message has another after its key: "[7] [qvKey_TAC] --> {3.2}" is kept as "[qvKey_TAC]
        // --> {3.2}". The id has to go because it changes between runs. A line without the mark is
        // kept whole.
        lines.emplace_back(level, start == std::string::npos ? line : line.substr(start + 2));
    }
    static std::vector<std::pair<int32_t, std::string>> lines;
};
std::vector<std::pair<int32_t, std::string>> SpotSettingsLog::lines;

// Reads the dictionary into the settings and returns the lines logged.
std::vector<std::pair<int32_t, std::string>> ReadLogged(qvSpotColorantSelectionSettings& settings,
                                                        const qvDictionary& dictionary) {
    // The level is shared by the whole program, so it is remembered here and put back before
    // returning.
    const int32_t level = qvLogger::GetLevel();
    // The expected lines have levels 1 to 3, and the level must be high enough to let the verbose
    // ones at 3 through.
    qvLogger::SetLevel(4);
    qvLogger::RegisterLogger(new SpotSettingsLog());
    // The list is shared by all calls; without this, lines from an earlier read would appear in
    // this result.
    SpotSettingsLog::lines.clear();
    settings.Read(dictionary);
    // Removed right after the read, so that nothing logged later lands in the list and the next
    // call does not register a second collector beside this one.
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    return SpotSettingsLog::lines;
}

// Each entry is a level and its text. Comparing whole lists also checks the order and that nothing
// extra was logged.
typedef std::vector<std::pair<int32_t, std::string>> Lines;
// Expected whenever the intent needs a media white and the dictionary has none. The default intent
// 1 is such a case, so even an empty dictionary produces this line.
const std::string kMissingWhite =
    "[qvKey_SpotValuesMediaWhitePoint] --> {Relative (Perceptual,Saturation) Colorimetric mapping "
    "requires media white point for the spot color values}";

// Base dictionary for the other tests. Its white point lies within the allowed ranges, so a read
// of it logs nothing and every line a case sees comes from its own items.
qvDictionary WithWhite() {
    qvDictionary d;
    d.AddDoubleList("SpotValuesMediaWhitePoint", {95.0, 0.5, -2.0}, false);
    return d;
}

TEST(qvSpotColorantSelectionSettings, DefaultsOfAnEmptyDictionary) {
    qvSpotColorantSelectionSettings s;
    EXPECT_EQ(s.renderingIntent, 1u);
    // The flag is raised by Read, not by construction.
    EXPECT_FALSE(s.mediaWhitePointMissing);
    const Lines lines = ReadLogged(s, qvDictionary());
    EXPECT_EQ(lines, (Lines{{1, kMissingWhite}}));
    EXPECT_FALSE(s.verbose);
    EXPECT_EQ(s.maxNumColorants, 4);
    EXPECT_EQ(s.distanceMeasureWeights, (std::vector<double>{2.0, 1.0, 1.5}));
    EXPECT_TRUE(s.minimumDotPercentages.empty());
    EXPECT_EQ(s.renderingIntent, 1u);
    EXPECT_EQ(s.gamutTechnique, 1u);
    EXPECT_EQ(s.subGamutList, 0u);
    // The field is a plain array, so it is copied into a vector to be compared as a whole. These
    // are the values used when no white is given.
    EXPECT_EQ(std::vector<double>(s.mediaWhitePoint, s.mediaWhitePoint + 3), (std::vector<double>{100, 0, 0}));
    EXPECT_TRUE(s.mediaWhitePointMissing);
    // The missing-white flag outlives a later read that has the white.
    ReadLogged(s, WithWhite());
    EXPECT_TRUE(s.mediaWhitePointMissing);
    // The new white is taken over all the same; only the flag stays raised.
    EXPECT_EQ(s.mediaWhitePoint[0], 95.0);
}

TEST(qvSpotColorantSelectionSettings, ValuesAndTheirComplaints) {
    // Bad values are handled in two ways. Numbers with a range move to the nearer end:
    // RecipeMaxNumColorants 2 becomes 3 and 5 becomes 4. Choices return to their default:
    // RecipeGamutTechnique 4 becomes 1 and SpecifySubGamutList 8 becomes 0. A list is clamped
    // entry by entry with a line for each bad one, but DistanceMeasureWeights of the wrong length
    // is replaced by the default weights.
    struct Case {
        const char* what;
        // Works on a dictionary that already holds the white point from WithWhite.
        std::function<void(qvDictionary&)> fill;
        std::function<void(const qvSpotColorantSelectionSettings&)> check;
        Lines lines;  // besides none: exactly these
    } cases[] = {
        {"RecipeMaxNumColorants 2",
         [](qvDictionary& d) { d.AddSInt32("RecipeMaxNumColorants", 2); },
         [](const auto& s) { EXPECT_EQ(s.maxNumColorants, 3); },
         {{1, "[qvKey_RecipeMaxNumColorants] --> must be either 3 or 4"}}},
        {"RecipeMaxNumColorants 5",
         [](qvDictionary& d) { d.AddSInt32("RecipeMaxNumColorants", 5); },
         [](const auto& s) { EXPECT_EQ(s.maxNumColorants, 4); },
         {{1, "[qvKey_RecipeMaxNumColorants] --> must be either 3 or 4"}}},
        {"RecipeMaxNumColorants 3",
         [](qvDictionary& d) { d.AddSInt32("RecipeMaxNumColorants", 3); },
         [](const auto& s) { EXPECT_EQ(s.maxNumColorants, 3); },
         {}},
        {"minimum dots clamped",
         [](qvDictionary& d) { d.AddDoubleList("RecipeMinimumDotPercentage", {0.3, -0.1, 0.1}, false); },
         [](const auto& s) { EXPECT_EQ(s.minimumDotPercentages, (std::vector<double>{0.25, 0, 0.1})); },
         {{2, "[qvKey_RecipeMinimumDotPercentage] --> {RecipeMinimumDotPercentage must be in range 0 to 0.25 not 0.300000}"},
          {2, "[qvKey_RecipeMinimumDotPercentage] --> {RecipeMinimumDotPercentage must be in range 0 to 0.25 not -0.100000}"}}},
        {"two weights",
         [](qvDictionary& d) { d.AddDoubleList("DistanceMeasureWeights", {1.0, 1.0}, false); },
         [](const auto& s) { EXPECT_EQ(s.distanceMeasureWeights, (std::vector<double>{2.0, 1.0, 1.5})); },
         {{2, "[qvKey_DistanceMeasureWeights] --> {m_vd_DistanceMeasureWeights = default 2.0, 1.0, 1.5, due to incorrect number submitted}"}}},
        {"weight 40",
         [](qvDictionary& d) { d.AddDoubleList("DistanceMeasureWeights", {40, 1, 1}, false); },
         [](const auto& s) { EXPECT_EQ(s.distanceMeasureWeights, (std::vector<double>{30, 1, 1})); },
         {{2, "[qvKey_DistanceMeasureWeights] --> {DistanceMeasureWeights must be in range 0 to 30.0 not 40.000000}"}}},
        {"fixed values clamped, exclusions copied",
         [](qvDictionary& d) {
             // Only 1.5 is out of range, so it is clamped to 1.0 and gives the single line; 0.25
             // passes silently.
             d.AddDoubleList("FixedChannelList", {1.5, 0.25}, false);
             // Channel numbers are not checked at this stage: -1 is copied as it stands and
             // nothing is logged, so code using the list has to expect such entries.
             d.AddSInt32List("ExcludedChannelList", {3, -1});
         },
         [](const auto& s) {
             EXPECT_EQ(s.fixedChannelValues, (std::vector<double>{1.0, 0.25}));
             EXPECT_EQ(s.excludedChannels, (std::vector<int32_t>{3, -1}));
         },
         {{2, "[qvKey_FixedChannelList] --> {FixedValue coords must be in range 0 to 1.0 not 1.500000}"}}},
        {"RenderingIntent -1",
         [](qvDictionary& d) { d.AddSInt32("RenderingIntent", -1); },
         [](const auto& s) { EXPECT_EQ(s.renderingIntent, 1u); },
         {{1, "[qvKey_RenderingIntent] --> {RenderingIntent must be Perceptual=0, RelativeColorimetric=1 (default), "
              "Saturation=2, AbsoluteColorimetric=3 not -1}"}}},
        {"RecipeGamutTechnique 3 stands",
         [](qvDictionary& d) { d.AddSInt32("RecipeGamutTechnique", 3); },
         [](const auto& s) { EXPECT_EQ(s.gamutTechnique, 3u); },
         {}},
        {"RecipeGamutTechnique 4",
         [](qvDictionary& d) { d.AddSInt32("RecipeGamutTechnique", 4); },
         [](const auto& s) { EXPECT_EQ(s.gamutTechnique, 1u); },
         {{1, "[qvKey_RecipeGamutTechnique] --> { must be 0 = No Gamut Mapping 1 = Gamut Mapped (default) not 4}"}}},
        {"SpecifySubGamutList 7 stands",
         [](qvDictionary& d) { d.AddSInt32("SpecifySubGamutList", 7); },
         [](const auto& s) { EXPECT_EQ(s.subGamutList, 7u); },
         {}},
        {"SpecifySubGamutList 8",
         [](qvDictionary& d) { d.AddSInt32("SpecifySubGamutList", 8); },
         [](const auto& s) { EXPECT_EQ(s.subGamutList, 0u); },
         {{1, "[qvKey_SpecifySubGamutList] --> { must be an integer 0 ... 7 not 8}"}}},
        {"white point clamped",
         [](qvDictionary& d) {
             // The white from WithWhite is taken out first, so the key holds only this case's
             // value.
             d.RemoveItem("SpotValuesMediaWhitePoint");
             // The first value is limited to 100 and the second to no less than -128, while 50
             // fits and stays. Unlike the other clamps this one logs nothing.
             d.AddDoubleList("SpotValuesMediaWhitePoint", {120, -200, 50}, false);
         },
         [](const auto& s) {
             EXPECT_EQ(std::vector<double>(s.mediaWhitePoint, s.mediaWhitePoint + 3),
                       (std::vector<double>{100, -128, 50}));
         },
         {}},
        {"white point of two values",
         [](qvDictionary& d) {
             d.RemoveItem("SpotValuesMediaWhitePoint");
             // A list of the wrong length is refused as a whole: the first value stays at the
             // default 100 and does not become 90.
             d.AddDoubleList("SpotValuesMediaWhitePoint", {90, 1}, false);
         },
         [](const auto& s) { EXPECT_EQ(s.mediaWhitePoint[0], 100.0); },
         {{1, "[qvKey_SpotValuesMediaWhitePoint] --> {media white point array must have 3 doubles}"}}},
        {"absolute intent reads no white",
         [](qvDictionary& d) {
             d.RemoveItem("SpotValuesMediaWhitePoint");
             // With intent 3 the white is not needed, so its absence neither raises the flag nor
             // logs a line.
             d.AddSInt32("RenderingIntent", 3);
         },
         [](const auto& s) {
             EXPECT_EQ(s.mediaWhitePoint[0], 100.0);
             EXPECT_FALSE(s.mediaWhitePointMissing);
         },
         {}},
        {"switches only at 1",
         [](qvDictionary& d) {
             // A switch is on only for the value 1. The 2 counts as off and is not reported, just
             // like the missing PreferKSolutions.
             d.AddSInt32("NoOpposingColors", 2);
             d.AddSInt32("CMYLast", 1);
             d.AddSInt32("RecipeMatchClosestSeedCMYK", 1);
         },
         [](const auto& s) {
             EXPECT_FALSE(s.noOpposingColors);
             EXPECT_TRUE(s.cmyLast);
             EXPECT_TRUE(s.matchClosestSeedCMYK);
             EXPECT_FALSE(s.preferKSolutions);
         },
         {}},
    };
    for (const Case& c : cases) {
        qvDictionary d = WithWhite();
        c.fill(d);
        // New settings for each case, because some state, such as the missing-white flag, outlasts
        // a read.
        qvSpotColorantSelectionSettings s;
        // The read happens inside this expectation, so the check of the fields has to come after
        // it.
        EXPECT_EQ(ReadLogged(s, d), c.lines) << c.what;
        c.check(s);
    }
}

// With verbose on, Read reports the values it ends up with, defaults included, and a later read
// must not inherit the recipe options of an earlier one.
TEST(qvSpotColorantSelectionSettings, VerboseLinesAndResetOnEveryRead) {
    qvDictionary d = WithWhite();
    d.AddSInt32("verbose", 0);  // present: verbose, whatever its value
    d.AddDouble("TAC", 3.2, false);
    d.AddDoubleList("RecipeMinimumDotPercentage", {0.05, 0.1}, false);
    d.AddSInt32List("ExcludedChannelList", {3});
    d.AddSInt32("PreferKSolutions", 1);
    qvSpotColorantSelectionSettings s;
    const Lines lines = ReadLogged(s, d);
    // The lines follow the order in which Read handles the options, not the order of the keys, so
    // moving a step in Read changes this list. Defaults are reported too, as BlackMax 1.000000
    // shows, but the default weights, the missing fixed channel list and the switches that are off
    // give no line.
    const Lines want = {
        {3, "[qvKey_RecipeMaxNumColorants] --> {4}"},
        {3, "[qvKey_RecipeMinimumDotPercentage] --> {vd_RecipeMinimumDotPercentage =   0.050   0.100 }"},
        {3, "[qvKey_TAC] --> {3.200000}"},
        {3, "[qvKey_BlackMax] --> {1.000000}"},
        {3, "[qvKey_BlackStart] --> {0.000000}"},
        {3, "[qvKey_BlackStrength] --> {0.800000}"},
        {3, "[qvKey_ExcludedChannelList] --> { 3 }"},
        {3, "[qvKey_RenderingIntent] --> {1}"},
        {3, "[qvKey_RecipeGamutTechnique] --> {1}"},
        {3, "[qvKey_SpotValuesMediaWhitePoint] --> {95.00  0.50 -2.00}"},
        {3, "[qvKey_SpecifySubGamutList] --> {0}"},
        {3, "[qvKey_PreferKSolutions] --> {true}"},
    };
    EXPECT_EQ(lines, want);
    // True although the item's value is 0.
    EXPECT_TRUE(s.verbose);
    EXPECT_TRUE(s.preferKSolutions);
    // A second read without the keys returns every recipe option to its default.
    ReadLogged(s, WithWhite());
    // Verbose is itself renewed by each read, so it goes off again once the key is missing.
    EXPECT_FALSE(s.verbose);
    EXPECT_FALSE(s.preferKSolutions);
    // The lists are emptied as well, so entries from the first read cannot mix with those of a
    // later one.
    EXPECT_TRUE(s.minimumDotPercentages.empty());
    EXPECT_TRUE(s.excludedChannels.empty());
    EXPECT_DOUBLE_EQ(s.TAC, 3.2);  // the base keeps values of absent keys
}

}  // namespace
