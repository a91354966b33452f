#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "GamutGeometry/qvSurfaceMeshPotential.h"
#include "qvAllocationCounter.h"
#include "qvGamutTestMeshes.h"

namespace {
// A Lab mesh in the field's coordinate order (a*, b*, L*), a cyclic swap that
// keeps the orientation.
std::vector<qvTriangle3> PotentialTestTriangles(const qvLabTriangleList& list) {
    std::vector<qvTriangle3> out;
    for (const qvLabTriangle& t : list) {
        qvTriangle3 f;
        for (int k = 0; k < 3; ++k) f.p[k] = {t.vertices[k].lab.a, t.vertices[k].lab.b, t.vertices[k].lab.L};
        out.push_back(f);
    }
    return out;
}

// The unit cube [0, 1]^3, n x n squares a face, outward.
std::vector<qvTriangle3> PotentialTestCube(int n, qvLabTriangleListPtr* keep = nullptr) {
    qvLabTriangleListPtr list = GamutTestCubeMesh([](double r, double g, double b) { return qvLabTriple{r, g, b}; }, n);
    EXPECT_EQ(GamutTestCheckMesh(*list, true), "");
    if (keep != nullptr) *keep = list;
    return PotentialTestTriangles(*list);
}

// The potential of one triangle, the integral of n . (y - x) / |y - x|, by a
// degree-5 rule on an n x n subdivision.
double PotentialTestQuadrature(const qvTriangle3& t, const qvPoint3& x, int n) {
    static const double kRule[7][4] = {
        {0.225, 1.0 / 3, 1.0 / 3, 1.0 / 3},
        {0.132394152788506, 0.059715871789770, 0.470142064105115, 0.470142064105115},
        {0.132394152788506, 0.470142064105115, 0.059715871789770, 0.470142064105115},
        {0.132394152788506, 0.470142064105115, 0.470142064105115, 0.059715871789770},
        {0.125939180544827, 0.797426985353087, 0.101286507323456, 0.101286507323456},
        {0.125939180544827, 0.101286507323456, 0.797426985353087, 0.101286507323456},
        {0.125939180544827, 0.101286507323456, 0.101286507323456, 0.797426985353087}};
    const qvPoint3 normal = qvTriangleNormal(t);
    const qvPoint3 e1 = qvSub(t.p[1], t.p[0]), e2 = qvSub(t.p[2], t.p[0]);
    auto at = [&](double u, double v) { return qvAdd(t.p[0], qvAdd(qvScale(e1, u / n), qvScale(e2, v / n))); };
    const double area = qvTriangleArea(t) / (double(n) * n);
    double sum = 0.0;
    auto cell = [&](const qvPoint3& a, const qvPoint3& b, const qvPoint3& c) {
        for (const auto& r : kRule) {
            const qvPoint3 y = qvAdd(qvAdd(qvScale(a, r[1]), qvScale(b, r[2])), qvScale(c, r[3]));
            const qvPoint3 d = qvSub(y, x);
            sum += r[0] * area * qvDot(normal, d) / qvLength(d);
        }
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; i + j < n; ++j) {
            cell(at(i, j), at(i + 1, j), at(i, j + 1));
            if (i + j + 1 < n) cell(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return sum;
}
}  // namespace

TEST(qvSurfaceMeshPotential, CubeSolidAngleAndAttraction) {
    const std::vector<qvTriangle3> cube = PotentialTestCube(2);
    qvSurfaceMeshPotential exact;
    qvSIMDSurfaceMeshPotential fast;
    exact.SetTriangles(cube);
    fast.SetTriangles(cube);
    const double pi4 = 4.0 * std::acos(-1.0);
    struct Case {
        qvPoint3 x;
        double omega;
    };
    const Case cases[] = {{{0.5, 0.5, 0.5}, pi4}, {{0.1, 0.8, 0.3}, pi4}, {{5, -3, 2}, 0.0}, {{40, 40, 40}, 0.0}};
    for (const Case& c : cases) {
        float omegaExact = 0.0f, omegaFast = 0.0f;
        const qvPoint3 f = exact.GetFieldAndSolidAngle(c.x, omegaExact);
        const qvPoint3 g = fast.GetFieldAndSolidAngle(c.x, omegaFast);
        EXPECT_NEAR(omegaExact, c.omega, 1e-6);
        EXPECT_NEAR(omegaFast, c.omega, 1e-4);
        EXPECT_NEAR(qvDistance(f, g), 0.0, 1e-4 * (1.0 + qvLength(f)));
        if (c.omega == 0.0) {
            // Outside, the field pulls toward the cube: twice the attraction of
            // a unit mass at its centre when far away.
            const qvPoint3 toCentre = qvSub({0.5, 0.5, 0.5}, c.x);
            EXPECT_GT(qvDot(f, toCentre), 0.99 * qvLength(f) * qvLength(toCentre));
            const double r = qvLength(toCentre);
            if (r > 50) {
                EXPECT_NEAR(qvLength(f), 2.0 / (r * r), 0.01 * 2.0 / (r * r));
            }
        }
    }
    // All around the cube, just off its faces, edges and corners and far
    // away (every quadrant of the solid-angle arc tangent, edge ratios from
    // near 1 to large): single precision against double precision. Within
    // 1e-4 of the field, 1e-3 next to edges and corners (where the edge
    // logarithms lose digits in single precision), and far away, where the
    // field is small, within 1e-4 of (1 + |field|).
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> around(-1.5, 2.5), offset(-1e-3, 1e-3);
    const double snaps[] = {0.0, 0.5, 1.0};
    for (int i = 0; i < 400; ++i) {
        qvPoint3 x{around(rng), around(rng), around(rng)};
        double tolerance = 1e-4;
        if (i % 4 == 1) x.x = snaps[i % 3] + offset(rng);  // near a face plane
        if (i % 4 == 2) {                                   // near an edge or a corner
            x.x = snaps[(i / 4) % 3] + offset(rng);
            x.y = snaps[(i / 12) % 3] + offset(rng);
            if (i % 8 == 2) x.z = snaps[(i / 36) % 3] + offset(rng);
            tolerance = 1e-3;
        }
        float omegaExact = 0.0f, omegaFast = 0.0f;
        const qvPoint3 f = exact.GetFieldAndSolidAngle(i % 4 == 3 ? qvScale(x, 40.0) : x, omegaExact);
        const qvPoint3 g = fast.GetFieldAndSolidAngle(i % 4 == 3 ? qvScale(x, 40.0) : x, omegaFast);
        const double scale = i % 4 == 3 ? 1.0 + qvLength(f) : qvLength(f);
        EXPECT_LT(qvDistance(f, g), tolerance * scale) << i;
        EXPECT_NEAR(omegaFast, omegaExact, 1e-4) << i;
    }
    // On an edge or at a vertex of the mesh the field is not finite, in
    // single precision too, so that callers can tell.
    for (const qvPoint3& x : {qvPoint3{0.25, 0, 0}, qvPoint3{1, 0.5, 1}, qvPoint3{1, 1, 1}}) {
        float omega = 0.0f;
        const qvPoint3 g = fast.GetFieldAndSolidAngle(x, omega);
        EXPECT_FALSE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z)) << x.x << " " << x.y << " " << x.z;
    }
    // No triangles: nothing; a point at a vertex: not finite.
    qvSIMDSurfaceMeshPotential none;
    none.SetTriangles({});
    float omega = 1.0f;
    const qvPoint3 zero = none.GetFieldAndSolidAngle({1, 2, 3}, omega);
    EXPECT_EQ(omega, 0.0f);
    EXPECT_EQ(qvLength(zero), 0.0);
    EXPECT_FALSE(std::isfinite(qvLength(exact.GetField({0, 0, 0}))));
}

TEST(qvSurfaceMeshPotential, FieldIsTheGradientOfThePotential) {
    const std::vector<qvTriangle3> cube = PotentialTestCube(1);
    // One to seven triangles: the groups of four in single precision, the
    // rest in double precision.
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> u(-2.0, 3.0);
    for (size_t count : {1u, 3u, 4u, 7u}) {
        const std::vector<qvTriangle3> part(cube.begin(), cube.begin() + count);
        qvSurfaceMeshPotential exact;
        qvSIMDSurfaceMeshPotential fast;
        exact.SetTriangles(part);
        fast.SetTriangles(part);
        for (int trial = 0; trial < 3; ++trial) {
            const qvPoint3 x{u(rng) + (trial == 0 ? 2.5 : 0.0), u(rng) + 2.5, u(rng)};
            auto potential = [&](const qvPoint3& y) {
                double sum = 0.0;
                for (const qvTriangle3& t : part) sum += PotentialTestQuadrature(t, y, 24);
                return sum;
            };
            const double step = 1e-4;
            const qvPoint3 field = exact.GetField(x);
            const qvPoint3 ex{step, 0, 0}, ey{0, step, 0}, ez{0, 0, step};
            const qvPoint3 fd{(potential(qvAdd(x, ex)) - potential(qvSub(x, ex))) / (2 * step),
                              (potential(qvAdd(x, ey)) - potential(qvSub(x, ey))) / (2 * step),
                              (potential(qvAdd(x, ez)) - potential(qvSub(x, ez))) / (2 * step)};
            EXPECT_LT(qvDistance(field, fd), 1e-6 * qvLength(fd)) << count << " triangles, trial " << trial;
            float omegaExact = 0.0f, omegaFast = 0.0f;
            const qvPoint3 fastField = fast.GetFieldAndSolidAngle(x, omegaExact);
            exact.GetFieldAndSolidAngle(x, omegaFast);
            EXPECT_LT(qvDistance(field, fastField), 1e-4 * qvLength(field));
            EXPECT_NEAR(omegaExact, omegaFast, 1e-4);
        }
    }
}

TEST(qvSurfaceMeshPotential, ToolkitAndAlignment) {
    const qvTriangle3 t{{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};
    EXPECT_DOUBLE_EQ(qvTriangleArea(t), 2.0);
    const qvPlane3 plane = qvTrianglePlane(qvTriangle3{{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}});
    EXPECT_DOUBLE_EQ(plane.normal.z, 1.0);
    EXPECT_DOUBLE_EQ(plane.d, -1.0);
    // Edge normals lie in the plane and point away from the triangle.
    const qvPoint3 centroid{2.0 / 3, 2.0 / 3, 0};
    for (int k = 0; k < 3; ++k) {
        const qvPoint3 m = qvTriangleEdgeNormal(t, k);
        EXPECT_NEAR(m.z, 0.0, 1e-15);
        EXPECT_GT(qvDot(m, qvSub(t.p[k], centroid)), 0.0);
        EXPECT_NEAR(qvDot(m, qvSub(t.p[(k + 1) % 3], t.p[k])), 0.0, 1e-15);
    }
    qvAlignedMemory memory;
    for (uint32_t size : {1u, 96u, 1000u}) {
        memory.Allocate(size, 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.Get()) % 16, 0u);
    }
    // The evaluation allocates nothing.
    qvSIMDSurfaceMeshPotential fast;
    fast.SetTriangles(PotentialTestCube(1));
    float omega = 0.0f;
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(qvAllocationsOf([&] { (void)fast.GetFieldAndSolidAngle({3, 2, 1}, omega); }), 0);
    }
}
