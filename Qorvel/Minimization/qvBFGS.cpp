/*
 * Minimises the objective over the free parameters by line searches along directions taken from an
 * inverse Hessian that is estimated from gradient changes. MinimizeValues runs passes that each
 * restart from the identity matrix, until a whole pass gains no more than the tolerance. Within a
 * pass, LimitStepToBounds scales the direction, LineSearch picks the next point, and the gradient
 * there updates the matrix and yields the next direction. The work vectors are members, so one
 * object can run only one minimisation at a time.
 */
#include "Minimization/qvBFGS.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kGolden = 0.6180339887498948;
constexpr double kLargeFloat = 3.4028234663852886e38;
constexpr double kTiny = 2.2250738585072014e-308;

void SetIdentity(std::vector<std::vector<double>>& h, size_t n) {
    h.assign(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) h[i][i] = 1.0;
}

// (bound - p) * c / xi, the bound being the one the direction heads for.
double RoomRatio(double xi, double p, double lo, double hi, double c) {
    // The result is the step at which this coordinate meets its bound: from 0.8 with upper bound
    // 1, direction 0.5 and factor 1 it is 0.4. The direction must not be zero, which callers check
    // first.
    const double bound = xi < 0.0 ? lo : hi;
    return (bound - p) * c / xi;
}
}  // namespace

qvBFGS::qvBFGS(qvObjectiveFunction* objective_)
    : qvMinimization(objective_), boundFactor(1.0), freeCount(0) {}

// The work vectors are not copied, because MinimizeValues sets them up afresh.
qvBFGS::qvBFGS(const qvBFGS& other)
    : qvMinimization(other), boundFactor(other.boundFactor), freeCount(other.freeCount) {}

qvBFGS& qvBFGS::operator=(const qvBFGS& other) {
    qvMinimization::operator=(other);
    boundFactor = other.boundFactor;
    freeCount = other.freeCount;
    return *this;
}

qvBFGS::~qvBFGS() {}

void qvBFGS::LimitStepToBounds(double& step, std::vector<double>& direction,
                               const std::vector<double>& point, const std::vector<double>& lo,
                               const std::vector<double>& hi) {
    const double t0 = step;
    const size_t n = direction.size();
    for (size_t i = 0; i < n; ++i) {
        if (direction[i] == 0.0) continue;
        const double r = RoomRatio(direction[i], point[i], lo[i], hi[i], boundFactor);
        if (r < 1.0 && r < step) step = r;
    }
    // A coordinate already at its bound would stop the whole move, so the step is restored and
    // such coordinates are zeroed instead. From (0.8, 1.0) with upper bounds 1, direction (0.5,
    // 0.3) and factor 1, the first loop gives 0; the second drops the second coordinate and gives
    // 0.4.
    if (step < tolerance) {
        step = t0;
        for (size_t i = 0; i < n; ++i) {
            const double r = direction[i] == 0.0
                                 ? 1.0
                                 : RoomRatio(direction[i], point[i], lo[i], hi[i], boundFactor);
            if (r < tolerance)
                direction[i] = 0.0;
            else if (r < 1.0 && r < step)
                step = r;
        }
    }
    // Applied even when no bound is near, so a full step of 1 becomes about 0.618 and the first
    // trial stops short of the bound.
    step *= kGolden;
}

double qvBFGS::ValueAt(const std::vector<double>& start, const std::vector<double>& direction,
                       double t, std::vector<double>& point) {
    point.resize(start.size());
    for (size_t i = 0; i < start.size(); ++i) point[i] = start[i] + t * direction[i];
    return Evaluate(point);
}

double qvBFGS::LineSearch(const std::vector<double>& start, double f0,
                          const std::vector<double>& direction, std::vector<double>& point,
                          double s, double t) {
    double f = ValueAt(start, direction, t, point);
    uint32_t count = 1;
    if (count >= maxIterations) return f;

    // The slope s is negative for a descent direction. With f0 = 10, s = -4 and t = 1, a value
    // below 6.1 follows the straight line so closely that the step is tripled, one up to 9.9 is
    // accepted, and anything higher backtracks. At maxIterations evaluations the latest point is
    // returned, accepted or not.
    while (f < f0 + 0.975 * t * s) {
        t *= 3.0;
        f = ValueAt(start, direction, t, point);
        if (++count >= maxIterations) return f;
    }
    if (f <= f0 + 0.025 * t * s) return f;

    bool first = true;
    double t2 = 0.0, f2 = 0.0;
    for (;;) {
        const double r1 = f - f0 - t * s;
        double tNew;
        if (first) {
            // Minimum of the parabola through f0, its slope and the last value. With f0 = 10, s =
            // -4, t = 1 and f = 12, r1 is 6 and the new step 1/3. Backtracking implies r1 > 0.975
            // * t * |s|, so the result stays below 0.52 * t without a cap.
            tNew = -s * t * t / (2.0 * r1);
            first = false;
        } else {
            // Later rounds fit a cubic to the last two trials.
            const double r2 = f2 - f0 - t2 * s;
            const double a = (r1 / (t * t) - r2 / (t2 * t2)) / (t - t2);
            const double b = (-t2 * r1 / (t * t) + t * r2 / (t2 * t2)) / (t - t2);
            const double disc = b * b - 3.0 * a * s;
            if (disc > kTiny && std::fabs(a) > kTiny)
                tNew = (std::sqrt(disc) - b) / (3.0 * a);
            else
                tNew = t * t * s / (2.0 * r1);
            tNew = std::min(tNew, 0.5 * t);
        }
        t2 = t;
        f2 = f;
        // The floor of a tenth keeps one poor fit from collapsing the step.
        t = std::max(tNew, 0.1 * t);
        f = ValueAt(start, direction, t, point);
        ++count;
        if (f <= f0 + 0.025 * t * s) return f;
        if (count >= maxIterations) return f;
    }
}

// The count in iterations is added to, not reset, so the caller has to initialise it.
double qvBFGS::MinimizeValues(std::vector<double>& p, uint32_t& iterations) {
    const size_t n = p.size();
    freeCount = static_cast<uint32_t>(n);
    double f = Evaluate(p);
    double fprev = kLargeFloat;

    gradient.assign(n, 0.0);
    previousGradient.assign(n, 0.0);
    hdg.assign(n, 0.0);
    xi.assign(n, 0.0);
    newPoint.assign(n, 0.0);

    while (fprev > tolerance + f) {
        const double fstart = f;
        Parameters().GetFreeBounds(lower, upper);
        EvaluateGradient(p, gradient);
        SetIdentity(inverseHessian, n);
        for (size_t i = 0; i < n; ++i) xi[i] = -gradient[i];

        for (uint32_t k = 1; k <= maxIterations; ++k) {
            ++iterations;
            double step = 1.0;
            LimitStepToBounds(step, xi, p, lower, upper);

            double descent = 0.0;
            for (size_t i = 0; i < n; ++i) descent += xi[i] * step * gradient[i];
            // Written as a negation so that a NaN also leads to the fallback.
            if (!(step >= 1e-8 && descent < 0.0)) {
                // Steepest descent with the inverse Hessian reset.
                step = 1.0;
                for (size_t i = 0; i < n; ++i) {
                    xi[i] = -gradient[i];
                    if (xi[i] == 0.0) continue;
                    const double r = RoomRatio(xi[i], p[i], lower[i], upper[i], boundFactor);
                    if (r < 1e-8)
                        xi[i] = 0.0;
                    else if (r < 1.0 && r < step)
                        step = r;
                }
                SetIdentity(inverseHessian, n);
            }

            double slope = 0.0;
            for (size_t i = 0; i < n; ++i) {
                // The step is folded into the direction, so the line search starts at 1 and its
                // slope belongs to the scaled direction.
                xi[i] *= step;
                slope += xi[i] * gradient[i];
            }

            const double fnew = LineSearch(p, f, xi, newPoint, slope, 1.0);
            // From here xi is the move actually made, as the matrix update needs.
            for (size_t i = 0; i < n; ++i) {
                xi[i] = newPoint[i] - p[i];
                p[i] = newPoint[i];
            }
            f = fnew;

            if (fnew < tolerance || n == 0) break;
            double moved = 0.0;
            for (size_t i = 0; i < n; ++i)
                moved = std::max(moved, std::fabs(xi[i]) / std::max(std::fabs(p[i]), 1.0));
            // The move is relative for coordinates above 1 in size and absolute below. If all
            // directions were blocked, nothing moved and the pass ends here.
            if (moved < 1e-6) break;

            previousGradient.swap(gradient);
            EvaluateGradient(p, gradient);
            double flat = 0.0;
            const double denominator = std::max(fnew, 1.0);
            for (size_t i = 0; i < n; ++i)
                flat = std::max(flat,
                                std::fabs(gradient[i]) * std::max(std::fabs(p[i]), 1.0) / denominator);
            if (flat < 4e-6) break;

            // BFGS update of the inverse Hessian.
            std::vector<double>& dg = previousGradient;
            // The old gradient turns into the gradient change in place; the next swap and
            // evaluation overwrite it.
            for (size_t i = 0; i < n; ++i) dg[i] = gradient[i] - dg[i];
            for (size_t i = 0; i < n; ++i) {
                double sum = 0.0;
                for (size_t j = 0; j < n; ++j) sum += inverseHessian[i][j] * dg[j];
                hdg[i] = sum;
            }
            double fac = 0.0, fae = 0.0, sumdg = 0.0, sumxi = 0.0;
            for (size_t i = 0; i < n; ++i) {
                fac += dg[i] * xi[i];
                fae += dg[i] * hdg[i];
                sumdg += dg[i] * dg[i];
                sumxi += xi[i] * xi[i];
            }
            // Skips the update when move and gradient change are nearly perpendicular (cosine
            // within 1e-4 of zero) or either is zero, since the formulas divide by fac and fae.
            if (fac * fac > 1e-8 * sumdg * sumxi) {
                for (size_t i = 0; i < n; ++i) {
                    const double ui = xi[i] / fac - hdg[i] / fae;
                    for (size_t j = 0; j < n; ++j) {
                        const double uj = xi[j] / fac - hdg[j] / fae;
                        inverseHessian[i][j] +=
                            xi[i] * xi[j] / fac - hdg[i] * hdg[j] / fae + fae * ui * uj;
                    }
                }
            }
            for (size_t i = 0; i < n; ++i) {
                double sum = 0.0;
                for (size_t j = 0; j < n; ++j) sum += inverseHessian[i][j] * gradient[j];
                xi[i] = -sum;
            }
        }
        fprev = fstart;
        if (f < tolerance) break;
    }
    return f;
}
