/*
 * Composes two curves by sampling the first and passing those samples through the second. It finds
 * the start, the input at which the first curve reaches the second's threshold x1, then samples
 * the first curve at a knot count that suits both. The draft is measured for its own bends and, if
 * it needs more knots, rebuilt once from the two sources. The inverse variant inverts its second
 * argument and takes the same path without rounding.
 */
#include "Curves/qvCurveCascade.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Utilities/qvException.h"

namespace {
constexpr double kTolerance = 0.00015;
constexpr double kSlopeStep = 0.02;
constexpr double kMinSlope = 0.05;
constexpr double kMaxSlope = 20.0;
constexpr double kResidualTolerance = 1e-12;
constexpr int kMaxIterations = 100;
constexpr double kStall = 1e-20;
constexpr double kGridFraction = 0.51;
constexpr double kGrid = 65535.0;

// The input at which the rising curve a reaches the value target, by a damped
// Newton search started from a's inverse.
double FindStart(const qvCurve& a, double target) {
    qvCountedPointer<qvCurve> inverse = a.CreateInverseCurve(false, 4096);
    double t = inverse->Evaluate(target);
    const double at = a.Evaluate(t);
    double r = at - target;
    const double s = (a.Evaluate(t + kSlopeStep) - at) / kSlopeStep;
    // A first guess of 0 where the curve is 0 gives no slope estimate.
    if (t == 0.0 && at == 0.0)
        throw qvArgumentInvalidException("Cannot estimate the slope at the start of the cascade",
                                         QV_HERE);
    // Half the mean slope from the origin is a floor for the local estimate, so a flat spot does
    // not give a huge step. With at = 0.6 and t = 0.4 it is 0.75, which is raised to 1.
    double w = 0.5 * std::fabs(at / t);
    if (w > 0.5 && w < 1.0) w = 1.0;
    double m = std::max(s, w);
    m = std::min(m, kMaxSlope);
    m = std::max(m, kMinSlope);

    double prev = 99.0;
    // A converged residual lies between 0 and 1e-12, so the start is at or just above the target.
    // The factors 1.1 and 0.9 favour that side: with r = -0.1 and m = 1, t rises by 0.11. After
    // 100 steps the last t is returned, converged or not.
    for (int k = 0; (r < 0.0 || std::fabs(r) > kResidualTolerance) && k < kMaxIterations; ++k) {
        const double f = r < 0.0 ? 1.1 : 0.9;
        double step = f * r / m;
        // When the gap between step and residual has stopped shrinking, a smaller m lengthens the
        // step.
        if (r < 0.0 && std::fabs(prev) - std::fabs(std::fabs(step) - std::fabs(r)) < kStall) {
            m = std::max(kMinSlope, 0.95 * m);
            step = f * r / m;
        }
        t -= step;
        t = t < a.x1 ? a.x1 : std::min(1.0, t);
        prev = std::fabs(step) - std::fabs(r);
        r = a.Evaluate(t) - target;
    }
    return t;
}

// The knots of the cascade: xs first, then every sample of the first curve
// whose output exceeds the second's threshold and whose input lies beyond
// about half a grid step from xs.
void BuildKnots(const qvCurve& second, const std::vector<double>& xa,
                const std::vector<double>& ya, double xs, double firstValue,
                std::vector<double>& x, std::vector<double>& values) {
    x.assign(1, xs);
    std::vector<double> intermediate(1, firstValue);
    const double n = static_cast<double>(ya.size());
    // With 256 samples the limit is xs + 0.51 / 255 = xs + 0.002, so no sample almost on top of
    // the first knot makes a tiny segment.
    const double limit = xs + kGridFraction / (n - 1.0);
    for (size_t i = 0; i < ya.size() && i < xa.size(); ++i) {
        if (ya[i] > second.x1 && xa[i] > limit) {
            x.push_back(xa[i]);
            intermediate.push_back(ya[i]);
        }
    }
    values.clear();
    values.reserve(intermediate.size());
    // The threshold is ignored because the first value may fall a rounding error short of it,
    // where y0 would replace the knots' value.
    for (double v : intermediate) values.push_back(second.Evaluate(v, true));
}
}  // namespace

qvCountedPointer<qvCurve> qvCreateCascadeCurve(const qvCurve& a, const qvCurve& b,
                                               int32_t roundingMode) {
    const std::vector<double>& ay = a.interpolator->GetYArray();
    bool rising = ay.size() >= 2;
    for (size_t i = 1; i < ay.size(); ++i)
        if (!(ay[i] - ay[i - 1] > 0.0)) rising = false;

    double t = 0.0;
    if (a.Evaluate(a.x1, true) >= b.x1) {
        t = a.x1;
    } else if (rising && b.x1 != 0.0) {
        // The search needs an inverse, hence the strictly rising knots.
        t = FindStart(a, b.x1);
    }

    double xs, ys;
    if (a.x1 > 0.0) {
        if (!rising)
            throw qvNotSupportedException(
                "Cascade of non-monotonic curve with a discontinuous curve not supported", QV_HERE);
        xs = t > a.x1 ? t : a.x1;
        ys = a.Evaluate(xs, true);
    } else {
        xs = t;
        ys = a.Evaluate(t);
    }

    std::vector<double> xa(a.interpolator->GetXArray()), ya(a.interpolator->GetYArray());
    uint32_t na = 0;
    qvCurve::AdaptKnotCount(a, xa, ya, na, kTolerance);
    std::vector<double> xb(b.interpolator->GetXArray()), yb(b.interpolator->GetYArray());
    uint32_t nb = 0;
    qvCurve::AdaptKnotCount(b, xb, yb, nb, kTolerance);
    if (nb > na) a.ResampleKnots(xa, ya, static_cast<int32_t>(nb));
    const uint32_t n = std::max(na, nb);

    std::vector<double> x, values;
    BuildKnots(b, xa, ya, xs, ys > b.x1 ? ys : b.x1, x, values);

    const bool roundStart = roundingMode == 1 || roundingMode == 3;
    const bool roundValue = roundingMode == 2 || roundingMode == 3;
    const double c0 = b.Evaluate(a.Evaluate(0.0));
    const double c1 = b.Evaluate(ys);
    // ys and c1 were computed before this rounding and still belong to the exact start. For
    // example, 0.1 * 65535 = 6553.5 gives 6553 / 65535, about 0.099992.
    if (roundStart) xs = std::floor(xs * kGrid) / kGrid;
    const double c1r = roundValue ? std::floor(c1 * kGrid) / kGrid : c1;

    qvCountedPointer<qvCurve> result(new qvCurve(a.linearInterpolateMode,
                                                 qvCurve::ALLOW_NO_CHANGE_FROM_Y1, c0, xs, c1,
                                                 1.0));
    if (roundValue) values[0] = c1r;
    result->SetKnots(x, values);

    std::vector<double> xr(result->interpolator->GetXArray()),
        yr(result->interpolator->GetYArray());
    uint32_t nr = 0;
    qvCurve::AdaptKnotCount(*result, xr, yr, nr, kTolerance);
    if (nr > n) {
        // Fresh samples of the first curve are used instead of xr and yr, so the draft's
        // interpolation error is not carried over.
        a.ResampleKnots(xa, ya, static_cast<int32_t>(nr));
        BuildKnots(b, xa, ya, xs, ys, x, values);
        if (roundValue) values[0] = c1r;
        result->SetKnots(x, values);
    }
    return result;
}

qvCountedPointer<qvCurve> qvCreateCascadeWithInverseCurve(const qvCurve& first,
                                                          const qvCurve& second) {
    qvCountedPointer<qvCurve> inverse = second.CreateInverseCurve(false, 0);
    return qvCreateCascadeCurve(first, *inverse, 0);
}
