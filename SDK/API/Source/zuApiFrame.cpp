/*
 * Carries out the common course of an exported call: checks, locking, the work, error storage and
 * logging. A zuCall gathers faults, objects to lock and option dictionaries while its parameters
 * are checked, and takes no lock until RunWork. RunWork then locks the objects, checks the option
 * numbers and runs the work in one try block, whose handlers turn exceptions into a status. Close
 * writes the log line and returns that status. The first failure decides the outcome, since later
 * checks are skipped once failed_ is set. The text helpers serve the exported functions directly.
 */
#include "API/Source/zuApiFrame.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "ObjectClasses/zuDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// The message of a caught exception, or an empty text when even that fails.
template <class F>
std::string ZuApiFrameText(F&& make) noexcept {
    // Building a message can itself run out of memory. Catching that here matters because the
    // callers are noexcept, where an escaping exception would end the process.
    try {
        return make();
    } catch (...) {
        return std::string();
    }
}

void ZuApiFrameStore(zuKey* key, int32_t status, const std::string& message) noexcept {
    if (key != nullptr) key->SetLastError(status, message);
}

// Holds the mutexes of a call's objects. They are taken in one global order
// (by address), each object once, so two calls holding the same objects in
// different parameter orders never wait on each other.
class zuApiFrameLocks {
public:
    zuApiFrameLocks(zuObject** objects, int count) : objects_(objects), count_(count) {
        // The caller's array is sorted in place and must outlive the guard. Sorting also brings
        // duplicates together, as std::unique needs: {B, A, B} becomes {A, B} with a count of 2.
        std::sort(objects_, objects_ + count_);
        count_ = static_cast<int>(std::unique(objects_, objects_ + count_) - objects_);
        for (int i = 0; i < count_; ++i) objects_[i]->Lock();
    }
    ~zuApiFrameLocks() {
        for (int i = count_; i-- > 0;) objects_[i]->Unlock();
    }
    zuApiFrameLocks(const zuApiFrameLocks&) = delete;
    zuApiFrameLocks& operator=(const zuApiFrameLocks&) = delete;

private:
    zuObject** objects_;
    int count_;
};

}  // namespace

// ---------------------------------------------------------------------------

void zuLogApiCall(int32_t level, const char* text, int32_t status) noexcept {
    if (!qvLogger::IsLogged(level)) return;
    // A line that cannot be composed or logged is dropped, so logging does not alter the outcome
    // of the call.
    try {
        std::string line(text != nullptr ? text : "");
        if (status != 0) line += " (err = " + std::to_string(status) + ")";
        qvLogger::Log(level, line);
    } catch (...) {
    }
}

void zuLogApiCall(int32_t level, const std::string& text, int32_t status) noexcept {
    zuLogApiCall(level, text.c_str(), status);
}

void zuHandleEngineException(zuKey* key, int32_t& status, const qvException& e) noexcept {
    // The code is taken before the text is built, so the status stands even if the stack trace
    // cannot be made and an empty message is stored.
    status = e.GetCode();
    const std::string text = ZuApiFrameText([&] { return e.GetStackTrace(); });
    ZuApiFrameStore(key, status, text);
    zuLogApiCall(status == 14 ? 3 : 1, text, status);
}

void zuHandleApiException(zuKey* key, int32_t& status, const zuApiException& e) noexcept {
    status = e.GetCode();
    ZuApiFrameStore(key, status, e.GetMessage());
    zuLogApiCall(1, e.GetMessage(), status);
}

void zuHandleStdException(zuKey* key, int32_t& status, const std::exception& e) noexcept {
    // The cast also matches classes derived from std::bad_alloc, such as
    // std::bad_array_new_length.
    status = dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? ZU_ERR_OUT_OF_MEMORY
                                                                : ZU_ERR_INTERNAL;
    const char* what = e.what();
    ZuApiFrameStore(key, status, ZuApiFrameText([&] { return std::string(what); }));
    zuLogApiCall(1, what, status);
}

void zuHandleUnknownException(zuKey* key, int32_t& status, int32_t code) noexcept {
    status = code;
    ZuApiFrameStore(key, status, ZuApiFrameText([] { return std::string("Unknown exception"); }));
    zuLogApiCall(1, "Unknown exception", status);
}

std::string zuDoubleToString(double value, int32_t precision) {
    if (precision < 0) precision = 6;
    // The fixed form of a double has at most 309 digits before the point.
    std::string text(static_cast<size_t>(precision) + 320, '\0');
    // to_chars ignores the locale, so the decimal separator is a point everywhere. It writes no
    // terminator, hence the cut to the returned end: 2.5 with precision 2 gives "2.50".
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::fixed, precision);
    if (error != std::errc()) return std::string();
    text.resize(static_cast<size_t>(end - text.data()));
    return text;
}

std::string zuIntToString(int32_t value) {
    // The longest value, "-2147483648", takes 11 characters and a terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string zuCreationDate() {
    // localtime_r is not required to set the timezone variable read below, so tzset is called
    // first.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // timezone counts seconds west of UTC, so the sign is turned: -3600 gives +1 and 18000 gives
    // -5.
    const int offset = -static_cast<int>(timezone / 3600);
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02d%+02d:00", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset);
    return text;
}

int32_t zuCopyText(const std::string& text, uint32_t* ioSize, char* buffer) {
    // The limit leaves room for the terminator, so that size + 1 still fits in 32 bits.
    if (text.size() >= UINT32_MAX) throw zuApiException(ZU_ERR_ARGUMENT, "Text too long.");
    // "CMYK" needs 5: with *ioSize at 4 nothing is copied, the status is 10004 and *ioSize becomes
    // 5. The caller's size must therefore be read before it is overwritten.
    const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
    int32_t status = 0;
    if (buffer != nullptr) {
        if (*ioSize >= needed) std::memcpy(buffer, text.c_str(), needed);
        else status = ZU_ERR_BUFFER_TOO_SMALL;
    }
    *ioSize = needed;
    return status;
}

// ---------------------------------------------------------------------------

zuCall::zuCall(const char* name, zuHandle* key, uint32_t options)
    : name_(name), options_(options) {
    const int32_t status = zuCheckHandle(zuTypeKey, key);
    if (status != 0) {
        Fail(status, nullptr, false);
        return;
    }
    key_ = zuHandleObject<zuKey>(key);
    if (key_ == nullptr) Fail(ZU_ERR_INVALID_HANDLE, nullptr, false);
}

zuCall::zuCall(const char* name, uint32_t options) : name_(name), options_(options | kKeyless) {}

void zuCall::Fail(int32_t status, const char* message, bool store) {
    failed_ = true;
    status_ = status;
    if (store && key_ != nullptr && (options_ & kNoStore) == 0) key_->SetLastError(status, message != nullptr ? message : "");
}

void zuCall::HandleFault(int32_t status, uint32_t flags, const char* message) {
    if ((flags & zuUseIgnoreFault) != 0) return;
    if ((flags & zuUseRaise) != 0) {
        // A raised fault does not set failed_, so later handles are still checked. The first one
        // is kept, and its message is held as a pointer that must stay valid until RunWork.
        if (raisedStatus_ == 0) {
            raisedStatus_ = status;
            raisedMessage_ = message;
        }
        return;
    }
    Fail(status, message, (options_ & kHandleFaultsUnstored) == 0);
}

void zuCall::AddLock(zuObject* object) {
    if (lockCount_ < kInlineLocks) {
        locks_[lockCount_++] = object;
        return;
    }
    // This runs outside the exception boundary, so a failed allocation is turned into a failed
    // call here and does not escape from Use.
    try {
        moreLocks_.push_back(object);
    } catch (...) {
        Fail(ZU_ERR_OUT_OF_MEMORY, nullptr, true);
    }
}

void zuCall::AddOptions(zuObject* object) {
    if (optionCount_ < kOptionDictionaries) {
        optionDictionaries_[optionCount_++] = object;
        return;
    }
    try {
        moreOptions_.push_back(object);
    } catch (...) {
        Fail(ZU_ERR_OUT_OF_MEMORY, nullptr, true);
    }
}

void zuCheckOptionNumbers(zuObject* dictionary) {
    auto* d = dynamic_cast<zuDictionary*>(dictionary);
    if (d == nullptr) return;
    std::string key;
    d->Lock();
    // The lock is released by hand on both paths, and the refusal is thrown after that.
    try {
        key = d->Get().FindNonFinite();
    } catch (...) {
        d->Unlock();
        throw;
    }
    d->Unlock();
    if (!key.empty()) throw zuApiException(ZU_ERR_ARGUMENT, "option \"" + key + "\" is not a finite number");
}

int32_t zuCall::RunWork(int32_t (*work)(void*), void* context) {
    if (failed_) return Close();
    const bool storing = key_ != nullptr && (options_ & kNoStore) == 0;
    try {
        // Throwing inside the try block sends a deferred handle fault through the same storing and
        // logging as an exception from the work, before any object is locked.
        if (raisedStatus_ != 0)
            throw zuApiException(raisedStatus_, raisedMessage_ != nullptr ? raisedMessage_ : "");
        zuObject** objects = locks_;
        int count = lockCount_;
        // The guard sorts one contiguous array, so the inline entries are joined to the overflow:
        // 8 objects are 6 inline and 2 more, giving a count of 8.
        if (!moreLocks_.empty()) {
            moreLocks_.insert(moreLocks_.begin(), locks_, locks_ + lockCount_);
            objects = moreLocks_.data();
            count = static_cast<int>(moreLocks_.size());
        }
        {
            // Dictionaries the frame locks are checked under that lock, so their numbers cannot
            // change before the work. The inner scope releases the locks before the status is
            // stored.
            zuApiFrameLocks locks(objects, count);
            for (int i = 0; i < optionCount_; ++i) zuCheckOptionNumbers(optionDictionaries_[i]);
            for (zuObject* options : moreOptions_) zuCheckOptionNumbers(options);
            status_ = work != nullptr ? work(context) : 0;
        }
        if (storing && (status_ != 0 || (options_ & kNoStoreOnSuccess) == 0))
            key_->SetLastError(status_, message_);
    } catch (const qvException& e) {
        // Without storing, the exception's own code and text are dropped and the preset status is
        // returned.
        if (storing) zuHandleEngineException(key_, status_, e);
        else status_ = exceptionStatus_;
    } catch (const zuApiException& e) {
        if (storing) zuHandleApiException(key_, status_, e);
        else status_ = exceptionStatus_;
    } catch (const std::exception& e) {
        if (storing) zuHandleStdException(key_, status_, e);
        else status_ = exceptionStatus_;
    } catch (...) {
        if (storing) zuHandleUnknownException(key_, status_, ZU_ERR_INTERNAL);
        else status_ = exceptionStatus_;
    }
    return Close();
}

int32_t zuCall::Close() {
    // A quiet failure leaves no closing line, though an exception's message may already have been
    // logged by its handler.
    if (status_ != 0 && (options_ & kQuietFailures) != 0) return status_;
    const int32_t level = status_ == 0 || (options_ & kInfoClosing) != 0 ? 3 : 1;
    zuLogApiCall(level, closing_.empty() ? name_ : closing_.c_str(), status_);
    return status_;
}
