// The ASCF builder's operations on an existing model: taking the model in,
// the steps that every such operation shares, and the update of separations
// (or of the paper) from a newly measured chart of the printing process.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AscfModel/qvAscfModelBuilder.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Utilities/qvException.h"

namespace {

// Tints of a separation lie strictly between these values.
constexpr double kAscfUpdateTintLow = 1e-6;
// Patches are rounded to steps of 1/255 before they are tested, so the lightest tint, 1/255 =
// 0.0039, and the darkest, 254/255 = 0.9961, both fall inside, while 0 and 1 fall outside.
constexpr double kAscfUpdateTintHigh = 0.999999;
// A separation with this many tint patches refits its curves.
constexpr uint32_t kAscfUpdateEnoughTints = 6;

// An index past the end reads as false, so a list shorter than the separations plus paper leaves
// the rest disabled.
bool AscfUpdateBit(const std::vector<bool>& bits, size_t i) { return i < bits.size() && bits[i]; }

// The share of the old corrections a changed solid keeps: 0 up to a
// similarity weight of 0.75, rising to 1 at a weight of 1.
double AscfUpdateBlendWeight(const std::vector<double>& weights, uint32_t separation) {
    // A similarity of 0.9 gives 4 * 0.15 = 0.6; 0.5 gives -1, which becomes 0. A missing weight,
    // like a NaN, also ends as 0, so none of the old correction is kept. There is no upper clamp:
    // the result stays within 1 only while the weight does.
    const double w = separation < weights.size() ? 4.0 * (weights[separation] - 0.75) : 0.0;
    return w > 0.0 ? w : 0.0;
}

// A one-channel chart spread onto separation `separation` of an n-channel
// space: its channel becomes that separation, the others stay 0.
qvCountedPointer<qvChartData> AscfUpdateSpread(const qvChartData& chart, const qvDeviceSpace& space,
                                               uint32_t separation) {
    // The patches keep their order, because the spectra or Lab values are attached to them by
    // index. For four channels and separation 2, a patch of 0.5 becomes (0, 0, 0.5, 0).
    std::vector<qvDeviceCoord> coords;
    for (const qvDeviceCoord& d : chart.GetDeviceCoords()) {
        coords.emplace_back(space.GetNumChannels());
        coords.back()[separation] = d[0];
    }
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(&chart);
    if (spectral != nullptr && !spectral->GetSpectra().empty()) {
        // The chart is copied whole first and then given the new space and coordinates. Spectra
        // take precedence; the Lab values are spread only when the chart holds no spectra.
        qvCountedPointer<qvSpectralChartData> result(new qvSpectralChartData(*spectral));
        if (!result->SetSpectralData(space, coords, spectral->GetSpectra())) {
            throw qvFileFormatException("The chart's spectra do not fit its patches", QV_HERE);
        }
        return result;
    }
    qvCountedPointer<qvChartData> result(new qvChartData(chart));
    if (!result->SetLabData(space, coords, chart.GetLabValues())) {
        throw qvFileFormatException("The chart's Lab values do not fit its patches", QV_HERE);
    }
    return result;
}

// A model's solid colours as they stand, and nothing else: a separation's
// likeness is judged against its solids alone, so the next separation of an
// update needs no copy of the whole model.
class AscfUpdateSolids : public qvForwardModel {
public:
    // The base's spaces are the model's.
    explicit AscfUpdateSolids(qvForwardModel& model) : qvForwardModel(model) {
        // The solids are evaluated once, here, so later changes to the model do not reach this
        // object. That lets it describe the state one separation left behind while the next one is
        // being changed.
        const uint32_t n = model.GetNumChannels();
        labs_.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            qvDeviceCoord solid(n);
            solid[i] = 1.0;
            if (!model.Evaluate(solid, labs_[i])) {
                throw qvInvalidOperationException("The model cannot predict a solid", QV_HERE);
            }
        }
    }
    // Only the solids are known.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override {
        // The comparisons are exact: a tint, an overprint of several solids or bare paper returns
        // false and leaves lab untouched.
        uint32_t solid = 0, inked = 0;
        for (uint32_t c = 0; c < device.GetNumChannels(); ++c) {
            if (device[c] == 0.0) continue;
            if (device[c] != 1.0) return false;
            solid = c;
            ++inked;
        }
        if (inked != 1 || solid >= labs_.size()) return false;
        lab = labs_[solid];
        return true;
    }

private:
    // Entry i is the Lab colour of channel i printed alone at full.
    std::vector<qvLabTriple> labs_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Taking an existing model in

void qvAscfModelBuilder::InitializeFromModel(const qvCountedPointer<qvForwardModel>& model) {
    // The ASCF model itself, or inside up to two transformed models whose
    // device transformations are dropped.
    const qvAscfModel* ascf = FindAscfModel(model.Get());
    // Thrown before m_Model is assigned, so the builder keeps the model it had.
    if (ascf == nullptr) throw qvArgumentInvalidException("invalid inForwardModel", QV_HERE);
    // All later changes go to this copy; the caller's model is not altered, even when an update
    // fails halfway.
    qvCountedPointer<qvAscfModel> copy(new qvAscfModel(*ascf));
    // A model from FinishUpdatedModel may have this switched on because a curve transformation
    // stands in front of it. That wrapping is dropped here, so the copy must take plain device
    // values again.
    copy->SetUseLinearChannelSpace(false);
    m_Model = copy;
    TakeSeparationsFromModel();
    // Both limits are opened fully: every channel may carry ink at once, and with four channels
    // the ink sum may reach 4.0.
    m_MaxNonZeroChannels = m_NumChannels;
    m_MaxTotalCoverage = m_NumChannels;
}

// ---------------------------------------------------------------------------
// Shared steps

void qvAscfModelBuilder::AttachProgress(qvProgressFunction* progress) {
    // Resets the counters along with the function, so each operation starts its reporting from 0.
    // m_ProgressStart and m_ProgressEnd are not touched, and a range set by the caller survives.
    m_ProgressFunction = progress;
    m_Progress = 0.0;
    m_LastProgressClock = 0;
    m_ProgressTarget = 1.0;
}

void qvAscfModelBuilder::DetachProgress() { AttachProgress(nullptr); }

void qvAscfModelBuilder::EnsureOriginalAscf() {
    // Set only when there is none, so the state from before the first update survives all later
    // ones.
    if (m_Model->GetOriginalAscf().IsEmpty()) m_Model->SetOriginalAscf(qvCountedPointer<qvForwardModel>());
}

void qvAscfModelBuilder::PrepareModelUpdate(const qvCountedPointer<qvForwardModel>& model, bool spotBase,
                                            qvProgressFunction* progress) {
    m_UpdateModelWithSpotBase = spotBase;
    // The steps after this work on m_Model, so the model has to be taken in first.
    InitializeFromModel(model);
    EnsureOriginalAscf();
    // Solids left by an earlier update belong to another model state; with the reference empty,
    // the first separation is judged against the original.
    m_SeparationReference.Reset();
    AttachProgress(progress);
    m_TrainingPatches.clear();
    m_TrainingLabs.clear();
}

qvCountedPointer<qvForwardModel> qvAscfModelBuilder::FinishUpdatedModel() {
    // An active minimum-dot bump decides the form of the result: without it the ASCF model itself
    // is returned, with it the model is switched to linear channel values and wrapped with the
    // channel curves in front. Either way the result shares the builder's m_Model instead of
    // copying it.
    m_Discontinuous = m_Model->IsMinDotBumpActive();
    m_ResultModel = m_Model;
    if (m_Discontinuous) {
        BuildChannelCurveTransformation();
        m_Model->SetUseLinearChannelSpace(true);
        m_ResultModel =
            qvCountedPointer<qvForwardModel>(new qvTransformedForwardModel(m_ChannelCurveTransformation, m_Model));
    }
    return m_ResultModel;
}

void qvAscfModelBuilder::TakeUpdateChart(const qvCountedPointer<qvChartData>& chart, const qvChartData& measured) {
    // Resets the builder's limits, selections and training lists to the new chart. The two
    // arguments describe the same patches: chart is the plain form the builder stores, measured
    // still has its full type and is where spectra are looked for.
    const uint32_t n = m_Model->GetNumSeps();
    m_Discontinuous = m_Model->IsMinDotBumpActive();
    m_NumChannels = n;
    m_MaxNonZeroChannels = n;
    m_MaxTotalCoverage = n;
    TakeSeparationsFromModel();
    m_SelectExcludeLow = qvDeviceCoord(n);
    m_SelectExcludeHigh = qvDeviceCoord(n);
    m_SelectMin = qvDeviceCoord(n);
    m_SelectMax = qvDeviceCoord(n);

    m_Chart = chart;
    // Cleared first, so a chart with only Lab values does not leave the spectra of an earlier
    // chart in use.
    m_SpectralChart.Reset();
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(&measured);
    if (spectral != nullptr && !spectral->GetSpectra().empty()) {
        m_SpectralChart = qvCountedPointer<qvSpectralChartData>(new qvSpectralChartData(*spectral));
    }
    m_TrainingPatches.clear();
    m_TrainingLabs.clear();
    const std::vector<qvDeviceCoord>& coords = m_Chart->GetDeviceCoords();
    m_NumChartPatches = static_cast<uint32_t>(coords.size());
    for (const qvDeviceCoord& d : coords) {
        // The colour is looked up at the exact device values, before rounding. Entry i of the labs
        // and entry i of the patches belong to the same chart patch.
        m_TrainingLabs.push_back(GetAverageMeasuredLab(d));
        // v * 255 + 0.5 truncated, over 255.
        qvDeviceCoord rounded(d);
        for (uint32_t c = 0; c < rounded.GetNumChannels(); ++c) {
            const double u = rounded[c] * 255.0 + 0.5;
            // 0.2 gives floor(51.5) / 255 = 0.2. A value of -0.01 gives u = -2.05 and becomes 0,
            // as does a NaN, since neither is above 0.
            rounded[c] = u > 0.0 ? std::floor(u) / 255.0 : 0.0;
        }
        m_TrainingPatches.push_back(rounded);
    }
    m_NumTrainingPatches = m_NumChartPatches;
}

// ---------------------------------------------------------------------------
// Updates from a chart

qvCountedPointer<qvForwardModel> qvAscfModelBuilder::UpdateModelFromChart(const qvCountedPointer<qvForwardModel>& model,
                                                                          const qvChartData& chart,
                                                                          const std::vector<bool>& enabled,
                                                                          bool spotBase, qvProgressFunction* progress) {
    ProgressScope scope(*this);
    // The model is taken in once and the separations are then updated one after another on the
    // same copy, so each builds on the result of those before it.
    PrepareModelUpdate(model, spotBase, progress);
    ReportProgress(1.0);
    const uint32_t n = m_Model->GetNumSeps();
    const std::vector<std::string> names = m_Model->m_DeviceSpace.GetColorantNames();
    for (uint32_t i = 0; i < n; ++i) {
        // Set again on every pass because UpdateSeparation narrows the list to its own separation.
        // Index 0 is the paper and separation i is index i + 1. A separation not enabled here
        // finds no tints in the scan, so its curves and combination corrections stay.
        if (enabled.empty()) {
            m_EnabledChannels.assign(size_t{n} + 1, true);
        } else {
            m_EnabledChannels = enabled;
        }
        // Each separation gets an equal share of the range: with four of them, i = 1 runs from 25
        // to 50.
        m_ProgressStart = i * 100.0 / n;
        m_ProgressEnd = (i + 1) * 100.0 / n;
        ReportProgress(m_ProgressStart);
        const std::string name = i < names.size() ? names[i] : std::string();
        if (!UpdateSeparation(chart, i, spotBase, false, name, progress)) {
            // One failing separation ends the whole update. Changes made so far exist only in the
            // builder's copy.
            throw qvUnknownException("Unable to update separation " + std::to_string(i), QV_HERE);
        }
    }
    return FinishUpdatedModel();
}

qvCountedPointer<qvForwardModel> qvAscfModelBuilder::UpdateSeparation(const qvCountedPointer<qvForwardModel>& model,
                                                                      const qvChartData& chart, int32_t separation,
                                                                      bool spotBase, bool paperBaseOnly,
                                                                      const std::string& name,
                                                                      qvProgressFunction* progress) {
    ProgressScope scope(*this);
    PrepareModelUpdate(model, spotBase, progress);
    const uint32_t n = m_Model->GetNumSeps();
    // The sign is tested before the cast, since a negative number would otherwise turn into a
    // large unsigned one.
    if (separation < 0 || static_cast<uint32_t>(separation) >= n) {
        throw qvArgumentOutOfRangeException("Separation outside the model", QV_HERE);
    }
    m_EnabledChannels.assign(size_t{n} + 1, false);
    m_EnabledChannels[static_cast<size_t>(separation) + 1] = true;
    m_ProgressStart = 0.0;
    m_ProgressEnd = 100.0;
    if (!UpdateSeparation(chart, static_cast<uint32_t>(separation), spotBase, paperBaseOnly, name, progress)) {
        throw qvUnknownException("Unable to update separation " + std::to_string(separation), QV_HERE);
    }
    return FinishUpdatedModel();
}

// Replaces the spectral model with one refitted to the chart, then brings what depends on it into
// line: curves, combination corrections, multidimensional nodes, tint spectra and inverse tables.
// With paperOnly it stops after the parts derived from the paper. A false return can leave m_Model
// partly changed, so the public callers turn it into an exception.
bool qvAscfModelBuilder::UpdateSeparation(const qvChartData& chart, uint32_t separation, bool spotBase,
                                          bool paperOnly, const std::string& name, qvProgressFunction* progress) {
    const uint32_t s = separation;
    m_UpdateModelWithSpotBase = spotBase;
    if (m_Model.IsEmpty()) throw qvNullPointerException("The builder holds no model to update", QV_HERE);
    const uint32_t n = m_Model->GetNumSeps();
    if (s >= n) throw qvArgumentOutOfRangeException("Separation outside the model", QV_HERE);
    qvXYZ paperXYZ;
    if (!m_Model->EvaluateXYZ(qvDeviceCoord(n), paperXYZ)) return false;

    // A one-channel chart measures this separation alone.
    const uint32_t channels = chart.GetDeviceSpace().GetNumChannels();
    qvCountedPointer<qvChartData> spread;
    if (channels == 1 && n > 1) spread = AscfUpdateSpread(chart, m_Model->m_DeviceSpace, s);
    const qvChartData& measured = spread.IsEmpty() ? chart : *spread;

    // Has to be read before the spectral model is replaced below; the paper branch needs the old
    // spectrum for its ratios.
    const qvStdSpectrum oldPaper = m_Model->GetSpectralReflectanceModel()->ComputeSpectrum(qvDeviceCoord(n));
    {
        qvSpectralReflectanceModelBuilder spectralBuilder;
        spectralBuilder.m_ProgressOwner = this;
        const qvCountedPointer<qvSpectralReflectanceModel> refitted = spectralBuilder.RefitForUpdate(
            m_Model->GetSpectralReflectanceModel(), measured, s, spotBase, paperOnly, name);
        if (refitted.IsEmpty()) return false;
        m_Model->ReplaceSpectralReflectanceModel(refitted);
    }
    if (paperOnly) {
        // Everything the model derives from its paper follows the new one:
        // the N2 tone curves (from the paper and each solid), the inverse
        // tables and the separations' tint spectra.
        qvAscfModel& model = *m_Model;
        model.PaperBaseName = name;
        if (!model.InitializeLinearDeviceCoordSpace(false)) return false;
        const qvStdSpectrum paper = model.GetSpectralReflectanceModel()->ComputeSpectrum(qvDeviceCoord(n));
        std::vector<double> nodes;
        std::vector<qvStdSpectrum> spectra;
        for (uint32_t c = 0; c < n && c < model.GetNumSpectralChannelInterpolators(); ++c) {
            model.GetSpectralChannelInterpolator(nodes, spectra, c);
            for (qvStdSpectrum& t : spectra) {
                for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
                    // With a new paper of 0.88 and an old one of 0.80 the ratio is 1.1, and a tint
                    // sample of 0.40 becomes 0.44. Where the old paper is 0 or the ratio is not
                    // finite, the sample is kept.
                    const double ratio = paper[j] / oldPaper[j];
                    if (oldPaper[j] > 0.0 && std::isfinite(ratio)) t[j] = t[j] * ratio;
                }
            }
            model.SetSpectralChannelInterpolator(nodes, spectra, c);
        }
        model.InitializeInverseLuts();
        ReportProgress(100.0);
        return true;
    }

    qvAscfModel& model = *m_Model;
    m_NumCombinations = model.GetNumPermutations();
    AttachProgress(progress);
    ReportProgress(m_ProgressStart);
    // The copy made here holds only the plain chart part, which is why measured is passed along
    // for its spectra.
    TakeUpdateChart(qvCountedPointer<qvChartData>(new qvChartData(measured)), measured);
    for (const qvLabTriple& lab : m_TrainingLabs) {
        if (!std::isfinite(lab.L) || !std::isfinite(lab.a) || !std::isfinite(lab.b)) {
            throw qvArgumentInvalidException("The chart holds a measurement that is not a number", QV_HERE);
        }
    }

    bool enoughTints = false;
    bool fourthChannelSolid = false;
    // The scan must run before the next lines narrow m_EnabledChannels, because it honours the
    // caller's choice. The narrowing then makes RefitChannelCurves fit this separation and no
    // other.
    m_AllChannelsHaveTints = ScanSeparationTints(m_TrainingPatches, enoughTints, fourthChannelSolid, s);
    m_EnabledChannels.assign(size_t{n} + 1, false);
    m_EnabledChannels[size_t{s} + 1] = true;
    if (!model.InitializeLinearDeviceCoordSpace(false)) return false;

    // How much the corrections learnt for the old solid still hold: its
    // likeness to the solids before this update, or, after an earlier
    // separation of it, to the solids that separation left.
    EnsureOriginalAscf();
    qvDeviceCoord solid(n);
    solid[s] = 1.0;
    qvLabTriple solidLab;
    // The spectral model is already the new one, so this is the colour of the changed solid.
    model.Evaluate(solid, solidLab);
    const qvCountedPointer<qvForwardModel> reference =
        m_SeparationReference.IsEmpty() ? qvCountedPointer<qvForwardModel>(model.GetOriginalAscf()) : m_SeparationReference;
    const double w = AscfUpdateBlendWeight(ComputeSolidSimilarityWeights(solidLab, reference), s);

    if (m_AllChannelsHaveTints) {
        // One to five tint patches leave the curves alone but still let the corrections below be
        // blended.
        if (enoughTints) RefitChannelCurves();
        const uint32_t row = s + 1;
        // Combination 0, the separation with no other ink, is the value the others are pulled
        // towards. It is read after the refit, and the loop starts at 1, so it is not overwritten.
        const std::array<double, 3> base = model.DotGainRGBCorr.at(row).at(0);
        const double centre = model.DotGainRGBCorrCenter.at(row).at(0);
        for (m_CurrentCombination = 1; m_CurrentCombination < m_NumCombinations; ++m_CurrentCombination) {
            const std::array<double, 3> k = model.DotGainRGBCorr[row].at(m_CurrentCombination);
            // With w = 0.6, an old correction of 0.2 and a base of 0.1, the result is 0.12 + 0.04
            // = 0.16. A weight of 1 keeps the old value, a weight of 0 takes the base.
            model.SetDotGainRGBCorr(row, m_CurrentCombination,
                                    {k[0] * w + base[0] * (1.0 - w), k[1] * w + base[1] * (1.0 - w),
                                     k[2] * w + base[2] * (1.0 - w)},
                                    model.DotGainRGBCorrCenter[row][m_CurrentCombination] * w + centre * (1.0 - w));
        }
    }

    // The multidimensional dot-gain nodes that involve the separation (its
    // index above 0) move towards their values without it (its own output
    // then equals its input); the nodes without it stay as they are, so that
    // values without the separation keep their colour.
    const std::vector<double> knots = GetMDDotGainInterpKnots(model, 0);
    if (!knots.empty()) {
        m_GridIndices = qvCountedPointer<qvGridIndices>(new qvGridIndices(n));
        m_GridIndices->SetAllChannelsGridSpec(knots);
        m_NumGridPoints = GetMDDotGainInterpGrid(model).GetNumElements();
        std::vector<double> a(n), b(n);
        for (uint64_t g = 0; g < m_NumGridPoints; ++g) {
            m_CurrentGridPoint = static_cast<uint32_t>(g);
            const std::vector<uint32_t> idx = m_GridIndices->GetNodeIndices(g);
            // These nodes are the source for the blend below. As they are never written, the order
            // in which the grid is walked does not matter.
            if (idx[s] == 0) continue;
            const double position = m_GridIndices->GetNodeCoordinates(g)[s];
            std::vector<uint32_t> idx0 = idx;
            idx0[s] = 0;
            model.GetMDDotGainInterpKnotValue(idx0, a);
            // The separation's own output is set to its input, so at w = 0 it passes unchanged.
            // For a node at 0.5 with an old output of 0.56 and w = 0.6, the new output is 0.336 +
            // 0.2 = 0.536.
            a[s] = position;
            model.GetMDDotGainInterpKnotValue(idx, b);
            for (uint32_t k = 0; k < n; ++k) b[k] = b[k] * w + a[k] * (1.0 - w);
            model.SetMDDotGainInterpKnotValue(idx, b);
        }
    }

    // The model keeps its OriginalAscf, the state before its first update;
    // the next separation is judged against the solids as they now stand.
    m_SeparationReference = qvCountedPointer<qvForwardModel>(new AscfUpdateSolids(model));
    // Repeated because the curves and corrections have changed since the first call.
    if (!model.InitializeLinearDeviceCoordSpace(false)) return false;
    if (enoughTints) UpdateSeparationSpectra(s);
    model.InitializeInverseLuts();
    TakeSeparationsFromModel();
    ReportProgress(m_ProgressEnd);
    return true;
}

// ---------------------------------------------------------------------------
// Steps of the updates

bool qvAscfModelBuilder::ScanSeparationTints(const std::vector<qvDeviceCoord>& deviceValues, bool& enoughTints,
                                             bool& fourthChannelSolid, uint32_t separation) const {
    // Counts the patches that hold a tint of the separation, whatever other inks they carry. One
    // is enough for a true result, while enoughTints needs six. A disabled separation counts none.
    enoughTints = false;
    fourthChannelSolid = false;
    uint32_t count = 0;
    const bool enabled = AscfUpdateBit(m_EnabledChannels, size_t{separation} + 1);
    for (const qvDeviceCoord& d : deviceValues) {
        if (enabled && separation < d.GetNumChannels() && d[separation] > kAscfUpdateTintLow &&
            d[separation] < kAscfUpdateTintHigh) {
            ++count;
        }
        if (d.GetNumChannels() > 3 && d[3] > 0.999999 && d[3] < 1.000001) fourthChannelSolid = true;
    }
    enoughTints = count >= kAscfUpdateEnoughTints;
    return count > 0;
}

void qvAscfModelBuilder::RefitChannelCurves() {
    qvAscfModel& model = *m_Model;
    // The flag is cleared again before each fit, so none of them runs with the linear space marked
    // as ready.
    model.SetLinearSpaceInitialized(false);
    bool enoughTints = false;
    bool threeChannelTints = false;
    // This overwrites the coverage flags the caller derived from its own scan; the loop below
    // follows the new ones.
    m_AllChannelsHaveTints = CheckTintCoverage(m_TrainingPatches, enoughTints, threeChannelTints);
    m_EnoughTints = enoughTints;
    m_HasThreeChannelTints = threeChannelTints;
    for (uint32_t s = 0; s < m_NumChannels; ++s) {
        if (!AscfUpdateBit(m_EnabledChannels, size_t{s} + 1) || !m_AllChannelsHaveTints) continue;
        model.SetLinearSpaceInitialized(false);
        FitDotGain(s, s + 1);
        // With few tints only the dot gain is fitted; the RGB correction and the curve keep their
        // values.
        if (!m_EnoughTints) continue;
        // The correction and the curve are fitted in turn, so the second pass fits the correction
        // against the curve that the first pass left.
        for (int pass = 0; pass < 2; ++pass) {
            model.SetLinearSpaceInitialized(false);
            FitDotGainRGBCorrection(s, s + 1, false);
            model.SetLinearSpaceInitialized(false);
            FitChannelCurve(s, s + 1);
        }
    }
    // Only the flag is set here; UpdateSeparation initialises the linear space again once its
    // blending is done.
    model.SetLinearSpaceInitialized(true);
}

void qvAscfModelBuilder::FitCombinationRGBCorrection(uint32_t separation) {
    const uint32_t s = separation;
    m_CurrentChannel = s;
    m_SelectChannelLimit = s + 1;
    SelectTrainingPatches(true, 8);
    m_CurrentInputChannel = s;
    const uint32_t p = m_CurrentCombination;
    uint32_t count = 0;
    // Counts the inks of the combination: p = 11 is binary 1011 and gives 3.
    for (uint32_t c = 0; c < m_NumChannels && c < 32; ++c) count += (p >> c) & 1u;
    // Nothing is fitted for a combination that already contains the separation, or for one of four
    // or more inks. The channel and patch selection made above stays set all the same.
    if ((s < 32 && ((p >> s) & 1u) != 0) || count >= 4) return;

    qvAscfModel& model = *m_Model;
    const std::array<double, 3> corr = model.DotGainRGBCorr.at(s + 1).at(p);
    const double centre = model.DotGainRGBCorrCenter.at(s + 1).at(p);
    const std::vector<double> start = {corr[0], corr[1], corr[2], centre};
    qvParameterVector parameters(start);
    // Each correction may move by 0.3 either way from its present value, so 0.1 is searched
    // between -0.2 and 0.4, while the centre has fixed limits. The order is red, green, blue,
    // centre, as in start.
    parameters.SetBounds({corr[0] - 0.3, corr[1] - 0.3, corr[2] - 0.3, 0.37},
                         {corr[0] + 0.3, corr[1] + 0.3, corr[2] + 0.3, 0.63});
    parameters.SetStatus(std::vector<qvParameterStatus>(start.size(), qvParameterBounded));
    // The mode has to be set before the first SumOfSquares, since the builder itself is the
    // objective being minimised.
    m_ObjectiveMode = 7;
    const double before = SumOfSquares(parameters);
    qvObjectiveFunction& objective = *this;
    qvLevenbergMarquardt minimizer(&objective);
    minimizer.maxIterations = 20;
    minimizer.relativeTolerance = 0.005;
    minimizer.restart = false;
    minimizer.Minimize(parameters);
    // Evaluated again at the final parameters, which also puts them into the model in place of
    // whatever trial the minimiser made last.
    const double after = SumOfSquares(parameters);
    // A fit that made things worse leaves the start values in the model.
    if (after > before) SumOfSquares(qvParameterVector(start));
}
