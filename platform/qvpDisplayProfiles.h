// Where a display's profile comes from on the stand-in system.
//
// Every display has a profile: the one assigned to it, else the profile the
// system makes from its EDID (a matrix/TRC display profile of the EDID's
// primaries, white and gamma), made once and kept in the cache folder.
// Assigning that EDID profile again takes the display back to having no
// profile of its own.
//
// A real display's assignment is kept where Linux desktops keep it: in
// colord (through libcolord, on the system bus or $DBUS_SYSTEM_BUS_ADDRESS),
// on the device the desktop made for the display, where colord answers;
// else in the _ICC_PROFILE atoms of the X root window (the file's bytes,
// one atom per display: _ICC_PROFILE, _ICC_PROFILE_1, ...); else in a
// record file of the calibrator's settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The identity an EDID gives a display: maker code, product code, numeric
// serial, and the name and serial texts of its descriptors.
struct qvpEDIDIdentity {
    std::string maker, name, serial;
    uint16_t productCode = 0;
    uint32_t serialNumber = 0;
};
// False for a block that is no EDID (short, bad header or checksum).
bool qvpEDIDIdentityOf(const std::vector<uint8_t>& edid, qvpEDIDIdentity& identity);

// The folder of the made profiles: $XDG_CACHE_HOME/qorvel/icc, else
// ~/.cache/qorvel/icc.
std::string qvpProfileCacheFolder();

// The path of the EDID profile of a display, made when missing; false with
// a message when the EDID has no usable primaries or the file cannot be
// written.
bool qvpEDIDProfile(const std::vector<uint8_t>& edid, std::string& path, std::string* error = nullptr);

// A place that keeps the profile assigned to each display, the display
// named by its EDID identity and its index among the active displays.
class qvpProfileAssignments {
public:
    virtual ~qvpProfileAssignments() = default;
    // What keeps them ("colord", "X", "record").
    virtual std::string Kind() const = 0;
    // The path assigned to the display; false when none is.
    virtual bool Get(const qvpEDIDIdentity& display, uint32_t index, std::string& path) = 0;
    // Assigns the profile at path; an empty path removes the assignment.
    virtual bool Set(const qvpEDIDIdentity& display, uint32_t index, const std::string& path) = 0;
};

// colord on the system bus, through its client library; null when it does
// not answer.
std::unique_ptr<qvpProfileAssignments> qvpColordAssignments();
// The maker's name for a three-letter PNP code from the PNP id list (Debian's
// hwdata); empty when the list is missing or does not name the code.
std::string qvpPNPVendorName(const std::string& code, const std::string& file = "/usr/share/hwdata/pnp.ids");
// The colord device id a desktop's colour daemon gives a display, so that
// the first lookup finds the device it made: "xrandr-", the maker's name
// (else its code), "-", the EDID's name (else "0x%04x" of the product code),
// "-", the EDID's serial text (else "0x%08x" of the serial number).
std::string qvpColordDeviceId(const qvpEDIDIdentity& display);
// The X server of $DISPLAY; null without one.
std::unique_ptr<qvpProfileAssignments> qvpXAssignments();
// A property-list record file, one entry per display.
std::unique_ptr<qvpProfileAssignments> qvpRecordAssignments(const std::string& file);
// colord, else X, else the record file of the calibrator's settings
// ("Solvane Zuvevur/DisplayProfiles.plist" in the user's settings folder,
// see qvpUserPath).
std::unique_ptr<qvpProfileAssignments> qvpDefaultAssignments();
