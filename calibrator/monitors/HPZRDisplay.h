// Monitor control of any monitor that answers the standard DDC/CI VCP
// commands, through the base class's Get / Set VCP Feature exchanges.
#pragma once

#include "StdMonitor.h"

class HPZRDisplay : public StdMonitor {
public:
    int32_t GetSettingLimits(int32_t setting, double* minimum, double* maximum, double* step) override;
    int32_t GetSetting(int32_t setting, double* value) override;
    int32_t SetSetting(int32_t setting, int refresh, double value) override;
    int32_t GetRawVCPSetting(uint8_t setting, uint16_t* value, uint16_t* maximum) override;
    int32_t SetRawVCPSetting(uint8_t setting, uint16_t value) override;
    int32_t SetupForCalibration() override;
    int32_t SetupForFirstTimeUse() override;

    int32_t SaveMonitorSettings();
    void SetupDisplay(qvpDisplayID display, uint32_t bus, const std::string& serial);

    // The VCP code of a setting identifier; false for one without a code.
    static bool VCPCode(int32_t setting, uint8_t& code);
};
