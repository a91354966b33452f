// The fitting side of the ASCF model builder: the objective over its eleven
// parameter groups, the stages that fit one group at a time, the patch
// selection by stage mode, and the helpers that borrow channel parameters by
// solid similarity and express a tone as a density dot area.
#include "AscfModel/qvAscfModelBuilder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "ColorSpaces/qvDensity.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvException.h"

namespace {

// Objective value of a group code the objective does not know.
constexpr double kAscfUnknownGroupValue = 1e100;
// A channel value at or below this is not inked.
constexpr double kAscfInkThreshold = 1e-6;
// Dot-gain and bump bounds of the dot-gain stages.
constexpr double kAscfDotGainLower = -0.25;
constexpr double kAscfDotGainUpper = 0.4;
constexpr double kAscfFreeBumpUpper = 0.3;
// Keeps the upper bound just above the lower one, so a held bump remains a bounded parameter with
// practically no room to move.
constexpr double kAscfHeldBumpWidth = 1e-8;
// Channel-curve knot outputs move at most this far from their inputs.
constexpr double kAscfCurveKnotReach = 0.0615;
// Also keeps the derived sixth knot below 1: an output of 0.99 at knot 5 gives 0.995 at knot 6.
constexpr double kAscfCurveKnotCeiling = 0.99;
// Bounds of the RGB corrections and their centre.
constexpr double kAscfShiftedCorrectionLimit = 0.19;
// This reach is counted from the current correction, while the limit for shifted corrections is
// absolute.
constexpr double kAscfCombinationCorrectionReach = 0.3;
constexpr double kAscfCentreLower = 0.37;
constexpr double kAscfCentreUpper = 0.63;
// The interpolator node values move at most this far per fit and stay this
// far inside their neighbouring knots.
constexpr double kAscfNodeReach = 0.1;
constexpr double kAscfNodeMargin = 0.0001;

// Minimiser settings of the stages.
struct AscfFitSettings {
    double relativeTolerance;
    // Zero or a negative value leaves the minimiser's own tolerance in place.
    double absoluteTolerance;
    bool restart;
};
constexpr AscfFitSettings kAscfStageSettings{0.005, -1.0, false};
constexpr AscfFitSettings kAscfNodeSettings{0.01, 1e-10, true};

}  // namespace

// ---------------------------------------------------------------------------
// Objective

double qvAscfModelBuilder::SumOfSquares(const qvParameterVector& parameters) {
    // Evaluating has a side effect: the parameters are written into m_Model. AscfRunFit relies on
    // this to leave the model at the values it has chosen.
    return Residuals(parameters, residuals);
}

double qvAscfModelBuilder::Residuals(const qvParameterVector& parameters, std::vector<double>& out) {
    // An unknown code touches neither the model nor the output vector; the huge value merely makes
    // it unattractive to a minimiser.
    if (m_ObjectiveMode > 10) return kAscfUnknownGroupValue;
    parameters.GetValues(m_ParameterWork);
    return ApplyParameterGroup(m_ObjectiveMode, m_ParameterWork, out);
}

// Writes the values of one group into the model and then measures the whole patch selection. What
// a value applies to comes from members such as m_CurrentChannel and m_CurrentCombination, so a
// stage has to set these before it starts a fit. The layout of p must match the start vector built
// by that stage.
double qvAscfModelBuilder::ApplyParameterGroup(uint32_t code, const std::vector<double>& p,
                                               std::vector<double>& out) {
    qvAscfModel& model = *m_Model;
    // Channels count from 0, but the model's separations count from 1.
    const uint32_t s = m_CurrentChannel + 1;
    switch (code) {
        // Both codes write the same pair, dot gain first and bump second; the stages differ in how
        // they prepare the start values.
        case 0:
        case 6:
            model.SetDotGain(p.at(0), s);
            model.SetMinDotBump(p.at(1), s);
            break;
        case 1: WriteChannelCurve(p, 0, s); break;
        case 2:
            // Three blocks of six values, so channel 1 starts at p[6] and channel 2 at p[12], the
            // order in which FitAllChannelCurves appends them.
            for (uint32_t k = 0; k < 3; ++k) WriteChannelCurve(p, 6 * k, k + 1);
            break;
        case 3:
            for (uint32_t k = 0; k < 3; ++k) WriteCoarseCurve(p, 2 * k, k + 1);
            break;
        case 4: WriteCoarseCurve(p, 0, s); break;
        case 5:
            // This group moves a device value of the first selected patch and leaves the model
            // alone. With no patch, or a channel outside it, nothing moves and the residuals are
            // still computed.
            if (!m_SelectedPatches.empty() && m_CurrentInputChannel < m_SelectedPatches.front().GetNumChannels()) {
                m_SelectedPatches.front()[m_CurrentInputChannel] = p.at(0);
            }
            break;
        case 7:
            // The separation comes from m_CurrentInputChannel here, not from m_CurrentChannel, and
            // only the one current combination is written.
            model.SetDotGainRGBCorr(m_CurrentInputChannel + 1, m_CurrentCombination, {p.at(0), p.at(1), p.at(2)},
                                    p.at(3));
            break;
        case 8: model.SetBaseN2Factor(p.at(0)); break;
        case 9: ShiftChannelCorrection(p, s); break;
        case 10: WriteGridNode(p); break;
        default: break;
    }
    return ComputeResiduals(out);
}

// Takes six values from position first: the outputs of knots 1 to 5, then the bump. The curve is
// read from the model beforehand, so knot 0 and the knots from 7 on are written back as they were.
void qvAscfModelBuilder::WriteChannelCurve(const std::vector<double>& p, size_t first, uint32_t sep) {
    qvAscfModel& model = *m_Model;
    model.GetChannelCurveValues(m_CurveInWork, m_CurveOutWork, sep);
    if (m_CurveOutWork.size() < 8 || p.size() < first + 6) {
        throw qvArgumentInvalidException("Channel curve fit needs eight knots and six values", QV_HERE);
    }
    for (size_t k = 1; k <= 5; ++k) m_CurveOutWork[k] = p[first + k - 1];
    // Knot 6 is not fitted but placed halfway between knot 5 and full tone: an output of 0.9 at
    // knot 5 gives 0.95. This keeps the upper end of the curve smooth without a further parameter.
    m_CurveOutWork[6] = (p[first + 4] + 1.0) / 2.0;
    model.SetChannelCurves2(m_CurveInWork, m_CurveOutWork, sep);
    model.SetMinDotBump(p[first + 5], sep);
}

// The coarse counterpart of WriteChannelCurve with two values, the output of knot 1 and the bump;
// the other knots keep their outputs.
void qvAscfModelBuilder::WriteCoarseCurve(const std::vector<double>& p, size_t first, uint32_t sep) {
    qvAscfModel& model = *m_Model;
    model.GetCoarseChannelCurveValues(m_CurveInWork, m_CurveOutWork, sep);
    if (m_CurveOutWork.size() < 3 || p.size() < first + 2) {
        throw qvArgumentInvalidException("Coarse curve fit needs three knots and two values", QV_HERE);
    }
    m_CurveOutWork[1] = p[first];
    model.SetCoarseCurve(m_CurveInWork, m_CurveOutWork, sep);
    model.SetMinDotBump(p[first + 1], sep);
}

// The parameters are the wanted values of combination 0, and the other combinations move by the
// same difference. If combination 0 goes from 0.05 to 0.08 in red, one at -0.02 becomes 0.01.
// Repeated evaluations do not add up, because the difference is taken from the values the previous
// evaluation left.
void qvAscfModelBuilder::ShiftChannelCorrection(const std::vector<double>& p, uint32_t sep) {
    qvAscfModel& model = *m_Model;
    // The differences must be complete before the loop, whose first pass overwrites combination 0.
    const std::array<double, 3> corr = model.DotGainRGBCorr.at(sep).at(0);
    const double dR = p.at(0) - corr[0], dG = p.at(1) - corr[1], dB = p.at(2) - corr[2];
    const double dC = p.at(3) - model.DotGainRGBCorrCenter.at(sep).at(0);
    // The counter is a member and stands at m_NumCombinations afterwards, so code that needs a
    // particular combination has to set it again.
    for (m_CurrentCombination = 0; m_CurrentCombination < m_NumCombinations; ++m_CurrentCombination) {
        const std::array<double, 3>& k = model.DotGainRGBCorr[sep].at(m_CurrentCombination);
        model.SetDotGainRGBCorr(sep, m_CurrentCombination, {k[0] + dR, k[1] + dG, k[2] + dB},
                                model.DotGainRGBCorrCenter[sep][m_CurrentCombination] + dC);
    }
}

// p holds values for the interior channels only, in ascending channel order, just as
// FitDotGainInterpolator collects them. Channels at an end of the grid have no entry.
void qvAscfModelBuilder::WriteGridNode(const std::vector<double>& p) {
    qvAscfModel& model = *m_Model;
    // The node grid carries the knots of the model's grid on every channel
    // (the interpolator stage builds it so): its node counts tell the interior
    // indices without copying the knots.
    const std::vector<uint32_t>& node = m_GridIndices->GetNodeIndices(m_CurrentGridPoint);
    const std::vector<uint32_t>& sizes = m_GridIndices->GetGridSizes();
    // The first and last knot of a channel are ends. With five knots, indices 1, 2 and 3 are
    // interior.
    auto isInterior = [&](size_t ch) { return node[ch] >= 1 && node[ch] + 1 < sizes[ch]; };
    uint32_t interior = 0;
    for (m_CurrentInputChannel = 0; m_CurrentInputChannel < node.size(); ++m_CurrentInputChannel) {
        if (isInterior(m_CurrentInputChannel)) ++interior;
    }
    // With the check on, a node with too few interior channels is left unwritten; with it off the
    // threshold is zero and no node is turned away.
    if (interior < (m_CheckInteriorNodes ? uint32_t{m_MinInteriorChannels} : 0u)) return;
    m_NodeIndexWork.assign(node.begin(), node.end());
    m_KnotValueWork.resize(node.size());
    // The current values are read first so that channels at an end are written back unchanged.
    model.GetMDDotGainInterpKnotValue(m_NodeIndexWork, m_KnotValueWork);
    size_t next = 0;
    for (size_t ch = 0; ch < node.size(); ++ch) {
        if (isInterior(ch)) m_KnotValueWork[ch] = p.at(next++);
    }
    model.SetMDDotGainInterpKnotValue(m_NodeIndexWork, m_KnotValueWork);
}

// Residuals are target minus prediction, three per patch or one when only lightness counts. A
// target of L 50, a 10, b 0 against a prediction of 48, 11, 0 yields 2, -1, 0 and adds 5 to the
// sum. An empty selection gives 0 and no residuals.
double qvAscfModelBuilder::ComputeResiduals(std::vector<double>& out) {
    out.clear();
    qvAscfModel& model = *m_Model;
    double sum = 0.0;
    const size_t count = m_SelectedPatches.size();
    // Patches and targets are matched by index, so unequal counts cannot be paired.
    if (m_SelectedLabs.size() != count) {
        throw qvInvalidOperationException("Fitting patches and targets differ in number", QV_HERE);
    }
    for (size_t i = 0; i < count; ++i) {
        qvLabTriple lab;
        // Throwing keeps the residual count constant between evaluations, which a least-squares
        // minimiser depends on; skipping the patch would change it.
        if (!model.Evaluate(m_SelectedPatches[i], lab)) {
            throw qvInvalidOperationException("The model cannot predict a fitting patch", QV_HERE);
        }
        const qvLabTriple& t = m_SelectedLabs[i];
        const double dL = t.L - lab.L;
        out.push_back(dL);
        sum += dL * dL;
        // Lightness has already been added, so this leaves out just the two colour differences.
        if (m_FitLightnessOnly != 0) continue;
        const double da = t.a - lab.a, db = t.b - lab.b;
        out.push_back(da);
        out.push_back(db);
        sum += da * da + db * db;
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Fit routine

namespace {

// Runs one bounded fit and leaves its result in the model, not in a return value. The caller must
// have selected the patches and set the current channel, combination or node, since the minimiser
// passes nothing but parameters.
void AscfRunFit(qvAscfModelBuilder& builder, uint32_t mode, const std::vector<double>& start,
                const std::vector<double>& lower, const std::vector<double>& upper, const AscfFitSettings& settings,
                bool keepIfBetter) {
    qvParameterVector parameters(start);
    parameters.SetBounds(lower, upper);
    parameters.SetStatus(std::vector<qvParameterStatus>(start.size(), qvParameterBounded));
    // Must be set before the first evaluation, which uses it to decide where the values go.
    builder.m_ObjectiveMode = mode;
    const double startValue = builder.SumOfSquares(parameters);
    qvObjectiveFunction& objective = builder;
    qvLevenbergMarquardt minimizer(&objective);
    minimizer.maxIterations = 20;
    minimizer.relativeTolerance = settings.relativeTolerance;
    if (settings.absoluteTolerance > 0.0) minimizer.tolerance = settings.absoluteTolerance;
    minimizer.restart = settings.restart;
    minimizer.Minimize(parameters);
    // This evaluation is needed for its side effect too: the last trial of the minimiser need not
    // be the one it accepted, so the final parameters are written into the model again.
    const double endValue = builder.SumOfSquares(parameters);
    // Only stages that ask for it go back to their start values; the others keep the end of the
    // fit even if its sum is larger.
    if (keepIfBetter && endValue > startValue) {
        // A vector of free parameters hands the start values over unclamped.
        builder.SumOfSquares(qvParameterVector(start));
    }
}

}  // namespace

// Mode 6 reads m_CurrentChannel, so the channel is set before the selection.
void qvAscfModelBuilder::SelectChannelRamp(uint32_t channel) {
    m_CurrentChannel = channel;
    SelectPatchesForMode(6);
}

// For a minimum dot of 0.02 the bound is 0.3 in a discontinuous model and 0.02000001 otherwise,
// which in effect holds the bump at the minimum dot.
double qvAscfModelBuilder::BumpUpperBound(uint32_t sep) const {
    const double minDot = m_Model->GetMinDot(sep);
    return m_Discontinuous != 0 ? kAscfFreeBumpUpper : minDot + kAscfHeldBumpWidth;
}

// ---------------------------------------------------------------------------
// Stages

void qvAscfModelBuilder::FitDotGainAndBump(uint32_t first, uint32_t end) {
    m_CurrentChannel = first;
    // The loop runs on the member itself because both the patch selection and the objective take
    // their channel from it. It stands at end afterwards.
    for (; m_CurrentChannel < end; ++m_CurrentChannel) {
        const uint32_t s = m_CurrentChannel + 1;
        SelectPatchesForMode(6);
        const std::vector<double> start = {m_Model->GetDotGain(s), m_Model->GetMinDotBump(s)};
        const std::vector<double> lower = {kAscfDotGainLower, m_Model->GetMinDot(s)};
        const std::vector<double> upper = {kAscfDotGainUpper, BumpUpperBound(s)};
        AscfRunFit(*this, 0, start, lower, upper, kAscfStageSettings, false);
    }
}

// Fits the same two parameters as FitDotGainAndBump, but lifts the starting bump to the minimum
// dot so that it does not begin below its lower bound, and sets the current channel back to 0 at
// the end.
void qvAscfModelBuilder::FitDotGain(uint32_t first, uint32_t end) {
    for (uint32_t c = first; c < end; ++c) {
        const uint32_t s = c + 1;
        SelectChannelRamp(c);
        const double minDot = m_Model->GetMinDot(s);
        const std::vector<double> start = {m_Model->GetDotGain(s), std::max(m_Model->GetMinDotBump(s), minDot)};
        const std::vector<double> lower = {kAscfDotGainLower, minDot};
        const std::vector<double> upper = {kAscfDotGainUpper, BumpUpperBound(s)};
        AscfRunFit(*this, 6, start, lower, upper, kAscfStageSettings, false);
    }
    m_CurrentChannel = 0;
}

// Fits one factor common to the whole model. It returns false, without fitting, if the inverse
// curves cannot be built for the current factor.
bool qvAscfModelBuilder::FitBaseN2Factor() {
    m_CurrentChannel = 0;
    SetRangeLimits(0.0, 0.0);
    // Opens at most the first four channels; any further ones keep the range 0 to 0 set just
    // above.
    for (uint32_t ch = 0; ch < m_NumChannels && ch < 4; ++ch) m_SelectMax[ch] = 1.0;
    SelectTrainingPatches(true, 3);
    const double current = m_Model->GetBaseN2Factor();
    // A factor the model rejects as an invalid argument is reported as false, like a failed curve
    // build; other exceptions pass through.
    try {
        m_Model->SetBaseN2Factor(current);
        if (!m_Model->createInverseN2FactorCurves()) return false;
    } catch (const qvArgumentInvalidException&) {
        return false;
    }
    // The factor may move between 1 and 3, and the result is kept without comparing it to the
    // start.
    AscfRunFit(*this, 8, {current}, {1.0}, {3.0}, kAscfStageSettings, false);
    return true;
}

// Fits the correction of combination 0 for the channels from first up to but not including end.
// Group 9 carries the other combinations along by the same shift, so their differences from
// combination 0 are preserved.
void qvAscfModelBuilder::FitDotGainRGBCorrection(uint32_t first, uint32_t end, bool allPatches) {
    m_SelectChannelLimit = m_NumChannels;
    for (uint32_t c = first; c < end; ++c) {
        const uint32_t s = c + 1;
        m_CurrentChannel = c;
        m_CurrentCombination = 0;
        // Either a selection with wide-open limits or only the ramp of the current channel; both
        // need m_CurrentChannel to be set already.
        if (allPatches) {
            SelectPatchesForMode(0);
        } else {
            SelectChannelRamp(c);
        }
        const std::array<double, 3> corr = m_Model->DotGainRGBCorr.at(s).at(0);
        const double centre = m_Model->DotGainRGBCorrCenter.at(s).at(0);
        const double a = kAscfShiftedCorrectionLimit;
        // The bounds are fixed values, not distances from the current correction, so repeated fits
        // cannot drift beyond them. A fit that ends with a larger sum is undone.
        AscfRunFit(*this, 9, {corr[0], corr[1], corr[2], centre}, {-a, -a, -a, kAscfCentreLower},
                   {a, a, a, kAscfCentreUpper}, kAscfStageSettings, true);
    }
    m_CurrentChannel = 0;
}

// Appends six entries to each vector in the order WriteChannelCurve reads them. Because it appends
// and does not clear, the joint fit can call it for several separations in a row.
void qvAscfModelBuilder::AppendChannelCurveParameters(uint32_t sep, std::vector<double>& start,
                                                      std::vector<double>& lower, std::vector<double>& upper) {
    m_Model->GetChannelCurveValues(m_CurveInWork, m_CurveOutWork, sep);
    if (m_CurveOutWork.size() < 8) {
        throw qvArgumentInvalidException("Channel curve fit needs eight knots and six values", QV_HERE);
    }
    for (size_t k = 1; k <= 5; ++k) {
        start.push_back(m_CurveOutWork[k]);
        // The range is centred on the knot's input, not on its present output, so successive fits
        // cannot walk away from the identity curve. An input of 0.05 allows 0 to 0.1115, and one
        // of 0.95 allows 0.8885 to 0.99.
        lower.push_back(std::max(0.0, m_CurveInWork[k] - kAscfCurveKnotReach));
        upper.push_back(std::min(kAscfCurveKnotCeiling, m_CurveInWork[k] + kAscfCurveKnotReach));
    }
    start.push_back(m_Model->GetMinDotBump(sep));
    lower.push_back(m_Model->GetMinDot(sep));
    upper.push_back(BumpUpperBound(sep));
}

// Fits the channels one after another, each on its own ramp and with its six curve values.
void qvAscfModelBuilder::FitChannelCurve(uint32_t first, uint32_t end) {
    for (uint32_t c = first; c < end; ++c) {
        SelectChannelRamp(c);
        std::vector<double> start, lower, upper;
        AppendChannelCurveParameters(c + 1, start, lower, upper);
        AscfRunFit(*this, 1, start, lower, upper, kAscfStageSettings, false);
    }
    m_CurrentChannel = 0;
}

void qvAscfModelBuilder::FitAllChannelCurves() {
    // The joint fit works on the first three channels.
    if (m_NumChannels < 3) return;
    SelectPatchesForMode(4);
    std::vector<double> start, lower, upper;
    // Gives eighteen parameters, six per separation, in the block order that group 2 unpacks.
    for (uint32_t s = 1; s <= 3; ++s) AppendChannelCurveParameters(s, start, lower, upper);
    AscfRunFit(*this, 2, start, lower, upper, kAscfStageSettings, false);
    m_CurrentChannel = 0;
}

// Goes through the channels and, for each, the combinations of other inks it may print on. Bit c
// of a combination stands for channel c, so combination 5 means channels 0 and 2.
void qvAscfModelBuilder::FitOverprintCorrections(uint32_t selectionMode) {
    // A process of fewer than four channels has no fourth channel to be a black.
    bool fourthIsBlack = false;
    if (m_NumChannels >= 4) {
        qvDeviceCoord solid(m_NumChannels);
        solid[3] = 1.0;
        qvLabTriple lab;
        if (!m_Model->Evaluate(solid, lab)) {
            throw qvInvalidOperationException("The model cannot predict the fourth channel's solid", QV_HERE);
        }
        // The fourth channel counts as black if its solid is dark and nearly neutral: L 18, a 1, b
        // 2 qualifies, while L 35 does not, however neutral it is.
        fourthIsBlack = lab.L < 30.0 && std::fabs(lab.a) < 10.0 && std::fabs(lab.b) < 10.0;
    }
    for (uint32_t c = 0; c < m_NumChannels; ++c) {
        for (uint32_t m = 0; m < m_NumCombinations; ++m) {
            m_CurrentInputChannel = c;
            m_CurrentChannel = c;
            m_CurrentCombination = m;
            m_TintChannelMask = 1u << c;
            // When both the channel and the combination lie within the first four channels, higher
            // ones play no part; combination 15 is the largest mask that fits in four bits.
            m_SelectChannelLimit = c <= 3 && m <= 15 ? 4 : m_NumChannels;
            SelectPatchesForMode(selectionMode);
            const bool hasFourth = m_NumChannels >= 4 && (m & 8u) != 0;
            // Left out are combinations containing the channel itself, those of more than three
            // inks, and those over a black fourth channel. For channel 1, combination 5 can be
            // fitted and combination 2 cannot; for channel 4, combination 15 is out because it has
            // four inks.
            if ((m & (1u << c)) != 0 || std::popcount(m) > 3 || (hasFourth && fourthIsBlack)) continue;
            const std::array<double, 3> corr = m_Model->DotGainRGBCorr.at(c + 1).at(m);
            const double centre = m_Model->DotGainRGBCorrCenter.at(c + 1).at(m);
            const double r = kAscfCombinationCorrectionReach;
            // The bounds lie 0.3 to either side of the present correction, so 0.05 may move
            // between -0.25 and 0.35, while the centre keeps its fixed range. A result worse than
            // the start is undone.
            AscfRunFit(*this, 7, {corr[0], corr[1], corr[2], centre},
                       {corr[0] - r, corr[1] - r, corr[2] - r, kAscfCentreLower},
                       {corr[0] + r, corr[1] + r, corr[2] + r, kAscfCentreUpper}, kAscfStageSettings, true);
        }
    }
    m_CurrentChannel = 0;
}

// Visits the nodes of the interpolator grid one at a time and fits the values of their interior
// channels with group 10. Nodes are fitted in index order, so later ones see the changes made by
// earlier ones.
void qvAscfModelBuilder::FitDotGainInterpolator(uint32_t kind, uint32_t mode) {
    const uint32_t n = m_NumChannels;
    m_KnotValueWork.assign(n, 0.0);
    m_CurrentChannel = 0;
    m_SelectChannelLimit = n;
    // Models of more separations than the grids cover have no interpolator to fit.
    if (!m_Model->HasMDDotGainGrids()) return;
    m_Model->SetEnableMDHermiteInterpolator(true);
    m_Model->SetMDDotGainInterp(kind, mode);
    m_Model->SetLinearSpaceInitialized(true);
    // The knots of channel 0 serve for the other channels too, so a single knot list gives the
    // bounds below.
    const std::vector<double> knots = GetMDDotGainInterpKnots(*m_Model, 0);
    qvCountedPointer<qvGridIndices> grid(new qvGridIndices(n));
    grid->SetAllChannelsGridSpec(knots);
    m_GridIndices = grid;
    m_NumGridPoints = knots.empty() ? 0 : GetMDDotGainInterpGrid(*m_Model).GetNumElements();
    // The corner rule: with overprint corrections and the interpolator both
    // on, nodes at the cube's corners stay as they are.
    const uint32_t required = m_UseOverprintCorrections && m_EnableMDHermiteInterpolator ? 1u : 0u;
    // The guard keeps the subtraction from wrapping around when there are no knots.
    const size_t last = knots.empty() ? 0 : knots.size() - 1;

    // Splits the progress range evenly over the nodes; without nodes the step is zero, which
    // avoids a division by zero.
    m_ProgressStep =
        m_NumGridPoints == 0 ? 0.0 : (m_ProgressEnd - m_ProgressStart) / static_cast<double>(m_NumGridPoints);
    ReportProgress(m_ProgressStart);
    // Up to 39 nodes may each be reported, more are thinned to roughly twenty reports: 625 nodes
    // give a report at every 31st index.
    const uint64_t every = m_NumGridPoints <= 39 ? 1 : m_NumGridPoints / 20;
    if (m_NumGridPoints == 0) return;

    std::vector<double> start, lower, upper;
    std::vector<uint32_t> node;
    for (uint64_t g = 0; g < m_NumGridPoints; ++g) {
        m_CurrentGridPoint = static_cast<uint32_t>(g);
        node = m_GridIndices->GetNodeIndices(g);
        uint32_t interior = 0;
        for (uint32_t i : node) interior += i >= 1 && i < last ? 1u : 0u;
        // With one interior channel required, a node whose channels are all at an end is passed
        // over.
        if (interior < required) continue;
        m_Model->GetMDDotGainInterpKnotValue(node, m_KnotValueWork);
        m_TintChannelMask = 0;
        m_CurrentCombination = 0;
        start.clear();
        lower.clear();
        upper.clear();
        // The ascending order matters, because WriteGridNode hands the values back to the interior
        // channels in that same order.
        for (m_CurrentInputChannel = 0; m_CurrentInputChannel < n; ++m_CurrentInputChannel) {
            const uint32_t j = m_CurrentInputChannel;
            const uint32_t i = node[j];
            if (i >= 1 && i < last) {
                const double v = m_KnotValueWork[j];
                start.push_back(v);
                // The value may move 0.1 either way but stays between the neighbouring knots. At
                // 0.25 with neighbours 0 and 0.5 the range is 0.15 to 0.35; with neighbours 0.2
                // and 0.3 it narrows to 0.2001 to 0.2999.
                lower.push_back(std::max(knots[i - 1] + kAscfNodeMargin, v - kAscfNodeReach));
                upper.push_back(std::min(knots[i + 1] - kAscfNodeMargin, v + kAscfNodeReach));
                m_TintChannelMask |= 1u << j;
            } else if (i == last) {
                // A channel at its last knot counts as a solid of the combination, an interior one
                // as a tint, and one at knot 0 enters neither mask. A node with channel 0
                // interior, channel 1 at the last knot and channel 2 at 0 gives tint mask 1 and
                // combination 2.
                m_CurrentCombination |= 1u << j;
            }
        }
        // Runs after the loop because both masks describe the node only once its channels have
        // been gone through.
        SelectTrainingPatches(true, 12);
        // A node whose channels are all at their ends has nothing to move.
        if (!m_SelectedPatches.empty() && !start.empty()) {
            AscfRunFit(*this, 10, start, lower, upper, kAscfNodeSettings, false);
        }
        m_StageProgress += m_ProgressStep;
        if (g % every == 0) ReportProgress(m_StageProgress);
    }
}

// ---------------------------------------------------------------------------
// Patch selection by stage mode

void qvAscfModelBuilder::SetRangeLimits(double lower, double upper) {
    // Gives the channels one common range and clears the exclusion: its low end 2.0 lies above its
    // high end -2.0, an interval that holds no value. Callers then open or narrow single channels,
    // so this has to come before their own changes.
    const uint32_t n = m_NumChannels;
    for (qvDeviceCoord* limits : {&m_SelectExcludeLow, &m_SelectExcludeHigh, &m_SelectMin, &m_SelectMax}) {
        // Limits are resized only if the channel count has changed; the values are overwritten
        // below in either case.
        if (limits->GetNumChannels() != n) *limits = qvDeviceCoord(n);
    }
    for (uint32_t ch = 0; ch < n; ++ch) {
        m_SelectMin[ch] = lower;
        m_SelectMax[ch] = upper;
        m_SelectExcludeLow[ch] = 2.0;
        m_SelectExcludeHigh[ch] = -2.0;
    }
}

// Translates a stage mode into range limits and one or more selection passes. Modes not listed,
// such as 5, return without changing the selection.
void qvAscfModelBuilder::SelectPatchesForMode(uint32_t mode) {
    const uint32_t n = m_NumChannels;
    const uint32_t sel = m_CurrentChannel;
    switch (mode) {
        case 0:
            if (n == 0) return;
            // Limits of -2 to 2 lie beyond the device range of 0 to 1, so no tone is shut out by
            // them.
            SetRangeLimits(-2.0, 2.0);
            SelectTrainingPatches(true, 0);
            return;
        case 1:
            for (uint32_t c = 0; c < n; ++c) {
                // Each pass opens a single channel and holds the rest at zero, which describes the
                // ramp of that channel. Only the first pass is called with true.
                SetRangeLimits(0.0, 0.0);
                m_SelectMax[c] = 1.0;
                SelectTrainingPatches(c == 0, 1);
            }
            return;
        case 2:
        case 11:
            if (n == 0) return;
            SelectTrainingPatches(true, mode);
            return;
        case 3:
            if (n == 0) return;
            SetRangeLimits(0.0, 0.0);
            // Opens the current channel and up to three after it: from channel 2 this is 2 to 5 in
            // an eight-channel model, but only 2 and 3 in a four-channel one.
            for (uint32_t ch = sel; ch < n && ch <= sel + 3; ++ch) m_SelectMax[ch] = 1.0;
            SelectTrainingPatches(true, 3);
            return;
        case 4:
            if (n == 0) return;
            SelectTrainingPatches(true, 5);
            for (uint32_t c = 0; c < 3 && c < n; ++c) {
                SetRangeLimits(0.0, 0.0);
                m_SelectMax[c] = 1.0;
                SelectTrainingPatches(false, 1);
            }
            return;
        case 6:
            SetRangeLimits(0.0, 0.0);
            // Only the current channel may carry ink. A channel index past the end opens none,
            // which leaves the paper alone.
            if (sel < n) m_SelectMax[sel] = 1.0;
            SelectTrainingPatches(true, 6);
            return;
        case 7:
            if (n == 0) return;
            SetRangeLimits(0.0, 1.0);
            if (sel < n) {
                // Narrowing the range to 0.001 to 0.999 shuts out paper and solid of the current
                // channel, while the others may take any tone from 0 to 1.
                m_SelectMin[sel] = 0.001;
                m_SelectMax[sel] = 0.999;
            }
            SelectTrainingPatches(true, 7);
            return;
        case 8:
        case 9:
        case 10:
        case 12:
        case 13:
        case 14: SelectTrainingPatches(true, mode); return;
        default: return;
    }
}

// Collects the distinct tints printed with this channel alone and returns them as a ramp in rising
// order, starting with paper. The answer is true only for more than five entries, that is paper
// and at least five tints, but the ramp is filled in either case.
bool qvAscfModelBuilder::CollectTintRamp(const std::vector<qvDeviceCoord>& patches, std::vector<qvDeviceCoord>& ramp,
                                         uint32_t channel) const {
    // Paper is put in from the start, so the ramp begins at 0 even if no paper patch was measured.
    std::vector<double> levels{0.0};
    for (const qvDeviceCoord& d : patches) {
        uint32_t inked = 0, lastInked = 0;
        for (uint32_t ch = 0; ch < m_NumChannels && ch < d.GetNumChannels(); ++ch) {
            if (d[ch] > kAscfInkThreshold) {
                ++inked;
                lastInked = ch;
            }
        }
        // A patch with a second inked channel is an overprint and does not count, and neither does
        // the ramp of another channel.
        if (inked == 1 && lastInked == channel) levels.push_back(d[channel]);
    }
    std::sort(levels.begin(), levels.end());
    const uint32_t width = patches.empty() ? m_NumChannels : patches.front().GetNumChannels();
    std::vector<qvDeviceCoord> result;
    result.emplace_back(width);
    for (size_t i = 1; i < levels.size(); ++i) {
        // After sorting, equal levels are neighbours, so this drops repeats: 0, 0.25, 0.25, 0.5
        // becomes 0, 0.25, 0.5.
        if (!(levels[i] > levels[i - 1])) continue;
        qvDeviceCoord d(width);
        if (channel < width) d[channel] = levels[i];
        result.push_back(d);
    }
    // The result is put together separately and moved in last, so the input patches are still
    // intact while they are being read, even if the caller passes the same vector twice.
    ramp = std::move(result);
    return ramp.size() > 5;
}

// ---------------------------------------------------------------------------
// Channel parameters by solid similarity

std::vector<double> qvAscfModelBuilder::ComputeSolidSimilarityWeights(const qvLabTriple& target,
                                                                     const qvCountedPointer<qvForwardModel>& model) {
    if (model.IsEmpty()) throw qvNullPointerException("No model to weigh solids of", QV_HERE);
    // The weights depend on the Lab distance between the target and each solid of the model. They
    // sum to 1 for any model with channels, which lets BlendChannelParameters use them directly as
    // averaging factors.
    const uint32_t n = model->GetNumChannels();
    std::vector<double> d(n, 0.0);
    double largest = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        qvDeviceCoord solid(n);
        solid[i] = 1.0;
        qvLabTriple lab;
        if (!model->Evaluate(solid, lab)) {
            throw qvInvalidOperationException("The model cannot predict a solid", QV_HERE);
        }
        d[i] = std::sqrt((target.L - lab.L) * (target.L - lab.L) + (target.a - lab.a) * (target.a - lab.a) +
                         (target.b - lab.b) * (target.b - lab.b));
        largest = std::max(largest, d[i]);
    }
    std::vector<double> w(n, 0.0);
    double sum = 0.0;
    if (largest > 0.0) {
        for (uint32_t i = 0; i < n; ++i) {
            // Distances 10, 20 and 40 become ratios 0.25, 0.5 and 1. The raw weights are 0.75 x
            // 0.5 x 1 = 0.375, 0.5 x 0.25 x 1 = 0.125 and 0, which normalise to 0.75, 0.25 and 0.
            // The farthest solid thus gets no weight.
            double raw = 1.0 - d[i] / largest;
            for (uint32_t j = 0; j < n; ++j) {
                // The product over the other solids makes an exact match take everything: with
                // distances 0, 20 and 40 the zero cancels the other two weights, and the result is
                // 1, 0, 0.
                if (j != i) raw *= d[j] / largest;
            }
            w[i] = raw;
            sum += raw;
        }
    }
    // Also false when no weight was computed, so the division below never meets a zero sum.
    if (sum > 0.0 && std::isfinite(sum)) {
        for (double& x : w) x /= sum;
        return w;
    }
    // No solid is singled out (every solid equal to the target, two or more
    // equal to it, or a single channel): the nearest solids share alike.
    if (n == 0) return w;
    const double nearest = *std::min_element(d.begin(), d.end());
    const double count = static_cast<double>(std::count(d.begin(), d.end(), nearest));
    // The exact comparison works because nearest was copied from this same list. Distances 0, 0
    // and 30 give 0.5, 0.5 and 0.
    for (uint32_t i = 0; i < n; ++i) w[i] = d[i] == nearest ? 1.0 / count : 0.0;
    return w;
}

// Forms each output as the average of the source model's separations, weighted by how close their
// solids are to the target. Earlier contents of the outputs are discarded. An empty model throws,
// and otherwise the result is true.
bool qvAscfModelBuilder::BlendChannelParameters(const qvLabTriple& target, const qvCountedPointer<qvAscfModel>& model,
                                                double& dotGain, double& minDot, double& minDotBump,
                                                std::vector<double>& combinationCentres,
                                                std::vector<std::array<double, 3>>& combinationCorrections,
                                                std::vector<double>& curveIn, std::vector<double>& curveOut) {
    if (model.IsEmpty()) throw qvNullPointerException("No model to blend channel parameters of", QV_HERE);
    qvAscfModel& source = *model;
    const std::vector<double> w =
        ComputeSolidSimilarityWeights(target, qvCountedPointer<qvForwardModel>(model));
    const uint32_t combinations = source.GetNumPermutations();
    std::vector<double> in, out;
    // Curve 0 only sets the number of knots for the blended curve; its values are not part of the
    // average.
    source.GetChannelCurveValues(in, out, 0);
    dotGain = 0.0;
    minDot = 0.0;
    minDotBump = 0.0;
    combinationCentres.assign(combinations, 0.0);
    combinationCorrections.assign(combinations, {0.0, 0.0, 0.0});
    curveIn.assign(in.size(), 0.0);
    curveOut.assign(out.size(), 0.0);
    for (uint32_t i = 0; i < w.size(); ++i) {
        const uint32_t s = i + 1;
        dotGain += w[i] * source.GetDotGain(s);
        minDot += w[i] * source.GetMinDot(s);
        minDotBump += w[i] * source.GetMinDotBump(s);
        source.GetChannelCurveValues(in, out, s);
        // A separation with fewer knots than curve 0 adds nothing to the remaining ones, and
        // surplus knots are ignored, so neither vector is read past its end.
        for (size_t k = 0; k < curveIn.size() && k < in.size(); ++k) curveIn[k] += w[i] * in[k];
        for (size_t k = 0; k < curveOut.size() && k < out.size(); ++k) curveOut[k] += w[i] * out[k];
        // Corrections are averaged combination by combination, so a mask keeps its meaning between
        // source and result.
        for (uint32_t p = 0; p < combinations; ++p) {
            combinationCentres[p] += w[i] * source.DotGainRGBCorrCenter.at(s).at(p);
            for (int b = 0; b < 3; ++b) combinationCorrections[p][b] += w[i] * source.DotGainRGBCorr[s][p][b];
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Density dot area

double qvAscfModelBuilder::GetFilterDensity(const qvStdSpectrum& spectrum, qvDensityType type, uint32_t filter) {
    // A density has four filter values, 0 to 3; an index beyond them yields 0 and not an error.
    if (filter > 3) return 0.0;
    return qvDensityConvert(type).SpectralToDensity(spectrum)[filter];
}

// Expresses a tint as an effective dot area in percent. Solid, tint and paper are all read through
// the filter in which the solid is densest, since densities of different filters cannot be
// compared with one another.
double qvAscfModelBuilder::ComputeDensityDotArea(const qvCountedPointer<qvAscfModel>& model, double tint,
                                                 qvDensityType type, uint32_t separation) {
    if (model.IsEmpty()) throw qvNullPointerException("No model for a dot area", QV_HERE);
    const qvDensityConvert convert(type);
    const qvDensity solid = convert.SpectralToDensity(model->GetSeparationTintSpectrum(1.0, separation));
    uint32_t filter = 0;
    // A negative density in filter 0 counts as 0. A later filter wins only if it is strictly
    // denser, so ties go to the lower index; 0.2, 1.4, 0.6, 0.1 selects filter 1.
    double dSolid = std::max(solid[0], 0.0);
    for (uint32_t f = 1; f < 4; ++f) {
        if (solid[f] > dSolid) {
            dSolid = solid[f];
            filter = f;
        }
    }
    const double dTint = convert.SpectralToDensity(model->GetSeparationTintSpectrum(tint, separation))[filter];
    const double dPaper = convert.SpectralToDensity(model->GetSeparationTintSpectrum(0.0, separation))[filter];
    // A solid no denser than the paper has no tone scale to measure against.
    if (!(std::fabs(dSolid - dPaper) > 0.0)) return 0.0;
    // The Murray-Davies fraction is scaled to percent. With paper 0, solid 1.0 and tint 0.3 it is
    // (1 - 0.501) / (1 - 0.1), about 55 percent.
    return 100.0 * qvDensity::MurrayDavies(dPaper, dSolid, dTint);
}
