/*
 * Sets up the engine once per process and keeps the last error as a code and a growable text. Each
 * key runs the set-up before it allocates its buffer.
 */
#include "ObjectClasses/zuKey.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"

namespace {
std::once_flag gZuKeySetUp;
std::atomic<int32_t> gZuKeySetUpCount{0};
}  // namespace

void zuInitializeEngine() {
    // Concurrent callers wait for the first to finish. If it throws, the next call tries again,
    // and the count rises only on success.
    std::call_once(gZuKeySetUp, [] {
        qvICCTagRegistryPtr registry = qvICCTagRegistry::GetInstance();
        qvICCTagFactoryPtr factory = qvICCDefaultTagFactory::GetInstance();
        registry->Register(factory);
        gZuKeySetUpCount.fetch_add(1, std::memory_order_relaxed);
    });
}

int32_t zuEngineSetUpCount() { return gZuKeySetUpCount.load(std::memory_order_relaxed); }

zuKey::zuKey() {
    zuInitializeEngine();
    buffer_ = new char[256];
    buffer_[0] = '\0';
    capacity_ = 256;
}

zuKey::~zuKey() { delete[] buffer_; }

void zuKey::SetLastError(int32_t code, const char* message, size_t length) {
    code_ = code;
    // The terminator needs one more byte: 255 characters fit in 256, while 256 ask for 257. If no
    // larger buffer can be had, the text is cut to fit.
    if (length >= capacity_) {
        char* larger = length < UINT32_MAX ? new (std::nothrow) char[length + 1] : nullptr;
        if (larger != nullptr) {
            delete[] buffer_;
            buffer_ = larger;
            capacity_ = static_cast<uint32_t>(length + 1);
        } else {
            length = capacity_ - 1;
        }
    }
    std::memcpy(buffer_, message, length);
    buffer_[length] = '\0';
}
