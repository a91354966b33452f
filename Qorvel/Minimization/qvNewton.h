// Gauss-Newton least-squares minimiser for small problems (a few residuals,
// a few values): forward-difference Jacobian with trial values clamped to
// [0, 1], QR factorisation by Givens rotations, and steps shortened to stay
// inside the values' bounds. Fewer residuals than values take the
// minimum-norm step. Working storage is kept between minimisations, so a
// minimisation of the same size allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "Minimization/qvMinimization.h"
#include "PointInversion/qvMatrix.h"

class qvNewton : public qvMinimization {
public:
    static constexpr uint32_t kMaxIterations = 50;
    static constexpr double kObjectiveTolerance = 1e-6;
    // A factorisation whose off-diagonal ratio exceeds this ends the iteration.
    static constexpr double kMaxGrowth = 10000.0;

    explicit qvNewton(qvObjectiveFunction* objective);
    qvNewton(const qvNewton& other);
    qvNewton& operator=(const qvNewton& other);
    ~qvNewton() override;

    // Leaves the best values found in `values`; `status` gets the number of
    // iterations (untouched when the start already meets the tolerance).
    double MinimizeValues(std::vector<double>& values, uint32_t& status) override;
    // Storage for up to `parameters` free values and `residuals` residuals,
    // so that minimising within those sizes allocates nothing.
    void Reserve(uint32_t parameters, uint32_t residuals);

    // Iterations of the last minimisation.
    uint32_t iterations;

    // The pieces of one step, public for checking them on known matrices.
    // QR of the p x q matrix `a` in place: `g` becomes the p x p rotation
    // product with g * a0 = a. False on a zero pivot or a growth above
    // kMaxGrowth.
    static bool Factorize(qvMatrix& a, qvMatrix& g);
    // The step for residuals r from a factorisation made of the Jacobian
    // (m >= n: least squares; m < n: the factorised transpose, minimum-norm
    // step). `work` is scratch of max(m, n) values. False on a zero pivot.
    static bool SolveStep(const qvMatrix& r, const qvMatrix& g, const std::vector<double>& residuals,
                          uint32_t n, std::vector<double>& work, std::vector<double>& delta);

private:
    // Sum of squares (with the vector's clamping penalty) at x; fills `res`.
    double EvaluateAt(const std::vector<double>& x, std::vector<double>& res);
    void ComputeJacobian(const std::vector<double>& x);

    std::vector<double> residualList;
    std::vector<double> trialResiduals;
    std::vector<double> trialPoint;
    std::vector<double> bestValues;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<double> delta;
    std::vector<double> work;
    qvMatrix jacobian;
    qvMatrix rotations;
};
