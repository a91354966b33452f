// Evenly spaced points over a planar polygon and their Delaunay triangles:
// outline samples at the sampling distance, interior points from a fixed
// blue-noise table scaled to the wanted density, evened out by centroidal
// relaxation (each interior point moves to the mean of the circumcentres
// around it).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "GamutGeometry/qvPlanarPolygon.h"

constexpr uint32_t qvBlueNoiseTableSize = 2415;
// Points in the unit square by ascending max(x, y): the first k fill the
// square [0, sqrt(k/2415)]^2.
extern const double qvBlueNoiseTable[qvBlueNoiseTableSize][2];

// The sampling parameters: the first member is the sampling distance.
struct qvPolygonSampling {
    double distance = 0.0;
};

using qvSiteTriangles = std::vector<std::array<uint32_t, 3>>;
using qvNeighbourLists = std::vector<std::vector<uint32_t>>;

// Appends the points to points and replaces triangles by their Delaunay
// triangles (site numbers are indices into points). iterations: |value| is the
// largest number of relaxation passes, a negative value stops early once the
// moves become small, 0 relaxes nothing.
void TriangulatePolygon(const qvPlanarPolygon& polygon, const qvPolygonSampling* sampling,
                        std::vector<qvPlanePoint>& points, qvSiteTriangles& triangles,
                        int32_t iterations);
// Replaces points by the centroids of the interior points that are inside the
// polygon and away from its outline; returns the largest move.
double RelaxPoints(const qvPlanarPolygon& polygon, const qvNeighbourLists& neighbours,
                   std::vector<qvPlanePoint>& points);
// The mean of the circumcentres of site i with each pair of angularly
// consecutive neighbours; false for a degenerate pair.
bool ComputeCellCentroid(const std::vector<qvPlanePoint>& points, uint32_t i,
                         const std::vector<uint32_t>& neighbours, qvPlanePoint& centroid);
// Each point's neighbours in the triangles, once each, by first appearance.
void BuildNeighbourLists(uint32_t count, const qvSiteTriangles& triangles,
                         qvNeighbourLists& lists);
