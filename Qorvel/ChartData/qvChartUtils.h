// The paper and solid spectra of a measured spectral chart: the mean spectrum
// of the patches at the all-zero device value, or at a channel's solid.
#pragma once

#include <cstdint>

#include "ChartData/qvChartData.h"
#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "System/qvCountedPointer.h"

class qvChartUtils {
public:
    explicit qvChartUtils(const qvCountedPointer<qvChartData>& chart);
    virtual ~qvChartUtils();

    // Keeps the chart when it is spectral and returns true; otherwise holds
    // no chart and returns false.
    bool SetChart(const qvCountedPointer<qvChartData>& chart);

    // The spectral sub-chart of the patches within 0.0001 of the device value
    // in every channel (bounds clamped to 0..1). False, leaving subChart
    // alone, without a chart or with more channels than the chart; otherwise
    // whether any patch matched.
    bool ExtractPatches(qvCountedPointer<qvSpectralChartData>& subChart,
                        const qvDeviceCoord& deviceValue) const;

    // The mean spectrum of the paper patches; false, leaving spectrum alone,
    // without a chart or without such a patch.
    bool qvAveragePaperSpectrum(qvStdSpectrum& spectrum) const;
    // The mean spectrum of the channel's solid patches; false, leaving spectrum
    // alone, without a chart, with the channel out of range or without such a
    // patch.
    bool qvAverageSolidSpectrum(uint32_t channel, qvStdSpectrum& spectrum) const;

private:
    bool AverageAt(const qvDeviceCoord& deviceValue, qvStdSpectrum& spectrum) const;

    qvCountedPointer<qvSpectralChartData> chart;
    uint32_t channelCount;
};
