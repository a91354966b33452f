// EDA curves: tone curves from a colorant's tint to its EDA value (0 paper,
// 1 solid), and their adaptation to processes that start late.
#pragma once

#include "Curves/qvCurve.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

// Adapts the target EDA curve to a process whose EDA curve starts at x1 > 0:
// the result carries the EDA curve's parameters, starts at its x1 and, where
// the EDA curve lies above the target there, blends back into the target.
// Without a start above 0 the result is a copy of the target. Option:
// "HighlightContrast" (double, default 0.5), which must not be 1.
qvCountedPointer<qvCurve> qvCreateAdjustedEDATargetCurve(const qvCurve& target,
                                                         const qvCurve& edaCurve,
                                                         const qvDictionary* options);
