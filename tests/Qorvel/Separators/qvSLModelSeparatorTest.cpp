/*
 * Checks the separator that inverts a matrix and tone curve display model directly, without a
 * search. Its constructor takes the model and a rendering intent, and derives the inverse matrix,
 * the inverse curves and, for type-2 parametric curves, lists of gammas and offsets. Separate then
 * works either through the inverse curves or through a closed form using those lists, chosen by a
 * public flag. The tests compare both forms on round trips and out-of-range colours, then cover
 * the white point per intent, the refused models and the inverse of each curve kind.
 */
#include "Separators/qvSLModelSeparator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "qvTestSupport.h"

namespace {

// The scale is chosen so that the curve ends at exactly 1: y = (s x)^gamma + offset with s^gamma =
// 1 - offset. For gamma 2.2 and offset 0.05 the curve runs from 0.05 at x = 0 to 0.95 + 0.05 = 1
// at x = 1.
qvCountedPointer<qv1DFunction> SLSeparatorTone(double gamma, double offset) {
    return qvCountedPointer<qv1DFunction>(
        new qv1DParametricCurve(2, {gamma, std::pow(1.0 - offset, 1.0 / gamma), 0.0, offset}));
}

// A display model: its white (scaled to the media white) and type-2 tone curves.
qvMatrixTRCForwardModel SLSeparatorModel(bool scaleToMediaWhite = true) {
    qvMatrixTRCForwardModel model;
    // Equal to the sum of the three colorants, for example X = 41 + 36 + 18 = 95, so full drive on
    // all channels prints this white. Changing one colorant alone breaks that match.
    const qvXYZ white(95.0, 100.0, 108.0);
    model.SetColorants(qvD50White, white, qvXYZ(41.0, 21.0, 2.0), SLSeparatorTone(2.35, 0.002),
                       qvXYZ(36.0, 71.0, 12.0), SLSeparatorTone(2.25, 0.001),
                       qvXYZ(18.0, 8.0, 94.0), SLSeparatorTone(2.15, 0.003), scaleToMediaWhite);
    return model;
}

qvDeviceCoord SLSeparatorRGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

TEST(qvSLModelSeparator, InvertsTheModelInBothForms) {
    qvMatrixTRCForwardModel model = SLSeparatorModel();
    qvSLModelSeparator separator(model, 3);
    EXPECT_EQ(separator.gammas, (std::vector<double>{2.35, 2.25, 2.15}));
    EXPECT_EQ(separator.offsets, (std::vector<double>{0.002, 0.001, 0.003}));
    for (bool closedForm : {false, true}) {
        // The flag is read when separating, so one separator can switch forms without being
        // rebuilt.
        separator.useGammaOffsetForm = closedForm;
        for (const qvDeviceCoord& rgb : {SLSeparatorRGB(0.2, 0.5, 0.8), SLSeparatorRGB(1, 1, 1),
                                         SLSeparatorRGB(0.05, 0.9, 0.3), SLSeparatorRGB(0.6, 0.6, 0.6)}) {
            qvLabTriple lab;
            model.Evaluate(rgb, lab);
            qvDeviceCoord back(3), viaStart(3);
            // Exactly 0 although the round trip below is only held to 1e-7: the return value is
            // not a measured colour difference.
            EXPECT_EQ(separator.Separate(lab, back), 0.0);
            // The start is accepted for the sake of the common interface but has no effect, so the
            // outputs must be identical.
            separator.Separate(SLSeparatorRGB(0.5, 0.5, 0.5), lab, viaStart);
            for (uint32_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(back[c], rgb[c], 1e-7) << closedForm;
                EXPECT_EQ(viaStart[c], back[c]);
            }
        }
        // Brighter than the white: clamped by the curves, not by the closed form.
        qvLabTriple lab;
        model.Evaluate(SLSeparatorRGB(1, 1, 1), lab);
        lab.L += 5.0;
        qvDeviceCoord bright(3);
        separator.Separate(lab, bright);
        for (uint32_t c = 0; c < 3; ++c) {
            if (closedForm) {
                EXPECT_GT(bright[c], 1.0);
            } else {
                EXPECT_EQ(bright[c], 1.0);
            }
        }
        // Darker than the black level: 0 in both forms, never NaN.
        qvDeviceCoord dark(3);
        // L* 0.01 is a relative luminance near 0.00001, well under the offsets of 0.001 to 0.003.
        // Subtracting an offset gives a negative base, and its fractional power would be NaN
        // unless it is cut to 0 first.
        separator.Separate(qvLabTriple{0.01, 0.0, 0.0}, dark);
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(dark[c], 0.0) << closedForm;
    }
}

TEST(qvSLModelSeparator, IntentsChooseTheWhitePoint) {
    qvMatrixTRCForwardModel model = SLSeparatorModel();
    for (uint32_t intent : {0u, 1u, 2u, 3u}) {
        qvSLModelSeparator separator(model, intent);
        // Intent 3 inverts against the media white; intents 0 to 2 share the reference white of
        // the model's Lab conversion.
        const qvXYZ expected = intent == 3 ? model.m_MediaWhite : model.m_ConvertXYZLab.GetReferenceWhite();
        EXPECT_EQ(separator.whitePoint.x, expected.x);
        EXPECT_EQ(separator.whitePoint.z, expected.z);
        EXPECT_EQ(separator.renderingIntent, intent);
    }
    EXPECT_EQ(Failure([&] { qvSLModelSeparator s(model, 4); }),
              std::make_pair(27, std::string("Invalid rendering intent specified")));
}

TEST(qvSLModelSeparator, RefusedMatricesAndCurves) {
    struct Case {
        std::function<void(qvMatrixTRCForwardModel&)> edit;
        std::string message;
    };
    // Each edit spoils one part of a fresh, valid model. In the second row two matrix rows are
    // equal, so the determinant is 0.
    const Case cases[] = {
        {[](qvMatrixTRCForwardModel& m) { m.matrix.resize(8); }, "Incorrect matrix size"},
        {[](qvMatrixTRCForwardModel& m) { m.matrix = {1, 2, 3, 1, 2, 3, 4, 5, 6}; }, "Singular matrix"},
        {[](qvMatrixTRCForwardModel& m) {
             // An offset of 1.0 leaves a span of 1 - 1.0 = 0 between black and white, which cannot
             // be inverted.
             m.curves[1] = qvCountedPointer<qv1DFunction>(new qv1DParametricCurve(2, {2.2, 0.5, 0, 1.0}));
         },
         "dGamma == zero or dOffset==1.0"},
        {[](qvMatrixTRCForwardModel& m) {
             // The same class as the accepted curves but of type 3, so the refusal depends on the
             // function type and not on the class alone.
             m.curves[2] = qvCountedPointer<qv1DFunction>(new qv1DParametricCurve(3, {2.2, 1, 0, 0.1, 0}));
         },
         "Curve type not supported"},
    };
    for (const Case& c : cases) {
        qvMatrixTRCForwardModel model = SLSeparatorModel();
        // The edit runs inside the guarded call too, so a throw from building the curve would be
        // reported like one from the separator.
        EXPECT_EQ(Failure([&] {
                      c.edit(model);
                      qvSLModelSeparator s(model, 3);
                  }).second,
                  c.message);
    }
}

TEST(qvSLModelSeparator, InverseCurvesAndMatrix) {
    qvMatrixTRCForwardModel model = SLSeparatorModel();
    // The identity inverts without rounding, which allows the exact comparison below.
    model.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    model.curves[0] = SLSeparatorTone(2.2, 0.05);
    model.curves[1] = qvCountedPointer<qv1DFunction>(new qv1DGammaCurve(2.0));
    auto* table = new qv1DLinearInterpolator();
    table->SetKnots(std::vector<double>{0.0, 0.5, 1.0}, std::vector<double>{0.0, 0.2, 1.0});
    model.curves[2] = qvCountedPointer<qv1DFunction>(table);
    qvSLModelSeparator separator(model, 3);
    EXPECT_EQ(separator.inverseMatrix, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    const auto* parametric = dynamic_cast<const qv1DParametricCurve*>(separator.inverseCurves[0].Get());
    ASSERT_NE(parametric, nullptr);
    // Inverting y = 0.95 x^2.2 + 0.05 gives x = (y / 0.95 - 0.05 / 0.95)^(1 / 2.2), again a type-2
    // curve, with a final offset of 0.
    const std::vector<double>& p = parametric->GetParameters();
    EXPECT_DOUBLE_EQ(p[0], 1 / 2.2);
    EXPECT_DOUBLE_EQ(p[1], 1 / 0.95);
    EXPECT_DOUBLE_EQ(p[2], -0.05 / 0.95);
    EXPECT_EQ(p[3], 0.0);
    // The gamma curve maps 0.5 to 0.25, and the table has a knot from 0.5 to 0.2; the inverses
    // must lead back to 0.5.
    EXPECT_DOUBLE_EQ(separator.inverseCurves[1]->Evaluate(0.25), 0.5);
    EXPECT_DOUBLE_EQ(separator.inverseCurves[2]->Evaluate(0.2), 0.5);
    // Only the parametric curve has a gamma and an offset; the closed form
    // then falls back to the inverse curves.
    EXPECT_EQ(separator.gammas.size(), 1u);
}

}  // namespace
