/*
 * Saves five differently configured functions to a dictionary, turns each dictionary into text and
 * back, and lets the factory rebuild an object from the result. The rebuilt object must have the
 * same dynamic type, save to identical text and evaluate to exactly the same number. Dictionaries
 * without an id, or with the id of a base class, must be refused with code 210000.
 */
#include "Interpolation/qv1DFunctionFactory.h"

#include <gtest/gtest.h>

#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Interpolation/qv1DTR015Curve.h"
#include "Utilities/qvDictionary.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

TEST(qv1DFunctionFactory, RestoresEveryConcreteFunction) {
    qv1DLinearInterpolator linear;
    linear.SetKnots({0, 0.5, 1}, {0, 0.3, 1});
    qv1DHermiteInterpolator hermite;
    hermite.SetKnots({0, 0.5, 1}, {0, 0.3, 1});
    const qv1DGammaCurve gamma(2.2);
    const qv1DParametricCurve para(2, {2.4, 0.95, 0.05, 0.0});
    qv1DTR015Curve tr015;
    tr015.SetParameters(24.321, 2.246, 0.67);
    const qv1DFunction* functions[] = {&linear, &hermite, &gamma, &para, &tr015};
    for (const qv1DFunction* f : functions) {
        qvDictionary saved;
        f->Save(saved);
        const std::string text = DictionaryText(saved);
        qvCountedPointer<qv1DFunction> restored =
            qv1DFunctionFactory::CreateFromDictionary(DictionaryFromText(text));
        // Going through a reference makes typeid report the dynamic class of the object, since the
        // type is polymorphic.
        const qv1DFunction& restoredRef = *restored;
        EXPECT_EQ(typeid(restoredRef), typeid(*f));
        // The factory must hand over the sole reference; a higher count would keep the object
        // alive after this pointer goes.
        EXPECT_EQ(restored.GetCount(), 1);
        qvDictionary again;
        restored->Save(again);
        EXPECT_EQ(DictionaryText(again), text);
        EXPECT_EQ(restored->Evaluate(0.37), f->Evaluate(0.37));
    }
    for (uint32_t id : {0u, 0x31642020u, 0x3164696Eu}) {  // none, '1d  ', '1din'
        qvDictionary d;
        if (id != 0) d.AddUInt32("id", id);
        EXPECT_EQ(Failure([&] { qv1DFunctionFactory::CreateFromDictionary(d); }),
                  std::make_pair(210000, std::string("Dictionary does not contain a qv1DFunction "
                                                     "derived object")));
    }
}

}  // namespace
