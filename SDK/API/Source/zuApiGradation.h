// The interface layer's conversion of a table's PCS-side curves into L*, a*
// and b* curves, shared by the gradation and grey-balance reads.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorEditors/qvAdjustGradation.h"

// The three PCS curves of the table of the intent (the first three of
// tableCurves) as L*, a* and b* curves over the knots (the 11 default knots
// when fewer than 4 are given): 0, or 13 with out left as it was.
int32_t zuConvertPCSCurvesToLab(uint32_t intent, uint32_t table, const std::vector<double>& knots,
                                const qvICCProfilePtr& profile, const std::vector<qvCurvePtr>& tableCurves,
                                std::vector<qvCurvePtr>& out);
