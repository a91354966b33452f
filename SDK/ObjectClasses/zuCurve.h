// The curve objects behind "Curv" and "TCur" handles.
#pragma once

#include <cstdint>

#include "Curves/qvCurve.h"
#include "Curves/qvCurveSet.h"
#include "ObjectClasses/zuObject.h"

// One curve, shared, never replaced.
class zuCurve : public TzuObject<qvCurve> {
public:
    static constexpr uint32_t kHandleType = zuTypeCurve;

    explicit zuCurve(const qvCountedPointer<qvCurve>& curve) : TzuObject<qvCurve>(curve) {}
    // Adopts a curve just made: this object becomes its first owner.
    explicit zuCurve(qvCurve* curve) : TzuObject<qvCurve>(qvCountedPointer<qvCurve>(curve)) {}
    ~zuCurve() override;
};

// A named set of curves, shared, never replaced.
class zuTransferCurveSet : public TzuObject<qvCurveSet> {
public:
    static constexpr uint32_t kHandleType = zuTypeTransferCurves;

    explicit zuTransferCurveSet(const qvCountedPointer<qvCurveSet>& curves) : TzuObject<qvCurveSet>(curves) {}
    ~zuTransferCurveSet() override;
};
