/*
 * Resamples a spectral model of the chart onto a fixed device grid and hands the Lab values to a
 * cellular model. Build fits the spectral model, walks the nodes of SamplingGrid in index order
 * and evaluates each one. The returned cellular model is therefore based on predictions, not on
 * the chart's own patches. A creation function registered during static initialisation makes the
 * builder available to the factory.
 */
#include "SpectralModels/qvECGChartModelBuilder.h"

#include <vector>

#include "ForwardModels/qvCellularForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "SpectralModels/qvSpectralRBFModelBuilder.h"
#include "Interpolation/qvGridIndices.h"
#include "Utilities/qvException.h"

namespace {

const bool kECGBuilderRegistered =
    (qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kECGBuilder,
                                                 &qvECGChartModelBuilder::CreateForChart),
     true);

}  // namespace

qvECGChartModelBuilder::qvECGChartModelBuilder() = default;

qvECGChartModelBuilder::~qvECGChartModelBuilder() = default;

qvChartBasedModelBuilder* qvECGChartModelBuilder::CreateForChart(uint32_t) { return new qvECGChartModelBuilder(); }

bool qvECGChartModelBuilder::IsChartSupported(const qvChartData& chart) {
    qvSpectralRBFModelBuilder spectral;
    return spectral.IsChartSupported(chart);
}

qvGridIndices qvECGChartModelBuilder::SamplingGrid(uint32_t channels) {
    qvGridIndices grid(channels);
    grid.SetAllChannelsGridSpec({0.0, 0.3, 0.5, 0.75, 1.0});
    // Later specifications replace the common one for single channels; index 4 keeps the common
    // five nodes. Four channels give 5 * 5 * 5 * 6 = 750 nodes, five give 3750, six 15000 and
    // seven 60000, so a further node on any channel is costly.
    if (channels > 3) grid.SetChannelGridSpec(3, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0});
    for (uint32_t c = 5; c < channels; ++c) grid.SetChannelGridSpec(c, {0.0, 0.4, 0.7, 1.0});
    return grid;
}

qvCountedPointer<qvForwardModel> qvECGChartModelBuilder::Build(const qvChartData& chart) {
    if (!IsChartSupported(chart)) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    // IsChartSupported does not look at the channel count, so the lower limit is enforced here.
    if (chart.GetDeviceSpace().GetNumChannels() <= 3) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    qvSpectralRBFModelBuilder spectral;
    qvProgressFunction silent(0.0, 100.0);
    const qvCountedPointer<qvForwardModel> model = spectral.BuildForwardModel(chart, silent);
    if (model.IsEmpty()) throw qvInvalidOperationException("Unable to instantiate forward model", QV_HERE);

    const uint32_t n = model->GetNumChannels();
    qvGridIndices grid = SamplingGrid(n);
    const uint64_t nodes = grid.GetNumElements();
    std::vector<qvLabTriple> labs;
    labs.reserve(static_cast<size_t>(nodes));
    qvDeviceCoord device(n);
    for (uint64_t k = 0; k < nodes; ++k) {
        const std::vector<double>& at = grid.GetNodeCoordinates(k);
        for (uint32_t c = 0; c < n; ++c) device[c] = at[c];
        qvLabTriple lab;
        model->Evaluate(device, lab);
        labs.push_back(lab);
    }
    const qvCountedPointer<qvCellularForwardModel> cellular(new qvCellularForwardModel(model->m_DeviceSpace, 2.0));
    // The Labs carry no coordinates of their own: entry k belongs to node k of this same grid, so
    // the sampling loop must keep the index order.
    cellular->SetGrid(grid, labs);
    return qvCountedPointer<qvForwardModel>(cellular);
}
