// Luminance calibration: the white brought to the maximum or to the fixed
// target luminance through the monitor's brightness, until it settles.
#include <cmath>

#include "MeasureDataDisplay.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLLocalizedText.h"
#include "SLXLogs.h"
#include "qvpClock.h"

namespace {
const char* const kLuminanceClass = "SLCalibrator";
const char* const kLuminanceMethod = "CalibrateLuminance:";
}  // namespace

// The change is taken relative to the newer reading and must be below 0.5 percent. From 120 to
// 120.5 it is 0.5 / 120.5 = 0.0041, which is stable; from 120 to 121 it is 0.0083, which is not. A
// zero or negative current reading is never stable, and testing it first avoids a division by
// zero.
bool SLCalibrator::LuminanceIsStable(double previous, double current) {
    return current > 0 && std::fabs(previous - current) / current < 0.005;
}

// Reads the patch currently on screen, so the caller must have white displayed. Y is left
// untouched when the measurement fails.
bool SLCalibrator::MeasureLuminance(double& Y) {
    std::vector<double> xyz;
    if (!MeasurePatchXYZ(xyz)) return false;
    Y = xyz[1];
    if (_dataDisplayView && _dataDisplayView->RespondsToLuminance())
        _dataDisplayView->setMeasuredLuminance(static_cast<float>(Y));
    return true;
}

// Learns how the monitor's brightness responds, adjusts it until the target is accepted, waits for
// the reading to settle, then stores the setting reached. Monitors without brightness control go
// through the same loop, with the user making the adjustment by hand. In maximum mode there is no
// target to search for, only the settling.
bool SLCalibrator::CalibrateLuminance() {
    NewZUCalls* client = Client();
    if (!client || !_monitorController) return false;
    const bool maxMode = _luminosityMode == 1;
    MeasureDataDisplay* view = _dataDisplayView && _dataDisplayView->RespondsToLuminance() ? _dataDisplayView : nullptr;
    // Returns false so that a failing branch can log, tell the user and leave in one statement.
    auto alert = [this](const std::string& text) {
        _logger->logWithType(1, "%s: %s: %s", kLuminanceClass, kLuminanceMethod, text.c_str());
        CocoaCommonUtilities::showAlert(text);
        return false;
    };
    _logger->logWithType(4, "--------------CalibrateLuminance...-------------");
    if (maxMode) _logger->logWithType(0, "Luminance mode: Max");
    else _logger->logWithType(0, "Luminance mode: Fixed\n TargetY: %f", static_cast<double>(_targetY));
    if (view) view->setTargetLuminance(_targetY);
    if (!displayPatchColor(1.0f, 1.0f, 1.0f, true)) return false;
    // Follows the brightness setting last sent to the monitor, which CalculateLuminance needs
    // beside the measured Y. It stays at 1 when the monitor cannot be controlled.
    float lum = 1.0f;
    const bool supported = _monitorController->getLuminance(&lum);
    if (!supported) lum = 1.0f;
    if (maxMode && supported) {
        _luminance = 1.0f;
        if (!_monitorController->setLuminance(1.0f)) return false;
    }
    _logger->logWithType(0, supported ? "Support Brightness: yes" : "Support Brightness: no");
    _logger->logWithType(4, "%s: %s: 1. Set monitor brightness to target value.", kLuminanceClass, kLuminanceMethod);

    // Phase 1: the monitor's brightness response.
    double Y = 0;
    // A calibrated monitor with a stored half-brightness reading skips the three measurements: the
    // stored readings set up the calculation and the last setting is the starting point. In
    // maximum mode nothing is left to do here, as the brightness was already set to full above.
    if (supported && _isCalibrated && _measuredY50 != 0) {
        if (_measuredY50 > 0 && !maxMode) {
            if (!client->InitCalculateBrightness(_measuredY100, _measuredY50, _measuredY0)) return false;
            if (!_monitorController->setLuminance(_luminance)) return false;
            lum = _luminance;
            qvpGetClock()->Sleep(3.0);
        }
    } else if (supported) {
        // The response is sampled at full, half and zero brightness, with 3 seconds after each
        // change before reading. Maximum mode needs only the first sample.
        if (!_monitorController->setLuminance(1.0f)) return false;
        lum = 1.0f;
        qvpGetClock()->Sleep(3.0);
        if (!MeasureLuminance(Y)) return false;
        _measuredY100 = static_cast<float>(Y);
        if (maxMode) {
            if (view) view->setTargetLuminance(_measuredY100);
        } else {
            // Together with the check at zero brightness this ensures that the target lies within
            // the monitor's range. With readings of 250 at full and 40 at zero, a target of 120
            // passes, 300 stops here and 30 stops at the later check.
            if (_targetY > _measuredY100) return alert(SLLocalizedString("Monitor cannot achieve target brightness"));
            if (!_monitorController->setLuminance(0.5f)) return false;
            qvpGetClock()->Sleep(3.0);
            if (!MeasureLuminance(Y)) return false;
            _measuredY50 = static_cast<float>(Y);
            if (!_monitorController->setLuminance(0.0f)) return false;
            qvpGetClock()->Sleep(3.0);
            if (!MeasureLuminance(Y)) return false;
            _measuredY0 = static_cast<float>(Y);
            if (_measuredY0 > _targetY)
                return alert(SLLocalizedString("Darkest monitor settting brighter than target luminance"));
            if (!client->InitCalculateBrightness(_measuredY100, _measuredY50, _measuredY0)) return false;
            // Back to full brightness, so that lum and the monitor agree when the search begins.
            if (!_monitorController->setLuminance(1.0f)) return false;
            lum = 1.0f;
            _logger->logWithType(3, "%s: %s: MeasuredY100 %f, MeasuredY50 %f, MeasuredY0 %f", kLuminanceClass,
                                 kLuminanceMethod, static_cast<double>(_measuredY100),
                                 static_cast<double>(_measuredY50), static_cast<double>(_measuredY0));
            qvpGetClock()->Sleep(3.0);
        }
    } else if (maxMode) {
        CocoaCommonUtilities::showAlert(
            "Please use manual brightness adjustment to set the luminance of monitor to Max then hit OK");
        if (!MeasureLuminance(Y)) return false;
        _measuredY100 = static_cast<float>(Y);
        if (view) view->setTargetLuminance(_measuredY100);
    } else {
        CocoaCommonUtilities::showAlert("Please use manual brightness adjustment to set the luminance of monitor");
    }

    // Phase 2: the target, then two readings 5 s apart that agree.
    _logger->logWithType(4, "%s: %s: 2. Calibrate the luminance.", kLuminanceClass, kLuminanceMethod);
    // Neither counter is reset when the outer loop starts another round, so the limits hold for
    // the whole calibration.
    int evaluations = 0, steps = 0;
    bool exceeded = false, done = false, settled = false, windowShown = false;
    double prev = 1.0;
    // Keeps the calls of pause() paired: one when settling begins, one on the way out. Every exit
    // from the loop below has to go through it; before the first pause() it does nothing.
    auto closeWindow = [&]() {
        if (windowShown) pause();
        windowShown = false;
    };
    // One round searches for the target, waits for a steady reading and then asks whether that
    // reading still meets the target. If the display drifted off while settling, another round
    // follows.
    while (!settled) {
        done = maxMode;
        while (!done) {
            if (_cancelRequested || ++steps > kMaxLuminanceSteps) {
                closeWindow();
                if (!_cancelRequested) return alert("The luminance did not reach the target");
                return false;
            }
            if (!MeasureLuminance(Y)) {
                closeWindow();
                return false;
            }
            _logger->logWithType(3, "%s: %s: Y = %f luminance = %f", kLuminanceClass, kLuminanceMethod, Y,
                                 static_cast<double>(lum));
            // Written as a negation so that a NaN reading is caught along with zero and negative
            // ones.
            if (!(Y > 0)) {
                closeWindow();
                return alert("The measured luminance is 0 - check the instrument");
            }
            double next = 1.0;
            if (supported) {
                if (!client->CalculateLuminance(next, done, Y, _targetY, lum)) {
                    closeWindow();
                    return false;
                }
                // Leaves before the next setting is sent, so the brightness that was just accepted
                // stays in force.
                if (done) break;
                if (!_monitorController->setLuminance(static_cast<float>(next))) {
                    closeWindow();
                    return false;
                }
                lum = static_cast<float>(next);
            } else {
                lum = 1.0f;
                // One reading above the target shows that the display can reach it. From then on
                // the limit of eleven readings no longer applies, and only the overall step limit
                // remains.
                if (Y > _targetY) exceeded = true;
                if (!client->CalculateLuminance(next, done, Y, _targetY, 1.0)) {
                    closeWindow();
                    _logger->logWithType(1, "%s", SLLocalizedString("CalculateLuminance failed").c_str());
                    return false;
                }
                if (++evaluations >= 11 && !exceeded) {
                    closeWindow();
                    return alert(SLLocalizedString("Cannot achieve target luminance"));
                }
            }
        }
        // Maximum mode has no earlier reading to compare with, so 1.0 is a placeholder. A first
        // reading of 200 gives 199 / 200 = 0.995, which is not stable, and a second reading is
        // taken.
        prev = maxMode ? 1.0 : Y;
        if (!windowShown) {
            windowShown = true;
            pause();
        }
        qvpGetClock()->Sleep(1.0);
        if (!maxMode && !supported)
            CocoaCommonUtilities::showAlert(
                "Please use manual brightness adjustment to set the luminance of monitor if it drifts from target");
        bool stable = false;
        for (int reading = 0; !stable; ++reading) {
            if (_cancelRequested || reading >= kMaxSettlingReadings) {
                closeWindow();
                if (!_cancelRequested) return alert("The luminance did not settle");
                return false;
            }
            qvpGetClock()->Sleep(5.0);
            if (!MeasureLuminance(Y)) {
                closeWindow();
                return false;
            }
            _logger->logWithType(3, "Y=%f luminance=%f", Y, static_cast<double>(lum));
            if (maxMode && view) view->setTargetLuminance(static_cast<float>(Y));
            if (!(Y > 0)) {
                closeWindow();
                return alert("The measured luminance is 0 - check the instrument");
            }
            stable = LuminanceIsStable(prev, Y);
            // Each new reading is compared with the one before it, not with the first, so a
            // display that is still warming up can settle at a new level.
            if (!stable) prev = Y;
        }
        if (maxMode) break;
        double next = 1.0;
        done = false;
        if (!client->CalculateLuminance(next, done, Y, _targetY, lum)) {
            closeWindow();
            return false;
        }
        // Steady is not enough: the settled reading must also still be accepted against the
        // target.
        settled = done;
        // Counted here as well, so a display that keeps alternating between reaching the target
        // and drifting away cannot loop forever.
        if (!settled && ++steps > kMaxLuminanceSteps) {
            closeWindow();
            return alert("The luminance did not reach the target");
        }
    }

    // Phase 3: the setting reached.
    _logger->logWithType(4, "%s: %s: 3. Apply the calibrated luminance.", kLuminanceClass, kLuminanceMethod);
    // The setting is read back from the monitor instead of taken from lum. A later run on a
    // calibrated monitor starts from this value, and setPrefs follows only once it is known.
    if (supported && !_monitorController->getLuminance(&_luminance)) {
        _logger->logWithType(1, "%s", SLLocalizedString("Unable to obtain brightness info from monitor").c_str());
        closeWindow();
        return false;
    }
    closeWindow();
    if (_settingController && !_settingController->setPrefs()) return false;
    return _monitorController->closeLuminance();
}
