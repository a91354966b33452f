/*
 * Turns setting identifiers into DDC/CI VCP codes and exchanges their values with the monitor
 * through the base class's ReadVCP and WriteVCP. The methods that take an identifier look it up in
 * one shared table first, so an unknown one ends in kRbMonNotSupported before the monitor is
 * contacted. GetSetting and SetSetting repeat an exchange whose outcome looks wrong, while the raw
 * variants make a single exchange and pass its result on.
 */
#include "HPZRDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "qvpClock.h"

namespace {
// Indexed by setting identifier, not by VCP code: identifier 3 yields 0x16. The range check in
// VCPCode repeats the table's bounds, so both have to change together.
constexpr uint8_t HPZRDisplayCodes[11] = {0x10, 0x12, 0x5C, 0x16, 0x18, 0x1A, 0x6C, 0x6E, 0x70, 0x28, 0x38};
constexpr int HPZRDisplayRepeats = 5;
constexpr double HPZRDisplayBrightnessLimit = 254.0;

std::string HPZRDisplayFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string HPZRDisplayFormat(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off here instead of running past the buffer.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}
}  // namespace

// On false the output is left untouched, so a caller must not use its code variable then.
bool HPZRDisplay::VCPCode(int32_t setting, uint8_t& code) {
    if (setting < 0 || setting > 10) return false;
    code = HPZRDisplayCodes[setting];
    return true;
}

int32_t HPZRDisplay::GetSettingLimits(int32_t setting, double* minimum, double* maximum, double* step) {
    uint8_t code;
    if (!VCPCode(setting, code)) return kRbMonNotSupported;
    uint16_t cur = 0, max = 0;
    int32_t rc = ReadVCP(code, &cur, &max);
    if (rc != 0) return rc;
    // A maximum of 0 gives no range to step through.
    if (max == 0) {
        Log(1, "HPZRDisplay", "GetSettingLimits", "GetSettingLimits max value invalid");
        return kRbMonFailed;
    }
    // Each output pointer may be null, so a caller can ask for just the limits it needs.
    if (minimum) *minimum = 0.0;
    if (maximum) *maximum = max;
    if (step) *step = 1.0 / max;
    return 0;
}

int32_t HPZRDisplay::GetSetting(int32_t setting, double* value) {
    Log(3, "HPZRDisplay", "GetSetting", HPZRDisplayFormat("GetSetting code = %d", setting));
    uint8_t code;
    if (!VCPCode(setting, code)) {
        Log(1, "HPZRDisplay", "GetSetting", "GetSetting code not supported");
        return kRbMonNotSupported;
    }
    uint16_t cur = 0, max = 0;
    int32_t rc = ReadVCP(code, &cur, &max);
    Log(3, "HPZRDisplay", "GetSetting", HPZRDisplayFormat("GetSetting code = %d val = %d maxVal = %d", setting, cur, max));
    // The loop watches the reported maximum, not rc: a reply with a maximum of 0 counts as a
    // communication error. With the read above, that makes at most six reads.
    for (int i = 0; max == 0; ++i) {
        if (i == HPZRDisplayRepeats) {
            Log(1, "HPZRDisplay", "GetSetting", "GetSetting max value invalid - communication error, give up trying");
            break;
        }
        Log(1, "HPZRDisplay", "GetSetting", "GetSetting max value invalid - communication error, try again");
        rc = ReadVCP(code, &cur, &max);
    }
    if (value) *value = cur;
    return rc;
}

int32_t HPZRDisplay::SetSetting(int32_t setting, int, double value) {
    // Brightness is limited before the log line, so the log shows the limited value: a request for
    // 300 appears as 254.
    if (setting == RbMonBrightness) value = std::min(value, HPZRDisplayBrightnessLimit);
    Log(3, "HPZRDisplay", "SetSetting", HPZRDisplayFormat("SetSetting code = %d, val = %f", setting, value));
    uint8_t code;
    if (!VCPCode(setting, code)) {
        Log(1, "HPZRDisplay", "SetSetting", "SetSetting code not supported");
        return kRbMonNotSupported;
    }
    double truncated = std::trunc(value);
    // Converting an out-of-range double to uint16_t is undefined in C++, so the range is settled
    // first: 99.7 becomes 99, -3 and NaN become 0, and 70000 becomes 65535.
    uint16_t raw = truncated <= 0 || !std::isfinite(truncated) ? 0
                   : truncated >= 65535.0                       ? 65535
                                                                : static_cast<uint16_t>(truncated);
    // One pass: write, then read back; confirmed only when the monitor
    // holds the value written (limited to the maximum it reports).
    auto pass = [&](bool pause) {
        int32_t rc = WriteVCP(code, raw);
        // Only the first pass waits between writing and reading back; the repeats read at once.
        if (pause) qvpGetClock()->Sleep(2.0);
        if (rc != 0) return rc;
        uint16_t cur = 0, max = 0;
        rc = ReadVCP(code, &cur, &max);
        if (rc != 0) return rc;
        // Writing 120 to a monitor that reports a maximum of 100 is confirmed when it reads back
        // 100.
        return cur == std::min(raw, max) ? 0 : kRbMonFailed;
    };
    int32_t rc = pass(true);
    // Up to five repeats follow the first pass, so a value is written at most six times.
    for (int i = 0; rc != 0 && i < HPZRDisplayRepeats; ++i) {
        Log(1, "HPZRDisplay", "SetSetting", "SetSetting value not confirmed - communication error, try again");
        rc = pass(false);
    }
    if (rc != 0)
        Log(1, "HPZRDisplay", "SetSetting", "SetSetting value not confirmed - communication error, give up trying");
    return rc;
}

int32_t HPZRDisplay::GetRawVCPSetting(uint8_t setting, uint16_t* value, uint16_t* maximum) {
    Log(3, "HPZRDisplay", "GetRawVCPSetting", HPZRDisplayFormat("GetRawVCPSetting code = %d", setting));
    uint8_t code;
    if (!VCPCode(setting, code)) {
        Log(1, "HPZRDisplay", "GetRawVCPSetting", "GetRawVCPSetting code not supported");
        return kRbMonNotSupported;
    }
    int32_t rc = ReadVCP(code, value, maximum);
    Log(3, "HPZRDisplay", "GetRawVCPSetting",
        HPZRDisplayFormat("GetRawVCPSetting code = %d val = %d maxVal = %d", setting, value ? *value : 0,
                          maximum ? *maximum : 0));
    return rc;
}

int32_t HPZRDisplay::SetRawVCPSetting(uint8_t setting, uint16_t value) {
    // Keeps raw brightness writes under the same ceiling of 254 that SetSetting applies.
    if (setting == RbMonBrightness && value >= 255) value = 254;
    Log(3, "HPZRDisplay", "SetRawVCPSetting", HPZRDisplayFormat("SetRawVCPSetting code = %d, val = %d", setting, value));
    uint8_t code;
    if (!VCPCode(setting, code)) {
        Log(1, "HPZRDisplay", "SetRawVCPSetting", "SetRawVCPSetting code not supported");
        return kRbMonNotSupported;
    }
    return WriteVCP(code, value);
}

int32_t HPZRDisplay::SetupForCalibration() { return 0; }

int32_t HPZRDisplay::SetupForFirstTimeUse() {
    int32_t rc = SetSetting(RbMonRedGain, 1, 99.0);
    if (rc != 0) return rc;
    // The result is dropped on purpose of the return value: SaveMonitorSettings answers
    // kRbMonNotSupported, which would turn a successful set-up into a failure.
    SaveMonitorSettings();
    return 0;
}

int32_t HPZRDisplay::SaveMonitorSettings() { return kRbMonNotSupported; }

void HPZRDisplay::SetupDisplay(qvpDisplayID display, uint32_t bus, const std::string& serial) {
    // The base class works on a local copy, so the caller's string stays unchanged.
    std::string copy = serial;
    initialize(display, bus, copy);
}
