// The run's set-up: the display from the display set-up file, its record and
// profile, the simulated bench, and the main window's objects connected as
// the layout connects them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CliCommon.h"
#include "CocoaDisplayUtilities.h"
#include "NewZUCalls.h"
#include "SLNumberText.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "qvpMainThread.h"
#include "qvpNotificationCenter.h"
#include "qvpPaths.h"
#include "qvpPlistSlipNotes.h"

#ifndef QV_CALIBRATOR_RESOURCES
#define QV_CALIBRATOR_RESOURCES ""
#endif


CliApplication::CliApplication(const CliOptions& options, CliOutput& out, CliOperator& op)
    : options_(options), out_(out), operator_(op),
      calView_(out, [this](uint32_t index, uint32_t count) { return ProgressText(index, count); }),
      pasView_(out, [this](uint32_t index, uint32_t count) { return ProgressText(index, count); }) {}

CliApplication::~CliApplication() {
    gCliCalibrator = nullptr;
    for (int token : observers_) qvpNotificationCenter::DefaultCenter().RemoveObserver(token);
    // What the run changed of its display is kept, unless a change was put
    // back; a display the run did not change is not written, so a run that
    // only reads writes nothing.
    std::string why;
    if (!keepNoState_ && !KeepDisplay(why))
        std::fprintf(stderr, "qorvel-calibrate: display %u: %s\n", display_, why.c_str());
    qvpSetAlertResponder(nullptr);
    qvpInstrumentBench::Shared().DetachAll();
    if (lockFd_ >= 0) ::close(lockFd_);
    if (systemLockFd_ >= 0) ::close(systemLockFd_);
}

// A command that only reads makes no store and takes no lock; the others
// take the display's lock before anything is written.
bool CliApplication::SetUp(std::string& error) {
    const bool readOnly = options_.readOnly;
    // The writes from here on are the run's.
    qvpKeepWriteNotes();
    writesFrom_ = qvpWriteNoteCount();
    locksBefore_ = SettingsLocks();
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
    const int32_t listed = backend ? backend->ActiveDisplays(16, displays) : qvpDisplayFailure;
    if (listed != qvpDisplayOK || displays.empty()) {
        std::string setup = qvpDisplaysSetupError();
        // A set-up file that lists no display gives this run nothing to
        // work on: the file is at fault, as one that cannot be read is.
        const char* file = std::getenv("QORVEL_DISPLAYS");
        if (setup.empty() && listed == qvpDisplayOK && file && *file)
            setup = std::string(file) + ": \"Displays\" lists no display";
        error = setup.empty() ? "no display found (set QORVEL_DISPLAYS to a simulated display set)"
                              : "no display found: the display set-up file (QORVEL_DISPLAYS) " + setup;
        // The set-up file is the user's to name and write, as an option is.
        usageError_ = !setup.empty();
        return false;
    }
    display_ = options_.haveDisplay ? options_.display : displays.front();
    qvpDisplayBounds bounds;
    if (!backend->Bounds(display_, bounds)) {
        // The display is the user's to name, as any option's value is.
        error = CliFormat("no display %u", display_) +
                (displays.size() == 1 ? std::string(" (the set-up has one display)")
                                      : CliFormat(" (the set-up has %zu displays)", displays.size()));
        usageError_ = true;
        return false;
    }
    std::string undrivable;
    if ((options_.command == "calibrate" || options_.command == "check") &&
        !backend->Drivable(display_, &undrivable)) {
        error = CliFormat("display %u cannot be driven here: %s", display_, undrivable.c_str());
        return false;
    }
    // The calibrator knows a monitor by what it reads over the display's
    // DDC connection, of the first displays the system lists; a display
    // without one is named with the reason, and so is a later display.
    if (MonitorIdentifier(display_).empty()) {
        std::vector<qvpDisplayID> desk;
        if (backend->ActiveDisplays(std::numeric_limits<uint32_t>::max(), desk) != qvpDisplayOK) desk.clear();
        const auto at = std::find(desk.begin(), desk.end(), display_);
        const bool pastTheFirst = at != desk.end() && size_t(at - desk.begin()) >= MonitorControllerMaxDisplays;
        uint32_t buses = 0;
        const bool noDDC = backend->I2CInterfaceCount(display_, buses) != 0 || buses == 0;
        const std::string why =
            pastTheFirst ? CliFormat("the calibrator works with the first %u active displays of a desk, and this "
                                     "desk has %zu",
                                     unsigned(MonitorControllerMaxDisplays), desk.size())
            : noDDC      ? "it has no DDC connection (no I2C bus to the monitor), so the monitor cannot be identified"
                         : "its monitor does not answer over its DDC connection with its identity";
        // The system settings belong to no display: they are shown and set
        // all the same, without the display's own, and a damaged or lost
        // shared store is met as every other run meets it.
        if (options_.systemSettingsOnly) {
            anonymousWhy_ = why;
            if (bench) SetUpBench();
            return readOnly || (SystemSettingsHoldSettings(error) && NoteCalibrations(error) && StartOver(error));
        }
        error = CliFormat("display %u cannot be set up: ", display_) + why;
        return false;
    }
    // The calibrator keeps one record and one profile per monitor identity,
    // and one settings file, lock and profile per name the identity gives a
    // file: two displays that show one identity, or two identities that
    // differ only where a file's name cannot (a "/" against a "_"), would
    // share them, and calibrating one would undo the other. Such a set-up
    // is refused, naming both.
    std::vector<std::pair<std::string, qvpDisplayID>> identities;
    for (qvpDisplayID d : displays) {
        const std::string identity = MonitorIdentifier(d);
        if (identity.empty()) continue;
        for (const auto& [known, first] : identities) {
            if (SLXMonitorFileName(known) != SLXMonitorFileName(identity)) continue;
            const char* file = std::getenv("QORVEL_DISPLAYS");
            error = CliFormat("displays %u and %u show ", first, d) +
                    (known == identity ? "one monitor identity (" + identity + ")"
                                       : "monitor identities (" + known + ", " + identity +
                                             ") that name the same files (" + SLXMonitorFileName(identity) + ")") +
                    ": the calibrator keeps one record and one profile per monitor, so the two would share them "
                    "and calibrating one would undo the other; give each display its own serial" +
                    (file && *file ? std::string(" (\"Serial\" of its \"Panel\" in the display set-up file ") +
                                         CliPath(file) + ")"
                                   : std::string());
            usageError_ = file && *file;
            return false;
        }
        identities.emplace_back(identity, d);
    }
    if (bench) SetUpBench();
    if (!readOnly) {
        utils_ = SLUtils2::Create();
        if (!utils_) {
            error = "the engine client cannot be made (engine key or profile folder)";
            return false;
        }
        if (!StoredMeasurementsFit(error)) {
            keepNoState_ = true;
            return false;
        }
    }
    if (options_.command == "calibrate") storedBefore_ = StoredFiles();
    if (!readOnly && !LockDisplay(error)) return false;
    // Every other run that changes something holds the system settings
    // shared; settings set holds them alone, when it changes them.
    if (!readOnly && !options_.systemSettingsOnly && !HoldSystemSettings(false, error)) return false;
    if (!readOnly &&
        (!SettingsReadable(error) || !SystemSettingsHoldSettings(error) || !DisplaySettingsHoldSettings(error)))
        return false;
    if (!readOnly && !NoteCalibrations(error)) return false;
    if (!readOnly && !StartOver(error)) return false;
    if (!RestoreInstalledProfile(error, options_.judged)) return false;
    if (readOnly) return true;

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
    window_.setLineOutput([this](const std::string& line) {
        // An alert raised once a wait for a settings file was ended by a
        // cancel tells only of that cancel (the file was not read): it is
        // not shown (nor asked, below).
        if (line.rfind("Alert: ", 0) == 0 && CliStoreWaitCancelled()) return;
        if (line.rfind("Alert: ", 0) == 0) {
            std::lock_guard<std::mutex> lock(shownMutex_);
            alertSaid_ = line.substr(7);
        }
        // A cancelled run goes on to no press of Continue.
        if (line.rfind("Ready: ", 0) == 0 && CancelAsked()) return;
        // A cancel that reached the window a moment before the calibration
        // was kept came too late: the result is the calibration's, as its
        // outcome says (a validation that failed keeps it too).
        const SLCalibrator::Outcome outcome = calibrator_.lastOutcome();
        if (line == "Result: cancelled" && window_.workMode() == ViewController::kModeCalibrate &&
            (outcome == SLCalibrator::kSucceeded || outcome == SLCalibrator::kValidationFailed)) {
            out_.Line("Result: succeeded");
            return;
        }
        // A message is said once: the workflow repeats one where a later
        // step comes to the same (the quick path's check and its
        // validation, the record and the end of a calibration).
        if (line.rfind("Message: ", 0) == 0) {
            std::lock_guard<std::mutex> lock(shownMutex_);
            if (!messagesShown_.insert(line).second) return;
        }
        out_.Line(line);
    });
    calibrator_.setSettingController(&settings_);
    settings_.awakeFromNib();
    settingView_.awakeFromNib();
    window_.awakeFromNib();
    window_.centerWindowWithScreen(display_);
    calibrator_.setViewController(&window_);
    observers_.push_back(qvpNotificationCenter::DefaultCenter().AddObserver(
        "showInstruction", [this](const std::string&, const qvpUserInfo& info) {
            auto it = info.find("InstructionStr");
            // A cancelled run goes on to no instruction.
            if (it != info.end() && !it->second.empty() && !CancelAsked()) out_.Line("Instruction: " + it->second);
        }));
    // The run's last message is the main thread's, which reads it: a message
    // is posted on the thread that tells it (the task's worker, or the main
    // thread as it cancels the task, both at once where the task sees the
    // cancel first), so each reaches it there, as the window's own message
    // does.
    observers_.push_back(qvpNotificationCenter::DefaultCenter().AddObserver(
        "showMessage", [this](const std::string&, const qvpUserInfo& info) {
            auto it = info.find("MsgStr");
            if (it == info.end()) return;
            qvpPerformOnMainThread([this, text = it->second] { lastMessage_ = text; }, true);
        }));
    operator_.SetInstrument(instrument_, display_);
    operator_.SetOnCancel([this] { cancelAsked_ = true; });
    qvpSetAlertResponder([this](const qvpAlert& alert) {
        if (CliStoreWaitCancelled()) {
            cancelAsked_ = true;
            return 0;
        }
        // An alert the window said as it raised it is not said again.
        std::string said;
        {
            std::lock_guard<std::mutex> lock(shownMutex_);
            said.swap(alertSaid_);
        }
        return operator_.Answer(alert, !said.empty() && said == alert.messageText);
    });
    // The run works on its display's own settings, whichever display the
    // start-up looked at last.
    if (!settings_.setDisplayID(display_) || !settings_.getCurrentPrefs(display_)) {
        error = "the display's settings cannot be read" +
                (settings_.readError().empty() ? std::string() : ": " + settings_.readError());
        return false;
    }
    // The instrument on the bench measures this run; the stored instrument
    // setting (whose change starts every display over) stays as it is.
    settings_.setRunInstrument(RunInstrument());
    calibrator_.setMeasurementDevice(RunInstrument() >= 0 ? RunInstrument()
                                                          : static_cast<int32_t>(settings_.measurementDeviceIndex()));
    gCliCalibrator = &calibrator_;
    return true;
}

bool CliApplication::StartOver(std::string& error) {
    if (StartOverDamaged(error)) return true;
    // A start-over that stopped half-way (a store that cannot be written, a
    // wait for one ended by a cancel) is undone.
    std::string why;
    if (!PutBackSetUp(why)) error += "; what the start-over had changed could not be put back as it was: " + why;
    else if (!CliStoreWaitCancelled()) error += ": nothing was changed";
    return false;
}

void CliApplication::SetUpBench() {
    // The hardware's waits run on the simulated clock, so a run takes the
    // time of its computation; the report gives both times.
    if (RunInstrument() >= 0) {
        const qvpInstrumentKind kind = RunInstrument() == 0   ? qvpInstrumentKind::I1Pro
                                       : RunInstrument() == 1 ? qvpInstrumentKind::I1Pro3
                                                              : qvpInstrumentKind::I1Display3;
        instrument_ = std::make_shared<qvpSimInstrument>(kind, "SIM-" + options_.simInstrument, options_.seed);
        instrument_->SetNoise(options_.noise);
        if (options_.simLightbox) instrument_->PlaceInLightbox();
        else instrument_->PlaceOnDisplay(display_);
        qvpInstrumentBench::Shared().Attach(instrument_);
    }
    if (options_.simLightbox) {
        lightbox_ = std::make_unique<qvpSimLightbox>();
        // A proofing booth: at full lamp 2000 lx on a paper that reflects
        // 90 % (ISO 3664 P1), 573 cd/m2. A lamp step of 1 % then moves the
        // paper by 5.7 cd/m2 (7.9 in a spectrophotometer's units), so some
        // level lies within the automatic setting's finishing distance
        // (a step of 0.5 % at 0.11 % a unit: 4.5 units) of any target;
        // with a coarser lamp the setting may swing between two levels.
        lightbox_->SetLamp(2000.0 * 0.9 / 3.14159265358979, 1.0);
    }
}

// The identifier of a display's monitor, found without writing anything.
std::string CliApplication::MonitorIdentifier(qvpDisplayID display) {
    MonitorController probe;
    probe.setDisplayIDWithoutInit(display);
    return probe.monitorIDString();
}

// The system assigns a display's profile again at each session; the
// simulated displays forget it between processes, so the profile that the
// display's record names is put back when it is installed. A record that
// cannot be read fails the run. A calibrated profile that cannot be read
// fails a command that judges the display against it (it would be judged
// against a profile that is not its own), with the remedy of its fault;
// the others go on without it: a show names it, a calibration makes a new
// one.
bool CliApplication::RestoreInstalledProfile(std::string& error, bool judged) {
    auto backend = qvpDisplays();
    if (!backend || !backend->Panel(display_)) return true;
    if (!assignedProfile_) assignedProfile_ = CocoaDisplayUtilities::DisplayProfilePath(display_);
    qvpPlist record;
    if (!ReadRecord(record, error)) return false;
    // A display that reads as not calibrated (its settings file and record
    // disagree) shows by the profile assigned to it, as one never
    // calibrated does: its record's profile is not its calibration.
    const qvpPlist* prof = record.Find("Prof");
    if (!prof || !prof->IsString() || !ReadsCalibrated(record).calibrated) return true;
    const std::string& name = prof->GetString();
    const std::string path = CocoaDisplayUtilities::ProfileFolder() + "/" + SLXMonitorFileName(name) + ".icc";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int fault = errno;
        // A name its file's cannot hold (a line end, a "/") is named too,
        // as the record holds it.
        lostProfile_ = CliPath(path) + (SLXMonitorFileName(name) == name
                                            ? std::string()
                                            : ", which the record names " + SLXStoresValueText(qvpPlist::String(name)));
        lostProfileWhy_ = std::strerror(fault);
        const std::string remedy =
            fault == ENOENT                     ? "; \"calibrate\" makes a new one"
            : fault == EACCES || fault == EPERM ? "; make it and its folder readable for this user, or \"calibrate\" "
                                                  "makes a new one where they can be written"
                                                : "";
        if (judged) {
            error = "cannot read the display's calibrated profile " + lostProfile_ + " (" + lostProfileWhy_ + ")" +
                    remedy;
            return false;
        }
        if (options_.command == "calibrate")
            out_.Line("Note: the display's calibrated profile " + lostProfile_ + " cannot be read (" +
                      lostProfileWhy_ + "); the calibration makes a new one");
        return true;
    }
    ::close(fd);
    backend->SetProfilePath(display_, path);
    return true;
}

void CliApplication::ProfileAsTheDisplayReads() {
    auto backend = qvpDisplays();
    if (!backend || !backend->Panel(display_)) return;
    lostProfile_.clear();
    lostProfileWhy_.clear();
    std::string error;
    qvpPlist record;
    if (ReadRecord(record, error) && ReadsCalibrated(record).calibrated) {
        RestoreInstalledProfile(error, false);
        return;
    }
    if (assignedProfile_ && !assignedProfile_->empty() &&
        CocoaDisplayUtilities::DisplayProfilePath(display_) != *assignedProfile_)
        backend->SetProfilePath(display_, *assignedProfile_);
}

bool CliApplication::StoredMeasurementsFit(std::string& error) {
    const int instrument = RunInstrument();
    if (options_.command != "calibrate" || !CliSpectralInstrument(instrument)) return true;
    const std::string identifier = MonitorIdentifier(display_);
    // Only a display that reads as calibrated reloads them; a file that
    // cannot be read is the set-up's to report, further on.
    qvpPlist record;
    std::string unread;
    if (!ReadRecord(record, unread) || !ReadsCalibrated(record).calibrated) return true;
    NewZUCalls* client = utils_->newZUCalls();
    for (const std::string& path :
         {SLCalibrator::NativeDataPathFor(identifier), SLCalibrator::WhiteCorrectedDataPathFor(identifier)}) {
        // A chart that cannot be read, or holds no patch, is the
        // calibration's to report.
        uint32_t patches = 0;
        std::vector<double> spectrum;
        if (!client->LoadMeasuredData(path) || !client->GetNumberOfPatches(patches) || patches == 0 ||
            client->GetPatchSpectrum(0, spectrum))
            continue;
        const char* name = CliInstrumentName(instrument);
        error = CliFormat("display %u (%s) cannot be calibrated with the %s: its stored measurements ", display_,
                          identifier.c_str(), name) +
                CliPath(path) +
                " were taken with an instrument that gives no spectra (a colorimeter), and a calibration with a "
                "spectrophotometer reloads them as spectra; nothing was changed. Calibrate it with a colorimeter "
                "such as the i1display3 as before (--sim-instrument i1display3), or run \"settings clear-history\" "
                "to start the display over and calibrate it afresh with the " +
                name;
        return false;
    }
    return true;
}

bool CliApplication::SettingsReadable(std::string& error) const {
    // Taken for missing, an unreadable file would be replaced by the
    // defaults, and the run would work to settings that are not the stored
    // ones.
    for (const std::string& path :
         {SLXSettingsStorePath(1), SettingController::MonitorPrefsPath(MonitorIdentifier(display_))}) {
        std::string why;
        if (!SettingController::SettingsFileUnreadable(path, why)) continue;
        error = "cannot read " + CliPath(path) + " (" + why + "): nothing was changed";
        return false;
    }
    // The system settings are read as every reader of them reads them,
    // under the readers' lock: one that cannot be taken leaves them as
    // unread as a file that cannot be read does, and the run stops before
    // it works to settings it did not read.
    const std::string system = SLXSettingsStorePath(1);
    SLXStoreLock lock(system, SLXStoreLock::kReading);
    qvpPlist ignored;
    std::string why;
    if (!lock.IsLocked()) why = lock.Error();
    else if (SLXStoreRead(system, ignored, &why) == SLXStoreReadResult::Unreadable)
        why = "cannot read " + CliPath(system) + " (" + why + ")";
    else return true;
    error = "the system settings " + CliPath(system) + " cannot be read: " + why + "; nothing was changed";
    return false;
}

bool CliApplication::SystemSettingsHoldSettings(std::string& error) {
    const std::string system = SLXSettingsStorePath(1);
    SLXStoreLock lock(system, SLXStoreLock::kReading);
    qvpPlist settings;
    std::string why;
    if (!lock.IsLocked()) {
        error = "the system settings " + CliPath(system) + " cannot be read: " + lock.Error() + "; nothing was changed";
        return false;
    }
    const SLXStoreReadResult read = SLXStoreRead(system, settings, &why);
    // A key that no setting has (a later release's, a misspelling) is read
    // by no one: said, with what is read in its place, once a run.
    if (read == SLXStoreReadResult::Loaded || read == SLXStoreReadResult::NoSetting)
        for (const std::string& line :
             UnknownKeyLinesOnce(UnknownKeysOf::System, [&] { return UnknownSystemKeyLines(system, settings); }))
            out_.Report(line);
    if (read != SLXStoreReadResult::NoSetting) return true;
    // Its owner wrote it, and its other values are meant: nothing is set
    // aside or started over, and the one write that mends it is the one
    // of the key at fault.
    const std::vector<SLXSettingFault> faults = SLXSystemSettingFaults(settings);
    const std::vector<std::string>& a = options_.arguments;
    const bool mends = options_.command == "settings" && a.size() == 3 && a[0] == "set" && CliSystemSettingKey(a[1]);
    for (const SLXSettingFault& fault : faults) mending_ = mending_ || (mends && fault.key == CliSystemSettingKey(a[1]));
    if (mending_) return true;
    error = "the system settings file " + CliPath(system) + " holds a value that is no setting (" +
            CliNoSettingText(faults) + "): nothing was changed";
    return false;
}

std::vector<std::string> CliApplication::UnknownSystemKeyLines(const std::string& path, const qvpPlist& settings) const {
    std::vector<std::string> lines;
    for (const std::string& note : SLXSystemSettingUnknownKeys(settings))
        lines.push_back("Note: the system settings file " + CliPath(path) + " holds a key that no "
                        "setting has: " + CliPrintable(note));
    return lines;
}

std::vector<std::string> CliApplication::UnknownDisplayKeyLines() const {
    std::vector<std::string> lines;
    const std::string identifier = MonitorIdentifier(display_);
    const std::string prefsPath = PrefsPath(identifier);
    qvpPlist prefs;
    if (!prefsPath.empty() && ReadSettingsFile(prefsPath, prefs) == SLXStoreReadResult::Loaded)
        for (const std::string& note : SLXDisplaySettingUnknownKeys(prefs))
            lines.push_back("Note: the display's settings file " + CliPath(prefsPath) +
                            " holds a key that no setting has: " + CliPrintable(note));
    const std::string records = StorePath(0);
    qvpPlist all;
    const qvpPlist* record = nullptr;
    if (!records.empty() && ReadSettingsFile(records, all) == SLXStoreReadResult::Loaded && all.IsDictionary()) {
        record = all.Find(identifier);
        // A record filed under a key that only looks like the display's
        // identity (a web page's copy of the file) is no display's: named,
        // with the identity and what to change.
        for (const std::string& note : SLXRecordKeysLike(all, identifier))
            lines.push_back(CliFormat("Note: the monitor information file %s holds a record under a key like "
                                      "display %u's identity: ",
                                      CliPath(records).c_str(), display_) +
                            CliPrintable(note));
    }
    if (record)
        for (const std::string& note : SLXRecordUnknownKeys(*record))
            lines.push_back("Note: the record of " + CliPrintable(identifier) + " in the monitor information file " +
                            CliPath(records) + " holds a key that no setting has: " + CliPrintable(note));
    return lines;
}

std::vector<std::string> CliApplication::UnknownKeyLinesOnce(UnknownKeysOf which,
                                                            const std::function<std::vector<std::string>()>& lines) {
    if (!unknownKeysSaid_.insert(which).second) return {};
    return lines();
}

qvpSlipFileFate CliApplication::SlipFileFate(const std::string& path, const qvpPlistSlip& slip) const {
    // A write of the file that the run made or tried. The run reads and
    // writes each settings file by the one path its folder gives (a file
    // reached through a link is written through it).
    bool tried = false;
    for (const qvpWriteNote& note : qvpWriteNotesSince(writesFrom_)) tried = tried || note.path == path;
    if (!tried) return qvpSlipFileFate::LeftAsItIs;
    // Written in the writer's form, the file holds no slip. Put back by its
    // own bytes (a cancel's put-back), or not replaced at all (a write that
    // failed: the rename over the file is the writer's last step), it holds
    // the slip again, as it was.
    qvpPlist list;
    std::vector<qvpPlistSlip> slips;
    if (qvpPlistReadFile(path, list, nullptr, &slips, qvpPlistRoot::Dictionary))
        for (const qvpPlistSlip& held : slips)
            if (held.line == slip.line) return qvpSlipFileFate::LeftAsItIs;
    return qvpSlipFileFate::WrittenBack;
}

void CliApplication::SaySlipNotes() {
    std::set<std::string> said;
    for (const qvpFileSlip& kept : qvpTakeFileSlips()) {
        out_.Report("Note: " + qvpFileSlipNote(CliPath(kept.path), kept.slip.line, CliPrintable(kept.slip.what),
                                               SlipFileFate(kept.path, kept.slip)));
        said.insert(kept.path);
    }
    // A file XML reads whose comments a write of the run dropped (its
    // slips' note says so where it has one): said once, where the file the
    // run leaves holds none (a put-back gives them back).
    for (const qvpWriteNote& note : qvpWriteNotesSince(writesFrom_)) {
        if (!note.written || !note.commentLine || !said.insert(note.path).second) continue;
        std::vector<uint8_t> now;
        if (!qvpReadWholeFile(note.path, now) ||
            std::string_view(reinterpret_cast<const char*>(now.data()), now.size()).find("<!--") != std::string_view::npos)
            continue;
        out_.Report("Note: the file " + CliPath(note.path) + " held a comment on line " +
                    std::to_string(note.commentLine) +
                    ": it is written back in the writer's form, and its comments are gone");
    }
}

bool CliApplication::DisplaySettingsHoldSettings(std::string& error) {
    // A key of the display's settings file or of its record that no
    // setting has (a later release's, a misspelling) is read by no one:
    // said, with what is read in its place, once a run.
    for (const std::string& line : UnknownKeyLinesOnce(UnknownKeysOf::Display, [&] { return UnknownDisplayKeyLines(); }))
        out_.Report(line);
    const std::string path = PrefsPath(MonitorIdentifier(display_));
    qvpPlist prefs;
    if (path.empty() || SLXStoreRead(path, prefs) != SLXStoreReadResult::Loaded) return true;
    double a = 0, b = 0;
    if (HeldOffsets(path, prefs, a, b, error)) return true;
    // Its owner wrote it: the one write that mends it is a white offset's,
    // which keeps the file's other values.
    const std::vector<std::string>& args = options_.arguments;
    mendingOffsets_ = options_.command == "settings" && !args.empty() && args[0] == "white-offset";
    settings_.mendOffsets(mendingOffsets_);
    if (mendingOffsets_) {
        error.clear();
        return true;
    }
    error += ": nothing was changed";
    return false;
}

// The instrument attached for this run, as the settings number it; -1
// without one.
int CliApplication::RunInstrument() const {
    return options_.simInstrument.empty() ? -1 : CliInstrumentNumber(options_.simInstrument);
}

bool CliApplication::KeepDisplay(std::string& error) {
    std::string why;
    if (SLCalibrator::KeepDisplayState(display_, &why)) return true;
    error = "the display's state could not be kept: " + why;
    return false;
}
