/*
 * Predicts the reflectance of overprinted solid inks by folding one Kubelka-Munk layer after
 * another over the paper spectrum. ComputeEntry turns the primaries, curves and adjustments into
 * cached trap, opacity and alpha spectra, and ComputeLaydownSpectrum combines these with the
 * density adjustments and the correction spectra. Setters that change an input of the cache
 * refresh it through Update or the same steps, except ChangePaperSpectrum, which keeps the ink
 * layers as they were. Laydown order, density adjustments and corrections take effect without
 * Update. Save writes the inputs and not the cache, so Load has to end with Update.
 */
#include "SpectralModels/qvSpectralReflectanceModel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ColorSpaces/qvColorPersistence.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"

namespace {

// Laydown order of 4 to 9 channels: black (channel 4) first, then 1, 2, 3 and
// the rest in their own order.
constexpr uint32_t kSpectralReflectanceDefaultOrder[10] = {0, 4, 1, 2, 3, 5, 6, 7, 8, 9};

// Used as the thickness correction of an ink whose slot in m_Corrections is empty, so the
// prediction loop needs no separate branch per sample.
const qvStdSpectrum kSpectralReflectanceZero;

// Turns a nonzero status of a dictionary call into an exception, so Save stops at the first entry
// that cannot be added.
void qvSpectralReflectanceCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

// Spreads the samples of a spectrum evenly over the curve domain 0 to 1: the first sample lands on
// 0 and the last on 1. Every curve of the model is evaluated at these positions.
double qvSpectralReflectanceSampleX(uint32_t j) {
    return static_cast<double>(j) / static_cast<double>(qvStdSpectrum::kNumSamples - 1);
}

}  // namespace

qvSpectralReflectanceModel::qvSpectralReflectanceModel(const qvDeviceSpace& space)
    : m_DeviceSpace(space) {
    const uint32_t n = space.GetNumChannels();
    // Must come before Allocate: the tables grow with 2^n, and a presence mask of 16 bits holds
    // the paper bit and at most 15 channels.
    if (n < 1 || n > kMaxChannels) {
        throw qvArgumentOutOfRangeException("Unsupported number of channels", QV_HERE);
    }
    Allocate(n);
    std::vector<uint32_t> order(n + 1, 0);
    // Four channels are laid down as 4, 1, 2, 3. With fewer than 4 or more than 9 channels the
    // laydown order is simply the device order.
    for (uint32_t k = 1; k <= n; ++k) order[k] = (n >= 4 && n <= 9) ? kSpectralReflectanceDefaultOrder[k] : k;
    SetLaydownIndexToDevCoordIndex(order);
    // Fills the curve vectors, which Allocate leaves empty, and then runs the first Update.
    // Nothing may evaluate a curve before this point.
    ResetAdjustments();
}

qvSpectralReflectanceModel::qvSpectralReflectanceModel(const qvDictionary& dictionary)
    : m_DeviceSpace(qvDeviceSpace::NoneSpace) {
    Load(dictionary);
}

qvSpectralReflectanceModel::qvSpectralReflectanceModel(const qvSpectralReflectanceModel& other)
    : numChannels(other.numChannels),
      m_PaperSpectrum(other.m_PaperSpectrum),
      m_PrimarySpectra(other.m_PrimarySpectra),
      m_SpectralOpacityCurves(other.m_SpectralOpacityCurves),
      m_TrapCurves(other.m_TrapCurves),
      m_FlatCorrection(other.m_FlatCorrection),
      m_LaydownIndexToDevCoordIndex(other.m_LaydownIndexToDevCoordIndex),
      m_DensityAdjust(other.m_DensityAdjust),
      m_AlphaSpectra(other.m_AlphaSpectra),
      m_OpacitySpectra(other.m_OpacitySpectra),
      m_TrapSpectra(other.m_TrapSpectra),
      m_TrapAdjust(other.m_TrapAdjust),
      m_OpacityAdjust(other.m_OpacityAdjust),
      m_DefaultOpacityValue(other.m_DefaultOpacityValue),
      m_DevCoordIndexToLaydownIndex(other.m_DevCoordIndexToLaydownIndex),
      m_DevMaskToLaydownMask(other.m_DevMaskToLaydownMask),
      m_LaydownMaskToDevMask(other.m_LaydownMaskToDevMask),
      m_DeviceSpace(other.m_DeviceSpace),
      m_NumOpacityKnots(other.m_NumOpacityKnots),
      m_NumTrapKnots(other.m_NumTrapKnots) {
    // Corrections are held by unique_ptr and need copying one by one; empty slots stay empty. The
    // copy shares no correction with its source.
    m_Corrections.resize(other.m_Corrections.size());
    for (size_t i = 0; i < m_Corrections.size(); ++i) {
        if (other.m_Corrections[i]) m_Corrections[i] = std::make_unique<Correction>(*other.m_Corrections[i]);
    }
    // Copying the original model runs this constructor again, so a chain of originals is
    // duplicated to its end.
    if (!other.m_OriginalModel.IsEmpty()) {
        m_OriginalModel = qvCountedPointer<qvSpectralReflectanceModel>(
            new qvSpectralReflectanceModel(*other.m_OriginalModel));
    }
    // Derives the cached spectra afresh instead of relying on the copied ones. After
    // ChangePaperSpectrum the source still holds layers fitted over the old paper, whereas the
    // copy fits its layers to the stored solids over the new paper.
    Update();
}

qvSpectralReflectanceModel::~qvSpectralReflectanceModel() = default;

qvCountedPointer<qvSpectralReflectanceModel> qvSpectralReflectanceModel::Clone() const {
    return qvCountedPointer<qvSpectralReflectanceModel>(new qvSpectralReflectanceModel(*this));
}

// Sizes the per-entry and per-overprint tables for n channels and clears them. The opacity and
// trap curves and the laydown tables are not touched; the caller fills them before Update or a
// prediction.
void qvSpectralReflectanceModel::Allocate(uint32_t n) {
    numChannels = n;
    const uint32_t entries = n + 1;
    m_PaperSpectrum = qvStdSpectrum();
    m_PrimarySpectra.assign(entries, qvStdSpectrum());
    m_AlphaSpectra.assign(entries, qvStdSpectrum());
    m_OpacitySpectra.assign(entries, qvStdSpectrum());
    m_TrapSpectra.assign(entries, qvStdSpectrum());
    m_DensityAdjust.assign(entries, 0.0);
    m_TrapAdjust.assign(entries, 0.0);
    m_OpacityAdjust.assign(entries, 0.0);
    m_Corrections.clear();
    // n * 2^n slots, one per channel and overprint: 64 for 4 channels, 491520 for 15. An empty
    // slot costs one pointer, which is why the spectra are not stored inline.
    m_Corrections.resize(static_cast<size_t>(n) << n);
    m_FlatCorrection = FlatCurve(m_NumTrapKnots, 0.0);
}

// A constant curve on evenly spaced knots; 3 knots sit at 0, 0.5 and 1. At least 2 knots are
// required, because the spacing divides by knots - 1.
qv1DHermiteInterpolator qvSpectralReflectanceModel::FlatCurve(uint32_t knots, double value) {
    std::vector<double> x(knots);
    for (uint32_t i = 0; i < knots; ++i) x[i] = static_cast<double>(i) / static_cast<double>(knots - 1);
    qv1DHermiteInterpolator curve;
    curve.SetNoOvershoot(true);
    curve.SetKnots(x, std::vector<double>(knots, value));
    return curve;
}

void qvSpectralReflectanceModel::CheckEntry(uint32_t entry) const {
    if (entry > numChannels) throw qvArgumentOutOfRangeException("Entry index out of range", QV_HERE);
}

// Both limits matter because the two indices are folded into one. With 4 channels, channel 4 of
// overprint 0 would land on slot 4, which belongs to channel 0 of overprint 1.
void qvSpectralReflectanceModel::CheckCorrection(uint32_t channel, uint32_t overprint) const {
    if (channel >= numChannels || overprint >= (1u << numChannels)) {
        throw qvArgumentOutOfRangeException("Correction index out of range", QV_HERE);
    }
}

// Checks the order and builds its inverse in local variables first, so a rejected order leaves the
// members alone. No Update is needed afterwards: every ink is fitted over bare paper, independent
// of its position.
void qvSpectralReflectanceModel::SetLaydownIndexToDevCoordIndex(const std::vector<uint32_t>& v) {
    const uint32_t n = numChannels;
    std::vector<uint32_t> inverse(n + 1, 0);
    std::vector<bool> seen(n + 1, false);
    bool valid = v.size() == n + 1 && v[0] == 0;
    for (uint32_t k = 1; valid && k <= n; ++k) {
        // The range test has to precede the lookup in seen, which v[k] indexes. n distinct values
        // within 1 to n are necessarily a permutation.
        valid = v[k] >= 1 && v[k] <= n && !seen[v[k]];
        if (valid) {
            seen[v[k]] = true;
            inverse[v[k]] = k;
        }
    }
    if (!valid) throw qvArgumentInvalidException("Laydown order is not a permutation of the channels", QV_HERE);
    m_LaydownIndexToDevCoordIndex = v;
    m_DevCoordIndexToLaydownIndex = inverse;
    const uint32_t masks = 1u << n;
    m_DevMaskToLaydownMask.assign(masks, 0);
    m_LaydownMaskToDevMask.assign(masks, 0);
    // Tabulates both mask translations for every combination of inks. For the order 4, 1, 2, 3 the
    // device mask 8 (channel 4) becomes laydown mask 1, and device mask 1 (channel 1) becomes 2.
    // Adding bits equals OR-ing them here, since a permutation never yields the same bit twice.
    for (uint32_t m = 0; m < masks; ++m) {
        for (uint32_t i = 0; i < n; ++i) {
            if ((m & (1u << i)) == 0) continue;
            m_LaydownMaskToDevMask[m] += 1u << (v[i + 1] - 1);
            m_DevMaskToLaydownMask[m] += 1u << (inverse[i + 1] - 1);
        }
    }
}

void qvSpectralReflectanceModel::SetOriginalSpectralReflectanceModel(
    const qvCountedPointer<qvSpectralReflectanceModel>& model) {
    // The copy brings along the source's own original model, so originals can nest; Save and Load
    // follow that nesting.
    const qvSpectralReflectanceModel& source = model.IsEmpty() ? *this : *model;
    m_OriginalModel = qvCountedPointer<qvSpectralReflectanceModel>(new qvSpectralReflectanceModel(source));
}

qv1DHermiteInterpolator qvSpectralReflectanceModel::GetSpectralOpacityCurve(const uint32_t& entry) const {
    CheckEntry(entry);
    return m_SpectralOpacityCurves[entry];
}

// Update refits the ink's alpha to the new opacity, so the solid alone on paper still comes out as
// its primary spectrum where the fit has a solution. What changes is how much the ink hides the
// inks beneath it.
void qvSpectralReflectanceModel::SetSpectralOpacityCurve(const uint32_t& entry,
                                                         const qv1DHermiteInterpolator& curve) {
    CheckEntry(entry);
    m_SpectralOpacityCurves[entry] = curve;
    Update();
}

qv1DHermiteInterpolator qvSpectralReflectanceModel::GetTrapCurve(const uint32_t& entry) const {
    CheckEntry(entry);
    return m_TrapCurves[entry];
}

// A trap curve has no part in the alpha fit. It changes overprints and leaves the prediction of a
// single solid as it was.
void qvSpectralReflectanceModel::SetTrapCurve(const uint32_t& entry, const qv1DHermiteInterpolator& curve) {
    CheckEntry(entry);
    m_TrapCurves[entry] = curve;
    Update();
}

qv1DHermiteInterpolator qvSpectralReflectanceModel::GetInkFilmThicknessCorrCurve(
    const uint32_t& channel, const uint32_t& overprint) const {
    CheckCorrection(channel, overprint);
    const std::unique_ptr<Correction>& c = m_Corrections[static_cast<size_t>(overprint) * numChannels + channel];
    return c ? c->curve : m_FlatCorrection;
}

// Stores the curve even when it is flat zero. Update is not needed, because the sampled spectrum
// depends on this curve alone.
void qvSpectralReflectanceModel::SetInkFilmThicknessCorrCurve(const uint32_t& channel,
                                                              const uint32_t& overprint,
                                                              const qv1DHermiteInterpolator& curve) {
    CheckCorrection(channel, overprint);
    auto correction = std::make_unique<Correction>();
    correction->curve = curve;
    std::unique_ptr<Correction>& slot = m_Corrections[static_cast<size_t>(overprint) * numChannels + channel];
    // The curve must be in its slot before the next line, since
    // ComputeInkFilmThicknessCorrSpectrum reads it from there and would otherwise sample the
    // previous or the flat one.
    slot = std::move(correction);
    slot->spectrum = ComputeInkFilmThicknessCorrSpectrum(channel, overprint);
}

double qvSpectralReflectanceModel::GetDensityAdjust(const uint32_t& entry) const {
    CheckEntry(entry);
    return m_DensityAdjust[entry];
}

// The value is read at prediction time, so no cached spectrum needs refreshing. Unlike the trap
// and opacity adjustments it is not clamped.
void qvSpectralReflectanceModel::SetDensityAdjust(const uint32_t& entry, double value) {
    CheckEntry(entry);
    m_DensityAdjust[entry] = value;
}

// Takes the first count values and ignores the rest. The limit just below 1 leaves the curve a
// weight of at least 0.0001 in the blends of ComputeTrapSpectrum and ComputeOpacitySpectrum, so an
// adjustment never replaces it entirely.
std::vector<double> qvSpectralReflectanceModel::Clamped(const std::vector<double>& values, size_t count) {
    if (values.size() < count) throw qvArgumentInvalidException("Too few adjustment values", QV_HERE);
    std::vector<double> out(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
    for (double& v : out) v = std::clamp(v, -0.9999, 0.9999);
    return out;
}

void qvSpectralReflectanceModel::SetTrapAdjust(const std::vector<double>& values) {
    m_TrapAdjust = Clamped(values, numChannels + 1);
    Update();
}

void qvSpectralReflectanceModel::SetOpacityAdjust(const std::vector<double>& values) {
    m_OpacityAdjust = Clamped(values, numChannels + 1);
    Update();
}

// Returns curves, adjustments and corrections to their defaults while paper, solids and laydown
// order stay. The corrections are dropped, not overwritten, since an empty slot already means flat
// zero.
void qvSpectralReflectanceModel::ResetAdjustments() {
    const uint32_t entries = numChannels + 1;
    m_DensityAdjust.assign(entries, 0.0);
    m_TrapAdjust.assign(entries, 0.0);
    m_OpacityAdjust.assign(entries, 0.0);
    m_SpectralOpacityCurves.assign(entries, FlatCurve(m_NumOpacityKnots, m_DefaultOpacityValue));
    m_TrapCurves.assign(entries, FlatCurve(m_NumTrapKnots, 0.8));
    m_FlatCorrection = FlatCurve(m_NumTrapKnots, 0.0);
    for (std::unique_ptr<Correction>& c : m_Corrections) c.reset();
    Update();
}

// The size is checked before anything is written. Curves, adjustments and corrections are kept,
// and the layers are then fitted to the new solids.
void qvSpectralReflectanceModel::SetPrimarySpectra(const qvStdSpectrum& paper,
                                                   const std::vector<qvStdSpectrum>& solids) {
    if (solids.size() < numChannels) throw qvArgumentInvalidException("Too few solid spectra", QV_HERE);
    m_PrimarySpectra[0] = paper;
    for (uint32_t c = 1; c <= numChannels; ++c) m_PrimarySpectra[c] = solids[c - 1];
    const qvStdSpectrum previous = m_PaperSpectrum;
    // Entry 0 is fitted against the paper that was in force before; the inks must wait until
    // m_PaperSpectrum holds the new paper, over which their solids were given.
    ComputeEntry(0, previous);
    m_PaperSpectrum = m_PrimarySpectra[0];
    for (uint32_t e = 1; e <= numChannels; ++e) ComputeEntry(e, m_PaperSpectrum);
}

void qvSpectralReflectanceModel::ChangePaperSpectrum(const qvStdSpectrum& paper) {
    m_PrimarySpectra[0] = paper;
    const qvStdSpectrum previous = m_PaperSpectrum;
    ComputeEntry(0, previous);
    m_PaperSpectrum = paper;
    const uint32_t entries = numChannels + 1;
    m_DensityAdjust.assign(entries, 0.0);
    m_TrapAdjust.assign(entries, 0.0);
    m_OpacityAdjust.assign(entries, 0.0);
    qvDeviceCoord unit(numChannels);
    for (uint32_t c = 1; c <= numChannels; ++c) {
        for (uint32_t i = 0; i < numChannels; ++i) unit[i] = (i == c - 1) ? 1.0 : 0.0;
        // Overwriting the primaries inside the loop does not disturb the following inks, because
        // ComputeSpectrum reads the cached layers and not the primaries.
        m_PrimarySpectra[c] = ComputeSpectrum(unit);
    }
}

// Rebuilds the trap, opacity and alpha spectra of all entries from the primaries, curves and
// adjustments. Corrections keep their own spectra and are left out. When the paper has not changed
// since the last call, the paper's own alpha comes out as zero.
void qvSpectralReflectanceModel::Update() {
    const qvStdSpectrum previous = m_PaperSpectrum;
    ComputeEntry(0, previous);
    m_PaperSpectrum = m_PrimarySpectra[0];
    for (uint32_t e = 1; e <= numChannels; ++e) ComputeEntry(e, m_PaperSpectrum);
}

// Refreshes the cached spectra of one entry. The opacity has to be computed before alpha, which is
// fitted to it; the paper is a parameter so that entry 0 can be fitted against a different
// background from the inks.
void qvSpectralReflectanceModel::ComputeEntry(uint32_t e, const qvStdSpectrum& paper) {
    m_TrapSpectra[e] = ComputeTrapSpectrum(e);
    m_OpacitySpectra[e] = ComputeOpacitySpectrum(e);
    const qvStdSpectrum& a = m_OpacitySpectra[e];
    const qvStdSpectrum& r = m_PrimarySpectra[e];
    qvStdSpectrum& alpha = m_AlphaSpectra[e];
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
        const double g = paper[j];
        // Solves the layer formula of ComputeLayerReflectance for exp(-tau), given that the layer
        // over paper g must show the solid r. For a = 0, g = 0.8 and r = 0.2 this is 0.2 / 0.8 =
        // 0.25, an alpha of about 1.386.
        const double numerator = (1.0 - g * a[j]) * (r[j] - a[j]);
        const double denominator = (a[j] - g) * (r[j] * a[j] - 1.0);
        const double q = denominator != 0.0 ? numerator / denominator : 0.0;
        // Where no real solution exists, as when opacity equals paper or solid, alpha is 0 and the
        // layer leaves its background unchanged at that sample. A solid brighter than the paper is
        // allowed and gives a negative alpha: r = 0.9 over g = 0.8 with a = 0 gives about -0.118.
        alpha[j] = (q > 0.0 && std::isfinite(q)) ? -std::log(q) : 0.0;
    }
}

qvStdSpectrum qvSpectralReflectanceModel::GetAlphaSpectrum(const uint32_t& entry) const {
    CheckEntry(entry);
    return m_AlphaSpectra[entry];
}

const qvStdSpectrum& qvSpectralReflectanceModel::GetPrimarySpectrum(const uint32_t& entry) const {
    CheckEntry(entry);
    return m_PrimarySpectra[entry];
}

// A positive adjustment moves the curve towards 1, a negative one towards 1e-5. A curve value of
// 0.8 becomes 0.9 at an adjustment of 0.5 and 0.400005 at -0.5.
qvStdSpectrum qvSpectralReflectanceModel::ComputeTrapSpectrum(const uint32_t& entry) const {
    CheckEntry(entry);
    const qv1DHermiteInterpolator& curve = m_TrapCurves[entry];
    const double a = m_TrapAdjust[entry];
    qvStdSpectrum t;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
        const double s = curve.Evaluate(qvSpectralReflectanceSampleX(j));
        t[j] = a >= 0.0 ? a * 1.0 + (1.0 - a) * s : (-a) * 1e-5 + (1.0 + a) * s;
    }
    return t;
}

// The curve is a fraction of the solid's own reflectance. A positive adjustment moves the result
// towards that reflectance, making the ink more covering, a negative one towards 1e-5. For a solid
// of 0.5 and a curve of 0.001 the opacity is 0.0005, rising to 0.25025 at an adjustment of 0.5 and
// falling to 0.000255 at -0.5.
qvStdSpectrum qvSpectralReflectanceModel::ComputeOpacitySpectrum(const uint32_t& entry) const {
    CheckEntry(entry);
    const qv1DHermiteInterpolator& curve = m_SpectralOpacityCurves[entry];
    const qvStdSpectrum& p = m_PrimarySpectra[entry];
    const double b = m_OpacityAdjust[entry];
    qvStdSpectrum o;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
        const double s = p[j] * curve.Evaluate(qvSpectralReflectanceSampleX(j));
        o[j] = b >= 0.0 ? b * p[j] + (1.0 - b) * s : (-b) * 1e-5 + (1.0 + b) * s;
    }
    return o;
}

// The same fit as in ComputeEntry, but for an opacity the caller supplies and over the current
// paper; nothing is stored. A change to the formula belongs in both places.
qvStdSpectrum qvSpectralReflectanceModel::ComputeAlphaSpectrum(const uint32_t& entry,
                                                               const qvStdSpectrum& a) const {
    CheckEntry(entry);
    const qvStdSpectrum& r = m_PrimarySpectra[entry];
    qvStdSpectrum alpha;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
        const double g = m_PaperSpectrum[j];
        const double numerator = (1.0 - g * a[j]) * (r[j] - a[j]);
        const double denominator = (a[j] - g) * (r[j] * a[j] - 1.0);
        const double q = denominator != 0.0 ? numerator / denominator : 0.0;
        alpha[j] = (q > 0.0 && std::isfinite(q)) ? -std::log(q) : 0.0;
    }
    return alpha;
}

qvStdSpectrum qvSpectralReflectanceModel::ComputeInkFilmThicknessCorrSpectrum(
    const uint32_t& channel, const uint32_t& overprint) const {
    CheckCorrection(channel, overprint);
    const std::unique_ptr<Correction>& c = m_Corrections[static_cast<size_t>(overprint) * numChannels + channel];
    const qv1DHermiteInterpolator& curve = c ? c->curve : m_FlatCorrection;
    qvStdSpectrum s;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) s[j] = curve.Evaluate(qvSpectralReflectanceSampleX(j));
    return s;
}

qvStdSpectrum qvSpectralReflectanceModel::ComputeLayerReflectance(const qvStdSpectrum& a,
                                                                  const qvStdSpectrum& g,
                                                                  const qvStdSpectrum& tau) {
    qvStdSpectrum r;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) r[j] = ComputeLayerReflectance(a[j], g[j], tau[j]);
    return r;
}

// At tau = 0 the quotient reduces to the background g, and for a very large tau it tends to a.
// With a = 0, g = 0.8 and tau = 1.386 it gives 0.2, the inverse of the fit in ComputeEntry.
// ComputeLaydownSpectrum carries the same arithmetic inline, so the two must be changed together.
double qvSpectralReflectanceModel::ComputeLayerReflectance(double a, double g, double tau) {
    const double e = std::exp(-tau);
    const double ga = 1.0 - g * a;
    const double numerator = (a - g) * e - a * ga;
    const double denominator = a * (a - g) * e - ga;
    const double value = denominator != 0.0 ? numerator / denominator : g;
    return std::isfinite(value) ? value : g;
}

// Reverses the bit order of a device mask. With 4 channels, channels 1 and 3 are mask 5 and
// overprint index 8 + 2 = 10.
uint32_t qvSpectralReflectanceModel::GetOverprintIndex(uint32_t deviceMask) const {
    uint32_t o = 0;
    for (uint32_t c = 1; c <= numChannels; ++c) {
        if (deviceMask & (1u << (c - 1))) o |= 1u << (numChannels - c);
    }
    return o;
}

// Reduces the coordinate to ink present or absent, so 0.5 predicts the same as 1. Components
// beyond the model's channels are ignored.
qvStdSpectrum qvSpectralReflectanceModel::ComputeSpectrum(const qvDeviceCoord& device) const {
    if (device.GetNumChannels() < numChannels) {
        throw qvArgumentInvalidException("Incorrect number of channels", QV_HERE);
    }
    uint16_t mask = 1;
    for (uint32_t c = 1; c <= numChannels; ++c) {
        if (device[c - 1] > 1e-7) mask = static_cast<uint16_t>(mask | (1u << c));
    }
    return ComputeLaydownSpectrum(mask);
}

// Walks the laydown positions from the first printed ink up; r holds the reflectance of the stack
// so far and serves as background of the next layer. f is the relative film thickness that
// trapping leaves. With no ink present the paper is returned.
qvStdSpectrum qvSpectralReflectanceModel::ComputeLaydownSpectrum(uint16_t mask) const {
    constexpr uint32_t kSamples = qvStdSpectrum::kNumSamples;
    const uint32_t n = numChannels;
    // Drops the paper bit and any bits above channel n, which would index past the mask tables.
    const uint32_t deviceMask = (static_cast<uint32_t>(mask) >> 1) & ((1u << n) - 1u);
    const uint32_t laydown = m_DevMaskToLaydownMask[deviceMask];
    const uint32_t o = GetOverprintIndex(deviceMask);
    qvStdSpectrum r = m_PaperSpectrum;
    qvStdSpectrum f(1.0);
    bool unit = true;
    double tau[kSamples];
    double p[kSamples];
    for (uint32_t k = 1; k <= n; ++k) {
        if ((laydown & (1u << (k - 1))) == 0) continue;
        const uint32_t d = m_LaydownIndexToDevCoordIndex[k];
        const qvStdSpectrum& trap = m_TrapSpectra[d];
        const qvStdSpectrum& opacity = m_OpacitySpectra[d];
        const qvStdSpectrum& alpha = m_AlphaSpectra[d];
        const std::unique_ptr<Correction>& c = m_Corrections[static_cast<size_t>(o) * n + (d - 1)];
        const qvStdSpectrum& delta = c ? c->spectrum : kSpectralReflectanceZero;
        const double density = m_DensityAdjust[d];
        // The first ink prints at full thickness, its own trap being skipped, which matches the
        // alpha fit over bare paper. Later inks take the product of all traps so far: with every
        // trap at 0.8 the thicknesses are 1, 0.64 and 0.512.
        for (uint32_t j = 0; j < kSamples; ++j) p[j] = f[j] * trap[j];
        if (!unit) {
            for (uint32_t j = 0; j < kSamples; ++j) f[j] = p[j];
        }
        // Density adjustment and correction are added to the relative thickness, not multiplied
        // with it. An adjustment of 0.1 therefore adds a tenth of the solid's alpha however thin
        // trapping has made the film.
        for (uint32_t j = 0; j < kSamples; ++j) tau[j] = (f[j] + density + delta[j]) * alpha[j];
        for (uint32_t j = 0; j < kSamples; ++j) {
            const double a = opacity[j];
            const double g = r[j];
            const double e = std::exp(-tau[j]);
            const double ga = 1.0 - g * a;
            const double numerator = (a - g) * e - a * ga;
            const double denominator = a * (a - g) * e - ga;
            const double value = denominator != 0.0 ? numerator / denominator : g;
            r[j] = std::isfinite(value) ? value : g;
        }
        // Stays true when the accumulated trap is exactly 1 at every sample; the next ink is then
        // treated like a first one and its own trap is skipped too.
        unit = true;
        for (uint32_t j = 0; j < kSamples; ++j) {
            f[j] = p[j];
            unit = unit && p[j] == 1.0;
        }
    }
    return r;
}

// Writes what is needed to derive the model again. The paper goes out as entry 0 of the primaries,
// and the knot counts and cached spectra are not written.
void qvSpectralReflectanceModel::Save(qvDictionary& dictionary) const {
    qvDictionary space;
    m_DeviceSpace.Save(space);
    qvDictionary original;
    if (!m_OriginalModel.IsEmpty()) m_OriginalModel->Save(original);
    const uint32_t n = numChannels;
    qvSpectralReflectanceCheck(dictionary.AddUInt32("id", kClassCode));
    qvSpectralReflectanceCheck(dictionary.AddUInt32("version", kVersion));
    qvSpectralReflectanceCheck(dictionary.AddDictionary("DeviceSpace", space));
    qvSpectralReflectanceCheck(dictionary.AddDoubleList("DensityAdjust", m_DensityAdjust, true));
    qvSpectralReflectanceCheck(dictionary.AddDoubleList("TrapAdjust", m_TrapAdjust, true));
    qvSpectralReflectanceCheck(dictionary.AddDoubleList("OpacityAdjust", m_OpacityAdjust, true));
    std::vector<double> primaries;
    primaries.reserve(static_cast<size_t>(qvStdSpectrum::kNumSamples) * (n + 1));
    // The entries are joined end to end, paper first. Load splits them by
    // qvStdSpectrum::kNumSamples, so the length used here has to equal it.
    for (const qvStdSpectrum& s : m_PrimarySpectra) primaries.insert(primaries.end(), s.Data(), s.Data() + 36);
    qvSpectralReflectanceCheck(dictionary.AddDoubleList("PrimSpect", primaries, true));
    qvSpectralReflectanceCheck(dictionary.AddUInt32List("LaydownIndexToDevCoordIndex", m_LaydownIndexToDevCoordIndex));
    for (uint32_t e = 0; e <= n; ++e) {
        qvDictionary curve;
        m_SpectralOpacityCurves[e].Save(curve);
        qvSpectralReflectanceCheck(
            dictionary.AddDictionary(qvFormatString("SpectralOpacityCurve%d", static_cast<int>(e)), curve));
    }
    for (uint32_t e = 0; e <= n; ++e) {
        qvDictionary curve;
        m_TrapCurves[e].Save(curve);
        qvSpectralReflectanceCheck(dictionary.AddDictionary(qvFormatString("TrapCurve%d", static_cast<int>(e)), curve));
    }
    qvDictionary flat;
    m_FlatCorrection.Save(flat);
    for (uint32_t o = 0; o < (1u << n); ++o) {
        for (uint32_t c = 0; c < n; ++c) {
            const std::unique_ptr<Correction>& slot = m_Corrections[static_cast<size_t>(o) * n + c];
            const std::string key =
                qvFormatString("InkFilmThicknessCorrCurve_%d_%d", static_cast<int>(o), static_cast<int>(c));
            if (slot) {
                qvDictionary curve;
                slot->curve.Save(curve);
                qvSpectralReflectanceCheck(dictionary.AddDictionary(key, curve));
            } else {
                // Writes the shared flat curve for an empty slot, giving the dictionary n * 2^n
                // correction entries. Load stores each of them as a correction of its own, with
                // the same predictions but more memory.
                qvSpectralReflectanceCheck(dictionary.AddDictionary(key, flat));
            }
        }
    }
    if (!m_OriginalModel.IsEmpty()) {
        qvSpectralReflectanceCheck(dictionary.AddDictionary("OriginalSpectralReflectanceModel", original));
    }
}

// Called from the dictionary constructor alone, so an exception midway discards the object and no
// half-loaded model can be used. The sizes of all lists are verified before the tables are
// allocated and indexed.
void qvSpectralReflectanceModel::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* space = nullptr;
    if (dictionary.GetDictionary("DeviceSpace", space) != 0 || space == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    m_DeviceSpace = qvDeviceSpace(*space);
    const uint32_t n = m_DeviceSpace.GetNumChannels();
    if (n < 1 || n > kMaxChannels) throw qvFileFormatException("", QV_HERE);
    const std::vector<double>* density = nullptr;
    const std::vector<double>* trap = nullptr;
    const std::vector<double>* opacity = nullptr;
    const std::vector<double>* primaries = nullptr;
    const std::vector<uint32_t>* order = nullptr;
    if (dictionary.GetDoubleList("DensityAdjust", density) != 0 ||
        dictionary.GetDoubleList("TrapAdjust", trap) != 0 ||
        dictionary.GetDoubleList("OpacityAdjust", opacity) != 0 ||
        dictionary.GetDoubleList("PrimSpect", primaries) != 0 ||
        dictionary.GetUInt32List("LaydownIndexToDevCoordIndex", order) != 0 || density == nullptr ||
        trap == nullptr || opacity == nullptr || primaries == nullptr || order == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    // Every list must fit the channel count.
    const size_t entries = n + 1;
    if (density->size() != entries || trap->size() != entries || opacity->size() != entries ||
        primaries->size() != entries * qvStdSpectrum::kNumSamples || order->size() != entries) {
        throw qvFileFormatException("", QV_HERE);
    }
    // Must precede Allocate, which builds the flat correction with this knot count.
    m_NumTrapKnots = 3;
    Allocate(n);
    m_DensityAdjust = *density;
    m_TrapAdjust = *trap;
    m_OpacityAdjust = *opacity;
    // A bad laydown order in the dictionary is a fault of the data, so the argument exception is
    // turned into the format exception the callers of this constructor expect.
    try {
        SetLaydownIndexToDevCoordIndex(*order);
    } catch (const qvArgumentInvalidException&) {
        throw qvFileFormatException("", QV_HERE);
    }
    for (uint32_t e = 0; e <= n; ++e) {
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
            m_PrimarySpectra[e][j] = (*primaries)[static_cast<size_t>(e) * qvStdSpectrum::kNumSamples + j];
        }
    }
    // Set before Update so that the paper entry is fitted against itself and gets a zero alpha.
    m_PaperSpectrum = m_PrimarySpectra[0];
    m_SpectralOpacityCurves.clear();
    m_TrapCurves.clear();
    // Both curve families are read by one loop, told apart by the first letter of the key. Curves
    // are appended in entry order, so a missing one has to raise: skipping it would shift all that
    // follow.
    for (const char* format : {"SpectralOpacityCurve%d", "TrapCurve%d"}) {
        std::vector<qv1DHermiteInterpolator>& curves =
            format[0] == 'S' ? m_SpectralOpacityCurves : m_TrapCurves;
        for (uint32_t e = 0; e <= n; ++e) {
            const qvDictionary* curve = nullptr;
            if (dictionary.GetDictionary(qvFormatString(format, static_cast<int>(e)), curve) != 0 ||
                curve == nullptr) {
                throw qvFileFormatException("", QV_HERE);
            }
            curves.emplace_back(*curve);
        }
    }
    for (uint32_t o = 0; o < (1u << n); ++o) {
        for (uint32_t c = 0; c < n; ++c) {
            const qvDictionary* curve = nullptr;
            // Unlike the opacity and trap curves, a correction may be absent; its slot then stays
            // empty and counts as flat zero.
            if (dictionary.GetDictionary(qvFormatString("InkFilmThicknessCorrCurve_%d_%d", static_cast<int>(o),
                                                        static_cast<int>(c)),
                                         curve) != 0 ||
                curve == nullptr) {
                continue;
            }
            auto correction = std::make_unique<Correction>();
            correction->curve = qv1DHermiteInterpolator(*curve);
            std::unique_ptr<Correction>& slot = m_Corrections[static_cast<size_t>(o) * n + c];
            slot = std::move(correction);
            slot->spectrum = ComputeInkFilmThicknessCorrSpectrum(c, o);
        }
    }
    // The knot count is not saved, so it is taken from the paper's curve. A later ResetAdjustments
    // then builds its default opacity curves with as many knots.
    m_NumOpacityKnots = m_SpectralOpacityCurves[0].GetNumKnots();
    const qvDictionary* original = nullptr;
    // The original model is optional. It is loaded by the same constructor, which also restores an
    // original nested inside it.
    if (dictionary.GetDictionary("OriginalSpectralReflectanceModel", original) == 0 && original != nullptr) {
        m_OriginalModel = qvCountedPointer<qvSpectralReflectanceModel>(new qvSpectralReflectanceModel(*original));
    }
    // Comes last because it reads the primaries, curves and adjustments loaded above; until then
    // the cached spectra are those set by Allocate.
    Update();
}
