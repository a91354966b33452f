/*
 * Finds the black at which a solution manifold comes nearest, in device values, to a start value,
 * by walking along the manifold in small fixed steps. Select records the incoming candidate as the
 * start value, lets the base class choose, and then applies the ink limit and, if refine is set,
 * the purity searches. SuggestValue and SelectValue depend on that start value, so it has to be in
 * place before they run.
 */
#include "Separators/qvIterationSelection.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

qvIterationSelection::qvIterationSelection()
    : qv1DColorantSelection(),
      sourceBlackChannel(3),
      referenceValue(4),
      initialized(false),
      startValue(),
      probeParameter(1, 0.0) {}

qvIterationSelection::~qvIterationSelection() {}

void qvIterationSelection::Initialize() {
    try {
        const double maxBlack = [&] {
            // Checked before either constraint is touched, so missing bounds leave both unchanged.
            // The maximum is limited to 0..1: 1.2 becomes 1.0 and -0.1 becomes 0.
            if (bounds.IsEmpty() || selectedChannel >= bounds->maximum.size())
                throw qvArgumentOutOfRangeException("The bounds have no maximum for the selected channel", QV_HERE);
            const double m = bounds->maximum[selectedChannel];
            return m < 0.0 ? 0.0 : std::min(m, 1.0);
        }();
        if (!pureBlackConstraint.IsEmpty()) {
            pureBlackConstraint->sourceBlackChannel = std::min(sourceBlackChannel, 3u);
            pureBlackConstraint->SetChannel(selectedChannel);
            pureBlackConstraint->maximumBlack = maxBlack;
            pureBlackConstraint->baseCoordinate = referenceValue;
        }
        if (!pureChromaticConstraint.IsEmpty()) {
            pureChromaticConstraint->sourceBlackChannel = std::min(sourceBlackChannel, 3u);
            pureChromaticConstraint->SetChannel(selectedChannel);
            pureChromaticConstraint->maximumBlack = maxBlack;
            pureChromaticConstraint->baseCoordinate = referenceValue;
        }
        // Set last, so after a failure the next SelectValue tries the setup again.
        initialized = true;
    } catch (const qvException& e) {
        throw qvException(e.GetCode(), "Unable to initialize black selection function", e, QV_HERE);
    }
}

bool qvIterationSelection::SuggestValue(const qvDeviceCoord&, const qvLabTriple&, double& value, bool& keep) {
    if (selectedChannel >= startValue.GetNumChannels())
        throw qvInvalidOperationException("The iteration selection has no start value", QV_HERE);
    value = startValue[selectedChannel];
    keep = false;
    return true;
}

bool qvIterationSelection::IsFeasible(const qvLabTriple& target, const qvDeviceCoord& source,
                                      const qvDeviceCoord& candidate) {
    bool ok = qv1DColorantSelection::IsFeasible(target, source, candidate);
    // The constraint call stands to the left of && so that it runs even when an earlier test has
    // already failed.
    if (!pureBlackConstraint.IsEmpty()) ok = pureBlackConstraint->IsSatisfied(target, source, candidate) && ok;
    if (!pureChromaticConstraint.IsEmpty())
        ok = pureChromaticConstraint->IsSatisfied(target, source, candidate) && ok;
    return ok;
}

bool qvIterationSelection::Refine(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& d) {
    // The ink limit comes first; the purity searches then start from the reduced value.
    if (!tacConstraint.IsSatisfied(manifold.targetColor, source, d)) tacConstraint.ReduceToTAC(manifold, d);
    if (!pureBlackConstraint.IsEmpty()) pureBlackConstraint->SeparateBySearch(manifold, source, d);
    if (!pureChromaticConstraint.IsEmpty()) pureChromaticConstraint->SeparateBySearch(manifold, source, d);
    return true;
}

bool qvIterationSelection::Select(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& d) {
    // Both copies are taken before the base class receives d for writing; the limit test below
    // needs the value as it came in.
    entry = d;
    startValue = d;
    qv1DColorantSelection::Select(manifold, source, d);
    // Applies when the incoming value broke the ink limit, the selected one meets it, and the
    // black moved by less than 0.01.
    if (selectedChannel < d.GetNumChannels() && !tacConstraint.IsSatisfied(manifold.targetColor, source, entry) &&
        tacConstraint.IsSatisfied(manifold.targetColor, source, d) &&
        std::fabs(d[selectedChannel] - entry[selectedChannel]) < 0.01)
        tacConstraint.ApproachLimit(entry, d);
    if (refine) return Refine(manifold, source, d);
    return true;
}

double qvIterationSelection::DistanceAt(const qvSolutionManifold& manifold, double k) {
    // The walk calls this for every step, so the probe is rebuilt only when the channel count
    // changes.
    if (probe.GetNumChannels() != startValue.GetNumChannels()) probe = qvDeviceCoord(startValue.GetNumChannels());
    probeParameter[0] = k;
    manifold.EvaluateDeviceCoord(probeParameter, probe);
    return qvDeviceCoord::SquaredDistance(probe, startValue);
}

double qvIterationSelection::SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                         qvInterval& range) {
    if (!initialized) Initialize();
    double lo = 0.0, hi = 0.0;
    manifold.colorantRanges.GetRange(selectedChannel, lo, hi);
    range.lower = lo;
    range.upper = hi;
    double k = 0.0;
    bool keep = false;
    SuggestValue(source, manifold.targetColor, k, keep);
    // A start black of 0 skips both walks, and the result is 0 brought into the range.
    if (k > 0.0) {
        // Each walk ends within the manifold's reach: a step that no longer
        // lowers the distance stops it, and the distance is bounded below.
        double d = DistanceAt(manifold, k), previous;
        // Walks upwards until a step fails to lower the distance, then takes that step back. From
        // 0.5 with the nearest point at 0.5003, about 30 steps succeed and the next is undone; the
        // downward walk then stops at once. A NaN distance also ends the loop.
        do {
            previous = d;
            k += 1e-5;
            d = DistanceAt(manifold, k);
        } while (d < previous);
        k -= 1e-5;
        d = DistanceAt(manifold, k);
        do {
            previous = d;
            k -= 1e-5;
            d = DistanceAt(manifold, k);
        } while (d < previous);
        k += 1e-5;
    }
    // The walks ignore the range, so the limit is applied here: 0.62 in a range of 0.2 to 0.6
    // gives 0.6.
    return k < lo ? lo : (k > hi ? hi : k);
}
