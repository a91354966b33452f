/*
 * Accepts a triangle list for a gamut surface and derives in one pass the lightness range, largest
 * squared chroma, longest edge and step size that depend on it.
 */
#include "GamutGeometry/qvSurfaceMesh.h"

#include <algorithm>

#include "Utilities/qvException.h"

void qvSurfaceMesh::SetTriangles(const qvLabTriangleListPtr& list) {
    if (list.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (list->empty())
        throw qvArgumentInvalidException(
            "Zero-length triangle vector passed to qvSurfaceMesh; expected 1 or more.", QV_HERE);
    if (!(triangles.GetCountObject() == list.GetCountObject())) triangles = list;
    maxLightness = 0.0;
    maxChromaSquared = 0.0;
    // Starts above any Lab lightness, so the first vertex replaces it.
    minLightness = 50000.0;
    maxEdgeLengthSquared = 0.0;
    for (const qvLabTriangle& t : *triangles) {
        for (const qvLabVertex& v : t.vertices) {
            minLightness = std::min(minLightness, v.lab.L);
            maxLightness = std::max(maxLightness, v.lab.L);
            maxChromaSquared = std::max(maxChromaSquared, v.lab.a * v.lab.a + v.lab.b * v.lab.b);
        }
        for (const qvLabLineSegment& e : t.edges)
            maxEdgeLengthSquared = std::max(maxEdgeLengthSquared, e.GetSquaredLength());
    }
    // With stepScale 1, a longest edge of 4 gives 16 / 8 = 2.
    stepSize = maxEdgeLengthSquared / (stepScale * 8.0);
}

void qvGamutObject::MapToSurface(const qvLabTriple& p, qvLabTriple& surface,
                                 double* distance) const {
    // Calls the overload that derived classes implement and drops its device values.
    qvDeviceCoord device;
    MapToSurface(p, surface, device, distance);
}
