// The digests a failed calibration tells the files it left changed by
// (CliFileDigests): each regular file of the folders, the locks left out,
// read one at a time, so that a profiles folder of many large profiles
// holds no more of the heap at once than about its largest profile.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CliCommon.h"
#include "qvHeapUse.h"
#include "qvTestTempFolder.h"

// Forty display profiles of 2 MiB each (the user's folder of copies), a
// lock and a folder beside them: each profile has its digest, the lock and
// the folder none; the most held at once is about one profile's bytes, not
// the forty's 80 MiB; and one byte changed in one profile changes its digest
// alone.
TEST(CliFileDigestsTable, AFolderOfManyLargeProfilesIsReadOneAtATime) {
    const qvTestTempFolder folder("clidigests");
    ASSERT_FALSE(folder.path.empty());
    constexpr size_t kProfiles = 40, kProfileBytes = size_t(2) << 20;
    std::vector<std::string> profiles;
    for (size_t n = 0; n < kProfiles; ++n) {
        std::string bytes(kProfileBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + n) & 0xFF);
        profiles.push_back(folder.path + "/Display-" + std::to_string(n) + ".icc");
        std::ofstream(profiles.back(), std::ios::binary) << bytes;
    }
    std::ofstream(folder.path + "/Display-0.icc.lock") << "";
    std::filesystem::create_directory(folder.path + "/Older");

    std::map<std::string, CliFileDigest> before;
    const qvHeapUse heap = qvHeapUseOf([&] { before = CliFileDigests({folder.path}); });
    std::vector<std::string> listed;
    for (const auto& [path, digest] : before) listed.push_back(path);
    std::vector<std::string> expected = profiles;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    if (qvHeapUseSeen()) {
        EXPECT_LT(heap.peak, kProfileBytes + kProfileBytes / 2) << heap.peak << " bytes held at once";
    }

    // The same size, one byte other.
    {
        std::fstream file(profiles[17], std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(std::streamoff(kProfileBytes - 1));
        file.put('\x7F');
    }
    ASSERT_EQ(std::filesystem::file_size(profiles[17]), kProfileBytes);
    const std::map<std::string, CliFileDigest> after = CliFileDigests({folder.path});
    ASSERT_EQ(after.size(), before.size());
    for (const std::string& path : profiles)
        EXPECT_EQ(after.at(path) != before.at(path), path == profiles[17]) << path;
    if (!qvHeapUseSeen())
        GTEST_SKIP() << "the allocator has no hooks that tell the bytes held (a build without the sanitizers): the "
                        "most held at once is unchecked";
}
