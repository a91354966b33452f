/*
 * Builds a forward model for two-channel charts by averaging the patches and handing them to a
 * grid-based duotone model. At start-up the builder registers a creation function with the model
 * factory. IsChartSupported tests the grid in advance, while Build repeats only the basic channel
 * and patch checks and throws when the model cannot be made. Discontinuity curves prepared by the
 * base class are applied to the chart first and then placed in front of the finished model.
 */
#include "ModelBuilders/qvDuotoneModelBuilder.h"

#include <vector>

#include "ChartData/qvCreateAveragedChart.h"
#include "ForwardModels/qv2DGridExtractor.h"
#include "ForwardModels/qvDuotoneForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvException.h"

namespace {

// Allowed gap at each end of an axis: a last knot of 0.996 is accepted, 0.99 is not.
constexpr double kDuotoneEdge = 0.005;

// The comma expression runs the registration during static initialisation; the bool exists only to
// give that call an initialiser to run in.
const bool kDuotoneBuilderRegistered =
    (qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kDuotoneBuilder,
                                                 &qvDuotoneModelBuilder::CreateForChart),
     true);

}  // namespace

qvChartBasedModelBuilder* qvDuotoneModelBuilder::CreateForChart(uint32_t) { return new qvDuotoneModelBuilder(); }

qvDuotoneModelBuilder::qvDuotoneModelBuilder() = default;

qvDuotoneModelBuilder::~qvDuotoneModelBuilder() = default;

bool qvDuotoneModelBuilder::IsChartSupported(const qvChartData& chart) {
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = chart.GetLabValues();
    if (chart.GetDeviceSpace().GetNumChannels() != 2 || coords.empty() || labs.empty() ||
        labs.size() != coords.size())
        return false;
    // Each patch needs both values before the grid is formed from them; the chart's device space
    // alone does not prove that.
    for (const qvDeviceCoord& d : coords)
        if (d.GetNumChannels() < 2) return false;
    qv2DGridExtractor grid(coords);
    if (!grid.IsComplete()) return false;
    const std::vector<double>& x = grid.xKnots;
    const std::vector<double>& y = grid.yKnots;
    if (x.size() < qvDuotoneForwardModel::kMinimumKnots || y.size() < qvDuotoneForwardModel::kMinimumKnots)
        return false;
    return x.front() <= kDuotoneEdge && x.back() >= 1.0 - kDuotoneEdge && y.front() <= kDuotoneEdge &&
           y.back() >= 1.0 - kDuotoneEdge;
}

qvCountedPointer<qvForwardModel> qvDuotoneModelBuilder::Build(const qvChartData& chart) {
    if (chart.GetDeviceSpace().GetNumChannels() != 2)
        throw qvArgumentOutOfRangeException("Wrong number of channels in chart", QV_HERE);
    if (chart.GetPatchCount() == 0) throw qvArgumentInvalidException("Invalid chart: contains no patches", QV_HERE);
    // The copy is a plain qvChartData, so a spectral chart continues here with its base data only
    // and takes the Lab path in TransformChartDeviceCoords.
    qvCountedPointer<qvChartData> working(new qvChartData(chart));
    if (working->GetPatchCount() == 0) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    const qvCountedPointer<qvDeviceCoordTransformation>& curves = m_DiscontinuityTransformation;
    if (!curves.IsEmpty()) {
        if (curves->outputDeviceSpace.GetNumChannels() != 2)
            throw qvArgumentInvalidException("Number of channels in chart does not match discontinuous curve set",
                                             QV_HERE);
        working = TransformChartDeviceCoords(working, curves);
    }
    const std::vector<qvCountedPointer<qvChartData>> list{working};
    const qvCountedPointer<qvChartData> averaged(qvCreateAveragedChart(list, true));
    // Failures raise exceptions rather than giving an empty pointer; BuildForwardModel resets its
    // progress state and passes them on.
    if (averaged.IsEmpty()) throw qvInvalidOperationException("Failed to build forward model", QV_HERE);
    SetProgressStepSize(1.0, 0.5);
    qvCountedPointer<qvDuotoneForwardModel> model(new qvDuotoneForwardModel(averaged->GetDeviceSpace()));
    if (!model->BuildFromChart(*averaged)) throw qvInvalidOperationException("Failed to build forward model", QV_HERE);
    // The grid was built from device values that had passed through the curves, so inputs must
    // take the same path before they reach it.
    const qvCountedPointer<qvForwardModel> result = BehindDiscontinuities(qvCountedPointer<qvForwardModel>(model));
    // The target must be set before the step: from 1 per cent, with the sizes set above, the step
    // reaches 1 + 0.99 + 0.5 = 2.49.
    SetProgressTarget(100.0);
    StepProgress();
    return result;
}
