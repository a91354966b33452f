#include "SLXAccess.h"

#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

#include "SLReviewLog.h"
#include "qvpPaths.h"
#include "qvpPlist.h"
#include "qvpSystemLog.h"

namespace {

std::string SLXAccessText(const uint8_t* field, size_t width, const char* placeholder) {
    size_t n = 0;
    while (n < width && field[n] != 0) ++n;
    if (n == 0) return placeholder;
    return std::string(reinterpret_cast<const char*>(field), n);
}

template <class T>
T SLXAccessRead(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

SLXMonitorInfo SLXMonitorInfo::FromRecord(const uint8_t* r) {
    SLXMonitorInfo m;
    m.mon_identifier = SLXAccessText(r + 0, 32, "EmptyMonitorIdentifier");
    m.profile_name = SLXAccessText(r + 64, 64, "EmptyProfileName");
    m.profile_path = SLXAccessText(r + 128, 512, "EmptyProfilePath");
    m.top = SLXAccessRead<int16_t>(r + 640);
    m.left = SLXAccessRead<int16_t>(r + 642);
    int16_t bottom = SLXAccessRead<int16_t>(r + 644);
    int16_t right = SLXAccessRead<int16_t>(r + 646);
    m.global_bounds.x = m.left;
    m.global_bounds.y = m.top;
    m.global_bounds.width = double(right) - double(m.left);
    m.global_bounds.height = double(bottom) - double(m.top);
    m.bits_per_pixel = SLXAccessRead<int32_t>(r + 648);
    m.calibrated = SLXAccessRead<int32_t>(r + 680);
    m.calibrated_seconds_remaining = SLXAccessRead<uint64_t>(r + 688);
    return m;
}

std::string SLXAccess::FrameworkPath() { return qvpSystemPath("Library/Frameworks/SLXMonInfo.framework"); }

SLXAccess& SLXAccess::shareSLXAccess() {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    static SLXAccess* shared = new SLXAccess(FrameworkPath());  // lives as long as the process
    return *shared;
}

SLXAccess::SLXAccess(const std::string& path) {
    std::string binary = path;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string base = path.substr(path.find_last_of('/') + 1);
        if (base.size() > 10 && base.compare(base.size() - 10, 10, ".framework") == 0) base.resize(base.size() - 10);
        binary = path + "/" + base;
    }
    bundle_ = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!bundle_) {
        SLLogf(2, "Error - Could not load %s Library", path.c_str());
        return;
    }
    hasSLX_ = reinterpret_cast<int32_t (*)()>(::dlsym(bundle_, "HasSLX"));
    if (!hasSLX_) {
        SLLogf(2, "Error - Could not load HasSL Function");
        return;
    }
    monitors_ = reinterpret_cast<int32_t (*)(MonitorInfo9_t*, int32_t)>(::dlsym(bundle_, "GetSLXMonitorsInfo9"));
    lightSource_ = reinterpret_cast<int32_t (*)()>(::dlsym(bundle_, "GetLightSource"));
    if (!monitors_)
        SLLogf(2, "Error - Could not load GetSLXMonitorsInfo function");
    else
        SLLogf(0, "Successfully loaded %s Library", path.c_str());
}

SLXAccess::~SLXAccess() {
    if (bundle_) ::dlclose(bundle_);
}

int32_t SLXAccess::HasSLX() {
    if (!hasSLX_) {
        qvpSystemLog("Error - Can't find HasSL() function");
        return 0;
    }
    return hasSLX_();
}

int32_t SLXAccess::GetLightSource() {
    if (!lightSource_) {
        qvpSystemLog("Error - Can't find GetLightSource() function");
        return -1;
    }
    return lightSource_();
}

int32_t SLXAccess::GetSLXMonitorsInfo(std::vector<SLXMonitorInfo>* array, int32_t limit) {
    if (!monitors_) {
        qvpSystemLog("Error - Can't find GetSLXMonitorsInfo() function");
        return -1;
    }
    if (limit < 1 || !array) return monitors_(nullptr, 16);
    std::vector<MonitorInfo9_t> buffer(static_cast<size_t>(limit));
    std::memset(buffer.data(), 0, buffer.size() * sizeof(MonitorInfo9_t));
    int32_t n = monitors_(buffer.data(), limit);
    int32_t copy = n < limit ? n : limit;
    for (int32_t i = 0; i < copy; ++i)
        array->push_back(SLXMonitorInfo::FromRecord(reinterpret_cast<const uint8_t*>(&buffer[size_t(i)])));
    return n < 1 ? 0 : n;
}

std::optional<std::string> SLXAccess::GetSLVersionString() {
    std::string path = qvpSystemPath("Library/Application Support/Tarvo HNL/Solvane Zuvevur/InstallVer.plist");
    std::vector<uint8_t> bytes;
    qvpPlist root;
    if (!qvpReadWholeFile(path, bytes) ||
        !qvpPlistParse(bytes.data(), bytes.size(), root, nullptr, nullptr, qvpPlistRoot::Dictionary))
        return std::nullopt;
    const qvpPlist* v = root.Find("CFBundleVersion");
    if (!v || !v->IsString()) return std::nullopt;
    qvpSystemLog("SL Version Number " + v->GetString());
    return v->GetString();
}

int SLVersionNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    long long v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 1000000; ++i) {
        v = v * 10 + (text[i] - '0');
        any = true;
    }
    return any ? static_cast<int>(v) : 0;
}
