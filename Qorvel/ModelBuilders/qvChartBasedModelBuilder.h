// The base of the builders that make a forward model from a measured chart:
// the build driver with its progress reports and chart recording, the
// discontinuity state and the chart preparation shared by the builders.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "ChartData/qvChartData.h"
#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "ForwardModels/qvForwardModel.h"
#include "System/qvProgressFunction.h"

class qvChartBasedModelBuilder {
public:
    qvChartBasedModelBuilder();
    qvChartBasedModelBuilder(const qvChartBasedModelBuilder&) = delete;
    qvChartBasedModelBuilder& operator=(const qvChartBasedModelBuilder&) = delete;
    virtual ~qvChartBasedModelBuilder();

    // True when the chart has at least one patch.
    virtual bool IsChartSupported(const qvChartData& chart);
    // An empty pointer means no model.
    virtual qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) = 0;

    // Runs Build between the progress reports of 1 and 100 per cent and
    // records the chart's text in the model.
    qvCountedPointer<qvForwardModel> BuildForwardModel(const qvChartData& chart,
                                                       qvProgressFunction& progress);
    // One input position x and output position y per channel; without output
    // positions the input positions wait for the next build.
    void SetDiscontinuities(const qvDeviceSpace& space, bool enabled, const std::vector<double>& x,
                            const std::vector<double>& y);
    // Finds one input position x and output position y per channel from the
    // chart's tone response near paper; with input positions given, keeps
    // them and finds only the output positions. True when any x is above 0.
    bool DetectDiscontinuities(const qvChartData& chart, std::vector<double>& x,
                               std::vector<double>& y);

    void SetProgress(double percent);
    void SetProgressTarget(double percent);
    void SetProgressStepSize(double rate, double minimumStep);
    void StepProgress();

    // The chart whose device values went through the transformation, without
    // the patches that a channel maps from above 0 to exactly 0; the chart
    // itself when either is empty. A spectral chart gives a spectral copy.
    static qvCountedPointer<qvChartData> TransformChartDeviceCoords(
        const qvCountedPointer<qvChartData>& chart,
        const qvCountedPointer<qvDeviceCoordTransformation>& transformation);
    // The chart averaged spatially (patches matched by device values), with
    // the source's sample identifiers.
    static qvCountedPointer<qvChartData> CreateSpatiallyAveragedChart(
        const qvCountedPointer<qvChartData>& chart);
    // The spatially averaged chart with one patch per device coordinate (to
    // the thousandth), ordered by device values; empty when averaging gives
    // nothing.
    static qvCountedPointer<qvChartData> AverageDuplicatePatches(
        const qvCountedPointer<qvChartData>& chart);
    // The patches at which every channel outside the mask sits within 0.0025
    // of its fixed value, with only the free channels kept; empty when none.
    static qvCountedPointer<qvChartData> ExtractSubChartAt(
        const qvCountedPointer<qvChartData>& chart, const std::vector<double>& values,
        const std::vector<bool>& freeChannels);
    // The Lab mean of the patches within the tolerance of the coordinate.
    static bool GetAverageLabAt(const qvChartData& chart, const qvDeviceCoord& coord,
                                qvLabTriple& lab, double tolerance);
    static void ComputeAverageAndMaxDeltaE(const qvChartData& chart, qvForwardModel& model,
                                           double& average, double& maximum);
    static bool IsModelWithinLimits(const qvChartData& chart, qvForwardModel& model,
                                    double averageLimit, double maximumLimit);

    bool m_DiscontinuityAutoDetect;

protected:
    // The model behind a copy of the discontinuity transformation (given the
    // model's device space), or the model itself without one.
    qvCountedPointer<qvForwardModel> BehindDiscontinuities(const qvCountedPointer<qvForwardModel>& model) const;

    std::vector<double> m_XDiscontinuities;
    qvCountedPointer<qvDeviceCoordTransformation> m_DiscontinuityTransformation;
    qvProgressFunction* m_ProgressFunction;
    double m_Progress;
    double m_ProgressStepRate;
    double m_ProgressMinimumStep;
    uint64_t m_LastProgressClock;
    double m_ProgressTarget;

private:
    void Report(double percent);
    void ResetProgress();
};
