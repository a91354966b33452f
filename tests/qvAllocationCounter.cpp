#include "qvAllocationCounter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_ALLOCATION_NOT_COUNTED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_ALLOCATION_NOT_COUNTED 1
#endif

namespace {
thread_local bool gCounting = false;
thread_local long gCounted = 0;
std::atomic<uint64_t> gTotal{0};
// The weighing: the bytes held of the blocks taken since it began, the
// most held at once, and those blocks themselves, so that a block taken
// before it began (or in an earlier weighing) takes nothing off when it is
// freed. The blocks are kept in a table of their addresses, open addressing
// with linear probing, its room from malloc itself (never through the
// operators it counts): a power of two, at most half full.
thread_local bool gWeighing = false;
thread_local std::size_t gHeld = 0, gPeak = 0;
struct WeighedBlocks {
    void** slots = nullptr;
    std::size_t room = 0, count = 0;
};
thread_local WeighedBlocks gWeighed;

std::size_t WeighedSlot(const void* p, std::size_t room) {
    return std::size_t((reinterpret_cast<std::uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull) & (room - 1);
}
void ForgetWeighedBlocks() {
    std::free(gWeighed.slots);
    gWeighed = WeighedBlocks();
}
// False where no room could be had: the block is then not weighed.
bool NoteWeighedBlock(void* p) {
    if (2 * (gWeighed.count + 1) > gWeighed.room) {
        const std::size_t room = gWeighed.room ? 2 * gWeighed.room : 4096;
        void** slots = static_cast<void**>(std::calloc(room, sizeof(void*)));
        if (!slots) return false;
        for (std::size_t i = 0; i < gWeighed.room; ++i) {
            if (!gWeighed.slots[i]) continue;
            std::size_t at = WeighedSlot(gWeighed.slots[i], room);
            while (slots[at]) at = (at + 1) & (room - 1);
            slots[at] = gWeighed.slots[i];
        }
        std::free(gWeighed.slots);
        gWeighed.slots = slots;
        gWeighed.room = room;
    }
    std::size_t at = WeighedSlot(p, gWeighed.room);
    while (gWeighed.slots[at]) at = (at + 1) & (gWeighed.room - 1);
    gWeighed.slots[at] = p;
    ++gWeighed.count;
    return true;
}
// Whether p was taken in this weighing; it is forgotten. The slots after
// it that probed past it move back, so that no probe stops short.
bool DropWeighedBlock(void* p) {
    if (!gWeighed.room) return false;
    const std::size_t mask = gWeighed.room - 1;
    std::size_t at = WeighedSlot(p, gWeighed.room);
    while (gWeighed.slots[at] && gWeighed.slots[at] != p) at = (at + 1) & mask;
    if (!gWeighed.slots[at]) return false;
    gWeighed.slots[at] = nullptr;
    --gWeighed.count;
    for (std::size_t next = (at + 1) & mask; gWeighed.slots[next]; next = (next + 1) & mask) {
        const std::size_t home = WeighedSlot(gWeighed.slots[next], gWeighed.room);
        // It stays where the empty slot does not lie between its home and it.
        if (((next - home) & mask) < ((next - at) & mask)) continue;
        gWeighed.slots[at] = gWeighed.slots[next];
        gWeighed.slots[next] = nullptr;
        at = next;
    }
    return true;
}

[[maybe_unused]] void* CountedAllocation(std::size_t size) noexcept {
    gTotal.fetch_add(1, std::memory_order_relaxed);
    if (gCounting) ++gCounted;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (gWeighing && p && NoteWeighedBlock(p)) {
        gHeld += malloc_usable_size(p);
        gPeak = std::max(gPeak, gHeld);
    }
    return p;
}
[[maybe_unused]] void CountedRelease(void* p) noexcept {
    if (gWeighing && p && DropWeighedBlock(p)) gHeld -= std::min(gHeld, malloc_usable_size(p));
    std::free(p);
}
}  // namespace

#ifdef QV_ALLOCATION_NOT_COUNTED
bool qvAllocationCountingAvailable() { return false; }
#else
bool qvAllocationCountingAvailable() { return true; }

// Every unaligned form is replaced, so that each allocation and its release
// go through the same pair.
void* operator new(std::size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void operator delete(void* p) noexcept { CountedRelease(p); }
void operator delete[](void* p) noexcept { CountedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { CountedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedRelease(p); }
#endif

void qvBeginCountingAllocations() {
    gCounted = 0;
    gCounting = true;
}

long qvEndCountingAllocations() {
    gCounting = false;
    return gCounted;
}

uint64_t qvTotalAllocations() { return gTotal.load(std::memory_order_relaxed); }

void qvBeginWeighingAllocations() {
    ForgetWeighedBlocks();
    gHeld = gPeak = 0;
    gWeighing = true;
}

size_t qvEndWeighingAllocations() {
    gWeighing = false;
    ForgetWeighedBlocks();
    return gPeak;
}
