/*
 * Finds the device values of a four-channel model, black last, that give one Lab colour, and
 * stores them as one function of black per channel. A solve searches for a first point on that
 * curve, follows it from there towards higher and lower black, then sorts, prunes and refines the
 * collected knots and hands the functions to the manifold. If the path turns back in black, a
 * search at many fixed black values fills in. SetForwardModel must come first, as it sizes the
 * workspace. The methods share that workspace (knots, workingPoint, t, scratch, functionY), so one
 * object can run one solve at a time.
 */
#include "PointInversion/qv1DContinuation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Minimization/qvParameterVector.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// NaN comes out as 1, since both comparisons with it are false.
double qvContinuationClamp(double v) { return v < 0.0 ? 0.0 : std::min(1.0, v); }

// Passes four doubles whatever the format asks for; printf ignores surplus arguments. Text beyond
// 255 characters is cut off.
std::string qvContinuationFormat(const char* format, double a, double b = 0.0, double c = 0.0,
                                 double d = 0.0) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return buffer;
}

// p becomes n bounded values in [0, 1], all 0 (reusing its storage).
void qvContinuationSpace(qvParameterVector& p, uint32_t n) {
    if (p.GetParameterCount() != n) p = qvParameterVector(n);
    for (uint32_t i = 0; i < n; ++i) p.SetParameter(i, 0.0, qvParameterBounded, 0.0, 1.0);
}

}  // namespace

qv1DContinuation::qv1DContinuation()
    : qvContinuationMethod(),
      knots(),
      distanceThreshold(0.001),
      verbose(false),
      targetXYZ(),
      target(),
      workingPoint(),
      channelFunctions(),
      lowerLimits(),
      upperLimits(),
      manifold(new qv1DSolutionManifold()) {
    // The counted pointer takes over the manifold; the raw pointer manifold is kept beside it for
    // access to the derived type and must not be deleted.
    solutionManifold = qvCountedPointer<qvSolutionManifold>(manifold);
}

qv1DContinuation::~qv1DContinuation() {}

// The cached searches were made for the previous model and go first. The limits start as the full
// range 0 to 1 in each channel. An empty model is accepted: the points get no channels and no
// workspace is made.
void qv1DContinuation::SetForwardModel(const qvCountedPointer<qvForwardModel>& model) {
    freeSearch.Reset();
    fixedBlackSearch.Reset();
    qvContinuationMethod::SetForwardModel(model);
    manifold->SetForwardModel(model);
    const uint32_t n = model.Get() != nullptr ? model->GetNumChannels() : 0;
    workingPoint = qvDeviceCoord(n);
    lowerLimits = qvDeviceCoord(n);
    upperLimits = qvDeviceCoord(n);
    for (uint32_t i = 0; i < n; ++i) upperLimits[i] = 1.0;
    if (n > 0) ReserveWorkspace();
}

// The path and search code addresses black as index 3 and cyan to yellow style channels as 0 to 2
// directly, so a model with another channel count has to be stopped here.
void qv1DContinuation::CheckModel() const {
    if (forwardModel.Get() == nullptr)
        throw qvInvalidOperationException("The continuation has no forward model", QV_HERE);
    if (forwardModel->GetNumChannels() != 4)
        throw qvInvalidOperationException(
            "The continuation needs a model of four channels with black last", QV_HERE);
}

// The search is kept between solves and rebuilt when it belongs to another model object. Free and
// fixed-black searches are separate objects because each keeps its own parameter vector and
// minimizer setting.
qvSearchBasedSeparator& qv1DContinuation::FreeSearch() {
    if (freeSearch.IsEmpty() || freeSearch->forwardModel.Get() != forwardModel.Get())
        freeSearch = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(forwardModel, false));
    return *freeSearch;
}

qvSearchBasedSeparator& qv1DContinuation::FixedBlackSearch() {
    if (fixedBlackSearch.IsEmpty() || fixedBlackSearch->forwardModel.Get() != forwardModel.Get())
        fixedBlackSearch = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(forwardModel, false));
    return *fixedBlackSearch;
}

void qv1DContinuation::ReserveWorkspace() {
    const uint32_t n = forwardModel->GetNumChannels();
    // Every point list draws from the spare points; together they never
    // hold more than the spare points and the lists' own room.
    for (std::vector<std::vector<double>>* list :
         {&knots, &sortedKnots, &spareKnots, &directSamples, &directAccepted, &directPolish, &directInside,
          &directOutside, &directMerged})
        list->reserve(kReservedKnots);
    // Fills the pool up to its set size. With n + 1 values of room, a recycled point can take the
    // n values of a knot without a new allocation.
    while (spareKnots.size() < kReservedKnots) {
        spareKnots.emplace_back();
        spareKnots.back().reserve(n + 1);
    }
    for (std::vector<double>* v : {&functionX, &functionY, &directDistances, &directPolishDistances})
        v->reserve(kReservedKnots);
    knotOrder.reserve(kReservedKnots);
    knotMerge.reserve(kReservedKnots);
    // The functions, here and in the manifold's copy, are refilled in place.
    if (channelFunctions.size() < n) channelFunctions.resize(n);
    std::vector<qv1DHermiteInterpolator>& copies = manifold->ChannelFunctions();
    if (copies.size() < n) copies.resize(n);
    for (qv1DHermiteInterpolator& f : channelFunctions) f.Reserve(kReservedKnots);
    for (qv1DHermiteInterpolator& f : copies) f.Reserve(kReservedKnots);
    manifold->ReserveRanges(n);
    // The path follower's points and matrices, and both searches with their
    // search space, exist before the first path.
    for (std::vector<double>* v : {&u, &t, &y, &z, &delta, &scratch, &extendedPoint, &directStart, &guess})
        v->reserve(n + 1);
    // One row per device channel and one column for each of X, Y and Z, the transpose of the usual
    // Jacobian. Factorize relies on this layout.
    if (jacobian.GetRows() != n || jacobian.GetColumns() != 3) jacobian = qvMatrix(n, 3, 0.0);
    factor = jacobian;
    if (rotations.GetRows() != n || rotations.GetColumns() != n) rotations = qvMatrix(n, n);
    if (directPoint.GetNumChannels() != n) directPoint = qvDeviceCoord(n);
    qvContinuationSpace(searchSpace, n);
    FreeSearch().SetParameterVector(searchSpace);
    FixedBlackSearch().SetParameterVector(searchSpace);
}

void qv1DContinuation::HandOverChannelFunctions() {
    // Before any functions are built the manifold has none.
    if (functionsBuilt)
        manifold->SetChannelFunctions(channelFunctions);
    else
        manifold->SetChannelFunctions(std::vector<qv1DHermiteInterpolator>());
    manifold->targetColor = target;
}

void qv1DContinuation::ReleaseKnots() { ReleaseList(knots); }

void qv1DContinuation::AddKnot(const std::vector<double>& v) { PoolPush(knots, v); }

// Moves the points' storage into the pool before clearing, so that PoolPush can hand it out again.
// Clearing the list alone would free it.
void qv1DContinuation::ReleaseList(std::vector<std::vector<double>>& list) {
    for (std::vector<double>& k : list) spareKnots.push_back(std::move(k));
    list.clear();
}

// Copies v into a recycled point, or into a new one when the pool is empty. v must not be an
// element of list itself: adding the entry may move the list's elements before v is read.
void qv1DContinuation::PoolPush(std::vector<std::vector<double>>& list, const std::vector<double>& v) {
    if (spareKnots.empty()) {
        list.push_back(v);
        return;
    }
    list.push_back(std::move(spareKnots.back()));
    spareKnots.pop_back();
    list.back().assign(v.begin(), v.end());
}

// Orders the knots by their last channel, black. Only indices are merged, and each point is moved
// once at the end. Blacks 0.5, 0.2, 0.2 give the order 1, 0, 2 after width 1 and 1, 2, 0 after
// width 2.
void qv1DContinuation::SortKnots() {
    // Bottom-up merge sort of the knot order, ties kept in list order.
    const uint32_t n = uint32_t(knots.size());
    knotOrder.resize(n);
    knotMerge.resize(n);
    for (uint32_t i = 0; i < n; ++i) knotOrder[i] = i;
    for (uint32_t width = 1; width < n; width *= 2) {
        for (uint32_t lo = 0; lo < n; lo += 2 * width) {
            const uint32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            uint32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                knotMerge[k++] = knots[knotOrder[j]].back() < knots[knotOrder[i]].back() ? knotOrder[j++] : knotOrder[i++];
            while (i < mid) knotMerge[k++] = knotOrder[i++];
            while (j < hi) knotMerge[k++] = knotOrder[j++];
        }
        // The merged order becomes the input of the next, doubled width, so after the loop
        // knotOrder holds the final one.
        knotOrder.swap(knotMerge);
    }
    sortedKnots.clear();
    for (uint32_t i = 0; i < n; ++i) sortedKnots.push_back(std::move(knots[knotOrder[i]]));
    knots.swap(sortedKnots);
    // What is left here after the swap are moved-from points, which must not be taken for knots.
    sortedKnots.clear();
}

void qv1DContinuation::Trace(const std::string& text) const {
    if (verbose) qvLogger::Log(2, text);
}

// Takes plain text without building a string when tracing is off. Callers that format values test
// verbose first for the same reason.
void qv1DContinuation::Trace(const char* text) const {
    if (verbose) qvLogger::Log(2, text);
}

std::string qv1DContinuation::Values(const std::vector<double>& v) const {
    std::string s;
    for (double x : v) s += qvContinuationFormat("%f\t", x);
    return s;
}

void qv1DContinuation::Solve(const qvLabTriple& lab) { SolveWithin(lab, lowerLimits, upperLimits); }

// The result is true whether or not the colour was reached. When it was not, the manifold gets a
// tiny curve at the closest point found. The first search covers 0 to 1 in each channel; lower and
// upper come into play after it.
bool qv1DContinuation::SolveWithin(const qvLabTriple& lab, const qvDeviceCoord& lower,
                                   const qvDeviceCoord& upper) {
    CheckModel();
    target = lab;
    if (initialPoint.GetNumChannels() != forwardModel->GetNumChannels())
        initialPoint = qvDeviceCoord(forwardModel->GetNumChannels());
    const bool found = FindInitialPoint(initialPoint);
    if (found) {
        TraceManifold(initialPoint.GetCoords(), lower, upper);
    } else {
        MakeExtendedPointSpaceCurve(initialPoint.GetCoords(), lower, upper);
        BuildChannelFunctions();
    }
    HandOverChannelFunctions();
    return true;
}

bool qv1DContinuation::SolveFrom(const qvDeviceCoord& start, const qvLabTriple& lab,
                                 const qvDeviceCoord& lower, const qvDeviceCoord& upper, bool skipCheck) {
    CheckModel();
    if (start.GetNumChannels() != 4)
        throw qvArgumentInvalidException("The start point needs four channels", QV_HERE);
    target = lab;
    // Needs target, which is why target is set just before. The threshold is squared for the
    // comparison: 0.001 becomes 1e-6.
    const double d2 = SquaredDistance(start.GetCoords());
    // With skipCheck the path is followed from the start point whatever its distance. Without it,
    // a start that misses the colour yields just the tiny curve around itself.
    if (!skipCheck && d2 > distanceThreshold * distanceThreshold) {
        MakeExtendedPointSpaceCurve(start.GetCoords(), lower, upper);
        BuildChannelFunctions();
    } else {
        TraceManifold(start.GetCoords(), lower, upper);
    }
    HandOverChannelFunctions();
    return true;
}

// A rough start by the signs of a* and b*: negative a* goes to channel 0, positive a* to channel
// 1, positive b* to channel 2, and darkness to black. Lab (40, 55, -20) gives (0, 0.5, 0, 0.6).
void qv1DContinuation::StartGuess(std::vector<double>& w) const {
    w.assign(4, 0.0);
    w[0] = target.a < 0.0 ? qvContinuationClamp(-target.a / 110.0) : 0.0;
    w[1] = target.a > 0.0 ? qvContinuationClamp(target.a / 110.0) : 0.0;
    w[2] = target.b > 0.0 ? qvContinuationClamp(target.b / 140.0) : 0.0;
    w[3] = qvContinuationClamp(1.0 - target.L / 100.0);
}

// Squared Lab distance between the model's colour at x and the target. It overwrites workingPoint,
// so a caller cannot keep a point there across the call.
double qv1DContinuation::SquaredDistance(const std::vector<double>& x) {
    for (uint32_t i = 0; i < workingPoint.GetNumChannels() && i < x.size(); ++i) workingPoint[i] = x[i];
    qvLabTriple lab;
    forwardModel->Evaluate(workingPoint, lab);
    const double dL = lab.L - target.L, da = lab.a - target.a, db = lab.b - target.b;
    return dL * dL + da * da + db * db;
}

// The limits themselves count as inside. The comparison is written so that a NaN falls outside.
// Where the lengths differ, only the channels common to the three are tested.
bool qv1DContinuation::Inside(const std::vector<double>& x, const qvDeviceCoord& lower,
                              const qvDeviceCoord& upper) const {
    const uint32_t n = std::min(uint32_t(x.size()), std::min(lower.GetNumChannels(), upper.GetNumChannels()));
    const double* v = x.data();
    const double* lo = lower.Data();
    const double* hi = upper.Data();
    for (uint32_t i = 0; i < n; ++i)
        if (!(lo[i] <= v[i] && v[i] <= hi[i])) return false;
    return true;
}

// Holds black at steps of 1/25, from 0.52 down to 0 and then from 0.56 up to 1, and searches the
// other channels. trial passes from one step to the next as the start, while point and best change
// only when a step comes closer to the target.
bool qv1DContinuation::FixedBlackLoop(qvSearchBasedSeparator& separator, qvParameterVector& space,
                                      qvDeviceCoord& trial, qvDeviceCoord& point, double& best) {
    const double threshold2 = distanceThreshold * distanceThreshold;
    static const int kOrder[26] = {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                   0, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    for (int k : kOrder) {
        const double black = double(k) / 25.0;
        // Equal bounds and the fixed status pin black for this step. The shared search space stays
        // pinned after the loop, so its next user has to reset it first.
        space.SetParameter(3, black, qvParameterFixed, black, black);
        separator.SetParameterVector(space);
        separator.Separate(target, trial);
        const double d2 = SquaredDistance(trial.GetCoords());
        if (d2 < best) {
            point = trial;
            best = d2;
        }
        if (best < threshold2) return true;
    }
    return false;
}

// Goes from cheap to thorough: a free search, the other minimizer if that was not good enough,
// then the fixed-black loop with each of the two minimizers. Even on failure point holds the
// closest device values found, which SolveWithin builds its tiny curve from.
bool qv1DContinuation::FindInitialPoint(qvDeviceCoord& point) {
    CheckModel();
    const uint32_t n = forwardModel->GetNumChannels();
    qvParameterVector& space = searchSpace;
    qvContinuationSpace(space, n);
    qvSearchBasedSeparator& separator = FreeSearch();
    separator.SetParameterVector(space);
    separator.SetMinimizer(0);
    StartGuess(guess);
    if (point.GetNumChannels() != n) point = qvDeviceCoord(n);
    // The guess goes into point because Separate starts from the values it is handed and writes
    // its answer over them.
    for (uint32_t i = 0; i < n; ++i) point[i] = guess[i];
    if (separator.Separate(target, point) > 0.001) {
        // The second minimizer carries on from where the first one stopped, not from the guess.
        separator.SetMinimizer(1);
        separator.Separate(target, point);
    }
    // Success is decided by this distance and not by the value Separate returned, so that the same
    // measure applies to the later stages.
    double best = SquaredDistance(point.GetCoords());
    const double threshold2 = distanceThreshold * distanceThreshold;
    bool found = best <= threshold2;
    if (!found) {
        Trace("\nUnconstrained search failed; entering fixed-K loop.");
        initialTrial = point;
        qvSearchBasedSeparator& fixed = FixedBlackSearch();
        fixed.SetMinimizer(0);
        found = FixedBlackLoop(fixed, space, initialTrial, point, best);
        if (!found) {
            fixed.SetMinimizer(1);
            found = FixedBlackLoop(fixed, space, initialTrial, point, best);
        }
    }
    if (verbose)
        Trace("\nInitial point on manifold:\n" + Values(point.GetCoords()) +
              qvContinuationFormat("\nwith distance = %f is", std::sqrt(best)) + (found ? "" : " not") +
              qvContinuationFormat(" within the threshold of %f.\n\n", distanceThreshold));
    return found;
}

// Takes central differences of XYZ, 0.005 to either side, with both ends kept in the range 0 to 1.
// At x = 0.998 the ends are 0.993 and 1, and the difference is divided by 0.007.
void qv1DContinuation::ComputeJacobian(const std::vector<double>& x) {
    const uint32_t n = uint32_t(x.size());
    if (jacobian.GetRows() != n || jacobian.GetColumns() != 3) jacobian = qvMatrix(n, 3, 0.0);
    for (uint32_t i = 0; i < n; ++i) workingPoint[i] = qvContinuationClamp(x[i]);
    for (uint32_t i = 0; i < n; ++i) {
        const double keep = workingPoint[i];
        const double lo = qvContinuationClamp(x[i] - 0.005), hi = qvContinuationClamp(x[i] + 0.005);
        qvXYZ minus, plus;
        workingPoint[i] = lo;
        forwardModel->EvaluateXYZ(workingPoint, minus);
        workingPoint[i] = hi;
        forwardModel->EvaluateXYZ(workingPoint, plus);
        const double w = hi - lo;
        const double diff[3] = {plus.x - minus.x, plus.y - minus.y, plus.z - minus.z};
        // The width is 0 when x lies 0.005 or more outside the range and both ends clamp to the
        // same value. The difference is then 0 as well, and the division is skipped.
        for (uint32_t c = 0; c < 3; ++c) jacobian(i, c) = w != 0.0 ? diff[c] / w : diff[c];
        workingPoint[i] = keep;
    }
}

// Turns the Jacobian into an upper triangle with plane rotations and collects their product. The
// last row of rotations is then a unit vector at right angles to the X, Y and Z gradients, which
// is the direction in which the colour stays constant: the tangent of the path.
bool qv1DContinuation::Factorize(double& condition) {
    factor = jacobian;
    const uint32_t n = factor.GetRows(), q = factor.GetColumns();
    if (rotations.GetRows() != n || rotations.GetColumns() != n) rotations = qvMatrix(n, n);
    rotations.SetIdentity();
    for (uint32_t i = 0; i < q; ++i) {
        for (uint32_t k = i + 1; k < n; ++k) {
            const double a = factor(i, i), b = factor(k, i);
            // With both entries 0 there is nothing to rotate, and r would be 0 in the divisions
            // below.
            if (std::fabs(a) + std::fabs(b) == 0.0) continue;
            double r;
            // Dividing by the larger entry keeps the squares from overflowing. For a = 3 and b =
            // 4, ab is 0.75 and r is 4 times 1.25, which is 5, giving c = 0.6 and s = 0.8.
            if (std::fabs(b) >= std::fabs(a)) {
                const double ab = a / b;
                r = std::fabs(b) * std::sqrt(ab * ab + 1.0);
            } else {
                const double ba = b / a;
                r = std::fabs(a) * std::sqrt(ba * ba + 1.0);
            }
            const double c = a / r, s = b / r;
            for (uint32_t j = 0; j < n; ++j) {
                const double qi = rotations(i, j), qk = rotations(k, j);
                rotations(i, j) = c * qi + s * qk;
                rotations(k, j) = c * qk - s * qi;
            }
            for (uint32_t j = i + 1; j < q; ++j) {
                const double ai = factor(i, j), ak = factor(k, j);
                factor(i, j) = c * ai + s * ak;
                factor(k, j) = c * ak - s * ai;
            }
            factor(i, i) = r;
            factor(k, i) = 0.0;
        }
    }
    // A cheap estimate of the condition: the largest ratio of an entry to the pivot below it in
    // the same column. The first pivot has no entry above it and is not tested here; the corrector
    // tests each pivot before dividing by it.
    condition = 0.0;
    for (uint32_t i = 1; i < q; ++i) {
        if (factor(i, i) == 0.0) return false;
        for (uint32_t j = 0; j < i; ++j) condition = std::max(condition, std::fabs(factor(j, i) / factor(i, i)));
    }
    return true;
}

// Follows the constant-colour curve from start: a step along the tangent, then Newton corrections
// back onto the curve, with a step size set by how well they converged. direction 1 goes towards
// more black and -1 towards less. targetXYZ must already be set, and accepted points are appended
// to knots.
int32_t qv1DContinuation::TracePath(const std::vector<double>& start, const qvDeviceCoord& lower,
                                    const qvDeviceCoord& upper, bool storeStart, double direction) {
    if (forwardModel.Get() == nullptr) return kTraceNoModel;
    CheckModel();
    const uint32_t n = 4;
    if (start.size() != n) throw qvArgumentInvalidException("The start point needs four channels", QV_HERE);
    if (verbose)
        Trace(qvContinuationFormat("\nTracePath(%1.0f):\n", direction) + (storeStart ? Values(start) + "\n" : ""));
    // u is the last accepted point and t the tangent stored with it; y is the trial point. A
    // rejected step leaves u and t alone, so the next try begins at the same place with a smaller
    // h.
    u = start;
    t.assign(n, 0.0);
    y.assign(n, 0.0);
    z.assign(3, 0.0);
    delta.assign(n, 0.0);
    // Stored by the first of the two passes only; otherwise the start would appear twice among the
    // knots.
    if (storeStart) AddKnot(u);

    double condition;
    ComputeJacobian(u);
    if (!Factorize(condition)) return kTraceZeroPivot;
    if (condition > 1000.0) return kTraceIllConditioned;
    for (uint32_t j = 0; j < n; ++j) t[j] = rotations(n - 1, j);
    // The sign of the tangent from the rotations is arbitrary. This factor makes s * t[3] positive
    // for direction 1, so black rises on the first step.
    const double s = direction * (t[3] > 0.0 ? 1.0 : -1.0);
    double h = 0.01;
    // The expected change of black in the form previous minus next, for the reversal test. With
    // direction 1 and t[3] = 0.5 it is -0.005; a step from 0.30 to 0.31 changes by -0.01, and the
    // positive product lets the path go on.
    const double c0 = -s * 0.01 * t[3];
    uint32_t jacobians = 1;
    bool endpoint = false;
    uint32_t outside = 0;

    for (;;) {
        bool accept = false;
        bool succeeded = false;
        // Predictor.
        for (uint32_t j = 0; j < n; ++j) y[j] = u[j] + s * h * t[j];
        // The next step is the present one divided by f. Starting at 0.5 allows at most a
        // doubling, and poor convergence raises f from there.
        double f = 0.5;
        const double hUsed = h;
        ComputeJacobian(y);
        if (!Factorize(condition)) return kTraceZeroPivot;
        ++jacobians;
        // Near a point where the gradients are almost dependent the tangent is unreliable. The
        // step is halved and tried again from u, until h falls below 1e-6 and the test at the end
        // of the loop stops the path.
        if (condition > 1000.0) {
            h = hUsed / 2.0;
            if (verbose && std::fabs(h) < 1e-6)
                Trace("Expect search to terminate due to small step size (P1):\n" +
                      qvContinuationFormat("\t(fabs(h) >= hmin) = false (h = %f; hmin = %f)\n", h, 1e-6));
        } else {
            // Chord Newton corrector with the factors of the predicted point.
            uint32_t k = 0;
            double ePrev = 1.0;
            bool failed = false;
            // Each round uses the factors from the predicted point again, so a correction costs
            // one model evaluation instead of the eight a new Jacobian needs.
            for (;;) {
                // The model is evaluated inside 0 to 1, but y itself is not clamped: the path may
                // step past a limit, and the range check has to see that.
                for (uint32_t j = 0; j < n; ++j) workingPoint[j] = qvContinuationClamp(y[j]);
                qvXYZ xyz;
                forwardModel->EvaluateXYZ(workingPoint, xyz);
                const double F[3] = {xyz.x - targetXYZ.x, xyz.y - targetXYZ.y, xyz.z - targetXYZ.z};
                for (uint32_t i = 0; i < 3; ++i) {
                    if (factor(i, i) == 0.0) return kTraceZeroPivot;
                    // Forward substitution with the transpose of the triangle, which is why the
                    // indices read (j, i). Multiplying by the rotations afterwards gives the
                    // shortest correction that cancels the linearised error, at right angles to
                    // the tangent.
                    double v = F[i];
                    for (uint32_t j = 0; j < i; ++j) v -= factor(j, i) * z[j];
                    z[i] = v / factor(i, i);
                }
                double e2 = 0.0;
                for (uint32_t j = 0; j < n; ++j) {
                    double d = 0.0;
                    for (uint32_t i = 0; i < 3; ++i) d += rotations(i, j) * z[i];
                    delta[j] = d;
                    y[j] -= d;
                    e2 += d * d;
                }
                const double e = std::sqrt(e2);
                // A correction this long means that the prediction has left the neighbourhood of
                // the curve, and the step is given up.
                if (e >= 0.2) {
                    failed = true;
                    break;
                }
                ++k;
                // A first correction of 0.0125 leaves f at 0.5 and lets the step double, 0.05
                // gives f = 1 and keeps it, and longer ones shorten it.
                f = std::max(f, 2.0 * std::sqrt(e / 0.2));
                if (k > 1) {
                    // Compares the length of this correction with the one before; the small addend
                    // avoids a division by 0. Since the ratio may not exceed 0.6, a start below
                    // 0.2 gets under 1e-5 within some twenty rounds.
                    const double r = e / (ePrev + 1.0000000000000002e-06);
                    if (r > 0.6) {
                        failed = true;
                        break;
                    }
                    f = std::max(f, 2.0 * std::sqrt(r / 0.6));
                }
                ePrev = e;
                if (e < 1e-5) break;
            }
            if (failed) {
                h = hUsed / 2.0;
                if (verbose && std::fabs(h) < 1e-6)
                    Trace("Expect search to terminate due to small step size (P2):\n" +
                          qvContinuationFormat("\t(fabs(h) >= hmin) = false (h = %f; hmin = %f)\n", h, 1e-6));
            } else {
                // Step size.
                if (y[3] >= 1.0) endpoint = true;
                // endpoint is not reset, so once black has reached 1 the factor f no longer sets
                // the step size on this path.
                if (endpoint) {
                    const double tb = rotations(n - 1, 3);
                    h = std::fabs(tb) > DBL_MIN ? (1.0 - y[3]) / tb : hUsed;
                    succeeded = std::fabs(h) < 1e-6;
                } else {
                    // Limits the cut to a half and the step to 0.025. A good step at h = 0.01 is
                    // followed by 0.02 and then by 0.025, not 0.04.
                    f = std::min(f, 2.0);
                    h = std::min(std::fabs(hUsed / f), 0.025);
                }
                accept = true;
                // Range check.
                if (outside < 4 && !Inside(y, lower, upper)) {
                    // Counted so that a path gets at most four such retreats. After them an
                    // outside point is accepted and ends the path, which gives the later bisection
                    // a knot beyond the limit.
                    ++outside;
                    do {
                        // Shrinks the step to a fifth at a time, 0.02 to 0.004 to 0.0008, until
                        // the predicted point lies inside. That point is not corrected yet, so the
                        // step is then repeated with the smaller h instead of being accepted.
                        h = 0.2 * h;
                        for (uint32_t j = 0; j < n; ++j) y[j] = u[j] + s * h * t[j];
                    } while (!Inside(y, lower, upper) && h > 1e-6);
                    if (Inside(y, lower, upper)) accept = false;
                }
            }
        }
        if (accept) {
            u = y;
            // The new tangent comes from the factors at the predicted point; no Jacobian is
            // computed at the corrected one.
            for (uint32_t j = 0; j < n; ++j) t[j] = rotations(n - 1, j);
            AddKnot(u);
            if (verbose) Trace(Values(u));
            const size_t count = knots.size();
            if (count >= 2) {
                const double change = knots[count - 2][3] - knots[count - 1][3];
                // A negative product means that black moved against the chosen direction, so the
                // curve has turned and black no longer identifies a single point on it. The
                // offending knot is already in the list; TraceManifold removes it.
                if (c0 * change < 0.0) {
                    if (verbose)
                        Trace(qvContinuationFormat(
                            "Direction reversed (initial = %f; now = %f); breaking out of loop (P4).\n", c0, change));
                    return kTraceReversed;
                }
            }
            if (succeeded) {
                Trace("Terminating search due to succ = true at (P5).");
                return kTraceReachedEnd;
            }
        }
        // Termination test.
        const bool inside = Inside(u, lower, upper);
        if (!inside || jacobians > kMaxJacobians || std::fabs(h) < 1e-6) {
            if (verbose)
                Trace(std::string(accept ? "Terminating search (P6):\n" : "Terminating search (P3):\n") +
                      "\tCoordsCheckOK = " + (inside ? "true" : "false") + "\n" +
                      "\t(fabs(h) >= hmin) = " + (std::fabs(h) >= 1e-6 ? "true" : "false") +
                      qvContinuationFormat(" (h = %f; hmin = %f)\n", h, 1e-6) +
                      "\t(jacct <= maxjac) = " + (jacobians <= kMaxJacobians ? "true" : "false") +
                      qvContinuationFormat(" (jacct = %.0f; maxjac = %.0f)\n", double(jacobians), double(kMaxJacobians)));
            return kTraceStopped;
        }
    }
}

void qv1DContinuation::TraceManifold(const std::vector<double>& start, const qvDeviceCoord& lower,
                                     const qvDeviceCoord& upper) {
    CheckModel();
    // The corrector in TracePath works in XYZ, so the Lab target is converted here, before the
    // first pass.
    targetXYZ = forwardModel->m_ConvertXYZLab.LabtoXYZ(target);
    ReleaseKnots();
    bool reversed = false;
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass stores the start and goes towards more black, the second goes towards
        // less. The knots are therefore not in black order until SortKnots has run.
        if (TracePath(start, lower, upper, pass == 0, pass == 0 ? 1.0 : -1.0) == kTraceReversed) {
            reversed = true;
            // Takes out the knot that ran backwards and returns its storage to the pool. With
            // fewer than three knots it stays, so that the list does not shrink to a single point
            // here.
            if (knots.size() >= 3) {
                spareKnots.push_back(std::move(knots.back()));
                knots.pop_back();
                Trace("Deleting last knot due to path reversal.");
            }
        }
    }

    if (reversed) {
        Trace("Using direct search method due to path reversal.");
        const uint32_t black = 3;
        const double lowBlack = lower[black], highBlack = upper[black];
        // The number of samples grows with the black range: 256 for 0 to 1, and 136 for a range of
        // 0.5.
        const uint32_t m = uint32_t(std::floor((highBlack - lowBlack) * 240.0 + 16.0 + 0.5));
        std::vector<std::vector<double>>& samples = directSamples;
        std::vector<double>& distances = directDistances;
        ReleaseList(samples);
        DirectSearch(samples, lower, upper, distances, m, lowBlack, highBlack);

        std::vector<std::vector<double>>& accepted = directAccepted;
        ReleaseList(accepted);
        // Start values outside the black range, so that the first accepted sample sets both ends.
        double smallest = 1000.0, largest = -1000.0;
        size_t atSmallest = 0, atLargest = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            // Only samples that reach the colour count. This limit is a constant of its own and
            // does not follow distanceThreshold.
            if (!(distances[i] < 0.001)) continue;
            PoolPush(accepted, samples[i]);
            const double k = samples[i][black];
            if (k < smallest) {
                smallest = k;
                atSmallest = accepted.size() - 1;
            }
            if (k > largest) {
                largest = k;
                atLargest = accepted.size() - 1;
            }
        }
        if (verbose)
            Trace(qvContinuationFormat(
                "One-gray level range (pre-endpoint polishing) is [%f, %f] (samples %.0f & %.0f).\n", smallest,
                largest, double(atSmallest), double(atLargest)));
        // With no accepted sample the knots from the two passes stay as they are.
        if (accepted.empty()) {
            Trace("Direct search method failed to identify any solutions.");
        } else {
            // Over the full black range neighbouring samples lie 1/255 apart. The true end of the
            // solutions falls between the last hit and the next miss, and twelve more samples, one
            // thirteenth of that distance apart, narrow it down.
            const double step = 1.0 / double(m - 1), d = step / 13.0;
            if (verbose) Trace(qvContinuationFormat("Polishing via %.0f samples (dist=%f) per endpoint interval.\n", 12.0, d));
            if (largest < 0.99995) {
                const double lo = std::min(largest + d, 1.0), hi = std::min(largest + step - d, 1.0);
                // Clamping to 1 can leave next to nothing of the interval, in which case there is
                // nothing worth sampling.
                if (hi - lo > 1.1 * d) {
                    std::vector<std::vector<double>>& polish = directPolish;
                    std::vector<double>& pd = directPolishDistances;
                    ReleaseList(polish);
                    // A one-element list tells DirectSearch where to start; it reads the front
                    // point and then empties the list for its results.
                    PoolPush(polish, accepted[atLargest]);
                    DirectSearch(polish, lower, upper, pd, 12, lo, hi);
                    // Runs from the highest black downwards, so the first hit is the new upper
                    // end. The search for the lower end below runs upwards for the same reason.
                    for (size_t i = polish.size(); i-- > 0;) {
                        if (pd[i] < 0.001) {
                            PoolPush(accepted, polish[i]);
                            largest = polish[i][black];
                            atLargest = accepted.size() - 1;
                            if (verbose) Trace(qvContinuationFormat("Polished upper bound = %f.\n", largest));
                            break;
                        }
                    }
                }
            }
            if (smallest > 5e-05) {
                // The mirror image of the upper end: the interval lies just under the lowest hit
                // and is clamped at 0.
                const double lo = std::max(smallest - step + d, 0.0), hi = std::max(smallest - d, 0.0);
                if (hi - lo > 1.1 * d) {
                    std::vector<std::vector<double>>& polish = directPolish;
                    std::vector<double>& pd = directPolishDistances;
                    ReleaseList(polish);
                    PoolPush(polish, accepted[atSmallest]);
                    DirectSearch(polish, lower, upper, pd, 12, lo, hi);
                    for (size_t i = 0; i < polish.size(); ++i) {
                        if (pd[i] < 0.001) {
                            PoolPush(accepted, polish[i]);
                            smallest = polish[i][black];
                            atSmallest = accepted.size() - 1;
                            if (verbose) Trace(qvContinuationFormat("Polished lower bound = %f.\n", smallest));
                            break;
                        }
                    }
                }
            }

            // Traced knots beyond the sampled black range.
            const qvInterval range(smallest, largest);
            // The start values serve as the tolerance: a knot has to lie more than 5e-05 beyond
            // the sampled range to count, and the farthest one on each side is kept.
            double below = 5e-05, above = -5e-05;
            const std::vector<double>* farBelow = nullptr;
            const std::vector<double>* farAbove = nullptr;
            for (const auto& knot : knots) {
                const double sd = range.SignedDistance(knot[black]);
                if (sd > below) {
                    below = sd;
                    farBelow = &knot;
                }
                if (sd < above) {
                    above = sd;
                    farAbove = &knot;
                }
            }
            // The pointers lead into knots, which does not change until the swap below, so adding
            // to accepted leaves them valid.
            if (farBelow != nullptr) PoolPush(accepted, *farBelow);
            if (farAbove != nullptr) PoolPush(accepted, *farAbove);

            // Merge the traced knots and the accepted samples.
            double minT = 1e10, maxT = -1e10, minL = 1e10, maxL = -1e10;
            std::vector<std::vector<double>>& tracedInside = directInside;
            std::vector<std::vector<double>>& tracedOutside = directOutside;
            ReleaseList(tracedInside);
            ReleaseList(tracedOutside);
            for (const auto& knot : knots) {
                if (Inside(knot, lower, upper)) {
                    PoolPush(tracedInside, knot);
                    minT = std::min(minT, knot[black]);
                    maxT = std::max(maxT, knot[black]);
                } else {
                    PoolPush(tracedOutside, knot);
                }
            }
            for (const auto& p : accepted) {
                if (!Inside(p, lower, upper)) continue;
                minL = std::min(minL, p[black]);
                maxL = std::max(maxL, p[black]);
            }
            std::vector<std::vector<double>>& merged = directMerged;
            ReleaseList(merged);
            double lowRef, highRef;
            // The set with the wider black range is the base, and the other adds only points at
            // least 0.0025 beyond its ends. With traced knots from 0.10 to 0.60 and samples from
            // 0.30 to 0.70, the traced knots stay and samples from 0.6025 upwards join them.
            if (maxL - minL <= maxT - minT) {
                for (const auto& p : tracedInside) PoolPush(merged, p);
                lowRef = minT;
                highRef = maxT;
                for (const auto& p : accepted) {
                    if (p[black] <= minT - 0.0025) {
                        PoolPush(merged, p);
                        lowRef = p[black];
                    } else if (p[black] >= maxT + 0.0025) {
                        PoolPush(merged, p);
                        highRef = p[black];
                    }
                }
            } else {
                for (const auto& p : accepted) PoolPush(merged, p);
                lowRef = minL;
                highRef = maxL;
                for (const auto& p : tracedInside) {
                    if (p[black] <= minL - 0.0025) {
                        PoolPush(merged, p);
                        lowRef = p[black];
                    } else if (p[black] >= maxL + 0.0025) {
                        PoolPush(merged, p);
                        highRef = p[black];
                    }
                }
            }
            // Of the traced knots outside the limits, at most the two extreme ones are kept, and
            // only where they reach past the merged range. They let pruning and bisection find
            // where the curve crosses a limit.
            if (!tracedOutside.empty()) {
                const std::vector<double>* low = &tracedOutside.front();
                const std::vector<double>* high = &tracedOutside.front();
                for (const auto& p : tracedOutside) {
                    if (p[black] < (*low)[black]) low = &p;
                    if (p[black] > (*high)[black]) high = &p;
                }
                if ((*low)[black] < lowRef) PoolPush(merged, *low);
                if ((*high)[black] > highRef) PoolPush(merged, *high);
            }
            knots.swap(merged);
            // After the swap this list holds the former knots, whose storage goes back to the
            // pool.
            ReleaseList(merged);
            ReleaseList(tracedInside);
            ReleaseList(tracedOutside);
        }
        ReleaseList(samples);
        ReleaseList(accepted);
        ReleaseList(directPolish);
    }
    SortPruneAndRefineKnots(forwardModel->GetNumChannels() - 1, lower, upper);
}

// Searches the other three channels at evenly spaced black values from lowest to highest. points
// and distances are replaced by parallel lists with one entry per sample, hit or miss, and the
// caller decides by distance. Each sample starts from the previous answer or from a nearby traced
// knot.
void qv1DContinuation::DirectSearch(std::vector<std::vector<double>>& points, const qvDeviceCoord& lower,
                                    const qvDeviceCoord& upper, std::vector<double>& distances,
                                    uint32_t samples, double lowest, double highest) {
    CheckModel();
    const uint32_t n = forwardModel->GetNumChannels();
    qvParameterVector& space = searchSpace;
    qvContinuationSpace(space, n);
    qvSearchBasedSeparator& separator = FixedBlackSearch();
    separator.SetParameterVector(space);
    separator.SetMinimizer(0);
    // The start is copied out of points here because points is emptied before the first sample.
    std::vector<double>& start = directStart;
    if (points.empty())
        StartGuess(start);
    else
        start.assign(points.front().begin(), points.front().end());
    if (directPoint.GetNumChannels() != n) directPoint = qvDeviceCoord(n);
    qvDeviceCoord& w = directPoint;
    for (uint32_t i = 0; i < n; ++i) w[i] = i < start.size() ? start[i] : 0.0;
    ReleaseList(points);
    distances.clear();
    for (uint32_t s = 0; s < samples; ++s) {
        const double fraction = samples > 1 ? double(s) / double(samples - 1) : 0.0;
        w[3] = lowest + fraction * (highest - lowest);
        // Moves the previous answer off the edges of the range before it serves as a start. This
        // comes before the knot lookup, so values taken from a knot are used unchanged.
        for (uint32_t i = 0; i < 3; ++i) w[i] = std::min(0.95, std::max(0.05, w[i]));
        space.SetParameter(3, w[3], qvParameterFixed, w[3], w[3]);
        const std::vector<double>* nearest = nullptr;
        double nearest2 = 0.0;
        for (const auto& knot : knots) {
            if (!Inside(knot, lower, upper)) continue;
            const double d = knot[n - 1] - w[n - 1];
            if (nearest == nullptr || d * d < nearest2) {
                nearest = &knot;
                nearest2 = d * d;
            }
        }
        // The limit is a squared distance: a traced knot replaces the start when its black lies
        // within 0.1 of the sample.
        if (nearest != nullptr && nearest2 <= 0.010000000000000002)
            for (uint32_t i = 0; i + 1 < n; ++i) w[i] = (*nearest)[i];
        separator.SetParameterVector(space);
        separator.Separate(target, w);
        const double distance = std::sqrt(SquaredDistance(w.GetCoords()));
        PoolPush(points, w.GetCoords());
        distances.push_back(distance);
        if (verbose) {
            qvLabTriple lab;
            forwardModel->Evaluate(w, lab);
            Trace(qvContinuationFormat("%f %f %f %f ; ", w[0], w[1], w[2], w[3]) +
                  qvContinuationFormat("%f %f %f : %f\n", lab.L, lab.a, lab.b, distance));
        }
    }
}

// Leaves the knots sorted by black, with both ends inside the limits or moved to the crossing, and
// the functions built from them. p is the index of black.
void qv1DContinuation::SortPruneAndRefineKnots(uint32_t p, const qvDeviceCoord& lower,
                                               const qvDeviceCoord& upper) {
    SortKnots();
    bool firstOutside = false, lastOutside = false;
    PruneKnots(lower, upper, firstOutside, lastOutside);
    if (verbose) {
        std::string text = "\nSorted and Pruned Knots:\n";
        for (const auto& k : knots) text += Values(k) + "\n";
        Trace(text);
    }
    // Bisection evaluates the curve between knots, so the functions are needed before the ends can
    // be moved. They are built again at the end because moved knots change them.
    BuildChannelFunctions();
    const size_t n = knots.size();
    // Bisection uses scratch as well, so point may only be filled after it has returned.
    std::vector<double>& point = scratch;
    if (firstOutside && n >= 2) {
        const double a = knots[0][p], b = knots[1][p];
        double e = 0.5 * (a + b);
        const bool ok = Bisection(a, b, e, lower, upper);
        if (verbose)
            Trace(qvContinuationFormat("Bisection(%f,%f) returned endpoint = %f (ok = ", a, b, e) +
                  (ok ? "true)\n" : "false)\n"));
        // Replaces the outside knot by the curve's own point at the crossing. If both ends were on
        // the same side, e is still the midpoint set above.
        FunctionsAt(e, point);
        knots[0] = point;
    }
    if (lastOutside && n >= 2) {
        const double a = knots[n - 2][p], b = knots[n - 1][p];
        double e = 0.5 * (a + b);
        const bool ok = Bisection(a, b, e, lower, upper);
        if (verbose)
            Trace(qvContinuationFormat("Bisection(%f,%f) returned endpoint = %f (ok = ", a, b, e) +
                  (ok ? "true)\n" : "false)\n"));
        FunctionsAt(e, point);
        knots[n - 1] = point;
    }
    if (verbose) {
        std::string text = "\nFinal Knots:\n";
        for (const auto& k : knots)
            text += Values(k) + qvContinuationFormat("(%f)\n", std::sqrt(SquaredDistance(k)));
        Trace(text);
    }
    BuildChannelFunctions();
}

// Keeps the knots from the first to the last inside the limits, plus one outside neighbour at an
// end that lies outside. For out, out, in, in, out, first is 1 and last is 4: only knot 0 goes,
// and both flags are set.
void qv1DContinuation::PruneKnots(const qvDeviceCoord& lower, const qvDeviceCoord& upper,
                                  bool& firstOutside, bool& lastOutside) {
    const int64_t n = int64_t(knots.size());
    int64_t first, last;
    if (n > 0 && Inside(knots[0], lower, upper)) {
        first = 0;
        firstOutside = false;
    } else {
        firstOutside = true;
        if (n < 2) {
            first = 1;
        } else {
            // If no knot turns out to be inside, first stays at n and last at 0, which leads to
            // the exception below.
            first = n;
            for (int64_t k = 1; k < n; ++k)
                if (Inside(knots[size_t(k)], lower, upper)) {
                    first = k - 1;
                    break;
                }
        }
    }
    if (n > 0 && Inside(knots[size_t(n - 1)], lower, upper)) {
        last = n - 1;
        lastOutside = false;
    } else {
        lastOutside = true;
        if (n < 2) {
            last = n - 1;
        } else {
            last = 0;
            for (int64_t k = n - 2; k >= 1; --k)
                if (Inside(knots[size_t(k)], lower, upper)) {
                    last = k + 1;
                    break;
                }
        }
    }
    if (last < first)
        throw qvInvalidOperationException("Failed to find valid knots during postprocessing.", QV_HERE);
    // The tail goes first; erasing the front would shift the index last refers to.
    knots.erase(knots.begin() + (last + 1), knots.end());
    knots.erase(knots.begin(), knots.begin() + first);
    // An interpolating function needs two knots, so a single one is widened to a tiny curve.
    if (knots.size() == 1) {
        Trace("\nOnly 1 knot remains; adding additional knot to allow spline generation.");
        if (!Inside(knots[0], lower, upper))
            throw qvInvalidOperationException("After postprocessing, the only knot is not valid.", QV_HERE);
        extendedPoint = knots[0];
        MakeExtendedPointSpaceCurve(extendedPoint, lower, upper);
    }
}

void qv1DContinuation::FunctionsAt(double s, std::vector<double>& p) const {
    p.resize(channelFunctions.size());
    for (size_t c = 0; c < channelFunctions.size(); ++c) p[c] = channelFunctions[c].Evaluate(s);
}

// Finds the black value at which the curve crosses the limits between a and b, one of which must
// be inside and the other not. Otherwise it returns false and leaves endpoint as it was.
bool qv1DContinuation::Bisection(double a, double b, double& endpoint, const qvDeviceCoord& lower,
                                 const qvDeviceCoord& upper) {
    FunctionsAt(a, scratch);
    const bool insideA = Inside(scratch, lower, upper);
    FunctionsAt(b, scratch);
    if (insideA == Inside(scratch, lower, upper)) return false;
    bool ok = false;
    // Halving an interval of length 1 gets below 1e-10 after 34 rounds, so the count is just a
    // stop. a keeps to the side it started on and b to the other.
    for (int i = 0; i < 101; ++i) {
        if (std::fabs(b - a) <= 1e-10) {
            ok = true;
            break;
        }
        const double m = 0.5 * (a + b);
        endpoint = m;
        FunctionsAt(m, scratch);
        (Inside(scratch, lower, upper) == insideA ? a : b) = m;
    }
    // Returns the end on the inner side, so the new end knot meets the limits and does not lie
    // just past them.
    endpoint = insideA ? a : b;
    return ok;
}

// Makes a curve of two knots 1e-6 apart in black, so that a single point can be handed over as
// functions too. With limits 0 to 1, a black of 0.4 gives 0.399999 and 0.4, while 0 gives 0 and
// 0.000001.
void qv1DContinuation::MakeExtendedPointSpaceCurve(const std::vector<double>& p, const qvDeviceCoord& lower,
                                                   const qvDeviceCoord& upper) {
    if (p.empty()) throw qvArgumentInvalidException("The point has no channels", QV_HERE);
    if (verbose) Trace("\nMaking extended point space curve for point:\n" + Values(p) + "\n");
    // p may be a knot of this list or working storage of this object.
    std::vector<double>& v = t;
    v.assign(p.begin(), p.end());
    v.back() -= 1e-6;
    const bool below = Inside(v, lower, upper);
    // The lower neighbour is outside, so the step is undone and taken upwards.
    if (!below) v.back() += 2e-6;
    // A second copy, made before the knots are released, because p may refer to one of them.
    functionY.assign(p.begin(), p.end());
    ReleaseKnots();
    // The lower black goes first, which keeps the knots in the order BuildChannelFunctions needs
    // without a sort.
    AddKnot(below ? v : functionY);
    AddKnot(below ? functionY : v);
}

// Makes one function per channel with black as the variable; the one for black maps it to itself.
// The knots must already be in order of black. With no knots the earlier functions and
// functionsBuilt stay as they are.
void qv1DContinuation::BuildChannelFunctions() {
    if (knots.empty()) return;
    const size_t n = knots.front().size();
    std::vector<double>& x = functionX;
    std::vector<double>& values = functionY;
    x.resize(knots.size());
    values.resize(knots.size());
    for (size_t k = 0; k < knots.size(); ++k) x[k] = knots[k].back();
    // The functions are refilled in place: their storage is reused, and a
    // function's knots and slopes depend only on the knots given and the
    // no-overshoot option, which every function here has.
    channelFunctions.resize(n);
    functionsBuilt = true;
    for (size_t c = 0; c < n; ++c) {
        for (size_t k = 0; k < knots.size(); ++k) values[k] = knots[k][c];
        channelFunctions[c].SetKnots(x, values);
        channelFunctions[c].SetNoOvershoot(true);
    }
}
