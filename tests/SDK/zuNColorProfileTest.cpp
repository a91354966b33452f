// Whole N-colour printer profiles through zuCreateProfile on the six- and
// seven-ink test models ("TAC" 3.2, "Quality" 1), read back by LittleCMS;
// six-ink profiles built on one and on four AToB workers are the same bytes;
// the ink limit between nodes and the colours of the process inks alone on
// CMYKRGB and CMYKOG. Each build takes minutes under the sanitizers: the
// tests run when QV_NCOLOR_PROFILES is set. tools/test.sh's figures stage
// builds this file alone in an optimised build (test_ncolour_figures) and runs
// ProcessColoursAndTheLimitBetweenNodes there, its two ink sets at once,
// printing each bound beside its figure; the spot and N-colour benchmark only
// records figures as counters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "zuNColorProfileChecks.h"
#include "zuTestSupport.h"

namespace {

std::vector<uint8_t> NColorProfile(zuHandle* key, zuHandle* model, int32_t quality, int32_t workers) {
    zuHandle* options = nullptr;
    zuCreateDictionary(key, &options);
    zuAddDictionaryDouble(key, options, "TAC", 3.2);
    zuAddDictionarySInt32(key, options, "Quality", quality);
    qvSetDeviceProfileProcessorCount(workers);
    zuHandle* profile = nullptr;
    const int32_t status = zuCreateProfile(key, model, options, nullptr, nullptr, &profile);
    qvSetDeviceProfileProcessorCount(-1);
    zuRelease(options);
    EXPECT_EQ(status, 0);
    if (profile == nullptr) return {};
    // One creation date for every build.
    zuHandleObject<zuProfile>(profile)->GetObject()->GetHeader().SetDateTime(qvICCDateTime());
    std::vector<uint8_t> bytes = zuNColorProfileBytes(profile);
    zuRelease(profile);
    return bytes;
}

TEST(zuNColorProfile, LittleCMSReadsItAndTheLimitHolds) {
    if (std::getenv("QV_NCOLOR_PROFILES") == nullptr) GTEST_SKIP() << "set QV_NCOLOR_PROFILES to build them";
    zuTestKey key;
    struct Case {
        std::vector<uint32_t> codes;
        const char* name;
    };
    for (const Case& c : {Case{{0, 1, 2, 3, 7, 5}, "CMYKOG"}, Case{{0, 1, 2, 3, 7, 5, 8}, "CMYKOGV"}}) {
        SCOPED_TRACE(c.name);
        zuHandle* model = zuNColorTestModel(key, c.codes);
        ASSERT_NE(model, nullptr);
        const uint32_t n = static_cast<uint32_t>(c.codes.size());
        const std::vector<uint8_t> one = NColorProfile(key, model, 1, 1);
        const zuNColorProfileFigures f = zuCheckNColorProfile(one, n, 3.2, 2000);
        std::printf("[ %s ] BToA1 -> AToB1 mean %.3f p95 %.3f dE00, worst node sum %.5f\n", c.name, f.meanDE00,
                    f.p95DE00, f.worstNodeSum);
        EXPECT_TRUE(f.opened);
        EXPECT_EQ(f.colorants, n);
        EXPECT_FALSE(f.saturationTables);
        EXPECT_LE(f.meanDE00, 0.5);
        EXPECT_LE(f.p95DE00, 1.5);
        EXPECT_LE(f.worstNodeSum, 3.2 + 0.001);
        if (n == 6) { EXPECT_TRUE(NColorProfile(key, model, 0, 1) == NColorProfile(key, model, 0, 4)); }
        zuRelease(model);
    }
}

// The seven-ink CMYKRGB model at TAC 3.5 with BlackMax 0.9, and CMYKOG at
// TAC 3.0 (default quality): between the nodes too the BToA1 table keeps the
// ink limit (LittleCMS over the even 33^3 Lab grid), every node of both
// BToA tables does, and colours of the process inks alone come back (the
// worst were shadows, up to 3 dE00), a light red within 1 dE00 (7 before).
// One case an ink set, so that the two builds (minutes each) can run at once.
struct zuNColorInkSet {
    std::vector<uint32_t> codes;
    double tac, blackMax;
    const char* name;
};

void PrintTo(const zuNColorInkSet& inks, std::ostream* out) { *out << inks.name; }

class zuNColorProfileInks : public ::testing::TestWithParam<zuNColorInkSet> {};

TEST_P(zuNColorProfileInks, ProcessColoursAndTheLimitBetweenNodes) {
    if (std::getenv("QV_NCOLOR_PROFILES") == nullptr) GTEST_SKIP() << "set QV_NCOLOR_PROFILES to build them";
    zuTestKey key;
    const zuNColorInkSet& c = GetParam();
    zuHandle* model = zuNColorTestModel(key, c.codes);
    ASSERT_NE(model, nullptr);
    const uint32_t n = static_cast<uint32_t>(c.codes.size());
    zuHandle* options = nullptr;
    zuCreateDictionary(key, &options);
    zuAddDictionaryDouble(key, options, "TAC", c.tac);
    zuAddDictionaryDouble(key, options, "BlackMax", c.blackMax);
    zuHandle* profile = nullptr;
    EXPECT_EQ(zuCreateProfile(key, model, options, nullptr, nullptr, &profile), 0);
    zuRelease(options);
    ASSERT_NE(profile, nullptr);
    const std::vector<uint8_t> bytes = zuNColorProfileBytes(profile);
    zuRelease(profile);
    const zuNColorProfileFigures nodes = zuCheckNColorProfile(bytes, n, c.tac, 10);
    const zuProcessColourFigures f = zuCheckProcessColours(bytes, model, n, c.tac, c.blackMax, 20000);
    const double red = zuProcessColourRoundTrip(bytes, n, {0.084, 0.654, 0.121, 0.070});
    std::printf("[ %s ] worst process colour through the profile at %.3f/%.3f/%.3f/%.3f\n", c.name,
                f.worstCMYK[0], f.worstCMYK[1], f.worstCMYK[2], f.worstCMYK[3]);
    // Each bound beside its figure, so that a log shows how near it is.
    struct Bound {
        const char* what;
        double figure, limit;
    };
    const double aboveLimit = f.aboveLimit;
    for (const Bound& b : {Bound{"worst BToA node total (ink limit)", nodes.worstNodeSum, c.tac + 0.001},
                           Bound{"even 33^3 Lab grid: BToA1 totals above the limit", aboveLimit, 0.0},
                           Bound{"even 33^3 Lab grid: worst BToA1 total", f.worstTotal, c.tac + 0.001},
                           Bound{"process colours via LittleCMS, mean dE00", f.profileMean, 0.5},
                           Bound{"process colours via LittleCMS, p95 dE00", f.profileP95, 1.5},
                           Bound{"process colours via LittleCMS, max dE00", f.profileMax, 2.5},
                           Bound{"process colours via the model, mean dE00", f.modelMean, 0.5},
                           Bound{"process colours via the model, p95 dE00", f.modelP95, 1.5},
                           Bound{"process colours via the model, max dE00", f.modelMax, 2.5},
                           Bound{"light red 0.084/0.654/0.121/0.070 dE00", red, 1.0}}) {
        std::printf("[ %s ] %-50s %9.5f <= %.5f %s\n", c.name, b.what, b.figure, b.limit,
                    b.figure <= b.limit ? "ok" : "FAILS");
        EXPECT_LE(b.figure, b.limit) << b.what;
    }
    EXPECT_GE(red, 0.0) << "LittleCMS refused the light red's round trip";
    zuRelease(model);
}

INSTANTIATE_TEST_SUITE_P(zuNColorProfile, zuNColorProfileInks,
                         ::testing::Values(zuNColorInkSet{{0, 1, 2, 3, 4, 5, 6}, 3.5, 0.9, "CMYKRGB"},
                                           zuNColorInkSet{{0, 1, 2, 3, 7, 5}, 3.0, 1.0, "CMYKOG"}),
                         [](const ::testing::TestParamInfo<zuNColorInkSet>& info) { return std::string(info.param.name); });

}  // namespace
