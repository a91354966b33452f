#include "Minimization/qvLevenbergMarquardt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <thread>

#include "Minimization/qvSolveLinearSystem.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {
constexpr double kHuge = 1.7976931348623156e306;
constexpr double kSmall = 2.2250738585072014e-306;

// to = from. The lists of a minimisation keep their sizes from one
// evaluation to the next, and are then copied value by value in place.
void CopyValues(const std::vector<double>& from, std::vector<double>& to) {
    const size_t n = from.size();
    if (to.size() != n) {
        to = from;
        return;
    }
    const double* source = from.data();
    double* target = to.data();
    for (size_t k = 0; k < n; ++k) target[k] = source[k];
}
}  // namespace

qvLevenbergMarquardt::qvLevenbergMarquardt(qvObjectiveFunction* objective_)
    : qvMinimization(objective_),
      relativeTolerance(0.0005),
      initialDamping(0.001),
      differenceStep(0.001),
      restart(true),
      residualCount(0),
      iteration(0),
      parameterCount(0),
      solveFailed(false) {
    maxIterations = 100;
}

qvLevenbergMarquardt::qvLevenbergMarquardt(const qvLevenbergMarquardt& other) = default;
qvLevenbergMarquardt& qvLevenbergMarquardt::operator=(const qvLevenbergMarquardt& other) = default;
qvLevenbergMarquardt::~qvLevenbergMarquardt() {}

void qvLevenbergMarquardt::Rebuild(size_t n, size_t m) {
    parameterCount = static_cast<int32_t>(n);
    residualCount = static_cast<int32_t>(m);
    savedResiduals.assign(m, 0.0);
    jacobian.assign(n, std::vector<double>(m, 0.0));
    evaluationPoint.assign(n, 0.0);
    alpha.assign(n, std::vector<double>(n, 0.0));
    damped.assign(n, std::vector<double>(n, 0.0));
    beta.assign(n, 0.0);
    delta.assign(n, 0.0);
    current.assign(n, 0.0);
    trial.assign(n, 0.0);
}

void qvLevenbergMarquardt::CheckResidualCount() const {
    if (residualList.size() != static_cast<size_t>(residualCount))
        throw qvInvalidOperationException("Residual count changed during minimization", QV_HERE);
}

double qvLevenbergMarquardt::EvaluateTrial() {
    const size_t n = current.size();
    for (size_t i = 0; i < n; ++i) {
        trial[i] = current[i] + delta[i];
        if (trial[i] > upper[i]) {
            trial[i] = current[i] + 0.9 * (upper[i] - current[i]);
            delta[i] = trial[i] - current[i];
        }
        if (lower[i] > trial[i]) {
            trial[i] = current[i] - 0.9 * (current[i] - lower[i]);
            delta[i] = trial[i] - current[i];
        }
    }
    CopyValues(trial, evaluationPoint);
    EvaluateResiduals(evaluationPoint, residualList);
    CheckResidualCount();
    CopyValues(residualList, savedResiduals);
    double sum = 0.0;
    for (double r : residualList) sum += r * r;
    return sum;
}

void qvLevenbergMarquardt::ParallelJacobian(size_t workers) {
    const size_t n = current.size();
    const size_t m = savedResiduals.size();
    // Column i goes to worker i mod workers; the minimiser's thread is worker
    // 0 and reports the progress. Each column is stored as its residuals and
    // differenced afterwards, so the result equals the serial one.
    std::atomic<bool> stop(false);
    std::vector<std::exception_ptr> failures(workers);
    auto step = [&](size_t i) {
        return std::fabs(current[i] - lower[i]) < std::fabs(upper[i] - current[i]) ? differenceStep
                                                                                   : -differenceStep;
    };
    auto run = [&](size_t w) {
        try {
            std::vector<double> point = current;
            for (size_t i = w; i < n && !stop.load(); i += workers) {
                point[i] = current[i] + step(i);
                if (w == 0) {
                    EvaluateResiduals(point, jacobian[i]);
                } else {
                    objective->WorkerResiduals(static_cast<uint32_t>(w), point, jacobian[i]);
                }
                point[i] = current[i];
                if (jacobian[i].size() != m) {
                    throw qvInvalidOperationException("Residual count changed during minimization", QV_HERE);
                }
            }
        } catch (...) {
            failures[w] = std::current_exception();
            stop.store(true);
        }
    };
    auto runAll = [&](const std::function<void(size_t)>& task) {
        std::vector<std::thread> threads;
        for (size_t w = 1; w < workers; ++w) threads.emplace_back(task, w);
        task(0);
        for (std::thread& t : threads) t.join();
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
    };
    runAll(run);
    // The differences, then each row of the curvature matrix and gradient
    // summed over the residuals in their order, as the serial loop sums them.
    std::vector<char> columnFinite(n, 1);
    runAll([&](size_t w) {
        for (size_t i = w; i < n; i += workers) {
            const double h = step(i);
            double* ji = jacobian[i].data();
            const double* saved = savedResiduals.data();
            for (size_t k = 0; k < m; ++k) ji[k] = (ji[k] - saved[k]) / h;
            columnFinite[i] = CollectNonZero(jacobian[i], nonZero[i]) ? 1 : 0;
        }
    });
    bool finite = ResidualsFinite();
    for (size_t i = 0; i < n && finite; ++i) finite = columnFinite[i] != 0;
    runAll([&](size_t w) {
        for (size_t i = w; i < n; i += workers) {
            const double* ji = jacobian[i].data();
            const uint32_t* nz = nonZero[i].data();
            const size_t count = nonZero[i].size();
            const double* saved = savedResiduals.data();
            double* row = alpha[i].data();
            for (size_t j = 0; j <= i; ++j) {
                const double* jj = jacobian[j].data();
                double sum = 0.0;
                if (finite) {
                    for (size_t q = 0; q < count; ++q) sum += ji[nz[q]] * jj[nz[q]];
                } else {
                    for (size_t k = 0; k < m; ++k) sum += ji[k] * jj[k];
                }
                row[j] = sum;
            }
            double b = 0.0;
            if (finite) {
                for (size_t q = 0; q < count; ++q) b -= ji[nz[q]] * saved[nz[q]];
            } else {
                for (size_t k = 0; k < m; ++k) b -= ji[k] * saved[k];
            }
            beta[i] = b;
        }
    });
}

// The sums of the curvature matrix and the gradient skip the entries of a
// column that are exactly zero: their products are zeros, and adding a zero
// to a sum that starts at +0 never changes it (no sum here becomes -0), so
// the result is the full sum bit for bit. Fits whose parameters each move a
// few residuals (grid nodes) have mostly zero columns. With a value that is
// not finite a zero product could be NaN, and the full sums are taken.
bool qvLevenbergMarquardt::CollectNonZero(const std::vector<double>& column, std::vector<uint32_t>& indices) {
    indices.clear();
    if (column.size() > UINT32_MAX) return false;
    bool finite = true;
    const double* values = column.data();
    const size_t m = column.size();
    for (size_t k = 0; k < m; ++k) {
        if (values[k] != 0.0) {
            indices.push_back(static_cast<uint32_t>(k));
            if (!std::isfinite(values[k])) finite = false;
        }
    }
    return finite;
}

bool qvLevenbergMarquardt::ResidualsFinite() const {
    for (double r : savedResiduals)
        if (!std::isfinite(r)) return false;
    return true;
}

void qvLevenbergMarquardt::NormalEquations() {
    const size_t n = current.size();
    const size_t m = savedResiduals.size();
    for (size_t i = 0; i < n; ++i) {
        beta[i] = 0.0;
        for (size_t j = 0; j < n; ++j) alpha[i][j] = 0.0;
    }
    // Small Jacobians stay on this thread: starting workers would cost more
    // than they save (the result is the same either way).
    const size_t workers = n * m < 65536 ? 1 : std::min<size_t>(objective->ResidualWorkers(), n);
    if (nonZero.size() != n) nonZero.resize(n);
    if (workers > 1) ParallelJacobian(workers);
    // Once a value that is not finite has turned up, the rows take the full
    // sums (see CollectNonZero).
    bool finite = workers <= 1 && ResidualsFinite();
    // The point of column i is the current one with parameter i stepped:
    // the step of the column before is taken back first.
    if (workers <= 1) CopyValues(current, evaluationPoint);
    for (size_t i = 0; i < n && workers <= 1; ++i) {
        const double h = std::fabs(current[i] - lower[i]) < std::fabs(upper[i] - current[i])
                             ? differenceStep
                             : -differenceStep;
        if (i > 0) evaluationPoint[i - 1] = current[i - 1];
        evaluationPoint[i] = current[i] + h;
        EvaluateResiduals(evaluationPoint, residualList);
        CheckResidualCount();
        double* ji = jacobian[i].data();
        const double* residuals = residualList.data();
        const double* saved = savedResiduals.data();
        for (size_t k = 0; k < m; ++k) ji[k] = (residuals[k] - saved[k]) / h;
        if (finite) finite = CollectNonZero(jacobian[i], nonZero[i]);
        if (finite) {
            const uint32_t* nz = nonZero[i].data();
            const size_t count = nonZero[i].size();
            double* row = alpha[i].data();
            for (size_t j = 0; j <= i; ++j) {
                const double* jj = jacobian[j].data();
                double sum = row[j];
                for (size_t t = 0; t < count; ++t) sum += ji[nz[t]] * jj[nz[t]];
                row[j] = sum;
            }
            double b = beta[i];
            for (size_t t = 0; t < count; ++t) b -= ji[nz[t]] * saved[nz[t]];
            beta[i] = b;
            continue;
        }
        for (size_t k = 0; k < m; ++k) {
            for (size_t j = 0; j <= i; ++j) alpha[i][j] += jacobian[i][k] * jacobian[j][k];
            beta[i] -= jacobian[i][k] * savedResiduals[k];
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(beta[i]) < kSmall) alpha[i][i] = 1.0;
        if (std::fabs(beta[i]) > kHuge) {
            beta[i] = beta[i] > 0.0 ? 9.0 * current[i] : -0.9 * current[i];
            for (size_t j = 0; j < n; ++j) alpha[i][j] = 0.0;
            alpha[i][i] = -1.0;
        }
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j) alpha[j][i] = alpha[i][j];
}

double qvLevenbergMarquardt::MinimizeValues(std::vector<double>& x, uint32_t& iterations) {
    iteration = 0;
    solveFailed = false;
    CopyValues(x, evaluationPoint);
    EvaluateResiduals(evaluationPoint, residualList);
    const size_t n = x.size();
    if (static_cast<size_t>(parameterCount) != n ||
        static_cast<size_t>(residualCount) != residualList.size())
        Rebuild(n, residualList.size());
    Parameters().GetFreeBounds(lower, upper);

    double fprev = kHuge;
    double f = kHuge;
    double a = 0.1;  // average of rejections
    double b = 1.0;  // average of acceptances
    double fx = kHuge;  // the objective value that belongs to x
    bool firstPass = true;

    try {
        for (;;) {
            // Start of a pass from the best point so far.
            CopyValues(x, current);
            for (size_t i = 0; i < n; ++i) delta[i] = 0.0;
            f = EvaluateTrial();
            if (firstPass) fx = f;
            firstPass = false;
            double lambda = initialDamping;
            NormalEquations();

            bool passOver = false;
            while (!passOver) {
                ++iteration;
                if (iteration >= maxIterations) break;
                const double fold = f;
                for (;;) {
                    for (size_t i = 0; i < n; ++i) {
                        delta[i] = beta[i];
                        for (size_t j = 0; j < n; ++j) damped[i][j] = alpha[i][j];
                        damped[i][i] = alpha[i][i] == -1.0 ? 1.0 : alpha[i][i] * (1.0 + lambda);
                    }
                    if (!qvSolveLinearSystem(damped, delta, solveScale, solvePivot)) {
                        f = fold;
                        throw kLinearSolveFailed;
                    }
                    const double ft = EvaluateTrial();
                    a *= 0.8;
                    b *= 0.8;
                    // A trial whose value is not a number is no improvement.
                    if (ft > fold || std::isnan(ft)) {
                        double s1 = 0.0, s2 = 0.0, s3 = 0.0;
                        for (size_t i = 0; i < n; ++i) {
                            s1 += delta[i] * delta[i] * alpha[i][i];
                            s2 += 4.0 * beta[i] * beta[i] / alpha[i][i];
                            s3 += 2.0 * delta[i] * beta[i];
                        }
                        a += 0.2;
                        lambda *= 2.0 * std::pow(10.0, 1.0 - s3 / std::sqrt(s2 * s1));
                        ++iteration;
                        if (iteration >= maxIterations) {
                            f = fold;
                            passOver = true;
                            break;
                        }
                        continue;
                    }
                    f = ft;
                    CopyValues(trial, current);
                    b += 0.2;
                    if (std::fabs(ft - fold) <= relativeTolerance * std::fabs(ft) ||
                        std::fabs(ft) < tolerance) {
                        passOver = true;
                        break;
                    }
                    double q = 0.0;
                    for (size_t i = 0; i < n; ++i) {
                        q += -2.0 * beta[i] * delta[i];
                        for (size_t j = 0; j < n; ++j) q += alpha[i][j] * delta[i] * delta[j];
                    }
                    double rho = q / (ft - fold);
                    if (std::fabs(rho) > 1.0) rho = 1.0 / rho;
                    lambda *= std::pow(b / a, -rho);
                    NormalEquations();
                    break;
                }
            }

            // End of a pass.
            CopyValues(current, evaluationPoint);
            if (std::fabs(fprev) > std::fabs(f)) {
                CopyValues(current, x);
                fx = f;
            }
            if (std::fabs(f) <= tolerance || fprev - f <= relativeTolerance * std::fabs(f) ||
                iteration >= maxIterations || !restart)
                break;
            fprev = f;
        }
    } catch (qvLevenbergMarquardtErr) {
        // The damped normal equations have an all-zero row. Stop, but keep the
        // best point reached, so that the value returned belongs to it.
        solveFailed = true;
        qvLogger::Log(2, "Levenberg-Marquardt minimization stopped at iteration " +
                             std::to_string(iteration) +
                             ": the damped normal equations could not be solved");
        evaluationPoint = current;
        if (std::fabs(fprev) > std::fabs(f))
            x = current;
        else
            f = fx;
    }
    iterations = iteration;
    return f;
}
