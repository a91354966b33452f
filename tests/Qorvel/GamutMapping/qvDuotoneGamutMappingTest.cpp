/*
 * Runs the duotone separator, the duotone gamut mapping and the builder's choice of mapping mode
 * on one two-channel forward model, built once from a chart and shared. The separator is tested by
 * a round trip: device values become a colour through the model, the separator searches device
 * values for that colour, and the model evaluates them again. The mapping is tested the same way
 * from its output side, as the colour it returns must be what the model gives for the device
 * values it returns. Failure turns an expected error into a pair of code and text for comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ForwardModels/qvDuotoneForwardModel.h"
#include "GamutMapping/qvDuotoneGamutMapping.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "Qorvel/ForwardModels/DuotoneTestChart.h"
#include "Separators/qvDuotoneSeparator.h"
#include "qvTestSupport.h"

namespace {

double DuoMapDistance(const qvLabTriple& x, const qvLabTriple& y) {
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

// The duotone model of the test model's 144-patch chart.
const qvCountedPointer<qvForwardModel>& DuoMapModel() {
    // The lambda runs on the first call only. It keeps the concrete type while BuildFromChart is
    // called, then hands the model out as the base type.
    static const qvCountedPointer<qvForwardModel> model = [] {
        qvCountedPointer<qvDuotoneForwardModel> m(new qvDuotoneForwardModel(DuotoneTestModel()->m_DeviceSpace));
        m->BuildFromChart(*DuotoneTestChart(*DuotoneTestModel()));
        return qvCountedPointer<qvForwardModel>(m);
    }();
    return model;
}

qvDeviceCoord DuoMapPair(double x, double y) {
    qvDeviceCoord d(2);
    d[0] = x;
    d[1] = y;
    return d;
}

TEST(qvDuotoneSeparator, SeparatesTheModelsColoursWithinItsBounds) {
    // Without bounds each channel may run from 0 to 1 and there is no lower sum limit: (1, 1) is
    // accepted below, (1, 1.01) and (-0.01, 0) are not.
    qvDuotoneSeparator separator(DuoMapModel(), qvCountedPointer<qvPolytopeBounds>());
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int within = 0;
    const int count = 300;
    for (int i = 0; i < count; ++i) {
        const qvDeviceCoord truth = DuoMapPair(unit(random), unit(random));
        qvLabTriple target;
        DuoMapModel()->Evaluate(truth, target);
        qvDeviceCoord d = DuoMapPair(0.5, 0.5);
        const double left = separator.Separate(target, d);
        qvLabTriple got;
        DuoMapModel()->Evaluate(d, got);
        if (DuoMapDistance(got, target) <= 0.05) ++within;
        // The returned value has to be the colour difference that remains at the device values
        // found, also when the search ends away from the target.
        EXPECT_NEAR(left, DuoMapDistance(got, target), 1e-9);
    }
    std::printf("duotone separations within 0.05 dE76: %d of %d\n", within, count);
    // Integer arithmetic gives 297, so three of the 300 searches may miss.
    EXPECT_GE(within, count * 99 / 100);
    // Outside the sheet: positive difference, values within the bounds.
    qvDeviceCoord d = DuoMapPair(0.5, 0.5);
    EXPECT_GT(separator.Separate({50.0, -60.0, -60.0}, d), 1.0);
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_GE(d[c], 0.0);
        EXPECT_LE(d[c], 1.0);
    }

    // The bounds and the sum limit, bounds included.
    qvCountedPointer<qvPolytopeBounds> limited(new qvPolytopeBounds({0.0, 0.0}, {1.0, 1.0}, 2, 1.2));
    qvDuotoneSeparator bounded(DuoMapModel(), limited);
    struct Check {
        qvDuotoneSeparator* separator;
        double x, y;
        bool valid;
    };
    // With the sum limit 1.2, 0.7 + 0.6 = 1.3 is refused while 0.6 + 0.6 lies exactly on the limit
    // and passes.
    const Check checks[] = {{&bounded, 0.7, 0.6, false}, {&bounded, 0.6, 0.6, true},  {&bounded, 0.0, 1.0, true},
                            {&separator, 1.0, 1.0, true}, {&separator, 1.0, 1.01, false}, {&separator, -0.01, 0.0, false}};
    const qvLabTriple any{50, 0, 0};
    for (const Check& c : checks) {
        qvDeviceCoord device = DuoMapPair(c.x, c.y);
        EXPECT_EQ(c.separator->CheckSeparation(any, device, device), c.valid) << c.x << " " << c.y;
    }
    qvDeviceCoord one(1);
    EXPECT_EQ(Failure([&] { separator.CheckSeparation(any, one, one); }),
              std::make_pair(21, std::string("Too few channels in device coordinates.")));
}

TEST(qvDuotoneGamutMapping, MappedColoursArePrintable) {
    qvCountedPointer<qvPolytopeBounds> bounds(new qvPolytopeBounds(2u));
    qvDuotoneGamutMapping mapping(DuoMapModel(), bounds);
    ASSERT_FALSE(mapping.GetSurface().empty());
    EXPECT_LT(mapping.GetMinimumLightness(), mapping.GetMaximumLightness());
    const std::vector<qvLabTriple> requests = {{100, 0, 0}, {70, 30, 60}, {50, -40, 10}, {30, 0, 0}, {-5, 20, 20}};
    for (uint32_t mode : {0u, 1u, 2u}) {
        // The mode is changed on the finished mapping, so it has to take effect at the next
        // conversion without a new object.
        mapping.mappingMode = mode;
        for (const qvLabTriple& in : requests) {
            qvDeviceCoord device;
            qvLabTriple out;
            // True is expected even for requests no print can reach, such as L* -5; the
            // four-channel mappings return false for a colour they had to move.
            EXPECT_TRUE(mapping.ConvertWithDeviceCoord(in, out, device));
            ASSERT_EQ(device.GetNumChannels(), 2u);
            qvLabTriple printed;
            DuoMapModel()->Evaluate(device, printed);
            // No tolerance: the returned colour must be the model's own value at the returned
            // device values, not the point that was aimed at.
            EXPECT_EQ(DuoMapDistance(out, printed), 0.0);
            for (uint32_t c = 0; c < 2; ++c) {
                EXPECT_GE(device[c], 0.0);
                EXPECT_LE(device[c], 1.0);
            }
            // The projection prints at the clamped lightness.
            const double L = std::clamp(in.L, mapping.GetMinimumLightness(), mapping.GetMaximumLightness());
            if (mode == 2) { EXPECT_NEAR(out.L, L, 0.15) << in.L << " " << in.a << " " << in.b; }
        }
    }
    // The projection keeps the clamped lightness and ends near the slice; the
    // slice is cut again only for another lightness.
    for (const qvLabTriple& in : requests) {
        const double L = std::clamp(in.L, mapping.GetMinimumLightness(), mapping.GetMaximumLightness());
        // The counter rises by one for a new lightness, so neighbouring requests must still differ
        // in lightness after the clamp.
        const uint32_t cuts = mapping.GetSliceCuts();
        const qvLabTriple q = mapping.ProjectOntoSlice({L, in.a, in.b});
        EXPECT_EQ(q.L, L);
        EXPECT_EQ(mapping.GetSliceCuts(), cuts + 1);
        // Same lightness with another a*: the slice at hand must be used again and the counter
        // stay where it is.
        mapping.ProjectOntoSlice({L, in.a + 1.0, in.b});
        EXPECT_EQ(mapping.GetSliceCuts(), cuts + 1);
        // Starts huge, so that an empty slice fails the check below instead of passing it.
        double d = 1e300;
        for (const qvLabLineSegment& s : mapping.GetSlice()) d = std::min(d, s.DistanceToPoint(q));
        EXPECT_LE(d, 0.1 + 1e-9);
    }
    EXPECT_EQ(Failure([&] { qvDuotoneGamutMapping m(DuoMapModel(), qvCountedPointer<qvPolytopeBounds>()); }).first, 19);
    const qvCountedPointer<qvForwardModel> three(new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    EXPECT_EQ(Failure([&] { qvDuotoneGamutMapping m(three, bounds); }),
              std::make_pair(24, std::string("Forward model with wrong number of channels passed to duotone gamut mapper.")));
}

TEST(qvDuotoneGamutMapping, BuilderSetsTheModeFromTheMappingType) {
    struct Case {
        uint32_t type, mode;
    };
    // Types 0 and 2 share mode 2, while type 1 gives mode 0 and type 3 gives mode 1. A new builder
    // per row keeps a cached mapping from hiding the type.
    const Case cases[] = {{0, 2}, {1, 0}, {2, 2}, {3, 1}};
    for (const Case& c : cases) {
        qvGamutMappingBuilder builder;
        builder.visualCorrection = qvVisualCorrectionPtr(new qvVisualCorrection());
        builder.settings.mappingMethod = c.type;
        builder.SetGamutDefinition(DuoMapModel());
        const auto* m = dynamic_cast<const qvDuotoneGamutMapping*>(builder.GetLowDimensionalMapping({}).Get());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mappingMode, c.mode) << c.type;
    }
}

}  // namespace
