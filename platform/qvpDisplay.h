// Displays of the stand-in system: the active displays with their global
// bounds and main flag, the displays under a point, the current mode, the
// display's information dictionary (EDID, physical image size), the I2C
// interfaces of its framebuffer and its current profile.
//
// Two backends: a simulated one set up by one property-list file (chosen
// when the environment variable QORVEL_DISPLAYS names that file), and a
// Linux one reading the connectors of /sys/class/drm.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvpPlist.h"

typedef uint32_t qvpDisplayID;

// Statuses of the display calls.
constexpr int32_t qvpDisplayOK = 0;
constexpr int32_t qvpDisplayFailure = 1001;
constexpr int32_t qvpDisplayNoService = 0x2c0;  // the display has no service

struct qvpDisplayBounds {
    double x = 0, y = 0, width = 0, height = 0;
};

struct qvpI2CConnection {
    int fd = -1;
    qvpDisplayID display = 0;
    uint32_t bus = 0;
};

class qvpDisplayBackend {
public:
    virtual ~qvpDisplayBackend() = default;
    // At most max displays, in the system's order; a status.
    virtual int32_t ActiveDisplays(uint32_t max, std::vector<qvpDisplayID>& displays) = 0;
    // The active displays whose bounds contain the point, at most max.
    virtual int32_t DisplaysWithPoint(double x, double y, uint32_t max, std::vector<qvpDisplayID>& displays);
    virtual bool Bounds(qvpDisplayID display, qvpDisplayBounds& bounds) = 0;
    virtual bool IsMain(qvpDisplayID display) = 0;
    // The mode dictionary ("Width", "Height", "BitsPerPixel"); false without one.
    virtual bool CurrentMode(qvpDisplayID display, qvpPlist& mode) = 0;
    // Whether the display has a service (the object the dictionary and the
    // I2C interfaces come from).
    virtual bool HasService(qvpDisplayID display) = 0;
    // The information dictionary ("IODisplayEDID", "DisplayHorizontalImageSize",
    // "DisplayVerticalImageSize", ...); false without one.
    virtual bool InfoDictionary(qvpDisplayID display, qvpPlist& info) = 0;
    // The number of I2C interfaces of the display's framebuffer; a status.
    virtual int32_t I2CInterfaceCount(qvpDisplayID display, uint32_t& count) = 0;
    virtual int32_t I2COpen(qvpDisplayID display, uint32_t bus, qvpI2CConnection& connection) = 0;
    virtual void I2CClose(qvpI2CConnection& connection);
    // The path (or file URL) of the display's current profile; false when it has none.
    virtual bool ProfilePath(qvpDisplayID display, std::string& path) = 0;
};

// The backend in use: the one set last, else the simulated displays of
// $QORVEL_DISPLAYS, else the Linux backend.
std::shared_ptr<qvpDisplayBackend> qvpDisplays();
// Replaces the backend of this process (null returns to the default choice).
void qvpSetDisplayBackend(std::shared_ptr<qvpDisplayBackend> backend);

// Simulated displays from a property-list file:
//   <dict><key>Displays</key><array> one dictionary per display:
//     "ID" integer (required), "X" "Y" "Width" "Height" global bounds,
//     "Main" boolean, "Mode" dictionary, "Info" dictionary, "EDIDFile"
//     (a binary EDID file, relative to the setup file, stored as
//     "IODisplayEDID" in the information dictionary), "NoService" boolean,
//     "I2CInterfaces" integer (default 1), "I2CStatus" integer (a failing
//     interface count), "Profile" text
//   </array>, "ActiveStatus" integer (a failing display list)</dict>
// Throws nothing: returns null with a message on a bad file.
std::shared_ptr<qvpDisplayBackend> qvpLoadSimulatedDisplays(const std::string& path, std::string* error = nullptr);

// The Linux backend: connected connectors of /sys/class/drm (sysRoot moves
// the tree for tests) that have an EDID, numbered from 1 in name order,
// placed side by side from x = 0 with their preferred timing as mode.
std::shared_ptr<qvpDisplayBackend> qvpMakeLinuxDisplays(const std::string& sysRoot = "/sys/class/drm");
