// Polynomial curve fit: a polynomial of chosen degree in the normalised input,
// fitted to the prepared data by Levenberg-Marquardt under end-point and
// monotonicity constraints, returned as a knot curve of 21 knots.
#pragma once

#include <cstdint>
#include <vector>

#include "Curves/qvFit1DCurve.h"
#include "Interpolation/qv1DHermiteInterpolator.h"

class qvFit1DPolyCurve : public qvFit1DCurve {
public:
    // Knot count of the result curve, less one.
    static constexpr uint32_t kResultSegments = 20;

    qvFit1DPolyCurve();
    // A copy has its own data and starts without a minimiser.
    qvFit1DPolyCurve(const qvFit1DPolyCurve& other);
    qvFit1DPolyCurve& operator=(const qvFit1DPolyCurve& other);
    ~qvFit1DPolyCurve() override;

    // Sum of the squared weighted data residuals.
    double SumOfSquares(const qvParameterVector& parameters) override;
    // Data residuals, then the monotonicity penalty and the start-value
    // penalty; returns the sum of squares of the data residuals only.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;
    qvCountedPointer<qvCurve> Fit(const std::vector<double>& x,
                                  const std::vector<double>& y) override;
    // Stores the value without a range check; Fit refuses values it cannot use.
    void SetDegreesOfFreedom(int32_t degreesOfFreedom) override;

    // The polynomial with the current coefficients at x.
    double EvaluatePolynomial(double x) const;
    // Its slope dP/dx at x.
    double EvaluateSlope(double x) const;
    // Penalty for a polynomial that does not rise steadily over [a, b].
    double MonotonicityPenalty(double a, double b) const;
    // Derives the coefficients from the parameters: the last parameter is the
    // value at xMax, so the last coefficient is it less the others.
    void SetCoefficients(const qvParameterVector& parameters);

    std::vector<double> m_Weights;
    std::vector<double> m_Coefficients;
    qv1DHermiteInterpolator m_DataInterpolator;

private:
    std::vector<double> scratch;
};
