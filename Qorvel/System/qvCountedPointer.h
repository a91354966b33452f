// Shared ownership of engine objects: the object and a separately allocated
// atomic count; the holder that takes the count to 0 deletes both.
#pragma once

#include <utility>

#include "System/qvAtomicCount.h"
#include "Utilities/qvException.h"

[[noreturn]] void qvCountedPointerThrowNull(const char* moduleName, uint32_t moduleLine);

template <class T>
class qvCountedPointer {
public:
    qvCountedPointer() : object_(nullptr), count_(new qvAtomicCount(1)) {}
    explicit qvCountedPointer(T* object) : object_(object), count_(new qvAtomicCount(1)) {}
    qvCountedPointer(const qvCountedPointer& other) : object_(other.object_), count_(other.count_) {
        count_->Increment();
    }
    // Sharing constructor used by casts: the count is already incremented.
    qvCountedPointer(T* object, qvAtomicCount* count) : object_(object), count_(count) {}

    ~qvCountedPointer() { Release(); }

    qvCountedPointer& operator=(const qvCountedPointer& other) {
        if (this == &other || count_ == other.count_) return *this;
        other.count_->Increment();
        Release();
        object_ = other.object_;
        count_ = other.count_;
        return *this;
    }

    void Reset() {
        if (count_->GetCount() != 1) {
            Release();
            count_ = new qvAtomicCount(1);
        } else {
            T* object = object_;
            object_ = nullptr;
            delete object;
        }
    }

    T* operator->() const {
        if (object_ == nullptr) qvCountedPointerThrowNull(QV_HERE);
        return object_;
    }
    T& operator*() const {
        if (object_ == nullptr) qvCountedPointerThrowNull(QV_HERE);
        return *object_;
    }

    T* Get() const { return object_; }
    bool IsEmpty() const { return object_ == nullptr; }
    explicit operator bool() const { return object_ != nullptr; }
    int32_t GetCount() const { return count_->GetCount(); }
    qvAtomicCount* GetCountObject() const { return count_; }

    bool operator==(const qvCountedPointer& other) const { return object_ == other.object_; }

    // Implicit conversion to a counted pointer of a base class, sharing the count.
    template <class U, class = std::enable_if_t<std::is_convertible_v<T*, U*>>>
    operator qvCountedPointer<U>() const {
        count_->Increment();
        return qvCountedPointer<U>(static_cast<U*>(object_), count_);
    }

private:
    void Release() {
        if (count_ != nullptr && count_->Decrement() == 0) {
            delete object_;
            delete count_;
        }
        object_ = nullptr;
        count_ = nullptr;
    }

    T* object_;
    qvAtomicCount* count_;
};

// A counted pointer to U sharing the object when it is a U; an empty pointer
// when it is of another type; the argument's own state when it is empty.
template <class U, class T>
qvCountedPointer<U> qvCountedPointerCast(const qvCountedPointer<T>& p) {
    if (p.Get() == nullptr) {
        if constexpr (std::is_convertible_v<T*, U*>) return qvCountedPointer<U>(p);
        else return qvCountedPointer<U>();
    }
    U* cast = dynamic_cast<U*>(p.Get());
    if (cast == nullptr) return qvCountedPointer<U>();
    p.GetCountObject()->Increment();
    return qvCountedPointer<U>(cast, p.GetCountObject());
}
