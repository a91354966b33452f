// The command-line front's shared declarations: exit statuses, options,
// the terminal's lines, the operator who answers the alerts, the data views
// and the application that runs the commands. Private to calibrator/cli.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
#include "SLXCalibrationStatus.h"
#include "SLXSettingsStores.h"
#include "SLUtils2.h"
#include "SettingController.h"
#include "SettingViewController.h"
#include "ViewController.h"
#include "qvpAlert.h"
#include "qvpClock.h"
#include "qvpDisplay.h"
#include "qvpInstruments.h"
#include "qvpPlist.h"
#include "qvpPlistSlipNotes.h"
#include "qvpSerial.h"
#include "qvpSimPanel.h"

class LightboxController;

// What a settings change may write, as it was before the change, put back
// when the change does not stand (refused or cancelled at an alert, or the
// display's state could not be kept). Only what the run itself may have
// written is put back, each store under its lock and merged into the file as
// it is then, so what other displays' runs wrote meanwhile stays: the
// display's own settings file and working files, and its own record in
// "MonitorInfo.plist". A run that changes the system settings (it holds them
// alone, so no other display's run goes on meanwhile) also puts back the
// system settings' keys it changed and, as its change started every display
// over, the other displays' calibration marks ("IsCalibrated" of their
// settings files, "Cali" of their records) and the records it made.
class CliSettingsFiles {
public:
    // identifier: the run's display (none without one).
    // task: a calibration or check, which may also replace the display's
    // installed profile and the measurement files of the settings folder:
    // those are taken too.
    bool Take(const std::string& identifier, bool systemSettings, std::string& error, bool task = false);
    // Another file the run may write, as it is (or that it is not there),
    // put back with the others.
    bool TakeFile(const std::string& path, std::string& error);
    // Another folder a task writes files in (the system check's images):
    // its files as they are, and a file the run makes there goes again.
    bool TakeFolder(const std::string& folder, std::string& error);
    // A file the run may write with its companions, the files of its folder
    // whose names start with its name (".XYZLab.cgt", ...): each as it is,
    // and one the run makes there goes again.
    bool TakeNamed(const std::string& path, std::string& error);
    // restored (when given) says whether anything had to be put back.
    // written (when given): of the files taken by TakeFile or with a task,
    // only those the run wrote go back (another display's run may have
    // written the others meanwhile). covered (when given) gets every file the
    // put-back answers for, put back or found as it was.
    bool PutBack(std::string& error, bool* restored = nullptr, const std::set<std::string>* written = nullptr,
                 std::set<std::string>* covered = nullptr) const;

    // A store as it was: its dictionary and bytes, or no file. A damaged
    // one keeps its bytes and no dictionary: it is put back by the copy its
    // run set aside, not by its keys.
    struct Store {
        bool existed = false;
        bool damaged = false;
        qvpPlist dictionary;
        std::string bytes;
    };

private:
    bool PutBackAll(std::string& error, bool& restored, const std::set<std::string>* written,
                    std::set<std::string>& covered) const;
    // The regular files of a folder whose names wanted takes, each as it is.
    bool TakeFiles(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
                   std::string& error);

    std::string folder_, identifier_;
    bool systemSettings_ = false;
    bool task_ = false;
    std::map<std::string, std::optional<std::string>> own_;  // the display's own files by name (none: no file)
    std::map<std::string, std::optional<std::string>> files_;  // other files by path: the profile, measurements ... (none: no file)
    std::set<std::string> folders_;  // other folders whose files the run made go again (TakeFolder)
    std::map<std::string, std::set<std::string>> named_;  // by folder, the names whose companions go again (TakeNamed)
    Store records_, system_;
    std::map<std::string, Store> othersCalibrated_;  // the other displays' settings files that hold "IsCalibrated"
};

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

// The usage text and the program's version (CliOptions.cpp).
extern const char* const kCliUsageText;
extern const char* const kCliVersion;
// Said when no instrument is attached (CliReport.cpp).
extern const char* const kCliNoInstrument;

// A cancel asked for by a signal, and the calibrator it is passed to
// (CliSignals.cpp).
extern std::atomic<bool> gCliInterrupted;
extern std::atomic<SLCalibrator*> gCliCalibrator;
// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE cancel the run, and end a wait
// for a settings file that another process holds.
void CliInstallSignalHandlers();
// Readable once such a signal came (-1 before the handlers are installed).
int CliSignalFd();
// Whether a signal ended a wait for a settings file that another process
// holds (one ended before it began is not said); path: the file, where the
// wait was said.
bool CliStoreWaitCancelled(std::string* path = nullptr);
// While one lives, a put-back is going on: a settings file that another
// process holds is waited for whatever signal comes (the put-back, once
// begun, finishes), said once, and given up after kCliPutBackWaitLimit,
// naming the file.
inline constexpr std::chrono::seconds kCliPutBackWaitLimit{30};
class CliPutBackScope {
public:
    CliPutBackScope();
    ~CliPutBackScope();
    CliPutBackScope(const CliPutBackScope&) = delete;
    CliPutBackScope& operator=(const CliPutBackScope&) = delete;
};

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
    // What the command does with the files, decided with its arguments
    // before anything is set up. readOnly: it changes nothing (settings
    // show): no store is made or written and no lock is taken. judged: it
    // judges the display against its profile (check). systemSettingsOnly:
    // it works with the settings that belong to no display (settings show,
    // settings set), so a display that cannot be identified does not stop it.
    bool readOnly = false;
    bool judged = false;
    bool systemSettingsOnly = false;
};

bool CliParseNumber(const std::string& text, double& value);
// The options, the command and its arguments (each value checked); false
// with the reason, "help" or "version".
bool CliParseOptions(int argc, char** argv, CliOptions& o, std::string& error);
// The instruments as the settings number them (0 i1pro, 1 i1pro3,
// 2 i1display3): a name's number, -1 for none; a number's name, null for none.
int CliInstrumentNumber(const std::string& name);
const char* CliInstrumentName(int number);
// Whether the instrument of that number gives spectra (the i1pro and i1pro3;
// the i1display3 gives XYZ).
bool CliSpectralInstrument(int number);
// Whether a value is one `settings set` takes for the key; false with the
// reason. A number is one the settings file takes for its key, by the rule
// every reader of the file reads it by (SLXSystemSettingNumber).
bool CliSettingValue(const std::string& key, const std::string& value, std::string& error);
// How the values of the system settings that are no setting are named, and
// the commands that mend them ("settings set target-luminance <cd/m2>").
std::string CliNoSettingText(const std::vector<SLXSettingFault>& faults);
// The key of "SystemSetting.plist" a `settings set` key sets; null for none.
const char* CliSystemSettingKey(const std::string& key);
// A `settings set` value as the number the settings file keeps, read by
// that rule; none where it is no setting of its key.
std::optional<double> CliSettingNumber(const std::string& key, const std::string& value);

// Why the settings folder cannot be had (SLXSettingsFolder found none):
// no home folder, a link on its way to a folder that does not exist (the
// link and what it names), or the system's reason it cannot be made.
std::string CliNoSettingsFolder();

// A path as the report prints it: quoted when it holds blanks or quotes, so
// a name that ends in a blank can be seen and copied.
std::string CliPath(const std::string& path);

// Text from outside (a script's line, a file's name) as it may be printed:
// each control character (C0, DEL and the C1 range in UTF-8) named as
// every message of the suite names a character no one sees (<U+000A>), so
// the text cannot move the cursor, clear the screen or retitle the terminal.
std::string CliPrintable(const std::string& text);

std::string CliFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What tells a change of a file: the MD5 digest of its bytes.
using CliFileDigest = std::array<uint8_t, 16>;
// The regular files of the folders (the locks left out), and each of the
// files named that is a regular file, with the digest of its bytes; a file
// that cannot be read is taken as empty. Each file is read in blocks of
// 64 KiB, one block held at a time: a folder of many large profiles takes no
// more memory than one block.
std::map<std::string, CliFileDigest> CliFileDigests(const std::vector<std::string>& folders,
                                                    const std::vector<std::string>& files = {});
// The files a calibration of the display of this identifier may leave
// changed, with their digests: every regular file of the settings folder
// (settings, records and measurement files; the locks left out) and, of the
// profiles folder, the display's own profile and the temporary one its
// calibration installs on the way, the only profiles it writes. The
// folder's other profiles (other displays', a user's copies: hundreds of
// MB on a long-lived desk) are not read.
std::map<std::string, CliFileDigest> CliCalibrationFileDigests(const std::string& settingsFolder,
                                                               const std::string& profileFolder,
                                                               const std::string& identifier);

// Writes the text whole to the stream's file (what the stream holds
// first): a write that a signal interrupts, or that the reader takes in
// part (a terminal paused with Ctrl-S, a slow pipe), goes on with the rest.
// The cancelling signals' handlers restart no call (a wait must end at
// once), so the output's own writes go on past them here. It stops only
// where the file takes no more (its reader gone).
void CliWriteWhole(FILE* stream, const std::string& text);

// Terminal lines, from any thread.
class CliOutput {
public:
    explicit CliOutput(bool quiet) : quiet_(quiet) {}
    // The terminal's stream; standard output itself may be moved elsewhere.
    void SetStream(FILE* stream) { stream_ = stream; }
    void Line(const std::string& text) {
        if (quiet_) return;
        Report(text);
    }
    // The report is printed even when quiet.
    void Report(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        CliWriteWhole(stream_, text + "\n");
    }
    // Errors and refusals: standard error, even when quiet.
    void Error(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::fflush(stream_);
        CliWriteWhole(stderr, text + "\n");
    }
    void Prompt(const char* text) {
        std::lock_guard<std::mutex> lock(mutex_);
        CliWriteWhole(stream_, text);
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


    // said: the window has shown the alert's text already ("Alert: ...");
    // otherwise a one-button alert's text is shown here, as a question's
    // is with its buttons.
    int Answer(const qvpAlert& alert, bool said = false);
    // Why the script's answers stopped the run (a line that answers no
    // button of its alert); empty when they did not. The run then ends as
    // cancelled, with nothing changed, and the program exits with 64.
    // Whether an alert's text asks the operator to move the instrument
    // (rather than tells of a fault).
    static bool Instruction(const std::string& text);
    // What an alert that names another system's settings means here; empty
    // for every other alert.
    static std::string OnThisSystem(const std::string& text);
    std::string ScriptRefusal() {
        std::lock_guard<std::mutex> lock(mutex_);
        return refusal_;
    }

private:
    // The button a line names: its number, its title or "cancel" (the
    // default button, then a cancel); -1 for none.
    int Choice(const qvpAlert& alert, const std::string& line, bool& cancel);
    // said: the move is said as the operator's (not once the run is cancelled).
    void Hands(const std::string& text, bool said);

    CliOutput& out_;
    Mode mode_;
    std::string scriptPath_;
    std::vector<std::string> script_;
    std::vector<size_t> scriptLines_;  // each answer's line in the script
    size_t next_ = 0;
    std::string refusal_;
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
    // counter: the reading's number and patch, given the patch's place in
    // its chart and the chart's size (0 when the workflow names none).
    CliLabView(CliOutput& out, std::function<std::string(uint32_t, uint32_t)> counter)
        : out_(out), counter_(std::move(counter)) {}
    void setPatchNumber(uint32_t index, uint32_t count) override {
        patchIndex_ = index;
        patchCount_ = count;
    }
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
        out_.Line(CliFormat("Reading %s: L* %.2f a* %.2f b* %.2f", Counter().c_str(), lab_[0], lab_[1], v));
    }

protected:
    // The number and patch of a reading; the chart place is used once.
    std::string Counter() {
        const std::string text = counter_(patchIndex_, patchCount_);
        patchIndex_ = patchCount_ = 0;
        return text;
    }

    CliOutput& out_;
    std::function<std::string(uint32_t, uint32_t)> counter_;
    uint32_t patchIndex_ = 0, patchCount_ = 0;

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
        out_.Line(CliFormat("Reading %s: luminance %.2f cd/m2", Counter().c_str(), v));
    }
};

using CliPasView = CliLabView<MeasurePasDataViewController>;

// The main window, which also keeps the colour of the patch it showed last
// (the patch of the next reading).
class CliWindow : public ViewController {
public:
    using ViewController::displayPatchColor;
    bool displayPatchColor(const std::vector<uint8_t>& profile, std::array<uint8_t, 3> color) override {
        lastPatch_ = 0x1000000u | (uint32_t(color[0]) << 16) | (uint32_t(color[1]) << 8) | color[2];
        return ViewController::displayPatchColor(profile, color);
    }
    // 0x1RRGGBB, or 0 before the first patch.
    uint32_t LastPatch() const { return lastPatch_; }

private:
    std::atomic<uint32_t> lastPatch_{0};
};

// The application: the objects of the main window's layout, connected as the
// layout connects them, with the simulated bench when asked for. Its set-up
// is in CliSetUp.cpp, the calibrate and check commands in CliCalibrate.cpp,
// the settings commands in CliSettings.cpp, the lightbox commands in
// CliLightbox.cpp, the locks in CliLock.cpp and the closing report in
// CliReport.cpp.
class CliApplication {
public:
    CliApplication(const CliOptions& options, CliOutput& out, CliOperator& op);
    ~CliApplication();

    // Whether the set-up failed on what the user gave (exit 64).
    bool UsageError() const { return usageError_; }
    // Whether a put-back failed: the run exits 1, whatever stopped it.
    bool PutBackFailed() const { return putBackFailed_; }
    // The one place a run's status is decided (CliStatus.cpp), from what
    // the command found and what every write of the run did. A cancel (3)
    // or a stop by the operator script (64: an answer that named no button,
    // whatever the command then answered, but a failed put-back of its own)
    // puts back every file the run wrote (stored, when given, and the
    // damaged stores it started over); a put-back that fails is 1, naming
    // the file. Any other status stands only where every file the run meant
    // to write holds what it meant (a write that failed counts as made where
    // a later write of the same file succeeded, and is noted): otherwise 1,
    // naming the file. A calibration that fails names the files it left
    // changed. what: the run's task.
    int Conclude(int status, const CliSettingsFiles* stored, const std::string& what);
    // The writes of the run that failed and were not made good, by file
    // and reason; after the run's end (its display's state kept), main
    // asks once more.
    std::vector<std::pair<std::string, std::string>> WritesNotMade() const;
    // The first write of the run that failed, as "<file> could not be
    // written (<reason>)"; empty when none did.
    std::string FirstFailedWrite() const;

    // A set-up that does not end, cancelled or stopped half-way through the
    // start-over of damaged or lost stores, puts back what the start-over
    // changed (said where it had to); false with what could not be put
    // back (the run marked as one whose put-back failed).
    bool PutBackSetUp(std::string& error);

    // A command that only reads takes no lock and makes no store; the
    // others take the display's lock before anything is written. A command
    // that judges the display against its profile fails when a calibrated
    // profile cannot be read; the others go on without it (a show names it,
    // a calibration makes a new one).
    bool SetUp(std::string& error);
    // The slips of form read past in the property lists read so far (the
    // settings files, the display set-up file), each said once a run in a
    // note naming the file, the line and the slip (qvpTakeFileSlips), and
    // what the run did to the file (SlipFileFate). Said where the run has
    // ended its writes of the files (its report, its end), so the words
    // hold of the run that says them.
    void SaySlipNotes();
    // What the run did to a file with a slip, by its own writes of it: none
    // (left as it is), or written back in the writer's form; a file written
    // and then put back by its bytes holds the slip again, as it was.
    qvpSlipFileFate SlipFileFate(const std::string& path, const qvpPlistSlip& slip) const;

    int Calibrate();
    int Check();
    // The system check runs through the main-thread run, the run that
    // prepares it (targets, server image, chart to show).
    int SystemCheck();
    int Settings();
    int Lightbox();

    // Why a run or a task failed, as the user was shown it: the operator
    // script's refusal; the display's state that could not be kept; the
    // last alert that told of a fault; a message of the run that tells more
    // than that it failed; the first error the work log took; else that the
    // instrument gave no reading (or that none is connected). Empty for a
    // status that is no failure, and for a check whose verdicts tell it.
    std::string Reason(int status);
    // Said when no instrument is attached at all.
    std::string NoInstrumentHint() const;

    static int Usage(const std::string& why);

private:
    // Set-up (CliSetUp.cpp).
    void SetUpBench();
    // The identifier of a display's monitor, found without writing anything.
    static std::string MonitorIdentifier(qvpDisplayID display);
    bool RestoreInstalledProfile(std::string& error, bool judged);
    // After a change of the settings that stands: the profile in use
    // follows how the display reads now (a target set back makes it read
    // calibrated again, another makes it read not calibrated): its
    // calibrated profile, or the one the set-up found assigned to it, as
    // the next run's set-up has it.
    void ProfileAsTheDisplayReads();
    // A calibration of a calibrated display reloads the measurements its
    // last calibration kept, and a spectrophotometer reads them as spectra:
    // measurements taken with a colorimeter hold none, and the run would
    // fail and mark the display not calibrated. Such a run (a
    // spectrophotometer attached for it) is refused before anything is
    // written: false with the reason. Reads the charts with the engine
    // client.
    bool StoredMeasurementsFit(std::string& error);
    // The system settings and the display's own settings file can be read,
    // or are missing (a missing one starts afresh); one that is there but
    // cannot be read stops the run before anything is written: false with
    // the file and the system's reason.
    bool SettingsReadable(std::string& error) const;
    // The system settings hold a setting in every value: one that is no
    // setting of its key (a typo of a hand edit) stops the run before
    // anything is written, naming the file, the key, the value and the
    // command that mends it; the one run it does not stop is that command,
    // a `settings set` of the key whose value is no setting (mending_).
    bool SystemSettingsHoldSettings(std::string& error);
    // The notes on the keys of the system settings that no setting has
    // (SLXSystemSettingUnknownKeys), each a line naming the file.
    std::vector<std::string> UnknownSystemKeyLines(const std::string& path, const qvpPlist& settings) const;
    // The notes on the keys of the run's display's own settings file and of
    // its record in "MonitorInfo.plist" that no setting has
    // (SLXDisplaySettingUnknownKeys, SLXRecordUnknownKeys), and of the
    // records whose keys only look like its identity (SLXRecordKeysLike),
    // each a line naming the file (and the record); none for a file that
    // cannot be read.
    std::vector<std::string> UnknownDisplayKeyLines() const;
    // A settings file read as SLXStoreRead reads it; within a show, each
    // file once.
    SLXStoreReadResult ReadSettingsFile(const std::string& path, qvpPlist& dictionary, std::string* why = nullptr) const;
    // Those notes are said once a run: the first ask of each kind gets its
    // lines (made then), every later one none.
    enum class UnknownKeysOf { System, Display };
    std::vector<std::string> UnknownKeyLinesOnce(UnknownKeysOf which,
                                                 const std::function<std::vector<std::string>()>& lines);
    // The white offsets of the display's own settings file are offsets
    // (SLXDisplaySettingFaults): one that is no offset (a hand edit) stops
    // the run before anything is written, naming the file, the key, the
    // value and the command that mends it; the one run it does not stop is
    // that command, `settings white-offset` (mendingOffsets_).
    bool DisplaySettingsHoldSettings(std::string& error);
    // The display's white offsets as its settings file holds them, by the
    // file's rule (none held: 0); false, with error naming the file, the
    // key, the value and the mend, where one is no offset.
    bool HeldOffsets(const std::string& path, const qvpPlist& prefs, double& a, double& b, std::string& error) const;
    // The mend: the key written, every other key as the file holds it;
    // the displays' marks as they are, each read by the settings its
    // calibration was made under.
    int MendSetting(const std::string& key, const std::string& value);
    // What each display on the desk now reads as, in one sentence.
    std::string DisplaysAsTheyRead() const;
    // Each display of the desk that has an identity, as the one rule reads it.
    void EachDisplayReading(const std::function<void(qvpDisplayID, const SLXCalibrationReading&)>& each) const;
    // A damaged store met by a command that writes (the system settings,
    // the records or the display's own settings file; CliSettings.cpp):
    // the files as they are taken first, what the store held started over
    // (the marks that say "not calibrated" first), the store kept aside
    // under a name that replaces no earlier copy, and the run says so.
    // False with the reason. A display without an identity meets the
    // shared stores only.
    bool StartOverDamaged(std::string& error);
    // The set-up's start-over (StartOverDamaged): one that stops half-way
    // is put back before the run says nothing was changed (CliSetUp.cpp).
    bool StartOver(std::string& error);
    // Before a command that writes changes anything: the displays whose
    // settings files say calibrated without the note of the settings their
    // calibration was made under (written before the note was kept) get
    // the note of those stored now, said as it is written and in the
    // report ("Noted: ..."); a put-back leaves the notes, which say what
    // was so before the run. False with the reason.
    bool NoteCalibrations(std::string& error);
    // What a new target makes of each display on the desk: those
    // calibrated at another target, and those calibrated at this one.
    std::string TargetChanged(double target) const;
    // A refused or cancelled command puts the damaged stores back in place
    // of the fresh ones (their copies with them) and the marks their
    // start-over changed; false with what could not be put back.
    // restored (when given) says whether anything had to be put back;
    // covered (when given) gets every file it answers for.
    bool PutBackStartOver(std::string& error, bool* restored = nullptr, std::set<std::string>* covered = nullptr);
    // Every put-back of a cancel or refusal: the files of stored (when
    // given) and the damaged stores; false with what could not be put back
    // (and the run marked as one whose put-back failed).
    // startOver: the damaged stores too (a change that failed leaves them
    // kept aside and started over).
    bool PutBackRun(const CliSettingsFiles* stored, std::string& error, bool& restored, bool startOver = true);
    // The words of the run's put-back, said once it is made: what it put
    // back (naming: each file the run wrote that it put back, by name), or
    // that there was nothing to put back, then each file it does not put
    // back and the lock files made. what: the task as the words name it.
    std::vector<std::string> PutBackLines(const std::string& what, bool restored, bool naming) const;
    // The first save of the run refused for the memory it lacked (its
    // file and why, as the words say it); empty where none was.
    std::string RefusedForMemory() const;
    // A store that is missing while a display's files say calibrated (the
    // user removed it, or it is a link to nothing): the display's
    // calibration was under settings or records that are gone.
    bool StoreLost(const std::string& path, bool recordsToo) const;
    // The report's lines of the calibrations noted and of the stores kept
    // aside and started over; empty when none was.
    std::vector<std::string> StartOverLines() const;
    // The one wording of a damaged store kept aside ("Kept aside: ...", what
    // was wrong and where, as its copy holds it) for each store set aside
    // from the first-th of the process's list on.
    std::vector<std::string> KeptAsideLines(size_t first) const;
    int RunInstrument() const;

    // The display's state (CliSetUp.cpp): what the run changed of the
    // display (its monitor's settings, its video table) is kept beyond the
    // process; false with the reason when it cannot be.
    bool KeepDisplay(std::string& error);

    // The run's locks (CliLock.cpp): the display's, taken before anything
    // is written; and the system settings', which all displays share,
    // held shared by a run (change false) or alone by a change of them.
    bool LockDisplay(std::string& error);
    bool HoldSystemSettings(bool change, std::string& error);

    // Running a work mode (CliCalibrate.cpp).
    void StartClocks();
    size_t Readings() const;
    std::string ProgressText(uint32_t index, uint32_t count);
    void PressContinue();
    // Cancels the task, unless it is a calibration that is already kept
    // (CalibrationKept): then the cancel came too late, and the run says so.
    void Cancel();
    bool CalibrationKept() const;
    // A cancel that came once the run's outcome was decided (a calibration
    // kept, a setting's change stored, or a run writing its last lines to a
    // reader that lags) changes nothing of it (status 0 or 2): said once, as
    // coming too late, even when quiet. what: the task as the report names
    // it; stored: the task is a change that was stored.
    void SayCancelTooLate(int status, const std::string& what, bool stored = false);
    int RunWorkerTask(int64_t mode);
    int CheckStatus(int result);
    int TakeFailed(const std::string& error);
    int LightboxTask();
    int SettingsTask();

    // The closing report (CliReport.cpp).
    static std::string Rule(const char* name, double value, double limit, bool applies);
    void Report(const char* task, int status, bool calibration);
    // The display's calibration as the records count it: when it falls due
    // and whether that is past, read from the files without writing.
    // False when the display has no calibration on record.
    // left: the seconds until it falls due, below 0 once past.
    bool CalibrationLife(std::string& due, bool& expired, int64_t& left, std::string& error) const;

    // The settings files and commands (CliSettings.cpp).
    static std::string ReadableDate(const std::string& value);
    // A calibration mark ("IsCalibrated" of a display's settings file,
    // "Cali" of its record) as the one rule of a display's calibration
    // reads it (SLXReadCalibration): a text or a plist number alike.
    static bool MarkSet(const qvpPlist& dictionary, const char* key);
    // The settings folder, a store's path (0..2, as SLXSettingsStorePath
    // names them) and a display's own settings file as this run has them
    // (CliLock.cpp): a command that changes something makes the folder
    // when missing; one that only reads makes nothing, and has no folder
    // (empty) only where none can be had.
    std::string SettingsFolder() const;
    std::string StorePath(int type) const;
    std::string PrefsPath(const std::string& identifier) const;
    bool ReadStore(const std::string& path, qvpPlist& dictionary, std::string& error) const;
    bool ReadRecord(qvpPlist& record, std::string& error) const;
    // Whether the display reads as calibrated, by the one rule every reader
    // takes (SLXReadCalibration): its record and its settings file both say
    // so, and the system settings stored now (a missing file: its defaults)
    // are those its calibration was made under; the reason when they moved.
    SLXCalibrationReading ReadsCalibrated(const qvpPlist& record) const;
    bool ReadSystemSettings(std::map<std::string, std::string>& values, std::string& error) const;
    // A white offset that is no offset is shown in its place as no
    // setting, its fault (naming the file, the key, the value and the mend)
    // in noSetting; the show then fails.
    bool ReadDisplaySettings(std::vector<std::pair<std::string, std::string>>& values, std::string& error,
                             std::string& noSetting) const;
    int ShowSettings();
    bool WithSettingView(const std::function<bool()>& change);
    static std::string StoreFailure(const std::string& otherwise);
    int SettingRefused(const std::string& what, const std::string& reason);
    int SettingCancelled(const std::string& what);
    // A cancel asked for by a signal or by the operator.
    bool CancelAsked() const { return gCliInterrupted || cancelAsked_; }
    int SetSetting(const std::string& key, const std::string& value);
    bool StoredTarget(double& target, std::string& error) const;
    int PutBack(const CliSettingsFiles& stored, const std::string& what, bool cancelled, const std::string& reason);
    // A system setting stored without the settings window, which needs an
    // identified display; a changed luminance mode or instrument starts every
    // display over, as the window's save does.
    bool StoreSystemSetting(const std::string& key, const std::string& value, std::string& error);

    // The lightbox (CliLightbox.cpp): the target measured on the display's
    // white, and what a reading's number is.
    bool MeasureLightboxTarget(LightboxController& lightbox, std::string& value);
    std::string LightboxQuantity() const;

    // The display's white offset (CliSettings.cpp).
    int WhiteOffset(const std::string& aText, const std::string& bText);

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
    CliWindow window_;
    std::vector<int> observers_;
    std::string lastMessage_;  // the main thread's: the observer of the messages hands each there
    std::mutex shownMutex_;
    std::set<std::string> messagesShown_;  // the window's messages said so far (each is said once)
    std::string alertSaid_;  // the text of the alert the window said last, until it is answered
    std::atomic<bool> cancelAsked_{false};
    bool cancelSent_ = false;
    bool cancelTooLate_ = false;  // a cancel came once the calibration was kept, and was said to
    bool settingCancelled_ = false;  // the settings view was closed unsaved on a cancel
    bool settingStored_ = false;  // a settings change (set, white-offset, clear-history) was stored: it stands
    int lockFd_ = -1;  // the display's lock, released when the process ends
    int systemLockFd_ = -1;  // the system settings' lock, released when the process ends
    bool usageError_ = false;
    bool keepNoState_ = false;  // a change was put back: the displays' state is not kept
    std::string stateNotKept_;  // why the display's state the task left could not be kept
    // A failed calibration names what it leaves changed: the files it may
    // write (settings, records, measurement files, its profile) as they were
    // before its set-up wrote anything (by their digests), and those it left
    // changed, as its report names them.
    std::map<std::string, CliFileDigest> StoredFiles() const;
    std::map<std::string, CliFileDigest> storedBefore_;
    std::optional<std::vector<std::string>> filesLeft_;
    // A failed calibration's files left changed, as its report names them
    // (filesLeft_); another status or command lists none.
    void ListFilesLeft(int status);
    // The files as they were before damaged stores were started over, while
    // that can still be put back; and what the run said of each.
    std::unique_ptr<CliSettingsFiles> beforeStartOver_;
    std::vector<std::string> startedOver_;
    std::vector<std::string> noted_;  // the report's lines of NoteCalibrations
    std::vector<std::string> lostStores_;  // the missing stores the run started over, put back missing
    // The display's marks said calibrated before the run started it over (a
    // damaged file of them said nothing against it): what needs a calibrated
    // display is then refused for the file, not for the display.
    bool markedBeforeStartOver_ = false;
    bool putBackFailed_ = false;  // files could not be put back as they were
    size_t writesFrom_ = 0;       // the first of the process's writes that are the run's
    // The lock files of the settings folder as the run found them: one it
    // makes beside a settings file stays after a put-back (another process
    // may hold it by then), and a cancel names it (LocksMadeLines).
    std::set<std::string> locksBefore_;
    static std::set<std::string> SettingsLocks();
    // The lines a cancel's put-back says of the lock files the run made.
    std::vector<std::string> LocksMadeLines() const;
    bool putBackDone_ = false;    // the run's put-back was made (by the command, on its refusal or cancel)
    // The files the run wrote that its put-back does not answer for: they
    // stay as the run left them, and a cancel says so.
    std::vector<std::string> notPutBack_;
    // The files the run wrote that its put-backs answer for, put back or
    // found as they were, in the order of their first write; and every file
    // the run's put-backs answered for so far.
    std::vector<std::string> putBackFiles_;
    std::set<std::string> putBackCovered_;
    std::string writeNotMade_;    // the first write the run meant that was not made, as the report says it
    // A display that cannot be identified, for the commands that need none:
    // why it cannot be.
    std::string anonymousWhy_;
    bool mendingOffsets_ = false;  // a white-offset over offsets that are none (DisplaySettingsHoldSettings)
    bool mending_ = false;  // a settings set that mends the system settings (SystemSettingsHoldSettings)
    // While a show lasts (ShowSettings), each settings file it reads is read
    // once: a show writes nothing, and its parts read the same files
    // (ReadSettingsFile).
    struct FileRead {
        SLXStoreReadResult read = SLXStoreReadResult::Missing;
        qvpPlist dictionary;
        std::string why;
    };
    mutable std::optional<std::map<std::string, FileRead>> showReads_;
    std::set<UnknownKeysOf> unknownKeysSaid_;  // the notes on keys that no setting has said so far (UnknownKeyLinesOnce)
    // The calibrated profile the record names when it cannot be read, as a
    // message names it (its path, and its name as the record holds it where
    // the path cannot), and why.
    std::string lostProfile_, lostProfileWhy_;
    // The profile the set-up found assigned to the display, before its
    // calibrated one was put in use (RestoreInstalledProfile).
    std::optional<std::string> assignedProfile_;
    std::chrono::steady_clock::time_point wallStart_ = std::chrono::steady_clock::now();
    double simStart_ = 0;
    size_t readingsStart_ = 0;
    std::atomic<size_t> readingsShown_{0};  // the reading lines of the task
};
