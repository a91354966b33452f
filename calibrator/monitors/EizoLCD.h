// EIZO monitors through EIZO's monitor-control library: brightness, RGB
// gains and the colour mode (with the calibration mode of each model and
// input), and saving the settings in the monitor.
#pragma once

#include "StdMonitor.h"
#include "qvpVendorMonitors.h"

class EizoLCD : public StdMonitor {
public:
    bool initialize(qvpDisplayID display, uint32_t bus, const std::string& serial) override;
    int32_t GetSettingLimits(int32_t setting, double* minimum, double* maximum, double* step) override;
    int32_t GetSetting(int32_t setting, double* value) override;
    int32_t SetSetting(int32_t setting, int refresh, double value) override;
    int32_t GetRawVCPSetting(uint8_t setting, uint16_t* value, uint16_t* maximum) override;
    int32_t SetRawVCPSetting(uint8_t setting, uint16_t value) override;
    int32_t SetupForCalibration() override;
    int32_t SetupForFirstTimeUse() override;
    virtual int32_t SaveMonitorSettings();

    // The calibration colour mode of a model on an input (28 for an input
    // not in the table); false when the model is not in the table.
    static bool CalibrationMode(const std::string& product, long input, long& mode);

private:
    enum Quantity { kBrightness, kRed, kGreen, kBlue, kColorMode, kNone };
    static Quantity QuantityOf(int32_t setting);
    bool ReadRange(Quantity q, long& minimum, long& maximum);
    bool ReadQuantity(Quantity q, long& value);
    bool WriteQuantity(Quantity q, long value);
    std::string Product();
    void LibraryError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    EM_DEVICE device_ = 0;
};
