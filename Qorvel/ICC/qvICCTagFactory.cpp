/*
 * Finds the factory for a type signature and makes tags through it. Plugged factories are looked
 * up first, under a mutex, and the switch over built-in types follows. Create and IsSupported both
 * go through GetFactory, so they agree on what is known.
 */
#include "ICC/qvICCTagFactory.h"

#include <map>
#include <mutex>

#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCSimpleTags.h"

namespace {

// Factories plugged in by tag classes outside the built-in set.
struct PluggedFactories {
    // Guards bySignature; Plug and GetFactory both hold it while they touch the map.
    std::mutex mutex;
    std::map<uint32_t, qvICCTagFactoryPtr> bySignature;
};

// A function-local static is built on first call. Units plug in their factories while their own
// statics are initialized, in no fixed order between units, so a plain global map might not exist
// yet.
PluggedFactories& Plugged() {
    static PluggedFactories plugged;
    return plugged;
}

}  // namespace

const qvICCTagFactoryPtr& qvICCDefaultTagFactory::GetInstance() {
    static const qvICCTagFactoryPtr instance(new qvICCDefaultTagFactory());
    return instance;
}

qvICCTagFactoryPtr qvICCDefaultTagFactory::Plug(uint32_t typeSignature,
                                                const qvICCTagFactoryPtr& factory) {
    PluggedFactories& plugged = Plugged();
    std::lock_guard<std::mutex> lock(plugged.mutex);
    // Assignment through the index replaces an earlier entry, so the last factory plugged in for a
    // signature wins.
    plugged.bySignature[typeSignature] = factory;
    return factory;
}

// Returns a counted pointer by value, copied while the lock is held, so the caller keeps its
// factory even if Plug replaces the entry afterwards.
qvICCTagFactoryPtr qvICCDefaultTagFactory::GetFactory(uint32_t typeSignature) {
    {
        PluggedFactories& plugged = Plugged();
        std::lock_guard<std::mutex> lock(plugged.mutex);
        auto it = plugged.bySignature.find(typeSignature);
        // Because this comes before the switch, a plugged factory overrides the built-in one for
        // the same signature.
        if (it != plugged.bySignature.end()) return it->second;
    }
    // Two case labels with equal values do not compile, so the built-in signatures must stay
    // distinct.
    switch (typeSignature) {
        case qvICCCurveTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCCurveTag>::GetInstance();
        case qvICCParametricCurveTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCParametricCurveTag>::GetInstance();
        case qvICCXYZArrayTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCXYZArrayTag>::GetInstance();
        case qvICCChromacityTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCChromacityTag>::GetInstance();
        case qvICCSignatureTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCSignatureTag>::GetInstance();
        case qvICCDataTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCDataTag>::GetInstance();
        case qvICCDateTimeTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCDateTimeTag>::GetInstance();
        case qvICCMeasurementTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCMeasurementTag>::GetInstance();
        case qvICCViewingConditionsTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCViewingConditionsTag>::GetInstance();
        case qvICCS15Fixed16ArrayTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCS15Fixed16ArrayTag>::GetInstance();
        case qvICCU16Fixed16ArrayTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCU16Fixed16ArrayTag>::GetInstance();
        case qvICCUInt8ArrayTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCUInt8ArrayTag>::GetInstance();
        case qvICCUInt16ArrayTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCUInt16ArrayTag>::GetInstance();
        case qvICCUInt32ArrayTag::kTypeSignature:
            return qvICCTagFactoryClass<qvICCUInt32ArrayTag>::GetInstance();
        default:
            return qvICCTagFactoryPtr();
    }
}

qvICCTagPtr qvICCDefaultTagFactory::Create(uint32_t typeSignature) {
    qvICCTagFactoryPtr factory = GetFactory(typeSignature);
    // An unknown type is no error here; the empty pointer lets a caller try another factory.
    if (factory.IsEmpty()) return qvICCTagPtr();
    return factory->Create(typeSignature);
}

bool qvICCDefaultTagFactory::IsSupported(uint32_t typeSignature) {
    return !GetFactory(typeSignature).IsEmpty();
}
