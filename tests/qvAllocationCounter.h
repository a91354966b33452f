// Counting allocation operators for the tests that prove a path allocates
// nothing. A test program gets them by including this header (the build then
// links tests/qvAllocationCounter.cpp into it).
#pragma once

#include <cstddef>
#include <cstdint>

// False under ThreadSanitizer, which owns the allocation operators; tests then
// skip their allocation checks.
bool qvAllocationCountingAvailable();

// Counting of the allocations made by the calling thread.
void qvBeginCountingAllocations();
long qvEndCountingAllocations();

// Allocations made by every thread since the program started.
uint64_t qvTotalAllocations();

// Weighing of the heap the calling thread holds: from the start, the bytes
// of each block it takes (as the allocator sizes it) count until it is
// freed, and the most counted at once is the peak. Only the blocks taken
// after the start count: one taken before it (or in an earlier weighing)
// and freed meanwhile takes nothing off.
void qvBeginWeighingAllocations();
size_t qvEndWeighingAllocations();

// The allocations f makes on the calling thread.
template <class F>
long qvAllocationsOf(F&& f) {
    qvBeginCountingAllocations();
    f();
    return qvEndCountingAllocations();
}

// The most bytes of the heap f holds at once on the calling thread, of the
// blocks it takes through the allocation operators: in every build but
// under ThreadSanitizer (qvAllocationCountingAvailable), where it is 0.
template <class F>
size_t qvHeapPeakOf(F&& f) {
    qvBeginWeighingAllocations();
    f();
    return qvEndWeighingAllocations();
}
