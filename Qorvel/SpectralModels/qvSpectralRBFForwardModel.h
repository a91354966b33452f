// An empirical spectral printer model: the reflectance spectrum of a device
// value interpolated by radial basis functions (cubic, scale 1e-6, ridge term
// 1e-5) between measured patches. The interpolation runs in a linearised
// domain: each measured spectrum freed of surface reflection by the inverse
// Saunderson correction and raised to 1/n (Yule-Nielsen); evaluation undoes
// both. Saved under "fmrs".
//
// Once fitted or loaded the model does not change while it is evaluated:
// EvaluateSpectrum, Evaluate and EvaluateXYZ keep their work values on the
// stack and allocate nothing, so several threads may evaluate one model.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvStdSpectrum.h"
#include "ForwardModels/qvSpectralForwardModel.h"
#include "Interpolation/qvMDRadialBasisFunction.h"

class qvSpectralRBFForwardModel : public qvSpectralForwardModel {
public:
    // "fmrs"
    static constexpr uint32_t kClassCode = 0x666D7273u;
    static constexpr uint32_t kVersion = 1;
    // The n factor the constructor and Load accept.
    static constexpr double kMinNFactor = 0.1;
    static constexpr double kMaxNFactor = 20.0;

    // An unfitted model; n outside [0.1, 20] raises
    // qvArgumentOutOfRangeException "Specified N Factor is out of range".
    qvSpectralRBFForwardModel(const qvDeviceSpace& space, const double& nFactor);
    // A copy with its own interpolator; a source without one raises
    // qvNullPointerException.
    qvSpectralRBFForwardModel(const qvSpectralRBFForwardModel& other);
    explicit qvSpectralRBFForwardModel(const qvDictionary& dictionary);
    ~qvSpectralRBFForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;

    // Fits one vertex per patch and takes the brighter of the all-zeros and
    // all-ones device values as the paper white. Empty lists, lists of
    // different lengths or a first coordinate of another channel count raise
    // qvArgumentInvalidException "Inconsistent initialization data specified".
    void Initialize(const std::vector<qvDeviceCoord>& coords, const std::vector<qvStdSpectrum>& spectra);

    bool EvaluateSpectrum(const qvDeviceCoord& device, qvStdSpectrum& spectrum) override;
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override;

    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    double GetNFactor() const { return m_NFactor; }
    const std::vector<double>& GetSaundersonCoefficients() const { return m_SaundCoeff; }
    const qvDeviceCoord& GetWhiteDeviceCoord() const { return m_WhiteDeviceCoord; }
    // Empty in a model whose load failed before the interpolator was read.
    const qvCountedPointer<qvMDRadialBasisFunction>& GetInterpolator() const { return m_RBF; }

    // The inverse and forward Saunderson corrections with coefficients k0, k1,
    // k2, sample by sample.
    static qvStdSpectrum RemoveSaunderson(const std::vector<double>& k, const qvStdSpectrum& measured);
    static qvStdSpectrum ApplySaunderson(const std::vector<double>& k, const qvStdSpectrum& internal);

private:
    const qvMDRadialBasisFunction& Interpolator() const;

    double m_NFactor = 2.0;
    qvCountedPointer<qvMDRadialBasisFunction> m_RBF;
    qvDeviceCoord m_WhiteDeviceCoord;
    std::vector<double> m_SaundCoeff;
};
