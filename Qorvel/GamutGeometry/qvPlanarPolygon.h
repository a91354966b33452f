// A polygon of plane points with its bounding box: even-odd inside test,
// distance to the boundary and sampling of an edge.
#pragma once

#include <cstdint>
#include <vector>

#include "GamutGeometry/qvPolytope.h"

struct qvPlanarPolygon {
    std::vector<qvPlanePoint> vertices;
    // The bounding box of the vertices (all 0 while there are none).
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;

    void AddVertex(const qvPlanePoint& vertex);
    // Mode 0: inside the polygon (even-odd rule); 1: inside the bounding box,
    // bounds included; any other mode: true.
    bool Contains(const qvPlanePoint& point, uint32_t mode) const;
    static double DistanceToSegment(const qvPlanePoint& a, const qvPlanePoint& b,
                                    const qvPlanePoint& point);
    // Smallest distance to an edge of the closed polygon; fewer than two
    // vertices raise qvArgumentOutOfRangeException.
    double DistanceToBoundary(const qvPlanePoint& point) const;
    // Replaces output with evenly spaced points (ids -1) from vertex edge to
    // the next, both ends included; edge beyond the last vertex or a spacing
    // that is not positive raise qvArgumentOutOfRangeException.
    void SampleEdge(uint32_t edge, std::vector<qvPlanePoint>& output, double spacing) const;
};
