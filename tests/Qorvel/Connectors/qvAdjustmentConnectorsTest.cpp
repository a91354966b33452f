// The hue-warp, ROMM tone-scale and saturation/contrast connectors, and the
// restricted-gamut transformation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>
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

namespace {

// The connector's numbers, to see that a refusal changed nothing.
std::vector<double> ROMMTonescaleState(const qvROMMTonescaleAdjustConnector& c) {
    return {c.whiteL, c.blackL, c.contrastBoost, c.brightnessBoost, c.saturationValue, c.inverseSaturationValue};
}

// Converts a few colours (inside, at and beyond the range, saturated and
// grey) both ways round and expects finite colours inside [black, white].
void ROMMTonescaleConvertsFinitely(qvROMMTonescaleAdjustConnector& c) {
    for (const bool inverse : {false, true}) {
        c.SetIsInverse(inverse);
        for (const qvLabTriple& lab : {qvLabTriple{50, 10, -10}, qvLabTriple{100, 0, 0}, qvLabTriple{0, 0, 0},
                                       qvLabTriple{55, 80, 70}, qvLabTriple{45, -60, -70}}) {
            qvLabTriple out{-1, -1, -1};
            EXPECT_TRUE(c.Convert(qvDeviceCoord(), lab, out));
            EXPECT_TRUE(std::isfinite(out.L) && std::isfinite(out.a) && std::isfinite(out.b))
                << lab.L << " " << lab.a << " " << lab.b << (inverse ? " inverted" : "");
            EXPECT_GE(out.L, c.blackL - 1e-6);
            EXPECT_LE(out.L, c.whiteL + 1e-6);
        }
    }
    c.SetIsInverse(false);
}

}  // namespace

// The lightness range is never empty and the boosts stay in their ranges,
// whether set or restored: a white point at the black point made Convert
// divide 0 by 0, and a restored saturation far beyond its range overflowed
// the 14-bit step's integer factor.
TEST(qvROMMTonescaleAdjustConnector, RangesHoldThroughSettersAndLoad) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string whiteMessage = "Specified white point L* outside allowable range.";
    const std::string blackMessage = "Specified black point L* outside allowable range.";
    struct Points {
        double white, black;
        const char* setter;  // null: accepted
        const char* stored;  // the key Load names; null: loads
    };
    const Points points[] = {
        {100, 0, nullptr, nullptr},
        {50, 40, nullptr, nullptr},
        {50, 49.999, nullptr, nullptr},
        {100, 99.5, nullptr, nullptr},
        {50, 50, "white", "BlackL"},  // a range of no width
        {0, 0, "white", "BlackL"},
        {40, 50, "white", "BlackL"},
        {101, 0, "white", "BlackL"},
        {nan, 0, "white", "BlackL"},
        {inf, 0, "white", "BlackL"},
        {-inf, 0, "white", "BlackL"},
        {50, inf, "white", "WhiteL"},
        {90, -5, "black", "WhiteL"},
        {50, nan, "black", "WhiteL"},
        {50, -inf, "black", "WhiteL"},
    };
    qvDictionary good;
    qvROMMTonescaleAdjustConnector().Save(good);
    for (const Points& p : points) {
        SCOPED_TRACE(std::to_string(p.white) + " / " + std::to_string(p.black));
        qvROMMTonescaleAdjustConnector set;
        set.SetWhiteAndBlackPoint(60, 20);
        set.SetSaturationBoost(0.3);
        const std::vector<double> before = ROMMTonescaleState(set);
        const auto failure = Failure([&] { set.SetWhiteAndBlackPoint(p.white, p.black); });
        if (p.setter == nullptr) {
            EXPECT_EQ(failure.first, 0) << failure.second;
            EXPECT_EQ(set.whiteL, p.white);
            EXPECT_EQ(set.blackL, p.black);
        } else {
            EXPECT_EQ(failure, std::make_pair(27, std::string(p.setter[0] == 'w' ? whiteMessage : blackMessage)));
            std::vector<double> expected = before;
            // A black point below 0 keeps the new white point, which is
            // above the black point held.
            if (p.setter[0] == 'b') expected[0] = p.white;
            EXPECT_EQ(ROMMTonescaleState(set), expected);
        }
        EXPECT_LT(set.blackL, set.whiteL);
        ROMMTonescaleConvertsFinitely(set);

        // "BlackL" holds the white point, "WhiteL" the black point.
        qvDictionary stored(good);
        stored.AddDouble("BlackL", p.white, false);
        stored.AddDouble("WhiteL", p.black, false);
        qvROMMTonescaleAdjustConnector loaded;
        loaded.SetWhiteAndBlackPoint(60, 20);
        const std::vector<double> held = ROMMTonescaleState(loaded);
        const auto loadFailure = Failure([&] { loaded.Load(stored); });
        if (p.stored == nullptr) {
            EXPECT_EQ(loadFailure.first, 0) << loadFailure.second;
            EXPECT_EQ(loaded.whiteL, p.white);
            EXPECT_EQ(loaded.blackL, p.black);
        } else {
            EXPECT_EQ(loadFailure.first, 210000);
            EXPECT_NE(loadFailure.second.find(std::string("\"") + p.stored + "\""), std::string::npos)
                << loadFailure.second;
            EXPECT_EQ(ROMMTonescaleState(loaded), held);
        }
        ROMMTonescaleConvertsFinitely(loaded);
    }
    // Through the setter a black point below 0 never leaves the white point
    // at or below the black point already held.
    qvROMMTonescaleAdjustConnector kept;
    kept.SetWhiteAndBlackPoint(60, 40);
    EXPECT_EQ(Failure([&] { kept.SetWhiteAndBlackPoint(40, -1); }).second, blackMessage);
    EXPECT_EQ(kept.whiteL, 60.0);
    EXPECT_EQ(kept.blackL, 40.0);

    // Saturation: the setter takes a request of -1 to 1 and stores a fifth;
    // Load takes the stored value, from -1 to 1 (below -0.5 its inverse is 1).
    struct Saturation {
        double value;
        bool set, loads;
    };
    const Saturation saturations[] = {
        {0.0, true, true},   {1.0, true, true},    {-1.0, true, true},   {0.2, true, true},
        {-0.6, true, true},  {1.1, false, false},  {-1.1, false, false}, {1e20, false, false},
        {1e308, false, false}, {-1e308, false, false}, {nan, false, false}, {inf, false, false},
        {-inf, false, false},
    };
    for (const Saturation& s : saturations) {
        SCOPED_TRACE(s.value);
        qvROMMTonescaleAdjustConnector set;
        set.SetSaturationBoost(0.5);
        const std::vector<double> before = ROMMTonescaleState(set);
        const auto failure = Failure([&] { set.SetSaturationBoost(s.value); });
        if (s.set) {
            EXPECT_EQ(failure.first, 0) << failure.second;
            EXPECT_DOUBLE_EQ(set.saturationValue, s.value / 5.0);
        } else {
            EXPECT_EQ(failure, std::make_pair(27, std::string("Requested saturation boost outside allowable range.")));
            EXPECT_EQ(ROMMTonescaleState(set), before);
        }
        for (const bool first : {true, false}) {
            set.SetSatBeforeTone(first);
            ROMMTonescaleConvertsFinitely(set);
        }

        qvDictionary stored(good);
        stored.AddDouble("BlackL", 50, false);
        stored.AddDouble("WhiteL", 40, false);
        stored.AddDouble("SatBoost", s.value, false);
        qvROMMTonescaleAdjustConnector loaded;
        loaded.SetSaturationBoost(0.5);
        const std::vector<double> held = ROMMTonescaleState(loaded);
        const auto loadFailure = Failure([&] { loaded.Load(stored); });
        if (s.loads) {
            EXPECT_EQ(loadFailure.first, 0) << loadFailure.second;
            EXPECT_EQ(loaded.saturationValue, s.value);
            EXPECT_EQ(loaded.inverseSaturationValue, qvROMMTonescaleAdjustConnector::InverseSaturation(s.value));
        } else {
            EXPECT_EQ(loadFailure, std::make_pair(210000, std::string("qvROMMTonescaleAdjustConnector dictionary "
                                                                      "\"SatBoost\" outside allowable range.")));
            EXPECT_EQ(ROMMTonescaleState(loaded), held);
        }
        for (const bool first : {true, false}) {
            loaded.SetSatBeforeTone(first);
            ROMMTonescaleConvertsFinitely(loaded);
        }
    }

    // The contrast and brightness boosts restored beyond their setters'
    // ranges, or not finite, are refused too.
    for (const auto& [key, value] : std::vector<std::pair<const char*, double>>{
             {"GammaBoost", 2.5}, {"GammaBoost", -1.5}, {"GammaBoost", nan}, {"BrightBoost", 3.5},
             {"BrightBoost", -inf}, {"BrightBoost", 1e308}}) {
        SCOPED_TRACE(std::string(key) + " " + std::to_string(value));
        qvDictionary stored(good);
        stored.AddDouble(key, value, false);
        qvROMMTonescaleAdjustConnector loaded;
        EXPECT_EQ(Failure([&] { loaded.Load(stored); }),
                  std::make_pair(210000, "qvROMMTonescaleAdjustConnector dictionary \"" + std::string(key) +
                                             "\" outside allowable range."));
        EXPECT_EQ(ROMMTonescaleState(loaded), ROMMTonescaleState(qvROMMTonescaleAdjustConnector()));
    }

    // Every key at both ends of its range: the end itself is taken and a
    // billionth beyond it refused, through the setter and through Load alike.
    // The white point ("BlackL") is set beside the black point 0, the black
    // point ("WhiteL") beside the white point 100; the saturation request
    // and the stored saturation value share the range -1 to 1.
    struct Edge {
        const char* key;
        size_t field;  // in ROMMTonescaleState
        double value;
        const std::string* refusal;  // the setter's message; null: taken
    };
    const std::string contrast = "Requested contrast boost outside allowable range.";
    const std::string brightness = "Requested brightness boost outside allowable range.";
    const std::string saturation = "Requested saturation boost outside allowable range.";
    const Edge edges[] = {
        {"GammaBoost", 2, -1.0, nullptr},         {"GammaBoost", 2, -1.0 - 1e-9, &contrast},
        {"GammaBoost", 2, 2.0, nullptr},          {"GammaBoost", 2, 2.0 + 1e-9, &contrast},
        {"GammaBoost", 2, 2.4, &contrast},        {"BrightBoost", 3, -1.0, nullptr},
        {"BrightBoost", 3, -1.0 - 1e-9, &brightness}, {"BrightBoost", 3, 3.0, nullptr},
        {"BrightBoost", 3, 3.0 + 1e-9, &brightness}, {"SatBoost", 4, -1.0, nullptr},
        {"SatBoost", 4, -1.0 - 1e-9, &saturation}, {"SatBoost", 4, 1.0, nullptr},
        {"SatBoost", 4, 1.0 + 1e-9, &saturation},  {"BlackL", 0, 100.0, nullptr},
        {"BlackL", 0, 100.0 + 1e-9, &whiteMessage}, {"BlackL", 0, 1e-9, nullptr},
        {"BlackL", 0, 0.0, &whiteMessage},         {"WhiteL", 1, 0.0, nullptr},
        {"WhiteL", 1, -1e-9, &blackMessage},       {"WhiteL", 1, 100.0 - 1e-9, nullptr},
        {"WhiteL", 1, 100.0, &whiteMessage},
    };
    for (const Edge& e : edges) {
        const std::string key = e.key;
        SCOPED_TRACE(key + " " + std::to_string(e.value) + (e.refusal == nullptr ? " taken" : " refused"));
        qvROMMTonescaleAdjustConnector set;
        const std::vector<double> before = ROMMTonescaleState(set);
        const auto failure = Failure([&] {
            if (key == "GammaBoost") set.SetContrastBoost(e.value);
            if (key == "BrightBoost") set.SetBrightnessBoost(e.value);
            if (key == "SatBoost") set.SetSaturationBoost(e.value);
            if (key == "BlackL") set.SetWhiteAndBlackPoint(e.value, 0.0);
            if (key == "WhiteL") set.SetWhiteAndBlackPoint(100.0, e.value);
        });
        qvDictionary stored(good);
        stored.AddDouble(e.key, e.value, false);
        qvROMMTonescaleAdjustConnector loaded;
        const auto loadFailure = Failure([&] { loaded.Load(stored); });
        if (e.refusal == nullptr) {
            EXPECT_EQ(failure.first, 0) << failure.second;
            EXPECT_EQ(ROMMTonescaleState(set)[e.field], key == "SatBoost" ? e.value / 5.0 : e.value);
            EXPECT_EQ(loadFailure.first, 0) << loadFailure.second;
            EXPECT_EQ(ROMMTonescaleState(loaded)[e.field], e.value);
            ROMMTonescaleConvertsFinitely(set);
            ROMMTonescaleConvertsFinitely(loaded);
        } else {
            EXPECT_EQ(failure, std::make_pair(27, *e.refusal));
            EXPECT_EQ(ROMMTonescaleState(set), before);
            EXPECT_EQ(loadFailure.first, 210000);
            EXPECT_NE(loadFailure.second.find("\"" + key + "\""), std::string::npos) << loadFailure.second;
            EXPECT_EQ(ROMMTonescaleState(loaded), before);
        }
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
