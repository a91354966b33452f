// Total area coverage: the sum of all channels stays at most the ink limit.
// Restricts a region by sampling the manifold; brings a candidate over the
// limit back under it by refitting cyan, magenta and yellow with black held
// (the constraint is the objective of its own Levenberg-Marquardt search).
#pragma once

#include <vector>

#include "ColorantConstraints/qvColorantConstraint.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvObjectiveFunction.h"

class qv1DTACColorantConstraint : public qv1DColorantConstraint, public qvObjectiveFunction {
public:
    static constexpr uint32_t kSamples = 201;

    qv1DTACColorantConstraint();
    ~qv1DTACColorantConstraint() override;

    // Effective limit >= the candidate's sum, without tolerance.
    bool IsSatisfied(const qvLabTriple& target, const qvDeviceCoord& source,
                     const qvDeviceCoord& candidate) override;
    // Samples 201 points of the manifold inside the region's and the
    // parameter's range, keeps the runs under the limit and moves the
    // candidate to a larger black where that brings it under the limit.
    void RestrictSolutionRegion(const qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                qvDeviceCoord& candidate, qv1DCompositeSolutionRegion& region) override;

    // The satisfying end of the boundary between u (violating) and s.
    double BisectBoundary(const qvSolutionManifold& manifold, double u, double s,
                          const qvDeviceCoord& source);
    // A candidate over the limit (less 1e-6) is refitted under it.
    void ReduceToTAC(const qvSolutionManifold& manifold, qvDeviceCoord& candidate);
    // Moves `under` along the segment toward `over` as far as the limit
    // allows (to 1e-6 in sum), when `over` is over the limit and `under` at
    // least 0.01 below it.
    void ApproachLimit(const qvDeviceCoord& over, qvDeviceCoord& under);

    // The limit of n channels: the TAC limit, or n when it is negative.
    double EffectiveLimit(uint32_t channels) const {
        return tacLimit < 0.0 ? double(channels) : tacLimit;
    }

    // Residuals L, a, b against the target and the limit's penalty.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    double bisectionTolerance;
    // Negative: no limit.
    double tacLimit;
    // The largest black sampled and given by ReduceToTAC.
    double parameterChannelMaximum;
    qvLabTriple targetColor;

private:
    bool SatisfiedAt(const qvSolutionManifold& manifold, double t, const qvDeviceCoord& source);

    qvLevenbergMarquardt minimizer;
    qvCountedPointer<qvForwardModel> forwardModel;
    // An empty pointer made once: emptying forwardModel by assigning it
    // allocates nothing.
    qvCountedPointer<qvForwardModel> noModel;
    qvDeviceCoord work;
    qvDeviceCoord fitPoint;
    qvDeviceCoord high;
    qvDeviceCoord reduced;
    qvParameterVector fitParameters;
    std::vector<double> sampleT;
    std::vector<double> sampleSum;
    qv1DCompositeSolutionRegion incoming;
    qv1DCompositeSolutionRegion allowed;
};
