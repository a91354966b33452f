// qorvel-calibrate: the calibrator's command-line front. The main window's
// controller (ViewController) runs the work modes exactly as the window
// does; its views, notifications and alerts become terminal lines, its
// buttons (Go, Continue, Cancel, the result confirmation) are pressed by this
// program, and the alerts are answered at the terminal or by a scripted
// operator. A simulated bench (instruments, lightbox, clock) stands in for
// the hardware when the displays are simulated.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CocoaDisplayUtilities.h"
#include "EyeOneDisplayModule.h"
#include "EyeOneModule.h"
#include "ImageDisplayViewController.h"
#include "InstructionViewController.h"
#include "LightboxController.h"
#include "MeasureCalDataViewController.h"
#include "MeasurePasDataViewController.h"
#include "MeasurementDeviceController.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "PR650Module.h"
#include "SLCalibrator.h"
#include "SLNumberText.h"
#include "SLUtils2.h"
#include "SLXLogs.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "SettingController.h"
#include "SettingViewController.h"
#include "ViewController.h"
#include "qvpAlert.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpInstruments.h"
#include "qvpMainThread.h"
#include "qvpNotificationCenter.h"
#include "qvpPaths.h"
#include "qvpSerial.h"
#include "qvpSimPanel.h"

#ifndef QV_CALIBRATOR_RESOURCES
#define QV_CALIBRATOR_RESOURCES ""
#endif

namespace {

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

const char* const kCliUsageText =
    "usage: qorvel-calibrate [options] <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  calibrate                      calibrate the display and install its profile\n"
    "  check                          check the display against its profile\n"
    "  check --system                 the system check (proof chain and portal server)\n"
    "  settings show                  the system settings and the display's own\n"
    "  settings set <key> <value>     keys: luminance-mode (max|fixed), target-luminance (cd/m2,\n"
    "                                 with luminance-mode fixed), instrument (i1pro|i1pro3|\n"
    "                                 i1display3), lifespan (whole days, 1 to 14)\n"
    "  settings clear-history         delete the display's calibration history\n"
    "  settings white-offset <a*> <b*>  the white's offset from the target, applied now\n"
    "  lightbox measure-target|measure|auto-set\n"
    "\n"
    "options:\n"
    "  --display <id>                 the display (default: the first)\n"
    "  --operator <file>              answers to the alerts, one a line: a button number\n"
    "                                 (1 is the default button), a button's title, or\n"
    "                                 \"cancel\" (answer with the default button, then cancel)\n"
    "  --yes                          answer every alert with its default button\n"
    "                                 (the default when the input is no terminal)\n"
    "  --sim-instrument <kind>        attach a simulated i1pro, i1pro3 or i1display3, placed\n"
    "                                 on the display (waits then run on a simulated clock)\n"
    "  --noise none|low|medium|high   the simulated instrument's noise (default none; needs\n"
    "                                 --sim-instrument)\n"
    "  --seed <n>                     its noise seed (default 1; needs --sim-instrument)\n"
    "  --sim-lightbox                 attach a simulated lightbox, the instrument on its paper\n"
    "  --quiet                        only the closing report\n"
    "\n"
    "Every command but settings show takes the display's lock (they may change the display,\n"
    "its records or the settings): a second such run of the same display is refused, and\n"
    "settings show, which only reads, never waits.\n"
    "SIGINT, SIGTERM and SIGHUP cancel a run: the display is put back and the report printed.\n"
    "\n"
    "exit status:\n"
    "  0   succeeded\n"
    "  1   failed (nothing stored that the report does not name)\n"
    "  2   validation failed (the calibration is kept) or check failed\n"
    "  3   cancelled (the display and its records as they were)\n"
    "  4   calibrated, validation cancelled (the new profile is installed and recorded)\n"
    "  64  usage (a command, option or value refused)\n";

// Only simulated instruments are driven: a run without one is told how to
// attach one.
const char* const kCliNoInstrument =
    "No instrument was found; --sim-instrument i1pro|i1pro3|i1display3 attaches a simulated one.";

std::atomic<bool> gCliInterrupted{false};
std::atomic<SLCalibrator*> gCliCalibrator{nullptr};

// SIGINT, SIGTERM and SIGHUP: a cancel.
const int kCliCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

void CliOnInterrupt(int) {
    gCliInterrupted = true;
    // The task looks at the request between patches and passes.
    if (SLCalibrator* calibrator = gCliCalibrator.load()) calibrator->requestCancel();
}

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

bool CliParseNumber(const std::string& text, double& value) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    return !in.fail() && in.eof() && std::isfinite(value);
}

bool CliParseOptions(int argc, char** argv, CliOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--display") {
            double d = 0;
            if (!next(v) || !CliParseNumber(v, d) || d < 1 || d > 4294967295.0 || d != std::floor(d)) {
                if (error.empty()) error = "--display takes a display number";
                return false;
            }
            o.display = static_cast<qvpDisplayID>(d);
            o.haveDisplay = true;
        } else if (a == "--operator") {
            if (!next(o.operatorScript)) return false;
        } else if (a == "--yes") {
            o.yes = true;
        } else if (a == "--sim-instrument") {
            if (!next(o.simInstrument)) return false;
            if (o.simInstrument != "i1pro" && o.simInstrument != "i1pro3" && o.simInstrument != "i1display3") {
                error = "unknown instrument \"" + o.simInstrument + "\"";
                return false;
            }
        } else if (a == "--noise") {
            if (!next(v)) return false;
            o.haveNoise = true;
            if (v == "none") o.noise = qvpInstrumentNoise::None;
            else if (v == "low") o.noise = qvpInstrumentNoise::Low;
            else if (v == "medium") o.noise = qvpInstrumentNoise::Medium;
            else if (v == "high") o.noise = qvpInstrumentNoise::High;
            else {
                error = "unknown noise \"" + v + "\"";
                return false;
            }
        } else if (a == "--seed") {
            double s = 0;
            if (!next(v) || !CliParseNumber(v, s) || s < 0 || s != std::floor(s) || s > 9.0e15) {
                if (error.empty()) error = "--seed takes a whole number";
                return false;
            }
            o.seed = static_cast<uint64_t>(s);
            o.haveSeed = true;
        } else if (a == "--sim-lightbox") {
            o.simLightbox = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--system" && o.command == "check") {
            o.system = true;
        } else if (a == "-h" || a == "--help") {
            error = "help";
            return false;
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else if (o.command.empty()) {
            o.command = a;
        } else {
            o.arguments.push_back(a);
        }
    }
    if (o.command.empty()) {
        error = "no command";
        return false;
    }
    if ((o.haveNoise || o.haveSeed) && o.simInstrument.empty()) {
        error = std::string(o.haveNoise ? "--noise" : "--seed") + " needs --sim-instrument (it sets the simulated instrument)";
        return false;
    }
    return true;
}

// A path as the report prints it: quoted when it holds blanks or quotes, so
// a name that ends in a blank can be seen and copied.
std::string CliPath(const std::string& path) {
    if (path.find_first_of(" \t\"") == std::string::npos && !path.empty()) return path;
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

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
void CliMoveConsole(CliOutput& out) {
    const int terminal = ::dup(STDOUT_FILENO);
    FILE* stream = terminal >= 0 ? ::fdopen(terminal, "w") : nullptr;
    if (!stream) return;
    const std::string folder = qvpUserPath("Library/Logs/Tarvo");
    if (!qvpMakeFolders(folder)) {
        std::fclose(stream);
        return;
    }
    const int console = ::open((folder + "/Console.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (console < 0) {
        std::fclose(stream);
        return;
    }
    std::fflush(stdout);
    ::dup2(console, STDOUT_FILENO);
    ::close(console);
    out.SetStream(stream);
}

std::string CliFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string CliFormat(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// A line from the terminal; false at its end or on an interrupt.
bool CliReadTerminalLine(std::string& line) {
    line.clear();
    char c;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            if (c == '\n') return true;
            line.push_back(c);
            if (line.size() > 4096) return true;
            continue;
        }
        if (n < 0 && errno == EINTR && !gCliInterrupted) continue;
        return false;
    }
}

// The operator: answers the alerts (at the terminal, from a script or with
// the default button) and, on a simulated bench, moves the instrument where
// an alert asks for it.
class CliOperator {
public:
    enum Mode { kDefaultButton, kScript, kTerminal };
    CliOperator(CliOutput& out, Mode mode) : out_(out), mode_(mode) {}

    bool LoadScript(const std::string& path, std::string& error) {
        struct stat info;
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            error = "the operator script " + CliPath(path) + " is " +
                    (S_ISDIR(info.st_mode) ? "a folder" : "no regular file") + ", not a file of answers";
            return false;
        }
        std::ifstream in(path);
        if (!in) {
            error = "cannot read the operator script " + path;
            return false;
        }
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
            size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#') continue;
            script_.push_back(line.substr(start));
            if (script_.size() > 100000) {
                error = "the operator script is too long";
                return false;
            }
        }
        return true;
    }
    void SetInstrument(std::shared_ptr<qvpSimInstrument> instrument, qvpDisplayID display) {
        instrument_ = std::move(instrument);
        display_ = display;
    }
    void SetOnCancel(std::function<void()> cancel) { onCancel_ = std::move(cancel); }
    // Continue is pressed with the instrument on the measure window.
    void PlaceOnDisplay() {
        if (!instrument_ || instrument_->Place() == qvpInstrumentPlace::Display) return;
        instrument_->PlaceOnDisplay(display_);
        out_.Line("Operator: the instrument is on the display");
    }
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

    int Answer(const qvpAlert& alert) {
        const std::string text = alert.messageText + (alert.informativeText.empty() ? "" : " " + alert.informativeText);
        const size_t buttons = alert.buttons.empty() ? 1 : alert.buttons.size();
        std::string choices;
        for (size_t b = 0; b < alert.buttons.size(); ++b)
            choices += CliFormat(" [%zu] %s", b + 1, alert.buttons[b].c_str());
        if (buttons > 1) out_.Line("Question: " + text + " ->" + choices);
        int answer = 0;
        bool cancel = false;
        if (mode_ == kScript && next_ < script_.size()) {
            const std::string& line = script_[next_++];
            answer = Choice(alert, line, cancel);
        } else if (mode_ == kTerminal) {
            while (true) {
                out_.Prompt(buttons > 1 ? "Answer (number, Enter for 1): " : "Press Enter for OK: ");
                std::string line;
                if (!CliReadTerminalLine(line)) {
                    cancel = gCliInterrupted.load();
                    break;
                }
                if (line.empty()) break;
                bool unknown = false;
                answer = Choice(alert, line, cancel, &unknown);
                if (!unknown) break;
            }
        }
        if (answer < 0 || static_cast<size_t>(answer) >= buttons) answer = 0;
        out_.Line("Answer: " + (alert.buttons.empty() ? std::string("OK") : alert.buttons[static_cast<size_t>(answer)]));
        Hands(alert.messageText);
        if (cancel && onCancel_) onCancel_();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (collected_.size() < 64) collected_.push_back(alert.messageText);
        }
        return answer;
    }

private:
    int Choice(const qvpAlert& alert, const std::string& line, bool& cancel, bool* unknown = nullptr) {
        if (line == "cancel") {
            cancel = true;
            return 0;
        }
        double n = 0;
        if (CliParseNumber(line, n) && n >= 1 && n <= static_cast<double>(alert.buttons.size() ? alert.buttons.size() : 1))
            return static_cast<int>(n) - 1;
        for (size_t b = 0; b < alert.buttons.size(); ++b)
            if (alert.buttons[b] == line) return static_cast<int>(b);
        out_.Line("Operator: \"" + line + "\" is no answer to this alert; the default button is taken");
        if (unknown) *unknown = mode_ == kTerminal;
        return 0;
    }
    void Hands(const std::string& text) {
        if (!instrument_) return;
        if (text == "Place Device on Calibration Plaque and Press OK") {
            instrument_->PlaceOnPlaque();
            out_.Line("Operator: the instrument is on its plaque");
        } else if (text == "Place device on RGB white of display and hit OK") {
            instrument_->PlaceOnDisplay(display_);
            out_.Line("Operator: the instrument is on the display");
        }
    }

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
// layout connects them, with the simulated bench when asked for.
class CliApplication {
public:
    CliApplication(const CliOptions& options, CliOutput& out, CliOperator& op)
        : options_(options), out_(out), operator_(op),
          calView_(out, [this] { return ProgressText(); }), pasView_(out, [this] { return ProgressText(); }) {}

    ~CliApplication() {
        gCliCalibrator = nullptr;
        for (int token : observers_) qvpNotificationCenter::DefaultCenter().RemoveObserver(token);
        SaveDisplayState();
        qvpSetAlertResponder(nullptr);
        qvpInstrumentBench::Shared().DetachAll();
        if (lockFd_ >= 0) ::close(lockFd_);
    }

    // Whether the set-up failed on what the user gave (exit 64).
    bool UsageError() const { return usageError_; }

    // readOnly: a command that changes nothing (settings show): no store is
    // made or written and no lock is taken. Otherwise the display's lock is
    // taken before anything is written. judged: the command judges or shows
    // the display's profile, so a calibrated profile that cannot be read
    // fails it.
    bool SetUp(std::string& error, bool readOnly, bool judged) {
        if (qvpApplicationResources().empty() && *QV_CALIBRATOR_RESOURCES) qvpSetApplicationResources(QV_CALIBRATOR_RESOURCES);
        // The simulated clock comes first: a display made before it would
        // keep the machine's clock, and age and drift by the wall time.
        const bool bench = !options_.simInstrument.empty() || options_.simLightbox;
        if (bench) {
            clock_ = std::make_shared<qvpManualClock>();
            qvpSetClock(clock_);
        }
        auto backend = qvpDisplays();
        std::vector<qvpDisplayID> displays;
        if (!backend || backend->ActiveDisplays(16, displays) != qvpDisplayOK || displays.empty()) {
            const std::string setup = qvpDisplaysSetupError();
            error = setup.empty() ? "no display found (set QORVEL_DISPLAYS to a simulated display set)"
                                  : "no display found: the display set-up file (QORVEL_DISPLAYS) " + setup;
            // The set-up file is the user's to name and write, as an option is.
            usageError_ = !setup.empty();
            return false;
        }
        display_ = options_.haveDisplay ? options_.display : displays.front();
        qvpDisplayBounds bounds;
        if (!backend->Bounds(display_, bounds)) {
            error = CliFormat("no display %u", display_);
            return false;
        }
        std::string undrivable;
        if ((options_.command == "calibrate" || options_.command == "check") &&
            !backend->Drivable(display_, &undrivable)) {
            error = CliFormat("display %u cannot be driven here: %s", display_, undrivable.c_str());
            return false;
        }
        // The calibrator knows a monitor by what it reads over the display's
        // DDC connection; a display without one is named with the reason.
        if (MonitorIdentifier(display_).empty()) {
            uint32_t buses = 0;
            const bool noDDC = backend->I2CInterfaceCount(display_, buses) != 0 || buses == 0;
            error = CliFormat("display %u cannot be set up: ", display_) +
                    (noDDC ? "it has no DDC connection (no I2C bus to the monitor), so the monitor cannot be identified"
                           : "its monitor does not answer over its DDC connection with its identity");
            return false;
        }
        if (bench) SetUpBench();
        if (!readOnly && !LockDisplay(error)) return false;
        if (!RestoreInstalledProfile(error, judged)) return false;
        if (readOnly) return true;

        utils_ = SLUtils2::Create();
        if (!utils_) {
            error = "the engine client cannot be made (engine key or profile folder)";
            return false;
        }
        devices_ = std::make_unique<MeasurementDeviceController>(&eyeOne_, &pr650_, &eyeOneDisplay_, &eyeOne3_);
        calibrator_.setSLUtils(utils_.get());
        calibrator_.setMeasurementDeviceController(devices_.get());
        calibrator_.setMonitorController(&monitors_);
        if (!calibrator_.init()) {
            error = "the calibrator's folders cannot be made";
            return false;
        }
        settings_.setCalibrator(&calibrator_);
        settings_.setMonitorController(&monitors_);
        settings_.setSLUtils(utils_.get());
        settingView_.setSettingController(&settings_);
        image_.setTargetDisplay(display_);
        window_.setCalibrator(&calibrator_);
        window_.setImageDisplayViewController(&image_);
        window_.setInstructionViewController(&instructions_);
        window_.setMeasureCalDataViewController(&calView_);
        window_.setMeasurePasDataViewController(&pasView_);
        window_.setSettingViewController(&settingView_);
        window_.setSettingController(&settings_);
        window_.setWindowSize(200, 150);
        window_.setLineOutput([this](const std::string& line) { out_.Line(line); });
        calibrator_.setSettingController(&settings_);
        settings_.awakeFromNib();
        settingView_.awakeFromNib();
        window_.awakeFromNib();
        window_.centerWindowWithScreen(display_);
        calibrator_.setViewController(&window_);
        observers_.push_back(qvpNotificationCenter::DefaultCenter().AddObserver(
            "showInstruction", [this](const std::string&, const qvpUserInfo& info) {
                auto it = info.find("InstructionStr");
                if (it != info.end() && !it->second.empty()) out_.Line("Instruction: " + it->second);
            }));
        observers_.push_back(qvpNotificationCenter::DefaultCenter().AddObserver(
            "showMessage", [this](const std::string&, const qvpUserInfo& info) {
                auto it = info.find("MsgStr");
                if (it != info.end()) lastMessage_ = it->second;
            }));
        operator_.SetInstrument(instrument_, display_);
        operator_.SetOnCancel([this] { cancelAsked_ = true; });
        qvpSetAlertResponder([this](const qvpAlert& alert) { return operator_.Answer(alert); });
        if (!settings_.setDisplayID(display_)) {
            error = "the display's settings cannot be read";
            return false;
        }
        // The instrument of the bench is the one the settings name.
        if (!options_.simInstrument.empty()) {
            const int index = options_.simInstrument == "i1pro" ? 0 : options_.simInstrument == "i1pro3" ? 1 : 2;
            settings_.changeMeaDevive(index);
            settings_.saveSystemPrefs();
        }
        calibrator_.setMeasurementDevice(static_cast<int32_t>(settings_.measurementDeviceIndex()));
        gCliCalibrator = &calibrator_;
        return true;
    }

    int Calibrate() {
        out_.Line("Calibrating display " + std::to_string(display_) + " (" + monitors_.monitorIDString() + ")");
        const int result = RunWorkerTask(ViewController::kModeCalibrate);
        const SLCalibrator::Outcome outcome = calibrator_.lastOutcome();
        int status = kCliFailed;
        // A cancel that came in the validation keeps the calibration: the
        // outcome is the run's, not the window's.
        if (outcome == SLCalibrator::kValidationCancelled) status = kCliValidationCancelled;
        else if (result == ViewController::kResultCancelled || outcome == SLCalibrator::kCancelled) status = kCliCancelled;
        else if (outcome == SLCalibrator::kSucceeded) status = kCliSucceeded;
        else if (outcome == SLCalibrator::kValidationFailed) status = kCliValidationFailed;
        Report("calibration", status, true);
        return status;
    }

    int Check() {
        out_.Line("Checking display " + std::to_string(display_) + " (" + monitors_.monitorIDString() + ")");
        const int result = RunWorkerTask(ViewController::kModeMonitorCheck);
        int status = CheckStatus(result);
        Report("monitor check", status, false);
        return status;
    }

    // The system check runs through the main-thread run, the run that
    // prepares it (targets, server image, chart to show).
    int SystemCheck() {
        out_.Line("System check of display " + std::to_string(display_) + " (" + monitors_.monitorIDString() + ")");
        StartClocks();
        calibrator_.clearVerdicts();
        window_.setWorkMode(ViewController::kModeSystemCheck);
        window_.doMainTaskST();
        if (window_.goButton().title == "Continue") {
            if (!gCliInterrupted && !cancelAsked_) PressContinue();
            window_.continueMainTaskST();
        }
        int result = static_cast<int>(window_.calResult());
        if (gCliInterrupted || cancelAsked_) result = ViewController::kResultCancelled;
        window_.resultConfirmST();
        const int status = CheckStatus(result);
        Report("system check", status, false);
        return status;
    }

    int Settings() {
        const std::vector<std::string>& a = options_.arguments;
        if (a.empty()) return Usage("settings needs show, set, clear-history or white-offset");
        if (a[0] == "show") return ShowSettings();
        if (a[0] == "clear-history") {
            if (a.size() != 1) return Usage("clear-history takes no arguments");
            if (!settings_.clearHistory()) {
                out_.Report("Error: the calibration history could not be cleared");
                return kCliFailed;
            }
            out_.Report("Calibration history of " + monitors_.monitorIDString() + " cleared");
            return kCliSucceeded;
        }
        if (a[0] == "set") {
            if (a.size() != 3) return Usage("settings set takes a key and a value");
            return SetSetting(a[1], a[2]);
        }
        if (a[0] == "white-offset") {
            if (a.size() != 3) return Usage("white-offset takes a* and b*");
            return WhiteOffset(a[1], a[2]);
        }
        return Usage("unknown settings command \"" + a[0] + "\"");
    }

    int Lightbox() {
        const std::vector<std::string>& a = options_.arguments;
        if (a.size() != 1 || (a[0] != "measure-target" && a[0] != "measure" && a[0] != "auto-set"))
            return Usage("lightbox takes measure-target, measure or auto-set");
        LightboxController lightbox;
        devices_->SetMeasurementDevice(static_cast<int>(settings_.measurementDeviceIndex()));
        devices_->SetNewZUCalls(utils_->newZUCalls());
        // The paper is read by the light the lightbox throws on it.
        devices_->SetMode(kInstrumentModeEmission);
        lightbox.SetMeasurementDeviceController(devices_.get());
        lightbox.SetNewZUCalls(utils_->newZUCalls());
        lastMessage_.clear();
        operator_.StartCollecting();
        // The instrument is made ready as the calibration makes it ready: a
        // spectrophotometer is calibrated on its plaque first, then goes
        // back onto the paper.
        if (!lightbox.initDevice()) {
            out_.Report("Error: the instrument could not be made ready: " + FailureReason() + NoInstrumentHint());
            return kCliFailed;
        }
        if (instrument_ && options_.simLightbox && instrument_->Place() != qvpInstrumentPlace::Lightbox) {
            instrument_->PlaceInLightbox();
            out_.Line("Operator: the instrument is in the lightbox");
        }
        std::string value;
        bool ok = false;
        if (a[0] == "measure-target") {
            ok = lightbox.measureTarget(value);
        } else if (a[0] == "measure") {
            ok = lightbox.measure(value);
        } else {
            if (!lightbox.canAutoSet()) {
                out_.Report("Error: the lightbox's serial driver is not installed");
                return kCliFailed;
            }
            ok = lightbox.autoSet(value);
        }
        if (!ok) {
            out_.Report("Lightbox " + a[0] + ": failed: " + FailureReason());
            return kCliFailed;
        }
        out_.Report("Lightbox " + a[0] + ": " + value);
        return kCliSucceeded;
    }

    // The reason of a failure: the last message or the first alert of the
    // step, else that the instrument gave no reading.
    std::string FailureReason() {
        if (!lastMessage_.empty()) return lastMessage_;
        const std::vector<std::string> alerts = operator_.Collected();
        if (!alerts.empty()) return alerts.front();
        return instrument_ || options_.simLightbox ? "the instrument gave no reading"
                                                   : "no instrument is connected";
    }

    // Said when no instrument is attached at all.
    std::string NoInstrumentHint() const {
        if (instrument_) return "";
        return std::string("\n") + kCliNoInstrument;
    }

    static int Usage(const std::string& why) {
        std::fprintf(stderr, "qorvel-calibrate: %s\n%s", why.c_str(), kCliUsageText);
        return kCliUsage;
    }

private:
    void SetUpBench() {
        // The hardware's waits run on the simulated clock, so a run takes the
        // time of its computation; the report gives both times.
        if (!options_.simInstrument.empty()) {
            const qvpInstrumentKind kind = options_.simInstrument == "i1pro"    ? qvpInstrumentKind::I1Pro
                                           : options_.simInstrument == "i1pro3" ? qvpInstrumentKind::I1Pro3
                                                                                 : qvpInstrumentKind::I1Display3;
            instrument_ = std::make_shared<qvpSimInstrument>(kind, "SIM-" + options_.simInstrument, options_.seed);
            instrument_->SetNoise(options_.noise);
            if (options_.simLightbox) instrument_->PlaceInLightbox();
            else instrument_->PlaceOnDisplay(display_);
            qvpInstrumentBench::Shared().Attach(instrument_);
        }
        if (options_.simLightbox) lightbox_ = std::make_unique<qvpSimLightbox>();
    }

    // The identifier of a display's monitor, found without writing anything.
    static std::string MonitorIdentifier(qvpDisplayID display) {
        MonitorController probe;
        probe.setDisplayIDWithoutInit(display);
        return probe.monitorIDString();
    }

    // Reads a settings file as the stores do; a missing file is an empty
    // one, a file that cannot be read fails with its path and the reason.
    static bool ReadStore(const std::string& path, qvpPlist& dictionary, std::string& error) {
        std::string why;
        dictionary = qvpPlist::MakeDictionary();
        if (path.empty()) {
            error = "the settings folder cannot be found (no home folder)";
            return false;
        }
        if (SLXStoreRead(path, dictionary, &why) != SLXStoreReadResult::Unreadable) return true;
        error = "cannot read " + CliPath(path) + " (" + why + ")";
        return false;
    }

    // The display's record ("MonitorInfo.plist"); none when it has none.
    bool ReadRecord(qvpPlist& record, std::string& error) const {
        qvpPlist all;
        if (!ReadStore(SLXSettingsStorePath(0), all, error)) return false;
        const qvpPlist* found = all.Find(MonitorIdentifier(display_));
        record = found && found->IsDictionary() ? *found : qvpPlist();
        return true;
    }

    // The lock of the display for this run: an advisory lock on a file in
    // the settings folder, held until the process ends. A second run of the
    // same display is refused rather than left to change it at once.
    bool LockDisplay(std::string& error) {
        const std::string identifier = MonitorIdentifier(display_);
        const std::string folder = SLXSettingsFolder();
        if (folder.empty()) {
            error = "the settings folder cannot be made under the home folder " + CliPath(qvpHomeFolder());
            return false;
        }
        const std::string path = folder + "/" + SLXMonitorFileName(identifier) + ".lock";
        lockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd_ < 0) {
            error = "cannot write to the settings folder " + CliPath(folder) + " (" + std::strerror(errno) +
                    "): nothing was changed";
            return false;
        }
        while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                error = "cannot lock " + CliPath(path) + " (" + std::strerror(errno) + ")";
                return false;
            }
            char text[32] = {0};
            const ssize_t n = ::pread(lockFd_, text, sizeof(text) - 1, 0);
            const long holder = n > 0 ? std::strtol(text, nullptr, 10) : 0;
            error = CliFormat("display %u is in use by another run", display_) +
                    (holder > 0 ? CliFormat(" (process %ld)", holder) : std::string()) +
                    ": nothing was changed; run again when it has ended";
            return false;
        }
        // The holder's number serves only the message of a refused run, so
        // a failure to write it is no failure of the lock.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(lockFd_, 0) == 0) (void)::pwrite(lockFd_, pid.data(), pid.size(), 0);
        return true;
    }

    // The system assigns a display's profile again at each session; the
    // simulated displays forget it between processes, so the profile that the
    // display's record names is put back when it is installed. A record or
    // profile that cannot be read fails the run: the display would otherwise
    // be judged or shown against a profile that is not its own.
    bool RestoreInstalledProfile(std::string& error, bool judged) {
        auto backend = qvpDisplays();
        if (!backend || !backend->Panel(display_)) return true;
        qvpPlist record;
        if (!ReadRecord(record, error)) return false;
        const qvpPlist* cali = record.Find("Cali");
        const qvpPlist* prof = record.Find("Prof");
        if (!cali || !prof || !cali->IsString() || !prof->IsString() || cali->GetString() != "1") return true;
        const std::string path = CocoaDisplayUtilities::ProfileFolder() + "/" + SLXMonitorFileName(prof->GetString()) + ".icc";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && !judged) return true;
        if (fd < 0) {
            error = "cannot read the display's calibrated profile " + CliPath(path) + " (" + std::strerror(errno) +
                    "); \"settings clear-history\" starts the display afresh";
            return false;
        }
        ::close(fd);
        backend->SetProfilePath(display_, path);
        return true;
    }

    void SaveDisplayState() {
        auto backend = qvpDisplays();
        if (!backend) return;
        std::vector<qvpDisplayID> displays;
        if (backend->ActiveDisplays(16, displays) != qvpDisplayOK) return;
        for (qvpDisplayID d : displays)
            if (auto panel = backend->Panel(d)) panel->SaveState();
    }

    void StartClocks() {
        wallStart_ = std::chrono::steady_clock::now();
        simStart_ = qvpGetClock()->Now();
        readingsStart_ = Readings();
    }

    size_t Readings() const { return instrument_ ? instrument_->Measurements() : 0; }

    std::string ProgressText() {
        const uint32_t n = calibrator_.numberOfPatches();
        std::string text = std::to_string(Readings() - readingsStart_);
        if (window_.workMode() != ViewController::kModeCalibrate && n > 0)
            text += CliFormat(" (patch %u/%u)", std::min(calibrator_.currentPatch() + 1, n), n);
        else if (calibrator_.validating() && n > 0)
            text += CliFormat(" (validation patch %u/%u)", std::min(calibrator_.currentPatch() + 1, n), n);
        return text;
    }

    void PressContinue() {
        if (!options_.simLightbox) operator_.PlaceOnDisplay();
        if (!operator_.Terminal()) return;
        out_.Prompt("Press Enter to continue (\"cancel\" cancels): ");
        std::string line;
        if (!CliReadTerminalLine(line) || line == "cancel") Cancel();
    }

    void Cancel() {
        if (cancelSent_) return;
        cancelSent_ = true;
        out_.Line("Cancelling");
        calibrator_.requestCancel();
        window_.endMainTask();
    }

    // Runs a work mode on the worker thread, pressing the window's buttons.
    int RunWorkerTask(int64_t mode) {
        StartClocks();
        calibrator_.clearVerdicts();
        window_.setWorkMode(mode);
        window_.doMainTask();
        while (true) {
            qvpRunMainLoopUntil(
                [this] {
                    return gCliInterrupted || cancelAsked_ || !window_.taskRunning() || window_.waitingForContinue() ||
                           window_.waitingForResultConfirmation();
                },
                0.25);
            if (gCliInterrupted || cancelAsked_) Cancel();
            if (window_.waitingForContinue()) {
                if (!cancelSent_) PressContinue();
                window_.continueMainTask();
            }
            if (window_.waitingForResultConfirmation()) window_.resultConfirm();
            if (!window_.taskRunning()) break;
        }
        window_.joinTask(0);
        return static_cast<int>(window_.calResult());
    }

    int CheckStatus(int result) {
        if (result == ViewController::kResultCancelled || gCliInterrupted || cancelAsked_) return kCliCancelled;
        const auto& verdicts = calibrator_.verdicts();
        if (result == ViewController::kResultSucceeded) {
            for (const auto& v : verdicts)
                if (!v.verdict.pass) return kCliValidationFailed;
            return verdicts.empty() ? kCliFailed : kCliSucceeded;
        }
        for (const auto& v : verdicts)
            if (!v.verdict.pass) return kCliValidationFailed;
        return kCliFailed;
    }

    static std::string Rule(const char* name, double value, double limit, bool applies) {
        if (!applies) return CliFormat("  %-14s skipped (no grey patch)", name);
        const bool pass = !std::isnan(value) && value < limit;
        return CliFormat("  %-14s %6.2f  limit %.2f  %s", name, value, limit, pass ? "pass" : "FAIL");
    }

    void Report(const char* task, int status, bool calibration) {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
        const double simulated = qvpGetClock()->Now() - simStart_;
        const char* outcome = status == kCliSucceeded             ? "succeeded"
                              : status == kCliValidationFailed    ? (calibration ? "validation failed" : "check failed")
                              : status == kCliCancelled           ? "cancelled"
                              : status == kCliValidationCancelled ? "succeeded, validation cancelled"
                                                                  : "failed";
        std::vector<std::string> r;
        r.push_back("");
        r.push_back(std::string("== Report: ") + task + " of display " + std::to_string(display_) + " (" +
                    monitors_.monitorIDString() + ")");
        r.push_back(std::string("Outcome: ") + outcome + CliFormat(" (exit status %d)", status));
        if (!lastMessage_.empty()) r.push_back("Last message: " + lastMessage_);
        if (!instrument_ && status == kCliFailed) r.push_back(kCliNoInstrument);

        double targetY = 0, targetx = 0, targety = 0;
        calibrator_.getTargetYxy(&targetY, &targetx, &targety);
        const std::string target =
            CliFormat("target x %.4f y %.4f, ", targetx, targety) +
            (settings_.luminosityMode() == 1 ? std::string("maximum luminance")
                                             : CliFormat("%.1f cd/m2", settings_.targetY()));
        const std::vector<double>& white = calibrator_.displayWhiteXYZ();
        if (white.size() >= 3 && white[0] + white[1] + white[2] > 0) {
            const double sum = white[0] + white[1] + white[2];
            r.push_back(CliFormat("White (measured): x %.4f y %.4f, %.1f cd/m2; ", white[0] / sum, white[1] / sum,
                                  white[1]) + target);
        } else {
            r.push_back("White (measured): none; " + target);
        }
        if (auto panel = qvpDisplays()->Panel(display_)) {
            double rgb[3] = {1, 1, 1}, xyz[3];
            panel->XYZ(rgb, xyz);
            const double sum = xyz[0] + xyz[1] + xyz[2];
            if (sum > 0)
                r.push_back(CliFormat("White (simulator, noise-free): x %.4f y %.4f, %.1f cd/m2", xyz[0] / sum,
                                      xyz[1] / sum, xyz[1]));
        }
        const auto& verdicts = calibrator_.verdicts();
        if (verdicts.empty())
            r.push_back(status == kCliValidationCancelled ? "Validation: cancelled (the calibration is kept)"
                        : status == kCliValidationFailed && calibration
                            ? "Validation: FAIL before a verdict (the calibration is kept; see the work log)"
                        : calibration ? "Validation: not reached"
                                                          : "Verdict: not reached");
        for (size_t i = 0; i < verdicts.size(); ++i) {
            const SLPassFailFigures& f = verdicts[i].figures;
            const bool gray = f.grayCount > 0;
            static const char* const kSystemVerdicts[3] = {"Server check", "Client check", "System check"};
            std::string title = calibration                                   ? "Validation"
                                : options_.system && verdicts.size() == 3     ? kSystemVerdicts[i]
                                : verdicts.size() > 1                         ? CliFormat("Verdict %zu", i + 1)
                                                                              : "Verdict";
            r.push_back(title + ": " + (verdicts[i].verdict.pass ? "pass" : "FAIL") +
                        (verdicts[i].verdict.message.empty() ? "" : " - " + verdicts[i].verdict.message));
            r.push_back(Rule("grey max", f.grayMax, MonitorProofPassFail::kGrayMaxLimit, gray));
            r.push_back(Rule("grey average", f.grayAverage, MonitorProofPassFail::kGrayAverageLimit, gray));
            if (f.withWhite) r.push_back(Rule("white", f.white, MonitorProofPassFail::kWhiteLimit, true));
            r.push_back(Rule("max", f.max, MonitorProofPassFail::kMaxLimit, true));
        }
        std::string profile = utils_->cocoaDisplayUtilities()->getCurrentDisplayProfile(display_);
        r.push_back("Profile: " + (profile.empty() ? std::string("none") : CliPath(profile)));
        r.push_back(CliFormat("Readings: %zu", Readings() - readingsStart_) +
                    (instrument_ ? "" : " (no simulated instrument counted)"));
        r.push_back(CliFormat("Time: wall %.1f s, simulated %.1f s", wall, simulated));
        r.push_back(std::string("Work log: ") + CliPath(SLWorkLogger::sharedLogger()->currentFilePath()));
        std::string text;
        for (const auto& line : r) text += line + "\n";
        text.pop_back();
        out_.Report(text);
    }

    // The names and values `settings set` takes, for the codes of the files.
    static const char* InstrumentName(int index) {
        return index == 0 ? "i1pro" : index == 1 ? "i1pro3" : index == 2 ? "i1display3" : nullptr;
    }
    static std::string StoreText(const qvpPlist& dictionary, const char* key, const std::string& missing) {
        const qvpPlist* v = dictionary.Find(key);
        return v && v->IsString() ? v->GetString() : missing;
    }

    // The system settings as `settings set` names them, read from the file
    // (its defaults when it is missing); target-luminance as the calibrator
    // takes it when the file holds none.
    bool ReadSystemSettings(std::map<std::string, std::string>& values, std::string& error) const {
        qvpPlist system;
        if (!ReadStore(SLXSettingsStorePath(1), system, error)) return false;
        const std::string mode = StoreText(system, "LuminosityMode", "1");
        values["luminance-mode"] = mode == "1" ? "max" : mode == "2" ? "fixed" : "unknown (" + mode + ")";
        double target = SLDoubleValue(StoreText(system, "TargetY", "160"));
        if (target == 0.0) {
            // The calibrator's default: 90 % of the dimmest display's measured maximum, else 160.
            double smallest = 0.0;
            std::vector<qvpDisplayID> displays;
            if (auto backend = qvpDisplays()) backend->ActiveDisplays(5, displays);
            for (qvpDisplayID d : displays) {
                qvpPlist prefs;
                std::string ignored;
                if (!ReadStore(SettingController::MonitorPrefsPath(MonitorIdentifier(d)), prefs, ignored)) continue;
                const double maxLum = SLDoubleValue(StoreText(prefs, "MeasuredY100", "0"));
                if (maxLum != 0.0 && (smallest == 0.0 || maxLum < smallest)) smallest = maxLum;
            }
            target = smallest == 0.0 ? 160.0 : static_cast<float>(smallest * 0.9);
        }
        values["target-luminance"] = CliFormat("%.1f", target);
        const int device = SLIntValue(StoreText(system, "measurementDevice", "0"));
        const char* instrument = InstrumentName(device);
        values["instrument"] = instrument ? instrument : "unknown (" + std::to_string(device) + ")";
        values["lifespan"] = std::to_string(SLIntValue(StoreText(system, "lifeSpan", "1")));
        return true;
    }

    // The display's own settings and record, read from the files.
    bool ReadDisplaySettings(std::vector<std::pair<std::string, std::string>>& values, std::string& error) const {
        qvpPlist prefs, record;
        const std::string identifier = MonitorIdentifier(display_);
        if (!ReadStore(SettingController::MonitorPrefsPath(identifier), prefs, error) || !ReadRecord(record, error))
            return false;
        values.emplace_back("white-offset", CliFormat("%.2f %.2f", SLDoubleValue(StoreText(prefs, "DeltaTargetAstar", "0")),
                                                      SLDoubleValue(StoreText(prefs, "DeltaTargetBstar", "0"))));
        values.emplace_back("measured maximum luminance",
                            CliFormat("%.1f cd/m2", SLDoubleValue(StoreText(prefs, "MeasuredY100", "0"))));
        values.emplace_back("calibrated", StoreText(record, "Cali", "0") == "1" ? "yes" : "no");
        const std::string last = StoreText(record, "LstC", "");
        if (StoreText(record, "Cali", "0") == "1" && !last.empty()) values.emplace_back("last calibration", last);
        const std::string profile = CocoaDisplayUtilities::DisplayProfilePath(display_);
        values.emplace_back("profile", profile.empty() ? std::string("none") : CliPath(profile));
        return true;
    }

    // Reads only: a show writes nothing, and two shows in a row agree.
    int ShowSettings() {
        std::map<std::string, std::string> system;
        std::vector<std::pair<std::string, std::string>> display;
        std::string error;
        if (!ReadSystemSettings(system, error) || !ReadDisplaySettings(display, error)) {
            out_.Report("Error: " + error);
            return kCliFailed;
        }
        std::vector<std::string> r;
        r.push_back("System settings:");
        for (const char* key : {"luminance-mode", "target-luminance", "instrument", "lifespan"})
            r.push_back(std::string("  ") + key + " = " + system[key]);
        r.push_back("Display " + std::to_string(display_) + " (" + MonitorIdentifier(display_) + "):");
        for (const auto& [key, value] : display) r.push_back("  " + key + " = " + value);
        std::string text;
        for (const auto& line : r) text += line + "\n";
        text.pop_back();
        out_.Report(text);
        return kCliSucceeded;
    }

    // The settings view's way: open it, change the field, preview, save,
    // close. The alerts it raises meanwhile are kept: the first is the
    // reason of a refusal.
    bool WithSettingView(const std::function<bool()>& change) {
        operator_.StartCollecting();
        window_.doSetting();
        if (!settingView_.isSetting()) return false;
        const bool ok = change();
        if (ok) {
            settingView_.preview(true);
            window_.save();
        }
        window_.endSetting();
        return ok;
    }

    // Why a change did not reach its file: the settings folder's reason when
    // it takes no file, else the text given.
    static std::string StoreFailure(const std::string& otherwise) {
        const std::string folder = SLXSettingsFolder();
        std::string why;
        if (!folder.empty() && !qvpMakeWritableFolder(folder, why))
            return "cannot write to the settings folder " + CliPath(folder) + " (" + why + ")";
        return otherwise;
    }

    int SettingRefused(const std::string& what, const std::string& reason) {
        const std::vector<std::string> alerts = operator_.Collected();
        const std::string why = !reason.empty() ? reason : !alerts.empty() ? alerts.front() : "";
        out_.Report("Error: " + what + " was not changed" + (why.empty() ? "" : ": " + why));
        return kCliFailed;
    }

    int SetSetting(const std::string& key, const std::string& value) {
        std::string expected;
        std::function<void()> change;
        std::string error;
        if (key == "luminance-mode") {
            if (value != "max" && value != "fixed") return Usage("luminance-mode is max or fixed");
            expected = value;
            change = [&] { settingView_.changeLumMode(value == "max" ? 1 : 2); };
        } else if (key == "target-luminance") {
            double target = 0;
            if (!CliParseNumber(value, target) || target <= 0 || target > 10000)
                return Usage("target-luminance takes cd/m2, more than 0 and at most 10000");
            // With the maximum luminance the file keeps no target: one set
            // now would not be stored.
            std::map<std::string, std::string> before;
            if (!ReadSystemSettings(before, error)) return SettingRefused(key, error);
            if (before["luminance-mode"] != "fixed")
                return SettingRefused("target-luminance", "it is used only with luminance-mode fixed (now " +
                                                              before["luminance-mode"] + "); set that first");
            expected = CliFormat("%.1f", target);
            change = [&] { settingView_.changeTargetYText(value); };
        } else if (key == "instrument") {
            const int index = value == "i1pro" ? 0 : value == "i1pro3" ? 1 : value == "i1display3" ? 2 : -1;
            if (index < 0) return Usage("instrument is i1pro, i1pro3 or i1display3");
            expected = value;
            change = [this, index] { settingView_.changeMeaDevive(index); };
        } else if (key == "lifespan") {
            double days = 0;
            if (!CliParseNumber(value, days) || days != std::floor(days) || days < 1 || days > 14)
                return Usage("lifespan takes whole days from 1 to 14");
            expected = std::to_string(static_cast<int>(days));
            change = [this, text = expected] { settingView_.changeLifespanDays(text); };
        } else {
            return Usage("unknown setting \"" + key + "\"");
        }
        WithSettingView([&] {
            change();
            return true;
        });
        // What counts is the file, read again.
        std::map<std::string, std::string> after;
        if (!ReadSystemSettings(after, error)) return SettingRefused(key, error);
        if (after[key] != expected) return SettingRefused(key, StoreFailure("the settings file still holds " + after[key]));
        return ShowSettings();
    }

    int WhiteOffset(const std::string& aText, const std::string& bText) {
        double a = 0, b = 0;
        if (!CliParseNumber(aText, a) || !CliParseNumber(bText, b) || std::fabs(a) > 30 || std::fabs(b) > 30)
            return Usage("white-offset takes two numbers from -30 to 30");
        const bool changed = WithSettingView([&] {
            settingView_.changeDeltaTargetAstarText(aText);
            settingView_.changeDeltaTargetBstarText(bText);
            return true;
        });
        qvpPlist prefs;
        std::string error;
        if (!changed || !ReadStore(SettingController::MonitorPrefsPath(MonitorIdentifier(display_)), prefs, error))
            return SettingRefused("the white offset", error);
        const double heldA = SLDoubleValue(StoreText(prefs, "DeltaTargetAstar", "0"));
        const double heldB = SLDoubleValue(StoreText(prefs, "DeltaTargetBstar", "0"));
        if (std::fabs(heldA - a) > 1e-4 || std::fabs(heldB - b) > 1e-4)
            return SettingRefused("the white offset", StoreFailure(""));
        return ShowSettings();
    }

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

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    std::string error;
    if (!CliParseOptions(argc, argv, options, error)) {
        if (error == "help") {
            std::fputs(kCliUsageText, stdout);
            return kCliSucceeded;
        }
        return CliApplication::Usage(error);
    }
    if (options.command != "calibrate" && options.command != "check" && options.command != "settings" &&
        options.command != "lightbox")
        return CliApplication::Usage("unknown command \"" + options.command + "\"");
    if ((options.command == "calibrate" || options.command == "check") && !options.arguments.empty())
        return CliApplication::Usage(options.command + " takes no arguments");
    qvpSetMainThread();

    struct sigaction action {};
    action.sa_handler = CliOnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a terminal read ends on an interrupt
    sigset_t interrupt;
    sigemptyset(&interrupt);
    for (int signal : kCliCancelSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&interrupt, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);

    CliOutput out(options.quiet);
    CliMoveConsole(out);
    CliOperator::Mode mode = CliOperator::kDefaultButton;
    if (!options.operatorScript.empty()) mode = CliOperator::kScript;
    else if (!options.yes && ::isatty(STDIN_FILENO)) mode = CliOperator::kTerminal;
    CliOperator op(out, mode);
    if (mode == CliOperator::kScript && !op.LoadScript(options.operatorScript, error))
        return CliApplication::Usage(error);

    int status = kCliFailed;
    {
        CliApplication application(options, out, op);
        const bool readOnly = options.command == "settings" && !options.arguments.empty() && options.arguments[0] == "show";
        const bool judged = options.command == "calibrate" || options.command == "check" || readOnly;
        if (!application.SetUp(error, readOnly, judged)) {
            std::fprintf(stderr, "qorvel-calibrate: %s\n", error.c_str());
            return application.UsageError() ? kCliUsage : kCliFailed;
        }
        if (options.command == "calibrate") status = application.Calibrate();
        else if (options.command == "check") status = options.system ? application.SystemCheck() : application.Check();
        else if (options.command == "settings") status = application.Settings();
        else status = application.Lightbox();
    }
    return status;
}

