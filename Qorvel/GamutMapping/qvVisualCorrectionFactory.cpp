/*
 * Maps type codes to creator functions in one registry shared by the whole process. Corrections
 * add themselves through RegisterCreator, and CreateVisualCorrection looks up the dictionary's
 * code and calls the creator found. A mutex guards each access to the map.
 */
#include "GamutMapping/qvVisualCorrectionFactory.h"

#include <map>
#include <mutex>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
qvVisualCorrectionPtr CreateIdentity(const qvDictionary& dictionary) {
    return qvVisualCorrectionPtr(new qvVisualCorrection(dictionary));
}

struct Registry {
    std::mutex mutex;
    std::map<uint32_t, qvVisualCorrectionFactory::Creator> creators{
        {qvVisualCorrection::kIdentityCode, &CreateIdentity}};
};

Registry& GetRegistry() {
    // Built on first call, so registrations made during static initialization find it ready, with
    // the identity entry in place.
    static Registry registry;
    return registry;
}
}  // namespace

qvVisualCorrectionPtr qvVisualCorrectionFactory::CreateVisualCorrection(
    const qvDictionary& dictionary) {
    uint32_t id = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    Creator creator = nullptr;
    {
        // The lock covers only the lookup. The creator runs after its release and may therefore
        // use the factory itself without deadlocking on the non-recursive mutex.
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.creators.find(id);
        if (found != registry.creators.end()) creator = found->second;
    }
    if (creator == nullptr) {
        throw qvArgumentInvalidException(
            "Dictionary does not contain a qvVisualCorrection derived object", QV_HERE);
    }
    return creator(dictionary);
}

void qvVisualCorrectionFactory::RegisterCreator(uint32_t id, Creator creator) {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A null creator removes the code, after which IsRegistered returns false for it.
    if (creator == nullptr) {
        registry.creators.erase(id);
    } else {
        registry.creators[id] = creator;
    }
}

bool qvVisualCorrectionFactory::IsRegistered(uint32_t id) {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.creators.count(id) != 0;
}
