/*
 * Runs the settings window: it loads the shared system settings and one display's white offset
 * from the settings controller, mirrors them in text fields, sliders and a colour chart, and
 * passes each edit back. startSetting must have succeeded first; it sets _setting, which display
 * changes are checked against. An edited offset passes through three stages: the stored pair
 * (v_deltaAStar, v_deltaBStar), the wanted pair (the same names with New) and the shown text and
 * sliders, which fall back to the stored pair when the controller refuses. _needNotCalibrate turns
 * false on a change of target, mode or offset, and endSetting uses it to decide whether to ask
 * before closing.
 */
#include "SettingViewController.h"

#include "SLNumberText.h"
#include "SLXLogs.h"
#include "SettingController.h"
#include "ViewController.h"
#include "qvpAlert.h"
#include "qvpClock.h"
#include "qvpSystemLog.h"

namespace {
const char* const kSettingViewNotCalibrated =
    "Monitor not calibrated: Please calibrate - Clear History first if calibration failed";
const char* const kSettingViewCalibrateFirst = "Please Calibrate before changing prefs";
}  // namespace

SettingViewController::SettingViewController() : _logger(SLWorkLogger::sharedLogger()) {}

// Unregisters from the backend that awakeFromNib registered with, since the registration holds
// this object's address. The weak pointer means a backend already destroyed is simply skipped.
SettingViewController::~SettingViewController() {
    if (auto backend = _callbackBackend.lock())
        backend->RemoveReconfiguration(&SettingViewController::ReconfigurationCallback, this);
}

// Sets the values shown until startSetting loads the stored ones. Text and slider start on the
// same number, because the change methods compare one with the other to tell a real edit from an
// echo.
void SettingViewController::awakeFromNib() {
    _displayID = 0;
    _targetLuminositySlider = 160;
    _targetLuminosity = std::string("160");
    _deltaAStarSlider = _deltaBStarSlider = 0;
    _deltaAStar = _deltaBStar = std::string("0");
    _colorView.awakeFromNib();
    if (auto backend = qvpDisplays()) {
        backend->RegisterReconfiguration(&SettingViewController::ReconfigurationCallback, this);
        _callbackBackend = backend;
    } else {
        qvpSystemLogFormat("Error %d", qvpDisplayFailure);
    }
}

// Reacts to a display being added or removed while the settings are open. After a one second wait
// it loads everything again for the display the sender names, which replaces the values on screen
// and clears the mark of unsaved changes.
void SettingViewController::ReconfigurationCallback(qvpDisplayID, uint32_t flags, void* user) {
    auto* self = static_cast<SettingViewController*>(user);
    if (!(flags & (qvpDisplayAddFlag | qvpDisplayRemoveFlag)) || !self->_setting) return;
    qvpGetClock()->Sleep(1.0);
    self->startSetting();
}

bool SettingViewController::startSetting() {
    qvpDisplayID display = 0;
    if (!_sender || !_sender->getDisplayID(&display)) return false;
    return startSetting(display);
}

// Maps offsets from -30 to 30 linearly onto the chart, with 0 in the middle. On a chart 300 wide,
// an offset of 15 gives 45 / 60 * 300 = 225.
SLPoint SettingViewController::OffsetsToChartPoint(double aStar, double bStar, double width, double height) {
    return SLPoint{(aStar + 30.0) / 60.0 * width, (bStar + 30.0) / 60.0 * height};
}

// The inverse of OffsetsToChartPoint: 225 on a chart 300 wide gives 225 / 300 * 60 - 30 = 15. A
// chart without size gives 0 instead of dividing by zero, and either output may be null.
void SettingViewController::ChartPointToOffsets(SLPoint point, double width, double height, double* aStar,
                                                double* bStar) {
    if (aStar) *aStar = width > 0 ? point.x / width * 60.0 - 30.0 : 0.0;
    if (bStar) *bStar = height > 0 ? point.y / height * 60.0 - 30.0 : 0.0;
}

// Lays out up to four thumbnails in a row, the current one larger (150 by 125, against 120 by
// 100), with gaps of 10. Unused rectangles stay zero.
std::array<SLRect, 4> SettingViewController::ThumbnailFrames(uint32_t count, uint32_t current) {
    std::array<SLRect, 4> rects{};
    const int n = static_cast<int>(std::min<uint32_t>(count, 4));
    // The row is centred in a width of 550 as if each thumbnail took 130. With two displays, the
    // first of them current, x starts at (550 - 260) / 2 = 145 and the second thumbnail sits at
    // 145 + 160 = 305.
    int numerator = 550 - 130 * n;
    int x = numerator >= 0 ? numerator / 2 : -((-numerator + 1) / 2);
    for (int i = 0; i < n; ++i) {
        if (static_cast<uint32_t>(i) == current) {
            rects[i] = SLRect{double(x), 580, 150, 125};
            x += 160;
        } else {
            rects[i] = SLRect{double(x), 580, 120, 100};
            x += 130;
        }
    }
    return rects;
}

bool SettingViewController::getMonitorList() {
    // Cleared before the query, so that a failure or a shorter list leaves no stale display in the
    // later slots.
    for (auto& id : _activeMonitors) id = 0;
    auto backend = qvpDisplays();
    std::vector<qvpDisplayID> displays;
    if (!backend || backend->ActiveDisplays(4, displays) != qvpDisplayOK) {
        CocoaCommonUtilities::showAlert("Error finding display ID for prefs");
        _logger->logWithType(1, "CGGetActiveDisplayList failed");
        return false;
    }
    _displayCount = static_cast<uint32_t>(std::min<size_t>(displays.size(), 4));
    // 4 lies past the last possible index, so no thumbnail is enlarged when the display being set
    // is not among the active ones.
    uint32_t current = 4;
    for (uint32_t i = 0; i < _displayCount; ++i) {
        _activeMonitors[i] = displays[i];
        if (displays[i] == _displayID) current = i;
    }
    _rects = ThumbnailFrames(_displayCount, current);
    return true;
}

bool SettingViewController::getSysPrefs() {
    if (!_settingController) {
        _logger->logWithType(1, "cannot get current prefs");
        return false;
    }
    // The map is a local copy, so a missing key just reads as an empty text here and adds nothing
    // to the controller.
    auto prefs = _settingController->getSystemPrefs();
    _lifespan = prefs["LifeSpan"];
    _measurementDevice = SLIntValue(prefs["MeasurementDevice"]);
    _luminosityMode = SLIntValue(prefs["LuminosityMode"]);
    _targetLuminosity = SLFormatFixed(SLFloatValue(prefs["TargetY"]));
    _targetLuminositySlider = SLDoubleValue(prefs["TargetY"]);
    return true;
}

bool SettingViewController::getPrefs() {
    auto prefs = _settingController ? _settingController->getCurrentPrefs(_displayID) : std::nullopt;
    if (!prefs) {
        _logger->logWithType(1, "cannot get current prefs");
        return false;
    }
    v_deltaAStar = SLDoubleValue((*prefs)["DeltaTargetAStar"]);
    v_deltaBStar = SLDoubleValue((*prefs)["DeltaTargetBStar"]);
    // With the wanted pair equal to the stored one, no offset change is pending.
    v_deltaAStarNew = v_deltaAStar;
    v_deltaBStarNew = v_deltaBStar;
    updateWithStarA(v_deltaAStar, v_deltaBStar);
    return true;
}

void SettingViewController::updateWithStarA(double aStar, double bStar) {
    _deltaAStar = SLFormatFixed(aStar);
    _deltaBStar = SLFormatFixed(bStar);
    _deltaAStarSlider = aStar;
    _deltaBStarSlider = bStar;
    changeWhitePointImage();
}

// Places the chart's point from the offset texts, not from the sliders, so callers must set the
// texts before calling this.
void SettingViewController::changeWhitePointImage() {
    _colorView.setCurrentPoint(OffsetsToChartPoint(SLDoubleValue(_deltaAStar), SLDoubleValue(_deltaBStar),
                                                   _colorView.width(), _colorView.height()));
    _colorView.drawRect();
}

void SettingViewController::readFromWhitePointImage() {
    double a = 0, b = 0;
    ChartPointToOffsets(_colorView.currentPoint(), _colorView.width(), _colorView.height(), &a, &b);
    _deltaAStar = SLFormatFixed(a);
    _deltaBStar = SLFormatFixed(b);
}

// Luminance mode 1 is the maximum luminance, which keeps no target, so the target cannot be edited
// there.
void SettingViewController::uiUpdate() { _targetEnabled = _luminosityMode != 1; }

// A missing controller counts as not calibrated. Code that runs after this returned false can
// therefore use _settingController without a null check.
bool SettingViewController::NotCalibrated() { return !_settingController || !_settingController->isCalibrated(); }

void SettingViewController::RefuseNotCalibrated() {
    _logger->logWithType(1, "%s", kSettingViewCalibrateFirst);
    CocoaCommonUtilities::showAlert(kSettingViewCalibrateFirst);
}

// Opens the settings for a display. The display list, system settings and display preferences must
// all load, or it returns false before _setting is set by this call.
bool SettingViewController::startSetting(qvpDisplayID display) {
    _displayID = display;
    b_preview = _preview;
    b_fastAdjustMode = true;
    if (!getMonitorList()) {
        _logger->logWithType(1, "getMonitorList failed");
        return false;
    }
    if (!getSysPrefs()) {
        _logger->logWithType(1, "getSysPrefs failed");
        return false;
    }
    if (!getPrefs()) {
        _logger->logWithType(1, "getPrefs failed");
        return false;
    }
    // A display that is not calibrated still opens, since the shared settings can be edited
    // without a calibration. It returns before the monitor is initialised for white adjustment.
    if (NotCalibrated()) {
        CocoaCommonUtilities::showAlert(kSettingViewNotCalibrated);
        _logger->logWithType(1, "%s", kSettingViewNotCalibrated);
        _setting = true;
        _needNotCalibrate = true;
        return true;
    }
    // Fast adjustment is first switched off and then on; the second call runs only if the first
    // succeeded.
    if (!_settingController->initMonitorForSetting(_displayID, false) ||
        !_settingController->initMonitorForSetting(_displayID, b_fastAdjustMode)) {
        _logger->logWithType(1, "initMonitor failed");
        return false;
    }
    _settingController->doSetting(_displayID);
    _setting = true;
    _needNotCalibrate = true;
    uiUpdate();
    return true;
}

// Switches to another display while the settings are open. The system settings are not read again,
// as all monitors share them, and on a calibrated display the mark of unsaved changes stays as it
// was.
void SettingViewController::chooseMonitor(qvpDisplayID display) {
    // With unsaved changes on a calibrated display, fast adjustment is ended there before
    // _displayID moves on. If that fails, the window stays with the old display.
    if (!_needNotCalibrate && !NotCalibrated() && !_settingController->initMonitorForSetting(_displayID, false)) {
        _logger->logWithType(1, "initMonitor failed");
        return;
    }
    b_preview = _preview;
    b_fastAdjustMode = true;
    _displayID = display;
    if (!getPrefs()) _logger->logWithType(1, "getPrefs failed");
    // Comes after _displayID is set, so that the newly chosen display gets the large thumbnail.
    getMonitorList();
    if (NotCalibrated()) {
        CocoaCommonUtilities::showAlert(kSettingViewNotCalibrated);
        _logger->logWithType(1, "%s", kSettingViewNotCalibrated);
        _setting = true;
        _needNotCalibrate = true;
        return;
    }
    if (_settingController->initMonitorForSetting(_displayID, b_fastAdjustMode))
        uiUpdate();
    else
        _logger->logWithType(1, "initMonitor failed");
}

void SettingViewController::changeTargetYSlider(double value) {
    _targetLuminositySlider = value;
    // Stops when the text already holds this number. Typing "120" sets the slider to 120, and if
    // the slider then reports 120, nothing is sent a second time.
    if (SLDoubleValue(_targetLuminosity) == value) return;
    _targetLuminosity = SLFormatFixed(value);
    // The controller gets the number read back from the formatted text, so the setting matches
    // what the field shows, including its rounding.
    if (_settingController) _settingController->changeTargetY(SLDoubleValue(_targetLuminosity));
    _needNotCalibrate = false;
    uiUpdate();
}

// Keeps the text as typed, even when its number is unchanged, so that quitSettingUICheck can see
// an emptied field.
void SettingViewController::changeTargetYText(const std::string& text) {
    _targetLuminosity = text;
    const double value = SLDoubleValue(text);
    if (_targetLuminositySlider == value) return;
    _targetLuminositySlider = value;
    if (_settingController) _settingController->changeTargetY(value);
    _needNotCalibrate = false;
    uiUpdate();
}

void SettingViewController::changeLumMode(int64_t tag) {
    _luminosityMode = tag;
    if (_settingController) _settingController->changeLumMode(static_cast<int>(tag));
    _needNotCalibrate = false;
    uiUpdate();
}

// Sends a white offset to the controller. With preview off it sends the stored pair instead, while
// the wanted pair stays in the caller's fields for preview to apply later. It returns false
// without a controller or when the controller refuses.
bool SettingViewController::applyWhitePoint(double aStar, double bStar) {
    if (!b_preview) {
        aStar = v_deltaAStar;
        bStar = v_deltaBStar;
    }
    return _settingController && _settingController->changeDeltaTargetAstarBstar(aStar, bStar);
}

// Refused on a display not calibrated: the slider springs back to the last wanted value. Otherwise
// the wanted value is set before applying, because both offsets are sent together, and a refusal
// returns it to the stored one.
void SettingViewController::changeDeltaTargetAstarSlider(double value) {
    if (NotCalibrated()) {
        _deltaAStarSlider = v_deltaAStarNew;
        RefuseNotCalibrated();
        return;
    }
    if (value == v_deltaAStarNew) {
        _deltaAStarSlider = value;
        return;
    }
    _deltaAStarSlider = value;
    v_deltaAStarNew = value;
    if (applyWhitePoint(v_deltaAStarNew, v_deltaBStarNew)) {
        // The text is updated once the change is accepted, and before the chart, which reads its
        // point from the text.
        _deltaAStar = SLFormatFixed(value);
        changeWhitePointImage();
        _needNotCalibrate = false;
        uiUpdate();
    } else {
        _deltaAStarSlider = v_deltaAStarNew = v_deltaAStar;
    }
}

void SettingViewController::changeDeltaTargetBstarSlider(double value) {
    if (NotCalibrated()) {
        _deltaBStarSlider = v_deltaBStarNew;
        RefuseNotCalibrated();
        return;
    }
    if (value == v_deltaBStarNew) {
        _deltaBStarSlider = value;
        return;
    }
    _deltaBStarSlider = value;
    v_deltaBStarNew = value;
    if (applyWhitePoint(v_deltaAStarNew, v_deltaBStarNew)) {
        _deltaBStar = SLFormatFixed(value);
        changeWhitePointImage();
        _needNotCalibrate = false;
        uiUpdate();
    } else {
        _deltaBStarSlider = v_deltaBStarNew = v_deltaBStar;
    }
}

// The counterpart of the slider method. The typed text stays as it is when its number equals the
// wanted value, so "3.0" is not rewritten; the slider moves only after the controller accepts.
void SettingViewController::changeDeltaTargetAstarText(const std::string& text) {
    if (NotCalibrated()) {
        _deltaAStar = SLFormatFixed(v_deltaAStarNew);
        RefuseNotCalibrated();
        return;
    }
    const double value = SLDoubleValue(text);
    _deltaAStar = text;
    if (value == v_deltaAStarNew) return;
    v_deltaAStarNew = value;
    if (applyWhitePoint(v_deltaAStarNew, v_deltaBStarNew)) {
        _deltaAStarSlider = value;
        changeWhitePointImage();
        _needNotCalibrate = false;
        uiUpdate();
    } else {
        v_deltaAStarNew = v_deltaAStar;
        _deltaAStar = SLFormatFixed(v_deltaAStar);
    }
}

void SettingViewController::changeDeltaTargetBstarText(const std::string& text) {
    if (NotCalibrated()) {
        _deltaBStar = SLFormatFixed(v_deltaBStarNew);
        RefuseNotCalibrated();
        return;
    }
    const double value = SLDoubleValue(text);
    _deltaBStar = text;
    if (value == v_deltaBStarNew) return;
    v_deltaBStarNew = value;
    if (applyWhitePoint(v_deltaAStarNew, v_deltaBStarNew)) {
        _deltaBStarSlider = value;
        changeWhitePointImage();
        _needNotCalibrate = false;
        uiUpdate();
    } else {
        v_deltaBStarNew = v_deltaBStar;
        _deltaBStar = SLFormatFixed(v_deltaBStar);
    }
}

// A click on the chart sets both offsets at once. The point goes through the formatted texts, so
// the values applied are the rounded ones shown.
void SettingViewController::changeDeltaTargetABstarImage(SLPoint point) {
    if (NotCalibrated()) {
        v_deltaAStarNew = v_deltaAStar;
        v_deltaBStarNew = v_deltaBStar;
        _deltaAStar = SLFormatFixed(v_deltaAStar);
        _deltaBStar = SLFormatFixed(v_deltaBStar);
        changeWhitePointImage();
        RefuseNotCalibrated();
        return;
    }
    _colorView.mouseDown(point);
    readFromWhitePointImage();
    const double a = SLDoubleValue(_deltaAStar), b = SLDoubleValue(_deltaBStar);
    if (a == v_deltaAStarNew && b == v_deltaBStarNew) return;
    v_deltaAStarNew = a;
    v_deltaBStarNew = b;
    if (applyWhitePoint(a, b)) {
        _deltaAStarSlider = a;
        _deltaBStarSlider = b;
        _needNotCalibrate = false;
        uiUpdate();
    } else {
        v_deltaAStarNew = v_deltaAStar;
        v_deltaBStarNew = v_deltaBStar;
        _deltaAStar = SLFormatFixed(v_deltaAStar);
        _deltaBStar = SLFormatFixed(v_deltaBStar);
        // The click has already moved the chart's point, so a refusal must also redraw it at the
        // stored offsets.
        changeWhitePointImage();
    }
}

// Switches between showing the wanted offsets (on) and the stored ones (off); applyWhitePoint
// picks the pair from b_preview, which must be set first.
void SettingViewController::preview(bool on) {
    _preview = on;
    b_preview = on;
    // A display not calibrated has no white to preview (a new white offset
    // is refused where it is made); the other settings are saved all the
    // same, so nothing is refused here.
    if (NotCalibrated()) return;
    if (!applyWhitePoint(v_deltaAStarNew, v_deltaBStarNew)) _deltaAStarSlider = v_deltaAStarNew = v_deltaAStar;
}

void SettingViewController::changeMeaDevive(int index) {
    _measurementDevice = index;
    if (_settingController) _settingController->changeMeaDevive(index);
    uiUpdate();
}

void SettingViewController::changeLifespanDays(const std::string& text) {
    _lifespan = text;
    if (_settingController) _settingController->changeLifeSpan(SLIntValue(text));
    uiUpdate();
}

void SettingViewController::clearHistory() {
    if (_settingController) _settingController->clearHistory();
}

// Reports the first empty field and stops, so one alert appears at a time. Both saving and closing
// depend on it.
bool SettingViewController::quitSettingUICheck() {
    const std::pair<const std::string*, const char*> fields[] = {
        {&_targetLuminosity, "Target Luminosity must be set."},
        {&_lifespan, "Please enter a number that is not greater than 14."},
        {&_deltaAStar, "Target delta A star must be set."},
        {&_deltaBStar, "Target delta B star must be set."}};
    for (const auto& [text, alert] : fields) {
        if (text->empty()) {
            CocoaCommonUtilities::showAlert(alert);
            return false;
        }
    }
    return true;
}

void SettingViewController::save() {
    if (!quitSettingUICheck()) return;
    // With preview off, applyWhitePoint gave the controller the stored offsets, so a save then
    // would not keep the ones shown.
    if (!b_preview) {
        CocoaCommonUtilities::showAlert("Please enable preview mode before saving new settings");
        return;
    }
    if (!_settingController->save(NotCalibrated())) _logger->logWithType(1, "Save preference failed.");
    // Read again even after a failed save, so that the fields and the stored pair show what the
    // controller now holds.
    if (getPrefs())
        uiUpdate();
    else
        _logger->logWithType(1, "getPrefs failed after save preference");
}

// Closes the settings, or returns false to keep them open. The order matters: empty fields first,
// then the question about unsaved changes, then the end of fast adjustment, and last the final
// save.
bool SettingViewController::endSetting() {
    if (!quitSettingUICheck()) return false;
    if (!_needNotCalibrate && _settingController && !_settingController->prefsSaved()) {
        qvpAlert question;
        question.messageText = "Do you want to quit without saving the changes?";
        question.buttons = {"Cancel", "OK"};
        // Button 0 is Cancel. OK drops the changes by setting _needNotCalibrate, so the code below
        // no longer counts them as a change.
        if (qvpRunAlertModal(question) == 0) return false;
        _needNotCalibrate = true;
    }
    if (!NotCalibrated() && !_settingController->initMonitorForSetting(_displayID, false)) {
        _logger->logWithType(1, "initMonitor failed");
        return false;
    }
    if (_settingController && _settingController->prefsSaved()) {
        // A change that was saved earlier skips the question and still counts here, so this save
        // asks for a new calibration. Without a change, it asks for one only when the display is
        // not calibrated.
        const bool changed = !_needNotCalibrate;
        const bool saved = _settingController->save(changed || NotCalibrated());
        if (!saved) _logger->logWithType(1, "Save preference failed.");
        // Said once the change is stored, where the display is to be
        // calibrated again (a target set back to its calibration's leaves it
        // calibrated), or where a write of the change failed.
        if (changed && (!saved || !_settingController->monitorCalibrated() ||
                        !_settingController->writeFailure().empty()))
            CocoaCommonUtilities::showAlert("You have changed a setting - please calibrate");
    }
    // From here on, ReconfigurationCallback ignores displays being added or removed.
    _setting = false;
    return true;
}
