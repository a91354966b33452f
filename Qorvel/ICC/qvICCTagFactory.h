// Tag factories: one per tag class, and the default factory that maps the
// built-in type signatures to them.
#pragma once

#include <cstdint>

#include "ICC/qvICCTag.h"
#include "System/qvCountedPointer.h"

class qvICCTagFactory {
public:
    // A new tag of the type, or an empty pointer when the factory does not know it.
    virtual qvICCTagPtr Create(uint32_t typeSignature) = 0;
    virtual bool IsSupported(uint32_t typeSignature) = 0;
    virtual ~qvICCTagFactory() {}
};

typedef qvCountedPointer<qvICCTagFactory> qvICCTagFactoryPtr;

// The factory of one tag class; TagClass is default-constructible and has the
// static member kTypeSignature.
template <class TagClass>
class qvICCTagFactoryClass : public qvICCTagFactory {
public:
    qvICCTagPtr Create(uint32_t typeSignature) override {
        if (typeSignature != TagClass::kTypeSignature) return qvICCTagPtr();
        return qvICCTagPtr(new TagClass());
    }
    bool IsSupported(uint32_t typeSignature) override {
        return typeSignature == TagClass::kTypeSignature;
    }
    // The one instance, made on first use (thread-safe) and released at exit.
    static const qvICCTagFactoryPtr& GetInstance() {
        static const qvICCTagFactoryPtr instance(new qvICCTagFactoryClass<TagClass>());
        return instance;
    }
};

// Maps the built-in type signatures to the factories of their tag classes.
// Tag classes that live outside the ICC area plug in their factory with
// QV_ICC_DEFAULT_TAG_FACTORY in their own unit (see below).
class qvICCDefaultTagFactory : public qvICCTagFactory {
public:
    static const qvICCTagFactoryPtr& GetInstance();

    // The factory for the type signature, or an empty pointer.
    static qvICCTagFactoryPtr GetFactory(uint32_t typeSignature);

    qvICCTagPtr Create(uint32_t typeSignature) override;
    bool IsSupported(uint32_t typeSignature) override;

    // Adds (or replaces) the factory the default factory hands out for a type
    // signature; thread-safe. Returns the factory, so a unit can keep it in a
    // static counted pointer filled at load time.
    static qvICCTagFactoryPtr Plug(uint32_t typeSignature, const qvICCTagFactoryPtr& factory);
};

// In the unit of a tag class that is not built into the default factory:
//   QV_ICC_DEFAULT_TAG_FACTORY(qvVideoCardGammaTag)
// fills a static counted pointer with the class's factory when the library
// loads and plugs it into the default factory under TagClass::kTypeSignature.
#define QV_ICC_DEFAULT_TAG_FACTORY(TagClass)                                          \
    static const qvICCTagFactoryPtr qvICCDefaultTagFactoryOf_##TagClass =            \
        qvICCDefaultTagFactory::Plug(TagClass::kTypeSignature,                         \
                                     qvICCTagFactoryClass<TagClass>::GetInstance())
