// One device link made of two: identity links, the grid sizes, the tags the
// build writes, links that do not chain, a second link with M curves and a
// matrix, the progress it reports and the allocations of its table walk.
#include "ProfileBuilders/qvDeviceLinkBuilderfrom2DVLs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCProfileSequenceDescriptionTag.h"
#include "ICC/qvICCTextTags.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

constexpr uint32_t kTwoA2B0 = qvICCSignature("A2B0");

// Signatures for five channels and up are made by adding to the top byte, which holds the first
// character: 5 channels add 3 to '2' and give "5CLR". This works for 2 and for 5 to 9 channels; at
// 10 the character after '9' would come out, which is no digit.
uint32_t TwoSpace(uint32_t channels) {
    switch (channels) {
        case 1: return qvICCSignature("GRAY");
        case 3: return qvICCSignature("RGB ");
        case 4: return qvICCSignature("CMYK");
        default: return qvICCSignature("2CLR") + ((channels - 2) << 24);
    }
}

// A link of m inputs and n outputs whose table holds value(node coordinates,
// channel) on a g-point grid; identity curves ('mAB ') or 2-entry ramps
// ('mft2').
template <class Value>
qvICCProfilePtr TwoLink(uint32_t m, uint32_t n, uint32_t g, bool lut16, Value value, uint32_t creator = 0) {
    // The header is filled completely before SetHeader. The color space takes the input count and
    // the PCS the output count, since a device link has device channels on both sides.
    qvICCProfilePtr profile = qvICCProfile::Create();
    qvICCProfileHeader header;
    header.SetDeviceClass(qvICCSignature("link"));
    header.SetColorSpace(TwoSpace(m));
    header.SetPCS(TwoSpace(n));
    header.SetVersion(lut16 ? 0x02100000u : 0x04200000u);
    header.SetCreator(creator);
    profile->SetHeader(header);
    qvICCLookupTableTagPtr tag;
    if (lut16) {
        // Both branches fill the same base pointer, so the grid code below serves both tag types.
        // The two-entry ramp 0, 1 interpolates to the identity, which leaves the grid alone to
        // decide what the link does.
        tag = qvICCLut16Tag::Create(uint8_t(m), uint8_t(n), uint8_t(g), 2, 2);
        for (uint32_t i = 0; i < m; ++i) tag->SetInputCurve(i, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
        for (uint32_t j = 0; j < n; ++j) tag->SetOutputCurve(j, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));
    } else {
        tag = qvICCLutAtoBTag::Create(uint8_t(m), uint8_t(n));
        for (uint32_t i = 0; i < m; ++i) tag->SetInputCurve(i, qvICCCurveTag::Create());
        for (uint32_t j = 0; j < n; ++j) tag->SetOutputCurve(j, qvICCCurveTag::Create());
    }
    qvICCLookupTablePtr grid = qvICCLookupTable::Create(uint8_t(m), uint8_t(n), uint8_t(g), 2);
    std::vector<double> values;
    qvGridIndices indices = grid->GetGridIndices();
    // The value count covers all output channels, so dividing by n gives the nodes: 2 points on 4
    // inputs with 4 outputs are 64 values and 16 nodes.
    const uint64_t nodes = grid->GetValueCount() / n;
    for (uint64_t k = 0; k < nodes; ++k) {
        const std::vector<double> x = indices.GetNodeCoordinates(k);
        // Values go in node by node with the channels of a node side by side, so channel j of node
        // k sits at k * n + j. The checks below read built tables by the same rule.
        for (uint32_t j = 0; j < n; ++j) values.push_back(value(x, j));
    }
    grid->SetValues(values);
    tag->SetCLUT(grid);
    profile->SetTag(kTwoA2B0, tag);
    return profile;
}

// Two points per axis are enough: the identity is linear, so interpolating between the corner
// nodes gives it back without error, and the link stays small even at 8 channels (256 nodes).
qvICCProfilePtr TwoIdentity(uint32_t n, bool lut16) {
    return TwoLink(n, n, 2, lut16, [](const std::vector<double>& x, uint32_t j) { return x[j]; });
}

// Keeps the percentages in the order they arrive, repeats and steps back included, so tests can
// compare the sequence itself.
class TwoProgress : public qvProgressFunction {
public:
    void Update(const double& percent) override { reports.push_back(percent); }
    std::vector<double> reports;
};

// Runs the whole driver, not Build alone. The links are set before the parameters, and the default
// quality of 1 is what the tests reading row 1 of kGridPoints rely on.
qvICCProfilePtr TwoBuild(const qvICCProfilePtr& first, const qvICCProfilePtr& second, int32_t version,
                         int32_t quality = 1, const qvProgressFunctionPtr& progress = qvProgressFunctionPtr()) {
    qvDeviceLinkBuilderfrom2DVLs builder;
    builder.SetDeviceLinks(first, second);
    qvDictionary settings;
    settings.AddSInt32("ICCversion", version);
    settings.AddSInt32("RenderingIntent", 0);
    settings.AddSInt32("Quality", quality);
    builder.SetParameters(settings);
    return qvRunProfileBuilder(&builder, progress);
}

// The array reference accepts only literals of four characters plus the terminator, so a signature
// of the wrong length does not compile. The tag has to be present and a text tag, as the cast
// result is used at once.
std::string TwoText(const qvICCProfilePtr& p, const char (&signature)[5]) {
    return qvCountedPointerCast<const qvICCTextTag>(p->GetTag(qvICCSignature(signature)))->GetString();
}

TEST(qvDeviceLinkBuilderfrom2DVLsTest, TwoIdentityLinksGiveTheIdentity) {
    for (int32_t version : {2, 4}) {
        for (uint32_t n : {1u, 3u, 4u}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(n) + " channels");
            // Only the first link changes its table type with the version; the second is 'mAB '
            // both times, so version 2 also covers a mixed pair.
            const qvICCProfilePtr link = TwoBuild(TwoIdentity(n, version == 2), TwoIdentity(n, false), version);
            const qvICCConstTagPtr any = link->GetTag(kTwoA2B0);
            EXPECT_EQ(any->GetTypeSignature(), qvICCSignature(version == 2 ? "mft2" : "mAB "));
            const auto tag = qvCountedPointerCast<const qvICCLookupTableTag>(any);
            ASSERT_FALSE(tag.IsEmpty());
            // M curves and a matrix belong to the 'mAB ' type, so their absence is worth checking
            // only for version 4.
            if (version == 4) {
                EXPECT_FALSE(tag->HasMCurves());
                EXPECT_FALSE(tag->HasMatrix());
            }
            for (uint32_t c = 0; c < n; ++c) {
                for (const auto& curve : {tag->GetInputCurve(uint8_t(c)), tag->GetOutputCurve(uint8_t(c))}) {
                    const auto points = qvCountedPointerCast<const qvICCCurveTag>(curve);
                    ASSERT_EQ(points->GetPointCount(), 256u);
                    // 257 * i spreads the index over 16 bits: 0 gives 0 and 255 gives 65535. The
                    // tolerance is one 16-bit step.
                    for (uint32_t i = 0; i < 256; ++i) ASSERT_NEAR(points->GetPoint(i) * 65535.0, 257.0 * i, 1.0) << i;
                }
            }
            const qvICCConstLookupTablePtr grid = tag->GetCLUT();
            const uint32_t G = qvDeviceLinkBuilderfrom2DVLs::kGridPoints[1][n];
            ASSERT_EQ(grid->GetGridIndices().GetGridSizes(), std::vector<uint32_t>(n, G));
            std::vector<double> values;
            grid->GetValues(values);
            qvGridIndices indices = grid->GetGridIndices();
            for (uint64_t k = 0; k < values.size() / n; ++k) {
                const std::vector<double> x = indices.GetNodeCoordinates(k);
                for (uint32_t c = 0; c < n; ++c) ASSERT_NEAR(values[k * n + c] * 65535.0, x[c] * 65535.0, 1.0) << k;
            }
            const auto sequence =
                qvCountedPointerCast<const qvICCProfileSequenceDescriptionTag>(link->GetTag(qvICCSignature("pseq")));
            // The count is asserted first because the loop below indexes entries 2 and 3 directly.
            ASSERT_EQ(sequence->GetCount(), 4u);
            for (uint32_t e = 2; e < 4; ++e) {
                const qvICCProfileDescription& d = sequence->GetDescriptions()[e];
                EXPECT_EQ(d.GetManufacturer(), 0u);
                EXPECT_EQ(d.GetTechnology(), 0u);
                EXPECT_EQ(d.GetModelDescription()->GetTypeSignature(), qvICCSignature(version == 2 ? "desc" : "mluc"));
            }
            EXPECT_EQ(link->GetHeader().GetDeviceClass(), qvICCSignature("link"));
            EXPECT_EQ(link->GetHeader().GetColorSpace(), TwoSpace(n));
        }
    }
}

TEST(qvDeviceLinkBuilderfrom2DVLsTest, BuildInformationAndMachineTags) {
    qvICCProfilePtr second = TwoIdentity(4, false);
    second->GetHeader().SetCreator(qvICCSignature("argl"));
    qvDictionary own;
    own.AddSInt32("BlackGenType", 1);
    qvICCProfilePtr withInfo = second;
    qvProfileBuilder::SetDictionaryTag(withInfo, qvProfileBuilder::kBuildInfoTag, own);
    // Quality 0 is passed explicitly, while the version and the intent go in through the settings
    // as well. Their absence from the text below therefore shows that they were left out, not that
    // they were never set.
    const qvICCProfilePtr link = TwoBuild(TwoIdentity(4, false), withInfo, 4, 0);
    const std::string info = TwoText(link, "Tbld");
    for (const char* expected : {"Auto 1.1.0.4561", "ConcatenatedFrom2DVL", "DestDVLParams", "BlackGenType",
                                 "DestDVLCreator", "argl", "Quality"})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
    EXPECT_EQ(info.find("RenderingIntent"), std::string::npos) << info;
    EXPECT_EQ(info.find("ICCversion"), std::string::npos) << info;
    EXPECT_NE(TwoText(link, "Tmch").find("MachineInfo"), std::string::npos);
}

TEST(qvDeviceLinkBuilderfrom2DVLsTest, GridPointsByQualityAndChannels) {
    // Initialize alone: the grid points it chooses for the first link.
    struct Case {
        uint32_t channels, quality, points;
    };
    // The points are written out as numbers so that a change to the table shows up here. They need
    // not grow with quality: 3 channels go 21, 33, 17.
    const Case cases[] = {{3, 0, 21}, {3, 1, 33}, {3, 2, 17}, {5, 1, 12}, {5, 2, 9}, {7, 1, 7},
                          {7, 2, 9},  {1, 0, 99}, {2, 1, 65}, {4, 1, 17}, {6, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, quality " + std::to_string(c.quality));
        qvDeviceLinkBuilderfrom2DVLs builder;
        builder.SetDeviceLinks(TwoIdentity(c.channels, false), TwoIdentity(c.channels, false));
        // Before any parameters arrive, SetDeviceLinks has already led to the quality 1 entry for
        // the channel count; Initialize then replaces it according to the Quality setting.
        EXPECT_EQ(builder.gridPoints, qvDeviceLinkBuilderfrom2DVLs::kGridPoints[1][c.channels]);
        qvDictionary settings;
        settings.AddSInt32("Quality", int32_t(c.quality));
        builder.SetParameters(settings);
        builder.Initialize(qvProgressFunctionPtr());
        EXPECT_EQ(builder.gridPoints, c.points);
    }
}

TEST(qvDeviceLinkBuilderfrom2DVLsTest, RefusalsAndTheirMessages) {
    const qvICCProfilePtr four = TwoIdentity(4, false);
    qvDeviceLinkBuilderfrom2DVLs builder;
    struct Case {
        const char* what;
        // Each call is wrapped so that it runs inside Failure, which hands back the code and the
        // message. The lambdas capture by reference and run while the locals of this test are
        // still alive.
        std::function<void()> run;
        int32_t code;
        const char* message;
    };
    // A link of its own, because the header is changed in place and `four` is shared by the other
    // cases.
    qvICCProfilePtr printer = TwoIdentity(4, false);
    printer->GetHeader().SetDeviceClass(qvICCSignature("prtr"));
    qvICCProfilePtr noTable = TwoIdentity(4, false);
    noTable->RemoveTag(kTwoA2B0);
    const Case cases[] = {
        {"one link", [&] { builder.SetProfileList({four}, {1}); }, 27, "Must have at least two profiles to concatenate"},
        {"three links", [&] { builder.SetProfileList({four, four, four}, {1}); }, 11,
         "Currently support concatenation of 2 profiles only"},
        {"two intents", [&] { builder.SetProfileList({four, four}, {1, 1}); }, 27,
         "Profile list and rendering intent list are inconsistent"},
        {"an empty link", [&] { builder.SetProfileList({four, qvICCProfilePtr()}, {1}); }, 27,
         "Invalid profile specified"},
        {"intent 5", [&] { builder.SetRenderingIntent(5); }, 27, "Invalid rendering intent specified"},
        {"a printer profile", [&] { TwoBuild(four, printer, 4); }, 27, "Not an ICC device link profile"},
        {"no A2B0", [&] { TwoBuild(noTable, four, 4); }, 25, "Requested A2B0 tag not found in ICC device link profile"},
        // The first link's four outputs cannot feed three inputs: refused
        // by Initialize, before the driver writes any tag.
        {"links that do not chain",
         [&] {
             qvDeviceLinkBuilderfrom2DVLs apart;
             apart.SetDeviceLinks(four, TwoIdentity(3, false));
             apart.Initialize(qvProgressFunctionPtr());
         },
         27, "Device links do not chain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failure = Failure(c.run);
        EXPECT_EQ(failure.first, c.code);
        EXPECT_NE(failure.second.find(c.message), std::string::npos) << failure.second;
    }
    // The refused intent stays in the list: SetRenderingIntent(5) reports its error with the 5
    // already stored.
    EXPECT_EQ(builder.intentList, std::vector<uint32_t>{5});

    // Eight inputs: refused by Build after its first report, with the
    // build information already written into the provenance.
    qvDeviceLinkBuilderfrom2DVLs eight;
    eight.SetDeviceLinks(TwoIdentity(8, false), TwoIdentity(8, false));
    qvDictionary settings;
    eight.SetParameters(settings);
    eight.Initialize(qvProgressFunctionPtr());
    // Initialize accepts eight channels and leaves the grid points at 0; the refusal comes only in
    // Build.
    EXPECT_EQ(eight.gridPoints, 0u);
    const qvCountedPointer<TwoProgress> progress(new TwoProgress());
    const auto failure = Failure([&] { eight.Build(qvICCProfile::Create(), progress); });
    EXPECT_EQ(failure.first, 29);
    EXPECT_NE(failure.second.find("Unsupported number of channels"), std::string::npos);
    // Build is called directly here, so its first report arrives as plain 1.0. Through the driver
    // the same report is scaled into 5 to 100 and becomes 5.95, as the progress test expects.
    EXPECT_EQ(progress->reports, std::vector<double>{1.0});
    std::string text;
    // A return of 0 means the key was found, so the text compared next comes from the provenance.
    EXPECT_EQ(eight.provenance.GetString("Sources", text), 0);
    EXPECT_EQ(text, "ConcatenatedFrom2DVL");
}

TEST(qvDeviceLinkBuilderfrom2DVLsTest, ProgressReports) {
    const qvCountedPointer<TwoProgress> progress(new TwoProgress());
    TwoBuild(TwoIdentity(3, false), TwoIdentity(3, false), 4, 1, progress);
    // Within Build's range 5 to 100: 1 per cent, then 5 and 98 around the
    // table, then 100; Finish 100 again.
    const std::vector<double>& r = progress->reports;
    // 5 + 1 * 95 / 100 is 5.95, which lies above the 5.0 that follows, so the reports are not in
    // rising order and have to be matched as a sequence.
    const std::vector<double> tail = {5.95, 5.0, 98.0, 100.0};
    // Finds the four values as an unbroken run anywhere in the list, so reports before and after
    // it do not matter. The tolerance is there because 5.95 comes from floating-point scaling.
    auto at = std::search(r.begin(), r.end(), tail.begin(), tail.end(),
                          [](double a, double b) { return std::fabs(a - b) < 1e-9; });
    EXPECT_NE(at, r.end());
    EXPECT_DOUBLE_EQ(r.back(), 100.0);
}

// A second link with M curves and a matrix: they take part through the
// table, so the new link runs as the two links one after the other.
TEST(qvDeviceLinkBuilderfrom2DVLsTest, ASecondLinkWithMCurvesAndMatrixRunsWhole) {
    // The weights 0.5, 0.3 and 0.2 sum to 1, so the results run from 0.2 at all zeros to 0.8 at
    // all ones. The products and neighbouring channels make the outputs depend on each other, so a
    // mixed-up channel order would show.
    const auto smooth = [](const std::vector<double>& x, uint32_t j) {
        return 0.2 + 0.6 * (0.5 * x[j] + 0.3 * x[(j + 1) % 3] * x[j] + 0.2 * x[(j + 2) % 3]);
    };
    // The fourth input dims the other three: x[j] = 1 gives 1.0 at x[3] = 0 and 0.5 at x[3] = 1.
    // Its three outputs match the three inputs of the second link.
    const qvICCProfilePtr first = TwoLink(4, 3, 9, false, [](const std::vector<double>& x, uint32_t j) {
        return std::pow(x[j], 1.3) * (1.0 - 0.5 * x[3]);
    });
    qvICCProfilePtr second = TwoLink(3, 3, 9, false, smooth);
    const auto tag = qvCountedPointerCast<qvICCLookupTableTag>(second->GetTag(kTwoA2B0));
    tag->SetMatrix(qvICCMatrix(0.9, 0.05, 0.05, 0.1, 0.8, 0.1, 0.0, 0.2, 0.8));
    // The curves get 1.0, 1.3 and 1.6, a different one per channel, so that swapped M curves
    // change the result.
    for (uint32_t c = 0; c < 3; ++c) tag->SetMCurve(c, qvICCCurveTag::Create(1.0 + 0.3 * c));
    for (uint32_t c = 0; c < 3; ++c) tag->SetOutputCurve(c, qvICCCurveTag::Create(0.8));
    const qvICCProfilePtr link = TwoBuild(first, second, 4, 2);

    const auto out = qvCountedPointerCast<const qvICCLookupTableTag>(link->GetTag(kTwoA2B0));
    // The second link's output curves must be absorbed by the table too. An exponent of 0.8 left
    // in the new link's output curve would turn 0.37 into about 0.45.
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_NEAR(out->GetOutputCurve(uint8_t(c))->Evaluate(0.37), 0.37, 1e-4) << c;
    qvDeviceLinkTransformation a(*first), b(*second), joined(*link);
    // The fixed seed makes the generator repeat the same sequence in each run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    qvDeviceCoord in(4), mid(3), expected(3), got(3);
    double worst = 0.0;
    for (int i = 0; i < 2000; ++i) {
        for (uint32_t c = 0; c < 4; ++c) in[c] = unit(random);
        // The reference runs the two links in turn, with `mid` carrying the three channels between
        // them; the joined link gets the same input in one step.
        a.DeviceToDevice(in, mid);
        b.DeviceToDevice(mid, expected);
        joined.DeviceToDevice(in, got);
        for (uint32_t c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(got[c] - expected[c]));
    }
    // One interpolated table cannot match two lookups with curves in between exactly, so the
    // largest error on any channel may reach just under 1 per cent of full scale.
    EXPECT_LT(worst, 0.01);
}

TEST(qvDeviceLinkBuilderfrom2DVLsTest, TheTableWalkAllocatesNothingPerNode) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocations are not counted here";
    // Only the table build is counted. Initialize has to come first, as it sets the grid points
    // from the quality, and its own allocations stay outside the count.
    const auto walk = [](uint32_t quality) {
        qvDeviceLinkBuilderfrom2DVLs builder;
        builder.SetDeviceLinks(TwoIdentity(4, false), TwoIdentity(4, true));
        qvDictionary settings;
        settings.AddSInt32("Quality", int32_t(quality));
        builder.SetParameters(settings);
        builder.Initialize(qvProgressFunctionPtr());
        return qvAllocationsOf([&] { builder.BuildConcatenatedA2B0(0x04200000u, qvProgressFunctionPtr()); });
    };
    // 10^4 and 17^4 nodes: the same allocations, all of them outside the walk.
    EXPECT_EQ(walk(0), walk(1));
}

}  // namespace
