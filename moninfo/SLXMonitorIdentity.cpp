/*
 * Turns a display's EDID into the type and identifier texts that name a monitor, and reads its
 * geometry from the display backend. get_monitor_info tries the I2C buses in turn; for each,
 * SLXIdentityAtBus takes the EDID from the information dictionary, has decypher_EDID_info split it
 * and composes the texts. get_the_monitor_info builds a display record on that identity and adds
 * bounds and get_resolution's sizes. Functions fetch the backend anew through qvpDisplays(), while
 * myIOI2CConnect keeps its own reference for as long as it lives.
 */
#include "SLXMonitorIdentity.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

const std::string kUnderscoreStr = "_";

namespace {

// Copies one descriptor text: a line feed ends it, at most 13 characters,
// bytes outside printable ASCII become "_".
void SLXIdentityCopyDescriptorText(const uint8_t* text, char* out) {
    size_t n = 0;
    for (; n < 13; ++n) {
        uint8_t c = text[n];
        if (c == 0x0A) break;
        out[n] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '_';
    }
    out[n] = '\0';
}

// Reads the identity for one bus. An EDID that is present but cannot be decoded still succeeds,
// with a substitute made of the display and bus numbers: display 5 on bus 0 gets vendor "---",
// model "5 0", type "---_5 0" and identifier "---_5 0_0". When the service, the dictionary or the
// EDID is missing, the output buffers are left unwritten, so callers must check the status before
// using them.
int SLXIdentityAtBus(const std::shared_ptr<qvpDisplayBackend>& displays, qvpDisplayID display, uint32_t bus,
                     char* vendor, char* model, char* serial, uint16_t& productCode, uint64_t& serialNumber,
                     std::string* type, std::string* identifier) {
    if (!displays->HasService(display)) return kSLXNoDisplayService;
    qvpPlist info;
    if (!displays->InfoDictionary(display, info)) return kSLXNoDisplayService;
    int status = kSLXNoEDID;
    const qvpPlist* edid = info.Find("IODisplayEDID");
    if (edid && edid->GetType() == qvpPlistType::Data) {
        const std::vector<uint8_t>& bytes = edid->GetData();
        if (decypher_EDID_info(bytes.data(), bytes.size(), vendor, model, serial, productCode, serialNumber) != 0) {
            std::strcpy(vendor, "---");
            std::snprintf(model, 14, "%d %d", static_cast<int32_t>(display), static_cast<int>(bus));
            productCode = 0;
            serialNumber = 0;
            serial[0] = '\0';
        }
        status = 0;
    }
    if (status == 0 && (type || identifier)) {
        std::string t = SLXComposeMonitorType(vendor, model, productCode);
        if (type) *type = t;
        if (identifier) *identifier = SLXComposeMonitorIdentifier(t, serial, serialNumber);
    }
    return status;
}

// Image size oriented like the resolution: the longer side goes with the
// longer side of the mode.
void SLXIdentityOrient(int width, int height, int& a, int& b) {
    // A square mode takes the else branch, which puts the shorter image side first.
    if (width > height) {
        if (a < b) std::swap(a, b);
    } else if (a > b) {
        std::swap(a, b);
    }
}

}  // namespace

int decypher_EDID_info(const uint8_t* edid, size_t size, char* vendor, char* model, char* serial,
                       uint16_t& productCode, uint64_t& serialNumber) {
    vendor[0] = model[0] = serial[0] = '\0';
    productCode = 0;
    serialNumber = 0;
    if (!edid || size < 128) return kSLXEDIDTooShort;
    if (edid[18] != 1 || edid[19] == 0) return kSLXEDIDBadVersion;
    // The vendor is three 5-bit letters in a big-endian word, with 1 for "A": bytes 04 43 give 1,
    // 2, 3, so "ABC". The product code and serial number that follow are little-endian: bytes 34
    // 12 give 4660.
    uint16_t m = static_cast<uint16_t>((edid[8] << 8) | edid[9]);
    vendor[0] = static_cast<char>(((m >> 10) & 0x1F) + 64);
    vendor[1] = static_cast<char>(((m >> 5) & 0x1F) + 64);
    vendor[2] = static_cast<char>((m & 0x1F) + 64);
    vendor[3] = '\0';
    productCode = static_cast<uint16_t>(edid[10] | (edid[11] << 8));
    // The widening comes before the shift: as an int, a top byte of 0x80 or more would turn
    // negative and spread its sign through the upper 32 bits.
    serialNumber = static_cast<uint64_t>(edid[12]) | (static_cast<uint64_t>(edid[13]) << 8) |
                   (static_cast<uint64_t>(edid[14]) << 16) | (static_cast<uint64_t>(edid[15]) << 24);
    if (edid[19] <= 1) return 0;
    for (size_t offset = 54; offset <= 108; offset += 18) {
        const uint8_t* d = edid + offset;
        // The four 18-byte blocks start at 54, 72, 90 and 108. Nonzero leading bytes mark a
        // detailed timing, which holds no text and is skipped. In the others byte 3 tells the
        // kind, and the text fills the 13 bytes from byte 5 to the block's end.
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[4] != 0) continue;
        if (d[3] == 0xFF)
            SLXIdentityCopyDescriptorText(d + 5, serial);
        else if (d[3] == 0xFC)
            SLXIdentityCopyDescriptorText(d + 5, model);
    }
    return 0;
}

std::string SLXComposeMonitorType(const char* vendor, const char* model, uint16_t productCode) {
    std::string type = std::string(vendor) + kUnderscoreStr;
    if (model[0])
        type += model;
    else
        type += std::to_string(productCode);
    return type;
}

std::string SLXComposeMonitorIdentifier(const std::string& type, const char* serial, uint64_t serialNumber) {
    std::string id = type + kUnderscoreStr;
    if (serial[0])
        id += serial;
    else
        id += std::to_string(serialNumber);
    return id;
}

// PreferenceControl::initWithMonitor and SLXDisplaySettingsFileNames both build "<name>.plist"
// from this result, so a changed mapping would part monitors from settings files already saved.
// ".A/B" becomes "_A_B".
std::string SLXMonitorFileName(const std::string& identifier) {
    std::string name = identifier;
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '_';
    if (!name.empty() && name[0] == '.') name[0] = '_';
    if (name.empty()) name = "_";
    return name;
}

int get_monitor_info(qvpDisplayID display, uint32_t& bus, char* vendor, char* model, char* serial,
                     uint16_t& productCode, uint64_t& serialNumber, std::string* type, std::string* identifier) {
    std::shared_ptr<qvpDisplayBackend> displays = qvpDisplays();
    uint32_t count = 0;
    int32_t rc = displays->I2CInterfaceCount(display, count);
    if (rc != 0) return static_cast<int16_t>(rc);
    // Without an I2C interface there is no bus to read the identity at.
    int status = kSLXNoEDID;
    // The caller's bus is the loop counter: it stops at the bus that answered, or equals count
    // when none did. The status returned is then that of the last bus tried.
    for (bus = 0; bus < count; ++bus) {
        status = SLXIdentityAtBus(displays, display, bus, vendor, model, serial, productCode, serialNumber, type,
                                  identifier);
        if (status == 0) break;
    }
    return status;
}

void SLXCopyField(char* field, size_t fieldSize, const std::string& text) {
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), std::min(fieldSize, text.size()));
}

bool get_the_monitor_info(qvpDisplayID display, MonitorSysInfo_t* info, const std::vector<std::string>* designated) {
    uint32_t bus = 0;
    char vendor[4], model[14], serial[14];
    uint16_t productCode = 0;
    uint64_t serialNumber = 0;
    std::string type, identifier;
    if (get_monitor_info(display, bus, vendor, model, serial, productCode, serialNumber, &type, &identifier) != 0)
        return false;
    if (designated) {
        bool found = false;
        for (const std::string& d : *designated)
            if (d == identifier) found = true;
        if (!found) return false;
    }
    if (info) {
        std::shared_ptr<qvpDisplayBackend> displays = qvpDisplays();
        info->mainDisplay = displays->IsMain(display) ? 1 : 0;
        SLXCopyField(info->identifier, sizeof info->identifier, identifier);
        SLXCopyField(info->type, sizeof info->type, type);
        qvpDisplayBounds b;
        if (displays->Bounds(display, b)) {
            info->top = static_cast<int16_t>(b.y);
            info->left = static_cast<int16_t>(b.x);
            info->bottom = static_cast<int16_t>(b.y + b.height);
            info->right = static_cast<int16_t>(b.x + b.width);
        }
        // The result is not passed on, so true vouches for the identity only. Without a service or
        // dictionary these fields keep what the caller had in them; a single missing value becomes
        // 0.
        get_resolution(display, &info->width, &info->height, &info->imageWidth, &info->imageHeight,
                       &info->bitsPerPixel);
    }
    return true;
}

bool get_int_from_dictionary(const qvpPlist& dictionary, const std::string& key, int& value) {
    value = 0;
    const qvpPlist* v = dictionary.Find(key);
    if (!v) return false;
    const std::optional<double> n = v->Number();
    // The bounds lie one outside the int range because the cast drops the fraction: 2147483647.9
    // is taken as 2147483647, while 2147483648 is refused. A NaN fails both comparisons and is
    // refused by the negation.
    if (!n || !(*n > INT_MIN - 1.0 && *n < INT_MAX + 1.0)) return false;
    value = static_cast<int>(*n);
    return true;
}

bool get_resolution(qvpDisplayID display, int* width, int* height, int* imageWidthMm, int* imageHeightMm,
                    int* bitsPerPixel) {
    std::shared_ptr<qvpDisplayBackend> displays = qvpDisplays();
    qvpPlist info;
    if (!displays->HasService(display) || !displays->InfoDictionary(display, info)) return false;
    qvpPlist mode;
    displays->CurrentMode(display, mode);
    int w = 0, h = 0, iw = 0, ih = 0, bpp = 0;
    bool ok = get_int_from_dictionary(mode, "Width", w);
    // The lookup stands before "&& ok" so that it still runs after an earlier one failed; the
    // values that were found are handed out even when the result is false.
    ok = get_int_from_dictionary(mode, "Height", h) && ok;
    ok = get_int_from_dictionary(mode, "BitsPerPixel", bpp) && ok;
    ok = get_int_from_dictionary(info, "DisplayHorizontalImageSize", iw) && ok;
    ok = get_int_from_dictionary(info, "DisplayVerticalImageSize", ih) && ok;
    SLXIdentityOrient(w, h, iw, ih);
    if (width) *width = w;
    if (height) *height = h;
    if (imageWidthMm) *imageWidthMm = iw;
    if (imageHeightMm) *imageHeightMm = ih;
    if (bitsPerPixel) *bitsPerPixel = bpp;
    return ok;
}

int get_monitor_info_dict(qvpDisplayID display, std::string& text) {
    std::shared_ptr<qvpDisplayBackend> displays = qvpDisplays();
    qvpPlist info;
    if (!displays->HasService(display) || !displays->InfoDictionary(display, info)) return kSLXNoEDID;
    // Every value type of the stand-in dictionary is one of the seven
    // property-list types, so all are copied as they are.
    std::string xml;
    if (!qvpPlistToXML(info, xml, nullptr) || xml.empty()) return kSLXNoEDID;
    text = xml;
    return 0;
}

myIOI2CConnect::myIOI2CConnect(qvpDisplayID display, uint32_t bus) : status(0), backend_(qvpDisplays()) {
    status = backend_->I2COpen(display, bus, connect);
    // Only a successful open is closed by the destructor; callers must find status 0 before they
    // use connect.
    opened_ = status == 0;
}

myIOI2CConnect::~myIOI2CConnect() {
    if (opened_) backend_->I2CClose(connect);
}
