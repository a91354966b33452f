// The vendor monitor classes through their libraries' stand-ins, over
// simulated displays.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "CocoaDisplayUtilities.h"
#include "EizoMonitorModule.h"
#include "RIRMonitorModules.h"
#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpSimPanel.h"
#include "qvpVendorMonitors.h"
#include "qvTestTempFolder.h"

namespace {

// Shared fixture: one simulated panel sits behind both the display backend and the Eizo monitor,
// so a value written through a vendor class can be checked on the panel itself. The clock, backend
// and monitor list are process-wide, which is why TearDown clears them before the next test.
class VendorMonitorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = qvTestTempPattern("qvvendtest.XXXXXX");
        root = ::mkdtemp(pattern.data());
        ::setenv("HOME", root.c_str(), 1);
        // The same clock goes to the panel and to the process, so waits in the monitor classes can
        // be measured exactly by reading clock->Now() before and after.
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
        // at() throws if the backend lists no display, so a broken setup stops here and not in a
        // later expectation.
        display = ids.at(0);
        eizo = std::make_shared<qvpSimEizoMonitor>();
        eizo->panel = panel;
        qvpSetEizoMonitors({eizo});
    }
    void TearDown() override {
        qvpSetEizoMonitors({});
        qvpSetDisplayBackend(nullptr);
        qvpSetClock(nullptr);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // Reads the whole log file again at each call. A match can therefore come from an earlier step
    // of the same test, so search for text that only the step under test writes.
    std::string Log() {
        std::ifstream in(SLWorkLogger::sharedLogger()->currentFilePath());
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Measures full white at the panel, after whatever gains, white point or tables are in force.
    // Index 0 is X, 1 is Y and 2 is Z, so a weaker blue shows mostly in xyz[2].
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
    // With serial support the match is exact: a serial one character short, one with a suffix and
    // an empty one all fail. Without serial support only an empty request finds the monitor, so a
    // caller that asks for a particular serial is never given one that cannot confirm it.
    struct {
        bool supportsSerial;
        const char* serial;
        bool found;
    } table[] = {{true, "12345678", true},  {true, "1234567", false}, {true, "12345678CG", false},
                 {true, "", false},         {false, "", true},        {false, "12345678", false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.serial);
        eizo->supportsSerial = row.supportsSerial;
        // A new object for each row, so that a monitor found by one row cannot carry over into the
        // next.
        EizoLCD lcd;
        EXPECT_EQ(lcd.initialize(display, 0, row.serial), row.found);
    }
}

TEST_F(VendorMonitorsTest, EizoSettings) {
    EizoLCD lcd;
    ASSERT_TRUE(lcd.initialize(display, 0, "12345678"));
    // Values are rounded to the nearest whole number, with halves going up, and brightness is
    // clamped to 0..100: 57.5 gives 58, 57.49 gives 57, 120 gives 100 and -3 gives 0.
    struct {
        int32_t setting;
        double value;
        long written;
    } writes[] = {{RbMonBrightness, 57.5, 58}, {RbMonBrightness, 57.49, 57}, {RbMonBrightness, 120, 100},
                  {RbMonBrightness, -3, 0},    {RbMonRedGain, 80.5, 81}};
    for (const auto& w : writes) {
        SCOPED_TRACE(w.value);
        // Taken before the call because the counter runs on through the whole test; each accepted
        // setting must add exactly one save.
        int saves = eizo->saves;
        EXPECT_EQ(lcd.SetSetting(w.setting, 1, w.value), kRbMonOK);
        // Any setting other than brightness is looked up as the red gain, so a row for green or
        // blue would need its own index here.
        EXPECT_EQ(w.setting == RbMonBrightness ? eizo->brightness : eizo->gain[0], w.written);
        EXPECT_EQ(eizo->saves, saves + 1);
    }
    // The brightness reaches the display's backlight.
    EXPECT_EQ(lcd.SetSetting(RbMonBrightness, 1, 50), kRbMonOK);
    EXPECT_DOUBLE_EQ(panel->Brightness(), 50.0);
    // The minimum starts at -1 so that the later expectation of 0 cannot be met by a call that
    // leaves it untouched.
    double value = 0, minimum = -1, maximum = 0, step = 0;
    EXPECT_EQ(lcd.GetSetting(RbMonBrightness, &value), kRbMonOK);
    EXPECT_EQ(value, 50);
    EXPECT_EQ(lcd.GetSettingLimits(7, &minimum, &maximum, &step), kRbMonNotSupported);
    // A null output pointer makes the call fail even for a setting that is supported.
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
    // Index 2 is blue; it still holds 100 and not the 10 that was asked for.
    EXPECT_EQ(eizo->gain[2], 100);
    // A library error is logged without a class prefix.
    eizo->colorMode = 7;
    // The pair is the number of calls that fail, then the error number they report. Here one
    // EM_SetGain call fails with 77, the number expected in the log line. The colour mode goes
    // back to 7 first, because in mode 2 the call would stop before it reached the library.
    eizo->failures["EM_SetGain"] = {1, 77};
    EXPECT_EQ(lcd.SetSetting(RbMonGreenGain, 1, 10), kRbMonFailed);
    EXPECT_NE(Log().find("fdy_SetGain Error No : 77\n"), std::string::npos);
}

TEST_F(VendorMonitorsTest, EizoCalibrationColourMode) {
    // The mode depends on both product and input: CG277 gives 1009 for input 30 but 28 for input
    // 99. A mode of 0 is a valid answer that still returns true.
    struct {
        const char* product;
        long input;
        long mode;
    } modes[] = {{"CG277", 30, 1009}, {"CG277", 21, 0}, {"CG277", 99, 28}, {"CS2740-X", 20, 1004}, {"CG210", 40, 0}};
    for (const auto& m : modes) {
        // Starts at -1 because 0 is one of the expected modes, so an output left unset cannot pass
        // for it.
        long mode = -1;
        ASSERT_TRUE(EizoLCD::CalibrationMode(m.product, m.input, mode)) << m.product;
        EXPECT_EQ(mode, m.mode) << m.product << " " << m.input;
    }
    long mode = -1;
    // An unknown product is reported by the return value, not by a mode of 0.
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
    // The recorder lists each mode asked for, including refused ones, so this checks that 7 is
    // tried first and the input's mode only after it.
    EXPECT_EQ(eizo->colorModesSet, (std::vector<long>{7, 1009}));
    EXPECT_EQ(eizo->colorMode, 1009);
    // Neither: three attempts, then 2.
    eizo->colorModesSet.clear();
    // The previous step left the monitor in 1009, so it is put back to a mode that is neither of
    // the two candidates.
    eizo->colorMode = 1;
    eizo->refusedModes = {7, 1009};
    EXPECT_EQ(lcd.SetupForCalibration(), kRbMonFailed);
    // Mode 7 is asked for once; the three attempts all go to the fallback mode 1009.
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
    // 0.58f is also slightly below its decimal value: 57.999998 becomes 58 by rounding, where
    // truncation would give 57.
    ASSERT_TRUE(module.setLuminance(0.58f));
    EXPECT_EQ(eizo->brightness, 58);
    float L = 0;
    ASSERT_TRUE(module.getLuminance(&L));
    EXPECT_FLOAT_EQ(L, 0.58f);
    // Relative luminance above 1 is refused, unlike EizoLCD::SetSetting, which clamps a brightness
    // of 120 to 100.
    EXPECT_FALSE(module.setLuminance(1.5f));
    // White balance through the gains moves the display's true white.
    double before[3], after[3];
    // The reference white is measured with the gains at 100, where the first calibration left
    // them; later changes are compared with it.
    WhiteXYZ(before);
    ASSERT_TRUE(module.setRGBgains(1.0f, 1.0f, 0.8f));
    WhiteXYZ(after);
    // Blue at 0.8 must take at least 15 % off Z. X may move a little, since blue light contributes
    // to it too, hence the 10 % allowance on the next line.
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
    // The initialisation still succeeds when the gains are refused; only the offer of the gain
    // correction is withdrawn.
    ASSERT_TRUE(other.initWithDisplayIDAndBus(display, 0, "12345678", "CG277", true));
    EXPECT_FALSE(other.SupportsRGBMaxCorrection());
    // One failing save, then a normal one: the module passes the failure on but does not remember
    // it.
    eizo->failures["EM_Save"] = {1, 1};
    EXPECT_FALSE(other.saveMonitorSettings());
    EXPECT_TRUE(other.saveMonitorSettings());
}

namespace {

// Adds an RIR monitor on the panel of the base fixture. The base SetUp has to run first because
// the panel is made there, and TearDown undoes the steps in the opposite order.
class RIRMonitorsTest : public VendorMonitorsTest {
protected:
    void SetUp() override {
        VendorMonitorsTest::SetUp();
        rir = std::make_shared<qvpSimRIRMonitor>();
        rir->panel = panel;
        rir->serial = "12345678";
        qvpSetRIRMonitors({rir});
        utils = CocoaDisplayUtilities::Create();
    }
    void TearDown() override {
        qvpSetRIRMonitors({});
        VendorMonitorsTest::TearDown();
    }
    std::shared_ptr<qvpSimRIRMonitor> rir;
    // The modules receive this as a raw pointer through utils.get(). As a fixture member it
    // outlives the modules, which are locals of the test body.
    std::unique_ptr<CocoaDisplayUtilities> utils;
};

}  // namespace

TEST_F(RIRMonitorsTest, FindsTheUSBMonitorBySerial) {
    // The copies are taken while rir still has its initial serial and USB flag, so each variant
    // differs from it only in the field changed afterwards.
    auto usb2 = std::make_shared<qvpSimRIRMonitor>(*rir);
    auto i2c = std::make_shared<qvpSimRIRMonitor>(*rir);
    i2c->usb = false;
    auto longer = std::make_shared<qvpSimRIRMonitor>(*rir);
    longer->serial = "12345678XY";
    // The monitor's serial may be longer than the requested one but not shorter: "12345678" finds
    // "12345678XY", while "123456789" does not find "12345678". An I2C connection is passed over
    // even when the serial fits.
    struct {
        const char* name;
        std::vector<std::shared_ptr<qvpSimRIRMonitor>> monitors;
        const char* serial;
        bool found;
        uint32_t handle;  // the instance of the interface kept (1-based creation order)
    } table[] = {{"exact", {rir}, "12345678", true, 1},
                 {"longer serial on the monitor", {longer}, "12345678", true, 1},
                 {"shorter serial on the monitor", {rir}, "123456789", false, 0},
                 {"I2C only", {i2c}, "12345678", false, 0},
                 {"two matches: the later one", {rir, usb2}, "12345678", true, 2}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Each row expects exactly one cleanup, which relies on the cleanup count starting afresh
        // when monitors are installed.
        qvpSetRIRMonitors(row.monitors);
        {
            // The inner block ends the object's life before the counts below are read, since the
            // release happens in its destructor.
            RIRPA pa;
            EXPECT_EQ(pa.initialize(display, 0, row.serial), row.found);
            EXPECT_EQ(pa.Handle() != 0, row.found);
            // Two matching monitors also leave one live instance, so the interface that is not
            // kept must be released during the search.
            EXPECT_EQ(qvpRIRLiveInstances(), row.found ? 1u : 0u);
        }
        // Each object releases its own instance; the last one cleans up.
        EXPECT_EQ(qvpRIRLiveInstances(), 0u);
        // The cleanup is expected for rows that found nothing as well, so a failed initialisation
        // must not leave the library open.
        EXPECT_EQ(qvpRIRCleanups(), 1);
    }
    qvpSetRIRMonitors({rir});
    RIRPA first;
    ASSERT_TRUE(first.initialize(display, 0, "12345678"));
    {
        // A different class on the same library: its end must release its own instance without a
        // cleanup, or the handle of the first object would stop working. The GetSetting call at
        // the end checks that it still does.
        RIREA second;
        ASSERT_TRUE(second.initialize(display, 0, "12345678"));
        EXPECT_EQ(qvpRIRLiveInstances(), 2u);
    }
    EXPECT_EQ(qvpRIRCleanups(), 0);
    EXPECT_EQ(qvpRIRLiveInstances(), 1u);
    double v = 0;
    EXPECT_EQ(first.GetSetting(RbMonWhitePointX, &v), kRbMonOK);
}

TEST_F(RIRMonitorsTest, PASettings) {
    RIRPA pa;
    ASSERT_TRUE(pa.initialize(display, 0, "12345678"));
    // Rounding halves up, clamped to the code's range.
    struct {
        int32_t setting;
        double value;
        uint32_t vcp, written;
    } writes[] = {{RbMonWhitePointX, 312.4, 0x1052, 312}, {RbMonWhitePointX, 312.5, 0x1052, 313},
                  {RbMonWhitePointY, 1200, 0x1053, 1000}, {RbMonBrightness, 20, 0x02B3, 50}};
    for (const auto& w : writes) {
        SCOPED_TRACE(w.value);
        EXPECT_EQ(pa.SetSetting(w.setting, 1, w.value), kRbMonOK);
        EXPECT_EQ(rir->vcp[w.vcp].first, w.written);
    }
    // The luminance write waits 1 s after the call and 1 s more.
    double t0 = clock->Now();
    EXPECT_EQ(pa.SetSetting(RbMonBrightness, 1, 200), kRbMonOK);
    EXPECT_DOUBLE_EQ(clock->Now() - t0, 2.0);
    // Maximum search from 400: the sensor reads 300, then 295; 300 is kept.
    rir->sensorScript = {300, 295};
    // Drops the luminance writes made by the earlier settings, so that the list shows the search
    // alone.
    rir->luminanceWrites.clear();
    double minimum = 0, maximum = 0, step = 0;
    ASSERT_EQ(pa.GetSettingLimits(RbMonBrightness, &minimum, &maximum, &step), kRbMonOK);
    // The search writes 400 and reads 300, then writes that reading back and reads 295. The second
    // reading ends the search without a third write, and the last value written is the maximum.
    EXPECT_EQ(rir->luminanceWrites, (std::vector<uint32_t>{400, 300}));
    EXPECT_EQ(pa.BrightnessMax(), 300.0);
    EXPECT_EQ(maximum, 300.0);
    EXPECT_EQ(minimum, 50.0);
    // The second call does not measure again.
    rir->luminanceWrites.clear();
    ASSERT_EQ(pa.GetSettingLimits(RbMonBrightness, &minimum, &maximum, &step), kRbMonOK);
    EXPECT_TRUE(rir->luminanceWrites.empty());
    // A monitor that cannot be written: 2 without a line; other errors logged.
    rir->failures["VIVIZEVEZ_SetVCP"] = {1, qvpRIRNoTransmit};
    EXPECT_EQ(pa.SetSetting(RbMonWhitePointX, 1, 300), kRbMonFailed);
    rir->failures["VIVIZEVEZ_SetVCP"] = {1, -77};
    EXPECT_EQ(pa.SetSetting(RbMonWhitePointX, 1, 300), kRbMonFailed);
    // The log prints the code in decimal: 4178 is 0x1052, the white point x.
    EXPECT_NE(Log().find("SetSetting :: VIVIZEVEZ_SetVCP op_code : 4178 Error No : -77"), std::string::npos);
    EXPECT_EQ(pa.SetSetting(7, 1, 1), kRbMonNotSupported);
    // Uniformity level.
    EXPECT_EQ(pa.SetupForFirstTimeUse(), kRbMonOK);
    EXPECT_EQ(rir->vcp[0x02EE].first, 3u);
}

TEST_F(RIRMonitorsTest, PAPreparationAndTables) {
    RIRPA pa;
    ASSERT_TRUE(pa.initialize(display, 0, "12345678"));
    ASSERT_EQ(pa.SetupForCalibration(), kRbMonOK);
    ASSERT_EQ(rir->lists.size(), 1u);
    // A reference into the recorder's lists. It is used only before the further
    // SetupForCalibration calls below, which could add a list and move the elements.
    const auto& list = rir->lists[0];
    // Compared position by position, so the order of the writes is fixed here as well as their
    // values.
    const uint32_t expected[18][2] = {{0x105F, 1}, {0x105B, 1}, {0x1050, 5}, {0x1051, 8},   {0x1069, 1},  {0x0066, 1},
                                      {0x105C, 1}, {0x0233, 1}, {0x0254, 0}, {0x0014, 11}, {0x1055, 680}, {0x1056, 310},
                                      {0x1057, 210}, {0x1058, 710}, {0x1059, 150}, {0x105A, 60}, {0x1054, 0}, {0x1067, 1}};
    ASSERT_EQ(list.size(), 18u);
    for (size_t i = 0; i < 18; ++i) {
        EXPECT_EQ(list[i].operation, 2u) << i;
        EXPECT_EQ(list[i].flags, 1u) << i;
        EXPECT_EQ(list[i].vcp, expected[i][0]) << i;
        EXPECT_EQ(list[i].value, expected[i][1]) << i;
    }
    // A refused list or unreadable primaries: 2.
    rir->failures["VIVIZEVEZ_SetGetVCPList"] = {1, -5};
    EXPECT_EQ(pa.SetupForCalibration(), kRbMonFailed);
    // The refusal armed above was used up by one call, so this second failure can come only from
    // the primaries.
    rir->failures["VIVIZEVEZ_GetNativePrimaries"] = {1, -5};
    EXPECT_EQ(pa.SetupForCalibration(), kRbMonFailed);

    // The 1024-entry target table read as 256 entries.
    std::vector<double> r, g, b;
    ASSERT_EQ(pa.GetMonitorLUT(r, g, b), kRbMonOK);
    ASSERT_EQ(r.size(), 256u);
    // Reading converts the monitor's 16-bit values back through the power 1/2.2, so the last of
    // the 256 entries comes from the last of the 1024.
    EXPECT_NEAR(r[255], std::pow(rir->target[0].back() / 65535.0, 1 / 2.2), 1e-12);
    // The tolerance is needed because the two grids do not meet: point 128 of 256 falls at 513.5
    // on the 1024-entry table, between two entries.
    EXPECT_NEAR(g[128], 128 / 255.0, 2e-3);
    // Identity tables loaded: entry i of 1024 is M times the value of x^2.2
    // interpolated between the 256 points, truncated.
    std::vector<double> identity(256);
    for (int i = 0; i < 256; ++i) identity[i] = i / 255.0;
    ASSERT_EQ(pa.SetMonitorLUT(identity, identity, identity), kRbMonOK);
    for (uint32_t i : {0u, 1u, 500u, 1022u, 1023u}) {
        // Maps the index onto the 256-point grid: entry 500 lies at about 124.63, so it is
        // interpolated between points 124 and 125.
        double pos = i / 1023.0 * 255.0;
        // Capped at 254 so that k + 1 stays on the grid. For entry 1023 the position is 255, which
        // gives k = 254 and a fraction of 1, and so exactly the last point.
        size_t k = std::min<size_t>(static_cast<size_t>(pos), 254);
        // The power is applied to the two grid points before interpolating. Interpolating first
        // and raising the result would give other values, and the comparison below is exact.
        double a = std::pow(k / 255.0, 2.2), c = std::pow((k + 1) / 255.0, 2.2);
        double v = a + (c - a) * (pos - k);
        EXPECT_EQ(rir->target[1][i], static_cast<uint32_t>(65535 * v)) << i;
    }
    EXPECT_EQ(rir->vcp[0x1067].first, 1u);
    // Identity tables leave the picture as it was.
    std::vector<double> lr, lg, lb;
    panel->GetMonitorLUT(lr, lg, lb);
    EXPECT_NEAR(lg[700], 700 / 1023.0, 2e-3);
    // A refused preparation list: 2.
    rir->failures["VIVIZEVEZ_SetGetVCPList"] = {1, -5};
    EXPECT_EQ(pa.SetMonitorLUT(identity, identity, identity), kRbMonFailed);
    // Armed again because the failure above served one call only. That the read fails too shows
    // that it also sends a preparation list.
    rir->failures["VIVIZEVEZ_SetGetVCPList"] = {1, -5};
    EXPECT_EQ(pa.GetMonitorLUT(r, g, b), kRbMonFailed);
}

TEST_F(RIRMonitorsTest, EASettingsAndTables) {
    // Left uninitialised at first: this class reports the tables it keeps itself, so reading them
    // needs no handle, while setting them does.
    RIREA ea;
    std::vector<double> r, g, b;
    // Before any load: identity tables.
    ASSERT_EQ(ea.GetMonitorLUT(r, g, b), kRbMonOK);
    ASSERT_EQ(r.size(), 256u);
    EXPECT_DOUBLE_EQ(r[51], 51 / 255.0);
    std::vector<double> identity(256);
    for (int i = 0; i < 256; ++i) identity[i] = i / 255.0;
    // Without a handle: 2, nothing stored.
    std::vector<double> half(256, 0.5);
    EXPECT_EQ(ea.SetMonitorLUT(half, half, half), kRbMonFailed);
    ASSERT_EQ(ea.GetMonitorLUT(r, g, b), kRbMonOK);
    EXPECT_DOUBLE_EQ(r[0], 0.0);
    ASSERT_TRUE(ea.initialize(display, 0, "12345678"));
    // Gain 0.5 on red: 8191, channel 0, refresh 0; reported back as 0.5.
    ASSERT_EQ(ea.SetSetting(RbMonRedGain, 0, 0.5), kRbMonOK);
    ASSERT_FALSE(rir->whitePointCalls.empty());
    EXPECT_EQ(rir->whitePointCalls.back(), (std::vector<int32_t>{8191, 0, 0}));
    double v = 0;
    EXPECT_EQ(ea.GetSetting(RbMonRedGain, &v), kRbMonOK);
    EXPECT_EQ(v, 0.5);
    // Brightness 0.75 of 100: 75.
    ASSERT_EQ(ea.SetSetting(RbMonBrightness, 1, 0.75), kRbMonOK);
    EXPECT_EQ(rir->brightness, 75u);
    double minimum = -1, maximum = 0, step = 0;
    EXPECT_EQ(ea.GetSettingLimits(RbMonBlueGain, &minimum, &maximum, &step), kRbMonOK);
    EXPECT_EQ(maximum, 1.0);
    EXPECT_EQ(step, 0.00001);
    // Identity tables onto the 1024-entry direct table: 65535 j / 1023, truncated.
    ASSERT_EQ(ea.SetMonitorLUT(identity, identity, identity), kRbMonOK);
    // No 2.2 power here, unlike the RIRPA table: entry 511 is 65535 * 511 / 1023 = 32735.47, so
    // 32735. The tolerance of 1 allows for a product that lands just below a whole number before
    // it is cut.
    for (uint32_t j : {0u, 3u, 511u, 1023u})
        EXPECT_NEAR(rir->direct[2][j], std::floor(65535.0 * j / 1023.0), 1.0) << j;
    // A table the monitor refuses is not reported back.
    rir->failures["VIVIZEVEZ_Set1DDirectGammaTable"] = {1, -9};
    EXPECT_EQ(ea.SetMonitorLUT(half, half, half), kRbMonFailed);
    ASSERT_EQ(ea.GetMonitorLUT(r, g, b), kRbMonOK);
    // Still the end of the identity and not 0.5: the kept tables change only once the monitor has
    // accepted the new ones.
    EXPECT_DOUBLE_EQ(r[255], 1.0);
    // The five-entry preparation, unconditional sets.
    rir->lists.clear();
    ASSERT_EQ(ea.SetupForCalibration(), kRbMonOK);
    ASSERT_EQ(rir->lists.size(), 1u);
    ASSERT_EQ(rir->lists[0].size(), 5u);
    EXPECT_EQ(rir->lists[0][0].vcp, 0x1075u);
    EXPECT_EQ(rir->lists[0][4].vcp, 0x0254u);
    EXPECT_EQ(rir->lists[0][4].flags, 0u);
}

TEST_F(RIRMonitorsTest, Modules) {
    // PA: luminance between the monitor's limits 50..400.
    RIRPAMonitorModule pa;
    // The utilities must be handed over before the initialisation, which fails without them, as
    // the last step of this test shows for the EA module.
    pa.SetCocoaDisplayUtilities(utils.get());
    // A first reading equal to the 400 that was written settles the maximum there, which the
    // luminance figures below depend on.
    rir->sensorScript = {400};
    ASSERT_TRUE(pa.initWithDisplayIDAndBus(display, 0, "12345678", "PA271W", true));
    EXPECT_TRUE(pa.SupportsInternalVideoCorrection());
    ASSERT_TRUE(pa.setLuminance(0.5f));
    // 50 + 0.5 * (400 - 50) = 225; in the other direction, 400 reads back as 1.0.
    EXPECT_EQ(rir->vcp[0x02B3].first, 225u);
    EXPECT_FALSE(pa.setLuminance(1.5f));
    rir->vcp[0x02B3].first = 400;
    float L = 0;
    ASSERT_TRUE(pa.getLuminance(&L));
    EXPECT_FLOAT_EQ(L, 1.0f);
    // White point in thousandths, rounded by the monitor-control object.
    ASSERT_TRUE(pa.setWhiteBalanceCorrection(0.3127f, 0.329f));
    EXPECT_EQ(rir->vcp[0x1052].first, 313u);
    EXPECT_EQ(rir->vcp[0x1053].first, 329u);
    // The white-point route moves the display's true white where asked.
    ASSERT_TRUE(pa.setWhiteBalanceCorrection(0.300f, 0.320f));
    double white[3];
    WhiteXYZ(white);
    EXPECT_NEAR(white[0] / (white[0] + white[1] + white[2]), 0.300, 0.002);
    EXPECT_NEAR(white[1] / (white[0] + white[1] + white[2]), 0.320, 0.002);
    // The y setting failing names identifier 16.
    {
        // The whole register map is kept so that the steps after this block find the y code again.
        // Without 0x1053 the x write still succeeds and only the y write fails; the log names the
        // setting identifier, 16, and not the register code.
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> saved = rir->vcp;
        rir->vcp.erase(0x1053);
        EXPECT_FALSE(pa.setWhiteBalanceCorrection(0.3127f, 0.329f));
        EXPECT_NE(Log().find("RIRPAMonitorModule: setWhiteBalanceCorrection: SetSetting failed. OP_Code : 16"),
                  std::string::npos);
        rir->vcp = saved;
    }
    EXPECT_TRUE(pa.saveMonitorSettings());

    // EA: gains with refresh 0, 0, 1; no RGB-max correction; video tables.
    RIREAMonitorModule ea;
    ea.SetCocoaDisplayUtilities(utils.get());
    ASSERT_TRUE(ea.initWithDisplayIDAndBus(display, 0, "12345678", "EA244", false));
    EXPECT_FALSE(ea.SupportsRGBMaxCorrection());
    EXPECT_FALSE(ea.SupportsInternalVideoCorrection());
    // Drops anything the initialisation sent, so that exactly the three gain calls are counted.
    rir->whitePointCalls.clear();
    double before[3], after[3];
    WhiteXYZ(before);
    ASSERT_TRUE(ea.setRGBgains(1.0f, 0.98f, 0.95f));
    ASSERT_EQ(rir->whitePointCalls.size(), 3u);
    EXPECT_EQ(rir->whitePointCalls[0][2], 0);
    EXPECT_EQ(rir->whitePointCalls[1][2], 0);
    // Only the last of the three gains carries the refresh, so the new set takes effect together
    // instead of one channel at a time.
    EXPECT_EQ(rir->whitePointCalls[2][2], 1);
    EXPECT_NE(Log().find("RIREAMonitorModule: setRGBgains: GetSettingLimits out_max = 1.000000, out_min = 0.000000"),
              std::string::npos);
    WhiteXYZ(after);
    EXPECT_LT(after[2], 0.97 * before[2]);
    std::vector<double> identity(256);
    for (int i = 0; i < 256; ++i) identity[i] = i / 255.0;
    std::vector<double> dim = identity;
    // Scaled to 0.9 so that the tables read back can be told from the identity, whose last entry
    // is 1.
    for (double& v : dim) v *= 0.9;
    ASSERT_TRUE(ea.setGrayScaleLuts(dim, dim, dim));
    std::vector<double> r, g, b;
    ASSERT_TRUE(ea.getGrayScaleLuts(r, g, b));
    EXPECT_NEAR(r[255], 0.9, 1e-6);
    // Out-of-range gains: logged, nothing sent.
    rir->whitePointCalls.clear();
    // Only green is out of range, yet red must not be sent either, so all three gains have to be
    // checked before the first call to the monitor.
    EXPECT_FALSE(ea.setRGBgains(1.0f, 1.2f, 1.0f));
    EXPECT_TRUE(rir->whitePointCalls.empty());
    // No display utilities: NO.
    RIREAMonitorModule bare;
    EXPECT_FALSE(bare.initWithDisplayIDAndBus(display, 0, "12345678", "EA244", false));
    EXPECT_NE(Log().find("RIREAMonitorModule: initWithDisplayIDAndBus: _cocoaDisplayUtilitiesPtr lost"),
              std::string::npos);
}
