// The visual-correction ("cnvc") and black-point-compensation ("cnbp")
// connectors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Connectors/qvBPCConnector.h"
#include "Connectors/qvConnectorFactory.h"
#include "Connectors/qvVisualCorrectionConnector.h"
#include "GamutMapping/qvHungBernsVisualCorrection.h"
#include "GamutMapping/qvIPTVisualCorrection.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

qvDictionary CorrectionConnectorThroughText(const qvDictionary& d) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    EXPECT_EQ(d.Save(stream), 0);
    stream->SetPosition(0);
    qvDictionary loaded;
    EXPECT_EQ(loaded.Load(stream), 0);
    return loaded;
}

void CorrectionConnectorExpectLab(const qvLabTriple& got, const qvLabTriple& want, double tol) {
    EXPECT_NEAR(got.L, want.L, tol);
    EXPECT_NEAR(got.a, want.a, tol);
    EXPECT_NEAR(got.b, want.b, tol);
}

const qvDeviceCoord kNoDevice(0);

TEST(qvVisualCorrectionConnector, AppliesItsDirection) {
    const std::vector<qvLabTriple> samples = {{50, 20, -30}, {80, -5, 60}, {20, 0, 0}};
    // The identity correction in both directions.
    for (uint32_t direction : {0u, 1u}) {
        qvVisualCorrectionConnector connector(qvVisualCorrectionPtr(new qvVisualCorrection()),
                                              direction);
        for (const qvLabTriple& lab : samples) {
            qvLabTriple out;
            EXPECT_TRUE(connector.Convert(kNoDevice, lab, out));
            CorrectionConnectorExpectLab(out, lab, 0.0);
        }
    }
    // Direction 1 is exactly the correction's InverseCorrect, 0 its Correct.
    qvVisualCorrectionPtr hungBerns(new qvHungBernsVisualCorrection());
    qvHungBernsVisualCorrection reference;
    qvVisualCorrectionConnector inverse(hungBerns, 7);
    qvVisualCorrectionConnector forward(hungBerns, 0);
    EXPECT_EQ(inverse.GetVisualCorrection().Get(), hungBerns.Get());  // shared
    for (const qvLabTriple& lab : samples) {
        qvLabTriple out;
        inverse.Convert(kNoDevice, lab, out);
        const qvLabTriple want = reference.InverseCorrect(lab);
        EXPECT_EQ(out.a, want.a);
        EXPECT_EQ(out.b, want.b);
        forward.Convert(kNoDevice, lab, out);
        const qvLabTriple wantForward = reference.Correct(lab);
        EXPECT_EQ(out.a, wantForward.a);
        EXPECT_EQ(out.b, wantForward.b);
    }
    EXPECT_EQ(Failure([] { qvVisualCorrectionConnector(qvVisualCorrectionPtr(), 0); }).first, 28);
}

TEST(qvVisualCorrectionConnector, SavedAndRestoredWithItsDirection) {
    for (uint32_t direction : {0u, 1u, 5u}) {
        qvVisualCorrectionConnector original(qvVisualCorrectionPtr(new qvIPTVisualCorrection()),
                                             direction);
        original.SetReferenceWhite(qvXYZ(95.0, 100.0, 108.0));
        qvDictionary saved;
        original.Save(saved);
        for (const qvDictionary& form : {saved, CorrectionConnectorThroughText(saved)}) {
            const qvConnectorPtr restored = qvConnectorFactory::CreateFromDictionary(form);
            auto* connector = dynamic_cast<qvVisualCorrectionConnector*>(restored.Get());
            ASSERT_NE(connector, nullptr);
            EXPECT_EQ(connector->direction, direction);
            const qvVisualCorrection& correction = *connector->GetVisualCorrection();
            EXPECT_EQ(typeid(correction), typeid(qvIPTVisualCorrection));
            EXPECT_EQ(connector->GetReferenceWhite().x, 95.0);
            qvLabTriple a, b;
            original.Convert(kNoDevice, {60, 10, 20}, a);
            connector->Convert(kNoDevice, {60, 10, 20}, b);
            CorrectionConnectorExpectLab(b, a, 0.0);
        }
    }
    // Without "direction" (an older save) the direction is 0.
    qvVisualCorrectionConnector original(qvVisualCorrectionPtr(new qvVisualCorrection()), 1);
    qvDictionary saved;
    original.Save(saved);
    saved.RemoveItem("direction");
    EXPECT_EQ(qvVisualCorrectionConnector(saved).direction, 0u);

    struct Case {
        const char* name;
        std::function<void(qvDictionary&)> change;
        int32_t code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }, 210000,
         "Invalid qvVisualCorrectionConnector dictionary version"},
        {"correction a string",
         [](qvDictionary& d) {
             d.RemoveItem("visualCorrection");
             d.AddString("visualCorrection", "vc  ");
         },
         210000, "qvVisualCorrectionConnector dictionary malformed"},
        {"no base", [](qvDictionary& d) { d.RemoveItem("base"); }, 210000,
         "qvVisualCorrectionConnector dictionary malformed"},
        {"direction a string",
         [](qvDictionary& d) {
             d.RemoveItem("direction");
             d.AddString("direction", "1");
         },
         210000, "qvVisualCorrectionConnector dictionary malformed"},
        {"unknown correction",
         [](qvDictionary& d) {
             qvDictionary correction;
             correction.AddUInt32("id", 0x76637878u);
             correction.AddUInt32("version", 1);
             d.RemoveItem("visualCorrection");
             d.AddDictionary("visualCorrection", correction);
         },
         27, "Dictionary does not contain a qvVisualCorrection derived object"},
    };
    for (const Case& c : cases) {
        qvDictionary d = saved;
        c.change(d);
        EXPECT_EQ(Failure([&] { qvConnectorFactory::CreateFromDictionary(d); }),
                  std::make_pair(c.code, std::string(c.message)))
            << c.name;
    }
}

// The neutral of lightness L under the D50 white.
double BPCConnectorY(double L) {
    qvCIELabConvert convert;
    return convert.LabtoXYZ({L, 0, 0}).y;
}

TEST(qvBPCConnector, ScalesTowardsTheWhite) {
    struct Case {
        double src, dst;
        bool limit;
        double storedSrc, storedDst;
    };
    const Case cases[] = {
        {-3, 10, true, 0, 10},  {60, 20, true, 50, 20}, {60, 20, false, 60, 20},
        {12, 4, true, 12, 4},   {8, 8, false, 8, 8},    {30, 120, false, 30, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " " << c.dst << " " << c.limit);
        qvBPCConnector bpc(qvD50White, c.src, c.dst, c.limit);
        EXPECT_EQ(bpc.GetSourceBlackL(), c.storedSrc);
        EXPECT_EQ(bpc.GetDestinationBlackL(), c.storedDst);
        const double yw = qvD50White.y;
        EXPECT_NEAR(bpc.blackScale, (yw - BPCConnectorY(c.storedDst)) / (yw - BPCConnectorY(c.storedSrc)),
                    1e-12);
        qvLabTriple out;
        EXPECT_TRUE(bpc.Convert(kNoDevice, {100, 0, 0}, out));
        CorrectionConnectorExpectLab(out, {100, 0, 0}, 1e-9);
        if (c.storedSrc > 0) {
            bpc.Convert(kNoDevice, {c.storedSrc, 0, 0}, out);
            CorrectionConnectorExpectLab(out, {c.storedDst, 0, 0}, 1e-9);
        }
        if (c.storedSrc == c.storedDst) {
            EXPECT_EQ(bpc.blackScale, 1.0);
            bpc.Convert(kNoDevice, {40, 30, -20}, out);
            CorrectionConnectorExpectLab(out, {40, 30, -20}, 1e-9);
        }
    }
    // ConvertXYZ keeps every component within 0..999.
    qvBPCConnector bpc(qvD50White, 20, 0, true);
    for (const qvXYZ& xyz : {qvXYZ(0.1, 0.05, 0.2), qvXYZ(5000, 20, -40), qvXYZ(96.4, 100, 82.5)}) {
        qvXYZ out;
        EXPECT_TRUE(bpc.ConvertXYZ(kNoDevice, xyz, out));
        for (double v : {out.x, out.y, out.z}) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 999.0);
        }
    }
    // A source black as light as the white divides by zero.
    EXPECT_EQ(Failure([] { qvBPCConnector(qvD50White, 100, 10, false); }).first, 31);
}

// A copy for another thread converts as the original, through its own clone
// of the conversion's visual correction.
TEST(qvBPCConnector, CopyKeepsTheVisualCorrection) {
    qvBPCConnector bpc(qvD50White, 12.0, 3.0, true);
    bpc.convertXYZLab.SetVisualCorrection(qvVisualCorrectionPtr(new qvIPTVisualCorrection()));
    bpc.Update();
    const qvConnectorPtr copy = bpc.CloneReference();
    const qvVisualCorrectionPtr& held = static_cast<qvBPCConnector&>(*copy).convertXYZLab.GetVisualCorrection();
    ASSERT_FALSE(held.IsEmpty());
    EXPECT_NE(held.Get(), bpc.convertXYZLab.GetVisualCorrection().Get());
    for (const qvLabTriple& lab : {qvLabTriple{20.0, 10.0, -30.0}, qvLabTriple{60.0, -40.0, 50.0}}) {
        qvLabTriple expected, got;
        bpc.Convert(kNoDevice, lab, expected);
        copy->Convert(kNoDevice, lab, got);
        EXPECT_EQ(got.L, expected.L);
        EXPECT_EQ(got.a, expected.a);
        EXPECT_EQ(got.b, expected.b);
    }
}

TEST(qvBPCConnector, SavedAndRestored) {
    qvBPCConnector original(qvXYZ(95.0, 100.0, 108.0), 7.25, 3.5, true);
    qvDictionary saved;
    original.Save(saved);
    EXPECT_EQ(saved.GetItems().at("srcBlackL")->GetTypeName(), "double");
    EXPECT_FALSE(saved.FindItem("blackScale"));
    for (const qvDictionary& form : {saved, CorrectionConnectorThroughText(saved)}) {
        const qvConnectorPtr restored = qvConnectorFactory::CreateFromDictionary(form);
        auto* bpc = dynamic_cast<qvBPCConnector*>(restored.Get());
        ASSERT_NE(bpc, nullptr);
        EXPECT_EQ(bpc->GetSourceBlackL(), 7.25);
        EXPECT_EQ(bpc->GetDestinationBlackL(), 3.5);
        EXPECT_NEAR(bpc->blackScale, original.blackScale, 1e-6);
        EXPECT_EQ(bpc->GetReferenceWhite().z, 108.0);
    }
    // Loaded values are taken as saved, without the clamp.
    qvDictionary unclamped = saved;
    unclamped.RemoveItem("srcBlackL");
    ASSERT_EQ(unclamped.AddDouble("srcBlackL", 70.0, true), 0);
    EXPECT_EQ(qvBPCConnector(unclamped).GetSourceBlackL(), 70.0);

    const std::pair<const char*, std::pair<int32_t, std::string>> cases[] = {
        {"dstBlackL", {210000, "qvBPCConnector dictionary malformed"}},
        {"srcBlackL", {210000, "qvBPCConnector dictionary malformed"}},
        {"base", {210000, "qvBPCConnector dictionary malformed"}},
    };
    for (const auto& [key, failure] : cases) {
        qvDictionary d = saved;
        d.RemoveItem(key);
        EXPECT_EQ(Failure([&] { qvConnectorFactory::CreateFromDictionary(d); }), failure) << key;
    }
    qvDictionary mistyped = saved;
    mistyped.RemoveItem("dstBlackL");
    mistyped.AddString("dstBlackL", "3.5");
    EXPECT_EQ(Failure([&] { qvBPCConnector{mistyped}; }).second, "qvBPCConnector dictionary malformed");
    qvDictionary version = saved;
    version.AddUInt32("version", 2);
    EXPECT_EQ(Failure([&] { qvBPCConnector{version}; }).second,
              "Invalid qvBPCConnector dictionary version");
    qvDictionary white = saved;
    ASSERT_EQ(white.AddDouble("srcBlackL", 100.0, false), 0);
    EXPECT_EQ(Failure([&] { qvBPCConnector{white}; }).first, 31);
}

// Clones own their conversion and correction; threads converting on clones
// agree with one connector converting alone; Convert allocates nothing.
TEST(qvCorrectionConnectors, ClonesThreadsAndAllocations) {
    qvVisualCorrectionPtr hungBerns(new qvHungBernsVisualCorrection());
    std::vector<qvConnectorPtr> originals = {
        qvConnectorPtr(new qvVisualCorrectionConnector(hungBerns, 0)),
        qvConnectorPtr(new qvVisualCorrectionConnector(hungBerns, 1)),
        qvConnectorPtr(new qvBPCConnector(qvD50White, 12.0, 3.0, true))};
    std::vector<qvLabTriple> inputs;
    for (int i = 0; i < 40; ++i) inputs.push_back({20.0 + i * 1.5, -60.0 + 3 * i, 40.0 - 2 * i});
    for (const qvConnectorPtr& original : originals) {
        std::vector<qvLabTriple> expected(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) original->Convert(kNoDevice, inputs[i], expected[i]);
        std::vector<qvConnectorPtr> clones;
        for (int t = 0; t < 3; ++t) clones.push_back(original->CloneReference());
        EXPECT_NE(clones[0].Get(), original.Get());
        if (auto* vc = dynamic_cast<qvVisualCorrectionConnector*>(clones[0].Get())) {
            EXPECT_NE(vc->GetVisualCorrection().Get(), hungBerns.Get());
        }
        std::vector<std::vector<qvLabTriple>> results(clones.size(),
                                                      std::vector<qvLabTriple>(inputs.size()));
        std::vector<std::thread> threads;
        for (size_t t = 0; t < clones.size(); ++t)
            threads.emplace_back([&, t] {
                for (size_t i = 0; i < inputs.size(); ++i)
                    clones[t]->Convert(kNoDevice, inputs[i], results[t][i]);
            });
        for (std::thread& thread : threads) thread.join();
        for (const auto& r : results)
            for (size_t i = 0; i < inputs.size(); ++i) {
                EXPECT_EQ(r[i].a, expected[i].a);
                EXPECT_EQ(r[i].b, expected[i].b);
                EXPECT_EQ(r[i].L, expected[i].L);
            }
    }
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    qvLabTriple out;
    // Both directions and the BPC connector, on Lab and on XYZ, once warm.
    for (size_t c = 0; c < originals.size(); ++c) {
        originals[c]->Convert(kNoDevice, inputs[0], out);
        qvConnector& connector = *originals[c];
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (const qvLabTriple& lab : inputs) connector.Convert(kNoDevice, lab, out);
                      qvXYZ xyz;
                      connector.ConvertXYZ(kNoDevice, qvXYZ(40, 30, 20), xyz);
                  }),
                  0)
            << c;
    }
}

}  // namespace
