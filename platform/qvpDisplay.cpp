/*
 * Gives the rest of the program one interface to displays, backed either by displays simulated
 * from a property list or by the connectors Linux lists under sysfs. qvpDisplays() picks the
 * backend on first call from QORVEL_DISPLAYS and keeps it until qvpSetDisplayBackend replaces it.
 * The base class refuses what a backend does not override, and builds point and rectangle lookups
 * on ActiveDisplays and Bounds. A simulated display joins a panel, a DDC responder over that panel
 * and a patch window that Capture can read back, all guarded by one mutex. A Linux display is a
 * connector read once at construction, with I2C, backlight and profile access but no patches or
 * video tables.
 */
#include "qvpDisplay.h"

#include "qvpDDCResponder.h"
#include "qvpDisplayProfiles.h"
#include "qvpPaths.h"
#include "qvpPlistReaders.h"
#include "qvpPlistSlipNotes.h"
#include "qvpSimPanel.h"
#include "qvpSystemLog.h"
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// Guards both the current backend and the set-up error text, which change together. The
// function-local statics here are built at first use, so code running during static initialisation
// can call in too.
std::mutex& qvpDisplayMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<qvpDisplayBackend>& qvpDisplayCurrent() {
    static std::shared_ptr<qvpDisplayBackend> backend;
    return backend;
}
// Filled when the file named by QORVEL_DISPLAYS fails to load, and cleared when another backend is
// set.
std::string& qvpDisplaySetupErrorText() {
    static std::string text;
    return text;
}

// Reads a whole number leniently: a boolean counts as 1 or 0, and a fraction is cut toward zero,
// so 2.9 gives 2. The range test is written as a negated "inside" so that NaN fails it as well. It
// keeps the cast within int64_t, whose limit is about 9.22e18; outside it the cast would be
// undefined.
int64_t qvpDisplayInt(const qvpPlist& dict, const char* key, int64_t fallback) {
    const qvpPlist* v = dict.Find(key);
    if (!v) return fallback;
    if (v->GetType() == qvpPlistType::Boolean) return v->GetBoolean() ? 1 : 0;
    const std::optional<double> n = v->Number();
    if (!n || !(*n > -9.2e18 && *n < 9.2e18)) return fallback;
    return static_cast<int64_t>(*n);
}

// An absent key and a value that is no number both give the fallback. Unlike qvpDisplayInt, it has
// no boolean case or range test of its own.
double qvpDisplayReal(const qvpPlist& dict, const char* key, double fallback) {
    const qvpPlist* v = dict.Find(key);
    if (!v) return fallback;
    return v->Number().value_or(fallback);
}

// The whole state of one simulated display: what its set-up entry says plus what callers have
// since shown on it or assigned to it. Reads and writes go through the owning backend's mutex once
// the display is in its list.
struct qvpSimulatedDisplay {
    qvpDisplayID id = 0;
    qvpDisplayBounds bounds;
    bool main = false;
    qvpDisplayID mirrorOf = 0;  // the display this one mirrors (same place), 0 for none
    // Without it CurrentMode fails, which lets a set-up describe a display that reports no mode.
    bool hasMode = false;
    qvpPlist mode;
    bool hasInfo = false;
    qvpPlist info;
    // When set, the info dictionary, the I2C calls that count or open buses, and profile
    // assignment are refused, though the display stays listed with its bounds.
    bool noService = false;
    // Buses 0 to i2cCount - 1 can be opened; with the default of 1 that is bus 0 alone.
    uint32_t i2cCount = 1;
    // Any value but 0 is returned as it stands by I2CInterfaceCount, and so by I2COpen, in place
    // of a count.
    int32_t i2cStatus = 0;
    // Empty means no profile of its own: ProfilePath then falls back to the one made from the
    // EDID.
    std::string profile;
    // Null for a display that is listed but cannot be measured; video tables and the brightness
    // parameter then fail.
    std::shared_ptr<qvpSimPanel> panel;
    std::shared_ptr<qvpDDCResponder> ddc;
    // Whether brightness can be read and set by parameter; it has effect just on a display with a
    // panel.
    bool brightnessParameter = false;
    bool patchShown = false;
    double patch[3] = {0, 0, 0};
    int patchShift[3] = {0, 0, 0};  // what the patch window shows beside what was drawn
    // A bitmap in the patch window (packed RGB, stretched over the display).
    uint32_t imageWidth = 0, imageHeight = 0;
    // Empty means the patch is the plain colour in patch[]; Capture tells the two kinds of patch
    // apart by this alone.
    std::vector<uint8_t> image;
};

// The desktop seen where no patch window is shown.
constexpr double qvpDisplayDesktopGrey = 0.5;

// Keeps the simulated displays in the order they were added, which is also the order in which they
// are listed and in which Capture searches them. Public members let the loader and the
// qvpSimulatedDisplays... functions fill and alter them directly; once the backend is shared, they
// must hold the mutex to do so.
class qvpSimulatedDisplays : public qvpDisplayBackend {
public:
    std::vector<qvpSimulatedDisplay> displays;
    // When not 0, ActiveDisplays returns it with an empty list, so the point and rectangle lookups
    // built on that call fail with the same status.
    int32_t activeStatus = 0;
    bool refuseProfiles = false;
    std::recursive_mutex mutex;

    // The pointer leads into the vector, so adding or removing a display can invalidate it. Call
    // with the mutex held and drop the pointer before releasing it.
    qvpSimulatedDisplay* Get(qvpDisplayID id) {
        for (auto& d : displays)
            if (d.id == id) return &d;
        return nullptr;
    }
    bool GetVideoTable(qvpDisplayID id, std::vector<float>& r, std::vector<float>& g,
                       std::vector<float>& b) override {
        // Panel() takes the lock just long enough to copy the shared pointer. The panel is then
        // used without the displays' lock, and the copy keeps it alive even if the display is
        // removed meanwhile.
        std::shared_ptr<qvpSimPanel> p = Panel(id);
        if (!p) return false;
        p->GetVideoTable(r, g, b);
        return true;
    }
    bool SetVideoTable(qvpDisplayID id, const std::vector<float>& r, const std::vector<float>& g,
                       const std::vector<float>& b) override {
        std::shared_ptr<qvpSimPanel> p = Panel(id);
        return p && p->SetVideoTable(r, g, b);
    }
    bool ShowPatch(qvpDisplayID id, double r, double g, double b) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto* d = Get(id);
        // Infinities and NaN are refused before anything changes; std::clamp would let a NaN
        // through into the stored colour.
        if (!d || !std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) return false;
        d->patchShown = true;
        // A panel that shows patches is in use: its hours count.
        if (d->panel) d->panel->NoteInUse();
        // Dropping the bitmap is what makes Capture show the plain colour again after an image
        // patch.
        d->image.clear();
        d->imageWidth = d->imageHeight = 0;
        d->patch[0] = std::clamp(r, 0.0, 1.0);
        d->patch[1] = std::clamp(g, 0.0, 1.0);
        d->patch[2] = std::clamp(b, 0.0, 1.0);
        return true;
    }
    bool ShowPatchImage(qvpDisplayID id, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto* d = Get(id);
        // The side limit keeps the byte count small, at most 16384 * 16384 * 3 = 805306368, and
        // the product is formed in size_t so it cannot wrap at 32 bits. A buffer shorter than the
        // image is refused, which is what allows the copy below and Capture to index without
        // further checks.
        if (!d || width == 0 || height == 0 || width > 16384 || height > 16384 ||
            rgb.size() < size_t(width) * height * 3)
            return false;
        d->patchShown = true;
        if (d->panel) d->panel->NoteInUse();
        d->imageWidth = width;
        d->imageHeight = height;
        // Takes exactly width * height * 3 bytes; anything after them in the caller's buffer is
        // left out.
        d->image.assign(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(size_t(width) * height * 3));
        return true;
    }
    bool HidePatch(qvpDisplayID id) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto* d = Get(id);
        if (!d) return false;
        // The last plain colour stays in patch[], but Capture ignores it while patchShown is
        // false. Hiding when nothing is shown still succeeds.
        d->patchShown = false;
        d->image.clear();
        return true;
    }
    bool Capture(const qvpDisplayBounds& rect, uint32_t& width, uint32_t& height,
                 std::vector<uint8_t>& rgb) override {
        // Written as a negated "inside" so that a NaN size is refused too. A size of 0 passes and
        // gives an empty picture.
        if (!(rect.width >= 0 && rect.height >= 0 && rect.width <= 16384 && rect.height <= 16384)) return false;
        std::lock_guard<std::recursive_mutex> lock(mutex);
        width = static_cast<uint32_t>(std::lround(rect.width));
        height = static_cast<uint32_t>(std::lround(rect.height));
        // Starts all black, so pixels of the rectangle that lie on no display stay black.
        rgb.assign(size_t(width) * height * 3, 0);
        for (uint32_t row = 0; row < height; ++row) {
            for (uint32_t col = 0; col < width; ++col) {
                // Samples at pixel centres: column 0 of a rectangle starting at x = 1920 looks at
                // 1920.5, clear of the edge between two displays.
                double x = rect.x + col + 0.5, y = rect.y + row + 0.5;
                for (const auto& d : displays) {
                    const qvpDisplayBounds& b = d.bounds;
                    // Left and top edges belong to the display, right and bottom ones do not, so a
                    // point on a shared edge falls to one neighbour. The first display in the list
                    // that covers the point decides the pixel; for mirrors, that is the earlier
                    // entry.
                    if (!(x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height)) continue;
                    uint8_t* px = &rgb[(size_t(row) * width + col) * 3];
                    if (d.patchShown && !d.image.empty()) {
                        // Nearest bitmap pixel of the stretched image.
                        const auto ix = std::min<uint64_t>(d.imageWidth - 1,
                                                           uint64_t((x - b.x) / b.width * d.imageWidth));
                        const auto iy = std::min<uint64_t>(d.imageHeight - 1,
                                                           uint64_t((y - b.y) / b.height * d.imageHeight));
                        const uint8_t* src = &d.image[(iy * d.imageWidth + ix) * 3];
                        // The shift counts in 8-bit steps and is held to 0..255: 250 with a shift
                        // of 10 shows 255.
                        for (int ch = 0; ch < 3; ++ch)
                            px[ch] = static_cast<uint8_t>(std::clamp(long(src[ch]) + d.patchShift[ch], 0L, 255L));
                        break;
                    }
                    for (int ch = 0; ch < 3; ++ch) {
                        // Rounds to the nearest step, so the desktop grey of 0.5 becomes 127.5 and
                        // then 128. The shift belongs to the patch window and leaves the desktop
                        // as it is.
                        long v = std::lround((d.patchShown ? d.patch[ch] : qvpDisplayDesktopGrey) * 255.0);
                        if (d.patchShown) v = std::clamp(v + d.patchShift[ch], 0L, 255L);
                        px[ch] = static_cast<uint8_t>(v);
                    }
                    break;
                }
            }
        }
        return true;
    }
    // Null stands for both an unknown display and one without a panel; Drivable tells the two
    // apart.
    std::shared_ptr<qvpSimPanel> Panel(qvpDisplayID id) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto* d = Get(id);
        return d ? d->panel : nullptr;
    }
    bool Drivable(qvpDisplayID id, std::string* why) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto* d = Get(id);
        if (d && d->panel) return true;
        // The reason is written just on refusal, and a null why is accepted.
        if (why) *why = d ? "the simulated display has no \"Panel\" to measure" : "no such display";
        return false;
    }
    bool GetBrightnessParameter(qvpDisplayID id, float& value) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto* d = Get(id);
        if (!d || !d->panel || !d->brightnessParameter) return false;
        // The panel counts brightness in percent and the parameter runs as a fraction, so 75 is
        // handed out as 0.75; SetBrightnessParameter multiplies by 100 to go back.
        value = static_cast<float>(d->panel->Brightness() / 100.0);
        return true;
    }
    bool SetBrightnessParameter(qvpDisplayID id, float value) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto* d = Get(id);
        if (!d || !d->panel || !d->brightnessParameter || !std::isfinite(value)) return false;
        d->panel->SetBrightness(static_cast<double>(value) * 100.0);
        return true;
    }
    // The profile the system makes from the display's EDID (false without one).
    static bool EDIDProfile(const qvpSimulatedDisplay& d, std::string& path) {
        // The type test comes before GetData, since a set-up file's "Info" may hold anything under
        // this key.
        const qvpPlist* edid = d.info.Find("IODisplayEDID");
        return edid && edid->GetType() == qvpPlistType::Data && qvpEDIDProfile(edid->GetData(), path);
    }
    // Assigning the EDID profile leaves the display without a profile of its own.
    bool SetProfilePath(qvpDisplayID id, const std::string& path) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto* d = Get(id);
        // An empty path is refused because an empty profile already means "use the EDID's".
        if (!d || d->noService || refuseProfiles || path.empty()) return false;
        std::string edid;
        // Storing an empty string, not the equal path, lets ProfilePath work the EDID profile out
        // anew each time. Any other path is kept as given, without a look at the file.
        d->profile = EDIDProfile(*d, edid) && edid == path ? std::string() : path;
        return true;
    }
    std::shared_ptr<qvpDDCResponder> DDC(qvpDisplayID id) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto* d = Get(id);
        return d ? d->ddc : nullptr;
    }
    int32_t I2CSend(const qvpI2CConnection& c, uint8_t address, const uint8_t* bytes, size_t size) override {
        // The connection is matched by display number, not by fd, which is -1 here. The lookup
        // happens on each transfer, so a display removed after I2COpen answers qvpI2CNoDevice.
        std::shared_ptr<qvpDDCResponder> ddc = DDC(c.display);
        return ddc ? ddc->Send(address, bytes, size) : qvpI2CNoDevice;
    }
    int32_t I2CReceive(const qvpI2CConnection& c, uint8_t address, uint8_t* bytes, size_t size) override {
        std::shared_ptr<qvpDDCResponder> ddc = DDC(c.display);
        return ddc ? ddc->Receive(address, bytes, size) : qvpI2CNoDevice;
    }
    // Adds a display whose size, mode, EDID and millimetres all come from the panel's
    // configuration. A null panel or a number already taken is refused without a notice.
    bool Add(qvpDisplayID id, std::shared_ptr<qvpSimPanel> panel) {
        {
            // The inner block ends the lock before the notice goes out, so callbacks run without
            // this call holding the displays' mutex and find the new display already listed.
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (Get(id) || !panel) return false;
            qvpSimulatedDisplay d;
            d.id = id;
            double x = 0;
            // Places the new display at the right end of the desktop so that it overlaps none:
            // after displays ending at 1920 and 3200 it starts at x = 3200.
            for (const auto& o : displays) x = std::max(x, o.bounds.x + o.bounds.width);
            d.bounds = {x, 0, double(panel->Config().pixelsWide), double(panel->Config().pixelsHigh)};
            // The first display added to an empty list becomes the main one.
            d.main = displays.empty();
            d.hasMode = true;
            d.mode = qvpPlist::MakeDictionary();
            d.mode.Set("Width", qvpPlist::Integer(panel->Config().pixelsWide));
            d.mode.Set("Height", qvpPlist::Integer(panel->Config().pixelsHigh));
            d.mode.Set("BitsPerPixel", qvpPlist::Integer(32));
            d.hasInfo = true;
            d.info = qvpPlist::MakeDictionary();
            d.info.Set("IODisplayEDID", qvpPlist::Data(qvpSimPanelEDID(panel->Config())));
            d.info.Set("DisplayHorizontalImageSize", qvpPlist::Integer(panel->Config().widthMm));
            d.info.Set("DisplayVerticalImageSize", qvpPlist::Integer(panel->Config().heightMm));
            // The responder shares the panel, so this must come before the pointer is moved away
            // on the next line.
            d.ddc = std::make_shared<qvpDDCResponder>(panel);
            d.panel = std::move(panel);
            displays.push_back(std::move(d));
        }
        NotifyReconfiguration(id, qvpDisplayAddFlag);
        return true;
    }
    bool Remove(qvpDisplayID id) {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            // Found with its own search, not Get, because erase needs an iterator. The notice
            // follows once the lock is released, when a callback can no longer find the display. A
            // panel or responder that a caller still holds lives on.
            auto it = std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.id == id; });
            if (it == displays.end()) return false;
            displays.erase(it);
        }
        NotifyReconfiguration(id, qvpDisplayRemoveFlag);
        return true;
    }
    int32_t ActiveDisplays(uint32_t max, std::vector<qvpDisplayID>& out) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Cleared before the status test, so a failing call leaves no stale numbers behind.
        out.clear();
        if (activeStatus != 0) return activeStatus;
        for (const auto& d : displays) {
            if (out.size() >= max) break;
            out.push_back(d.id);
        }
        return qvpDisplayOK;
    }
    bool Bounds(qvpDisplayID id, qvpDisplayBounds& b) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto* d = Get(id);
        if (!d) return false;
        b = d->bounds;
        return true;
    }
    bool IsMain(qvpDisplayID id) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto* d = Get(id);
        return d && d->main;
    }
    bool CurrentMode(qvpDisplayID id, qvpPlist& mode) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto* d = Get(id);
        if (!d || !d->hasMode) return false;
        mode = d->mode;
        return true;
    }
    bool HasService(qvpDisplayID id) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto* d = Get(id);
        return d && !d->noService;
    }
    bool InfoDictionary(qvpDisplayID id, qvpPlist& info) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto* d = Get(id);
        // noService hides the dictionary even when the set-up gave one.
        if (!d || d->noService || !d->hasInfo) return false;
        info = d->info;
        return true;
    }
    int32_t I2CInterfaceCount(qvpDisplayID id, uint32_t& count) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto* d = Get(id);
        // A missing service is reported ahead of any i2cStatus. The count is written on success
        // alone, so callers must test the status first.
        if (!d || d->noService) return qvpDisplayNoService;
        if (d->i2cStatus != 0) return d->i2cStatus;
        count = d->i2cCount;
        return qvpDisplayOK;
    }
    int32_t I2COpen(qvpDisplayID id, uint32_t bus, qvpI2CConnection& c) override {
        uint32_t count = 0;
        int32_t status = I2CInterfaceCount(id, count);
        if (status != 0) return status;
        if (bus >= count) return qvpDisplayFailure;
        // No device is opened. An fd of -1 makes I2CClose do nothing, and transfers find the
        // responder through c.display.
        c.fd = -1;
        c.display = id;
        c.bus = bus;
        return qvpDisplayOK;
    }
    bool ProfilePath(qvpDisplayID id, std::string& path) override {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto* d = Get(id);
        if (!d) return false;
        // Gives false when the display has neither a profile of its own nor an EDID that yields
        // one.
        if (d->profile.empty()) return EDIDProfile(*d, path);
        path = d->profile;
        return true;
    }
};

// One connected output as read from sysfs. qvpMakeLinuxDisplays fills it once, and it stays as it
// was then even if the monitor is changed.
struct qvpLinuxConnector {
    std::string folder;
    std::string backlight;  // the connector's /sys/class/backlight device folder, if any
    // At least 128 bytes, since connectors with less are left out.
    std::vector<uint8_t> edid;
    qvpDisplayBounds bounds;
    // Both stay 0 when the EDID's first descriptor holds no timing; CurrentMode then fails.
    int32_t width = 0, height = 0;
    int32_t widthMm = 0, heightMm = 0;
};

// Shows connected outputs, numbered from 1 by their place in connectors. That list is filled
// before the backend is handed out and not changed afterwards, so it is read without a lock;
// profileMutex is for the assignments.
class qvpLinuxDisplays : public qvpDisplayBackend {
public:
    std::vector<qvpLinuxConnector> connectors;
    std::shared_ptr<qvpProfileAssignments> assignments;  // made at first use when null
    std::mutex profileMutex;

    // Call with profileMutex held: two threads making the assignments at once would race on the
    // pointer.
    qvpProfileAssignments& Assignments() {
        if (!assignments) assignments = qvpDefaultAssignments();
        return *assignments;
    }

    const qvpLinuxConnector* Get(qvpDisplayID id) const {
        // Numbers start at 1, so three connectors answer to 1, 2 and 3. Zero must be turned away
        // first, because id - 1 would wrap to a huge index.
        if (id == 0 || id > connectors.size()) return nullptr;
        return &connectors[id - 1];
    }
    int32_t ActiveDisplays(uint32_t max, std::vector<qvpDisplayID>& out) override {
        out.clear();
        // The order is that of the sorted connector names, so a small max keeps the first ones.
        for (uint32_t i = 0; i < connectors.size() && out.size() < max; ++i) out.push_back(i + 1);
        return qvpDisplayOK;
    }
    bool Bounds(qvpDisplayID id, qvpDisplayBounds& b) override {
        const auto* c = Get(id);
        if (!c) return false;
        b = c->bounds;
        return true;
    }
    // There is no desktop to ask, so the first connector counts as main, provided there is one.
    bool IsMain(qvpDisplayID id) override { return id == 1 && Get(id); }
    bool CurrentMode(qvpDisplayID id, qvpPlist& mode) override {
        const auto* c = Get(id);
        if (!c || c->width <= 0) return false;
        mode = qvpPlist::MakeDictionary();
        mode.Set("Width", qvpPlist::Integer(c->width));
        mode.Set("Height", qvpPlist::Integer(c->height));
        mode.Set("BitsPerPixel", qvpPlist::Integer(32));
        return true;
    }
    bool HasService(qvpDisplayID id) override { return Get(id) != nullptr; }
    // Nothing here draws on a real screen or reaches a real instrument.
    bool Drivable(qvpDisplayID id, std::string* why) override {
        if (why)
            *why = Get(id) ? "the Linux display backend shows no patches and sets no video tables, and no real "
                             "instrument is driven (only the simulated displays of QORVEL_DISPLAYS can be checked "
                             "or calibrated)"
                           : "no such display";
        return false;
    }
    bool InfoDictionary(qvpDisplayID id, qvpPlist& info) override {
        const auto* c = Get(id);
        if (!c) return false;
        info = qvpPlist::MakeDictionary();
        info.Set("IODisplayEDID", qvpPlist::Data(c->edid));
        // A size the EDID does not give is left out, so a reader sees a missing key and not a
        // width of 0 mm.
        if (c->widthMm > 0) info.Set("DisplayHorizontalImageSize", qvpPlist::Integer(c->widthMm));
        if (c->heightMm > 0) info.Set("DisplayVerticalImageSize", qvpPlist::Integer(c->heightMm));
        return true;
    }
    std::string DdcDevice(const qvpLinuxConnector& c) const {
        char target[4096];
        // The connector's "ddc" link leads to its I2C adapter, and the last part of the target is
        // the device name: a target ending in "/i2c-4" gives "/dev/i2c-4". readlink adds no end
        // mark, hence the byte held back for it. Without a link the result is empty.
        ssize_t n = ::readlink((c.folder + "/ddc").c_str(), target, sizeof target - 1);
        if (n <= 0) return std::string();
        target[n] = '\0';
        std::string t(target);
        size_t slash = t.find_last_of('/');
        return "/dev/" + (slash == std::string::npos ? t : t.substr(slash + 1));
    }
    int32_t I2CInterfaceCount(qvpDisplayID id, uint32_t& count) override {
        const auto* c = Get(id);
        if (!c) return qvpDisplayNoService;
        // No DDC link means 0 buses and still success; a failure status is for an unknown display.
        count = DdcDevice(*c).empty() ? 0 : 1;
        return qvpDisplayOK;
    }
    int32_t I2COpen(qvpDisplayID id, uint32_t bus, qvpI2CConnection& conn) override {
        const auto* c = Get(id);
        if (!c) return qvpDisplayNoService;
        std::string dev = DdcDevice(*c);
        // A connector has at most one bus, so any number but 0 fails.
        if (bus != 0 || dev.empty()) return qvpDisplayFailure;
        int fd = ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
        // Hands on the system's error number, such as EACCES when the user may not open the
        // device.
        if (fd < 0) return errno ? errno : qvpDisplayFailure;
        // The connection now owns the descriptor; the caller must give it back through I2CClose.
        conn.fd = fd;
        conn.display = id;
        conn.bus = bus;
        return qvpDisplayOK;
    }
    // The assigned profile, else the one made from the EDID.
    bool ProfilePath(qvpDisplayID id, std::string& path) override {
        const auto* c = Get(id);
        qvpEDIDIdentity identity;
        if (!c || !qvpEDIDIdentityOf(c->edid, identity)) return false;
        std::lock_guard<std::mutex> lock(profileMutex);
        // The assignment is asked for first, and the EDID's profile is worked out just when there
        // is none. Assignments are keyed by the monitor's identity together with the connector's
        // index counted from 0, here and in SetProfilePath alike.
        return Assignments().Get(identity, id - 1, path) || qvpEDIDProfile(c->edid, path);
    }
    // Assigning the EDID profile removes the assignment.
    bool SetProfilePath(qvpDisplayID id, const std::string& path) override {
        const auto* c = Get(id);
        qvpEDIDIdentity identity;
        if (!c || path.empty() || !qvpEDIDIdentityOf(c->edid, identity)) return false;
        std::string edid;
        // Compared before the lock is taken, so profileMutex covers the assignments alone. An
        // empty path handed to Set stands for removal.
        const bool own = qvpEDIDProfile(c->edid, edid) && edid == path;
        std::lock_guard<std::mutex> lock(profileMutex);
        return Assignments().Set(identity, id - 1, own ? std::string() : path);
    }
    // The backlight's brightness over its maximum.
    static bool ReadNumber(const std::string& path, long& value) {
        std::vector<uint8_t> bytes;
        // These sysfs files hold one short decimal number; anything empty or over 32 bytes is
        // taken for something else.
        if (!qvpReadWholeFile(path, bytes) || bytes.empty() || bytes.size() > 32) return false;
        std::string text(bytes.begin(), bytes.end());
        char* end = nullptr;
        value = std::strtol(text.c_str(), &end, 10);
        // strtol stops at the newline, so "120\n" reads as 120. An end still at the start means no
        // digits were found; a negative number is refused as well.
        return end != text.c_str() && value >= 0;
    }
    bool GetBrightnessParameter(qvpDisplayID id, float& value) override {
        const auto* c = Get(id);
        long now = 0, max = 0;
        if (!c || c->backlight.empty() || !ReadNumber(c->backlight + "/brightness", now) ||
            !ReadNumber(c->backlight + "/max_brightness", max) || max <= 0)
            return false;
        // Held to the maximum so the result stays within 0 to 1: 96 of 120 gives 0.8. The test for
        // max <= 0 above rules out a division by zero.
        value = static_cast<float>(double(std::min(now, max)) / double(max));
        return true;
    }
    bool SetBrightnessParameter(qvpDisplayID id, float value) override {
        const auto* c = Get(id);
        long max = 0;
        if (!c || c->backlight.empty() || !std::isfinite(value) || !ReadNumber(c->backlight + "/max_brightness", max) ||
            max <= 0)
            return false;
        // Scales to the device's own steps: 0.5 with a maximum of 255 is 127.5 and becomes 128.
        // Values outside 0 to 1 go to the nearer end; NaN was refused above, as clamping would not
        // catch it.
        long level = std::lround(std::clamp(double(value), 0.0, 1.0) * double(max));
        std::string text = std::to_string(level) + "\n";
        int fd = ::open((c->backlight + "/brightness").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        // The number must go out whole in one write; a partial one counts as failure. The result
        // is kept so the descriptor is closed either way.
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return ok;
    }
};

}  // namespace

// Works for any backend through ActiveDisplays and Bounds, looking at the first 64 displays.
// Mirrored displays share a place, so one point can give several numbers. The output is emptied
// even when listing fails.
int32_t qvpDisplayBackend::DisplaysWithPoint(double x, double y, uint32_t max, std::vector<qvpDisplayID>& out) {
    std::vector<qvpDisplayID> all;
    int32_t status = ActiveDisplays(64, all);
    out.clear();
    if (status != 0) return status;
    for (qvpDisplayID id : all) {
        qvpDisplayBounds b;
        // A display can go away between the listing and this call; it is then passed over.
        if (!Bounds(id, b)) continue;
        if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height && out.size() < max) out.push_back(id);
    }
    return qvpDisplayOK;
}

// This and the short defaults below let a backend override just what it supports: the others
// answer false or null, which callers must take as "not available".
bool qvpDisplayBackend::GetVideoTable(qvpDisplayID, std::vector<float>&, std::vector<float>&, std::vector<float>&) {
    return false;
}
bool qvpDisplayBackend::SetVideoTable(qvpDisplayID, const std::vector<float>&, const std::vector<float>&,
                                      const std::vector<float>&) {
    return false;
}
bool qvpDisplayBackend::ShowPatch(qvpDisplayID, double, double, double) { return false; }
bool qvpDisplayBackend::ShowPatchImage(qvpDisplayID, uint32_t, uint32_t, const std::vector<uint8_t>&) { return false; }
bool qvpDisplayBackend::HidePatch(qvpDisplayID) { return false; }
bool qvpDisplayBackend::Capture(const qvpDisplayBounds&, uint32_t&, uint32_t&, std::vector<uint8_t>&) { return false; }
std::shared_ptr<qvpSimPanel> qvpDisplayBackend::Panel(qvpDisplayID) { return nullptr; }
bool qvpDisplayBackend::SaveState(qvpDisplayID display, std::string* why) {
    const std::shared_ptr<qvpSimPanel> panel = Panel(display);
    // A display without a panel has nothing to save, so that counts as success; why is then left
    // untouched.
    return !panel || panel->SaveState(why);
}
bool qvpDisplayBackend::Drivable(qvpDisplayID, std::string* why) {
    if (why) *why = "its backend shows no patches and sets no video tables";
    return false;
}
std::shared_ptr<qvpDDCResponder> qvpDisplayBackend::DDC(qvpDisplayID) { return nullptr; }
bool qvpDisplayBackend::GetBrightnessParameter(qvpDisplayID, float&) { return false; }
bool qvpDisplayBackend::SetProfilePath(qvpDisplayID, const std::string&) { return false; }
bool qvpDisplayBackend::SetBrightnessParameter(qvpDisplayID, float) { return false; }

// The i2c-dev way: the 7-bit form of the address, then one plain write or read.
int32_t qvpDisplayBackend::I2CSend(const qvpI2CConnection& c, uint8_t address, const uint8_t* bytes, size_t size) {
    if (c.fd < 0) return qvpI2CNoDevice;
    // The address comes in 8-bit form, with the read/write bit lowest, while I2C_SLAVE wants 7
    // bits: 0x6E becomes 0x37. EBUSY here means another driver holds the address, reported as busy
    // so the caller can tell it from an absent device.
    if (::ioctl(c.fd, I2C_SLAVE, address >> 1) < 0) return errno == EBUSY ? qvpI2CBusy : qvpI2CNoDevice;
    ssize_t n = ::write(c.fd, bytes, size);
    if (n < 0) return errno == EBUSY || errno == EAGAIN ? qvpI2CBusy : qvpI2CNoDevice;
    // A message sent in part is useless to the receiver, so a short write is an error.
    return static_cast<size_t>(n) == size ? 0 : qvpI2CNoDevice;
}

int32_t qvpDisplayBackend::I2CReceive(const qvpI2CConnection& c, uint8_t address, uint8_t* bytes, size_t size) {
    if (c.fd < 0) return qvpI2CNoDevice;
    if (::ioctl(c.fd, I2C_SLAVE, address >> 1) < 0) return errno == EBUSY ? qvpI2CBusy : qvpI2CNoDevice;
    // Zeroed first because a short read still counts as success; bytes that did not arrive then
    // read as 0 and not as leftovers. The caller has to judge the reply by its content.
    std::memset(bytes, 0, size);
    ssize_t n = ::read(c.fd, bytes, size);
    if (n < 0) return errno == EBUSY || errno == EAGAIN ? qvpI2CBusy : qvpI2CNoDevice;
    return 0;
}

void qvpDisplayBackend::RegisterReconfiguration(qvpReconfigurationCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (!callback) return;
    // Callback and user together identify a registration. Repeating the same pair changes nothing,
    // while one callback with two users is called once for each.
    for (const auto& c : callbacks_)
        if (c.first == callback && c.second == user) return;
    callbacks_.emplace_back(callback, user);
}

void qvpDisplayBackend::RemoveReconfiguration(qvpReconfigurationCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    // Both callback and user must match what was registered; an unknown pair is ignored.
    callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), std::make_pair(callback, user)),
                     callbacks_.end());
}

void qvpDisplayBackend::NotifyReconfiguration(qvpDisplayID display, uint32_t flags) {
    std::vector<std::pair<qvpReconfigurationCallback, void*>> copy;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        // Callbacks run from a copy with callbackMutex_ released, so they may register or remove
        // callbacks without locking up. A pair removed while a notice is under way may still be
        // called from the copy, so its user pointer must outlast that notice.
        copy = callbacks_;
    }
    for (const auto& c : copy) c.first(display, flags, c.second);
}

int32_t qvpDisplayBackend::DisplaysWithRect(const qvpDisplayBounds& r, uint32_t max, std::vector<qvpDisplayID>& out) {
    std::vector<qvpDisplayID> all;
    int32_t status = ActiveDisplays(64, all);
    out.clear();
    if (status != 0) return status;
    for (qvpDisplayID id : all) {
        qvpDisplayBounds b;
        if (!Bounds(id, b)) continue;
        // Strict comparisons mean that touching is not overlapping: a rectangle ending at x = 1920
        // does not reach a display that starts there.
        bool overlaps = r.x < b.x + b.width && b.x < r.x + r.width && r.y < b.y + b.height && b.y < r.y + r.height;
        if (overlaps && out.size() < max) out.push_back(id);
    }
    return qvpDisplayOK;
}

void qvpDisplayBackend::I2CClose(qvpI2CConnection& connection) {
    if (connection.fd >= 0) ::close(connection.fd);
    // The reset makes a second close do nothing, where closing the same number again could hit a
    // descriptor opened since. Simulated connections arrive with -1 already.
    connection.fd = -1;
}

// The lock is held while the backend is built, so threads calling at once get the same one. It is
// not recursive: nothing called during the build may call qvpDisplays() again. The returned
// pointer keeps its backend alive after a replacement.
std::shared_ptr<qvpDisplayBackend> qvpDisplays() {
    std::lock_guard<std::mutex> lock(qvpDisplayMutex());
    std::shared_ptr<qvpDisplayBackend>& current = qvpDisplayCurrent();
    if (!current) {
        const char* sim = std::getenv("QORVEL_DISPLAYS");
        // An empty variable counts as unset and leads to the Linux backend.
        if (sim && *sim) {
            std::string error;
            current = qvpLoadSimulatedDisplays(sim, &error);
            // A broken setup file leaves a backend without displays, and
            // says why.
            if (!current) {
                // Falling back to the real displays would hide the mistake. The empty backend is
                // kept like any other, so the file is not read again on later calls.
                current = std::make_shared<qvpSimulatedDisplays>();
                qvpDisplaySetupErrorText() = error;
            }
        } else {
            current = qvpMakeLinuxDisplays();
        }
    }
    return current;
}

// Setting null makes the next qvpDisplays() choose from the environment again. The old error text
// goes too, as it spoke of the backend being replaced.
void qvpSetDisplayBackend(std::shared_ptr<qvpDisplayBackend> backend) {
    std::lock_guard<std::mutex> lock(qvpDisplayMutex());
    qvpDisplayCurrent() = std::move(backend);
    qvpDisplaySetupErrorText().clear();
}

// Does not start the choice of a backend itself, so before the first qvpDisplays() it is empty
// whatever the set-up file holds.
std::string qvpDisplaysSetupError() {
    std::lock_guard<std::mutex> lock(qvpDisplayMutex());
    return qvpDisplaySetupErrorText();
}

// Builds a file name from maker, name and serial that different panels cannot share. Because "_"
// joins the parts, it is escaped within them: maker "A_B" with name "C" begins "A%5FB_C", maker
// "A" with name "B_C" begins "A_B%5FC".
std::string qvpPanelStateName(const qvpSimPanelConfig& config) {
    auto part = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            // Made unsigned so that UTF-8 bytes from 0x80 up are not negative, which would pass
            // the control character test and be escaped. Escaping "%" itself keeps the result
            // unambiguous, and "/" would otherwise start a folder.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '%' || c == '_' || c == '/' || byte < 0x20 || byte == 0x7F) {
                // Room for "%", two hex digits and the end mark.
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
        return out;
    };
    return part(config.maker) + "_" + part(config.name) + "_" + part(config.serial) + ".plist";
}

std::string qvpDefaultPanelStatePath(const qvpSimPanelConfig& config) {
    const std::string folder = qvpUserFolderPath(qvpUserFolder::Logs);
    // Without a logs folder the path is empty, not one that starts at the root.
    if (folder.empty()) return std::string();
    return folder + "/Qorvel/Displays/" + qvpPanelStateName(config);
}

namespace {

// Why two entries of a set-up file cannot stand together: one display
// number, or displays that overlap on the desktop without one mirroring the
// other ("MirrorOf", at the other's origin), where a window would lie on
// both. Empty when they can.
std::string qvpDisplayEntriesClash(const qvpSimulatedDisplay& a, size_t aIndex, const qvpSimulatedDisplay& b,
                                   size_t bIndex) {
    // The words are made only for a clash: a set-up of many displays
    // compares each pair.
    const auto entries = [&] {
        return "entries " + std::to_string(aIndex) + " and " + std::to_string(bIndex) + " of \"Displays\"";
    };
    if (a.id == b.id)
        return entries() + " both have \"ID\" " + std::to_string(a.id) + ": each display needs a number of its own";
    const qvpDisplayBounds& p = a.bounds;
    const qvpDisplayBounds& q = b.bounds;
    // Either entry may name the other, but the origins must agree; sizes may differ. A mirrorOf of
    // 0 matches nothing, because the loader refuses an "ID" below 1.
    const bool mirrored = (a.mirrorOf == b.id || b.mirrorOf == a.id) && p.x == q.x && p.y == q.y;
    // Overlap needs a shared area, so neighbours that touch are fine: for 0 to 1920 beside 1920 to
    // 3840 the test is 1920 > 1920, which is false. A display of zero width or height overlaps
    // nothing.
    if (!mirrored && std::min(p.x + p.width, q.x + q.width) > std::max(p.x, q.x) &&
        std::min(p.y + p.height, q.y + q.height) > std::max(p.y, q.y)) {
        const std::string both =
            entries() + " (displays " + std::to_string(a.id) + " and " + std::to_string(b.id) + ")";
        auto area = [](const qvpSimulatedDisplay& d) {
            return "display " + std::to_string(d.id) + " covers x " + qvpNumberText(d.bounds.x) + " to " +
                   qvpNumberText(d.bounds.x + d.bounds.width) + ", y " + qvpNumberText(d.bounds.y) + " to " +
                   qvpNumberText(d.bounds.y + d.bounds.height);
        };
        return both + " overlap on the desktop (" + area(a) + ", " + area(b) +
               "): a patch shown there would lie on both; give each its own place (\"X\", \"Y\"), or, for a "
               "mirror, the same place and \"MirrorOf\" the other's \"ID\"";
    }
    return {};
}

}  // namespace

// Builds a backend from the set-up file, or returns null at the first entry it cannot accept; a
// partly loaded set of displays is not handed out. The error text is written on failure alone, and
// a null error is allowed.
std::shared_ptr<qvpDisplayBackend> qvpLoadSimulatedDisplays(const std::string& path, std::string* error) {
    // Each message names the file, the place in it and what is wrong there.
    auto fail = [&](const std::string& what) -> std::shared_ptr<qvpDisplayBackend> {
        if (error) *error = path + ": " + what;
        return nullptr;
    };
    std::vector<uint8_t> bytes;
    if (!qvpReadWholeFile(path, bytes)) return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
    qvpPlist root;
    std::string why;
    // A slip of form its owner made (a blank line before the declaration,
    // text after the list) is read past and said once a run.
    if (!qvpPlistParseFile(path, bytes.data(), bytes.size(), root, &why, qvpPlistRoot::Dictionary)) {
        // The reader does not say where a text went wrong; a text cut short
        // is the common case and is told by its missing end, looked for in
        // the text as the reader reads it: a UTF-16 one (with its byte-order
        // mark or without) by its characters and their lines, not its bytes.
        std::string text(bytes.begin(), bytes.end());
        // UTF-16 that holds no text is named so by the reader alone.
        bool isText = true;
        // A plain search for "</plist>" would miss it in UTF-16, where each character takes two
        // bytes, so such a text is converted first, past its byte-order mark if it has one.
        if (const qvpPlistUTF16Form form = qvpPlistUTF16Of(bytes.data(), bytes.size()); form.utf16) {
            std::string unread;
            isText = qvpPlistFromUTF16(bytes.data() + form.skip, bytes.size() - form.skip, form.bigEndian, text, unread);
        }
        // A binary list has no closing tag, so it is kept out of this test by its "bplist" start.
        if (isText && !bytes.empty() && text.rfind("bplist", 0) != 0 && text.find("</plist>") == std::string::npos)
            why += ": the text ends at line " + std::to_string(qvpPlistLineAt(text.data(), text.size(), text.size())) +
                   " without </plist>";
        return fail(why);
    }
    const qvpPlist* list = root.Find("Displays");
    if (!list || !list->IsArray()) return fail("no \"Displays\" array");
    // Relative paths in the file count from the file's own folder, not the working directory:
    // "setup/a.plist" gives "setup". For "/a.plist" this is empty, and the "/" added later still
    // makes a path from the root.
    std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.find_last_of('/'));
    auto backend = std::make_shared<qvpSimulatedDisplays>();
    backend->activeStatus = static_cast<int32_t>(qvpDisplayInt(root, "ActiveStatus", 0));
    backend->refuseProfiles = qvpDisplayInt(root, "RefuseProfiles", 0) != 0;
    size_t index = 0;
    for (const qvpPlist& entry : list->GetArray()) {
        // Counts from 1, as the messages do.
        ++index;
        const std::string place = "entry " + std::to_string(index) + " of \"Displays\"";
        if (!entry.IsDictionary() || !entry.Find("ID")) return fail(place + ": no \"ID\"");
        // A display number is a whole number the system could give.
        const qvpPlist* id = entry.Find("ID");
        const std::optional<double> number = id->Number();
        // The type is tested besides the value, so a real such as 3.0 is refused although it is
        // whole. Zero is out because mirrorOf uses it for "none". The upper limit fits a double
        // exactly and keeps the cast to a display number within range.
        if (id->GetType() != qvpPlistType::Integer || !number || *number != std::floor(*number) || *number < 1 ||
            *number > 0xFFFFFFFFll)
            return fail(place + ": \"ID\" is no display number (a whole number from 1 to 4294967295)");
        qvpSimulatedDisplay d;
        d.id = static_cast<qvpDisplayID>(*number);
        const std::string where = place + " (display " + std::to_string(d.id) + ")";
        d.bounds.x = qvpDisplayReal(entry, "X", 0);
        d.bounds.y = qvpDisplayReal(entry, "Y", 0);
        d.bounds.width = qvpDisplayReal(entry, "Width", 0);
        d.bounds.height = qvpDisplayReal(entry, "Height", 0);
        d.main = qvpDisplayInt(entry, "Main", 0) != 0;
        // Held to the range of a display number before narrowing, so a large value cannot wrap
        // round to another display's. A negative one becomes 0, for none.
        d.mirrorOf =
            static_cast<qvpDisplayID>(std::clamp<int64_t>(qvpDisplayInt(entry, "MirrorOf", 0), 0, 0xFFFFFFFFll));
        if (const qvpPlist* m = entry.Find("Mode"); m && m->IsDictionary()) {
            d.hasMode = true;
            d.mode = *m;
        }
        if (const qvpPlist* i = entry.Find("Info"); i && i->IsDictionary()) {
            d.hasInfo = true;
            d.info = *i;
        }
        if (const qvpPlist* f = entry.Find("EDIDFile"); f && f->IsString()) {
            std::string file = f->GetString();
            if (!file.empty() && file[0] != '/') file = folder + "/" + file;
            std::vector<uint8_t> edid;
            // Read after "Info", so the EDID in the file replaces one given there. A missing file
            // stops the load, as the display would otherwise pass for one without an EDID.
            if (!qvpReadWholeFile(file, edid)) return fail(where + ": \"EDIDFile\" " + file + " cannot be read");
            d.hasInfo = true;
            d.info.Set("IODisplayEDID", qvpPlist::Data(edid));
        }
        d.noService = qvpDisplayInt(entry, "NoService", 0) != 0;
        // A negative count becomes 0 before the cast, which would turn it into billions of buses.
        d.i2cCount = static_cast<uint32_t>(std::max<int64_t>(0, qvpDisplayInt(entry, "I2CInterfaces", 1)));
        d.i2cStatus = static_cast<int32_t>(qvpDisplayInt(entry, "I2CStatus", 0));
        if (const qvpPlist* p = entry.Find("Profile"); p && p->IsString()) {
            // The display's own profile must be there when the run starts:
            // found missing later, it would stop the run without its name.
            std::string file = p->GetString();
            if (file.empty()) return fail(where + ": \"Profile\" is empty: it names no file");
            if (file[0] != '/') file = folder + "/" + file;
            // stat follows links, so a link to a regular file is accepted, while a folder or a
            // device is not.
            struct stat st;
            if (::stat(file.c_str(), &st) != 0)
                return fail(where + ": \"Profile\" " + file + " names no file (" + std::strerror(errno) + ")");
            if (!S_ISREG(st.st_mode)) return fail(where + ": \"Profile\" " + file + " is no file");
            d.profile = file;
        }
        if (const qvpPlist* p = entry.Find("Panel")) {
            qvpSimPanelConfig config;
            std::string why;
            if (!p->IsDictionary()) return fail(where + ": \"Panel\" is no dictionary");
            if (!qvpSimPanelConfigFromPlist(*p, config, &why)) return fail(where + ", \"Panel\": " + why);
            if (!config.stateFile.empty() && config.stateFile[0] != '/') config.stateFile = folder + "/" + config.stateFile;
            // Without a "StateFile" the panel's state is the user's, kept in
            // the state folder, never beside a set-up file that may lie in
            // a checkout or a folder the user cannot write.
            if (!p->Find("StateFile")) config.stateFile = qvpDefaultPanelStatePath(config);
            // The panel's pixels stand in as the desktop size when the entry gives neither "Width"
            // nor "Height". It must happen before the overlap check below, which needs the final
            // bounds.
            if (!entry.Find("Width") && !entry.Find("Height")) {
                d.bounds.width = config.pixelsWide;
                d.bounds.height = config.pixelsHigh;
            }
            // An EDID from "Info" or "EDIDFile" wins over the one made from the panel, which is
            // why both are read earlier.
            if (!d.info.Find("IODisplayEDID")) {
                d.hasInfo = true;
                d.info.Set("IODisplayEDID", qvpPlist::Data(qvpSimPanelEDID(config)));
            }
            d.panel = std::make_shared<qvpSimPanel>(config);
            // Works on the same panel object, so DDC commands and the other calls act on one
            // state.
            d.ddc = std::make_shared<qvpDDCResponder>(d.panel);
            d.brightnessParameter = qvpDisplayInt(entry, "BrightnessParameter", 0) != 0;
            // These switches sit inside "Panel" because the responder exists just for a display
            // with one.
            if (const qvpPlist* f = entry.Find("DDC"); f && f->IsDictionary()) {
                d.ddc->SetPresent(qvpDisplayInt(*f, "Present", 1) != 0);
                // Limited to 0..1000000 before narrowing to int.
                d.ddc->SetBusy(static_cast<int>(std::clamp<int64_t>(qvpDisplayInt(*f, "Busy", 0), 0, 1000000)));
                // Each code must be an integer from 0 to 255. Others in the array are passed over
                // without an error, unlike the checks that end the load.
                if (const qvpPlist* refused = f->Find("Refused"); refused && refused->IsArray())
                    for (const qvpPlist& code : refused->GetArray())
                        if (const std::optional<double> n = code.Number();
                            code.GetType() == qvpPlistType::Integer && n && *n == std::floor(*n) && *n >= 0 && *n <= 0xFF)
                            d.ddc->SetRefused(static_cast<uint8_t>(*n), true);
            }
        }
        // Each new entry is checked against all earlier ones, so in the end every pair has been
        // compared. Accepted entries are added in order, so position other is entry other + 1 in
        // the file.
        for (size_t other = 0; other < backend->displays.size(); ++other) {
            const std::string clash = qvpDisplayEntriesClash(backend->displays[other], other + 1, d, index);
            if (!clash.empty()) return fail(clash);
        }
        backend->displays.push_back(std::move(d));
    }
    return backend;
}

// Numbers run from 1 without gaps: a null panel is skipped and uses up no number, so {p, null, q}
// gives displays 1 and 2. Placement is left to Add, which sets them side by side with the first as
// main.
std::shared_ptr<qvpDisplayBackend> qvpMakeSimulatedDisplays(const std::vector<std::shared_ptr<qvpSimPanel>>& panels) {
    auto backend = std::make_shared<qvpSimulatedDisplays>();
    qvpDisplayID id = 1;
    for (const auto& p : panels)
        if (p) backend->Add(id++, p);
    return backend;
}

// The class is local to this source, so callers hold the base type. For another kind of backend
// the cast gives null and the answer is false, as in the functions below.
bool qvpSimulatedDisplaysAdd(qvpDisplayBackend& backend, qvpDisplayID id, std::shared_ptr<qvpSimPanel> panel) {
    auto* sim = dynamic_cast<qvpSimulatedDisplays*>(&backend);
    return sim && sim->Add(id, std::move(panel));
}

// Makes the brightness parameter appear or vanish on a display that has a panel; the panel's
// brightness itself is not touched.
bool qvpSimulatedDisplaysBrightnessParameter(qvpDisplayBackend& backend, qvpDisplayID id, bool present) {
    auto* sim = dynamic_cast<qvpSimulatedDisplays*>(&backend);
    if (!sim) return false;
    std::lock_guard<std::recursive_mutex> lock(sim->mutex);
    auto* d = sim->Get(id);
    if (!d || !d->panel) return false;
    d->brightnessParameter = present;
    return true;
}

// Holds for all displays of the backend at once. Profiles assigned earlier stay and can still be
// read.
bool qvpSimulatedDisplaysRefuseProfiles(qvpDisplayBackend& backend, bool refuse) {
    auto* sim = dynamic_cast<qvpSimulatedDisplays*>(&backend);
    if (!sim) return false;
    std::lock_guard<std::recursive_mutex> lock(sim->mutex);
    sim->refuseProfiles = refuse;
    return true;
}

// Sets how far the captured patch differs from the one asked for, in 8-bit steps per channel. The
// stored patch is unchanged, and the shift stays through later patches until set again. Capture
// holds the sum to 0..255, so any int is accepted here as long as the sum fits a long.
bool qvpSimulatedDisplaysPatchShift(qvpDisplayBackend& backend, qvpDisplayID id, int red, int green, int blue) {
    auto* sim = dynamic_cast<qvpSimulatedDisplays*>(&backend);
    if (!sim) return false;
    std::lock_guard<std::recursive_mutex> lock(sim->mutex);
    auto* d = sim->Get(id);
    if (!d) return false;
    d->patchShift[0] = red;
    d->patchShift[1] = green;
    d->patchShift[2] = blue;
    return true;
}

bool qvpSimulatedDisplaysRemove(qvpDisplayBackend& backend, qvpDisplayID id) {
    auto* sim = dynamic_cast<qvpSimulatedDisplays*>(&backend);
    return sim && sim->Remove(id);
}

// Reads the connectors under sysRoot once and lays them out as a desktop. A root that cannot be
// opened gives a backend with no displays, not an error. Null assignments are allowed; they are
// made when a profile is first asked for.
std::shared_ptr<qvpDisplayBackend> qvpMakeLinuxDisplays(const std::string& sysRoot,
                                                        std::shared_ptr<qvpProfileAssignments> assignments) {
    auto backend = std::make_shared<qvpLinuxDisplays>();
    backend->assignments = std::move(assignments);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(sysRoot.c_str())) {
        while (struct dirent* e = ::readdir(dir)) {
            std::string n = e->d_name;
            // Connectors carry a dash, as in "card0-HDMI-A-1"; the card's own folder "card0" does
            // not and is passed over.
            if (n.rfind("card", 0) == 0 && n.find('-') != std::string::npos) names.push_back(n);
        }
        ::closedir(dir);
    }
    // readdir gives no fixed order. Sorting makes display numbers, the main display and the index
    // used for profile assignments the same from run to run for the same connectors.
    std::sort(names.begin(), names.end());
    double x = 0;
    for (const std::string& n : names) {
        qvpLinuxConnector c;
        c.folder = sysRoot + "/" + n;
        std::vector<uint8_t> status;
        if (!qvpReadWholeFile(c.folder + "/status", status)) continue;
        // Compared at the start of the text, so the newline after "connected" does no harm and
        // "disconnected" is not taken for it.
        if (std::string(status.begin(), status.end()).rfind("connected", 0) != 0) continue;
        // 128 bytes is one EDID base block, so the fixed offsets used below, up to 68, lie inside
        // the data.
        if (!qvpReadWholeFile(c.folder + "/edid", c.edid) || c.edid.size() < 128) continue;
        const uint8_t* b = c.edid.data();
        // Preferred timing: the first detailed descriptor with a pixel clock.
        if (b[54] | b[55]) {
            // Sizes are 12 bits: a low byte plus four high bits in a shared byte. For 1920
            // (0x780), byte 56 is 0x80 and the upper half of byte 58 is 7: 0x70 << 4 = 0x700, and
            // together 0x780.
            c.width = b[56] | ((b[58] & 0xF0) << 4);
            c.height = b[59] | ((b[61] & 0xF0) << 4);
            // Byte 68 holds the high bits of both sizes, the width's in its upper half and the
            // height's in its lower. With 0x21 there, 0x0F and 0x28 give 0x20F = 527 mm and 0x128
            // = 296 mm.
            c.widthMm = b[66] | ((b[68] & 0xF0) << 4);
            c.heightMm = b[67] | ((b[68] & 0x0F) << 8);
        }
        // Falls back to the block's general size, given in whole centimetres: 60 becomes 600 mm.
        // If that is 0 too, InfoDictionary leaves the size out.
        if (c.widthMm == 0 || c.heightMm == 0) {
            c.widthMm = b[21] * 10;
            c.heightMm = b[22] * 10;
        }
        // An internal panel's backlight is a device folder of its connector.
        if (DIR* sub = ::opendir(c.folder.c_str())) {
            std::vector<std::string> devices;
            while (struct dirent* e = ::readdir(sub)) {
                std::string d = e->d_name;
                struct stat st;
                // A folder counts as a backlight when it holds a "max_brightness" file, whatever
                // its name.
                if (d != "." && d != ".." && ::stat((c.folder + "/" + d + "/max_brightness").c_str(), &st) == 0)
                    devices.push_back(c.folder + "/" + d);
            }
            ::closedir(sub);
            // Sorted so that, with more than one backlight, the same one is picked on each run.
            std::sort(devices.begin(), devices.end());
            if (!devices.empty()) c.backlight = devices.front();
        }
        // Connectors stand left to right at y = 0 in name order. One without a timing has no
        // width, so it covers no point and the next starts at the same x.
        c.bounds = {x, 0, static_cast<double>(c.width), static_cast<double>(c.height)};
        x += c.width;
        backend->connectors.push_back(std::move(c));
    }
    return backend;
}
