/*
 * Sets a lightbox's lamp so that the measured luminance comes near a stored target, and keeps the
 * texts and saved settings of the panel that starts this. measureTarget has to succeed before
 * autoSet, which refuses to run without a target. autoSet then finds and opens the serial port,
 * reads the ambient light with the lamp off, and repeats measuring and correcting the level. The
 * panel turns the results into field texts and shows "0" where no value came back.
 */
#include "LightboxController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

#include "MeasurementDeviceController.h"
#include "NewZUCalls.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "qvpAlert.h"
#include "qvpClock.h"
#include "qvpPaths.h"

namespace {

constexpr int64_t LightboxControllerOK = 1000;      // the first button
constexpr int64_t LightboxControllerCancel = 1001;  // the second button

// The button's index is added to 1000, so with {"OK", "Cancel"} the first button gives 1000 and
// the second 1001.
int64_t LightboxControllerAlert(const std::string& title, const std::string& text,
                                std::vector<std::string> buttons) {
    qvpAlert alert;
    alert.messageText = title;
    alert.informativeText = text;
    alert.buttons = std::move(buttons);
    return LightboxControllerOK + qvpRunAlertModal(alert);
}

bool LightboxControllerExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A missing setting and one that is not a string both read as empty text, which FindPort then uses
// as its search pattern.
std::string LightboxControllerText(const std::optional<qvpPlist>& v) {
    return v && v->IsString() ? v->GetString() : std::string();
}

}  // namespace

LightboxController::LightboxController()
    : _pref(PreferenceControl::initWithPreferenceType(2)), _logger(SLWorkLogger::sharedLogger()) {}

LightboxController::~LightboxController() = default;

std::string LightboxController::DriverPath() { return qvpSystemPath("System/Library/Extensions/FTDIUSBSerialDriver.kext"); }

// The driver paths are tested first, so the port search runs only when neither of them exists.
bool LightboxController::canAutoSet() {
    if (LightboxControllerExists(DriverPath()) || LightboxControllerExists("/sys/bus/usb-serial/drivers/ftdi_sio"))
        return true;
    // A lightbox on a pseudo-terminal (the simulated one) needs no driver.
    const std::string port = FindPort();
    return !port.empty() && JNSerialComm::IsPseudoTerminal(port);
}

std::string LightboxController::FindPort() {
    std::string pattern;
    if (_pref) {
        std::optional<qvpPlist> v;
        if (_pref->getPref(v, "defaultsn")) pattern = LightboxControllerText(v);
    }
    std::string port = m_jnPort.FindPortPath(pattern);
    if (port.empty()) port = m_jnPort.FindPortPath("");
    return port;
}

// A device of type 1 delivers a spectrum, which needs the conversion calls; other types deliver
// XYZ directly. xyz is written only on success, so a caller's array keeps its contents after a
// failure.
bool LightboxController::Measure(double xyz[3]) {
    if (!_measurementDeviceController) return false;
    std::vector<double> v;
    if (_measurementDeviceController->getDeviceType() == 1) {
        std::vector<double> spectrum = _measurementDeviceController->getSpectrum();
        if (spectrum.empty() || !_newZUCallsPtr || !_newZUCallsPtr->ReflectiveSpectrumToXYZ(spectrum, v)) return false;
    } else {
        v = _measurementDeviceController->getXYZ();
    }
    // The caller's array holds exactly three values, so a result of another size counts as a
    // failed reading.
    if (v.size() != 3) return false;
    std::copy(v.begin(), v.end(), xyz);
    return true;
}

bool LightboxController::MeasuredLuminance(double& y) {
    double xyz[3];
    if (!Measure(xyz)) return false;
    y = xyz[1];
    return true;
}

// Stores the luminance rounded to a whole number, so 159.6 becomes 160. After a failed reading an
// earlier target stays in force.
bool LightboxController::measureTarget(std::string& value) {
    double y;
    // A reading that did not come is no luminance.
    if (!MeasuredLuminance(y)) return false;
    m_Target_Y = static_cast<int>(std::lround(y));
    m_HasTarget = true;
    value = std::to_string(m_Target_Y);
    return true;
}

// Rounds as measureTarget does but leaves the stored target alone.
bool LightboxController::measure(std::string& value) {
    double y;
    if (!MeasuredLuminance(y)) return false;
    value = std::to_string(static_cast<int>(std::lround(y)));
    return true;
}

// The first pass estimates the gain from the lamp itself: its level divided by the luminance it
// added, held within 0.11 to 0.1199. Level 20 with a change of 170 gives 0.1176; a change of 100
// gives 0.2, cut to 0.1199. Later passes use the lower limit. autoSet leaves before this call when
// the first change is under 10, so the division never meets zero there.
double LightboxController::AutoSetGain(bool firstPass, double level, double change) {
    if (!firstPass) return 0.11;
    double k = level / change;
    if (k < 0.11) k = 0.11;
    if (k > 0.1199) k = 0.1199;
    return k;
}

// Level 20 with a step of 4.7 gives 25. Level 98 with a step of 5 is limited to 100 first, and the
// added half is then cut off, so the result cannot pass 100.
int LightboxController::AutoSetLevel(double level, double step) {
    double l = std::clamp(level + step, 0.0, 100.0);
    return static_cast<int>(l + 0.5);
}

// A true result does not promise a value: value stays untouched when there is no instrument, when
// the user cancels at the ambient warning, or when the first change in luminance is under 10.
bool LightboxController::autoSet(std::string& value) {
    if (!canAutoSet()) {
        const char* text =
            "The Just Normlicht software has not been found. Please run the VCP installer to install the KEXT driver.";
        LightboxControllerAlert("Just Normlicht lightbox Failure", text, {"OK"});
        _logger->logWithType(1, "JNKext Error: %s", text);
        return false;
    }
    // The flag is needed because m_Target_Y starts at 0, which a very dark reading could also
    // round to.
    if (!m_HasTarget) {
        _logger->logWithType(1, "JNAutoSetLuminance Error: %s", "no target luminance has been measured");
        return false;
    }
    const std::string port = FindPort();
    if (port.empty()) {
        const char* text =
            "Failed to find a Just Normlicht serial Port.   Check the USB connection to the Just Normlicht lightbox.";
        LightboxControllerAlert("Just Normlicht lightbox Communication Failure", text, {"OK"});
        _logger->logWithType(1, "JNAutoSetLuminance Error: %s", text);
        return false;
    }
    if (m_jnPort.OpenPort(port) != 0) {
        _logger->logWithType(1, "JNAutoSetLuminance Error: the serial port %s cannot be opened", port.c_str());
        return false;
    }
    // The port is open from here on, so every return below closes it first.
    _rep = 1;
    while (!m_jnPort.TestConnection()) {
        _rep = LightboxControllerAlert("Just Normlicht lightbox Connection Failure",
                                       "Could not connect to Just Normlicht lightbox.  Confirm that lightbox is powered "
                                       "on. Click OK when connected, or cancel to ignore.",
                                       {"OK", "Cancel"});
        if (_rep == LightboxControllerOK) continue;
        if (_rep == LightboxControllerCancel) {
            m_jnPort.ClosePort();
            return false;
        }
        break;
    }
    int saved = 0, second = 0;
    // The current level has to be read before the lamp is switched off below. A level of 0 would
    // leave nothing to measure in the first pass, so 20 takes its place.
    m_jnPort.GetStatus(&saved, &second);
    if (saved == 0) saved = 20;
    m_jnPort.SendRCommand();
    if (!_measurementDeviceController) {
        m_jnPort.ClosePort();
        return true;
    }
    auto clock = qvpGetClock();
    // With the lamp at 0 and a pause for it to go dark, the next reading holds the ambient light
    // alone.
    m_jnPort.SetLevel(0);
    clock->Sleep(0.7);
    double xyz[3] = {0, 0, 0};
    // The lamp is off at this point, so a failed reading must put the level back before leaving.
    if (!Measure(xyz)) {
        m_jnPort.SetLevel(saved);
        m_jnPort.ClosePort();
        _logger->logWithType(1, "JNAutoSetLuminance Error: %s", "the ambient light could not be measured");
        return false;
    }
    _logger->logWithType(3, "Ambient XYZ: X %f, Y%f, Z %f", xyz[0], xyz[1], xyz[2]);
    const double ambient = xyz[1];
    bool cancelled = false;
    // For a target of 160 the limit is 32: an ambient reading of 35 asks the user, one of 30 does
    // not.
    if (ambient > 0.2 * m_Target_Y) {
        const char* text =
            "Click on OK to continue with automatic calibration. The ambient light exceeds 20% of target illumination. "
            "The accuracy of illuminated color may be poor.";
        _rep = LightboxControllerAlert("Just Normlicht lightbox Failure",
                                       std::string(text) + "\nClick OK to continue, or Cancel to quit.", {"OK", "Cancel"});
        _logger->logWithType(1, "JNAutoSetLuminance Error: %s", text);
        cancelled = _rep == LightboxControllerCancel;
    }
    // The level goes back before the cancellation is acted on; otherwise a cancelled run would
    // leave the lamp off. The first pass also needs the lamp lit again.
    m_jnPort.SetLevel(saved);
    clock->Sleep(0.999999);
    clock->Sleep(0.999999);
    if (cancelled) {
        m_jnPort.ClosePort();
        return true;
    }
    // Starting from the ambient reading makes the first difference the light that the lamp adds at
    // its starting level.
    double level = saved, previous = ambient;
    // Target 160, ambient 5, level 20, reading 100: the change is 95, the gain 0.1199 and the step
    // 7.19, so the level becomes 27. A reading of 150 then gives 0.11 * 10 = 1.1 and level 28. A
    // reading of 158 asks for a step of only 0.22, and the loop ends with 28.
    for (int pass = 0;; ++pass) {
        // A target beyond the lamp's reach keeps the level at 100 while the error stays large, and
        // this limit is what ends the loop then.
        if (pass == kMaxAutoSetPasses) {
            _logger->logWithType(1, "JNAutoSetLuminance Error: the target was not reached in %d passes (level %d)",
                                 kMaxAutoSetPasses, static_cast<int>(level));
            m_jnPort.ClosePort();
            return false;
        }
        clock->Sleep(0.999999);
        if (!Measure(xyz)) {
            m_jnPort.ClosePort();
            _logger->logWithType(1, "JNAutoSetLuminance Error: %s", "the lightbox could not be measured");
            return false;
        }
        _logger->logWithType(3, "Ambient XYZ: X %f, Y%f, Z %f", xyz[0], xyz[1], xyz[2]);
        const double y = xyz[1];
        const double d = y - previous;
        // Tested in the first pass only, where lamp off is compared with lamp on. Later
        // differences shrink as the target comes near and say nothing about the aim.
        if (pass == 0 && std::fabs(d) < 10.0) {
            LightboxControllerAlert("Just Normlicht lightbox Failure",
                                    "The measuring device does not appear to be aiming at the paper in the lightbox.",
                                    {"OK"});
            m_jnPort.ClosePort();
            return true;
        }
        const double e = m_Target_Y - y;
        if (std::fabs(e) <= 1.0) break;
        const double step = AutoSetGain(pass == 0, level, d) * e;
        // A step this small would hardly move the rounded level. With the later gain of 0.11 it
        // stops the loop at an error of about 4.5, before the test for 1.0 is met.
        if (std::fabs(step) <= 0.5) break;
        const int next = AutoSetLevel(level, step);
        m_jnPort.SetLevel(next);
        if (_sender) _sender->updateAutoSetValue(std::to_string(next));
        level = next;
        previous = y;
    }
    // This is the last level sent, or the starting level when the first reading was already close
    // enough.
    value = std::to_string(static_cast<int>(level));
    m_jnPort.ClosePort();
    return true;
}

// Device, conversion calls and white are handed over before loadDevice, and Calibrate comes last;
// the first step that fails ends the sequence. An index of 0 or more set for this run bypasses the
// settings.
bool LightboxController::initDevice() {
    _logger->logWithType(4, "   initMeasurementDevice...");
    int device = _runMeasurementDevice;
    if (device < 0) {
        auto settings = PreferenceControl::initWithPreferenceType(1);
        std::optional<qvpPlist> v;
        // A file without the key holds its default, as every reader takes it.
        const bool read = settings && settings->getPref(v, "measurementDevice");
        const std::optional<double> number =
            read ? SLXSystemSettingNumber("measurementDevice", v ? &*v : nullptr) : std::nullopt;
        if (!number) {
            _logger->logWithType(1, "Measurement device option lost.");
            return false;
        }
        device = static_cast<int>(*number);
    }
    if (!_measurementDeviceController || !_measurementDeviceController->SetMeasurementDevice(device)) {
        CocoaCommonUtilities::showMessage("Invalid Measurement device set in Preferences");
        return false;
    }
    if (!_measurementDeviceController->SetNewZUCalls(_newZUCallsPtr)) return false;
    _measurementDeviceController->SetSender(nullptr);
    std::vector<double> white;
    if (_newZUCallsPtr) {
        _newZUCallsPtr->GetD50WhiteXYZ(white);
    } else {
        white = {NewZUCalls::kD50X, NewZUCalls::kD50Y, NewZUCalls::kD50Z};
    }
    _measurementDeviceController->setDisplayWhite(white);
    if (!_measurementDeviceController->loadDevice()) {
        _logger->logWithType(1, "Load measurement device failed.");
        CocoaCommonUtilities::showMessage("load measurement device failed.");
        return false;
    }
    if (!_measurementDeviceController->Calibrate()) {
        CocoaCommonUtilities::showMessage("Cannot initialize device - probably communication error");
        return false;
    }
    return true;
}

// ---- the panel ----

LighBoxToolPanel::LighBoxToolPanel(LightboxController* controller)
    : _lightboxController(controller), _logger(SLWorkLogger::sharedLogger()) {}

void LighBoxToolPanel::orderFront(std::function<void()> lightboxToolQuit) {
    visible_ = true;
    _sender = std::move(lightboxToolQuit);
    auto pref = PreferenceControl::initWithPreferenceType(2);
    // An unreadable setting or one that is not a string becomes "0", so both fields start with a
    // text.
    auto read = [&](const char* key) {
        std::optional<qvpPlist> v;
        if (pref && pref->getPref(v, key) && v && v->IsString()) return v->GetString();
        return std::string("0");
    };
    m_Target_BR = read("JNBRsetting");
    m_useBR = read("useJNBRsetting");
    _targetLuminance = _lightboxLuminance = _lightboxPanelSetting = _customedLigtboxSetting = "0";
    _autoSetCheckbox = "0";
    // The fields are copies of the loaded settings; close compares the two to find out whether the
    // user changed something.
    _customedLigtboxSetting = m_Target_BR;
    _autoSetCheckbox = m_useBR;
}

void LighBoxToolPanel::measureTarget() {
    std::string value;
    if (!_lightboxController->measureTarget(value)) _logger->logWithType(1, "Get MeasuredLuminance failed.");
    _targetLuminance = value.empty() ? "0" : value;
}

void LighBoxToolPanel::measure() {
    std::string value;
    if (!_lightboxController->measure(value)) _logger->logWithType(1, "Get LightboxLuminance failed.");
    _lightboxLuminance = value.empty() ? "0" : value;
}

void LighBoxToolPanel::autoSet() {
    std::string value;
    if (!_lightboxController->autoSet(value)) _logger->logWithType(1, "Get LightboxLuminance failed.");
    // Replaces the intermediate levels that updateAutoSetValue may have shown during the run, and
    // puts the result into the editable field, where close sees it as a change.
    _lightboxPanelSetting = _customedLigtboxSetting = value.empty() ? "0" : value;
}

bool LighBoxToolPanel::quitSettingUICheck() {
    auto alert = [](const char* text) {
        qvpAlert a;
        a.messageText = "Save Error";
        a.informativeText = text;
        a.buttons = {"OK"};
        qvpRunAlertModal(a);
    };
    if (_customedLigtboxSetting.empty()) {
        alert("The BR auto setting value must be set.");
        return false;
    }
    // Both ends are allowed: 0 and 100 pass, while 150 empties the field before the alert appears.
    int v = std::atoi(_customedLigtboxSetting.c_str());
    if (v >= 0 && v <= 100) return true;
    _customedLigtboxSetting.clear();
    alert("The BR auto setting value should be between 0 and 100");
    return false;
}

void LighBoxToolPanel::save() {
    if (!quitSettingUICheck()) return;
    // The kept settings take over the fields' values, so a close after this finds no difference
    // and does not ask again.
    m_useBR = _autoSetCheckbox;
    m_Target_BR = _customedLigtboxSetting;
    auto pref = PreferenceControl::initWithPreferenceType(2);
    if (!pref) return;
    pref->setPref(qvpPlist::String(m_Target_BR), "JNBRsetting");
    pref->setPref(qvpPlist::String(m_useBR), "useJNBRsetting");
}

// Index 0 is the YES button. Unlike orderOut, this hides the panel without calling the quit
// callback.
void LighBoxToolPanel::close() {
    if (_customedLigtboxSetting != m_Target_BR || _autoSetCheckbox != m_useBR) {
        qvpAlert a;
        a.messageText = "Save Changes";
        a.informativeText = "Settings have changed.  Save Changes?";
        a.buttons = {"YES", "NO"};
        if (qvpRunAlertModal(a) == 0) save();
    }
    visible_ = false;
}

void LighBoxToolPanel::orderOut() {
    m_Target_BR.clear();
    m_useBR.clear();
    visible_ = false;
    // Called last, so the callback already finds the panel hidden and its kept settings cleared.
    if (_sender) _sender();
}
