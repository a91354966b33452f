// Builds an octree gamut and a potential gamut from triangles whose corners come from the fuzzer
// (not-a-number, infinite, huge and degenerate values included) and queries
// it: every outcome must be an answer or an engine exception, never a crash,
// a hang or a read outside the mesh.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "GamutGeometry/qvOctreeGamut.h"
#include "GamutGeometry/qvPotentialGamut.h"
#include "Utilities/qvException.h"

namespace {
double Coordinate(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return 1e300;
    case 3: return in.ConsumeFloatingPoint<double>();
    default: return in.ConsumeIntegral<int16_t>() / 100.0;
    }
}

qvLabTriple Point(FuzzedDataProvider& in) {
    const double L = Coordinate(in), a = Coordinate(in), b = Coordinate(in);
    return {L, a, b};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    qvLabTriangleListPtr list(new qvLabTriangleList);
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 48);
    for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        qvLabTriangle t;
        qvDeviceCoord d(in.ConsumeIntegralInRange<uint32_t>(0, 3));
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) d[c] = in.ConsumeFloatingPoint<double>();
        const qvLabTriple p0 = Point(in);
        // Repeated corners give degenerate triangles.
        const qvLabTriple p1 = in.ConsumeBool() ? p0 : Point(in);
        const qvLabTriple p2 = in.ConsumeBool() ? p1 : Point(in);
        t.SetVertices(qvLabVertex(p0, d), qvLabVertex(p1, d), qvLabVertex(p2, d));
        list->push_back(t);
    }
    try {
        qvSurfaceMeshPtr mesh(new qvSurfaceMesh);
        mesh->SetTriangles(list);
        qvOctreeGamut gamut;
        gamut.SetSurfaceMesh(mesh);
        if (in.ConsumeBool()) gamut.SetDistanceMeasure(qvDistanceMeasurePtr(new qvDeltaE2000Distance));
        for (int q = 0; q < 8 && in.remaining_bytes() > 0; ++q) {
            const qvLabTriple p = Point(in), r = Point(in);
            qvLabTriple out;
            qvDeviceCoord device;
            double d = 0.0;
            (void)gamut.IsInside(p);
            (void)gamut.IntersectSegment(p, r, out);
            try {
                gamut.MapToSurface(p, out, device, &d);
            } catch (const qvException&) {
            }
        }
    } catch (const qvException&) {
    }
    // The potential gamut on the same triangles, with short traces so that a
    // run stays quick. Its field re-meshes the surface as a height field over
    // a 513 x 513 raster of a*b* and simplifies it, some seconds under the
    // sanitizers for a surface over the whole raster: the field is built only
    // for surfaces within a 24 x 24 square of a*b*.
    double loA = 1e300, hiA = -1e300, loB = 1e300, hiB = -1e300;
    for (const qvLabTriangle& t : *list)
        for (const qvLabVertex& v : t.vertices) {
            loA = std::min(loA, v.lab.a), hiA = std::max(hiA, v.lab.a);
            loB = std::min(loB, v.lab.b), hiB = std::max(hiB, v.lab.b);
        }
    const bool small = hiA - loA <= 24.0 && hiB - loB <= 24.0;
    try {
        qvSurfaceMeshPtr mesh(new qvSurfaceMesh);
        mesh->SetTriangles(list);
        qvPotentialGamut gamut;
        gamut.SetTraceParameters(in.ConsumeIntegralInRange<uint32_t>(0, 3),
                                 in.ConsumeIntegralInRange<uint32_t>(1, 8),
                                 in.ConsumeIntegralInRange<uint32_t>(1, 16), Coordinate(in));
        gamut.Build(mesh, in.ConsumeBool() && small);
        for (int q = 0; q < 4 && in.remaining_bytes() > 0; ++q) {
            const qvLabTriple p = Point(in), r = Point(in);
            qvLabTriple out;
            qvDeviceCoord device;
            double d = 0.0;
            (void)gamut.IsInside(p);
            (void)gamut.IntersectSegment(p, r, out);
            (void)gamut.FindOuterBoundaryPoint(p, r, out, device);
            try {
                gamut.MapToSurface(p, out, device, &d);
            } catch (const qvException&) {
            }
        }
    } catch (const qvException&) {
    }
    return 0;
}
