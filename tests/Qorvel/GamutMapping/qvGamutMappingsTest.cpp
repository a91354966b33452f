// The gamut mappings on an analytic gamut: a cylinder around the grey axis,
// L* 0 to 100, whose surface points and crossings are known exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "GamutMapping/qvGamutObjectMapping.h"
#include "GamutMapping/qvPotentialWellGamutMapping.h"
#include "GamutMapping/qvSmoothedMinDistanceMapping.h"
#include "GamutMapping/qvSoftShellGamutMapping.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// Stands in for a real gamut with answers in closed form. A blind one reports no crossing for any
// segment, while IsInside and MapToSurface work as usual, which leads the mappings into their
// fallback paths.
class MappingsTestCylinder : public qvGamutObject {
public:
    explicit MappingsTestCylinder(double radiusIn, bool blindIn = false) : radius(radiusIn), blind(blindIn) {
        // One triangle spanning the cylinder's box: what the mappings read of
        // the surface list.
        list = qvLabTriangleListPtr(new qvLabTriangleList(1));
        (*list)[0].SetVertices(qvLabVertex({0, radius, radius}), qvLabVertex({100, -radius, -radius}),
                               qvLabVertex({50, radius, -radius}));
    }
    const qvCountedPointer<qvDistanceMeasure>& GetDistanceMeasure() const override { return measure; }
    void SetDistanceMeasure(const qvCountedPointer<qvDistanceMeasure>& m) override { measure = m; }
    const qvLabTriangleListPtr& GetTriangles() const override { return list; }
    double GetStepSize() const override { return 1.0; }
    // There is no mesh, and setting one has no effect, so the mappings under test have to work
    // without it.
    qvSurfaceMeshPtr GetSurfaceMesh() const override { return qvSurfaceMeshPtr(); }
    void SetSurfaceMesh(const qvSurfaceMeshPtr&) override {}
    // The surface counts as inside: at radius 60, a colour with a = 60 and b = 0 is inside, and
    // one has to go slightly beyond to be mapped.
    bool IsInside(const qvLabTriple& p) const override {
        return p.L >= 0 && p.L <= 100 && std::hypot(p.a, p.b) <= radius;
    }
    // The first crossing after from (side or caps).
    bool IntersectSegment(const qvLabTriple& p, const qvLabTriple& q, qvLabTriple& hit) const override {
        if (blind) return false;
        // Crossings are kept as t, the fraction of the way from p to q. A start value of 2 lies
        // past the end of the segment and stands for no crossing.
        double best = 2.0;
        const double da = q.a - p.a, db = q.b - p.b, dl = q.L - p.L;
        // Coefficients of A t² + B t + C = 0, which holds where the line meets the side. From {50,
        // 0, 0} to {50, 200, 0} at radius 50 they are 40000, 0 and -2500, so t is -0.25 or 0.25,
        // and 0.25 gives a = 50.
        const double A = da * da + db * db, B = 2 * (p.a * da + p.b * db), C = p.a * p.a + p.b * p.b - radius * radius;
        // A segment parallel to the grey axis has A = 0; it cannot cross the side, and the
        // division below would fail.
        if (A > 0) {
            const double disc = B * B - 4 * A * C;
            if (disc >= 0)
                for (double t : {(-B - std::sqrt(disc)) / (2 * A), (-B + std::sqrt(disc)) / (2 * A)}) {
                    const double l = p.L + t * dl;
                    // t must exceed 0, so a start on the surface is not its own crossing. The
                    // check on l drops crossings of the endless side above or below the caps.
                    if (t > 0 && t <= 1 && l >= 0 && l <= 100) best = std::min(best, t);
                }
        }
        if (dl != 0)
            for (double cap : {0.0, 100.0}) {
                const double t = (cap - p.L) / dl;
                // A cap counts only where the segment meets its plane within the radius. The
                // smaller t wins over a side crossing found before.
                if (t > 0 && t <= 1 && std::hypot(p.a + t * da, p.b + t * db) <= radius) best = std::min(best, t);
            }
        if (best > 1) return false;
        // hit is written only on success; on false the caller's value stays as it was.
        hit = {p.L + best * dl, p.a + best * da, p.b + best * db};
        return true;
    }
    using qvGamutObject::MapToSurface;
    void MapToSurface(const qvLabTriple& p, qvLabTriple& s, qvDeviceCoord& device, double* distance) const override {
        const double c = std::hypot(p.a, p.b);
        const double l = std::clamp(p.L, 0.0, 100.0);
        // Moves the colour straight out from, or in to, the grey axis onto the side: at radius 60,
        // {140, 0.5, 0} goes to {100, 60, 0}. A colour on the axis has no direction, so it goes
        // towards +a, which also avoids dividing by zero.
        s = c > 0 ? qvLabTriple{l, p.a * radius / c, p.b * radius / c} : qvLabTriple{l, radius, 0};
        // A device value that already has one channel is reused, so repeated calls need not build
        // a new one.
        if (device.GetNumChannels() != 1) device = qvDeviceCoord(1);
        // The device value encodes the lightness, so a test can tell which surface point it came
        // from: L 40 gives 0.4.
        device[0] = l / 100.0;
        // The distance is squared and plain Euclidean, whatever measure was set; a null pointer
        // skips it.
        if (distance != nullptr)
            *distance = (p.L - s.L) * (p.L - s.L) + (p.a - s.a) * (p.a - s.a) + (p.b - s.b) * (p.b - s.b);
    }
    double radius;
    bool blind;
    qvLabTriangleListPtr list;
    // Empty until SetDistanceMeasure is called; it is only stored and handed back.
    qvCountedPointer<qvDistanceMeasure> measure;
};

qvGamutObjectPtr MappingsTestGamut(double radius, bool blind = false) {
    return qvGamutObjectPtr(new MappingsTestCylinder(radius, blind));
}

// Code and text as Failure returns them, shared by the three mappings that refuse a null gamut.
const std::pair<int32_t, std::string> kMappingsTestNull{
    28, "NULL pointer to gamut object passed to SetGamutObject; a non-NULL gamut object is required."};

}  // namespace

TEST(qvGamutObjectMapping, InsideKeptOutsideMappedWithDeviceValues) {
    qvGamutObjectMapping mapping;
    EXPECT_EQ(Failure([&] { mapping.SetGamutObject(qvGamutObjectPtr()); }), kMappingsTestNull);
    mapping.SetGamutObject(MappingsTestGamut(50));
    qvLabTriple out;
    qvDeviceCoord device(3);
    EXPECT_TRUE(mapping.ConvertWithDeviceCoord({40, 10, 10}, out, device));
    // The three channels passed in are gone: no channels means the colour was inside and has no
    // device value. The return value says the same, true for kept and false for moved.
    EXPECT_EQ(device.GetNumChannels(), 0u);
    EXPECT_EQ(out.a, 10.0);
    EXPECT_FALSE(mapping.ConvertWithDeviceCoord({40, 80, 0}, out, device));
    EXPECT_EQ(out.a, 50.0);
    ASSERT_EQ(device.GetNumChannels(), 1u);
    EXPECT_DOUBLE_EQ(device[0], 0.4);
    qvLabTriple viaConvert;
    EXPECT_FALSE(mapping.Convert(qvDeviceCoord(4), {40, 80, 0}, viaConvert));
    EXPECT_EQ(viaConvert.a, out.a);
    EXPECT_EQ(mapping.IdentityLab({1, 2, 3}).b, 3.0);
    EXPECT_EQ(Failure([&] { mapping.CloneReference(); }).second, "Deep copy not implemented yet");
    // One conversion before counting, so that anything set up on first use is not counted.
    mapping.Convert(qvDeviceCoord(), {40, 80, 0}, out);
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (int i = 0; i < 50; ++i) mapping.Convert(qvDeviceCoord(), {40, 80.0 + i, i % 2 ? 0.0 : 5.0}, out);
                  }),
                  0);
    }

    // A connected mapping: empty stages pass through and it always says true.
    qvConnectedGamutMapping connected;
    qvDeviceCoord untouched(2);
    // Without a mapping stage the device value is left alone as well, keeping its two channels,
    // although {50, 90, 0} may lie outside a gamut.
    EXPECT_TRUE(connected.ConvertWithDeviceCoord({50, 90, 0}, out, untouched));
    EXPECT_EQ(out.a, 90.0);
    EXPECT_EQ(untouched.GetNumChannels(), 2u);
    connected.mapping = qvCountedPointer<qvGamutMapping>(new qvGamutObjectMapping());
    // The cast is valid because the line above has just put an object of this class there.
    static_cast<qvGamutObjectMapping&>(*connected.mapping).SetGamutObject(MappingsTestGamut(50));
    // The colour moves from 90 to 50 and the answer is still true, so a connected mapping's result
    // does not tell whether a colour was in gamut.
    EXPECT_TRUE(connected.Convert(qvDeviceCoord(), {50, 90, 0}, out));
    EXPECT_EQ(out.a, 50.0);
    EXPECT_TRUE(connected.ConvertWithDeviceCoord({50, 90, 0}, out, untouched));
    EXPECT_EQ(untouched.GetNumChannels(), 1u);
}

TEST(qvSoftShellGamutMapping, CompressesTheShellAlongItsRay) {
    qvSoftShellGamutMapping shell;
    EXPECT_EQ(Failure([&] { shell.SetGamutObject(qvGamutObjectPtr()); }), kMappingsTestNull);
    EXPECT_EQ(Failure([&] { shell.SetSourceGamutObject(qvGamutObjectPtr()); }), kMappingsTestNull);
    shell.SetSourceGamutObject(MappingsTestGamut(100));
    shell.SetGamutObject(MappingsTestGamut(80));
    EXPECT_EQ(shell.kernelFraction, 0.85);
    qvLabTriple g;
    // Asks for the girdle's lightness in the +a direction. Colours placed at that lightness have a
    // level ray, so only a changes and the radii can be used directly as distances.
    shell.girdle.Evaluate({50, 1, 0}, g);
    // The shell from 68 to 100 is squeezed evenly into 68 to 80: 84 is 16 of 32 into it and lands
    // 6 of 12 in, at 74. A colour beyond the source surface, such as 120, ends on the destination
    // surface.
    struct Case {
        double r, expected;
        bool inside;
    };
    // k = 0.85, S = 100, D = 80: the shell starts at 68.
    const Case cases[] = {{60, 60, true}, {84, 74, false}, {100, 80, false}, {120, 80, false}};
    for (const Case& c : cases) {
        qvLabTriple out;
        qvDeviceCoord device(4);
        EXPECT_EQ(shell.ConvertWithDeviceCoord({g.L, c.r, 0}, out, device), c.inside) << c.r;
        EXPECT_NEAR(out.a, c.expected, 1e-9) << c.r;
        EXPECT_NEAR(out.L, g.L, 1e-9);
        EXPECT_EQ(device.GetNumChannels(), 0u);
    }
    // Kernel 1: nothing compressed inside D; between D and S onto D.
    shell.kernelFraction = 1.0;
    qvLabTriple out;
    shell.Convert(qvDeviceCoord(), {g.L, 79, 0}, out);
    EXPECT_NEAR(out.a, 79, 1e-9);
    shell.Convert(qvDeviceCoord(), {g.L, 90, 0}, out);
    EXPECT_NEAR(out.a, 80, 1e-9);
    // A destination the ray cannot reach compresses nothing.
    qvSoftShellGamutMapping blind;
    blind.SetSourceGamutObject(MappingsTestGamut(100));
    blind.SetGamutObject(MappingsTestGamut(80, true));
    // At 90 the colour lies between the two radii and would normally move to the surface. With no
    // crossing it is kept, and the answer is true as for a colour in the kernel.
    EXPECT_TRUE(blind.Convert(qvDeviceCoord(), {50, 90, 0}, out));
    EXPECT_EQ(out.a, 90.0);
}

TEST(qvPotentialWellGamutMapping, DescendsOntoTheSurface) {
    qvPotentialWellGamutMapping mapping;
    EXPECT_EQ(Failure([&] { mapping.SetGamutObject(qvGamutObjectPtr()); }), kMappingsTestNull);
    mapping.SetGamutObject(MappingsTestGamut(60));
    mapping.AddComponent(qvCountedPointer<qvPotentialWellComponent>(new qvConePotentialWell));
    qvLabTriple out;
    qvDeviceCoord device(4);
    EXPECT_TRUE(mapping.ConvertWithDeviceCoord({50, 10, 10}, out, device));
    EXPECT_EQ(device.GetNumChannels(), 0u);
    EXPECT_FALSE(mapping.ConvertWithDeviceCoord({55, 150, 20}, out, device));
    EXPECT_NEAR(std::hypot(out.a, out.b), 60.0, 1e-9);
    EXPECT_EQ(device.GetNumChannels(), 1u);
    std::vector<qvLabLineSegment> path;
    mapping.ConvertWithPath({55, 150, 20}, out, path);
    // The elements read below need a path that is not empty. The start is at chroma 151, about 91
    // from the surface, so steps near 3 give far more than 10 segments.
    ASSERT_GT(path.size(), 10u);
    const auto length = [](const qvLabLineSegment& s) { return std::sqrt(s.GetSquaredLength()); };
    EXPECT_NEAR(length(path[0]), 3.0, 0.01);  // saturated: steps of almost 3
    // Each segment starts exactly where the one before ended, so the path has no gaps.
    for (size_t i = 1; i < path.size(); ++i) {
        EXPECT_EQ(path[i].endpoints[0].lab.L, path[i - 1].endpoints[1].lab.L);
        EXPECT_EQ(path[i].endpoints[0].lab.a, path[i - 1].endpoints[1].lab.a);
    }
    // The last step is cut off at the surface and does not run past it.
    EXPECT_NEAR(std::hypot(path.back().endpoints[1].lab.a, path.back().endpoints[1].lab.b), 60.0, 1e-9);
    mapping.ConvertWithPath({140, 0.5, 0}, out, path);  // nearly grey above white: steps of about 0.5
    ASSERT_FALSE(path.empty());
    EXPECT_NEAR(length(path[0]), 0.5, 0.01);
    // path still holds the previous descent; a colour inside has to empty it.
    mapping.ConvertWithPath({50, 10, 10}, out, path);
    EXPECT_TRUE(path.empty());
    // A gamut no ray reaches: the girdle rests on the centre lightness and a
    // descent that never crosses ends at the nearest surface point.
    qvPotentialWellGamutMapping blind;
    blind.SetGamutObject(MappingsTestGamut(60, true));
    blind.AddComponent(qvCountedPointer<qvPotentialWellComponent>(new qvConePotentialWell));
    EXPECT_FALSE(blind.Convert(qvDeviceCoord(), {50, 150, 0}, out));
    EXPECT_NEAR(out.a, 60.0, 1e-9);
    qvLabTriple girdle;
    // With no crossing to go by, the lightness is the middle of the triangle's L range, 0 to 100.
    blind.girdle.Evaluate({0, 0, -5}, girdle);
    EXPECT_EQ(girdle.L, 50.0);
}

TEST(qvSmoothedMinDistanceMapping, DirectionSetsAndMapping) {
    for (uint32_t n : {50u, 100u, 4000u}) {
        std::vector<qvLabTriple> set;
        qvSmoothedMinDistanceMapping::BuildDirectionSet(n, set);
        ASSERT_EQ(set.size(), n);
        // The set runs from one pole of the unit sphere to the other, and both poles are met
        // exactly, whatever the size.
        EXPECT_EQ(set.front().L, -1.0);
        EXPECT_EQ(set.back().L, 1.0);
        for (const qvLabTriple& w : set) EXPECT_NEAR(w.L * w.L + w.a * w.a + w.b * w.b, 1.0, 1e-12);
    }
    qvSmoothedMinDistanceMapping mapping;
    mapping.SetGamutObject(MappingsTestGamut(60));
    qvLabTriple out;
    qvDeviceCoord device(2);
    EXPECT_TRUE(mapping.ConvertWithDeviceCoord({50, 10, 0}, out, device));
    EXPECT_EQ(device.GetNumChannels(), 0u);
    EXPECT_EQ(mapping.directionSets.size(), 6u);
    EXPECT_EQ(mapping.neutralCentre.L, 50.0);  // the first crossing down the axis is the floor
    EXPECT_FALSE(mapping.ConvertWithDeviceCoord({50, 200, 0}, out, device));
    EXPECT_NEAR(std::hypot(out.a, out.b), 60.0, 1e-6);
    // By symmetry the straight answer has b = 0; averaging over a finite set of directions may
    // shift it a little.
    EXPECT_LT(std::fabs(out.b), 0.5);  // the averaged rays lean little off the straight one
    EXPECT_EQ(device.GetNumChannels(), 1u);
    // On the surface: the closest point is the answer.
    EXPECT_FALSE(mapping.ConvertWithDeviceCoord({50, 60.0000001, 0}, out, device));
    EXPECT_NEAR(out.a, 60.0, 1e-6);
}
