// Process-control figures of printed control patches: densities, dot area,
// trap, print contrast, hue error and greyness, from a measured strip chart
// and, where the strip lacks a patch, a measured characterization chart.
#pragma once

#include <cstdint>
#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "System/qvCountedPointer.h"
#include "Utilities/qvDictionary.h"

// Where a value's measurements came from; several combine by the largest.
enum : int32_t {
    qvProcessControlFromStrip = 0,
    qvProcessControlFromCharacterization = 1,
    qvProcessControlMissing = 2,
};

// One calculation at a time; not shared between threads.
class qvCalcProcessControlValues {
public:
    qvCalcProcessControlValues() = default;
    virtual ~qvCalcProcessControlValues() = default;
    qvCalcProcessControlValues(const qvCalcProcessControlValues&) = delete;
    qvCalcProcessControlValues& operator=(const qvCalcProcessControlValues&) = delete;

    // One row per patch in results and the patch codes under
    // "ResultsUsedCharaterizationData" in options. Refusals raise
    // qvArgumentInvalidException before results or options change.
    void CalculateProcessControlValues(const qvCountedPointer<qvChartData>& strip,
                                       const qvCountedPointer<qvChartData>& characterization,
                                       const std::vector<int32_t>& laydown,
                                       const std::vector<qvDeviceCoord>& patches,
                                       const qvCountedPointer<qvDictionary>& options,
                                       qvDensityType densityType,
                                       std::vector<std::vector<double>>& results);

    // The patches at coordinate (within 0.0001 per channel): from the strip
    // chart when it has them (0), else from the characterization chart (1,
    // possibly without patches), else none (2).
    int32_t FindPatchData(qvCountedPointer<qvSpectralChartData>& subChart, const qvDeviceCoord& coordinate) const;
    // The mean spectrum of the chart's patches; false for a null chart. A
    // chart without patches or spectra raises qvArgumentOutOfRangeException.
    static bool AverageSpectrum(const qvCountedPointer<qvSpectralChartData>& chart, qvStdSpectrum& spectrum);
    bool GetPaperWhiteDensity(qvDensity& density, int32_t& source) const;
    bool GetSolidDensity(uint32_t channel, qvDensity& density, int32_t& source) const;
    // The number of inked channels; top is the ink printed last, bottom the
    // one printed first (both 0 when nothing is inked).
    uint32_t ClassifyTint(const qvDeviceCoord& coordinate, int32_t& topChannel, int32_t& bottomChannel) const;
    // The trap of a two-ink overprint in per cent, or -1.
    double CalculateTrap(const qvDeviceCoord& coordinate, int32_t& source) const;

    void SetCharts(const qvCountedPointer<qvSpectralChartData>& strip,
                   const qvCountedPointer<qvSpectralChartData>& characterization);
    void SetDensityType(qvDensityType type);
    void SetLaydownOrder(const std::vector<int32_t>& laydown) { laydownOrder = laydown; }

private:
    qvDensity DensityOf(const qvCountedPointer<qvSpectralChartData>& chart) const;

    qvCountedPointer<qvSpectralChartData> stripChart;
    qvCountedPointer<qvSpectralChartData> characterizationChart;
    uint32_t channelCount = 0;
    std::vector<qvDensity> solidDensities;
    std::vector<int32_t> solidSources;
    qvCountedPointer<qvDensityConvert> densityConvert;
    qvCountedPointer<qvDeviceSpace> deviceSpace;
    std::vector<int32_t> laydownOrder;
};
