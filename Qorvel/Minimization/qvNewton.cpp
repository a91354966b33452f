/*
 * Minimises a sum of squares by repeated linearised steps. Each round differences the residuals
 * into a Jacobian, reduces it to triangular form with plane rotations, solves for the step,
 * shortens it at the bounds and evaluates the new point. The best point seen is kept apart from
 * the moving one and is what the caller gets back. The Jacobian and rotation matrices are members
 * reused between rounds, and the factorisation overwrites the Jacobian, so it is computed afresh
 * before every solve.
 */
#include "Minimization/qvNewton.h"

#include <algorithm>
#include <cmath>

qvNewton::qvNewton(qvObjectiveFunction* objective_) : qvMinimization(objective_), iterations(0) {
    maxIterations = kMaxIterations;
    tolerance = kObjectiveTolerance;
}

qvNewton::qvNewton(const qvNewton& other) : qvMinimization(other), iterations(other.iterations) {}

qvNewton& qvNewton::operator=(const qvNewton& other) {
    qvMinimization::operator=(other);
    iterations = other.iterations;
    return *this;
}

qvNewton::~qvNewton() {}

// The rotation matrix is square in the larger of the two counts, because the Jacobian is stored
// with that many rows.
void qvNewton::Reserve(uint32_t parameters, uint32_t residuals) {
    const size_t p = std::max(parameters, residuals);
    ReserveFreeValues(parameters);
    for (std::vector<double>* v : {&residualList, &trialResiduals}) v->reserve(residuals);
    for (std::vector<double>* v : {&trialPoint, &bestValues, &lower, &upper, &delta}) v->reserve(parameters);
    work.reserve(p);
    jacobian.Reserve(size_t(parameters) * residuals);
    rotations.Reserve(p * p);
}

double qvNewton::EvaluateAt(const std::vector<double>& x, std::vector<double>& res) {
    const double extra = EvaluateResiduals(x, res);
    double sum = 0.0;
    for (double r : res) sum += r * r;
    return sum + extra;
}

// Needs residualList to hold the residuals at x, since each column is a difference against it.
void qvNewton::ComputeJacobian(const std::vector<double>& x) {
    const size_t n = x.size();
    const size_t m = residualList.size();
    // Stored with at least as many rows as columns: with fewer residuals than parameters the
    // transpose is kept. For 2 residuals and 5 parameters the matrix is 5 by 2.
    const uint32_t rows = uint32_t(std::max(m, n)), columns = uint32_t(std::min(m, n));
    if (jacobian.GetRows() != rows || jacobian.GetColumns() != columns)
        jacobian.Reshape(rows, columns, 0.0);
    trialPoint = x;
    for (size_t j = 0; j < n; ++j) {
        const double h = std::max(1e-4, 1e-4 * std::fabs(x[j]));
        trialPoint[j] = std::min(1.0, std::max(0.0, x[j] + h));
        EvaluateAt(trialPoint, trialResiduals);
        trialPoint[j] = x[j];
        const size_t count = std::min(m, trialResiduals.size());
        for (size_t i = 0; i < count; ++i) {
            const double d = (trialResiduals[i] - residualList[i]) / h;
            if (m >= n)
                jacobian(uint32_t(i), uint32_t(j)) = d;
            else
                jacobian(uint32_t(j), uint32_t(i)) = d;
        }
    }
}

// Turns a into its upper triangle R and gathers the rotations in g, so that g times the old a
// equals R. False means a zero pivot after the first, or an entry above the diagonal too large
// against its column's pivot; SolveStep tests the first pivot itself.
bool qvNewton::Factorize(qvMatrix& a, qvMatrix& g) {
    const uint32_t p = a.GetRows(), q = a.GetColumns();
    if (g.GetRows() != p || g.GetColumns() != p) g.Reshape(p, p, 0.0);
    g.SetIdentity();
    for (uint32_t k = 0; k < q; ++k) {
        for (uint32_t l = k + 1; l < p; ++l) {
            const double av = a(k, k), bv = a(l, k);
            // Both entries are zero already, and going on would divide by a zero rho.
            if (std::fabs(av) + std::fabs(bv) == 0.0) continue;
            double rho;
            // Dividing by the larger entry keeps t within 1, so the square cannot overflow. With
            // av = 3 and bv = 4, t = 0.75 and rho = 4 * 1.25 = 5, giving c = 0.6 and s = 0.8.
            if (std::fabs(bv) >= std::fabs(av)) {
                const double t = av / bv;
                rho = std::fabs(bv) * std::sqrt(t * t + 1.0);
            } else {
                const double t = bv / av;
                rho = std::fabs(av) * std::sqrt(t * t + 1.0);
            }
            const double c = av / rho, s = bv / rho;
            for (uint32_t j = 0; j < p; ++j) {
                const double gk = g(k, j), gl = g(l, j);
                g(k, j) = c * gk + s * gl;
                g(l, j) = c * gl - s * gk;
            }
            for (uint32_t j = k + 1; j < q; ++j) {
                const double ak = a(k, j), al = a(l, j);
                a(k, j) = c * ak + s * al;
                a(l, j) = c * al - s * ak;
            }
            a(k, k) = rho;
            a(l, k) = 0.0;
        }
    }
    double growth = 0.0;
    for (uint32_t i = 1; i < q; ++i) {
        if (a(i, i) == 0.0) return false;
        for (uint32_t j = 0; j < i; ++j) growth = std::max(growth, std::fabs(a(j, i) / a(i, i)));
    }
    return growth <= kMaxGrowth;
}

bool qvNewton::SolveStep(const qvMatrix& r, const qvMatrix& g, const std::vector<double>& residuals,
                         uint32_t n, std::vector<double>& y, std::vector<double>& step) {
    const uint32_t m = uint32_t(residuals.size());
    const uint32_t p = std::max(m, n);
    y.assign(p, 0.0);
    step.assign(n, -0.0);
    // Enough residuals: rotate them by g, then substitute backwards through R for the
    // least-squares step.
    if (m >= n) {
        for (uint32_t i = 0; i < p; ++i) {
            double s = 0.0;
            for (uint32_t j = 0; j < m; ++j) s += g(i, j) * residuals[j];
            y[i] = s;
        }
        for (uint32_t ii = n; ii-- > 0;) {
            if (r(ii, ii) == 0.0) return false;
            double s = y[ii];
            for (uint32_t j = ii + 1; j < n; ++j) s -= r(ii, j) * y[j];
            y[ii] = s / r(ii, ii);
            step[ii] = -y[ii];
        }
        return true;
    }
    // Fewer residuals than parameters: R belongs to the transpose, so substitute forwards through
    // its transpose, then map back with the first m rows of g. This gives the shortest step that
    // solves the linearised system.
    for (uint32_t i = 0; i < m; ++i) y[i] = residuals[i];
    for (uint32_t i = 0; i < m; ++i) {
        if (r(i, i) == 0.0) return false;
        double s = y[i];
        for (uint32_t k = 0; k < i; ++k) s -= r(k, i) * y[k];
        y[i] = s / r(i, i);
    }
    for (uint32_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (uint32_t i = 0; i < m; ++i) s += g(i, j) * y[i];
        step[j] = -s;
    }
    return true;
}

double qvNewton::MinimizeValues(std::vector<double>& x, uint32_t& status) {
    double f = EvaluateAt(x, residualList);
    double best = f;
    bestValues = x;
    // Already good enough; status keeps the zero that Minimize put there.
    if (f <= tolerance) return f;

    iterations = 0;
    uint32_t failures = 0;
    Parameters().GetFreeBounds(lower, upper);
    const uint32_t n = uint32_t(x.size());
    while (iterations < maxIterations) {
        ComputeJacobian(x);
        if (!Factorize(jacobian, rotations)) break;
        if (!SolveStep(jacobian, rotations, residualList, n, work, delta)) break;
        for (uint32_t i = 0; i < n; ++i) {
            const double t = x[i] + delta[i];
            // A step past a bound goes nine tenths of the way to it. From x = 0.5 with upper = 1,
            // a step of 0.8 becomes 0.45, so x lands on 0.95 and stays inside.
            if (t > upper[i]) delta[i] = (upper[i] - x[i]) * 0.9;
            if (t < lower[i]) delta[i] = (lower[i] - x[i]) * 0.9;
        }
        for (uint32_t i = 0; i < n; ++i) x[i] += delta[i];
        f = EvaluateAt(x, residualList);
        if (f < best) {
            best = f;
            bestValues = x;
            // An improvement forgives one earlier failure instead of clearing them all: worse,
            // worse, better, worse, worse counts 1, 2, 1, 2, 3 and stops. A value that is not a
            // number counts as a failure too, and the next round still starts from the worse
            // point.
            if (failures > 0) --failures;
        } else if (++failures >= 3) {
            break;
        }
        ++iterations;
        if (f <= tolerance) break;
    }
    x = bestValues;
    status = iterations;
    return best;
}
