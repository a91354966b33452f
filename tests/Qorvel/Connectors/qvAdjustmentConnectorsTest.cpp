// The hue-warp, ROMM tone-scale and saturation/contrast connectors, and the
// restricted-gamut transformation.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Connectors/qvHueWarpConnector.h"
#include "Connectors/qvROMMTonescaleAdjustConnector.h"
#include "Connectors/qvSaturationAndContrastConnector.h"
#include "CoordinateTransforms/qvRestrictedGamutTransform.h"
#include "GamutGeometry/qvOctreeGamut.h"
#include "ForwardModels/qvTestModel.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"
#include "Qorvel/GamutGeometry/qvGamutTestMeshes.h"

namespace {

qvCountedPointer<qv1DFunction> AdjustmentConstantShift(double shift) {
    qvCountedPointer<qv1DLinearInterpolator> f(new qv1DLinearInterpolator());
    f->SetKnots({-4.0, 4.0}, {shift, shift});
    return f;
}

double AdjustmentHue(const qvLabTriple& lab) { return std::atan2(lab.b, lab.a); }

}  // namespace

TEST(qvRestrictedGamutTransform, RestrictsOuterFaceValues) {
    const qvRestrictedGamutTransform t(qvDeviceSpace::CMYKSpace, 1.0, 4.0, 0.35, 1.8, 2.25, 1.2, 1.0);
    struct Case {
        qvDeviceCoord in;
        double out[4];
    };
    const auto cmyk = [](double c, double m, double y, double k) {
        qvDeviceCoord d(4);
        d[0] = c, d[1] = m, d[2] = y, d[3] = k;
        return d;
    };
    const Case cases[] = {
        {cmyk(1, 0, 0.3, 0.2), {1, 0.1510, 0.4057, 0.0490}},  // on a face, blended
        {cmyk(0.5, 0.5, 0, 0.2), {0.5, 0.5, 0, 0.2}},        // no channel at 1
        {cmyk(0, 0, 0, 0.3), {0, 0, 0, 0.3}},                // three zeros
        {cmyk(1, 1, 1, 0.2), {1, 1, 1, 0.2}},                // three ones
        {cmyk(1, 0, 0.3, 0), {1, 0, 0.3, 0}},                // no black
        {cmyk(1, 0, 0.3, 0.996), {1, 0, 0.3, 0.996}},        // above black maximum - 0.005
        {cmyk(1, 0, 0, 0.02), {1, 0.02, 0.02, 0}},           // little ink, little black: black folded in
    };
    for (const Case& c : cases) {
        qvDeviceCoord out;
        EXPECT_TRUE(t.DeviceToDevice(c.in, out));
        for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.out[i], 5e-5) << c.in[0] << c.in[1] << c.in[2] << c.in[3];
    }
    // The yellow-solid face centres its ink band at 1.2 x midpoint: at T = 2.25
    // (inside the plain band, below the yellow one) the black goes.
    qvDeviceCoord yellow = cmyk(0, 0.4, 1, 0.1), out;
    t.DeviceToDevice(yellow, out);
    const double tInk = 0.4 + 1 + 2.25 * 0.1, e = 1.2 * 1.8 - 0.35;
    const double w = std::max(0.0, (tInk - e) / 0.7) * (0.1 / 0.35);
    EXPECT_NEAR(out[3], w * 0.1, 1e-12);
    // In place, and a wide band caps the ramp at 1.33333.
    t.DeviceToDevice(yellow, yellow);
    EXPECT_EQ(yellow[3], out[3]);
    const qvRestrictedGamutTransform wide(qvDeviceSpace::CMYKSpace, 1.0, 4.0, 0.9, 1.8, 2.25, 1.2, 1.0);
    wide.DeviceToDevice(cmyk(1, 0, 0.3, 0.2), out);
    EXPECT_NEAR(out[3], 0.2 * ((1.75 - (1.8 - 1.33333 / 2)) / 1.33333) * (0.2 / 0.9), 1e-12);
    EXPECT_EQ(Failure([&] { t.InvertDiscontinuities(out); }),
              std::make_pair(24, std::string("Attempt to InvertDiscontinuities on a Restricted Gamut Transform")));
    EXPECT_EQ(Failure([&] { t.DeviceToDevice(qvDeviceCoord(3), out); }).first, 27);
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(qvAllocationsOf([&] { for (int i = 0; i < 100; ++i) t.DeviceToDevice(yellow, out); }), 0);
    }
}

TEST(qvRestrictedGamutTransform, OptionsSaveAndLoad) {
    const qvForwardModelPtr model(new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    qvForwardModelPtr restricted;
    qvDeviceCoordTransformationPtr transform;
    const auto values = [&](const qvCountedPointer<qvDictionary>& options) {
        qvCreateRestrictedGamutModelFromOptions(model, restricted, transform, options);
        const auto& r = dynamic_cast<const qvRestrictedGamutTransform&>(*transform);
        return std::vector<double>{r.blackMax, r.tac, r.bandWidth, r.tacBlendMidpoint,
                                   r.blackTACWeight, r.yellowTACModifier, r.blendFuncParam};
    };
    EXPECT_EQ(values(qvCountedPointer<qvDictionary>()), (std::vector<double>{1.0, 4.0, 0.35, 1.8, 2.25, 1.2, 1.0}));
    qvCountedPointer<qvDictionary> options(new qvDictionary());
    options->AddDouble("TAC", 5.0, false);
    options->AddDouble("RestrictedGamutBandWidth", 1.5, false);
    options->AddDouble("RestrictedGamutYellowTACModifier", 0.9, false);
    options->AddDouble("BlackMax", -0.5, false);
    options->AddDouble("RestrictedGamutTACBlendMidpoint", 2.5, false);
    EXPECT_EQ(values(options), (std::vector<double>{0.0, 4.0, 0.35, 2.5, 2.25, 1.2, 1.0}));
    // The restricted model evaluates through the transformation.
    qvDeviceCoord d(4), restrictedD;
    d[0] = 1, d[3] = 0.02;
    values(qvCountedPointer<qvDictionary>());
    transform->DeviceToDevice(d, restrictedD);
    qvLabTriple a, b;
    restricted->Evaluate(d, a);
    model->Evaluate(restrictedD, b);
    EXPECT_NEAR(a.L, b.L, 1e-9);
    EXPECT_NEAR(a.b, b.b, 1e-9);

    // Save, load, save: the same text.
    const qvRestrictedGamutTransform t(qvDeviceSpace::CMYKSpace, 0.9, 3.2, 0.3, 1.7, 2.0, 1.3, 1.5);
    qvDictionary saved;
    t.Save(saved);
    const qvRestrictedGamutTransform loaded(saved);
    qvDictionary again;
    loaded.Save(again);
    EXPECT_EQ(DictionaryText(saved), DictionaryText(again));
    EXPECT_EQ(loaded.tac, 3.2);

    qvDictionary wrongVersion(saved), missing(saved);
    wrongVersion.AddUInt32("version", 2);
    missing.RemoveItem("BlackMax");
    EXPECT_EQ(Failure([&] { qvRestrictedGamutTransform x(wrongVersion); }),
              std::make_pair(210000, std::string("Invalid qvRestrictedGamutTransform dictionary version")));
    EXPECT_EQ(Failure([&] { qvRestrictedGamutTransform x(missing); }),
              std::make_pair(210000, std::string("qvRestrictedGamutTransform dictionary malformed")));
}

TEST(qvHueWarpConnector, RotatesHueAndFoldsOnce) {
    struct Case {
        double hue, shift, expected;
    };
    const Case cases[] = {{3.0, 0.5, 3.5 - 2 * M_PI}, {-3.0, -0.5, -3.5 + 2 * M_PI}, {1.0, 0.25, 1.25}, {0.5, 0.0, 0.5}};
    for (const Case& c : cases) {
        qvHueWarpConnector connector(AdjustmentConstantShift(c.shift));
        qvLabTriple out;
        EXPECT_TRUE(connector.Convert(qvDeviceCoord(), {60, 30 * std::cos(c.hue), 30 * std::sin(c.hue)}, out));
        EXPECT_NEAR(AdjustmentHue(out), c.expected, 1e-12);
        EXPECT_NEAR(std::hypot(out.a, out.b), 30.0, 1e-12);
        EXPECT_EQ(out.L, 60.0);
    }
    EXPECT_NEAR(3.5 - 2 * M_PI, -2.7832, 1e-4);
    qvHueWarpConnector connector(AdjustmentConstantShift(0.7));
    qvLabTriple grey;
    connector.Convert(qvDeviceCoord(), {40, 0, 0}, grey);
    EXPECT_EQ(grey.a, 0.0);
    EXPECT_EQ(grey.b, 0.0);
    qvHueWarpConnector empty{qvCountedPointer<qv1DFunction>()};
    EXPECT_EQ(Failure([&] { empty.Convert(qvDeviceCoord(), {1, 2, 3}, grey); }).first, 24);
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(qvAllocationsOf([&] { for (int i = 0; i < 100; ++i) connector.Convert(qvDeviceCoord(), {50, 10, 20}, grey); }), 0);
    }
}

TEST(qvHueWarpConnector, SaveLoadRebuildsTheFunction) {
    qvCountedPointer<qv1DLinearInterpolator> f(new qv1DLinearInterpolator());
    f->SetKnots({-M_PI, 0.0, M_PI}, {0.0, 0.3, 0.0});
    qvHueWarpConnector connector(f);
    qvDictionary saved;
    connector.Save(saved);
    qvHueWarpConnector loaded(saved);
    qvDictionary again;
    loaded.Save(again);
    EXPECT_EQ(DictionaryText(saved), DictionaryText(again));
    qvLabTriple a, b;
    connector.Convert(qvDeviceCoord(), {50, 20, 5}, a);
    loaded.Convert(qvDeviceCoord(), {50, 20, 5}, b);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.b, b.b);
    qvDictionary wrong(saved), missing(saved);
    wrong.AddUInt32("id", 0x636E6878u);
    missing.RemoveItem("hueWarpingFunction");
    EXPECT_EQ(Failure([&] { qvHueWarpConnector x(wrong); }),
              std::make_pair(210000, std::string("Invalid qvHueWarpConnector dictionary version")));
    EXPECT_EQ(Failure([&] { qvHueWarpConnector x(missing); }),
              std::make_pair(210000, std::string("qvHueWarpConnector dictionary malformed")));
}

TEST(qvROMMTonescaleAdjustConnector, SettersAndSaturationValues) {
    qvROMMTonescaleAdjustConnector c;
    c.SetSaturationBoost(0.5);
    EXPECT_DOUBLE_EQ(c.saturationValue, 0.1);
    EXPECT_NEAR(c.inverseSaturationValue, -0.0708, 5e-5);
    c.SetSaturationBoost(0.0);
    EXPECT_EQ(c.inverseSaturationValue, 0.0);
    EXPECT_EQ(qvROMMTonescaleAdjustConnector::InverseSaturation(-0.6), 1.0);
    const std::pair<int32_t, std::string> white{27, "Specified white point L* outside allowable range."};
    const std::pair<int32_t, std::string> black{27, "Specified black point L* outside allowable range."};
    EXPECT_EQ(Failure([&] { c.SetWhiteAndBlackPoint(101, 0); }), white);
    EXPECT_EQ(Failure([&] { c.SetWhiteAndBlackPoint(50, 60); }), white);
    EXPECT_EQ(Failure([&] { c.SetWhiteAndBlackPoint(90, -5); }), black);
    EXPECT_EQ(c.whiteL, 90.0);
    EXPECT_EQ(c.blackL, 0.0);
    EXPECT_EQ(Failure([&] { c.SetContrastBoost(2.5); }).second, "Requested contrast boost outside allowable range.");
    EXPECT_EQ(Failure([&] { c.SetBrightnessBoost(-1.5); }).second, "Requested brightness boost outside allowable range.");
    EXPECT_EQ(Failure([&] { c.SetSaturationBoost(1.1); }).second, "Requested saturation boost outside allowable range.");
    // A grey is never changed by the saturation step.
    double grey[3] = {0.4, 0.4, 0.4};
    qvROMMTonescaleAdjustConnector::AdjustSaturation(grey, 0.2);
    EXPECT_EQ(grey[0], 0.4);
}

TEST(qvROMMTonescaleAdjustConnector, IdentityInverseAndRoundTrip) {
    qvROMMTonescaleAdjustConnector plain;
    qvLabTriple out;
    // Inside ROMM RGB: back unchanged.
    for (const qvLabTriple& lab : {qvLabTriple{50, 10, -10}, qvLabTriple{75, -20, 30}, qvLabTriple{30, 5, 5}}) {
        plain.Convert(qvDeviceCoord(), lab, out);
        EXPECT_NEAR(out.L, lab.L, 1e-6);
        EXPECT_NEAR(out.a, lab.a, 1e-6);
        EXPECT_NEAR(out.b, lab.b, 1e-6);
    }
    // A channel at 1 decodes to the scene value 6 and comes back as 0.99996.
    const double v = 1.0446 * 0 + 1.0 - 0.7298 * std::exp(-1.816 * 6.0);
    EXPECT_NEAR(std::pow(v, 2.9845), 0.99996, 5e-6);
    // Forward then inverse with the same settings.
    qvROMMTonescaleAdjustConnector forward, inverse;
    for (qvROMMTonescaleAdjustConnector* c : {&forward, &inverse}) {
        c->SetWhiteAndBlackPoint(100, 0);
        c->SetContrastBoost(0.4);
        c->SetBrightnessBoost(0.3);
        c->SetSaturationBoost(0.3);
        c->SetSatBeforeTone(false);
    }
    inverse.SetIsInverse(true);
    for (const qvLabTriple& lab : {qvLabTriple{50, 10, -10}, qvLabTriple{65, -12, 20}}) {
        qvLabTriple back;
        forward.Convert(qvDeviceCoord(), lab, out);
        EXPECT_GT(std::fabs(out.L - lab.L), 0.5);
        inverse.Convert(qvDeviceCoord(), out, back);
        EXPECT_NEAR(back.L, lab.L, 0.05);
        EXPECT_NEAR(back.a, lab.a, 0.3);
        EXPECT_NEAR(back.b, lab.b, 0.3);
    }
    qvDictionary saved;
    forward.Save(saved);
    double stored = 0.0;
    saved.GetDouble("BlackL", stored);
    EXPECT_EQ(stored, 100.0);  // "BlackL" holds the white point
    qvROMMTonescaleAdjustConnector loaded;
    loaded.Load(saved);
    qvDictionary again;
    loaded.Save(again);
    EXPECT_EQ(DictionaryText(saved), DictionaryText(again));
    qvDictionary wrong(saved), missing(saved);
    wrong.AddUInt32("version", 3);
    missing.RemoveItem("GammaBoost");
    EXPECT_EQ(Failure([&] { loaded.Load(wrong); }).second, "Invalid qvROMMTonescaleAdjustConnector dictionary version");
    EXPECT_EQ(Failure([&] { loaded.Load(missing); }).second, "qvROMMTonescaleAdjustConnector dictionary malformed");
    qvDictionary negative(saved);
    negative.AddDouble("SatBoost", -0.6, false);
    loaded.Load(negative);
    EXPECT_EQ(loaded.inverseSaturationValue, 1.0);
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(qvAllocationsOf([&] { for (int i = 0; i < 50; ++i) forward.Convert(qvDeviceCoord(), {50, 10, -10}, out); }), 0);
    }
}

TEST(qvSaturationAndContrastConnector, ClampsNegatesAndAdjustsLightness) {
    const qvGamutObjectPtr none;
    struct Case {
        double saturation, contrast, brightness;
        bool forward;
        double expS, expC, expB, gamma;
    };
    const Case cases[] = {{2.0, 3.0, -5.0, true, 1.0, 2.0, -1.0, 1.0 / 0.85},
                          {0.5, 0.5, 1.0, false, -0.5, -0.5, -1.0, 1.0 / 0.85},
                          {0.0, 0.0, 2.0, true, 0.0, 0.0, 2.0, 0.7}};
    for (const Case& c : cases) {
        qvSaturationAndContrastConnector s(none, c.saturation, c.contrast, c.brightness, 100.0, 0.0, c.forward);
        EXPECT_EQ(s.saturation, c.expS);
        EXPECT_EQ(s.contrast, c.expC);
        EXPECT_EQ(s.brightness, c.expB);
        EXPECT_NEAR(s.lightnessGamma, c.gamma, 1e-15);
    }
    qvSaturationAndContrastConnector neutral(none, 0.0, 0.0, 0.0, 100.0, 0.0, true);
    qvLabTriple out;
    neutral.Convert(qvDeviceCoord(), {42, 10, -20}, out);
    EXPECT_NEAR(out.L, 42.0, 1e-12);
    EXPECT_EQ(out.a, 10.0);
    qvSaturationAndContrastConnector contrast(none, 0.0, 1.0, 0.0, 90.0, 10.0, true);
    contrast.Convert(qvDeviceCoord(), {30, 0, 0}, out);
    const double q = 0.25;
    EXPECT_NEAR(out.L, (q + 0.05 * std::sin(2 * M_PI * q - M_PI)) * 80 + 10, 1e-12);
    contrast.Convert(qvDeviceCoord(), {10, 0, 0}, out);  // at the range's end: unchanged
    EXPECT_EQ(out.L, 10.0);
    qvSaturationAndContrastConnector saturated(none, 0.5, 0.0, 0.0, 100.0, 0.0, true);
    EXPECT_EQ(Failure([&] { saturated.Convert(qvDeviceCoord(), {50, 5, 5}, out); }).first, 24);
}

// The inverse adjustment undoes the forward one of the same settings: its
// chroma curve inverts the forward curve, so a colour inside the gamut that
// the forward connector saturates comes back to its own chroma.
TEST(qvSaturationAndContrastConnector, InverseUndoesForwardSaturation) {
    for (double saturation : {0.7, -0.5}) {
        const qvGamutObjectPtr none;
        qvSaturationAndContrastConnector f(none, saturation, 0, 0, 100, 0, true), g(none, saturation, 0, 0, 100, 0, false);
        EXPECT_EQ(g.saturation, -saturation);
        for (double x : {0.0, 0.1, 0.4, 0.8, 1.0})
            EXPECT_NEAR(g.chromaCurve->Evaluate(f.chromaCurve->Evaluate(x)), x, 1e-12) << saturation;
        qvCountedPointer<qvOctreeGamut> octree(new qvOctreeGamut);
        qvSurfaceMeshPtr mesh(new qvSurfaceMesh);
        mesh->SetTriangles(GamutTestCubeMesh(GamutTestSRGB, 6));
        octree->SetSurfaceMesh(mesh);
        const qvGamutObjectPtr gamut = octree;
        qvSaturationAndContrastConnector forward(gamut, saturation, 0, 0, 100, 0, true),
            inverse(gamut, saturation, 0, 0, 100, 0, false);
        for (const qvLabTriple& in : {qvLabTriple{50, 20, 10}, qvLabTriple{70, -15, 30}, qvLabTriple{35, 5, -25}}) {
            qvLabTriple there, back;
            forward.Convert(qvDeviceCoord(), in, there);
            inverse.Convert(qvDeviceCoord(), there, back);
            const double c = std::hypot(in.a, in.b), cThere = std::hypot(there.a, there.b);
            if (saturation > 0)
                EXPECT_GT(cThere, c + 0.5);
            else
                EXPECT_LT(cThere, c - 0.5);
            EXPECT_NEAR(back.L, in.L, 1e-9);
            EXPECT_NEAR(back.a, in.a, 1e-9);
            EXPECT_NEAR(back.b, in.b, 1e-9);
        }
    }
}
