// The monitor-utilities framework (SLXUtils): monitor objects behind
// reference-counted handles, created for the display under a point, the
// display of an identifier, or every active display.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "SLXExport.h"
#include "SLXMonitorIdentity.h"

class qvException;

// Statuses.
constexpr int kSLXUnknownException = 12;
constexpr int kSLXInvalidArgument = 13;
constexpr int kSLXOutOfMemory = 14;
constexpr int kSLXTextTruncated = 15;
constexpr int kSLXDisplayListFailed = 500;
constexpr int kSLXNotOneDisplay = 501;
constexpr int kSLXNoSuchMonitor = 502;
constexpr int kSLXNotAHandle = -101;
constexpr int kSLXReleasedHandle = -102;
constexpr int kSLXWrongHandleType = -103;

// Four-character tags, first character in the most significant byte.
constexpr uint32_t SLXTag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}
constexpr uint32_t kSLXWrapperTag = SLXTag("sl10");
constexpr uint32_t kSLXMonitorTag = SLXTag("Mnif");
constexpr uint32_t kSLXAnyTag = SLXTag("AnyO");
constexpr uint32_t kSLXDeadTag = SLXTag("dead");

// The platform's 16-bit point, vertical coordinate first.
struct Point {
    int16_t v;
    int16_t h;
};

// The base of every object behind a handle.
class SLX_EXPORT slx_Object {
public:
    slx_Object();
    virtual ~slx_Object();
    slx_Object(const slx_Object&) = delete;
    slx_Object& operator=(const slx_Object&) = delete;

    int32_t inc_ref_count();
    // Below 2: destroys the object and reports 0; else the lowered count.
    int32_t dec_ref_count();
    int32_t ref_count() const { return m_refCount.load(); }
    void set_error(int32_t code, const char* text);
    int32_t error_code() const { return m_errorCode; }
    const char* error_text() const { return m_errorText.data(); }

private:
    std::atomic<int32_t> m_refCount{1};
    int32_t m_errorCode = 0;
    uint32_t m_errorCapacity = 256;
    std::vector<char> m_errorText;
};

class SLX_EXPORT slx_MonInfo : public slx_Object {
public:
    explicit slx_MonInfo(qvpDisplayID display);
    void UpdateProfileInfo();
    void UpdateSLXInfo();
    int GetInt(int key, int* value);
    int GetULL(int key, unsigned long long* value);
    int GetDouble(int key, double* value);
    // Keys 1 to 3; the second argument has no effect.
    int GetString(int key, int unusedSize, char* buffer, int* size);

    const MonitorSysInfo_t& info() const { return m_info; }
    int32_t designated() const { return m_designated; }

private:
    qvpDisplayID m_display;
    MonitorSysInfo_t m_info;
    int32_t m_designated = 0;
    int32_t m_xMm = 0;
    int32_t m_yMm = 0;
    int32_t m_sharpness = 0;
    int32_t m_calibrated = 0;
    uint64_t m_secondsLeft = 0;
};

class SLX_EXPORT slx_Exception {
public:
    slx_Exception(int32_t code, const std::string& message) : m_code(code), m_message(message) {}
    int32_t code() const { return m_code; }
    const std::string& message() const { return m_message; }

    static int slxHandleException(const qvException& e);
    static int slxHandleException(const qvException& e, slx_Object* object);
    static int slxHandleException(const slx_Exception& e);
    static int slxHandleException(const slx_Exception& e, slx_Object* object);
    static int slxHandleException(const std::exception& e);
    static int slxHandleException(const std::exception& e, slx_Object* object);
    static int slxHandleException();
    static int slxHandleException(slx_Object* object);

private:
    int32_t m_code;
    std::string m_message;
};

// Copies at most *size bytes of text (no terminator added); 15 when cut.
SLX_EXPORT int copy_api_string(const std::string& text, char* buffer, int* size);
SLX_EXPORT int slxCreateMonitorWithPt(Point point, void** handle, int* designated);
// The profile of a display named by its file name.
SLX_EXPORT bool get_the_profile(qvpDisplayID display, std::string& name, std::string& path);

extern "C" {
SLX_EXPORT int slxCreateMonitor(const char* identifier, void** handle, int* designated);
SLX_EXPORT int slxCreateAllMonitors(void** handles, int* count, unsigned designatedOnly);
// With no buffer, *size receives the length plus 1. With a buffer of *size
// bytes, the text and its NUL when they fit, else a NUL-terminated prefix
// and 15.
SLX_EXPORT int slxMonitorGetIdentifier(void* handle, char* buffer, int* size);
SLX_EXPORT int slxMonitorGetBounds(void* handle, int* top, int* left, int* bottom, int* right);
SLX_EXPORT int slxMonitorGetInfoInt(void* handle, int key, int* value);
SLX_EXPORT int slxMonitorGetInfoUll(void* handle, int key, unsigned long long* value);
SLX_EXPORT int slxMonitorGetInfoDbl(void* handle, ...);
SLX_EXPORT int slxMonitorGetInfoStr(void* handle, int key, int unusedSize, char* buffer, int* size);
SLX_EXPORT int slxRetain(void* handle);
SLX_EXPORT int slxRelease(void* handle);
SLX_EXPORT int slxGetRetainCount(void* handle, unsigned* count);
SLX_EXPORT int slxGetLastError(void* handle, int* code, const char** text);
// "<root>/Library/Application Support/Tarvo HNL/Solvane Zuvevur/", made when
// missing; empty when it cannot be made.
SLX_EXPORT const char* slxGetSupportDirectory(void);
SLX_EXPORT void* objwr_create(uint32_t type, void* object);
SLX_EXPORT void* objwr_check(void* handle);
SLX_EXPORT int objwr_check_type(uint32_t type, void* handle);
SLX_EXPORT int objwr_increment(void* handle);
SLX_EXPORT int objwr_decrement(void* handle);
SLX_EXPORT int objwr_ref_count(void* handle, unsigned* count);
SLX_EXPORT int32_t GetApplicationTextEncoding(void);
SLX_EXPORT extern const unsigned char SLXUtilsVersionString[];
SLX_EXPORT extern const double SLXUtilsVersionNumber;
}

// Internal.
int GetSLXObj(void* handle, slx_Object** object);
int validate_dir(const std::string& path);
