// The profile modifier: a colorant added to a device link and a link's white
// removed, on small links made here (lut16 and lutAtoB tables), against the
// closed forms of the new values.
#include "ProfileBuilders/qvProfileModifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "System/qvMemoryStream.h"
#include "Qorvel/ICC/qvICCTagBytes.h"
#include "qvTestSupport.h"

namespace {

constexpr uint32_t kA2B0 = qvICCSignature("A2B0");

// node is the position of a grid node in storage order, starting from the node whose inputs are
// all zero, and not a set of grid coordinates. Node 0 is therefore the link's white when the
// source channels are inks.
typedef std::function<uint16_t(uint64_t node, uint32_t channel)> ModValues;

// The output curve of every channel: identity (no points), a gamma value, a
// 256-point table of x^gamma, or a 'para' curve of type 0 (x^gamma; with
// gamma 1 the identity as LittleCMS writes it, in a table whose input curves
// are such identities too).
enum class ModCurve { Identity, Gamma, Table, Parametric };

// The gamma is ignored for Identity. Gamma stores the exponent itself, while Table stores 256
// samples, so values between two samples are interpolated and differ slightly from x^gamma. That
// difference is why the table cases further down need a wider tolerance.
qvICCCurveFunctionTagPtr ModOutputCurve(ModCurve kind, double gamma) {
    if (kind == ModCurve::Identity) return qvICCCurveTag::Create();
    if (kind == ModCurve::Gamma) return qvICCCurveTag::Create(gamma);
    if (kind == ModCurve::Parametric) return qvICCParametricCurveTag::Create(0, {gamma});
    std::vector<double> points(256);
    for (int k = 0; k < 256; ++k) points[k] = std::pow(k / 255.0, gamma);
    return qvICCCurveTag::Create(points);
}

// count must be at least 2, because the last index is the divisor. ModRamp(2) gives {0, 1}, the
// shortest table that is still an identity.
std::vector<double> ModRamp(uint32_t count) {
    std::vector<double> points(count);
    for (uint32_t k = 0; k < count; ++k) points[k] = double(k) / double(count - 1);
    return points;
}

// A grid of g points per input, its values from the function.
qvICCLookupTablePtr ModGrid(uint32_t m, uint32_t n, uint32_t g, const ModValues& values) {
    qvICCLookupTablePtr grid = qvICCLookupTable::Create(uint8_t(m), uint8_t(n), uint8_t(g), 2);
    // The pointer starts at the all-zero node and the loop below runs through the whole block in
    // sequence, with the n channel values of one node side by side.
    uint16_t* v = grid->GetGridPointData16(std::vector<uint32_t>(m, 0));
    // The value count covers channels as well as nodes. With 4 inputs, 4 outputs and 5 points it
    // is 2500, which gives 625 nodes.
    const uint64_t nodes = grid->GetValueCount() / n;
    for (uint64_t u = 0; u < nodes; ++u)
        for (uint32_t j = 0; j < n; ++j) *v++ = values(u, j);
    return grid;
}

// A device link from space to pcs with a 'desc' before and a 'Tbld' after
// its 'A2B0'.
uint32_t ModSig(const char* s) {
    // Packs the characters with the first in the top byte, so "CMYK" becomes 0x434D594B. The
    // string must have four characters, so a shorter name carries its padding space, as in "CMY ".
    // Going through uint8_t keeps a character above 0x7F from spreading its sign into the higher
    // bytes.
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Sets the header, then the tags in a fixed order, so that a test can tell whether a modifier kept
// the place of the table among its neighbours. The source space and m, and likewise the pcs and n,
// are passed separately and have to agree. The defaults give a link whose curves are all
// identities, so its output is the grid's interpolated value.
qvICCProfilePtr ModLink(const char* space, const char* pcs, uint32_t m, uint32_t n, uint32_t g, bool lut16,
                        const ModValues& values, ModCurve curve = ModCurve::Identity, double gamma = 1.0) {
    qvICCProfilePtr profile = qvICCProfile::Create();
    qvICCProfileHeader header;
    header.SetDeviceClass(qvICCSignature("link"));
    header.SetColorSpace(ModSig(space));
    header.SetPCS(ModSig(pcs));
    // The version follows the table type: 2.1 for the lut16 tag and 4.2 for the lutAtoB tag, which
    // came with version 4 of the ICC format.
    header.SetVersion(lut16 ? 0x02100000u : 0x04200000u);
    header.SetMagicNumber(qvICCSignature("acsp"));
    profile->SetHeader(header);
    profile->SetTag(qvICCSignature("desc"), qvICCTextTag::Create("a link"));
    qvICCLookupTableTagPtr tag;
    if (lut16) {
        // The 256 here is the number of output table entries, so the output curves set below have
        // 256 points too. The input curves get by with two.
        tag = qvICCLut16Tag::Create(uint8_t(m), uint8_t(n), uint8_t(g), 2, 256);
        for (uint32_t i = 0; i < m; ++i) tag->SetInputCurve(i, qvICCCurveTag::Create(ModRamp(2)));
        // An lut16 holds its curves as sampled tables, so a kind other than Identity ends up as
        // the 256-point table of x^gamma, even when Gamma or Parametric was asked for.
        for (uint32_t j = 0; j < n; ++j)
            tag->SetOutputCurve(j, curve == ModCurve::Identity ? qvICCCurveTag::Create(ModRamp(256))
                                                               : ModOutputCurve(ModCurve::Table, gamma));
    } else {
        tag = qvICCLutAtoBTag::Create(uint8_t(m), uint8_t(n));
        // The gamma argument shapes the output curves alone. Input curves remain identities in
        // both branches, so a grid node is reached at exactly its own device value.
        for (uint32_t i = 0; i < m; ++i)
            tag->SetInputCurve(i, curve == ModCurve::Parametric ? ModOutputCurve(curve, 1.0) : qvICCCurveTag::Create());
        for (uint32_t j = 0; j < n; ++j) tag->SetOutputCurve(j, ModOutputCurve(curve, gamma));
    }
    tag->SetCLUT(ModGrid(m, n, g, values));
    profile->SetTag(kA2B0, tag);
    profile->SetTag(qvICCSignature("Tbld"), qvICCTextTag::Create("built here"));
    return profile;
}

// Any value that differs between nodes and channels.
uint16_t ModPattern(uint64_t u, uint32_t j) { return uint16_t((u * 7919u + j * 104729u + 311u) % 65536u); }

qvCountedPointer<const qvICCLookupTableTag> ModTable(const qvICCProfilePtr& p) {
    return qvCountedPointerCast<const qvICCLookupTableTag>(p->GetTag(kA2B0));
}

// The result points into the grid held by the profile, so the profile has to outlive it. Channel j
// of node u is at u * n + j, where n is the output count of that profile, which is 5 rather than 4
// after a colorant was added to CMYK.
const uint16_t* ModValuesOf(const qvICCProfilePtr& p, uint32_t m) {
    return ModTable(p)->GetCLUT()->GetGridPointData16(std::vector<uint32_t>(m, 0));
}

// Checks the table, the header and the tag list of the result, and also that the source link keeps
// its own PCS, since the modifier must work on a copy.
TEST(qvProfileModifierTest, AddColorantKeepsTheChannelsAndAddsTheAmount) {
    struct Case {
        bool lut16;
        double amount;
        uint16_t expected;
    };
    // The expected code is the amount times 65535, rounded to nearest: 0.5 gives 32767.5 and so
    // 32768, and 0.25 gives 16383.75 and so 16384. With four inputs this same code stands at each
    // node.
    for (const Case& c : {Case{true, 0.0, 0}, Case{true, 0.5, 32768}, Case{true, 1.0, 65535}, Case{false, 0.0, 0},
                          Case{false, 0.5, 32768}, Case{false, 1.0, 65535}, Case{false, 0.25, 16384}}) {
        SCOPED_TRACE(std::string(c.lut16 ? "lut16 " : "AToB ") + std::to_string(c.amount));
        const qvICCProfilePtr source = ModLink("CMYK", "CMYK", 4, 4, 5, c.lut16, ModPattern);
        const qvICCProfilePtr added = qvProfileModifier::AddColorant(source, c.amount);
        EXPECT_EQ(added->GetHeader().GetPCS(), qvICCSignature("5CLR"));
        EXPECT_EQ(added->GetHeader().GetColorSpace(), qvICCSignature("CMYK"));
        EXPECT_EQ(source->GetHeader().GetPCS(), qvICCSignature("CMYK"));
        const auto table = ModTable(added);
        ASSERT_EQ(table->GetNumInputs(), 4);
        ASSERT_EQ(table->GetNumOutputs(), 5);
        const qvCountedPointer<const qvICCCurveTag> curve =
            qvCountedPointerCast<const qvICCCurveTag>(table->GetOutputCurve(4));
        ASSERT_FALSE(curve.IsEmpty());
        // The new curve takes the form of its neighbours. In an lut16 the output tables share one
        // length, so it has 256 entries, while in a lutAtoB it is the identity without points.
        EXPECT_EQ(curve->GetPointCount(), c.lut16 ? 256u : 0u);
        EXPECT_DOUBLE_EQ(curve->Evaluate(0.3), 0.3);
        const uint16_t* before = ModValuesOf(source, 4);
        const uint16_t* after = ModValuesOf(added, 4);
        // 625 is 5^4, the nodes of a 5-point grid on four inputs. The old values are read with a
        // stride of 4 and the new ones with a stride of 5, the added channel being last in each
        // node.
        for (uint64_t u = 0; u < 625; ++u) {
            for (uint32_t j = 0; j < 4; ++j) ASSERT_EQ(after[u * 5 + j], before[u * 4 + j]) << u;
            ASSERT_EQ(after[u * 5 + 4], c.expected) << u;
        }
        std::vector<uint32_t> order, sourceOrder;
        added->GetTagSignatures(order);
        source->GetTagSignatures(sourceOrder);
        // Compared without sorting, so the changed table must also keep its place between 'desc'
        // and 'Tbld'.
        EXPECT_EQ(order, sourceOrder);
        EXPECT_EQ(qvCountedPointerCast<const qvICCTextTag>(added->GetTag(qvICCSignature("Tbld")))->GetString(),
                  "built here");
    }
}

TEST(qvProfileModifierTest, AddColorantRampsAlongAOneChannelSource) {
    // With one input the new channel follows that input instead of being constant: node u of 17
    // holds u / 16 of the amount. Node 1 is 4095.94, stored as 4096, and node 9 is 36863.44,
    // stored as 36863, so the steps are not all equal.
    const std::vector<uint16_t> ramp = {0,     4096,  8192,  12288, 16384, 20480, 24576, 28672, 32768,
                                        36863, 40959, 45055, 49151, 53247, 57343, 61439, 65535};
    for (bool lut16 : {true, false}) {
        for (const char* space : {"GRAY", "1CLR"}) {
            SCOPED_TRACE(std::string(space) + (lut16 ? " lut16" : " AToB"));
            const qvICCProfilePtr source = ModLink(space, "CMYK", 1, 4, 17, lut16, ModPattern);
            const qvICCProfilePtr added = qvProfileModifier::AddColorant(source, 1.0);
            const uint16_t* v = ModValuesOf(added, 1);
            for (uint32_t u = 0; u < 17; ++u) EXPECT_EQ(v[u * 5 + 4], ramp[u]) << u;
        }
    }
}

TEST(qvProfileModifierTest, AddColorantStepsThroughTheDestinations) {
    struct Case {
        const char* source;
        const char* pcs;
        uint32_t m, n;
        int32_t code;
        const char* result;
    };
    // The channel counts match the space names in each row, which leaves the spaces as the reason
    // for a refusal. A result may have at most seven colorants, so 7CLR cannot grow, and a
    // four-channel destination is taken as CMYK but not as 4CLR.
    const Case cases[] = {
        {"CMYK", "5CLR", 4, 5, 0, "6CLR"},   {"CMY ", "6CLR", 3, 6, 0, "7CLR"},
        {"CMYK", "7CLR", 4, 7, 121006, ""},  {"CMYK", "4CLR", 4, 4, 121006, ""},
        {"CMYK", "Lab ", 4, 3, 121006, ""},  {"RGB ", "CMYK", 3, 4, 121006, ""},
        {"2CLR", "CMYK", 2, 4, 121006, ""},  {"XYZ ", "CMYK", 3, 4, 121006, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.pcs);
        const qvICCProfilePtr source = ModLink(c.source, c.pcs, c.m, c.n, 3, false, ModPattern);
        qvICCProfilePtr added;
        // Failure reports 0 when nothing is raised. After a refusal added is still empty, so the
        // next line looks at it only for code 0.
        EXPECT_EQ(Failure([&] { added = qvProfileModifier::AddColorant(source, 0.0); }).first, c.code);
        if (c.code == 0) { EXPECT_EQ(added->GetHeader().GetPCS(), ModSig(c.result)); }
    }
}

// A lutAtoB whose grid has 9, 9, 16 and 16 points: 20736 nodes, a whole
// fourth power (12^4), which a node-count test alone would take for a
// 12-point grid.
qvICCLookupTablePtr ModUnevenGrid() {
    // Lays out the bytes of a lutAtoB grid: sixteen bytes of point counts, of which four are used,
    // then the bytes per value, three bytes of padding and the 16-bit values. Reading such bytes
    // allows a different count for each input, where Create takes one count for all of them.
    ByteBuilder b;
    for (uint8_t d : {9, 9, 16, 16}) b.U8(d);
    b.Zeros(12).U8(2).Zeros(3);
    // The values wrap at 65536 and their content does not matter, but their number must match the
    // point counts: 9 * 9 * 16 * 16 nodes of 4 channels.
    for (uint32_t k = 0; k < 20736u * 4u; ++k) b.U16(uint16_t(k));
    qvICCLookupTablePtr grid = qvICCLookupTable::Create();
    // The channel counts are set before reading because the grid's bytes do not contain them.
    grid->Initialize(4, 4);
    grid->Read(TagReaderOver(b), true);
    return grid;
}

// Each row spoils a link that is otherwise accepted, then runs both modifiers on it. code is what
// AddColorant raises and whiteCode what RemoveWhite raises. They differ in a single row, the one
// with a text tag in place of the table.
TEST(qvProfileModifierTest, TablesTheModifiersRefuse) {
    typedef std::function<void(const qvICCProfilePtr&)> Change;
    struct Case {
        const char* what;
        Change change;
        int32_t code;
        int32_t whiteCode;
    };
    // Gives the table as a non-const object shared with the profile, so the changes below act on
    // the link itself without setting the tag again.
    const auto atob = [](const qvICCProfilePtr& p) {
        return qvCountedPointerCast<qvICCLookupTableTag>(p->GetTag(kA2B0));
    };
    const Case cases[] = {
        {"M curves and a matrix",
         [&](const qvICCProfilePtr& p) { atob(p)->SetMatrix(qvICCMatrix::GetIdentity()); }, 121006, 121006},
        {"a parametric output curve of an unknown type",
         [&](const qvICCProfilePtr& p) {
             atob(p)->SetOutputCurve(1, qvICCParametricCurveTag::Create(7, std::vector<double>{1.0}));
         },
         121006, 121006},
        {"a parametric input curve short of parameters",
         [&](const qvICCProfilePtr& p) {
             atob(p)->SetInputCurve(2, qvICCParametricCurveTag::Create(3, std::vector<double>{2.2, 1.0}));
         },
         121006, 121006},
        {"a lut8 table",
         [](const qvICCProfilePtr& p) { p->SetTag(kA2B0, qvICCLut8Tag::Create(4, 4, 3)); }, 121006, 121006},
        {"a text tag as A2B0",
         [](const qvICCProfilePtr& p) { p->SetTag(kA2B0, qvICCTextTag::Create("x")); }, 121006, 20},
        {"a grid of 9, 9, 16 and 16 points", [&](const qvICCProfilePtr& p) { atob(p)->SetCLUT(ModUnevenGrid()); },
         121002, 121002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qvICCProfilePtr link = ModLink("CMYK", "CMYK", 4, 4, 3, false, ModPattern);
        c.change(link);
        EXPECT_EQ(Failure([&] { qvProfileModifier::AddColorant(link, 0.5); }).first, c.code);
        EXPECT_EQ(Failure([&] { qvProfileModifier::RemoveWhite(link); }).first, c.whiteCode);
    }
    // A one-point grid on one input would ramp over g - 1 = 0 steps.
    const qvICCProfilePtr single = ModLink("GRAY", "CMYK", 1, 4, 1, false, ModPattern);
    EXPECT_EQ(Failure([&] { qvProfileModifier::AddColorant(single, 1.0); }).first, 121002);
    EXPECT_EQ(Failure([&] { qvProfileModifier::RemoveWhite(single); }).first, 121002);
    // Different A-curve point counts: refused by the colorant addition.
    const qvICCProfilePtr curves = ModLink("CMYK", "CMYK", 4, 4, 3, false, ModPattern);
    // This curve is still an identity, so what gets refused is its 16 points beside the other
    // curves' none, and not its shape.
    atob(curves)->SetInputCurve(2, qvICCCurveTag::Create(ModRamp(16)));
    EXPECT_EQ(Failure([&] { qvProfileModifier::AddColorant(curves, 0.5); }).first, 121006);
    // An input curve that does not map 0 to 0 moves the white node off the
    // grid's first node; an lut16 matrix would be dropped.
    const qvICCProfilePtr lifted = ModLink("CMYK", "CMYK", 4, 4, 3, false, ModPattern);
    // Device 0 leaves this curve as 0.1 and so enters the grid between two nodes, where changing
    // the first node alone could not bring white to zero.
    atob(lifted)->SetInputCurve(0, qvICCCurveTag::Create(std::vector<double>{0.1, 1.0}));
    EXPECT_EQ(Failure([&] { qvProfileModifier::RemoveWhite(lifted); }).first, 121006);
    const qvICCProfilePtr matrix = ModLink("CMYK", "CMYK", 4, 4, 3, true, ModPattern);
    atob(matrix)->SetMatrix(qvICCMatrix(2, 0, 0, 0, 1, 0, 0, 0, 1));
    EXPECT_EQ(Failure([&] { qvProfileModifier::RemoveWhite(matrix); }).first, 121006);
    qvICCProfilePtr kept;
    EXPECT_EQ(Failure([&] { kept = qvProfileModifier::AddColorant(matrix, 0.5); }).first, 0);
    // The same matrix that makes RemoveWhite refuse is no obstacle for AddColorant, which copies
    // it to the new table.
    EXPECT_EQ(ModTable(kept)->GetMatrix(), ModTable(matrix)->GetMatrix());
}

TEST(qvProfileModifierTest, AGammaOutputCurveGivesTheNewChannelGammaOne) {
    const qvICCProfilePtr source = ModLink("CMYK", "CMYK", 4, 4, 3, false, ModPattern, ModCurve::Gamma, 1.8);
    const qvICCProfilePtr added = qvProfileModifier::AddColorant(source, 0.5);
    const auto curve = qvCountedPointerCast<const qvICCCurveTag>(ModTable(added)->GetOutputCurve(4));
    // The new curve has to be of the gamma kind with value 1, matching its neighbours, although a
    // curve without points would evaluate to the same numbers.
    ASSERT_TRUE(curve->IsGamma());
    EXPECT_EQ(curve->GetGamma(), 1.0);
    EXPECT_DOUBLE_EQ(curve->Evaluate(0.4), 0.4);
}

// 'para' curves come over as they are; the new channel's curve is a 'para'
// identity beside them.
TEST(qvProfileModifierTest, ParametricCurvesAreCarriedOver) {
    const qvICCProfilePtr source = ModLink("CMYK", "CMYK", 4, 4, 3, false, ModPattern, ModCurve::Parametric, 1.8);
    const auto table = ModTable(qvProfileModifier::AddColorant(source, 0.5));
    for (uint8_t i = 0; i < 4; ++i) {
        const auto in = qvCountedPointerCast<const qvICCParametricCurveTag>(table->GetInputCurve(i));
        ASSERT_FALSE(in.IsEmpty()) << int(i);
        EXPECT_TRUE(in->IsIdentity());
    }
    for (uint8_t j = 0; j < 5; ++j) {
        const auto out = qvCountedPointerCast<const qvICCParametricCurveTag>(table->GetOutputCurve(j));
        ASSERT_FALSE(out.IsEmpty()) << int(j);
        EXPECT_EQ(out->GetFunctionType(), 0);
        // The four source channels keep their exponent of 1.8, and the fifth gets type 0 with
        // exponent 1.
        EXPECT_EQ(out->GetParameters(), std::vector<double>{j < 4 ? 1.8 : 1.0}) << int(j);
    }
}

TEST(qvProfileModifierTest, WithoutA2B0BothGiveACopy) {
    qvICCProfilePtr source = ModLink("CMYK", "CMYK", 4, 4, 3, false, ModPattern);
    source->RemoveTag(kA2B0);
    for (const qvICCProfilePtr& copy :
         {qvProfileModifier::AddColorant(source, 1.0), qvProfileModifier::RemoveWhite(source)}) {
        // With no table to extend, AddColorant must leave the PCS at CMYK too. A header saying
        // 5CLR would announce a channel that nothing supplies.
        EXPECT_EQ(copy->GetHeader().GetPCS(), qvICCSignature("CMYK"));
        std::vector<uint32_t> tags;
        copy->GetTagSignatures(tags);
        EXPECT_EQ(tags, (std::vector<uint32_t>{qvICCSignature("desc"), qvICCSignature("Tbld")}));
    }
}

// The white node of the links below: channels 0 and 3 lay ink on white,
// channel 1 lays none, channel 2 full.
uint16_t ModWhiteValues(uint64_t u, uint32_t j) {
    // The modulo repeats the four white values for links with more outputs, such as the 8CLR one
    // below. Node 0 is white because all its inputs are zero.
    if (u == 0) return std::vector<uint16_t>{9000, 0, 65535, 20000}[j % 4];
    return ModPattern(u, j);
}

// Works out each expected code from the source. A value v behind the output curve becomes 1 - (1 -
// v) / (1 - w), w being the white's value, and is then taken back through the curve. With an
// identity curve and white 9000, code 32768 gives 1 - 32767 / 56535 = 0.42041, stored as 27552.
TEST(qvProfileModifierTest, RemoveWhiteFollowsTheClosedForm) {
    struct Case {
        bool lut16;
        ModCurve curve;
        double gamma;
        int tolerance;  // codes, where the curve is inverted from samples
    };
    for (const Case& c : {Case{false, ModCurve::Identity, 1.0, 0}, Case{true, ModCurve::Identity, 1.0, 1},
                          Case{false, ModCurve::Gamma, 2.2, 1}, Case{false, ModCurve::Table, 1.8, 2},
                          Case{true, ModCurve::Table, 2.2, 2}, Case{false, ModCurve::Parametric, 1.0, 0},
                          Case{false, ModCurve::Parametric, 2.2, 1}}) {
        SCOPED_TRACE(std::string(c.lut16 ? "lut16 " : "AToB ") + std::to_string(int(c.curve)) + " " +
                     std::to_string(c.gamma));
        const qvICCProfilePtr source = ModLink("CMYK", "CMYK", 4, 4, 5, c.lut16, ModWhiteValues, c.curve, c.gamma);
        const qvICCProfilePtr removed = qvProfileModifier::RemoveWhite(source);
        EXPECT_EQ(removed->GetHeader().GetPCS(), qvICCSignature("CMYK"));
        const auto table = ModTable(removed);
        const uint16_t* before = ModValuesOf(source, 4);
        const uint16_t* after = ModValuesOf(removed, 4);
        const auto curve = [&](uint32_t j, double x) { return ModTable(source)->GetOutputCurve(uint8_t(j))->Evaluate(x); };
        double white[4];
        // White is measured behind the output curve, since the grid holds codes from before it.
        // The codes 0 and 65535 stay 0 and 1 under these curves, which fixes channels 1 and 2 in
        // each case.
        for (uint32_t j = 0; j < 4; ++j) white[j] = curve(j, before[j] / 65535.0);
        for (uint64_t u = 0; u < 625; ++u) {
            for (uint32_t j = 0; j < 4; ++j) {
                const uint16_t p = before[u * 4 + j], q = after[u * 4 + j];
                if (white[j] == 0.0) {
                    ASSERT_EQ(q, p) << u << " " << j;
                    continue;
                }
                const double v = curve(j, p / 65535.0);
                // Anything no darker than white becomes 0. This also covers channel 2, whose white
                // is 1: no v exceeds it, so the division by 1 - white[j] = 0 below is not reached.
                if (v <= white[j]) {
                    ASSERT_EQ(q, 0) << u << " " << j;
                    continue;
                }
                // The curve position whose value is t, exactly.
                const double t = 1.0 - (1.0 - v) / (1.0 - white[j]);
                const bool identity = c.gamma == 1.0;
                const double r = identity ? t : std::pow(t, 1.0 / c.gamma);
                // Close to zero t^(1/gamma) is very steep, so a tiny difference in t moves the
                // code by more than the tolerance. Those values are left out for curves that are
                // not identities.
                if (!identity && t < 0.02) continue;
                const int expected = int(r * 65535.0 + 0.5);
                ASSERT_NEAR(q, expected, c.tolerance) << u << " " << j << " p " << p;
            }
        }
        // The white node lays nothing; full stays full.
        for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(after[j], 0) << j;
        EXPECT_EQ(table->GetNumOutputs(), 4);
    }
}

TEST(qvProfileModifierTest, RemoveWhiteTakesEveryListedSpace) {
    struct Case {
        const char* space;
        const char* pcs;
        uint32_t m, n;
        int32_t code;
    };
    // RemoveWhite accepts spaces that AddColorant turns down, such as a 2CLR source or a 1CLR
    // destination. Two grid points keep the seven-input link at 128 nodes.
    const Case cases[] = {{"GRAY", "8CLR", 1, 8, 0},      {"2CLR", "CMY ", 2, 3, 0},   {"7CLR", "1CLR", 7, 1, 0},
                          {"CMYK", "Lab ", 4, 3, 121006}, {"RGB ", "CMYK", 3, 4, 121006}, {"CMYK", "XYZ ", 4, 3, 121006},
                          {"9CLR", "CMYK", 9, 4, 121006}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.space) + " to " + c.pcs);
        const qvICCProfilePtr link = ModLink(c.space, c.pcs, c.m, c.n, 2, false, ModWhiteValues);
        EXPECT_EQ(Failure([&] { qvProfileModifier::RemoveWhite(link); }).first, c.code);
    }
}

// A profile written and read back.
qvICCProfilePtr ModReread(const qvICCProfilePtr& profile) {
    // Reading creates tag objects through the registry, so the default factory is registered
    // before the profile is read back.
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    profile->Save(stream);
    stream->SetPosition(0);
    return qvICCProfile::Create(stream, false);
}

TEST(qvProfileModifierTest, ChangedLinksAreWrittenReadAndEvaluated) {
    struct Case {
        const char* what;
        bool lut16;
        ModCurve curve;
    };
    for (const Case& c : {Case{"lut16", true, ModCurve::Identity}, Case{"AToB", false, ModCurve::Identity},
                          Case{"AToB of 'para' identities", false, ModCurve::Parametric}}) {
        SCOPED_TRACE(c.what);
        const qvICCProfilePtr source = ModLink("CMYK", "CMYK", 4, 4, 5, c.lut16, ModWhiteValues, c.curve);
        const qvICCProfilePtr added = ModReread(qvProfileModifier::AddColorant(source, 0.5));
        const qvICCProfilePtr removed = ModReread(qvProfileModifier::RemoveWhite(source));
        // Through the link, the new channel reads 32768 / 65535 = 0.50000763
        // everywhere; the others as before.
        qvDeviceLinkTransformation before(*source), five(*added), white(*removed);
        qvDeviceCoord in(4), was(4), now(5), none(4);
        for (double x : {0.0, 0.1, 0.37, 0.8, 1.0}) {
            // Gives the four channels different values, mostly off the nodes, so interpolation is
            // exercised. For x = 0.8 they are 0.8, 0.1, 0.4 and 0.7. The inner c hides the test
            // case of the same name.
            for (uint32_t c = 0; c < 4; ++c) in[c] = std::fmod(x + 0.3 * c, 1.0);
            ASSERT_TRUE(before.DeviceToDevice(in, was));
            ASSERT_TRUE(five.DeviceToDevice(in, now));
            // The new channel is the same at all nodes, so interpolation cannot alter it and the
            // tolerance can be far below one 16-bit code. The other channels are allowed one code.
            EXPECT_NEAR(now[4], 0.50000763, 1e-8);
            for (uint32_t c = 0; c < 4; ++c) EXPECT_NEAR(now[c], was[c], 1.0 / 65535.0) << c;
        }
        // The white removal lays nothing on white.
        for (uint32_t c = 0; c < 4; ++c) in[c] = 0.0;
        ASSERT_TRUE(white.DeviceToDevice(in, none));
        for (uint32_t c = 0; c < 4; ++c) EXPECT_NEAR(none[c], 0.0, 1.0 / 65535.0) << c;
    }
}

}  // namespace
