// The display set-up of a calibration and the video tables it loads.
#include <cmath>

#include "CocoaDisplayUtilities.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLLocalizedText.h"
#include "SLUtils2.h"
#include "SLXLogs.h"
#include "qvpClock.h"

namespace {
// Prepares a display for calibration and computes and loads its video tables.
// initDisplayBitmapsForCalibration identifies the display, records its original profile, luminance
// and tables, and brings the monitor controller up in two stages with the settings read in
// between. CreateAndSetVideoLuts later loads the correction curves the client has calculated,
// while CreateGammaLuts fills plain power curves for callers that need known tables. Original
// values have to be recorded before the steps that replace them.
const char* const kVideoLutsClass = "SLCalibrator";
const char* const kVideoLutsSetUp = "initDisplayBitmapsForCalibration:";
}  // namespace

// The argument is ignored, so showing and hiding both cause the same pause.
void SLCalibrator::ShowWaiting(bool) {
    // The waiting window of a terminal front is the step line already
    // logged; the monitor still gets its moment.
    pause();
}

// _displayIsInitialized stays false until both controller stages and the settings have succeeded.
// It is already true when the table steps further down run, so the return value, not the flag,
// tells whether the whole set-up worked.
bool SLCalibrator::initDisplayBitmapsForCalibration(qvpDisplayID display) {
    _logger->logWithType(4, "--------------initDisplayBitmapsForCalibration...-------------");
    _currentAStarWhiteCorrection = _currentBStarWhiteCorrection = 0;
    _displayIsInitialized = false;
    // A non-zero display is used as given; 0 means that the view controller has to name one, and
    // without an answer the set-up ends.
    if (display != 0) {
        _displayID = display;
    } else if (!_viewController || !_viewController->getDisplayID(&_displayID)) {
        _logger->logWithType(1, "%s: %s: getDisplayID Failed - Unable to identify monitor from Mac OS",
                             kVideoLutsClass, kVideoLutsSetUp);
        return false;
    }
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    if (!_monitorController || !utilities) {
        _logger->logWithType(1, "%s: %s: init with DisplayID failed", kVideoLutsClass, kVideoLutsSetUp);
        return false;
    }
    ShowWaiting(true);
    // The controller is given its helpers before its first initWithDisplayID call.
    _monitorController->SetCocoaDisplayUtilities(utilities);
    _monitorController->SetNewZUCalls(Client());
    // Recorded before the controller is initialised, so that it is the profile the user had and
    // not one set during calibration.
    _originalProfileNameAndPath = utilities->getCurrentDisplayProfile(_displayID);
    _originalProfileSaved = true;
    _originalRecordCalibrated = RecordCalibratedWith(_originalProfileNameAndPath);
    // The first stage runs with both flags off, before the settings are read. The second stage
    // below turns the first flag on and passes whether this is a first calibration.
    if (!_monitorController->initWithDisplayID(_displayID, false, false)) {
        ShowWaiting(false);
        _logger->logWithType(1, "%s: %s: init with DisplayID failed", kVideoLutsClass, kVideoLutsSetUp);
        CocoaCommonUtilities::showAlert(
            "Unable to setup the monitor - trying powering off and back on and/or perform a factory reset");
        return false;
    }
    // The settings are the calibration's targets: a calibration does not
    // start without them (a settings file that cannot be read), rather than
    // run to the defaults and write them over the stored settings.
    if (!initPrefs()) {
        ShowWaiting(false);
        _logger->logWithType(1, "%s: %s: init prefs failed", kVideoLutsClass, kVideoLutsSetUp);
        return false;
    }
    // Taken after initPrefs and held in a local, so the second stage and the table reset below act
    // on the same answer.
    const bool firstCalibration = !_isCalibrated;
    if (!_monitorController->initWithDisplayID(_displayID, true, firstCalibration)) {
        ShowWaiting(false);
        const std::string text = SLLocalizedString("Unable to setup monitor according to vendors instructions.");
        _logger->logWithType(1, "%s", text.c_str());
        CocoaCommonUtilities::showAlert(text);
        return false;
    }
    _displayIsInitialized = true;
    // The flag records whether the read worked; _originalLuminance is meaningful only when it is
    // true.
    _originalLuminanceSaved = _monitorController->getLuminance(&_originalLuminance);
    _logger->logWithType(0, "%s", "");
    _logger->logWithType(0, "%s: %s: Current Calibration Infomation.", kVideoLutsClass, kVideoLutsSetUp);
    _logger->logWithType(0, "Current Monitor: %s", _monitorController->monitorIDString().c_str());
    _logger->logWithType(0, "%s", CocoaCommonUtilities::getScreenInfoWithDisplayId(_displayID).c_str());
    _logger->logWithType(0, "%s", _luminosityMode == 1 ? "LuminosityMode: max" : "LuminosityMode: fixed");
    _logger->logWithType(0, "TargetY: %f", static_cast<double>(_targetY));
    _logger->logWithType(0, "DeltaTargetAStar: %f, BStar: %f", _deltaTarget_aStar, _deltaTarget_bStar);
    _logger->logWithType(0, "%s", _isCalibrated ? "IsCalibrated: yes" : "IsCalibrated: no");
    _logger->logWithType(0, "LuminosityCalValue measuredY100: %f, measuredY50: %f, measuredY0: %f",
                         static_cast<double>(_measuredY100), static_cast<double>(_measuredY50),
                         static_cast<double>(_measuredY0));
    _logger->logWithType(0, "Luminance: %f", static_cast<double>(_luminance));
    _logger->logWithType(0, "CurrentAStarBStarWhiteCorrection Astar: %f, Bstar: %f",
                         static_cast<double>(_currentAStarWhiteCorrection),
                         static_cast<double>(_currentBStarWhiteCorrection));
    _logger->logWithType(0, "ScaleDeltaA: %f, ScaleDeltaB: %f", static_cast<double>(_scaleDeltaA),
                         static_cast<double>(_scaleDeltaB));
    _logger->logWithType(0, "ScaleDeltaAcontamination: %f, ScaleDeltaBcontamination: %f",
                         static_cast<double>(_scaleDeltaAcontamination),
                         static_cast<double>(_scaleDeltaBcontamination));
    _logger->logWithType(0, "Measurement Device Index: %d\n", _measurementDevice);
    // The tables must be copied here, because initLuts below replaces them on a first calibration.
    // If they cannot be read, the set-up stops before that happens.
    if (!_monitorController->getGrayScaleLuts(_redVideoLutsOriginal, _greenVideoLutsOriginal,
                                              _blueVideoLutsOriginal)) {
        ShowWaiting(false);
        _logger->logWithType(1, "%s", SLLocalizedString("WORK_ERROR_2").c_str());
        return false;
    }
    qvpGetClock()->Sleep(1.0);
    // Only a first calibration starts from linear tables. With _isCalibrated set, the tables in
    // place are kept and the settings are not saved here.
    if (firstCalibration) {
        if (!_monitorController->initLuts()) {
            _logger->logWithType(1, "%s", SLLocalizedString("Unable to set video correction to linear").c_str());
            ShowWaiting(false);
            return false;
        }
        _monitorController->saveSettings();
    }
    ShowWaiting(false);
    // A caller that named the display is done. For a display found through the view controller, a
    // near black grey of 1/255, about 0.004, is shown, and its success decides the result.
    if (display != 0) return true;
    const float nearBlack = static_cast<float>(1.0 / 255.0);
    return displayPatchColor(nearBlack, nearBlack, nearBlack, true);
}

// Returns true once the client's curves are loaded. If the curves cannot be calculated, the tables
// in the display stay as they were.
bool SLCalibrator::CreateAndSetVideoLuts(bool option) {
    NewZUCalls* client = Client();
    std::vector<double> red(256, 0.0), green(256, 0.0), blue(256, 0.0);
    // The client receives 0 only when option is false and a controller is present that can handle
    // discontinuities. A missing controller counts as one that cannot, which gives 1.
    const bool keep = option || !(_monitorController && _monitorController->canHandleRGBVideoTableDiscontinuities());
    if (!client || !client->GetCalibratedVideoCurves(red, green, blue, keep ? 1 : 0)) {
        _logger->logWithType(1, "Error creating the video correction for gray scale calibration");
        return false;
    }
    if (!_monitorController || !_monitorController->setGrayScaleLuts(red, green, blue)) {
        _logger->logWithType(1, "Error setting the video correction for gray scale calibration");
        return false;
    }
    // Holds the caller back for three seconds after loading, so that a measurement made next does
    // not catch the display in mid-change.
    qvpGetClock()->Sleep(3.0);
    return true;
}

// Fills the three tables in place, one gamma per channel. The size of red sets the length; if it
// is empty, green or blue is shorter, or fewer than three gammas are given, the tables are left
// unchanged.
void SLCalibrator::CreateGammaLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue,
                                   const std::vector<double>& gammas) {
    const size_t n = red.size();
    if (n == 0 || green.size() < n || blue.size() < n || gammas.size() < 3) return;
    for (size_t i = 0; i < n; ++i) {
        // Spreads the index over 0 to 1, ends included. In a table of 256, entry 128 gives 0.502,
        // which becomes about 0.356 with gamma 1.5 and 0.708 with gamma 0.5. A table of one entry
        // gets 1.0, since n - 1 would be a division by zero.
        const double x = n == 1 ? 1.0 : static_cast<double>(i) / static_cast<double>(n - 1);
        red[i] = std::pow(x, gammas[0]);
        green[i] = std::pow(x, gammas[1]);
        blue[i] = std::pow(x, gammas[2]);
    }
}
