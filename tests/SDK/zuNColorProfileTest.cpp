// Whole N-colour printer profiles through zuCreateProfile on the six- and
// seven-ink test models ("TAC" 3.2, "Quality" 1), read back by LittleCMS;
// six-ink profiles built on one and on four AToB workers are the same bytes. Each
// build takes minutes under the sanitizers: the test runs when
// QV_NCOLOR_PROFILES is set (the spot and N-colour benchmark runs the same
// checks on its optimised builds).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
        if (n == 6) EXPECT_TRUE(NColorProfile(key, model, 0, 1) == NColorProfile(key, model, 0, 4));
        zuRelease(model);
    }
}

}  // namespace
