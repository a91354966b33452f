// The frame every exported function runs in.
//
// An exported function states its name, key, required pointers and handles,
// and its work; the frame does the rest, always in this order:
//   1. key check (-102, -101, -103) and downcast to zuKey (-102): nothing stored;
//   2. required pointers: 13, stored with an empty message;
//   3. handles in parameter order: check and downcast, stored (-101/-102/-103);
//   4. the work inside one exception boundary, its objects locked meanwhile;
//      before it, every option dictionary the call took is refused with 13
//      naming the key when it holds a number that is not finite;
//   5. the work's status stored with its message (empty on success);
//   6. exactly one closing line with the function's name: level 3 on
//      success, level 1 with " (err = %d)" otherwise.
//
//     int32_t zuGetStringListSize(zuHandle* key, zuHandle* list, uint32_t* count) {
//         zuStringList* l = nullptr;
//         return zuCall("zuGetStringListSize", key).Require(list, count).Use(list, l).Run([&] {
//             *count = static_cast<uint32_t>(l->Texts().size());
//             return 0;
//         });
//     }
//
// Options cover the functions that differ: keyless frame functions (nothing
// stored, closing line at level 3 whatever the status), handle faults that
// are not stored, a handle fault raised inside the boundary, optional and
// unlocked handles.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "ObjectClasses/zuKey.h"
#include "ObjectClasses/zuObject.h"

class qvException;

// The interface layer's own exception: a status and a message.
class zuApiException {
public:
    zuApiException(int32_t code, const std::string& message) : code_(code), message_(message) {}
    virtual ~zuApiException() {}
    int32_t GetCode() const { return code_; }
    const std::string& GetMessage() const { return message_; }

private:
    int32_t code_;
    std::string message_;
};

// A double list of the wrong size or without data (-104).
class zuDoubleListException : public zuApiException {
public:
    explicit zuDoubleListException(const std::string& message)
        : zuApiException(ZU_ERR_DOUBLE_LIST, message) {}
};

// A byte or word list of the wrong size or without data (-106).
class zuByteListException : public zuApiException {
public:
    explicit zuByteListException(const std::string& message)
        : zuApiException(ZU_ERR_BYTE_LIST, message) {}
};

// Logs text, followed by " (err = %d)" when status is not 0. Composes
// nothing when no logger takes the level; never raises.
void zuLogApiCall(int32_t level, const char* text, int32_t status) noexcept;
void zuLogApiCall(int32_t level, const std::string& text, int32_t status) noexcept;

// The four exception boundaries: each sets status, stores it with the
// message in the key (when there is one) and logs the message.
void zuHandleEngineException(zuKey* key, int32_t& status, const qvException& e) noexcept;
void zuHandleApiException(zuKey* key, int32_t& status, const zuApiException& e) noexcept;
void zuHandleStdException(zuKey* key, int32_t& status, const std::exception& e) noexcept;
void zuHandleUnknownException(zuKey* key, int32_t& status, int32_t code) noexcept;

// "%.*f" of any length (a negative precision means 6) and "%d".
std::string zuDoubleToString(double value, int32_t precision);
std::string zuIntToString(int32_t value);
// The local date and time as "%4d-%02d-%02dT%02d:%02d:%02d%+02d:00", the zone
// offset being the standard-time offset in whole hours (daylight saving time
// is not counted).
std::string zuCreationDate();

// The buffer-size protocol: the needed size (length plus terminator) goes to
// *ioSize; with a buffer of at least that size the text is copied (0), with a
// smaller one nothing is (10004); with no buffer only the size is written.
int32_t zuCopyText(const std::string& text, uint32_t* ioSize, char* buffer);

// Puts a new object behind a new handle of its class's type; the object is
// deleted when no handle can be made.
template <class T>
zuHandle* zuNewHandle(std::unique_ptr<T> object, const char* caller) {
    zuHandle* handle = zuCreateHandle(T::kHandleType, object.get(), caller);
    object.release();
    return handle;
}

// How a handle parameter is taken (zuCall::Use); flags combine.
enum : uint32_t {
    zuUseNoLock = 1,      // checked but not locked
    zuUseOptional = 2,    // null is allowed and gives a null object
    zuUseIgnoreFault = 4, // a failed check gives a null object and the call goes on
    zuUseRaise = 8,       // a failed check is raised inside the boundary as zuApiException
    zuUseAnyNumbers = 16, // a dictionary that is no option dictionary: its numbers are not checked
    // Options whose numbers the call reads with refusals of its own first;
    // it checks the rest itself (zuCheckOptionNumbers) before its work.
    zuUseOwnNumberChecks = 32,
};

// Refuses an option dictionary that holds a number that is not finite (NaN
// or infinite) anywhere, nested dictionaries included: 13 naming the key.
// The dictionary is locked while it is read (the lock is recursive).
void zuCheckOptionNumbers(zuObject* dictionary);

class zuCall {
public:
    enum : uint32_t {
        kNoStore = 1,              // nothing is stored in the key
        kInfoClosing = 2,          // the closing line at level 3 whatever the status
        kQuietFailures = 4,        // no closing line unless the status is 0
        kHandleFaultsUnstored = 8, // handle faults are returned without being stored
        kNoStoreOnSuccess = 16,    // the work's status 0 is not stored (failures are)
        kKeyless = kNoStore | kInfoClosing,
    };

    // A frame with a key: runs the key check.
    zuCall(const char* name, zuHandle* key, uint32_t options = 0);
    // A frame without a key (kKeyless is always added).
    explicit zuCall(const char* name, uint32_t options = 0);
    zuCall(const zuCall&) = delete;
    zuCall& operator=(const zuCall&) = delete;

    // 13 when any of the pointers is null.
    template <class... P>
    zuCall& Require(const P*... pointers) {
        if (!failed_ && ((pointers == nullptr) || ...)) Fail(ZU_ERR_ARGUMENT, nullptr, true);
        return *this;
    }

    // Checks the handle for T's type and class; the object is locked for the
    // work unless zuUseNoLock. message goes with a stored or raised fault.
    template <class T>
    zuCall& Use(zuHandle* handle, T*& object, uint32_t flags = 0, const char* message = nullptr) {
        object = nullptr;
        if (failed_) return *this;
        if (handle == nullptr && (flags & zuUseOptional) != 0) return *this;
        int32_t status = zuCheckHandle(T::kHandleType, handle);
        if (status == 0) {
            object = zuHandleObject<T>(handle);
            if (object == nullptr) status = ZU_ERR_INVALID_HANDLE;
        }
        if (status != 0) {
            HandleFault(status, flags, message);
            return *this;
        }
        if ((flags & zuUseNoLock) == 0) AddLock(object);
        // Every dictionary a call takes is an option dictionary unless the
        // call says otherwise: its numbers are checked before the work.
        if constexpr (T::kHandleType == zuTypeDictionary) {
            if ((flags & (zuUseAnyNumbers | zuUseOwnNumberChecks)) == 0) AddOptions(object);
        }
        return *this;
    }

    // Runs the work (a callable returning the status) and closes the call.
    template <class Work>
    int32_t Run(Work&& work) {
        return RunWork(&CallWork<Work>, &work);
    }
    // Closes a call that has no work of its own.
    int32_t Finish() { return RunWork(nullptr, nullptr); }

    // The message stored with the work's status (empty unless set).
    void SetMessage(const std::string& message) { message_ = message; }
    // Text of the closing line in place of the name.
    void SetClosingText(const std::string& text) { closing_ = text; }
    // Status a frame that stores nothing gives any exception (12).
    void SetExceptionStatus(int32_t status) { exceptionStatus_ = status; }

    zuKey* Key() const { return key_; }
    int32_t Status() const { return status_; }
    bool Failed() const { return failed_; }

private:
    template <class Work>
    static int32_t CallWork(void* work) {
        return (*static_cast<Work*>(work))();
    }

    void Fail(int32_t status, const char* message, bool store);
    void HandleFault(int32_t status, uint32_t flags, const char* message);
    void AddLock(zuObject* object);
    void AddOptions(zuObject* object);
    int32_t RunWork(int32_t (*work)(void*), void* context);
    int32_t Close();

    static constexpr int kInlineLocks = 6;
    static constexpr int kOptionDictionaries = 4;

    const char* name_;
    zuKey* key_ = nullptr;
    uint32_t options_;
    int32_t status_ = 0;
    bool failed_ = false;
    int32_t exceptionStatus_ = ZU_ERR_INTERNAL;
    // A handle fault to raise inside the boundary.
    int32_t raisedStatus_ = 0;
    const char* raisedMessage_ = nullptr;
    zuObject* locks_[kInlineLocks];
    int lockCount_ = 0;
    std::vector<zuObject*> moreLocks_;
    zuObject* optionDictionaries_[kOptionDictionaries] = {};
    int optionCount_ = 0;
    std::vector<zuObject*> moreOptions_;  // past the inline ones, as for the locks
    std::string message_;
    std::string closing_;
};
