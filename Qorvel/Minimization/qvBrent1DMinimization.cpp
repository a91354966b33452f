/*
 * Minimises along the first free parameter with Brent's method, shrinking the bracket a..b that
 * starts as its bounds. Each round tries a parabola through the three best points x, w and v, and
 * falls back to a golden-section step. Other entries of p keep their values.
 */
#include "Minimization/qvBrent1DMinimization.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

namespace {
constexpr double kGoldenSection = 0.381966;

// |magnitude| with the sign of `sign`, negative when sign <= 0.
double WithSign(double magnitude, double sign) {
    return sign > 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}
}  // namespace

qvBrent1DMinimization::qvBrent1DMinimization(qvObjectiveFunction* objective_)
    : qvMinimization(objective_) {}

qvBrent1DMinimization::qvBrent1DMinimization(const qvBrent1DMinimization& other) = default;
qvBrent1DMinimization& qvBrent1DMinimization::operator=(const qvBrent1DMinimization& other) =
    default;
qvBrent1DMinimization::~qvBrent1DMinimization() {}

double qvBrent1DMinimization::MinimizeValues(std::vector<double>& p, uint32_t& iterations) {
    if (p.empty())
        throw qvArgumentInvalidException("No free parameter to minimize along", QV_HERE);
    Parameters().GetFreeBounds(lowerScratch, upperScratch);
    double a = std::min(lowerScratch[0], upperScratch[0]);
    double b = std::max(lowerScratch[0], upperScratch[0]);
    // A start on or beyond a bound moves to the middle, so x begins inside the bracket.
    if (p[0] <= a || p[0] >= b) p[0] = (a + b) / 2.0;

    point = p;
    double x = p[0], w = x, v = x;
    double fx = Evaluate(point);
    double fw = fx, fv = fx;
    // With e at 0 the first step is a golden-section one, as no three distinct points exist yet.
    double d = 0.0, e = 0.0;

    for (uint32_t iter = 1; iter <= maxIterations; ++iter) {
        const double xm = (a + b) / 2.0;
        const double tol1 = tolerance * std::fabs(x) + tolerance;
        const double tol2 = 2.0 * tol1;
        // True once both bracket ends lie within tol2 of x.
        if (std::fabs(x - xm) <= tol2 - (b - a) / 2.0) {
            iterations = iter;
            p[0] = x;
            return fx;
        }
        bool parabolic = false;
        if (std::fabs(e) > tol1) {
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double pp = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) pp = -pp;
            q = std::fabs(q);
            const double etemp = e;
            // The parabola must land inside the bracket and move less than half the step before
            // last. A zero q fails the first test, so the division below is not reached.
            if (!(std::fabs(pp) >= std::fabs(0.5 * q * etemp) || pp <= q * (a - x) ||
                  pp >= q * (b - x))) {
                parabolic = true;
                e = d;
                d = pp / q;
                const double u = x + d;
                if (u - a < tol2 || b - u < tol2) d = WithSign(tol1, xm - x);
            }
        }
        if (!parabolic) {
            // Steps into the larger part: with a = 0, b = 1 and x = 0.3, e is 0.7 and the trial
            // lies near 0.567.
            e = x >= xm ? a - x : b - x;
            d = kGoldenSection * e;
        }
        // Trials stay at least tol1 away from x.
        const double u = std::fabs(d) >= tol1 ? x + d : x + WithSign(tol1, d);
        point[0] = u;
        const double fu = Evaluate(point);
        if (fu <= fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    p[0] = x;
    // A count above maxIterations tells the caller that the tolerance was not met; the best point
    // so far is still returned.
    iterations = maxIterations + 1;
    return fx;
}
