// Triangulation of planar polygons, gamut hyperplanes, the surface-mesh
// builders of the colorant sets and their factory, on their own cases.
#include "GamutGeometry/qvSurfaceMeshFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "GamutGeometry/qvGamutHyperplane.h"
#include "GamutGeometry/qvLabGeometry.h"
#include "GamutGeometry/qvPolygonTriangulation.h"
#include "GamutGeometry/qvSurfaceMeshBuilders.h"
#include "qvTestSupport.h"

namespace {

// The outline runs counterclockwise from the origin: (0, 0), (w, 0), (w, h), (0, h).
qvPlanarPolygon MeshRectangle(double w, double h) {
    qvPlanarPolygon p;
    for (const qvPlanePoint& v : {qvPlanePoint{0, 0, -1}, qvPlanePoint{w, 0, -1},
                                  qvPlanePoint{w, h, -1}, qvPlanePoint{0, h, -1}})
        p.AddVertex(v);
    return p;
}

// Lab = paper + the sum of each channel's colour times its value: channel i
// lowers L* by 30 and moves a*, b* by 60 along its hue.
class MeshHueModel : public qvForwardModel {
public:
    // The base class is initialised before the member hues, so the channel count is taken from the
    // argument.
    explicit MeshHueModel(const std::vector<double>& huesIn)
        : qvForwardModel(qvDeviceSpace(uint32_t(huesIn.size())),
                         qvConnectSpace(qvConnectSpace::kLabSignature)),
          hues(huesIn) {}
    // Linear in the device values and not clamped, so expected colours can be worked out by hand:
    // one channel at 1 gives L* 65, four full channels give 95 - 120 = -25. Hues are in radians,
    // and device needs at least as many channels as there are hues.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override {
        lab = {95.0, 1.0, -2.0};
        for (uint32_t i = 0; i < hues.size(); ++i) {
            const double v = device[i];
            lab.L -= 30.0 * v;
            lab.a += 60.0 * v * std::cos(hues[i]);
            lab.b += 60.0 * v * std::sin(hues[i]);
        }
        return true;
    }
    std::vector<double> hues;
};

qvForwardModelPtr MeshHues(const std::vector<double>& hues) {
    return qvForwardModelPtr(new MeshHueModel(hues));
}

// CMY(K) hues as a press has them, extra channels at the given hues.
qvForwardModelPtr MeshPress(const std::vector<double>& extra) {
    // The fourth channel is black in name only: with hue 0 it moves a* by 60 like a colour. Extra
    // hues follow it, so the first of them becomes channel index 4.
    std::vector<double> hues = {3.6, 5.8, 1.6, 0.0};
    hues.insert(hues.end(), extra.begin(), extra.end());
    return MeshHues(hues);
}

}  // namespace

TEST(qvPolygonTriangulation, BlueNoiseTableSpacingAndOrder) {
    EXPECT_EQ(qvBlueNoiseTable[0][0], 0.01287111);
    EXPECT_EQ(qvBlueNoiseTable[2][1], 0.03570265);
    EXPECT_EQ(qvBlueNoiseTable[2413][0], 0.05614637);
    EXPECT_EQ(qvBlueNoiseTable[2414][1], 0.98919235);
    double nearestMin = 1.0, nearestMax = 0.0;
    for (uint32_t i = 0; i < qvBlueNoiseTableSize; ++i) {
        const double x = qvBlueNoiseTable[i][0], y = qvBlueNoiseTable[i][1];
        ASSERT_TRUE(x > 0.0 && x < 1.0 && y > 0.0 && y < 1.0) << i;
        // Entries are sorted by their larger coordinate, so the first n of them fill a square at
        // the origin. That is why a few leading entries, scaled up, can cover a whole polygon, as
        // the next test does with four.
        if (i > 0) {
            ASSERT_LE(std::max(qvBlueNoiseTable[i - 1][0], qvBlueNoiseTable[i - 1][1]), std::max(x, y)) << i;
        }
        double nearest = 1.0;
        // Compares all pairs, leaving out the entry itself, whose distance of 0 would otherwise be
        // the minimum.
        for (uint32_t j = 0; j < qvBlueNoiseTableSize; ++j)
            if (j != i) nearest = std::min(nearest, std::hypot(qvBlueNoiseTable[j][0] - x, qvBlueNoiseTable[j][1] - y));
        nearestMin = std::min(nearestMin, nearest);
        nearestMax = std::max(nearestMax, nearest);
    }
    // The two limits hold for the nearest neighbour of each entry: the lower one rules out clumps,
    // the upper one rules out isolated entries.
    EXPECT_GE(nearestMin, 0.0169);
    EXPECT_LE(nearestMax, 0.0229);
}

TEST(qvPolygonTriangulation, OutlineTablePointsAndRelaxation) {
    // d = 0.5: count 4, f = sqrt(2415/4); of the four candidates the first two
    // are taken, the third is too close to y = 1, the fourth outside.
    const qvPlanarPolygon square = MeshRectangle(1.0, 1.0);
    qvPolygonSampling half{0.5};
    std::vector<qvPlanePoint> points;
    qvSiteTriangles triangles;
    // The last argument is 0, so no relaxation moves the points and they can be compared with the
    // table.
    TriangulatePolygon(square, &half, points, triangles, 0);
    // The perimeter of 4 at spacing 0.5 gives 8 outline points; the two accepted candidates make
    // 10.
    ASSERT_EQ(points.size(), 10u);
    const double f = std::sqrt(2415.0 / 4.0);
    // Indices 8 and 9 follow the outline and hold table entries 0 and 1 scaled by f, about 24.57:
    // 24.57 * 0.01287 = 0.316.
    EXPECT_DOUBLE_EQ(points[8].x, f * qvBlueNoiseTable[0][0]);
    EXPECT_DOUBLE_EQ(points[9].y, f * qvBlueNoiseTable[1][1]);
    EXPECT_NEAR(points[8].x, 0.316, 0.001);
    EXPECT_NEAR(points[9].x, 0.788, 0.001);
    EXPECT_EQ(points[1].x, 0.5);  // the outline comes first
    EXPECT_FALSE(triangles.empty());
    // Triangles name their corners by position in points, so an index past the end would make them
    // unusable.
    for (const auto& t : triangles)
        for (uint32_t s : t) EXPECT_LT(s, points.size());

    // d = 0.01: the whole table at scale 1, after 400 outline samples.
    qvPolygonSampling fine{0.01};
    points.clear();
    TriangulatePolygon(square, &fine, points, triangles, 0);
    // The perimeter of 4 at spacing 0.01 gives the 400, and no table entry is dropped at the
    // edges.
    EXPECT_EQ(points.size(), 400u + qvBlueNoiseTableSize);

    // Narrower than 0.8 d: no table point.
    points.clear();
    // The width 0.3 is below 0.8 * 0.5 = 0.4, so what remains must lie on one of the four sides.
    TriangulatePolygon(MeshRectangle(0.3, 1.0), &half, points, triangles, 0);
    for (const qvPlanePoint& p : points) EXPECT_TRUE(p.x == 0.0 || p.x == 0.3 || p.y == 0.0 || p.y == 1.0);

    // Relaxed: interior points first, the outline once after them; the
    // convergence test stops before the full count of passes.
    qvPolygonSampling quarter{0.25};
    std::vector<qvPlanePoint> early, full;
    qvSiteTriangles earlyTriangles, fullTriangles;
    // The two calls differ just in the sign of the last argument, so a difference between their
    // points can come from nothing else.
    TriangulatePolygon(square, &quarter, early, earlyTriangles, -25);
    TriangulatePolygon(square, &quarter, full, fullTriangles, 25);
    for (const auto* list : {&early, &full}) {
        // The outline has 4 / 0.25 = 16 points. Having more than that also keeps the unsigned
        // subtraction below from wrapping round.
        ASSERT_GT(list->size(), 16u);
        const size_t interior = list->size() - 16;
        for (size_t i = 0; i < interior; ++i) {
            EXPECT_TRUE(square.Contains((*list)[i], 0));
            // Relaxation may move interior points, but not onto the outline: they stay more than
            // 0.001 away from it.
            EXPECT_GT(square.DistanceToBoundary((*list)[i]), 0.001);
        }
        for (size_t i = interior; i < list->size(); ++i)
            EXPECT_LT(square.DistanceToBoundary((*list)[i]), 1e-12);
    }
    // The sizes are compared first, because std::equal would otherwise read past the end of a
    // shorter full list.
    EXPECT_NE(early.size() == full.size() && std::equal(early.begin(), early.end(), full.begin(),
                                                         [](const qvPlanePoint& a, const qvPlanePoint& b) {
                                                             return a.x == b.x && a.y == b.y;
                                                         }),
              true);
}

TEST(qvPolygonTriangulation, CentroidsAndNeighbourLists) {
    // A regular hexagon of neighbours: the circumcentres average to the site.
    std::vector<qvPlanePoint> points = {{0, 0, -1}};
    std::vector<uint32_t> around;
    // Six neighbours at distance 1, 60 degrees apart. The circumcentres of the site with two
    // adjacent neighbours lie 0.577 from the site, evenly spread, so they cancel out to 0.
    for (int k = 0; k < 6; ++k) {
        points.push_back({std::cos(k * M_PI / 3.0), std::sin(k * M_PI / 3.0), -1});
        around.push_back(uint32_t(k + 1));
    }
    // The list becomes 1, 5, 3, 4, 2, 6. Pairing the neighbours as listed would join points that
    // are not adjacent, so the function has to order them around the site itself.
    std::swap(around[1], around[4]);  // the order of the list does not matter
    qvPlanePoint c;
    ASSERT_TRUE(ComputeCellCentroid(points, 0, around, c));
    EXPECT_NEAR(c.x, 0.0, 1e-12);
    EXPECT_NEAR(c.y, 0.0, 1e-12);
    // A site without neighbours is not a failure: the call succeeds and the coordinate checked is
    // that of the site.
    EXPECT_TRUE(ComputeCellCentroid(points, 0, {}, c));
    EXPECT_EQ(c.x, 0.0);
    // Two neighbours on one line through the site: a degenerate pair.
    const std::vector<qvPlanePoint> line = {{0, 0, -1}, {1, 0, -1}, {2, 0, -1}};
    // The site and both neighbours lie on the line y = 0, so their triangle has no area and no
    // circumcentre, and the call reports failure.
    EXPECT_FALSE(ComputeCellCentroid(line, 0, {1, 2}, c));

    qvNeighbourLists lists;
    // The two triangles share the edge 1-2, yet each list names a neighbour once and in rising
    // order. Site 4 belongs to no triangle and still gets a list, an empty one, so the lists can
    // be indexed by site.
    BuildNeighbourLists(5, {{0, 1, 2}, {1, 2, 3}}, lists);
    ASSERT_EQ(lists.size(), 5u);
    EXPECT_EQ(lists[0], (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(lists[1], (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(lists[2], (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(lists[3], (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(lists[4].empty());
}

TEST(qvGamutHyperplane, SegmentsPolygonsRangesAndErrors) {
    MeshHueModel one({1.0});
    qvPolytopeFace segment;
    // With one channel a face is a line, described by its origin and width and needing no polygon.
    segment.origin = {0.0};
    segment.width = 1.0;
    qvPolygonSampling quarter{0.25};
    qvGamutHyperplane plane;
    plane.Compute(one, segment, &quarter);
    // Width 1 at spacing 0.25 gives four steps. A step has two ends, so it is stored as a triangle
    // whose last two corners coincide: the first one runs 0, 0.25, 0.25.
    ASSERT_EQ(plane.triangles.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const qvLabTriangle& t = plane.triangles[size_t(i)];
        EXPECT_DOUBLE_EQ(t.GetVertex(0).deviceCoord[0], 0.25 * i);
        EXPECT_DOUBLE_EQ(t.GetVertex(1).deviceCoord[0], 0.25 * (i + 1));
        EXPECT_DOUBLE_EQ(t.GetVertex(2).deviceCoord[0], 0.25 * (i + 1));
    }
    EXPECT_DOUBLE_EQ(plane.maxLightness, 95.0);
    // L* falls from 95 at device value 0 to 95 - 30 = 65 at 1.
    EXPECT_DOUBLE_EQ(plane.minLightness, 65.0);

    qvGamutHyperplane empty;
    // A width of 0.1 is less than one step of 0.25, so nothing is produced.
    segment.width = 0.1;
    empty.Compute(one, segment, &quarter);
    EXPECT_TRUE(empty.triangles.empty());
    // With no colour seen, the minimum stays above the maximum; a range in this state marks an
    // empty plane.
    EXPECT_EQ(empty.minLightness, 200.0);
    EXPECT_EQ(empty.maxLightness, -100.0);

    qvPolygonSampling tiny{0.0001};
    const auto failure = Failure([&] { plane.Compute(one, segment, &tiny); });
    EXPECT_EQ(failure.first, 27);
    EXPECT_EQ(failure.second, "Sampling distance smaller than allowable minimum.");
    // The plane still holds the four triangles of its earlier call, so the refusal comes before
    // anything is added or removed.
    EXPECT_EQ(plane.triangles.size(), 4u);

    // Two channels: no lower limit; a face without outline is refused.
    MeshHueModel two({1.0, 2.0});
    qvPolytopeFace small;
    small.origin = {0.0, 0.0};
    small.direction1 = {1.0, 0.0};
    small.direction2 = {0.0, 1.0};
    // The side is 0.001, ten times the spacing that was refused above for one channel.
    small.polygon = {{0, 0, -1}, {0.001, 0, -1}, {0.001, 0.001, -1}, {0, 0.001, -1}};
    qvGamutHyperplane flat;
    flat.Compute(two, small, &tiny);
    EXPECT_FALSE(flat.triangles.empty());
    qvPolytopeFace none;
    const auto noOutline = Failure([&] { flat.Compute(two, none, &tiny); });
    EXPECT_EQ(noOutline.first, 24);
    EXPECT_EQ(noOutline.second, "No polygon vertices for gamut hyperplane.");

    // Faces of a sum-limited polytope: corner device values stay in 0..1, a
    // second face appends and widens the range.
    MeshHueModel three({1.0, 2.0, 3.0});
    // The sum limit 1.5 cuts off the cube corners with two or three full channels, whose sums are
    // 2 and 3. Black and the three single-channel corners remain, along with the cut itself.
    const qvPolytope polytope(qvPolytopeBounds({0, 0, 0}, {1, 1, 1}, 3, 1.5));
    qvGamutHyperplane faces;
    qvPolygonSampling coarse{0.25};
    size_t before = 0;
    for (const qvPolytopeFace& face : polytope.faces) {
        // One plane collects all faces, so its triangle count must grow with each call; an equal
        // count would mean that a face had been lost.
        faces.Compute(three, face, &coarse);
        EXPECT_GT(faces.triangles.size(), before);
        before = faces.triangles.size();
    }
    // Checked after the last face, so that the lightness range is tested against the triangles of
    // all of them. In this model L* is 95 - 30 * sum, which puts the values between 50 and 95.
    for (const qvLabTriangle& t : faces.triangles)
        for (int c = 0; c < 3; ++c) {
            const qvDeviceCoord& d = t.GetVertex(c).deviceCoord;
            double sum = 0.0;
            for (uint32_t i = 0; i < 3; ++i) {
                EXPECT_GE(d[i], 0.0);
                EXPECT_LE(d[i], 1.0);
                sum += d[i];
            }
            // The sum gets a little room for rounding; the single channels above get none, so a
            // value of -1e-17 would already fail.
            EXPECT_LE(sum, 1.5 + 1e-9);
            EXPECT_GE(t.GetVertex(c).lab.L, faces.minLightness);
            EXPECT_LE(t.GetVertex(c).lab.L, faces.maxLightness);
        }
}

TEST(qvSurfaceMeshBuilder, ModelsBoundsFaceCodesAndErrors) {
    qvCMYKRSurfaceMeshBuilder five;
    const auto noModel = Failure([&] { five.SetForwardModel(qvForwardModelPtr(), qvPolytopeBoundsPtr()); });
    EXPECT_EQ(noModel.first, 27);
    EXPECT_EQ(noModel.second, "Forward model not specified");
    // A model with four channels is offered to a builder for five.
    const auto wrong = Failure([&] { five.SetForwardModel(MeshPress({}), qvPolytopeBoundsPtr()); });
    EXPECT_EQ(wrong.first, 29);
    EXPECT_EQ(wrong.second, "Incorrect number of channels");
    // The refused model is nevertheless held by the builder, while the bounds are not. BuildMesh
    // needs both, so it refuses below.
    EXPECT_FALSE(five.GetForwardModel().IsEmpty());
    EXPECT_TRUE(five.GetBounds().IsEmpty());
    const auto unbuilt = Failure([&] { five.BuildMesh(true); });
    EXPECT_EQ(unbuilt.second, "Forward model and bounds object required to build surface mesh");

    qvCMYKSurfaceMeshBuilder four;
    four.SetForwardModel(MeshPress({}), qvPolytopeBoundsPtr());
    // Given no bounds, the builder makes its own, and they exclude nothing: full range on four
    // channels, a sum limit of 4 that four full channels just reach, and all four allowed at once.
    const qvPolytopeBounds& b = *four.GetBounds();
    EXPECT_EQ(b.minimum, std::vector<double>(4, 0.0));
    EXPECT_EQ(b.maximum, std::vector<double>(4, 1.0));
    EXPECT_EQ(b.sumLimit, 4.0);
    EXPECT_EQ(b.maxActiveChannels, 4u);
    EXPECT_EQ(b.blackBendFlags, 0u);

    // Variation by equality; held values against the minimum within 0.001.
    EXPECT_EQ(four.GetFaceCode({}), "");
    // Channel by channel: 0.5 and 0.5000001 differ, however little, giving V; 0.0009 is within
    // 0.001 of the minimum, giving 0; 1.0 gives 1; 0.001 is no longer within the tolerance and
    // gives 1 as well.
    EXPECT_EQ(four.GetFaceCode({{0.5, 0.0009, 1.0, 0.001}, {0.5000001, 0.0009, 1.0, 0.001}}), "V011");
    const double nan = std::nan("");
    // NaN is not equal even to itself, so a channel holding it in both points reads as varying.
    EXPECT_EQ(four.GetFaceCode({{nan, 0, 0, 0}, {nan, 0, 0, 0}}), "V000");
}

TEST(qvSurfaceMeshBuilder, FaceClassesOfTheColorantSets) {
    // The sum limit is set to n, which n full channels just reach, so it cuts nothing; the
    // colorant limit and the bend flags are what the cases vary.
    auto bounds = [](uint32_t n, uint32_t limit, uint64_t bend) {
        qvPolytopeBoundsPtr b(new qvPolytopeBounds(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                                                   limit, double(n)));
        b->blackBendFlags = bend;
        return b;
    };
    qvRGBSurfaceMeshBuilder rgb;
    qvCMYKSurfaceMeshBuilder cmyk;
    qvCMYKBSurfaceMeshBuilder cmykb;
    qvCMYKRGBSurfaceMeshBuilder seven;
    // The code alone does not settle the class. For four channels without a tighter limit, VV01 is
    // 2 with the bend flag and 3 without it, while VV11 is the other way round; at colorant limit
    // 3, VV00 drops from 1 to 0.
    struct Case {
        qvSurfaceMeshBuilder* builder;
        qvForwardModelPtr model;
        qvPolytopeBoundsPtr bounds;
        const char* code;
        int32_t expected;
    };
    const Case cases[] = {
        {&rgb, MeshHues({0, 2, 4}), bounds(3, 1, 0), "", 1},
        {&rgb, MeshHues({0, 2, 4}), bounds(3, 3, 0), "V0V", 1},
        {&cmyk, MeshPress({}), bounds(4, 3, 0), "VV00", 0},
        {&cmyk, MeshPress({}), bounds(4, 4, 1), "VV00", 1},
        {&cmyk, MeshPress({}), bounds(4, 4, 0), "VV00", 1},
        {&cmyk, MeshPress({}), bounds(4, 4, 1), "VV01", 2},
        {&cmyk, MeshPress({}), bounds(4, 4, 0), "VV01", 3},
        {&cmyk, MeshPress({}), bounds(4, 4, 1), "VV11", 3},
        {&cmyk, MeshPress({}), bounds(4, 4, 0), "VV11", 2},
        {&cmyk, MeshPress({}), bounds(4, 4, 0), "0VVV", 2},
        {&cmykb, MeshPress({4.7}), bounds(5, 5, 0), "VV001", 1},
        {&cmykb, MeshPress({4.7}), bounds(5, 5, 0), "VV111", 9},
        {&cmykb, MeshPress({4.7}), bounds(5, 4, 0), "VV111", 0},
        {&seven, MeshPress({0.6, 2.5, 4.7}), bounds(7, 4, 0), "01100VV", 3},
        {&seven, MeshPress({0.6, 2.5, 4.7}), bounds(7, 4, 0), "VV00001", 0},
        {&seven, MeshPress({0.6, 2.5, 4.7}), bounds(7, 7, 0), "VV00001", 1},
        {&seven, MeshPress({0.6, 2.5, 4.7}), bounds(7, 7, 0), "01100VV", 3},
        {&seven, MeshPress({0.6, 2.5, 4.7}), bounds(7, 7, 0), "0010VV0", 9},
    };
    for (const Case& c : cases) {
        // Builders are reused from case to case, so model and bounds must be set again before each
        // classification; otherwise the previous case's bounds would decide.
        c.builder->SetForwardModel(c.model, c.bounds);
        EXPECT_EQ(c.builder->ClassifyFace(c.code), c.expected) << c.code;
    }
}

TEST(qvSurfaceMeshBuilder, TestPointsAndSideChoice) {
    qvCMYKRSurfaceMeshBuilder red;
    EXPECT_TRUE(red.GetTestPoints(2).empty());
    const std::vector<qvDeviceCoord> pair1 = red.GetTestPoints(1);
    ASSERT_EQ(pair1.size(), 17u);
    EXPECT_EQ(pair1[0].GetCoords(), (std::vector<double>{0.4, 1, 0, 0, 0.4}));
    for (size_t i = 0; i < pair1.size(); ++i) {
        EXPECT_EQ(pair1[i][1], 1.0);
        EXPECT_EQ(pair1[i][2], 0.0);
        // The first 13 points have no black. The last four step it up: index 13 gives 0.2, index
        // 16 gives 0.8.
        EXPECT_DOUBLE_EQ(pair1[i][3], i < 13 ? 0.0 : 0.2 * double(i - 12));
    }
    EXPECT_EQ(red.GetTestPoints(0).size(), 18u);
    qvCMYKGBSurfaceMeshBuilder gb;
    const std::vector<qvDeviceCoord> g0 = gb.GetTestPoints(0);
    EXPECT_EQ(g0.front().GetCoords(), (std::vector<double>{1, 0, 0, 0, 0.4, 0.4}));
    EXPECT_EQ(g0.back().GetCoords(), (std::vector<double>{1, 0, 0, 0.8, 1, 1}));
    qvCMYKBSurfaceMeshBuilder blue;
    const std::vector<qvDeviceCoord> b2 = blue.GetTestPoints(2);
    ASSERT_EQ(b2.size(), 7u);
    EXPECT_EQ(b2[2].GetCoords(), (std::vector<double>{0.25, 0.75, 1, 1, 0.25}));
    // These two builders have no test points to offer; with an empty list the side choice below
    // simply answers true.
    EXPECT_TRUE(qvRGBSurfaceMeshBuilder().GetTestPoints(0).empty());
    EXPECT_TRUE(qvCMYKSurfaceMeshBuilder().GetTestPoints(1).empty());

    // The side whose hit is farther from the centre is outside. Walls cross
    // the ray from the centre through the test colour at 0.5 and 0.8 of the
    // way to it.
    qvRGBSurfaceMeshBuilder rgb;
    rgb.SetForwardModel(MeshHues({0.0, 2.0, 4.0}), qvPolytopeBoundsPtr());
    qvForwardModel& model = *rgb.GetForwardModel();
    qvDeviceCoord full(3), point(3);
    full[0] = full[1] = full[2] = 1.0;
    point[0] = 0.7;
    qvLabTriple centre, p;
    model.Evaluate(full, centre);
    // With all three channels full L* is 95 - 90 = 5, and halfway from there to 100 is 52.5. The
    // other two coordinates stay those of the full colour.
    centre.L = (centre.L + 100.0) * 0.5;
    model.Evaluate(point, p);
    auto wall = [&](double t) {
        // m is the point at fraction t of the way from the centre to the test colour: 0 is the
        // centre, 1 the colour itself. The corner offsets below add up to zero in each coordinate,
        // so m is the middle of the triangle and the ray hits well away from its edges.
        const qvLabTriple m{centre.L + t * (p.L - centre.L), centre.a + t * (p.a - centre.a),
                            centre.b + t * (p.b - centre.b)};
        qvLabTriangle tri;
        tri.SetVertices(qvLabVertex({m.L + 5, m.a - 50, m.b - 50}), qvLabVertex({m.L + 5, m.a + 50, m.b}),
                        qvLabVertex({m.L - 10, m.a, m.b + 50}));
        return std::vector<qvLabTriangle>{tri};
    };
    const std::vector<qvDeviceCoord> points = {point};
    // True stands for the first argument. Here the second wall is hit farther out, at 0.8 against
    // 0.5, so the answer is false; swapping the walls turns it round.
    EXPECT_FALSE(rgb.ChooseOuterSide(wall(0.5), wall(0.8), points));
    EXPECT_TRUE(rgb.ChooseOuterSide(wall(0.8), wall(0.5), points));
    EXPECT_TRUE(rgb.ChooseOuterSide(wall(0.5), wall(0.5), points));  // a tie
    // At 5.0 the wall lies beyond the test colour. It is farther out than the other, but it does
    // not count as a hit, so the first side wins.
    EXPECT_TRUE(rgb.ChooseOuterSide(wall(0.5), wall(5.0), points));  // B missed
    EXPECT_TRUE(rgb.ChooseOuterSide(wall(0.5), wall(0.8), {}));
}

TEST(qvSurfaceMeshFactory, ColorantNamesBuildersAndDensities) {
    // Magenta above pi: between cyan and magenta blue, else red; between
    // yellow and cyan green.
    EXPECT_EQ(qvSurfaceMeshFactory::GetColorantString(MeshHues({3.6, 5.8, 1.6, 0.0, 4.7, 0.6, 2.5})),
              "CMYKBRG");
    // Magenta at most pi: between magenta and yellow red, else blue; yellow's
    // own hue is not green.
    EXPECT_EQ(qvSurfaceMeshFactory::GetColorantString(MeshHues({3.6, 0.1, 1.6, 0.0, 0.7, 5.0, 1.6})),
              "CMYKRBB");
    EXPECT_EQ(qvSurfaceMeshFactory::GetColorantString(MeshHues({0, 2, 4})), "");
    // Asking for the name of an empty model is harmless, but creating a mesh from one is refused
    // below.
    EXPECT_EQ(qvSurfaceMeshFactory::GetColorantString(qvForwardModelPtr()), "");
    const auto empty = Failure([] { qvSurfaceMeshFactory::CreateSurfaceMesh(qvForwardModelPtr(), qvPolytopeBoundsPtr()); });
    EXPECT_EQ(empty.first, 29);
    EXPECT_EQ(empty.second, "Cannot build surface mesh");

    // No builder: an empty result, nothing thrown.
    EXPECT_TRUE(qvSurfaceMeshFactory::CreateSurfaceMesh(MeshPress({2.5, 0.6, 4.7, 4.7}), qvPolytopeBoundsPtr())
                    .IsEmpty());
    // By the hue rules above, 2.5 and 0.6 are named G and R in that order, and the next pair comes
    // out as R twice; neither combination has a builder.
    EXPECT_TRUE(qvSurfaceMeshFactory::CreateSurfaceMesh(MeshPress({2.5, 0.6}), qvPolytopeBoundsPtr()).IsEmpty());
    EXPECT_TRUE(qvSurfaceMeshFactory::CreateSurfaceMesh(MeshPress({0.6, 0.6}), qvPolytopeBoundsPtr()).IsEmpty());

    // A three-channel model meshes its cube; every face is exterior.
    const qvSurfaceMeshPtr cube =
        qvSurfaceMeshFactory::CreateSurfaceMesh(MeshHues({0.3, 2.2, 4.3}), qvPolytopeBoundsPtr(), 5, true,
                                                qvDeviceCoordTransformationPtr());
    // An ASSERT, because the next line goes through the pointer.
    ASSERT_FALSE(cube.IsEmpty());
    EXPECT_TRUE(cube->facesClassified);
    // A CMYK model at colorant limit 3: every face undetermined, all in the mesh.
    qvPolytopeBoundsPtr three(new qvPolytopeBounds({0, 0, 0, 0}, {1, 1, 1, 1}, 3, 4.0));
    const qvSurfaceMeshPtr loose =
        qvSurfaceMeshFactory::CreateSurfaceMesh(MeshPress({}), three, 3, true, qvDeviceCoordTransformationPtr());
    ASSERT_FALSE(loose.IsEmpty());
    // This agrees with the class 0 that VV00 gets at colorant limit 3 in the table of cases above.
    EXPECT_FALSE(loose->facesClassified);
    // Densities 1 and 100 are clamped: the sampling distances 1 and 1/50 give
    // the coarsest and a finer mesh of the same cube.
    const qvSurfaceMeshPtr coarse = qvSurfaceMeshFactory::CreateSurfaceMesh(
        MeshHues({0.3, 2.2, 4.3}), qvPolytopeBoundsPtr(), 1, true, qvDeviceCoordTransformationPtr());
    const qvSurfaceMeshPtr two = qvSurfaceMeshFactory::CreateSurfaceMesh(
        MeshHues({0.3, 2.2, 4.3}), qvPolytopeBoundsPtr(), 2, true, qvDeviceCoordTransformationPtr());
    // Densities 1 and 2 must give the same number of triangles; where the triangles lie is not
    // compared.
    EXPECT_EQ(coarse->triangles->size(), two->triangles->size());
}
