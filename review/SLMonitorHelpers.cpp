/*
 * Reads monitor identity from the EDID in a display's info dictionary and binds the SLXUtils
 * functions at run time. The display queries fetch and parse the EDID afresh through
 * SLHelpersInfo, falling back to fixed texts or zero when it cannot be read. sharedSLXUtilAccess
 * tries once to load the library, and Monitor asks for it only when the monitor is calibrated. The
 * library handle and the function addresses are kept in file-wide globals.
 */
#include "SLMonitorHelpers.h"

#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

#include "SLReviewLog.h"
#include "qvpPaths.h"
#include "qvpSystemLog.h"

namespace {

// Vendor, product, serial and name of an EDID base block.
bool SLHelpersEdid(const std::vector<uint8_t>& e, uint64_t& vendor, uint64_t& product, uint32_t& serial,
                   std::string& name) {
    static const uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    // Rejected before any output is written, so callers keep the values they started with.
    if (e.size() < 128 || !std::equal(header, header + 8, e.begin())) return false;
    // The vendor is big-endian while product and serial are little-endian: bytes 0x12 0x34 read as
    // 0x1234 for the vendor but 0x3412 for the product.
    vendor = (uint64_t(e[8]) << 8) | e[9];
    product = uint64_t(e[10]) | (uint64_t(e[11]) << 8);
    serial = uint32_t(e[12]) | (uint32_t(e[13]) << 8) | (uint32_t(e[14]) << 16) | (uint32_t(e[15]) << 24);
    name.clear();
    // Visits the four 18-byte descriptors at 54, 72, 90 and 108. Two zero bytes mark one that is
    // not a timing, and tag 0xFC marks the name: up to 13 characters, ended by a line feed and
    // padded with spaces.
    for (size_t d = 54; d + 18 <= 126; d += 18) {
        if (e[d] == 0 && e[d + 1] == 0 && e[d + 3] == 0xFC) {
            for (size_t i = 5; i < 18 && e[d + i] != 0x0A; ++i) name.push_back(char(e[d + i]));
            while (!name.empty() && name.back() == ' ') name.pop_back();
        }
    }
    return true;
}

bool SLHelpersInfo(qvpDisplayID display, uint64_t& vendor, uint64_t& product, uint32_t& serial, std::string& name) {
    auto d = qvpDisplays();
    qvpPlist info;
    if (!d || !d->InfoDictionary(display, info)) return false;
    const qvpPlist* edid = info.Find("IODisplayEDID");
    if (!edid || edid->GetType() != qvpPlistType::Data) return false;
    return SLHelpersEdid(edid->GetData(), vendor, product, serial, name);
}

void* g_SLXUtilsBundle = nullptr;
// A function that was not found is stored as null, so an entry's presence does not mean it can be
// called.
std::map<std::string, void*> g_SLXUtilsFunctions;

}  // namespace

std::string SLDisplayName(qvpDisplayID display) {
    uint64_t vendor = 0, product = 0;
    uint32_t serial = 0;
    std::string name;
    // The two fallbacks differ: "Unknown displayID" means no readable EDID, "Unknown" an EDID
    // without a name.
    if (!SLHelpersInfo(display, vendor, product, serial, name)) return "Unknown displayID";
    return name.empty() ? "Unknown" : name;
}

std::string MonitorAccess::getMonitorName() {
    auto d = qvpDisplays();
    std::vector<qvpDisplayID> ids;
    if (d && d->ActiveDisplays(32, ids) == qvpDisplayOK)
        for (qvpDisplayID id : ids)
            if (d->IsMain(id)) return SLDisplayName(id);
    return "Unknown displayID";
}

// Gives the EDID's 32-bit serial number in decimal, or "0" when the EDID cannot be read, and
// writes a system log line on each call.
std::string MonitorAccess::getSerialString(qvpDisplayID display) {
    uint64_t vendor = 0, product = 0;
    uint32_t serial = 0;
    std::string name;
    SLHelpersInfo(display, vendor, product, serial, name);
    std::string text = std::to_string(serial);
    qvpSystemLog("Monitor Serial String is:" + text);
    return text;
}

void MonitorAccess::getMonitorsData() {
    monitorsData.clear();
    auto d = qvpDisplays();
    std::vector<qvpDisplayID> ids;
    if (!d || d->ActiveDisplays(32, ids) != qvpDisplayOK) return;
    for (qvpDisplayID id : ids) {
        MonitorData m;
        uint32_t serial = 0;
        std::string name;
        // Only the vendor and model are kept from this call; the name and serial come from the
        // calls below, which supply the fallback texts.
        SLHelpersInfo(id, m.vendorID, m.modelNumber, serial, name);
        m.monitorName = SLDisplayName(id);
        m.serialString = getSerialString(id);
        qvpPlist info;
        qvpDisplayBounds b;
        if (d->InfoDictionary(id, info) && d->Bounds(id, b)) {
            const qvpPlist* w = info.Find("DisplayHorizontalImageSize");
            const qvpPlist* h = info.Find("DisplayVerticalImageSize");
            // Both sizes must be positive because they are divisors. With 25.4 mm to the inch, a
            // width of 1920 over 508 mm gives 96 per inch.
            if (w && h && w->GetInteger() > 0 && h->GetInteger() > 0) {
                m.resolutionWidth = b.width * 25.4 / double(w->GetInteger());
                m.resolutionHeight = b.height * 25.4 / double(h->GetInteger());
            }
        }
        monitorsData.push_back(m);
    }
}

std::string SLXUtilAccess::FrameworkPath() { return qvpSystemPath("Library/Frameworks/SLXUtils.framework"); }

const std::vector<std::string>& SLXUtilAccess::FunctionNames() {
    static const std::vector<std::string> names = {"slxSupportsUniformity", "slxCreateUniformity", "slxRelease",
                                                   "slxUniformityApply", "slxUniformityApplyWithSrcAndDest",
                                                   "slxCreateMonitor", "slxGetApplyUniformity",
                                                   "slxUniformityGetApplyTestPattern"};
    return names;
}

bool SLXUtilAccess::initLibrary(const std::string& path) {
    SLLogf(0, "initlibrary start %s Library", path.c_str());
    std::string binary = path;
    struct stat st;
    // A framework directory is resolved to the binary inside it; any other path goes to dlopen
    // unchanged.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) binary = path + "/SLXUtils";
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_NODELETE
    // keeps the stored addresses valid for the life of the process.
    void* bundle = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!bundle) {
        SLLogf(2, "Error - Could not load %s Library", path.c_str());
        return false;
    }
    g_SLXUtilsBundle = bundle;
    bool success = true;
    for (const std::string& name : FunctionNames()) {
        void* f = ::dlsym(bundle, name.c_str());
        if (!f) {
            SLLogf(2, "Error - Could not load %s function", name.c_str());
            // The loop goes on after a miss, so the log names every missing function.
            success = false;
        }
        g_SLXUtilsFunctions[name] = f;
    }
    if (success) SLLogf(0, "Successfully loaded %s Library", path.c_str());
    return success;
}

SLXUtilAccess* SLXUtilAccess::sharedSLXUtilAccess() {
    static std::once_flag once;
    static SLXUtilAccess* shared = nullptr;
    // A load that returns false is not tried again: later calls keep returning null. The object is
    // never deleted, so callers may hold the pointer but do not own it.
    std::call_once(once, [] {
        if (initLibrary(FrameworkPath())) shared = new SLXUtilAccess();
    });
    return shared;
}

std::unique_ptr<Monitor> Monitor::initWithMonitorInfo(const SLXMonitorInfo* info) {
    if (!info) {
        qvpSystemLog("Monitor - MonInfo is null");
        return nullptr;
    }
    auto m = std::make_unique<Monitor>();
    m->identifier = info->mon_identifier;
    m->monitorProfileAbsolutePath = info->profile_path;
    // Only the value 1 counts as calibrated; other nonzero values do not.
    m->calibrated = info->calibrated == 1;
    // The uniformity functions are not provided: the shared binding is none.
    if (m->calibrated) m->uniformityTransformer = SLXUtilAccess::sharedSLXUtilAccess();
    return m;
}
