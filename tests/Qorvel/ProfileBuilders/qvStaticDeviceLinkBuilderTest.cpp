// The static device link: profile lists and intents, its source and
// destination candidates, the black-point estimate, the hand-over of the
// destination's neutral-to-black setting and the build information.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvStaticDeviceLinkBuilder.h"
#include "ColorantConstraints/qv1DPureBlackColorantConstraint.h"
#include "Separators/qvLutBtoASeparator.h"
#include "Separators/qvSeparator.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

qvICCProfilePtr StaticLinkTestProfile(const char* path) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* copy = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    return qvICCProfile::Create(qvMemoryStream::Create(copy, static_cast<uint32_t>(bytes.size()), true, true), false);
}

const char* const kStaticLinkTestSRGB = "/usr/share/color/argyll/ref/sRGB.icm";
const char* const kStaticLinkTestCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// A model whose colour is a given function of the device values.
class StaticLinkTestModel : public qvForwardModel {
public:
    StaticLinkTestModel(const qvDeviceSpace& space, std::function<qvLabTriple(const qvDeviceCoord&)> f)
        : qvForwardModel(space, qvConnectSpace(qvConnectSpace::kLabSignature)), f_(std::move(f)) {}
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        lab = f_(d);
        return true;
    }

private:
    std::function<qvLabTriple(const qvDeviceCoord&)> f_;
};

// A separator that answers every colour with given device values.
class StaticLinkTestSeparator : public qvSeparator {
public:
    StaticLinkTestSeparator(const qvDeviceSpace& space, double value) : qvSeparator(space), value_(value) {}
    double Separate(const qvLabTriple&, qvDeviceCoord& device) override {
        for (uint32_t c = 0; c < device.GetNumChannels(); ++c) device[c] = value_;
        return 0.0;
    }
    double Separate(const qvDeviceCoord&, const qvLabTriple& target, qvDeviceCoord& device) override {
        return Separate(target, device);
    }

private:
    double value_;
};

}  // namespace

TEST(qvStaticDeviceLinkBuilder, ProfileListsAndIntents) {
    const qvICCProfilePtr rgb = StaticLinkTestProfile(kStaticLinkTestSRGB);
    const qvICCProfilePtr cmyk = StaticLinkTestProfile(kStaticLinkTestCMYK);
    qvStaticDeviceLinkBuilder builder;
    EXPECT_EQ(builder.m_Description, "link_s.icc");
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { builder.SetProfiles({rgb}, {1u}); }),
              "Must have at least two profiles to concatenate");
    EXPECT_EQ(qvTestMessage<qvNotImplementedException>([&] { builder.SetProfiles({rgb, rgb, rgb}, {1u}); }),
              "Currently support concatenation of 2 profiles only");
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { builder.SetProfiles({rgb, cmyk}, {1u, 1u}); }),
              "Profile list and rendering intent list are inconsistent");
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>(
                  [&] { builder.SetProfiles({rgb, qvICCProfilePtr()}, {1u}); }),
              "Invalid profile specified");
    const qvICCProfilePtr link = qvICCProfile::Create();
    link->GetHeader().SetDeviceClass(qvICCSignature("link"));
    EXPECT_THROW(builder.SetProfiles(link, cmyk), qvException);

    builder.SetProfiles(rgb, cmyk);
    EXPECT_EQ(builder.m_RenderingIntents, std::vector<uint32_t>{1u});
    EXPECT_EQ(builder.m_GridPoints, 33u);
    // A rejected intent reaches neither the header nor the list.
    EXPECT_THROW(builder.SetRenderingIntent(7), qvArgumentInvalidException);
    EXPECT_EQ(builder.m_RenderingIntents, std::vector<uint32_t>{1u});

    // Compensation is read under the relative colorimetric intent only.
    struct Case {
        int32_t intent, bpc;
        bool on;
    };
    for (const Case& c : {Case{1, 1, true}, Case{0, 1, true}, Case{1, 0, false}, Case{0, 1, false}}) {
        qvDictionary options;
        options.AddSInt32("RenderingIntent", c.intent);
        options.AddSInt32("BlackPointCompensation", c.bpc);
        builder.SetParameters(options);
        EXPECT_EQ(builder.m_BlackPointCompensation, c.on) << c.intent << " " << c.bpc;
        EXPECT_EQ(builder.m_RenderingIntents, std::vector<uint32_t>{static_cast<uint32_t>(c.intent)});
    }
}

TEST(qvStaticDeviceLinkBuilder, BlackPointEstimate) {
    const qvDeviceSpace cmyk = qvDeviceSpace::FromSignature(qvICCSignature("CMYK"));
    // L* 8.2 at the separator's answer, L* of the device sum elsewhere.
    auto model = [&](double atAnswer, const qvDeviceSpace& space) {
        return qvForwardModelPtr(new StaticLinkTestModel(space, [atAnswer](const qvDeviceCoord& d) {
            double sum = 0.0;
            for (uint32_t c = 0; c < d.GetNumChannels(); ++c) sum += d[c];
            if (d[0] == 0.25) return qvLabTriple{atAnswer, 0.0, 0.0};
            return qvLabTriple{100.0 - 10.0 * sum, 0.0, 0.0};
        }));
    };
    const qvSeparatorPtr separator(new StaticLinkTestSeparator(cmyk, 0.25));
    struct Case {
        double atAnswer;
        bool withSeparator;
        double expected;
    };
    for (const Case& c : {Case{8.2, true, 8.2}, Case{75.0, true, 50.0}, Case{60.0, true, 50.0},
                          Case{-3.0, true, 50.0}, Case{8.2, false, 50.0}}) {
        // Without a usable answer: all four channels at 1.0 give L* 60,
        // limited to 50.
        EXPECT_DOUBLE_EQ(qvStaticDeviceLinkBuilder::ComputeBlackPointL(
                             true, model(c.atAnswer, cmyk), c.withSeparator ? separator : qvSeparatorPtr()),
                         c.expected)
            << c.atAnswer;
    }
    // A darker fallback: 10 channels' worth is below 0.
    const qvForwardModelPtr deep(new StaticLinkTestModel(cmyk, [](const qvDeviceCoord&) { return qvLabTriple{-4.0, 0, 0}; }));
    EXPECT_EQ(qvStaticDeviceLinkBuilder::ComputeBlackPointL(false, deep, qvSeparatorPtr()), 0.0);
    // RGB: the black at zeros; grey: the darker end.
    const qvForwardModelPtr rgb = model(0.0, qvDeviceSpace::FromSignature(qvICCSignature("RGB ")));
    EXPECT_DOUBLE_EQ(qvStaticDeviceLinkBuilder::ComputeBlackPointL(false, rgb, qvSeparatorPtr()), 50.0);
    const qvForwardModelPtr grey(new StaticLinkTestModel(qvDeviceSpace::FromSignature(qvICCSignature("GRAY")),
                                                         [](const qvDeviceCoord& d) { return qvLabTriple{20.0 + 10.0 * d[0], 0, 0}; }));
    EXPECT_DOUBLE_EQ(qvStaticDeviceLinkBuilder::ComputeBlackPointL(false, grey, qvSeparatorPtr()), 20.0);

    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>(
                  [&] { qvStaticDeviceLinkBuilder::ComputeBlackPointL(false, qvForwardModelPtr(), qvSeparatorPtr()); }),
              "Null model specified");
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] {
                  qvStaticDeviceLinkBuilder::ComputeBlackPointL(
                      false, model(0.0, qvDeviceSpace::FromSignature(qvICCSignature("5CLR"))), qvSeparatorPtr());
              }),
              "Must have valid B2A0");
    EXPECT_EQ(qvTestMessage<qvNotSupportedException>([&] {
                  qvStaticDeviceLinkBuilder::ComputeBlackPointL(
                      false, model(0.0, qvDeviceSpace::FromSignature(qvICCSignature("2CLR"))), qvSeparatorPtr());
              }),
              "Device color space not supported");
}

// The destination's build information: its neutral-to-black setting is
// handed over (threshold limited to 0.3..5.0), its keys reach the link's
// 'Tbld' beside the link's own, and an item of another type is replaced.
TEST(qvStaticDeviceLinkBuilder, DestinationBuildInformation) {
    for (double threshold : {7.0, 0.1}) {
        const qvICCProfilePtr destination = StaticLinkTestProfile(kStaticLinkTestCMYK);
        qvDictionary info;
        info.AddSInt32("PureBlackNeutral", 1);
        info.AddDouble("NeutralThreshold", threshold, false);
        info.AddString("LinkType", "dynamic");
        info.AddString("Maker", "press");
        qvProfileBuilder::SetDictionaryTag(destination, qvProfileBuilder::kBuildInfoTag, info);
        qvStaticDeviceLinkBuilder builder;
        builder.SetProfiles(StaticLinkTestProfile(kStaticLinkTestSRGB), destination);
        qvDictionary options;
        options.AddSInt32("Quality", 0);
        options.AddSInt32("ForceWhitePoint", 1);
        builder.SetParameters(options);
        const qvICCProfilePtr link = qvRunProfileBuilder(&builder, qvProgressFunctionPtr());
        EXPECT_EQ(builder.m_ColorantSelectionSettings.PureBlackNeutral, 2);
        EXPECT_DOUBLE_EQ(builder.m_ColorantSelectionSettings.NeutralThreshold, threshold > 5 ? 5.0 : 0.3);
        // The hand-over follows the grid size: quality 0 keeps 21 points.
        const auto* table = dynamic_cast<const qvICCLookupTableTag*>(link->GetTag(qvICCSignature("A2B0")).Get());
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetCLUT()->GetGridIndices().GetGridSizes()[0], 21u);
        qvDictionary written;
        ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*link, qvProfileBuilder::kBuildInfoTag, written));
        int32_t value = 0;
        std::string text;
        EXPECT_EQ(written.GetSInt32("LinkType", value), 0);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(written.GetSInt32("ForceWhitePoint", value), 0);
        EXPECT_EQ(written.GetString("Version", text), 0);
        EXPECT_EQ(text, "Auto 1.1.0.4561");
        EXPECT_EQ(written.GetString("Maker", text), 0);
        EXPECT_FALSE(written.FindItem("PureBlack"));
        EXPECT_FALSE(written.FindItem("BlackPointCompensation"));
        EXPECT_TRUE(link->HasTag(qvProfileBuilder::kMachineInfoTag));
        // Finish released the run's objects; the profiles stay.
        EXPECT_TRUE(builder.m_Separators.empty());
        EXPECT_TRUE(builder.m_GridModel.IsEmpty());
        EXPECT_EQ(builder.m_Profiles.size(), 2u);
    }
}

TEST(qvStaticDeviceLinkBuilder, CandidatesThatFail) {
    // A destination with neither BToA tables nor tone curves.
    const qvICCProfilePtr destination = StaticLinkTestProfile(kStaticLinkTestCMYK);
    for (uint32_t tag : {qvICCSignature("B2A0"), qvICCSignature("B2A1"), qvICCSignature("B2A2")})
        if (destination->HasTag(tag)) destination->RemoveTag(tag);
    qvStaticDeviceLinkBuilder builder;
    builder.SetProfiles(StaticLinkTestProfile(kStaticLinkTestSRGB), destination);
    EXPECT_EQ(qvTestMessage<qvInvalidOperationException>([&] { builder.Initialize(qvProgressFunctionPtr()); }),
              "Unable to initialize destination profile");
    // Without profiles there is nothing to initialise.
    qvStaticDeviceLinkBuilder empty;
    EXPECT_THROW(empty.Initialize(qvProgressFunctionPtr()), qvInvalidOperationException);
}

// Pure black into a CMYK table destination: the table separator gets a
// pure-black constraint from the source space, whose paper value is the
// destination value of the source's media white under the absolute intent
// and no ink otherwise; "PureBlack" 2 sets its black floor; 0 or no key
// leaves the separator without a constraint.
TEST(qvStaticDeviceLinkBuilder, PureBlackRule) {
    const struct {
        int32_t pureBlack;  // -1: no key
        int32_t intent;
        bool constraint;
        bool floor;
    } cases[] = {{1, 1, true, false}, {2, 1, true, true}, {1, 3, true, false}, {0, 1, false, false},
                 {-1, 1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pureBlack) + " " + std::to_string(c.intent));
        qvStaticDeviceLinkBuilder builder;
        builder.SetProfiles(StaticLinkTestProfile(kStaticLinkTestSRGB), StaticLinkTestProfile(kStaticLinkTestCMYK));
        qvDictionary options;
        options.AddSInt32("RenderingIntent", c.intent);
        if (c.pureBlack >= 0) options.AddSInt32("PureBlack", c.pureBlack);
        builder.SetParameters(options);
        builder.Initialize(qvProgressFunctionPtr());
        ASSERT_EQ(builder.m_Separators.size(), 1u);
        auto* table = dynamic_cast<qvLutBtoASeparator*>(builder.m_Separators[0].Get());
        ASSERT_NE(table, nullptr);
        const auto* rule = dynamic_cast<const qv1DPureBlackColorantConstraint*>(table->GetColorantConstraint().Get());
        ASSERT_EQ(rule != nullptr, c.constraint);
        if (rule == nullptr) continue;
        EXPECT_TRUE(table->GetInterpolator().doACurveEval);
        EXPECT_EQ(rule->blackFloor, c.floor);
        ASSERT_EQ(rule->baseCoordinate.GetNumChannels(), 4u);
        // sRGB's media white is D50 under the relative intent; the printer's
        // paper is not, so the absolute intent puts some ink on it.
        double ink = 0.0;
        for (uint32_t i = 0; i < 4; ++i) ink += rule->baseCoordinate[i];
        if (c.intent == 1)
            EXPECT_EQ(ink, 0.0);
        else
            EXPECT_GT(ink, 0.0);
    }
}
