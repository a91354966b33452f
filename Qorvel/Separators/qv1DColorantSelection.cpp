/*
 * Picks the value of one selected channel out of four, which is the single parameter of a solution
 * manifold, and turns it into a device colour. Select evaluates the manifold at a proposed value,
 * then lets the sum limit and the added constraints narrow the allowed region where the colour
 * breaks them. The bounds supply the limits for this, and tacConstraint holds copies of them, so
 * SetBounds has to be called again after a bounds object is edited.
 */
#include "Separators/qv1DColorantSelection.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

qv1DColorantSelection::qv1DColorantSelection()
    : refine(true),
      selectedChannel(3),
      bounds(new qvPolytopeBounds(4)),
      constraints(),
      tacConstraint(),
      parameter(1, 0.0) {
    // Reads bounds and selectedChannel, so both must be initialised by now.
    TakeBoundsLimits();
    tacConstraint.SetChannel(selectedChannel);
    region.Reserve(kReservedIntervals);
}

qv1DColorantSelection::~qv1DColorantSelection() {}

double qv1DColorantSelection::SelectedMaximum() const {
    if (selectedChannel >= bounds->maximum.size())
        throw qvArgumentOutOfRangeException("The bounds have no maximum for the selected channel",
                                            QV_HERE);
    return bounds->maximum[selectedChannel];
}

void qv1DColorantSelection::TakeBoundsLimits() {
    tacConstraint.tacLimit = bounds->sumLimit;
    const double m = SelectedMaximum();
    tacConstraint.parameterChannelMaximum = m < 0.0 ? 0.0 : std::min(1.0, m);
}

void qv1DColorantSelection::SetSelectedChannel(const uint32_t& channel) {
    selectedChannel = std::min(channel, 3u);
    tacConstraint.SetChannel(selectedChannel);
}

void qv1DColorantSelection::SetBounds(const qvCountedPointer<qvPolytopeBounds>& newBounds) {
    if (newBounds.Get() == nullptr) throw qvArgumentInvalidException("Invalid bounds object", QV_HERE);
    // Tested before the assignment, so a throw leaves the old bounds in place.
    if (selectedChannel >= newBounds->maximum.size())
        throw qvArgumentOutOfRangeException("The bounds have no maximum for the selected channel",
                                            QV_HERE);
    if (newBounds.Get() != bounds.Get()) bounds = newBounds;
    // Runs even when the same object is passed again, which picks up limits edited in place.
    TakeBoundsLimits();
}

void qv1DColorantSelection::AddConstraint(const qv1DColorantConstraintPtr& constraint) {
    constraints.AddConstraint(constraint);
}

bool qv1DColorantSelection::RemoveConstraint(const qv1DColorantConstraint* constraint) {
    return constraints.RemoveConstraint(constraint);
}

double qv1DColorantSelection::SoftLimit(const double& x, const double& m) {
    if (m < 1e-8) return 0.0;
    const double b = x < 0.0 ? 0.0 : std::min(1.0, x);
    if (m >= 0.99999999) return b;
    // The curve starts with slope 1 at 0 and reaches m with slope 0 at 1, so small values hardly
    // change and large ones are compressed. For m = 0.5, a is 1 and the result is b / (b * b + 1):
    // 0.5 gives 0.4 and 1 gives 0.5. The two tests on m keep 1 / m and 1 / a finite.
    const double a = 1.0 / m - 1.0;
    return b / (a * std::pow(b, 1.0 / a + 1.0) + 1.0);
}

bool qv1DColorantSelection::SuggestValue(const qvDeviceCoord&, const qvLabTriple&, double& value, bool& keep) {
    value = 0.0;
    keep = false;
    return false;
}

bool qv1DColorantSelection::SetRefine(const bool& flag) {
    refine = flag;
    return refine;
}

void qv1DColorantSelection::GetChannelPartition(const qvDeviceSpace&, qvChannelPartition& partition) {
    partition.channelIndices.clear();
    partition.values.clear();
    partition.selectedChannels.assign(1, selectedChannel);
    partition.otherChannels.clear();
    for (uint32_t c = 0; c < 4; ++c)
        if (c != selectedChannel) partition.otherChannels.push_back(c);
}

bool qv1DColorantSelection::IsFeasible(const qvLabTriple& target, const qvDeviceCoord& source,
                                       const qvDeviceCoord& candidate) {
    const bool tac = tacConstraint.IsSatisfied(target, source, candidate);
    const bool others = constraints.IsSatisfied(target, source, candidate);
    bool inside = true;
    for (uint32_t i = 0; i < candidate.GetNumChannels(); ++i) {
        if (i >= bounds->minimum.size() || i >= bounds->maximum.size())
            throw qvArgumentOutOfRangeException("The bounds have fewer channels than the candidate",
                                                QV_HERE);
        // Both limits are inclusive, and the negated form makes a NaN channel infeasible.
        if (!(bounds->minimum[i] <= candidate[i] && candidate[i] <= bounds->maximum[i])) inside = false;
    }
    return tac && others && inside;
}

bool qv1DColorantSelection::Select(qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                   qvDeviceCoord& d) {
    qvInterval range(1.0, 0.0);
    parameter[0] = SelectValue(manifold, source, range);
    manifold.EvaluateDeviceCoord(parameter, d);
    // The upper end is held to the selected channel's maximum: 0.9 with a maximum of 0.7 becomes
    // 0.7.
    range.upper = range.upper < 0.0 ? 0.0 : std::min(range.upper, SelectedMaximum());
    region.Clear();
    region.AddInterval(range);
    if (!tacConstraint.IsSatisfied(manifold.targetColor, source, d))
        tacConstraint.RestrictSolutionRegion(manifold, source, d, region);
    // Tested on d as the step above left it, and restricted within the region already narrowed
    // there.
    if (!constraints.IsSatisfied(manifold.targetColor, source, d))
        constraints.RestrictSolutionRegion(manifold, source, d, region);
    qvSnapDeviceValues(d);
    // Clamped after snapping, so the result lies in 0..1 whatever the snap did. With this argument
    // order a NaN becomes 0.
    for (uint32_t i = 0; i < d.GetNumChannels(); ++i) d[i] = std::min(1.0, std::max(0.0, d[i]));
    return true;
}
