// A scratch home with one simulated display (its own ICC profile made with
// LittleCMS from the panel's physics), an i1Display 3 on the display, and
// the calibrator's objects connected as the main window's layout connects
// them. The operator answers every alert and keeps what was shown.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EyeOneDisplayModule.h"
#include "EyeOneModule.h"
#include "ImageDisplayViewController.h"
#include "InstructionViewController.h"
#include "MeasureCalDataViewController.h"
#include "MeasurePasDataViewController.h"
#include "MeasurementDeviceController.h"
#include "MonitorController.h"
#include "PR650Module.h"
#include "SLCalibrator.h"
#include "SLUtils2.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "SettingController.h"
#include "SettingViewController.h"
#include "ViewController.h"
#include "qvpAlert.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpInstruments.h"
#include "qvpNotificationCenter.h"
#include "qvpPaths.h"
#include "qvpSimPanel.h"
#include "qvTestTempFolder.h"

class CalibratorWorkflowTest : public ::testing::Test {
protected:
    // The panel: D50 native white, pure power-law channels, no flare, so a
    // matrix/TRC profile describes it exactly.
    static qvpSimPanelConfig PanelConfig() {
        qvpSimPanelConfig c;
        c.whiteX = 0.3457;
        c.whiteY = 0.3585;
        for (int i = 0; i < 3; ++i) c.blackOffset[i] = 0.0;
        c.flare = 0.0;
        c.pixelsWide = 320;
        c.pixelsHigh = 200;
        return c;
    }

    // One home for every test of the program (the monitor-information store
    // is one per process and keeps its path), emptied after each test and
    // removed when the program ends.
    static const std::string& Home() {
        // Kept until the process ends, so the exit handler can still read it.
        static const std::string* const home = [] {
            std::string pattern = qvTestTempPattern("qvwftest.XXXXXX");
            auto* made = new std::string(::mkdtemp(pattern.data()) ? pattern : "");
            std::atexit([] {
                std::error_code ignored;
                if (!Home().empty()) std::filesystem::remove_all(Home(), ignored);
            });
            return made;
        }();
        return *home;
    }

    // Connects settings to the calibrator, the monitors and the utilities as
    // the main window does; returns the main monitor's identifier.
    std::string ConnectSettings(SettingController& settings) {
        settings.setCalibrator(&calibrator);
        settings.setMonitorController(&monitors);
        settings.setSLUtils(utils.get());
        calibrator.setSettingController(&settings);
        settings.awakeFromNib();
        return monitors.monitorIDString();
    }

    void SetUp() override {
        root = Home();
        ::setenv("HOME", root.c_str(), 1);
        SLXSettingsFolder();
        // Log() reads what this test adds to the work logs.
        {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(SLXLogFolder(), ignored))
                if (entry.is_regular_file(ignored)) logStart[entry.path().string()] = entry.file_size(ignored);
        }
        SLWorkLogger::sharedLogger()->setType(1);
        ::setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        qvpSetApplicationResources(QV_CALIBRATOR_RESOURCES);
        clock = std::make_shared<qvpManualClock>();
        qvpSetClock(clock);
        panel = std::make_shared<qvpSimPanel>(PanelConfig(), clock);
        backend = qvpMakeSimulatedDisplays({panel});
        qvpSetDisplayBackend(backend);
        display = 1;
        colorimeter = std::make_shared<qvpSimInstrument>(qvpInstrumentKind::I1Display3, "D3-1", 9);
        colorimeter->PlaceOnDisplay(display);
        qvpInstrumentBench::Shared().Attach(colorimeter);
        spectrometer = std::make_shared<qvpSimInstrument>(qvpInstrumentKind::I1Pro3, "I3-1", 8);
        spectrometer->PlaceOnDisplay(display);
        qvpInstrumentBench::Shared().Attach(spectrometer);
        InstallProfile(0.0);

        operatorAnswers.Install();
        alertToken = qvpNotificationCenter::DefaultCenter().AddObserver(
            "showAlert", [this](const std::string&, const qvpUserInfo& info) {
                auto it = info.find("AlertStr");
                alerts.push_back(it == info.end() ? "" : it->second);
                // The operator moves the spectrophotometer where asked.
                if (alerts.back() == "Place Device on Calibration Plaque and Press OK") spectrometer->PlaceOnPlaque();
                if (alerts.back() == "Place device on RGB white of display and hit OK")
                    spectrometer->PlaceOnDisplay(display);
            });
        messageToken = qvpNotificationCenter::DefaultCenter().AddObserver(
            "showMessage", [this](const std::string&, const qvpUserInfo& info) {
                auto it = info.find("MsgStr");
                messages.push_back(it == info.end() ? "" : it->second);
            });

        utils = SLUtils2::Create();
        ASSERT_TRUE(utils);
        devices = std::make_unique<MeasurementDeviceController>(&eyeOne, &pr650, &eyeOneDisplay, &eyeOne3);
        calibrator.setSLUtils(utils.get());
        calibrator.setMeasurementDeviceController(devices.get());
        calibrator.setMonitorController(&monitors);
        calibrator.setMeasurementDevice(2);  // the i1Display 3
        ASSERT_TRUE(calibrator.init());
        image.setTargetDisplay(display);
        window.setCalibrator(&calibrator);
        window.setImageDisplayViewController(&image);
        window.setInstructionViewController(&instructions);
        window.setMeasureCalDataViewController(&calView);
        window.setMeasurePasDataViewController(&pasView);
        window.setWindowSize(200, 150);
        window.awakeFromNib();
        calibrator.setViewController(&window);
        calibrator.setDataDisplayView(&pasView);
    }

    void TearDown() override {
        qvpNotificationCenter::DefaultCenter().RemoveObserver(alertToken);
        qvpNotificationCenter::DefaultCenter().RemoveObserver(messageToken);
        qvpSetAlertResponder(nullptr);
        qvpInstrumentBench::Shared().DetachAll();
        i1d3Destroy();
        qvpSetDisplayBackend(nullptr);
        qvpSetClock(nullptr);
        ::unsetenv("XDG_DATA_HOME");
        qvpSetApplicationResources("");
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

    // A matrix/TRC profile of the panel, its primaries' chromaticities moved
    // towards the white by the given fraction (0: the panel's own), made the
    // display's current profile.
    void InstallProfile(double desaturation) {
        cmsCIExyY white{panel->Config().whiteX, panel->Config().whiteY, 1.0};
        cmsCIExyYTRIPLE primaries;
        cmsCIExyY* p[3] = {&primaries.Red, &primaries.Green, &primaries.Blue};
        for (int c = 0; c < 3; ++c) {
            double rgb[3] = {0, 0, 0}, xyz[3];
            rgb[c] = 1.0;
            panel->XYZ(rgb, xyz);
            const double sum = xyz[0] + xyz[1] + xyz[2];
            p[c]->x = xyz[0] / sum + (white.x - xyz[0] / sum) * desaturation;
            p[c]->y = xyz[1] / sum + (white.y - xyz[1] / sum) * desaturation;
            p[c]->Y = 1.0;
        }
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, panel->Config().gamma[0]);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        profilePath = root + "/display.icc";
        ASSERT_TRUE(profile && cmsSaveProfileToFile(profile, profilePath.c_str()));
        cmsCloseProfile(profile);
        cmsFreeToneCurve(gamma);
        ASSERT_TRUE(backend->SetProfilePath(display, profilePath));
    }

    // A power law on one channel of the display's video table.
    void SetChannelExponent(int channel, double exponent) {
        std::vector<float> t[3];
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                t[c].push_back(static_cast<float>(c == channel ? std::pow(i / 255.0, exponent) : i / 255.0));
        ASSERT_TRUE(backend->SetVideoTable(display, t[0], t[1], t[2]));
    }

    // Every work-log line of the test, file by file.
    std::string Log() {
        std::vector<std::string> files;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(SLXLogFolder(), ignored))
            if (entry.is_regular_file(ignored)) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& file : files) {
            // Read in blocks: a character at a time is slow in these builds.
            std::ifstream in(file);
            std::ostringstream read;
            if (in) read << in.rdbuf();
            const std::string all = std::move(read).str();
            auto start = logStart.find(file);
            const size_t from = start == logStart.end() ? 0 : std::min<size_t>(start->second, all.size());
            text += all.substr(from);
        }
        return text;
    }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::string root, profilePath;
    std::map<std::string, uintmax_t> logStart;
    std::shared_ptr<qvpManualClock> clock;
    std::shared_ptr<qvpSimPanel> panel;
    std::shared_ptr<qvpDisplayBackend> backend;
    qvpDisplayID display = 0;
    std::shared_ptr<qvpSimInstrument> colorimeter, spectrometer;
    qvpScriptedResponder operatorAnswers;
    std::vector<std::string> alerts, messages;
    int alertToken = 0, messageToken = 0;

    std::unique_ptr<SLUtils2> utils;
    EyeOneModule eyeOne;
    EyeOne3Module eyeOne3;
    EyeOneDisplayModule eyeOneDisplay;
    PR650Module pr650;
    std::unique_ptr<MeasurementDeviceController> devices;
    MonitorController monitors;
    SLCalibrator calibrator;
    ImageDisplayViewController image;
    InstructionViewController instructions;
    MeasureCalDataViewController calView;
    MeasurePasDataViewController pasView;
    ViewController window;
};
