// The messages every monitor module answers, and the optional ones a
// module may answer (probed with the Responds... queries).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvpDisplay.h"

class CocoaDisplayUtilities;

class MonitorModule {
public:
    virtual ~MonitorModule() = default;

    virtual bool SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) = 0;
    virtual bool initWithDisplayIDAndBus(qvpDisplayID display, uint32_t bus, std::string serial, std::string model,
                                         bool setupForFirstCalibration) = 0;
    virtual bool SupportsInternalVideoCorrection() = 0;
    virtual bool setLuminance(float relativeLuminance) = 0;
    virtual bool getLuminance(float* relativeLuminance) = 0;
    virtual bool setGrayScaleLuts(std::vector<double> red, std::vector<double> green, std::vector<double> blue) = 0;
    virtual bool getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) = 0;

    // Optional: white point, RGB gains, saving the monitor's settings.
    virtual bool RespondsToWhiteBalanceCorrection() const { return false; }
    virtual bool setWhiteBalanceCorrection(float, float) { return false; }
    virtual bool RespondsToRGBgains() const { return false; }
    virtual bool SupportsRGBMaxCorrection() { return false; }
    virtual bool setRGBgains(float, float, float) { return false; }
    virtual bool RespondsToSaveMonitorSettings() const { return false; }
    virtual bool saveMonitorSettings() { return false; }
};
