// White point calibration: the monitor's response to white-balance
// corrections, the closed loop to the target white and the user's offset.
#include <cmath>
#include <cstdio>

#include "MeasureDataDisplay.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "qvpClock.h"
#include "SLXLogs.h"

namespace {
const char* const kWhiteClass = "SLCalibrator";
const char* const kWhiteRefused = "Monitor not allowing white point to be set";
}  // namespace

// Inverts the 2x2 response matrix whose columns are the a*, b* changes per unit of each
// correction: (m11, m21) for the first, (m12, m22) for the second. The output order is the two
// diagonal terms, then the two cross terms, so scales[2] carries a* into the second correction and
// scales[3] carries b* into the first. With m11=2, m21=1, m12=0, m22=1 the determinant is 2 and
// scales becomes 0.5, 1, -0.5, 0. On a zero or non-finite determinant scales is left untouched.
bool SLCalibrator::InvertWhiteResponse(double m11, double m21, double m12, double m22, float scales[4]) {
    const double det = m11 * m22 - m12 * m21;
    if (det == 0 || !std::isfinite(det)) return false;
    scales[0] = static_cast<float>(m22 / det);
    scales[1] = static_cast<float>(m11 / det);
    scales[2] = static_cast<float>(-m21 / det);
    scales[3] = static_cast<float>(-m12 / det);
    return true;
}

// Multiplies the offset by the response matrix, which turns raw correction units into the a*, b*
// change they cause; applying the inverse from InvertWhiteResponse gives the old numbers back.
// With m11=2, m21=1, m12=0, m22=1 an offset of (3, 4) becomes (6, 7).
void SLCalibrator::ReexpressWhiteOffset(double m11, double m21, double m12, double m22, double& a, double& b) {
    // Both old values are needed for both sums, and a is overwritten before b is computed.
    const double oldA = a, oldB = b;
    a = m11 * oldA + m12 * oldB;
    b = m21 * oldA + m22 * oldB;
}

// Finds the monitor's response by finite differences: it measures the white at corrections (0, 0),
// (10, 0) and (0, 10), inverts the slopes and hands the result to the controller as scales. A
// calibrated display keeps its scales, and the call then only sets the white point.
bool SLCalibrator::MeasureDeltaABWhite() {
    const char* method = "MeasureDeltaABWhite:";
    _logger->logWithType(4, "--------------MeasureDeltaABWhite...-------------");
    _logger->logWithType(0, "targetx: %f, targety: %f", static_cast<double>(_targetx), static_cast<double>(_targety));
    if (!_monitorController) return false;
    _monitorController->SetWhitePoint(_targetx, _targety);
    if (_isCalibrated) return true;
    // From here on the monitor no longer shows the user's offset; the flag stays set until
    // applyDeltaTargetWhite succeeds in sending it.
    _whiteOffsetWithheld = true;
    // Must be read before setScaleDeltaABValues is called below, because it decides whether the
    // stored offset is still in raw correction units.
    const bool wasIdentity = _scaleDeltaA == 1.0f && _scaleDeltaB == 1.0f && _scaleDeltaAcontamination == 0.0f &&
                             _scaleDeltaBcontamination == 0.0f;
    // Unit scales without cross terms make the three measurements show the raw response, not one
    // already shaped by earlier scales.
    _monitorController->setScaleDeltaAB(1.0f, 1.0f, 0.0f, 0.0f);
    ShowWaiting(true);
    auto refused = [&]() {
        ShowWaiting(false);
        _logger->logWithType(1, "%s: %s: %s", kWhiteClass, method, kWhiteRefused);
        CocoaCommonUtilities::showAlert(kWhiteRefused);
        return false;
    };
    std::vector<double> lab0, lab1, lab2;
    if (!_monitorController->setWhiteBalanceCorrection(0, 0)) return refused();
    if (!MeasureWhite(true) || !WhiteLab(_DisplayWhiteXYZ, lab0)) {
        ShowWaiting(false);
        return false;
    }
    if (!_monitorController->setWhiteBalanceCorrection(10, 0)) return refused();
    if (!MeasureWhite(false) || !WhiteLab(_DisplayWhiteXYZ, lab1)) {
        ShowWaiting(false);
        return false;
    }
    if (!_monitorController->setWhiteBalanceCorrection(0, 10)) return refused();
    ShowWaiting(false);
    if (!MeasureWhite(false) || !WhiteLab(_DisplayWhiteXYZ, lab2)) return false;
    // Dividing by the step of 10 gives the change per unit: a* moving from 1.0 to 9.0 gives m11 =
    // 0.8. The divisor must match the corrections sent above.
    const double m11 = (lab1[1] - lab0[1]) / 10, m21 = (lab1[2] - lab0[2]) / 10;
    const double m12 = (lab2[1] - lab0[1]) / 10, m22 = (lab2[2] - lab0[2]) / 10;
    float scales[4];
    if (!InvertWhiteResponse(m11, m21, m12, m22, scales)) {
        _logger->logWithType(1, "%s: %s: error calculating _scaleDeltaA", kWhiteClass, method);
        CocoaCommonUtilities::showAlert("error calculating _scaleDeltaA");
        return false;
    }
    setScaleDeltaABValues(scales[0], scales[1], scales[2], scales[3]);
    _monitorController->setScaleDeltaAB(scales[0], scales[1], scales[2], scales[3]);
    // Converted only on the move away from unit scales. On a later run the offset is already in
    // a*, b* units, and multiplying it again would change the white the user chose.
    if (wasIdentity) ReexpressWhiteOffset(m11, m21, m12, m22, _deltaTarget_aStar, _deltaTarget_bStar);
    return true;
}

// Closed loop: measure the white, let the engine turn its distance from the target into a
// correction step, add the step and measure again until the engine reports done. The stored
// corrections serve as the starting point and are replaced only after the loop ends well.
bool SLCalibrator::CalibrateWhitePoint() {
    const char* method = "CalibrateWhitePoint:";
    NewZUCalls* client = Client();
    _logger->logWithType(4, "--------------CalibrateWhitePoint...-------------");
    _logger->logWithType(0, "targetx: %f, targety: %f", static_cast<double>(_targetx), static_cast<double>(_targety));
    if (!_monitorController || !client) return false;
    _monitorController->SetWhitePoint(_targetx, _targety);
    // The measured white nearest to the target, for the operator when the
    // target cannot be reached.
    double nearestX = 0, nearestY = 0, nearestDistance = -1;
    auto outOfReach = [&]() {
        // A negative distance means no white has been measured yet, so there is no nearest white
        // to report.
        if (nearestDistance < 0) return;
        char text[200];
        std::snprintf(text, sizeof text,
                      "The target white (x %.4f, y %.4f) is outside what the display can show; the nearest it "
                      "reaches is x %.4f, y %.4f",
                      static_cast<double>(_targetx), static_cast<double>(_targety), nearestX, nearestY);
        _logger->logWithType(1, "%s: %s: %s", kWhiteClass, method, text);
        CocoaCommonUtilities::showAlert(text);
    };
    auto refused = [&]() {
        ShowWaiting(false);
        _logger->logWithType(1, "%s: %s: %s", kWhiteClass, method, kWhiteRefused);
        CocoaCommonUtilities::showAlert(kWhiteRefused);
        outOfReach();
        return false;
    };
    _whiteOffsetWithheld = true;
    if (!_monitorController->setWhiteBalanceCorrection(_currentAStarWhiteCorrection, _currentBStarWhiteCorrection))
        return refused();
    // Working copies, so a cancel, a refusal or a failed measurement leaves the stored corrections
    // as they were.
    float corrA = _currentAStarWhiteCorrection, corrB = _currentBStarWhiteCorrection;
    bool done = false;
    ShowWaiting(true);
    int steps = 0;
    while (!done) {
        if (_cancelRequested) {
            ShowWaiting(false);
            return false;
        }
        // Bounds the measurements to kMaxWhiteSteps: with a limit of 3, three whites are measured
        // and the fourth pass ends here.
        if (++steps > kMaxWhiteSteps) {
            ShowWaiting(false);
            _logger->logWithType(1, "%s: %s: The white did not reach the target in %d steps", kWhiteClass, method,
                                 kMaxWhiteSteps);
            CocoaCommonUtilities::showAlert("The monitor's white could not be brought to the target white");
            outOfReach();
            return false;
        }
        if (!MeasureWhite(true)) {
            ShowWaiting(false);
            return false;
        }
        const std::vector<double>& w = _DisplayWhiteXYZ;
        const double sum = w[0] + w[1] + w[2];
        // Written as a negation so that a NaN sum is caught as well as zero, before the sum is
        // used as a divisor.
        if (!(sum > 0)) {
            ShowWaiting(false);
            _logger->logWithType(1, "%s: %s: the measured white has no luminance", kWhiteClass, method);
            return false;
        }
        // Chromaticity is each component over the sum: XYZ of 95.0, 100.0, 108.9 sums to 303.9 and
        // gives x 0.3126, y 0.3291.
        const double x = static_cast<float>(w[0] / sum), y = static_cast<float>(w[1] / sum);
        const double distance = std::hypot(x - _targetx, y - _targety);
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearestDistance = distance;
            nearestX = x;
            nearestY = y;
        }
        double dA = 0, dB = 0;
        if (!client->CalculateWhitePointCorrection(dA, dB, done, x, y, _targetx, _targety)) {
            ShowWaiting(false);
            _logger->logWithType(1, "%s: %s: CalculateWhitePointCorrection failed", kWhiteClass, method);
            return false;
        }
        _logger->logWithType(3, "%s: %s: CalculateWhitePointCorrection dDeltaA : %f, dDeltaB : %f", kWhiteClass,
                             method, dA, dB);
        std::vector<double> lab;
        // These values only feed the data view; if the Lab conversion fails, the loop carries on
        // without updating it.
        if (_dataDisplayView && WhiteLab(w, lab)) {
            _dataDisplayView->setTargetLstar(100);
            _dataDisplayView->setTargetAstar(0);
            _dataDisplayView->setTargetBstar(0);
            _dataDisplayView->setMeasuredLstar(static_cast<float>(lab[0]));
            _dataDisplayView->setMeasuredAstar(static_cast<float>(lab[1]));
            _dataDisplayView->setMeasuredBstar(static_cast<float>(lab[2]));
        }
        // Leaves before the last step is added, so corrA and corrB are the corrections under which
        // the accepted white was measured.
        if (done) break;
        if ((std::fabs(dA) > 10 && std::fabs(corrA - dA) < 2) || (std::fabs(dB) > 10 && std::fabs(corrB - dB) < 2)) {
            ShowWaiting(false);
            _logger->logWithType(1, "%s: %s: Monitor white is not changing with changes in RGB Max.", kWhiteClass,
                                 method);
        }
        const float nextA = corrA + static_cast<float>(dA), nextB = corrB + static_cast<float>(dB);
        if (!_monitorController->setWhiteBalanceCorrection(nextA, nextB)) return refused();
        // Advanced only once the monitor has accepted the new values, which keeps the copies equal
        // to what it was last given.
        corrA = nextA;
        corrB = nextB;
    }
    ShowWaiting(false);
    _currentAStarWhiteCorrection = corrA;
    _currentBStarWhiteCorrection = corrB;
    // Recorded before measureAndConfirmDisplayWhiteXYZ runs, so the white and its time belong to
    // the end of the loop and not to the confirmation.
    _whiteLoopEndXYZ = _DisplayWhiteXYZ;
    _whiteLoopEndTime = qvpGetClock()->Now();
    // An unstable white only warns the operator: the new corrections stay stored and the method
    // still returns true.
    if (!measureAndConfirmDisplayWhiteXYZ()) {
        _logger->logWithType(1, "%s: %s: Calibrated white appears to be unstable - try again after longer warm up",
                             kWhiteClass, method);
        CocoaCommonUtilities::showAlert("Calibrated white appears to be unstable - try again after longer warm up");
    }
    _logger->logWithType(3, "CurrentABStarWhiteCorrection Astar %f, Bstar %f",
                         static_cast<double>(_currentAStarWhiteCorrection),
                         static_cast<double>(_currentBStarWhiteCorrection));
    return true;
}

// Sends the loop's correction plus the user's offset to the monitor. If the native measurement
// data has not been set up, a calibrated display is initialised first; an uncalibrated one has no
// correction to offset, and the call succeeds without doing anything.
bool SLCalibrator::applyDeltaTargetWhite(qvpDisplayID display) {
    const char* method = "applyDeltaTargetWhite:";
    _logger->logWithType(4, "--------------applyDeltaTargetWhite...-------------");
    _logger->logWithType(3, "deltaA: %f, deltaB: %f", _deltaTarget_aStar, _deltaTarget_bStar);
    if (!_initializedWithNativeMeasurementData) {
        if (!_isCalibrated) return true;
        initPrefs();
        if (!initDisplayBitmapsForCalibration(display)) {
            _logger->logWithType(1, "%s: %s: initDisplayBitmapsForCalibration failed", kWhiteClass, method);
            CocoaCommonUtilities::showMessage("Error setting up display pixels for accurate color.");
            restoreOriginalState();
            return false;
        }
        if (!CalibrateInit()) return false;
    }
    if (!_monitorController) return false;
    // The sum is sent but not stored, so repeated calls do not add up: with a correction of 3, an
    // offset of 2 sends 5, and changing the offset to 4 sends 7, not 9.
    const float a = static_cast<float>(_currentAStarWhiteCorrection + _deltaTarget_aStar);
    const float b = static_cast<float>(_currentBStarWhiteCorrection + _deltaTarget_bStar);
    const bool fast = _monitorController->fastAdjustModeEnabled();
    if (!fast) ShowWaiting(true);
    const bool result = _monitorController->setWhiteBalanceCorrection(a, b);
    if (!fast) ShowWaiting(false);
    // A refused correction leaves the flag as it was, since the offset did not reach the monitor.
    if (result) _whiteOffsetWithheld = false;
    return result;
}
