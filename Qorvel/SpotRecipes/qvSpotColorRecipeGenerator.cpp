/*
 * Turns target Lab colours into device values with one of two engines picked at set-up: a bounded
 * search (mode 1) or a separator (mode 2), which is either the constrained qvUberSeparator or the
 * continuation-based qvCMYKSeparator. InitSpotColorRecipeGenerator must succeed before
 * ComputeRecipes, which checks the whole list and then works through it in order. Whichever engine
 * ran, JudgeAndStore evaluates its device values with the evaluation model and decides whether
 * they replace the recipe's present answer. That lets several generators run over the same list
 * and leave the closest match in it. Working coordinates, start values and parameter spaces are
 * members reused from recipe to recipe, so parallel work needs a Clone per thread.
 */
#include "SpotRecipes/qvSpotColorRecipeGenerator.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ColorantConstraints/qv1DMinimumDotPercentColorantConstraint.h"
#include "PointInversion/qv1DContinuation.h"
#include "Separators/qvCMYKSeparator.h"
#include "Separators/qvColorantSelectionSettings.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "Separators/qvUberSeparator.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"
#include "Utilities/qvLogger.h"

namespace {

// Becomes the distance threshold of the 1D continuation inside the CMYK separator; the plain
// search does not use it.
constexpr double kRecipeContinuationTolerance = 0.001;
// Device values this close to 0 or 1 are stored as 0 or 1.
constexpr double kRecipeZero = 7.5e-6;
constexpr double kRecipeOne = 0.9999925;
// The start of every channel of a search without seed values.
constexpr double kRecipeSearchStart = 0.333;
// The line number the missing-model report has always named.
constexpr int kRecipeMissingModelLine = 161;

// Needs lo <= hi. A NaN fails both comparisons and comes back unchanged.
double RecipeClamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

double RecipeLabDistance(const qvLabTriple& p, const qvLabTriple& q) {
    const double dL = p.L - q.L, da = p.a - q.a, db = p.b - q.b;
    return std::sqrt(dL * dL + da * da + db * db);
}

// Used to tell a real seed from an empty one: no channels and all channels at 0 both give 0.
double RecipeSum(const qvDeviceCoord& d) {
    double s = 0.0;
    for (uint32_t i = 0; i < d.GetNumChannels(); ++i) s += d[i];
    return s;
}

// Whether the recipe's flags hold some channel fixed, and how many.
uint32_t RecipeFixedCount(const qvSpotColorRecipe& recipe) {
    const qvDeviceCoord& flags = recipe.m_dcFixedFlags;
    uint32_t count = 0;
    for (uint32_t i = 0; i < flags.GetNumChannels(); ++i)
        if (flags[i] > 0.5) ++count;
    return count;
}

}  // namespace

qvSpotColorRecipeGenerator::qvSpotColorRecipeGenerator()
    : m_nMode(0), m_bMatchClosestSeedCMYK(false), m_bRelativeTargetSeparator(false), m_bAbsoluteColorimetric(false) {}

qvSpotColorRecipeGenerator::~qvSpotColorRecipeGenerator() = default;

// Builds both target conversions and the search separator in every case, then picks the engine
// from three facts: closest-seed matching, black generation and minimum dots. The four black
// parameters come by reference but are not written; their clamped copies go into the selections.
void qvSpotColorRecipeGenerator::InitSpotColorRecipeGenerator(
    const qvCountedPointer<qvForwardModel>& searchModel, const qvCountedPointer<qvForwardModel>& evaluationModel,
    const qvCountedPointer<qvPolytopeBounds>& bounds, double& blackStart, double& blackStrength, double& blackWidth,
    double& blackMax, int32_t colorantMode, const qvCountedPointer<qvDistanceMeasure>& measure,
    const qvXYZ& targetWhite, bool matchClosestSeedCMYK, bool absoluteColorimetric) {
    // Until the set-up has run through, the generator computes nothing.
    m_nMode = 0;
    if (searchModel.IsEmpty() || evaluationModel.IsEmpty()) {
        const std::string line =
            qvFormatString("InitSpotColorRecipeGenerator cpFwdModel IsNull line %d", kRecipeMissingModelLine);
        qvLogger::Log(1, line);
        throw qvArgumentNullException(line, QV_HERE);
    }
    if (bounds.IsEmpty()) throw qvNullPointerException("The recipe generator needs device bounds", QV_HERE);

    // Both connectors start from the evaluation model's reference white but go to different media:
    // targets are taken relative to the caller's target white, predictions relative to the
    // evaluation model's own media white. JudgeAndStore compares the two results.
    const qvXYZ& reference = evaluationModel->m_ConvertXYZLab.GetReferenceWhite();
    m_cpTargetToRelative = qvCountedPointer<qvAbsoluteToRelativeConnector>(
        new qvAbsoluteToRelativeConnector(reference, targetWhite));
    m_bRelativeTargetSeparator = false;
    m_cpModelToRelative = qvCountedPointer<qvAbsoluteToRelativeConnector>(
        new qvAbsoluteToRelativeConnector(reference, evaluationModel->m_MediaWhite));
    m_bAbsoluteColorimetric = absoluteColorimetric;
    // A private copy, which has to be in place before CreateSearchSeparator reads its maximum
    // list. The selections and the uber separator below receive the caller's bounds object
    // instead.
    m_cpBounds = qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(*bounds));
    m_cpDistanceMeasure = measure;
    m_cpSearchSeparator = CreateSearchSeparator(searchModel, measure);

    // One positive minimum is enough to call for the constrained separator: minimums of 0, 0, 0.02
    // and 0 sum to 0.02, while an empty or all-zero list counts as no minimums.
    double minimumSum = 0.0;
    for (double v : bounds->minimum) minimumSum += v;
    const bool minimums = !bounds->minimum.empty() && minimumSum > 0.0;
    // With fewer than four channels, or with colorant mode 1, no black generation selection is
    // built.
    const bool blackGeneration = colorantMode != 1 && searchModel->GetNumChannels() >= 4;

    // Mode 1 remains only without closest-seed matching, black generation and minimum dots. For
    // example, three channels without minimums give the plain search, three channels with minimums
    // give the uber separator with an empty selection, and four channels in a mode other than 1
    // without minimums give the CMYK separator.
    int32_t mode = 2;
    qvCountedPointer<qvColorantSelection> selection;
    bool uber = minimums;
    if (!matchClosestSeedCMYK && !blackGeneration) {
        if (!minimums) mode = 1;
    } else if (!matchClosestSeedCMYK) {
        const qvColorantSelectionSettings settings =
            BlackGenerationSettings(bounds->sumLimit, blackStart, blackStrength, blackWidth, blackMax);
        qvCountedPointer<qvColorimetricGCRSelection> gcr(new qvColorimetricGCRSelection());
        gcr->SetForwardModel(searchModel, bounds);
        gcr->settings = settings;
        if (minimums) {
            qvCountedPointer<qv1DMinimumDotPercentColorantConstraint> dots(new qv1DMinimumDotPercentColorantConstraint());
            dots->minimumDot = bounds->minimum;
            gcr->AddConstraint(qv1DColorantConstraintPtr(dots));
        } else {
            gcr->Initialize();
        }
        selection = gcr;
        m_bMatchClosestSeedCMYK = false;
    } else {
        // Closest-seed matching wins over black generation. The selection is also kept as a member
        // because ComputeRecipesBySeparator has to write each recipe's seed into it before
        // separating.
        qvCountedPointer<qvClosestCMYKSelection> closest(new qvClosestCMYKSelection());
        closest->SetForwardModel(searchModel, bounds);
        closest->blackStart = RecipeClamp(blackStart, 0.0, 0.6);
        closest->blackStrength = RecipeClamp(blackStrength, 0.0, 1.0);
        closest->shapeValue = RecipeClamp(blackWidth, 0.0, 1.0);
        closest->shapeSet = false;
        m_cpClosestCMYKSelection = closest;
        selection = closest;
        m_bMatchClosestSeedCMYK = true;
    }

    if (mode == 2 && uber) {
        // This separator is given the target white at set-up, so it later receives targets as
        // absolute Lab and m_bRelativeTargetSeparator stays false. An empty selection is announced
        // by its own flag.
        qvCountedPointer<qvUberSeparator> separator(new qvUberSeparator(searchModel->m_DeviceSpace));
        separator->Initialize(searchModel, evaluationModel, bounds, selection, measure, targetWhite,
                              selection.IsEmpty(), m_bAbsoluteColorimetric,
                              matchClosestSeedCMYK && m_bMatchClosestSeedCMYK);
        m_cpSeparator = separator;
    } else if (mode == 2) {
        // This separator is not told the target white, so the flag set below makes
        // ComputeRecipesBySeparator convert each target to relative Lab first.
        qvCountedPointer<qvCMYKSeparator> separator(new qvCMYKSeparator());
        qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
        continuation->SetForwardModel(searchModel);
        continuation->distanceThreshold = kRecipeContinuationTolerance;
        separator->SetContinuationMethod(continuation);
        separator->SetColorantSelection(qvCountedPointerCast<qv1DColorantSelection>(selection));
        m_cpSeparator = separator;
        m_bRelativeTargetSeparator = true;
    }
    m_cpFwdModel = searchModel;
    m_cpEvalFwdModel = evaluationModel;
    m_nMode = mode;
}

// Pulls each option into its permitted range instead of refusing it: a black start of 0.8 becomes
// 0.6, a black maximum of 0.1 becomes 0.3, and a sum limit of 4.0 stays as it is.
qvColorantSelectionSettings qvSpotColorRecipeGenerator::BlackGenerationSettings(double sumLimit, double blackStart,
                                                                                double blackStrength,
                                                                                double blackWidth, double blackMax) {
    qvColorantSelectionSettings settings;
    settings.TAC = RecipeClamp(sumLimit, 0.5, 7.0);
    settings.BlackMax = RecipeClamp(blackMax, 0.3, 1.0);
    settings.BlackStart = RecipeClamp(blackStart, 0.0, 0.6);
    settings.BlackStrength = RecipeClamp(blackStrength, 0.0, 1.0);
    settings.BlackWidth = RecipeClamp(blackWidth, 0.0, 1.0);
    return settings;
}

// Gives each channel a bounded range from 0 to its maximum; a channel beyond the end of the
// maximum list may go up to 1.0, so with maximums 1.0 and 0.8 a third channel gets 1.0. It sets
// m_cpParameterVector and m_cpSearchSeparator as well as returning the latter, and needs
// m_cpBounds to be set.
qvCountedPointer<qvSearchBasedSeparator> qvSpotColorRecipeGenerator::CreateSearchSeparator(
    const qvCountedPointer<qvForwardModel>& model, const qvCountedPointer<qvDistanceMeasure>& measure) {
    const std::vector<double> maximum = m_cpBounds->maximum;
    const uint32_t n = model->GetNumChannels();
    m_cpParameterVector = qvCountedPointer<qvParameterVector>(new qvParameterVector(n));
    for (uint32_t i = 0; i < n; ++i)
        m_cpParameterVector->SetParameter(i, 0.0, qvParameterBounded, 0.0, i < maximum.size() ? maximum[i] : 1.0);
    m_cpSearchSeparator = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(model, false));
    m_cpSearchSeparator->SetParameterVector(*m_cpParameterVector);
    if (!measure.IsEmpty()) m_cpSearchSeparator->SetDistanceMeasure(measure);
    return m_cpSearchSeparator;
}

// Each of the three coordinates must have either no channels or exactly the model's count. The
// later loops index by channel without further tests and rely on this.
void qvSpotColorRecipeGenerator::CheckRecipes(const qvSpotColorRecipeList& list) const {
    const uint32_t n = m_cpFwdModel->GetNumChannels();
    for (size_t r = 0; r < list.m_vRecipes.size(); ++r) {
        const qvSpotColorRecipe& recipe = list.m_vRecipes[r];
        const struct {
            const char* what;
            uint32_t count;
        } parts[] = {{"device values", recipe.m_dcDeviceValues.GetNumChannels()},
                     {"fixed flags", recipe.m_dcFixedFlags.GetNumChannels()},
                     {"fixed values", recipe.m_dcFixedValues.GetNumChannels()}};
        for (const auto& part : parts) {
            if (part.count != 0 && part.count != n)
                throw qvArgumentInvalidException(
                    qvFormatString("Recipe %zu has %u %s for a model of %u channels", r, part.count, part.what, n),
                    QV_HERE);
        }
        // Fixed flags need their values.
        if (RecipeFixedCount(recipe) != 0 && recipe.m_dcFixedValues.GetNumChannels() != n)
            throw qvArgumentInvalidException(
                qvFormatString("Recipe %zu fixes channels without giving their values", r), QV_HERE);
    }
}

// The check covers the whole list before the first recipe is computed, so a malformed recipe
// raises its exception while all answers are still untouched.
void qvSpotColorRecipeGenerator::ComputeRecipes(qvSpotColorRecipeList& list, bool replaceAlways) {
    if (m_nMode == 0) throw qvInvalidOperationException("The recipe generator must be initialized first", QV_HERE);
    CheckRecipes(list);
    if (m_nMode == 1)
        ComputeRecipesBySearch(list, replaceAlways);
    else
        ComputeRecipesBySeparator(list, replaceAlways);
}

// Snaps device values lying almost at an end, in the caller's coordinate, then scores them. With
// the limits above, 0.000005 becomes 0 and 0.999995 becomes 1, while 0.00001 stays.
void qvSpotColorRecipeGenerator::JudgeAndStore(qvSpotColorRecipe& recipe, qvDeviceCoord& device,
                                               bool replaceAlways) {
    const uint32_t n = std::min(device.GetNumChannels(), m_cpFwdModel->GetNumChannels());
    for (uint32_t i = 0; i < n; ++i) {
        if (device[i] < kRecipeZero)
            device[i] = 0.0;
        else if (device[i] > kRecipeOne)
            device[i] = 1.0;
    }
    // Evaluation comes after the snapping so that the stored colour and difference belong to
    // exactly the device values stored with them.
    m_cpEvalFwdModel->Evaluate(device, m_Predicted);
    double difference;
    // Absolute matching compares the Lab values directly. Otherwise each side is first taken
    // relative to its own white, so a difference between the two media whites does not count as a
    // colour error.
    if (m_bAbsoluteColorimetric) {
        difference = RecipeLabDistance(m_Predicted, recipe.m_TargetLab);
    } else {
        qvLabTriple predicted, target;
        m_cpModelToRelative->Convert(device, m_Predicted, predicted);
        m_cpTargetToRelative->Convert(device, recipe.m_TargetLab, target);
        difference = RecipeLabDistance(predicted, target);
    }
    // A negative difference marks a recipe not yet computed, so its first answer is taken. After
    // that only a strictly smaller difference wins: a second answer of 1.2 does not displace a
    // stored 1.2, and the earlier generator keeps the recipe.
    if (replaceAlways || recipe.m_dDeltaE < 0.0 || difference < recipe.m_dDeltaE)
        recipe.SetResult(device, m_Predicted, difference, recipe.m_dcFixedFlags, recipe.m_dcFixedValues);
}

// Pins the flagged channels in m_FixedSpace and puts the same values into the start coordinate, so
// that the start already agrees with the space.
void qvSpotColorRecipeGenerator::FixChannels(const qvSpotColorRecipe& recipe, qvDeviceCoord& device) {
    // Starting from a fresh copy of the bounded space drops the channels pinned for an earlier
    // recipe.
    m_FixedSpace = *m_cpParameterVector;
    const qvDeviceCoord& flags = recipe.m_dcFixedFlags;
    for (uint32_t j = 0; j < flags.GetNumChannels(); ++j) {
        // Must stay the same test as in RecipeFixedCount, since CheckRecipes guarantees fixed
        // values only where that count is not 0.
        if (!(flags[j] > 0.5)) continue;
        const double v = recipe.m_dcFixedValues[j];
        m_FixedSpace.SetParameter(j, v, qvParameterFixed, v, v);
        device[j] = v;
    }
}

void qvSpotColorRecipeGenerator::ComputeRecipesBySearch(qvSpotColorRecipeList& list, bool replaceAlways) {
    qvLabTriple relative;
    for (qvSpotColorRecipe& element : list.m_vRecipes) {
        // Works on a copy and writes it back at the end, so an exception during the search leaves
        // this element unchanged, while the elements before it keep their new answers.
        qvSpotColorRecipe recipe = element;
        m_dcWorking = SearchRecipe(recipe, relative);
        JudgeAndStore(recipe, m_dcWorking, replaceAlways);
        element = recipe;
    }
}

void qvSpotColorRecipeGenerator::ComputeRecipesBySeparator(qvSpotColorRecipeList& list, bool replaceAlways) {
    const uint32_t n = m_cpFwdModel->GetNumChannels();
    // Without closest-seed matching this coordinate is not reset between recipes, so the result of
    // one recipe is what the next separation is handed.
    m_dcWorking = qvDeviceCoord(n);
    // Null when the separator is the CMYK one; only the uber separator takes a parameter vector
    // with pinned channels.
    qvUberSeparator* uber = dynamic_cast<qvUberSeparator*>(m_cpSeparator.Get());
    qvLabTriple relative;
    for (qvSpotColorRecipe& element : list.m_vRecipes) {
        qvSpotColorRecipe recipe = element;
        if (m_bMatchClosestSeedCMYK && !m_cpClosestCMYKSelection.IsEmpty()) {
            // A recipe without seed values is seeded with no ink.
            if (recipe.m_dcDeviceValues.GetNumChannels() == n)
                m_dcWorking = recipe.m_dcDeviceValues;
            else
                m_dcWorking = qvDeviceCoord(n);
            // Has to be set before Separate, as the separator holds this same selection object.
            m_cpClosestCMYKSelection->referenceCMYK = m_dcWorking;
        }
        const uint32_t fixedCount = RecipeFixedCount(recipe);
        if (!m_bRelativeTargetSeparator) {
            if (fixedCount != 0) {
                FixChannels(recipe, m_dcWorking);
                if (uber != nullptr)
                    uber->SetParameterVector(qvCountedPointer<qvParameterVector>(new qvParameterVector(m_FixedSpace)));
            }
            // Starts from the working coordinate, which the separator copies first.
            m_cpSeparator->Separate(recipe.m_TargetLab, m_dcWorking);
        } else if (fixedCount == 0) {
            m_cpTargetToRelative->Convert(m_dcWorking, recipe.m_TargetLab, relative);
            m_cpSeparator->Separate(relative, m_dcWorking);
        } else {
            // Channels are pinned through a parameter vector, which the CMYK separator is not
            // given here, so a recipe with fixed channels goes to the bounded search instead.
            m_dcWorking = SearchRecipe(recipe, relative);
        }
        JudgeAndStore(recipe, m_dcWorking, replaceAlways);
        element = recipe;
    }
}

// Converts the target to relative Lab, chooses a start, pins fixed channels and searches. The
// result refers to m_dcStart and is overwritten by the next call, so callers copy it.
const qvDeviceCoord& qvSpotColorRecipeGenerator::SearchRecipe(const qvSpotColorRecipe& recipe,
                                                              qvLabTriple& relativeTarget) {
    const uint32_t n = m_cpFwdModel->GetNumChannels();
    m_cpTargetToRelative->Convert(recipe.m_dcDeviceValues, recipe.m_TargetLab, relativeTarget);
    m_dcStart = recipe.m_dcDeviceValues;
    if (m_dcStart.GetNumChannels() < n) m_dcStart = qvDeviceCoord(n);
    // A seed without any ink counts as no seed: 0, 0, 0 starts at 0.333 in each channel, whereas
    // 0, 0.2, 0 is used as given.
    if (!(m_dcStart.GetNumChannels() == n && RecipeSum(m_dcStart) > 0.0))
        for (uint32_t i = 0; i < n; ++i) m_dcStart[i] = kRecipeSearchStart;
    // The start values go into the bounded space before FixChannels copies it, so the unpinned
    // channels of m_FixedSpace carry them too.
    for (uint32_t i = 0; i < n; ++i) m_cpParameterVector->SetValue(i, m_dcStart[i]);

    if (RecipeFixedCount(recipe) != 0) {
        // Without a usable seed, a preliminary search provides the start for the channels left
        // free. The fixed values then overwrite their channels, and the search below runs again in
        // the pinned space.
        if (recipe.m_dcDeviceValues.GetNumChannels() == 0 || RecipeSum(recipe.m_dcDeviceValues) <= 0.0)
            m_cpSearchSeparator->Separate(relativeTarget, m_dcStart);
        else
            m_dcStart = recipe.m_dcDeviceValues;
        FixChannels(recipe, m_dcStart);
        m_cpSearchSeparator->SetParameterVector(m_FixedSpace);
    } else {
        m_cpSearchSeparator->SetParameterVector(*m_cpParameterVector);
    }
    m_cpSearchSeparator->Separate(relativeTarget, m_dcStart);
    return m_dcStart;
}

// Copies the models, connectors, separators and working state, while the bounds and the distance
// measure are shared with the original. A generator that is not initialized gives an equally
// uninitialized one.
qvCountedPointer<qvSpotColorRecipeGenerator> qvSpotColorRecipeGenerator::Clone() const {
    qvCountedPointer<qvSpotColorRecipeGenerator> c(new qvSpotColorRecipeGenerator());
    if (m_nMode == 0) return c;
    c->m_cpFwdModel = m_cpFwdModel->Clone();
    // When one model serves for both search and evaluation, the clone keeps that sharing instead
    // of making two copies.
    c->m_cpEvalFwdModel = m_cpEvalFwdModel.Get() == m_cpFwdModel.Get() ? c->m_cpFwdModel : m_cpEvalFwdModel->Clone();
    c->m_cpBounds = m_cpBounds;
    c->m_cpTargetToRelative =
        qvCountedPointer<qvAbsoluteToRelativeConnector>(new qvAbsoluteToRelativeConnector(*m_cpTargetToRelative));
    c->m_cpModelToRelative =
        qvCountedPointer<qvAbsoluteToRelativeConnector>(new qvAbsoluteToRelativeConnector(*m_cpModelToRelative));
    c->m_bRelativeTargetSeparator = m_bRelativeTargetSeparator;
    c->m_bAbsoluteColorimetric = m_bAbsoluteColorimetric;
    c->m_bMatchClosestSeedCMYK = m_bMatchClosestSeedCMYK;
    c->m_cpDistanceMeasure = m_cpDistanceMeasure;
    // Needs the clone's bounds and model, hence its place after them. It starts with a fresh
    // parameter vector, so the current parameters are copied over it next.
    c->CreateSearchSeparator(c->m_cpFwdModel, m_cpDistanceMeasure);
    *c->m_cpParameterVector = *m_cpParameterVector;
    c->m_cpSearchSeparator->SetParameterVector(m_cpSearchSeparator->GetParameterVector());
    c->m_dcStart = m_dcStart;

    qvCountedPointer<qvCMYKSeparator> stage;
    if (const auto* uber = dynamic_cast<const qvUberSeparator*>(m_cpSeparator.Get())) {
        const qvCountedPointer<qvUberSeparator> separator = uber->Clone();
        c->m_cpSeparator = separator;
        stage = separator->GetCMYKSeparator();
    } else if (const auto* cmyk = dynamic_cast<const qvCMYKSeparator*>(m_cpSeparator.Get())) {
        stage = cmyk->Clone(c->m_cpFwdModel);
        c->m_cpSeparator = stage;
    }
    // ComputeRecipesBySeparator writes the seed through this member, so it must be the object the
    // cloned separator reads; a separate copy would leave the separator with an old reference.
    // Only when there is no CMYK stage is the selection cloned by itself.
    if (!m_cpClosestCMYKSelection.IsEmpty()) {
        // The clone's closest-CMYK selection is the one its separator holds.
        c->m_cpClosestCMYKSelection = stage.IsEmpty()
                                          ? m_cpClosestCMYKSelection->Clone()
                                          : qvCountedPointerCast<qvClosestCMYKSelection>(stage->GetColorantSelection());
    }
    c->m_nMode = m_nMode;
    return c;
}
