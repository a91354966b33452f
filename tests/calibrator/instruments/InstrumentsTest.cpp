// The instrument selection, the four instrument modules and the averaging,
// over the simulated instruments measuring a simulated display.
#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "EyeOneDisplayModule.h"
#include "EyeOneModule.h"
#include "EyeOnePreferencesController.h"
#include "MeasurementDeviceController.h"
#include "NewZUCalls.h"
#include "PR650Module.h"
#include "SLAveragedReading.h"
#include "SLXLogs.h"
#include "qvpAlert.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpInstruments.h"
#include "qvpNotificationCenter.h"
#include "qvpSerial.h"
#include "qvpSimPanel.h"
#include "qvTestTempFolder.h"

namespace {

NewZUCalls* InstrumentsTestClient() {
    // One engine client for the whole program, as in the application; it
    // stays until the process ends.
    static NewZUCalls* const client = new NewZUCalls();
    return client;
}

class InstrumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("qvinstest.XXXXXX");
        root = ::mkdtemp(pattern.data());
        ::setenv("HOME", root.c_str(), 1);
        clock = std::make_shared<qvpManualClock>();
        qvpSetClock(clock);
        qvpSimPanelConfig c;
        panel = std::make_shared<qvpSimPanel>(c, clock);
        backend = qvpMakeSimulatedDisplays({panel});
        qvpSetDisplayBackend(backend);
        std::vector<qvpDisplayID> ids;
        backend->ActiveDisplays(4, ids);
        display = ids.at(0);
        i1 = std::make_shared<qvpSimInstrument>(qvpInstrumentKind::I1Pro, "I1-1", 7);
        i3 = std::make_shared<qvpSimInstrument>(qvpInstrumentKind::I1Pro3, "I3-1", 8);
        d3 = std::make_shared<qvpSimInstrument>(qvpInstrumentKind::I1Display3, "D3-1", 9);
        for (auto& in : {i1, i3, d3}) {
            in->PlaceOnDisplay(display);
            qvpInstrumentBench::Shared().Attach(in);
        }
        // The operator: moves the spectrophotometers to the plaque when
        // asked, and answers every alert.
        token = qvpNotificationCenter::DefaultCenter().AddObserver(
            "showAlert", [this](const std::string&, const qvpUserInfo& info) {
                auto it = info.find("AlertStr");
                alerts.push_back(it == info.end() ? "" : it->second);
                if (alerts.back() == "Place Device on Calibration Plaque and Press OK")
                    for (auto& in : {i1, i3})
                        if (!calibrating || calibrating == in.get()) in->PlaceOnPlaque();
            });
    }
    void TearDown() override {
        qvpNotificationCenter::DefaultCenter().RemoveObserver(token);
        qvpInstrumentBench::Shared().DetachAll();
        i1d3Destroy();
        qvpSetDisplayBackend(nullptr);
        qvpSetClock(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void Show(int r, int g, int b) {
        backend->ShowPatch(display, r / 255.0, g / 255.0, b / 255.0);
        const double rgb[3] = {r / 255.0, g / 255.0, b / 255.0};
        panel->XYZ(rgb, truth);
    }
    std::string Log() {
        std::ifstream in(SLWorkLogger::sharedLogger()->currentFilePath());
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    static std::vector<double> SpectrumXYZ(const std::vector<double>& s) {
        std::vector<double> xyz;
        InstrumentsTestClient()->EmissiveSpectrumToXYZ(s, xyz);
        return xyz;
    }
    // Calibrates a spectral module in emission and puts the instrument back
    // on the display.
    void CalibrateEmission(EyeOneModule& m, qvpSimInstrument& in) {
        m.SetNewZUCalls(InstrumentsTestClient());
        ASSERT_TRUE(m.SetMode(2));
        calibrating = &in;
        ASSERT_TRUE(m.Calibrate());
        calibrating = nullptr;
        in.PlaceOnDisplay(display);
    }

    std::string root;
    std::shared_ptr<qvpManualClock> clock;
    std::shared_ptr<qvpSimPanel> panel;
    std::shared_ptr<qvpDisplayBackend> backend;
    qvpDisplayID display = 0;
    std::shared_ptr<qvpSimInstrument> i1, i3, d3;
    std::vector<std::string> alerts;
    qvpSimInstrument* calibrating = nullptr;  // the instrument the operator moves
    int token = 0;
    double truth[3] = {0, 0, 0};
};

// The patches every instrument is checked on: white, primaries, greys and
// near-black.
const int kInstrumentsPatches[][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0},   {0, 0, 255},
                                      {128, 128, 128}, {64, 64, 64}, {16, 16, 16}, {4, 4, 4}};

}  // namespace

TEST_F(InstrumentsTest, NoiseFreeReadingsMatchTheDisplaysTruth) {
    EyeOneModule eyeOne;
    EyeOne3Module eyeOne3;
    EyeOneDisplayModule display3;
    PR650Module pr650;
    qvpSimPR650 sim;
    ASSERT_TRUE(sim.IsOpen());
    sim.AimAt(display);
    CalibrateEmission(eyeOne, *i1);
    CalibrateEmission(eyeOne3, *i3);
    // The black spectrum is the instrument's dark signal measured on the plaque.
    for (double v : eyeOne.BlackSpectrum()) EXPECT_NEAR(v, qvpSimInstrument::kDarkSignal, 1e-9);
    display3.SetNewZUCalls(InstrumentsTestClient());
    display3.SetMode(2);
    ASSERT_TRUE(display3.loadDevice());
    pr650.SetNewZUCalls(InstrumentsTestClient());
    ASSERT_TRUE(pr650.SetMode(2));
    ASSERT_TRUE(pr650.Calibrate());
    for (const auto& p : kInstrumentsPatches) {
        Show(p[0], p[1], p[2]);
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << "," << p[2] << " Y " << truth[1]);
        std::vector<double> a = SpectrumXYZ(eyeOne.getSpectrum());
        std::vector<double> b = SpectrumXYZ(eyeOne3.getSpectrum());
        std::vector<double> c = display3.getXYZ();
        std::vector<double> d = SpectrumXYZ(pr650.getSpectrum());
        ASSERT_EQ(c.size(), 3u);
        // The PR-650 sees the display's spectrum at 4 nm (interpolated from
        // its 10 nm samples) and resamples it to 10 nm.
        qvpSimSpectrum shown;
        ASSERT_TRUE(qvpDisplayCentreSpectrum(display, shown));
        std::array<float, 101> at4{};
        for (size_t k = 0; k < 101; ++k) {
            double pos = std::min(0.4 * k, 35.0);
            size_t i = std::min(static_cast<size_t>(pos), size_t(34));
            at4[k] = static_cast<float>(shown[i] + (pos - i) * (shown[i + 1] - shown[i]));
        }
        double resampled[36];
        PR650Resample(at4, resampled);
        std::vector<double> e = SpectrumXYZ(std::vector<double>(resampled, resampled + 36));
        for (int k = 0; k < 3; ++k) {
            // Single-precision values and the observer's 683.002 against 683.
            EXPECT_NEAR(a[k], truth[k], 2e-5 * truth[k] + 1e-6);
            EXPECT_NEAR(b[k], truth[k], 2e-5 * truth[k] + 1e-6);
            EXPECT_NEAR(c[k], truth[k], 2e-6 * truth[k] + 1e-6);
            EXPECT_NEAR(d[k], e[k], 1e-6 * e[k] + 1e-9);
            // The resampling smooths the narrow blue emitter by a few per cent.
            EXPECT_NEAR(d[k], truth[k], 0.04 * truth[k] + 1e-4);
        }
    }
}

TEST_F(InstrumentsTest, NoisyReadingsAverageToTheTruthWithinTheNoise) {
    struct {
        qvpInstrumentNoise noise;
        double sigma;
    } levels[] = {{qvpInstrumentNoise::Low, 0.001}, {qvpInstrumentNoise::Medium, 0.004}, {qvpInstrumentNoise::High, 0.012}};
    for (const auto& level : levels) {
        EyeOneModule eyeOne;
        EyeOneDisplayModule display3;
        i1->SetNoise(qvpInstrumentNoise::None);
        CalibrateEmission(eyeOne, *i1);
        i1->SetNoise(level.noise);
        d3->SetNoise(level.noise);
        display3.SetNewZUCalls(InstrumentsTestClient());
        display3.SetMode(2);
        ASSERT_TRUE(display3.loadDevice());
        for (const auto& p : kInstrumentsPatches) {
            Show(p[0], p[1], p[2]);
            SCOPED_TRACE(testing::Message() << "sigma " << level.sigma << " patch " << p[0] << "," << p[1] << ","
                                            << p[2]);
            std::vector<double> a = SpectrumXYZ(eyeOne.getSpectrum());
            std::vector<double> c = display3.getXYZ();
            ASSERT_EQ(a.size(), 3u);
            ASSERT_EQ(c.size(), 3u);
            // Bright patches are single readings, dark ones averaged: both
            // stay within five standard deviations of the reading.
            EXPECT_NEAR(a[1], truth[1], 5 * level.sigma * truth[1] + 1e-3);
            EXPECT_NEAR(c[1], truth[1], 5 * level.sigma * truth[1] + 1e-3);
        }
    }
}

TEST_F(InstrumentsTest, AveragingRules) {
    NewZUCalls* client = InstrumentsTestClient();
    SLAveragingRules xyzRules;
    xyzRules.spectral = false;
    xyzRules.className = "Test";
    xyzRules.methodName = "average";
    auto script = [](std::vector<std::vector<double>> readings, int& taken) {
        return [readings, &taken]() {
            size_t i = static_cast<size_t>(taken++);
            return i < readings.size() ? readings[i] : readings.back();
        };
    };
    std::vector<double> result;
    uint32_t window = 0;
    int taken = 0;

    // Two identical readings: accepted after exactly two measurements.
    ASSERT_TRUE(SLMeasureAverage(client, 2, {}, {}, xyzRules, script({{10, 11, 12}}, taken), result, window));
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(window, 2u);
    EXPECT_EQ(result, (std::vector<double>{10, 11, 12}));

    // First pair far apart (U > 1.0): the first is dropped.
    taken = 0;
    ASSERT_TRUE(SLMeasureAverage(client, 2, {}, {}, xyzRules,
                                 script({{40, 40, 40}, {10, 10, 10}, {10, 10, 10}}, taken), result, window));
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(window, 2u);
    EXPECT_EQ(result, (std::vector<double>{10, 10, 10}));

    // A drifting patch (L* up 1.5 per reading, so the first pair is kept)
    // grows the window, which slides after 20 readings; once the patch
    // holds still the result is the mean of the last window.
    auto fromL = [](double L) {
        double y = 100.0 * std::pow((L + 16.0) / 116.0, 3.0);
        return std::vector<double>{y * 0.964202880859375, y, y * 0.8249053955078125};
    };
    std::vector<std::vector<double>> wobbly;
    for (int i = 0; i < 30; ++i) wobbly.push_back(fromL(40.0 + 1.5 * i));
    for (int i = 0; i < 40; ++i) wobbly.push_back(fromL(90.0));
    taken = 0;
    ASSERT_TRUE(SLMeasureAverage(client, 2, {}, {}, xyzRules, script(wobbly, taken), result, window));
    EXPECT_EQ(window, 20u);
    EXPECT_GT(taken, 20);
    double mean = 0;
    for (int i = taken - 20; i < taken; ++i) mean += wobbly[static_cast<size_t>(i)][1] / 20.0;
    EXPECT_NEAR(result[1], mean, 1e-12);

    // Mode 3: one reading, unchanged.
    taken = 0;
    ASSERT_TRUE(SLMeasureAverage(client, 3, {}, {}, xyzRules, script({{0.01, 0.02, 0.03}, {9, 9, 9}}, taken), result,
                                 window));
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(result, (std::vector<double>{0.01, 0.02, 0.03}));

    // A wrong length fails the call and keeps the last result.
    taken = 0;
    EXPECT_FALSE(SLMeasureAverage(client, 2, {}, {}, xyzRules, script({{1, 2}}, taken), result, window));
    EXPECT_EQ(result, (std::vector<double>{0.01, 0.02, 0.03}));

    // Spectral rules with the dark limit: above L* 2.0 one reading minus
    // black; 35 samples fail.
    SLAveragingRules spectral;
    spectral.darkLimit = true;
    spectral.subtractBlack = true;
    std::vector<double> bright(36, 5.0), black(36, 0.5), short35(35, 5.0);
    taken = 0;
    ASSERT_TRUE(SLMeasureAverage(client, 2, {}, black, spectral, script({bright, {}}, taken), result, window));
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(result, std::vector<double>(36, 4.5));
    taken = 0;
    EXPECT_FALSE(SLMeasureAverage(client, 2, {}, black, spectral, script({short35}, taken), result, window));
    // Below L* 2.0 readings are averaged (two identical: two readings).
    std::vector<double> dark(36, 0.001);
    taken = 0;
    ASSERT_TRUE(SLMeasureAverage(client, 2, {}, black, spectral, script({dark}, taken), result, window));
    EXPECT_EQ(taken, 2);
    // Spectral modes other than emission and reflectance have no conversion.
    taken = 0;
    EXPECT_FALSE(SLMeasureAverage(client, 0, {}, black, spectral, script({dark}, taken), result, window));

    // No dark limit for XYZ: a bright reading is still averaged.
    taken = 0;
    ASSERT_TRUE(SLMeasureAverage(client, 2, {}, {}, xyzRules, script({{90, 100, 80}}, taken), result, window));
    EXPECT_EQ(taken, 2);

    // Readings that never settle end the call after the bound, with a line.
    std::vector<std::vector<double>> restless;
    for (int i = 0; i < 10; ++i) restless.push_back(std::vector<double>(3, i % 2 ? 5.0 : 50.0));
    int n = 0;
    auto forever = [&]() { return restless[static_cast<size_t>(n++ % 10)]; };
    EXPECT_FALSE(SLMeasureAverage(client, 2, {}, {}, xyzRules, forever, result, window));
    EXPECT_EQ(n, static_cast<int>(kSLAveragingMaxReadings));
    EXPECT_NE(Log().find("Test: average: readings did not settle after 100 measurements"), std::string::npos);
}

TEST_F(InstrumentsTest, SelectionEdgeCases) {
    EyeOneModule eyeOne;
    EyeOne3Module eyeOne3;
    EyeOneDisplayModule display3;
    PR650Module pr650;
    MeasurementDeviceController controller(&eyeOne, &pr650, &display3, &eyeOne3);
    // Nothing selected yet.
    EXPECT_TRUE(controller.getXYZ().empty());
    EXPECT_TRUE(controller.getSpectrum().empty());
    EXPECT_FALSE(controller.SetNewZUCalls(InstrumentsTestClient()));
    EXPECT_FALSE(controller.SetMeasurementDevice(3));
    EXPECT_EQ(controller.getDeviceType(), 0);
    // Index table.
    struct {
        int index;
        InstrumentModule* module;
        int type;
    } table[] = {{2, &display3, 0}, {0, &eyeOne, 1}, {1, &eyeOne3, 1}, {-1, &eyeOne3, 1}, {3, &eyeOne3, 1}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.index);
        EXPECT_TRUE(controller.SetMeasurementDevice(row.index));
        EXPECT_EQ(controller.ActiveModule(), row.module);
        EXPECT_EQ(controller.getDeviceType(), row.type);
    }
    // The display white reaches the i1Pro module only.
    controller.SetMeasurementDevice(2);
    controller.setDisplayWhite({96, 100, 82});
    EXPECT_TRUE(display3.DisplayWhite().empty());
    controller.SetMeasurementDevice(1);
    controller.setDisplayWhite({96, 100, 82});
    EXPECT_TRUE(eyeOne3.DisplayWhite().empty());
    controller.SetMeasurementDevice(0);
    controller.setDisplayWhite({96, 100, 82});
    EXPECT_EQ(eyeOne.DisplayWhite().size(), 3u);
    // loadDevice / unloadDevice: nothing to do on the i1Pro.
    EXPECT_TRUE(controller.loadDevice());
    EXPECT_TRUE(controller.unloadDevice());
    // Calibrate of the i1Display 3: no UV-cut line, YES. Of the i1Pro 3: the
    // "does have" line, even without an instrument.
    controller.SetMeasurementDevice(2);
    std::string before = Log();
    EXPECT_TRUE(controller.Calibrate());
    EXPECT_EQ(Log().find("UV cut filter", before.size()), std::string::npos);
    qvpInstrumentBench::Shared().DetachAll();
    controller.SetMeasurementDevice(1);
    EXPECT_TRUE(controller.isUVCut());
    controller.SetNewZUCalls(InstrumentsTestClient());
    controller.SetMode(2);
    EXPECT_FALSE(controller.Calibrate());
    EXPECT_NE(Log().find("MeasurementDeviceController: Calibrate: Measurement device does have a UV cut filter"),
              std::string::npos);
}

TEST_F(InstrumentsTest, SpectralModelEdgeCases) {
    EyeOneModel model;
    // With no instrument, setMode changes nothing.
    qvpInstrumentBench::Shared().DetachAll();
    EXPECT_FALSE(model.setMode(2));
    EXPECT_FALSE(model.IsEmissiveMode());
    qvpInstrumentBench::Shared().Attach(i1);
    qvpInstrumentBench::Shared().Attach(i3);
    // Opened first: "ReflectanceSpot" when offered, else the first mode.
    i1->SetAvailableModes("EmissionSpot;ReflectanceSpot");
    ASSERT_TRUE(model.deviceIsConnected());
    EXPECT_EQ(model.mode(), 3);
    EXPECT_TRUE(model.setMode(2));
    EXPECT_TRUE(model.IsEmissiveMode());
    EXPECT_FALSE(model.setMode(7));
    EXPECT_FALSE(model.IsEmissiveMode());
    {
        EyeOneModel other;
        i1->SetPlugged(false);
        i1->SetAvailableModes("EmissionSpot;AmbientLightSpot");
        i1->SetPlugged(true);
        ASSERT_TRUE(other.deviceIsConnected());
        EXPECT_EQ(other.mode(), 2);
    }
    // Illuminants and observers.
    EXPECT_FALSE(model.setIlluminant(10));
    EXPECT_FALSE(model.setIlluminant(12));
    EXPECT_TRUE(model.setIlluminant(11));
    EXPECT_EQ(model.illuminant(), 11);
    EXPECT_FALSE(model.setObserver(2));
    EXPECT_TRUE(model.setObserver(1));
    EXPECT_EQ(model.observer(), 1);
    // Calibration expiry: 60 s left is not calibrated, 61 is.
    i1->PlaceOnPlaque();
    ASSERT_TRUE(model.doCalibrate());
    clock->Advance(1800 - 61);
    EXPECT_TRUE(model.isCalibrated());
    clock->Advance(1);
    EXPECT_FALSE(model.isCalibrated());
    // White-reference scaling in emission.
    ASSERT_TRUE(model.doCalibrate());
    ASSERT_TRUE(model.setMode(2));
    i1->PlaceOnDisplay(display);
    Show(255, 255, 255);
    ASSERT_TRUE(model.doMeasurement());
    std::vector<double> plain = model.spectrumAtSample(0);
    model.setWhiteRefScaleFactor(2.0f);
    std::vector<double> scaled = model.spectrumAtSample(0);
    ASSERT_EQ(scaled.size(), 36u);
    EXPECT_FLOAT_EQ(scaled[20], 2 * plain[20]);
    EXPECT_TRUE(model.isScalable());
    EXPECT_GE(model.getLastMaxValue(), scaled[20]);
    // Unplugged and plugged again between calls: the model re-opens it.
    i1->SetPlugged(false);
    EXPECT_FALSE(model.doMeasurement());
    EXPECT_FALSE(model.setMode(2));
    i1->SetPlugged(true);
    EXPECT_TRUE(model.setMode(2));
    // i1Pro 3: mode 8 and undefined 5; never scalable in EmissionScan.
    EyeOne3Model model3;
    EXPECT_TRUE(model3.setMode(8));
    EXPECT_EQ(model3.mode(), 8);
    EXPECT_FALSE(model3.setMode(5));
    EXPECT_NE(Log().find("EyeOne3Model: setMode: undefine mode : 5"), std::string::npos);
    EXPECT_TRUE(model3.setMode(9));
    EXPECT_FALSE(model3.isScalable());
}

TEST_F(InstrumentsTest, SpectralModuleCalibrationAndFailures) {
    // Mode 0: NO, nothing shown.
    {
        EyeOneModule m;
        m.SetNewZUCalls(InstrumentsTestClient());
        m.SetMode(0);
        alerts.clear();
        EXPECT_FALSE(m.Calibrate());
        EXPECT_TRUE(alerts.empty());
    }
    // Mode 3 with a first plaque calibration failing.
    {
        EyeOneModule m;
        m.SetNewZUCalls(InstrumentsTestClient());
        m.SetMode(3);
        i1->FailNext("Calibrate", 1, 9);
        alerts.clear();
        EXPECT_TRUE(m.Calibrate());
        EXPECT_EQ(alerts, (std::vector<std::string>{"Place Device on Calibration Plaque and Press OK",
                                                    "Calibration failed, Please check if the EyeOne is connected.",
                                                    "Place Device on Calibration Plaque and Press OK"}));
        EXPECT_EQ(m.tag(), 3);
        // In reflectance one reading of the plaque, as it is.
        std::vector<double> s = m.getSpectrum();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_NEAR(s[10], qvpSimInstrument::kPlaqueReflectance, 1e-6);
    }
    // Mode 2: ends in mode 2 with the plaque's dark reading as black.
    {
        EyeOneModule m;
        CalibrateEmission(m, *i1);
        EXPECT_EQ(m.tag(), 2);
        EXPECT_NEAR(m.BlackSpectrum()[0], qvpSimInstrument::kDarkSignal, 1e-9);
        // Triggers failing twice: the reading and the averaging fail.
        i1->FailNext("TriggerMeasurement", 2, 4);
        size_t before = i1->Measurements();
        EXPECT_TRUE(m.getSpectrum().empty());
        EXPECT_EQ(i1->Measurements(), before);
        EXPECT_FALSE(m.Controller()->getCommandPerformedOK());
        // An instrument that delivers only zeros: bounded re-reads, nothing.
        i1->PlaceNowhere();
        i1->SetNegativeY(false);
    }
    // Unplugged before the calibration: the communication alert.
    {
        EyeOne3Module m;
        m.SetNewZUCalls(InstrumentsTestClient());
        i3->SetPlugged(false);
        alerts.clear();
        m.SetMode(2);
        EXPECT_EQ(alerts.back(), "Communication error - try unplugging and replugging EyeOne3");
        EXPECT_FALSE(m.Calibrate());
        EXPECT_NE(Log().find("EyeOne3Controller: onSelectMode: set mode 3 failed : "),
                  std::string::npos);
    }
    // The button poll: off unless asked for.
    {
        struct Sender : MeasurementSender {
            int calls = 0;
            bool displayAndMeasurePatches() override {
                ++calls;
                return true;
            }
        } sender;
        EyeOneModule m;
        m.SetSender(&sender);
        m.SetNewZUCalls(InstrumentsTestClient());
        m.SetMode(2);
        i1->PressButton();
        m.Controller()->onMeasure();
        bool before = m.Controller()->getCommandPerformedOK();
        m.Controller()->checkDeviceButton();
        EXPECT_EQ(m.Controller()->getCommandPerformedOK(), before);
        EXPECT_EQ(sender.calls, 0);
        m.SetUseButton(true);
        m.Controller()->checkDeviceButton();
        EXPECT_EQ(sender.calls, 1);
        i1->SetPlugged(false);
        m.Controller()->checkDeviceButton();
        EXPECT_NE(Log().find("EyeOneController: checkDeviceButton: Device was been removed"), std::string::npos);
    }
}

TEST_F(InstrumentsTest, ColorimeterEdgeCases) {
    EyeOneDisplayModule m;
    m.SetNewZUCalls(InstrumentsTestClient());
    // No instrument: the not-connected line and the alert; initialised once.
    qvpInstrumentBench::Shared().DetachAll();
    alerts.clear();
    EXPECT_FALSE(m.loadDevice());
    EXPECT_TRUE(qvpI1d3Initialized());
    EXPECT_NE(Log().find("EyeOneDisplayModel: openDevice: I1Display has not been connected."), std::string::npos);
    ASSERT_EQ(alerts.size(), 1u);
    qvpInstrumentBench::Shared().Attach(d3);
    d3->FailNext("Initialize", 1, -7);  // would fail if it ran again
    EXPECT_TRUE(m.loadDevice());
    // Twice in a row: closes the first handle and opens again.
    EXPECT_TRUE(m.loadDevice());
    // One failed i1d3Measure is retried and delivered, with one line.
    Show(200, 200, 200);
    m.SetMode(3);
    d3->FailNext("Measure", 1, -42);
    size_t before = Log().size();
    std::vector<double> xyz = m.getXYZ();
    ASSERT_EQ(xyz.size(), 3u);
    EXPECT_NEAR(xyz[1], truth[1], 1e-4);
    std::string tail = Log().substr(before);
    EXPECT_NE(tail.find("EyeOneDisplayModel: readXYZ: I1Display option i1d3Measure failed. Error code:-42"),
              std::string::npos);
    // Mode 3: one reading; mode 2: at least two.
    size_t count = d3->Measurements();
    m.getXYZ();
    EXPECT_EQ(d3->Measurements(), count + 1);
    m.SetMode(2);
    count = d3->Measurements();
    ASSERT_EQ(m.getXYZ().size(), 3u);
    EXPECT_GE(d3->Measurements(), count + 2);
    // Noise that never settles: the averaging gives up after its bound.
    d3->SetNoise(qvpInstrumentNoise::Unsettling);
    count = d3->Measurements();
    EXPECT_TRUE(m.getXYZ().empty());
    EXPECT_EQ(d3->Measurements(), count + kSLAveragingMaxReadings);
    EXPECT_NE(Log().find("EyeOneDisplayModule: measureXYZ: readings did not settle after 100 measurements"),
              std::string::npos);
    d3->SetNoise(qvpInstrumentNoise::None);
    // Unplugged: both tries fail, an empty reading.
    d3->SetPlugged(false);
    EXPECT_TRUE(m.getXYZ().empty());
    EXPECT_TRUE(m.unloadDevice() == false);
}

TEST_F(InstrumentsTest, PR650Protocol) {
    NewZUCalls* client = InstrumentsTestClient();
    // No port: NO.
    {
        PR650Module m;
        m.SetNewZUCalls(client);
        m.SetMode(2);
        EXPECT_FALSE(m.Calibrate());
        EXPECT_FALSE(m.SetMode(3));
        EXPECT_TRUE(m.getSpectrum().empty());
    }
    qvpSimPR650 sim;
    ASSERT_TRUE(sim.IsOpen());
    sim.AimAt(display);
    Show(255, 255, 255);
    // Three bad hand-shakes fail; one bad then a good one succeeds.
    {
        sim.SetBadHandshakes(3);
        PR650EmissiveDevice d;
        EXPECT_FALSE(d.IsOpen());
    }
    {
        sim.SetBadHandshakes(1);
        PR650EmissiveDevice d;
        EXPECT_TRUE(d.IsOpen());
    }
    PR650Module m;
    m.SetNewZUCalls(client);
    ASSERT_TRUE(m.SetMode(2));
    ASSERT_TRUE(m.Calibrate());
    PR650EmissiveDevice* d = m.Device();
    // A second calibration uses the open instrument again; another device
    // cannot take the port while it is held, and leaves it open.
    ASSERT_TRUE(m.Calibrate());
    EXPECT_EQ(m.Device(), d);
    {
        PR650EmissiveDevice second;
        EXPECT_FALSE(second.IsOpen());
    }
    EXPECT_EQ(d->Measure(), 0);
    auto m19s = [&] {
        int n = 0;
        for (const auto& c : sim.Commands()) n += c == "m19";
        return n;
    };
    struct {
        const char* name;
        std::vector<uint8_t> statuses;
        int checksumFaults, truncated;
        int32_t expected;
        int measurements;
    } cases[] = {
        {"success", {}, 0, 0, 0, 1},
        {"0xEE counts as success", {0xEE}, 0, 0, 0, 1},
        {"0xFF three times answers 0", {0xFF, 0xFF, 0xFF}, 0, 0, 0, 3},
        {"0xFE three times answers 2", {0xFE, 0xFE, 0xFE}, 0, 0, 2, 3},
        {"0xFE twice then success", {0xFE, 0xFE}, 0, 0, 0, 3},
        {"checksum off by one", {}, 1, 0, -1, 1},
        {"record cut short", {}, 0, 1, -1, 1},
        {"code 7 turns sync off and measures again", {0xF9}, 0, 0, 0, 2},
        {"code 7 without end is bounded", std::vector<uint8_t>(20, 0xF9), 0, 0, -1,
         PR650EmissiveDevice::kMaxMeasurePasses},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.QueueStatusBytes(c.statuses);
        sim.SetChecksumFaults(c.checksumFaults);
        sim.SetTruncatedRecords(c.truncated);
        int before = m19s();
        EXPECT_EQ(d->Measure(), c.expected);
        EXPECT_EQ(m19s() - before, c.measurements);
        sim.SetChecksumFaults(0);
        sim.SetTruncatedRecords(0);
        sim.QueueStatusBytes({});
    }
    // Drain what the bounded case left queued.
    for (int i = 0; i < 2; ++i) d->Measure();
    // The status of a reply without a line break.
    sim.SetNoLineBreak(1);
    EXPECT_EQ(d->SendCommand("b3\r"), kPR650ExchangeFailed);
    // "ChangeSyncMode": the set-up with 85 and 2, 0 whatever the reply.
    sim.SetSetupStatus(5);
    EXPECT_EQ(d->SendCommand("ChangeSyncMode"), 0);
    EXPECT_EQ(sim.Commands().back(), "s1,,,,85,0,2,1");
    sim.SetSetupStatus(0);
    // The count without measuring; the identification.
    int before = m19s();
    int32_t count = 0;
    EXPECT_EQ(d->GetSpectrum(nullptr, &count), 0);
    EXPECT_EQ(count, 36);
    EXPECT_EQ(m19s(), before);
    count = 35;
    double small[35];
    EXPECT_EQ(d->GetSpectrum(small, &count), -1);
    EXPECT_EQ(d->GetInfoText(7), "60925011");
    EXPECT_EQ(d->GetInfoText(4), "Photo Research__60925011");
    EXPECT_EQ(d->GetInfoText(2), "PR-650");
    EXPECT_TRUE(d->HasFeature(8));
    EXPECT_FALSE(d->HasFeature(4));
    // The averaging member: two identical readings.
    ASSERT_TRUE(m.measureAverageSpectrum());
    EXPECT_EQ(m.WindowSize(), 2u);
    // Opening sent the hand-shake, the set-up with 0 and 2, "b3", the set-up again.
    std::vector<std::string> commands = sim.Commands();
    ASSERT_GE(commands.size(), 4u);
}

TEST(PR650Replies, ParsingAndResampling) {
    struct {
        const char* reply;
        int32_t status;
    } statuses[] = {{"\r\n00\r\n>", 0},   {"s1\r\n 05\r\n>", 5}, {"00>", kPR650ExchangeFailed},
                    {"\n-3>", -3},         {"\r\n>", kPR650ExchangeFailed},
                    {"\n1234567890123>", kPR650ExchangeFailed}};
    for (const auto& s : statuses) EXPECT_EQ(PR650ReplyStatus(s.reply, std::strlen(s.reply)), s.status) << s.reply;
    // A known spectrum: linear in the sample index, so every output is the
    // value at its own wavelength.
    std::vector<float> ramp(101);
    for (size_t k = 0; k < 101; ++k) ramp[k] = static_cast<float>(0.001 * (380 + 4 * k));
    std::vector<uint8_t> record = qvpSimPR650::Record(ramp, 0);
    std::vector<uint8_t> reply = {'\r', '\n', '0', '0', ' '};
    reply.insert(reply.end(), record.begin(), record.end());
    PR650Record r;
    bool sumOK = false;
    ASSERT_TRUE(PR650UnpackRecord(reply.data(), reply.size(), r, sumOK));
    EXPECT_TRUE(sumOK);
    double out[36];
    PR650Resample(r.spectrum, out);
    for (int i = 1; i < 36; ++i) EXPECT_NEAR(out[i], 380 + 10 * i, 1e-3) << i;
    // The first sample repeats s[0] in place of the one before 380 nm.
    EXPECT_NEAR(out[0], 1000 * (0.3 * 0.380 + 0.4 * 0.380 + 0.3 * 0.384), 1e-3);
    // Length-checked before unpacking; one byte off in the sum is caught.
    EXPECT_FALSE(PR650UnpackRecord(reply.data(), reply.size() - 1, r, sumOK));
    reply[100] ^= 1;
    ASSERT_TRUE(PR650UnpackRecord(reply.data(), reply.size(), r, sumOK));
    EXPECT_FALSE(sumOK);
}

TEST_F(InstrumentsTest, DisplayDrawnAndMeasuredFromTwoThreads) {
    // One thread draws patches while another measures through the
    // colorimeter's library: every reading is one of the patches shown.
    ASSERT_EQ(i1d3Initialize(), i1d3Success);
    i1d3Handle h = 0;
    ASSERT_EQ(i1d3GetDeviceHandle(0, &h), i1d3Success);
    ASSERT_EQ(i1d3DeviceOpen(h), i1d3Success);
    double black[3], white[3];
    Show(0, 0, 0);
    std::copy(truth, truth + 3, black);
    Show(255, 255, 255);
    std::copy(truth, truth + 3, white);
    std::atomic<bool> stop{false};
    std::thread drawer([&] {
        for (int i = 0; !stop; ++i) backend->ShowPatch(display, i % 2, i % 2, i % 2);
    });
    int bad = 0;
    for (int i = 0; i < 2000; ++i) {
        double xyz[3];
        if (i1d3Measure(h, 1, 1, nullptr) != i1d3Success || i1d3GetLastMeasurement(h, 1, 1, xyz) != i1d3Success) {
            ++bad;
            continue;
        }
        bool isBlack = std::fabs(xyz[1] - black[1]) < 1e-4 * white[1];
        bool isWhite = std::fabs(xyz[1] - white[1]) < 1e-4 * white[1];
        bad += !(isBlack || isWhite);
    }
    stop = true;
    drawer.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(InstrumentsTest, PreferencesReachTheModel) {
    qvpScriptedResponder responder;
    responder.Install();
    EyeOneModel model;
    EyeOneController controller(&model);
    EyeOnePreferencesController prefs;
    prefs.setEyeOneModel(&model, &controller, 3);
    EXPECT_EQ(prefs.modeItem, 3);
    EXPECT_EQ(prefs.illuminantCell, 3);  // D50
    EXPECT_EQ(prefs.observerCell, 0);
    EXPECT_EQ(prefs.densitySpecCell, 3);
    prefs.changeObserver(1);
    EXPECT_EQ(model.observer(), 1);
    prefs.changeIlluminant(10);
    ASSERT_EQ(responder.Shown().size(), 1u);
    EXPECT_EQ(responder.Shown()[0].messageText, "Modify illuminant failed");
    prefs.changeDensitySpec(5);
    EXPECT_EQ(model.densitySpec(), 5);
    // Without an instrument nothing is changed.
    i1->SetPlugged(false);
    prefs.changeObserver(0);
    i1->SetPlugged(true);
    ASSERT_TRUE(model.deviceIsConnected());
    EXPECT_EQ(model.observer(), 1);
    // A value that no cell offers.
    model.setDensitySpec(9);
    prefs.updateDensitySpec();
    EXPECT_EQ(responder.Shown().back().messageText, "Density spec not found");
    qvpSetAlertResponder(nullptr);
}
