// The run-time binding of the monitor-information framework and the agent's
// copy of its monitor records.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MonitorInfo9.h"

struct SLXRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// One monitor record of the framework, copied.
struct SLXMonitorInfo {
    std::string mon_identifier;
    std::string mon_type;  // not filled
    std::string profile_name;
    std::string profile_path;
    SLXRect global_bounds;
    int16_t left = 0, top = 0;  // the record's edges, for ordering
    int32_t bits_per_pixel = 0;
    int32_t x_pix = 0, y_pix = 0, x_mm = 0, y_mm = 0, x_mm_sys = 0, y_mm_sys = 0, sharpening = 0;
    int32_t calibrated = 0;
    uint64_t calibrated_seconds_remaining = 0;

    // From a raw 696-byte record (no alignment assumed).
    static SLXMonitorInfo FromRecord(const uint8_t* record);
};

class SLXAccess {
public:
    // The shared instance, bound on the first call (under a lock).
    static SLXAccess& shareSLXAccess();
    // Binds the framework found at path (a bundle folder holding a binary of
    // its own name, or the binary itself).
    explicit SLXAccess(const std::string& frameworkPath);
    ~SLXAccess();
    SLXAccess(const SLXAccess&) = delete;
    SLXAccess& operator=(const SLXAccess&) = delete;

    int32_t HasSLX();
    int32_t GetLightSource();
    // limit < 1: the number of designated monitors (array untouched);
    // otherwise appends up to limit records and answers the framework's count
    // (0 when below 1); -1 without the function.
    int32_t GetSLXMonitorsInfo(std::vector<SLXMonitorInfo>* array, int32_t limit);
    int32_t GetMonitorInfo() { return 999; }
    bool Bound() const { return monitors_ != nullptr; }

    // The installed suite version text ("CFBundleVersion"), if any.
    static std::optional<std::string> GetSLVersionString();
    // The framework's fixed path under the system root.
    static std::string FrameworkPath();

private:
    void* bundle_ = nullptr;
    int32_t (*hasSLX_)() = nullptr;
    int32_t (*monitors_)(MonitorInfo9_t*, int32_t) = nullptr;
    int32_t (*lightSource_)() = nullptr;
};

// The integer value of a version text ("9.0.2" -> 9), 0 when it has none.
int SLVersionNumber(const std::string& text);
