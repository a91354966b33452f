/*
 * Runs a derived minimiser over the free values of a parameter vector and gives it helpers that
 * evaluate the objective at trial points. Minimize binds the vector, copies its free values out,
 * hands them to MinimizeValues and writes the result back. Each helper first writes its trial
 * point into that same bound vector, so the vector keeps changing throughout a run.
 */
#include "Minimization/qvMinimization.h"

#include <cfloat>

#include "Utilities/qvException.h"

qvMinimization::qvMinimization(qvObjectiveFunction* objective_)
    : maxIterations(200),
      epsilon(DBL_EPSILON),
      tolerance(1e-6),
      objective(objective_),
      parameters(nullptr) {}

// The copy starts unbound with an empty working list, even when the source is in the middle of a
// run.
qvMinimization::qvMinimization(const qvMinimization& other)
    : maxIterations(other.maxIterations),
      epsilon(other.epsilon),
      tolerance(other.tolerance),
      objective(other.objective),
      parameters(nullptr) {}

// The binding and the working list are left as they are, because they belong to the target's own
// run and not to its settings.
qvMinimization& qvMinimization::operator=(const qvMinimization& other) {
    maxIterations = other.maxIterations;
    epsilon = other.epsilon;
    tolerance = other.tolerance;
    objective = other.objective;
    return *this;
}

qvMinimization::~qvMinimization() {}

double qvMinimization::Minimize(qvParameterVector& vector, uint32_t& iterations) {
    iterations = 0;
    if (objective == nullptr) return -1.0;

    // `parameters` points at the vector only while the minimisation runs, also
    // when the objective raises.
    struct Binding {
        // A reference to the member, so the destructor clears the member itself on a normal return
        // and on an exception.
        qvParameterVector*& slot;
        ~Binding() { slot = nullptr; }
    } binding{parameters};
    parameters = &vector;

    // The free values live in a member, so that a minimiser run again and
    // again on vectors of one size allocates nothing.
    vector.GetFreeValues(freeValues);
    const double result = MinimizeValues(freeValues, iterations);
    // The vector still holds the last point evaluated, which need not be the best one. If
    // MinimizeValues throws, this write is skipped and that last point stays.
    vector.SetFreeValues(freeValues);
    return result;
}

double qvMinimization::Minimize(qvParameterVector& vector) {
    uint32_t iterations = 0;
    return Minimize(vector, iterations);
}

qvParameterVector& qvMinimization::Parameters() const {
    if (parameters == nullptr)
        throw qvInvalidOperationException("No parameter vector is being minimised", QV_HERE);
    return *parameters;
}

double qvMinimization::Evaluate(const std::vector<double>& values) {
    qvParameterVector& p = Parameters();
    const double penalty = p.SetFreeValues(values);
    return objective->SumOfSquares(p) + penalty;
}

double qvMinimization::EvaluateResiduals(const std::vector<double>& values,
                                         std::vector<double>& residuals) {
    qvParameterVector& p = Parameters();
    const double penalty = p.SetFreeValues(values);
    return objective->Residuals(p, residuals) + penalty;
}

bool qvMinimization::EvaluateGradient(const std::vector<double>& values,
                                      std::vector<double>& gradient) {
    qvParameterVector& p = Parameters();
    p.SetFreeValues(values);
    const bool backward = objective->Gradient(p, gradient, true);
    if (gradient.size() != p.GetFreeCount())
        throw qvInvalidOperationException("Gradient length differs from the free parameter count",
                                          QV_HERE);
    return backward;
}
