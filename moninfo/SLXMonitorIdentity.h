// Monitor identity from a display's EDID, the display record and the
// display information that both monitor frameworks share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SLXExport.h"
#include "qvpDisplay.h"

// One display: identity, profile and geometry. Text fields are cut at their
// size and padded with NULs; a text as long as its field has no NUL.
struct MonitorSysInfo_t {
    char identifier[32];
    char type[32];
    char profileName[32];
    char profilePath[512];
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
    int32_t bitsPerPixel;
    int32_t width;
    int32_t height;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t mainDisplay;
};
static_assert(sizeof(MonitorSysInfo_t) == 640, "MonitorSysInfo_t is 640 bytes");

// Statuses of the identity calls.
constexpr int kSLXNoEDID = 700;              // no EDID, or no I2C interface to read it at
constexpr int kSLXNoDisplayService = 704;    // no service or no information dictionary
constexpr int kSLXEDIDBadVersion = -206;     // version other than 1, or revision 0
constexpr int kSLXEDIDTooShort = -207;       // less than the 128-byte base block

// The separator of the composed texts ("_").
SLX_EXPORT extern const std::string kUnderscoreStr;

// Decodes the EDID base block. vendor, model and serial receive 4, 14 and 14
// bytes; text bytes outside printable ASCII become "_". Descriptors are read
// from revision 2 on. Returns 0, kSLXEDIDBadVersion or kSLXEDIDTooShort.
SLX_EXPORT int decypher_EDID_info(const uint8_t* edid, size_t size, char* vendor, char* model, char* serial,
                                  uint16_t& productCode, uint64_t& serialNumber);

// Type: vendor "_" model (or the product code); identifier: type "_" serial
// text (or the serial number).
SLX_EXPORT std::string SLXComposeMonitorType(const char* vendor, const char* model, uint16_t productCode);
SLX_EXPORT std::string SLXComposeMonitorIdentifier(const std::string& type, const char* serial,
                                                   uint64_t serialNumber);
// The form of an identifier used to name a per-monitor file: "/" and a
// leading "." become "_" (identifiers carry no other unsafe bytes).
SLX_EXPORT std::string SLXMonitorFileName(const std::string& identifier);

// The full identity of a display. vendor, model, serial: buffers of 4, 14
// and 14 bytes; type and identifier may be null. Returns 0, 700 (no EDID, or
// a framebuffer without I2C interfaces), 704, or a failing interface count
// truncated to 16 bits. bus receives the bus the identity was read at.
SLX_EXPORT int get_monitor_info(qvpDisplayID display, uint32_t& bus, char* vendor, char* model, char* serial,
                                uint16_t& productCode, uint64_t& serialNumber, std::string* type,
                                std::string* identifier);

// The display record (profile fields untouched); false when the identity
// cannot be read or is not in the designated list.
SLX_EXPORT bool get_the_monitor_info(qvpDisplayID display, MonitorSysInfo_t* info,
                                     const std::vector<std::string>* designated);

// 0, then the number under key as a 32-bit integer; false when absent or of
// another type.
SLX_EXPORT bool get_int_from_dictionary(const qvpPlist& dictionary, const std::string& key, int& value);

// The information dictionary as XML property-list text; 0 or 700.
SLX_EXPORT int get_monitor_info_dict(qvpDisplayID display, std::string& text);

extern "C" {
// Mode size, image size (oriented like the mode) and depth; true when every
// value was found.
SLX_EXPORT bool get_resolution(qvpDisplayID display, int* width, int* height, int* imageWidthMm,
                               int* imageHeightMm, int* bitsPerPixel);
}

// Copies text into a fixed field: cut at the field size, NUL-padded.
void SLXCopyField(char* field, size_t fieldSize, const std::string& text);

// An open I2C connection to one bus of a display's framebuffer.
class SLX_EXPORT myIOI2CConnect {
public:
    myIOI2CConnect(qvpDisplayID display, uint32_t bus);
    virtual ~myIOI2CConnect();
    myIOI2CConnect(const myIOI2CConnect&) = delete;
    myIOI2CConnect& operator=(const myIOI2CConnect&) = delete;

    qvpI2CConnection connect;
    int32_t status;

private:
    std::shared_ptr<qvpDisplayBackend> backend_;
    bool opened_ = false;
};
