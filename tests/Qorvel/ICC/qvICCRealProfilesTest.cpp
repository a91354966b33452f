// Round trips over the public profiles installed on the system
// (Debian packages icc-profiles-free and colord-data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ICC/qvICCProfile.h"
#include "ICCTestUtil.h"

namespace {

std::vector<std::string> InstalledProfiles() {
    std::vector<std::string> paths;
    std::error_code ec;
    const std::filesystem::path root("/usr/share/color/icc");
    if (!std::filesystem::is_directory(root, ec)) return paths;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (it->is_regular_file() && (ext == ".icc" || ext == ".icm")) paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes WriteProfile(qvICCProfile& profile) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    profile.Write(out, true);
    return BytesOf(out);
}

}  // namespace

class qvICCRealProfilesTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    }
    void TearDown() override { qvICCTagRegistry::GetInstance()->Clear(); }
};

TEST_P(qvICCRealProfilesTest, UnchangedOnDemandWriteIsByteIdentical) {
    const Bytes source = FileBytes(GetParam());
    ASSERT_FALSE(source.empty());
    qvICCProfilePtr profile = qvICCProfile::Create(StreamOver(source), true);
    EXPECT_EQ(WriteProfile(*profile), source);
}

TEST_P(qvICCRealProfilesTest, WholeReadWriteReadKeepsEveryTag) {
    qvICCProfilePtr first = qvICCProfile::Create(StreamOver(FileBytes(GetParam())), false);
    first->RemoveTag(qvICCSignature("none"));  // force serialising
    const Bytes written = WriteProfile(*first);
    EXPECT_EQ(written.size() % 4, 0u);
    qvICCProfilePtr second = qvICCProfile::Create(StreamOver(written), false);

    std::vector<uint32_t> a, b;
    first->GetTagSignatures(a);
    second->GetTagSignatures(b);
    ASSERT_EQ(a, b);
    const qvICCProfile& one = *first;
    const qvICCProfile& two = *second;
    for (uint32_t s : a) EXPECT_EQ(WriteTag(*one.GetTag(s)), WriteTag(*two.GetTag(s))) << qvICCSignatureText(s);
}

INSTANTIATE_TEST_SUITE_P(Installed, qvICCRealProfilesTest, ::testing::ValuesIn(InstalledProfiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name + "_" + std::to_string(info.index);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(qvICCRealProfilesTest);
