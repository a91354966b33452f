// The objective of the colorimetric calibration: the weighted squared colour
// difference, over a set of patches, between a model evaluated on patches
// passed through a per-channel correction and the colours a target model
// gives for the same patches; and the running statistics it adds them up in.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ColorSpaces/qvLab.h"
#include "CoordinateTransforms/qv1DTransformation.h"
#include "ForwardModels/qvForwardModel.h"
#include "Minimization/qvObjectiveFunction.h"
#include "System/qvCountedPointer.h"
#include "System/qvProgressFunction.h"

// Count, sum, sum of squares and extremes of a series of values.
class qvAccumulator {
public:
    qvAccumulator() = default;
    virtual ~qvAccumulator();
    virtual const char* GetClassName() const { return "qvAccumulator"; }
    virtual void Reset();
    // Adds one value; returns the new count.
    virtual uint32_t Add(double x);
    virtual double GetSum() const { return sum; }
    virtual double GetMaximum() const { return maximum; }
    virtual double GetMinimum() const { return minimum; }
    // 0 when nothing was added.
    virtual double GetMean() const;
    // The population standard deviation; 0 when nothing was added.
    virtual double GetStandardDeviation() const;

private:
    uint32_t count = 0;
    double maximum = 0.0;
    double minimum = 0.0;
    double sum = 0.0;
    double sumOfSquares = 0.0;
};

class qvCalibrationAlgorithm : public qvObjectiveFunction {
public:
    qvCalibrationAlgorithm() = default;
    ~qvCalibrationAlgorithm() override;
    qvCalibrationAlgorithm(const qvCalibrationAlgorithm&) = delete;
    qvCalibrationAlgorithm& operator=(const qvCalibrationAlgorithm&) = delete;

    // The objective value: the sum over the patches of weight times the
    // squared distance between the corrected prediction and the target. A
    // patch the model cannot evaluate raises qvInvalidOperationException.
    // After the first evaluation nothing is allocated.
    double SumOfSquares(const qvParameterVector& parameters) override;
    // The same evaluation; the unweighted component differences (target
    // minus prediction) of patch i go to positions i * components onward.
    // The list is lengthened when too short, never shortened. Returns 0, the
    // extra term: the objective value is the base's sum.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;
    virtual const char* GetClassName() const { return "qvCalibrationAlgorithm"; }
    // Computes the targets once and prepares the work coordinate.
    virtual void Initialize();
    // False, nothing touched, when a part is missing; otherwise minimises over
    // the free parameters (Levenberg-Marquardt for minimizerKind 2, else
    // BFGS), writes them back and gives the final value.
    bool Minimize(qvParameterVector& parameters, double* objectiveValue);

    void SetModel(const qvCountedPointer<qvForwardModel>& m) { model = m; }
    void SetPatches(const std::vector<qvDeviceCoord>& p);
    void SetTargetModel(const qvCountedPointer<qvForwardModel>& m);
    void SetWeights(const std::vector<double>& w);
    void SetDistanceMeasure(qvDistanceMeasure* measure) { distanceMeasure = measure; }
    void SetAccumulator(qvAccumulator* a) { accumulator = a; }
    void SetTransformation(qv1DTransformation* t) { transformation = t; }
    void SetProgress(const qvCountedPointer<qvProgressFunction>& p) { progress = p; }

    const std::vector<qvLabTriple>& GetTargetColors() const { return targetColors; }

    int32_t minimizerKind = 0;
    uint64_t evaluationCount = 0;
    bool useWeights = false;

private:
    double EvaluatePatches(const qvParameterVector& parameters, std::vector<double>* residuals);

    qv1DTransformation* transformation = nullptr;
    std::vector<qvDeviceCoord> patches;
    std::vector<qvLabTriple> targetColors;
    qvDistanceMeasure* distanceMeasure = nullptr;
    qvAccumulator* accumulator = nullptr;
    qvCountedPointer<qvForwardModel> model;
    qvCountedPointer<qvForwardModel> targetModel;
    qvDeviceCoord workCoord;
    qvDeviceCoord correctedCoord;
    std::vector<double> components;
    qvCountedPointer<qvProgressFunction> progress;
    bool initialized = false;
    bool targetsFromModel = false;
    bool patchesSet = false;
    std::vector<double> weights;
};
