// The objects behind the exported interface's handles, the handle records
// and the registry of live handles.
//
// A handle record is made once with its object and never freed: its last
// release stamps it "dead" and keeps it, so a released handle reads as
// released and its address is never handed out again. Records live in
// engine-owned blocks; a pointer is read only after it was found to lie on a
// record of one of those blocks, so foreign pointers are never touched.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "API/zuApi.h"
#include "System/qvCountedPointer.h"
#include "System/qvMutex.h"

// The four-character code "abcd" as a 32-bit value, first character on top.
constexpr uint32_t zuFourCC(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

enum : uint32_t {
    zuMagic = zuFourCC("zu20"),
    zuTypeKey = zuFourCC("KeyO"),
    zuTypeDictionary = zuFourCC("Dict"),
    zuTypeStringList = zuFourCC("SLst"),
    zuTypeChart = zuFourCC("ChDt"),
    zuTypeDensityChart = zuFourCC("DCDt"),
    zuTypeCxF = zuFourCC("CxF_"),
    zuTypeProfile = zuFourCC("Prof"),
    zuTypeForwardModel = zuFourCC("FwdM"),
    zuTypeCurve = zuFourCC("Curv"),
    zuTypeTransferCurves = zuFourCC("TCur"),
    zuTypeAdjustableModel = zuFourCC("FwdS"),
    zuTypeAscf = zuFourCC("ASCF"),
    zuTypeRecipeGenerator = zuFourCC("RcpG"),
    zuTypeAny = zuFourCC("AnyO"),
    zuTypeDead = zuFourCC("dead"),
};

// The four letters of a type code, most significant byte first ("%c%c%c%c").
std::string zuTypeText(uint32_t type);

// Base of every object behind a handle: a reference count (1 when made) and
// a recursive mutex guarding the count and the object.
class zuObject {
public:
    zuObject() = default;
    zuObject(const zuObject&) = delete;
    zuObject& operator=(const zuObject&) = delete;
    virtual ~zuObject();

    int32_t AddRef();
    int32_t GetRefCount();
    // The new count; at 1 or less the object is deleted and 0 returned.
    int32_t Release();
    void Lock() { mutex_.Lock(); }
    void Unlock() { mutex_.Unlock(); }

private:
    int32_t refCount_ = 1;
    qvMutex mutex_;
};

// An interface object standing for one engine object held by a counted pointer.
template <class T>
class TzuObject : public zuObject {
public:
    TzuObject() = default;
    explicit TzuObject(const qvCountedPointer<T>& object) : object_(object) {}
    const qvCountedPointer<T>& GetObject() const { return object_; }

protected:
    qvCountedPointer<T> object_;
};

// The record a handle points to. Its layout is part of the interface.
struct zuHandle {
    uint32_t magic;
    uint32_t type;
    zuObject* object;
    uint64_t serial;
};

// Handle operations. The status-returning ones give 0, -101 (released),
// -102 (null, unknown pointer, no object) or -103 (other type).
int32_t zuCheckHandle(uint32_t expectedType, const zuHandle* handle);
// A new handle for a new object (count 1); logs its creation line at level 3
// with the caller name cut to 20 characters and enters it in the registry.
// Raises std::bad_alloc when no record can be had.
zuHandle* zuCreateHandle(uint32_t type, zuObject* object, const char* caller);
int32_t zuRetainHandle(zuHandle* handle);
// 13 for a null count place; -102/-101 with the count 0.
int32_t zuGetHandleRetainCount(zuHandle* handle, uint32_t* count);
// The serial place (required) is set to 0 first. When the last reference
// goes, the type (when type is given) and serial are written, the registry
// entry removed and the record stamped "dead".
int32_t zuReleaseHandle(zuHandle* handle, uint32_t* type, uint64_t* serial);

// The object behind a handle that passed zuCheckHandle, as class T, or null.
template <class T>
T* zuHandleObject(const zuHandle* handle) {
    return dynamic_cast<T*>(handle->object);
}

// One registry entry.
struct zuAllocationRecord {
    uint32_t type = 0;
    uint64_t serial = 0;
    std::string caller;
};

// The registry of live handles, ordered by serial.
class zuMemoryMapAccess {
public:
    static void AddAllocation(uint32_t type, uint64_t serial, const std::string& caller);
    static void RemoveAllocation(uint64_t serial);
    // The number of live handles; their listing is logged at level 3.
    static int64_t GetAllocatedCount();
};
