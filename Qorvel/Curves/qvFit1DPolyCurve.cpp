/*
 * Fits a polynomial in t = (x - xMin) / (xMax - xMin) to x, y data by Levenberg-Marquardt. Fit has
 * the base prepare the data, fills wide gaps with interpolated points, chooses start values and
 * bounds, and hands this object to the minimiser. Each trial goes through Residuals, which turns
 * the parameters into m_Coefficients, scores the curve against the weighted points and adds
 * penalties for an unsteady rise or a start out of bounds. The evaluators read m_Coefficients, so
 * they describe the latest trial until Fit loads the final parameters.
 */
#include "Curves/qvFit1DPolyCurve.h"

#include <algorithm>
#include <cmath>

#include "Minimization/qvLevenbergMarquardt.h"
#include "Utilities/qvException.h"

namespace {
// Coefficient count when the degrees of freedom are 0.
constexpr uint32_t kDefaultCoefficients = 6;
// Largest degrees of freedom a fit takes.
constexpr int32_t kPolyMaxDegreesOfFreedom = 4096;
// Gap length per added point.
constexpr double kGapPerPoint = 0.35;
// Weights of the data points.
constexpr double kEndWeight = 2.0;
constexpr double kAddedWeight = 0.85;
// Extra point added when a largest gap ends at 1.
constexpr double kExtraPointX = 0.93;
// Slope below which a monotonicity sample is not good.
constexpr double kMinSampleSlope = 0.06;
// Samples of the monotonicity test per unit of x, and their limits.
constexpr double kSamplesPerUnit = 150.0;
constexpr uint32_t kMinSamples = 7;
constexpr uint32_t kMaxSamples = 150000;
// Weight of the start-value penalty.
constexpr double kPolyStartPenaltyWeight = 100.0;
}  // namespace

qvFit1DPolyCurve::qvFit1DPolyCurve() {}

qvFit1DPolyCurve::qvFit1DPolyCurve(const qvFit1DPolyCurve& other)
    : qvFit1DCurve(other),
      m_Weights(other.m_Weights),
      m_Coefficients(other.m_Coefficients),
      m_DataInterpolator(other.m_DataInterpolator) {}

qvFit1DPolyCurve& qvFit1DPolyCurve::operator=(const qvFit1DPolyCurve& other) {
    if (this == &other) return *this;
    qvFit1DCurve::operator=(other);
    m_Weights = other.m_Weights;
    m_Coefficients = other.m_Coefficients;
    m_DataInterpolator = other.m_DataInterpolator;
    return *this;
}

qvFit1DPolyCurve::~qvFit1DPolyCurve() {}

void qvFit1DPolyCurve::SetDegreesOfFreedom(int32_t n) { degreesOfFreedom = n; }

// Builds the powers of t as it goes: coefficients 0, 0.6, 0.4 over [0, 1] give 0.3 + 0.1 = 0.4 at
// x = 0.5. At xMax the result is the plain sum of the coefficients, which SetCoefficients relies
// on.
double qvFit1DPolyCurve::EvaluatePolynomial(double x) const {
    const double t = (x - xMin) / (xMax - xMin);
    double sum = 0.0;
    double power = 1.0;
    for (double c : m_Coefficients) {
        sum += c * power;
        power *= t;
    }
    return sum;
}

double qvFit1DPolyCurve::EvaluateSlope(double x) const {
    const double t = (x - xMin) / (xMax - xMin);
    double sum = 0.0;
    double power = 1.0;
    for (size_t k = 1; k < m_Coefficients.size(); ++k) {
        sum += static_cast<double>(k) * m_Coefficients[k] * power;
        power *= t;
    }
    return sum / (xMax - xMin);
}

// Walks samples from just above the lower end to the upper end. Once a sample's slope is too low,
// the count of such samples decides the result and the summed height errors are dropped: 10 of
// them give 0.2, whatever the heights.
double qvFit1DPolyCurve::MonotonicityPenalty(double a0, double b0) const {
    const double a = std::min(a0, b0);
    const double b = std::max(a0, b0);
    const double pa = EvaluatePolynomial(a);
    const double pb = EvaluatePolynomial(b);
    const double span = (b - a) * kSamplesPerUnit;
    uint32_t m = span >= static_cast<double>(kMaxSamples) ? kMaxSamples
                                                          : static_cast<uint32_t>(span);
    // The minimum also keeps the divisor m - 1 from reaching 0 on a narrow interval.
    if (m <= 6) m = kMinSamples;

    double prev = pa;
    uint32_t bad = 0;
    double penalty = 0.0;
    for (uint32_t j = 1; j < m; ++j) {
        const double x = static_cast<double>(j) * (b - a) / static_cast<double>(m - 1) + a;
        const double q = EvaluatePolynomial(x);
        const double s = EvaluateSlope(x);
        // prev moves only on a good sample, so after a dip the curve is measured against the
        // height it had before the dip.
        if (prev < q && s >= kMinSampleSlope && pa <= q && q <= pb) {
            prev = q;
            continue;
        }
        if (q <= prev) penalty += 0.3 * (prev - q);
        // From 0.9 upwards a flat stretch is tolerated and only a falling slope counts; below 0.9
        // a slope such as 0.05 already does.
        if ((x < 0.9 && s < kMinSampleSlope) || s < 0.0) ++bad;
        if (q > pb) penalty += q - pb;
        if (q < pa) penalty += pa - q;
    }
    return bad > 0 ? 0.02 * static_cast<double>(bad) : penalty;
}

// Makes the value at xMax a parameter of its own, so fixing that one parameter pins the end of the
// curve while the others move. Parameters 0, 0.6, 1 give coefficients 0, 0.6, 0.4, which sum to 1
// at xMax.
void qvFit1DPolyCurve::SetCoefficients(const qvParameterVector& parameters) {
    const uint32_t n = parameters.GetParameterCount();
    if (n != m_Coefficients.size() || n < 2) {
        throw qvInvalidOperationException("Parameter count differs from the polynomial's",
                                          QV_HERE);
    }
    double s = 0.0;
    for (uint32_t k = 0; k + 1 < n; ++k) {
        m_Coefficients[k] = parameters.GetValue(k);
        s += m_Coefficients[k];
    }
    m_Coefficients[n - 1] = parameters.GetValue(n - 1) - s;
}

double qvFit1DPolyCurve::Residuals(const qvParameterVector& parameters,
                                   std::vector<double>& residuals) {
    SetCoefficients(parameters);
    const size_t count = xData.size();
    if (yData.size() != count || m_Weights.size() != count || fitX.empty()) {
        throw qvInvalidOperationException("Polynomial fit residuals requested before its data",
                                          QV_HERE);
    }
    residuals.assign(count + 2, 0.0);
    const double penalty = MonotonicityPenalty(fitX.front(), fitX.back());
    residuals[count] = penalty;
    if (constrainStart) {
        residuals[count + 1] =
            BoundPenalty(EvaluatePolynomial(fitX.front()), startLower, startUpper,
                         kPolyStartPenaltyWeight);
    }
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double x = xData[i];
        const double q = EvaluatePolynomial(x);
        // A curve above this line is scored by twice its overshoot, and the data value plays no
        // part: at x = 0.5 the limit is 0.99, so 0.995 gives 2 * 0.005 = 0.01 times the weight.
        const double limit = 1.0 - 0.02 * (1.0 - x);
        const double r = q > limit ? 2.0 * (q - limit) * m_Weights[i]
                                   : (yData[i] - q) * m_Weights[i];
        residuals[i] = r;
        sum += r * r;
    }
    // The penalty entry is capped at sqrt((N - 1) S): M <= sqrt(penalty^2 / S),
    // compared without dividing, so that S = 0 turns the entry into 0.
    const double M = static_cast<double>(count) - 1.0;
    // With 11 points and a sum of 0.0001, M is 10 and M * M * sum is 0.01; a penalty of 0.2
    // squares to 0.04, so the entry becomes sqrt(0.001), about 0.032. Without data M is -1, which
    // the sign test keeps away from the root.
    if (M >= 0.0 && M * M * sum <= penalty * penalty) residuals[count] = std::sqrt(M * sum);
    return sum;
}

double qvFit1DPolyCurve::SumOfSquares(const qvParameterVector& parameters) {
    return Residuals(parameters, scratch);
}

qvCountedPointer<qvCurve> qvFit1DPolyCurve::Fit(const std::vector<double>& x,
                                                const std::vector<double>& y) {
    // 1-2. The data, prepared by the base.
    xData = x;
    yData = y;
    std::vector<double> knotPositions;
    PrepareFitData(x, y, knotPositions);

    // 3. The two largest gaps between knots.
    const size_t knots = fitX.size();
    if (knots < 2) {
        throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    }
    // Evaluation divides by this range, so an empty one is refused, as is one that is not a
    // number.
    if (!(xMax > xMin)) {
        throw qvArgumentInvalidException("X knot values are not monotonically increasing",
                                         QV_HERE);
    }
    std::vector<double> gaps(knots, 0.0);
    for (size_t i = 1; i < knots; ++i) gaps[i] = fitX[i] - fitX[i - 1];
    auto largest = [&gaps]() {
        size_t best = 1;
        for (size_t i = 2; i < gaps.size(); ++i)
            if (gaps[i] > gaps[best]) best = i;
        return best;
    };
    const size_t i1 = largest();
    const double g1 = gaps[i1];
    // Clearing the largest gap lets the same search find the second. With only two knots it
    // returns the same gap with length 0, which adds no points in the loop below.
    gaps[i1] = 0.0;
    const size_t i2 = largest();
    const double g2 = gaps[i2];

    // 4. Weights.
    m_Weights.assign(xData.size(), 1.0);
    for (size_t i = 0; i < xData.size(); ++i)
        if (xData[i] == 1.0) m_Weights[i] = kEndWeight;

    // 5. Interpolant through the knots, to place added points.
    m_DataInterpolator.SetNoOvershoot(true);
    m_DataInterpolator.SetKnots(fitX, fitY);

    // 6. Added points in the largest gaps.
    std::vector<double> addedX;
    std::vector<double> addedY;
    // Added points go to the end of xData at reduced weight, and into side lists for the knots:
    // inserting into fitX right away would shift the positions that i1 and i2 refer to.
    auto add = [&](double at) {
        const double value = m_DataInterpolator.Evaluate(at);
        xData.push_back(at);
        yData.push_back(value);
        m_Weights.push_back(kAddedWeight);
        addedX.push_back(at);
        addedY.push_back(value);
    };
    const std::pair<size_t, double> largestGaps[2] = {{i1, g1}, {i2, g2}};
    for (const auto& [i, g] : largestGaps) {
        const double lo = fitX[i - 1];
        const double hi = fitX[i];
        const double k = std::trunc(g / kGapPerPoint);
        if (k >= 2.0) {
            // Two points at thirds of the gap: from 0.25 to 1 the length 0.75 holds 0.35 twice,
            // giving 0.75 and then (0.75 + 0.25) / 2 = 0.5. A gap of 0.4 gets its midpoint alone.
            const double a = (2.0 * hi + lo) / 3.0;
            add(a);
            add((a + lo) / 2.0);
        } else if (k == 1.0) {
            add((hi + lo) / 2.0);
        }
    }
    if (fitX[i1] == 1.0 || fitX[i2] == 1.0) add(kExtraPointX);
    for (size_t p = 0; p < addedX.size(); ++p) {
        const auto at = std::upper_bound(fitX.begin(), fitX.end(), addedX[p]);
        // Taken before the insertion, which invalidates the iterator; the same offset keeps fitY
        // in step with fitX.
        const auto offset = at - fitX.begin();
        fitX.insert(at, addedX[p]);
        fitY.insert(fitY.begin() + offset, addedY[p]);
    }

    // 7-8. Polynomial size: the degrees of freedom plus one, 6 for 0.
    const uint32_t n = degreesOfFreedom == 0 ? kDefaultCoefficients
                                             : static_cast<uint32_t>(degreesOfFreedom) + 1u;
    if (n < 2) {
        throw qvArgumentInvalidException("Cannot fit data set with less than 2 points", QV_HERE);
    }
    // Catches what the conversion above lets through: -1 wraps to n = 0 and fails the previous
    // test, while -2 wraps to a huge n and is stopped here, before storage is sized by it.
    if (degreesOfFreedom < 0 || degreesOfFreedom > kPolyMaxDegreesOfFreedom) {
        throw qvArgumentException("DegreesOfFreedom out of acceptable range", QV_HERE);
    }
    m_Coefficients.resize(n, 1.0 / static_cast<double>(n));

    // 9. Start values, bounds and statuses.
    std::vector<double> values(n, 0.0);
    std::vector<qvParameterStatus> statuses(n, qvParameterFree);
    statuses[0] = qvParameterBounded;
    if (yEndPointsConstrained) {
        values[0] = fitY[0];
        // With six coefficients, fitY[0] = 0 and yEnd = 1, the values 0, 1, 0, 0, 0, 1 yield
        // coefficients 0, 1, 0, 0, 0, 0, so the search starts from a straight line.
        values[1] = yEnd - fitY[0];
        if (!discontinuityOn) {
            values[0] = 0.0;
            statuses[0] = qvParameterFixed;
        } else if (yStartKeptAtDiscontinuity) {
            values[0] = yStart;
            statuses[0] = qvParameterFixed;
        }
    } else {
        values[0] = yStart;
        // Added points sit at the end of xData, so it need not be in order and the extremes of x
        // have to be searched for.
        const size_t hi = static_cast<size_t>(
            std::max_element(xData.begin(), xData.end()) - xData.begin());
        const size_t lo = static_cast<size_t>(
            std::min_element(xData.begin(), xData.end()) - xData.begin());
        values[1] = yData[hi] - yData[lo];
        if (yStart != 0.0) statuses[0] = qvParameterFixed;
    }
    statuses[n - 1] = qvParameterFixed;
    // Set after values[1], because with two coefficients both are the same entry and the end value
    // must win.
    values[n - 1] = yEnd;

    qvParameterVector parameters(n);
    std::vector<double> lower(n, qvParameterVector::kDefaultLowerBound);
    std::vector<double> upper(n, qvParameterVector::kDefaultUpperBound);
    lower[0] = 0.0;
    upper[0] = yEnd;
    parameters.SetBounds(lower, upper);
    parameters.SetValues(values);
    parameters.SetStatus(statuses);

    // 10. Levenberg-Marquardt on this object.
    qvLevenbergMarquardt* lm = new qvLevenbergMarquardt(this);
    minimizer = qvCountedPointer<qvMinimization>(lm);
    lm->tolerance = 1e-10;
    lm->relativeTolerance = 1e-4;
    lm->restart = true;
    minimizer->Minimize(parameters);

    // 11. The fitted polynomial: the coefficients of the returned parameters.
    SetCoefficients(parameters);

    // 12-15. The result curve.
    return BuildResultCurve(kResultSegments, [this](double u) { return EvaluatePolynomial(u); });
}
