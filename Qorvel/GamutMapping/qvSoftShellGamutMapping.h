// Soft-shell gamut mapping: along rays from the girdle's grey point, the
// shell between the kernel fraction of the destination extent and the source
// surface is compressed linearly onto the destination's outer part.
#pragma once

#include "GamutMapping/qvPotentialWellGamutMapping.h"

class qvSoftShellGamutMapping : public qvGamutMapping {
public:
    qvSoftShellGamutMapping() = default;
    ~qvSoftShellGamutMapping() override;

    // Empty: qvArgumentNullException, nothing changes.
    void SetSourceGamutObject(const qvGamutObjectPtr& gamut);
    // The destination; rebuilds the girdle.
    void SetGamutObject(const qvGamutObjectPtr& gamut);

    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;
    // Whether the colour lies within the destination along its ray. The
    // device coordinate is always emptied. A ray that misses the destination
    // surface leaves the colour unchanged; one that misses only the source
    // compresses nothing (colours beyond the destination go onto it).
    bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                qvDeviceCoord& device) override;

    qvGamutObjectPtr sourceGamut;
    qvGamutObjectPtr destinationGamut;
    qvGamutGirdle girdle;
    double kernelFraction = 0.85;
};
