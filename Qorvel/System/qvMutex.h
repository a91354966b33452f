// The engine's recursive mutex.
#pragma once

#include <pthread.h>

// Lets the owning thread lock again without blocking itself. Copying is deleted because a pthread
// mutex cannot be used through a copy.
class qvMutex {
public:
    qvMutex();
    virtual ~qvMutex();
    qvMutex(const qvMutex&) = delete;
    qvMutex& operator=(const qvMutex&) = delete;

    void Lock();
    void Unlock();
    // BasicLockable, for std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    pthread_mutex_t mutex_;
    pthread_mutexattr_t attributes_;
};
