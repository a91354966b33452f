// The exported colour-correction calls: their statuses and messages, the
// encoding of their Lab colours, and the options and results of the mode call.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "API/zuApi.h"
#include "ColorEditors/qvEditFunctions.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuProfile.h"
#include "zuTestSupport.h"

namespace {
const char* const kCorrectionCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Owns one key for the length of a test. As the first local declared it is destroyed last, after
// the handles made with it were released, and it is also released when an ASSERT leaves the test
// early.
struct CorrectionKey {
    zuHandle* key = zuCreateKey();
    ~CorrectionKey() { zuRelease(key); }
};

// Loads a fresh copy of the CMYK profile, so edits in one case do not reach the next. A failed
// load is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value,
// and the handle is then null. The caller releases it.
zuHandle* CorrectionProfile(zuHandle* key) {
    zuHandle* p = nullptr;
    EXPECT_EQ(zuLoadProfile(key, kCorrectionCMYK, &p), 0);
    return p;
}

// Copies out the grid values of one lookup table, so that a snapshot taken before an edit can be
// compared with the table after it. A tag that is missing or of another type gives an empty
// vector.
std::vector<double> TableValues(zuHandle* profile, const char* signature) {
    std::vector<double> values;
    const qvICCProfile& p = *zuHandleObject<zuProfile>(profile)->GetObject();
    // The signature type is built from an array of five chars, so the argument must point at four
    // characters and their terminator, as the literal "A2B0" does.
    const auto* tag = dynamic_cast<const qvICCLookupTableTag*>(
        p.GetTag(qvICCSignature(*reinterpret_cast<const char(*)[5]>(signature))).Get());
    if (tag != nullptr) tag->GetCLUT()->GetValues(values);
    return values;
}

// Returns a copy of the text, which stays usable after later calls on the same key. A null message
// becomes an empty string.
std::string LastMessage(zuHandle* key) {
    int32_t code = 0;
    const char* message = nullptr;
    zuGetLastError(key, &code, &message);
    return message != nullptr ? message : "";
}

// The reference points into the handle's own object, so it must not be used after the handle is
// released.
qvDictionary& DictOf(zuHandle* handle) { return zuHandleObject<zuDictionary>(handle)->Get(); }
}  // namespace

TEST(zuColorCorrectionCalls, StatusesAndMessages) {
    CorrectionKey k;
    zuHandle* profile = CorrectionProfile(k.key);
    zuHandle* dict = nullptr;
    zuCreateDictionary(k.key, &dict);
    double cmyk[4] = {0.3, 0.4, 0.2, 0.1}, cmy[3] = {0.3, 0.4, 0.2}, lab[3] = {55, 8, -12}, lab2[2] = {55, 8};
    zuDoubleList source{4, 1, cmyk}, shortSource{3, 1, cmy}, labList{3, 1, lab}, shortLab{2, 1, lab2};
    // The first member is the reference profile, followed by a triple for each of L*, chroma and
    // hue: a switch, the lower and the upper limit. The third set switches the L* range on at 90
    // to 95, which lies above the colour being edited, hence status 29 in the last case.
    zuColorCorrectionRanges ranges{nullptr, {{0, 0, 100}, {0, 0, 150}, {0, 0, 6.2}}};
    zuColorCorrectionRanges dictRanges{dict, {{0, 0, 100}, {0, 0, 150}, {0, 0, 6.2}}};
    zuColorCorrectionRanges lightness{nullptr, {{1, 90, 95}, {0, 0, 150}, {0, 0, 6.2}}};
    // Snapshot of the table before the first call. Each refused call must leave it as it was, so
    // one snapshot serves the whole list and the successful edit after it.
    const std::vector<double> before = TableValues(profile, "A2B0");
    struct Case {
        const char* name;
        uint32_t intent, table;
        int32_t flag;
        const zuDoubleList *from, *to;
        const zuColorCorrectionRanges* ranges;
        zuHandle* profile;
        int32_t status;
        std::string message;
    };
    // Table 0 goes from device values to Lab and table 1 from Lab to device values, which is why
    // the case with a Lab source swaps the two lists. Each row breaks one condition and keeps the
    // rest valid.
    const Case cases[] = {
        {"no source", 0, 0, 1, nullptr, &labList, &ranges, profile, 13, ""},
        {"a dictionary for the profile", 0, 0, 1, &source, &labList, &ranges, dict, -103, ""},
        {"three device values for CMYK", 0, 0, 1, &shortSource, &labList, &ranges, profile, 27,
         "Coordinates Data size does not match Space Dimension"},
        {"a Lab target of two values", 0, 0, 1, &source, &shortLab, &ranges, profile, 13, ""},
        {"a Lab source of two values", 0, 1, 1, &shortLab, &source, &ranges, profile, 13, ""},
        {"L* range without the colour", 0, 0, 1, &source, &labList, &lightness, profile, 29,
         "Luminance Left Limit larger than Central (Input) Point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zuEditProfileColorCorrection(k.key, c.intent, c.table, c.flag, c.from, c.to, c.ranges, c.profile),
                  c.status);
        // The text is looked at for the positive statuses alone; for the wrong kind of handle,
        // -103, the status is the whole check.
        if (c.status > 0) { EXPECT_NE(LastMessage(k.key).find(c.message), std::string::npos) << LastMessage(k.key); }
        EXPECT_EQ(TableValues(profile, "A2B0"), before);
    }
    // A matrix/TRC profile has no table to correct.
    zuHandle* matrix = nullptr;
    ASSERT_EQ(zuLoadProfile(k.key, "/usr/share/color/icc/colord/sRGB.icc", &matrix), 0);
    double rgb[3] = {0.4, 0.5, 0.6};
    zuDoubleList rgbList{3, 1, rgb};
    // Refused with flag 0, where both lists hold RGB, and again below with flag 1 and a Lab
    // target, so the kind of profile decides and not the target list. The message has to be read
    // before the second call.
    EXPECT_EQ(zuEditProfileColorCorrection(k.key, 0, 0, 0, &rgbList, &rgbList, &ranges, matrix), 13);
    EXPECT_NE(LastMessage(k.key).find("Unsupported Matrix Profile"), std::string::npos) << LastMessage(k.key);
    EXPECT_EQ(zuEditProfileColorCorrection(k.key, 0, 0, 1, &rgbList, &labList, &ranges, matrix), 13);
    zuRelease(matrix);
    // A dictionary handle as reference is passed over: the edited profile is
    // the reference. A table of 5 is the AToB table.
    EXPECT_EQ(zuEditProfileColorCorrection(k.key, 0, 5, 1, &source, &labList, &dictRanges, profile), 0);
    // The counterpart of the refusals: the same snapshot must now differ, which shows that the
    // comparison can detect an edit at all.
    EXPECT_NE(TableValues(profile, "A2B0"), before);
    zuRelease(dict);
    zuRelease(profile);
}

TEST(zuColorCorrectionCalls, ModeOptionsAndResults) {
    CorrectionKey k;
    double cmyk[4] = {0.3, 0.4, 0.2, 0.1}, lab[3] = {52, 10, -14};
    zuDoubleList source{4, 1, cmyk}, labList{3, 1, lab};
    // Each row names the table that must change and the one that must stay, so an intent applied
    // to the wrong table fails on both counts.
    struct Case {
        const char* name;
        uint32_t intent;
        int32_t rangeMode, limit;
        double radius;
        bool radiusWritten, limitWritten;
        const char* changed;
        const char* kept;
    };
    // The intent 7 edits the colorimetric table as 3 does.
    const Case cases[] = {
        {"defaults", 0, 1, -1, 0.0, false, true, "A2B0", "A2B1"},
        {"limit off", 1, 1, 1, 0.0, false, false, "A2B1", "A2B0"},
        {"radius mode, radius -2", 7, 0, 0, -2.0, true, true, "A2B1", "A2B0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zuHandle* profile = CorrectionProfile(k.key);
        zuHandle *options = nullptr, *results = nullptr;
        zuCreateDictionary(k.key, &options);
        zuCreateDictionary(k.key, &results);
        qvDictionary& o = DictOf(options);
        o.AddDoubleList("LchMin", {0, 0, 0}, false);
        o.AddDoubleList("LchMax", {100, 150, 6.2}, false);
        o.AddSInt32List("IsLimited", {0, 0, 0});
        o.AddSInt32("RangeMode", c.rangeMode);
        // A limit of -1 leaves the option out. The first row shows that this acts like 0: the
        // radius limit is reported in the results, while with 1 it is absent.
        if (c.limit >= 0) o.AddSInt32("LimitDeviceSpaceRange", c.limit);
        // A radius of 0.0 in the row means that the option is not added.
        if (c.radius != 0.0) o.AddDouble("EditRadius", c.radius, false);
        // Both tables are copied before the call, because the edit works on the profile in place.
        const std::vector<double> changed = TableValues(profile, c.changed), kept = TableValues(profile, c.kept);
        ASSERT_EQ(zuEditProfileColorCorrectionMode(k.key, c.intent, 0, 1, &source, &labList, profile, nullptr, options,
                                                   results),
                  0)
            << LastMessage(k.key);
        EXPECT_NE(TableValues(profile, c.changed), changed);
        EXPECT_EQ(TableValues(profile, c.kept), kept);
        const qvDictionary& r = DictOf(results);
        double value = 0.0;
        // GetDouble returns 0 when the key is there, so this compares the presence of the entry
        // with the row. Of these rows, the one with range mode 0 and a radius has it.
        EXPECT_EQ(r.GetDouble("EditRadius", value) == 0, c.radiusWritten);
        // The radius reported is the one used, not the one asked for: -2 goes in and at least 7
        // comes out.
        if (c.radiusWritten) { EXPECT_GE(value, 7.0); }
        EXPECT_EQ(r.GetDouble("A2BCoordRangeRadiusLimit", value) == 0, c.limitWritten);
        int32_t flag = -1;
        // The two flags must be present in every mode; their values depend on the profile and are
        // not compared.
        EXPECT_EQ(r.GetSInt32("WhitePointFail", flag), 0);
        EXPECT_EQ(r.GetSInt32("WPCloseToEdit", flag), 0);
        for (zuHandle* h : {options, results, profile}) zuRelease(h);
    }
}

// Two profiles, each edited with the other as its reference, on two threads:
// both calls complete.
TEST(zuColorCorrectionCalls, CrossedReferencesOnTwoThreads) {
    // One key for each thread, so the calls do not share the place where errors are recorded. The
    // two profiles are what the threads have in common.
    CorrectionKey k1, k2;
    zuHandle* a = CorrectionProfile(k1.key);
    zuHandle* b = CorrectionProfile(k1.key);
    // Builds its own lists and dictionaries in each thread and writes the outcome to its own
    // status variable, so the test adds no sharing beyond the two profiles.
    const auto edit = [](zuHandle* key, zuHandle* profile, zuHandle* reference, zuStatus* status) {
        double cmyk[4] = {0.3, 0.4, 0.2, 0.1}, lab[3] = {52, 10, -14};
        zuDoubleList source{4, 1, cmyk}, labList{3, 1, lab};
        zuHandle *options = nullptr, *results = nullptr;
        zuCreateDictionary(key, &options);
        zuCreateDictionary(key, &results);
        qvDictionary& o = DictOf(options);
        o.AddDoubleList("LchMin", {0, 0, 0}, false);
        o.AddDoubleList("LchMax", {100, 150, 6.2}, false);
        o.AddSInt32List("IsLimited", {0, 0, 0});
        o.AddSInt32("LimitDeviceSpaceRange", 1);
        // Repeats the edit to give the two threads more chance to overlap, and stops at the first
        // failure so that its status is the one kept.
        for (int i = 0; i < 3 && *status == 0; ++i)
            *status = zuEditProfileColorCorrectionMode(key, 0, 0, 1, &source, &labList, profile, reference, options,
                                                       results);
        zuRelease(options);
        zuRelease(results);
    };
    zuStatus s1 = 0, s2 = 0;
    // One thread edits a with b as reference while the other edits b with a. If each call took
    // hold of its own profile first and then waited for the other, neither join below would
    // return.
    std::thread first([&] { edit(k1.key, a, b, &s1); });
    std::thread second([&] { edit(k2.key, b, a, &s2); });
    first.join();
    second.join();
    // Read after both joins, when the threads can no longer write them.
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    zuRelease(a);
    zuRelease(b);
}
