// Display descriptions and the binding of the monitor-utilities framework's
// uniformity functions. Nothing in the agent's protocol reaches these.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SLXAccess.h"
#include "qvpDisplay.h"

struct MonitorData {
    std::string monitorName;
    std::string serialString;
    double resolutionWidth = 0, resolutionHeight = 0;
    uint64_t modelNumber = 0;
    uint64_t vendorID = 0;
};

// The display's product name from its EDID ("Unknown" without one,
// "Unknown displayID" when no display matches).
std::string SLDisplayName(qvpDisplayID display);

class MonitorAccess {
public:
    std::vector<MonitorData> monitorsData;
    std::string getMonitorName();
    std::string getSerialString(qvpDisplayID display);
    void getMonitorsData();
};

class SLXUtilAccess {
public:
    // Binds the eight functions; one level-2 line per missing one, in order.
    static bool initLibrary(const std::string& frameworkPath);
    // The shared instance, or null when the binding failed.
    static SLXUtilAccess* sharedSLXUtilAccess();
    static std::string FrameworkPath();
    static const std::vector<std::string>& FunctionNames();

    bool isSystemSupportUniformity = true;
    std::map<std::string, void*> monitorsUniformityInfo;
};

class Monitor {
public:
    static std::unique_ptr<Monitor> initWithMonitorInfo(const SLXMonitorInfo* info);
    std::string identifier;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string monitorProfileAbsolutePath;
    bool calibrated = false;
    SLXUtilAccess* uniformityTransformer = nullptr;
};
