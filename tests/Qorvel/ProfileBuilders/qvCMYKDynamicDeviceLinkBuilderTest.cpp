// The dynamic CMYK device-link builder: its options and models, the
// constraint checks of its set-up, its separators per worker, the ink limit
// of its table and the same table on one and three workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "System/qvMemoryStream.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCProfile.h"
#include "Interpolation/qvLutAtoBInterpolator.h"
#include "ProfileBuilders/qvCMYKDynamicDeviceLinkBuilder.h"
#include "Separators/qvCMYKSeparator.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "Separators/qvMaintainKSelection.h"
#include "Utilities/qvException.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// A FOGRA press profile's table (28 or 39): a CMYK model quick to sample.
qvForwardModelPtr DynamicLinkTestCMYK(int fogra = 39) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    const std::string path = std::string(QV_TEST_DATA_DIR "/icc/FOGRA") + std::to_string(fogra) + "L_colprof.icc";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty());
    auto* copy = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    const qvICCProfilePtr profile =
        qvICCProfile::Create(qvMemoryStream::Create(copy, static_cast<uint32_t>(bytes.size()), true, true), false);
    return qvForwardModelPtr(new qvLutAtoBForwardModel(*profile, 1));
}

qvForwardModelPtr DynamicLinkTestGray() { return qvForwardModelPtr(new qvTestModel({qvColorantBlack})); }

qvForwardModelPtr DynamicLinkTestRGB() {
    return qvForwardModelPtr(new qvTestModel({qvColorantRed, qvColorantGreen, qvColorantBlue}));
}

qvDictionary DynamicLinkTestOptions(std::initializer_list<std::pair<const char*, double>> items) {
    qvDictionary d;
    for (const auto& [key, value] : items) {
        if (std::string(key) == "TAC" || std::string(key) == "BendPosition" || std::string(key) == "BlackStrength" || std::string(key) == "BlackStart")
            d.AddDouble(key, value, false);
        else
            d.AddSInt32(key, static_cast<int32_t>(value));
    }
    return d;
}

// A link of 6 points per channel, small enough for the sanitizers.
class DynamicLinkTestSmall : public qvCMYKDynamicDeviceLinkBuilder {
public:
    void Initialize(const qvProgressFunctionPtr& progress) override {
        qvCMYKDynamicDeviceLinkBuilder::Initialize(progress);
        m_GridPoints = 6;
    }
};

// The link of FOGRA39 onto itself with extra options; perceptual, so that no
// gamut mapping is built (identical models) and every node is separated.
qvICCProfilePtr DynamicLinkTestLink(std::initializer_list<std::pair<const char*, double>> extra) {
    DynamicLinkTestSmall builder;
    const qvForwardModelPtr model = DynamicLinkTestCMYK(39);
    builder.SetSourceModel(model);
    builder.SetDestinationModel(model);
    qvDictionary options = DynamicLinkTestOptions(extra);
    options.AddSInt32("RenderingIntent", 0);
    builder.SetParameters(options);
    return qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
}

const qvICCLookupTableTag& DynamicLinkTestTable(const qvICCProfilePtr& link) {
    const qvICCConstTagPtr tag = static_cast<const qvICCProfile&>(*link).GetTag(qvICCSignature("A2B0"));
    const auto* lut = dynamic_cast<const qvICCLookupTableTag*>(tag.Get());
    if (lut == nullptr) throw qvInvalidOperationException("no link table", QV_HERE);
    return *lut;
}

// Pins the separation workers for one scope.
struct DynamicLinkTestWorkers {
    explicit DynamicLinkTestWorkers(int32_t count) { qvSetDeviceLinkProcessorCount(count); }
    ~DynamicLinkTestWorkers() { qvSetDeviceLinkProcessorCount(-1); }
};

TEST(qvCMYKDynamicDeviceLinkBuilder, OptionsAndModels) {
    // The TAC is held to 0.5..4.0, whatever the settings allow.
    const struct {
        bool given;
        double tac;
        double stored;
    } tacs[] = {{true, 4.5, 4.0}, {true, 0.2, 0.5}, {true, -1.0, 0.5}, {true, 3.2, 3.2}, {false, 0.0, 4.0}};
    for (const auto& t : tacs) {
        qvCMYKDynamicDeviceLinkBuilder builder;
        qvDictionary options;
        if (t.given) options.AddDouble("TAC", t.tac, false);
        builder.SetParameters(options);
        EXPECT_DOUBLE_EQ(builder.m_ColorantSelectionSettings.TAC, t.stored) << t.tac;
    }
    // "Linear1Ds": 1 on, any other value off, a call without it off again.
    qvCMYKDynamicDeviceLinkBuilder builder;
    builder.SetParameters(DynamicLinkTestOptions({{"Linear1Ds", 1}}));
    EXPECT_TRUE(builder.m_Linear1Ds);
    builder.SetParameters(DynamicLinkTestOptions({}));
    EXPECT_FALSE(builder.m_Linear1Ds);
    builder.SetParameters(DynamicLinkTestOptions({{"Linear1Ds", 2}}));
    EXPECT_FALSE(builder.m_Linear1Ds);
    EXPECT_EQ(builder.m_Description, "link_d.icc");
    EXPECT_TRUE(builder.m_PostProcessTable);

    // Grid points by source channels; refusals keep the earlier models.
    builder.SetSourceModel(DynamicLinkTestCMYK());
    EXPECT_EQ(builder.m_GridPoints, 17u);
    builder.SetSourceModel(qvForwardModelPtr());
    EXPECT_EQ(builder.m_GridPoints, 17u);
    const qvForwardModelPtr gray = DynamicLinkTestGray();
    builder.SetSourceModel(gray);
    EXPECT_EQ(builder.m_GridPoints, 129u);
    EXPECT_EQ(Failure([&] { builder.SetSourceModel(DynamicLinkTestRGB()); }),
              std::make_pair(int32_t(27), std::string("Unsupported source color space")));
    EXPECT_EQ(builder.m_SourceModel.Get(), gray.Get());
    EXPECT_EQ(Failure([&] { builder.SetDestinationModel(gray); }),
              std::make_pair(int32_t(27), std::string("Destination color space must be CMYK")));
    EXPECT_TRUE(builder.m_DestinationModel.IsEmpty());
    const uint32_t resampled[] = {129, 65, 17, 17, 9, 9, 9, 0};
    for (uint32_t n = 1; n <= 8; ++n) EXPECT_EQ(qvCMYKDynamicDeviceLinkBuilder::ResampledGridPointsFor(n), resampled[n - 1]);
}

// The set-up's refusals, in the order it checks them.
TEST(qvCMYKDynamicDeviceLinkBuilder, SetUpRefusals) {
    DynamicLinkTestWorkers workers(1);
    const struct {
        std::initializer_list<std::pair<const char*, double>> options;
        const char* message;
    } cases[] = {
        {{{"PureBlackNeutral", 1}, {"PureBlack", 1}}, "Invalid constraint combination specified"},
        {{{"PureBlackNeutral", 1}, {"BlackGenType", 1}, {"MaintainBlack100", 1}},
         "Invalid constraint combination specified"},
        {{{"PureBlackNeutral", 1}, {"BlackGenType", 2}}, "Pure Neutral constraint only valid with GCR separation"},
        {{{"RenderingIntent", 1}}, "Invalid link type specified"},
    };
    const qvForwardModelPtr model = DynamicLinkTestCMYK();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        qvCMYKDynamicDeviceLinkBuilder builder;
        builder.SetSourceModel(model);
        builder.SetDestinationModel(model);
        builder.SetParameters(DynamicLinkTestOptions(c.options));
        // No option gives a black generation other than 0 to 2.
        const bool badGeneration = std::string(c.message) == "Invalid link type specified";
        if (badGeneration) builder.m_ColorantSelectionSettings.BlackGenType = 3;
        // A separator list left over from an earlier run is dropped first.
        builder.m_Separators.push_back(qvSeparatorPtr(new qvCMYKSeparator()));
        EXPECT_EQ(Failure([&] { builder.Initialize(qvProgressFunctionPtr()); }),
                  std::make_pair(int32_t(27), std::string(c.message)));
        EXPECT_TRUE(builder.m_Separators.empty());
        EXPECT_FALSE(builder.m_GridModel.IsEmpty());
        EXPECT_FALSE(builder.m_VisualCorrection.IsEmpty());
        // Identical models under the relative intent: smoothed minimum
        // distance, decided before the separators are made.
        if (badGeneration) {
            EXPECT_EQ(builder.m_GamutMappingSettings.mappingMethod,
                      qvGamutMappingSettings::kSmoothedMinDistanceMapping);
        }
    }
}

// Workers, selections and the strict pure-black separator; Finish. The
// perceptual intent with identical models makes no mapping.
TEST(qvCMYKDynamicDeviceLinkBuilder, SeparatorsPerWorker) {
    const qvForwardModelPtr model = DynamicLinkTestCMYK();
    const struct {
        int32_t processors;
        int32_t pureBlack;
        int32_t blackGeneration;
        size_t separators;
        bool strict;
    } cases[] = {{1, 0, 0, 1, false}, {2, 1, 1, 2, false}, {4, 2, 1, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        DynamicLinkTestWorkers workers(c.processors);
        qvCMYKDynamicDeviceLinkBuilder builder;
        builder.SetSourceModel(model);
        builder.SetDestinationModel(model);
        builder.SetParameters(DynamicLinkTestOptions(
            {{"PureBlack", c.pureBlack}, {"BlackGenType", c.blackGeneration}, {"RenderingIntent", 0}}));
        builder.Initialize(qvProgressFunctionPtr());
        ASSERT_EQ(builder.m_Separators.size(), c.separators);
        EXPECT_EQ(builder.m_BlackLimitSeparator.IsEmpty(), !c.strict);
        EXPECT_TRUE(builder.m_GamutMapping.IsEmpty());
        EXPECT_TRUE(builder.m_BlackPointConnector.IsEmpty());
        EXPECT_DOUBLE_EQ(builder.m_ColorantSelectionSettings.TAC, 4.0);
        std::vector<const qvForwardModel*> sourceTables;
        for (const qvSeparatorPtr& s : builder.m_Separators) {
            const auto* separator = dynamic_cast<const qvCMYKSeparator*>(s.Get());
            ASSERT_NE(separator, nullptr);
            EXPECT_TRUE(separator->markBlackAdjustment);
            const qv1DColorantSelection* selection = separator->GetColorantSelection().Get();
            if (c.blackGeneration == 0) {
                EXPECT_NE(dynamic_cast<const qvColorimetricGCRSelection*>(selection), nullptr);
            } else {
                const auto* saver = dynamic_cast<const qvInkSaverSelection*>(selection);
                ASSERT_NE(saver, nullptr);
                EXPECT_EQ(saver->GetPureBlackConstraint().IsEmpty(), c.pureBlack == 0);
                sourceTables.push_back(saver->GetSourceModel().Get());
            }
        }
        // Every selection evaluates its own copy of the source table.
        for (size_t i = 1; i < sourceTables.size(); ++i) EXPECT_NE(sourceTables[i], sourceTables[0]);
        // The strict separator's bounds let black reach 1.
        if (c.strict) {
            const auto* strict = dynamic_cast<const qvCMYKSeparator*>(builder.m_BlackLimitSeparator.Get());
            ASSERT_NE(strict, nullptr);
            EXPECT_DOUBLE_EQ(strict->GetUpperLimits()[3], 1.0);
        }
        builder.Finish(qvProgressFunctionPtr());
        EXPECT_TRUE(builder.m_Separators.empty());
        EXPECT_TRUE(builder.m_GridModel.IsEmpty());
        EXPECT_TRUE(builder.m_BlackLimitSeparator.IsEmpty());
        EXPECT_FALSE(builder.m_SourceModel.IsEmpty());
        EXPECT_FALSE(builder.m_VisualCorrection.IsEmpty());
    }
}

// The ink limit holds at every node, through the output curves.
TEST(qvCMYKDynamicDeviceLinkBuilder, InkLimitAtEveryNode) {
    const qvICCProfilePtr link = DynamicLinkTestLink({{"TAC", 2.6}});
    const qvICCLookupTableTag& lut = DynamicLinkTestTable(link);
    ASSERT_EQ(lut.GetNumOutputs(), 4u);
    std::vector<double> values;
    lut.GetCLUT()->GetValues(values);
    double worst = 0.0;
    for (size_t k = 0; k < values.size() / 4; ++k) {
        double sum = 0.0;
        for (uint8_t o = 0; o < 4; ++o) sum += lut.GetOutputCurve(o)->Evaluate(values[4 * k + o]);
        worst = std::max(worst, sum);
    }
    EXPECT_LE(worst, 2.601);
    EXPECT_GT(worst, 2.4);  // the limit is reached, not avoided
}

// One and three separation workers give the same link, value for value,
// the further workers' colorimetric GCR selections being clones of the
// first's.
TEST(qvCMYKDynamicDeviceLinkBuilder, SameLinkOnOneAndThreeWorkers) {
    std::vector<std::vector<double>> tables;
    for (int32_t workers : {1, 3}) {
        DynamicLinkTestWorkers pinned(workers);
        const qvICCProfilePtr link = DynamicLinkTestLink({{"BendPosition", 0.6}});
        std::vector<double> values;
        DynamicLinkTestTable(link).GetCLUT()->GetValues(values);
        tables.push_back(values);
    }
    ASSERT_EQ(tables[0].size(), tables[1].size());
    size_t differ = 0;
    for (size_t i = 0; i < tables[0].size(); ++i) differ += tables[0][i] != tables[1][i];
    EXPECT_EQ(differ, 0u);
}

// The build information of a perceptual link, and the resampled table of a
// version 4 link: a lut16 of 17 points per channel with identity curves.
TEST(qvCMYKDynamicDeviceLinkBuilder, BuildInformationAndResampling) {
    const qvICCProfilePtr link = DynamicLinkTestLink({{"Linear1Ds", 1}, {"ICCversion", 4}});
    qvDictionary info;
    ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*link, qvProfileBuilder::kBuildInfoTag, info));
    int32_t linkType = -1;
    EXPECT_EQ(info.GetSInt32("LinkType", linkType), 0);
    EXPECT_EQ(linkType, 0);
    std::string version;
    EXPECT_EQ(info.GetString("Version", version), 0);
    EXPECT_EQ(version, "Auto 1.1.0.4561");
    EXPECT_TRUE(info.FindItem("Brightness"));  // perceptual keys under intent 0
    EXPECT_FALSE(info.FindItem("ForceWhitePoint"));
    EXPECT_FALSE(info.FindItem("InkSpaceTAC"));
    EXPECT_TRUE(link->HasTag(qvICCSignature("Tmch")));
    const qvICCLookupTableTag& lut = DynamicLinkTestTable(link);
    EXPECT_EQ(lut.GetTypeSignature(), qvICCSignature("mft2"));
    EXPECT_EQ(lut.GetCLUT()->GetGridIndices().GetGridSizes(), std::vector<uint32_t>(4, 17u));
    for (uint8_t c = 0; c < 4; ++c)
        for (double x : {0.0, 0.3, 1.0}) {
            EXPECT_NEAR(lut.GetInputCurve(c)->Evaluate(x), x, 1e-4);
            EXPECT_NEAR(lut.GetOutputCurve(c)->Evaluate(x), x, 1e-4);
        }
}

// After the set-up, the node loops of a keep-black link allocate nothing: a
// larger grid makes no more allocations than a smaller one.
TEST(qvCMYKDynamicDeviceLinkBuilder, NodeLoopsAllocateNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP();
    DynamicLinkTestWorkers workers(1);
    // Keep-black and colorimetric black generation: after a first build the
    // node loops allocate nothing, whatever the number of nodes.
    for (int32_t blackGen : {1, 0}) {
        SCOPED_TRACE(blackGen);
        qvCMYKDynamicDeviceLinkBuilder builder;
        const qvForwardModelPtr model = DynamicLinkTestCMYK(39);
        builder.SetSourceModel(model);
        builder.SetDestinationModel(model);
        builder.SetParameters(DynamicLinkTestOptions({{"RenderingIntent", 0}, {"BlackGenType", blackGen}}));
        builder.Initialize(qvProgressFunctionPtr());
        const qvProgressFunctionPtr progress(new qvProgressFunction());
        builder.m_GridPoints = 3;
        qvBuildDeviceLinkGrid(builder, 0x04200000u, progress);  // first use of the separators
        std::vector<long> counts;
        for (uint32_t g : {4u, 6u, 8u}) {
            builder.m_GridPoints = g;
            counts.push_back(qvAllocationsOf([&] { qvBuildDeviceLinkGrid(builder, 0x04200000u, progress); }));
        }
        EXPECT_EQ(counts[0], counts[1]);
        EXPECT_EQ(counts[0], counts[2]);
    }
}

}  // namespace
