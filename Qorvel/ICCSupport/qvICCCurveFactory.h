// Conversion between the ICC curve tags ('curv', 'para') and the engine's
// one-dimensional functions, and deep copies of one-dimensional functions.
// Stateless; callable from any thread.
#pragma once

#include <cstdint>

#include "ICC/qvICCCurveTags.h"
#include "Interpolation/qv1DFunction.h"
#include "System/qvCountedPointer.h"

class qvICCCurveFactory {
public:
    // 'curv' with one entry: a gamma curve; with none: the identity (a linear
    // interpolator without knots); with a table: a linear interpolator on
    // evenly spaced inputs from 0 to 1. 'para': a parametric curve.
    static qvCountedPointer<qv1DFunction> CreateFunction(const qvICCCurveFunctionTag& tag);
    // A gamma curve gives a one-entry 'curv' tag, a parametric curve a 'para'
    // tag, a knot interpolator a 'curv' table of tableSize samples on 0 to 1.
    static qvCountedPointer<qvICCCurveFunctionTag> CreateTag(const qv1DFunction& function,
                                                              const uint32_t& tableSize);
    // A copy of a linear or Hermite interpolator, gamma or parametric curve.
    static qvCountedPointer<qv1DFunction> CloneFunction(const qv1DFunction& function);
};
