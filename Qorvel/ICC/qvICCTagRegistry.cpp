/*
 * Keeps an ordered list of factories and makes tags by asking them from newest to oldest. Each
 * method that touches the list holds the same global mutex, and Create ends with a raw tag when no
 * factory answers.
 */
#include "ICC/qvICCTagRegistry.h"

#include <algorithm>
#include <mutex>

#include "ICC/qvICCRawTag.h"
#include "System/qvMutex.h"
#include "Utilities/qvException.h"

namespace {

// The registry's one global recursive mutex, made on first use (thread-safe).
qvMutex& RegistryMutex() {
    static qvMutex mutex;
    return mutex;
}

// Made at load time, so the mutex exists before any thread can race for it.
const bool kMutexReady = (RegistryMutex(), true);

}  // namespace

const qvICCTagRegistryPtr& qvICCTagRegistry::GetInstance() {
    (void)kMutexReady;
    // The mutex is made before the registry, so it outlives the registry at exit.
    (void)RegistryMutex();
    static const qvICCTagRegistryPtr instance(new qvICCTagRegistry());
    return instance;
}

qvICCTagRegistry::~qvICCTagRegistry() {
    std::lock_guard<qvMutex> lock(RegistryMutex());
    factories_.clear();
}

void qvICCTagRegistry::Register(const qvICCTagFactoryPtr& factory) {
    std::lock_guard<qvMutex> lock(RegistryMutex());
    if (factory.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    auto it = std::find(factories_.begin(), factories_.end(), factory);
    // Erasing before appending keeps one entry per factory and gives it top priority: with A, B
    // registered, registering A again leaves B, A, and A is asked first.
    if (it != factories_.end()) factories_.erase(it);
    factories_.push_back(factory);
}

void qvICCTagRegistry::Unregister(const qvICCTagFactoryPtr& factory) {
    std::lock_guard<qvMutex> lock(RegistryMutex());
    if (factory.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    auto it = std::find(factories_.begin(), factories_.end(), factory);
    if (it != factories_.end()) factories_.erase(it);
}

void qvICCTagRegistry::Clear() {
    std::lock_guard<qvMutex> lock(RegistryMutex());
    factories_.clear();
}

qvICCTagPtr qvICCTagRegistry::CreateRaw() { return qvICCRawTag::Create(); }

qvICCTagPtr qvICCTagRegistry::Create(uint32_t typeSignature) {
    // The lock is held while factories run. As the mutex is recursive, a factory may call back
    // into the registry on this thread, but it must not change the list, which would invalidate
    // the iterators of this loop.
    std::lock_guard<qvMutex> lock(RegistryMutex());
    for (auto it = factories_.rbegin(); it != factories_.rend(); ++it) {
        qvICCTagPtr tag = (*it)->Create(typeSignature);
        // An empty pointer means that this factory does not know the type, so the search goes on
        // to the one registered before it.
        if (!tag.IsEmpty()) return tag;
    }
    return qvICCRawTag::Create();
}

bool qvICCTagRegistry::IsSupported(uint32_t typeSignature) {
    std::lock_guard<qvMutex> lock(RegistryMutex());
    for (auto it = factories_.rbegin(); it != factories_.rend(); ++it) {
        if ((*it)->IsSupported(typeSignature)) return true;
    }
    return false;
}
