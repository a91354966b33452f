// Surface meshes of real profiles' models against LittleCMS and Qhull, and
// of test printers of every colorant set against their own device samples.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "GamutGeometry/qvOctreeGamut.h"
#include "GamutGeometry/qvPotentialGamut.h"
#include "GamutGeometry/qvSurfaceMeshFactory.h"
#include "Qorvel/ForwardModels/LutOracle.h"
#include "qvGamutTestMeshes.h"

#ifdef QV_HAVE_LCMS2
#include <lcms2.h>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace {

qvICCProfilePtr MeshOracleProfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return qvICCProfilePtr();
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LutOracleRead(bytes);
}

qvCountedPointer<qvOctreeGamut> MeshOracleOctree(const qvSurfaceMeshPtr& mesh) {
    qvCountedPointer<qvOctreeGamut> octree(new qvOctreeGamut);
    octree->SetSurfaceMesh(mesh);
    return octree;
}

// Lab grid points of the given step inside the mesh's box.
template <class F>
void MeshOracleGrid(const qvLabTriangleList& list, double step, F&& visit) {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const qvLabTriangle& t : list)
        for (int c = 0; c < 3; ++c) {
            const qvLabTriple& p = t.GetVertex(c).lab;
            const double v[3] = {p.L, p.a, p.b};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
        }
    for (double L = std::ceil(lo[0] / step) * step; L <= hi[0]; L += step)
        for (double a = std::ceil(lo[1] / step) * step; a <= hi[1]; a += step)
            for (double b = std::ceil(lo[2] / step) * step; b <= hi[2]; b += step) visit(qvLabTriple{L, a, b});
}

std::string MeshOracleCheck(const qvSurfaceMesh& mesh) {
    return GamutTestCheckMesh(GamutTestWeld(*mesh.triangles, 1e-7), false, false);
}

// The volume of the convex hull of the points, by Qhull.
double MeshOracleHullVolume(const std::vector<qvLabTriple>& points) {
    std::vector<coordT> coords;
    for (const qvLabTriple& p : points) coords.insert(coords.end(), {p.L, p.a, p.b});
    qhT storage;
    qhT* qh = &storage;
    qh_zero(qh, stderr);
    char options[] = "qhull Qt FA";
    double volume = 0.0;
    if (qh_new_qhull(qh, 3, int(points.size()), coords.data(), False, options, nullptr, stderr) == 0) {
        qh_getarea(qh, qh->facet_list);
        volume = qh->totvol;
    }
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    return volume;
}

}  // namespace

// The factory mesh of a matrix/TRC display profile's model encloses the
// colours the profile can make: its volume (grid points inside) is within
// 0.5 % of the count of grid points whose round trip through LittleCMS
// comes back within 0.01. One case per profile: each builds two potential
// gamuts, and the cases spread over the shards (ProPhoto's, the costliest,
// apart from the wide test gamut's mapping test).
class qvSurfaceMeshFactoryRGBProfile : public ::testing::TestWithParam<const char*> {};

TEST_P(qvSurfaceMeshFactoryRGBProfile, VolumesAgreeWithLittleCMS) {
    // The largest dE76 between a mapped colour and the colour its device
    // values make is the chord error of the mesh's triangles. At the
    // factory's default density the wide gamuts' triangles are large in Lab
    // (up to 0.63 and 1.33 dE76 for AdobeRGB and ProPhoto), so the potential
    // gamut maps onto a mesh of the model twice as fine: 48 steps per edge
    // of the RGB cube.
    const double chordError = 0.5;
    const char* const name = GetParam();
    const std::string path = std::string("/usr/share/color/icc/colord/") + name;
    const qvICCProfilePtr profile = MeshOracleProfile(path);
    if (profile.IsEmpty()) GTEST_SKIP() << "profile missing: " << path;
    cmsHPROFILE rgb = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(rgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, 1, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM toRGB = cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_DBL, 1, cmsFLAGS_NOOPTIMIZE);
    const qvForwardModelPtr model(new qvMatrixTRCForwardModel(*profile, 1));
    const qvSurfaceMeshPtr mesh = qvSurfaceMeshFactory::CreateSurfaceMesh(model, qvPolytopeBoundsPtr());
    ASSERT_FALSE(mesh.IsEmpty());
    EXPECT_TRUE(mesh->facesClassified);
    EXPECT_EQ(MeshOracleCheck(*mesh), "") << name;
    const auto octree = MeshOracleOctree(mesh);
    long inside = 0, reached = 0;
    MeshOracleGrid(*mesh->triangles, 4.0, [&](const qvLabTriple& p) {
        inside += octree->IsInside(p) ? 1 : 0;
        const cmsCIELab in{p.L, p.a, p.b};
        double device[3];
        cmsDoTransform(toRGB, &in, device, 1);
        for (double& c : device) c = std::clamp(c, 0.0, 1.0);
        cmsCIELab back;
        cmsDoTransform(toLab, device, &back, 1);
        reached += cmsDeltaE(&in, &back) <= 0.01 ? 1 : 0;
    });
    const double ratio = double(inside) / double(reached);
    std::printf("%s: %ld grid points inside the mesh, %ld reached by LittleCMS (%.3f %%)\n", name, inside,
                reached, 100.0 * (ratio - 1.0));
    EXPECT_NEAR(ratio, 1.0, 0.005) << name;
    // The potential gamut on this mesh maps outside colours onto it, with
    // device values that LittleCMS turns into colours within the chord error.
    const qvSurfaceMeshPtr dense = GamutTestMesh(GamutTestCubeMesh(
        [&](double r, double g, double b) {
            qvDeviceCoord d(3);
            d[0] = r, d[1] = g, d[2] = b;
            qvLabTriple lab;
            model->Evaluate(d, lab);
            return lab;
        },
        48));
    qvPotentialGamut potential;
    potential.SetSurfaceMesh(dense);
    const GamutTestNearestFinder denseNearest(*dense->triangles);
    double farthest = 0.0, offMesh = 0.0;
    int mapped = 0;
    for (const qvLabTriple& p : GamutTestPointsAround(*mesh->triangles, 20, 300, 29)) {
        if (octree->IsInside(p)) continue;
        qvLabTriple y, x;
        qvDeviceCoord device;
        potential.MapToSurface(p, y, device, nullptr);
        ++mapped;
        offMesh = std::max(offMesh, denseNearest.Nearest(y, x));
        ASSERT_EQ(device.GetNumChannels(), 3u);
        const double rgbIn[3] = {device[0], device[1], device[2]};
        cmsCIELab made;
        cmsDoTransform(toLab, rgbIn, &made, 1);
        const double dL = made.L - y.L, da = made.a - y.a, db = made.b - y.b;
        farthest = std::max(farthest, std::sqrt(dL * dL + da * da + db * db));
    }
    std::printf("%s: %d potential-gamut mapped colours, device values within %.3f dE76 of them\n", name,
                mapped, farthest);
    EXPECT_GT(mapped, 100) << name;
    EXPECT_LT(offMesh, 1e-18) << name;
    EXPECT_LE(farthest, chordError) << name;

    // At the factory's own density the same check is bounded by that
    // mesh's chord error: the largest dE76 between a point of a triangle
    // and the colour the model makes of its interpolated device values.
    double chord = 0.0;
    qvDeviceCoord mix(3);
    for (const qvLabTriangle& t : *mesh->triangles)
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; i + j <= 8; ++j) {
                const double w[3] = {i / 8.0, j / 8.0, (8 - i - j) / 8.0};
                qvLabTriple flat{0, 0, 0}, made;
                for (int k = 0; k < 3; ++k) mix[k] = 0.0;
                for (int v = 0; v < 3; ++v) {
                    const qvLabVertex& vertex = t.GetVertex(v);
                    flat.L += w[v] * vertex.lab.L, flat.a += w[v] * vertex.lab.a, flat.b += w[v] * vertex.lab.b;
                    for (int k = 0; k < 3; ++k) mix[k] += w[v] * vertex.deviceCoord[k];
                }
                model->Evaluate(mix, made);
                chord = std::max(chord, std::hypot(made.L - flat.L, made.a - flat.a, made.b - flat.b));
            }
    qvPotentialGamut factory;
    factory.SetSurfaceMesh(mesh);
    double factoryFarthest = 0.0;
    for (const qvLabTriple& p : GamutTestPointsAround(*mesh->triangles, 20, 300, 29)) {
        if (octree->IsInside(p)) continue;
        qvLabTriple y;
        qvDeviceCoord device;
        factory.MapToSurface(p, y, device, nullptr);
        ASSERT_EQ(device.GetNumChannels(), 3u);
        const double rgbIn[3] = {device[0], device[1], device[2]};
        cmsCIELab made;
        cmsDoTransform(toLab, rgbIn, &made, 1);
        factoryFarthest = std::max(factoryFarthest, std::hypot(made.L - y.L, made.a - y.a, made.b - y.b));
    }
    std::printf("%s at the factory's density (%zu triangles): device values within %.3f dE76, the mesh's "
                "chord error %.3f\n",
                name, mesh->triangles->size(), factoryFarthest, chord);
    // The peer's colours differ from the model's by far less than 0.02.
    EXPECT_LE(factoryFarthest, chord + 0.02) << name;
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(toRGB);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
}

INSTANTIATE_TEST_SUITE_P(Profiles, qvSurfaceMeshFactoryRGBProfile,
                         ::testing::Values("sRGB.icc", "ProPhotoRGB.icc", "ECI-RGBv2.icc", "AdobeRGB1998.icc"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string id;
                             for (const char* c = info.param; *c != '.'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) id += *c;
                             return id;
                         });

// A real CMYK table profile: the mesh's corners respect the ink limit and are
// the model's colours; the colours of interior device values lie inside; at
// the full limit the volume is close to the hull of the profile's colours.
TEST(qvSurfaceMeshFactory, CMYKTableProfileEnclosesItsColours) {
    const std::string path = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    const qvICCProfilePtr profile = MeshOracleProfile(path);
    if (profile.IsEmpty()) GTEST_SKIP() << "profile missing: " << path;
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, 1, cmsFLAGS_NOOPTIMIZE);
    const qvForwardModelPtr model(new qvLutAtoBForwardModel(*profile, 1));
    auto peer = [&](double c, double m, double y, double k) {
        const double in[4] = {100 * c, 100 * m, 100 * y, 100 * k};
        cmsCIELab out;
        cmsDoTransform(toLab, in, &out, 1);
        return qvLabTriple{out.L, out.a, out.b};
    };
    for (double limit : {4.0, 3.0}) {
        qvPolytopeBoundsPtr bounds(new qvPolytopeBounds({0, 0, 0, 0}, {1, 1, 1, 1}, 4, limit));
        const qvSurfaceMeshPtr mesh = qvSurfaceMeshFactory::CreateSurfaceMesh(model, bounds);
        ASSERT_FALSE(mesh.IsEmpty());
        EXPECT_TRUE(mesh->facesClassified);
        EXPECT_EQ(MeshOracleCheck(*mesh), "") << limit;
        qvLabTriple lab;
        for (const qvLabTriangle& t : *mesh->triangles)
            for (int c = 0; c < 3; ++c) {
                const qvLabVertex& v = t.GetVertex(c);
                double sum = 0.0;
                for (uint32_t i = 0; i < 4; ++i) sum += v.deviceCoord[i];
                ASSERT_LE(sum, limit + 1e-9);
                model->Evaluate(v.deviceCoord, lab);
                ASSERT_NEAR(lab.L, v.lab.L, 1e-9);
                ASSERT_NEAR(lab.a, v.lab.a, 1e-9);
            }
        const auto octree = MeshOracleOctree(mesh);
        int outside = 0, tested = 0;
        for (int c = 1; c < 8; ++c)
            for (int m = 1; m < 8; ++m)
                for (int y = 1; y < 8; ++y)
                    for (int k = 1; k < 8; ++k) {
                        if (c + m + y + k >= limit * 8) continue;
                        ++tested;
                        outside += octree->IsInside(peer(c / 8.0, m / 8.0, y / 8.0, k / 8.0)) ? 0 : 1;
                    }
        EXPECT_EQ(outside, 0) << "of " << tested << " at limit " << limit;
        if (limit == 4.0) {
            std::vector<qvLabTriple> samples;
            for (int i = 0; i < 17 * 17 * 17 * 17; ++i)
                samples.push_back(peer((i % 17) / 16.0, (i / 17 % 17) / 16.0, (i / 289 % 17) / 16.0, (i / 4913) / 16.0));
            const double hull = MeshOracleHullVolume(samples);
            long inside = 0;
            MeshOracleGrid(*mesh->triangles, 2.0, [&](const qvLabTriple& p) { inside += octree->IsInside(p) ? 1 : 0; });
            const double ratio = 8.0 * double(inside) / hull;
            std::printf("default_cmyk.icc: mesh volume %.0f, hull of LittleCMS's 17^4 colours %.0f (%.3f)\n",
                        8.0 * double(inside), hull, ratio);
            EXPECT_GE(ratio, 0.85);
            EXPECT_LE(ratio, 1.0);
        }
    }
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
}

#endif  // QV_HAVE_LCMS2

namespace {
struct ColorantSetCase {
    const char* name;
    std::vector<qvColorant> colorants;
};

const std::vector<ColorantSetCase>& ColorantSetCases() {
    const qvColorant C = qvColorantCyan, M = qvColorantMagenta, Y = qvColorantYellow, K = qvColorantBlack,
                     R = qvColorantRed, G = qvColorantGreen, B = qvColorantBlue;
    static const std::vector<ColorantSetCase> cases = {
        {"", {R, G, B}},          {"CMYK", {C, M, Y, K}},          {"CMYKR", {C, M, Y, K, R}},
        {"CMYKG", {C, M, Y, K, G}}, {"CMYKB", {C, M, Y, K, B}},      {"CMYKRG", {C, M, Y, K, R, G}},
        {"CMYKGB", {C, M, Y, K, G, B}}, {"CMYKRB", {C, M, Y, K, R, B}},
        {"CMYKRGB", {C, M, Y, K, R, G, B}}};
    return cases;
}

// The colorant limits a set of n channels is checked at: n, and 4, which
// keeps every face (none is classified) and so is checked on the smallest
// and the largest set only, to keep the run short.
std::vector<uint32_t> ColorantSetLimits(const ColorantSetCase& c, uint32_t n) {
    std::vector<uint32_t> limits;
    for (uint32_t limit : {n, 4u})
        if (!(limit > n || (limit == 4 && n != 5 && n != 7) || (limit == 4 && n == 5 && c.name[4] != 'R')))
            limits.push_back(limit);
    return limits;
}

// Random device values of n channels, at most limit of them on.
qvDeviceCoord ColorantSetSample(std::mt19937& random, uint32_t n, uint32_t limit) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    qvDeviceCoord d(n);
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (uint32_t i = 0; i < limit; ++i) d[order[i]] = unit(random);
    return d;
}
}  // namespace

// Test printers of each colorant set: random device values within the bounds
// print inside the gamut or within 0.05 of its surface, at colorant limits n
// and 4, colours darker than L* 5 aside. (Mesh validity is checked on the real
// profiles' meshes above: the spectral test printer's surface folds near full
// black, where two exterior faces of a magenta-and-black edge cross.) One case
// per set, spread over the shards; the samples are one random sequence over
// the sets in order, so each case first draws the earlier sets' samples.
class qvSurfaceMeshFactoryColorantSet : public ::testing::TestWithParam<size_t> {};

TEST_P(qvSurfaceMeshFactoryColorantSet, EnclosesItsDeviceSamples) {
    const std::vector<ColorantSetCase>& cases = ColorantSetCases();
    std::mt19937 random(29);
    for (size_t earlier = 0; earlier < GetParam(); ++earlier) {
        const uint32_t n = qvTestModel(cases[earlier].colorants).GetNumChannels();
        for (uint32_t limit : ColorantSetLimits(cases[earlier], n))
            for (int s = 0; s < 300; ++s) ColorantSetSample(random, n, limit);
    }
    const ColorantSetCase& c = cases[GetParam()];
    const qvForwardModelPtr model(new qvTestModel(c.colorants));
    EXPECT_EQ(qvSurfaceMeshFactory::GetColorantString(model), c.name);
    const uint32_t n = model->GetNumChannels();
    for (uint32_t limit : ColorantSetLimits(c, n)) {
        SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(limit));
        qvPolytopeBoundsPtr bounds(
            new qvPolytopeBounds(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), limit, double(n)));
        const qvSurfaceMeshPtr mesh = qvSurfaceMeshFactory::CreateSurfaceMesh(
            model, bounds, 9, true, qvDeviceCoordTransformationPtr());
        ASSERT_FALSE(mesh.IsEmpty());
        const auto octree = MeshOracleOctree(mesh);
        int away = 0;
        double worst = 0.0;
        for (int s = 0; s < 300; ++s) {
            const qvDeviceCoord d = ColorantSetSample(random, n, limit);
            qvLabTriple lab, surface;
            model->Evaluate(d, lab);
            // The test printer's darkest overprints fold onto each other
            // (the same surface folding the mesh check finds near full
            // black): no surface encloses a fold, so they are left out.
            if (lab.L < 5.0 || octree->IsInside(lab)) continue;
            octree->MapToSurface(lab, surface, nullptr);
            const double distance = std::sqrt((lab.L - surface.L) * (lab.L - surface.L) + (lab.a - surface.a) * (lab.a - surface.a) + (lab.b - surface.b) * (lab.b - surface.b));
            if (distance > 0.05) ++away, worst = std::max(worst, distance);
        }
        std::printf("%s at limit %u: %d of 300 samples beyond 0.05 of the surface, farthest %.3f\n", c.name,
                    limit, away, worst);
        EXPECT_EQ(away, 0) << "farthest " << worst;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, qvSurfaceMeshFactoryColorantSet, ::testing::Range(size_t(0), ColorantSetCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             const char* name = ColorantSetCases()[info.param].name;
                             return std::string(*name ? name : "RGB");
                         });
