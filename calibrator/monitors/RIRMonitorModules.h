// The monitor modules of RIR monitors: the PA module (grey-scale tables and
// white point inside the monitor, luminance in the monitor's units) and the
// EA module (grey-scale tables in the display's video table, relative
// brightness, RGB gains that the controller is told not to use).
#pragma once

#include <memory>

#include "MonitorModule.h"
#include "RIRPA.h"

class SLWorkLogger;

// Owns one RIRPA object and serves one display at a time: a new initWithDisplayIDAndBus replaces
// the identity fields of the previous one. The unique_ptr member rules out copying.
class RIRPAMonitorModule : public MonitorModule {
public:
    RIRPAMonitorModule();
    ~RIRPAMonitorModule() override;

    bool SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) override;
    bool initWithDisplayIDAndBus(qvpDisplayID display, uint32_t bus, std::string serial, std::string model,
                                 bool setupForFirstCalibration) override;
    bool SupportsInternalVideoCorrection() override { return _bSupportsInternalVideoCorrection; }
    bool setLuminance(float relativeLuminance) override;
    bool getLuminance(float* relativeLuminance) override;
    bool setGrayScaleLuts(std::vector<double> red, std::vector<double> green, std::vector<double> blue) override;
    bool getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) override;
    bool RespondsToWhiteBalanceCorrection() const override { return true; }
    bool setWhiteBalanceCorrection(float x, float y) override;
    // Not part of MonitorModule, so it can be called only through the concrete type.
    bool getWhiteBalanceCorrection(float* x, float* y);
    bool RespondsToSaveMonitorSettings() const override { return true; }
    bool saveMonitorSettings() override;

    // Lends the monitor object to callers that need more than the module's messages. The module
    // keeps ownership, so the pointer must not be deleted and is invalid once the module is gone.
    RIRPA* Monitor() const { return _stdMonitor.get(); }

private:
    double _luminance = 0.0;
    std::unique_ptr<RIRPA> _stdMonitor;
    qvpDisplayID _currentDisplayID = 0;
    uint32_t _currentDisplayBus = 0;
    std::string _currentDisplaySerialString;
    std::string _currentDisplayModelString;
    // Borrowed, not deleted here, and null until SetCocoaDisplayUtilities is called.
    CocoaDisplayUtilities* _cocoaDisplayUtilitiesPtr = nullptr;
    // Stays true in this class, matching setGrayScaleLuts, which writes a table inside the
    // monitor.
    bool _bSupportsInternalVideoCorrection = true;
    // The shared logger, fetched once in the constructor and not owned.
    SLWorkLogger* _logger;
};

// Built like RIRPAMonitorModule but without a white point: RespondsToWhiteBalanceCorrection keeps
// the base class's answer of false. RGB gains are offered instead.
class RIREAMonitorModule : public MonitorModule {
public:
    RIREAMonitorModule();
    ~RIREAMonitorModule() override;

    bool SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) override;
    bool initWithDisplayIDAndBus(qvpDisplayID display, uint32_t bus, std::string serial, std::string model,
                                 bool setupForFirstCalibration) override;
    bool SupportsInternalVideoCorrection() override { return _bSupportsInternalVideoCorrection; }
    bool setLuminance(float relativeLuminance) override;
    bool getLuminance(float* relativeLuminance) override;
    bool setGrayScaleLuts(std::vector<double> red, std::vector<double> green, std::vector<double> blue) override;
    bool getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) override;
    bool RespondsToRGBgains() const override { return true; }
    // Returns false while RespondsToRGBgains returns true, so callers have to ask both questions
    // before deciding on gains. setRGBgains itself does not look at this flag.
    bool SupportsRGBMaxCorrection() override { return _bSupportsRGBMaxCorrection; }
    bool setRGBgains(float r, float g, float b) override;
    bool getRGBgains(float* r, float* g, float* b);
    bool RespondsToSaveMonitorSettings() const override { return true; }
    bool saveMonitorSettings() override;

    RIREA* Monitor() const { return _stdMonitor.get(); }

private:
    double _luminance = 0.0;
    std::unique_ptr<RIREA> _stdMonitor;
    qvpDisplayID _currentDisplayID = 0;
    uint32_t _currentDisplayBus = 0;
    std::string _currentDisplaySerialString;
    std::string _currentDisplayModelString;
    CocoaDisplayUtilities* _cocoaDisplayUtilitiesPtr = nullptr;
    // Stays false, because this module's tables go to the display's video table and not to the
    // monitor.
    bool _bSupportsInternalVideoCorrection = false;
    bool _bSupportsRGBMaxCorrection = false;
    SLWorkLogger* _logger;
};
