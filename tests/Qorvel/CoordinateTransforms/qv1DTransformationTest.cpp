#include "CoordinateTransforms/qv1DTransformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Minimization/qvParameterVector.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

qvDeviceSpace Space(uint32_t n) { return qvDeviceSpace(n); }

qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord c(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) c[i++] = v;
    return c;
}

template <class E>
void ExpectThrow(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.GetMessage(), message);
    }
}

TEST(qv1DTransformationTest, SpacesMustHaveTheSameChannelCount) {
    ExpectThrow<qvArgumentInvalidException>([] { qv1DTransformation t(Space(3), Space(4)); },
                                            "Must have same number of input and output channels");
}

TEST(qv1DTransformationTest, NewTransformationIsIdentityWithOptionalLimit) {
    qv1DTransformation t(Space(2), Space(2));
    EXPECT_TRUE(t.IsPerChannel());
    qvDeviceCoord out(2);
    ASSERT_TRUE(t.DeviceToDevice(Coord({0.2, 1.3}), out));
    EXPECT_NEAR(out[0], 0.2, 1e-12);
    EXPECT_EQ(out[1], 1.0);
    t.m_LimitOutputRange = false;
    ASSERT_TRUE(t.DeviceToDevice(Coord({0.2, 1.3}), out));
    EXPECT_EQ(out[1], t.m_ChannelMap[1].Evaluate(1.3));

    qvDeviceCoord untouched = Coord({7, 7});
    EXPECT_FALSE(t.DeviceToDevice(Coord({0.1, 0.2, 0.3}), untouched));
    EXPECT_FALSE(t.DeviceToDevice(Coord({0.1, 0.2}), out = qvDeviceCoord(3)));
    EXPECT_EQ(untouched, Coord({7, 7}));
}

TEST(qv1DTransformationTest, BuildTypeZeroGivesQuadraticCurves) {
    qv1DTransformation t(Space(4), Space(4));
    t.m_BuildType = 0;
    ASSERT_TRUE(t.SetParameters(qvParameterVector(std::vector<double>{0.25, -0.25, 0.0, 0.6})));
    auto rise = [](double x) { return 2 * x - x * x; };
    auto fall = [](double x) { return x * x; };
    auto same = [](double x) { return x; };
    const std::function<double(double)> expected[] = {rise, fall, same, rise};
    for (uint32_t c = 0; c < 4; ++c) {
        ASSERT_EQ(t.m_ChannelMap[c].interpolator->GetNumKnots(), 21u);
        for (double x : {0.0, 0.05, 0.3, 0.5, 0.85, 1.0}) {
            EXPECT_NEAR(t.m_ChannelMap[c].Evaluate(x), expected[c](x), 1e-12) << c << " " << x;
        }
    }
    t.m_BuildType = 0;
    ExpectThrow<qvArgumentInvalidException>(
        [&] { t.SetParameters(qvParameterVector(std::vector<double>{0.1})); },
        "One parameter per channel required");
}

TEST(qv1DTransformationTest, KnotListsWithALateStartGiveAZeroFoot) {
    qv1DTransformation t(Space(2), Space(2));
    qvCompositeParameterVector params;
    params.AppendChild(qvParameterVector(std::vector<double>{0.2, 0.5, 1.0, 0.0, 0.4, 1.0}));
    params.AppendChild(qvParameterVector(std::vector<double>{0.0, 1.0, 0.0, 0.8, 9.0}));
    ASSERT_TRUE(t.SetParameters(params));
    const qvCurve& first = t.m_ChannelMap[0];
    EXPECT_EQ(first.Evaluate(0.1), 0.0);
    EXPECT_NEAR(first.Evaluate(0.2), 0.0, 1e-12);
    EXPECT_NEAR(first.Evaluate(0.5), 0.4, 1e-12);
    EXPECT_NEAR(first.Evaluate(1.0), 1.0, 1e-12);
    EXPECT_EQ(t.m_ChannelMap[1].x1, 0.0);
    EXPECT_NEAR(t.m_ChannelMap[1].Evaluate(1.0), 0.8, 1e-12);

    ExpectThrow<qvArgumentInvalidException>(
        [&] { t.SetParameters(qvParameterVector(std::vector<double>{0.1, 0.2})); },
        "One knot-list part per channel required");
    qvCompositeParameterVector empty;
    empty.AppendChild(qvParameterVector());
    empty.AppendChild(qvParameterVector());
    ExpectThrow<qvArgumentInvalidException>([&] { t.SetParameters(empty); },
                                            "At least two knot points required");
}

TEST(qv1DTransformationTest, InvertReachesTheTarget) {
    qv1DTransformation t(Space(2), Space(2));
    t.m_BuildType = 0;
    t.SetParameters(qvParameterVector(std::vector<double>{0.25, -0.2}));
    for (double target : {0.0, 0.13, 0.5, 0.91, 1.0}) {
        const qvDeviceCoord r = t.InvertDiscontinuities(Coord({target, target}));
        for (uint32_t c = 0; c < 2; ++c) {
            EXPECT_GE(t.m_ChannelMap[c].Evaluate(r[c]), target);
            EXPECT_NEAR(t.m_ChannelMap[c].Evaluate(r[c]), target, 1e-3);
        }
    }
    // A sample point is returned unchanged.
    const double y = t.m_ChannelMap[0].Evaluate(0.37);
    EXPECT_DOUBLE_EQ(t.InvertDiscontinuities(Coord({y}))[0], 0.37);
    ExpectThrow<qvArgumentInvalidException>(
        [&] { t.InvertDiscontinuities(Coord({0.1, 0.2, 0.3})); }, "More target channels than curves");

    qvCompositeParameterVector falling;
    falling.AppendChild(qvParameterVector(std::vector<double>{0.0, 0.5, 1.0, 0.0, 0.8, 0.4}));
    falling.AppendChild(qvParameterVector(std::vector<double>{0.0, 1.0, 0.0, 1.0}));
    t.m_BuildType = 1;
    t.SetParameters(falling);
    ExpectThrow<qvArgumentInvalidException>([&] { t.InvertDiscontinuities(Coord({0.5, 0.5})); },
                                            "X knot values are not monotonically increasing");
}

TEST(qv1DTransformationTest, CopiesAndDictionaryRoundTripKeepCurvesAndSettings) {
    qv1DTransformation t(qvDeviceSpace::CMYSpace, qvDeviceSpace::CMYSpace);
    t.m_BuildType = 0;
    t.SetParameters(qvParameterVector(std::vector<double>{0.1, -0.2, 0.2}));
    t.m_NoOvershoot = false;
    t.m_LimitOutputRange = false;

    qvDictionary saved;
    t.Save(saved);
    qv1DTransformation loaded(saved);
    qvCountedPointer<qvDeviceCoordTransformation> clone = t.CloneReference();
    const auto* copy = dynamic_cast<const qv1DTransformation*>(clone.Get());
    ASSERT_NE(copy, nullptr);
    for (const qv1DTransformation* other : {static_cast<const qv1DTransformation*>(&loaded), copy}) {
        EXPECT_EQ(other->inputDeviceSpace, qvDeviceSpace::CMYSpace);
        EXPECT_FALSE(other->m_NoOvershoot);
        EXPECT_FALSE(other->m_LimitOutputRange);
        EXPECT_EQ(other->m_BuildType, 0);
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(other->m_ChannelMap[c].Evaluate(0.33), t.m_ChannelMap[c].Evaluate(0.33));
        }
    }
    // The clone is independent.
    t.SetParameters(qvParameterVector(std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_NE(copy->m_ChannelMap[0].Evaluate(0.5), 0.5);

    std::vector<qvCountedPointer<qvCurve>> curves;
    ASSERT_TRUE(t.GetCurves(curves));
    EXPECT_EQ(curves.size(), 3u);
    EXPECT_FALSE(t.GetCurves(curves));
    EXPECT_EQ(curves.size(), 3u);
}

TEST(qv1DTransformationTest, MalformedDictionariesAreRefusedAndChangeNothing) {
    qv1DTransformation source(qvDeviceSpace::CMYSpace, qvDeviceSpace::CMYSpace);
    qvDictionary good;
    source.Save(good);
    struct Case {
        const char* name;
        void (*edit)(qvDictionary&);
        const char* message;
    };
    const Case cases[] = {
        {"version 0", [](qvDictionary& d) { d.AddUInt32("version", 0); },
         "Invalid qv1DTransformation dictionary version"},
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); },
         "Invalid qv1DTransformation dictionary version"},
        {"no buildType", [](qvDictionary& d) { d.RemoveItem("buildType"); },
         "qv1DTransformation dictionary malformed"},
        {"count as sint32",
         [](qvDictionary& d) {
             d.RemoveItem("channelMapCount");
             d.AddSInt32("channelMapCount", 3);
         },
         "qv1DTransformation dictionary malformed"},
        {"channel 2 missing", [](qvDictionary& d) { d.RemoveItem("channelMap2"); },
         "qv1DTransformation dictionary malformed (cannot get channel)"},
        {"count beyond the channels", [](qvDictionary& d) { d.AddUInt32("channelMapCount", 4000000000u); },
         "qv1DTransformation dictionary malformed"},
        {"count below the channels", [](qvDictionary& d) { d.AddUInt32("channelMapCount", 2); },
         "qv1DTransformation dictionary malformed"},
        {"base of another class", [](qvDictionary& d) { d.AddUInt32("id", 0x63747072u); },
         "Invalid qv1DTransformation dictionary version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDictionary d(good);
        c.edit(d);
        qv1DTransformation target(Space(2), Space(2));
        ExpectThrow<qvFileFormatException>([&] { target.Load(d); }, c.message);
        EXPECT_EQ(target.m_ChannelMap.size(), 2u);
        EXPECT_EQ(target.inputDeviceSpace.GetNumChannels(), 2u);
    }
}

TEST(qvParametricDeviceCoordTransformationTest, LayerIsCheckedBeforeTheBase) {
    qv1DTransformation source(Space(2), Space(2));
    qvDictionary saved;
    source.Save(saved);
    const qvDictionary* parametric = nullptr;
    ASSERT_EQ(saved.GetDictionary("base", parametric), 0);
    uint32_t id = 0;
    parametric->GetUInt32("id", id);
    EXPECT_EQ(id, 0x63747072u);

    qvDictionary wrongVersion(*parametric);
    wrongVersion.AddUInt32("version", 3);
    qvDictionary noBase(*parametric);
    noBase.RemoveItem("base");
    qv1DTransformation target(Space(2), Space(2));
    ExpectThrow<qvFileFormatException>(
        [&] { target.qvParametricDeviceCoordTransformation::Load(wrongVersion); },
        "Invalid qvParametricDeviceCoordTransformation dictionary version");
    ExpectThrow<qvFileFormatException>(
        [&] { target.qvParametricDeviceCoordTransformation::Load(noBase); },
        "qvParametricDeviceCoordTransformation dictionary malformed");
}

}  // namespace
