/*
 * Scores a per-channel correction: a patch goes through the transformation, the model predicts the
 * colour of the result, and its distance from a target colour is added up. The setters only store
 * inputs; Initialize turns them into targets and work buffers on the first evaluation after
 * Minimize clears the flag. Minimize passes this object to a minimiser as the objective, and both
 * SumOfSquares and Residuals end in EvaluatePatches. The transformation, measure and accumulator
 * are borrowed, so they must outlive the evaluations.
 */
#include "Calibration/qvCalibrationAlgorithm.h"

#include <algorithm>
#include <cmath>

#include "Minimization/qvBFGS.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Utilities/qvException.h"

qvAccumulator::~qvAccumulator() = default;

void qvAccumulator::Reset() {
    count = 0;
    maximum = 0.0;
    minimum = 0.0;
    sum = 0.0;
    sumOfSquares = 0.0;
}

uint32_t qvAccumulator::Add(double x) {
    ++count;
    sum += x;
    sumOfSquares += x * x;
    // The first value sets both extremes, so the zeros left by Reset do not count: after -3 and -1
    // the maximum is -1, not 0.
    if (count == 1) {
        maximum = x;
        minimum = x;
    } else {
        if (x > maximum) maximum = x;
        if (x < minimum) minimum = x;
    }
    return count;
}

double qvAccumulator::GetMean() const { return count == 0 ? 0.0 : sum / count; }

double qvAccumulator::GetStandardDeviation() const {
    if (count == 0) return 0.0;
    const double mean = GetMean();
    const double v = sumOfSquares / count - mean * mean;
    // Rounding can push the variance of equal values just below zero, where the root would be NaN.
    // For 1 and 3 it is 10 / 2 - 4 = 1.
    return v > 0.0 ? std::sqrt(v) : 0.0;
}

qvCalibrationAlgorithm::~qvCalibrationAlgorithm() = default;

void qvCalibrationAlgorithm::SetPatches(const std::vector<qvDeviceCoord>& p) {
    patches = p;
    targetsFromModel = true;
    patchesSet = true;
}

void qvCalibrationAlgorithm::SetTargetModel(const qvCountedPointer<qvForwardModel>& m) {
    targetModel = m;
    targetsFromModel = true;
}

void qvCalibrationAlgorithm::SetWeights(const std::vector<double>& w) {
    weights.resize(w.size());
    std::copy(w.begin(), w.end(), weights.begin());
}

void qvCalibrationAlgorithm::Initialize() {
    if (targetsFromModel) {
        if (targetModel.IsEmpty()) {
            throw qvArgumentNullException("Calibration target model not set", QV_HERE);
        }
        // Targets do not depend on the parameters, so one pass here serves a whole minimisation.
        targetColors.resize(patches.size());
        for (size_t i = 0; i < patches.size(); ++i) {
            if (!targetModel->Evaluate(patches[i], targetColors[i])) {
                throw qvInvalidOperationException("Calibration target model cannot evaluate a patch",
                                                  QV_HERE);
            }
        }
    }
    if (model.IsEmpty()) throw qvArgumentNullException("Calibration model not set", QV_HERE);
    workCoord = qvDeviceCoord(model->GetNumChannels());
    correctedCoord = qvDeviceCoord(model->GetNumChannels());
    // A weight list of another length does not fail: the sum becomes unweighted, and stays so
    // until the caller sets useWeights again.
    if (useWeights && weights.size() != patches.size()) useWeights = false;
    // Room for the largest component list a measure gives.
    components.reserve(8);
    // Set last, so that after an exception the next evaluation prepares everything again.
    initialized = true;
}

double qvCalibrationAlgorithm::EvaluatePatches(const qvParameterVector& parameters,
                                               std::vector<double>* residuals) {
    if (!initialized) Initialize();
    if (transformation == nullptr || distanceMeasure == nullptr || accumulator == nullptr) {
        throw qvArgumentNullException("Calibration objective is not set up", QV_HERE);
    }
    transformation->SetParameters(parameters);
    accumulator->Reset();
    qvLabTriple predicted;
    for (size_t i = 0; i < patches.size(); ++i) {
        workCoord = patches[i];
        if (!transformation->DeviceToDevice(workCoord, correctedCoord) ||
            !model->Evaluate(correctedCoord, predicted)) {
            // A stale colour would pass for a fit: the evaluation fails instead.
            throw qvInvalidOperationException("Calibration model cannot evaluate a corrected patch",
                                              QV_HERE);
        }
        double d = 0.0;
        if (residuals == nullptr) {
            d = distanceMeasure->SquaredDistance(predicted, targetColors[i]);
        } else {
            d = distanceMeasure->SquaredDistance(predicted, targetColors[i], components);
            const size_t n = components.size();
            // With three components per patch, patch 2 fills positions 6 to 8.
            if (residuals->size() < n * patches.size()) residuals->resize(n * patches.size(), 0.0);
            // Target minus prediction, as the measure gives them.
            for (size_t k = 0; k < n; ++k) (*residuals)[i * n + k] = components[k];
        }
        // Weighted before it is added, so the accumulator's mean and extremes are weighted too.
        if (useWeights) d *= weights[i];
        accumulator->Add(d);
    }
    if (!progress.IsEmpty()) {
        ++evaluationCount;
        // The number of evaluations is not known ahead, so progress nears the range end without a
        // fixed step: evaluation 120 gives 0.5 percent, evaluation 12000 about 39.4. Minimize does
        // not reset the count, so staged runs continue one progress curve.
        if (evaluationCount % 120 == 0) {
            const double k = static_cast<double>(evaluationCount / 120);
            double f = 100.0 - 100.0 * std::pow(0.995, k);
            f = std::min(100.0, std::max(0.0, f));
            progress->Update(progress->m_RangeStart +
                             (progress->m_RangeEnd - progress->m_RangeStart) * f / 100.0);
        }
    }
    return accumulator->GetSum();
}

double qvCalibrationAlgorithm::SumOfSquares(const qvParameterVector& parameters) {
    return EvaluatePatches(parameters, nullptr);
}

double qvCalibrationAlgorithm::Residuals(const qvParameterVector& parameters,
                                         std::vector<double>& residualList) {
    EvaluatePatches(parameters, &residualList);
    return 0.0;
}

bool qvCalibrationAlgorithm::Minimize(qvParameterVector& parameters, double* objectiveValue) {
    if (transformation == nullptr || distanceMeasure == nullptr || accumulator == nullptr ||
        model.IsEmpty() || targetModel.IsEmpty() || !targetsFromModel || !patchesSet) {
        return false;
    }
    // Forces targets, work coordinates and the weight check to be redone for the inputs now set.
    initialized = false;
    double value = 0.0;
    if (minimizerKind == 2) {
        qvLevenbergMarquardt minimizer(this);
        value = minimizer.Minimize(parameters);
    } else {
        qvBFGS minimizer(this);
        minimizer.tolerance = 1e-8;
        value = minimizer.Minimize(parameters);
    }
    // A sum that is infinite or NaN counts as failure, and objectiveValue keeps its old content.
    if (!std::isfinite(value)) return false;
    if (objectiveValue != nullptr) *objectiveValue = value;
    return true;
}
