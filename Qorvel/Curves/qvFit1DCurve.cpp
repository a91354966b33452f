/*
 * Turns raw (x, y) samples into a cleaned, ascending point list with a bounded start value, and
 * turns a finished fit back into a knot curve. Settings and any discontinuity come first, then
 * PrepareFitData, then the derived fit's minimisation, then BuildResultCurve, which reads the
 * domain PrepareFitData left in the members. PrepareFitData passes the merged points through
 * OutlierRejection and, when the data start late or a discontinuity is set, through
 * EstimateStartValue. That step fits lines and parabolas over growing point ranges, scores them
 * with EvaluateFitQuality and lets SelectStartValue average the better ones. The numeric helpers
 * are static and hand results back through reference parameters, so the members change in
 * PrepareFitData, not in them.
 */
#include "Curves/qvFit1DCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Utilities/qvException.h"

namespace {
// Distance within which two x values count as one in the y average.
constexpr double kSameX = 1e-5;
// Smallest start gap that gets a start point.
constexpr double kStartGap = 1e-5;
// Highlight windows of the outlier rejection and the start estimation.
constexpr double kWindow4 = 0.04;
// Also used by SelectStartValue as one end of the x range in which a parabola may not turn.
constexpr double kWindow8 = 0.085;
constexpr double kWindow20 = 0.2;
// Most degrees of freedom a fit accepts.
constexpr int32_t kMaxDegreesOfFreedom = 4096;

// Number of points whose x exceeds the first x by at most the threshold.
int32_t CountWithin(const std::vector<double>& x, double threshold) {
    // A list of one value or none counts as 1. For longer ascending lists the result is the length
    // of the leading run inside the window, so it can serve as a point count from index 0.
    if (x.size() < 2) return 1;
    int32_t count = 0;
    for (double v : x) {
        if (v - x[0] <= threshold) ++count;
    }
    return count;
}

// Orders values with NaN last, so sorting never meets an inconsistent order.
bool LessNaNLast(double a, double b) {
    // NaN is never less than anything, and two NaN values count as equal, which keeps the strict
    // weak ordering std::sort requires. Spread ratios can be NaN, for example 0/0 when all y in
    // the window are equal.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// The j-th smallest value (from 0) of the list.
double NthSmallest(std::vector<double> values, size_t j) {
    // The list is taken by value, so the caller's order survives the sort. j must be below the
    // list size.
    std::sort(values.begin(), values.end(), LessNaNLast);
    return values[j];
}

// Keeps the knot positions outside the gap between the start and the data.
void PruneKnots(std::vector<double>& knots, double c, double onsetX) {
    if (knots.empty()) return;
    std::vector<double> kept;
    kept.reserve(knots.size());
    for (double p : knots) {
        // A margin of 0.015 is kept on both sides of the gap. With c = 0 and onsetX = 0.05, knots
        // up to 0.015 and from 0.035 on stay, and those between go. When the two ends are no more
        // than 0.03 apart, nothing is removed.
        if (p <= c + 0.015 || p >= onsetX - 0.015) kept.push_back(p);
    }
    knots.swap(kept);
}

// Raises when a point count reaches beyond a list.
void CheckPointCount(int32_t n, size_t available) {
    // The sign is tested first because a negative count cast to size_t would become a huge number.
    if (n < 0 || static_cast<size_t>(n) > available) {
        throw qvArgumentOutOfRangeException("Point count exceeds the data supplied", QV_HERE);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction and settings

qvFit1DCurve::qvFit1DCurve()
    : yEndPointsConstrained(true),
      yStartKeptAtDiscontinuity(false),
      onsetX(0.0),
      xMin(0.0),
      xMax(1.0),
      yStart(0.0),
      yEnd(1.0),
      monotonic(true),
      yMin(std::numeric_limits<double>::lowest()),
      yMax(std::numeric_limits<double>::max()),
      degreesOfFreedom(5),
      smoothing(4.0),
      discontinuityOn(false),
      constrainStart(false),
      startValue(0.0),
      startLower(0.0),
      startUpper(0.0) {}

qvFit1DCurve::qvFit1DCurve(const qvFit1DCurve& other)
    : qvObjectiveFunction(other),
      yEndPointsConstrained(other.yEndPointsConstrained),
      yStartKeptAtDiscontinuity(other.yStartKeptAtDiscontinuity),
      onsetX(other.onsetX),
      xMin(other.xMin),
      xMax(other.xMax),
      yStart(other.yStart),
      yEnd(other.yEnd),
      monotonic(other.monotonic),
      yMin(other.yMin),
      yMax(other.yMax),
      degreesOfFreedom(other.degreesOfFreedom),
      smoothing(other.smoothing),
      xData(other.xData),
      yData(other.yData),
      discontinuityOn(other.discontinuityOn),
      fitX(other.fitX),
      fitY(other.fitY),
      constrainStart(other.constrainStart),
      startValue(other.startValue),
      startLower(other.startLower),
      startUpper(other.startUpper) {
    // Cloned rather than shared, so the two fitters do not hold the same curve object.
    if (!other.discontinuityCurve.IsEmpty()) discontinuityCurve = other.discontinuityCurve->Clone();
}

// Mirrors the copy constructor field by field, so a new member has to be added in both places.
qvFit1DCurve& qvFit1DCurve::operator=(const qvFit1DCurve& other) {
    if (this == &other) return *this;
    qvObjectiveFunction::operator=(other);
    yEndPointsConstrained = other.yEndPointsConstrained;
    yStartKeptAtDiscontinuity = other.yStartKeptAtDiscontinuity;
    onsetX = other.onsetX;
    xMin = other.xMin;
    xMax = other.xMax;
    yStart = other.yStart;
    yEnd = other.yEnd;
    monotonic = other.monotonic;
    yMin = other.yMin;
    yMax = other.yMax;
    degreesOfFreedom = other.degreesOfFreedom;
    smoothing = other.smoothing;
    xData = other.xData;
    yData = other.yData;
    discontinuityOn = other.discontinuityOn;
    discontinuityCurve = other.discontinuityCurve.IsEmpty() ? qvCountedPointer<qvCurve>()
                                                            : other.discontinuityCurve->Clone();
    fitX = other.fitX;
    fitY = other.fitY;
    // Assignment has to drop the minimiser this object already holds, since merely not copying the
    // other one would leave the old one in place.
    minimizer = qvCountedPointer<qvMinimization>();
    constrainStart = other.constrainStart;
    startValue = other.startValue;
    startLower = other.startLower;
    startUpper = other.startUpper;
    return *this;
}

qvFit1DCurve::~qvFit1DCurve() = default;

void qvFit1DCurve::SetDegreesOfFreedom(int32_t n) {
    // 0 is accepted ahead of the range test because it is a selector, not a count.
    if (n == 0) {
        degreesOfFreedom = 0;
        return;
    }
    // The lower limit follows the end-point flags as they stand at this call. Changing a flag
    // afterwards does not recheck the stored number, so set the flags first.
    const int32_t lowest = (yEndPointsConstrained || yStartKeptAtDiscontinuity) ? 1 : 2;
    if (n < lowest || n > kMaxDegreesOfFreedom) {
        throw qvArgumentException("DegreesOfFreedom out of acceptable range", QV_HERE);
    }
    degreesOfFreedom = n;
}

void qvFit1DCurve::SetDiscontinuity(const bool& on, double startX, double startValue_) {
    if (on) {
        // Built before anything changes, so a refused start leaves the fitter as it was.
        qvCountedPointer<qvCurve> curve(
            new qvCurve(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, startX, startValue_, 1.0));
        discontinuityCurve = curve;
        discontinuityOn = true;
    } else {
        // Switching off ignores startX and startValue_. The curve and the flag change together
        // because the code below tests one or both of them.
        discontinuityCurve = qvCountedPointer<qvCurve>();
        discontinuityOn = false;
    }
}

double qvFit1DCurve::AverageYAt(double x, const std::vector<double>& xs,
                                const std::vector<double>& ys) {
    const size_t n = std::min(xs.size(), ys.size());
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        // The lists need no particular order, since every entry is compared. The test is strict,
        // and entries beyond the shorter list are ignored.
        if (std::fabs(xs[i] - x) < kSameX) {
            sum += ys[i];
            ++count;
        }
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

double qvFit1DCurve::BoundPenalty(const double& value, const double& lower, const double& upper,
                                  double weight) {
    // With lower <= upper at most one of the two terms is non-zero, and inside the range the
    // penalty is 0. For upper 1, value 1.2 and weight 10 it is 10 * 0.2 * 0.2 = 0.4.
    const double above = std::max(0.0, value - upper);
    const double below = std::max(0.0, lower - value);
    return weight * (above * above + below * below);
}

qvCountedPointer<qvCurve> qvFit1DCurve::BuildResultCurve(
    uint32_t segments, const std::function<double(double)>& fitted) const {
    const bool withDiscontinuity = discontinuityOn && !discontinuityCurve.IsEmpty();
    const double start = withDiscontinuity ? discontinuityCurve->x1 : xMin;
    // Written as a negated comparison so that a NaN bound raises as well as an empty or reversed
    // range. The segment count must be at least 1, as it divides the range below.
    if (!(start < xMax)) {
        throw qvArgumentInvalidException("X knot values are not monotonically increasing",
                                         QV_HERE);
    }
    const double step = (xMax - start) / static_cast<double>(segments);
    std::vector<double> knotX(size_t(segments) + 1);
    knotX[0] = start;
    for (uint32_t j = 1; j <= segments; ++j) knotX[j] = knotX[j - 1] + step;
    // Repeated addition of the step collects rounding error, so the last knot is set to the exact
    // end of the domain.
    knotX[segments] = xMax;

    std::vector<double> knotY(knotX.size());
    for (size_t j = 0; j < knotX.size(); ++j) {
        // The fit ran on x values mapped through the discontinuity curve, so each knot takes the
        // same mapping before the fitted function sees it. The knot itself keeps its unmapped x.
        const double u = withDiscontinuity ? discontinuityCurve->Evaluate(knotX[j]) : knotX[j];
        knotY[j] = fitted(u);
    }
    if (yEndPointsConstrained) {
        knotY[segments] = yEnd;
        // With a discontinuity the first knot keeps its fitted value, because the curve then
        // begins at a jump and not at yStart.
        if (!withDiscontinuity) knotY[0] = yStart;
    }

    qvCountedPointer<qvCurve> curve;
    if (withDiscontinuity) {
        const qvCurve& d = *discontinuityCurve;
        curve = qvCountedPointer<qvCurve>(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, d.y0,
                                                      d.x1, d.interpolator->Evaluate(d.x1), 1.0));
    } else {
        curve = qvCountedPointer<qvCurve>(
            new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    }
    curve->SetKnots(knotX, knotY);
    // Comes after SetKnots, because the slopes to be raised are those of the knots just set.
    if (monotonic) curve->EnforceMinimumSlope(0.02);
    return curve;
}

// ---------------------------------------------------------------------------
// Data preparation

void qvFit1DCurve::PrepareFitData(const std::vector<double>& x, const std::vector<double>& y,
                                  std::vector<double>& knotPositions) {
    if (x.size() != y.size()) {
        throw qvArgumentInvalidException("X and Y data arrays must be the same size", QV_HERE);
    }
    // Checked before any member or knot changes, so refused input leaves the fitter as it was. The
    // plain sort and std::unique further down also rely on there being no NaN.
    for (size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            throw qvArgumentInvalidException("Data values must be finite", QV_HERE);
        }
    }

    // 1. Start of the fit and the data from there on.
    double x1 = 0.0;
    double c = 0.0;
    if (discontinuityOn) {
        // Both members are public, so the flag can be on while the pointer is empty.
        // SetDiscontinuity keeps them in step.
        if (discontinuityCurve.IsEmpty()) {
            throw qvInvalidOperationException("Discontinuity set without a discontinuity curve",
                                              QV_HERE);
        }
        x1 = discontinuityCurve->x1;
        c = discontinuityCurve->Evaluate(x1);
        // Maps 0 to c and leaves 1 at 1. With c = 0.2 a knot at 0.5 moves to 1 - 0.5 * 0.8 = 0.6.
        // The list is changed in place, so a second call needs fresh positions, or they are mapped
        // twice.
        for (double& k : knotPositions) k = 1.0 - (1.0 - k) * (1.0 - c);
    }
    std::vector<double> keptX;
    std::vector<double> keptY;
    keptX.reserve(x.size());
    keptY.reserve(y.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // A point lying exactly at x1 is kept. Without a discontinuity all points pass.
        if (!discontinuityOn || x[i] >= x1) {
            keptX.push_back(x[i]);
            keptY.push_back(y[i]);
        }
    }
    // Swapped in only after the loop has finished reading, so x and y may even be this object's
    // own xData and yData.
    xData.swap(keptX);
    yData.swap(keptY);

    // 2. Distinct x values, ascending.
    std::vector<double> distinct(xData);
    // Only this copy is sorted. xData keeps the received order and its duplicates, in step with
    // yData, which the averaging below needs.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.empty()) {
        // Nothing to fit; the derived fit reports too few points.
        fitX.clear();
        // The domain and the start fields keep their earlier values on this path.
        fitY.clear();
        return;
    }
    xMin = distinct.front();
    xMax = distinct.back();
    onsetX = xMin;
    // Without a discontinuity x1 is 0, so the gap is simply the first x.
    const double gap = xMin - x1;

    // 3. Merged y values.
    std::vector<double> mergedY(distinct.size());
    // std::unique merges only exactly equal x, while the average reaches 1e-5 to each side. So 0.1
    // and 0.100005 stay two points, but both receive the same mean y.
    for (size_t i = 0; i < distinct.size(); ++i) mergedY[i] = AverageYAt(distinct[i], xData, yData);

    // 4. Highlight outliers.
    fitX.clear();
    fitY.clear();
    OutlierRejection(distinct, mergedY, fitX, fitY);

    // 5. Start point.
    if (std::fabs(gap) >= kStartGap || discontinuityOn) {
        // With a discontinuity the estimate runs even when the data begin right at x1, because the
        // start bounds are still wanted. A point is then inserted only if there is a gap to fill:
        // data from 0.02 on with x1 = 0 gain the point (0, startValue).
        EstimateStartValue(fitX, fitY, x1, c, discontinuityOn, knotPositions, onsetX, startLower,
                           startUpper, startValue, constrainStart);
        if (std::fabs(gap) >= kStartGap) {
            fitX.insert(fitX.begin(), x1);
            fitY.insert(fitY.begin(), startValue);
        }
    }

    if (discontinuityOn) {
        // 6. x mapped through the discontinuity curve.
        for (double& v : fitX) v = discontinuityCurve->Evaluate(v);
        xData = fitX;
        yData = fitY;
        // The domain limits must move to the mapped scale along with fitX, or the fit would
        // compare positions on two different scales.
        xMin = discontinuityCurve->Evaluate(xMin);
        onsetX = discontinuityCurve->Evaluate(onsetX);
        xMax = discontinuityCurve->Evaluate(xMax);
    } else {
        // 7. Domain from 0 to the largest data x.
        onsetX = 0.0;
        // The domain starts at 0 even when the first measured x is larger, since the estimated
        // start point now covers that stretch.
        xMin = 0.0;
        xData = fitX;
        yData = fitY;
    }
}

// ---------------------------------------------------------------------------
// Highlight outlier rejection

double qvFit1DCurve::SampleStandardDeviation(const std::vector<double>& values) {
    const size_t n = values.size();
    if (n < 2) return 0.0;
    double mean = 0.0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(n);
    double sum = 0.0;
    for (double v : values) sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(n - 1));
}

bool qvFit1DCurve::FitLine(int32_t n, const std::vector<double>& x, const std::vector<double>& y,
                           double& slope, double& intercept, double& spread) {
    if (n < 0) return false;
    const size_t count = static_cast<size_t>(n) + 1;
    // The fit uses n + 1 points. A refusal leaves the outputs untouched, so callers must preset
    // them.
    if (count < 3 || count >= x.size() || count > y.size()) return false;
    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < count; ++i) {
        sx += x[i];
        sy += y[i];
        sxy += x[i] * y[i];
        sxx += x[i] * x[i];
    }
    const double N = static_cast<double>(count);
    // This is N squared times the population variance of x, hence 0 when all the points share one
    // x.
    const double d = N * sxx - sx * sx;
    // Points that share one x have no line through them.
    if (d == 0.0) return false;
    slope = (N * sxy - sx * sy) / d;
    intercept = (sxx * sy - sx * sxy) / d;
    std::vector<double> residuals(count);
    for (size_t i = 0; i < count; ++i) residuals[i] = y[i] - slope * x[i] - intercept;
    spread = SampleStandardDeviation(residuals);
    // The result reports how narrow the x range is, not whether a line was found. False may mean a
    // refused fit or a good line over a wide range.
    return x[count - 1] - x[0] < 0.08;
}

double qvFit1DCurve::FittedValueSpread(double slope, double intercept, int32_t n,
                                       const std::vector<double>& x) {
    CheckPointCount(n, x.size());
    std::vector<double> values(static_cast<size_t>(n));
    // The intercept cancels out of the spread, which equals |slope| times the deviation of the x
    // values. For slope 2 and x = 0, 0.01, 0.02 it is 2 * 0.01 = 0.02.
    for (size_t i = 0; i < values.size(); ++i) values[i] = slope * x[i] + intercept;
    return SampleStandardDeviation(values);
}

void qvFit1DCurve::OutlierRejection(const std::vector<double>& x, const std::vector<double>& y,
                                    std::vector<double>& outX, std::vector<double>& outY) {
    if (x.size() != y.size()) {
        throw qvArgumentInvalidException("X and Y data arrays must be the same size", QV_HERE);
    }
    const int32_t c4 = CountWithin(x, kWindow4);
    const int32_t c8 = CountWithin(x, kWindow8);
    const int32_t c20 = CountWithin(x, kWindow20);
    // Takes the narrowest window holding at least 6 points, else the widest. With 3 points within
    // 0.04 and 7 within 0.085, m is 7. If even the widest holds 5 or fewer, the data pass through
    // unchanged.
    const int32_t m = c4 >= 6 ? c4 : (c8 >= 6 ? c8 : c20);
    if (m <= 5) {
        outX = x;
        outY = y;
        return;
    }

    double slope = 0.0, intercept = 0.0, spread = 0.0;
    FitLine(m, x, y, slope, intercept, spread);
    const double threshold = 1.5 * FittedValueSpread(slope, intercept, m, x);

    const size_t count = x.size();
    outX.resize(count);
    outY.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Slope toward the next point, taken from the uncorrected y so that one correction does
        // not affect the next test. The x values must be distinct, as PrepareFitData ensures. The
        // last point has no successor and gets 1.0, which passes the steepness test.
        const double s = (i + 1 < count) ? (y[i + 1] - y[i]) / (x[i + 1] - x[i]) : 1.0;
        const double r = y[i] - (slope * x[i] + intercept);
        outX[i] = x[i];
        // Points beyond index m are kept as measured. Up to m a point must pass both tests: no
        // fall steeper than 2 after it, and a residual below the threshold.
        if (static_cast<int64_t>(i) > m || (s > -2.0 && std::fabs(r) < threshold)) {
            outY[i] = y[i];
        } else {
            const double f = s < -2.0 ? std::fabs(s) / 2.0 : 1.0;
            // The pull fades with x and grows with the steepness of the fall. At x = 0 the weight
            // is 1 and the point lands on the line. At x = 0.02 with s = -3 it is 0.65^2 * 1.5,
            // about 0.63, so about 37 percent of the residual remains. The cap at 1 prevents
            // overshooting the line.
            const double w = std::min(1.0, std::pow(0.65, 100.0 * x[i]) * f);
            outY[i] = y[i] - w * r;
        }
    }
}

// ---------------------------------------------------------------------------
// Start-value estimation

bool qvFit1DCurve::FitQuadratic(int32_t n, const std::vector<double>& x,
                                const std::vector<double>& y, double& a, double& b, double& c,
                                double& spread) {
    // Cleared before the size tests, so unlike FitLine a refused fit yields zeros and not the
    // caller's old values.
    a = b = c = spread = 0.0;
    if (n < 0) return false;
    const size_t count = static_cast<size_t>(n) + 1;
    if (count < 3 || count >= x.size() || count > y.size()) return false;
    double s[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    double t[3] = {0.0, 0.0, 0.0};
    for (size_t i = 0; i < count; ++i) {
        double p = 1.0;
        for (int j = 0; j < 5; ++j) {
            // s[j] gathers the sum of x^j and t[j] the sum of x^j * y, the terms of the normal
            // equations.
            s[j] += p;
            if (j < 3) t[j] += p * y[i];
            p *= x[i];
        }
    }
    // Cramer's rule on  s4 a + s3 b + s2 c = t2,  s3 a + s2 b + s1 c = t1,
    // s2 a + s1 b + s0 c = t0.
    auto det3 = [](double a11, double a12, double a13, double a21, double a22, double a23,
                   double a31, double a32, double a33) {
        return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) +
               a13 * (a21 * a32 - a22 * a31);
    };
    // The points need at least three distinct x values, as the determinant is zero otherwise.
    const double d = det3(s[4], s[3], s[2], s[3], s[2], s[1], s[2], s[1], s[0]);
    a = det3(t[2], s[3], s[2], t[1], s[2], s[1], t[0], s[1], s[0]) / d;
    b = det3(s[4], t[2], s[2], s[3], t[1], s[1], s[2], t[0], s[0]) / d;
    c = det3(s[4], s[3], t[2], s[3], s[2], t[1], s[2], s[1], t[0]) / d;
    std::vector<double> residuals(count);
    for (size_t i = 0; i < count; ++i) residuals[i] = y[i] - (a * x[i] * x[i] + b * x[i] + c);
    spread = SampleStandardDeviation(residuals);
    return x[count - 1] - x[0] < 0.08;
}

void qvFit1DCurve::EvaluateFitQuality(int32_t n, const std::vector<double>& x,
                                      const std::vector<double>& y, double a, double b, double c,
                                      double& deviation, double& spreadRatio) {
    // A straight line is scored by passing a = 0 with its slope as b and its intercept as c. n
    // must be at least 2, because N - 1 is a divisor below.
    CheckPointCount(n, std::min(x.size(), y.size()));
    const size_t count = static_cast<size_t>(n);
    std::vector<double> residuals(count);
    std::vector<double> values(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(count));
    double sumSquares = 0.0;
    double sumAbs = 0.0;
    for (size_t i = 0; i < count; ++i) {
        residuals[i] = y[i] - (a * x[i] * x[i] + b * x[i] + c);
        sumSquares += residuals[i] * residuals[i];
        sumAbs += std::fabs(residuals[i]);
    }
    deviation = SampleStandardDeviation(residuals);
    const double N = static_cast<double>(count);
    // Sample deviation of the absolute residuals, in sum form. It measures how uneven the error
    // sizes are, not how large: residuals 1, -1, 1, -1 give (4 - 16/4) / 3 = 0, while their
    // ordinary deviation is about 1.15.
    const double absSpread = std::sqrt((sumSquares - sumAbs * sumAbs / N) / (N - 1.0));
    // Dividing by the spread of y makes the figure independent of the y scale. Smaller is better.
    spreadRatio = absSpread / SampleStandardDeviation(values);
}

int32_t qvFit1DCurve::FindSlopeBreak(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t count = y.size();
    if (count < 6 || count != x.size()) return 0;
    std::vector<double> slopes(count, 0.0);
    for (size_t i = 1; i < count; ++i) {
        const double dx = x[i] - x[i - 1];
        // slopes[i] belongs to the segment ending at point i, and slopes[0] stays 0 because no
        // segment ends there.
        slopes[i] = dx == 0.0 ? 0.0 : (y[i] - y[i - 1]) / dx;
    }
    double largest = slopes[0];
    for (double s : slopes) {
        if (s > largest) largest = s;
    }
    std::vector<double> others;
    for (size_t i = 1; i < count; ++i) {
        // Slopes within 0.001 of the largest are left out, so a steep onset does not raise the
        // threshold it is tested against. Data on one straight line leave fewer than two others,
        // and the result is 0.
        if (std::fabs(slopes[i] - largest) > 0.001) others.push_back(slopes[i]);
    }
    if (others.size() < 2) return 0;
    double mean = 0.0;
    for (double s : others) mean += s;
    mean /= static_cast<double>(others.size());
    const double threshold = mean + 4.0 * SampleStandardDeviation(others);
    int32_t result = 0;
    for (size_t i = 1; i < count; ++i) {
        // Finds where a steep segment is followed by an ordinary one, the last such place winning.
        // Slopes 10, 1, 1.1, 0.9, 1 give a threshold of about 1 + 4 * 0.082 = 1.33, so the result
        // is 1, the point where the steep segment ends.
        if (slopes[i - 1] > threshold && slopes[i] < threshold) result = static_cast<int32_t>(i - 1);
    }
    return result;
}

bool qvFit1DCurve::SelectStartValue(double x1, const std::vector<StartTrial>& trials,
                                    double& startMean, double& deviationMean) {
    startMean = 0.0;
    deviationMean = 0.0;
    if (trials.empty()) return false;
    // Truncates to the middle index, the upper one for an even count: 5 trials give 2, 4 trials
    // also give 2, and 1 trial gives 0. It stays inside the list for any non-empty input.
    const size_t j = static_cast<size_t>((static_cast<double>(trials.size()) + 0.5) * 0.5);
    std::vector<double> lineRatios;
    std::vector<double> quadRatios;
    for (const StartTrial& t : trials) {
        lineRatios.push_back(t.lineSpreadRatio);
        quadRatios.push_back(t.quadSpreadRatio);
    }
    const double medianLine = NthSmallest(lineRatios, j);
    const double medianQuad = NthSmallest(quadRatios, j);

    const double floorValue = 0.02 * x1;
    const double lowEnd = std::min(x1, kWindow8);
    const double highEnd = std::max(x1, kWindow8);
    double sumStart = 0.0;
    double sumDeviation = 0.0;
    size_t candidates = 0;
    for (const StartTrial& t : trials) {
        // Strictly below the median, so a lone trial or trials with equal ratios give no
        // candidate. A NaN ratio fails the comparison too and drops out.
        if (t.lineSpreadRatio < medianLine) {
            sumStart += std::max(floorValue, t.lineStart);
            sumDeviation += t.lineDeviation;
            ++candidates;
        }
        const double vertex = t.quadB / (-2.0 * t.quadA);
        // A parabola that turns between x1 and 0.085 bends back inside the highlights, so its
        // value at x1 is not used. The trial's line has already been considered and is unaffected,
        // so one trial can supply two candidates, one or none.
        if (vertex > lowEnd && vertex < highEnd) continue;
        if (t.quadSpreadRatio < medianQuad) {
            sumStart += std::max(floorValue, t.quadStart);
            sumDeviation += t.quadDeviation;
            ++candidates;
        }
    }
    if (candidates == 0) return false;
    startMean = sumStart / static_cast<double>(candidates);
    deviationMean = sumDeviation / static_cast<double>(candidates);
    return true;
}

void qvFit1DCurve::EstimateStartValue(const std::vector<double>& fitX,
                                      const std::vector<double>& fitY, double x1, double c,
                                      bool discontinuityOn, std::vector<double>& knotPositions,
                                      double& onsetX, double& startLower, double& startUpper,
                                      double& startValue, bool& constrainStart) {
    if (fitX.size() != fitY.size()) {
        throw qvArgumentInvalidException("X and Y data arrays must be the same size", QV_HERE);
    }
    if (fitX.empty()) {
        throw qvArgumentInvalidException("At least one data point required", QV_HERE);
    }
    const int32_t c8 = CountWithin(fitX, kWindow8);
    const int32_t c20 = CountWithin(fitX, kWindow20);
    // The extrapolation curve through the data, down to x1.
    const qvCurve extrapolation(false, fitX, fitY, qvCurve::ALLOW_BOTH, 0.0, x1, c, 1.0);

    double value = 0.0;
    // With fewer than 4 points in the 0.085 window the trial fits are skipped, and the start value
    // comes from extrapolating the data to x1.
    if (c8 < 4) {
        size_t i0 = 0;
        if (discontinuityOn) {
            i0 = static_cast<size_t>(FindSlopeBreak(fitX, fitY));
            // The onset moves to the end of a steep first rise, and PruneKnots below then works
            // with the moved position.
            onsetX = fitX[i0];
        }
        startLower = std::max(x1, 0.02 * x1);
        const double u = fitY[i0] - 0.02 * std::fabs(fitX[i0] - c);
        const double v = extrapolation.Evaluate(x1);
        startUpper = std::max(v, u) + 0.015;
        PruneKnots(knotPositions, c, onsetX);
        value = v;
    } else {
        std::vector<StartTrial> trials;
        // k is the index of the last point used, so the first trial has three points, the least a
        // line or parabola fit accepts.
        for (int32_t k = 2; k <= c20 - 1; ++k) {
            StartTrial t;
            double spread = 0.0;
            FitLine(k, fitX, fitY, t.lineSlope, t.lineIntercept, spread);
            t.lineA = 0.0;
            // Each trial is scored over the same first c8 points, however many it was fitted to,
            // which makes the ratios comparable between trials.
            EvaluateFitQuality(c8, fitX, fitY, 0.0, t.lineSlope, t.lineIntercept, t.lineDeviation,
                               t.lineSpreadRatio);
            FitQuadratic(k, fitX, fitY, t.quadA, t.quadB, t.quadC, spread);
            EvaluateFitQuality(c8, fitX, fitY, t.quadA, t.quadB, t.quadC, t.quadDeviation,
                               t.quadSpreadRatio);
            t.lineStart = std::max(0.02 * x1, t.lineSlope * x1 + t.lineIntercept);
            // Not limited from below here, unlike the line's start. SelectStartValue applies the
            // floor of 0.02 * x1 when it averages.
            t.quadStart = t.quadA * x1 * x1 + t.quadB * x1 + t.quadC;
            trials.push_back(t);
        }
        double startMean = 0.0;
        double deviationMean = 0.0;
        const bool ok = SelectStartValue(x1, trials, startMean, deviationMean);
        constrainStart = true;
        // These bounds come from the extrapolation and stand only if no trial qualifies. Otherwise
        // the block below replaces both.
        startLower = 0.02 * x1;
        startUpper = extrapolation.Evaluate(x1 + 0.02);
        const double e = std::max(0.0, extrapolation.Evaluate(x1));
        startUpper = std::max(e, startUpper) + 0.015;
        if (ok) {
            // With x1 = 0, a mean of 0.03 and a deviation of 0.01, g is min(0, 0.02) = 0, so the
            // bounds become 0 and 0.04 and the start value stays 0.03.
            const double g = std::min(x1, startMean + x1 - deviationMean);
            startLower = g < 0.02 * x1 ? 0.02 * x1 : std::min(0.5, g);
            startUpper = startMean + x1 + deviationMean;
            value = startMean;
        } else {
            // Knots in the gap are removed only on this fallback path. When trials qualify, the
            // knot positions stay as they are.
            PruneKnots(knotPositions, c, onsetX);
            value = e;
        }
    }
    startValue = value < startLower ? startLower : std::min(value, startUpper);
}
