// Colorant constraints: which device values are allowed for a target colour
// (and, in a device link, a source colour). One-dimensional constraints
// restrict the parameter (black) of a solution manifold to a solution
// region; a composite constraint holds when all its members hold.
//
// Constraints keep scratch state: one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "ColorantConstraints/qv1DCompositeSolutionRegion.h"
#include "PointInversion/qvSolutionManifold.h"
#include "System/qvCountedPointer.h"

class qvColorantConstraint {
public:
    qvColorantConstraint() = default;
    qvColorantConstraint(const qvColorantConstraint&) = delete;
    qvColorantConstraint& operator=(const qvColorantConstraint&) = delete;
    virtual ~qvColorantConstraint();

    // Whether the candidate meets the constraint.
    virtual bool IsSatisfied(const qvLabTriple& target, const qvDeviceCoord& source,
                             const qvDeviceCoord& candidate) = 0;
    // When the candidate does not meet the constraint: moves it along the
    // manifold and narrows the region to the parameter values that do.
    virtual void RestrictSolutionRegion(const qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                        qvDeviceCoord& candidate, qv1DCompositeSolutionRegion& region) = 0;
};

class qv1DColorantConstraint : public qvColorantConstraint {
public:
    qv1DColorantConstraint();
    ~qv1DColorantConstraint() override;

    // The parameter channel in device values (3, black of CMYK, at first).
    virtual void SetChannel(uint32_t channel_) { channel = channel_; }
    uint32_t GetChannel() const { return channel; }

protected:
    // The manifold at t into `point` (through the one-element parameter).
    void EvaluateAt(const qvSolutionManifold& manifold, double t, qvDeviceCoord& point);

    qv1DCompositeSolutionRegion region;
    uint32_t channel;
    std::vector<double> parameter;
};

typedef qvCountedPointer<qv1DColorantConstraint> qv1DColorantConstraintPtr;

class qv1DCompositeColorantConstraint : public qv1DColorantConstraint {
public:
    qv1DCompositeColorantConstraint();
    ~qv1DCompositeColorantConstraint() override;

    // False at the first member that fails (later ones are not asked).
    bool IsSatisfied(const qvLabTriple& target, const qvDeviceCoord& source,
                     const qvDeviceCoord& candidate) override;
    // Every member in turn, each seeing what the previous one left.
    void RestrictSolutionRegion(const qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                qvDeviceCoord& candidate, qv1DCompositeSolutionRegion& region) override;

    // Appends a member, sharing it. The composite's channel is not passed on.
    void AddConstraint(const qv1DColorantConstraintPtr& constraint);
    // Drops every membership of the constraint; false when it was no member.
    bool RemoveConstraint(const qv1DColorantConstraint* constraint);
    const std::vector<qv1DColorantConstraintPtr>& GetConstraints() const { return constraints; }

private:
    std::vector<qv1DColorantConstraintPtr> constraints;
};

// Snaps values below 7.5e-6 to 0 and above 0.9999925 to 1.
void qvSnapDeviceValues(qvDeviceCoord& d);
