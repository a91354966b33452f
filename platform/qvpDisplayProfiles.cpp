#include "qvpDisplayProfiles.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "ProfileBuilders/qvRGBDisplayProfileBuilder.h"
#include "System/qvMemoryStream.h"
#include "System/qvProgressFunction.h"
#include "qvpPaths.h"
#include "qvpPlist.h"

// Last: Xlib defines plain names (None, Status, ...) as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Profiles larger than this are no display profiles worth keeping.
constexpr size_t kProfileBytesLimit = 64u << 20;

// The text of a descriptor (13 bytes, ended by a line feed, space padded).
std::string qvpDescriptorText(const uint8_t* text) {
    std::string s;
    for (int i = 0; i < 13 && text[i] != 0x0A; ++i) s.push_back(static_cast<char>(text[i]));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string qvpHex(const std::vector<uint8_t>& bytes) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_MD5);
    g_checksum_update(sum, bytes.data(), static_cast<gssize>(bytes.size()));
    std::string hex = g_checksum_get_string(sum);
    g_checksum_free(sum);
    return hex;
}

bool qvpReadProfile(const std::string& path, std::vector<uint8_t>& bytes) {
    return qvpReadWholeFile(path, bytes) && bytes.size() >= 128 && bytes.size() <= kProfileBytesLimit;
}

// Solves m * a = w for a 3x3 matrix given by columns; false when singular.
bool qvpSolve3(const double m[3][3], const double w[3], double a[3]) {
    auto det = [](const double c0[3], const double c1[3], const double c2[3]) {
        return c0[0] * (c1[1] * c2[2] - c1[2] * c2[1]) - c1[0] * (c0[1] * c2[2] - c0[2] * c2[1]) +
               c2[0] * (c0[1] * c1[2] - c0[2] * c1[1]);
    };
    const double d = det(m[0], m[1], m[2]);
    if (!(std::fabs(d) > 1e-12)) return false;
    a[0] = det(w, m[1], m[2]) / d;
    a[1] = det(m[0], w, m[2]) / d;
    a[2] = det(m[0], m[1], w) / d;
    return true;
}

// Bradford adaptation of an XYZ from a white to D50.
void qvpAdaptToD50(const double white[3], const double in[3], double out[3]) {
    static const double B[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    static const double Bi[3][3] = {{0.9869929, -0.1470543, 0.1599627},
                                    {0.4323053, 0.5183603, 0.0492912},
                                    {-0.0085287, 0.0400428, 0.9684867}};
    const double d50[3] = {0.9642, 1.0, 0.8249};
    double ws[3], ds[3], c[3];
    for (int i = 0; i < 3; ++i) {
        ws[i] = B[i][0] * white[0] + B[i][1] * white[1] + B[i][2] * white[2];
        ds[i] = B[i][0] * d50[0] + B[i][1] * d50[1] + B[i][2] * d50[2];
        c[i] = (B[i][0] * in[0] + B[i][1] * in[1] + B[i][2] * in[2]) * ds[i] / ws[i];
    }
    for (int i = 0; i < 3; ++i) out[i] = Bi[i][0] * c[0] + Bi[i][1] * c[1] + Bi[i][2] * c[2];
}

// ---- the record file ----

class qvpRecordStore : public qvpProfileAssignments {
public:
    explicit qvpRecordStore(std::string file) : file_(std::move(file)) {}
    std::string Kind() const override { return "record"; }
    static std::string Key(const qvpEDIDIdentity& d, uint32_t index) {
        return d.maker + "-" + std::to_string(d.productCode) + "-" + std::to_string(d.serialNumber) + "-" + d.name +
               "-" + d.serial + "-" + std::to_string(index);
    }
    bool Get(const qvpEDIDIdentity& d, uint32_t index, std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        qvpPlist root;
        if (!qvpPlistReadFile(file_, root) || !root.IsDictionary()) return false;
        const qvpPlist* v = root.Find(Key(d, index));
        if (!v || !v->IsString() || v->GetString().empty()) return false;
        path = v->GetString();
        return true;
    }
    bool Set(const qvpEDIDIdentity& d, uint32_t index, const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        qvpPlist root;
        if (!qvpPlistReadFile(file_, root) || !root.IsDictionary()) root = qvpPlist::MakeDictionary();
        if (path.empty()) root.GetDictionary().erase(Key(d, index));
        else root.Set(Key(d, index), qvpPlist::String(path));
        const size_t slash = file_.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !qvpMakeFolders(file_.substr(0, slash))) return false;
        return qvpWriteFileAtomic(file_, qvpPlistToXML(root));
    }

private:
    std::string file_;
    std::mutex mutex_;
};

// ---- colord over D-Bus ----

constexpr const char* kColordName = "org.freedesktop.ColorManager";
constexpr const char* kColordPath = "/org/freedesktop/ColorManager";
constexpr int kColordTimeoutMs = 5000;

class qvpColordStore : public qvpProfileAssignments {
public:
    explicit qvpColordStore(GDBusConnection* bus) : bus_(bus) {}
    ~qvpColordStore() override { g_object_unref(bus_); }
    std::string Kind() const override { return "colord"; }

    // A call whose reply is handed back (null on an error).
    GVariant* Call(const char* path, const char* interface, const char* method, GVariant* args,
                   const GVariantType* reply, GUnixFDList* fds = nullptr) {
        GError* error = nullptr;
        GVariant* result = g_dbus_connection_call_with_unix_fd_list_sync(
            bus_, kColordName, path, interface, method, args, reply, G_DBUS_CALL_FLAGS_NONE, kColordTimeoutMs, fds,
            nullptr, nullptr, &error);
        if (error) g_error_free(error);
        return result;
    }
    GVariant* Property(const char* path, const char* interface, const char* name) {
        GVariant* reply = Call(path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name),
                               G_VARIANT_TYPE("(v)"));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
    static std::string PathOf(GVariant* reply) {
        if (!reply) return std::string();
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        std::string out = path ? path : "";
        g_variant_unref(reply);
        return out;
    }
    static std::string DeviceId(const qvpEDIDIdentity& d) {
        return "xrandr-" + d.maker + "-" + d.name + "-" + (d.serial.empty() ? std::to_string(d.serialNumber) : d.serial);
    }

    // The display's device: the one a desktop made for it (same model and
    // serial), else one made here.
    std::string Device(const qvpEDIDIdentity& d, bool make) {
        std::string found = PathOf(Call(kColordPath, kColordName, "FindDeviceById", g_variant_new("(s)", DeviceId(d).c_str()),
                                        G_VARIANT_TYPE("(o)")));
        if (!found.empty()) return found;
        if (GVariant* list = Call(kColordPath, kColordName, "GetDevicesByKind", g_variant_new("(s)", "display"),
                                  G_VARIANT_TYPE("(ao)"))) {
            GVariantIter* iter = nullptr;
            const gchar* path = nullptr;
            g_variant_get(list, "(ao)", &iter);
            while (found.empty() && g_variant_iter_next(iter, "&o", &path)) {
                GVariant* model = Property(path, "org.freedesktop.ColorManager.Device", "Model");
                GVariant* serial = Property(path, "org.freedesktop.ColorManager.Device", "Serial");
                if (model && serial && d.name == g_variant_get_string(model, nullptr) &&
                    d.serial == g_variant_get_string(serial, nullptr))
                    found = path;
                if (model) g_variant_unref(model);
                if (serial) g_variant_unref(serial);
            }
            g_variant_iter_free(iter);
            g_variant_unref(list);
        }
        if (!found.empty() || !make) return found;
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&props, "{ss}", "Kind", "display");
        g_variant_builder_add(&props, "{ss}", "Mode", "physical");
        g_variant_builder_add(&props, "{ss}", "Colorspace", "rgb");
        g_variant_builder_add(&props, "{ss}", "Vendor", d.maker.c_str());
        g_variant_builder_add(&props, "{ss}", "Model", d.name.c_str());
        g_variant_builder_add(&props, "{ss}", "Serial", d.serial.c_str());
        return PathOf(Call(kColordPath, kColordName, "CreateDevice",
                           g_variant_new("(ssa{ss})", DeviceId(d).c_str(), "temp", &props), G_VARIANT_TYPE("(o)")));
    }

    // The profile object of a file, registered (with the file handed over
    // open, so that the daemon need not reach the user's folders) when
    // colord does not know it.
    std::string Profile(const std::string& file) {
        std::string found = PathOf(Call(kColordPath, kColordName, "FindProfileByFilename",
                                        g_variant_new("(s)", file.c_str()), G_VARIANT_TYPE("(o)")));
        if (!found.empty()) return found;
        std::vector<uint8_t> bytes;
        if (!qvpReadProfile(file, bytes)) return std::string();
        const std::string id = "icc-" + qvpHex(bytes);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::string();
        GUnixFDList* fds = g_unix_fd_list_new();
        const gint handle = g_unix_fd_list_append(fds, fd, nullptr);
        ::close(fd);
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&props, "{ss}", "Filename", file.c_str());
        found = PathOf(Call(kColordPath, kColordName, "CreateProfileWithFd",
                            g_variant_new("(ssha{ss})", id.c_str(), "temp", handle, &props), G_VARIANT_TYPE("(o)"),
                            fds));
        g_object_unref(fds);
        if (found.empty())  // the same bytes under another name
            found = PathOf(Call(kColordPath, kColordName, "FindProfileById", g_variant_new("(s)", id.c_str()),
                                G_VARIANT_TYPE("(o)")));
        return found;
    }

    std::vector<std::string> Profiles(const std::string& device) {
        std::vector<std::string> out;
        GVariant* list = Property(device.c_str(), "org.freedesktop.ColorManager.Device", "Profiles");
        if (!list) return out;
        GVariantIter iter;
        const gchar* path = nullptr;
        g_variant_iter_init(&iter, list);
        while (g_variant_iter_next(&iter, "&o", &path)) out.push_back(path);
        g_variant_unref(list);
        return out;
    }

    bool Get(const qvpEDIDIdentity& d, uint32_t, std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string device = Device(d, false);
        if (device.empty()) return false;
        const std::vector<std::string> profiles = Profiles(device);
        if (profiles.empty()) return false;
        GVariant* file = Property(profiles.front().c_str(), "org.freedesktop.ColorManager.Profile", "Filename");
        if (!file) return false;
        path = g_variant_get_string(file, nullptr);
        g_variant_unref(file);
        return !path.empty();
    }

    bool Set(const qvpEDIDIdentity& d, uint32_t, const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string device = Device(d, !path.empty());
        if (device.empty()) return path.empty();
        if (path.empty()) {
            // No assignment: the device keeps no profile.
            bool ok = true;
            for (const std::string& p : Profiles(device)) {
                GVariant* r = Call(device.c_str(), "org.freedesktop.ColorManager.Device", "RemoveProfile",
                                   g_variant_new("(o)", p.c_str()), nullptr);
                if (r) g_variant_unref(r);
                else ok = false;
            }
            return ok;
        }
        const std::string profile = Profile(path);
        if (profile.empty()) return false;
        std::vector<std::string> held = Profiles(device);
        if (std::find(held.begin(), held.end(), profile) == held.end()) {
            GVariant* r = Call(device.c_str(), "org.freedesktop.ColorManager.Device", "AddProfile",
                               g_variant_new("(so)", "hard", profile.c_str()), nullptr);
            if (!r) return false;
            g_variant_unref(r);
        }
        GVariant* r = Call(device.c_str(), "org.freedesktop.ColorManager.Device", "MakeProfileDefault",
                           g_variant_new("(o)", profile.c_str()), nullptr);
        if (!r) return false;
        g_variant_unref(r);
        held = Profiles(device);
        return !held.empty() && held.front() == profile;
    }

private:
    GDBusConnection* bus_;
    std::mutex mutex_;
};

// ---- the X root window ----

class qvpXStore : public qvpProfileAssignments {
public:
    qvpXStore(Display* x, std::unique_ptr<qvpProfileAssignments> paths) : x_(x), paths_(std::move(paths)) {}
    ~qvpXStore() override { XCloseDisplay(x_); }
    std::string Kind() const override { return "X"; }
    Atom AtomOf(uint32_t index) {
        const std::string name = index == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(index);
        return XInternAtom(x_, name.c_str(), False);
    }
    // The atom holds the profile's bytes; the path is the one last set with
    // those bytes, else a file of them in the cache folder.
    bool Get(const qvpEDIDIdentity& d, uint32_t index, std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_, DefaultRootWindow(x_), AtomOf(index), 0, long(kProfileBytesLimit / 4), False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
            return false;
        std::vector<uint8_t> bytes;
        const bool profile = qvpXAtomProfile(format, data, count, after, bytes);
        if (data) XFree(data);
        if (!profile) return false;
        std::vector<uint8_t> known;
        if (paths_->Get(d, index, path) && qvpReadWholeFile(path, known) && known == bytes) return true;
        path = qvpProfileCacheFolder() + "/x-" + qvpHex(bytes) + ".icc";
        return qvpMakeFolders(qvpProfileCacheFolder()) &&
               qvpWriteFileAtomic(path, std::string(bytes.begin(), bytes.end()));
    }
    bool Set(const qvpEDIDIdentity& d, uint32_t index, const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (path.empty()) {
            XDeleteProperty(x_, DefaultRootWindow(x_), AtomOf(index));
        } else {
            std::vector<uint8_t> bytes;
            if (!qvpReadProfile(path, bytes)) return false;
            XChangeProperty(x_, DefaultRootWindow(x_), AtomOf(index), XA_CARDINAL, 8, PropModeReplace, bytes.data(),
                            static_cast<int>(bytes.size()));
        }
        XSync(x_, False);
        return paths_->Set(d, index, path);
    }

private:
    Display* x_;
    std::unique_ptr<qvpProfileAssignments> paths_;
    std::mutex mutex_;
};

std::string qvpRecordFile() { return qvpHomePath("Library/Application Support/Solvane Zuvevur/DisplayProfiles.plist"); }

}  // namespace

bool qvpEDIDIdentityOf(const std::vector<uint8_t>& e, qvpEDIDIdentity& id) {
    static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (e.size() < 128 || std::memcmp(e.data(), header, 8) != 0) return false;
    uint8_t sum = 0;
    for (int i = 0; i < 128; ++i) sum = static_cast<uint8_t>(sum + e[i]);
    if (sum != 0) return false;
    const unsigned maker = (unsigned(e[8]) << 8) | e[9];
    id = qvpEDIDIdentity();
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (maker >> shift) & 0x1F;
        id.maker.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('@' + letter) : '?');
    }
    id.productCode = static_cast<uint16_t>(e[10] | (e[11] << 8));
    id.serialNumber = uint32_t(e[12]) | (uint32_t(e[13]) << 8) | (uint32_t(e[14]) << 16) | (uint32_t(e[15]) << 24);
    for (int at : {54, 72, 90, 108}) {
        if (e[at] || e[at + 1] || e[at + 2]) continue;
        if (e[at + 3] == 0xFC) id.name = qvpDescriptorText(&e[at + 5]);
        if (e[at + 3] == 0xFF) id.serial = qvpDescriptorText(&e[at + 5]);
    }
    return true;
}

bool qvpXAtomProfile(int format, const unsigned char* items, unsigned long count, unsigned long after,
                     std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!items || format != 8 || after != 0 || count < 128 || count > kProfileBytesLimit) return false;
    bytes.assign(items, items + count);
    return true;
}

std::string qvpProfileCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/') return std::string(cache) + "/qorvel/icc";
    return qvpHomePath(".cache/qorvel/icc");
}

bool qvpEDIDProfile(const std::vector<uint8_t>& e, std::string& path, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    qvpEDIDIdentity id;
    if (!qvpEDIDIdentityOf(e, id)) return fail("no EDID");
    // Chromaticities, 10 bits each: red, green, blue, white.
    double xy[8];
    const int low[8] = {e[25] >> 6, e[25] >> 4, e[25] >> 2, e[25], e[26] >> 6, e[26] >> 4, e[26] >> 2, e[26]};
    for (int i = 0; i < 8; ++i) xy[i] = (((e[27 + i] << 2) | (low[i] & 3))) / 1024.0;
    const double gamma = e[23] == 0xFF ? 2.2 : (e[23] + 100) / 100.0;
    for (int i = 0; i < 4; ++i)
        if (!(xy[2 * i + 1] > 0 && xy[2 * i] >= 0 && xy[2 * i] + xy[2 * i + 1] <= 1))
            return fail("the EDID's chromaticities are not usable");
    // The colorants whose sum is the white at Y = 1, adapted to D50.
    double m[3][3], w[3] = {xy[6] / xy[7], 1.0, (1 - xy[6] - xy[7]) / xy[7]}, a[3];
    for (int c = 0; c < 3; ++c) {
        const double x = xy[2 * c], y = xy[2 * c + 1];
        m[c][0] = x / y;
        m[c][1] = 1.0;
        m[c][2] = (1 - x - y) / y;
    }
    if (!qvpSolve3(m, w, a) || !(a[0] > 0 && a[1] > 0 && a[2] > 0))
        return fail("the EDID's primaries cannot make its white");
    std::vector<uint8_t> key(e.begin() + 8, e.begin() + 35);
    const std::string folder = qvpProfileCacheFolder();
    path = folder + "/edid-" + qvpHex(key) + ".icc";
    if (::access(path.c_str(), R_OK) == 0) return true;
    try {
        qvXYZ colorants[3];
        for (int c = 0; c < 3; ++c) {
            const double xyz[3] = {a[c] * m[c][0], a[c] * m[c][1], a[c] * m[c][2]};
            double d50[3];
            qvpAdaptToD50(w, xyz, d50);
            colorants[c] = qvXYZ(100 * d50[0], 100 * d50[1], 100 * d50[2]);
        }
        auto curve = [&] { return qvCountedPointer<qv1DFunction>(new qv1DParametricCurve(0, {gamma})); };
        qvCountedPointer<qvMatrixTRCForwardModel> model(new qvMatrixTRCForwardModel());
        model->SetColorants(qvD50White, qvD50White, colorants[0], curve(), colorants[1], curve(), colorants[2],
                            curve(), false);
        qvRGBDisplayProfileBuilder builder;
        builder.m_Description = (id.name.empty() ? id.maker : id.name) + " (EDID)";
        builder.SetForwardModel(model);
        qvICCProfilePtr profile = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        profile->Save(stream);
        std::string bytes(stream->GetLength(), '\0');
        stream->SetPosition(0);
        stream->Read(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
        if (!qvpMakeFolders(folder) || !qvpWriteFileAtomic(path, bytes)) return fail("cannot write " + path);
    } catch (...) {
        return fail("the EDID profile cannot be made");
    }
    return true;
}

std::unique_ptr<qvpProfileAssignments> qvpColordAssignments() {
    GError* error = nullptr;
    // A connection of our own, so that nothing of it outlives this object.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        g_error_free(error);
        return nullptr;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        g_error_free(error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    auto colord = std::make_unique<qvpColordStore>(bus);
    // colord answers, or is started by the bus for this call.
    GVariant* version = colord->Property(kColordPath, kColordName, "DaemonVersion");
    if (!version) return nullptr;
    g_variant_unref(version);
    return colord;
}

std::unique_ptr<qvpProfileAssignments> qvpXAssignments() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* x = XOpenDisplay(name);
    if (!x) return nullptr;
    return std::make_unique<qvpXStore>(x, qvpRecordAssignments(qvpRecordFile()));
}

std::unique_ptr<qvpProfileAssignments> qvpRecordAssignments(const std::string& file) {
    return std::make_unique<qvpRecordStore>(file);
}

std::unique_ptr<qvpProfileAssignments> qvpDefaultAssignments() {
    if (auto colord = qvpColordAssignments()) return colord;
    if (auto x = qvpXAssignments()) return x;
    return qvpRecordAssignments(qvpRecordFile());
}
