/*
 * Drives RIR monitors through the VIVIZEVEZ library, which addresses a monitor by a handle.
 * initialize finds the USB interface with the requested serial number and stores its handle, which
 * the later calls pass on, so it has to succeed first. RIRPA turns setting numbers into VCP codes,
 * clamps values to the monitor's range and converts tables between 0 to 1 curves and the monitor's
 * integers. RIREA builds on it, treating brightness and gains as fractions of 1 and leaving other
 * settings to RIRPA. A shared object count decides when the library is cleaned up.
 */
#include "RIRPA.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "qvpClock.h"

namespace {

// Objects alive: the library is cleaned up when the last one goes.
std::mutex& RIRPAObjectsMutex() {
    static std::mutex m;
    return m;
}
int RIRPAObjects = 0;

void RIRPAWait(double seconds) { qvpGetClock()->Sleep(seconds); }

// Rounds to the nearest whole number, then clamps: 312.6 becomes 313, and 1200 with high 1000
// becomes 1000. Clamping in double keeps the cast within range. NaN would pass both tests, which
// is why SetSetting refuses it beforehand.
uint32_t RIRPARound(double value, double low, double high) {
    double r = std::floor(value + 0.5);
    if (r > high) r = high;
    if (r < low) r = low;
    return static_cast<uint32_t>(r);
}

// Builds one list entry. As the log text in SetMonitorLUT spells out, operation 2 is a set and
// flag 1 limits it to values that differ; flag 0 leaves that condition out.
set_get_vcp_list RIRPASet(uint32_t vcp, uint32_t value, uint32_t flags) {
    set_get_vcp_list e{};
    e.operation = 2;
    e.flags = flags;
    e.vcp = vcp;
    e.value = value;
    return e;
}

}  // namespace

RIRPA::RIRPA() {
    std::lock_guard<std::mutex> lock(RIRPAObjectsMutex());
    ++RIRPAObjects;
}

RIRPA::~RIRPA() {
    // Each object releases its own instance; the library's monitor
    // instances go only with the last object.
    if (handle_) VIVIZEVEZ_DestroyMonitorInstance(handle_);
    // The lock covers both the decrement and the cleanup, so an object being constructed on
    // another thread waits until the cleanup is over instead of counting itself in halfway
    // through.
    std::lock_guard<std::mutex> lock(RIRPAObjectsMutex());
    if (--RIRPAObjects == 0) VIVIZEVEZ_Cleanup();
}

void RIRPA::LogLine(int type, const char* className, const char* operation, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Log(type, className, operation, buffer);
}

void RIRPA::Trace(const char* className, const char* operation) { Log(3, className, operation, "calling"); }

// Covers just the settings that map straight to one VCP code. On false, code is left unset and
// must not be read; SetSetting and GetSetting then go on to the settings they handle separately.
bool RIRPA::VCPCode(int32_t setting, uint32_t& code) {
    switch (setting) {
        case RbMonBrightness: code = 0x02B3; return true;
        case RbMonWhitePointX: code = 0x1052; return true;
        case RbMonWhitePointY: code = 0x1053; return true;
        default: return false;
    }
}

int32_t RIRPA::SetVCPList(std::vector<set_get_vcp_list> entries) {
    return VIVIZEVEZ_SetGetVCPList(handle_, entries.data(), static_cast<uint32_t>(entries.size()));
}

// Stretches or shrinks a curve by linear interpolation with both end points kept, then multiplies
// by scale. With t = {0, 10, 20}, outCount 5 and scale 1, the positions 0, 0.25, 0.5, 0.75 and 1
// give 0, 5, 10, 15 and 20. An empty curve gives zeros.
std::vector<double> RIRPA::Resample(const std::vector<double>& t, size_t outCount, double scale) {
    std::vector<double> out(outCount, 0.0);
    const size_t n = t.size();
    if (n == 0 || outCount == 0) return out;
    // A single point on either side would make the divisor n - 1 or outCount - 1 zero, so the last
    // entry fills the whole output.
    if (n == 1 || outCount == 1) {
        std::fill(out.begin(), out.end(), t.back() * scale);
        return out;
    }
    // seg is the left end of the current segment. It is not reset because pos only grows, and it
    // stops at n - 2 so that seg + 1 stays a valid index.
    size_t seg = 0;
    for (size_t j = 0; j < outCount; ++j) {
        const double pos = double(j) / double(outCount - 1);
        while (seg + 1 < n - 1 && double(seg + 1) / double(n - 1) <= pos) ++seg;
        const double x0 = double(seg) / double(n - 1), x1 = double(seg + 1) / double(n - 1);
        double v;
        if (pos >= 1.0) v = t[n - 1];
        else v = t[seg] + (t[seg + 1] - t[seg]) * (pos - x0) / (x1 - x0);
        out[j] = v * scale;
    }
    return out;
}

bool RIRPA::check_communication_to_monitor() {
    Trace("RIRPA", "check_communication_to_monitor");
    int32_t n = VIVIZEVEZ_GetNumDisplayInterfaces();
    LogLine(3, "RIRPA", "check_communication_to_monitor",
            "Number of display get from VIVIZEVEZ_GetNumDisplayInterfaces : %d", n);
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        INTERFACE_INFOEX3 info{};
        info.size = sizeof info;
        int32_t rc = VIVIZEVEZ_GetDisplayInterfaceInfo(i, &info);
        if (rc != 0) LogLine(1, "RIRPA", "check_communication_to_monitor", "VIVIZEVEZ_GetDisplayInterfaceInfo. Error No : %d", rc);
        else any = true;
    }
    return any;
}

// Runs base-class setup, enumeration and a communication check before searching, and returns false
// at the first of these that fails. It may be called again, since a new match replaces the handle
// held so far.
bool RIRPA::initialize(qvpDisplayID display, uint32_t bus, const std::string& serial) {
    const char* op = "initialize";
    Log(4, "RIRPA", op, "RIR Monitor is initializing");
    if (!StdMonitor::initialize(display, bus, serial)) {
        Log(1, "RIRPA", op, "StdMonitor initialize failed.");
        return false;
    }
    int32_t rc = VIVIZEVEZ_EnumerateInterfaces(1, 0);
    if (rc != 0) {
        LogLine(1, "RIRPA", op, "VIVIZEVEZ_EnumerateInterfaces failed. Error : %d", rc);
        return false;
    }
    if (!check_communication_to_monitor()) {
        Log(1, "RIRPA", op, "Can not get communication to monitor.");
        return false;
    }
    int32_t n = VIVIZEVEZ_GetNumDisplayInterfaces();
    LogLine(1, "RIRPA", op, "Number of display get from VIVIZEVEZ_GetNumDisplayInterfaces : %d", n);
    int matches = 0;
    for (int32_t i = 0; i < n; ++i) {
        INTERFACE_INFOEX3 info{};
        info.size = sizeof info;
        rc = VIVIZEVEZ_GetDisplayInterfaceInfo(i, &info);
        LogLine(1, "RIRPA", op, "VIVIZEVEZ_GetDisplayInterfaceInfo for loop : %d Error : %d", i, rc);
        if (rc != 0) continue;
        // The field need not be terminated: read at most its size.
        const std::string field(info.serial_number, strnlen(info.serial_number, sizeof info.serial_number));
        // Compares only as many characters as were asked for, so serial 1234 matches a field
        // holding 1234567. A serial longer than the field cannot match, as the candidate is then
        // the shorter field.
        const std::string candidate = field.substr(0, std::min(serial.size(), field.size()));
        auto describe = [&] {
            LogLine(1, "RIRPA", op, "interface_info->serial_number : %s, interface_info->is_USB : %d", field.c_str(),
                    info.is_USB);
            LogLine(1, "RIRPA", op, "serial_number_str : %s, serial_string : %s", candidate.c_str(), serial.c_str());
        };
        describe();
        // An interface with the right serial number but without USB is passed over.
        if (candidate == serial && info.is_USB) {
            // The handle from an earlier match is released before a new one is made, so the object
            // owns at most one instance. Clearing handle_ right away keeps a destroyed handle from
            // being used if the creation fails.
            if (handle_) VIVIZEVEZ_DestroyMonitorInstance(handle_);
            handle_ = 0;
            uint32_t h = 0;
            if (VIVIZEVEZ_CreateMonitorInstance(i, &h) == 0) {
                handle_ = h;
                ++matches;
            }
        } else {
            describe();
        }
    }
    if (matches > 0) return true;
    Log(1, "RIRPA", op, "Did not find USB for requested monitor.");
    return false;
}

// maximum is required and null gives kRbMonFailed, while minimum and step may be null. The range
// runs from 0 to the maximum the monitor reports, except for brightness, which has a measured
// maximum and its own lower limit.
int32_t RIRPA::GetSettingLimits(int32_t setting, double* minimum, double* maximum, double* step) {
    const char* op = "GetSettingLimits";
    Trace("RIRPA", op);
    uint32_t code;
    if (!VCPCode(setting, code)) return kRbMonNotSupported;
    uint32_t current = 0, max = 0;
    int32_t rc = VIVIZEVEZ_GetVCP(handle_, code, &current, &max);
    if (rc != 0 || !maximum) {
        if (rc != 0) LogLine(1, "RIRPA", op, "VIVIZEVEZ_GetVCP op_code : %d Error No : %d", int(code), rc);
        return kRbMonFailed;
    }
    if (minimum) *minimum = 0.0;
    *maximum = max;
    if (step) *step = 1.0;
    if (setting == RbMonBrightness) {
        // 0.0 means not measured yet, so the first brightness query starts the search in
        // SetSetting, which changes the picture and sleeps for seconds. Later queries reuse
        // brightnessMax_.
        if (brightnessMax_ == 0.0) SetSetting(RbMonBrightnessMax, 1, max);
        *maximum = brightnessMax_;
        uint32_t low = 0, lowMax = 0;
        // The current value of 0x106D serves as the lower brightness limit. maximum has been
        // written by now, so callers must go by the result code and not by the outputs.
        rc = VIVIZEVEZ_GetVCP(handle_, 0x106D, &low, &lowMax);
        if (rc != 0) {
            LogLine(1, "RIRPA", op, " VIVIZEVEZ_GetVCP op_code : %d Error No : %d", 0x106D, rc);
            return kRbMonNotSupported;
        }
        if (minimum) *minimum = low;
    }
    return kRbMonOK;
}

// The second argument is unnamed because only RIREA acts on it. A setting with a VCP code is read
// first for its range, so a finite value outside that range is moved to the nearest limit instead
// of failing.
int32_t RIRPA::SetSetting(int32_t setting, int, double value) {
    const char* op = "SetSetting";
    Trace("RIRPA", op);
    if (!std::isfinite(value)) return kRbMonFailed;
    uint32_t code;
    if (VCPCode(setting, code)) {
        uint32_t current = 0, max = 0;
        int32_t rc = VIVIZEVEZ_GetVCP(handle_, code, &current, &max);
        if (rc != 0) {
            LogLine(1, "RIRPA", op, "VIVIZEVEZ_GetVCP op_code : %d Error No : %d", int(code), rc);
            return kRbMonNotSupported;
        }
        double low = 0.0, high = max;
        if (setting == RbMonBrightness) {
            uint32_t lowCurrent = 0, lowMax = 0;
            rc = VIVIZEVEZ_GetVCP(handle_, 0x106D, &lowCurrent, &lowMax);
            if (rc != 0) {
                LogLine(1, "RIRPA", op, " VIVIZEVEZ_GetVCP op_code : %d Error No : %d", 0x106D, rc);
                return kRbMonNotSupported;
            }
            // For brightness both limits come from 0x106D, its current value being the low end and
            // its maximum the high end. With 50 and 1000, a value of 20 is written as 50.
            low = lowCurrent;
            high = lowMax;
        }
        uint32_t v = RIRPARound(value, low, high);
        rc = VIVIZEVEZ_SetVCP(handle_, code, &v, &max);
        // Brightness gets this wait whatever the result was, and another second after a success,
        // so a successful brightness write blocks for two seconds.
        if (code == 0x02B3) RIRPAWait(1.0);
        if (rc == qvpRIRNoTransmit) return kRbMonFailed;
        if (rc != 0) {
            char line[128];
            std::snprintf(line, sizeof line, "SetSetting :: VIVIZEVEZ_SetVCP op_code : %d Error No : %d", int(code), rc);
            logger_->log(1, line);
            return kRbMonFailed;
        }
        RIRPAWait(1.0);
        return kRbMonOK;
    }
    if (setting == RbMonBrightnessMax) {
        if (!handle_) return kRbMonFailed;
        // Lowers the target until the panel can reach it. Starting at 1000 with a sensor reading
        // of 900, 1000 is above 1.02 * 900 = 918, so 900 is tried next; if the sensor then reads
        // 895, 900 is below 912.9 and becomes brightnessMax_. The 2 percent margin lets small
        // sensor differences end the search.
        for (;;) {
            SetSetting(RbMonBrightness, 0, value);
            RIRPAWait(1.0);
            uint8_t pwm = 0;
            uint32_t sensor = 0;
            int32_t rc = VIVIZEVEZ_GetPWMLimitAndSensorLuminance(handle_, &pwm, &sensor);
            if (rc != 0) {
                LogLine(1, "RIRPA", op, "RbMonBrightnessMax :: VIVIZEVEZ_GetPWMLimitAndSensorLuminance Error No : %d", rc);
                // Without a sensor reading the value just tried is kept, so later limit queries
                // have a maximum to work with although this call reports failure.
                brightnessMax_ = value;
                return kRbMonFailed;
            }
            if (value > 1.02 * sensor) {
                value = sensor;
                continue;
            }
            brightnessMax_ = value;
            RIRPAWait(1.0);
            return kRbMonOK;
        }
    }
    if (setting == RbMonUniformityLevel) {
        if (!handle_) return kRbMonFailed;
        uint32_t level = value > 0 ? static_cast<uint32_t>(std::min(value, 4294967295.0)) : 0;
        uint32_t max = 0;
        int32_t rc = VIVIZEVEZ_SetVCP(handle_, 0x02EE, &level, &max);
        int32_t result = kRbMonOK;
        if (rc != 0) {
            LogLine(1, "RIRPA", op, "RbMonUniformityLevel :: VIVIZEVEZ_SetVCP Error No : %d", rc);
            result = kRbMonFailed;
        } else {
            RIRPAWait(2.0);
        }
        LogLine(3, "RIRPA", op, "RbMonUniformityLevel :: Set Uniformity Level: %d, return: %d", int(level), rc);
        return result;
    }
    return kRbMonNotSupported;
}

int32_t RIRPA::GetSetting(int32_t setting, double* value) {
    const char* op = "GetSetting";
    Trace("RIRPA", op);
    uint32_t code;
    if (VCPCode(setting, code)) {
        uint32_t current = 0, max = 0;
        int32_t rc = VIVIZEVEZ_GetVCP(handle_, code, &current, &max);
        if (rc == 0) {
            if (value) *value = current;
            return kRbMonOK;
        }
        if (rc != qvpRIRNoTransmit) LogLine(1, "RIRPA", op, "VIVIZEVEZ_GetVCP op_code : %d Error No : %d", int(code), rc);
        return kRbMonFailed;
    }
    if (setting == RbMonBrightnessMax) {
        if (!handle_) return kRbMonFailed;
        uint32_t current = 0, max = 0, sensor = 0;
        uint8_t pwm = 0;
        if (VIVIZEVEZ_GetVCP(handle_, 0x02B3, &current, &max) != 0) return kRbMonFailed;
        int32_t rc = VIVIZEVEZ_GetPWMLimitAndSensorLuminance(handle_, &pwm, &sensor);
        if (rc != 0) {
            if (rc != qvpRIRNoTransmit)
                LogLine(1, "RIRPA", op, "RbMonBrightnessMax :: VIVIZEVEZ_GetPWMLimitAndSensorLuminance Error No : %d", rc);
            return kRbMonFailed;
        }
        // The caller's value is replaced only if the brightness set is more than 2 percent above
        // the sensor: 500 against 480 exceeds 489.6 and gives 480, while 500 against 495 leaves
        // value as it was.
        if (current > 1.02 * sensor && value) *value = sensor;
        RIRPAWait(1.0);
        return kRbMonOK;
    }
    if (setting == RbMonUniformityLevel) {
        if (!handle_) return kRbMonFailed;
        uint32_t level = 0, max = 0;
        int32_t rc = VIVIZEVEZ_GetVCP(handle_, 0x02EE, &level, &max);
        int32_t result = kRbMonOK;
        if (rc != 0) {
            LogLine(1, "RIRPA", op, "RbMonUniformityLevel :: VIVIZEVEZ_GetVCP Error No : %d", rc);
            result = kRbMonFailed;
        } else if (value) {
            *value = level;
        }
        LogLine(3, "RIRPA", op, "Get Uniformity Level: %d, return: %d", int(level), rc);
        return result;
    }
    return kRbMonNotSupported;
}

// setting is an RbMon number, as in GetSetting, and not a VCP code, since VCPCode translates it.
// The results are the low 16 bits of the library's 32-bit values.
int32_t RIRPA::GetRawVCPSetting(uint8_t setting, uint16_t* value, uint16_t* maximum) {
    const char* op = "GetRawVCPSetting";
    Trace("RIRPA", op);
    uint32_t code;
    if (!VCPCode(setting, code)) return kRbMonNotSupported;
    uint32_t current = 0, max = 0;
    int32_t rc = VIVIZEVEZ_GetVCP(handle_, code, &current, &max);
    if (rc == 0) {
        if (value) *value = static_cast<uint16_t>(current);
        if (maximum) *maximum = static_cast<uint16_t>(max);
        return kRbMonOK;
    }
    if (rc != qvpRIRNoTransmit) LogLine(1, "RIRPA", op, "VIVIZEVEZ_GetVCP op_code : %d Error No : %d", int(code), rc);
    return kRbMonFailed;
}

// Writes the value as given, with no range read or clamp, so the caller has to keep it within the
// monitor's limits.
int32_t RIRPA::SetRawVCPSetting(uint8_t setting, uint16_t value) {
    const char* op = "SetRawVCPSetting";
    Trace("RIRPA", op);
    uint32_t code;
    if (!VCPCode(setting, code)) return kRbMonNotSupported;
    uint32_t v = value, max = 0;
    int32_t rc = VIVIZEVEZ_SetVCP(handle_, code, &v, &max);
    if (code == 0x02B3) RIRPAWait(1.0);
    if (rc == 0) return kRbMonOK;
    if (rc != qvpRIRNoTransmit) LogLine(1, "RIRPA", op, "VIVIZEVEZ_SetVCP op_code : %d Error No : %d", int(code), rc);
    return kRbMonFailed;
}

// Returns the monitor's integer tables as 256-entry curves from 0 to 1 with the 2.2 power removed.
// With m = 4095, an entry of 891 is 0.2176 of the top and comes out as about 0.50.
int32_t RIRPA::GetMonitorLUT(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) {
    const char* op = "GetMonitorLUT";
    Trace("RIRPA", op);
    if (!handle_) {
        Log(1, "RIRPA", op, "The RIR handle is lost.");
        return kRbMonFailed;
    }
    red.assign(256, 0.0);
    green.assign(256, 0.0);
    blue.assign(256, 0.0);
    int32_t rc = SetVCPList({RIRPASet(0x0268, 6, 1)});
    if (rc != 0) {
        LogLine(1, "RIRPA", op, "VIVIZEVEZ_SetGetVCPList Error No : %d", rc);
        return kRbMonFailed;
    }
    uint32_t m = 0, k = 0;
    rc = VIVIZEVEZ_Get1DTargetLUTDimensions(handle_, &m, &k);
    if (rc != 0 || m == 0 || k < 2 || k > 65536) {
        LogLine(1, "RIRPA", op, "VIVIZEVEZ_Get1DTargetLUTDimensions : Error No : %d", rc);
        return kRbMonFailed;
    }
    std::vector<uint32_t> t[3];
    for (auto& v : t) v.assign(k, 0);
    VIVIZEVEZ_Get1DTargetGammaTable(handle_, t[0].data(), t[1].data(), t[2].data(), k);
    std::vector<double>* out[3] = {&red, &green, &blue};
    for (int c = 0; c < 3; ++c) {
        *out[c] = Resample(std::vector<double>(t[c].begin(), t[c].end()), 256, 1.0 / m);
        for (double& v : *out[c]) v = std::pow(std::max(0.0, v), 1.0 / 2.2);
        // The raw tables and the curves made from them are kept as a pair, so that SetMonitorLUT
        // can recognise curves it is given back unchanged.
        readTables_[c] = t[c];
        readAs256_[c] = *out[c];
    }
    return kRbMonOK;
}

// Converts 0 to 1 curves to the monitor's integers, the reverse of GetMonitorLUT. The order of
// writes counts: 0x1067 goes to 3 and 0x0268 to 6 before the table, and 0x1067 goes to 1 after it,
// the value SetupForCalibration also gives it.
int32_t RIRPA::SetMonitorLUT(const std::vector<double>& red, const std::vector<double>& green,
                             const std::vector<double>& blue) {
    const char* op = "SetMonitorLUT";
    Trace("RIRPA", op);
    if (!handle_) {
        Log(1, "RIRPA", op, "The RIR handle is lost.");
        return kRbMonFailed;
    }
    if (red.size() < 2 || green.size() != red.size() || blue.size() != red.size()) return kRbMonFailed;
    int32_t rc = SetVCPList({RIRPASet(0x1067, 3, 1), RIRPASet(0x0268, 6, 1)});
    if (rc != 0) {
        LogLine(1, "RIRPA", op, "VIVIZEVEZ_SetGetVCPList Error No : %d", rc);
        return kRbMonFailed;
    }
    uint32_t m = 0, k = 0;
    rc = VIVIZEVEZ_Get1DTargetLUTDimensions(handle_, &m, &k);
    if (rc != 0 || k < 2 || k > 65536) {
        LogLine(1, "RIRPA", op, "VIVIZEVEZ_Get1DTargetLUTDimensions : Error No : %d", rc);
        return kRbMonFailed;
    }
    const std::vector<double>* in[3] = {&red, &green, &blue};
    std::vector<uint32_t> t[3];
    bool asRead = true;
    // Curves identical to the last ones read are written back from the stored raw tables, because
    // resampling 256 points to k entries and truncating need not reproduce the originals. If one
    // channel or k differs, all three are recomputed.
    for (int c = 0; c < 3; ++c) asRead = asRead && readTables_[c].size() == k && *in[c] == readAs256_[c];
    for (int c = 0; c < 3 && asRead; ++c) t[c] = readTables_[c];
    for (int c = 0; c < 3 && !asRead; ++c) {
        std::vector<double> powered(in[c]->size());
        // The clamp comes before the power, since pow of a negative number with exponent 2.2 is
        // NaN. 0.5 becomes 0.2176, which with m = 4095 is 891.2 and is sent as 891.
        for (size_t i = 0; i < powered.size(); ++i) powered[i] = std::pow(std::clamp((*in[c])[i], 0.0, 1.0), 2.2);
        std::vector<double> r = Resample(powered, k, m);
        t[c].resize(k);
        for (uint32_t i = 0; i < k; ++i) t[c][i] = static_cast<uint32_t>(std::clamp(r[i], 0.0, double(m)));
    }
    if (VIVIZEVEZ_Set1DTargetGammaTable(handle_, t[0].data(), t[1].data(), t[2].data(), k) != 0) return kRbMonFailed;
    rc = SetVCPList({RIRPASet(0x1067, 1, 1)});
    if (rc != 0) {
        LogLine(1, "RIRPA", op,
                "VIVIZEVEZ_SetGetVCPList : {operation = SET_GET_VCP_LIST_OPERATION_SET, vcp = "
                "VCP_1067_DISABLE_COLOR_CONVERT_FUNCTION, value = DISABLE_COLOR_CONVERT_FUNCTION_ENABLE, flags = "
                "SET_GET_VCP_LIST_FLAG_SET_ONLY_IF_DIFFERENT} Error No : %d",
                rc);
        return kRbMonFailed;
    }
    return kRbMonOK;
}

// The native primaries have to be read first, because the list sent to the monitor carries them at
// 0x1055 to 0x105A. Flag 1 on each entry asks for a write only where the monitor's value differs.
int32_t RIRPA::SetupForCalibration() {
    const char* op = "SetupForCalibration";
    Trace("RIRPA", op);
    if (!handle_) {
        Log(1, "RIRPA", op, "The RIR handle is lost.");
        return kRbMonFailed;
    }
    VIVIZEVEZ_NATIVE_PRIMARIES p{};
    int32_t rc = VIVIZEVEZ_GetNativePrimaries(handle_, &p);
    if (rc != 0) {
        LogLine(1, "RIRPA", op, "VIVIZEVEZ_GetNativePrimaries : Error No : %d", rc);
        return kRbMonFailed;
    }
    const uint32_t list[18][2] = {{0x105F, 1},        {0x105B, 1},        {0x1050, 5},         {0x1051, 8},
                                  {0x1069, 1},        {0x0066, 1},        {0x105C, 1},         {0x0233, 1},
                                  {0x0254, 0},        {0x0014, 11},       {0x1055, p.red_x},   {0x1056, p.red_y},
                                  {0x1057, p.green_x}, {0x1058, p.green_y}, {0x1059, p.blue_x}, {0x105A, p.blue_y},
                                  {0x1054, 0},        {0x1067, 1}};
    std::vector<set_get_vcp_list> entries;
    for (const auto& e : list) entries.push_back(RIRPASet(e[0], e[1], 1));
    return SetVCPList(entries) == 0 ? kRbMonOK : kRbMonFailed;
}

// Writes level 3 to the code that SetSetting uses for RbMonUniformityLevel, and gives the monitor
// the same two seconds afterwards.
int32_t RIRPA::SetupForFirstTimeUse() {
    const char* op = "SetupForFirstTimeUse";
    Trace("RIRPA", op);
    uint32_t level = 3, max = 0;
    int32_t rc = VIVIZEVEZ_SetVCP(handle_, 0x02EE, &level, &max);
    if (rc != 0) {
        LogLine(1, "RIRPA", op, "VIVIZEVEZ_SetVCP op_code : %d Error No : %d", 0x02EE, rc);
        return kRbMonFailed;
    }
    RIRPAWait(2.0);
    return kRbMonOK;
}

int32_t RIRPA::SaveMonitorSettings() { return VIVIZEVEZ_SaveCurrentSettings(handle_) == 0 ? kRbMonOK : kRbMonFailed; }

// ---- RIREA ----

int32_t RIREA::GetSettingLimits(int32_t setting, double* minimum, double* maximum, double* step) {
    // Brightness and gains have the fixed range 0 to 1, without asking the monitor and without
    // RIRPA's brightness search. For these settings maximum may be null.
    Trace("RIREA", "GetSettingLimits");
    if (setting != RbMonBrightness && setting != RbMonRedGain && setting != RbMonGreenGain && setting != RbMonBlueGain)
        return RIRPA::GetSettingLimits(setting, minimum, maximum, step);
    if (minimum) *minimum = 0.0;
    if (maximum) *maximum = 1.0;
    if (step) *step = 0.00001;
    return kRbMonOK;
}

// Brightness is read from the monitor as a fraction, 300 of 400 giving 0.75. Gains come from
// gains_, so they show what was last set through this object.
int32_t RIREA::GetSetting(int32_t setting, double* value) {
    const char* op = "GetSetting";
    Trace("RIREA", op);
    if (setting == RbMonBrightness) {
        uint32_t current = 0, max = 0;
        int32_t rc = VIVIZEVEZ_GetBrightness(handle_, &current, &max);
        // Without the monitor's values there is no relative brightness.
        if (rc != 0 || max == 0) {
            LogLine(1, "RIREA", op, "VIVIZEVEZ_GetBrightness Error No : %d", rc);
            return kRbMonFailed;
        }
        if (value) *value = double(current) / double(max);
        return kRbMonOK;
    }
    if (setting >= RbMonRedGain && setting <= RbMonBlueGain) {
        // Relies on the red, green and blue setting numbers being consecutive, in that order.
        if (value) *value = gains_[setting - RbMonRedGain];
        return kRbMonOK;
    }
    return RIRPA::GetSetting(setting, value);
}

int32_t RIREA::SetSetting(int32_t setting, int refresh, double value) {
    const char* op = "SetSetting";
    Trace("RIREA", op);
    if ((setting == RbMonBrightness || (setting >= RbMonRedGain && setting <= RbMonBlueGain)) &&
        !(std::isfinite(value) && value >= 0.0 && value < 4294967296.0 / 16384.0))
        return kRbMonFailed;  // no whole number to send
    if (setting == RbMonBrightness) {
        uint32_t current = 0, max = 0;
        int32_t rc = VIVIZEVEZ_GetBrightness(handle_, &current, &max);
        if (rc != 0) {
            LogLine(1, "RIREA", op, "VIVIZEVEZ_GetBrightness Error No : %d", rc);
            return kRbMonFailed;
        }
        // The fraction is cut, not rounded: 0.333 of 400 is 133.2 and is sent as 133.
        uint32_t raw = static_cast<uint32_t>(double(max) * value);
        rc = VIVIZEVEZ_SetBrightness(handle_, &raw);
        if (rc != 0) {
            LogLine(1, "RIREA", op, "VIVIZEVEZ_SetBrightness Error No : %d", rc);
            return kRbMonFailed;
        }
        return kRbMonOK;
    }
    if (setting >= RbMonRedGain && setting <= RbMonBlueGain) {
        const int channel = setting - RbMonRedGain;
        gains_[channel] = value;
        // A gain of 1.0 is sent as 16383, and 0.5 gives 8191.5, which is cut to 8191.
        const int32_t gain = static_cast<int32_t>(value * 16383.0);
        const int32_t flag = refresh ? 1 : 0;
        LogLine(3, "RIREA", op,
                "VIVIZEVEZ_SetWhitePointBy1DDirectGammaTable params : iRGBGainVal : %d, iRGBChannel : %d , "
                "bRefreshDisplay : %d",
                gain, channel, flag);
        int32_t rc = VIVIZEVEZ_SetWhitePointBy1DDirectGammaTable(handle_, gain, channel, flag);
        if (rc != 0) {
            LogLine(1, "RIREA", op, "VIVIZEVEZ_SetWhitePointBy1DDirectGammaTable Error No : %d", rc);
            return kRbMonFailed;
        }
        return kRbMonOK;
    }
    return RIRPA::SetSetting(setting, 0, value);
}

// Returns the curves last accepted by SetMonitorLUT, at the length they had then. Before that it
// gives a straight 256-entry ramp, entry 51 being 51 / 255 = 0.2; a failed dimension query is
// logged but does not change this.
int32_t RIREA::GetMonitorLUT(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) {
    const char* op = "GetMonitorLUT";
    Trace("RIREA", op);
    if (tables_[0].empty()) {
        uint32_t m = 0, k = 0;
        int32_t rc = VIVIZEVEZ_Get1DDirectLUTDimensions(handle_, &m, &k);
        if (rc != 0) LogLine(1, "RIREA", op, "VIVIZEVEZ_Get1DDirectLUTDimensions Error No : %d", rc);
        for (auto* t : {&red, &green, &blue}) {
            t->resize(256);
            for (int i = 0; i < 256; ++i) (*t)[i] = i / 255.0;
        }
        return kRbMonOK;
    }
    red = tables_[0];
    green = tables_[1];
    blue = tables_[2];
    return kRbMonOK;
}

// Unlike RIRPA, no power is applied: the curves are resampled to k entries and scaled by m
// directly.
int32_t RIREA::SetMonitorLUT(const std::vector<double>& red, const std::vector<double>& green,
                             const std::vector<double>& blue) {
    const char* op = "SetMonitorLUT";
    Trace("RIREA", op);
    if (!handle_) return kRbMonFailed;
    if (red.size() < 2 || green.size() != red.size() || blue.size() != red.size()) return kRbMonFailed;
    uint32_t m = 0, k = 0;
    int32_t rc = VIVIZEVEZ_Get1DDirectLUTDimensions(handle_, &m, &k);
    if (rc != 0 || k < 2 || k > 65536) {
        LogLine(1, "RIREA", op, "VIVIZEVEZ_Get1DDirectLUTDimensions Error No : %d", rc);
        return kRbMonFailed;
    }
    const std::vector<double>* in[3] = {&red, &green, &blue};
    std::vector<int32_t> t[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<double> r = Resample(*in[c], k, m);
        t[c].resize(k);
        // The clamp keeps the cast within int32_t and does not limit entries to m. With m = 4095,
        // 0.5 gives 2047.5 and is sent as 2047.
        for (uint32_t i = 0; i < k; ++i) t[c][i] = static_cast<int32_t>(std::clamp(r[i], -2147483648.0, 2147483647.0));
    }
    rc = VIVIZEVEZ_Set1DDirectGammaTable(handle_, t[0].data(), t[1].data(), t[2].data(), k);
    if (rc != 0) {
        LogLine(1, "RIREA", op, "VIVIZEVEZ_Set1DDirectGammaTable Error No : %d", rc);
        return kRbMonFailed;
    }
    // Only tables the monitor took are reported back.
    tables_[0] = red;
    tables_[1] = green;
    tables_[2] = blue;
    return kRbMonOK;
}

// Sends its settings with flag 0, so without the condition RIRPA attaches, and reads no primaries
// beforehand.
int32_t RIREA::SetupForCalibration() {
    const char* op = "SetupForCalibration";
    Trace("RIREA", op);
    if (!handle_) {
        Log(1, "RIREA", op, "The RIR handle is lost.");
        return kRbMonFailed;
    }
    int32_t rc = SetVCPList({RIRPASet(0x1075, 1, 0), RIRPASet(0x02B7, 1, 0), RIRPASet(0x105F, 1, 0),
                             RIRPASet(0x0233, 1, 0), RIRPASet(0x0254, 0, 0)});
    if (rc != 0) {
        LogLine(1, "RIREA", op, "VIVIZEVEZ_SetGetVCPList Error No : %d", rc);
        return kRbMonFailed;
    }
    return kRbMonOK;
}

int32_t RIREA::SaveMonitorSettings() { return VIVIZEVEZ_SaveCurrentSettings(handle_) == 0 ? kRbMonOK : kRbMonFailed; }
