// The edits' range weights, range adjustment, device hyperplane and BToA
// delta colour vector.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "ColorEditors/qvB2ADeltaColorVector.h"
#include "ColorEditors/qvEditFindManifoldVector.h"
#include "ColorEditors/qvEditHyperPlane.h"
#include "ColorEditors/qvRangeAdjust.h"
#include "ColorEditors/qvRangeWeightManager.h"
#include "EditorFixtures.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "qvTestSupport.h"

namespace {
using V = std::vector<double>;
const double kPi = std::numbers::pi;
const std::vector<bool> kAll = {true, true, true};

// The bell value 1 - 3t^2 + 2t^3 at t.
double Smooth(double t) { return 1.0 - 3.0 * t * t + 2.0 * t * t * t; }

double WeightOf(const qvRangeWeightManager& m, const qvLCh& c) {
    // Starts at -1, which no bell weight can be, so an output that was not written shows.
    double w = -1.0;
    m.GetWeight(c, &w);
    return w;
}
}  // namespace

TEST(qvRangeWeightManager, HueRangesThroughZero) {
    // In the first case the upper limit 0.5 becomes 6.783 and the hue 0.2 becomes 6.483. Its
    // distance from the centre, 0.483, over the width 0.783 of that side gives t = 0.617 and a
    // weight of about 0.33.
    struct Case {
        double centre, lower, upper;
        double hue, bellAt;
    };
    // A range from 5.5 to 0.5 rad: the bell moves its limit by 2 pi on the
    // side away from the centre, and hues are weighed where the bell lies.
    const Case cases[] = {{6.0, 5.5, 0.5 + 2 * kPi, 0.2, 0.2 + 2 * kPi},
                          {6.0, 5.5, 0.5 + 2 * kPi, 5.8, 5.8},
                          {0.2, 5.5 - 2 * kPi, 0.5, 5.8, 5.8 - 2 * kPi},
                          {0.2, 5.5 - 2 * kPi, 0.5, 0.4, 0.4}};
    for (const Case& c : cases) {
        qvRangeWeightManager m;
        // The arguments go low, high, centre, whereas qvRangeAdjust takes low, centre, high.
        m.SetRange(qvLCh(0, 0, 5.5), qvLCh(100, 100, 0.5), qvLCh(50, 50, c.centre),
                   {false, false, true}, 1.0, false);
        EXPECT_TRUE(m.HueWraps());
        EXPECT_DOUBLE_EQ(m.GetHueLower(), c.lower);
        EXPECT_DOUBLE_EQ(m.GetHueUpper(), c.upper);
        const double half = c.bellAt < c.centre ? c.centre - c.lower : c.upper - c.centre;
        EXPECT_NEAR(WeightOf(m, qvLCh(50, 50, c.hue)), Smooth(std::fabs(c.bellAt - c.centre) / half), 1e-12)
            << c.centre << " " << c.hue;
    }
}

TEST(qvRangeWeightManager, WeightsOfColoursAndDeviceValues) {
    qvRangeWeightManager m;
    // With these limits the colour (50, 30, 1.5) is at the centre in lightness and halfway to the
    // limit in chroma and hue, so its weight is the cube root of 1 * 0.5 * 0.5, about 0.63.
    m.SetRange(qvLCh(0, 0, 0), qvLCh(100, 40, 2), qvLCh(50, 20, 1), kAll, 1.0, false);
    // Bell values 1, 0.5 and 0.5: the geometric mean.
    EXPECT_NEAR(WeightOf(m, qvLCh(50, 30, 1.5)), std::cbrt(0.25), 1e-12);
    EXPECT_EQ(Failure([] { qvRangeWeightManager().GetWeight(qvLCh(), nullptr); }).first, 24);

    // Range mode 0 with the a*b* plane constant: the root of the lightness bell.
    qvRangeWeightManager radial;
    radial.SetRangeMode(0);
    radial.SetAbPlaneConstant();
    radial.SetRange(qvLCh(20, 0, 0), qvLCh(80, 0, 0), qvLCh(50, 0, 0), {true, false, false}, 1.0, false);
    radial.SetEditRadius(7.0, 1.0);
    // Chroma 90 and hue 2 are far from the centre but take nothing off, as the a*b* plane counts
    // as a constant 1. Lightness 35 is 15 of 30 from the centre, so the weight is the root of 0.5
    // * 1, about 0.71.
    EXPECT_NEAR(WeightOf(radial, qvLCh(35, 90, 2.0)), std::sqrt(Smooth(0.5)), 1e-12);

    // Device weights: the target has the reference's ink total.
    qvRangeWeightManager d;
    d.SetDeviceRadius(1.0, 1.0);
    struct Case {
        double lightness, distance;
    };
    // Four channels that each differ by 0.1 lie 0.2 apart. That distance counts once at lightness
    // 50 and 80 and twice at 90, so the weight falls off faster there.
    const V reference(4, 0.2), device(4, 0.1);
    for (const Case& c : {Case{50, 0.2}, Case{80, 0.2}, Case{90, 0.4}}) {
        double w = 1.0;
        d.GetDeviceWeight(reference, device, &w, c.lightness);
        EXPECT_NEAR(w, std::sqrt(Smooth(c.distance)), 1e-6) << c.lightness;
    }
    // Through a lightness map: the first key at or above min(L*, 100); the
    // factor still grows above 100.
    std::map<double, qvDeviceCoord> map;
    qvDeviceCoord far(4), near(4);
    for (uint32_t i = 0; i < 4; ++i) {
        far[i] = 0.9;
        near[i] = 0.1;
    }
    // Lightness 120 is looked up as 100 and finds the second entry, 0.05 away from the device
    // value in one channel. The factor is taken at 120 itself, where it is 5, giving a distance of
    // 0.25.
    map[50.0] = far;
    map[100.0] = near;
    map[100.0][0] = 0.15;
    d.SetLightnessMap(map);
    double w = 1.0;
    d.GetDeviceWeight(reference, device, &w, 120.0);
    EXPECT_NEAR(w, std::sqrt(Smooth(0.05 * 5.0)), 1e-12);

    const std::pair<int32_t, std::string> unmatched = {29, "Unmatched size"};
    // Sizes that differ give 29. Three channels on both sides still give 27 here, while the
    // manager with a three-value neighbourhood below takes three and refuses four.
    EXPECT_EQ(Failure([&] { d.GetDeviceWeight(V(4, 0.1), V(3, 0.1), &w, 50); }), unmatched);
    qvRangeWeightManager three;
    three.SetDeviceRadius(1.0, 1.0);
    EXPECT_EQ(Failure([&] { three.GetDeviceWeight(V(3, 0.1), V(3, 0.2), &w, 50); }).first, 27);

    // After a neighbourhood, the strength is that bell's peak only.
    qvRangeWeightManager n;
    n.SetRange(qvLCh(0, 0, 0), qvLCh(100, 40, 2), qvLCh(50, 20, 1), kAll, 1.0, false);
    // The neighbourhood's centre is given as L*, a*, b* and is the same colour as the range's
    // centre (50, 20, 1). The weight there stays 1 although a strength of 0.4 is set afterwards.
    n.SetNeighbourhood({50, 20 * std::cos(1.0), 20 * std::sin(1.0)}, 10.0, {1, 1, 1});
    n.SetStrength(0.4);
    EXPECT_DOUBLE_EQ(n.GetStrength(), 1.0);
    EXPECT_NEAR(WeightOf(n, qvLCh(50, 20, 1)), 1.0, 1e-12);
    EXPECT_NEAR(WeightOf(n, qvLCh(50, 30, 1.5)), std::cbrt(0.25), 1e-12);
    double nw = 0.0;
    n.GetDeviceWeight(V(3, 0.0), V(3, 0.0), &nw, 50);
    EXPECT_EQ(Failure([&] { n.GetDeviceWeight(V(4, 0.0), V(4, 0.0), &nw, 50); }).first, 27);
}

TEST(qvRangeAdjust, InsideAndGrowing) {
    const qvLCh p(50, 20, 1.0);
    qvRangeAdjust point;
    // A range whose limits coincide holds nothing, not even its own point.
    point.SetRange(p, p, p, kAll);
    EXPECT_FALSE(point.IsInRange(p));

    qvRangeAdjust radial;
    radial.SetRange(qvLCh(40, 0, 0), qvLCh(50, 0, 0), qvLCh(60, 0, 0), {true, true, true});
    radial.SetRangeMode(0);
    radial.SetRadius(2.0);
    const double lab[3] = {50, 3, 0};
    EXPECT_FALSE(radial.IsInRange(lab));
    // Growing sets the radius to the colour's chroma, 3, and a colour must have less chroma than
    // the radius to be inside. So the colour that caused the growth is still outside, while 2.5 is
    // inside.
    radial.ExtendRange(lab);
    EXPECT_DOUBLE_EQ(radial.GetRadius(), 3.0);
    EXPECT_FALSE(radial.IsInRange(lab));
    const double inside[3] = {50, 2.5, 0};
    EXPECT_TRUE(radial.IsInRange(inside));  // chroma and hue are not tested

    qvRangeAdjust wrap;
    // With the low limit 5.5 above the high limit 0.5 the hue range runs through 0. Both limits
    // themselves are inside here, unlike the lightness limit 40 tested at the end.
    wrap.SetRange(qvLCh(0, 0, 5.5), qvLCh(50, 50, 6.0), qvLCh(100, 100, 0.5), {false, false, true});
    for (double h : {6.0, 0.2, 5.5, 0.5}) EXPECT_TRUE(wrap.IsInRange(qvLCh(50, 50, h))) << h;
    EXPECT_FALSE(wrap.IsInRange(qvLCh(50, 50, 3.0)));

    qvRangeAdjust equal;
    equal.SetRange(qvLCh(0, 0, 1.0), qvLCh(50, 50, 1.0), qvLCh(100, 100, 1.0), {false, false, true});
    EXPECT_FALSE(equal.IsInRange(qvLCh(50, 50, 1.0)));
    // Equal hue limits are an empty range and not a full circle. Extending to 2.0 moves the high
    // limit and keeps the low one, so 1.5 then falls inside.
    equal.ExtendRange(qvLCh(50, 50, 2.0));
    EXPECT_DOUBLE_EQ(equal.GetLow().hue, 1.0);
    EXPECT_DOUBLE_EQ(equal.GetHigh().hue, 2.0);
    EXPECT_TRUE(equal.IsInRange(qvLCh(50, 50, 1.5)));

    qvRangeAdjust upper;
    upper.SetRange(qvLCh(40, 0, 0), qvLCh(50, 0, 0), qvLCh(60, 0, 0), {true, false, false});
    EXPECT_FALSE(upper.IsInRange(qvLCh(95, 0, 0)));
    // The flag is set before the copy is made, to check that copying carries it. It opens the
    // range above 60 and leaves the low limit in force.
    upper.lightnessUpperConstant = true;
    const qvRangeAdjust copy(upper);
    EXPECT_TRUE(copy.IsInRange(qvLCh(95, 0, 0)));
    EXPECT_FALSE(copy.IsInRange(qvLCh(40, 0, 0)));
}

TEST(qvEditHyperPlane, DirectionsInThePlane) {
    qvEditHyperPlane plane;
    const V normal = {0.1, 0.2, 0.3, 0.05}, point = {0.4, 0.4, 0.4, 0.2};
    // Channel 3 is held, so the directions have 0 there and must be perpendicular to the first
    // three parts of the normal; its 0.05 plays no part in that.
    ASSERT_TRUE(plane.Set(normal, point, 3));
    EXPECT_GE(plane.GetNumDirections(), 3u);
    EXPECT_LE(plane.GetNumDirections(), 7u);
    for (const V& d : plane.GetDirections()) {
        EXPECT_EQ(d[3], 0.0);
        EXPECT_NEAR(d[0] * 0.1 + d[1] * 0.2 + d[2] * 0.3, 0.0, 1e-15);
        EXPECT_NEAR(std::hypot(d[0], d[1], d[2]), 1.0, 1e-15);
    }
    EXPECT_EQ(plane.GetPoint(0, 0.0), point);
    // A distance of 100 runs far out of the device range, so a channel stops at 0 or 1 by the sign
    // of its part of the direction. A channel whose part is 0 keeps its value.
    const V far = plane.GetPoint(0, 100.0);
    for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(far[c], plane.GetDirections()[0][c] == 0.0 ? point[c] : plane.GetDirections()[0][c] > 0 ? 1.0 : 0.0);
    // Lengths that differ keep the plane.
    EXPECT_TRUE(plane.Set(V(4, 0.1), V(3, 0.1), 3));
    // Set returned true for the unequal lengths and still kept the old plane, so its result does
    // not tell whether the new one was taken.
    EXPECT_EQ(plane.GetPoint(0, 0.0), point);

    // u0 = u1 = 0: the first pair is degenerate and takes the last zero
    // channel (1) with the held channel's component.
    qvEditHyperPlane degenerate;
    ASSERT_TRUE(degenerate.Set({0, 0, 0.3, 0.4}, V(4, 0.5), 3));
    bool found = false;
    for (const V& d : degenerate.GetDirections()) found = found || d == V{0, 1, 0, 0};
    EXPECT_TRUE(found);

    // A zero normal defines no plane and gives 27. A held channel of 4 is past the last index 3,
    // and a point asked for before Set has no plane to lie in; both give 29.
    EXPECT_EQ(Failure([] { qvEditHyperPlane().Set(V(4, 0.0), V(4, 0.5), 3); }).first, 27);
    EXPECT_EQ(Failure([] { qvEditHyperPlane().Set(V(4, 0.1), V(4, 0.5), 4); }).first, 29);
    EXPECT_EQ(Failure([] { qvEditHyperPlane().GetPoint(0, 0.0); }).first, 29);
}

TEST(qvB2ADeltaColorVector, DeltasAndTheirMoves) {
    qvICCProfilePtr profile = LutOracleRead(EditorFileBytes(kGhostscriptCMYK));
    qvB2ADeltaColorVector v(profile, 0);
    const uint32_t n = v.GetNumChannels();
    ASSERT_EQ(n, 4u);

    // From (95, 0, 0) by (10, 0, 0): 105, then 101.67, then 98.33 inside.
    v.SetColourPair({0, 0, 0}, {10, 0, 0});
    // The move is shortened by a third of its full length until the colour fits, so 10/3 of the 10
    // is left. Strength 0 in Apply makes no move, so the expected colour can be looked up
    // directly.
    const double from[3] = {95, 0, 0}, expected[3] = {95.0 + 10.0 / 3.0, 0, 0};
    const qvDeviceCoord moved = v.Apply(from, 1.0);
    const qvDeviceCoord direct = v.Apply(expected, 0.0);
    for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(moved[i], direct[i], 1e-12);
    // A move inside the range is taken whole.
    const double mid[3] = {50, 0, 0}, midMoved[3] = {60, 0, 0};
    const qvDeviceCoord a = v.Apply(mid, 1.0), b = v.Apply(midMoved, 0.0);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(a[i], b[i]);
    // The legacy encoding does not clip L* 100.2.
    v.SetColourPair({0, 0, 0}, {0.2, 0, 0});
    // Legacy full scale is L* 100.390625, so 100.2 still fits. In the other encoding the shortened
    // moves to 100.13 and 100.07 are also above 100, and the colour stays at white.
    const double white[3] = {100, 0, 0}, over[3] = {100.2, 0, 0};
    v.legacyLabEncoding = true;
    const qvDeviceCoord legacy = v.Apply(white, 1.0), legacyDirect = v.Apply(over, 0.0);
    v.legacyLabEncoding = false;
    const qvDeviceCoord clipped = v.Apply(white, 1.0), clippedDirect = v.Apply(white, 0.0);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(legacy[i], legacyDirect[i]);
        EXPECT_EQ(clipped[i], clippedDirect[i]);
    }

    // The reference delta is the table's error: zero at its own answer, and
    // the colour difference LittleCMS sees between two device values
    // (media-relative: its perceptual intent rescales version 2 blacks).
    const V lab = {60, 10, -20};
    // A pair without a difference still sets the reference, whose device value is the table's
    // answer for this Lab colour.
    v.SetColourPair(lab, lab);
    const qvDeviceCoord own = v.GetReferenceDevice();
    v.SetReferenceLab(lab, own.GetCoords());
    for (double c : v.GetDeltaColor()) EXPECT_NEAR(c, 0.0, 1e-9);
    const V other = {0.2, 0.5, 0.1, 0.3};
    v.SetReferenceLab(lab, other);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kGhostscriptCMYK, "r");
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, labProfile, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    // TYPE_CMYK_DBL counts ink from 0 to 100, hence the factor. The second pixel is the table's
    // own answer, so out[0] less out[1] is the difference the delta should hold.
    double in[8] = {other[0] * 100, other[1] * 100, other[2] * 100, other[3] * 100,
                    own[0] * 100, own[1] * 100, own[2] * 100, own[3] * 100};
    cmsCIELab out[2];
    cmsDoTransform(x, in, out, 2);
    EXPECT_NEAR(v.GetDeltaColor()[0], out[0].L - out[1].L, 0.05);
    EXPECT_NEAR(v.GetDeltaColor()[1], out[0].a - out[1].a, 0.05);
    EXPECT_NEAR(v.GetDeltaColor()[2], out[0].b - out[1].b, 0.05);
    cmsDeleteTransform(x);
    cmsCloseProfile(labProfile);
    cmsCloseProfile(cmyk);

    // Sizes are checked before anything changes; a clone shares nothing it writes.
    const V delta = v.GetDeltaColor();
    EXPECT_EQ(Failure([&] { v.SetReferenceLab({1, 2}, other); }),
              std::make_pair(27, std::string("Data size does not match Number of channels in PCS Space")));
    EXPECT_EQ(Failure([&] { v.SetReferenceXYZ({1, 2, 3}, {0.1, 0.2, 0.3}); }),
              std::make_pair(27, std::string("Data size does not match Number of channels in Device Space")));
    EXPECT_EQ(Failure([&] { v.SetColourPair({1, 2, 3}, {1}); }).first, 27);
    // Three refused calls came before, and the delta is still the one read ahead of them.
    EXPECT_EQ(v.GetDeltaColor(), delta);
    auto clone = v.Clone();
    EXPECT_EQ(clone->GetDeltaColor(), delta);
    const qvDeviceCoord fromClone = clone->Apply(mid, 1.0);
    const qvDeviceCoord fromOriginal = v.Apply(mid, 1.0);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(fromClone[i], fromOriginal[i]);
}

TEST(qvEditFindManifoldVector, BlackMovesAndTheColourStays) {
    qvICCProfilePtr profile = LutOracleRead(EditorFileBytes(kGhostscriptCMYK));
    const qvForwardModelPtr model = qvForwardModelFactory::CreateFromProfile(*profile);
    struct Case {
        V point;
        double blackStep;
    };
    // Black goes up by 0.005 in the first case. From 0.998 that would give 1.003, over full ink,
    // so there the step goes down.
    for (const Case& c : {Case{{0.3, 0.25, 0.2, 0.4}, 0.005}, Case{{0.2, 0.1, 0.1, 0.998}, -0.005}}) {
        qvEditFindManifoldVector finder(profile, c.point);
        V vector;
        ASSERT_TRUE(finder.GetVector(vector));
        EXPECT_EQ(finder.blackChannel, 3u);
        EXPECT_NEAR(vector[3], c.blackStep, 1e-12);
        qvDeviceCoord a(4), b(4);
        for (uint32_t i = 0; i < 4; ++i) {
            a[i] = c.point[i];
            b[i] = c.point[i] + vector[i];
        }
        qvLabTriple la, lb;
        model->Evaluate(a, la);
        model->Evaluate(b, lb);
        // The other inks must make up for the black step: by the forward model the two device
        // values differ by less than 0.05 in Lab.
        EXPECT_LT(std::hypot(la.L - lb.L, la.a - lb.a, la.b - lb.b), 0.05);
    }
    // Three channels without black: nothing to hold.
    qvICCProfilePtr rgb = LutOracleRead(EditorRGBProfile("sRGB.icc", 2.1, 9));
    qvEditFindManifoldVector none(rgb, V(3, 0.5));
    // The vector starts filled, so finding it empty shows that a failed search clears it.
    V vector = {1.0};
    EXPECT_FALSE(none.GetVector(vector));
    EXPECT_TRUE(vector.empty());
    EXPECT_EQ(Failure([&] { qvEditFindManifoldVector(profile, V(3, 0.5)); }),
              std::make_pair(29, std::string("Unmatched size")));
    V kept;
    // A null profile passes the constructor and shows as false from GetVector, unlike a wrong
    // channel count, which fails at once.
    EXPECT_FALSE(qvEditFindManifoldVector(qvICCProfilePtr(), V(4, 0.5)).GetVector(kept));
}

TEST(qvEditFindLstarManifoldVector, LightnessWalk) {
    qvICCProfilePtr profile = LutOracleRead(EditorFileBytes(kGhostscriptCMYK));
    const V point = {0.3, 0.2, 0.25, 0.1};
    qvEditFindLstarManifoldVector walk(profile, point);
    ASSERT_TRUE(walk.IsFound());
    const auto& map = walk.lightnessMap;
    ASSERT_TRUE(map.count(0.0) && map.count(100.0));
    // The starting lightness is not known beforehand. It is the key whose device value equals the
    // point exactly, and -1 remains if the map does not hold the point.
    double start = -1.0;
    for (const auto& [L, device] : map)
        if (device.GetCoords() == point) start = L;
    ASSERT_GE(start, 0.0);
    for (const auto& [L, device] : map) {
        // The ends 0 and 100 are present wherever the walk starts, so they need not lie a whole
        // number of steps from it, as the entries between them must.
        if (L == 0.0 || L == 100.0 || L == start) continue;
        EXPECT_NEAR(L - start, std::round(L - start), 1e-9) << L;
        // Darker adds colorant, lighter removes it.
        for (uint32_t i = 0; i < 4; ++i) {
            if (L < start)
                EXPECT_GE(device[i], point[i] - 1e-12) << L;
            else
                EXPECT_LE(device[i], point[i] + 1e-12) << L;
        }
    }
    // A point with no ink at all is refused with 27.
    EXPECT_EQ(Failure([&] { qvEditFindLstarManifoldVector(profile, V(4, 0.0)); }).first, 27);
}
