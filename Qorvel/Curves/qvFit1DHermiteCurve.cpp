/*
 * Fits a curve to x, y data by letting Levenberg-Marquardt move the heights of a few fixed knots.
 * Fit has the base prepare the data, resamples it densely into m_SampleX and m_SampleY, and hands
 * this object to the minimiser, which scores trial parameters through Residuals. Residuals loads
 * each trial into m_FittedInterpolator, so that member follows the latest trial during a fit and
 * has to be reloaded from the final parameters before the result curve is built.
 */
#include "Curves/qvFit1DHermiteCurve.h"

#include <algorithm>
#include <cmath>

#include "Minimization/qvLevenbergMarquardt.h"
#include "Utilities/qvException.h"

namespace {
// Spacing of the dense samples, and the most samples one knot interval gets.
constexpr double kSampleSpacing = 0.01;
constexpr double kMaxSamplesPerInterval = 100000.0;
// Inputs below this weigh negative residuals three times.
constexpr double kHighlightEnd = 0.15;
// Weight of the start-value penalty.
constexpr double kStartPenaltyWeight = 5000.0;
// Slope floor of the knot-value bounds.
constexpr double kBoundSlope = 0.02;

// Guards the two-part layout that Residuals relies on: a plain vector makes the pointer cast give
// null, and parts of unequal length cannot be paired as knots, so both are refused before a knot
// is read.
const qvCompositeParameterVector& Composite(const qvParameterVector& parameters) {
    const auto* composite = dynamic_cast<const qvCompositeParameterVector*>(&parameters);
    if (composite == nullptr || composite->GetPartCount() != 2 ||
        composite->GetPart(0).GetParameterCount() != composite->GetPart(1).GetParameterCount()) {
        throw qvArgumentInvalidException(
            "Hermite curve fit needs a parameter vector of knot positions and knot values",
            QV_HERE);
    }
    return *composite;
}
}  // namespace

qvFit1DHermiteCurve::qvFit1DHermiteCurve() { m_FittedInterpolator.SetNoOvershoot(true); }

qvFit1DHermiteCurve::qvFit1DHermiteCurve(const qvFit1DHermiteCurve& other)
    : qvFit1DCurve(other),
      m_SampleX(other.m_SampleX),
      m_SampleY(other.m_SampleY),
      m_FittedInterpolator(other.m_FittedInterpolator) {}

qvFit1DHermiteCurve& qvFit1DHermiteCurve::operator=(const qvFit1DHermiteCurve& other) {
    if (this == &other) return *this;
    qvFit1DCurve::operator=(other);
    m_SampleX = other.m_SampleX;
    m_SampleY = other.m_SampleY;
    m_FittedInterpolator = other.m_FittedInterpolator;
    m_FittedInterpolator.SetNoOvershoot(true);
    return *this;
}

qvFit1DHermiteCurve::~qvFit1DHermiteCurve() {}

void qvFit1DHermiteCurve::SetDegreesOfFreedom(int32_t n) { degreesOfFreedom = n; }

double qvFit1DHermiteCurve::Residuals(const qvParameterVector& parameters,
                                      std::vector<double>& residuals) {
    const qvCompositeParameterVector& composite = Composite(parameters);
    composite.GetPart(0).GetValues(knotX);
    composite.GetPart(1).GetValues(knotY);
    m_FittedInterpolator.SetKnots(knotX, knotY);

    const size_t count = m_SampleX.size();
    // The extra last slot holds the start penalty. It stays 0 when the start is not constrained,
    // so the vector has the same length for each trial, and it is left out of the returned sum.
    residuals.assign(count + 1, 0.0);
    if (constrainStart && !fitX.empty()) {
        residuals[count] = BoundPenalty(m_FittedInterpolator.Evaluate(fitX.front()), startLower,
                                        startUpper, kStartPenaltyWeight);
    }
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        double r = m_SampleY[i] - m_FittedInterpolator.Evaluate(m_SampleX[i]);
        // Below x = 0.15 a residual under 1/3 counts three times: 0.1 becomes 0.3 and -0.2 becomes
        // -0.6, while 0.4 stays as it is.
        if (m_SampleX[i] < kHighlightEnd && 3.0 * r < 1.0) r = 3.0 * r;
        residuals[i] = r;
        sum += r * r;
    }
    return sum;
}

double qvFit1DHermiteCurve::SumOfSquares(const qvParameterVector& parameters) {
    return Residuals(parameters, scratch);
}

qvCountedPointer<qvCurve> qvFit1DHermiteCurve::Fit(const std::vector<double>& x,
                                                   const std::vector<double>& y) {
    // 1-3. The data, prepared by the base, and the knot positions.
    xData = x;
    yData = y;
    std::vector<double> positions = {0.0, 0.025, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0};
    PrepareFitData(x, y, positions);
    const size_t m = positions.size();

    // 4. Interpolant through the prepared data.
    qv1DHermiteInterpolator data;
    data.SetNoOvershoot(true);
    data.SetKnots(fitX, fitY);
    if (m < 2) {
        throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    }
    for (size_t k = 1; k < m; ++k) {
        if (!(positions[k] > positions[k - 1])) {
            throw qvArgumentInvalidException("X knot values are not monotonically increasing",
                                             QV_HERE);
        }
    }

    // 5. Dense samples about 0.01 apart.
    m_SampleX.clear();
    m_SampleY.clear();
    for (size_t j = 0; j + 1 < fitX.size(); ++j) {
        const double d = fitX[j + 1] - fitX[j];
        // Rounds to the nearest number of steps and adds one for the end sample: a gap of 0.25
        // gives 25.5, truncated to 25, so c is 26 and the samples lie 0.25 / 25 = 0.01 apart. The
        // cap comes before the cast, since uint32_t could not hold a huge count.
        double c = std::trunc(std::min(d / kSampleSpacing + 0.5, kMaxSamplesPerInterval)) + 1.0;
        // Short gaps still get both ends and a middle, and the divisor c - 1 stays at least 2.
        if (!(c >= 3.0)) c = 3.0;
        const uint32_t steps = static_cast<uint32_t>(c);
        // Intervals after the first skip their left end, which the previous interval has already
        // stored; otherwise inner knots would count twice in the fit.
        for (uint32_t i = (j == 0 ? 0u : 1u); i < steps; ++i) {
            const double at = fitX[j] + static_cast<double>(i) * d / (c - 1.0);
            m_SampleX.push_back(at);
            m_SampleY.push_back(data.Evaluate(at));
        }
    }

    // 6. Knot positions, all fixed.
    const uint32_t count = static_cast<uint32_t>(m);
    qvParameterVector part0(positions);
    part0.SetStatus(std::vector<qvParameterStatus>(count, qvParameterFixed));

    // 7. Knot values, bounded; the ends held when the end points are constrained.
    std::vector<double> values(m);
    for (size_t k = 0; k < m; ++k) values[k] = data.Evaluate(positions[k]);
    // This also decides where the last knot ends up if it is fixed below: 0.995 becomes exactly 1,
    // while 0.98 is kept.
    if (std::fabs(1.0 - values[m - 1]) < 0.01) values[m - 1] = 1.0;
    std::vector<double> lower(m);
    std::vector<double> upper(m);
    for (size_t k = 0; k < m; ++k) {
        // Leaves room for a rise on either side: with yEnd = 1 and the last knot at 1, a knot at
        // 0.5 is kept between 0.01 and 0.99.
        lower[k] = kBoundSlope * positions[k];
        upper[k] = yEnd - kBoundSlope * (positions[m - 1] - positions[k]);
    }
    std::vector<qvParameterStatus> statuses(m, qvParameterBounded);
    if (yEndPointsConstrained) {
        statuses[m - 1] = qvParameterFixed;
        // With a discontinuity the first knot value stays adjustable within its bounds instead of
        // being pinned to yStart.
        if (!discontinuityOn) {
            values[0] = yStart;
            statuses[0] = qvParameterFixed;
        }
    }
    qvParameterVector part1(values);
    part1.SetBounds(lower, upper);
    part1.SetStatus(statuses);

    // 8. Positions, then values.
    qvCompositeParameterVector parameters;
    parameters.AppendChild(part0);
    parameters.AppendChild(part1);

    // 9. Levenberg-Marquardt on this object.
    m_FittedInterpolator.SetNoOvershoot(true);
    qvLevenbergMarquardt* lm = new qvLevenbergMarquardt(this);
    minimizer = qvCountedPointer<qvMinimization>(lm);
    lm->tolerance = 1e-10;
    lm->restart = true;
    minimizer->Minimize(parameters);

    // 10. The fitted function: the knots of the returned parameters.
    parameters.GetPart(0).GetValues(knotX);
    parameters.GetPart(1).GetValues(knotY);
    m_FittedInterpolator.SetKnots(knotX, knotY);

    // 11-14. The result curve.
    return BuildResultCurve(kResultSegments,
                            [this](double u) { return m_FittedInterpolator.Evaluate(u); });
}
