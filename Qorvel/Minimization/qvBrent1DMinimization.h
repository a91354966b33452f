// Brent's method along the first free parameter, inside its bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "Minimization/qvMinimization.h"

class qvBrent1DMinimization : public qvMinimization {
public:
    explicit qvBrent1DMinimization(qvObjectiveFunction* objective);
    qvBrent1DMinimization(const qvBrent1DMinimization& other);
    qvBrent1DMinimization& operator=(const qvBrent1DMinimization& other);
    ~qvBrent1DMinimization() override;

    double MinimizeValues(std::vector<double>& values, uint32_t& iterations) override;

private:
    // Working vectors kept between runs, so that a minimiser run again and
    // again allocates nothing after its first run.
    std::vector<double> lowerScratch;
    std::vector<double> upperScratch;
    std::vector<double> point;
};
