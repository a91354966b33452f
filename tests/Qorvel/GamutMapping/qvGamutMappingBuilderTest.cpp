// The gamut-mapping builder: set-up and cache, the mappings by type against
// the LittleCMS peer's gamut surface of a written 17^4 CMYK printer, the
// perceptual chain, hue warp, corner points and shared use by threads.
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "GamutMapping/qvMonochromaticGamutMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Connectors/qvBPCConnector.h"
#include "Connectors/qvCompositeConnector.h"
#include "ForwardModels/qvTestModel.h"
#include "GamutGeometry/qvOctreeGamut.h"
#include "GamutMapping/qvGamutObjectMapping.h"
#include "GamutMapping/qvHungBernsVisualCorrection.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Qorvel/Separators/SeparationOracle.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// Keeps the reported values in order, so that a test can tell a fresh build from a cached answer
// by the sequence. Tests clear the list between calls.
struct BuilderTestProgress : qvProgressFunction {
    std::vector<double> reports;
    void Update(const double& p) override { reports.push_back(p); }
};

double BuilderTestDistance(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

// The written printer, our model of it, the peer and the peer's dense
// surface: every two-dimensional face of the CMYK cube at step 1/n,
// triangulated, held in an octree for nearest-point queries.
struct BuilderTestPrinter {
    // Must stay declared before peer, which is constructed from these bytes; members are
    // initialised in the order of declaration.
    std::vector<uint8_t> bytes = SeparationOracleProfile(4.3);
    SeparationOraclePeer peer{bytes};
    qvCountedPointer<qvForwardModel> model;
    qvCountedPointer<qvOctreeGamut> dense;

    BuilderTestPrinter() {
        // Model and peer come from the same profile bytes, so differences between them are
        // differences of calculation and not of data.
        model = qvCountedPointer<qvForwardModel>(new qvLutAtoBForwardModel(*LutOracleRead(bytes), 1));
        // Six channel pairs times four settings of the other two channels make 24 faces; at 32 *
        // 32 cells of two triangles each the list holds 24 * 2048 = 49152 triangles.
        const int n = 32;
        qvLabTriangleListPtr list(new qvLabTriangleList);
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                for (int fixed = 0; fixed < 4; ++fixed) {
                    // The two channels that do not vary on this face. The bits of fixed switch
                    // them fully off or on: fixed = 2 sets others[0] to 0 and others[1] to 1.
                    int others[2], o = 0;
                    for (int c = 0; c < 4; ++c)
                        if (c != i && c != j) others[o++] = c;
                    const auto at = [&](int u, int v) {
                        double ink[4];
                        ink[i] = double(u) / n, ink[j] = double(v) / n;
                        ink[others[0]] = fixed & 1, ink[others[1]] = (fixed >> 1) & 1;
                        const cmsCIELab lab = peer.Lab(ink);
                        return qvLabVertex(qvLabTriple{lab.L, lab.a, lab.b});
                    };
                    for (int u = 0; u < n; ++u)
                        for (int v = 0; v < n; ++v) {
                            qvLabTriangle t1, t2;
                            // Both triangles use the diagonal from (u, v) to (u + 1, v + 1), so
                            // they cover the cell without gap or overlap.
                            t1.SetVertices(at(u, v), at(u + 1, v), at(u + 1, v + 1));
                            t2.SetVertices(at(u, v), at(u + 1, v + 1), at(u, v + 1));
                            list->push_back(t1), list->push_back(t2);
                        }
                }
        qvSurfaceMeshPtr mesh(new qvSurfaceMesh);
        mesh->SetTriangles(list);
        dense = qvCountedPointer<qvOctreeGamut>(new qvOctreeGamut);
        dense->SetSurfaceMesh(mesh);
    }
    // Distance to the dense surface without a sign: a point inside the gamut gives a positive
    // value just as one outside does, so tests that care about the side must ask IsInside as well.
    // MapToSurface delivers the square, hence the root.
    double SurfaceDistance(const qvLabTriple& p) const {
        qvLabTriple q;
        qvDeviceCoord d;
        double d2 = 0.0;
        dense->MapToSurface(p, q, d, &d2);
        return std::sqrt(d2);
    }
    // Built on the first call and shared from then on, because the dense surface takes tens of
    // thousands of peer evaluations. It is const, so no test can alter it for another.
    static const BuilderTestPrinter& Get() {
        static const BuilderTestPrinter printer;
        return printer;
    }
};

// Targets: chroma 150 at 24 hues x 9 lightnesses, and colours of the
// printer's cusp ring pushed 5 to 20 outward from the grey axis.
std::vector<qvLabTriple> BuilderTestTargets(const BuilderTestPrinter& printer) {
    // 24 * 9 = 216 regular targets and 40 random ones, 256 together; the soft-shell test relies on
    // there being well over 200.
    std::vector<qvLabTriple> targets;
    for (int h = 0; h < 24; ++h)
        for (int l = 1; l <= 9; ++l) {
            const double hue = h * M_PI / 12.0;
            targets.push_back({l * 10.0, 150.0 * std::cos(hue), 150.0 * std::sin(hue)});
        }
    // The generator is created anew with the same seed, so each call returns the same targets and
    // tests can index them alike.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0), push(5.0, 20.0);
    for (int k = 0; k < 40; ++k) {
        // The cusp ring: one chromatic ink solid, one varying, one absent.
        double ink[4] = {0.0, 0.0, 0.0, 0.0};
        // For k = 4 the second ink is solid, the third varies and the first stays at 0; black is 0
        // throughout.
        ink[k % 3] = 1.0;
        ink[(k + 1) % 3] = u(rng);
        const cmsCIELab lab = printer.peer.Lab(ink);
        // Scales a* and b* by one factor, which keeps hue and lightness: chroma 50 with a push of
        // 10 gives s = 1.2 and chroma 60. The solid chromatic ink keeps c away from zero.
        const double c = std::hypot(lab.a, lab.b), s = (c + push(rng)) / c;
        targets.push_back({lab.L, lab.a * s, lab.b * s});
    }
    return targets;
}

// A builder with the plain correction in place of its Hung-Berns default, so that surfaces stay in
// the printer's own Lab values and can be compared with the peer's.
struct BuilderTestSetup {
    qvGamutMappingBuilder builder;
    explicit BuilderTestSetup(const qvCountedPointer<qvForwardModel>& model, uint32_t type = 2) {
        builder.visualCorrection = qvVisualCorrectionPtr(new qvVisualCorrection());
        builder.settings.mappingMethod = type;
        builder.SetGamutDefinition(model);
    }
    // Another mapping type over the surfaces already built: the caller
    // empties the two slots that depend on the type.
    void SwitchType(uint32_t type) {
        builder.settings.mappingMethod = type;
        // The builder returns a filled slot without looking at the method again. Without these
        // resets the next GetColorimetricMapping would hand back the mapping of the former type.
        builder.colorimetricMapping.Reset();
        builder.destinationGamut.Reset();
    }
};

// One builder of the printer with plain visual correction, shared by the
// tests that only read its mappings (its surfaces and gamuts are the costly
// part).
BuilderTestSetup& BuilderTestShared() {
    // State set here lives on from test to test. A test that changes perceptual settings has to
    // restore them and empty the perceptual slot, or later tests receive its mapping.
    static BuilderTestSetup shared(BuilderTestPrinter::Get().model, 0);
    return shared;
}

}  // namespace

TEST(qvGamutMappingBuilder, SetUpAndCache) {
    using Colorants = std::vector<qvColorant>;
    const qvColorant C = qvColorantCyan, M = qvColorantMagenta, Y = qvColorantYellow, K = qvColorantBlack;
    qvGamutMappingBuilder builder;
    EXPECT_NE(dynamic_cast<qvHungBernsVisualCorrection*>(builder.visualCorrection.Get()), nullptr);
    // A null model is accepted at this point and leaves the bounds empty; the error comes with the
    // first request for a mapping.
    builder.SetGamutDefinition(qvCountedPointer<qvForwardModel>());
    EXPECT_TRUE(builder.deviceBounds.IsEmpty());
    EXPECT_EQ(Failure([&] { builder.GetColorimetricMapping({}); }),
              std::make_pair(28, std::string("No forward model specified")));
    EXPECT_EQ(Failure([&] { builder.SetMappingSurface(qvGamutObjectPtr(new qvOctreeGamut)); }),
              std::make_pair(28, std::string("Null forward model encountered; must call SetGamutDefinition "
                                             "before setting the mapping surface.")));
    // Default bounds: 9 channels allow 7 on at once.
    const qvCountedPointer<qvForwardModel> nine(
        new qvTestModel(Colorants{C, M, Y, K, qvColorantRed, qvColorantGreen, qvColorantBlue, qvColorantOrange,
                                  qvColorantViolet}));
    builder.SetGamutDefinition(nine);
    EXPECT_EQ(builder.deviceBounds->maxActiveChannels, 7u);
    // The sum limit is one full unit per channel, so the nine-channel default restricts the number
    // of active channels but not their total.
    EXPECT_EQ(builder.deviceBounds->sumLimit, 9.0);
    const qvCountedPointer<qvForwardModel> cmyk(new qvTestModel(Colorants{C, M, Y, K}));
    builder.SetGamutDefinition(cmyk);
    EXPECT_EQ(builder.deviceBounds->maxActiveChannels, 4u);
    builder.SetMappingSurface(qvGamutObjectPtr(new qvOctreeGamut));
    EXPECT_FALSE(builder.mappingSurface.IsEmpty());
    // Setting the source model drops the mapping surface even when the same pointer is passed back
    // in.
    builder.SetSourceModel(builder.sourceModel);
    EXPECT_TRUE(builder.mappingSurface.IsEmpty());
    EXPECT_EQ(Failure([&] { builder.GetLowDimensionalMapping({}); }),
              std::make_pair(24, std::string("Cannot create low-dimensional gamut mapper for present forward model.")));
    // One channel: without bounds the call is refused; with them the
    // perceptual mapping of a one-channel model is the monochromatic one.
    const qvCountedPointer<qvForwardModel> mono(new qvTestModel(Colorants{K}));
    // Passing null bounds is not the same as leaving the argument out: the one-argument call makes
    // default bounds, this one leaves the builder without any.
    builder.SetGamutDefinition(mono, qvCountedPointer<qvPolytopeBounds>());
    EXPECT_EQ(Failure([&] { builder.GetColorimetricMapping({}); }).first, 24);
    builder.SetGamutDefinition(mono);
    EXPECT_NE(dynamic_cast<qvMonochromaticGamutMapping*>(builder.GetPerceptualMapping({}).Get()), nullptr);
    // The inverse of a one-channel model is made anew on each request. Both pointers live until
    // the comparison is done, so different addresses do mean two objects.
    EXPECT_NE(builder.GetInversePerceptualMapping({}).Get(), builder.GetInversePerceptualMapping({}).Get());
}

TEST(qvGamutMappingBuilder, ColorimetricProgressCacheAndSoftShellNeedsASource) {
    const BuilderTestPrinter& printer = BuilderTestPrinter::Get();
    BuilderTestSetup s(printer.model, 2);
    qvCountedPointer<BuilderTestProgress> progress(new BuilderTestProgress);
    const qvCountedPointer<qvGamutMapping> first = s.builder.GetColorimetricMapping(progress);
    // The first request reports 0 and 100 twice, the cached one below just once, which shows from
    // outside whether anything was built.
    EXPECT_EQ(progress->reports, (std::vector<double>{0, 0, 100, 100}));
    progress->reports.clear();
    EXPECT_EQ(s.builder.GetColorimetricMapping(progress).Get(), first.Get());
    EXPECT_EQ(progress->reports, (std::vector<double>{0, 100}));
    // Six corners in hue order, none with black.
    ASSERT_EQ(s.builder.cornerPoints.size(), 6u);
    const double corners[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}};
    for (const auto& ink : corners) {
        const cmsCIELab lab = printer.peer.Lab(ink);
        double best = 1e9;
        // The corners are matched by distance, as the builder stores them in hue order and the
        // table lists the single inks first.
        for (const qvLabTriple& c : s.builder.cornerPoints) best = std::min(best, BuilderTestDistance(c, {lab.L, lab.a, lab.b}));
        EXPECT_LT(best, 0.05);
    }
    for (size_t i = 1; i < 6; ++i) {
        // Brings atan2's range of -pi to pi to 0 to 2 pi, so -pi/2 becomes 3 pi/2; the strict
        // comparison also rules out two corners of equal hue.
        const auto hue = [](const qvLabTriple& p) { double h = std::atan2(p.b, p.a); return h < 0 ? h + 2 * M_PI : h; };
        EXPECT_LT(hue(s.builder.cornerPoints[i - 1]), hue(s.builder.cornerPoints[i]));
    }
    EXPECT_GT(s.builder.edgePoints.size(), 30u);
    // A mapping kept by its holder survives ClearMappings.
    s.builder.ClearMappings();
    qvLabTriple out;
    // The builder has let go of its reference by now, so this conversion works on the object that
    // first alone keeps alive.
    first->Convert(qvDeviceCoord(), {50, 120, 0}, out);
    EXPECT_LT(std::hypot(out.a, out.b), 120.0);
    s.builder.settings.mappingMethod = 5;
    EXPECT_EQ(Failure([&] { s.builder.GetColorimetricMapping({}); }),
              std::make_pair(28, std::string("Source model is required for this gamut mapping method")));
    // The error strikes after the destination gamut is in place and before a mapping is stored.
    // The gamut stays, but no half-built mapping is left in the cache.
    EXPECT_FALSE(s.builder.destinationGamut.IsEmpty());
    EXPECT_TRUE(s.builder.colorimetricMapping.IsEmpty());
}

TEST(qvGamutMappingBuilder, MappingTypesLandOnThePeersSurface) {
    const BuilderTestPrinter& printer = BuilderTestPrinter::Get();
    const std::vector<qvLabTriple> targets = BuilderTestTargets(printer);
    // Printable colours of moderate total ink, below 2.6 of the possible 4. The mappings must
    // return them unchanged.
    std::vector<std::vector<double>> inside;
    for (const auto& ink : SeparationOracleInks(60, 17))
        if (ink[0] + ink[1] + ink[2] + ink[3] < 2.6) inside.push_back(ink);
    BuilderTestSetup& s = BuilderTestShared();
    // Type 5 is left to a test of its own because it needs a source model.
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("type " + std::to_string(type));
        s.SwitchType(type);
        const qvCountedPointer<qvGamutMapping> mapping = s.builder.GetColorimetricMapping({});
        double worstSurface = 0.0, worstDevice = 0.0, worstExcess = 0.0;
        // The ray-casting types are costly per colour: a third of the targets.
        const size_t stride = type == 1 || type == 4 ? 3 : 1;
        for (size_t i = 0; i < targets.size(); i += stride) {
            const qvLabTriple& t = targets[i];
            qvLabTriple out;
            qvDeviceCoord device;
            // False is the expected answer here: the targets lie beyond the printer, and the
            // return value tells whether a colour could be kept as it was.
            EXPECT_FALSE(mapping->ConvertWithDeviceCoord(t, out, device)) << t.L << " " << t.a << " " << t.b;
            worstSurface = std::max(worstSurface, printer.SurfaceDistance(out));
            if (device.GetNumChannels() != 4) {
                // Records the failure and goes on to the next target, as the ink array below needs
                // four channels and the remaining targets are still worth testing.
                ADD_FAILURE() << "no device values for " << t.L << " " << t.a << " " << t.b;
                continue;
            }
            const double ink[4] = {device[0], device[1], device[2], device[3]};
            // Prints the returned device values on the peer and compares with the returned colour,
            // so a mapping that finds a good colour but stores the wrong inks is noticed.
            worstDevice = std::max(worstDevice, SeparationOracleDE00(printer.peer.Lab(ink), {out.L, out.a, out.b}));
            // These two types are held to the nearest surface point. If the peer's nearest point
            // is 12.0 away and the mapped one 12.3, the excess is 0.3. For the other types the
            // value stays at 0 and its check below passes without testing anything.
            if (type == 2 || type == 3) {
                qvLabTriple nearest;
                qvDeviceCoord d;
                printer.dense->MapToSurface(t, nearest, d, nullptr);
                worstExcess = std::max(worstExcess, BuilderTestDistance(t, out) - BuilderTestDistance(t, nearest));
            }
        }
        std::printf("type %u: farthest from the peer's surface %.3f, device values off by %.3f dE00, excess "
                    "distance %.3f\n",
                    type, worstSurface, worstDevice, worstExcess);
        EXPECT_LT(worstSurface, 1.0);
        EXPECT_LT(worstDevice, 0.5);
        EXPECT_LT(worstExcess, 0.5);
        int moved = 0;
        for (const auto& ink : inside) {
            const cmsCIELab lab = printer.peer.Lab(ink.data());
            qvLabTriple out;
            // Counts a colour if the mapping returns false or changes it at all; no tolerance is
            // given. Convert stands on the left of the || so that out is filled before it is
            // compared.
            moved += !mapping->Convert(qvDeviceCoord(), {lab.L, lab.a, lab.b}, out) ||
                     BuilderTestDistance(out, {lab.L, lab.a, lab.b}) != 0.0;
        }
        EXPECT_EQ(moved, 0);
    }
}

TEST(qvGamutMappingBuilder, SoftShellStaysInsideAndReachesBeyondTheSource) {
    const BuilderTestPrinter& printer = BuilderTestPrinter::Get();
    BuilderTestSetup s(printer.model, 5);
    // The source: the printer with weaker inks (a smaller gamut).
    const qvCountedPointer<qvForwardModel> source(new qvTestModel(
        std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    s.builder.SetSourceModel(source);
    s.builder.SetGamutDefinition(printer.model);
    // Set before the mapping is requested, since a mapping already in the cache would not be
    // rebuilt for it.
    s.builder.settings.kernelFraction = 0.8;
    const qvCountedPointer<qvGamutMapping> mapping = s.builder.GetColorimetricMapping({});
    qvGamutObjectPtr destination = s.builder.destinationGamut;
    qvOctreeGamut sourceGamut;
    // The source surface is read from the builder after the mapping has been requested and gets an
    // octree of its own for the inside test.
    sourceGamut.SetSurfaceMesh(s.builder.sourceSurface);
    int outside = 0, beyondSource = 0;
    double worst = 0.0;
    for (const qvLabTriple& t : BuilderTestTargets(printer)) {
        qvLabTriple out;
        mapping->Convert(qvDeviceCoord(), t, out);
        // The model's gamut and the peer's dense surface differ slightly, so a point just outside
        // the first counts only if it is also more than 0.5 from the second.
        if (!destination->IsInside(out)) outside += printer.SurfaceDistance(out) > 0.5;
        // A target within the source gamut may rightly stay in the interior of the destination, so
        // distance from the surface is judged only for the others.
        if (sourceGamut.IsInside(t)) continue;
        ++beyondSource;
        worst = std::max(worst, printer.SurfaceDistance(out));
    }
    std::printf("soft shell: %d targets beyond the source land %.3f from the peer's surface at most, %d outside\n",
                beyondSource, worst, outside);
    EXPECT_EQ(outside, 0);
    // Keeps the check on worst meaningful: at least 201 of the 256 targets must really have been
    // judged.
    EXPECT_GT(beyondSource, 200);
    EXPECT_LT(worst, 1.0);
}

namespace {

// Lifts every colour of a model: the darkest black becomes L* 62 or more.
class BuilderTestLift : public qvConnector {
public:
    bool Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) override {
        // Lightness 0 becomes 62, 50 becomes 81 and 100 stays 100, so white is kept while the dark
        // end is raised and chroma is halved.
        out = {62.0 + 0.38 * in.L, 0.5 * in.a, 0.5 * in.b};
        return true;
    }
    qvCountedPointer<qvConnector> CloneReference() const override {
        // The connector has no state, so a new instance is a full clone.
        return qvCountedPointer<qvConnector>(new BuilderTestLift);
    }
};

}  // namespace

TEST(qvGamutMappingBuilder, PerceptualChainsAndBlackPoint) {
    const BuilderTestPrinter& printer = BuilderTestPrinter::Get();
    BuilderTestSetup& s = BuilderTestShared();
    qvCountedPointer<BuilderTestProgress> progress(new BuilderTestProgress);
    const qvCountedPointer<qvGamutMapping> forward = s.builder.GetPerceptualMapping(progress);
    // Only the ends of the sequence are fixed here; how many reports come between them is left
    // open.
    EXPECT_EQ(progress->reports.front(), 0.0);
    EXPECT_EQ(progress->reports.back(), 100.0);
    progress->reports.clear();
    EXPECT_EQ(s.builder.GetPerceptualMapping(progress).Get(), forward.Get());
    EXPECT_EQ(progress->reports, (std::vector<double>{0, 100}));
    // Default settings: only the black-point compensation before the mapping,
    // only the mapping and the compensation in the inverse.
    const auto& connected = dynamic_cast<const qvConnectedGamutMapping&>(*forward);
    const auto& chain = dynamic_cast<const qvCompositeConnector&>(*connected.connector);
    ASSERT_EQ(chain.GetChildren().size(), 1u);
    const auto& bpc = dynamic_cast<const qvBPCConnector&>(*chain.GetChildren()[0]);
    EXPECT_EQ(bpc.GetSourceBlackL(), 0.0);
    // Source black 0 is moved to the darkest lightness of the destination, and the connector must
    // carry the same value the builder publishes in dstBlackL.
    EXPECT_EQ(bpc.GetDestinationBlackL(), s.builder.dstBlackL);
    EXPECT_GT(s.builder.dstBlackL, 5.0);
    EXPECT_LT(s.builder.dstBlackL, 30.0);
    const auto& inverse = dynamic_cast<const qvCompositeConnector&>(*s.builder.GetInversePerceptualMapping({}));
    // The mapping comes first and the compensation second, the reverse of the forward chain.
    ASSERT_EQ(inverse.GetChildren().size(), 2u);
    EXPECT_NE(dynamic_cast<const qvGamutMapping*>(inverse.GetChildren()[0].Get()), nullptr);
    // With four channels the inverse is cached, unlike that of the one-channel model, so a second
    // request returns the same object.
    EXPECT_EQ(s.builder.GetInversePerceptualMapping({}).Get(), &inverse);
    // The saturation gamut keeps the black found for the perceptual one.
    const double black = s.builder.dstBlackL;
    s.builder.GetSaturationMapping({});
    EXPECT_EQ(s.builder.dstBlackL, black);
    EXPECT_NE(s.builder.saturationGamut.Get(), s.builder.perceptualGamut.Get());

    // A destination whose black maps to L* 62 or more gets the limit 50.
    const qvCountedPointer<qvForwardModel> lifted(
        new qvConnectedForwardModel(printer.model, qvCountedPointer<qvConnector>(new BuilderTestLift)));
    // A builder of its own, so that the limited black does not end up in the shared one.
    BuilderTestSetup light(lifted, 0);
    light.builder.GetPerceptualMapping({});
    // A printer black between 5 and 30 is lifted to between 63.9 and 73.4, well above the limit,
    // so exactly 50 must come out.
    EXPECT_EQ(light.builder.dstBlackL, 50.0);

    // A tone method 1 contrast beyond its range cannot be built; method 0
    // accepts and limits it.
    s.builder.perceptualMapping.Reset();
    s.builder.perceptualSettings.ToneAdjustMethod = 1;
    s.builder.perceptualSettings.Contrast = 2.5;
    EXPECT_EQ(Failure([&] { s.builder.GetPerceptualMapping({}); }),
              std::make_pair(27, std::string("Requested contrast boost outside allowable range.")));
    // The failed build must leave the slot empty; the next request, with method 0, then builds
    // instead of finding a broken entry.
    EXPECT_TRUE(s.builder.perceptualMapping.IsEmpty());
    s.builder.perceptualSettings.ToneAdjustMethod = 0;
    const qvCountedPointer<qvGamutMapping> toned = s.builder.GetPerceptualMapping({});
    const auto& tonedChain =
        dynamic_cast<const qvCompositeConnector&>(*dynamic_cast<const qvConnectedGamutMapping&>(*toned).connector);
    // The tone step joins the black-point compensation, which was the only child under default
    // settings.
    EXPECT_EQ(tonedChain.GetChildren().size(), 2u);
    // Puts back the defaults and drops the toned mapping, since the builder is shared with other
    // tests.
    s.builder.perceptualSettings = qvPerceptualSettings();
    s.builder.perceptualMapping.Reset();
}

TEST(qvGamutMappingBuilder, HueWarpFunction) {
    const BuilderTestPrinter& printer = BuilderTestPrinter::Get();
    BuilderTestSetup s(printer.model);
    const auto build = [&](bool forward) {
        // The caller supplies the interpolator and BuildHueWarpFunction fills it, so each call to
        // build works on a new one and f and g can be compared.
        qvCountedPointer<qv1DInterpolator> f(new qv1DLinearInterpolator());
        s.builder.BuildHueWarpFunction(forward, f);
        return f;
    };
    const auto zero = build(true);
    // Six colours with 19 knots each make 114, spread over the whole hue circle.
    ASSERT_EQ(zero->GetNumKnots(), 114u);
    for (double y : zero->GetYArray()) EXPECT_EQ(y, 0.0);
    s.builder.perceptualSettings.YellowGreenBalance = 0.5;
    s.builder.perceptualSettings.RedYellowBalance = -1.0;
    s.builder.perceptualSettings.CyanMagentaBalance = 2.0;
    const auto f = build(true), g = build(false);
    double largest = 0.0;
    for (uint32_t k = 0; k < 114; ++k) {
        EXPECT_EQ(f->GetXArray()[k], g->GetXArray()[k]);
        // The inverse warp has the same knots with negated offsets. It is an exact negation, so no
        // tolerance is needed.
        EXPECT_EQ(f->GetYArray()[k], -g->GetYArray()[k]);
        largest = std::max(largest, std::fabs(f->GetYArray()[k]));
    }
    // Rules out a function of zeros, which would satisfy the sign comparison above.
    EXPECT_GT(largest, 0.05);
    // The six colours sit at knots 9 + 19 j; the four anchors (cyan,
    // magenta, yellow, green) end the balances' ranges with offset 0.
    int anchors = 0;
    // Looks at knots 9, 28, 47, 66, 85 and 104. Four of them must be zero within rounding, so with
    // these balances the other two colours are the ones that move.
    for (int j = 0; j < 6; ++j) anchors += std::fabs(f->GetYArray()[size_t(9 + 19 * j)]) < 1e-12;
    EXPECT_EQ(anchors, 4);
    EXPECT_NEAR(f->GetXArray()[0], -M_PI, 1e-15);
    EXPECT_NEAR(f->GetXArray()[113], M_PI, 1e-15);
    // Not four channels: two knots of zero.
    BuilderTestSetup rgb(qvCountedPointer<qvForwardModel>(new qvTestModel(
        std::vector<qvColorant>{qvColorantRed, qvColorantGreen, qvColorantBlue})));
    // A balance that shifts hues for CMYK must have no effect on a three-channel model.
    rgb.builder.perceptualSettings.CyanMagentaBalance = 1.0;
    qvCountedPointer<qv1DInterpolator> h(new qv1DLinearInterpolator());
    rgb.builder.BuildHueWarpFunction(true, h);
    EXPECT_EQ(h->GetYArray(), (std::vector<double>{0.0, 0.0}));
}

TEST(qvGamutMappingBuilder, SharedPerceptualMappingOnFourThreads) {
    const BuilderTestPrinter& printer = BuilderTestPrinter::Get();
    BuilderTestSetup& s = BuilderTestShared();
    // A balance other than zero brings the hue warp into the mapping that the threads will share.
    // The slot is emptied next, as a cached mapping would ignore the new setting.
    s.builder.perceptualSettings.YellowGreenBalance = 0.4;
    s.builder.perceptualMapping.Reset();
    const qvCountedPointer<qvGamutMapping> mapping = s.builder.GetPerceptualMapping({});
    // The mapping is already built and held by its own pointer, so settings and slot can be
    // restored right away for the other tests.
    s.builder.perceptualSettings = qvPerceptualSettings();
    s.builder.perceptualMapping.Reset();
    const std::vector<qvLabTriple> targets = BuilderTestTargets(printer);
    std::vector<qvLabTriple> single(targets.size());
    // The reference values, computed before a second thread exists.
    for (size_t i = 0; i < targets.size(); ++i) mapping->Convert(qvDeviceCoord(), targets[i], single[i]);
    // Sized in full before the threads start. Each worker writes to its own vector, so the mapping
    // is the only object they all use at work.
    std::vector<std::vector<qvLabTriple>> results(4, std::vector<qvLabTriple>(targets.size()));
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            // Each worker starts 37 targets after the one before, at 0, 37, 74 and 111, so the
            // threads tend to convert different colours at the same moment. Results are stored
            // under the target's own index and remain comparable with the single run.
            for (size_t i = 0; i < targets.size(); ++i)
                mapping->Convert(qvDeviceCoord(), targets[(i + 37 * w) % targets.size()],
                                 results[size_t(w)][(i + 37 * w) % targets.size()]);
        });
    // Joining comes before reading: the results may be looked at only after their writers have
    // ended.
    for (std::thread& t : workers) t.join();
    for (const auto& r : results)
        for (size_t i = 0; i < targets.size(); ++i) {
            // Exact equality, since state shared between threads could show up as a slight
            // deviation that a tolerance would hide.
            EXPECT_EQ(r[i].L, single[i].L);
            EXPECT_EQ(r[i].a, single[i].a);
            EXPECT_EQ(r[i].b, single[i].b);
        }
    if (qvAllocationCountingAvailable()) {
        for (uint32_t type : {0u, 2u}) {
            s.SwitchType(type);
            const qvCountedPointer<qvGamutMapping> colorimetric = s.builder.GetColorimetricMapping({});
            qvLabTriple out;
            // One conversion outside the count, so that buffers set up on first use are not
            // charged to the loop.
            colorimetric->Convert(qvDeviceCoord(), targets[0], out);
            const long n = qvAllocationsOf([&] {
                for (const qvLabTriple& x : targets) colorimetric->Convert(qvDeviceCoord(), x, out);
            });
            EXPECT_EQ(n, 0) << "type " << type;
        }
        // The perceptual mapping has converted the whole list on this thread before, so it needs
        // no extra call ahead of the count.
        const long n = qvAllocationsOf([&] {
            qvLabTriple out;
            for (const qvLabTriple& x : targets) mapping->Convert(qvDeviceCoord(), x, out);
        });
        EXPECT_EQ(n, 0) << "perceptual";
    }
}

TEST(qvGamutMappingBuilder, MappingSurfaceIsVisuallyCorrected) {
    // A piece of the printer's surface is enough for the copy.
    BuilderTestSetup& shared = BuilderTestShared();
    // Makes sure the shared surface exists even if this test runs alone.
    shared.builder.BuildGamutSurfaces(false);
    const qvLabTriangleList& whole = *shared.builder.destinationSurface->triangles;
    // The minimum keeps the end iterator within the list if the surface has fewer than 300
    // triangles.
    qvLabTriangleListPtr piece(new qvLabTriangleList(whole.begin(), whole.begin() + std::min<size_t>(whole.size(), 300)));
    qvSurfaceMeshPtr mesh(new qvSurfaceMesh);
    mesh->SetTriangles(piece);
    qvCountedPointer<qvOctreeGamut> surface(new qvOctreeGamut);
    surface->SetSurfaceMesh(mesh);
    qvGamutMappingBuilder builder;  // with its Hung-Berns correction
    // Has to precede SetMappingSurface, which is refused while there is no forward model.
    builder.SetGamutDefinition(BuilderTestPrinter::Get().model);
    builder.SetMappingSurface(surface);
    builder.BuildGamutSurfaces(false);
    const qvLabTriangleList& original = *piece;
    const qvLabTriangleList& corrected = *builder.destinationSurface->triangles;
    // Triangles are compared by index below, so the corrected copy must keep both the number and
    // the order.
    ASSERT_EQ(corrected.size(), original.size());
    qvHungBernsVisualCorrection correction;
    // Every seventh triangle is enough of a sample: 43 of a full piece of 300.
    for (size_t i = 0; i < original.size(); i += 7)
        for (int32_t v = 0; v < 3; ++v) {
            const qvLabTriple expected = correction.Correct(original[i].GetVertex(v).lab);
            EXPECT_EQ(corrected[i].GetVertex(v).lab.a, expected.a);
            EXPECT_EQ(corrected[i].GetVertex(v).lab.b, expected.b);
            // The correction may move the colour but not the inks that print it; lost or altered
            // device values would spoil later lookups on this surface.
            EXPECT_EQ(corrected[i].GetVertex(v).deviceCoord, original[i].GetVertex(v).deviceCoord);
        }
    EXPECT_TRUE(builder.cornerPoints.empty());  // no points asked for
    // Asking again with points later does not compute them: the surface is built.
    builder.BuildGamutSurfaces(true);
    EXPECT_TRUE(builder.cornerPoints.empty());
}
