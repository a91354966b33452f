/*
 * Lowers an objective by passes of one-dimensional searches, starting at the caller's point and
 * updating it in place. MinimizeValues hands directions to LineMinimize, which stores origin and
 * direction in members, brackets a minimum with BracketMinimum and narrows it with BrentMinimize.
 * Both reach the objective through EvaluateAlongLine, which reads those members, so they must be
 * set before either runs. After a pass, the overall move may replace the direction that gave the
 * largest drop.
 */
#include "Minimization/qvPowell.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "PointInversion/qvMatrix.h"

namespace {

constexpr double kPowellGold = 1.618034;
constexpr double kPowellGlimit = 100.0;
constexpr double kPowellTiny = 1e-20;
constexpr double kPowellCGold = 0.381966;
constexpr double kPowellZeps = 1e-10;
constexpr double kPowellLineTolerance = 2e-4;

// Gives the magnitude of a the sign of b; a zero b counts as positive, so the result is never zero
// unless a is.
double qvPowellSign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

}  // namespace

qvPowell::qvPowell(qvObjectiveFunction* objective)
    : qvMinimization(objective), lineDimension(0) {
    maxIterations = 100;
    tolerance = 1e-6;
}

qvPowell::~qvPowell() = default;

double qvPowell::MinimizeValues(std::vector<double>& p, uint32_t& status) {
    const size_t n = p.size();
    std::vector<std::vector<double>> directions(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) directions[i][i] = 1.0;
    lineDimension = static_cast<uint32_t>(n);
    // The line buffers take their size here because EvaluateAlongLine writes linePoint by index up
    // to lineDimension.
    lineOrigin.assign(n, 0.0);
    lineDirection.assign(n, 0.0);
    linePoint.assign(n, 0.0);
    std::vector<double> pt = p;
    std::vector<double> ptt(n);
    std::vector<double> xit(n);
    std::vector<double> xi(n);
    double fret = Evaluate(p);
    status = 0;
    if (maxIterations == 0) return fret;
    for (;;) {
        const double fp = fret;
        size_t ibig = 0;
        double del = 0.0;
        for (size_t i = 0; i < n; ++i) {
            xi = directions[i];
            const double fptt = fret;
            LineMinimize(p, xi, fret);
            if (fptt - fret > del) {
                del = fptt - fret;
                ibig = i;
            }
        }
        // The test is relative: fp = 10 and fret = 9.999999 give 2e-6 against a limit near 2e-5,
        // so the search stops. Using <= lets a pass that stays at exactly zero count as converged.
        if (2.0 * std::fabs(fp - fret) <= tolerance * (std::fabs(fp) + std::fabs(fret))) {
            return fret;
        }
        for (size_t j = 0; j < n; ++j) {
            // Extrapolates the whole move of the pass once more beyond p. pt may be overwritten
            // only after both ptt[j] and xit[j] have used it.
            ptt[j] = 2.0 * p[j] - pt[j];
            xit[j] = p[j] - pt[j];
            pt[j] = p[j];
        }
        const double fptt = Evaluate(ptt);
        if (fptt < fp) {
            // A negative t accepts the average direction: the gain of the pass did not come mainly
            // from one direction, and the function is not already near a minimum along the average
            // one.
            const double t = 2.0 * (fp - 2.0 * fret + fptt) * (fp - fret - del) * (fp - fret - del) -
                             del * (fp - fptt) * (fp - fptt);
            if (t < 0.0) {
                LineMinimize(p, xit, fret);
                // Dropping the direction of the largest drop helps keep the set from becoming
                // linearly dependent. LineMinimize has already scaled xit to the step it took.
                if (n > 0) directions[ibig] = xit;
            }
        }
        ++status;
        if (status >= maxIterations) return fret;
    }
}

void qvPowell::LineMinimize(std::vector<double>& p, std::vector<double>& xi, double& fret) {
    lineOrigin = p;
    lineDirection = xi;
    double a = 0.0, b = 1.0, c = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
    BracketMinimum(a, b, c, fa, fb, fc);
    double xmin = 0.0;
    fret = BrentMinimize(a, b, c, kPowellLineTolerance, xmin);
    for (size_t j = 0; j < p.size(); ++j) {
        xi[j] *= xmin;
        p[j] += xi[j];
    }
}

double qvPowell::EvaluateAlongLine(double x) {
    for (uint32_t j = 0; j < lineDimension; ++j) linePoint[j] = lineOrigin[j] + x * lineDirection[j];
    return Evaluate(linePoint);
}

void qvPowell::BracketMinimum(double& ax, double& bx, double& cx, double& fa, double& fb,
                              double& fc) {
    fa = EvaluateAlongLine(ax);
    fb = EvaluateAlongLine(bx);
    // Orders the pair so that a to b runs downhill; the bracket may therefore extend towards
    // negative x.
    if (fb > fa) {
        std::swap(ax, bx);
        std::swap(fa, fb);
    }
    cx = bx + kPowellGold * (bx - ax);
    fc = EvaluateAlongLine(cx);
    while (fb > fc) {
        const double r = (bx - ax) * (fb - fc);
        const double q = (bx - cx) * (fb - fa);
        // The floor of 1e-20 keeps the division finite when the three points lie on a straight
        // line, and the sign of q - r is kept.
        const double denominator = 2.0 * qvPowellSign(std::max(std::fabs(q - r), kPowellTiny), q - r);
        double u = bx - ((bx - cx) * q - (bx - ax) * r) / denominator;
        const double ulim = bx + kPowellGlimit * (cx - bx);
        double fu = 0.0;
        // The parabola's minimum lies strictly between b and c. A value below fc makes b, u, c the
        // bracket; one above fb makes it a, b, u.
        if ((bx - u) * (u - cx) > 0.0) {
            fu = EvaluateAlongLine(u);
            if (fu < fc) {
                ax = bx;
                bx = u;
                fa = fb;
                fb = fu;
                return;
            } else if (fu > fb) {
                cx = u;
                fc = fu;
                return;
            }
            u = cx + kPowellGold * (cx - bx);
            fu = EvaluateAlongLine(u);
        } else if ((cx - u) * (u - ulim) > 0.0) {
            fu = EvaluateAlongLine(u);
            if (fu < fc) {
                bx = cx;
                cx = u;
                u = cx + kPowellGold * (cx - bx);
                fb = fc;
                fc = fu;
                fu = EvaluateAlongLine(u);
            }
        } else if ((u - ulim) * (ulim - cx) >= 0.0) {
            u = ulim;
            fu = EvaluateAlongLine(u);
        } else {
            u = cx + kPowellGold * (cx - bx);
            fu = EvaluateAlongLine(u);
        }
        // Drops the oldest point, so the triple keeps moving downhill until fc is no longer below
        // fb.
        ax = bx;
        bx = cx;
        cx = u;
        fa = fb;
        fb = fc;
        fc = fu;
    }
}

double qvPowell::BrentMinimize(double ax, double bx, double cx, double tol, double& xmin) {
    // The bracket may arrive in falling order, while the interval tests below need a < b.
    double a = ax < cx ? ax : cx;
    double b = ax > cx ? ax : cx;
    double x = bx, w = bx, v = bx;
    double fx = EvaluateAlongLine(x);
    double fw = fx, fv = fx;
    double d = 0.0, e = 0.0;
    // The pass limit also caps this loop; when it runs out, the best x so far is returned.
    for (uint32_t iter = 0; iter < maxIterations; ++iter) {
        const double xm = 0.5 * (a + b);
        const double tol1 = tol * std::fabs(x) + kPowellZeps;
        const double tol2 = 2.0 * tol1;
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) break;
        if (std::fabs(e) > tol1) {
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) p = -p;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            // Falls back to a golden section step unless the parabolic step is shorter than half
            // the step before last and lands strictly inside the interval.
            if (std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x)) {
                e = x >= xm ? a - x : b - x;
                d = kPowellCGold * e;
            } else {
                d = p / q;
                const double u = x + d;
                if (u - a < tol2 || b - u < tol2) d = qvPowellSign(tol1, xm - x);
            }
        } else {
            e = x >= xm ? a - x : b - x;
            d = kPowellCGold * e;
        }
        // Moves at least tol1 away from x, since closer points would differ by little more than
        // rounding noise.
        const double u = std::fabs(d) >= tol1 ? x + d : x + qvPowellSign(tol1, d);
        const double fu = EvaluateAlongLine(u);
        if (fu <= fx) {
            if (u >= x) a = x; else b = x;
            v = w; w = x; x = u;
            fv = fw; fw = fx; fx = fu;
        } else {
            if (u < x) a = u; else b = u;
            if (fu <= fw || w == x) {
                v = w; w = u;
                fv = fw; fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    xmin = x;
    return fx;
}
