// The command-line front's shared declarations: exit statuses, options,
// the terminal's lines, the operator who answers the alerts, the data views
// and the application that runs the commands. Private to calibrator/cli.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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
#include "SettingController.h"
#include "SettingViewController.h"
#include "ViewController.h"
#include "qvpAlert.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpInstruments.h"
#include "qvpPlist.h"
#include "qvpSerial.h"
#include "qvpSimPanel.h"

// Exit statuses.
enum CliExit {
    kCliSucceeded = 0,
    kCliFailed = 1,
    kCliValidationFailed = 2,
    kCliCancelled = 3,
    // The calibration is kept (its profile installed and recorded) but its
    // validation was cancelled: a script must not read it as "nothing
    // changed" (3) nor as a validated calibration (0).
    kCliValidationCancelled = 4,
    kCliUsage = 64,
};

// The usage text (CliOptions.cpp).
extern const char* const kCliUsageText;
// Said when no instrument is attached (CliReport.cpp).
extern const char* const kCliNoInstrument;

// A cancel asked for by a signal, and the calibrator it is passed to
// (CliSignals.cpp).
extern std::atomic<bool> gCliInterrupted;
extern std::atomic<SLCalibrator*> gCliCalibrator;
// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE cancel the run.
void CliInstallSignalHandlers();

struct CliOptions {
    std::string command;
    std::vector<std::string> arguments;
    bool system = false;
    bool haveDisplay = false;
    qvpDisplayID display = 0;
    std::string operatorScript;
    bool yes = false;
    std::string simInstrument;
    qvpInstrumentNoise noise = qvpInstrumentNoise::None;
    uint64_t seed = 1;
    bool haveNoise = false, haveSeed = false;
    bool simLightbox = false;
    bool quiet = false;
};

bool CliParseNumber(const std::string& text, double& value);
bool CliParseOptions(int argc, char** argv, CliOptions& o, std::string& error);

// A path as the report prints it: quoted when it holds blanks or quotes, so
// a name that ends in a blank can be seen and copied.
std::string CliPath(const std::string& path);

std::string CliFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Terminal lines, from any thread.
class CliOutput {
public:
    explicit CliOutput(bool quiet) : quiet_(quiet) {}
    // The terminal's stream; standard output itself may be moved elsewhere.
    void SetStream(FILE* stream) { stream_ = stream; }
    FILE* Stream() const { return stream_; }
    void Line(const std::string& text) {
        if (quiet_) return;
        Report(text);
    }
    // The report is printed even when quiet.
    void Report(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(stream_, "%s\n", text.c_str());
        std::fflush(stream_);
    }
    void Prompt(const char* text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::fputs(text, stream_);
        std::fflush(stream_);
    }

private:
    bool quiet_;
    FILE* stream_ = stdout;
    std::mutex mutex_;
};

// The instrument modules' diagnostic lines go to standard output, the
// application's console: they are moved into a console file beside the work
// logs, and the terminal keeps the front's own lines.
void CliMoveConsole(CliOutput& out);

// A line from the terminal; false at its end or on an interrupt.
bool CliReadTerminalLine(std::string& line);

// The operator: answers the alerts (at the terminal, from a script or with
// the default button) and, on a simulated bench, moves the instrument where
// an alert asks for it.
class CliOperator {
public:
    enum Mode { kDefaultButton, kScript, kTerminal };
    CliOperator(CliOutput& out, Mode mode) : out_(out), mode_(mode) {}

    bool LoadScript(const std::string& path, std::string& error);
    void SetInstrument(std::shared_ptr<qvpSimInstrument> instrument, qvpDisplayID display) {
        instrument_ = std::move(instrument);
        display_ = display;
    }
    void SetOnCancel(std::function<void()> cancel) { onCancel_ = std::move(cancel); }
    // Continue is pressed with the instrument on the measure window.
    // Continue is pressed with the instrument on the measure window.
    void PlaceOnDisplay();
    bool Terminal() const { return mode_ == kTerminal; }
    // The alerts raised from now on are kept, in their order.
    void StartCollecting() {
        std::lock_guard<std::mutex> lock(mutex_);
        collected_.clear();
    }
    std::vector<std::string> Collected() {
        std::lock_guard<std::mutex> lock(mutex_);
        return collected_;
    }


    int Answer(const qvpAlert& alert);

private:
    int Choice(const qvpAlert& alert, const std::string& line, bool& cancel, bool* unknown = nullptr);
    void Hands(const std::string& text);

    CliOutput& out_;
    Mode mode_;
    std::vector<std::string> script_;
    size_t next_ = 0;
    std::shared_ptr<qvpSimInstrument> instrument_;
    qvpDisplayID display_ = 0;
    std::function<void()> onCancel_;
    std::mutex mutex_;
    std::vector<std::string> collected_;
};

// The data views, which also print each reading with the task's progress.
template <class View>
class CliLabView : public View {
public:
    CliLabView(CliOutput& out, std::function<std::string()> counter) : out_(out), counter_(std::move(counter)) {}
    void setMeasuredLstar(float v) override {
        View::setMeasuredLstar(v);
        lab_[0] = v;
    }
    void setMeasuredAstar(float v) override {
        View::setMeasuredAstar(v);
        lab_[1] = v;
    }
    void setMeasuredBstar(float v) override {
        View::setMeasuredBstar(v);
        out_.Line(CliFormat("Reading %s: L* %.2f a* %.2f b* %.2f", counter_().c_str(), lab_[0], lab_[1], v));
    }

protected:
    CliOutput& out_;
    std::function<std::string()> counter_;

private:
    double lab_[2] = {0, 0};
};

class CliCalView : public CliLabView<MeasureCalDataViewController> {
public:
    using CliLabView::CliLabView;
    void setAverageGrayError(float v) override {
        MeasureCalDataViewController::setAverageGrayError(v);
        out_.Line(CliFormat("Grey pass: average deltaE %.2f", v));
    }
    void setMeasuredLuminance(float v) override {
        MeasureCalDataViewController::setMeasuredLuminance(v);
        out_.Line(CliFormat("Reading %s: luminance %.2f cd/m2", counter_().c_str(), v));
    }
};

using CliPasView = CliLabView<MeasurePasDataViewController>;

// The application: the objects of the main window's layout, connected as the
// layout connects them, with the simulated bench when asked for. Its set-up
// is in CliSetUp.cpp, the calibrate and check commands in CliCalibrate.cpp,
// the settings commands in CliSettings.cpp, the lightbox commands in
// CliLightbox.cpp, the display's lock in CliSignals.cpp and the closing
// report in CliReport.cpp.
class CliApplication {
public:
    CliApplication(const CliOptions& options, CliOutput& out, CliOperator& op);
    ~CliApplication();

    // Whether the set-up failed on what the user gave (exit 64).
    bool UsageError() const { return usageError_; }

    // readOnly: a command that changes nothing (settings show): no store is
    // made or written and no lock is taken. Otherwise the display's lock is
    // taken before anything is written. judged: the command judges or shows
    // the display's profile, so a calibrated profile that cannot be read
    // fails it.
    bool SetUp(std::string& error, bool readOnly, bool judged);

    int Calibrate();
    int Check();
    // The system check runs through the main-thread run, the run that
    // prepares it (targets, server image, chart to show).
    int SystemCheck();
    int Settings();
    int Lightbox();

    // The reason of a failure: the last message or the first alert of the
    // step, else that the instrument gave no reading.
    std::string FailureReason();
    // Said when no instrument is attached at all.
    std::string NoInstrumentHint() const;

    static int Usage(const std::string& why);

private:
    // Set-up (CliSetUp.cpp).
    void SetUpBench();
    // The identifier of a display's monitor, found without writing anything.
    static std::string MonitorIdentifier(qvpDisplayID display);
    bool RestoreInstalledProfile(std::string& error, bool judged);
    void SaveDisplayState();
    int RunInstrument() const;

    // The display's lock (CliSignals.cpp).
    bool LockDisplay(std::string& error);

    // Running a work mode (CliCalibrate.cpp).
    void StartClocks();
    size_t Readings() const;
    std::string ProgressText();
    void PressContinue();
    void Cancel();
    int RunWorkerTask(int64_t mode);
    int CheckStatus(int result);

    // The closing report (CliReport.cpp).
    static std::string Rule(const char* name, double value, double limit, bool applies);
    void Report(const char* task, int status, bool calibration);

    // The settings files and commands (CliSettings.cpp).
    static const char* InstrumentName(int index);
    static std::string StoreText(const qvpPlist& dictionary, const char* key, const std::string& missing);
    static bool ReadStore(const std::string& path, qvpPlist& dictionary, std::string& error);
    bool ReadRecord(qvpPlist& record, std::string& error) const;
    bool ReadSystemSettings(std::map<std::string, std::string>& values, std::string& error) const;
    bool ReadDisplaySettings(std::vector<std::pair<std::string, std::string>>& values, std::string& error) const;
    int ShowSettings();
    bool WithSettingView(const std::function<bool()>& change);
    static std::string StoreFailure(const std::string& otherwise);
    int SettingRefused(const std::string& what, const std::string& reason);
    int SetSetting(const std::string& key, const std::string& value);
    int WhiteOffset(const std::string& aText, const std::string& bText);
    bool KeepDisplay(std::string& error);

    const CliOptions& options_;
    CliOutput& out_;
    CliOperator& operator_;
    qvpDisplayID display_ = 0;
    std::shared_ptr<qvpManualClock> clock_;
    std::shared_ptr<qvpSimInstrument> instrument_;
    std::unique_ptr<qvpSimLightbox> lightbox_;
    std::unique_ptr<SLUtils2> utils_;
    EyeOneModule eyeOne_;
    EyeOne3Module eyeOne3_;
    EyeOneDisplayModule eyeOneDisplay_;
    PR650Module pr650_;
    std::unique_ptr<MeasurementDeviceController> devices_;
    MonitorController monitors_;
    SLCalibrator calibrator_;
    SettingController settings_;
    SettingViewController settingView_;
    ImageDisplayViewController image_;
    InstructionViewController instructions_;
    CliCalView calView_;
    CliPasView pasView_;
    ViewController window_;
    std::vector<int> observers_;
    std::string lastMessage_;
    std::atomic<bool> cancelAsked_{false};
    bool cancelSent_ = false;
    int lockFd_ = -1;  // the display's lock, released when the process ends
    bool usageError_ = false;
    std::chrono::steady_clock::time_point wallStart_ = std::chrono::steady_clock::now();
    double simStart_ = 0;
    size_t readingsStart_ = 0;
};
