/*
 * Treats a list of colorant constraints as one: a candidate passes when each member passes, and a
 * region is narrowed by the members one after another. Members work on the caller's own candidate
 * and region, so the order of adding them is the order in which they act. EvaluateAt gives derived
 * constraints the device values for one parameter value, and a free function pulls device values
 * near the ends onto 0 and 1.
 */
#include "ColorantConstraints/qvColorantConstraint.h"

#include <algorithm>

#include "Utilities/qvException.h"

qvColorantConstraint::~qvColorantConstraint() {}

// EvaluateAt writes element 0 without a size check, so the vector has to start with its one
// element.
qv1DColorantConstraint::qv1DColorantConstraint() : region(), channel(3), parameter(1, 0.0) {}

qv1DColorantConstraint::~qv1DColorantConstraint() {}

void qv1DColorantConstraint::EvaluateAt(const qvSolutionManifold& manifold, double t,
                                        qvDeviceCoord& point) {
    parameter[0] = t;
    manifold.EvaluateDeviceCoord(parameter, point);
}

qv1DCompositeColorantConstraint::qv1DCompositeColorantConstraint() {}

qv1DCompositeColorantConstraint::~qv1DCompositeColorantConstraint() {}

bool qv1DCompositeColorantConstraint::IsSatisfied(const qvLabTriple& target, const qvDeviceCoord& source,
                                                  const qvDeviceCoord& candidate) {
    for (const qv1DColorantConstraintPtr& c : constraints)
        if (!c->IsSatisfied(target, source, candidate)) return false;
    return true;
}

void qv1DCompositeColorantConstraint::RestrictSolutionRegion(const qvSolutionManifold& manifold,
                                                             const qvDeviceCoord& source,
                                                             qvDeviceCoord& candidate,
                                                             qv1DCompositeSolutionRegion& r) {
    for (const qv1DColorantConstraintPtr& c : constraints)
        c->RestrictSolutionRegion(manifold, source, candidate, r);
}

void qv1DCompositeColorantConstraint::AddConstraint(const qv1DColorantConstraintPtr& constraint) {
    // Refusing null here lets the member loops dereference each entry untested.
    if (constraint.Get() == nullptr)
        throw qvArgumentNullException("Cannot add a null colorant constraint", QV_HERE);
    constraints.push_back(constraint);
}

bool qv1DCompositeColorantConstraint::RemoveConstraint(const qv1DColorantConstraint* constraint) {
    const size_t before = constraints.size();
    // remove_if keeps the order of the survivors, so the remaining members still act in the order
    // they were added.
    constraints.erase(std::remove_if(constraints.begin(), constraints.end(),
                                     [&](const qv1DColorantConstraintPtr& c) { return c.Get() == constraint; }),
                      constraints.end());
    return constraints.size() != before;
}

void qvSnapDeviceValues(qvDeviceCoord& d) {
    for (uint32_t i = 0; i < d.GetNumChannels(); ++i) {
        // Out-of-range values are clamped as well: -0.2 becomes 0 and 1.3 becomes 1. Near the ends
        // 0.000005 becomes 0 and 0.999995 becomes 1, while 0.00001 stays.
        if (d[i] < 7.5e-6)
            d[i] = 0.0;
        else if (d[i] > 0.9999925)
            d[i] = 1.0;
    }
}
