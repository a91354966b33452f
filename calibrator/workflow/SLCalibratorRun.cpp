// The calibration run: the task of the calibration work mode, its shared
// measuring helpers and the closing validation.
#include <cmath>
#include <filesystem>

#include "CocoaDisplayUtilities.h"
#include "MeasureDataDisplay.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLUtils2.h"
#include "SLXMonitorIdentity.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "qvpClock.h"
#include "qvpPaths.h"
#include "qvpPlist.h"

namespace {
const char* const kRunClass = "SLCalibrator";
const char* const kRunMethod = "displayAndMeasurePatches:";
}  // namespace

// Gives an empty text when there is no client, so it can be used in any log line without a check.
std::string SLCalibrator::ErrorText() {
    std::string text;
    if (NewZUCalls* client = Client()) client->GetLastErrorText(text);
    return text;
}

// The file name must stay in step with the record: RunCalibration records SLXMonitorFileName of
// the same ID, and RecordCalibratedWith compares the file's name with it.
std::string SLCalibrator::ProfilePathIn(const std::string& folder, const std::string& monitorID) {
    return folder + "/" + SLXMonitorFileName(monitorID) + ".icc";
}

// The name does not depend on the monitor, so profiles for two monitors in the same folder would
// share this file. The leading dot keeps it out of ordinary listings.
std::string SLCalibrator::TemporaryProfilePathIn(const std::string& folder) { return folder + "/.TempProfile.icc"; }

std::string SLCalibrator::NativeDataPathFor(const std::string& monitorID) {
    return SupportFolder() + "/" + SLXMonitorFileName(monitorID) + "NativeData.cgt";
}

// Kept for each monitor, because the grey-scale step merges the readings of its passes into this
// file and builds the model from it.
std::string SLCalibrator::WhiteCorrectedDataPathFor(const std::string& monitorID) {
    return SupportFolder() + "/" + SLXMonitorFileName(monitorID) + "WhiteCorrectedData.cgt";
}

// One file for all monitors, written anew by each grey pass. The colour check has a path of its
// own, so it does not overwrite these readings.
std::string SLCalibrator::GrayPassDataPath() { return qvpUserPath("Library/Logs/MeasuredRGBGrayScaleData.cgt"); }

std::string SLCalibrator::ColorCheckDataPath() { return qvpUserPath("Library/Logs/WhiteCorrectedColorCheckData.cgt"); }

std::string SLCalibrator::NativeDataPath() const { return NativeDataPathFor(monitorIDString()); }

std::string SLCalibrator::WhiteCorrectedDataPath() const { return WhiteCorrectedDataPathFor(monitorIDString()); }

// Reads whatever is on screen and gives XYZ for either kind of instrument: type 1 measures a
// spectrum that the client converts, type 0 delivers XYZ directly. Any other type counts as a
// failure. The averages stay in the members, from which the grey-scale step takes its samples.
bool SLCalibrator::MeasurePatchXYZ(std::vector<double>& xyz) {
    const int32_t type = DeviceType();
    if (type == 1) {
        NewZUCalls* client = Client();
        return measureAverageSpectrum() && client && client->EmissiveSpectrumToXYZ(_CurrentAverageSpectrum, xyz);
    }
    if (type == 0 && measureAverageXYZ() && _currentAverageXYZ.size() >= 3) {
        xyz.assign(_currentAverageXYZ.begin(), _currentAverageXYZ.begin() + 3);
        return true;
    }
    return false;
}

// Pass false for show when white is already displayed, so that the patch is not drawn again. The
// stored white changes only after a successful reading.
bool SLCalibrator::MeasureWhite(bool show) {
    if (show && !displayPatchColor(1.0f, 1.0f, 1.0f, true)) return false;
    std::vector<double> xyz;
    if (!MeasurePatchXYZ(xyz)) return false;
    _DisplayWhiteXYZ = xyz;
    return true;
}

// The white serves as its own reference, so whites of different luminance can be compared by a*
// and b* alone. A luminance of zero or less is refused before the conversion.
bool SLCalibrator::WhiteLab(const std::vector<double>& xyz, std::vector<double>& lab) {
    NewZUCalls* client = Client();
    return client && xyz.size() >= 3 && xyz[1] > 0 && client->XYZToLab(xyz, lab, xyz, false) && lab.size() >= 3;
}

// Judges three a*, b* readings, with times in seconds. The distance moved runs from the first
// reading to the mean of the other two, which dampens noise in a single reading. The drift is the
// slope of a line fitted through all three. For times 0, 60, 120 and a* of 0, 0.1, 0.2 with
// constant b*, moved is 0.15 and the drift 12 / 7200 * 60 = 0.1 per minute.
bool SLCalibrator::WhiteIsStable(const double times[3], const double ab[3][2], double& moved, double& perMinute) {
    moved = std::hypot((ab[1][0] + ab[2][0]) / 2 - ab[0][0], (ab[1][1] + ab[2][1]) / 2 - ab[0][1]);
    // The least-squares slope of a* and of b* over the three readings.
    const double meanTime = (times[0] + times[1] + times[2]) / 3;
    double spread = 0, slope[2] = {0, 0};
    for (int i = 0; i < 3; ++i) spread += (times[i] - meanTime) * (times[i] - meanTime);
    for (int c = 0; c < 2; ++c) {
        const double mean = (ab[0][c] + ab[1][c] + ab[2][c]) / 3;
        for (int i = 0; i < 3; ++i) slope[c] += (times[i] - meanTime) * (ab[i][c] - mean);
        // When all three times coincide there is no slope to fit, and the drift counts as zero
        // instead of dividing by zero.
        slope[c] = spread > 0 ? slope[c] / spread : 0.0;
    }
    perMinute = std::hypot(slope[0], slope[1]) * 60.0;
    // A fast rate alone is not a drift: over a short interval, small noise gives a steep slope.
    // The movement over the whole interval must exceed a minimum too. In the example above that
    // movement is 0.1 / 60 * 120 = 0.2.
    const bool drifting = perMinute >= kWhiteDriftLimit &&
                          perMinute / 60.0 * (times[2] - times[0]) > kWhiteDriftMinimum;
    return moved < kWhiteStabilityLimit && !drifting;
}

// Applies the user's white offset and makes the resulting white the new starting point for the
// stability check. Without an offset, the starting point already stored remains. It fails only
// when the run is cancelled or the new white cannot be measured.
bool SLCalibrator::ApplyWhiteOffset() {
    // Its result does not stop the run, as before the offset was a target.
    applyDeltaTargetWhite(0);
    if (_deltaTarget_aStar == 0.0 && _deltaTarget_bStar == 0.0) return true;
    // The user's offset moves the white on purpose: the white it gives is
    // what the stability checks that follow hold the display to.
    if (_cancelRequested || !MeasureWhite(true)) return false;
    _whiteLoopEndXYZ = _DisplayWhiteXYZ;
    // White and time belong together: ConfirmWhiteStable uses them as the first of its three
    // readings, and an old time would make the drift look slower than it is.
    _whiteLoopEndTime = qvpGetClock()->Now();
    return true;
}

// Compares the white stored at the end of the white point calibration with two fresh readings
// taken some time apart. Call it after ApplyWhiteOffset, otherwise the intended offset would count
// as movement.
bool SLCalibrator::ConfirmWhiteStable() {
    if (!measureAndConfirmDisplayWhiteXYZ()) return false;
    // Without a stored starting white there is nothing to compare with, and the confirmation above
    // decides alone.
    if (_whiteLoopEndXYZ.size() < 3) return true;
    // a*, b* of a white at its own L* 100.
    double ab[3][2], times[3] = {_whiteLoopEndTime, qvpGetClock()->Now(), 0};
    auto chromaticity = [&](const std::vector<double>& xyz, double* out) {
        std::vector<double> lab;
        if (!WhiteLab(xyz, lab)) return false;
        out[0] = lab[1];
        out[1] = lab[2];
        return true;
    };
    // A copy, because the second measurement overwrites _DisplayWhiteXYZ while this reading is
    // still needed for the mean.
    const std::vector<double> first = _DisplayWhiteXYZ;
    if (!chromaticity(_whiteLoopEndXYZ, ab[0]) || !chromaticity(first, ab[1])) return false;
    // The white stays shown while the display is given time to show a drift.
    qvpGetClock()->Sleep(kWhiteStabilityWait);
    if (_cancelRequested || !MeasureWhite(false) || !chromaticity(_DisplayWhiteXYZ, ab[2])) return false;
    times[2] = qvpGetClock()->Now();
    // The display white becomes the mean of the two readings, whether or not the check then finds
    // it stable.
    for (int i = 0; i < 3; ++i) _DisplayWhiteXYZ[i] = (_DisplayWhiteXYZ[i] + first[i]) / 2;
    double moved = 0, perMinute = 0;
    const bool stable = WhiteIsStable(times, ab, moved, perMinute);
    _logger->logWithType(3, "White moved by deltaE %4.2f since the white point was calibrated", moved);
    _logger->logWithType(3, "White moving by %4.2f a*b* per minute", perMinute);
    return stable;
}

// Entry point of the measuring task. It confirms that the display's profile is in force, then
// hands over by operation: 1 calibrates, 2 shows the test bitmap, and anything else goes to the
// base class.
bool SLCalibrator::displayAndMeasurePatches() {
    _logger->logWithType(0, "%s", CocoaCommonUtilities::getSystemInfo().c_str());
    if (!_viewController || !_viewController->getDisplayID(&_displayID)) {
        _logger->logWithType(1, "%s: %s: getDisplayID Failed - Unable to identify monitor from Mac OS", kRunClass,
                             kRunMethod);
        return false;
    }
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    bool profileInForce = false;
    // Sets the current profile again and tests it with a black patch, up to kMaxProfileChecks
    // times. Without display utilities the loop does not run at all, and the task ends as not
    // confirmed.
    for (int check = 0; utilities && check < kMaxProfileChecks && !profileInForce; ++check) {
        if (_cancelRequested) break;
        const std::string current = utilities->getCurrentDisplayProfile(_displayID);
        utilities->SetCurrentDisplayProfile(_displayID, current);
        profileInForce = displayPatchColorForProfileCheck(0.0f, 0.0f, 0.0f);
    }
    if (!profileInForce) {
        _logger->logWithType(1, "%s: %s: the display's profile could not be confirmed", kRunClass, kRunMethod);
        if (!_cancelRequested) CocoaCommonUtilities::showMessage("The display's profile could not be confirmed.");
        _outcome = _cancelRequested ? kCancelled : kFailed;
        processEndWithResult(false);
        workEnd();
        return false;
    }
    if (_measureOperation == 1) {
        const bool result = RunCalibration();
        // A cancelled run is reported as cancelled, except where the calibration was already
        // installed and recorded. Those outcomes must survive, since the display keeps the new
        // calibration.
        if (_cancelRequested && _outcome != kSucceeded && _outcome != kValidationFailed &&
            _outcome != kValidationCancelled && _outcome != kValidationNotDone)
            _outcome = kCancelled;
        return result;
    }
    if (_measureOperation == 2) {
        if (!initDisplayBitmapsForCalibration(0)) {
            restoreOriginalState();
            workEnd();
            return false;
        }
        const bool result = TestBitmapDisplay();
        restoreOriginalState();
        workEnd();
        return result;
    }
    const bool result = MonitorProofPassFail::displayAndMeasurePatches();
    workEnd();
    return result;
}

// Common exit for a step that fails before the profile is made: logs, sets the outcome, puts the
// display back and ends the work. On cancellation the message is not shown, which is why the
// cancel checks pass an empty one. It returns false so that callers can return its result
// directly.
bool SLCalibrator::FailRun(const char* message, const char* line) {
    _logger->logWithType(1, "%s: %s: %s", kRunClass, kRunMethod, line);
    if (_cancelRequested) {
        _logger->logWithType(2, "%s: %s: Calibration cancelled", kRunClass, kRunMethod);
        _outcome = kCancelled;
    } else {
        CocoaCommonUtilities::showMessage(message);
        _outcome = kFailed;
    }
    restoreOriginalState();
    workEnd();
    return false;
}

// Carries out the whole calibration. Until updateCalStatus succeeds, a failure after the setup
// puts the display back as it was; from then on the calibration stays, whatever the validation
// says. The return value is therefore coarse: a failed validation still returns true, and _outcome
// holds the exact result.
bool SLCalibrator::RunCalibration() {
    // Set to failed in advance, so an early exit that does not touch the outcome is still reported
    // correctly.
    _outcome = kFailed;
    auto step = [this](const char* text) { _logger->logWithType(4, "%s: %s: %s", kRunClass, kRunMethod, text); };
    auto cancelled = [this]() { return _cancelRequested.load(); };

    // Every folder the run writes to must take files before the first reading.
    for (const std::string& folder : {CocoaDisplayUtilities::ProfileFolder(), SupportFolder(), SLXSettingsFolder()}) {
        std::string why;
        if (folder.empty() || !qvpMakeWritableFolder(folder, why)) {
            const std::string text = "Cannot write to the folder " + folder + " (" +
                                     (folder.empty() ? std::string("no home folder") : why) +
                                     "): the calibration was not started";
            _logger->logWithType(1, "%s: %s: %s", kRunClass, kRunMethod, text.c_str());
            CocoaCommonUtilities::showMessage(text);
            // Nothing on the display has been changed yet, so the work is ended without restoring
            // the original state.
            processEndWithResult(false);
            workEnd();
            return false;
        }
    }

    step("1. Initial params and display bitmap.");
    initParams();
    if (!initDisplayBitmapsForCalibration(0))
        return FailRun("Error setting up display pixels for accurate color.", "initDisplayBitmapsForCalibration failed");
    if (cancelled()) return FailRun("", "cancelled");

    step("2. Initial Calibration.");
    // Handled here and not through FailRun because the preferences are saved as well, after the
    // original state is back.
    if (!CalibrateInit()) {
        _logger->logWithType(1, "%s: %s: CalibrateInit failed", kRunClass, kRunMethod);
        if (!cancelled()) CocoaCommonUtilities::showMessage("Error preparing for calibration");
        _outcome = cancelled() ? kCancelled : kFailed;
        restoreOriginalState();
        savePrefs();
        workEnd();
        return false;
    }
    if (_viewController) _viewController->updateIndicator();
    if (cancelled()) return FailRun("", "cancelled");

    step("3. Calibrate White point and luminance.");
    // Only a monitor not calibrated before needs these starting measurements. A calibrated one
    // keeps its corrections, also skips CalibrateUpdate below, and has its model rebuilt in the
    // grey-scale step.
    if (!_isCalibrated) {
        if (!MeasureDeltaABWhite()) return FailRun("MeasureDeltaABWhite failed", "MeasureDeltaABWhite failed");
        _currentAStarWhiteCorrection = _currentBStarWhiteCorrection = 0;
    }
    if (cancelled()) return FailRun("", "cancelled");
    if (!CalibrateWhitePoint()) return FailRun("CalibrateWhitePoint failed", "CalibrateWhitePoint failed");
    if (cancelled()) return FailRun("", "cancelled");
    if (!CalibrateLuminance()) return FailRun("CalibrateLuminance failed", "CalibrateLuminance failed");
    if (_viewController) _viewController->updateIndicator();
    if (cancelled()) return FailRun("", "cancelled");

    step("4. Calibrate White point and Gray Scale.");
    // Changing the brightness can shift the white, so the white point is calibrated again before
    // the grey scale is built on it.
    if (!CalibrateWhitePoint()) return FailRun("CalibrateWhitePoint failed", "CalibrateWhitePoint failed");
    if (!ApplyWhiteOffset())
        return FailRun("CalibrateWhitePoint failed", "the white with its offset could not be measured");
    if (cancelled()) return FailRun("", "cancelled");
    if (!_isCalibrated && !CalibrateUpdate())
        return FailRun("Error measuring or analyzing initial gray scale for calibration", "CalibrateUpdate failed");
    if (cancelled()) return FailRun("", "cancelled");
    // Must come after the offset, because the grey passes measure the white then shown and judge
    // their patches against it.
    if (!CalibrateGrayScaleSingleCalculation())
        return FailRun("Please calibrate again.", "CalibrateGrayScaleSingleCalculation failed");
    if (_viewController) _viewController->updateIndicator();
    if (cancelled()) return FailRun("", "cancelled");

    step("5. Calibrate and confirm whether the white point is stable enough.");
    // The grey-scale step loaded new video tables, so the white point is brought to its target
    // once more. The offset after it also renews the starting point for the stability check.
    if (!CalibrateWhitePoint()) return FailRun("CalibrateWhitePoint failed", "CalibrateWhitePoint failed");
    _isCalibrated = true;
    savePrefs();
    if (!ApplyWhiteOffset())
        return FailRun("CalibrateWhitePoint failed", "the white with its offset could not be measured");
    if (!ConfirmWhiteStable())
        return FailRun("Calibrated white appears to be unstable - try again after longer warm up",
                       "Calibrated white appears to be unstable - try again after longer warm up");
    if (cancelled()) return FailRun("", "cancelled");

    step("6. Create display ICC profile.");
    const std::string folder = CocoaDisplayUtilities::ProfileFolder();
    qvpMakeFolders(folder);
    const std::string name = SLXMonitorFileName(monitorIDString());
    const std::string finalPath = ProfilePathIn(folder, monitorIDString());
    const std::string tempPath = TemporaryProfilePathIn(folder);
    // The temporary profile only bridges the two installs: it goes as soon
    // as the display is off it, whatever the outcome.
    auto removeTempProfile = [&tempPath] {
        std::error_code ec;
        // The error_code forms do not throw, so a temporary file that cannot be removed does not
        // disturb the outcome of the run.
        if (std::filesystem::is_regular_file(tempPath, ec)) std::filesystem::remove(tempPath, ec);
    };
    // A profile that could not be written says where and why.
    auto withWriteError = [this](std::string text) {
        if (_profileWriteError.empty()) return text;
        if (!text.empty() && text.back() == '.') text.pop_back();
        return text + ": " + _profileWriteError + ".";
    };
    // Installing this one first takes the display off the final profile before that file is
    // written again under the same path.
    if (!CreateAndSetProfile(tempPath)) {
        if (!cancelled()) CocoaCommonUtilities::showMessage(withWriteError("Error creating temporary profile"));
        _outcome = cancelled() ? kCancelled : kFailed;
        // The original profile goes back first and the temporary file is removed afterwards, so
        // the display is not left pointing at a deleted file. The same order applies when the
        // final profile fails.
        restoreOriginalState();
        removeTempProfile();
        _logger->logWithType(1, "Error creating temporary profile");
        workEnd();
        return false;
    }
    // The profile this run replaces, put back if the run cannot be recorded.
    std::vector<uint8_t> previousProfile;
    // Has to be read before CreateAndSetProfile replaces the file. A failed read is taken to mean
    // that there was no earlier profile.
    const bool hadPreviousProfile = qvpReadWholeFile(finalPath, previousProfile);
    if (!CreateAndSetProfile(finalPath)) {
        if (!cancelled()) CocoaCommonUtilities::showMessage(withWriteError("Fail to create or set ICC profile."));
        _outcome = cancelled() ? kCancelled : kFailed;
        restoreOriginalState();
        removeTempProfile();
        _logger->logWithType(1, "%s: %s: Fail to create or set ICC profile.", kRunClass, kRunMethod);
        workEnd();
        return false;
    }
    removeTempProfile();
    // What the calibration set in the display (its monitor's settings and
    // video table) is kept before the record says calibrated: a run that
    // ends after the record (killed in the validation) leaves the display
    // and its record in step.
    std::string stateWhy;
    const bool stateKept = KeepDisplayState(_displayID, &stateWhy);
    if (!stateKept) _logger->logWithType(1, "%s: %s: the display's state could not be kept: %s", kRunClass, kRunMethod,
                                         stateWhy.c_str());
    // The status is written only when the state was kept, since the second test is skipped if the
    // first fails. A record therefore implies a kept state.
    if (!stateKept || !updateCalStatus(true, name)) {
        // A calibration that is not recorded is not kept: the profile file
        // goes back as it was, and the display with it.
        if (stateKept) _logger->logWithType(1, "%s: %s: Update Calculate Status failed.", kRunClass, kRunMethod);
        std::error_code ec;
        // An earlier profile is written back whole; if there was none, the new file is removed.
        // This comes before restoreOriginalState, because the original profile may be this very
        // path and must hold its old content when it is set again.
        if (hadPreviousProfile
                ? !qvpWriteFileAtomic(finalPath, std::string(previousProfile.begin(), previousProfile.end()))
                : !std::filesystem::remove(finalPath, ec))
            _logger->logWithType(1, "%s: %s: the profile %s could not be put back", kRunClass, kRunMethod,
                                 finalPath.c_str());
        // The store's own reason, taken before the restore writes the
        // record again.
        const std::string why = _recordError;
        restoreOriginalState();
        if (!stateKept) {
            CocoaCommonUtilities::showMessage("The display's state could not be kept (" + stateWhy +
                                              "); the calibration was not recorded and the display was put back "
                                              "as it was.");
            _outcome = kFailed;
            workEnd();
            return false;
        }
        CocoaCommonUtilities::showMessage("The calibration could not be recorded: " +
                                          (why.empty() ? std::string("the record was not saved") : why) +
                                          "; the display was put back as it was.");
        _outcome = kFailed;
        workEnd();
        return false;
    }
    CocoaCommonUtilities::showMessage("Calibration Successful");
    _logger->logWithType(2, "Calibration Succeeded.");
    _logger->logWithType(4, "Validation process begin...");
    qvpGetClock()->Sleep(5.0);
    pause();
    NewZUCalls* client = Client();
    // From here on no branch restores the original state. The validation measures against the
    // installed profile, so that file has to load first.
    if (!client || !client->LoadMonitorProfile(finalPath)) {
        // The calibration stays installed and recorded; only its validation
        // could not run.
        CocoaCommonUtilities::showMessage("Calibration Successful but Validation failed");
        _logger->logWithType(1, "%s: %s: Read Monitor RGB Profile failed: %s", kRunClass, kRunMethod,
                             ErrorText().c_str());
        _outcome = kValidationNotDone;
        workEnd();
        return false;
    }

    // A difference in the video tables is only logged; the validation that follows still decides
    // the outcome.
    if (!checkVideoCurve()) _logger->logWithType(1, "Different Video Curve.");
    step("7. Do a quick validataion to see if the calibration is accurate enough.");
    // Two answers are needed: the return value says that the validation could be carried out,
    // _validationPassed that the display met it. A run that passed counts as succeeded even if a
    // cancellation arrives just afterwards, because this branch is tested first.
    if (!cancelled() && ValidateCalibrationAndProfile() && _validationPassed) {
        CocoaCommonUtilities::showMessage("Calibration Successful");
        _outcome = kSucceeded;
    } else if (cancelled()) {
        // The calibration stays: its profile is installed and recorded.
        CocoaCommonUtilities::showMessage("Calibration Successful; the validation was cancelled");
        _logger->logWithType(2, "%s: %s: Validation cancelled; the calibration is kept", kRunClass, kRunMethod);
        _outcome = kValidationCancelled;
    } else {
        CocoaCommonUtilities::showMessage("Calibration Successful but Validation failed");
        _logger->logWithType(1, "%s: %s: ValidateCalibrationAndProfile failed", kRunClass, kRunMethod);
        _outcome = kValidationFailed;
    }
    if (_monitorController) _monitorController->saveSettings();
    initParams();
    if (_viewController) _viewController->updateIndicator();
    workEnd();
    return true;
}

// Measures a colour chart through the inherited pass/fail check. True means only that the check
// was run; the verdict is in _validationPassed. False means that the chart could not be loaded or
// is not RGB.
bool SLCalibrator::ValidateCalibrationAndProfile() {
    // Cleared first, so that an early return cannot leave the verdict of a previous run standing.
    _validationPassed = false;
    _logger->logWithType(4, "--------------ValidateCalibrationAndProfile...-------------");
    _CGATSFileReadPathName = qvpApplicationResources() + "/RGBCGATS11withCMY.txt";
    uint32_t channels = 0;
    if (!loadCGATFile(&channels)) {
        _logger->logWithType(1, "%s: %s: loadCGATFiles failed.", kRunClass, "ValidateCalibrationAndProfile:");
        return false;
    }
    if (channels != 3) {
        _logger->logWithType(1, "%s: %s: CGATFile is not RGB", kRunClass, "ValidateCalibrationAndProfile:");
        return false;
    }
    setModes(false, false, false, false, false);
    // The operation is switched for the duration of the check and set back to 1 afterwards, which
    // RunCalibration runs under. Keep _validating and _measureOperation restored on any new exit
    // added in between.
    _measureOperation = 0;
    _validating = true;
    // The qualified call goes straight to the base class. An unqualified one would enter this
    // class's own version, which checks the profile again and ends the work while RunCalibration
    // is still using it.
    _validationPassed = MonitorProofPassFail::displayAndMeasurePatches();
    _validating = false;
    _measureOperation = 1;
    // A cancelled check also leaves the verdict false, but it is not a failed validation, so
    // RunCalibration reports it separately.
    if (!_validationPassed && !_cancelRequested) {
        _logger->logWithType(1, "%s: %s: Validation failed.", kRunClass, "ValidateCalibrationAndProfile:");
        CocoaCommonUtilities::showMessage(
            "Calibration Successful but Validation failed. For more detail, please view the log file.");
    }
    return true;
}
