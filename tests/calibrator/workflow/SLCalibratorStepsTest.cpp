// The calibration's steps: their arithmetic on small cases with known
// answers (white scales, luminance stability, grey passes, profile names and
// gamma tables), and the steps themselves on the simulated display and
// instruments.
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

#include "qvPermissionBits.h"
#include "CalibratorWorkflowTestSupport.h"
#include "CocoaDisplayUtilities.h"
#include "NewZUCalls.h"
#include "SLProfileTool.h"

TEST(SLCalibratorArithmetic, WhiteResponseIsInvertedAndTheOffsetReexpressed) {
    float scales[4];
    ASSERT_TRUE(SLCalibrator::InvertWhiteResponse(2, 0.5, -0.5, 1.5, scales));
    const double expected[4] = {1.5 / 3.25, 2 / 3.25, -0.5 / 3.25, 0.5 / 3.25};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(scales[i], expected[i], 1e-6) << i;
    EXPECT_NEAR(scales[0], 0.4615, 1e-4);
    EXPECT_NEAR(scales[1], 0.6154, 1e-4);
    EXPECT_NEAR(scales[2], -0.1538, 1e-4);
    EXPECT_NEAR(scales[3], 0.1538, 1e-4);
    double a = 1, b = 0;
    SLCalibrator::ReexpressWhiteOffset(2, 0.5, -0.5, 1.5, a, b);
    EXPECT_DOUBLE_EQ(a, 2.0);
    EXPECT_DOUBLE_EQ(b, 0.5);
    // Three identical whites: no response to invert.
    EXPECT_FALSE(SLCalibrator::InvertWhiteResponse(0, 0, 0, 0, scales));
    EXPECT_FALSE(SLCalibrator::InvertWhiteResponse(1, 2, 1, 2, scales));
}

TEST(SLCalibratorArithmetic, LuminanceStabilityAndGreyLimit) {
    const struct {
        double previous, current;
        bool stable;
    } cases[] = {{100.0, 100.4, true}, {100.0, 100.6, false}, {1.0, 100.0, false}, {0.0, 0.0, false},
                 {100.0, 100.0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(SLCalibrator::LuminanceIsStable(c.previous, c.current), c.stable) << c.previous << " " << c.current;
    EXPECT_TRUE(SLCalibrator::GrayPatchWithinLimit(4.0));
    EXPECT_FALSE(SLCalibrator::GrayPatchWithinLimit(4.0001));
    EXPECT_FALSE(SLCalibrator::GrayPatchWithinLimit(std::nan("")));
}

TEST(SLCalibratorArithmetic, GreyPassesMeasureFailuresNeighboursEndsAndFixedLevels) {
    // Flags Y, Y, N, Y, Y, Y over greys that hold neither fixed level.
    const std::vector<bool> flags{true, true, false, true, true, true};
    std::vector<std::vector<double>> greys;
    for (double v : {0.0, 0.2, 0.3, 0.4, 0.6, 1.0}) greys.push_back({v, v, v});
    std::vector<size_t> measured;
    for (size_t i = 0; i < flags.size(); ++i)
        if (SLCalibrator::MeasureGrayPatchAgain(flags, i, flags.size(), greys[i])) measured.push_back(i);
    EXPECT_EQ(measured, (std::vector<size_t>{0, 2, 5}));
    // The evaluation's failure spreads to its neighbours before the pass.
    const std::vector<bool> widened = SLCalibrator::WidenGrayFailures(flags);
    EXPECT_EQ(widened, (std::vector<bool>{true, false, false, false, true, true}));
    measured.clear();
    for (size_t i = 0; i < flags.size(); ++i)
        if (SLCalibrator::MeasureGrayPatchAgain(widened, i, flags.size(), greys[i])) measured.push_back(i);
    EXPECT_EQ(measured, (std::vector<size_t>{0, 1, 2, 3, 5}));
    // The two fixed grey levels are measured whatever their flag.
    EXPECT_TRUE(SLCalibrator::MeasureGrayPatchAgain(flags, 1, 6, {1 / 255.0, 1 / 255.0, 1 / 255.0}));
    EXPECT_TRUE(SLCalibrator::MeasureGrayPatchAgain(flags, 1, 6, {128 / 255.0, 128 / 255.0, 128 / 255.0}));
    // First and last never spread; short lists are left alone.
    EXPECT_EQ(SLCalibrator::WidenGrayFailures({false, true, true, false}),
              (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(SLCalibrator::WidenGrayFailures({true, false}), (std::vector<bool>{true, false}));
}

TEST(SLCalibratorArithmetic, NumberedProfileNamesAndGammaTables) {
    const struct {
        std::vector<std::string> names;
        const char* ending;
    } cases[] = {{{"ABC123_004.icc", "ABC123.icc"}, "/ABC123_005.icc"},
                 {{"ABC123.icc", "ABC123_004.icc"}, "/ABC123_124.icc"},
                 {{"Other.icc"}, "/ABC123_000.icc"},
                 {{}, "/ABC123_000.icc"},
                 {{"ABC123_999.icc"}, "/ABC123_000.icc"},
                 {{"ABC123_abc.icc"}, "/ABC123_001.icc"}};
    for (const auto& c : cases)
        EXPECT_EQ(SLProfileTool::MakeDefaultProfileNameFrom("/p", "ABC123", c.names), std::string("/p") + c.ending);

    std::vector<double> r(256), g(256), b(256);
    SLCalibrator::CreateGammaLuts(r, g, b, {1, 1, 1});
    for (int i = 0; i < 256; ++i) ASSERT_DOUBLE_EQ(b[i], i / 255.0);
    SLCalibrator::CreateGammaLuts(r, g, b, {2.2, 2.2, 2.2});
    EXPECT_DOUBLE_EQ(g[128], std::pow(128 / 255.0, 2.2));
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[255], 1.0);
}

// The steps on the simulated display, its monitor controller set up by the
// calibration's own display set-up.
class SLCalibratorStepsTest : public CalibratorWorkflowTest {
protected:
    void SetUp() override {
        CalibratorWorkflowTest::SetUp();
        identifier = ConnectSettings(settings);
        ASSERT_FALSE(identifier.empty());
        // The i1Display 3 on the display.
        settings.changeMeaDevive(2);
        ASSERT_TRUE(settings.saveSystemPrefs());
        calibrator.setMeasurementDevice(2);
    }
    // Instrument readings per averaged measurement of the workflow.
    size_t ReadingsPerMeasurement() {
        const size_t before = colorimeter->Measurements();
        EXPECT_TRUE(calibrator.measureAverageXYZ());
        return colorimeter->Measurements() - before;
    }
    bool SetUpDisplay() {
        calibrator.initParams();
        return calibrator.initMeasurementDevice() && calibrator.initDisplayBitmapsForCalibration(display);
    }
    std::string Cali() {
        qvpPlist record;
        if (!SLXMonInfoControl::sharedMonInfoControl()->loadMonitorData(identifier, record)) return "none";
        const qvpPlist* cali = record.Find("Cali");
        return cali ? cali->GetString() : "absent";
    }
    SettingController settings;
    std::string identifier;
};

TEST_F(SLCalibratorStepsTest, FixedLuminanceAboveTheMaximumIsRefused) {
    ASSERT_TRUE(SetUpDisplay()) << Log();
    calibrator.setLuminosityMode(2);
    // The panel's full brightness is 320 cd/m2 at most; ask for more.
    calibrator.setTargetYxy(1000.0, 0.3457, 0.3585);
    const size_t per = ReadingsPerMeasurement();
    const size_t before = colorimeter->Measurements();
    EXPECT_FALSE(calibrator.CalibrateLuminance());
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back(), "Monitor cannot achieve target brightness");
    EXPECT_EQ(colorimeter->Measurements() - before, per);
}

TEST_F(SLCalibratorStepsTest, TestBitmapMeasuresEveryLevelFourTimes) {
    ASSERT_TRUE(SetUpDisplay()) << Log();
    ASSERT_TRUE(calibrator.measureAndConfirmDisplayWhiteXYZ());
    const size_t per = ReadingsPerMeasurement();
    const size_t before = colorimeter->Measurements();
    EXPECT_TRUE(calibrator.TestBitmapDisplay());
    EXPECT_EQ(colorimeter->Measurements() - before, 76u * per);
}

// A calibration does not start on settings it cannot read: a display's
// settings file that is there but cannot be read stops the set-up, and the
// file stays as it was rather than being replaced by the defaults.
TEST_F(SLCalibratorStepsTest, AnUnreadableSettingsFileStopsTheSetUp) {
    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setDeltaTargetWhite(3.0, -3.0);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    const std::string path = SettingController::MonitorPrefsPath(identifier);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    bool setUp = true;
    {
        const qvPermissionBitsCount bitsCount;
        if (qvPermissionBitsCount::StillReadable(path.c_str())) {
            ::chmod(path.c_str(), 0644);
            GTEST_SKIP() << "a file at mode 000 can be read here";
        }
        setUp = SetUpDisplay();
    }
    EXPECT_FALSE(setUp);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0u);
    ::chmod(path.c_str(), 0644);
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes);
}

// The white-balance response is measured at identity scales; a user offset
// set before is re-expressed through it then, and only then.
TEST_F(SLCalibratorStepsTest, WhiteOffsetIsReexpressedOnlyFromIdentityScales) {
    ASSERT_TRUE(SetUpDisplay()) << Log();
    ASSERT_TRUE(calibrator.CalibrateInit()) << Log();
    calibrator.setScaleDeltaABValues(1.0f, 1.0f, 0.0f, 0.0f);
    calibrator.setDeltaTargetWhite(2.0, -1.0);
    ASSERT_TRUE(calibrator.MeasureDeltaABWhite()) << Log();
    float s[4];
    calibrator.getScaleDeltaABValues(&s[0], &s[1], &s[2], &s[3]);
    double a = 0, b = 0;
    calibrator.getDeltaTargetWhite(&a, &b);
    // The scales invert the response: through them the new offset is the old.
    EXPECT_NEAR(s[0] * a + s[3] * b, 2.0, 1e-4);
    EXPECT_NEAR(s[2] * a + s[1] * b, -1.0, 1e-4);
    // The response is not the identity, so the offset did change.
    EXPECT_GT(std::hypot(a - 2.0, b + 1.0), 0.005) << a << " " << b;
    // Measured again from those scales: the offset stays as it is.
    calibrator.setDeltaTargetWhite(2.0, -1.0);
    ASSERT_TRUE(calibrator.MeasureDeltaABWhite()) << Log();
    calibrator.getDeltaTargetWhite(&a, &b);
    EXPECT_FLOAT_EQ(static_cast<float>(a), 2.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(b), -1.0f);
}

TEST_F(SLCalibratorStepsTest, RestoreRecordsNotCalibratedAndPutsTheDisplayBack) {
    // Without a saved path the record still says not calibrated.
    ASSERT_TRUE(calibrator.setIsCalibrated(true));
    ASSERT_EQ(Cali(), "1");
    EXPECT_FALSE(calibrator.restoreOriginalState());
    EXPECT_EQ(Cali(), "0");
    EXPECT_NE(Log().find("Original profile name was not saved - could not be restored"), std::string::npos);

    // With the saved state: the profile and the video table come back.
    std::vector<float> before[3];
    ASSERT_TRUE(backend->GetVideoTable(display, before[0], before[1], before[2]));
    std::string profileBefore, profileAfter;
    ASSERT_TRUE(backend->ProfilePath(display, profileBefore));
    ASSERT_TRUE(SetUpDisplay()) << Log();
    std::vector<double> ramp(256);
    SLCalibrator::CreateGammaLuts(ramp, ramp, ramp, {1.5, 1.5, 1.5});
    ASSERT_TRUE(monitors.setGrayScaleLuts(ramp, ramp, ramp));
    ASSERT_TRUE(calibrator.setIsCalibrated(true));
    EXPECT_TRUE(calibrator.restoreOriginalState());
    EXPECT_EQ(Cali(), "0");
    std::vector<float> after[3];
    ASSERT_TRUE(backend->GetVideoTable(display, after[0], after[1], after[2]));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(after[c], before[c]) << c;
    ASSERT_TRUE(backend->ProfilePath(display, profileAfter));
    EXPECT_EQ(std::filesystem::path(profileAfter).filename(), std::filesystem::path(profileBefore).filename());
}

TEST(SLCalibratorArithmetic, OnlyAChromaticFailureAloneMeansAgeing) {
    // grey max, grey average, grey count, white, maximum, white rule
    const struct {
        SLPassFailFigures figures;
        bool chromatic;
    } cases[] = {
        {{1.0, 0.5, 5, 0.5, 4.5, true}, true},    // the maximum alone
        {{1.8, 0.5, 5, 0.5, 6.0, true}, false},   // the grey maximum first
        {{1.79, 0.5, 5, 0.5, 6.0, true}, true},   // 1.79 passes the grey rule
        {{1.0, 1.5, 5, 0.5, 6.0, true}, false},   // the grey average first
        {{1.0, 0.5, 5, 1.5, 6.0, true}, false},   // the white first
        {{0.0, 0.0, 0, 0.5, 6.0, true}, true},    // no grey patch: grey rules skipped
        {{1.0, 0.5, 5, 0.5, 4.49, true}, false},  // a pass
        {{1.0, 0.5, 5, 0.5, std::nan(""), true}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SLProfileTool::ChromaticFailure(c.figures), c.chromatic)
            << c.figures.grayMax << " " << c.figures.white << " " << c.figures.max;
}
