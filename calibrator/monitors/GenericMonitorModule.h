// The monitor module of every display that is neither RIR nor EIZO (and of
// EIZO CG21 models): brightness through the display's own brightness
// parameter or DDC/CI, grey-scale tables in the display's video table.
#pragma once

#include <memory>

#include "HPZRDisplay.h"
#include "MonitorModule.h"

class SLWorkLogger;

class GenericMonitorModule : public MonitorModule {
public:
    GenericMonitorModule();
    ~GenericMonitorModule() override;

    bool SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) override;
    bool initWithDisplayIDAndBus(qvpDisplayID display, uint32_t bus, std::string serial, std::string model,
                                 bool setupForFirstCalibration) override;
    bool SupportsInternalVideoCorrection() override { return _bSupportsInternalVideoCorrection; }
    bool setLuminance(float relativeLuminance) override;
    bool getLuminance(float* relativeLuminance) override;
    bool setGrayScaleLuts(std::vector<double> red, std::vector<double> green, std::vector<double> blue) override;
    bool getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) override;

    void setMayCrashWhenQueriedWithDDCCI(bool mayCrash) { _bMayCrashWhenQueriedWithDDCCI = mayCrash; }
    bool getMayCrashWhenQueriedWithDDCCI() const { return _bMayCrashWhenQueriedWithDDCCI; }

private:
    double _luminance = 0.0;
    std::unique_ptr<HPZRDisplay> _stdMonitor;
    qvpDisplayID _currentDisplayID = 0;
    uint32_t _currentDisplayBus = 0;
    std::string _currentDisplaySerialString;
    bool _bMayCrashWhenQueriedWithDDCCI = false;
    CocoaDisplayUtilities* _cocoaDisplayUtilitiesPtr = nullptr;
    bool _bSupportsInternalVideoCorrection = false;
    SLWorkLogger* _logger;
};
