// Powell's direction-set minimiser: line minimisations along a set of
// directions that starts as the coordinate axes and takes in the average
// direction of a pass; each line search brackets a minimum with golden and
// parabolic steps and refines it with Brent's method. Needs no derivatives.
#pragma once

#include <cstdint>
#include <vector>

#include "Minimization/qvMinimization.h"

class qvPowell : public qvMinimization {
public:
    // At most 100 iterations (passes) and a fractional tolerance of 1e-6 (the
    // base's tolerance).
    explicit qvPowell(qvObjectiveFunction* objective);
    qvPowell(const qvPowell& other) = default;
    qvPowell& operator=(const qvPowell& other) = default;
    ~qvPowell() override;

    // Leaves the best point in values; iterations counts the completed passes
    // before the converging one (maxIterations when the limit ended it).
    double MinimizeValues(std::vector<double>& values, uint32_t& iterations) override;

private:
    // Minimises along xi from p; xi becomes the step taken and p the new point.
    void LineMinimize(std::vector<double>& p, std::vector<double>& xi, double& fret);
    double EvaluateAlongLine(double x);
    void BracketMinimum(double& a, double& b, double& c, double& fa, double& fb, double& fc);
    double BrentMinimize(double a, double b, double c, double tol, double& xmin);

    uint32_t lineDimension;
    std::vector<double> lineOrigin;
    std::vector<double> lineDirection;
    std::vector<double> linePoint;
};
