#include <gtest/gtest.h>

#include <cmath>

#include "GamutGeometry/qvQuadricModel.h"
#include "Utilities/qvException.h"
#include "qvGamutTestMeshes.h"

namespace {
std::vector<qvTriangle3> QuadricModelTestField(const qvLabTriangleList& list) {
    std::vector<qvTriangle3> out;
    for (const qvLabTriangle& t : list) {
        qvTriangle3 f;
        for (int k = 0; k < 3; ++k) f.p[k] = {t.vertices[k].lab.a, t.vertices[k].lab.b, t.vertices[k].lab.L};
        out.push_back(f);
    }
    return out;
}

qvLabTriangleList QuadricModelTestLab(const std::vector<qvTriangle3>& triangles) {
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

struct QuadricModelTestProgress : qvProgressFunction {
    QuadricModelTestProgress() : qvProgressFunction(10.0, 20.0) {}
    void Update(const double& percent) override { seen.push_back(percent); }
    std::vector<double> seen;
};
}  // namespace

TEST(qvQuadricModel, IndexingTargetsAndTies) {
    // A flat square of two triangles: welded corners, edges in order of
    // first appearance, smaller index first.
    const std::vector<qvTriangle3> square = {{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}};
    std::vector<qvPoint3> vertices;
    std::vector<uint32_t> indices;
    std::vector<std::pair<uint32_t, uint32_t>> edgeList;
    qvQuadricModel::IndexTriangles(square, vertices, indices, edgeList);
    EXPECT_EQ(vertices.size(), 4u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    const std::vector<std::pair<uint32_t, uint32_t>> expectedEdges = {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {0, 3}};
    EXPECT_EQ(edgeList, expectedEdges);
    // Flat: no optimal point; all errors equal, so every target is vb.
    qvQuadricModel model(square);
    for (const auto& e : model.GetEdges()) {
        EXPECT_EQ(e.cost, 0.0);
        EXPECT_EQ(e.target.x, model.GetVertices()[e.vb].x);
        EXPECT_EQ(e.target.y, model.GetVertices()[e.vb].y);
    }
    // Target 0 and a target at the face count collapse nothing.
    std::vector<qvTriangle3> out;
    auto progress = qvCountedPointer<QuadricModelTestProgress>(new QuadricModelTestProgress);
    model.Simplify(0, progress);
    EXPECT_EQ(progress->seen, (std::vector<double>{10.0, 20.0}));
    model.Simplify(2, qvCountedPointer<qvProgressFunction>());
    model.GetTriangles(out);
    EXPECT_EQ(out.size(), 2u);
    // Equal costs: edge 0 (0-1) goes first; vertex 0 moves onto vertex 1.
    model.Simplify(1, qvCountedPointer<qvProgressFunction>());
    EXPECT_EQ(model.GetLiveFaceCount(), 1u);
    model.GetTriangles(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].p[0].x, 1.0);
    EXPECT_EQ(out[0].p[0].y, 0.0);
    EXPECT_EQ(out[0].p[2].y, 1.0);

    // Repeated corners: a triangle with two equal points is not returned.
    const std::vector<qvTriangle3> degenerate = {square[0], {{{0, 0, 0}, {0, 0, 0}, {1, 1, 0}}}};
    qvQuadricModel d(degenerate);
    d.GetTriangles(out);
    EXPECT_EQ(out.size(), 1u);
}

TEST(qvQuadricModel, CubeAndGamutSimplified) {
    // A finely cut cube keeps its corners: the quadrics of three planes meet there.
    qvLabTriangleListPtr cube =
        GamutTestCubeMesh([](double r, double g, double b) { return qvLabTriple{r * 10, g * 10, b * 10}; }, 4);
    qvQuadricModel model(QuadricModelTestField(*cube));
    model.Simplify(12, qvCountedPointer<qvProgressFunction>());
    std::vector<qvTriangle3> out;
    model.GetTriangles(out);
    EXPECT_LE(out.size(), 12u);
    qvLabTriangleList lab = QuadricModelTestLab(out);
    EXPECT_EQ(GamutTestCheckMesh(lab, true), "");
    EXPECT_NEAR(GamutTestSignedVolume(lab), 1000.0, 1e-6);

    // A gamut to 80 faces: the volume stays close.
    qvLabTriangleListPtr srgb = GamutTestCubeMesh(GamutTestSRGB, 16);
    EXPECT_EQ(GamutTestCheckMesh(*srgb, true), "");
    qvQuadricModel gamut(QuadricModelTestField(*srgb));
    auto progress = qvCountedPointer<QuadricModelTestProgress>(new QuadricModelTestProgress);
    gamut.Simplify(80, progress);
    gamut.GetTriangles(out);
    EXPECT_LE(out.size(), 80u);
    EXPECT_GE(progress->seen.size(), 3u);
    EXPECT_EQ(progress->seen.back(), 20.0);
    lab = QuadricModelTestLab(out);
    const double volume = GamutTestSignedVolume(lab), exact = GamutTestSignedVolume(*srgb);
    EXPECT_NEAR(volume / exact, 1.0, 0.05);
    EXPECT_EQ(GamutTestCheckMesh(lab, true), "");
}

TEST(qvQuadricModel, IndexedMeshIsChecked) {
    // The square of two triangles as IndexTriangles gives it builds the same
    // model; indices beyond the vertices, a face short of a corner and an
    // edge out of order are refused.
    const std::vector<qvPoint3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<uint32_t> faces = {0, 1, 2, 0, 2, 3};
    const std::vector<std::pair<uint32_t, uint32_t>> edges = {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {0, 3}};
    qvQuadricModel model(square, faces, edges);
    EXPECT_EQ(model.GetLiveFaceCount(), 2u);
    EXPECT_EQ(model.GetEdges().size(), 5u);
    model.Simplify(1, qvCountedPointer<qvProgressFunction>());
    std::vector<qvTriangle3> out;
    model.GetTriangles(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].p[0].x, 1.0);
    EXPECT_EQ(out[0].p[2].y, 1.0);
    struct Case {
        std::vector<uint32_t> faces;
        std::vector<std::pair<uint32_t, uint32_t>> edges;
    };
    const Case refused[] = {
        {{0, 1, 4}, edges},
        {{0, 1, 2, 0}, edges},
        {faces, {{0, 1}, {1, 4}}},
        {faces, {{1, 0}}},
    };
    for (const Case& c : refused)
        EXPECT_THROW(qvQuadricModel(square, c.faces, c.edges), qvArgumentException);
}
