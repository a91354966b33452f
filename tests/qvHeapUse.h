// The heap a test's code takes, where the sanitizers' allocator can tell
// (its malloc and free hooks): how many allocations the calling thread
// makes while a call runs, and the most bytes it holds at once. Elsewhere
// (a build without the sanitizers) none is seen, and qvHeapUseSeen() says so.
#pragma once

#include <algorithm>
#include <cstddef>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                              void (*)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
}

struct qvHeapUse {
    long allocations = 0;
    size_t live = 0, peak = 0;
};

inline thread_local qvHeapUse* tQvHeapUse = nullptr;

inline void qvHeapUseMalloc(const volatile void*, size_t size) {
    if (!tQvHeapUse) return;
    ++tQvHeapUse->allocations;
    tQvHeapUse->live += size;
    tQvHeapUse->peak = std::max(tQvHeapUse->peak, tQvHeapUse->live);
}
inline void qvHeapUseFree(const volatile void* p) {
    if (!tQvHeapUse || !p) return;
    tQvHeapUse->live -= std::min(tQvHeapUse->live, __sanitizer_get_allocated_size(p));
}
inline bool qvHeapUseSeen() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                                  __sanitizer_install_malloc_and_free_hooks(qvHeapUseMalloc, qvHeapUseFree) != 0;
    return installed;
}
template <class F>
qvHeapUse qvHeapUseOf(F&& f) {
    qvHeapUse use;
    if (qvHeapUseSeen()) tQvHeapUse = &use;
    f();
    tQvHeapUse = nullptr;
    return use;
}
