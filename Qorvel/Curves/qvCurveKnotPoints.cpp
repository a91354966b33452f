/*
 * Adds a curve of changes, given at a few knot points, to an existing curve and finds how far one
 * of those changes can move. The change points become a smooth curve, which is summed with the
 * original on the finer of their two grids to make a new curve. The validity test builds such a
 * curve and checks its rise around one point. The range search repeats that test with trial
 * values, so each trial costs a full curve construction.
 */
#include "Curves/qvCurveKnotPoints.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

namespace {
constexpr double kKnotPointTolerance = 0.00015;
constexpr double kThresholdMatch = 1e-9;
constexpr double kKnotPointMinSlope = 0.0002;
constexpr int kScanSteps = 20;
constexpr double kSearchFraction = 0.25;
constexpr double kSearchClose = 0.0005;
// Most trials of one end search; each failing trial shrinks the distance
// between the good and the bad value by a quarter.
constexpr int kMaxSearchTrials = 200;

// Lists of fewer than two values pass, and a NaN after the first place fails because the
// comparison is negated.
bool RisesStrictly(const std::vector<double>& y) {
    for (size_t i = 1; i < y.size(); ++i)
        if (!(y[i] > y[i - 1])) return false;
    return true;
}

// The values of the given curve plus the change curve at the inputs g.
std::vector<double> ChangedValues(const qvCurve& curve, const qvCurve& change,
                                  const std::vector<double>& g) {
    std::vector<double> v(curve.Evaluate(g));
    const std::vector<double> w(change.Evaluate(g));
    double* sum = v.data();
    const double* added = w.data();
    for (size_t i = 0; i < v.size(); ++i) sum[i] += added[i];
    return v;
}
}  // namespace

// The y list holds amounts to add, not new outputs: where a gives 0.4, a change of 0.1 gives 0.5.
// With fewer than two points the result is a plain copy. isMonotonic describes the knots of the
// result and not the step at x1.
qvCountedPointer<qvCurve> qvCreateChangedCurveByKnotPoints(const qvCurve& a,
                                                           const std::vector<double>& x,
                                                           const std::vector<double>& y,
                                                           bool& isMonotonic) {
    if (x.size() < 2) {
        qvCountedPointer<qvCurve> copy(new qvCurve(a));
        isMonotonic = RisesStrictly(copy->interpolator->GetYArray());
        return copy;
    }

    std::vector<double> xa(a.interpolator->GetXArray()), ya(a.interpolator->GetYArray());
    uint32_t na = 0;
    qvCurve::AdaptKnotCount(a, xa, ya, na, kKnotPointTolerance);

    const double start = a.Evaluate(a.x1, true);
    qvCurve k(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0);
    // SetKnots trims below a start above 0. The curve's start is therefore taken over when the
    // points begin at or after it; otherwise k keeps a start of 0, so that points below a.x1 still
    // shape the change.
    if (x[0] >= a.x1) k = qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, a.y0, a.x1, start, 1.0);
    k.SetKnots(x, y);

    std::vector<double> xk(x), yk(y);
    uint32_t nk = 0;
    qvCurve::AdaptKnotCount(k, xk, yk, nk, kKnotPointTolerance);

    qvCurve change(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, a.y0, a.x1, start, 1.0);
    change.SetKnots(xk, yk);

    std::vector<double> g;
    uint32_t n;
    if (na > nk) {
        g = xa;
        n = na;
    } else {
        g = change.interpolator->GetXArray();
        n = nk;
    }
    std::vector<double> v = ChangedValues(a, change, g);

    std::vector<double> g2(g), v2(v);
    uint32_t ng = 0;
    qvAdaptKnotCount(g2, v2, ng, kKnotPointTolerance);
    // The sum can bend more sharply than either part. The finer grid is then taken, but the values
    // are computed again from both curves, because v2 was interpolated from the coarser sum.
    if (ng > n) {
        g.swap(g2);
        v = ChangedValues(a, change, g);
    }

    // Copying a first keeps its y0, x1 and interpolation mode; the knots alone are replaced.
    qvCountedPointer<qvCurve> result(new qvCurve(a));
    result->SetKnots(g, v);
    isMonotonic = RisesStrictly(result->interpolator->GetYArray());
    return result;
}

void qvEvalChangedCurve(const qvCurve& curve, const std::vector<double>& xKnots,
                        const std::vector<double>& yChanges, const std::vector<double>& xPoints,
                        std::vector<double>& yPoints, bool& isMonotonic) {
    qvCountedPointer<qvCurve> changed =
        qvCreateChangedCurveByKnotPoints(curve, xKnots, yChanges, isMonotonic);
    yPoints = changed->Evaluate(xPoints, false);
}

bool qvIsKnotPointChangeValid(const qvCurve& curve, const std::vector<double>& x,
                              const std::vector<double>& y, uint32_t k, double minSlope) {
    // The last knot point is refused, since the test needs a neighbour above it. Widening k first
    // keeps the addition from wrapping in 32 bits.
    if (static_cast<size_t>(k) + 2 > x.size()) return false;
    bool valid = false;
    qvCountedPointer<qvCurve> changed = qvCreateChangedCurveByKnotPoints(curve, x, y, valid);

    // The window runs from the point before k to the point after it; index 0 borrows the window of
    // index 1.
    const size_t j = k != 0 ? k : 1;
    // With two knot points the window of the first one ends at the last.
    const double lo = x[j - 1];
    const double hi = x[std::min(j + 1, x.size() - 1)];
    const std::vector<double>& rx = changed->interpolator->GetXArray();
    const std::vector<double>& ry = changed->interpolator->GetYArray();
    if (rx.size() >= 3) {
        for (size_t i = 0; i + 2 < rx.size() && valid; ++i) {
            if (rx[i] >= lo && rx[i] <= hi) {
                const double dy = ry[i + 1] - ry[i];
                // The strict rise of the whole curve is already in valid, and this adds a least
                // slope inside the window. At a minimum of 0.0002, a segment 0.004 wide must rise
                // by more than 0.0000008.
                valid = dy > 0.0 && dy / (rx[i + 1] - rx[i]) > minSlope;
            }
        }
    }
    return valid;
}

void qvCurveKNotPointRange(const qvCurve& a, const std::vector<double>& x,
                           const std::vector<double>& y, uint32_t k, const qvDictionary*,
                           double& low, double& high, bool& found) {
    // Index 0 is accepted when the first point sits on the curve's nonzero start, within 1e-9.
    // Both checks come before the outputs are written, so a throw leaves them untouched.
    if (static_cast<size_t>(k) + 1 >= x.size() ||
        (k == 0 && !(a.x1 != 0.0 && std::fabs(a.x1 - x[0]) < kThresholdMatch)))
        throw qvArgumentInvalidException(
            "qvCurveKNotPointRange must have index between one and size-1", QV_HERE);
    if (x.size() != y.size())
        throw qvArgumentInvalidException(
            "qvCurveKNotPointRange inXKnots and inYKnots must be the same size", QV_HERE);

    found = true;
    low = high = y[k];

    // The bounds are the changes that would bring this point level with its neighbours. On the
    // identity with points 0.4, 0.5, 0.6 and no changes, u is 0.1 and l is -0.1 for the middle
    // one. Index 0 has no lower neighbour, so its l brings the output to 0.
    const double u = a.Evaluate(x[k + 1]) + y[k + 1] - a.Evaluate(x[k]);
    double l, m;
    if (k > 0) {
        l = a.Evaluate(x[k - 1]) + y[k - 1] - a.Evaluate(x[k]);
        m = (y[k + 1] + y[k - 1]) * 0.5;
    } else {
        l = -a.Evaluate(x[0]);
        m = 0.5 * u;
    }
    const double lo = std::min(l, u);
    const double hi = std::max(l, u);

    std::vector<double> w(y);
    // Trials are written to the copy w, so the caller's y stays as given.
    auto test = [&](double change) {
        w[k] = change;
        return qvIsKnotPointChangeValid(a, x, w, k, kKnotPointMinSlope);
    };

    const bool givenValid = qvIsKnotPointChangeValid(a, x, y, k, kKnotPointMinSlope);
    bool ok = test(m);
    if (!ok) {
        m = (hi + lo) * 0.5;
        ok = test(m);
    }
    if (!ok) {
        if (givenValid) {
            m = y[k] < lo ? lo : std::min(hi, y[k]);
        } else {
            // Scan: the last passing value of the 20 steps is the start.
            const double step = (hi - lo) / kScanSteps;
            double trial = lo;
            for (int i = 0; i < kScanSteps; ++i) {
                trial += step;
                if (test(trial)) {
                    m = trial;
                    ok = true;
                }
            }
        }
    }

    const bool lowOK = test(lo);
    const bool highOK = test(hi);
    low = high = m;
    if (!ok) {
        found = false;
        return;
    }

    // Moves from the good value m towards the bad end until the two lie within
    // kSearchClose and the last trial passed; direction is -1 downwards, +1 up.
    auto search = [&](double bad, double direction) {
        // Bisection by quarters: with m = 0 and a bad end of 0.1, the first trial is 0.075. If
        // that fails, the next is 0.05; if 0.05 passes, it becomes good and the trial moves up to
        // 0.06875.
        double good = m;
        double trial = bad;
        bool passed = false;
        for (int i = 0; i < kMaxSearchTrials; ++i) {
            // Closeness alone does not end the search, because the returned limit must itself have
            // passed.
            if (passed && std::fabs(good - bad) <= kSearchClose) return trial;
            const double d = direction * (bad - good);
            if (passed) {
                good = trial;
                trial += direction * d * kSearchFraction;
            } else {
                bad = trial;
                trial -= direction * d * kSearchFraction;
            }
            passed = test(trial);
        }
        // At the trial cap, good is a value that passed earlier, at worst m itself.
        return passed ? trial : good;
    };
    low = lowOK ? lo : search(lo, -1.0);
    high = highOK ? hi : search(hi, 1.0);
}
