// Counting allocation operators for the tests that prove a path allocates
// nothing. A test program gets them by including this header (the build then
// links tests/qvAllocationCounter.cpp into it).
#pragma once

#include <cstdint>

// False under ThreadSanitizer, which owns the allocation operators; tests then
// skip their allocation checks.
bool qvAllocationCountingAvailable();

// Counting of the allocations made by the calling thread.
void qvBeginCountingAllocations();
long qvEndCountingAllocations();

// Allocations made by every thread since the program started.
uint64_t qvTotalAllocations();

// The allocations f makes on the calling thread.
template <class F>
long qvAllocationsOf(F&& f) {
    qvBeginCountingAllocations();
    f();
    return qvEndCountingAllocations();
}
