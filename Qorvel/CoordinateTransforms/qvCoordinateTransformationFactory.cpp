#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "CoordinateTransforms/qvCompositeDeviceCoordTransformation.h"
#include "ICC/qvICCTag.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

struct TransformationFactoryTable {
    std::mutex mutex;
    std::map<uint32_t, qvCoordinateTransformationFactory::DictionaryConstructor> dictionary;
    std::map<std::type_index, qvCoordinateTransformationFactory::SubChannelConstructor> subChannel;
    qvCoordinateTransformationFactory::EmbeddingConstructor embedding = nullptr;
};

TransformationFactoryTable& TransformationFactory() {
    static TransformationFactoryTable table;
    return table;
}

// The classes the factory restores, by their dictionary code.
const char* TransformationFactoryClassName(uint32_t id) {
    switch (id) {
        case qvICCSignature("cdct"): return "qvCompositeDeviceCoordTransformation";
        case qvICCSignature("ct1d"): return "qv1DTransformation";
        case qvICCSignature("ctcv"): return "qvCurveDeviceCoordTransformation";
        case qvICCSignature("ctdl"): return "qvDeviceLinkTransformation";
        case qvICCSignature("ctkf"): return "qvAddFixedKFracDeviceCoordTransformation";
        case qvICCSignature("ctsb"): return "qvSubCoordTransformation";
        case qvICCSignature("ctts"): return "qvTACSurfaceTransformation";
        default: return nullptr;
    }
}

qvDeviceCoordTransformationPtr TransformationFactoryOwn(qvDeviceCoordTransformation* made) {
    std::unique_ptr<qvDeviceCoordTransformation> guard(made);
    qvDeviceCoordTransformationPtr result(guard.get());
    guard.release();
    return result;
}

}  // namespace

void qvCoordinateTransformationFactory::RegisterDictionaryConstructor(
    uint32_t id, DictionaryConstructor constructor) {
    TransformationFactoryTable& table = TransformationFactory();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (constructor == nullptr)
        table.dictionary.erase(id);
    else
        table.dictionary[id] = constructor;
}

void qvCoordinateTransformationFactory::RegisterSubChannelConstructor(
    const std::type_info& type, SubChannelConstructor constructor) {
    TransformationFactoryTable& table = TransformationFactory();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (constructor == nullptr)
        table.subChannel.erase(std::type_index(type));
    else
        table.subChannel[std::type_index(type)] = constructor;
}

void qvCoordinateTransformationFactory::RegisterEmbeddingConstructor(
    EmbeddingConstructor constructor) {
    TransformationFactoryTable& table = TransformationFactory();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.embedding = constructor;
}

qvDeviceCoordTransformationPtr qvCoordinateTransformationFactory::CreateFromDictionary(
    const qvDictionary& dictionary) {
    uint32_t id = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    const char* name = TransformationFactoryClassName(id);
    if (name == nullptr)
        throw qvFileFormatException(
            "Dictionary does not contain a qvDeviceCoordTransformation derived object", QV_HERE);
    DictionaryConstructor constructor = nullptr;
    {
        TransformationFactoryTable& table = TransformationFactory();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.dictionary.find(id);
        if (found != table.dictionary.end()) constructor = found->second;
    }
    if (constructor == nullptr)
        throw qvNotImplementedException(std::string(name) + " is not available", QV_HERE);
    return TransformationFactoryOwn(constructor(dictionary));
}

qvDeviceCoordTransformationPtr qvCoordinateTransformationFactory::CreateEmbedding(
    const qvDeviceSpace& sub, const qvDeviceSpace& full) {
    EmbeddingConstructor constructor = nullptr;
    {
        TransformationFactoryTable& table = TransformationFactory();
        std::lock_guard<std::mutex> lock(table.mutex);
        constructor = table.embedding;
    }
    if (constructor == nullptr)
        throw qvNotImplementedException("qvSubCoordTransformation is not available", QV_HERE);
    return TransformationFactoryOwn(constructor(sub, full));
}

qvDeviceCoordTransformationPtr qvCoordinateTransformationFactory::CreateSubChannelTransformation(
    const qvDeviceCoordTransformation& transformation, const std::vector<bool>& mask) {
    SubChannelConstructor constructor = nullptr;
    {
        TransformationFactoryTable& table = TransformationFactory();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.subChannel.find(std::type_index(typeid(transformation)));
        if (found != table.subChannel.end()) constructor = found->second;
    }
    if (constructor != nullptr) return TransformationFactoryOwn(constructor(transformation, mask));
    // Any other class: the kept channels embedded into its full input space,
    // the others held at 0, then the transformation itself.
    const qvDeviceSpace sub(transformation.inputDeviceSpace, mask);
    std::vector<qvDeviceCoordTransformationPtr> chain;
    chain.push_back(CreateEmbedding(sub, transformation.inputDeviceSpace));
    chain.push_back(transformation.CloneReference());
    return qvDeviceCoordTransformationPtr(new qvCompositeDeviceCoordTransformation(chain));
}
