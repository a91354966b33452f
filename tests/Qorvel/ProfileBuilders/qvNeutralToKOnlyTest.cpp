// Black-only neutrals in a CMYK printer profile: the neutral-weighted input
// curves, the resampling onto 51 nodes, the re-separation and the record in
// 'Tbld', on the ghostscript default CMYK profile.
#include "ProfileBuilders/qvModifyProfileNeutralToKOnly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ColorantConstraints/qv1DPureBlackLabConstraint.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "Interpolation/qvLutBtoAInterpolator.h"
#include "ProfileBuilders/qvProfileBuilder.h"
#include "System/qvMemoryStream.h"
#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "qvTestSupport.h"

namespace {

qvICCProfilePtr NKLoad(const std::string& path) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << path;
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream->SetPosition(0);
    return qvICCProfile::Create(stream, false);
}

const char* const kNKDefaultCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// B2A1 of the default CMYK profile on 17 nodes behind the neutral-weighted
// curves (the neutral axis on nodes), re-separated once for the checks of
// this file; the full 51-node run is measured in the benchmark.
struct NKModified {
    qvICCLookupTableTagPtr original, modified;
    double seconds = 0.0;
    NKModified() {
        const qvICCProfilePtr profile = NKLoad(kNKDefaultCMYK);
        qvModifyProfileNeutralToKOnly m;
        const auto curves = m.CreateInputCurves(profile->GetHeader().GetVersion());
        uint8_t grid = 17;
        original = m.ResampleTable(qvCountedPointerCast<qvICCLookupTableTag>(profile->GetTag(qvICCSignature("B2A1"))),
                                   curves, grid);
        const qvForwardModelPtr model(new qvLutAtoBForwardModel(*profile, 1));
        const auto start = std::chrono::steady_clock::now();
        modified = m.ReseparateNeutralNodes(original, model, 1.0);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The largest ink sum over the table's nodes, through its output curves.
double NKInkMax(const qvICCLookupTableTag& tag) {
    const auto table = tag.GetCLUT();
    qvGridIndices grid = table->GetGridIndices();
    std::vector<double> v;
    double worst = 0.0;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<uint32_t> indices = grid.GetNodeIndices(e);
        table->GetGridPointValues(indices, v);
        double sum = 0.0;
        for (uint8_t c = 0; c < tag.GetNumOutputs(); ++c)
            sum += tag.HasOutputCurves() ? tag.GetOutputCurve(c)->Evaluate(v[c]) : v[c];
        worst = std::max(worst, sum);
    }
    return worst;
}

// Black that darkens half as much as the other inks: more black keeps a
// colour only at more ink in all.
class NKWeakBlackModel : public qvForwardModel {
public:
    NKWeakBlackModel() : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace(qvConnectSpace::kLabSignature)) {}
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        lab.L = 95.0 - 20.0 * (d[0] + d[1] + d[2]) - 10.0 * d[3];
        lab.a = 40.0 * (d[1] - d[0]);
        lab.b = 40.0 * (d[2] - d[1]);
        return true;
    }
    qvCountedPointer<qvForwardModel> Clone() const override {
        return qvCountedPointer<qvForwardModel>(new NKWeakBlackModel());
    }
};

const NKModified& NKShared() {
    static const NKModified shared;
    return shared;
}

}  // namespace

TEST(qvModifyProfileNeutralToKOnly, InputCurvesPutTheNeutralOnANode) {
    const uint32_t* t = qvModifyProfileNeutralToKOnly::kNodePositions;
    EXPECT_EQ(t[25], 50000u);
    for (uint32_t i = 0; i <= 50; ++i) EXPECT_EQ(t[i] + t[50 - i], 100000u) << i;

    qvModifyProfileNeutralToKOnly m;
    const auto v2 = m.CreateInputCurves(0x02100000u);
    const auto v4 = m.CreateInputCurves(0x04300000u);
    ASSERT_EQ(v2.size(), 3u);
    for (const auto* set : {&v2, &v4})
        for (const auto& curve : *set) {
            ASSERT_EQ(curve->GetPointCount(), 515u);
            EXPECT_EQ(curve->GetPoints().front(), 0.0);
            EXPECT_EQ(curve->GetPoints().back(), 1.0);
        }
    // Version 2: L* 100 (0xFF00) at sample 512; sample 257 at 257/512.
    for (uint32_t u : {512u, 513u, 514u}) EXPECT_EQ(v2[0]->GetPoints()[u], 1.0);
    EXPECT_NEAR(v2[0]->GetPoints()[257], 257.0 / 512.0, 1e-12);
    for (uint32_t u = 0; u < 515; u += 57) EXPECT_NEAR(v4[0]->GetPoints()[u], u / 514.0, 1e-12);

    // a* = 0 lands on node 25 of 51, its neighbours about 0.3 away.
    for (const auto* set : {&v2, &v4}) {
        const bool two = set == &v2;
        const double c = two ? 32768.0 / 65535.0 : 128.0 / 255.0;
        EXPECT_NEAR((*set)[1]->Evaluate(c), 0.5, 1e-5);
        qvLutBtoAInterpolator unused;
        (void)unused;
        const double scale = two ? 255.0 * 1.00390625 : 255.0;
        // The encoded a* of node 26: search the curve's inverse by bisection.
        double lo = c, hi = 1.0;
        for (int k = 0; k < 60; ++k) {
            const double mid = (lo + hi) / 2;
            ((*set)[1]->Evaluate(mid) < 26.0 / 50.0 ? lo : hi) = mid;
        }
        EXPECT_NEAR(lo * scale - 128.0, 0.30, 0.03) << two;
    }
}

TEST(qvModifyProfileNeutralToKOnly, ResamplingKeepsTheTable) {
    const qvICCProfilePtr profile = NKLoad(kNKDefaultCMYK);
    const auto source = qvCountedPointerCast<qvICCLookupTableTag>(profile->GetTag(qvICCSignature("B2A1")));
    ASSERT_FALSE(source.IsEmpty());
    qvModifyProfileNeutralToKOnly m;
    const auto curves = m.CreateInputCurves(profile->GetHeader().GetVersion());
    uint8_t even = 50, odd = 51;
    EXPECT_TRUE(m.ResampleTable(source, curves, even).IsEmpty());
    const auto resampled = m.ResampleTable(source, curves, odd);
    ASSERT_FALSE(resampled.IsEmpty());
    EXPECT_EQ(resampled->GetCLUT()->GetGridIndices().GetGridSizes(), std::vector<uint32_t>(3, 51));
    EXPECT_EQ(resampled->GetTypeSignature(), qvICCLut16Tag::kTypeSignature);

    // Both tables give about the same CMYK for colours across the gamut.
    qvLutBtoAInterpolator a(*source), b(*resampled);
    std::vector<double> in(3), x(4), y(4);
    double worst = 0.0;
    for (double L : {20.0, 50.0, 80.0})
        for (double aa : {-40.0, -2.0, 0.0, 3.0, 40.0})
            for (double bb : {-40.0, 0.0, 1.0, 40.0}) {
                in = {L / 100.0 * 65280.0 / 65535.0, (aa + 128.0) * 256.0 / 65535.0, (bb + 128.0) * 256.0 / 65535.0};
                a.Interpolate(in, x);
                b.Interpolate(in, y);
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(x[c] - y[c]));
            }
    EXPECT_LT(worst, 0.03);
}

TEST(qvModifyProfileNeutralToKOnly, NeutralsPrintWithBlackAlone) {
    const NKModified& shared = NKShared();
    std::printf("black-only re-separation of a 17-node B2A1: %.2f s\n", shared.seconds);
    EXPECT_LE(NKInkMax(*shared.modified), NKInkMax(*shared.original) + 1e-3);
    EXPECT_NE(shared.modified.Get(), shared.original.Get());

    // Neutrals L* 5..95 through the new table: no C, M or Y.
    qvLutBtoAInterpolator b2a(*shared.modified);
    std::vector<double> in(3), out(4);
    double worst = 0.0;
    for (double L = 5.0; L <= 95.0; L += 2.5) {
        in = {L / 100.0 * 65280.0 / 65535.0, 32768.0 / 65535.0, 32768.0 / 65535.0};
        b2a.Interpolate(in, out);
        worst = std::max({worst, out[0], out[1], out[2]});
    }
    EXPECT_LE(worst, 1.0 / 255.0);

    // Chromatic colours keep their separation; white and its ring print nothing.
    qvLutBtoAInterpolator before(*shared.original);
    std::vector<double> was(4);
    in = {50.0 / 100.0 * 65280.0 / 65535.0, (40.0 + 128.0) * 256.0 / 65535.0, (-30.0 + 128.0) * 256.0 / 65535.0};
    before.Interpolate(in, was);
    b2a.Interpolate(in, out);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], was[c]) << c;
    std::vector<double> white;
    for (uint32_t a : {7u, 8u, 9u})
        for (uint32_t b : {7u, 8u, 9u}) {
            shared.modified->GetCLUT()->GetGridPointValues({16, a, b}, white);
            for (uint8_t c = 0; c < 4; ++c)
                EXPECT_LE(shared.modified->GetOutputCurve(c)->Evaluate(white[c]), 1.0 / 255.0) << a << " " << b;
        }
}

TEST(qvModifyProfileNeutralToKOnly, RecordKeepsTheOtherKeys) {
    qvModifyProfileNeutralToKOnly m;
    const qvICCProfilePtr profile = NKLoad(kNKDefaultCMYK);
    m.RecordSettings(profile, 0.3);
    qvDictionary record;
    ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*profile, qvProfileBuilder::kBuildInfoTag, record));
    EXPECT_EQ(record.GetItems().size(), 2u);

    qvDictionary before;
    before.AddString("Version", "Auto 1.1.0.4561");
    before.AddDouble("NeutralThreshold", 2.0, false);
    before.AddString("PureBlackNeutral", "text");
    qvProfileBuilder::SetDictionaryTag(profile, qvProfileBuilder::kBuildInfoTag, before);
    m.RecordSettings(profile, 1.5);
    ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*profile, qvProfileBuilder::kBuildInfoTag, record));
    double threshold = 0.0;
    std::string version, flag;
    EXPECT_EQ(record.GetDouble("NeutralThreshold", threshold), 0);
    EXPECT_EQ(threshold, 1.5);
    EXPECT_EQ(record.GetString("Version", version), 0);
    // An item of the same name and another type keeps its value.
    EXPECT_EQ(record.GetString("PureBlackNeutral", flag), 0);
    EXPECT_EQ(flag, "text");
}

TEST(qvModifyProfileNeutralToKOnly, RefusalsLeaveTheProfileAsItWas) {
    // The allowance of C, M and Y grows with chroma (threshold 1.0).
    qv1DPureBlackLabConstraint constraint(qvDeviceSpace::FromSignature(qvICCSignature("CMYK")));
    constraint.neutralThreshold = 1.0;
    qvDeviceCoord lower(4), upper(4);
    struct Allowance {
        double chroma, cmy;
    };
    for (const Allowance& k : {Allowance{1.0, 0.0}, Allowance{2.0, 0.106}, Allowance{3.0, 0.311}}) {
        constraint.ComputeBounds(constraint.CompressNeutralChroma(qvLabTriple{50.0, k.chroma, 0.0}), lower, upper);
        EXPECT_NEAR(upper[0], k.cmy, 0.002) << k.chroma;
    }

    qvModifyProfileNeutralToKOnly m;
    // A missing table: the two before it are not stored either.
    qvICCProfilePtr profile = NKLoad(kNKDefaultCMYK);
    profile->RemoveTag(qvICCSignature("B2A2"));
    const qvICCConstTagPtr b2a0 = profile->GetTag(qvICCSignature("B2A0"));
    EXPECT_NE(Failure([&] { m.Modify(profile, 1.0); }).first, 0);
    EXPECT_EQ(profile->GetTag(qvICCSignature("B2A0")).Get(), b2a0.Get());
    EXPECT_FALSE(profile->HasTag(qvProfileBuilder::kBuildInfoTag));

    // A connection space other than Lab is refused.
    profile = NKLoad(kNKDefaultCMYK);
    profile->GetHeader().SetPCS(qvICCSignature("XYZ "));
    EXPECT_EQ(Failure([&] { m.Modify(profile, 1.0); }).first, 23);
}

TEST(qvModifyProfileNeutralToKOnly, ResampledAndRewrittenNodesKeepTheTablesInkLimit) {
    // Resampling: cyan and magenta trade places along a* at ink sum 2 on
    // the nodes, behind square-root output curves, so that halfway between
    // two nodes the curves lift the sum to 2.41.
    {
        qvICCLut16TagPtr bent = LutTest16(3, 4, 2, [](const std::vector<double>& x) {
            return std::vector<double>{x[1], 1.0 - x[1], 0.0, 1.0};
        }, 2, 4096);
        std::vector<double> root(4096);
        for (size_t i = 0; i < root.size(); ++i) root[i] = std::sqrt(i / 4095.0);
        for (uint8_t c = 0; c < 4; ++c) bent->SetOutputCurve(c, qvICCCurveTag::Create(root));
        qvModifyProfileNeutralToKOnly m;
        uint8_t nodes = 9;
        const qvICCLookupTableTagPtr resampled =
            m.ResampleTable(bent, m.CreateInputCurves(0x04200000u), nodes);
        EXPECT_LE(NKInkMax(*resampled), NKInkMax(*bent) + 1e-4);
    }

    // Every node at the same ink, its sum 2.3 the table's limit, behind the
    // neutral-weighted curves on 9 nodes. On a press whose black darkens
    // half as much as the other inks, the path towards black takes more ink
    // in all, past the limit unless it is held.
    const qvForwardModelPtr model(new NKWeakBlackModel());
    qvModifyProfileNeutralToKOnly m;
    const auto curves = m.CreateInputCurves(0x04200000u);
    const qvICCLookupTableTagPtr flat =
        LutTest16(3, 4, 3, [](const std::vector<double>&) { return std::vector<double>{0.6, 0.6, 0.6, 0.5}; });
    uint8_t nodes = 9;
    const qvICCLookupTableTagPtr table = m.ResampleTable(flat, curves, nodes);
    const double limit = NKInkMax(*table);
    EXPECT_NEAR(limit, 2.3, 1e-4);
    const qvICCLookupTableTagPtr modified = m.ReseparateNeutralNodes(table, model, 1.0);
    EXPECT_LE(NKInkMax(*modified), limit + 1e-4);  // 16-bit node values
    // The neutral column still prints black alone.
    std::vector<double> v;
    for (uint32_t l = 0; l < 8; ++l) {
        modified->GetCLUT()->GetGridPointValues({l, 4, 4}, v);
        EXPECT_LE(std::max({v[0], v[1], v[2]}), 1e-6) << l;
        EXPECT_GT(v[3], 0.5) << l;
    }
}
