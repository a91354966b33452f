/*
 * Controls a monitor's brightness by two routes and its grey scale through the video table.
 * Brightness is first tried through the IODisplay calls of the HPZRDisplay, and only if they fail
 * through its monitor settings, where 0..1 is scaled by the reported maximum. The grey-scale
 * methods use the display recorded by initWithDisplayIDAndBus and the utilities set by
 * SetCocoaDisplayUtilities, so both calls must come first.
 */
#include "GenericMonitorModule.h"

#include "CocoaDisplayUtilities.h"
#include "SLXLogs.h"

GenericMonitorModule::GenericMonitorModule()
    : _stdMonitor(std::make_unique<HPZRDisplay>()), _logger(SLWorkLogger::sharedLogger()) {}

GenericMonitorModule::~GenericMonitorModule() = default;

// The pointer is borrowed and must stay valid while the grey-scale methods are in use.
bool GenericMonitorModule::SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) {
    _cocoaDisplayUtilitiesPtr = utilities;
    return true;
}

// Returns true whatever SetupDisplay reports, so success here does not mean that brightness can be
// controlled. The model and the first-calibration flag are ignored.
bool GenericMonitorModule::initWithDisplayIDAndBus(qvpDisplayID display, uint32_t bus, std::string serial,
                                                   std::string, bool) {
    _currentDisplayID = display;
    _currentDisplayBus = bus;
    _currentDisplaySerialString = serial;
    // Monitors without DDC/CI still work through the video table.
    _stdMonitor->SetupDisplay(display, bus, serial);
    return true;
}

bool GenericMonitorModule::setLuminance(float L) {
    // Tested before either route is tried, so while the flag is set no brightness request reaches
    // the monitor.
    if (_bMayCrashWhenQueriedWithDDCCI) {
        _logger->logWithType(1, "%s: %s: May Crash When Queried With DDCCI", "GenericMonitorModule", "setLuminance");
        return false;
    }
    // This route gets L before the range check below and leaves _luminance as it was.
    if (_stdMonitor->SetIODisplayBrightness(L)) return true;
    double minimum = 0, maximum = 0, step = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonBrightness, &minimum, &maximum, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. Err : %d", "GenericMonitorModule",
                             "setLuminance", rc);
        return false;
    }
    // Reached only on the settings route. NaN fails both comparisons and is refused as well.
    if (!(L >= 0.0f && L <= 1.0f)) {
        _logger->logWithType(1, "%s: %s: relative luminance is out of range. relativeLuminance : %f",
                             "GenericMonitorModule", "setLuminance", static_cast<double>(L));
        return false;
    }
    _luminance = L;
    // Only the maximum counts for the scale: 0.25 with a maximum of 100 asks for 25.
    rc = _stdMonitor->SetSetting(RbMonBrightness, 1, static_cast<double>(L) * maximum);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SetSetting failed. Err : %d", "GenericMonitorModule", "setLuminance",
                             rc);
        return false;
    }
    return true;
}

bool GenericMonitorModule::getLuminance(float* L) {
    if (_bMayCrashWhenQueriedWithDDCCI) {
        _logger->logWithType(1, "%s: %s: May Crash When Queried With DDCCI", "GenericMonitorModule", "getLuminance");
        return false;
    }
    // Needs somewhere to put the result, so a null L goes straight to the settings route, which
    // then updates only _luminance.
    if (L && _stdMonitor->GetIODisplayBrightness(L)) return true;
    double minimum = 0, maximum = 0, step = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonBrightness, &minimum, &maximum, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. Err : %d", "GenericMonitorModule",
                             "getLuminance", rc);
        return false;
    }
    double value = 0;
    rc = _stdMonitor->GetSetting(RbMonBrightness, &value);
    if (rc != 0) {
        // An unread brightness is no brightness of 0: the caller must not
        // take it for one.
        _logger->logWithType(1, "%s: %s: Monitor GetSetting failed. Err : %d", "GenericMonitorModule", "getLuminance",
                             rc);
        return false;
    }
    _luminance = value / maximum;
    if (L) *L = static_cast<float>(_luminance);
    return true;
}

bool GenericMonitorModule::setGrayScaleLuts(std::vector<double> red, std::vector<double> green,
                                            std::vector<double> blue) {
    // The null test comes first and stops the call, so missing utilities and a refused table end
    // in the same log message and the same false.
    if (!_cocoaDisplayUtilitiesPtr ||
        !_cocoaDisplayUtilitiesPtr->SetCurrentDisplayVideoTable(_currentDisplayID, red, green, blue)) {
        _logger->logWithType(1, "%s: %s: SetCurrentDisplayVideoTable failed.", "GenericMonitorModule",
                             "setGrayScaleLuts");
        return false;
    }
    return true;
}

bool GenericMonitorModule::getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green,
                                            std::vector<double>& blue) {
    // As in the setter, false covers both causes; the caller should use the tables only when the
    // result is true.
    if (!_cocoaDisplayUtilitiesPtr ||
        !_cocoaDisplayUtilitiesPtr->getCurrentDisplayVideoTable(_currentDisplayID, red, green, blue)) {
        _logger->logWithType(1, "%s: %s: getCurrentDisplayVideoTable failed.", "GenericMonitorModule",
                             "getGrayScaleLuts");
        return false;
    }
    return true;
}
