/*
 * Checks that the grey and the matrix/TRC separators turn a Lab colour back into the device values
 * an ICC profile gives it. The matrix tests run device values through the forward model held by
 * the separator itself, then separate the Lab and compare, so both directions share one matrix and
 * one set of curves. Profiles that cannot be inverted are refused in the constructors, so the
 * refusal tables build a separator per row and compare the error code and message. The last test
 * holds the byte path to the results of the floating-point path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ICC/qvICCCurveTags.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Qorvel/ForwardModels/TRCProfiles.h"
#include "Separators/qvGrayTRCSeparator.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "qvTestSupport.h"

namespace {

// The parameters follow the ICC order for the function type; type 2 takes g, a, b, c for (a x +
// b)^g + c.
qvICCTagPtr Para(uint16_t type, std::vector<double> p) {
    return qvICCTagPtr(qvICCParametricCurveTag::Create(type, p));
}

TEST(qvGrayTRCSeparator, InvertsTheGreyCurve) {
    qvGrayTRCSeparator separator(*GreyProfile(), 1);
    // Uses the separator's own reference white, so the Lab made here means the same XYZ to the
    // separator.
    qvCIELabConvert convert(separator.labConvert.GetReferenceWhite());
    // A neutral at a quarter of the white's luminance, with Y on a 0 to 100 scale: L = 116 x
    // 0.25^(1/3) - 16 = 57.08. The expected grey of 0.5 fits a square curve, 0.5^2 = 0.25.
    const qvLabTriple quarter = convert.XYZtoLab(qvXYZ(0.25 * qvD50White.x, 25, 0.25 * qvD50White.z));
    struct Case {
        qvLabTriple lab;
        double grey;
    };
    // The third row shows that a and b have no influence on the grey, the last that an L above 100
    // ends at 1.
    const Case cases[] = {{{100, 0, 0}, 1.0},
                          {quarter, 0.5},
                          {{quarter.L, 30, -30}, 0.5},
                          {{0, 0, 0}, 0.0},
                          {{120, 0, 0}, 1.0}};
    for (const Case& c : cases) {
        qvDeviceCoord d(1);
        EXPECT_EQ(separator.Separate(c.lab, d), 0.0);
        EXPECT_NEAR(d[0], c.grey, 1e-9) << c.lab.L;
        // The overload that also takes a source device value must give the identical result, even
        // when that source has three channels.
        qvDeviceCoord withSource(1);
        separator.Separate(qvDeviceCoord(3), c.lab, withSource);
        EXPECT_EQ(withSource[0], d[0]);
    }
    EXPECT_NEAR(quarter.L, 57.08, 0.01);

    // Code 0 with an empty message means that the construction must succeed.
    struct Refusal {
        qvICCProfilePtr profile;
        uint32_t intent;
        int32_t code;
        const char* message;
    };
    auto withCurve = [](qvICCTagPtr tag) {
        qvICCProfilePtr p = GreyProfile();
        p->SetTag(qvICCSignature("kTRC"), tag);
        return p;
    };
    // Intent 3 needs a white point where the other accepted rows use intent 1, and the first and
    // last rows for it differ by profile class. In the table row the curve falls from 0.6 to 0.4;
    // inversion swaps x and y, so these outputs become knots that are out of order.
    const Refusal refusals[] = {
        {GreyProfile("mntr", "RGB "), 1, 27, "Not an ICC Grayscale TRC profile"},
        {GreyProfile("mntr", "Lab "), 1, 0, ""},
        {GreyProfile(), 4, 27, "Invalid rendering intent specified"},
        {GreyProfile("prtr"), 3, 25, "Required white point tag not found in ICC profile"},
        {GreyProfile("scnr"), 3, 25, "Required white point tag not found in ICC profile"},
        {withCurve(Para(2, {2.0, 1.0, 0.0, 1.0})), 1, 23, "Gamma == 0.0 or Offset == 1.0"},
        {withCurve(Para(3, {2.0, 1.0, 0.0, 0.5, 0.0})), 1, 23, "Curve type not supported"},
        {withCurve(qvICCTagPtr(qvICCCurveTag::Create(std::vector<double>{0.0, 0.6, 0.4, 1.0}))), 1,
         27, "X knot values are not monotonically increasing"},
        {GreyProfile(), 3, 0, ""},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(Failure([&] { qvGrayTRCSeparator s(*r.profile, r.intent); }),
                  std::make_pair(r.code, std::string(r.message)));
    }
    // No entries: the identity.
    qvGrayTRCSeparator identity(*withCurve(qvICCTagPtr(qvICCCurveTag::Create())), 1);
    // With the identity the luminance 0.25 itself comes back, where the profile's own curve gave
    // 0.5.
    qvDeviceCoord d(1);
    identity.Separate(quarter, d);
    EXPECT_NEAR(d[0], 0.25, 1e-9);
}

TEST(qvMatrixTRCSeparator, InvertsTheModelAndRefusesWhatItCannot) {
    qvMatrixTRCSeparator separator(*RGBProfile("scnr"), 1);
    qvMatrixTRCForwardModel& model = static_cast<qvMatrixTRCForwardModel&>(*separator.forwardModel);
    for (double r : {0.0, 0.2, 0.7, 1.0}) {
        for (double g : {0.1, 0.5, 1.0}) {
            qvDeviceCoord d(3);
            d[0] = r;
            d[1] = g;
            d[2] = 0.4;
            qvLabTriple lab;
            model.Evaluate(d, lab);
            qvDeviceCoord back(3);
            EXPECT_EQ(separator.Separate(lab, back), 0.0);
            // At 0 a rounding of the linear value goes through x^(1/g).
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], d[c], d[c] == 0.0 ? 1e-6 : 1e-9);
        }
    }
    qvDeviceCoord out(3);
    separator.Separate({100, 0, 0}, out);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], 1.0, 1e-9);
    // Far too saturated for the profile: the channels must still end within [0, 1].
    separator.Separate({50, 120, -120}, out);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(out[c] >= 0.0 && out[c] <= 1.0);

    auto edited = [](const char (&cls)[5], uint32_t sig, qvICCTagPtr tag) {
        qvICCProfilePtr p = RGBProfile(cls);
        if (!tag.IsEmpty()) p->SetTag(sig, tag);
        return p;
    };
    const qvICCTagPtr none;
    struct Refusal {
        qvICCProfilePtr profile;
        uint32_t intent;
        int32_t code;
        const char* message;
    };
    // A white point tag of the wrong type gives another message than an absent one. A red column
    // of zeros leaves the matrix without an inverse. Of the parametric curves, types 0 and 4 are
    // refused whatever their parameters, while type 2 is refused here for its zero gamma, which
    // has no 1/g.
    const Refusal refusals[] = {
        {GreyProfile(), 1, 27, "Not an ICC Matrix/TRC profile"},
        {RGBProfile(), 4, 27, "Invalid rendering intent specified"},
        {RGBProfile("scnr"), 3, 25, "Required white point tag not found in ICC profile"},
        {edited("scnr", qvICCSignature("wtpt"), qvICCTagPtr(qvICCCurveTag::Create(1.0))), 3, 25,
         "Invalid white point tag in ICC profile"},
        {RGBProfile("spac"), 3, 25, "Required tag not found in ICC profile"},
        {RGBProfile("mntr"), 3, 0, ""},
        {edited("mntr", qvICCSignature("rXYZ"), XYZTag(0, 0, 0)), 1, 31, "Singular matrix"},
        {edited("mntr", qvICCSignature("gTRC"), Para(2, {0.0, 1.0, 0.0, 0.0})), 1, 23,
         "dGamma == zero or dOffset==1.0"},
        {edited("mntr", qvICCSignature("gTRC"), Para(0, {2.2})), 1, 23, "Curve type not supported"},
        {edited("mntr", qvICCSignature("gTRC"), Para(4, {2.2, 1, 0, 0.1, 0.1, 0, 0})), 1, 23,
         "Curve type not supported"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(Failure([&] { qvMatrixTRCSeparator s(*r.profile, r.intent); }),
                  std::make_pair(r.code, std::string(r.message)));
    }
    qvMatrixTRCSeparator bad(*RGBProfile(), 1);
    // Eight elements cannot form a 3 x 3 matrix.
    EXPECT_EQ(Failure([&] { bad.InvertMatrix(std::vector<double>(8, 1.0)); }),
              std::make_pair(27, std::string("Incorrect matrix size")));
}

// Type-2 curves invert exactly: (1/g, a^-g, -c a^-g, -b/a); for the builder's
// curves (g, (1-k)^(1/g), 0, k) that is (1/g, 1/(1-k), -k/(1-k), 0).
TEST(qvMatrixTRCSeparator, TypeTwoCurvesInvertExactly) {
    struct Case {
        double g, a, b, c;
    };
    // The first row has the builder's form with k = 0.02; the others have a free a and b, so the
    // last inverse parameter, -b/a, is not zero.
    const Case cases[] = {{2.2, std::pow(1 - 0.02, 1 / 2.2), 0.0, 0.02},
                          {2.4, 0.9, 0.05, 0.01},
                          {1.8, 1.1, -0.05, 0.0}};
    for (const Case& c : cases) {
        qv1DParametricCurve curve(2, {c.g, c.a, c.b, c.c});
        qvCountedPointer<qv1DFunction> inverse =
            qvMatrixTRCSeparator::InvertCurveFunction(curve, "x");
        // The reference points into the inverse, which must outlive it. The factor a^-g stands
        // inside the power because (y - c)^(1/g) / a = ((y - c) a^-g)^(1/g).
        const auto& p = static_cast<const qv1DParametricCurve&>(*inverse).GetParameters();
        EXPECT_NEAR(p[1], std::pow(c.a, -c.g), 1e-12);
        for (double x = 0.06; x < 0.95; x += 0.05) {
            const double y = curve.Evaluate(x);
            // At or below c the curve is flat and no single x belongs to y. The third row is flat
            // up to x = 0.05 / 1.1 = 0.045, which is why the samples start above that, at 0.06.
            if (y <= c.c || y >= 1.0) continue;
            EXPECT_NEAR(inverse->Evaluate(y), x, 1e-12) << c.g << " " << x;
        }
    }
    qv1DParametricCurve builder(2, {2.2, std::pow(0.98, 1 / 2.2), 0.0, 0.02});
    const qvCountedPointer<qv1DFunction> builderInverse =
        qvMatrixTRCSeparator::InvertCurveFunction(builder, "x");
    // For k = 0.02 the scale is 1 / 0.98 = 1.0204 and the offset -0.0204, so y = 0.02 goes back to
    // 0 and y = 1 to 1.
    const auto& p = static_cast<const qv1DParametricCurve&>(*builderInverse).GetParameters();
    EXPECT_NEAR(p[0], 1 / 2.2, 1e-15);
    EXPECT_NEAR(p[1], 1 / 0.98, 1e-12);
    EXPECT_NEAR(p[2], -0.02 / 0.98, 1e-12);
    EXPECT_NEAR(p[3], 0.0, 1e-15);
}

// SeparateBytes gives the bytes of Separate's values (v x 255 + 0.5,
// truncated) for the curves whose bytes it looks up among steps (gamma,
// type-2, tables with flat parts), on a dense set of Lab colours in and
// beyond the gamut, colours at the byte steps of the red channel and
// not-a-number.
TEST(qvMatrixTRCSeparator, BytesEqualSeparatedValues) {
    std::vector<double> rising, coarse;
    for (int i = 0; i < 1024; ++i)
        rising.push_back(std::floor(65535.0 * (0.002 + 0.998 * std::pow(i / 1023.0, 2.25))) / 65535.0);
    // Rounding down to 16-bit levels makes entries 1 to 7 all 131/65535. Setting entry 0 to 0 puts
    // a jump in front of that flat part, so the inverse meets both.
    rising[0] = 0.0;
    for (int i = 0; i < 17; ++i) coarse.push_back(std::pow(i / 16.0, 1.8));
    struct Case {
        const char* what;
        qvICCTagPtr red, green, blue;
    };
    const Case cases[] = {
        {"gamma curves", qvICCTagPtr(), qvICCTagPtr(), qvICCTagPtr()},
        {"type-2 and tables", Para(2, {2.4, 0.95, 0.05, 0.0}), qvICCTagPtr(qvICCCurveTag::Create(rising)),
         qvICCTagPtr(qvICCCurveTag::Create(coarse))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvICCProfilePtr profile = RGBProfile();
        // Red stands for all three: a case either fills every curve or leaves every one empty and
        // keeps the profile's own.
        if (!c.red.IsEmpty()) {
            profile->SetTag(qvICCSignature("rTRC"), c.red);
            profile->SetTag(qvICCSignature("gTRC"), c.green);
            profile->SetTag(qvICCSignature("bTRC"), c.blue);
        }
        qvMatrixTRCSeparator separator(*profile, 1);
        auto& model = static_cast<qvMatrixTRCForwardModel&>(*separator.forwardModel);
        std::vector<qvLabTriple> labs;
        // 56 x 41 x 41 = 94,136 colours. L runs below 0 and above 100, and the fractions keep a
        // and b off zero.
        for (int L = -5; L <= 105; L += 2)
            for (int a = -140; a <= 140; a += 7)
                for (int b = -140; b <= 140; b += 7) labs.push_back({L + 0.37, a + 0.11, b - 0.23});
        // The red channel's byte steps, reached from device values.
        for (int k = 0; k <= 255; ++k) {
            qvDeviceCoord d(3);
            // The byte changes from k - 1 to k where v x 255 + 0.5 = k, hence v = (k - 0.5) / 255;
            // k = 128 gives 0.5. For k = 0 the value lies just below the device range.
            d[0] = (k - 0.5) / 255.0;
            d[1] = 0.5;
            d[2] = 0.25;
            qvLabTriple lab;
            model.Evaluate(d, lab);
            labs.push_back(lab);
            // The next double above a, so that a byte decision is also tried one rounding step
            // away from the edge.
            labs.push_back({lab.L, std::nextafter(lab.a, 200.0), lab.b});
        }
        labs.push_back({std::nan(""), 0.0, 0.0});
        labs.push_back({0.0, 0.0, 0.0});
        size_t wrong = 0;
        qvDeviceCoord values(3);
        for (const qvLabTriple& lab : labs) {
            uint8_t bytes[3];
            separator.SeparateBytes(lab, bytes);
            separator.Separate(lab, values);
            for (int j = 0; j < 3; ++j) {
                const double x = values[j] * 255.0 + 0.5;
                // The negated comparison sends not-a-number to 0 along with negatives, and the cap
                // at 255 comes before the cast, since converting a value outside the byte's range
                // is undefined.
                const uint8_t expected = !(x >= 0.0) ? 0 : static_cast<uint8_t>(std::min(x, 255.0));
                // Mismatches are counted, so a broken lookup reports one total per case instead of
                // a message for each of some 284,000 bytes.
                wrong += bytes[j] != expected;
            }
        }
        EXPECT_EQ(wrong, 0u) << "of " << 3 * labs.size();
    }
}

}  // namespace
