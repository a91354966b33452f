// Quasi-Newton minimiser with the Broyden-Fletcher-Goldfarb-Shanno update of
// the inverse Hessian, a bound-aware step limit and restarting passes.
#pragma once

#include <cstdint>
#include <vector>

#include "Minimization/qvMinimization.h"

class qvBFGS : public qvMinimization {
public:
    explicit qvBFGS(qvObjectiveFunction* objective);
    qvBFGS(const qvBFGS& other);
    qvBFGS& operator=(const qvBFGS& other);
    ~qvBFGS() override;

    double MinimizeValues(std::vector<double>& values, uint32_t& iterations) override;

    // Shortens `step` along `direction` so the step stays inside the bounds;
    // coordinates without room are dropped from the direction.
    void LimitStepToBounds(double& step, std::vector<double>& direction,
                           const std::vector<double>& point, const std::vector<double>& lower,
                           const std::vector<double>& upper);
    // Searches along `direction` from `start` (value `startValue`, slope
    // `slope`), beginning with `initialStep`; leaves the last point evaluated
    // in `newPoint` and returns its value.
    double LineSearch(const std::vector<double>& start, double startValue,
                      const std::vector<double>& direction, std::vector<double>& newPoint,
                      double slope, double initialStep);

    double boundFactor;
    uint32_t freeCount;

private:
    double ValueAt(const std::vector<double>& start, const std::vector<double>& direction,
                   double t, std::vector<double>& point);

    std::vector<double> gradient;
    std::vector<double> previousGradient;
    std::vector<double> hdg;
    std::vector<double> xi;
    std::vector<double> newPoint;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<std::vector<double>> inverseHessian;
};
