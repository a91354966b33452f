/*
 * Fits an ASCF forward model to the patches of a measured chart, restores saved models, and moves
 * parameters from one model to another. Build copies the chart, reduces it to training patches
 * with averaged Lab values and passes on to BuildModel, which creates m_Model and refines it stage
 * by stage, so the order of the fits matters. The stages share state through members: the current
 * channel, combination, masks and grid point have to be set before SelectTrainingPatches reads
 * them and fills the m_Selected lists. Where the finished model has an active min-dot bump, the
 * result is a wrapper with channel curves in front of the model, so m_ResultModel and m_Model can
 * be different objects.
 */
#include "AscfModel/qvAscfModelBuilder.h"

#include <algorithm>
#include <cmath>

#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "Curves/qvCurve.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// A channel value counts as a tint only strictly between these two limits. A value of 0.0000005 is
// treated as bare paper and 0.9999995 as solid, which keeps tiny numeric deviations from turning
// corners of the device space into tints.
constexpr double kAscfTintLow = 1e-6;
constexpr double kAscfTintHigh = 0.999999;

bool AscfIsTint(double v) { return v > kAscfTintLow && v < kAscfTintHigh; }

// floor(v * 255 + 0.5) / 255, values below 0 going to 0.
double AscfRoundTo255(double v) {
    // Adding 0.5 before the floor rounds to the nearest step: 0.25 gives 63.75 + 0.5 = 64.25, so
    // 64 / 255 = 0.25098. Values above 1 are not clamped.
    const double u = v * 255.0 + 0.5;
    // The negated comparison is also true for NaN, which therefore becomes 0 as well.
    if (!(u > 0.0)) return 0.0;
    return std::floor(u) / 255.0;
}

// Snapping coordinates to the 1/255 grid lets patches that differ only slightly compare equal,
// which the rounded averages below depend on.
qvDeviceCoord AscfRounded(const qvDeviceCoord& d) {
    qvDeviceCoord r(d);
    for (uint32_t c = 0; c < r.GetNumChannels(); ++c) r[c] = AscfRoundTo255(r[c]);
    return r;
}

double AscfLabDistance(const qvLabTriple& x, const qvLabTriple& y) {
    const double dl = x.L - y.L;
    const double da = x.a - y.a;
    const double db = x.b - y.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

// Both ends are included, unlike in AscfIsTint.
bool AscfBetween(double x, double a, double b) { return x >= a && x <= b; }

// An index past the end reads as false, so a flag list that is too short disables the channels it
// does not cover.
bool AscfBit(const std::vector<bool>& bits, size_t i) { return i < bits.size() && bits[i]; }

}  // namespace

qvAscfModelBuilder::qvAscfModelBuilder() = default;

qvAscfModelBuilder::~qvAscfModelBuilder() = default;

// ---------------------------------------------------------------------------
// Frame

void qvAscfModelBuilder::SetDiscontinuousSpec(bool& discontinuous, const std::vector<double>& minDots,
                                              const std::vector<double>& minDotBumps) {
    // With the flag off, the stored lists stay as they are and the arguments are ignored. With it
    // on, the two lists have to pair up entry by entry; the comparison with the channel count has
    // to wait for BuildModel, where the chart is known.
    m_Discontinuous = discontinuous;
    if (!discontinuous) return;
    if (minDots.size() != minDotBumps.size()) {
        throw qvArgumentInvalidException("Mismatch in discontinuous spec", QV_HERE);
    }
    m_MinDots = minDots;
    m_MinDotBumps = minDotBumps;
}

const qvCountedPointer<qvForwardModel>& qvAscfModelBuilder::GetAscfModel(
    const qvCountedPointer<qvForwardModel>& model) {
    // Created once, thread-safely, and never changed.
    static const qvCountedPointer<qvForwardModel> empty;
    // The cast looks at the outer object only, so an ASCF model held inside a transformed model is
    // not found and gives the empty pointer. The returned reference is either the caller's own
    // pointer, valid as long as that pointer lives, or the static one.
    if (model.IsEmpty() || dynamic_cast<const qvAscfModel*>(model.Get()) != nullptr) return model;
    return empty;
}

void qvAscfModelBuilder::ReportProgress(double percent) {
    m_StageProgress = percent;
    SetProgress(percent);
}

// Picks the interpolator that MDDotGainInterp selects and returns its knot positions along one
// channel. An empty list stands for no grids, a channel out of range or an unknown selector, so
// callers can test the size before using the knots.
std::vector<double> qvAscfModelBuilder::GetMDDotGainInterpKnots(const qvAscfModel& model, uint32_t channel) {
    if (!model.HasMDDotGainGrids() || channel >= model.NumSeps) return {};
    switch (model.MDDotGainInterp) {
        case 0: return model.MDHermiteInterpolator->GetGrid().GetChannelGridSpec(channel);
        case 1: return model.m_MDLinearInterpolator->GetGrid().GetChannelGridSpec(channel);
        case 2: return model.MD3ptHermiteInterpolator->GetGrid().GetChannelGridSpec(channel);
        case 3:
            // The quadratic interpolator is tested separately because it may be absent although
            // the model has grids. Its knots come from a static list and are the same for all
            // channels.
            if (model.m_MDQuadraticInterpolator.IsEmpty()) return {};
            return qvMDQuadraticInterp::GetKnots();
        default: return {};
    }
}

// Makes the same choice as GetMDDotGainInterpKnots, but returns the whole grid; a
// default-constructed grid means there is none.
qvGridIndices qvAscfModelBuilder::GetMDDotGainInterpGrid(const qvAscfModel& model) {
    if (!model.HasMDDotGainGrids()) return qvGridIndices();
    switch (model.MDDotGainInterp) {
        case 0: return model.MDHermiteInterpolator->GetGrid();
        case 1: return model.m_MDLinearInterpolator->GetGrid();
        case 2: return model.MD3ptHermiteInterpolator->GetGrid();
        case 3: {
            if (model.m_MDQuadraticInterpolator.IsEmpty()) return qvGridIndices();
            // The grid for the quadratic case is put together here from the shared knots, one copy
            // for each separation.
            qvGridIndices grid(model.NumSeps);
            grid.SetAllChannelsGridSpec(qvMDQuadraticInterp::GetKnots());
            return grid;
        }
        default: return qvGridIndices();
    }
}

// ---------------------------------------------------------------------------
// Building from a chart

qvCountedPointer<qvForwardModel> qvAscfModelBuilder::Build(const qvChartData& chart) {
    ReportProgress(0.0);
    const uint32_t channels = chart.GetDeviceSpace().GetNumChannels();
    if (channels < 1 || channels > qvAscfModel::kMaxSeparations) {
        throw qvArgumentInvalidException("An ASCF model needs 1 to 15 channels", QV_HERE);
    }
    // Setting the limit to the full channel count means the range selection rejects no patch for
    // having too many inked channels.
    m_NumChannels = channels;
    m_MaxNonZeroChannels = channels;
    m_NumChartPatches = chart.GetPatchCount();
    // Cleared first, so a builder that is used again does not keep the spectra of an earlier
    // chart. An empty pointer later sends BuildModel down the Lab route.
    m_SpectralChart = qvCountedPointer<qvSpectralChartData>();
    const qvSpectralChartData* spectral = dynamic_cast<const qvSpectralChartData*>(&chart);
    if (spectral != nullptr && spectral->GetPatchCount() >= 1) {
        m_SpectralChart = qvCountedPointer<qvSpectralChartData>(new qvSpectralChartData(*spectral));
    }
    // The averages are taken from this copy throughout the fit, so the caller's chart is not
    // needed after Build. Only the base chart is copied here; spectra are reached through
    // m_SpectralChart.
    m_Chart = qvCountedPointer<qvChartData>(new qvChartData(chart));

    m_MaxTotalCoverage = m_NumChannels;
    m_TrainingPatches.clear();
    m_TrainingLabs.clear();
    m_SelectExcludeLow = qvDeviceCoord(m_NumChannels);
    m_SelectExcludeHigh = qvDeviceCoord(m_NumChannels);
    m_SelectMin = qvDeviceCoord(m_NumChannels);
    m_SelectMax = qvDeviceCoord(m_NumChannels);
    // The flags are indexed from 1, matching the separation numbers of the model: channel k is
    // looked up at k + 1.
    m_EnabledChannels.assign(size_t{m_NumChannels} + 1, true);

    std::vector<qvDeviceCoord> patches;
    std::vector<qvLabTriple> labs;
    const std::vector<qvDeviceCoord>& coords = m_Chart->GetDeviceCoords();
    for (uint32_t i = 0; i < m_NumChartPatches && i < coords.size(); ++i) {
        const qvDeviceCoord& d = coords[i];
        bool tint = false;
        double sum = 0.0;
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
            tint = tint || AscfIsTint(d[c]);
            sum += d[c];
        }
        // Only patches with at least one tint are held to the coverage limit; pure solid
        // overprints stay whatever their sum. With three channels, (1.5, 1.0, 0.9) sums to 3.4 and
        // is dropped, while (1.5, 1.0, 1.0) is kept.
        if (tint && sum > m_MaxTotalCoverage) continue;
        // The average is looked up with the unrounded coordinate, because GetAverageMeasuredXYZ
        // compares against the chart's own values. Rounding first would turn 0.25 into 0.25098 and
        // miss the match. A patch printed several times enters the training set several times,
        // with the same averaged Lab each time.
        labs.push_back(GetAverageMeasuredLab(d));
        patches.push_back(AscfRounded(d));
    }
    if (m_EqualTintTrainingOnly) {
        std::vector<qvDeviceCoord> restPatches;
        std::vector<qvLabTriple> restLabs;
        // The remaining patches are split off into local lists and dropped here, so the later
        // stages see only the equal-tint ones.
        if (!SplitEqualTintPatches(patches, labs, m_TrainingPatches, m_TrainingLabs, restPatches, restLabs)) {
            m_Model.Reset();
            return qvCountedPointer<qvForwardModel>();
        }
    } else {
        m_TrainingPatches.swap(patches);
        m_TrainingLabs.swap(labs);
    }
    m_NumTrainingPatches = static_cast<uint32_t>(m_TrainingPatches.size());
    m_AllChannelsHaveTints = false;
    m_HasSolidOverprints = false;
    m_EnoughTints = false;
    m_HasThreeChannelTints = false;
    return BuildModel();
}

// Sorts patches by whether all their tint channels carry the same value. (0.5, 0.5, 1.0) goes to
// training and (0.5, 0.3, 0.0) to the rest; paper and pure solids have no tints to disagree and
// count as equal. The outputs are cleared before the inputs are read, so they must not be the same
// vectors.
bool qvAscfModelBuilder::SplitEqualTintPatches(const std::vector<qvDeviceCoord>& patches,
                                               const std::vector<qvLabTriple>& labs,
                                               std::vector<qvDeviceCoord>& trainingPatches,
                                               std::vector<qvLabTriple>& trainingLabs,
                                               std::vector<qvDeviceCoord>& restPatches,
                                               std::vector<qvLabTriple>& restLabs) const {
    if (patches.size() != labs.size()) return false;
    trainingPatches.clear();
    trainingLabs.clear();
    restPatches.clear();
    restLabs.clear();
    for (size_t i = 0; i < patches.size(); ++i) {
        const qvDeviceCoord& d = patches[i];
        bool equal = true;
        bool haveFirst = false;
        double first = 0.0;
        double sum = 0.0;
        for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
            sum += d[c];
            // This test stands before the tint check so that solids add to the coverage too. Six
            // solids sum to 6.0 and go to the rest even though no tint differs.
            if (sum > 5.0) equal = false;
            if (!AscfIsTint(d[c])) continue;
            if (!haveFirst) {
                first = d[c];
                haveFirst = true;
            } else if (std::fabs(d[c] - first) > 1e-6) {
                equal = false;
            }
        }
        (equal ? trainingPatches : restPatches).push_back(d);
        (equal ? trainingLabs : restLabs).push_back(labs[i]);
    }
    return true;
}

// Marks which solid combinations the patches contain, using one bit for each solid channel: solids
// in channels 0 and 2 give mask 1 + 4 = 5. Returns true only if all combinations are present.
// BuildModel ignores that result and reads m_HasSolidOverprints, which needs at least one patch
// with two or more solids.
bool qvAscfModelBuilder::FindSolidCombinations(const std::vector<qvDeviceCoord>& patches) {
    m_SolidCombinations.assign(m_NumCombinations, false);
    m_HasSolidOverprints = false;
    for (const qvDeviceCoord& d : patches) {
        uint32_t mask = 0;
        uint32_t solids = 0;
        // The bound of 32 keeps the shift within the width of the mask.
        for (uint32_t c = 0; c < d.GetNumChannels() && c < 32; ++c) {
            if (d[c] > kAscfTintHigh) {
                mask |= 1u << c;
                ++solids;
            }
        }
        // Masks beyond the model's number of combinations are ignored instead of being written
        // past the end.
        if (mask < m_SolidCombinations.size()) m_SolidCombinations[mask] = true;
        if (solids >= 2) m_HasSolidOverprints = true;
    }
    return std::all_of(m_SolidCombinations.begin(), m_SolidCombinations.end(), [](bool b) { return b; });
}

// Checks whether the patches can support the tone fits. The return value requires at least one
// single-tint patch for each enabled channel; enoughTints requires more than five of them, or more
// than five three-channel tints. A channel with five single tints next to five three-channel
// patches fails the second test, and a sixth of either kind passes it.
bool qvAscfModelBuilder::CheckTintCoverage(const std::vector<qvDeviceCoord>& patches, bool& enoughTints,
                                           bool& threeChannelTints) const {
    enoughTints = true;
    threeChannelTints = false;
    std::vector<uint32_t> singleTints(m_NumChannels, 0);
    uint32_t threeChannel = 0;
    for (const qvDeviceCoord& d : patches) {
        const uint32_t n = std::min(d.GetNumChannels(), m_NumChannels);
        uint32_t tints = 0;
        uint32_t last = 0;
        for (uint32_t c = 0; c < n; ++c) {
            if (AscfIsTint(d[c])) {
                ++tints;
                last = c;
            }
        }
        // Solids do not count as tints, so (1.0, 0.4) is a single tint of channel 1.
        if (tints == 1) ++singleTints[last];
        // Only the first three channels are examined here; the others may hold anything. The
        // resulting count serves all channels alike, including those after the third.
        if (n >= 3 && AscfIsTint(d[0]) && AscfIsTint(d[1]) && AscfIsTint(d[2])) {
            threeChannelTints = true;
            ++threeChannel;
        }
    }
    bool result = true;
    for (uint32_t k = 0; k < m_NumChannels; ++k) {
        if (!AscfBit(m_EnabledChannels, size_t{k} + 1)) continue;
        if (singleTints[k] == 0) result = false;
        if (!(singleTints[k] > 5 || threeChannel > 5)) enoughTints = false;
    }
    return result;
}

// Looks for a jump in colour at the light end of each channel, from 1/255 to 19/255. A jump is a
// Lab distance of more than 3 after dividing by the square root of the level gap: with levels 4
// and 8 measured and 7 units apart, sqrt(49 / 4) = 3.5 places it at level 8. Without a jump the
// level stays at 1/255. Both m_Model and m_Chart must be set.
void qvAscfModelBuilder::DetectMinDots() {
    m_Discontinuous = false;
    const qvDeviceCoord paper(m_NumChannels);
    for (uint32_t k = 0; k < m_NumChannels; ++k) {
        qvLabTriple last = GetRoundedAverageLab(paper);
        uint32_t lastLevel = 0;
        double level = 1.0 / 255.0;
        for (uint32_t j = 1; j <= 19; ++j) {
            qvDeviceCoord d(m_NumChannels);
            // This is the same expression that AscfRoundTo255 ends with, so the coordinate meets
            // the rounded chart values exactly.
            d[k] = j / 255.0;
            const qvLabTriple lab = GetRoundedAverageLab(d);
            // A level without a matching patch averages to an L of zero. It is skipped without
            // touching last and lastLevel, so the next measured level is compared across the gap.
            if (!(lab.L > 0.0)) continue;
            const double step = AscfLabDistance(lab, last);
            if (std::sqrt(step * step / (j - lastLevel)) > 3.0) {
                level = j / 255.0;
                m_Discontinuous = true;
                break;
            }
            last = lab;
            lastLevel = j;
        }
        // The min dot lies just under the bump level. For level 8 that is 0.03137 - 0.0001 =
        // 0.03127, with the bump at 0.03137. The model counts separations from 1, hence k + 1.
        m_Model->SetMinDot(level - 0.0001, k + 1);
        m_Model->SetMinDotBump(level, k + 1);
    }
}

// Belongs after the last fit: without measured spectra, UpdateSeparationSpectra evaluates the
// model itself and would otherwise mix its spectra from unfinished values.
bool qvAscfModelBuilder::FinishModel() {
    for (uint32_t k = 0; k < m_NumChannels; ++k) UpdateSeparationSpectra(k);
    m_Model->InitializeInverseLuts();
    return true;
}

// Creates a new model from the stored chart and training patches and runs the fits on it. Stages
// whose patches are missing are skipped. If the base factor fit or the linear space setup fails,
// an empty pointer is returned and m_ResultModel stays empty, while m_Model holds the partly
// fitted model.
qvCountedPointer<qvForwardModel> qvAscfModelBuilder::BuildModel() {
    ReportProgress(0.0);
    m_ResultModel = qvCountedPointer<qvForwardModel>();
    const qvDeviceSpace& space = m_Chart->GetDeviceSpace();
    qvCountedPointer<qvSpectralReflectanceModel> srm;
    {
        qvSpectralReflectanceModelBuilder srmBuilder;
        srmBuilder.m_ProgressOwner = this;
        srm = m_SpectralChart.IsEmpty() ? srmBuilder.BuildFromLabChart(*m_Chart, m_LaydownOrder)
                                        : srmBuilder.BuildModel(*m_SpectralChart, m_LaydownOrder);
    }
    m_Model = qvCountedPointer<qvAscfModel>(new qvAscfModel(m_NumChannels, space));
    m_Model->SetSpectralReflectanceModel(srm);
    // Without screen angles the misregistration is not passed on either.
    if (!m_ScreenAngles.empty()) {
        if (m_ScreenAngles.size() != m_NumChannels) {
            throw qvArgumentInvalidException("Mismatch in screen angles and chart", QV_HERE);
        }
        for (uint32_t k = 0; k < m_NumChannels; ++k) m_Model->SetScreenAngle(m_ScreenAngles[k], k + 1);
        m_Model->SetMisregistration(m_Misregistration);
    }
    // Must come before FindSolidCombinations, which sizes its list by this count.
    m_NumCombinations = m_Model->GetNumPermutations();
    FindSolidCombinations(m_TrainingPatches);
    bool enoughTints = false;
    bool threeChannelTints = false;
    m_AllChannelsHaveTints = CheckTintCoverage(m_TrainingPatches, enoughTints, threeChannelTints);
    m_EnoughTints = enoughTints;
    m_HasThreeChannelTints = threeChannelTints;
    // The flag stays off while channel curves are being fitted and is raised only after
    // InitializeLinearDeviceCoordSpace has succeeded.
    m_Model->SetLinearSpaceInitialized(false);
    if (m_Discontinuous) {
        if (m_MinDots.size() != m_NumChannels || m_MinDotBumps.size() != m_NumChannels) {
            throw qvArgumentInvalidException("Mismatch in discontinuous spec and chart", QV_HERE);
        }
        for (uint32_t k = 0; k < m_NumChannels; ++k) {
            m_Model->SetMinDot(m_MinDots[k], k + 1);
            m_Model->SetMinDotBump(m_MinDotBumps[k], k + 1);
        }
    }
    DetectMinDots();

    const uint32_t n = m_NumChannels;
    m_ProgressStart = 20.0;
    m_ProgressEnd = 25.0;
    m_Model->SetBaseN2Factor(1.5);
    ReportProgress(20.0);
    m_ProgressStep = (25.0 - 20.0) / n;
    if (m_AllChannelsHaveTints) {
        // The first dot-gain fit looks at lightness only and gives the base factor fit something
        // to start from. The flag has to be cleared again before the second FitDotGain, which
        // repeats the fit in full with the new factor in place.
        m_FitLightnessOnly = true;
        FitDotGain(0, n);
        m_FitLightnessOnly = false;
        if (m_HasSolidOverprints && !FitBaseN2Factor()) return qvCountedPointer<qvForwardModel>();
        ShiftProgressWindow(5.0, 5.0);
        ReportProgress(m_ProgressStart);
        FitDotGain(0, n);
        ShiftProgressWindow(5.0, 5.0);
        ReportProgress(m_ProgressStart);
        FitDotGainRGBCorrection(0, n, false);
    }
    ReportProgress(m_ProgressEnd);

    ShiftProgressWindow(5.0, 5.0);
    // Both conditions are needed: m_EnoughTints can be met by three-channel patches alone, while
    // m_AllChannelsHaveTints guarantees single tints for each enabled channel.
    if (m_EnoughTints && m_AllChannelsHaveTints) FitChannelCurve(0, n);
    ReportProgress(m_ProgressEnd);

    if ((m_UseOverprintCorrections || m_EnableMDHermiteInterpolator) && m_HasSolidOverprints) {
        ShiftProgressWindow(5.0, 10.0);
        ReportProgress(m_ProgressStart);
        FitOverprintCorrections(14);
        ReportProgress(m_ProgressEnd);
        if (m_EnoughTints) {
            ShiftProgressWindow(10.0, 5.0);
            ReportProgress(m_ProgressStart);
            // The channel curves are fitted once more because the overprint corrections have
            // changed the model they were fitted against.
            if (m_AllChannelsHaveTints) FitChannelCurve(0, n);
        }
        ReportProgress(m_ProgressEnd);
    }
    if (m_EnoughTints && m_HasThreeChannelTints) {
        ShiftProgressWindow(5.0, 5.0);
        ReportProgress(m_ProgressStart);
        FitAllChannelCurves();
    }

    m_Model->InitializeOverprintRGB();
    if (!m_Model->InitializeLinearDeviceCoordSpace(true)) return qvCountedPointer<qvForwardModel>();
    m_Model->SetLinearSpaceInitialized(true);
    ShiftProgressWindow(5.0, 20.0);
    ReportProgress(m_ProgressStart);

    // The multidimensional grids exist for up to kMaxGridSeparations
    // separations only.
    const bool fitGrid = m_EnableMDHermiteInterpolator && n <= 11 && m_Model->HasMDDotGainGrids();
    // Grid and channel curves are fitted in turn, twice, so that the second grid fit starts from
    // curves that already allow for the first grid. If neither condition holds, the loop changes
    // nothing.
    for (int pass = 0; pass < 2; ++pass) {
        if (fitGrid) {
            FitDotGainInterpolator(3, 0);
            FitDotGainInterpolator(1, 0);
            // The grid is switched on after its first fit, so the curve fit that follows, and the
            // second pass, work with the interpolator active.
            m_Model->SetEnableMDHermiteInterpolator(true);
            m_Model->SetMDDotGainInterp(0, 0);
        }
        if (m_EnoughTints && m_HasThreeChannelTints) {
            // The curve fit runs with the linear space marked as not ready, as in the stages
            // before the loop, and the mark is restored straight afterwards.
            m_Model->SetLinearSpaceInitialized(false);
            FitAllChannelCurves();
            m_Model->SetLinearSpaceInitialized(true);
        }
    }

    m_Model->UpdatePaperXYZ();
    // The linear space set up before the loop belongs to the earlier curves, so it is built again
    // from the final ones.
    if (!m_Model->InitializeLinearDeviceCoordSpace(true)) return qvCountedPointer<qvForwardModel>();
    m_Model->SetLinearSpaceInitialized(true);
    if (m_Model->GetOriginalAscf().IsEmpty()) m_Model->SetOriginalAscf(qvCountedPointer<qvForwardModel>());
    FinishModel();

    m_ResultModel = m_Model;
    // The values are read back from the model with n + 1 entries, where entry s belongs to
    // separation s. TakeSeparationsFromModel uses the same layout.
    m_MinDots.assign(size_t{n} + 1, 1e-7);
    m_MinDotBumps.assign(size_t{n} + 1, 1e-7);
    for (uint32_t k = 0; k <= n; ++k) {
        m_MinDots[k] = m_Model->GetMinDot(k);
        m_MinDotBumps[k] = m_Model->GetMinDotBump(k);
    }
    m_Discontinuous = m_Model->IsMinDotBumpActive();
    if (m_Discontinuous) {
        // The curves have to be sampled before the model is switched to linear channel space,
        // since they are built from the model's own ToLinearDeviceCoord. Afterwards the wrapper
        // applies them and hands the result to the model.
        BuildChannelCurveTransformation();
        m_Model->SetUseLinearChannelSpace(true);
        m_ResultModel = qvCountedPointer<qvForwardModel>(
            new qvTransformedForwardModel(m_ChannelCurveTransformation, m_Model));
    }
    ReportProgress(100.0);
    return m_ResultModel;
}

// The arguments are distances to move, not new limits, and the two ends may move differently. From
// a window of 35 to 40, a call with (5, 10) gives 40 to 50, which widens it for a longer stage.
void qvAscfModelBuilder::ShiftProgressWindow(double start, double end) {
    m_ProgressStart += start;
    m_ProgressEnd += end;
}

// ---------------------------------------------------------------------------
// Patch selection and chart averages

void qvAscfModelBuilder::SelectTrainingPatches(bool clear, uint32_t mode) {
    // Fills the m_Selected lists with the training patches that fit one of several patterns,
    // chosen by mode. Without clear, matches are added to what is there, so a caller can combine
    // several selections.
    if (clear) {
        m_SelectedPatches.clear();
        m_SelectedSpectra.clear();
        m_SelectedLabs.clear();
    }
    if (mode == 13) {
        if (!CollectTintRamp(m_TrainingPatches, m_SelectedPatches, m_CurrentInputChannel)) return;
        for (const qvDeviceCoord& d : m_SelectedPatches) {
            // Spectra are collected in this mode alone, and only with a spectral chart.
            // UpdateSeparationSpectra takes an empty list as the sign to compute them itself.
            if (!m_SpectralChart.IsEmpty()) m_SelectedSpectra.push_back(GetAverageMeasuredSpectrum(d));
            m_SelectedLabs.push_back(GetAverageMeasuredLab(d));
        }
        return;
    }
    // Mode 12: the lower neighbourhood of one node of the dot-gain grid.
    std::vector<double> node;
    double reach = 0.0;
    if (mode == 12) {
        // Without a grid or a model there is no node to select around, and nothing is added.
        if (m_GridIndices.IsEmpty() || m_Model.IsEmpty()) return;
        node = m_GridIndices->GetNodeCoordinates(uint64_t{m_CurrentGridPoint});
        // The reach is how far below a node a patch may lie. It is wider for the grid with three
        // knots, whose nodes are further apart: an inner node at 0.5 then accepts 0.1 to 0.5.
        reach = GetMDDotGainInterpKnots(*m_Model, 0).size() == 3 ? 0.4 : 0.19;
    }
    const auto inMask = [](uint32_t mask, uint32_t c) { return c < 32 && ((mask >> c) & 1u) != 0; };
    for (size_t i = 0; i < m_TrainingPatches.size(); ++i) {
        const qvDeviceCoord& d = m_TrainingPatches[i];
        const uint32_t n = d.GetNumChannels();
        bool pass = true;
        switch (mode) {
            // Accepts patches whose tints all equal the first tint found, with solids and bare
            // channels allowed, within the first m_SelectChannelLimit channels; the others must be
            // bare. With a limit of 3, (0.4, 1.0, 0.4, 0.0) passes and (0.4, 0.6, 0.0, 0.0) does
            // not.
            case 2: {
                double t = 0.0;
                bool haveTint = false;
                for (uint32_t c = 0; c < n && !haveTint; ++c) {
                    if (AscfIsTint(d[c])) {
                        t = d[c];
                        haveTint = true;
                    }
                }
                for (uint32_t c = 0; c < n && pass; ++c) {
                    const double x = d[c];
                    if (c < m_SelectChannelLimit) {
                        pass = x < kAscfTintLow || x > kAscfTintHigh || std::fabs(x - t) <= 1e-6;
                    } else {
                        pass = x <= kAscfTintLow;
                    }
                }
                break;
            }
            // Accepts paper and patches whose first three channels are all inked and nearly equal.
            // The second and third are each compared with the first, not with each other, so (0.5,
            // 0.42, 0.58) passes although its last two values are 0.16 apart. Further channels
            // must be bare.
            case 5: {
                if (n < 3) {
                    pass = false;
                    break;
                }
                const double c0 = d[0], c1 = d[1], c2 = d[2];
                const bool grey = c0 > 0.0 && c1 != 0.0 && c2 != 0.0 && std::fabs(c1 - c0) < 0.1 &&
                                  std::fabs(c2 - c0) < 0.1;
                const bool paper = c0 == 0.0 && c1 == 0.0 && c2 == 0.0;
                pass = grey || paper;
                for (uint32_t c = 3; c < n && pass; ++c) pass = d[c] <= kAscfTintLow;
                break;
            }
            // These modes share a base of solid channels given by m_CurrentCombination and differ
            // in what the rest may hold. Mode 8 wants a tint in m_CurrentChannel and zero
            // elsewhere, mode 9 allows up to 0.8, and mode 10 wants midtones in the masked
            // channels and next to nothing elsewhere. With combination 3 and channel 2, (1, 1,
            // 0.4, 0) passes mode 8, while (1, 1, 0.4, 0.2) passes only mode 9.
            case 8:
            case 9:
            case 10: {
                for (uint32_t c = 0; c < n && pass; ++c) {
                    const double x = d[c];
                    if (inMask(m_CurrentCombination, c)) {
                        pass = x >= 1.0;
                    } else if (mode == 8 && c == m_CurrentChannel) {
                        pass = AscfBetween(x, 0.01, 0.8);
                    } else if (mode == 10 && inMask(m_TintChannelMask, c)) {
                        pass = AscfBetween(x, 0.2, 0.8);
                    } else if (mode == 8) {
                        pass = x == 0.0;
                    } else if (mode == 9) {
                        pass = x <= 0.8;
                    } else {
                        pass = x <= 0.01;
                    }
                    // Applies on top of the rules above, so a combination that asks for a solid at
                    // or beyond the limit selects no patches.
                    if (pass && c >= m_SelectChannelLimit) pass = x <= 0.01;
                }
                break;
            }
            // Accepts patches built from bare, solid and midtone channels, with at most four
            // solids and no solid in the fourth channel. (1, 0.5, 0, 0) passes; (0, 0, 0, 1) does
            // not.
            case 11: {
                uint32_t solids = 0;
                for (uint32_t c = 0; c < n && pass; ++c) {
                    const double x = d[c];
                    pass = x < kAscfTintLow || x > kAscfTintHigh || (x > 0.3 && x < 0.7);
                    if (x > kAscfTintHigh) ++solids;
                }
                pass = pass && solids <= 4 && !(n > 3 && d[3] > kAscfTintHigh);
                break;
            }
            case 12: {
                for (uint32_t c = 0; c < n && pass; ++c) {
                    const double x = d[c];
                    // Nodes at 0 and 1 demand a bare or a full channel, while an inner node takes
                    // the stretch just below it. For node (0.5, 1, 0) and a reach of 0.4, (0.3, 1,
                    // 0) passes, but (0.6, 1, 0) and (0.3, 0.9, 0) fail.
                    const double g = c < node.size() ? node[c] : 0.0;
                    if (x < 1.0 && g == 1.0) pass = false;
                    if (x > 0.0 && g == 0.0) pass = false;
                    if (g > 0.0 && g < 1.0 && !(g - reach <= x && x <= g)) pass = false;
                }
                break;
            }
            // Looser than mode 10: the combination channels need only more than 0.2 instead of
            // full ink, but the remaining ones must be exactly zero. A channel in both masks is
            // judged by the combination rule, since that is tested first.
            case 14: {
                for (uint32_t c = 0; c < n && pass; ++c) {
                    const double x = d[c];
                    if (inMask(m_CurrentCombination, c)) {
                        pass = x > 0.2;
                    } else if (inMask(m_TintChannelMask, c)) {
                        pass = AscfBetween(x, 0.2, 0.8);
                    } else {
                        pass = x == 0.0;
                    }
                }
                break;
            }
            default: {
                // The range selection.
                uint32_t inked = 0;
                // The minimum and maximum are inclusive, and the excluded band leaves its own ends
                // in: a band from 0.2 to 0.8 rejects 0.5 but keeps 0.2 and 0.8. Channels beyond
                // the length of a bound are not restricted by it. Build resets the bounds to zero,
                // so until they are set only paper passes.
                for (uint32_t c = 0; c < n && pass; ++c) {
                    const double x = d[c];
                    if (c < m_SelectMin.GetNumChannels() && x < m_SelectMin[c]) pass = false;
                    if (c < m_SelectMax.GetNumChannels() && x > m_SelectMax[c]) pass = false;
                    if (c < m_SelectExcludeLow.GetNumChannels() && c < m_SelectExcludeHigh.GetNumChannels() &&
                        x > m_SelectExcludeLow[c] && x < m_SelectExcludeHigh[c]) {
                        pass = false;
                    }
                    if (x > 0.0) ++inked;
                }
                pass = pass && inked <= m_MaxNonZeroChannels;
                break;
            }
        }
        if (!pass) continue;
        m_SelectedPatches.push_back(d);
        // An entry is added even if no Lab value exists, so that patches and Lab values stay
        // aligned by index.
        m_SelectedLabs.push_back(i < m_TrainingLabs.size() ? m_TrainingLabs[i] : qvLabTriple());
    }
}

// Averages the Lab values of chart patches that land on the given coordinate after rounding. The
// argument must already lie on the 1/255 grid, or nothing matches. A zero Lab is returned when
// there is no match, which DetectMinDots recognises by its L.
qvLabTriple qvAscfModelBuilder::GetRoundedAverageLab(const qvDeviceCoord& device) const {
    qvLabTriple mean;
    if (m_Chart.IsEmpty()) return mean;
    const std::vector<qvDeviceCoord>& coords = m_Chart->GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = m_Chart->GetLabValues();
    // Taking the shortest length keeps the index valid in both lists.
    const size_t count = std::min<size_t>({m_NumChartPatches, coords.size(), labs.size()});
    uint32_t matches = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!(AscfRounded(coords[i]) == device)) continue;
        mean.L += labs[i].L;
        mean.a += labs[i].a;
        mean.b += labs[i].b;
        ++matches;
    }
    if (matches == 0) return mean;
    mean.L /= matches;
    mean.a /= matches;
    mean.b /= matches;
    return mean;
}

// Averages the XYZ readings of patches whose coordinates equal the argument without rounding,
// leaving out stray readings of paper and single solids. Paper readings with L of 95, 95 and 80
// and equal a and b average to 90; their distances are 5, 5 and 10, so the third is dropped.
// Returns zero XYZ if nothing matches.
qvXYZ qvAscfModelBuilder::GetAverageMeasuredXYZ(const qvDeviceCoord& device) {
    qvXYZ kept(0.0, 0.0, 0.0);
    qvXYZ all(0.0, 0.0, 0.0);
    if (m_Chart.IsEmpty()) return kept;
    const std::vector<qvDeviceCoord>& coords = m_Chart->GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = m_Chart->GetLabValues();
    const std::vector<qvXYZ>& xyzs = m_Chart->GetXYZValues();
    const size_t count = std::min<size_t>({m_NumChartPatches, coords.size(), labs.size(), xyzs.size()});
    bool haveRounded = false;
    qvLabTriple rounded;
    uint32_t keptCount = 0;
    uint32_t allCount = 0;
    for (size_t i = 0; i < count; ++i) {
        const qvDeviceCoord& d = coords[i];
        if (!(d == device)) continue;
        // Summed before the outlier test, so the plain mean is still available if all readings are
        // rejected. Two readings with L of 95 and 80 are both 7.5 from their mean of 87.5, and the
        // result is then the mean of both.
        all = qvXYZ(all.x + xyzs[i].x, all.y + xyzs[i].y, all.z + xyzs[i].z);
        ++allCount;
        // Paper and single-solid readings far from the rounded average are
        // left out.
        bool corner = true;
        uint32_t solids = 0;
        for (uint32_t c = 0; c < d.GetNumChannels() && corner; ++c) {
            if (d[c] == 1.0) {
                ++solids;
            } else if (d[c] > 0.0) {
                corner = false;
            }
        }
        // Tints and overprints of two or more solids skip the distance test. The count of solids
        // may be incomplete when a tint ended the loop, but corner is false in that case.
        if (corner && solids <= 1) {
            // The reference is computed once, on first need, because it takes a pass over the
            // whole chart.
            if (!haveRounded) {
                rounded = GetRoundedAverageLab(AscfRounded(device));
                haveRounded = true;
            }
            if (AscfLabDistance(labs[i], rounded) >= 6.0) continue;
        }
        kept = qvXYZ(kept.x + xyzs[i].x, kept.y + xyzs[i].y, kept.z + xyzs[i].z);
        ++keptCount;
    }
    // Every match rejected: the mean of all of them.
    if (keptCount == 0) {
        if (allCount == 0) return kept;
        return qvXYZ(all.x / allCount, all.y / allCount, all.z / allCount);
    }
    return qvXYZ(kept.x / keptCount, kept.y / keptCount, kept.z / keptCount);
}

qvLabTriple qvAscfModelBuilder::GetAverageMeasuredLab(const qvDeviceCoord& device) {
    const qvXYZ xyz = GetAverageMeasuredXYZ(device);
    // Zero XYZ is how the average reports that there was no match, so it is answered with a
    // default Lab value instead of being converted.
    if (xyz.x == 0.0 && xyz.y == 0.0 && xyz.z == 0.0) return qvLabTriple();
    return m_LabConvert.ConvertXYZtoLab(xyz);
}

// Unlike the XYZ average, this one matches on rounded coordinates and applies the distance limit
// to all kinds of patches. It also has no fallback: if no reading lies within 6 of the rounded
// average, the unfilled spectrum is returned.
qvStdSpectrum qvAscfModelBuilder::GetAverageMeasuredSpectrum(const qvDeviceCoord& device) const {
    qvStdSpectrum sum;
    if (m_SpectralChart.IsEmpty()) return sum;
    const std::vector<qvDeviceCoord>& coords = m_SpectralChart->GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = m_SpectralChart->GetLabValues();
    const std::vector<qvStdSpectrum>& spectra = m_SpectralChart->GetSpectra();
    const size_t count = std::min<size_t>({m_NumChartPatches, coords.size(), labs.size(), spectra.size()});
    const qvLabTriple rounded = GetRoundedAverageLab(device);
    uint32_t matches = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!(AscfRounded(coords[i]) == device)) continue;
        if (!(AscfLabDistance(labs[i], rounded) < 6.0)) continue;
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) sum[j] += spectra[i][j];
        ++matches;
    }
    if (matches == 0) return sum;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) sum[j] /= matches;
    return sum;
}

// ---------------------------------------------------------------------------
// Min-dot wrapping

void qvAscfModelBuilder::BuildChannelCurveTransformation() {
    // Tabulates the model's linearisation for one channel at a time, with the others at zero, and
    // turns each table into a curve. The 4080 steps are 16 for each 1/255 level, so those levels
    // fall on sample points: sample 128 is 8/255. The linear space flag is down during sampling
    // and is raised again at the end.
    qvAscfModel& model = *m_Model;
    model.SetLinearSpaceInitialized(false);
    const uint32_t n = model.GetNumSeps();
    constexpr uint32_t kSamples = 4081;
    constexpr double kStep = 1.0 / 4080.0;
    std::vector<double> x(kSamples);
    std::vector<double> y(kSamples);
    std::vector<qvCountedPointer<qvCurve>> curves;
    qvDeviceCoord d(n);
    for (uint32_t c = 0; c < n; ++c) {
        const double m = model.GetMinDot(c + 1);
        d = qvDeviceCoord(n);
        d[c] = m;
        const double ym = model.ToLinearDeviceCoord(d)[c];
        for (uint32_t i = 0; i < kSamples; ++i) {
            const double xi = i / 4080.0;
            // The last grid point below the min dot samples the min dot.
            d[c] = xi < m && m < xi + kStep ? m : xi;
            // The position stays on the even grid even where the tone was moved up to the min dot.
            // With a min dot of 0.03127, sample 127 at 0.03113 stores the output for 0.03127, and
            // sample 128 at 0.03137 is already past it.
            x[i] = xi;
            y[i] = model.ToLinearDeviceCoord(d)[c];
        }
        curves.push_back(qvCountedPointer<qvCurve>(
            new qvCurve(true, x, y, qvCurve::ALLOW_BOTH, 0.0, m, ym, 1.0)));
    }
    model.SetLinearSpaceInitialized(true);
    m_ChannelCurveTransformation = qvCountedPointer<qvDeviceCoordTransformation>(
        new qvCurveDeviceCoordTransformation(model.m_DeviceSpace, curves));
}

// ---------------------------------------------------------------------------
// Parameter transfer and tint spectra

bool qvAscfModelBuilder::TransferModelParameters(const qvCountedPointer<qvAscfModel>& source,
                                                 const qvCountedPointer<qvAscfModel>& destination) {
    // Gives each destination separation parameters derived from the source by colour, not by
    // index: the Lab value of its solid goes to BlendChannelParameters, which supplies the values
    // set below. The source may have fewer separations than the destination, but not more.
    if (source.IsEmpty() || destination.IsEmpty()) {
        throw qvNullPointerException("No model to transfer parameters between", QV_HERE);
    }
    qvAscfModel& src = *source;
    qvAscfModel& dst = *destination;
    const uint32_t n = dst.GetNumSeps();
    if (src.GetNumSeps() > n) {
        throw qvArgumentInvalidException("The source model has more separations than the destination", QV_HERE);
    }
    qvXYZ pd;
    qvXYZ ps;
    dst.EvaluateXYZ(qvDeviceCoord(n), pd);
    src.EvaluateXYZ(qvDeviceCoord(src.GetNumSeps()), ps);
    // The paper components divide the solid's XYZ below, so zero has to be ruled out first.
    if (pd.x == 0.0 || pd.y == 0.0 || pd.z == 0.0) {
        throw qvDivideByZeroException("The destination's paper has a zero XYZ component", QV_HERE);
    }
    dst.SetBaseN2Factor(src.GetBaseN2Factor());
    double dotGain = 0.0, minDot = 0.0, minDotBump = 0.0;
    std::vector<double> centres;
    std::vector<std::array<double, 3>> corrections;
    std::vector<double> curveIn;
    std::vector<double> curveOut;
    for (uint32_t k = 0; k < n; ++k) {
        qvDeviceCoord solid(n);
        solid[k] = 1.0;
        qvXYZ x;
        dst.EvaluateXYZ(solid, x);
        // The solid seen against the source's paper.
        const qvXYZ referred(x.x * ps.x / pd.x, x.y * ps.y / pd.y, x.z * ps.z / pd.z);
        // Scaling by the ratio of the papers removes the difference in substrate before colours
        // are compared. A destination solid with Y of 20 on paper of 80 becomes 22.5 against a
        // source paper of 90.
        const qvLabTriple lab = m_LabConvert.ConvertXYZtoLab(referred);
        BlendChannelParameters(lab, source, dotGain, minDot, minDotBump, centres, corrections, curveIn, curveOut);
        dst.SetDotGain(dotGain, k + 1);
        dst.SetMinDot(minDot, k + 1);
        dst.SetMinDotBump(minDotBump, k + 1);
        // Combinations the source lacks keep the destination's values.
        const uint32_t combinations = std::min<uint32_t>(dst.GetNumPermutations(),
                                                         static_cast<uint32_t>(std::min(centres.size(),
                                                                                        corrections.size())));
        for (uint32_t p = 0; p < combinations; ++p) dst.SetDotGainRGBCorr(k + 1, p, corrections[p], centres[p]);
        dst.SetChannelCurves2(curveIn, curveOut, k + 1);
    }

    // Interior nodes of the multidimensional dot-gain grid take the source's
    // values at the same indices; nodes on the boundary keep their own.
    const std::vector<double> knots = GetMDDotGainInterpKnots(dst, 0);
    const std::vector<double> sourceKnots = GetMDDotGainInterpKnots(src, 0);
    // An inner node exists only with three knots or more, and equal knot counts are required
    // because source values are fetched by index. The knots of channel 0 stand for all channels
    // here.
    if (n > 0 && knots.size() >= 3 && sourceKnots.size() == knots.size()) {
        const uint32_t last = static_cast<uint32_t>(knots.size()) - 1;
        qvGridIndices grid(n);
        grid.SetAllChannelsGridSpec(knots);
        const uint64_t elements = GetMDDotGainInterpGrid(dst).GetNumElements();
        std::vector<double> v(n);
        std::vector<double> u(src.GetNumSeps());
        std::vector<uint32_t> sourceIndex(src.GetNumSeps());
        for (uint64_t e = 0; e < elements; ++e) {
            const std::vector<uint32_t> idx = grid.GetNodeIndices(e);
            // One inner index is enough for a node to be taken over. With five knots the last
            // index is 4, so (0, 2, 4) is replaced and (0, 4, 4) is kept.
            if (std::none_of(idx.begin(), idx.end(), [last](uint32_t i) { return i > 0 && i < last; })) continue;
            // The destination's values are read first so that components beyond the source's
            // separations survive the copy below.
            dst.GetMDDotGainInterpKnotValue(idx, v);
            for (uint32_t c = 0; c < src.GetNumSeps(); ++c) sourceIndex[c] = idx[c];
            src.GetMDDotGainInterpKnotValue(sourceIndex, u);
            std::copy(u.begin(), u.end(), v.begin());
            dst.SetMDDotGainInterpKnotValue(idx, v);
        }
    }
    // The interpolator is switched on only if the destination has grids for it to use.
    dst.SetEnableMDHermiteInterpolator(src.GetEnableMDHermiteInterpolator() && dst.HasMDDotGainGrids());
    return true;
}

// Copies separations 1 to m index by index, in contrast to the blending by colour in
// TransferModelParameters. Separations that only the target has keep their own values.
void qvAscfModelBuilder::CarrySeparations(const qvAscfModel& from, qvAscfModel& to) {
    const uint32_t m = from.NumSeps;
    const uint32_t n = to.NumSeps;
    if (m > n) throw qvArgumentInvalidException("The source model has more separations than the destination", QV_HERE);
    to.SetBaseN2Factor(from.BaseN2Factor);
    to.Misregistration = from.Misregistration;
    // A curve row is carried where both models hold it with the same knot
    // count (the saved form keeps one count per kind).
    const auto carry = [](const std::vector<std::vector<double>>& fromIn, const std::vector<std::vector<double>>& fromOut,
                          std::vector<std::vector<double>>& toIn, std::vector<std::vector<double>>& toOut,
                          qvAscfModel& model, qvAscfModel::CurveFamily& family, uint32_t s) {
        if (s >= fromIn.size() || s >= fromOut.size() || s >= toIn.size() || s >= toOut.size()) return;
        if (fromIn[s].size() != toIn[s].size() || fromOut[s].size() != toOut[s].size()) return;
        toIn[s] = fromIn[s];
        toOut[s] = fromOut[s];
        // The copied rows are handed to the curve family at once, so that its curves agree with
        // the tables.
        model.setKnots(family, toIn[s], toOut[s], s);
    };
    for (uint32_t s = 1; s <= m; ++s) {
        to.DotGain[s] = from.DotGain[s];
        to.MinDot[s] = from.MinDot[s];
        to.MinDotBump[s] = from.MinDotBump[s];
        to.ScreenAngles[s] = from.ScreenAngles[s];
        carry(from.CurveValsIn, from.CurveValsOut, to.CurveValsIn, to.CurveValsOut, to, to.m_ChannelCurves, s);
        carry(from.CurveValsIn2, from.CurveValsOut2, to.CurveValsIn2, to.CurveValsOut2, to, to.m_ChannelCurves2, s);
        carry(from.CoarseCurveValsIn, from.CoarseCurveValsOut, to.CoarseCurveValsIn, to.CoarseCurveValsOut, to,
              to.m_CoarseCurves, s);
        carry(from.AdjustCurveValsIn, from.AdjustCurveValsOut, to.AdjustCurveValsIn, to.AdjustCurveValsOut, to,
              to.m_AdjustCurves, s);
        // The curves around the dot-gain grid were sampled from the tone
        // values they were built with; they go as they are.
        for (const auto& pair : {std::pair{&from.m_CoarseChannelCurves, &to.m_CoarseChannelCurves},
                                 std::pair{&from.m_CoarseChannelCurvesInverse, &to.m_CoarseChannelCurvesInverse}}) {
            const qvAscfModel::CurveFamily* source = pair.first;
            qvAscfModel::CurveFamily* target = pair.second;
            if (s < source->curves.size() && s < target->curves.size() && s < source->luts.size() &&
                s < target->luts.size()) {
                target->curves[s] = source->curves[s];
                target->luts[s] = source->luts[s];
            }
        }
        // Combination codes of the source's separations index alike in both.
        const size_t combinations = std::min(from.DotGainRGBCorr[s].size(), to.DotGainRGBCorr[s].size());
        for (size_t p = 0; p < combinations; ++p) {
            to.DotGainRGBCorr[s][p] = from.DotGainRGBCorr[s][p];
            to.DotGainRGBCorrCenter[s][p] = from.DotGainRGBCorrCenter[s][p];
        }
    }
    to.DeriveDiscontinuities();

    // If either model lacks grids, the function ends here and the target keeps its grid settings,
    // including the flag that enables the interpolator.
    if (!from.HasMDDotGainGrids() || !to.HasMDDotGainGrids()) return;
    to.MDDotGainInterp = from.MDDotGainInterp;
    to.MDDotGainInterpMode = from.MDDotGainInterpMode;
    std::vector<double> u(m), v(n);
    std::vector<uint32_t> sourceNode(m);
    // Walks the target's nodes and looks up the source at the first m indices, so the source
    // values repeat along the extra channels. With m = 3 and n = 4, target nodes (1, 2, 0, 0) and
    // (1, 2, 0, 4) both receive the values of source node (1, 2, 0). The source therefore needs
    // the same knot layout as the target.
    const auto carryGrid = [&](qvGridIndices grid, const auto& get, const auto& set) {
        for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
            const std::vector<uint32_t> node = grid.GetNodeIndices(e);
            std::copy(node.begin(), node.begin() + m, sourceNode.begin());
            get(sourceNode, u);
            set(node, u);
        }
    };
    // An interpolator of knot values: the source's values go into the
    // first m of the target's at the same node.
    const auto carryKnots = [&](auto& source, auto& target) {
        carryGrid(
            target.GetGrid(), [&](const std::vector<uint32_t>& i, std::vector<double>& out) { source.GetKnotValue(i, out); },
            [&](const std::vector<uint32_t>& i, const std::vector<double>& in) {
                // Reading the node before writing it back preserves the values of the target's
                // additional separations.
                target.GetKnotValue(i, v);
                std::copy(in.begin(), in.end(), v.begin());
                target.SetKnotValue(i, v);
            });
    };
    for (const auto& pair : {std::pair{from.MDHermiteInterpolator.Get(), to.MDHermiteInterpolator.Get()},
                             std::pair{from.MD3ptHermiteInterpolator.Get(), to.MD3ptHermiteInterpolator.Get()}}) {
        if (pair.first == nullptr || pair.second == nullptr) continue;
        carryKnots(*pair.first, *pair.second);
        pair.second->SetNoOvershoot(true);
    }
    if (!from.m_MDLinearInterpolator.IsEmpty() && !to.m_MDLinearInterpolator.IsEmpty())
        carryKnots(*from.m_MDLinearInterpolator, *to.m_MDLinearInterpolator);
    if (!from.m_MDQuadraticInterpolator.IsEmpty() && !to.m_MDQuadraticInterpolator.IsEmpty()) {
        qvMDQuadraticInterp& source = *from.m_MDQuadraticInterpolator;
        qvMDQuadraticInterp& target = *to.m_MDQuadraticInterpolator;
        qvGridIndices grid(n);
        grid.SetAllChannelsGridSpec(qvMDQuadraticInterp::GetKnots());
        carryGrid(
            grid, [&](const std::vector<uint32_t>& i, std::vector<double>& out) { source.GetValuesAtNode(i, out); },
            [&](const std::vector<uint32_t>& i, const std::vector<double>& in) {
                target.GetValuesAtNode(i, v);
                std::copy(in.begin(), in.end(), v.begin());
                target.SetValuesAtNode(i, v);
            });
    }
    to.EnableMDHermiteInterpolator = from.EnableMDHermiteInterpolator;
}

// Gives one separation, counted from 0, a spectrum for each tint step. Measured ramp spectra are
// used if there are any; otherwise the steps are mixed from the paper and solid spectra, in
// proportions that follow the fitted model's XYZ.
bool qvAscfModelBuilder::UpdateSeparationSpectra(uint32_t separation) {
    qvAscfModel& model = *m_Model;
    const uint32_t n = model.GetNumSeps();
    if (separation >= n) throw qvArgumentOutOfRangeException("Invalid separation index", QV_HERE);
    // Tells selection mode 13 which channel's ramp to collect.
    m_CurrentInputChannel = separation;
    SelectTrainingPatches(true, 13);
    std::vector<double> tints;
    std::vector<qvStdSpectrum> spectra;
    if (!m_SelectedSpectra.empty()) {
        for (size_t i = 0; i < m_SelectedPatches.size() && i < m_SelectedSpectra.size(); ++i) {
            tints.push_back(m_SelectedPatches[i][separation]);
            spectra.push_back(m_SelectedSpectra[i]);
        }
    } else {
        const qvCountedPointer<qvSpectralReflectanceModel> srm = model.GetSpectralReflectanceModel();
        const qvDeviceCoord paper(n);
        qvDeviceCoord solid(n);
        solid[separation] = 1.0;
        const qvStdSpectrum p = srm->ComputeSpectrum(paper);
        const qvStdSpectrum s = srm->ComputeSpectrum(solid);
        qvXYZ xp;
        qvXYZ xs;
        model.EvaluateXYZ(paper, xp);
        model.EvaluateXYZ(solid, xs);
        tints.push_back(0.0);
        spectra.push_back(p);
        const double pc[3] = {xp.x, xp.y, xp.z};
        const double sc[3] = {xs.x, xs.y, xs.z};
        for (const qvDeviceCoord& d : m_SelectedPatches) {
            // The ramp starts with the paper, which is already the first entry.
            if (!(d[separation] > tints.back())) continue;
            qvXYZ xi;
            model.EvaluateXYZ(d, xi);
            const double ic[3] = {xi.x, xi.y, xi.z};
            // The solid's share is the largest relative drop from paper to solid among X, Y and Z.
            // With Y of 80 for paper, 20 for solid and 50 for the tint, Y gives 0.5; if X gives
            // 0.4 and Z 0.55, the share is 0.55. A component that is equal for paper and solid
            // divides by zero and is passed over; if none is left, the step takes the paper
            // spectrum.
            double t = -HUGE_VAL;
            for (int c = 0; c < 3; ++c) {
                const double r = (pc[c] - ic[c]) / (pc[c] - sc[c]);
                if (std::isfinite(r)) t = std::max(t, r);
            }
            if (!std::isfinite(t)) t = 0.0;
            qvStdSpectrum mix;
            for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) mix[j] = (1.0 - t) * p[j] + t * s[j];
            tints.push_back(d[separation]);
            spectra.push_back(mix);
        }
    }
    // Without two tint levels the separation keeps the spectra it has.
    if (tints.size() >= 2) model.SetSpectralChannelInterpolator(tints, spectra, separation);
    return true;
}

// ---------------------------------------------------------------------------
// Loading a saved model

void qvAscfModelBuilder::TakeSeparationsFromModel() {
    const uint32_t n = m_Model->GetNumSeps();
    m_NumChannels = n;
    m_MinDots.assign(size_t{n} + 1, 0.0);
    m_MinDotBumps.assign(size_t{n} + 1, 0.0);
    for (uint32_t s = 0; s <= n; ++s) {
        m_MinDots[s] = m_Model->GetMinDot(s);
        m_MinDotBumps[s] = m_Model->GetMinDotBump(s);
    }
    m_Discontinuous = m_Model->IsMinDotBumpActive();
}

// Restores a plain ASCF model or one wrapped in a transformation, told apart by the stored id. A
// missing id or version, or an unknown id, gives an empty pointer.
qvCountedPointer<qvForwardModel> qvAscfModelBuilder::LoadModel(const qvDictionary& dictionary) {
    m_Model.Reset();
    m_ResultModel.Reset();
    uint32_t id = 0;
    uint32_t version = 0;
    if (dictionary.GetUInt32("id", id) != 0 || dictionary.GetUInt32("version", version) != 0) {
        return m_ResultModel;
    }
    if (id == qvAscfModel::kClassCode) {
        m_Model = qvCountedPointer<qvAscfModel>(new qvAscfModel(dictionary));
        // For a plain model, the result and m_Model are the same object.
        m_ResultModel = m_Model;
        TakeSeparationsFromModel();
        m_MaxNonZeroChannels = m_NumChannels;
        m_EnabledChannels.assign(size_t{m_NumChannels} + 1, true);
    } else if (id == qvTransformedForwardModel::kClassCode) {
        const qvCountedPointer<qvTransformedForwardModel> transformed(new qvTransformedForwardModel(dictionary));
        m_ResultModel = transformed;
        const qvAscfModel* inner = dynamic_cast<const qvAscfModel*>(transformed->GetForwardModel().Get());
        if (inner == nullptr) throw qvNullPointerException("The transformed model holds no ASCF model", QV_HERE);
        // The builder works on its own copy of the inner model, with linear channel space switched
        // off so that it takes ordinary device values. The wrapper that is returned keeps the
        // model it was loaded with.
        m_Model = qvCountedPointer<qvAscfModel>(new qvAscfModel(*inner));
        m_Model->SetUseLinearChannelSpace(false);
    }
    m_UseOverprintCorrections = true;
    // The loaded model's setting replaces the builder's own, so a later BuildModel on this builder
    // follows it when deciding whether to fit the grid.
    if (!m_Model.IsEmpty()) m_EnableMDHermiteInterpolator = m_Model->GetEnableMDHermiteInterpolator();
    return m_ResultModel;
}
