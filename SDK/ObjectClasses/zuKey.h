// The key object behind "KeyO" handles: the last status and message of the
// calls made with it. A key is never locked; one thread uses it at a time.
#pragma once

#include <cstdint>
#include <string>

#include "ObjectClasses/zuObject.h"

class zuKey : public zuObject {
public:
    static constexpr uint32_t kHandleType = zuTypeKey;

    // Runs the engine's one-time set-up first (its exception leaves the
    // construction); then code 0 and an empty text in a 256-byte buffer.
    zuKey();
    ~zuKey() override;

    // Stores the status and the message. The buffer grows to the message's
    // length plus one when it is too small and never shrinks; when no larger
    // buffer can be had the message is cut to the buffer. Never raises.
    void SetLastError(int32_t code, const char* message, size_t length);
    void SetLastError(int32_t code, const std::string& message) {
        SetLastError(code, message.data(), message.size());
    }
    void ClearLastError() { SetLastError(0, "", 0); }

    int32_t GetLastErrorCode() const { return code_; }
    const char* GetMessage() const { return buffer_; }
    uint32_t GetCapacity() const { return capacity_; }

private:
    int32_t code_ = 0;
    uint32_t capacity_ = 0;
    char* buffer_ = nullptr;
};

// The engine's one-time set-up: registers the default ICC tag factory with the
// tag registry, once per process; a failed registration is retried by the
// next call.
void zuInitializeEngine();
// How many times the set-up has registered the factory (for tests).
int32_t zuEngineSetUpCount();
