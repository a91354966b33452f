// EDA curves: tone curves from a colorant's tint to its EDA value (0 paper,
// 1 solid), and their adaptation to processes that start late.
#pragma once

#include <vector>

#include "Curves/qvCurve.h"
#include "System/qvCountedPointer.h"

class qvDensityChartData;
class qvDictionary;
class qvForwardModel;

// The EDA curve of one channel of a measured chart, from the channel's tint
// ramp (the patches inked in that channel alone, paper and solid included).
// Options: "EDAChartUseMethod" (sint32: 1 density at the solid's
// most-absorbing wavelength, 2 IBNV, 3 XYZ, 4 RGB, any other value the
// chart's densities) and "EDACurveUseMaxWLDensity" (sint32, 1 selects method
// 1 when the method is 0); every other option goes to the fit below. Methods
// 1 to 4 need a spectral chart with paper and solid patches.
qvCountedPointer<qvCurve> qvCreateEDACurve(const qvDensityChartData& chart, uint32_t channel,
                                           const qvDictionary& options);
// The same on a copy of the options (none: empty) whose "Discontinuity" is
// set to (y0, x1, y1).
qvCountedPointer<qvCurve> qvCreateEDACurve(const qvDensityChartData& chart, uint32_t channel,
                                           const qvDictionary* options, double y0, double x1,
                                           double y1);

// The EDA curve of one channel predicted by a forward model: paper, solid and
// a fixed ramp of 84 tints of the channel alone, on one XYZ component or one
// linear RGB component. Options (may be null): "verbose",
// "EDAColorimetricCurveUseMethod" (sint32, 0 XYZ, 1 RGB) and "Discontinuity"
// (three doubles; a larger discontinuity recorded by the model for the
// channel moves its x1); all of them go on to the fit below. The caller's
// options are never changed.
qvCountedPointer<qvCurve> qvCreateEDACurve(const qvCountedPointer<qvForwardModel>& model,
                                           uint32_t channel, const qvDictionary* options);

// Adapts the target EDA curve to a process whose EDA curve starts at x1 > 0:
// the result carries the EDA curve's parameters, starts at its x1 and, where
// the EDA curve lies above the target there, blends back into the target.
// Without a start above 0 the result is a copy of the target. Option:
// "HighlightContrast" (double, default 0.5), which must not be 1.
qvCountedPointer<qvCurve> qvCreateAdjustedEDATargetCurve(const qvCurve& target,
                                                         const qvCurve& edaCurve,
                                                         const qvDictionary* options);

// Fits the EDA curve through the pairs (tint, EDA value), appending (1, 1)
// when no tint reaches 1. Options (all optional): "verbose", "doPoly",
// "doHermite" (sint32, acting by presence; "doHermite" selects the Hermite
// fit, else the polynomial fit is used), "Discontinuity" (three doubles
// y0, x1, y1), "EDASmoothing" (sint32), and, when x1 > 0,
// "HighlightContrast" (double, 1.0) and "AllowY1Change" (sint32, 1, at most
// 3). With "verbose" the steps are traced through the engine log (level 3).
qvCountedPointer<qvCurve> qvCreateEDACurveSpatial(std::vector<double> tints,
                                                  std::vector<double> edaValues,
                                                  const qvDictionary* options);

// EDA values from densities by Murray-Davies, fitted as above. The paper
// density is the mean tint density of the patches of tint exactly 0, the
// solid density the mean of the solid densities; each patch's EDA value uses
// its own solid density, and tint 0 gives 0. The density lists must be at
// least as long as the tint list.
qvCountedPointer<qvCurve> qvCreateEDACurveFromDensities(const std::vector<double>& tints,
                                                        const std::vector<double>& tintDensities,
                                                        const std::vector<double>& solidDensities,
                                                        const qvDictionary* options,
                                                        double& paperDensity,
                                                        double& solidDensity,
                                                        std::vector<double>& edaValues);
