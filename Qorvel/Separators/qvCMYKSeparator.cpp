/*
 * Turns a Lab target into four ink amounts in stages, each starting from the best result so far.
 * Separate shifts the caller's guess to the suggested black and polishes it by search; the
 * remaining colour difference then decides between walking the solution manifold and handling a
 * colour the search could not reach. The stages share working members: anchor holds the polished
 * start, work the current candidate, and lowerLimits the black window of the next trace. A
 * selection must be set before separating, and a continuation with a model supplies both the
 * colour prediction and the searches.
 */
#include "Separators/qvCMYKSeparator.h"

#include <algorithm>
#include <cmath>

#include "Separators/qvClosestCMYKSelection.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

double CMYKSeparatorClamp01(double x) { return x < 0.0 ? 0.0 : std::min(x, 1.0); }

// The grey part of the chromatic inks, which is what black can still replace. The stages below
// read a value near zero as nothing left to exchange.
double CMYKSeparatorMinCMY(const qvDeviceCoord& v) { return std::min(v[0], std::min(v[1], v[2])); }

// Total ink as a sum of fractions, in the unit of the bounds' sumLimit: 0.9, 0.9, 0.9 and 0.6 give
// 3.3.
double CMYKSeparatorSum(const qvDeviceCoord& v) {
    double s = 0.0;
    for (uint32_t i = 0; i < v.GetNumChannels(); ++i) s += v[i];
    return s;
}

// An engine exception that ends a stage of the separation: the separation
// goes on with what it has.
void CMYKSeparatorCaught(const char* where, const qvException& e) {
    // The level is asked first, so the message is only built when it will be logged.
    if (qvLogger::IsLogged(2))
        qvLogger::Log(2, std::string("qvCMYKSeparator: ") + where + " failed (" + e.GetMessage() +
                             "); the separation goes on with the current result");
}

// Past this many trials the ink-reduction loop stops; it always ends long
// before on a sound model, the bound only rules out an endless loop.
constexpr uint32_t kCMYKSeparatorInkTrials = 2000;

}  // namespace

qvCMYKSeparator::qvCMYKSeparator()
    : qvSeparator(qvDeviceSpace::CMYKSpace),
      markBlackAdjustment(false),
      sourceBlackChannel(0),
      blackChannel(3),
      tolerance(0.05),
      bendActive(false),
      lowerLimits(),
      upperLimits(),
      parameter(1, 0.0) {
    anchor = qvDeviceCoord(4);  // sized once: the separations copy into it
    uint32_t k = 3;
    if (deviceSpace.FindColorant(qvColorantBlack, k)) blackChannel = k;
}

qvCMYKSeparator::~qvCMYKSeparator() {}

// Both searches are dropped first, so an empty continuation, or one without a model, leaves none
// behind and PolishBySearch then only measures the difference. Limits default to 0 and 1 per
// channel and are narrowed by the selection's bounds if a selection is already set; otherwise
// SetColorantSelection narrows them later.
void qvCMYKSeparator::SetContinuationMethod(const qvCountedPointer<qv1DContinuation>& continuation) {
    searchSeparator.Reset();
    freeSearchSeparator.Reset();
    if (continuation.Get() != continuationMethod.Get()) continuationMethod = continuation;
    const qvCountedPointer<qvForwardModel> model =
        continuationMethod.IsEmpty() ? qvCountedPointer<qvForwardModel>() : continuationMethod->GetForwardModel();
    if (!model.IsEmpty()) {
        const uint32_t n = model->GetNumChannels();
        std::vector<double> lower(n, 0.0), upper(n, 1.0);
        if (!colorantSelection.IsEmpty() && !colorantSelection->bounds.IsEmpty()) {
            const qvPolytopeBounds& b = *colorantSelection->bounds;
            for (uint32_t c = 0; c < n && c < b.minimum.size(); ++c) lower[c] = b.minimum[c];
            for (uint32_t c = 0; c < n && c < b.maximum.size(); ++c) upper[c] = b.maximum[c];
        }
        lowerLimits = qvDeviceCoord(n);
        upperLimits = qvDeviceCoord(n);
        for (uint32_t c = 0; c < n; ++c) {
            lowerLimits[c] = lower[c];
            upperLimits[c] = upper[c];
        }
        searchSeparator = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(model, false));
        qvParameterVector pv(n);
        pv.SetStatus(std::vector<qvParameterStatus>(n, qvParameterBounded));
        pv.SetBounds(lower, upper);
        // A fixed black makes this search vary the other channels only. The free search gets no
        // parameters here because PolishStage hands it a vector before each run.
        if (blackChannel < n) pv.SetStatus(blackChannel, qvParameterFixed);
        searchSeparator->SetParameterVector(pv);
        freeSearchSeparator = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(model, false));
        // Working values sized once, so that separations allocate nothing.
        pvOriginal = pv;
        pvWork = pv;
        pvFree = pv;
    }
    SetForwardModel(model);
}

void qvCMYKSeparator::SetColorantSelection(const qvCountedPointer<qv1DColorantSelection>& selection) {
    if (selection.Get() != colorantSelection.Get()) colorantSelection = selection;
    if (colorantSelection.IsEmpty()) return;
    if (const auto* gcr = dynamic_cast<const qvColorimetricGCRSelection*>(colorantSelection.Get()))
        bendActive = gcr->settings.BendPosition >= 0.0;
    if (blackChannel != colorantSelection->selectedChannel)
        throw qvArgumentInvalidException("Inconsistent specification of black index", QV_HERE);
    // Without a search there is nothing to update yet; SetContinuationMethod reads the same bounds
    // when it builds one.
    if (!searchSeparator.IsEmpty() && !colorantSelection->bounds.IsEmpty()) {
        const qvPolytopeBounds& b = *colorantSelection->bounds;
        lowerLimits = qvDeviceCoord(uint32_t(b.minimum.size()));
        upperLimits = qvDeviceCoord(uint32_t(b.maximum.size()));
        for (uint32_t c = 0; c < b.minimum.size(); ++c) lowerLimits[c] = b.minimum[c];
        for (uint32_t c = 0; c < b.maximum.size(); ++c) upperLimits[c] = b.maximum[c];
        // Working on a copy of the search's own vector keeps the channel statuses, black fixed
        // among them, while the bounds change.
        qvParameterVector pv(searchSeparator->GetParameterVector());
        pv.SetBounds(b.minimum, b.maximum);
        searchSeparator->SetParameterVector(pv);
        pvOriginal = pv;
        pvWork = pv;
        pvFree = pv;
    }
}

// The index found here only tells how much black a start point already carries, which sets the
// size of the black increase in SeparateOnManifold. A space without black leaves the earlier index
// in place.
void qvCMYKSeparator::SetSourceDeviceSpace(const qvDeviceSpace& space) {
    sourceDeviceSpace = space;
    uint32_t k = 0;
    if (sourceDeviceSpace.FindColorant(qvColorantBlack, k)) sourceBlackChannel = k;
}

// The continuation is set before the selection, so that the new searches exist when the
// selection's bounds are handed to them. The new continuation traces its own manifold, and only
// the distance threshold is carried over.
qvCountedPointer<qvCMYKSeparator> qvCMYKSeparator::Clone(const qvCountedPointer<qvForwardModel>& model) const {
    qvCountedPointer<qvCMYKSeparator> c(new qvCMYKSeparator());
    c->markBlackAdjustment = markBlackAdjustment;
    c->sourceDeviceSpace = sourceDeviceSpace;
    c->sourceBlackChannel = sourceBlackChannel;
    // The given model wins, then the continuation's, then the one stored in this separator.
    const qvCountedPointer<qvForwardModel> m =
        !model.IsEmpty() ? model
                         : (!continuationMethod.IsEmpty() ? continuationMethod->GetForwardModel() : forwardModel);
    if (!continuationMethod.IsEmpty()) {
        qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
        if (!m.IsEmpty()) continuation->SetForwardModel(m);
        continuation->distanceThreshold = continuationMethod->distanceThreshold;
        c->SetContinuationMethod(continuation);
    }
    if (!colorantSelection.IsEmpty()) {
        const auto* gcr = dynamic_cast<const qvColorimetricGCRSelection*>(colorantSelection.Get());
        const auto* closest = dynamic_cast<const qvClosestCMYKSelection*>(colorantSelection.Get());
        if (gcr != nullptr)
            c->SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(gcr->Clone(m)));
        else if (closest != nullptr)
            c->SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(closest->Clone()));
        else
            throw qvNotSupportedException(
                "Only a separator with a colorimetric GCR or closest-CMYK selection can be cloned", QV_HERE);
    }
    return c;
}

bool qvCMYKSeparator::CheckSeparation(const qvLabTriple& target, const qvDeviceCoord& start,
                                      qvDeviceCoord& value) {
    if (colorantSelection.IsEmpty()) return true;
    return colorantSelection->IsFeasible(target, start, value);
}

double qvCMYKSeparator::Separate(const qvLabTriple& target, qvDeviceCoord& result) {
    // The three-argument overload overwrites result while it still reads start, so the start needs
    // storage of its own.
    startCopy = result;
    return Separate(startCopy, target, result);
}

// Plain Euclidean distance in Lab: differences of 0.02, 0.02 and 0.01 give 0.03, which is within
// the tolerance of 0.05. It is the measure by which the stages here compare candidates.
double qvCMYKSeparator::ColourDifference(const qvDeviceCoord& v, const qvLabTriple& target) {
    if (forwardModel.IsEmpty())
        throw qvInvalidOperationException("The CMYK separator has no forward model: set a continuation method "
                                          "with a model first",
                                          QV_HERE);
    predicted = qvLabTriple();
    forwardModel->Evaluate(v, predicted);
    const double dL = predicted.L - target.L, da = predicted.a - target.a, db = predicted.b - target.b;
    return std::sqrt(dL * dL + da * da + db * db);
}

// The size checks come before any indexing by channel. The selection itself must already be known
// to exist, which Separate checks before calling.
const qvPolytopeBounds& qvCMYKSeparator::SelectionBounds() const {
    if (colorantSelection->bounds.IsEmpty())
        throw qvArgumentNullException("The colorant selection has no bounds", QV_HERE);
    const qvPolytopeBounds& b = *colorantSelection->bounds;
    if (b.minimum.size() < 4 || b.maximum.size() < 4 || blackChannel >= 4)
        throw qvArgumentInvalidException("The colorant selection's bounds must cover the four CMYK channels",
                                         QV_HERE);
    return b;
}

// Reads the most recent trace, so it must be called again after each SolveFrom; an older value
// would describe another curve.
double qvCMYKSeparator::ManifoldBlackMaximum() {
    const qvCountedPointer<qvSolutionManifold>& manifold = continuationMethod->GetSolutionManifold();
    if (manifold.IsEmpty()) throw qvInvalidOperationException("The continuation holds no manifold", QV_HERE);
    double lo = 0.0, hi = 0.0;
    manifold->colorantRanges.GetRange(blackChannel, lo, hi);
    return hi;
}

// The result is checked and adjusted in place. The difference returned at the end is measured
// against the mapped target, not the caller's colour, so a target moved by MapTarget can return a
// small value although the caller's colour is further away.
double qvCMYKSeparator::Separate(const qvDeviceCoord& start, const qvLabTriple& callerTarget,
                                 qvDeviceCoord& result) {
    work = result;
    if (colorantSelection.IsEmpty())
        throw qvArgumentNullException("Cannot perform separation using null colorant selection.", QV_HERE);
    if (result.GetNumChannels() < 4)
        throw qvArgumentInvalidException("The CMYK separator needs four device values", QV_HERE);
    if (!std::isfinite(callerTarget.L) || !std::isfinite(callerTarget.a) || !std::isfinite(callerTarget.b))
        throw qvArgumentInvalidException("The target colour is not a finite Lab colour", QV_HERE);
    const qvPolytopeBounds& bounds = SelectionBounds();
    const uint32_t K = blackChannel;
    const double maxK = bounds.maximum[K];

    const qvLabTriple target = colorantSelection->MapTarget(callerTarget);
    double k = 0.0;
    bool keepBlack = false;
    colorantSelection->SuggestValue(start, target, k, keepBlack);
    k = k < bounds.minimum[K] ? bounds.minimum[K] : std::min(k, maxK);

    // Moves the guess to the new black while roughly keeping its darkness: added black takes ink
    // from the other channels, removed black gives it back. With cyan 0.5 and black going from 0.2
    // to 0.4, d is 0.2, s is 0.81 and cyan becomes 0.3 / 0.81, about 0.37. The divisor stays
    // positive for changes up to 1, where it is 0.05.
    const double d = k - result[K];
    const double s = 1.0 - 0.95 * d;
    for (uint32_t c = 0; c < 3; ++c) {
        const double x = (result[c] - d) / s;
        result[c] = x < bounds.minimum[c] ? bounds.minimum[c] : std::min(x, bounds.maximum[c]);
    }
    result[K] = k;

    const double e = PolishBySearch(false, start, target, result, keepBlack);
    bool feasible = colorantSelection->IsFeasible(target, start, result);
    // Within tolerance, black can be kept when the chromatic inks have almost no common part left,
    // or when black is at its ceiling and that part is small; tracing further could exchange
    // hardly anything.
    if (!bendActive && e < tolerance) {
        const double minCMY = CMYKSeparatorMinCMY(result);
        if (minCMY <= 0.01 || (maxK - k <= 0.01 && minCMY <= 0.05)) keepBlack = true;
    }
    // The common short way out. It needs no continuation, so a missing one is only reported for
    // colours that go on to a trace.
    if (keepBlack && e < tolerance && feasible) return e;
    if (continuationMethod.IsEmpty())
        throw qvArgumentNullException("Cannot perform separation using null continuation method.", QV_HERE);

    // The polished point is kept apart from result because it both starts the first trace and
    // later shows how much black was gained.
    anchor = result;
    colorantSelection->SetRefine(false);
    bool adjusted = false;
    // An engine exception on the manifold path is logged and the result reached so far is used.
    // One from the out-of-reach path goes to the caller.
    if (e < tolerance) {
        try {
            SeparateOnManifold(start, target, result, e, keepBlack, feasible, adjusted);
        } catch (const qvException& ex) {
            CMYKSeparatorCaught("the separation on the manifold", ex);
        }
    } else {
        SeparateOutOfReach(start, target, result, e, adjusted);
    }

    // Black within 0.001 of its maximum becomes exactly the maximum. This comes before the final
    // difference, so the returned value belongs to the snapped inks.
    if (result[K] > maxK - 0.001) result[K] = maxK;
    return SignedDifference(ColourDifference(result, target), adjusted && markBlackAdjustment);
}

// With negative set, 0.02 gives -0.02 and 0 gives -0.000001; without it, 5000 gives 1000.
double qvCMYKSeparator::SignedDifference(double e, bool negative) {
    double r = std::min(e, 1000.0);
    if (negative && e < 0.000001) r = 0.000001;
    return negative ? -r : r;
}

// Expects result to print the target within tolerance and anchor to hold that same point. Control
// runs through choosing a point, raising black, cutting ink and refining; keepBlack ends the
// search for a better black, and feasible says whether the current result meets the selection's
// limits.
void qvCMYKSeparator::SeparateOnManifold(const qvDeviceCoord& start, const qvLabTriple& target,
                                         qvDeviceCoord& result, double, bool& keepBlack, bool& feasible,
                                         bool& adjusted) {
    const qvPolytopeBounds& bounds = SelectionBounds();
    const uint32_t K = blackChannel;
    const double minK = bounds.minimum[K];
    const double maxK = bounds.maximum[K];
    const double S = bounds.sumLimit;
    qv1DColorantSelection& selection = *colorantSelection;
    qv1DContinuation& continuation = *continuationMethod;

    // The first trace only looks slightly below the present black: 0.30 gives a lower limit of
    // 0.25, and 0.03 falls back to the minimum. The limit is a member that outlives the call, so
    // it is set anew before each trace.
    lowerLimits[K] = result[K] - 0.05 < minK ? minK : std::min(result[K] - 0.05, 1.0);
    continuation.SolveFrom(anchor, target, lowerLimits, upperLimits, true);
    double kHi = ManifoldBlackMaximum();

    if (!keepBlack) {
        selection.Select(*continuation.GetSolutionManifold(), start, work);
        double e2 = ColourDifference(work, target);
        // Keeping the inks inside their limits can move the selected point off the target colour.
        // The polish repairs that with black held, as its first argument is true.
        if (e2 >= tolerance) {
            e2 = PolishBySearch(true, start, target, work, keepBlack);
            // The polish met the colour but broke a limit, so the curve is traced again from there
            // over the whole black range and a new point is chosen. If the trace throws, the
            // polished point stays in work.
            if (e2 < tolerance && !selection.IsFeasible(target, start, work)) {
                try {
                    lowerLimits[K] = minK;
                    continuation.SolveFrom(work, target, lowerLimits, upperLimits, true);
                    kHi = ManifoldBlackMaximum();
                    selection.Select(*continuation.GetSolutionManifold(), start, work);
                    const double e3 = ColourDifference(work, target);
                    e2 = e3;
                } catch (const qvException& ex) {
                    CMYKSeparatorCaught("the second trace", ex);
                }
                if (e2 >= tolerance) e2 = PolishBySearch(true, start, target, work, keepBlack);
            }
        }
        // The candidate replaces the result only when it prints the target and uses no more total
        // ink.
        if (e2 < tolerance && CMYKSeparatorSum(result) >= CMYKSeparatorSum(work)) {
            result = work;
            feasible = selection.IsFeasible(target, start, result);
            const double minCMY = CMYKSeparatorMinCMY(result);
            // Black is settled when no grey part is left, when the point is feasible with black
            // still to spare on the curve, when little grey is left near the curve's end, or when
            // black is almost at its maximum. A feasible 0.60 on a curve ending at 0.62 is settled
            // by the second case.
            if (minCMY <= 0.01 || (feasible && kHi - result[K] > 0.01) ||
                (minCMY <= 0.05 && kHi - result[K] <= 0.02) || result[K] > maxK - 0.01)
                keepBlack = true;
        }
        // Trades grey for black and retraces from there. The step is half of the smaller of grey
        // part and black headroom, or a quarter if the source already carries black: grey 0.4 with
        // headroom 0.6 gives 0.2 or 0.1. Setting adjusted is what can later turn the returned
        // difference negative.
        if (!keepBlack) {
            adjusted = true;
            const double minCMY = CMYKSeparatorMinCMY(result);
            double delta = minCMY < 0.0 ? 0.0 : std::min(maxK - result[K], minCMY);
            const double sourceBlack =
                sourceBlackChannel < start.GetNumChannels() ? start[sourceBlackChannel] : 0.0;
            delta = sourceBlack < 0.01 ? delta / 2.0 : delta / 4.0;
            for (uint32_t c = 0; c < 3; ++c) work[c] = CMYKSeparatorClamp01(result[c] - delta);
            work[3] = result[3] + delta < 0.0 ? 0.0 : std::min(maxK, result[3] + delta);
            PolishBySearch(false, start, target, work, keepBlack);
            try {
                lowerLimits[K] = minK;
                continuation.SolveFrom(work, target, lowerLimits, upperLimits, true);
                kHi = ManifoldBlackMaximum();
                // Here the selected point goes straight into result, without the ink comparison
                // made for the first candidate.
                selection.Select(*continuation.GetSolutionManifold(), start, result);
            } catch (const qvException& ex) {
                CMYKSeparatorCaught("the trace after the black increase", ex);
            }
            feasible = selection.IsFeasible(target, start, result);
            const double m = CMYKSeparatorMinCMY(result);
            if (result[K] - anchor[K] > 0.01 || (feasible && kHi - result[K] > 0.01) ||
                (m <= 0.05 && kHi - result[K] <= 0.02) || result[K] > maxK - 0.01)
                keepBlack = true;
        }
    }

    // Total ink.
    work = result;
    // Ink is only cut when the result breaks a limit and there is still both grey to remove and
    // black to add.
    if (!(feasible || CMYKSeparatorMinCMY(result) <= 0.01 || maxK - result[K] <= 0.01)) {
        double best = CMYKSeparatorSum(result);
        double last = best;
        if (best >= S && maxK - result[K] > 0.01) {
            double step = 0.0;
            uint32_t trials = 0;
            // Each trial takes step from the three chromatic inks and adds it to black, so ink
            // falls by twice the step before the polish: 3.30 becomes 3.29 at 0.005. A trial that
            // lowers the total but stays above the limit becomes the new base and resets the step;
            // otherwise the step grows. On leaving below the limit, result lies above it and work
            // below.
            do {
                step += 0.005;
                for (uint32_t c = 0; c < 3; ++c) work[c] = CMYKSeparatorClamp01(result[c] - step);
                work[K] = result[K] + step < 0.0 ? 0.0 : std::min(maxK, result[K] + step);
                PolishBySearch(true, start, target, work, keepBlack);
                last = CMYKSeparatorSum(work);
                if (S < last && last < best) {
                    best = last;
                    result = work;
                    step = 0.0;
                }
            } while (CMYKSeparatorMinCMY(work) > 0.01 && last >= S && maxK - work[K] > 0.01 &&
                     ++trials < kCMYKSeparatorInkTrials);
        }
        // Blends the points on either side of the limit so that the total lands just under it.
        // With 3.22, 3.18 and a limit of 3.20, f is about 0.500025 and the sum 3.199999. If the
        // loop did not run, last equals best, the condition fails and no division by zero can
        // occur.
        if (last < S && S <= best) {
            const double f = (best - S + 0.000001) / (best - last);
            for (uint32_t c = 0; c < result.GetNumChannels(); ++c) result[c] += (work[c] - result[c]) * f;
            best = CMYKSeparatorSum(result);
        }
        // Ink is still too high, so the curve's point of largest black is taken.
        if (best >= S && kHi > result[K]) {
            parameter[0] = kHi;
            continuation.GetSolutionManifold()->EvaluateDeviceCoord(parameter, result);
        }
        // Forces the refinement below if the limits are still broken.
        keepBlack = true;
        feasible = selection.IsFeasible(target, start, result);
    }

    // Refinement.
    if (keepBlack && !feasible) {
        selection.Refine(*continuation.GetSolutionManifold(), start, result);
        selection.IsFeasible(target, start, result);
    }
}

// Reached when the polish could not print the target, so there is no good point to trace from and
// Solve is called with the target alone. The search result and the selected manifold point then
// compete.
void qvCMYKSeparator::SeparateOutOfReach(const qvDeviceCoord& start, const qvLabTriple& target,
                                         qvDeviceCoord& result, double e, bool& adjusted) {
    const uint32_t K = blackChannel;
    qv1DColorantSelection& selection = *colorantSelection;
    qv1DContinuation& continuation = *continuationMethod;
    continuation.Solve(target);
    work = result;
    // The value is not needed; the call raises an exception if no manifold exists, before it is
    // dereferenced.
    ManifoldBlackMaximum();
    selection.Select(*continuation.GetSolutionManifold(), start, work);
    const double e2 = ColourDifference(work, target);
    // Meeting the limits counts before closeness. Otherwise the closer manifold point wins unless
    // its black is at least 0.05 lower: against 0.60, a black of 0.58 is taken, while 0.50 leaves
    // the result alone and marks it adjusted.
    if (!selection.IsFeasible(target, start, result) && selection.IsFeasible(target, start, work)) {
        result = work;
    } else if (e2 < e) {
        adjusted = work[K] - result[K] <= -0.05;
        if (!adjusted) result = work;
    }
    if (!selection.IsFeasible(target, start, result)) {
        selection.Refine(*continuation.GetSolutionManifold(), start, result);
        selection.IsFeasible(target, start, result);
    }
}

// Runs one search from t and leaves its outcome there. The best value is replaced only by a
// strictly closer one, so best cannot rise from stage to stage. The feasible flag describes t even
// when value was not replaced.
void qvCMYKSeparator::PolishStage(qvSearchBasedSeparator& search, qvParameterVector& pv, const qvDeviceCoord& start,
                                  const qvLabTriple& target, qvDeviceCoord& t, qvDeviceCoord& value, double& best,
                                  bool& feasible, bool& replaced, bool newton) {
    // A fixed black takes its value from here, so the search holds it at t's black.
    pv.SetValues(t.GetCoords());
    search.SetParameterVector(pv);
    if (newton) {
        search.SetMinimizer(0);
        // The destructor puts minimiser 1 back even if the search throws, so later stages do not
        // inherit this choice.
        struct Restore {
            qvSearchBasedSeparator& s;
            ~Restore() { s.SetMinimizer(1); }
        } restore{search};
        search.Separate(target, t);
    } else {
        search.Separate(target, t);
    }
    const double de = ColourDifference(t, target);
    feasible = colorantSelection->IsFeasible(target, start, t);
    replaced = false;
    if (de < best) {
        value = t;
        best = de;
        replaced = true;
    }
}

// Tries a series of starting points, first with black held and then free, and stops once the
// difference is within tolerance. The value is left as it came or made closer. Without a search,
// or when already close enough, keepBlack is untouched.
double qvCMYKSeparator::PolishBySearch(bool skipFreeBlack, const qvDeviceCoord& start, const qvLabTriple& target,
                                       qvDeviceCoord& value, bool& keepBlack) {
    polishWork = value;
    double best = ColourDifference(value, target);
    if (best < tolerance || searchSeparator.IsEmpty()) return best;
    if (colorantSelection.IsEmpty())
        throw qvArgumentNullException("Cannot perform separation using null colorant selection.", QV_HERE);
    const uint32_t K = blackChannel;
    pvOriginal = searchSeparator->GetParameterVector();
    pvWork = pvOriginal;
    bool feasible = true, replaced = false;
    try {
        qvSearchBasedSeparator& held = *searchSeparator;
        trial = value;
        PolishStage(held, pvWork, start, target, trial, value, best, feasible, replaced, false);
        // With a bend active only this one search with held black runs, so the polish cannot move
        // black.
        if (bendActive) return best;
        if (best >= tolerance) {
            // The second start is a neutral middle value with the incoming black, in case the
            // first guess led the search into a poor local minimum.
            for (uint32_t c = 0; c < trial.GetNumChannels(); ++c) trial[c] = 0.4;
            trial[K] = polishWork[K];
            PolishStage(held, pvWork, start, target, trial, value, best, feasible, replaced, false);
        }
        keepBlack = keepBlack && feasible;
        if (best < tolerance || skipFreeBlack) {
            searchSeparator->SetParameterVector(pvOriginal);
            return best;
        }
        qvSearchBasedSeparator& freeSearch = freeSearchSeparator.IsEmpty() ? held : *freeSearchSeparator;
        // Making every channel bounded is what frees black for the remaining stages.
        pvFree = pvOriginal;
        for (uint32_t c = 0; c < pvFree.GetParameterCount(); ++c) pvFree.SetStatus(c, qvParameterBounded);
        for (uint32_t c = 0; c < trial.GetNumChannels(); ++c) trial[c] = 0.75 * value[c];
        trial[K] = value[K];
        PolishStage(freeSearch, pvFree, start, target, trial, value, best, feasible, replaced, false);
        // The accepted value now comes from a search that could move black, so the suggested black
        // can no longer be treated as settled.
        if (replaced) keepBlack = false;
        // A rough guess from the target alone, independent of earlier results: L 40, a 45 and b 60
        // give cyan 0, magenta 0.5, yellow 0.5 and black 0.6.
        if (best >= tolerance) {
            trial[0] = CMYKSeparatorClamp01(-target.a / 90.0);
            trial[1] = CMYKSeparatorClamp01(target.a / 90.0);
            trial[2] = CMYKSeparatorClamp01(target.b / 120.0);
            trial[3] = CMYKSeparatorClamp01((100.0 - target.L) / 100.0);
            PolishStage(freeSearch, pvFree, start, target, trial, value, best, feasible, replaced, false);
            if (replaced) keepBlack = false;
        }
        // The last two stages use the other minimiser, first from the value as it came in, then
        // from the best one with all inks, black included, at three quarters.
        if (best >= tolerance) {
            trial = polishWork;
            PolishStage(freeSearch, pvFree, start, target, trial, value, best, feasible, replaced, true);
            if (replaced) keepBlack = false;
        }
        if (best >= tolerance) {
            for (uint32_t c = 0; c < trial.GetNumChannels(); ++c) trial[c] = 0.75 * value[c];
            PolishStage(freeSearch, pvFree, start, target, trial, value, best, feasible, replaced, true);
            if (replaced) keepBlack = false;
        }
    } catch (...) {
        // The held search outlives this call, so its saved parameters go back before the exception
        // moves on.
        searchSeparator->SetParameterVector(pvOriginal);
        throw;
    }
    searchSeparator->SetParameterVector(pvOriginal);
    return best;
}
