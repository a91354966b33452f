// The spectral Yule-Nielsen Neugebauer model of c channels (1 to 16): the
// spectrum of a device value is the Demichel-weighted mix of the 2^c
// primaries' internal reflectances raised to 1/n, raised back to n and made a
// measured reflectance by the Saunderson correction. Each primary can be
// adjusted by a delta spectrum (the base's spectral correction, all ones for
// none). Saved under "fmsn".
//
// Primary k has channel i at full coverage when bit c - 1 - i of k is set.
// Evaluation writes work values inside the model; one model serves one
// thread at a time (give every worker its own Clone).
#pragma once

#include <cstdint>
#include <vector>

#include "SpectralModels/qvSpectralPhysicalForwardModel.h"
#include "Interpolation/qvMDLinearInterpolator.h"

class qvSpectralNeugebauerForwardModel : public qvSpectralPhysicalForwardModel {
public:
    // "fmsn"
    static constexpr uint32_t kClassCode = 0x666D736Eu;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMaxChannels = 16;

    // Primaries and deltas of all ones, n = 2. A space of no channels raises
    // qvArgumentOutOfRangeException.
    explicit qvSpectralNeugebauerForwardModel(const qvDeviceSpace& space);
    qvSpectralNeugebauerForwardModel(const qvSpectralNeugebauerForwardModel& other);
    // The channels whose flag is set; the primaries with every dropped
    // channel at 0.
    qvSpectralNeugebauerForwardModel(const qvSpectralNeugebauerForwardModel& source,
                                     const std::vector<bool>& keep);
    explicit qvSpectralNeugebauerForwardModel(const qvDictionary& dictionary);
    ~qvSpectralNeugebauerForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // 2^c of each, else qvArgumentInvalidException "Incorrect number of
    // Neugebauer primaries" and nothing changes. Primaries are clamped to
    // [1e-6, 2]; the media white becomes the corrected paper's.
    void SetPrimariesAndDeltas(const std::vector<qvStdSpectrum>& primaries,
                               const std::vector<qvStdSpectrum>& deltas);
    void SetPrimaries(const std::vector<qvStdSpectrum>& primaries);
    void SetPrimaryDeltas(const std::vector<qvStdSpectrum>& deltas);
    void ResetPrimaryDeltas();
    // n clamped to [0.5, 50].
    void SetNFactor(double n);
    double GetNFactor() const { return m_NFactor; }
    const std::vector<qvStdSpectrum>& GetPrimaries() const { return m_Primaries; }
    const std::vector<qvStdSpectrum>& GetPrimaryDeltas() const { return m_Deltas; }

    // The model spectrum at effective device values; allocates nothing.
    qvStdSpectrum EvaluatePhysicalSpectrum(const qvDeviceCoord& effective) override;
    // Recomputes the primaries' knots from the primaries, deltas, n and the
    // Saunderson coefficients.
    void Update() override;

private:
    void InitializeInterpolator();

    double m_NFactor = 2.0;
    std::vector<qvStdSpectrum> m_Primaries;
    std::vector<qvStdSpectrum> m_Deltas;
    qvMDLinearInterpolator m_InvN;
    qvStdSpectrum m_WorkValues;
};
