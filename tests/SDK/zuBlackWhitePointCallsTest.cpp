// The exported black-point and white-point calls against LittleCMS's black
// point detection and media white of the saved profile.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "ICC/qvICCSimpleTags.h"
#include "ObjectClasses/zuProfile.h"
#include "qvTestSupport.h"
#include "zuTestSupport.h"

namespace {
// All three tests load this four-channel profile from disk and have no skip, so on a machine
// without it they stop at the first load assertion.
const char* const kBlackPointCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Owns one API key for a test's scope. It is declared ahead of the handles made with it, so it is
// released after them. Do not copy it: the copy's destructor would release the same key again.
struct PointKey {
    zuHandle* key = zuCreateKey();
    ~PointKey() { zuRelease(key); }
};

// Serialises the profile object behind the handle, not the file it came from, so bytes taken after
// an edit contain that edit. This is how LittleCMS gets to judge the engine's changes.
std::vector<uint8_t> SavedBytes(zuHandle* profile) {
    return qvTestProfileBytes(*zuHandleObject<zuProfile>(profile)->GetObject());
}

// LittleCMS's black point of profile bytes at an intent, as Lab.
cmsCIELab PeerBlackPoint(const std::vector<uint8_t>& bytes, cmsUInt32Number intent) {
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    // Starts at zero and the detection result is not looked at. XYZ 0 converts to L* 0, so a
    // failed detection shows up as a black of 0 in the caller's comparison.
    cmsCIEXYZ xyz{};
    cmsDetectBlackPoint(&xyz, h, intent, 0);
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    cmsCloseProfile(h);
    return lab;
}

// The peer's chain Lab 0 -> B2A0 -> A2B0 through the raw tables (an 8-bit
// BToA and a 16-bit AToB table in this profile).
cmsCIELab PeerPerceptualBlack(const std::vector<uint8_t>& bytes) {
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    // Both pipelines belong to the open profile. They have to be evaluated before cmsCloseProfile,
    // which frees them.
    const auto* back = static_cast<const cmsPipeline*>(cmsReadTag(h, cmsSigBToA0Tag));
    const auto* forward = static_cast<const cmsPipeline*>(cmsReadTag(h, cmsSigAToB0Tag));
    // Lab 0, 0, 0 in the 8-bit encoding: a* and b* are stored as (value + 128) / 255, so neutral
    // is 128 / 255 and not 0.5.
    const float black[3] = {0.0f, 128.0f / 255.0f, 128.0f / 255.0f};
    float cmyk[4] = {}, pcs[3] = {};
    cmsPipelineEvalFloat(black, cmyk, back);
    cmsPipelineEvalFloat(cmyk, pcs, forward);
    cmsCloseProfile(h);
    // The 16-bit table puts L* 100 at 65280, while the float pipeline maps 65535 to 1.0. The
    // factor undoes that: 65280 / 65535 * 100 * f = 100, and a neutral 32768 / 65535 * 255 * f =
    // 128, which becomes 0 after the subtraction.
    const double f = 65535.0 / 65280.0;
    return cmsCIELab{pcs[0] * 100.0 * f, pcs[1] * 255.0 * f - 128.0, pcs[2] * 255.0 * f - 128.0};
}

std::string PointMessage(zuHandle* key) {
    int32_t code = 0;
    const char* message = nullptr;
    zuGetLastError(key, &code, &message);
    // A null message becomes an empty string, because building a std::string from null is
    // undefined.
    return message != nullptr ? message : "";
}
}  // namespace

TEST(zuBlackPointCalls, ReadAndMoveTheBlackPoint) {
    PointKey k;
    zuHandle* profile = nullptr;
    ASSERT_EQ(zuLoadProfile(k.key, kBlackPointCMYK, &profile), 0);
    const std::vector<uint8_t> bytes = SavedBytes(profile);
    double device[4] = {}, lab[3] = {};
    // A list is a channel count, a point count and a pointer to the caller's array. The calls
    // write straight into device and lab, which must outlive the lists.
    zuDoubleList deviceList{4, 1, device}, labList{3, 1, lab};
    ASSERT_EQ(zuGetProfileBlackPoint(k.key, profile, 1, 0, &deviceList, &labList), 0) << PointMessage(k.key);
    EXPECT_NEAR(lab[0], PeerBlackPoint(bytes, 1).L, 0.5);
    // Table 3 or more is read as table 0.
    for (uint32_t table : {3u, 4u, 0xFFFFFFFFu}) {
        // Filled with -1, so a call that returned 0 without writing could not pass the exact
        // comparisons below.
        double otherDevice[4] = {-1, -1, -1, -1}, otherLab[3] = {-1, -1, -1};
        zuDoubleList otherDeviceList{4, 1, otherDevice}, otherLabList{3, 1, otherLab};
        ASSERT_EQ(zuGetProfileBlackPoint(k.key, profile, 1, table, &otherDeviceList, &otherLabList), 0) << table;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(otherDevice[i], device[i]) << table;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(otherLab[i], lab[i]) << table;
    }
    double perceptual[3] = {};
    zuDoubleList perceptualList{3, 1, perceptual};
    // This reuses deviceList, so device now holds the perceptual ink values. The table loop above
    // compares against the earlier ones and must stay ahead of this call.
    ASSERT_EQ(zuGetProfileBlackPoint(k.key, profile, 0, 0, &deviceList, &perceptualList), 0);
    EXPECT_NEAR(perceptual[0], PeerPerceptualBlack(bytes).L, 0.5);

    // Two L* units lighter, within an L* range around it.
    double target[3] = {lab[0] + 2.0, lab[1], lab[2]};
    zuDoubleList targetList{3, 1, target};
    zuColorCorrectionRanges ranges{nullptr, {{1, 0, lab[0] + 30}, {0, 0, 150}, {1, 0, 0.1}}};
    ASSERT_EQ(zuEditProfileBlackPoint(k.key, 1, 0, 1, &targetList, &ranges, profile), 0) << PointMessage(k.key);
    double after[3] = {};
    zuDoubleList afterList{3, 1, after};
    ASSERT_EQ(zuGetProfileBlackPoint(k.key, profile, 1, 0, &deviceList, &afterList), 0);
    // The engine's own reading must land within 0.1 of the target. LittleCMS detects the black by
    // its own method, so it gets the same 0.5 allowance as before the edit.
    EXPECT_NEAR(after[0], target[0], 0.1);
    EXPECT_NEAR(PeerBlackPoint(SavedBytes(profile), 1).L, target[0], 0.5);

    struct Case {
        const char* name;
        zuStatus status;
        std::string message;
    };
    double two[2] = {20, 0};
    zuDoubleList twoList{2, 1, two};
    double shortDevice[3] = {};
    zuDoubleList shortDeviceList{3, 1, shortDevice};
    // Taken after the successful edit and before the refused ones, so the final comparison shows
    // that a refused edit changes no byte of the saved profile.
    const std::vector<uint8_t> before = SavedBytes(profile);
    lab[0] = lab[1] = lab[2] = -1.0;
    // The calls run here, in order, while the array is initialised; the loop only compares stored
    // statuses. By then the key may hold a later call's error, which is why the two-value edit is
    // repeated below before its message is read.
    const Case cases[] = {
        {"two-value target", zuEditProfileBlackPoint(k.key, 1, 0, 1, &twoList, &ranges, profile), "Number of channels missmatch."},
        {"no ranges", zuEditProfileBlackPoint(k.key, 1, 0, 1, &targetList, nullptr, profile), ""},
        {"three device values for CMYK", zuGetProfileBlackPoint(k.key, profile, 1, 0, &shortDeviceList, &labList), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, 13);
    }
    // A device list of the wrong count leaves the Lab list unwritten too.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lab[i], -1.0);
    EXPECT_EQ(zuEditProfileBlackPoint(k.key, 1, 0, 1, &twoList, &ranges, profile), 13);
    EXPECT_NE(PointMessage(k.key).find("Number of channels missmatch."), std::string::npos);
    EXPECT_EQ(SavedBytes(profile), before);
    zuRelease(profile);
}

TEST(zuWhitePointCalls, EditAndReadTheMediaWhite) {
    PointKey k;
    zuHandle* profile = nullptr;
    ASSERT_EQ(zuLoadProfile(k.key, kBlackPointCMYK, &profile), 0);
    double white[3] = {97, 0.5, -1.5};
    zuDoubleList whiteList{3, 1, white};
    ASSERT_EQ(zuEditProfileWhitePoint(k.key, &whiteList, profile), 0) << PointMessage(k.key);
    double read[3] = {};
    zuDoubleList readList{3, 1, read};
    ASSERT_EQ(zuGetProfileWhitePoint(k.key, profile, 0, &readList), 0);
    // The tag stores XYZ in steps of 1/65536, so Lab does not come back exactly. Near this white
    // one step of Y moves L* by about 0.0006, well inside 0.005.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(read[i], white[i], 0.005);
    const std::vector<uint8_t> saved = SavedBytes(profile);
    cmsHPROFILE h = cmsOpenProfileFromMem(saved.data(), cmsUInt32Number(saved.size()));
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    ASSERT_NE(xyz, nullptr);
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, xyz);
    EXPECT_NEAR(lab.L, 97, 0.005);
    EXPECT_NEAR(lab.a, 0.5, 0.005);
    EXPECT_NEAR(lab.b, -1.5, 0.005);
    cmsCloseProfile(h);
    double device[4] = {};
    zuDoubleList deviceList{4, 1, device};
    EXPECT_EQ(zuGetProfileWhitePoint(k.key, profile, 1, &deviceList), 0);
    double two[2] = {97, 0};
    zuDoubleList twoList{2, 1, two};
    EXPECT_EQ(zuEditProfileWhitePoint(k.key, &twoList, profile), 13);
    // The third argument selects the form of the answer: 1 filled this four-value device list
    // above, while 0 asks for Lab and refuses anything but three channels.
    EXPECT_EQ(zuGetProfileWhitePoint(k.key, profile, 0, &deviceList), 13);
    zuRelease(profile);
}

TEST(zuWhitePointCalls, MediaWhiteTagsThatHoldNoWhite) {
    // The white-point read of a profile whose 'wtpt' is missing, of another
    // type or an XYZ tag without any number: each answer leaves the list as
    // it was.
    const uint32_t wtpt = qvICCSignature("wtpt");
    struct Case {
        const char* name;
        qvICCTagPtr tag;  // empty: no 'wtpt' at all
        int32_t status;
        const char* message;
    };
    const Case cases[] = {
        {"no media white", qvICCTagPtr(), 13, ""},
        {"a signature tag", qvICCTagPtr(qvICCSignatureTag::Create(qvICCSignature("prmg"))), 50001,
         "White Point Tag was Null"},
        {"an XYZ tag without a number", qvICCTagPtr(qvICCXYZArrayTag::Create()), 12,
         "White Point Tag holds no XYZ number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new key and profile for each case keep a stored error or a changed tag from reaching
        // the next one. The empty message expected for the missing tag depends on that.
        PointKey k;
        zuHandle* profile = nullptr;
        ASSERT_EQ(zuLoadProfile(k.key, kBlackPointCMYK, &profile), 0);
        // The handle and this pointer refer to the same profile object, so the tag changes below
        // are what the white-point call then reads.
        const qvICCProfilePtr object = zuHandleObject<zuProfile>(profile)->GetObject();
        object->RemoveTag(wtpt);
        if (!c.tag.IsEmpty()) object->SetTag(wtpt, c.tag);
        double read[3] = {-1, -1, -1};
        zuDoubleList readList{3, 1, read};
        EXPECT_EQ(zuGetProfileWhitePoint(k.key, profile, 0, &readList), c.status);
        EXPECT_EQ(PointMessage(k.key), c.message);
        for (double v : read) EXPECT_EQ(v, -1.0);
        zuRelease(profile);
    }
}
