// Black-generation strategies. A one-dimensional selection picks one
// parameter value (black) of a solution manifold, evaluates the manifold
// there and keeps the result inside its ink limit (the TAC constraint), its
// further colorant constraints and its device bounds.
//
// A selection serves one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "ColorantConstraints/qv1DTACColorantConstraint.h"
#include "ColorantConstraints/qvColorantConstraint.h"
#include "GamutGeometry/qvPolytope.h"
#include "PointInversion/qvSolutionManifold.h"
#include "Separators/qvColorantSelection.h"
#include "System/qvCountedPointer.h"

class qv1DColorantSelection : public qvColorantSelection {
public:
    // Intervals the solution region holds without allocating.
    static constexpr std::size_t kReservedIntervals = 8;
    qv1DColorantSelection();
    qv1DColorantSelection(const qv1DColorantSelection&) = delete;
    qv1DColorantSelection& operator=(const qv1DColorantSelection&) = delete;
    ~qv1DColorantSelection() override;

    // The common procedure: the strategy's value, the TAC constraint, the
    // further constraints, then snapping and clamping. Always true.
    bool Select(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) override;
    // The selected channel and the other three of the four; the space is not read.
    void GetChannelPartition(const qvDeviceSpace& space, qvChannelPartition& partition) override;
    // TAC, constraints and bounds all hold (both constraints are asked).
    bool IsFeasible(const qvLabTriple& target, const qvDeviceCoord& source, const qvDeviceCoord& candidate) override;

    // A preferred parameter before any manifold exists; the base has none.
    virtual bool SuggestValue(const qvDeviceCoord& source, const qvLabTriple& target, double& value, bool& keep);
    // The strategy's finishing step on a selected candidate.
    virtual bool Refine(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) = 0;
    virtual bool SetRefine(const bool& flag);
    // The strategy's parameter value; writes the admissible range.
    virtual double SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvInterval& range) = 0;

    // At most 3; the TAC constraint follows (call SetBounds afterwards).
    void SetSelectedChannel(const uint32_t& channel);
    // An empty pointer raises qvArgumentInvalidException "Invalid bounds object".
    void SetBounds(const qvCountedPointer<qvPolytopeBounds>& newBounds);
    void AddConstraint(const qv1DColorantConstraintPtr& constraint);
    bool RemoveConstraint(const qv1DColorantConstraint* constraint);
    // A soft ceiling mapping 1 to m.
    static double SoftLimit(const double& x, const double& m);

    bool refine;
    uint32_t selectedChannel;
    qvCountedPointer<qvPolytopeBounds> bounds;
    qv1DCompositeColorantConstraint constraints;
    qv1DTACColorantConstraint tacConstraint;
    std::vector<double> parameter;

private:
    // The bounds' maximum of the selected channel (checked index).
    double SelectedMaximum() const;
    void TakeBoundsLimits();

    qv1DCompositeSolutionRegion region;
};

typedef qvCountedPointer<qv1DColorantSelection> qv1DColorantSelectionPtr;
