/*
 * Tests the potential gamut at three levels: its settings and refusals, the searches of its
 * triangle tree on triangles small enough to work out by hand, and whole cube meshes checked
 * against an octree gamut and plain loops over the triangle list. A helper makes the mesh and the
 * gamut together, so expected values come from the same triangles the gamut was built on. Mapping
 * needs the potential field, so the mapping tests share gamuts that have one, while the crossing
 * tests build without it. The last test queries one gamut from four threads and compares the
 * results with a single-threaded run.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <thread>

#include "GamutGeometry/qvOctreeGamut.h"
#include "GamutGeometry/qvPotentialGamut.h"
#include "qvAllocationCounter.h"
#include "qvGamutTestMeshes.h"
#include "qvTestSupport.h"

namespace {
// The root is not taken, so limits compared with this are squares too: 1e-16 here stands for a
// distance of 1e-8.
double PotentialGamutTestDistance2(const qvLabTriple& x, const qvLabTriple& y) {
    return (x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b);
}

// The list is kept beside the gamut because the tests search it themselves and index into it.
struct PotentialGamutTestGamut {
    qvLabTriangleListPtr list;
    qvCountedPointer<qvPotentialGamut> gamut;
};

// With field false the gamut can still answer inside and crossing queries, but mapping is refused
// with code 24. The mesh check is an EXPECT, so a bad mesh marks the calling test as failed and
// the build still goes on.
PotentialGamutTestGamut PotentialGamutTestMake(const qvRGBToLab& f, int n, bool field = true) {
    PotentialGamutTestGamut g;
    g.list = GamutTestCubeMesh(f, n);
    EXPECT_EQ(GamutTestCheckMesh(*g.list, true), "");
    g.gamut = qvCountedPointer<qvPotentialGamut>(new qvPotentialGamut);
    g.gamut->Build(GamutTestMesh(g.list), field);
    return g;
}

// The potential gamuts with a field that several tests map onto, built once
// (each build re-meshes and simplifies a height field of some 10^5 triangles),
// each only when a test first asks for it.
const PotentialGamutTestGamut& PotentialGamutTestShared(bool wide) {
    if (wide) {
        // A local static is built when control first reaches its declaration, so this one stays
        // inside the branch; placed above the if, it would be built for sRGB requests as well.
        static const PotentialGamutTestGamut widened = PotentialGamutTestMake(GamutTestWide, 8);
        return widened;
    }
    static const PotentialGamutTestGamut srgb = PotentialGamutTestMake(GamutTestSRGB, 8);
    return srgb;
}

// How far device values are from those interpolated over the mesh at y (the
// mesh's device values are continuous, so any nearest triangle will do).
double PotentialGamutTestDeviceError(const qvLabTriangleList& list, const GamutTestNearestFinder& finder,
                                     const qvLabTriple& y, const qvDeviceCoord& device) {
    // A wrong channel count returns a huge error, which fails any limit used here and keeps the
    // loop below from reading channels that are not there.
    if (device.GetNumChannels() != 3) return 1e300;
    qvLabTriple x;
    size_t index = 0;
    // The index refers to the list the finder was made from, so list and finder must belong
    // together.
    finder.Nearest(y, x, &index);
    const qvLabTriangle* nearest = &list[index];
    double w[3], error = 0.0;
    // The expected value is the weighted mean of the corner values: weights 0.5, 0.5, 0 on corner
    // values 0, 1, 1 give 0.5, so a device value of 0.6 counts as an error of 0.1. The largest
    // error of the three channels is returned.
    nearest->GetBarycentricWeights(y, w);
    for (uint32_t c = 0; c < 3; ++c)
        error = std::max(error, std::fabs(device[c] - (w[0] * nearest->vertices[0].deviceCoord[c] +
                                                       w[1] * nearest->vertices[1].deviceCoord[c] +
                                                       w[2] * nearest->vertices[2].deviceCoord[c])));
    return error;
}

// The triangle lies flat at lightness L with its right angle at (a0, b0). With size 10 at the
// origin, a point is over it when a and b are not negative and a + b is at most 10: (1, 1) is over
// it, (12, 1) is not.
qvLabTriangle PotentialGamutTestTriangle(double L, double a0, double b0, double size) {
    qvLabTriangle t;
    t.SetVertices(qvLabVertex(qvLabTriple{L, a0, b0}), qvLabVertex(qvLabTriple{L, a0 + size, b0}),
                  qvLabVertex(qvLabTriple{L, a0, b0 + size}));
    return t;
}
}  // namespace

TEST(qvPotentialGamut, DefaultsSettingsAndRefusals) {
    qvPotentialGamut gamut;
    EXPECT_EQ(gamut.stepWeights[0], 2.5);
    EXPECT_EQ(gamut.stepWeights[1], 5.0);
    EXPECT_EQ(gamut.stepWeights[2], 5.0);
    EXPECT_EQ(gamut.GetStepSize(), 0.005);
    EXPECT_EQ(gamut.attempts, 4u);
    EXPECT_EQ(gamut.insideStepLimit, 96u);
    EXPECT_EQ(gamut.stepLimit, 200u);
    EXPECT_EQ(gamut.diagonal, 384.0);
    EXPECT_TRUE(gamut.fieldBuilt);
    EXPECT_EQ(gamut.maxDepth, 8u);
    EXPECT_EQ(gamut.maxTriangles, 20u);
    EXPECT_TRUE(gamut.GetDistanceMeasure().IsEmpty());
    gamut.SetDistanceMeasure(qvDistanceMeasurePtr(new qvDeltaE2000Distance));
    // The measure just passed in does not show up: the getter stays empty.
    EXPECT_TRUE(gamut.GetDistanceMeasure().IsEmpty());
    // Default lightness profile: 0.5 below L* 5, 1 at 50, 1.5 above 95.
    EXPECT_DOUBLE_EQ(gamut.lightnessProfile.Evaluate(2.0), 0.5);
    EXPECT_DOUBLE_EQ(gamut.lightnessProfile.Evaluate(50.0), 1.0);
    EXPECT_DOUBLE_EQ(gamut.lightnessProfile.Evaluate(97.0), 1.5);

    gamut.SetAttractors(-1.0, {{50, 0, 0}}, 2.0, {});
    // The stored weights are not the arguments themselves: -1 reads back as 0, and 2 reads back as
    // 1000.
    EXPECT_EQ(gamut.firstWeight, 0.0);
    EXPECT_EQ(gamut.secondWeight, 1000.0);
    EXPECT_EQ(gamut.firstPointSet.size(), 1u);
    const double w[3] = {1, 2, 3};
    gamut.SetStepWeights(w, 2.0);
    // The second argument scales the weights: 3 * 2 = 6.
    EXPECT_EQ(gamut.stepWeights[2], 6.0);
    gamut.SetTraceParameters(0, 5, 7, -0.25);
    EXPECT_EQ(gamut.attempts, 0u);
    // A negative step is stored by its size, so -0.25 reads back as 0.25. Zero attempts are
    // accepted too, unlike zero steps in the table below.
    EXPECT_EQ(gamut.GetStepSize(), 0.25);

    qvLabTriple out;
    qvDeviceCoord device;
    struct Refusal {
        const char* what;
        std::function<void()> call;
        int32_t code;
    };
    // The lambdas hold references and run in the loop below, so they act on the gamut as the calls
    // above left it.
    const Refusal refusals[] = {
        {"triangles without a mesh", [&] { gamut.GetTriangles(); }, 24},
        {"map without a mesh", [&] { gamut.MapToSurface({50, 0, 0}, out, device, nullptr); }, 24},
        {"empty mesh", [&] { gamut.Build(qvSurfaceMeshPtr(), true); }, 28},
        {"h = 0", [&] { gamut.SetTraceParameters(1, 1, 1, 0.0); }, 27},
        {"no inside steps", [&] { gamut.SetTraceParameters(1, 0, 1, 0.1); }, 27},
        {"no steps", [&] { gamut.SetTraceParameters(1, 1, 0, 0.1); }, 27},
        {"one knot", [&] { gamut.SetLightnessProfile({1.0}, {1.0}); }, 27},
        {"knots not increasing", [&] { gamut.SetLightnessProfile({0.0, 50.0, 40.0}, {1, 1, 1}); }, 27},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(Failure(r.call).first, r.code) << r.what;
    // The refused calls passed steps of 0.0 and 0.1, yet the earlier 0.25 is still there: a
    // refusal must not leave settings half changed.
    EXPECT_EQ(gamut.GetStepSize(), 0.25);
    // Without a mesh these two queries answer false, where GetTriangles and MapToSurface throw.
    EXPECT_FALSE(gamut.IsInside({50, 0, 0}));
    EXPECT_FALSE(gamut.IntersectSegment({50, 0, 0}, {50, 100, 0}, out));
    // Lengths that differ give the default profile back.
    gamut.SetLightnessProfile({0.0, 100.0}, {2.0});
    // The one value offered was 2.0, so 1.0 at L* 50 has to come from the default profile.
    EXPECT_DOUBLE_EQ(gamut.lightnessProfile.Evaluate(50.0), 1.0);

    // Without the field the tree answers, mapping does not.
    PotentialGamutTestGamut g = PotentialGamutTestMake(GamutTestSRGB, 4, false);
    EXPECT_TRUE(g.gamut->IsInside({50, 0, 0}));
    EXPECT_EQ(Failure([&] { g.gamut->MapToSurface({50, 0, 0}, out, device, nullptr); }).first, 24);
    // Corners that are not finite are refused before anything changes.
    qvLabTriangleListPtr bad(new qvLabTriangleList(*g.list));
    (*bad)[3].SetVertex(0, qvLabVertex(qvLabTriple{0, INFINITY, 0}));
    EXPECT_EQ(Failure([&] { g.gamut->Build(GamutTestMesh(bad), true); }).first, 29);
    EXPECT_TRUE(g.gamut->IsInside({50, 0, 0}));
}

TEST(qvPotentialGamutNode, SearchesKeepTheNearestAndTheFirst) {
    // Two parallel squares' worth of triangles at L* 40 and 60, and a twin of
    // the lower triangle at the same place.
    qvLabTriangleList list = {PotentialGamutTestTriangle(40, 0, 0, 10), PotentialGamutTestTriangle(60, 0, 0, 10),
                              PotentialGamutTestTriangle(40, 0, 0, 10)};
    // The tree is given pointers into the list, so the list must stay in place while the tree is
    // in use. It also lets a hit be identified by address, which is how the twin list[2] is told
    // from list[0].
    qvPotentialGamutNode tree(kLabRootBox, 8, 20);
    for (const auto& t : list) tree.Insert(&t);
    tree.ClassifyLeaves();
    qvLabTriple point{-1, -1, -1};
    const qvLabTriangle* hit = nullptr;
    // Crossing twice: the crossing nearer to the start; ties keep the first.
    EXPECT_DOUBLE_EQ(tree.FindFirstCrossing({80, 1, 1}, {20, 1, 1}, point, &hit, DBL_MAX), 400.0);
    EXPECT_EQ(hit, &list[1]);
    EXPECT_DOUBLE_EQ(tree.FindFirstCrossing({20, 1, 1}, {80, 1, 1}, point, &hit, DBL_MAX), 400.0);
    EXPECT_EQ(hit, &list[0]);
    EXPECT_EQ(point.L, 40.0);
    // Starting on a triangle does not report it.
    EXPECT_DOUBLE_EQ(tree.FindFirstCrossing({40, 1, 1}, {80, 1, 1}, point, &hit, DBL_MAX), 400.0);
    EXPECT_EQ(hit, &list[1]);
    // A better value already known leaves the outputs alone.
    hit = nullptr;
    // The crossing would cost 400, more than the 100 already known, so the bound itself comes back
    // unchanged.
    EXPECT_EQ(tree.FindFirstCrossing({20, 1, 1}, {80, 1, 1}, point, &hit, 100.0), 100.0);
    EXPECT_EQ(hit, nullptr);
    // The nearest point is the corner (10, 0) of the lower triangle: 5 squared in L* plus 10
    // squared + 1 squared in the plane. The upper triangle is 15 away in L* and loses.
    EXPECT_DOUBLE_EQ(tree.FindClosestPoint({45, 20, 1}, point, &hit, DBL_MAX), 25.0 + 101.0);
    EXPECT_EQ(hit, &list[0]);
    // The segment's ends are each 5 from a triangle in L*, so both triangles cost 25 + 2 squared +
    // 1 squared = 30. The tie goes to the triangle inserted first, and the point returned lies on
    // the triangle, not on the segment.
    EXPECT_DOUBLE_EQ(tree.FindClosestToSegment({45, 12, 1}, {55, 12, 1}, point, &hit, DBL_MAX), 5.0 + 25.0);
    EXPECT_EQ(point.L, 40.0);

    qvPotentialGamutNode empty(kLabRootBox, 8, 20);
    empty.ClassifyLeaves();
    // Values no search would produce here, so that a write by an empty tree shows up below.
    point = {-1, -1, -1};
    hit = nullptr;
    EXPECT_EQ(empty.FindFirstCrossing({0, 0, 0}, {100, 0, 0}, point, &hit, DBL_MAX), DBL_MAX);
    EXPECT_EQ(empty.FindClosestPoint({0, 0, 0}, point, &hit, DBL_MAX), DBL_MAX);
    EXPECT_EQ(empty.FindClosestToSegment({0, 0, 0}, {100, 0, 0}, point, &hit, DBL_MAX), DBL_MAX);
    EXPECT_EQ(point.L, -1.0);
    EXPECT_EQ(hit, nullptr);
}

TEST(qvPotentialGamut, InsideCrossingsAndBoundaryPointsOnTestMeshes) {
    for (const qvRGBToLab& f : {qvRGBToLab(GamutTestSRGB), qvRGBToLab(GamutTestWide)}) {
        PotentialGamutTestGamut g = PotentialGamutTestMake(f, 10, false);
        qvOctreeGamut octree;
        octree.SetSurfaceMesh(GamutTestMesh(g.list));
        const qvPotentialGamut& gamut = *g.gamut;
        const GamutTestNearestFinder nearest(*g.list);
        // A wide mesh grows the root box; the smallest cell keeps its size.
        EXPECT_EQ(gamut.SmallestHalfSize().L, 0.25);
        for (const qvLabTriple& p : GamutTestPointsAround(*g.list, 20, 3000, 41)) {
            qvLabTriple x;
            // Points practically on the surface are skipped, since rounding may put them on either
            // side and the two gamuts could then differ without either being wrong.
            if (nearest.Nearest(p, x) < 1e-12) continue;
            ASSERT_EQ(gamut.IsInside(p), octree.IsInside(p)) << p.L << " " << p.a << " " << p.b;
            qvLabTriple hit, expected;
            ASSERT_EQ(gamut.IntersectSegment({50, 0, 0}, p, hit), octree.IntersectSegment({50, 0, 0}, p, expected));
        }
        // The outermost crossing on the ray from a through b.
        for (const qvLabTriple& b : GamutTestPointsAround(*g.list, 10, 200, 42)) {
            const qvLabTriple a{50, 1, 2};
            qvLabTriple y;
            qvDeviceCoord device;
            ASSERT_TRUE(gamut.FindOuterBoundaryPoint(a, b, y, device));
            double farthest = -1;
            qvLabTriple expected;
            const double len = std::sqrt(PotentialGamutTestDistance2(a, b));
            // A point 1000 units from a in the direction of b, so that crossings beyond b count
            // too. If b is 100 away, the difference is scaled by 10.
            const qvLabTriple far{a.L + (b.L - a.L) * 1000 / len, a.a + (b.a - a.a) * 1000 / len,
                                  a.b + (b.b - a.b) * 1000 / len};
            for (const auto& t : *g.list) {
                qvLabTriple x;
                if (qvIntersectSegmentTriangle(t, a, far, x) && PotentialGamutTestDistance2(x, a) > farthest)
                    farthest = PotentialGamutTestDistance2(x, a), expected = x;
            }
            // The limit is squared like the distance: at 100 units from a it is about 1e-8, or
            // 1e-4 in distance. If the loop found no crossing, farthest is still -1, the limit is
            // negative and the check fails.
            EXPECT_LT(PotentialGamutTestDistance2(y, expected), 1e-16 + 1e-12 * farthest);
            EXPECT_LT(PotentialGamutTestDeviceError(*g.list, nearest, y, device), 1e-9);
        }
        qvLabTriple y;
        // It starts with two channels so that the check below can tell a cleared result from an
        // untouched one.
        qvDeviceCoord device(2);
        EXPECT_FALSE(gamut.FindOuterBoundaryPoint({500, 500, 500}, {600, 600, 600}, y, device));
        EXPECT_EQ(device.GetNumChannels(), 0u);
    }
}

// One case per test gamut (each builds its own potential gamut): the two
// spread over the shards.
class qvPotentialGamutOnTestGamut : public ::testing::TestWithParam<bool> {};

TEST_P(qvPotentialGamutOnTestGamut, MappedColoursLieOnTheSurface) {
    const bool wide = GetParam();
    const PotentialGamutTestGamut& g = PotentialGamutTestShared(wide);
    const qvPotentialGamut& gamut = *g.gamut;
    const GamutTestNearestFinder nearest(*g.list);
    int outside = 0;
    for (const qvLabTriple& p : GamutTestPointsAround(*g.list, 30, 300, 43)) {
        qvLabTriple y, x;
        qvDeviceCoord device;
        // A squared distance cannot be -1, so a value left unset fails the comparison below.
        double d = -1;
        gamut.MapToSurface(p, y, device, &d);
        // This holds for inside colours as well: they too are moved onto the surface, not returned
        // as they are.
        EXPECT_LT(nearest.Nearest(y, x), 1e-18) << p.L << " " << p.a << " " << p.b;
        EXPECT_DOUBLE_EQ(d, PotentialGamutTestDistance2(p, y));
        EXPECT_LT(PotentialGamutTestDeviceError(*g.list, nearest, y, device), 1e-9);
        outside += !gamut.IsInside(p);
    }
    // Guards the sample itself: without enough outside colours the loop would hardly test mapping
    // from outside.
    EXPECT_GT(outside, 100);
    // The field pulls an outside colour inward: the mapped colour of a
    // colour far beyond the red corner is not farther from it than the
    // colour itself is from the surface's far side.
    qvLabTriple y;
    gamut.MapToSurface(qvLabTriple{50, 150, 100}, y, nullptr);
    EXPECT_FALSE(gamut.IsInside({50, 150, 100}));
    // The limit is the squared distance from the grey {50, 0, 0}: 150 squared + 100 squared =
    // 32500.
    EXPECT_LT(PotentialGamutTestDistance2(y, {50, 150, 100}), PotentialGamutTestDistance2({50, 0, 0}, {50, 150, 100}));
    // A colour that is not finite is refused.
    EXPECT_EQ(Failure([&] { gamut.MapToSurface(qvLabTriple{NAN, 0, 0}, y, nullptr); }).first, 29);
}

INSTANTIATE_TEST_SUITE_P(Gamuts, qvPotentialGamutOnTestGamut, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "SRGB"; });

TEST(qvPotentialGamut, SharedBetweenThreadsWithoutAllocation) {
    const PotentialGamutTestGamut& g = PotentialGamutTestShared(false);
    const qvPotentialGamut& gamut = *g.gamut;
    const std::vector<qvLabTriple> points = GamutTestPointsAround(*g.list, 20, 200, 44);
    struct Result {
        bool inside, crossed;
        qvLabTriple hit, surface;
        double d;
    };
    // Results go to the caller's vector, so threads running this share just the gamut and the
    // points, which they read.
    auto run = [&](std::vector<Result>& results) {
        results.clear();
        for (const qvLabTriple& p : points) {
            // Zeroed because hit may stay unwritten when nothing is crossed; the comparison of
            // hit.a below would otherwise read leftover values.
            Result r{};
            r.inside = gamut.IsInside(p);
            r.crossed = gamut.IntersectSegment({50, 0, 0}, p, r.hit);
            gamut.MapToSurface(p, r.surface, &r.d);
            results.push_back(r);
        }
    };
    std::vector<Result> single;
    run(single);
    // Sized before the threads start, so the elements they write to do not move.
    std::vector<std::vector<Result>> perThread(4);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { run(perThread[t]); });
    for (auto& t : threads) t.join();
    for (const auto& results : perThread)
        for (size_t i = 0; i < points.size(); ++i) {
            // Exact equality, without tolerance: the same query on the same gamut must give the
            // same bits on any thread.
            EXPECT_EQ(results[i].inside, single[i].inside);
            EXPECT_EQ(results[i].crossed, single[i].crossed);
            EXPECT_EQ(results[i].hit.a, single[i].hit.a);
            EXPECT_EQ(results[i].surface.L, single[i].surface.L);
            EXPECT_EQ(results[i].d, single[i].d);
        }
    qvLabTriple x;
    float omega = 0.0f;
    // The threads are joined and the points already stored, so what is counted comes from the
    // three queries in the loop. MapToSurface is not among them.
    qvBeginCountingAllocations();
    int sink = 0;
    for (const qvLabTriple& p : points) {
        sink += gamut.IsInside(p);
        sink += gamut.IntersectSegment({50, 0, 0}, p, x);
        // The field takes its coordinates in the order a, b, L, not L, a, b.
        sink += gamut.potential.GetFieldAndSolidAngle({p.a, p.b, p.L}, omega).x > 0;
    }
    // Counting ends before the checks, which may allocate themselves.
    const long allocations = qvEndCountingAllocations();
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(allocations, 0);
    }
    // Using the sum keeps the compiler from dropping the calls whose allocations were counted.
    EXPECT_GT(sink, 0);
}
