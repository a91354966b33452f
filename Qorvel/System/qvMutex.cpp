/*
 * Sets the recursive type on the attributes before initialising the mutex from them, so each
 * nested Lock needs its own Unlock.
 */
#include "System/qvMutex.h"

qvMutex::qvMutex() {
    pthread_mutexattr_init(&attributes_);
    pthread_mutexattr_settype(&attributes_, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attributes_);
}

qvMutex::~qvMutex() {
    pthread_mutex_destroy(&mutex_);
    pthread_mutexattr_destroy(&attributes_);
}

void qvMutex::Lock() { pthread_mutex_lock(&mutex_); }
void qvMutex::Unlock() { pthread_mutex_unlock(&mutex_); }
