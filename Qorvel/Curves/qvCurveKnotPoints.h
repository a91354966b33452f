// Changes of a knot curve through knot points: at each input the curve's
// output changes by the given amount, smoothly in between; and the range of
// changes one knot point allows.
#pragma once

#include <cstdint>
#include <vector>

#include "Curves/qvCurve.h"

class qvDictionary;

// The curve changed by yChanges at the inputs xKnots (strictly increasing);
// isMonotonic tells whether the result's Y knots rise strictly.
qvCountedPointer<qvCurve> qvCreateChangedCurveByKnotPoints(const qvCurve& curve,
                                                           const std::vector<double>& xKnots,
                                                           const std::vector<double>& yChanges,
                                                           bool& isMonotonic);

// Values of the changed curve at xPoints, into yPoints.
void qvEvalChangedCurve(const qvCurve& curve, const std::vector<double>& xKnots,
                        const std::vector<double>& yChanges, const std::vector<double>& xPoints,
                        std::vector<double>& yPoints, bool& isMonotonic);

// Whether the changed curve rises everywhere and, near the knot point, more
// steeply than minSlope.
bool qvIsKnotPointChangeValid(const qvCurve& curve, const std::vector<double>& xKnots,
                              const std::vector<double>& yChanges, uint32_t knotIndex,
                              double minSlope);

// The lowest and highest change at knot point knotIndex that still give a
// valid changed curve; found is false when no range was found. The options
// may be absent and are not read.
void qvCurveKNotPointRange(const qvCurve& curve, const std::vector<double>& xKnots,
                           const std::vector<double>& yChanges, uint32_t knotIndex,
                           const qvDictionary* options, double& low, double& high, bool& found);
