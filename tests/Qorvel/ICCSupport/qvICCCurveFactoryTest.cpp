// Conversion between ICC curve tags and one-dimensional functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ICC/qvICCCurveTags.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Interpolation/qv1DTR015Curve.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

// A 'curv' tag of another class than the factory knows.
class DerivedCurveTag : public qvICCCurveTag {};

// The number of entries in a 'curv' tag decides the class of the function: none gives the identity
// as a linear interpolator, one a gamma curve, and more a linear interpolator through the points.
// A parametric tag keeps its type number and parameters.
TEST(qvICCCurveFactory, CurveTagsToFunctions) {
    const qvCountedPointer<qv1DFunction> identity =
        qvICCCurveFactory::CreateFunction(*qvICCCurveTag::Create(V{}));
    EXPECT_NE(dynamic_cast<qv1DLinearInterpolator*>(identity.Get()), nullptr);
    EXPECT_EQ(identity->Evaluate(0.3), 0.3);

    const qvCountedPointer<qv1DFunction> gamma =
        qvICCCurveFactory::CreateFunction(*qvICCCurveTag::Create(V{2.2}));
    ASSERT_NE(dynamic_cast<qv1DGammaCurve*>(gamma.Get()), nullptr);
    EXPECT_EQ(dynamic_cast<qv1DGammaCurve*>(gamma.Get())->GetGamma(), 2.2);
    // The caller holds the only reference, so the function is freed when this pointer goes.
    EXPECT_EQ(gamma.GetCount(), 1);

    const qvCountedPointer<qv1DFunction> table =
        qvICCCurveFactory::CreateFunction(*qvICCCurveTag::Create(V{0, 0.25, 1}));
    const auto* linear = dynamic_cast<qv1DLinearInterpolator*>(table.Get());
    ASSERT_NE(linear, nullptr);
    // The points are spread evenly over 0..1, so point i of n sits at i / (n - 1).
    EXPECT_EQ(linear->GetXArray(), (V{0, 0.5, 1}));
    // Halfway between the nodes 0.5 and 1: 0.25 + 0.5 * (1 - 0.25) = 0.625.
    EXPECT_EQ(table->Evaluate(0.75), 0.625);

    const qvCountedPointer<qv1DFunction> para =
        qvICCCurveFactory::CreateFunction(*qvICCParametricCurveTag::Create(0, V{1.8}));
    const auto* p = dynamic_cast<qv1DParametricCurve*>(para.Get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetCurveID(), 0);
    EXPECT_EQ(p->GetParameters(), V{1.8});
}

TEST(qvICCCurveFactory, TagFailures) {
    struct Case { qvCountedPointer<qvICCCurveFunctionTag> tag; int32_t code; std::string message; };
    // Each row trips a different check: a gamma just below the lowest accepted 0.05, a type above
    // 4, two parameters where type 3 takes five, and a = 0 in type 1, whose threshold -b/a would
    // divide by zero. The last row shows that a subclass of the curve tag is refused and not
    // handled as its base.
    const Case cases[] = {
        {qvICCCurveTag::Create(V{0.04}), 29, "Unsupported gamma value"},
        {qvICCParametricCurveTag::Create(5, V{1, 2, 3}), 23, "Unsupported parametric curve type"},
        {qvICCParametricCurveTag::Create(3, V{1, 2}), 27, "Incorrect number of parameters specified"},
        {qvICCParametricCurveTag::Create(1, V{2.2, 0, 0.1}), 31, "Invalid parameter specified"},
        {qvCountedPointer<qvICCCurveFunctionTag>(new DerivedCurveTag()), 11, "Curve type not implemented"},
    };
    for (const Case& k : cases) {
        // Failure returns the code and the message of the exception, so both can be compared
        // without a try block for every row.
        const auto e = Failure([&] { qvICCCurveFactory::CreateFunction(*k.tag); });
        EXPECT_EQ(e.first, k.code) << k.message;
        EXPECT_EQ(e.second, k.message);
    }
}

// Functions without a tag form of their own are sampled into a table of the requested size, while
// gamma and parametric curves keep their exact description.
TEST(qvICCCurveFactory, FunctionsToTags) {
    qv1DHermiteInterpolator hermite;
    hermite.SetKnots(V{0, 0.3, 1}, V{0, 0.6, 1});
    const qvCountedPointer<qvICCCurveFunctionTag> tag = qvICCCurveFactory::CreateTag(hermite, 256);
    const auto* curv = dynamic_cast<qvICCCurveTag*>(tag.Get());
    ASSERT_NE(curv, nullptr);
    ASSERT_EQ(curv->GetPointCount(), 256u);
    // Sample i is taken at i / 255, so the first and last samples fall on 0 and 1. Equality is
    // exact because both sides come from the same evaluation.
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(curv->GetPoints()[i], hermite.Evaluate(i / 255.0));

    // Size 0 is accepted and gives a tag without points, the form that CreateFunction turns into
    // the identity.
    const qvCountedPointer<qvICCCurveFunctionTag> emptyTag = qvICCCurveFactory::CreateTag(hermite, 0);
    const auto* empty = dynamic_cast<qvICCCurveTag*>(emptyTag.Get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetPointCount(), 0u);

    // A gamma curve ignores the table size and comes back unchanged.
    const qvCountedPointer<qvICCCurveFunctionTag> g = qvICCCurveFactory::CreateTag(qv1DGammaCurve(1.8), 256);
    ASSERT_EQ(dynamic_cast<qvICCCurveTag*>(g.Get())->GetPoints(), V{1.8});
    // The temporary pointer returned by CreateFunction lives until the end of the full expression,
    // so the bare pointer from Get() is still valid when GetGamma is called.
    EXPECT_EQ(dynamic_cast<qv1DGammaCurve*>(qvICCCurveFactory::CreateFunction(*g).Get())->GetGamma(), 1.8);

    // The sRGB curve as type 3, in the order g, a, b, c, d. Most of these values have no exact
    // binary or fixed-point form, so the exact comparison below shows that the parameters pass
    // through the tag object unrounded.
    const V params{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    const qvCountedPointer<qv1DFunction> back = qvICCCurveFactory::CreateFunction(
        *qvICCCurveFactory::CreateTag(qv1DParametricCurve(3, params), 256));
    const auto* p = dynamic_cast<qv1DParametricCurve*>(back.Get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetCurveID(), 3);
    EXPECT_EQ(p->GetParameters(), params);
}

TEST(qvICCCurveFactory, RefusedFunctions) {
    qv1DLinearInterpolator linear;
    linear.SetKnots(V{0, 1}, V{0, 1});
    // A table of one entry would read back as a gamma exponent, so a sampled curve cannot have
    // that size.
    const auto one = Failure([&] { qvICCCurveFactory::CreateTag(linear, 1); });
    EXPECT_EQ(one.first, 27);
    // A TR015 curve can be neither turned into a tag nor cloned. Both calls give the same error,
    // and the table size of 256 does not make the factory sample it.
    const qv1DTR015Curve tr015;
    EXPECT_EQ(Failure([&] { qvICCCurveFactory::CreateTag(tr015, 256); }).second,
              "Curve type not implemented");
    EXPECT_EQ(Failure([&] { qvICCCurveFactory::CloneFunction(tr015); }).first, 11);
}

// A clone must own its data and keep the settings that shape the curve, not only its points.
TEST(qvICCCurveFactory, ClonesAreIndependent) {
    qv1DLinearInterpolator linear;
    linear.SetKnots(V{0, 1}, V{0, 0.5});
    const qvCountedPointer<qv1DFunction> copy = qvICCCurveFactory::CloneFunction(linear);
    // Changing the original afterwards exposes shared knots: the copy would then give 1.0 at the
    // right end instead of 0.5.
    linear.SetKnots(V{0, 1}, V{0, 1});
    EXPECT_EQ(copy->Evaluate(1.0), 0.5);

    qv1DHermiteInterpolator hermite;
    // Set to a value the copy has to take over. The slopes are compared as well, since they show
    // whether the copy's curve runs between the knots as the original does.
    hermite.SetNoOvershoot(true);
    hermite.SetKnots(V{0, 0.5, 1}, V{0, 0.8, 1});
    const qvCountedPointer<qv1DFunction> hermiteCopy = qvICCCurveFactory::CloneFunction(hermite);
    const auto* h = dynamic_cast<qv1DHermiteInterpolator*>(hermiteCopy.Get());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->GetNoOvershoot());
    EXPECT_EQ(h->GetSlopes(), hermite.GetSlopes());

    EXPECT_EQ(dynamic_cast<qv1DGammaCurve*>(qvICCCurveFactory::CloneFunction(qv1DGammaCurve(2.0)).Get())->GetGamma(), 2.0);
    const qv1DParametricCurve para(1, V{2.2, 1.0, 0.0});
    const qvCountedPointer<qv1DFunction> paraCopy = qvICCCurveFactory::CloneFunction(para);
    const auto* pc = dynamic_cast<qv1DParametricCurve*>(paraCopy.Get());
    ASSERT_NE(pc, nullptr);
    // The threshold is derived from the parameters, for type 1 as -b/a, here 0. The comparison
    // shows that the copy has it ready too.
    EXPECT_EQ(pc->GetThreshold(), para.GetThreshold());
}

}  // namespace
