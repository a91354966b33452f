/*
 * Keeps a byte array together with the size in use and a capacity that is never below it. SetSize
 * grows and shrinks the array, taking new ones from Allocate, which turns std::bad_alloc into
 * qvOutOfMemoryException. Arrays are given up through Release, which deletes only those the handle
 * owns. A resize may move the bytes, so a pointer from GetData holds only until the next SetSize
 * or Clear.
 */
#include "System/qvMemoryHandle.h"

#include <cstring>
#include <new>

#include "Utilities/qvException.h"

namespace {
uint8_t* Allocate(uint32_t count) {
    try {
        return new uint8_t[count];
    } catch (const std::bad_alloc&) {
        throw qvOutOfMemoryException(QV_HERE);
    }
}
}  // namespace

qvMemoryHandlePtr qvMemoryHandle::Create() { return qvMemoryHandlePtr(new qvMemoryHandle()); }

qvMemoryHandlePtr qvMemoryHandle::Create(uint8_t* data, uint32_t size, bool accessible,
                                         bool owned) {
    if (data == nullptr) throw qvArgumentNullException(QV_HERE);
    qvMemoryHandle* handle = new qvMemoryHandle();
    handle->data = data;
    handle->capacity = size;
    handle->size = size;
    handle->resizable = false;
    handle->accessible = accessible;
    handle->owned = owned;
    return qvMemoryHandlePtr(handle);
}

// Reads the source's fields directly, so a source whose GetData raises can still be cloned.
qvMemoryHandlePtr qvMemoryHandle::Clone(const qvMemoryHandlePtr& source) {
    if (source.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvMemoryHandlePtr copy(new qvMemoryHandle());
    if (source->capacity != 0) {
        copy->data = Allocate(source->capacity);
        if (source->size != 0) std::memcpy(copy->data, source->data, source->size);
    }
    copy->capacity = source->capacity;
    copy->size = source->size;
    return copy;
}

qvMemoryHandle::~qvMemoryHandle() { Release(); }

// Leaves capacity and size alone; the callers that go on using the handle set them.
void qvMemoryHandle::Release() {
    if (data != nullptr && owned) delete[] data;
    data = nullptr;
}

void qvMemoryHandle::SetSize(uint32_t n) {
    if (!resizable) throw qvNotSupportedException(QV_HERE);
    if (n == 0) {
        Release();
        capacity = 0;
        size = 0;
        return;
    }
    // Sizes from half the capacity up to the capacity keep the array. From capacity 1000, size
    // 1200 gives 1500, size 2000 gives 2000 and size 100 gives 228.
    uint32_t newCapacity = capacity;
    if (n > capacity) {
        // One and a half times the old capacity, limited to what 32 bits can count.
        uint64_t grown = static_cast<uint64_t>(capacity) + capacity / 2;
        if (grown > UINT32_MAX) grown = UINT32_MAX;
        newCapacity = n > grown ? n : static_cast<uint32_t>(grown);
    } else if (n < capacity / 2) {
        uint64_t shrunk = static_cast<uint64_t>(n) + 128;
        newCapacity = shrunk > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(shrunk);
    }
    if (newCapacity != capacity) {
        // Allocated before the old array is released, so a failure leaves the handle unchanged.
        uint8_t* fresh = Allocate(newCapacity);
        uint32_t keep = size < n ? size : n;
        if (keep != 0) std::memcpy(fresh, data, keep);
        Release();
        data = fresh;
        capacity = newCapacity;
    }
    size = n;
}

void qvMemoryHandle::Clear() {
    if (!resizable || !owned) throw qvNotSupportedException(QV_HERE);
    Release();
    capacity = 0;
    size = 0;
}

uint8_t* qvMemoryHandle::GetData() {
    if (!accessible) throw qvMemoryAccessException(QV_HERE);
    return data;
}
