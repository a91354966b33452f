/*
 * Translates the controller's relative values into calls on a monitor object, and turns that
 * object's non-zero results into a log line plus false. SetCocoaDisplayUtilities has to come
 * before initWithDisplayIDAndBus, which fails without the pointer, and initialization has to
 * succeed before the other calls, since it connects the monitor object. Luminance and gain calls
 * first ask GetSettingLimits for the range and scale by it. Grey-scale tables take two paths:
 * RIRPAMonitorModule hands them to the monitor object, RIREAMonitorModule to the utilities object.
 */
#include "RIRMonitorModules.h"

#include "CocoaDisplayUtilities.h"
#include "SLXLogs.h"

// ---- RIR PA ----

RIRPAMonitorModule::RIRPAMonitorModule()
    : _stdMonitor(std::make_unique<RIRPA>()), _logger(SLWorkLogger::sharedLogger()) {}
RIRPAMonitorModule::~RIRPAMonitorModule() = default;

// The pointer is stored as given and not owned, so the utilities object has to outlive the
// module's use of it. Null is accepted here and surfaces later as a failed initialization.
bool RIRPAMonitorModule::SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) {
    _cocoaDisplayUtilitiesPtr = utilities;
    return true;
}

// Connects first, then prepares the monitor, and stops at the first failing step without undoing
// the earlier ones, so false can mean a monitor that is connected and partly set up. The identity
// fields are stored beforehand and name the new display even after a failure.
bool RIRPAMonitorModule::initWithDisplayIDAndBus(qvpDisplayID display, uint32_t bus, std::string serial,
                                                 std::string model, bool setupForFirstCalibration) {
    const char* cls = "RIRPAMonitorModule";
    const char* op = "initWithDisplayIDAndBus";
    _currentDisplayID = display;
    _currentDisplayBus = bus;
    _currentDisplaySerialString = serial;
    _currentDisplayModelString = model;
    if (!_stdMonitor->initialize(display, bus, serial)) {
        _logger->logWithType(1, "%s: %s: Monitor initialize failed.", cls, op);
        return false;
    }
    // SetupForCalibration needs the handle that initialize obtained, so it cannot come earlier.
    // The first-use step follows it here, while the RIREA module runs the two in the opposite
    // order.
    int32_t rc = _stdMonitor->SetupForCalibration();
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SetupForCalibration failed. Err : %d", cls, op, rc);
        return false;
    }
    if (setupForFirstCalibration) {
        rc = _stdMonitor->SetupForFirstTimeUse();
        if (rc != 0) {
            _logger->logWithType(1, "%s: %s: Monitor SetupForFirstTimeUse failed. Err : %d", cls, op, rc);
            return false;
        }
    }
    if (!_cocoaDisplayUtilitiesPtr) {
        _logger->logWithType(1, "%s: %s: _cocoaDisplayUtilitiesPtr lost", cls, op);
        return false;
    }
    // This module keeps its curves in the monitor, so the video table receives three empty vectors
    // instead of a curve. It is the one call this module makes on the utilities object.
    if (!_cocoaDisplayUtilitiesPtr->SetCurrentDisplayVideoTable(display, {}, {}, {})) {
        _logger->logWithType(1, "%s: %s: SetCurrentDisplayVideoTable failed.", cls, op);
        return false;
    }
    return true;
}

// Maps 0 to 1 linearly onto the monitor's own brightness range, lower limit included: with limits
// 50 and 450, 0.25 gives 400 * 0.25 + 50 = 150. The first call can take seconds and change the
// picture, because GetSettingLimits then searches for the highest brightness the panel reaches.
bool RIRPAMonitorModule::setLuminance(float L) {
    const char* cls = "RIRPAMonitorModule";
    double lmin = 0, lmax = 0, step = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonBrightness, &lmin, &lmax, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. OP_code : %d, Err : %d", cls, "setLuminance",
                             RbMonBrightness, rc);
        return false;
    }
    // The negated range test also refuses NaN, for which both comparisons are false, along with
    // values below 0 and above 1.
    if (!(L >= 0.0f && L <= 1.0f)) {
        _logger->logWithType(1, "%s: %s: relativeLuminance is out of range. relativeLuminance : %f", cls,
                             "setLuminance", L);
        return false;
    }
    _luminance = L;
    rc = _stdMonitor->SetSetting(RbMonBrightness, 1, (lmax - lmin) * L + lmin);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SetSetting failed. Err : %d", cls, "setLuminance", rc);
        return false;
    }
    return true;
}

// Inverts setLuminance with the same limits: a reading of 150 between 50 and 450 gives 100 / 400 =
// 0.25. The result is not clamped, so a reading outside the limits falls below 0 or above 1. L may
// be null.
bool RIRPAMonitorModule::getLuminance(float* L) {
    const char* cls = "RIRPAMonitorModule";
    double lmin = 0, lmax = 0, step = 0, value = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonBrightness, &lmin, &lmax, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. Err : %d", cls, "getLuminance", rc);
        return false;
    }
    rc = _stdMonitor->GetSetting(RbMonBrightness, &value);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSetting failed. Err : %d", cls, "getLuminance", rc);
        return false;
    }
    // Equal limits leave no range to be relative to.
    if (!(lmax > lmin)) return false;
    _luminance = (value - lmin) / (lmax - lmin);
    if (L) *L = static_cast<float>(_luminance);
    return true;
}

// RIRPA::SetMonitorLUT decides what is acceptable, namely three vectors of equal length with at
// least two entries. It also resamples them, so callers need not know the size of the monitor's
// table.
bool RIRPAMonitorModule::setGrayScaleLuts(std::vector<double> red, std::vector<double> green,
                                          std::vector<double> blue) {
    int32_t rc = _stdMonitor->SetMonitorLUT(red, green, blue);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SetMonitorLUT failed. Err : %d", "RIRPAMonitorModule",
                             "setGrayScaleLuts", rc);
        return false;
    }
    return true;
}

bool RIRPAMonitorModule::getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green,
                                          std::vector<double>& blue) {
    int32_t rc = _stdMonitor->GetMonitorLUT(red, green, blue);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetMonitorLUT failed. Err : %d", "RIRPAMonitorModule",
                             "getGrayScaleLuts", rc);
        return false;
    }
    return true;
}

// The monitor takes the coordinates in thousandths, and RIRPA::SetSetting rounds them to whole
// numbers. The rounding matters: 0.313f is slightly below 0.313, so the product is 312.99999,
// which is sent as 313 where truncation would give 312.
bool RIRPAMonitorModule::setWhiteBalanceCorrection(float x, float y) {
    const int32_t settings[2] = {RbMonWhitePointX, RbMonWhitePointY};
    const double values[2] = {static_cast<double>(x) * 1000.0, static_cast<double>(y) * 1000.0};
    for (int i = 0; i < 2; ++i) {
        int32_t rc = _stdMonitor->SetSetting(settings[i], 1, values[i]);
        if (rc != 0) {
            _logger->logWithType(1, "%s: %s: SetSetting failed. OP_Code : %d, value : %f, Err : %d",
                                 "RIRPAMonitorModule", "setWhiteBalanceCorrection", settings[i], values[i], rc);
            return false;
        }
    }
    return true;
}

// Both coordinates are read before either result is written, so x and y are left alone on failure.
// Dividing by 1000 undoes the setter's scaling: 313 returns as 0.313. Either pointer may be null.
bool RIRPAMonitorModule::getWhiteBalanceCorrection(float* x, float* y) {
    const int32_t settings[2] = {RbMonWhitePointX, RbMonWhitePointY};
    double values[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        int32_t rc = _stdMonitor->GetSetting(settings[i], &values[i]);
        if (rc != 0) {
            _logger->logWithType(1, "%s: %s: GetSetting failed. OP_Code : %d, value : %f, Err : %d",
                                 "RIRPAMonitorModule", "getWhiteBalanceCorrection", settings[i], values[i], rc);
            return false;
        }
    }
    if (x) *x = static_cast<float>(values[0] / 1000.0);
    if (y) *y = static_cast<float>(values[1] / 1000.0);
    return true;
}

bool RIRPAMonitorModule::saveMonitorSettings() {
    int32_t rc = _stdMonitor->SaveMonitorSettings();
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SaveMonitorSettings failed. Err : %d", "RIRPAMonitorModule",
                             "saveMonitorSettings", rc);
        return false;
    }
    return true;
}

// ---- RIR EA ----

RIREAMonitorModule::RIREAMonitorModule()
    : _stdMonitor(std::make_unique<RIREA>()), _logger(SLWorkLogger::sharedLogger()) {}
RIREAMonitorModule::~RIREAMonitorModule() = default;

bool RIREAMonitorModule::SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) {
    _cocoaDisplayUtilitiesPtr = utilities;
    return true;
}

// Connects and prepares like the RIRPA module, except that first-time setup runs before the
// calibration setup and the video table is left as it is. The utilities pointer is still required,
// since the grey-scale calls depend on it.
bool RIREAMonitorModule::initWithDisplayIDAndBus(qvpDisplayID display, uint32_t bus, std::string serial,
                                                 std::string model, bool setupForFirstCalibration) {
    const char* cls = "RIREAMonitorModule";
    const char* op = "initWithDisplayIDAndBus";
    _currentDisplayID = display;
    _currentDisplayBus = bus;
    _currentDisplaySerialString = serial;
    _currentDisplayModelString = model;
    if (!_stdMonitor->initialize(display, bus, serial)) {
        _logger->logWithType(1, "%s: %s: Monitor initialize failed.", cls, op);
        return false;
    }
    int32_t rc;
    if (setupForFirstCalibration) {
        rc = _stdMonitor->SetupForFirstTimeUse();
        if (rc != 0) {
            _logger->logWithType(1, "%s: %s: Monitor SetupForFirstTimeUse failed. Err : %d", cls, op, rc);
            return false;
        }
    }
    rc = _stdMonitor->SetupForCalibration();
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SetupForCalibration failed. Err : %d", cls, op, rc);
        return false;
    }
    if (!_cocoaDisplayUtilitiesPtr) {
        _logger->logWithType(1, "%s: %s: _cocoaDisplayUtilitiesPtr lost", cls, op);
        return false;
    }
    return true;
}

// Scaling by the maximum alone fits a range that starts at 0. RIREA reports 0 to 1 for brightness,
// so L passes through unchanged and RIREA::SetSetting converts it: with a monitor maximum of 400,
// 0.5 is written as 200.
bool RIREAMonitorModule::setLuminance(float L) {
    const char* cls = "RIREAMonitorModule";
    double minimum = 0, maximum = 0, step = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonBrightness, &minimum, &maximum, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. Err : %d", cls, "setLuminance", rc);
        return false;
    }
    if (!(L >= 0.0f && L <= 1.0f)) {
        _logger->logWithType(1, "%s: %s: relativeLuminance is out of range. relativeLuminance : %f", cls,
                             "setLuminance", L);
        return false;
    }
    _luminance = L;
    rc = _stdMonitor->SetSetting(RbMonBrightness, 1, static_cast<double>(L) * maximum);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SetSetting failed. Err : %d", cls, "setLuminance", rc);
        return false;
    }
    return true;
}

bool RIREAMonitorModule::getLuminance(float* L) {
    const char* cls = "RIREAMonitorModule";
    double minimum = 0, maximum = 0, step = 0, value = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonBrightness, &minimum, &maximum, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. Err : %d", cls, "getLuminance", rc);
        return false;
    }
    rc = _stdMonitor->GetSetting(RbMonBrightness, &value);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSetting failed. Err : %d", cls, "getLuminance", rc);
        return false;
    }
    if (!(maximum > 0)) return false;
    _luminance = value / maximum;
    if (L) *L = static_cast<float>(_luminance);
    return true;
}

// Uses the display ID stored by initWithDisplayIDAndBus, so the module must have been initialized
// for the right display. The tables do not pass through RIREA::SetMonitorLUT on this path.
bool RIREAMonitorModule::setGrayScaleLuts(std::vector<double> red, std::vector<double> green,
                                          std::vector<double> blue) {
    if (!_cocoaDisplayUtilitiesPtr ||
        !_cocoaDisplayUtilitiesPtr->SetCurrentDisplayVideoTable(_currentDisplayID, red, green, blue)) {
        _logger->logWithType(1, "%s: %s: SetCurrentDisplayVideoTable failed.", "RIREAMonitorModule",
                             "setGrayScaleLuts");
        return false;
    }
    return true;
}

bool RIREAMonitorModule::getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green,
                                          std::vector<double>& blue) {
    if (!_cocoaDisplayUtilitiesPtr ||
        !_cocoaDisplayUtilitiesPtr->getCurrentDisplayVideoTable(_currentDisplayID, red, green, blue)) {
        _logger->logWithType(1, "%s: %s: getCurrentDisplayVideoTable failed.", "RIREAMonitorModule",
                             "getGrayScaleLuts");
        return false;
    }
    return true;
}

// The three gains are checked before the first is sent, so a bad value in one channel leaves the
// monitor untouched. Limits are asked only for red and applied to all three, as RIREA reports the
// same range for each.
bool RIREAMonitorModule::setRGBgains(float r, float g, float b) {
    const char* cls = "RIREAMonitorModule";
    const char* op = "setRGBgains";
    double minimum = 0, maximum = 0, step = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonRedGain, &minimum, &maximum, &step);
    _logger->logWithType(3, "%s: %s: GetSettingLimits out_max = %f, out_min = %f", cls, op, maximum, minimum);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: GetSettingLimits failed. OP_Code : %d, Err : %d", cls, op, RbMonRedGain, rc);
        return false;
    }
    if (!(r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1)) {
        _logger->logWithType(1, "%s: %s: RGB gain value is out of range. fRgain : %f, fGgain : %f, fBgain : %f", cls,
                             op, r, g, b);
        return false;
    }
    const int32_t settings[3] = {RbMonRedGain, RbMonGreenGain, RbMonBlueGain};
    const float gains[3] = {r, g, b};
    // The order matters, since only the last write asks for a refresh and red and green are sent
    // with 0. A failure ends the loop with the earlier channels already sent.
    for (int c = 0; c < 3; ++c) {
        double value = static_cast<double>(gains[c]) * maximum;
        // The monitor shows the three gains together, after the blue one.
        rc = _stdMonitor->SetSetting(settings[c], c == 2 ? 1 : 0, value);
        if (rc != 0) {
            _logger->logWithType(1, "%s: %s: SetSetting failed : OP_Code : %d, value : %f, Err : %d", cls, op,
                                 settings[c], value, rc);
            return false;
        }
    }
    return true;
}

// RIREA answers gain queries from its own memory of what was set, so gains changed on the monitor
// by other means do not show here. Results are written only after the three reads and the maximum
// check have passed, and each pointer may be null.
bool RIREAMonitorModule::getRGBgains(float* r, float* g, float* b) {
    const char* cls = "RIREAMonitorModule";
    const char* op = "getRGBgains";
    double minimum = 0, maximum = 0, step = 0, v[3] = {0, 0, 0};
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonRedGain, &minimum, &maximum, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: GetSettingLimits failed. OP_Code : %d, Err : %d", cls, op, RbMonRedGain, rc);
        return false;
    }
    const int32_t settings[3] = {RbMonRedGain, RbMonGreenGain, RbMonBlueGain};
    for (int c = 0; c < 3; ++c) {
        rc = _stdMonitor->GetSetting(settings[c], &v[c]);
        if (rc != 0) {
            _logger->logWithType(1, "%s: %s: GetSetting failed. OP_Code : %d, Err : %d", cls, op, settings[c], rc);
            return false;
        }
    }
    if (!(maximum > 0)) return false;
    if (r) *r = static_cast<float>(v[0] / maximum);
    if (g) *g = static_cast<float>(v[1] / maximum);
    if (b) *b = static_cast<float>(v[2] / maximum);
    return true;
}

bool RIREAMonitorModule::saveMonitorSettings() {
    int32_t rc = _stdMonitor->SaveMonitorSettings();
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SaveMonitorSettings failed. Err : %d", "RIREAMonitorModule",
                             "saveMonitorSettings", rc);
        return false;
    }
    return true;
}
