#include "GamutGeometry/qvLabGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "ForwardModels/qvSingularValueDecomposition.h"

namespace {
inline qvLabTriple LabGeoSub(const qvLabTriple& x, const qvLabTriple& y) {
    return {x.L - y.L, x.a - y.a, x.b - y.b};
}
inline qvLabTriple LabGeoAdd(const qvLabTriple& x, const qvLabTriple& y) {
    return {x.L + y.L, x.a + y.a, x.b + y.b};
}
inline qvLabTriple LabGeoScale(const qvLabTriple& x, double s) { return {x.L * s, x.a * s, x.b * s}; }
inline double LabGeoDot(const qvLabTriple& x, const qvLabTriple& y) {
    return x.L * y.L + x.a * y.a + x.b * y.b;
}
inline qvLabTriple LabGeoCross(const qvLabTriple& x, const qvLabTriple& y) {
    return {x.a * y.b - x.b * y.a, x.b * y.L - x.L * y.b, x.L * y.a - x.a * y.L};
}
inline double LabGeoSquaredDistance(const qvLabTriple& x, const qvLabTriple& y) {
    const qvLabTriple d = LabGeoSub(x, y);
    return LabGeoDot(d, d);
}
inline double LabGeoAxis(const qvLabTriple& x, int k) { return k == 0 ? x.L : (k == 1 ? x.a : x.b); }
inline double& LabGeoAxis(qvLabTriple& x, int k) { return k == 0 ? x.L : (k == 1 ? x.a : x.b); }

// Pseudo-inverse (rows: unknowns, columns: samples) of a design matrix whose
// rows are samples (1, ... as given by the six basis values); singular values
// below a relative 1e-10 are dropped, which gives the minimum-norm solution.
template <size_t M>
void LabGeoPseudoInverse(const double (&design)[M][6], double (&pinv)[6][M]) {
    qvMatrix a(static_cast<uint32_t>(M), 6);
    for (size_t r = 0; r < M; ++r)
        for (size_t c = 0; c < 6; ++c) a(uint32_t(r), uint32_t(c)) = design[r][c];
    std::vector<double> w(6);
    qvMatrix v(6, 6);
    qvSingularValueDecomposition(a, uint32_t(M), 6, w, v);
    const double wMax = *std::max_element(w.begin(), w.end());
    for (size_t j = 0; j < 6; ++j)
        for (size_t i = 0; i < M; ++i) {
            double sum = 0.0;
            for (uint32_t k = 0; k < 6; ++k)
                if (w[k] > 1e-10 * wMax)
                    sum += v(uint32_t(j), k) * a(uint32_t(i), k) / w[k];
            pinv[j][i] = sum;
        }
}

struct LabGeoTriangleFit {
    double weights[5][7];
    LabGeoTriangleFit() {
        const double c = 0.33333;
        const double st[7][2] = {{0, 1}, {1, 0}, {0, 0}, {c, c}, {0, 0.5}, {0.5, 0}, {0.5, 0.5}};
        double design[7][6];
        for (int r = 0; r < 7; ++r) {
            const double s = st[r][0], t = st[r][1];
            const double row[6] = {s * s, t * t, s * t, s, t, 1.0};
            std::copy(row, row + 6, design[r]);
        }
        double pinv[6][7];
        LabGeoPseudoInverse(design, pinv);
        for (int j = 0; j < 5; ++j) std::copy(pinv[j], pinv[j] + 7, weights[j]);
    }
};

struct LabGeoFaceFit {
    double weights[5][6];
    LabGeoFaceFit() {
        const double uv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.3, 0.55}, {0.7, 0.45}};
        double design[6][6];
        for (int r = 0; r < 6; ++r) {
            const double u = uv[r][0], v = uv[r][1];
            const double row[6] = {u * u, v * v, u * v, u, v, 1.0};
            std::copy(row, row + 6, design[r]);
        }
        double pinv[6][6];
        LabGeoPseudoInverse(design, pinv);
        for (int j = 0; j < 5; ++j) std::copy(pinv[j], pinv[j] + 6, weights[j]);
    }
};

inline double LabGeoEdgeParameter(double alpha, double beta) { return qvFitEdgeParameter(alpha, beta); }

inline bool LabGeoRayTriangle(const qvLabTriangle& tri, const qvLabTriple& p,
                              const qvLabTriple& dir, double& t, double& u, double& v);

// Moller-Trumbore along the unit direction; t is the distance from p.
inline bool LabGeoSegmentTriangle(const qvLabTriangle& tri, const qvLabTriple& p,
                                  const qvLabTriple& q, double& t, double& len, double& u,
                                  double& v) {
    qvLabTriple dir;
    if (!qvSegmentDirection(p, q, dir, len)) return false;
    return LabGeoRayTriangle(tri, p, dir, t, u, v);
}

// Moller-Trumbore from p along the unit direction dir, for the triangle v0,
// v0 + e1, v0 + e2.
inline bool LabGeoRayTriangleEdges(const qvLabTriple& v0, const qvLabTriple& e1, const qvLabTriple& e2,
                                   const qvLabTriple& p, const qvLabTriple& dir, double& t, double& u,
                                   double& v) {
    return qvRayHitsTriangleEdges(v0, e1, e2, p, dir, t, u, v);
}

// Moller-Trumbore from p along the unit direction dir.
inline bool LabGeoRayTriangle(const qvLabTriangle& tri, const qvLabTriple& p,
                              const qvLabTriple& dir, double& t, double& u, double& v) {
    const qvLabTriple& v0 = tri.vertices[0].lab;
    const qvLabTriple e1 = LabGeoSub(tri.vertices[1].lab, v0);
    const qvLabTriple e2 = LabGeoSub(tri.vertices[2].lab, v0);
    return LabGeoRayTriangleEdges(v0, e1, e2, p, dir, t, u, v);
}
}  // namespace

const double (&qvTriangleFitWeights())[5][7] {
    static const LabGeoTriangleFit fit;
    return fit.weights;
}

const double (&qvFaceFitWeights())[5][6] {
    static const LabGeoFaceFit fit;
    return fit.weights;
}

qvLabBox::qvLabBox(const qvLabTriple& centreIn, const qvLabTriple& halfSizeIn)
    : centre(centreIn),
      halfSize(halfSizeIn),
      minimum(LabGeoSub(centreIn, halfSizeIn)),
      maximum(LabGeoAdd(centreIn, halfSizeIn)) {}

bool qvTriangleOverlapsBox(const qvLabTriangle& triangle, const qvLabBox& box) {
    const qvLabTriple v[3] = {triangle.vertices[0].lab, triangle.vertices[1].lab, triangle.vertices[2].lab};
    return qvTriangleOverlapsBox(v, box);
}

bool qvTriangleOverlapsBox(const qvLabTriple (&v)[3], const qvLabBox& box) {
    const qvLabTriple& h = box.halfSize;
    const qvLabTriple u[3] = {LabGeoSub(v[0], box.centre), LabGeoSub(v[1], box.centre),
                              LabGeoSub(v[2], box.centre)};
    // The box's own axes first: they part most triangles from a box (each
    // test only rejects, so their order does not change the answer).
    // The least and largest of three as std::min and std::max of a list pick
    // them (the first of equals, a later value only when it compares less or
    // greater), without a list per test.
    const auto least = [](double a, double b, double c) {
        double m = a;
        if (b < m) m = b;
        if (c < m) m = c;
        return m;
    };
    const auto largest = [](double a, double b, double c) {
        double m = a;
        if (m < b) m = b;
        if (m < c) m = c;
        return m;
    };
    for (int k = 0; k < 3; ++k) {
        const double c0 = LabGeoAxis(u[0], k), c1 = LabGeoAxis(u[1], k), c2 = LabGeoAxis(u[2], k);
        const double hk = LabGeoAxis(h, k);
        if (least(c0, c1, c2) > hk || largest(c0, c1, c2) < -hk) return false;
    }
    const qvLabTriple e[3] = {LabGeoSub(u[1], u[0]), LabGeoSub(u[2], u[1]), LabGeoSub(u[0], u[2])};
    static const qvLabTriple kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            const qvLabTriple axis = LabGeoCross(e[i], kAxes[k]);
            const double p0 = LabGeoDot(u[0], axis), p1 = LabGeoDot(u[1], axis),
                         p2 = LabGeoDot(u[2], axis);
            const double lo = least(p0, p1, p2), hi = largest(p0, p1, p2);
            const double radius =
                h.L * std::fabs(axis.L) + h.a * std::fabs(axis.a) + h.b * std::fabs(axis.b);
            if (lo > radius || hi < -radius) return false;
        }
    }
    const qvLabTriple n = LabGeoCross(e[0], e[1]);
    qvLabTriple vmin, vmax;
    for (int k = 0; k < 3; ++k) {
        const double hk = LabGeoAxis(h, k), uk = LabGeoAxis(u[0], k);
        if (LabGeoAxis(n, k) > 0.0) {
            LabGeoAxis(vmin, k) = -hk - uk;
            LabGeoAxis(vmax, k) = hk - uk;
        } else {
            LabGeoAxis(vmin, k) = hk - uk;
            LabGeoAxis(vmax, k) = -hk - uk;
        }
    }
    if (LabGeoDot(n, vmin) > 0.0) return false;
    return LabGeoDot(n, vmax) > 0.0;
}

bool qvSegmentDirection(const qvLabTriple& p, const qvLabTriple& q, qvLabTriple& dir,
                        double& length) {
    const qvLabTriple d = LabGeoSub(q, p);
    const double d2 = LabGeoDot(d, d);
    if (!(d2 > 1e-6)) return false;
    length = std::sqrt(d2);
    dir = LabGeoScale(d, 1.0 / length);
    return true;
}

bool qvSegmentHitsTriangle(const qvLabTriangle& triangle, const qvLabTriple& p,
                           const qvLabTriple& dir, double length) {
    double t = 0, u = 0, v = 0;
    if (!LabGeoRayTriangle(triangle, p, dir, t, u, v)) return false;
    return t >= 0.0 && t <= length;
}

bool qvSegmentHitsTriangle(const qvTriangleSetUp& triangle, const qvLabTriple& p, const qvLabTriple& dir,
                           double length) {
    double t = 0, u = 0, v = 0;
    if (!LabGeoRayTriangleEdges(triangle.v0, triangle.e0, triangle.e1, p, dir, t, u, v)) return false;
    return t >= 0.0 && t <= length;
}

bool qvSegmentHitsTriangle(const qvLabTriangle& triangle, const qvLabTriple& p,
                           const qvLabTriple& q) {
    double t = 0, len = 0, u = 0, v = 0;
    if (!LabGeoSegmentTriangle(triangle, p, q, t, len, u, v)) return false;
    return t >= 0.0 && t <= len;
}

bool qvIntersectSegmentTriangle(const qvLabTriangle& triangle, const qvLabTriple& p,
                                const qvLabTriple& q, qvLabTriple& out) {
    double t = 0, len = 0, u = 0, v = 0;
    if (!LabGeoSegmentTriangle(triangle, p, q, t, len, u, v)) return false;
    if (!(t > 0.0 && t <= len)) return false;
    const qvLabTriple& v0 = triangle.vertices[0].lab;
    const qvLabTriple e1 = LabGeoSub(triangle.vertices[1].lab, v0);
    const qvLabTriple e2 = LabGeoSub(triangle.vertices[2].lab, v0);
    out = LabGeoAdd(v0, LabGeoAdd(LabGeoScale(e1, u), LabGeoScale(e2, v)));
    return true;
}

bool qvSegmentHitsBox(const qvLabBox& box, const qvLabTriple& p, const qvLabTriple& q) {
    double entry = 0.0, exit = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double pk = LabGeoAxis(p, k);
        const double dk = LabGeoAxis(q, k) - pk;
        const double n0 = LabGeoAxis(box.minimum, k) - pk, n1 = LabGeoAxis(box.maximum, k) - pk;
        double t0 = -DBL_MAX, t1 = DBL_MAX;
        if (dk == 0.0) {
            // Not moving along this axis: inside the slab (bounds included) or never.
            if (n0 > 0.0 || n1 < 0.0) return false;
        } else {
            const double inv = 1.0 / dk;
            t0 = n0 == 0.0 ? 0.0 : n0 * inv;
            t1 = n1 == 0.0 ? 0.0 : n1 * inv;
            if (inv < 0.0) std::swap(t0, t1);
        }
        if (!(t0 <= t1)) return false;  // not-a-number coordinates
        if (k == 0) {
            entry = t0;
            exit = t1;
        } else {
            if (entry > t1 || t0 > exit) return false;
            entry = std::max(entry, t0);
            exit = std::min(exit, t1);
        }
    }
    return exit >= 0.0 && entry <= 1.0;
}

double qvClosestTriangleParameters(const qvLabTriple& v0, const qvLabTriple& v1,
                                   const qvLabTriple& v2, const qvLabTriple& point, double& s,
                                   double& t) {
    qvTriangleSetUp setUp;
    qvPrepareTriangle(v0, v1, v2, setUp);
    if (setUp.degenerate) {
        // Degenerate (collinear or point-like): nearest point of the three edges.
        double best = DBL_MAX;
        const qvLabTriple* corner[3] = {&v0, &v1, &v2};
        for (int e = 0; e < 3; ++e) {
            const qvLabTriple& a = *corner[e];
            const qvLabTriple ab = LabGeoSub(*corner[(e + 1) % 3], a);
            const double len2 = LabGeoDot(ab, ab);
            const double u =
                len2 > 0.0 ? std::clamp(LabGeoDot(LabGeoSub(point, a), ab) / len2, 0.0, 1.0) : 0.0;
            const double dist = LabGeoSquaredDistance(LabGeoAdd(a, LabGeoScale(ab, u)), point);
            if (dist < best) {
                best = dist;
                double w[3] = {0, 0, 0};
                w[e] = 1.0 - u;
                w[(e + 1) % 3] = u;
                s = w[1];
                t = w[2];
            }
        }
        return best;
    }
    return qvClosestTriangleParameters(setUp, point, s, t);
}

void qvPrepareTriangle(const qvLabTriple& v0, const qvLabTriple& v1, const qvLabTriple& v2,
                       qvTriangleSetUp& setUp) {
    setUp.v0 = v0;
    setUp.e0 = LabGeoSub(v1, v0);
    setUp.e1 = LabGeoSub(v2, v0);
    setUp.a00 = LabGeoDot(setUp.e0, setUp.e0);
    setUp.a01 = LabGeoDot(setUp.e0, setUp.e1);
    setUp.a11 = LabGeoDot(setUp.e1, setUp.e1);
    setUp.det = std::fabs(setUp.a00 * setUp.a11 - setUp.a01 * setUp.a01);
    setUp.degenerate = !(setUp.det > 1e-14 * std::max(1e-300, setUp.a00 * setUp.a11));
}

double qvClosestTriangleParameters(const qvTriangleSetUp& setUp, const qvLabTriple& point, double& s,
                                   double& t) {
    const qvLabTriple &v0 = setUp.v0, &e0 = setUp.e0, &e1 = setUp.e1;
    const double a00 = setUp.a00, a01 = setUp.a01, a11 = setUp.a11, det = setUp.det;
    const qvLabTriple d = LabGeoSub(v0, point);
    const double b0 = LabGeoDot(e0, d), b1 = LabGeoDot(e1, d);
    s = a01 * b1 - a11 * b0;
    t = a01 * b0 - a00 * b1;
    if (s + t <= det) {
        if (s < 0.0) {
            if (t < 0.0) {
                if (b0 < 0.0) {
                    t = 0.0;
                    s = (-b0 >= a00) ? 1.0 : -b0 / a00;
                } else {
                    s = 0.0;
                    t = (b1 >= 0.0) ? 0.0 : ((-b1 >= a11) ? 1.0 : -b1 / a11);
                }
            } else {
                s = 0.0;
                t = (b1 >= 0.0) ? 0.0 : ((-b1 >= a11) ? 1.0 : -b1 / a11);
            }
        } else if (t < 0.0) {
            t = 0.0;
            s = (b0 >= 0.0) ? 0.0 : ((-b0 >= a00) ? 1.0 : -b0 / a00);
        } else {
            s /= det;
            t /= det;
        }
    } else if (s < 0.0) {
        const double tmp0 = a01 + b0, tmp1 = a11 + b1;
        if (tmp1 > tmp0) {
            const double numer = tmp1 - tmp0, denom = a00 - 2.0 * a01 + a11;
            s = numer >= denom ? 1.0 : numer / denom;
            t = 1.0 - s;
        } else {
            s = 0.0;
            t = (tmp1 <= 0.0) ? 1.0 : ((b1 >= 0.0) ? 0.0 : -b1 / a11);
        }
    } else if (t < 0.0) {
        const double tmp0 = a01 + b1, tmp1 = a00 + b0;
        if (tmp1 > tmp0) {
            const double numer = tmp1 - tmp0, denom = a00 - 2.0 * a01 + a11;
            t = numer >= denom ? 1.0 : numer / denom;
            s = 1.0 - t;
        } else {
            t = 0.0;
            s = (tmp1 <= 0.0) ? 1.0 : ((b0 >= 0.0) ? 0.0 : -b0 / a00);
        }
    } else {
        const double numer = a11 + b1 - a01 - b0;
        if (numer <= 0.0) {
            s = 0.0;
            t = 1.0;
        } else {
            const double denom = a00 - 2.0 * a01 + a11;
            s = numer >= denom ? 1.0 : numer / denom;
            t = 1.0 - s;
        }
    }
    const qvLabTriple x = LabGeoAdd(v0, LabGeoAdd(LabGeoScale(e0, s), LabGeoScale(e1, t)));
    return LabGeoSquaredDistance(x, point);
}

double qvClosestPointOnTriangle(const qvLabTriangle& triangle, const qvLabTriple& point,
                                qvLabTriple& out) {
    const qvLabTriple& v0 = triangle.vertices[0].lab;
    const qvLabTriple& v1 = triangle.vertices[1].lab;
    const qvLabTriple& v2 = triangle.vertices[2].lab;
    double s = 0.0, t = 0.0;
    const double d = qvClosestTriangleParameters(v0, v1, v2, point, s, t);
    out = LabGeoAdd(v0, LabGeoAdd(LabGeoScale(LabGeoSub(v1, v0), s),
                                  LabGeoScale(LabGeoSub(v2, v0), t)));
    return std::max(0.0, d);
}

double qvClosestPointOnBox(const qvLabBox& box, const qvLabTriple& point, qvLabTriple& out) {
    out = {std::clamp(point.L, box.minimum.L, box.maximum.L),
           std::clamp(point.a, box.minimum.a, box.maximum.a),
           std::clamp(point.b, box.minimum.b, box.maximum.b)};
    return LabGeoSquaredDistance(out, point);
}

void qvTriangleFitSamples(const qvLabTriple& v0, const qvLabTriple& v1, const qvLabTriple& v2,
                          qvLabTriple (&samples)[7]) {
    const double third = 1.0 / 3.0;
    const double st[7][2] = {{0, 1}, {1, 0}, {0, 0}, {third, third}, {0, 0.5}, {0.5, 0}, {0.5, 0.5}};
    for (int i = 0; i < 7; ++i) samples[i] = qvTriangleFitPoint(v0, v1, v2, st[i][0], st[i][1]);
}

double qvClosestPointOnTriangleByMeasure(const qvLabTriangle& triangle, const qvLabTriple& point,
                                         qvLabTriple& out, const qvDistanceMeasurePtr& measure) {
    const qvLabTriple& v0 = triangle.vertices[0].lab;
    const qvLabTriple& v1 = triangle.vertices[1].lab;
    const qvLabTriple& v2 = triangle.vertices[2].lab;
    const qvDistanceMeasure& m = *measure;
    qvLabTriple samples[7];
    qvTriangleFitSamples(v0, v1, v2, samples);
    double value[7];
    for (int i = 0; i < 7; ++i) value[i] = m.SquaredDistance(point, samples[i]);
    return qvFitClosestPointOnTriangle(v0, v1, v2, samples, value, out,
                                       [&](const qvLabTriple& x) { return m.SquaredDistance(point, x); });
}

namespace {
constexpr double kLabGeoDegrees = 57.295779513082320876798;
constexpr double kLabGeo25To7 = 6103515625.0;

inline double LabGeoWrapDegrees(double d) {
    while (d > 180.0) d -= 360.0;
    while (d <= -180.0) d += 360.0;
    return d;
}

// The hue arc [start, start + span] (degrees, span < 180) of the rectangle
// [a0, a1] x [b0, b1] of the a*b* plane; false when the rectangle holds the
// neutral axis, so that any hue is possible.
inline bool LabGeoHueArc(double a0, double a1, double b0, double b1, double& start,
                         double& span) {
    if (a0 <= 0.0 && a1 >= 0.0 && b0 <= 0.0 && b1 >= 0.0) return false;
    // The centre lies inside the rectangle, so its hue lies inside the arc.
    const double centre = std::atan2(0.5 * (b0 + b1), 0.5 * (a0 + a1)) * kLabGeoDegrees;
    double lo = 0.0, hi = 0.0;
    const double as[2] = {a0, a1}, bs[2] = {b0, b1};
    for (double a : as)
        for (double b : bs) {
            const double d = LabGeoWrapDegrees(std::atan2(b, a) * kLabGeoDegrees - centre);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
    start = centre + lo;
    span = hi - lo;
    return span < 180.0;
}

// A lower bound of sin(y) for 0 <= y <= pi / 2: its Taylor polynomial to
// the y^7 term (the remainder is cos(xi) y^9 / 9! >= 0), within 2e-4.
inline double LabGeoSineBelow(double y) {
    const double y2 = y * y;
    return y * (1.0 - y2 / 6.0 * (1.0 - y2 / 20.0 * (1.0 - y2 / 42.0))) * (1.0 - 1e-12);
}

inline double LabGeoPow7(double x) {
    const double x2 = x * x;
    return x2 * x2 * x2 * x;
}

// The CIEDE2000 hue weighting T at h degrees.
inline double LabGeoHueWeight(double h) {
    const double r = h / kLabGeoDegrees;
    return 1.0 - 0.17 * std::cos(r - 30.0 / kLabGeoDegrees) + 0.24 * std::cos(2.0 * r) +
           0.32 * std::cos(3.0 * r + 6.0 / kLabGeoDegrees) - 0.2 * std::cos(4.0 * r - 63.0 / kLabGeoDegrees);
}

// The largest T over each whole degree [k, k + 1]: sampled every 0.1 degree,
// plus the most T can rise between samples (its slope is below 2.41 per radian).
struct LabGeoHueWeightTable {
    double maximum[360];
    double overall = 0.0;
    double least = 1e300;  // the least T of the circle
    LabGeoHueWeightTable() {
        const double margin = 2.41 * 0.05 / kLabGeoDegrees;
        for (int k = 0; k < 360; ++k) {
            double m = -1e300;
            for (int i = 0; i <= 10; ++i) m = std::max(m, LabGeoHueWeight(k + 0.1 * i));
            maximum[k] = m + margin;
            overall = std::max(overall, maximum[k]);
            for (int i = 0; i <= 10; ++i) least = std::min(least, LabGeoHueWeight(k + 0.1 * i) - margin);
        }
        FillRotation();
        // runs[j][i]: the largest of the 2^j whole degrees from i on, around the circle.
        for (int i = 0; i < 720; ++i) runs[0][i] = maximum[i % 360];
        for (int j = 1; j < kLevels; ++j)
            for (int i = 0; i < 720; ++i)
                runs[j][i] = i + (1 << (j - 1)) < 720 ? std::max(runs[j - 1][i], runs[j - 1][i + (1 << (j - 1))])
                                                      : runs[j - 1][i];
    }
    static constexpr int kLevels = 9;  // runs of up to 256 degrees
    double runs[kLevels][720];

    // sin(2 dTheta) with dTheta = 30 exp(-(away / 25)^2), the rotation
    // term's hue factor, at its largest over each quarter degree of away
    // (0..180): it falls as away grows, so its value at the bin's start.
    static constexpr int kRotationBins = 4 * 180 + 1;
    double rotation[kRotationBins];
    double rotationAnyHue;  // sin(60 degrees)
    void FillRotation() {
        for (int k = 0; k < kRotationBins; ++k) {
            const double away = 0.25 * k;
            const double dTheta = 30.0 * std::exp(-(away / 25.0) * (away / 25.0));
            rotation[k] = std::sin(2.0 * dTheta / kLabGeoDegrees);
        }
        rotationAnyHue = std::sin(2.0 * 30.0 / kLabGeoDegrees);
    }
    double Rotation(double away) const {
        if (!(away >= 0.0)) return rotationAnyHue;
        return rotation[away >= 180.0 ? kRotationBins - 1 : int(away * 4.0)];
    }
    // The least sin(2 dTheta) at least `away` from 275: its value at the
    // bin's end.
    double RotationLeast(double away) const {
        if (!(away >= 0.0)) return 0.0;
        return rotation[away >= 179.75 ? kRotationBins - 1 : int(away * 4.0) + 1];
    }
    // The largest T over the arc [start, start + span], span below 360.
    double Over(double start, double span) const {
        int k = 0, count = 0;
        // Two turns on, the whole degrees of arcs starting above -720 degrees
        // are truncations; the ends move out by 1e-9 degrees, far beyond
        // the rounding of the shift, so that the degrees still cover the arc.
        const double from = start + 720.0, to = from + span;
        if (from >= 1e-9 && to >= from && to < 1e9) {
            const int first = int(from - 1e-9);
            count = int(to + 1e-9) - first + 1;
            k = first % 360;
        } else {
            // An arc that is not a number (a colour or box with NaN in it)
            // is bounded by the largest T of the whole circle.
            if (!std::isfinite(start) || !std::isfinite(span) || span < 0.0) return overall;
            const double first = std::floor(start);
            count = int(std::floor(start + span) - first) + 1;
            k = int(std::fmod(first, 360.0));
            if (k < 0) k += 360;
        }
        // The largest over the degrees k .. k + count - 1: two runs that cover them.
        const int n = std::min(count, 360);
        if (n <= 0) return 0.0;
        const int j = 31 - __builtin_clz(unsigned(n));  // 2^j <= n < 2^(j + 1)
        return std::max(0.0, std::max(runs[j][k], runs[j][k + n - (1 << j)]));
    }
};

const LabGeoHueWeightTable& LabGeoHueWeights() {
    static const LabGeoHueWeightTable table;
    return table;
}

// The least of X^2 + Y^2 - r X Y (0 <= r < 2) over X >= x0, Y >= y0
// (x0, y0 >= 0): the function is convex with its minimum at the origin, so
// the least lies on one of the two boundary rays.
// The least of X^2 + Y^2 - r X Y (0 <= r < 2) over x0 <= X <= x1, Y >= y0
// (0 <= x0 <= x1, y0 >= 0): on the edges Y = y0, X = x0 or X = x1.
inline double LabGeoLeastOfFormCapped(double x0, double x1, double y0, double r) {
    auto f = [r](double x, double y) { return x * x + y * y - r * x * y; };
    return std::min({f(std::clamp(0.5 * r * y0, x0, x1), y0), f(x0, std::max(y0, 0.5 * r * x0)),
                     f(x1, std::max(y0, 0.5 * r * x1))});
}

inline double LabGeoLeastOfForm(double x0, double y0, double r) {
    auto f = [r](double x, double y) { return x * x + y * y - r * x * y; };
    return std::min(f(x0, std::max(y0, 0.5 * r * x0)), f(std::max(x0, 0.5 * r * y0), y0));
}
}  // namespace

namespace {
// The widenings of a* whose hue arcs are taken ahead.
constexpr double kLabGeoArcWidening[kDeltaE2000ArcLevels] = {1.015625, 1.0625, 1.125, 1.25, 1.5};

// The bound given the point's and the box's hue arcs (for a widening of at
// least s), or none: shared by both forms.
// Its parts, for the tighter bound of a triangle in the box: the least
// weights of the lightness and a*b* distances (1 / SL^2 and the eigenvalue),
// the squared lightness gap to the box, and the chroma/hue form.
struct LabGeoDeltaE2000Parts {
    double lightnessWeight;
    double chromaWeight;
    double lightnessGap2;
    double form;
    // SC and SH at their largest, the largest |RT| and the largest (1 + G);
    // the least |RT|, the largest hue difference (360 when unknown) and the
    // least SH.
    double sc, sh, r, widening, rMin, hueSpan, shMin;
};

// The least and largest chroma of the box [minimum, maximum].
inline void LabGeoBoxChroma(const qvLabTriple& minimum, const qvLabTriple& maximum, double& least,
                            double& most) {
    auto gap = [](double x, double lo, double hi) {
        return x < lo ? lo - x : (x > hi ? x - hi : 0.0);
    };
    const double ga = gap(0.0, minimum.a, maximum.a), gb = gap(0.0, minimum.b, maximum.b);
    least = std::sqrt(ga * ga + gb * gb);
    const double fa = std::max(std::fabs(minimum.a), std::fabs(maximum.a));
    const double fb = std::max(std::fabs(minimum.b), std::fabs(maximum.b));
    most = std::sqrt(fa * fa + fb * fb);
}

// The weights of the bound, looked up at a quarter unit's grain in the
// direction that keeps it a lower bound: 1 / SL^2 (SL grows with m, the
// distance of the mean lightness from 50) at the bin's upper end, the
// widening 1 + G (falling with the mean chroma) at its lower end, and the
// rotation's chroma factor RC (rising with the mean chroma) at its upper
// end. Values beyond the tables are worked out directly.
struct LabGeoBoundTables {
    static constexpr int kBins = 1200;  // 0 .. 300 in quarter units
    double inverseSl2[kBins];
    double widening[kBins];
    double rotationChroma[kBins];
    double rotationChromaLeast[kBins];  // RC at the bin's lower end
    static double InverseSl2(double m) {
        const double sl = 1.0 + 0.015 * m * m / std::sqrt(20.0 + m * m);
        return 1.0 / (sl * sl);
    }
    static double Widening(double c) {
        const double c7 = LabGeoPow7(c);
        return 1.0 + 0.5 * (1.0 - std::sqrt(c7 / (c7 + kLabGeo25To7)));
    }
    static double RotationChroma(double c) {
        const double c7 = LabGeoPow7(c);
        return 2.0 * std::sqrt(c7 / (c7 + kLabGeo25To7));
    }
    LabGeoBoundTables() {
        for (int k = 0; k < kBins; ++k) {
            inverseSl2[k] = InverseSl2(0.25 * (k + 1)) * (1.0 - 1e-12);
            widening[k] = Widening(0.25 * k) * (1.0 + 1e-12);
            rotationChroma[k] = RotationChroma(0.25 * (k + 1)) * (1.0 + 1e-12);
            rotationChromaLeast[k] = RotationChroma(0.25 * k) * (1.0 - 1e-12);
        }
    }
};

const LabGeoBoundTables& LabGeoBoundWeights() {
    static const LabGeoBoundTables tables;
    return tables;
}

// The rotation term RT dC'/SC dH'/SH (RT <= 0) can only lower the
// difference where dC' and dH' have the same sign. It cannot for colours x
// whose hue lies on one side of the point's and whose primed chroma lies on
// the other side of its: dC' <= 0 with dH' >= 0, or dC' >= 0 with dH' <= 0.
// dH' has the sign of the a*b* cross product p x x (a' scales a* of both
// alike) except half a turn from p's hue, where the cross product is 0 and
// that sign is lost: so either every colour lies less than a quarter turn
// from p's hue, or the cross product keeps its sign strictly (clear of
// rounding) over the set, which then holds no such colour. C'^2 is
// w a^2 + b^2 with w = (1 + G)^2 in [1, 2.25], linear in w. The corners
// (a, b) span a convex set whose colours are all tested: a linear function
// (the cross and dot products) and the convex w a^2 + b^2 take their
// largest there. The least of w a^2 + b^2 over the set is at least
// w lowA2 + lowB2, the least squares of the set's a*b* bounding box.
template <int N>
bool LabGeoRotationCannotLower(const double (&a)[N], const double (&b)[N], double lowA2, double lowB2,
                               const qvLabTriple& point) {
    const double pa = point.a, pb = point.b;
    if (!(pa * pa + pb * pb > 0.0)) return false;
    bool crossUp = true, crossDown = true, lower = true, near = true, strictUp = true, strictDown = true;
    for (int i = 0; i < N; ++i) {
        const double cross = pa * b[i] - pb * a[i], dot = pa * a[i] + pb * b[i];
        const double margin = 1e-12 * (std::fabs(pa * b[i]) + std::fabs(pb * a[i]));
        near = near && dot > 0.0;
        crossUp = crossUp && cross >= 0.0;
        crossDown = crossDown && cross <= 0.0;
        strictUp = strictUp && cross > margin;
        strictDown = strictDown && cross < -margin;
        lower = lower && a[i] * a[i] + b[i] * b[i] <= pa * pa + pb * pb &&
                2.25 * a[i] * a[i] + b[i] * b[i] <= 2.25 * pa * pa + pb * pb;
    }
    const bool higher = lowA2 + lowB2 >= pa * pa + pb * pb && 2.25 * lowA2 + lowB2 >= 2.25 * pa * pa + pb * pb;
    return (lower && (strictUp || (near && crossUp))) || (higher && (strictDown || (near && crossDown)));
}

inline double LabGeoLeastSquare(double lo, double hi) {
    return lo > 0.0 ? lo * lo : (hi < 0.0 ? hi * hi : 0.0);
}

// The same for a box: the cross and dot products are linear in (a, b), so
// their least and largest over the box are at the corners picked by the
// signs of p's a* and b*, and w a^2 + b^2 is largest at the corner farthest
// from the neutral axis.
inline bool LabGeoRotationCannotLowerOnBox(const qvLabTriple& minimum, const qvLabTriple& maximum,
                                           const qvLabTriple& point) {
    const double pa = point.a, pb = point.b;
    const double p2 = pa * pa + pb * pb;
    if (!(p2 > 0.0)) return false;
    // dot = pa a + pb b and cross = pa b - pb a at their least.
    const double dotLeast = pa * (pa >= 0.0 ? minimum.a : maximum.a) + pb * (pb >= 0.0 ? minimum.b : maximum.b);
    const bool near = dotLeast > 0.0;
    const double crossLeast = pa * (pa >= 0.0 ? minimum.b : maximum.b) - pb * (pb >= 0.0 ? maximum.a : minimum.a);
    const double crossMost = pa * (pa >= 0.0 ? maximum.b : minimum.b) - pb * (pb >= 0.0 ? minimum.a : maximum.a);
    // Clear of rounding: a margin on the products' largest size over the box.
    const double margin = 1e-12 * (std::fabs(pa) * std::max(std::fabs(minimum.b), std::fabs(maximum.b)) +
                                   std::fabs(pb) * std::max(std::fabs(minimum.a), std::fabs(maximum.a)));
    const double fa = std::max(std::fabs(minimum.a), std::fabs(maximum.a));
    const double fb = std::max(std::fabs(minimum.b), std::fabs(maximum.b));
    const double pa2 = pa * pa, pb2 = pb * pb;
    const bool lower = fa * fa + fb * fb <= p2 && 2.25 * fa * fa + fb * fb <= 2.25 * pa2 + pb2;
    const double lowA2 = LabGeoLeastSquare(minimum.a, maximum.a), lowB2 = LabGeoLeastSquare(minimum.b, maximum.b);
    const bool higher = lowA2 + lowB2 >= p2 && 2.25 * lowA2 + lowB2 >= 2.25 * pa2 + pb2;
    return (lower && (crossLeast > margin || (near && crossLeast >= 0.0))) ||
           (higher && (crossMost < -margin || (near && crossMost <= 0.0)));
}

// rotationFree(): the rotation term cannot lower the difference to any
// colour of the box (LabGeoRotationCannotLower), asked only where the term
// can count: below kLabGeoRotationNegligible of |RT| it changes the bound
// by less than a twentieth of a per cent.
// Inlined into its few callers: its many arguments then stay in registers.
constexpr double kLabGeoRotationNegligible = 1e-3;
template <class RotationFree>
[[gnu::always_inline]] inline double LabGeoDeltaE2000Bound(
    const qvLabTriple& minimum, const qvLabTriple& maximum, double boxMin, double boxMax, const qvLabTriple& point,
    double cp, bool pointArc, bool boxArc, double pStart, double pSpan, double bStart, double bSpan,
    LabGeoDeltaE2000Parts* parts, double enough, RotationFree&& rotationFree) {
    auto gap = [](double x, double lo, double hi) {
        return x < lo ? lo - x : (x > hi ? x - hi : 0.0);
    };
    const double dL = gap(point.L, minimum.L, maximum.L);
    const double da = gap(point.a, minimum.a, maximum.a);
    const double db = gap(point.b, minimum.b, maximum.b);
    // SL grows with the distance of the mean lightness from 50.
    const double m = std::max(std::fabs(0.5 * (point.L + minimum.L) - 50.0),
                              std::fabs(0.5 * (point.L + maximum.L) - 50.0));
    const LabGeoBoundTables& tables = LabGeoBoundWeights();
    auto bin = [](double x) { return x >= 0.0 && x < 300.0 ? int(x * 4.0) : -1; };
    const int mBin = bin(m);
    const double inverseSl2 = mBin >= 0 ? tables.inverseSl2[mBin] : LabGeoBoundTables::InverseSl2(m);
    // The lightness part alone may already be enough (the parts are then not set).
    if (dL * dL * inverseSl2 * (1.0 - 1e-9) >= enough) return dL * dL * inverseSl2 * (1.0 - 1e-9);
    // Chroma range of the pairs (boxMin, boxMax from LabGeoBoxChroma); G
    // falls as the mean chroma grows.
    const double cabMin = 0.5 * (cp + boxMin);
    const int cBin = bin(cabMin);
    const double s = cBin >= 0 ? tables.widening[cBin] : LabGeoBoundTables::Widening(cabMin);
    const double cpMax = s * 0.5 * (cp + boxMax);
    const int rBin = bin(cpMax);
    const double rc = rBin >= 0 ? tables.rotationChroma[rBin] : LabGeoBoundTables::RotationChroma(cpMax);
    // Primed hues: scaling a* by 1..s widens each hue range toward the b*
    // axis. When both ranges fit on an arc shorter than 180 degrees, the mean
    // hue lies on the arc between the means of their ends, and the hue
    // difference is at least the gap between the ranges.
    const LabGeoHueWeightTable& weights = LabGeoHueWeights();
    double hueFactor = weights.rotationAnyHue;  // sin(2 dTheta) at its largest
    double tMax = weights.overall;
    double hueGap = 0.0;
    // How far on from start hue 275 lies, in [0, 360).
    auto onTo275 = [](double start) {
        // Within a turn of the range the remainder is exact without fmod.
        double delta = 275.0 - start;
        if (delta >= 360.0 && delta < 720.0)
            delta -= 360.0;
        else if (!(std::fabs(delta) < 360.0))
            delta = std::fmod(delta, 360.0);
        if (delta < 0.0) delta += 360.0;
        return delta;
    };
    // How far hue 275 lies from the range [start, start + span] of means.
    auto away = [&onTo275](double start, double span) {
        const double delta = onTo275(start);
        return delta <= span ? 0.0 : std::min(delta - span, 360.0 - delta);
    };
    // How far hue 275 lies from the farthest point of the range.
    auto farthest = [&onTo275](double start, double span) {
        const double delta = onTo275(start);
        // On an arc without the opposite hue, 95, the farthest point is an end.
        const double opposite = delta < 180.0 ? delta + 180.0 : delta - 180.0;
        if (!(opposite > span)) return 180.0;
        const double toEnd = std::fabs(delta - span);
        return std::max(std::min(delta, 360.0 - delta), std::min(toEnd, 360.0 - toEnd));
    };
    if (pointArc && !boxArc) {
        // The mean hue is the midpoint of the shorter arc between the two
        // hues, so within a quarter turn of p's whatever the box's hue.
        hueFactor = weights.Rotation(away(pStart - 90.0, pSpan + 180.0));
        tMax = weights.Over(pStart - 90.0, pSpan + 180.0);
    }
    double hueLeast = 0.0;  // the least sin(2 dTheta)
    double hueSpan = 360.0;
    if (pointArc && boxArc) {
        const double d = LabGeoWrapDegrees(bStart - pStart);
        const double lo = std::min(0.0, d), hi = std::max(pSpan, d + bSpan);
        // With the box's range placed d after p's, the midpoints of the
        // pairs span [meanStart, meanStart + meanSpan]. The mean hue is the
        // midpoint of the shorter arc between the two hues: that midpoint
        // when the pair is less than half a turn apart there (always, when
        // both ranges fit on an arc shorter than half a turn), else the
        // point half a turn on.
        const double meanStart = pStart + 0.5 * d, meanSpan = 0.5 * (pSpan + bSpan);
        hueFactor = weights.Rotation(away(meanStart, meanSpan));
        tMax = weights.Over(meanStart, meanSpan);
        if (parts != nullptr) hueLeast = weights.RotationLeast(farthest(meanStart, meanSpan));
        if (!(hi - lo < 180.0)) {
            hueFactor = std::max(hueFactor, weights.Rotation(away(meanStart + 180.0, meanSpan)));
            tMax = std::max(tMax, weights.Over(meanStart + 180.0, meanSpan));
            if (parts != nullptr)
                hueLeast = std::min(hueLeast, weights.RotationLeast(farthest(meanStart + 180.0, meanSpan)));
        }
        if (hi - lo < 180.0) hueSpan = hi - lo;
        const double from = d < 0.0 ? d + 360.0 : d;  // start of the box's range after p's
        if (from > pSpan && from + bSpan < 360.0)
            hueGap = std::min(from - pSpan, 360.0 - (from + bSpan));
    }
    const double rMost = rc * hueFactor;
    const double r = rMost > kLabGeoRotationNegligible && rotationFree() ? 0.0 : rMost;  // |RT|, RT <= 0
    const double sc = 1.0 + 0.045 * cpMax;
    const double sh = 1.0 + 0.015 * tMax * cpMax;
    // With X = |dC'| / SC and Y = |dH'| / SH the chromatic part is at least
    // X^2 + Y^2 - r X Y. Two lower bounds: (1) dC'^2 + dH'^2 is the squared
    // a'b' distance, at least the a*b* one E^2 since a' = (1 + G) a*, so
    // (SC X)^2 + (SH Y)^2 >= E^2 and the form is at least E^2 times the least
    // eigenvalue of diag(1/SC, 1/SH) [1 -r/2; -r/2 1] diag(1/SC, 1/SH);
    // (2) dC' is at least the gap between the primed chroma ranges and
    // dH' = 2 sqrt(C1' C2') sin(dh' / 2) at least its value at the smallest
    // chromas and the hue gap.
    const double e2 = da * da + db * db;
    const double A = 1.0 / (sc * sc), B = 1.0 / (sh * sh), C = 0.5 * r / (sc * sh);
    const double eigen = std::max(0.0, 0.5 * (A + B) - std::sqrt(0.25 * (A - B) * (A - B) + C * C));
    const double chromaGap = std::max(0.0, std::max(boxMin - s * cp, cp - s * boxMax));
    const double hueMin =
        2.0 * std::sqrt(cp * boxMin) * (hueGap > 0.0 ? LabGeoSineBelow(0.5 * hueGap / kLabGeoDegrees) : 0.0);
    double form = LabGeoLeastOfForm(chromaGap / sc, hueMin / sh, r);
    // |dC'| is also at most the spread of the primed chromas, and SC at least
    // its value at the least mean chroma, which caps X: the rotation term
    // cannot borrow from a chroma difference larger than the colours allow.
    const double spread = std::max(s * boxMax - cp, s * cp - boxMin);
    const double xCap = spread / (1.0 + 0.045 * 0.5 * (cp + boxMin));
    if (xCap >= chromaGap / sc) form = std::max(form, LabGeoLeastOfFormCapped(chromaGap / sc, xCap, hueMin / sh, r));
    const double chromatic = std::max(e2 * eigen, form);
    const double bound = dL * dL * inverseSl2 + chromatic;
    if (parts != nullptr) {
        // |RT| is at least RC at the least mean chroma times the least hue factor.
        const double rMin =
            hueLeast > 0.0
                ? (cBin >= 0 ? tables.rotationChromaLeast[cBin] : LabGeoBoundTables::RotationChroma(cabMin)) *
                      hueLeast * (1.0 - 1e-12)
                : 0.0;
        const double shMin = 1.0 + 0.015 * cabMin * std::max(0.0, weights.least);
        *parts = {inverseSl2, eigen, dL * dL, form, sc, sh, r, s, rMin, hueSpan, shMin};
    }
    return bound * (1.0 - 1e-9);
}

// The widening s of the primed a* for the chroma mean (cp + boxMin) / 2.
inline double LabGeoPrimeScale(double cp, double boxMin) {
    const double cabMin7 = LabGeoPow7(0.5 * (cp + boxMin));
    return 1.0 + 0.5 * (1.0 - std::sqrt(cabMin7 / (cabMin7 + kLabGeo25To7)));
}
}  // namespace

double qvDeltaE2000LowerBoundOnBox(const qvLabTriple& minimum, const qvLabTriple& maximum,
                                   const qvLabTriple& point) {
    const double cp = std::sqrt(point.a * point.a + point.b * point.b);
    const double ga = minimum.a > 0.0 ? minimum.a : (maximum.a < 0.0 ? -maximum.a : 0.0);
    const double gb = minimum.b > 0.0 ? minimum.b : (maximum.b < 0.0 ? -maximum.b : 0.0);
    const double s = LabGeoPrimeScale(cp, std::sqrt(ga * ga + gb * gb));
    double pStart = 0.0, pSpan = 0.0, bStart = 0.0, bSpan = 0.0;
    const bool pointArc = LabGeoHueArc(std::min(point.a, s * point.a), std::max(point.a, s * point.a), point.b,
                                       point.b, pStart, pSpan);
    const bool boxArc = LabGeoHueArc(std::min(minimum.a, s * minimum.a), std::max(maximum.a, s * maximum.a),
                                     minimum.b, maximum.b, bStart, bSpan);
    double boxMin = 0.0, boxMax = 0.0;
    LabGeoBoxChroma(minimum, maximum, boxMin, boxMax);
    return LabGeoDeltaE2000Bound(minimum, maximum, boxMin, boxMax, point, cp, pointArc, boxArc, pStart, pSpan, bStart,
                                 bSpan, nullptr, DBL_MAX,
                                 [&] { return LabGeoRotationCannotLowerOnBox(minimum, maximum, point); });
}

void qvDeltaE2000PrepareBox(const qvLabTriple& minimum, const qvLabTriple& maximum,
                            qvDeltaE2000BoxArcs& arcs) {
    LabGeoBoxChroma(minimum, maximum, arcs.chromaMin, arcs.chromaMax);
    for (int k = 0; k < kDeltaE2000ArcLevels; ++k) {
        const double w = kLabGeoArcWidening[k];
        arcs.start[k] = arcs.span[k] = 0.0;
        arcs.valid[k] = LabGeoHueArc(std::min(minimum.a, w * minimum.a), std::max(maximum.a, w * maximum.a),
                                     minimum.b, maximum.b, arcs.start[k], arcs.span[k]);
    }
}

void qvDeltaE2000PrepareTriangle(const qvLabTriple (&v)[3], const qvLabTriple& minimum,
                                 const qvLabTriple& maximum, qvDeltaE2000BoxArcs& arcs) {
    LabGeoBoxChroma(minimum, maximum, arcs.chromaMin, arcs.chromaMax);
    // The chroma range of the triangle itself: the largest at a corner, the
    // least at the point of its a*b* shadow nearest the neutral axis (with
    // a little room for rounding either way).
    const double most = std::sqrt(std::max({v[0].a * v[0].a + v[0].b * v[0].b, v[1].a * v[1].a + v[1].b * v[1].b,
                                             v[2].a * v[2].a + v[2].b * v[2].b}));
    auto flat = [](const qvLabTriple& x) { return qvLabTriple{0.0, x.a, x.b}; };
    double s = 0.0, t = 0.0;
    const double least =
        std::sqrt(qvClosestTriangleParameters(flat(v[0]), flat(v[1]), flat(v[2]), {0.0, 0.0, 0.0}, s, t));
    if (most * (1.0 + 1e-9) < arcs.chromaMax) arcs.chromaMax = most * (1.0 + 1e-9);
    if (least * (1.0 - 1e-9) > arcs.chromaMin) arcs.chromaMin = least * (1.0 - 1e-9);
    // The hue arcs of the triangle with a* widened by 1..w: every such colour
    // lies in the hull of the corners and their widened copies, so within
    // the cone of their hues when that cone is narrower than 180 degrees
    // (measured from the first corner's hue: if the six hues fit on a
    // shorter arc from there, they lie in such a cone). That arc lies within
    // the box's; where there is none, the box's arc stands.
    bool usable = least > 0.0;
    double hue[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3 && usable; ++i) {
        usable = !(v[i].a == 0.0 && v[i].b == 0.0);
        hue[i] = std::atan2(v[i].b, v[i].a) * kLabGeoDegrees;
    }
    for (int k = 0; k < kDeltaE2000ArcLevels; ++k) {
        const double w = kLabGeoArcWidening[k];
        if (usable) {
            double lo = 0.0, hi = 0.0;
            for (int i = 0; i < 3; ++i) {
                const double d0 = LabGeoWrapDegrees(hue[i] - hue[0]);
                const double d1 = LabGeoWrapDegrees(std::atan2(v[i].b, w * v[i].a) * kLabGeoDegrees - hue[0]);
                lo = std::min({lo, d0, d1});
                hi = std::max({hi, d0, d1});
            }
            if (hi - lo < 180.0) {
                arcs.valid[k] = true;
                arcs.start[k] = hue[0] + lo;
                arcs.span[k] = hi - lo;
                continue;
            }
        }
        arcs.start[k] = arcs.span[k] = 0.0;
        arcs.valid[k] = LabGeoHueArc(std::min(minimum.a, w * minimum.a), std::max(maximum.a, w * maximum.a),
                                     minimum.b, maximum.b, arcs.start[k], arcs.span[k]);
    }
}

void qvDeltaE2000MergeArcs(const qvDeltaE2000BoxArcs* const* parts, size_t count, qvDeltaE2000BoxArcs& arcs) {
    if (count == 0) return;
    double least = DBL_MAX, most = 0.0;
    for (size_t i = 0; i < count; ++i) {
        least = std::min(least, parts[i]->chromaMin);
        most = std::max(most, parts[i]->chromaMax);
    }
    // (Comparisons false for a value that is not a number leave the box's.)
    if (least > arcs.chromaMin && least <= arcs.chromaMax) arcs.chromaMin = least;
    if (most < arcs.chromaMax && most >= arcs.chromaMin) arcs.chromaMax = most;
    for (int k = 0; k < kDeltaE2000ArcLevels; ++k) {
        // The union of the parts' arcs, measured from the first one's start.
        bool valid = true;
        const double reference = parts[0]->start[k];
        double lo = 0.0, hi = 0.0;
        for (size_t i = 0; i < count && valid; ++i) {
            valid = parts[i]->valid[k] && std::isfinite(parts[i]->start[k]) && std::isfinite(parts[i]->span[k]);
            const double d = LabGeoWrapDegrees(parts[i]->start[k] - reference);
            lo = std::min(lo, d);
            hi = std::max(hi, d + parts[i]->span[k]);
        }
        if (!valid || !(hi - lo < 180.0)) continue;
        if (!arcs.valid[k] || hi - lo < arcs.span[k]) {
            arcs.valid[k] = true;
            arcs.start[k] = reference + lo;
            arcs.span[k] = hi - lo;
        }
    }
}

void qvDeltaE2000PrepareQuery(const qvLabTriple& point, qvDeltaE2000Query& query) {
    query.point = point;
    query.chroma = std::sqrt(point.a * point.a + point.b * point.b);
    query.hueA = query.chroma > 0.0 ? point.a / query.chroma : 0.0;
    query.hueB = query.chroma > 0.0 ? point.b / query.chroma : 0.0;
    // No box brings the chroma mean below half the point's chroma, so s
    // stays at most this (with room for rounding).
    const double most = LabGeoPrimeScale(query.chroma, 0.0) + 1e-9;
    query.level = 0;
    while (query.level + 1 < kDeltaE2000ArcLevels && kLabGeoArcWidening[query.level] < most) ++query.level;
    const double w = kLabGeoArcWidening[query.level];
    query.start = query.span = 0.0;
    // A widening below the point's largest s (not a number, say) gives no arcs.
    query.valid = kLabGeoArcWidening[query.level] >= most &&
                  LabGeoHueArc(std::min(point.a, w * point.a), std::max(point.a, w * point.a), point.b,
                               point.b, query.start, query.span);
}

namespace {
// The weights of the difference along and across the point's hue (see
// qvDeltaE2000LowerBoundOnTriangle), for colours of chroma at most
// chromaMax; false where they give nothing beyond the a*b* weight.
inline bool LabGeoHueFrameWeights(const LabGeoDeltaE2000Parts& parts, double cp, double chromaMax, double& along,
                                  double& across) {
    if (!(cp > 0.0 && chromaMax > 0.0 && parts.r < 2.0)) return false;
    const double keep = 1.0 - 0.5 * parts.r;
    const double cW = keep / (parts.sc * parts.sc), hW = keep / (parts.sh * parts.sh);
    if (!(hW > cW)) return false;
    const double kappa = std::min(1e6, cp / (parts.widening * chromaMax));
    along = cW;
    across = cW + (hW - cW) * kappa;
    return true;
}
}  // namespace

namespace {
// Bounds that follow the rotation term. With X = dC' / SC and Y = dH' / SH
// the chromatic part of the difference is X^2 + Y^2 + RT X Y with
// -r <= RT <= -rMin (parts.r, parts.rMin): RT X Y lowers the difference
// where dC' and dH' have the same sign and raises it elsewhere. dH' has the
// sign of tau, the part of the colour across the point's hue, so the hue
// line splits a set of colours into the two sides. The bounds that leave
// the sign aside weigh X^2 + Y^2 by 1 - r/2, which is tight only where X
// and Y are equal, and lose up to half the difference around the blue
// hues; these keep each side's own form.

// |Y| = |dH'| / SH against tau: |Y| >= hueScale |tau| and |Y| <= hueTop
// |tau|. |dH'| >= sqrt(kappa) |tau| (see qvDeltaE2000LowerBoundOnTriangle),
// and |dH'| = sqrt(C1' / C2') |tau'| / cos(dh' / 2) with tau' the part
// across p's primed hue (at most s tau), C1' <= s C1 and C2' >= C2 >=
// chromaMin. hueTop is the largest double where the hue difference may
// reach a third of a turn (tau = 0 then says nothing).
struct LabGeoHueScales {
    double hueScale = 0.0, hueTop = DBL_MAX;
    LabGeoHueScales(const LabGeoDeltaE2000Parts& parts, double cp, double chromaMin, double chromaMax) {
        const double s = parts.widening;
        const double kappa = chromaMax > 0.0 ? std::min(1e6, cp / (s * chromaMax)) : 0.0;
        hueScale = std::sqrt(kappa) / parts.sh;
        // cos(y) >= 1 - y^2 / 2, with y = dh' / 2 below a third of a turn.
        const double y = 0.5 * parts.hueSpan / kLabGeoDegrees;
        if (chromaMin > 0.0 && parts.hueSpan < 120.0 && parts.shMin > 0.0)
            hueTop = s * std::sqrt(s * cp / chromaMin) / ((1.0 - 0.5 * y * y) * parts.shMin) * (1.0 + 1e-12);
    }
};

// The bound of a box [minimum, maximum] whose colours have chromas in
// [chromaMin, chromaMax]. Every colour has |X| >= x0: the point's chroma
// beyond s chromaMax gives x0 = (C1 - s chromaMax) / SC (C1' >= C1, C2' <=
// s C2); chromas beyond s C1 give x0 = (max(u, chromaMin) - s C1) / SC,
// with u the least part along the point's hue (C2' >= C2 >= u, C1' <= s
// C1). On the side where the term lowers the difference, X^2 + Y^2 - r X Y
// is at least its least over X >= x0, Y >= y0 (LabGeoLeastOfForm), and
// where |Y| <= y1 <= r/2 x0 it is at least x0^2 + y1^2 - r x0 y1 (the
// least over Y <= y1 at Y = y1, then over X >= x0 at X = x0). On the other
// side X^2 + Y^2 + rMin X Y grows with both. The lightness gap is the
// box's. 0 when the chromas overlap.
double LabGeoRotatedBoxBound(const qvLabTriple& minimum, const qvLabTriple& maximum,
                             const LabGeoDeltaE2000Parts& parts, const qvDeltaE2000Query& query, double chromaMin,
                             double chromaMax, const LabGeoHueScales& hue) {
    const double cp = query.chroma, s = parts.widening;
    if (!(cp > 0.0 && parts.r < 2.0 && parts.rMin < 2.0 && parts.sc > 0.0 && parts.sh > 0.0)) return 0.0;
    const double na = query.hueA, nb = query.hueB;
    // The least part along the point's hue and the range of tau, at corners.
    const double alongLeast = (na >= 0.0 ? minimum.a : maximum.a) * na + (nb >= 0.0 ? minimum.b : maximum.b) * nb;
    const double tauLeast = (na >= 0.0 ? minimum.b : maximum.b) * na - (nb >= 0.0 ? maximum.a : minimum.a) * nb;
    const double tauMost = (na >= 0.0 ? maximum.b : minimum.b) * na - (nb >= 0.0 ? minimum.a : maximum.a) * nb;
    const double over = cp - s * chromaMax, under = std::max(alongLeast, chromaMin) - s * cp;
    if (!(over > 0.0 || under > 0.0)) return 0.0;
    const bool above = over > 0.0;
    const double x0 = (above ? over : under) / parts.sc;
    const double hueScale = hue.hueScale, hueTop = hue.hueTop;
    // The range of |tau| on the side where tau has the sign `sign`, if any.
    auto side = [&](double sign, double& lo, double& hi) {
        const double a = sign * tauLeast, b = sign * tauMost;
        hi = std::max(a, b);
        lo = std::max(0.0, std::min(a, b));
        return hi >= 0.0;
    };
    const double lowering = above ? -1.0 : 1.0;
    double chromatic = DBL_MAX, lo = 0.0, hi = 0.0;
    if (side(lowering, lo, hi)) {
        double least = LabGeoLeastOfForm(x0, lo * hueScale, parts.r);
        const double y1 = hi * hueTop;
        if (hueTop < DBL_MAX && y1 <= 0.5 * parts.r * x0)
            least = std::max(least, x0 * x0 + y1 * y1 - parts.r * x0 * y1);
        chromatic = least;
    }
    if (side(-lowering, lo, hi)) {
        const double y0 = lo * hueScale;
        chromatic = std::min(chromatic, x0 * x0 + y0 * y0 + parts.rMin * x0 * y0);
    }
    if (chromatic == DBL_MAX) return 0.0;
    return parts.lightnessWeight * parts.lightnessGap2 + chromatic;
}

// Below this |RT| the bounds that leave the term's sign aside lose little;
// the per-side bounds are worked out only above it.
constexpr double kLabGeoRotationWorth = 0.05;

struct LabGeoRotatedCorner {
    double l, x, t;  // weighted lightness difference, x0 and tau
};

// The least over the polygon c[0..n) (sign * tau >= 0 on it) of the squared
// length of (l, sx x + cross |tau|, st |tau|).
double LabGeoRotatedSideBound(const LabGeoRotatedCorner* c, int n, double sign, double sx, double cross, double st) {
    qvLabTriple w[4];
    for (int i = 0; i < n; ++i) {
        const double t = std::max(0.0, sign * c[i].t);
        w[i] = {c[i].l, sx * c[i].x + cross * t, st * t};
    }
    double best = DBL_MAX, u = 0.0, v = 0.0;
    for (int i = 1; i + 1 < n; ++i)
        best = std::min(best, qvClosestTriangleParameters(w[0], w[i], w[i + 1], {0.0, 0.0, 0.0}, u, v));
    return best;
}

// The part of the triangle c[0..2] where sign * t >= 0, as a polygon of up
// to four corners; returns their count.
int LabGeoClipToSide(const LabGeoRotatedCorner (&c)[3], double sign, LabGeoRotatedCorner (&out)[4]) {
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const LabGeoRotatedCorner& p = c[i];
        const LabGeoRotatedCorner& q = c[(i + 1) % 3];
        const double sp = sign * p.t, sq = sign * q.t;
        if (sp >= 0.0) out[n++] = p;
        if ((sp > 0.0 && sq < 0.0) || (sp < 0.0 && sq > 0.0)) {
            const double f = sp / (sp - sq);
            out[n++] = {p.l + (q.l - p.l) * f, p.x + (q.x - p.x) * f, 0.0};
        }
    }
    return n;
}

// The bound of a triangle, per colour y: |X| >= x0(y) and |Y| >= y0(y) =
// hueScale |tau(y)|, both affine on each side of the hue line, so each
// side's bound is the least of a convex quadratic of them over the side: a
// distance to an affine image of it.
//  - The chroma of y is a convex function, so at most the same mix of the
//    corners' chromas c(y): when the point's chroma beats s c at every
//    corner, x0(y) = (C1 - s c(y)) / SC. When every corner's part along the
//    point's hue, u(y), beats s C1, x0(y) = (u(y) - s C1) / SC. Otherwise 0.
//  - Where the term lowers the difference: where |Y| <= y1(y) = hueTop |tau|
//    <= r/2 x0(y) throughout, x0^2 + y1^2 - r x0 y1 (as for the box);
//    otherwise mu x0^2 + nu y0^2, a lower bound of X^2 + Y^2 - r X Y
//    whenever (1 - mu)(1 - nu) >= r^2 / 4, touching it at the side's centre.
//  - Where it raises it: (x0 + rMin/2 y0)^2 + (1 - rMin^2/4) y0^2.
double LabGeoRotatedTriangleBound(const qvLabTriple (&v)[3], const LabGeoDeltaE2000Parts& parts,
                                  const qvDeltaE2000Query& query, const LabGeoHueScales& hue) {
    const double cp = query.chroma;
    if (!(cp > 0.0 && parts.r < 2.0 && parts.rMin < 2.0 && parts.sc > 0.0 && parts.sh > 0.0)) return 0.0;
    const double na = query.hueA, nb = query.hueB, s = parts.widening;
    double over[3], under[3];
    bool above = true, below = true;
    for (int i = 0; i < 3; ++i) {
        over[i] = cp - s * std::sqrt(v[i].a * v[i].a + v[i].b * v[i].b);
        under[i] = v[i].a * na + v[i].b * nb - s * cp;
        above = above && over[i] > 0.0;
        below = below && under[i] > 0.0;
    }
    if (above == below) return 0.0;  // neither (or both, by rounding)
    const double hueScale = hue.hueScale, hueTop = hue.hueTop;
    const double sL = std::sqrt(parts.lightnessWeight);
    LabGeoRotatedCorner c[3];
    for (int i = 0; i < 3; ++i) {
        const double a = v[i].a - query.point.a, b = v[i].b - query.point.b;
        c[i] = {(v[i].L - query.point.L) * sL, (above ? over[i] : under[i]) / parts.sc, b * na - a * nb};
    }
    // dC' < 0 above the triangle's chromas: RT X Y lowers where dH' < 0.
    const double lowering = above ? -1.0 : 1.0;
    double bound = DBL_MAX;
    LabGeoRotatedCorner side[4];
    int n = LabGeoClipToSide(c, lowering, side);
    if (n >= 3) {
        const double half = 0.5 * parts.r, floor = 1.0 - half * half;
        bool capped = hueTop < DBL_MAX;
        double xc = 0.0, yc = 0.0;
        for (int i = 0; i < n; ++i) {
            const double t = lowering * side[i].t;
            capped = capped && hueTop * t <= half * side[i].x;
            xc += side[i].x;
            yc += t * hueScale;
        }
        if (capped) {
            bound = LabGeoRotatedSideBound(side, n, lowering, 1.0, -half * hueTop, std::sqrt(floor) * hueTop);
        } else {
            // Touching at the centre (xc, yc): mu = 1 - r/2 yc/xc and nu =
            // 1 - r/2 xc/yc, or an end (1 - r^2/4, 0), (0, 1 - r^2/4).
            double mu = floor, nu = 0.0;
            if (!(yc <= half * xc)) {
                if (xc <= half * yc) {
                    mu = 0.0;
                    nu = floor;
                } else {
                    mu = 1.0 - half * yc / xc;
                    nu = 1.0 - half * xc / yc;
                }
            }
            bound = LabGeoRotatedSideBound(side, n, lowering, std::sqrt(std::max(0.0, mu)), 0.0,
                                           std::sqrt(std::max(0.0, nu)) * hueScale);
        }
    }
    n = LabGeoClipToSide(c, -lowering, side);
    if (n >= 3) {
        const double half = 0.5 * parts.rMin;
        bound = std::min(bound, LabGeoRotatedSideBound(side, n, -lowering, 1.0, half * hueScale,
                                                       std::sqrt(1.0 - half * half) * hueScale));
    }
    return bound == DBL_MAX ? 0.0 : bound;
}
}  // namespace

double qvDeltaE2000LowerBoundOnBox(const qvLabTriple& minimum, const qvLabTriple& maximum,
                                   const qvDeltaE2000BoxArcs& arcs, const qvDeltaE2000Query& query,
                                   double enough, qvDeltaE2000Weights* weights) {
    const int k = query.level;
    LabGeoDeltaE2000Parts parts{};
    double bound = LabGeoDeltaE2000Bound(minimum, maximum, arcs.chromaMin, arcs.chromaMax, query.point,
                                         query.chroma, query.valid, arcs.valid[k], query.start, query.span,
                                         arcs.start[k], arcs.span[k], &parts, enough, [&] {
                                             return LabGeoRotationCannotLowerOnBox(minimum, maximum, query.point);
                                         });
    if (!(bound < enough)) return bound;
    if (parts.r > kLabGeoRotationWorth || parts.rMin > kLabGeoRotationWorth) {
        const LabGeoHueScales hue(parts, query.chroma, arcs.chromaMin, arcs.chromaMax);
        const double rotated =
            LabGeoRotatedBoxBound(minimum, maximum, parts, query, arcs.chromaMin, arcs.chromaMax, hue) * (1.0 - 1e-9);
        if (rotated > bound) bound = rotated;
    }
    // The hue part weighed apart: the least of the framed form over the box.
    double along = 0.0, across = 0.0;
    const bool framed = LabGeoHueFrameWeights(parts, query.chroma, arcs.chromaMax, along, across);
    if (framed && along > 0.0) {
        const double hue = (parts.lightnessWeight * parts.lightnessGap2 +
                            qvDeltaE2000HueFramedLeast(query, minimum, maximum, along, across)) *
                           (1.0 - 1e-9);
        if (hue > bound) bound = hue;
    }
    if (weights != nullptr) {
        weights->lightness = parts.lightnessWeight;
        weights->chroma = parts.chromaWeight;
        weights->along = framed ? along : 0.0;
        weights->across = framed ? across : 0.0;
    }
    return bound;
}

double qvDeltaE2000LowerBoundOnTriangle(const qvLabTriple (&v)[3], const qvLabTriple& minimum,
                                        const qvLabTriple& maximum, const qvDeltaE2000BoxArcs& arcs,
                                        const qvDeltaE2000Query& query, double enough) {
    const int k = query.level;
    LabGeoDeltaE2000Parts parts{};
    auto rotationFree = [&] {
        const double a[3] = {v[0].a, v[1].a, v[2].a}, b[3] = {v[0].b, v[1].b, v[2].b};
        return LabGeoRotationCannotLowerOnBox(minimum, maximum, query.point) ||
               LabGeoRotationCannotLower(a, b, LabGeoLeastSquare(minimum.a, maximum.a),
                                         LabGeoLeastSquare(minimum.b, maximum.b), query.point);
    };
    const double box = LabGeoDeltaE2000Bound(minimum, maximum, arcs.chromaMin, arcs.chromaMax, query.point,
                                             query.chroma, query.valid, arcs.valid[k], query.start, query.span,
                                             arcs.start[k], arcs.span[k], &parts, enough, rotationFree);
    if (box >= enough) return box;
    // Every colour of the triangle has a difference of at least wL gap^2 +
    // form. Where the rotation term counts, the bounds that follow it: the
    // box's, then the triangle's own.
    double tight = (parts.lightnessWeight * parts.lightnessGap2 + parts.form) * (1.0 - 1e-9);
    const bool rotation = parts.r > kLabGeoRotationWorth || parts.rMin > kLabGeoRotationWorth;
    if (rotation) {
        const LabGeoHueScales hue(parts, query.chroma, arcs.chromaMin, arcs.chromaMax);
        tight = std::max(tight, LabGeoRotatedBoxBound(minimum, maximum, parts, query, arcs.chromaMin,
                                                      arcs.chromaMax, hue) * (1.0 - 1e-9));
        if (tight < enough) tight = std::max(tight, LabGeoRotatedTriangleBound(v, parts, query, hue) * (1.0 - 1e-9));
    }
    // The hue part weighed apart from the chroma part. With X = dC'/SC and
    // Y = dH'/SH the chromatic part is at least (1 - r/2)(X^2 + Y^2), so at
    // least cW dC'^2 + hW dH'^2 (cW, hW: (1 - r/2) / SC^2, / SH^2), which
    // is cW |da'b'|^2 + (hW - cW) dH'^2. Here |da'b'| >= |dab| (a' widens
    // a*), and dH'^2 >= tau'^2 C1' / C2' where tau' is the part of
    // y' - p' across p's primed hue; tau' >= tau, the same across p's hue,
    // and C1' / C2' >= kappa = C1 / (widening x the triangle's largest C).
    // So every colour of the triangle has a difference of at least the least
    // of wL dL^2 + cW |dab|^2 + (hW - cW) kappa tau^2 over the triangle: a
    // weighted distance in a frame along and across p's hue.
    double along = 0.0, across = 0.0;
    if (tight < enough && LabGeoHueFrameWeights(parts, query.chroma, arcs.chromaMax, along, across)) {
        const double sL = std::sqrt(parts.lightnessWeight);
        const double sAlong = std::sqrt(along), sAcross = std::sqrt(across);
        const double na = query.hueA, nb = query.hueB;
        auto framed = [&](const qvLabTriple& x) {
            return qvLabTriple{x.L * sL, (x.a * na + x.b * nb) * sAlong, (x.b * na - x.a * nb) * sAcross};
        };
        double u = 0.0, w = 0.0;
        const double hue =
            qvClosestTriangleParameters(framed(v[0]), framed(v[1]), framed(v[2]), framed(query.point), u, w) *
            (1.0 - 1e-9);
        if (hue > tight) tight = hue;
    }
    // Not a number (a corner that is not) leaves the box's bound.
    return tight > box ? tight : box;
}

double qvClosestPointOnFaceByMeasure(const qvLabTriple& g, const qvLabTriple& point,
                                     qvLabTriple& out, const qvDistanceMeasurePtr& measure,
                                     const qvLabTriple& g1, const qvLabTriple& g2) {
    const qvDistanceMeasure& m = *measure;
    const qvLabTriple du = LabGeoSub(g1, g), dv = LabGeoSub(g2, g);
    auto at = [&](double u, double v) {
        return LabGeoAdd(g, LabGeoAdd(LabGeoScale(du, u), LabGeoScale(dv, v)));
    };
    const double uv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.3, 0.55}, {0.7, 0.45}};
    double value[6];
    double best = DBL_MAX;
    for (int i = 0; i < 6; ++i) {
        const qvLabTriple x = at(uv[i][0], uv[i][1]);
        value[i] = m.SquaredDistance(point, x);
        if (i == 0 || value[i] < best) {
            best = value[i];
            out = x;
        }
    }
    const double (&w)[5][6] = qvFaceFitWeights();
    double c[5] = {0, 0, 0, 0, 0};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i) c[j] += w[j][i] * value[i];
    const double cuu = c[0], cvv = c[1], cuv = c[2], dU = c[3], dV = c[4];
    const double delta = cuv * cuv - 4.0 * cuu * cvv;
    if (std::fabs(delta) > 1e-7) {
        const double uStar = (2.0 * cvv * dU - cuv * dV) / delta;
        const double vStar = (2.0 * cuu * dV - cuv * dU) / delta;
        if (uStar >= 0.0 && uStar <= 1.0 && vStar >= 0.0 && vStar <= 1.0) {
            out = at(uStar, vStar);
            return m.SquaredDistance(point, out);
        }
    }
    auto tryCandidate = [&](double u, double v) {
        const qvLabTriple x = at(u, v);
        const double d = m.SquaredDistance(point, x);
        if (d < best) {
            best = d;
            out = x;
        }
    };
    tryCandidate(LabGeoEdgeParameter(cuu, dU), 0.0);
    tryCandidate(0.0, LabGeoEdgeParameter(cvv, dV));
    tryCandidate(LabGeoEdgeParameter(cuu, dU + cuv), 1.0);
    tryCandidate(1.0, LabGeoEdgeParameter(cvv, dV + cuv));
    return best;
}

double qvClosestPointOnBoxByMeasure(const qvLabBox& box, const qvLabTriple& point,
                                    qvLabTriple& out, const qvDistanceMeasurePtr& measure) {
    if (box.Contains(point)) {
        out = point;
        return 0.0;
    }
    double best = DBL_MAX;
    // First and second other coordinates of each axis.
    static const int kOther[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    for (int k = 0; k < 3; ++k) {
        const double pk = LabGeoAxis(point, k);
        qvLabTriple g, g1, g2;
        if (pk < LabGeoAxis(box.minimum, k)) {
            g = g1 = g2 = box.minimum;
            LabGeoAxis(g1, kOther[k][0]) = LabGeoAxis(box.maximum, kOther[k][0]);
            LabGeoAxis(g2, kOther[k][1]) = LabGeoAxis(box.maximum, kOther[k][1]);
        } else if (pk > LabGeoAxis(box.maximum, k)) {
            g = g1 = g2 = box.maximum;
            LabGeoAxis(g1, kOther[k][1]) = LabGeoAxis(box.minimum, kOther[k][1]);
            LabGeoAxis(g2, kOther[k][0]) = LabGeoAxis(box.minimum, kOther[k][0]);
        } else {
            continue;
        }
        qvLabTriple x;
        const double d = qvClosestPointOnFaceByMeasure(g, point, x, measure, g1, g2);
        if (d < best) {
            best = d;
            out = x;
        }
    }
    return best;
}

double qvClosestPointsOfSegments(const qvLabTriple& p1, const qvLabTriple& q1,
                                 const qvLabTriple& p2, const qvLabTriple& q2,
                                 qvLabTriple& out1, qvLabTriple& out2) {
    const double eps = 1e-6;
    const qvLabTriple d1 = LabGeoSub(q1, p1), d2 = LabGeoSub(q2, p2), r = LabGeoSub(p1, p2);
    const double a = LabGeoDot(d1, d1), e = LabGeoDot(d2, d2), f = LabGeoDot(d2, r);
    double s = 0.0, t = 0.0;
    if (a <= eps && e <= eps) {
        out1 = p1;
        out2 = p2;
        return LabGeoSquaredDistance(p1, p2);
    }
    if (a <= eps) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = LabGeoDot(d1, r);
        if (e <= eps) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = LabGeoDot(d1, d2);
            const double denom = a * e - b * b;
            s = denom != 0.0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1.0) {
                t = 1.0;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    out1 = LabGeoAdd(p1, LabGeoScale(d1, s));
    out2 = LabGeoAdd(p2, LabGeoScale(d2, t));
    return LabGeoSquaredDistance(out1, out2);
}

double qvClosestPointsOfSegmentAndTriangle(const qvLabTriangle& triangle, const qvLabTriple& p,
                                           const qvLabTriple& q, qvLabTriple& onTriangle,
                                           qvLabTriple& onSegment) {
    double t = 0, len = 0, u = 0, v = 0;
    if (LabGeoSegmentTriangle(triangle, p, q, t, len, u, v) && t >= 0.0 && t <= len) {
        const qvLabTriple& v0 = triangle.vertices[0].lab;
        onTriangle = LabGeoAdd(v0, LabGeoAdd(LabGeoScale(LabGeoSub(triangle.vertices[1].lab, v0), u),
                                             LabGeoScale(LabGeoSub(triangle.vertices[2].lab, v0), v)));
        onSegment = onTriangle;
        return 0.0;
    }
    qvLabTriple x, y;
    double best = qvClosestPointOnTriangle(triangle, p, onTriangle);
    onSegment = p;
    double d = qvClosestPointOnTriangle(triangle, q, x);
    if (d < best) {
        best = d;
        onTriangle = x;
        onSegment = q;
    }
    for (int e = 0; e < 3; ++e) {
        d = qvClosestPointsOfSegments(p, q, triangle.vertices[e].lab,
                                      triangle.vertices[(e + 1) % 3].lab, y, x);
        if (d < best) {
            best = d;
            onTriangle = x;
            onSegment = y;
        }
    }
    return best;
}
