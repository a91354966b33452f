/*
 * Turns a saved dictionary back into a live curve by switching on its stored class code and
 * passing the same dictionary to the matching class's constructor.
 */
#include "Interpolation/qv1DFunctionFactory.h"

#include <memory>

#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Interpolation/qv1DTR015Curve.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

qvCountedPointer<qv1DFunction> qv1DFunctionFactory::CreateFromDictionary(
    const qvDictionary& dictionary) {
    uint32_t id = 0;
    // A failed read is folded into zero, so that a missing id ends in the default branch just as
    // an unknown one does.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    std::unique_ptr<qv1DFunction> function;
    switch (id) {
        case qv1DParametricCurve::kClassCode:
            function.reset(new qv1DParametricCurve(dictionary));
            break;
        case qv1DHermiteInterpolator::kClassCode:
            function.reset(new qv1DHermiteInterpolator(dictionary));
            break;
        case qv1DLinearInterpolator::kClassCode:
            function.reset(new qv1DLinearInterpolator(dictionary));
            break;
        case qv1DTR015Curve::kClassCode:
            function.reset(new qv1DTR015Curve(dictionary));
            break;
        case qv1DGammaCurve::kClassCode:
            function.reset(new qv1DGammaCurve(dictionary));
            break;
        default:
            throw qvFileFormatException("Dictionary does not contain a qv1DFunction derived object",
                                        QV_HERE);
    }
    // The unique_ptr stays owner until the counted pointer exists, so a throw in between still
    // deletes the function. The release must follow, or both pointers would delete it.
    qvCountedPointer<qv1DFunction> result(function.get());
    function.release();
    return result;
}
