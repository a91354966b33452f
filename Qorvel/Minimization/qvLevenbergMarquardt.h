// Levenberg-Marquardt minimiser of a sum of squared residuals, with a
// forward-difference Jacobian, a bound pull-back of trial points, adaptive
// damping and restarting passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Minimization/qvMinimization.h"

class qvLevenbergMarquardt : public qvMinimization {
public:
    // Signals a failed linear solve inside MinimizeValues; never leaves it.
    enum qvLevenbergMarquardtErr { kLinearSolveFailed = 1 };

    explicit qvLevenbergMarquardt(qvObjectiveFunction* objective);
    qvLevenbergMarquardt(const qvLevenbergMarquardt& other);
    qvLevenbergMarquardt& operator=(const qvLevenbergMarquardt& other);
    ~qvLevenbergMarquardt() override;

    double MinimizeValues(std::vector<double>& values, uint32_t& iterations) override;

    // True when the last minimisation stopped because the damped normal
    // equations could not be solved, rather than by converging.
    bool LinearSolveFailed() const { return solveFailed; }

    double relativeTolerance;
    double initialDamping;
    double differenceStep;
    bool restart;

private:
    void Rebuild(size_t n, size_t m);
    // Sum of squares at xc + delta after the bound pull-back (which may
    // shorten delta); keeps the residuals.
    double EvaluateTrial();
    // Jacobian, curvature matrix and gradient at xc with their guards.
    void NormalEquations();
    // The Jacobian columns on the objective's residual workers, then the
    // curvature matrix and gradient in the serial order.
    void ParallelJacobian(size_t workers);
    void CheckResidualCount() const;
    // The indices of a Jacobian column's non-zero entries; false when one of
    // them is not finite.
    static bool CollectNonZero(const std::vector<double>& column, std::vector<uint32_t>& indices);
    bool ResidualsFinite() const;

    int32_t residualCount;
    std::vector<double> savedResiduals;
    std::vector<double> residualList;
    std::vector<std::vector<double>> jacobian;
    // Per Jacobian column, the indices of its non-zero entries.
    std::vector<std::vector<uint32_t>> nonZero;
    uint32_t iteration;
    int32_t parameterCount;
    std::vector<double> evaluationPoint;
    std::vector<std::vector<double>> alpha;
    std::vector<std::vector<double>> damped;
    std::vector<double> beta;
    std::vector<double> delta;
    std::vector<double> current;
    std::vector<double> trial;
    std::vector<double> lower;
    std::vector<double> upper;
    // Work lists of the linear solve.
    std::vector<double> solveScale;
    std::vector<size_t> solvePivot;
    bool solveFailed;
};
