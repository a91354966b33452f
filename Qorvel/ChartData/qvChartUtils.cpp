/*
 * Finds the patches of a spectral chart that lie at one device value and averages their spectra.
 * SetChart supplies the chart and its channel count; the paper and solid queries each build a
 * device value and pass it through AverageAt to ExtractPatches.
 */
#include "ChartData/qvChartUtils.h"

#include <algorithm>

#include "ChartData/qvExtractSubChart.h"
#include "Utilities/qvUtility.h"

namespace {
// Half-width of a device-value match, per channel.
constexpr double kMatchTolerance = 0.0001;
}  // namespace

qvChartUtils::qvChartUtils(const qvCountedPointer<qvChartData>& source) : channelCount(0) {
    SetChart(source);
}

qvChartUtils::~qvChartUtils() = default;

bool qvChartUtils::SetChart(const qvCountedPointer<qvChartData>& source) {
    // The old chart is dropped first, so both early returns leave no chart and a channel count of
    // 0.
    chart = qvCountedPointer<qvSpectralChartData>();
    channelCount = 0;
    if (source.IsEmpty()) return false;
    qvCountedPointer<qvSpectralChartData> spectral =
        qvCountedPointerCast<qvSpectralChartData>(source);
    if (spectral.IsEmpty()) return false;
    chart = spectral;
    channelCount = chart->GetDeviceSpace().GetNumChannels();
    return true;
}

bool qvChartUtils::ExtractPatches(qvCountedPointer<qvSpectralChartData>& subChart,
                                  const qvDeviceCoord& deviceValue) const {
    if (chart.IsEmpty() || deviceValue.GetNumChannels() > channelCount) return false;
    const uint32_t n = deviceValue.GetNumChannels();
    qvDeviceCoord lower(n), upper(n);
    for (uint32_t c = 0; c < n; ++c) {
        // A value of 0.5 gives 0.4999 to 0.5001, while 0 gives 0 to 0.0001 and 1 gives 0.9999 to
        // 1.
        lower[c] = std::clamp(deviceValue[c] - kMatchTolerance, 0.0, 1.0);
        upper[c] = std::clamp(deviceValue[c] + kMatchTolerance, 0.0, 1.0);
    }
    subChart = qvExtractSubChart(*chart, lower, upper);
    return !subChart.IsEmpty() && !subChart->GetSpectra().empty();
}

bool qvChartUtils::AverageAt(const qvDeviceCoord& deviceValue, qvStdSpectrum& spectrum) const {
    qvCountedPointer<qvSpectralChartData> subChart;
    // Leaving here keeps spectrum untouched and means qvAverage is not handed an empty list.
    if (!ExtractPatches(subChart, deviceValue)) return false;
    spectrum = qvAverage(subChart->GetSpectra());
    return true;
}

bool qvChartUtils::qvAveragePaperSpectrum(qvStdSpectrum& spectrum) const {
    if (chart.IsEmpty()) return false;
    // Relies on a new qvDeviceCoord being zero in every channel.
    return AverageAt(qvDeviceCoord(channelCount), spectrum);
}

bool qvChartUtils::qvAverageSolidSpectrum(uint32_t channel, qvStdSpectrum& spectrum) const {
    // The range test must precede the write to solid[channel]; with four channels, channel 2
    // yields 0,0,1,0.
    if (chart.IsEmpty() || channel >= channelCount) return false;
    qvDeviceCoord solid(channelCount);
    solid[channel] = 1.0;
    return AverageAt(solid, spectrum);
}
