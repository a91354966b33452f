// The surface mesh of a forward model's gamut by its colorant set, and the
// naming of a model's extra channels by hue.
#pragma once

#include <string>

#include "GamutGeometry/qvSurfaceMeshBuilder.h"

class qvSurfaceMeshFactory {
public:
    // Density by channel count, interior faces excluded, no transformation.
    static qvSurfaceMeshPtr CreateSurfaceMesh(const qvForwardModelPtr& model,
                                              const qvPolytopeBoundsPtr& bounds);
    // density 0 picks it by channel count; other values are clamped to 2..51.
    // Empty when no builder serves the model's colorants. An empty model raises
    // qvArgumentOutOfRangeException.
    static qvSurfaceMeshPtr CreateSurfaceMesh(const qvForwardModelPtr& model,
                                              const qvPolytopeBoundsPtr& bounds,
                                              uint32_t density, bool excludeInterior,
                                              const qvDeviceCoordTransformationPtr& transformation);
    // "CMYK" and one of "R", "G", "B" per channel from the fifth on; empty for
    // an empty model or one of three channels or fewer.
    static std::string GetColorantString(const qvForwardModelPtr& model);
};
