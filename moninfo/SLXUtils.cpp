/*
 * Exposes monitors to C-style callers as opaque handles and turns exceptions into integer status
 * codes. A create function builds a slx_MonInfo, which gathers display, profile and calibration
 * data once in its constructor, and wraps it in a tagged handle. The getters check the tags, then
 * read that stored snapshot, so later system changes do not show in an existing handle. Retain and
 * release act on the count inside the object, and the wrapper goes away together with the object.
 * Separate helpers prepare the support folder, whose path lives in one static buffer, and look up
 * a display's profile.
 */
#include "SLXUtils.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/stat.h>

#include "SLXCalibrationStatus.h"
#include "SLXProfiles.h"
#include "Utilities/qvException.h"
#include "qvpPaths.h"

const unsigned char SLXUtilsVersionString[] = "@(#)PROGRAM:SLXUtils  PROJECT:SLXUtils-1\n";
const double SLXUtilsVersionNumber = 1.0;

namespace {

// The memory behind an opaque handle. The wrapper tag marks it as a handle at all, and type says
// which kind of object it holds; the reference count is kept in the object, not here.
struct SLXUtilsHandle {
    uint32_t wrapper;
    uint32_t type;
    slx_Object* object;
};

char kUlvadAppSupportPath[1024];
std::mutex gSLXUtilsSupportMutex;

std::string SLXUtilsFileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot, so "a.b.icc" gives "a.b". A leading dot is not taken as an extension:
// ".icc" stays whole rather than becoming empty.
std::string SLXUtilsStem(const std::string& fileName) {
    size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// Runs work inside the exception boundary; object, when given, records the
// failure.
template <class F>
int SLXUtilsGuard(slx_Object* object, F&& work) {
    // The specific handlers must stay ahead of std::exception, or a type derived from it would
    // lose its own code. With an object, the code and text are also stored for slxGetLastError;
    // without one, the code is the sole trace.
    try {
        return work();
    } catch (const qvException& e) {
        return object ? slx_Exception::slxHandleException(e, object) : slx_Exception::slxHandleException(e);
    } catch (const slx_Exception& e) {
        return object ? slx_Exception::slxHandleException(e, object) : slx_Exception::slxHandleException(e);
    } catch (const std::exception& e) {
        return object ? slx_Exception::slxHandleException(e, object) : slx_Exception::slxHandleException(e);
    } catch (...) {
        return object ? slx_Exception::slxHandleException(object) : slx_Exception::slxHandleException();
    }
}

// Gives null for every kind of bad handle, so the getters report kSLXInvalidArgument and not the
// precise code from objwr_check_type. The exact tag match is what justifies the downcast.
slx_MonInfo* SLXUtilsMonitor(void* handle) {
    if (objwr_check_type(kSLXMonitorTag, handle) != 0) return nullptr;
    return static_cast<slx_MonInfo*>(static_cast<SLXUtilsHandle*>(handle)->object);
}

// Copies a text into a caller's buffer: the size needed when there is no
// buffer; a terminated prefix and 15 when it does not fit.
int SLXUtilsCopyOut(const char* text, char* buffer, int* size) {
    size_t length = std::strlen(text);
    if (!buffer) {
        *size = static_cast<int>(length + 1);
        return 0;
    }
    // With no room even for a terminator, the buffer is left untouched.
    if (*size <= 0) return kSLXTextTruncated;
    size_t room = static_cast<size_t>(*size);
    // The terminator counts towards the room: "sRGB" needs 5 bytes. With a size of 3 the caller
    // gets "sR" plus the terminator and the truncation code. *size is not updated when a buffer is
    // given.
    if (length + 1 <= room) {
        std::memcpy(buffer, text, length + 1);
        return 0;
    }
    std::memcpy(buffer, text, room - 1);
    buffer[room - 1] = '\0';
    return kSLXTextTruncated;
}

// A fixed field may be filled to its last byte with no terminator, so the scan is bounded by the
// field's size.
std::string SLXUtilsField(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// ---- slx_Object ----

slx_Object::slx_Object() : m_errorText(256, '\0') {}

slx_Object::~slx_Object() = default;

int32_t slx_Object::inc_ref_count() { return ++m_refCount; }

int32_t slx_Object::dec_ref_count() {
    // fetch_sub returns the count before the subtraction: 2 leaves 1, while 1 means this was the
    // last reference and deletes the object. Testing that returned value, not a second read, lets
    // one thread alone see the final drop. After a result of 0 the object must not be touched.
    int32_t old = m_refCount.fetch_sub(1);
    if (old < 2) {
        delete this;
        return 0;
    }
    return old - 1;
}

void slx_Object::set_error(int32_t code, const char* text) {
    m_errorCode = code;
    if (!text) text = "";
    size_t length = std::strlen(text);
    // Grows when text and terminator would not fit, and does not shrink again: with a capacity of
    // 256, 255 characters still fit and 256 raise it to 257.
    if (length >= m_errorCapacity) {
        m_errorCapacity = static_cast<uint32_t>(length + 1);
        m_errorText.assign(m_errorCapacity, '\0');
    }
    std::memcpy(m_errorText.data(), text, length + 1);
}

// ---- slx_Exception ----

int slx_Exception::slxHandleException(const qvException& e) { return e.GetCode(); }

int slx_Exception::slxHandleException(const qvException& e, slx_Object* object) {
    // The stored text is the stack trace, unlike the other overloads, which store a message.
    if (object) object->set_error(e.GetCode(), e.GetStackTrace().c_str());
    return e.GetCode();
}

int slx_Exception::slxHandleException(const slx_Exception& e) { return e.code(); }

int slx_Exception::slxHandleException(const slx_Exception& e, slx_Object* object) {
    if (object) object->set_error(e.code(), e.message().c_str());
    return e.code();
}

int slx_Exception::slxHandleException(const std::exception& e) {
    // Running out of memory is the one standard exception with its own code; the rest share the
    // unknown code.
    return dynamic_cast<const std::bad_alloc*>(&e) ? kSLXOutOfMemory : kSLXUnknownException;
}

int slx_Exception::slxHandleException(const std::exception& e, slx_Object* object) {
    int code = slxHandleException(e);
    if (object) object->set_error(code, e.what());
    return code;
}

int slx_Exception::slxHandleException() { return kSLXUnknownException; }

int slx_Exception::slxHandleException(slx_Object* object) {
    if (object) object->set_error(kSLXUnknownException, "Unknown exception");
    return kSLXUnknownException;
}

// ---- slx_MonInfo ----

slx_MonInfo::slx_MonInfo(qvpDisplayID display) : m_display(display) {
    // The order matters: the fields are zeroed first, then display data is filled in, then the
    // profile, and last UpdateSLXInfo, which reads the identifier, type and profile name set by
    // the earlier steps.
    std::memset(&m_info, 0, sizeof m_info);
    get_the_monitor_info(m_display, &m_info, nullptr);
    UpdateProfileInfo();
    UpdateSLXInfo();
}

void slx_MonInfo::UpdateProfileInfo() {
    std::string name, path;
    if (get_the_profile(m_display, name, path)) {
        SLXCopyField(m_info.profileName, sizeof m_info.profileName, name);
        SLXCopyField(m_info.profilePath, sizeof m_info.profilePath, path);
    } else {
        // Both fields are cleared so that no name or path from an earlier lookup survives a failed
        // one.
        std::memset(m_info.profileName, 0, sizeof m_info.profileName);
        std::memset(m_info.profilePath, 0, sizeof m_info.profilePath);
    }
}

void slx_MonInfo::UpdateSLXInfo() {
    std::string identifier = SLXUtilsField(m_info.identifier, sizeof m_info.identifier);
    std::string type = SLXUtilsField(m_info.type, sizeof m_info.type);
    std::vector<std::string> designated;
    // The flag changes only when the list could be read: 1 if this identifier is in it, 0 if not.
    // Otherwise the previous value stays, so "unknown" is not turned into "no".
    if (DesignatedMonitors(designated) == 1) {
        m_designated = 0;
        for (const std::string& d : designated)
            if (d == identifier) m_designated = 1;
    }
    // The calibrator records the profile by its name, the file name
    // without its extension.
    std::string profile = SLXUtilsStem(SLXUtilsField(m_info.profileName, sizeof m_info.profileName));
    unsigned long long left = 0;
    // A record that is found but has no seconds left counts as uncalibrated, the same as no
    // record.
    if (CalibrationStatus(identifier, profile, left) == 1) {
        m_calibrated = left != 0 ? 1 : 0;
        m_secondsLeft = left;
    } else {
        m_calibrated = 0;
        m_secondsLeft = 0;
    }
    MonitorExtraInfo(identifier, type, m_xMm, m_yMm, m_sharpness);
    // Turns the physical size to match the pixel orientation. A 1200 x 1920 mode with 520 x 320 mm
    // becomes 320 x 520 mm. Equal width and height are treated as portrait, so the larger measure
    // ends up in m_yMm.
    if ((m_info.width <= m_info.height && m_xMm > m_yMm) || (m_info.width > m_info.height && m_xMm < m_yMm))
        std::swap(m_xMm, m_yMm);
}

int slx_MonInfo::GetInt(int key, int* value) {
    if (!value) return kSLXInvalidArgument;
    // Keys are shared by the typed getters: 1 to 3 are strings, 12 is the unsigned long long, and
    // the rest up to 15 are read here. A key asked for through the wrong getter is refused, and
    // *value stays as it was.
    switch (key) {
    case 4: *value = m_info.width; break;
    case 5: *value = m_info.height; break;
    case 6: *value = m_xMm; break;
    case 7: *value = m_yMm; break;
    case 8: *value = m_info.imageWidth; break;
    case 9: *value = m_info.imageHeight; break;
    case 10: *value = m_sharpness; break;
    case 11: *value = m_calibrated; break;
    case 13: *value = m_designated; break;
    case 14: *value = m_info.mainDisplay; break;
    case 15: *value = m_info.bitsPerPixel; break;
    default: return kSLXInvalidArgument;
    }
    return 0;
}

int slx_MonInfo::GetULL(int key, unsigned long long* value) {
    if (!value || key != 12) return kSLXInvalidArgument;
    *value = m_secondsLeft;
    return 0;
}

int slx_MonInfo::GetDouble(int, double*) { return kSLXInvalidArgument; }

int slx_MonInfo::GetString(int key, int, char* buffer, int* size) {
    if (!size) return kSLXInvalidArgument;
    std::string text;
    switch (key) {
    case 1: text = SLXUtilsField(m_info.type, sizeof m_info.type); break;
    case 2: text = SLXUtilsField(m_info.profileName, sizeof m_info.profileName); break;
    case 3: text = SLXUtilsField(m_info.profilePath, sizeof m_info.profilePath); break;
    default: return kSLXInvalidArgument;
    }
    return SLXUtilsCopyOut(text.c_str(), buffer, size);
}

// ---- handles ----

void* objwr_create(uint32_t type, void* object) {
    // The handle takes over the caller's reference and adds none of its own.
    return new SLXUtilsHandle{kSLXWrapperTag, type, static_cast<slx_Object*>(object)};
}

void* objwr_check(void* handle) {
    if (!handle || static_cast<SLXUtilsHandle*>(handle)->wrapper != kSLXWrapperTag) return nullptr;
    return handle;
}

int objwr_check_type(uint32_t type, void* handle) {
    if (!objwr_check(handle)) return kSLXNotAHandle;
    uint32_t t = static_cast<SLXUtilsHandle*>(handle)->type;
    // kSLXAnyTag accepts whatever type the wrapper carries, which lets the reference and error
    // functions serve handles of different kinds.
    if (type == kSLXAnyTag || t == type) return 0;
    if (t == kSLXDeadTag) return kSLXReleasedHandle;
    return kSLXWrongHandleType;
}

int GetSLXObj(void* handle, slx_Object** object) {
    int status = objwr_check_type(kSLXAnyTag, handle);
    if (status != 0) return status;
    slx_Object* o = static_cast<SLXUtilsHandle*>(handle)->object;
    // A wrapper can be created around a null pointer and would pass the tag check, so the object
    // is tested separately.
    if (!o) return kSLXNotAHandle;
    *object = o;
    return 0;
}

int objwr_increment(void* handle) {
    slx_Object* o = nullptr;
    int status = GetSLXObj(handle, &o);
    if (status != 0) return status;
    o->inc_ref_count();
    return 0;
}

int objwr_decrement(void* handle) {
    slx_Object* o = nullptr;
    int status = GetSLXObj(handle, &o);
    if (status != 0) return status;
    // The object has already deleted itself when this is 0, so the wrapper goes too. With other
    // references left, the same handle stays valid for their holders.
    if (o->dec_ref_count() == 0) {
        SLXUtilsHandle* h = static_cast<SLXUtilsHandle*>(handle);
        h->type = kSLXDeadTag;
        h->object = nullptr;
        delete h;
    }
    return 0;
}

int objwr_ref_count(void* handle, unsigned* count) {
    slx_Object* o = nullptr;
    int status = GetSLXObj(handle, &o);
    if (status != 0) {
        // The count is set to 0 on failure, so a caller that ignores the status does not read a
        // leftover number.
        if (count) *count = 0;
        return status;
    }
    if (count) *count = static_cast<unsigned>(o->ref_count());
    return 0;
}

int slxRetain(void* handle) {
    if (!handle) return kSLXInvalidArgument;
    return SLXUtilsGuard(nullptr, [&] { return objwr_increment(handle); });
}

int slxRelease(void* handle) {
    if (!handle) return kSLXInvalidArgument;
    // No object is passed to the guard, because the work may have deleted it before a failure
    // could be recorded.
    return SLXUtilsGuard(nullptr, [&] { return objwr_decrement(handle); });
}

int slxGetRetainCount(void* handle, unsigned* count) {
    if (!handle || !count) return kSLXInvalidArgument;
    return objwr_ref_count(handle, count);
}

int slxGetLastError(void* handle, int* code, const char** text) {
    slx_Object* o = nullptr;
    int status = GetSLXObj(handle, &o);
    if (status != 0) return status;
    // Either output may be null when the caller wants just the other. The text is passed on as the
    // object's pointer, without a copy made here.
    if (code) *code = o->error_code();
    if (text) *text = o->error_text();
    return 0;
}

// ---- creating monitor objects ----

int slxCreateMonitorWithPt(Point point, void** handle, int* designated) {
    if (!handle) return kSLXInvalidArgument;
    return SLXUtilsGuard(nullptr, [&] {
        std::vector<qvpDisplayID> displays;
        if (qvpDisplays()->DisplaysWithPoint(point.h, point.v, 2, displays) != 0) return kSLXDisplayListFailed;
        // Exactly one display must hold the point; none or several, as with mirrored displays,
        // leaves no clear choice.
        if (displays.size() != 1) return kSLXNotOneDisplay;
        slx_MonInfo* monitor = new slx_MonInfo(displays[0]);
        *handle = objwr_create(kSLXMonitorTag, monitor);
        if (designated) *designated = monitor->designated();
        return 0;
    });
}

int slxCreateMonitor(const char* identifier, void** handle, int* designated) {
    if (!identifier || !handle) return kSLXInvalidArgument;
    return SLXUtilsGuard(nullptr, [&] {
        std::vector<qvpDisplayID> displays;
        if (qvpDisplays()->ActiveDisplays(20, displays) != 0 || displays.empty()) return kSLXDisplayListFailed;
        // Builds a full monitor object per display until the identifier matches exactly. Those
        // that do not match are freed by unique_ptr, and the first match wins if identifiers
        // repeat.
        for (qvpDisplayID display : displays) {
            std::unique_ptr<slx_MonInfo> monitor(new slx_MonInfo(display));
            if (SLXUtilsField(monitor->info().identifier, sizeof monitor->info().identifier) == identifier) {
                // Must be read before release() below, which leaves the unique_ptr empty.
                if (designated) *designated = monitor->designated();
                *handle = objwr_create(kSLXMonitorTag, monitor.release());
                return 0;
            }
        }
        return kSLXNoSuchMonitor;
    });
}

int slxCreateAllMonitors(void** handles, int* count, unsigned designatedOnly) {
    if (!count) return kSLXInvalidArgument;
    return SLXUtilsGuard(nullptr, [&] {
        std::vector<qvpDisplayID> displays;
        if (qvpDisplays()->ActiveDisplays(20, displays) != 0 || displays.empty()) return kSLXDisplayListFailed;
        int made = 0, matched = 0;
        // On entry *count is the number of slots in handles; on success it becomes the number of
        // handles stored. With null handles its input is ignored and it returns the number of
        // matches, so a caller can ask first and allocate after.
        const int capacity = *count;
        for (qvpDisplayID display : displays) {
            std::unique_ptr<slx_MonInfo> monitor(new slx_MonInfo(display));
            if (designatedOnly && monitor->designated() != 1) continue;
            // Ownership moves to the handle only when a slot is free; otherwise the monitor is
            // destroyed at the end of this pass. With three matches and a count of 2, two handles
            // are stored, *count stays 2 and the result is still 0.
            if (handles && made < capacity) handles[made++] = objwr_create(kSLXMonitorTag, monitor.release());
            ++matched;
        }
        *count = handles ? made : matched;
        return 0;
    });
}

// ---- getters ----

int slxMonitorGetIdentifier(void* handle, char* buffer, int* size) {
    slx_MonInfo* monitor = SLXUtilsMonitor(handle);
    if (!monitor || !size) return kSLXInvalidArgument;
    return SLXUtilsGuard(monitor, [&] {
        std::string id = SLXUtilsField(monitor->info().identifier, sizeof monitor->info().identifier);
        return SLXUtilsCopyOut(id.c_str(), buffer, size);
    });
}

int slxMonitorGetBounds(void* handle, int* top, int* left, int* bottom, int* right) {
    slx_MonInfo* monitor = SLXUtilsMonitor(handle);
    // The four outputs are all required and checked before the first write, so a refused call
    // changes none of them.
    if (!monitor || !top || !left || !bottom || !right) return kSLXInvalidArgument;
    *top = monitor->info().top;
    *left = monitor->info().left;
    *bottom = monitor->info().bottom;
    *right = monitor->info().right;
    return 0;
}

int slxMonitorGetInfoInt(void* handle, int key, int* value) {
    slx_MonInfo* monitor = SLXUtilsMonitor(handle);
    if (!monitor) return kSLXInvalidArgument;
    return monitor->GetInt(key, value);
}

int slxMonitorGetInfoUll(void* handle, int key, unsigned long long* value) {
    slx_MonInfo* monitor = SLXUtilsMonitor(handle);
    if (!monitor) return kSLXInvalidArgument;
    return monitor->GetULL(key, value);
}

int slxMonitorGetInfoDbl(void*, ...) { return kSLXInvalidArgument; }

int slxMonitorGetInfoStr(void* handle, int key, int unusedSize, char* buffer, int* size) {
    slx_MonInfo* monitor = SLXUtilsMonitor(handle);
    if (!monitor || !size) return kSLXInvalidArgument;
    return SLXUtilsGuard(monitor, [&] { return monitor->GetString(key, unusedSize, buffer, size); });
}

int copy_api_string(const std::string& text, char* buffer, int* size) {
    if (!size) return kSLXInvalidArgument;
    // Unlike SLXUtilsCopyOut, sizes here exclude a terminator and none is written. "abcd" reports
    // 4; with a size of 3 it copies "abc", sets *size to 3 and returns the truncation code.
    if (!buffer) {
        *size = static_cast<int>(text.size());
        return 0;
    }
    // A negative size is treated as zero, since converting it directly to size_t would give a huge
    // room.
    size_t room = *size > 0 ? static_cast<size_t>(*size) : 0;
    size_t n = std::min(text.size(), room);
    std::memcpy(buffer, text.data(), n);
    *size = static_cast<int>(n);
    return text.size() > room ? kSLXTextTruncated : 0;
}

// ---- support folder ----

int validate_dir(const std::string& path) {
    struct stat st;
    // An existing folder is accepted with its permissions unchanged; anything else at that path
    // gives 20.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : 20;
    // EEXIST is tolerated because another process may create the path after the first stat. The
    // second stat then confirms that it is a folder. The chmod is needed because mkdir's mode is
    // reduced by the umask: 077 would leave 0700.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return 20;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 20;
    ::chmod(path.c_str(), 0755);
    return 0;
}

const char* slxGetSupportDirectory(void) {
    std::lock_guard<std::mutex> lock(gSLXUtilsSupportMutex);
    // Cleared first, so each early return below hands back an empty string as the failure sign.
    // Every call rewrites this one buffer, so callers should copy a result they want to keep.
    kUlvadAppSupportPath[0] = '\0';
    std::string base = qvpSystemPath("Library/Application Support");
    if (!qvpMakeFolders(base, 0755)) return kUlvadAppSupportPath;
    const std::string product = "Tarvo HNL/Solvane Zuvevur/";
    // The 1 is the slash between base and product, and >= keeps a byte for the terminator. The
    // product part has 26 characters, so a base of 996 gives a path of 1023 and just fits, while
    // 997 is refused before any product folder is made.
    if (base.size() + product.size() + 1 >= sizeof kUlvadAppSupportPath) return kUlvadAppSupportPath;
    std::string path = base + "/Tarvo HNL";
    // The levels are made one at a time, since mkdir does not create missing parents.
    if (validate_dir(path) != 0) return kUlvadAppSupportPath;
    path += "/Solvane Zuvevur";
    if (validate_dir(path) != 0) return kUlvadAppSupportPath;
    path += "/";
    if (validate_dir(path) != 0) return kUlvadAppSupportPath;
    std::memcpy(kUlvadAppSupportPath, path.c_str(), path.size() + 1);
    return kUlvadAppSupportPath;
}

// ---- shared functions ----

bool get_the_profile(qvpDisplayID display, std::string& name, std::string& path) {
    std::string p;
    // On failure both outputs keep what the caller had in them.
    if (!SLXDisplayProfilePath(display, p)) return false;
    name = SLXUtilsFileName(p);
    path = p;
    return true;
}

int32_t GetApplicationTextEncoding(void) { return 0; }
