// Minimum dot: every channel is either exactly 0 or at least its minimum dot.
#pragma once

#include <vector>

#include "ColorantConstraints/qvColorantConstraint.h"

class qv1DMinimumDotPercentColorantConstraint : public qv1DColorantConstraint {
public:
    static constexpr double kBisectionTolerance = 5e-7;

    qv1DMinimumDotPercentColorantConstraint();
    ~qv1DMinimumDotPercentColorantConstraint() override;

    // True with an empty minimum-dot list. Otherwise the list needs one entry
    // per candidate channel (qvArgumentInvalidException).
    bool IsSatisfied(const qvLabTriple& target, const qvDeviceCoord& source,
                     const qvDeviceCoord& candidate) override;
    // Samples the manifold's margin over its parameter range, keeps the
    // satisfying runs and moves the candidate to the nearest allowed black.
    void RestrictSolutionRegion(const qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                qvDeviceCoord& candidate, qv1DCompositeSolutionRegion& region) override;

    // The smallest (value - minimum dot) over the inked channels; 1000 when
    // none is inked. Not negative means satisfied.
    double MinimumDotMargin(const qvDeviceCoord& coordinate) const;
    // The satisfying end of the boundary between u and s, to 5e-7.
    double BisectBoundary(const qvSolutionManifold& manifold, double u, double s,
                          const qvDeviceCoord& source);

    // One entry per device channel; empty accepts everything.
    std::vector<double> minimumDot;

private:
    double MarginAt(const qvSolutionManifold& manifold, double t);

    qvDeviceCoord work;
    qv1DCompositeSolutionRegion allowed;
    qv1DCompositeSolutionRegion overlap;
};
