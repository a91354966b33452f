// Equally spaced abscissae, and the detection of a jump in a one-dimensional
// response sampled at 4081 points (4080 equal intervals from 0 to 1): a
// stretch where the response holds its start value and then jumps. Stateless.
#pragma once

#include <cstdint>
#include <vector>

// Replaces knots with count values i * step + xMin, step = (xMax - xMin) /
// (count - 1). A count below 2 raises qvArgumentInvalidException "At least two
// knot points required"; a step that is not positive "Invalid X range specified".
void qvMakeEquallySpacedKnots(std::vector<double>& knots, uint32_t count, double xMin,
                              double xMax);

// 1 when the response yValues (4081 samples at xValues) has a jump, with its
// sample index, position, value and the response at the first sample; 0 when
// it has none or the lists are not usable. gridCount is the caller's node
// count along this axis (0: none); it sets the step the position is refined to.
uint32_t qvDetectDiscontinuity(const std::vector<double>& xValues,
                               const std::vector<double>& yValues, int32_t& jumpIndex,
                               double& jumpX, double& jumpY, double& startY, uint32_t gridCount);
