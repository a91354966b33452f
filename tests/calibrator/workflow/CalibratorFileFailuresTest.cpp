// Files the calibrator cannot write whole: a device that is always full
// (a private copy of /dev/full) fails every writer, and the device stays.
// libtiff's complaints reach the engine log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include "AdobeImage.h"
#include "FileConversionUtilities.h"
#include "NewZUCalls.h"
#include "NewZUCallsTestSupport.h"
#include "Utilities/qvLogger.h"
#include "qvpPaths.h"
#include "../qvFileSizeLimit.h"

namespace {

struct CalibratorFileFailuresLog : qvLogger {
    void Write(int32_t, const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines += line + "\n";
    }
    static std::mutex mutex;
    static std::string lines;
};
std::mutex CalibratorFileFailuresLog::mutex;
std::string CalibratorFileFailuresLog::lines;

}  // namespace

TEST(CalibratorFileFailures, FullDevice) {
    const std::string dir = NewZUCallsTestFolder("qvfull");
    const std::string full = dir + "/full";
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "no device node can be made";

    AdobeImage image;
    ASSERT_EQ(image.Read((std::string(QV_CALIBRATOR_RESOURCES) + "/TemplateTiff.tif").c_str()), 0);
    EXPECT_EQ(image.Write(full.c_str()), 7);

    NewZUCalls calls;
    EXPECT_FALSE(calls.WriteDeviceLabCGATS(full, {{0, 0, 0}}, {{0, 0, 0}}));

    qvpSetApplicationResources(QV_CALIBRATOR_RESOURCES);
    FileConversionUtilities converter;
    std::vector<std::vector<double>> colours{{0.5, 0.5, 0.5, 0.5}};
    EXPECT_FALSE(converter.createAllColorTiffImageWithColor(colours, full, 4));
    qvpSetApplicationResources("");

    struct stat info;
    ASSERT_EQ(::lstat(full.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    ::unlink(full.c_str());
    ::rmdir(dir.c_str());
}

TEST(CalibratorFileFailures, LibtiffMessagesGoToTheEngineLog) {
    const int32_t level = qvLogger::GetLevel();
    qvLogger::RegisterLogger(new CalibratorFileFailuresLog);
    qvLogger::SetLevel(4);
    const std::string dir = NewZUCallsTestFolder("qvtifflog");
    NewZUCallsWriteText(dir + "/bad.tif", "II*\0garbage");
    AdobeImage image;
    EXPECT_EQ(image.Read((dir + "/bad.tif").c_str()), 3);
    ::unlink((dir + "/bad.tif").c_str());
    ::rmdir(dir.c_str());
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    std::lock_guard<std::mutex> lock(CalibratorFileFailuresLog::mutex);
    EXPECT_NE(CalibratorFileFailuresLog::lines.find("AdobeImage: libtiff: "), std::string::npos)
        << CalibratorFileFailuresLog::lines;
}

// A file that cannot be written whole (the process may write no more than
// a few bytes, as on a full disk) leaves the file it would replace as it
// was, and nothing beside it.
TEST(CalibratorFileFailures, AWriteThatFailsLeavesTheOldFile) {
    const std::string dir = NewZUCallsTestFolder("qvkeep");
    AdobeImage image;
    ASSERT_EQ(image.Read((std::string(QV_CALIBRATOR_RESOURCES) + "/TemplateTiff.tif").c_str()), 0);
    NewZUCalls calls;
    std::vector<std::vector<double>> device(200, {0.5, 0.25, 0.75}), lab(200, {50.0, 10.0, -10.0});
    const struct {
        const char* name;
        std::function<bool(const std::string&)> write;
    } cases[] = {
        {"CGATS chart", [&](const std::string& path) { return calls.WriteDeviceLabCGATS(path, device, lab); }},
        {"TIFF image", [&](const std::string& path) { return image.Write(path.c_str()) == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/kept";
        NewZUCallsWriteText(path, "the old file");
        // Writes past 512 bytes fail with EFBIG (the signal ignored).
        bool written = true;
        {
            const qvFileSizeLimit limit(512);
            ASSERT_TRUE(limit.Held());
            written = c.write(path);
        }
        EXPECT_FALSE(written);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "the old file");
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 1u);
        // Without the limit the same write replaces the file.
        EXPECT_TRUE(c.write(path));
        EXPECT_GT(std::filesystem::file_size(path), 512u);
    }
    std::filesystem::remove_all(dir);
}
