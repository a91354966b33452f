// Hermite curve fit: a monotone cubic Hermite spline through a few fixed knot
// positions whose values are fitted by Levenberg-Marquardt to a dense
// resampling of the prepared data, returned as a knot curve of 201 knots.
#pragma once

#include <cstdint>
#include <vector>

#include "Curves/qvFit1DCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"

class qvFit1DHermiteCurve : public qvFit1DCurve {
public:
    // Knot count of the result curve, less one.
    static constexpr uint32_t kResultSegments = 200;

    qvFit1DHermiteCurve();
    // A copy has its own data and starts without a minimiser.
    qvFit1DHermiteCurve(const qvFit1DHermiteCurve& other);
    qvFit1DHermiteCurve& operator=(const qvFit1DHermiteCurve& other);
    ~qvFit1DHermiteCurve() override;

    // Sum of the squared sample residuals.
    double SumOfSquares(const qvParameterVector& parameters) override;
    // The parameters must be a two-part composite vector: knot positions, then
    // knot values. Sample residuals, then the start-value penalty; returns the
    // sum of squares of the sample residuals only.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;
    qvCountedPointer<qvCurve> Fit(const std::vector<double>& x,
                                  const std::vector<double>& y) override;
    // Stores the value; this fit does not read it.
    void SetDegreesOfFreedom(int32_t degreesOfFreedom) override;

    std::vector<double> m_SampleX;
    std::vector<double> m_SampleY;
    qv1DHermiteInterpolator m_FittedInterpolator;

private:
    std::vector<double> scratch;
    std::vector<double> knotX;
    std::vector<double> knotY;
};
