// Pure chromatic for CMYK device links: channels absent from the source
// stay absent in the destination, under the switches PureChromatic,
// PureRichChromatic, NoAddBlack, PureYellow and MaintainBlack100.
#pragma once

#include "ColorantConstraints/qvColorantConstraint.h"

class qv1DPureChromaticColorantConstraint : public qv1DColorantConstraint {
public:
    qv1DPureChromaticColorantConstraint();
    ~qv1DPureChromaticColorantConstraint() override;

    // Bounds from the source, then each source channel's candidate value
    // within them to 1e-6.
    bool IsSatisfied(const qvLabTriple& target, const qvDeviceCoord& source,
                     const qvDeviceCoord& candidate) override;
    void RestrictSolutionRegion(const qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                qvDeviceCoord& candidate, qv1DCompositeSolutionRegion& region) override;
    void SeparateBySearch(const qvSolutionManifold& manifold, const qvDeviceCoord& source,
                          qvDeviceCoord& candidate);
    // A source of more than four channels raises qvArgumentInvalidException.
    void ComputeBounds(const qvDeviceCoord& source, qvDeviceCoord& lower, qvDeviceCoord& upper);

    // The ramp g and the solid ramp of the bounds.
    double Ramp(double v) const { return v < rampStart ? v : rampStart + (v - rampStart) / rampWidth; }
    double Solid(double v) const;

    const qvDeviceCoord& GetLowerBounds() const { return lowerBounds; }
    const qvDeviceCoord& GetUpperBounds() const { return upperBounds; }

    bool pureChromatic;
    bool pureChromaticStrict;
    bool pureRichChromatic;
    bool pureRichChromaticStrict;
    bool noAddBlack;
    bool noAddBlackStrict;
    bool maintainBlack100;
    bool pureYellow;
    bool pureYellowStrict;
    uint32_t sourceBlackChannel;
    qvDeviceCoord baseCoordinate;
    double maximumBlack;
    double rampWidth;
    double rampStart;
    double solidThreshold;
    double upperBoundFloor;
    bool trace;

private:
    qvDeviceCoord lowerBounds;
    qvDeviceCoord upperBounds;
    qv1DCompositeSolutionRegion regionCopy;
};
