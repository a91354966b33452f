// The polynomial and Hermite curve fits on the curve-fit base.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Curves/qvFit1DHermiteCurve.h"
#include "Curves/qvFit1DPolyCurve.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

// A dot-gain-like tone response sampled every 0.05 from 0 to 1.
void Ramp(V& x, V& y) {
    x.clear();
    y.clear();
    for (int i = 0; i <= 20; ++i) {
        x.push_back(0.05 * i);
        y.push_back(std::pow(0.05 * i, 0.7));
    }
}

// Checks a curve against x^0.7 between its ends and demands exact end values and strictly rising
// knots. The ASSERT leaves only this helper, so the calling test continues after a wrong knot
// count.
void ExpectRisingFit(const qvCurve& curve, size_t knots, double tolerance) {
    const V& kx = curve.interpolator->GetXArray();
    const V& ky = curve.interpolator->GetYArray();
    ASSERT_EQ(kx.size(), knots);
    EXPECT_EQ(kx.front(), 0.0);
    EXPECT_EQ(kx.back(), 1.0);
    EXPECT_EQ(ky.front(), 0.0);
    EXPECT_EQ(ky.back(), 1.0);
    for (size_t i = 1; i < ky.size(); ++i) EXPECT_GT(ky[i], ky[i - 1]) << i;
    for (int i = 1; i < 20; ++i) {
        const double x = 0.05 * i;
        EXPECT_NEAR(curve.Evaluate(x), std::pow(x, 0.7), tolerance) << x;
    }
}

TEST(qvFit1DPolyCurve, FitsRisingData) {
    V x, y;
    Ramp(x, y);
    qvFit1DPolyCurve fit;
    const qvCountedPointer<qvCurve> curve = fit.Fit(x, y);
    ExpectRisingFit(*curve, 21, 0.06);
    // Five degrees of freedom, the default, mean six coefficients because the constant term is
    // counted on top.
    ASSERT_EQ(fit.m_Coefficients.size(), 6u);
    EXPECT_EQ(fit.m_Coefficients[0], 0.0) << "start held at 0";
    // The data ends at x = 1, where each power of x is 1, so the sum of the coefficients is the
    // polynomial's value there.
    double sum = 0.0;
    for (double c : fit.m_Coefficients) sum += c;
    EXPECT_NEAR(sum, 1.0, 1e-12) << "P(xmax) held at YEnd";
}

TEST(qvFit1DPolyCurve, DegreesOfFreedom) {
    V x, y;
    Ramp(x, y);
    struct Case {
        int32_t dof;
        size_t coefficients;
    };
    // Zero selects the same six coefficients as five does; the other counts give one coefficient
    // more than the degrees of freedom.
    for (const Case& c : {Case{0, 6}, Case{5, 6}, Case{1, 2}, Case{3, 4}}) {
        qvFit1DPolyCurve fit;
        fit.SetDegreesOfFreedom(c.dof);
        const auto curve = fit.Fit(x, y);
        EXPECT_EQ(fit.m_Coefficients.size(), c.coefficients) << c.dof;
        if (c.dof == 1) {
            // With a start of 0 and an end of 1 held, a line has nothing left to adjust. It gives
            // 0.5 at 0.5 although the data there is about 0.616.
            EXPECT_NEAR(curve->Evaluate(0.5), 0.5, 1e-12) << "line of fixed ends";
        }
    }
    qvFit1DPolyCurve wraps;
    // Unlike the base class, this fit takes any count here without complaint; a bad one shows up
    // only when Fit runs. Note that -1 gets a different code and message from 4097 and -7.
    wraps.SetDegreesOfFreedom(-1);
    EXPECT_EQ(Failure([&] { wraps.Fit(x, y); }),
              std::make_pair(27, std::string("Cannot fit data set with less than 2 points")));
    for (int32_t dof : {4097, -7}) {
        qvFit1DPolyCurve huge;
        huge.SetDegreesOfFreedom(dof);
        EXPECT_EQ(Failure([&] { huge.Fit(x, y); }),
                  std::make_pair(26, std::string("DegreesOfFreedom out of acceptable range")));
    }
    qvFit1DPolyCurve single;
    EXPECT_EQ(Failure([&] { single.Fit({0.0}, {0.0}); }),
              std::make_pair(27, std::string("At least two knot points required")));
}

TEST(qvFit1DPolyCurve, AddedPointsAndWeights) {
    qvFit1DPolyCurve fit;
    fit.Fit({0.0, 0.1, 0.2, 1.0}, {0.0, 0.2, 0.35, 1.0});
    ASSERT_EQ(fit.xData.size(), 7u);
    // The wide gap between 0.2 and 1 is filled. The first added point lies two thirds of the way
    // across, (1 + 1 + 0.2) / 3 = 0.7333, the second halfway between that and 0.2, at 0.4667, and
    // the third at 0.93.
    EXPECT_NEAR(fit.xData[4], 2.2 / 3.0, 1e-15);
    EXPECT_NEAR(fit.xData[5], (2.2 / 3.0 + 0.2) / 2.0, 1e-15);
    EXPECT_EQ(fit.xData[6], 0.93);
    // The weights follow the order of xData: the last measured point counts double and the added
    // points 0.85 each.
    EXPECT_EQ(fit.m_Weights, (V{1.0, 1.0, 1.0, 2.0, 0.85, 0.85, 0.85}));
    EXPECT_EQ(fit.fitX.size(), 7u);
    // The added points are appended to xData but sorted into fitX, so the two lists hold the
    // points in different orders.
    for (size_t i = 1; i < fit.fitX.size(); ++i) EXPECT_LT(fit.fitX[i - 1], fit.fitX[i]);
}

TEST(qvFit1DPolyCurve, StartCoefficient) {
    V x, y;
    Ramp(x, y);
    qvFit1DPolyCurve held;
    held.yEndPointsConstrained = false;
    // With the end points unconstrained, a start of 0.3 is still held exactly, and the sum below
    // shows that the end stays held at 1 too.
    held.yStart = 0.3;
    held.Fit(x, y);
    EXPECT_EQ(held.m_Coefficients[0], 0.3);
    double sum = 0.0;
    for (double c : held.m_Coefficients) sum += c;
    EXPECT_NEAR(sum, 1.0, 1e-12);

    qvFit1DPolyCurve bounded;
    bounded.yEndPointsConstrained = false;
    // Here yStart keeps its default of 0, which does not pin the start: the constant term may
    // settle anywhere from 0 to 1.
    bounded.Fit(x, y);
    EXPECT_GE(bounded.m_Coefficients[0], 0.0);
    EXPECT_LE(bounded.m_Coefficients[0], 1.0);
}

TEST(qvFit1DPolyCurve, PenaltiesAndResiduals) {
    qvFit1DPolyCurve fit;
    fit.xMin = 0.0;
    fit.xMax = 1.0;
    fit.m_Coefficients = {0.0, 1.0};
    EXPECT_EQ(fit.MonotonicityPenalty(1.0, 0.0), 0.0);
    fit.m_Coefficients = {0.5, 0.0};
    // Flat: the 134 samples below x = 0.9 are bad (from 0.9 on only a falling
    // slope counts).
    EXPECT_NEAR(fit.MonotonicityPenalty(0.0, 1.0), 0.02 * 134, 1e-12);

    // Data exactly on a flat line: data entries 0, the penalty capped to 0.
    fit.xData = {0.0, 0.5, 0.9};
    fit.yData = {0.5, 0.5, 0.5};
    fit.fitX = fit.xData;
    fit.m_Weights = {1.0, 1.0, 1.0};
    qvParameterVector p(V{0.5, 0.5});
    V r;
    EXPECT_EQ(fit.Residuals(p, r), 0.0);
    // Three entries for the data points, followed by two more that do not belong to a point.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[3], 0.0);
    // Above 1 - 0.02 (1 - x) the entry is twice the excess, whatever y is.
    qvParameterVector high(V{1.0, 1.0});
    fit.Residuals(high, r);
    // The limit is 0.98 at x = 0 and 0.998 at x = 0.9, so a curve at 1 exceeds it by 0.02 and
    // 0.002. The distance to the data value 0.5 does not enter.
    EXPECT_NEAR(r[0], 2.0 * 0.02, 1e-15);
    EXPECT_NEAR(r[2], 2.0 * 0.002, 1e-15);
}

TEST(qvFit1DPolyCurve, Discontinuity) {
    V x, y;
    Ramp(x, y);
    qvFit1DPolyCurve fit;
    fit.SetDiscontinuity(true, 0.1, 0.05);
    const auto curve = fit.Fit(x, y);
    EXPECT_EQ(curve->x1, 0.1);
    EXPECT_EQ(curve->y0, 0.0);
    // The knots begin at the onset, and below it the curve returns y0 instead of extending the
    // polynomial.
    EXPECT_EQ(curve->interpolator->GetXArray().front(), 0.1);
    EXPECT_EQ(curve->Evaluate(0.05), 0.0);
    EXPECT_EQ(curve->interpolator->GetYArray().back(), 1.0);
}

TEST(qvFit1DPolyCurve, CopiesFitOnTheirOwnThreads) {
    V x, y;
    Ramp(x, y);
    qvFit1DPolyCurve prototype;
    prototype.SetDegreesOfFreedom(4);
    // Fit stores its data, weights and coefficients in the object, so one object cannot serve
    // several threads. Even this reference result is computed on a temporary copy, which leaves
    // the prototype unused.
    const V expected = qvFit1DPolyCurve(prototype).Fit(x, y)->interpolator->GetYArray();
    std::vector<V> results(3);
    std::vector<std::thread> workers;
    for (size_t w = 0; w < results.size(); ++w) {
        // The index w is captured by value because the loop goes on changing it. Each worker
        // writes only its own slot, and the vector was sized beforehand, so no slot moves.
        workers.emplace_back([&, w] {
            qvFit1DPolyCurve mine(prototype);
            results[w] = mine.Fit(x, y)->interpolator->GetYArray();
        });
    }
    for (auto& t : workers) t.join();
    // The workers have been joined, so reading is safe from races. Equal input must give identical
    // values, hence no tolerance.
    for (const V& r : results) EXPECT_EQ(r, expected);
}

TEST(qvFit1DHermiteCurve, FitsRisingData) {
    V x, y;
    Ramp(x, y);
    qvFit1DHermiteCurve fit;
    // A count of 77 is accepted, and the result has 201 knots where the polynomial fit has 21.
    fit.SetDegreesOfFreedom(77);
    const auto curve = fit.Fit(x, y);
    ExpectRisingFit(*curve, 201, 0.05);

    qvFit1DHermiteCurve copy(fit);
    // The copy is taken after a fit, so whatever state that fit left behind must not alter the
    // next one.
    EXPECT_EQ(copy.Fit(x, y)->interpolator->GetYArray(), curve->interpolator->GetYArray());
}

TEST(qvFit1DHermiteCurve, DenseSamples) {
    qvFit1DHermiteCurve two;
    two.Fit({0.0, 1.0}, {0.0, 1.0});
    ASSERT_EQ(two.m_SampleX.size(), 101u);
    // A gap of 1 is divided into steps of 0.01, which gives 101 samples with both ends.
    for (size_t i = 0; i < 101; ++i) EXPECT_NEAR(two.m_SampleX[i], 0.01 * i, 1e-15);

    qvFit1DHermiteCurve three;
    three.Fit({0.0, 0.004, 1.0}, {0.0, 0.01, 1.0});
    // A gap narrower than 0.01 still gets a sample in its middle, here 0.002. That makes 0, 0.002
    // and 0.004, followed by 100 more samples up to 1.
    ASSERT_EQ(three.m_SampleX.size(), 103u);
    EXPECT_NEAR(three.m_SampleX[1], 0.002, 1e-15);
    EXPECT_EQ(three.m_SampleX[2], 0.004);

    qvFit1DHermiteCurve single;
    EXPECT_EQ(Failure([&] { single.Fit({0.0}, {0.0}); }),
              std::make_pair(27, std::string("At least two knot points required")));
}

TEST(qvFit1DHermiteCurve, Residuals) {
    qvFit1DHermiteCurve fit;
    fit.m_SampleX = {0.1, 0.1, 0.15};
    fit.m_SampleY = {-0.4, 0.5, -0.35};
    qvCompositeParameterVector p;
    // The parameters consist of two child vectors, and with 0 and 1 in both the curve takes the
    // value x at the samples. A plain vector is refused at the end of the test.
    p.AppendChild(qvParameterVector(V{0.0, 1.0}));
    p.AppendChild(qvParameterVector(V{0.0, 1.0}));
    V r;
    const double sum = fit.Residuals(p, r);
    ASSERT_EQ(r.size(), 4u);
    // The entries are sample minus curve. -0.4 - 0.1 = -0.5 counts three times at x = 0.1, where
    // the curve lies above the sample; the same -0.5 at x = 0.15 counts once, and so does the
    // positive 0.4 at 0.1.
    EXPECT_NEAR(r[0], -1.5, 1e-15);
    EXPECT_NEAR(r[1], 0.4, 1e-15);
    EXPECT_NEAR(r[2], -0.5, 1e-15);
    EXPECT_EQ(r[3], 0.0);
    EXPECT_NEAR(sum, 2.25 + 0.16 + 0.25, 1e-14);
    EXPECT_THROW(fit.Residuals(qvParameterVector(V{0.0, 1.0}), r), qvArgumentInvalidException);
}

}  // namespace
