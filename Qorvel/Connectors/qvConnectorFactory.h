// Restores a connector of the right class from its dictionary form by the
// "id" it holds. Each connector class registers its constructor from a
// dictionary under its id in its own unit.
#pragma once

#include <cstdint>

#include "Connectors/qvConnector.h"

class qvDictionary;

class qvConnectorFactory {
public:
    typedef qvConnector* (*DictionaryConstructor)(const qvDictionary& dictionary);

    // A new connector (count 1). An id of no connector class raises
    // qvArgumentInvalidException; the id of a class that is not part of this
    // build raises qvNotImplementedException naming it; the class's own
    // errors pass through.
    static qvCountedPointer<qvConnector> CreateFromDictionary(const qvDictionary& dictionary);

    // Adds or replaces the constructor of one id; a null constructor removes it.
    static void RegisterDictionaryConstructor(uint32_t id, DictionaryConstructor constructor);
};

// In a connector class's unit: registers Class's dictionary constructor under
// Class::kClassCode when the library loads.
#define QV_REGISTER_CONNECTOR(Class)                                                      \
    static const bool qvConnectorRegistered_##Class = [] {                                 \
        qvConnectorFactory::RegisterDictionaryConstructor(                                 \
            Class::kClassCode,                                                             \
            [](const qvDictionary& d) -> qvConnector* { return new Class(d); });           \
        return true;                                                                       \
    }()
