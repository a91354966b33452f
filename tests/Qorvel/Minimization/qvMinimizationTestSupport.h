#pragma once

#include <functional>
#include <vector>

#include "Minimization/qvObjectiveFunction.h"

// An objective whose residuals are given by a function of the parameter values.
class LambdaObjective : public qvObjectiveFunction {
public:
    using Fn = std::function<void(const std::vector<double>&, std::vector<double>&)>;
    explicit LambdaObjective(Fn f) : fn(std::move(f)) {}
    double Residuals(const qvParameterVector& p, std::vector<double>& r) override {
        p.GetValues(values);
        r.clear();
        fn(values, r);
        ++calls;
        return 0.0;
    }
    Fn fn;
    std::vector<double> values;
    int calls = 0;
};

// Residual p[0] - target.
inline LambdaObjective::Fn Offset(double target) {
    return [target](const std::vector<double>& v, std::vector<double>& r) {
        r.push_back(v[0] - target);
    };
}
