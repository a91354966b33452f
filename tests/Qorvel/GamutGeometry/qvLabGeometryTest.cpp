#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "GamutGeometry/qvKdTree.h"
#include "GamutGeometry/qvLabGeometry.h"
#include "GamutGeometry/qvPlanarPolygon.h"
#include "GamutGeometry/qvPolytope.h"
#include "GamutGeometry/qvSurfaceMesh.h"
#include "qvGamutTestMeshes.h"
#include "qvTestSupport.h"

namespace {
qvLabVertex V(double L, double a, double b) { return qvLabVertex(qvLabTriple{L, a, b}); }
qvLabTriangle Tri(qvLabTriple p, qvLabTriple q, qvLabTriple r) {
    qvLabTriangle t;
    t.SetVertices(qvLabVertex(p), qvLabVertex(q), qvLabVertex(r));
    return t;
}

// The i-th colour of triangle v sampled for a least difference: its corners
// first, then random colours of it.
template <class Random>
qvLabTriple SampleOfTriangle(const qvLabTriple (&v)[3], int i, Random&& random) {
    double w0 = i < 3 ? double(i == 0) : random(), w1 = i < 3 ? double(i == 1) : random();
    if (w0 + w1 > 1.0) w0 = 1.0 - w0, w1 = 1.0 - w1;
    const double w2 = 1.0 - w0 - w1;
    return {w0 * v[0].L + w1 * v[1].L + w2 * v[2].L, w0 * v[0].a + w1 * v[1].a + w2 * v[2].a,
            w0 * v[0].b + w1 * v[1].b + w2 * v[2].b};
}

// The CIEDE2000 bounds from p of the triangle v (its own arcs) and of its
// bounding box (the box's arcs, prepared and not), and the least
// differences over 300 samples of each: corners first, then random colours.
struct TriangleAndBoxBounds {
    double onTriangle, onBox, least, leastOnBox;
};
template <class Random>
TriangleAndBoxBounds BoundsOfTriangleAndBox(const qvLabTriple& p, const qvLabTriple (&v)[3], Random&& random) {
    const qvDeltaE2000Distance de;
    const qvLabTriple lo{std::min({v[0].L, v[1].L, v[2].L}), std::min({v[0].a, v[1].a, v[2].a}),
                         std::min({v[0].b, v[1].b, v[2].b})};
    const qvLabTriple hi{std::max({v[0].L, v[1].L, v[2].L}), std::max({v[0].a, v[1].a, v[2].a}),
                         std::max({v[0].b, v[1].b, v[2].b})};
    qvDeltaE2000Query query;
    qvDeltaE2000PrepareQuery(p, query);
    qvDeltaE2000BoxArcs arcs;
    qvDeltaE2000PrepareTriangle(v, lo, hi, arcs);
    TriangleAndBoxBounds r{qvDeltaE2000LowerBoundOnTriangle(v, lo, hi, arcs, query), 0.0, 1e300, 1e300};
    qvDeltaE2000PrepareBox(lo, hi, arcs);
    r.onBox = std::max(qvDeltaE2000LowerBoundOnBox(lo, hi, p), qvDeltaE2000LowerBoundOnBox(lo, hi, arcs, query));
    for (int i = 0; i < 300; ++i) {
        r.least = std::min(r.least, de.SquaredDistance(p, SampleOfTriangle(v, i, random)));
        const double f[3] = {i < 8 ? double(i & 1) : random(), i < 8 ? double((i >> 1) & 1) : random(),
                             i < 8 ? double((i >> 2) & 1) : random()};
        const qvLabTriple y{lo.L + f[0] * (hi.L - lo.L), lo.a + f[1] * (hi.a - lo.a), lo.b + f[2] * (hi.b - lo.b)};
        r.leastOnBox = std::min(r.leastOnBox, de.SquaredDistance(p, y));
    }
    return r;
}
}  // namespace

TEST(qvLabLineSegment, LightnessCrossingsDistancesAndErrors) {
    struct Case {
        double l0, l1, level;
        int32_t code;
        double a;  // a* of the crossing
    } cases[] = {{40, 60, 50, 1, 5}, {60, 40, 50, 1, 5}, {40, 60, 60, 1, 10},
                 {50, 50, 50, 3, 5}, {50, 50, 51, 0, -1}, {40, 60, 61, 0, -1}};
    for (const Case& c : cases) {
        qvLabLineSegment s;
        s.SetEndpoints(V(c.l0, 0, 0), V(c.l1, c.l0 < c.l1 || c.l0 == c.l1 ? 10 : 0, 0));
        if (c.l0 > c.l1) s.SetEndpoints(V(c.l0, 10, 0), V(c.l1, 0, 0));
        qvLabTriple x{-1, -1, -1};
        EXPECT_EQ(s.IntersectLightness(c.level, x), c.code) << c.l0 << " " << c.l1 << " " << c.level;
        if (c.code != 0) {
            EXPECT_DOUBLE_EQ(x.L, c.level);
            EXPECT_NEAR(x.a, c.l0 > c.l1 ? 10 - c.a : c.a, 1e-12);
        } else {
            EXPECT_EQ(x.L, -1.0);
        }
    }
    qvLabLineSegment s;
    s.SetEndpoints(V(10, 0, 0), V(10, 0, 0));
    EXPECT_DOUBLE_EQ(s.DistanceToPoint({13, 4, 0}), 5.0);  // zero length: distance to the end
    EXPECT_EQ(s.ProjectionParameter({13, 4, 0}), 0.0);
    s.SetEndpointLabs({0, 0, 0}, {10, 0, 0});
    EXPECT_DOUBLE_EQ(s.DistanceToPoint({5, 3, 4}), 5.0);
    EXPECT_DOUBLE_EQ(s.DistanceToPoint({-3, 4, 0}), 5.0);
    EXPECT_DOUBLE_EQ(s.ProjectionParameter({12, 1, 0}), 1.0);
    EXPECT_EQ(Failure([&] { s.SetEndpoint(2, {}); }),
              std::make_pair(29, std::string("Requested endpoint index must be 0 or 1")));
}

TEST(qvLabTriangle, ClippingCodesWeightsAndErrors) {
    std::vector<qvLabLineSegment> out;
    // Two edges crossed, through a corner, one edge in the plane, whole triangle, touching.
    struct Case {
        qvLabTriangle t;
        double level;
        int32_t count;
        qvLabTriple from, to;
    } cases[] = {
        {Tri({40, 0, 0}, {60, 10, 0}, {60, 0, 10}), 50, 1, {50, 5, 0}, {50, 0, 5}},
        {Tri({40, 0, 0}, {50, 10, 0}, {60, 0, 10}), 50, 1, {50, 10, 0}, {50, 0, 5}},
        {Tri({50, 0, 0}, {50, 10, 0}, {60, 0, 10}), 50, 1, {50, 0, 0}, {50, 10, 0}},
        {Tri({50, 0, 0}, {50, 10, 0}, {50, 0, 10}), 50, 3, {50, 0, 0}, {50, 10, 0}},
        {Tri({40, 0, 0}, {60, 10, 0}, {60, 0, 10}), 40, 1, {40, 0, 0}, {40, 0, 0}},
        {Tri({40, 0, 0}, {60, 10, 0}, {60, 0, 10}), 61, 0, {}, {}},
    };
    for (const Case& c : cases) {
        out.clear();
        EXPECT_EQ(c.t.ClipAtLightness(c.level, out), c.count);
        if (c.count == 0) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 3u);
        const qvLabTriple& p = out[0].endpoints[0].lab;
        const qvLabTriple& q = out[0].endpoints[1].lab;
        EXPECT_NEAR(p.L, c.from.L, 1e-12);
        EXPECT_NEAR(p.a, c.from.a, 1e-12);
        EXPECT_NEAR(p.b, c.from.b, 1e-12);
        EXPECT_NEAR(q.a, c.to.a, 1e-12);
        EXPECT_NEAR(q.b, c.to.b, 1e-12);
    }
    // Weights of the nearest point: corner, inside, beyond an edge, degenerate.
    const qvLabTriangle t = Tri({50, 0, 0}, {50, 10, 0}, {50, 0, 10});
    struct W {
        qvLabTriple p;
        double w0, w1, w2;
    } weights[] = {{{50, 0, 0}, 1, 0, 0}, {{55, 2, 3}, 0.5, 0.2, 0.3}, {{50, 10, 10}, 0, 0.5, 0.5},
                   {{50, -5, -5}, 1, 0, 0}};
    std::vector<double> w;
    for (const W& c : weights) {
        t.GetBarycentricWeights(c.p, w);
        EXPECT_NEAR(w[0], c.w0, 1e-12);
        EXPECT_NEAR(w[1], c.w1, 1e-12);
        EXPECT_NEAR(w[2], c.w2, 1e-12);
    }
    Tri({0, 0, 0}, {10, 0, 0}, {5, 0, 0}).GetBarycentricWeights({2.5, 3, 0}, w);  // longest edge 0
    EXPECT_NEAR(w[0], 0.75, 1e-12);
    EXPECT_NEAR(w[1], 0.25, 1e-12);
    qvLabTriangle u = t;
    u.SetVertex(1, V(70, 1, 2));
    EXPECT_EQ(u.GetEdge(0).endpoints[1].lab.L, 70.0);
    EXPECT_EQ(u.GetEdge(1).endpoints[0].lab.L, 70.0);
    EXPECT_EQ(u.maxLightness, 70.0);
    EXPECT_EQ(t.maxLightness, 50.0);
    const std::string vertexMessage = "Requested vertex index must be 0, 1, or 2";
    EXPECT_EQ(Failure([&] { u.SetVertex(3, V(0, 0, 0)); }), std::make_pair(29, vertexMessage));
    EXPECT_EQ(Failure([&] { u.GetVertex(-1); }), std::make_pair(29, vertexMessage));
    EXPECT_EQ(Failure([&] { u.GetEdge(3); }),
              std::make_pair(29, std::string("Requested edge index must be 0, 1, or 2")));
}

// A triangle moves with its device values' storage: a surface mesh of many
// thousand triangles is gathered without copying them.
TEST(qvLabTriangle, MoveKeepsTheDeviceValues) {
    qvDeviceCoord d(4);
    d[3] = 0.5;
    qvLabTriangle t;
    t.SetVertices(qvLabVertex({50, 0, 0}, d), qvLabVertex({60, 10, 0}, d), qvLabVertex({55, 0, 10}, d));
    const double* storage = t.vertices[1].deviceCoord.Data();
    const double* edge = t.edges[0].endpoints[1].deviceCoord.Data();
    std::vector<qvLabTriangle> list;
    list.push_back(std::move(t));
    list.reserve(8);  // the growth moves it again
    EXPECT_EQ(list[0].vertices[1].deviceCoord.Data(), storage);
    EXPECT_EQ(list[0].edges[0].endpoints[1].deviceCoord.Data(), edge);
    EXPECT_EQ(list[0].vertices[1].deviceCoord[3], 0.5);
    EXPECT_EQ(list[0].maxLightness, 60.0);
}

TEST(qvPolytope, FacesOfBoundsAndLimits) {
    struct Case {
        double sumLimit;
        uint32_t active;
        size_t faces, clipped, onLimit;
        size_t maxOutline;
    } cases[] = {{4, 4, 24, 0, 0, 4}, {3, 4, 28, 6, 4, 4}, {2.5, 4, 32, 18, 8, 6}, {4, 2, 6, 0, 0, 4}, {2.5, 2, 6, 0, 0, 4}};
    for (const Case& c : cases) {
        qvPolytopeBounds bounds(std::vector<double>(4, 0.0), std::vector<double>(4, 1.0), c.active,
                                c.sumLimit);
        qvPolytope polytope(bounds);
        size_t clipped = 0, onLimit = 0, maxOutline = 0;
        for (const qvPolytopeFace& f : polytope.faces) {
            clipped += f.state == 1;
            onLimit += f.state == 2;
            maxOutline = std::max(maxOutline, f.polygon.size());
            std::vector<std::vector<double>> points;
            f.SamplePoints(points);
            for (const auto& p : points) {
                double sum = 0;
                for (double x : p) sum += x;
                EXPECT_LE(sum, c.sumLimit + 1e-7);
                if (f.state == 2) {
                    EXPECT_NEAR(sum, c.sumLimit, 1e-7);
                }
            }
        }
        EXPECT_EQ(polytope.faces.size(), c.faces) << c.sumLimit << " " << c.active;
        EXPECT_EQ(clipped, c.clipped) << c.sumLimit;
        EXPECT_EQ(onLimit, c.onLimit) << c.sumLimit;
        EXPECT_EQ(maxOutline, c.maxOutline) << c.sumLimit;
    }
    qvPolytope cmyk(qvPolytopeBounds(4u));
    ASSERT_EQ(cmyk.faces.size(), 24u);
    const std::vector<qvPlanePoint>& square = cmyk.faces[0].polygon;
    ASSERT_EQ(square.size(), 4u);
    EXPECT_EQ(square[2].x, 1.0);
    EXPECT_EQ(square[2].y, 1.0);
    // One channel: a segment face cut at the limit, or none.
    qvPolytope one(qvPolytopeBounds({0.0}, {1.0}, 1, 0.6));
    ASSERT_EQ(one.faces.size(), 1u);
    EXPECT_EQ(one.faces[0].width, 0.6);
    EXPECT_EQ(one.faces[0].state, 1);
    EXPECT_TRUE(qvPolytope(qvPolytopeBounds({0.2}, {1.0}, 1, 0.1)).faces.empty());
    // Nearly uniform and general bounds agree on the faces for equal bounds.
    qvPolytopeBounds general({0, 0, 0, 2e-5}, {1, 1, 1, 1}, 4, 2.5);
    EXPECT_EQ(qvPolytope(general).faces.size(), 32u);
    EXPECT_EQ(Failure([] { qvPolytopeBounds({0, 0}, {1}, 2, 2); }).first, 27);
    qvPolytopeBounds bad(2u);
    bad.maximum.pop_back();
    EXPECT_EQ(Failure([&] { qvPolytope p(bad); }).first, 27);
    std::vector<double> device;
    cmyk.faces[0].MapToDevice({2.0, -1.0, -1}, device);
    EXPECT_EQ(device, (std::vector<double>{1, 0, 0, 0}));
}

TEST(qvSurfaceMesh, SummaryValuesAndSharing) {
    qvLabTriangleListPtr list(new qvLabTriangleList{Tri({50, 0, 0}, {60, 10, 0}, {40, 0, -20})});
    qvSurfaceMesh mesh;
    mesh.SetTriangles(list);
    EXPECT_EQ(mesh.minLightness, 40.0);
    EXPECT_EQ(mesh.maxLightness, 60.0);
    EXPECT_EQ(mesh.maxChromaSquared, 400.0);
    EXPECT_EQ(mesh.maxEdgeLengthSquared, 900.0);
    EXPECT_EQ(mesh.stepSize, 112.5);
    const int32_t holders = list.GetCount();
    mesh.SetTriangles(list);
    EXPECT_EQ(list.GetCount(), holders);
    {
        qvSurfaceMesh copy(mesh);
        EXPECT_EQ(list.GetCount(), holders + 1);
    }
    qvSurfaceMesh dark;
    dark.SetTriangles(qvLabTriangleListPtr(new qvLabTriangleList{Tri({-5, 0, 0}, {0, 1, 0}, {-1, 0, 1})}));
    EXPECT_EQ(dark.maxLightness, 0.0);
    EXPECT_EQ(Failure([&] { mesh.SetTriangles(qvLabTriangleListPtr(new qvLabTriangleList)); }),
              std::make_pair(27, std::string("Zero-length triangle vector passed to qvSurfaceMesh; "
                                             "expected 1 or more.")));
    EXPECT_EQ(mesh.triangles.Get(), list.Get());
}

TEST(qvLabGeometry, PrimitivesOnTheirCases) {
    const qvLabTriangle t = Tri({50, 0, 0}, {50, 10, 0}, {50, 0, 10});
    // Overlap: touching the plane at a box corner is no overlap; a zero-area triangle none.
    EXPECT_FALSE(qvTriangleOverlapsBox(Tri({0, 0, 0}, {-1, 0, 1}, {-1, 1, 0}), qvLabBox({1, 1, 1}, {1, 1, 1})));
    EXPECT_TRUE(qvTriangleOverlapsBox(t, qvLabBox({50, 1, 1}, {1, 1, 1})));
    EXPECT_FALSE(qvTriangleOverlapsBox(Tri({50, 0, 0}, {50, 1, 1}, {50, 2, 2}), qvLabBox({50, 1, 1}, {1, 1, 1})));
    // Segment tests.
    qvLabTriple hit{-1, -1, -1};
    EXPECT_TRUE(qvSegmentHitsTriangle(t, {50, 1, 1}, {60, 1, 1}));
    EXPECT_FALSE(qvIntersectSegmentTriangle(t, {50, 1, 1}, {60, 1, 1}, hit));
    EXPECT_EQ(hit.L, -1.0);
    EXPECT_TRUE(qvIntersectSegmentTriangle(t, {40, 1, 2}, {60, 1, 2}, hit));
    EXPECT_NEAR(hit.L, 50.0, 1e-12);
    EXPECT_FALSE(qvSegmentHitsTriangle(t, {50 - 0.00025, 1, 1}, {50 + 0.00025, 1, 1}));
    const qvLabBox box({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(qvSegmentHitsBox(box, {1, -5, 0}, {1, 5, 0}));     // in a face
    EXPECT_TRUE(qvSegmentHitsBox(box, {-1, -1, -5}, {-1, -1, 5}));  // end on the minimum
    EXPECT_FALSE(qvSegmentHitsBox(box, {2, 0, 0}, {3, 0, 0}));
    // The maximum faces belong to the closed box as the minimum ones do.
    const struct {
        qvLabTriple p, q;
        bool hits;
    } faces[] = {{{0, 1, -5}, {0, 1, 5}, true},     {{-5, 0, 1}, {5, 0, 1}, true},
                 {{1, 1, -5}, {1, 1, 5}, true},     {{1, 0, 0}, {3, 0, 0}, true},
                 {{0, 0, 3}, {0, 0, 1}, true},      {{0, 3, 0.5}, {0, 1, 0.5}, true},
                 {{0, 1.5, -5}, {0, 1.5, 5}, false}, {{1.5, 0, 0}, {3, 0, 0}, false}};
    for (const auto& f : faces)
        EXPECT_EQ(qvSegmentHitsBox(box, f.p, f.q), f.hits) << f.p.L << " " << f.p.a << " " << f.p.b;
    // Closest points.
    qvLabTriple out;
    EXPECT_DOUBLE_EQ(qvClosestPointOnTriangle(t, {55, 2, 3}, out), 25.0);
    EXPECT_DOUBLE_EQ(qvClosestPointOnTriangle(t, {50, -3, -4}, out), 25.0);
    EXPECT_EQ(out.a, 0.0);
    EXPECT_DOUBLE_EQ(qvClosestPointOnBox(box, {3, 0, 0}, out), 4.0);
    // The face fit by measure does not reproduce the Euclidean answer.
    const qvDistanceMeasurePtr euclid(new qvDistanceMeasure);
    const double d = qvClosestPointOnFaceByMeasure({0, 0, 0}, {5, 3, 4}, out, euclid, {0, 10, 0}, {0, 0, 10});
    EXPECT_NEAR(out.a, 2.95680, 1e-5);
    EXPECT_NEAR(out.b, 4.01762, 1e-5);
    EXPECT_NEAR(d, 25.00218, 1e-5);
    EXPECT_NEAR(qvFaceFitWeights()[0][0], 0.44407306349507036, 1e-12);
    EXPECT_NEAR(qvTriangleFitWeights()[1][0], 1.8484822727842989, 1e-12);
    EXPECT_NEAR(qvTriangleFitWeights()[0][0], -0.151517727215702, 1e-12);
    EXPECT_NEAR(qvClosestPointOnTriangleByMeasure(t, {55, 2, 3}, out, euclid), 25.0, 1e-9);
    EXPECT_NEAR(out.a, 2.0, 1e-6);
    EXPECT_EQ(qvClosestPointOnBoxByMeasure(box, {0.5, 0.5, 0.5}, out, euclid), 0.0);
    EXPECT_EQ(out.L, 0.5);
    // Segments: parallel overlapping ones start at p1; a piercing segment gives 0.
    qvLabTriple o1, o2;
    EXPECT_EQ(qvClosestPointsOfSegments({0, 0, 0}, {10, 0, 0}, {-5, 1, 0}, {5, 1, 0}, o1, o2), 1.0);
    EXPECT_EQ(o1.L, 0.0);
    EXPECT_EQ(o2.L, 0.0);
    EXPECT_EQ(qvClosestPointsOfSegmentAndTriangle(t, {40, 1, 2}, {60, 1, 2}, o1, o2), 0.0);
    EXPECT_NEAR(o1.L, 50.0, 1e-12);
    EXPECT_NEAR(qvClosestPointsOfSegmentAndTriangle(t, {40, 12, 0}, {60, 12, 0}, o1, o2), 4.0, 1e-12);
}

TEST(qvLabGeometry, ClosestPointOnTriangleMatchesDenseSampling) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-20, 20);
    for (int k = 0; k < 300; ++k) {
        const qvLabTriangle t = Tri({u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)});
        const qvLabTriple p{u(rng), u(rng), u(rng)};
        qvLabTriple out;
        const double d = qvClosestPointOnTriangle(t, p, out);
        double brute = 1e300;
        for (int i = 0; i <= 200; ++i)
            for (int j = 0; i + j <= 200; ++j) {
                const double s = i / 200.0, r = j / 200.0;
                const qvLabTriple& a = t.vertices[0].lab, &b = t.vertices[1].lab, &c = t.vertices[2].lab;
                const qvLabTriple x{a.L + s * (b.L - a.L) + r * (c.L - a.L), a.a + s * (b.a - a.a) + r * (c.a - a.a),
                                    a.b + s * (b.b - a.b) + r * (c.b - a.b)};
                brute = std::min(brute, (x.L - p.L) * (x.L - p.L) + (x.a - p.a) * (x.a - p.a) + (x.b - p.b) * (x.b - p.b));
            }
        EXPECT_LE(d, brute + 1e-9);
        EXPECT_GE(d, brute - 0.05 * std::sqrt(brute) - 0.01);
        const double dd = (out.L - p.L) * (out.L - p.L) + (out.a - p.a) * (out.a - p.a) + (out.b - p.b) * (out.b - p.b);
        EXPECT_NEAR(dd, d, 1e-9 * (1 + d));
    }
}

TEST(qvPlanarPolygon, InsideDistanceSampling) {
    qvPlanarPolygon square;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}) square.AddVertex({x, y, 0});
    EXPECT_TRUE(square.Contains({0.5, 0.5, -1}, 0));
    EXPECT_FALSE(square.Contains({1.5, 0.5, -1}, 0));
    EXPECT_TRUE(square.Contains({7, 7, -1}, 2));
    qvPlanarPolygon far;
    for (auto [x, y] : {std::pair{2.0, 2.0}, {3.0, 2.0}, {3.0, 3.0}, {2.0, 3.0}}) far.AddVertex({x, y, 0});
    EXPECT_FALSE(far.Contains({1, 1, -1}, 1));  // the box starts at the first vertex
    EXPECT_TRUE(far.Contains({2, 3, -1}, 1));
    EXPECT_FALSE(qvPlanarPolygon().Contains({0, 0, -1}, 0));
    EXPECT_DOUBLE_EQ(square.DistanceToBoundary({0.5, 0.25, -1}), 0.25);
    EXPECT_DOUBLE_EQ(qvPlanarPolygon::DistanceToSegment({0, 0, 0}, {2, 2, 0}, {0, 2, 0}), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(qvPlanarPolygon::DistanceToSegment({0, 0, 0}, {2, 2, 0}, {4, 3, 0}), std::sqrt(5.0));
    std::vector<qvPlanePoint> out;
    struct Case {
        double spacing;
        size_t count;
    } cases[] = {{0.3, 4}, {10, 2}, {0.5, 3}};
    for (const Case& c : cases) {
        square.SampleEdge(1, out, c.spacing);
        ASSERT_EQ(out.size(), c.count) << c.spacing;
        EXPECT_EQ(out.front().x, 1.0);
        EXPECT_EQ(out.back().y, 1.0);
        EXPECT_NEAR(out[1].y, 1.0 / (c.count - 1), 1e-15);
        EXPECT_EQ(out[1].id, -1);
    }
    EXPECT_EQ(Failure([&] { square.SampleEdge(4, out, 0.1); }).first, 29);
    EXPECT_EQ(Failure([&] { square.SampleEdge(0, out, 0.0); }).first, 29);
    qvPlanarPolygon single;
    single.AddVertex({1, 1, 0});
    EXPECT_EQ(Failure([&] { single.DistanceToBoundary({0, 0, -1}); }).first, 29);
}

namespace {
struct KdRecorder : qvKdTreeCallback {
    std::vector<uint32_t> visited;
    bool found = false;
    qvKdTreePoint best;
    void Visit(const qvKdTreePoint& p, const float* d, float* bound) override {
        visited.push_back(p.payload);
        if (!found || *d < *bound) {
            found = true;
            best = p;
            *bound = *d;
        }
    }
    void Reset() override { found = false; visited.clear(); }
};

// A balanced tree over pts[lo, hi), low child next, high child after the low subtree.
void KdBuild(std::vector<qvKdTreePoint>& pts, size_t lo, size_t hi, int depth,
             std::vector<qvKdTreeNode>& nodes, std::vector<qvKdTreePoint>& out) {
    const int axis = depth % 3;
    auto key = [axis](const qvKdTreePoint& p) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); };
    std::sort(pts.begin() + lo, pts.begin() + hi, [&](auto& a, auto& b) { return key(a) < key(b); });
    const size_t mid = (lo + hi) / 2;
    const size_t me = nodes.size();
    nodes.push_back({key(pts[mid]), 3});
    out.push_back(pts[mid]);
    if (hi - lo == 1) return;
    uint32_t packed = uint32_t(axis);
    if (mid > lo) {
        packed |= 4;
        KdBuild(pts, lo, mid, depth + 1, nodes, out);
    }
    if (mid + 1 < hi) {
        packed |= uint32_t(nodes.size()) << 3;
        KdBuild(pts, mid + 1, hi, depth + 1, nodes, out);
    } else {
        packed |= 0x1fffffffu << 3;
    }
    nodes[me].packed = packed;
}
}  // namespace

TEST(qvKdTree, WalkEndsOnTheBruteForceNearestPoint) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(0, 20);  // coarse grid: many ties
    std::vector<qvKdTreePoint> pts;
    for (uint32_t i = 0; i < 500; ++i) pts.push_back({float(u(rng)), float(u(rng)), float(u(rng)), i});
    std::vector<qvKdTreeNode> nodes;
    std::vector<qvKdTreePoint> ordered;
    auto copy = pts;
    KdBuild(copy, 0, copy.size(), 0, nodes, ordered);
    const qvKdTree tree{nodes.data(), ordered.data(), uint32_t(nodes.size())};
    for (int k = 0; k < 200; ++k) {
        const float q[3] = {float(u(rng)) + 0.5f, float(u(rng)), float(u(rng)) - 0.25f};
        KdRecorder rec;
        float bound = 1e30f;
        SearchKdTree(tree, q, rec, bound);
        float brute = 1e30f;
        for (const auto& p : pts) {
            const float dx = q[0] - p.x, dy = q[1] - p.y, dz = q[2] - p.z;
            brute = std::min(brute, (dx * dx + dy * dy) + dz * dz);
        }
        ASSERT_TRUE(rec.found);
        EXPECT_EQ(bound, brute);
        // Ties: the first point met at the final distance is kept.
        for (uint32_t id : rec.visited) {
            const auto& p = pts[id];
            const float dx = q[0] - p.x, dy = q[1] - p.y, dz = q[2] - p.z;
            if ((dx * dx + dy * dy) + dz * dz == brute) {
                EXPECT_EQ(id, rec.best.payload);
                break;
            }
        }
    }
    KdRecorder rec;
    float zero = 0.0f;
    const float q[3] = {1, 1, 1};
    SearchKdTree(tree, q, rec, zero);
    EXPECT_TRUE(rec.visited.empty());
    const qvKdTreeNode single{0.0f, 3};
    const qvKdTreePoint onlyPoint{5, 5, 5, 42};
    float bound = 1e30f;
    SearchKdTree(qvKdTree{&single, &onlyPoint, 1}, q, rec, bound);
    ASSERT_EQ(rec.visited.size(), 1u);
    EXPECT_EQ(bound, 48.0f);
}

// The CIEDE2000 bound over a box must never exceed the difference to any of
// its colours (boxes of every size, neutral, blue and high-chroma ones, points
// inside and outside), and must still separate distant boxes.
TEST(qvLabGeometry, DeltaE2000BoxBoundNeverExceedsTheDifference) {
    const qvDeltaE2000Distance de;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    struct Case {
        double halfSize;   // largest half size of a box
        double chroma;     // largest chroma of box centres and points
        double hueCentre;  // degrees; negative: any hue
        double hueWidth;
    };
    const Case cases[] = {{0.5, 150, -1, 0},  {4, 150, -1, 0},  {30, 200, -1, 0},
                          {2, 10, -1, 0},     {3, 120, 275, 40}, {10, 80, 275, 20},
                          {1, 200, 90, 360}};
    for (const Case& c : cases) {
        auto colour = [&](double chromaMax) {
            const double h = (c.hueCentre < 0 ? 360.0 * u(rng) : c.hueCentre + c.hueWidth * (u(rng) - 0.5)) *
                             3.14159265358979 / 180.0;
            const double ch = chromaMax * u(rng);
            return qvLabTriple{-10 + 120 * u(rng), ch * std::cos(h), ch * std::sin(h)};
        };
        for (int k = 0; k < 300; ++k) {
            const qvLabTriple centre = colour(c.chroma);
            const qvLabTriple half{c.halfSize * u(rng), c.halfSize * u(rng), c.halfSize * u(rng)};
            const qvLabTriple lo{centre.L - half.L, centre.a - half.a, centre.b - half.b};
            const qvLabTriple hi{centre.L + half.L, centre.a + half.a, centre.b + half.b};
            // Every fifth point is the centre, every other fifth lies just
            // beyond the box, where the bounds must be tight and still hold.
            qvLabTriple p = k % 5 == 0 ? centre : colour(c.chroma);
            if (k % 5 == 1)
                p = {centre.L + 3 * half.L * (u(rng) - 0.5), centre.a + 3 * (half.a + 1) * (u(rng) - 0.5),
                     centre.b + 3 * (half.b + 1) * (u(rng) - 0.5)};
            const double bound = qvDeltaE2000LowerBoundOnBox(lo, hi, p);
            ASSERT_GE(bound, 0.0);
            // The form with the arcs taken ahead, and the least weights it
            // gives for bounding parts of the box: every colour sampled is
            // one such part.
            qvDeltaE2000Query query;
            qvDeltaE2000PrepareQuery(p, query);
            qvDeltaE2000BoxArcs arcs;
            qvDeltaE2000PrepareBox(lo, hi, arcs);
            qvDeltaE2000Weights weights;
            const double prepared = qvDeltaE2000LowerBoundOnBox(lo, hi, arcs, query, 1e300, &weights);
            double least = 1e300;
            for (int i = 0; i < 200; ++i) {
                // Corners first, then random colours of the box.
                const double f[3] = {i < 8 ? double(i & 1) : u(rng), i < 8 ? double((i >> 1) & 1) : u(rng),
                                     i < 8 ? double((i >> 2) & 1) : u(rng)};
                const qvLabTriple x{lo.L + f[0] * (hi.L - lo.L), lo.a + f[1] * (hi.a - lo.a),
                                    lo.b + f[2] * (hi.b - lo.b)};
                const double difference = de.SquaredDistance(p, x);
                least = std::min(least, difference);
                ASSERT_LE(qvDeltaE2000WeighedBound(weights, query, x, x), difference)
                    << "box " << k << " of half size " << c.halfSize;
            }
            ASSERT_LE(bound, least) << "box " << k << " of half size " << c.halfSize;
            ASSERT_LE(prepared, least) << "box " << k << " of half size " << c.halfSize;
            if (k % 5 == 0) {
                EXPECT_EQ(bound, 0.0);
            }
            // A triangle of the box has a bound of its own, at least the
            // box's (but for rounding) and at most the difference anywhere
            // on it.
            qvLabTriple v[3];
            for (qvLabTriple& x : v)
                x = {lo.L + u(rng) * (hi.L - lo.L), lo.a + u(rng) * (hi.a - lo.a), lo.b + u(rng) * (hi.b - lo.b)};
            const qvLabTriple tlo{std::min({v[0].L, v[1].L, v[2].L}), std::min({v[0].a, v[1].a, v[2].a}),
                                  std::min({v[0].b, v[1].b, v[2].b})};
            const qvLabTriple thi{std::max({v[0].L, v[1].L, v[2].L}), std::max({v[0].a, v[1].a, v[2].a}),
                                  std::max({v[0].b, v[1].b, v[2].b})};
            qvDeltaE2000PrepareBox(tlo, thi, arcs);
            const double boxOfTriangle = qvDeltaE2000LowerBoundOnBox(tlo, thi, arcs, query);
            ASSERT_GE(qvDeltaE2000LowerBoundOnTriangle(v, tlo, thi, arcs, query), boxOfTriangle * (1.0 - 1e-9));
            // Arcs narrowed to the triangle itself only tighten the bound.
            qvDeltaE2000PrepareTriangle(v, tlo, thi, arcs);
            const double onTriangle = qvDeltaE2000LowerBoundOnTriangle(v, tlo, thi, arcs, query);
            double leastOnTriangle = 1e300;
            for (int i = 0; i < 200; ++i)
                leastOnTriangle =
                    std::min(leastOnTriangle, de.SquaredDistance(p, SampleOfTriangle(v, i, [&] { return u(rng); })));
            ASSERT_LE(onTriangle, leastOnTriangle) << "triangle " << k << " of half size " << c.halfSize;
        }
    }
    // Far boxes are told apart: a neutral box 40 units of lightness away.
    EXPECT_GT(qvDeltaE2000LowerBoundOnBox({10, -1, -1}, {12, 1, 1}, {52, 0, 0}), 0.5 * 28.0 * 28.0);
}

// Around the blue hues the rotation term lowers the difference on one side
// of the point's hue and raises it on the other, by as much as a third of
// it. Small triangles of a gamut surface seen from far outside it, above
// and below its chroma, on either side of the point's hue or across it: the
// bounds stay below the difference everywhere on the triangle or box and
// follow it closely enough to tell such triangles apart.
TEST(qvLabGeometry, DeltaE2000BoundFollowsTheRotationTerm) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(0, 1);
    const double kRad = 3.14159265358979 / 180.0;
    struct Case {
        double hue;          // of the point, degrees
        double chromaScale;  // of the triangle's centre, relative to the point's
        double turn;         // hue of the triangle's centre from the point's, degrees
    };
    const Case cases[] = {{275, 0.7, -6}, {275, 0.7, 6},  {275, 0.7, 0},  {255, 0.8, -3},
                          {290, 0.6, 4},  {275, 1.3, -6}, {275, 1.3, 6}, {240, 0.75, 8}};
    for (const Case& c : cases) {
        double ratioSum = 0.0;
        const int kCount = 80;
        for (int k = 0; k < kCount; ++k) {
            const double cp = 80 + 50 * u(rng), hp = c.hue + 4 * (u(rng) - 0.5);
            const qvLabTriple p{15 + 70 * u(rng), cp * std::cos(hp * kRad), cp * std::sin(hp * kRad)};
            const double hc = hp + c.turn, cc = cp * c.chromaScale;
            const qvLabTriple centre{p.L + 16 * (u(rng) - 0.5), cc * std::cos(hc * kRad), cc * std::sin(hc * kRad)};
            qvLabTriple v[3];
            for (qvLabTriple& x : v) x = {centre.L + 4 * (u(rng) - 0.5), centre.a + 4 * (u(rng) - 0.5),
                                          centre.b + 4 * (u(rng) - 0.5)};
            const TriangleAndBoxBounds r = BoundsOfTriangleAndBox(p, v, [&] { return u(rng); });
            ASSERT_LE(r.onTriangle, r.least) << "hue " << c.hue << " turn " << c.turn << " case " << k;
            ASSERT_LE(r.onBox, r.leastOnBox) << "hue " << c.hue << " turn " << c.turn << " case " << k;
            ratioSum += r.onTriangle / r.least;
        }
        // Bounds that leave the sign of the term aside reach about half of it
        // on the side where it lowers the difference.
        EXPECT_GT(ratioSum / kCount, 0.85) << "hue " << c.hue << " turn " << c.turn;
    }
}

// The rotation term may only be left out where it cannot lower the
// difference: colours on one side of the point's hue with chroma on the
// other side of its. Triangles and their boxes on each side, above and below
// the point's chroma and across its hue, around the blue hues where the term
// is strongest; there the bound of the side it cannot lower must be tight.
TEST(qvLabGeometry, DeltaE2000BoundLeavesOutRotationOnlyWhereItCannotLower) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> u(0, 1);
    const double kRad = 3.14159265358979 / 180.0;
    struct Case {
        double hue;          // of the point, degrees
        double side;         // +1: triangle hues above the point's, -1 below, 0 across it
        double chromaScale;  // triangle chromas relative to the point's
        bool tight;          // the term cannot lower any difference to the triangle
        double chroma = 130; // largest chroma of the point
        double turn = 25;    // hue differences of the triangle corners: from 1 up to this
    };
    // A low chroma widens a* by up to 1.5: a triangle of slightly lower chroma
    // turned away from the b* axis then has the higher primed chroma.
    const Case cases[] = {{275, 1, 0.7, true},         {275, -1, 1.3, true},   {275, -1, 0.7, false},
                          {275, 1, 1.3, false},        {275, 0, 0.7, false},   {260, 1, 0.5, true},
                          {290, -1, 1.6, true},        {30, 1, 0.7, true},     {120, -1, 0.9, false},
                          {275, 1, 1.0, false, 28, 40},
                          // More than a quarter turn away, up to nearly half a turn.
                          {275, 1, 0.5, true, 130, 170}, {250, -1, 1.6, true, 60, 150},
                          {275, -1, 0.5, false, 130, 170}};
    for (const Case& c : cases) {
        double ratioSum = 0.0;
        const int kCount = 60;
        for (int k = 0; k < kCount; ++k) {
            const double cp = c.chroma * (0.25 + 0.75 * u(rng)), hp = c.hue + 4 * (u(rng) - 0.5);
            const qvLabTriple p{20 + 60 * u(rng), cp * std::cos(hp * kRad), cp * std::sin(hp * kRad)};
            qvLabTriple v[3];
            for (qvLabTriple& x : v) {
                const double h = hp + (c.side == 0 ? 20 * (u(rng) - 0.5) : c.side * (1 + c.turn * u(rng)));
                const double ch = cp * c.chromaScale * (0.85 + 0.15 * u(rng));
                x = {p.L + 10 * (u(rng) - 0.5), ch * std::cos(h * kRad), ch * std::sin(h * kRad)};
            }
            const TriangleAndBoxBounds r = BoundsOfTriangleAndBox(p, v, [&] { return u(rng); });
            ASSERT_LE(r.onTriangle, r.least) << "hue " << c.hue << " side " << c.side << " case " << k;
            ASSERT_LE(r.onBox, r.leastOnBox) << "hue " << c.hue << " side " << c.side << " case " << k;
            ratioSum += r.onTriangle / r.least;
        }
        if (c.tight) {
            EXPECT_GT(ratioSum / kCount, 0.4) << "hue " << c.hue << " side " << c.side;
        }
    }
}
