// The reflectance spectrum of one ink printed at any relative amount (0 to
// 1.3) on one paper. Parametric mode: a tone curve, a density-proportional and
// a Yule-Nielsen mixture of paper and solid on Saunderson internal
// reflectances. Interpolated mode: 36 curves, one per wavelength, from the
// amount to the reflectance. Saved under "spri".
//
// ComputeSpectrum writes the primary's own result; one primary serves one
// thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvStdSpectrum.h"
#include "Interpolation/qv1DHermiteInterpolator.h"

class qvDictionary;

class qvSpectralPrimary {
public:
    // "spri"
    static constexpr uint32_t kClassCode = 0x73707269u;
    static constexpr uint32_t kVersion = 1;

    qvSpectralPrimary();
    qvSpectralPrimary(const qvSpectralPrimary& other) = default;
    qvSpectralPrimary& operator=(const qvSpectralPrimary& other) = default;
    virtual ~qvSpectralPrimary();

    // Each clamps the samples to [1e-6, 2], resets the base correction and
    // recomputes the internal spectra.
    void SetPaper(const qvStdSpectrum& paper);
    void SetSolid(const qvStdSpectrum& solid);
    const qvStdSpectrum& GetPaper() const { return m_Paper; }
    const qvStdSpectrum& GetSolid() const { return m_Solid; }
    // 1, 1, 2, 0, 0 (slopes at 0 and 1, Yule-Nielsen n, mid-tone bump,
    // density weight), without recomputing anything.
    void ResetBaseCorrection();
    void ClearSpectralInterpolators();
    // Exactly 36 curves, else qvArgumentInvalidException "Incorrect number of
    // spectral bands" and nothing changes.
    void SetSpectralInterpolators(const std::vector<qv1DHermiteInterpolator>& curves);
    const std::vector<qv1DHermiteInterpolator>& GetSpectralInterpolators() const { return m_Interpolators; }
    bool IsInterpolated() const { return !m_Interpolators.empty(); }
    void UpdateInternalSpectra();

    qvStdSpectrum ToInternalReflectance(const qvStdSpectrum& measured) const;
    qvStdSpectrum ToMeasuredReflectance(const qvStdSpectrum& internal) const;

    // The spectrum at the amount clamped to [0, 1.3]; valid until the next
    // call. Allocates nothing.
    const qvStdSpectrum& ComputeSpectrum(double amount);

    // A wrong id or version, a missing or mistyped key, coefficient lists of
    // other than 3 and 5 values or some but not all 36 curve keys raise
    // qvFileFormatException and leave the primary as it was. Without curve
    // keys the primary is parametric.
    virtual void Load(const qvDictionary& dictionary);
    // The curve keys only in interpolated mode.
    virtual void Save(qvDictionary& dictionary) const;

    // Written directly by the primary's builder, which then calls
    // UpdateInternalSpectra.
    std::vector<double> m_BaseCorr;
    std::vector<double> m_SaundCoeff;

private:
    // (1 - k1)(1 - k2), and one sample from internal to measured.
    double Transmission() const { return (1.0 - m_SaundCoeff[1]) * (1.0 - m_SaundCoeff[2]); }
    double Measured(double internal) const {
        return m_SaundCoeff[0] + Transmission() * internal / (1.0 - m_SaundCoeff[2] * internal);
    }
    void SetClamped(qvStdSpectrum& target, const qvStdSpectrum& source);

    qvStdSpectrum m_Paper;
    qvStdSpectrum m_Solid;
    std::vector<qv1DHermiteInterpolator> m_Interpolators;
    qvStdSpectrum m_PaperInternal;
    qvStdSpectrum m_SolidInternal;
    qvStdSpectrum m_PaperRoot;
    qvStdSpectrum m_SolidRoot;
    qvStdSpectrum m_Result;
    qvStdSpectrum m_YuleNielsen;
};
