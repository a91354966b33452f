// The printer profile builders on their AToB-only road, their placeholder
// BToA tables and gamut table, and the printer-profile building factory.
#include "ProfileBuilders/qvPrinterProfileBuilder.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvCMYKPrinterProfileBuilder.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "ProfileBuilders/qvPrinterProfileBuildingFactory.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvPath.h"
#include "qvTestSupport.h"

namespace {

// Keeps each percentage before testing for cancellation, so the report that triggers the throw is
// still the last entry in the list. Tests read the list to check order and range scaling, and set
// cancelAt to stop a build from inside its own progress call.
class PPRecorder : public qvProgressFunction {
public:
    void Update(const double& percent) override {
        reports.push_back(percent);
        // A negative cancelAt switches cancelling off. The comparison is "at or above", so 50.0
        // stops at the first report that reaches 50 even if no report equals it, while 100.0 lets
        // everything run until the final one.
        if (cancelAt >= 0.0 && percent >= cancelAt) throw qvCancelledException("stop here", QV_HERE);
    }
    std::vector<double> reports;
    double cancelAt = -1.0;
};

// The colorant list decides the channel count and so the device space: three colorants give a CMY
// model, four with black a CMYK model.
qvForwardModelPtr PPModel(std::vector<qvColorant> colorants) {
    return qvForwardModelPtr(new qvTestModel(colorants));
}

qvForwardModelPtr PPCMYK() { return PPModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}); }
qvForwardModelPtr PPCMY() { return PPModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}); }

// A model of any device space, for the factory's routing; never evaluated
// with success.
class PPSpaceModel : public qvForwardModel {
public:
    explicit PPSpaceModel(uint32_t space)
        : qvForwardModel(qvDeviceSpace::FromSignature(space), qvConnectSpace(qvICCSignature("Lab "))) {}
    // Fills in a neutral mid-lightness colour but reports failure, so a builder that went on to
    // sample this model would get no usable result. The routing cases must therefore end before
    // any evaluation matters.
    bool Evaluate(const qvDeviceCoord&, qvLabTriple& lab) override {
        lab = qvLabTriple{50.0, 0.0, 0.0};
        return false;
    }
};

// A mapping that moves every colour by a fixed a* shift.
class PPShift : public qvGamutMapping {
public:
    explicit PPShift(double shift) : shift_(shift) {}
    // The device coordinate is ignored and the call succeeds for every input. Since only a* moves,
    // the distance between input and output is the absolute shift itself, which lets the gamut
    // test predict its stored bytes by hand.
    bool Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) override {
        out = qvLabTriple{in.L, in.a + shift_, in.b};
        return true;
    }

private:
    double shift_;
};

// The table hands its values out as doubles, so they are scaled back to the 16-bit range and
// rounded rather than cut off. A stored 6372 could otherwise come back as 6371 through
// floating-point error.
std::vector<uint16_t> PPRaw16(const qvICCLookupTableTag& tag) {
    const qvICCConstLookupTablePtr table = tag.GetCLUT();
    std::vector<double> values;
    table->GetValues(values);
    std::vector<uint16_t> raw(values.size());
    for (size_t i = 0; i < values.size(); ++i) raw[i] = static_cast<uint16_t>(std::lround(values[i] * 65535.0));
    return raw;
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. If the cast fails the test is marked failed, but the caller still receives the
// empty pointer.
qvICCLookupTableTagPtr PPTable(const qvICCTagPtr& tag) {
    qvICCLookupTableTagPtr table = qvCountedPointerCast<qvICCLookupTableTag>(tag);
    EXPECT_FALSE(table.IsEmpty());
    return table;
}

// A builder on the CMY test model, initialised, ready for the table calls.
struct PPPrepared {
    qvPrinterProfileBuilder builder;
    // Follows the order the builder needs: model first, then options, then Initialize, which works
    // from both. The model defaults to CMY, and the four-channel cases pass their own.
    explicit PPPrepared(int32_t version, qvForwardModelPtr model = PPCMY()) {
        builder.SetForwardModel(model);
        qvDictionary options;
        options.AddSInt32("ICCversion", version);
        // Turns off every optional table, so Initialize has no separation work to do and the tests
        // can call single table functions directly with an empty separator and mapping.
        options.AddSInt32("AToBOnly", 1);
        builder.SetParameters(options);
        builder.Initialize(qvProgressFunctionPtr(new qvProgressFunction()));
    }
};

std::vector<uint8_t> PPBytes(const qvICCProfilePtr& profile) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    profile->Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    // Writing leaves the position at the end of the data, so the stream is rewound before it is
    // read into a buffer sized from its full length.
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

void PPRegisterTags() {
    // The initialiser of a function-local static runs once per process, so any number of tests can
    // call this and the default factory is still registered a single time.
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
}

qvICCProfilePtr PPRead(std::vector<uint8_t> bytes) {
    // The tag types must be known to the registry before a profile is parsed, so registration
    // comes first here instead of being left to each test.
    PPRegisterTags();
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Parsing starts at the current position, so the stream goes back to the header after the
    // write.
    stream->SetPosition(0);
    return qvICCProfile::Create(stream, false);
}

// Offsets of the tag directory by signature: linked tags share one.
uint32_t PPOffset(const qvICCProfile& profile, const char (&sig)[5]) {
    // The three vectors run in parallel: entry i of each describes the same tag. Equal offsets for
    // two signatures mean that both share one block of data in the file.
    std::vector<uint32_t> signatures, offsets, sizes;
    profile.GetTagDirectory(signatures, offsets, sizes);
    for (size_t i = 0; i < signatures.size(); ++i)
        if (signatures[i] == qvICCSignature(sig)) return offsets[i];
    // Marks the test as failed but carries on with offset 0. Two absent tags would then compare as
    // equal, yet the test still fails through this line.
    ADD_FAILURE() << "no tag " << sig;
    return 0;
}

// Packs four characters with the first in the highest byte, so "wtpt" becomes 0x77747074. It takes
// a run-time string, which lets tests loop over plain character pointers. The uint8_t casts stop a
// negative char from spreading its sign into the higher bytes. The string must hold at least four
// characters.
uint32_t PPSig(const std::string& s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// Kept at namespace scope because the LittleCMS error handler is a plain function pointer and
// cannot capture a local list. It outlives a single test, so a test must clear it before use.
std::vector<std::string> ppLcmsMessages;
void PPLcmsError(cmsContext, cmsUInt32Number, const char* text) { ppLcmsMessages.push_back(text); }

}  // namespace

// Checks how options become the six table switches. All start on, "AToBOnly" clears them, and a
// switch given explicitly with a valid 0 or 1 is honoured, as the gamut tag case shows. Values of
// another type or outside that pair leave the default alone.
TEST(qvPrinterProfileBuilder, OptionsSetTheBuildSwitches) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int32_t>> options;
        bool stringValue;  // "BuildPerceptualB2A" given as a string
        std::vector<bool> flags;  // perceptual A2B, saturation A2B, perceptual, colorimetric, saturation B2A, gamut
    };
    const std::vector<Case> cases = {
        {"nothing", {}, false, {true, true, true, true, true, true}},
        {"AToBOnly", {{"AToBOnly", 1}}, false, {false, false, false, false, false, false}},
        {"AToBOnly with the gamut tag", {{"AToBOnly", 1}, {"BuildGamutTag", 1}}, false,
         {false, false, false, false, false, true}},
        {"AToBOnly 0 counts as absent", {{"AToBOnly", 0}}, false, {true, true, true, true, true, true}},
        {"value 2 is ignored", {{"BuildPerceptualB2A", 2}}, false, {true, true, true, true, true, true}},
        {"a string is ignored", {}, true, {true, true, true, true, true, true}},
        {"single switches", {{"BuildSaturationA2B", 0}, {"BuildColorimetricB2A", 0}}, false,
         {true, false, true, false, true, true}},
    };
    for (const Case& c : cases) {
        qvPrinterProfileBuilder b;
        qvDictionary options;
        for (const auto& [key, value] : c.options) options.AddSInt32(key, value);
        // Stored under the same key as the integer switch, but as text. If the builder converted
        // strings, "0" would turn the perceptual BToA table off and the case would fail.
        if (c.stringValue) options.AddString("BuildPerceptualB2A", "0");
        b.SetParameters(options);
        // The order here must match the order of the flags in the case table, as the two vectors
        // are compared position by position.
        const std::vector<bool> flags = {b.m_BuildPerceptualA2B,   b.m_BuildSaturationA2B,   b.m_BuildPerceptualB2A,
                                         b.m_BuildColorimetricB2A, b.m_BuildSaturationB2A, b.m_BuildGamutTag};
        EXPECT_EQ(flags, c.flags) << c.name;
    }

    // "RestrictedGamutSurface": 0 and 1 take a copy of all options, 5 nothing;
    // the rest reaches the device builder ("Quality") and the caller's
    // dictionary is not changed.
    qvPrinterProfileBuilder b;
    EXPECT_EQ(b.m_Description, "printer.icc");
    EXPECT_EQ(b.m_Header.GetDeviceClass(), qvICCSignature("prtr"));
    EXPECT_EQ(b.m_Header.GetRenderingIntent(), 0u);
    qvDictionary options;
    options.AddSInt32("RestrictedGamutSurface", 5);
    b.SetParameters(options);
    EXPECT_TRUE(b.m_RestrictedGamutParameters.IsEmpty());
    // Replaces the 5 under the same key, and the same builder is then configured a second time.
    // This shows that the earlier ignored value leaves nothing behind that blocks a later valid
    // one.
    options.AddSInt32("RestrictedGamutSurface", 0);
    options.AddSInt32("AToBOnly", 1);
    options.AddSInt32("Quality", 0);
    options.AddSInt32("DiscontinuityRemovalMethod", 1);
    b.SetParameters(options);
    ASSERT_FALSE(b.m_RestrictedGamutParameters.IsEmpty());
    // The value 0 still makes the copy of the options; only the flag itself stays false. A filled
    // pointer therefore does not mean that the restricted surface is switched on.
    EXPECT_FALSE(b.m_RestrictedGamutSurface);
    EXPECT_TRUE(b.m_RestrictedGamutParameters->FindItem("AToBOnly"));
    EXPECT_EQ(b.m_DiscontinuityRemovalMethod, 1u);
    // Draft quality gives 21 grid points, which shows that "Quality" passed through the printer
    // builder to the level below.
    EXPECT_EQ(b.m_B2AGridPoints, 21u);
    EXPECT_TRUE(options.FindItem("AToBOnly"));
}

TEST(qvPrinterProfileBuilder, PlaceholderBToATables) {
    for (int32_t version : {2, 4}) {
        PPPrepared p(version);
        qvPrinterProfileBuilder& b = p.builder;
        bool no = false, yes = true;
        const qvCountedPointer<qvSeparator> none;
        const qvProgressFunctionPtr silent;

        // Three points whatever the grid size, even an even one: zeros in the
        // extended-range encoding (6425), white at -0.001 (6372).
        b.m_B2AGridPoints = 20;
        // The last argument selects the table size: false gives the three-point placeholder, true
        // a table on the configured grid. The mapping and separator are empty, so no real BToA
        // data can be computed in either case.
        const qvICCLookupTableTagPtr small = PPTable(b.BuildB2A(b.m_ColorimetricMapping, none, silent, no, no));
        // The profile version decides the tag type: version 4 writes a lutBtoA tag, version 2 a
        // lut16 tag. Both hold the same CLUT values, so the node checks below are shared.
        EXPECT_EQ(small->GetTypeSignature(), version == 4 ? qvICCLutBtoATag::kTypeSignature
                                                           : qvICCLut16Tag::kTypeSignature);
        EXPECT_EQ(small->GetCLUT()->GetGridIndices().GetGridSizes(), std::vector<uint32_t>(3, 3));
        const std::vector<uint16_t> raw = PPRaw16(*small);
        ASSERT_EQ(raw.size(), 27u * 3u);
        // The first input varies slowest, so node (2, 1, 1) has index (2 * 3 + 1) * 3 + 1 = 22.
        // That is the highest L* with both colour axes at their middle, the white point of the
        // table.
        for (size_t node = 0; node < 27; ++node)
            for (size_t c = 0; c < 3; ++c) EXPECT_EQ(raw[node * 3 + c], node == (2 * 3 + 1) * 3 + 1 ? 6372 : 6425);
        const qvICCConstCurveFunctionTagPtr out = small->GetOutputCurve(0);
        EXPECT_NEAR(out->Evaluate(0.3), 0.3, 1e-12);
        if (version == 2) {
            const auto lut16 = qvCountedPointerCast<const qvICCLut16Tag>(qvICCConstTagPtr(small));
            // Only the version 2 tag is checked for entry counts. Its output curve needs just two
            // entries, because an identity is fully described by its end points.
            EXPECT_EQ(lut16->GetInputEntries(), 515u);
            EXPECT_EQ(lut16->GetOutputEntries(), 2u);
        }

        // Full size: the odd-grid rule, then plain zeros; three channels have
        // no black node.
        EXPECT_EQ(Failure([&] { b.BuildB2A(b.m_ColorimetricMapping, none, silent, no, yes); }),
                  std::make_pair(27, std::string("B2A must have an odd number of grid points")));
        b.m_B2AGridPoints = 5;
        const std::vector<uint16_t> full = PPRaw16(*PPTable(b.BuildB2A(b.m_ColorimetricMapping, none, silent, no, yes)));
        ASSERT_EQ(full.size(), 125u * 3u);
        EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](uint16_t v) { return v == 0; }));

        // A Lab PCS is needed by every table, placeholders included.
        b.m_Header.SetPCS(qvICCSignature("XYZ "));
        EXPECT_EQ(Failure([&] { b.BuildB2A(b.m_ColorimetricMapping, none, silent, no, no); }),
                  std::make_pair(27, std::string("Printer profile creation only supports Lab PCS")));
    }

    // Four channels: the black node (0, mid, mid) holds 0.5, 0.5, 0.5, 1.0.
    PPPrepared p(4, PPCMYK());
    bool no = false, yes = true;
    p.builder.m_B2AGridPoints = 5;
    const std::vector<uint16_t> full = PPRaw16(
        *PPTable(p.builder.BuildB2A(p.builder.m_ColorimetricMapping, qvCountedPointer<qvSeparator>(),
                                    qvProgressFunctionPtr(), no, yes)));
    ASSERT_EQ(full.size(), 125u * 4u);
    // With five points per axis the middle index is 2, so the darkest neutral node is (0 * 5 + 2)
    // * 5 + 2 = 12. Its first three channels hold 0.5, which is 32767.5 in 16 bits and rounds to
    // 32768, and the fourth is full at 65535.
    const size_t black = (0 * 5 + 2) * 5 + 2;
    for (size_t node = 0; node < 125; ++node)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_EQ(full[node * 4 + c], node != black ? 0 : c < 3 ? 32768 : 65535) << node << " " << c;
}

// The mapping shifts every colour by a known amount, so the stored byte is the colour difference
// less five, held within 0 to 255. All nodes of one table should then carry the same value.
TEST(qvPrinterProfileBuilder, GamutTableHoldsTheColourDifferenceOverFive) {
    struct Case {
        double shift;
        double expected;  // stored byte of a node whose shift is not clipped at a* = 127
    };
    for (int32_t version : {2, 4}) {
        PPPrepared p(version);
        qvPrinterProfileBuilder& b = p.builder;
        b.m_B2AGridPoints = 4;  // used as given, even
        // Worked through: a shift of 3 or 5 is not above five and gives 0, a shift of 10 gives 10
        // - 5 = 5, and 300 gives 295, which is capped at 255.
        for (const Case& c : {Case{3.0, 0.0}, Case{5.0, 0.0}, Case{10.0, 5.0}, Case{300.0, 255.0}}) {
            const qvICCLookupTableTagPtr tag =
                PPTable(b.BuildGamutTable(qvCountedPointer<qvGamutMapping>(new PPShift(c.shift))));
            EXPECT_EQ(tag->GetTypeSignature(), version == 4 ? qvICCLutBtoATag::kTypeSignature
                                                            : qvICCLut8Tag::kTypeSignature);
            EXPECT_EQ(tag->GetNumOutputs(), 1u);
            // One byte per value, whichever tag type carries the table. This is why the values are
            // compared after scaling by 255.
            EXPECT_EQ(tag->GetCLUT()->GetPrecision(), 1u);
            EXPECT_EQ(tag->GetCLUT()->GetGridIndices().GetGridSizes(), std::vector<uint32_t>(3, 4));
            std::vector<double> values;
            tag->GetCLUT()->GetValues(values);
            for (double v : values) EXPECT_EQ(std::lround(v * 255.0), std::lround(c.expected)) << c.shift;
        }
        // Without a mapping: three points of zeros; identity curves of 256
        // entries in a lut8, two in a lutBtoA.
        const qvICCLookupTableTagPtr empty = PPTable(b.BuildGamutTable(qvCountedPointer<qvGamutMapping>()));
        EXPECT_EQ(empty->GetCLUT()->GetGridIndices().GetGridSizes(), std::vector<uint32_t>(3, 3));
        std::vector<double> values;
        empty->GetCLUT()->GetValues(values);
        EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; }));
        const auto curve = qvCountedPointerCast<const qvICCCurveTag>(empty->GetInputCurve(0));
        ASSERT_FALSE(curve.IsEmpty());
        EXPECT_EQ(curve->GetPointCount(), version == 4 ? 2u : 256u);
        // The last entry is index 1 in a two-entry curve and 255 in a 256-entry one. A value of
        // 1.0 there confirms that the identity reaches the full range.
        EXPECT_DOUBLE_EQ(curve->GetPoint(version == 4 ? 1 : 255), 1.0);
    }
}

// Initialize accepts or refuses a model by its discontinuity type together with the tables asked
// for. Type 2 fails even with "AToBOnly", type 1 passes only while A2B1 is the sole AToB table,
// and type 0 passes with all tables on.
TEST(qvPrinterProfileBuilder, InitializeRefusesDiscontinuities) {
    const std::string planar = "Printer profile creation with discontinuity only supports AToB1 tables";
    const std::string nonPlanar = "Printer profile creation of a non-planar discontinuous forward model";
    struct Case {
        uint32_t type;
        bool atobOnly;
        int32_t perceptualA2B;  // -1: not given
        std::pair<int32_t, std::string> expected;
    };
    for (const Case& c : {Case{2, true, -1, {23, nonPlanar}}, Case{1, true, -1, {0, ""}},
                          Case{1, true, 1, {23, planar}}, Case{0, false, -1, {0, ""}}}) {
        qvForwardModelPtr model = PPCMY();
        // Set on the model before Initialize runs, since that is the call whose checks are being
        // tested.
        model->m_DiscontinuityType = c.type;
        qvPrinterProfileBuilder b;
        b.SetForwardModel(model);
        qvDictionary options;
        if (c.atobOnly) options.AddSInt32("AToBOnly", 1);
        // Asks for one extra AToB table on top of "AToBOnly". For type 1 this alone turns a
        // successful call into error 23.
        if (c.perceptualA2B >= 0) options.AddSInt32("BuildPerceptualA2B", c.perceptualA2B);
        b.SetParameters(options);
        // An expected pair of 0 and an empty text stands for a call that finishes without
        // throwing, so accepted and refused models share one comparison.
        EXPECT_EQ(Failure([&] { b.Initialize(qvProgressFunctionPtr(new qvProgressFunction())); }), c.expected)
            << c.type;
        if (c.expected.first == 0) {
            EXPECT_EQ(b.m_Header.GetPCS(), qvICCSignature("Lab "));
            // Compares the pointers and not the contents: the builder must keep the very object it
            // was given, not a copy.
            EXPECT_EQ(b.m_SavedForwardModel.Get(), model.Get());
            // With every BToA switch off the separation model is the forward model itself.
            if (c.atobOnly) {
                EXPECT_EQ(b.m_SeparationModel.Get(), model.Get());
            }
        }
    }
}

// Folding puts the forward curve behind each existing input curve, so one new curve does the work
// of both. A sampled input keeps its own number of points, while a formula, which has none, is
// sampled at 256.
TEST(qvPrinterProfileBuilder, FoldCurvesKeepsTheSampleCount) {
    PPPrepared p(4);
    qvPrinterProfileBuilder& b = p.builder;
    // A forward curve x -> x^2 on every channel.
    std::vector<double> x(33), y(33);
    // The 33 points lie at i / 32, so 0.5 falls exactly on sample 16, where the square is 0.25.
    for (int i = 0; i < 33; ++i) {
        x[i] = i / 32.0;
        y[i] = x[i] * x[i];
    }
    for (int c = 0; c < 3; ++c)
        b.m_ForwardCurves.push_back(qvCountedPointer<qvCurve>(
            new qvCurve(true, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
    struct Case {
        qvICCCurveFunctionTagPtr input;
        uint32_t samples;
    };
    // An identity ramp, with its last sample at 4080 / 4080 = 1. Folding the square into an
    // identity should give back the square alone, so any other result at 0.5 comes from the
    // folding.
    std::vector<double> ramp(4081);
    for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = k / 4080.0;
    // Function type 0 with a gamma of 1 is also an identity, but it carries no samples whose
    // number could be kept.
    const qvICCCurveFunctionTagPtr parametric(qvICCParametricCurveTag::Create(0, std::vector<double>{1.0}));
    for (const Case& c : {Case{qvICCCurveTag::Create(ramp), 4081}, Case{parametric, 256}}) {
        qvICCLookupTableTagPtr tag = qvICCLutAtoBTag::Create(3, 3);
        for (uint32_t i = 0; i < 3; ++i) tag->SetInputCurve(i, c.input);
        b.FoldCurvesIntoInputCurves(tag);
        const auto folded = qvCountedPointerCast<const qvICCCurveTag>(tag->GetInputCurve(1));
        ASSERT_FALSE(folded.IsEmpty());
        EXPECT_EQ(folded->GetPointCount(), c.samples);
        // At 256 points, 0.5 lies between samples 127 and 128 and is interpolated, so the result
        // is close to 0.25 but not exact. The tolerance leaves room for that.
        EXPECT_NEAR(folded->Evaluate(0.5), 0.25, 1e-3);
    }
    // Four curves for a three-input table: nothing changes.
    b.m_ForwardCurves.push_back(b.m_ForwardCurves[0]);
    qvICCLookupTableTagPtr tag = qvICCLutAtoBTag::Create(3, 3);
    for (uint32_t i = 0; i < 3; ++i) tag->SetInputCurve(i, qvICCCurveTag::Create(ramp));
    b.FoldCurvesIntoInputCurves(tag);
    EXPECT_NEAR(tag->GetInputCurve(1)->Evaluate(0.5), 0.5, 1e-9);
}

// The factory's "AToBOnly" road for a three-colour model: one real AToB
// table, the others linked, placeholders for the BToA side and 'gamt'.
TEST(qvPrinterProfileBuilder, AToBOnlyProfileLayout) {
    qvDictionary options;
    options.AddSInt32("Quality", 0);
    options.AddSInt32("BuildPerceptualB2A", 1);  // "AToBOnly" wins over it
    const qvDictionary before(options);
    qvCountedPointer<PPRecorder> progress(new PPRecorder());
    const qvICCProfilePtr built = qvBuildPrinterProfile(PPCMY(), options, progress);
    EXPECT_EQ(progress->reports.front(), 0.0);
    EXPECT_EQ(progress->reports.back(), 100.0);
    // The factory and the builder both report into the same recorder. Sorted values show that the
    // builder's share is fitted between the factory's first 0 and last 100 without stepping back.
    EXPECT_TRUE(std::is_sorted(progress->reports.begin(), progress->reports.end()));
    // The factory settles the AToB-only mode and the version by itself, but must not write them
    // into the caller's dictionary. Otherwise a reused dictionary would carry one build's choices
    // into the next.
    EXPECT_FALSE(options.FindItem("AToBOnly"));
    EXPECT_FALSE(options.FindItem("ICCversion"));

    const std::vector<uint8_t> bytes = PPBytes(built);
    // The checks run on the profile read back from bytes, because shared tag data shows up as
    // equal offsets in the directory of a saved file.
    const qvICCProfilePtr profile = PPRead(bytes);
    const qvICCProfile& p = *profile;
    EXPECT_EQ(p.GetHeader().GetDeviceClass(), qvICCSignature("prtr"));
    EXPECT_EQ(p.GetHeader().GetColorSpace(), qvICCSignature("CMY "));
    EXPECT_EQ(p.GetHeader().GetPCS(), qvICCSignature("Lab "));
    // The major version sits in the top byte of the header field. The test model is no AToB table
    // and no version was asked for, so the factory's default of 4 applies.
    EXPECT_EQ(p.GetHeader().GetVersion() >> 24, 4u);
    std::vector<uint32_t> signatures;
    p.GetTagSignatures(signatures);
    for (const char* sig : {"wtpt", "cprt", "desc", "A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2", "gamt"})
        EXPECT_NE(std::find(signatures.begin(), signatures.end(), PPSig(sig)), signatures.end()) << sig;
    for (const char* sig : {"Tbld", "Tmch", "targ"})
        EXPECT_EQ(std::find(signatures.begin(), signatures.end(), PPSig(sig)), signatures.end()) << sig;
    EXPECT_EQ(PPOffset(p, "A2B0"), PPOffset(p, "A2B1"));
    EXPECT_EQ(PPOffset(p, "A2B2"), PPOffset(p, "A2B1"));
    EXPECT_EQ(PPOffset(p, "B2A2"), PPOffset(p, "B2A0"));
    // These two cannot share data: B2A1 is the three-point placeholder, while B2A0 is built on the
    // full grid.
    EXPECT_NE(PPOffset(p, "B2A0"), PPOffset(p, "B2A1"));
    // Reads the size of the first axis only, which is enough for tables with the same number of
    // points on every axis.
    const auto grid = [&](const char (&sig)[5]) {
        const auto tag = qvCountedPointerCast<const qvICCLookupTableTag>(p.GetTag(qvICCSignature(sig)));
        return tag->GetCLUT()->GetGridIndices().GetGridSizes()[0];
    };
    EXPECT_EQ(grid("A2B1"), 21u);  // draft grid for three channels
    EXPECT_EQ(grid("B2A1"), 3u);
    EXPECT_EQ(grid("B2A0"), 21u);  // full-size placeholder
    EXPECT_EQ(grid("gamt"), 3u);

    // LittleCMS opens it without a message, and the file survives a round trip.
    ppLcmsMessages.clear();
    // Installed before the profile is opened, so that complaints about the header or the tag
    // directory are caught as well.
    cmsSetLogErrorHandler(PPLcmsError);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(h, nullptr);
    // Opening a profile does not decode its tags; LittleCMS does that when a tag is read. Reading
    // each one in turn is what tests the tag contents.
    for (cmsInt32Number i = 0; i < cmsGetTagCount(h); ++i)
        EXPECT_NE(cmsReadTag(h, cmsGetTagSignature(h, static_cast<cmsUInt32Number>(i))), nullptr);
    cmsCloseProfile(h);
    // A null handler puts the library's default back, so later tests do not write into the list.
    cmsSetLogErrorHandler(nullptr);
    // The message after the check is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(ppLcmsMessages.empty()) << ppLcmsMessages.front();
    EXPECT_TRUE(PPBytes(PPRead(bytes)) == bytes);
}

TEST(qvCMYKPrinterProfileBuilder, ModelCheckAndInkLimits) {
    qvCMYKPrinterProfileBuilder b;
    EXPECT_TRUE(b.m_SmoothB2ATables);
    // A three-channel model is refused before it is stored, which is why the model pointer is
    // still empty afterwards. An empty pointer, by contrast, is accepted without an error.
    EXPECT_EQ(Failure([&] { b.SetForwardModel(PPCMY()); }),
              std::make_pair(27, std::string("Must be a CMYK forward model")));
    EXPECT_TRUE(b.m_ForwardModel.IsEmpty());
    EXPECT_NO_THROW(b.SetForwardModel(qvForwardModelPtr()));
    // Total ink is a sum of channel fractions, so four full channels make 4.0, the upper limit.
    // Values below 0.5, negative ones included, are raised to 0.5, and a value inside the range
    // such as 3.2 passes unchanged.
    for (const auto& [given, limited] : std::vector<std::pair<double, double>>{{5.0, 4.0}, {0.2, 0.5}, {-1.0, 0.5}, {3.2, 3.2}}) {
        qvCMYKPrinterProfileBuilder t;
        qvDictionary options;
        options.AddDouble("TAC", given, false);
        t.SetParameters(options);
        EXPECT_DOUBLE_EQ(t.m_ColorantSelectionSettings.TAC, limited) << given;
    }
}

// A CMYK model that is no AToB-table model: the inner AToB-only profile
// first (17 points per channel), the final BToA size from "Quality".
TEST(qvCMYKPrinterProfileBuilder, InnerProfileRoadAndPrivateTags) {
    const qvForwardModelPtr model = PPCMYK();
    qvCMYKPrinterProfileBuilder b;
    b.SetForwardModel(model);
    qvDictionary options;
    options.AddSInt32("AToBOnly", 1);
    options.AddSInt32("Quality", 0);
    options.AddDouble("TAC", 3.0, false);
    options.AddDouble("BlackMax", 0.8, false);
    // Only two limits are given for four channels. They apply to the first two, the third keeps
    // its full 1.0, and the fourth takes its limit from "BlackMax", which makes the maximum 0.9,
    // 0.95, 1.0, 0.8.
    options.AddDoubleList("ChannelLimits", std::vector<double>{0.9, 0.95}, false);
    options.AddDouble("BendPosition", 0.3, false);
    b.SetParameters(options);

    qvCountedPointer<PPRecorder> init(new PPRecorder());
    // Reports are scaled into this range before they reach the recorder, so 1 percent appears as
    // 0.02 and 100 percent as 2.0.
    init->m_RangeStart = 0.0;
    init->m_RangeEnd = 2.0;
    b.Initialize(init);
    // The values are deliberately not sorted: one early report of 0.02 is followed by a restart at
    // 0.0 and the end at 2.0. A check for rising values would fail here.
    EXPECT_EQ(init->reports, (std::vector<double>{0.02, 0.0, 2.0}));
    ASSERT_FALSE(b.m_DeviceBounds.IsEmpty());
    EXPECT_EQ(b.m_DeviceBounds->maximum, (std::vector<double>{0.9, 0.95, 1.0, 0.8}));
    EXPECT_DOUBLE_EQ(b.m_DeviceBounds->sumLimit, 3.0);
    EXPECT_NE(b.m_DeviceBounds->blackBendFlags, 0u);
    EXPECT_TRUE(b.m_Separator.IsEmpty());
    // The model given by the caller is not an AToB table, so Initialize swaps in a table model
    // read from the inner profile. The caller's own model comes back in Finish.
    EXPECT_NE(dynamic_cast<qvLutAtoBForwardModel*>(b.m_SavedForwardModel.Get()), nullptr);

    const qvICCProfilePtr profile = qvICCProfile::Create();
    // The header is completed during Initialize, so it is copied into the empty profile after that
    // call and before Build adds the tags.
    profile->SetHeader(b.m_Header);
    b.Build(profile, qvProgressFunctionPtr(new qvProgressFunction()));
    const qvICCProfile& p = *profile;
    const auto grid = [&](const char (&sig)[5]) {
        const auto tag = qvCountedPointerCast<const qvICCLookupTableTag>(p.GetTag(qvICCSignature(sig)));
        return tag->GetCLUT()->GetGridIndices().GetGridSizes()[0];
    };
    // The AToB size of 17 comes from the inner profile's grid, while the BToA size of 21 follows
    // the draft quality, so the two are independent.
    EXPECT_EQ(grid("A2B1"), 17u);
    EXPECT_EQ(grid("B2A0"), 21u);
    qvDictionary build;
    // Uses ASSERT because the lines below read from the dictionary and would say nothing useful if
    // the tag could not be decoded.
    ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(p, qvProfileBuilder::kBuildInfoTag, build));
    std::string version;
    // GetString reports success as 0, not as true.
    EXPECT_EQ(build.GetString("Version", version), 0);
    EXPECT_EQ(version, "Auto 1.1.0.4561");
    EXPECT_FALSE(build.FindItem("InkSpaceTAC"));
    EXPECT_TRUE(p.HasTag(qvProfileBuilder::kMachineInfoTag));

    // Finish restores the caller's forward model and drops what Initialize created, so the builder
    // does not keep the inner model or the ink limits after a run.
    b.Finish(qvProgressFunctionPtr(new qvProgressFunction()));
    EXPECT_EQ(b.m_ForwardModel.Get(), model.Get());
    EXPECT_TRUE(b.m_SeparationModel.IsEmpty());
    EXPECT_TRUE(b.m_DeviceBounds.IsEmpty());
    EXPECT_TRUE(b.m_OriginalForwardModel.IsEmpty());
}

TEST(qvPrinterProfileBuildingFactory, RoutingAndFailures) {
    const std::string unsupported = "Unsupported number of channels in forward model";
    struct Case {
        uint32_t space;
        std::pair<int32_t, std::string> expected;
    };
    // The first character of these signatures is the channel count in hexadecimal, so the cases
    // cover 2, 8 and 15 channels.
    const std::vector<Case> cases = {
        {qvICCSignature("2CLR"), {23, unsupported}},
        {qvICCSignature("8CLR"), {23, unsupported}},
        {qvICCSignature("FCLR"), {23, unsupported}},
    };
    for (const Case& c : cases) {
        qvCountedPointer<PPRecorder> progress(new PPRecorder());
        const qvForwardModelPtr model(new PPSpaceModel(c.space));
        EXPECT_EQ(Failure([&] { qvBuildPrinterProfile(model, qvDictionary(), progress); }), c.expected);
        // The opening report is sent before the model is examined, so a refused model still leaves
        // exactly one entry.
        EXPECT_EQ(progress->reports, std::vector<double>{0.0});
    }
    qvCountedPointer<PPRecorder> progress(new PPRecorder());
    // With a range of 10 to 20 the opening 0 percent arrives as 10. This shows that the factory
    // respects the caller's range even when it fails straight away.
    progress->m_RangeStart = 10.0;
    progress->m_RangeEnd = 20.0;
    EXPECT_EQ(Failure([&] { qvBuildPrinterProfile(qvForwardModelPtr(), qvDictionary(), progress); }),
              std::make_pair(27, std::string("No forward model specified")));
    EXPECT_EQ(progress->reports, std::vector<double>{10.0});

    // Cancelled inside the builder, or only at the factory's final 100: the
    // caller sees "Operation cancelled" and gets no profile.
    for (double cancelAt : {50.0, 100.0}) {
        qvCountedPointer<PPRecorder> cancelling(new PPRecorder());
        cancelling->cancelAt = cancelAt;
        qvDictionary options;
        options.AddSInt32("Quality", 0);
        // Stays empty because the exception leaves the lambda before the assignment happens. With
        // 100.0 the builder has already finished, and the caller still gets nothing.
        qvICCProfilePtr result;
        EXPECT_EQ(Failure([&] { result = qvBuildPrinterProfile(PPCMY(), options, cancelling); }),
                  std::make_pair(14, std::string("Operation cancelled")));
        EXPECT_TRUE(result.IsEmpty());
    }
}

TEST(qvPrinterProfileBuildingFactory, VersionFollowsAnAToBTableModel) {
    // An AToB-table model of each encoding, from the AToB-only profile of the
    // test model; "ICCversion" given by the caller wins.
    for (int32_t encoding : {2, 4}) {
        // The first build only supplies a table of a known encoding. Its profile is then the
        // source of the forward model for the second build, which is the one being tested.
        qvDictionary inner;
        inner.AddSInt32("ICCversion", encoding);
        inner.AddSInt32("Quality", 0);
        qvICCProfilePtr source;
        // No progress function: no reports, and the profile is built all the same.
        ASSERT_EQ(Failure([&] { source = qvBuildPrinterProfile(PPCMY(), inner, qvProgressFunctionPtr()); }).first, 0);
        const qvForwardModelPtr table(new qvLutAtoBForwardModel(*source, 1));
        // Here 0 stands for "no version given", and then the result follows the encoding of the
        // source. A source of version 2 with 4 requested gives 4, and without a request it gives
        // 2.
        for (int32_t given : {0, 2, 4}) {
            qvDictionary options;
            options.AddSInt32("Quality", 0);
            if (given != 0) options.AddSInt32("ICCversion", given);
            qvICCProfilePtr built;
            ASSERT_EQ(Failure([&] { built = qvBuildPrinterProfile(table, options, qvProgressFunctionPtr()); }).first, 0);
            const uint32_t expected = given != 0 ? given : encoding;
            EXPECT_EQ(built->GetHeader().GetVersion() >> 24, static_cast<uint32_t>(expected)) << encoding << given;
            // Checks again that the version chosen by the factory stays out of the caller's
            // options: the key is there only if the test put it there.
            EXPECT_EQ(options.FindItem("ICCversion"), given != 0);
        }
    }
}

// A perceptual AToB table asked for, with its inverse mapping already held
// and no perceptual BToA table: A2B0 is built on its own, its black scaled
// from the full-size placeholder B2A0 (black node 0.5, 0.5, 0.5, 1.0), and
// A2B2 links to it.
TEST(qvPrinterProfileBuilder, PerceptualAToBFromAHeldMapping) {
    qvPrinterProfileBuilder b;
    b.SetForwardModel(PPCMYK());
    qvDictionary options;
    options.AddSInt32("AToBOnly", 1);
    options.AddSInt32("BuildPerceptualA2B", 1);
    options.AddSInt32("Quality", 0);
    b.SetParameters(options);
    // Set by hand before the run, since no perceptual BToA table is requested that would supply
    // it. A shift of 0 changes no colour, so a difference between A2B0 and A2B1 comes from the
    // black scaling and not from the mapping.
    b.m_InversePerceptualMapping = qvCountedPointer<qvGamutMapping>(new PPShift(0.0));
    const qvICCProfilePtr built = qvRunProfileBuilder(&b, qvProgressFunctionPtr(new qvProgressFunction()));
    const qvICCProfilePtr profile = PPRead(PPBytes(built));
    const qvICCProfile& p = *profile;
    EXPECT_NE(PPOffset(p, "A2B0"), PPOffset(p, "A2B1"));
    EXPECT_EQ(PPOffset(p, "A2B2"), PPOffset(p, "A2B0"));
    // The darkest node moves darker in A2B0 than in the colorimetric table.
    const auto darkest = [&](const char (&sig)[5]) {
        const auto tag = qvCountedPointerCast<const qvICCLookupTableTag>(p.GetTag(qvICCSignature(sig)));
        std::vector<double> values;
        tag->GetCLUT()->GetValues(values);
        double L = 1.0;
        // Each node stores three values with lightness first, so a step of three visits only L*.
        // The encoded value rises with lightness, and the smallest one marks the darkest node.
        for (size_t i = 0; i < values.size(); i += 3) L = std::min(L, values[i]);
        return L;
    };
    EXPECT_LT(darkest("A2B0"), darkest("A2B1"));
    EXPECT_FALSE(b.m_InversePerceptualMapping.IsEmpty());  // kept after Finish
}

// The AToB tables of a CMYK profile on the AToB tables of the ghostscript
// CMYK profile, dealt to one worker and to four: the same bytes once both
// carry one creation date, and the profile loads and saves back unchanged.
// (The separated profile's reload and worker checks run in the printer
// profile benchmark, on its full builds.)
TEST(qvCMYKPrinterProfileBuilder, ProfileBytesHoldAcrossWorkersAndReload) {
    const char* const source = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    // The test depends on a profile installed on the system, so it is skipped where that file does
    // not exist instead of failing.
    if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " is not installed";
    PPRegisterTags();
    const qvICCProfilePtr cmyk = qvICCProfile::Create(qvFileStream::Open(qvPath(source)), false);
    const qvForwardModelPtr model(new qvLutAtoBForwardModel(*cmyk, 3));
    // Builds the same profile with a given number of workers. Model and options are the same in
    // both runs, so the worker count is the only setting that differs.
    const auto build = [&](int32_t workers) {
        qvSetDeviceProfileProcessorCount(workers);
        qvCMYKPrinterProfileBuilder b;
        b.SetForwardModel(model);
        qvDictionary options;
        options.AddSInt32("Quality", 0);
        options.AddSInt32("ICCversion", 4);
        options.AddSInt32("AToBOnly", 1);
        b.SetParameters(options);
        const qvICCProfilePtr profile = qvRunProfileBuilder(&b, qvProgressFunctionPtr(new qvProgressFunction()));
        // The worker count is set through a free function and outlives the builder, so it is put
        // back to -1 before returning. Otherwise later tests would run with the count of the last
        // build.
        qvSetDeviceProfileProcessorCount(-1);
        return profile;
    };
    const qvICCProfilePtr one = build(1);
    const std::vector<uint8_t> bytes = PPBytes(one);
    const qvICCProfilePtr four = build(4);
    // The header records the creation time, which can differ between two builds made one after the
    // other. Copying it over leaves only differences caused by how the work was split.
    four->GetHeader().SetDateTime(one->GetHeader().GetDateTime());
    // Compares whole byte vectors, so a single differing table value, tag order or padding byte
    // would be noticed.
    EXPECT_TRUE(PPBytes(four) == bytes);
    EXPECT_TRUE(PPBytes(PPRead(bytes)) == bytes);
}
