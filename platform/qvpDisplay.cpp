#include "qvpDisplay.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex& qvpDisplayMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<qvpDisplayBackend>& qvpDisplayCurrent() {
    static std::shared_ptr<qvpDisplayBackend> backend;
    return backend;
}

int64_t qvpDisplayInt(const qvpPlist& dict, const char* key, int64_t fallback) {
    const qvpPlist* v = dict.Find(key);
    if (!v) return fallback;
    switch (v->GetType()) {
    case qvpPlistType::Integer: return v->GetInteger();
    case qvpPlistType::Real: return static_cast<int64_t>(v->GetReal());
    case qvpPlistType::Boolean: return v->GetBoolean() ? 1 : 0;
    default: return fallback;
    }
}

double qvpDisplayReal(const qvpPlist& dict, const char* key, double fallback) {
    const qvpPlist* v = dict.Find(key);
    if (!v) return fallback;
    if (v->GetType() == qvpPlistType::Real) return v->GetReal();
    if (v->GetType() == qvpPlistType::Integer) return static_cast<double>(v->GetInteger());
    return fallback;
}

struct qvpSimulatedDisplay {
    qvpDisplayID id = 0;
    qvpDisplayBounds bounds;
    bool main = false;
    bool hasMode = false;
    qvpPlist mode;
    bool hasInfo = false;
    qvpPlist info;
    bool noService = false;
    uint32_t i2cCount = 1;
    int32_t i2cStatus = 0;
    std::string profile;
};

class qvpSimulatedDisplays : public qvpDisplayBackend {
public:
    std::vector<qvpSimulatedDisplay> displays;
    int32_t activeStatus = 0;

    const qvpSimulatedDisplay* Get(qvpDisplayID id) const {
        for (const auto& d : displays)
            if (d.id == id) return &d;
        return nullptr;
    }
    int32_t ActiveDisplays(uint32_t max, std::vector<qvpDisplayID>& out) override {
        out.clear();
        if (activeStatus != 0) return activeStatus;
        for (const auto& d : displays) {
            if (out.size() >= max) break;
            out.push_back(d.id);
        }
        return qvpDisplayOK;
    }
    bool Bounds(qvpDisplayID id, qvpDisplayBounds& b) override {
        const auto* d = Get(id);
        if (!d) return false;
        b = d->bounds;
        return true;
    }
    bool IsMain(qvpDisplayID id) override {
        const auto* d = Get(id);
        return d && d->main;
    }
    bool CurrentMode(qvpDisplayID id, qvpPlist& mode) override {
        const auto* d = Get(id);
        if (!d || !d->hasMode) return false;
        mode = d->mode;
        return true;
    }
    bool HasService(qvpDisplayID id) override {
        const auto* d = Get(id);
        return d && !d->noService;
    }
    bool InfoDictionary(qvpDisplayID id, qvpPlist& info) override {
        const auto* d = Get(id);
        if (!d || d->noService || !d->hasInfo) return false;
        info = d->info;
        return true;
    }
    int32_t I2CInterfaceCount(qvpDisplayID id, uint32_t& count) override {
        const auto* d = Get(id);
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
        c.fd = -1;
        c.display = id;
        c.bus = bus;
        return qvpDisplayOK;
    }
    bool ProfilePath(qvpDisplayID id, std::string& path) override {
        const auto* d = Get(id);
        if (!d || d->profile.empty()) return false;
        path = d->profile;
        return true;
    }
};

struct qvpLinuxConnector {
    std::string folder;
    std::vector<uint8_t> edid;
    qvpDisplayBounds bounds;
    int32_t width = 0, height = 0;
    int32_t widthMm = 0, heightMm = 0;
};

class qvpLinuxDisplays : public qvpDisplayBackend {
public:
    std::vector<qvpLinuxConnector> connectors;

    const qvpLinuxConnector* Get(qvpDisplayID id) const {
        if (id == 0 || id > connectors.size()) return nullptr;
        return &connectors[id - 1];
    }
    int32_t ActiveDisplays(uint32_t max, std::vector<qvpDisplayID>& out) override {
        out.clear();
        for (uint32_t i = 0; i < connectors.size() && out.size() < max; ++i) out.push_back(i + 1);
        return qvpDisplayOK;
    }
    bool Bounds(qvpDisplayID id, qvpDisplayBounds& b) override {
        const auto* c = Get(id);
        if (!c) return false;
        b = c->bounds;
        return true;
    }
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
    bool InfoDictionary(qvpDisplayID id, qvpPlist& info) override {
        const auto* c = Get(id);
        if (!c) return false;
        info = qvpPlist::MakeDictionary();
        info.Set("IODisplayEDID", qvpPlist::Data(c->edid));
        if (c->widthMm > 0) info.Set("DisplayHorizontalImageSize", qvpPlist::Integer(c->widthMm));
        if (c->heightMm > 0) info.Set("DisplayVerticalImageSize", qvpPlist::Integer(c->heightMm));
        return true;
    }
    std::string DdcDevice(const qvpLinuxConnector& c) const {
        char target[4096];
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
        count = DdcDevice(*c).empty() ? 0 : 1;
        return qvpDisplayOK;
    }
    int32_t I2COpen(qvpDisplayID id, uint32_t bus, qvpI2CConnection& conn) override {
        const auto* c = Get(id);
        if (!c) return qvpDisplayNoService;
        std::string dev = DdcDevice(*c);
        if (bus != 0 || dev.empty()) return qvpDisplayFailure;
        int fd = ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return errno ? errno : qvpDisplayFailure;
        conn.fd = fd;
        conn.display = id;
        conn.bus = bus;
        return qvpDisplayOK;
    }
    bool ProfilePath(qvpDisplayID, std::string&) override { return false; }
};

}  // namespace

int32_t qvpDisplayBackend::DisplaysWithPoint(double x, double y, uint32_t max, std::vector<qvpDisplayID>& out) {
    std::vector<qvpDisplayID> all;
    int32_t status = ActiveDisplays(64, all);
    out.clear();
    if (status != 0) return status;
    for (qvpDisplayID id : all) {
        qvpDisplayBounds b;
        if (!Bounds(id, b)) continue;
        if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height && out.size() < max) out.push_back(id);
    }
    return qvpDisplayOK;
}

void qvpDisplayBackend::I2CClose(qvpI2CConnection& connection) {
    if (connection.fd >= 0) ::close(connection.fd);
    connection.fd = -1;
}

std::shared_ptr<qvpDisplayBackend> qvpDisplays() {
    std::lock_guard<std::mutex> lock(qvpDisplayMutex());
    std::shared_ptr<qvpDisplayBackend>& current = qvpDisplayCurrent();
    if (!current) {
        const char* sim = std::getenv("QORVEL_DISPLAYS");
        if (sim && *sim) {
            std::string error;
            current = qvpLoadSimulatedDisplays(sim, &error);
            // A broken setup file leaves a backend without displays.
            if (!current) current = std::make_shared<qvpSimulatedDisplays>();
        } else {
            current = qvpMakeLinuxDisplays();
        }
    }
    return current;
}

void qvpSetDisplayBackend(std::shared_ptr<qvpDisplayBackend> backend) {
    std::lock_guard<std::mutex> lock(qvpDisplayMutex());
    qvpDisplayCurrent() = std::move(backend);
}

std::shared_ptr<qvpDisplayBackend> qvpLoadSimulatedDisplays(const std::string& path, std::string* error) {
    qvpPlist root;
    if (!qvpPlistReadFile(path, root, error)) return nullptr;
    const qvpPlist* list = root.Find("Displays");
    if (!list || !list->IsArray()) {
        if (error) *error = "no \"Displays\" array in " + path;
        return nullptr;
    }
    std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.find_last_of('/'));
    auto backend = std::make_shared<qvpSimulatedDisplays>();
    backend->activeStatus = static_cast<int32_t>(qvpDisplayInt(root, "ActiveStatus", 0));
    for (const qvpPlist& entry : list->GetArray()) {
        if (!entry.IsDictionary() || !entry.Find("ID")) {
            if (error) *error = "a display without \"ID\" in " + path;
            return nullptr;
        }
        qvpSimulatedDisplay d;
        d.id = static_cast<qvpDisplayID>(qvpDisplayInt(entry, "ID", 0));
        d.bounds.x = qvpDisplayReal(entry, "X", 0);
        d.bounds.y = qvpDisplayReal(entry, "Y", 0);
        d.bounds.width = qvpDisplayReal(entry, "Width", 0);
        d.bounds.height = qvpDisplayReal(entry, "Height", 0);
        d.main = qvpDisplayInt(entry, "Main", 0) != 0;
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
            std::vector<uint8_t> bytes;
            if (!qvpReadWholeFile(file, bytes)) {
                if (error) *error = "cannot read " + file;
                return nullptr;
            }
            d.hasInfo = true;
            d.info.Set("IODisplayEDID", qvpPlist::Data(bytes));
        }
        d.noService = qvpDisplayInt(entry, "NoService", 0) != 0;
        d.i2cCount = static_cast<uint32_t>(std::max<int64_t>(0, qvpDisplayInt(entry, "I2CInterfaces", 1)));
        d.i2cStatus = static_cast<int32_t>(qvpDisplayInt(entry, "I2CStatus", 0));
        if (const qvpPlist* p = entry.Find("Profile"); p && p->IsString()) d.profile = p->GetString();
        backend->displays.push_back(std::move(d));
    }
    return backend;
}

std::shared_ptr<qvpDisplayBackend> qvpMakeLinuxDisplays(const std::string& sysRoot) {
    auto backend = std::make_shared<qvpLinuxDisplays>();
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(sysRoot.c_str())) {
        while (struct dirent* e = ::readdir(dir)) {
            std::string n = e->d_name;
            if (n.rfind("card", 0) == 0 && n.find('-') != std::string::npos) names.push_back(n);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    double x = 0;
    for (const std::string& n : names) {
        qvpLinuxConnector c;
        c.folder = sysRoot + "/" + n;
        std::vector<uint8_t> status;
        if (!qvpReadWholeFile(c.folder + "/status", status)) continue;
        if (std::string(status.begin(), status.end()).rfind("connected", 0) != 0) continue;
        if (!qvpReadWholeFile(c.folder + "/edid", c.edid) || c.edid.size() < 128) continue;
        const uint8_t* b = c.edid.data();
        // Preferred timing: the first detailed descriptor with a pixel clock.
        if (b[54] | b[55]) {
            c.width = b[56] | ((b[58] & 0xF0) << 4);
            c.height = b[59] | ((b[61] & 0xF0) << 4);
            c.widthMm = b[66] | ((b[68] & 0xF0) << 4);
            c.heightMm = b[67] | ((b[68] & 0x0F) << 8);
        }
        if (c.widthMm == 0 || c.heightMm == 0) {
            c.widthMm = b[21] * 10;
            c.heightMm = b[22] * 10;
        }
        c.bounds = {x, 0, static_cast<double>(c.width), static_cast<double>(c.height)};
        x += c.width;
        backend->connectors.push_back(std::move(c));
    }
    return backend;
}
