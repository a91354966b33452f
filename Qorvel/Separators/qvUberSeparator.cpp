/*
 * Finds device values for a Lab colour by trying many patterns of searched and zeroed channels and
 * keeping the closest result within the ink limit. Initialize lists the patterns and builds the
 * parts that Separate needs, so it must come first. A CMYK stage may run ahead of the search and
 * end the work when its result is close enough. SetParameterVector fixes channels for the next
 * Separate call alone. Separate keeps its intermediate values in members, so calls on one object
 * must not overlap; Clone gives a second object with its own models and stages.
 */
#include "Separators/qvUberSeparator.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "PointInversion/qv1DContinuation.h"
#include "Separators/qvClosestCMYKSelection.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "Utilities/qvException.h"

namespace {

constexpr double kUberContinuationThreshold = 0.001;
// The start of a searched channel in the all-searched first candidate.
constexpr double kUberPendingStart = 0.333;
// The three further start points of every candidate.
constexpr double kUberStarts[] = {0.5, 0.1, 0.85};

// Plain Euclidean distance in Lab: differences of 3, 4 and 0 give 5.
double UberLabDistance(const qvLabTriple& p, const qvLabTriple& q) {
    const double dL = p.L - q.L, da = p.a - q.a, db = p.b - q.b;
    return std::sqrt(dL * dL + da * da + db * db);
}

// Passes when no channel is anything but cyan, magenta, yellow or black. It does not ask for all
// four, so a model with only some of them passes too.
bool UberIsCMYKModel(const qvForwardModel& model) {
    const qvDeviceSpace& space = model.m_DeviceSpace;
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i) {
        const qvColorant c = space.GetColorant(i);
        if (c != qvColorantCyan && c != qvColorantMagenta && c != qvColorantYellow && c != qvColorantBlack)
            return false;
    }
    return true;
}

}  // namespace

qvUberSeparator::qvUberSeparator(const qvDeviceSpace& space)
    : qvSeparator(space), cmykFirst(false), absoluteMatch(false), keepContinuity(false) {}

qvUberSeparator::~qvUberSeparator() = default;

// The arguments are checked before a member changes, so a refused call leaves an earlier setup
// intact. The order after that is fixed: the flags, models and bounds are stored, the combinations
// are listed, cmykFirst is settled, and only then are the parts built from all of these.
bool qvUberSeparator::Initialize(const qvCountedPointer<qvForwardModel>& searchModelIn,
                                 const qvCountedPointer<qvForwardModel>& cmykModelIn,
                                 const qvCountedPointer<qvPolytopeBounds>& bounds,
                                 const qvCountedPointer<qvColorantSelection>& selection,
                                 const qvCountedPointer<qvDistanceMeasure>& measure, const qvXYZ& white,
                                 bool searchOnly, bool absoluteMatchIn, bool keepContinuityIn) {
    if (searchModelIn.IsEmpty() || cmykModelIn.IsEmpty())
        throw qvArgumentNullException("The uber separator needs a search model and a CMYK model", QV_HERE);
    if (bounds.IsEmpty()) throw qvArgumentNullException("The uber separator needs device bounds", QV_HERE);
    const uint32_t channels = searchModelIn->GetNumChannels();
    if (bounds->minimum.size() < channels || bounds->maximum.size() < channels)
        throw qvArgumentInvalidException("The device bounds need a minimum and a maximum for each of the " +
                                             std::to_string(channels) + " channels of the search model",
                                         QV_HERE);

    absoluteMatch = absoluteMatchIn;
    keepContinuity = keepContinuityIn;
    const bool isCMYK = UberIsCMYKModel(*cmykModelIn);
    // Continuity is dropped for other models, because the penalty treats channel index 3 as black.
    if (!isCMYK) keepContinuity = false;
    cmykFirst = isCMYK && !searchOnly && !selection.IsEmpty();
    searchModel = searchModelIn;
    cmykModel = cmykModelIn;
    distanceMeasure = measure;
    // A private copy, so later changes to the caller's bounds do not reach this separator. Clones
    // share it.
    deviceBounds = qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(*bounds));
    targetWhite = white;
    // A vector set before Initialize is discarded, so SetParameterVector belongs after it.
    pendingParameterVector.Reset();

    // Black first (when there is one), then the other channels in order.
    const uint32_t n = static_cast<uint32_t>(deviceBounds->minimum.size());
    std::vector<uint32_t> order;
    uint32_t black = 0;
    const bool hasBlack = searchModel->m_DeviceSpace.FindColorant(qvColorantBlack, black) && black < n;
    if (hasBlack) order.push_back(black);
    for (uint32_t i = 0; i < n; ++i)
        if (!hasBlack || i != black) order.push_back(i);
    combinations.clear();
    qvParameterVector enumeration(n);
    Enumerate(order, 0, enumeration);

    const qvCountedPointer<qvColorimetricGCRSelection> gcr = qvCountedPointerCast<qvColorimetricGCRSelection>(selection);
    const qvCountedPointer<qvClosestCMYKSelection> closest = qvCountedPointerCast<qvClosestCMYKSelection>(selection);
    // The stage can only work with one of these two kinds of selection; with another kind the
    // search does everything. This must be decided before BuildParts, which skips the stage's
    // model when cmykFirst is false.
    if (gcr.IsEmpty() && closest.IsEmpty()) cmykFirst = false;

    cmykSeparator.Reset();
    BuildParts();
    if (!cmykFirst) return true;

    // The stage's bounds: the curves already hold the minimums.
    qvCountedPointer<qvPolytopeBounds> stageBounds(new qvPolytopeBounds(*deviceBounds));
    // With the original minimums left in, the minimum dot would be applied twice, once as a bound
    // and once by the curves.
    std::fill(stageBounds->minimum.begin(), stageBounds->minimum.end(), 0.0);
    qvCountedPointer<qv1DColorantSelection> chosen;
    if (!gcr.IsEmpty()) {
        // The selection gets the stage model, not the plain CMYK model, so it works in the same
        // curved and white-relative terms as the continuation below.
        gcr->SetForwardModel(cmykStageModel, stageBounds);
        gcr->Initialize();
        chosen = gcr;
    } else {
        chosen = closest;
    }
    qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
    continuation->SetForwardModel(cmykStageModel);
    continuation->distanceThreshold = kUberContinuationThreshold;
    qvCountedPointer<qvCMYKSeparator> stage(new qvCMYKSeparator());
    stage->SetContinuationMethod(continuation);
    stage->SetColorantSelection(chosen);
    cmykSeparator = stage;
    return true;
}

// Derives the connectors, the search and the stage model from the stored models, bounds, target
// white and flags. Initialize and Clone both call it, and both must have set those members first.
// The parts used only by the stage stay empty when cmykFirst is false.
void qvUberSeparator::BuildParts() {
    cmykMediaConnector = qvCountedPointer<qvAbsoluteToRelativeConnector>(new qvAbsoluteToRelativeConnector(
        cmykModel->m_ConvertXYZLab.GetReferenceWhite(), cmykModel->m_MediaWhite));
    qvCountedPointer<qvSearchBasedSeparator> search(new qvSearchBasedSeparator(searchModel, false));
    searchSeparator = search;
    targetConnector = qvCountedPointer<qvAbsoluteToRelativeConnector>(
        new qvAbsoluteToRelativeConnector(searchModel->m_ConvertXYZLab.GetReferenceWhite(), targetWhite));
    minimumDotTransform.Reset();
    minimumDotWhiteConnector.Reset();
    cmykStageModel.Reset();
    if (!cmykFirst) return;

    // u -> min + (1 - min) u per channel.
    std::vector<qvCountedPointer<qvCurve>> curves;
    // With a minimum of 0.03, a stage value of 0 becomes 0.03, 0.5 becomes 0.515 and 1 stays 1, so
    // the stage can use the full range 0 to 1 without going below the minimum.
    for (uint32_t i = 0; i < searchModel->GetNumChannels(); ++i) {
        const double lowest = deviceBounds->minimum[i];
        curves.emplace_back(new qvCurve(true, {0.0, 1.0}, {lowest, 1.0}, qvCurve::ALLOW_BOTH, 0.0, 0.0, 0.0, 1.0));
    }
    minimumDotTransform = qvCountedPointer<qvCurveDeviceCoordTransformation>(
        new qvCurveDeviceCoordTransformation(cmykModel->m_DeviceSpace, curves));
    const qvCountedPointer<qvForwardModel> curved(new qvTransformedForwardModel(minimumDotTransform, cmykModel));
    qvXYZ dots;
    curved->EvaluateXYZ(qvDeviceCoord(cmykModel->GetNumChannels()), dots);
    // The stage's white is the colour that the curved model gives here, not bare paper. Separate
    // therefore sends the target through this same connector before handing it to the stage.
    minimumDotWhiteConnector = qvCountedPointer<qvAbsoluteToRelativeConnector>(
        new qvAbsoluteToRelativeConnector(cmykModel->m_ConvertXYZLab.GetReferenceWhite(), dots));
    const qvCountedPointer<qvForwardModel> dotRelative(new qvConnectedForwardModel(curved, minimumDotWhiteConnector));
    // For an absolute match the media step is left out here, just as Separate leaves out the
    // target's conversion; the two choices must stay in step.
    cmykStageModel = absoluteMatch ? dotRelative
                                   : qvCountedPointer<qvForwardModel>(new qvConnectedForwardModel(dotRelative, cmykMediaConnector));
}

// Branches twice per channel, searched first and then fixed, which gives 2 to the power n
// combinations: 16 for four channels. The first one has every channel searched, and since black
// leads the order, the first 8 of those 16 all search black. Separate relies on this order, as it
// stops at the first result that is good enough.
void qvUberSeparator::Enumerate(const std::vector<uint32_t>& order, uint32_t depth, qvParameterVector& work) {
    if (depth == order.size()) {
        combinations.push_back(work);
        return;
    }
    const uint32_t c = order[depth];
    const double lowest = deviceBounds->minimum[c];
    work.SetParameter(c, lowest, qvParameterBounded, lowest, deviceBounds->maximum[c]);
    Enumerate(order, depth + 1, work);
    // Fixed at 0 even where the minimum is above 0: a colorant is either left out or used with at
    // least its minimum dot.
    work.SetParameter(c, 0.0, qvParameterFixed, 0.0, 0.0);
    Enumerate(order, depth + 1, work);
}

// The count must match the search model, or the separator's own device space before Initialize.
// The vector is shared until the next Separate consumes it.
void qvUberSeparator::SetParameterVector(const qvCountedPointer<qvParameterVector>& parameters) {
    const uint32_t channels = searchModel.IsEmpty() ? deviceSpace.GetNumChannels() : searchModel->GetNumChannels();
    if (parameters.IsEmpty() || parameters->GetParameterCount() != channels) {
        throw qvArgumentNullException(
            "Trying to setup parameter vector with number of channels not matching the forward model.", QV_HERE);
    }
    pendingParameterVector = parameters;
}

// Merges the pending vector with the listed combinations: channels it fixes keep its value, the
// others follow the combination. The list never ends up empty, because the all-searched
// combination fixes nothing and so cannot be dropped.
void qvUberSeparator::BuildPendingCandidates() {
    const qvParameterVector& pending = *pendingParameterVector;
    const uint32_t n = searchModel->GetNumChannels();
    pendingCandidates.clear();
    double lower = 0.0, upper = 0.0;
    if (cmykFirst) {
        // With cmykFirst this candidate takes the place of combination 0. Its searched channels
        // start at 0.333 moved into their bounds, so a maximum of 0.2 gives a start of 0.2.
        qvParameterVector first(n);
        for (uint32_t i = 0; i < n; ++i) {
            if (pending.GetStatus(i) == qvParameterFixed) {
                pending.GetBounds(i, lower, upper);
                first.SetParameter(i, pending.GetValue(i), qvParameterFixed, lower, upper);
            } else {
                const double lo = deviceBounds->minimum[i], hi = deviceBounds->maximum[i];
                first.SetParameter(i, std::min(std::max(kUberPendingStart, lo), hi), qvParameterBounded, lo, hi);
            }
        }
        pendingCandidates.push_back(first);
    }
    for (size_t k = cmykFirst ? 1 : 0; k < combinations.size(); ++k) {
        const qvParameterVector& combination = combinations[k];
        qvParameterVector candidate(n);
        bool dropped = false;
        for (uint32_t i = 0; i < n && !dropped; ++i) {
            const bool pendingFixes = pending.GetStatus(i) == qvParameterFixed;
            const bool combinationFixes = combination.GetStatus(i) == qvParameterFixed;
            if (pendingFixes && combinationFixes) {
                // Dropped as a duplicate: the twin combination that searches this channel yields
                // the same candidate once the pending value is put in. One fixed channel out of
                // four thus halves the 16 combinations to 8.
                dropped = true;
            } else if (pendingFixes) {
                pending.GetBounds(i, lower, upper);
                candidate.SetParameter(i, pending.GetValue(i), qvParameterFixed, lower, upper);
            } else {
                combination.GetBounds(i, lower, upper);
                candidate.SetParameter(i, combination.GetValue(i), combination.GetStatus(i), lower, upper);
            }
        }
        if (!dropped) pendingCandidates.push_back(candidate);
    }
    // Used up here, so the following Separate call is unrestricted again.
    pendingParameterVector.Reset();
}

// Sum of squared channel changes from the earlier device value, with a separate weight for index
// 3; smaller means a smoother step.
double qvUberSeparator::ContinuityPenalty(const qvDeviceCoord& before, const qvDeviceCoord& x) {
    const uint32_t n = std::min(before.GetNumChannels(), x.GetNumChannels());
    double weight3 = 1.0;
    if (n >= 4) {
        double m = 1.0;
        for (uint32_t i = 0; i < n; ++i)
            if (i != 3) m = std::min(m, before[i]);
        // The weight compares the smallest other channel with black in the earlier value. For 0.5,
        // 0.4, 0.3 and black 0.1 it is about 0.3 / 0.1 = 3, squared 9, so a change in black costs
        // nine times as much. The small constants keep the division defined when black is 0.
        const double w = (m + 0.0001) / (before[3] + 0.00001);
        weight3 = w * w;
    }
    double p = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const double d = before[i] - x[i];
        p += (i == 3 ? weight3 : 1.0) * d * d;
    }
    return p;
}

double qvUberSeparator::Difference(qvForwardModel& model, const qvDeviceCoord& x, const qvLabTriple& lab) {
    model.Evaluate(x, predicted);
    return UberLabDistance(predicted, lab);
}

double qvUberSeparator::Separate(const qvLabTriple& target, qvDeviceCoord& result) {
    return Separate(result, target, result);
}

// The start argument is ignored; what result holds on entry serves as the start and as the earlier
// value for continuity. The return value is the remaining difference.
double qvUberSeparator::Separate(const qvDeviceCoord&, const qvLabTriple& target, qvDeviceCoord& result) {
    if (combinations.empty()) {
        throw qvArgumentNullException(
            "Cannot perform separation without initalizing and setting up parameter vector.", QV_HERE);
    }
    const uint32_t n = searchModel->GetNumChannels();
    if (result.GetNumChannels() != n) result = qvDeviceCoord(n);
    // Saved before result is overwritten, since every continuity penalty below is measured from
    // it.
    previous = result;

    const bool pending = !pendingParameterVector.IsEmpty();
    if (pending) BuildPendingCandidates();
    // Without a pending vector every combination is tried twice.
    const size_t count = pending ? pendingCandidates.size() : 2 * combinations.size();
    double bestDifference = kNoCandidate, bestPenalty = kNoCandidate;
    size_t first = 0;

    // A pending vector bypasses the stage, which is not given that vector and so could not keep
    // its fixed channels.
    if (!pending && cmykFirst) {
        qvLabTriple relative = target, stageTarget;
        if (!absoluteMatch) targetConnector->Convert(result, target, relative);
        minimumDotWhiteConnector->Convert(result, relative, stageTarget);
        // All channels start at one level that grows with lightness: L* 50 gives 0.35, and L* 100
        // gives 0.7.
        const double s = std::clamp(relative.L * 0.7 / 100.0, 0.0, 1.0);
        stageValue = result;
        for (uint32_t i = 0; i < stageValue.GetNumChannels(); ++i) stageValue[i] = s;
        // The start is the stage value itself (the separator copies it first).
        const double d = std::fabs(cmykSeparator->Separate(stageTarget, stageValue));
        // The stage works before the minimum-dot curves, so its answer has to go through them to
        // become real device values.
        minimumDotTransform->DeviceToDevice(stageValue, result);
        bestDifference = d;
        bestPenalty = keepContinuity ? ContinuityPenalty(previous, result) : 0.0;
        if (d <= kEnoughCMYKStage) return d;
        // Skips the all-searched combination on the first pass, as the stage has already covered
        // that ground. The search then starts from the stage's result and has to beat its
        // difference.
        first = 1;
    }

    qvSearchBasedSeparator* search = dynamic_cast<qvSearchBasedSeparator*>(searchSeparator.Get());
    if (search == nullptr) {
        throw qvDynamicCastException("Casting to search based separator failed.", QV_HERE);
    }
    qvLabTriple searchTarget;
    targetConnector->Convert(result, target, searchTarget);
    if (working.GetNumChannels() != n) working = qvDeviceCoord(n);
    double overLimitDifference = kNoCandidate;

    for (size_t k = first; k < count; ++k) {
        double sum = 0.0;
        for (uint32_t i = 0; i < n; ++i) sum += result[i];
        // An all-zero result is not used as a start; 0.5 in every channel replaces it.
        if (sum > 0.0) {
            working = result;
        } else {
            for (uint32_t i = 0; i < n; ++i) working[i] = 0.5;
        }
        // The remainder wraps the second pass: with 16 combinations, k = 16 is combination 0
        // again, now starting from the best result found so far.
        search->SetParameterVector(pending ? pendingCandidates[k] : combinations[k % combinations.size()]);
        search->Separate(working, searchTarget, working);
        double e = Difference(*searchModel, working, searchTarget);
        // Each candidate is searched from up to four starts in all, and the closest outcome stays
        // in working, so one poor start does not decide the combination.
        for (double start : kUberStarts) {
            trial = result;
            for (uint32_t i = 0; i < n; ++i) trial[i] = start;
            search->Separate(trial, searchTarget, trial);
            const double e2 = Difference(*searchModel, trial, searchTarget);
            if (e > e2) {
                working = trial;
                e = e2;
            }
        }
        // The starts were compared on the search model, but for an absolute match the candidate is
        // ranked by the CMYK model against the unconverted target.
        const double difference = absoluteMatch ? Difference(*cmykModel, working, target) : e;
        bool improves = true;
        if (keepContinuity) {
            const double p = ContinuityPenalty(previous, working);
            // With continuity on, a candidate must lower the penalty as well as the difference to
            // replace the result.
            improves = bestPenalty > p;
            bestPenalty = std::min(bestPenalty, p);
        }
        // Values over the ink limit are kept aside, for when nothing within it is found.
        double sumOfValues = 0.0;
        for (uint32_t i = 0; i < n; ++i) sumOfValues += working[i];
        if (sumOfValues > deviceBounds->sumLimit + kSumLimitSlack) {
            if (difference < overLimitDifference) {
                overLimit = working;
                overLimitDifference = difference;
            }
            // Leaves before the comparison below, so a value over the limit never becomes the
            // start of a later search.
            continue;
        }
        if (difference < bestDifference && improves) {
            result = working;
            bestDifference = difference;
        }
        // Ends both passes early once the difference is small enough.
        if (bestDifference <= kEnoughSearch) break;
    }
    // Reached without a result only if every candidate went over the limit and no stage result
    // exists; the closest of those over the limit is then returned.
    if (bestDifference == kNoCandidate && overLimitDifference < kNoCandidate) {
        result = overLimit;
        return overLimitDifference;
    }
    return bestDifference;
}

// Before Initialize there is nothing to copy but the device space. Otherwise the models are
// cloned, the bounds and distance measure are shared, and a pending vector is not carried over.
qvCountedPointer<qvUberSeparator> qvUberSeparator::Clone() const {
    qvCountedPointer<qvUberSeparator> c(new qvUberSeparator(deviceSpace));
    if (combinations.empty()) return c;
    c->searchModel = searchModel->Clone();
    // If both roles were filled by one model object, the copy also uses a single one.
    c->cmykModel = cmykModel.Get() == searchModel.Get() ? c->searchModel : cmykModel->Clone();
    c->deviceBounds = deviceBounds;
    c->distanceMeasure = distanceMeasure;
    c->combinations = combinations;
    c->targetWhite = targetWhite;
    c->cmykFirst = cmykFirst;
    c->absoluteMatch = absoluteMatch;
    c->keepContinuity = keepContinuity;
    // Must follow the assignments above, which it reads, and come before the next line, which
    // needs the copy's own stage model.
    c->BuildParts();
    if (cmykFirst) c->cmykSeparator = cmykSeparator->Clone(c->cmykStageModel);
    return c;
}
