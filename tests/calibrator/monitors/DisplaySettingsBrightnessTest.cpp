// Brightness through the system's display settings: finding the settings
// window of a display and moving its slider, over simulated displays.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "CocoaDisplayUtilities.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpDisplaySettings.h"
#include "qvpNotificationCenter.h"
#include "qvpSimPanel.h"
#include "qvTestTempFolder.h"

namespace {

// Drives the display settings' brightness slider over two simulated panels and checks which panel
// really changes. SetUp installs a manual clock and the simulated displays, gives each display a
// brightness parameter, and collects the text of "showAlert" notifications in alerts. The tests
// first let utils find the window of one display, then move its slider or make the search fail.
// Window positions, permission, backend and clock are process-wide, so TearDown puts them back for
// the next test.
class DisplaySettingsBrightnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable string and
        // not a literal.
        std::string pattern = qvTestTempPattern("qvdsbtest.XXXXXX");
        home = ::mkdtemp(pattern.data());
        ::setenv("HOME", home.c_str(), 1);
        clock = std::make_shared<qvpManualClock>();
        qvpSetClock(clock);
        for (int i = 0; i < 2; ++i) panels.push_back(std::make_shared<qvpSimPanel>(qvpSimPanelConfig(), clock));
        backend = qvpMakeSimulatedDisplays(panels);
        qvpSetDisplayBackend(backend);
        backend->ActiveDisplays(4, ids);
        for (auto id : ids) qvpSimulatedDisplaysBrightnessParameter(*backend, id, true);
        utils = CocoaDisplayUtilities::Create();
        // The callback captures this, so the observer has to be removed by its token before the
        // fixture is destroyed.
        token = qvpNotificationCenter::DefaultCenter().AddObserver(
            "showAlert", [this](const std::string&, const qvpUserInfo& info) {
                // An alert without text is stored as an empty string, so it still counts in
                // alerts.size().
                alerts.push_back(info.count("AlertStr") ? info.at("AlertStr") : "");
            });
    }
    std::string home;
    void TearDown() override {
        qvpNotificationCenter::DefaultCenter().RemoveObserver(token);
        qvpDisplaySettingsMoveWindow(-1, 0, 0);
        qvpDisplaySettingsSetPermitted(true);
        qvpSetDisplayBackend(nullptr);
        qvpSetClock(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::shared_ptr<qvpManualClock> clock;
    std::vector<std::shared_ptr<qvpSimPanel>> panels;
    std::shared_ptr<qvpDisplayBackend> backend;
    std::vector<qvpDisplayID> ids;
    std::unique_ptr<CocoaDisplayUtilities> utils;
    std::vector<std::string> alerts;
    int token = 0;
};

}  // namespace

TEST_F(DisplaySettingsBrightnessTest, FindsTheWindowAndMovesTheSlider) {
    // Nothing found yet: no script.
    size_t scripts = qvpDisplaySettingsScripts().size();
    EXPECT_FALSE(utils->setBrightness(0.5f));
    // The script list outlives a single test, so the count is compared with its earlier value
    // instead of with zero.
    EXPECT_EQ(qvpDisplaySettingsScripts().size(), scripts);
    ASSERT_TRUE(utils->initAppleScriptBrightnessControl(ids[1]));
    EXPECT_EQ(utils->DisplayPrefsWindowName(), "Display " + std::to_string(ids[1]));
    ASSERT_TRUE(utils->setBrightness(0.5f));
    EXPECT_EQ(qvpDisplaySettingsScripts().back(), "set slider of Display " + std::to_string(ids[1]) + " to 0.500");
    EXPECT_DOUBLE_EQ(panels[1]->Brightness(), 50.0);
    // The other panel keeps its starting 80, which shows that the script reached the window of
    // ids[1] alone.
    EXPECT_DOUBLE_EQ(panels[0]->Brightness(), 80.0);
    ASSERT_TRUE(utils->setBrightness(1.0f));
    EXPECT_EQ(qvpDisplaySettingsScripts().back(), "set slider of Display " + std::to_string(ids[1]) + " to 1.000");
    float v = 0;
    ASSERT_TRUE(utils->getBrightness(&v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    // A display without a slider value: NO, no alert.
    qvpSimulatedDisplaysBrightnessParameter(*backend, ids[1], false);
    EXPECT_FALSE(utils->getBrightness(&v));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(DisplaySettingsBrightnessTest, WindowPlacementAndPermission) {
    // Both windows on the target display: the positioning alert.
    qvpDisplayBounds b;
    backend->Bounds(ids[0], b);
    // Window 1 belongs to the other display; 300 points inside the bounds of ids[0] it shares that
    // display with window 0.
    qvpDisplaySettingsMoveWindow(1, b.x + 300, b.y + 300);
    EXPECT_FALSE(utils->initAppleScriptBrightnessControl(ids[0]));
    ASSERT_EQ(alerts.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(alerts[0].rfind("Please position each Display Preference Window on the display that it controls", 0), 0u);
    // Gathered into one place: the same.
    qvpDisplaySettingsMoveWindow(-1, 0, 0);
    std::pair<double, double> p{b.x + 10, b.y + 10};
    ASSERT_TRUE(utils->setListOfWindowsToSingleOrigin(&p));
    EXPECT_FALSE(utils->initAppleScriptBrightnessControl(ids[0]));
    EXPECT_EQ(alerts.size(), 2u);
    // No permission to script the settings.
    qvpDisplaySettingsMoveWindow(-1, 0, 0);
    qvpDisplaySettingsSetPermitted(false);
    EXPECT_FALSE(utils->initAppleScriptBrightnessControl(ids[0]));
    // The search reports the failure of its closing step, so the alert names closeBrightnessWindow
    // although another method was called.
    EXPECT_EQ(alerts.back().rfind("Error in closeBrightnessWindow: Please add Solvane Zuvevur Calibrator", 0), 0u);
    EXPECT_FALSE(utils->closeBrightnessWindow());
}
