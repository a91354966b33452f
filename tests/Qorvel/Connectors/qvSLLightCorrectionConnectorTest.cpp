/*
 * Exercises the light correction connector in its three forms: a built-in index, a list of 36
 * numbers, and a display white with primaries and six corner offsets. Inputs are made from RGB
 * values through qvRGB, so expected results can be written as RGB or as shifts of hue corners.
 * Most tests convert XYZ samples and compare them with the input, a worked value, or a connector
 * that was saved to a qvDictionary, perhaps edited, and loaded again. m_DirectionIsForward chooses
 * between the correction and its inverse and travels with the saved data. The last test shares one
 * connector among threads and counts allocations.
 */
#include "Connectors/qvSLLightCorrectionConnector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ColorSpaces/qvRGB.h"
#include "Connectors/qvConnectorFactory.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// The x and y of the red, green and blue primaries, in that order. LcParameters copies them to
// positions 30 to 35.
const std::vector<double> kLcAdobe{0.64, 0.33, 0.21, 0.71, 0.15, 0.06};

// The neutral parameter list, then changes at given positions.
std::vector<double> LcParameters(std::initializer_list<std::pair<int, double>> changes) {
    // Positions 4 to 6 are the exponents of red, green and blue, so their neutral value is 1 and
    // not 0. The changes go in last and override the defaults; their positions must lie in 0 to
    // 35, as nothing checks them.
    std::vector<double> p(36, 0.0);
    p[4] = p[5] = p[6] = 1.0;
    p[29] = 1.0;
    for (int i = 0; i < 6; ++i) p[30 + i] = kLcAdobe[i];
    for (const auto& c : changes) p[c.first] = c.second;
    return p;
}

qvXYZ LcAdobeXYZ(double r, double g, double b) {
    qvRGB space;
    space.SetWhite(qvD50White);
    space.SetPrimaries(kLcAdobe);
    return space.RGBtoXYZ(std::vector<double>{r, g, b});
}

// Colours inside the reference gamut, borders and greys included.
std::vector<qvXYZ> LcSamples() {
    std::vector<qvXYZ> out;
    // The fixed seed makes each call return the same colours within one build. The order in which
    // the three arguments below are evaluated is unspecified, so another compiler may swap
    // channels; expected values are therefore computed from the samples and never written down.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.02, 0.98);
    for (int i = 0; i < 60; ++i) out.push_back(LcAdobeXYZ(unit(random), unit(random), unit(random)));
    // Each v adds a grey and three colours whose two larger channels are equal, where the choice
    // of hue sector is a tie. With the 60 random colours that makes 60 + 3 * 4 = 72 samples.
    for (double v : {0.1, 0.5, 0.9}) {
        out.push_back(LcAdobeXYZ(v, v, v));
        out.push_back(LcAdobeXYZ(v, v, 0.05));
        out.push_back(LcAdobeXYZ(0.05, v, v));
        out.push_back(LcAdobeXYZ(v, 0.05, v));
    }
    return out;
}

// Uses the XYZ entry point with an empty device coordinate and drops its return value, so callers
// judge the result by the numbers alone.
qvXYZ LcConvert(qvConnector& c, const qvXYZ& in) {
    qvXYZ out;
    c.ConvertXYZ(qvDeviceCoord(0), in, out);
    return out;
}

void LcExpectXYZ(const qvXYZ& a, const qvXYZ& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Offsets of the six hue corners for a display-model connector.
const std::vector<qvXYZ> kLcDeltaXYZ{{1.0, 0.5, -0.2}, {-0.5, 1.0, 0.3}, {0.4, -0.6, 0.2},
                                   {0.2, 0.3, -0.8}, {-0.3, -0.2, 1.1}, {0.6, 0.1, 0.4}};
// Differs from D50 on purpose of the checks below: a connector that fell back to D50 after a copy
// or a load would give other Lab results.
const qvXYZ kLcDisplayWhite(95.0, 100.0, 108.0);

// Every kind of connector, in both directions.
std::vector<std::unique_ptr<qvSLLightCorrectionConnector>> LcEveryKind() {
    std::vector<std::unique_ptr<qvSLLightCorrectionConnector>> out;
    // Each pass adds three indexed connectors, one from parameters and one from the display model,
    // so the result holds ten.
    for (bool forward : {true, false}) {
        for (int index = 0; index < 3; ++index) {
            out.emplace_back(new qvSLLightCorrectionConnector(index));
        }
        out.emplace_back(new qvSLLightCorrectionConnector(
            LcParameters({{0, 0.004}, {2, 0.002}, {4, 1.05}, {7, 1.5}, {10, -2.0}, {12, 4.0},
                        {13, 0.05}, {17, 1.0}, {22, -0.04}, {26, 2.0}})));
        out.emplace_back(new qvSLLightCorrectionConnector(
            kLcDisplayWhite, std::vector<double>{0.68, 0.31, 0.27, 0.66, 0.15, 0.07}, kLcDeltaXYZ));
        // Sets the direction on the five connectors just added. It is set explicitly because the
        // display-model form starts out as inverse. The 5 must follow the number of connectors
        // added per pass.
        for (size_t i = out.size() - 5; i < out.size(); ++i) out[i]->m_DirectionIsForward = forward;
    }
    return out;
}

TEST(qvSLLightCorrectionConnector, NeutralCorrectionsAreTheIdentity) {
    qvSLLightCorrectionConnector index0(0);
    qvSLLightCorrectionConnector neutral(LcParameters({}));
    for (const qvXYZ& xyz : LcSamples()) {
        LcExpectXYZ(LcConvert(index0, xyz), xyz, 1e-9);
        LcExpectXYZ(LcConvert(neutral, xyz), xyz, 1e-9);
        // The Lab entry point is checked as well, since it has to go through the reference white
        // and back without drift.
        qvLabTriple lab{50.0, 10.0, -20.0};
        qvLabTriple out;
        EXPECT_TRUE(index0.Convert(qvDeviceCoord(0), lab, out));
        EXPECT_NEAR(out.L, 50.0, 1e-9);
        EXPECT_NEAR(out.a, 10.0, 1e-9);
        EXPECT_NEAR(out.b, -20.0, 1e-9);
    }
    // Results are kept in 0..999.
    qvXYZ out = LcConvert(index0, qvXYZ(2000.0, 2000.0, 2000.0));
    // The tolerance is 0 because a limited value is the limit itself, not a computed result near
    // it.
    LcExpectXYZ(out, qvXYZ(999.0, 999.0, 999.0), 0.0);
    out = LcConvert(index0, qvXYZ(-5.0, -5.0, -5.0));
    LcExpectXYZ(out, qvXYZ(0.0, 0.0, 0.0), 0.0);
}

TEST(qvSLLightCorrectionConnector, GreyToneStageLiftsBlackAndBendsTheChannels) {
    struct LcCase {
        std::vector<double> parameters;
        double r, g, b;      // RGB in
        double er, eg, eb;   // RGB expected out
    };
    // In the second row red gets 0.005 + 0.003 = 0.008 while green and blue get 0.005. The third
    // row shows that the lift is gone at white. In the last row red becomes 0.5 ^ 2 = 0.25, green
    // keeps its exponent of 1, and blue becomes 0.25 ^ 0.5 = 0.5.
    const LcCase cases[] = {
        {LcParameters({{0, 0.005}}), 0, 0, 0, 0.005, 0.005, 0.005},
        {LcParameters({{0, 0.005}, {1, 0.003}}), 0, 0, 0, 0.008, 0.005, 0.005},
        {LcParameters({{0, 0.005}, {1, 0.003}}), 1, 1, 1, 1, 1, 1},
        {LcParameters({{4, 2.0}, {6, 0.5}}), 0.5, 0.5, 0.25, 0.25, 0.5, 0.5},
    };
    for (const LcCase& c : cases) {
        qvSLLightCorrectionConnector connector(c.parameters);
        LcExpectXYZ(LcConvert(connector, LcAdobeXYZ(c.r, c.g, c.b)), LcAdobeXYZ(c.er, c.eg, c.eb), 1e-9);
    }
    // The built-in corrections lift black alike.
    qvSLLightCorrectionConnector index1(1);
    EXPECT_GT(LcConvert(index1, qvXYZ(0, 0, 0)).y, 0.3);
}

TEST(qvSLLightCorrectionConnector, ConstructionErrors) {
    // The valid indices are 0 to 2, and these are the nearest values outside them.
    for (int index : {-1, 3}) {
        EXPECT_EQ(Failure([&] { qvSLLightCorrectionConnector c(index); }),
                  std::make_pair(27, std::string("Invalid light correction index")));
    }
    // One number short of the 36 that are needed; the next check passes five corner offsets where
    // six are needed.
    EXPECT_EQ(Failure([] { qvSLLightCorrectionConnector c(std::vector<double>(35, 1.0)); }).first, 27);
    EXPECT_EQ(Failure([] {
                  qvSLLightCorrectionConnector c(qvD50White, kLcAdobe,
                                                 std::vector<qvXYZ>(5, qvXYZ(0, 0, 0)));
              }).first,
              27);
}

TEST(qvSLLightCorrectionConnector, DisplayModelFormMovesTheCornersInverse) {
    const std::vector<double> xy{0.68, 0.31, 0.27, 0.66, 0.15, 0.07};
    qvSLLightCorrectionConnector c(kLcDisplayWhite, xy, kLcDeltaXYZ);
    // This constructor selects the inverse direction by itself, and the offsets below are added in
    // that direction.
    EXPECT_FALSE(c.m_DirectionIsForward);
    qvRGB space;
    space.SetWhite(kLcDisplayWhite);
    space.SetPrimaries(xy);
    // Red, yellow, green, cyan, blue, magenta. The order must match kLcDeltaXYZ: the red corner,
    // for example, moves by 1.0, 0.5, -0.2.
    const double corners[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
    for (int j = 0; j < 6; ++j) {
        const qvXYZ corner =
            space.RGBtoXYZ(std::vector<double>{corners[j][0], corners[j][1], corners[j][2]});
        const qvXYZ& d = kLcDeltaXYZ[j];
        LcExpectXYZ(LcConvert(c, corner), qvXYZ(corner.x + d.x, corner.y + d.y, corner.z + d.z), 1e-9);
    }
    // The offsets must have no effect on the neutral axis, so white stays where it is.
    LcExpectXYZ(LcConvert(c, kLcDisplayWhite), kLcDisplayWhite, 1e-9);
}

TEST(qvSLLightCorrectionConnector, RestoredInverseUndoesTheForward) {
    // Index 0 is left out because it is the identity and would pass in either direction.
    for (int index : {1, 2}) {
        qvSLLightCorrectionConnector forward(index);
        qvDictionary saved;
        forward.Save(saved);
        // The old entry is removed first, and the add is asserted to return 0, so the loaded
        // connector surely holds the new direction. Everything else in the dictionary stays that
        // of the forward connector.
        saved.RemoveItem("m_DirectionIsForward");
        ASSERT_EQ(saved.AddUInt32("m_DirectionIsForward", 0), 0);
        qvSLLightCorrectionConnector inverse(saved);
        for (const qvXYZ& xyz : LcSamples()) {
            LcExpectXYZ(LcConvert(inverse, LcConvert(forward, xyz)), xyz, 1e-7);
        }
    }
}

TEST(qvSLLightCorrectionConnector, EveryKindConvertsAsBeforeAfterSaveAndLoad) {
    for (auto& original : LcEveryKind()) {
        SCOPED_TRACE(original->m_DirectionIsForward);
        qvDictionary saved;
        original->Save(saved);
        const std::string text = DictionaryText(saved);
        const qvDictionary fromText = DictionaryFromText(text);
        // Two routes are tried, the dictionary as saved and one rebuilt from its text, to catch
        // values that survive in memory but not in writing.
        qvConnectorPtr inMemory = qvConnectorFactory::CreateFromDictionary(saved);
        qvConnectorPtr throughText = qvConnectorFactory::CreateFromDictionary(fromText);
        qvConnectorPtr clone = original->CloneReference();
        for (const qvXYZ& xyz : LcSamples()) {
            const qvXYZ expected = LcConvert(*original, xyz);
            // The white and primaries are kept in the text form of doubles.
            LcExpectXYZ(LcConvert(*inMemory, xyz), expected, 1e-5);
            LcExpectXYZ(LcConvert(*throughText, xyz), expected, 1e-5);
            // A clone copies the numbers without going through text, so it must match exactly,
            // while the loaded connectors may differ by rounding.
            LcExpectXYZ(LcConvert(*clone, xyz), expected, 0.0);
        }
        // Lab conversions, which use the reference white of the connector
        // (not D50 for the display-model form), survive copying and loading.
        const qvLabTriple lab{60.0, 20.0, -10.0};
        qvLabTriple a, b, c;
        original->Convert(qvDeviceCoord(0), lab, a);
        inMemory->Convert(qvDeviceCoord(0), lab, b);
        clone->Convert(qvDeviceCoord(0), lab, c);
        EXPECT_NEAR(a.a, b.a, 1e-5);
        EXPECT_NEAR(a.b, b.b, 1e-5);
        EXPECT_EQ(a.a, c.a);
        EXPECT_EQ(a.b, c.b);
        // Saving the restored connector gives the same text again.
        qvDictionary again;
        inMemory->Save(again);
        // Equal text shows that the rounding happens once and that repeated saves and loads do not
        // drift.
        EXPECT_EQ(DictionaryText(again), text);
    }
}

TEST(qvSLLightCorrectionConnector, FilesWithoutTheOffsetsInUseLoadFromTheLabOffsets) {
    for (int index : {0, 1, 2}) {
        qvSLLightCorrectionConnector original(index);
        qvDictionary saved;
        original.Save(saved);
        // Without this entry the loader works out the offsets from m_Delta_labData, which for the
        // built-in corrections gives the same conversion.
        ASSERT_EQ(saved.RemoveItem("m_Delta_xyzDataInUse"), 0);
        qvSLLightCorrectionConnector old(saved);
        for (const qvXYZ& xyz : LcSamples()) LcExpectXYZ(LcConvert(old, xyz), LcConvert(original, xyz), 1e-9);
    }
    // Without it a connector made from LCh offsets loses its hue adjustment.
    qvSLLightCorrectionConnector lch(LcParameters({{12, 8.0}}));
    qvDictionary saved;
    lch.Save(saved);
    saved.RemoveItem("m_Delta_xyzDataInUse");
    qvSLLightCorrectionConnector old(saved);
    const qvXYZ red = LcAdobeXYZ(0.9, 0.1, 0.1);
    LcExpectXYZ(LcConvert(old, red), red, 1e-9);
    // Guards the check above: the original moves the X of this red by more than 0.5, so the
    // identity seen after loading comes from the removed entry and not from a colour that is never
    // corrected.
    EXPECT_GT(std::fabs(LcConvert(lch, red).x - red.x), 0.5);
    // "m_IsScaledToMediaWhite" missing reads as true.
    saved.RemoveItem("m_IsScaledToMediaWhite");
    qvSLLightCorrectionConnector scaled(saved);
    LcExpectXYZ(LcConvert(scaled, red), red, 1e-9);
}

// Light correction 1 moves each hue corner by its published Lab offset: the
// built-in connector converts as one loaded from those offsets.
TEST(qvSLLightCorrectionConnector, BuiltInCorrectionFollowsItsPublishedCornerOffsets) {
    // Eighteen numbers, three for each of the six hue corners.
    const std::vector<double> published{-0.137829, -5.3317,  -4.48011, 1.50117,  -0.752012, 3.322,
                                        0.0703674, 13.5683,  -1.40788, -1.66057, 5.02163,   0.627871,
                                        2.83362,   0.838813, 0.471772, 0.734512, 0.48638,   -3.1038};
    qvSLLightCorrectionConnector builtIn(1);
    qvDictionary saved;
    builtIn.Save(saved);
    // The entry in use has to go too. While it is present the offsets are not derived from the Lab
    // list, and the published numbers would not be put to the test.
    ASSERT_EQ(saved.RemoveItem("m_Delta_xyzDataInUse"), 0);
    ASSERT_EQ(saved.RemoveItem("m_Delta_labData"), 0);
    ASSERT_EQ(saved.AddDoubleList("m_Delta_labData", published, false), 0);
    qvSLLightCorrectionConnector fromOffsets(saved);
    std::vector<qvXYZ> samples = LcSamples();
    const double corners[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
    // Random colours seldom fall on a pure hue, so the six corners are added with their channels
    // at 0.9 or 0.
    for (const auto& c : corners) samples.push_back(LcAdobeXYZ(0.9 * c[0], 0.9 * c[1], 0.9 * c[2]));
    for (const qvXYZ& xyz : samples) LcExpectXYZ(LcConvert(builtIn, xyz), LcConvert(fromOffsets, xyz), 1e-6);
}

TEST(qvSLLightCorrectionConnector, LoadRefusesBadDictionariesUnchanged) {
    qvSLLightCorrectionConnector source(1);
    qvDictionary good;
    source.Save(good);
    const std::string text = DictionaryText(good);
    const std::string version = "Invalid qvSLLightCorrectionConnector dictionary version";
    const std::string malformed = "qvSLLightCorrectionConnector dictionary malformed";
    struct LcCase {
        // Applied to a fresh good dictionary, so the edits of one case do not reach the next.
        std::function<void(qvDictionary&)> edit;
        std::string message;  // empty: any refusal with code 210000
    };
    // The id and version are refused with the version message, and missing entries or a wrong type
    // with the malformed message. The remaining rows have lists of the wrong length, for which
    // just the code is fixed.
    const LcCase cases[] = {
        {[](qvDictionary& d) { d.RemoveItem("id"); }, version},
        {[](qvDictionary& d) { d.RemoveItem("id"); d.AddUInt32("id", 0x636E2020u); }, version},
        {[](qvDictionary& d) { d.RemoveItem("version"); d.AddUInt32("version", 2); }, version},
        {[](qvDictionary& d) { d.RemoveItem("base"); }, malformed},
        {[](qvDictionary& d) { d.RemoveItem("m_Adobe_xyData"); }, malformed},
        {[](qvDictionary& d) { d.RemoveItem("RGBDictSave"); }, malformed},
        {[](qvDictionary& d) { d.RemoveItem("m_Delta_labData"); }, malformed},
        {[](qvDictionary& d) {
             // The name is present but holds a string instead of an integer, which must not be
             // converted silently.
             d.RemoveItem("m_DirectionIsForward");
             d.AddString("m_DirectionIsForward", "1");
         },
         malformed},
        {[](qvDictionary& d) {
             // Five numbers leave the last primary without its y.
             d.RemoveItem("m_Adobe_xyData");
             d.AddDoubleList("m_Adobe_xyData", {0.64, 0.33, 0.21, 0.71, 0.15}, false);
         },
         ""},
        {[](qvDictionary& d) {
             d.RemoveItem("m_BPCgrayAdobeRGB");
             d.AddDoubleList("m_BPCgrayAdobeRGB", {0.0, 0.0}, false);
         },
         ""},
        {[](qvDictionary& d) {
             d.RemoveItem("m_AdobeWhiteXYZ");
             d.AddDoubleList("m_AdobeWhiteXYZ", {96.42, 100.0}, false);
         },
         ""},
        {[](qvDictionary& d) {
             d.RemoveItem("m_Delta_labData");
             d.AddDoubleList("m_Delta_labData", std::vector<double>(17, 0.0), false);
         },
         ""},
        {[](qvDictionary& d) {
             // This entry may be absent, as an earlier test shows, but when present it must have
             // the full length. Fifteen numbers cover five corners, not six.
             d.RemoveItem("m_Delta_xyzDataInUse");
             d.AddDoubleList("m_Delta_xyzDataInUse", std::vector<double>(15, 0.0), true);
         },
         ""},
    };
    const qvXYZ probe = LcAdobeXYZ(0.3, 0.6, 0.2);
    for (const LcCase& c : cases) {
        qvDictionary bad = DictionaryFromText(text);
        c.edit(bad);
        // The target uses correction 2 while the dictionary describes correction 1, so a load that
        // failed halfway would change the converted probe. The comparison below is exact for that
        // reason.
        qvSLLightCorrectionConnector target(2);
        const qvXYZ before = LcConvert(target, probe);
        const auto failure = Failure([&] { target.Load(bad); });
        EXPECT_EQ(failure.first, 210000);
        if (!c.message.empty()) {
            EXPECT_EQ(failure.second, c.message);
        }
        LcExpectXYZ(LcConvert(target, probe), before, 0.0);
    }
    // A restored exponent list of the wrong length fails on conversion.
    for (size_t count : {2u, 4u}) {
        // Lengths on both sides of the three channels are tried. Loading accepts them, so the
        // check has to happen in each conversion, in both directions.
        qvDictionary bad = DictionaryFromText(text);
        bad.RemoveItem("m_GammaGrayAdobeRGB");
        bad.AddDoubleList("m_GammaGrayAdobeRGB", std::vector<double>(count, 1.0), false);
        qvSLLightCorrectionConnector restored(bad);
        for (bool forward : {true, false}) {
            restored.m_DirectionIsForward = forward;
            EXPECT_EQ(Failure([&] { LcConvert(restored, probe); }),
                      std::make_pair(27, std::string("m_GammaGrayAdobeRGB size incorrect")));
        }
    }
}

TEST(qvSLLightCorrectionConnector, ThreadsShareOneConnectorAndConvertingAllocatesNothing) {
    qvSLLightCorrectionConnector connector(1);
    const std::vector<qvXYZ> samples = LcSamples();
    std::vector<qvXYZ> expected;
    // Computed on one thread before the others start, as the reference for their results.
    for (const qvXYZ& xyz : samples) expected.push_back(LcConvert(connector, xyz));
    // Both outer vectors get their final size here and each thread writes to its own element, so
    // no lock is needed.
    std::vector<std::vector<qvLabTriple>> labs(8);
    std::vector<std::vector<qvXYZ>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Clearing on each round leaves the results of the last of the 50 rounds for the
                // comparison.
                results[t].clear();
                labs[t].clear();
                for (const qvXYZ& xyz : samples) {
                    results[t].push_back(LcConvert(connector, xyz));
                    qvLabTriple lab;
                    connector.Convert(qvDeviceCoord(0), {50.0, xyz.x / 10, -xyz.z / 10}, lab);
                    labs[t].push_back(lab);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
        for (size_t i = 0; i < samples.size(); ++i) {
            LcExpectXYZ(results[t][i], expected[i], 0.0);
            // The Lab results have no single-threaded reference, so they are compared with those
            // of the first thread.
            EXPECT_EQ(labs[t][i].L, labs[0][i].L);
            EXPECT_EQ(labs[t][i].a, labs[0][i].a);
            EXPECT_EQ(labs[t][i].b, labs[0][i].b);
        }
    }

    // Skipping returns from the test at this point, after the thread checks have run.
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    // The inputs and outputs are created outside the counted calls, so their own setup is not
    // counted.
    const qvDeviceCoord none(0);
    qvXYZ out;
    qvLabTriple lab;
    for (bool forward : {true, false}) {
        // The direction is a plain field read by conversions, so it is switched only after the
        // threads have been joined.
        connector.m_DirectionIsForward = forward;
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (const qvXYZ& xyz : samples) connector.ConvertXYZ(none, xyz, out);
                  }),
                  0);
        EXPECT_EQ(qvAllocationsOf([&] { connector.Convert(none, {50.0, 10.0, -5.0}, lab); }), 0);
    }
}

}  // namespace
