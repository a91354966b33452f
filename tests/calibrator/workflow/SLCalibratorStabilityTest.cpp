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
    std::unique_ptr<SettingController> settings;
};

TEST_F(SLCalibratorStabilityTest, SteadyDisplayPassesAtHighNoiseAndADriftingOneFails) {
    const char* const unstable = "Calibrated white appears to be unstable";
    const struct {
        double blueLoss;  // per 1000 hours: 600 is 1 % a minute
        qvpInstrumentNoise noise;
        bool succeeds;
    } cases[] = {{0.0, qvpInstrumentNoise::High, true}, {600.0, qvpInstrumentNoise::Medium, false}};
    for (const auto& c : cases) {
        int outcomes = 0;
        for (uint64_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(::testing::Message() << "blue loss " << c.blueLoss << ", seed " << seed);
            SetUpPanel(c.blueLoss, c.noise, seed);
            const size_t before = Count(Log(), unstable);
            const bool succeeded = Calibrate();
            outcomes += succeeded == c.succeeds;
            EXPECT_EQ(succeeded, c.succeeds) << Log();
            EXPECT_EQ(Count(Log(), unstable) > before, !c.succeeds);
            calibrator.clearCancel();
        }
        std::printf("Blue loss %.0f per 1000 h: %d of 10 seeds as expected\n", c.blueLoss, outcomes);
    }
}
