// Gamut geometry: building the octree gamut of an sRGB surface mesh, inside
// tests, segment crossings and closest surface points (Euclidean and
// CIEDE2000), and the faces of a CMYK polytope; the surface mesh of a CMYK
// table profile's model.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "GamutGeometry/VoronoiDiagram.h"
#include "GamutGeometry/qvHeightFieldMesh.h"
#include "GamutGeometry/qvOctreeGamut.h"
#include "GamutGeometry/qvPotentialGamut.h"
#include "GamutGeometry/qvQuadricModel.h"
#include "GamutGeometry/qvPolytope.h"
#include "GamutGeometry/qvSurfaceMeshFactory.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "Qorvel/ForwardModels/LutOracle.h"

namespace {

// Converts sRGB values in 0 to 1 to Lab relative to the matrix's own white: each divisor is the
// sum of its row, and the Y row sums to 1. RGB (1, 1, 1) therefore lands on L = 100 with a and b
// at practically 0, with no adaptation to another white.
qvLabTriple BenchSRGB(double r, double g, double b) {
    auto lin = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double R = lin(r), G = lin(g), B = lin(b);
    const double X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / 0.95047;
    const double Y = 0.2126729 * R + 0.7151522 * G + 0.0721750 * B;
    const double Z = (0.0193339 * R + 0.1191920 * G + 0.9503041 * B) / 1.08883;
    // The cube root and the straight line meet at the threshold: 216/24389 gives 6/29 from the
    // first and (8 + 16) / 116 = 6/29 from the second, so the curve has no jump.
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    return {116.0 * f(Y) - 16.0, 500.0 * (f(X) - f(Y)), 200.0 * (f(Y) - f(Z))};
}

// The RGB cube's surface, n x n squares per face, 12 n^2 triangles.
qvSurfaceMeshPtr BenchMesh(int n) {
    qvLabTriangleListPtr list(new qvLabTriangleList);
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // Corners are computed afresh for each square, yet neighbours agree exactly:
                    // at(1, 0) of square i and at(0, 0) of square i + 1 divide the same integer by
                    // n. Edges shared by two cube faces match as well, because n / n is exactly 1,
                    // the value of side.
                    auto at = [&](int di, int dj) {
                        double rgb[3];
                        rgb[axis] = side;
                        // The two running channels follow the fixed one in cyclic order, so that
                        // i, j and the axis form a right-handed set. The winding below depends on
                        // this order.
                        rgb[(axis + 1) % 3] = double(i + di) / n;
                        rgb[(axis + 2) % 3] = double(j + dj) / n;
                        qvDeviceCoord d(3);
                        for (int c = 0; c < 3; ++c) d[c] = rgb[c];
                        // A vertex carries its device values beside its Lab position.
                        return qvLabVertex(BenchSRGB(rgb[0], rgb[1], rgb[2]), d);
                    };
                    qvLabTriangle t1, t2;
                    // Wound so that every normal points outward.
                    if (side == 1) {
                        // In RGB, the edge along i crossed with the diagonal points along the
                        // positive axis, which is outward on the side where the channel is 1.
                        t1.SetVertices(at(0, 0), at(1, 0), at(1, 1));
                        t2.SetVertices(at(0, 0), at(1, 1), at(0, 1));
                    } else {
                        // On the side where the channel is 0, outward is the negative axis, so the
                        // last two vertices of each triangle change places.
                        t1.SetVertices(at(0, 0), at(1, 1), at(1, 0));
                        t2.SetVertices(at(0, 0), at(0, 1), at(1, 1));
                    }
                    list->push_back(t1);
                    list->push_back(t2);
                }
    qvSurfaceMeshPtr mesh(new qvSurfaceMesh);
    mesh->SetTriangles(list);
    return mesh;
}

// Draws Lab points from a box wider than the gamut and, with outsideOnly, rejects those inside
// until count are left. The fixed seed gives the same points on each call with the same arguments
// and surface. Without outsideOnly the gamut is not queried at all.
std::vector<qvLabTriple> BenchPoints(int count, bool outsideOnly, const qvOctreeGamut& gamut) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> L(-5, 105), ab(-110, 110);
    std::vector<qvLabTriple> points;
    while (int(points.size()) < count) {
        // Braces evaluate their elements from left to right, so the draws go to L, a and b in a
        // fixed order; ordinary function arguments would not promise that.
        const qvLabTriple p{L(rng), ab(rng), ab(rng)};
        if (!outsideOnly || !gamut.IsInside(p)) points.push_back(p);
    }
    return points;
}

void BM_OctreeSetSurfaceMesh(benchmark::State& state) {
    const qvSurfaceMeshPtr mesh = BenchMesh(int(state.range(0)));
    qvOctreeGamut gamut;
    // The same gamut object takes the mesh again each time, so all but the first iteration replace
    // a surface that is already set.
    for (auto _ : state) gamut.SetSurfaceMesh(mesh);
    // For n = 32 this is 12 * 32 * 32 = 12288.
    state.counters["triangles"] = double(mesh->triangles->size());
}
BENCHMARK(BM_OctreeSetSurfaceMesh)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_OctreeIsInside(benchmark::State& state) {
    qvOctreeGamut gamut;
    gamut.SetSurfaceMesh(BenchMesh(32));
    const std::vector<qvLabTriple> points = BenchPoints(4096, false, gamut);
    size_t i = 0;
    int inside = 0;
    // The mask wraps the index without a division and works because 4096 is a power of two; a
    // different number of points needs a different mask. Adding up the results keeps the calls
    // from being dropped.
    for (auto _ : state) inside += gamut.IsInside(points[i++ & 4095]);
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OctreeIsInside);

void BM_OctreeIntersectSegment(benchmark::State& state) {
    qvOctreeGamut gamut;
    gamut.SetSurfaceMesh(BenchMesh(32));
    const std::vector<qvLabTriple> points = BenchPoints(4096, true, gamut);
    size_t i = 0;
    qvLabTriple hit;
    // Each segment starts at a mid grey inside the gamut and ends at a point outside it, so there
    // is a surface crossing to find in every query.
    for (auto _ : state) benchmark::DoNotOptimize(gamut.IntersectSegment({50, 0, 0}, points[i++ & 4095], hit));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OctreeIntersectSegment);

// Argument 0: Euclidean; 1: CIEDE2000.
void BM_OctreeMapToSurface(benchmark::State& state) {
    qvOctreeGamut gamut;
    gamut.SetSurfaceMesh(BenchMesh(32));
    // Set after the mesh and before the first query; argument 0 keeps the measure the gamut starts
    // with.
    if (state.range(0) == 1) gamut.SetDistanceMeasure(qvDistanceMeasurePtr(new qvDeltaE2000Distance));
    const std::vector<qvLabTriple> points = BenchPoints(4096, true, gamut);
    size_t i = 0;
    qvLabTriple out;
    qvDeviceCoord device;
    double d = 0.0;
    // The first query by CIEDE2000 after a mesh prepares the search records
    // of its triangles and nodes once; that is left out of the rate.
    gamut.MapToSurface(points[4095], out, device, &d);
    for (auto _ : state) {
        gamut.MapToSurface(points[i++ & 4095], out, device, &d);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OctreeMapToSurface)->Arg(0)->Arg(1);

void BM_PotentialGamutBuild(benchmark::State& state) {
    const qvSurfaceMeshPtr mesh = BenchMesh(int(state.range(0)));
    qvPotentialGamut gamut;
    for (auto _ : state) gamut.SetSurfaceMesh(mesh);
    state.counters["triangles"] = double(mesh->triangles->size());
}
BENCHMARK(BM_PotentialGamutBuild)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_PotentialGamutMapToSurface(benchmark::State& state) {
    const qvSurfaceMeshPtr mesh = BenchMesh(32);
    qvOctreeGamut octree;
    // The octree serves only to pick the points outside the gamut. With the same mesh and seed as
    // BM_OctreeMapToSurface, both benchmarks map the same points, and their rates can be set side
    // by side.
    octree.SetSurfaceMesh(mesh);
    qvPotentialGamut gamut;
    gamut.SetSurfaceMesh(mesh);
    const std::vector<qvLabTriple> points = BenchPoints(4096, true, octree);
    size_t i = 0;
    qvLabTriple out;
    qvDeviceCoord device;
    double d = 0.0;
    for (auto _ : state) {
        gamut.MapToSurface(points[i++ & 4095], out, device, &d);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PotentialGamutMapToSurface);

// One evaluation of the potential gamut's field (the 80-face mesh its build
// makes of the bench gamut), at points around the gamut.
void BM_PotentialGamutField(benchmark::State& state) {
    // The library may call this function several times while it looks for a suitable iteration
    // count. The static object and the test for an empty mesh keep the build to the first call.
    static qvPotentialGamut gamut;
    if (gamut.GetSurfaceMesh().IsEmpty()) gamut.SetSurfaceMesh(BenchMesh(32));
    std::vector<qvPoint3> points;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ab(-120.0, 120.0), L(0.0, 100.0);
    // The coordinates are in the order a, b, L, unlike qvLabTriple, which starts with L.
    for (int i = 0; i < 1024; ++i) points.push_back(qvPoint3{ab(rng), ab(rng), L(rng)});
    size_t i = 0;
    float omega = 0.0f;
    for (auto _ : state) {
        // Both the returned field and the solid angle written to omega are marked as used, so the
        // compiler must keep the work for each.
        benchmark::DoNotOptimize(gamut.potential.GetFieldAndSolidAngle(points[i++ & 1023], omega));
        benchmark::DoNotOptimize(omega);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PotentialGamutField);

void BM_HeightFieldMesh(benchmark::State& state) {
    const qvSurfaceMeshPtr mesh = BenchMesh(32);
    std::vector<qvTriangle3> out;
    for (auto _ : state) {
        // Clearing empties the vector but keeps its capacity, so later iterations can reuse the
        // storage.
        out.clear();
        BuildHeightFieldMesh(*mesh->triangles, out);
    }
    state.counters["triangles"] = double(out.size());
}
BENCHMARK(BM_HeightFieldMesh)->Unit(benchmark::kMillisecond);

// The same mesh indexed on the raster, as the potential gamut's build takes it.
void BM_HeightFieldMeshIndexed(benchmark::State& state) {
    const qvSurfaceMeshPtr mesh = BenchMesh(32);
    std::vector<qvPoint3> vertices;
    std::vector<uint32_t> indices;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    for (auto _ : state) BuildHeightFieldMeshIndexed(*mesh->triangles, vertices, indices, edges);
    // Three indices make a face.
    state.counters["faces"] = double(indices.size() / 3);
    state.counters["edges"] = double(edges.size());
}
BENCHMARK(BM_HeightFieldMeshIndexed)->Unit(benchmark::kMillisecond);

// The height-field mesh simplified to the potential gamut's 80 faces.
void BM_HeightFieldSimplify(benchmark::State& state) {
    const qvSurfaceMeshPtr mesh = BenchMesh(32);
    std::vector<qvTriangle3> field, out;
    // Built once outside the loop, so only the simplification is timed.
    BuildHeightFieldMesh(*mesh->triangles, field);
    for (auto _ : state) {
        // A new model for each iteration, so that simplification starts from the full height field
        // and not from the 80 faces of the iteration before. Its construction and the copy out to
        // triangles are part of the time.
        qvQuadricModel model(field);
        model.Simplify(80, qvCountedPointer<qvProgressFunction>());
        model.GetTriangles(out);
    }
    state.counters["faces"] = double(out.size());
}
// The iteration count is fixed at one, so the library does not repeat the run to reach its minimum
// time.
BENCHMARK(BM_HeightFieldSimplify)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PolytopeFaces(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    qvPolytopeBounds bounds(n);
    // Limits the sum of the channels to three quarters of its maximum: 3.0 for four channels, the
    // same limit as in the CMYK mesh benchmark, and 5.25 for seven.
    bounds.sumLimit = 0.75 * n;
    for (auto _ : state) {
        // The constructor does the work being timed; the faces can be read as soon as it returns.
        qvPolytope polytope(bounds);
        benchmark::DoNotOptimize(polytope.faces.data());
    }
}
BENCHMARK(BM_PolytopeFaces)->Arg(4)->Arg(7);

// The surface mesh of Ghostscript's CMYK table profile at a total ink limit
// of 300 %: polytope faces, device sampling and the model's Lab at every vertex.
void BM_CMYKTableModelMesh(benchmark::State& state) {
    std::ifstream in("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
    if (!in) {
        // Marks the benchmark as skipped with a message, so a machine without the profile can
        // still run the others.
        state.SkipWithError("default_cmyk.icc is missing");
        return;
    }
    // The parentheses around the first iterator matter: without them the line would declare a
    // function instead of a vector.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading the profile and building the model happen once, before timing starts.
    const qvForwardModelPtr model(new qvLutAtoBForwardModel(*LutOracleRead(bytes), 1));
    // Four channels from 0 to 1 each, with their sum limited to 3.0, which is the 300 % of ink.
    const qvPolytopeBoundsPtr bounds(new qvPolytopeBounds({0, 0, 0, 0}, {1, 1, 1, 1}, 4, 3.0));
    size_t triangles = 0;
    for (auto _ : state) {
        // The mesh goes out of scope with each iteration, so letting go of it is timed too.
        const qvSurfaceMeshPtr mesh = qvSurfaceMeshFactory::CreateSurfaceMesh(model, bounds);
        triangles = mesh->triangles->size();
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_CMYKTableModelMesh)->Unit(benchmark::kMillisecond);

// Random sites in the unit square from a fixed seed, so VoronoiDiagram and Qhull work on identical
// input.
std::vector<qvPlanePoint> BenchSites() {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<qvPlanePoint> sites;
    for (int i = 0; i < 2415; ++i) sites.push_back({u(rng), u(rng), -1});
    return sites;
}

void BM_VoronoiGenerate(benchmark::State& state) {
    const std::vector<qvPlanePoint> sites = BenchSites();
    VoronoiDiagram diagram;
    for (auto _ : state) {
        // The bounds 0 to 1 in both directions match the range the sites are drawn from. The
        // diagram object is reused between iterations.
        diagram.Generate(sites, 0, 1, 0, 1, 0);
        benchmark::DoNotOptimize(diagram.triangles.data());
    }
    state.counters["triangles"] = double(diagram.triangles.size());
}
BENCHMARK(BM_VoronoiGenerate)->Unit(benchmark::kMicrosecond);

// The peer: Qhull's Delaunay triangulation of the same sites.
void BM_QhullDelaunay(benchmark::State& state) {
    const std::vector<qvPlanePoint> sites = BenchSites();
    std::vector<coordT> coords;
    // Qhull takes a flat array of x, y pairs, so the third member of each site is left out.
    for (const auto& p : sites) coords.insert(coords.end(), {p.x, p.y});
    // A writable array, because the library takes the command as a non-const char pointer. The d
    // asks for the Delaunay triangulation, and Qt for triangulated facets.
    char options[] = "qhull d Qt Qbb Qz";
    for (auto _ : state) {
        qhT qhStorage;
        qhT* qh = &qhStorage;
        // The state lives on the stack with undefined contents, so it must be cleared before
        // qh_new_qhull sees it.
        qh_zero(qh, stderr);
        // Qhull takes a pointer it may write through, so each iteration gets its own copy and
        // coords stays as it was. The copy is inside the timed region.
        std::vector<coordT> work = coords;
        // False tells Qhull that the points were not handed over for it to free; the vector keeps
        // ownership and must outlive the calls below.
        qh_new_qhull(qh, 2, int(sites.size()), work.data(), False, options, nullptr, stderr);
        benchmark::DoNotOptimize(qh->num_facets);
        // Release takes two steps: this one frees the long memory blocks, and qh_memfreeshort
        // frees the short ones. Leaving out either would leak in every iteration.
        qh_freeqhull(qh, !qh_ALL);
        int curlong = 0, totlong = 0;
        qh_memfreeshort(qh, &curlong, &totlong);
    }
}
BENCHMARK(BM_QhullDelaunay)->Unit(benchmark::kMicrosecond);

}  // namespace
