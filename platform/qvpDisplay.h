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
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "qvpPlist.h"

class qvpSimPanel;
struct qvpSimPanelConfig;
class qvpDDCResponder;
class qvpProfileAssignments;

typedef uint32_t qvpDisplayID;

// Statuses of the display calls.
constexpr int32_t qvpDisplayOK = 0;
constexpr int32_t qvpDisplayFailure = 1001;
constexpr int32_t qvpDisplayNoService = 0x2c0;  // the display has no service

struct qvpDisplayBounds {
    double x = 0, y = 0, width = 0, height = 0;
};

// Flags of a reconfiguration callback.
constexpr uint32_t qvpDisplayAddFlag = 0x10;
constexpr uint32_t qvpDisplayRemoveFlag = 0x20;
typedef void (*qvpReconfigurationCallback)(qvpDisplayID display, uint32_t flags, void* user);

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
    // The active displays that a rectangle (global coordinates) overlaps, at most max.
    virtual int32_t DisplaysWithRect(const qvpDisplayBounds& rect, uint32_t max, std::vector<qvpDisplayID>& displays);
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
    // One I2C write or read transaction on an open connection, to an 8-bit
    // device address (0x6E / 0x6F for DDC/CI); an I/O status (0 success,
    // qvpI2CBusy when the bus is busy, see qvpDDCResponder.h).
    virtual int32_t I2CSend(const qvpI2CConnection& connection, uint8_t address, const uint8_t* bytes, size_t size);
    virtual int32_t I2CReceive(const qvpI2CConnection& connection, uint8_t address, uint8_t* bytes, size_t size);
    // The path (or file URL) of the display's current profile: the one
    // assigned, else the one made from its EDID (qvpDisplayProfiles.h);
    // false without either.
    virtual bool ProfilePath(qvpDisplayID display, std::string& path) = 0;

    // The display's video table (three channels of equal size); false when
    // it cannot be read or set. Sizes other than the display's are refused.
    virtual bool GetVideoTable(qvpDisplayID display, std::vector<float>& r, std::vector<float>& g,
                               std::vector<float>& b);
    virtual bool SetVideoTable(qvpDisplayID display, const std::vector<float>& r, const std::vector<float>& g,
                               const std::vector<float>& b);
    // A window covering the whole display in one colour (0..1 per channel),
    // and its removal; false where there is no such window.
    virtual bool ShowPatch(qvpDisplayID display, double r, double g, double b);
    // The same window showing a bitmap (packed 8-bit RGB rows, top row
    // first) stretched over the display; false without enough pixels.
    virtual bool ShowPatchImage(qvpDisplayID display, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
    virtual bool HidePatch(qvpDisplayID display);
    // The 8-bit RGB pixels of a rectangle in global coordinates, row by row
    // (parts outside every display are black); false where capture is not
    // possible.
    virtual bool Capture(const qvpDisplayBounds& rect, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb);
    // The physics behind a simulated display; null for real ones.
    virtual std::shared_ptr<qvpSimPanel> Panel(qvpDisplayID display);
    // Keeps what a run changed of the display (its monitor's settings and its
    // video table) beyond this process, as the monitor and the system would:
    // true when kept or when nothing changed or needs keeping (real
    // displays keep their own); false with the reason when it could not be
    // kept. A process that only looks at a display writes nothing.
    virtual bool SaveState(qvpDisplayID display, std::string* why = nullptr);
    // Whether the display can be checked and calibrated here: its patches
    // can be shown to an instrument and its video table set. False, with
    // the reason in why when given, for the Linux backend's displays (it
    // shows no patches and sets no video tables) and for simulated ones
    // without a panel.
    virtual bool Drivable(qvpDisplayID display, std::string* why = nullptr);
    // The display's own brightness parameter (0..1); false where it has none.
    virtual bool GetBrightnessParameter(qvpDisplayID display, float& value);
    virtual bool SetBrightnessParameter(qvpDisplayID display, float value);
    // Makes the profile at path the display's current one; false when
    // refused. The display's EDID profile takes its assignment away.
    virtual bool SetProfilePath(qvpDisplayID display, const std::string& path);
    // The DDC/CI monitor side of a simulated display; null for real ones.
    virtual std::shared_ptr<qvpDDCResponder> DDC(qvpDisplayID display);

    // Reconfiguration callbacks: called with qvpDisplayAddFlag or
    // qvpDisplayRemoveFlag when a display comes or goes. Registering the same
    // pair twice keeps one.
    void RegisterReconfiguration(qvpReconfigurationCallback callback, void* user);
    void RemoveReconfiguration(qvpReconfigurationCallback callback, void* user);

protected:
    void NotifyReconfiguration(qvpDisplayID display, uint32_t flags);

private:
    std::vector<std::pair<qvpReconfigurationCallback, void*>> callbacks_;
    std::mutex callbackMutex_;
};

// The backend in use: the one set last, else the simulated displays of
// $QORVEL_DISPLAYS, else the Linux backend.
std::shared_ptr<qvpDisplayBackend> qvpDisplays();
// Replaces the backend of this process (null returns to the default choice).
void qvpSetDisplayBackend(std::shared_ptr<qvpDisplayBackend> backend);
// Why the set-up file of $QORVEL_DISPLAYS gave no displays (its path, the
// place in it and what is wrong there); empty when it loaded or was not used.
std::string qvpDisplaysSetupError();

// Simulated displays from a property-list file:
//   <dict><key>Displays</key><array> one dictionary per display:
//     "ID" integer (required, one per display), "X" "Y" "Width" "Height"
//     global bounds (displays do not overlap, but for a mirror: "MirrorOf"
//     integer, the ID of the display it mirrors, at that one's "X" "Y"),
//     "Main" boolean, "Mode" dictionary, "Info" dictionary, "EDIDFile"
//     (a binary EDID file, relative to the setup file, stored as
//     "IODisplayEDID" in the information dictionary), "NoService" boolean,
//     "I2CInterfaces" integer (default 1), "I2CStatus" integer (a failing
//     interface count), "Profile" text (its profile file, which must
//     exist), "Panel" dictionary (the physics of the display, see
//     qvpSimPanel.h; it gives the display its video table, patch window and,
//     without "EDIDFile", an EDID made from its identity, whose "Name" and
//     "Serial" are each 1 to 13 printable ASCII characters (bytes 0x20 to
//     0x7E), the last not a space; without a "StateFile" the panel's state
//     is kept at qvpDefaultPanelStatePath),
//     "BrightnessParameter" boolean (the display's own brightness control),
//     "DDC" dictionary (faults of its DDC/CI side: "Present" boolean,
//     "Busy" integer transactions, "Refused" array of VCP codes)
//   </array> (empty: a system without displays), "ActiveStatus" integer (a failing display list),
//   "RefuseProfiles" boolean (profiles cannot be set)</dict>
// A relative path in the file ("EDIDFile", "Profile", the panel's
// "StateFile") is relative to the file's own folder.
// Throws nothing: returns null with a message on a bad file, naming the
// file, the display entry and setting at fault and what is wrong (both
// entries for one "ID" twice or displays that overlap); a text the reader
// refuses is named by its line and place (see qvpPlistParse). A slip of
// form the reader reads past is kept to be said (qvpTakeFileSlips).
std::shared_ptr<qvpDisplayBackend> qvpLoadSimulatedDisplays(const std::string& path, std::string* error = nullptr);
// Where a panel of a set-up file that names no "StateFile" keeps its state
// (brightness, gains, video table, age): "Qorvel/Displays/<panel's state
// name>" in the user's state folder ($XDG_STATE_HOME, else
// ~/.local/state); empty without a home folder. The state belongs to the
// panel, known by its identity, wherever its set-up file lies and however
// it is named: a panel never loads another's state.
std::string qvpDefaultPanelStatePath(const qvpSimPanelConfig& config);
// The name of a panel's state file: "<maker>_<name>_<serial>.plist" of its
// identity, with "%", "_", "/" and control bytes within each part written
// as %XX, so that two identities never share one name.
std::string qvpPanelStateName(const qvpSimPanelConfig& config);

// Simulated displays built in code: one display per panel, side by side from
// x = 0, the first one main. Its reconfiguration: qvpSimulatedDisplaysAdd
// and qvpSimulatedDisplaysRemove on a backend made here or from a file
// (false on another backend or an unknown / duplicate identifier).
std::shared_ptr<qvpDisplayBackend> qvpMakeSimulatedDisplays(const std::vector<std::shared_ptr<qvpSimPanel>>& panels);
bool qvpSimulatedDisplaysAdd(qvpDisplayBackend& backend, qvpDisplayID id, std::shared_ptr<qvpSimPanel> panel);
bool qvpSimulatedDisplaysRemove(qvpDisplayBackend& backend, qvpDisplayID id);
// Makes the simulated displays refuse (or take again) profiles; the setup
// file's "RefuseProfiles" boolean does the same.
bool qvpSimulatedDisplaysRefuseProfiles(qvpDisplayBackend& backend, bool refuse);
// Makes the patch window of a simulated display show each channel of a
// patch shifted by the given 8-bit steps (clamped to 0..255), as a window
// whose colours the system converts would; zeros show patches as drawn.
bool qvpSimulatedDisplaysPatchShift(qvpDisplayBackend& backend, qvpDisplayID id, int red, int green, int blue);
// Gives a simulated display (with a panel) the display's own brightness
// parameter, 0..1 over the panel's brightness setting; the setup file's
// "BrightnessParameter" boolean does the same.
bool qvpSimulatedDisplaysBrightnessParameter(qvpDisplayBackend& backend, qvpDisplayID id, bool present);

// The Linux backend: connected connectors of /sys/class/drm (sysRoot moves
// the tree for tests) that have an EDID, numbered from 1 in name order,
// placed side by side from x = 0 with their preferred timing as mode. Their
// profiles are kept by the assignments given, else by the system's
// (qvpDefaultAssignments, see qvpDisplayProfiles.h).
std::shared_ptr<qvpDisplayBackend> qvpMakeLinuxDisplays(const std::string& sysRoot = "/sys/class/drm",
                                                        std::shared_ptr<qvpProfileAssignments> assignments = nullptr);
