/*
 * Keeps track of which ICC profile belongs to which display and can make a profile from a
 * display's EDID alone. A display is known by the identity parsed from its EDID, and three
 * interchangeable stores map that identity to a profile path: colord over the system bus,
 * properties of the X root window, and a property-list record file. The X store leans on a record
 * store to remember file names, because the window holds only bytes. The default choice tries
 * colord, then X, then the record. Profiles made from an EDID or recovered from X are written to
 * one cache folder under names hashed from their source bytes.
 */
#include "qvpDisplayProfiles.h"

#include <colord.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
    // Reads up to 13 bytes, so the caller must have that many behind the pointer. The bytes "AB
    // 12", 0x0A and padding give "AB 12"; a text that fills all 13 bytes has no line feed and ends
    // by the count.
    std::string s;
    for (int i = 0; i < 13 && text[i] != 0x0A; ++i) s.push_back(static_cast<char>(text[i]));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string qvpHex(const std::vector<uint8_t>& bytes) {
    // The digest only names files and profiles by their content. The string belongs to the
    // checksum object, so it is copied before that is freed.
    GChecksum* sum = g_checksum_new(G_CHECKSUM_MD5);
    g_checksum_update(sum, bytes.data(), static_cast<gssize>(bytes.size()));
    std::string hex = g_checksum_get_string(sum);
    g_checksum_free(sum);
    return hex;
}

bool qvpReadProfile(const std::string& path, std::vector<uint8_t>& bytes) {
    // An ICC header alone takes 128 bytes, so anything shorter cannot be a profile. On false,
    // bytes may still hold what was read.
    return qvpReadWholeFile(path, bytes) && bytes.size() >= 128 && bytes.size() <= kProfileBytesLimit;
}

// Solves m * a = w for a 3x3 matrix given by columns; false when singular.
bool qvpSolve3(const double m[3][3], const double w[3], double a[3]) {
    // Cramer's rule: each unknown is the determinant with its own column replaced by w, divided by
    // the determinant of the whole matrix.
    auto det = [](const double c0[3], const double c1[3], const double c2[3]) {
        return c0[0] * (c1[1] * c2[2] - c1[2] * c2[1]) - c1[0] * (c0[1] * c2[2] - c0[2] * c2[1]) +
               c2[0] * (c0[1] * c1[2] - c0[2] * c1[1]);
    };
    const double d = det(m[0], m[1], m[2]);
    // Written as a negated comparison so that a NaN determinant is refused too.
    if (!(std::fabs(d) > 1e-12)) return false;
    a[0] = det(w, m[1], m[2]) / d;
    a[1] = det(m[0], w, m[2]) / d;
    a[2] = det(m[0], m[1], w) / d;
    return true;
}

// Bradford adaptation of an XYZ from a white to D50.
void qvpAdaptToD50(const double white[3], const double in[3], double out[3]) {
    // B takes XYZ to cone responses and Bi is its rounded inverse; the two must be changed
    // together.
    static const double B[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    static const double Bi[3][3] = {{0.9869929, -0.1470543, 0.1599627},
                                    {0.4323053, 0.5183603, 0.0492912},
                                    {-0.0085287, 0.0400428, 0.9684867}};
    const double d50[3] = {0.9642, 1.0, 0.8249};
    double ws[3], ds[3], c[3];
    for (int i = 0; i < 3; ++i) {
        // Each cone response is scaled by D50's response over the white's. When the input is the
        // white itself, c equals ds and the result is D50 to within rounding. The white must give
        // non-zero responses, since ws is a divisor.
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
        // The key has to stay the same between runs, or earlier assignments are no longer found.
        // Maker ABC, product 0x1234, serial number 1, name "Panel", serial text "S1" and index 0
        // give "ABC-4660-1-Panel-S1-0".
        return d.maker + "-" + std::to_string(d.productCode) + "-" + std::to_string(d.serialNumber) + "-" + d.name +
               "-" + d.serial + "-" + std::to_string(index);
    }
    bool Get(const qvpEDIDIdentity& d, uint32_t index, std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        qvpPlist root;
        // A file that is missing or does not hold a dictionary means that nothing is assigned, not
        // an error to report.
        if (!qvpPlistReadFile(file_, root, nullptr, nullptr, qvpPlistRoot::Dictionary) || !root.IsDictionary())
            return false;
        const qvpPlist* v = root.Find(Key(d, index));
        if (!v || !v->IsString() || v->GetString().empty()) return false;
        path = v->GetString();
        return true;
    }
    bool Set(const qvpEDIDIdentity& d, uint32_t index, const std::string& path) override {
        // The lock spans the reading, the change and the writing, so two threads using this store
        // cannot drop each other's entry.
        std::lock_guard<std::mutex> lock(mutex_);
        qvpPlist root;
        if (!qvpPlistReadFile(file_, root, nullptr, nullptr, qvpPlistRoot::Dictionary) || !root.IsDictionary())
            root = qvpPlist::MakeDictionary();
        // An empty path takes the assignment away by erasing its key; Get then answers false for
        // this display.
        if (path.empty()) root.GetDictionary().erase(Key(d, index));
        else root.Set(Key(d, index), qvpPlist::String(path));
        // The folder may not exist before the first assignment. A bare file name or a file
        // directly under "/" has no folder to make.
        const size_t slash = file_.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !qvpMakeFolders(file_.substr(0, slash))) return false;
        std::string xml;
        return qvpPlistToXML(root, xml, nullptr) && qvpWriteFileAtomic(file_, xml);
    }

private:
    std::string file_;
    std::mutex mutex_;
};

// ---- colord, through its client library ----

// The product and serial texts a desktop gives a display: the EDID's
// descriptors, else its product code and serial number in hexadecimal.
std::string qvpColordModel(const qvpEDIDIdentity& d) {
    if (!d.name.empty()) return d.name;
    char text[16];
    // Zero-padded to four digits: product code 0x0A becomes "0x000a". These texts go into the
    // device id and the model comparison, so their form must match what the desktop writes.
    std::snprintf(text, sizeof text, "0x%04x", unsigned(d.productCode));
    return text;
}
std::string qvpColordSerial(const qvpEDIDIdentity& d) {
    if (!d.serial.empty()) return d.serial;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(d.serialNumber));
    return text;
}
// The maker's name, else its three-letter code.
std::string qvpColordVendor(const qvpEDIDIdentity& d) {
    // The vendor list may be missing or lack the code; the three letters then stand in for the
    // name.
    const std::string name = qvpPNPVendorName(d.maker);
    return name.empty() ? d.maker : name;
}


// Lets a unique_ptr own one GObject reference, so that early returns in the colord code release
// it.
struct qvpGObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using qvpGObjectPtr = std::unique_ptr<T, qvpGObjectUnref>;

// An error a call may leave; cleared when it goes.
struct qvpGError {
    // GLib wants an error pointer that is null on entry. Clearing it in out() lets one object
    // serve a whole run of calls, each dropping the error of the one before.
    GError* error = nullptr;
    ~qvpGError() { g_clear_error(&error); }
    GError** out() {
        g_clear_error(&error);
        return &error;
    }
};

// Assignments held by the colord daemon. Device finds or makes the display's device and Profile
// does the same for a file; Get and Set combine them under the mutex. Device and Profile take no
// lock themselves, which lets Set call Device twice.
class qvpColordStore : public qvpProfileAssignments {
public:
    // Takes over the caller's references to both objects; the destructor gives them back.
    qvpColordStore(GDBusConnection* bus, CdClient* client) : bus_(bus), client_(client) {}
    ~qvpColordStore() override {
        g_object_unref(client_);
        g_object_unref(bus_);
    }
    std::string Kind() const override { return "colord"; }

    // The display's device, connected: the one a desktop's colour daemon
    // made for it (found by the id it gives, qvpColordDeviceId), else a
    // display device of the same model and serial, else (when make) one
    // made here under the desktop's id.
    qvpGObjectPtr<CdDevice> Device(const qvpEDIDIdentity& d, bool make) {
        const std::string id = qvpColordDeviceId(d);
        qvpGError error;
        // Finding a device yields only a proxy; its model, serial and profiles can be read once it
        // is connected. A device that is found but cannot be connected is dropped, and the search
        // by model and serial goes on.
        qvpGObjectPtr<CdDevice> device(cd_client_find_device_sync(client_, id.c_str(), nullptr, error.out()));
        if (device && cd_device_connect_sync(device.get(), nullptr, error.out())) return device;
        device.reset();
        const std::string model = qvpColordModel(d), serial = qvpColordSerial(d);
        GPtrArray* displays = cd_client_get_devices_by_kind_sync(client_, CD_DEVICE_KIND_DISPLAY, nullptr, error.out());
        if (displays) {
            // Stops at the first match. A candidate that cannot be connected is passed over, since
            // its properties are not available to compare.
            for (guint i = 0; i < displays->len && !device; ++i) {
                CdDevice* candidate = CD_DEVICE(g_ptr_array_index(displays, i));
                if (!cd_device_connect_sync(candidate, nullptr, error.out())) continue;
                if (g_strcmp0(cd_device_get_model(candidate), model.c_str()) == 0 &&
                    g_strcmp0(cd_device_get_serial(candidate), serial.c_str()) == 0)
                    device.reset(CD_DEVICE(g_object_ref(candidate)));
            }
            // The match holds a reference of its own, taken above, so it outlives the array.
            g_ptr_array_unref(displays);
        }
        // Get passes make as false, so that merely asking for a profile never creates a device.
        if (device || !make) return device;
        const std::string vendor = qvpColordVendor(d);
        // The properties a desktop gives its display devices.
        GHashTable* properties = g_hash_table_new(g_str_hash, g_str_equal);
        // The table stores bare pointers and copies nothing, so vendor, model and serial must live
        // until the create call has returned.
        auto put = [properties](const char* key, const char* value) {
            g_hash_table_insert(properties, const_cast<char*>(key), const_cast<char*>(value));
        };
        put(CD_DEVICE_PROPERTY_KIND, "display");
        put(CD_DEVICE_PROPERTY_MODE, "physical");
        put(CD_DEVICE_PROPERTY_COLORSPACE, "rgb");
        put(CD_DEVICE_PROPERTY_VENDOR, vendor.c_str());
        put(CD_DEVICE_PROPERTY_MODEL, model.c_str());
        put(CD_DEVICE_PROPERTY_SERIAL, serial.c_str());
        device.reset(
            cd_client_create_device_sync(client_, id.c_str(), CD_OBJECT_SCOPE_TEMP, properties, nullptr, error.out()));
        g_hash_table_unref(properties);
        // A new device that cannot be connected is no use to the callers, so it is reported as
        // none.
        if (device && !cd_device_connect_sync(device.get(), nullptr, error.out())) device.reset();
        return device;
    }

    // The profile of a file, connected; registered (the client library
    // hands the file over open, so that the daemon need not reach the
    // user's folders) when colord does not know it.
    qvpGObjectPtr<CdProfile> Profile(const std::string& file) {
        qvpGError error;
        qvpGObjectPtr<CdProfile> profile(
            cd_client_find_profile_by_filename_sync(client_, file.c_str(), nullptr, error.out()));
        if (!profile) {
            std::vector<uint8_t> bytes;
            if (!qvpReadProfile(file, bytes)) return nullptr;
            // The id comes from the content, so equal bytes under two file names share one id.
            // Creating the second fails, and the lookup by id below then finds the first.
            const std::string id = "icc-" + qvpHex(bytes);
            GHashTable* properties = g_hash_table_new(g_str_hash, g_str_equal);
            g_hash_table_insert(properties, const_cast<char*>(CD_PROFILE_PROPERTY_FILENAME),
                                const_cast<char*>(file.c_str()));
            profile.reset(cd_client_create_profile_sync(client_, id.c_str(), CD_OBJECT_SCOPE_TEMP, properties, nullptr,
                                                        error.out()));
            g_hash_table_unref(properties);
            if (!profile)  // the same bytes under another name
                profile.reset(cd_client_find_profile_sync(client_, id.c_str(), nullptr, error.out()));
        }
        // Both the found and the newly registered profile pass through here, so a non-null result
        // is always connected.
        if (profile && !cd_profile_connect_sync(profile.get(), nullptr, error.out())) profile.reset();
        return profile;
    }

    // The object paths of the device's profiles, the default first.
    static std::vector<std::string> Profiles(CdDevice* device) {
        std::vector<std::string> out;
        if (GPtrArray* profiles = cd_device_get_profiles(device)) {
            // Object paths are known without connecting each profile, and they are what Set
            // compares to tell profiles apart.
            for (guint i = 0; i < profiles->len; ++i)
                out.push_back(cd_profile_get_object_path(CD_PROFILE(g_ptr_array_index(profiles, i))));
            g_ptr_array_unref(profiles);
        }
        return out;
    }

    // The index is not used here: the EDID identity alone picks the device.
    bool Get(const qvpEDIDIdentity& d, uint32_t, std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        qvpGObjectPtr<CdDevice> device = Device(d, false);
        if (!device) return false;
        GPtrArray* profiles = cd_device_get_profiles(device.get());
        if (!profiles) return false;
        qvpGError error;
        bool found = false;
        if (profiles->len > 0) {
            // The first profile in the device's list is its default, hence the current one. Its
            // file name can be read only after connecting; a profile without one counts as no
            // assignment.
            CdProfile* first = CD_PROFILE(g_ptr_array_index(profiles, 0));
            if (cd_profile_connect_sync(first, nullptr, error.out()) && cd_profile_get_filename(first)) {
                path = cd_profile_get_filename(first);
                found = !path.empty();
            }
        }
        g_ptr_array_unref(profiles);
        return found;
    }

    bool Set(const qvpEDIDIdentity& d, uint32_t, const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A device is created only when there is a profile to assign. When the assignment is being
        // removed and no device exists, there is nothing to undo, so that case returns true.
        qvpGObjectPtr<CdDevice> device = Device(d, !path.empty());
        if (!device) return path.empty();
        qvpGError error;
        if (path.empty()) {
            // No assignment: the device keeps no profile.
            bool ok = true;
            if (GPtrArray* profiles = cd_device_get_profiles(device.get())) {
                // The removal stands before "&& ok", so the remaining profiles are still tried
                // after one fails, while the result stays false.
                for (guint i = 0; i < profiles->len; ++i)
                    ok = cd_device_remove_profile_sync(device.get(), CD_PROFILE(g_ptr_array_index(profiles, i)),
                                                       nullptr, error.out()) &&
                         ok;
                g_ptr_array_unref(profiles);
            }
            return ok;
        }
        qvpGObjectPtr<CdProfile> profile = Profile(path);
        if (!profile) return false;
        const std::string object = cd_profile_get_object_path(profile.get());
        // A profile the device already holds is not added again; it goes straight to being made
        // the default.
        std::vector<std::string> held = Profiles(device.get());
        if (std::find(held.begin(), held.end(), object) == held.end() &&
            !cd_device_add_profile_sync(device.get(), CD_DEVICE_RELATION_HARD, profile.get(), nullptr, error.out()))
            return false;
        if (!cd_device_make_profile_default_sync(device.get(), profile.get(), nullptr, error.out())) return false;
        // The device's properties follow on the bus's signal: read them back
        // through a fresh lookup.
        device = Device(d, false);
        // Success is judged by the state read back, not by the calls' results: the profile just
        // set must now stand first.
        held = device ? Profiles(device.get()) : std::vector<std::string>();
        return !held.empty() && held.front() == object;
    }

private:
    GDBusConnection* bus_;
    CdClient* client_;
    std::mutex mutex_;
};

// ---- the X root window ----

class qvpXStore : public qvpProfileAssignments {
public:
    // Takes over the X connection, closed in the destructor, and a second store that remembers
    // which file the bytes came from.
    qvpXStore(Display* x, std::unique_ptr<qvpProfileAssignments> paths) : x_(x), paths_(std::move(paths)) {}
    ~qvpXStore() override { XCloseDisplay(x_); }
    std::string Kind() const override { return "X"; }
    Atom AtomOf(uint32_t index) {
        // The first display's property has no number: index 0 gives "_ICC_PROFILE", index 2 gives
        // "_ICC_PROFILE_2". Passing False makes the server create the atom if it is new.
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
        // The length is counted in 32-bit units, so 64 MiB is asked for as 16777216. A larger
        // property leaves a remainder in after and is refused below. A property that does not
        // exist still returns Success, with format 0, and is refused by that format.
        if (XGetWindowProperty(x_, DefaultRootWindow(x_), AtomOf(index), 0, long(kProfileBytesLimit / 4), False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
            return false;
        std::vector<uint8_t> bytes;
        const bool profile = qvpXAtomProfile(format, data, count, after, bytes);
        // Xlib allocated the data; the bytes have been copied by now, so it is freed on both
        // outcomes.
        if (data) XFree(data);
        if (!profile) return false;
        std::vector<uint8_t> known;
        // Another program may have replaced the property, or the file may have changed since it
        // was recorded, so the remembered path counts only if its bytes still equal the
        // property's.
        if (paths_->Get(d, index, path) && qvpReadWholeFile(path, known) && known == bytes) return true;
        const std::string folder = qvpProfileCacheFolder();
        if (folder.empty()) return false;
        // Naming the file by its content makes repeated calls for the same profile reuse one file
        // instead of adding more.
        path = folder + "/x-" + qvpHex(bytes) + ".icc";
        return qvpMakeFolders(folder) &&
               qvpWriteFileAtomic(path, std::string(bytes.begin(), bytes.end()));
    }
    bool Set(const qvpEDIDIdentity& d, uint32_t index, const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (path.empty()) {
            XDeleteProperty(x_, DefaultRootWindow(x_), AtomOf(index));
        } else {
            std::vector<uint8_t> bytes;
            if (!qvpReadProfile(path, bytes)) return false;
            // With format 8 the element count is the byte count. qvpReadProfile has capped it at
            // 64 MiB, so it fits an int.
            XChangeProperty(x_, DefaultRootWindow(x_), AtomOf(index), XA_CARDINAL, 8, PropModeReplace, bytes.data(),
                            static_cast<int>(bytes.size()));
        }
        // Xlib only queues requests; this sends them and waits until the server has handled them
        // before the path is recorded.
        XSync(x_, False);
        return paths_->Set(d, index, path);
    }

private:
    Display* x_;
    std::unique_ptr<qvpProfileAssignments> paths_;
    std::mutex mutex_;
};

// The X store's remembered paths and the plain record store share this file, so both see the same
// entries.
std::string qvpRecordFile() { return qvpUserPath("Library/Application Support/Solvane Zuvevur/DisplayProfiles.plist"); }

}  // namespace

// The output is touched only after length, header and checksum have passed, so a refused EDID
// leaves id as it was.
bool qvpEDIDIdentityOf(const std::vector<uint8_t>& e, qvpEDIDIdentity& id) {
    static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (e.size() < 128 || std::memcmp(e.data(), header, 8) != 0) return false;
    uint8_t sum = 0;
    // The last byte of the 128-byte block is chosen so that all of them add up to 0 modulo 256.
    for (int i = 0; i < 128; ++i) sum = static_cast<uint8_t>(sum + e[i]);
    if (sum != 0) return false;
    // The maker is stored high byte first, unlike the numbers below. It packs three 5-bit letters
    // with A as 1: 0x0443 splits into 1, 2, 3 and reads "ABC". Values outside 1 to 26 become "?".
    const unsigned maker = (unsigned(e[8]) << 8) | e[9];
    id = qvpEDIDIdentity();
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (maker >> shift) & 0x1F;
        id.maker.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('@' + letter) : '?');
    }
    // Low byte first: 0x34 followed by 0x12 is product 0x1234.
    id.productCode = static_cast<uint16_t>(e[10] | (e[11] << 8));
    id.serialNumber = uint32_t(e[12]) | (uint32_t(e[13]) << 8) | (uint32_t(e[14]) << 16) | (uint32_t(e[15]) << 24);
    // Four 18-byte blocks. Leading zero bytes mark a descriptor, not a timing; the byte at offset
    // 3 tells its kind, 0xFC for the name and 0xFF for the serial text. The last text ends at byte
    // 125, inside the 128 checked above.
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
    // A non-zero after means that only part of the property was read, and half a profile must not
    // be used. On false, bytes is left empty.
    if (!items || format != 8 || after != 0 || count < 128 || count > kProfileBytesLimit) return false;
    bytes.assign(items, items + count);
    return true;
}

std::string qvpProfileCacheFolder() {
    // Only builds the path; callers create the folder before writing. Empty when no cache folder
    // is known, which callers must check.
    const std::string cache = qvpUserFolderPath(qvpUserFolder::Cache);
    return cache.empty() ? cache : cache + "/qorvel/icc";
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
    // Bytes 25 and 26 pack the two low bits of each value, red x in the top pair. The shifts leave
    // higher bits in place, which the mask with 3 removes. With a high byte of 163 and low bits of
    // 3, x is (163 * 4 + 3) / 1024, about 0.640.
    const int low[8] = {e[25] >> 6, e[25] >> 4, e[25] >> 2, e[25], e[26] >> 6, e[26] >> 4, e[26] >> 2, e[26]};
    for (int i = 0; i < 8; ++i) xy[i] = (((e[27 + i] << 2) | (low[i] & 3))) / 1024.0;
    // Stored as gamma times 100, less 100: 120 means 2.2. The value 0xFF states no gamma here, so
    // 2.2 is assumed.
    const double gamma = e[23] == 0xFF ? 2.2 : (e[23] + 100) / 100.0;
    // Each y is a divisor below, so it must be above zero; x + y of at most 1 keeps Z from going
    // negative.
    for (int i = 0; i < 4; ++i)
        if (!(xy[2 * i + 1] > 0 && xy[2 * i] >= 0 && xy[2 * i] + xy[2 * i + 1] <= 1))
            return fail("the EDID's chromaticities are not usable");
    // The colorants whose sum is the white at Y = 1, adapted to D50.
    double m[3][3], w[3] = {xy[6] / xy[7], 1.0, (1 - xy[6] - xy[7]) / xy[7]}, a[3];
    for (int c = 0; c < 3; ++c) {
        const double x = xy[2 * c], y = xy[2 * c + 1];
        // Each primary as XYZ at Y = 1. The middle components are all 1, so the solved factors a
        // add up to 1 and are each primary's share of the white's luminance.
        m[c][0] = x / y;
        m[c][1] = 1.0;
        m[c][2] = (1 - x - y) / y;
    }
    // A share of zero or less means that the white lies outside the triangle of the primaries, or
    // on its edge.
    if (!qvpSolve3(m, w, a) || !(a[0] > 0 && a[1] > 0 && a[2] > 0))
        return fail("the EDID's primaries cannot make its white");
    // Bytes 8 to 34 cover the maker, product and serial numbers as well as the gamma and
    // chromaticities that the curves and colorants are computed from. Different values therefore
    // lead to a different file.
    std::vector<uint8_t> key(e.begin() + 8, e.begin() + 35);
    const std::string folder = qvpProfileCacheFolder();
    if (folder.empty()) return fail("no cache folder (neither XDG_CACHE_HOME nor a home folder is known)");
    path = folder + "/edid-" + qvpHex(key) + ".icc";
    // A file made earlier is used as it stands. It was written atomically, so one that exists is
    // not half written.
    if (::access(path.c_str(), R_OK) == 0) return true;
    try {
        qvXYZ colorants[3];
        for (int c = 0; c < 3; ++c) {
            // Scales the primary to its share of the white, then adapts it. The three results add
            // up to D50, here on a scale where the white's Y is 100.
            const double xyz[3] = {a[c] * m[c][0], a[c] * m[c][1], a[c] * m[c][2]};
            double d50[3];
            qvpAdaptToD50(w, xyz, d50);
            colorants[c] = qvXYZ(100 * d50[0], 100 * d50[1], 100 * d50[2]);
        }
        auto curve = [&] { return qvCountedPointer<qv1DFunction>(new qv1DParametricCurve(0, {gamma})); };
        qvCountedPointer<qvMatrixTRCForwardModel> model(new qvMatrixTRCForwardModel());
        // The colorants are already adapted, so D50 is given for both whites.
        model->SetColorants(qvD50White, qvD50White, colorants[0], curve(), colorants[1], curve(), colorants[2],
                            curve(), false);
        qvRGBDisplayProfileBuilder builder;
        builder.m_Description = (id.name.empty() ? id.maker : id.name) + " (EDID)";
        builder.SetForwardModel(model);
        qvICCProfilePtr profile = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        profile->Save(stream);
        std::string bytes(stream->GetLength(), '\0');
        // Saving leaves the position at the end of the stream; without going back to the start the
        // read would get nothing.
        stream->SetPosition(0);
        stream->Read(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
        if (!qvpMakeFolders(folder) || !qvpWriteFileAtomic(path, bytes)) return fail("cannot write " + path);
    } catch (...) {
        // Exceptions from the profile classes end here as a false result with a reason, so callers
        // need no handler.
        return fail("the EDID profile cannot be made");
    }
    return true;
}

std::string qvpPNPVendorName(const std::string& code, const std::string& file) {
    // Each list is parsed once per process and kept by file name. A missing file is kept as an
    // empty list, so a list installed or changed later is not seen until the next start.
    static std::mutex mutex;
    static std::map<std::string, std::map<std::string, std::string>> lists;
    std::lock_guard<std::mutex> lock(mutex);
    auto list = lists.find(file);
    if (list == lists.end()) {
        // Lines of a code, a tab and the maker's name; a list far larger
        // than the published one (about 100 KB) is no list.
        std::map<std::string, std::string> names;
        struct stat st;
        std::vector<uint8_t> bytes;
        // Checking type and size first avoids opening a pipe, which could block, or reading a huge
        // file into memory.
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (8 << 20) &&
            qvpReadWholeFile(file, bytes)) {
            const std::string text(bytes.begin(), bytes.end());
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                if (end == std::string::npos) end = text.size();
                std::string line = text.substr(at, end - at);
                at = end + 1;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // The code must be exactly three characters with a tab next and at least one
                // character of name: "ABC", a tab and "Some Maker" maps ABC to "Some Maker". For a
                // repeated code the first line wins.
                if (line.size() > 4 && line[3] == '\t') names.emplace(line.substr(0, 3), line.substr(4));
            }
        }
        list = lists.emplace(file, std::move(names)).first;
    }
    const auto name = list->second.find(code);
    return name == list->second.end() ? std::string() : name->second;
}

std::string qvpColordDeviceId(const qvpEDIDIdentity& display) {
    // Has to match the id the desktop's colour daemon builds, or its device is not found by id. An
    // unlisted maker ABC with product 0x1234, serial number 1 and no descriptors gives
    // "xrandr-ABC-0x1234-0x00000001".
    return "xrandr-" + qvpColordVendor(display) + "-" + qvpColordModel(display) + "-" + qvpColordSerial(display);
}

std::unique_ptr<qvpProfileAssignments> qvpColordAssignments() {
    // The client library speaks over the process's shared system-bus
    // connection: a bus that goes away must not end the process.
    qvpGError error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error.out());
    if (!bus) return nullptr;
    // GLib turns exit-on-close on for connections obtained this way. The connection is shared, so
    // turning it off holds for the whole process.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // The shared connection may have been closed before this call; the caller then moves on to
    // another store.
    if (g_dbus_connection_is_closed(bus)) {
        g_object_unref(bus);
        return nullptr;
    }
    CdClient* client = cd_client_new();
    // colord answers, or is started by the bus for this connection.
    if (!cd_client_connect_sync(client, nullptr, error.out()) || !cd_client_get_daemon_version(client)) {
        g_object_unref(client);
        g_object_unref(bus);
        return nullptr;
    }
    // Both references pass to the store here; each failing path above releases what it holds
    // itself.
    return std::make_unique<qvpColordStore>(bus, client);
}

std::unique_ptr<qvpProfileAssignments> qvpXAssignments() {
    const char* name = std::getenv("DISPLAY");
    // Without an X display named in the environment there is no root window to use, and null sends
    // the caller to the next store.
    if (!name || !*name) return nullptr;
    Display* x = XOpenDisplay(name);
    if (!x) return nullptr;
    return std::make_unique<qvpXStore>(x, qvpRecordAssignments(qvpRecordFile()));
}

std::unique_ptr<qvpProfileAssignments> qvpRecordAssignments(const std::string& file) {
    return std::make_unique<qvpRecordStore>(file);
}

std::unique_ptr<qvpProfileAssignments> qvpDefaultAssignments() {
    // The order matters: colord is preferred because a desktop's own colour daemon works through
    // it. Each attempt gives null when its service cannot be reached; the record file needs no
    // service, so the result is never null.
    if (auto colord = qvpColordAssignments()) return colord;
    if (auto x = qvpXAssignments()) return x;
    return qvpRecordAssignments(qvpRecordFile());
}
