// The spectral builder's refit of one solid, or of the paper, from a newly
// measured chart of the printing process (the update of an ASCF model).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvObjectiveFunction.h"
#include "Utilities/qvException.h"

namespace {

// Channel counts up to which the builder fits ink-film-thickness corrections.
constexpr uint32_t kSrmUpdateMaxCorrectionChannels = 7;

// The coordinate of n channels with `channel` at 1.
qvDeviceCoord SrmUpdateUnit(uint32_t n, uint32_t channel) {
    qvDeviceCoord d(n);
    if (channel < n) d[channel] = 1.0;
    return d;
}

// Equal-weight means of the Lab values (or spectra) at the paper and at one
// solid; the counts say how many entries each had.
struct SrmUpdateMeans {
    qvLabTriple paperLab, solidLab;
    qvStdSpectrum paperSpectrum, solidSpectrum;
    uint32_t papers = 0, solids = 0;
};

void SrmUpdateAddLab(qvLabTriple& sum, const qvLabTriple& lab) {
    sum.L += lab.L;
    sum.a += lab.a;
    sum.b += lab.b;
}

qvLabTriple SrmUpdateDivide(qvLabTriple sum, uint32_t count) {
    sum.L /= count;
    sum.a /= count;
    sum.b /= count;
    return sum;
}

// The smooth factor exp(a + b x + c x^2) at sample j, x running from -1 to
// 1 over the wavelength range.
double SrmUpdateFactor(const std::vector<double>& p, uint32_t j) {
    constexpr double half = (qvStdSpectrum::kNumSamples - 1) / 2.0;
    const double x = (j - half) / half;
    return std::exp(p[0] + p[1] * x + p[2] * x * x);
}

// The coefficients of a smooth factor exp(a + b x + c x^2), each within
// [-2, 2], fitted from 0 by the objective.
qvParameterVector SrmUpdateFitFactor(qvObjectiveFunction& objective) {
    qvParameterVector parameters(std::vector<double>{0.0, 0.0, 0.0});
    parameters.SetBounds({-2.0, -2.0, -2.0}, {2.0, 2.0, 2.0});
    parameters.SetStatus(std::vector<qvParameterStatus>(3, qvParameterBounded));
    qvLevenbergMarquardt minimizer(&objective);
    minimizer.maxIterations = 200;
    minimizer.restart = false;
    minimizer.Minimize(parameters);
    return parameters;
}

// A drifted colour from the spectrum it drifted from: the spectrum times a
// smooth factor exp(a + b x + c x^2) over the wavelength range (x from -1 to
// 1), fitted so that its Lab value meets the target. A drift keeps the
// spectral shape that the model's overprint corrections were fitted to, where
// an estimate from the Lab value alone may choose another shape of the same
// colour.
class SrmUpdateDrift : public qvObjectiveFunction {
public:
    SrmUpdateDrift(const qvStdSpectrum& start, const qvLabTriple& target, qvSpectralConvert& convert)
        : start_(start), target_(target), convert_(convert) {}

    qvStdSpectrum Spectrum(const std::vector<double>& p) const {
        qvStdSpectrum s;
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) s[j] = std::min(1.5, start_[j] * SrmUpdateFactor(p, j));
        return s;
    }
    double Residuals(const qvParameterVector& parameters, std::vector<double>& out) override {
        parameters.GetValues(values_);
        const qvLabTriple lab = convert_.SpectralToLab(Spectrum(values_));
        out.assign({lab.L - target_.L, lab.a - target_.a, lab.b - target_.b});
        return 0.0;
    }
    // The drifted spectrum, or false when no smooth factor within reach
    // meets the target to 0.5 (Euclidean Lab).
    bool Fit(qvStdSpectrum& result) {
        const qvParameterVector parameters = SrmUpdateFitFactor(*this);
        parameters.GetValues(values_);
        result = Spectrum(values_);
        return SumOfSquares(parameters) <= 0.25;
    }

private:
    qvStdSpectrum start_;
    qvLabTriple target_;
    qvSpectralConvert& convert_;
    std::vector<double> values_;
};

// Bisection steps that find a stored solid for a layer's absorption, and the
// range of stored solids they search.
constexpr int kSrmUpdateLayerPasses = 60;
constexpr double kSrmUpdateSolidLow = 1e-6;
constexpr double kSrmUpdateSolidHigh = 1.5;
// What a unit of the slope or curvature of a drift of absorption weighs in
// its fit, in Lab units.
constexpr double kSrmUpdateShapeWeight = 0.3;

// A drifted ink from the layer it drifted from: its absorption times a
// smooth factor exp(a + b x + c x^2) over the wavelength range, its opacity
// and trap as they are, fitted so that the predicted solid meets the target.
// The solid the model stores is the reflectance of that layer over the
// paper (the opacity is proportional to the stored solid, so each wavelength
// solves for its own by bisection). Where the solid says little about the
// absorption (an opacity near the paper's reflectance, where recovering the
// absorption from the solid is ill-conditioned) the absorption keeps its
// shape, and with it the overprints over other inks, which a drift of the
// solid's reflectance would turn at will there.
class SrmUpdateLayerDrift : public qvObjectiveFunction {
public:
    SrmUpdateLayerDrift(qvSpectralReflectanceModel& model, uint32_t channel, const qvLabTriple& target,
                        qvSpectralConvert& convert)
        : model_(model), channel_(channel), target_(target), convert_(convert),
          alpha_(model.GetAlphaSpectrum(channel + 1)), unit_(model.GetNumChannels()) {
        unit_[channel] = 1.0;
        for (uint32_t c = 0; c < model.GetNumChannels(); ++c) solids_.push_back(model.GetPrimarySpectrum(c + 1));
    }

    // Stores the solid whose layer absorbs alpha: at each wavelength the
    // solid p that is the reflectance of a layer of opacity C p (the opacity
    // is proportional to the stored solid) and absorption alpha over the
    // paper, found by bisection.
    void SetAbsorption(const qvStdSpectrum& alpha) {
        const qvStdSpectrum paper = model_.GetPrimarySpectrum(0);
        const qvStdSpectrum opacity = model_.ComputeOpacitySpectrum(channel_ + 1);
        qvStdSpectrum& solid = solids_[channel_];
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
            const double ratio = solid[j] > 0.0 ? opacity[j] / solid[j] : 0.0;
            const auto excess = [&](double p) {
                return qvSpectralReflectanceModel::ComputeLayerReflectance(ratio * p, paper[j], alpha[j]) - p;
            };
            double low = kSrmUpdateSolidLow, high = kSrmUpdateSolidHigh;
            if (!(excess(low) > 0.0) || !(excess(high) < 0.0)) continue;
            for (int pass = 0; pass < kSrmUpdateLayerPasses; ++pass) {
                const double mid = 0.5 * (low + high);
                (excess(mid) > 0.0 ? low : high) = mid;
            }
            solid[j] = 0.5 * (low + high);
        }
        model_.SetPrimarySpectra(paper, solids_);
    }
    qvStdSpectrum Absorption(const std::vector<double>& p) const {
        qvStdSpectrum a;
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) a[j] = alpha_[j] * SrmUpdateFactor(p, j);
        return a;
    }
    double Residuals(const qvParameterVector& parameters, std::vector<double>& out) override {
        parameters.GetValues(values_);
        SetAbsorption(Absorption(values_));
        const qvLabTriple lab = convert_.SpectralToLab(model_.ComputeSpectrum(unit_));
        out.assign({lab.L - target_.L, lab.a - target_.a, lab.b - target_.b, shapeWeight_ * values_[1],
                    shapeWeight_ * values_[2]});
        return 0.0;
    }
    // The model holds the drifted layer; false (the model then holds some
    // other layer) when no smooth factor within reach meets the target to
    // 0.5 (Euclidean Lab). The factor's shape is held back first (its slope
    // and curvature weigh kSrmUpdateShapeWeight each, against the Lab
    // difference), and freed where that does not meet the target: the
    // three coefficients alone can meet any three Lab values with a factor
    // far from flat.
    bool Fit() {
        for (const double weight : {kSrmUpdateShapeWeight, 0.0}) {
            shapeWeight_ = weight;
            const qvParameterVector parameters = SrmUpdateFitFactor(*this);
            std::vector<double> r;
            Residuals(parameters, r);
            if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] <= 0.25) return true;
        }
        return false;
    }

private:
    qvSpectralReflectanceModel& model_;
    uint32_t channel_;
    qvLabTriple target_;
    qvSpectralConvert& convert_;
    qvStdSpectrum alpha_;
    qvDeviceCoord unit_;
    std::vector<qvStdSpectrum> solids_;
    std::vector<double> values_;
    double shapeWeight_ = 0.0;
};

// The solids of a new paper: each ink layer stays as it is, so its solid
// moves with the paper, wavelength by wavelength by the ratio of the papers
// (what a transparent layer does, and what keeps every layer's absorption,
// and so the overprints the model was fitted to, as they were). A solid set
// on the old paper unchanged would instead take a layer that absorbs by the
// new paper's difference, and every further layer of an overprint would add
// that difference again.
std::vector<qvStdSpectrum> SrmUpdateOntoPaper(std::vector<qvStdSpectrum> solids, const qvStdSpectrum& from,
                                              const qvStdSpectrum& to) {
    for (qvStdSpectrum& s : solids) {
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
            if (from[j] > 0.0 && std::isfinite(to[j] / from[j])) s[j] = s[j] * to[j] / from[j];
        }
    }
    return solids;
}

}  // namespace

qvSpectralReflectanceModelBuilder::ModelPtr qvSpectralReflectanceModelBuilder::RefitForUpdate(
    const ModelPtr& model, const qvChartData& chart, uint32_t separation, bool spotBase, bool paperOnly,
    const std::string& name) {
    ReportProgress(0.0);
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    const uint32_t channels = chart.GetDeviceSpace().GetNumChannels();
    // A one-channel chart measures separation 0 alone.
    if ((channels != n && channels != 1) || separation >= channels || separation >= n) return ModelPtr();

    m_Model = model->Clone();
    m_RefitModel = model->Clone();
    if (m_Model->GetOriginalSpectralReflectanceModel().IsEmpty()) {
        m_Model->SetOriginalSpectralReflectanceModel(ModelPtr());
    }
    m_CxFLabs.clear();
    m_CxFSpectra.clear();
    m_CxFDeviceCoords.clear();
    m_SpotColorName.clear();

    const qvDeviceCoord paper(channels);
    const qvDeviceCoord solid = SrmUpdateUnit(channels, separation);
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    // Without a paper patch nothing can be moved onto the model's paper: the
    // chart's values are taken as they are and the model's paper stands in.
    const bool hasPaper = std::find(coords.begin(), coords.end(), paper) != coords.end();
    // The paper-only form renews the paper from the measured one itself.
    m_KeepMeasuredPaper = spotBase || paperOnly || !hasPaper;
    m_Chart = PrepareColorimetricChart(chart);
    m_CxFDeviceCoords = m_Chart.GetDeviceCoords();
    m_CxFLabs = m_Chart.GetLabValues();
    m_SpectralChart = qvSpectralChartData(3);
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(&chart);
    if (spectral != nullptr && !spectral->GetSpectra().empty()) {
        try {
            m_SpectralChart = PrepareSpectralChart(*spectral);
            m_CxFSpectra = m_SpectralChart.GetSpectra();
        } catch (const qvFileFormatException&) {
            // Spectra the chart cannot hold: the Lab values serve alone.
            m_SpectralChart = qvSpectralChartData(3);
        }
    }
    m_KeepMeasuredPaper = spotBase;

    if (!name.empty() && !paperOnly) {
        qvDeviceSpace space = m_Model->GetDeviceSpace();
        space.SetColorant(separation, space.GetColorant(separation), name);
        m_Model->SetDeviceSpace(space);
    }

    // The means; spectra pair with their own chart's coordinates.
    SrmUpdateMeans means;
    const bool withSpectra = !m_CxFSpectra.empty();
    if (withSpectra) {
        const std::vector<qvDeviceCoord>& spectralCoords = m_SpectralChart.GetDeviceCoords();
        for (size_t i = 0; i < spectralCoords.size() && i < m_CxFSpectra.size(); ++i) {
            if (spectralCoords[i] == paper) {
                means.paperSpectrum = means.paperSpectrum + m_CxFSpectra[i];
                ++means.papers;
            } else if (spectralCoords[i] == solid) {
                means.solidSpectrum = means.solidSpectrum + m_CxFSpectra[i];
                ++means.solids;
            }
        }
    } else {
        for (size_t i = 0; i < m_CxFDeviceCoords.size() && i < m_CxFLabs.size(); ++i) {
            if (m_CxFDeviceCoords[i] == paper) {
                SrmUpdateAddLab(means.paperLab, m_CxFLabs[i]);
                ++means.papers;
            } else if (m_CxFDeviceCoords[i] == solid) {
                SrmUpdateAddLab(means.solidLab, m_CxFLabs[i]);
                ++means.solids;
            }
        }
    }
    if (!paperOnly && means.solids == 0) {
        throw qvArgumentInvalidException("Missing ink measurement in data", QV_HERE);
    }
    bool finite = std::isfinite(means.paperLab.L + means.paperLab.a + means.paperLab.b) &&
                  std::isfinite(means.solidLab.L + means.solidLab.a + means.solidLab.b);
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
        finite = finite && std::isfinite(means.paperSpectrum[j]) && std::isfinite(means.solidSpectrum[j]);
    }
    if (!finite) throw qvArgumentInvalidException("The chart holds a measurement that is not a number", QV_HERE);
    const qvStdSpectrum modelPaper = model->ComputeSpectrum(qvDeviceCoord(n));
    std::vector<qvStdSpectrum> solids(n);
    for (uint32_t c = 0; c < n; ++c) solids[c] = m_Model->GetPrimarySpectrum(c + 1);
    if (withSpectra) {
        const qvStdSpectrum p = means.papers == 0 ? modelPaper : means.paperSpectrum / static_cast<double>(means.papers);
        if (paperOnly) {
            m_Model->SetPrimarySpectra(p, SrmUpdateOntoPaper(solids, modelPaper, p));
        } else {
            SetSolidFromSpectra(separation, p, means.solidSpectrum / static_cast<double>(means.solids));
        }
    } else {
        const qvLabTriple p = means.papers == 0 ? m_SpectralConvert.SpectralToLab(modelPaper)
                                                : SrmUpdateDivide(means.paperLab, means.papers);
        // A measured colour near the model's drifts the model's spectrum
        // onto it; a colour no drift reaches is estimated from its Lab value.
        if (paperOnly) {
            // Without a measured paper the paper stays as it is.
            qvStdSpectrum drifted;
            if (means.papers > 0) {
                SrmUpdateDrift drift(modelPaper, p, m_SpectralConvert);
                const qvStdSpectrum newPaper = drift.Fit(drifted) ? drifted : EstimateSpectrumFromLab(p);
                m_Model->SetPrimarySpectra(newPaper, SrmUpdateOntoPaper(solids, modelPaper, newPaper));
            }
        } else {
            // The solid moved onto the model's paper, as SetSolidFromLab does:
            // first as a drift of its layer's absorption, else of its
            // reflectance, else estimated from the Lab value.
            const qvLabTriple solidLab = SrmUpdateDivide(means.solidLab, means.solids);
            const qvLabTriple onPaper = SolidLabOnPaper(modelPaper, p, solidLab);
            const ModelPtr layered = m_Model->Clone();
            SrmUpdateLayerDrift layer(*layered, separation, onPaper, m_SpectralConvert);
            SrmUpdateDrift drift(solids[separation], onPaper, m_SpectralConvert);
            qvStdSpectrum drifted;
            if (layer.Fit()) {
                m_Model = layered;
            } else if (drift.Fit(drifted)) {
                SetSolidFromSpectra(separation, modelPaper, drifted);
            } else {
                SetSolidFromLab(separation, p, solidLab);
            }
        }
    }
    if (paperOnly) return m_Model;
    // The other channels keep their layers: a refit through the estimates
    // takes every channel's opacity and trap again from the original model,
    // which can move them a little.
    {
        std::vector<double> traps, opacities, ownTraps, ownOpacities;
        model->GetTrapAdjust(traps);
        model->GetOpacityAdjust(opacities);
        m_Model->GetTrapAdjust(ownTraps);
        m_Model->GetOpacityAdjust(ownOpacities);
        for (uint32_t e = 1; e <= n; ++e) {
            if (e == separation + 1) continue;
            m_Model->SetSpectralOpacityCurve(e, model->GetSpectralOpacityCurve(e));
            m_Model->SetTrapCurve(e, model->GetTrapCurve(e));
            ownTraps.at(e) = traps.at(e);
            ownOpacities.at(e) = opacities.at(e);
        }
        m_Model->SetTrapAdjust(ownTraps);
        m_Model->SetOpacityAdjust(ownOpacities);
        m_Model->Update();
    }

    // The separation's ink-film-thickness corrections are kept in proportion
    // to how much its new solid resembles the original one; the other
    // channels' corrections over it move towards their values without it.
    m_CorrectionGrid = MakeCorrectionGrid(n);
    const qvLabTriple lab = m_SpectralConvert.SpectralToLab(m_Model->ComputeSpectrum(SrmUpdateUnit(n, separation)));
    const std::vector<double> weights = ComputeChannelWeights(lab, m_Model->GetOriginalSpectralReflectanceModel());
    double w = separation < weights.size() ? 4.0 * (weights[separation] - 0.75) : 0.0;
    if (!(w > 0.0)) w = 0.0;
    // Models of more than seven channels are fitted with flat corrections
    // (FitCorrectionCurves), which the blend would leave as they are: their
    // 2^n overprints are not walked.
    const uint64_t elements = n <= kSrmUpdateMaxCorrectionChannels ? m_CorrectionGrid.GetNumElements() : 0;
    std::vector<double> y;
    for (uint64_t e = 0; e < elements; ++e) {
        std::vector<uint32_t> nodes = m_CorrectionGrid.GetNodeIndices(e);
        if (nodes[separation] != 1) continue;
        nodes[separation] = 0;
        const uint32_t e0 = static_cast<uint32_t>(m_CorrectionGrid.GetElementIndex(nodes));
        const uint32_t overprint = static_cast<uint32_t>(e);
        for (uint32_t c = 0; c < n; ++c) {
            qv1DHermiteInterpolator curve = m_Model->GetInkFilmThicknessCorrCurve(c, overprint);
            y = curve.GetYArray();
            if (c == separation) {
                for (double& v : y) v *= w;
                const std::vector<double> x = curve.GetXArray();
                curve.SetKnots(x, y);
            } else {
                const qv1DHermiteInterpolator without = m_Model->GetInkFilmThicknessCorrCurve(c, e0);
                const std::vector<double>& y0 = without.GetYArray();
                // Curves of another knot count keep their own values.
                if (y0.size() != y.size()) continue;
                for (size_t k = 0; k < y.size(); ++k) y[k] = y0[k] * (1.0 - w) + y[k] * w;
                curve.SetKnots(without.GetXArray(), y);
            }
            m_Model->SetInkFilmThicknessCorrCurve(c, overprint, curve);
        }
    }
    return m_Model;
}
