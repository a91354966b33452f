// The edit framework's table choice, PCS encoding, table white and edit
// range, and the white-point edit read back by LittleCMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <functional>
#include <typeinfo>
#include <string>
#include <vector>

#include "ColorEditors/qvAdjustWhitePoint.h"
#include "ColorEditors/qvEditFunctions.h"
#include "EditorFixtures.h"
#include "ICC/qvICCSimpleTags.h"
#include "qvTestSupport.h"

namespace {
using V = std::vector<double>;
// ICC signatures are four characters long, so the trailing space belongs to the name.
constexpr uint32_t kLabSignature = qvICCSignature("Lab ");

// The framework's state set by hand, for the operations that read only a
// few fields.
struct Probe : qvEditFunctions {
    // The channel count is taken from the grid, which has one size per input axis, so the two
    // cannot disagree.
    Probe(std::vector<uint32_t> grid, uint8_t outputs, uint32_t table, const qvICCLookupTableTagPtr& tag) {
        m_GridPoints = grid;
        m_InputChannels = static_cast<uint8_t>(grid.size());
        m_OutputChannels = outputs;
        m_ProfileTable = table;
        m_LutTag = tag;
    }
};


// The bytes are built on the first call and kept for the run, so the reference, and the pointer
// the white-point test takes from it, stay valid.
const std::vector<uint8_t>& V2RGB() {
    static const std::vector<uint8_t> bytes = EditorRGBProfile("sRGB.icc", 2.1, 33);
    return bytes;
}
const std::vector<uint8_t>& V4RGB() {
    static const cmsCIEXYZ white = {0.93, 0.96, 0.78};
    static const std::vector<uint8_t> bytes = EditorRGBProfile("AdobeRGB1998.icc", 4.2, 17, &white);
    return bytes;
}

// Joins two CMYK profiles into one version 4.2 link. The result is a vector of its own, so both
// handles can be closed before returning.
std::vector<uint8_t> DeviceLink() {
    cmsHPROFILE a = cmsOpenProfileFromFile(kGhostscriptCMYK, "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(kGhostscriptPSCMYK, "r");
    const std::vector<uint8_t> bytes = LutOracleLink(a, b, TYPE_CMYK_16, TYPE_CMYK_16, 4.2);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return bytes;
}

std::string Signature(uint32_t s) { return qvICCSignatureText(s); }
}  // namespace

TEST(qvEditFunctions, EncodingOfEachTableType) {
    const qvICCLookupTableTagPtr lut16 = qvICCLut16Tag::Create(3, 3, 2, 2, 2);
    const qvICCLookupTableTagPtr lut8 = qvICCLut8Tag::Create(3, 3, 2);
    const qvICCLookupTableTagPtr aToB = qvICCLutAtoBTag::Create(3, 3);
    const qvICCLookupTableTagPtr bToA = qvICCLutBtoATag::Create(3, 3);
    struct Case {
        qvICCLookupTableTagPtr tag;
        uint32_t pcs;
        V in, encoded;
    };
    const Case cases[] = {
        {lut16, kLabSignature, {100, 0, 0}, {100 / 100.390625, 128 / 255.99609375, 128 / 255.99609375}},
        {lut8, kLabSignature, {100, 0, 0}, {1, 128 / 255.0, 128 / 255.0}},
        {aToB, kLabSignature, {100, 0, 0}, {1, 128 / 255.0, 128 / 255.0}},
        {bToA, kLabSignature, {50, -20, 30}, {0.5, 108 / 255.0, 158 / 255.0}},
        {lut16, qvICCSignature("XYZ "), {50, 100, 25}, {50 / 199.9969482421875, 100 / 199.9969482421875, 25 / 199.9969482421875}},
    };
    for (const Case& c : cases) {
        V e(3), back(3);
        qvEditFunctions::EncodePCS(c.in, c.tag, c.pcs, e);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[i], c.encoded[i], 1e-15) << Signature(c.tag->GetTypeSignature());
        qvEditFunctions::DecodePCS(e, c.tag, c.pcs, back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c.in[i], 1e-12);
    }
    // The output vector must already have room: an empty one is refused with 29. A missing tag
    // gives 19, because the encoding depends on the tag's type.
    V e(3);
    EXPECT_EQ(Failure([&] { qvEditFunctions::EncodePCS({1, 2, 3}, lut8, qvICCSignature("RGB "), e); }),
              std::make_pair(23, std::string("Unsupported PCS Space")));
    EXPECT_EQ(Failure([&] { qvEditFunctions::DecodePCS({1, 2, 3}, qvICCLookupTableTagPtr(), kLabSignature, e); }).first, 19);
    V none;
    EXPECT_EQ(Failure([&] { qvEditFunctions::EncodePCS({1, 2, 3}, lut8, kLabSignature, none); }).first, 29);
}

TEST(qvEditFunctions, TablesHandlersAndWhites) {
    qvICCProfilePtr cmyk = LutOracleRead(EditorFileBytes(kGhostscriptCMYK));
    qvICCProfilePtr v2 = LutOracleRead(V2RGB());
    qvICCProfilePtr v4 = LutOracleRead(V4RGB());
    qvICCProfilePtr link = LutOracleRead(DeviceLink());
    qvICCLookupTableTagPtr tag;
    struct Lookup {
        uint32_t intent, table;
        std::string signature;
    };
    for (const Lookup& l : {Lookup{3, 1, "B2A1"}, Lookup{7, 1, "A2B1"}, Lookup{0, 5, "A2B1"},
                            Lookup{3, 0, "A2B1"}, Lookup{3, 2, "A2B0"}}) {
        ASSERT_EQ(qvEditFunctions::GetLutTag(l.intent, l.table, v2, tag), 0) << l.signature;
        EXPECT_EQ(tag->GetTypeSignature(), qvICCLut16Tag::kTypeSignature);
    }
    // A missing tag is reported by the return value 13, not by a failure that has to be caught, so
    // callers must test the result.
    EXPECT_EQ(qvEditFunctions::GetLutTag(0, 1, link, tag), 13);  // a link has no B2A0
    EXPECT_EQ(qvEditFunctions::GetLutTag(2, 0, v2, tag), 13);  // no A2B2

    struct Made {
        const char* name;
        qvICCProfilePtr profile;
        uint32_t table, intent;
        std::string signature;
        const std::type_info& handler;
    };
    // Intent 3 uses the tables of intent 1, so the AToB request reads A2B1. A link keeps its table
    // under A2B0 even when intent 3 is asked for. The handler follows the tag's type as well as
    // the direction, so lut16 and version 4 tables going the same way get different classes.
    const Made made[] = {
        {"lut8 BToA", cmyk, 1, 0, "B2A0", typeid(qvBA_LutHandler)},
        {"lut16 AToB", cmyk, 0, 0, "A2B0", typeid(qvAB_LutHandler)},
        {"absolute colorimetric", v4, 0, 3, "A2B1", typeid(qvAMB_LutHandler)},
        {"v4 BToA", v4, 1, 1, "B2A1", typeid(qvBMA_LutHandler)},
        {"version 4 device link at intent 3", link, 2, 3, "A2B0", typeid(qvAMB_LutHandler)},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        qvEditFunctions edit(m.profile, m.table, m.intent, InputSide);
        EXPECT_EQ(Signature(edit.GetLutTagSignature()), m.signature);
        // Through a reference, typeid gives the class of the object itself and not the declared
        // one, which the comparison needs.
        const qvLutHandler& handler = *edit.GetLutHandler();
        EXPECT_TRUE(typeid(handler) == m.handler);
        // A device link reads no media white even at intent 3.
        if (m.table == 2) { EXPECT_EQ(edit.GetMediaWhite(), V(3, 0.0)); }
    }
    EXPECT_EQ(Failure([&] { qvEditFunctions(link, 0, 1, InputSide); }),
              std::make_pair(27, std::string("Profile is a device link, ProfileTable request must be DeviceToDeviceTable")));
    // A matrix profile has no lookup table to edit, so the constructor refuses it with 23, and the
    // plain lookup answers 13 as for a missing tag.
    qvICCProfilePtr matrix = LutOracleRead(EditorFileBytes("/usr/share/color/icc/colord/sRGB.icc"));
    EXPECT_EQ(Failure([&] { qvEditFunctions(matrix, 0, 1, InputSide); }),
              std::make_pair(23, std::string("Unsupported Matrix Profile")));
    EXPECT_EQ(qvEditFunctions::GetLutTag(1, 0, matrix, tag), 13);
    // The constructor refuses intent 4, although the static lookup above accepted 7.
    EXPECT_EQ(Failure([&] { qvEditFunctions(v2, 0, 4, InputSide); }),
              std::make_pair(23, std::string("Unsupported Rendering Intent")));
    V out;
    EXPECT_EQ(Failure([&] { qvEditFunctions(v2, 1, 0, InputSide).GridToPCSValues({1, 2}, out); }),
              std::make_pair(23, std::string("Received incorrect size")));

    // The table whites: lut16 Lab (1, 128/255.99609375, ...) on a node of
    // the 33-step grid; 'mBA ' (1, 128/255, 128/255) off the 17-step grid.
    qvEditFunctions v2Back(v2, 1, 1, InputSide);
    V white(3);
    v2Back.ComputeTableWhite(v2Back.GetEditedTag(), kLabSignature, white);
    EXPECT_EQ(white, (V{1, 128 / 255.99609375, 128 / 255.99609375}));
    // On 33 nodes 128/255.99609375 falls at position 16.0002, so the grid position is moved to
    // node 16, which is 16/32 = 0.5. The white value itself keeps the unrounded number.
    EXPECT_EQ(v2Back.GetWhiteGridPosition(), (V{1, 0.5, 0.5}));
    EXPECT_FALSE(v2Back.WhiteSnappedInV4Encoding());
    qvEditFunctions v4Back(v4, 1, 3, InputSide);
    v4Back.ComputeTableWhite(v4Back.GetEditedTag(), kLabSignature, white);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(white[i], (V{1, 128 / 255.0, 128 / 255.0})[i], 1e-12);
    v4Back.ComputeTableWhite(v4Back.GetEditedTag(), qvICCSignature("XYZ "), white);
    EXPECT_NEAR(white[1], 100.0 / 199.9969482421875, 1e-12);
    // The CMYK AToB white is the device's no-ink corner.
    qvEditFunctions cmykFront(cmyk, 0, 0, InputSide);
    // Grid positions are counted after the input curves, so the no-ink corner must pass through
    // them before it can be compared.
    V zero(4), atZero(4);
    cmykFront.GetLutHandler()->ApplyInputCurves(zero, atZero);
    EXPECT_EQ(cmykFront.GetWhiteGridPosition(), atZero);
}

TEST(qvEditFunctions, EditRangesAndGridHelpers) {
    const qvICCLookupTableTagPtr lut8 = qvICCLut8Tag::Create(3, 4, 17);
    Probe probe({17, 17, 17}, 4, PCSToDeviceTable, lut8);
    // Rows go in the order lightness, chroma, hue. A row holds a flag that switches the limit on,
    // then the left and the right limit.
    const auto record = [](qvEditRangeRow l, qvEditRangeRow c, qvEditRangeRow h) {
        qvEditRangeRecord r;
        r.rowCount = 3;
        r.rows = {l, c, h};
        return r;
    };
    // Turns lightness, chroma and a hue in radians into an encoded Lab point. It uses the same
    // lut8 tag as the probe, so that SetEditRanges works on the same colour.
    const auto at = [&](double L, double C, double h) {
        V e(3);
        qvEditFunctions::EncodePCS({L, C * std::cos(h), C * std::sin(h)}, lut8, kLabSignature, e);
        return e;
    };
    const qvEditRangeRow free{};
    struct Case {
        const char* name;
        qvEditRangeRecord range;
        V point;
        int32_t code;
        std::string message;
        bool wraps, above;
    };
    // A row with its flag off is ignored, so 65 passes beside limits of 40 and 60. For hue, a left
    // limit above the right one is legal and runs through 0: from 5.5 to 0.5 both 6.0 and 0.2 lie
    // inside, 6.0 on the upper part. Equal hue limits enclose nothing, not even a centre on them.
    // Lightness does not wrap, so 60 to 40 fails.
    const Case cases[] = {
        {"L* above its range", record({true, 40, 60}, free, free), at(65, 10, 1), 29,
         "Luminance Right Limit smaller than Central (Input) Point", false, false},
        {"L* not limited", record({false, 40, 60}, free, free), at(65, 10, 1), 0, "", false, false},
        {"L* reversed", record({true, 60, 40}, free, free), at(50, 10, 1), 29,
         "Luminance Left Limit larger than Right Limit", false, false},
        {"C* below its range", record(free, {true, 20, 40}, free), at(50, 10, 1), 29,
         "Chroma Left Limit larger than Central (Input) Point", false, false},
        {"hue 6.0 through 0", record(free, free, {true, 5.5, 0.5}), at(50, 30, 6.0), 0, "", true, true},
        {"hue 0.2 through 0", record(free, free, {true, 5.5, 0.5}), at(50, 30, 0.2), 0, "", true, false},
        {"hue outside", record(free, free, {true, 5.5, 0.5}), at(50, 30, 3.0), 29,
         "Hue range did not enclose Central (Input) Point", false, false},
        {"equal hues", record(free, free, {true, 1.0, 1.0}), at(50, 30, 1.0), 29,
         "Hue range did not enclose Central (Input) Point", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new probe for each case keeps the hue flags of one range from reaching the next.
        Probe p({17, 17, 17}, 4, PCSToDeviceTable, lut8);
        EXPECT_EQ(Failure([&] { p.SetEditRanges(c.range, c.point); }), std::make_pair(c.code, c.message));
        if (c.code == 0) {
            EXPECT_EQ(p.HueRangeWraps(), c.wraps);
            EXPECT_EQ(p.CenterAboveHueLimits(), c.above);
        }
    }
    qvEditRangeRecord two = record(free, free, free);
    // The stated row count and the real number of rows both matter: a count of 2 with three rows
    // and a count of 3 with none both give 27.
    two.rowCount = 2;
    EXPECT_EQ(Failure([&] { probe.SetEditRanges(two, at(50, 0, 0)); }),
              std::make_pair(27, std::string("Range Data size does not match Number of channels in PCS Space")));
    qvEditRangeRecord empty = record(free, free, free);
    empty.rows.clear();
    EXPECT_EQ(Failure([&] { probe.SetEditRanges(empty, at(50, 0, 0)); }).first, 27);
    EXPECT_EQ(Failure([&] { probe.SetEditRanges(record(free, free, free), V(4, 0.5)); }),
              std::make_pair(27, std::string("Coordinates Data size does not match Space Dimension")));

    // ((1 * 9 + 4) * 17 + 16) * 4.
    Probe offsets({5, 9, 17}, 4, DeviceToPCSTable, lut8);
    // A node's index is its coordinate times the grid size less one: 0.25 * 4 = 1, 0.5 * 8 = 4 and
    // 1.0 * 16 = 16. The last channel varies fastest, and the factor 4 is for the outputs stored
    // at a node, so node 237 starts at 948.
    uint64_t offset = 0;
    offsets.GridNodeOffset({0.25, 0.5, 1.0}, offset);
    EXPECT_EQ(offset, 948u);
    EXPECT_EQ(Failure([&] { offsets.GridNodeOffset({0.25, 0.5}, offset); }).first, 29);

    // The scale that brings a weighted change to full strength at its point.
    struct Scale {
        double w, m, scale;
    };
    // For weight 0.5 the expected scale is 1 + 1/2 + ... + 1/65536 = 2 - 1/65536, a sum that nears
    // 1/w without reaching it. The scale is capped at 2/m, so m = 1.5 gives 1.333, and m = 3 gives
    // 0.667 even at full weight. Weight 0 gives 0 instead of a division by zero.
    for (const Scale& s : {Scale{0.5, 1.0, 1.9999847412109375}, Scale{0.5, 1.5, 2.0 / 1.5},
                           Scale{1.0, 3.0, 2.0 / 3.0}, Scale{1.0, 1.0, 1.0}, Scale{0.0, 1.0, 0.0}})
        EXPECT_EQ(qvEditFunctions::EditScaleFor(s.w, s.m), s.scale) << s.w << " " << s.m;
    // A small weight: 40 rounds stop short of 1/w; the exact reciprocal does
    // not, within the same bound 2/m.
    EXPECT_LT(qvEditFunctions::EditScaleFor(0.05, 0.05), 19.0);
    // The exact reciprocal 1/0.05 = 20 stays under the cap 2/0.05 = 40, while m = 0.5 caps it at
    // 4.
    EXPECT_EQ(qvEditFunctions::EditScaleFor(0.05, 0.05, true), 20.0);
    EXPECT_EQ(qvEditFunctions::EditScaleFor(0.05, 0.5, true), 4.0);
    EXPECT_EQ(qvEditFunctions::EditScaleFor(0.0, 0.5, true), 0.0);
}

namespace {
// The profile opens in LittleCMS without a message and, for version 4, its
// ID is the MD5 of its bytes with flags, intent and ID zeroed.
std::vector<std::string> openMessages;
// The log handler is a plain function pointer that cannot carry captured state, so the messages go
// to a variable of the namespace.
void OnOpenError(cmsContext, cmsUInt32Number, const char* text) { openMessages.push_back(text); }

cmsHPROFILE OpenChecked(const std::vector<uint8_t>& bytes) {
    // Messages left from an earlier call would otherwise be reported against this profile.
    openMessages.clear();
    cmsSetLogErrorHandler(OnOpenError);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    // The ID is compared from version 4 on. A null handle skips the check and is returned as it
    // is, so the caller must test it.
    if (h != nullptr && cmsGetEncodedICCversion(h) >= 0x04000000) {
        cmsUInt8Number stored[16];
        cmsGetHeaderProfileID(h, stored);
        EXPECT_EQ(std::vector<uint8_t>(stored, stored + 16), qvTestProfileID(bytes));
    }
    // Passing null puts the default handler back, so later LittleCMS messages are not collected.
    cmsSetLogErrorHandler(nullptr);
    // The streamed text is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(openMessages.empty()) << openMessages.front();
    return h;
}
}  // namespace

TEST(qvAdjustWhitePoint, NewWhiteReadBackByLittleCMS) {
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
    };
    for (const Case& c : {Case{"lut16", &V2RGB()}, Case{"mBA ", &V4RGB()}}) {
        SCOPED_TRACE(c.name);
        qvICCProfilePtr profile = LutOracleRead(*c.bytes);
        qvICCLookupTableTagPtr tag;
        ASSERT_EQ(qvEditFunctions::GetLutTag(3, PCSToDeviceTable, profile, tag), 0);
        // D50 itself: the stored integers of its XYZ number.
        V encoded(3);
        // The white goes in encoded by the rules of the table being edited, since lut16 and 'mBA '
        // give different numbers for the same Lab colour.
        qvEditFunctions::EncodePCS({100, 0, 0}, tag, kLabSignature, encoded);
        qvAdjustWhitePoint(profile, PCSToDeviceTable, 3).Edit(profile, encoded);
        const auto* wtpt = dynamic_cast<const qvICCXYZArrayTag*>(
            static_cast<const qvICCProfile&>(*profile).GetTag(qvICCSignature("wtpt")).Get());
        ASSERT_NE(wtpt, nullptr);
        ASSERT_EQ(wtpt->GetCount(), 1u);
        double x, y, z;
        wtpt->GetXYZ(0).GetXYZ(x, y, z);
        // XYZ numbers are stored as integers over 65536, which a double holds exactly, so equality
        // can be asked for. The three integers are about 0.9642, 1 and 0.8249.
        EXPECT_EQ(x * 65536.0, 63190.0);
        EXPECT_EQ(y * 65536.0, 65536.0);
        EXPECT_EQ(z * 65536.0, 54061.0);
        // A second edit replaces the first; LittleCMS reads it back.
        const V lab = {97, 0.5, -1.5};
        qvEditFunctions::EncodePCS(lab, tag, kLabSignature, encoded);
        qvAdjustWhitePoint(profile, PCSToDeviceTable, 3).Edit(profile, encoded);
        const std::vector<uint8_t> saved = qvTestProfileBytes(*profile);
        // Reading the saved bytes and saving them again must change nothing, so the edited profile
        // survives a round trip.
        EXPECT_EQ(qvTestProfileBytes(*LutOracleRead(saved)), saved);
        cmsHPROFILE h = OpenChecked(saved);
        ASSERT_NE(h, nullptr);
        // The pointer belongs to the open profile, so it is used before the profile is closed.
        const cmsCIEXYZ* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
        ASSERT_NE(white, nullptr);
        cmsCIELab read;
        cmsXYZ2Lab(cmsD50_XYZ(), &read, white);
        EXPECT_NEAR(read.L, lab[0], 0.005);
        EXPECT_NEAR(read.a, lab[1], 0.005);
        EXPECT_NEAR(read.b, lab[2], 0.005);
        cmsCloseProfile(h);
    }
}

// Every refused edit leaves the profile's bytes as they were.
TEST(qvEditFunctions, FailedEditsLeaveTheProfileByteIdentical) {
    // The cases share these two profiles, so a change made by one refused edit would also show in
    // those after it.
    qvICCProfilePtr profile = LutOracleRead(V4RGB());
    qvICCProfilePtr link = LutOracleRead(DeviceLink());
    const std::vector<uint8_t> before = qvTestProfileBytes(*profile);
    const std::vector<uint8_t> linkBefore = qvTestProfileBytes(*link);
    qvICCLookupTableTagPtr tag;
    ASSERT_EQ(qvEditFunctions::GetLutTag(3, PCSToDeviceTable, profile, tag), 0);
    V encoded(3);
    qvEditFunctions::EncodePCS({97, 0, 0}, tag, kLabSignature, encoded);
    struct Case {
        const char* name;
        qvICCProfilePtr profile;
        std::function<void()> run;
        int32_t code;
        std::string message;
    };
    // An intent other than 3, a device-link table and a white without exactly three values are
    // refused. The last case fails in the constructor, before Edit could run.
    const Case cases[] = {
        {"not absolute colorimetric", profile,
         [&] { qvAdjustWhitePoint(profile, PCSToDeviceTable, 1).Edit(profile, encoded); }, 23,
         "Unsupported Profile Table Type "},
        {"device-link table", link, [&] { qvAdjustWhitePoint(link, DeviceToDeviceTable, 3).Edit(link, encoded); },
         23, "Unsupported Profile Table Type "},
        {"two values", profile, [&] { qvAdjustWhitePoint(profile, PCSToDeviceTable, 3).Edit(profile, {1, 0.5}); },
         27, "Invalid Input Size"},
        {"four values", profile,
         [&] { qvAdjustWhitePoint(profile, PCSToDeviceTable, 3).Edit(profile, {1, 0.5, 0.5, 0.5}); }, 27,
         "Invalid Input Size"},
        {"device link asked for its AToB", link, [&] { qvAdjustWhitePoint(link, DeviceToPCSTable, 3); }, 27,
         "Profile is a device link, ProfileTable request must be DeviceToDeviceTable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Failure(c.run), std::make_pair(c.code, c.message));
        // Comparing the pointers tells which snapshot belongs to the case.
        EXPECT_EQ(qvTestProfileBytes(*c.profile), c.profile == link ? linkBefore : before);
    }
}
