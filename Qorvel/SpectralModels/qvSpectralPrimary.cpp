/*
 * Computes an ink's spectrum on paper from cached internal reflectances, or from one curve per
 * band when curves are set. The setters clamp the measured spectra and refresh the caches through
 * UpdateInternalSpectra, and ComputeSpectrum then combines them with the base correction. The
 * caches depend on both public coefficient lists, so code that writes either list must call
 * UpdateInternalSpectra before the next parametric evaluation. Load and Save move the same state
 * through a dictionary.
 */
#include "SpectralModels/qvSpectralPrimary.h"

#include <algorithm>
#include <cmath>

#include "ColorSpaces/qvColorPersistence.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"

namespace {

constexpr double kSpectralPrimaryLow = 1e-6;
constexpr double kSpectralPrimaryHigh = 2.0;

double qvSpectralPrimaryClamp(double v) { return std::clamp(v, kSpectralPrimaryLow, kSpectralPrimaryHigh); }

// Load and Save both build their keys here, so a curve is stored under its band's wavelength and
// found again by it.
std::string qvSpectralPrimaryKey(uint32_t band) {
    return qvFormatString("spInt%d", static_cast<int>(qvStdSpectrum::kFirstWavelength +
                                                      qvStdSpectrum::kWavelengthStep * band));
}

void qvSpectralPrimaryCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

}  // namespace

qvSpectralPrimary::qvSpectralPrimary()
    : m_BaseCorr{1.0, 1.0, 2.0, 0.0, 0.0},
      m_SaundCoeff{0.0, 0.04, 0.6},
      m_Paper(1.0),
      m_Solid(1e-6) {}

qvSpectralPrimary::~qvSpectralPrimary() = default;

// The lower limit keeps samples above zero, which with the default coefficients also keeps the
// internal paper value, a divisor in ComputeSpectrum, above zero.
void qvSpectralPrimary::SetClamped(qvStdSpectrum& target, const qvStdSpectrum& source) {
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) target[i] = qvSpectralPrimaryClamp(source[i]);
}

void qvSpectralPrimary::SetPaper(const qvStdSpectrum& paper) {
    SetClamped(m_Paper, paper);
    // The reset must come first: the roots computed by UpdateInternalSpectra depend on the
    // Yule-Nielsen n in the base correction.
    ResetBaseCorrection();
    UpdateInternalSpectra();
}

void qvSpectralPrimary::SetSolid(const qvStdSpectrum& solid) {
    SetClamped(m_Solid, solid);
    ResetBaseCorrection();
    UpdateInternalSpectra();
}

void qvSpectralPrimary::ResetBaseCorrection() { m_BaseCorr = {1.0, 1.0, 2.0, 0.0, 0.0}; }

// Returns ComputeSpectrum to parametric mode. The setters refresh the internal spectra even while
// curves are set, so nothing has to be recomputed here.
void qvSpectralPrimary::ClearSpectralInterpolators() {
    while (!m_Interpolators.empty()) m_Interpolators.pop_back();
}

void qvSpectralPrimary::SetSpectralInterpolators(const std::vector<qv1DHermiteInterpolator>& curves) {
    if (curves.size() != qvStdSpectrum::kNumSamples) {
        throw qvArgumentInvalidException("Incorrect number of spectral bands", QV_HERE);
    }
    // GetSpectralInterpolators hands out this very vector; passing it back is accepted and copies
    // nothing.
    if (&curves != &m_Interpolators) m_Interpolators = curves;
}

qvStdSpectrum qvSpectralPrimary::ToInternalReflectance(const qvStdSpectrum& measured) const {
    qvStdSpectrum r;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        // With the default coefficients the transmission is 0.96 * 0.4 = 0.384, so a measured 0.5
        // becomes 0.5 / (0.384 + 0.3), about 0.731, and Measured turns that back into 0.5.
        const double d = measured[i] - m_SaundCoeff[0];
        r[i] = d / (Transmission() + m_SaundCoeff[2] * d);
    }
    return r;
}

qvStdSpectrum qvSpectralPrimary::ToMeasuredReflectance(const qvStdSpectrum& internal) const {
    qvStdSpectrum r;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) r[i] = Measured(internal[i]);
    return r;
}

void qvSpectralPrimary::UpdateInternalSpectra() {
    m_PaperInternal = ToInternalReflectance(m_Paper);
    m_SolidInternal = ToInternalReflectance(m_Solid);
    // The roots are stored with exponent 1/n and ComputeSpectrum raises their mixture to n, so
    // both must see the same n.
    const double e = 1.0 / m_BaseCorr[2];
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        m_PaperRoot[i] = std::pow(m_PaperInternal[i], e);
        m_SolidRoot[i] = std::pow(m_SolidInternal[i], e);
    }
}

const qvStdSpectrum& qvSpectralPrimary::ComputeSpectrum(double amount) {
    const double x = std::clamp(amount, 0.0, 1.3);
    // Curves take precedence: while they are set, paper, solid and both coefficient lists have no
    // effect on the result.
    if (!m_Interpolators.empty()) {
        for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) m_Result[i] = m_Interpolators[i].Evaluate(x);
    } else {
        const double c0 = m_BaseCorr[0];
        const double c1 = m_BaseCorr[1];
        const double n = m_BaseCorr[2];
        const double bump = m_BaseCorr[3];
        const double w = m_BaseCorr[4];
        double t = 0.0;
        if (x <= 1.0) {
            // A cubic through 0 and 1 with slope c0 at 0 and c1 at 1; the defaults reduce it to h
            // = x. With c0 = 1.5, c1 = 0.5 and x = 0.5, h is 0.625.
            const double h = ((c0 + c1 - 2.0) * x + (3.0 - 2.0 * c0 - c1)) * x * x + c0 * x;
            // The bump vanishes at h = 0 and h = 1, so paper and solid stay exact, and it adds its
            // full value at h = 0.5.
            t = h + 4.0 * bump * h * (1.0 - h);
        } else {
            // Beyond the solid the curve goes on as a straight line from 1, so t may exceed 1 and
            // the mixtures below extrapolate.
            t = 1.0 + c1 * (x - 1.0);
        }
        for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
            // For paper 0.8, solid 0.2, t = 0.5 and n = 2, the density mixture gives 0.4 and the
            // Yule-Nielsen one 0.45; a weight w of 0.25 blends them to 0.4375.
            const double density = m_PaperInternal[i] * std::pow(m_SolidInternal[i] / m_PaperInternal[i], t);
            // With t above 1 the paper's weight is negative and the sum can fall below zero, where
            // a fractional power would give NaN; the clamp prevents that.
            const double y = qvSpectralPrimaryClamp((1.0 - t) * m_PaperRoot[i] + t * m_SolidRoot[i]);
            m_YuleNielsen[i] = std::pow(y, n);
            const double r = qvSpectralPrimaryClamp(w * density + (1.0 - w) * m_YuleNielsen[i]);
            m_Result[i] = Measured(r);
        }
    }
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) m_Result[i] = qvSpectralPrimaryClamp(m_Result[i]);
    return m_Result;
}

void qvSpectralPrimary::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* paper = nullptr;
    const qvDictionary* solid = nullptr;
    const std::vector<double>* saunderson = nullptr;
    const std::vector<double>* base = nullptr;
    // The list sizes are checked here because later code indexes the coefficients without a check,
    // up to m_BaseCorr[4].
    if (dictionary.GetDictionary("paper", paper) != 0 || dictionary.GetDictionary("solid", solid) != 0 ||
        dictionary.GetDoubleList("saundCoeff", saunderson) != 0 ||
        dictionary.GetDoubleList("baseCorr", base) != 0 || paper == nullptr || solid == nullptr ||
        saunderson == nullptr || base == nullptr || saunderson->size() != 3 || base->size() != 5) {
        throw qvFileFormatException("", QV_HERE);
    }
    // Everything is read into a new primary first: a failure leaves this one
    // as it was.
    qvSpectralPrimary loaded;
    loaded.SetPaper(qvStdSpectrum(*paper));
    loaded.SetSolid(qvStdSpectrum(*solid));
    // The coefficients must follow the setters, which would reset the base correction, and the
    // caches are then rebuilt from the loaded values.
    loaded.m_SaundCoeff = *saunderson;
    loaded.m_BaseCorr = *base;
    loaded.UpdateInternalSpectra();
    uint32_t present = 0;
    for (uint32_t i = 0; i < qvStdSpectrum::kNumSamples; ++i) {
        const qvDictionary* curve = nullptr;
        if (dictionary.GetDictionary(qvSpectralPrimaryKey(i), curve) == 0 && curve != nullptr) {
            loaded.m_Interpolators.emplace_back(*curve);
            ++present;
        }
    }
    // Curves are appended without their band, so a single missing key would move all later ones
    // down a band. Only a full set or none is accepted.
    if (present != 0 && present != qvStdSpectrum::kNumSamples) throw qvFileFormatException("", QV_HERE);
    *this = loaded;
}

void qvSpectralPrimary::Save(qvDictionary& dictionary) const {
    qvDictionary paper;
    qvDictionary solid;
    m_Paper.Save(paper);
    m_Solid.Save(solid);
    qvSpectralPrimaryCheck(dictionary.AddUInt32("id", kClassCode));
    qvSpectralPrimaryCheck(dictionary.AddUInt32("version", kVersion));
    qvSpectralPrimaryCheck(dictionary.AddDictionary("paper", paper));
    qvSpectralPrimaryCheck(dictionary.AddDictionary("solid", solid));
    qvSpectralPrimaryCheck(dictionary.AddDoubleList("saundCoeff", m_SaundCoeff, true));
    qvSpectralPrimaryCheck(dictionary.AddDoubleList("baseCorr", m_BaseCorr, true));
    // In parametric mode the vector is empty and no curve key is written, which Load takes as
    // parametric.
    for (uint32_t i = 0; i < m_Interpolators.size(); ++i) {
        qvDictionary curve;
        m_Interpolators[i].Save(curve);
        qvSpectralPrimaryCheck(dictionary.AddDictionary(qvSpectralPrimaryKey(i), curve));
    }
}
