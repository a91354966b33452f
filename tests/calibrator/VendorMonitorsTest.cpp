// The vendor monitor classes through their libraries' stand-ins, over
// simulated displays.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "EizoMonitorModule.h"
#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpSimPanel.h"
#include "qvpVendorMonitors.h"

namespace {

class VendorMonitorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvvendtest.XXXXXX";
        // mkdtemp writes the folder's final name into its argument, so the pattern has to be a
        // writable array and not a string literal.
        root = ::mkdtemp(pattern);
        ::setenv("HOME", root.c_str(), 1);
        clock = std::make_shared<qvpManualClock>();
        qvpSetClock(clock);
        qvpSimPanelConfig c;
        c.maker = "ENC";
        c.name = "CG277";
        c.serial = "12345678";
        panel = std::make_shared<qvpSimPanel>(c, clock);
        backend = qvpMakeSimulatedDisplays({panel});
        qvpSetDisplayBackend(backend);
        std::vector<qvpDisplayID> ids;
        backend->ActiveDisplays(4, ids);
        // at() throws on an empty list, so a backend that reports no display stops the test here.
        display = ids.at(0);
        eizo = std::make_shared<qvpSimEizoMonitor>();
        eizo->panel = panel;
        qvpSetEizoMonitors({eizo});
    }
    // Undoes the installations of SetUp in reverse order, so that the next test in this process
    // does not meet this one's displays.
    void TearDown() override {
        qvpSetEizoMonitors({});
        qvpSetDisplayBackend(nullptr);
        qvpSetClock(nullptr);
    }
    // Reads the whole file afresh on each call. A file that cannot be opened gives an empty
    // string, which fails a search for a message.
    std::string Log() {
        std::ifstream in(SLWorkLogger::sharedLogger()->currentFilePath());
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void WhiteXYZ(double xyz[3]) {
        const double white[3] = {1, 1, 1};
        panel->XYZ(white, xyz);
    }

    std::string root;
    std::shared_ptr<qvpManualClock> clock;
    std::shared_ptr<qvpSimPanel> panel;
    std::shared_ptr<qvpDisplayBackend> backend;
    qvpDisplayID display = 0;
    std::shared_ptr<qvpSimEizoMonitor> eizo;
};

}  // namespace

TEST_F(VendorMonitorsTest, EizoFindsItsMonitorBySerial) {
    // The serial must match in full: one digit less or a suffix more is refused. A monitor without
    // serial support is found by an empty serial alone.
    struct {
        bool supportsSerial;
        const char* serial;
        bool found;
    } table[] = {{true, "12345678", true},  {true, "1234567", false}, {true, "12345678CG", false},
                 {true, "", false},         {false, "", true},        {false, "12345678", false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.serial);
        eizo->supportsSerial = row.supportsSerial;
        EizoLCD lcd;
        EXPECT_EQ(lcd.initialize(display, 0, row.serial), row.found);
    }
}

TEST_F(VendorMonitorsTest, EizoSettings) {
    EizoLCD lcd;
    ASSERT_TRUE(lcd.initialize(display, 0, "12345678"));
    struct {
        int32_t setting;
        double value;
        // Values are rounded to the nearest whole step, halves upward (80.5 gives 81, where
        // rounding to even would give 80), and brightness is held within 0 to 100.
        long written;
    } writes[] = {{RbMonBrightness, 57.5, 58}, {RbMonBrightness, 57.49, 57}, {RbMonBrightness, 120, 100},
                  {RbMonBrightness, -3, 0},    {RbMonRedGain, 80.5, 81}};
    for (const auto& w : writes) {
        SCOPED_TRACE(w.value);
        int saves = eizo->saves;
        EXPECT_EQ(lcd.SetSetting(w.setting, 1, w.value), kRbMonOK);
        EXPECT_EQ(w.setting == RbMonBrightness ? eizo->brightness : eizo->gain[0], w.written);
        // Each accepted write is followed by exactly one save.
        EXPECT_EQ(eizo->saves, saves + 1);
    }
    // The brightness reaches the display's backlight.
    EXPECT_EQ(lcd.SetSetting(RbMonBrightness, 1, 50), kRbMonOK);
    EXPECT_DOUBLE_EQ(panel->Brightness(), 50.0);
    // The minimum starts at -1 so that the 0 expected below must have been written by a call.
    double value = 0, minimum = -1, maximum = 0, step = 0;
    EXPECT_EQ(lcd.GetSetting(RbMonBrightness, &value), kRbMonOK);
    EXPECT_EQ(value, 50);
    EXPECT_EQ(lcd.GetSettingLimits(7, &minimum, &maximum, &step), kRbMonNotSupported);
    EXPECT_EQ(lcd.GetSettingLimits(RbMonBrightness, &minimum, nullptr, &step), kRbMonFailed);
    // A gain range of -10..1023 is used as 0..512.
    eizo->gainMin = -10;
    eizo->gainMax = 1023;
    EXPECT_EQ(lcd.GetSettingLimits(RbMonGreenGain, &minimum, &maximum, &step), kRbMonOK);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 512);
    EXPECT_EQ(step, 1.0);
    // Gains not offered in the current colour mode: no range, nothing written.
    eizo->colorMode = 2;
    EXPECT_EQ(lcd.SetSetting(RbMonBlueGain, 1, 10), kRbMonFailed);
    EXPECT_EQ(eizo->gain[2], 100);
    // A library error is logged without a class prefix.
    eizo->colorMode = 7;
    // The gains are offered again in mode 7, so the call gets as far as the library and its error
    // number 77 reaches the log.
    eizo->failures["EM_SetGain"] = {1, 77};
    EXPECT_EQ(lcd.SetSetting(RbMonGreenGain, 1, 10), kRbMonFailed);
    EXPECT_NE(Log().find("fdy_SetGain Error No : 77\n"), std::string::npos);
}

TEST_F(VendorMonitorsTest, EizoCalibrationColourMode) {
    struct {
        const char* product;
        long input;
        long mode;
    } modes[] = {{"CG277", 30, 1009}, {"CG277", 21, 0}, {"CG277", 99, 28}, {"CS2740-X", 20, 1004}, {"CG210", 40, 0}};
    for (const auto& m : modes) {
        // Mode 0 is a valid answer (CG277 with input 21), so an unknown product is told by the
        // return value and not by the mode.
        long mode = -1;
        ASSERT_TRUE(EizoLCD::CalibrationMode(m.product, m.input, mode)) << m.product;
        EXPECT_EQ(mode, m.mode) << m.product << " " << m.input;
    }
    long mode = -1;
    EXPECT_FALSE(EizoLCD::CalibrationMode("CG999", 30, mode));

    EizoLCD lcd;
    ASSERT_TRUE(lcd.initialize(display, 0, "12345678"));
    // Already in mode 7: nothing set, still saved.
    eizo->colorMode = 7;
    int saves = eizo->saves;
    EXPECT_EQ(lcd.SetupForCalibration(), kRbMonOK);
    EXPECT_TRUE(eizo->colorModesSet.empty());
    EXPECT_EQ(eizo->saves, saves + 1);
    // Mode 7 refused: the calibration mode of the input (CG277, input 30).
    eizo->colorMode = 1;
    eizo->refusedModes = {7};
    EXPECT_EQ(lcd.SetupForCalibration(), kRbMonOK);
    EXPECT_EQ(eizo->colorModesSet, (std::vector<long>{7, 1009}));
    EXPECT_EQ(eizo->colorMode, 1009);
    // Neither: three attempts, then 2.
    eizo->colorModesSet.clear();
    eizo->colorMode = 1;
    eizo->refusedModes = {7, 1009};
    EXPECT_EQ(lcd.SetupForCalibration(), kRbMonFailed);
    // Refused attempts are recorded too: 7 is tried once, then 1009 three times.
    EXPECT_EQ(eizo->colorModesSet, (std::vector<long>{7, 1009, 1009, 1009}));
}

TEST_F(VendorMonitorsTest, EizoModule) {
    EizoMonitorModule module;
    // No monitor with the serial.
    EXPECT_FALSE(module.initWithDisplayIDAndBus(display, 0, "87654321", "CG277", false));
    EXPECT_NE(Log().find("EizoMonitorModule: initWithDisplayIDAndBus: Monitor initialize failed."), std::string::npos);
    // First calibration: gains to their maximum.
    eizo->gain[0] = eizo->gain[1] = eizo->gain[2] = 40;
    eizo->colorMode = 7;
    ASSERT_TRUE(module.initWithDisplayIDAndBus(display, 0, "12345678", "CG277", true));
    EXPECT_TRUE(module.SupportsRGBMaxCorrection());
    EXPECT_EQ(eizo->gain[1], 100);
    // Brightness as relative luminance.
    // 0.575f is 0.57499999: 57.499999 is written as 57.
    ASSERT_TRUE(module.setLuminance(0.575f));
    EXPECT_EQ(eizo->brightness, 57);
    // 0.58f times 100 is about 57.999998, which rounds to 58; cutting off the fraction would give
    // 57.
    ASSERT_TRUE(module.setLuminance(0.58f));
    EXPECT_EQ(eizo->brightness, 58);
    float L = 0;
    ASSERT_TRUE(module.getLuminance(&L));
    EXPECT_FLOAT_EQ(L, 0.58f);
    // The module refuses a value above 1, where SetSetting brings 120 down to 100.
    EXPECT_FALSE(module.setLuminance(1.5f));
    // White balance through the gains moves the display's true white.
    double before[3], after[3];
    WhiteXYZ(before);
    ASSERT_TRUE(module.setRGBgains(1.0f, 1.0f, 0.8f));
    WhiteXYZ(after);
    // Blue light makes up most of Z, so lowering the blue gain alone must cut Z clearly while X
    // stays within a tenth.
    EXPECT_LT(after[2], 0.85 * before[2]);
    EXPECT_NEAR(after[0], before[0], 0.1 * before[0]);
    float r, g, b;
    ASSERT_TRUE(module.getRGBgains(&r, &g, &b));
    EXPECT_FLOAT_EQ(b, 0.8f);
    // Out of range: logged, nothing set.
    EXPECT_FALSE(module.setRGBgains(1.0f, 1.1f, 1.0f));
    EXPECT_NE(Log().find("EizoMonitorModule: setRGBgains: RGB gain value is out of range. fRgain : 1.000000, fGgain : "
                         "1.100000, fBgain : 1.000000"),
              std::string::npos);
    EXPECT_EQ(eizo->gain[1], 100);
    // A first calibration on a monitor whose gains cannot be set stops
    // offering the gain correction.
    EizoMonitorModule other;
    eizo->failures["EM_SetGain"] = {3, 9};
    // Failing gain writes do not fail the initialisation; they only withdraw the correction.
    ASSERT_TRUE(other.initWithDisplayIDAndBus(display, 0, "12345678", "CG277", true));
    EXPECT_FALSE(other.SupportsRGBMaxCorrection());
    // The failure is used up by the first save, so the second one succeeds.
    eizo->failures["EM_Save"] = {1, 1};
    EXPECT_FALSE(other.saveMonitorSettings());
    EXPECT_TRUE(other.saveMonitorSettings());
}
