/*
 * Checks the octree gamut by comparing its answers with slower, simpler ones: searches over the
 * whole triangle list, a parity inside test, and LittleCMS round trips through display profiles.
 * Most tests build a triangle list and an octree from the same RGB-to-Lab function, then query
 * both with generated points around the surface. Points too close to the surface for a yes-or-no
 * answer are left out of the inside comparisons, and counters make sure that enough points remain.
 * The threading tests compare results bit for bit with a single-thread run, so there the order of
 * setup, first query and thread start matters. Distances are squared unless a square root is
 * taken.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

#include <lcms2.h>

#include "GamutGeometry/qvOctreeGamut.h"
#include "GamutGeometry/qvPotentialGamut.h"
#include "qvGamutTestMeshes.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"


namespace {
// Names itself as the node type of the tree template, so the children are TreeNodes too and the
// tree can be tested without building a gamut.
struct TreeNode : qvSpatialTree<TreeNode, qvLabTriple, qvLabTriangle> {
    TreeNode() = default;
    // The depth is how many levels may still be split below this node: 0 keeps it a leaf whatever
    // it holds. The count is how many triangles a leaf takes before it splits.
    TreeNode(const qvLabBox& b, uint32_t depth, uint32_t count) : qvSpatialTree(b, depth, count) {}
};

// The triangle lies in a plane of constant b, with legs of the given size along L and a. At the
// default 0.1 it is tiny beside the root box.
qvLabTriangle SmallTriangle(double L, double a, double b, double size = 0.1) {
    qvLabTriangle t;
    t.SetVertices(qvLabVertex(qvLabTriple{L, a, b}), qvLabVertex(qvLabTriple{L + size, a, b}),
                  qvLabVertex(qvLabTriple{L, a + size, b}));
    return t;
}

// Squared Lab distance, so limits compared with it are squares as well: 1e-4 here means 0.01 in
// Lab.
double Distance2(const qvLabTriple& x, const qvLabTriple& y) {
    return (x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b);
}

// Keeps the triangle list beside the octree built from it, so that a test can run its brute-force
// search over the very triangles the octree holds.
struct Gamut {
    qvLabTriangleListPtr list;
    qvCountedPointer<qvOctreeGamut> octree;
};

Gamut MakeGamut(const qvRGBToLab& f, int n) {
    Gamut g;
    g.list = GamutTestCubeMesh(f, n);
    // The mesh is checked before use, since the parity test and the octree would both be
    // meaningless on a broken surface. It has to be EXPECT: the ASSERT macros return without a
    // value and can't be used in a function that returns a Gamut.
    EXPECT_EQ(GamutTestCheckMesh(*g.list, true), "");
    g.octree = qvCountedPointer<qvOctreeGamut>(new qvOctreeGamut);
    g.octree->SetSurfaceMesh(GamutTestMesh(g.list));
    return g;
}
}  // namespace

TEST(qvSpatialTree, LeavesSplittingAndNeighbours) {
    // The root box is centred on L 50, a 0, b 0 with half sizes 64, 128 and 128, so L runs from
    // -14 to 114.
    TreeNode root(kLabRootBox, 8, 20);
    root.Subdivide();
    // The centre lies on the border of all eight children. A tie goes to the upper half on each
    // axis, which is child 7, so a point on a border has exactly one leaf.
    EXPECT_EQ(root.FindLeaf({50, 0, 0}), &root.children[7]);
    // The upper face belongs to the box: L 114 still finds a leaf, while 114.0001 finds none.
    EXPECT_NE(root.FindLeaf({114, 0, 0}), nullptr);
    EXPECT_EQ(root.FindLeaf({114.0001, 0, 0}), nullptr);
    EXPECT_EQ(root.FindLeaf({50, -128.5, 0}), nullptr);
    // The half diagonal is sqrt(64² + 128² + 128²) = 192, the full one 384, and 1.1 times that is
    // 422.4. A ray of this length therefore leaves the box from any start inside it.
    EXPECT_NEAR(root.RayLength(), 422.4, 1e-9);
    // The root has nothing beside it. Child 0 has no neighbour on its outer side (direction 0),
    // but across the inner face (direction 1) lies child 4. A box has six faces, so direction 6 is
    // out of range and gives null.
    EXPECT_EQ(root.FindNeighbour(0, {50, 0, 0}), nullptr);
    EXPECT_EQ(root.children[0].FindNeighbour(0, {0, 0, 0}), nullptr);
    EXPECT_EQ(root.children[0].FindNeighbour(1, {0, -1, -1}), &root.children[4]);
    EXPECT_EQ(root.children[0].FindNeighbour(6, {0, -1, -1}), nullptr);

    // The 21st triangle in one leaf splits it; at the deepest level leaves keep all.
    TreeNode tree(kLabRootBox, 8, 20);
    std::vector<qvLabTriangle> tris;
    // The vector is filled before the first Insert, because the tree is handed addresses of its
    // elements and a later push_back could move them. L starts at 20 and ends at 30.1, below the
    // centre at 50, so all 21 triangles share one octant of the root.
    for (int i = 0; i < 21; ++i) tris.push_back(SmallTriangle(20 + i * 0.5, 10, 10));
    for (int i = 0; i < 20; ++i) tree.Insert(&tris[i]);
    EXPECT_FALSE(tree.HasChildren());
    tree.Insert(&tris[20]);
    ASSERT_TRUE(tree.HasChildren());
    // A split hands the triangles down: an inner node keeps none itself.
    EXPECT_TRUE(tree.triangles.empty());
    TreeNode shallow(kLabRootBox, 0, 20);
    for (const auto& t : tris) shallow.Insert(&t);
    EXPECT_EQ(shallow.triangles.size(), 21u);
    // A triangle across the centre lies in four leaves; one of zero area in none.
    TreeNode four(kLabRootBox, 1, 20);
    four.Subdivide();
    // L 60 is above the centre at 50, so only the four upper children can be touched, and the
    // corners reach both signs of a and of b.
    qvLabTriangle across;
    across.SetVertices(qvLabVertex(qvLabTriple{60, -5, -5}), qvLabVertex(qvLabTriple{60, 5, -5}),
                       qvLabVertex(qvLabTriple{60, 0, 5}));
    // The three corners lie on one line (a = b = 1, 2, 3). Were this triangle stored, the sum
    // below would be 5 instead of 4.
    qvLabTriangle flat;
    flat.SetVertices(qvLabVertex(qvLabTriple{60, 1, 1}), qvLabVertex(qvLabTriple{60, 2, 2}),
                     qvLabVertex(qvLabTriple{60, 3, 3}));
    four.Insert(&across);
    four.Insert(&flat);
    int holding = 0;
    for (int i = 0; i < 8; ++i) holding += int(four.children[i].triangles.size());
    EXPECT_EQ(holding, 4);
}

TEST(qvOctreeGamut, InsideCrossingAndClosestPointAgreeWithBruteForce) {
    for (const qvRGBToLab& f : {qvRGBToLab(GamutTestSRGB), qvRGBToLab(GamutTestWide)}) {
        Gamut g = MakeGamut(f, 12);
        const qvLabTriangleList& list = *g.list;
        const qvOctreeGamut& octree = *g.octree;
        EXPECT_TRUE(octree.IsInside({50, 0, 0}));
        EXPECT_FALSE(octree.IsInside({120, 0, 0}));
        int checked = 0;
        for (const qvLabTriple& p : GamutTestPointsAround(list, 20, 3000, 11)) {
            qvLabTriple x;
            // The nearest distance is squared, so this skips points within 1e-6 of the surface,
            // where rounding alone could decide between inside and outside.
            if (GamutTestNearest(list, p, x) < 1e-12) continue;
            ASSERT_EQ(octree.IsInside(p), GamutTestInsideByParity(list, p)) << p.L << " " << p.a << " " << p.b;
            ++checked;
        }
        // Guards against a test that passes because nearly every point was skipped.
        EXPECT_GT(checked, 2900);
        // Closest points of outside colours equal brute force.
        for (const qvLabTriple& p : GamutTestPointsAround(list, 30, 400, 12)) {
            if (GamutTestInsideByParity(list, p)) continue;
            qvLabTriple out, brute;
            double d = -1;
            qvDeviceCoord device;
            octree.MapToSurface(p, out, device, &d);
            const double b = GamutTestNearest(list, p, brute);
            // The tolerance is absolute for small distances and relative for large ones. The
            // second check ties the reported distance to the returned point, which a right
            // distance with a wrong point would fail.
            EXPECT_NEAR(d, b, 1e-9 * (1 + b));
            EXPECT_NEAR(Distance2(out, p), d, 1e-9 * (1 + b));
            ASSERT_EQ(device.GetNumChannels(), 3u);
            // Device values interpolated over the nearest triangle.
            double bestT = 1e300;
            const qvLabTriangle* nearest = nullptr;
            for (const auto& t : list) {
                qvLabTriple y;
                const double dt = qvClosestPointOnTriangle(t, p, y);
                // On a shared edge several triangles tie and the first is kept. The choice doesn't
                // matter there, as interpolation along an edge uses only its two corners, provided
                // that neighbours agree on their device values.
                if (dt < bestT) bestT = dt, nearest = &t;
            }
            double w[3];
            // The weights are taken at the mapped point and not at p, which lies off the surface.
            nearest->GetBarycentricWeights(out, w);
            for (uint32_t c = 0; c < 3; ++c) {
                const double expected = w[0] * nearest->vertices[0].deviceCoord[c] +
                                        w[1] * nearest->vertices[1].deviceCoord[c] +
                                        w[2] * nearest->vertices[2].deviceCoord[c];
                EXPECT_NEAR(device[c], expected, 1e-6);
            }
        }
        // Segment crossings: the one nearest to the start.
        for (const qvLabTriple& p : GamutTestPointsAround(list, 30, 200, 13)) {
            const qvLabTriple from{50, 0, 0};
            qvLabTriple hit{-1, -1, -1};
            const bool crossed = octree.IntersectSegment(from, p, hit);
            // 1e300 stands for no crossing found, so comparing with it afterwards tells whether
            // brute force hit anything.
            double best = 1e300;
            qvLabTriple expected;
            for (const auto& t : list) {
                qvLabTriple x;
                if (qvIntersectSegmentTriangle(t, from, p, x) && Distance2(x, from) < best)
                    best = Distance2(x, from), expected = x;
            }
            ASSERT_EQ(crossed, best < 1e300);
            if (crossed) {
                // Both sides are squares: the points may differ by about 1e-9, plus a millionth of
                // the distance from the start.
                EXPECT_LT(Distance2(hit, expected), 1e-18 + 1e-12 * best);
            }
        }
    }
}

TEST(qvOctreeGamut, WideMeshGrowsTheRootBox) {
    Gamut g = MakeGamut(GamutTestWide, 10);
    bool beyond = false;
    for (const auto& t : *g.list)
        for (const auto& v : t.vertices) beyond = beyond || !kLabRootBox.Contains(v.lab);
    ASSERT_TRUE(beyond);
    // An ungrown box has half size 64 in L and depth 8, so its finest leaf is 64 / 2^8 = 0.25. A
    // grown root must still reach the same fineness, which takes a greater depth.
    EXPECT_EQ(g.octree->SmallestHalfSize().L, 0.25);
    int outsideRootButInside = 0;
    for (const qvLabTriple& p : GamutTestPointsAround(*g.list, 5, 4000, 21)) {
        // Only points beyond the standard box matter here. The count of those inside the gamut
        // must end above zero, or the test would have shown nothing about the grown part.
        if (kLabRootBox.Contains(p)) continue;
        const bool inside = GamutTestInsideByParity(*g.list, p);
        outsideRootButInside += inside;
        EXPECT_EQ(g.octree->IsInside(p), inside);
    }
    EXPECT_GT(outsideRootButInside, 0);
    // A mesh within the box keeps it.
    Gamut s = MakeGamut(GamutTestSRGB, 6);
    EXPECT_EQ(s.octree->box.halfSize.a, 128.0);
    EXPECT_EQ(s.octree->maxDepth, 8u);
}

TEST(qvOctreeGamut, MeasureSurfacePointsDeviceValuesAndErrors) {
    Gamut g = MakeGamut(GamutTestSRGB, 8);
    qvOctreeGamut& octree = *g.octree;
    // A corner of the surface maps to itself with its device values.
    const qvLabVertex& corner = (*g.list)[5].vertices[1];
    qvLabTriple out;
    qvDeviceCoord device;
    double d = -1;
    octree.MapToSurface(corner.lab, out, device, &d);
    EXPECT_LT(d, 1e-20);
    for (uint32_t c = 0; c < 3; ++c) EXPECT_NEAR(device[c], corner.deviceCoord[c], 1e-9);
    // The form without device values gives the same point and distance.
    qvLabTriple out2;
    double d2 = -1;
    octree.MapToSurface({50, 90, 10}, out2, &d2);
    octree.MapToSurface({50, 90, 10}, out, device, &d);
    // Exact equality is intended: both forms must run the same search, whether or not device
    // values are asked for.
    EXPECT_EQ(d, d2);
    EXPECT_EQ(out.a, out2.a);
    // By CIEDE2000 the search prunes by a sound bound: exactly the brute-force
    // value over all triangles.
    octree.SetDistanceMeasure(qvDistanceMeasurePtr(new qvDeltaE2000Distance));
    for (const qvLabTriple& p : GamutTestPointsAround(*g.list, 30, 100, 5)) {
        if (GamutTestInsideByParity(*g.list, p)) continue;
        octree.MapToSurface(p, out, device, &d);
        double brute = 1e300;
        for (const auto& t : *g.list) {
            qvLabTriple x;
            // The measure comes from the octree itself, so both sides minimise the same quantity.
            // The point closest by CIEDE2000 can lie on another triangle than the one closest in
            // plain Lab distance.
            brute = std::min(brute, qvClosestPointOnTriangleByMeasure(t, p, x, octree.GetDistanceMeasure()));
        }
        EXPECT_NEAR(d, brute, 1e-9 * brute);
    }
    octree.MapToSurface({130, 0, 0}, out, device, &d);  // outside the root box
    EXPECT_NEAR(d, qvDeltaE2000Distance().SquaredDistance({130, 0, 0}, out), 1e-9);
    // The nearest surface colour to a neutral above white is white itself, at L 100.
    EXPECT_NEAR(out.L, 100.0, 1e-4);

    // Without a mesh, calls that must return surface data fail with code 24, while the inside and
    // crossing tests simply answer false.
    qvOctreeGamut empty;
    EXPECT_EQ(Failure([&] { empty.MapToSurface({50, 0, 0}, out, &d); }).first, 24);
    EXPECT_EQ(Failure([&] { empty.GetTriangles(); }).first, 24);
    EXPECT_EQ(Failure([&] { empty.GetStepSize(); }).first, 24);
    EXPECT_EQ(Failure([&] { empty.SetSurfaceMesh(qvSurfaceMeshPtr()); }).first, 28);
    EXPECT_FALSE(empty.IsInside({50, 0, 0}));
    EXPECT_FALSE(empty.IntersectSegment({50, 0, 0}, {50, 100, 0}, out));
    // Corners that are not finite Lab values are refused before anything changes.
    qvLabTriangleListPtr bad(new qvLabTriangleList(*g.list));
    (*bad)[3].SetVertex(0, qvLabVertex(qvLabTriple{std::nan(""), 0, 0}));
    EXPECT_EQ(Failure([&] { octree.SetSurfaceMesh(GamutTestMesh(bad)); }).first, 29);
    // The earlier mesh still answers, which shows that the refused one replaced nothing.
    EXPECT_TRUE(octree.IsInside({50, 0, 0}));
    // A pile of coincident large triangles exhausts the tree's node budget
    // instead of splitting without end; the gamut is left empty.
    qvLabTriangle big;
    // The corners stay within the root box, so the box needn't grow. Splitting can't separate
    // identical triangles: each child that one of them touches receives all 30, so crowded leaves
    // multiply from level to level.
    big.SetVertices(qvLabVertex(qvLabTriple{-10, -125, -125}), qvLabVertex(qvLabTriple{50, 125, -125}),
                    qvLabVertex(qvLabTriple{110, 0, 125}));
    qvLabTriangleListPtr pile(new qvLabTriangleList(30, big));
    EXPECT_EQ(Failure([&] { octree.SetSurfaceMesh(GamutTestMesh(pile)); }).first, 15);
    // Unlike the refusal of corners that aren't finite, this failure comes while the tree is being
    // built, so the former mesh is gone as well.
    EXPECT_FALSE(octree.IsInside({50, 0, 0}));
    EXPECT_EQ(Failure([&] { octree.GetTriangles(); }).first, 24);
}

// By CIEDE2000 every thread gets the single-thread answers bit for bit,
// whatever start hints earlier queries left: threads take the colours in
// different orders.
TEST(qvOctreeGamut, DeltaE2000ClosestPointsAlikeInEveryThread) {
    Gamut g = MakeGamut(GamutTestSRGB, 10);
    qvOctreeGamut& octree = *g.octree;
    octree.SetDistanceMeasure(qvDistanceMeasurePtr(new qvDeltaE2000Distance));
    std::vector<qvLabTriple> points;
    for (const qvLabTriple& p : GamutTestPointsAround(*g.list, 30, 160, 21))
        if (!GamutTestInsideByParity(*g.list, p)) points.push_back(p);
    ASSERT_GT(points.size(), 40u);
    struct Mapped {
        qvLabTriple out;
        double d;
    };
    auto run = [&](std::vector<Mapped>& results, bool backwards) {
        results.assign(points.size(), Mapped{});
        for (size_t k = 0; k < points.size(); ++k) {
            // Only the order of the queries changes. Each result is stored at its point's own
            // index, so runs in either direction can be compared element by element.
            const size_t i = backwards ? points.size() - 1 - k : k;
            qvDeviceCoord device;
            octree.MapToSurface(points[i], results[i].out, device, &results[i].d);
        }
    };
    std::vector<Mapped> single;
    run(single, false);
    // Sized before the threads start, so that the references they hold to their own result vectors
    // stay valid.
    std::vector<std::vector<Mapped>> perThread(4);
    std::vector<std::thread> threads;
    // The loop variable t is captured by value, since it changes while the threads run. Threads 1
    // and 3 go backwards, so their earlier queries differ from those of threads 0 and 2.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { run(perThread[t], t % 2 == 1); });
    for (auto& t : threads) t.join();
    for (const auto& results : perThread)
        for (size_t i = 0; i < points.size(); ++i) {
            ASSERT_EQ(results[i].d, single[i].d) << i;
            ASSERT_EQ(results[i].out.L, single[i].out.L) << i;
            ASSERT_EQ(results[i].out.a, single[i].out.a) << i;
            ASSERT_EQ(results[i].out.b, single[i].out.b) << i;
        }
}

TEST(qvOctreeGamut, SharedBetweenThreadsWithoutAllocation) {
    Gamut g = MakeGamut(GamutTestSRGB, 10);
    const qvOctreeGamut& octree = *g.octree;
    const std::vector<qvLabTriple> points = GamutTestPointsAround(*g.list, 20, 400, 9);
    struct Result {
        bool inside, crossed;
        qvLabTriple hit, surface;
        double d;
    };
    auto run = [&](std::vector<Result>& results) {
        results.clear();
        for (const qvLabTriple& p : points) {
            // Zeroed first, so that the fields compared later have defined values even where a
            // segment crosses nothing.
            Result r{};
            r.inside = octree.IsInside(p);
            r.crossed = octree.IntersectSegment({50, 0, 0}, p, r.hit);
            qvDeviceCoord device;
            octree.MapToSurface(p, r.surface, device, &r.d);
            results.push_back(r);
        }
    };
    std::vector<Result> single;
    // Besides giving the reference answers, this run creates the calling thread's scratch for the
    // default measure before allocations are counted.
    run(single);
    std::vector<std::vector<Result>> perThread(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { run(perThread[t]); });
    for (auto& t : threads) t.join();
    for (const auto& results : perThread)
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(results[i].inside, single[i].inside);
            EXPECT_EQ(results[i].crossed, single[i].crossed);
            EXPECT_EQ(results[i].hit.a, single[i].hit.a);
            EXPECT_EQ(results[i].d, single[i].d);
        }
    // Inside tests, crossings, closest points (once this thread's scratch
    // exists, by either measure) and the primitives allocate nothing.
    const qvLabTriangle& t = (*g.list)[0];
    qvLabTriple x, y;
    // A second gamut over the same mesh, because the distance measure belongs to the gamut and
    // both measures are used in turn below.
    qvOctreeGamut byDeltaE2000;
    byDeltaE2000.SetSurfaceMesh(octree.GetSurfaceMesh());
    byDeltaE2000.SetDistanceMeasure(qvDistanceMeasurePtr(new qvDeltaE2000Distance));
    qvDeviceCoord device(3);
    double d = 0.0;
    // Warm-up: the first CIEDE2000 queries build what later ones reuse, and that may allocate.
    // Without this pass the count below wouldn't be zero.
    for (const qvLabTriple& p : points) byDeltaE2000.MapToSurface(p, x, device, &d);
    qvBeginCountingAllocations();
    // Gathers the results so that the calls have a visible use. No test macro stands inside the
    // counted loop, as its own allocations could be counted too.
    int sink = 0;
    for (const qvLabTriple& p : points) {
        sink += octree.IsInside(p);
        sink += octree.IntersectSegment({50, 0, 0}, p, x);
        octree.MapToSurface(p, x, device, &d);
        byDeltaE2000.MapToSurface(p, y, device, &d);
        sink += qvTriangleOverlapsBox(t, kLabRootBox);
        sink += qvSegmentHitsBox(kLabRootBox, p, x);
        sink += qvClosestPointOnTriangle(t, p, x) > 0;
        sink += qvClosestPointsOfSegmentAndTriangle(t, p, {0, 0, 0}, x, y) > 0;
        double w[3];
        t.GetBarycentricWeights(p, w);
    }
    const long allocations = qvEndCountingAllocations();
    // Where counting isn't available, a count of zero would prove nothing, so it isn't checked.
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(allocations, 0);
    }
    EXPECT_GT(sink, 0);
}

// The CIEDE2000 search's hue arcs are made by the first such query after
// the mesh is set: first queries racing on four threads, and queries after
// the mesh is set again, answer as a gamut queried on one thread.
TEST(qvOctreeGamut, DeltaE2000FirstQueriesRacingOnThreads) {
    Gamut g = MakeGamut(GamutTestSRGB, 6);
    const std::vector<qvLabTriple> points = GamutTestPointsAround(*g.list, 20, 60, 5);
    const qvDistanceMeasurePtr measure(new qvDeltaE2000Distance);
    auto run = [&](const qvOctreeGamut& octree, std::vector<double>& out) {
        out.clear();
        for (const qvLabTriple& p : points) {
            qvLabTriple x;
            qvDeviceCoord device;
            double d = 0.0;
            octree.MapToSurface(p, x, device, &d);
            out.insert(out.end(), {x.L, x.a, x.b, d});
        }
    };
    // The reference gets its measure before its mesh and the shared gamut the other way round, so
    // equal answers also show that the order of the two calls doesn't matter.
    qvOctreeGamut reference;
    reference.SetDistanceMeasure(measure);
    reference.SetSurfaceMesh(g.octree->GetSurfaceMesh());
    std::vector<double> single;
    run(reference, single);
    // Nothing may query this gamut before the threads start: a single earlier query would build
    // the arcs and leave nothing to race for.
    qvOctreeGamut shared;
    shared.SetSurfaceMesh(g.octree->GetSurfaceMesh());
    shared.SetDistanceMeasure(measure);
    for (int round = 0; round < 2; ++round) {
        // The second round sets the mesh again, which drops the arcs.
        if (round == 1) shared.SetSurfaceMesh(g.octree->GetSurfaceMesh());
        std::vector<std::vector<double>> perThread(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { run(shared, perThread[t]); });
        for (auto& t : threads) t.join();
        // Compares whole vectors of doubles exactly, four values for each point: L, a, b and the
        // distance.
        for (const auto& results : perThread) EXPECT_EQ(results, single) << "round " << round;
    }
}

namespace {
// Lab of RGB by LittleCMS (relative colorimetric, doubles, no optimisation).
struct LcmsRGB {
    cmsHPROFILE rgb = nullptr, lab = nullptr;
    cmsHTRANSFORM toLab = nullptr, toRGB = nullptr;
    explicit LcmsRGB(const char* path) {
        rgb = cmsOpenProfileFromFile(path, "r");
        // A profile that can't be opened leaves every handle null. The caller must check both
        // transforms before calling Lab or RoundTrip.
        if (rgb == nullptr) return;
        // A null white point selects D50, the white of the ICC connection space.
        lab = cmsCreateLab4Profile(nullptr);
        toLab = cmsCreateTransform(rgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, 1, cmsFLAGS_NOOPTIMIZE);
        toRGB = cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_DBL, 1, cmsFLAGS_NOOPTIMIZE);
    }
    ~LcmsRGB() {
        if (toLab) cmsDeleteTransform(toLab);
        if (toRGB) cmsDeleteTransform(toRGB);
        if (lab) cmsCloseProfile(lab);
        if (rgb) cmsCloseProfile(rgb);
    }
    // Converts one colour; the RGB values run from 0 to 1.
    qvLabTriple Lab(double r, double g, double b) const {
        const double in[3] = {r, g, b};
        cmsCIELab out;
        cmsDoTransform(toLab, in, &out, 1);
        return {out.L, out.a, out.b};
    }
    // Tells whether the device can reproduce p. A colour outside the gamut needs RGB beyond 0 to
    // 1, say 1.2; clamping makes that 1.0, so the way back ends at another Lab colour. Coming back
    // within 0.01 counts as inside.
    bool RoundTrip(const qvLabTriple& p) const {
        const cmsCIELab in{p.L, p.a, p.b};
        double rgbOut[3];
        cmsDoTransform(toRGB, &in, rgbOut, 1);
        for (double& c : rgbOut) c = std::clamp(c, 0.0, 1.0);
        const qvLabTriple back = Lab(rgbOut[0], rgbOut[1], rgbOut[2]);
        return Distance2(back, p) <= 1e-4;
    }
};
}  // namespace

// Both gamut objects over real display profiles: inside tests agree with the
// LittleCMS round trip except near the mesh.
TEST(qvOctreeGamut, InsideAgreesWithLittleCMSRoundTrip) {
    for (const char* name : {"sRGB.icc", "AdobeRGB1998.icc", "ECI-RGBv2.icc", "ProPhotoRGB.icc"}) {
        const std::string path = std::string("/usr/share/color/icc/colord/") + name;
        LcmsRGB cms(path.c_str());
        // Skipping returns from the whole test, so the profiles after a missing one aren't tried
        // either.
        if (cms.toLab == nullptr || cms.toRGB == nullptr) GTEST_SKIP() << "profile missing: " << path;
        Gamut g = MakeGamut([&](double r, double gg, double b) { return cms.Lab(r, gg, b); }, 32);
        // Inside tests need no field.
        qvPotentialGamut potential;
        potential.Build(g.octree->GetSurfaceMesh(), false);
        struct Object {
            const char* what;
            const qvGamutObject* gamut;
        };
        // Both objects are reached through their common base, so the same points and limits apply
        // to each. The pointers are borrowed from g and potential, which outlive the loop.
        for (const Object& o : {Object{"octree", g.octree.Get()}, Object{"potential", &potential}}) {
            int disagree = 0, counted = 0;
            double worst = 0.0;
            for (const qvLabTriple& p : GamutTestPointsAround(*g.list, 10, 20000, 17)) {
                // Agreement is settled first, so the slow search over the whole mesh runs only for
                // points in dispute.
                if (o.gamut->IsInside(p) == cms.RoundTrip(p)) {
                    ++counted;
                    continue;
                }
                qvLabTriple x;
                const double d = std::sqrt(GamutTestNearest(*g.list, p, x));
                // Disputes this close to the mesh are left out of both counts, as the flat
                // triangles and the curved true surface differ there anyway.
                if (d <= 0.05) continue;
                ++counted;
                ++disagree;
                worst = std::max(worst, d);
            }
            std::printf("%s, %s: %d of %d points disagree beyond 0.05 of the mesh, at most %.3f from it\n", name,
                        o.what, disagree, counted, worst);
            // A 32-step mesh is a chordal approximation: disagreements stay within its chord error.
            EXPECT_LT(worst, 0.25) << name << " " << o.what << ": " << disagree << " of " << counted;
            // Integer division: with 20000 counted points at most 20 may disagree, with 19990 only
            // 19.
            EXPECT_LE(disagree, counted / 1000) << name << " " << o.what;
        }
    }
}

