// Colorant names and solid colours of a profile's channels.
#include <gtest/gtest.h>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCTag.h"
#include "ICCSupport/qvICCProfileQueryInfo.h"
#include "Utilities/qvException.h"

namespace {

qvICCProfilePtr Profile(const char (&space)[5], const char (&pcs)[5], int clrtEntries,
                        bool clot = false) {
    qvICCProfilePtr profile = qvICCProfile::Create();
    profile->GetHeader().SetColorSpace(qvICCSignature(space));
    profile->GetHeader().SetPCS(qvICCSignature(pcs));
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
    if (clrtEntries > 0) profile->SetTag(qvICCSignature("clrt"), qvICCTagPtr(table(clrtEntries)));
    if (clot) profile->SetTag(qvICCSignature("clot"), qvICCTagPtr(table(2)));
    return profile;
}

struct Answer {
    bool link = false;
    std::vector<std::array<double, 3>> lab;
    std::vector<std::string> names;
    std::string id = "unset";
};

Answer Ask(const qvICCProfilePtr& profile, bool output) {
    Answer a;
    EXPECT_EQ(qvGetColorantNamesList(profile, output, a.link, a.lab, a.names, a.id), 0);
    return a;
}

TEST(qvColorantNamesList, AnswersFromTagsAndSpaces) {
    const Answer table = Ask(Profile("CMYK", "Lab ", 4), false);
    EXPECT_FALSE(table.link);
    EXPECT_EQ(table.names, (std::vector<std::string>{"C1", "C2", "C3", "C4"}));
    ASSERT_EQ(table.lab.size(), 4u);
    EXPECT_NEAR(table.lab[2][0], 30.0, 0.01);
    EXPECT_EQ(table.id, qvDeviceSpace::CMYKSpace.GetDeviceSpaceID());

    const Answer link = Ask(Profile("CMYK", "CMYK", 0), true);
    EXPECT_TRUE(link.link);
    EXPECT_EQ(link.names, qvDeviceSpace::CMYKSpace.GetColorantNames());
    EXPECT_TRUE(link.lab.empty());
    EXPECT_EQ(link.id, qvDeviceSpace::CMYKSpace.GetDeviceSpaceID());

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
    Answer a;
    try {
        qvGetColorantNamesList(Profile("CMYK", "Lab ", 4), true, a.link, a.lab, a.names, a.id);
        FAIL() << "no exception";
    } catch (const qvArgumentInvalidException& e) {
        EXPECT_EQ(e.GetMessage(), "Requested DVL output color space space, but Profile is not DVL");
    }
    // Solids of a device profile without a complete table need its forward model.
    EXPECT_THROW(
        qvGetColorantNamesList(Profile("CMYK", "Lab ", 3), false, a.link, a.lab, a.names, a.id),
        qvNotImplementedException);
    EXPECT_THROW(qvGetColorantNamesList(qvICCProfilePtr(), false, a.link, a.lab, a.names, a.id),
                 qvArgumentNullException);
}

}  // namespace
