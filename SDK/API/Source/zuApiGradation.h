// The interface layer's curve conversions of the gradation and grey-balance
// calls: a table's PCS-side curves into L*, a* and b* curves, grey tables
// into grey curves, and lightness and Lab curves into and out of a table's
// encoding.
#pragma once

#include <cstdint>
#include <vector>

#include "API/zuApi.h"
#include "ColorEditors/qvAdjustGradation.h"

// The three PCS curves of the table of the intent (the first three of
// tableCurves) as L*, a* and b* curves over the knots (the 11 default knots
// when fewer than 4 are given): 0, or 13 with out left as it was.
int32_t zuConvertPCSCurvesToLab(uint32_t intent, uint32_t table, const std::vector<double>& knots,
                                const qvICCProfilePtr& profile, const std::vector<qvCurvePtr>& tableCurves,
                                std::vector<qvCurvePtr>& out);

// The grey curves of a grey table (channel 0 the grey levels, each further
// channel one curve); in mode 0 every curve is the identity on the first
// points of 0, 0.05, 0.25, 0.5, 0.75, 0.97, 1. 13 for a table without
// channels, with fewer than two points, with a count but no data, or of
// more than 7 points in mode 0.
int32_t zuConvertGrayTableToCurves(uint32_t mode, const zuDoubleList* table, std::vector<qvCurvePtr>& out);

// L*, a*, b* curves over the grey level (the first three) into the table's
// Lab encoding at 11 grey levels: 0, or 13 with out left as it was.
int32_t zuConvertLabCurvesToPCS(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                                const std::vector<qvCurvePtr>& curves, std::vector<qvCurvePtr>& out);

// Curves over L* (0..100) into curves over the table's encoded lightness, and
// back, at 33 lightness values: 0, or 13 with out left as it was.
int32_t zuConvertLightnessCurvesToPCS(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                                      const std::vector<qvCurvePtr>& curves, std::vector<qvCurvePtr>& out);
int32_t zuConvertPCSCurvesToLightness(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                                      const std::vector<qvCurvePtr>& curves, std::vector<qvCurvePtr>& out);
