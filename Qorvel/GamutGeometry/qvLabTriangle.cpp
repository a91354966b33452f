/*
 * Provides the segment and triangle geometry in Lab space: cutting at a constant lightness, point
 * distance and projection, and blending weights for a point. A triangle stores its corners three
 * ways: the vertices themselves, copies of them in its edges, and a lightness range. The setters
 * refresh all three together. ClipAtLightness rejects by the range and then combines the codes of
 * the edges, while the weights come from the vertices, or from the longest edge when the triangle
 * is nearly flat.
 */
#include "GamutGeometry/qvLabTriangle.h"

#include <algorithm>
#include <cmath>

#include "GamutGeometry/qvLabGeometry.h"
#include "Utilities/qvException.h"

namespace {
inline qvLabTriple LabTriangleSub(const qvLabTriple& x, const qvLabTriple& y) {
    return {x.L - y.L, x.a - y.a, x.b - y.b};
}
inline double LabTriangleDot(const qvLabTriple& x, const qvLabTriple& y) {
    return x.L * y.L + x.a * y.a + x.b * y.b;
}
}  // namespace

void qvLabLineSegment::SetEndpoints(const qvLabVertex& end0, const qvLabVertex& end1) {
    endpoints[0] = end0;
    endpoints[1] = end1;
}

// Replaces only the Lab positions; the device values already held by the endpoints stay as they
// were.
void qvLabLineSegment::SetEndpointLabs(const qvLabTriple& lab0, const qvLabTriple& lab1) {
    endpoints[0].lab = lab0;
    endpoints[1].lab = lab1;
}

void qvLabLineSegment::SetEndpoint(const int32_t& index, const qvLabTriple& lab) {
    if (index != 0 && index != 1)
        throw qvArgumentOutOfRangeException("Requested endpoint index must be 0 or 1", QV_HERE);
    endpoints[index].lab = lab;
}

double qvLabLineSegment::GetSquaredLength() const {
    const qvLabTriple d = LabTriangleSub(endpoints[1].lab, endpoints[0].lab);
    return LabTriangleDot(d, d);
}

// Both ends count as crossings, so a corner lying exactly on the plane is reported by each sloping
// edge that meets there. ClipAtLightness relies on this when it adds up the codes.
int32_t qvLabLineSegment::IntersectLightness(const double& lightness, qvLabTriple& crossing) const {
    const qvLabTriple& p0 = endpoints[0].lab;
    const qvLabTriple& p1 = endpoints[1].lab;
    const double l0 = p0.L, l1 = p1.L, l = lightness;
    int32_t code = 0;
    if (l0 > l1)
        code = (l0 >= l && l >= l1) ? 1 : 0;
    else if (l1 > l0)
        code = (l1 >= l && l >= l0) ? 1 : 0;
    else
        code = (l == l0) ? 3 : 0;
    if (code == 0) return 0;
    // Fraction of the way from endpoint 0: lightness 60 to 40 cut at 45 gives 15 / 20 = 0.75. A
    // level segment would divide by zero, so it takes its midpoint.
    double t = (l0 == l1) ? 0.5 : (l0 - l) / (l0 - l1);
    t = std::clamp(t, 0.0, 1.0);
    crossing = {l, p0.a + t * (p1.a - p0.a), p0.b + t * (p1.b - p0.b)};
    return code;
}

double qvLabLineSegment::DistanceToPoint(const qvLabTriple& p) const {
    const qvLabTriple& p0 = endpoints[0].lab;
    const qvLabTriple& p1 = endpoints[1].lab;
    const qvLabTriple d = LabTriangleSub(p1, p0);
    const double s = LabTriangleDot(d, d);
    // Negated so that a NaN length also takes this branch instead of reaching the division.
    if (!(s > 0.0)) {
        const qvLabTriple e = LabTriangleSub(p, p1);
        return std::sqrt(LabTriangleDot(e, e));
    }
    // Left unclamped, since its value picks the nearest feature: below 0 endpoint 0, above 1
    // endpoint 1, otherwise the interior. From (0,0,0) to (10,0,0), the point (13,4,0) gives 130 /
    // 100 = 1.3 and so distance 5 from endpoint 1.
    const double t = LabTriangleDot(LabTriangleSub(p, p0), d) / s;
    qvLabTriple e;
    if (t < 0.0)
        e = LabTriangleSub(p, p0);
    else if (t > 1.0)
        e = LabTriangleSub(p, p1);
    else
        e = {p.L - (p0.L + t * d.L), p.a - (p0.a + t * d.a), p.b - (p0.b + t * d.b)};
    return std::sqrt(LabTriangleDot(e, e));
}

double qvLabLineSegment::ProjectionParameter(const qvLabTriple& p) const {
    const qvLabTriple d = LabTriangleSub(endpoints[1].lab, endpoints[0].lab);
    const double s = LabTriangleDot(d, d);
    if (!(s > 0.0)) return 0.0;
    return std::clamp(LabTriangleDot(LabTriangleSub(p, endpoints[0].lab), d) / s, 0.0, 1.0);
}

// Edge e runs from corner e to corner (e + 1) % 3, so edge 2 closes the loop from corner 2 to 0.
// It holds copies, so it must be refreshed after either corner changes.
void qvLabTriangle::UpdateEdge(int edge) {
    edges[edge].SetEndpoints(vertices[edge], vertices[(edge + 1) % 3]);
}

// ClipAtLightness trusts this range for its early exit; a stale one would drop real cuts.
void qvLabTriangle::UpdateRange() {
    minLightness = std::min({vertices[0].lab.L, vertices[1].lab.L, vertices[2].lab.L});
    maxLightness = std::max({vertices[0].lab.L, vertices[1].lab.L, vertices[2].lab.L});
}

void qvLabTriangle::SetVertices(const qvLabVertex& v0, const qvLabVertex& v1,
                                const qvLabVertex& v2) {
    vertices[0] = v0;
    vertices[1] = v1;
    vertices[2] = v2;
    for (int e = 0; e < 3; ++e) UpdateEdge(e);
    UpdateRange();
}

void qvLabTriangle::SetVertex(const int32_t& index, const qvLabVertex& vertex) {
    if (index < 0 || index > 2)
        throw qvArgumentOutOfRangeException("Requested vertex index must be 0, 1, or 2", QV_HERE);
    // Reached only with a valid index, so a rejected call leaves the triangle unchanged. The edge
    // opposite this corner doesn't contain it and needs no update.
    vertices[index] = vertex;
    UpdateEdge(index);              // the edge leaving this corner
    UpdateEdge((index + 2) % 3);    // the edge arriving at it
    UpdateRange();
}

const qvLabVertex& qvLabTriangle::GetVertex(const int32_t& index) const {
    if (index < 0 || index > 2)
        throw qvArgumentOutOfRangeException("Requested vertex index must be 0, 1, or 2", QV_HERE);
    return vertices[index];
}

const qvLabLineSegment& qvLabTriangle::GetEdge(const int32_t& index) const {
    if (index < 0 || index > 2)
        throw qvArgumentOutOfRangeException("Requested edge index must be 0, 1, or 2", QV_HERE);
    return edges[index];
}

int32_t qvLabTriangle::ClipAtLightness(const double& lightness,
                                       std::vector<qvLabLineSegment>& out) const {
    if (lightness < minLightness || lightness > maxLightness) return 0;
    qvLabTriple p[3];
    int32_t c[3];
    for (int e = 0; e < 3; ++e) c[e] = edges[e].IntersectLightness(lightness, p[e]);
    // Follows the range test, so a miss leaves out untouched. Entries past the returned count may
    // be left from earlier calls.
    if (out.size() < 3) out.resize(3);
    switch (c[0] + c[1] + c[2]) {
    case 2:
        // Two edges are crossed and the third is missed; the cut joins the two crossings. If the
        // plane only touches a corner, both crossings are that corner and the segment has zero
        // length.
        if (c[0] == 0)
            out[0].SetEndpointLabs(p[1], p[2]);
        else if (c[1] == 0)
            out[0].SetEndpointLabs(p[0], p[2]);
        else
            out[0].SetEndpointLabs(p[0], p[1]);
        return 1;
    case 3: {
        // The plane passes through a corner and crosses the opposite edge.
        for (int k = 0; k < 3; ++k) {
            // Exact equality suffices because the edges hold the same lightness values. With
            // corners at 50, 40 and 60 cut at 50, all three edges report 1, k is 0, and the
            // segment runs from corner 0 to the crossing on edge 1.
            if (vertices[k].lab.L == lightness) {
                out[0].SetEndpointLabs(vertices[k].lab, p[(k + 1) % 3]);
                return 1;
            }
        }
        throw qvInvalidOperationException("Unexpected result during triangle clipping.", QV_HERE);
    }
    // One edge lies in the plane (3) and the other two touch it at its ends (1 + 1). Copying the
    // edge keeps its device values too.
    case 5:
        for (int e = 0; e < 3; ++e) {
            if (c[e] == 3) {
                out[0] = edges[e];
                break;
            }
        }
        return 1;
    // All three edges are level at this lightness, so the outline of the whole triangle is the
    // result.
    case 9:
        for (int e = 0; e < 3; ++e) out[e] = edges[e];
        return 3;
    case 0:
        return 1;
    default:
        throw qvInvalidOperationException("Unexpected result during triangle clipping.", QV_HERE);
    }
}

void qvLabTriangle::GetBarycentricWeights(const qvLabTriple& p, double weights[3]) const {
    const qvLabTriple e1 = LabTriangleSub(vertices[1].lab, vertices[0].lab);
    const qvLabTriple e2 = LabTriangleSub(vertices[2].lab, vertices[0].lab);
    const double a = LabTriangleDot(e1, e1), b = LabTriangleDot(e1, e2), c = LabTriangleDot(e2, e2);
    const double det = a * c - b * b;
    // det is four times the squared area. The limit scales with the edge lengths but never drops
    // below 1e-12, so a tiny triangle, such as one with perpendicular legs of 0.0005, is also
    // handled as a segment.
    if (det > 1e-12 * std::max(1.0, a * c)) {
        // Weights of the nearest point of the triangle, so they are >= 0 and sum to 1.
        double s = 0.0, t = 0.0;
        qvClosestTriangleParameters(vertices[0].lab, vertices[1].lab, vertices[2].lab, p, s, t);
        weights[0] = std::max(0.0, 1.0 - s - t);
        weights[1] = s;
        weights[2] = t;
        return;
    }
    // A nearly collinear triangle is covered by its longest edge, which spans the other two. Ties
    // keep the lowest index.
    int longest = 0;
    double longestLength = edges[0].GetSquaredLength();
    for (int e = 1; e < 3; ++e) {
        const double length = edges[e].GetSquaredLength();
        if (length > longestLength) {
            longestLength = length;
            longest = e;
        }
    }
    const double t = edges[longest].ProjectionParameter(p);
    weights[0] = weights[1] = weights[2] = 0.0;
    // The corner off the longest edge keeps weight 0. If all corners coincide, t is 0 and corner 0
    // gets the full weight.
    weights[longest] = 1.0 - t;
    weights[(longest + 1) % 3] = t;
}

void qvLabTriangle::GetBarycentricWeights(const qvLabTriple& p, std::vector<double>& weights) const {
    // Entries beyond the first three keep their values.
    if (weights.size() < 3) weights.resize(3, 0.0);
    GetBarycentricWeights(p, weights.data());
}
