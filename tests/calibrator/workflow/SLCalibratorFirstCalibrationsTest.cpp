// First calibrations of a display whose native white is bluish and whose
// channels have unequal gammas far from the target's 2.2, on each kind of
// monitor control, with a spectral and a tristimulus instrument, to the
// maximum and to a fixed luminance. Everything is judged on the panel's
// noise-free light and on LittleCMS's reading of the installed profile, not
// on the calibrator's own readings.
#include <lcms2.h>

#include <cmath>

#include "CalibratorWorkflowTestSupport.h"
#include "CocoaDisplayUtilities.h"
#include "NewZUCalls.h"
#include "SLXMonitorIdentity.h"
#include "qvpVendorMonitors.h"

namespace {

struct FirstCalibrationCase {
    const char* name;
    const char* maker;  // EDID maker and model: they choose the monitor control
    const char* model;
    int instrument;     // 1 the i1Pro 3 (spectral), 2 the i1Display 3 (XYZ)
    bool maximum;       // luminance to the maximum, else to 120 cd/m2
};

// CIELab of an XYZ relative to a white, by LittleCMS.
void FirstCalibrationLab(const double xyz[3], const double white[3], double lab[3]) {
    const cmsCIEXYZ w{white[0] / white[1], 1.0, white[2] / white[1]};
    const cmsCIEXYZ c{xyz[0] / white[1], xyz[1] / white[1], xyz[2] / white[1]};
    cmsCIELab out;
    cmsXYZ2Lab(&w, &out, &c);
    lab[0] = out.L;
    lab[1] = out.a;
    lab[2] = out.b;
}

double FirstCalibrationDeltaE(const double a[3], const double b[3]) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The device values of a chart of the calibrator's resources.
std::vector<std::vector<double>> FirstCalibrationChart(const char* name) {
    NewZUCalls calls;
    std::vector<std::vector<double>> devices;
    uint32_t count = 0;
    if (!calls.LoadChart(std::string(QV_CALIBRATOR_RESOURCES) + "/" + name) || !calls.GetNumberOfPatches(count))
        return devices;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<double> d;
        if (calls.GetPatchDeviceValues(i, d)) devices.push_back(d);
    }
    return devices;
}

}  // namespace

// One simulated display of the given maker and model (the EDID chooses the
// monitor control) behind its own EIZO and RIR control libraries, the
// calibrator connected as the main window connects it.
class SLCalibratorOnPanelTest : public CalibratorWorkflowTest {
protected:
    void SetUpPanel(const FirstCalibrationCase& c) {
        qvpSimPanelConfig config;
        config.maker = c.maker;
        config.name = c.model;
        config.serial = "R0000007";
        config.pixelsWide = 320;
        config.pixelsHigh = 200;
        config.panelDepth = 10;
        config.whiteX = 0.3000;
        config.whiteY = 0.3150;
        config.gamma[0] = 2.4;
        config.gamma[1] = 2.1;
        config.gamma[2] = 1.9;
        panel = std::make_shared<qvpSimPanel>(config, clock);
        backend = qvpMakeSimulatedDisplays({panel});
        qvpSetDisplayBackend(backend);
        eizo = std::make_shared<qvpSimEizoMonitor>();
        eizo->panel = panel;
        eizo->serial = config.serial;
        eizo->product = c.model;
        // Gains in steps of 1/512: at 1 % a step of the blue gain moves the
        // white by more than the engine's 0.4 in a*, b*.
        eizo->gainMax = 512;
        eizo->gain[0] = eizo->gain[1] = eizo->gain[2] = 512;
        qvpSetEizoMonitors({eizo});
        rir = std::make_shared<qvpSimRIRMonitor>();
        rir->panel = panel;
        rir->serial = config.serial;
        qvpSetRIRMonitors({rir});
        colorimeter->PlaceOnDisplay(display);
        spectrometer->PlaceOnDisplay(display);
        colorimeter->SetNoise(qvpInstrumentNoise::Low);
        spectrometer->SetNoise(qvpInstrumentNoise::Low);
        InstallProfile(0.0);

        identifier = ConnectSettings(settings);
        settings.changeMeaDevive(c.instrument);
        calibrator.setMeasurementDevice(c.instrument);
        ASSERT_TRUE(settings.setDisplayID(display));
        settings.changeLumMode(c.maximum ? 1 : 2);
        settings.changeTargetY(120.0);
        ASSERT_TRUE(settings.savePrefs());
        ASSERT_TRUE(settings.saveSystemPrefs());
    }
    void TearDown() override {
        qvpSetEizoMonitors({});
        qvpSetRIRMonitors({});
        CalibratorWorkflowTest::TearDown();
    }
    std::string Record(const char* key) {
        qvpPlist record;
        if (!SLXMonInfoControl::sharedMonInfoControl()->loadMonitorData(identifier, record)) return "none";
        const qvpPlist* value = record.Find(key);
        return value ? value->GetString() : "absent";
    }
    // A calibration as the window runs it: the operator moves the
    // spectrophotometer from its calibration plaque to the screen before
    // pressing Continue.
    bool Calibrate() {
        if (!calibrator.slCalibrate()) return false;
        spectrometer->PlaceOnDisplay(display);
        return calibrator.displayAndMeasurePatches();
    }

    SettingController settings;
    std::string identifier;
    std::shared_ptr<qvpSimEizoMonitor> eizo;
    std::shared_ptr<qvpSimRIRMonitor> rir;
};

class SLCalibratorFirstCalibrationsTest : public SLCalibratorOnPanelTest,
                                          public ::testing::WithParamInterface<FirstCalibrationCase> {
protected:
    void SetUp() override {
        SLCalibratorOnPanelTest::SetUp();
        SetUpPanel(GetParam());
    }
};

TEST_P(SLCalibratorFirstCalibrationsTest, ReachesItsTargetsOnTheTruth) {
    const FirstCalibrationCase& c = GetParam();
    ASSERT_TRUE(Calibrate()) << Log();
    ASSERT_EQ(calibrator.lastOutcome(), SLCalibrator::kSucceeded) << Log();

    // The white: the target chromaticity (D50) within the engine's 0.4 in
    // a*, b*, and the luminance within its 0.7 % of the maximum, both with
    // room for the instrument's noise.
    const double one[3] = {1, 1, 1};
    double white[3];
    panel->XYZ(one, white);
    double whiteLab[3];
    const double d50[3] = {96.4202880859375, 100.0, 82.49053955078125};
    const double whiteAt100[3] = {white[0] * 100 / white[1], 100.0, white[2] * 100 / white[1]};
    FirstCalibrationLab(whiteAt100, d50, whiteLab);
    EXPECT_LT(std::hypot(whiteLab[1], whiteLab[2]), 0.6) << whiteLab[1] << " " << whiteLab[2];
    if (c.maximum) {
        const double setting = panel->Brightness();
        panel->SetBrightness(100.0);
        double top[3];
        panel->XYZ(one, top);
        panel->SetBrightness(setting);
        EXPECT_GT(white[1], top[1] * 0.99);
    } else {
        EXPECT_NEAR(white[1], 120.0, 0.012 * panel->Config().maxLuminance);
    }

    // Every grey patch against the calibrated target: the engine's done
    // rule (dE below 0.9, chroma below 1.2) with room for the noise.
    NewZUCalls& engine = *utils->newZUCalls();
    std::vector<double> targetWhite;
    ASSERT_TRUE(engine.ConvertDeviceToXYZTarget({1, 1, 1}, targetWhite));
    const auto greys = FirstCalibrationChart("RGBCGATS27.txt");
    ASSERT_EQ(greys.size(), 27u);
    for (size_t i = 1; i < greys.size(); ++i) {
        std::vector<double> target;
        ASSERT_TRUE(engine.ConvertDeviceToXYZTarget(greys[i], target));
        double truth[3], truthLab[3], targetLab[3];
        panel->XYZ(greys[i].data(), truth);
        FirstCalibrationLab(truth, white, truthLab);
        FirstCalibrationLab(target.data(), targetWhite.data(), targetLab);
        EXPECT_LT(FirstCalibrationDeltaE(truthLab, targetLab), 1.1) << "grey " << i;
        EXPECT_LT(std::hypot(truthLab[1] - targetLab[1], truthLab[2] - targetLab[2]), 1.4) << "grey " << i;
    }

    // The record and the installed profile, read back by LittleCMS.
    EXPECT_EQ(Record("Cali"), "1");
    EXPECT_EQ(Record("Prof"), SLXMonitorFileName(identifier));
    const std::string installed =
        CocoaDisplayUtilities::ProfileFolder() + "/" + SLXMonitorFileName(identifier) + ".icc";
    std::string current;
    ASSERT_TRUE(backend->ProfilePath(display, current));
    EXPECT_EQ(current, installed);
    cmsHPROFILE profile = cmsOpenProfileFromFile(installed.c_str(), "r");
    ASSERT_NE(profile, nullptr);
    const auto* vcgt = static_cast<const cmsToneCurve* const*>(cmsReadTag(profile, cmsSigVcgtTag));
    ASSERT_NE(vcgt, nullptr);
    std::vector<float> table[3];
    ASSERT_TRUE(backend->GetVideoTable(display, table[0], table[1], table[2]));
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(cmsEvalToneCurveFloat(vcgt[k], i / 255.0f), table[k][i], 1.0 / 65535 + 1e-6) << k << " " << i;

    // LittleCMS's prediction of the check chart through the profile's tables
    // and through its matrix and curves alone (the colorants with the media
    // white), each against the truth by the pass/fail rules of a monitor
    // check: max below 4.5, white below 1.5, grey max below 1.8, grey
    // average below 1.5.
    cmsHPROFILE matrix = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(matrix, 2.1);
    cmsSetDeviceClass(matrix, cmsSigDisplayClass);
    cmsSetColorSpace(matrix, cmsSigRgbData);
    cmsSetPCS(matrix, cmsSigXYZData);
    for (cmsTagSignature tag : {cmsSigMediaWhitePointTag, cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                cmsSigBlueColorantTag, cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        void* data = cmsReadTag(profile, tag);
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(cmsWriteTag(matrix, tag, data));
    }
    const auto check = FirstCalibrationChart("RGBCGATS11withCMY.txt");
    ASSERT_EQ(check.size(), 11u);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    for (cmsHPROFILE source : {profile, matrix}) {
        cmsHTRANSFORM toLab = cmsCreateTransform(source, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        ASSERT_NE(toLab, nullptr);
        double largest = 0, greyLargest = 0, greySum = 0;
        int greyCount = 0;
        for (const auto& d : check) {
            double predicted[3], truth[3], truthLab[3];
            cmsDoTransform(toLab, d.data(), predicted, 1);
            panel->XYZ(d.data(), truth);
            FirstCalibrationLab(truth, white, truthLab);
            const double dE = FirstCalibrationDeltaE(predicted, truthLab);
            largest = std::max(largest, dE);
            if (std::fabs(predicted[1]) < 5 && std::fabs(predicted[2]) < 5) {
                greyLargest = std::max(greyLargest, dE);
                greySum += dE;
                ++greyCount;
            }
        }
        cmsDeleteTransform(toLab);
        const char* path = source == profile ? "tables" : "matrix";
        EXPECT_LT(largest, 4.5) << path;
        EXPECT_LT(std::hypot(whiteLab[0] - 100.0, whiteLab[1], whiteLab[2]), 1.5) << path;
        EXPECT_LT(greyLargest, 1.8) << path;
        ASSERT_GT(greyCount, 0);
        EXPECT_LT(greySum / greyCount, 1.5) << path;
    }
    cmsCloseProfile(lab);
    cmsCloseProfile(matrix);
    cmsCloseProfile(profile);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, SLCalibratorFirstCalibrationsTest,
    ::testing::Values(FirstCalibrationCase{"GenericXYZFixed", "QVL", "Qorvel Sim", 2, false},
                      FirstCalibrationCase{"RIRPASpectralMaximum", "RIR", "PA272W", 1, true},
                      FirstCalibrationCase{"RIREAXYZFixed", "RIR", "EA244", 2, false},
                      FirstCalibrationCase{"EizoSpectralMaximum", "ENC", "CG277", 1, true}),
    [](const ::testing::TestParamInfo<FirstCalibrationCase>& info) { return std::string(info.param.name); });

namespace {

// The measurement view, through which a failure is injected at a chosen
// moment of the run.
class FirstCalibrationHookView : public MeasureDataDisplay {
public:
    std::function<void(int)> onMeasured;     // the count of measured colours shown
    std::function<void(int)> onPatchTarget;  // the count of targets below white shown
    std::function<void()> onGrayPass;        // after a grey pass is evaluated
    void setTargetLstar(float value) override {
        if (value < 99.9f && onPatchTarget) onPatchTarget(++targets);
    }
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
    int measured = 0, targets = 0;
};

}  // namespace

class SLCalibratorRestoreTest : public SLCalibratorOnPanelTest {
protected:
    void SetUp() override {
        SLCalibratorOnPanelTest::SetUp();
        SetUpPanel({"RIRPARestore", "RIR", "PA272W", 2, false});
        // The display's profile lies in the profile folder, where a restore
        // installs it, so that its path is unchanged by a restore.
        const std::string installed = CocoaDisplayUtilities::ProfileFolder() + "/display.icc";
        std::filesystem::create_directories(CocoaDisplayUtilities::ProfileFolder());
        std::filesystem::copy_file(profilePath, installed, std::filesystem::copy_options::overwrite_existing);
        profilePath = installed;
        ASSERT_TRUE(backend->SetProfilePath(display, profilePath));
    }
};

// Failures injected into first calibrations of an RIR PA monitor: each puts
// back the display's profile, the graphics card's tables and the monitor's
// own tables exactly as they were, records the monitor as not calibrated and
// ends with its step's message and outcome. The profile failure comes last:
// it fails after the run has counted the monitor as calibrated, so the run
// after it would be a recalibration.
TEST_F(SLCalibratorRestoreTest, FailuresPutTheDisplayAndTheMonitorBack) {
    // The monitor's own tables hold a curve of their own.
    for (auto& t : rir->target) {
        t.resize(rir->targetCount);
        for (uint32_t i = 0; i < rir->targetCount; ++i)
            t[i] = static_cast<uint32_t>(std::lround(std::pow(i / double(rir->targetCount - 1), 1.1) * rir->targetMax));
    }
    rir->target[2][700] += 3;
    const std::vector<uint32_t> monitorTables[3] = {rir->target[0], rir->target[1], rir->target[2]};
    std::vector<float> tables[3];
    ASSERT_TRUE(backend->GetVideoTable(display, tables[0], tables[1], tables[2]));
    const std::string folder = CocoaDisplayUtilities::ProfileFolder();
    FirstCalibrationHookView view;
    calibrator.setDataDisplayView(&view);
    const struct {
        const char* name;
        std::function<void()> inject;
        SLCalibrator::Outcome outcome;
        std::string message;  // the run's last message; empty: none
    } cases[] = {
        {"instrument unplugged",
         [&] {
             view.onMeasured = [&](int n) {
                 if (n == 20) colorimeter->SetPlugged(false);
             };
         },
         SLCalibrator::kFailed, "Error measuring or analyzing initial gray scale for calibration"},
        {"white balance refused", [&] { rir->failures["VIVIZEVEZ_SetVCP 0x1052"] = {1000, 7}; },
         SLCalibrator::kFailed, "MeasureDeltaABWhite failed"},
        {"curves refused",
         [&] {
             // Armed once the white-corrected chart is measured: the next
             // tables are the grey step's calibrated curves.
             view.onPatchTarget = [&](int n) {
                 if (n == 32) rir->failures["VIVIZEVEZ_Set1DTargetGammaTable"] = {1, 7};
             };
         },
         SLCalibrator::kFailed, "Please calibrate again."},
        {"cancel in a grey pass", [&] { view.onGrayPass = [&] { calibrator.requestCancel(); }; },
         SLCalibrator::kCancelled, ""},
        {"profile not writable in its folder",
         [&] {
             // The temporary profile's name is taken by a folder.
             view.onGrayPass = [&] { std::filesystem::create_directories(folder + "/.TempProfile.icc"); };
         },
         SLCalibrator::kFailed,
         "Error creating temporary profile: the profile could not be written to the folder " + folder +
             " (Is a directory)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = FirstCalibrationHookView();
        calibrator.clearCancel();
        colorimeter->SetPlugged(true);
        rir->failures.clear();
        qvpPlist record;
        ASSERT_TRUE(SLXMonInfoControl::sharedMonInfoControl()->loadMonitorData(identifier, record));
        record.Set("Cali", qvpPlist::String("1"));
        ASSERT_TRUE(SLXMonInfoControl::sharedMonInfoControl()->saveMonitorData(record));
        c.inject();
        messages.clear();
        EXPECT_FALSE(Calibrate());
        EXPECT_EQ(calibrator.lastOutcome(), c.outcome);
        EXPECT_EQ(messages.empty() ? std::string() : messages.back(), c.message) << Log();
        EXPECT_EQ(Record("Cali"), "0");
        std::string current;
        ASSERT_TRUE(backend->ProfilePath(display, current));
        EXPECT_EQ(current, profilePath);
        std::vector<float> now[3];
        ASSERT_TRUE(backend->GetVideoTable(display, now[0], now[1], now[2]));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(now[k], tables[k]) << k;
            EXPECT_EQ(rir->target[k], monitorTables[k]) << k;
        }
        std::error_code ignored;
        if (std::filesystem::is_directory(folder + "/.TempProfile.icc", ignored))
            std::filesystem::remove_all(folder + "/.TempProfile.icc", ignored);
    }
    calibrator.clearCancel();
    colorimeter->SetPlugged(true);
}
