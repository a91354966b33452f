/*
 * Wraps a derived class's EvaluatePhysicalSpectrum in the steps that fit it to a real process.
 * EvaluateSpectrum sends each device value through three curves, evaluates the physical spectrum
 * at the result, and scales its distance from a reference spectrum by factors interpolated from a
 * grid over the uncurved values. ComputeCorrection runs this backwards to find the factors that
 * would reach a target. Evaluation works in member buffers and keeps two spectra between calls, so
 * returned references last only until a later call reuses the buffer, and a change to what the
 * reference depends on must drop the kept one. The two functions at the end convert between
 * measured and internal reflectance.
 */
#include "SpectralModels/qvSpectralPhysicalForwardModel.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"

namespace {

// The curves store an offset that is added to the input, so a curve of zeros passes each value
// through unchanged.
qv1DHermiteInterpolator qvSpectralPhysicalZeroCurve(bool noOvershoot) {
    qv1DHermiteInterpolator curve;
    curve.SetNoOvershoot(noOvershoot);
    curve.SetKnots(std::vector<double>{0.0, 1.0}, std::vector<double>{0.0, 0.0});
    return curve;
}

// A NaN fails both comparisons and comes back unchanged.
double qvSpectralPhysicalClamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Starts as a model that corrects nothing: zero offsets in the curves and factors of 1 in the
// grid. The base must have its device space first, since each list is sized by the channel count.
qvSpectralPhysicalForwardModel::qvSpectralPhysicalForwardModel()
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace),
      m_SaundCoeff{0.0, 0.04, 0.6} {
    const uint32_t n = GetNumChannels();
    m_AdjTVICurves.assign(n, qvSpectralPhysicalZeroCurve(false));
    m_Curves.assign(n, qvSpectralPhysicalZeroCurve(true));
    m_TR015Curves.assign(n, qv1DTR015Curve());
    qvGridIndices grid(n);
    // Three nodes per channel make 3^n grid nodes of seven factors each; four channels would hold
    // 81 * 7 = 567 values.
    grid.SetAllChannelsGridSpec({0.0, 0.4, 1.0});
    SetCorrectionGrid(grid);
    ResizeWork();
}

// Work buffers and kept spectra are not copied; ResizeWork makes new ones, so the copy computes
// its own at its first evaluation.
qvSpectralPhysicalForwardModel::qvSpectralPhysicalForwardModel(
    const qvSpectralPhysicalForwardModel& other)
    : qvForwardModel(other),
      qvSpectralForwardModel(other),
      m_AdjTVICurves(other.m_AdjTVICurves),
      m_Curves(other.m_Curves),
      m_SpecCorr(other.m_SpecCorr),
      m_SaundCoeff(other.m_SaundCoeff),
      m_TR015Curves(other.m_TR015Curves) {
    ResizeWork();
}

// Reduces the model to the flagged channels. The curves move over as they are, while the
// correction grid is cut down to the nodes where the dropped channels stand at their first node.
// The list kept maps each new channel to its old number.
qvSpectralPhysicalForwardModel::qvSpectralPhysicalForwardModel(
    const qvSpectralPhysicalForwardModel& source, const std::vector<bool>& keep)
    : qvForwardModel(source, keep), qvSpectralForwardModel(source), m_SaundCoeff(source.m_SaundCoeff) {
    const uint32_t n = GetNumChannels();
    std::vector<uint32_t> kept;
    for (uint32_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) continue;
        kept.push_back(i);
        if (i < source.m_Curves.size()) m_Curves.push_back(source.m_Curves[i]);
        if (i < source.m_TR015Curves.size()) m_TR015Curves.push_back(source.m_TR015Curves[i]);
        if (i < source.m_AdjTVICurves.size()) m_AdjTVICurves.push_back(source.m_AdjTVICurves[i]);
    }
    m_SpecCorr.Initialize(n, kCorrectionNodes);
    m_SpecCorr.SetNoOvershoot(true);
    qvGridIndices sourceGrid = source.m_SpecCorr.GetGrid();
    for (uint32_t j = 0; j < n; ++j) {
        // The grid lines are taken over from the source channel, so a node index means the same
        // value in both grids and factors can be copied without interpolating.
        m_SpecCorr.SetChannelGridSpec(j, sourceGrid.GetChannelGridSpec(kept[j]));
    }
    qvGridIndices grid = m_SpecCorr.GetGrid();
    qvMDHermiteInterpolator from = source.m_SpecCorr;
    std::vector<uint32_t> sourceNodes(keep.size(), 0);
    std::vector<double> values(kCorrectionNodes);
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<uint32_t> nodes = grid.GetNodeIndices(e);
        std::fill(sourceNodes.begin(), sourceNodes.end(), 0u);
        // With channels 0, 2 and 3 kept out of four, new node (1, 2, 0) reads source node (1, 0,
        // 2, 0).
        for (uint32_t j = 0; j < n; ++j) sourceNodes[kept[j]] = nodes[j];
        from.GetKnotValue(sourceNodes, values);
        m_SpecCorr.SetKnotValue(nodes, values);
    }
    ResizeWork();
}

qvSpectralPhysicalForwardModel::~qvSpectralPhysicalForwardModel() = default;

// Sizes the buffers for the present channel count and marks both kept spectra as stale. It has to
// run last wherever the channel count is set, or evaluation would index buffers of the old size.
void qvSpectralPhysicalForwardModel::ResizeWork() {
    const uint32_t n = GetNumChannels();
    m_ReferenceKept = false;
    m_CorrKept = false;
    m_CurveScratch.clear();
    m_CorrValues.assign(kCorrectionNodes, 1.0);
    m_WorkCoord = qvDeviceCoord(n);
    m_Effective = qvDeviceCoord(n);
    m_NominalInput.assign(n, 0.0);
    m_WorkInterp.SetNoOvershoot(true);
    m_KnotScratch.assign(qvStdSpectrum::kNumSamples, 0.0);
    m_PositionScratch.assign(qvStdSpectrum::kNumSamples, 0.0);
}

// Replaces the grid and sets its factors to 1, so a correction fitted earlier is lost. Only the
// node positions are taken from the argument.
void qvSpectralPhysicalForwardModel::SetCorrectionGrid(const qvGridIndices& grid) {
    const uint32_t n = GetNumChannels();
    m_SpecCorr.Initialize(n, kCorrectionNodes);
    m_SpecCorr.SetNoOvershoot(true);
    for (uint32_t c = 0; c < n; ++c) m_SpecCorr.SetChannelGridSpec(c, grid.GetChannelGridSpec(c));
    m_SpecCorr.SetKnotValues(std::vector<double>(
        static_cast<size_t>(m_SpecCorr.GetGrid().GetNumElements()) * kCorrectionNodes, 1.0));
}

// Neither kept spectrum has to be dropped here: the correction spectrum is recognised by its seven
// factors, and the reference is evaluated without any correction.
void qvSpectralPhysicalForwardModel::SetCorrectionParameters(const std::vector<double>& values) {
    if (values.size() != m_SpecCorr.GetGrid().GetNumElements() * kCorrectionNodes) {
        throw qvArgumentOutOfRangeException("Incorrect number of parameters", QV_HERE);
    }
    m_SpecCorr.SetKnotValues(values);
}

// Spreads seven factors over the whole spectrum with a curve through them. The result is a member
// that the next call with other factors overwrites. Entries after the seventh are ignored.
const qvStdSpectrum& qvSpectralPhysicalForwardModel::MakeCorrectionSpectrum(
    const std::vector<double>& q) {
    if (q.size() < kCorrectionNodes) {
        throw qvArgumentOutOfRangeException("Incorrect number of parameters", QV_HERE);
    }
    // The same factors as last time give the same spectrum.
    if (m_CorrKept && std::equal(m_LastCorr, m_LastCorr + kCorrectionNodes, q.begin())) return m_CorrSpectrum;
    // Nine knots evenly over [0, 1], the end values held flat; the scratch
    // lists keep their size, so this allocates nothing after the first call.
    m_CorrKnotX.resize(kCorrectionNodes + 2);
    m_CorrKnotY.resize(kCorrectionNodes + 2);
    for (uint32_t k = 0; k < kCorrectionNodes + 2; ++k) {
        m_CorrKnotX[k] = k / static_cast<double>(kCorrectionNodes + 1);
        // The seven factors sit at 0.125 to 0.875: k = 1 gives q[0] at 0.125, k = 4 gives q[3] at
        // 0.5 and k = 7 gives q[6] at 0.875. The end knots 0 and 8 repeat q[0] and q[6].
        m_CorrKnotY[k] = q[k == 0 ? 0 : (k > kCorrectionNodes ? kCorrectionNodes - 1 : k - 1)];
    }
    m_WorkInterp.SetKnots(m_CorrKnotX, m_CorrKnotY);
    for (uint32_t k = 0; k < qvStdSpectrum::kNumSamples; ++k) {
        // The divisor has to equal the sample count less one, so that the last sample falls at 1
        // and the positions match those ComputeCorrection uses.
        m_CorrSpectrum[k] = m_WorkInterp.Evaluate(k / 35.0);
    }
    std::copy(q.begin(), q.begin() + kCorrectionNodes, m_LastCorr);
    m_CorrKept = true;
    return m_CorrSpectrum;
}

// The spectrum with all channels at 0, raised by 0.25. The margin keeps a prediction as light as
// the paper away from the reference, so the ratio's denominator does not vanish there: paper at
// 0.85 gives a reference of 1.10 and a distance of 0.25. While it is kept, a change to the
// physical model must be followed by ForgetReferenceSpectrum.
const qvStdSpectrum& qvSpectralPhysicalForwardModel::ReferenceSpectrum() {
    if (m_KeepReferenceSpectrum && m_ReferenceKept) return m_RefSpectrum;
    m_RefSpectrum = EvaluateChannelSpectrum(0, 0.0);
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) m_RefSpectrum[i] += 0.25;
    // With keeping switched off this stays false, and the reference is evaluated anew at each
    // call.
    m_ReferenceKept = m_KeepReferenceSpectrum;
    return m_RefSpectrum;
}

// Gives the factor by which the prediction's distance from the reference must change to reach the
// target. With reference 1.1, prediction 0.5 and target 0.56 it is 0.54 / 0.6 = 0.9.
qvStdSpectrum qvSpectralPhysicalForwardModel::ComputeCorrectionRatio(const qvStdSpectrum& predicted,
                                                                     const qvStdSpectrum& target) {
    const qvStdSpectrum& w = ReferenceSpectrum();
    qvStdSpectrum ratio;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        const double denominator = w[i] - predicted[i];
        if (denominator == 0.0) {
            throw qvDivideByZeroException("Prediction equals the reference spectrum", QV_HERE);
        }
        ratio[i] = (w[i] - target[i]) / denominator;
    }
    return ratio;
}

qvStdSpectrum qvSpectralPhysicalForwardModel::ApplySpectralCorrection(
    const qvStdSpectrum& physical, const qvStdSpectrum& correction) {
    const qvStdSpectrum& w = ReferenceSpectrum();
    qvStdSpectrum out;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        out[i] = w[i] - correction[i] * (w[i] - physical[i]);
    }
    return out;
}

// Returns true whenever it returns; a wrong channel count or a value that is not finite raises an
// exception before out is written.
bool qvSpectralPhysicalForwardModel::EvaluateSpectrum(const qvDeviceCoord& dc,
                                                      qvStdSpectrum& out) {
    const uint32_t n = GetNumChannels();
    if (dc.GetNumChannels() != n) {
        throw qvArgumentOutOfRangeException("Incorrect number of channels", QV_HERE);
    }
    for (uint32_t i = 0; i < n; ++i) {
        double x = dc[i];
        // The clamps below would turn an infinity into a device value and
        // pass a NaN on: a value that is not finite is refused.
        if (!std::isfinite(x)) {
            throw qvArgumentInvalidException("Evaluation point holds a value that is not finite", QV_HERE);
        }
        // Each offset is added and the sum clamped, so the next curve gets an input in [0, 1]: 0.5
        // with offset 0.15 becomes 0.65, and 0.95 with offset 0.1 becomes 1. The order matters, as
        // each curve reads the previous one's result.
        if (i < m_AdjTVICurves.size()) x = std::min(1.0, std::max(0.0, x + m_AdjTVICurves[i].Evaluate(x)));
        if (i < m_Curves.size()) x = std::min(1.0, std::max(0.0, x + m_Curves[i].Evaluate(x)));
        // Unlike the two curves before it, this one returns the new value itself and not an
        // offset.
        if (i < m_TR015Curves.size()) x = m_TR015Curves[i].Evaluate(x);
        m_Effective[i] = x;
        // The correction grid is addressed by the value as given, so changing a curve does not
        // shift a colour to another place in the grid.
        m_NominalInput[i] = dc[i];
    }
    // A grid of factors 1 interpolates to 1 everywhere: its interpolation
    // is left out.
    const std::vector<double>& knots = m_SpecCorr.GetKnotValues();
    if (!knots.empty() && std::all_of(knots.begin(), knots.end(), [](double v) { return v == 1.0; })) {
        std::fill(m_CorrValues.begin(), m_CorrValues.end(), 1.0);
    } else {
        m_SpecCorr.Interpolate(m_NominalInput, m_CorrValues);
    }
    // Both spectra are held by value, because applying the correction may evaluate the reference,
    // which runs the physical model again over its work values.
    const qvStdSpectrum correction = MakeCorrectionSpectrum(m_CorrValues);
    const qvStdSpectrum physical = EvaluatePhysicalSpectrum(m_Effective);
    out = ApplySpectralCorrection(physical, correction);
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        out[i] = qvSpectralPhysicalClamp(out[i], 1e-6, 2.0);
    }
    return true;
}

// Evaluates one channel alone, with the value taken as already effective: no curves and no
// spectral correction. ReferenceSpectrum relies on this, since going through EvaluateSpectrum
// would ask for the reference again without end.
qvStdSpectrum qvSpectralPhysicalForwardModel::EvaluateChannelSpectrum(uint32_t channel, double value) {
    if (channel >= GetNumChannels()) {
        throw qvArgumentOutOfRangeException("Incorrect channel number", QV_HERE);
    }
    // The buffer still holds the channel set by the previous call, so it is cleared first.
    for (uint32_t c = 0; c < m_WorkCoord.GetNumChannels(); ++c) m_WorkCoord[c] = 0.0;
    m_WorkCoord[channel] = value;
    qvStdSpectrum s = EvaluatePhysicalSpectrum(m_WorkCoord);
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) s[i] = qvSpectralPhysicalClamp(s[i], 1e-6, 2.0);
    return s;
}

// Finds the seven factors that would bring the model to the target at dc, without storing them in
// the grid. The result is the same buffer EvaluateSpectrum fills, so it must be copied before the
// next evaluation.
const std::vector<double>& qvSpectralPhysicalForwardModel::ComputeCorrection(
    const qvDeviceCoord& dc, const qvStdSpectrum& target) {
    qvStdSpectrum predicted;
    EvaluateSpectrum(dc, predicted);
    qvStdSpectrum ratio = ComputeCorrectionRatio(predicted, target);
    for (uint32_t i = 0; i < dc.GetNumChannels(); ++i) m_NominalInput[i] = dc[i];
    m_SpecCorr.Interpolate(m_NominalInput, m_CorrValues);
    const qvStdSpectrum& current = MakeCorrectionSpectrum(m_CorrValues);
    // The prediction already contains the present correction, so the ratio is only the change
    // still needed. A present factor of 1.1 and a ratio of 0.9 give a new total of 0.99.
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) ratio[i] *= current[i];
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        m_KnotScratch[i] = ratio[i];
        m_PositionScratch[i] = i / static_cast<double>(qvStdSpectrum::kNumSamples - 1);
    }
    // This replaces the knots MakeCorrectionSpectrum left in the shared interpolator. That does no
    // harm, as its kept result is the finished spectrum and it sets its own knots before
    // evaluating.
    m_WorkInterp.SetKnots(m_PositionScratch, m_KnotScratch);
    // Reads the curve at 0.125, 0.25 and so on to 0.875, the positions where
    // MakeCorrectionSpectrum puts the seven factors back.
    for (uint32_t k = 0; k < kCorrectionNodes; ++k) m_CorrValues[k] = m_WorkInterp.Evaluate((k + 1) * 0.125);
    return m_CorrValues;
}

// Gives the channel an identity curve on new knot positions, whose number then fixes the list size
// SetCurveEffectiveValues accepts. An unknown channel is ignored here, while the setters below
// raise.
void qvSpectralPhysicalForwardModel::ResetChannelCurve(uint32_t channel,
                                                       const std::vector<double>& xKnots) {
    if (channel >= GetNumChannels() || channel >= m_Curves.size()) return;
    qv1DHermiteInterpolator curve;
    curve.SetNoOvershoot(true);
    curve.SetKnots(xKnots, std::vector<double>(xKnots.size(), 0.0));
    m_Curves[channel] = curve;
}

void qvSpectralPhysicalForwardModel::ResetAdjustmentCurves() {
    m_AdjTVICurves.assign(GetNumChannels(), qvSpectralPhysicalZeroCurve(false));
}

// The count is checked before the assignment, so a refused list leaves the old curves in place.
// The curves keep their own overshoot setting.
void qvSpectralPhysicalForwardModel::SetAdjustmentCurves(
    const std::vector<qv1DHermiteInterpolator>& curves) {
    if (curves.size() != GetNumChannels()) {
        throw qvArgumentOutOfRangeException("Incorrect number of parameters", QV_HERE);
    }
    m_AdjTVICurves = curves;
}

// Takes the values the curve should produce at its knots and stores their distance from the knot
// positions: 0.55 wanted at knot 0.4 is stored as 0.15. The knot positions stay as they are.
void qvSpectralPhysicalForwardModel::SetCurveEffectiveValues(uint32_t channel,
                                                             const std::vector<double>& values) {
    if (channel >= m_Curves.size()) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    qv1DHermiteInterpolator& curve = m_Curves[channel];
    if (values.size() != curve.GetNumKnots()) {
        throw qvArgumentOutOfRangeException("Invalid array size", QV_HERE);
    }
    const std::vector<double>& xs = curve.GetXArray();
    m_CurveScratch.resize(values.size());
    // The list may be the one GetCurveEffectiveValues returned, which is this same buffer: the
    // size is unchanged and each element is read before it is overwritten.
    for (size_t i = 0; i < values.size(); ++i) m_CurveScratch[i] = values[i] - xs[i];
    curve.SetKnots(xs, m_CurveScratch);
}

// Adds the knot positions back to the stored offsets, without the clamp evaluation applies. The
// returned buffer is shared by all channels, so reading a second channel overwrites the first
// one's values.
const std::vector<double>& qvSpectralPhysicalForwardModel::GetCurveEffectiveValues(uint32_t channel) {
    if (channel >= m_Curves.size()) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    const qv1DHermiteInterpolator& curve = m_Curves[channel];
    const std::vector<double>& xs = curve.GetXArray();
    const std::vector<double>& ys = curve.GetYArray();
    m_CurveScratch.resize(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) m_CurveScratch[i] = xs[i] + ys[i];
    return m_CurveScratch;
}

void qvSpectralPhysicalForwardModel::SetTR015Parameters(uint32_t channel,
                                                        const std::vector<double>& parameters) {
    if (channel >= m_TR015Curves.size()) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    if (parameters.size() != m_TR015Curves[channel].GetParameters().size()) {
        throw qvArgumentOutOfRangeException("Invalid array size", QV_HERE);
    }
    m_TR015Curves[channel].SetParameters(parameters);
}

void qvSpectralPhysicalForwardModel::SetSaundersonCoefficients(const std::vector<double>& c) {
    if (c.size() != 3) throw qvArgumentOutOfRangeException("Incorrect number of parameters", QV_HERE);
    // The limits keep the surface factor of the conversions above zero, at least 0.8 * 0.01 =
    // 0.008, and keep their denominator positive for internal reflectances up to 1.
    m_SaundCoeff = {qvSpectralPhysicalClamp(c[0], 0.0, 0.2), qvSpectralPhysicalClamp(c[1], 0.0, 0.2),
                    qvSpectralPhysicalClamp(c[2], 0.0, 0.99)};
    // The reference was computed with the old coefficients, so it is dropped. Update comes after
    // the new ones are stored, because a derived model rebuilds its own data from them.
    ForgetReferenceSpectrum();
    Update();
}

// The identity and the required entries are checked before anything is changed, so a dictionary
// that fails there leaves the model as it was. A missing version counts as 0 and is accepted.
void qvSpectralPhysicalForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version > kVersion) throw qvFileFormatException("", QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* correction = nullptr;
    const std::vector<double>* saunderson = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("specCorr", correction) != 0 || correction == nullptr ||
        dictionary.GetDoubleList("saundCoeff", saunderson) != 0 || saunderson == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    // The derived models read exactly three coefficients.
    if (saunderson->size() != 3) throw qvFileFormatException("", QV_HERE);
    // The base is read first because it sets the channel count that the grid check and the curve
    // loop depend on.
    qvSpectralForwardModel::Load(*base);
    const uint32_t n = GetNumChannels();
    m_SpecCorr.Load(*correction);
    // The correction is read by the model's channels, seven factors each.
    if (m_SpecCorr.GetGrid().GetNumChannels() != n ||
        m_SpecCorr.GetNumOutChannels() != kCorrectionNodes) {
        throw qvFileFormatException("", QV_HERE);
    }
    m_SaundCoeff = *saunderson;
    ForgetReferenceSpectrum();
    // This gives the adjustment list one entry per channel, so the loop can assign by index; the
    // other two lists are emptied and appended to.
    ResetAdjustmentCurves();
    m_Curves.clear();
    m_TR015Curves.clear();
    for (uint32_t c = 0; c < n; ++c) {
        const qvDictionary* curve = nullptr;
        const qvDictionary* tr015 = nullptr;
        const qvDictionary* adjust = nullptr;
        // Each channel needs all three of its entries, numbered from 0, such as curve_0, tr015_0
        // and adjTVI_0.
        if (dictionary.GetDictionary(qvFormatString("curve_%d", static_cast<int>(c)), curve) != 0 ||
            dictionary.GetDictionary(qvFormatString("tr015_%d", static_cast<int>(c)), tr015) != 0 ||
            dictionary.GetDictionary(qvFormatString("adjTVI_%d", static_cast<int>(c)), adjust) != 0 ||
            curve == nullptr || tr015 == nullptr || adjust == nullptr) {
            throw qvFileFormatException("", QV_HERE);
        }
        m_Curves.emplace_back(*curve);
        m_TR015Curves.emplace_back(*tr015);
        m_AdjTVICurves[c] = qv1DHermiteInterpolator(*adjust);
    }
    ResizeWork();
}

// Writes the entries Load reads. The first failing status skips the remaining additions and is
// raised at the end, when the dictionary may already hold some entries.
void qvSpectralPhysicalForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDictionary correction;
    qvSpectralForwardModel::Save(base);
    m_SpecCorr.Save(correction);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("specCorr", correction);
    if (status == 0) status = dictionary.AddDoubleList("saundCoeff", m_SaundCoeff, true);
    for (size_t c = 0; status == 0 && c < m_Curves.size(); ++c) {
        qvDictionary curve, tr015, adjust;
        m_Curves[c].Save(curve);
        if (c < m_TR015Curves.size()) m_TR015Curves[c].Save(tr015);
        if (c < m_AdjTVICurves.size()) m_AdjTVICurves[c].Save(adjust);
        status = dictionary.AddDictionary(qvFormatString("curve_%d", static_cast<int>(c)), curve);
        if (status == 0) {
            status = dictionary.AddDictionary(qvFormatString("tr015_%d", static_cast<int>(c)), tr015);
        }
        if (status == 0) {
            status = dictionary.AddDictionary(qvFormatString("adjTVI_%d", static_cast<int>(c)), adjust);
        }
    }
    if (status != 0) throw qvException(status, QV_HERE);
}

qvStdSpectrum qvRemoveSaundersonCorrection(const qvSpectralPhysicalForwardModel& model,
                                           const qvStdSpectrum& measured) {
    const std::vector<double>& c = model.m_SaundCoeff;
    const double surface = (1.0 - c[1]) * (1.0 - c[2]);
    qvStdSpectrum internal;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        const double r = measured[i] - c[0];
        internal[i] = r / (surface + c[2] * r);
    }
    return internal;
}

// An internal reflectance of 0 gives the first coefficient alone; with coefficients 0, 0.04 and
// 0.6 an internal 1 gives 0.384 / 0.4 = 0.96. The formula needs the third coefficient times the
// internal value to stay below 1.
qvStdSpectrum qvApplySaundersonCorrection(const qvSpectralPhysicalForwardModel& model,
                                          const qvStdSpectrum& internal) {
    const std::vector<double>& c = model.m_SaundCoeff;
    const double surface = (1.0 - c[1]) * (1.0 - c[2]);
    qvStdSpectrum measured;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        measured[i] = c[0] + surface * internal[i] / (1.0 - c[2] * internal[i]);
    }
    return measured;
}
