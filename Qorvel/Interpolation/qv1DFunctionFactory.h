// Restores any one-dimensional function from its dictionary form by the
// four-character type code stored under "id".
#pragma once

#include "Interpolation/qv1DFunction.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

class qv1DFunctionFactory {
public:
    // A new function (count 1). An id of no concrete function class, a
    // missing one included, raises qvFileFormatException; the class's own
    // restoring errors pass through.
    static qvCountedPointer<qv1DFunction> CreateFromDictionary(const qvDictionary& dictionary);
};
