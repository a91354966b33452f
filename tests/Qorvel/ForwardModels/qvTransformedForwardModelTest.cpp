// The transformed forward model: a transformation in front of a model.
#include "ForwardModels/qvTransformedForwardModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "CoordinateTransforms/qv1DTransformation.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvChartPatchPredicates.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvSLForwardModel.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "Utilities/qvDictionary.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

const uint32_t kCMYKSignature = qvICCSignature("CMYK");

// Node values for a table: the first output falls with the mean of the inputs, the other two shift
// slightly with channels 0 and 1. For (0.1, 0.2, 0.3, 0.4) the mean is 0.25 and the outputs are
// 0.775, 0.505 and 0.49. At least two inputs are needed, because x[1] is read unconditionally.
LutNodeFunction GreyNodes() {
    return [](const std::vector<double>& x) {
        double m = 0.0;
        for (double v : x) m += v;
        m /= double(x.size());
        return std::vector<double>{1.0 - 0.9 * m, 0.5 + 0.05 * x[0], 0.5 - 0.05 * x[1]};
    };
}

// Builds a new profile and model on each call, so a test may change the discontinuity fields or
// chart text of its model without touching another test. The tags have to be in place before the
// model is constructed from the profile.
qvForwardModelPtr CMYKModel() {
    qvICCProfilePtr p = LutTestProfile("prtr", kCMYKSignature, "Lab ");
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(96.42, 100, 82.49));
    p->SetTag(qvICCSignature("A2B0"), LutTestAtoB(4, 3, 5, GreyNodes()));
    return qvForwardModelPtr(new qvLutAtoBForwardModel(*p, 0));
}

// Fresh curves pass values through unchanged, which is why the tests can compare wrapped and bare
// models with exact equality. The same space on both sides keeps the channel count.
qvCountedPointer<qv1DTransformation> Curves(const qvDeviceSpace& space) {
    return qvCountedPointer<qv1DTransformation>(new qv1DTransformation(space, space));
}

// Both header spaces are CMYK, and the node function returns its input, so this has the effect of
// the curves above but a different class. The discontinuity rules depend on that class.
qvDeviceCoordTransformationPtr IdentityCMYKLink() {
    qvICCProfilePtr p = qvICCProfile::Create();
    p->GetHeader().SetDeviceClass(qvICCSignature("link"));
    p->GetHeader().SetColorSpace(kCMYKSignature);
    p->GetHeader().SetPCS(kCMYKSignature);
    p->SetTag(qvICCSignature("A2B0"), LutTestAtoB(4, 4, 3, [](const std::vector<double>& x) { return x; }));
    return qvDeviceCoordTransformationPtr(new qvDeviceLinkTransformation(*p));
}

// An empty list gives a coordinate with no channels, which the patch predicate table uses as its
// first case.
qvDeviceCoord TransformedCoord(std::vector<double> v) {
    qvDeviceCoord c(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) c[i] = v[i];
    return c;
}

// y = scale * x on 0..1.
qvCountedPointer<qvCurve> Line(double scale) {
    // The raw pointer is owned by the counted pointer two lines down, so it must not be deleted
    // here.
    auto* knots = new qv1DLinearInterpolator();
    knots->SetKnots({0.0, 1.0}, {0.0, scale});
    return qvCountedPointer<qvCurve>(new qvCurve(qvCountedPointer<qv1DFunction>(knots), false, 0.0, 0.0));
}

// A derived model builds the shared qvForwardModel part itself.
class DerivedModel : public qvTransformedForwardModel {
public:
    // qvForwardModel is a virtual base, so the most-derived class initialises it and the
    // initialiser in qvTransformedForwardModel is skipped. Without this entry the gray and XYZ
    // spaces checked later would not reach the shared part.
    DerivedModel() : qvForwardModel(qvDeviceSpace::GraySpace, qvConnectSpace::XYZSpace) {}
};

}  // namespace

TEST(qvTransformedForwardModel, ConstructionAndEvaluation) {
    const qvForwardModelPtr model = CMYKModel();
    // The order of the checks shows in the messages: with both parts null the model is reported
    // first, then a missing transformation, and the spaces are compared once both parts exist.
    EXPECT_EQ(Failure([] { qvTransformedForwardModel m{qvDeviceCoordTransformationPtr(), qvForwardModelPtr()}; }),
              std::make_pair(26, std::string("Invalid Forward Model specified")));
    EXPECT_EQ(Failure([&] { qvTransformedForwardModel m{qvDeviceCoordTransformationPtr(), model}; }),
              std::make_pair(26, std::string("Invalid Transform specified")));
    // Four channels, but not the model's colorants.
    EXPECT_EQ(Failure([&] { qvTransformedForwardModel m{Curves(qvDeviceSpace(4)), model}; }),
              std::make_pair(26, std::string("Device space mismatch")));

    qvTransformedForwardModel transformed(Curves(qvDeviceSpace::CMYKSpace), model);
    EXPECT_EQ(transformed.m_DeviceSpace, qvDeviceSpace::CMYKSpace);
    qvLabTriple a, b;
    ASSERT_TRUE(transformed.Evaluate(TransformedCoord({0.1, 0.2, 0.3, 0.4}), a));
    ASSERT_TRUE(model->Evaluate(TransformedCoord({0.1, 0.2, 0.3, 0.4}), b));
    EXPECT_EQ(a.L, b.L);
    // A transformation that fails: the model still runs, the result is false.
    EXPECT_FALSE(transformed.Evaluate(TransformedCoord({0.1, 0.2}), a));
    // Two values cannot pass through four curves. Evaluate reports this by its result, whereas
    // GetOpacity has no separate status and answers 0.0.
    EXPECT_EQ(transformed.GetOpacity(TransformedCoord({0.1, 0.2})), 0.0);

    // The clone shares nothing with its source.
    qvForwardModelPtr clone = transformed.Clone();
    auto* c = dynamic_cast<qvTransformedForwardModel*>(clone.Get());
    ASSERT_NE(c, nullptr);
    // Different pointers for both parts show a deep copy, so a later change to the curves or the
    // inner model of one does not reach the other.
    EXPECT_NE(c->GetTransform().Get(), transformed.GetTransform().Get());
    EXPECT_NE(c->GetForwardModel().Get(), transformed.GetForwardModel().Get());

    // Saved and restored through the factory; 'fmmv' is not this class's id.
    qvDictionary d;
    transformed.Save(d);
    qvForwardModelPtr back = qvForwardModelFactory::CreateFromDictionary(d);
    ASSERT_TRUE(back->Evaluate(TransformedCoord({0.1, 0.2, 0.3, 0.4}), a));
    EXPECT_EQ(a.L, b.L);
    qvDictionary display;
    display.AddUInt32("id", qvICCSignature("fmmv"));
    display.AddUInt32("version", 1);
    // The nested dictionary has just been loaded successfully by itself, so the refusal comes from
    // the outer form around it.
    display.AddDictionary("base", d);
    EXPECT_EQ(Failure([&] { qvTransformedForwardModel m(display); }).first, 210000);

    // A saved form whose parts do not connect is refused.
    qvDictionary other;
    qvTransformedForwardModel wide(Curves(qvDeviceSpace::CMYKSpace), model);
    wide.Save(other);
    qvDictionary rgbCurves;
    Curves(qvDeviceSpace::RGBSpace)->Save(rgbCurves);
    // Replaces the CMYK curves in the saved form with RGB ones, leaving three channels in front of
    // a four-channel model. Loading reports the constructor's mismatch text, but under code 210000
    // instead of 26.
    other.RemoveItem("transform");
    other.AddDictionary("transform", rgbCurves);
    EXPECT_EQ(Failure([&] { qvTransformedForwardModel m(other); }),
              std::make_pair(210000, std::string("Device space mismatch")));

    DerivedModel derived;
    EXPECT_EQ(derived.m_DeviceSpace, qvDeviceSpace::GraySpace);
    EXPECT_EQ(derived.m_ConnectSpace.GetICCConnectSpace(), qvConnectSpace::kXYZSignature);
}

TEST(qvTransformedForwardModel, DiscontinuityCombinations) {
    // The two position lists differ in channels 0 and 1, so the result shows which side each value
    // was taken from.
    const qvDeviceCoord modelPositions = TransformedCoord({0.2, 0.0, 0.3, 0.0});
    const qvDeviceCoord ownPositions = TransformedCoord({0.1, 0.4, 0.3, 0.0});
    enum Kind { kCurves, kLink };
    // One combination of the model's and the transformation's discontinuity types. The last two
    // fields matter for the rows with code 0, since a refused row has no object to inspect.
    struct Case {
        uint32_t modelType;
        Kind kind;
        uint32_t transformType;
        int32_t code;  // 0: no failure
        const char* message;
        uint32_t resultType;
        std::vector<double> positions;
    };
    // With a type 1 model, plain curves keep the model's positions. If the curves are type 1 too,
    // the lists merge by channel: 0.2 wins over 0.1, 0.4 fills the model's 0.0, and 0.3 agrees,
    // giving {0.2, 0.4, 0.3, 0.0}. With a type 0 model, type 1 curves or a type 2 link pass on
    // their own positions as type 1, but type 2 curves are refused. Transformation types 5 and 7
    // end as type 0 with no positions, and model types 2 and 3 are refused.
    const Case cases[] = {
        {1, kLink, 0, 24, "We cannot handle DVL transform object when forward model is discontinuous", 0, {}},
        {1, kCurves, 0, 0, "", 1, {0.2, 0.0, 0.3, 0.0}},
        {1, kCurves, 1, 0, "", 1, {0.2, 0.4, 0.3, 0.0}},
        {1, kCurves, 2, 24, "We cannot handle a non-planar discontinuity DCT and a discontinuous Forward Model", 0, {}},
        {1, kCurves, 7, 0, "", 0, {}},
        {0, kCurves, 0, 0, "", 0, {}},
        {0, kCurves, 1, 0, "", 1, {0.1, 0.4, 0.3, 0.0}},
        {0, kLink, 2, 0, "", 1, {0.1, 0.4, 0.3, 0.0}},
        {0, kCurves, 2, 24, "We cannot handle a non-planar discontinuity object unless it is a qvDeviceLinkTransformation", 0, {}},
        {0, kCurves, 5, 0, "", 0, {}},
        {2, kCurves, 0, 24, "Unexpected case, cannot handle a non-planar forward model, no way to split into disc curve transform and continuous FM", 0, {}},
        {3, kCurves, 0, 24, "Unexpected case", 0, {}},
    };
    for (const Case& c : cases) {
        qvForwardModelPtr model = CMYKModel();
        // The fields are set on finished objects because the constructor under test reads them.
        // They must be assigned before the wrapper is made.
        model->m_DiscontinuityType = c.modelType;
        model->m_XDiscontinuities = modelPositions;
        qvDeviceCoordTransformationPtr t = c.kind == kLink ? IdentityCMYKLink() : qvDeviceCoordTransformationPtr(Curves(qvDeviceSpace::CMYKSpace));
        t->DiscontinuityType = c.transformType;
        t->XDiscontinuities = ownPositions;
        // Stays null when the constructor throws, since the assignment is then never reached. The
        // check after the comparison uses this to skip refused rows.
        qvTransformedForwardModel* made = nullptr;
        const auto f = Failure([&] { made = new qvTransformedForwardModel(t, model); });
        // A run without an exception gives code 0 and an empty text, so successful rows go through
        // the same comparison as refused ones.
        EXPECT_EQ(f, std::make_pair(c.code, std::string(c.message))) << c.modelType << " " << c.transformType;
        if (made == nullptr) continue;
        EXPECT_EQ(made->m_DiscontinuityType, c.resultType);
        EXPECT_EQ(made->m_XDiscontinuities.GetCoords(), c.positions);
        // The object is held by a raw pointer. The EXPECT checks above do not leave the loop body
        // on a mismatch, so this line is still reached.
        delete made;
    }
}

TEST(qvTransformedForwardModel, CurveChangeAndChannelSubsets) {
    const qvForwardModelPtr model = CMYKModel();
    // Characterised with the identity, run with half the drive: the model
    // sees half of every value.
    const std::vector<qvCountedPointer<qvCurve>> first(4, Line(1.0)), second(4, Line(0.5));
    const qvForwardModelPtr changed = CreateForwardModelFromCurveChange(model, first, second);
    const qvForwardModel& changedRef = *changed;
    ASSERT_EQ(typeid(changedRef), typeid(qvTransformedForwardModel));
    const qvDeviceCoordTransformation& curvesRef =
        *dynamic_cast<const qvTransformedForwardModel&>(changedRef).GetTransform();
    EXPECT_EQ(typeid(curvesRef), typeid(qvCurveDeviceCoordTransformation));
    qvLabTriple a, b;
    ASSERT_TRUE(changed->Evaluate(TransformedCoord({0.2, 0.4, 0.6, 0.8}), a));
    ASSERT_TRUE(model->Evaluate(TransformedCoord({0.1, 0.2, 0.3, 0.4}), b));
    EXPECT_NEAR(a.L, b.L, 1e-12);
    EXPECT_NEAR(a.a, b.a, 1e-12);
    std::vector<qvCountedPointer<qvCurve>> holed = second;
    // Clears one pointer in a copied vector; the shared curve and the original list stay as they
    // were.
    holed[2] = qvCountedPointer<qvCurve>();
    // The expected code is taken from a thrown qvNullPointerException instead of a literal, so the
    // test follows whatever code that class carries.
    EXPECT_EQ(Failure([&] { CreateForwardModelFromCurveChange(model, first, holed); }).first,
              Failure([] { throw qvNullPointerException(QV_HERE); }).first);

    // Exactly a transformed model: its own sub-channel constructor, which
    // restricts the curves and the inner table model alike.
    const std::vector<bool> keep{true, false, true, true};
    const qvForwardModelPtr sub = qvForwardModelFactory::CreateSubChannelModel(*changed, keep);
    const qvForwardModel& subRef = *sub;
    ASSERT_EQ(typeid(subRef), typeid(qvTransformedForwardModel));
    ASSERT_EQ(sub->GetNumChannels(), 3u);
    ASSERT_TRUE(sub->Evaluate(TransformedCoord({0.2, 0.6, 0.8}), a));
    ASSERT_TRUE(changed->Evaluate(TransformedCoord({0.2, 0.0, 0.6, 0.8}), b));
    // The restricted model evaluates a reduced table, so rounding may differ from the full one and
    // a small tolerance is allowed.
    EXPECT_NEAR(a.L, b.L, 1e-9);
    EXPECT_NEAR(a.b, b.b, 1e-9);

    // The display model, although derived from it, takes the wrapper road.
    qvSLForwardModel display(Curves(qvDeviceSpace::CMYKSpace), model);
    const qvForwardModelPtr wrapped = qvForwardModelFactory::CreateSubChannelModel(display, keep);
    const qvForwardModel& wrappedRef = *wrapped;
    // typeid on a reference to a polymorphic object gives its exact class. A dynamic_cast would
    // not tell the two apart here, because the display model is itself a
    // qvTransformedForwardModel.
    ASSERT_EQ(typeid(wrappedRef), typeid(qvTransformedForwardModel));
    const qvForwardModel& innerRef =
        *dynamic_cast<const qvTransformedForwardModel&>(wrappedRef).GetForwardModel();
    // The whole display model survives inside the wrapper, with its own curves and inner model,
    // and has not been flattened into a plain transformed model.
    EXPECT_EQ(typeid(innerRef), typeid(qvSLForwardModel));
    ASSERT_TRUE(wrapped->Evaluate(TransformedCoord({0.2, 0.6, 0.8}), a));
    ASSERT_TRUE(display.Evaluate(TransformedCoord({0.2, 0.0, 0.6, 0.8}), b));
    // Equality is exact, unlike in the restricted case above: the wrapper fills in 0 for the
    // dropped channel and then runs the same four-channel calculation.
    EXPECT_EQ(a.L, b.L);
}

TEST(qvSLForwardModel, WrapsTheTransformedModel) {
    const qvForwardModelPtr model = CMYKModel();
    // The display model must make the same three checks in the same order, and with the same
    // texts, as the class it derives from.
    EXPECT_EQ(Failure([] { qvSLForwardModel m{qvDeviceCoordTransformationPtr(), qvForwardModelPtr()}; }),
              std::make_pair(26, std::string("Invalid Forward Model specified")));
    EXPECT_EQ(Failure([&] { qvSLForwardModel m{qvDeviceCoordTransformationPtr(), model}; }),
              std::make_pair(26, std::string("Invalid Transform specified")));
    EXPECT_EQ(Failure([&] { qvSLForwardModel m(Curves(qvDeviceSpace(4)), model); }),
              std::make_pair(26, std::string("Device space mismatch")));

    model->SetChartData(qvCountedPointer<std::string>(new std::string("CGATS.17\nshort\n")));
    qvSLForwardModel display(Curves(qvDeviceSpace::CMYKSpace), model);
    const qvDeviceCoord in = TransformedCoord({0.1, 0.7, 0.3, 0.2});
    qvLabTriple a, b;
    ASSERT_TRUE(display.Evaluate(in, a));
    ASSERT_TRUE(model->Evaluate(in, b));
    EXPECT_EQ(a.L, b.L);
    EXPECT_EQ(display.m_ConnectSpace.GetICCConnectSpace(), model->m_ConnectSpace.GetICCConnectSpace());

    // The clone copies the parts and evaluates the same.
    const qvForwardModelPtr clone = display.Clone();
    const qvForwardModel& cloneRef = *clone;
    // The exact class matters here: a Clone inherited from the base would return a plain
    // transformed model, which would still evaluate alike.
    ASSERT_EQ(typeid(cloneRef), typeid(qvSLForwardModel));
    auto& c = dynamic_cast<qvSLForwardModel&>(*clone);
    EXPECT_NE(c.GetForwardModel().Get(), display.GetForwardModel().Get());
    EXPECT_NE(c.GetTransform().Get(), display.GetTransform().Get());
    EXPECT_EQ(c.GetNumChannels(), 4u);
    EXPECT_EQ(c.m_MediaWhite.y, display.m_MediaWhite.y);
    EXPECT_EQ(*c.GetChartData(), *display.GetChartData());
    ASSERT_TRUE(clone->Evaluate(in, a));
    EXPECT_EQ(a.L, b.L);

    // Saved as 'fmmv' around the 'fmtr' form, and restored by the factory.
    qvDictionary d;
    display.Save(d);
    uint32_t id = 0;
    const qvDictionary* base = nullptr;
    // The dictionary getters return 0 on success and deliver the value through the second
    // argument, so 0 here is a status and not the id.
    ASSERT_EQ(d.GetUInt32("id", id), 0);
    EXPECT_EQ(id, qvICCSignature("fmmv"));
    // base is a plain pointer that nothing here frees, and d stays in scope for as long as it is
    // used.
    ASSERT_EQ(d.GetDictionary("base", base), 0);
    ASSERT_EQ(base->GetUInt32("id", id), 0);
    EXPECT_EQ(id, qvICCSignature("fmtr"));
    const qvForwardModelPtr back = qvForwardModelFactory::CreateFromDictionary(d);
    const qvForwardModel& backRef = *back;
    ASSERT_EQ(typeid(backRef), typeid(qvSLForwardModel));
    ASSERT_TRUE(back->Evaluate(in, a));
    EXPECT_EQ(a.L, b.L);
    qvDictionary again;
    back->Save(again);
    // The restored model has to save to the same text, so neither the outer form nor the nested
    // one may lose or change an entry.
    EXPECT_EQ(DictionaryText(again), DictionaryText(d));
    // A plain transformed model's form is not a display model's.
    EXPECT_EQ(Failure([&] { qvSLForwardModel m(*base); }), std::make_pair(210000, std::string()));
    qvDictionary noBase;
    // Id and version are in order here, so what remains to be refused is the absent base entry.
    noBase.AddUInt32("id", qvSLForwardModel::kClassCode);
    noBase.AddUInt32("version", 1);
    EXPECT_EQ(Failure([&] { qvSLForwardModel m(noBase); }).first, 210000);
}

TEST(qvTransformedForwardModel, ChartTextGetsTheComment) {
    qvForwardModelPtr model = CMYKModel();
    // This text is 150 characters long, and its first line including the line end takes 10 of
    // them.
    const std::string longText = "CGATS.17\r\nORIGINATOR \"" + std::string(120, 'x') + "\"\r\nEND\r\n";
    model->SetChartData(qvCountedPointer<std::string>(new std::string(longText)));
    qvTransformedForwardModel transformed(Curves(qvDeviceSpace::CMYKSpace), model);
    // The comment goes in as a second line with the same line end, and substr(10) supplies
    // everything after the first line unchanged.
    EXPECT_EQ(*transformed.GetChartData(),
              "CGATS.17\r\n#A Transform has been applied to the device coordinates after "
              "characterization with this chart\r\n" + longText.substr(10));
    model->SetChartData(qvCountedPointer<std::string>(new std::string("CGATS.17\nshort\n")));
    qvTransformedForwardModel shortText(Curves(qvDeviceSpace::CMYKSpace), model);
    // This text has 15 characters and bare newlines, and it comes through without the added
    // comment.
    EXPECT_EQ(*shortText.GetChartData(), "CGATS.17\nshort\n");
}

TEST(qvChartPatchPredicates, Table) {
    // NaN compares unequal to 0 and to 1, so it counts as a colorant in use but not as a full one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // primary holds if at most one channel is in use or the used ones are all at exactly 1, so {1,
    // 1, 0, 0} passes and {1, 0.99, 0, 0} does not. paper allows at most one used channel at
    // whatever level. noExtra looks at the values from the fifth channel on: six zeros pass, a
    // fifth value of 0.01 does not.
    struct Case { std::vector<double> v; bool primary, paper, noExtra; };
    // An empty coordinate satisfies all three, and -0.0 counts as zero, so {-0.0, 0.3, 0, 0} is
    // still a single colorant.
    const Case cases[] = {
        {{}, true, true, true},
        {{0, 0, 0, 0, 0, 0}, true, true, true},
        {{0.37}, true, true, true},
        {{0.5, 0, 0, 0}, true, true, true},
        {{1, 1, 0, 0}, true, false, true},
        {{1, 0.5, 0, 0}, false, false, true},
        {{1, 0.99, 0, 0}, false, false, true},
        {{0.01, 1, 0, 0}, false, false, true},
        {{-0.0, 0.3, 0, 0}, true, true, true},
        {{nan, 0, 0, 0}, true, true, true},
        {{nan, 1, 0, 0}, false, false, true},
        {{1, 1, 1, 1}, true, false, true},
        {{0, 0, 0, 0, 0.01}, true, true, false},
        {{1, 0, 0, 0, 0, 1}, true, false, false},
        {{0, 0, 0, 0, 0, nan}, true, true, false},
    };
    for (const Case& c : cases) {
        const qvDeviceCoord coord = TransformedCoord(c.v);
        // The row's values are added to each message, because the line number alone would not tell
        // which case failed.
        EXPECT_EQ(qvIsPrimaryOrSingleColorantPatch(coord), c.primary) << ::testing::PrintToString(c.v);
        EXPECT_EQ(qvIsPaperOrSingleColorantPatch(coord), c.paper) << ::testing::PrintToString(c.v);
        EXPECT_EQ(qvHasNoExtraChannel(coord), c.noExtra) << ::testing::PrintToString(c.v);
        // The two extra-channel predicates must stay exact opposites, including for NaN and for
        // the empty coordinate.
        EXPECT_EQ(qvHasExtraChannel(coord), !c.noExtra) << ::testing::PrintToString(c.v);
    }
}
