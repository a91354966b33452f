#include "qvAllocationCounter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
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
// The weighing: the bytes held of the blocks taken since it began, and the
// most held at once.
thread_local bool gWeighing = false;
thread_local std::size_t gHeld = 0, gPeak = 0;

[[maybe_unused]] void* CountedAllocation(std::size_t size) noexcept {
    gTotal.fetch_add(1, std::memory_order_relaxed);
    if (gCounting) ++gCounted;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (gWeighing && p) {
        gHeld += malloc_usable_size(p);
        gPeak = std::max(gPeak, gHeld);
    }
    return p;
}
[[maybe_unused]] void CountedRelease(void* p) noexcept {
    if (gWeighing && p) gHeld -= std::min(gHeld, malloc_usable_size(p));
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
    gHeld = gPeak = 0;
    gWeighing = true;
}

size_t qvEndWeighingAllocations() {
    gWeighing = false;
    return gPeak;
}
