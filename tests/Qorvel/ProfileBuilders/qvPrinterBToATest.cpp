// The computed BToA tables of the printer builder: the node loop with its
// clipping and extended-range encoding, the smoothing and ink-limit passes,
// the inverse ink-space curves, and the extended-range refit near white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ForwardModels/qvTestModel.h"
#include "GamutGeometry/qvOctreeGamut.h"
#include "GamutMapping/qvGamutObjectMapping.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "ProfileBuilders/qvExtendedRangeProcessing.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "qvTestSupport.h"

namespace {

// A separator that answers every colour with one fixed device value.
class PBFixedSeparator : public qvSeparator {
public:
    explicit PBFixedSeparator(std::vector<double> v) : qvSeparator(qvDeviceSpace::FromSignature(qvICCSignature("CMYK"))), value(std::move(v)) {}
    double Separate(const qvLabTriple&, qvDeviceCoord& device) override {
        device = qvDeviceCoord(static_cast<uint32_t>(value.size()));
        for (uint32_t c = 0; c < value.size(); ++c) device[c] = value[c];
        return 0.0;
    }
    double Separate(const qvDeviceCoord&, const qvLabTriple& target, qvDeviceCoord& device) override {
        return Separate(target, device);
    }
    std::vector<double> value;
};

// A mapping that reports device values for every colour (all out of gamut).
class PBEverythingOut : public qvGamutMapping {
public:
    bool Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) override {
        out = in;
        return true;
    }
    bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out, qvDeviceCoord& device) override {
        out = qvLabTriple{in.L, in.a + 3.0, in.b};
        device = qvDeviceCoord(4);
        return false;
    }
};

// A v4 BToA tag of G points, four outputs, with the given output curve on
// every channel and every grid value set by f(L, a, b, c).
template <class F>
qvICCLookupTableTagPtr PBTag(uint32_t G, const qvICCCurveFunctionTagPtr& outputCurve, F f) {
    qvICCLookupTableTagPtr tag = qvICCLutBtoATag::Create(3, 4);
    const qvICCCurveTagPtr identity = qvICCCurveTag::Create(std::vector<double>{0.0, 1.0});
    for (uint32_t i = 0; i < 3; ++i) tag->SetInputCurve(i, identity);
    for (uint32_t c = 0; c < 4; ++c) tag->SetOutputCurve(c, outputCurve);
    qvICCLookupTablePtr table = qvICCLookupTable::Create(3, 4, static_cast<uint8_t>(G), 2);
    std::vector<double> values(uint64_t(G) * G * G * 4);
    for (uint32_t L = 0; L < G; ++L)
        for (uint32_t a = 0; a < G; ++a)
            for (uint32_t b = 0; b < G; ++b)
                for (uint32_t c = 0; c < 4; ++c) values[((uint64_t(L) * G + a) * G + b) * 4 + c] = f(L, a, b, c);
    table->SetValues(values);
    tag->SetCLUT(table);
    return tag;
}

double PBAt(const qvICCLookupTableTagPtr& tag, uint32_t L, uint32_t a, uint32_t b, uint32_t c) {
    std::vector<double> v;
    tag->GetCLUT()->GetValues(v);
    const uint32_t G = tag->GetCLUT()->GetGridIndices().GetGridSizes()[0];
    return v[((uint64_t(L) * G + a) * G + b) * 4 + c];
}

std::vector<uint16_t> PBRaw(const qvICCLookupTableTagPtr& tag) {
    std::vector<double> v;
    tag->GetCLUT()->GetValues(v);
    std::vector<uint16_t> raw(v.size());
    for (size_t i = 0; i < v.size(); ++i) raw[i] = static_cast<uint16_t>(std::lround(v[i] * 65535.0));
    return raw;
}

qvICCCurveFunctionTagPtr PBIdentity() { return qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}); }

qvICCCurveFunctionTagPtr PBExtendedCurve() {
    std::vector<double> curve(4081);
    for (uint32_t k = 0; k < 4081; ++k) curve[k] = std::clamp((255.0 * k / 4080.0 - 25.0) / 205.0, 0.0, 1.0);
    return qvICCCurveTag::Create(curve);
}

// A builder on a CMYK test model, initialised for separated tables.
struct PBBuilder {
    qvPrinterProfileBuilder builder;
    explicit PBBuilder(double tac = 4.0, uint32_t grid = 5) {
        builder.SetForwardModel(qvForwardModelPtr(
            new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack})));
        qvDictionary options;
        options.AddSInt32("ICCversion", 4);
        options.AddSInt32("AToBOnly", 1);
        builder.SetParameters(options);
        builder.Initialize(qvProgressFunctionPtr(new qvProgressFunction()));
        builder.m_B2AGridPoints = grid;
        builder.m_DeviceBounds = qvCountedPointer<qvPolytopeBounds>(
            new qvPolytopeBounds(std::vector<double>(4, 0.0), std::vector<double>(4, 1.0), 4, tac));
    }
};

}  // namespace

TEST(qvPrinterBToA, SmoothingPassesOnHandMadeTables) {
    PBBuilder p;
    qvPrinterProfileBuilder& b = p.builder;
    const qvCountedPointer<qvGamutMapping> none;

    // Pass 2 at the black end, on a corner column that no other pass touches.
    struct BlackEnd {
        double w0, w1, w2, expected;
    };
    for (const BlackEnd& k : {BlackEnd{0.3, 0.5, 0.6, 0.5}, BlackEnd{0.9, 0.7, 0.4, 0.9}, BlackEnd{0.6, 0.7, 0.2, 0.95}}) {
        const auto tag = PBTag(5, PBIdentity(), [&](uint32_t L, uint32_t a, uint32_t bb, uint32_t c) {
            if (a != 0 || bb != 0 || c != 0) return 0.0;
            return L == 0 ? k.w0 : L == 1 ? k.w1 : L == 2 ? k.w2 : 0.0;
        });
        b.SmoothB2ATable(tag, none);
        EXPECT_NEAR(PBAt(tag, 0, 0, 0, 0), k.expected, 1.0 / 65535) << k.w0 << " " << k.w1 << " " << k.w2;
    }

    // Pass 1: a node that is a kink along L* and a* (not b*) takes the mean of
    // the three axis means in every channel; a kink along one axis stays.
    {
        const auto tag = PBTag(5, PBIdentity(), [](uint32_t L, uint32_t a, uint32_t bb, uint32_t c) {
            if (c == 3) return 0.0;
            if (L == 2 && a == 1 && bb == 1) return c == 0 ? 0.9 : 0.3;
            if ((L == 1 || L == 3) && a == 1 && bb == 1) return 0.5;
            if (L == 2 && (a == 0 || a == 2) && bb == 1) return 0.5;
            if (L == 2 && a == 1 && bb == 0) return 0.8;
            if (L == 2 && a == 1 && bb == 2) return 1.0;
            if (L == 2 && a == 3 && bb == 3) return 0.7;  // kink along L* only
            if (L == 2 && bb == 3) return a == 4 ? 0.8 : a == 2 ? 0.6 : 0.0;
            if (L == 2 && a == 3) return bb == 4 ? 0.8 : bb == 2 ? 0.6 : 0.0;
            return 0.0;
        });
        b.SmoothB2ATable(tag, none);
        // Pass 1 of the first run replaces it; the second run reads its own result.
        EXPECT_NEAR(PBAt(tag, 2, 1, 1, 0), ((0.5 + 0.5) / 2 + (0.5 + 0.5) / 2 + (0.8 + 1.0) / 2) / 3, 2.0 / 65535);
        EXPECT_NEAR(PBAt(tag, 2, 1, 1, 1), ((0.5 + 0.5) / 2 + (0.5 + 0.5) / 2 + (0.8 + 1.0) / 2) / 3, 2.0 / 65535);
        EXPECT_NEAR(PBAt(tag, 2, 3, 3, 0), 0.7, 1.0 / 65535);
    }

    // An out-of-gamut interior node is replaced even on a smooth ramp: v = L^2/16
    // has axis means v + 1/16 along L* and v along a* and b*.
    {
        const auto quadratic = [](uint32_t L, uint32_t, uint32_t, uint32_t c) { return c == 0 ? L * L / 16.0 : 0.0; };
        const auto tag = PBTag(5, PBIdentity(), quadratic);
        b.SmoothB2ATable(tag, none);
        EXPECT_NEAR(PBAt(tag, 2, 1, 1, 0), 4.0 / 16.0, 1.0 / 65535);
        const auto mapped = PBTag(5, PBIdentity(), quadratic);
        b.SmoothB2ATable(mapped, qvCountedPointer<qvGamutMapping>(new PBEverythingOut()));
        EXPECT_NEAR(PBAt(mapped, 2, 1, 1, 0), 4.0 / 16.0 + 1.0 / 48.0, 1.0 / 65535);
        // Faces and the neutral column are never smoothed by pass 1.
        EXPECT_NEAR(PBAt(mapped, 2, 0, 1, 0), 4.0 / 16.0, 1.0 / 65535);
    }

    // Pass 3 stops at once when the first neutral node above black has
    // almost no black; otherwise it evens the column out.
    for (const double black : {0.05, 0.5}) {
        const auto tag = PBTag(5, PBIdentity(), [&](uint32_t L, uint32_t a, uint32_t bb, uint32_t c) {
            if (a != 2 || bb != 2) return 0.0;
            if (c == 3) return L == 4 ? 0.0 : black;
            return L == 1 ? 0.4 : 0.0;
        });
        PBBuilder once;
        once.builder.SmoothB2ATable(tag, none);
        // Pass 2 has raised the black node's cyan to 0.6 first: (2 x 0.4 + 0.6 + 0) / 4.
        EXPECT_NEAR(PBAt(tag, 0, 2, 2, 0), 0.6, 1.0 / 65535);
        EXPECT_NEAR(PBAt(tag, 1, 2, 2, 0), black < 0.1 ? 0.4 : 0.35, 1.0 / 65535) << black;
    }
}

TEST(qvPrinterBToA, InkLimitScalesTheChromaticInks) {
    struct Case {
        double limit;
        std::vector<double> node, expected;
    };
    const std::vector<Case> cases = {
        {2.0, {0.6, 0.5, 0.4, 0.9}, {0.44, 0.5 * 1.1 / 1.5, 0.4 * 1.1 / 1.5, 0.9}},
        {3.0, {0.6, 0.5, 0.4, 0.9}, {0.6, 0.5, 0.4, 0.9}},
        // Black alone over the limit: the node is left as it is.
        {0.8, {0.6, 0.5, 0.4, 0.9}, {0.6, 0.5, 0.4, 0.9}},
        {0.95, {0.6, 0.5, 0.4, 0.9}, {0.6 / 30.0, 0.5 / 30.0, 0.4 / 30.0, 0.9}},
    };
    for (const Case& k : cases) {
        for (const bool extended : {false, true}) {
            PBBuilder p(k.limit);
            const double enc = extended ? 205.0 / 255.0 : 1.0, off = extended ? 25.0 / 255.0 : 0.0;
            // Only the top corner node, which no other pass moves, holds ink.
            const auto tag = PBTag(5, extended ? PBExtendedCurve() : PBIdentity(),
                                   [&](uint32_t L, uint32_t a, uint32_t bb, uint32_t c) {
                                       return L == 4 && a == 4 && bb == 4 ? k.node[c] * enc + off : off;
                                   });
            p.builder.SmoothB2ATable(tag, qvCountedPointer<qvGamutMapping>());
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_NEAR(std::clamp((PBAt(tag, 4, 4, 4, c) - off) / enc, 0.0, 1.0), k.expected[c], 2e-4)
                    << k.limit << " " << extended << " " << c;
        }
    }

    // A parametric output curve: no limit at all.
    PBBuilder p(1.0);
    const auto tag = PBTag(5, qvICCParametricCurveTag::Create(0, std::vector<double>{1.0}),
                           [](uint32_t L, uint32_t a, uint32_t bb, uint32_t) { return L == 4 && a == 4 && bb == 4 ? 0.7 : 0.0; });
    p.builder.SmoothB2ATable(tag, qvCountedPointer<qvGamutMapping>());
    EXPECT_NEAR(PBAt(tag, 4, 4, 4, 0), 0.7, 1.0 / 65535);

    EXPECT_EQ(Failure([&] { p.builder.SmoothB2ATable(qvICCTagPtr(), qvCountedPointer<qvGamutMapping>()); }),
              std::make_pair(27, std::string("Invalid LUT tag")));
}

TEST(qvPrinterBToA, InverseInkSpaceCurvesFoldIntoTheGrid) {
    PBBuilder p;
    qvPrinterProfileBuilder& b = p.builder;
    // Values 4844 (device -0.03), 32768 (0.5) and 59110 (1.0) per channel.
    const auto make = [] {
        return PBTag(3, PBExtendedCurve(), [](uint32_t L, uint32_t, uint32_t, uint32_t) {
            return (L == 0 ? 4844.0 : L == 1 ? 32768.0 : 59110.0) / 65535.0;
        });
    };
    const auto square = [] {
        std::vector<double> x, y;
        for (int i = 0; i <= 100; ++i) {
            x.push_back(i / 100.0);
            y.push_back(i * i / 10000.0);
        }
        return qvCountedPointer<qvCurve>(new qvCurve(true, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    };

    // No curves: the CLUT object itself stays.
    qvICCLookupTableTagPtr tag = make();
    const qvICCLookupTable* before = tag->GetCLUT().Get();
    b.FoldInverseCurvesIntoB2A(tag);
    EXPECT_EQ(tag->GetCLUT().Get(), before);

    // A squaring curve: 0.5 becomes 0.25; the extended value -0.03 stays;
    // a channel whose curve jumps keeps everything.
    b.m_InverseCurves = {square(), square(), square(), square()};
    b.m_InverseCurves[2] = qvCountedPointer<qvCurve>(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.2, 0.3, 1.0));
    tag = make();
    b.FoldInverseCurvesIntoB2A(tag);
    const std::vector<uint16_t> raw = PBRaw(tag);
    const uint16_t quarter = static_cast<uint16_t>(std::lround((205.0 * 0.25 + 25.0) / 255.0 * 65535.0));
    for (uint32_t c : {0u, 1u, 3u}) {
        EXPECT_EQ(raw[c], 4844);
        EXPECT_NEAR(raw[9 * 4 + c], quarter, 1) << c;
        EXPECT_NEAR(raw[18 * 4 + c], 59110, 1) << c;
    }
    EXPECT_EQ(raw[9 * 4 + 2], 32768);

    // Identity curves keep every node within one rounding.
    b.m_InverseCurves.assign(4, qvCountedPointer<qvCurve>(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
    tag = make();
    const std::vector<uint16_t> plain = PBRaw(tag);
    b.FoldInverseCurvesIntoB2A(tag);
    const std::vector<uint16_t> folded = PBRaw(tag);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_NEAR(folded[i], plain[i], 1) << i;

    // A number of curves other than the outputs: nothing applied.
    b.m_InverseCurves = {square(), square(), square()};
    tag = make();
    b.FoldInverseCurvesIntoB2A(tag);
    EXPECT_EQ(PBRaw(tag), plain);
}

TEST(qvPrinterBToA, SeparatedGridClippingAndEncoding) {
    // Every node separates to (0.0005, 0.9995, 0.5, 1.0).
    PBBuilder p(4.0, 5);
    qvPrinterProfileBuilder& b = p.builder;
    const qvSeparatorPtr separator(new PBFixedSeparator({0.0005, 0.9995, 0.5, 1.0}));
    for (const uint32_t intent : {1u, 0u}) {
        b.m_TableIntent = intent == 1 ? qvPrinterProfileBuilder::kPlaceholderIntent : 0u;
        bool no = false;
        const qvICCLookupTableTagPtr tag = qvCountedPointerCast<qvICCLookupTableTag>(
            b.BuildB2A(qvCountedPointer<qvGamutMapping>(), separator, qvProgressFunctionPtr(), no, no));
        ASSERT_FALSE(tag.IsEmpty());
        const auto curve = qvCountedPointerCast<const qvICCCurveTag>(tag->GetOutputCurve(0));
        ASSERT_FALSE(curve.IsEmpty());
        EXPECT_EQ(curve->GetPointCount(), 4081u);
        const std::vector<uint16_t> raw = PBRaw(tag);
        const auto node = [](uint32_t L, uint32_t a, uint32_t bb) { return ((L * 5 + a) * 5 + bb) * 4; };
        // An ordinary node: -0.03, 1.03, 0.5, 1.03.
        EXPECT_EQ(raw[node(2, 0, 1) + 0], 4844);
        EXPECT_EQ(raw[node(2, 0, 1) + 1], 60691);
        EXPECT_EQ(raw[node(2, 0, 1) + 2], 32768);
        EXPECT_EQ(raw[node(2, 0, 1) + 3], 60691);
        // The black node keeps black 1.0 in a perceptual table; the neutral
        // axis holds nothing negative.
        EXPECT_EQ(raw[node(0, 2, 2) + 3], intent == 0 ? 59110 : 60691);
        EXPECT_EQ(raw[node(1, 2, 2) + 0], 6425);
        // White prints nothing; the node below it is limited to 0..1.
        for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(raw[node(4, 2, 2) + c], 6372);
        EXPECT_EQ(raw[node(3, 2, 2) + 1], 59110);
    }

    // Smoothed with a TAC of 3.0 and 3.3: no node, decoded through its output
    // curves, passes the limit.
    for (const double tac : {3.0, 3.3}) {
        PBBuilder q(tac, 5);
        q.builder.m_TableIntent = 1;
        const qvSeparatorPtr heavy(new PBFixedSeparator({0.9, 0.8, 0.9, 0.7}));
        bool yes = true, no = false;
        const qvICCLookupTableTagPtr tag = qvCountedPointerCast<qvICCLookupTableTag>(q.builder.BuildB2A(
            qvCountedPointer<qvGamutMapping>(new PBEverythingOut()), heavy, qvProgressFunctionPtr(), yes, no));
        std::vector<double> v;
        tag->GetCLUT()->GetValues(v);
        double worst = 0.0;
        for (size_t o = 0; o < v.size(); o += 4) {
            double sum = 0.0;
            for (uint32_t c = 0; c < 4; ++c) sum += tag->GetOutputCurve(static_cast<uint8_t>(c))->Evaluate(v[o + c]);
            worst = std::max(worst, sum);
        }
        EXPECT_LE(worst, tac + 0.001) << tac;
    }

    // An even grid with a separator is refused.
    b.m_B2AGridPoints = 4;
    bool no = false;
    EXPECT_EQ(Failure([&] { b.BuildB2A(qvCountedPointer<qvGamutMapping>(), separator, qvProgressFunctionPtr(), no, no); }),
              std::make_pair(27, std::string("B2A must have an odd number of grid points")));
}

namespace {

// A closed box mesh in Lab whose vertices carry device values that grow with
// the chroma and fall with the lightness.
qvGamutObjectPtr PBBoxGamut(double Lmin, double Lmax, double half, uint32_t steps) {
    const auto device = [](const qvLabTriple& p) {
        qvDeviceCoord d(4);
        d[0] = 0.3 + p.a / 200.0;
        d[1] = 0.3 + p.b / 200.0;
        d[2] = 0.25;
        d[3] = 0.05;
        return d;
    };
    qvLabTriangleListPtr list(new qvLabTriangleList());
    const auto face = [&](auto point) {
        for (uint32_t i = 0; i < steps; ++i)
            for (uint32_t j = 0; j < steps; ++j) {
                const qvLabTriple p00 = point(double(i) / steps, double(j) / steps);
                const qvLabTriple p10 = point(double(i + 1) / steps, double(j) / steps);
                const qvLabTriple p01 = point(double(i) / steps, double(j + 1) / steps);
                const qvLabTriple p11 = point(double(i + 1) / steps, double(j + 1) / steps);
                qvLabTriangle t1, t2;
                t1.SetVertices(qvLabVertex(p00, device(p00)), qvLabVertex(p10, device(p10)), qvLabVertex(p11, device(p11)));
                t2.SetVertices(qvLabVertex(p00, device(p00)), qvLabVertex(p11, device(p11)), qvLabVertex(p01, device(p01)));
                list->push_back(t1);
                list->push_back(t2);
            }
    };
    const double dl = Lmax - Lmin, w = 2 * half;
    face([&](double u, double v) { return qvLabTriple{Lmax, -half + u * w, -half + v * w}; });
    face([&](double u, double v) { return qvLabTriple{Lmin, -half + v * w, -half + u * w}; });
    face([&](double u, double v) { return qvLabTriple{Lmin + u * dl, -half, -half + v * w}; });
    face([&](double u, double v) { return qvLabTriple{Lmin + v * dl, half, -half + u * w}; });
    face([&](double u, double v) { return qvLabTriple{Lmin + v * dl, -half + u * w, -half}; });
    face([&](double u, double v) { return qvLabTriple{Lmin + u * dl, -half + v * w, half}; });
    qvSurfaceMeshPtr mesh(new qvSurfaceMesh());
    mesh->SetTriangles(list);
    qvCountedPointer<qvOctreeGamut> octree(new qvOctreeGamut());
    octree->SetSurfaceMesh(mesh);
    return qvGamutObjectPtr(octree);
}

struct PBStage {
    static constexpr uint32_t d = 5;
    std::vector<qv1DLinearInterpolator> identity;
    std::vector<bool> flags;
    qvCountedPointer<qvGamutMapping> mapping;
    PBStage() : identity(3), flags(d * d * d, false) {
        for (auto& c : identity) c.SetKnots(std::vector<double>{0.0, 1.0}, std::vector<double>{0.0, 1.0});
        // The top level is out of gamut apart from white.
        for (uint32_t a = 0; a < d; ++a)
            for (uint32_t b = 0; b < d; ++b)
                if (!(a == 2 && b == 2)) flags[(4 * d + a) * d + b] = true;
        qvCountedPointer<qvGamutObjectMapping> m(new qvGamutObjectMapping());
        m->SetGamutObject(PBBoxGamut(5.0, 93.0, 40.0, 8));
        mapping = m;
    }
    std::unique_ptr<qvExtendedRangeProcessing> Make() const {
        return std::make_unique<qvExtendedRangeProcessing>(
            d, 4, std::vector<double>{100.0, 255.0, 255.0}, identity, identity, flags, qvVisualCorrectionPtr(),
            qvSeparatorPtr(new PBFixedSeparator({0.3, 0.3, 0.25, 0.05})));
    }
    static std::vector<double> Table() {
        std::vector<double> t(d * d * d * 4, 0.2);
        for (uint32_t e = 0; e < d * d * d; ++e) t[e * 4 + 3] = e / (d * d) == 4 ? -0.03 : 0.4;
        return t;
    }
};

}  // namespace

TEST(qvPrinterBToA, ExtendedRangeRefitsTheOutOfGamutCornersNearWhite) {
    PBStage s;
    auto stage = s.Make();
    // Grid positions: a coordinate 0.00005 below a whole number is that number,
    // one 0.0002 below is not; near-node test within 0.05 on all axes.
    EXPECT_EQ(stage->GridPosition(qvLabTriple{75.0 - 0.00125, -128.0, -128.0})[0], 3.0);
    EXPECT_LT(stage->GridPosition(qvLabTriple{75.0 - 0.005, -128.0, -128.0})[0], 3.0);
    std::vector<uint32_t> idx;
    qvDeviceCoord g(3);
    g[0] = 3.02, g[1] = 1.97, g[2] = 2.04;
    EXPECT_TRUE(stage->IsNearGridNode(g, idx));
    EXPECT_EQ(idx, (std::vector<uint32_t>{3, 1, 2}));
    g[1] = 1.5;
    EXPECT_FALSE(stage->IsNearGridNode(g, idx));

    ASSERT_TRUE(stage->SetGamutFromMapping(s.mapping));
    std::vector<double> table = PBStage::Table();
    const std::vector<double> before = table;
    stage->Process(table);
    EXPECT_EQ(stage->GetCells().size(), 4u);
    for (const auto& [base, samples] : stage->GetCells()) EXPECT_LE(samples.size(), 6u) << base;
    EXPECT_GE(stage->GetFreeNodes().size(), 2u);
    bool changed = false;
    for (uint32_t e = 0; e < 125; ++e) {
        const bool free = std::find(stage->GetFreeNodes().begin(), stage->GetFreeNodes().end(), e) !=
                          stage->GetFreeNodes().end();
        for (uint32_t c = 0; c < 4; ++c) {
            const double v = table[e * 4 + c];
            EXPECT_GE(v, -25.0 / 205.0);
            EXPECT_LE(v, 230.0 / 205.0);
            if (!free) {
                EXPECT_EQ(v, before[e * 4 + c]) << e << " " << c;
            } else {
                changed = changed || v != before[e * 4 + c];
            }
        }
        // Black was -0.03 on the top level: it is never gained.
        if (free) {
            EXPECT_LE(table[e * 4 + 3], 0.0) << e;
        }
    }
    EXPECT_TRUE(changed);

    // The same inputs give the same table.
    std::vector<double> again = PBStage::Table();
    s.Make()->SetGamutFromMapping(s.mapping);
    auto second = s.Make();
    second->SetGamutFromMapping(s.mapping);
    second->Process(again);
    EXPECT_EQ(again, table);

    // A mapping of another kind gives no gamut; an empty one raises.
    EXPECT_FALSE(s.Make()->SetGamutFromMapping(qvCountedPointer<qvGamutMapping>(new PBEverythingOut())));
    EXPECT_EQ(Failure([&] { s.Make()->SetGamutFromMapping(qvCountedPointer<qvGamutMapping>()); }).first, 19);

    // The mapped surface keeps the triangles and their device values.
    class Lighter : public qvConnector {
    public:
        bool Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) override {
            out = qvLabTriple{in.L + 1.0, in.a, in.b};
            return true;
        }
    };
    auto mapped = s.Make();
    ASSERT_TRUE(mapped->SetGamutFromMappedSurface(s.mapping, qvCountedPointer<qvConnector>(new Lighter())));
    const auto& original = *dynamic_cast<qvGamutObjectMapping&>(*s.mapping).gamutObject->GetSurfaceMesh()->triangles;
    const auto& moved = *mapped->GetGamut()->GetSurfaceMesh()->triangles;
    ASSERT_EQ(moved.size(), original.size());
    EXPECT_EQ(moved[7].GetVertex(1).lab.L, original[7].GetVertex(1).lab.L + 1.0);
    EXPECT_EQ(moved[7].GetVertex(1).deviceCoord, original[7].GetVertex(1).deviceCoord);
}
