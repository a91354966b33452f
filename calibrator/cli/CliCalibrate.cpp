// The calibrate and check commands: the work modes run on the window's
// worker thread (the system check on the main thread), its buttons pressed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "CliCommon.h"
#include "CocoaDisplayUtilities.h"
#include "Cryptography/qvMD5.h"
#include "HTTPTool.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "qvpMainThread.h"
#include "qvpPlist.h"

// Said once where a cancel reached a calibration that was already kept.
const char* const kCliCancelTooLate =
    "Cancel: it came too late: the calibration had been made, recorded and validated; it is kept";

namespace {

// The digest of the regular file at path, read in blocks of 64 KiB: the
// profiles are large, and only one block of one is held at once. A file
// that cannot be read (or stops being readable midway), or that is no
// regular file once opened, is taken as empty. It is opened without
// waiting (a pipe's open waits for a writer), and read as any read reads
// once it is known to be a regular file.
CliFileDigest CliDigestOfFile(const std::string& path) {
    qvMD5Context context;
    qvMD5Init(&context);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status;
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
                    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        std::array<uint8_t, 65536> block;
        for (;;) {
            const ssize_t n = ::read(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) qvMD5Init(&context);
            if (n <= 0) break;
            qvMD5Update(&context, block.data(), static_cast<uint32_t>(n));
        }
        ::close(fd);
    }
    CliFileDigest digest;
    qvMD5Final(digest.data(), &context);
    return digest;
}

bool CliIsLock(const std::string& path) { return path.size() > 5 && path.compare(path.size() - 5, 5, ".lock") == 0; }

}  // namespace

std::map<std::string, CliFileDigest> CliFileDigests(const std::vector<std::string>& folders,
                                                    const std::vector<std::string>& files) {
    std::map<std::string, CliFileDigest> digests;
    for (const std::string& folder : folders) {
        std::error_code fault;
        if (folder.empty()) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder, fault)) {
            const std::string path = entry.path().string();
            // An entry that cannot be looked at (a link in a loop) is no file.
            std::error_code unreachable;
            if (!entry.is_regular_file(unreachable) || CliIsLock(path)) continue;
            digests[path] = CliDigestOfFile(path);
        }
    }
    for (const std::string& path : files) {
        std::error_code unreachable;
        if (!path.empty() && !digests.count(path) && std::filesystem::is_regular_file(path, unreachable))
            digests[path] = CliDigestOfFile(path);
    }
    return digests;
}

std::map<std::string, CliFileDigest> CliCalibrationFileDigests(const std::string& settingsFolder,
                                                               const std::string& profileFolder,
                                                               const std::string& identifier) {
    std::vector<std::string> profiles;
    if (!profileFolder.empty())
        profiles = {SLCalibrator::ProfilePathIn(profileFolder, identifier),
                    SLCalibrator::TemporaryProfilePathIn(profileFolder)};
    return CliFileDigests({settingsFolder}, profiles);
}

// The files a calibration of this display may leave, with their digests.
std::map<std::string, CliFileDigest> CliApplication::StoredFiles() const {
    return CliCalibrationFileDigests(SLXSettingsFolder(), CocoaDisplayUtilities::ProfileFolder(),
                                     MonitorIdentifier(display_));
}

// The files could not be taken before the run: nothing was changed; a
// cancel that ended the wait for one of them is a cancel.
int CliApplication::TakeFailed(const std::string& error) {
    if (CancelAsked()) {
        out_.Report("Cancelled: " + error + "; nothing was changed");
        return Conclude(kCliCancelled, nullptr, options_.command);
    }
    out_.Error("Error: " + error + ": nothing was changed");
    return kCliFailed;
}

int CliApplication::Calibrate() {
    out_.Line("Calibrating display " + std::to_string(display_) + " (" + monitors_.monitorIDString() + ")");
    CliSettingsFiles stored;
    std::string error;
    if (!stored.Take(monitors_.monitorIDString(), false, error, true)) return TakeFailed(error);
    const int result = RunWorkerTask(ViewController::kModeCalibrate);
    const SLCalibrator::Outcome outcome = calibrator_.lastOutcome();
    int status = kCliFailed;
    // The outcome is the run's, not the window's: a cancel that came in the
    // validation keeps the calibration.
    if (outcome == SLCalibrator::kValidationCancelled) status = kCliValidationCancelled;
    // Kept, but its profile could not be read back to validate it: cancelled
    // when a cancel came meanwhile, else a validation that failed.
    else if (outcome == SLCalibrator::kValidationNotDone)
        status = CancelAsked() && !cancelTooLate_ ? kCliValidationCancelled : kCliValidationFailed;
    // Made, recorded and validated: a cancel that reached the window only
    // then came too late, and the calibration stands.
    else if (outcome == SLCalibrator::kSucceeded) status = kCliSucceeded;
    else if (outcome == SLCalibrator::kValidationFailed) status = kCliValidationFailed;
    else if (result == ViewController::kResultCancelled || outcome == SLCalibrator::kCancelled) status = kCliCancelled;
    status = Conclude(status, &stored, "calibration");
    // A cancel that reached the calibration only once it was kept (the
    // window told of it a moment before the outcome was set, or the run was
    // being concluded) came too late: said, where the task did not say it.
    SayCancelTooLate(status, "calibration");
    Report("calibration", status, true);
    return status;
}

int CliApplication::Check() {
    out_.Line("Checking display " + std::to_string(display_) + " (" + monitors_.monitorIDString() + ")");
    CliSettingsFiles stored;
    std::string error;
    if (!stored.Take(monitors_.monitorIDString(), false, error, true)) return TakeFailed(error);
    const int result = RunWorkerTask(ViewController::kModeMonitorCheck);
    int status = CheckStatus(result);
    // The state the check left the panel in (its calibration put in force)
    // is kept before the report: a check whose state is lost has failed,
    // and its report says what was not kept.
    if (status == kCliSucceeded || status == kCliValidationFailed) {
        std::string why;
        if (!KeepDisplay(why)) {
            stateNotKept_ = why;
            keepNoState_ = true;  // not tried again as the run ends
            status = kCliFailed;
        }
    }
    status = Conclude(status, &stored, "check");
    Report("monitor check", status, false);
    return status;
}

// The system check runs through the main-thread run, the run that
// prepares it (targets, server image, chart to show).
int CliApplication::SystemCheck() {
    out_.Line("System check of display " + std::to_string(display_) + " (" + monitors_.monitorIDString() + ")");
    // A key of the portal settings that no setting has is said where the
    // check reports; the check reads the file again as it connects, and
    // stops there on a value that is no setting.
    HTTPToolSettings portal;
    std::string unread;
    std::vector<std::string> notes;
    HTTPToolSettings::Load(portal, unread, &notes);
    for (const std::string& note : notes) out_.Line("Note: " + CliPrintable(note));
    // Its measurement files, and the images it renders, go back on a cancel.
    CliSettingsFiles stored;
    std::string error;
    if (!stored.Take(monitors_.monitorIDString(), false, error, true) ||
        !stored.TakeFolder(MonitorProofPassFail::ImageFolder(), error))
        return TakeFailed(error);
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
    const int status = Conclude(CheckStatus(result), &stored, "system check");
    Report("system check", status, false);
    return status;
}

void CliApplication::StartClocks() {
    SLWorkLogger::sharedLogger()->clearFirstError();
    wallStart_ = std::chrono::steady_clock::now();
    simStart_ = qvpGetClock()->Now();
    readingsStart_ = Readings();
    readingsShown_ = 0;
}

size_t CliApplication::Readings() const { return instrument_ ? instrument_->Measurements() : 0; }

// A reading's number in the task (each reading a line, numbered without a
// gap) and its patch: its place in its chart ("k of N") where the reading is
// of a chart's patch, and the colour shown.
std::string CliApplication::ProgressText(uint32_t index, uint32_t count) {
    const uint32_t n = calibrator_.numberOfPatches();
    std::string place;
    if (count > 0) place = CliFormat("patch %u of %u", std::min(index + 1, count), count);
    else if (window_.workMode() != ViewController::kModeCalibrate && n > 0)
        place = CliFormat("patch %u of %u", std::min(calibrator_.currentPatch() + 1, n), n);
    else if (calibrator_.validating() && n > 0)
        place = CliFormat("validation patch %u of %u", std::min(calibrator_.currentPatch() + 1, n), n);
    std::string text = std::to_string(++readingsShown_) + " (" + (place.empty() ? "patch" : place);
    if (const uint32_t rgb = window_.LastPatch())
        text += CliFormat("%sRGB %u %u %u", place.empty() ? " " : ", ", (rgb >> 16) & 0xff, (rgb >> 8) & 0xff,
                          rgb & 0xff);
    return text + ")";
}

void CliApplication::PressContinue() {
    if (!options_.simLightbox) operator_.PlaceOnDisplay();
    if (!operator_.Terminal()) return;
    out_.Prompt("Press Enter to continue (\"cancel\" cancels): ");
    std::string line;
    if (!CliReadTerminalLine(line) || line == "cancel") Cancel();
}

void CliApplication::SayCancelTooLate(int status, const std::string& what, bool stored) {
    if (!CancelAsked() || cancelTooLate_ || (status != kCliSucceeded && status != kCliValidationFailed)) return;
    cancelTooLate_ = true;
    out_.Report(what == "calibration" ? std::string(kCliCancelTooLate)
                : stored              ? "Cancel: it came too late: the " + what + " had been stored; it stands"
                                      : "Cancel: it came too late: the " + what + " had ended; its outcome stands");
}

bool CliApplication::CalibrationKept() const {
    const SLCalibrator::Outcome outcome = calibrator_.lastOutcome();
    return window_.workMode() == ViewController::kModeCalibrate &&
           (outcome == SLCalibrator::kSucceeded || outcome == SLCalibrator::kValidationFailed ||
            outcome == SLCalibrator::kValidationNotDone);
}

void CliApplication::Cancel() {
    if (cancelSent_ || cancelTooLate_) return;
    // The calibration has ended and is kept: the window is not told (it
    // would say the work was cancelled).
    if (CalibrationKept()) {
        cancelTooLate_ = true;
        out_.Report(kCliCancelTooLate);
        return;
    }
    cancelSent_ = true;
    out_.Line("Cancelling");
    calibrator_.requestCancel();
    window_.endMainTask();
}

// Runs a work mode on the worker thread, pressing the window's buttons.
int CliApplication::RunWorkerTask(int64_t mode) {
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

int CliApplication::CheckStatus(int result) {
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
