// The base of the physical spectral printer models (Kubelka-Munk, spectral
// Neugebauer): per-channel curves turn nominal device values into effective
// ones, the derived model computes a physical spectrum at them, and a smooth
// device-dependent correction over a coarse grid pulls that spectrum towards
// or away from a reference. Its dictionary ("fmsb") is only ever the "base"
// of a derived model's.
#pragma once

#include <vector>

#include "ForwardModels/qvSpectralForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DTR015Curve.h"
#include "Interpolation/qvGridIndices.h"
#include "Interpolation/qvMDHermiteInterpolator.h"

class qvSpectralPhysicalForwardModel : public qvSpectralForwardModel {
public:
    // "fmsb"
    static constexpr uint32_t kClassCode = 0x666D7362u;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kCorrectionNodes = 7;

    // The forward-model base (a virtual base) must already hold the device
    // space: the most-derived class builds it first.
    qvSpectralPhysicalForwardModel();
    qvSpectralPhysicalForwardModel(const qvSpectralPhysicalForwardModel& other);
    qvSpectralPhysicalForwardModel(const qvSpectralPhysicalForwardModel& source,
                                   const std::vector<bool>& keep);
    ~qvSpectralPhysicalForwardModel() override;

    bool EvaluateSpectrum(const qvDeviceCoord& device, qvStdSpectrum& spectrum) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    qvCountedPointer<qvForwardModel> Clone() const override = 0;
    virtual qvStdSpectrum EvaluateChannelSpectrum(uint32_t channel, double value);
    virtual qvStdSpectrum EvaluatePhysicalSpectrum(const qvDeviceCoord& effective) = 0;
    virtual void Update() = 0;

    void SetCorrectionGrid(const qvGridIndices& grid);
    void SetCorrectionParameters(const std::vector<double>& values);
    const qvStdSpectrum& MakeCorrectionSpectrum(const std::vector<double>& factors);
    // (W - target) / (W - predicted); a zero denominator raises
    // qvDivideByZeroException.
    qvStdSpectrum ComputeCorrectionRatio(const qvStdSpectrum& predicted, const qvStdSpectrum& target);
    qvStdSpectrum ApplySpectralCorrection(const qvStdSpectrum& physical,
                                          const qvStdSpectrum& correction);
    const std::vector<double>& ComputeCorrection(const qvDeviceCoord& device,
                                                 const qvStdSpectrum& target);
    void ResetChannelCurve(uint32_t channel, const std::vector<double>& xKnots);
    void ResetAdjustmentCurves();
    void SetAdjustmentCurves(const std::vector<qv1DHermiteInterpolator>& curves);
    void SetCurveEffectiveValues(uint32_t channel, const std::vector<double>& values);
    const std::vector<double>& GetCurveEffectiveValues(uint32_t channel);
    void SetTR015Parameters(uint32_t channel, const std::vector<double>& parameters);
    void SetSaundersonCoefficients(const std::vector<double>& coefficients);

    std::vector<qv1DHermiteInterpolator> m_AdjTVICurves;
    std::vector<qv1DHermiteInterpolator> m_Curves;
    qvMDHermiteInterpolator m_SpecCorr;
    std::vector<double> m_SaundCoeff;
    std::vector<qv1DTR015Curve> m_TR015Curves;

protected:
    void ResizeWork();
    const qvStdSpectrum& ReferenceSpectrum();
    // A derived model whose physical spectrum at zero changes only in its
    // Update and Load (and through SetSaundersonCoefficients) may keep the
    // reference spectrum between evaluations: it sets the flag and calls
    // ForgetReferenceSpectrum whenever that spectrum may have changed.
    void ForgetReferenceSpectrum() { m_ReferenceKept = false; }
    bool m_KeepReferenceSpectrum = false;

    std::vector<double> m_CurveScratch;
    std::vector<double> m_CorrValues;
    qvDeviceCoord m_WorkCoord;
    qv1DHermiteInterpolator m_WorkInterp;
    qvStdSpectrum m_CorrSpectrum;
    qvStdSpectrum m_RefSpectrum;
    qvDeviceCoord m_Effective;
    std::vector<double> m_NominalInput;
    std::vector<double> m_KnotScratch;
    std::vector<double> m_PositionScratch;
    std::vector<double> m_CorrKnotX;
    std::vector<double> m_CorrKnotY;
    bool m_ReferenceKept = false;
    // The factors of the last correction spectrum.
    double m_LastCorr[kCorrectionNodes] = {};
    bool m_CorrKept = false;
};

// The Saunderson conversions with the model's coefficients (Ks, Rs, Ri),
// sample by sample: measured to internal reflectance
// (R - Ks) / ((1 - Rs)(1 - Ri) + Ri (R - Ks)), and back,
// Ks + (1 - Rs)(1 - Ri) I / (1 - Ri I). No guard against a zero denominator.
qvStdSpectrum qvRemoveSaundersonCorrection(const qvSpectralPhysicalForwardModel& model,
                                           const qvStdSpectrum& measured);
qvStdSpectrum qvApplySaundersonCorrection(const qvSpectralPhysicalForwardModel& model,
                                          const qvStdSpectrum& internal);
