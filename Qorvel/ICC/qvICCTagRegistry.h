// The tag registry: turns a type signature into a new tag through the
// registered factories, asked from the last registered to the first, and
// falls back to a raw tag. One global recursive mutex guards it.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCTag.h"
#include "ICC/qvICCTagFactory.h"
#include "System/qvCountedPointer.h"

class qvICCTagRegistry;
typedef qvCountedPointer<qvICCTagRegistry> qvICCTagRegistryPtr;

class qvICCTagRegistry {
public:
    // The one registry, made on first use (thread-safe) with no factories.
    static const qvICCTagRegistryPtr& GetInstance();

    // Appends the factory; one already registered moves to the end.
    virtual void Register(const qvICCTagFactoryPtr& factory);
    // Removes the first entry holding the factory; an absent one is no error.
    virtual void Unregister(const qvICCTagFactoryPtr& factory);
    virtual void Clear();
    // A new empty raw tag.
    virtual qvICCTagPtr CreateRaw();
    // A new tag for the type; a raw tag when no factory knows it. Never empty.
    virtual qvICCTagPtr Create(uint32_t typeSignature);
    virtual bool IsSupported(uint32_t typeSignature);
    virtual ~qvICCTagRegistry();

    qvICCTagRegistry() = default;
    qvICCTagRegistry(const qvICCTagRegistry&) = delete;
    qvICCTagRegistry& operator=(const qvICCTagRegistry&) = delete;

private:
    std::vector<qvICCTagFactoryPtr> factories_;
};
