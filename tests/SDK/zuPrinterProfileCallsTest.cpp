// zuCreateInkSpaceProfile, zuCreateProfile and zuModifyProfileTags: their
// option refusals and messages, the handle checks and the log lines. Whole
// CMYK builds and the black-only rewrite of a full profile are measured in
// the printer-profile benchmark.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "ObjectClasses/zuProfile.h"
#include "zuTestSupport.h"

namespace {

// Builds a model from the first `channels` of the codes 0 to 3, so `channels` must not exceed 4,
// the length of the array behind the list. The list points into this stack frame and serves for
// this one call. A failed creation is recorded but does not stop the test. The caller releases the
// handle.
zuHandle* ZPTestModel(zuHandle* key, uint32_t channels) {
    uint32_t colorants[4] = {0, 1, 2, 3};
    const zuUInt32List codes{channels, 1, colorants};
    zuHandle* model = nullptr;
    EXPECT_EQ(zuCreateTestForwardModel(key, &codes, &model), 0);
    return model;
}

// Cancels at the first report, so that an option that wrongly passes ends
// the call (14) instead of building a whole profile.
int32_t ZPCancel(int32_t, void*) { return 0; }

// Owns one option dictionary for a scope, so that a loop pass starts without the options of the
// pass before. The key is borrowed and must outlive it. Hand on `handle`, not the struct by value:
// the destructor of a copy would release the same handle a second time.
struct ZPOptions {
    zuHandle* key;
    zuHandle* handle = nullptr;
    explicit ZPOptions(zuHandle* k) : key(k) { zuCreateDictionary(key, &handle); }
    ~ZPOptions() { zuRelease(handle); }
};

}  // namespace

TEST(zuPrinterProfileCalls, OptionRefusalsAndTheirMessages) {
    zuTestKey key;
    zuHandle* cmyk = ZPTestModel(key, 4);
    zuHandle* cmy = ZPTestModel(key, 3);
    struct Case {
        const char* what;
        std::function<void(zuHandle*, zuHandle*)> fill;
        // Picks the CMY model instead of CMYK. The upper bound of TAC follows the channel count,
        // so 3.3 is too much for three inks as 4.5 is for four, and the text lists the inks of the
        // model used.
        bool threeChannels;
        std::string message;
    };
    // NaN compares false with every number, so a check written as "below the minimum or above the
    // maximum" would let it through. Its row holds the call to a check that catches it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"version", [](zuHandle* k, zuHandle* d) { zuAddDictionarySInt32(k, d, "ICCversion", 3); }, false,
         "invalid icc version (3)"},
        {"quality", [](zuHandle* k, zuHandle* d) { zuAddDictionarySInt32(k, d, "Quality", -1); }, false,
         "invalid quality setting (-1)"},
        {"quality 2", [](zuHandle* k, zuHandle* d) { zuAddDictionarySInt32(k, d, "Quality", 2); }, false,
         "invalid quality setting (2)"},
        {"brightness", [](zuHandle* k, zuHandle* d) { zuAddDictionaryDouble(k, d, "Brightness", 3.5); }, false,
         "invalid brightness level (3.500000)"},
        {"TAC", [](zuHandle* k, zuHandle* d) { zuAddDictionaryDouble(k, d, "TAC", 4.5); }, false,
         "invalid TAC (4.500000): the model has 4 channels (Cyan, Magenta, Yellow, Black)"},
        {"TAC of three channels", [](zuHandle* k, zuHandle* d) { zuAddDictionaryDouble(k, d, "TAC", 3.3); }, true,
         "invalid TAC (3.300000): the model has 3 channels (Cyan, Magenta, Yellow)"},
        {"TAC below the range", [](zuHandle* k, zuHandle* d) { zuAddDictionaryDouble(k, d, "TAC", 0.4); }, false,
         "invalid TAC (0.400000)"},
        {"bend", [](zuHandle* k, zuHandle* d) { zuAddDictionaryDouble(k, d, "BendPosition", 0.2); }, false,
         "invalid bend position (0.200000)"},
        {"channel limits",
         [](zuHandle* k, zuHandle* d) {
             // The 1.2 is the value to be refused. The 1.0 and 0.9 before it have to pass, or the
             // text would name one of them instead of 1.200000.
             const double limits[4] = {1.0, 0.9, 1.2, 0.8};
             zuAddDictionaryDoubles(k, d, "ChannelLimits", 4, limits);
         },
         false, "invalid ChannelLimit (1.200000)"},
        {"not a number", [nan](zuHandle* k, zuHandle* d) { zuAddDictionaryDouble(k, d, "BlackMax", nan); }, false,
         "invalid black max (nan)"},
        {"two refusals: the first in read order",
         [](zuHandle* k, zuHandle* d) {
             // TAC goes in first, yet the expected text names the brightness. Both values are out
             // of range, so the message follows the order in which the call reads its options, not
             // the order in which they were added.
             zuAddDictionaryDouble(k, d, "TAC", 9.0);
             zuAddDictionaryDouble(k, d, "Brightness", 5.0);
         },
         false, "invalid brightness level (5.000000)"},
        {"pure black neutral", [](zuHandle* k, zuHandle* d) { zuAddDictionarySInt32(k, d, "PureBlackNeutral", 2); },
         false, "invalid pure black neutral flag (2)"},
        {"table switch", [](zuHandle* k, zuHandle* d) { zuAddDictionarySInt32(k, d, "BuildGamutTag", 3); }, false,
         "invalid BuildGamutTag flag (3)"},
    };
    for (const Case& c : cases) {
        ZPOptions options(key);
        c.fill(key, options.handle);
        // Starts at null and must still be null after the refusal, so a case leaves no profile to
        // release.
        zuHandle* profile = nullptr;
        EXPECT_EQ(zuCreateProfile(key, c.threeChannels ? cmy : cmyk, options.handle, &ZPCancel, nullptr, &profile), 13)
            << c.what;
        EXPECT_EQ(key.Message(), c.message) << c.what;
        EXPECT_EQ(profile, nullptr);
    }

    // Curves: the count first, then the array, then each handle.
    zuHandle* profile = nullptr;
    zuHandle* none[4] = {nullptr, nullptr, nullptr, nullptr};
    // The three lists fail one step later each time: `three` has an array but the wrong count,
    // `missing` the right count but no array, and `nulls` has both but holds null handles. Keep a
    // list right up to the check it is meant for, or an earlier message answers instead.
    const zuHandleList three{3, 1, none};
    EXPECT_EQ(zuCreateInkSpaceProfile(key, cmyk, &three, nullptr, &ZPCancel, nullptr, &profile), 13);
    EXPECT_EQ(key.Message(), "mismatch of number of curves to forward model channels");
    const zuHandleList missing{4, 1, nullptr};
    EXPECT_EQ(zuCreateInkSpaceProfile(key, cmyk, &missing, nullptr, &ZPCancel, nullptr, &profile), 13);
    EXPECT_EQ(key.Message(), "invalid data pointer in curves object");
    const zuHandleList nulls{4, 1, none};
    // Any failure status will do here; the message is what is pinned.
    EXPECT_NE(zuCreateInkSpaceProfile(key, cmyk, &nulls, nullptr, &ZPCancel, nullptr, &profile), 0);
    EXPECT_EQ(key.Message(), "invalid curve");

    // Handles: a null model, and a dictionary in its place.
    EXPECT_EQ(zuCreateProfile(key, nullptr, nullptr, nullptr, nullptr, &profile), 13);
    // A null model is refused by status alone. The refusal before it set "invalid curve", which
    // must not show through here.
    EXPECT_EQ(key.Message(), "");
    ZPOptions options(key);
    // A live handle of the wrong kind has a status of its own, -103, apart from the 13 of a null
    // one.
    EXPECT_EQ(zuCreateProfile(key, options.handle, nullptr, nullptr, nullptr, &profile), -103);

    // zuCreateProfile logs the inner call's line and its own.
    {
        // The capture opens just before the call it counts, so the lines of the refusals above
        // stay out of the totals. A refused call has to log as well.
        zuLogCapture log(4);
        zuAddDictionaryDouble(key, options.handle, "TAC", 4.5);
        EXPECT_EQ(zuCreateProfile(key, cmyk, options.handle, &ZPCancel, nullptr, &profile), 13);
        EXPECT_EQ(log.Starting("zuCreateInkSpaceProfile").size(), 1u);
        EXPECT_EQ(log.Starting("zuCreateProfile").size(), 1u);
    }
    zuRelease(cmyk);
    zuRelease(cmy);
}

TEST(zuPrinterProfileCalls, ModifyProfileTagsChecksItsOptionsFirst) {
    zuTestKey key;
    zuHandle* profile = nullptr;
    // Relies on a profile installed on the system; without it the test fails here and is not
    // skipped.
    ASSERT_EQ(zuLoadProfile(key, "/usr/share/color/icc/ghostscript/default_cmyk.icc", &profile), 0);
    const qvICCProfilePtr object = zuHandleObject<zuProfile>(profile)->GetObject();
    // The address serves as the tag's identity: a rewrite that put a new tag in its place would
    // change it. The contents are not compared.
    const qvICCTag* before = object->GetTag(qvICCSignature("B2A1")).Get();

    struct Case {
        const char* what;
        std::function<void(zuHandle*, zuHandle*)> fill;
        int32_t status;
        std::string message;
    };
    // Two rows succeed and still must change nothing: the empty dictionary, and the flag stored as
    // a real, where 1.0 does not switch the rewrite on as the integer 1 would. With the flag at 0
    // a threshold of 7.0 is refused all the same, so values are checked even when they would not
    // be used.
    const std::vector<Case> cases = {
        {"empty", [](zuHandle*, zuHandle*) {}, 0, ""},
        {"flag 2", [](zuHandle* k, zuHandle* d) { zuAddDictionarySInt32(k, d, "PureBlackNeutral", 2); }, 13,
         "invalid pure black neutral flag (2)"},
        {"flag -1", [](zuHandle* k, zuHandle* d) { zuAddDictionarySInt32(k, d, "PureBlackNeutral", -1); }, 13,
         "invalid pure black neutral flag (-1)"},
        {"threshold checked with the flag off",
         [](zuHandle* k, zuHandle* d) {
             zuAddDictionarySInt32(k, d, "PureBlackNeutral", 0);
             zuAddDictionaryDouble(k, d, "NeutralThreshold", 7.0);
         },
         13, "invalid neutral threshold (7.000000)"},
        {"flag as a real", [](zuHandle* k, zuHandle* d) { zuAddDictionaryDouble(k, d, "PureBlackNeutral", 1.0); }, 0,
         ""},
    };
    // The rows share one loaded profile, so each relies on those before it having left the profile
    // as it was.
    for (const Case& c : cases) {
        ZPOptions options(key);
        c.fill(key, options.handle);
        EXPECT_EQ(zuModifyProfileTags(key, options.handle, profile), c.status) << c.what;
        EXPECT_EQ(key.Message(), c.message) << c.what;
        EXPECT_EQ(object->GetTag(qvICCSignature("B2A1")).Get(), before) << c.what;
        EXPECT_FALSE(object->HasTag(qvICCSignature("Tbld"))) << c.what;
    }

    // A profile that is not a Lab CMYK printer profile is refused untouched.
    zuHandle* display = nullptr;
    ASSERT_EQ(zuLoadProfile(key, "/usr/share/color/icc/colord/sRGB.icc", &display), 0);
    ZPOptions on(key);
    // The flag is valid, so the options pass and the refusal comes from the profile itself: 23,
    // not the 13 of a bad option.
    zuAddDictionarySInt32(key, on.handle, "PureBlackNeutral", 1);
    {
        zuLogCapture log(4);
        EXPECT_EQ(zuModifyProfileTags(key, on.handle, display), 23);
        EXPECT_EQ(log.Starting("zuModifyProfileTags").size(), 1u);
    }
    EXPECT_FALSE(zuHandleObject<zuProfile>(display)->GetObject()->HasTag(qvICCSignature("Tbld")));

    EXPECT_EQ(zuModifyProfileTags(key, nullptr, profile), 13);
    // `on` still holds its valid flag, which leaves the null profile as the reason for the 13. The
    // next call puts a live profile handle where the dictionary belongs and gets -103.
    EXPECT_EQ(zuModifyProfileTags(key, on.handle, nullptr), 13);
    EXPECT_EQ(zuModifyProfileTags(key, profile, profile), -103);
    zuRelease(display);
    zuRelease(profile);
}
