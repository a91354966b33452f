// Helpers of the exported interface's tests: a capturing logging callback
// and a key.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "ObjectClasses/zuKey.h"
#include "ObjectClasses/zuObject.h"
#include "Utilities/qvLogger.h"

// Installs a logging callback for its lifetime and keeps every line, with
// the "[%08x] " thread prefix checked and cut off.
class zuLogCapture {
public:
    // Equality and PrintTo let gtest compare captured lines and print them readably when a check
    // fails.
    struct Line {
        uint32_t level;
        std::string text;
        bool operator==(const Line& o) const { return level == o.level && text == o.text; }
        friend void PrintTo(const Line& l, std::ostream* os) { *os << l.level << " \"" << l.text << "\""; }
    };

    // The callback receives this as its user pointer, so the object must stay at one address,
    // which is why copying is deleted. Clear() drops lines logged while the callback was being
    // installed.
    explicit zuLogCapture(int32_t level = 4) { zuAddLoggingCallback(level, &Callback, this); Clear(); }
    ~zuLogCapture() {
        // The callback is removed before the mutex and the lines it writes to are destroyed. The
        // level then becomes 1, not whatever it was before the capture.
        zuAddLoggingCallback(0, nullptr, nullptr);
        qvLogger::SetLevel(1);
    }
    zuLogCapture(const zuLogCapture&) = delete;
    zuLogCapture& operator=(const zuLogCapture&) = delete;

    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        badPrefix_ = 0;
    }
    // Lines whose text starts with prefix.
    std::vector<Line> Starting(const std::string& prefix) {
        std::vector<Line> found;
        // Lines() takes the lock and returns a copy, so this method must not hold the mutex
        // itself: std::mutex cannot be locked twice by one thread.
        for (const Line& l : Lines())
            if (l.text.compare(0, prefix.size(), prefix) == 0) found.push_back(l);
        return found;
    }
    int BadPrefixes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return badPrefix_;
    }

private:
    static void Callback(uint32_t level, const char* line, void* user) {
        auto* self = static_cast<zuLogCapture*>(user);
        std::string text(line);
        // The prefix is 1 + 8 + 1 + 1 = 11 characters, as in "[0000a1f3] ". Uppercase hex digits
        // count as bad, and a bad line is kept whole so a failure shows it.
        bool good = text.size() >= 11 && text[0] == '[' && text[9] == ']' && text[10] == ' ';
        for (int i = 1; good && i < 9; ++i)
            good = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (!good) ++self->badPrefix_;
        self->lines_.push_back({level, good ? text.substr(11) : text});
    }

    std::mutex mutex_;
    std::vector<Line> lines_;
    int badPrefix_ = 0;
};

// A key for one test.
class zuTestKey {
public:
    zuTestKey() : handle_(zuCreateKey()) {}
    ~zuTestKey() { zuRelease(handle_); }
    zuTestKey(const zuTestKey&) = delete;
    zuTestKey& operator=(const zuTestKey&) = delete;
    // The conversion lets a test pass the key object straight to the exported calls.
    operator zuHandle*() const { return handle_; }
    zuKey* Object() const { return zuHandleObject<zuKey>(handle_); }
    int32_t Code() const { return Object()->GetLastErrorCode(); }
    std::string Message() const { return Object()->GetMessage(); }

private:
    zuHandle* handle_;
};

// The live-handle count, without logging.
inline int64_t zuLiveHandles() {
    // The level is shared by the whole logger, so it is put back right after the count is read.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(1);
    const int64_t count = zuMemoryMapAccess::GetAllocatedCount();
    qvLogger::SetLevel(level);
    return count;
}
