// A first calibration of a simulated display end to end, judged on the
// simulator's noise-free light, and the restore after injected failures.
#include <sys/stat.h>
#include <lcms2.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "CalibratorWorkflowTestSupport.h"
#include "CocoaDisplayUtilities.h"
#include "NewZUCalls.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"

namespace {
void RunTestLab(const double xyz[3], const double white[3], double lab[3]) {
    cmsCIEXYZ w{white[0] / white[1], 1.0, white[2] / white[1]};
    cmsCIEXYZ c{xyz[0] / white[1], xyz[1] / white[1], xyz[2] / white[1]};
    cmsCIELab out;
    cmsXYZ2Lab(&w, &out, &c);
    lab[0] = out.L;
    lab[1] = out.a;
    lab[2] = out.b;
}
}  // namespace

// A panel with a bluish native white, the simulator's own lit black and
// flare, and a 10-bit path after the video table as proofing displays have.
class SLCalibratorRunTest : public CalibratorWorkflowTest {
protected:
    void SetUp() override {
        CalibratorWorkflowTest::SetUp();
        qvpSimPanelConfig c;
        c.pixelsWide = 320;
        c.pixelsHigh = 200;
        c.panelDepth = 10;
        c.whiteX = 0.3000;
        c.whiteY = 0.3150;
        c.gamma[0] = 2.2;
        c.gamma[1] = 2.2;
        c.gamma[2] = 2.2;
        panel = std::make_shared<qvpSimPanel>(c, clock);
        backend = qvpMakeSimulatedDisplays({panel});
        qvpSetDisplayBackend(backend);
        colorimeter->PlaceOnDisplay(display);
        spectrometer->PlaceOnDisplay(display);
        colorimeter->SetNoise(qvpInstrumentNoise::Low);
        // The display's profile lies outside the profile folder, where the
        // user keeps another profile of the same name.
        InstallProfile(0.0);
        std::filesystem::create_directories(CocoaDisplayUtilities::ProfileFolder());
        std::ofstream(UsersOwnProfile()) << "the user's own profile";

        identifier = ConnectSettings(settings);
        ASSERT_FALSE(identifier.empty());
        // The i1Display 3 on the display.
        settings.changeMeaDevive(2);
        ASSERT_TRUE(settings.saveSystemPrefs());
        calibrator.setMeasurementDevice(2);
        ASSERT_TRUE(settings.setDisplayID(display));
        settings.changeLumMode(2);
        settings.changeTargetY(120.0);
        ASSERT_TRUE(settings.savePrefs());
        ASSERT_TRUE(settings.saveSystemPrefs());
    }
    std::string Record(const char* key) {
        qvpPlist record;
        if (!SLXMonInfoControl::sharedMonInfoControl()->loadMonitorData(identifier, record)) return "none";
        const qvpPlist* value = record.Find(key);
        return value ? value->GetString() : "absent";
    }
    void SetRecordCali(const char* value) {
        qvpPlist record;
        ASSERT_TRUE(SLXMonInfoControl::sharedMonInfoControl()->loadMonitorData(identifier, record));
        record.Set("Cali", qvpPlist::String(value));
        ASSERT_TRUE(SLXMonInfoControl::sharedMonInfoControl()->saveMonitorData(record));
    }
    bool Calibrate() {
        if (!calibrator.slCalibrate()) return false;
        return calibrator.displayAndMeasurePatches();
    }
    static std::string UsersOwnProfile() { return CocoaDisplayUtilities::ProfileFolder() + "/display.icc"; }
    static std::string TempProfile() { return CocoaDisplayUtilities::ProfileFolder() + "/.TempProfile.icc"; }
    static std::string Contents(const std::string& path) {
        std::stringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }
    SettingController settings;
    std::string identifier;
};

TEST_F(SLCalibratorRunTest, FirstCalibrationReachesTheTargetsOnTheTruth) {
    const size_t before = colorimeter->Measurements();
    ASSERT_TRUE(Calibrate()) << Log();
    EXPECT_EQ(calibrator.lastOutcome(), SLCalibrator::kSucceeded) << Log();
    EXPECT_FALSE(std::filesystem::exists(TempProfile()));
    EXPECT_EQ(Contents(UsersOwnProfile()), "the user's own profile");
    std::printf("First calibration: %zu readings, %.0f simulated seconds\n", colorimeter->Measurements() - before,
                clock->Now());

    // The white on the truth: D50 chromaticity and 120 cd/m2.
    double rgb[3] = {1, 1, 1}, white[3];
    panel->XYZ(rgb, white);
    const double sum = white[0] + white[1] + white[2];
    EXPECT_NEAR(white[0] / sum, 0.3457, 0.003);
    EXPECT_NEAR(white[1] / sum, 0.3585, 0.003);
    EXPECT_NEAR(white[1], 120.0, 120.0 * 0.02);

    // The loaded tables agreed with the new profile's curves, and the
    // validation passed.
    EXPECT_EQ(Count(Log(), "Different Video Curve."), 0u);
    EXPECT_EQ(Count(Log(), "Validation failed."), 0u);

    // The record and the installed profile.
    EXPECT_EQ(Record("Cali"), "1");
    EXPECT_EQ(Record("Prof"), SLXMonitorFileName(identifier));
    const std::string installed = CocoaDisplayUtilities::ProfileFolder() + "/" + SLXMonitorFileName(identifier) + ".icc";
    std::string current;
    ASSERT_TRUE(backend->ProfilePath(display, current));
    EXPECT_EQ(current, installed);
    cmsHPROFILE profile = cmsOpenProfileFromFile(installed.c_str(), "r");
    ASSERT_NE(profile, nullptr);
    // Its video-card gamma equals the loaded tables.
    const cmsToneCurve** vcgt = static_cast<const cmsToneCurve**>(cmsReadTag(profile, cmsSigVcgtTag));
    ASSERT_NE(vcgt, nullptr);
    std::vector<float> table[3];
    ASSERT_TRUE(backend->GetVideoTable(display, table[0], table[1], table[2]));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(cmsEvalToneCurveFloat(vcgt[c], i / 255.0f), table[c][i], 1.0 / 65535 + 1e-6) << c << " " << i;

    // The curve check takes a difference within 1/65535, not beyond.
    std::vector<float> shifted[3] = {table[0], table[1], table[2]};
    shifted[2][100] += 0.5f / 65535.0f;
    ASSERT_TRUE(backend->SetVideoTable(display, shifted[0], shifted[1], shifted[2]));
    EXPECT_TRUE(calibrator.checkVideoCurve());
    shifted[2][100] += 3.0f / 65535.0f;
    ASSERT_TRUE(backend->SetVideoTable(display, shifted[0], shifted[1], shifted[2]));
    EXPECT_FALSE(calibrator.checkVideoCurve());
    EXPECT_EQ(Count(Log(), "Got Different VideoTable Value"), 1u);

    // LittleCMS's prediction of the grey ramp against the truth.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(profile, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(toLab, nullptr);
    double worst = 0;
    for (int v : {32, 64, 128, 191, 255}) {
        double in[3] = {v / 255.0, v / 255.0, v / 255.0}, predicted[3], truth[3], truthLab[3];
        cmsDoTransform(toLab, in, predicted, 1);
        panel->XYZ(in, truth);
        RunTestLab(truth, white, truthLab);
        worst = std::max(worst, std::sqrt(std::pow(predicted[0] - truthLab[0], 2) +
                                          std::pow(predicted[1] - truthLab[1], 2) +
                                          std::pow(predicted[2] - truthLab[2], 2)));
    }
    EXPECT_LT(worst, 1.8);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(profile);
}

// The data view, through which a failure is injected at a chosen moment of
// the run.
class SLCalibratorHookView : public MeasureDataDisplay {
public:
    std::function<void()> onGrayPass;  // after a grey pass is evaluated
    std::function<void(int)> onMeasured;  // the count of measured colours shown
    void setTargetLstar(float) override {}
    void setTargetAstar(float) override {}
    void setTargetBstar(float) override {}
    void setMeasuredLstar(float) override {
        if (onMeasured) onMeasured(++measured);
    }
    void setMeasuredAstar(float) override {}
    void setMeasuredBstar(float) override {}
    void setMaxGrayError(float) override {}
    void setAverageGrayError(float) override {
        if (onGrayPass) onGrayPass();
    }
    int measured = 0;
};

namespace {
// A manual clock that tells each wait to a test.
class SLCalibratorHookClock : public qvpManualClock {
public:
    using qvpManualClock::qvpManualClock;
    void Sleep(double seconds) override {
        qvpManualClock::Sleep(seconds);
        if (onSleep) onSleep();
    }
    std::function<void()> onSleep;
};
}  // namespace

// Each failure and cancel puts the display back on its own profile path, its
// video tables and its brightness, leaves the user's files alone and no
// temporary profile behind.
TEST_F(SLCalibratorRunTest, FailuresRestoreTheDisplay) {
    std::vector<float> tables[3];
    ASSERT_TRUE(backend->GetVideoTable(display, tables[0], tables[1], tables[2]));
    const double brightness = panel->Brightness();
    auto hookClock = std::make_shared<SLCalibratorHookClock>(clock->Now());
    qvpSetClock(hookClock);
    const std::string finalProfile =
        CocoaDisplayUtilities::ProfileFolder() + "/" + SLXMonitorFileName(identifier) + ".icc";
    SLCalibratorHookView view;
    calibrator.setDataDisplayView(&view);
    const std::string recordLock = SLXSettingsStorePath(0) + ".lock";
    const struct {
        const char* name;
        std::function<void(SLCalibratorHookView&)> inject;
        SLCalibrator::Outcome outcome;
        std::string message;  // the run's last message; empty: none
        std::string cali = "0";  // the record's "Cali" afterwards
    } cases[] = {
        {"instrument unplugged",
         [this](SLCalibratorHookView& v) {
             v.onMeasured = [this](int n) {
                 if (n == 20) colorimeter->SetPlugged(false);
             };
         },
         SLCalibrator::kFailed, "Error measuring or analyzing initial gray scale for calibration"},
        {"cancel in a grey pass",
         [this](SLCalibratorHookView& v) { v.onGrayPass = [this] { calibrator.requestCancel(); }; },
         SLCalibrator::kCancelled, ""},
        {"display refuses the new profile",
         [this](SLCalibratorHookView& v) {
             v.onGrayPass = [this] { qvpSimulatedDisplaysRefuseProfiles(*backend, true); };
         },
         SLCalibrator::kFailed, "Error creating temporary profile"},
        {"cancel once the temporary profile is in force",
         [&](SLCalibratorHookView&) {
             hookClock->onSleep = [&] {
                 std::string current;
                 if (!backend->ProfilePath(display, current) || current != TempProfile()) return;
                 // The bridging profile is hidden and its owner's alone.
                 struct stat info;
                 EXPECT_EQ(::stat(current.c_str(), &info), 0);
                 EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
                 calibrator.requestCancel();
             };
         },
         // The cancel itself shows nothing: the last message is the grey
         // step's model check of this recalibration.
         SLCalibrator::kCancelled, "Monitor Proofing System still accurate"},
        {"the calibration cannot be recorded",
         [&](SLCalibratorHookView&) {
             // The record's store takes no lock once the new profile is in force.
             hookClock->onSleep = [&] {
                 std::string current;
                 if (!backend->ProfilePath(display, current) || current != finalProfile) return;
                 std::filesystem::remove(recordLock);
                 std::filesystem::create_directories(recordLock);
             };
         },
         SLCalibrator::kFailed,
         "The calibration could not be recorded: cannot lock " + recordLock +
             " (Is a directory); the display was put back as it was.",
         "1"},
        {"final profile cannot be written",
         [&](SLCalibratorHookView&) { std::filesystem::create_directories(finalProfile + "/taken"); },
         SLCalibrator::kFailed,
         "Fail to create or set ICC profile: the profile could not be written to the folder " +
             CocoaDisplayUtilities::ProfileFolder() + " (Is a directory)."},
    };
    for (const auto& c : cases) {
        view = SLCalibratorHookView();
        hookClock->onSleep = nullptr;
        calibrator.clearCancel();
        colorimeter->SetPlugged(true);
        SetRecordCali("1");
        c.inject(view);
        messages.clear();
        EXPECT_FALSE(Calibrate()) << c.name;
        EXPECT_EQ(calibrator.lastOutcome(), c.outcome) << c.name;
        EXPECT_EQ(messages.empty() ? std::string() : messages.back(), c.message) << c.name;
        if (std::filesystem::is_directory(recordLock)) std::filesystem::remove(recordLock);
        EXPECT_EQ(Record("Cali"), c.cali) << c.name;
        // A profile never recorded is not left behind.
        if (c.cali == "1") { EXPECT_FALSE(std::filesystem::exists(finalProfile)) << c.name; }
        std::string current;
        ASSERT_TRUE(backend->ProfilePath(display, current));
        EXPECT_EQ(current, profilePath) << c.name;
        std::vector<float> now[3];
        ASSERT_TRUE(backend->GetVideoTable(display, now[0], now[1], now[2]));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(now[k], tables[k]) << c.name;
        EXPECT_EQ(panel->Brightness(), brightness) << c.name;
        EXPECT_FALSE(std::filesystem::exists(TempProfile())) << c.name;
        EXPECT_EQ(Contents(UsersOwnProfile()), "the user's own profile") << c.name;
        qvpSimulatedDisplaysRefuseProfiles(*backend, false);
        std::filesystem::remove_all(finalProfile);
    }
    hookClock->onSleep = nullptr;
    qvpSetClock(clock);
    calibrator.clearCancel();
    colorimeter->SetPlugged(true);
}

// Once the new profile is installed and recorded, the calibration is kept:
// a profile that cannot be read back for the validation leaves it kept with
// its validation not done, never a failure that stored nothing. Before the
// record, what the calibration set in the display is kept with it; a
// display whose state cannot be kept is put back and not recorded.
TEST_F(SLCalibratorRunTest, TheRecordFollowsTheDisplayAndAKeptCalibrationIsNotAFailure) {
    auto hookClock = std::make_shared<SLCalibratorHookClock>(clock->Now());
    qvpSetClock(hookClock);
    const std::string finalProfile =
        CocoaDisplayUtilities::ProfileFolder() + "/" + SLXMonitorFileName(identifier) + ".icc";
    bool damaged = false;
    hookClock->onSleep = [&] {
        std::string current;
        if (damaged || !backend->ProfilePath(display, current) || current != finalProfile || Record("Cali") != "1")
            return;
        std::ofstream(finalProfile, std::ios::trunc) << "no profile";
        damaged = true;
    };
    messages.clear();
    EXPECT_FALSE(Calibrate());
    hookClock->onSleep = nullptr;
    EXPECT_TRUE(damaged) << Log();
    EXPECT_EQ(calibrator.lastOutcome(), SLCalibrator::kValidationNotDone) << Log();
    EXPECT_EQ(Record("Cali"), "1");
    std::string current;
    ASSERT_TRUE(backend->ProfilePath(display, current));
    EXPECT_EQ(current, finalProfile);

    // The same panel, its state kept in a file whose folder is no folder.
    const std::string notAFolder = Home() + "/run-test-not-a-folder";
    std::ofstream(notAFolder) << "a file";
    qvpSimPanelConfig config = panel->Config();
    config.stateFile = notAFolder + "/state.plist";
    panel = std::make_shared<qvpSimPanel>(config, hookClock);
    backend = qvpMakeSimulatedDisplays({panel});
    qvpSetDisplayBackend(backend);
    colorimeter->PlaceOnDisplay(display);
    ASSERT_TRUE(backend->SetProfilePath(display, profilePath));
    SetRecordCali("0");
    std::filesystem::remove(finalProfile);
    messages.clear();
    EXPECT_FALSE(Calibrate());
    EXPECT_EQ(calibrator.lastOutcome(), SLCalibrator::kFailed);
    EXPECT_EQ(Record("Cali"), "0");
    EXPECT_FALSE(std::filesystem::exists(finalProfile));
    ASSERT_TRUE(backend->ProfilePath(display, current));
    EXPECT_EQ(current, profilePath);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("The display's state could not be kept (" + config.stateFile), std::string::npos)
        << messages.back();
    std::filesystem::remove(notAFolder);
    qvpSetClock(clock);
}

TEST_F(SLCalibratorRunTest, RecalibrationEndsAtTheModelCheckAndAnAgedPanelMustStartOver) {
    ASSERT_TRUE(Calibrate()) << Log();
    ASSERT_EQ(calibrator.lastOutcome(), SLCalibrator::kSucceeded);
    // From the stored data: the model check passes and no grey pass runs.
    const size_t passes = Count(Log(), "Display and measure patches Start.");
    messages.clear();
    ASSERT_TRUE(Calibrate()) << Log();
    EXPECT_EQ(calibrator.lastOutcome(), SLCalibrator::kSucceeded);
    EXPECT_EQ(Count(Log(), "Display and measure patches Start."), passes);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Monitor Proofing System still accurate"), messages.end());

    // The panel's red emitter has aged towards orange: the chromatic colours
    // leave the model and the monitor must be calibrated from the start.
    qvpSimPanelConfig aged = panel->Config();
    aged.peak[0] = 600.0;
    panel = std::make_shared<qvpSimPanel>(aged, clock);
    backend = qvpMakeSimulatedDisplays({panel});
    qvpSetDisplayBackend(backend);
    colorimeter->PlaceOnDisplay(display);
    ASSERT_TRUE(backend->SetProfilePath(display, CocoaDisplayUtilities::ProfileFolder() + "/" +
                                                     SLXMonitorFileName(identifier) + ".icc"));
    alerts.clear();
    EXPECT_FALSE(Calibrate());
    EXPECT_NE(std::find(alerts.begin(), alerts.end(), "Please calibrate again - must compensate for monitor aging"),
              alerts.end())
        << Log();
    EXPECT_EQ(Record("Cali"), "0");
}
