/*
 * Checks how the profile builders take in options, fill the header and write their first tags,
 * using small test models in place of fitted ones. Options go from a qvDictionary through
 * SetParameters into the header, the grid sizes and three settings objects, and the tests then
 * read the builder's public members. A full run through qvRunProfileBuilder covers Initialize,
 * Build and Finish, and needs a forward model to be set beforehand. Progress is captured by a
 * recorder, so the order of reports can be checked too. Where a call is expected to fail, Failure
 * yields its code and message, and the tests often go on to check what the builder kept.
 */
#include "ProfileBuilders/qvProfileBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTextTags.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "qvTestSupport.h"

namespace {

// Keeps every reported percentage in order, repeats included, so that a test can compare the whole
// sequence and not just the final value.
class PBRecorder : public qvProgressFunction {
public:
    void Update(const double& percent) override { reports.push_back(percent); }
    std::vector<double> reports;
};

// A device builder whose Build reports the start and end of its sub-range.
class PBDeviceBuilder : public qvDeviceProfileBuilder {
public:
    // The override calls the base Build between its two reports, so the profile gets the same tags
    // as from the base class, while the recorder also sees where the Build stage begins and ends.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override {
        qvReportProgress(progress, 0.0);
        qvDeviceProfileBuilder::Build(profile, progress);
        qvReportProgress(progress, 100.0);
    }
};

// The number of colorants is the model's channel count, on which the A2B grid size depends in the
// grid tests.
qvForwardModelPtr PBModel(std::vector<qvColorant> colorants) {
    return qvForwardModelPtr(new qvTestModel(colorants));
}

qvForwardModelPtr PBCMYK() {
    return PBModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
}

// The array reference accepts just four characters plus the terminator, so a signature of the
// wrong length does not compile. The tag is looked up through a const reference to the profile.
uint32_t PBTagType(const qvICCProfilePtr& profile, const char (&sig)[5]) {
    const qvICCProfile& p = *profile;
    return p.GetTag(qvICCSignature(sig))->GetTypeSignature();
}

// Fixes the state before any setter runs. Colour space and PCS hold 0x3F3F3F3F until Initialize
// replaces them, for instance with 'CMYK' and 'Lab '.
TEST(qvProfileBuilder, NewBuilderHeaderAndMembers) {
    PBDeviceBuilder builder;
    const qvICCProfileHeader& h = builder.m_Header;
    EXPECT_EQ(h.GetCMM(), qvICCSignature("appl"));
    EXPECT_EQ(h.GetVersion(), 0x04200000u);
    EXPECT_EQ(h.GetDeviceClass(), 0xFFFFFFFFu);
    EXPECT_EQ(h.GetColorSpace(), 0x3F3F3F3Fu);
    EXPECT_EQ(h.GetPCS(), 0x3F3F3F3Fu);
    EXPECT_EQ(h.GetMagicNumber(), qvICCSignature("acsp"));
    EXPECT_EQ(h.GetPlatform(), qvICCSignature("APPL"));
    EXPECT_EQ(h.GetRenderingIntent(), 1u);
    EXPECT_EQ(h.GetCreator(), qvICCSignature("TARV"));
    // Fixed-point values are compared as raw integers, so no tolerance is needed: 0xF6D6 is 63190,
    // and 63190 / 65536 is about 0.9642, the X of D50. Likewise 0xD32D is 54061, about 0.8249, its
    // Z.
    EXPECT_EQ(qvICCToS15Fixed16(h.GetIlluminant().GetX()), 0x0000F6D6);
    EXPECT_EQ(qvICCToS15Fixed16(h.GetIlluminant().GetY()), 0x00010000);
    EXPECT_EQ(qvICCToS15Fixed16(h.GetIlluminant().GetZ()), 0x0000D32D);
    EXPECT_EQ(builder.m_Description, "device.icc");
    // Zero stands until a forward model or a Quality option sets the A2B grid; the B2A grid starts
    // with a usable 33.
    EXPECT_EQ(builder.m_A2BGridPoints, 0u);
    EXPECT_EQ(builder.m_B2AGridPoints, 33u);
}

TEST(qvProfileBuilder, VersionAndIntent) {
    struct Case {
        uint32_t version;
        bool accepted;
    };
    // The major version in the top byte decides: 2 and 4 pass with different minor numbers, while
    // 3, 5 and 0 are refused. A refused version must leave the header at its initial 0x04200000.
    for (const Case& c : {Case{0x02100000u, true}, Case{0x02400000u, true}, Case{0x04300000u, true},
                          Case{0x03000000u, false}, Case{0x05000000u, false}, Case{0u, false}}) {
        PBDeviceBuilder builder;
        const auto failure = Failure([&] { builder.SetVersion(c.version); });
        EXPECT_EQ(failure.first, c.accepted ? 0 : 29) << std::hex << c.version;
        EXPECT_EQ(failure.second, c.accepted ? "" : "Not a supported profile version");
        EXPECT_EQ(builder.m_Header.GetVersion(), c.accepted ? c.version : 0x04200000u);
    }
    PBDeviceBuilder builder;
    builder.SetRenderingIntent(3);
    EXPECT_EQ(builder.m_Header.GetRenderingIntent(), 3u);
    // The highest intent accepted is 3. Trying 4 after it shows that a refused value does not
    // overwrite the one already set.
    EXPECT_EQ(Failure([&] { builder.SetRenderingIntent(4); }),
              std::make_pair(27, std::string("Invalid rendering intent specified")));
    EXPECT_EQ(builder.m_Header.GetRenderingIntent(), 3u);
}

TEST(qvProfileBuilder, SetParametersReadsVersionIntentAndSettings) {
    struct Case {
        int32_t version;     // 0: not given
        int32_t intent;      // 99: not given
        int32_t code;
        const char* message;
        // The header fields give the state after the call, also when it failed, since
        // SetParameters may already have changed something by then.
        uint32_t headerVersion;
        uint32_t headerIntent;
    };
    // The rows also fix the order of reading. Version 3 with intent 0 fails on the version and
    // leaves the intent at 1, so the intent was not reached; version 2 with intent -1 fails on the
    // intent, but the header already has 0x02100000. A failed call is therefore not rolled back.
    const Case cases[] = {
        {2, 0, 0, "", 0x02100000u, 0},
        {4, 3, 0, "", 0x04200000u, 3},
        {3, 0, 29, "Unknown ICC profile version specified", 0x04200000u, 1},
        {2, -1, 27, "Invalid rendering intent specified", 0x02100000u, 1},
        {2, 4, 27, "Invalid rendering intent specified", 0x02100000u, 1},
        {0, 99, 0, "", 0x04200000u, 1},
    };
    for (const Case& c : cases) {
        PBDeviceBuilder builder;
        qvDictionary options;
        // The marker values 0 and 99 keep the key out of the dictionary altogether, which tests a
        // missing option and not one with an odd value.
        if (c.version != 0) options.AddSInt32("ICCversion", c.version);
        if (c.intent != 99) options.AddSInt32("RenderingIntent", c.intent);
        const auto failure = Failure([&] { builder.SetParameters(options); });
        EXPECT_EQ(failure.first, c.code) << c.version << " " << c.intent;
        EXPECT_EQ(failure.second, c.message);
        EXPECT_EQ(builder.m_Header.GetVersion(), c.headerVersion);
        EXPECT_EQ(builder.m_Header.GetRenderingIntent(), c.headerIntent);
    }

    // Items of another type are ignored; the settings keys reach their
    // settings objects, and keys of the wrong type are skipped.
    PBDeviceBuilder builder;
    // Intent 2 differs both from the default 1 and from the 0.0 offered below, so the later check
    // can tell an ignored item from one that was applied or reset.
    builder.SetRenderingIntent(2);
    qvDictionary options;
    options.AddDouble("RenderingIntent", 0.0, false);
    options.AddString("ICCversion", "2");
    options.AddDouble("TAC", 3.2, false);
    options.AddSInt32("BlackGenType", 2);
    options.AddString("BlackMax", "high");
    options.AddDoubleList("ChannelLimits", {1.0, 0.9, 0.8, 0.7}, true);
    options.AddSInt32("GamutMapping", 3);
    options.AddDouble("KernelFraction", 0.75, true);
    options.AddDouble("Contrast", -0.2, false);
    options.AddSInt32("ToneAdjustMethod", 1);
    builder.SetParameters(options);
    EXPECT_EQ(builder.m_Header.GetRenderingIntent(), 2u);
    EXPECT_EQ(builder.m_Header.GetVersion(), 0x04200000u);
    // A reference, not a copy: the checks after the second SetParameters call see the updated
    // settings through it.
    const qvColorantSelectionSettings& separation = builder.m_ColorantSelectionSettings;
    EXPECT_EQ(separation.TAC, 3.2);
    EXPECT_EQ(separation.BlackGenType, 2);
    // BlackMax was offered as text, so it stays at 1.0.
    EXPECT_EQ(separation.BlackMax, 1.0);
    EXPECT_EQ(separation.ChannelLimits, (std::vector<double>{1.0, 0.9, 0.8, 0.7}));
    EXPECT_EQ(builder.m_GamutMappingSettings.mappingMethod, qvGamutMappingSettings::kSoftShellMapping);
    EXPECT_EQ(builder.m_GamutMappingSettings.kernelFraction, 0.75);
    EXPECT_EQ(builder.m_PerceptualSettings.Contrast, -0.2);
    EXPECT_EQ(builder.m_PerceptualSettings.ToneAdjustMethod, 1);
    EXPECT_EQ(builder.m_PerceptualSettings.Brightness, 0.0);

    // Reading is cumulative.
    qvDictionary more;
    more.AddDouble("TAC", 2.8, false);
    // Only TAC is in this dictionary. It goes from 3.2 to 2.8, while BlackGenType and the mapping
    // method keep what the first call gave them instead of falling back to defaults.
    builder.SetParameters(more);
    EXPECT_EQ(separation.TAC, 2.8);
    EXPECT_EQ(separation.BlackGenType, 2);
    EXPECT_EQ(builder.m_GamutMappingSettings.mappingMethod, qvGamutMappingSettings::kSoftShellMapping);
}

// Build information as the builders write it ('Tbld': doubles as text items),
// read back through the tag reader and handed to SetParameters, reaches each
// settings object with its clamps and conditions.
TEST(qvProfileBuilder, BuildInformationOptionsReachTheSettings) {
    // The kind selects the dictionary call used to store an item. It must match the type
    // SetParameters looks for, because an item of another type is skipped without an error.
    enum class Kind { SInt32, Double, List };
    struct Item {
        const char* key;
        Kind kind;
        // Holds one number for the SInt32 and Double kinds and the full list for List.
        std::vector<double> values;
    };
    using Member = std::function<std::vector<double>(const qvProfileBuilder&)>;
    // Turns a getter for a single number into one that returns a list of one double, so that
    // integers, enum values, doubles and lists can share one table and one comparison.
    const auto one = [](auto get) -> Member {
        return [get](const qvProfileBuilder& b) { return std::vector<double>{double(get(b))}; };
    };
    // TAC is kept between 0.5 and 7.0: 3.1 passes unchanged, 9.0 becomes 7.0 and 0.1 becomes 0.5.
    const Member tac = one([](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.TAC; });
    // Not a single clamp: 0.2 is raised to 0.5, yet -3.0 is brought to -1.0, so negative positions
    // are treated apart from small positive ones.
    const Member bend =
        one([](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.BendPosition; });
    // Depends on another key: 2 is kept when BlackGenType is 1, but without BlackGenType in the
    // dictionary the result is 999.
    const Member pureChromatic =
        one([](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.PureChromatic; });
    // An unknown method number does not fail: 5 ends as kMinDistanceMapping, while 3 selects
    // kSoftShellMapping.
    const Member method =
        one([](const qvProfileBuilder& b) { return b.m_GamutMappingSettings.mappingMethod; });
    // The fraction counts only together with soft-shell mapping. With GamutMapping 3, 0.7 is kept
    // and 0.2 is raised to 0.5; without that key the 0.7 is passed over and the value is 1.0.
    const Member kernel =
        one([](const qvProfileBuilder& b) { return b.m_GamutMappingSettings.kernelFraction; });
    // Puts the type first and the weights behind it, so one comparison covers both. Type 4 without
    // weights gives 4, 2.0, 1.0, 1.5, and the unknown type 9 gives a lone 0, that is type 0 with
    // no weights.
    const Member measure = [](const qvProfileBuilder& b) {
        std::vector<double> v{double(b.m_GamutMappingSettings.distanceMeasureType)};
        v.insert(v.end(), b.m_GamutMappingSettings.distanceMeasureWeights.begin(),
                 b.m_GamutMappingSettings.distanceMeasureWeights.end());
        return v;
    };
    // Brightness is cut at 3.0, whereas the rows for Contrast and the colour balances show limits
    // of 1.0 in size: a Contrast of -4.0 becomes -1.0.
    const Member brightness =
        one([](const qvProfileBuilder& b) { return b.m_PerceptualSettings.Brightness; });
    struct Case {
        std::vector<Item> items;
        Member member;
        std::vector<double> expected;
    };
    // Rows with several items put the conditions first and the option under test last. In the
    // ChannelLimits row each limit is first held to 0 to 1, so 1.2 becomes 1.0 and -0.1 becomes
    // 0.0; the last channel is also held to BlackMax, so 0.95 becomes 0.8.
    const std::vector<Case> cases = {
        {{{"TAC", Kind::Double, {3.1}}}, tac, {3.1}},
        {{{"TAC", Kind::Double, {9.0}}}, tac, {7.0}},
        {{{"TAC", Kind::Double, {0.1}}}, tac, {0.5}},
        {{{"BlackMax", Kind::Double, {0.1}}},
         one([](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.BlackMax; }),
         {0.3}},
        {{{"BlackStart", Kind::Double, {0.9}}},
         one([](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.BlackStart; }),
         {0.6}},
        {{{"BlackWidth", Kind::Double, {1.5}}},
         one([](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.BlackWidth; }),
         {1.0}},
        {{{"BendPosition", Kind::Double, {0.2}}}, bend, {0.5}},
        {{{"BendPosition", Kind::Double, {-3.0}}}, bend, {-1.0}},
        {{{"NeutralThreshold", Kind::Double, {9.0}}},
         one([](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.NeutralThreshold; }),
         {5.0}},
        {{{"BlackGenType", Kind::SInt32, {1}}, {"PureChromatic", Kind::SInt32, {2}}}, pureChromatic, {2}},
        {{{"PureChromatic", Kind::SInt32, {2}}}, pureChromatic, {999}},
        {{{"BlackGenType", Kind::SInt32, {2}}, {"MaintainBlack100", Kind::SInt32, {1}}},
         one([](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.MaintainBlack100; }),
         {2}},
        {{{"PureBlackNeutral", Kind::SInt32, {1}}},
         one([](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.PureBlackNeutral; }),
         {2}},
        {{{"BlackMax", Kind::Double, {0.8}}, {"ChannelLimits", Kind::List, {1.2, 0.9, -0.1, 0.95}}},
         [](const qvProfileBuilder& b) { return b.m_ColorantSelectionSettings.ChannelLimits; },
         {1.0, 0.9, 0.0, 0.8}},
        // The flag arrives; the options read with it stay with the copy.
        {{{"RestrictedGamutSurface", Kind::SInt32, {1}}},
         [](const qvProfileBuilder& b) {
             const qvColorantSelectionSettings& s = b.m_ColorantSelectionSettings;
             // The second number is 1 when the options pointer is empty, so the expected pair
             // means flag set, no options.
             return std::vector<double>{double(s.RestrictedGamutSurface),
                                        double(s.RestrictedGamutOptions.IsEmpty())};
         },
         {1, 1}},
        {{{"GamutMapping", Kind::SInt32, {5}}}, method, {qvGamutMappingSettings::kMinDistanceMapping}},
        {{{"GamutMapping", Kind::SInt32, {3}}}, method, {qvGamutMappingSettings::kSoftShellMapping}},
        {{{"GamutMapping", Kind::SInt32, {3}}, {"KernelFraction", Kind::Double, {0.2}}}, kernel, {0.5}},
        {{{"GamutMapping", Kind::SInt32, {3}}, {"KernelFraction", Kind::Double, {0.7}}}, kernel, {0.7}},
        {{{"KernelFraction", Kind::Double, {0.7}}}, kernel, {1.0}},
        {{{"DistanceMeasureType", Kind::SInt32, {4}}, {"DistanceMeasureWeights", Kind::List, {1, 2, 3}}},
         measure,
         {4, 1, 2, 3}},
        {{{"DistanceMeasureType", Kind::SInt32, {4}}}, measure, {4, 2.0, 1.0, 1.5}},
        {{{"DistanceMeasureType", Kind::SInt32, {9}}}, measure, {0}},
        {{{"ToneAdjustMethod", Kind::SInt32, {7}}},
         one([](const qvProfileBuilder& b) { return b.m_PerceptualSettings.ToneAdjustMethod; }),
         {0}},
        {{{"Brightness", Kind::Double, {5.0}}}, brightness, {3.0}},
        {{{"Brightness", Kind::Double, {-0.25}}}, brightness, {-0.25}},
        {{{"Contrast", Kind::Double, {-4.0}}},
         one([](const qvProfileBuilder& b) { return b.m_PerceptualSettings.Contrast; }),
         {-1.0}},
        {{{"Saturation", Kind::Double, {0.25}}},
         one([](const qvProfileBuilder& b) { return b.m_PerceptualSettings.Saturation; }),
         {0.25}},
        {{{"YellowGreenBalance", Kind::Double, {2.0}}},
         one([](const qvProfileBuilder& b) { return b.m_PerceptualSettings.YellowGreenBalance; }),
         {1.0}},
        {{{"RedYellowBalance", Kind::Double, {-2.0}}},
         one([](const qvProfileBuilder& b) { return b.m_PerceptualSettings.RedYellowBalance; }),
         {-1.0}},
        {{{"CyanMagentaBalance", Kind::Double, {0.5}}},
         one([](const qvProfileBuilder& b) { return b.m_PerceptualSettings.CyanMagentaBalance; }),
         {0.5}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        qvDictionary written;
        // An extra text entry goes along with every case, so the option under test is read from a
        // dictionary that holds other keys as well.
        written.AddString("Version", "Auto 1.1.0.4561");
        for (const Item& item : c.items) {
            if (item.kind == Kind::SInt32) written.AddSInt32(item.key, int32_t(item.values[0]));
            else if (item.kind == Kind::Double) written.AddDouble(item.key, item.values[0], false);
            else written.AddDoubleList(item.key, item.values, false);
        }
        const qvICCProfilePtr profile = qvICCProfile::Create();
        // Going through the tag, and not handing the dictionary over directly, brings in the
        // conversion to text and back. The comparison below is exact, so a value such as 0.7 must
        // come back as the same double.
        qvProfileBuilder::SetDictionaryTag(profile, qvProfileBuilder::kBuildInfoTag, written);
        qvDictionary options;
        // Stops the test on a failed read, since a builder given no options would keep its
        // defaults, and those could match some of the expected values by chance.
        ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*profile, qvProfileBuilder::kBuildInfoTag, options));
        PBDeviceBuilder builder;
        builder.SetParameters(options);
        // The last key names the option under test in the failure message.
        EXPECT_EQ(c.member(builder), c.expected) << "case " << i << " " << c.items.back().key;
    }

    // The three objects are read in one call, and what they write back reads
    // into another builder as the same settings.
    qvDictionary options;
    options.AddSInt32("BlackGenType", 1);
    options.AddDouble("TAC", 3.3, false);
    options.AddSInt32("NoAddBlack", 1);
    options.AddSInt32("GamutMapping", 1);
    options.AddSInt32("DistanceMeasureType", 2);
    options.AddDouble("Saturation", 0.3, false);
    PBDeviceBuilder first;
    first.SetParameters(options);
    qvDictionary back;
    // All three objects write into one dictionary, so their keys must not clash: a shared key
    // would let the later Write replace what an earlier one stored.
    first.m_ColorantSelectionSettings.Write(back);
    first.m_GamutMappingSettings.Write(back);
    first.m_PerceptualSettings.Write(back);
    PBDeviceBuilder second;
    second.SetParameters(back);
    EXPECT_EQ(second.m_ColorantSelectionSettings.BlackGenType, 1);
    EXPECT_EQ(second.m_ColorantSelectionSettings.TAC, 3.3);
    EXPECT_EQ(second.m_ColorantSelectionSettings.NoAddBlack, 1);
    EXPECT_EQ(second.m_GamutMappingSettings.mappingMethod,
              qvGamutMappingSettings::kSmoothedMinDistanceMapping);
    EXPECT_EQ(second.m_GamutMappingSettings.distanceMeasureType, qvGamutMappingSettings::kDeltaE2000);
    EXPECT_EQ(second.m_PerceptualSettings.Saturation, 0.3);
}

// The forward and inverse lists belong to the curves set before, so leaving them in place after
// SetCurves would pair new ink curves with old prepared ones.
TEST(qvProfileBuilder, SetCurvesEmptiesThePreparedLists) {
    PBDeviceBuilder builder;
    qvCountedPointer<qvCurve> a(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    qvCountedPointer<qvCurve> b(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    builder.m_ForwardCurves = {a};
    builder.m_InverseCurves = {b};
    builder.SetCurves({a, b});
    EXPECT_TRUE(builder.m_ForwardCurves.empty());
    EXPECT_TRUE(builder.m_InverseCurves.empty());
    ASSERT_EQ(builder.m_InkSpaceCurves.size(), 2u);
    // Compares addresses: the builder shares the caller's curve object and does not clone it.
    EXPECT_EQ(builder.m_InkSpaceCurves[0].Get(), a.Get());
    // Passes the builder its own list. An implementation that emptied the member before copying
    // from the argument could lose both curves here.
    builder.SetCurves(builder.m_InkSpaceCurves);
    EXPECT_EQ(builder.m_InkSpaceCurves.size(), 2u);
    builder.SetCurves({});
    EXPECT_TRUE(builder.m_InkSpaceCurves.empty());
}

// Runs the whole sequence once per major version, because the version decides the type of the text
// tags: 'text' and 'desc' for 2, 'mluc' for both tags for 4.
TEST(qvRunProfileBuilder, ProgressSharesAndTextTagsByVersion) {
    for (int32_t version : {2, 4}) {
        PBDeviceBuilder builder;
        builder.SetForwardModel(PBCMYK());
        qvDictionary options;
        options.AddSInt32("ICCversion", version);
        builder.SetParameters(options);
        builder.m_Description = "A profile";
        qvCountedPointer<PBRecorder> recorder(new PBRecorder());
        const qvICCProfilePtr profile = qvRunProfileBuilder(&builder, recorder);
        // The list fixes the number of reports as well as their values, so one report more or less
        // in a stage fails the size check. The middle steps are 0.75 apart, from 2.75 to 5, and
        // nothing is reported between 5 and 100. The small tolerance allows for rounding when
        // sub-ranges are scaled.
        const std::vector<double> expected{0, 0, 2.75, 3.5, 4.25, 5, 5, 100, 100, 100};
        ASSERT_EQ(recorder->reports.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(recorder->reports[i], expected[i], 1e-12) << i;

        const qvICCProfile& p = *profile;
        EXPECT_EQ(p.GetHeader().GetVersion(), version == 2 ? 0x02100000u : 0x04200000u);
        EXPECT_EQ(p.GetHeader().GetColorSpace(), qvICCSignature("CMYK"));
        EXPECT_EQ(p.GetHeader().GetPCS(), qvICCSignature("Lab "));
        // A Lab PCS keeps the constructor's illuminant.
        EXPECT_EQ(qvICCToS15Fixed16(p.GetHeader().GetIlluminant().GetZ()), 0x0000D32D);
        if (version == 2) {
            EXPECT_EQ(PBTagType(profile, "cprt"), qvICCSignature("text"));
            EXPECT_EQ(PBTagType(profile, "desc"), qvICCSignature("desc"));
        } else {
            EXPECT_EQ(PBTagType(profile, "cprt"), qvICCSignature("mluc"));
            EXPECT_EQ(PBTagType(profile, "desc"), qvICCSignature("mluc"));
            const auto mluc = qvCountedPointerCast<const qvICCMultiLocalizedUnicodeTag>(
                p.GetTag(qvICCSignature("desc")));
            ASSERT_EQ(mluc->GetRecords().size(), 1u);
            // Language and country are two ASCII letters each: 0x65 0x6E is "en" and 0x55 0x53 is
            // "US".
            EXPECT_EQ(mluc->GetRecords()[0].GetLanguage(), 0x656E);
            EXPECT_EQ(mluc->GetRecords()[0].GetCountry(), 0x5553);
        }
        // The string base type serves both versions, so the text can be checked without knowing
        // which tag type was written.
        const auto desc = qvCountedPointerCast<const qvICCStringTag>(p.GetTag(qvICCSignature("desc")));
        EXPECT_EQ(desc->GetString(), "A profile");
        std::vector<uint32_t> signatures;
        p.GetTagSignatures(signatures);
        EXPECT_EQ(signatures.size(), 3u);  // cprt, desc, wtpt
    }
}

TEST(qvRunProfileBuilder, EmptyProgressAndXYZIlluminant) {
    // An XYZ connection space gets the driver's illuminant, one unit lower in Z.
    class XYZBuilder : public qvDeviceProfileBuilder {
    public:
        void Initialize(const qvProgressFunctionPtr& progress) override {
            // The base call comes first because it sets the PCS to 'Lab '; with the two lines
            // swapped, the XYZ choice would be overwritten.
            qvDeviceProfileBuilder::Initialize(progress);
            m_Header.SetPCS(qvICCSignature("XYZ "));
        }
        bool buildGotProgress = false;
        void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override {
            // Notes whether the runner handed Build a progress object. The run with an empty
            // pointer fails in Initialize, so the flag tells about the later runs.
            buildGotProgress = !progress.IsEmpty();
            qvDeviceProfileBuilder::Build(profile, progress);
        }
    };
    XYZBuilder builder;
    builder.SetForwardModel(PBCMYK());
    // The device builder reports from Initialize without testing the function.
    EXPECT_EQ(Failure([&] { qvRunProfileBuilder(&builder, qvProgressFunctionPtr()); }).first, 19);
    qvCountedPointer<PBRecorder> recorder(new PBRecorder());
    const qvICCProfilePtr first = qvRunProfileBuilder(&builder, recorder);
    // A second run on the same builder starts from the header the first one left behind, and must
    // still end with the same PCS and illuminant.
    const qvICCProfilePtr second = qvRunProfileBuilder(&builder, recorder);
    EXPECT_TRUE(builder.buildGotProgress);
    const qvICCProfile& p = *first;
    EXPECT_EQ(qvICCToS15Fixed16(p.GetHeader().GetIlluminant().GetX()), 0x0000F6D6);
    EXPECT_EQ(qvICCToS15Fixed16(p.GetHeader().GetIlluminant().GetY()), 0x00010000);
    // One unit is 1/65536: 0xD32C is 54060, against the 54061 that a Lab profile keeps from the
    // constructor.
    EXPECT_EQ(qvICCToS15Fixed16(p.GetHeader().GetIlluminant().GetZ()), 0x0000D32C);
    const qvICCProfile& q = *second;
    EXPECT_EQ(q.GetHeader().GetPCS(), p.GetHeader().GetPCS());
    EXPECT_EQ(q.GetHeader().GetIlluminant(), p.GetHeader().GetIlluminant());
}

// The A2B grid depends on quality and channel count, the B2A grid on quality alone: 21 for 0 and
// 33 for 1.
TEST(qvDeviceProfileBuilder, QualityAndModelGrids) {
    struct Case {
        std::vector<qvColorant> colorants;  // empty: no model
        int32_t quality;
        uint32_t a2b;
        uint32_t b2a;
    };
    // A table has grid size to the power of channels nodes, so the grid must shrink as inks are
    // added. At quality 0, four inks with 10 points give 10,000 nodes and seven inks with 4 points
    // give 16,384; ten points for seven inks would mean ten million.
    const Case cases[] = {
        {{}, 0, 10, 21},
        {{}, 1, 17, 33},
        {{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}, 0, 10, 21},
        {{qvColorantCyan, qvColorantMagenta, qvColorantYellow}, 1, 33, 33},
        {{qvColorantCyan}, 0, 99, 21},
        {{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack, qvColorantRed,
          qvColorantGreen, qvColorantBlue},
         0, 4, 21},
    };
    for (const Case& c : cases) {
        PBDeviceBuilder builder;
        // Set before the options, since Quality is turned into a grid size with the model's
        // channel count: 0 gives 10 for four inks but 4 for seven.
        if (!c.colorants.empty()) builder.SetForwardModel(PBModel(c.colorants));
        qvDictionary options;
        options.AddSInt32("Quality", c.quality);
        builder.SetParameters(options);
        EXPECT_EQ(builder.m_A2BGridPoints, c.a2b) << c.colorants.size();
        EXPECT_EQ(builder.m_B2AGridPoints, c.b2a);
    }
    PBDeviceBuilder builder;
    builder.SetForwardModel(PBCMYK());
    EXPECT_EQ(builder.m_A2BGridPoints, 17u);
    qvDictionary two;
    two.AddSInt32("Quality", 2);
    two.AddSInt32("ICCversion", 2);
    // The version is read before the quality, so this failing call still switches the header to
    // 0x02100000, while both grid sizes stay as they were.
    EXPECT_EQ(Failure([&] { builder.SetParameters(two); }),
              std::make_pair(29, std::string("Unknown quality setting")));
    EXPECT_EQ(builder.m_A2BGridPoints, 17u);
    EXPECT_EQ(builder.m_B2AGridPoints, 33u);
    EXPECT_EQ(builder.m_Header.GetVersion(), 0x02100000u);
    qvDictionary text;
    text.AddString("Quality", "0");
    // Quality given as text is ignored: an accepted 0 would have brought the A2B grid down to 10.
    builder.SetParameters(text);
    EXPECT_EQ(builder.m_A2BGridPoints, 17u);

    // The forward model sets the grid and always empties the separation model.
    builder.SetGamutDefinitionModel(PBCMYK());
    EXPECT_FALSE(builder.m_SeparationModel.IsEmpty());
    builder.SetForwardModel(PBModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                     qvColorantBlack, qvColorantRed, qvColorantGreen,
                                     qvColorantBlue}));
    EXPECT_EQ(builder.m_A2BGridPoints, 7u);
    EXPECT_TRUE(builder.m_SeparationModel.IsEmpty());
    builder.SetGamutDefinitionModel(PBCMYK());
    // An empty model is accepted. It clears the forward and separation models but leaves the grid
    // at 7, as there is no channel count to choose a new one from.
    builder.SetForwardModel(qvForwardModelPtr());
    EXPECT_EQ(builder.m_A2BGridPoints, 7u);
    EXPECT_TRUE(builder.m_SeparationModel.IsEmpty());
    EXPECT_TRUE(builder.m_ForwardModel.IsEmpty());
}

TEST(qvDeviceProfileBuilder, InitializeBuildAndXYZTag) {
    PBDeviceBuilder builder;
    qvCountedPointer<PBRecorder> recorder(new PBRecorder());
    // The recorder shows that 0 is reported before the model is checked, so a caller sees progress
    // begin even when Initialize fails.
    EXPECT_EQ(Failure([&] { builder.Initialize(recorder); }),
              std::make_pair(28, std::string("Forward model not specified")));
    EXPECT_EQ(recorder->reports, std::vector<double>{0.0});

    qvForwardModelPtr model = PBCMYK();
    model->m_MediaWhite = qvXYZ(50.0, 100.0, 25.0);
    // A reference white with X of 0 is not usable for Lab conversion, which divides by it; the
    // check below expects the builder to have D50 instead.
    model->m_ConvertXYZLab = qvCIELabConvert(qvXYZ(0.0, 100.0, 80.0));
    builder.SetForwardModel(model);
    builder.Initialize(recorder);
    EXPECT_EQ(builder.m_Header.GetColorSpace(), qvICCSignature("CMYK"));
    EXPECT_EQ(builder.m_Header.GetPCS(), qvICCSignature("Lab "));
    EXPECT_EQ(builder.m_ConvertXYZLab.GetReferenceWhite().x, qvD50White.x);
    // The builder shares this model object, so the change reaches it without another
    // SetForwardModel, but only the next Initialize copies the white into the builder's converter.
    model->m_ConvertXYZLab.SetReferenceWhite(qvXYZ(95.0, 100.0, 108.0));
    builder.Initialize(recorder);
    EXPECT_EQ(builder.m_ConvertXYZLab.GetReferenceWhite().z, 108.0);
    // The converter holds the reciprocal white as well, and the two must change together or Lab
    // values would be computed from the old white.
    EXPECT_DOUBLE_EQ(builder.m_ConvertXYZLab.GetInvReferenceWhite().z, 1.0 / 108.0);

    qvICCProfilePtr profile = qvICCProfile::Create();
    // The qualified call skips the override in PBDeviceBuilder and tests the base Build by itself,
    // which writes just the white point.
    builder.qvDeviceProfileBuilder::Build(profile, recorder);
    std::vector<uint32_t> signatures;
    profile->GetTagSignatures(signatures);
    EXPECT_EQ(signatures, std::vector<uint32_t>{qvICCSignature("wtpt")});
    const auto wtpt = qvCountedPointerCast<const qvICCXYZArrayTag>(
        static_cast<const qvICCProfile&>(*profile).GetTag(qvICCSignature("wtpt")));
    ASSERT_EQ(wtpt->GetCount(), 1u);
    // The tag holds the media white divided by 100: 50, 100 and 25 become 0.5, 1.0 and 0.25.
    EXPECT_EQ(wtpt->GetXYZ(0), qvICCFixedXYZNumber(0.5, 1.0, 0.25));

    // These inputs are exact multiples of the fixed-point unit: 96.4202880859375 / 100 * 65536 is
    // 63190, or 0xF6D6, so the result does not hang on the rounding rule.
    const qvICCXYZArrayTagPtr d50 = qvDeviceProfileBuilder::CreateXYZTag(96.4202880859375, 100.0,
                                                                         82.49053955078125);
    EXPECT_EQ(qvICCToS15Fixed16(d50->GetXYZ(0).GetX()), 0x0000F6D6);
    EXPECT_EQ(qvICCToS15Fixed16(d50->GetXYZ(0).GetZ()), 0x0000D32D);
    // Emptied so that the check sees the reports of Finish alone, which is a single 100.
    recorder->reports.clear();
    builder.Finish(recorder);
    EXPECT_EQ(recorder->reports, std::vector<double>{100.0});
}

}  // namespace
