// The monitor module of EIZO monitors (other than CG21 models): brightness
// and RGB gains through EIZO's library, grey-scale tables in the display's
// video table.
#pragma once

#include <memory>

#include "EizoLCD.h"
#include "MonitorModule.h"

class SLWorkLogger;

// Owns its EizoLCD from construction on, but that object has no device until
// initWithDisplayIDAndBus has run. The utilities pointer must be set separately before the
// grey-scale methods can work.
class EizoMonitorModule : public MonitorModule {
public:
    EizoMonitorModule();
    ~EizoMonitorModule() override;

    bool SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) override;
    bool initWithDisplayIDAndBus(qvpDisplayID display, uint32_t bus, std::string serial, std::string model,
                                 bool setupForFirstCalibration) override;
    bool SupportsInternalVideoCorrection() override { return _bSupportsInternalVideoCorrection; }
    bool setLuminance(float relativeLuminance) override;
    bool getLuminance(float* relativeLuminance) override;
    bool setGrayScaleLuts(std::vector<double> red, std::vector<double> green, std::vector<double> blue) override;
    bool getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) override;
    bool RespondsToRGBgains() const override { return true; }
    bool SupportsRGBMaxCorrection() override { return _bSupportsRGBMaxCorrection; }
    bool setRGBgains(float r, float g, float b) override;
    bool getRGBgains(float* r, float* g, float* b);
    bool RespondsToSaveMonitorSettings() const override { return true; }
    bool saveMonitorSettings() override;

    // The module keeps ownership: the pointer is valid only as long as the module lives and must
    // not be deleted.
    EizoLCD* Monitor() const { return _stdMonitor.get(); }

private:
    // Last relative luminance requested or read; getLuminance asks the monitor afresh instead of
    // returning it.
    double _luminance = 0.0;
    std::unique_ptr<EizoLCD> _stdMonitor;
    qvpDisplayID _currentDisplayID = 0;
    uint32_t _currentDisplayBus = 0;
    std::string _currentDisplaySerialString;
    // Borrowed, never deleted here; null until SetCocoaDisplayUtilities is called.
    CocoaDisplayUtilities* _cocoaDisplayUtilitiesPtr = nullptr;
    bool _bSupportsInternalVideoCorrection = false;
    // Starts true and is cleared when the gains cannot be set to full for a first calibration.
    bool _bSupportsRGBMaxCorrection = true;
    SLWorkLogger* _logger;
};
