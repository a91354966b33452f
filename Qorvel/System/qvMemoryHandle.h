// A growable byte buffer shared by counted pointer; the storage behind memory
// streams and large byte tables. It either owns its array (released with
// array delete) or wraps a caller's array of fixed size.
#pragma once

#include <cstdint>

#include "System/qvCountedPointer.h"

class qvMemoryHandle;
typedef qvCountedPointer<qvMemoryHandle> qvMemoryHandlePtr;

class qvMemoryHandle {
public:
    // An empty, resizable, accessible, owning handle.
    static qvMemoryHandlePtr Create();
    // A fixed-size handle over the caller's array; an owned array must come
    // from array new.
    static qvMemoryHandlePtr Create(uint8_t* data, uint32_t size, bool accessible, bool owned);
    // A new resizable, accessible, owning handle with a copy of the source's bytes.
    static qvMemoryHandlePtr Clone(const qvMemoryHandlePtr& source);

    virtual ~qvMemoryHandle();

    void SetSize(uint32_t size);
    void Clear();
    uint8_t* GetData();
    uint32_t GetSize() const { return size; }
    uint32_t GetCapacity() const { return capacity; }
    bool IsResizable() const { return resizable; }
    bool IsAccessible() const { return accessible; }

    qvMemoryHandle(const qvMemoryHandle&) = delete;
    qvMemoryHandle& operator=(const qvMemoryHandle&) = delete;

private:
    qvMemoryHandle() = default;
    void Release();

    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 0;
    bool resizable = true;
    bool accessible = true;
    bool owned = true;
};
