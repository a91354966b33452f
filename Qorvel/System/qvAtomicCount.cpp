#include "System/qvAtomicCount.h"

#include "Utilities/qvException.h"

int32_t qvAtomicCount::Decrement() {
    if (value_.load(std::memory_order_relaxed) == 0)
        throw qvInvalidOperationException("qvAtomicCount::Decrement of 0", QV_HERE);
    // The holder that brings the count to 0 is decided by this one atomic result.
    return value_.fetch_sub(1, std::memory_order_acq_rel) - 1;
}
