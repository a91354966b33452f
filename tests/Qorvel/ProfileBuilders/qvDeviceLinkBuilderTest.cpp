// The device-link builder base: grid sizes and options, the grid build on one
// and several threads with its failures and cancellation, the tags of a
// link, the table post-processing and the profile sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Curves/qvCurve.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCProfileSequenceDescriptionTag.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "Interpolation/qvLutAtoBInterpolator.h"
#include "ProfileBuilders/qvDeviceLinkBuilder.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "qvAllocationCounter.h"

namespace {

qvICCProfilePtr DeviceLinkTestProfile(const char* path) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* copy = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    qvMemoryStreamPtr stream = qvMemoryStream::Create(copy, static_cast<uint32_t>(bytes.size()), true, true);
    return qvICCProfile::Create(stream, false);
}

const char* const kDeviceLinkTestSRGB = "/usr/share/color/argyll/ref/sRGB.icm";
const char* const kDeviceLinkTestAdobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

// A separator that throws for one source node and can count its calls.
// Holds every separator at its first node until all of them have one, so
// that each worker has separated before the build goes on (the queue cannot
// run dry while they wait, whatever the machine's load). The wait is bounded
// only so that a fault cannot hang the test.
class DeviceLinkTestGate {
public:
    explicit DeviceLinkTestGate(size_t parties) : waiting_(parties) {}
    void Arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (waiting_ > 0 && --waiting_ == 0) open_.notify_all();
        open_.wait_for(lock, std::chrono::minutes(2), [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    size_t waiting_;
};

class DeviceLinkTestSeparator : public qvMatrixTRCSeparator {
public:
    DeviceLinkTestSeparator(const qvICCProfile& p, std::vector<double> throwAt,
                            std::shared_ptr<DeviceLinkTestGate> gate = nullptr)
        : qvMatrixTRCSeparator(p, 1), throwAt_(std::move(throwAt)), gate_(std::move(gate)) {}
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target, qvDeviceCoord& device) override {
        if (calls.fetch_add(1) == 0 && gate_) gate_->Arrive();
        bool hit = !throwAt_.empty();
        for (uint32_t c = 0; c < throwAt_.size() && hit; ++c) hit = start[c] == throwAt_[c];
        if (hit) throw qvInvalidOperationException("no separation here", QV_HERE);
        return qvMatrixTRCSeparator::Separate(start, target, device);
    }
    std::atomic<int> calls{0};

private:
    std::vector<double> throwAt_;
    std::shared_ptr<DeviceLinkTestGate> gate_;
};

// A builder whose stages are the source model and a given number of
// separators of the destination profile (held at a gate when one is given).
class DeviceLinkTestBuilder : public qvDeviceLinkBuilder {
public:
    DeviceLinkTestBuilder(const qvICCProfilePtr& source, const qvICCProfilePtr& destination, size_t separators,
                          std::vector<double> throwAt = {}, std::shared_ptr<DeviceLinkTestGate> gate = nullptr)
        : destination_(destination), separators_(separators), throwAt_(std::move(throwAt)), gate_(std::move(gate)) {
        SetSourceModel(qvForwardModelPtr(new qvMatrixTRCForwardModel(*source, 1)));
        SetDestinationModel(qvForwardModelPtr(new qvMatrixTRCForwardModel(*destination, 1)));
    }
    void Initialize(const qvProgressFunctionPtr& progress) override {
        qvDeviceLinkBuilder::Initialize(progress);
        m_GridModel = m_SourceModel;
        for (size_t i = 0; i < separators_; ++i)
            m_Separators.push_back(qvSeparatorPtr(new DeviceLinkTestSeparator(*destination_, throwAt_, gate_)));
    }

private:
    qvICCProfilePtr destination_;
    size_t separators_;
    std::vector<double> throwAt_;
    std::shared_ptr<DeviceLinkTestGate> gate_;
};

std::vector<uint16_t> DeviceLinkTestClut(const qvICCProfilePtr& link) {
    const qvICCConstTagPtr tag = link->GetTag(qvICCSignature("A2B0"));
    const auto* lut = dynamic_cast<const qvICCLookupTableTag*>(tag.Get());
    std::vector<double> values;
    lut->GetCLUT()->GetValues(values);
    std::vector<uint16_t> words(values.size());
    for (size_t i = 0; i < values.size(); ++i) words[i] = static_cast<uint16_t>(std::lround(values[i] * 65535.0));
    return words;
}

// Cancels once the separation's reports pass a percentage.
class DeviceLinkTestCancel : public qvProgressFunction {
public:
    explicit DeviceLinkTestCancel(double at) : at_(at) {}
    void Update(const double& percent) override {
        if (percent > at_) throw qvCancelledException("operation cancelled", QV_HERE);
    }

private:
    double at_;
};

// A model of any channel count that gives mid grey.
class DeviceLinkTestGrey : public qvForwardModel {
public:
    explicit DeviceLinkTestGrey(uint32_t channels)
        : qvForwardModel(qvDeviceSpace(channels), qvConnectSpace(qvConnectSpace::kLabSignature)) {}
    bool Evaluate(const qvDeviceCoord&, qvLabTriple& lab) override {
        lab = qvLabTriple{50.0, 0.0, 0.0};
        return true;
    }
};

class DeviceLinkTestLogger : public qvLogger {
public:
    void Write(int32_t level, const std::string& line) override {
        if (level == 4) lines.push_back(line);
    }
    std::vector<std::string> lines;
};

}  // namespace

TEST(qvDeviceLinkBuilder, GridSizesByQualityAndSpaces) {
    struct Case {
        uint32_t quality, channels, points;
    };
    for (const Case& c : {Case{0, 4, 10}, Case{1, 4, 17}, Case{2, 4, 17}, Case{0, 3, 21}, Case{1, 3, 33},
                          Case{2, 3, 17}, Case{2, 5, 9}, Case{1, 5, 12}, Case{2, 7, 9}, Case{1, 7, 7},
                          Case{0, 1, 99}, Case{1, 8, 0}, Case{1, 0, 0}})
        EXPECT_EQ(qvDeviceLinkBuilder::GridPointsFor(c.quality, c.channels), c.points)
            << c.quality << " " << c.channels;

    // The overrides, at every quality, judged by the two models' spaces.
    const qvForwardModelPtr cmyk(new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    const qvForwardModelPtr rgb(new qvMatrixTRCForwardModel(*DeviceLinkTestProfile(kDeviceLinkTestSRGB), 1));
    struct Override {
        qvForwardModelPtr source, destination;
        int32_t pureBlack, pureBlackNeutral, blackGenType;
        uint32_t points[3];
    };
    const Override overrides[] = {
        {rgb, cmyk, 1, 0, 0, {65, 65, 65}},  {rgb, cmyk, 0, 1, 0, {65, 65, 65}},
        {rgb, rgb, 1, 0, 0, {21, 33, 17}},   {cmyk, cmyk, 0, 1, 2, {21, 21, 21}},
        {cmyk, cmyk, 0, 1, 0, {25, 25, 25}}, {cmyk, cmyk, 0, 0, 0, {10, 17, 17}},
    };
    for (const Override& o : overrides) {
        for (uint32_t q = 0; q < 3; ++q) {
            DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB),
                                          DeviceLinkTestProfile(kDeviceLinkTestAdobe), 1);
            builder.SetSourceModel(o.source);
            builder.SetDestinationModel(o.destination);
            qvDictionary options;
            options.AddSInt32("Quality", static_cast<int32_t>(q));
            options.AddSInt32("PureBlack", o.pureBlack);
            options.AddSInt32("PureBlackNeutral", o.pureBlackNeutral);
            options.AddSInt32("BlackGenType", o.blackGenType);
            builder.SetParameters(options);
            builder.qvDeviceLinkBuilder::Initialize(qvProgressFunctionPtr());
            EXPECT_EQ(builder.m_GridPoints, o.points[q]) << q;
            EXPECT_EQ(builder.m_Header.GetColorSpace(), o.source->m_DeviceSpace.GetICCDeviceSpace());
            EXPECT_EQ(builder.m_Header.GetPCS(), o.destination->m_DeviceSpace.GetICCDeviceSpace());
        }
    }
}

TEST(qvDeviceLinkBuilder, Options) {
    DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB), DeviceLinkTestProfile(kDeviceLinkTestAdobe), 1);
    EXPECT_EQ(builder.m_GridPoints, 33u);  // quality 1 from the source model
    EXPECT_EQ(builder.m_Description, "link.icc");
    EXPECT_EQ(builder.m_Header.GetDeviceClass(), qvICCSignature("link"));
    for (int32_t bad : {3, -1}) {
        qvDictionary d;
        d.AddSInt32("Quality", bad);
        try {
            builder.SetParameters(d);
            ADD_FAILURE() << bad;
        } catch (const qvArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.GetMessage(), "Unknown quality setting");
        }
        EXPECT_EQ(builder.m_Quality, 1u);
    }
    qvDictionary d;
    d.AddString("Quality", "2");
    d.AddSInt32("ForceWhitePoint", 1);
    d.AddSInt32("RefineDVL", 1);
    builder.SetParameters(d);
    EXPECT_EQ(builder.m_Quality, 1u);
    EXPECT_TRUE(builder.m_ForceWhitePoint);
    qvDictionary e;
    e.AddSInt32("ForceWhitePoint", 2);
    builder.SetParameters(e);
    EXPECT_FALSE(builder.m_ForceWhitePoint);
    EXPECT_TRUE(builder.m_RefineDVL);  // absent: unchanged
}

TEST(qvDeviceLinkBuilder, BuildFailures) {
    const qvICCProfilePtr s = DeviceLinkTestProfile(kDeviceLinkTestSRGB), d = DeviceLinkTestProfile(kDeviceLinkTestAdobe);
    {
        DeviceLinkTestBuilder builder(s, d, 1);
        builder.qvDeviceLinkBuilder::Initialize(qvProgressFunctionPtr());
        try {
            builder.Build(qvICCProfile::Create(), qvProgressFunctionPtr());
            ADD_FAILURE();
        } catch (const qvArgumentNullException& e) {
            EXPECT_EQ(e.GetMessage(), "Unable to build device link");
        }
    }
    {
        DeviceLinkTestBuilder builder(s, d, 1);
        builder.Initialize(qvProgressFunctionPtr());
        builder.m_GridModel = qvForwardModelPtr(new DeviceLinkTestGrey(8));
        try {
            builder.Build(qvICCProfile::Create(), qvProgressFunctionPtr());
            ADD_FAILURE();
        } catch (const qvArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.GetMessage(), "Unsupported number of channels");
        }
    }
    {
        // No separator: after the first pass has evaluated every node.
        DeviceLinkTestBuilder builder(s, d, 1);
        builder.Initialize(qvProgressFunctionPtr());
        builder.m_GridPoints = 5;
        const qvSeparatorPtr kept = builder.m_Separators[0];
        builder.m_Separators.clear();
        try {
            qvBuildDeviceLinkGrid(builder, 0x04200000u, qvProgressFunctionPtr(new qvProgressFunction()));
            ADD_FAILURE();
        } catch (const qvArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.GetMessage(), "Unsupported number of threads");
        }
    }
}

// The tags of a link in their order, by profile version.
TEST(qvDeviceLinkBuilder, TagsOfALink) {
    for (int32_t version : {2, 4}) {
        DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB),
                                      DeviceLinkTestProfile(kDeviceLinkTestAdobe), 1);
        qvDictionary options;
        options.AddSInt32("ICCversion", version);
        options.AddSInt32("Quality", 0);
        builder.SetParameters(options);
        builder.m_SourceModel->SetChartData(qvCountedPointer<std::string>(new std::string("CGATS.17\nsource\n")));
        const qvICCProfilePtr link = qvRunProfileBuilder(&builder, qvProgressFunctionPtr());
        std::vector<uint32_t> signatures;
        link->GetTagSignatures(signatures);
        std::vector<uint32_t> own;
        for (uint32_t s : signatures)
            if (s == qvICCSignature("A2B0") || s == qvICCSignature("pseq") || s == qvICCSignature("SC05") ||
                s == qvICCSignature("SC06") || s == qvICCSignature("clrt") || s == qvICCSignature("clot"))
                own.push_back(s);
        // Colorant tables are made for multi-colorant spaces only; RGB gets none.
        EXPECT_EQ(own, (std::vector<uint32_t>{qvICCSignature("A2B0"), qvICCSignature("pseq"), qvICCSignature("SC05")}));
        const qvICCConstTagPtr table = link->GetTag(qvICCSignature("A2B0"));
        EXPECT_EQ(table->GetTypeSignature(), version == 2 ? qvICCSignature("mft2") : qvICCSignature("mAB "));
        const auto* sequence = dynamic_cast<const qvICCProfileSequenceDescriptionTag*>(
            link->GetTag(qvICCSignature("pseq")).Get());
        ASSERT_NE(sequence, nullptr);
        ASSERT_EQ(sequence->GetCount(), 2u);
        EXPECT_EQ(sequence->GetDescriptions()[0].GetManufacturerDescription()->GetTypeSignature(),
                  version == 2 ? qvICCSignature("desc") : qvICCSignature("mluc"));
        const auto* chart = dynamic_cast<const qvICCStringTag*>(link->GetTag(qvICCSignature("SC05")).Get());
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->GetString(), "CGATS.17\nsource\n");
        const auto* lut = dynamic_cast<const qvICCLookupTableTag*>(table.Get());
        EXPECT_EQ(lut->GetCLUT()->GetGridIndices().GetGridSizes()[0], 21u);
    }
}

// One and three separators give the same table; a separation that throws
// fails its node only, logged with the node's index.
TEST(qvDeviceLinkBuilder, SeparatorsOnThreads) {
    const qvICCProfilePtr s = DeviceLinkTestProfile(kDeviceLinkTestSRGB), d = DeviceLinkTestProfile(kDeviceLinkTestAdobe);
    auto build = [&](size_t separators, std::vector<double> throwAt) {
        DeviceLinkTestBuilder builder(s, d, separators, std::move(throwAt));
        qvDictionary options;
        options.AddSInt32("Quality", 0);
        builder.SetParameters(options);
        return DeviceLinkTestClut(qvRunProfileBuilder(&builder, qvProgressFunctionPtr()));
    };
    const std::vector<uint16_t> one = build(1, {}), three = build(3, {});
    EXPECT_EQ(one, three);

    auto* logger = new DeviceLinkTestLogger;
    qvLogger::RegisterLogger(logger);
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(4);
    const std::vector<uint16_t> failed = build(3, {0.0, 0.0, 1.0});
    qvLogger::SetLevel(level);
    const std::vector<std::string> lines = logger->lines;
    qvLogger::RemoveAllLoggers();
    // The blue corner is node 20 of 21 x 21 x 21; only its values differ.
    ASSERT_EQ(failed.size(), one.size());
    std::vector<size_t> differing;
    for (size_t i = 0; i < one.size(); ++i)
        if (failed[i] != one[i]) differing.push_back(i / 3);
    ASSERT_FALSE(differing.empty());
    for (size_t node : differing) EXPECT_EQ(node, 20u);
    bool logged = false;
    for (const std::string& l : lines) logged = logged || l.find("[DVLSep] --> {20}") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A cancellation during the separation waits for every worker and ends the
// build with the cancellation. The separators meet at a gate at their first
// node, so every worker has separated by the time of the cancellation.
TEST(qvDeviceLinkBuilder, CancelDuringSeparation) {
    DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB),
                                  DeviceLinkTestProfile(kDeviceLinkTestAdobe), 3, {},
                                  std::make_shared<DeviceLinkTestGate>(3));
    builder.Initialize(qvProgressFunctionPtr());
    const qvProgressFunctionPtr cancel(new DeviceLinkTestCancel(40.0));
    EXPECT_THROW(qvBuildDeviceLinkGrid(builder, 0x04200000u, cancel), qvCancelledException);
    // The workers have stopped: their separators are free again.
    for (const qvSeparatorPtr& s : builder.m_Separators)
        EXPECT_GT(static_cast<DeviceLinkTestSeparator&>(*s).calls.load(), 0);
    // A cancellation before the separation ends the build before any
    // separator runs: one in the first pass, and one at the separation's
    // first report (the first pass reports 0.1 % per hundredth of the nodes,
    // the separation starts just above its last report), where the workers
    // would otherwise already be taking nodes.
    const uint64_t nodes = uint64_t(builder.m_GridPoints) * builder.m_GridPoints * builder.m_GridPoints;
    const uint64_t step = nodes >= 100 ? nodes / 100 : 1;
    double separationStart = 0.0;
    for (uint64_t k = 0; k < nodes; k += step) separationStart += 0.1;
    for (const double at : {5.0, separationStart - 0.05}) {
        SCOPED_TRACE(at);
        std::vector<int> before;
        for (const qvSeparatorPtr& s : builder.m_Separators)
            before.push_back(static_cast<DeviceLinkTestSeparator&>(*s).calls.load());
        const qvProgressFunctionPtr early(new DeviceLinkTestCancel(at));
        EXPECT_THROW(qvBuildDeviceLinkGrid(builder, 0x04200000u, early), qvCancelledException);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(static_cast<DeviceLinkTestSeparator&>(*builder.m_Separators[i]).calls.load(), before[i]) << i;
    }
}

// The node loops allocate nothing: a grid of 17 x 17 x 17 nodes costs the
// same allocations as one of 9 x 9 x 9.
TEST(qvDeviceLinkBuilder, NodeLoopsAllocateNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP();
    DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB),
                                  DeviceLinkTestProfile(kDeviceLinkTestAdobe), 1);
    builder.Initialize(qvProgressFunctionPtr());
    const qvProgressFunctionPtr progress(new qvProgressFunction());
    std::vector<long> counts;
    for (uint32_t g : {9u, 17u}) {
        builder.m_GridPoints = g;
        counts.push_back(qvAllocationsOf([&] { qvBuildDeviceLinkGrid(builder, 0x04200000u, progress); }));
    }
    EXPECT_EQ(counts[0], counts[1]);
}

TEST(qvDeviceLinkBuilder, ProfileSequenceFromProfiles) {
    const qvICCProfilePtr v2 = qvICCProfile::Create();
    v2->GetHeader().SetVersion(0x02100000u);
    qvICCTextDescriptionTagPtr maker = qvICCTextDescriptionTag::Create();
    maker->SetString("Maker");
    v2->SetTag(qvICCSignature("dmnd"), maker);
    v2->SetTag(qvICCSignature("tech"), qvICCSignatureTag::Create(qvICCSignature("CRT ")));
    const qvICCProfilePtr bare = qvICCProfile::Create();
    const qvICCProfileSequenceDescriptionTagPtr sequence =
        qvDeviceLinkBuilder::BuildProfileSequence({v2, bare}, 0x04200000u);
    ASSERT_EQ(sequence->GetCount(), 2u);
    const qvICCProfileDescription& first = sequence->GetDescriptions()[0];
    EXPECT_EQ(first.GetManufacturerDescription()->GetTypeSignature(), qvICCSignature("mluc"));
    EXPECT_EQ(first.GetManufacturerDescription()->GetString(), "Maker");
    EXPECT_EQ(first.GetTechnology(), qvICCSignature("CRT "));
    const qvICCProfileDescription& second = sequence->GetDescriptions()[1];
    EXPECT_EQ(second.GetTechnology(), 0u);
    EXPECT_EQ(second.GetModelDescription()->GetString(), "");
    EXPECT_EQ(qvDeviceLinkBuilder::BuildProfileSequence({}, 0x04200000u)->GetCount(), 0u);
}

// Post-processing of a CMYK-to-CMYK table: failed nodes repaired from their
// neighbours, and the total-ink scale kept to 0..1.
TEST(qvDeviceLinkBuilder, PostProcessing) {
    DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB),
                                  DeviceLinkTestProfile(kDeviceLinkTestAdobe), 1);
    EXPECT_THROW(qvPostProcessDeviceLinkTable(builder, {}, qvICCLookupTableTagPtr()), qvArgumentInvalidException);

    // A three-channel table, linear in every channel, with one bad node: the
    // repair gives it back and the smoothing keeps a linear table.
    const uint8_t g = 5;
    qvICCLookupTableTagPtr tag = qvICCLutAtoBTag::Create(3, 1);
    for (uint32_t c = 0; c < 3; ++c) tag->SetInputCurve(c, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
    tag->SetOutputCurve(0, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
    qvICCLookupTablePtr table = qvICCLookupTable::Create(3, 1, g, 2);
    qvGridIndices grid = table->GetGridIndices();
    std::vector<double> values(grid.GetNumElements());
    for (uint64_t k = 0; k < values.size(); ++k) {
        const std::vector<uint32_t>& i = grid.GetNodeIndices(k);
        values[k] = (i[0] + i[1] + i[2]) / 12.0;
    }
    const std::vector<double> expected = values;
    const uint64_t bad = 2 * 25 + 2 * 5 + 2;  // the centre
    values[bad] = 0.9;
    table->SetValues(values);
    tag->SetCLUT(table);
    qvPostProcessDeviceLinkTable(builder, {bad}, tag);
    std::vector<double> result;
    tag->GetCLUT()->GetValues(result);
    for (size_t k = 0; k < result.size(); ++k) EXPECT_NEAR(result[k], expected[k], 2.0 / 65535) << k;

    // Total ink over four output channels: black above the limit keeps its
    // value and scales the others to 0, never below.
    qvICCLookupTableTagPtr ink = qvICCLutAtoBTag::Create(1, 4);
    ink->SetInputCurve(0, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
    for (uint32_t o = 0; o < 4; ++o) ink->SetOutputCurve(o, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
    qvICCLookupTablePtr inkTable = qvICCLookupTable::Create(1, 4, 2, 2);
    inkTable->SetValues(std::vector<double>{0.2, 0.2, 0.2, 0.2, 1.0, 1.0, 1.0, 1.0});
    ink->SetCLUT(inkTable);
    builder.m_ColorantSelectionSettings.TAC = 0.9;
    qvPostProcessDeviceLinkTable(builder, {}, ink);
    ink->GetCLUT()->GetValues(result);
    EXPECT_NEAR(result[0], 0.2, 1e-4);  // 0.8 total: kept
    EXPECT_NEAR(result[3], 0.2, 1e-4);
    EXPECT_NEAR(result[4], 0.0, 1e-4);  // black 1.0 over a limit of 0.9
    EXPECT_NEAR(result[7], 1.0, 1e-4);
    builder.m_ColorantSelectionSettings.TAC = 3.0;
    inkTable->SetValues(std::vector<double>{0.2, 0.2, 0.2, 0.2, 1.0, 1.0, 1.0, 0.5});
    ink->SetCLUT(inkTable);
    qvPostProcessDeviceLinkTable(builder, {}, ink);
    ink->GetCLUT()->GetValues(result);
    // (3.0 - 0.5) / (3.5 - 0.5) of each of the first three.
    EXPECT_NEAR(result[4], 2.5 / 3.0, 1e-4);
    EXPECT_NEAR(result[7], 0.5, 1e-4);
}

// Transfer curves: all starting at 0 go into the output curves; one starting
// above 0 goes through the table at its own channel's first nodes only.
TEST(qvDeviceLinkBuilder, TransferCurves) {
    DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB),
                                  DeviceLinkTestProfile(kDeviceLinkTestAdobe), 1);
    auto makeTag = [] {
        qvICCLookupTableTagPtr tag = qvICCLutAtoBTag::Create(3, 3);
        for (uint32_t c = 0; c < 3; ++c) {
            tag->SetInputCurve(c, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
            tag->SetOutputCurve(c, qvICCCurveTag::Create(std::vector<double>{0.0, 0.5, 1.0}));
        }
        qvICCLookupTablePtr table = qvICCLookupTable::Create(3, 3, 2, 2);
        std::vector<double> v(8 * 3, 0.5);
        table->SetValues(v);
        tag->SetCLUT(table);
        return tag;
    };
    const qvCountedPointer<qvCurve> half(
        new qvCurve(true, {0.0, 1.0}, {0.0, 0.5}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    // Three curves for three outputs, all from 0: the output curves change.
    qvCurveList curves;
    for (int i = 0; i < 3; ++i) curves.push_back(half);
    builder.SetCurves(curves);
    qvICCLookupTableTagPtr tag = makeTag();
    qvApplyDeviceLinkTransferCurves(builder, tag);
    const auto* out = dynamic_cast<const qvICCCurveTag*>(static_cast<const qvICCLookupTableTag&>(*tag).GetOutputCurve(0).Get());
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR(out->GetPoints()[1], half->Evaluate(0.5), 1e-4);
    // Two curves for three outputs: nothing.
    builder.SetCurves(qvCurveList{half, half});
    qvICCLookupTableTagPtr untouched = makeTag();
    qvApplyDeviceLinkTransferCurves(builder, untouched);
    const auto* same =
        dynamic_cast<const qvICCCurveTag*>(static_cast<const qvICCLookupTableTag&>(*untouched).GetOutputCurve(0).Get());
    EXPECT_EQ(same->GetPoints(), (std::vector<double>{0.0, 0.5, 1.0}));
}

namespace {

// A mapping that moves every colour by a lightness step, may darken and
// saturate the darks, and hints the device values 0.5.
class DeviceLinkTestMapping : public qvGamutMapping {
public:
    DeviceLinkTestMapping(double step, bool darken) : step_(step), darken_(darken) {}
    bool Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) override {
        out = in;
        return true;
    }
    bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out, qvDeviceCoord& device) override {
        out = qvLabTriple{in.L + step_, in.a, in.b};
        if (darken_ && in.L < 50.0) out = qvLabTriple{in.L - 1.0, in.a + 2.0, in.b};
        for (uint32_t c = 0; c < device.GetNumChannels(); ++c) device[c] = 0.5;
        return true;
    }

private:
    double step_;
    bool darken_;
};

// A mapping without device values: the base clears the hint.
class DeviceLinkTestIdentity : public qvGamutMapping {
public:
    bool Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) override {
        out = in;
        return true;
    }
};

// A separator with one fixed answer.
class DeviceLinkTestConstant : public qvMatrixTRCSeparator {
public:
    DeviceLinkTestConstant(const qvICCProfile& p, double value) : qvMatrixTRCSeparator(p, 1), value_(value) {}
    double Separate(const qvDeviceCoord&, const qvLabTriple&, qvDeviceCoord& device) override {
        for (uint32_t c = 0; c < device.GetNumChannels(); ++c) device[c] = value_;
        return 0.0;
    }

private:
    double value_;
};

}  // namespace

// The gamut mapping's device hint: taken when the mapped colour moved by
// 0.25 or more, dropped (with the unmapped target) below that, and undone
// with its colour when it darkens and saturates a dark colour.
TEST(qvDeviceLinkBuilder, MappingHintsAndSnapping) {
    const qvICCProfilePtr s = DeviceLinkTestProfile(kDeviceLinkTestSRGB), d = DeviceLinkTestProfile(kDeviceLinkTestAdobe);
    auto build = [&](const qvCountedPointer<qvGamutMapping>& mapping, double constant) {
        DeviceLinkTestBuilder builder(s, d, 1);
        builder.m_Quality = 0;
        builder.Initialize(qvProgressFunctionPtr());
        builder.m_GridPoints = 5;
        builder.m_GamutMapping = mapping;
        if (constant >= 0.0) builder.m_Separators[0] = qvSeparatorPtr(new DeviceLinkTestConstant(*d, constant));
        const qvICCLookupTableTagPtr tag = qvBuildDeviceLinkGrid(builder, 0x04200000u, qvProgressFunctionPtr(new qvProgressFunction()));
        std::vector<double> values;
        tag->GetCLUT()->GetValues(values);
        std::vector<double> decoded(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            decoded[i] = static_cast<const qvICCLookupTableTag&>(*tag).GetOutputCurve(i % 3)->Evaluate(values[i]);
        return decoded;
    };
    const std::vector<double> plain = build(qvCountedPointer<qvGamutMapping>(), -1.0);
    // Moved by 0.3: every node keeps the hint 0.5.
    for (double v : build(qvCountedPointer<qvGamutMapping>(new DeviceLinkTestMapping(0.3, false)), -1.0))
        EXPECT_NEAR(v, 0.5, 1e-3);
    // A mapping that gives no device values leaves every node to the separator.
    const std::vector<double> identity = build(qvCountedPointer<qvGamutMapping>(new DeviceLinkTestIdentity), -1.0);
    EXPECT_EQ(identity, plain);
    // Moved by 0.2: the hint is dropped and the unmapped colour separated.
    const std::vector<double> close = build(qvCountedPointer<qvGamutMapping>(new DeviceLinkTestMapping(0.2, false)), -1.0);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_NEAR(close[i], plain[i], 1e-6) << i;
    // Darkened and saturated below L* 50: undone; above it the hint holds.
    const std::vector<double> dark = build(qvCountedPointer<qvGamutMapping>(new DeviceLinkTestMapping(0.3, true)), -1.0);
    size_t undone = 0, hinted = 0;
    for (size_t i = 0; i < plain.size(); i += 3) {
        if (std::fabs(dark[i] - plain[i]) < 1e-6 && std::fabs(plain[i] - 0.5) > 1e-3) ++undone;
        if (std::fabs(dark[i] - 0.5) < 1e-3) ++hinted;
    }
    EXPECT_GT(undone, 0u);
    EXPECT_GT(hinted, 0u);
    EXPECT_EQ(undone + hinted, plain.size() / 3);
    // Separations within half a 16-bit step of the ends are stored at the
    // ends. The white node is not separated: the destination's white at all
    // ones reproduces it.
    const std::vector<double> low = build(qvCountedPointer<qvGamutMapping>(), 7.4e-6);
    for (size_t i = 0; i + 3 < low.size(); ++i) EXPECT_EQ(low[i], 0.0) << i;
    for (size_t i = low.size() - 3; i < low.size(); ++i) EXPECT_EQ(low[i], 1.0) << i;
    const std::vector<double> top = build(qvCountedPointer<qvGamutMapping>(), 0.9999926);
    for (double v : top) EXPECT_EQ(v, 1.0);
}

// Black generation 2 reshapes the input curves: below 0.25 the root of
// y / 1.5625, above it 0.8 y + 0.2, the first three channels sharing their
// mean curve.
TEST(qvDeviceLinkBuilder, BlackGenerationInputCurves) {
    const qvICCProfilePtr d = DeviceLinkTestProfile(kDeviceLinkTestAdobe);
    auto curves = [&](int32_t blackGenType) {
        DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB), d, 1);
        builder.SetSourceModel(qvForwardModelPtr(
            new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack})));
        qvDictionary options;
        options.AddSInt32("BlackGenType", blackGenType);
        options.AddSInt32("Quality", 0);
        builder.SetParameters(options);
        builder.Initialize(qvProgressFunctionPtr());
        const qvICCLookupTableTagPtr tag = qvBuildDeviceLinkGrid(builder, 0x04200000u, qvProgressFunctionPtr(new qvProgressFunction()));
        std::vector<std::vector<double>> result;
        for (uint8_t c = 0; c < 4; ++c)
            result.push_back(dynamic_cast<const qvICCCurveTag&>(
                                 *static_cast<const qvICCLookupTableTag&>(*tag).GetInputCurve(c)).GetPoints());
        return result;
    };
    const auto plain = curves(0), bent = curves(2);
    auto bend = [](double y) { return y < 0.25 ? std::sqrt(y / 1.5625) : 0.8 * y + 0.2; };
    for (size_t j = 1; j < plain[0].size(); j += 17) {
        const double mean = (plain[0][j] + plain[1][j] + plain[2][j]) / 3.0;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(bent[c][j], bend(mean), 2e-4) << c << " " << j;
        EXPECT_NEAR(bent[3][j], bend(plain[3][j]), 2e-4) << j;
    }
    EXPECT_EQ(bent[0][0], plain[0][0]);
}

// Shadow smoothing of a CMYK-input table of 17 points: a node is smoothed
// only when one of its indices passes its channel's threshold (9 for the
// first three channels, 8 for black). A table quadratic in cyan keeps its
// values wherever no node nearby was smoothed.
TEST(qvDeviceLinkBuilder, ShadowSmoothingThresholds) {
    DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB),
                                  DeviceLinkTestProfile(kDeviceLinkTestAdobe), 1);
    qvICCLookupTableTagPtr tag = qvICCLutAtoBTag::Create(4, 1);
    for (uint32_t c = 0; c < 4; ++c) tag->SetInputCurve(c, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
    tag->SetOutputCurve(0, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
    qvICCLookupTablePtr table = qvICCLookupTable::Create(4, 1, 17, 2);
    qvGridIndices grid = table->GetGridIndices();
    std::vector<double> values(grid.GetNumElements());
    for (uint64_t k = 0; k < values.size(); ++k) {
        const double x = grid.GetNodeIndices(k)[0] / 16.0;
        values[k] = 0.5 * x * x;
    }
    table->SetValues(values);
    tag->SetCLUT(table);
    std::vector<double> before;
    table->GetValues(before);
    qvPostProcessDeviceLinkTable(builder, {}, tag);
    std::vector<double> after;
    tag->GetCLUT()->GetValues(after);
    auto node = [&](uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
        return grid.GetElementIndex(std::vector<uint32_t>{c, m, y, k});
    };
    EXPECT_NEAR(after[node(5, 0, 0, 0)], before[node(5, 0, 0, 0)], 1.0 / 65535);
    EXPECT_GT(after[node(5, 0, 0, 9)] - before[node(5, 0, 0, 9)], 5e-4);
    EXPECT_GT(after[node(12, 0, 0, 0)] - before[node(12, 0, 0, 0)], 5e-4);
    EXPECT_NEAR(after[node(5, 0, 0, 8)], before[node(5, 0, 0, 8)], 5e-4);
}

// A lookup-table CMYK source (input curves before a 9-point grid) whether it
// leaves its input curves to the link or applies them itself: the link,
// evaluated through its own curves, table and output curves, must give the
// source's colours in the destination through the mid-tones, not only at
// paper white and the solids.
TEST(qvDeviceLinkBuilder, TableSourceWithItsInputCurvesOnOrOff) {
    const char* const cmykPath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!std::ifstream(cmykPath).good()) GTEST_SKIP() << cmykPath << " is not installed";
    const qvICCProfilePtr s = DeviceLinkTestProfile(cmykPath);
    const qvICCProfilePtr d = DeviceLinkTestProfile(kDeviceLinkTestAdobe);
    qvLutAtoBForwardModel reference(*s, 1);
    qvMatrixTRCForwardModel destination(*d, 1);
    for (bool curvesOn : {false, true}) {
        SCOPED_TRACE(curvesOn ? "input curves on" : "input curves off");
        DeviceLinkTestBuilder builder(DeviceLinkTestProfile(kDeviceLinkTestSRGB), d, 1);
        qvCountedPointer<qvLutAtoBForwardModel> model(new qvLutAtoBForwardModel(*s, 1));
        model->SetUseDiscontinuities(curvesOn);
        builder.SetSourceModel(qvForwardModelPtr(model));
        builder.Initialize(qvProgressFunctionPtr());
        const qvICCLookupTableTagPtr tag =
            qvBuildDeviceLinkGrid(builder, 0x04200000u, qvProgressFunctionPtr(new qvProgressFunction()));
        qvLutAtoBInterpolator link;
        link.SetLutTag(*tag);
        double sum = 0.0, worst = 0.0;
        int n = 0;
        for (double v : {0.1, 0.25, 0.5, 0.75})
            for (const std::vector<double>& in : std::vector<std::vector<double>>{
                     {v, 0, 0, 0}, {0, 0, 0, v}, {v, v, v, 0}, {v, v, v, v}, {0.2, v, 0.6, 0.1}}) {
                std::vector<double> rgb(3, 0.0);
                ASSERT_TRUE(link.Interpolate(in, rgb));
                qvDeviceCoord device(4), out(3);
                for (uint32_t c = 0; c < 4; ++c) device[c] = in[c];
                for (uint32_t c = 0; c < 3; ++c) out[c] = rgb[c];
                qvLabTriple want{0.0, 0.0, 0.0}, got{0.0, 0.0, 0.0};
                reference.Evaluate(device, want);
                destination.Evaluate(out, got);
                const double e = std::sqrt((want.L - got.L) * (want.L - got.L) + (want.a - got.a) * (want.a - got.a) +
                                           (want.b - got.b) * (want.b - got.b));
                sum += e;
                worst = std::max(worst, e);
                ++n;
            }
        EXPECT_LE(sum / n, 0.3);
        EXPECT_LE(worst, 1.0);
    }
}
