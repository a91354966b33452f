/*
 * Turns a chart into a fitted Neugebauer model in two steps: the primaries are read from the
 * corner patches, then the n-factor is fitted. CornerCoordinates supplies the one order that the
 * chart check and the primaries share. For the fit, SetupParameterVector copies the model's
 * n-factor into a part of the parameter vector and ApplyModelParameters writes a freed value back,
 * so both must use the same part number, firstModelPart. OptimizeModel sets the part layout before
 * it builds a mask from those numbers.
 */
#include "SpectralModels/qvSpectralNeugebauerModelBuilder.h"

#include <memory>

#include "ChartData/qvCreateAveragedChart.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "Interpolation/qvGridIndices.h"
#include "ModelBuilders/qvCellularModelBuilder.h"
#include "Utilities/qvException.h"

qvSpectralNeugebauerModelBuilder::qvSpectralNeugebauerModelBuilder() : modelPartCount(1) {}

// The two-node grid must number its nodes as the model numbers its primaries; for two channels
// that is (0,0), (0,1), (1,0), (1,1). A different order would give measured spectra to the wrong
// ink combinations, and a check on their count would not notice.
std::vector<qvDeviceCoord> qvSpectralNeugebauerModelBuilder::CornerCoordinates(uint32_t channels) {
    qvGridIndices grid(channels);
    grid.SetUniformGrid(2);
    const uint64_t count = uint64_t{1} << channels;
    std::vector<qvDeviceCoord> corners;
    corners.reserve(count);
    for (uint64_t e = 0; e < count; ++e) {
        const std::vector<double>& node = grid.GetNodeCoordinates(e);
        qvDeviceCoord d(channels);
        for (uint32_t c = 0; c < channels; ++c) d[c] = node[c];
        corners.push_back(d);
    }
    return corners;
}

qvSpectralNeugebauerModelBuilder::~qvSpectralNeugebauerModelBuilder() = default;

bool qvSpectralNeugebauerModelBuilder::IsChartSupported(const qvChartData& chart) {
    try {
        if (dynamic_cast<const qvSpectralChartData*>(&chart) == nullptr) return false;
        const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
        // Tested before the corners are listed, because their number doubles with each channel: 16
        // channels already need 65536 patches.
        if (n == 0 || n > qvSpectralNeugebauerForwardModel::kMaxChannels) return false;
        const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
        auto has = [&coords](const qvDeviceCoord& d) {
            for (const qvDeviceCoord& patch : coords) {
                if (patch == d) return true;
            }
            return false;
        };
        for (const qvDeviceCoord& corner : CornerCoordinates(n)) {
            // Thrown only to leave the nested search; the handler at the end turns it into false.
            if (!has(corner)) throw qvArgumentInvalidException("Chart missing required patches", QV_HERE);
        }
        // Steps 0 and 5 are corners already found above, so this loop really asks for the inner
        // steps 0.2, 0.4, 0.6 and 0.8.
        for (uint32_t c = 0; c < n; ++c) {
            for (uint32_t t = 0; t <= 5; ++t) {
                qvDeviceCoord d(n);
                d[c] = t / 5.0;
                if (!has(d)) throw qvArgumentInvalidException("Chart missing required patches", QV_HERE);
            }
        }
        if (!useCellularModel) return true;
        qvCellularModelBuilder cellular;
        return cellular.IsChartSupported(chart);
    } catch (...) {
        // Also reached when the cellular builder or an allocation throws, so a caller cannot tell
        // an unsuitable chart from a failed check.
        return false;
    }
}

qvSpectralChartBasedModelBuilder::ModelPtr qvSpectralNeugebauerModelBuilder::CreateInitialModel(
    const qvCountedPointer<qvSpectralChartData>& chart) {
    const qvDeviceSpace& space = chart->GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    qvCountedPointer<qvSpectralNeugebauerForwardModel> model(new qvSpectralNeugebauerForwardModel(space));
    const qvCountedPointer<qvSpectralChartData> averaged(qvCreateAveragedChart(std::vector<qvCountedPointer<qvSpectralChartData>>{chart}, true));
    // The search and the spectra below must use this same averaged chart, since a patch index only
    // has meaning in the chart it was found in.
    const ChartPtr asChart(averaged);
    std::vector<qvStdSpectrum> primaries;
    primaries.reserve(size_t{1} << n);
    for (const qvDeviceCoord& corner : CornerCoordinates(n)) {
        uint32_t index = 0;
        try {
            index = FindPatchIndex(corner, asChart);
        } catch (const qvException&) {
            throw qvArgumentInvalidException("Chart missing required patches", QV_HERE);
        }
        primaries.push_back(averaged->GetSpectra()[index]);
    }
    // The loop has added one spectrum per corner or thrown, so the count is the 2^n that
    // SetPrimaries demands.
    model->SetPrimaries(primaries);
    return model;
}

void qvSpectralNeugebauerModelBuilder::OptimizeModel(const ModelPtr& model, const ChartPtr& chart,
                                                     qvCompositeParameterVector& parameters) {
    const uint32_t n = chart->GetDeviceSpace().GetNumChannels();
    SetPartLayout(n);
    // The flags end at the n-factor's part, so the curve parts set below have to be numbered
    // before it.
    std::vector<bool> mask(firstModelPart + 1, false);
    mask[firstModelPart] = true;
    // Alone, the n-factor stays near where it started: the TR 015 curves,
    // fitted before it, have taken up the dot gain that another n-factor
    // explains. With the curves it reaches the process's own.
    for (uint32_t c = 0; optimizeTR015 && c < n; ++c) mask[firstTR015Part + c] = true;
    RunOptimizationStage(mask, chart, model, parameters);
    StepProgress();
}

void qvSpectralNeugebauerModelBuilder::SetupParameterVector(const std::vector<bool>& mask,
                                                            const ModelPtr& model,
                                                            qvCompositeParameterVector& parameters) {
    qvSpectralChartBasedModelBuilder::SetupParameterVector(mask, model, parameters);
    auto* neugebauer = dynamic_cast<qvSpectralNeugebauerForwardModel*>(model.Get());
    if (neugebauer == nullptr) throw qvArgumentInvalidException("Invalid model type", QV_HERE);
    // A mask too short to reach this part leaves the n-factor fixed at the model's present value.
    const bool free = firstModelPart < mask.size() && mask[firstModelPart];
    qvParameterVector part(1);
    part.SetParameter(0, neugebauer->GetNFactor(), free ? qvParameterBounded : qvParameterFixed,
                      kMinFittedNFactor, kMaxFittedNFactor);
    PlacePart(parameters, firstModelPart, part);
    // Exactly one part is filled here, so a derived builder that raises the count through
    // GetModelPartCount cannot use this method unchanged.
    if (modelPartCount != 1) throw qvInvalidOperationException("Incorrect number of parameters", QV_HERE);
}

void qvSpectralNeugebauerModelBuilder::ApplyModelParameters(const qvCompositeParameterVector& parameters,
                                                            const ModelPtr& model) {
    auto* neugebauer = dynamic_cast<qvSpectralNeugebauerForwardModel*>(model.Get());
    if (neugebauer == nullptr) throw qvArgumentInvalidException("Invalid model type", QV_HERE);
    // The model type is checked first, so a wrong model raises even when the n-factor is fixed; a
    // fixed part leaves the model untouched.
    if (!IsFreed(parameters, firstModelPart)) return;
    neugebauer->SetNFactor(parameters.GetPart(firstModelPart).GetValue(0));
}
