// The black of the neutral greys of a CMYK model under one set of black
// generation settings. The neutral axis is sampled once (500 continuation
// solves: the smallest and largest black of each neutral), which fixes the
// usable extent of the axis; from the samples and the settings BlackStart,
// BlackStrength, BlackMax and TAC the black curve is built: 101 evenly spaced
// knots over the position t in [0, 1], t = 0 paper white, t = 1 the darkest
// usable neutral ((1 - t * extent) * 100, 0, 0).
//
// One thread per curve; the model is only read.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "PointInversion/qv1DContinuation.h"
#include "Separators/qvColorantSelectionSettings.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "System/qvCountedPointer.h"

class qvGCRNeutralAxisCurve {
public:
    qvGCRNeutralAxisCurve();
    qvGCRNeutralAxisCurve(const qvGCRNeutralAxisCurve&) = delete;
    qvGCRNeutralAxisCurve& operator=(const qvGCRNeutralAxisCurve&) = delete;
    virtual ~qvGCRNeutralAxisCurve();

    // qvArgumentInvalidException "Forward model not specified" or "Must be
    // a 4-channel forward model"; the model is dropped first either way.
    void SetForwardModel(const qvCountedPointer<qvForwardModel>& model);
    // Samples the axis (once) and builds the black curve; nothing when
    // already initialised. Engine exceptions become qvException "Unable to
    // initialize black selection function" with the cause inside.
    void InitializeNeutralAxis();
    // ((x - s)(1 - x s)) / (1 - s)^2 clamped to [0, 1]: 0 at x = s, 1 at x = 1.
    static double EvaluateStartRamp(const double& x, const double& s);

    // The black curve from the samples and the settings.
    void BuildBlackCurve();
    // Repairs the chromatic channels of the neutral separations at the dark
    // end, where they would otherwise bend back.
    void RefineDarkEnd(const std::vector<double>& positions, std::vector<std::vector<double>>& separations);
    // max(width, 3) - 2 passes of a three-point mean; ends kept; fewer than
    // four values are left alone.
    static void SmoothSamples(std::vector<double>& values, uint32_t width);

    const qvCountedPointer<qvForwardModel>& GetForwardModel() const { return forwardModel; }
    uint32_t GetBlackChannel() const { return blackChannel; }
    const std::vector<double>& GetPositions() const { return positions; }
    const std::vector<double>& GetMinimumBlack() const { return minimumBlack; }
    const std::vector<double>& GetMaximumBlack() const { return maximumBlack; }
    const std::vector<double>& GetSeparationGrid() const { return separationGrid; }
    const std::vector<std::vector<double>>& GetNeutralSeparations() const { return neutralSeparations; }
    const qvCountedPointer<qvSearchBasedSeparator>& GetSeparator() const { return separator; }

    qvColorantSelectionSettings settings;
    // Writes the sample table to standard output; nothing sets it.
    bool trace;
    bool initialized;
    double extent;
    // The end of the stretch without black, where the largest black reaches
    // full black, the end of the usable axis.
    uint32_t uIndx0;
    uint32_t uIndx1;
    uint32_t uIndx2;
    qv1DLinearInterpolator blackCurve;

private:
    void SampleNeutralAxis();
    void InitializeSteps();

    qvCountedPointer<qvForwardModel> forwardModel;
    uint32_t blackChannel;
    std::vector<double> positions;
    std::vector<double> minimumBlack;
    std::vector<double> maximumBlack;
    qvCountedPointer<qv1DContinuation> continuationMethod;
    qvCountedPointer<qvSearchBasedSeparator> separator;
    std::vector<double> separationGrid;
    std::vector<std::vector<double>> neutralSeparations;
};

typedef qvCountedPointer<qvGCRNeutralAxisCurve> qvGCRNeutralAxisCurvePtr;
