// The digests a failed calibration tells the files it left changed by
// (CliFileDigests): each regular file of the folders, the locks left out,
// and each file named, read in blocks, so that a profiles folder of many
// large profiles holds no more of the heap at once than a block; and of the
// profiles folder, a calibration reads only the profiles it may write
// (CliCalibrationFileDigests).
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
#include "SLXMonitorIdentity.h"
#include "qvAllocationCounter.h"
#include "qvHeapUse.h"
#include "qvTestTempFolder.h"

namespace {

// Forty display profiles of 2 MiB each (the user's folder of copies) in
// folder, each of its own bytes; their paths.
std::vector<std::string> CliDigestsProfiles(const std::string& folder, size_t count, size_t bytesEach) {
    std::vector<std::string> profiles;
    for (size_t n = 0; n < count; ++n) {
        std::string bytes(bytesEach, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + n) & 0xFF);
        profiles.push_back(folder + "/Display-" + std::to_string(n) + ".icc");
        std::ofstream(profiles.back(), std::ios::binary) << bytes;
    }
    return profiles;
}

std::vector<std::string> CliDigestsListed(const std::map<std::string, CliFileDigest>& digests) {
    std::vector<std::string> listed;
    for (const auto& [path, digest] : digests) listed.push_back(path);
    return listed;
}

}  // namespace

// Forty display profiles of 2 MiB each, a lock and a folder beside them:
// each profile has its digest, the lock and the folder none; the most held
// at once is a block, not one profile's bytes, let alone the forty's
// 80 MiB (weighed in every build, by the tests' allocation operators; under
// the sanitizers by their allocator's hooks as well); and one byte changed
// in one profile changes its digest alone.
TEST(CliFileDigestsTable, AFolderOfManyLargeProfilesIsReadInBlocks) {
    const qvTestTempFolder folder("clidigests");
    ASSERT_FALSE(folder.path.empty());
    constexpr size_t kProfiles = 40, kProfileBytes = size_t(2) << 20;
    const std::vector<std::string> profiles = CliDigestsProfiles(folder.path, kProfiles, kProfileBytes);
    std::ofstream(folder.path + "/Display-0.icc.lock") << "";
    std::filesystem::create_directory(folder.path + "/Older");

    std::map<std::string, CliFileDigest> before;
    size_t peak = 0;
    const qvHeapUse heap = qvHeapUseOf([&] { peak = qvHeapPeakOf([&] { before = CliFileDigests({folder.path}); }); });
    std::vector<std::string> expected = profiles;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CliDigestsListed(before), expected);
    // A block and the map of forty digests, well under a profile.
    constexpr size_t kBound = kProfileBytes / 8;
    ASSERT_TRUE(qvAllocationCountingAvailable() || qvHeapUseSeen())
        << "no build weighs the heap: neither the tests' allocation operators nor the sanitizers' hooks";
    if (qvAllocationCountingAvailable()) {
        EXPECT_LT(peak, kBound) << peak << " bytes held at once";
    }
    if (qvHeapUseSeen()) {
        EXPECT_LT(heap.peak, kBound) << heap.peak << " bytes held at once";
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
}

// A calibration's files: the settings folder whole (its settings, records
// and measurement files; the lock left out), and of a profiles folder of
// forty other profiles only the display's own and the temporary one, where
// they are; a change of the display's own profile changes its digest, and
// a profile made in its place or the temporary one left is there after.
TEST(CliFileDigestsTable, ACalibrationReadsOnlyTheProfilesItMayWrite) {
    const qvTestTempFolder folder("clidigests-run");
    ASSERT_FALSE(folder.path.empty());
    const std::string settings = folder.path + "/settings", profiles = folder.path + "/icc";
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(profiles);
    const std::string identifier = "QVL_Qorvel Proof_QP0001";
    for (const char* name : {"SystemSetting.plist", "MonitorInfo.plist", "Native.cgt"})
        std::ofstream(settings + "/" + name) << name;
    std::ofstream(settings + "/SystemSetting.plist.lock") << "";
    CliDigestsProfiles(profiles, 40, 4096);
    const std::string own = profiles + "/" + SLXMonitorFileName(identifier) + ".icc";
    const std::string temporary = profiles + "/.TempProfile.icc";

    const std::vector<std::string> settingsFiles = {settings + "/MonitorInfo.plist", settings + "/Native.cgt",
                                                    settings + "/SystemSetting.plist"};
    const auto before = CliCalibrationFileDigests(settings, profiles, identifier);
    EXPECT_EQ(CliDigestsListed(before), settingsFiles);

    std::ofstream(own, std::ios::binary) << "the calibrated profile";
    std::ofstream(temporary, std::ios::binary) << "the bridge";
    const auto made = CliCalibrationFileDigests(settings, profiles, identifier);
    std::vector<std::string> expected = settingsFiles;
    expected.push_back(temporary);
    expected.push_back(own);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CliDigestsListed(made), expected);

    std::ofstream(own, std::ios::binary | std::ios::trunc) << "the calibrated profile, made again";
    const auto changed = CliCalibrationFileDigests(settings, profiles, identifier);
    ASSERT_EQ(CliDigestsListed(changed), expected);
    for (const std::string& path : expected) EXPECT_EQ(changed.at(path) != made.at(path), path == own) << path;

    // No profiles folder (no home): the settings folder alone.
    EXPECT_EQ(CliDigestsListed(CliCalibrationFileDigests(settings, "", identifier)), settingsFiles);
}
