// Rebuilding a spectral reflectance model for new paper and solid colours,
// and adding a separation given as a Lab value: the wanted colours go into a
// small chart of paper and solid patches, the builder estimates spectra for
// them, and opacity and trap are carried over from the model's original
// model by colour similarity.
#include <cstdint>
#include <vector>

#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "Utilities/qvException.h"

namespace {

// The device values of the primary chart over n channels: the paper, then
// each channel's solid.
std::vector<qvDeviceCoord> qvChartFromModelPrimaries(uint32_t n) {
    // Row 0 stays as constructed and stands for the paper; row c + 1 has only channel c at 1.
    // Three channels give four rows, the last three being (1,0,0), (0,1,0) and (0,0,1).
    // MakePrimaryChart pairs Labs with these rows by position.
    std::vector<qvDeviceCoord> coords(size_t{n} + 1, qvDeviceCoord(n));
    for (uint32_t c = 0; c < n; ++c) coords[size_t{c} + 1][c] = 1.0;
    return coords;
}

}  // namespace

qvChartData qvSpectralReflectanceModelBuilder::MakePrimaryChart(const qvDeviceSpace& space, const qvLabTriple& paper,
                                                               const std::vector<qvLabTriple>& solids) {
    const uint32_t n = space.GetNumChannels();
    std::vector<qvLabTriple> labs(1, paper);
    labs.insert(labs.end(), solids.begin(), solids.end());
    qvChartData chart;
    // The count is checked before SetLabData, so a solids list that does not hold exactly one Lab
    // per channel ends in the same exception as a chart that refuses the data. A four-channel
    // space needs five Labs.
    if (labs.size() != size_t{n} + 1 || !chart.SetLabData(space, qvChartFromModelPrimaries(n), labs)) {
        throw qvFileFormatException("", QV_HERE);
    }
    return chart;
}

// Splits the estimated primaries into the paper at index 0 and the solids after it. The list must
// hold at least the paper, because the copy starts at begin() + 1. m_Model has to be set before
// the call.
void qvSpectralReflectanceModelBuilder::SetPrimariesFromChart() {
    std::vector<qvStdSpectrum> primaries;
    EstimatePrimarySpectra(primaries);
    const std::vector<qvStdSpectrum> solids(primaries.begin() + 1, primaries.end());
    m_Model->SetPrimarySpectra(primaries[0], solids);
}

qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::RebuildFromPaperAndSolidLabs(
    const ModelPtr& model, const qvLabTriple& paper, const std::vector<qvLabTriple>& solids) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    m_Chart = MakePrimaryChart(model->GetDeviceSpace(), paper, solids);
    // The new primaries go into a clone, so the model passed in is not the object whose spectra
    // are replaced.
    m_Model = model->Clone();
    const uint32_t n = m_Model->GetNumChannels();

    // The estimation starts from the model's own inks: its predicted paper
    // and solids, with flat traps.
    m_EstimationModel = ModelPtr();
    ModelPtr estimation(new qvSpectralReflectanceModel(m_Model->GetDeviceSpace()));
    std::vector<qvStdSpectrum> predicted;
    qvDeviceCoord device(n);
    // Solid c is the clone's prediction with channel c at 1 and all others at 0. This must run
    // before SetPrimariesFromChart, which overwrites the primaries these predictions come from.
    for (uint32_t c = 0; c < n; ++c) {
        for (uint32_t i = 0; i < n; ++i) device[i] = i == c ? 1.0 : 0.0;
        predicted.push_back(m_Model->ComputeSpectrum(device));
    }
    estimation->SetPrimarySpectra(m_Model->ComputeSpectrum(qvDeviceCoord(n)), predicted);
    const std::vector<uint32_t> laydown = estimation->GetLaydownIndexToDevCoordIndex();
    // The loop starts at laydown position 1, so entry 0 is never used as a channel. The size test
    // keeps the index inside the table if it is shorter than n + 1.
    for (uint32_t i = 1; i <= n && i < laydown.size(); ++i) {
        qv1DHermiteInterpolator trap = estimation->GetTrapCurve(laydown[i]);
        // The knots keep their x positions and every ordinate becomes 1.0, which makes the trap
        // constant over the whole curve.
        trap.SetKnots(trap.GetXArray(), std::vector<double>(trap.GetNumKnots(), 1.0));
        trap.SetNoOvershoot(true);
        estimation->SetTrapCurve(laydown[i], trap);
    }
    m_EstimationModel = estimation;

    if (m_Model->GetOriginalSpectralReflectanceModel().IsEmpty()) m_Model->SetOriginalSpectralReflectanceModel(ModelPtr());
    SetPrimariesFromChart();
    InheritOpacityAndTrap(m_Model->GetOriginalSpectralReflectanceModel(), m_Model);
    m_Model->Update();
    return m_Model;
}

// Builds a chart with one channel more than the model: the rows of primaries with the new channel
// absent, then one row for the new solid alone. Only the device values of primaries are read; the
// Labs of those rows are predicted by the model.
void qvSpectralReflectanceModelBuilder::MakeChartFromModel(const ModelPtr& model, const qvChartData& primaries,
                                                           const qvLabTriple& solid, const qvLabTriple& paper,
                                                           qvChartData& chart) {
    const uint32_t n = model->GetNumChannels();
    const std::vector<qvDeviceCoord>& coords = primaries.GetDeviceCoords();
    const uint32_t chartChannels = coords.empty() ? 0 : coords.front().GetNumChannels();
    // The chart may have fewer channels than the model, since the missing ones are padded with 0,
    // but not more. The width is taken from the first row only, and an empty chart counts as 0
    // channels.
    if (chartChannels > n) throw qvArgumentInvalidException("uNumChannelsChart > uNumChannelsProfile", QV_HERE);

    std::vector<qvDeviceCoord> devices;
    std::vector<qvLabTriple> labs;
    qvDeviceCoord at(n);
    for (const qvDeviceCoord& d : coords) {
        qvDeviceCoord extended(n + 1);
        // With a three-channel chart and a four-channel model, (1,0,0) is evaluated as (1,0,0,0)
        // and stored with five channels, the fifth left as constructed.
        for (uint32_t c = 0; c < n; ++c) at[c] = c < d.GetNumChannels() ? d[c] : 0.0;
        for (uint32_t c = 0; c < n; ++c) extended[c] = at[c];
        devices.push_back(extended);
        labs.push_back(m_SpectralConvert.SpectralToLab(model->ComputeSpectrum(at)));
    }

    // The new solid, carried from the paper it was measured on onto the
    // model's paper (XYZ ratio, component by component).
    const qvLabTriple modelPaper = m_SpectralConvert.SpectralToLab(model->ComputeSpectrum(qvDeviceCoord(n)));
    const qvXYZ target = m_LabConvert.ConvertLabtoXYZ(modelPaper);
    const qvXYZ measuredPaper = m_LabConvert.ConvertLabtoXYZ(paper);
    const qvXYZ measured = m_LabConvert.ConvertLabtoXYZ(solid);
    // These components are divisors below. The negated test also rejects NaN, which a plain
    // comparison with <= 0 would let through.
    if (!(measuredPaper.x > 0.0 && measuredPaper.y > 0.0 && measuredPaper.z > 0.0)) {
        throw qvArgumentInvalidException("Error creating chart from model", QV_HERE);
    }
    // If the measured paper has Y = 80, the model's paper Y = 88 and the solid Y = 20, the solid
    // moves to 20 * 88 / 80 = 22.
    const qvXYZ moved(measured.x * target.x / measuredPaper.x, measured.y * target.y / measuredPaper.y,
                      measured.z * target.z / measuredPaper.z);
    qvDeviceCoord last(n + 1);
    last[n] = 1.0;
    devices.push_back(last);
    labs.push_back(m_LabConvert.ConvertXYZtoLab(moved));
    if (!chart.SetLabData(qvDeviceSpace(n + 1), devices, labs)) {
        throw qvArgumentInvalidException("Error creating chart from model", QV_HERE);
    }
}

// Extends the model by one channel: a chart of n + 1 channels is made from its predictions and the
// new solid, a model is built from that chart, and the film thickness corrections are then copied
// over from the reference model.
qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::AddSeparation(const ModelPtr& model,
                                                                                             const qvLabTriple& solid,
                                                                                             const qvLabTriple& paper) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    qvChartData primaries;
    // Default Labs are enough here because MakeChartFromModel takes nothing but the device rows
    // from this chart.
    if (!primaries.SetLabData(qvDeviceSpace(n), qvChartFromModelPrimaries(n),
                              std::vector<qvLabTriple>(size_t{n} + 1, qvLabTriple()))) {
        throw qvArgumentInvalidException("Error creating chart from model", QV_HERE);
    }
    qvChartData chart;
    MakeChartFromModel(model, primaries, solid, paper, chart);
    const ModelPtr added = BuildFromLabChart(chart, {});

    const ModelPtr reference = TakeOriginalModel(model, added);

    // The original's ink-film-thickness corrections, each overprint at the
    // same position with the new channel absent.
    const uint32_t m = reference->GetNumChannels();
    // The reference may have a different channel count from the model. With more than n + 1
    // channels its overprints have no place in the new grid, so the copy is skipped and the curves
    // stay as built.
    if (m <= n + 1) {
        qvGridIndices from(m), to(n + 1);
        from.SetAllChannelsGridSpec({0.0, 1.0});
        to.SetAllChannelsGridSpec({0.0, 1.0});
        for (uint64_t u = 0; u < from.GetNumElements(); ++u) {
            std::vector<uint32_t> nodes = from.GetNodeIndices(u);
            // Node index 0 means coverage 0.0, so padding with zeros leaves the extra channels
            // unprinted. For m = n = 3, overprint (1,0,1) becomes (1,0,1,0). The element index is
            // looked up again because the two grids number their elements separately.
            nodes.resize(size_t{n} + 1, 0);
            const uint64_t e = to.GetElementIndex(nodes);
            for (uint32_t j = 0; j < m; ++j) {
                added->SetInkFilmThicknessCorrCurve(j, static_cast<uint32_t>(e),
                                                    reference->GetInkFilmThicknessCorrCurve(j, static_cast<uint32_t>(u)));
            }
        }
    }
    m_Model = added;
    return added;
}
