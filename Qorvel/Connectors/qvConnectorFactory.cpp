/*
 * Keeps a table from class ids to functions that build a connector out of a dictionary, and
 * restores connectors through it. QV_REGISTER_CONNECTOR fills the table during static
 * initialisation; restoring reads the id, checks it against a fixed list of known classes, fetches
 * the function and calls it. One mutex guards the table for registration and lookup alike.
 */
#include "Connectors/qvConnectorFactory.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

struct qvConnectorFactoryTable {
    std::mutex mutex;
    std::map<uint32_t, qvConnectorFactory::DictionaryConstructor> constructors;
};

qvConnectorFactoryTable& qvConnectorFactoryInstance() {
    // Built on the first call, so registrations made during static initialisation find the table
    // ready whatever order the units initialise in.
    static qvConnectorFactoryTable table;
    return table;
}

// Connector classes restorable by id whose units belong to other parts of
// the engine; until they are linked in, their ids are refused by name.
const char* qvConnectorFactoryKnownClass(uint32_t id) {
    switch (id) {
        case 0x636E7261u: return "qvRelativeToAbsoluteConnector";
        case 0x636E6172u: return "qvAbsoluteToRelativeConnector";
        case 0x63636E72u: return "qvCompositeConnector";
        case 0x636E7663u: return "qvVisualCorrectionConnector";
        case 0x636E6270u: return "qvBPCConnector";
        case 0x6D726C63u: return "qvSLLightCorrectionConnector";
        default: return nullptr;
    }
}

}  // namespace

void qvConnectorFactory::RegisterDictionaryConstructor(uint32_t id,
                                                       DictionaryConstructor constructor) {
    qvConnectorFactoryTable& table = qvConnectorFactoryInstance();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (constructor == nullptr) {
        table.constructors.erase(id);
    } else {
        table.constructors[id] = constructor;
    }
}

qvCountedPointer<qvConnector> qvConnectorFactory::CreateFromDictionary(
    const qvDictionary& dictionary) {
    uint32_t id = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    // An id must be in the list above as well as registered: one that is registered but not listed
    // is refused here.
    const char* known = qvConnectorFactoryKnownClass(id);
    if (known == nullptr) {
        throw qvArgumentInvalidException("Dictionary does not contain a qvConnector derived object",
                                         QV_HERE);
    }
    DictionaryConstructor constructor = nullptr;
    {
        qvConnectorFactoryTable& table = qvConnectorFactoryInstance();
        // The pointer is copied out under the lock and called after it is released, because a
        // constructor that came back to this factory would block on the non-recursive mutex.
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.constructors.find(id);
        if (found != table.constructors.end()) constructor = found->second;
    }
    if (constructor == nullptr) {
        throw qvNotImplementedException(std::string(known) + " is not available", QV_HERE);
    }
    std::unique_ptr<qvConnector> connector(constructor(dictionary));
    qvCountedPointer<qvConnector> result(connector.get());
    connector.release();
    return result;
}
