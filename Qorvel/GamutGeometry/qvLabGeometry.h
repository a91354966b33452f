// Geometric primitives of the gamut trees in CIELAB: triangle/box overlap,
// segment tests against triangles and boxes, and closest points of triangles,
// boxes, box faces and segments, exact (Euclidean) or by a colour-difference
// measure. Stateless and allocation-free; distances are squared.
#pragma once

#include <algorithm>
#include <cmath>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "ColorSpaces/qvLab.h"
#include "GamutGeometry/qvLabTriangle.h"
#include "System/qvCountedPointer.h"

// Axis-aligned box kept both as centre/half sizes and as minimum/maximum.
struct qvLabBox {
    qvLabBox() = default;
    qvLabBox(const qvLabTriple& centreIn, const qvLabTriple& halfSizeIn);
    qvLabTriple centre;
    qvLabTriple halfSize;
    qvLabTriple minimum;
    qvLabTriple maximum;
    // Bounds inclusive.
    bool Contains(const qvLabTriple& p) const {
        return p.L >= minimum.L && p.L <= maximum.L && p.a >= minimum.a && p.a <= maximum.a &&
               p.b >= minimum.b && p.b <= maximum.b;
    }
};

using qvDistanceMeasurePtr = qvCountedPointer<qvDistanceMeasure>;

bool qvTriangleOverlapsBox(const qvLabTriangle& triangle, const qvLabBox& box);
// The same for the triangle with corners v.
bool qvTriangleOverlapsBox(const qvLabTriple (&v)[3], const qvLabBox& box);

// A triangle's corners and its bounding box, packed for scans over many triangles.
struct qvTriangleCorners {
    qvLabTriple v[3];
};
struct qvTriangleBounds {
    qvLabTriple lo, hi;
};
// The segment p->q meets the triangle at a distance 0 <= t <= |q - p| from p.
bool qvSegmentHitsTriangle(const qvLabTriangle& triangle, const qvLabTriple& p,
                           const qvLabTriple& q);
// The unit direction and length of the segment p->q as the segment tests
// compute them; false (no test can succeed) when |q - p|^2 <= 1e-6.
bool qvSegmentDirection(const qvLabTriple& p, const qvLabTriple& q, qvLabTriple& dir,
                        double& length);
// qvSegmentHitsTriangle for a segment given by qvSegmentDirection's results.
bool qvSegmentHitsTriangle(const qvLabTriangle& triangle, const qvLabTriple& p,
                           const qvLabTriple& dir, double length);
// As above with 0 < t; the crossing is written only when true.
bool qvIntersectSegmentTriangle(const qvLabTriangle& triangle, const qvLabTriple& p,
                                const qvLabTriple& q, qvLabTriple& out);
bool qvSegmentHitsBox(const qvLabBox& box, const qvLabTriple& p, const qvLabTriple& q);
double qvClosestPointOnTriangle(const qvLabTriangle& triangle, const qvLabTriple& point,
                                qvLabTriple& out);
double qvClosestPointOnBox(const qvLabBox& box, const qvLabTriple& point, qvLabTriple& out);
double qvClosestPointOnTriangleByMeasure(const qvLabTriangle& triangle, const qvLabTriple& point,
                                         qvLabTriple& out, const qvDistanceMeasurePtr& measure);
double qvClosestPointOnBoxByMeasure(const qvLabBox& box, const qvLabTriple& point,
                                    qvLabTriple& out, const qvDistanceMeasurePtr& measure);
// A lower bound of the squared CIEDE2000 difference (kL = kC = kH = 1)
// between point and every colour of the box [minimum, maximum]: the lightness
// and a*b* distances to the box weighted by the largest SL and SC the pairs
// can have, the a*b* term shrunk by the largest rotation term their mean hues
// allow, or left whole where the rotation term cannot lower any difference
// (the box's colours on one side of the point's hue and of its chroma such
// that dC' and dH' differ in sign). Exact arithmetic aside it never exceeds
// the true value.
double qvDeltaE2000LowerBoundOnBox(const qvLabTriple& minimum, const qvLabTriple& maximum,
                                   const qvLabTriple& point);

// The same bound with its arc tangents done ahead: the hue arcs of a box are
// taken once per box for a few widenings of a* (the primed a* is at most
// 1.5 a*), those of the point once per query, and each bound uses the least
// widening not below the point's largest one. Wider arcs only weaken the
// bound, so it stays a lower bound; it also weighs the difference along and
// across the point's hue apart, as the triangle's bound below does.
constexpr int kDeltaE2000ArcLevels = 5;
struct qvDeltaE2000BoxArcs {
    double start[kDeltaE2000ArcLevels];
    double span[kDeltaE2000ArcLevels];
    bool valid[kDeltaE2000ArcLevels];  // false: any hue (the box holds the neutral axis)
    double chromaMin, chromaMax;       // the box's least and largest chroma
};
struct qvDeltaE2000Query {
    qvLabTriple point;
    double chroma = 0.0;  // of the point
    int level = 0;        // widening used
    double start = 0.0, span = 0.0;
    bool valid = false;
    double hueA = 0.0, hueB = 0.0;  // unit a*b* vector of the point's hue (0 on the neutral axis)
};
// Least weights of a difference over a box, for the cheap bounds of the
// parts of the box (qvDeltaE2000WeighedBound): every colour x of the box
// differs from the point by at least lightness dL^2 + chroma |dab|^2 and by
// at least lightness dL^2 + along dv^2 + across du^2, with dv and du the
// a*b* difference along and across the point's hue.
struct qvDeltaE2000Weights {
    double lightness = 0.0, chroma = 0.0, along = 0.0, across = 0.0;
};
void qvDeltaE2000PrepareBox(const qvLabTriple& minimum, const qvLabTriple& maximum,
                            qvDeltaE2000BoxArcs& arcs);
// The arcs of a triangle v whose bounding box is [minimum, maximum]: its
// box's, narrowed to the chroma range and hue arcs of the triangle itself.
void qvDeltaE2000PrepareTriangle(const qvLabTriple (&v)[3], const qvLabTriple& minimum,
                                 const qvLabTriple& maximum, qvDeltaE2000BoxArcs& arcs);
void qvDeltaE2000PrepareQuery(const qvLabTriple& point, qvDeltaE2000Query& query);
// Narrows the arcs of a box to those of count parts that hold all its
// colours (the triangles or smaller boxes it is made of): the union of
// their chroma ranges and, where it is narrower, of their hue arcs.
void qvDeltaE2000MergeArcs(const qvDeltaE2000BoxArcs* const* parts, size_t count, qvDeltaE2000BoxArcs& arcs);
// Work stops once the bound reaches enough; below it, weights (when given)
// gets the box's least weights.
double qvDeltaE2000LowerBoundOnBox(const qvLabTriple& minimum, const qvLabTriple& maximum,
                                   const qvDeltaE2000BoxArcs& arcs, const qvDeltaE2000Query& query,
                                   double enough = 1.7976931348623157e308, qvDeltaE2000Weights* weights = nullptr);
// The least over the a*b* rectangle of the box [minimum, maximum] of
// along dv^2 + across du^2 (both weights > 0), with dv and du the a*b*
// difference from the point along and across its hue: 0 with the point's
// a*b* inside, else the least over the four edges of a convex quadratic.
inline double qvDeltaE2000HueFramedLeast(const qvDeltaE2000Query& query, const qvLabTriple& minimum,
                                         const qvLabTriple& maximum, double along, double across) {
    const double na = query.hueA, nb = query.hueB;
    // The form's matrix in a*b*.
    const double m11 = along * na * na + across * nb * nb, m22 = along * nb * nb + across * na * na;
    const double m12 = (along - across) * na * nb;
    const double a0 = minimum.a - query.point.a, a1 = maximum.a - query.point.a;
    const double b0 = minimum.b - query.point.b, b1 = maximum.b - query.point.b;
    if (a0 <= 0.0 && a1 >= 0.0 && b0 <= 0.0 && b1 >= 0.0) return 0.0;
    // On an edge of fixed x, the least over y in [y0, y1] of m x^2 + 2 c x y + n y^2.
    auto edge = [](double x, double y0, double y1, double m, double c, double n) {
        const double y = std::min(std::max(-c * x / n, y0), y1);
        return (m * x + 2.0 * c * y) * x + n * y * y;
    };
    return std::min(std::min(edge(a0, b0, b1, m11, m12, m22), edge(a1, b0, b1, m11, m12, m22)),
                    std::min(edge(b0, a0, a1, m22, m12, m11), edge(b1, a0, a1, m22, m12, m11)));
}

// The squared gaps from the point to the box [minimum, maximum] along and
// across the point's hue: the box's a*b* corners projected on the two
// directions span intervals, and the point projects to (its chroma, 0).
// Fewer operations than qvDeltaE2000HueFramedLeast, and at most it.
[[gnu::always_inline]] inline void qvDeltaE2000HueFrameGaps(const qvDeltaE2000Query& query,
                                                             const qvLabTriple& minimum,
                                                             const qvLabTriple& maximum, double& along2,
                                                             double& across2) {
    // (Written with min and max, which compile without branches.)
    const double na = query.hueA, nb = query.hueB;
    const double a0 = na * minimum.a, a1 = na * maximum.a, b0 = nb * minimum.b, b1 = nb * maximum.b;
    const double c0 = na * minimum.b, c1 = na * maximum.b, d0 = nb * minimum.a, d1 = nb * maximum.a;
    const double vLo = std::min(a0, a1) + std::min(b0, b1), vHi = std::max(a0, a1) + std::max(b0, b1);
    const double uLo = std::min(c0, c1) - std::max(d0, d1), uHi = std::max(c0, c1) - std::min(d0, d1);
    const double cp = query.chroma;
    const double gv = std::max(0.0, vLo - cp) + std::max(0.0, cp - vHi);
    const double gu = std::max(0.0, uLo) + std::max(0.0, -uHi);
    along2 = gv * gv;
    across2 = gu * gu;
}

// A lower bound of the difference to the colours of the box [minimum,
// maximum] that lie within a box whose least weights are given.
[[gnu::always_inline]] inline double qvDeltaE2000WeighedBound(const qvDeltaE2000Weights& weights,
                                                               const qvDeltaE2000Query& query,
                                                               const qvLabTriple& minimum,
                                                               const qvLabTriple& maximum) {
    auto gap = [](double x, double lo, double hi) { return std::max(0.0, lo - x) + std::max(0.0, x - hi); };
    const qvLabTriple& p = query.point;
    const double dL = gap(p.L, minimum.L, maximum.L), da = gap(p.a, minimum.a, maximum.a),
                 db = gap(p.b, minimum.b, maximum.b);
    const double lightness = weights.lightness * dL * dL;
    double bound = lightness + weights.chroma * (da * da + db * db);
    if (weights.across > 0.0) {
        double along2 = 0.0, across2 = 0.0;
        qvDeltaE2000HueFrameGaps(query, minimum, maximum, along2, across2);
        const double framed = lightness + weights.along * along2 + weights.across * across2;
        if (framed > bound) bound = framed;
    }
    return bound * (1.0 - 1e-9);
}
// A tighter bound for the triangle v whose bounding box is [minimum,
// maximum]: the weights of the box's bound applied to the distance to the
// triangle itself. Refining stops once the bound reaches enough.
double qvDeltaE2000LowerBoundOnTriangle(const qvLabTriple (&v)[3], const qvLabTriple& minimum,
                                        const qvLabTriple& maximum, const qvDeltaE2000BoxArcs& arcs,
                                        const qvDeltaE2000Query& query, double enough = 1.7976931348623157e308);
double qvClosestPointOnFaceByMeasure(const qvLabTriple& g, const qvLabTriple& point,
                                     qvLabTriple& out, const qvDistanceMeasurePtr& measure,
                                     const qvLabTriple& g1, const qvLabTriple& g2);
double qvClosestPointsOfSegments(const qvLabTriple& p1, const qvLabTriple& q1,
                                 const qvLabTriple& p2, const qvLabTriple& q2,
                                 qvLabTriple& out1, qvLabTriple& out2);
// A segment that pierces the triangle gives 0 at the piercing point.
double qvClosestPointsOfSegmentAndTriangle(const qvLabTriangle& triangle, const qvLabTriple& p,
                                           const qvLabTriple& q, qvLabTriple& onTriangle,
                                           qvLabTriple& onSegment);

// Parameters (s, t) of the point v0 + s (v1 - v0) + t (v2 - v0) of the
// triangle nearest to point; returns the squared distance (>= 0).
double qvClosestTriangleParameters(const qvLabTriple& v0, const qvLabTriple& v1,
                                   const qvLabTriple& v2, const qvLabTriple& point, double& s,
                                   double& t);

// The parts of qvClosestTriangleParameters that depend on the triangle
// alone, worked out once for triangles measured many times.
struct qvTriangleSetUp {
    qvLabTriple v0, e0, e1;  // v1 - v0, v2 - v0
    double a00, a01, a11, det;
    bool degenerate;         // collinear or point-like
};
void qvPrepareTriangle(const qvLabTriple& v0, const qvLabTriple& v1, const qvLabTriple& v2,
                       qvTriangleSetUp& setUp);
// qvClosestTriangleParameters of a triangle that is not degenerate, with
// the same results.
double qvClosestTriangleParameters(const qvTriangleSetUp& setUp, const qvLabTriple& point, double& s,
                                   double& t);

// qvSegmentHitsTriangle (direction and length form) with the same results.
bool qvSegmentHitsTriangle(const qvTriangleSetUp& triangle, const qvLabTriple& p, const qvLabTriple& dir,
                           double length);

// The corner and edges of a triangle as the segment tests use them: v0,
// e0 = v1 - v0 and e1 = v2 - v0, packed small for scans over many triangles.
struct qvTriangleEdges {
    qvLabTriple v0, e0, e1;
};

// Moller-Trumbore from p along the unit direction dir against v0, v0 + e0,
// v0 + e1: the arithmetic of every segment test here, so that all of them
// answer alike. t is the distance from p; (u, v) the weights of e0 and e1.
inline bool qvRayHitsTriangleEdges(const qvLabTriple& v0, const qvLabTriple& e0, const qvLabTriple& e1,
                                   const qvLabTriple& p, const qvLabTriple& dir, double& t, double& u,
                                   double& v) {
    const qvLabTriple pv{dir.a * e1.b - dir.b * e1.a, dir.b * e1.L - dir.L * e1.b, dir.L * e1.a - dir.a * e1.L};
    const double det = e0.L * pv.L + e0.a * pv.a + e0.b * pv.b;
    if (!(det <= -1e-6 || det >= 1e-6)) return false;
    const qvLabTriple tv{p.L - v0.L, p.a - v0.a, p.b - v0.b};
    u = (tv.L * pv.L + tv.a * pv.a + tv.b * pv.b) / det;
    if (!(u >= 0.0 && u <= 1.0)) return false;
    const qvLabTriple qv{tv.a * e0.b - tv.b * e0.a, tv.b * e0.L - tv.L * e0.b, tv.L * e0.a - tv.a * e0.L};
    v = (dir.L * qv.L + dir.a * qv.a + dir.b * qv.b) / det;
    if (!(v >= 0.0 && u + v <= 1.0)) return false;
    t = (e1.L * qv.L + e1.a * qv.a + e1.b * qv.b) / det;
    return true;
}

// qvSegmentHitsTriangle (direction and length form) with the same results.
inline bool qvSegmentHitsTriangle(const qvTriangleEdges& triangle, const qvLabTriple& p, const qvLabTriple& dir,
                                  double length) {
    double t = 0, u = 0, v = 0;
    if (!qvRayHitsTriangleEdges(triangle.v0, triangle.e0, triangle.e1, p, dir, t, u, v)) return false;
    return t >= 0.0 && t <= length;
}

// qvIntersectSegmentTriangle for a segment given by qvSegmentDirection's
// results, with the same results.
inline bool qvIntersectSegmentTriangle(const qvTriangleEdges& triangle, const qvLabTriple& p,
                                       const qvLabTriple& dir, double length, qvLabTriple& out) {
    double t = 0, u = 0, v = 0;
    if (!qvRayHitsTriangleEdges(triangle.v0, triangle.e0, triangle.e1, p, dir, t, u, v)) return false;
    if (!(t > 0.0 && t <= length)) return false;
    const qvLabTriple& e0 = triangle.e0;
    const qvLabTriple& e1 = triangle.e1;
    out = {triangle.v0.L + (e0.L * u + e1.L * v), triangle.v0.a + (e0.a * u + e1.a * v),
           triangle.v0.b + (e0.b * u + e1.b * v)};
    return true;
}

// Minimiser over [0, 1] of alpha u^2 + beta u: the edge candidates of the fits.
inline double qvFitEdgeParameter(double alpha, double beta) {
    if (alpha != 0.0) return std::clamp(-beta / (2.0 * alpha), 0.0, 1.0);
    if (beta == 0.0) return 0.5;
    // A linear fit along the edge: its minimum is at the lower end.
    return beta > 0.0 ? 0.0 : 1.0;
}

// The point s v0 + t v1 + (1 - s - t) v2 of the fit by measure.
inline qvLabTriple qvTriangleFitPoint(const qvLabTriple& v0, const qvLabTriple& v1, const qvLabTriple& v2,
                                      double s, double t) {
    const double r = 1.0 - s - t;
    return {v0.L * s + v1.L * t + v2.L * r, v0.a * s + v1.a * t + v2.a * r, v0.b * s + v1.b * t + v2.b * r};
}

// The seven points at which qvClosestPointOnTriangleByMeasure samples the
// measure: the corners v1, v0, v2, the centroid and the edge midpoints. A
// corner or edge midpoint comes out bit for bit the same in every triangle
// that shares it.
void qvTriangleFitSamples(const qvLabTriple& v0, const qvLabTriple& v1, const qvLabTriple& v2,
                          qvLabTriple (&samples)[7]);

// The fit of qvClosestPointOnTriangleByMeasure given the measure's values at
// the seven samples; measure(x) gives the squared difference from the point
// to x. The result and out are those of qvClosestPointOnTriangleByMeasure.
template <class Measure>
double qvFitClosestPointOnTriangle(const qvLabTriple& v0, const qvLabTriple& v1, const qvLabTriple& v2,
                                   const qvLabTriple (&samples)[7], const double (&value)[7],
                                   qvLabTriple& out, Measure&& measure);

// The fixed least-squares weights of the fits by measure: rows Css, Ctt, Cst,
// Ds, Dt over the seven triangle samples, and Cuu, Cvv, Cuv, Du, Dv over the
// six face samples.
const double (&qvTriangleFitWeights())[5][7];
const double (&qvFaceFitWeights())[5][6];

template <class Measure>
double qvFitClosestPointOnTriangle(const qvLabTriple& v0, const qvLabTriple& v1, const qvLabTriple& v2,
                                   const qvLabTriple (&samples)[7], const double (&value)[7],
                                   qvLabTriple& out, Measure&& measure) {
    double best = 0.0;
    for (int i = 0; i < 7; ++i) {
        if (i == 0 || value[i] < best) {
            best = value[i];
            out = samples[i];
        }
    }
    const double (&w)[5][7] = qvTriangleFitWeights();
    double c[5] = {0, 0, 0, 0, 0};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 7; ++i) c[j] += w[j][i] * value[i];
    const double css = c[0], ctt = c[1], cst = c[2], ds = c[3], dt = c[4];
    const double delta = cst * cst - 4.0 * css * ctt;
    if (std::fabs(delta) <= 1e-7) return best;
    const double sStar = (2.0 * ctt * ds - cst * dt) / delta;
    const double tStar = (2.0 * css * dt - cst * ds) / delta;
    if (sStar > 0.0 && tStar > 0.0 && sStar + tStar < 1.0) {
        out = qvTriangleFitPoint(v0, v1, v2, sStar, tStar);
        return measure(out);
    }
    auto tryCandidate = [&](const qvLabTriple& x) {
        const double d = measure(x);
        if (d < best) {
            best = d;
            out = x;
        }
    };
    auto along = [](const qvLabTriple& x, const qvLabTriple& y, double u) {
        return qvLabTriple{x.L * (1.0 - u) + y.L * u, x.a * (1.0 - u) + y.a * u, x.b * (1.0 - u) + y.b * u};
    };
    if (tStar <= 0.0) tryCandidate(along(v2, v0, qvFitEdgeParameter(css, ds)));
    if (sStar <= 0.0) tryCandidate(along(v2, v1, qvFitEdgeParameter(ctt, dt)));
    if (sStar + tStar >= 1.0)
        tryCandidate(along(v1, v0, qvFitEdgeParameter(css + ctt - cst, ds - dt - 2.0 * ctt + cst)));
    return best;
}
