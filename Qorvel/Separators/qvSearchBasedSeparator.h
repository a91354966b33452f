// Separation by numerical search: the device values whose predicted colour
// lies closest to the target, inside a search space given as a parameter
// vector (free, bounded or fixed channels). The separator is at the same
// time the objective its minimisers work on: the colour difference between
// the target and the forward model's prediction of the values tried.
//
// One thread per separator; the forward model may be shared only where it
// allows it (each worker usually separates on its own model clone).
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvNewton.h"
#include "Minimization/qvObjectiveFunction.h"
#include "Minimization/qvParameterVector.h"
#include "Minimization/qvPowell.h"
#include "Separators/qvSeparator.h"

class qvSearchBasedSeparator : public qvSeparator, public qvObjectiveFunction {
public:
    // Minimiser choices.
    static constexpr uint32_t kNewton = 0;
    static constexpr uint32_t kLevenbergMarquardt = 1;
    static constexpr uint32_t kPowell = 2;
    // A result further than this from its target starts the retries.
    static constexpr double kRetryThreshold = 0.05;

    // An empty model raises qvArgumentNullException. retryInsideBounds adds a
    // retry from the result moved 1 % inside its bounds.
    qvSearchBasedSeparator(const qvCountedPointer<qvForwardModel>& model, bool retryInsideBounds);
    qvSearchBasedSeparator(const qvSearchBasedSeparator&) = delete;
    qvSearchBasedSeparator& operator=(const qvSearchBasedSeparator&) = delete;
    ~qvSearchBasedSeparator() override;

    // On entry `device` holds the start values; on return the values found,
    // one per parameter of the search space. Returns the remaining colour
    // difference (ΔE of the Lab difference, or the square root of the
    // distance measure's squared distance).
    double Separate(const qvLabTriple& target, qvDeviceCoord& device) override;
    // The start point is not used: callers pass their start in `device`.
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                    qvDeviceCoord& device) override;

    // The search space (values, statuses, bounds, penalty weight).
    void SetParameterVector(const qvParameterVector& parameters);
    const qvParameterVector& GetParameterVector() const { return searchParameters; }
    // 0 Newton, 2 Powell, anything else Levenberg-Marquardt.
    void SetMinimizer(int32_t choice);
    uint32_t GetMinimizer() const { return minimizerChoice; }
    // An empty measure returns to the squared Lab difference.
    void SetDistanceMeasure(const qvCountedPointer<qvDistanceMeasure>& measure);

    // The objective: the squared colour difference at the vector's values.
    double SumOfSquares(const qvParameterVector& parameters) override;
    // Three residuals (the Lab differences, or the measure's components);
    // no extra term.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    qvNewton& GetNewton() { return newton; }
    qvLevenbergMarquardt& GetLevenbergMarquardt() { return levenbergMarquardt; }

    // First retry, with the Powell minimiser.
    bool retryWithPowell;

private:
    // One search from the values in `device`; returns the root of the final
    // objective value.
    double Search(const qvLabTriple& target, qvDeviceCoord& device);
    // The model's Lab at the first parameters of the vector.
    void Predict(const qvParameterVector& parameters, qvLabTriple& lab);

    qvLabTriple target;
    qvDeviceCoord workingPoint;
    qvParameterVector workingParameters;
    qvParameterVector searchParameters;
    qvCountedPointer<qvDistanceMeasure> distanceMeasure;
    bool retryInsideBounds;
    qvLevenbergMarquardt levenbergMarquardt;
    qvNewton newton;
    qvPowell powell;
    uint32_t minimizerChoice;
    // The retries' start point, kept so that they allocate nothing.
    qvDeviceCoord retryPoint;
};

typedef qvCountedPointer<qvSearchBasedSeparator> qvSearchBasedSeparatorPtr;
