// Base of the minimisers: the objective, the limits, and the evaluation
// helpers that work on the free values of the vector being minimised.
#pragma once

#include <cstdint>
#include <vector>

#include "Minimization/qvObjectiveFunction.h"
#include "Minimization/qvParameterVector.h"

class qvMinimization {
public:
    explicit qvMinimization(qvObjectiveFunction* objective);
    // A copy minimises the same objective with the same settings; give it its
    // own objective with SetObjective when it runs on another thread.
    qvMinimization(const qvMinimization& other);
    qvMinimization& operator=(const qvMinimization& other);
    virtual ~qvMinimization();

    // Minimises over the free values of `parameters` and writes the result back.
    // Returns the final objective value, or -1.0 without an objective.
    double Minimize(qvParameterVector& parameters, uint32_t& iterations);
    double Minimize(qvParameterVector& parameters);

    // Minimises over the free values in `values` (in and out).
    virtual double MinimizeValues(std::vector<double>& values, uint32_t& iterations) = 0;

    qvObjectiveFunction* GetObjective() const { return objective; }
    void SetObjective(qvObjectiveFunction* newObjective) { objective = newObjective; }

    uint32_t maxIterations;
    double epsilon;
    double tolerance;

protected:
    // Sum of squares plus the clamping penalty at the given free values.
    double Evaluate(const std::vector<double>& values);
    // Residuals at the given free values; returns the objective's extra term
    // plus the clamping penalty.
    double EvaluateResiduals(const std::vector<double>& values, std::vector<double>& residuals);
    // Gradient (free parameters only) at the given free values.
    bool EvaluateGradient(const std::vector<double>& values, std::vector<double>& gradient);
    // The vector being minimised; raises when called outside Minimize.
    qvParameterVector& Parameters() const;
    // Room for `count` free values.
    void ReserveFreeValues(uint32_t count) { freeValues.reserve(count); }

    qvObjectiveFunction* objective;
    qvParameterVector* parameters;

private:
    // The free values being minimised during Minimize.
    std::vector<double> freeValues;
};
