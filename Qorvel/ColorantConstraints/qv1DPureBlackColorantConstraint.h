// Pure black for device links: a source of black only prints with black
// only, a source of little chromatic content with correspondingly little
// chromatic ink; optionally a nearly solid source black forces a high
// destination black. Source CMYK or RGB, destination CMYK.
#pragma once

#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorantConstraints/qvColorantConstraint.h"

class qv1DPureBlackColorantConstraint : public qv1DColorantConstraint {
public:
    qv1DPureBlackColorantConstraint();
    // qvNotSupportedException "Unsupported source space" (not CMYK or RGB)
    // or "Unsupported destination space" (not CMYK).
    qv1DPureBlackColorantConstraint(const qvDeviceSpace& sourceSpace, const qvDeviceSpace& destinationSpace);
    ~qv1DPureBlackColorantConstraint() override;

    // Bounds from the source, then lower <= candidate <= upper per channel.
    bool IsSatisfied(const qvLabTriple& target, const qvDeviceCoord& source,
                     const qvDeviceCoord& candidate) override;
    // Moves black into its bounds along the manifold (bisecting toward the
    // upper bound when that is not enough) and narrows the region.
    void RestrictSolutionRegion(const qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                qvDeviceCoord& candidate, qv1DCompositeSolutionRegion& region) override;
    // Re-separates the target inside the bounds when the candidate fails.
    void SeparateBySearch(const qvSolutionManifold& manifold, const qvDeviceCoord& source,
                          qvDeviceCoord& candidate);

    // The source as CMYK (RGB by a simple black extraction).
    qvDeviceCoord ToSourceCMYK(const qvDeviceCoord& source);
    void ComputeBounds(const qvDeviceCoord& source, qvDeviceCoord& lower, qvDeviceCoord& upper);

    const qvDeviceCoord& GetLowerBounds() const { return lowerBounds; }
    const qvDeviceCoord& GetUpperBounds() const { return upperBounds; }

    bool blackFloor;
    uint32_t sourceBlackChannel;
    qvDeviceCoord baseCoordinate;
    double maximumBlack;
    double chromaRamp;
    double solidBlackThreshold;
    // Writes one line per restriction to the engine log.
    bool trace;

private:
    // Writes the source as CMYK into sourceCMYK.
    void FillSourceCMYK(const qvDeviceCoord& source);

    qvDeviceSpace sourceSpace;
    qvDeviceSpace destinationSpace;
    qvDeviceCoord lowerBounds;
    qvDeviceCoord upperBounds;
    qv1DCompositeSolutionRegion regionCopy;
    qvDeviceCoord sourceCMYK;
    qvDeviceCoord work;
};
