// The function a minimiser works on: residuals of a parameter vector, their
// sum of squares and its gradient.
#pragma once

#include <cstdint>
#include <vector>

#include "Minimization/qvParameterVector.h"

class qvObjectiveFunction {
public:
    // derivativeMode values.
    static constexpr uint32_t kNumericDerivatives = 0;
    static constexpr uint32_t kAnalyticDerivatives = 3;

    qvObjectiveFunction();
    qvObjectiveFunction(const qvObjectiveFunction& other);
    qvObjectiveFunction& operator=(const qvObjectiveFunction& other);
    virtual ~qvObjectiveFunction();

    // Sum of the squares of the residuals for the vector's current values.
    virtual double SumOfSquares(const qvParameterVector& parameters);
    // Replaces the contents of `residuals` with the residuals for the vector's
    // current values; returns an extra term
    // that minimisers add to the clamping penalty (0 when there is none).
    virtual double Residuals(const qvParameterVector& parameters,
                             std::vector<double>& residuals) = 0;
    // Workers that may compute residuals at the same time for a minimiser's
    // difference Jacobian: 1 (the default) means the minimiser's thread only.
    virtual uint32_t ResidualWorkers() const { return 1; }
    // The residuals as Residuals gives them for the vector being minimised
    // with these free values (in its order), computed by worker 1 ..
    // ResidualWorkers() - 1 on a thread of its own and on state of its own;
    // reports no progress.
    virtual double WorkerResiduals(uint32_t worker, const std::vector<double>& freeValues,
                                   std::vector<double>& residuals);

    // Derivatives of SumOfSquares; one entry per free parameter when skipFixed,
    // else one per parameter (0 for fixed ones). True when the final try took a
    // backward step.
    virtual bool Gradient(qvParameterVector& parameters, std::vector<double>& gradient,
                          bool skipFixed);
    // Supplied by subclasses that select analytic derivatives.
    virtual bool AnalyticGradient(qvParameterVector& parameters, std::vector<double>& gradient,
                                  bool skipFixed);

    uint32_t derivativeMode;
    uint32_t derivativeTries;

protected:
    // Residual workspace reused by SumOfSquares.
    std::vector<double> residuals;

private:
    bool NumericGradient(qvParameterVector& parameters, std::vector<double>& gradient,
                         bool skipFixed);
    // Free bounds read by the numeric gradient.
    std::vector<double> lowerScratch;
    std::vector<double> upperScratch;
};
