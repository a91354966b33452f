// The image in CIELAB of one face of a device polytope: the face sampled
// evenly, each sample evaluated by the device's forward model, kept as Lab
// triangles with their lightness range.
#pragma once

#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "GamutGeometry/qvLabTriangle.h"
#include "GamutGeometry/qvPolygonTriangulation.h"
#include "GamutGeometry/qvPolytope.h"

class qvGamutHyperplane {
public:
    qvGamutHyperplane() = default;
    virtual ~qvGamutHyperplane() = default;

    // Appends the triangles of face and recomputes the lightness range over
    // all triangles. Nothing changes when it raises.
    void Compute(qvForwardModel& model, const qvPolytopeFace& face,
                 const qvPolygonSampling* sampling);

    std::vector<qvLabTriangle> triangles;
    double minLightness = 200.0;
    double maxLightness = -100.0;
};
