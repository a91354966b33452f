/*
 * Makes, checks, counts and retires the records that exported handles point to, and keeps a
 * registry of the live ones. zuCreateHandle takes a record from the arena, numbers it, fills it
 * and enters it in the registry; the other handle calls look the pointer up in the block table and
 * then read its magic and type. References are counted in the object, not in the record. When the
 * last one goes, zuReleaseHandle removes the registry entry and stamps the record dead. Arena and
 * registry have a mutex each; the block lookup takes none.
 */
#include "ObjectClasses/zuObject.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "Utilities/qvLogger.h"

static_assert(std::is_standard_layout_v<zuHandle>);
// Four fields without padding, 4 + 4 + 8 + 8 = 24 bytes; a moved or widened field stops the build
// here.
static_assert(offsetof(zuHandle, magic) == 0 && offsetof(zuHandle, type) == 4 &&
              offsetof(zuHandle, object) == 8 && offsetof(zuHandle, serial) == 16 &&
              sizeof(zuHandle) == 24);
static_assert(zuMagic == 0x7A753230u && zuMagic == ZU_HANDLE_MAGIC);
// The engine's codes and the interface's ZU_ constants are written down separately; a change to
// one side alone does not compile.
static_assert(zuTypeKey == ZU_TYPE_KEY && zuTypeDictionary == ZU_TYPE_DICTIONARY &&
              zuTypeStringList == ZU_TYPE_STRING_LIST && zuTypeAny == ZU_TYPE_ANY &&
              zuTypeDead == ZU_TYPE_DEAD);
static_assert(zuFourCC("Prof") == ZU_TYPE_PROFILE && zuFourCC("Curv") == ZU_TYPE_CURVE &&
              zuFourCC("TCur") == ZU_TYPE_TRANSFER_CURVES && zuFourCC("ChDt") == ZU_TYPE_CHART &&
              zuFourCC("DCDt") == ZU_TYPE_DENSITY_CHART &&
              zuFourCC("FwdM") == ZU_TYPE_FORWARD_MODEL &&
              zuFourCC("FwdS") == ZU_TYPE_ADJUSTABLE_MODEL &&
              zuFourCC("ASCF") == ZU_TYPE_ASCF_MODEL &&
              zuFourCC("SLca") == ZU_TYPE_DISPLAY_CALIBRATOR &&
              zuFourCC("RcpG") == ZU_TYPE_RECIPE_GENERATOR && zuFourCC("CxF_") == ZU_TYPE_CXF);

namespace {

// --- handle records --------------------------------------------------------
// Records are carved from zeroed 64 KiB blocks aligned to their size; the
// set of block addresses is an insert-only open-addressing table read
// without a lock.

constexpr uintptr_t kZuObjectBlockSize = 65536;
// 65536 / 24 gives 2730 records; the last 16 bytes of a block belong to none.
constexpr uintptr_t kZuObjectPerBlock = kZuObjectBlockSize / sizeof(zuHandle);
constexpr size_t kZuObjectTableSize = size_t(1) << 17;  // twice the most blocks
// 65536 blocks of 2730 records allow 178,913,280 handles in the life of a process, since released
// records are not reused.
constexpr size_t kZuObjectMaxBlocks = kZuObjectTableSize / 2;

// Zero marks an empty slot. Entries are not removed, so no gap can open in the middle of a probe
// run.
std::atomic<uintptr_t> gZuObjectBlocks[kZuObjectTableSize];

struct zuObjectArena {
    std::mutex mutex;
    zuHandle* block = nullptr;
    // Starts as if a block were full, so the first request allocates one.
    uintptr_t used = kZuObjectPerBlock;
    size_t blocks = 0;
};

zuObjectArena& ZuObjectArena() {
    static zuObjectArena* arena = new zuObjectArena;  // kept to the very end
    return *arena;
}

// The shift by 47 keeps the top 17 bits of the 64-bit product, just the range of the 131072 slots.
size_t ZuObjectSlot(uintptr_t base) {
    return static_cast<size_t>(((base / kZuObjectBlockSize) * 0x9E3779B97F4A7C15ull) >> 47) &
           (kZuObjectTableSize - 1);
}

// Probes linearly from the hashed slot. The search ends because kZuObjectMaxBlocks leaves at least
// half of the slots empty.
bool ZuObjectBlockKnown(uintptr_t base) {
    for (size_t i = ZuObjectSlot(base);; i = (i + 1) & (kZuObjectTableSize - 1)) {
        const uintptr_t entry = gZuObjectBlocks[i].load(std::memory_order_acquire);
        if (entry == base) return true;
        if (entry == 0) return false;
    }
}

// A fresh zeroed record; std::bad_alloc when none can be had.
zuHandle* ZuObjectNewRecord() {
    zuObjectArena& arena = ZuObjectArena();
    std::lock_guard<std::mutex> lock(arena.mutex);
    if (arena.used == kZuObjectPerBlock) {
        // This throw and the next come before any arena field changes, so a later call starts
        // again from the same state.
        if (arena.blocks == kZuObjectMaxBlocks) throw std::bad_alloc();
        void* memory = std::aligned_alloc(kZuObjectBlockSize, kZuObjectBlockSize);
        if (memory == nullptr) throw std::bad_alloc();
        // Zeroed before the address is published: a lookup may reach a record that was not handed
        // out yet, and its magic of 0 makes it an invalid handle.
        std::memset(memory, 0, kZuObjectBlockSize);
        const uintptr_t base = reinterpret_cast<uintptr_t>(memory);
        size_t i = ZuObjectSlot(base);
        // Relaxed is enough, as slots are written only under the arena mutex. The release store
        // below pairs with the acquire load in ZuObjectBlockKnown.
        while (gZuObjectBlocks[i].load(std::memory_order_relaxed) != 0)
            i = (i + 1) & (kZuObjectTableSize - 1);
        gZuObjectBlocks[i].store(base, std::memory_order_release);
        arena.block = static_cast<zuHandle*>(memory);
        arena.used = 0;
        ++arena.blocks;
    }
    return &arena.block[arena.used++];
}

// The record behind a pointer the engine handed out, or null.
const zuHandle* ZuObjectFindRecord(const zuHandle* handle) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(handle);
    // Blocks are aligned to their size, so clearing the low 16 bits gives the block's start.
    // Offset 48 is record 2; offset 50 lies inside a record and offset 65520 in the unused tail,
    // and both give null.
    const uintptr_t base = p & ~(kZuObjectBlockSize - 1);
    const uintptr_t offset = p - base;
    if (p == 0 || offset % sizeof(zuHandle) != 0 || offset / sizeof(zuHandle) >= kZuObjectPerBlock)
        return nullptr;
    return ZuObjectBlockKnown(base) ? handle : nullptr;
}

uint32_t ZuObjectLoad(const uint32_t& field) {
    // std::atomic_ref is made on a non-const object here; the cast serves that alone and nothing
    // is written.
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(field)).load(std::memory_order_acquire);
}

void ZuObjectStore(uint32_t& field, uint32_t value) {
    std::atomic_ref<uint32_t>(field).store(value, std::memory_order_release);
}

// A live record with an object, or null (the status then tells why).
zuHandle* ZuObjectLive(zuHandle* handle, int32_t& status) {
    status = ZU_ERR_INVALID_HANDLE;
    if (ZuObjectFindRecord(handle) == nullptr || ZuObjectLoad(handle->magic) != zuMagic)
        return nullptr;
    if (ZuObjectLoad(handle->type) == zuTypeDead) {
        status = ZU_ERR_RELEASED_HANDLE;
        return nullptr;
    }
    // The status is still ZU_ERR_INVALID_HANDLE here. zuCheckHandle has no such test and accepts a
    // record made with a null object.
    if (handle->object == nullptr) return nullptr;
    status = 0;
    return handle;
}

// Serials start at 1, so the 0 that zuReleaseHandle writes first cannot be taken for a real one.
std::atomic<uint64_t> gZuObjectSerial{1};

// --- registry ------------------------------------------------------------

struct zuObjectRegistry {
    qvMutex mutex;
    std::map<uint64_t, zuAllocationRecord> entries;
    // Changes only when an entry is really added or erased, so it equals the size of the map.
    int64_t count = 0;
};

zuObjectRegistry& ZuObjectRegistry() {
    static zuObjectRegistry* registry = new zuObjectRegistry;  // outlives every handle
    return *registry;
}

// Made at load time, before any exported call can race for it.
const bool kZuObjectRegistryReady = (ZuObjectRegistry(), true);

std::string ZuObjectEntryText(const char* format, uint64_t serial, uint32_t type,
                              const std::string& caller) {
    const std::string letters = zuTypeText(type);
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<long>(serial), letters[0], letters[1],
                  letters[2], letters[3], caller.c_str());
    return text;
}

}  // namespace

std::string zuTypeText(uint32_t type) {
    std::string text(4, ' ');
    // The shift runs through 24, 16, 8 and 0: 0x7A753230 gives "zu20".
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
    return text;
}

// ---------------------------------------------------------------------------

zuObject::~zuObject() {}

int32_t zuObject::AddRef() {
    std::lock_guard<qvMutex> lock(mutex_);
    return ++refCount_;
}

int32_t zuObject::GetRefCount() {
    std::lock_guard<qvMutex> lock(mutex_);
    return refCount_;
}

int32_t zuObject::Release() {
    // The mutex is a member, so it must be unlocked before delete destroys it. A count of 2
    // becomes 1 and is returned; at 1 the count is left alone and the object goes.
    mutex_.Lock();
    if (refCount_ >= 2) {
        const int32_t count = --refCount_;
        mutex_.Unlock();
        return count;
    }
    mutex_.Unlock();
    delete this;
    return 0;
}

// ---------------------------------------------------------------------------

int32_t zuCheckHandle(uint32_t expectedType, const zuHandle* handle) {
    if (ZuObjectFindRecord(handle) == nullptr || ZuObjectLoad(handle->magic) != zuMagic)
        return ZU_ERR_INVALID_HANDLE;
    const uint32_t type = ZuObjectLoad(handle->type);
    // Tested before the types are compared, so even zuTypeAny does not accept a released handle.
    if (type == zuTypeDead) return ZU_ERR_RELEASED_HANDLE;
    if (expectedType == zuTypeAny || expectedType == type) return 0;
    return ZU_ERR_WRONG_HANDLE_TYPE;
}

zuHandle* zuCreateHandle(uint32_t type, zuObject* object, const char* caller) {
    const std::string cut = std::string(caller != nullptr ? caller : "").substr(0, 20);
    zuHandle* handle = ZuObjectNewRecord();
    const uint64_t serial = gZuObjectSerial.fetch_add(1, std::memory_order_relaxed);
    // The magic is stored last and with release order: a thread that reads zuMagic also sees the
    // object, serial and type written before it.
    handle->object = object;
    handle->serial = serial;
    ZuObjectStore(handle->type, type);
    ZuObjectStore(handle->magic, zuMagic);
    if (qvLogger::IsLogged(3))
        qvLogger::Log(3, ZuObjectEntryText("zuCreate serial_id=%ld obj_type=%c%c%c%c caller=%s",
                                           serial, type, cut));
    zuMemoryMapAccess::AddAllocation(type, serial, cut);
    return handle;
}

int32_t zuRetainHandle(zuHandle* handle) {
    int32_t status = 0;
    if (ZuObjectLive(handle, status) == nullptr) return status;
    handle->object->AddRef();
    return 0;
}

int32_t zuGetHandleRetainCount(zuHandle* handle, uint32_t* count) {
    if (count == nullptr) return ZU_ERR_ARGUMENT;
    int32_t status = 0;
    if (ZuObjectLive(handle, status) == nullptr) {
        *count = 0;
        return status;
    }
    *count = static_cast<uint32_t>(handle->object->GetRefCount());
    return 0;
}

int32_t zuReleaseHandle(zuHandle* handle, uint32_t* type, uint64_t* serial) {
    *serial = 0;
    int32_t status = 0;
    if (ZuObjectLive(handle, status) == nullptr) return status;
    // Other references remain: the serial stays 0 and the type is not written, which tells the
    // caller that the object still lives.
    if (handle->object->Release() != 0) return 0;
    const uint32_t recordType = ZuObjectLoad(handle->type);
    if (type != nullptr) *type = recordType;
    *serial = handle->serial;
    zuMemoryMapAccess::RemoveAllocation(handle->serial);
    handle->object = nullptr;
    // The magic stays, so later calls on the handle report ZU_ERR_RELEASED_HANDLE and not an
    // invalid one.
    ZuObjectStore(handle->type, zuTypeDead);
    return 0;
}

// ---------------------------------------------------------------------------
// The registry composes its lines under its mutex and logs them after giving
// it back, so a logging callback that calls the engine never waits for it.

void zuMemoryMapAccess::AddAllocation(uint32_t type, uint64_t serial, const std::string& caller) {
    (void)kZuObjectRegistryReady;
    zuObjectRegistry& r = ZuObjectRegistry();
    // Asked once, so composing the line and logging it follow the same answer.
    const bool logged = qvLogger::IsLogged(3);
    std::string line;
    {
        std::lock_guard<qvMutex> lock(r.mutex);
        // try_emplace leaves an existing entry alone: a duplicate serial keeps its first type and
        // caller, is not counted and only changes the logged line.
        auto [it, inserted] = r.entries.try_emplace(serial);
        if (inserted) {
            it->second.type = type;
            it->second.serial = serial;
            it->second.caller = caller;
            ++r.count;
        }
        if (logged)
            line = ZuObjectEntryText(
                inserted ? "zuMemoryMapAccess::AddAllocation serial_id=%ld obj_type=%c%c%c%c caller=%s"
                         : "zuMemoryMapAccess::AddAllocation found duplicate serial_id=%ld "
                           "obj_type=%c%c%c%c caller=%s BAD",
                serial, type, caller);
    }
    if (logged) qvLogger::Log(3, line);
}

void zuMemoryMapAccess::RemoveAllocation(uint64_t serial) {
    zuObjectRegistry& r = ZuObjectRegistry();
    std::lock_guard<qvMutex> lock(r.mutex);
    if (r.entries.erase(serial) != 0) --r.count;
}

int64_t zuMemoryMapAccess::GetAllocatedCount() {
    zuObjectRegistry& r = ZuObjectRegistry();
    const bool logged = qvLogger::IsLogged(3);
    std::string text;
    int64_t count = 0;
    {
        // Count and listing are taken under one lock and so describe the same moment.
        std::lock_guard<qvMutex> lock(r.mutex);
        count = r.count;
        if (logged) {
            text = "zuMemoryMapAccess::SendToLog";
            for (const auto& [serial, entry] : r.entries)
                text += ZuObjectEntryText("\nStillRetain serial_id=%ld obj_type=%c%c%c%c caller=%s",
                                          serial, entry.type, entry.caller);
        }
    }
    if (logged) qvLogger::Log(3, text);
    return count;
}
