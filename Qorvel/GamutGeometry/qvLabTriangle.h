// Lab points with the device values they came from, segments and triangles of
// gamut surfaces, with the small geometric queries the gamut code asks of them.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"

class qvLabVertex {
public:
    qvLabVertex() = default;
    explicit qvLabVertex(const qvLabTriple& position) : lab(position) {}
    qvLabVertex(const qvLabTriple& position, const qvDeviceCoord& device)
        : lab(position), deviceCoord(device) {}
    qvLabVertex(const qvLabVertex&) = default;
    qvLabVertex& operator=(const qvLabVertex&) = default;
    qvLabVertex(qvLabVertex&&) noexcept = default;
    qvLabVertex& operator=(qvLabVertex&&) noexcept = default;
    virtual ~qvLabVertex() = default;

    qvLabTriple lab;
    qvDeviceCoord deviceCoord;
};

class qvLabLineSegment {
public:
    qvLabLineSegment() = default;
    qvLabLineSegment(const qvLabLineSegment&) = default;
    qvLabLineSegment& operator=(const qvLabLineSegment&) = default;
    qvLabLineSegment(qvLabLineSegment&&) noexcept = default;
    qvLabLineSegment& operator=(qvLabLineSegment&&) noexcept = default;
    virtual ~qvLabLineSegment() = default;

    void SetEndpoints(const qvLabVertex& end0, const qvLabVertex& end1);
    void SetEndpointLabs(const qvLabTriple& lab0, const qvLabTriple& lab1);
    // Index 0 or 1; others raise qvArgumentOutOfRangeException.
    void SetEndpoint(const int32_t& index, const qvLabTriple& lab);

    double GetSquaredLength() const;
    // 0: no crossing (crossing untouched); 1: one crossing point; 3: the
    // segment lies in the plane L* = lightness (crossing is its midpoint).
    int32_t IntersectLightness(const double& lightness, qvLabTriple& crossing) const;
    // Distance to the nearest point of the segment; a zero-length segment
    // measures the distance to its end point.
    double DistanceToPoint(const qvLabTriple& p) const;
    // Parameter in [0, 1] of the point nearest to p (0 for a zero-length segment).
    double ProjectionParameter(const qvLabTriple& p) const;

    qvLabVertex endpoints[2];
};

class qvLabTriangle {
public:
    qvLabTriangle() = default;
    qvLabTriangle(const qvLabTriangle&) = default;
    qvLabTriangle& operator=(const qvLabTriangle&) = default;
    qvLabTriangle(qvLabTriangle&&) noexcept = default;
    qvLabTriangle& operator=(qvLabTriangle&&) noexcept = default;
    virtual ~qvLabTriangle() = default;

    void SetVertices(const qvLabVertex& v0, const qvLabVertex& v1, const qvLabVertex& v2);
    void SetVertex(const int32_t& index, const qvLabVertex& vertex);
    const qvLabVertex& GetVertex(const int32_t& index) const;
    const qvLabLineSegment& GetEdge(const int32_t& index) const;

    // Writes the part of the triangle lying in L* = lightness as 0, 1 or 3
    // segments to the front of out (grown to 3 entries, never shrunk).
    int32_t ClipAtLightness(const double& lightness, std::vector<qvLabLineSegment>& out) const;
    // Weights of corners 0, 1, 2 of the point of the triangle nearest to p:
    // each in [0, 1], summing to 1. weights is grown to 3 entries.
    void GetBarycentricWeights(const qvLabTriple& p, std::vector<double>& weights) const;
    // The same into three doubles, for allocation-free callers.
    void GetBarycentricWeights(const qvLabTriple& p, double weights[3]) const;

    qvLabVertex vertices[3];
    qvLabLineSegment edges[3];
    double minLightness = 0.0;
    double maxLightness = 0.0;

private:
    void UpdateEdge(int edge);
    void UpdateRange();
};
