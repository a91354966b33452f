#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "GamutGeometry/qvHeightFieldMesh.h"
#include "GamutGeometry/qvQuadricModel.h"
#include "qvGamutTestMeshes.h"

namespace {
qvLabTriangleList HeightFieldTestLab(const std::vector<qvTriangle3>& triangles) {
    qvLabTriangleList out;
    for (const qvTriangle3& t : triangles) {
        qvLabTriangle l;
        l.SetVertices(qvLabVertex(qvLabTriple{t.p[0].z, t.p[0].x, t.p[0].y}),
                      qvLabVertex(qvLabTriple{t.p[1].z, t.p[1].x, t.p[1].y}),
                      qvLabVertex(qvLabTriple{t.p[2].z, t.p[2].x, t.p[2].y}));
        out.push_back(l);
    }
    return out;
}

qvLabTriangleListPtr HeightFieldTestBox(double half, double lo, double hi) {
    return GamutTestCubeMesh(
        [=](double r, double g, double b) { return qvLabTriple{lo + (hi - lo) * r, -half + 2 * half * g, -half + 2 * half * b}; },
        2);
}
}  // namespace

TEST(qvHeightFieldMesh, BoxGivesAFlatTopBottomAndOutwardWalls) {
    struct Case {
        double half, lo, hi;
        bool checkMesh;
    };
    // The box of a* and b* within 20 and L* 20 to 80; a small one whose mesh
    // is checked in full.
    for (const Case& c : {Case{20, 20, 80, false}, Case{4, 30, 60, true}}) {
        qvLabTriangleListPtr box = HeightFieldTestBox(c.half, c.lo, c.hi);
        EXPECT_EQ(GamutTestCheckMesh(*box, true), "");
        std::vector<qvTriangle3> out;
        BuildHeightFieldMesh(*box, out);
        ASSERT_FALSE(out.empty());
        for (const qvTriangle3& t : out) {
            const qvPoint3 n = qvTriangleCross(t);
            const double zMin = std::min({t.p[0].z, t.p[1].z, t.p[2].z}), zMax = std::max({t.p[0].z, t.p[1].z, t.p[2].z});
            if (zMin == zMax) {
                // Flat: the top at hi facing up, the bottom at lo facing down.
                EXPECT_NEAR(zMin, n.z > 0 ? c.hi : c.lo, 1.0 / 600) << zMin;
            } else {
                // Walls face away from the box.
                const qvPoint3 centroid = qvScale(qvAdd(qvAdd(t.p[0], t.p[1]), t.p[2]), 1.0 / 3);
                EXPECT_GT(n.x * centroid.x + n.y * centroid.y, 0.0);
                EXPECT_NEAR(n.z, 0.0, 1e-12);
            }
        }
        const qvLabTriangleList lab = HeightFieldTestLab(out);
        // Corners at cell centres: the covered square is 2 half - 0.5 wide.
        const double side = 2 * c.half - 0.5;
        EXPECT_NEAR(GamutTestSignedVolume(lab), side * side * (c.hi - c.lo), 0.01 * side * side * (c.hi - c.lo));
        if (c.checkMesh) {
            EXPECT_EQ(GamutTestCheckMesh(lab, true), "");
        }
    }
}

TEST(qvHeightFieldMesh, RasterKeepsExtremesAndStaysInBounds) {
    qvRasterizationContext top(8, 8, 65535), bottom(8, 8, 65535), empty(0, 5, 65535);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, 0u);
    EXPECT_FALSE(empty.RasterizeTriangle({{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}}, 0));
    const qvTriangle3 low{{{0, 0, 100}, {8, 0, 100}, {0, 8, 100}}}, high{{{0, 0, 300}, {8, 0, 300}, {0, 8, 300}}};
    for (qvRasterizationContext* c : {&top, &bottom}) {
        const uint32_t mode = c == &top ? 0 : 1;
        EXPECT_TRUE(c->RasterizeTriangle(low, mode));
        EXPECT_TRUE(c->RasterizeTriangle(high, mode));
        // Too small to draw.
        EXPECT_TRUE(c->RasterizeTriangle({{{6, 6, 900}, {6.1, 6, 900}, {6, 6.1, 900}}}, mode));
    }
    EXPECT_EQ(top.At(1, 1), 300);
    EXPECT_EQ(bottom.At(1, 1), 100);
    EXPECT_EQ(top.At(7, 7), 65535);
    EXPECT_EQ(top.At(6, 6), 65535);
    // Triangles far beyond the raster and heights beyond the stored range
    // are clipped and clamped, never written outside.
    qvRasterizationContext raster(8, 8, 65535), lowest(8, 8, 65535);
    EXPECT_TRUE(raster.RasterizeTriangle({{{-500, -500, 1e9}, {900, -500, 1e9}, {-500, 900, 1e9}}}, 0));
    EXPECT_TRUE(lowest.RasterizeTriangle({{{-500, -500, -1e9}, {900, -500, -1e9}, {-500, 900, -1e9}}}, 1));
    EXPECT_EQ(lowest.At(3, 4), 0);
    EXPECT_TRUE(raster.RasterizeTriangle({{{NAN, 0, 0}, {4, 0, 0}, {0, 4, 0}}}, 0));
    EXPECT_EQ(raster.At(0, 0), 65534);
    EXPECT_EQ(raster.At(7, 7), 65534);
    // A gamut reaching beyond the raster: L* above 109.2 and a* beyond 128.
    std::vector<qvTriangle3> out;
    BuildHeightFieldMesh(*HeightFieldTestBox(140, 10, 120), out);
    double zMax = 0;
    for (const qvTriangle3& t : out)
        for (const qvPoint3& p : t.p) zMax = std::max(zMax, p.z);
    EXPECT_NEAR(zMax, 65534.0 / 600, 1e-9);
}

TEST(qvHeightFieldMesh, IndexedMeshIsTheWeldedTriangleMesh) {
    // A box across the raster's corner and above its heights (clipped, flat
    // top and bottom), and a small curved gamut: the mesh indexed on the
    // raster is the triangle mesh welded by coordinates, vertex for vertex,
    // face for face and edge for edge, and its model simplifies alike.
    const qvLabTriangleListPtr meshes[] = {
        GamutTestCubeMesh([](double r, double g, double b) { return qvLabTriple{100 + 15 * r, 124 + 10 * g, -134 + 10 * b}; },
                          2),
        GamutTestCubeMesh(
            [](double r, double g, double b) {
                const qvLabTriple lab = GamutTestSRGB(r, g, b);
                return qvLabTriple{lab.L, 0.06 * lab.a, 0.06 * lab.b};
            },
            3)};
    for (const qvLabTriangleListPtr& mesh : meshes) {
        std::vector<qvTriangle3> soup;
        BuildHeightFieldMesh(*mesh, soup);
        std::vector<qvPoint3> welded, indexed;
        std::vector<uint32_t> weldedFaces, indexedFaces;
        std::vector<std::pair<uint32_t, uint32_t>> weldedEdges, indexedEdges;
        qvQuadricModel::IndexTriangles(soup, welded, weldedFaces, weldedEdges);
        BuildHeightFieldMeshIndexed(*mesh, indexed, indexedFaces, indexedEdges);
        ASSERT_EQ(indexed.size(), welded.size());
        for (size_t v = 0; v < welded.size(); ++v) {
            ASSERT_EQ(indexed[v].x, welded[v].x) << v;
            ASSERT_EQ(indexed[v].y, welded[v].y) << v;
            ASSERT_EQ(indexed[v].z, welded[v].z) << v;
        }
        EXPECT_EQ(indexedFaces, weldedFaces);
        EXPECT_EQ(indexedEdges, weldedEdges);
        qvQuadricModel fromTriangles(soup), fromIndex(std::move(indexed), indexedFaces, indexedEdges);
        fromTriangles.Simplify(40, qvCountedPointer<qvProgressFunction>());
        fromIndex.Simplify(40, qvCountedPointer<qvProgressFunction>());
        std::vector<qvTriangle3> a, b;
        fromTriangles.GetTriangles(a);
        fromIndex.GetTriangles(b);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(qvTriangle3)), 0);
    }
}
