// Inverses of the one-dimensional functions made from ICC curve tags: gamma
// and parametric curves in closed form, knot tables by exchanging their axes
// after flat ends are trimmed or a minimum slope is enforced.
#pragma once

#include <vector>

#include "Interpolation/qv1DFunction.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "System/qvCountedPointer.h"

// A new function, the inverse of curve, by its exact class: qv1DGammaCurve,
// qv1DLinearInterpolator or qv1DParametricCurve; any other raises
// qvNotImplementedException "Curve type not implemented".
qvCountedPointer<qv1DFunction> InvertCurve(const qv1DFunction& curve);

// Whether the y knots rise (or fall) strictly; true for at most one knot.
void IsStrictlyMonotonic(const qv1DLinearInterpolator& table, bool& result);

// Whether a table whose extremes lie at its ends repeats its smallest or
// largest value; raises qvInvalidOperationException "Max/Min not at interval
// ends" when the extremes do not lie at the ends.
void HasRepeatedEndExtremum(const qv1DLinearInterpolator& table, bool& result);

// Makes the y knots rise by at least fraction times the mean slope between
// neighbours, keeping the end knots; needs a rising table of two or more knots.
void ConstrainSlope(const double& fraction, const std::vector<double>& x, std::vector<double>& y);
