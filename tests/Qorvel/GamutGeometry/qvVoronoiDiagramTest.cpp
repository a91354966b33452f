/*
 * Tests the Delaunay triangles that VoronoiDiagram leaves in its triangles member after Generate.
 * For random points they are compared with those Qhull finds, both lists first brought into one
 * order. For a staggered grid they are judged by geometry alone: no point may lie inside the
 * circumcircle of a triangle. One diagram object serves several Generate calls in a row, so
 * results left by an earlier call are part of what is tested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "GamutGeometry/VoronoiDiagram.h"

namespace {
using VoronoiTriples = std::vector<std::array<uint32_t, 3>>;

// Takes a copy and sorts the three indices first, then the list, so {2,0,1} and {1,2,0} both
// become {0,1,2} and neither corner order nor list order affects a comparison.
VoronoiTriples VoronoiSorted(VoronoiTriples t) {
    for (auto& x : t) std::sort(x.begin(), x.end());
    std::sort(t.begin(), t.end());
    return t;
}

// Qhull's Delaunay triangles ("d Qt Qbb Qz") of the points.
VoronoiTriples VoronoiQhull(const std::vector<qvPlanePoint>& points) {
    std::vector<coordT> coords;
    for (const auto& p : points) coords.insert(coords.end(), {p.x, p.y});
    qhT qhStorage;
    qhT* qh = &qhStorage;
    qh_zero(qh, stderr);
    // Qhull takes the options as a writable char pointer, hence an array and not a literal.
    char options[] = "qhull d Qt Qbb Qz";
    VoronoiTriples out;
    if (qh_new_qhull(qh, 2, int(points.size()), coords.data(), False, options, nullptr, stderr) == 0) {
        facetT* facet;
        FORALLfacets {
            if (facet->upperdelaunay) continue;
            std::array<uint32_t, 3> t{};
            int k = 0;
            vertexT *vertex, **vertexp;
            FOREACHvertex_(facet->vertices) {
                // The guard keeps the write inside the three slots while k goes on counting, so a
                // facet with more vertices is dropped below instead of being cut short.
                if (k < 3) t[size_t(k)] = uint32_t(qh_pointid(qh, vertex->point));
                ++k;
            }
            if (k == 3) out.push_back(t);
        }
    }
    // Frees Qhull's long memory; the short blocks go with qh_memfreeshort, which must come second.
    // Both run after a failed qh_new_qhull too, and the result is then an empty list.
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    return VoronoiSorted(out);
}
}  // namespace

TEST(VoronoiDiagram, DelaunayTrianglesEqualQhulls) {
    VoronoiDiagram diagram;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    for (size_t n : {3u, 4u, 10u, 57u, 300u, 1000u, 2415u}) {
        std::vector<qvPlanePoint> points;
        for (size_t i = 0; i < n; ++i) points.push_back({u(rng), u(rng), -1});
        ASSERT_TRUE(diagram.Generate(points, 0, 1, 0, 1, 0));
        // Equal lists need a unique triangulation; random points make four on one circle very
        // unlikely.
        EXPECT_EQ(VoronoiSorted(diagram.triangles), VoronoiQhull(points)) << n << " points";
    }
    // One triangle for three sites, none for three on a line; an empty list changes nothing.
    ASSERT_TRUE(diagram.Generate({{0, 0, -1}, {1, 0, -1}, {0, 1, -1}}, 0, 1, 0, 1, 0));
    EXPECT_EQ(diagram.triangles.size(), 1u);
    ASSERT_TRUE(diagram.Generate({{0, 0, -1}, {1, 1, -1}, {2, 2, -1}}, 0, 2, 0, 2, 0));
    EXPECT_EQ(diagram.triangles.size(), 0u);
    ASSERT_TRUE(diagram.Generate({{0, 0, -1}, {1, 0, -1}, {0, 1, -1}}, 0, 1, 0, 1, 0));
    // The triangle of the call before must survive the refused one, hence 1 and not 0.
    EXPECT_FALSE(diagram.Generate({}, 0, 1, 0, 1, 0));
    EXPECT_EQ(diagram.triangles.size(), 1u);
}

TEST(VoronoiDiagram, GridCircumcirclesAreEmpty) {
    std::vector<qvPlanePoint> points;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 9; ++j) points.push_back({i * 0.5, j * 0.5 + (i % 2) * 0.25, -1});
    VoronoiDiagram diagram;
    ASSERT_TRUE(diagram.Generate(points, 0, 6, 0, 5, 0));
    // The eleven strips between columns alone hold 11 * 16 = 176 triangles; the bound keeps the
    // loop from passing on a nearly empty list.
    ASSERT_GE(diagram.triangles.size(), 100u);
    for (const auto& t : diagram.triangles) {
        const qvPlanePoint &a = points[t[0]], &b = points[t[1]], &c = points[t[2]];
        // Four times the signed area, the divisor of the circumcentre. Corners (0,0), (0.5,0.25),
        // (0,0.5) give d = 0.5, centre (0.1875, 0.25) and r2 = 0.09765625.
        const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
        ASSERT_GT(std::fabs(d), 1e-12);
        const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
        const double ux = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
        const double uy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
        // The triangle's own corners are among the points tested and lie on the circle, so the
        // comparison needs its small relative slack.
        const double r2 = (a.x - ux) * (a.x - ux) + (a.y - uy) * (a.y - uy);
        for (const auto& p : points)
            EXPECT_GE((p.x - ux) * (p.x - ux) + (p.y - uy) * (p.y - uy), r2 * (1 - 1e-9));
    }
}
