// Continuous forward models: a model whose device channels jump at planar
// discontinuity positions becomes a model without jumps. The parts that carry
// the discontinuities (transformations in front of the model, the input curves
// of a lookup table or of a device link) are gathered into one chain, which is
// sampled per channel into knot curves: at and above a channel's position the
// curve follows the chain, below it a cubic rises smoothly from 0 (the taper).
// The result is those curves in front of the continuous rest of the model.
#pragma once

#include <cstdint>

#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"

// How the discontinuities are removed; 0xFFFFFFFF counts as eTaperOnset.
enum qvDiscontinuityRemovalMethod : uint32_t {
    eTaperOnset = 0,
    eRemove1DInputCurves = 1,
};

// The result becomes the model itself when it has no discontinuity, a new
// continuous transformed model when it has planar ones and is a lookup-table
// or transformed model, and an empty pointer for any other model with planar
// discontinuities. Failures are qvNotSupportedException (other discontinuity
// types and removal methods, a walk that finds no continuous model) and the
// failures of the parts; the result is then left as it was.
void qvCreateContinuousForwardModel(const qvForwardModelPtr& model, qvForwardModelPtr& result,
                                    uint32_t method);

// A lookup-table model split into a copy without its input curves'
// discontinuities, the curves themselves, and the two combined.
void qvSeparateLutAtoBDiscontinuities(
    const qvCountedPointer<qvLutAtoBForwardModel>& model,
    qvCountedPointer<qvLutAtoBForwardModel>& continuous,
    qvCountedPointer<qvCurveDeviceCoordTransformation>& curves,
    qvCountedPointer<qvTransformedForwardModel>& combined);

// The walk through at most five nested transformed models and the taper.
// When the walk collects no transformation the continuous model itself is
// the result.
void qvCreateContinuousTransformedModel(const qvCountedPointer<qvTransformedForwardModel>& model,
                                        qvForwardModelPtr& result);

// value / position; a position of 0 raises qvDivideByZeroException.
double qvTaperOnsetSlope(double position, double value);

// The cubic on [0, d] from (0, 0) with slope s0 to (d, yd) with slope s1, at
// x; d = 0 raises qvDivideByZeroException.
double qvEvaluateCubicSection(double x, double d, double yd, double s0, double s1);
