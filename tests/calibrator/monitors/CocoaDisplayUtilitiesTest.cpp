// Video tables and profiles of a simulated display.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "CocoaDisplayUtilities.h"
#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpSimPanel.h"
#include "qvTestTempFolder.h"

namespace {

// Runs CocoaDisplayUtilities against two simulated panels and checks video tables, the lookup of a
// display by point, and profile installation. SetUp puts a manual clock and the simulated backend
// in place globally, then creates the object under test; TearDown clears both globals and deletes
// the temporary home. Several failure checks read the end of the shared log as well as the return
// value.
class CocoaDisplayUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("qvcdutest.XXXXXX");
        // mkdtemp replaces the X's inside the buffer it is given, so it needs the writable pattern
        // string.
        root = ::mkdtemp(pattern.data());
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        // One clock serves the global hook and both panels, so a test can read from it how much
        // time a call used.
        clock = std::make_shared<qvpManualClock>();
        qvpSetClock(clock);
        panel = std::make_shared<qvpSimPanel>(qvpSimPanelConfig(), clock);
        backend = qvpMakeSimulatedDisplays({panel, std::make_shared<qvpSimPanel>(qvpSimPanelConfig(), clock)});
        qvpSetDisplayBackend(backend);
        utils = CocoaDisplayUtilities::Create();
        ASSERT_TRUE(utils);
    }
    void TearDown() override {
        qvpSetDisplayBackend(nullptr);
        qvpSetClock(nullptr);
        ::unsetenv("XDG_DATA_HOME");
        // With an error code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string LogTail() {
        std::ifstream in(SLWorkLogger::sharedLogger()->currentFilePath());
        std::string all((std::istreambuf_iterator<char>(in)), {});
        // Keeps the last 300 bytes: a 1000-byte log is cut from offset 700, a 120-byte one is
        // returned whole.
        return all.substr(all.size() > 300 ? all.size() - 300 : 0);
    }

    std::string root;
    std::shared_ptr<qvpManualClock> clock;
    std::shared_ptr<qvpSimPanel> panel;
    std::shared_ptr<qvpDisplayBackend> backend;
    std::unique_ptr<CocoaDisplayUtilities> utils;
};

}  // namespace

TEST_F(CocoaDisplayUtilitiesTest, VideoTables) {
    std::vector<double> r, g, b;
    ASSERT_TRUE(utils->getCurrentDisplayVideoTable(1, r, g, b));
    ASSERT_EQ(r.size(), 256u);
    std::vector<double> bent(256);
    // The ramp ends at 1.2 * 255 / 255 = 1.2, above 1.0, so the read below also shows that values
    // are not clamped.
    for (int i = 0; i < 256; ++i) bent[i] = 1.2 * i / 255.0;
    ASSERT_TRUE(utils->SetCurrentDisplayVideoTable(1, bent, bent, bent));
    ASSERT_TRUE(utils->getCurrentDisplayVideoTable(1, r, g, b));
    EXPECT_FLOAT_EQ(static_cast<float>(r[255]), 1.2f);
    // Empty tables: linear again.
    ASSERT_TRUE(utils->SetCurrentDisplayVideoTable(1, {}, {}, {}));
    ASSERT_TRUE(utils->getCurrentDisplayVideoTable(1, r, g, b));
    EXPECT_FLOAT_EQ(static_cast<float>(g[128]), 128 / 255.0f);
    // Wrong sizes are refused, the table unchanged.
    struct Case {
        // In turn: all one short, only green short, blue empty beside two full tables, all one too
        // long. The third shows that a single empty table is no reset.
        size_t red, green, blue;
    } cases[] = {{255, 255, 255}, {256, 255, 256}, {256, 256, 0}, {257, 257, 257}};
    for (const Case& c : cases) {
        EXPECT_FALSE(utils->SetCurrentDisplayVideoTable(1, std::vector<double>(c.red, 0.5),
                                                        std::vector<double>(c.green, 0.5),
                                                        std::vector<double>(c.blue, 0.5)));
        EXPECT_NE(LogTail().find("Video Table Size incorrect"), std::string::npos);
    }
    ASSERT_TRUE(utils->getCurrentDisplayVideoTable(1, r, g, b));
    // Had a refused table been stored, this entry would be 0.5; the linear one is 128 / 255, about
    // 0.502, which the float comparison tells apart.
    EXPECT_FLOAT_EQ(static_cast<float>(g[128]), 128 / 255.0f);
    // A display without one: nothing read, the lists untouched.
    std::vector<double> keep{7.0};
    EXPECT_FALSE(utils->getCurrentDisplayVideoTable(9, keep, g, b));
    EXPECT_EQ(keep, std::vector<double>{7.0});
    EXPECT_NE(LogTail().find("Error getting video correction"), std::string::npos);
    // Even the reset with empty tables fails for an unknown display.
    EXPECT_FALSE(utils->SetCurrentDisplayVideoTable(9, {}, {}, {}));
    // The display under a point.
    qvpDisplayID id = 99;
    EXPECT_TRUE(utils->getDisplayIDUsingMouse(2600, 10, &id));
    EXPECT_EQ(id, 2u);
    // A point outside the displays still returns true, with id set to 0, so callers must check the
    // id too.
    EXPECT_TRUE(utils->getDisplayIDUsingMouse(-5, 10, &id));
    EXPECT_EQ(id, 0u);
}

TEST_F(CocoaDisplayUtilitiesTest, ProfilesAreInstalledWhereTheyLie) {
    std::string source = root + "/Calibrated Display.icc";
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // profile is used.
    std::ofstream(source) << "profile bytes";
    // The user's own profile of the same name in the ICC folder stays as it is.
    const std::string users = root + "/data/icc/Calibrated Display.icc";
    std::filesystem::create_directories(root + "/data/icc");
    std::ofstream(users) << "the user's bytes";
    double t0 = clock->Now();
    ASSERT_TRUE(utils->SetCurrentDisplayProfile(1, source));
    // The test never advances the clock itself; the 3.0 comes from within the call.
    EXPECT_EQ(clock->Now() - t0, 3.0);
    const std::string installed = source;
    // The path read back is the source itself, not a copy in the ICC folder.
    EXPECT_EQ(utils->getCurrentDisplayProfile(1), installed);
    std::ifstream in(users);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, "the user's bytes");
    // A display without a profile of its own has the one made from its EDID.
    EXPECT_EQ(utils->getCurrentDisplayProfile(2).rfind(root + "/.cache/qorvel/icc/edid-", 0), 0u);
    // Refused: NO, logged, the old profile stays.
    qvpSimulatedDisplaysRefuseProfiles(*backend, true);
    EXPECT_FALSE(utils->SetCurrentDisplayProfile(1, source));
    EXPECT_NE(LogTail().find("Failed to set color profile for display"), std::string::npos);
    EXPECT_EQ(utils->getCurrentDisplayProfile(1), installed);
    // Refusal is switched off first, so the next failure comes from the missing file.
    qvpSimulatedDisplaysRefuseProfiles(*backend, false);
    EXPECT_FALSE(utils->SetCurrentDisplayProfile(1, root + "/missing.icc"));
    // Without the engine client nothing can be copied.
    EXPECT_FALSE(utils->CopyDisplayProfile(source, root + "/copy.icc", {}, {}, {}));
    EXPECT_NE(LogTail().find("NewZUCalls"), std::string::npos);
}
