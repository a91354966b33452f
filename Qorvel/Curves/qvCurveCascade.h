// Composition of two knot curves into one: the first curve applied to the
// input, the second to the first one's output.
#pragma once

#include <cstdint>

#include "Curves/qvCurve.h"

// A new curve sampling second(first(x)) from its start upwards, returning
// second(first(0)) below the start. roundingMode 1 rounds the start down to a
// multiple of 1/65535, 2 the value at the first knot, 3 both; any other value
// rounds nothing.
qvCountedPointer<qvCurve> qvCreateCascadeCurve(const qvCurve& first, const qvCurve& second,
                                               int32_t roundingMode);

// The first curve followed by the inverse of the second.
qvCountedPointer<qvCurve> qvCreateCascadeWithInverseCurve(const qvCurve& first,
                                                          const qvCurve& second);
