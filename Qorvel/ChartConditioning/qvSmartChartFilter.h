// The smart chart filter: several measurements of one printed chart become
// one chart of robust averages. Light outliers among the paper, single-solid
// and three-colour replicates of a chart are rejected, an ASCF printer model
// is built from the cleaned average, and each sheet's measurement of a patch
// counts only while it lies within a colour-difference threshold of the
// model's prediction. Spectral charts are averaged by their spectra, with
// every decision taken in Lab. One filter serves one Filter call on one
// thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ForwardModels/qvForwardModel.h"
#include "System/qvCountedPointer.h"

class qvSmartChartFilter {
public:
    qvSmartChartFilter();
    qvSmartChartFilter(const qvSmartChartFilter&) = delete;
    qvSmartChartFilter& operator=(const qvSmartChartFilter&) = delete;
    virtual ~qvSmartChartFilter();

    // The filtered chart (spectral when the first chart is). Every chart lists
    // the first chart's patches in its order; the inputs are not modified.
    // Throws qvArgumentInvalidException (27) when no model can be built,
    // qvNullPointerException (19) for a null entry or a colorimetric chart
    // after a spectral first one, qvArgumentOutOfRangeException (29) for a
    // chart with fewer patches than the first, and qvInvalidOperationException
    // (24) when the averages cannot be stored in the result.
    qvCountedPointer<qvChartData> Filter(const std::vector<qvCountedPointer<qvChartData>>& charts);

    // Builds the ASCF model from result; true when a model exists.
    virtual bool BuildModel();

    // The largest threshold the model comparison raises to: a patch that no
    // measurement meets within it keeps its cleaned average.
    static constexpr double kMaxThreshold = 100.0;

protected:
    bool PrepareCharts(const std::vector<qvCountedPointer<qvChartData>>& charts);
    qvCountedPointer<qvChartData> FilterAgainstModel();
    qvCountedPointer<qvChartData> AverageChartsLab(const std::vector<qvCountedPointer<qvChartData>>& charts);
    qvCountedPointer<qvSpectralChartData> AverageChartsSpectra(
        const std::vector<qvCountedPointer<qvSpectralChartData>>& charts);
    qvLabTriple AverageReplicateLab(const qvDeviceCoord& device);
    qvStdSpectrum AverageReplicateSpectra(const qvDeviceCoord& device);

    qvCountedPointer<qvForwardModel> model;
    std::vector<qvCountedPointer<qvChartData>> charts;
    qvCountedPointer<qvChartData> result;
    std::vector<qvCountedPointer<qvSpectralChartData>> spectralCharts;
    qvCountedPointer<qvSpectralChartData> spectralResult;
    std::vector<bool> rejected;
    bool isSpectral = false;
    uint32_t channelCount = 0;
    double lightnessTolerance = 3.0;
    double chromaTolerance = 3.0;

private:
    // Marks the light outliers among the replicates of the device value and
    // lists the replicates that remain.
    void RejectReplicates(const qvDeviceCoord& device, std::vector<uint32_t>& kept);
    // Replicate cleaning of every patch of result, stored into result.
    void CleanReplicates();
    // Stores the patch values into result (spectra into spectralResult);
    // raises when the chart refuses them.
    void Store(const std::vector<qvLabTriple>& labs, const std::vector<qvStdSpectrum>& spectra);
};
