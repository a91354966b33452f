// Plausibility checks of measurements: single patches (Lab, XYZ, spectrum,
// densities) judged against paper and solid ink colours, and whole charts,
// whose paper and solids are worked out from the chart itself.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartData/qvChartData.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ColorSpaces/qvXYZ.h"
#include "Utilities/qvDictionary.h"

// Patch results.
enum : int32_t {
    qvMeasurementPlausible = 0,
    qvMeasurementInvalid = 1,
    qvMeasurementImplausible = 2,
};

// Chart statuses.
enum : uint32_t {
    qvChartCheckPlausible = 0,
    qvChartCheckPaperImplausible = 1,
    qvChartCheckSolidImplausible = 2,
    qvChartCheckPatchesFailed = 3,
};

// The default colour of a standard ink; false for a colorant without one.
bool qvDefaultInkColor(qvColorant colorant, qvLabTriple& lab);

// A channel counts as inked when its value is above 0. solids holds one Lab
// per channel that can be inked (a patch inking a channel without a solid is
// invalid); only the paper's L* is read.
int32_t qvCheckLabMeasurement(const qvDeviceCoord& deviceValues, const qvLabTriple& lab,
                              const std::vector<qvLabTriple>& solids, const qvLabTriple& paper,
                              double tolerance);
// XYZ on the 0 to 100 scale, judged as Lab under D50.
int32_t qvCheckXYZMeasurement(const qvDeviceCoord& deviceValues, const qvXYZ& xyz,
                              const std::vector<qvLabTriple>& solids, const qvLabTriple& paper,
                              double tolerance);
// Reflectance factors, judged as Lab under D50 and the 2 degree observer.
int32_t qvCheckSpectralMeasurement(const qvDeviceCoord& deviceValues,
                                   const qvStdSpectrum& spectrum,
                                   const std::vector<qvLabTriple>& solids,
                                   const qvLabTriple& paper, double tolerance);
// Densities red, green, blue, visual.
int32_t qvCheckDensityMeasurement(const qvDeviceCoord& deviceValues, const qvDensity& densities,
                                  const std::vector<qvLabTriple>& solids);

// What the chart check uses of other parts of the engine.
struct qvChartCheckServices {
    // The robust mean of a non-empty list of Lab values.
    std::function<qvLabTriple(const std::vector<qvLabTriple>&)> weightedMean;
    // The standard charts for the standard-chart test.
    const qvStandardChartSource* standardCharts = nullptr;
};

// The engine's own: the median-distance-weighted mean and the chart
// inkings.
const qvChartCheckServices& qvEngineChartCheckServices();

// One flag per patch, true when it passed every check; status as above;
// standardChart whether the chart is a standard chart. A chart without
// patches gives no flags, status 0 and no standard chart. A channel whose
// colorant has no default colour raises qvInvalidOperationException.
std::vector<bool> qvCheckChartMeasurements(const qvChartData& chart, uint32_t& status,
                                           bool& standardChart, bool useStandardSolids,
                                           double tolerance,
                                           const qvChartCheckServices& services);
std::vector<bool> qvCheckChartMeasurements(const qvChartData& chart, uint32_t& status,
                                           bool& standardChart, bool useStandardSolids,
                                           double tolerance);

// The chart check with options "PhysicalModel", "StandardSolids" (sint32,
// on only at 1) and "Tolerance" (double). With the physical model on and
// few patches failed, a polynomial model fitted to the chart also fails the
// patches it predicts beyond the tolerance (which then applies to it alone).
std::vector<bool> qvMeasurementDataCheck(const qvChartData& chart, uint32_t& status,
                                         const qvDictionary* options, bool& standardChart,
                                         const qvChartCheckServices& services);
std::vector<bool> qvMeasurementDataCheck(const qvChartData& chart, uint32_t& status,
                                         const qvDictionary* options, bool& standardChart);
