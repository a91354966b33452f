/*
 * Builds a Kubelka-Munk printing model from a measured spectral chart, then fits its overprint
 * coefficients and after them a Saunderson coefficient to that chart. CreateInitialModel reads the
 * paper and solids from the patches and sets starting coefficients. Both optimization steps go
 * through OptimizeOverprints, which works out from the chart's two-ink solids which coefficients
 * may move and leaves that in freeOverprints. SetupParameterVector reads those flags when it
 * copies the model's matrix into the parameter vector, and ApplyModelParameters carries the values
 * back into the model.
 */
#include "SpectralModels/qvSpectralKubelkaMunkModelBuilder.h"

#include <algorithm>

#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "Utilities/qvException.h"

qvSpectralKubelkaMunkModelBuilder::qvSpectralKubelkaMunkModelBuilder() : modelPartCount(1) {}

qvSpectralKubelkaMunkModelBuilder::~qvSpectralKubelkaMunkModelBuilder() = default;

bool qvSpectralKubelkaMunkModelBuilder::IsChartSupported(const qvChartData&) { return true; }

qvSpectralChartBasedModelBuilder::ModelPtr qvSpectralKubelkaMunkModelBuilder::CreateInitialModel(
    const qvCountedPointer<qvSpectralChartData>& chart) {
    const qvDeviceSpace& space = chart->GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    qvCountedPointer<qvSpectralKubelkaMunkForwardModel> model(new qvSpectralKubelkaMunkForwardModel(space));
    const ChartPtr asChart(chart);
    std::vector<qvStdSpectrum> solids;
    for (uint32_t c = 0; c < n; ++c) {
        qvDeviceCoord d(n);
        d[c] = 1.0;
        uint32_t index = 0;
        // A failed lookup of a solid is reported as a chart that lacks patches. The paper lookup
        // further down stands outside this try, so its own exception reaches the caller unchanged.
        try {
            index = FindPatchIndex(d, asChart);
        } catch (const qvException&) {
            throw qvArgumentInvalidException("Chart missing required patches", QV_HERE);
        }
        solids.push_back(chart->GetSpectra()[index]);
    }
    const qvStdSpectrum paper = chart->GetSpectra()[FindPatchIndex(qvDeviceCoord(n), asChart)];
    model->SetPrimaries(paper, solids);
    std::vector<double> overprints(static_cast<size_t>(n) * n, 0.1);
    // Entry r*n + c says how much channel c reduces channel r, so Black's column gets 0.5 and its
    // row 0.04. With four channels and Black last, entries 3, 7 and 11 become 0.5 and entries 12,
    // 13 and 14 become 0.04.
    for (uint32_t c = 0; c < n; ++c) {
        if (space.GetColorant(c) != qvColorantBlack) continue;
        for (uint32_t r = 0; r < n; ++r) {
            overprints[static_cast<size_t>(r) * n + c] = 0.5;
            overprints[static_cast<size_t>(c) * n + r] = 0.04;
        }
    }
    // This has to come last: the fill with 0.1 and the Black loop both write the diagonal, where
    // an ink must not reduce itself.
    for (uint32_t i = 0; i < n; ++i) overprints[static_cast<size_t>(i) * n + i] = 0.0;
    model->m_Overprints = overprints;
    model->Update();
    return model;
}

void qvSpectralKubelkaMunkModelBuilder::OptimizeInitialModel(const ModelPtr& model, const ChartPtr& chart,
                                                             qvCompositeParameterVector& parameters) {
    OptimizeOverprints(model, chart, parameters);
}

void qvSpectralKubelkaMunkModelBuilder::OptimizeModel(const ModelPtr& model, const ChartPtr& chart,
                                                      qvCompositeParameterVector& parameters) {
    OptimizeOverprints(model, chart, parameters);
    // Only the part just before the overprint matrix is freed, so the coefficients fitted above
    // stay fixed while the whole chart is used.
    std::vector<bool> saunderson(firstModelPart + modelPartCount, false);
    saunderson[firstModelPart - 1] = true;
    RunOptimizationStage(saunderson, chart, model, parameters);
    StepProgress();
}

void qvSpectralKubelkaMunkModelBuilder::OptimizeOverprints(const ModelPtr& model, const ChartPtr& chart,
                                                           qvCompositeParameterVector& parameters) {
    const uint32_t n = chart->GetDeviceSpace().GetNumChannels();
    SetPartLayout(n);
    const uint32_t total = firstModelPart + modelPartCount;
    // With no part masked on, every overprint coefficient is placed as fixed. Flags left from an
    // earlier chart do no harm here, since they are read only for a freed part.
    SetupParameterVector(std::vector<bool>(total, false), model, parameters);

    // The paper, the solids and their overprints, each once.
    const std::vector<qvDeviceCoord>& coords = chart->GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = chart->GetLabValues();
    std::vector<qvDeviceCoord> kept;
    std::vector<qvLabTriple> keptLabs;
    // Cleared on each call, so that a pair printed only in an earlier chart does not stay free.
    freeOverprints.assign(static_cast<size_t>(n) * n, false);
    for (uint32_t k = 0; k < chart->GetPatchCount(); ++k) {
        const qvDeviceCoord& d = coords[k];
        bool corner = true;
        uint32_t ones = 0, zeros = 0, first = n, second = n;
        for (uint32_t c = 0; c < n; ++c) {
            // The comparison is exact: a patch with a channel at 0.99 is no corner and is left out
            // of this stage.
            if (d[c] == 1.0) {
                ++ones;
                (first == n ? first : second) = c;
            } else if (d[c] == 0.0) {
                ++zeros;
            } else {
                corner = false;
            }
        }
        // A two-ink solid frees both directions of its pair. With n = 4 and channels 0 and 1
        // printing, entries 1 and 4 are freed. Overprints of three or more inks are still kept as
        // patches to fit but free nothing.
        if (ones == 2 && zeros == n - 2) {
            freeOverprints[static_cast<size_t>(first) * n + second] = true;
            freeOverprints[static_cast<size_t>(second) * n + first] = true;
        }
        // For a repeated patch the Lab value of its first occurrence is the one used.
        if (!corner || std::find(kept.begin(), kept.end(), d) != kept.end()) continue;
        kept.push_back(d);
        keptLabs.push_back(labs[k]);
    }
    const ChartPtr neugebauer(new qvChartData());
    neugebauer->SetLabData(chart->GetDeviceSpace(), kept, keptLabs);

    std::vector<bool> mask(total, false);
    for (uint32_t part = firstModelPart; part < total; ++part) mask[part] = true;
    RunOptimizationStage(mask, neugebauer, model, parameters);
}

void qvSpectralKubelkaMunkModelBuilder::SetupParameterVector(const std::vector<bool>& mask,
                                                             const ModelPtr& model,
                                                             qvCompositeParameterVector& parameters) {
    qvSpectralChartBasedModelBuilder::SetupParameterVector(mask, model, parameters);
    auto* km = dynamic_cast<qvSpectralKubelkaMunkForwardModel*>(model.Get());
    if (km == nullptr) throw qvArgumentInvalidException("Invalid model type", QV_HERE);
    const uint32_t n = km->GetNumChannels();
    // The coefficients as a full matrix: the compact form is expanded here.
    std::vector<double> values;
    qvSpectralKubelkaMunkForwardModel::ExpandOverprints(km->m_Overprints, n, values);
    const uint32_t m = static_cast<uint32_t>(values.size());
    qvParameterVector part(m);
    for (uint32_t i = 0; i < m; ++i) part.SetParameter(i, values[i], qvParameterFixed, 0.0, 0.99);
    if (firstModelPart < mask.size() && mask[firstModelPart]) {
        // Flags of another size do not belong to this matrix, and then every coefficient off the
        // diagonal is freed. The diagonal is where i is a multiple of n + 1: 0, 5, 10 and 15 for
        // four channels.
        const bool byFlags = m > 0 && freeOverprints.size() == m;
        for (uint32_t i = 0; i < m; ++i) {
            const bool free = byFlags ? freeOverprints[i] : i % (n + 1) != 0;
            part.SetParameter(i, values[i], free ? qvParameterBounded : qvParameterFixed, 0.0, 0.99);
        }
    }
    PlacePart(parameters, firstModelPart, part);
    if (modelPartCount != 1) throw qvInvalidOperationException("Incorrect number of parameters", QV_HERE);
}

void qvSpectralKubelkaMunkModelBuilder::ApplyModelParameters(const qvCompositeParameterVector& parameters,
                                                             const ModelPtr& model) {
    auto* km = dynamic_cast<qvSpectralKubelkaMunkForwardModel*>(model.Get());
    if (km == nullptr) throw qvArgumentInvalidException("Invalid model type", QV_HERE);
    if (!IsFreed(parameters, firstModelPart)) return;
    // The values arrive as the full n x n matrix, so a model that held the three-value form holds
    // the full one from here on.
    parameters.GetPart(firstModelPart).GetValues(km->m_Overprints);
    km->Update();
}
