// RIR monitors through RIR's display-control library: the luminance and the
// white point in the monitor's own units, the highest luminance measured
// with the built-in sensor, the target gamma tables, the preparation for
// calibration (RIRPA); and the EA series (RIREA): relative brightness,
// white-point gains and the direct table.
#pragma once

#include <cstdint>
#include <vector>

#include "StdMonitor.h"
#include "qvpVendorMonitors.h"

class RIRPA : public StdMonitor {
public:
    RIRPA();
    ~RIRPA() override;

    bool initialize(qvpDisplayID display, uint32_t bus, const std::string& serial) override;
    int32_t GetSettingLimits(int32_t setting, double* minimum, double* maximum, double* step) override;
    int32_t GetSetting(int32_t setting, double* value) override;
    int32_t SetSetting(int32_t setting, int refresh, double value) override;
    int32_t GetRawVCPSetting(uint8_t setting, uint16_t* value, uint16_t* maximum) override;
    int32_t SetRawVCPSetting(uint8_t setting, uint16_t value) override;
    int32_t GetMonitorLUT(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) override;
    int32_t SetMonitorLUT(const std::vector<double>& red, const std::vector<double>& green,
                          const std::vector<double>& blue) override;
    int32_t SetupForCalibration() override;
    int32_t SetupForFirstTimeUse() override;
    virtual int32_t SaveMonitorSettings();
    bool check_communication_to_monitor();

    uint32_t Handle() const { return handle_; }
    double BrightnessMax() const { return brightnessMax_; }

    // Piecewise-linear resampling of a table onto outCount equally spaced
    // positions over 0..1, times scale.
    static std::vector<double> Resample(const std::vector<double>& table, size_t outCount, double scale);

protected:
    static bool VCPCode(int32_t setting, uint32_t& code);
    void Trace(const char* className, const char* operation);
    void LogLine(int type, const char* className, const char* operation, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    int32_t SetVCPList(std::vector<set_get_vcp_list> entries);

    double brightnessMax_ = 0.0;
    uint32_t handle_ = 0;
    // The monitor's own tables as last read, and the 256-entry tables made
    // of them: loading those back unchanged puts the monitor's tables back
    // bit for bit, which the lossy conversion both ways would not.
    std::vector<uint32_t> readTables_[3];
    std::vector<double> readAs256_[3];
};

class RIREA : public RIRPA {
public:
    RIREA() = default;
    ~RIREA() override = default;

    int32_t GetSettingLimits(int32_t setting, double* minimum, double* maximum, double* step) override;
    int32_t GetSetting(int32_t setting, double* value) override;
    int32_t SetSetting(int32_t setting, int refresh, double value) override;
    int32_t GetMonitorLUT(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) override;
    int32_t SetMonitorLUT(const std::vector<double>& red, const std::vector<double>& green,
                          const std::vector<double>& blue) override;
    int32_t SetupForCalibration() override;
    int32_t SaveMonitorSettings() override;

private:
    double gains_[3] = {1.0, 1.0, 1.0};
    std::vector<double> tables_[3];
};
