// A whole CMYK printer profile with separated BToA tables, built once from
// the ghostscript default CMYK profile's AToB table at the low quality: the
// tables' layout, the ink limit at every node, the round trip through the
// new tables, the neutral axis and the build-information tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "Interpolation/qvLutBtoAInterpolator.h"
#include "ProfileBuilders/qvCMYKPrinterProfileBuilder.h"
#include "System/qvMemoryStream.h"
#include "qvTestSupport.h"

namespace {

// Builds a CMYK printer profile from the source profile's forward model and measures the result
// through its own tables. The build runs on first use and the tests share it read-only, so they
// can run in any order, and whichever comes first pays for the build. One test sums ink at the
// table nodes, one sends colours through the new BToA and back through the new AToB, and one reads
// the recorded settings.
qvICCProfilePtr CBLoad(const std::string& path) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << path;
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream->SetPosition(0);
    return qvICCProfile::Create(stream, false);
}

struct CBBuilt {
    qvForwardModelPtr model;
    qvICCProfilePtr profile;
    double seconds = 0.0;
    double tac = 3.0;
    // Member initialisers run before this body, so tac already holds 3.0 when it goes into the
    // options. The tests then compare against the same field, which keeps the requested and the
    // expected limit from drifting apart.
    CBBuilt() {
        const qvICCProfilePtr source = CBLoad("/usr/share/color/icc/ghostscript/default_cmyk.icc");
        model = qvForwardModelPtr(new qvLutAtoBForwardModel(*source, 3));
        qvCMYKPrinterProfileBuilder builder;
        builder.SetForwardModel(model);
        qvDictionary options;
        options.AddSInt32("ICCversion", 4);
        options.AddSInt32("Quality", 0);
        options.AddDouble("TAC", tac, false);
        // The smoothed minimum-distance mapping and no gamut tag keep the
        // build short; the default mapping is measured in the benchmark.
        options.AddSInt32("GamutMapping", 1);
        options.AddSInt32("BuildGamutTag", 0);
        builder.SetParameters(options);
        const auto start = std::chrono::steady_clock::now();
        profile = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// A function-local static is initialised at the first call only. If the constructor throws, the
// next caller tries the build again.
const CBBuilt& CBShared() {
    static const CBBuilt built;
    return built;
}

// The check is EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A
// caller that dereferences the result has to stop on an empty pointer itself.
qvICCLookupTableTagPtr CBTable(const qvICCProfilePtr& profile, const char (&sig)[5]) {
    const auto tag = qvCountedPointerCast<qvICCLookupTableTag>(profile->GetTag(qvICCSignature(sig)));
    EXPECT_FALSE(tag.IsEmpty()) << sig;
    return tag;
}

}  // namespace

TEST(qvCMYKPrinterBuild, TablesKeepTheInkLimit) {
    const CBBuilt& built = CBShared();
    std::printf("CMYK printer profile (21-point BToA tables, v4): %.2f s\n", built.seconds);
    for (const char* sig : {"B2A0", "B2A1", "B2A2"}) {
        // CBTable takes a reference to an array of exactly five characters, so the loop's pointer
        // is copied into one with its terminating zero.
        const char s[5] = {sig[0], sig[1], sig[2], sig[3], 0};
        const qvICCLookupTableTagPtr tag = CBTable(built.profile, s);
        ASSERT_FALSE(tag.IsEmpty());
        EXPECT_EQ(tag->GetTypeSignature(), qvICCLutBtoATag::kTypeSignature);
        EXPECT_EQ(tag->GetCLUT()->GetGridIndices().GetGridSizes(), std::vector<uint32_t>(3, 21));
        std::vector<double> v;
        tag->GetCLUT()->GetValues(v);
        double worst = 0.0;
        // Values lie four to a node, one for each ink, so 21 x 21 x 21 nodes give 37044 values.
        // The limit applies to the ink that leaves the tag, hence each value passes its output
        // curve before it is summed.
        for (size_t o = 0; o < v.size(); o += 4) {
            double sum = 0.0;
            for (uint8_t c = 0; c < 4; ++c) sum += tag->GetOutputCurve(c)->Evaluate(v[o + c]);
            worst = std::max(worst, sum);
        }
        EXPECT_LE(worst, built.tac + 0.001) << sig;
    }
}

TEST(qvCMYKPrinterBuild, BToAThenAToBReturnsTheColour) {
    const CBBuilt& built = CBShared();
    // In-gamut colours: the new AToB1 of CMYK within the ink limit.
    qvLutAtoBForwardModel forward(*built.profile, 1);
    qvLutBtoAInterpolator b2a(*CBTable(built.profile, "B2A1"));
    // The fixed seed repeats the same colours from run to run, so a changed error comes from the
    // code and not from the draw.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> errors;
    qvDeviceCoord device(4);
    std::vector<double> in(3), out(4);
    while (errors.size() < 300) {
        double sum = 0.0;
        for (uint32_t c = 0; c < 4; ++c) sum += device[c] = unit(random);
        // Inks summing above 2.9 are drawn again without counting towards the 300: 0.9 + 0.8 + 0.7
        // + 0.6 = 3.0 is rejected.
        if (sum > built.tac - 0.1) continue;
        qvLabTriple lab, back;
        forward.Evaluate(device, lab);
        in = {lab.L / 100.0, (lab.a + 128.0) / 255.0, (lab.b + 128.0) / 255.0};
        b2a.Interpolate(in, out);
        // The returned inks may differ from the drawn ones, since several CMYK mixes can give one
        // colour. Only the two Lab values are compared.
        for (uint32_t c = 0; c < 4; ++c) device[c] = out[c];
        forward.Evaluate(device, back);
        errors.push_back(qvDeltaE2000Distance().Distance(lab, back));
    }
    // The percentile and the maximum are read by position and need ascending order. With 300
    // errors the index is 297, leaving two larger ones above it.
    std::sort(errors.begin(), errors.end());
    double mean = 0.0;
    for (double e : errors) mean += e;
    mean /= errors.size();
    std::printf("BToA1 -> AToB1, 300 in-gamut colours: mean %.3f, p99 %.3f, max %.3f dE00\n", mean,
                errors[errors.size() * 99 / 100], errors.back());
    EXPECT_LE(mean, 0.5);
    EXPECT_LE(errors[errors.size() * 99 / 100], 2.0);

    // The neutral axis stays neutral, and black does not fall as L* falls.
    double previousK = -1.0, worstChroma = 0.0, worstDrop = 0.0;
    for (double L = 98.0; L >= 8.0; L -= 1.0) {
        in = {L / 100.0, 128.0 / 255.0, 128.0 / 255.0};
        b2a.Interpolate(in, out);
        for (uint32_t c = 0; c < 4; ++c) device[c] = out[c];
        qvLabTriple back;
        forward.Evaluate(device, back);
        worstChroma = std::max({worstChroma, std::fabs(back.a), std::fabs(back.b)});
        // The starting value of -1 skips the first step, which has no predecessor. Later steps
        // compare neighbours: black going from 0.40 to 0.39 is a drop of 0.01 and fails the limit
        // of 0.005, while a rise counts as nothing.
        if (previousK >= 0.0) worstDrop = std::max(worstDrop, previousK - out[3]);
        previousK = out[3];
    }
    std::printf("neutral axis: |a*|,|b*| at most %.3f, black falls at most %.4f\n", worstChroma, worstDrop);
    EXPECT_LE(worstChroma, 1.0);
    EXPECT_LE(worstDrop, 0.005);
}

TEST(qvCMYKPrinterBuild, BuildInformationRecordsTheSettings) {
    const CBBuilt& built = CBShared();
    qvDictionary record;
    ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*built.profile, qvProfileBuilder::kBuildInfoTag, record));
    double tac = 0.0;
    std::string version;
    EXPECT_EQ(record.GetDouble("TAC", tac), 0);
    EXPECT_EQ(tac, built.tac);
    EXPECT_EQ(record.GetString("Version", version), 0);
    EXPECT_EQ(version, "Auto 1.1.0.4561");
    EXPECT_TRUE(built.profile->HasTag(qvICCSignature("gamt")));
}
