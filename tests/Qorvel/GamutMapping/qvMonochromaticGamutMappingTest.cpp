/*
 * Checks a mapper that turns a requested Lab colour into one that a single-channel device can
 * print, by following the curve of colours the channel traces from paper to solid. Plain functions
 * of the tint supply the curves: a small forward model wraps one, the mapper is built over that
 * model, and the results are compared with the same function evaluated directly. The mapping mode
 * is a public field changed between conversions on one mapper, so a value set in one loop stays in
 * force until the next assignment. The last test goes through the builder and checks which mode it
 * selects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "GamutMapping/qvMonochromaticGamutMapping.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "qvTestSupport.h"

namespace {

// A one-channel model whose colour runs along a given path of the tint.
class MonoMapPath : public qvForwardModel {
public:
    using Path = qvLabTriple (*)(double);
    explicit MonoMapPath(Path p) : qvForwardModel(qvDeviceSpace::GraySpace, qvConnectSpace::LabSpace), path(p) {}
    // Reads channel 0 alone and reports success for any tint, so a failure seen in these tests
    // cannot come from the model.
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        lab = path(d[0]);
        return true;
    }
    // A bare function pointer, so the tests can call the same function themselves and compare
    // without going through the model.
    Path path;
};

qvLabTriple MonoMapStraight(double t) { return {95.0 - 80.0 * t, 20.0 * t, -30.0 * t}; }
// Runs from (94, 0, 0) at tint 0 to about (9, 5.6, 59.7) at tint 1. The a value rises to 40 near
// tint 0.52 and falls again, so one segment cannot follow it.
qvLabTriple MonoMapCurved(double t) { return {94.0 - 85.0 * t, 40.0 * std::sin(3.0 * t), 30.0 * (1.0 - std::cos(3.0 * t))}; }
// The angle reaches 40 radians, more than six turns, while the radius grows to 60.
qvLabTriple MonoMapSpiral(double t) {
    return {95.0 - 90.0 * t, 60.0 * std::cos(40.0 * t) * t, 60.0 * std::sin(40.0 * t) * t};
}
// Each tint gives the same colour, so the path has no length.
qvLabTriple MonoMapFlat(double) { return {50.0, 0.0, 0.0}; }

qvCountedPointer<qvForwardModel> MonoMapModel(MonoMapPath::Path p) {
    return qvCountedPointer<qvForwardModel>(new MonoMapPath(p));
}

double MonoMapDistance(const qvLabTriple& x, const qvLabTriple& y) {
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

// Distance from p to the model's curve, sampled finely.
double MonoMapCurveDistance(MonoMapPath::Path path, const qvLabTriple& p) {
    // Starts above any distance that can occur here, so the first sample replaces it.
    double best = 1e300;
    // Both ends are sampled. The result can only be equal to or larger than the true distance to
    // the curve, since the nearest point may fall between two samples.
    for (int i = 0; i <= 4000; ++i) best = std::min(best, MonoMapDistance(path(i / 4000.0), p));
    return best;
}

TEST(qvMonochromaticGamutMapping, PolylineOfAtMostTwentySegments) {
    // A straight curve keeps its two ends; a curved one needs more segments;
    // a spiral needs more than 20 even at the last tolerance, 0.1 (4/3)^16,
    // after 17 passes.
    struct Case {
        MonoMapPath::Path path;
        // Bounds on the number of segments, both inclusive.
        size_t fewest, most;
        // A negative value means that the tolerance is not checked for that curve.
        double tolerance;
    };
    const Case cases[] = {{MonoMapStraight, 1, 1, 0.1},
                          {MonoMapCurved, 2, 20, -1.0},
                          {MonoMapSpiral, 21, 100, 0.1 * std::pow(4.0 / 3.0, 16)}};
    for (const Case& c : cases) {
        qvMonochromaticGamutMapping mapping(MonoMapModel(c.path), 0.0, 1.0);
        const std::vector<qvLabLineSegment>& line = mapping.GetPolyline();
        EXPECT_GE(line.size(), c.fewest);
        EXPECT_LE(line.size(), c.most);
        if (c.tolerance > 0.0) { EXPECT_NEAR(mapping.GetTolerance(), c.tolerance, 1e-12); }
        // Segments run in order from the paper to the solid, end to end.
        EXPECT_EQ(MonoMapDistance(line.front().endpoints[0].lab, c.path(0.0)), 0.0);
        EXPECT_EQ(MonoMapDistance(line.back().endpoints[1].lab, c.path(1.0)), 0.0);
        for (size_t k = 1; k < line.size(); ++k)
            EXPECT_EQ(MonoMapDistance(line[k - 1].endpoints[1].lab, line[k].endpoints[0].lab), 0.0);
    }
    // A curve without length is refused in the constructor, before any conversion can be asked
    // for.
    EXPECT_THROW(qvMonochromaticGamutMapping(MonoMapModel(MonoMapFlat), 0.0, 1.0), qvException);
}

TEST(qvMonochromaticGamutMapping, EveryModeGivesAPrintableColourWithItsTint) {
    qvMonochromaticGamutMapping mapping(MonoMapModel(MonoMapCurved), 0.0, 1.0);
    // The requests include lightness below 0 and above 100, strong colours off the curve, and one
    // point that lies on it.
    const std::vector<qvLabTriple> requests = {{100, 0, 0}, {50, 0, 0}, {30, 60, -20}, {70, -40, 50},
                                               {0, 0, 0}, {-5, 10, 10}, {120, 0, 0}, MonoMapCurved(0.37)};
    // Mode 7 is not among the modes the builder test expects, yet it must also give a printable
    // colour.
    for (uint32_t mode : {0u, 1u, 2u, 3u, 7u}) {
        mapping.mappingMode = mode;
        for (const qvLabTriple& in : requests) {
            qvDeviceCoord device;
            qvLabTriple out;
            EXPECT_TRUE(mapping.ConvertWithDeviceCoord(in, out, device));
            ASSERT_EQ(device.GetNumChannels(), 1u);
            EXPECT_GE(device[0], 0.0);
            EXPECT_LE(device[0], 1.0);
            // The colour is the model's at the tint reported.
            EXPECT_LT(MonoMapDistance(out, MonoMapCurved(device[0])), 1e-9) << mode;
            // Convert ignores the coordinate it is given.
            qvDeviceCoord other(1);
            // Set to a tint that would show up in the result if Convert used it as a starting
            // point or an answer.
            other[0] = 0.9;
            qvLabTriple converted;
            EXPECT_TRUE(mapping.Convert(other, in, converted));
            EXPECT_EQ(converted.L, out.L);
            EXPECT_EQ(converted.a, out.a);
        }
    }
    // A colour on the curve stays where it is in direct separation and
    // nearly so in the projection and the blend of samples.
    for (uint32_t mode : {0u, 1u, 2u}) {
        mapping.mappingMode = mode;
        qvDeviceCoord device;
        qvLabTriple out;
        mapping.ConvertWithDeviceCoord(MonoMapCurved(0.37), out, device);
        // Mode 1 must recover the tint to 1e-5. The other two may be off by 5e-3, half a percent
        // of the tint range.
        EXPECT_NEAR(device[0], 0.37, mode == 1 ? 1e-5 : 5e-3) << mode;
    }
    // Lightness ramp: L* 100 and above the paper, 0 and below the solid,
    // 50 the middle of the path length.
    mapping.mappingMode = qvMonochromaticGamutMapping::kLightnessRamp;
    struct Ramp {
        double L, tint;
    };
    // The values 130 and -3 must land on the same ends as 100 and 0, so the ramp is clamped and
    // does not extrapolate.
    const Ramp ramps[] = {{100.0, 0.0}, {130.0, 0.0}, {0.0, 1.0}, {-3.0, 1.0}};
    for (const Ramp& r : ramps) {
        qvDeviceCoord device;
        qvLabTriple out;
        // The a and b of 50 are far from the curve's ends, which shows that the ramp takes its
        // tint from lightness alone.
        mapping.ConvertWithDeviceCoord({r.L, 50.0, 50.0}, out, device);
        EXPECT_NEAR(device[0], r.tint, 1e-6) << r.L;
    }
    qvDeviceCoord middle;
    qvLabTriple out;
    mapping.ConvertWithDeviceCoord({50.0, 0.0, 0.0}, out, middle);
    // Adds up the curve's length on either side of the returned tint from 2000 short chords.
    double before = 0.0, after = 0.0;
    for (int i = 0; i < 2000; ++i) {
        const double t0 = i / 2000.0, t1 = (i + 1) / 2000.0;
        const double step = MonoMapDistance(MonoMapCurved(t0), MonoMapCurved(t1));
        (t1 <= middle[0] ? before : after) += step;
    }
    EXPECT_NEAR(before / (before + after), 0.5, 0.01);
}

TEST(qvMonochromaticGamutMapping, ProjectionEndsOnTheCurveAndDirectSeparationIsClosest) {
    qvMonochromaticGamutMapping mapping(MonoMapModel(MonoMapCurved), 0.0, 1.0);
    for (double L : {5.0, 35.0, 65.0, 95.0})
        for (double a : {-60.0, 0.0, 45.0})
            for (double b : {-50.0, 10.0, 70.0}) {
                const qvLabTriple in{L, a, b};
                const qvLabTriple q = mapping.ProjectOntoPolyline(in);
                // Within the polyline's tolerance of it, and near the curve.
                double d = 1e300;
                // The distance to the polyline is that to its nearest segment.
                for (const qvLabLineSegment& s : mapping.GetPolyline()) d = std::min(d, s.DistanceToPoint(q));
                EXPECT_LE(d, mapping.GetTolerance() + 1e-9);
                EXPECT_LT(MonoMapCurveDistance(MonoMapCurved, q), 0.6);
                // Direct separation: no tint of the curve lies closer.
                mapping.mappingMode = qvMonochromaticGamutMapping::kDirectSeparation;
                qvDeviceCoord device;
                qvLabTriple out;
                mapping.ConvertWithDeviceCoord(in, out, device);
                // The sampled distance is never below the true minimum, so the 1e-3 is left for
                // the mapper's own search.
                EXPECT_LE(MonoMapDistance(out, in), MonoMapCurveDistance(MonoMapCurved, in) + 1e-3);
            }
    // A point at the polyline's field centre still moves by at most a step.
    const qvLabTriple on = MonoMapCurved(0.0);
    EXPECT_EQ(MonoMapDistance(mapping.ProjectOntoPolyline(on), on), 0.0);
}

TEST(qvMonochromaticGamutMapping, BuilderSetsTheModeFromTheMappingType) {
    const qvCountedPointer<qvForwardModel> mono(new qvTestModel({qvColorantBlack}));
    struct Case {
        uint32_t type, mode;
    };
    // Types 0, 4 and 5 share mode 2, while type 3, for example, must give mode 1.
    const Case cases[] = {{0, 2}, {1, 0}, {2, 3}, {3, 1}, {4, 2}, {5, 2}};
    for (const Case& c : cases) {
        // A new builder for each case, because the builder returns the mapping it already made
        // when asked again.
        qvGamutMappingBuilder builder;
        builder.visualCorrection = qvVisualCorrectionPtr(new qvVisualCorrection());
        builder.settings.mappingMethod = c.type;
        // Limits other than 0 and 1, so the separator's bounds below can only match if they come
        // from the gamut definition.
        std::vector<double> low{0.1}, high{0.9};
        builder.SetGamutDefinition(mono, qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(low, high, 1, 1.0)));
        const qvCountedPointer<qvGamutMapping> mapping = builder.GetLowDimensionalMapping({});
        const auto* m = dynamic_cast<const qvMonochromaticGamutMapping*>(mapping.Get());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mappingMode, c.mode) << c.type;
        EXPECT_EQ(m->maximumLightness, 100.0);
        EXPECT_EQ(m->minimumLightness, 0.0);
        EXPECT_EQ(m->GetSeparator().GetLowerBound(), 0.1);
        EXPECT_EQ(m->GetSeparator().GetUpperBound(), 0.9);
        // Both getters must return the very same object, compared by address.
        EXPECT_EQ(builder.GetLowDimensionalMapping({}).Get(), mapping.Get());
        EXPECT_EQ(builder.GetColorimetricMapping({}).Get(), mapping.Get());
    }
}

}  // namespace
