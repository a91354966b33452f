// The calibrated white's stability check: instrument noise alone never makes
// a steady display unstable, a white that drifts does.
#include "CalibratorWorkflowTestSupport.h"
#include "CocoaDisplayUtilities.h"

TEST(SLCalibratorArithmetic, WhiteStabilityOnTheMeanAndTheTrend) {
    const struct {
        double times[3];
        double ab[3][2];
        bool stable;
    } cases[] = {
        {{0, 5, 125}, {{0, 0}, {0.3, -0.2}, {-0.2, 0.3}}, true},   // scatter about the loop's end
        {{0, 5, 125}, {{0, 0}, {0.9, 0.2}, {1.0, 0.1}}, false},    // moved, not moving
        {{0, 5, 125}, {{0, 0}, {0.8, 0}, {0.8, 0.0}}, true},       // moved less than the limit
        {{0, 5, 125}, {{0, 0}, {0.05, 0.05}, {0.05, 1.3}}, false}, // 0.6 b* a minute
        {{0, 5, 125}, {{0, 0}, {0.0, 0.1}, {0.0, 0.6}}, true},     // slower than the limit
        {{0, 1, 2}, {{0, 0}, {0.0, 0.1}, {0.0, 0.2}}, true},       // fast, but within the scatter
    };
    for (const auto& c : cases) {
        double moved = 0, perMinute = 0;
        EXPECT_EQ(SLCalibrator::WhiteIsStable(c.times, c.ab, moved, perMinute), c.stable)
            << c.ab[1][0] << " " << c.ab[1][1] << " " << c.ab[2][0] << " " << c.ab[2][1];
    }
}

// The bluish panel of the first calibrations, its blue primary losing a
// share of its light each hour, measured with the i1Pro 3.
class SLCalibratorStabilityTest : public CalibratorWorkflowTest {
protected:
    void SetUpPanel(double blueLossPerKiloHour, qvpInstrumentNoise noise, uint64_t seed) {
        qvpSimPanelConfig c;
        c.pixelsWide = 320;
        c.pixelsHigh = 200;
        c.panelDepth = 10;
        c.whiteX = 0.3000;
        c.whiteY = 0.3150;
        c.ageingPerKiloHour[2] = blueLossPerKiloHour;
        panel = std::make_shared<qvpSimPanel>(c, clock);
        backend = qvpMakeSimulatedDisplays({panel});
        qvpSetDisplayBackend(backend);
        spectrometer->PlaceOnDisplay(display);
        spectrometer->SetNoise(noise);
        spectrometer->SetSeed(seed);
        InstallProfile(0.0);
        const std::string installed = CocoaDisplayUtilities::ProfileFolder() + "/display.icc";
        std::filesystem::create_directories(CocoaDisplayUtilities::ProfileFolder());
        std::filesystem::copy_file(profilePath, installed, std::filesystem::copy_options::overwrite_existing);
        profilePath = installed;
        ASSERT_TRUE(backend->SetProfilePath(display, profilePath));
        settings = std::make_unique<SettingController>();
        ASSERT_FALSE(ConnectSettings(*settings).empty());
        settings->changeMeaDevive(1);
        calibrator.setMeasurementDevice(1);
        ASSERT_TRUE(settings->setDisplayID(display));
        settings->changeLumMode(1);
        ASSERT_TRUE(settings->savePrefs());
        ASSERT_TRUE(settings->saveSystemPrefs());
    }
    bool Calibrate() {
        if (!calibrator.slCalibrate()) return false;
        spectrometer->PlaceOnDisplay(display);
        return calibrator.displayAndMeasurePatches();
    }
    // Ten seeds of one panel: each calibration succeeds (steady) or stops
    // on the unstable white (drifting), and says so only where it stops.
    void CalibrateTenSeeds(double blueLoss, qvpInstrumentNoise noise, bool succeeds) {
        const char* const unstable = "Calibrated white appears to be unstable";
        int outcomes = 0;
        for (uint64_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(::testing::Message() << "blue loss " << blueLoss << ", seed " << seed);
            SetUpPanel(blueLoss, noise, seed);
            const size_t before = Count(Log(), unstable);
            const bool succeeded = Calibrate();
            outcomes += succeeded == succeeds;
            EXPECT_EQ(succeeded, succeeds) << Log();
            EXPECT_EQ(Count(Log(), unstable) > before, !succeeds);
            calibrator.clearCancel();
        }
        std::printf("Blue loss %.0f per 1000 h: %d of 10 seeds as expected\n", blueLoss, outcomes);
    }
    std::unique_ptr<SettingController> settings;
};

// Two cases, so that the test shards share them out. A blue loss of 600
// per 1000 hours is 1 % a minute.
TEST_F(SLCalibratorStabilityTest, SteadyDisplayPassesAtHighNoise) {
    CalibrateTenSeeds(0.0, qvpInstrumentNoise::High, true);
}
TEST_F(SLCalibratorStabilityTest, DriftingDisplayFails) {
    CalibrateTenSeeds(600.0, qvpInstrumentNoise::Medium, false);
}
