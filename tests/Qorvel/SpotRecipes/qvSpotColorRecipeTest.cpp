// Spot-colour recipes and the recipe generator: the recipe's value
// semantics, the generator's choice of way and its refusals, how recipes are
// judged and stored, and recipes for known inks on every path, reversed and
// on cloned generators on threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Qorvel/Separators/SpotRecipeModels.h"
#include "Separators/qvCMYKSeparator.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "Separators/qvUberSeparator.h"
#include "SpotRecipes/qvSpotColorRecipeGenerator.h"
#include "Utilities/qvLogger.h"
#include "qvTestSupport.h"

namespace {

typedef qvCountedPointer<qvForwardModel> ModelPtr;
typedef qvCountedPointer<qvSpotColorRecipeGenerator> GeneratorPtr;

qvDeviceCoord Coord(const std::vector<double>& v) {
    qvDeviceCoord d(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) d[i] = v[i];
    return d;
}

// The channel count is taken from the minimum list, so the maximum list must be of the same
// length. The last argument is the limit on the sum of all channels, not a limit for one channel.
qvCountedPointer<qvPolytopeBounds> Bounds(const std::vector<double>& minimum, const std::vector<double>& maximum,
                                          double sum) {
    return qvCountedPointer<qvPolytopeBounds>(
        new qvPolytopeBounds(minimum, maximum, static_cast<uint32_t>(minimum.size()), sum));
}

// The defaults lie inside the ranges to which the generator clamps its black settings, so a test
// that doesn't pass its own values gets these unchanged.
struct Black {
    double start = 0.1, strength = 0.8, width = 0.75, max = 1.0;
};

// The one model serves as both the forward model and the evaluation model, so recipes are judged
// by the model that made them. The white is the model's own reference white; another one would
// shift the colour differences that the tests compare.
GeneratorPtr Generator(const ModelPtr& model, const qvCountedPointer<qvPolytopeBounds>& bounds, int32_t colorantMode,
                       bool seeds, bool absolute = false, Black black = Black()) {
    GeneratorPtr g(new qvSpotColorRecipeGenerator());
    const qvXYZ white = model->m_ConvertXYZLab.GetReferenceWhite();
    g->InitSpotColorRecipeGenerator(model, model, bounds, black.start, black.strength, black.width, black.max,
                                    colorantMode, {}, white, seeds, absolute);
    return g;
}

// Built at the first call and then shared by the tests that use it, which keeps the model's set-up
// to one run. The returned reference stays valid because the pointer is static.
const ModelPtr& RelativeCMYK() {
    static const ModelPtr model = SpotRecipeRelativeModel(SpotRecipeCMYK());
    return model;
}

// A difference of -1.0 marks a recipe that hasn't been computed, since a real difference can't be
// negative. The generator's tests rely on this mark to tell whether a recipe was touched.
TEST(qvSpotColorRecipe, DefaultsCopiesAndResults) {
    const qvSpotColorRecipe fresh;
    EXPECT_EQ(fresh.m_dDeltaE, -1.0);
    EXPECT_EQ(fresh.m_sName, "SpotColor");
    EXPECT_EQ(fresh.m_dcDeviceValues.GetNumChannels(), 0u);
    EXPECT_EQ(fresh.m_dcFixedFlags.GetNumChannels(), 0u);
    EXPECT_EQ(qvSpotColorRecipeList(4, 0).m_vRecipes.size(), 0u);
    EXPECT_EQ(qvSpotColorRecipeList(4, 3).m_vRecipes.size(), 3u);

    qvSpotColorRecipe r;
    r.m_TargetLab = {50, 10, -10};
    r.m_sName = "Brand";
    r.m_dcFixedFlags = Coord({1, 0, 0});
    r.m_dcFixedValues = Coord({0.4, 0, 0});
    qvSpotColorRecipe copy(r);
    EXPECT_EQ(copy.m_dcFixedFlags, r.m_dcFixedFlags);
    EXPECT_EQ(copy.m_dcFixedValues, r.m_dcFixedValues);
    // The recipe's own flags and values are handed back to it, so storing a result must also work
    // when the arguments are the very members being assigned. The target and the name aren't part
    // of a result and have to survive the call.
    copy.SetResult(Coord({0.4, 0.2, 0.1}), {49, 9, -9}, 1.5, copy.m_dcFixedFlags, copy.m_dcFixedValues);
    EXPECT_EQ(copy.m_dcFixedFlags, r.m_dcFixedFlags);
    EXPECT_EQ(copy.m_TargetLab.L, 50.0);
    EXPECT_EQ(copy.m_sName, "Brand");
    EXPECT_EQ(copy.m_dDeltaE, 1.5);
    qvSpotColorRecipe& self = copy;
    // Assignment to itself must not drop the device values before they are copied; the next check
    // reads them back.
    copy = self;
    EXPECT_EQ(copy.m_dcDeviceValues, Coord({0.4, 0.2, 0.1}));
}

TEST(qvSpotColorRecipeGenerator, BlackGenerationSettingsAreClamped) {
    struct Case {
        double sum, start, strength, width, max;
        double wantTAC, wantStart, wantStrength, wantWidth, wantMax;
    } cases[] = {
        {9.0, 0.8, 1.5, -1.0, 0.1, 7.0, 0.6, 1.0, 0.0, 0.3},
        {0.2, -0.1, -0.5, 2.0, 1.5, 0.5, 0.0, 0.0, 1.0, 1.0},
        {3.2, 0.2, 0.7, 0.5, 0.9, 3.2, 0.2, 0.7, 0.5, 0.9},
    };
    for (const Case& c : cases) {
        const qvColorantSelectionSettings s =
            qvSpotColorRecipeGenerator::BlackGenerationSettings(c.sum, c.start, c.strength, c.width, c.max);
        EXPECT_EQ(s.TAC, c.wantTAC);
        EXPECT_EQ(s.BlackStart, c.wantStart);
        EXPECT_EQ(s.BlackStrength, c.wantStrength);
        EXPECT_EQ(s.BlackWidth, c.wantWidth);
        EXPECT_EQ(s.BlackMax, c.wantMax);
        // No argument carries the bend position, so it must keep the value of default settings.
        EXPECT_EQ(s.BendPosition, qvColorantSelectionSettings().BendPosition);
    }
}

// Keeps only the lines that name the initialisation, so that other log output can't upset the
// count of lines expected by the refusal test.
class RecipeLog : public qvLogger {
public:
    void Write(int32_t level, const std::string& line) override {
        if (line.find("InitSpotColorRecipeGenerator") != std::string::npos) lines.emplace_back(level, line);
    }
    // Static, because the logger object is handed over at registration and the test keeps no
    // pointer to it. The lines can thus still be read after the loggers have been removed.
    static std::vector<std::pair<int32_t, std::string>> lines;
};
std::vector<std::pair<int32_t, std::string>> RecipeLog::lines;

// Mode 1 is the search without a separator, mode 2 works through one. A minimum dot above zero
// leads to the uber separator even without black generation, while seeds on four channels without
// minimum dots lead to the CMYK separator with relative targets. Seeds also bring the closest-CMYK
// selection, whichever of the two separators is used. Black generation asked for on three channels
// falls back to the search.
TEST(qvSpotColorRecipeGenerator, TheWayChosenAtInitialisation) {
    const ModelPtr& cmyk = RelativeCMYK();
    const ModelPtr cmy = SpotRecipeRelativeModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow});
    const std::vector<double> zero4(4, 0.0), one4(4, 1.0), dots4(4, 0.05);
    enum Kind { kNone, kUber, kCMYK };
    struct Case {
        const char* what;
        ModelPtr model;
        std::vector<double> minimum;
        int32_t colorantMode;
        bool seeds;
        int32_t mode;
        Kind separator;
        bool relative;
        bool closest;
    } cases[] = {
        {"search", cmyk, zero4, 1, false, 1, kNone, false, false},
        {"minimum dots, no black generation", cmyk, dots4, 1, false, 2, kUber, false, false},
        {"black generation on three channels", cmy, {0, 0, 0}, 2, false, 1, kNone, false, false},
        {"seeds", cmyk, zero4, 2, true, 2, kCMYK, true, true},
        {"seeds and minimum dots", cmyk, dots4, 1, true, 2, kUber, false, true},
    };
    for (const Case& c : cases) {
        const uint32_t n = c.model->GetNumChannels();
        const GeneratorPtr g =
            Generator(c.model, Bounds(c.minimum, std::vector<double>(n, 1.0), 3.0), c.colorantMode, c.seeds);
        EXPECT_EQ(g->GetMode(), c.mode) << c.what;
        // A dynamic_cast of a null pointer gives null, so the search cases, which have no
        // separator, pass through the same two checks and need both casts to fail.
        EXPECT_EQ(dynamic_cast<qvUberSeparator*>(g->GetSeparator().Get()) != nullptr, c.separator == kUber) << c.what;
        EXPECT_EQ(dynamic_cast<qvCMYKSeparator*>(g->GetSeparator().Get()) != nullptr, c.separator == kCMYK) << c.what;
        EXPECT_EQ(g->UsesRelativeTargetSeparator(), c.relative) << c.what;
        EXPECT_EQ(!g->GetClosestCMYKSelection().IsEmpty(), c.closest) << c.what;
        EXPECT_EQ(g->MatchesClosestSeedCMYK(), c.closest) << c.what;
    }

    // The search space's upper bounds are the maxima, 1.0 past their end.
    struct Space {
        std::vector<double> maximum, want;
    } spaces[] = {{{1, 1, 1, 0.8}, {1, 1, 1, 0.8}}, {{0.8, 1, 1, 1}, {0.8, 1, 1, 1}}, {{0.7, 0.9}, {0.7, 0.9, 1, 1}}};
    for (const Space& s : spaces) {
        const GeneratorPtr g = Generator(cmyk, Bounds(std::vector<double>(s.maximum.size(), 0.0), s.maximum, 4), 1, false);
        for (uint32_t i = 0; i < 4; ++i) {
            // Both start at -1, which is no expected bound, so a call that left them unwritten
            // would fail the checks.
            double lower = -1, upper = -1;
            g->GetParameterVector()->GetBounds(i, lower, upper);
            EXPECT_EQ(lower, 0.0);
            EXPECT_EQ(upper, s.want[i]);
            EXPECT_EQ(g->GetParameterVector()->GetStatus(i), qvParameterBounded);
        }
    }
    // Closest-CMYK black values are clamped as the GCR settings are.
    const GeneratorPtr seeded = Generator(cmyk, Bounds(zero4, one4, 3), 2, true, false, {0.8, 1.5, -0.2, 1.0});
    // The start of 0.8 comes down to 0.6, the strength of 1.5 to 1.0, and the width of -0.2 goes
    // up to 0.0, where it is read back as the shape value.
    EXPECT_EQ(seeded->GetClosestCMYKSelection()->blackStart, 0.6);
    EXPECT_EQ(seeded->GetClosestCMYKSelection()->blackStrength, 1.0);
    EXPECT_EQ(seeded->GetClosestCMYKSelection()->shapeValue, 0.0);
}

// Three codes are told apart: 28 for an object that wasn't given, 27 for an argument that doesn't
// fit, and 24 for computing on a generator whose initialisation hasn't succeeded.
TEST(qvSpotColorRecipeGenerator, Refusals) {
    const ModelPtr& cmyk = RelativeCMYK();
    const qvCountedPointer<qvPolytopeBounds> bounds = Bounds(std::vector<double>(4, 0.0), std::vector<double>(4, 1.0), 3);
    qvSpotColorRecipeList one(4, 1);

    // A missing evaluation model: the line goes to the log, the exception is the engine's.
    qvSpotColorRecipeGenerator missing;
    double start = 0, strength = 0, width = 0, max = 1;
    // The level and the loggers belong to the whole process, so the level is saved here and put
    // back after the failing call; otherwise later tests would run with this one's logging.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(1);
    qvLogger::RegisterLogger(new RecipeLog());
    // The lines are static and could hold entries from an earlier run of the test in the same
    // process, which would break the count of exactly one.
    RecipeLog::lines.clear();
    const auto failure = Failure([&] {
        missing.InitSpotColorRecipeGenerator(cmyk, {}, bounds, start, strength, width, max, 1, {}, qvXYZ(), false,
                                             false);
    });
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    EXPECT_EQ(failure.first, 28);
    ASSERT_EQ(RecipeLog::lines.size(), 1u);
    EXPECT_EQ(RecipeLog::lines[0].first, 1);
    EXPECT_NE(RecipeLog::lines[0].second.find("InitSpotColorRecipeGenerator cpFwdModel IsNull line 161"),
              std::string::npos);
    EXPECT_EQ(missing.GetMode(), 0);
    EXPECT_EQ(Failure([&] { missing.ComputeRecipes(one, true); }).first, 24);
    qvSpotColorRecipeList empty(4, 0);
    // Even an empty list raises, so the generator's state is checked before the list's size is
    // looked at.
    EXPECT_EQ(Failure([&] { missing.ComputeRecipes(empty, true); }).first, 24);

    // Seed matching on three channels fails part-way: the generator stays unusable.
    const ModelPtr cmy = SpotRecipeRelativeModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow});
    qvSpotColorRecipeGenerator partWay;
    EXPECT_EQ(Failure([&] {
                  partWay.InitSpotColorRecipeGenerator(cmy, cmy, Bounds({0, 0, 0}, {1, 1, 1}, 3), start, strength,
                                                       width, max, 2, {}, qvXYZ(), true, false);
              }),
              std::make_pair(27, std::string("Must be a 4-channel forward model")));
    // The mode is still 0 after the failure, as on a generator that was never initialised, and
    // that is what makes the next call refuse with 24 rather than work with half of its parts.
    EXPECT_EQ(partWay.GetMode(), 0);
    EXPECT_EQ(Failure([&] { partWay.ComputeRecipes(one, true); }).first, 24);

    // Coordinates of another channel count than the model's are refused up front.
    const GeneratorPtr g = Generator(cmyk, bounds, 1, false);
    // An empty coordinate means that none was given and is accepted by itself. Each case therefore
    // leaves the others empty, so that the refusal comes from the one under test; in the last case
    // the flags have the right four channels but no values to go with them.
    struct Case {
        const char* what;
        qvDeviceCoord device, flags, values;
    } cases[] = {
        {"three seed values", qvDeviceCoord(3), {}, {}},
        {"five flags", {}, qvDeviceCoord(5), qvDeviceCoord(5)},
        {"flags without values", {}, Coord({1, 0, 0, 0}), {}},
    };
    for (const Case& c : cases) {
        // The bad recipe is the second of two. The first one is valid and must keep its -1.0,
        // which shows that the whole list is checked before any recipe is computed.
        qvSpotColorRecipeList list(4, 2);
        list.m_vRecipes[1].m_dcDeviceValues = c.device;
        list.m_vRecipes[1].m_dcFixedFlags = c.flags;
        list.m_vRecipes[1].m_dcFixedValues = c.values;
        EXPECT_EQ(Failure([&] { g->ComputeRecipes(list, true); }).first, 27) << c.what;
        EXPECT_EQ(list.m_vRecipes[0].m_dDeltaE, -1.0) << c.what;
    }
}

// With all channels fixed there is nothing to search for, so the device values are known
// beforehand and only the storing and judging are tested. Values very near an end are snapped to
// it: 7.4e-6 becomes 0 and 0.999993 becomes 1, whereas 7.6e-6 and 0.999992 are kept as they are.
TEST(qvSpotColorRecipeGenerator, JudgingAndStoring) {
    // The plain test model, absolute: the recipes fix every channel.
    const ModelPtr model(new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    const qvCountedPointer<qvPolytopeBounds> bounds = Bounds({0, 0, 0}, {1, 1, 1}, 3);
    struct Case {
        std::vector<double> flags, values, want;
    } cases[] = {
        {{1, 1, 1}, {7.4e-6, 0.999993, 0.5}, {0.0, 1.0, 0.5}},
        {{1, 1, 1}, {7.6e-6, 0.999992, 0.25}, {7.6e-6, 0.999992, 0.25}},
    };
    const qvLabTriple target{60, 10, -20};
    for (bool absolute : {false, true}) {
        const GeneratorPtr g = Generator(model, bounds, 1, false, absolute);
        for (const Case& c : cases) {
            qvSpotColorRecipeList list(3, 1);
            qvSpotColorRecipe& r = list.m_vRecipes[0];
            r.m_TargetLab = target;
            r.m_dcFixedFlags = Coord(c.flags);
            r.m_dcFixedValues = Coord(c.values);
            g->ComputeRecipes(list, true);
            EXPECT_EQ(r.m_dcDeviceValues, Coord(c.want));
            qvLabTriple predicted;
            // The prediction is made from the snapped values, so the achieved colour has to belong
            // to what is stored and not to the values that were asked for.
            model->Evaluate(Coord(c.want), predicted);
            EXPECT_EQ(r.m_AchievedLab.L, predicted.L);  // absolute in both cases
            qvLabTriple p = predicted, t = target;
            // In relative judging the prediction is scaled by the model's media white, but the
            // target is converted with the reference white on both sides. The difference is then
            // the plain Euclidean distance in Lab. The stored achieved colour stays absolute, as
            // checked above.
            if (!absolute) {
                const qvXYZ& reference = model->m_ConvertXYZLab.GetReferenceWhite();
                qvAbsoluteToRelativeConnector(reference, model->m_MediaWhite).Convert({}, predicted, p);
                qvAbsoluteToRelativeConnector(reference, reference).Convert({}, target, t);
            }
            EXPECT_DOUBLE_EQ(r.m_dDeltaE, std::sqrt((p.L - t.L) * (p.L - t.L) + (p.a - t.a) * (p.a - t.a) +
                                                    (p.b - t.b) * (p.b - t.b)));

            // Not replaced on an equal difference unless replaceAlways; a
            // recipe not yet computed always is.
            const double d = r.m_dDeltaE;
            // A marker that no computation would give. Computing again yields the same difference,
            // which is no improvement, so the marker must survive; had the recipe been stored
            // anew, L would be the predicted value again.
            r.m_AchievedLab = {1, 2, 3};
            g->ComputeRecipes(list, false);
            EXPECT_EQ(r.m_AchievedLab.L, 1.0);
            r.m_dDeltaE = -1.0;
            g->ComputeRecipes(list, false);
            EXPECT_EQ(r.m_dDeltaE, d);
        }
    }
    // A flag of exactly 0.5 does not fix its channel; 0.51 does.
    const GeneratorPtr g = Generator(model, bounds, 1, false);
    qvSpotColorRecipeList list(3, 2);
    // Both recipes get the same target and the same value for the first channel, so the flag alone
    // decides whether 0.9 is held.
    for (qvSpotColorRecipe& r : list.m_vRecipes) {
        r.m_TargetLab = {70, -5, -15};
        r.m_dcFixedValues = Coord({0.9, 0, 0});
    }
    list.m_vRecipes[0].m_dcFixedFlags = Coord({0.5, 0, 0});
    list.m_vRecipes[1].m_dcFixedFlags = Coord({0.51, 0, 0});
    g->ComputeRecipes(list, true);
    EXPECT_NE(list.m_vRecipes[0].m_dcDeviceValues[0], 0.9);
    EXPECT_EQ(list.m_vRecipes[1].m_dcDeviceValues[0], 0.9);
}

}  // namespace
