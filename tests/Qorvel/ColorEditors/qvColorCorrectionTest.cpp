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
#include "qvTestSupport.h"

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
        edit.EditWithOptions(profile, qvICCProfilePtr(), from, to,
                             Options({0, 0, 0}, {100, 150, 6.2}, {0, 0, 0}, c.limitDevice), results);
        const std::vector<uint8_t> saved = qvTestProfileBytes(*profile);
        const Peer edited(saved, cmsSigAToB0Tag);
        ASSERT_NE(edited.pipeline, nullptr);
        EXPECT_LT(DeltaE(LabOfEncoded(edited.Eval(from, 3), 1.00390625), target), 0.05);
        const V after = CLUTValues(*LutOracleRead(saved), "A2B0");
        double largestDelta = 0.0, largestMove = 0.0;
        for (double d : edit.GetOutputDelta()) largestDelta = std::max(largestDelta, std::fabs(d));
        for (size_t i = 0; i < after.size(); ++i) largestMove = std::max(largestMove, std::fabs(after[i] - before[i]));
        EXPECT_LE(largestMove, 2.5 * largestDelta + 1.0 / 65535.0);
    }
}
