/*
 * Translates curve tags into evaluable functions and back, and copies functions, by testing the
 * concrete type of the argument. CreateFunction and CreateTag are only partly inverse: gamma and
 * parametric curves carry their parameters across, while interpolators are resampled and come back
 * as linear ones. A type that no branch recognises ends in qvNotImplementedException, so a new
 * curve class needs a branch in each method that should accept it.
 */
#include "ICCSupport/qvICCCurveFactory.h"

#include <typeinfo>
#include <vector>

#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Utilities/qvException.h"

namespace {
// QV_HERE supplies both arguments, so the exception names the place of the call and not this
// helper.
[[noreturn]] void NotImplemented(const char* module, uint32_t line) {
    throw qvNotImplementedException("Curve type not implemented", module, line);
}

// Matches the dynamic type exactly, where dynamic_cast would also accept derived classes.
// CloneFunction depends on this: copying a derived object through T's copy constructor would
// silently drop its extra part.
template <class T, class U>
const T* Exactly(const U& object) {
    return typeid(object) == typeid(T) ? static_cast<const T*>(&object) : nullptr;
}
}  // namespace

qvCountedPointer<qv1DFunction> qvICCCurveFactory::CreateFunction(const qvICCCurveFunctionTag& tag) {
    qvCountedPointer<qv1DFunction> result;
    if (const qvICCCurveTag* curve = Exactly<qvICCCurveTag>(tag)) {
        const std::vector<double>& points = curve->GetPoints();
        if (points.size() == 1) {
            result = qvCountedPointer<qv1DFunction>(new qv1DGammaCurve(points[0]));
        } else {
            qv1DLinearInterpolator* linear = new qv1DLinearInterpolator();
            // The counted pointer takes ownership before SetKnots runs, so the interpolator is
            // released if that call throws. The raw pointer stays only to reach SetKnots.
            qvCountedPointer<qv1DFunction> made(linear);
            if (!points.empty()) linear->SetKnots(points, 0.0, 1.0);
            result = made;
        }
    } else if (const qvICCParametricCurveTag* para = Exactly<qvICCParametricCurveTag>(tag)) {
        result = qvCountedPointer<qv1DFunction>(
            new qv1DParametricCurve(para->GetFunctionType(), para->GetParameters()));
    } else {
        NotImplemented(QV_HERE);
    }
    return result;
}

qvCountedPointer<qvICCCurveFunctionTag> qvICCCurveFactory::CreateTag(const qv1DFunction& function,
                                                                      const uint32_t& tableSize) {
    qvCountedPointer<qvICCCurveFunctionTag> result;
    if (const qv1DGammaCurve* gamma = Exactly<qv1DGammaCurve>(function)) {
        result = qvICCCurveTag::Create(gamma->GetGamma());
    } else if (const qv1DParametricCurve* para = Exactly<qv1DParametricCurve>(function)) {
        result = qvICCParametricCurveTag::Create(para->GetCurveID(), para->GetParameters());
    } else if (const auto* knots = dynamic_cast<const qv1DInterpolator*>(&function)) {
        // One sample would be read back as a gamma value, not as a table.
        if (tableSize == 1)
            throw qvArgumentInvalidException("A curve table cannot hold a single entry", QV_HERE);
        std::vector<double> table;
        table.reserve(tableSize);
        const double last = static_cast<double>(tableSize - 1u);
        for (uint32_t i = 0; i < tableSize; ++i) {
            // Dividing by the last index puts the final sample exactly on 1.0: a table of 3
            // samples at 0, 0.5 and 1. Knots that lie between two samples are lost, so tableSize
            // sets the accuracy.
            const double x = static_cast<double>(i) / last;
            table.push_back(knots->Evaluate(x));
        }
        result = qvICCCurveTag::Create(table);
    } else {
        NotImplemented(QV_HERE);
    }
    return result;
}

qvCountedPointer<qv1DFunction> qvICCCurveFactory::CloneFunction(const qv1DFunction& function) {
    qvCountedPointer<qv1DFunction> result;
    // Each branch copies through the concrete class, so a further function type needs its own
    // branch here even if it derives from one of these.
    if (const auto* linear = Exactly<qv1DLinearInterpolator>(function))
        result = qvCountedPointer<qv1DFunction>(new qv1DLinearInterpolator(*linear));
    else if (const auto* hermite = Exactly<qv1DHermiteInterpolator>(function))
        result = qvCountedPointer<qv1DFunction>(new qv1DHermiteInterpolator(*hermite));
    else if (const auto* para = Exactly<qv1DParametricCurve>(function))
        result = qvCountedPointer<qv1DFunction>(new qv1DParametricCurve(*para));
    else if (const auto* gamma = Exactly<qv1DGammaCurve>(function))
        result = qvCountedPointer<qv1DFunction>(new qv1DGammaCurve(*gamma));
    else
        NotImplemented(QV_HERE);
    return result;
}
