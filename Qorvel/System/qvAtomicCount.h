// A shared reference count, always created on the heap.
#pragma once

#include <atomic>
#include <cstdint>

class qvAtomicCount {
public:
    explicit qvAtomicCount(int32_t initial) : value_(initial) {}
    ~qvAtomicCount() {}
    qvAtomicCount(const qvAtomicCount&) = delete;
    qvAtomicCount& operator=(const qvAtomicCount&) = delete;

    int32_t Increment() { return value_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Raises qvInvalidOperationException (24) when the count reads 0.
    int32_t Decrement();
    int32_t GetCount() const { return value_.load(std::memory_order_acquire); }

private:
    alignas(4) std::atomic<int32_t> value_;
};
