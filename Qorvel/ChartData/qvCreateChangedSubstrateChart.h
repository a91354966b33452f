// A measured chart moved to another substrate: its measurements scaled by the
// ratio of the new paper white to the old one.
#pragma once

#include <cstdint>

#include "ChartData/qvChartData.h"
#include "ChartData/qvSpectralChartData.h"
#include "System/qvCountedPointer.h"

// Status of a substrate chart without a paper patch (all device values 0).
constexpr int32_t qvNoSubstratePatchesError = 40015;

// Spectral: every spectrum multiplied, sample by sample, by new paper /
// old paper. The old paper is measured on sourceSubstrate when given, else
// on source. Returns 0; refusals raise qvException (27, or 40015 when a
// substrate chart has no paper patch) before result changes.
int32_t qvCreateChangedSubstrateChart(const qvCountedPointer<qvSpectralChartData>& source,
                                      const qvCountedPointer<qvSpectralChartData>& sourceSubstrate,
                                      const qvCountedPointer<qvSpectralChartData>& newSubstrate,
                                      qvCountedPointer<qvSpectralChartData>& result);

// Von Kries: every XYZ scaled in the LMS cone space by the ratio of the new
// paper's cone response to the old one's; the result is colorimetric.
int32_t qvCreateChangedSubstrateChartVonKries(const qvCountedPointer<qvChartData>& source,
                                              const qvCountedPointer<qvChartData>& sourceSubstrate,
                                              const qvCountedPointer<qvChartData>& newSubstrate,
                                              qvCountedPointer<qvChartData>& result);
