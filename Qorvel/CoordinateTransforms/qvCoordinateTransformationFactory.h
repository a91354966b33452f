// Restores any device-coordinate transformation from its dictionary by the
// class code under "id", and builds channel-restricted copies. Each
// transformation class registers its constructors in its own unit.
#pragma once

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"

class qvDictionary;

class qvCoordinateTransformationFactory {
public:
    typedef qvDeviceCoordTransformation* (*DictionaryConstructor)(const qvDictionary& dictionary);
    // The transformation restricted to the input channels whose flag is set.
    typedef qvDeviceCoordTransformation* (*SubChannelConstructor)(
        const qvDeviceCoordTransformation& source, const std::vector<bool>& mask);
    // The embedding of a sub-space of colorants into a full space, the other
    // channels held at 0 (qvSubCoordTransformation).
    typedef qvDeviceCoordTransformation* (*EmbeddingConstructor)(const qvDeviceSpace& sub,
                                                                 const qvDeviceSpace& full);

    // The transformation whose class the "id" names: 'cdct', 'ct1d', 'ctcv',
    // 'ctdl', 'ctkf', 'ctsb' or 'ctts'. Any other id raises qvFileFormatException
    // "Dictionary does not contain a qvDeviceCoordTransformation derived object";
    // one of those whose class is not in the engine, qvNotImplementedException.
    static qvDeviceCoordTransformationPtr CreateFromDictionary(const qvDictionary& dictionary);

    // The transformation restricted to the channels whose flag is set: by the
    // channel-subset constructor its exact class registered, otherwise a chain
    // of the sub-space embedding and a clone of the transformation.
    static qvDeviceCoordTransformationPtr CreateSubChannelTransformation(
        const qvDeviceCoordTransformation& transformation, const std::vector<bool>& mask);

    // The embedding of a sub-space into a full space.
    static qvDeviceCoordTransformationPtr CreateEmbedding(const qvDeviceSpace& sub,
                                                          const qvDeviceSpace& full);

    // Registration (a null constructor removes the entry); thread-safe.
    static void RegisterDictionaryConstructor(uint32_t id, DictionaryConstructor constructor);
    static void RegisterSubChannelConstructor(const std::type_info& type,
                                              SubChannelConstructor constructor);
    static void RegisterEmbeddingConstructor(EmbeddingConstructor constructor);
};
