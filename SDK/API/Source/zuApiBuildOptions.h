// The reading rule shared by the option dictionaries of the profile and
// device-link builds: each key is read with its item type (a key that is
// absent or of another type counts as absent), checked against its accepted
// values and copied into the build settings. A refused value ends the call
// with 13 and the message "<opening words><value>)".
//
// Integers are compared as unsigned 32-bit numbers, so a negative value is
// refused wherever an upper bound applies; reals are refused below the lower
// or above the upper bound (both included), and so is a real that is not a
// finite number.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Utilities/qvDictionary.h"

class zuObject;

class zuBuildOptions {
public:
    // options may be null: every key then counts as absent.
    zuBuildOptions(const qvDictionary* options, qvDictionary& settings)
        : options_(options), settings_(settings) {}

    // An integer in lowest..highest (unsigned comparison). True when the key
    // was present and accepted; its value goes to *value when given. copy
    // false only checks it.
    bool Integer(const char* key, uint32_t lowest, uint32_t highest, const char* opening,
                 int32_t* value = nullptr, bool copy = true);
    // An integer out of a set of accepted values ("ICCversion": 2 or 4).
    bool IntegerOf(const char* key, std::initializer_list<uint32_t> accepted, const char* opening,
                   int32_t* value = nullptr, bool copy = true);
    // A finite real in lowest..highest.
    bool Real(const char* key, double lowest, double highest, const char* opening,
              double* value = nullptr, bool copy = true);
    // The same (the name kept by the readers that asked for finiteness first).
    bool FiniteReal(const char* key, double lowest, double highest, const char* opening);
    // "BendPosition": any negative value (copied as -1.0) or 0.5..1.0.
    bool BendPosition(double* value = nullptr);
    // "ChannelLimits": a list whose every element lies in 0..1; the first
    // element outside is the value of the message. An empty list passes.
    bool ChannelLimits();

    // The refusal: zuApiException 13 with "<opening><value>)".
    [[noreturn]] static void RefuseInteger(const char* opening, int32_t value);
    [[noreturn]] static void RefuseReal(const char* opening, double value);

    const qvDictionary* Options() const { return options_; }
    qvDictionary& Settings() { return settings_; }

private:
    const qvDictionary* options_;
    qvDictionary& settings_;
};

// Unlocks the objects a call locked, in list order, swallowing a failure of
// a single unlock, and empties the list.
void zuUnlockObjects(std::vector<zuObject*>& locks) noexcept;

// Locks the object and records it in the lock list.
void zuLockObject(std::vector<zuObject*>& locks, zuObject* object);

// Holds an object locked for one scope (an option dictionary while its keys
// are read). A null object is not locked.
class zuScopedObjectLock {
public:
    explicit zuScopedObjectLock(zuObject* object);
    ~zuScopedObjectLock();
    zuScopedObjectLock(const zuScopedObjectLock&) = delete;
    zuScopedObjectLock& operator=(const zuScopedObjectLock&) = delete;

private:
    zuObject* object_;
};

// Unlocks a lock list when it goes out of scope (a call's failure path).
class zuLockList {
public:
    zuLockList() = default;
    zuLockList(const zuLockList&) = delete;
    zuLockList& operator=(const zuLockList&) = delete;
    ~zuLockList() { zuUnlockObjects(locks); }
    void Lock(zuObject* object) { zuLockObject(locks, object); }
    void UnlockAll() { zuUnlockObjects(locks); }

    std::vector<zuObject*> locks;
};
