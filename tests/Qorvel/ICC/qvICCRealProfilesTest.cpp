// Round trips over the profiles installed on the system. Which must be read
// and which may be refused is set out in ICCInstalledProfiles.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ICC/qvICCProfile.h"
#include "ICCInstalledProfiles.h"
#include "ICCTestUtil.h"

namespace {

Bytes FileBytes(const std::string& path) { return InstalledProfileBytes(path); }

Bytes WriteProfile(qvICCProfile& profile) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    profile.Write(out, true);
    return BytesOf(out);
}

}  // namespace

// Each instance gets one installed profile's path as its parameter, so a failure points to a
// single file.
class qvICCRealProfilesTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // The registry is shared by the whole process. Without a registered factory it hands out
        // raw tags, and the round trip would bypass the typed readers and writers. TearDown clears
        // it so that nothing carries over into the next test.
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    }
    void TearDown() override { qvICCTagRegistry::GetInstance()->Clear(); }
};

TEST_P(qvICCRealProfilesTest, UnchangedOnDemandWriteIsByteIdentical) {
    const Bytes source = FileBytes(GetParam());
    ASSERT_FALSE(source.empty());
    qvICCProfilePtr profile;
    try {
        profile = qvICCProfile::Create(StreamOver(source), true);
    } catch (const qvException& e) {
        // FAIL returns from the test at once, so the skip below is reached only for a file outside
        // the known packages.
        if (IsPackagedProfile(GetParam())) FAIL() << e.GetDescription();
        GTEST_SKIP() << "refused: " << e.GetDescription();
    }
    EXPECT_EQ(WriteProfile(*profile), source);
}

TEST_P(qvICCRealProfilesTest, WholeReadWriteReadKeepsEveryTag) {
    // A file listed as malformed must be refused with exactly the listed code. The test then ends,
    // as there is no profile to write.
    if (const MalformedInstalledElement* bad = FindMalformedElement(GetParam(), 0)) {
        try {
            qvICCProfile::Create(StreamOver(FileBytes(GetParam())), false);
            ADD_FAILURE() << "the malformed element was accepted";
        } catch (const qvException& e) {
            EXPECT_EQ(e.GetCode(), bad->code);
        }
        return;
    }
    qvICCProfilePtr first;
    try {
        first = qvICCProfile::Create(StreamOver(FileBytes(GetParam())), false);
    } catch (const qvException& e) {
        if (IsPackagedProfile(GetParam())) FAIL() << e.GetDescription();
        GTEST_SKIP() << "refused: " << e.GetDescription();
    }
    first->RemoveTag(qvICCSignature("none"));  // force serialising
    const Bytes written = WriteProfile(*first);
    EXPECT_EQ(written.size() % 4, 0u);
    qvICCProfilePtr second = qvICCProfile::Create(StreamOver(written), false);

    std::vector<uint32_t> a, b;
    first->GetTagSignatures(a);
    second->GetTagSignatures(b);
    // Order counts as well as content. A mismatch must stop the test here, because the loop below
    // looks up each tag of the first profile in the second and dereferences it.
    ASSERT_EQ(a, b);
    const qvICCProfile& one = *first;
    const qvICCProfile& two = *second;
    for (uint32_t s : a) EXPECT_EQ(WriteTag(*one.GetTag(s)), WriteTag(*two.GetTag(s))) << qvICCSignatureText(s);
}

INSTANTIATE_TEST_SUITE_P(Installed, qvICCRealProfilesTest, ::testing::ValuesIn(InstalledProfiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores, which a path is not.
                             return ProfileTestName(info.param, info.index);
                         });
// With no profiles installed the value list is empty, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(qvICCRealProfilesTest);
