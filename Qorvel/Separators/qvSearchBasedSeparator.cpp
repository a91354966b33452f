/*
 * Finds device values by minimising the colour difference between a target and the model's
 * prediction. Separate calls Search, which copies the stored search space, inserts the start
 * values and runs the chosen minimiser; the objective it works on is SumOfSquares or Residuals,
 * and both obtain their Lab value from Predict. If the result is still too far away, up to two
 * further searches start from the best point so far. SetParameterVector has to supply the search
 * space first, and the target and working buffers are members shared by these calls.
 */
#include "Separators/qvSearchBasedSeparator.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

namespace {

qvForwardModel* qvSearchBasedSeparatorCheckModel(const qvCountedPointer<qvForwardModel>& model) {
    if (model.Get() == nullptr)
        throw qvArgumentNullException("Cannot construct separator using null forward model.",
                                      QV_HERE);
    return model.Get();
}

}  // namespace

qvSearchBasedSeparator::qvSearchBasedSeparator(const qvCountedPointer<qvForwardModel>& model,
                                               bool retryInsideBounds_)
    : qvSeparator(qvDeviceSpace::NoneSpace),
      qvObjectiveFunction(),
      retryWithPowell(false),
      target(),
      workingPoint(),
      workingParameters(),
      searchParameters(),
      distanceMeasure(),
      retryInsideBounds(retryInsideBounds_),
      levenbergMarquardt(this),
      newton(this),
      powell(this),
      minimizerChoice(kLevenbergMarquardt),
      retryPoint() {
    qvSearchBasedSeparatorCheckModel(model);
    SetForwardModel(model);
    residuals.reserve(8);
}

qvSearchBasedSeparator::~qvSearchBasedSeparator() {}

void qvSearchBasedSeparator::SetParameterVector(const qvParameterVector& parameters) {
    searchParameters = parameters;
    const uint32_t n = parameters.GetParameterCount();
    if (n != workingPoint.GetNumChannels()) workingPoint = qvDeviceCoord(n);
    // The working copy and Newton's storage take their largest size now (any
    // number of the parameters may be free; three residuals), so that
    // searches allocate nothing.
    workingParameters = searchParameters;
    newton.Reserve(n, 3);
}

void qvSearchBasedSeparator::SetMinimizer(int32_t choice) {
    minimizerChoice = choice == 0 ? kNewton : choice == 2 ? kPowell : kLevenbergMarquardt;
}

void qvSearchBasedSeparator::SetDistanceMeasure(const qvCountedPointer<qvDistanceMeasure>& measure) {
    distanceMeasure = measure;
}

void qvSearchBasedSeparator::Predict(const qvParameterVector& parameters, qvLabTriple& lab) {
    if (forwardModel.Get() == nullptr)
        throw qvArgumentInvalidException("Cannot evaluate null forward model.", QV_HERE);
    // Taking the smaller count keeps both indexings in range; surplus parameters do not reach the
    // model.
    const uint32_t n = std::min(workingPoint.GetNumChannels(), parameters.GetParameterCount());
    for (uint32_t i = 0; i < n; ++i) workingPoint[i] = parameters.GetValue(i);
    lab = qvLabTriple();
    forwardModel->Evaluate(workingPoint, lab);
}

// Scalar form of the objective. It has to agree with the squared sum of what Residuals delivers,
// or the choice of minimiser would change which colour counts as closest. Without a measure, Lab
// differences of 1, 2 and 2 give 9, a distance of 3.
double qvSearchBasedSeparator::SumOfSquares(const qvParameterVector& parameters) {
    qvLabTriple lab;
    Predict(parameters, lab);
    if (distanceMeasure.Get() != nullptr) return distanceMeasure->SquaredDistance(target, lab);
    const double dL = lab.L - target.L, da = lab.a - target.a, db = lab.b - target.b;
    return dL * dL + da * da + db * db;
}

double qvSearchBasedSeparator::Residuals(const qvParameterVector& parameters,
                                         std::vector<double>& out) {
    qvLabTriple lab;
    Predict(parameters, lab);
    if (distanceMeasure.Get() != nullptr) {
        distanceMeasure->SquaredDistance(target, lab, out);
        return 0.0;
    }
    if (out.size() != 3) out.resize(3);
    out[0] = lab.L - target.L;
    out[1] = lab.a - target.a;
    out[2] = lab.b - target.b;
    return 0.0;
}

double qvSearchBasedSeparator::Search(const qvLabTriple& target_, qvDeviceCoord& device) {
    // The model reads one value per channel of its own.
    if (forwardModel.Get() != nullptr &&
        searchParameters.GetParameterCount() < forwardModel->GetNumChannels())
        throw qvInvalidOperationException(
            "The search space needs one parameter per channel of the forward model", QV_HERE);
    target = target_;
    // Starting from a fresh copy keeps the values of an earlier search out of this one. Fixed
    // parameters keep the value of the search space, whatever device holds, and that value is
    // written back to device at the end.
    workingParameters = searchParameters;
    const uint32_t count = std::min(workingParameters.GetParameterCount(), device.GetNumChannels());
    for (uint32_t i = 0; i < count; ++i)
        if (workingParameters.GetStatus(i) != qvParameterFixed)
            workingParameters.SetValue(i, device[i]);

    double v;
    switch (minimizerChoice) {
        case kNewton: v = newton.Minimize(workingParameters); break;
        case kPowell: v = powell.Minimize(workingParameters); break;
        default: v = levenbergMarquardt.Minimize(workingParameters); break;
    }

    const uint32_t k = std::min(device.GetNumChannels(), workingParameters.GetParameterCount());
    for (uint32_t i = 0; i < k; ++i) device[i] = workingParameters.GetValue(i);
    // The minimised value is in squared units: 0.0016 becomes a distance of 0.04, within
    // kRetryThreshold, while 0.04 becomes 0.2 and lets the retries start.
    return std::sqrt(v);
}

double qvSearchBasedSeparator::Separate(const qvLabTriple& lab, qvDeviceCoord& device) {
    double d = Search(lab, device);

    if (d > kRetryThreshold && retryWithPowell) {
        // The retry works on a copy of the first result, so device stays intact when Powell does
        // no better.
        retryPoint = device;
        // A failed retry leaves the previous minimiser selected.
        struct Restore {
            uint32_t& slot;
            uint32_t saved;
            ~Restore() { slot = saved; }
        } restore{minimizerChoice, minimizerChoice};
        // The guard has saved the choice by now and puts it back at the end of this block, so the
        // second retry runs with the configured minimiser.
        minimizerChoice = kPowell;
        const double d2 = Search(lab, retryPoint);
        if (d > d2) {
            device = retryPoint;
            d = d2;
        }
    }

    // Here d is the better of the distances reached so far, so this retry is skipped once Powell
    // has come close enough.
    if (d > kRetryThreshold && retryInsideBounds) {
        retryPoint = device;
        const uint32_t count =
            std::min(searchParameters.GetParameterCount(), retryPoint.GetNumChannels());
        for (uint32_t i = 0; i < count; ++i) {
            // Free and fixed parameters stay where they are; bounds are read for bounded ones
            // only.
            if (searchParameters.GetStatus(i) != qvParameterBounded) continue;
            double lower, upper;
            searchParameters.GetBounds(i, lower, upper);
            // The margin is 1 % of the range: with bounds 0 and 1, a value of 0 moves to 0.01, 1
            // moves to 0.99 and 0.5 stays.
            const double m = (upper - lower) * 0.01;
            if (retryPoint[i] < lower + m)
                retryPoint[i] = lower + m;
            else
                retryPoint[i] = std::min(upper - m, retryPoint[i]);
        }
        const double d3 = Search(lab, retryPoint);
        // The comparison is strict, so an equal distance keeps the earlier result.
        if (d > d3) {
            device = retryPoint;
            d = d3;
        }
    }
    return d;
}

double qvSearchBasedSeparator::Separate(const qvDeviceCoord&, const qvLabTriple& lab,
                                        qvDeviceCoord& device) {
    return Separate(lab, device);
}
