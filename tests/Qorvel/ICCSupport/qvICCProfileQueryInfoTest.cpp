// Colorant names and solid colours of a profile's channels.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCTag.h"
#include "ICCSupport/qvICCProfileQueryInfo.h"
#include "Qorvel/Separators/ColorantHueProfiles.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

// Builds a profile in memory with just the header fields and tags the query looks at. The array
// references accept only literals of four characters plus the terminator, so short signatures must
// be padded, as in "Lab ". No device class is set, which the Failures test depends on.
qvICCProfilePtr Profile(const char (&space)[5], const char (&pcs)[5], int clrtEntries,
                        bool clot = false) {
    qvICCProfilePtr profile = qvICCProfile::Create();
    profile->GetHeader().SetColorSpace(qvICCSignature(space));
    profile->GetHeader().SetPCS(qvICCSignature(pcs));
    // Entry i is named C(i + 1) and gets L* = 10 * (i + 1) on the neutral axis, so both the name
    // and the colour tell which entry an answer came from. Four entries give C1 to C4 with L* 10
    // to 40.
    auto table = [](int n) {
        qvICCColorantTableTagPtr tag = qvICCColorantTableTag::Create();
        for (int i = 0; i < n; ++i) {
            qvICCColorantTableEntry entry;
            entry.SetName("C" + std::to_string(i + 1));
            qvICCPCSCoordinate pcs;
            pcs.SetLab(10.0 * (i + 1), 0, 0);
            entry.SetPCSCoordinate(pcs);
            tag->AddEntry(entry);
        }
        return tag;
    };
    // Zero entries leave the tag out altogether instead of storing an empty table.
    if (clrtEntries > 0) profile->SetTag(qvICCSignature("clrt"), qvICCTagPtr(table(clrtEntries)));
    // The output table has two entries whatever the output space is, so it can be told apart from
    // names that come from the space.
    if (clot) profile->SetTag(qvICCSignature("clot"), qvICCTagPtr(table(2)));
    return profile;
}

struct Answer {
    bool link = false;
    std::vector<std::array<double, 3>> lab;
    std::vector<std::string> names;
    // Starts with a value no device space is expected to have, so a call that leaves the
    // identifier alone can be seen.
    std::string id = "unset";
};

Answer Ask(const qvICCProfilePtr& profile, bool output) {
    Answer a;
    // Zero is the result of a successful call. The check does not stop the test, so the caller
    // still gets the answer to compare.
    EXPECT_EQ(qvGetColorantNamesList(profile, output, a.link, a.lab, a.names, a.id), 0);
    return a;
}

TEST(qvColorantNamesList, AnswersFromTagsAndSpaces) {
    // The table has an entry for each of the four channels, so names and colours both come from it
    // and no model of the profile is needed.
    const Answer table = Ask(Profile("CMYK", "Lab ", 4), false);
    EXPECT_FALSE(table.link);
    EXPECT_EQ(table.names, (std::vector<std::string>{"C1", "C2", "C3", "C4"}));
    ASSERT_EQ(table.lab.size(), 4u);
    // The third entry was stored with L* = 30.
    EXPECT_NEAR(table.lab[2][0], 30.0, 0.01);
    EXPECT_EQ(table.id, qvDeviceSpace::CMYKSpace.GetDeviceSpaceID());

    // A device space in the PCS field is enough for the profile to count as a link, even though
    // its class was never set. Without a table the names come from the output space and there are
    // no colours.
    const Answer link = Ask(Profile("CMYK", "CMYK", 0), true);
    EXPECT_TRUE(link.link);
    EXPECT_EQ(link.names, qvDeviceSpace::CMYKSpace.GetColorantNames());
    EXPECT_TRUE(link.lab.empty());
    EXPECT_EQ(link.id, qvDeviceSpace::CMYKSpace.GetDeviceSpaceID());

    // The output side of a link is answered from its 'clot' table. The two entries are taken as
    // they are although CMYK has four channels, and the identifier is left untouched.
    const Answer clot = Ask(Profile("RGB ", "CMYK", 0, true), true);
    EXPECT_EQ(clot.names, (std::vector<std::string>{"C1", "C2"}));
    EXPECT_EQ(clot.lab.size(), 2u);
    EXPECT_EQ(clot.id, "unset");

    // A device link answers from its own device space and never needs a model.
    const Answer linkInput = Ask(Profile("RGB ", "CMYK", 0), false);
    EXPECT_EQ(linkInput.names, qvDeviceSpace::RGBSpace.GetColorantNames());
    EXPECT_TRUE(linkInput.lab.empty());
}

TEST(qvColorantNamesList, Failures) {
    // Shared by the failing calls below, which are checked by their exceptions alone; what a call
    // leaves in it is not looked at.
    Answer a;
    try {
        qvGetColorantNamesList(Profile("CMYK", "Lab ", 4), true, a.link, a.lab, a.names, a.id);
        FAIL() << "no exception";
    } catch (const qvArgumentInvalidException& e) {
        EXPECT_EQ(e.GetMessage(), "Requested DVL output color space space, but Profile is not DVL");
    }
    // Solids of a device profile without a complete table come from its
    // forward model; a profile of no device class has none.
    EXPECT_EQ(Failure([&] {
                  // Three entries for four channels make the table incomplete, which sends the
                  // query on to the forward model.
                  qvGetColorantNamesList(Profile("CMYK", "Lab ", 3), false, a.link, a.lab,
                                         a.names, a.id);
              }),
              std::make_pair(27, std::string("Not an ICC device profile")));
    // Inks that cannot be told apart by hue: three of one class is an
    // invalid operation.
    const qvICCProfilePtr yellows =
        LutOracleRead(ColorantHueProfile({kHueInkYellow, kHueInkYellow, kHueInkYellow}));
    EXPECT_EQ(Failure([&] { qvGetColorantNamesList(yellows, false, a.link, a.lab, a.names, a.id); })
                  .first,
              24);
    // A null profile is refused with an exception of its own and not through the return value.
    EXPECT_THROW(qvGetColorantNamesList(qvICCProfilePtr(), false, a.link, a.lab, a.names, a.id),
                 qvArgumentNullException);
}

// The L*a*b* of each channel's solid by LittleCMS, absolute colorimetric
// like the engine's models of profiles.
std::vector<std::array<double, 3>> LittleCMSSolids(const std::vector<uint8_t>& bytes,
                                                   uint32_t channels) {
    cmsHPROFILE device = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    // A null white point selects D50, the white of the ICC connection space.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // LittleCMS has a ready-made double format for CMYK only. Other counts use the generic
    // multichannel spaces, so five channels become PT_MCH5. The byte count is 0 because LittleCMS
    // writes eight-byte doubles that way.
    const cmsUInt32Number format = channels == 4 ? TYPE_CMYK_DBL
                                   : (COLORSPACE_SH(PT_MCH1 + channels - 1) |
                                      CHANNELS_SH(channels) | BYTES_SH(0) | FLOAT_SH(1));
    // Without this flag LittleCMS may replace the profile's pipeline with a resampled one, which
    // would add its own interpolation error to the reference values.
    cmsHTRANSFORM t = cmsCreateTransform(device, format, lab, TYPE_Lab_DBL,
                                         INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    std::vector<std::array<double, 3>> solids;
    // If the transform could not be made the list stays empty, and ExpectSolids then reports the
    // difference in size.
    for (uint32_t i = 0; t != nullptr && i < channels; ++i) {
        // One channel at full ink with all others at zero is that channel's solid.
        std::vector<double> ink(channels, 0.0);
        ink[i] = 100.0;  // ink spaces run to 100 in floating point
        cmsCIELab out;
        cmsDoTransform(t, ink.data(), &out, 1);
        solids.push_back({out.L, out.a, out.b});
    }
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(device);
    return solids;
}

void ExpectSolids(const Answer& a, const std::vector<std::array<double, 3>>& want,
                  double tolerance, const char* what) {
    // Ends this helper early on a mismatch, so the loop cannot index past the shorter list. The
    // calling test carries on.
    ASSERT_EQ(a.lab.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a.lab[i][k], want[i][k], tolerance) << what << " channel " << i;
}

TEST(qvColorantNamesList, SolidsFromTheProfilesModel) {
    // A real press profile without a colorant table, and with one that names
    // only three of its four channels.
    const std::vector<uint8_t> press = ColorantHueFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    ASSERT_FALSE(press.empty()) << "default_cmyk.icc is missing (tools/deps.sh installs it)";
    const auto pressSolids = LittleCMSSolids(press, 4);
    const qvICCProfilePtr plain = LutOracleRead(press);
    // Precondition of the next check: with a colorant table present the colours could come from
    // the tag and the model would go untested.
    ASSERT_FALSE(plain->HasTag(qvICCSignature("clrt")));
    const Answer fromModel = Ask(plain, false);
    EXPECT_FALSE(fromModel.link);
    EXPECT_EQ(fromModel.names, qvDeviceSpace::CMYKSpace.GetColorantNames());
    EXPECT_EQ(fromModel.id, qvDeviceSpace::CMYKSpace.GetDeviceSpaceID());
    ExpectSolids(fromModel, pressSolids, 0.05, "default_cmyk");

    // Read again from the same bytes, so that adding the tag does not change the profile used
    // above.
    const qvICCProfilePtr partial = LutOracleRead(press);
    partial->SetTag(qvICCSignature("clrt"), Profile("CMYK", "Lab ", 3)->GetTag(qvICCSignature("clrt")));
    const Answer named = Ask(partial, false);
    // The names are filled channel by channel: three from the table and the fourth from the CMYK
    // space. The colours are still those of the model, not the L* of 10, 20 and 30 that the
    // borrowed table holds.
    EXPECT_EQ(named.names, (std::vector<std::string>{"C1", "C2", "C3", "Black"}));
    ExpectSolids(named, pressSolids, 0.05, "default_cmyk with three names");

    // Profiles of generic colorants: the names and letters of the inks' hues.
    struct Made {
        std::vector<ColorantHueInk> inks;
        // These are names of hue classes and not of the inks: the orange ink is expected as Red
        // and the violet one as Blue.
        std::vector<std::string> names;
        // One letter a channel, in channel order, with K for black. Moving black to the front
        // therefore gives KCMYR.
        std::string id;
    } made[] = {
        {{kHueInkCyan, kHueInkMagenta, kHueInkYellow, kHueInkBlack, kHueInkOrange, kHueInkGreen,
          kHueInkViolet},
         {"Cyan", "Magenta", "Yellow", "Black", "Red", "Green", "Blue"},
         "CMYKRGB"},
        {{kHueInkBlack, kHueInkCyan, kHueInkMagenta, kHueInkYellow, kHueInkOrange},
         {"Black", "Cyan", "Magenta", "Yellow", "Red"},
         "KCMYR"},
    };
    for (const Made& m : made) {
        const std::vector<uint8_t> bytes = ColorantHueProfile(m.inks);
        const Answer a = Ask(LutOracleRead(bytes), false);
        EXPECT_EQ(a.names, m.names);
        EXPECT_EQ(a.id, m.id);
        // Both engines read the same bytes, so a difference can only come from how the solids are
        // evaluated.
        ExpectSolids(a, LittleCMSSolids(bytes, uint32_t(m.inks.size())), 0.05, m.id.c_str());
    }
}

}  // namespace
