// Near-neutral target colours print with black alone: the chromatic channels
// may carry only as much ink as the target's chroma justifies; a candidate
// is moved along the black-parameterised solution manifold until they fit.
// Also a smooth chroma compression onto the grey axis.
#pragma once

#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorantConstraints/qvColorantConstraint.h"

class qv1DPureBlackLabConstraint : public qv1DColorantConstraint {
public:
    // A space that is not CMYK: qvNotSupportedException.
    explicit qv1DPureBlackLabConstraint(const qvDeviceSpace& destination);
    ~qv1DPureBlackLabConstraint() override;

    // Bounds of the target's colour (the constrained channel's upper bound is
    // the maximum black).
    void ComputeBounds(const qvLabTriple& lab, qvDeviceCoord& lower, qvDeviceCoord& upper) const;
    bool IsSatisfied(const qvLabTriple& target, const qvDeviceCoord& source,
                     const qvDeviceCoord& candidate) override;
    void RestrictSolutionRegion(const qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                qvDeviceCoord& candidate, qv1DCompositeSolutionRegion& region) override;
    qvLabTriple CompressNeutralChroma(const qvLabTriple& lab) const;

    const qvDeviceCoord& GetLowerBounds() const { return lowerBounds; }
    const qvDeviceCoord& GetUpperBounds() const { return upperBounds; }

    qvDeviceSpace destinationSpace;
    double maximumBlack = 1.0;
    double neutralThreshold = 1.0;

private:
    qvDeviceCoord lowerBounds{4};
    qvDeviceCoord upperBounds{4};
    qvDeviceCoord second{4};
    qvDeviceCoord probe{4};
    qv1DCompositeSolutionRegion regionCopy;
};
