// The selective colour correction of AToB and BToA tables, read back by
// LittleCMS after a save and reload, its options, results and messages.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ColorEditors/qvColorCorrection.h"
#include "EditorFixtures.h"
#include "Interpolation/qvMDSimplexInterpolator.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"
#include <set>
#include <thread>

namespace {
using V = std::vector<double>;
constexpr uint32_t kLabPCS = qvICCSignature("Lab ");

std::vector<std::string> correctionMessages;
void OnCorrectionError(cmsContext, cmsUInt32Number, const char* text) { correctionMessages.push_back(text); }

// A LittleCMS view of saved profile bytes: the raw pipeline of one tag.
struct Peer {
    explicit Peer(const std::vector<uint8_t>& bytes, cmsTagSignature signature) {
        correctionMessages.clear();
        cmsSetLogErrorHandler(OnCorrectionError);
        profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
        if (profile != nullptr) pipeline = static_cast<const cmsPipeline*>(cmsReadTag(profile, signature));
        cmsSetLogErrorHandler(nullptr);
        EXPECT_TRUE(correctionMessages.empty()) << correctionMessages.front();
    }
    ~Peer() {
        if (profile != nullptr) cmsCloseProfile(profile);
    }
    V Eval(const V& in, size_t outputs) const {
        V out(outputs);
        LutOracleEvalPipeline(pipeline, in, out);
        return out;
    }
    cmsHPROFILE profile = nullptr;
    const cmsPipeline* pipeline = nullptr;
};

qvCountedPointer<qvDictionary> Options(const V& lchMin, const V& lchMax, std::vector<int32_t> limited,
                                       int32_t limitDevice = -1) {
    qvCountedPointer<qvDictionary> d(new qvDictionary());
    d->AddDoubleList("LchMin", lchMin, false);
    d->AddDoubleList("LchMax", lchMax, false);
    d->AddSInt32List("IsLimited", limited);
    if (limitDevice >= 0) d->AddSInt32("LimitDeviceSpaceRange", limitDevice);
    return d;
}

// The device value whose first channel reaches the table's grid on a node.
V CyanOnNode(const qvICCProfilePtr& profile, V from) {
    qvEditFunctions edit(profile, DeviceToPCSTable, 0, InputSide);
    const qvLutHandlerPtr& h = edit.GetLutHandler();
    const double nodes = double(edit.GetGridPoints()[0] - 1);
    V g(from.size()), back(from.size());
    h->ApplyInputCurves(from, g);
    g[0] = std::round(g[0] * nodes) / nodes;
    h->InvertInputCurves(back, g);
    from[0] = back[0];
    return from;
}

V LabOfEncoded(const V& e, double factor) { return {e[0] * 100.0 * factor, e[1] * 255.0 * factor - 128.0, e[2] * 255.0 * factor - 128.0}; }

double DeltaE(const V& a, const V& b) { return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2)); }


// A version 2 copy of ghostscript's CMYK profile whose BToA0 is a lut16
// table (identity curves, grid points per channel) sampled by LittleCMS from
// the original's perceptual BToA, beside the original AToB0.
std::vector<uint8_t> PressCMYKLut16Copy(uint32_t grid) {
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kGhostscriptCMYK, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toCMYK =
        cmsCreateTransform(lab, TYPE_LabV2_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsWriteTag(h, cmsSigAToB0Tag, cmsReadTag(cmyk, cmsSigAToB0Tag));
    EditorWriteSampledTable(h, cmsSigBToA0Tag, 3, 4, grid, toCMYK);
    const std::vector<uint8_t> bytes = LutOracleSave(h);
    cmsCloseProfile(h);
    cmsDeleteTransform(toCMYK);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
    return bytes;
}

V CLUTValues(qvICCProfile& profile, const char* signature) {
    V values;
    qvCountedPointerCast<qvICCLookupTableTag>(
        profile.GetTag(qvICCSignature(*reinterpret_cast<const char(*)[5]>(signature))))
        ->GetCLUT()
        ->GetValues(values);
    return values;
}
}  // namespace

// AToB: a colour moved by 2 to 5 in Lab lands where asked (LittleCMS on the
// saved profile, the first channel on a node where it interpolates as the
// simplex grid does), and colours away from the changed nodes keep their
// values bit for bit.
TEST(qvColorCorrection, AToBColourLandsWhereAsked) {
    const std::vector<uint8_t> bytes = EditorFileBytes(kGhostscriptCMYK);
    struct Case {
        V from;
        V deltaLab;
        int32_t limitDevice;
    };
    const Case cases[] = {
        {{0.25, 0.55, 0.35, 0.15}, {2.0, -3.0, 2.5}, 1},
        {{0.5, 0.3, 0.6, 0.1}, {-2.5, 2.0, -3.0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limitDevice);
        qvICCProfilePtr profile = LutOracleRead(bytes);
        const V before = CLUTValues(*profile, "A2B0");
        const Peer original(bytes, cmsSigAToB0Tag);
        const V from = CyanOnNode(profile, c.from);
        const V fromLab = LabOfEncoded(original.Eval(from, 3), 1.00390625);
        const V target = {fromLab[0] + c.deltaLab[0], fromLab[1] + c.deltaLab[1], fromLab[2] + c.deltaLab[2]};
        qvICCLookupTableTagPtr tag;
        ASSERT_EQ(qvEditFunctions::GetLutTag(0, DeviceToPCSTable, profile, tag), 0);
        V to(3);
        qvEditFunctions::EncodePCS(target, tag, kLabPCS, to);
        const auto results = qvCountedPointer<qvDictionary>(new qvDictionary());
        qvColorCorrection edit(profile, DeviceToPCSTable, 0, InputSide);
        // A range of 15 in L* and C* and 0.6 rad in hue around the colour.
        const double C = std::hypot(fromLab[1], fromLab[2]), h = std::atan2(fromLab[2], fromLab[1]);
        const double hue = h < 0 ? h + 2 * std::acos(-1.0) : h;
        edit.EditWithOptions(profile, qvICCProfilePtr(), from, to,
                             Options({fromLab[0] - 15, std::max(0.0, C - 15), hue - 0.6},
                                     {fromLab[0] + 15, C + 15, hue + 0.6}, {1, 1, 1}, c.limitDevice),
                             results);
        const std::vector<uint8_t> saved = qvTestProfileBytes(*profile);
        EXPECT_EQ(qvTestProfileBytes(*LutOracleRead(saved)), saved);
        const Peer edited(saved, cmsSigAToB0Tag);
        ASSERT_NE(edited.pipeline, nullptr);
        EXPECT_LT(DeltaE(LabOfEncoded(edited.Eval(from, 3), 1.00390625), target), 0.05);
        const V after = CLUTValues(*LutOracleRead(saved), "A2B0");
        double largestDelta = 0.0, largestMove = 0.0;
        for (double d : edit.GetOutputDelta()) largestDelta = std::max(largestDelta, std::fabs(d));
        for (size_t i = 0; i < after.size(); ++i) largestMove = std::max(largestMove, std::fabs(after[i] - before[i]));
        EXPECT_LE(largestMove, 2.5 * largestDelta + 1.0 / 65535.0);

        // Random colours whose cells hold no changed node: bit-identical.
        qvEditFunctions view(profile, DeviceToPCSTable, 0, InputSide);
        const uint32_t G = view.GetGridPoints()[0];
        std::set<uint64_t> changed;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i]) changed.insert(i / 3);
        ASSERT_FALSE(changed.empty());
        std::mt19937 random(11);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        size_t compared = 0;
        V x(4), g(4);
        for (int k = 0; k < 10000; ++k) {
            for (double& v : x) v = u(random);
            view.GetLutHandler()->ApplyInputCurves(x, g);
            uint32_t cell[4];
            for (int ch = 0; ch < 4; ++ch)
                cell[ch] = std::min(G - 2, uint32_t(std::floor(std::clamp(g[ch], 0.0, 1.0) * (G - 1))));
            bool touched = false;
            for (uint32_t corner = 0; corner < 16 && !touched; ++corner) {
                uint64_t node = 0;
                for (int ch = 0; ch < 4; ++ch) node = node * G + cell[ch] + ((corner >> (3 - ch)) & 1u);
                touched = changed.count(node) != 0;
            }
            if (touched) continue;
            ++compared;
            EXPECT_EQ(edited.Eval(x, 3), original.Eval(x, 3));
        }
        EXPECT_GT(compared, 5000u);
    }
}

// BToA: a device target set at a Lab colour on a grid node is what the
// saved table gives there; the white node keeps its bytes.
TEST(qvColorCorrection, BToATargetsLandOnTheirNode) {
    const std::vector<uint8_t> bytes = EditorRGBProfile("sRGB.icc", 2.1, 33);
    struct Case {
        const char* name;
        V grid;  // the from colour's grid node, in 32nds
        V change;
        ProfileTableSide side;
    };
    const Case cases[] = {
        {"output side", {18, 20, 13}, {0.03, -0.02, 0.025}, OutputSide},
        {"input side", {12, 14, 19}, {0.02, 0.0, -0.015}, InputSide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvICCProfilePtr profile = LutOracleRead(bytes);
        const V before = CLUTValues(*profile, "B2A0");
        const Peer original(bytes, cmsSigBToA0Tag);
        V from(3), to;
        for (int i = 0; i < 3; ++i) from[i] = c.grid[i] / 32.0;
        const V device = original.Eval(from, 3);
        if (c.side == OutputSide) {
            to = {device[0] + c.change[0], device[1] + c.change[1], device[2] + c.change[2]};
        } else {
            to = {from[0] + c.change[0], from[1] + c.change[1], from[2] + c.change[2]};
        }
        const auto results = qvCountedPointer<qvDictionary>(new qvDictionary());
        qvColorCorrection edit(profile, PCSToDeviceTable, 0, c.side);
        edit.EditWithOptions(profile, qvICCProfilePtr(), from, to,
                             Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0}), results);
        const std::vector<uint8_t> saved = qvTestProfileBytes(*profile);
        const Peer edited(saved, cmsSigBToA0Tag);
        ASSERT_NE(edited.pipeline, nullptr);
        const V expected = c.side == OutputSide ? to : original.Eval(to, 3);
        const V got = edited.Eval(from, 3);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 3.0 / 65535.0) << i;
        // The white node (L* top, a* and b* at 0) keeps its bytes.
        const V after = CLUTValues(*LutOracleRead(saved), "B2A0");
        const size_t white = ((32 * 33 + 16) * 33 + 16) * 3;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(after[white + i], before[white + i]);
        EXPECT_NE(after, before);
    }
}

TEST(qvColorCorrection, OptionsResultsAndMessages) {
    const std::vector<uint8_t> cmykBytes = EditorFileBytes(kGhostscriptCMYK);
    qvICCProfilePtr cmyk = LutOracleRead(cmykBytes);
    const V from = CyanOnNode(cmyk, {0.3, 0.4, 0.2, 0.1});
    const V to = {0.55, 0.52, 0.47};
    struct Limit {
        int32_t value;
        bool on;
    };
    // The value 1 switches the device-space limitation off; anything else,
    // or no key at all, leaves it on.
    for (const Limit& l : {Limit{-1, true}, Limit{0, true}, Limit{1, false}, Limit{2, true}}) {
        qvICCProfilePtr p = LutOracleRead(cmykBytes);
        qvColorCorrection edit(p, DeviceToPCSTable, 0, InputSide);
        const auto results = qvCountedPointer<qvDictionary>(new qvDictionary());
        edit.EditWithOptions(p, qvICCProfilePtr(), from, to, Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0}, l.value),
                             results);
        EXPECT_EQ(edit.GetLimitDeviceSpaceRange(), l.on) << l.value;
        double radiusLimit = 0.0;
        EXPECT_EQ(results->GetDouble("A2BCoordRangeRadiusLimit", radiusLimit) == 0, l.on) << l.value;
        int32_t flag = -1;
        EXPECT_EQ(results->GetSInt32("WhitePointFail", flag), 0);
        EXPECT_EQ(flag, 0);
        EXPECT_NE(results->GetDouble("EditRadius", radiusLimit), 0);
        for (const char* key : {"LchMax", "LchMin", "SuggestEditLocation", "MaxChangeLocation"}) {
            const std::vector<double>* list = nullptr;
            EXPECT_EQ(results->GetDoubleList(key, list), 0) << key;
        }
        EXPECT_EQ(results->GetSInt32("WPCloseToEdit", flag), 0);
    }
    // Radius mode writes its radius (7 by default); a BToA edit of an 8-bit
    // table writes no white-point verdict.
    {
        qvICCProfilePtr p = LutOracleRead(cmykBytes);
        auto options = Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0});
        options->AddSInt32("RangeMode", 0);
        const auto results = qvCountedPointer<qvDictionary>(new qvDictionary());
        qvColorCorrection(p, DeviceToPCSTable, 0, InputSide).EditWithOptions(p, qvICCProfilePtr(), from, to, options, results);
        double radius = 0.0;
        EXPECT_EQ(results->GetDouble("EditRadius", radius), 0);
        EXPECT_GE(radius, 7.0);
        qvICCProfilePtr q = LutOracleRead(cmykBytes);
        qvICCLookupTableTagPtr tag;
        ASSERT_EQ(qvEditFunctions::GetLutTag(0, PCSToDeviceTable, q, tag), 0);
        V labFrom(3);
        qvEditFunctions::EncodePCS({60, 10, -10}, tag, kLabPCS, labFrom);
        const auto lut8Results = qvCountedPointer<qvDictionary>(new qvDictionary());
        qvColorCorrection(q, PCSToDeviceTable, 0, OutputSide)
            .EditWithOptions(q, qvICCProfilePtr(), labFrom, {0.3, 0.3, 0.2, 0.1},
                             Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0}), lut8Results);
        int32_t flag = 0;
        EXPECT_NE(lut8Results->GetSInt32("WhitePointFail", flag), 0);
    }

    // Refused edits: their message, and the profile's bytes unchanged.
    const std::vector<uint8_t> before = qvTestProfileBytes(*cmyk);
    const auto results = qvCountedPointer<qvDictionary>(new qvDictionary());
    const auto run = [&](ProfileTable table, ProfileTableSide side, V f, V t,
                         qvCountedPointer<qvDictionary> options) {
        return [=, &cmyk, &results] {
            qvColorCorrection(cmyk, table, 0, side).EditWithOptions(cmyk, qvICCProfilePtr(), f, t, options, results);
        };
    };
    const auto good = Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0});
    auto noMax = qvCountedPointer<qvDictionary>(new qvDictionary());
    noMax->AddDoubleList("LchMin", {0, 0, 0}, false);
    noMax->AddSInt32List("IsLimited", {0, 0, 0});
    struct Case {
        const char* name;
        std::function<void()> edit;
        int32_t code;
        std::string message;
    };
    const Case cases[] = {
        {"short from", run(DeviceToPCSTable, InputSide, {0.3, 0.4, 0.2}, to, good), 27,
         "Coordinates Data size does not match Space Dimension"},
        {"short to", run(DeviceToPCSTable, InputSide, from, {0.5, 0.5}, good), 29, "Unmatched size"},
        {"side 5", run(PCSToDeviceTable, 5, {0.6, 0.5, 0.5}, {0.6, 0.5, 0.5}, good), 23,
         "Unsupported Profile Table Side "},
        {"no LchMax", run(DeviceToPCSTable, InputSide, from, to, noMax), 27,
         "Range Data size does not match Number of channels in PCS Space"},
        {"L* range without the colour", run(DeviceToPCSTable, InputSide, from, to, Options({90, 0, 0}, {95, 150, 6.2}, {1, 0, 0})),
         29, "Luminance Left Limit larger than Central (Input) Point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Failure(c.edit), std::make_pair(c.code, c.message));
        EXPECT_EQ(qvTestProfileBytes(*cmyk), before);
    }
}

// Two profiles edited on two threads give what one thread gives; the walk
// over the grid allocates nothing per node.
TEST(qvColorCorrection, ThreadsAndAllocations) {
    const std::vector<uint8_t> bytes = EditorFileBytes(kGhostscriptCMYK);
    const V to = {0.5, 0.52, 0.47};
    const auto editBytes = [&](const V& from) {
        qvICCProfilePtr p = LutOracleRead(bytes);
        const auto results = qvCountedPointer<qvDictionary>(new qvDictionary());
        qvColorCorrection(p, DeviceToPCSTable, 0, InputSide)
            .EditWithOptions(p, qvICCProfilePtr(), from, to, Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0}), results);
        return qvTestProfileBytes(*p);
    };
    const V a = {0.25, 0.4, 0.3, 0.1}, b = {0.5, 0.2, 0.3, 0.05};
    const std::vector<uint8_t> oneA = editBytes(a), oneB = editBytes(b);
    std::vector<uint8_t> twoA, twoB;
    std::thread first([&] { twoA = editBytes(a); });
    std::thread second([&] { twoB = editBytes(b); });
    first.join();
    second.join();
    EXPECT_EQ(twoA, oneA);
    EXPECT_EQ(twoB, oneB);

    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    qvICCProfilePtr p = LutOracleRead(bytes);
    const auto results = qvCountedPointer<qvDictionary>(new qvDictionary());
    qvColorCorrection edit(p, DeviceToPCSTable, 0, InputSide);
    edit.EditWithOptions(p, qvICCProfilePtr(), a, to, Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0}, 1), results);
    V values = CLUTValues(*p, "A2B0");
    edit.EditGrid(values, false);
    // A fixed handful for the walk's set-up, none per node (17^4 nodes).
    EXPECT_LT(qvAllocationsOf([&] { edit.EditGrid(values, false); }), 20);

    // The XYZ table of ps_cmyk.icc: every node goes from XYZ to Lab and back
    // through the table's input stage.
    qvICCProfilePtr xyz = LutOracleRead(EditorFileBytes(kGhostscriptPSCMYK));
    qvColorCorrection xyzEdit(xyz, PCSToDeviceTable, 0, OutputSide);
    ASSERT_EQ(xyzEdit.GetPCS(), qvICCSignature("XYZ "));
    qvICCLookupTableTagPtr xyzTag;
    ASSERT_EQ(qvEditFunctions::GetLutTag(0, PCSToDeviceTable, xyz, xyzTag), 0);
    V xyzFrom(3);
    qvEditFunctions::EncodePCS({60, 10, -15}, xyzTag, kLabPCS, xyzFrom);
    xyzEdit.EditWithOptions(xyz, qvICCProfilePtr(), xyzFrom, {0.3, 0.3, 0.2, 0.1},
                            Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0}), results);
    V xyzValues = CLUTValues(*xyz, "B2A0");
    xyzEdit.EditGrid(xyzValues, false);
    EXPECT_LT(qvAllocationsOf([&] { xyzEdit.EditGrid(xyzValues, false); }), 20);
}

// The local solve's first pass: on a press table whose separations differ
// from the table's own values, a small change moves corners of the from cell
// by more than 2.5 times the requested change already in the first pass.
// Such a corner keeps that pass's value (its node-rule value plus the error
// at the from colour, within [b, 1]) and the solve ends with that pass.
TEST(qvColorCorrection, CornerOverTheLimitInTheFirstPassKeepsItsValue) {
    const std::vector<uint8_t> bytes = EditorFileBytes(kGhostscriptPSCMYK);
    qvICCProfilePtr profile = LutOracleRead(bytes);
    const V before = CLUTValues(*profile, "B2A0");
    const V from = {0.4623, 0.334, 0.3524}, to = {0.4612, 0.3322, 0.3524};
    qvColorCorrection edit(profile, PCSToDeviceTable, 0, InputSide);
    const auto results = qvCountedPointer<qvDictionary>(new qvDictionary());
    edit.EditWithOptions(profile, qvICCProfilePtr(), from, to, Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0}), results);
    const V after = CLUTValues(*profile, "B2A0");
    // The node rule at every node, as the grid walk gives it.
    V rule = before;
    edit.EditGrid(rule, false);

    const std::vector<uint32_t>& G = edit.GetGridPoints();
    const V& fromGrid = edit.GetFromGrid();
    const V& delta = edit.GetOutputDelta();
    const uint32_t nOut = 4;
    ASSERT_EQ(delta.size(), nOut);
    ASSERT_EQ(G.size(), 3u);
    // The from cell: its lower corner, and each corner's node.
    uint32_t low[3];
    V lo(3);
    for (int c = 0; c < 3; ++c) {
        const double g1 = G[c] - 1.0;
        low[c] = uint32_t(std::floor(fromGrid[c] * g1));
        if (low[c] >= G[c] - 1) --low[c];
        lo[c] = low[c] / g1;
    }
    const auto nodeOf = [&](uint32_t k) {
        uint64_t node = 0;
        for (int c = 0; c < 3; ++c) node = node * G[c] + low[c] + ((k >> (2 - c)) & 1u);
        return node;
    };
    qvMDSimplexInterpolator cell;
    cell.Initialize(3, nOut);
    for (uint32_t c = 0; c < 3; ++c) cell.SetChannelGridSpec(c, {lo[c], lo[c] + 1.0 / (G[c] - 1.0)});
    V o(nOut), e(nOut), cmin(nOut, 1.0), cmax(nOut, 0.0);
    std::vector<uint32_t> corner(3);
    for (uint32_t k = 0; k < 8; ++k) {
        for (uint32_t c = 0; c < 3; ++c) corner[c] = (k >> (2 - c)) & 1u;
        for (uint32_t c = 0; c < nOut; ++c) {
            e[c] = rule[nodeOf(k) * nOut + c];
            cmin[c] = std::min(cmin[c], e[c]);
            cmax[c] = std::max(cmax[c], e[c]);
        }
        cell.SetKnotValue(corner, e);
    }
    // The target at the from colour, the first pass's error and the bounds.
    // The error is taken where a 16-bit reader finds the from colour, within the cell.
    V fromOutput(nOut), y(nOut), white(nOut), read(3);
    for (int c = 0; c < 3; ++c)
        read[c] = std::clamp(std::floor(fromGrid[c] * 65535.0 + 0.5) / 65535.0, lo[c], lo[c] + 1.0 / (G[c] - 1.0));
    edit.GetLutHandler()->InterpolateGrid(fromGrid, fromOutput);
    cell.Interpolate(read, y);
    edit.GetLutHandler()->InterpolateGrid(edit.GetWhiteGridPosition(), white);
    double D = 0.0;
    for (double d : delta) D = std::max(D, 2.5 * std::fabs(d));
    int overTheLimit = 0;
    // The white lies outside the cell, so every corner takes the error.
    const V& whitePosition = edit.GetWhiteGridPosition();
    ASSERT_EQ(whitePosition.size(), 3u);
    bool whiteInCell = true;
    for (int c = 0; c < 3; ++c)
        whiteInCell = whiteInCell && whitePosition[c] >= lo[c] - 1e-9 && whitePosition[c] <= lo[c] + 1.0 / (G[c] - 1.0) + 1e-9;
    ASSERT_FALSE(whiteInCell);
    for (uint32_t k = 0; k < 8; ++k) {
        for (uint32_t c = 0; c < nOut; ++c) {
            const double b = std::min(white[c], cmin[c]);
            double span = std::fabs(cmax[c] - cmin[c]), mid = 0.5 * (cmax[c] + cmin[c]);
            if (span < 0.1 / G[0]) {
                span = delta[c];
                mid = cmin[c] + span / 2.0;
            }
            const double top = std::max(std::min(mid + 0.7 * span, 1.0), b);
            const double baseline = before[nodeOf(k) * nOut + c];
            double v = rule[nodeOf(k) * nOut + c] + (fromOutput[c] + delta[c] - y[c]);
            v = v < 0.98 * b ? 0.98 * b : std::min(v, top);
            if (std::fabs(v - baseline) > D) {
                ++overTheLimit;
                v = std::min(std::max(v, b), 1.0);
            }
            EXPECT_NEAR(after[nodeOf(k) * nOut + c], v, 0.5 / 65535.0 + 1e-9) << "corner " << k << " channel " << c;
        }
    }
    EXPECT_GT(overTheLimit, 0);
}

// BToA tables with other input stages: the 8-bit table of default_cmyk.icc,
// the XYZ table (with its matrix) of ps_cmyk.icc and a 17-point lut16 copy of
// default_cmyk.icc's. The from colour is the Lab of a grid node; LittleCMS
// reads the saved table there (at 16-bit grid inputs, beside the node).
TEST(qvColorCorrection, BToATargetsOnPressTables) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        V node;  // the from colour's grid input, as fractions taken to the nearest node
        double tolerance;
    };
    const std::vector<uint8_t> lut16 = PressCMYKLut16Copy(17);
    const Case cases[] = {
        // About L* 60, a* +10, b* -15 on a Lab grid.
        {"lut8", EditorFileBytes(kGhostscriptCMYK), {0.6, 0.54, 0.44}, 2.0 / 255.0},
        {"XYZ", EditorFileBytes(kGhostscriptPSCMYK), {0.6, 0.54, 0.44}, 3.0 / 65535.0},
        // Nodes of a 17-point lut16 grid that a 16-bit reader finds a few
        // 65536ths of a cell beside themselves, on steep parts of the table.
        {"lut16 L* 62.7 a* 16 b* -16", lut16, {10 / 16.0, 9 / 16.0, 7 / 16.0}, 3.0 / 65535.0},
        {"lut16 L* 25.1 a* 0 b* -16", lut16, {4 / 16.0, 8 / 16.0, 7 / 16.0}, 3.0 / 65535.0},
        {"lut16 L* 31.4 a* 0 b* -16", lut16, {5 / 16.0, 8 / 16.0, 7 / 16.0}, 3.0 / 65535.0},
        {"lut16 L* 25.1 a* -16 b* 0", lut16, {4 / 16.0, 7 / 16.0, 8 / 16.0}, 3.0 / 65535.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvICCProfilePtr profile = LutOracleRead(c.bytes);
        qvColorCorrection edit(profile, PCSToDeviceTable, 0, OutputSide);
        const qvLutHandlerPtr& h = edit.GetLutHandler();
        const std::vector<uint32_t>& grid = edit.GetGridPoints();
        V node(3);
        for (int i = 0; i < 3; ++i) node[i] = std::round(c.node[i] * (grid[i] - 1)) / (grid[i] - 1);
        V pcs(3), value(3), lab(3), from(3);
        h->InvertInputStageBtoA(pcs, node);
        const uint32_t pcsSignature = edit.GetPCS();
        qvEditFunctions::DecodePCS(pcs, edit.GetEditedTag(), pcsSignature, value);
        if (pcsSignature == qvICCSignature("XYZ "))
            qvEditFunctions::XYZToLab(value, lab);
        else
            lab = value;
        qvEditFunctions::EncodePCS(lab, edit.GetEditedTag(), kLabPCS, from);
        const Peer original(c.bytes, cmsSigBToA0Tag);
        const V device = original.Eval(pcs, 4);
        const V to = {std::min(1.0, device[0] + 0.04), std::max(0.0, device[1] - 0.03), device[2], device[3]};
        const auto results = qvCountedPointer<qvDictionary>(new qvDictionary());
        edit.EditWithOptions(profile, qvICCProfilePtr(), from, to, Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0}),
                             results);
        const Peer edited(qvTestProfileBytes(*profile), cmsSigBToA0Tag);
        ASSERT_NE(edited.pipeline, nullptr);
        const V got = edited.Eval(pcs, 4);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], to[i], c.tolerance) << i;
    }
}
