/*
 * Turns relative values of 0..1 into the units of an EizoLCD and back, scaling by the maximum that
 * the monitor reports. Grey-scale tables take another path: they go to the display's video table
 * through the CocoaDisplayUtilities handed in. initWithDisplayIDAndBus has to succeed before the
 * monitor is used, since it finds the device and also records the display whose video table is
 * meant. Monitor calls return 0 for success, which is turned into a bool here, with most failures
 * logged.
 */
#include "EizoMonitorModule.h"

#include "CocoaDisplayUtilities.h"
#include "SLXLogs.h"

EizoMonitorModule::EizoMonitorModule()
    : _stdMonitor(std::make_unique<EizoLCD>()), _logger(SLWorkLogger::sharedLogger()) {}

EizoMonitorModule::~EizoMonitorModule() = default;

// Keeps the pointer only, so the object must outlive its use here. Until it is set, both
// grey-scale methods return false.
bool EizoMonitorModule::SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) {
    _cocoaDisplayUtilitiesPtr = utilities;
    return true;
}

// The order matters: the device must be found before its colour mode can be set, and the gains are
// written last because they can be adjusted only in a mode that supports them. The unnamed model
// argument is not used.
bool EizoMonitorModule::initWithDisplayIDAndBus(qvpDisplayID display, uint32_t bus, std::string serial, std::string,
                                                bool setupForFirstCalibration) {
    _currentDisplayID = display;
    _currentDisplayBus = bus;
    _currentDisplaySerialString = serial;
    if (!_stdMonitor->initialize(display, bus, serial)) {
        _logger->logWithType(1, "%s: %s: Monitor initialize failed.", "EizoMonitorModule", "initWithDisplayIDAndBus");
        return false;
    }
    int32_t rc = _stdMonitor->SetupForCalibration();
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SetupForCalibration failed. Err : %d", "EizoMonitorModule",
                             "initWithDisplayIDAndBus", rc);
        return false;
    }
    // Full gains are the starting point of a first calibration. If they cannot be set,
    // initialization still succeeds, but the module reports no RGB maximum correction from then
    // on; nothing here turns it back on.
    if (setupForFirstCalibration && _bSupportsRGBMaxCorrection && !setRGBgains(1.0f, 1.0f, 1.0f))
        _bSupportsRGBMaxCorrection = false;
    return true;
}

// Scales by the maximum alone: 0.5 with a maximum of 200 asks for 100. The minimum is left to
// SetSetting, which raises lower values to it.
bool EizoMonitorModule::setLuminance(float L) {
    double minimum = 0, maximum = 0, step = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonBrightness, &minimum, &maximum, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. Err : %d", "EizoMonitorModule",
                             "setLuminance", rc);
        return false;
    }
    // Written as a negated range test so that NaN is refused too.
    if (!(L >= 0.0f && L <= 1.0f)) return false;
    // Stored before the write, so after a failed write it holds the requested luminance, not the
    // monitor's.
    _luminance = L;
    rc = _stdMonitor->SetSetting(RbMonBrightness, 1, static_cast<double>(L) * maximum);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SetSetting failed. Err : %d", "EizoMonitorModule", "setLuminance", rc);
        return false;
    }
    return true;
}

// The inverse of setLuminance, except near the bottom: with a range of 50..200, a luminance of 0
// is written as 50 and reads back as 0.25. L may be null, in which case only the stored luminance
// is updated.
bool EizoMonitorModule::getLuminance(float* L) {
    double minimum = 0, maximum = 0, step = 0, value = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonBrightness, &minimum, &maximum, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. Err : %d", "EizoMonitorModule",
                             "getLuminance", rc);
        return false;
    }
    rc = _stdMonitor->GetSetting(RbMonBrightness, &value);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSetting failed. Err : %d", "EizoMonitorModule", "getLuminance", rc);
        return false;
    }
    // A maximum of 0 gives no relative luminance.
    if (!(maximum > 0)) return false;
    _luminance = value / maximum;
    if (L) *L = static_cast<float>(_luminance);
    return true;
}

// The red limits serve all three channels, as EizoLCD has a single range for the gains. With a
// maximum of 512, gains of 1, 0.5 and 0.25 become 512, 256 and 128.
bool EizoMonitorModule::setRGBgains(float r, float g, float b) {
    double minimum = 0, maximum = 0, step = 0;
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonRedGain, &minimum, &maximum, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. Err : %d", "EizoMonitorModule",
                             "setRGBgains", rc);
        return false;
    }
    // All three are checked before the first write, so one bad value, NaN included, changes
    // nothing on the monitor.
    if (!(r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1)) {
        _logger->logWithType(1, "%s: %s: RGB gain value is out of range. fRgain : %f, fGgain : %f, fBgain : %f",
                             "EizoMonitorModule", "setRGBgains", r, g, b);
        return false;
    }
    const int32_t settings[3] = {RbMonRedGain, RbMonGreenGain, RbMonBlueGain};
    const float gains[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        double value = static_cast<double>(gains[c]) * maximum;
        rc = _stdMonitor->SetSetting(settings[c], 1, value);
        if (rc != 0) {
            _logger->logWithType(1, "%s: %s: SetSetting failed : OP_Code : %d, value : %f, Err : %d",
                                 "EizoMonitorModule", "setRGBgains", settings[c], value, rc);
            // Channels already written keep their new gain: if green fails, red has changed and
            // blue has not.
            return false;
        }
    }
    return true;
}

// The outputs are written only after all three reads and the check of the maximum, so a failure
// leaves the caller's values alone. Null outputs are skipped.
bool EizoMonitorModule::getRGBgains(float* r, float* g, float* b) {
    double minimum = 0, maximum = 0, step = 0, v[3];
    int32_t rc = _stdMonitor->GetSettingLimits(RbMonRedGain, &minimum, &maximum, &step);
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor GetSettingLimits failed. Err : %d", "EizoMonitorModule",
                             "getRGBgains", rc);
        return false;
    }
    const int32_t settings[3] = {RbMonRedGain, RbMonGreenGain, RbMonBlueGain};
    for (int c = 0; c < 3; ++c)
        if (_stdMonitor->GetSetting(settings[c], &v[c]) != 0) return false;
    if (!(maximum > 0)) return false;
    if (r) *r = static_cast<float>(v[0] / maximum);
    if (g) *g = static_cast<float>(v[1] / maximum);
    if (b) *b = static_cast<float>(v[2] / maximum);
    return true;
}

// The tables go to the display recorded at initialization; an empty red table asks for a linear
// one.
bool EizoMonitorModule::setGrayScaleLuts(std::vector<double> red, std::vector<double> green, std::vector<double> blue) {
    return _cocoaDisplayUtilitiesPtr &&
           _cocoaDisplayUtilitiesPtr->SetCurrentDisplayVideoTable(_currentDisplayID, red, green, blue);
}

bool EizoMonitorModule::getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green,
                                         std::vector<double>& blue) {
    return _cocoaDisplayUtilitiesPtr &&
           _cocoaDisplayUtilitiesPtr->getCurrentDisplayVideoTable(_currentDisplayID, red, green, blue);
}

// Asks for a save on its own; the setting writes in EizoLCD already call EM_Save each time.
bool EizoMonitorModule::saveMonitorSettings() {
    int32_t rc = _stdMonitor->SaveMonitorSettings();
    if (rc != 0) {
        _logger->logWithType(1, "%s: %s: Monitor SaveMonitorSettings failed. Err : %d", "EizoMonitorModule",
                             "saveMonitorSettings", rc);
        return false;
    }
    return true;
}
