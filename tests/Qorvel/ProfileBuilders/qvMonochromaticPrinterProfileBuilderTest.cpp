// The printer profiles of one-colorant processes, read back by LittleCMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvMonochromaticPrinterProfileBuilder.h"
#include "ProfileBuilders/qvPrinterProfileBuildingFactory.h"
#include "Separators/qvMonochromaticSeparator.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvPath.h"
#include "MonoProfileOracle.h"
#include "qvTestSupport.h"

namespace {

// Every call makes a new model, so a test that changes or keeps one does not affect the others.
qvForwardModelPtr MonoPPTestBlack() { return qvForwardModelPtr(new qvTestModel({qvColorantBlack})); }

// A builder taken through its set-up with the options.
struct MonoPPSetUp {
    // Left initialized but not finished, so that a test can look at the bounds and the separator.
    // The caller has to run Finish itself, which empties both.
    qvMonochromaticPrinterProfileBuilder builder;
    MonoPPSetUp(const qvForwardModelPtr& model, const qvDictionary& options) {
        builder.SetForwardModel(model);
        builder.SetParameters(options);
        builder.Initialize(qvProgressFunctionPtr(new qvProgressFunction()));
    }
};

TEST(qvMonochromaticPrinterProfileBuilder, ModelsInkLimitsAndBounds) {
    for (uint32_t space : {qvICCSignature("RGB "), qvICCSignature("CMYK"), qvICCSignature("5CLR"),
                           qvICCSignature("2CLR")}) {
        qvMonochromaticPrinterProfileBuilder b;
        const qvForwardModelPtr model(new qvTestModel({qvColorantBlack}));
        b.SetForwardModel(model);
        qvForwardModelPtr other(new qvTestModel({qvColorantCyan, qvColorantMagenta}));
        // The two-ink model is relabelled with each signature in turn, so the refusal is tried for
        // several device spaces, down to one with just two channels.
        other->m_DeviceSpace = qvDeviceSpace::FromSignature(space);
        EXPECT_EQ(Failure([&] { b.SetForwardModel(other); }),
                  std::make_pair(27, std::string("Must be a single channel forward model")));
        // A refused model must leave the earlier one in place, so the builder stays usable after
        // the error.
        EXPECT_EQ(b.m_ForwardModel.Get(), model.Get());
        // An empty pointer is not refused as a model with too many channels: the code is 0 instead
        // of 27.
        EXPECT_EQ(Failure([&] { b.SetForwardModel(qvForwardModelPtr()); }).first, 0);
    }

    // The channel maximum and the sum limit are kept apart because the two options act
    // differently. A TAC of 0.8 lowers both to 0.8, while a channel limit of 0.9 under a TAC of
    // 1.0 lowers the maximum alone. A TAC of 0.2 or -3 is raised to 0.5.
    struct Case {
        const char* what;
        double tac;           // < 0: no "TAC" option
        double channelLimit;  // < 0: no "ChannelLimits" option
        int32_t atobOnly;
        double maximum, sum;
        bool separator;
    };
    const Case cases[] = {
        {"no TAC", -1, -1, 0, 1.0, 1.0, true},        {"TAC 0.8", 0.8, -1, 0, 0.8, 0.8, true},
        {"TAC 0.2", 0.2, -1, 0, 0.5, 0.5, true},      {"TAC -3", -3.0, -1, 0, 0.5, 0.5, true},
        {"limit 0.9", 1.0, 0.9, 0, 0.9, 1.0, true},   {"AToBOnly", -1, -1, 1, 1.0, 1.0, false},
    };
    // The AToB grid of one channel: 99 points in draft quality, else 129.
    for (const auto& [quality, grid] : {std::pair<int32_t, uint32_t>{0, 99}, {1, 129}}) {
        // SetParameters alone settles the AToB grid size, so this check needs no Initialize.
        qvMonochromaticPrinterProfileBuilder b;
        b.SetForwardModel(MonoPPTestBlack());
        qvDictionary options;
        options.AddSInt32("Quality", quality);
        b.SetParameters(options);
        EXPECT_EQ(b.m_A2BGridPoints, grid);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvDictionary options;
        // Only exactly -1 leaves the option out. The -3 row does pass its negative TAC to the
        // builder, which is how the lower clamp to 0.5 is reached.
        if (c.tac != -1.0) options.AddDouble("TAC", c.tac, false);
        if (c.channelLimit >= 0.0) options.AddDoubleList("ChannelLimits", std::vector<double>{c.channelLimit}, false);
        if (c.atobOnly) options.AddSInt32("AToBOnly", 1);
        MonoPPSetUp s(MonoPPTestBlack(), options);
        ASSERT_FALSE(s.builder.m_DeviceBounds.IsEmpty());
        EXPECT_EQ(s.builder.m_DeviceBounds->minimum, std::vector<double>{0.0});
        EXPECT_EQ(s.builder.m_DeviceBounds->maximum, std::vector<double>{c.maximum});
        EXPECT_EQ(s.builder.m_DeviceBounds->sumLimit, c.sum);
        EXPECT_EQ(s.builder.m_ColorantSelectionSettings.TAC, c.sum);
        // The separator serves the BToA tables, so a build limited to AToB must come through
        // Initialize without one.
        EXPECT_EQ(s.builder.m_Separator.IsEmpty(), !c.separator);
        if (c.separator) {
            // This pointer does not own the separator. It must not be used after the Finish call
            // below, which makes the builder drop its reference.
            const auto* sep = dynamic_cast<const qvMonochromaticSeparator*>(s.builder.m_Separator.Get());
            ASSERT_NE(sep, nullptr);
            EXPECT_EQ(sep->GetLowerBound(), 0.0);
            EXPECT_EQ(sep->GetUpperBound(), c.maximum);
        }
        s.builder.Finish(qvProgressFunctionPtr(new qvProgressFunction()));
        EXPECT_TRUE(s.builder.m_Separator.IsEmpty());
        EXPECT_TRUE(s.builder.m_DeviceBounds.IsEmpty());
    }
}

// The BToA tables on a coarse grid keep the test quick; the benchmark reads
// the full-size profiles.
MonoProfileFigures MonoPPMeasure(const qvForwardModelPtr& model, const qvDictionary& options, const char* name,
                                 uint32_t& atobGrid) {
    // Builds a whole profile, checks the tags and build information that must be present, then
    // leaves the colour measurements to MonoProfileMeasure. The expectations here do not stop the
    // run, so the figures are returned even when one of them fails.
    qvMonochromaticPrinterProfileBuilder builder;
    builder.SetForwardModel(model);
    builder.SetParameters(options);
    // This comes after SetParameters, which chooses grid sizes from the quality, so that the small
    // grid is the last value set before the build. Nine points per axis mean 9 * 9 * 9 = 729 nodes
    // to separate.
    builder.m_B2AGridPoints = 9;
    const qvICCProfilePtr built = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
    const auto a2b1 = qvCountedPointerCast<const qvICCLookupTableTag>(built->GetTag(qvICCSignature("A2B1")));
    // A missing A2B1 tag is reported as grid 0, which fails the caller's comparison with 129
    // instead of dereferencing an empty pointer.
    atobGrid = a2b1.IsEmpty() ? 0 : a2b1->GetCLUT()->GetGridIndices().GetGridSizes()[0];
    EXPECT_TRUE(built->HasTag(qvICCSignature("B2A1")));
    EXPECT_TRUE(built->HasTag(qvICCSignature("Tmch")));
    qvDictionary build;
    EXPECT_TRUE(qvProfileBuilder::GetDictionaryTag(*built, qvProfileBuilder::kBuildInfoTag, build));
    std::string version;
    EXPECT_EQ(build.GetString("Version", version), 0);
    EXPECT_EQ(version, "Auto 1.1.0.4561");
    // CyanMagentaBalance belongs to this list, whereas the N-colour builder's test expects that
    // key to be absent from its build information.
    for (const char* key : {"TAC", "BlackMax", "Brightness", "CyanMagentaBalance", "GamutMapping"})
        EXPECT_TRUE(build.FindItem(key)) << key;
    const MonoProfileFigures f = MonoProfileMeasure(model, built);
    EXPECT_TRUE(f.read);
    // The kTRC error is a fraction of full scale; multiplying by 65535 shows it in steps of a
    // 16-bit curve entry.
    std::printf("%s: AToB1 max %.4f dE00, BToA1->AToB1 mean %.4f max %.4f, kTRC max %.2f/65535, grid %u\n", name,
                f.atobMax, f.roundMean, f.roundMax, f.trcMax * 65535.0, atobGrid);
    return f;
}

TEST(qvMonochromaticPrinterProfileBuilder, ProfilesAgainstLittleCMS) {
    struct Case {
        const char* name;
        qvForwardModelPtr model;
        int32_t quality;
        uint32_t grid;
    };
    // A model that cannot be obtained comes back empty and its row is left out. On a machine with
    // none of them the list stays empty and the test passes without measuring anything.
    std::vector<Case> cases;
    if (const qvForwardModelPtr grey = MonoProfileGreyCIEL(); !grey.IsEmpty())
        cases.push_back({"Gray-CIE_L", grey, 1, 129});
    if (const qvForwardModelPtr black = MonoProfileFograBlack(); !black.IsEmpty())
        cases.push_back({"FOGRA39L black", black, 1, 129});
    // The forward-model factory's model of the same profile (connecting through Lab).
    if (const qvForwardModelPtr grey = MonoProfileFactoryModel("/usr/share/color/icc/Gray-CIE_L.icc"); !grey.IsEmpty())
        cases.push_back({"Gray-CIE_L factory model", grey, 1, 129});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDictionary options;
        options.AddSInt32("Quality", c.quality);
        uint32_t grid = 0;
        const MonoProfileFigures f = MonoPPMeasure(c.model, options, c.name, grid);
        EXPECT_EQ(grid, c.grid);
        // The lower bound matters, because a negative figure would otherwise slip through the
        // upper bound at the end of this block.
        EXPECT_GE(f.trcMax, 0.0);
        EXPECT_LE(f.atobMax, 0.05);
        // The round trip has a tight bound on its mean and a looser one on its maximum, so a few
        // poor colours are tolerated but a general drift is not.
        EXPECT_LE(f.roundMean, 0.2);
        EXPECT_LE(f.roundMax, 1.0);
        EXPECT_LE(f.trcMax, 2.0 / 65535.0);
    }
}

// The bytes of small profiles (date fixed, host details left out), as the
// builder wrote them before its repeated work was shared: reuse must not
// change a single bit.
TEST(qvMonochromaticPrinterProfileBuilder, ProfileBytesArePinned) {
    struct Case {
        const char* name;
        qvForwardModelPtr model;
        int32_t quality;
        uint64_t hash;
    };
    // Both quality rows of a process share one model object, so building from it must not alter
    // it, or the second hash would change.
    const qvForwardModelPtr black = MonoPPTestBlack();
    const qvForwardModelPtr fogra = MonoProfileFograBlack();
    const qvForwardModelPtr grey = MonoProfileGreyCIEL();
    const std::vector<Case> cases = {
        {"test black", black, 0, 0xf72bb501f35f30f8ull},
        {"test black", black, 1, 0x0ed09d8c71e92b3aull},
        {"FOGRA39L black", fogra, 0, 0x0e041410317b6a28ull},
        {"FOGRA39L black", fogra, 1, 0x13ae241e4f469145ull},
        {"Gray-CIE_L", grey, 0, 0x1a60f0d407b124feull},
        {"Gray-CIE_L", grey, 1, 0x49a7aad3170efdfcull},
    };
    for (const Case& c : cases) {
        // The test black is always present; the other two models may be empty, and their rows are
        // then skipped.
        if (c.model.IsEmpty()) continue;
        SCOPED_TRACE(testing::Message() << c.name << " at quality " << c.quality);
        qvMonochromaticPrinterProfileBuilder builder;
        builder.SetForwardModel(c.model);
        qvDictionary options;
        options.AddSInt32("Quality", c.quality);
        builder.SetParameters(options);
        builder.m_B2AGridPoints = 9;
        const qvICCProfilePtr built = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
        // The creation time and the machine tag differ between runs and hosts. Both have to be
        // neutralized before Save, or the hash would never repeat.
        built->GetHeader().SetDateTime(qvICCDateTime(2000, 1, 1, 0, 0, 0));
        built->RemoveTag(qvProfileBuilder::kMachineInfoTag);
        qvMemoryStreamPtr out = qvMemoryStream::Create();
        built->Save(out);
        std::vector<uint8_t> bytes(out->GetLength());
        // Reading starts at the stream's current position, so it is set back to the first byte of
        // the saved profile.
        out->SetPosition(0);
        out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
        // The byte is mixed in before the multiplication, and the product wraps modulo 2^64, which
        // is well defined for an unsigned type. Swapping the two steps would give a different hash
        // and invalidate all the pinned values.
        for (const uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ull;
        // On a mismatch the computed hash is printed in hexadecimal, the same form as in the table
        // above.
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}

}  // namespace
