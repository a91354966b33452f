// Creation of forward models. A model class that can be restored from its
// dictionary registers its constructor under its four-character id.
#pragma once

#include <cstdint>

#include "ForwardModels/qvForwardModel.h"

class qvDictionary;

class qvForwardModelFactory {
public:
    // Makes a new model from the whole dictionary its class saved.
    typedef qvForwardModel* (*DictionaryConstructor)(const qvDictionary& dictionary);

    // The model whose class the dictionary's "id" (uint32) names; an unknown
    // or missing id raises qvFileFormatException.
    static qvCountedPointer<qvForwardModel> CreateFromDictionary(const qvDictionary& dictionary);

    // Adds or replaces the constructor of one id; a null constructor removes it.
    static void RegisterDictionaryConstructor(uint32_t id, DictionaryConstructor constructor);
};
