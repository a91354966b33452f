/*
 * Builds a radial basis model from a spectral chart and first makes up overprints of full inks
 * that the chart lacks. Build copies the chart, applies the optional device transformation, groups
 * the patches by rounded device values and extracts the corners, where each channel is 0 or 1. If
 * corners are missing, CompletePrimaries adds overprints in order of rising ink count, since
 * SynthesizeOverprint derives one from its neighbours with one ink fewer. Measured and synthesised
 * patches are then averaged by device value and given to the model's Initialize.
 */
#include "SpectralModels/qvSpectralRBFModelBuilder.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "SpectralModels/qvSpectralKubelkaMunkModelBuilder.h"
#include "SpectralModels/qvSpectralPrediction.h"
#include "SpectralModels/qvSpectralRBFForwardModel.h"
#include "SpectralModels/qvTransformedSpectralForwardModel.h"
#include "Interpolation/qvGridIndices.h"
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvModelBuilderChartTests.h"
#include "Utilities/qvException.h"
#include "Utilities/qvMedianDistanceWeightedMean.h"

namespace {

// The Kubelka-Munk step's weight for a primary of k solids.
double qvSpectralRBFOverprintWeight(uint32_t solids) { return solids <= 4 ? 0.8 : 0.5; }

// The group of a key that the order of synthesis guarantees; a chart whose
// corners are only nearly 0 or 1 can still miss one.
const qvSpectralRBFModelBuilder::PatchGroup& qvSpectralRBFGroup(const qvSpectralRBFModelBuilder::PatchGroupMap& m,
                                                                const qvDeviceCoord& device) {
    const auto found = m.find(qvSpectralRBFModelBuilder::DeviceCoordKey(device));
    if (found == m.end()) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    return found->second;
}

qvDeviceCoord qvSpectralRBFCoord(const std::vector<double>& values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    for (uint32_t c = 0; c < values.size(); ++c) d[c] = values[c];
    return d;
}

}  // namespace

qvSpectralRBFModelBuilder::qvSpectralRBFModelBuilder() : modelPartCount(0), nFactor(2.0) {}

qvSpectralRBFModelBuilder::~qvSpectralRBFModelBuilder() = default;

bool qvSpectralRBFModelBuilder::IsChartSupported(const qvChartData& chart) { return qvIsSpectralRBFChart(chart); }

// Build carries out the whole construction itself and calls none of the three step methods here,
// so they are left without effect and no initial model is returned.
qvSpectralChartBasedModelBuilder::ModelPtr qvSpectralRBFModelBuilder::CreateInitialModel(
    const qvCountedPointer<qvSpectralChartData>&) {
    return ModelPtr();
}

void qvSpectralRBFModelBuilder::OptimizeModel(const ModelPtr&, const ChartPtr&, qvCompositeParameterVector&) {}

void qvSpectralRBFModelBuilder::ApplyModelParameters(const qvCompositeParameterVector&, const ModelPtr&) {}

// Rounds each channel to a step of 1/255 so that nearly equal device values fall into one group:
// (0, 0.5, 1) gives " 000 128 255", with 0.5 * 255 + 0.5 cut to 128.
std::string qvSpectralRBFModelBuilder::DeviceCoordKey(const qvDeviceCoord& device) {
    std::string key;
    key.reserve(4 * static_cast<size_t>(device.GetNumChannels()));
    for (uint32_t c = 0; c < device.GetNumChannels(); ++c) {
        // A value that is no number counts as 0.
        const double v = device[c] > 1.0 ? 1.0 : (device[c] > 0.0 ? device[c] : 0.0);
        // The limit to 0..1 caps the number at 255, so a channel takes four characters and the
        // terminator.
        char digits[8];
        std::snprintf(digits, sizeof digits, " %03d", static_cast<int>(v * 255.0 + 0.5));
        key += digits;
    }
    return key;
}

qvSpectralRBFModelBuilder::PatchGroupMap qvSpectralRBFModelBuilder::BuildPatchGroupMap(
    const qvSpectralChartData& chart) {
    PatchGroupMap groups;
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    const std::vector<qvStdSpectrum>& spectra = chart.GetSpectra();
    const size_t patches = std::min({static_cast<size_t>(chart.GetPatchCount()), coords.size(), spectra.size()});
    for (size_t p = 0; p < patches; ++p) {
        // An existing group is left alone by emplace, so the first patch with a key lends the
        // group its device values, and later patches add their spectra.
        const auto inserted = groups.emplace(DeviceCoordKey(coords[p]), PatchGroup{coords[p], {}});
        inserted.first->second.spectra.push_back(spectra[p]);
    }
    return groups;
}

qvCountedPointer<qvSpectralChartData> qvSpectralRBFModelBuilder::CreatePrimariesChart(const qvDeviceSpace& space,
                                                                                        const PatchGroupMap& groups) {
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
    std::vector<std::string> names;
    for (const auto& group : groups) {
        const qvDeviceCoord& d = group.second.device;
        bool corner = true;
        // Exact comparison, unlike the key: a group led by 0.999 has the key 255 but is not taken
        // as a corner.
        for (uint32_t c = 0; c < d.GetNumChannels() && corner; ++c) corner = d[c] == 0.0 || d[c] == 1.0;
        if (!corner) continue;
        coords.push_back(d);
        spectra.push_back(qvMedianDistanceWeightedMean(group.second.spectra));
        names.push_back(group.first);
    }
    qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(3));
    if (!coords.empty()) chart->SetSpectralData(space, coords, spectra);
    chart->SetSampleIds(names);
    return chart;
}

void qvSpectralRBFModelBuilder::CompletePrimaries(const qvCountedPointer<qvSpectralChartData>& primaries,
                                                  uint32_t channels, std::vector<qvDeviceCoord>& devices,
                                                  std::vector<qvStdSpectrum>& spectra,
                                                  std::vector<std::string>& names) {
    qvSpectralKubelkaMunkModelBuilder kubelkaMunk;
    const ModelPtr model = kubelkaMunk.CreateInitialModel(primaries);
    qvCompositeParameterVector parameters;
    // The fitted model supplies colour differences between corners; the synthesised spectra
    // themselves start from neighbouring patches.
    kubelkaMunk.OptimizeModel(model, ChartPtr(primaries), parameters);

    PatchGroupMap groups = BuildPatchGroupMap(*primaries);
    qvGridIndices grid(channels);
    grid.SetAllChannelsGridSpec({0.0, 1.0});
    const uint64_t nodes = grid.GetNumElements();
    // Rising order matters, as an overprint needs the corners with one solid fewer. With four
    // channels the missing three-ink corners come first, and the four-ink corner can then draw on
    // them. Paper, single inks and two-ink overprints are not made here and must come from the
    // chart.
    for (uint32_t solids = 3; solids <= 7; ++solids) {
        for (uint64_t k = 0; k < nodes; ++k) {
            const qvDeviceCoord node = qvSpectralRBFCoord(grid.GetNodeCoordinates(k));
            double sum = 0.0;
            for (uint32_t c = 0; c < channels; ++c) sum += node[c];
            if (static_cast<uint32_t>(sum + 0.5) != solids) continue;
            const std::string key = DeviceCoordKey(node);
            if (groups.count(key) != 0) continue;
            SynthesizeOverprint(node, *model, qvSpectralRBFOverprintWeight(solids), groups);
            // The three lists grow in step, behind the chart's patches that Build put there; the
            // key serves as the sample name.
            names.push_back(key);
            devices.push_back(node);
            spectra.push_back(groups.at(key).spectra.front());
        }
    }
}

// Estimates the colour once from each neighbour with one ink fewer, then bends the neighbours'
// mean spectrum to the averaged estimate. Target (1, 1, 1) uses (0, 1, 1), (1, 0, 1) and (1, 1,
// 0), which must be in the groups or the lookup raises an exception.
void qvSpectralRBFModelBuilder::SynthesizeOverprint(const qvDeviceCoord& target, qvForwardModel& model,
                                                    double weight, PatchGroupMap& groups) {
    const std::string key = DeviceCoordKey(target);
    if (groups.count(key) != 0) return;
    const qvSpectralConvert convert;
    qvLabTriple atTarget;
    model.Evaluate(target, atTarget);
    std::vector<qvStdSpectrum> neighbours;
    std::vector<qvLabTriple> estimates;
    for (uint32_t c = 0; c < target.GetNumChannels(); ++c) {
        if (target[c] != 1.0) continue;
        qvDeviceCoord fewer = target;
        fewer[c] = 0.0;
        neighbours.push_back(qvMedianDistanceWeightedMean(qvSpectralRBFGroup(groups, fewer).spectra));
        const qvLabTriple lab = convert.ConvertToLab(neighbours.back());
        qvLabTriple atFewer;
        model.Evaluate(fewer, atFewer);
        // The neighbour's colour moves by a share of the step the model predicts, so a constant
        // error of the model cancels out. If a neighbour has L* 40 and the model goes from 36 to
        // 26, weight 0.8 gives 40 - 8 = 32.
        estimates.push_back(qvLabTriple{lab.L + weight * (atTarget.L - atFewer.L),
                                        lab.a + weight * (atTarget.a - atFewer.a),
                                        lab.b + weight * (atTarget.b - atFewer.b)});
    }
    const qvLabTriple aim = qvMedianDistanceWeightedMean(estimates);
    // A new coordinate is all zeros, and that corner serves as the paper.
    const qvStdSpectrum paper =
        qvMedianDistanceWeightedMean(qvSpectralRBFGroup(groups, qvDeviceCoord(target.GetNumChannels())).spectra);
    qvSpectralPrediction prediction;
    prediction.SetTargetSpectrum(paper, paper);
    const qvStdSpectrum synthesised = prediction.Fit(qvMedianDistanceWeightedMean(neighbours), aim);
    // Stored at once, as corners with more solids look this one up as a neighbour.
    groups[key] = PatchGroup{target, {synthesised}};
}

qvCountedPointer<qvForwardModel> qvSpectralRBFModelBuilder::Build(const qvChartData& chart) {
    if (!IsChartSupported(chart)) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    const qvDeviceSpace& space = chart.GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    // Seven is also where the synthesis loop in CompletePrimaries ends.
    if (n < 3 || n > 7) throw qvArgumentOutOfRangeException("Unsupported number of channels", QV_HERE);
    const auto& source = dynamic_cast<const qvSpectralChartData&>(chart);
    const qvSpectralConvert& convert = source.GetReflectiveConvert();

    qvCountedPointer<qvSpectralChartData> working(
        new qvSpectralChartData(convert.GetIlluminant(), convert.GetObserver(), 3));
    working->SetSpectralData(space, source.GetDeviceCoords(), source.GetSpectra());
    working->SetSampleIds(source.GetSampleIds());
    if (working->GetPatchCount() == 0) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    if (!m_DiscontinuityTransformation.IsEmpty()) {
        working = qvCountedPointerCast<qvSpectralChartData>(
            TransformChartDeviceCoords(ChartPtr(working), m_DiscontinuityTransformation));
        if (working.IsEmpty()) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    }

    const qvCountedPointer<qvSpectralChartData> primaries =
        CreatePrimariesChart(working->GetDeviceSpace(), BuildPatchGroupMap(*working));
    const uint32_t count = working->GetPatchCount();
    std::vector<qvDeviceCoord> devices(working->GetDeviceCoords().begin(), working->GetDeviceCoords().begin() + count);
    std::vector<qvStdSpectrum> spectra(working->GetSpectra().begin(), working->GetSpectra().begin() + count);
    std::vector<std::string> names;
    for (uint32_t p = 0; p < count; ++p) names.push_back(working->GetSampleId(p));
    // There are 2^n corners for n channels, 16 for four inks; the synthesis is skipped when the
    // chart holds them all.
    if (primaries->GetPatchCount() < (1u << n)) CompletePrimaries(primaries, n, devices, spectra, names);
    // The averaging files patches by name before it groups them by device
    // values, and takes a name repeated many times (a chart without sample
    // identifiers) for one patch: such a chart's patches are numbered.
    if (std::set<std::string>(names.begin(), names.end()).size() != names.size()) {
        // Renumbers the synthesised patches too, so a list of 20 names becomes 1 to 20.
        for (size_t k = 0; k < names.size(); ++k) names[k] = std::to_string(k + 1);
    }

    const qvCountedPointer<qvSpectralChartData> complete(
        new qvSpectralChartData(convert.GetIlluminant(), convert.GetObserver(), source.GetDensityStandard()));
    complete->SetSpectralData(space, devices, spectra);
    complete->SetSampleIds(names);
    if (complete->GetPatchCount() == 0) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    // Repeated device values would give the interpolator coinciding centres and equal rows in its
    // equations, so they are averaged first.
    const qvCountedPointer<qvSpectralChartData> averaged =
        qvCountedPointerCast<qvSpectralChartData>(AverageDuplicatePatches(ChartPtr(complete)));
    if (averaged.IsEmpty() || averaged->GetPatchCount() == 0) throw qvArgumentInvalidException("Invalid chart", QV_HERE);

    // The constructor tests nFactor, so a value outside its range raises an exception here, before
    // the fit.
    const qvCountedPointer<qvSpectralRBFForwardModel> model(
        new qvSpectralRBFForwardModel(averaged->GetDeviceSpace(), nFactor));
    model->Initialize(averaged->GetDeviceCoords(), averaged->GetSpectra());
    // With a transformation the model was fitted to transformed device values and needs the
    // wrapper, which carries the transformation along with it; otherwise the bare model is the
    // result.
    if (m_DiscontinuityTransformation.IsEmpty()) return qvCountedPointer<qvForwardModel>(model);
    qvCountedPointer<qvDeviceCoordTransformation> transformation = m_DiscontinuityTransformation->CloneReference();
    auto* curves = dynamic_cast<qvCurveDeviceCoordTransformation*>(transformation.Get());
    if (curves != nullptr) curves->SetDeviceSpace(model->m_DeviceSpace);
    return qvCountedPointer<qvForwardModel>(new qvTransformedSpectralForwardModel(
        transformation, qvCountedPointer<qvSpectralForwardModel>(model)));
}
