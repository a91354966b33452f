// The closing report of a calibration or check, and the reason a failure
// gives.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "CliCommon.h"
#include "CocoaDisplayUtilities.h"
#include "SLNumberText.h"
#include "SLXCalibrationStatus.h"
#include "SLXDate.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "qvpPaths.h"

// Only simulated instruments are driven: a run without one is told how to
// attach one.
const char* const kCliNoInstrument =
    "No instrument was found; --sim-instrument i1pro|i1pro3|i1display3 attaches a simulated one.";


// Said when no instrument is attached at all.
std::string CliApplication::NoInstrumentHint() const {
    if (instrument_) return "";
    return std::string("\n") + kCliNoInstrument;
}

std::string CliApplication::Reason(int status) {
    const std::string refusal = operator_.ScriptRefusal();
    if (!refusal.empty()) return refusal;
    if (status != kCliFailed && status != kCliValidationFailed) return "";
    if (status == kCliFailed && !stateNotKept_.empty()) return stateNotKept_;
    if (status == kCliFailed && !writeNotMade_.empty()) return writeNotMade_;
    // Verdicts tell a failed check.
    if (status == kCliValidationFailed && !calibrator_.verdicts().empty()) return "";
    // The last alert that told of a fault (not one that asked the operator
    // to move the instrument): what the user was shown.
    const std::vector<std::string> alerts = operator_.Collected();
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
        if (CliOperator::Instruction(*it)) continue;
        const std::string here = CliOperator::OnThisSystem(*it);
        return here.empty() ? *it : here;
    }
    // A message of the run that tells the failure, beyond that it failed.
    static const char* const kOnlyThatItFailed[] = {"Monitor check failed.", "System Check failed.",
                                                    "Error preparing for calibration"};
    if (!lastMessage_.empty() &&
        std::find(std::begin(kOnlyThatItFailed), std::end(kOnlyThatItFailed), lastMessage_) ==
            std::end(kOnlyThatItFailed))
        return lastMessage_;
    const std::string logged = SLWorkLogger::sharedLogger()->firstError();
    if (!logged.empty()) return logged;
    return instrument_ || options_.simLightbox ? "the instrument gave no reading" : "no instrument is connected";
}

bool CliApplication::CalibrationLife(std::string& due, bool& expired, int64_t& left, std::string& error) const {
    qvpPlist record, system;
    if (!ReadRecord(record, error)) return false;
    // No calibration is on record for a display that reads as not
    // calibrated (as none does under system settings that cannot be read,
    // which the show names by themselves).
    if (!ReadsCalibrated(record).calibrated) return false;
    if (!ReadStore(StorePath(1), system, error)) return false;
    // The system settings' own default when the file holds no life span,
    // read as every reader reads it.
    const std::optional<double> days = SLXSystemSettingNumber("lifeSpan", system.Find("lifeSpan"), &error);
    if (!days) return false;
    SLXCalibrationLife life;
    const qvpPlist lifeSpan = qvpPlist::Integer(static_cast<int64_t>(*days));
    if (!CalibrationStatusUtil::calibrationLife(record, lifeSpan, SLXDateValueNow(), life)) {
        error = "its record holds no date the life span can be counted from";
        return false;
    }
    due = SLXFormatDate(life.due, "yyyy-MM-dd HH:mm:ss");
    expired = life.expired;
    left = life.limit - life.elapsed;
    return true;
}

std::string CliApplication::Rule(const char* name, double value, double limit, bool applies) {
    if (!applies) return CliFormat("  %-14s skipped (no grey patch)", name);
    const bool pass = !std::isnan(value) && value < limit;
    return CliFormat("  %-14s %6.2f  limit %.2f  %s", name, value, limit, pass ? "pass" : "FAIL");
}

void CliApplication::Report(const char* task, int status, bool calibration) {
    // A slip of form in a file the run read since its set-up is said before
    // the report closes it.
    SaySlipNotes();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
    const double simulated = qvpGetClock()->Now() - simStart_;
    const char* outcome = status == kCliUsage                 ? "stopped by the operator script (nothing changed)"
                          : status == kCliSucceeded           ? "succeeded"
                          : status == kCliValidationFailed    ? (calibration ? "validation failed" : "check failed")
                          : status == kCliCancelled           ? "cancelled"
                          : status == kCliValidationCancelled ? "succeeded, validation cancelled"
                          : !stateNotKept_.empty()            ? "failed: the display's state (its settings and video "
                                                                "table as the task left them) was not kept"
                                                              : "failed";
    std::vector<std::string> r;
    r.push_back("");
    r.push_back(std::string("== Report: ") + task + " of display " + std::to_string(display_) + " (" +
                monitors_.monitorIDString() + ")");
    r.push_back(std::string("Outcome: ") + outcome + CliFormat(" (exit status %d)", status));
    if (!lastMessage_.empty()) r.push_back("Last message: " + lastMessage_);
    // The last message says it already when it is the reason.
    const std::string reason = Reason(status);
    if (!reason.empty() && reason != lastMessage_) r.push_back("Reason: " + reason);
    // The instrument is named only where the run came to need one: a
    // system check stopped at the server did not.
    if (!instrument_ && status == kCliFailed && reason.rfind("Failed to connect to the server", 0) != 0)
        r.push_back(kCliNoInstrument);
    {
        std::string due, error;
        bool expired = false;
        int64_t left = 0;
        if (CalibrationLife(due, expired, left, error))
            r.push_back("Calibration: " +
                        (expired ? "expired on " + due +
                                       (calibration ? std::string()
                                                    : "; a check does not renew it, a calibration does")
                                 : "valid until " + due));
        else if (!error.empty())
            r.push_back("Calibration: " + error);
        else
            r.push_back("Calibration: none on record");
    }

    double targetY = 0, targetx = 0, targety = 0;
    calibrator_.getTargetYxy(&targetY, &targetx, &targety);
    // The user's white offset, as the display's settings hold it, is part of
    // the target.
    qvpPlist prefs;
    std::string unread;
    double offsetA = 0, offsetB = 0;
    const std::string prefsPath = SettingController::MonitorPrefsPath(MonitorIdentifier(display_));
    if (ReadStore(prefsPath, prefs, unread)) HeldOffsets(prefsPath, prefs, offsetA, offsetB, unread);
    const std::string target =
        CliFormat("target x %.4f y %.4f, ", targetx, targety) +
        (offsetA != 0 || offsetB != 0 ? CliFormat("white offset a* %.2f b* %.2f, ", offsetA, offsetB) : std::string()) +
        (settings_.luminosityMode() == 1 ? std::string("maximum luminance")
                                         : CliFormat("%.1f cd/m2", settings_.targetY()));
    // A calibration that failed or was cancelled has put the display back:
    // its white now is not the white that was measured, and the report
    // says which is which rather than showing them as one.
    const bool putBack = calibration && (status == kCliFailed || status == kCliCancelled);
    const std::string measured = putBack ? "White (measured, before the display was put back): " : "White (measured): ";
    const std::vector<double>& white = calibrator_.displayWhiteXYZ();
    if (white.size() >= 3 && white[0] + white[1] + white[2] > 0) {
        const double sum = white[0] + white[1] + white[2];
        // A check's verdict is on colour: the luminance beside the target
        // is shown, not judged.
        r.push_back(measured + CliFormat("x %.4f y %.4f, %.1f cd/m2; ", white[0] / sum, white[1] / sum, white[1]) +
                    target + (calibration ? "" : " (the luminance is not judged by a check)"));
    } else {
        r.push_back(measured + "none; " + target);
    }
    if (auto panel = qvpDisplays()->Panel(display_)) {
        double rgb[3] = {1, 1, 1}, xyz[3];
        panel->XYZ(rgb, xyz);
        const double sum = xyz[0] + xyz[1] + xyz[2];
        if (sum > 0)
            r.push_back(std::string(putBack ? "White (simulator, noise-free, the display as put back): "
                                            : "White (simulator, noise-free): ") +
                        CliFormat("x %.4f y %.4f, %.1f cd/m2", xyz[0] / sum, xyz[1] / sum, xyz[1]));
    }
    const auto& verdicts = calibrator_.verdicts();
    const bool notDone = calibration && calibrator_.lastOutcome() == SLCalibrator::kValidationNotDone;
    if (verdicts.empty())
        r.push_back(notDone ? "Validation: not done, the new profile could not be read back (the calibration is kept)"
                    : status == kCliValidationCancelled ? "Validation: cancelled (the calibration is kept)"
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
    if (filesLeft_) {
        std::string files;
        for (const std::string& file : *filesLeft_) files += (files.empty() ? "" : ", ") + file;
        r.push_back("Files changed: " + (files.empty() ? std::string("none") : files));
    }
    // The readings are the lines printed; an instrument may make several
    // measurements for one (an average) and some that no line shows. The
    // instrument named is the one the calibrator measured with.
    const char* measuredWith = CliInstrumentName(calibrator_.getMeasurementDeviceIndex());
    r.push_back(CliFormat("Readings: %zu", readingsShown_.load()) +
                (instrument_ ? CliFormat(" (%zu instrument measurements", Readings() - readingsStart_) +
                                   (measuredWith ? std::string(", with the ") + measuredWith : std::string()) + ")"
                             : ""));
    r.push_back(CliFormat("Time: wall %.1f s, simulated %.1f s", wall, simulated));
    // The run's own log (the logger went back to the shared system log at
    // the run's end); a monitor check keeps none of its own, and its lines
    // are in the shared system log.
    const std::string log = SLWorkLogger::sharedLogger()->runFilePath();
    const std::string shared = SLWorkLogger::sharedLogger()->currentFilePath();
    const std::string named =
        !log.empty()      ? CliPath(log)
        : !shared.empty() ? CliPath(shared) + " (the shared system log: a monitor check keeps no log of its own)"
                          : std::string("none");
    r.push_back("Work log: " + named);
    for (const std::string& line : StartOverLines()) r.push_back(line);
    std::string text;
    for (const auto& line : r) text += line + "\n";
    text.pop_back();
    out_.Report(text);
    // A cancel that came while the report was written (a reader that lags)
    // changes none of it.
    SayCancelTooLate(status, task);
}
