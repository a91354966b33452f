// Builder of monochromatic forward models from measured one-channel charts:
// the chart is cleaned and averaged, its tone response resampled densely
// along a no-overshoot curve, and the Lab values of the model at nine fixed
// tints fitted (each within a narrow band around its start) by
// Levenberg-Marquardt. The builder is the objective of its own fit; one build
// at a time, on one thread.
#pragma once

#include <vector>

#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "Minimization/qvObjectiveFunction.h"
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"

class qvMonochromaticModelBuilder : public qvChartBasedModelBuilder, public qvObjectiveFunction {
public:
    qvMonochromaticModelBuilder();
    ~qvMonochromaticModelBuilder() override;

    // One channel, at least 5 distinct tints, the lowest at most 0.005, the
    // highest at least 0.995, one Lab value per patch.
    bool IsChartSupported(const qvChartData& chart) override;
    // The fitted model, behind the discontinuity curves when there are any.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;

    // The colour differences between the model of the parameters' knots and
    // the resampled response, one per resampled tint.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    // The fit's steps, in calling order.
    bool FitChart(const qvChartData& averaged);
    void FitCurves(const std::vector<double>& tints, const std::vector<double>& l,
                   const std::vector<double>& a, const std::vector<double>& b);
    void InitChannelParameters(const std::vector<double>& tints, const std::vector<double>& values,
                               const std::vector<double>& knots, qvParameterVector& part,
                               std::vector<double>& sampleX, std::vector<double>& sampleY,
                               double low, double high);

    static qvChartBasedModelBuilder* CreateForChart(uint32_t channels);

    qvCountedPointer<qvMonochromaticForwardModel> model;
    qvLabTriple paperLab;
    std::vector<double> sampleTints;
    std::vector<double> sampleL;
    std::vector<double> sampleA;
    std::vector<double> sampleB;
    std::vector<qvLabTriple> sampleTargets;
    std::vector<qvDeviceCoord> knotCoords;
    std::vector<qvLabTriple> knotLabs;

private:
    std::vector<double> partValues[4];
};
