#include "ForwardModels/qvForwardModelFactory.h"

#include <map>
#include <memory>
#include <mutex>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

struct ConstructorTable {
    std::mutex mutex;
    std::map<uint32_t, qvForwardModelFactory::DictionaryConstructor> constructors;
};

ConstructorTable& Table() {
    static ConstructorTable table;
    return table;
}

}  // namespace

void qvForwardModelFactory::RegisterDictionaryConstructor(uint32_t id,
                                                          DictionaryConstructor constructor) {
    ConstructorTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (constructor == nullptr) {
        table.constructors.erase(id);
    } else {
        table.constructors[id] = constructor;
    }
}

qvCountedPointer<qvForwardModel> qvForwardModelFactory::CreateFromDictionary(
    const qvDictionary& dictionary) {
    uint32_t id = 0;
    dictionary.GetUInt32("id", id);
    DictionaryConstructor constructor = nullptr;
    {
        ConstructorTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.constructors.find(id);
        if (found != table.constructors.end()) constructor = found->second;
    }
    if (constructor == nullptr) {
        throw qvFileFormatException("Dictionary does not contain a qvForwardModel derived object",
                                    QV_HERE);
    }
    std::unique_ptr<qvForwardModel> model(constructor(dictionary));
    qvCountedPointer<qvForwardModel> result(model.get());
    model.release();
    return result;
}
