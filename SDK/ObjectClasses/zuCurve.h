// The curve objects behind "Curv" and "TCur" handles, and the routines that
// turn the arguments of the exported curve calls into engine curves.
#pragma once

#include <cstdint>
#include <vector>

#include "Curves/qvCurve.h"
#include "Curves/qvCurveSet.h"
#include "ObjectClasses/zuObject.h"

class qvDictionary;
class qvProgressFunction;
class zuDictionary;
class zuForwardModel;

// One curve, shared, never replaced.
class zuCurve : public TzuObject<qvCurve> {
public:
    static constexpr uint32_t kHandleType = zuTypeCurve;

    explicit zuCurve(const qvCountedPointer<qvCurve>& curve) : TzuObject<qvCurve>(curve) {}
    // Adopts a curve just made: this object becomes its first owner.
    explicit zuCurve(qvCurve* curve) : TzuObject<qvCurve>(qvCountedPointer<qvCurve>(curve)) {}
    ~zuCurve() override;

    // The routines below read their options from a dictionary that may be
    // null (every option at its default). A key that is absent or holds
    // another item type takes the default; a refused value raises
    // qvArgumentInvalidException (27). Each returns a new curve; the inputs
    // are never changed.

    // A Hermite curve through the knots. Options "Discontinuity" (3 doubles
    // y0, x1, y1), "HighlightContrast" (0..1, 1) and "AllowY1Change" (0..3, 3).
    static qvCountedPointer<qvCurve> CreateFromKnots(const std::vector<double>& xKnots,
                                                     const std::vector<double>& yKnots,
                                                     const qvDictionary* options);
    // The identity, shaped by the same options ("AllowY1Change" default 0).
    static qvCountedPointer<qvCurve> CreateIdentity(const qvDictionary* options);
    // A polynomial ("doPoly" without "doHermite") or Hermite fit of the points.
    static qvCountedPointer<qvCurve> CreateFitted(const std::vector<double>& xPoints,
                                                  const std::vector<double>& yPoints,
                                                  const qvDictionary* options);
    // first followed by the inverse of second.
    static qvCountedPointer<qvCurve> CreateCascadeWithInverse(const qvCurve& first,
                                                              const qvCurve& second);
    // The curve changed by yChanges at xKnots; isIncreasing tells whether its
    // Y knots rise strictly.
    static qvCountedPointer<qvCurve> CreateChanged(const qvCurve& curve,
                                                   const std::vector<double>& xKnots,
                                                   const std::vector<double>& yChanges,
                                                   bool& isIncreasing);
    // The changed curve's values at xPoints into yPoints; with "TVI" (sint32)
    // exactly 1 each value less its input.
    static void EvaluateChanged(const qvCurve& curve, const std::vector<double>& xKnots,
                                const std::vector<double>& yChanges,
                                const std::vector<double>& xPoints, const qvDictionary* options,
                                std::vector<double>& yPoints, bool& isIncreasing);
    // Whether the Y knots of the curve's interpolator rise strictly.
    static bool HasIncreasingYKnots(const qvCurve& curve);
    // The transfer curves that bring the destination process onto the source
    // one, computed by the colorimetric calibration on clones of the two
    // models and on a copy of the options (each taken under its object's
    // lock, so that no lock is held while the curves are computed); the
    // calibration reads its own options and fills outputCurves (empty on
    // entry). A model that cannot be cloned raises zuApiException 13 "input
    // forward model error".
    static void CreateTransferCurvesByColorimetry(zuForwardModel& source, zuForwardModel& destination,
                                                  const std::vector<qvCountedPointer<qvCurve>>& inputCurves,
                                                  zuDictionary* options,
                                                  std::vector<qvCountedPointer<qvCurve>>& outputCurves,
                                                  const qvCountedPointer<qvProgressFunction>& progress);
};

// A named set of curves, shared, never replaced.
class zuTransferCurveSet : public TzuObject<qvCurveSet> {
public:
    static constexpr uint32_t kHandleType = zuTypeTransferCurves;

    explicit zuTransferCurveSet(const qvCountedPointer<qvCurveSet>& curves) : TzuObject<qvCurveSet>(curves) {}
    ~zuTransferCurveSet() override;
};
