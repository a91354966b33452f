// The paper, solid and tint adjustments of the adjustable model builder.
// Each changes only the primary deltas or the adjusted-TVI curves of the
// spectral Neugebauer model; its stored primaries stay as fitted.
#include <algorithm>
#include <cmath>
#include <string>

#include "ChartData/qvCreateChangedSubstrateChart.h"
#include "ChartData/qvSpectralChartData.h"
#include "SpectralModels/qvAdjustableModelBuilder.h"
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "SpectralModels/qvSpectralKubelkaMunkModelBuilder.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "SpectralModels/qvSpectralPrediction.h"
#include "SpectralModels/qvSpectralPrimary.h"
#include "SpectralModels/qvSpectralPrimaryBuilder.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvException.h"

namespace {

// Plain Euclidean distance in Lab. A component that is not a number makes the result not a number,
// which is why the callers test !(distance <= limit): that form refuses such a value, while
// distance > limit would let it pass.
double qvAdjustDistance(const qvLabTriple& x, const qvLabTriple& y) {
    const double dl = x.L - y.L;
    const double da = x.a - y.a;
    const double db = x.b - y.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

// Gives the spectrum the model prints with whatever primary deltas and adjustment curves it holds
// at that moment, so the same device value can give another result after a step of an adjustment.
qvStdSpectrum qvAdjustSpectrum(qvSpectralNeugebauerForwardModel& model, const qvDeviceCoord& device) {
    qvStdSpectrum s;
    model.EvaluateSpectrum(device, s);
    return s;
}

// Channel c at v, every other channel at 0.
qvDeviceCoord qvAdjustChannel(uint32_t n, uint32_t c, double v) {
    qvDeviceCoord d(n);
    d[c] = v;
    return d;
}

// The null test has to come first, because the count is compared with the model's own channel
// number.
void qvAdjustCheck(const qvAdjustableModelBuilder::NeugebauerModelPtr& model, size_t count) {
    if (model.Get() == nullptr) throw qvArgumentNullException("Invalid model", QV_HERE);
    if (count != model->GetNumChannels()) throw qvArgumentInvalidException("Incorrect number of channels", QV_HERE);
}

}  // namespace

// Moves all primaries to a new paper by treating them as a small chart whose substrate is
// exchanged, then stores the difference as deltas. The limit is measured from the stored paper
// primary, not from an earlier adjusted paper, and a refused paper leaves the model unchanged.
void qvAdjustableModelBuilder::AdjustPaper(const qvStdSpectrum& newPaper, NeugebauerModelPtr& model) {
    if (model.Get() == nullptr) throw qvArgumentNullException("Invalid model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    const qvStdSpectrum oldPaper = model->GetPrimaries()[0];
    const qvLabTriple oldLab = spectralConvert.SpectralToLab(oldPaper);
    // A paper whose colour is not a number is as far as any.
    if (!(qvAdjustDistance(oldLab, spectralConvert.SpectralToLab(newPaper)) <= kMaxPaperDeltaE)) {
        throw qvArgumentOutOfRangeException("Requested paper adjustment too large", QV_HERE);
    }
    // Every earlier delta is dropped here, those of the solids included, so a paper adjustment has
    // to come before a solid adjustment.
    model->ResetPrimaryDeltas();

    const qvStdSpectrum& illuminant = spectralConvert.GetIlluminant();
    const qvObserverFunction& observer = spectralConvert.GetObserver();
    const std::vector<qvDeviceCoord> nodes = CornerCoordinates(n);
    const std::vector<qvStdSpectrum> primaries = model->GetPrimaries();
    qvCountedPointer<qvSpectralChartData> primariesChart(new qvSpectralChartData(illuminant, observer, 3));
    // Node k and primary k belong together: the corner coordinates must come in the order of the
    // stored primaries, with the bare paper at index 0.
    primariesChart->SetSpectralData(model->m_DeviceSpace, nodes, primaries);
    primariesChart->SetDensityStandard(static_cast<uint32_t>(densityType));
    qvCountedPointer<qvSpectralChartData> paperChart(new qvSpectralChartData(illuminant, observer, 3));
    // The new paper is a chart of one patch, placed at the same zero-ink coordinate as the old
    // paper.
    paperChart->SetSpectralData(model->m_DeviceSpace, {nodes[0]}, {newPaper});
    paperChart->SetDensityStandard(static_cast<uint32_t>(densityType));
    qvCountedPointer<qvSpectralChartData> changed;
    qvCreateChangedSubstrateChart(primariesChart, primariesChart, paperChart, changed);

    const std::vector<qvStdSpectrum>& moved = changed->GetSpectra();
    std::vector<qvStdSpectrum> deltas;
    deltas.reserve(primaries.size());
    // A delta leads from the stored primary to the moved spectrum, so it has to be computed from
    // the stored primaries and not from what the model prints.
    for (size_t k = 0; k < primaries.size(); ++k) deltas.push_back(model->ComputeCorrectionRatio(primaries[k], moved[k]));
    model->SetPrimaryDeltas(deltas);
}

// Sets each solid to exactly the requested spectrum and lets the overprints follow. A Kubelka-Munk
// model fitted to the present primaries supplies only the direction and size of the overprint
// changes; its own colours are never taken over, so its fitting error largely cancels out.
void qvAdjustableModelBuilder::AdjustSolidsBySpectrum(const std::vector<qvStdSpectrum>& solids,
                                                      NeugebauerModelPtr& model) {
    qvAdjustCheck(model, solids.size());
    const uint32_t n = model->GetNumChannels();
    const std::vector<qvDeviceCoord> nodes = CornerCoordinates(n);
    // The loops below walk nodes, present spectra, targets and stored primaries with one index, so
    // the counts have to agree.
    if (model->GetPrimaries().size() != nodes.size()) {
        throw qvArgumentInvalidException("Incorrect number of Neugebauer primaries", QV_HERE);
    }
    std::vector<qvStdSpectrum> present;
    present.reserve(nodes.size());
    // Taken before any delta changes, so these spectra include a paper adjustment made just
    // before.
    for (const qvDeviceCoord& node : nodes) present.push_back(qvAdjustSpectrum(*model, node));

    // A Kubelka-Munk model of the process as it now prints, and the same
    // model with the requested solids.
    const qvStdSpectrum& illuminant = spectralConvert.GetIlluminant();
    const qvObserverFunction& observer = spectralConvert.GetObserver();
    qvCountedPointer<qvSpectralChartData> chart(
        new qvSpectralChartData(illuminant, observer, static_cast<uint32_t>(densityType)));
    chart->SetSpectralData(model->m_DeviceSpace, nodes, present);
    std::vector<std::string> names;
    for (size_t k = 0; k < nodes.size(); ++k) names.push_back(std::to_string(k));
    static_cast<qvChartData&>(*chart).SetSampleIds(names);
    qvSpectralKubelkaMunkModelBuilder kubelkaMunk;
    const ModelPtr fitted = kubelkaMunk.CreateInitialModel(chart);
    qvCompositeParameterVector parameters;
    kubelkaMunk.OptimizeModel(fitted, qvCountedPointer<qvChartData>(chart), parameters);
    // The clone takes the new solids while the fitted model keeps the old ones, because the loop
    // below needs both predictions for the same node.
    const qvCountedPointer<qvSpectralKubelkaMunkForwardModel> moved =
        qvCountedPointerCast<qvSpectralKubelkaMunkForwardModel>(fitted->Clone());
    moved->SetPrimaries(present[0], solids);

    // Each overprint moves by half the change the Kubelka-Munk model
    // predicts, from the colour the model now prints; the paper stays.
    qvSpectralPrediction prediction(illuminant, observer);
    prediction.SetTargetSpectrum(present[0], present[0]);
    std::vector<qvStdSpectrum> targets = present;
    std::vector<bool> solid(nodes.size(), false);
    // Channel 0 is the highest bit of a node index and the last channel the lowest. With four
    // channels, the solid of channel 0 is node 8 and that of channel 3 is node 1; this must match
    // the order of the corner coordinates.
    for (uint32_t c = 0; c < n; ++c) solid[size_t{1} << (n - 1 - c)] = true;
    for (size_t k = 1; k < nodes.size(); ++k) {
        if (solid[k]) continue;  // the requested spectrum, set below
        qvLabTriple labNew;
        qvLabTriple labFit;
        moved->Evaluate(nodes[k], labNew);
        fitted->Evaluate(nodes[k], labFit);
        const qvLabTriple labOrig = spectralConvert.SpectralToLab(present[k]);
        // With L values of 52 as printed now, 54 from the fitted model and 50 from the moved one,
        // the aim is 52 + 0.5 * (50 - 54) = 50.
        const qvLabTriple aim{labOrig.L + 0.5 * (labNew.L - labFit.L), labOrig.a + 0.5 * (labNew.a - labFit.a),
                              labOrig.b + 0.5 * (labNew.b - labFit.b)};
        targets[k] = prediction.Fit(present[k], aim);
    }
    // Solids bypass the prediction, so they are met as requested and not by half.
    for (uint32_t c = 0; c < n; ++c) targets[size_t{1} << (n - 1 - c)] = solids[c];

    const std::vector<qvStdSpectrum> primaries = model->GetPrimaries();
    std::vector<qvStdSpectrum> deltas;
    deltas.reserve(primaries.size());
    // The new deltas replace the old set as a whole and are again taken from the stored primaries.
    // An adjusted paper survives because targets[0] is the paper as it prints now, so its delta is
    // worked out anew along with the rest.
    for (size_t k = 0; k < primaries.size(); ++k) deltas.push_back(model->ComputeCorrectionRatio(primaries[k], targets[k]));
    model->SetPrimaryDeltas(deltas);
}

// Turns each Lab aim into a spectrum by fitting the channel's present solid to it, then hands the
// spectra to AdjustSolidsBySpectrum. The model is only read until that call, so a channel refused
// here leaves it unchanged.
void qvAdjustableModelBuilder::AdjustSolidsByLab(const std::vector<LabValue>& labs, NeugebauerModelPtr& model) {
    qvSpectralPrediction prediction(spectralConvert.GetIlluminant(), spectralConvert.GetObserver());
    qvAdjustCheck(model, labs.size());
    const uint32_t n = model->GetNumChannels();
    const qvStdSpectrum paper = qvAdjustSpectrum(*model, qvDeviceCoord(n));
    prediction.SetTargetSpectrum(paper, paper);
    std::vector<qvStdSpectrum> solids;
    for (uint32_t c = 0; c < n; ++c) {
        const qvStdSpectrum present = qvAdjustSpectrum(*model, qvAdjustChannel(n, c, 1.0));
        const qvLabTriple aim{labs[c][0], labs[c][1], labs[c][2]};
        // The distance is taken from the solid as it prints now, on an already adjusted paper if
        // there is one.
        if (!(qvAdjustDistance(aim, spectralConvert.SpectralToLab(present)) <= kMaxSolidDeltaE)) {
            throw qvArgumentOutOfRangeException("Requested adjustment too large", QV_HERE);
        }
        solids.push_back(prediction.Fit(present, aim));
    }
    AdjustSolidsBySpectrum(solids, model);
}

// Finds for each channel the ink amount whose solid has the requested density, and uses the
// spectrum at that amount as the new solid. As with Lab aims, the model changes only in the final
// call, after all channels have passed.
void qvAdjustableModelBuilder::AdjustSolidsByDensity(const std::vector<double>& densities,
                                                     NeugebauerModelPtr& model) {
    qvSpectralChartData chart(spectralConvert.GetIlluminant(), spectralConvert.GetObserver(), 3);
    qvAdjustCheck(model, densities.size());
    const qvStdSpectrum paper = qvAdjustSpectrum(*model, qvDeviceCoord(model->GetNumChannels()));
    chart.SetDensityStandard(static_cast<uint32_t>(densityType));
    constexpr uint32_t kRampSteps = 51;
    std::vector<qvStdSpectrum> solids;
    for (uint32_t c = 0; c < model->GetNumChannels(); ++c) {
        const uint32_t n = model->GetNumChannels();
        std::vector<qvDeviceCoord> ramp;
        std::vector<qvStdSpectrum> spectra;
        for (uint32_t i = 0; i < kRampSteps; ++i) {
            const double x = i / static_cast<double>(kRampSteps - 1);
            // The chart sees a single-channel ramp, while the spectra come from the full model
            // with the other channels at 0. The 51 steps lie 0.02 apart.
            ramp.push_back(qvAdjustChannel(1, 0, x));
            spectra.push_back(qvAdjustSpectrum(*model, qvAdjustChannel(n, c, x)));
        }
        chart.SetSpectralData(qvDeviceSpace::GraySpace, ramp, spectra);
        qvSpectralPrimaryBuilder primaryBuilder;
        const qvCountedPointer<qvSpectralPrimary> primary = primaryBuilder.Build(chart);
        // The ink amount whose solid has the aimed density, within the
        // amounts the primary extrapolates to.
        double low = 0.75;
        double high = 1.25;
        // Bisection that takes density to rise with the ink amount. The interval of 0.5 is halved
        // 26 times before its width falls below 1e-8.
        do {
            const double t = 0.5 * (low + high);
            if (SolidDensity(paper, primary->ComputeSpectrum(t), c) > densities[c]) {
                high = t;
            } else {
                low = t;
            }
        } while (std::fabs(high - low) > 1e-8);
        const qvStdSpectrum found = primary->ComputeSpectrum(0.5 * (low + high));
        // An aim that no amount from 0.75 to 1.25 can reach drives the bisection to one end of the
        // interval, and it is recognised only here, by the density that remains off.
        if (!(std::fabs(SolidDensity(paper, found, c) - densities[c]) <= 1e-4)) {
            throw qvArgumentOutOfRangeException("Solid density adjustment out of allowed range", QV_HERE);
        }
        solids.push_back(found);
    }
    AdjustSolidsBySpectrum(solids, model);
}

// Changes tone value increase (TVI) through one correction curve per channel: the first pass gives
// the curve its shape, the second its exact strength. Curves are installed while the search is
// running, so a refusal leaves the model altered and the caller has to restore it, as ModifyModel
// does.
void qvAdjustableModelBuilder::AdjustTints(const std::vector<double>& requested, NeugebauerModelPtr& model) {
    qvAdjustCheck(model, requested.size());
    const uint32_t n = model->GetNumChannels();
    // Both location lists are members filled by ModifyModel, so they have to be set for this
    // channel count before the call.
    if (tviX.size() != n || innerTviX.size() != n) {
        throw qvArgumentInvalidException("Incorrect number of channels", QV_HERE);
    }
    qvSpectralNeugebauerForwardModel& m = *model;
    const qvDensity paper = densityConvert.SpectralToDensity(qvAdjustSpectrum(m, qvDeviceCoord(n)));
    std::vector<qvDensity> solids;
    for (uint32_t c = 0; c < n; ++c) {
        solids.push_back(densityConvert.SpectralToDensity(qvAdjustSpectrum(m, qvAdjustChannel(n, c, 1.0))));
    }
    // Captures the paper and solid densities measured above, but evaluates the tint anew on each
    // call, so it follows the curves installed at that time.
    const auto dotArea = [&](uint32_t c, double v) {
        const qvDensity tint = densityConvert.SpectralToDensity(qvAdjustSpectrum(m, qvAdjustChannel(n, c, v)));
        return qvDensity::MurrayDaviesDotArea(paper, solids[c], tint, static_cast<int32_t>(c),
                                              qvDeviceSpace::NoneSpace);
    };
    std::vector<double> change(n);
    // The dot area is measured at the inner location but its TVI is counted from the outer one. A
    // dot area of 0.68 at location 0.5 is a TVI of 0.18, so a request of 0.20 gives a change of
    // 0.02.
    for (uint32_t c = 0; c < n; ++c) change[c] = requested[c] - (dotArea(c, innerTviX[c]) - tviX[c]);

    constexpr uint32_t kKnots = 21;
    std::vector<double> x(kKnots);
    for (uint32_t i = 0; i < kKnots; ++i) x[i] = i / static_cast<double>(kKnots - 1);
    x[0] = 0.0;
    x[kKnots - 1] = 1.0;
    // The first pass has to measure the tone curve without corrections, since its result replaces
    // them.
    m.ResetAdjustmentCurves();

    // First pass: the channel's measured TVI curve scaled so that its TVI at
    // 50 % changes by the request, turned into a device-value correction
    // through the inverse of the measured dot areas.
    std::vector<std::vector<double>> corrections(n, std::vector<double>(kKnots, 0.0));
    std::vector<qv1DHermiteInterpolator> curves(n);
    std::vector<double> a(kKnots);
    std::vector<double> aim(kKnots);
    qv1DHermiteInterpolator inverse;
    inverse.SetNoOvershoot(true);
    for (uint32_t c = 0; c < n; ++c) {
        a[0] = 0.0;
        for (uint32_t i = 1; i < kKnots - 1; ++i) {
            const double measured = dotArea(c, x[i]);
            // The dot areas become the knots of the inverse and therefore have to rise. Measured
            // areas of 0.30 and then 0.28 become 0.30 and 0.30000001.
            a[i] = measured < a[i - 1] + 1e-8 ? a[i - 1] + 1e-8 : std::min(1.0, measured);
        }
        a[kKnots - 1] = 1.0;
        a[kKnots - 2] = a[kKnots - 2] < a[kKnots - 3] ? a[kKnots - 3] : std::min(0.99999999, a[kKnots - 2]);
        // Coming back from the top, a value that touches its right neighbour is lowered to 1e-8
        // below it. This spreads out knots that the forward pass pressed against 1.
        for (uint32_t i = kKnots - 3; i >= 1; --i) {
            a[i] = a[i] < a[i - 1] ? a[i - 1] : std::min(a[i + 1] - 1e-8, a[i]);
        }
        // Without dot gain at 50 % the curve cannot be scaled: the channel
        // keeps no correction, and the final check decides.
        const double g10 = a[10] - x[10];
        // With a gain of 0.18 at 50 % and a change of 0.02, f is 0.20 / 0.18, about 1.11, and the
        // gain at every knot is scaled by it.
        const double f = g10 != 0.0 ? (change[c] + g10) / g10 : 0.0;
        if (g10 != 0.0 && std::isfinite(f)) {
            for (uint32_t i = 0; i < kKnots; ++i) aim[i] = x[i] + f * (a[i] - x[i]);
            inverse.SetKnots(a, x);
            // The inverse gives the device value that prints the aimed dot area now. If the aim
            // for knot 0.25 is already printed at 0.262, the correction is 0.012. At 0 and 1 the
            // aim equals the knot, so paper and solid stay put.
            for (uint32_t i = 0; i < kKnots; ++i) corrections[c][i] = inverse.Evaluate(aim[i]) - x[i];
        }
        curves[c].SetKnots(corrections[c], 0.0, 1.0);
    }
    m.SetAdjustmentCurves(curves);

    // Second pass: each channel's correction scaled so that the TVI at its
    // tint location meets the request.
    std::vector<double> scaled(kKnots);
    // Only channel c is scaled, but the whole set is handed over, because dotArea measures through
    // the model and needs the trial curve in place.
    const auto install = [&](uint32_t c, double k) {
        for (uint32_t i = 0; i < kKnots; ++i) scaled[i] = k * corrections[c][i];
        curves[c].SetKnots(scaled, 0.0, 1.0);
        m.SetAdjustmentCurves(curves);
    };
    for (uint32_t c = 0; c < n; ++c) {
        // Knot 11 lies at 0.55 and its sign tells which way the correction works. A positive
        // correction gives more dot area with a larger factor, a negative one less, so the
        // comparison in the bisection is turned round for it.
        const bool more = corrections[c][11] > 0.0;
        const double target = requested[c] + tviX[c];
        double low = 0.8;
        double high = 1.25;
        do {
            install(c, 0.5 * (low + high));
            if ((target >= dotArea(c, innerTviX[c])) != more) {
                high = 0.5 * (low + high);
            } else {
                low = 0.5 * (low + high);
            }
        } while (std::fabs(high - low) > 1e-8);
        // The last trial was one of the two bounds, so the final midpoint is installed before it
        // is checked and kept.
        install(c, 0.5 * (low + high));
        // Refuses requests that need a factor outside 0.8 to 1.25. A channel whose correction is
        // zero throughout passes only if its TVI already meets the request.
        if (!(std::fabs(dotArea(c, innerTviX[c]) - target) <= 1e-4)) {
            throw qvArgumentOutOfRangeException("TVI adjustment out of allowed range", QV_HERE);
        }
    }
}
