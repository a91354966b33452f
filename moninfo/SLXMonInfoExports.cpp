// The exported functions of the monitor-information framework (SLXMonInfo).
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "SLXExport.h"
#define SLX_MONINFO_API SLX_EXPORT
#include "MonitorInfo9.h"
#include "SLXCalibrationStatus.h"
#include "SLXLogs.h"
#include "SLXMonitorIdentity.h"
#include "SLXProfiles.h"
#include "SLXSettingsStores.h"
#include "SLXValues.h"
#include "qvpPaths.h"

extern "C" {
// Constants at namespace scope have internal linkage in C++; without these extern declarations the
// two version symbols defined below would not be visible outside the library.
SLX_EXPORT extern const unsigned char SLXMonInfoVersionString[];
SLX_EXPORT extern const double SLXMonInfoVersionNumber;
SLX_EXPORT int32_t GetMonitorInfo(void);
SLX_EXPORT int32_t GetMonitorInfo9(void);
SLX_EXPORT int32_t GetSLXMonitorsInfo(void);
SLX_EXPORT int32_t GetApplicationTextEncoding(void);
}
SLX_EXPORT bool get_the_profile(qvpDisplayID display, std::string& name, std::string& path);

const unsigned char SLXMonInfoVersionString[] = "@(#)PROGRAM:SLXMonInfo  PROJECT:SLXMonInfo-1\n";
const double SLXMonInfoVersionNumber = 1.0;

namespace {

// Held by GetSLXMonitorsInfo9 for its whole enumeration, so concurrent callers take turns; the
// other exports here do not take it.
std::mutex m_Lock;

// This copy of the shared code writes the framework log.
const bool kSLXMonInfoLogging = [] {
    SLXSetFrameworkLogging(true);
    return true;
}();

// Swaps the stored millimetres when their longer side disagrees with the mode's: a 1080 x 1920
// mode with 520 x 300 stored gives 300 x 520. A square mode is treated as portrait, and 0 x 0
// (nothing stored) stays.
void SLXMonInfoOrientStored(int width, int height, int32_t& x, int32_t& y) {
    if ((width > height && x < y) || (width <= height && x > y)) std::swap(x, y);
}

// The eight-output resolution: the five of the display plus the stored size,
// which is oriented like the mode but not reset.
bool SLXMonInfoResolution(qvpDisplayID display, MonitorInfo9_t& r) {
    int w = 0, h = 0, iw = 0, ih = 0, bpp = 0;
    bool ok = get_resolution(display, &w, &h, &iw, &ih, &bpp);
    r.width = w;
    r.height = h;
    r.imageWidthMm = iw;
    r.imageHeightMm = ih;
    r.bitsPerPixel = bpp;
    SLXMonInfoOrientStored(w, h, r.xMm, r.yMm);
    return ok;
}

// Decides whether a display belongs in the list and fills its record on the way. Without a record
// only the identity and the designated list are tested; with one, a profile, a complete resolution
// and, when a list is given, stored extra information are required too. A counting call can
// therefore give more than a filling one. On false the record may be partly filled, and the caller
// must drop it.
bool SLXMonInfoQualify(qvpDisplayID display, MonitorInfo9_t* record, const std::vector<std::string>* designated) {
    if (record) std::memset(record, 0, sizeof *record);
    uint32_t bus = 0;
    char vendor[4], model[14], serial[14];
    uint16_t productCode = 0;
    uint64_t serialNumber = 0;
    std::string type, identifier;
    if (get_monitor_info(display, bus, vendor, model, serial, productCode, serialNumber, &type, &identifier) != 0 ||
        identifier.empty())
        return false;
    if (designated) {
        bool found = false;
        for (const std::string& d : *designated)
            if (d == identifier) found = true;
        if (!found) return false;
    }
    if (!record) return true;
    SLXCopyField(record->identifier, sizeof record->identifier, identifier);
    SLXCopyField(record->type, sizeof record->type, type);
    qvpDisplayBounds b;
    // bottom and right lie one past the last row and column: x 1920 with width 2560 gives left
    // 1920 and right 4480. Without bounds all four stay 0 from the memset.
    if (qvpDisplays()->Bounds(display, b)) {
        record->top = static_cast<int16_t>(b.y);
        record->left = static_cast<int16_t>(b.x);
        record->bottom = static_cast<int16_t>(b.y + b.height);
        record->right = static_cast<int16_t>(b.x + b.width);
    }
    std::string profileName, profilePath;
    if (!get_the_profile(display, profileName, profilePath)) return false;
    SLXCopyField(record->profileName, sizeof record->profileName, profileName);
    SLXCopyField(record->profilePath, sizeof record->profilePath, profilePath);
    unsigned long long left = 0;
    int status = CalibrationStatus(identifier, profileName, left);
    // Status 1 with no seconds left counts as not calibrated, so secondsLeft is above 0 exactly
    // when calibrated is 1.
    record->calibrated = status == 1 && left > 0 ? 1 : 0;
    record->secondsLeft = record->calibrated ? left : 0;
    int x = 0, y = 0, sharp = 0;
    bool extra = MonitorExtraInfo(identifier, type, x, y, sharp) == 1;
    if (extra) {
        record->xMm = x;
        record->yMm = y;
        record->sharpness = sharp;
    }
    std::string storedType;
    // A type stored for the monitor replaces the EDID's, but only after MonitorExtraInfo was asked
    // with the EDID's.
    if (GetMonitorType(identifier, storedType) == 1)
        SLXCopyField(record->type, sizeof record->type, storedType);
    // Has to follow the stored size: this call also orients xMm and yMm to the mode.
    bool resolution = SLXMonInfoResolution(display, *record);
    return (extra || !designated) && resolution;
}

}  // namespace

bool get_the_profile(qvpDisplayID display, std::string& name, std::string& path) {
    std::string p;
    if (!SLXDisplayProfilePath(display, p)) return false;
    std::string description;
    if (!SLXProfileDescription(p, description)) return false;
    name = description;
    path = p;
    return true;
}

int32_t GetSLXMonitorsInfo9(MonitorInfo9_t* records, int32_t maximum) {
    std::lock_guard<std::mutex> lock(m_Lock);
    CocoaCommonUtilities::frameworkLog("GetSLXMonitorsInfo()");
    std::vector<qvpDisplayID> displays;
    if (qvpDisplays()->ActiveDisplays(10, displays) != 0 || displays.empty()) return 0;
    std::vector<std::string> designated;
    if (DesignatedMonitors(designated) != 1) return 0;
    int32_t count = 0;
    std::map<std::string, MonitorInfo9_t> ordered;
    for (qvpDisplayID display : displays) {
        bool wantRecord = records && count < maximum;
        MonitorInfo9_t record;
        if (!SLXMonInfoQualify(display, wantRecord ? &record : nullptr, &designated)) continue;
        ++count;
        if (wantRecord) {
            // Zero padding makes the map's text order follow the numbers for coordinates from 0
            // up: "000000" comes before "001920". emplace keeps the first record of a key, so
            // displays with the same left and top give one record.
            char key[32];
            std::snprintf(key, sizeof key, "%06hd,%06hd", record.left, record.top);
            ordered.emplace(key, record);
        }
    }
    if (!records) return count;
    // With an array the caller learns how many records it received.
    int32_t written = 0;
    for (const auto& [key, record] : ordered) records[written++] = record;
    return written;
}

int32_t HasSLX(void) {
    CocoaCommonUtilities::frameworkLog("HasSLX()");
    struct stat st;
    std::string path = qvpSystemPath("Applications/Solvane Zuvevur/Solvane Zuvevur/ZE Darizeruri.dad");
    return ::stat(path.c_str(), &st) == 0 ? 1 : 0;
}

int32_t GetLightSource(void) {
    CocoaCommonUtilities::frameworkLog("GetLightSource()");
    // Only read: a damaged file is left for the calibrator to set aside.
    std::unique_ptr<PreferenceControl> settings = PreferenceControl::initWithPreferenceType(1, false);
    std::optional<qvpPlist> value;
    // A missing file or key reads as the default "0", so the answer is 0. -1 means the file could
    // not be read or is damaged, or that some system setting in it, not just this one, holds an
    // invalid value.
    if (!settings || !settings->getPref(value, "lightSource")) return -1;
    const std::optional<double> number = SLXSystemSettingNumber("lightSource", value ? &*value : nullptr);
    return number ? static_cast<int32_t>(*number) : -1;
}

int32_t GetMonitorInfo(void) { return 0; }
int32_t GetMonitorInfo9(void) { return 0; }
int32_t GetSLXMonitorsInfo(void) { return 0; }
int32_t GetApplicationTextEncoding(void) { return 0; }
